// gte_rtp.cpp - perspective projection of one vertex (RTPS once, RTPT three
// times): the console's rotate-translate-project with this system's field of
// view, widescreen and dome scales, render pose and projective path.
//
// Design notes
//  (1) The console arithmetic comes first and is exact: camera space in the
//      44-bit accumulator, SZ3 from Z >> 12, the UNR reciprocal divide, the
//      16.16 screen position saturated to -0x400..0x3FF and the depth cue of
//      the last vertex. With the controls at their defaults (no pose, x scale,
//      dome or field of view) nothing else changes a register.
//  (2) IR3 saturates like IR1 and IR2, but FLAG bit 22 reports whether Z >> 12
//      fits 16 bits, whatever sf and lm say (the console's own quirk).
//  (3) The divide table is built by Newton-Raphson steps on the first
//      projection; it equals max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101).
//  (4) Inside the replay sandbox a projection changes registers only: no
//      statistics, probe, publication, precision pushes or cache writes.
//  (5) All time is the command's; nothing here reads a clock.
//  (6) The camera-space sums are wrapped to 44 bits after their last test
//      too. Only the projection can tell: MACn keeps bits 12..43 (or 0..31)
//      either way, but SZ3 and the IR3 flag use Z >> 12 at full width, and a
//      Z whose partial sum overflowed lands back in range on the console.
// Sections: divide, field of view, horizontal scale, projection.
#include <cmath>
#include <cstdio>

#include "gte_internal.h"
#include "psx_gte_services.h"

//---- divide -----------------------------------------------------------------------------------------
static uint8_t s_gte_div_table[257];
static int s_gte_div_table_built;

static void build_div_table(void)
{
    for (int32_t i = 0; i < 256; i++) {
        const int64_t divisor = 0x100 + i;
        int64_t e = 0x300 - i;   // first estimate of 2^17 / divisor
        for (int step = 0; step < 3; step++) e = ((0x80000 - e * divisor) * e) >> 18;
        s_gte_div_table[i] = static_cast<uint8_t>(((e + 1) >> 1) - 1);
    }
    s_gte_div_table[256] = s_gte_div_table[255];
    s_gte_div_table_built = 1;
}

const uint8_t* gte_div_table(void)
{
    if (!s_gte_div_table_built) build_div_table();
    return s_gte_div_table;
}

// n = H * 0x10000 / SZ3 by the console's reciprocal: normalise SZ3 to 16
// bits, look up a first reciprocal, refine it twice, and round. H >= 2 SZ3
// is an overflow: n = 0x1FFFF and FLAG bit 17.
uint32_t gte_unr_divide(uint32_t h, uint32_t sz3, uint32_t* flag)
{
    if (h >= 2 * sz3) {
        *flag |= GTE_FLAG_DIVIDE;
        return 0x1FFFF;
    }
    const uint8_t* table = gte_div_table();
    const int z = __builtin_clz(sz3) - 16;   // sz3 > 0 here: h < 2 sz3
    const int64_t d = int64_t{sz3} << z;
    const int64_t u = table[(d - 0x7FC0) >> 7] + 0x101;
    const int64_t d1 = (0x2000080 - d * u) >> 8;
    const int64_t d2 = (0x80 + d1 * u) >> 8;
    const uint64_t n = ((uint64_t{h} << z) * static_cast<uint64_t>(d2) + 0x8000) >> 16;
    return n > 0x1FFFF ? 0x1FFFFu : static_cast<uint32_t>(n);
}

//---- field of view ------------------------------------------------------------------------------------
static int s_fov_netplay_told;   // the netplay warning is printed once per process

uint32_t gte_h_scaled(uint32_t h)
{
    const GteProjectionControls& p = g_gte_proj;
    if (p.h_scale_num == p.h_scale_den) return h;
    if (h == 0) return 0;
    if (psx_netplay_active()) {   // every peer must project alike
        if (!s_fov_netplay_told) {
            s_fov_netplay_told = 1;
            std::fputs("vandrosel: fov_scale ignored while netplay is active\n", stderr);
        }
        return h;
    }
    const int64_t v = p.h_scale_num * int64_t{h} / p.h_scale_den;
    return static_cast<uint32_t>(v < 1 ? 1 : v > 0xFFFF ? 0xFFFF : v);
}

