/*
** plat_crash_posix.cpp -- plat_crash.h on Linux.
**
** Memory that may be unmapped is read with process_vm_readv on the process
** itself, which reports a bad address as an error instead of a fault; where
** the system refuses that call (a restrictive seccomp filter), a pipe does
** the same job: write(2) from a bad address fails with EFAULT.  The memory
** map comes from /proc/self/maps, read with open/read into a fixed buffer
** and parsed by hand, so region look-ups are as safe in a signal handler as
** the rest.
*/
#include "platform/plat_crash.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

/*---- fatal signals --------------------------------------------------------*/
static PlatFatalSignalFn s_fatal_fn;
static const int k_fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
static constexpr size_t ALT_STACK_BYTES = 256u * 1024u;

static void fill_registers(PlatFaultInfo* f, const void* uc_raw) {
  const ucontext_t* uc = static_cast<const ucontext_t*>(uc_raw);
  if (uc == nullptr) return;
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  f->pc = static_cast<uint64_t>(g[REG_RIP]);
  f->sp = static_cast<uint64_t>(g[REG_RSP]);
  f->rax = static_cast<uint64_t>(g[REG_RAX]);
  f->rcx = static_cast<uint64_t>(g[REG_RCX]);
  f->rdx = static_cast<uint64_t>(g[REG_RDX]);
  f->r8 = static_cast<uint64_t>(g[REG_R8]);
  f->r9 = static_cast<uint64_t>(g[REG_R9]);
  if (f->access == 0) {
    /* The page-fault error code: bit 1 a write, bit 4 an instruction fetch. */
    const uint64_t err = static_cast<uint64_t>(g[REG_ERR]);
    f->access = (err & 0x10) ? 8 : (err & 0x2) ? 1 : 0;
  }
#elif defined(__aarch64__)
  f->pc = uc->uc_mcontext.pc;
  f->sp = uc->uc_mcontext.sp;
#endif
}

static uint32_t exception_code(int sig, int code) {
  switch (sig) {
  case SIGSEGV:
  case SIGBUS: return 0xC0000005u;
  case SIGILL: return 0xC000001Du;
  case SIGABRT: return 0xC0000409u;
  case SIGFPE:
    switch (code) {
    case FPE_INTDIV: return 0xC0000094u;
    case FPE_INTOVF: return 0xC0000095u;
    case FPE_FLTDIV: return 0xC000008Eu;
    case FPE_FLTOVF: return 0xC0000091u;
    case FPE_FLTUND: return 0xC0000093u;
    case FPE_FLTRES: return 0xC000008Fu;
    default: return 0xC0000090u;
    }
  default: return 0xE0000000u | static_cast<uint32_t>(sig);
  }
}

static void fatal_handler(int sig, siginfo_t* si, void* uc) {
  const int saved_errno = errno;
  PlatFaultInfo f;
  memset(&f, 0, sizeof f);
  f.signal = sig;
  f.code = si != nullptr ? si->si_code : 0;
  f.is_abort = sig == SIGABRT;
  f.exception_code = exception_code(sig, f.code);
  f.access = -1;
  if (si != nullptr && (sig == SIGSEGV || sig == SIGBUS)) {
    f.fault_addr = reinterpret_cast<uint64_t>(si->si_addr);
    f.access = 0;
  }
  fill_registers(&f, uc);
  f.thread_id = plat_thread_id();
  if (s_fatal_fn != nullptr) s_fatal_fn(&f);

  /* Die by the signal: with the default action back, the raised copy is
  ** delivered as soon as this handler returns (the signal is blocked while
  ** it runs), and a fault that would repeat never gets that far. */
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  errno = saved_errno;
}

