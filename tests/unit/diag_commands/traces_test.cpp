// The memory commands, the write-trace stores and commands (fed through the
// recorder as the store path feeds it), and the I/O trace commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../core_support/core_machine.h"
#include "../diag/diag_test_util.h"
#include "../diag/fakes/diag_fakes.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "diag/write_trace.h"
#include "psx_diag.h"
#include "psx_memory.h"

// Sends JSON command lines through diag_run and checks the reply text, after feeding the write and
// I/O traces. SetUp resets the machine and rebuilds the rings, so tests begin with empty traces
// and the built-in ranges. Stores reach the write trace through direct recorder calls or, in one
// test, through the psx_write functions once the watchers are installed. One store can land in
// several traces with their own totals: all writes, main ranges, boot ranges and value changes.
void mmio_trace_rings(void);

namespace {

CPUState g_cpu;

class Traces : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_cpu);
        diag_fakes_reset();
        // A value inherited from the shell could add boot ranges to the ones the tests count.
        unsetenv("PSX_WTRACE_BOOT_RANGES");
        debug_server_set_cpu(&g_cpu);
        frame_recorder_rings();
        frame_recorder_reset_for_tests();
        write_trace_rings();
        mmio_trace_rings();
    }
    // Matches a piece of the reply, so the punctuation in the expected text matters: "total":4
    // with its comma cannot match a total of 40.
    static bool has(const std::string& r, const std::string& part) { return r.find(part) != std::string::npos; }
    // A store as the store path records it (the bytes land after the call).
    static void store(uint32_t r, uint32_t value, uint32_t width, uint32_t pc)
    {
        // The recorder takes the old value from RAM, so it has to run before the copy. The other
        // way round old would equal new and no change would be seen. Here r is an offset into RAM,
        // not a guest address with its segment bits.
        write_trace_record(r, value, width, pc);
        std::memcpy(g_psx_ram + r, &value, width);
    }
};

//---- memory --------------------------------------------------------------------------------------
TEST_F(Traces, MemoryReadsClampAndWatchSlots)
{
    // The last field is the expected number of hex digits, two for each byte. Zero and negative
    // lengths are raised to one byte, and a length beyond RAM is cut to the RAM size.
    const struct { const char* why; int len; size_t hex; } cases[] = {
        {"zero", 0, 2}, {"negative", -5, 2}, {"larger than RAM", 0x7FFFFFFF, 2 * size_t{g_psx_ram_size}}};
    for (const auto& c : cases) {
        const std::string r = diag_run("{\"cmd\":\"read_ram\",\"addr\":\"80000000\",\"len\":" + std::to_string(c.len) + "}");
        // The key with its quotes and colon is 7 characters long, so at + 7 is the first digit and
        // the next quote ends the string.
        const size_t at = r.find("\"hex\":\"");
        ASSERT_NE(at, std::string::npos) << c.why;
        EXPECT_EQ(r.find('"', at + 7) - (at + 7), c.hex) << c.why;
    }
    EXPECT_EQ(diag_run("{\"cmd\":\"read_ram\",\"addr\":\"80000010\",\"len\":8}"),
              diag_run("{\"cmd\":\"dump_ram\",\"addr\":\"80000010\",\"len\":8}"));
    auto words = [](const std::string& r) { return std::count(r.begin(), r.end(), 'x') - 1; };   // "0x" each, and the addr's
    // The word count is held between 1 and 256: 1000 is cut down and 0 is raised.
    EXPECT_EQ(words(diag_run("{\"cmd\":\"mem_words\",\"addr\":\"80000000\",\"count\":1000}")), 256);
    EXPECT_EQ(words(diag_run("{\"cmd\":\"mem_words\",\"addr\":\"80000000\",\"count\":0}")), 1);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"write_ram\",\"addr\":\"80000100\"}"), "missing val"));
    // The value is cut to its low byte, so 0x1FF stores 0xFF, and guest address 0x80000100 is
    // offset 0x100 in RAM.
    diag_run("{\"cmd\":\"write_ram\",\"addr\":\"80000100\",\"val\":\"0x1FF\"}");
    EXPECT_EQ(g_psx_ram[0x100], 0xFF);

    // The numbers are decimal here but the command reads the digits as hex, so they name
    // 0x80000200 to 0x80000207 and fill all eight slots.
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(has(diag_run("{\"cmd\":\"watch\",\"addr\":\"" + std::to_string(80000200 + i) + "\"}"), "\"ok\":true"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"watch\",\"addr\":\"80000300\"}"), "all watchpoint slots full (max 8)"));
    // Removing 0x80000203 frees slot 3, and the next watch must take that slot although the ones
    // after it are in use.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"unwatch\",\"addr\":\"80000203\"}"), "\"ok\":true"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"watch\",\"addr\":\"80000300\"}"), "\"slot\":3,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"unwatch\",\"addr\":\"80000999\"}"), "watchpoint not found"));
}

