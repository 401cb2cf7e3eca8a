// Whether a process the test started (or one it started) has ended.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace process_test {

// True once pid has ended: gone, dead, or a zombie nobody reaped yet. Asked
// again every 10 ms for up to 10 s, since a process ends a while after the
// signal that ends it was sent.
inline bool process_ended(pid_t pid)
{
    for (int waited_ms = 0;; waited_ms += 10) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
        if (stat.empty() || state == 'Z' || state == 'X') return true;
        if (waited_ms >= 10000) return false;
        usleep(10000);
    }
}

}  // namespace process_test
