// transaction_test.cpp - render transactions on a whole machine: refusals,
// the rollback of a guest routine, the watchdog, refused device reads, the
// nesting repair of an abort, faults that disable passes, verification.
#include <cstring>
#include <string>

#include "passes/render_pass_internal.h"
#include "psx_savestate.h"
#include "render_pass_fakes.h"

namespace {

using namespace interp_test;

constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, T3 = 11;
// These build MIPS I-type instruction words from their opcode numbers. A store takes its value
// register first and its base second, the reverse of the order in which I() receives them.
constexpr uint32_t LUI(uint32_t rt, uint32_t imm) { return I(15, 0, rt, imm); }
constexpr uint32_t SW(uint32_t rt, uint32_t base, uint32_t off) { return I(43, base, rt, off); }
constexpr uint32_t SH(uint32_t rt, uint32_t base, uint32_t off) { return I(41, base, rt, off); }
// The offset counts instructions from the delay slot, not from the branch. In the short routine
// the branch is word 8 and its delay slot word 9, so -2 leads to word 7, the decrement.
constexpr uint32_t BNE(uint32_t rs, uint32_t rt, int32_t off) { return I(5, rs, rt, static_cast<uint32_t>(off)); }

// Stores into RAM, the scratchpad and the SPU, then counts down a loop.
uint32_t put_short_routine()
{
    // The stores go to 0x80100800, the word that take() peeks at 0x100800, then to 0x1F800000 and
    // 0x1F801D80. Adding 0xFFFF is adding -1, as the immediate is sign-extended, so the loop body
    // runs 50 times.
    return rp_put_code({LUI(T0, 0x8010), ADDIU(T1, 0, 0x1234), SW(T1, T0, 0x800), LUI(T3, 0x1F80), SW(T1, T3, 0),
                        SH(T1, T3, 0x1D80), ADDIU(T2, 0, 50), ADDIU(T2, T2, 0xFFFF), BNE(T2, 0, -2), NOP});
}

// What must be equal before and after a pass, whether it was kept, aborted or refused. The RAM
// word is held separately because the short routine writes it, so a missed rollback shows there
// directly.
struct Snapshot {
    uint64_t hash, cycle;
    NetplayCoreDigests digests;
    uint32_t ram_word;
};

class Transaction : public RenderPassTest {
protected:
    Snapshot take()
    {
        // Zeroed first because expect_same compares the digests byte by byte.
        Snapshot s{};
        s.hash = state_hash(&ctx);
        s.cycle = psx_cycle_count;
        netplay_core_digest_parts(&ctx, &s.digests);
        s.ram_word = core_peek(0x100800);
        return s;
    }
    void expect_same(const Snapshot& a, const Snapshot& b)
    {
        EXPECT_EQ(a.hash, b.hash);
        EXPECT_EQ(a.cycle, b.cycle);
        EXPECT_EQ(std::memcmp(&a.digests, &b.digests, sizeof a.digests), 0);
        EXPECT_EQ(a.ram_word, b.ram_word);
    }
    RenderPassStats stats()
    {
        RenderPassStats s;
        render_pass_get_stats(&s);
        return s;
    }
    // Runs the span given to the last rp_set_span call, so a test must set one first. The result
    // is 1 for a pass that was kept and 0 for one that was refused, aborted or discarded.
    int32_t run(const RenderPassDesc& d) { return psx_mod_render_pass(&ctx, &d, rp_run_span_cb, nullptr); }
};

TEST_F(Transaction, BadArgumentsAreRefusedAndChangeNothing)
{
    // A routine that works is in place, so a refusal can come only from the arguments.
    const uint32_t stop = put_short_routine();
    rp_set_span(RP_CODE, stop);
    // Each row spoils one argument of a call that is otherwise accepted. Alpha is refused at both
    // 0 and 65536, while other tests pass with 0x4000 and 0x8000.
    const struct {
        const char* why;
        RenderPassDesc d;
        bool null_cb;
    } cases[] = {
        {"size 15", rp_desc(0x8000, 15), false},    {"width 0", rp_desc(0x8000, 16, 0, 8), false},
        {"height 0", rp_desc(0x8000, 16, 8, 0), false}, {"null callback", rp_desc(), true},
        {"alpha 0", rp_desc(0), false},              {"alpha 65536", rp_desc(65536), false},
    };
    // The statistics add up over the whole test, so the expected count rises with each row, from 1
    // to 6.
    uint64_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Snapshot before = take();
        EXPECT_EQ(psx_mod_render_pass(&ctx, &c.d, c.null_cb ? nullptr : rp_run_span_cb, nullptr), 0);
        expect_same(before, take());
        const RenderPassStats s = stats();
        EXPECT_EQ(s.argument_refused, ++refused);
        EXPECT_STREQ(s.last_failure.reason, "arguments");
        EXPECT_EQ(s.last_failure.struct_size, c.d.size);
    }
    EXPECT_EQ(g_fake.begins, 0);
    // A null descriptor cannot be a table row, since the rows hold descriptors by value and the
    // loop reads their size.
    EXPECT_EQ(psx_mod_render_pass(&ctx, nullptr, rp_run_span_cb, nullptr), 0);
}

