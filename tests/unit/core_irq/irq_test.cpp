// The interrupt controller and the check point: delivery under SR and I_MASK,
// the fast masked path, software interrupts, Cause IP2 on mask writes, the
// SPU sample switch, the vblank held by a memory-card exchange and the
// interrupt snapshot section.
#include "irq_machine.h"

#include "devices/psx_video_timing.h"
#include "psx_generated.h"
#include "psx_savestate.h"

using namespace irqtest;

//---- link seams: the serial port's memory-card exchange ------------------------------------------
namespace {
bool g_card_active;
uint32_t g_sio_seq;
}  // namespace
extern "C" bool __wrap__Z24sio_card_protocol_activev() { return g_card_active; }
extern "C" uint32_t __wrap__Z11sio_get_seqv() { return g_sio_seq; }

namespace {

void ack_vblank_and_return(CPUState* c)
{
    psx_write_word(0x1F801070, ~1u);   // acknowledge line 0
    rfe_and_return(c);
}

class Irq : public IrqMachine {
protected:
    void SetUp() override
    {
        g_card_active = false;
        g_sio_seq = 0;
        IrqMachine::SetUp();
    }
};

TEST_F(Irq, DeliveryNeedsIecAndIm2)
{
    struct Row {
        uint32_t sr;
        bool delivered;
    } rows[] = {{0x401, true}, {0x400, false}, {0x001, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.sr);
        SetUp();
        g_irq_handler = ack_vblank_and_return;
        g_ctx.cop0[PSX_COP0_SR] = r.sr;
        i_mask = 1;
        psx_irq_raise(0, 0);
        EXPECT_TRUE(g_ctx.cop0[PSX_COP0_CAUSE] & 0x400);
        uint64_t fast_sr0, fast_sr1, delivered0, delivered1;
        psx_interrupt_check_path_diag(nullptr, &fast_sr0, nullptr, nullptr, nullptr, &delivered0);
        EXPECT_EQ(psx_interrupt_delivery_needed(&g_ctx), r.delivered);
        psx_check_interrupts_at(&g_ctx, 0x80012340);
        psx_interrupt_check_path_diag(nullptr, &fast_sr1, nullptr, nullptr, nullptr, &delivered1);
        EXPECT_EQ(g_handler_runs, r.delivered ? 1u : 0u);
        EXPECT_EQ(delivered1 - delivered0, r.delivered ? 1u : 0u);
        EXPECT_EQ(fast_sr1 - fast_sr0, r.delivered ? 0u : 1u);
        EXPECT_EQ(g_ctx.cop0[PSX_COP0_SR], r.sr);   // popped again after the handler's RFE
        EXPECT_EQ(psx_get_in_exception(), 0u);
        if (r.delivered) {
            EXPECT_EQ(g_handler_epc, 0x80012340u);
            EXPECT_EQ(psx_interrupt_last_reason(), 256u);
            EXPECT_EQ(i_stat & 1, 0u);
        }
    }
}

TEST_F(Irq, SoftwareInterruptIsDeliveredWithNothingPending)
{
    g_irq_handler = [](CPUState* c) {
        c->cop0[PSX_COP0_CAUSE] &= ~0x100u;   // the handler clears its request
        rfe_and_return(c);
    };
    g_ctx.cop0[PSX_COP0_SR] = 0x101;           // IEc, IM0
    g_ctx.cop0[PSX_COP0_CAUSE] = 0x100;        // software interrupt 0 requested
    EXPECT_EQ(i_stat & i_mask, 0u);
    psx_check_interrupts_at(&g_ctx, 0x80012340);
    EXPECT_EQ(g_handler_runs, 1u);
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_SR], 0x101u);

    // Without its mask bit in SR the request is not pending at all: the fast path.
    g_ctx.cop0[PSX_COP0_SR] = 0x001;
    g_ctx.cop0[PSX_COP0_CAUSE] = 0x100;
    uint64_t none0, none1;
    psx_interrupt_check_path_diag(nullptr, nullptr, &none0, nullptr, nullptr, nullptr);
    psx_check_interrupts_at(&g_ctx, 0x80012340);
    psx_interrupt_check_path_diag(nullptr, nullptr, &none1, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_handler_runs, 1u);
    EXPECT_EQ(none1 - none0, 1u);
}

TEST_F(Irq, CauseIp2FollowsStatAndMaskWrites)
{
    psx_irq_raise(0, 0);
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0u);   // masked
    psx_write_word(0x1F801074, 1);
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u);
    g_ctx.cop0[PSX_COP0_CAUSE] |= 0x300;                  // other Cause bits stay untouched
    psx_write_word(0x1F801074, 0);
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_CAUSE] & 0x700, 0x300u);
    psx_write_word(0x1F801074, 1);
    psx_write_word(0x1F801070, ~1u);                      // acknowledging clears it too
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0u);
}