//---- write-trace ranges --------------------------------------------------------------------------
TEST_F(Traces, RangeTable)
{
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_stats\"}"),
                    "\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":22}"));
    // This command replaces the whole table. With lo equal to hi the range is empty, so nothing is
    // left of the 22 ranges.
    diag_run("{\"cmd\":\"wtrace_range\",\"lo\":\"100\",\"hi\":\"100\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_ranges\"}"), "\"count\":0,\"ranges\":[]}"));
    // Read as hex, the digits give 0x1000-0x1004, 0x1010-0x1014 and so on up to 0x1630-0x1634. The
    // table was empty, so these 64 fill it exactly.
    for (int i = 0; i < 64; i++) diag_run("{\"cmd\":\"wtrace_add\",\"lo\":\"" + std::to_string(1000 + 10 * i) + "\",\"hi\":\"" +
                                          std::to_string(1004 + 10 * i) + "\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_ranges\"}"), "\"count\":64,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_add\",\"lo\":\"1\",\"hi\":\"2\"}"), "all 64 write-trace range slots in use"));
    diag_run("{\"cmd\":\"wtrace_disarm_all\"}");
    // Arms 0x10-0x18 to 0x50-0x58 in slots 0 to 4. Deleting slot 3 closes the gap: the range from
    // slot 4 now answers as slot 3, and slot 4 is invalid. A slot number read before a delete may
    // therefore name another range after it.
    for (int i = 0; i < 5; i++) diag_run("{\"cmd\":\"wtrace_arm\",\"lo\":\"" + std::to_string(i + 1) + "0\",\"hi\":\"" + std::to_string(i + 1) + "8\"}");
    diag_run("{\"cmd\":\"wtrace_del\",\"slot\":3}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_ranges\"}"), "{\"slot\":3,\"lo\":\"0x00000050\",\"hi\":\"0x00000058\"}]}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_del\",\"slot\":4}"), "invalid slot"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_range\",\"lo\":\"1\"}"), "missing hi"));
}

TEST_F(Traces, BootRangesFromTheEnvironment)
{
    // One range is there without the variable, so the good list gives 1 + 2 = 3. A list is taken
    // whole or not at all: 100-200,xyz has a good first entry, yet env_ranges is 0 and the count
    // stays 1. The last list has nine entries, one above the limit. Spaces and a 0x prefix are
    // accepted.
    const struct { const char* value; int ranges, env; const char* error; } cases[] = {
        {"100-200, 0x300 - 0x400", 3, 2, ""},
        {"200-100", 1, 0, "range 1: hi must exceed lo (physical)"},
        {"100-200,xyz", 1, 0, "range 2: expected hex lo-hi"},
        {"1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10,11-12", 1, 0, "more than 8 ranges"},
    };
    for (const auto& c : cases) {
        setenv("PSX_WTRACE_BOOT_RANGES", c.value, 1);
        testing::internal::CaptureStdout();
        // Each call starts the ranges over and adds nothing to the last case: after the 3 of the
        // first list the next reply says 1. The variable stays set after the loop until SetUp
        // removes it.
        write_trace_configure();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string r = diag_run("{\"cmd\":\"wtrace_boot_stats\"}");
        EXPECT_TRUE(has(r, "\"ranges\":" + std::to_string(c.ranges) + ",\"full\":false,\"env_ranges\":" +
                               std::to_string(c.env) + ",\"env_error\":\"" + c.error + "\"}"))
            << c.value << ": " << r;
        // A refusal shows up twice with the same words, in env_error of the reply and on standard
        // output.
        if (c.error[0] != '\0') {
            EXPECT_TRUE(has(out, std::string("PSX_WTRACE_BOOT_RANGES refused (") + c.error + ")")) << out;
        }
        EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_trans_stats\"}"), "\"ranges\":" + std::to_string(c.ranges) + ","));
    }
}