bool plat_crash_install_fatal(PlatFatalSignalFn fn) {
  s_fatal_fn = fn;
  /* The calling thread's own alternate stack: a handler for a stack
  ** overflow cannot run on the stack that overflowed. */
  stack_t old;
  if (sigaltstack(nullptr, &old) == 0 && (old.ss_flags & SS_DISABLE)) {
    void* mem = mmap(nullptr, ALT_STACK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem != MAP_FAILED) {
      stack_t ss;
      memset(&ss, 0, sizeof ss);
      ss.ss_sp = mem;
      ss.ss_size = ALT_STACK_BYTES;
      if (sigaltstack(&ss, nullptr) != 0) munmap(mem, ALT_STACK_BYTES);
    }
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = fatal_handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  /* A second fatal signal while the handler runs is blocked; if it is a
  ** fault the system then ends the process at once. */
  sigemptyset(&sa.sa_mask);
  for (int s : k_fatal_signals) sigaddset(&sa.sa_mask, s);
  bool ok = true;
  for (int s : k_fatal_signals) ok = sigaction(s, &sa, nullptr) == 0 && ok;
  return ok;
}

/*---- exit signals ---------------------------------------------------------*/
static int s_exit_pipe[2] = {-1, -1};
static void (*s_exit_fn)(int);
static const int k_exit_signals[] = {SIGINT, SIGTERM, SIGHUP};

static void exit_signal_handler(int sig) {
  const int saved_errno = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  ssize_t rc;
  do {
    rc = write(s_exit_pipe[1], &b, 1);
  } while (rc < 0 && errno == EINTR);
  errno = saved_errno;
}

static void* exit_signal_thread(void*) {
  pthread_setname_np(pthread_self(), "psx-signals");
  for (;;) {
    unsigned char b = 0;
    const ssize_t n = read(s_exit_pipe[0], &b, 1);
    if (n == 1) {
      s_exit_fn(b);
    } else if (n == 0 || errno != EINTR) {
      return nullptr;
    }
  }
}

bool plat_crash_install_exit_signals(void (*fn)(int signal)) {
  if (fn == nullptr) return false;
  if (s_exit_pipe[0] >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  /* A signal storm must never block the handler on a full pipe. */
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  s_exit_pipe[0] = fds[0];
  s_exit_pipe[1] = fds[1];
  s_exit_fn = fn;
  pthread_t tid;
  if (pthread_create(&tid, nullptr, exit_signal_thread, nullptr) != 0) {
    close(fds[0]);
    close(fds[1]);
    s_exit_pipe[0] = s_exit_pipe[1] = -1;
    return false;
  }
  pthread_detach(tid); /* it lives as long as the process */
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = exit_signal_handler;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  bool ok = true;
  for (int s : k_exit_signals) ok = sigaction(s, &sa, nullptr) == 0 && ok;
  return ok;
}

/*---- safe reads -----------------------------------------------------------*/
/* The pipe of the fallback read, created on first need. */
static int s_probe_pipe[2] = {-1, -1};

static size_t pipe_read(uint64_t addr, void* dst, size_t len) {
  if (s_probe_pipe[0] < 0 && pipe2(s_probe_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    s_probe_pipe[0] = s_probe_pipe[1] = -1;
    return 0;
  }
  size_t done = 0;
  while (done < len) {
    /* Page by page, so a bad page stops the copy where it starts. */
    const uint64_t a = addr + done;
    size_t chunk = 4096 - static_cast<size_t>(a & 4095);
    if (chunk > len - done) chunk = len - done;
    const ssize_t w = write(s_probe_pipe[1], reinterpret_cast<const void*>(a), chunk);
    if (w <= 0) break;
    const ssize_t r = read(s_probe_pipe[0], static_cast<char*>(dst) + done, static_cast<size_t>(w));
    if (r != w) break;
    done += static_cast<size_t>(w);
    if (static_cast<size_t>(w) < chunk) break;
  }
  return done;
}

size_t plat_safe_read(uint64_t addr, void* dst, size_t len) {
  if (dst == nullptr || len == 0 || addr == 0) return 0;
  struct iovec local = {dst, len};
  struct iovec remote = {reinterpret_cast<void*>(addr), len};
  const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (n >= 0) return static_cast<size_t>(n);
  if (errno == ENOSYS || errno == EPERM) return pipe_read(addr, dst, len);
  return 0;
}

/*---- the memory map -------------------------------------------------------*/
struct MapsLine {
  PlatRegion r;
  const char* path; /* NUL-terminated, "" for anonymous memory */
};

static uint64_t parse_hex(const char** p) {
  uint64_t v = 0;
  for (;; ++*p) {
    const char c = **p;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return v;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
}

/* One line without its newline: "lo-hi perms offset dev inode   path". */
static bool parse_maps_line(char* line, MapsLine* out) {
  const char* p = line;
  out->r.lo = parse_hex(&p);
  if (*p++ != '-') return false;
  out->r.hi = parse_hex(&p);
  if (*p++ != ' ' || strlen(p) < 5) return false;
  out->r.readable = p[0] == 'r';
  out->r.writable = p[1] == 'w';
  out->r.executable = p[2] == 'x';
  p += 4;
  if (*p++ != ' ') return false;
  out->r.offset = parse_hex(&p);
  for (int field = 0; field < 2; field++) { /* dev, inode */
    while (*p == ' ') ++p;
    while (*p != ' ' && *p != '\0') ++p;
  }
  while (*p == ' ') ++p;
  out->path = p;
  out->r.image = p[0] == '/';
  return true;
}

/* Calls fn for every mapping, in address order, until it returns false. */
static void maps_each(bool (*fn)(const MapsLine*, void*), void* ctx) {
  int fd;
  do {
    fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  char buf[8192];
  size_t have = 0;
  bool more = true;
  while (more) {
    const ssize_t n = read(fd, buf + have, sizeof buf - 1 - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (have == 0) break;
      buf[have++] = '\n'; /* a last line without its newline */
      more = false;
    } else {
      have += static_cast<size_t>(n);
    }
    size_t start = 0;
    for (size_t i = 0; i < have; i++) {
      if (buf[i] != '\n') continue;
      buf[i] = '\0';
      MapsLine line;
      if (parse_maps_line(buf + start, &line) && !fn(&line, ctx)) {
        close(fd);
        return;
      }
      start = i + 1;
    }
    if (start == 0 && have == sizeof buf - 1) have = 0; /* a line longer than the buffer: skipped */
    memmove(buf, buf + start, have - start);
    have -= start;
  }
  close(fd);
}

static void copy_text(char* dst, size_t cap, const char* src) {
  if (dst == nullptr || cap == 0) return;
  size_t i = 0;
  for (; src[i] != '\0' && i + 1 < cap; i++) dst[i] = src[i];
  dst[i] = '\0';
}

struct RegionQuery {
  uint64_t addr;
  PlatRegion* out;
  char* path;
  size_t cap;
  bool found;
};

static bool region_step(const MapsLine* line, void* ctx) {
  RegionQuery* q = static_cast<RegionQuery*>(ctx);
  if (q->addr < line->r.lo || q->addr >= line->r.hi) return q->addr > line->r.lo;
  *q->out = line->r;
  copy_text(q->path, q->cap, line->path);
  q->found = true;
  return false;
}

bool plat_region_of(uint64_t addr, PlatRegion* out, char* path, size_t cap) {
  if (path != nullptr && cap > 0) path[0] = '\0';
  PlatRegion r;
  RegionQuery q = {addr, out != nullptr ? out : &r, path, cap, false};
  maps_each(region_step, &q);
  return q.found;
}

struct ImageQuery {
  const char* exe;
  uint64_t base, text_lo, text_hi;
};

static bool image_step(const MapsLine* line, void* ctx) {
  ImageQuery* q = static_cast<ImageQuery*>(ctx);
  if (strcmp(line->path, q->exe) != 0) return true;
  if (line->r.offset == 0 && (q->base == 0 || line->r.lo < q->base)) q->base = line->r.lo;
  if (line->r.executable) {
    if (q->text_lo == 0 || line->r.lo < q->text_lo) q->text_lo = line->r.lo;
    if (line->r.hi > q->text_hi) q->text_hi = line->r.hi;
  }
  return true;
}

bool plat_main_image(uint64_t* base, uint64_t* text_lo, uint64_t* text_hi) {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = '\0';
  ImageQuery q = {exe, 0, 0, 0};
  maps_each(image_step, &q);
  if (q.base == 0 || q.text_hi == 0) return false;
  *base = q.base;
  *text_lo = q.text_lo;
  *text_hi = q.text_hi;
  return true;
}

bool plat_module_of(uint64_t addr, char* path, size_t cap, uint64_t* base) {
  if (path != nullptr && cap > 0) path[0] = '\0';
  if (base != nullptr) *base = 0;
  Dl_info info;
  if (addr == 0 || dladdr(reinterpret_cast<void*>(addr), &info) == 0 || info.dli_fname == nullptr) return false;
  /* The mapped file's own path: the dynamic linker knows a library loaded
  ** through a descriptor by the descriptor's name ("/proc/self/fd/N"). */
  PlatRegion r;
  if (path == nullptr || cap == 0 || !plat_region_of(addr, &r, path, cap) || !r.image)
    copy_text(path, cap, info.dli_fname);
  if (base != nullptr) *base = reinterpret_cast<uint64_t>(info.dli_fbase);
  return true;
}

/*---- files and the rest ---------------------------------------------------*/
static bool write_all(int fd, const char* p, size_t len) {
  while (len > 0) {
    const ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

/* Keeps the first failure of f: its step and errno. */
static bool safe_file_fail(PlatSafeFile* f, const char* step, int err_no) {
  if (f->why.step == nullptr) f->why = PlatSafeFailure{step, err_no};
  return false;
}

bool plat_safe_file_begin(PlatSafeFile* f, const char* path) {
  f->fd = -1;
  f->failed = false;
  f->why = PlatSafeFailure{nullptr, 0};
  if (path == nullptr || path[0] == '\0') return safe_file_fail(f, "no file is named", EINVAL);
  const size_t plen = strlen(path);
  if (plen + 1 > sizeof f->path || plen + 32 > sizeof f->tmp) return safe_file_fail(f, "its path is too long", ENAMETOOLONG);
  memcpy(f->path, path, plen + 1);
  memcpy(f->tmp, path, plen);
  size_t k = plen;
  f->tmp[k++] = '.';
  char digits[24];
  int nd = 0;
  for (unsigned long v = static_cast<unsigned long>(getpid()); v != 0 || nd == 0; v /= 10)
    digits[nd++] = static_cast<char>('0' + v % 10);
  while (nd > 0) f->tmp[k++] = digits[--nd];
  memcpy(f->tmp + k, ".tmp", 5);
  do {
    f->fd = open(f->tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (f->fd < 0 && errno == EINTR);
  if (f->fd < 0) return safe_file_fail(f, "cannot create its temporary file", errno);
  return true;
}

bool plat_safe_file_write(PlatSafeFile* f, const void* data, size_t len) {
  if (f->fd < 0 || f->failed) return false;
  if (!write_all(f->fd, static_cast<const char*>(data), len)) {
    f->failed = true;
    safe_file_fail(f, "cannot write it", errno);
  }
  return !f->failed;
}

bool plat_safe_file_commit(PlatSafeFile* f, bool flush_to_device) {
  if (f->fd < 0) return false;
  bool ok = !f->failed;
  if (ok && flush_to_device && fsync(f->fd) != 0) ok = safe_file_fail(f, "cannot flush it", errno);
  if (close(f->fd) != 0 && ok) ok = safe_file_fail(f, "cannot close it", errno);
  f->fd = -1;
  if (ok && rename(f->tmp, f->path) == 0) return true;
  if (ok) safe_file_fail(f, "cannot move it into place", errno);
  unlink(f->tmp);
  return false;
}

bool plat_safe_file_commit_new(PlatSafeFile* f, bool flush_to_device) {
  if (f->fd < 0) return false;
  bool ok = !f->failed;
  if (ok && flush_to_device && fsync(f->fd) != 0) ok = safe_file_fail(f, "cannot flush it", errno);
  if (close(f->fd) != 0 && ok) ok = safe_file_fail(f, "cannot close it", errno);
  f->fd = -1;
  if (ok && link(f->tmp, f->path) != 0) ok = safe_file_fail(f, "cannot move it into place", errno);   /* the name is taken */
  unlink(f->tmp);
  return ok;
}

void plat_safe_file_abort(PlatSafeFile* f) {
  if (f->fd < 0) return;
  close(f->fd);
  f->fd = -1;
  unlink(f->tmp);
}

bool plat_write_file_replace(const char* path, const void* data, size_t len, PlatSafeFailure* why) {
  PlatSafeFile f;
  bool ok = plat_safe_file_begin(&f, path);
  if (ok) {
    plat_safe_file_write(&f, data, len);
    ok = plat_safe_file_commit(&f, false);
  }
  if (why != nullptr) *why = ok ? PlatSafeFailure{nullptr, 0} : f.why;
  return ok;
}

/* strerrordesc_np reads a fixed table (no locale, no buffer), which makes it
** safe in a signal handler where strerror is not. */
const char* plat_errno_text(int err_no) {
  if (err_no == 0) return "no system error given";
  const char* text = strerrordesc_np(err_no);
  return text != nullptr ? text : "an unknown system error";
}

void plat_write_stderr(const char* text) {
  if (text != nullptr) (void)write_all(2, text, strlen(text));
}

uint64_t plat_thread_id(void) { return static_cast<uint64_t>(syscall(SYS_gettid)); }

int64_t plat_wall_seconds(void) { return static_cast<int64_t>(time(nullptr)); }

bool plat_dir_writable(const char* dir) { return dir != nullptr && dir[0] != '\0' && access(dir, W_OK | X_OK) == 0; }

size_t plat_current_dir(char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return 0;
  const long n = syscall(SYS_getcwd, buf, cap);
  if (n <= 0 || buf[0] != '/') {
    buf[0] = '\0';
    return 0;
  }
  return strlen(buf);
}

void plat_exit_now(int code) { _exit(code); }
