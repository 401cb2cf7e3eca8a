// projection_replay.cpp - projection capture and replay: every RTPS and RTPT
// of a real frame captured with the rotation and translation it used, paired
// with the same projection of the previous captured frame, and replayed
// inside a render pass with the rotation and translation blended between the
// two frames.
//
// Design notes
//  (1) The GTE consults g_psx_projection_command before RTPS and RTPT; it is
//      installed only while a history captures or replays (the active one)
//      and removed afterwards. When the hook returns 1 the GTE projects with
//      the registers written here and puts control registers 0..7 back after
//      the command, so a replay leaves no trace in the guest's registers.
//  (2) A projection is known by its key: FNV-1a 64 over the call site, the
//      command and the input vertices. Equal keys are told apart by the full
//      comparison; each indexed projection is used at most once per frame
//      (capture pairing) or per pass (replay), in capture order.
//  (3) A frame that dropped projections leaves no previous frame: the next
//      capture pairs nothing rather than pairing a partial frame.
//  (4) The containers are reserved to the capacity at creation, so a capture
//      never allocates; the hook allocates nothing. The C++ containers live
//      in the heap record, never in a frame a render-pass abort could skip,
//      and no exception leaves this file.
// Sections: state, records, lifecycle, the hook, capture end, statistics.
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_gte.h"
#include "psx_passes.h"

//---- state ------------------------------------------------------------------------------------------
static constexpr double PROJ_MAX_ANGLE = 1.2;   // radians

struct Projection {
    uint64_t  key;
    uint32_t  vxy[3];
    uint16_t  vz[3];
    uint32_t  site;          // ra & 0x1FFFFFFF
    uint32_t  command;
    GteMatrix current;
    GteMatrix previous;
    uint8_t   blendable;
};

struct ProjectionCapture {
    ProjectionCapture* next;
    uint32_t capacity;
    std::vector<Projection> cur, prev;
    std::unordered_map<uint64_t, std::vector<uint32_t>> index;
    std::vector<uint8_t> used;
    ProjectionStats stats;
    uint8_t capturing, replaying, has_previous;
    double  phase;
};

static ProjectionCapture* s_histories;
static ProjectionCapture* s_active;

//---- records ----------------------------------------------------------------------------------------
static uint64_t proj_mix(uint64_t h, uint32_t v) { return (h ^ v) * 0x100000001B3ull; }

static bool proj_is_projection(uint32_t command)
{
    const uint32_t n = command & 0x3F;
    return n == 0x01 || n == 0x30;
}

static Projection proj_build(const CPUState* ctx, uint32_t command)
{
    Projection p{};
    const uint32_t* d = ctx->gte_data;
    const uint32_t* c = ctx->gte_ctrl;
    const bool rtpt = (command & 0x3F) == 0x30;
    p.site = ctx->gpr[PSX_REG_RA] & 0x1FFFFFFF;
    p.command = command;
    for (int v = 0; v < (rtpt ? 3 : 1); v++) {
        p.vxy[v] = d[2 * v];
        p.vz[v] = static_cast<uint16_t>(d[2 * v + 1]);
    }
    for (int i = 0; i < 4; i++) {
        p.current.m[2 * i] = static_cast<int16_t>(c[i] & 0xFFFF);
        p.current.m[2 * i + 1] = static_cast<int16_t>(c[i] >> 16);
    }
    p.current.m[8] = static_cast<int16_t>(c[4] & 0xFFFF);
    for (int i = 0; i < 3; i++) p.current.t[i] = static_cast<int32_t>(c[5 + i]);
    uint64_t h = 0x14650FB0739D0383ull;
    h = proj_mix(h, p.site);
    h = proj_mix(h, command);
    for (int v = 0; v < (rtpt ? 3 : 1); v++) {
        h = proj_mix(h, p.vxy[v]);
        h = proj_mix(h, p.vz[v]);
    }
    p.key = h;
    return p;
}

static bool proj_same_input(const Projection& a, const Projection& b)
{
    return a.site == b.site && a.command == b.command && std::memcmp(a.vxy, b.vxy, sizeof a.vxy) == 0 &&
           std::memcmp(a.vz, b.vz, sizeof a.vz) == 0;
}

static bool proj_same_matrix(const GteMatrix& a, const GteMatrix& b)
{
    return std::memcmp(a.m, b.m, sizeof a.m) == 0 && std::memcmp(a.t, b.t, sizeof a.t) == 0;
}

