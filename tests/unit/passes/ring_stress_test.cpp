// ring_stress_test.cpp - the render-command ring and the present thread
// under random load: a million records of random sizes with frame ends and
// context acquires mixed in, checked for order and content at the consumer,
// with a make-current that insists on one owner at a time. The same file is
// built on its own under ThreadSanitizer (tests/unit/passes_tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "psx_render_thread.h"
#include "ring_fakes.h"

namespace {

struct StressExec {
    FakeCtx ctx;
    uint32_t expect_index = 0;        // render thread only
    std::atomic<uint32_t> checked{0};
    std::atomic<uint32_t> errors{0};
};

uint8_t pattern(uint32_t index, uint32_t i) { return static_cast<uint8_t>(index * 131u + i * 7u + 1u); }

void stress_exec(void* user, const RtRecordHeader* h, const void* payload)
{
    StressExec* e = static_cast<StressExec*>(user);
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    uint32_t index;
    std::memcpy(&index, p, 4);
    bool ok = index == e->expect_index && h->op == static_cast<uint16_t>(1 + index % 42) &&
              h->size == ((h->payload_size + 31u) & ~15u) && e->ctx.owner.load() == std::this_thread::get_id();
    for (uint32_t i = 4; ok && i < h->payload_size; i++) ok = p[i] == pattern(index, i);
    if (!ok) e->errors++;
    e->expect_index = index + 1;
    e->checked++;
}

void stress_ctx(void* user, int32_t on) { fake_make_current(&static_cast<StressExec*>(user)->ctx, on); }

TEST(RingStress, MillionRandomRecordsArriveInOrderIntact)
{
    StressExec ex;
    fake_make_current(&ex.ctx, 1);
    RtConfig cfg{1u << 20, 2, stress_exec, stress_ctx, &ex, nullptr};
    ASSERT_EQ(rt_start(&cfg), 1);
    uint32_t rng = 12345;
    auto next = [&rng] { return rng = rng * 1664525u + 1013904223u; };
    constexpr uint32_t RECORDS = 1000000;
    for (uint32_t index = 0; index < RECORDS; index++) {
        const uint32_t r = next();
        // Mostly small commands, now and then a large upload that forces waits.
        const uint32_t size = (r >> 22) == 0 ? 4 + (next() >> 12) % (64 * 1024) : 4 + (r >> 8) % 120;
        uint8_t* p = static_cast<uint8_t*>(rt_cmd_begin(static_cast<int>(1 + index % 42), 0, size));
        ASSERT_NE(p, nullptr);
        std::memcpy(p, &index, 4);
        for (uint32_t i = 4; i < size; i++) p[i] = pattern(index, i);
        rt_cmd_commit();
        if ((r & 0x3FF) == 0) rt_frame_end();
        if ((r & 0xFFFF) == 0x8000) {
            rt_acquire("stress");
            if (ex.ctx.owner.load() != std::this_thread::get_id()) ex.errors++;
            rt_frame_end();   // counted, no marker
            rt_release();
        }
    }
    rt_drain();
    EXPECT_EQ(ex.checked.load(), RECORDS);
    EXPECT_EQ(ex.errors.load(), 0u);
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.records_committed, RECORDS);
    rt_stop();
    EXPECT_EQ(ex.ctx.violations.load(), 0) << "two threads had the context at once";
    EXPECT_EQ(ex.ctx.owner.load(), std::this_thread::get_id());
}

// The present thread with a producer that never stops: every submitted
// payload is presented once, and every result comes back or is disposed.
struct PresentLoad {
    std::atomic<uint64_t> presented_sum{0}, returned_sum{0}, disposed_sum{0};
};

int32_t load_ctx(void*, int32_t) { return 1; }
uint64_t load_present(void* user, uint32_t, uint64_t payload)
{
    static_cast<PresentLoad*>(user)->presented_sum += payload;
    return payload;   // the result is the payload, so the sums can be compared
}
void load_dispose(void* user, uint64_t result) { static_cast<PresentLoad*>(user)->disposed_sum += result; }

TEST(RingStress, PresentThreadReturnsOrDisposesEveryResult)
{
    PresentLoad load;
    PtConfig cfg{3, load_ctx, load_present, load_dispose, &load};
    ASSERT_EQ(pt_start(&cfg), 1);
    uint64_t submitted = 0;
    for (uint64_t i = 1; i <= 20000; i++) {
        uint64_t result = 0;
        ASSERT_GE(pt_submit(i, (i & 1) ? &result : nullptr, nullptr), 0);
        load.returned_sum += result;
        submitted += i;
    }
    pt_stop();
    EXPECT_EQ(load.presented_sum.load(), submitted);
    EXPECT_EQ(load.returned_sum.load() + load.disposed_sum.load(), submitted);
}

}  // namespace
