// rewind.cpp - rewind's history: the settings, raw machine snapshots taken
// every few frames into a tick-keyed ring, a timeline of thumbnails beside
// it, and the load of a chosen entry. The strip the player browses the
// timeline with is rewind_strip.cpp.
//
// Design notes
//  (1) The host frame counts frames (psx_rewind_note_frame) and marks a
//      capture due; the capture itself happens in psx_rewind_poll, which the
//      interrupt check point calls between guest instructions, at a resume
//      PC chosen exactly as a save state chooses it. A capture that finds
//      no safe point stays due for the next poll; while one is due (or a
//      load chosen) the check point polls at the entry of every check, as
//      it does for a queued save.
//  (2) Entry ticks are frame numbers and only grow: a load sets the frame
//      counter back to the loaded tick and drops every newer entry first.
//  (3) A load never leaves a corrupted machine running: a raw backup of the
//      running machine is taken before the snapshot is applied and put back
//      when the apply fails after it began, or when the restored PC cannot be
//      resumed. The history is then left as it was.
//  (4) The timeline is sized by the depth in force at configuration; a
//      depth changed later applies at the next configuration.
//  (5) A successful load leaves through the scheduler's restart point: no
//      frame below it owns a destructor, and the backup is freed before it.
// Sections: settings, history, frames, capture, load, poll, queries.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/mdec.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_host_frame.h"
#include "psx_interrupts.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"
#include "psx_threads.h"
#include "state/rewind_internal.h"
#include "state/savestate_internal.h"
#include "state/snap_ring.h"

//---- settings ---------------------------------------------------------------------------------------
struct RewindSettings {
    int32_t  enabled;          // -1 unresolved, then 0 or 1
    int32_t  enabled_pref, interval_pref, depth_pref;   // the player's, -1 when not given
    uint32_t interval;         // 1, 4, 8, 12 or 15
    uint32_t fmv_interval;     // 1..16
    uint32_t depth;            // 50, 100, 150 or 200
};
static constexpr RewindSettings k_settings_start = {-1, -1, -1, -1, 15, 4, 50};
static RewindSettings s_set = k_settings_start;

static constexpr uint32_t k_intervals[] = {1, 4, 8, 12, 15};
static constexpr uint32_t k_depths[] = {50, 100, 150, 200};

// The nearest choice; halfway between two takes the smaller one.
template <size_t N>
static uint32_t snap_to(uint32_t v, const uint32_t (&choices)[N])
{
    uint32_t best = choices[0];
    for (uint32_t c : choices) {
        const uint32_t d = c > v ? c - v : v - c, db = best > v ? best - v : v - best;
        if (d < db) best = c;
    }
    return best;
}
uint32_t rewind_snap_interval(uint32_t frames) { return snap_to(frames, k_intervals); }
uint32_t rewind_snap_depth(uint32_t entries) { return snap_to(entries, k_depths); }

// An integer variable clamped to lo..hi (0 counts as lo_zero, negative as
// hi); false when unset or empty. A value that is not an integer is
// reported once per resolution and ignored.
static bool env_int(const char* name, uint32_t lo_zero, uint32_t lo, uint32_t hi, uint32_t* out)
{
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return false;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    if (end == v || *end != '\0') {
        std::fprintf(stderr, "vandrosel: %s=\"%s\" is not a whole number; ignored\n", name, v);
        return false;
    }
    if (n == 0) *out = lo_zero;
    else if (n < 0 || n > static_cast<long long>(hi)) *out = hi;
    else if (n < static_cast<long long>(lo)) *out = lo;
    else *out = static_cast<uint32_t>(n);
    return true;
}

// Resolves from the environment and the player's settings (Design note (4)
// for the depth).
static void resolve(void)
{
    const char* on = std::getenv("PSX_REWIND");
    if (on != nullptr && *on != '\0') s_set.enabled = on[0] != '0';
    else s_set.enabled = s_set.enabled_pref > 0 ? 1 : 0;

    uint32_t v = 15;
    if (!env_int("PSX_REWIND_INTERVAL", 1, 1, 60, &v) && s_set.interval_pref > 0)
        v = static_cast<uint32_t>(s_set.interval_pref);
    s_set.interval = rewind_snap_interval(v);

    v = 4;
    env_int("PSX_REWIND_FMV_INTERVAL", 1, 1, 16, &v);
    s_set.fmv_interval = v;

    v = 50;
    if (!env_int("PSX_REWIND_DEPTH", 4, 4, 200, &v) && s_set.depth_pref > 0) v = static_cast<uint32_t>(s_set.depth_pref);
    s_set.depth = rewind_snap_depth(v);
}