TEST_F(Irq, SpuSampleEventSwitch)
{
    struct Row {
        const char* value;
        int on;
    } rows[] = {{nullptr, 1}, {"", 1}, {"1", 1}, {"01", 1}, {"0", 0}, {"00", 1}};
    for (const Row& r : rows) EXPECT_EQ(psx_spu_sample_events_parse(r.value), r.on) << (r.value ? r.value : "(unset)");
    // With no audio pump the event is not live, whatever the switch says.
    psx_set_midframe_audio_pump(nullptr);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
}

TEST_F(Irq, MemoryCardExchangeHoldsTheVblank)
{
    const uint32_t frame = g_psx_vblank_cycles;
    ASSERT_GT(frame, 0u);
    interrupts_init();   // progress base: now = 0
    g_card_active = true;
    const uint64_t raised0 = g_vblank_raise_count;
    interrupts_set_cycles_since_vblank(frame);
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_vblank_raise_count, raised0);              // held

    psx_cycle_count = 5ull * frame;
    ++g_sio_seq;                                           // the exchange moves on
    interrupts_service_scheduled_events();
    psx_cycle_count = 14ull * frame;                       // nine frames since the last byte
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_vblank_raise_count, raised0);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), frame);

    psx_cycle_count = 15ull * frame;                       // ten frames without progress
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_vblank_raise_count, raised0 + 1);
    EXPECT_EQ(i_stat & 1, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);

    // Once the exchange ends the next vblank is not held at all.
    g_card_active = false;
    interrupts_set_cycles_since_vblank(frame);
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_vblank_raise_count, raised0 + 2);
}

TEST_F(Irq, ScheduledEventsWaitInsideAnException)
{
    const uint32_t frame = g_psx_vblank_cycles;
    const uint64_t raised0 = g_vblank_raise_count;
    g_irq_handler = [](CPUState* c) {
        interrupts_advance_cycles(g_psx_vblank_cycles);   // a frame boundary passes inside the handler
        rfe_and_return(c);
    };
    g_ctx.cop0[PSX_COP0_SR] = 0x101;
    g_ctx.cop0[PSX_COP0_CAUSE] = 0x100;
    psx_check_interrupts_at(&g_ctx, 0x80012340);
    EXPECT_EQ(g_handler_runs, 1u);
    EXPECT_EQ(g_vblank_raise_count, raised0);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), frame);
    interrupts_service_scheduled_events();                // after the exit it runs
    EXPECT_EQ(g_vblank_raise_count, raised0 + 1);
}

TEST_F(Irq, SnapshotSectionRoundTrips)
{
    i_stat = 0x085;
    i_mask = 0x00D;
    interrupts_set_cycles_since_vblank(123456);
    uint8_t buf[PSX_INTERRUPTS_SNAPSHOT_BYTES];
    ASSERT_TRUE(interrupts_snapshot_write(buf));
    const uint8_t want[12] = {0x85, 0, 0, 0, 0x0D, 0, 0, 0, 0x40, 0xE2, 0x01, 0};
    EXPECT_EQ(std::memcmp(buf, want, sizeof want), 0);

    i_stat = i_mask = 0;
    interrupts_set_cycles_since_vblank(0);
    EXPECT_FALSE(interrupts_snapshot_read(buf, 11));
    EXPECT_EQ(i_stat, 0u);
    ASSERT_TRUE(interrupts_snapshot_read(buf, sizeof buf));
    uint8_t again[PSX_INTERRUPTS_SNAPSHOT_BYTES];
    ASSERT_TRUE(interrupts_snapshot_write(again));
    EXPECT_EQ(std::memcmp(buf, again, sizeof buf), 0);
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u);   // IP2 refreshed from the loaded pair

    ASSERT_TRUE(interrupts_snapshot_read(buf, 8));            // the short form: no vblank counter
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

