// host_overlay_draw.cpp - the overlay and HUD draw callbacks the presenters
// run from their buffer swap, on the emulation thread or the render thread.
//
// Design notes
//  (1) The overlay draw counts itself in flight before it reads s_draw, so a
//      setter that has exchanged the pointer and then sees the count at 0
//      knows that every later draw reads the new record: only then is the old
//      record freed. A setter called from inside the overlay draw cannot wait
//      for itself; it returns at once and the old record is kept on a
//      retired list for the process (one small record per such swap), freed
//      by the reset.
//  (2) The HUD side keeps function and context behind a one-byte spin lock
//      held only for two loads or two stores; the draw copies both and counts
//      itself in flight under the lock, so a setter that has stored the new
//      pair and then sees the count at 0 knows the old context is unused.
//  (3) Both setters wait by yielding the processor, never by sleeping for a
//      time, and never from inside their own callback (the thread-local
//      flags), which would deadlock.
//  (4) This file needs nothing else of the host: the renderers, which clear
//      the HUD at their shutdown, link it wherever they are linked.
// Sections: state, overlay draw, HUD draw.
#include <atomic>
#include <cstdlib>
#include <thread>

#include "menu/host_overlay.h"

//---- state ------------------------------------------------------------------------------------------------
struct HostDrawRecord {
    PsxHostOverlayDrawFn fn;
    void*                ctx;
    HostDrawRecord*      retired_next;   // the retired list's link, see (1)
};

static std::atomic<HostDrawRecord*> s_draw{nullptr};   // the overlay callback, see (1)
static std::atomic<int32_t>         s_draw_inflight{0};
static thread_local bool            s_in_draw;
static std::atomic<HostDrawRecord*> s_draw_retired{nullptr};   // records swapped out from inside a draw

static std::atomic<uint8_t>         s_hud_lock{0};     // see (2)
static PsxHostHudDrawCb             s_hud_fn;          // guarded by s_hud_lock
static void*                        s_hud_ctx;         // guarded by s_hud_lock
static std::atomic<int32_t>         s_hud_inflight{0};
static thread_local bool            s_in_hud;

void host_overlay_draw_reset(void)
{
    std::free(s_draw.exchange(nullptr));
    for (HostDrawRecord* r = s_draw_retired.exchange(nullptr); r != nullptr;) {
        HostDrawRecord* next = r->retired_next;
        std::free(r);
        r = next;
    }
    s_draw_inflight.store(0);
    s_hud_fn = nullptr;
    s_hud_ctx = nullptr;
    s_hud_inflight.store(0);
    s_hud_lock.store(0);
}

//---- overlay draw, see (1) and (3) -------------------------------------------------------------------------
void psx_host_overlay_set_draw_cb(PsxHostOverlayDrawFn fn, void* ctx)
{
    HostDrawRecord* next = nullptr;
    if (fn != nullptr) {
        next = static_cast<HostDrawRecord*>(std::malloc(sizeof(HostDrawRecord)));
        if (next == nullptr) return;   // the current callback stays
        next->fn = fn;
        next->ctx = ctx;
        next->retired_next = nullptr;
    }
    HostDrawRecord* old = s_draw.exchange(next);
    if (s_in_draw) {   // cannot wait for ourselves: the old record is retired, not freed
        if (old != nullptr) {
            old->retired_next = s_draw_retired.load();
            while (!s_draw_retired.compare_exchange_weak(old->retired_next, old)) {
            }
        }
        return;
    }
    while (s_draw_inflight.load() != 0) std::this_thread::yield();
    std::free(old);
}

int psx_host_overlay_has_draw(void) { return s_draw.load() != nullptr ? 1 : 0; }

void psx_host_overlay_draw(int32_t width, int32_t height)
{
    if (width < 1 || height < 1) return;
    s_draw_inflight.fetch_add(1);
    const HostDrawRecord* r = s_draw.load();
    if (r != nullptr && r->fn != nullptr) {
        s_in_draw = true;
        r->fn(width, height, r->ctx);
        s_in_draw = false;
    }
    s_draw_inflight.fetch_sub(1);
}

//---- HUD draw, see (2) and (3) -----------------------------------------------------------------------------
static void hud_lock(void)
{
    while (s_hud_lock.exchange(1) != 0) std::this_thread::yield();
}
static void hud_unlock(void) { s_hud_lock.store(0); }

void psx_host_set_hud_draw_cb(PsxHostHudDrawCb cb, void* ctx)
{
    hud_lock();
    s_hud_ctx = ctx;
    s_hud_fn = cb;
    hud_unlock();
    if (s_in_hud) return;
    while (s_hud_inflight.load() != 0) std::this_thread::yield();
}

void psx_host_hud_draw(int32_t width, int32_t height)
{
    if (width < 1 || height < 1) return;
    hud_lock();
    const PsxHostHudDrawCb fn = s_hud_fn;
    void* const ctx = s_hud_ctx;
    s_hud_inflight.fetch_add(1);
    hud_unlock();
    if (fn != nullptr) {
        s_in_hud = true;
        fn(width, height, ctx);
        s_in_hud = false;
    }
    s_hud_inflight.fetch_sub(1);
}