static bool rewind_wanted(void)
{
    if (s_set.enabled < 0) resolve();
    return s_set.enabled == 1;
}

void psx_rewind_set_enabled(int on)
{
    s_set.enabled_pref = on != 0 ? 1 : 0;
    if (s_set.enabled >= 0) resolve();   // PSX_REWIND, when set, still decides
}
// 0 is "no setting" (start-up passes it when the settings have none), so
// the module's default or the environment decides.
void psx_rewind_set_interval(uint32_t frames)
{
    s_set.interval_pref = frames != 0 ? static_cast<int32_t>(rewind_snap_interval(frames)) : -1;
    if (s_set.enabled >= 0) resolve();
}
void psx_rewind_set_depth(uint32_t entries)
{
    s_set.depth_pref = entries != 0 ? static_cast<int32_t>(rewind_snap_depth(entries)) : -1;
    if (s_set.enabled >= 0) resolve();
}

void rewind_get_settings(RewindSettingsView* out)
{
    if (out == nullptr) return;
    const bool on = rewind_wanted();
    out->enabled = on ? 1 : 0;
    out->interval = s_set.interval;
    out->fmv_interval = s_set.fmv_interval;
    out->depth = s_set.depth;
}

//---- history ----------------------------------------------------------------------------------------
static constexpr uint32_t THUMB_WORDS = 1 + REWIND_THUMB_PIXELS;   // the tick, then the pixels

struct RewindHistory {
    uint32_t     bios, entry;        // snapshot header words
    int          configured;
    uint32_t     cap;                // timeline entries allocated, see (4)
    RbeSnapRing* ring;               // owned
    uint32_t*    thumbs;             // owned, cap x THUMB_WORDS
    uint32_t*    ticks;              // owned, cap entries, oldest first
    uint32_t     count;
    int32_t      sel;
    uint32_t     frame;              // the tick of the next capture
    int64_t      last_capture;       // -1 none
    int          capture_due;
    int          load_pending;
    uint32_t     load_tick;
    int          title_blocked;
};
static RewindHistory s_h = {0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0, -1, 0, 0, 0, 0};

// The check point polls at its entry while a capture or a load waits for a
// safe point (g_psx_state_poll_due), see (1); set again after every change.
static void update_poll_due(void)
{
    if (s_h.configured && (s_h.capture_due || s_h.load_pending)) g_psx_state_poll_due |= PSX_STATE_POLL_REWIND;
    else g_psx_state_poll_due &= ~PSX_STATE_POLL_REWIND;
    psx_irq_gen_gates_refresh();
}

static void free_history(void)
{
    rbe_snap_ring_destroy(s_h.ring);
    std::free(s_h.thumbs);
    std::free(s_h.ticks);
    s_h.ring = nullptr;
    s_h.thumbs = nullptr;
    s_h.ticks = nullptr;
    s_h.cap = 0;
    s_h.count = 0;
    s_h.sel = 0;
    s_h.configured = 0;
}

void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc)
{
    if (!rewind_wanted()) return;
    free_history();
    s_h.bios = bios_checksum;
    s_h.entry = entry_pc;
    s_h.load_pending = 0;
    s_h.capture_due = 0;
    rewind_strip_reset();
    const uint32_t depth = s_set.depth;
    s_h.ring = rbe_snap_ring_create(depth);
    s_h.thumbs = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(depth) * THUMB_WORDS, sizeof(uint32_t)));
    s_h.ticks = static_cast<uint32_t*>(std::calloc(depth, sizeof(uint32_t)));
    if (s_h.ring == nullptr || s_h.thumbs == nullptr || s_h.ticks == nullptr) {
        free_history();
        std::fputs("vandrosel: rewind alloc failed \xE2\x80\x94 disabled\n", stderr);
        s_set.enabled = 0;
        return;
    }
    s_h.cap = depth;
    s_h.configured = 1;
    s_h.frame = 0;
    s_h.last_capture = -1;
    update_poll_due();
    std::fprintf(stderr, "vandrosel: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) \xE2\x80\x94 F8 / View / L3\n",
                 s_set.interval, s_set.fmv_interval, depth, s_set.interval * depth / 60.0);
}

