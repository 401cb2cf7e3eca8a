// The dispatch and function-trace commands, the guest-thread and restore
// rings with their recorders, and freeze_check, on the fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "../diag/diag_test_util.h"
#include "../diag/fakes/diag_fakes.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_threads.h"

namespace {

// One register file shared by the whole suite. SetUp zeroes it and hands its address to the
// server, so a test that sets gpr[31] before recording an event decides which return address that
// event can show.
CPUState g_cpu;

class FnTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        diag_fakes_reset();
        // Both variables must be gone before the rings are set up below. fn_trace_rings takes its
        // filter from PSX_FN_FILTER, so a value inherited from the shell would drop entries and
        // change the totals the tests compare.
        unsetenv("PSX_FN_FILTER");
        unsetenv("PSX_FNTRACE_ARM");
        std::memset(&g_cpu, 0, sizeof g_cpu);
        debug_server_set_cpu(&g_cpu);
        frame_recorder_rings();
        fn_trace_rings();
        thread_traces_rings();
        // The recorders are process-wide, so whatever one test leaves behind is still there for
        // the next in the same run. Armed targets, recorded calls and the three thread-side rings
        // are emptied separately because the tests compare exact totals and sequence numbers
        // starting at 0.
        fntrace_arm_clear();
        fntrace_clear();
        diag_run("{\"cmd\":\"thread_trace_clear\"}");
        diag_run("{\"cmd\":\"restore_trace_clear\"}");
        diag_run("{\"cmd\":\"sreg_trace_clear\"}");
    }
    static bool has(const std::string& r, const std::string& part) { return r.find(part) != std::string::npos; }
    // Counts occurrences by restarting the search one character after the last hit. The tests pass
    // a record's opening text, such as {"seq":, so the result is the number of records listed,
    // independent of the "emitted" figure the reply reports itself.
    static int count_of(const std::string& r, const std::string& part)
    {
        int n = 0;
        for (size_t at = r.find(part); at != std::string::npos; at = r.find(part, at + 1)) n++;
        return n;
    }
    // The first sequence number listed, or -1.
    static long long first_seq(const std::string& r)
    {
        const size_t at = r.find("{\"seq\":");
        // 7 is the length of the text searched for, so the substring starts at the digits, and
        // stoll stops at the comma behind them. Replies list records in order, so this value tells
        // whether a dump runs from the oldest or the newest.
        return at == std::string::npos ? -1 : std::stoll(r.substr(at + 7));
    }
    static void enter(uint32_t func)
    {
        // The return address is set before the record is taken and differs per function, so
        // consecutive entries do not share one caller.
        g_cpu.gpr[31] = func + 8;
        fn_trace_record_entry(func, &g_cpu);
    }
};