// Starts at -1, which is no status code, so a callback that never ran cannot pass for a result.
int32_t g_status_inside = -1;
int32_t status_probe_cb(CPUState*, void*, int32_t)
{
    g_status_inside = psx_mod_render_pass_status();
    return 1;
}

TEST_F(Transaction, StatusCodes)
{
    EXPECT_EQ(psx_mod_render_pass_status(), 0);
    EXPECT_EQ(psx_mod_render_local_view_status(), 4);   // local views need netplay
    g_host.fast_forward = 1;
    EXPECT_EQ(psx_mod_render_pass_status(), 5);
    const RenderPassDesc d = rp_desc();
    EXPECT_EQ(psx_mod_render_pass(&ctx, &d, status_probe_cb, nullptr), 0);
    EXPECT_STREQ(stats().last_failure.reason, "status");
    EXPECT_EQ(stats().status_refused, 1u);
    g_host.fast_forward = 0;
    g_fake.unavailable = 2;
    EXPECT_EQ(psx_mod_render_pass_status(), 2);
    g_fake.unavailable = 0;
    // Only the stereo status changes. An ordinary pass is still accepted two lines further on.
    g_fake.stereo_unavailable = 1;
    EXPECT_EQ(psx_mod_render_stereo_status(), 1);
    EXPECT_EQ(psx_mod_render_pass(&ctx, &d, status_probe_cb, nullptr), 1);
    EXPECT_EQ(g_status_inside, 6);   // a transaction is running
    // A refusal by the renderer itself comes after the status check, so it has its own counter and
    // leaves status_refused alone.
    g_fake.begin_accepts = 0;
    EXPECT_EQ(psx_mod_render_pass(&ctx, &d, status_probe_cb, nullptr), 0);
    EXPECT_STREQ(stats().last_failure.reason, "fake_refused");
    EXPECT_EQ(stats().begin_refused, 1u);
}

TEST_F(Transaction, GuestRoutineIsRolledBackExactly)
{
    rp_set_span(RP_CODE, put_short_routine());
    const Snapshot before = take();
    // The routine stores 0x1234 here, so this byte would read 0x34 if the scratchpad were not
    // restored.
    const uint8_t scratch0 = memory_get_scratchpad_ptr()[0];
    ASSERT_EQ(run(rp_desc(0x4000)), 1);
    expect_same(before, take());
    EXPECT_EQ(memory_get_scratchpad_ptr()[0], scratch0);
    const RenderPassStats s = stats();
    EXPECT_EQ(s.passes, 1u);
    EXPECT_EQ(s.verify_checks, 1u);
    EXPECT_EQ(s.verify_mismatch, 0u);
    EXPECT_EQ(s.dropped[0], 1u);   // the SPU store
    // The cycles spent are still reported here, although the machine's own cycle counter has been
    // put back.
    EXPECT_GT(s.guest_cycles_last, 50u);
    EXPECT_EQ(g_fake.last_keep, 1);
    EXPECT_EQ(g_fake.last_alpha, 0x4000);

    // Nothing moved since that rollback: the renderer may reuse what it saved.
    ASSERT_EQ(run(rp_desc(0x4000)), 1);
    EXPECT_EQ(g_fake.last_reuse, 1);
}

