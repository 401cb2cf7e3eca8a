// overlay_path_canon.cpp - canonical paths for the shard cache: the final
// path of an existing file or folder (links resolved, "." and ".." gone),
// and of an open file descriptor, so that a file checked is the file used;
// and the step up from a path to its folder.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "overlay_loader_internal.h"

static int fit(const char* text, size_t len, char* out, size_t size)
{
    if (len < 1 || len > 1023 || len + 1 > size) return 0;
    std::memcpy(out, text, len);
    out[len] = '\0';
    return 1;
}

int overlay_path_canonicalize(const char* path, char* out, size_t size)
{
    if (path == nullptr || *path == '\0' || out == nullptr || size < 2) return 0;
    char buf[PATH_MAX];
    if (realpath(path, buf) == nullptr) return 0;
    return fit(buf, std::strlen(buf), out, size);
}

int overlay_path_canonicalize_handle(int fd, char* out, size_t size)
{
    if (fd < 0 || out == nullptr || size < 2) return 0;
    char link[64], buf[1024];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, buf, sizeof buf);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf) || buf[0] != '/') return 0;   // "pipe:[..]", deleted files
    buf[n] = '\0';
    if (std::strstr(buf, " (deleted)") != nullptr) return 0;
    return fit(buf, static_cast<size_t>(n), out, size);
}

int overlay_path_cut_last(char* p)
{
    size_t n = std::strlen(p);
    while (n > 1 && p[n - 1] == '/') p[--n] = '\0';
    char* slash = std::strrchr(p, '/');
    if (slash == nullptr || (slash == p && p[1] == '\0')) return 0;
    if (slash == p) slash++;   // the root stays
    *slash = '\0';
    for (n = std::strlen(p); n > 1 && p[n - 1] == '/'; n--) p[n - 1] = '\0';
    return 1;
}