//---- the core's trace ----------------------------------------------------------------------------
TEST_F(FnTrace, CoreTraceArmingAndDumpOrder)
{
    // The sums are decimal but the command reads the digits as hex: i = 1 gives the text 80010016
    // and so the target 0x80010016. The result is 33 distinct targets for a list that stops at 32.
    for (uint32_t i = 0; i < 33; i++) diag_run("{\"cmd\":\"fntrace_arm\",\"target\":\"" + std::to_string(80010000 + 16 * i) + "\"}");
    const std::string again = diag_run("{\"cmd\":\"fntrace_arm\",\"target\":\"80010000\"}");
    EXPECT_TRUE(has(again, "\"armed\":32}")) << again;
    const std::string armed = diag_run("{\"cmd\":\"fntrace_armed\"}");
    EXPECT_TRUE(has(armed, "\"count\":32,")) << armed;
    // The first target is still listed after the 33rd arm and the repeated one, so a full list
    // drops the newcomer instead of pushing out its oldest entry, and arming a target again adds
    // no second copy.
    EXPECT_EQ(count_of(armed, "\"0x80010000\""), 1);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fntrace_arm\"}"), "missing target"));
    // Target 0 empties the list instead of being armed, and its reply carries no "armed" count.
    // The next check sees the empty list.
    EXPECT_EQ(diag_run("{\"id\":3,\"cmd\":\"fntrace_arm\",\"target\":\"0\"}"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fntrace_armed\"}"), "\"count\":0,\"targets\":[]}"));

    diag_run("{\"cmd\":\"fntrace_arm\",\"target\":\"FFFFFFFF\"}");   // every target
    for (uint32_t i = 0; i < 5; i++) fntrace_record(&g_cpu, 0x80020000u + 4 * i);
    // With no sequence bound in the request the dump runs backwards from the newest call, and both
    // bounds are reported as 0. Five calls were recorded, so the first one listed is seq 4.
    const std::string newest = diag_run("{\"cmd\":\"fntrace_dump\"}");
    EXPECT_TRUE(has(newest, "\"total\":5,\"available\":5,\"seq_lo\":0,\"seq_hi\":0,")) << newest;
    EXPECT_EQ(first_seq(newest), 4);   // newest first
    EXPECT_TRUE(has(newest, "\"emitted\":5}"));
    // Merely giving a bound switches the dump to a forward range. A seq_hi of 0 then stands for
    // the total, here 5, so a client can ask for everything without knowing how many calls there
    // were.
    const std::string as_total = diag_run("{\"cmd\":\"fntrace_dump\",\"seq_hi\":0}");
    EXPECT_TRUE(has(as_total, "\"seq_lo\":0,\"seq_hi\":5,")) << as_total;
    EXPECT_EQ(first_seq(as_total), 0);   // oldest first
    // Both filters apply together. Seqs 2 to 4 pass seq_lo and have targets 0x80020008, 0x8002000C
    // and 0x80020010; target_hi is exclusive, so the last of them falls out and two remain.
    const std::string ranged = diag_run("{\"cmd\":\"fntrace_dump\",\"seq_lo\":2,\"target_lo\":\"80020004\","
                                        "\"target_hi\":\"80020010\"}");
    EXPECT_TRUE(has(ranged, "\"emitted\":2}")) << ranged;   // seqs 2 and 3 (targets ...08 and ...0C)
    // A count of 0 is raised to 1 here. thread_trace treats the same value as a request for no
    // entries.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fntrace_dump\",\"count\":0}"), "\"emitted\":1}"));
    diag_run("{\"cmd\":\"fntrace_clear\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fntrace_dump\"}"), "\"total\":0,"));
}

//---- the server's rings --------------------------------------------------------------------------
TEST_F(FnTrace, EntryRingDumpsFilterAndTail)
{
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fn_entry_dump\"}"), "\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[]"));
    // Ten entries more than the ring holds, so seqs 0 to 9 are overwritten and the oldest one left
    // is 10. Cycling through 64 functions keeps the addresses within the small range that the
    // filter checks below use.
    for (uint32_t i = 0; i < DBG_FN_ENTRY_RING + 10; i++) enter(0x80030000u + 4 * (i % 64));
    // A seq_lo that has already left the ring is moved up to the oldest entry held, 0 to 10, and
    // the reply reports the moved value so the client can notice the gap.
    const std::string low = diag_run("{\"cmd\":\"fn_entry_dump\",\"seq_lo\":0,\"count\":3}");
    EXPECT_TRUE(has(low, "\"oldest\":10,\"seq_lo\":10,")) << low.substr(0, 200);
    EXPECT_EQ(first_seq(low), 10);
    EXPECT_TRUE(has(low, "\"depth\":0,") && has(low, "\"exit_seq\":0}"));
    // seq_hi is exclusive, so equal bounds select nothing even though entry 200000 is in the ring.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fn_entry_dump\",\"seq_lo\":200000,\"seq_hi\":200000}"), "\"entries\":[],\"emitted\":0}"));
    // 62154 entries follow seq 200000 and 5000 are asked for, so the 2048 that come back are the
    // command's own limit. fn_entry_tail has a lower one, 256.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fn_entry_dump\",\"seq_lo\":200000,\"count\":5000}"), "\"emitted\":2048}"));
    const std::string tail = diag_run("{\"cmd\":\"fn_entry_tail\",\"count\":1000}");
    EXPECT_EQ(count_of(tail, "{\"seq\":"), 256);
    EXPECT_TRUE(has(tail, "\"emitted\":256}"));
    // The fixture records entries and no returns, so the exit ring stays empty. That is also why
    // the entries above show an exit_seq of 0.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fn_exit_dump\"}"), "\"total\":0,"));

    const std::string f = diag_run("{\"cmd\":\"fn_filter\",\"hi\":\"80030010\"}");
    EXPECT_EQ(f, "{\"id\":0,\"ok\":true,\"lo\":\"0x00000000\",\"hi\":\"0x80030010\",\"active\":1}\n\n");
    // A bound left out of the request keeps its earlier value: lo is set here on its own, and the
    // following request, which names hi alone, still reports 0x80030008.
    diag_run("{\"cmd\":\"fn_filter\",\"lo\":\"80030008\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fn_filter\",\"hi\":\"80030010\"}"), "\"lo\":\"0x80030008\""));
    const std::string stats = diag_run("{\"cmd\":\"fn_stats\"}");
    EXPECT_TRUE(has(stats, "\"entry_capacity\":262144,\"exit_capacity\":262144,\"filter_lo\":\"0x80030008\","
                           "\"filter_hi\":\"0x80030010\",\"active\":1,")) << stats;
    // Clearing empties the rings but leaves the filter in force. The next two calls depend on it:
    // 0x80030000 lies below lo and is dropped, while 0x8003000C lies between the bounds and
    // becomes the single entry.
    diag_run("{\"cmd\":\"fn_clear\"}");
    enter(0x80030000);   // outside the filter: not ringed
    enter(0x8003000C);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fn_stats\"}"), "\"entry_total\":1,\"exit_total\":0,\"stack_top\":0,"));
    // Disabling turns off the filter, not the recording. The function that was dropped a moment
    // ago is now ringed, which takes the total from 1 to 2.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fn_disable\"}"), "\"active\":0}"));
    enter(0x80030000);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fn_stats\"}"), "\"entry_total\":2,"));
}