static void proj_set_hook(bool on) { g_psx_projection_command = on ? psx_projection_command : nullptr; }

static void proj_clear(ProjectionCapture* h)
{
    h->cur.clear();
    h->prev.clear();
    h->index.clear();
    h->used.clear();
    h->stats = ProjectionStats{};
    h->capturing = h->replaying = h->has_previous = 0;
}

// Indexes a frame's projections by key, each key listing them in capture order.
static bool proj_index(ProjectionCapture* h, const std::vector<Projection>& frame)
{
    try {
        h->index.clear();
        for (uint32_t i = 0; i < frame.size(); i++) h->index[frame[i].key].push_back(i);
        h->used.assign(frame.size(), 0);
        return true;
    } catch (const std::bad_alloc&) {
        h->index.clear();
        h->used.clear();
        return false;
    }
}

//---- lifecycle --------------------------------------------------------------------------------------
ProjectionCapture* psx_projection_create(uint32_t capacity)
{
    if (capacity < 1 || capacity > PSX_PROJECTION_MAX_CAPACITY) return nullptr;
    ProjectionCapture* h = new (std::nothrow) ProjectionCapture();
    if (h == nullptr) return nullptr;
    try {
        h->capacity = capacity;
        h->cur.reserve(capacity);
        h->prev.reserve(capacity);
        h->index.max_load_factor(1.0f);
        h->index.rehash(1);
    } catch (const std::bad_alloc&) {
        delete h;
        return nullptr;
    }
    h->phase = 1.0;
    h->next = s_histories;
    s_histories = h;
    return h;
}

void psx_projection_invalidate(ProjectionCapture* history)
{
    if (history == nullptr) return;
    if (s_active == history) {
        s_active = nullptr;
        proj_set_hook(false);
    }
    proj_clear(history);
}

void psx_projection_destroy(ProjectionCapture* history)
{
    if (history == nullptr) return;
    psx_projection_invalidate(history);
    for (ProjectionCapture** p = &s_histories; *p; p = &(*p)->next)
        if (*p == history) {
            *p = history->next;
            break;
        }
    delete history;
}

void psx_projection_reset_session(void)
{
    for (ProjectionCapture* h = s_histories; h; h = h->next) proj_clear(h);
    s_active = nullptr;
    proj_set_hook(false);
}

void psx_projection_capture_begin(ProjectionCapture* history)
{
    if (history == nullptr || g_psx_render_pass_active) return;
    history->prev.swap(history->cur);
    history->cur.clear();
    s_active = history;
    history->capturing = 1;
    history->replaying = 0;
    history->stats = ProjectionStats{};
    proj_set_hook(true);
}

void psx_projection_replay_begin(ProjectionCapture* history, uint32_t phase_q16)
{
    if (history == nullptr || !g_psx_render_pass_active) return;
    try {
        history->used.assign(history->cur.size(), 0);
    } catch (const std::bad_alloc&) {
        return;   // nothing replays this pass
    }
    history->replaying = 1;
    history->capturing = 0;
    history->stats.replayed = 0;
    s_active = history;
    proj_set_hook(true);
    history->phase = (phase_q16 < 65536 ? phase_q16 : 65536) / 65536.0;
}

void psx_projection_replay_end(ProjectionCapture* history)
{
    if (history == nullptr) return;
    history->replaying = 0;
    if (s_active == history) {
        s_active = nullptr;
        proj_set_hook(false);
    }
}

//---- the hook ---------------------------------------------------------------------------------------
// Writes the blended rotation and translation into control registers 0..7.
static void proj_write_registers(CPUState* ctx, const GteMatrix& m)
{
    for (uint32_t i = 0; i < 4; i++)
        gte_write_ctrl(ctx, i, (static_cast<uint32_t>(static_cast<uint16_t>(m.m[2 * i + 1])) << 16) |
                                   static_cast<uint16_t>(m.m[2 * i]));
    gte_write_ctrl(ctx, 4, static_cast<uint16_t>(m.m[8]));
    for (uint32_t i = 0; i < 3; i++) gte_write_ctrl(ctx, 5 + i, static_cast<uint32_t>(m.t[i]));
}