void psx_rewind_shutdown(void)
{
    free_history();
    s_h.load_pending = 0;
    s_h.capture_due = 0;
    update_poll_due();
    rewind_strip_free();
}

void rewind_reset(void)
{
    psx_rewind_shutdown();
    s_h.title_blocked = 0;
    s_set = k_settings_start;
}

int psx_rewind_discard_history(void)
{
    if (!s_h.configured) return 0;
    const int dropped = static_cast<int>(s_h.count);
    rbe_snap_ring_clear(s_h.ring);
    s_h.count = 0;
    s_h.sel = 0;
    s_h.load_pending = 0;
    s_h.last_capture = -1;
    update_poll_due();
    rewind_strip_mark_dirty();
    return dropped;
}

int rewind_active(void) { return rewind_wanted() && s_h.configured && s_h.ring != nullptr ? 1 : 0; }
int psx_rewind_enabled(void) { return rewind_active(); }
uint32_t rewind_history_count(void) { return s_h.count; }
uint32_t rewind_history_tick(uint32_t i) { return i < s_h.count ? s_h.ticks[i] : 0; }
const uint32_t* rewind_history_pixels(uint32_t i)
{
    return i < s_h.count ? s_h.thumbs + static_cast<size_t>(i) * THUMB_WORDS + 1 : nullptr;
}
int rewind_selected(void) { return s_h.sel; }
void rewind_select(int index)
{
    const int last = static_cast<int>(s_h.count) - 1;
    s_h.sel = index > last ? last : index;
    if (s_h.sel < 0) s_h.sel = 0;
}
void rewind_choose_load(uint32_t tick)
{
    s_h.load_pending = 1;
    s_h.load_tick = tick;
    update_poll_due();
}
int rewind_netplay_active(void) { return savestate_poll_hooks()->netplay_active() != 0 ? 1 : 0; }

//---- frames -----------------------------------------------------------------------------------------
// Video plays: a 24-bit display, the MDEC busy within the last 8 frames, or an XA stream.
static bool video_playing(void) { return gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active(); }

uint32_t rewind_effective_interval(void)
{
    const uint32_t i = s_set.interval;
    return video_playing() && s_set.fmv_interval < i ? s_set.fmv_interval : i;
}

void psx_rewind_note_frame(void)
{
    if (!rewind_active() || rewind_strip_is_open() || rewind_netplay_active() || s_h.title_blocked) return;
    s_h.frame++;
    if (s_h.last_capture < 0 ||
        static_cast<int64_t>(s_h.frame) - s_h.last_capture >= static_cast<int64_t>(rewind_effective_interval()))
        s_h.capture_due = 1;
    update_poll_due();
}

//---- capture ----------------------------------------------------------------------------------------
static void timeline_put(uint32_t tick, const GpuDisplayInfo* info)
{
    uint32_t at = s_h.count;
    for (uint32_t i = 0; i < s_h.count; i++)
        if (s_h.ticks[i] == tick) at = i;
    if (at == s_h.count) {
        if (s_h.count == s_h.cap) {
            // Full: the oldest entry goes, as the ring evicted its snapshot.
            std::memmove(s_h.ticks, s_h.ticks + 1, (s_h.cap - 1) * sizeof(uint32_t));
            std::memmove(s_h.thumbs, s_h.thumbs + THUMB_WORDS, static_cast<size_t>(s_h.cap - 1) * THUMB_WORDS * 4);
            at = s_h.cap - 1;
        } else {
            at = s_h.count++;
        }
        s_h.sel = static_cast<int32_t>(at);
    }
    s_h.ticks[at] = tick;
    uint32_t* rec = s_h.thumbs + static_cast<size_t>(at) * THUMB_WORDS;
    rec[0] = tick;
    if (info->display_disabled != 0) std::memset(rec + 1, 0, REWIND_THUMB_PIXELS * 4);   // transparent black
    else savestate_thumb_sample(info, rec + 1);
}

static void do_capture(const CPUState* ctx, uint32_t hint)
{
    const SavestatePollHooks* hooks = savestate_poll_hooks();
    const uint32_t pc = savestate_pick_resume_pc(ctx, hint);
    if (pc == 0 || !hooks->snapshot_safe_at(pc) || !psx_is_dispatchable(pc)) return;   // stays due, see (1)
    CPUState copy = *ctx;
    copy.pc = pc;
    uint8_t* snap = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer_raw(&copy, s_h.bios, s_h.entry, &snap, &len)) return;
    if (!rbe_snap_ring_store(s_h.ring, s_h.frame, snap, len)) {
        std::free(snap);   // refused: still ours
        return;
    }
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    timeline_put(s_h.frame, &info);
    rewind_strip_mark_dirty();
    s_h.capture_due = 0;
    s_h.last_capture = s_h.frame;
}