// Tests the parser by itself first, then the way its result reaches the rings. The accepted rows
// cover four separators, decimal and 0x numbers, and blanks around both; the refused rows cover a
// reversed range, a missing or unreadable bound, and text left over after the second number.
TEST_F(FnTrace, FilterFromTheEnvironment)
{
    const struct { const char* text; bool ok; uint32_t lo, hi; } cases[] = {
        {"0x80010000-0x80020000", true, 0x80010000, 0x80020000},
        {" 0x100 : 0x200 ", true, 0x100, 0x200},
        {"256;512", true, 256, 512},
        {"0x10,0x20", true, 0x10, 0x20},
        {"0x200-0x100", false, 0, 0},   // lo must be below hi
        {"0x100", false, 0, 0},
        {"0x100-", false, 0, 0},
        {"x-0x100", false, 0, 0},
        {"0x100-0x200 junk", false, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t lo = 0, hi = 0;
        EXPECT_EQ(fn_filter_parse(c.text, &lo, &hi), c.ok) << c.text;
        // The bounds are compared on success alone, so the parser remains free to leave anything
        // in lo and hi when it refuses a text.
        if (c.ok) {
            EXPECT_TRUE(lo == c.lo && hi == c.hi) << c.text;
        }
    }
    setenv("PSX_FN_FILTER", "0x80010000-0x80020000", 1);
    // The variable is read when the rings are set up, not when a function is entered, so a change
    // takes effect only after this call. Repeating it with the variable unset brings back the full
    // range with active at 0, so no filter lingers from the earlier setup.
    fn_trace_rings();
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fn_stats\"}"), "\"filter_lo\":\"0x80010000\",\"filter_hi\":\"0x80020000\",\"active\":1,"));
    unsetenv("PSX_FN_FILTER");
    fn_trace_rings();
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fn_stats\"}"), "\"filter_hi\":\"0xFFFFFFFF\",\"active\":0,"));
}

