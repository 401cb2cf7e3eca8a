/*
** plat_process.h -- running external programs as child processes.
**
** A child is started from an argument vector; no command shell is involved,
** so arguments reach the program exactly as given and none of their
** characters has a special meaning.  Each child leads a process group of its
** own, which holds everything it starts in turn: plat_process_kill ends the
** whole group, and closing the handle of a child that is still running does
** the same.  The child's standard input is /dev/null (a process outside the
** terminal's foreground group must not read it); its standard output and
** standard error together go to a pipe the caller reads, to a file, or to
** the caller's own streams.  No descriptor of the caller leaks into a child
** apart from those three, and a lock the caller shares with it.
**
** One thread may read a child's output while another waits for it or kills
** it; closing the handle must wait until both are done with it.
**
** A program that must outlive the caller (another build of the program taking
** the process over) is started detached instead: it gets no handle, so
** nothing here ever kills or waits for it.
*/
#ifndef PLATFORM_PLAT_PROCESS_H
#define PLATFORM_PLAT_PROCESS_H

#include <cstddef>
#include <cstdint>

typedef struct PlatProcess PlatProcess;
struct PlatLock; /* plat_fs.h */

enum PlatOutput {
  PLAT_OUTPUT_PIPE = 0, /* read with plat_process_read */
  PLAT_OUTPUT_FILE,     /* output_path, created or truncated */
  PLAT_OUTPUT_INHERIT,  /* the caller's standard output and error */
};

struct PlatSpawnOptions {
  const char* const* argv;  /* program and arguments, null-terminated; argv[0]
                               without a slash is searched along PATH */
  const char* const* envp;  /* "NAME=value" entries, null-terminated; null
                               passes the caller's environment */
  const char* cwd;          /* working directory; null keeps the caller's */
  PlatOutput output;
  const char* output_path;  /* for PLAT_OUTPUT_FILE */
  bool lower_priority;      /* run the child (and what it starts) below the
                               caller's priority: a long build beside play */
  uint64_t max_file_bytes;  /* not 0: no file the child (or what it starts)
                               writes may grow past this many bytes; a write
                               beyond fails (EFBIG, SIGXFSZ is ignored) and
                               the file keeps the bytes up to the bound; and
                               the child ends (SIGKILL) when the thread that
                               started it ends, the program's end however it
                               comes included, so a long job never outlives
                               its caller */
  const PlatLock* shared_lock; /* not null: the child holds this lock too,
                               through its descriptor 3, and what it starts
                               holds it while it keeps that descriptor open;
                               the lock goes when its last holder has ended
                               or let it go, so a job keeps it when the
                               caller that started it is killed.  For
                               plat_process_spawn only, and not with
                               max_file_bytes. */
};

/* Starts the child.  Returns null on failure with a message naming the
** program (or the output file) in err, when err_cap > 0. */
PlatProcess* plat_process_spawn(const PlatSpawnOptions* opt, char* err, size_t err_cap);

/* Reads the child's output (PLAT_OUTPUT_PIPE only).  Blocks until some is
** available; returns the byte count, 0 once every process of the group has
** closed the pipe, or -1 on error or for another output mode. */
long plat_process_read(PlatProcess* proc, void* buf, size_t cap);

/* Waits up to timeout_ms milliseconds (a negative value waits without limit)
** for the child to exit.  Returns 1 when it has exited, with its exit status
** in *exit_code (128 + signal number when a signal ended it); 0 when the time
** ran out; -1 on error.  Once it has returned 1, later calls return 1 again
** with the same code. */
int plat_process_wait(PlatProcess* proc, int64_t timeout_ms, int* exit_code);

/* Sends SIGKILL to the child's process group: the child and whatever it
** started that is still in the group.  Reap the child with plat_process_wait
** afterwards.  Returns false when no process of the group was left. */
bool plat_process_kill(PlatProcess* proc);

/* Releases the handle.  A child that has not been waited for to the end is
** killed with its group and reaped first, so no process outlives its handle
** unnoticed.  Null is ignored. */
void plat_process_close(PlatProcess* proc);

/* Starts the program detached: it is not this process's child (an
** intermediate process that ends at once parents it to the system), runs in a
** session of its own, away from the caller's terminal and process group, and
** keeps running when the caller ends.  Arguments, environment, working
** directory and descriptors are handled as for plat_process_spawn; the
** output goes to a file or to the caller's own streams (PLAT_OUTPUT_PIPE is
** refused, nobody would read it).  Returns true once the program itself is
** running (its exec succeeded); false with a message naming the program in
** err, when err_cap > 0, when it could not be started. */
bool plat_process_start_detached(const PlatSpawnOptions* opt, char* err, size_t err_cap);

/* Replaces this process with a new run of its own executable (the file the
** kernel started, whatever it is called now) with the null-terminated argv,
** the same environment and descriptors.  Returns only on failure, false with
** a message in err, when err_cap > 0. */
bool plat_process_exec_self(const char* const* argv, char* err, size_t err_cap);

/* Replaces this process with the program at argv[0] (a path: it is not
** searched along PATH), started in the folder cwd when that is not null,
** with the null-terminated argv, the environment envp ("NAME=value" entries,
** null-terminated; null keeps this process's) and the same descriptors: a
** newly built program taking over from this one.  Returns only on failure,
** false with a message in err, when err_cap > 0, and the caller's working
** folder restored. */
bool plat_process_exec(const char* const* argv, const char* const* envp, const char* cwd, char* err,
                       size_t err_cap);

/* Makes the processes this thread forks from now on, until the call with
** false, end with it: each gets SIGKILL when the forking thread ends, the
** whole process's end included, and one whose parent is already gone ends at
** once.  For a library that shows a window from a forked copy of the caller
** (a message box) and waits for it: ended while it waits, the caller must not
** leave that copy on the screen.  Only forks of the calling thread while the
** switch is on are affected, so the children plat_process_spawn starts
** (without fork handlers; a bounded one ends with its thread by its own
** rule, see max_file_bytes) and detached programs are not.  Returns the
** previous setting. */
bool plat_forks_end_with_thread(bool on);

/* Whether the process with this id is one of this program's runs: it runs,
** as this user, a program file of the same name as this process's (a file
** since replaced by a newer build counts by its name).  False when no such
** process runs, when it is another user's or another program (its id used
** again), and for 0.  For telling whether what a run left under its process
** id (a work folder, say) is still held. */
bool plat_process_runs_this_program(uint32_t pid);

#endif
