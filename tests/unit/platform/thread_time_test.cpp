// thread_time_test.cpp - threads, locks, condition variables, once-init, clocks.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include <atomic>

#include "platform/plat_thread.h"
#include "platform/plat_time.h"

namespace {

struct NameProbe {
  char seen[32];
};

// Runs on the new thread, so pthread_self() is the thread under test. The caller reads the copied
// name only after the join, when nothing writes to it any more.
void read_name(void* arg) {
  NameProbe* p = static_cast<NameProbe*>(arg);
  pthread_getname_np(pthread_self(), p->seen, sizeof(p->seen));
}

TEST(Thread, RunsUnderItsNameCutToWhatTheSystemKeeps) {
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"plat-worker", "plat-worker"},
      {"a-very-long-thread-name", "a-very-long-thr"},  // 15 bytes kept
  };
  for (const Case& c : cases) {
    NameProbe probe{};
    PlatThread* t = plat_thread_create(c.given, read_name, &probe);
    ASSERT_NE(t, nullptr) << c.given;
    plat_thread_join(t);
    EXPECT_STREQ(probe.seen, c.expected);
  }
  // Without a function to run no thread is made and the result is null; joining null must simply
  // return.
  EXPECT_EQ(plat_thread_create("x", nullptr, nullptr), nullptr);
  plat_thread_join(nullptr);
}

// Passed to the helper threads by pointer, so it has to outlive their joins. trylock_got starts
// out true, so the false expected first can only have been written by try_once.
struct Shared {
  PlatMutex lock = PLAT_MUTEX_INIT;
  PlatCond cond = PLAT_COND_INIT;
  long value = 0;
  bool flag = false;
  bool trylock_got = true;
};

// The addition is a separate read and write of a plain long. Two threads inside it at once could
// lose a step, and four times 100000 would then fall short of 400000.
void add_many(void* arg) {
  Shared* s = static_cast<Shared*>(arg);
  for (int i = 0; i < 100000; ++i) {
    plat_mutex_lock(&s->lock);
    s->value = s->value + 1;
    plat_mutex_unlock(&s->lock);
  }
}

void try_once(void* arg) {
  Shared* s = static_cast<Shared*>(arg);
  s->trylock_got = plat_mutex_trylock(&s->lock);
  if (s->trylock_got) plat_mutex_unlock(&s->lock);
}

TEST(Thread, MutexSerialisesIncrementsAndTrylockSeesItHeld) {
  Shared s;
  PlatThread* t[4];
  for (auto& x : t) x = plat_thread_create("adder", add_many, &s);
  for (auto* x : t) plat_thread_join(x);
  EXPECT_EQ(s.value, 400000);

  // The lock is held until the helper has been joined, so its single attempt falls wholly within
  // the held time. The second helper runs after the unlock and must get the lock.
  plat_mutex_lock(&s.lock);
  plat_thread_join(plat_thread_create("trylock", try_once, &s));
  plat_mutex_unlock(&s.lock);
  EXPECT_FALSE(s.trylock_got);
  plat_thread_join(plat_thread_create("trylock", try_once, &s));
  EXPECT_TRUE(s.trylock_got);
}

TEST(Thread, CondWaitTimesOutWithoutAWakeUp) {
  Shared s;
  plat_mutex_lock(&s.lock);
  uint64_t t0 = plat_time_ns();
  bool woke = plat_cond_wait_ms(&s.cond, &s.lock, 60);
  uint64_t waited = plat_time_ns() - t0;
  EXPECT_FALSE(plat_mutex_trylock(&s.lock));  // held again by us
  plat_mutex_unlock(&s.lock);
  EXPECT_FALSE(woke);
  EXPECT_GE(waited, 60u * 1000000u);
}

// The flag changes under the same lock the waiter holds while checking it, so the signal cannot
// slip in between that check and the wait.
void raise_flag(void* arg) {
  Shared* s = static_cast<Shared*>(arg);
  plat_sleep_ms(20);
  plat_mutex_lock(&s->lock);
  s->flag = true;
  plat_cond_signal(&s->cond);
  plat_mutex_unlock(&s->lock);
}

TEST(Thread, CondWaitReturnsWhenSignalled) {
  Shared s;
  PlatThread* t = plat_thread_create("signaller", raise_flag, &s);
  ASSERT_NE(t, nullptr);
  plat_mutex_lock(&s.lock);
  // If the flag is already up when the lock is taken, the loop never waits; a wake-up without the
  // flag waits again. Only a wait that runs its full 10 s ends the loop with the flag down.
  bool timed_out = false;
  while (!s.flag && !timed_out) timed_out = !plat_cond_wait_ms(&s.cond, &s.lock, 10000);
  plat_mutex_unlock(&s.lock);
  plat_thread_join(t);
  EXPECT_TRUE(s.flag);
  EXPECT_FALSE(timed_out);
}

