/*
** plat_fs_posix.cpp -- POSIX implementation of plat_fs.h.
*/
#include "platform/plat_fs.h"
#include "plat_lock_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>   /* renameat2, RENAME_NOREPLACE */
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

size_t plat_executable_path(char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return 0;
  buf[0] = '\0';
  ssize_t n = readlink("/proc/self/exe", buf, cap);
  if (n <= 0 || static_cast<size_t>(n) >= cap) {
    buf[0] = '\0';
    return 0;
  }
  buf[n] = '\0';
  return static_cast<size_t>(n);
}

static size_t put_text(const char* text, char* buf, size_t cap) {
  const size_t n = std::strlen(text);
  if (n == 0 || n >= cap) {
    buf[0] = '\0';
    return 0;
  }
  std::memcpy(buf, text, n + 1);
  return n;
}

size_t plat_full_path(const char* path, char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return 0;
  buf[0] = '\0';
  if (path == nullptr || path[0] == '\0') return 0;
  char real[PATH_MAX];
  if (realpath(path, real) != nullptr) return put_text(real, buf, cap);
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return 0;
  return put_text(abs.lexically_normal().string().c_str(), buf, cap);
}

size_t plat_locale_codeset(char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return 0;
  buf[0] = '\0';
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return 0;
  const char* name = nl_langinfo_l(CODESET, loc);
  const size_t n = name != nullptr ? put_text(name, buf, cap) : 0;
  freelocale(loc);
  return n;
}

uint32_t plat_process_id(void) { return static_cast<uint32_t>(getpid()); }

/* fsync with EINTR retried. */
static bool fsync_path(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  close(fd);
  return rc == 0;
}

bool plat_link_file(const char* src, const char* dst) {
  if (src == nullptr || dst == nullptr || *src == '\0' || *dst == '\0') return false;
  return link(src, dst) == 0;
}

void plat_sync_folder_of(const char* path) {
  if (path == nullptr || *path == '\0') return;
  std::string dir(path);
  size_t slash = dir.find_last_of('/');
  dir = (slash == std::string::npos) ? std::string(".") : (slash == 0 ? std::string("/") : dir.substr(0, slash));
  (void)fsync_path(dir.c_str(), O_RDONLY | O_DIRECTORY);
}

bool plat_folder_writable(const char* path, char* why, size_t cap) {
  const auto say = [&](const char* text) {
    if (why != nullptr && cap > 0) std::snprintf(why, cap, "%s", text);
    return false;
  };
  if (path == nullptr || *path == '\0') return say("no folder is named");
  struct stat st;
  if (stat(path, &st) != 0) return say(errno == ENOENT ? "does not exist" : std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return say("is not a folder");
  if (faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) != 0) return say(std::strerror(errno));
  if (why != nullptr && cap > 0) why[0] = '\0';
  return true;
}

/* The steps of plat_atomic_replace, the folder's sync and a last word
** before the move left to the caller. */
static bool replace_moving(const char* src, const char* dst, bool sync_folder, bool (*before_move)(void*),
                           void* before_move_user) {
  if (src == nullptr || dst == nullptr || *src == '\0' || *dst == '\0') return false;
  /* The data must be on the device before the name points at it, or a crash
  ** right after the rename could leave an empty file under the old name. */
  if (!fsync_path(src, O_RDONLY)) return false;
  if (before_move != nullptr && !before_move(before_move_user)) {
    errno = ECANCELED;
    return false;
  }
  if (rename(src, dst) != 0) return false;
  /* Make the rename itself durable.  A failure here does not undo the move
  ** (the new file is in place), so it is not reported. */
  if (sync_folder) plat_sync_folder_of(dst);
  return true;
}

bool plat_atomic_replace(const char* src, const char* dst) {
  return replace_moving(src, dst, true, nullptr, nullptr);
}

/*---- the write helpers ------------------------------------------------------*/

/* The kernel's own limit on links followed in one lookup. */
static const int PLAT_MAX_LINK_HOPS = 40;