//---- dispatch and ledgers ------------------------------------------------------------------------
TEST_F(FnTrace, DispatchTableAndLedgers)
{
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dispatch_check\",\"addr\":\"0x80010000\"}"), "\"found\":false,\"total\":0}"));
    // A request without an address is answered as a lookup of address 0, not refused.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dispatch_check\"}"), "\"addr\":\"0x00000000\",\"found\":false"));
    enter(0x80010000);
    enter(0x80014000);   // the same first slot: probes on
    // The second address is the one that had to move on from the shared slot, and the next check
    // finds the first one too, so a collision costs neither of them its place. That request passes
    // the address as a plain JSON number, the other form the command accepts.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dispatch_check\",\"addr\":\"0x80014000\"}"), "\"found\":true"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dispatch_check\",\"addr\":2147549184}"), "\"found\":true"));   // 0x80010000
    // The two entries above went into the lookup table, yet this total stays 0: dispatch_tail
    // reads a separate record that recording a function entry does not feed.
    EXPECT_EQ(diag_run("{\"id\":4,\"cmd\":\"dispatch_tail\"}"),
              "{\"id\":4,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n\n");
    EXPECT_EQ(diag_run("{\"id\":5,\"cmd\":\"chain_trace\"}"), "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"ce_profile\"}"), "\"ce\":{\"cur_frame\":4294967295,"));

    // The ledger counts across calls, so it must start empty for the exact totals below, including
    // the segment_miss_total of 3 at the end of the test.
    psx_segment_miss_reset();
    const std::string none = diag_run("{\"cmd\":\"segment_misses\",\"tail\":10}");
    EXPECT_TRUE(has(none, "\"total\":0,\"unique\":0,\"tail\":0,\"entries\":[]}")) << none;
    for (uint32_t i = 0; i < 3; i++) psx_segment_miss_record(0x00010000 + 4 * i, 0x80010000 + 4 * i, 0, 0, i);
    // Asking for more than is held returns what there is, 3 of 10, with the oldest first. Without
    // "tail" the same command answers with a summary grouped by pc.
    const std::string tail = diag_run("{\"cmd\":\"segment_misses\",\"tail\":10}");
    EXPECT_TRUE(has(tail, "\"tail\":3,\"entries\":[{\"seq\":0,\"pc\":\"0x00010000\"")) << tail;
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"segment_misses\"}"), "\"summary\":[{\"pc\":"));

    for (uint32_t i = 0; i < 5; i++) psx_unknown_dispatch_record(0x80050000, 0x50000, 0, 0, 0);
    psx_unknown_dispatch_record(0x80060000, 0x60000, 0, 0, 0);
    const std::string first = diag_run("{\"cmd\":\"unknown_dispatch_log\"}");
    // The log is read twice because reading must not change it: a summary that was drained or
    // reordered while being built would make the second reply differ.
    const std::string second = diag_run("{\"cmd\":\"unknown_dispatch_log\"}");
    EXPECT_EQ(first, second);
    EXPECT_TRUE(has(first, "\"summary\":[{\"phys\":\"0x00050000\",\"count\":5},{\"phys\":\"0x00060000\",\"count\":1}]}")) << first;
    // Sequence numbers start at 0 and run across addresses, so the newest of the 5 + 1 records is
    // seq 5, the single one for 0x80060000.
    const std::string utail = diag_run("{\"cmd\":\"unknown_dispatch_log\",\"tail\":1}");
    EXPECT_TRUE(has(utail, "\"tail\":1,\"entries\":[{\"seq\":5,\"addr\":\"0x80060000\"")) << utail;
    // Adds up what this test recorded: 5 + 1 unknown dispatches over two addresses, and the three
    // segment misses from the other ledger.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"dispatch_stats\"}"), "\"miss_total\":6,\"miss_unique\":2,\"segment_miss_total\":3,"));
}