//---- write-trace stores --------------------------------------------------------------------------
TEST_F(Traces, RecorderFillsTheStoresAndDumpsBound)
{
    g_cpu.gpr[29] = 0x801FFF00;
    // The values run 0, 1, 1, 2, 2 up to 20, so with RAM at zero only every second store changes
    // the word: 40 stores, 20 changes. The pc grows by 4 each time, from 0x80010004 to 0x800100A0,
    // which lets the pc filter below pick out stores by number.
    for (uint32_t i = 1; i <= 40; i++) store(0x7514, i / 2, 4, 0x80010000 + 4 * i);   // a main range
    store(0x100000, 7, 4, 0x80010100);                                              // no range: all-writes only
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_stats\"}"), "\"total\":40,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_all_stats\"}"), "\"total\":41,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_trans_stats\"}"), "\"total\":20,"));   // only the changes
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_boot_stats\"}"), "\"total\":40,\"stored\":40,"));
    // A count of 0 is raised to 1. Without newest the dump begins at the oldest record, the store
    // of 0 over 0.
    const std::string one = diag_run("{\"cmd\":\"wtrace_dump\",\"count\":0}");
    EXPECT_TRUE(has(one, "\"emitted\":1}")) << one;
    EXPECT_TRUE(has(one, "\"old\":\"0x00000000\",\"new\":\"0x00000000\",")) << one;
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_dump\",\"count\":100000}"), "\"emitted\":40}"));
    // The newest record is store 40, whose value is 40 / 2 = 20, or 0x14.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_dump\",\"newest\":1,\"count\":1}"), "\"new\":\"0x00000014\""));
    // 0x80010050 is the pc of store 20, and the lower bound is inclusive: stores 20 to 40 make 21
    // records.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_dump\",\"pc_lo\":\"80010050\",\"count\":100}"), "\"emitted\":21}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_trans_dump\",\"seq_lo\":\"0\",\"count\":2}"), "{\"seq\":0,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_all_dump\",\"addr_lo\":\"100000\",\"addr_hi\":\"100004\"}"),
                    "\"emitted\":1}"));
    // More writes than a dump gives at once: a count above its largest
    // (2,048) stops there and says so; one at it, or past the records, does not.
    for (uint32_t i = 0; i < 3000; i++) store(0x100000 + 4 * (i % 64), i, 4, 0x80010300);
    // The all-writes trace now holds 41 + 3000 = 3041 records. Asking for 5000 gives 2048 and sets
    // capped; asking for just 2048 does not, though older records remain. With the address filter
    // only 40 records match, so the list ends before the limit and the flag stays out.
    const struct { const char* request; const char* close; } counts[] = {
        {"{\"cmd\":\"wtrace_all_dump\",\"count\":5000}", "\"emitted\":2048,\"capped\":true}"},
        {"{\"cmd\":\"wtrace_all_dump\",\"count\":2048,\"newest\":1}", "\"emitted\":2048}"},
        {"{\"cmd\":\"wtrace_all_dump\",\"count\":5000,\"addr_lo\":\"7514\",\"addr_hi\":\"7518\"}", "\"emitted\":40}"},
        {"{\"cmd\":\"wtrace_dump\",\"count\":5000}", "\"emitted\":40}"},
    };
    for (const auto& c : counts) {
        const std::string r = diag_run(c.request);   // one line and its LF
        // The expected text must sit at the very end of the reply, with only the LF after it; a
        // match further in fails.
        EXPECT_EQ(r.rfind(std::string(c.close) + "\n"), r.size() - std::string(c.close).size() - 1)
            << c.request << ": " << r.substr(r.size() - 60);
    }

    // Writing 1 over 0 here is a change as well, so the summary's transition count becomes 20 + 1
    // = 21, while the first address keeps its 40 writes.
    store(0x7528, 1, 4, 0x80010200);   // a second address
    // With room for one address the second is not added: distinct stays at 1 and overflow reports
    // the loss.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_boot_summary\",\"max_addrs\":1}"), "\"distinct\":1,\"overflow\":true,"));
    const std::string sum = diag_run("{\"cmd\":\"wtrace_boot_summary\"}");
    EXPECT_TRUE(has(sum, "\"addr\":\"0x00007514\",\"writes\":40,")) << sum;
    EXPECT_TRUE(has(sum, "\"transition_count\":21}")) << sum;

    // Every dump stays closed JSON when a tight text limit stops it.
    DIAG_REQUIRE_PYTHON();
    // The text checks above do not depend on Python; from here each reply is written to its own
    // file and parsed whole. An empty string from diag_check_json means it passed.
    DiagTempDir dir;
    int i = 0;
    for (const char* req : {"{\"cmd\":\"wtrace_dump\",\"count\":3}", "{\"cmd\":\"wtrace_boot_dump\",\"count\":3}",
                            "{\"cmd\":\"wtrace_all_dump\",\"count\":3}", "{\"cmd\":\"wtrace_trans_dump\",\"count\":3}",
                            "{\"cmd\":\"wtrace_boot_summary\",\"max_addrs\":1}"}) {
        const std::string path = dir.file(("d" + std::to_string(i++) + ".json").c_str());
        std::ofstream(path) << diag_run(req);
        EXPECT_EQ(diag_check_json(path, {"ok=true"}), "") << req;
    }
    diag_run("{\"cmd\":\"wtrace_reset\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_stats\"}"), "\"total\":0,"));
}

