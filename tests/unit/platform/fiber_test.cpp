// fiber_test.cpp - fibers: switching, entry return, stacks and restart points.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/plat_fiber.h"
#include "platform/plat_thread.h"

namespace {

// Shared by the fibers of one test; each test resets it.
struct Ring {
  PlatFiber* main = nullptr;
  PlatFiber* next[3] = {};
  std::string log;
};
Ring g_ring;

void ping_entry(void* arg) {
  int* steps = static_cast<int*>(arg);
  for (int i = 0; i < 3; ++i) {
    ++*steps;
    EXPECT_NE(plat_fiber_current(), g_ring.main);
    plat_fiber_switch(g_ring.main);
  }
  // Returning hands control to the fiber that last switched here.
}

TEST(Fiber, SwitchThereAndBackThenEntryReturn) {
  g_ring = Ring{};
  g_ring.main = plat_fiber_convert_thread();
  ASSERT_NE(g_ring.main, nullptr);
  EXPECT_EQ(plat_fiber_convert_thread(), g_ring.main);  // already a fiber
  EXPECT_EQ(plat_fiber_current(), g_ring.main);

  int steps = 0;
  PlatFiber* f = plat_fiber_create(256, ping_entry, &steps);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(steps, 0);  // nothing runs before the first switch
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(plat_fiber_switch(f));
    EXPECT_EQ(steps, i);
    EXPECT_EQ(plat_fiber_current(), g_ring.main);
  }
  ASSERT_TRUE(plat_fiber_switch(f));  // the entry returns and control comes back
  EXPECT_EQ(plat_fiber_current(), g_ring.main);
  EXPECT_FALSE(plat_fiber_switch(f));  // finished: no switch
  EXPECT_TRUE(plat_fiber_switch(g_ring.main));  // to itself: nothing to do
  plat_fiber_delete(g_ring.main);               // the thread's own fiber stays
  EXPECT_EQ(plat_fiber_current(), g_ring.main);
  plat_fiber_delete(f);
}

void ring_entry(void* arg) {
  int id = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  for (int round = 0; round < 3; ++round) {
    g_ring.log += static_cast<char>('a' + id);
    plat_fiber_switch(g_ring.next[id]);
  }
}

TEST(Fiber, SeveralFibersInARingReturnToTheirLastSwitcher) {
  g_ring = Ring{};
  g_ring.main = plat_fiber_convert_thread();
  PlatFiber* f[3];
  for (int i = 0; i < 3; ++i) {
    f[i] = plat_fiber_create(128, ring_entry, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    ASSERT_NE(f[i], nullptr);
  }
  g_ring.next[0] = f[1];
  g_ring.next[1] = f[2];
  g_ring.next[2] = g_ring.main;
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(plat_fiber_switch(f[0]));
  EXPECT_EQ(g_ring.log, "abcabcabc");
  // Each fiber's last switcher was its ring neighbour; now main resumes each
  // one, so each entry's return must land back here, not at the neighbour.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(plat_fiber_switch(f[i]));
    EXPECT_EQ(plat_fiber_current(), g_ring.main);
    EXPECT_FALSE(plat_fiber_switch(f[i]));
  }
  EXPECT_EQ(g_ring.log, "abcabcabc");
  for (PlatFiber* x : f) plat_fiber_delete(x);
}

void inner_entry(void* arg) { static_cast<std::string*>(arg)->append("inner "); }

void outer_entry(void* arg) {
  std::string* log = static_cast<std::string*>(arg);
  PlatFiber* inner = plat_fiber_create(64, inner_entry, log);
  ASSERT_NE(inner, nullptr);
  log->append("outer ");
  EXPECT_TRUE(plat_fiber_switch(inner));  // inner returns here, to its creator
  log->append("outer-again ");
  plat_fiber_delete(inner);
}

TEST(Fiber, NestedEntriesReturnToTheFiberThatStartedThem) {
  PlatFiber* main = plat_fiber_convert_thread();
  std::string log;
  PlatFiber* outer = plat_fiber_create(128, outer_entry, &log);
  ASSERT_NE(outer, nullptr);
  ASSERT_TRUE(plat_fiber_switch(outer));
  EXPECT_EQ(plat_fiber_current(), main);
  EXPECT_EQ(log, "outer inner outer-again ");
  plat_fiber_delete(outer);
}

void parked_entry(void* arg) {
  volatile char frame[4096];
  frame[0] = 1;
  plat_fiber_switch(static_cast<PlatFiber*>(arg));
  ADD_FAILURE() << "a deleted fiber ran again " << static_cast<int>(frame[0]);
}

void count_entry(void* arg) { ++*static_cast<int*>(arg); }

