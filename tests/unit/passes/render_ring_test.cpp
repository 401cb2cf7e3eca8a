// render_ring_test.cpp - the render-command ring: reservation and wrap, the
// record size limit, wake batching, the frames-in-flight limit, the context
// hand-over and its log, the tick, start refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "psx_passes.h"
#include "psx_render_thread.h"
#include "ring_fakes.h"

namespace {

// Drives the render-command ring from the main thread, which plays the emulation thread, while
// callbacks on the render thread log each record into an Exec. A record is reserved with
// rt_cmd_begin, filled and published with rt_cmd_commit; rt_frame_end closes a frame and rt_drain
// waits until everything is executed. The context belongs to one thread at a time: the start moves
// it to the render thread, while rt_acquire and rt_stop bring it back. A FakeCtx notes its owner
// and any overlap. Special op numbers make the executor block or ask for a tick.
constexpr uint64_t MIB = 1 << 20;

// The header pointer serves only to compare ring positions. The other fields are copied, because a
// later record can take the same place.
struct Seen {
    const RtRecordHeader* header;
    uint16_t op;
    uint32_t sequence, payload_size;
};

// What the executor saw; written on the render thread, read after a drain.
struct Exec {
    FakeCtx ctx;
    std::vector<Seen> seen;
    std::atomic<int> count{0};
    std::atomic<int> gate_closed{0};     // op 7 blocks while set
    std::atomic<int> ticks{0};
    std::atomic<int> tick_on_render{0};
};

Exec* g_exec;

// Op 7 waits at the gate before it is logged, so the tests can hold the render thread at a known
// record. The count rises after the push, so a record that is counted is also in the list.
void exec_cb(void* user, const RtRecordHeader* h, const void*)
{
    Exec* e = static_cast<Exec*>(user);
    if (h->op == 7)
        while (e->gate_closed.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (h->op == 9) rt_tick_at(rt_now_ns() + 2000000);   // ask for a tick 2 ms from now
    e->seen.push_back(Seen{h, h->op, h->sequence, h->payload_size});
    e->count++;
}

void ctx_cb(void* user, int32_t on) { fake_make_current(&static_cast<Exec*>(user)->ctx, on); }

uint64_t tick_cb(void* user, uint64_t)
{
    Exec* e = static_cast<Exec*>(user);
    // Counted before the thread flag is stored; returning 0 asks for no further tick.
    e->ticks++;
    e->tick_on_render = rt_on_render_thread();
    return 0;
}

class RenderRing : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_exec = &exec;
        // This is the one context call that StartRefusesBadConfigurations expects to find.
        fake_make_current(&exec.ctx, 1);   // the emulation thread has the context before the start
    }
    void TearDown() override
    {
        // Runs for stopped rings too. The stop comes first because it is what returns the context
        // checked below.
        rt_stop();
        EXPECT_EQ(exec.ctx.violations.load(), 0) << "two threads had the context at once";
        EXPECT_EQ(exec.ctx.owner.load(), std::this_thread::get_id()) << "the context is back with the caller";
    }
    RtConfig config(uint64_t bytes = MIB, int frames = 2)
    {
        return RtConfig{bytes, frames, exec_cb, ctx_cb, &exec, tick_cb};
    }
    // Fills every reserved payload byte, so the whole reservation is really written. A record
    // takes 16 bytes more than its payload, for the header.
    void commit(int op, uint32_t payload)
    {
        void* p = rt_cmd_begin(op, 0, payload);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, payload);
        rt_cmd_commit();
    }
    Exec exec;
};

TEST_F(RenderRing, StartRefusesBadConfigurations)
{
    const struct {
        const char* why;
        uint64_t bytes;
        bool exec, ctx;
    } cases[] = {{"one byte short of 1 MiB", 1048575, true, true},
                 {"3 MiB is not a power of two", 3 * MIB, true, true},
                 {"no make-current", MIB, true, false},
                 {"no executor", MIB, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RtConfig cfg = config(c.bytes);
        if (!c.exec) cfg.exec = nullptr;
        if (!c.ctx) cfg.make_current = nullptr;
        EXPECT_EQ(rt_start(&cfg), 0);
        EXPECT_EQ(rt_running(), 0);
    }
    EXPECT_EQ(rt_start(nullptr), 0);
    EXPECT_EQ(exec.ctx.calls.load(), 1) << "a refused start leaves the context alone";
    RtConfig ok = config();
    ASSERT_EQ(rt_start(&ok), 1);
    EXPECT_EQ(rt_start(&ok), 0) << "already running";
}

TEST_F(RenderRing, RecordCrossingTheEndIsPaddedAndPlacedAtZero)
{
    RtConfig cfg = config();
    ASSERT_EQ(rt_start(&cfg), 1);
    // The header makes it exactly half the ring. The second record takes half less 32 bytes, and
    // the third needs 48 + 16 = 64, so the last 32 bytes become padding.
    commit(1, MIB / 2 - 16);        // 512 KiB at position 0
    commit(2, MIB / 2 - 32 - 16);   // ends 32 bytes before the end
    commit(3, 48);                  // 64 bytes do not fit in 32
    rt_drain();
    ASSERT_EQ(exec.count.load(), 3) << "the padding record is not executed";
    EXPECT_EQ(exec.seen[2].header, exec.seen[0].header) << "placed at ring position 0";
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(exec.seen[1].header) - reinterpret_cast<const uint8_t*>(exec.seen[0].header),
              static_cast<ptrdiff_t>(MIB / 2));
    EXPECT_EQ(exec.seen[2].sequence, 2u) << "padding takes no sequence number";
    EXPECT_EQ(exec.seen[2].payload_size, 48u);
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.records_committed, 3u);
    // The 32 padding bytes are not counted.
    EXPECT_EQ(st.bytes_committed, MIB / 2 + (MIB / 2 - 32) + 64);
}