//---- thread and restore rings --------------------------------------------------------------------
TEST_F(FnTrace, ThreadRingSelection)
{
    // Empty rings come first, while nothing has been logged, since the replies then have to be
    // complete JSON with an empty list and zero counters.
    const std::string empty = diag_run("{\"id\":1,\"cmd\":\"thread_trace\"}");
    EXPECT_EQ(empty, "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}\n");
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"sreg_trace_find\"}"), "{\"id\":1,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"restore_trace\"}"), "\"total\":0,\"available\":0,\"entries\":[]}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"probe_trace\"}"), "\"total\":0,\"available\":0,\"entries\":[\n]}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"thread_ctx_ring\"}"), "\"entries\":["));

    // A restore of TCB 0x80009000 as the scheduler notes it, then other switches.
    g_thread_ctx_ring[g_thread_ctx_ring_seq & (PSX_THREAD_CTX_RING - 1)] = {g_thread_ctx_ring_seq, 0, 0x80009000, 0x80012340, 0, 0, 0, 0, 1};
    // The slot is chosen by masking the counter, and the counter moves on only after the slot is
    // filled. The event logged next looks back at the newest entry, so the reverse order would
    // lead it to a slot that does not hold this restore.
    ++g_thread_ctx_ring_seq;
    g_cpu.gpr[31] = 0x80011111;
    debug_server_log_thread_event(2);
    // The restore above is seq 0 and these events are seqs 1 to 70000, more than the 65536 the
    // ring holds, so the restore is gone. Odd i logs kind 8 and even i logs 99, a kind without a
    // name; the last one, seq 70000, is kind 8.
    for (int i = 0; i < 70000; i++) debug_server_log_thread_event(i % 2 ? 8 : 99);
    const std::string by_tcb = diag_run("{\"cmd\":\"thread_trace\",\"tcb\":\"0x80009000\",\"count\":5}");
    EXPECT_TRUE(has(by_tcb, "\"emitted\":0,")) << "the restore was overwritten";
    debug_server_log_thread_event(2);   // the ring's newest save/restore note still names the TCB
    const std::string hit = diag_run("{\"cmd\":\"thread_trace\",\"tcb\":\"0x80009000\",\"count\":5}");
    EXPECT_TRUE(has(hit, "\"kind\":2,\"name\":\"restore\",\"current_tcb\":\"0x00000000\",\"target_tcb\":\"0x80009000\"")) << hit.substr(0, 300);
    EXPECT_TRUE(has(hit, "\"target_pc\":\"0x80012340\"") && has(hit, "\"ra\":\"0x80011111\"") && has(hit, "\"emitted\":1,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"thread_trace\",\"count\":0}"), "\"entries\":[],\"emitted\":0,"));
    // A start beyond the newest event, 99999 against a total of 70002, gives an empty list instead
    // of being pulled back to the end.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"thread_trace\",\"seq_lo\":99999}"), "\"entries\":[],\"emitted\":0,"));
    // Counting both restores, 70002 events were logged and 65536 are held, so a start of 0 moves
    // up to 70002 - 65536 = 4466, the same number the reply gives as oldest_seq.
    const std::string low = diag_run("{\"cmd\":\"thread_trace\",\"seq_lo\":0,\"count\":2}");
    EXPECT_EQ(first_seq(low), 70002 - 65536);
    EXPECT_TRUE(has(low, "\"oldest_seq\":4466}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"thread_trace\",\"kind\":8,\"count\":1,\"newest\":1}"),
                    "\"seq\":70000,\"kind\":8,\"name\":\"switch_to\""));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"thread_trace\",\"count\":1}"), "\"kind\":2,\"name\":\"restore\""));
    // The newest three are seqs 69999, 70000 and 70001: the unnamed kind 99, a switch_to and the
    // second restore. An unnamed kind is listed as "unknown", not skipped.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"thread_trace\",\"count\":3}"), "\"kind\":99,\"name\":\"unknown\""));
    EXPECT_EQ(count_of(diag_run("{\"cmd\":\"thread_trace\",\"count\":5000}"), "{\"seq\":"), 2048);
    diag_run("{\"cmd\":\"thread_trace_clear\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"thread_trace\"}"), "\"total\":0,"));
}

