/*
** plat_process_posix.cpp -- plat_process.h on posix_spawn.
**
** Design notes
**  (1) posix_spawnp runs the program directly from argv; nothing is parsed
**      by a shell.  glibc reports a failed exec as the spawn's own error, so
**      "program not found" is an error of plat_process_spawn, not an exit
**      status.
**  (2) Every descriptor this file opens is close-on-exec, and the child closes
**      every descriptor from 3 up before the program starts; it gets its three
**      standard descriptors through file actions (dup2 clears the flag on the
**      copy).  So no child inherits another child's pipe end, and end-of-output
**      arrives when this child's group has closed its copies.
**  (3) The child leads a new process group (pid == pgid) and starts with an
**      empty signal mask and default dispositions, whatever the caller had
**      blocked or ignored.
**  (4) Waiting with a time-out polls a pidfd, which becomes readable when the
**      child exits; where the kernel has none, it re-checks with a short,
**      growing sleep.  The child is reaped with waitpid in both cases.
**  (5) A detached start forks twice: the intermediate process opens a new
**      session, forks the program and ends at once, so the program is
**      reparented to the system and nothing of the caller's waits for it,
**      kills it or leaves it a zombie.  Between fork and exec only
**      async-signal-safe calls run (the caller may have other threads whose
**      locks the copy inherits); everything else, the PATH search included,
**      is prepared before the first fork.  The program reports a failed exec
**      through a close-on-exec pipe, so the caller reads either the exec's
**      error number or, once the exec succeeded, end of file.
**  (6) A lower-priority child gets a nice value PLAT_LOWER_NICE above the
**      caller's, set on its pid as soon as the spawn returns; posix_spawn
**      has no attribute for it.  The programs it starts later inherit it.
**      The caller's own priority never changes.
**  (7) plat_forks_end_with_thread works through fork handlers registered
**      once: the parent's handler notes the forking process's id, the
**      child's asks the kernel for SIGKILL when the forking thread ends
**      (PR_SET_PDEATHSIG) and then checks that its parent is still that
**      process, since the parent may have ended before the request was
**      made.  The switch is per thread, so forks on other threads (and the
**      detached start's, which must outlive the caller) are untouched.
**  (8) A child with a file-size bound cannot come from posix_spawn, which
**      has no attribute for resource limits, and the caller's own limit
**      must not change (its other threads keep writing saves): the child is
**      forked, and between fork and exec it sets what the file actions and
**      attributes of (2) and (3) set, then RLIMIT_FSIZE, soft and hard, and
**      ignores SIGXFSZ so that a write past the bound fails with EFBIG
**      rather than ending the program with a core file.  As in (5), only
**      async-signal-safe calls run there, the PATH search is done before
**      the fork, and a failed exec comes back through a close-on-exec pipe.
**  (9) A bounded child is a long job writing a large file for the caller
**      (a derived disc image): it must not go on when the caller is killed
**      or ends.  So it asks the kernel for SIGKILL when the forking thread
**      ends (PR_SET_PDEATHSIG, kept across the exec), which covers every way
**      the program ends, SIGKILL included; then it checks that its parent
**      is still the process that forked it, since that one may have ended
**      before the request was made, and ends at once if not.
**  (10) A lock shared with a child reaches it as descriptor 3, a copy of
**      the caller's open file: a flock belongs to the open file, so the
**      lock is held while any process keeps a descriptor of it, the caller
**      being killed included.  The copy the file actions place is made at
**      4 or above first, so that the dup2 onto 3 is a real copy (which
**      clears close-on-exec) and cannot meet the output pipe's end.
*/
#include "platform/plat_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <climits>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/plat_time.h"
#include "plat_lock_posix.h"

extern char** environ;

struct PlatProcess {
  pid_t pid;       /* also the process group id, see (3) */
  int out_fd;      /* read end of the output pipe; -1 for other modes */
  int pidfd;       /* -1 when the kernel offers none, see (4) */
  bool reaped;     /* waitpid has collected the child */
  int exit_code;   /* valid once reaped */
};

static void set_err(char* err, size_t cap, const char* fmt, const char* a, const char* b) {
  if (err != nullptr && cap > 0) snprintf(err, cap, fmt, a, b);
}

