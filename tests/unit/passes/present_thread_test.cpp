// present_thread_test.cpp - the present thread: the slot hand-off and the
// producer's wait, results returned or disposed, start refusals, a failing
// context, and a stop that presents what is queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "psx_render_thread.h"
#include "ring_fakes.h"

namespace {

// Runs the present thread with callbacks that record what happens to them in a Presenter. pt_start
// takes the context through p_ctx, and slot 0 is then the producer's. Each pt_submit hands over
// the current slot with a payload and returns the next slot to fill, waiting if that slot's
// present is not done. The result of the slot's earlier present goes to the caller, or to
// p_dispose when no pointer is given. Closing the gate holds a present in progress, which lets the
// tests set up full queues and waits on purpose.
struct Presenter {
    // Atomic because the tests set and read these fields while the present thread runs the
    // callbacks.
    std::atomic<int> ctx_ok{1};
    std::atomic<int> ctx_on{0}, ctx_off{0};
    std::atomic<int> gate_closed{0};   // presents block while set
    std::atomic<int> presents{0};
    std::mutex m;
    std::vector<uint64_t> disposed;
};

// Counts a take before answering, so a refused one still shows in ctx_on. A release always
// succeeds.
int32_t p_ctx(void* user, int32_t on)
{
    Presenter* p = static_cast<Presenter*>(user);
    (on ? p->ctx_on : p->ctx_off)++;
    return on ? p->ctx_ok.load() : 1;
}

uint64_t p_present(void* user, uint32_t, uint64_t payload)
{
    Presenter* p = static_cast<Presenter*>(user);
    while (p->gate_closed.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Counted after the gate, so a held present is not in the number yet.
    p->presents++;
    return payload + 1000;   // the "fence" of this present
}

void p_dispose(void* user, uint64_t result)
{
    Presenter* p = static_cast<Presenter*>(user);
    std::lock_guard<std::mutex> lock(p->m);
    p->disposed.push_back(result);
}

class PresentThread : public ::testing::Test {
protected:
    // Has to run before pres is destroyed, since the thread's callbacks use it. It also runs after
    // tests that stopped the thread themselves or never started it.
    void TearDown() override { pt_stop(); }
    PtConfig config(int slots) { return PtConfig{slots, p_ctx, p_present, p_dispose, &pres}; }
    Presenter pres;
};

TEST_F(PresentThread, TwoSlotsProducerWaitsOnceForSlotZero)
{
    EXPECT_EQ(pt_current(), -1) << "before start";
    PtConfig cfg = config(2);
    ASSERT_EQ(pt_start(&cfg), 1);
    EXPECT_EQ(pt_current(), 0);
    pres.gate_closed = 1;
    // Preset to 77 so that the zeros expected below must have been written by the submit.
    uint64_t result = 77, wait = 77;
    EXPECT_EQ(pt_submit(1, &result, &wait), 1) << "slot 1 is free at once";
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(wait, 0u);
    // Opens the gate only once the main thread sleeps in the submit. Opened earlier, slot 0 could
    // be free already and no wait would be counted.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        eventually(main_thread_asleep);   // the submit waits for slot 0
        pres.gate_closed = 0;
    });
    EXPECT_EQ(pt_submit(2, &result, &wait), 0) << "slot 0 once its present is done";
    opener.join();
    EXPECT_EQ(result, 1001u) << "the result of slot 0's present";
    EXPECT_GT(wait, 0u);
    PtStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.submitted, 2u);
    EXPECT_EQ(st.producer_waits, 1u);
    EXPECT_EQ(st.slots, 2);
    pt_stop();
    EXPECT_EQ(pt_current(), -1) << "after stop";
    EXPECT_EQ(pres.ctx_off.load(), 1);
}

TEST_F(PresentThread, NoResultPointerHandsTheResultToDispose)
{
    PtConfig cfg = config(2);
    ASSERT_EQ(pt_start(&cfg), 1);
    ASSERT_EQ(pt_submit(5, nullptr, nullptr), 1);   // slot 1 has no result yet
    // The counter rises just before p_present returns, so slot 0 may still be finishing when the
    // next submit asks for it.
    ASSERT_TRUE(eventually([&] { return pres.presents.load() == 1; }));
    ASSERT_EQ(pt_submit(6, nullptr, nullptr), 0);   // claims slot 0, whose result nobody takes
    std::lock_guard<std::mutex> lock(pres.m);
    // Only the first payload's result, 5 + 1000, has been replaced so far; slot 1 still owns the
    // second.
    ASSERT_EQ(pres.disposed.size(), 1u);
    EXPECT_EQ(pres.disposed[0], 1005u);
}

TEST_F(PresentThread, StartRefusals)
{
    // Two to four slots are started elsewhere in these tests; one and five lie just outside.
    const struct {
        const char* why;
        int slots;
        bool present;
    } cases[] = {{"one slot", 1, true}, {"five slots", 5, true}, {"no present callback", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PtConfig cfg = config(c.slots);
        if (!c.present) cfg.present = nullptr;
        EXPECT_EQ(pt_start(&cfg), 0);
        EXPECT_EQ(pt_running(), 0);
    }
    EXPECT_EQ(pt_start(nullptr), 0);
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), -1) << "not running: the payload is not taken";
    // Each refusal came before the context callback was called.
    EXPECT_EQ(pres.ctx_on.load(), 0);
}

TEST_F(PresentThread, FailingContextRefusesAfterTheThreadEnded)
{
    pres.ctx_ok = 0;
    PtConfig cfg = config(3);
    EXPECT_EQ(pt_start(&cfg), 0);
    EXPECT_EQ(pres.ctx_on.load(), 1);
    EXPECT_EQ(pres.ctx_off.load(), 0) << "nothing set up, nothing torn down";
    EXPECT_EQ(pt_running(), 0);
    pres.ctx_ok = 1;
    EXPECT_EQ(pt_start(&cfg), 1) << "the handle was joined and released";
}

TEST_F(PresentThread, StopPresentsWhatIsQueuedAndDisposesTheRest)
{
    PtConfig cfg = config(4);
    ASSERT_EQ(pt_start(&cfg), 1);
    // Closed before the first submit, so no slot can finish early. Four slots allow three submits
    // without a wait; a fourth would need slot 0 and block before the opener exists.
    pres.gate_closed = 1;
    ASSERT_EQ(pt_submit(1, nullptr, nullptr), 1);   // slot 0 presenting (held at the gate)
    ASSERT_EQ(pt_submit(2, nullptr, nullptr), 2);   // slot 1 queued
    ASSERT_EQ(pt_submit(3, nullptr, nullptr), 3);   // slot 2 queued
    // pt_stop blocks the main thread until the queue is presented, so another thread has to open
    // the gate.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pres.gate_closed = 0;
    });
    pt_stop();
    opener.join();
    EXPECT_EQ(pres.presents.load(), 3) << "both queued slots were presented before the end";
    PtStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.presented, 3u);
    // At least 2, because the first payload may also have been queued when the later ones arrived.
    EXPECT_GE(st.max_queue_depth, 2);
    std::lock_guard<std::mutex> lock(pres.m);
    std::vector<uint64_t> d = pres.disposed;
    // Sorted because the order of disposal is not part of the check.
    std::sort(d.begin(), d.end());
    EXPECT_EQ(d, (std::vector<uint64_t>{1001, 1002, 1003})) << "results nobody took";
}

}  // namespace
