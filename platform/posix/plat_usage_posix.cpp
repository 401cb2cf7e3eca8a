/*
** plat_usage_posix.cpp -- plat_usage.h on getrusage and /proc/self/io.
**
** The read count is the "rchar" line of /proc/self/io.  The file is opened
** once, on the first call, and read again with pread at offset 0 (the kernel
** builds its text on every read), so a call costs one system call.  A kernel
** without the file, or one that refuses it, gives 0 for the rest of the run.
*/
#include "platform/plat_usage.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

uint64_t plat_usage_page_faults(void)
{
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
    return static_cast<uint64_t>(ru.ru_minflt) + static_cast<uint64_t>(ru.ru_majflt);
}

/* -2 until the first call opens the file, -1 when it cannot be read. */
static std::atomic<int> s_io_fd{-2};

static int io_fd(void)
{
    int fd = s_io_fd.load(std::memory_order_acquire);
    if (fd != -2) return fd;
    int opened = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (opened < 0) opened = -1;
    int expected = -2;
    if (!s_io_fd.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) {
        if (opened >= 0) close(opened);   /* another thread opened it first */
        return expected;
    }
    return opened;
}

uint64_t plat_usage_read_bytes(void)
{
    const int fd = io_fd();
    if (fd < 0) return 0;
    char text[512];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* line = std::strstr(text, "rchar:");
    if (line == nullptr) return 0;
    return std::strtoull(line + 6, nullptr, 10);
}