//---- horizontal scale ---------------------------------------------------------------------------------
struct Ratio {
    int64_t num, den;
};

// The far test: SZ3 at or beyond the threshold; measured outside the sandbox.
static bool far_test(GteProjectionControls& p, int32_t sz3, int sandbox)
{
    const bool far = sz3 >= p.ws_far_threshold;
    if (!sandbox) {
        if (sz3 < p.sz_min) p.sz_min = sz3;
        if (sz3 > p.sz_max) p.sz_max = sz3;
        p.sz_count++;
        if (far) p.sz_far++;
    }
    return far;
}

static Ratio dome_evaluation(GteProjectionControls& p, int32_t sz3, int sandbox, bool native43)
{
    if (p.ws_dome_num == p.ws_dome_den || native43) return {1, 1};
    return far_test(p, sz3, sandbox) ? Ratio{p.ws_dome_num, p.ws_dome_den} : Ratio{1, 1};
}

static bool dome_site_matches(const GteProjectionControls& p)
{
    const uint32_t site = (p.gte_caller_ra - 8) & 0x1FFFFFFFu;
    for (int32_t i = 0; i < p.dome_site_count; i++)
        if (p.dome_sites[i] == site) return true;
    return false;
}

// Which horizontal scale this vertex gets: the widescreen x scale, the dome
// scale for far geometry, or none.
static Ratio choose_scale(GteProjectionControls& p, int32_t sz3, int sandbox)
{
    const bool widescreen = p.ws_xnum != p.ws_xden;
    if (!widescreen && !p.ws_dome_on) return {1, 1};
    const bool native43 = gpu_ws_present_native_43() != 0;
    if (widescreen && !native43 && !dome_site_matches(p)) {
        if (!p.ws_suppress) return {p.ws_xnum, p.ws_xden};
        if (!far_test(p, sz3, sandbox)) return {p.ws_xnum, p.ws_xden};
        return p.ws_dome_on ? dome_evaluation(p, sz3, sandbox, native43) : Ratio{1, 1};
    }
    return p.ws_dome_on ? dome_evaluation(p, sz3, sandbox, native43) : Ratio{1, 1};
}

static void dome_probe_note(GteProjectionControls& p, int32_t sz3)
{
    GteDomeProbeRecord* hit = nullptr;
    for (GteDomeProbeRecord& r : p.probe)
        if (r.count != 0 && r.caller == p.gte_caller_ra) {
            hit = &r;
            break;
        }
    if (!hit)
        for (GteDomeProbeRecord& r : p.probe)
            if (r.count == 0) {
                hit = &r;
                break;
            }
    if (!hit) return;   // all 48 callers taken
    hit->count++;
    hit->caller = p.gte_caller_ra;
    if (sz3 > hit->largest_sz3) hit->largest_sz3 = sz3;
}

//---- projection ---------------------------------------------------------------------------------------
static inline int64_t wrap_dot(int32_t a, int32_t b, int32_t c, int64_t x, int64_t y, int64_t z)
{
    // 64-bit arithmetic that wraps instead of overflowing.
    const uint64_t s = static_cast<uint64_t>(int64_t{a}) * static_cast<uint64_t>(x) +
                       static_cast<uint64_t>(int64_t{b}) * static_cast<uint64_t>(y) +
                       static_cast<uint64_t>(int64_t{c}) * static_cast<uint64_t>(z);
    return static_cast<int64_t>(s);
}

static inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

static inline float f32(double v) { return static_cast<float>(v); }