static void close_fd(int fd) {
  if (fd >= 0) close(fd);
}

static int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

/* See (6): best effort; the child runs either way. */
static constexpr int PLAT_LOWER_NICE = 10;
static void lower_child_priority(pid_t pid) {
  errno = 0;
  int mine = getpriority(PRIO_PROCESS, 0);
  if (mine == -1 && errno != 0) mine = 0;
  int want = mine + PLAT_LOWER_NICE;
  if (want > 19) want = 19;
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(pid), want);
}

/* The child of (1) to (3) and (9) through posix_spawnp; 0 with *pid set,
** else the error number. */
static int spawn_plain(const PlatSpawnOptions* opt, int child_fd, pid_t* pid) {
  int lock_fd = -1;
  if (opt->shared_lock != nullptr) {
    lock_fd = fcntl(plat_lock_descriptor(opt->shared_lock), F_DUPFD_CLOEXEC, 4);
    if (lock_fd < 0) return errno;
  }
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  int rc = posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && child_fd >= 0) rc = posix_spawn_file_actions_adddup2(&fa, child_fd, 1);
  if (rc == 0 && child_fd >= 0) rc = posix_spawn_file_actions_adddup2(&fa, child_fd, 2);
  if (rc == 0 && lock_fd >= 0) rc = posix_spawn_file_actions_adddup2(&fa, lock_fd, 3);
  /* Descriptors other code opened without close-on-exec stay behind too. */
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa, lock_fd >= 0 ? 4 : 3);
  if (rc == 0 && opt->cwd != nullptr) rc = posix_spawn_file_actions_addchdir_np(&fa, opt->cwd);

  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  sigdelset(&all_signals, SIGKILL);
  sigdelset(&all_signals, SIGSTOP);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &no_signals);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all_signals);
  if (rc == 0) {
    char* const* envp = opt->envp != nullptr ? const_cast<char* const*>(opt->envp) : environ;
    rc = posix_spawnp(pid, opt->argv[0], &fa, &attr, const_cast<char* const*>(opt->argv), envp);
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close_fd(lock_fd);
  return rc;
}

static int spawn_bounded(const PlatSpawnOptions* opt, int child_fd, pid_t* pid);

