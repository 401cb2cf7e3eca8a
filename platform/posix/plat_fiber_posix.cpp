/*
** plat_fiber_posix.cpp -- fibers on ucontext, with guard-paged mmap stacks.
**
** Design notes
**  (1) Every thread has one fiber record of its own (t_thread_fiber), used once
**      the thread is converted; it has no mapping and is never freed.  Created
**      fibers own a mapping: one PROT_NONE guard page, then the stack above it.
**  (2) t_current is the running fiber of the thread, null until conversion.
**      It changes only in plat_fiber_switch and when an entry returns, always
**      just before control moves, so code on the new stack reads it correctly.
**  (3) resumer is the fiber that last switched to a fiber.  It is where an
**      entry function's return goes; it is suspended inside its own
**      plat_fiber_switch call at that moment unless it has finished since, and
**      a finished resumer ends the process (resuming it would run a stack
**      whose frames are gone).
**  (4) AddressSanitizer keeps its own idea of the current stack.  Each switch
**      is bracketed by __sanitizer_start_switch_fiber (before, naming the
**      stack being entered) and __sanitizer_finish_switch_fiber (after, on the
**      new stack).  A thread's own stack bounds are not known up front; they
**      are learned from finish_switch the first time the thread switches away,
**      which is always before anything can switch back to it.  A finishing
**      fiber passes a null fake-stack slot, which tells the sanitizer that
**      its stack is being left for good.
*/
#include "platform/plat_fiber.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define PLAT_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAT_FIBER_ASAN 1
#endif
#endif
#ifndef PLAT_FIBER_ASAN
#define PLAT_FIBER_ASAN 0
#endif

#if PLAT_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

struct PlatFiber {
  ucontext_t ctx;          /* saved registers while suspended */
  PlatFiberFn entry;       /* null for a thread's own fiber */
  void* arg;
  PlatFiber* resumer;      /* see (3) */
  void* map;               /* guard page + stack; null for a thread's own fiber */
  size_t map_size;
  void* stack_lo;          /* lowest usable stack byte */
  size_t stack_size;       /* usable bytes above stack_lo */
  bool finished;           /* the entry function has returned */
  void* asan_fake_stack;   /* sanitizer's fake-stack handle while suspended */
};

static thread_local PlatFiber t_thread_fiber;     /* see (1) */
static thread_local PlatFiber* t_current;         /* see (2) */
static thread_local PlatFiber* t_switched_from;   /* the fiber that gave up control last */

static void fiber_fatal(const char* what) {
  fprintf(stderr, "vandrosel runtime: fiber: %s\n", what);
  abort();
}

/* Called on the stack being entered, right after control arrived. */
static void asan_arrived(PlatFiber* self) {
#if PLAT_FIBER_ASAN
  const void* from_lo = nullptr;
  size_t from_size = 0;
  __sanitizer_finish_switch_fiber(self->asan_fake_stack, &from_lo, &from_size);
  PlatFiber* from = t_switched_from;
  if (from != nullptr && from->map == nullptr) {
    from->stack_lo = const_cast<void*>(from_lo);
    from->stack_size = from_size;
  }
#else
  (void)self;
#endif
}

/* Called on the stack being left, right before control moves; a null slot
** means the stack is never resumed. */
static void asan_leaving(void** fake_stack_slot, const PlatFiber* to) {
#if PLAT_FIBER_ASAN
  __sanitizer_start_switch_fiber(fake_stack_slot, to->stack_lo, to->stack_size);
#else
  (void)fake_stack_slot;
  (void)to;
#endif
}

/* First frame of every created fiber; never returns. */
static void fiber_main(void) {
  PlatFiber* self = t_current;
  asan_arrived(self);
  self->entry(self->arg);

  self->finished = true;
  PlatFiber* back = self->resumer;
  if (back == nullptr || back->finished)
    fiber_fatal("fiber entry returned and the fiber that switched to it has finished");
  t_current = back;
  t_switched_from = self;
  asan_leaving(nullptr, back);
  setcontext(&back->ctx);
  fiber_fatal("setcontext failed after a fiber entry returned");
}

PlatFiber* plat_fiber_convert_thread(void) {
  if (t_current == nullptr) t_current = &t_thread_fiber;
  return t_current;
}

PlatFiber* plat_fiber_current(void) { return t_current; }

bool plat_stack_bounds(uintptr_t* lo, uintptr_t* hi) {
  const PlatFiber* f = t_current;
  if (f != nullptr && f->map != nullptr) {
    *lo = reinterpret_cast<uintptr_t>(f->stack_lo);
    *hi = *lo + f->stack_size;
    return true;
  }
  static thread_local uintptr_t t_lo, t_hi;
  static thread_local bool t_known;
  if (!t_known) {
    t_known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* base = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &base, &size) == 0) {
        t_lo = reinterpret_cast<uintptr_t>(base);
        t_hi = t_lo + size;
      }
      pthread_attr_destroy(&attr);
    }
  }
  *lo = t_lo;
  *hi = t_hi;
  return t_hi != 0;
}

PlatFiber* plat_fiber_create(uint32_t stack_kb, PlatFiberFn entry, void* arg) {
  if (entry == nullptr) return nullptr;
  long page_l = sysconf(_SC_PAGESIZE);
  size_t page = page_l > 0 ? static_cast<size_t>(page_l) : 4096u;
  size_t kb = stack_kb < PLAT_FIBER_MIN_STACK_KB ? PLAT_FIBER_MIN_STACK_KB : stack_kb;
  size_t stack = (kb * 1024u + page - 1) / page * page;
  size_t total = stack + page;

  PlatFiber* f = static_cast<PlatFiber*>(calloc(1, sizeof(PlatFiber)));
  if (f == nullptr) return nullptr;
  void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (map == MAP_FAILED) {
    free(f);
    return nullptr;
  }
  /* Stacks grow down: the guard page is the lowest page of the mapping. */
  if (mprotect(map, page, PROT_NONE) != 0 || getcontext(&f->ctx) != 0) {
    munmap(map, total);
    free(f);
    return nullptr;
  }
  f->entry = entry;
  f->arg = arg;
  f->map = map;
  f->map_size = total;
  f->stack_lo = static_cast<char*>(map) + page;
  f->stack_size = stack;
  f->ctx.uc_stack.ss_sp = f->stack_lo;
  f->ctx.uc_stack.ss_size = stack;
  f->ctx.uc_link = nullptr; /* fiber_main never returns */
  makecontext(&f->ctx, fiber_main, 0);
  return f;
}

bool plat_fiber_switch(PlatFiber* to) {
  PlatFiber* cur = t_current;
  if (cur == nullptr || to == nullptr || to->finished) return false;
  if (to == cur) return true;
  to->resumer = cur;
  t_current = to;
  t_switched_from = cur;
  asan_leaving(&cur->asan_fake_stack, to);
  if (swapcontext(&cur->ctx, &to->ctx) != 0) fiber_fatal("swapcontext failed");
  /* Back on cur's stack: someone switched to us, or a fiber we resumed ended. */
  asan_arrived(cur);
  return true;
}

void plat_fiber_delete(PlatFiber* fiber) {
  if (fiber == nullptr || fiber == t_current || fiber->map == nullptr) return;
#if PLAT_FIBER_ASAN
  /* Frames of a suspended fiber leave poisoned redzones behind; the next
  ** mapping at this address must not inherit them. */
  __asan_unpoison_memory_region(fiber->stack_lo, fiber->stack_size);
#endif
  munmap(fiber->map, fiber->map_size);
  free(fiber);
}