// Rings holding more than the dump limit, asked for all of it: each reply
// is one closed line within the limit that says it was capped.
TEST_F(FnTrace, FullRingsStopAtTheDumpLimit)
{
    diag_run("{\"cmd\":\"fntrace_arm\",\"target\":\"FFFFFFFF\"}");
    // Both rings are filled far enough that their records, written out, exceed the dump limit. The
    // byte limit must therefore end these dumps before the record count does.
    for (uint32_t i = 0; i < 30000; i++) fntrace_record(&g_cpu, 0x80020000u + 4 * (i % 64));
    for (uint32_t i = 0; i < 70000; i++) debug_server_log_restore_event(1);
    for (const char* req : {"{\"cmd\":\"fntrace_dump\",\"count\":1000000}", "{\"cmd\":\"fntrace_dump\",\"seq_lo\":0,\"count\":1000000}",
                            "{\"cmd\":\"restore_trace\",\"count\":65536}",
                            "{\"cmd\":\"restore_trace_window\",\"byte_seq\":0}"}) {
        SCOPED_TRACE(req);
        std::string r = diag_run(req);
        EXPECT_LE(r.size(), DEBUG_SERVER_DUMP_BYTES);
        // The lower bound catches a dump that gives up early: a capped reply should have used most
        // of its room, and an almost empty one would pass the upper limit just as well.
        EXPECT_GT(r.size(), DEBUG_SERVER_DUMP_BYTES / 2);
        while (!r.empty() && r.back() == '\n') r.pop_back();   // the line's end (two where the reply ends its own)
        // 15 is the length of the marker, so the match has to be the very end of the reply. That
        // shows the list and the object were closed after the cut, where a plain search would
        // accept the marker anywhere.
        EXPECT_EQ(r.rfind(",\"capped\":true}"), r.size() - 15) << r.substr(r.size() - 80);
        EXPECT_EQ(r.find('\n'), std::string::npos);
    }
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"fntrace_dump\",\"count\":4}"), "\"emitted\":4}"));
    for (int count : {1, 4}) {   // the room asked for holds the records asked for
        const std::string few = diag_run("{\"cmd\":\"restore_trace\",\"count\":" + std::to_string(count) + "}");
        EXPECT_EQ(count_of(few, "{\"seq\":"), count) << few;
        EXPECT_TRUE(has(few, "{\"seq\":69999,") && !has(few, "capped")) << few;
    }
}

// Covers the names given to restore kinds, the window around a byte sequence number, and the
// search in the saved-register ring. Its three hundred made-up records alternate between two TCBs,
// and one of them holds the function the search looks for.
TEST_F(FnTrace, RestoreAndSregRings)
{
    // Kinds 1 and 2 have names, and 0 and 5 lie on either side of them. Those two must come back
    // as "unknown" with their number kept.
    for (uint32_t kind : {0u, 1u, 2u, 5u}) debug_server_log_restore_event(kind);
    const std::string r = diag_run("{\"cmd\":\"restore_trace\"}");
    EXPECT_TRUE(has(r, "\"seq\":0,\"kind\":0,\"name\":\"unknown\"") && has(r, "\"kind\":1,\"name\":\"restore_escape\"") &&
                has(r, "\"kind\":2,\"name\":\"rfe_escape\"") && has(r, "\"kind\":5,\"name\":\"unknown\""))
        << r;
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"restore_trace\",\"count\":2}"), "{\"seq\":2,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"restore_trace_window\"}"), "missing byte_seq"));
    // 3 - 8 would fall below zero, so the window starts at 0 and, with the default reach of 16
    // behind it, ends at 19. The four records carry byte_seq 0 and are listed. With "before" at 2
    // the window starts at 1 and misses them.
    const std::string w = diag_run("{\"cmd\":\"restore_trace_window\",\"byte_seq\":3,\"before\":8}");
    EXPECT_TRUE(has(w, "\"byte_seq\":3,\"entries\":[{") && has(w, "\"emitted\":4}")) << w;   // [0, 19] holds byte_seq 0
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"restore_trace_window\",\"byte_seq\":3,\"before\":2}"), "\"emitted\":0}"));

    // The yield match and its window: 200 asks for more than 80 on each side.
    for (uint64_t s = 0; s < 300; s++)
        sreg_trace_put_for_tests(s, 0x80009000 + (s % 2) * 0x100, s == 150 ? 0x800171D4 : 0x80010000, 0, 0, 7, s + 1);
    const std::string f = diag_run("{\"cmd\":\"sreg_trace_find\",\"window\":200}");
    EXPECT_TRUE(has(f, "\"found\":true,\"match_seq\":150,\"match_frame\":7,")) << f.substr(0, 200);
    // The match is seq 150 and the window is cut from 200 to 80 on each side, which gives seqs 70
    // to 230, or 161 records. Limiting it to TCB 0x80009000 keeps the even ones, 81.
    EXPECT_EQ(first_seq(f), 70);
    EXPECT_EQ(count_of(f, "{\"seq\":"), 161);
    EXPECT_EQ(count_of(diag_run("{\"cmd\":\"sreg_trace_find\",\"window\":200,\"tcb\":\"80009000\"}"), "{\"seq\":"), 81);
    // Seq 150 is even and so belongs to TCB 0x80009000. With the other TCB in the request the
    // search finds no match at all, which shows that the TCB restricts the match itself as well as
    // the window around it.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"sreg_trace_find\",\"tcb\":\"80009100\"}"), "\"found\":false,\"entries\":[]}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"sreg_trace_stats\"}"), "\"total\":300,\"available\":300,\"capacity\":262144}"));
    // A count selects the newest records but lists them oldest first: of seqs 0 to 299 the last
    // four begin at 296.
    EXPECT_EQ(first_seq(diag_run("{\"cmd\":\"sreg_trace_dump\",\"count\":4}")), 296);
    EXPECT_EQ(count_of(diag_run("{\"cmd\":\"sreg_trace_dump\",\"func_lo\":\"800171D4\",\"func_hi\":\"800171D8\"}"), "{\"seq\":"), 1);
    diag_run("{\"cmd\":\"sreg_trace_clear\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"sreg_trace_stats\"}"), "\"total\":0,"));
}

