// gte_controls.cpp - the controls that steer the GTE's projection from
// outside: display aspect and field of view, the widescreen suppress switch,
// far threshold, depth statistics, dome scale, dome sites and dome probe, the
// render pose and view of render passes, and the post-effects projection
// capture; plus the diagnostic entries this build answers with nothing.
//
// Design notes
//  (1) Setters run on the emulation thread, between GTE commands, so RTPS
//      reads g_gte_proj without locks.
//  (2) The post-effects triple (H, OFX, OFY) is the one GTE datum another
//      thread reads. RTPS publishes it under a sequence counter: odd while
//      a publication is written, every field an atomic. A reader takes it
//      only when the counter did not move and the capture generation it was
//      published under is the current one, so it never sees a torn triple or
//      a triple from before the capture was last switched.
//  (3) The capture word counts switch changes in steps of 2 above bit 0, so
//      "off, on" is told apart from "on" by a reader holding an old value.
// Sections: state, projection controls, render pose, post-effects capture,
// diagnostic stubs.
#include <atomic>
#include <cstring>
#include <numeric>

#include "gte_internal.h"

//---- state ------------------------------------------------------------------------------------------
static constexpr GteProjectionControls power_on_controls(void)
{
    GteProjectionControls p{};
    p.ws_xnum = p.ws_xden = 1;
    p.ws_dome_num = p.ws_dome_den = 1;
    p.ws_far_threshold = 900;
    p.sz_min = 0x7FFFFFFF;
    p.h_scale_num = p.h_scale_den = 1;
    p.probe_threshold = 4000;
    return p;
}

GteProjectionControls g_gte_proj = power_on_controls();

struct GtePostfxProjection {
    std::atomic<uint32_t> control{0};     // bit 0 capture on; bits above: changes, in steps of 2
    std::atomic<uint32_t> sequence{0};    // odd while a publication is written
    std::atomic<uint32_t> published_control{0};
    std::atomic<uint32_t> h{0};
    std::atomic<int32_t>  ofx{0}, ofy{0};
    // The writer's copy of the last publication (emulation thread only).
    uint32_t last_control = 0, last_h = 0;
    int32_t  last_ofx = 0, last_ofy = 0;
};
static GtePostfxProjection s_postfx;

void gte_controls_reset(void)
{
    g_gte_proj = power_on_controls();
    s_postfx.control.store(0);
    s_postfx.published_control.store(0);
    s_postfx.last_control = s_postfx.last_h = 0;
    s_postfx.last_ofx = s_postfx.last_ofy = 0;
}

//---- projection controls ---------------------------------------------------------------------------------
void gte_set_display_aspect(int32_t num, int32_t den)
{
    int64_t xn = 1, xd = 1;
    if (num > 0 && den > 0) {
        xn = 4 * int64_t{den};
        xd = 3 * int64_t{num};
        const int64_t g = std::gcd(xn, xd);
        xn /= g, xd /= g;
    }
    g_gte_proj.ws_xnum = xn;
    g_gte_proj.ws_xden = xd;
}

void gte_set_fov_scale(int32_t num, int32_t den)
{
    const bool ok = num > 0 && den > 0;
    g_gte_proj.h_scale_num = ok ? num : 1;
    g_gte_proj.h_scale_den = ok ? den : 1;
}

void gte_ws_set_suppress(int32_t on) { g_gte_proj.ws_suppress = on != 0; }
void gte_ws_set_far_threshold(int32_t threshold) { g_gte_proj.ws_far_threshold = threshold; }
int32_t gte_ws_get_far_threshold(void) { return g_gte_proj.ws_far_threshold; }

void gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* count, int32_t* far)
{
    GteProjectionControls& p = g_gte_proj;
    if (min) *min = p.sz_count ? p.sz_min : 0;
    if (max) *max = p.sz_max;
    if (count) *count = p.sz_count;
    if (far) *far = p.sz_far;
    p.sz_min = 0x7FFFFFFF;
    p.sz_max = p.sz_count = p.sz_far = 0;
}

// The dome widens far geometry by 3 num : 4 den, when that is wider than 4:3.
void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den)
{
    GteProjectionControls& p = g_gte_proj;
    p.ws_dome_on = on != 0;
    const int64_t d4 = 4 * int64_t{den}, n3 = 3 * int64_t{num};
    const bool wider = d4 > 0 && d4 < n3;
    p.ws_dome_num = wider ? n3 : 1;
    p.ws_dome_den = wider ? d4 : 1;
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int32_t n)
{
    GteProjectionControls& p = g_gte_proj;
    int32_t count = n < 0 ? 0 : n > GTE_DOME_SITES_MAX ? GTE_DOME_SITES_MAX : n;
    if (!sites) count = 0;
    for (int32_t i = 0; i < count; i++) p.dome_sites[i] = sites[i] & 0x1FFFFFFFu;
    p.dome_site_count = count;
}

