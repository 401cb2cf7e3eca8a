// Data shards on a real machine: the memory bus makes the notes, captures
// become records and .dss files, and later entries replay them.
//
// Records and remembered keys live for the process, so every test uses keys
// of its own (fresh_key) and a temporary shard folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "../core_support/core_machine.h"
#include "disc/crc32.h"
#include "disc/data_shards.h"

namespace {

// Each test enters a key through psx_datashard_enter. A result of 0 means the function must run:
// its bus reads and writes are then noted until psx_datashard_ret closes the capture into a record
// and a .dss file. A result of 1 means a stored record has already been applied, so neither a body
// nor a return follows. This one CPU carries the arguments, stack pointer and return address that
// tie those calls together, and it is global because the bodies are plain function pointers that
// can capture nothing. Counters are mostly compared as differences between two snapshots.
CPUState g_ctx;

// Adds before returning, so the first key is 0x80100040 and the next 0x80100080. SetUp does not
// reset the counter, which is what keeps keys distinct across tests.
uint32_t fresh_key()
{
    static uint32_t key = 0x80100000;
    return key += 0x40;
}

// A file that cannot be opened reads as an empty vector, and u32_at does not check bounds, so
// callers assert that the file exists first.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces any file of that name but creates no folder, so ds_init must have run. A file meant to
// be replayed has to be written before its key is first entered, because a key's files are read
// only once.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t off)
{
    // Little-endian. The top byte is widened to unsigned before the shift so that a value of 0x80
    // or more does not land in the sign bit of an int.
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

void put_u32(std::vector<uint8_t>& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// A .dss file assembled field by field.
struct Dss {
    uint32_t key = 0;
    uint64_t cycles = 0;
    // A record is a candidate only when all four match a0 to a3 at entry. The fixture sets 1, 2,
    // 3, 4, so a file left with the zeros here would not replay.
    uint32_t args[4] = {0, 0, 0, 0};
    // The first entry is r1, so r2 (v0) is regs[1]; HI is regs[17].
    uint32_t regs[19] = {};
    // Pairs of index and length. RAM indices count from 0 and the scratchpad starts at 0x800000,
    // so address 0x1F800010 becomes 0x800010.
    Ranges in_r, out_r;
    // The bytes of all ranges end to end, in range order. Nothing here ties their number to the
    // range lengths, which lets a test build a file whose two disagree.
    std::vector<uint8_t> in_d, out_d;

    // The counts come from the vectors as they stand, so a changed field gives a header that
    // agrees with it. The fixed part is 8 words, 4 arguments and 19 registers: 32 + 16 + 76 = 124
    // bytes.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> b;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        u32(DS_FILE_MAGIC);
        u32(key);
        u32(static_cast<uint32_t>(cycles));
        u32(static_cast<uint32_t>(cycles >> 32));
        u32(static_cast<uint32_t>(in_r.size()));
        u32(static_cast<uint32_t>(out_r.size()));
        u32(static_cast<uint32_t>(in_d.size()));
        u32(static_cast<uint32_t>(out_d.size()));
        for (uint32_t a : args) u32(a);
        for (uint32_t r : regs) u32(r);
        // Each range table comes directly before its own data, so the output table has no fixed
        // offset.
        for (auto [i, n] : in_r) u32(i), u32(n);
        b.insert(b.end(), in_d.begin(), in_d.end());
        for (auto [i, n] : out_r) u32(i), u32(n);
        b.insert(b.end(), out_d.begin(), out_d.end());
        return b;
    }
};

// Ranges of a file: input (0) or output (1).
Ranges file_ranges(const std::vector<uint8_t>& b, int which)
{
    const uint32_t n_in = u32_at(b, 16), n_out = u32_at(b, 20), in_len = u32_at(b, 24);
    size_t off = DS_FILE_HEADER_BYTES;
    // Skips the input table and the input data. One input range of 4 bytes puts the output table 8
    // + 4 = 12 bytes past the header.
    if (which == 1) off += 8 * n_in + in_len;
    Ranges r;
    for (uint32_t i = 0; i < (which ? n_out : n_in); i++) r.push_back({u32_at(b, off + 8 * i), u32_at(b, off + 8 * i + 4)});
    return r;
}

// Returns a copy, so a snapshot taken before an action keeps its values while the live counters
// move on.
DsStats stats()
{
    DsStats s;
    ds_stats_get(&s);
    return s;
}

// The CRC is taken over the captured input bytes, and is 0 for a function with no inputs. The
// first nine characters are the key and the underscore, which is where the tests split a name.
std::string hex_name(uint32_t key, uint32_t crc)
{
    char name[32];
    std::snprintf(name, sizeof name, "%08X_%08X.dss", key, crc);
    return name;
}

class Shards : public ::testing::Test {
protected:
    CoreTempDir tmp;
    std::string folder;

    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        ds_init(tmp.path.c_str(), "GLIMMER");
        // Must match the path ds_init builds: root, title, then datashards.
        folder = tmp.path + "/GLIMMER/datashards";
        ds_set_enabled(1);
        // The stack pointer and return address identify the call. A return closes a capture only
        // when both equal their values at entry, and a replay leaves the return address in pc.
        g_ctx.gpr[PSX_REG_SP] = 0x801FFE00;
        g_ctx.gpr[PSX_REG_RA] = 0x80012340;
        set_args(1, 2, 3, 4);
    }
    void TearDown() override
    {
        // Works only if sp and ra again hold their values from entry, so a test that changes them
        // has to put them back.
        if (g_ds_recording) psx_datashard_ret(&g_ctx);   // never leave a capture armed for the next test
        ds_set_enabled(0);
    }
    void set_args(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
    {
        g_ctx.gpr[4] = a0, g_ctx.gpr[5] = a1, g_ctx.gpr[6] = a2, g_ctx.gpr[7] = a3;
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    bool exists(const std::string& name) const
    {
        struct stat st;
        return stat(path(name).c_str(), &st) == 0;
    }
    // Enters key; when the body must run, runs it and returns from the function.
    int call(uint32_t key, void (*body)())
    {
        // On a replay the body is skipped and no return is made, since the record's effects are
        // already in place.
        if (psx_datashard_enter(&g_ctx, key)) return 1;
        EXPECT_EQ(g_ds_recording, 1u);
        body();
        psx_datashard_ret(&g_ctx);
        return 0;
    }
};

// A function reading one word, updating it elsewhere in RAM and in the
// scratchpad, then reading back what it wrote; it leaves v0 and HI.
void body_increment()
{
    // With 41 at 0x1000 this writes 42 to 0x2000 and leaves 82 in v0.
    const uint32_t x = psx_read_word(0x80001000);
    psx_write_word(0x80002000, x + 1);
    psx_write_half(0x1F800010, 0xBEEF);
    EXPECT_EQ(psx_read_word(0x80002000), x + 1);   // written first: not an input
    g_ctx.gpr[PSX_REG_V0] = x * 2;
    g_ctx.hi = 0x77;
    psx_advance_cycles(5000);
}

TEST_F(Shards, CaptureWritesFileThenReplayRestoresOutputsRegistersAndCycles)
{
    const uint32_t key = fresh_key();
    core_poke(0x1000, 41);
    ASSERT_EQ(call(key, body_increment), 0);
    EXPECT_EQ(stats().captures_ok, 1u);
    EXPECT_EQ(g_ds_recording, 0u);

    // The one input is the word 41 as it lies in memory, low byte first; its CRC is the second
    // half of the file name.
    const uint8_t in[4] = {41, 0, 0, 0};
    const std::string name = hex_name(key, crc32_compute(in, 4));
    ASSERT_TRUE(exists(name));
    const std::vector<uint8_t> f = read_file(path(name));
    EXPECT_EQ(u32_at(f, 0), DS_FILE_MAGIC);
    EXPECT_EQ(u32_at(f, 4), key);
    // A lower bound, because the body advances 5000 cycles itself and the test does not depend on
    // what its memory accesses add.
    EXPECT_GE(u32_at(f, 8), 5000u);
    EXPECT_EQ(file_ranges(f, 0), (Ranges{{0x1000, 4}}));
    // Ranges are ordered by index, so the scratchpad follows RAM. The read back of 0x2000 adds no
    // input range because the function wrote that word first.
    EXPECT_EQ(file_ranges(f, 1), (Ranges{{0x2000, 4}, {0x800010, 2}}));
    EXPECT_EQ(u32_at(f, 32), 1u);                       // a0
    EXPECT_EQ(u32_at(f, 48 + 4), 82u);                  // r2 (v0) is the second register
    EXPECT_EQ(u32_at(f, 48 + 17 * 4), 0x77u);           // HI

    // Undo the effects, then enter again with the same inputs.
    core_poke(0x2000, 0);
    psx_write_half(0x1F800010, 0);
    g_ctx.gpr[PSX_REG_V0] = 0;
    g_ctx.hi = 0;
    // Cleared so that finding the return address here later proves the replay set it.
    g_ctx.pc = 0;
    const uint64_t before = psx_get_cycle_count();
    const DsStats s0 = stats();
    // The word at 0x1000 is still 41 and the arguments are unchanged, so the stored record
    // verifies.
    ASSERT_EQ(psx_datashard_enter(&g_ctx, key), 1);
    EXPECT_EQ(core_peek(0x2000), 42u);
    EXPECT_EQ(psx_read_half(0x1F800010), 0xBEEFu);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_V0], 82u);
    EXPECT_EQ(g_ctx.hi, 0x77u);
    EXPECT_EQ(g_ctx.pc, 0x80012340u);
    EXPECT_EQ(psx_get_cycle_count() - before, u32_at(f, 8));
    EXPECT_TRUE(dirty_ram_is_dirty(0x80002000));
    const DsStats s1 = stats();
    EXPECT_EQ(s1.replays - s0.replays, 1u);
    // The 4 bytes in RAM plus the 2 in the scratchpad; verified input bytes are not counted.
    EXPECT_EQ(s1.bytes_replayed - s0.bytes_replayed, 6u);
    EXPECT_EQ(s1.cyc_credited - s0.cyc_credited, u32_at(f, 8));
    EXPECT_EQ(g_ds_recording, 0u);
}

TEST_F(Shards, ChangedInputOrOtherArgumentsRunTheFunctionAgain)
{
    const uint32_t key = fresh_key();
    core_poke(0x1000, 7);
    ASSERT_EQ(call(key, body_increment), 0);

    core_poke(0x1000, 8);                            // input differs: verify fails, capture again
    const DsStats s0 = stats();
    ASSERT_EQ(call(key, body_increment), 0);
    EXPECT_EQ(stats().verify_fail - s0.verify_fail, 1u);
    EXPECT_EQ(core_peek(0x2000), 9u);

    set_args(1, 2, 3, 5);                           // other arguments: not a candidate at all
    const DsStats s1 = stats();
    ASSERT_EQ(call(key, body_increment), 0);
    // Arguments are compared before any input is, so a record for other arguments cannot add a
    // verify failure.
    EXPECT_EQ(stats().verify_fail, s1.verify_fail);
    EXPECT_EQ(stats().captures_ok - s1.captures_ok, 1u);

    set_args(1, 2, 3, 4);                           // both earlier records are still there
    core_poke(0x1000, 7);
    EXPECT_EQ(psx_datashard_enter(&g_ctx, key), 1);
    // The first record gives 7 + 1 = 8. RAM held 9 from the runs with input 8, so this also shows
    // which record was chosen.
    EXPECT_EQ(core_peek(0x2000), 8u);
}

TEST_F(Shards, EmptyFunctionHasNoRangesAndReplaysOnMatchingArguments)
{
    const uint32_t key = fresh_key();
    ASSERT_EQ(call(key, [] {}), 0);
    const std::string name = hex_name(key, 0);
    ASSERT_TRUE(exists(name));
    const std::vector<uint8_t> f = read_file(path(name));
    EXPECT_EQ(f.size(), DS_FILE_HEADER_BYTES);
    // The OR is zero only if both range counts and both data lengths are zero.
    EXPECT_EQ(u32_at(f, 16) | u32_at(f, 20) | u32_at(f, 24) | u32_at(f, 28), 0u);
    core_poke(0x1000, 0x1234);                       // unrelated memory changes do not matter
    EXPECT_EQ(psx_datashard_enter(&g_ctx, key), 1);
}

TEST_F(Shards, PoisonReasonsGiveTheCaptureUp)
{
    struct Row {
        const char* what;
        void (*body)();
        // A pointer to member, so one loop can check a different counter for each row.
        uint32_t DsStats::*counter;
    };
    const Row rows[] = {
        {"I/O port read", [] { psx_read_word(0x1F801814); }, &DsStats::poison_mmio},
        {"expansion read", [] { psx_read_half(0x1F000000); }, &DsStats::poison_mmio},
        {"note_mmio", [] { ds_note_mmio(); }, &DsStats::poison_mmio},
        {"DMA write", [] {
             // A nonzero depth marks the write as made by DMA. It goes back to 0 inside the body
             // so that the later accesses and rows are not taken for DMA too.
             g_dma_exec_depth = 1;
             psx_write_word(0x80003000, 1);
             g_dma_exec_depth = 0;
         }, &DsStats::poison_dma},
        {"thread switch", [] { ds_note_thread_switch(); }, &DsStats::poison_thread},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t key = fresh_key();
        const DsStats s0 = stats();
        ASSERT_EQ(call(key, [] { psx_read_word(0x80001000); }), 0);   // a clean capture first
        // Enters directly instead of using call, so that ordinary reads can be placed on both
        // sides of the poisoning action.
        ASSERT_EQ(psx_datashard_enter(&g_ctx, fresh_key()), 0);
        psx_read_word(0x80001000);
        row.body();
        psx_read_word(0x80001004);   // notes after the poison change nothing
        psx_datashard_ret(&g_ctx);
        const DsStats s1 = stats();
        EXPECT_EQ(s1.*row.counter - s0.*row.counter, 1u);
        EXPECT_EQ(s1.captures_poisoned - s0.captures_poisoned, 1u);
        EXPECT_EQ(s1.captures_ok - s0.captures_ok, 1u);            // only the clean one
        EXPECT_EQ(s1.shards - s0.shards, 1u);
        EXPECT_EQ(g_ds_recording, 0u);
    }
}

TEST_F(Shards, BiosReadsChangeNothing)
{
    const uint32_t key = fresh_key();
    const DsStats s0 = stats();
    ASSERT_EQ(call(key, [] {
                  psx_read_word(0xBFC00000);
                  psx_read_half(0x9FC00100);
              }),
              0);
    EXPECT_EQ(stats().captures_ok - s0.captures_ok, 1u);
    EXPECT_EQ(stats().captures_poisoned, s0.captures_poisoned);
    // The CRC of 0 in the name shows that neither BIOS read became an input.
    EXPECT_TRUE(exists(hex_name(key, 0)));
}

TEST_F(Shards, ReentryIsStaleButNestedShardFunctionsAreNot)
{
    const uint32_t outer = fresh_key(), inner = fresh_key();
    const DsStats s0 = stats();
    ASSERT_EQ(psx_datashard_enter(&g_ctx, outer), 0);
    // Another shard function inside: runs, its return (other sp) is not the outer's.
    const uint32_t sp = g_ctx.gpr[PSX_REG_SP];
    // A lower stack pointer, as a nested call would have. The inner return then fails the match
    // with the outer entry and leaves the outer capture armed.
    g_ctx.gpr[PSX_REG_SP] = sp - 64;
    EXPECT_EQ(psx_datashard_enter(&g_ctx, inner), 0);
    psx_datashard_ret(&g_ctx);
    EXPECT_EQ(g_ds_recording, 1u);
    g_ctx.gpr[PSX_REG_SP] = sp;
    EXPECT_EQ(stats().captures_poisoned, s0.captures_poisoned);
    // The armed function itself again: stale.
    EXPECT_EQ(psx_datashard_enter(&g_ctx, outer), 0);
    EXPECT_EQ(stats().poison_stale - s0.poison_stale, 1u);
    EXPECT_EQ(stats().last_poison_key, outer);
    psx_datashard_ret(&g_ctx);
    // Neither function left a record: the inner one ran while another capture was armed, and the
    // outer one was poisoned.
    EXPECT_EQ(stats().captures_ok, s0.captures_ok);
}

TEST_F(Shards, ReturnWithOtherStackOrReturnAddressLeavesCaptureArmed)
{
    ASSERT_EQ(psx_datashard_enter(&g_ctx, fresh_key()), 0);
    // The return address and the stack pointer are changed one at a time, so each is shown to be
    // enough to refuse the return.
    g_ctx.gpr[PSX_REG_RA] += 8;
    psx_datashard_ret(&g_ctx);
    EXPECT_EQ(g_ds_recording, 1u);
    g_ctx.gpr[PSX_REG_RA] -= 8;
    g_ctx.gpr[PSX_REG_SP] += 8;
    psx_datashard_ret(&g_ctx);
    EXPECT_EQ(g_ds_recording, 1u);
    g_ctx.gpr[PSX_REG_SP] -= 8;
    psx_datashard_ret(&g_ctx);
    EXPECT_EQ(g_ds_recording, 0u);
}

TEST_F(Shards, SwitchOffCountsNothing)
{
    ds_set_enabled(0);
    const DsStats s0 = stats();
    EXPECT_EQ(psx_datashard_enter(&g_ctx, fresh_key()), 0);
    EXPECT_EQ(g_ds_recording, 0u);
    EXPECT_EQ(stats().enters, s0.enters);
}

TEST_F(Shards, TouchBudget)
{
    // The larger RAM is needed because the ranges below reach 4 MiB and just beyond it.
    core_machine_reset(&g_ctx, /*ram_8mb=*/true);
    // Exactly the budget is kept (one range of 4 MiB) ...
    const DsStats s0 = stats();
    ASSERT_EQ(psx_datashard_enter(&g_ctx, fresh_key()), 0);
    ds_note_read(0x80000000, DS_TOUCH_BUDGET);
    psx_datashard_ret(&g_ctx);
    EXPECT_EQ(stats().captures_ok - s0.captures_ok, 1u);
    // ... one byte more is given up, reads and writes counting alike.
    ASSERT_EQ(psx_datashard_enter(&g_ctx, fresh_key()), 0);
    ds_note_read(0x80000000, DS_TOUCH_BUDGET - 1);
    ds_note_write(0x80000000, 8);                     // already counted as reads but one byte
    EXPECT_EQ(stats().poison_budget, s0.poison_budget);
    // These two bytes were not touched before: budget - 1 + 2 is one past the budget. The 8-byte
    // write above overlapped the read and so did not use it up.
    ds_note_write(0x80400000, 2);
    psx_datashard_ret(&g_ctx);
    EXPECT_EQ(stats().poison_budget - s0.poison_budget, 1u);
    EXPECT_EQ(stats().captures_ok - s0.captures_ok, 1u);
    core_machine_reset(&g_ctx);
}

// A capture that runs longer than the cycle budget is given up; a file at
// the budget replays and credits exactly the budget.
TEST_F(Shards, CycleBudget)
{
    const DsStats s0 = stats();
    ASSERT_EQ(psx_datashard_enter(&g_ctx, fresh_key()), 0);
    psx_advance_cycles(DS_CYCLE_BUDGET + 1);
    psx_datashard_ret(&g_ctx);
    EXPECT_EQ(stats().poison_budget - s0.poison_budget, 1u);
    EXPECT_EQ(stats().captures_ok, s0.captures_ok);

    Dss d;
    d.key = fresh_key();
    // The same values the fixture puts in a0 to a3. With no input ranges, matching arguments are
    // all the record needs to replay.
    d.args[0] = 1, d.args[1] = 2, d.args[2] = 3, d.args[3] = 4;
    d.cycles = DS_CYCLE_BUDGET;
    write_file(path(hex_name(d.key, 0)), d.bytes());
    const uint64_t before = psx_get_cycle_count();
    ASSERT_EQ(psx_datashard_enter(&g_ctx, d.key), 1);
    EXPECT_EQ(psx_get_cycle_count() - before, DS_CYCLE_BUDGET);
    // Measured from before the abandoned capture, so it also shows that a capture given up credits
    // nothing.
    EXPECT_EQ(stats().cyc_credited - s0.cyc_credited, DS_CYCLE_BUDGET);
}

// Runs across page boundaries: one range when the next page follows, two
// when a page lies between; pages touched out of order are sorted.
TEST_F(Shards, PageRunsMerge)
{
    struct Row {
        const char* what;
        std::vector<uint32_t> words;   // read in this order
        Ranges expect;
    };
    // In the first row 0xFFC to 0xFFF and 0x1000 to 0x1003 touch, giving one range of 8 bytes. In
    // the third, 0x14 to 0x17 is never read, so the words stay apart even within one page.
    const Row rows[] = {
        {"adjacent pages", {0x80001000, 0x80000FFC}, {{0xFFC, 8}}},
        {"gap page", {0x80002000, 0x80000FFC}, {{0xFFC, 4}, {0x2000, 4}}},
        {"same page gap", {0x80000010, 0x80000018}, {{0x10, 4}, {0x18, 4}}},
        {"RAM and scratchpad", {0x1F800000, 0x80001FFC}, {{0x1FFC, 4}, {0x800000, 4}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t key = fresh_key();
        ASSERT_EQ(psx_datashard_enter(&g_ctx, key), 0);
        std::vector<uint8_t> data;
        for (uint32_t a : row.words) psx_read_word(a);
        psx_datashard_ret(&g_ctx);
        for (auto [i, n] : row.expect)
            for (uint32_t x = 0; x < n; x++) data.push_back(0);
        // Every word read here is zero and each row covers 8 bytes in total, so the CRC is the
        // same for all rows; it is the range comparison below that tells them apart.
        const std::string name = hex_name(key, crc32_compute(data.data(), data.size()));
        ASSERT_TRUE(exists(name));
        EXPECT_EQ(file_ranges(read_file(path(name)), 0), row.expect);
    }
}

TEST_F(Shards, TwoArgumentSetsWithEqualInputsKeepTwoFiles)
{
    const uint32_t key = fresh_key();
    ASSERT_EQ(call(key, [] { psx_write_word(0x80004000, 1); }), 0);
    set_args(9, 9, 9, 9);
    ASSERT_EQ(call(key, [] { psx_write_word(0x80004000, 2); }), 0);
    const std::string first = hex_name(key, 0);
    // Neither call has inputs, so both captures want the same name. The later one gets _1 before
    // the extension instead of replacing the first.
    const std::string second = first.substr(0, first.size() - 4) + "_1.dss";
    ASSERT_TRUE(exists(first));
    ASSERT_TRUE(exists(second));
    EXPECT_EQ(u32_at(read_file(path(first)), 32), 1u);
    EXPECT_EQ(u32_at(read_file(path(second)), 32), 9u);

    // Both come back in a later run (here: under a fresh key of the same content).
    const uint32_t later = fresh_key();
    // The key is changed both in the header at offset 4 and in the name, since a file whose header
    // holds another key is refused. Cutting the name at 9 keeps the CRC and any _1 suffix.
    for (const std::string& name : {first, second}) {
        std::vector<uint8_t> b = read_file(path(name));
        put_u32(b, 4, later);
        write_file(path(hex_name(later, 0).substr(0, 9) + name.substr(9)), b);
    }
    set_args(1, 2, 3, 4);
    ASSERT_EQ(psx_datashard_enter(&g_ctx, later), 1);
    EXPECT_EQ(core_peek(0x4000), 1u);
    set_args(9, 9, 9, 9);
    ASSERT_EQ(psx_datashard_enter(&g_ctx, later), 1);
    EXPECT_EQ(core_peek(0x4000), 2u);
}

// A valid file and its corruptions: only the valid one is ever replayed.
TEST_F(Shards, DssFilesAreValidatedBeforeUse)
{
    Dss good;
    good.args[0] = 1, good.args[1] = 2, good.args[2] = 3, good.args[3] = 4;
    good.cycles = 100;
    good.regs[1] = 0x5555;   // r2
    good.in_r = {{0x5000, 4}};
    good.in_d = {0xAA, 0xBB, 0xCC, 0xDD};
    good.out_r = {{0x6000, 2}, {0x800020, 2}};
    // Split by the range lengths: 1, 2 go to 0x6000 and read back as 0x0201, while 3, 4 go to the
    // scratchpad and read back as 0x0403.
    good.out_d = {1, 2, 3, 4};

    struct Row {
        const char* what;
        // A row either patches the finished bytes, or changes a field and builds the bytes again
        // so that the header counts stay consistent.
        void (*mutate)(Dss& d, std::vector<uint8_t>& b);
        bool replays;
    };
    const Row rows[] = {
        {"valid", [](Dss&, std::vector<uint8_t>&) {}, true},
        {"bad magic", [](Dss&, std::vector<uint8_t>& b) { b[0] ^= 1; }, false},
        {"other key", [](Dss&, std::vector<uint8_t>& b) { put_u32(b, 4, u32_at(b, 4) + 4); }, false},
        {"truncated", [](Dss&, std::vector<uint8_t>& b) { b.pop_back(); }, false},
        {"trailing byte", [](Dss&, std::vector<uint8_t>& b) { b.push_back(0); }, false},
        {"header only", [](Dss&, std::vector<uint8_t>& b) { b.resize(32); }, false},
        {"huge range count", [](Dss&, std::vector<uint8_t>& b) { put_u32(b, 16, 0xFFFFFFFF); }, false},
        {"cycles one past the budget", [](Dss& d, std::vector<uint8_t>& b) {
             d.cycles = DS_CYCLE_BUDGET + 1;
             b = d.bytes();
         }, false},
        {"cycles that would replay for ever", [](Dss& d, std::vector<uint8_t>& b) {
             d.cycles = ~0ull;
             b = d.bytes();
         }, false},
        {"output range past the index space", [](Dss& d, std::vector<uint8_t>& b) {
             // Ends at 0x800401, one byte past the end of the 1 KiB scratchpad at 0x800400.
             d.out_r[1] = {0x8003FF, 2};
             b = d.bytes();
         }, false},
        {"input range far outside", [](Dss& d, std::vector<uint8_t>& b) {
             // Index plus length wraps to 2 in 32 bits, so a check on the plain sum would let this
             // range through.
             d.in_r[0] = {0xFFFFFFFE, 4};
             b = d.bytes();
         }, false},
        {"lengths short of the data", [](Dss& d, std::vector<uint8_t>& b) {
             // The ranges now cover 2 + 1 = 3 bytes, while 4 bytes of data follow.
             d.out_r[1] = {0x800020, 1};
             b = d.bytes();
         }, false},
        {"lengths beyond the data", [](Dss& d, std::vector<uint8_t>& b) {
             d.in_r[0] = {0x5000, 5};
             b = d.bytes();
         }, false},
        {"empty range", [](Dss& d, std::vector<uint8_t>& b) {
             // The lengths still add up to the data, so only the zero length can cause the
             // refusal.
             d.out_r.insert(d.out_r.begin(), {0x100, 0});
             b = d.bytes();
         }, false},
        {"overlapping ranges", [](Dss& d, std::vector<uint8_t>& b) {
             d.out_r = {{0x6000, 2}, {0x6001, 2}};
             b = d.bytes();
         }, false},
        {"oversized data", [](Dss& d, std::vector<uint8_t>& b) {
             // The range and the data agree in size and the range fits the index space, which
             // leaves the budget as the reason to refuse it.
             d.out_r = {{0, DS_TOUCH_BUDGET + 1}};
             d.out_d.assign(DS_TOUCH_BUDGET + 1, 0x11);
             b = d.bytes();
         }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Dss d = good;
        d.key = fresh_key();
        std::vector<uint8_t> b = d.bytes();
        row.mutate(d, b);
        write_file(path(hex_name(d.key, 0x12345678)), b);
        // The inputs and arguments match the unmodified record, so a row that does not replay was
        // refused because of its file and not because verification failed.
        std::memcpy(g_psx_ram + 0x5000, good.in_d.data(), 4);
        core_poke(0x6000, 0);
        // Lies inside the oversized row's range but in neither range of the valid file, so a
        // partly applied file would show here.
        core_poke(0x11000, 0);
        psx_write_word(0x1F800020, 0);
        g_ctx.gpr[PSX_REG_V0] = 0;
        const DsStats s0 = stats();
        const int r = psx_datashard_enter(&g_ctx, d.key);
        EXPECT_EQ(r, row.replays ? 1 : 0);
        // Read before the return below, because entering a refused key arms a new capture that
        // would add a record of its own.
        EXPECT_EQ(stats().shards - s0.shards, row.replays ? 1u : 0u);
        if (row.replays) {
            EXPECT_EQ(core_peek(0x6000), 0x0201u);
            EXPECT_EQ(psx_read_half(0x1F800020), 0x0403u);
            EXPECT_EQ(g_ctx.gpr[PSX_REG_V0], 0x5555u);
        } else {
            EXPECT_EQ(core_peek(0x6000), 0u);          // nothing of the file was written
            EXPECT_EQ(core_peek(0x11000), 0u);
            EXPECT_EQ(psx_read_half(0x1F800020), 0u);
            psx_datashard_ret(&g_ctx);
        }
    }
}

// Keys past the 256th are remembered like the first ones: their files are
// read once, not again at every entry.
TEST_F(Shards, ManyKeysAreEachLoadedOnce)
{
    // Fills the list of remembered keys well past 256 before the key under test is entered.
    for (int i = 0; i < 300; i++) ASSERT_EQ(call(fresh_key(), [] {}), 0) << i;
    Dss d;
    d.key = fresh_key();
    d.args[0] = 0xDEAD;                              // never matches: the function always runs
    write_file(path(hex_name(d.key, 1)), d.bytes());
    const DsStats s0 = stats();
    EXPECT_EQ(psx_datashard_enter(&g_ctx, d.key), 0);
    psx_datashard_ret(&g_ctx);
    const DsStats s1 = stats();
    EXPECT_EQ(s1.shards - s0.shards, 2u);            // the file's record and the capture
    core_poke(0x1000, 5);
    // Matches neither the file's record nor the first capture, so the function runs again. One new
    // record means only the capture was added; reading the file again would have made it two.
    set_args(7, 7, 7, 7);                            // another capture: the file is not read again
    EXPECT_EQ(psx_datashard_enter(&g_ctx, d.key), 0);
    psx_datashard_ret(&g_ctx);
    EXPECT_EQ(stats().shards - s1.shards, 1u);
}

TEST_F(Shards, StatsFragment)
{
    const uint32_t key = fresh_key();
    // Left armed on purpose so that the text reports recording as 1; TearDown closes it.
    ASSERT_EQ(psx_datashard_enter(&g_ctx, key), 0);
    char buf[1024];
    const int n = ds_stats_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, static_cast<int>(sizeof buf));
    const std::string s(buf);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(s.rfind("\"enabled\":1,\"enters\":", 0), 0u);
    char key_text[40];
    std::snprintf(key_text, sizeof key_text, ",\"recording\":1,\"last_key\":\"0x%08X\",", key);
    EXPECT_NE(s.find(key_text), std::string::npos);
    EXPECT_NE(s.find(",\"poison_budget\":"), std::string::npos);
    // The text is a list of fields without braces, to be placed inside a larger JSON object.
    EXPECT_EQ(s.find('{'), std::string::npos);
    EXPECT_EQ(s.substr(s.rfind(',') + 1, 15), "\"poison_stale\":");
    char small[16];
    // As with snprintf, the result is the full length even when the buffer is too small to hold
    // it.
    EXPECT_EQ(ds_stats_json(small, sizeof small), n);
}

// Does not use the fixture, whose SetUp would call ds_init on a folder of its own first. Four
// levels are missing below the temporary folder: cache, deep, TITLE and datashards.
TEST(ShardsInit, CreatesEveryFolderLevel)
{
    CoreTempDir tmp;
    const std::string root = tmp.path + "/cache/deep";
    ds_init(root.c_str(), "TITLE");
    struct stat st;
    EXPECT_EQ(stat((root + "/TITLE/datashards").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
