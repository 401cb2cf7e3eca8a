/*
** plat_fiber.h -- cooperative fibers: several stacks taken in turn by one
** thread.
**
** A thread first turns itself into a fiber (plat_fiber_convert_thread); it
** can then create fibers, each with its own stack, and pass control between
** them with plat_fiber_switch.  Exactly one fiber of a thread runs at a time
** and a switch returns only when some fiber switches back.  Fibers belong to
** the thread that created them and are never switched to from another thread.
**
** Stacks are private mappings with an inaccessible guard page below them, so
** running off the end of a stack faults at once instead of overwriting
** whatever lies beneath.
**
** When a fiber's entry function returns, the fiber is finished and control
** passes to the fiber that last switched to it, whose plat_fiber_switch call
** then returns.  That fiber must still exist; if it has finished meanwhile
** the process ends with a message, since there is nowhere sound to go.  A
** finished fiber cannot be switched to again; it can only be deleted.
**
** setjmp/longjmp work within one fiber: a longjmp must target a setjmp taken
** on the fiber that performs it.  Under AddressSanitizer every switch tells
** the sanitizer which stack is being entered, so it follows the fibers.
*/
#ifndef PLATFORM_PLAT_FIBER_H
#define PLATFORM_PLAT_FIBER_H

#include <cstdint>

typedef struct PlatFiber PlatFiber;
typedef void (*PlatFiberFn)(void* arg);

/* The smallest stack a fiber gets; smaller requests are raised to it. */
#define PLAT_FIBER_MIN_STACK_KB 64u

/* Makes the calling thread a fiber so it can switch to others, and returns
** it.  A thread that already is one gets its running fiber back.  Never fails;
** the record lives as long as the thread. */
PlatFiber* plat_fiber_convert_thread(void);

/* The fiber running on the calling thread, or null before the thread has
** been converted. */
PlatFiber* plat_fiber_current(void);

/* Creates a fiber that will run entry(arg) on a stack of stack_kb KiB (rounded
** up to whole pages, at least PLAT_FIBER_MIN_STACK_KB) when it is first
** switched to.  Returns null when the stack cannot be mapped or entry is
** null. */
PlatFiber* plat_fiber_create(uint32_t stack_kb, PlatFiberFn entry, void* arg);

/* Suspends the running fiber and resumes `to`.  Returns true when control has
** come back to the caller; returns false at once, without switching, when the
** calling thread is not a fiber, `to` is null, or `to` has finished.
** Switching to the running fiber returns true at once. */
bool plat_fiber_switch(PlatFiber* to);

/* The bounds [*lo, *hi) of the stack the caller runs on: the running fiber's
** own stack, or the thread's stack when the thread runs on its own fiber or
** was never converted (looked up once per thread).  False, with both
** outputs 0, when the thread's stack bounds cannot be found. */
bool plat_stack_bounds(uintptr_t* lo, uintptr_t* hi);

/* Releases a fiber and its stack.  A suspended fiber is discarded without
** running further (nothing on its stack is unwound).  The running fiber and a
** converted thread's own fiber are not deleted (the call does nothing); null
** is ignored. */
void plat_fiber_delete(PlatFiber* fiber);

#endif