// The guest store path feeds the recorder on both of its roads: plain RAM
// above the kernel area (the short road) and the kernel area (the full one).
TEST_F(Traces, EveryGuestStoreReachesTheRecorder)
{
    diag_run("{\"cmd\":\"wtrace_reset\"}");
    const std::string before = diag_run("{\"cmd\":\"wtrace_all_stats\"}");
    // Installed only after the baseline was read, so the totals below come from the psx_write
    // calls alone.
    write_trace_install();
    psx_write_word(0x80100000, 7);
    psx_write_half(0x80100010, 9);
    psx_write_byte(0x80100021, 5);
    psx_write_word(0x80007514, 3);   // a main range in the kernel area
    // Turns recording off again by clearing both the flag and the watchers. The write of 8 that
    // follows must leave the total at 4 and the traced value at 7.
    g_psx_write_trace_on = 0;
    psx_store_set_watchers(nullptr);
    psx_write_word(0x80100000, 8);   // no longer recorded
    EXPECT_TRUE(has(before, "\"total\":0,")) << before;
    const std::string all = diag_run("{\"cmd\":\"wtrace_all_stats\"}");
    // Word, half, byte and the kernel-area word make 4. Only 0x7514 lies in a main range, hence 1
    // in that trace, and the address filter below leaves it out, hence 3 there.
    EXPECT_TRUE(has(all, "\"total\":4,")) << all;
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_stats\"}"), "\"total\":1,"));
    const std::string dump =
        diag_run("{\"cmd\":\"wtrace_all_dump\",\"addr_lo\":\"100000\",\"addr_hi\":\"100030\",\"count\":10}");
    EXPECT_TRUE(has(dump, "\"emitted\":3}")) << dump;
    EXPECT_TRUE(has(dump, "\"addr\":\"0x00100000\",\"new\":\"0x00000007\"")) << dump;
    EXPECT_TRUE(has(dump, "\"addr\":\"0x00100010\",\"new\":\"0x00000009\"")) << dump;
}