TEST(Fiber, DeletingASuspendedFiberDiscardsItAndItsStack) {
  PlatFiber* main = plat_fiber_convert_thread();
  for (int i = 0; i < 8; ++i) {
    PlatFiber* f = plat_fiber_create(64, parked_entry, main);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(plat_fiber_switch(f));  // parks mid-function with live frames
    plat_fiber_delete(f);
  }
  // Fresh fibers, likely at the same addresses, start clean.
  int runs = 0;
  for (int i = 0; i < 8; ++i) {
    PlatFiber* f = plat_fiber_create(64, count_entry, &runs);
    ASSERT_TRUE(plat_fiber_switch(f));
    plat_fiber_delete(f);
  }
  EXPECT_EQ(runs, 8);
}

TEST(Fiber, CreateRejectsNullEntryAndSwitchNeedsAConvertedThread) {
  EXPECT_EQ(plat_fiber_create(64, nullptr, nullptr), nullptr);
  EXPECT_FALSE(plat_fiber_switch(nullptr));
  struct Probe {
    bool current_was_null = false, switch_failed = false, converted = false;
  } probe;
  PlatThread* t = plat_thread_create("fiber-probe", [](void* p) {
    Probe* pr = static_cast<Probe*>(p);
    pr->current_was_null = plat_fiber_current() == nullptr;
    int runs = 0;
    PlatFiber* f = plat_fiber_create(64, count_entry, &runs);
    pr->switch_failed = !plat_fiber_switch(f) && runs == 0;
    PlatFiber* self = plat_fiber_convert_thread();
    pr->converted = self != nullptr && plat_fiber_switch(f) && runs == 1 && plat_fiber_current() == self;
    plat_fiber_delete(f);
  }, &probe);
  ASSERT_NE(t, nullptr);
  plat_thread_join(t);
  EXPECT_TRUE(probe.current_was_null);
  EXPECT_TRUE(probe.switch_failed);
  EXPECT_TRUE(probe.converted);
}

// Recurses until the stack in use reaches target bytes below the fiber's
// first frame, touching every frame, and returns the depth reached in bytes.
__attribute__((noinline)) size_t dig(uintptr_t top, size_t target) {
  volatile char frame[1024];
  for (size_t i = 0; i < sizeof(frame); i += 256) frame[i] = static_cast<char>(i);
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  size_t used = top - here;
  size_t deepest = used >= target ? used : dig(top, target);
  return deepest + (frame[0] & 0);
}

struct DigJob {
  size_t target;
  size_t reached;
};

void dig_entry(void* arg) {
  DigJob* job = static_cast<DigJob*>(arg);
  uintptr_t top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  job->reached = dig(top, job->target);
}

TEST(Fiber, StackHoldsMostOfTheRequestedSize) {
  plat_fiber_convert_thread();
  DigJob job{200 * 1024, 0};  // of 256 KiB
  PlatFiber* f = plat_fiber_create(256, dig_entry, &job);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(plat_fiber_switch(f));
  EXPECT_GE(job.reached, job.target);
  plat_fiber_delete(f);
}

__attribute__((noinline)) size_t dig_forever(size_t depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  // The bound is far beyond any stack; it only keeps the recursion finite
  // in the compiler's eyes.
  size_t below = depth < (size_t{1} << 40) ? dig_forever(depth + 1) : 0;
  return below + static_cast<size_t>(frame[0]);
}

void overflow_entry(void*) { dig_forever(0); }

void run_off_the_stack() {
  plat_fiber_convert_thread();
  PlatFiber* f = plat_fiber_create(64, overflow_entry, nullptr);
  if (f != nullptr) plat_fiber_switch(f);
  fprintf(stderr, "the fiber survived its stack\n");
  _exit(0);
}

TEST(FiberDeathTest, RunningOffTheStackHitsTheGuardPage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer catches the fault and names it.
  EXPECT_DEATH(run_off_the_stack(), "stack-overflow");
#else
  EXPECT_EXIT(run_off_the_stack(), ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

// Restart points: a longjmp on the fiber that took the setjmp, after that
// fiber has been switched away from and back to.
jmp_buf g_restart;
PlatFiber* g_restart_main;

__attribute__((noinline)) void escape_from_deep(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return;
  if (depth == 0) longjmp(g_restart, 7);
  escape_from_deep(depth - 1);
  frame[1] = frame[0];
}

void restart_entry(void* arg) {
  int* result = static_cast<int*>(arg);
  switch (setjmp(g_restart)) {
    case 0:
      *result = 1;
      plat_fiber_switch(g_restart_main);  // suspended with the restart point set
      escape_from_deep(50);
      *result = -1;  // not reached
      break;
    case 7:
      *result += 70;
      break;
    default:
      *result = -2;
  }
}

TEST(Fiber, LongjmpToARestartPointOnTheSameFiber) {
  g_restart_main = plat_fiber_convert_thread();
  int result = 0;
  PlatFiber* f = plat_fiber_create(256, restart_entry, &result);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(plat_fiber_switch(f));
  EXPECT_EQ(result, 1);
  ASSERT_TRUE(plat_fiber_switch(f));  // jumps back to setjmp, then returns
  EXPECT_EQ(result, 71);
  plat_fiber_delete(f);
}

}  // namespace
