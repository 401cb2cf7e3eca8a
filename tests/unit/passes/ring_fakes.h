// ring_fakes.h - a fake renderer for the render-command ring: an executor
// that logs what it ran, and a make-current that checks the GL context has
// one owner at a time.
#pragma once
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "psx_render_thread.h"

struct FakeCtx {
    std::atomic<int> owners{0};            // threads with the context current right now
    std::atomic<int> violations{0};        // a second owner, or a release by a non-owner
    std::atomic<std::thread::id> owner{};  // who has it; default id = nobody
    std::atomic<int> calls{0};
};

inline void fake_make_current(FakeCtx* c, int32_t on)
{
    c->calls++;
    if (on) {
        if (c->owners.fetch_add(1) != 0) c->violations++;
        c->owner.store(std::this_thread::get_id());
    } else {
        if (c->owner.load() != std::this_thread::get_id() || c->owners.fetch_sub(1) != 1) c->violations++;
        c->owner.store(std::thread::id{});
    }
}

// Whether a thread of this process sleeps in the kernel now (state S in
// its /proc stat), as one waiting on a condition does: the main thread (the
// test's own), or the thread named name.
inline std::string slurp_proc(const std::filesystem::path& p)
{
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline bool asleep_in_kernel(const std::filesystem::path& task)
{
    const std::string stat = slurp_proc(task / "stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}
inline bool main_thread_asleep()
{
    return asleep_in_kernel(std::filesystem::path("/proc/self/task") / std::to_string(getpid()));
}
inline bool thread_asleep(const char* name)
{
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec))
        if (slurp_proc(t.path() / "comm") == std::string(name) + "\n") return asleep_in_kernel(t.path());
    return false;
}

// Waits up to timeout_ms for pred; true when it held.
template <class Pred>
inline bool eventually(Pred pred, int timeout_ms = 30000)
{
    for (int i = 0; i < timeout_ms; i++) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}