static int32_t proj_replay(ProjectionCapture* h, CPUState* ctx, const Projection& p)
{
    const auto it = h->index.find(p.key);
    if (it == h->index.end()) return 0;
    for (uint32_t i : it->second) {
        if (i >= h->cur.size() || i >= h->used.size() || h->used[i]) continue;
        const Projection& c = h->cur[i];
        if (!proj_same_input(c, p) || !proj_same_matrix(c.current, p.current)) continue;
        h->used[i] = 1;
        if (!c.blendable || proj_same_matrix(c.previous, c.current)) return 0;
        GteMatrix m;
        psx_motion_blend_matrix(&c.previous, &c.current, h->phase, PROJ_MAX_ANGLE, &m);
        proj_write_registers(ctx, m);
        h->stats.replayed++;
        return 1;
    }
    return 0;
}

int32_t psx_projection_command(CPUState* ctx, uint32_t command)
{
    ProjectionCapture* h = s_active;
    if (h == nullptr || ctx == nullptr || !proj_is_projection(command)) return 0;
    const bool in_pass = g_psx_render_pass_active != 0;
    if (h->replaying && !in_pass) {   // the pass ended without replay_end
        h->replaying = 0;
        s_active = nullptr;
        proj_set_hook(false);
        return 0;
    }
    const Projection p = proj_build(ctx, command);
    if (h->capturing && !in_pass) {
        if (h->cur.size() >= h->capacity) h->stats.dropped++;
        else h->cur.push_back(p);   // reserved to the capacity: never allocates, see (4)
        return 0;
    }
    if (!h->replaying || !in_pass) return 0;
    return proj_replay(h, ctx, p);
}

//---- capture end ------------------------------------------------------------------------------------
static double proj_distance(const GteMatrix& a, const GteMatrix& b)
{
    double d = 0;
    for (int i = 0; i < 3; i++) {
        const double dt = static_cast<double>(b.t[i]) - a.t[i];
        d += dt * dt;
    }
    for (int i = 0; i < 9; i++) {
        const double dm = (static_cast<double>(b.m[i]) - a.m[i]) / 16.0;
        d += dm * dm;
    }
    return d;
}

// Pairs one current projection with the closest unused previous one.
static void proj_pair_one(ProjectionCapture* h, Projection& c, int32_t frames, double max_step)
{
    ProjectionStats& st = h->stats;
    const auto it = h->index.find(c.key);
    if (it == h->index.end()) {
        st.unmatched++;
        return;
    }
    int64_t best = -1;
    double best_d = 0;
    for (uint32_t i : it->second) {
        if (h->used[i] || !proj_same_input(h->prev[i], c)) continue;
        const double d = proj_distance(h->prev[i].current, c.current);
        if (best < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    if (best < 0) {
        st.unmatched++;
        return;
    }
    h->used[best] = 1;
    c.previous = h->prev[best].current;
    bool close = true;
    for (int i = 0; i < 3; i++)
        if (std::fabs(static_cast<double>(c.current.t[i]) - c.previous.t[i]) > frames * max_step) close = false;
    GteMatrix probe;
    if (close && psx_motion_blend_matrix(&c.previous, &c.current, 0.5, PROJ_MAX_ANGLE, &probe)) {
        c.blendable = 1;
        st.paired++;
        if (!proj_same_matrix(c.previous, c.current)) st.moving++;
    } else {
        c.blendable = 0;
        st.rejected++;
    }
}

void psx_projection_capture_end(ProjectionCapture* history, int32_t frames, double max_translation_per_frame)
{
    if (history == nullptr) return;
    ProjectionCapture* h = history;
    h->capturing = 0;
    if (s_active == h) {
        s_active = nullptr;
        proj_set_hook(false);
    }
    ProjectionStats& st = h->stats;
    st.captured = static_cast<uint32_t>(h->cur.size());
    h->index.clear();
    if (st.dropped != 0) {   // see (3)
        st.unmatched = st.captured;
        h->has_previous = 0;
    } else if (!h->has_previous || frames < 1 || frames > 8 || !proj_index(h, h->prev)) {
        st.unmatched = st.captured;
        h->has_previous = h->cur.empty() ? 0 : 1;
    } else {
        for (Projection& c : h->cur) proj_pair_one(h, c, frames, max_translation_per_frame);
        h->has_previous = h->cur.empty() ? 0 : 1;
    }
    if (!proj_index(h, h->cur)) h->has_previous = 0;   // no index: nothing can replay
}

//---- statistics -------------------------------------------------------------------------------------
void psx_projection_stats(const ProjectionCapture* history, ProjectionStats* out)
{
    if (out == nullptr) return;
    *out = history ? history->stats : ProjectionStats{};
}

int32_t psx_projection_has_previous(const ProjectionCapture* history)
{
    return history != nullptr && history->has_previous ? 1 : 0;
}
