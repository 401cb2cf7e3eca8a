// What a program that crashed while the dynamic loader mapped a library,
// or while the library's code ran for the first time, leaves behind, made
// without crashing: a child process takes the mark of the library (its
// suffix replaced by ".loading" or ".running") and ends without releasing
// it. And what a library damaged since its build looks like: bytes of it
// overwritten, or its digest cut off. Shared by the shard loader's and the
// BIOS module's tests.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/plat_fs.h"
#include "psx_codegen_identity.h"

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

// Overwrites len bytes of the file at offset with fill (a page lost to
// zeros), or, with len 1 and no fill, flips the byte's low bit.
inline void damage(const std::filesystem::path& path, std::streamoff offset, size_t len, int fill = -1)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes(len, '\0');
    f.seekg(offset);
    f.read(bytes.data(), static_cast<std::streamsize>(len));
    for (char& c : bytes) c = fill >= 0 ? static_cast<char>(fill) : static_cast<char>(c ^ 1);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(len));
}

// The library as its compiler left it, before its builder wrote its digest.
inline void unseal(const std::filesystem::path& path)
{
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - PSX_NATIVE_DIGEST_BYTES);
}

}  // namespace load_mark_test
