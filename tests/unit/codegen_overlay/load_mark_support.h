// What a program that crashed while the dynamic loader mapped a library,
// or while the library's code ran for the first time, leaves behind, made
// without crashing: a child process takes the mark of the library (its
// suffix replaced by ".loading" or ".running") and ends without releasing
// it. Shared by the shard loader's and the BIOS module's tests.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/plat_fs.h"

namespace load_mark_test {

inline constexpr const char* k_loading = ".loading";
inline constexpr const char* k_running = ".running";

// The mark path of the library at path, as the loaders make it.
inline std::string mark_of(const std::string& path, const char* mark = k_loading)
{
    const std::string suffix = ".so";
    const bool so =
        path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    return (so ? path.substr(0, path.size() - suffix.size()) : path) + mark;
}

// Whether the child took the mark and ended holding it.
inline bool leave_load_mark(const std::string& library, const char* mark = k_loading)
{
    const std::string path = mark_of(library, mark);
    const pid_t child = fork();
    if (child == 0) {
        PlatMark* m = nullptr;
        _exit(plat_mark_take(path.c_str(), &m) == PLAT_MARK_TAKEN ? 0 : 1);   // never released
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace load_mark_test
