/*
** plat_crash.h -- what crash and exit reports need of the system.
**
** Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are caught on an
** alternate signal stack and described in a PlatFaultInfo; after the
** caller's handler has returned the signal is raised again with its default
** action, so the process still dies by it.  The interrupt, termination and
** hang-up signals are not handled in signal context at all: their handler
** only writes the signal number into a pipe, and a thread of its own calls
** the caller's function with it, where any code may run.
**
** The functions marked signal-safe allocate nothing, take no lock and call
** only system calls that may run inside a signal handler, so a fatal
** handler can use them whatever state the heap and stdio are in.
*/
#ifndef PLATFORM_PLAT_CRASH_H
#define PLATFORM_PLAT_CRASH_H

#include <cstddef>
#include <cstdint>

/* The machine state of a fatal signal.  exception_code is the structured-
** exception code a Windows build reports for the same fault, so one report
** reader serves both: SIGSEGV and SIGBUS 0xC0000005 (access violation),
** SIGILL 0xC000001D (illegal instruction), SIGFPE by si_code 0xC0000094
** (integer divide by zero), 0xC0000095 (integer overflow), 0xC000008E (float
** divide by zero), 0xC0000091 (float overflow), 0xC0000093 (float
** underflow), 0xC000008F (inexact result), else 0xC0000090 (invalid float
** operation); SIGABRT 0xC0000409 (is_abort set; its report names the signal
** instead). */
struct PlatFaultInfo {
  int signal;          /* signal number */
  int code;            /* si_code: why the system sent it (> 0 a fault, <= 0 sent by a process) */
  bool is_abort;       /* SIGABRT */
  uint32_t exception_code;
  int access;          /* for SIGSEGV and SIGBUS: 0 read, 1 write, 8 instruction fetch; -1 otherwise */
  uint64_t fault_addr; /* si_addr of SIGSEGV and SIGBUS, 0 for the others */
  uint64_t pc, sp;     /* instruction and stack pointer of the interrupted code */
  uint64_t rax, rcx, rdx, r8, r9; /* x86-64 general registers (0 on other machines) */
  uint64_t thread_id;  /* system thread id of the faulting thread */
};

/* Called on the alternate stack of the thread that received the signal. */
typedef void (*PlatFatalSignalFn)(const PlatFaultInfo* fault);

/* Installs fn for the five fatal signals and gives the calling thread an
** alternate signal stack of its own (a stack overflow on that thread is
** still reported).  Other threads reach fn on their own stack.  A second
** call replaces fn.  False when a handler could not be installed. */
bool plat_crash_install_fatal(PlatFatalSignalFn fn);

/* Catches SIGINT, SIGTERM and SIGHUP and starts the thread "psx-signals",
** which calls fn(signal number) for each one received, outside signal
** context.  Returns false when the pipe, the thread or a handler could not
** be set up (nothing is left installed then).  Once only; later calls
** return true and change nothing. */
bool plat_crash_install_exit_signals(void (*fn)(int signal));

/* Signal-safe.  Copies up to len bytes from address addr of this process
** into dst without ever faulting; returns the number copied, which stops
** short at the first unreadable page. */
size_t plat_safe_read(uint64_t addr, void* dst, size_t len);

/* A mapping of this process's address space. */
struct PlatRegion {
  uint64_t lo, hi;   /* [lo, hi) */
  uint64_t offset;   /* file offset of lo, 0 for anonymous memory */
  bool readable, writable, executable;
  bool image;        /* mapped from a file (a program or library) */
};

/* Signal-safe.  The mapping holding addr; false when none does.  When path
** is not null it receives the mapped file's path (empty for anonymous
** memory), cut to cap - 1 bytes. */
bool plat_region_of(uint64_t addr, PlatRegion* out, char* path, size_t cap);

/* Signal-safe.  The running executable's load base and the range of its
** executable mappings [*text_lo, *text_hi), all as addresses; false when
** they cannot be found. */
bool plat_main_image(uint64_t* base, uint64_t* text_lo, uint64_t* text_hi);

/* The file holding addr and that file's load base, through the dynamic
** linker's tables (they are only written while a library is loaded or
** unloaded); the path is the mapped file's own, as the system names the
** mapping, so a library loaded through a descriptor is named by its file.
** False, with path empty and *base 0, when no loaded file holds it. */
bool plat_module_of(uint64_t addr, char* path, size_t cap, uint64_t* base);

/* Why a signal-safe write failed: the first step that failed, as a phrase
** ("cannot create its temporary file", "cannot write it", "cannot flush it",
** "cannot close it", "cannot move it into place"; null when none did), and
** errno at that step (0 when none was set). */
struct PlatSafeFailure {
  const char* step;
  int err_no;
};

/* Signal-safe.  Writes len bytes as the whole new content of path: a
** temporary file "<path>.<pid>.tmp" is written and renamed onto path, so a
** reader sees the old file or the new one, never a part.  No flush to the
** device (the file is a report, not data).  False when the file could not
** be written, with the reason in *why (when given); no temporary is left
** behind. */
bool plat_write_file_replace(const char* path, const void* data, size_t len, PlatSafeFailure* why = nullptr);

/* Signal-safe.  The system's text for an errno value, without the locale
** ("no system error given" for 0). */
const char* plat_errno_text(int err_no);

/* Signal-safe.  The same written in pieces: begin opens "<path>.<pid>.tmp",
** write appends (false once any write failed), commit closes it (after a
** flush to the device when asked) and renames it onto path, or removes it
** when anything failed; abort removes it.  A failed begin leaves nothing.
** why holds the first failure. */
struct PlatSafeFile {
  int  fd;
  bool failed;
  PlatSafeFailure why;
  char path[4096];
  char tmp[4128];
};
bool plat_safe_file_begin(PlatSafeFile* f, const char* path);
bool plat_safe_file_write(PlatSafeFile* f, const void* data, size_t len);
bool plat_safe_file_commit(PlatSafeFile* f, bool flush_to_device);
/* As commit, but never replaces a file: false (and the temporary removed)
** when something already has the name. */
bool plat_safe_file_commit_new(PlatSafeFile* f, bool flush_to_device);
void plat_safe_file_abort(PlatSafeFile* f);

/* Signal-safe.  Writes text to the standard error stream (no buffering). */
void plat_write_stderr(const char* text);

/* Signal-safe.  System id of the calling thread (never 0). */
uint64_t plat_thread_id(void);

/* Signal-safe.  Seconds since 1970-01-01 UTC. */
int64_t plat_wall_seconds(void);

/* Signal-safe.  True when the current user may create files in dir. */
bool plat_dir_writable(const char* dir);

/* Signal-safe.  The absolute current directory in buf; 0 when it does not
** fit, else its length. */
size_t plat_current_dir(char* buf, size_t cap);

/* Signal-safe.  Ends the process at once with code, running no exit
** handler and no destructor. */
[[noreturn]] void plat_exit_now(int code);

#endif
