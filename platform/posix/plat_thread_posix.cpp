/*
** plat_thread_posix.cpp -- plat_thread.h on pthreads.
*/
#include "platform/plat_thread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

struct PlatThread {
  pthread_t tid;
  PlatThreadFn fn;
  void* arg;
  char name[16]; /* the system keeps at most 15 bytes plus the NUL */
};

static void* thread_start(void* p) {
  PlatThread* t = static_cast<PlatThread*>(p);
  /* Named from inside, so the name is in place before any of fn's work. */
  if (t->name[0] != '\0') pthread_setname_np(pthread_self(), t->name);
  t->fn(t->arg);
  return nullptr;
}

PlatThread* plat_thread_create(const char* name, PlatThreadFn fn, void* arg) {
  if (fn == nullptr) return nullptr;
  PlatThread* t = static_cast<PlatThread*>(calloc(1, sizeof(PlatThread)));
  if (t == nullptr) return nullptr;
  t->fn = fn;
  t->arg = arg;
  if (name != nullptr) strncpy(t->name, name, sizeof(t->name) - 1);
  if (pthread_create(&t->tid, nullptr, thread_start, t) != 0) {
    free(t);
    return nullptr;
  }
  return t;
}

void plat_thread_join(PlatThread* thread) {
  if (thread == nullptr) return;
  pthread_join(thread->tid, nullptr);
  free(thread);
}

/* Linux keeps a nice value per thread: PRIO_PROCESS with a thread id changes
** that thread alone.  Two nice steps up is "above normal" without reaching
** into the range that starves the rest of the desktop. */
static constexpr int PLAT_NICE_ABOVE_NORMAL = -2;

bool plat_thread_raise_priority(char* err, size_t err_cap) {
  const id_t tid = static_cast<id_t>(gettid());
  errno = 0;
  int now = getpriority(PRIO_PROCESS, tid);
  if (now == -1 && errno != 0) now = 0; /* unreadable: take it as normal */
  const int want = PLAT_NICE_ABOVE_NORMAL < now ? PLAT_NICE_ABOVE_NORMAL : now;
  if (want == now) return true;
  if (setpriority(PRIO_PROCESS, tid, want) == 0) return true;
  if (err != nullptr && err_cap > 0)
    snprintf(err, err_cap, "setpriority(nice %d) refused: %s", want, strerror(errno));
  return false;
}

void plat_thread_lower_priority(void) {
  const id_t tid = static_cast<id_t>(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, tid);
  if (now == -1 && errno != 0) return;
  if (now < 1) (void)setpriority(PRIO_PROCESS, tid, 1); /* best effort: the work runs either way */
}

void plat_cpu_relax(void) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#else
  __asm__ __volatile__("" ::: "memory");
#endif
}

void plat_mutex_lock(PlatMutex* mutex) { pthread_mutex_lock(&mutex->m); }
bool plat_mutex_trylock(PlatMutex* mutex) { return pthread_mutex_trylock(&mutex->m) == 0; }
void plat_mutex_unlock(PlatMutex* mutex) { pthread_mutex_unlock(&mutex->m); }

void plat_cond_wait(PlatCond* cond, PlatMutex* mutex) { pthread_cond_wait(&cond->c, &mutex->m); }

bool plat_cond_wait_ms(PlatCond* cond, PlatMutex* mutex, uint32_t timeout_ms) {
  /* PLAT_COND_INIT gives a condition variable bound to the wall clock;
  ** clockwait measures this one wait on the monotonic clock instead. */
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000u);
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000u) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int rc = pthread_cond_clockwait(&cond->c, &mutex->m, CLOCK_MONOTONIC, &deadline);
  return rc != ETIMEDOUT;
}

void plat_cond_signal(PlatCond* cond) { pthread_cond_signal(&cond->c); }
void plat_cond_broadcast(PlatCond* cond) { pthread_cond_broadcast(&cond->c); }

/* Callers that find a once-flag running sleep here.  Shared by every flag:
** the wait happens only during the first use of a flag, so contention is
** brief and rare. */
static pthread_mutex_t s_once_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_once_done = PTHREAD_COND_INITIALIZER;

enum : uint32_t { ONCE_NEW = 0, ONCE_RUNNING = 1, ONCE_DONE = 2 };

void plat_once(PlatOnce* once, void (*fn)(void* arg), void* arg) {
  if (__atomic_load_n(&once->state, __ATOMIC_ACQUIRE) == ONCE_DONE) return;
  pthread_mutex_lock(&s_once_lock);
  while (__atomic_load_n(&once->state, __ATOMIC_ACQUIRE) == ONCE_RUNNING)
    pthread_cond_wait(&s_once_done, &s_once_lock);
  if (__atomic_load_n(&once->state, __ATOMIC_ACQUIRE) == ONCE_DONE) {
    pthread_mutex_unlock(&s_once_lock);
    return;
  }
  __atomic_store_n(&once->state, ONCE_RUNNING, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&s_once_lock);

  fn(arg); /* outside the lock: it may take a long time or use other flags */

  pthread_mutex_lock(&s_once_lock);
  __atomic_store_n(&once->state, ONCE_DONE, __ATOMIC_RELEASE);
  pthread_cond_broadcast(&s_once_done);
  pthread_mutex_unlock(&s_once_lock);
}