struct OnceRace {
  PlatOnce once = PLAT_ONCE_INIT;
  std::atomic<int> runs{0};
  std::atomic<int> ready{0};
  std::atomic<int> saw_unfinished{0};
  std::atomic<bool> go{false};
};

// The count goes up only after the sleep, so a racer let through early still reads 0 and is
// recorded in saw_unfinished.
void slow_init(void* arg) {
  OnceRace* r = static_cast<OnceRace*>(arg);
  plat_sleep_ms(30);  // long enough for every racer to arrive meanwhile
  r->runs.fetch_add(1);
}

// Each racer reports ready and then spins, so all eight are running before go releases them
// towards plat_once together.
void race_once(void* arg) {
  OnceRace* r = static_cast<OnceRace*>(arg);
  r->ready.fetch_add(1);
  while (!r->go.load()) {
  }
  plat_once(&r->once, slow_init, r);
  if (r->runs.load() != 1) r->saw_unfinished.fetch_add(1);  // returned before init finished
}

TEST(Thread, OnceRunsExactlyOnceAndLateArrivalsWaitForIt) {
  OnceRace r;
  PlatThread* t[8];
  for (auto& x : t) x = plat_thread_create("once", race_once, &r);
  while (r.ready.load() < 8) plat_sleep_ms(0);
  r.go.store(true);
  for (auto* x : t) plat_thread_join(x);
  plat_once(&r.once, slow_init, &r);  // after the fact: nothing runs
  EXPECT_EQ(r.runs.load(), 1);
  EXPECT_EQ(r.saw_unfinished.load(), 0);
}

struct PriorityProbe {
  bool raised;
  char err[160];
  int nice_before, nice_after;
};

// On Linux the nice value belongs to the thread, and getpriority accepts a thread id, so both
// readings concern this thread alone.
void raise_priority(void* arg) {
  PriorityProbe* p = static_cast<PriorityProbe*>(arg);
  const id_t tid = static_cast<id_t>(gettid());
  p->nice_before = getpriority(PRIO_PROCESS, tid);
  p->raised = plat_thread_raise_priority(p->err, sizeof p->err);
  p->nice_after = getpriority(PRIO_PROCESS, tid);
  plat_cpu_relax();
}

// Raised for the calling thread alone, or refused with a reason (ordinary
// users may not lower a nice value).
TEST(Thread, RaisedPriorityIsTheCallingThreadsOrARefusalSaysWhy) {
  PriorityProbe probe{};
  PlatThread* t = plat_thread_create("plat-prio", raise_priority, &probe);
  ASSERT_NE(t, nullptr);
  plat_thread_join(t);
  if (probe.raised) {
    // A lower nice value means a higher priority. Starting from 0 the thread must reach -2 or
    // below; starting from -5 it may not end above -5.
    EXPECT_LE(probe.nice_after, -2);
    EXPECT_LE(probe.nice_after, probe.nice_before);
    // gettid() here names the test's thread. The helper inherited its nice value from this thread,
    // so nice_before serves as the expected value for both.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), probe.nice_before)
        << "the test's own thread keeps its priority";
  } else {
    EXPECT_NE(std::strstr(probe.err, "setpriority"), nullptr) << probe.err;
    EXPECT_EQ(probe.nice_after, probe.nice_before);
  }
}

TEST(Time, ClocksAdvanceTogetherAndSleepsLastAtLeastAsAsked) {
  EXPECT_EQ(plat_perf_frequency(), 1000000000u);
  // The starting values are read before the sleep and the end values after it, so each difference
  // covers the whole 20 ms. At 1000000000 ticks a second that is at least 20000000 ticks.
  uint64_t c0 = plat_perf_counter(), n0 = plat_time_ns(), m0 = plat_tick_ms();
  plat_sleep_ms(20);
  uint64_t n1 = plat_time_ns();
  EXPECT_GE(n1 - n0, 20u * 1000000u);
  EXPECT_GE(plat_tick_ms() - m0, 19u);  // whole milliseconds of both ends
  EXPECT_GE(plat_perf_counter() - c0, 20u * plat_perf_frequency() / 1000u);

  plat_sleep_ns(2000000);
  EXPECT_GE(plat_time_ns() - n1, 2000000u);

  uint64_t deadline = plat_time_ns() + 5000000;
  plat_sleep_until_ns(deadline);
  EXPECT_GE(plat_time_ns(), deadline);

  // Deadlines already passed and zero lengths return at once.
  uint64_t t0 = plat_time_ns();
  // Times are unsigned, so deadline minus now would wrap to a huge wait for a past deadline. The
  // one-second limit below catches that while leaving room for a busy machine.
  plat_sleep_until_ns(t0 - 1000000);
  plat_sleep_until_ns(0);
  plat_sleep_ns(0);
  plat_sleep_ms(0);
  EXPECT_LT(plat_time_ns() - t0, 1000000000u);
}

}  // namespace