//---- load -------------------------------------------------------------------------------------------
// Applies the tick's snapshot behind a backup, see (3); resumes the guest on success.
static void do_load(CPUState* ctx, uint32_t tick)
{
    size_t len = 0;
    const uint8_t* snap = rbe_snap_ring_peek(s_h.ring, tick, &len);
    if (snap == nullptr || len == 0) return;
    const SavestatePollHooks* hooks = savestate_poll_hooks();
    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    if (!hooks->backup(ctx, s_h.bios, s_h.entry, &backup, &backup_len) || backup == nullptr) {
        std::fprintf(stderr, "vandrosel: rewind load of F%u refused \xE2\x80\x94 no backup of the running machine\n", tick);
        std::free(backup);
        return;
    }
    int ok = boot_state_load_buffer(snap, len, s_h.bios, s_h.entry, ctx);
    const int touched = ok ? 1 : boot_state_last_load_touched();
    if (ok && !savestate_resume_pc_usable(ctx->pc)) {
        std::fprintf(stderr, "vandrosel: rewind load of F%u refused \xE2\x80\x94 resume pc=0x%08X is not usable\n", tick,
                     ctx->pc);
        ok = 0;
    }
    if (!ok) {
        if (touched && !boot_state_load_buffer(backup, backup_len, s_h.bios, s_h.entry, ctx))
            std::fputs("vandrosel: rewind could not put the machine back from its pre-load backup\n", stderr);
        else
            std::fprintf(stderr, "vandrosel: rewind load of F%u failed; the machine and history are unchanged\n", tick);
        std::free(backup);
        return;
    }
    std::free(backup);

    rbe_snap_ring_drop_after(s_h.ring, tick);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_h.count; i++) {
        if (s_h.ticks[i] > tick) continue;
        if (kept != i) {
            s_h.ticks[kept] = s_h.ticks[i];
            std::memcpy(s_h.thumbs + static_cast<size_t>(kept) * THUMB_WORDS,
                        s_h.thumbs + static_cast<size_t>(i) * THUMB_WORDS, THUMB_WORDS * 4);
        }
        kept++;
    }
    s_h.count = kept;
    rewind_select(s_h.sel);
    s_h.frame = tick;
    s_h.last_capture = tick;
    s_h.capture_due = 0;
    rewind_strip_mark_dirty();
    // The machine's VRAM changed wholesale: the next capture copies it all.
    boot_state_vram_mirror_reset();

    psx_cycles_resync_after_restore(ctx);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    savestate_frontend_loaded();
    host_osd_push("Rewind loaded", 1200);
    hooks->resume_at(ctx->pc);   // see (5)
}

//---- poll -------------------------------------------------------------------------------------------
void psx_rewind_poll(CPUState* ctx, uint32_t resume_pc)
{
    if (!s_h.configured || !rewind_active()) {
        update_poll_due();
        return;
    }
    if (!s_h.load_pending) {
        if (s_h.capture_due && ctx != nullptr && !rewind_strip_is_open() && !rewind_netplay_active() && !s_h.title_blocked)
            do_capture(ctx, resume_pc);
        update_poll_due();
        return;
    }
    s_h.load_pending = 0;
    update_poll_due();
    rewind_strip_close();
    if (ctx == nullptr) return;
    if (!psx_hle_scheduler_enabled()) {
        std::fputs("vandrosel: rewind load needs HLE scheduler\n", stderr);
        return;
    }
    do_load(ctx, s_h.load_tick);
}

//---- queries ----------------------------------------------------------------------------------------
int  psx_rewind_snap_count(void) { return static_cast<int>(s_h.count); }
int  psx_rewind_title_blocked(void) { return s_h.title_blocked; }
uint32_t rewind_frame(void) { return s_h.frame; }
int  rewind_capture_due(void) { return s_h.capture_due; }
void psx_rewind_set_title_blocked(int blocked)
{
    s_h.title_blocked = blocked != 0 ? 1 : 0;
    if (s_h.title_blocked) {
        s_h.capture_due = 0;
        update_poll_due();
        rewind_strip_close();
    }
}
RbeSnapRing* rewind_ring(void) { return s_h.ring; }
