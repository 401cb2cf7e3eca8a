/*
** plat_fs_posix.cpp -- POSIX implementation of plat_fs.h.
*/
#include "platform/plat_fs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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

bool plat_atomic_replace(const char* src, const char* dst) {
  if (src == nullptr || dst == nullptr || *src == '\0' || *dst == '\0') return false;
  /* The data must be on the device before the name points at it, or a crash
  ** right after the rename could leave an empty file under the old name. */
  if (!fsync_path(src, O_RDONLY)) return false;
  if (rename(src, dst) != 0) return false;
  /* Make the rename itself durable.  A failure here does not undo the move
  ** (the new file is in place), so it is not reported. */
  std::string dir(dst);
  size_t slash = dir.find_last_of('/');
  dir = (slash == std::string::npos) ? std::string(".") : (slash == 0 ? std::string("/") : dir.substr(0, slash));
  (void)fsync_path(dir.c_str(), O_RDONLY | O_DIRECTORY);
  return true;
}
