// toolchain_probe.cpp - whether a host C compiler is on PATH.
//
// The overlay autocompile and the BIOS module builder both ask before they
// offer to compile anything. The answer is computed once and cached in an
// atomic: two first calls on different threads compute and store the same
// value, so no lock is needed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_fs.h"
#include "psx_toolchain_probe.h"

static constexpr size_t PROBE_ELEMENT_MAX = 480;   // longer PATH elements are skipped
static std::atomic<int> s_toolchain_available{-1};  // -1 = not computed yet

// 1 when one of the compilers is a regular file in the folder [dir, dir + len).
static int folder_has_compiler(const char* dir, size_t len)
{
    static const char* const k_names[] = {"gcc", "cc", "clang"};
    for (const char* name : k_names) {
        char path[512];
        const int n = std::snprintf(path, sizeof path, "%.*s/%s", static_cast<int>(len), dir, name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof path) continue;
        PlatFileInfo info{};
        if (plat_file_info(path, &info) && info.kind == PLAT_FILE_REGULAR) return 1;
    }
    return 0;
}

static int scan_path(void)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return 0;
    for (const char* p = path;;) {
        const char* end = std::strchr(p, ':');
        const size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len > 0 && len < PROBE_ELEMENT_MAX && folder_has_compiler(p, len)) return 1;
        if (end == nullptr) return 0;
        p = end + 1;
    }
}

int autocompile_toolchain_available(void)
{
    int v = s_toolchain_available.load(std::memory_order_relaxed);
    if (v < 0) {
        v = scan_path();
        s_toolchain_available.store(v, std::memory_order_relaxed);
    }
    return v;
}

void autocompile_toolchain_forget(void) { s_toolchain_available.store(-1, std::memory_order_relaxed); }
