// lockstep_window_test.cpp - the block and function lockstep on small guest
// programs: a block recorded between two leaders and replayed in the
// interpreter (clean, a changed code word, record-only, the window), the
// function lockstep's outcome counters and replay verdicts, and the two JSON
// reports (exact text, and every buffer size from 0 up).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../interp/interp_support.h"
#include "psx_lockstep.h"

using namespace interp_test;

namespace {

// These numbers index gpr and fill the instruction fields alike, so a report with "reg":10 names
// T2.
constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, T3 = 11, A0 = 4, RA = 31;
// Code and data addresses are KSEG0. Masking one with 0x1FFFFFFF gives the physical address for
// core_poke and poke_words, so CODE is written at 0x00100000.
constexpr uint32_t CODE = 0x80100000;    // block A, and the function's entry
constexpr uint32_t OTHER = 0x80100800;   // another function
constexpr uint32_t RET = 0x80100400;     // where the function returns to
constexpr uint32_t DATA = 0x80120000;    // a0
constexpr uint32_t COP3 = 19u << 26;     // a refused instruction
// A branch offset counts words from the delay slot, so -1 lands on the branch itself. The word
// after it must be a harmless delay slot.
constexpr uint32_t LOOP_HERE = BEQ(0, 0, -1);

constexpr uint32_t SW(uint32_t rt, uint32_t base, uint32_t off) { return I(43, base, rt, off); }
constexpr uint32_t MTHI(uint32_t rs) { return R(17, rs, 0, 0); }
constexpr uint32_t MTLO(uint32_t rs) { return R(19, rs, 0, 0); }

CPUState g_ctx;

// Runs the live machine from pc until it stands at stop, leaving ctx->pc there.
void run_live(CPUState* ctx, uint32_t pc, uint32_t stop)
{
    // The bound of 1000 steps ends the run of a guest program that never reaches stop. ctx->pc
    // then differs from stop, which a caller can check.
    for (int i = 0; i < 1000 && pc != stop; i++) {
        uint32_t next = pc + 4;
        // next is preset to the fall-through address, and a nonzero result means that ctx->pc
        // holds the next address instead, so the loop has to look at both.
        const int res = exec_one_fetched(ctx, pc, fetch_word(pc), &next);
        pc = res ? ctx->pc : next;
    }
    ctx->pc = pc;
}

std::string diverge_json()
{
    char buf[4096];
    const size_t n = ls_get_diverge_json(buf, sizeof buf);
    // The writer returns the length without the terminator. The equality also shows that no stray
    // zero byte sits inside the text.
    EXPECT_EQ(n, std::strlen(buf));
    return buf;
}

std::string func_json()
{
    char buf[8192];
    const size_t n = ls_get_func_json(buf, sizeof buf);
    EXPECT_EQ(n, std::strlen(buf));
    return buf;
}

// The raw text of a key's value ("\"gpr\"", "12", ...).
std::string field(const std::string& json, const char* key)
{
    // Searching with both quotes and the colon keeps a key from matching inside a longer key or a
    // string value.
    const std::string k = std::string("\"") + key + "\":";
    const size_t at = json.find(k);
    if (at == std::string::npos) return "<missing>";
    const size_t from = at + k.size();
    // The value ends at the next comma or brace, so this suits scalars only: from "window":[1,10]
    // it would return "[1". Strings keep their quotes, which is why the expected kinds are written
    // with them.
    return json.substr(from, json.find_first_of(",}", from) - from);
}

// The CPU state a hook must leave alone (the snapshot region and the scoreboard).
struct LiveView {
    uint8_t regs[PSX_CPU_SNAPSHOT_BYTES];
    uint8_t slots[33];
    uint8_t cur, last, pending;
};
LiveView view(const CPUState& c)
{
    LiveView v{};
    // The snapshot region is the first PSX_CPU_SNAPSHOT_BYTES bytes of CPUState, so the copy
    // starts at the address of the struct.
    std::memcpy(v.regs, &c, sizeof v.regs);
    std::memcpy(v.slots, c.ld_slots, sizeof v.slots);
    v.cur = c.ld_cur;
    v.last = c.ld_last;
    v.pending = c.ld_pending;
    return v;
}
// Every member of LiveView is a byte or a byte array, so there is no padding whose contents could
// upset the memcmp.
bool same(const LiveView& a, const LiveView& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The lockstep state is global, so it is reset before and after each test. The fixture stands at
// frame 5, inside the 1 to 10 window that the tests open, and puts a branch to itself at RET, so
// that a run that goes past the return stays in known code.
class LockstepWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ls_reset();
        interp_machine_reset(&g_ctx);
        g_vblank_raise_count = 5;
        g_ctx.gpr[A0] = DATA;
        g_ctx.gpr[RA] = RET;
        core_poke(DATA & 0x1FFFFFFF, 0x41);
        poke_words(RET & 0x1FFFFFFF, {LOOP_HERE, NOP});
    }
    void TearDown() override { ls_reset(); }
};