static void set_err(char* err, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
static void set_err(char* err, size_t cap, const char* fmt, ...) {
  if (err == nullptr || cap == 0) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(err, cap, fmt, ap);
  va_end(ap);
}

/* The folder part of path ("." without a separator, "/" for the root). */
static std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

static std::string name_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool plat_resolve_write_target(const char* path, PlatWriteTarget* out, char* err, size_t err_cap) {
  if (path == nullptr || *path == '\0' || out == nullptr) {
    set_err(err, err_cap, "no path to write");
    return false;
  }
  std::string cur(path);
  for (int hop = 0; hop <= PLAT_MAX_LINK_HOPS; hop++) {
    if (cur.size() >= PLAT_PATH_BYTES) {
      set_err(err, err_cap, "the path is longer than %d bytes", PLAT_PATH_BYTES - 1);
      return false;
    }
    struct stat st;
    if (lstat(cur.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        set_err(err, err_cap, "cannot inspect %s: %s", cur.c_str(), strerror(errno));
        return false;
      }
      /* Nothing there (a missing file or the target of a dangling link): the
      ** write creates it; a missing folder shows when the temporary is made. */
      memcpy(out->path, cur.c_str(), cur.size() + 1);
      out->kind = PLAT_FILE_NONE;
      out->mode = 0;
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      char link[PLAT_PATH_BYTES];
      const ssize_t n = readlink(cur.c_str(), link, sizeof link);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof link) {
        set_err(err, err_cap, "cannot read the symbolic link %s", cur.c_str());
        return false;
      }
      const std::string next(link, static_cast<size_t>(n));
      cur = next[0] == '/' ? next : folder_of(cur) + "/" + next;
      continue;
    }
    memcpy(out->path, cur.c_str(), cur.size() + 1);
    out->kind = S_ISREG(st.st_mode) ? PLAT_FILE_REGULAR : S_ISDIR(st.st_mode) ? PLAT_FILE_DIRECTORY : PLAT_FILE_OTHER;
    out->mode = S_ISREG(st.st_mode) ? static_cast<uint32_t>(st.st_mode & 0777) : 0;
    return true;
  }
  set_err(err, err_cap, "%s: more than %d symbolic links in a row (a loop?)", path, PLAT_MAX_LINK_HOPS);
  return false;
}