TEST_F(RenderRing, ReservationRules)
{
    EXPECT_EQ(rt_cmd_begin(1, 0, 16), nullptr) << "stopped";
    RtConfig cfg = config();
    ASSERT_EQ(rt_start(&cfg), 1);
    void* half = rt_cmd_begin(1, 0, MIB / 2 - 16);
    // Payload plus header is 512 KiB, the largest record allowed.
    ASSERT_NE(half, nullptr) << "exactly half the ring is accepted";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(half) % 16, 0u);
    EXPECT_EQ(rt_cmd_begin(1, 0, 16), nullptr) << "a second begin before the commit";
    rt_cmd_commit();
    rt_cmd_commit();   // nothing pending: nothing happens
    EXPECT_EQ(rt_cmd_begin(1, 0, MIB / 2), nullptr) << "16 bytes more than half";
    EXPECT_EQ(rt_cmd_begin(0, 0, 16), nullptr) << "op 0 is not a command";
    // 0x10000 has zero in its low 16 bits, so it is refused like op 0.
    EXPECT_EQ(rt_cmd_begin(0x10000, 0, 16), nullptr) << "only the low 16 bits of op count";
    RtStats st{};
    rt_get_stats(&st);
    // Only the size refusal counts as oversized, not the bad ops or the nested begin.
    EXPECT_EQ(st.oversized, 1u);
    EXPECT_EQ(st.records_committed, 1u);
}

TEST_F(RenderRing, SleepingRenderThreadWakesOnlyForABatchOrAFrameEnd)
{
    // Each case reaches one trigger alone. 256 records of 32 bytes make only 8 KiB; eight records
    // of 16 KiB make 128 KiB; ten small ones reach neither and need the frame end.
    const struct {
        const char* why;
        uint32_t payload;
        int quiet;        // records committed that must not wake it
        bool frame_end;   // wake by a frame end instead of one more record
    } cases[] = {{"256 records", 16, 255, false},
                 {"128 KiB", 16 * 1024 - 16, 7, false},
                 {"frame end", 16, 10, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh Exec for each case keeps the counts apart. The ring is stopped before it goes
        // out of scope.
        Exec local;
        g_exec = &local;
        fake_make_current(&local.ctx, 1);
        RtConfig cfg{MIB, 4, exec_cb, ctx_cb, &local, nullptr};
        ASSERT_EQ(rt_start(&cfg), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // past its spin: asleep
        // The thread has to be asleep first, as a spinning one would take the records without any
        // wake.
        ASSERT_TRUE(eventually([] { return thread_asleep("psx-render"); }));
        for (int i = 0; i < c.quiet; i++) {
            void* p = rt_cmd_begin(1, 0, c.payload);
            ASSERT_NE(p, nullptr);
            rt_cmd_commit();
        }
        // Time for a wrong wake-up to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(local.count.load(), 0) << "woken before the batch was full";
        if (c.frame_end) {
            rt_frame_end();
        } else {
            ASSERT_NE(rt_cmd_begin(1, 0, c.payload), nullptr);
            rt_cmd_commit();
        }
        // The frame marker is not passed to the executor, so it adds nothing to the count.
        const int want = c.quiet + (c.frame_end ? 0 : 1);
        EXPECT_TRUE(eventually([&] { return local.count.load() == want; }));
        rt_stop();
        EXPECT_EQ(local.ctx.violations.load(), 0);
        g_exec = &exec;
    }
}

TEST_F(RenderRing, ThirdFrameEndWaitsForTheFirstMarkerWithTwoInFlight)
{
    RtConfig cfg = config(MIB, 2);
    ASSERT_EQ(rt_start(&cfg), 1);
    // Closed before the commit, so both frame markers queue up behind the held record.
    exec.gate_closed = 1;
    commit(7, 16);   // the render thread stops on this one
    rt_frame_end();
    rt_frame_end();
    EXPECT_EQ(rt_frames_ahead(), 1);
    std::atomic<int> opened{0};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        eventually(main_thread_asleep);   // the third frame end waits
        // Set before the gate opens; the other way round the main thread could return and still
        // read 0.
        opened = 1;
        exec.gate_closed = 0;
    });
    rt_frame_end();
    EXPECT_EQ(opened.load(), 1) << "returned before the render thread passed the first marker";
    opener.join();
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.frame_waits, 1u);
    EXPECT_GT(st.frame_wait_ns, 0u);
    EXPECT_EQ(rt_backpressure_events(), 1u);
    EXPECT_EQ(rt_ring_producer_wait_ns(), st.frame_wait_ns + st.ring_full_wait_ns);
    EXPECT_EQ(st.frames_submitted, 3u);
    // Only the first marker is sure to be passed by now; the others may still be on their way.
    EXPECT_GE(st.frames_finished, 1u);
}