// Returning 0 asks for the pass to be dropped, which undoes it without counting as a fault.
int32_t discard_cb(CPUState*, void*, int32_t) { return 0; }

TEST_F(Transaction, DiscardedPassIsNotKept)
{
    const RenderPassDesc d = rp_desc();
    EXPECT_EQ(psx_mod_render_pass(&ctx, &d, discard_cb, nullptr), 0);
    EXPECT_EQ(stats().discarded, 1u);
    EXPECT_EQ(g_fake.last_keep, 0);
    EXPECT_EQ(g_fake.last_alpha, 0);
    EXPECT_EQ(stats().aborted, 0u);   // not a fault
}

TEST_F(Transaction, WatchdogStopsALoopThatNeverEnds)
{
    const uint32_t loop = RP_CODE;
    // The jump targets itself, so the end address of the span is never reached and only the
    // watchdog can stop it.
    rp_set_span(loop, rp_put_code({J(2, loop), NOP, NOP}));
    const Snapshot before = take();
    EXPECT_EQ(run(rp_desc()), 0);
    expect_same(before, take());
    const RenderPassStats s = stats();
    EXPECT_EQ(s.watchdog, 1u);
    EXPECT_EQ(s.aborted, 1u);
    EXPECT_GE(s.guest_cycles_last, 8000000u);
    // The stop may come late, but by less than 32,768 cycles: 8,032,767 is the highest count
    // accepted.
    EXPECT_LT(s.guest_cycles_last, 8000000u + 2 * 16384u);
    EXPECT_EQ(s.verify_mismatch, 0u);
    EXPECT_EQ(dirty_ram_interp_is_active(), 0u);
    EXPECT_EQ(g_fake.last_keep, 0);
}

TEST_F(Transaction, WatchdogLimitFromTheEnvironment)
{
    // Unusable text gives the default and is not clamped: 999 yields 8000000, while 1000 is taken
    // as it is. Trailing letters and a minus sign are refused as well.
    const struct {
        const char* text;
        uint64_t limit;
    } cases[] = {{"100000", 100000}, {"8000000", 8000000}, {"999", 8000000}, {"1000", 1000}, {"12k", 8000000},
                 {"-5000", 8000000}, {nullptr, 8000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "unset");
        EXPECT_EQ(render_pass_watchdog_parse(c.text), c.limit);
    }
    EXPECT_EQ(render_pass_watchdog_limit(), 8000000u);   // unset in this process
}

TEST_F(Transaction, ReadsOfUncheckpointedDevicesAbortAtTheRead)
{
    // The opcodes are LW (35), LBU (36) and LHU (37), and the width must agree with them. Keep the
    // refused rows below eight: each one is a fault, and the eighth would disable passes and fail
    // the rows after it.
    const struct {
        const char* why;
        uint32_t op, offset, width;
        bool refused;
    } cases[] = {
        {"CD-ROM status", 36, 0x1800, 1, true}, {"serial data", 37, 0x1044, 2, true},
        {"MDEC status", 35, 0x1824, 4, true},   {"SPU status", 37, 0x1DAE, 2, true},
        {"GPUSTAT", 35, 0x1814, 4, false},      {"DICR", 35, 0x10F4, 4, false},
        {"timer 0 count", 37, 0x1100, 2, false},
    };
    uint64_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        rp_set_span(RP_CODE, rp_put_code({LUI(T3, 0x1F80), I(c.op, T3, T1, c.offset), NOP, NOP}));
        const Snapshot before = take();
        EXPECT_EQ(run(rp_desc()), c.refused ? 0 : 1);
        expect_same(before, take());
        const RenderPassStats s = stats();
        if (c.refused) {
            EXPECT_EQ(s.device_reads, ++refused);
            EXPECT_EQ(s.last_device_read, 0x1F800000u + c.offset);
            EXPECT_EQ(s.last_device_read_width, c.width);
            EXPECT_STREQ(s.last_failure.reason, "device_read");
        }
        // Also checked for permitted reads, which must leave the count where it was.
        EXPECT_EQ(s.device_reads, refused);
    }
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801800, 1), 1);   // outside a pass every read is allowed
}

