// ring_fakes.h - a fake renderer for the render-command ring: an executor
// that logs what it ran, and a make-current that checks the GL context has
// one owner at a time.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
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

// Waits up to timeout_ms for pred; true when it held.
template <class Pred>
inline bool eventually(Pred pred, int timeout_ms = 5000)
{
    for (int i = 0; i < timeout_ms; i++) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}