TEST_F(RenderRing, HandOverWhileHeld)
{
    RtConfig cfg = config();
    ASSERT_EQ(rt_start(&cfg), 1);
    // One small record does not wake a sleeping render thread, so it is the acquire that gets it
    // executed.
    commit(1, 16);
    rt_release();   // not held: nothing
    rt_acquire("test_acquire");
    ASSERT_EQ(rt_held(), 1);
    EXPECT_EQ(exec.ctx.owner.load(), std::this_thread::get_id());
    EXPECT_EQ(exec.count.load(), 1) << "an acquire drains first";
    rt_acquire("again");   // already held: nothing recorded
    rt_frame_end();        // counted, no marker
    EXPECT_EQ(rt_frames_ahead(), 0);
    rt_release();
    EXPECT_EQ(rt_held(), 0);
    commit(2, 16);
    rt_drain();
    ASSERT_EQ(exec.count.load(), 2);
    // Records are numbered from 0, and a marker would have taken number 1.
    EXPECT_EQ(exec.seen[1].sequence, 1u) << "the frame end while held wrote no marker";
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.acquires, 1u);
    EXPECT_EQ(st.releases, 1u);
    EXPECT_EQ(st.frames_submitted, 1u);
    // With no marker to wait for, a frame ended while held counts as finished too.
    EXPECT_EQ(st.frames_finished, 1u);
    RtAcquireEvent ev[4];
    ASSERT_EQ(rt_acquire_events(ev, 4), 1);
    EXPECT_STREQ(ev[0].reason, "test_acquire");
}

TEST_F(RenderRing, AcquireLogKeepsTheNewest64)
{
    RtConfig cfg = config();
    ASSERT_EQ(rt_start(&cfg), 1);
    for (int i = 0; i < 70; i++) {
        // The frame end comes after the event, so round i is logged as frame i. The last round
        // passes no reason, which is logged as "?".
        rt_acquire(i == 69 ? nullptr : "loop");
        rt_release();
        rt_frame_end();
    }
    RtAcquireEvent ev[100];
    ASSERT_EQ(rt_acquire_events(ev, 100), 64);
    EXPECT_EQ(ev[0].frame, 69u) << "newest first";
    EXPECT_STREQ(ev[0].reason, "?");
    // Index 63 is 63 frames before 69; frames 0 to 5 have fallen out.
    EXPECT_EQ(ev[63].frame, 6u);
    EXPECT_STREQ(ev[1].reason, "loop");
    // The answer is limited to the room given and still starts at the newest: 69, 68, 67.
    EXPECT_EQ(rt_acquire_events(ev, 3), 3);
    EXPECT_EQ(ev[2].frame, 67u);
}

TEST_F(RenderRing, StopWhileHeldLeavesTheContextWithTheCaller)
{
    RtConfig cfg = config();
    ASSERT_EQ(rt_start(&cfg), 1);
    rt_acquire("hold");
    // Taken after the acquire, so any context call made by the stop would raise it.
    const int calls = exec.ctx.calls.load();
    rt_stop();
    EXPECT_EQ(exec.ctx.calls.load(), calls) << "neither side touched the context";
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_held(), 0);
}

TEST_F(RenderRing, TickRunsOnTheRenderThreadAtItsDeadline)
{
    RtConfig cfg = config();
    ASSERT_EQ(rt_start(&cfg), 1);
    rt_tick_at(rt_now_ns() + 1000);   // not the render thread: ignored
    // Far past the 1 microsecond deadline asked for above.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(exec.ticks.load(), 0);
    commit(9, 16);   // the executor asks for a tick 2 ms ahead
    // Wakes the render thread, which one small record would not do.
    rt_frame_end();
    EXPECT_TRUE(eventually([&] { return exec.ticks.load() == 1; }));
    EXPECT_EQ(exec.tick_on_render.load(), 1);
    // Ten times the 2 ms delay, enough for a repeated tick to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(exec.ticks.load(), 1) << "a tick returning 0 sets no new deadline";
}

}  // namespace