void gte_dome_probe(int32_t on, int32_t threshold)
{
    GteProjectionControls& p = g_gte_proj;
    p.probe_on = on != 0;
    if (on) std::memset(p.probe, 0, sizeof p.probe);
    if (threshold > 0) p.probe_threshold = threshold;
}

int32_t gte_dome_probe_dump(uint32_t* callers, uint32_t* counts, int32_t* depths, int32_t max)
{
    if (max < 1) return 0;
    int32_t n = 0;
    for (const GteDomeProbeRecord& r : g_gte_proj.probe) {
        if (r.count == 0) continue;
        if (n == max) break;
        if (callers) callers[n] = r.caller;
        if (counts) counts[n] = r.count;
        if (depths) depths[n] = r.largest_sz3;
        n++;
    }
    return n;
}

//---- render pose -------------------------------------------------------------------------------------------
static bool identity(const GteRenderPose& p)
{
    return p.R11 == 4096 && p.R22 == 4096 && p.R33 == 4096 && p.R12 == 0 && p.R13 == 0 && p.R21 == 0 && p.R23 == 0 &&
           p.R31 == 0 && p.R32 == 0;
}

void gte_render_pose_get(GteRenderPose* out)
{
    if (out) *out = g_gte_proj.pose;
}

void gte_render_pose_set(const GteRenderPose* pose)
{
    if (!pose) return;
    g_gte_proj.pose = *pose;
    g_gte_proj.rotate = pose->size != 0 && !identity(*pose);
}

// The render view is the pose's view words; setting it leaves the rotation alone.
void gte_render_view_get(GteRenderView* out)
{
    if (!out) return;
    out->x = g_gte_proj.pose.view_x;
    out->y = g_gte_proj.pose.view_y;
    out->z = g_gte_proj.pose.view_z;
}

void gte_render_view_set(const GteRenderView* view)
{
    if (!view) return;
    g_gte_proj.pose.view_x = view->x;
    g_gte_proj.pose.view_y = view->y;
    g_gte_proj.pose.view_z = view->z;
}

//---- post-effects capture (2) --------------------------------------------------------------------------------
void gte_postfx_projection_enable(int32_t on)
{
    const uint32_t wanted = on != 0;
    uint32_t c = s_postfx.control.load();
    while ((c & 1) != wanted)
        if (s_postfx.control.compare_exchange_weak(c, ((c + 2) & ~1u) | wanted)) break;
}

void gte_postfx_publish(uint32_t h, int32_t ofx, int32_t ofy)
{
    GtePostfxProjection& p = s_postfx;
    const uint32_t c = p.control.load(std::memory_order_acquire);
    if (!(c & 1)) return;
    if (c == p.last_control && h == p.last_h && ofx == p.last_ofx && ofy == p.last_ofy) return;
    p.sequence.fetch_add(1);
    p.published_control.exchange(c);
    p.h.exchange(h);
    p.ofx.exchange(ofx);
    p.ofy.exchange(ofy);
    p.sequence.fetch_add(1);
    p.last_control = c, p.last_h = h, p.last_ofx = ofx, p.last_ofy = ofy;
}

int32_t gte_postfx_projection_read(uint32_t out[3])
{
    if (!out) return 0;
    GtePostfxProjection& p = s_postfx;
    const uint32_t control = p.control.load();
    if (!(control & 1)) return 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        const uint32_t seq = p.sequence.load();
        if (seq & 1) continue;
        const uint32_t at = p.published_control.load();
        const uint32_t h = p.h.load();
        const int32_t ofx = p.ofx.load(), ofy = p.ofy.load();
        if (p.sequence.load() != seq) continue;
        if (at != control || p.control.load() != control) continue;
        out[0] = h;
        out[1] = static_cast<uint32_t>(ofx);
        out[2] = static_cast<uint32_t>(ofy);
        return 1;
    }
    return 0;
}

//---- diagnostic stubs ----------------------------------------------------------------------------------------
// This build keeps no GTE execution rings; the diagnostics commands get nothing.
uint32_t gte_get_exec_count(void) { return 0; }
uint32_t gte_rtp_ring_total(void) { return 0; }
uint32_t gte_latch_total(void) { return 0; }
uint32_t gte_intpl_ring_total(void) { return 0; }

static int32_t empty_json(char* buffer, int32_t size)
{
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}
int32_t gte_rtp_ring_dump_json(char* buffer, int32_t size) { return empty_json(buffer, size); }
int32_t gte_intpl_ring_dump_json(char* buffer, int32_t size) { return empty_json(buffer, size); }
int32_t gte_fstat_dump_json(char* buffer, int32_t size) { return empty_json(buffer, size); }
int32_t gte_latch_dump_json(char* buffer, int32_t size) { return empty_json(buffer, size); }
