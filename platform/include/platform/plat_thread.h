/*
** plat_thread.h -- host threads, mutexes, condition variables and one-time
** initialisation.
**
** Threads are named (the name shows in debuggers and in /proc) and are
** joined exactly once.  Mutexes, condition variables and once-flags are plain
** values with static initialisers, so a module can keep them as file-static
** state without an init call: PlatMutex m = PLAT_MUTEX_INIT.  Condition
** variable time-outs are measured on the monotonic clock, so changing the wall
** clock neither shortens nor stretches a wait.
*/
#ifndef PLATFORM_PLAT_THREAD_H
#define PLATFORM_PLAT_THREAD_H

#include <cstddef>
#include <cstdint>
#include <pthread.h>

/* Threads. */
typedef struct PlatThread PlatThread;
typedef void (*PlatThreadFn)(void* arg);

/* Starts fn(arg) on a new thread called name (cut to 15 bytes, the longest
** the system keeps; null or empty leaves the inherited name).  Returns null
** when the thread cannot be created. */
PlatThread* plat_thread_create(const char* name, PlatThreadFn fn, void* arg);

/* Waits for the thread's function to return and releases the handle.  Every
** created thread must be joined exactly once, and not from itself.  A null
** handle is ignored. */
void plat_thread_join(PlatThread* thread);

/* Raises the calling thread's scheduling priority one step above normal, for
** threads whose lateness the player sees (the presenter).  Returns false with
** a sentence in err when the system refuses it (ordinary users may not raise
** a priority); the thread then simply keeps running at normal priority. */
bool plat_thread_raise_priority(char* err, size_t err_cap);

/* Lowers the calling thread's scheduling priority one step below normal,
** for background workers (texture decodes and dumps) that must not take
** time from the emulation and render threads.  Best effort: a thread
** already below normal keeps its priority, and a refusal is ignored. */
void plat_thread_lower_priority(void);

/* Tells the processor that the caller is spinning on a value another thread
** will change: one pause instruction, cheaper than a yield and kinder to a
** sibling hardware thread than an empty loop. */
void plat_cpu_relax(void);

/* Mutexes: not recursive; the thread that locked one unlocks it. */
struct PlatMutex {
  pthread_mutex_t m;
};
#define PLAT_MUTEX_INIT {PTHREAD_MUTEX_INITIALIZER}

void plat_mutex_lock(PlatMutex* mutex);
bool plat_mutex_trylock(PlatMutex* mutex); /* true when it was taken */
void plat_mutex_unlock(PlatMutex* mutex);

/* Condition variables, used with a PlatMutex the caller holds.  Wake-ups may
** be spurious: callers re-test their predicate in a loop. */
struct PlatCond {
  pthread_cond_t c;
};
#define PLAT_COND_INIT {PTHREAD_COND_INITIALIZER}

void plat_cond_wait(PlatCond* cond, PlatMutex* mutex);
/* Waits at most timeout_ms milliseconds.  Returns false when the time ran out
** without a wake-up, true otherwise (the mutex is held again either way). */
bool plat_cond_wait_ms(PlatCond* cond, PlatMutex* mutex, uint32_t timeout_ms);
void plat_cond_signal(PlatCond* cond);
void plat_cond_broadcast(PlatCond* cond);

/* One-time initialisation.  The first caller of plat_once on a flag runs
** fn(arg); callers that arrive while it runs wait until it has returned; later
** callers return at once.  fn must not call plat_once on the same flag. */
struct PlatOnce {
  uint32_t state; /* 0 not started, 1 running, 2 done; touched atomically */
};
#define PLAT_ONCE_INIT {0}

void plat_once(PlatOnce* once, void (*fn)(void* arg), void* arg);

#endif