TEST_F(Traces, TransitionWindowStartsAtTheOldest)
{
    // Every store changes the word, giving changes 0 to 4. With a count of 1 the dump must start
    // at seq_lo and return 0; counting back from the newest would return 4.
    for (uint32_t i = 1; i <= 5; i++) store(0x7514, i, 4, 0x80010000);
    const std::string r = diag_run("{\"cmd\":\"wtrace_trans_dump\",\"seq_lo\":\"0\",\"count\":1}");
    EXPECT_TRUE(has(r, "\"total\":5,\"available\":5,\"entries\":[{\"seq\":0,")) << r;
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"wtrace_trans_dump\",\"seq_lo\":\"0x3\"}"), "[{\"seq\":3,"));
}

//---- I/O traces ----------------------------------------------------------------------------------
TEST_F(Traces, IoTraceRangesAndDumps)
{
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"rtrace_ranges\"}"),
              "{\"id\":1,\"ok\":true,\"count\":2,\"ranges\":[\n{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
              "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n]}\n");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"rtrace_stats\"}"), "\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,"));
    // Two ranges exist already, so six more fill all eight slots. The six are identical: a
    // duplicate still takes a slot of its own.
    for (int i = 0; i < 6; i++) EXPECT_TRUE(has(diag_run("{\"cmd\":\"rtrace_arm\",\"lo\":\"1F801100\",\"hi\":\"1F801110\"}"), "\"ok\":true"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"rtrace_arm\"}"), "max ranges reached"));   // full: before the keys

    // Writes and reads go to separate traces: mmio_dump sees the two writes, rtrace_dump the one
    // read that falls inside an armed range.
    debug_server_trace_mmio_write(0x1F801070, 1, 4);
    debug_server_trace_mmio_write(0x1F801074, 0xD, 4);
    debug_server_trace_mmio_read(0x1F801070, 1, 4);   // inside a read range
    debug_server_trace_mmio_read(0x1F801C00, 0, 2);   // outside
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"mmio_dump\",\"count\":0}"), "\"total\":2,\"available\":2,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"mmio_dump\",\"count\":0}"), "\"emitted\":1,\"capped\":false}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"mmio_dump\",\"newest\":1,\"addr\":\"1F801074\"}"), "\"val\":\"0x0000000D\""));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"rtrace_dump\"}"), "\"total\":1,"));
    // A window whose low end lies above its high end gives an empty list, not an error.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"call_focus_dump\",\"seq_lo\":\"5\",\"seq_hi\":\"2\"}"), "\"entries\":[],\"emitted\":0}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"call_focus_stats\"}"), "\"total\":0,\"capacity\":1048576,"));

    // More records than the dump limit holds: the list stops within it, closed, and says so.
    for (uint32_t i = 0; i < 20000; i++) debug_server_trace_mmio_write(0x1F801074, i, 4);
    // No count is given, and 20,002 writes are on record, so the size of the reply is what ends
    // the list.
    const std::string big = diag_run("{\"cmd\":\"mmio_dump\"}");
    EXPECT_LE(big.size(), DEBUG_SERVER_DUMP_BYTES);
    // The closing text with its LF is 16 characters long, so this pins it to the end of the reply.
    EXPECT_TRUE(has(big, "}],\"emitted\":") && big.rfind(",\"capped\":true}\n") == big.size() - 16)
        << big.substr(big.size() - 80);
    // The capped flag tells of the limit, not of records left out: three of 20,002 were asked for
    // and given, so it is false.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"mmio_dump\",\"newest\":1,\"count\":3}"), "\"emitted\":3,\"capped\":false}"));
}

}  // namespace