//---- block lockstep -----------------------------------------------------------------------------
// Block A: a load, an increment and a store, falling through into block B.
class BlockLockstep : public LockstepWindow {
protected:
    // Block A is three instructions of four bytes, so its successor starts 12 bytes on.
    static constexpr uint32_t B = CODE + 12;
    void SetUp() override
    {
        LockstepWindow::SetUp();
        poke_words(CODE & 0x1FFFFFFF, {LW(T1, A0, 0), ADDIU(T1, T1, 1), SW(T1, A0, 4)});
        // The window is compared with g_vblank_raise_count, which the base fixture set to 5. It
        // has to be opened after ls_reset, so the base SetUp runs first.
        ls_set_window(1, 10);
    }
    // Leader A, the live block, leader B.
    void record_a_then_reach_b(uint32_t patch_at = 0, uint32_t patch_word = 0)
    {
        g_ctx.pc = CODE;
        // The first leader starts the record of block A. It must come before run_live, whose loads
        // and stores make up the trace.
        ASSERT_EQ(ls_at_leader(CODE, &g_ctx), &g_ctx);
        run_live(&g_ctx, CODE, B);
        // The patch goes in after the live run, so only the replay executes the changed word. This
        // is how the tests make the two sides disagree on purpose.
        if (patch_at) core_poke(patch_at & 0x1FFFFFFF, patch_word);
        // Reaching the next leader closes the record of A and replays it from the code now in RAM.
        ls_at_leader(B, &g_ctx);
    }
};

TEST_F(BlockLockstep, MatchingReplayLeavesTheLiveMachineAlone)
{
    g_ctx.pc = CODE;
    ls_at_leader(CODE, &g_ctx);
    EXPECT_EQ(g_ls_mode, 1u) << "recording block A";
    run_live(&g_ctx, CODE, B);
    // The live block loaded 0x41 and added 1, so its own store left 0x42.
    EXPECT_EQ(core_peek((DATA + 4) & 0x1FFFFFFF), 0x42u);

    // Live state the replay must hand back: an open clock batch, a refusal record, the store marker.
    g_psx_cyc_batch = 3;
    psx_cyc_set_batch_limit(1000);
    const uint64_t count = psx_cycle_count;
    g_unsupported_seen = 1;
    g_unsupported_pc = 0x1234;
    g_debug_last_store_pc = 0x5678;
    const uint64_t aborts = g_dirty_ram_aborts;
    // The view is taken right before the hook, so a later difference can only come from the hook
    // itself.
    const LiveView before = view(g_ctx);
    core_poke((DATA + 4) & 0x1FFFFFFF, 0x99);   // the replay must not store

    EXPECT_EQ(ls_at_leader(B, &g_ctx), &g_ctx);
    const std::string js = diverge_json();
    EXPECT_EQ(field(js, "found"), "0");
    EXPECT_EQ(field(js, "blocks_checked"), "1");
    EXPECT_EQ(g_ls_mode, 1u) << "block B is being recorded now";
    EXPECT_EQ(g_ls_replay_active, 0u);
    EXPECT_TRUE(same(before, view(g_ctx)));
    // A replay that wrote to RAM would have put 0x42 back over the marker.
    EXPECT_EQ(core_peek((DATA + 4) & 0x1FFFFFFF), 0x99u);
    EXPECT_EQ(g_psx_cyc_batch, 3u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 1000u);
    EXPECT_EQ(psx_cycle_count, count);
    EXPECT_EQ(g_unsupported_seen, 1u);
    EXPECT_EQ(g_unsupported_pc, 0x1234u);
    EXPECT_EQ(g_debug_last_store_pc, 0x5678u);
    EXPECT_EQ(g_dirty_ram_aborts, aborts);
    // A result of 0 means the trace is taken. Block recording and the shadow recorder share one
    // trace, so only one of them can hold it at a time.
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "the trace belongs to the block being recorded";
}

