// frame_rings.cpp - the present and load-transition rings.
//
// Design notes
//  (1) Record seq lives in slot seq mod N and is valid exactly while
//      seq < total and total - seq <= N; older records are overwritten.
//  (2) Each slot is a row of 32-bit atomics holding the record's
//      bytes, and the total is published with release after the row is
//      written. A reader loads the total (acquire), copies the row, then
//      loads the total again: when the writer lapped the slot meanwhile the
//      read answers 0, out untouched. A record caught while its slot is being
//      rewritten (before the new total is published) may be torn; readers
//      are diagnostics and accept that.
//  (3) Fixed static storage: nothing is allocated.
#include "frame/frame_rings.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "frame/frame_pacer.h"
#include "psx_debug_load.h"
#include "psx_debug_video.h"
#include "psx_diag.h"
#include "psx_widescreen.h"

//---- the ring, see (1) and (2) ------------------------------------------------------------------------------
template <typename Rec, uint32_t N>
struct TelemetryRing {
    static constexpr uint32_t WORDS = (sizeof(Rec) + 3) / 4;
    std::atomic<uint32_t> rows[N][WORDS];
    std::atomic<uint64_t> total;

    void store(uint64_t seq, const Rec& r)
    {
        uint32_t w[WORDS] = {};
        std::memcpy(w, &r, sizeof r);
        for (uint32_t i = 0; i < WORDS; i++) rows[seq % N][i].store(w[i], std::memory_order_release);
    }
    uint64_t append(const Rec& r)
    {
        const uint64_t seq = total.load(std::memory_order_relaxed);
        store(seq, r);
        total.store(seq + 1, std::memory_order_release);
        return seq;
    }
    static bool valid(uint64_t seq, uint64_t t) { return seq < t && t - seq <= N; }
    bool get(uint64_t seq, Rec* out) const
    {
        if (!valid(seq, total.load(std::memory_order_acquire))) return false;
        uint32_t w[WORDS];
        // Acquire loads keep the second look at the total after the copy.
        for (uint32_t i = 0; i < WORDS; i++) w[i] = rows[seq % N][i].load(std::memory_order_acquire);
        if (!valid(seq, total.load(std::memory_order_relaxed))) return false;   // lapped while copying
        std::memcpy(out, w, sizeof *out);
        return true;
    }
    void clear()
    {
        for (auto& row : rows)
            for (auto& w : row) w.store(0, std::memory_order_relaxed);
        total.store(0, std::memory_order_release);
    }
};

//---- state ---------------------------------------------------------------------------------------------------
static TelemetryRing<PresentRingRecord, PRESENT_RING_SIZE> s_pres_ring;
static TelemetryRing<LoadTransitionRecord, LOAD_TRANSITION_RING_SIZE> s_load_transitions;
static int32_t s_prev_read = -1, s_prev_load = -1, s_prev_turbo = -1;   // the loading state last recorded

void frame_rings_reset(void)
{
    s_pres_ring.clear();
    s_load_transitions.clear();
    s_prev_read = s_prev_load = s_prev_turbo = -1;
}

//---- the present ring -------------------------------------------------------------------------------------------
static uint16_t sat_u16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

uint64_t present_ring_commit(uint8_t kind, uint16_t display_width, uint16_t vertical_size, uint16_t presented_width)
{
    WidescreenDebugInfo ws{};
    gpu_ws_get_debug(&ws);
    PresentRingRecord r{};
    r.frame = static_cast<uint32_t>(ws.frame);
    r.ws_native_offset = sat_u16(ws.nw_extra);
    r.ws_2d_frame = ws.gameplay_candidate == 0 ? 1 : 0;   // not a 3D gameplay frame
    r.ws_present_43 = ws.presented_43 != 0 ? 1 : 0;
    const int64_t since_tag = static_cast<int64_t>(ws.frame) - ws.last_tag_frame;
    r.frames_since_ws_tag =
        since_tag > INT32_MAX || since_tag < INT32_MIN ? INT32_MAX : static_cast<int32_t>(since_tag);
    r.prev_gte_vertices = sat_u16(ws.gte_prev_verts);
    r.prev_overhead = sat_u16(ws.ovh_prev);
    r.ws_recent_event = ws.bdx_latch_recent != 0 ? 1 : 0;
    r.display_width = display_width;
    r.vertical_size = vertical_size;
    r.presented_width = presented_width;
    r.kind = kind;
    return s_pres_ring.append(r);
}

void present_ring_amend(uint64_t seq, uint8_t kind, uint16_t presented_width, uint8_t fallback)
{
    PresentRingRecord r{};
    if (!s_pres_ring.get(seq, &r)) return;
    r.kind = kind;
    r.presented_width = presented_width;
    r.fallback = fallback;
    s_pres_ring.store(seq, r);
}

uint64_t present_ring_total(void) { return s_pres_ring.total.load(std::memory_order_acquire); }
int present_ring_get(uint64_t seq, PresentRingRecord* out) { return s_pres_ring.get(seq, out) ? 1 : 0; }

//---- the load-transition ring ---------------------------------------------------------------------------------
void load_transition_note(int32_t read_raw, int32_t load, int32_t turbo, uint32_t load_run)
{
    if (read_raw == s_prev_read && load == s_prev_load && turbo == s_prev_turbo) return;
    const uint64_t f = host_clock_freq();
    LoadTransitionRecord r{};
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.host_ms = static_cast<uint32_t>(f != 0 ? host_clock_now() / (f >= 1000 ? f / 1000 : 1) : 0);
    r.load_run = static_cast<uint16_t>(load_run > 65535 ? 65535 : load_run);
    r.read = read_raw != 0 ? 1 : 0;
    r.load = load != 0 ? 1 : 0;
    r.turbo = turbo != 0 ? 1 : 0;
    s_load_transitions.append(r);
    s_prev_read = read_raw;
    s_prev_load = load;
    s_prev_turbo = turbo;
}

uint64_t load_transition_total(void) { return s_load_transitions.total.load(std::memory_order_acquire); }
int load_transition_get(uint64_t seq, LoadTransitionRecord* out) { return s_load_transitions.get(seq, out) ? 1 : 0; }

//---- the debug server's views --------------------------------------------------------------------------------
int present_ring_view(uint64_t seq, PsxPresentRingView* out)
{
    PresentRingRecord r{};
    if (!present_ring_get(seq, &r)) return 0;
    *out = {r.frame,        r.display_width,       r.vertical_size,     r.presented_width, r.ws_native_offset,
            r.kind,         r.fallback,            r.ws_2d_frame,       r.ws_present_43,   r.frames_since_ws_tag,
            r.prev_gte_vertices, r.prev_overhead, r.ws_recent_event};
    return 1;
}

int load_transition_view(uint64_t seq, PsxLoadTransitionView* out)
{
    LoadTransitionRecord r{};
    if (!load_transition_get(seq, &r)) return 0;
    *out = {r.frame, r.host_ms, r.load_run, r.read, r.load, r.turbo};
    return 1;
}