// The quick pass translated code makes inline at a transfer takes only what
// the pump's quick check takes, with the same counts; everything else is
// left to the pump.
TEST_F(Irq, InlineQuickPassTakesOnlyThePumpsOwnPath)
{
    struct Row {
        const char* what;
        void (*set)();
        bool inline_taken;
    } rows[] = {
        {"nothing pending", [] {}, true},
        {"record suppressed", [] { g_ls_suppress_record = 2; }, false},
        {"precise slicing", [] { g_psx_precise_slice = 1; }, false},
        {"pending but masked", [] { i_stat = i_mask = 1; }, false},
        {"software interrupt", [] { g_ctx.cop0[PSX_COP0_SR] = g_ctx.cop0[PSX_COP0_CAUSE] = 0x100; }, false},
        {"idle skip unread", [] { g_idle_skip_enabled = -1; }, false},
        {"state queued", [] { g_psx_savestate_pending = 1; }, false},
        {"time frozen", [] { g_psx_guest_time_frozen = 1; }, false},
        {"polls due", [] { g_psx_irq_quick_path.fast_maintenance = PSX_IRQ_POLL_EVERY_MASK; }, false},
        {"checked at this cycle", [] { g_psx_irq_quick_path.last_check_cycle = psx_cycle_count; }, false},
        {"batch at the deadline", [] { g_psx_cyc_batch = static_cast<uint32_t>(psx_next_service_cycle - psx_cycle_count); }, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        g_ctx.cop0[PSX_COP0_SR] = g_ctx.cop0[PSX_COP0_CAUSE] = 0;
        i_stat = i_mask = 0;
        g_idle_skip_enabled = 0;
        psx_cycle_count = 1000;
        psx_next_service_cycle = 5000;
        g_psx_cyc_batch = 0;
        g_psx_irq_quick_path.last_check_cycle = ~0ull;
        r.set();
        psx_irq_gen_gates_refresh();   // as the owners of the globals do after writing them
        const PsxIrqQuickPath before = g_psx_irq_quick_path;
        const int32_t suppress = g_ls_suppress_record;
        const bool taken = psx_gen_quick_pass(&g_ctx) != 0;
        const PsxIrqQuickPath after_inline = g_psx_irq_quick_path;
        const int32_t suppress_inline = g_ls_suppress_record;
        EXPECT_EQ(taken, r.inline_taken);
        if (taken) {
            g_psx_irq_quick_path = before;
            g_ls_suppress_record = suppress;
            EXPECT_TRUE(psx_irq_pump_quick(&g_ctx, 0x80012340));
            EXPECT_EQ(g_psx_irq_quick_path.entries, after_inline.entries);
            EXPECT_EQ(g_psx_irq_quick_path.fast_none, after_inline.fast_none);
            EXPECT_EQ(g_psx_irq_quick_path.fast_maintenance, after_inline.fast_maintenance);
            EXPECT_EQ(g_psx_irq_quick_path.entries, before.entries + 1);
            EXPECT_EQ(g_ls_suppress_record, suppress_inline);
        } else {
            EXPECT_EQ(std::memcmp(&after_inline, &before, sizeof before), 0);   // a declined pass changes nothing
        }
        g_psx_savestate_pending = 0;
        g_psx_guest_time_frozen = 0;
        g_ls_suppress_record = 0;
        g_psx_precise_slice = 0;
        g_psx_cyc_batch = 0;
    }
}

// The word of the quick pass's rare gates follows each owner's own writes:
// the idle skip read, a frozen and an uncharged window, an exception level
// entered and left.
TEST_F(Irq, GenGatesWordFollowsItsWriters)
{
    unsetenv("PSX_IDLE_SKIP");
    g_idle_skip_enabled = -1;
    psx_irq_gen_gates_refresh();
    EXPECT_NE(g_psx_irq_gen_gates, 0u);
    EXPECT_FALSE(psx_idle_skip_is_enabled());
    EXPECT_EQ(g_psx_irq_gen_gates, 0u);

    PsxCycleClockSave save;
    ASSERT_TRUE(psx_cycle_freeze_begin(&save, 100000, nullptr));
    EXPECT_NE(g_psx_irq_gen_gates, 0u);
    psx_cycle_freeze_end(&save);
    EXPECT_EQ(g_psx_irq_gen_gates, 0u);
    ASSERT_TRUE(psx_cycle_uncharged_begin(&save, 100000));
    EXPECT_NE(g_psx_irq_gen_gates, 0u);
    psx_cycle_uncharged_end(&save);
    EXPECT_EQ(g_psx_irq_gen_gates, 0u);

    static uint32_t seen_in_handler;
    seen_in_handler = 0;
    g_irq_handler = [](CPUState* c) {
        seen_in_handler = g_psx_irq_gen_gates;
        ack_vblank_and_return(c);
    };
    g_ctx.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 1;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&g_ctx, 0x80012340);
    EXPECT_EQ(g_handler_runs, 1u);
    EXPECT_NE(seen_in_handler, 0u);
    EXPECT_EQ(g_psx_irq_gen_gates, 0u);
}

}  // namespace