TEST_F(BlockLockstep, ChangedCodeWordIsWriteValAndFreezesTheRecord)
{
    // Live, 0x41 + 1 = 0x42 is stored. The replay takes 0x41 from the trace, adds 2 and wants to
    // store 0x43, so the report blames the store at CODE + 8 and not the patched word at CODE + 4.
    // div_idx counts the mismatching entry as used, hence 2 for the second entry.
    record_a_then_reach_b(CODE + 4, ADDIU(T1, T1, 2));
    EXPECT_EQ(diverge_json(),
              "{\"found\":1,\"kind\":\"write-val\",\"frame\":5,\"block\":\"0x80100000\",\"pc\":\"0x80100008\","
              "\"addr\":\"0x80120004\",\"interp_expected\":\"0x00000043\",\"compiled_actual\":\"0x00000042\","
              "\"reg\":0,\"blocks_checked\":1,\"window\":[1,10],\"div_idx\":2,"
              "\"trace\":[\"R4:80120000=00000041\",\"W4:80120004=00000042\"]}");
    EXPECT_EQ(g_ls_mode, 0u) << "no block is recorded after a divergence";
    // Another leader inside the window must not start a record, or the first divergence could be
    // overwritten by a later one.
    ls_at_leader(CODE, &g_ctx);
    EXPECT_EQ(g_ls_mode, 0u);
    EXPECT_EQ(field(diverge_json(), "blocks_checked"), "1");
}

TEST_F(BlockLockstep, RecordOnlyCountsWithoutReplaying)
{
    ls_set_record_only(1);
    // This is the same patch that gives write-val when replayed, so "found":0 proves that no
    // replay ran, while the block still counts as checked.
    record_a_then_reach_b(CODE + 4, ADDIU(T1, T1, 2));
    const std::string js = diverge_json();
    EXPECT_EQ(field(js, "found"), "0");
    EXPECT_EQ(field(js, "blocks_checked"), "1");
}