int32_t dma_depth_cb(CPUState* ctx, void* user, int32_t alpha)
{
    g_dma_exec_depth++;   // as a DMA transfer that the abort cuts short would leave it
    return rp_run_span_cb(ctx, user, alpha);
}

TEST_F(Transaction, AbortListsAndRepairsUnbalancedNesting)
{
    rp_set_span(RP_CODE, rp_put_code({LUI(T3, 0x1F80), I(36, T3, T1, 0x1800), NOP, NOP}));
    // Saved because the repair must return to the depth at entry, whatever that was.
    const int32_t depth = g_dma_exec_depth;
    const RenderPassDesc d = rp_desc();
    EXPECT_EQ(psx_mod_render_pass(&ctx, &d, dma_depth_cb, nullptr), 0);
    EXPECT_EQ(g_dma_exec_depth, depth);
    const RenderPassStats s = stats();
    EXPECT_EQ(s.nesting_repairs, 1u);
    EXPECT_NE(std::string(s.last_abort_detail).find("DMA depth +1"), std::string::npos) << s.last_abort_detail;
    EXPECT_EQ(s.verify_mismatch, 0u);
}

TEST_F(Transaction, VerificationCountsARamByteChangedAfterTheRestore)
{
    rp_set_span(RP_CODE, put_short_routine());
    // The short routine never writes this byte, so the flip alone accounts for the mismatch. A
    // second flip after the run puts the byte back, once the hook is gone.
    g_fake.on_verify = [] { g_psx_ram[0x100900] ^= 1; };
    EXPECT_EQ(run(rp_desc()), 1);   // a pass keeps its result
    g_fake.on_verify = nullptr;
    g_psx_ram[0x100900] ^= 1;
    EXPECT_EQ(stats().verify_mismatch, 1u);
    EXPECT_EQ(stats().verify_checks, 1u);
}

int32_t leaking_cb(CPUState* ctx, void* user, int32_t alpha)
{
    g_fake.leaks += 8;   // the renderer refused eight writes outside the pass rectangle
    return rp_run_span_cb(ctx, user, alpha);
}

TEST_F(Transaction, EightFaultsDisablePassesUntilTheSessionResets)
{
    rp_set_span(RP_CODE, rp_put_code({LUI(T3, 0x1F80), I(36, T3, T1, 0x1800), NOP, NOP}));
    for (int i = 0; i < 8; i++) {
        // Still 0 before the eighth run, so seven faults are tolerated and the eighth disables
        // passes.
        EXPECT_EQ(psx_mod_render_pass_status(), 0) << i;
        EXPECT_EQ(run(rp_desc()), 0);
    }
    EXPECT_EQ(stats().disabled, 1);
    EXPECT_EQ(psx_mod_render_pass_status(), 3);
    EXPECT_EQ(psx_mod_render_stereo_status(), 3);
    EXPECT_EQ(psx_mod_render_local_view_status(), 3);
    // The ninth call is turned away by the status check and never starts a pass.
    EXPECT_EQ(run(rp_desc()), 0);
    EXPECT_STREQ(stats().last_failure.reason, "status");
    render_pass_reset_session();
    EXPECT_EQ(psx_mod_render_pass_status(), 0);
    EXPECT_EQ(stats().aborted, 0u);

    // Leaked VRAM writes count one fault each: one pass leaking eight disables passes.
    rp_set_span(RP_CODE, put_short_routine());
    const RenderPassDesc d = rp_desc();
    EXPECT_EQ(psx_mod_render_pass(&ctx, &d, leaking_cb, nullptr), 0);
    EXPECT_EQ(g_fake.last_keep, 0);
    EXPECT_EQ(stats().vram_leaks, 8u);
    // Faults and aborted passes are counted apart: this single abort carries eight faults, enough
    // to reach the limit.
    EXPECT_EQ(stats().aborted, 1u);
    EXPECT_EQ(psx_mod_render_pass_status(), 3);
}

}  // namespace
