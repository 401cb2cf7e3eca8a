/*
** plat_thread_capture.h -- reading another thread's call stack while it runs,
** for freeze reports, and naming the code addresses found there.
**
** One thread (the emulation thread) registers itself as the target.  Any
** other thread may then ask for its stack: the target is interrupted for as
** long as it takes to walk its own frames into a preallocated buffer, and
** goes on.  One capture runs at a time; a target that does not answer in
** time (it blocks the interruption, or is stopped) gives no stack, and its
** late answer is never taken for a later capture's.
**
** Symbol look-ups run on the caller's thread after a capture, never inside
** the interruption; they may allocate and take locks.
*/
#ifndef PLATFORM_PLAT_THREAD_CAPTURE_H
#define PLATFORM_PLAT_THREAD_CAPTURE_H

#include <cstddef>
#include <cstdint>

/* Registers the calling thread as the capture target (again: the new
** caller replaces the old one).  False when the interruption cannot be set
** up; captures then give no stack. */
bool plat_capture_register_current(void);

/* Writes up to max program counters of the target's stack into pcs, the
** interrupted instruction first, waiting at most timeout_ms for it.
** Returns the count, or -1 when there is no target, the caller is the
** target itself, another capture is running or the target did not answer
** in time. */
int plat_capture_stack(uint64_t* pcs, int max, int timeout_ms);

/* What is known of one code address. */
struct PlatSymbol {
  char     name[512];     /* demangled function name, "" when unknown */
  uint64_t displacement;  /* pc minus the function's start */
  char     module[256];   /* file of the executable or shared object, "" when unknown */
  uint64_t rva;           /* pc minus the module's load address */
  char     file[256];     /* source file, "" when unknown */
  int      line;          /* source line, 0 when unknown */
};

/* Fills out for pc; false when nothing at all is known of it. */
bool plat_symbolize(uint64_t pc, PlatSymbol* out);

#endif