/* The temporary's file name for one pid and sequence number. */
static std::string temp_name(const std::string& name, const char* pattern, uint32_t pid, uint32_t seq) {
  std::string out;
  for (const char* p = pattern; *p != '\0'; p++) {
    if (p[0] == '%' && p[1] == 'n') {
      out += name;
      p++;
    } else if (p[0] == '%' && p[1] == 'p') {
      out += std::to_string(pid);
      p++;
    } else if (p[0] == '%' && p[1] == 's') {
      out += std::to_string(seq);
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

bool plat_temp_path(const char* target, const char* pattern, uint32_t pid, uint32_t seq, char* out, size_t cap) {
  if (target == nullptr || pattern == nullptr || out == nullptr || cap == 0) return false;
  const std::string t(target);
  const size_t slash = t.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : t.substr(0, slash + 1);
  const std::string full = dir + temp_name(name_of(t), pattern, pid, seq);
  if (full.size() >= cap) return false;
  memcpy(out, full.c_str(), full.size() + 1);
  return true;
}

/* One to ten decimal digits at s[*i], as a value; false when there are none
** or more than ten, or the value passes 32 bits. */
static bool match_digits(const char* s, size_t* i, uint64_t* value) {
  size_t k = 0;
  uint64_t v = 0;
  while (s[*i + k] >= '0' && s[*i + k] <= '9' && k < 11) {
    v = v * 10 + static_cast<uint64_t>(s[*i + k] - '0');
    k++;
  }
  if (k == 0 || k > 10 || v > 0xFFFFFFFFu) return false;
  *i += k;
  *value = v;
  return true;
}

/* Whether entry is a temporary of pattern for the file name; its pid then. */
static bool match_temp(const char* entry, const std::string& name, const char* pattern, uint32_t* pid) {
  size_t i = 0;
  bool have_pid = false;
  for (const char* p = pattern; *p != '\0'; p++) {
    if (p[0] == '%' && (p[1] == 'n' || p[1] == 'p' || p[1] == 's')) {
      const char what = p[1];
      p++;
      if (what == 'n') {
        if (strncmp(entry + i, name.c_str(), name.size()) != 0) return false;
        i += name.size();
        continue;
      }
      uint64_t v = 0;
      if (!match_digits(entry, &i, &v)) return false;
      if (what == 'p') {
        *pid = static_cast<uint32_t>(v);
        have_pid = true;
      }
      continue;
    }
    if (entry[i] != *p) return false;
    i++;
  }
  return entry[i] == '\0' && have_pid;
}

/* A writer with this pid may still be at work: another process that runs
** (or that this process may not signal, which also means it runs).  This
** process's own temporaries are told apart by the in-flight registry. */
static bool owner_runs(uint32_t pid) {
  if (pid == plat_process_id() || pid == 0) return false;
  if (pid > 0x7FFFFFFFu) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

/* The temporaries this process's replacements are writing right now, by
** folder (device and inode, however its path is spelt) and name.  A name is
** entered before its file is created and leaves once the file has moved or
** been removed, always under the lock, and the sweep looks and removes
** under the same lock: so it never removes a temporary another thread is
** still filling, nor one it created a moment ago, while a temporary of this
** process that no call holds (an earlier failed run's, a recycled pid's)
** is stale as any other.  Allocated once and never freed, so a writer on
** another thread at exit never meets a destroyed table. */
namespace {
struct InFlightTemp {
  dev_t dev;
  ino_t ino;
  std::string name;
};
struct InFlightTemps {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  std::vector<InFlightTemp> held;
};
}  // namespace

static InFlightTemps& in_flight() {
  static InFlightTemps* const s_in_flight = new InFlightTemps;
  return *s_in_flight;
}

static bool in_flight_holds(const InFlightTemps& t, dev_t dev, ino_t ino, const char* name) {
  for (const InFlightTemp& h : t.held)
    if (h.dev == dev && h.ino == ino && h.name == name) return true;
  return false;
}

/* The sweep of plat_remove_stale_temps; the caller holds the registry's lock. */
static int remove_stale_locked(const InFlightTemps& t, const std::string& target, const char* pattern) {
  const std::string name = name_of(target);
  DIR* d = opendir(folder_of(target).c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  const int dfd = dirfd(d);
  struct stat folder;
  const bool have_folder = fstat(dfd, &folder) == 0;
  for (struct dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
    uint32_t pid = 0;
    if (name == e->d_name || !match_temp(e->d_name, name, pattern, &pid) || owner_runs(pid)) continue;
    if (pid == plat_process_id() && (!have_folder || in_flight_holds(t, folder.st_dev, folder.st_ino, e->d_name)))
      continue;
    struct stat st;
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (unlinkat(dfd, e->d_name, 0) == 0) removed++;
  }
  closedir(d);
  return removed;
}

int plat_remove_stale_temps(const char* target, const char* pattern) {
  if (target == nullptr || pattern == nullptr || *target == '\0') return 0;
  InFlightTemps& t = in_flight();
  pthread_mutex_lock(&t.lock);
  const int removed = remove_stale_locked(t, target, pattern);
  pthread_mutex_unlock(&t.lock);
  return removed;
}

std::FILE* plat_open_regular_read(const char* path, char* why, size_t why_cap) {
  if (why != nullptr && why_cap > 0) why[0] = '\0';
  if (path == nullptr || *path == '\0') {
    if (why != nullptr && why_cap > 0) std::snprintf(why, why_cap, "cannot be opened: no file name");
    return nullptr;
  }
  int fd;
  do {
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (why != nullptr && why_cap > 0) std::snprintf(why, why_cap, "cannot be opened: %s", std::strerror(errno));
    return nullptr;
  }
  struct stat st;
  const char* bad = nullptr;
  if (fstat(fd, &st) != 0) bad = "cannot be examined";
  else if (S_ISFIFO(st.st_mode)) bad = "is a FIFO, not a regular file";
  else if (S_ISDIR(st.st_mode)) bad = "is a folder, not a regular file";
  else if (!S_ISREG(st.st_mode)) bad = "is a device or socket, not a regular file";
  std::FILE* f = nullptr;
  if (bad == nullptr) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    f = fdopen(fd, "rb");
    if (f == nullptr) bad = "cannot be opened: out of memory";
  }
  if (f == nullptr) {
    close(fd);
    if (why != nullptr && why_cap > 0) std::snprintf(why, why_cap, "%s", bad);
  }
  return f;
}

std::FILE* plat_create_exclusive(const char* path, uint32_t mode, bool exact) {
  if (path == nullptr || *path == '\0') return nullptr;
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  /* The umask narrowed the bits open gave; a kept mode is put back whole. */
  if (exact && fchmod(fd, static_cast<mode_t>(mode & 0777)) != 0) {
    close(fd);
    unlink(path);
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    unlink(path);
  }
  return f;
}

/*---- whole-file replacement -------------------------------------------------*/

void plat_replace_describe(const PlatReplaceResult* r, char* buf, size_t cap) {
  if (buf == nullptr || cap == 0) return;
  const PlatReplaceStep step = r != nullptr ? r->step : PLAT_REPLACE_WRITE;
  const char* what = step == PLAT_REPLACE_OK           ? "written"
                     : step == PLAT_REPLACE_NO_NAME    ? "it names no file"
                     : step == PLAT_REPLACE_LINK       ? "cannot look up the file or its links"
                     : step == PLAT_REPLACE_NOT_REGULAR ? "it is not a regular file"
                     : step == PLAT_REPLACE_CREATE     ? "cannot create its temporary file"
                     : step == PLAT_REPLACE_CLOSE      ? "cannot flush or close its temporary file"
                     : step == PLAT_REPLACE_MOVE       ? "cannot move the new file into place"
                                                       : "writing it failed";
  const int e = r != nullptr ? r->err_no : 0;
  snprintf(buf, cap, "%s: %s", what, e != 0 ? strerror(e) : "no system error given");
}

static bool replace_fail(PlatReplaceResult* out, PlatReplaceStep step, int err_no) {
  if (out != nullptr) {
    out->step = step;
    out->err_no = err_no;
  }
  return false;
}

/* Creates the temporary of one replacement, exclusively, and enters it in
** the in-flight registry; null with *err_no set when none can be had.  The
** sweep of temporaries killed writers left, the check against this
** process's other calls and the creation run under the registry's lock, so
** no other thread's sweep or fixed-name clean-up can take the file between
** its creation and its move.  A name another call of this process holds is
** taken, as is one another program's file holds. */
static std::FILE* create_temp(const PlatWriteTarget& target, const char* pattern, uint32_t new_mode,
                              char (&tmp)[PLAT_PATH_BYTES], InFlightTemp* held, int* err_no) {
  const bool has_pid = strstr(pattern, "%p") != nullptr;
  const bool has_seq = strstr(pattern, "%s") != nullptr;
  const bool keep_mode = target.kind == PLAT_FILE_REGULAR;
  const uint32_t pid = plat_process_id();
  static uint32_t s_seq = 0;   // unique within the process
  struct stat folder;
  if (stat(folder_of(target.path).c_str(), &folder) != 0) {
    *err_no = errno;
    return nullptr;
  }
  InFlightTemps& t = in_flight();
  pthread_mutex_lock(&t.lock);
  if (has_pid) (void)remove_stale_locked(t, target.path, pattern);   // left by a writer that was killed
  std::FILE* f = nullptr;
  *err_no = 0;
  for (int attempt = 0; attempt < (has_seq ? 32 : 1) && f == nullptr; attempt++) {
    const uint32_t seq = has_seq ? __atomic_add_fetch(&s_seq, 1, __ATOMIC_RELAXED) : 0;
    if (!plat_temp_path(target.path, pattern, pid, seq, tmp, sizeof tmp)) {
      *err_no = ENAMETOOLONG;
      break;
    }
    const std::string name = name_of(tmp);
    if (in_flight_holds(t, folder.st_dev, folder.st_ino, name.c_str())) {
      *err_no = EEXIST;   // this process's own, still being written
      continue;
    }
    if (!has_pid) (void)remove(tmp);   // the one temporary of this file, left by an earlier run
    errno = 0;
    f = plat_create_exclusive(tmp, keep_mode ? target.mode : new_mode, keep_mode);
    *err_no = errno;
    if (f != nullptr) {
      *held = InFlightTemp{folder.st_dev, folder.st_ino, name};
      t.held.push_back(*held);
    }
  }
  pthread_mutex_unlock(&t.lock);
  return f;
}

/* Ends a replacement's hold on its temporary, removing the file first when
** it did not move. */
static void release_temp(const InFlightTemp& held, const char* tmp, bool remove_file) {
  InFlightTemps& t = in_flight();
  pthread_mutex_lock(&t.lock);
  if (remove_file) remove(tmp);
  for (size_t i = 0; i < t.held.size(); i++) {
    if (t.held[i].dev == held.dev && t.held[i].ino == held.ino && t.held[i].name == held.name) {
      t.held.erase(t.held.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  pthread_mutex_unlock(&t.lock);
}

bool plat_replace_file(const char* dest, const char* pattern, uint32_t new_mode, PlatFillFn fill, void* user,
                       PlatReplaceResult* out) {
  const PlatReplaceOptions opt{true, nullptr, nullptr};
  return plat_replace_file_with(dest, pattern, new_mode, fill, user, &opt, out);
}

bool plat_replace_file_with(const char* dest, const char* pattern, uint32_t new_mode, PlatFillFn fill, void* user,
                            const PlatReplaceOptions* opt, PlatReplaceResult* out) {
  const bool sync_folder = opt == nullptr || opt->sync_folder;
  bool (*before_move)(void*) = opt != nullptr ? opt->before_move : nullptr;
  void* before_move_user = opt != nullptr ? opt->before_move_user : nullptr;
  if (dest == nullptr || *dest == '\0' || dest[strlen(dest) - 1] == '/') {
    return replace_fail(out, PLAT_REPLACE_NO_NAME, 0);
  }
  if (pattern == nullptr || fill == nullptr) return replace_fail(out, PLAT_REPLACE_CREATE, EINVAL);
  PlatWriteTarget target;
  errno = 0;
  if (!plat_resolve_write_target(dest, &target, nullptr, 0)) return replace_fail(out, PLAT_REPLACE_LINK, errno);
  // A FIFO or a device is never replaced by a file (a link to /dev/null would
  // otherwise put a file in its place).  A folder fails at the move.
  if (target.kind == PLAT_FILE_OTHER) return replace_fail(out, PLAT_REPLACE_NOT_REGULAR, 0);

  char tmp[PLAT_PATH_BYTES];
  InFlightTemp held;
  int create_errno = 0;
  std::FILE* f = create_temp(target, pattern, new_mode, tmp, &held, &create_errno);
  // Only a temporary this call created is removed below: an entry that
  // blocked the exclusive creation is not ours.
  if (f == nullptr) return replace_fail(out, PLAT_REPLACE_CREATE, create_errno);
  errno = 0;
  if (!fill(f, user)) {
    const int e = errno;
    fclose(f);
    release_temp(held, tmp, true);
    return replace_fail(out, PLAT_REPLACE_WRITE, e);
  }
  errno = 0;
  const bool flushed = fflush(f) == 0;
  int e = errno;
  const bool closed = fclose(f) == 0;
  if (e == 0) e = errno;
  if (!flushed || !closed) {
    release_temp(held, tmp, true);
    return replace_fail(out, PLAT_REPLACE_CLOSE, e);
  }
  errno = 0;
  if (!replace_moving(tmp, target.path, sync_folder, before_move, before_move_user)) {
    e = errno;
    release_temp(held, tmp, true);
    return replace_fail(out, PLAT_REPLACE_MOVE, e);
  }
  release_temp(held, tmp, false);
  if (out != nullptr) *out = PlatReplaceResult{PLAT_REPLACE_OK, 0};
  return true;
}

namespace {
struct ReplaceBytes {
  const void* bytes;
  size_t n;
};
}  // namespace

static bool fill_bytes(std::FILE* f, void* user) {
  const ReplaceBytes* b = static_cast<const ReplaceBytes*>(user);
  return b->n == 0 || fwrite(b->bytes, 1, b->n, f) == b->n;
}

bool plat_replace_file_bytes(const char* dest, const void* bytes, size_t n, PlatReplaceResult* out) {
  if (bytes == nullptr && n != 0) return replace_fail(out, PLAT_REPLACE_WRITE, EINVAL);
  ReplaceBytes b{bytes, n};
  return plat_replace_file(dest, PLAT_TEMP_PATTERN, 0666, fill_bytes, &b, out);
}

/*---- file facts, folders and moves ------------------------------------------*/

bool plat_file_info(const char* path, PlatFileInfo* out) {
  if (out == nullptr) return false;
  out->kind = PLAT_FILE_NONE;
  out->size = 0;
  out->mtime_s = 0;
  struct stat st;
  if (path == nullptr || *path == '\0' || stat(path, &st) != 0) return false;
  out->kind = S_ISREG(st.st_mode) ? PLAT_FILE_REGULAR : S_ISDIR(st.st_mode) ? PLAT_FILE_DIRECTORY : PLAT_FILE_OTHER;
  out->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  out->mtime_s = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool plat_make_folder(const char* path) {
  if (path == nullptr || *path == '\0') {
    errno = EINVAL;
    return false;
  }
  if (mkdir(path, 0777) == 0) return true;
  if (errno != EEXIST) return false;
  /* Something was there already: fine only when it is a folder. */
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

bool plat_move_no_replace(const char* src, const char* dst) {
  if (src == nullptr || dst == nullptr || *src == '\0' || *dst == '\0') return false;
  if (renameat2(AT_FDCWD, src, AT_FDCWD, dst, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  /* A file system without the exclusive rename: a new link fails when the
  ** name is taken, so nothing is replaced either way. */
  if (link(src, dst) != 0) return false;
  if (unlink(src) != 0) {
    unlink(dst);
    return false;
  }
  return true;
}

int plat_list_folder(const char* folder, PlatFolderEntryFn fn, void* user) {
  if (folder == nullptr || *folder == '\0' || fn == nullptr) return -1;
  DIR* d = opendir(folder);
  if (d == nullptr) return -1;
  const int dfd = dirfd(d);
  int n = 0;
  for (struct dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    const bool is_folder = fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    n++;
    if (fn(e->d_name, is_folder, user) == 0) break;
  }
  closedir(d);
  return n;
}

/*---- advisory locks ---------------------------------------------------------*/

struct PlatLock {
  int fd;
};

/* flock locks belong to the open file, so a second take in the same program
** conflicts as one in another program does, and closing another descriptor
** of the file never drops the lock (as it would an fcntl lock). */
/* The exclusive flock of fd, never waiting: 0 taken, 1 held elsewhere, -1
** failed; fd is closed unless taken. */
static int flock_now(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 0;
  const bool busy = errno == EWOULDBLOCK;
  close(fd);
  return busy ? 1 : -1;
}

PlatLockResult plat_lock_take(const char* path, PlatLock** out) {
  if (path == nullptr || *path == '\0' || out == nullptr) return PLAT_LOCK_UNAVAILABLE;
  int fd;
  do {
    fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return PLAT_LOCK_UNAVAILABLE;
  if (const int held = flock_now(fd); held != 0) return held > 0 ? PLAT_LOCK_HELD_ELSEWHERE : PLAT_LOCK_UNAVAILABLE;
  PlatLock* lock = new (std::nothrow) PlatLock{fd};
  if (lock == nullptr) {
    close(fd);
    return PLAT_LOCK_UNAVAILABLE;
  }
  *out = lock;
  return PLAT_LOCK_TAKEN;
}

void plat_lock_release(PlatLock* lock) {
  if (lock == nullptr) return;
  close(lock->fd);   /* the lock goes with the last descriptor of its open file */
  delete lock;
}

int plat_lock_descriptor(const PlatLock* lock) { return lock != nullptr ? lock->fd : -1; }

/*---- marks -----------------------------------------------------------------*/

struct PlatMark {
  int fd;
  std::string path;
};

static bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/* The mark at path is an open file whose flock its holder keeps; a holder
** removes the name before it lets the lock go, so a lock taken on a file
** that still has its name means the holder ended without releasing it. */
static PlatMarkResult mark_inspect(const char* path) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); /* a read-only mount too */
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT ? PLAT_MARK_TAKEN : PLAT_MARK_UNAVAILABLE; /* TAKEN: gone, try again */
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return PLAT_MARK_UNAVAILABLE;
  }
  if (const int held = flock_now(fd); held != 0) return held > 0 ? PLAT_MARK_HELD_ELSEWHERE : PLAT_MARK_UNAVAILABLE;
  struct stat now, named;
  const bool still_named =
      fstat(fd, &now) == 0 && now.st_nlink > 0 && lstat(path, &named) == 0 && same_file(now, named);
  if (still_named) unlink(path);
  close(fd);
  return still_named ? PLAT_MARK_LEFT : PLAT_MARK_TAKEN; /* TAKEN: released meanwhile, try again */
}

/* No mark can be made at path (a read-only folder, a full file system): one
** already there is still told apart, so a mark a crashed program left is
** found all the same (it stays when the folder takes no removal either). */
static PlatMarkResult mark_unmakeable(const char* path) {
  const PlatMarkResult found = mark_inspect(path);
  return found == PLAT_MARK_TAKEN ? PLAT_MARK_UNAVAILABLE : found;
}

PlatMarkResult plat_mark_take(const char* path, PlatMark** out) {
  if (path == nullptr || *path == '\0' || out == nullptr) return PLAT_MARK_UNAVAILABLE;
  static std::atomic<uint32_t> s_seq{0};
  for (int attempt = 0; attempt < 4; attempt++) {
    char tmp[PLAT_PATH_BYTES];
    const int w = std::snprintf(tmp, sizeof tmp, "%s.%u.%u.tmp", path, plat_process_id(), s_seq.fetch_add(1) + 1);
    if (w <= 0 || static_cast<size_t>(w) >= sizeof tmp) return PLAT_MARK_UNAVAILABLE;
    int fd;
    do {
      fd = open(tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return mark_unmakeable(path);
    /* The holder's pid is for a reader only: a full file system that takes
    ** the empty file but not its text still gives a mark. */
    char text[32];
    const int n = std::snprintf(text, sizeof text, "pid %u\n", plat_process_id());
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (locked) (void)!write(fd, text, static_cast<size_t>(n));
    if (locked && plat_move_no_replace(tmp, path)) {
      PlatMark* mark = new (std::nothrow) PlatMark{fd, path};
      if (mark != nullptr) {
        *out = mark;
        return PLAT_MARK_TAKEN;
      }
      unlink(path);
      close(fd);
      return PLAT_MARK_UNAVAILABLE;
    }
    const bool taken = locked && errno == EEXIST;
    unlink(tmp);
    close(fd);
    if (!taken) return mark_unmakeable(path);
    const PlatMarkResult found = mark_inspect(path);
    if (found != PLAT_MARK_TAKEN) return found;
  }
  return PLAT_MARK_HELD_ELSEWHERE; /* taken and let go over and over: another program marks it busily */
}

void plat_mark_release(PlatMark* mark) {
  if (mark == nullptr) return;
  struct stat mine, named;
  if (fstat(mark->fd, &mine) == 0 && lstat(mark->path.c_str(), &named) == 0 && same_file(mine, named))
    unlink(mark->path.c_str());
  close(mark->fd); /* the lock goes with it, after the name */
  delete mark;
}

/* The sentence of a failed write under the working directory into err. */
static bool under_cwd_fail(char* err, size_t err_cap, const char* what, const char* name) {
  if (err != nullptr && err_cap > 0) snprintf(err, err_cap, "%s \"%s\": %s", what, name, strerror(errno));
  return false;
}

/* The folder (one component, or "." for the working directory itself)
** created when missing and opened relative to the working directory with
** O_NOFOLLOW|O_DIRECTORY, so a symbolic link there is refused; its
** descriptor, or -1 with the sentence in err. A link in the folder's place
** is said as such and leaves errno ELOOP (the open itself reports ENOTDIR
** for a link as for a file). */
static int open_folder_under_cwd(const char* folder, char* err, size_t err_cap) {
  if (strcmp(folder, ".") != 0 && mkdirat(AT_FDCWD, folder, 0777) != 0 && errno != EEXIST) {
    under_cwd_fail(err, err_cap, "cannot create the folder", folder);
    return -1;
  }
  const int dir = openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) return dir;
  const int open_errno = errno;
  struct stat st;
  if (fstatat(AT_FDCWD, folder, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    if (err != nullptr && err_cap > 0) snprintf(err, err_cap, "cannot use the folder \"%s\": it is a symbolic link", folder);
    errno = ELOOP;
    return -1;
  }
  errno = open_errno;
  under_cwd_fail(err, err_cap, "cannot open the folder", folder);
  return -1;
}

bool plat_folder_under_cwd(const char* name, char* err, size_t err_cap) {
  if (name != nullptr && strcmp(name, ".") == 0) {
    errno = EINVAL;
    return under_cwd_fail(err, err_cap, "cannot use the folder", name);
  }
  PlatFolder* f = plat_folder_open_under_cwd(name, err, err_cap);
  if (f == nullptr) return false;
  plat_folder_close(f);
  return true;
}

bool plat_mark_leave(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == EEXIST;
  close(fd); /* nobody holds it: the next taker finds it left */
  return true;
}

void plat_mark_drop(PlatMark* mark) {
  if (mark == nullptr) return;
  struct stat mine, named;
  if (fstat(mark->fd, &mine) == 0 && lstat(mark->path.c_str(), &named) == 0 && same_file(mine, named))
    unlink(mark->path.c_str());
}

struct PlatFolder {
  int fd;
  char name[256]; /* as opened, for the sentences */
};

PlatFolder* plat_folder_open_under_cwd(const char* name, char* err, size_t err_cap) {
  if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr || strcmp(name, "..") == 0 ||
      strlen(name) >= sizeof(PlatFolder::name)) {
    errno = EINVAL;
    under_cwd_fail(err, err_cap, "cannot use the folder", name != nullptr ? name : "");
    return nullptr;
  }
  const int dir = open_folder_under_cwd(name, err, err_cap);
  if (dir < 0) return nullptr;
  PlatFolder* f = new (std::nothrow) PlatFolder;
  if (f == nullptr) {
    close(dir);
    errno = ENOMEM;
    under_cwd_fail(err, err_cap, "cannot open the folder", name);
    return nullptr;
  }
  f->fd = dir;
  snprintf(f->name, sizeof f->name, "%s", name);
  return f;
}

void plat_folder_close(PlatFolder* folder) {
  if (folder == nullptr) return;
  close(folder->fd);
  delete folder;
}

/* plat_folder_write: the temporary is created in the held folder with
** O_EXCL|O_NOFOLLOW and renamed with renameat onto the name in the same
** folder (a rename replaces a symbolic link itself, never its target). */
bool plat_folder_write(PlatFolder* folder, const char* name, const void* data, size_t len, char* err,
                       size_t err_cap) {
  char shown[600];
  snprintf(shown, sizeof shown, "%s%s%s", folder != nullptr && strcmp(folder->name, ".") != 0 ? folder->name : "",
           folder != nullptr && strcmp(folder->name, ".") != 0 ? "/" : "", name != nullptr ? name : "");
  auto fail = [&](const char* what) { return under_cwd_fail(err, err_cap, what, shown); };
  if (folder == nullptr || name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr ||
      strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
    errno = EINVAL;
    return fail("cannot write");
  }
  char tmp[320];
  snprintf(tmp, sizeof tmp, ".%s.%u.tmp", name, static_cast<unsigned>(getpid()));
  unlinkat(folder->fd, tmp, 0);
  const int fd = openat(folder->fd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot create");
  const char* p = static_cast<const char*>(data);
  size_t left = len;
  bool ok = true;
  while (left > 0 && ok) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (!ok) fail("cannot write");
  if (close(fd) != 0 && ok) ok = fail("cannot close");
  if (ok && renameat(folder->fd, tmp, folder->fd, name) != 0) ok = fail("cannot replace");
  if (!ok) {
    const int e = errno;
    unlinkat(folder->fd, tmp, 0);
    errno = e;
  }
  return ok;
}

/* plat_write_under_cwd: the folder is opened relative to the working
** directory without following a link and written into as plat_folder_write
** writes. */
bool plat_write_under_cwd(const char* rel_path, const void* data, size_t len, char* err, size_t err_cap) {
  if (rel_path == nullptr || rel_path[0] == '\0' || rel_path[0] == '/') {
    errno = EINVAL;
    return under_cwd_fail(err, err_cap, "cannot write", rel_path != nullptr ? rel_path : "");
  }
  char folder[256] = ".";
  const char* name = rel_path;
  if (const char* slash = strchr(rel_path, '/')) {
    const size_t n = static_cast<size_t>(slash - rel_path);
    if (n == 0 || n >= sizeof folder || strchr(slash + 1, '/') != nullptr) {
      errno = EINVAL;
      return under_cwd_fail(err, err_cap, "cannot write", rel_path);
    }
    memcpy(folder, rel_path, n);
    folder[n] = '\0';
    name = slash + 1;
  }
  PlatFolder* f = plat_folder_open_under_cwd(folder, err, err_cap);
  if (f == nullptr) return false;
  const bool ok = plat_folder_write(f, name, data, len, err, err_cap);
  const int e = errno;
  plat_folder_close(f);
  errno = e;
  return ok;
}