TEST_F(BlockLockstep, NothingIsRecordedOutsideTheWindowOrForExcludedLeaders)
{
    // Each row breaks one condition and keeps the others valid. 0x80001000 is physical 0x1000,
    // below 0x10000, and 0x80300000 is physical 3 MiB, past the 2 MiB of main RAM.
    const struct { const char* why; uint32_t frame, leader, observe; } cases[] = {
        {"before the window", 0, CODE, 0},
        {"after the window", 11, CODE, 0},
        {"kernel code in the first 64 KiB", 5, 0x80001000, 0},
        {"outside RAM", 5, 0x80300000, 0},
        {"dirty observation on", 5, CODE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_vblank_raise_count = c.frame;
        g_ls_dirty_observe = c.observe;
        ls_at_leader(c.leader, &g_ctx);
        EXPECT_EQ(g_ls_mode, 0u);
        // The flag is global, so it is cleared inside the loop; otherwise the last row would leave
        // it set for the code that follows.
        g_ls_dirty_observe = 0;
    }
    EXPECT_EQ(field(diverge_json(), "blocks_checked"), "0");
}

TEST_F(BlockLockstep, LeavingOrTurningOffTheWindowStopsARecording)
{
    ls_at_leader(CODE, &g_ctx);
    ASSERT_EQ(g_ls_mode, 1u);
    // The frame moves to 11 while A is being recorded. The leader at B then drops the record
    // without comparing it, which the final count of 0 confirms.
    g_vblank_raise_count = 11;
    ls_at_leader(B, &g_ctx);
    EXPECT_EQ(g_ls_mode, 0u);

    g_vblank_raise_count = 5;
    ls_at_leader(CODE, &g_ctx);
    ASSERT_EQ(g_ls_mode, 1u);
    // Closing the window takes effect at once, without waiting for another leader.
    ls_set_window(0, 0);
    EXPECT_EQ(g_ls_mode, 0u);
    EXPECT_EQ(ls_shadow_record_begin(), 1) << "the trace is free again";
    // The probe in the line above really took the trace, so it has to be given back.
    ls_shadow_abort();
    EXPECT_EQ(field(diverge_json(), "blocks_checked"), "0");
}

TEST_F(BlockLockstep, AnAbortedRecordIsNeverCompared)
{
    // The record of block A is cut short by an abort; reaching B must neither
    // compare the partial trace nor count a block.
    g_ctx.pc = CODE;
    ls_at_leader(CODE, &g_ctx);
    ASSERT_EQ(g_ls_mode, 1u);
    ls_shadow_abort();
    run_live(&g_ctx, CODE, B);
    ls_at_leader(B, &g_ctx);
    const std::string js = diverge_json();
    EXPECT_EQ(field(js, "found"), "0");
    EXPECT_EQ(field(js, "blocks_checked"), "0");
    // The abort cancels only the record of A. The window is still open, so leader B starts a fresh
    // one.
    EXPECT_EQ(g_ls_mode, 1u) << "B is being recorded";
}

//---- function lockstep --------------------------------------------------------------------------
// The function: a load, one variable instruction, a store, return.
class FuncLockstep : public LockstepWindow {
protected:
    void SetUp() override
    {
        LockstepWindow::SetUp();
        ls_func_set_window(1, 10);
        // RET ^ 0x20000000 is 0xA0100400, the same physical word as 0x80100400. A jump through T3
        // reaches the right code with a different pc value.
        g_ctx.gpr[T3] = RET ^ 0x20000000;   // the same return point through KSEG1
    }
    void program(uint32_t second)
    {
        // The cases patch by offset: load at +0, variable word at +4, store at +8, jump at +12,
        // delay slot at +16.
        poke_words(CODE & 0x1FFFFFFF, {LW(T1, A0, 0), second, SW(T1, A0, 4), JR(RA), NOP});
    }
    // A nested compiled call: enter, the first leader, the live run, exit.
    void call(uint32_t patch_at, uint32_t patch_word, int result = 1)
    {
        g_ctx.pc = CODE;
        // Entering only arms the function; the record begins at its first leader, so the order
        // enter, leader, run, exit matters.
        ls_func_enter(CODE, &g_ctx);
        ls_at_leader(CODE, &g_ctx);
        run_live(&g_ctx, CODE, RET);
        if (patch_at) core_poke(patch_at & 0x1FFFFFFF, patch_word);
        // A result of 1 says the call was handled. With 0 the exit drops the record and counts
        // skipped_unhandled instead of replaying.
        ls_func_exit(CODE, &g_ctx, result);
    }
};

// Adding up the outcome counters shows that a call is counted once and under a single heading. A
// missing key reads as 0, because atoll finds no digits in "<missing>".
long long counter_sum(const std::string& js)
{
    long long sum = 0;
    for (const char* k : {"segments_checked", "skipped_irq", "skipped_overflow", "skipped_unhandled",
                          "skipped_conflict", "skipped_disabled"})
        sum += std::atoll(field(js, k).c_str());
    return sum;
}

TEST_F(FuncLockstep, OutcomeCounters)
{
    program(ADDIU(T2, 0, 7));
    // The steps are plain function pointers, so the lambdas capture nothing and work on the global
    // g_ctx. A null counter marks a row that must not be counted anywhere.
    const struct { const char* why; void (*steps)(); const char* counter; } cases[] = {
        {"enter outside the window",
         [] {
             g_vblank_raise_count = 20;
             ls_func_enter(CODE, &g_ctx);
         },
         "skipped_disabled"},
        {"enter while another function is armed",
         [] {
             ls_func_enter(CODE, &g_ctx);
             ls_func_enter(OTHER, &g_ctx);
         },
         "skipped_conflict"},
        {"exit of another function",
         [] {
             ls_func_enter(CODE, &g_ctx);
             ls_func_exit(OTHER, &g_ctx, 1);
         },
         "skipped_conflict"},
        {"exit before any leader",
         [] {
             ls_func_enter(CODE, &g_ctx);
             ls_func_exit(CODE, &g_ctx, 1);
         },
         "skipped_unhandled"},
        {"call not handled",
         [] {
             ls_func_enter(CODE, &g_ctx);
             ls_at_leader(CODE, &g_ctx);
             ls_func_exit(CODE, &g_ctx, 0);
         },
         "skipped_unhandled"},
        {"record aborted",
         [] {
             ls_func_enter(CODE, &g_ctx);
             ls_at_leader(CODE, &g_ctx);
             ls_shadow_abort();
             ls_func_exit(CODE, &g_ctx, 1);
         },
         "skipped_unhandled"},
        {"an exception was entered",
         [] {
             ls_func_enter(CODE, &g_ctx);
             ls_at_leader(CODE, &g_ctx);
             ls_note_exception_entry();
             ls_func_exit(CODE, &g_ctx, 1);
         },
         "skipped_irq"},
        {"the record overflowed",
         [] {
             ls_func_enter(CODE, &g_ctx);
             ls_at_leader(CODE, &g_ctx);
             // One read more than 65536 overflows the record. Calling the hook directly fills it
             // without running guest code.
             for (uint32_t i = 0; i < 65537; i++) ls_read_hook(DATA, 4, i);
             ls_func_exit(CODE, &g_ctx, 1);
         },
         "skipped_overflow"},
        {"record-only",
         [] {
             ls_func_set_record_only(1);
             ls_func_enter(CODE, &g_ctx);
             ls_at_leader(CODE, &g_ctx);
             run_live(&g_ctx, CODE, RET);
             core_poke(CODE & 0x1FFFFFFF, COP3);   // would diverge if replayed
             ls_func_exit(CODE, &g_ctx, 1);
         },
         "segments_checked"},
        {"kernel target ignored",
         [] {
             ls_func_enter(0x80001000, &g_ctx);
             ls_at_leader(0x80001000, &g_ctx);
             EXPECT_EQ(g_ls_mode, 0u);
             ls_func_exit(0x80001000, &g_ctx, 1);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Resetting inside the loop clears the counters, so a sum of 1 belongs to this row alone.
        // The window, the frame and the program are then set again, since a row may have changed
        // them: the first leaves frame 20 and the record-only one leaves COP3 at CODE.
        ls_reset();
        ls_func_set_window(1, 10);
        g_vblank_raise_count = 5;
        program(ADDIU(T2, 0, 7));
        c.steps();
        const std::string js = func_json();
        EXPECT_EQ(field(js, "found"), "0");
        if (c.counter) {
            EXPECT_EQ(field(js, c.counter), "1");
            EXPECT_EQ(counter_sum(js), 1);
        } else {
            EXPECT_EQ(counter_sum(js), 0);
        }
        EXPECT_EQ(g_ls_mode, 0u);
    }
}

TEST_F(FuncLockstep, ReplayVerdicts)
{
    // Each row patches one word between the live run and the exit. A jump and its delay slot count
    // as one step, so a full replay takes 4: load, second word, store, return. A mismatch stops
    // earlier, such as the store at step 3 or the load at step 1. With the store replaced by NOP,
    // its entry is never used, and the replay runs on in the loop at RET until 250000 steps. The
    // path-cap row uses both entries first, so the same step count gets another kind.
    const struct {
        const char* why;
        uint32_t second;                   // the live function's second word
        uint32_t patch_at, patch_word;     // changed before the exit (0: nothing)
        const char* kind;
        const char* reg;
        const char* steps;
    } cases[] = {
        {"matching", ADDIU(T2, 0, 7), 0, 0, "\"none\"", "0", "0"},
        {"register", ADDIU(T2, 0, 7), CODE + 4, ADDIU(T2, 0, 8), "\"gpr\"", "10", "4"},
        {"hi", MTHI(T1), CODE + 4, MTHI(T0), "\"hi\"", "0", "4"},
        {"lo", MTLO(T1), CODE + 4, MTLO(T0), "\"lo\"", "0", "4"},
        {"pc in another segment", ADDIU(T2, 0, 7), CODE + 12, JR(T3), "\"pc\"", "0", "4"},
        {"store value", ADDIU(T2, 0, 7), CODE + 8, SW(T0, A0, 4), "\"write-val\"", "0", "3"},
        {"store address", ADDIU(T2, 0, 7), CODE + 8, SW(T1, A0, 8), "\"write-addr\"", "0", "3"},
        {"load address", ADDIU(T2, 0, 7), CODE, LW(T1, A0, 8), "\"read-addr\"", "0", "1"},
        {"read past the record", ADDIU(T2, 0, 7), CODE + 16, LW(T0, A0, 8), "\"trace-exhausted\"", "0", "4"},
        {"returned with a record left", ADDIU(T2, 0, 7), CODE + 8, NOP, "\"trace-leftover\"", "0", "250000"},
        {"never returns", ADDIU(T2, 0, 7), CODE + 12, LOOP_HERE, "\"path-cap\"", "0", "250000"},
        {"refused instruction", ADDIU(T2, 0, 7), CODE + 4, COP3, "\"unsupported\"", "0", "2"},
        {"exception in the replay", ADDIU(T2, 0, 7), CODE + 4, 0x0000000Cu /* SYSCALL */, "\"unsupported\"", "0",
         "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ls_reset();
        ls_func_set_window(1, 10);
        // The reset wipes what the fixture prepared, so registers, data and the return loop are
        // set up again for each row.
        interp_machine_reset(&g_ctx);
        g_vblank_raise_count = 5;
        g_ctx.gpr[A0] = DATA;
        g_ctx.gpr[RA] = RET;
        g_ctx.gpr[T3] = RET ^ 0x20000000;
        core_poke(DATA & 0x1FFFFFFF, 0x41);
        poke_words(RET & 0x1FFFFFFF, {LOOP_HERE, NOP});
        program(c.second);

        g_ctx.pc = CODE;
        ls_func_enter(CODE, &g_ctx);
        ls_at_leader(CODE, &g_ctx);
        EXPECT_EQ(g_ls_mode, 1u);
        run_live(&g_ctx, CODE, RET);
        // run_live gives up silently after 1000 steps. Without this check, an exit from the wrong
        // place would look like a fault in the replay.
        ASSERT_EQ(g_ctx.pc, RET);
        if (c.patch_at) core_poke(c.patch_at & 0x1FFFFFFF, c.patch_word);
        g_unsupported_seen = 0;
        // The rows that end in "unsupported" refuse an instruction in the replay. These marker
        // values show that the live refusal record and the open clock batch come back unchanged
        // even then.
        g_unsupported_reason = "live";
        g_psx_cyc_batch = 2;
        const uint64_t count = psx_cycle_count;
        const LiveView before = view(g_ctx);

        ls_func_exit(CODE, &g_ctx, 1);
        const std::string js = func_json();
        // Index 0 is the opening quote, so index 1 is the first letter of the kind. Among the
        // kinds in the table only "none" starts with n.
        EXPECT_EQ(field(js, "found"), c.kind[1] == 'n' ? "0" : "1");
        EXPECT_EQ(field(js, "kind"), c.kind);
        EXPECT_EQ(field(js, "reg"), c.reg);
        EXPECT_EQ(field(js, "steps"), c.steps);
        EXPECT_EQ(field(js, "segments_checked"), "1");
        EXPECT_EQ(g_ls_mode, 0u);
        EXPECT_EQ(g_ls_replay_active, 0u);
        EXPECT_TRUE(same(before, view(g_ctx)));
        EXPECT_EQ(g_unsupported_seen, 0u);
        EXPECT_STREQ(g_unsupported_reason, "live");
        EXPECT_EQ(g_psx_cyc_batch, 2u);
        EXPECT_EQ(psx_cycle_count, count);
        // Some replays stop at the load or just after it, where a load delay could still be open;
        // it must not carry over into the live machine.
        EXPECT_FALSE(dirty_ram_ld_delay_armed());
        // The batch is emptied so that the live run of the next row does not start with this row's
        // two cycles.
        g_psx_cyc_batch = 0;
    }
}

TEST_F(FuncLockstep, RegisterDivergenceReport)
{
    program(ADDIU(T2, 0, 7));
    // Registers are compared at the return, so pc is RET and addr is 0. Both memory accesses
    // agreed, hence trace_ops, replay_ops and div_idx are all 2, and the only difference is 8
    // against 7 in register 10.
    call(CODE + 4, ADDIU(T2, 0, 8));
    EXPECT_EQ(func_json(),
              "{\"found\":1,\"kind\":\"gpr\",\"frame\":5,\"entry\":\"0x80100000\",\"pc\":\"0x80100400\","
              "\"addr\":\"0x00000000\",\"interp_expected\":\"0x00000008\",\"compiled_actual\":\"0x00000007\","
              "\"reg\":10,\"segments_checked\":1,\"skipped_irq\":0,\"skipped_overflow\":0,\"skipped_unhandled\":0,"
              "\"skipped_conflict\":0,\"skipped_disabled\":0,\"window\":[1,10],\"trace_ops\":2,\"replay_ops\":2,"
              "\"steps\":4,\"div_idx\":2,\"trace\":[\"R4:80120000=00000041\",\"W4:80120004=00000041\"]}");
    // Frozen: a later call is not even armed.
    call(0, 0);
    EXPECT_EQ(field(func_json(), "segments_checked"), "1");
}

TEST_F(FuncLockstep, RefusedInstructionNamesTheWord)
{
    program(ADDIU(T2, 0, 7));
    // For a refusal, compiled_actual carries the instruction word, 19 << 26 = 0x4C000000, instead
    // of a live value. Only the load ran before it, so replay_ops is 1.
    call(CODE + 4, COP3);
    const std::string js = func_json();
    EXPECT_EQ(field(js, "kind"), "\"unsupported\"");
    EXPECT_EQ(field(js, "pc"), "\"0x80100004\"");
    EXPECT_EQ(field(js, "compiled_actual"), "\"0x4C000000\"");
    EXPECT_EQ(field(js, "replay_ops"), "1");
}

TEST_F(FuncLockstep, ArmedFunctionHoldsTheTrace)
{
    program(ADDIU(T2, 0, 7));
    ls_func_enter(CODE, &g_ctx);
    // The trace is reserved from the moment of entry, before the first leader records anything,
    // and the unhandled exit releases it.
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    ls_at_leader(CODE, &g_ctx);
    ls_func_exit(CODE, &g_ctx, 0);
    EXPECT_EQ(ls_shadow_record_begin(), 1);
    ls_shadow_abort();
}

//---- reports at every buffer size ---------------------------------------------------------------
// Fifty stores in a row, the last one changed after the live run: both
// locksteps diverge there with more trace than the item limit keeps.
TEST_F(LockstepWindow, ReportsAreCutAtEveryBufferSize)
{
    constexpr uint32_t N = 50;
    // Store i writes 0x11 to DATA + 4 * i, which gives 50 trace entries and no loads.
    for (uint32_t i = 0; i < N; i++) core_poke((CODE & 0x1FFFFFFF) + 4 * i, SW(T0, A0, 4 * i));
    poke_words((CODE & 0x1FFFFFFF) + 4 * N, {JR(RA), NOP});
    g_ctx.gpr[T0] = 0x11;
    g_ctx.gpr[T1] = 0x22;

    ls_set_window(1, 10);
    ls_at_leader(CODE, &g_ctx);
    run_live(&g_ctx, CODE, CODE + 4 * N);
    // The last store now takes T1, so the replay wants 0x22 where 0x11 was recorded, and 49
    // entries match before the mismatch.
    core_poke((CODE & 0x1FFFFFFF) + 4 * (N - 1), SW(T1, A0, 4 * (N - 1)));
    ls_at_leader(CODE + 4 * N, &g_ctx);
    ASSERT_EQ(field(diverge_json(), "kind"), "\"write-val\"");

    // The original word goes back first, so that the live run of the function stores 0x11 again
    // and only its replay sees the change.
    core_poke((CODE & 0x1FFFFFFF) + 4 * (N - 1), SW(T0, A0, 4 * (N - 1)));
    ls_func_set_window(1, 10);
    ls_func_enter(CODE, &g_ctx);
    ls_at_leader(CODE, &g_ctx);
    run_live(&g_ctx, CODE, RET);
    core_poke((CODE & 0x1FFFFFFF) + 4 * (N - 1), SW(T1, A0, 4 * (N - 1)));
    ls_func_exit(CODE, &g_ctx, 1);
    ASSERT_EQ(field(func_json(), "kind"), "\"write-val\"");

    // The full texts are taken once with large buffers and serve as the reference for every
    // shorter result.
    const struct { const char* why; size_t (*writer)(char*, size_t); std::string full; } reports[] = {
        {"block report", ls_get_diverge_json, diverge_json()},
        {"function report", ls_get_func_json, func_json()},
    };
    for (const auto& r : reports) {
        SCOPED_TRACE(r.why);
        EXPECT_NE(r.full.find("\"div_idx\":50,"), std::string::npos);
        EXPECT_EQ(r.full.substr(r.full.size() - 2), "]}");
        for (size_t size = 0; size <= r.full.size() + 64; size++) {
            SCOPED_TRACE(size);
            // The allocation is exactly size bytes, so a memory checker can catch a write past the
            // end. Size 0 still gets one byte, to show that it stays untouched.
            char* buf = static_cast<char*>(std::malloc(size ? size : 1));
            std::memset(buf, 0x7F, size ? size : 1);
            const size_t n = r.writer(buf, size);
            if (size == 0) {
                EXPECT_EQ(n, 0u);
                EXPECT_EQ(buf[0], 0x7F) << "size 0 writes nothing";
                std::free(buf);
                continue;
            }
            // The length must stay below size, because the terminator needs a byte of its own.
            ASSERT_LT(n, size);
            ASSERT_EQ(buf[n], '\0');
            const std::string out(buf, n);
            std::free(buf);
            if (r.full.compare(0, out.size(), out) == 0) continue;   // a plain cut
            // Otherwise the trace stopped early: whole items, then as much of
            // the closing "]}" as fits.
            std::string body = out;
            // The closing text may itself be cut, so either "]}" or a lone "]" is removed. What
            // remains has to be a prefix of the full report.
            if (body.size() >= 2 && body.compare(body.size() - 2, 2, "]}") == 0) body.resize(body.size() - 2);
            else if (!body.empty() && body.back() == ']') body.pop_back();
            ASSERT_FALSE(body.empty());
            EXPECT_EQ(r.full.compare(0, body.size(), body), 0);
            // It ends after an item or at the array's start, where the full text goes on.
            if (body.back() == '[') EXPECT_EQ(r.full[body.size()], '"');
            else EXPECT_EQ(body.substr(body.size() - 1) + r.full[body.size()], "\",");
            // The distance is measured from the end of the last whole item, without the closing
            // text. A larger gap would mean that an item was dropped although there was room for
            // it.
            EXPECT_LT(size - body.size(), 48u) << "items stop only when fewer than 48 bytes remain";
        }
        EXPECT_EQ(r.writer(nullptr, 0), 0u);
    }
    // 48 of the 50 records are kept.
    const std::string js = diverge_json();
    size_t items = 0;
    for (size_t at = js.find("\"W4:"); at != std::string::npos; at = js.find("\"W4:", at + 1)) items++;
    EXPECT_EQ(items, 48u);
}

}  // namespace