PlatProcess* plat_process_spawn(const PlatSpawnOptions* opt, char* err, size_t err_cap) {
  if (err != nullptr && err_cap > 0) err[0] = '\0';
  if (opt == nullptr || opt->argv == nullptr || opt->argv[0] == nullptr || opt->argv[0][0] == '\0') {
    set_err(err, err_cap, "cannot start process: %s%s", "no program given", "");
    return nullptr;
  }
  const char* prog = opt->argv[0];
  if (opt->cwd != nullptr) {
    /* Checked here so the message names the directory; the spawn itself
    ** would only say "No such file or directory". */
    struct stat st;
    if (stat(opt->cwd, &st) != 0 || !S_ISDIR(st.st_mode)) {
      set_err(err, err_cap, "cannot start %s: working directory %s is not a directory", prog, opt->cwd);
      return nullptr;
    }
  }

  int out_fd = -1, child_fd = -1;
  if (opt->output == PLAT_OUTPUT_PIPE) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      set_err(err, err_cap, "cannot start %s: pipe: %s", prog, strerror(errno));
      return nullptr;
    }
    out_fd = fds[0];
    child_fd = fds[1];
  } else if (opt->output == PLAT_OUTPUT_FILE) {
    if (opt->output_path == nullptr || opt->output_path[0] == '\0') {
      set_err(err, err_cap, "cannot start %s: %s", prog, "no output file given");
      return nullptr;
    }
    child_fd = open(opt->output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (child_fd < 0) {
      int e = errno;
      char why[600];
      snprintf(why, sizeof(why), "cannot open output file %s: %s", opt->output_path, strerror(e));
      set_err(err, err_cap, "cannot start %s: %s", prog, why);
      return nullptr;
    }
  }

  pid_t pid = -1;
  int rc = 0;
  if (opt->max_file_bytes != 0 && opt->shared_lock != nullptr) rc = EINVAL;
  else if (opt->max_file_bytes != 0) rc = spawn_bounded(opt, child_fd, &pid);
  else rc = spawn_plain(opt, child_fd, &pid);
  close_fd(child_fd); /* the child holds its own copies now */
  if (rc != 0) {
    close_fd(out_fd);
    set_err(err, err_cap, "cannot start %s: %s", prog, strerror(rc));
    return nullptr;
  }

  if (opt->lower_priority) lower_child_priority(pid);
  PlatProcess* p = static_cast<PlatProcess*>(calloc(1, sizeof(PlatProcess)));
  if (p == nullptr) {
    /* The child runs but cannot be tracked: end it rather than leak it. */
    kill(-pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close_fd(out_fd);
    set_err(err, err_cap, "cannot start %s: %s", prog, "out of memory");
    return nullptr;
  }
  p->pid = pid;
  p->out_fd = out_fd;
  /* Called directly: the C library's wrapper header of this release lacks C
  ** linkage.  A pidfd is close-on-exec by design. */
  p->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  p->exit_code = -1;
  return p;
}

long plat_process_read(PlatProcess* proc, void* buf, size_t cap) {
  if (proc == nullptr || proc->out_fd < 0) return -1;
  ssize_t n;
  do {
    n = read(proc->out_fd, buf, cap);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

/* Collects the child if it has exited (or waits for it when block is set).
** Returns 1 reaped, 0 still running, -1 error. */
static int reap(PlatProcess* proc, bool block) {
  if (proc->reaped) return 1;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(proc->pid, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (r == 0) return 0;
  proc->reaped = true;
  proc->exit_code = decode_status(status);
  return 1;
}

int plat_process_wait(PlatProcess* proc, int64_t timeout_ms, int* exit_code) {
  if (proc == nullptr) return -1;
  int r = reap(proc, timeout_ms < 0);
  if (r == 0) {
    uint64_t deadline = plat_tick_ms() + static_cast<uint64_t>(timeout_ms);
    uint32_t nap_ms = 1; /* fallback re-check interval, see (4) */
    while ((r = reap(proc, false)) == 0) {
      uint64_t now = plat_tick_ms();
      if (now >= deadline) return 0;
      uint64_t left = deadline - now;
      if (proc->pidfd >= 0) {
        struct pollfd pfd = {proc->pidfd, POLLIN, 0};
        int wait_ms = left > 60000u ? 60000 : static_cast<int>(left);
        if (poll(&pfd, 1, wait_ms) < 0 && errno != EINTR) return -1;
      } else {
        plat_sleep_ms(left < nap_ms ? static_cast<uint32_t>(left) : nap_ms);
        if (nap_ms < 16) nap_ms *= 2;
      }
    }
  }
  if (r < 0) return -1;
  if (exit_code != nullptr) *exit_code = proc->exit_code;
  return 1;
}

bool plat_process_kill(PlatProcess* proc) {
  if (proc == nullptr) return false;
  return kill(-proc->pid, SIGKILL) == 0;
}

void plat_process_close(PlatProcess* proc) {
  if (proc == nullptr) return;
  if (!proc->reaped) {
    kill(-proc->pid, SIGKILL);
    reap(proc, true);
  }
  close_fd(proc->out_fd);
  close_fd(proc->pidfd);
  free(proc);
}

//---- detached start, see (5) ------------------------------------------------

/* The file to execute for name: name itself when it holds a slash, else the
** first executable regular file of that name along PATH, as posix_spawnp
** searches it.  False when there is none. */
static bool find_program(const char* name, char* out, size_t cap) {
  if (strchr(name, '/') != nullptr) {
    if (strlen(name) >= cap) return false;
    memcpy(out, name, strlen(name) + 1);
    return true;
  }
  const char* path = getenv("PATH");
  if (path == nullptr || *path == '\0') path = "/bin:/usr/bin";
  for (const char* p = path;;) {
    const char* end = strchr(p, ':');
    const size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    /* An empty entry is the current directory. */
    const int n = len == 0 ? snprintf(out, cap, "./%s", name)
                           : snprintf(out, cap, "%.*s/%s", static_cast<int>(len), p, name);
    struct stat st;
    if (n > 0 && static_cast<size_t>(n) < cap && stat(out, &st) == 0 && S_ISREG(st.st_mode) &&
        access(out, X_OK) == 0)
      return true;
    if (end == nullptr) return false;
    p = end + 1;
  }
}

/* fd moved to a number of at least 3 (close-on-exec), so that placing the
** program's standard descriptors cannot overwrite it; -1 stays -1. */
static int above_std(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

/* Makes fd the descriptor target of the program (not close-on-exec). */
static bool place_fd(int fd, int target) {
  if (fd == target) return fcntl(target, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

/* Closes every descriptor from 3 up except keep. */
static void close_others(int keep) {
  if (keep > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
  if (syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) != 0) {
    for (int fd = 3; fd < 65536; ++fd)
      if (fd != keep) close(fd);
  }
}

/* In a forked child: standard input from null_fd, output and errors to
** out_fd (when given), every other descriptor but report_fd closed, the
** working directory, every signal back to its default (ignored, when not 0,
** stays ignored) and none blocked, then the program.  Returns the error
** number of the step that failed; only async-signal-safe calls, see (5). */
static int exec_in_child(const char* exe, const PlatSpawnOptions* opt, char* const* envp, int null_fd, int out_fd,
                         int report_fd, int ignored) {
  if (!place_fd(null_fd, 0) || (out_fd >= 0 && (!place_fd(out_fd, 1) || !place_fd(out_fd, 2)))) return errno;
  if (null_fd > 2) close(null_fd);
  if (out_fd > 2) close(out_fd);
  close_others(report_fd);
  if (opt->cwd != nullptr && chdir(opt->cwd) != 0) return errno;
  struct sigaction act;
  memset(&act, 0, sizeof act);
  act.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &act, nullptr); /* KILL, STOP refuse: harmless */
  if (ignored != 0) {
    act.sa_handler = SIG_IGN;
    sigaction(ignored, &act, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(exe, const_cast<char* const*>(opt->argv), envp);
  return errno;
}

/* A forked child's error number through report_fd, then its end. */
[[noreturn]] static void report_and_exit(int report_fd, int e) {
  ssize_t w;
  do {
    w = write(report_fd, &e, sizeof e);
  } while (w < 0 && errno == EINTR);
  _exit(127);
}

/* The intermediate process and, after its fork, the program.  Never returns;
** only async-signal-safe calls, see (5). */
[[noreturn]] static void run_detached(const char* exe, const PlatSpawnOptions* opt, char* const* envp,
                                      int null_fd, int out_fd, int report_fd) {
  int e = 0;
  if (setsid() < 0) {
    e = errno;
  } else {
    const pid_t pid = fork();
    if (pid > 0) _exit(0);
    e = pid < 0 ? errno : exec_in_child(exe, opt, envp, null_fd, out_fd, report_fd, 0);
  }
  report_and_exit(report_fd, e);
}

bool plat_process_start_detached(const PlatSpawnOptions* opt, char* err, size_t err_cap) {
  if (err != nullptr && err_cap > 0) err[0] = '\0';
  if (opt == nullptr || opt->argv == nullptr || opt->argv[0] == nullptr || opt->argv[0][0] == '\0') {
    set_err(err, err_cap, "cannot start process: %s%s", "no program given", "");
    return false;
  }
  const char* prog = opt->argv[0];
  if (opt->output == PLAT_OUTPUT_PIPE) {
    set_err(err, err_cap, "cannot start %s: %s", prog, "a detached program's output cannot go to a pipe");
    return false;
  }
  if (opt->shared_lock != nullptr) {
    set_err(err, err_cap, "cannot start %s: %s", prog, "a lock is shared with a child, not with a detached program");
    return false;
  }
  if (opt->cwd != nullptr) {
    struct stat st;
    if (stat(opt->cwd, &st) != 0 || !S_ISDIR(st.st_mode)) {
      set_err(err, err_cap, "cannot start %s: working directory %s is not a directory", prog, opt->cwd);
      return false;
    }
  }
  char exe[PATH_MAX];
  if (!find_program(prog, exe, sizeof exe)) {
    set_err(err, err_cap, "cannot start %s: %s", prog, strerror(ENOENT));
    return false;
  }

  int out_fd = -1;
  if (opt->output == PLAT_OUTPUT_FILE) {
    if (opt->output_path == nullptr || opt->output_path[0] == '\0') {
      set_err(err, err_cap, "cannot start %s: %s", prog, "no output file given");
      return false;
    }
    out_fd = above_std(open(opt->output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out_fd < 0) {
      char why[600];
      snprintf(why, sizeof(why), "cannot open output file %s: %s", opt->output_path, strerror(errno));
      set_err(err, err_cap, "cannot start %s: %s", prog, why);
      return false;
    }
  }
  const int null_fd = above_std(open("/dev/null", O_RDONLY | O_CLOEXEC));
  int report[2] = {-1, -1};
  if (null_fd < 0 || pipe2(report, O_CLOEXEC) != 0) {
    set_err(err, err_cap, "cannot start %s: %s", prog, strerror(errno));
    close_fd(null_fd);
    close_fd(out_fd);
    return false;
  }
  report[0] = above_std(report[0]);
  report[1] = above_std(report[1]);

  char* const* envp = opt->envp != nullptr ? const_cast<char* const*>(opt->envp) : environ;
  const pid_t mid = report[0] >= 0 && report[1] >= 0 ? fork() : -1;
  if (mid == 0) run_detached(exe, opt, envp, null_fd, out_fd, report[1]);
  const int fork_errno = errno;
  close_fd(report[1]);
  close_fd(null_fd);
  close_fd(out_fd);
  if (mid < 0) {
    close_fd(report[0]);
    set_err(err, err_cap, "cannot start %s: %s", prog, strerror(fork_errno));
    return false;
  }
  int status = 0;
  pid_t r;
  do {
    r = waitpid(mid, &status, 0);
  } while (r < 0 && errno == EINTR);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close_fd(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    set_err(err, err_cap, "cannot start %s: %s", prog, strerror(child_errno));
    return false;
  }
  /* Without a report the program runs, unless the intermediate itself was
  ** stopped before it could fork (a signal, say). */
  if (n != 0 || (r == mid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))) {
    set_err(err, err_cap, "cannot start %s: %s", prog, "the starting process ended before the program ran");
    return false;
  }
  return true;
}

//---- a child with a file-size bound, see (8) --------------------------------

/* The child between fork and exec.  Never returns; only async-signal-safe
** calls. */
[[noreturn]] static void run_bounded(const char* exe, const PlatSpawnOptions* opt, char* const* envp, int null_fd,
                                     int out_fd, int report_fd, pid_t parent) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(report_fd, errno);
  if (getppid() != parent) _exit(127); /* the caller is gone: nobody reads the report, see (9) */
  struct rlimit bound;
  bound.rlim_cur = bound.rlim_max = static_cast<rlim_t>(opt->max_file_bytes);
  int e = 0;
  if (setpgid(0, 0) != 0 || setrlimit(RLIMIT_FSIZE, &bound) != 0) e = errno;
  else e = exec_in_child(exe, opt, envp, null_fd, out_fd, report_fd, SIGXFSZ);
  report_and_exit(report_fd, e);
}

/* The bounded child; 0 with *pid set once its program runs, else the error
** number (a child that could not run its program already reaped). */
static int spawn_bounded(const PlatSpawnOptions* opt, int child_fd, pid_t* pid) {
  char exe[PATH_MAX];
  if (!find_program(opt->argv[0], exe, sizeof exe)) return ENOENT;
  int rc = 0;
  const int null_fd = above_std(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_fd < 0) rc = errno;
  /* A copy above the standard numbers, so placing one cannot overwrite it. */
  const int out_fd = rc == 0 && child_fd >= 0 ? fcntl(child_fd, F_DUPFD_CLOEXEC, 3) : -1;
  if (rc == 0 && child_fd >= 0 && out_fd < 0) rc = errno;
  int report[2] = {-1, -1};
  if (rc == 0 && pipe2(report, O_CLOEXEC) != 0) rc = errno;
  report[0] = above_std(report[0]);
  report[1] = above_std(report[1]);
  if (rc == 0 && (report[0] < 0 || report[1] < 0)) rc = EMFILE;
  char* const* envp = opt->envp != nullptr ? const_cast<char* const*>(opt->envp) : environ;
  /* The fork handlers of (7) stay out of it: (9) is the bounded child's own. */
  const bool ends_with_thread = plat_forks_end_with_thread(false);
  const pid_t parent = getpid();
  const pid_t child = rc == 0 ? fork() : -1;
  if (child == 0) run_bounded(exe, opt, envp, null_fd, out_fd, report[1], parent);
  if (rc == 0 && child < 0) rc = errno;
  plat_forks_end_with_thread(ends_with_thread);
  close_fd(report[1]);
  close_fd(null_fd);
  close_fd(out_fd);
  if (child > 0) {
    /* End of file: the exec went through; an error number: it did not. */
    int child_errno = 0;
    ssize_t n;
    do {
      n = read(report[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      rc = child_errno != 0 ? child_errno : ECHILD;
    } else {
      *pid = child;
    }
  }
  close_fd(report[0]);
  return rc;
}

/* /proc/self/exe names the running image even when its file was renamed, so
** the new run is this build, not whatever now lies at argv[0]. */
bool plat_process_exec_self(const char* const* argv, char* err, size_t err_cap) {
  if (err != nullptr && err_cap > 0) err[0] = '\0';
  if (argv == nullptr || argv[0] == nullptr) {
    set_err(err, err_cap, "cannot run this program again: %s%s", "no arguments given", "");
    return false;
  }
  execv("/proc/self/exe", const_cast<char* const*>(argv));
  set_err(err, err_cap, "cannot run /proc/self/exe again: %s%s", strerror(errno), "");
  return false;
}

bool plat_process_exec(const char* const* argv, const char* const* envp, const char* cwd, char* err,
                       size_t err_cap) {
  if (err != nullptr && err_cap > 0) err[0] = '\0';
  if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') {
    set_err(err, err_cap, "cannot start %s: %s", "a program", "no program given");
    return false;
  }
  int back = -1;
  if (cwd != nullptr && cwd[0] != '\0') {
    back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (chdir(cwd) != 0) {
      const int e = errno;
      if (back >= 0) close_fd(back);
      set_err(err, err_cap, "cannot start %s: %s", argv[0], strerror(e));
      return false;
    }
  }
  if (envp != nullptr)
    execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
  else
    execv(argv[0], const_cast<char* const*>(argv));
  const int e = errno;
  if (back >= 0) {
    if (fchdir(back) != 0) { /* the folder is gone: nothing better to return to */ }
    close_fd(back);
  }
  set_err(err, err_cap, "cannot start %s: %s", argv[0], strerror(e));
  return false;
}

//---- forks that end with their thread, see (7) -----------------------------------------------------------
static thread_local bool s_forks_end_with_thread;
static thread_local pid_t s_fork_parent;

static void fork_prepare(void) {
  if (s_forks_end_with_thread) s_fork_parent = getpid();
}

static void fork_child(void) {
  if (!s_forks_end_with_thread) return;
  s_forks_end_with_thread = false;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != s_fork_parent) _exit(1);
}

static void register_fork_handlers(void) { pthread_atfork(fork_prepare, nullptr, fork_child); }

bool plat_forks_end_with_thread(bool on) {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, register_fork_handlers);
  const bool was = s_forks_end_with_thread;
  s_forks_end_with_thread = on;
  return was;
}

/* The file name of the program a process runs, from the link the kernel
** keeps for it ("/proc/<pid>/exe"), with the " (deleted)" the kernel adds
** once that file was replaced cut off; false when the link cannot be read
** (the process is gone, a zombie, or not this user's). */
static bool program_name_of(const char* link, char* out, size_t cap) {
  char path[PATH_MAX];
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  static const char kDeleted[] = " (deleted)";
  const size_t len = static_cast<size_t>(n), tail = sizeof kDeleted - 1;
  if (len > tail && std::strcmp(path + len - tail, kDeleted) == 0) path[len - tail] = '\0';
  const char* slash = std::strrchr(path, '/');
  return std::snprintf(out, cap, "%s", slash != nullptr ? slash + 1 : path) < static_cast<int>(cap);
}

bool plat_process_runs_this_program(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return false;
  /* Another user's process answers EPERM: it is not one of ours. */
  if (kill(static_cast<pid_t>(pid), 0) != 0) return false;
  char link[48], theirs[PATH_MAX], mine[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/%u/exe", static_cast<unsigned>(pid));
  return program_name_of(link, theirs, sizeof theirs) && program_name_of("/proc/self/exe", mine, sizeof mine) &&
         std::strcmp(theirs, mine) == 0;
}