// The projection's end for an active precision layer: the 16.16 position pushed
// beside SXY2 (precise when the layer can project the camera-space point
// itself), and the projection record of this vertex.
static void precision_push(const GTEState* s, const GteRenderPose& pose, int64_t X, int64_t Y, int64_t Z, int64_t x64,
                           int64_t y64, int sh, uint32_t h, Ratio scale, bool projective_branch, bool projective_record,
                           bool sf_lm_exact, double pscale)
{
    const int32_t xc = static_cast<int32_t>(clamp64(x64, -0x10000000, 0x0FFFFFFF));
    const int32_t yc = static_cast<int32_t>(clamp64(y64, -0x10000000, 0x0FFFFFFF));
    const int32_t sz3 = s->SZ[3];
    const uint16_t depth = s->SZ[3];
    if (projective_branch) {
        pgxp_gte_push_sxy(xc, yc, depth, s->SXY[2]);
    } else {
        int32_t px = 0, py = 0;
        const int32_t r = pgxp_preserve_projection() ? pgxp_project_precise(X, Y, Z, sh, s->IR[1], s->IR[2], sz3, h,
                                                                            s->OFX, s->OFY, scale.num, scale.den, &px, &py)
                                                     : 0;
        if (r == 2) {
            pgxp_gte_push_sxy(px, py, depth, s->SXY[2]);
            pgxp_gte_mark_unclamped(static_cast<uint32_t>(Z >> 12));
        } else if (r == 1 && pgxp_ppp_accept(px, py, s->SXY[2])) {
            pgxp_gte_push_sxy(px, py, depth, s->SXY[2]);
        } else {
            pgxp_gte_push_sxy(xc, yc, depth, s->SXY[2]);
        }
        if (pgxp_projection_tracking() && sf_lm_exact) {
            const double zs = static_cast<double>(Z >> 12), hd = static_cast<double>(h);
            const float rec[4] = {
                f32(s->OFX * 0x1p-16 * zs + s->MAC[1] * hd * (static_cast<double>(scale.num) / scale.den)),
                f32(s->OFY * 0x1p-16 * zs + s->MAC[2] * hd), f32(zs), f32(hd * 0.5)};
            pgxp_gte_set_projection(rec);
        }
    }
    if (projective_record && pgxp_projection_tracking()) {
        const double zf = static_cast<double>(Z) / 4096.0;
        const float rec[4] = {f32((int64_t{pose.offset_x} + s->OFX) * 0x1p-16 * zf +
                                  pscale * pose.focal_x * 0x1p-16 * static_cast<double>(X) * 0x1p-12),
                              f32((int64_t{pose.offset_y} + s->OFY) * 0x1p-16 * zf +
                                  pscale * pose.focal_y * 0x1p-16 * static_cast<double>(Y) * 0x1p-12),
                              f32(zf), 1.0f};
        pgxp_gte_set_projection(rec);
    }
}

// The camera-space sum of row r up to its third addition, which (2) tests.
static inline int64_t camera_row(const GTEState* s, int r, const int16_t* v, int64_t t, uint32_t& flag)
{
    int64_t acc = gte_mac_step(flag, r + 1, t + int64_t{s->RT[r][0]} * v[0]);
    acc = gte_mac_step(flag, r + 1, acc + int64_t{s->RT[r][1]} * v[1]);
    return acc + int64_t{s->RT[r][2]} * v[2];
}