//---- freeze check --------------------------------------------------------------------------------
std::string freeze_text(const DbgFnEntry* ring, uint64_t total, int window)
{
    // Value-initialised, so a source not set below prints as zero. The few that are set have
    // distinct values and mix decimal with hex fields, so a swapped or wrongly formatted field
    // shows up in the golden text.
    FreezeCheckSources s{};
    s.current_func = 0x80012345;
    s.dispatch_count = 7;
    s.sio_stat = 0x85;
    s.i_stat = 1;
    s.reach_async = 0xBFC00000;
    s.frame_count = 42;
    s.nestgate_iec = 3;
    // Static to keep 8 KB off the stack. Each call overwrites it, which is harmless because the
    // return converts it to a std::string and the caller gets its own copy.
    static char buf[8192];
    freeze_check_format(buf, sizeof buf, 9, &s, ring, total, window);
    return buf;
}

// Calls the formatter directly with made-up sources, so the complete reply can be compared, and
// then feeds it small rings whose histogram can be worked out by hand. The live command is run
// once at the end, to see that its real output parses as JSON.
TEST_F(FnTrace, FreezeCheckRanking)
{
    // Static because a full-size ring is too large for the stack. The cases below reuse it without
    // clearing it, so the total passed to the formatter, not the ring's contents, has to decide
    // how many entries count.
    static DbgFnEntry ring[DBG_FN_ENTRY_RING];
    const std::string head = freeze_text(nullptr, 0, 256);
    const std::string golden =
        "{\"id\":9,\"ok\":true,\"current_func\":\"0x80012345\",\"last_store_pc\":\"0x00000000\",\"total_checks\":0,"
        "\"dispatch_count\":7,\"in_exception\":0,\"post_exception_cooldown\":0,\"exception_entries\":0,"
        "\"exception_reentry_blocks\":0,\"sio_irq_pending\":0,\"sio_irq_countdown\":0,\"sio_stat\":\"0x0085\","
        "\"sio_ctrl\":\"0x0000\",\"sio_card_active\":0,\"i_stat\":\"0x00000001\",\"i_mask\":\"0x00000000\","
        "\"async_rfe_resume_pc\":\"0x00000000\",\"dirty_safe_resume_pc\":\"0x00000000\",\"async_rfe_set\":0,"
        "\"async_rfe_fire\":0,\"reach_dirty\":0,\"reach_traps\":0,\"reach_async\":\"0xBFC00000\",\"dirty_ram_blocks\":0,"
        "\"dirty_ram_insns\":0,\"dirty_ram_aborts\":0,\"dirty_ram_guard_yields\":0,\"slice_fired\":0,"
        "\"slice_irq_taken\":0,\"slice_block\":\"0x00000000\",\"slice_first_pc\":\"0x00000000\","
        "\"slice_first_insn\":\"0x00000000\",\"slice_committed\":\"0x00000000\",\"slice_istat\":\"0x00000000\","
        "\"slice_imask\":\"0x00000000\",\"slice_sr\":\"0x00000000\",\"slice_entry_deliverable\":0,"
        "\"fn_entry_total\":0,\"sio_irq_total\":0,\"sio_byte_seq\":0,\"mc_max_state\":0,\"mc_aborts\":0,"
        "\"mc_read_done\":0,\"tx_writes\":0,\"psx_cycle_count\":0,\"frame_count\":42,\"paused\":0,\"step_count\":0,"
        "\"run_to\":0,\"client_connected\":0,\"window\":256,\"recent_func_min\":\"0x00000000\","
        "\"recent_func_max\":\"0x00000000\",\"recent_total\":0,\"pczero_count\":0,\"pczero_addr\":\"0x00000000\","
        "\"pczero_ra\":\"0x00000000\",\"pczero_in_exc\":0,\"pczero_async_rfe\":\"0x00000000\","
        "\"pczero_dirty_safe\":\"0x00000000\",\"nestgate_depth\":0,\"nestgate_rfepend\":0,\"nestgate_escreason\":0,"
        "\"nestgate_iec\":3,\"hist\":[]}";
    EXPECT_EQ(head, golden);
    // The window is held between 1 and 65536, and the reply shows the value actually used, so
    // these two calls see both ends.
    EXPECT_TRUE(has(freeze_text(nullptr, 0, 0), "\"window\":1,"));
    EXPECT_TRUE(has(freeze_text(nullptr, 0, 100000), "\"window\":65536,"));

    // 300 identical entries against a window of 256: the newest 256 are looked at, so that is both
    // the recent total and the count of the single function.
    for (uint32_t i = 0; i < 300; i++) ring[i].func = 0x80010000;
    EXPECT_TRUE(has(freeze_text(ring, 300, 256), "\"recent_total\":256,"));
    EXPECT_TRUE(has(freeze_text(ring, 300, 256), "\"hist\":[{\"func\":\"0x80010000\",\"count\":256}]}"));

    // 17 functions once each: the 17th takes the first pair's place.
    for (uint32_t i = 0; i < 17; i++) ring[i].func = 0x80020000 + 4 * i;
    const std::string seventeen = freeze_text(ring, 17, 256);
    EXPECT_FALSE(has(seventeen, "{\"func\":\"0x80020000\""));
    EXPECT_TRUE(has(seventeen, "\"hist\":[{\"func\":\"0x80020040\",\"count\":1},{\"func\":\"0x80020004\""));
    // The lowest address is still reported although its function lost its place in the histogram.
    // The range is taken over the whole window, while the histogram has room for just 16
    // functions.
    EXPECT_TRUE(has(seventeen, "\"recent_func_min\":\"0x80020000\",\"recent_func_max\":\"0x80020040\","));
    // Every pair seen twice: a new function is not counted; the order is by count.
    for (uint32_t i = 0; i < 32; i++) ring[i].func = 0x80020000 + 4 * (i % 16);
    // This is a third sighting of a listed function, which lifts it to the front with 3. The
    // function after it is new, but the 16 places are held by functions counted at least twice, so
    // it finds none to take.
    ring[32].func = 0x80020004;
    ring[33].func = 0x80030000;
    const std::string full = freeze_text(ring, 34, 256);
    EXPECT_FALSE(has(full, "\"0x80030000\",\"count\""));
    EXPECT_TRUE(has(full, "\"hist\":[{\"func\":\"0x80020004\",\"count\":3},{\"func\":\"0x80020000\",\"count\":2},"));

    DIAG_REQUIRE_PYTHON();
    DiagTempDir dir;
    const std::string file = dir.file("freeze_check.json");
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before the checker on the next line opens it.
    std::ofstream(file) << diag_run("{\"cmd\":\"freeze_check\",\"window\":4}");
    EXPECT_EQ(diag_check_json(file, {"ok=true", "window=4", "client_connected=0", "hist?"}), "");
}

}  // namespace