void gte_rtps_internal(GTEState* s, const int16_t* v, int last, uint32_t command)
{
    GteProjectionControls& p = g_gte_proj;
    const GteRenderPose& pose = p.pose;
    const int sh = gte_shift(command);
    const int32_t lower = gte_lower(command);
    const bool sf_lm_exact = (command & GTE_CMD_SF) && !(command & GTE_CMD_LM);
    const int sandbox = gte_replay_sandbox_active();
    const bool projective_on = pose.projective != 0 && gpu_render_projective_enabled() != 0;
    const bool double_on = projective_on && pose.double_transform != 0;
    uint32_t flag = s->FLAG;   // kept in a register, stored once at the end

    // Camera space; the third addition is tested after the pose (2). The
    // view offset goes into the translation unless the pose transforms.
    int64_t X, Y, Z;
    if (!p.rotate && !double_on) {
        X = camera_row(s, 0, v, (int64_t{s->TR[0]} + pose.view_x) * 0x1000, flag);
        Y = camera_row(s, 1, v, (int64_t{s->TR[1]} + pose.view_y) * 0x1000, flag);
        Z = camera_row(s, 2, v, (int64_t{s->TR[2]} + pose.view_z) * 0x1000, flag);
    } else {
        // Render pose.
        const int64_t cx = camera_row(s, 0, v, int64_t{s->TR[0]} * 0x1000, flag);
        const int64_t cy = camera_row(s, 1, v, int64_t{s->TR[1]} * 0x1000, flag);
        const int64_t cz = camera_row(s, 2, v, int64_t{s->TR[2]} * 0x1000, flag);
        int64_t out[3];
        const int64_t view[3] = {pose.view_x, pose.view_y, pose.view_z};
        for (int i = 0; i < 3; i++) {
            if (double_on) {
                out[i] = std::llround(pose.M[i][0] * static_cast<double>(cx) + pose.M[i][1] * static_cast<double>(cy) +
                                      pose.M[i][2] * static_cast<double>(cz) + 4096.0 * pose.T[i]);
            } else {
                const int32_t* R = &pose.R11 + 3 * i;
                out[i] = static_cast<int64_t>(static_cast<uint64_t>(wrap_dot(R[0], R[1], R[2], cx, cy, cz) >> 12) +
                                              static_cast<uint64_t>(view[i] * 0x1000));
            }
        }
        X = out[0], Y = out[1], Z = out[2];
    }
    // The final sums are tested, then wrapped to 44 bits like every running
    // sum: SZ3 and the IR3 flag see the wrapped Z (6).
    X = gte_mac_step(flag, 1, X);
    Y = gte_mac_step(flag, 2, Y);
    Z = gte_mac_step(flag, 3, Z);

    // MAC and IR (2).
    s->MAC[1] = static_cast<int32_t>(X >> sh);
    s->MAC[2] = static_cast<int32_t>(Y >> sh);
    s->MAC[3] = static_cast<int32_t>(Z >> sh);
    s->IR[1] = gte_ir_clamp(flag, 1, s->MAC[1], lower);
    s->IR[2] = gte_ir_clamp(flag, 2, s->MAC[2], lower);
    s->IR[3] = static_cast<int16_t>(clamp64(s->MAC[3], lower, 0x7FFF));
    const int64_t z12 = Z >> 12;
    if (z12 < -0x8000 || z12 > 0x7FFF) flag |= 1u << 22;

    // Depth FIFO.
    s->SZ[0] = s->SZ[1], s->SZ[1] = s->SZ[2], s->SZ[2] = s->SZ[3];
    if (z12 < 0 || z12 > 0xFFFF) flag |= GTE_FLAG_SZ_OTZ;
    s->SZ[3] = static_cast<uint16_t>(clamp64(z12, 0, 0xFFFF));
    const int32_t sz3 = s->SZ[3];

    // Field of view and divide.
    const uint32_t h = gte_h_scaled(s->H);
    const uint32_t n = gte_unr_divide(h, static_cast<uint32_t>(sz3), &flag);

    // Horizontal scale.
    int64_t x = int64_t{n} * s->IR[1];
    const int64_t y = int64_t{n} * s->IR[2];
    const Ratio scale = choose_scale(p, sz3, sandbox);
    if (scale.num != scale.den) x = static_cast<int64_t>(static_cast<__int128>(x) * scale.num / scale.den);

    // Probe and post-effects parameters.
    if (!sandbox) {
        if (p.probe_on && sz3 >= p.probe_threshold) dome_probe_note(p, sz3);
        gte_postfx_publish(s->H, s->OFX, s->OFY);
    }

    // Screen position; the projective branch replaces it.
    const bool projective_branch = pose.projective != 0 && sz3 != 0;
    const double pscale = pose.projective_h ? static_cast<double>(h) / pose.projective_h : 1.0;
    int64_t x64 = x + s->OFX;
    int64_t y64 = y + s->OFY;
    if (projective_branch) {
        int64_t px = int64_t{s->IR[1]} * pose.focal_x / sz3;
        int64_t py = int64_t{pose.focal_y} * s->IR[2] / sz3;
        if (pose.projective_h) {
            px = static_cast<int64_t>(static_cast<__int128>(px) * h / pose.projective_h);
            py = static_cast<int64_t>(static_cast<__int128>(py) * h / pose.projective_h);
        }
        x64 = int64_t{pose.offset_x} + s->OFX + px;
        y64 = int64_t{pose.offset_y} + s->OFY + py;
        if (Z >= 0x1000 && projective_on && sf_lm_exact) {
            const double zd = static_cast<double>(Z);
            x64 = int64_t{pose.offset_x} + s->OFX + std::llround((pose.focal_x * static_cast<double>(X) / zd) * pscale);
            y64 = int64_t{s->OFY} + pose.offset_y + std::llround((pose.focal_y * static_cast<double>(Y) / zd) * pscale);
        }
    }

    // Saturation and the screen FIFO.
    if (x64 > 0x7FFFFFFFLL || y64 > 0x7FFFFFFFLL) flag |= GTE_FLAG_MAC0_POS;
    if (x64 < -0x80000000LL || y64 < -0x80000000LL) flag |= GTE_FLAG_MAC0_NEG;
    const int64_t sx_raw = x64 >> 16, sy_raw = y64 >> 16;
    if (sx_raw < -0x400 || sx_raw > 0x3FF) flag |= GTE_FLAG_SX2;
    if (sy_raw < -0x400 || sy_raw > 0x3FF) flag |= GTE_FLAG_SY2;
    const int32_t sx = static_cast<int32_t>(clamp64(sx_raw, -0x400, 0x3FF));
    const int32_t sy = static_cast<int32_t>(clamp64(sy_raw, -0x400, 0x3FF));
    s->SXY[0] = s->SXY[1];
    s->SXY[1] = s->SXY[2];
    s->SXY[2] = s->SXYP = (static_cast<uint32_t>(sy) << 16) | (static_cast<uint32_t>(sx) & 0xFFFF);
    gpu_ws_note_gte_sxy(sx, sy);

    // Precision layer: pushes, records and the correction cache. An
    // inactive layer takes none of them, so they are not even prepared.
    if (!sandbox) {
        if (pgxp_active()) precision_push(s, pose, X, Y, Z, x64, y64, sh, h, scale, projective_branch,
                                          projective_on && sf_lm_exact, sf_lm_exact, pscale);
        if (gte_geometry_correction_enabled() && !gte_precision_speculative_active() && pgxp_position_fallback() &&
            sx >= -1023 && sx <= 1022 && sy >= -1023 && sy <= 1022)
            gte_geometry_cache_note(sx, sy, static_cast<int32_t>(x64), static_cast<int32_t>(y64));
    }

    // Depth cue of the last vertex, from the unscaled n.
    if (last) {
        const int64_t mac0 = int64_t{s->DQA} * n + s->DQB;
        if (mac0 > 0x7FFFFFFFLL) {
            flag |= GTE_FLAG_MAC0_POS | GTE_FLAG_IR0;
            s->IR[0] = 0x1000;
        } else if (mac0 < -0x80000000LL) {
            flag |= GTE_FLAG_MAC0_NEG | GTE_FLAG_IR0;
            s->IR[0] = 0;
        } else {
            const int64_t ir0 = mac0 >> 12;
            if (ir0 < 0 || ir0 > 0x1000) flag |= GTE_FLAG_IR0;
            s->IR[0] = static_cast<int16_t>(clamp64(ir0, 0, 0x1000));
        }
        s->MAC[0] = static_cast<int32_t>(mac0);
    }
    s->FLAG = flag;
}
