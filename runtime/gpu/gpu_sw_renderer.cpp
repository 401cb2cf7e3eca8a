// gpu_sw_renderer.cpp - the software rasteriser: drawing state, the raster
// targets, the pixel write rule, triangles with their texel fetch,
// rectangles, lines, fills, copies, CPU transfers, scan-out and the
// "software" backend table.
//
// Guarantees:
//  - Every drawing operation is carried out once per destination that
//    exists, in this order: VRAM at 1x, the scaled buffer, the current wide
//    surface (gpu_sw_wide.cpp keeps the surfaces). Texels are always read
//    from VRAM at 1x.
//  - Triangles cover pixel (x, y) when yT <= y < yB and left(y) <= x <
//    right(y), edges stepped in 32.32 fixed point rounded away from zero:
//    top and left edges are inclusive, bottom and right exclusive.
//  - Drawing loops never write outside their target or its clip rectangle;
//    fills, copies and transfers wrap at 1024 x 512 instead.
//  - Nothing is dithered.
//  - Writes into VRAM (never into the scaled buffer) mark their rows for
//    incremental save states while dirty tracking is on.
//
// The interpolation is done in single precision exactly as written below
// (one division per pixel, no reciprocal shortcut): the scaled buffer and
// the other backends' CPU copies rely on these pixels being reproducible.
#include "gpu/gpu_sw_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "gpu/gpu_sw_wide.h"
#include "gpu/gpu_vram_dirty.h"

//============================================================================================
// State
//============================================================================================

static uint16_t* g_vram;                  // the 1024 x 512 image drawn into (the GPU core's)
static uint16_t* g_hr;                    // scaled buffer, only while the scale is above 1
static uint32_t  g_hr_w = 1024, g_hr_h = 512;
static uint32_t  g_scale = 1;             // 1..4

static int32_t g_semi_trans_enabled;      // blend untextured primitives / texels with bit 15
static int32_t g_semi_trans_mode;         // 0..3
static int32_t g_mask_set_bit;            // force bit 15 on written pixels
static int32_t g_mask_check_bit;          // leave pixels with bit 15 alone

// Texture window, 5 bits each, in units of 8 texels.
static uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
// Modulation factors of flat textured primitives (16 = unity).
static uint8_t g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
static int32_t g_raw_texture;             // textures drawn unmodulated

static int32_t g_texture_filter_req;      // the player's request
static int32_t g_texture_filter;          // effective: request and not faithful authority
static int32_t g_faithful_authority;      // refuse enhancements that change VRAM pixels

// Draw area, inclusive VRAM pixels.
static int32_t g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;

// One-shot set-ups of the next triangle.
static int32_t  g_precise_valid;
static int32_t  g_precise_x16[3], g_precise_y16[3];   // 16.16 VRAM coordinates
static int32_t  g_perspective_valid;
static float    g_perspective_q[3];
static uint32_t g_perspective_triangles;              // accepted perspective set-ups (wraps)

// Texel limits of the filtered primitive being drawn: u min, v min, u max, v max.
static int32_t g_uv_lim[4] = {0, 0, 255, 255};

// Scaled-buffer blocks of one copied row (at most 4 x 4 x 1024 pixels).
static uint16_t s_copy_blocks[4 * 4 * 1024];

// Pixels [p, e) set to v in a few wide stores (the compiler leaves a 16-bit
// std::fill one store a pixel): eight at a time, the last eight overlapping
// the ones before; a span of two to seven pixels in two overlapping stores
// of two or four. Fills, flat spans and untextured rectangles are most of
// what a frame draws, and a small triangle's rows are short.
static inline void fill_pixels(uint16_t* p, uint16_t* e, uint16_t v)
{
    const std::ptrdiff_t n = e - p;
#ifdef __SSE2__
    if (n >= 8) {
        const __m128i v8 = _mm_set1_epi16(static_cast<short>(v));
        for (; e - p > 8; p += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(e - 8), v8);
        return;
    }
#endif
    if (n >= 4 && n <= 7) {
        const uint64_t q = v * 0x0001000100010001ull;
        std::memcpy(p, &q, sizeof q);
        std::memcpy(e - 4, &q, sizeof q);
    } else if (n >= 2 && n <= 3) {
        const uint32_t d = v * 0x00010001u;
        std::memcpy(p, &d, sizeof d);
        std::memcpy(e - 2, &d, sizeof d);
    } else {
        for (; p < e; ++p) *p = v;
    }
}

// One destination of a drawing operation.
struct SwRasterTarget {
    uint16_t* pixels;
    uint32_t  width;    // row stride in pixels
    int32_t   height;
    uint32_t  scale;    // destination pixels per VRAM pixel
    int32_t   clip_x1, clip_y1, clip_x2, clip_y2;   // inclusive, destination pixels
};

static SwRasterTarget vram_target(void)
{
    return SwRasterTarget{g_vram, 1024, 512, 1, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2};
}

static SwRasterTarget scaled_target(void)
{
    const int32_t s = static_cast<int32_t>(g_scale);
    return SwRasterTarget{g_hr,
                          g_hr_w,
                          static_cast<int32_t>(g_hr_h),
                          g_scale,
                          s * g_clip_x1,
                          s * g_clip_y1,
                          s * (g_clip_x2 + 1) - 1,
                          s * (g_clip_y2 + 1) - 1};
}

// The current wide surface as a raster target.
static SwRasterTarget wide_raster_target(const SwWideTarget& w)
{
    return SwRasterTarget{w.pixels, w.width, w.height, w.scale, w.clip_x1, w.clip_y1, w.clip_x2, w.clip_y2};
}

//============================================================================================
// Pixel write rule
//============================================================================================

// What every drawing loop needs of the write rule, fixed for one primitive
// and one target.
struct PixelRule {
    bool     check;   // mask check
    uint16_t set;     // 0x8000 under mask set, else 0
    int32_t  mode;    // blend mode
    bool     semi;    // semi-transparency enabled
    bool     mark;    // target is VRAM and dirty tracking is on
};

static PixelRule pixel_rule(const SwRasterTarget& t)
{
    PixelRule r;
    r.check = g_mask_check_bit != 0;
    r.set = g_mask_set_bit ? 0x8000 : 0;
    r.mode = g_semi_trans_mode & 3;
    r.semi = g_semi_trans_enabled != 0;
    r.mark = t.pixels == g_vram && g_psx_vram_dirty_tracking;
    return r;
}

static inline uint16_t blend(uint16_t back, uint16_t front, int32_t mode)
{
    const int32_t br = back & 31, bg = (back >> 5) & 31, bb = (back >> 10) & 31;
    const int32_t fr = front & 31, fg = (front >> 5) & 31, fb = (front >> 10) & 31;
    int32_t r, g, b;
    switch (mode) {
    case 0:
        r = (br + fr) >> 1, g = (bg + fg) >> 1, b = (bb + fb) >> 1;
        break;
    case 1:
        r = std::min(br + fr, 31), g = std::min(bg + fg, 31), b = std::min(bb + fb, 31);
        break;
    case 2:
        r = std::max(br - fr, 0), g = std::max(bg - fg, 0), b = std::max(bb - fb, 0);
        break;
    default:
        r = std::min(br + (fr >> 2), 31), g = std::min(bg + (fg >> 2), 31), b = std::min(bb + (fb >> 2), 31);
        break;
    }
    return static_cast<uint16_t>(r | g << 5 | b << 10);
}

uint16_t sw_blend555(uint16_t back, uint16_t front, int32_t mode) { return blend(back, front, mode & 3); }

void sw_pixel_state(SwPixelState* out)
{
    out->semi_enabled = g_semi_trans_enabled;
    out->semi_mode = g_semi_trans_mode;
    out->mask_check = g_mask_check_bit;
    out->clip_y1 = g_clip_y1;
    out->clip_y2 = g_clip_y2;
}

// Writes colour (channels in bits 0-14) to *p: blended when semi, then bit 15
// from hi, then the mask-set bit. Returns whether the pixel was written.
static inline bool plot(uint16_t* p, uint16_t colour, bool semi, uint16_t hi, const PixelRule& pr)
{
    const uint16_t d = *p;
    if (pr.check && (d & 0x8000)) return false;
    const uint16_t c = semi ? blend(d, colour, pr.mode) : static_cast<uint16_t>(colour & 0x7FFF);
    *p = static_cast<uint16_t>(c | hi | pr.set);
    return true;
}

static inline void mark_row(const PixelRule& pr, bool wrote, int32_t y)
{
    if (pr.mark && wrote) gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(y));
}

//============================================================================================
// Texel fetch
//============================================================================================

// A texture page, CLUT and window resolved for one primitive.
struct TexCtx {
    const uint16_t* vram;
    uint32_t page_x, page_y, depth;
    uint32_t clut_x;
    const uint16_t* clut_row;
    bool     window;
    uint32_t keep_u, or_u, keep_v, or_v;
};

static TexCtx tex_ctx(int32_t clut_x, int32_t clut_y, uint32_t texpage)
{
    TexCtx t;
    t.vram = g_vram;
    t.page_x = (texpage & 0xF) * 64;
    t.page_y = ((texpage >> 4) & 1) * 256;
    t.depth = (texpage >> 7) & 3;
    t.clut_x = static_cast<uint32_t>(clut_x);
    t.clut_row = g_vram + (static_cast<uint32_t>(clut_y) & 511) * 1024;
    t.window = g_tw_mask_x != 0 || g_tw_mask_y != 0;
    t.keep_u = ~(static_cast<uint32_t>(g_tw_mask_x) * 8);
    t.or_u = static_cast<uint32_t>(g_tw_off_x & g_tw_mask_x) * 8;
    t.keep_v = ~(static_cast<uint32_t>(g_tw_mask_y) * 8);
    t.or_v = static_cast<uint32_t>(g_tw_off_y & g_tw_mask_y) * 8;
    return t;
}

// The texture's VRAM row for texel row v (0..255), the window applied
// (without a window its masks keep every bit and add none, so they are
// applied without a test).
static inline const uint16_t* texel_row(const TexCtx& t, uint32_t v)
{
    v = (v & t.keep_v) | t.or_v;
    return t.vram + ((t.page_y + v) & 511) * 1024;
}

// The texel at texel column u (0..255) of a row found by texel_row, the
// window applied, for a colour depth known at compile time (0 4-bit CLUT,
// 1 8-bit CLUT, 2 15-bit direct).
template <uint32_t kDepth>
static inline uint16_t texel_in_row(const TexCtx& t, const uint16_t* row, uint32_t u)
{
    u = (u & t.keep_u) | t.or_u;
    if constexpr (kDepth == 0) {
        const uint32_t word = row[(t.page_x + u / 4) & 1023];
        const uint32_t index = (word >> ((u & 3) * 4)) & 0xF;
        return t.clut_row[(t.clut_x + index) & 1023];
    } else if constexpr (kDepth == 1) {
        const uint32_t word = row[(t.page_x + u / 2) & 1023];
        const uint32_t index = (word >> ((u & 1) * 8)) & 0xFF;
        return t.clut_row[(t.clut_x + index) & 1023];
    } else {
        return row[(t.page_x + u) & 1023];
    }
}

// One texel at texel coordinates u, v (0..255).
template <uint32_t kDepth>
static inline uint16_t texel_fetch_d(const TexCtx& t, uint32_t u, uint32_t v)
{
    return texel_in_row<kDepth>(t, texel_row(t, v), u);
}

static inline uint16_t texel_fetch(const TexCtx& t, uint32_t u, uint32_t v)
{
    switch (t.depth) {
    case 0: return texel_fetch_d<0>(t, u, v);
    case 1: return texel_fetch_d<1>(t, u, v);
    default: return texel_fetch_d<2>(t, u, v);
    }
}

// Calls fn with the colour depth of t as a compile-time constant.
template <class Fn>
static inline void with_depth(const TexCtx& t, Fn&& fn)
{
    switch (t.depth) {
    case 0: fn(std::integral_constant<uint32_t, 0>{}); break;
    case 1: fn(std::integral_constant<uint32_t, 1>{}); break;
    default: fn(std::integral_constant<uint32_t, 2>{}); break;
    }
}

static inline int32_t clamp_lim(int32_t c, int32_t lo, int32_t hi) { return c < lo ? lo : std::min(c, hi); }

// The filtered texel at (u, v) in texel units, centres at .5: the nearest
// texel and its neighbours towards the sample, transparent neighbours left
// out of the weights.
static uint16_t texel_fetch_bilinear(const TexCtx& t, float u, float v)
{
    const int32_t iu = static_cast<int32_t>(std::floor(u));
    const int32_t iv = static_cast<int32_t>(std::floor(v));
    const int32_t fu = static_cast<int32_t>((u - static_cast<float>(iu)) * 256.0f);
    const int32_t fv = static_cast<int32_t>((v - static_cast<float>(iv)) * 256.0f);
    int32_t su, wu, sv, wv;
    if (fu >= 128) su = 1, wu = fu - 128;
    else su = -1, wu = 128 - fu;
    if (fv >= 128) sv = 1, wv = fv - 128;
    else sv = -1, wv = 128 - fv;
    int32_t u0 = iu & 0xFF, u1 = (iu + su) & 0xFF, v0 = iv & 0xFF, v1 = (iv + sv) & 0xFF;
    if (!t.window) {
        u0 = clamp_lim(u0, g_uv_lim[0], g_uv_lim[2]);
        u1 = clamp_lim(u1, g_uv_lim[0], g_uv_lim[2]);
        v0 = clamp_lim(v0, g_uv_lim[1], g_uv_lim[3]);
        v1 = clamp_lim(v1, g_uv_lim[1], g_uv_lim[3]);
    }
    const uint16_t t00 = texel_fetch(t, static_cast<uint32_t>(u0), static_cast<uint32_t>(v0));
    if (t00 == 0) return 0;
    const uint16_t tx[4] = {t00, texel_fetch(t, static_cast<uint32_t>(u1), static_cast<uint32_t>(v0)),
                            texel_fetch(t, static_cast<uint32_t>(u0), static_cast<uint32_t>(v1)),
                            texel_fetch(t, static_cast<uint32_t>(u1), static_cast<uint32_t>(v1))};
    int32_t w[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
    int32_t total = 0, r = 0, g = 0, b = 0, hi = 0;
    for (int i = 0; i < 4; ++i) {
        if (tx[i] == 0) w[i] = 0;
        total += w[i];
        r += w[i] * (tx[i] & 31);
        g += w[i] * ((tx[i] >> 5) & 31);
        b += w[i] * ((tx[i] >> 10) & 31);
        if (tx[i] & 0x8000) hi += w[i];
    }
    uint16_t out = static_cast<uint16_t>((r / total) | (g / total) << 5 | (b / total) << 10);
    if (2 * hi >= total) out |= 0x8000;
    return out;
}

// Turns a texel into a pixel write: 0x0000 is transparent; raw texels keep
// their colour, others are modulated per channel (16 = unity); only texels
// with bit 15 are blended, and bit 15 is copied from the texel.
static inline bool texel_plot(uint16_t* p, uint16_t texel, int32_t mr, int32_t mg, int32_t mb, bool raw,
                              const PixelRule& pr)
{
    if (texel == 0) return false;
    uint16_t c;
    if (raw || (mr == 16 && mg == 16 && mb == 16)) {   // unity factors leave every channel as it is
        c = texel & 0x7FFF;
    } else {
        const int32_t r = std::min(31, ((texel & 31) * mr) >> 4);
        const int32_t g = std::min(31, (((texel >> 5) & 31) * mg) >> 4);
        const int32_t b = std::min(31, (((texel >> 10) & 31) * mb) >> 4);
        c = static_cast<uint16_t>(r | g << 5 | b << 10);
    }
    const uint16_t hi = texel & 0x8000;
    return plot(p, c, pr.semi && hi, hi, pr);
}

// Offset that puts a filtered sample at the texel centre for a target scale.
static inline float filter_offset(uint32_t scale)
{
    return 0.5f / static_cast<float>(std::max<uint32_t>(scale, 1)) - 0.015625f;
}

// Texel limits of a rectangle-like range from a to b (b exclusive when it
// is the larger end).
static void range_limits(int32_t a, int32_t b, int32_t* lo_out, int32_t* hi_out)
{
    int32_t lo = std::min(a, b), hi = std::max(a, b);
    if (b > a && lo < hi) --hi;
    if (b < a && lo < hi) ++lo;
    if ((lo >> 8) == (hi >> 8)) {
        *lo_out = lo & 0xFF;
        *hi_out = hi & 0xFF;
    } else {
        *lo_out = 0;
        *hi_out = 255;
    }
}

// Texel limits of a filtered triangle: the vertices' extremes, minus the far
// texel of a coordinate that grows along one screen axis only.
static void sw_tri_uv_limits(const int32_t x[3], const int32_t y[3], const int32_t u[3], const int32_t v[3])
{
    int32_t umin = std::min({u[0], u[1], u[2]}), umax = std::max({u[0], u[1], u[2]});
    int32_t vmin = std::min({v[0], v[1], v[2]}), vmax = std::max({v[0], v[1], v[2]});
    const int64_t d = static_cast<int64_t>(y[2] - y[0]) * (x[1] - x[0]) - static_cast<int64_t>(x[2] - x[0]) * (y[1] - y[0]);
    if (!g_perspective_valid && d != 0) {
        // Each coordinate's gradient along x and y; a coordinate that varies
        // along one axis only runs towards its far end in the winding's sense.
        const int32_t* cs[2] = {u, v};
        int32_t* los[2] = {&umin, &vmin};
        int32_t* his[2] = {&umax, &vmax};
        for (int k = 0; k < 2; ++k) {
            const int32_t* c = cs[k];
            const int32_t gx = c[0] * (y[1] - y[2]) + c[1] * (y[2] - y[0]) + c[2] * (y[0] - y[1]);
            const int32_t gy = c[0] * (x[2] - x[1]) + c[1] * (x[0] - x[2]) + c[2] * (x[1] - x[0]);
            int32_t dir = 0;
            if (gx == 0) dir = gy;
            else if (gy == 0) dir = gx;
            if (dir == 0 || *los[k] >= *his[k]) continue;
            if ((dir > 0) == (d > 0)) --*his[k];
            else ++*los[k];
        }
    }
    auto store = [](int32_t lo, int32_t hi, int32_t* a, int32_t* b) {
        if ((lo >> 8) == (hi >> 8)) *a = lo & 0xFF, *b = hi & 0xFF;
        else *a = 0, *b = 255;
    };
    store(umin, umax, &g_uv_lim[0], &g_uv_lim[2]);
    store(vmin, vmax, &g_uv_lim[1], &g_uv_lim[3]);
}

//============================================================================================
// Triangle scan conversion
//============================================================================================

// An edge from vertex a (xs, ys) to vertex b (xe, ye), x in 32.32 fixed point.
struct Edge {
    uint64_t base;   // xs * 2^32 + 0xFFFFF800 (an exact integer x stays, any other rounds up)
    int64_t  step;   // dx * 2^32 / dy, rounded away from zero
    int32_t  ys, ye;
    int32_t  a, b;   // vertex indices
};

static Edge edge_make(const int32_t x[3], const int32_t y[3], int32_t a, int32_t b)
{
    Edge e;
    e.ys = y[a];
    e.ye = y[b];
    e.a = a;
    e.b = b;
    const int64_t dy = static_cast<int64_t>(y[b]) - y[a];
    const int64_t dx = static_cast<int64_t>(x[b]) - x[a];
    e.step = 0;
    if (dy > 0) {
        const int64_t r = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
        e.step = (dx * (int64_t{1} << 32) + r) / dy;
    }
    e.base = (static_cast<uint64_t>(static_cast<int64_t>(x[a])) << 32) + 0xFFFFF800u;
    return e;
}

static inline int32_t edge_x(const Edge& e, int32_t y)
{
    const uint64_t v = e.base + static_cast<uint64_t>(e.step) * static_cast<uint64_t>(static_cast<int64_t>(y - e.ys));
    return static_cast<int32_t>(static_cast<int64_t>(v) >> 32);
}

static inline float edge_t(const Edge& e, int32_t y)
{
    return static_cast<float>(y - e.ys) / static_cast<float>(e.ye - e.ys);
}

// One row of a triangle: the unclipped span ends L <= R with the edges
// that give them, and the clipped pixel range [xb, xe).
struct Span {
    int32_t y, L, R, xb, xe;
    const Edge* le;
    const Edge* re;
    float lt, rt;   // edge parameters of the left and right edge on this row
};

template <class RowFn>
static void scan_triangle(const SwRasterTarget& tg, const int32_t x[3], const int32_t y[3], RowFn&& row)
{
    if (!tg.pixels) return;
    int32_t t = 0, m = 1, b = 2;
    if (y[m] < y[t]) std::swap(m, t);
    if (y[b] < y[m]) std::swap(b, m);
    if (y[m] < y[t]) std::swap(m, t);
    if (y[t] == y[b]) return;
    const Edge lng = edge_make(x, y, t, b);
    const Edge up = edge_make(x, y, t, m);
    const Edge dn = edge_make(x, y, m, b);
    const int32_t y0 = std::max({y[t], tg.clip_y1, 0});
    const int32_t y1 = std::min({y[b] - 1, tg.clip_y2, tg.height - 1});
    const int32_t xmin = std::max(tg.clip_x1, 0);
    const int32_t xmax = static_cast<int32_t>(std::min<int64_t>(int64_t{tg.clip_x2} + 1, tg.width));
    for (int32_t yy = y0; yy <= y1; ++yy) {
        const Edge& sh = yy < y[m] ? up : dn;
        const int32_t xl = edge_x(lng, yy), xs = edge_x(sh, yy);
        Span s;
        s.y = yy;
        if (xl <= xs) s.L = xl, s.R = xs, s.le = &lng, s.re = &sh;
        else s.L = xs, s.R = xl, s.le = &sh, s.re = &lng;
        s.xb = std::max(s.L, xmin);
        s.xe = std::min(s.R, xmax);
        if (s.xb >= s.xe) continue;
        s.lt = edge_t(*s.le, yy);
        s.rt = edge_t(*s.re, yy);
        row(s);
    }
}

static void raster_flat_triangle(const SwRasterTarget& tg, const int32_t x[3], const int32_t y[3], uint16_t colour)
{
    const PixelRule pr = pixel_rule(tg);
    const bool semi = pr.semi;
    const uint16_t hi = semi ? 0 : (colour & 0x8000);
    const bool plain = !semi && !pr.check;
    const uint16_t value = static_cast<uint16_t>(colour | pr.set);
    scan_triangle(tg, x, y, [&](const Span& s) {
        uint16_t* row = tg.pixels + static_cast<size_t>(s.y) * tg.width;
        bool wrote = false;
        if (plain) {
            fill_pixels(row + s.xb, row + s.xe, value);
            wrote = true;
        } else {
            for (int32_t xx = s.xb; xx < s.xe; ++xx) wrote |= plot(row + xx, colour, semi, hi, pr);
        }
        mark_row(pr, wrote, s.y);
    });
}

// Channel of a gouraud edge: cs + trunc((ce - cs) * t).
static inline int32_t gouraud_edge(const int32_t c[3], const Edge& e, float t)
{
    return c[e.a] + static_cast<int32_t>(static_cast<float>(c[e.b] - c[e.a]) * t);
}

static inline int32_t clamp31(int32_t c) { return c < 0 ? 0 : (c > 31 ? 31 : c); }

// The pixels of a gouraud span that neither blend nor check the mask, eight
// at a time: the same single-precision steps as the per-pixel loop below
// (t = (x - L) / span, each channel edge + trunc(delta * t), clamped to
// 0..31), lane by lane, so every pixel comes out as that loop makes it.
// Returns the first pixel left for the loop.
static inline int32_t gouraud_span_plain(uint16_t* row, int32_t xx, int32_t xe, int32_t L, float span, int32_t rl,
                                         int32_t gl, int32_t bl, float dr, float dg, float db, uint16_t set)
{
#ifdef __SSE2__
    if (xe - xx < 8) return xx;
    const __m128 vspan = _mm_set1_ps(span), vdr = _mm_set1_ps(dr), vdg = _mm_set1_ps(dg), vdb = _mm_set1_ps(db);
    const __m128i vrl = _mm_set1_epi32(rl), vgl = _mm_set1_epi32(gl), vbl = _mm_set1_epi32(bl);
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(31), vset = _mm_set1_epi16(static_cast<short>(set));
    const __m128i step = _mm_set_epi32(3, 2, 1, 0);
    auto channels = [&](int32_t x0, __m128i* r, __m128i* g, __m128i* b) {
        const __m128 t = _mm_div_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x0 - L), step)), vspan);
        *r = _mm_add_epi32(vrl, _mm_cvttps_epi32(_mm_mul_ps(vdr, t)));
        *g = _mm_add_epi32(vgl, _mm_cvttps_epi32(_mm_mul_ps(vdg, t)));
        *b = _mm_add_epi32(vbl, _mm_cvttps_epi32(_mm_mul_ps(vdb, t)));
    };
    auto clamp = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, zero), top); };
    for (; xe - xx >= 8; xx += 8) {
        __m128i r0, g0, b0, r1, g1, b1;
        channels(xx, &r0, &g0, &b0);
        channels(xx + 4, &r1, &g1, &b1);
        const __m128i r = clamp(_mm_packs_epi32(r0, r1));
        const __m128i g = clamp(_mm_packs_epi32(g0, g1));
        const __m128i b = clamp(_mm_packs_epi32(b0, b1));
        const __m128i c = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi16(g, 5)), _mm_or_si128(_mm_slli_epi16(b, 10), vset));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + xx), c);
    }
#else
    (void)row, (void)xe, (void)L, (void)span, (void)rl, (void)gl, (void)bl, (void)dr, (void)dg, (void)db, (void)set;
#endif
    return xx;
}

static void raster_gouraud_triangle(const SwRasterTarget& tg, const int32_t x[3], const int32_t y[3],
                                    const uint16_t colour[3])
{
    const PixelRule pr = pixel_rule(tg);
    int32_t r[3], g[3], b[3];
    for (int i = 0; i < 3; ++i) r[i] = colour[i] & 31, g[i] = (colour[i] >> 5) & 31, b[i] = (colour[i] >> 10) & 31;
    scan_triangle(tg, x, y, [&](const Span& s) {
        const int32_t rl = gouraud_edge(r, *s.le, s.lt), rr = gouraud_edge(r, *s.re, s.rt);
        const int32_t gl = gouraud_edge(g, *s.le, s.lt), gr = gouraud_edge(g, *s.re, s.rt);
        const int32_t bl = gouraud_edge(b, *s.le, s.lt), br = gouraud_edge(b, *s.re, s.rt);
        const float dr = static_cast<float>(rr - rl), dg = static_cast<float>(gr - gl), db = static_cast<float>(br - bl);
        const float span = static_cast<float>(s.R - s.L);
        uint16_t* row = tg.pixels + static_cast<size_t>(s.y) * tg.width;
        bool wrote = false;
        int32_t xx = s.xb;
        if (!pr.semi && !pr.check) {
            xx = gouraud_span_plain(row, xx, s.xe, s.L, span, rl, gl, bl, dr, dg, db, pr.set);
            wrote = xx > s.xb;
        }
        for (; xx < s.xe; ++xx) {
            const float t = static_cast<float>(xx - s.L) / span;
            const int32_t cr = clamp31(rl + static_cast<int32_t>(dr * t));
            const int32_t cg = clamp31(gl + static_cast<int32_t>(dg * t));
            const int32_t cb = clamp31(bl + static_cast<int32_t>(db * t));
            wrote |= plot(row + xx, static_cast<uint16_t>(cr | cg << 5 | cb << 10), pr.semi, 0, pr);
        }
        mark_row(pr, wrote, s.y);
    });
}

// Per-vertex data of a textured triangle.
struct TexVerts {
    float u[3], v[3];
    float q[3], uq[3], vq[3];   // perspective weights and u * q, v * q
    float r[3], g[3], b[3];     // 5-bit colour channels (shaded textured only)
};

static inline float lerp_edge(const float c[3], const Edge& e, float t) { return c[e.a] + (c[e.b] - c[e.a]) * t; }

// Textured triangles, flat (modulation from the module state) or shaded
// (modulation interpolated from the vertex colours).
template <bool kShaded>
static void raster_textured_common(const SwRasterTarget& tg, const int32_t x[3], const int32_t y[3],
                                   const TexVerts& tv, const TexCtx& tc, bool raw, bool perspective)
{
    const PixelRule pr = pixel_rule(tg);
    const bool filter = g_texture_filter != 0;
    const float o = filter_offset(tg.scale);
    const int32_t mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
    with_depth(tc, [&](auto depth) {
        scan_triangle(tg, x, y, [&](const Span& s) {
            const float ul = lerp_edge(tv.u, *s.le, s.lt), ur = lerp_edge(tv.u, *s.re, s.rt);
            const float vl = lerp_edge(tv.v, *s.le, s.lt), vr = lerp_edge(tv.v, *s.re, s.rt);
            float ql = 0, qr = 0, uql = 0, uqr = 0, vql = 0, vqr = 0;
            if (perspective) {
                ql = lerp_edge(tv.q, *s.le, s.lt), qr = lerp_edge(tv.q, *s.re, s.rt);
                uql = lerp_edge(tv.uq, *s.le, s.lt), uqr = lerp_edge(tv.uq, *s.re, s.rt);
                vql = lerp_edge(tv.vq, *s.le, s.lt), vqr = lerp_edge(tv.vq, *s.re, s.rt);
            }
            float rl = 0, rr = 0, gl = 0, gr = 0, bl = 0, br = 0;
            if (kShaded) {
                rl = lerp_edge(tv.r, *s.le, s.lt), rr = lerp_edge(tv.r, *s.re, s.rt);
                gl = lerp_edge(tv.g, *s.le, s.lt), gr = lerp_edge(tv.g, *s.re, s.rt);
                bl = lerp_edge(tv.b, *s.le, s.lt), br = lerp_edge(tv.b, *s.re, s.rt);
            }
            const float span = static_cast<float>(std::max(1, s.R - s.L));
            uint16_t* row = tg.pixels + static_cast<size_t>(s.y) * tg.width;
            bool wrote = false;
            for (int32_t xx = s.xb; xx < s.xe; ++xx) {
                const float t = static_cast<float>(xx - s.L) / span;
                float u = ul + (ur - ul) * t;
                float v = vl + (vr - vl) * t;
                if (perspective) {
                    const float q = ql + (qr - ql) * t;
                    if (q > 1e-12f) {
                        u = (uql + (uqr - uql) * t) / q;
                        v = (vql + (vqr - vql) * t) / q;
                    }
                }
                const uint16_t texel = filter ? texel_fetch_bilinear(tc, u + o, v + o)
                                              : texel_fetch_d<depth()>(tc, static_cast<uint32_t>(static_cast<int32_t>(u)) & 0xFF,
                                                            static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFF);
                if (kShaded) {
                    const int32_t cr = clamp31(static_cast<int32_t>(rl + (rr - rl) * t));
                    const int32_t cg = clamp31(static_cast<int32_t>(gl + (gr - gl) * t));
                    const int32_t cb = clamp31(static_cast<int32_t>(bl + (br - bl) * t));
                    wrote |= texel_plot(row + xx, texel, cr, cg, cb, raw, pr);
                } else {
                    wrote |= texel_plot(row + xx, texel, mr, mg, mb, raw, pr);
                }
            }
            mark_row(pr, wrote, s.y);
    });
    });
}

// Scaled-buffer vertices: the integer ones times the scale, or the precise
// 16.16 ones times the scale rounded half away from zero.
static inline int32_t round16(int64_t s, int32_t p)
{
    const int64_t t = s * p;
    return static_cast<int32_t>(t >= 0 ? (t + 0x8000) >> 16 : -((0x8000 - t) >> 16));
}

static void scaled_vertices(const int32_t x[3], const int32_t y[3], int32_t sx[3], int32_t sy[3])
{
    const int64_t s = g_scale;
    for (int i = 0; i < 3; ++i) {
        if (g_precise_valid) {
            sx[i] = round16(s, g_precise_x16[i]);
            sy[i] = round16(s, g_precise_y16[i]);
        } else {
            sx[i] = static_cast<int32_t>(s * x[i]);
            sy[i] = static_cast<int32_t>(s * y[i]);
        }
    }
}

// Wide-surface vertices of a triangle: shifted onto the surface and scaled;
// precise ones rounded as for the scaled buffer; backdrop ones stretched.
// False when there is no wide target.
static bool wide_vertices(const int32_t x[3], const int32_t y[3], SwWideTarget* wt, int32_t wx[3], int32_t wy[3])
{
    if (!sw_wide_current(g_clip_y1, g_clip_y2, true, wt)) return false;
    const int64_t s = wt->scale;
    for (int i = 0; i < 3; ++i) {
        if (g_precise_valid) {
            wx[i] = static_cast<int32_t>(round16(s, g_precise_x16[i]) + wt->shift * s);
            wy[i] = round16(s, g_precise_y16[i]);
        } else {
            const int32_t vx = wt->stretch ? sw_wide_stretch_x(*wt, x[i]) : x[i];
            wx[i] = static_cast<int32_t>((vx + int64_t{wt->shift}) * s);
            wy[i] = static_cast<int32_t>(s * y[i]);
        }
    }
    return true;
}

static void end_triangle(void)
{
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

void sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour)
{
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    raster_flat_triangle(vram_target(), x, y, colour);
    if (g_hr) {
        int32_t sx[3], sy[3];
        scaled_vertices(x, y, sx, sy);
        raster_flat_triangle(scaled_target(), sx, sy, colour);
    }
    SwWideTarget wt;
    int32_t wx[3], wy[3];
    if (wide_vertices(x, y, &wt, wx, wy)) raster_flat_triangle(wide_raster_target(wt), wx, wy, colour);
    end_triangle();
}

void sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                              int32_t y2, uint16_t c2)
{
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t c[3] = {c0, c1, c2};
    raster_gouraud_triangle(vram_target(), x, y, c);
    if (g_hr) {
        int32_t sx[3], sy[3];
        scaled_vertices(x, y, sx, sy);
        raster_gouraud_triangle(scaled_target(), sx, sy, c);
    }
    SwWideTarget wt;
    int32_t wx[3], wy[3];
    if (wide_vertices(x, y, &wt, wx, wy)) raster_gouraud_triangle(wide_raster_target(wt), wx, wy, c);
    end_triangle();
}

template <bool kShaded>
static void draw_textured(const int32_t x[3], const int32_t y[3], const int32_t u[3], const int32_t v[3],
                          const uint32_t* colour, int32_t clut_x, int32_t clut_y, uint32_t texpage, bool raw)
{
    const int64_t a = static_cast<int64_t>(x[1] - x[0]) * (y[2] - y[0]);
    const int64_t b = static_cast<int64_t>(x[2] - x[0]) * (y[1] - y[0]);
    if (a == b) {
        end_triangle();
        return;
    }
    const bool perspective = g_perspective_valid != 0;
    if (g_texture_filter) sw_tri_uv_limits(x, y, u, v);
    TexVerts tv;
    for (int i = 0; i < 3; ++i) {
        tv.u[i] = static_cast<float>(u[i]);
        tv.v[i] = static_cast<float>(v[i]);
        tv.q[i] = g_perspective_q[i];
        tv.uq[i] = tv.u[i] * tv.q[i];
        tv.vq[i] = tv.v[i] * tv.q[i];
        if (kShaded) {
            tv.r[i] = static_cast<float>((colour[i] >> 3) & 0x1F);
            tv.g[i] = static_cast<float>((colour[i] >> 11) & 0x1F);
            tv.b[i] = static_cast<float>((colour[i] >> 19) & 0x1F);
        } else {
            tv.r[i] = tv.g[i] = tv.b[i] = 0;
        }
    }
    const TexCtx tc = tex_ctx(clut_x, clut_y, texpage);
    if (g_vram) raster_textured_common<kShaded>(vram_target(), x, y, tv, tc, raw, perspective);
    if (g_hr && g_vram) {
        int32_t sx[3], sy[3];
        scaled_vertices(x, y, sx, sy);
        raster_textured_common<kShaded>(scaled_target(), sx, sy, tv, tc, raw, perspective);
    }
    SwWideTarget wt;
    int32_t wx[3], wy[3];
    if (g_vram && wide_vertices(x, y, &wt, wx, wy))
        raster_textured_common<kShaded>(wide_raster_target(wt), wx, wy, tv, tc, raw, perspective);
    end_triangle();
}

void sw_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                               int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, int32_t clut_x,
                               int32_t clut_y, uint32_t texpage)
{
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    draw_textured<false>(x, y, u, v, nullptr, clut_x, clut_y, texpage, g_raw_texture != 0);
}

void sw_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                      int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                      int32_t u2, int32_t v2, uint32_t c2, int32_t clut_x, int32_t clut_y,
                                      uint32_t texpage, int32_t raw)
{
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    const uint32_t c[3] = {c0, c1, c2};
    draw_textured<true>(x, y, u, v, c, clut_x, clut_y, texpage, raw != 0);
}

//============================================================================================
// Rectangles
//============================================================================================

// The clipped pixel range of a rectangle's rows and columns in a target:
// rows [r0, r1), columns [c0, c1). Empty when r0 >= r1 or c0 >= c1.
struct RectClip {
    int32_t r0, r1, c0, c1;
};

static RectClip rect_clip(const SwRasterTarget& tg, int32_t x, int32_t y, int32_t w, int32_t h)
{
    RectClip c;
    c.r0 = static_cast<int32_t>(std::max<int64_t>({y, tg.clip_y1, 0}));
    c.r1 = static_cast<int32_t>(std::min<int64_t>({int64_t{y} + h, int64_t{tg.clip_y2} + 1, tg.height}));
    c.c0 = static_cast<int32_t>(std::max<int64_t>({x, tg.clip_x1, 0}));
    c.c1 = static_cast<int32_t>(std::min<int64_t>({int64_t{x} + w, int64_t{tg.clip_x2} + 1, int64_t{tg.width}}));
    return c;
}

static void raster_flat_rect(const SwRasterTarget& tg, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    if (!tg.pixels || w <= 0 || h <= 0) return;
    const RectClip rc = rect_clip(tg, x, y, w, h);
    if (rc.r0 >= rc.r1 || rc.c0 >= rc.c1) return;
    const PixelRule pr = pixel_rule(tg);
    const uint16_t hi = pr.semi ? 0 : (colour & 0x8000);
    const bool plain = !pr.semi && !pr.check;
    for (int32_t r = rc.r0; r < rc.r1; ++r) {
        uint16_t* row = tg.pixels + static_cast<size_t>(r) * tg.width;
        bool wrote = false;
        if (plain) {
            fill_pixels(row + rc.c0, row + rc.c1, static_cast<uint16_t>(colour | pr.set));
            wrote = true;
        } else {
            for (int32_t c = rc.c0; c < rc.c1; ++c) wrote |= plot(row + c, colour, pr.semi, hi, pr);
        }
        mark_row(pr, wrote, r);
    }
}

// One row of an unscaled, unfiltered sprite copied as raster_textured_rect
// copies it (texel 0 leaves the pixel, any other is written with the
// mask-set bit), n pixels from texel column tu on row tv, the texture row
// found once for the row. Returns whether a texel other than 0 was met.
template <uint32_t kDepth>
static inline bool copy_texel_row(uint16_t* dst, int32_t n, uint32_t tu, uint32_t tv, const TexCtx& t, uint16_t set)
{
    const uint16_t* const trow = texel_row(t, tv);
    uint32_t any = 0;
    for (int32_t i = 0; i < n; ++i, ++tu) {
        const uint16_t texel = texel_in_row<kDepth>(t, trow, tu & 0xFF);
        const uint16_t d = dst[i];
        dst[i] = texel != 0 ? static_cast<uint16_t>(texel | set) : d;
        any |= texel;
    }
    return any != 0;
}

static void raster_textured_rect(const SwRasterTarget& tg, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u,
                                 int32_t v, const TexCtx& tc)
{
    if (!tg.pixels || w <= 0 || h <= 0) return;
    const RectClip rc = rect_clip(tg, x, y, w, h);
    if (rc.r0 >= rc.r1 || rc.c0 >= rc.c1) return;
    const PixelRule pr = pixel_rule(tg);
    const bool filter = g_texture_filter != 0;
    const int32_t s = static_cast<int32_t>(tg.scale);
    const float fs = static_cast<float>(s);
    const float o = filter_offset(tg.scale);
    const bool raw = g_raw_texture != 0;
    with_depth(tc, [&](auto depth) {
        if (!filter && s == 1) {
            // Unscaled and unfiltered (every native-resolution sprite): the
            // texel column steps with the pixel, so no division per pixel;
            // the context and the factors are held in locals across the row.
            const TexCtx t = tc;
            const int32_t mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
            // No blending, no mask check and the texel's colour as it is:
            // a texel other than 0 is written with the mask-set bit, and the
            // pixel is rewritten with its own value under a transparent one,
            // so the store does not wait on the texel's test.
            const bool copy = !pr.semi && !pr.check && (raw || (mr == 16 && mg == 16 && mb == 16));
            for (int32_t r = rc.r0; r < rc.r1; ++r) {
                uint16_t* row = tg.pixels + static_cast<size_t>(r) * tg.width;
                bool wrote = false;
                const uint32_t tv = static_cast<uint32_t>(v + (r - y)) & 0xFF;
                uint32_t tu = static_cast<uint32_t>(u + (rc.c0 - x));
                if (copy) {
                    wrote = copy_texel_row<depth()>(row + rc.c0, rc.c1 - rc.c0, tu, tv, t, pr.set);
                } else {
                    for (int32_t c = rc.c0; c < rc.c1; ++c, ++tu)
                        wrote |= texel_plot(row + c, texel_fetch_d<depth()>(t, tu & 0xFF, tv), mr, mg, mb, raw, pr);
                }
                mark_row(pr, wrote, r);
            }
            return;
        }
        for (int32_t r = rc.r0; r < rc.r1; ++r) {
            const int32_t i = r - y;
            uint16_t* row = tg.pixels + static_cast<size_t>(r) * tg.width;
            bool wrote = false;
            const uint32_t tv = static_cast<uint32_t>(v + i / s) & 0xFF;
            for (int32_t c = rc.c0; c < rc.c1; ++c) {
                const int32_t k = c - x;
                const uint16_t texel =
                    filter ? texel_fetch_bilinear(tc, static_cast<float>(u) + static_cast<float>(k) / fs + o,
                                                  static_cast<float>(v) + static_cast<float>(i) / fs + o)
                           : texel_fetch_d<depth()>(tc, static_cast<uint32_t>(u + k / s) & 0xFF, tv);
                wrote |= texel_plot(row + c, texel, g_mod_r, g_mod_g, g_mod_b, raw, pr);
            }
            mark_row(pr, wrote, r);
        }
    });
}

static void raster_textured_rect_scaled(const SwRasterTarget& tg, int32_t x, int32_t y, int32_t w, int32_t h,
                                        int32_t u0, int32_t v0, int32_t u1, int32_t v1, const TexCtx& tc)
{
    if (!tg.pixels || w <= 0 || h <= 0) return;
    const RectClip rc = rect_clip(tg, x, y, w, h);
    if (rc.r0 >= rc.r1 || rc.c0 >= rc.c1) return;
    const PixelRule pr = pixel_rule(tg);
    const bool filter = g_texture_filter != 0;
    const float o = filter_offset(tg.scale);
    const bool raw = g_raw_texture != 0;
    for (int32_t r = rc.r0; r < rc.r1; ++r) {
        const int64_t i = r - y;
        uint16_t* row = tg.pixels + static_cast<size_t>(r) * tg.width;
        bool wrote = false;
        const uint32_t tv = static_cast<uint32_t>(v0 + (i * (int64_t{v1} - v0)) / h) & 0xFF;
        const float fv = static_cast<float>(v1 - v0) * static_cast<float>(i) / static_cast<float>(h) +
                         static_cast<float>(v0) + o;
        for (int32_t c = rc.c0; c < rc.c1; ++c) {
            const int64_t j = c - x;
            uint16_t texel;
            if (filter) {
                const float fu = static_cast<float>(u1 - u0) * static_cast<float>(j) / static_cast<float>(w) +
                                 static_cast<float>(u0) + o;
                texel = texel_fetch_bilinear(tc, fu, fv);
            } else {
                texel = texel_fetch(tc, static_cast<uint32_t>(u0 + (j * (int64_t{u1} - u0)) / w) & 0xFF, tv);
            }
            wrote |= texel_plot(row + c, texel, g_mod_r, g_mod_g, g_mod_b, raw, pr);
        }
        mark_row(pr, wrote, r);
    }
}

void sw_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    raster_flat_rect(vram_target(), x, y, w, h, colour);
    if (g_hr) {
        const int32_t s = static_cast<int32_t>(g_scale);
        raster_flat_rect(scaled_target(), x * s, y * s, w * s, h * s, colour);
    }
    SwWideTarget wt;
    if (sw_wide_current(g_clip_y1, g_clip_y2, true, &wt)) {
        const int32_t s = static_cast<int32_t>(wt.scale);
        if (x <= wt.base && wt.inner > 0 && x + w - wt.base >= wt.inner) {
            // Covers the whole 4:3 view: drawn across the whole surface.
            raster_flat_rect(wide_raster_target(wt), 0, y * s, wt.wide_w * s, h * s, colour);
        } else {
            const int32_t x0 = wt.stretch ? sw_wide_stretch_x(wt, x) : x;
            const int32_t x1 = wt.stretch ? sw_wide_stretch_x(wt, x + w) : x + w;
            raster_flat_rect(wide_raster_target(wt), (x0 + wt.shift) * s, y * s, (x1 - x0) * s, h * s, colour);
        }
    }
}

void sw_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                           int32_t clut_y, uint32_t texpage)
{
    if (!g_vram) return;
    if (g_texture_filter) {
        range_limits(u, u + w, &g_uv_lim[0], &g_uv_lim[2]);
        range_limits(v, v + h, &g_uv_lim[1], &g_uv_lim[3]);
    }
    const TexCtx tc = tex_ctx(clut_x, clut_y, texpage);
    raster_textured_rect(vram_target(), x, y, w, h, u, v, tc);
    if (g_hr) {
        const int32_t s = static_cast<int32_t>(g_scale);
        raster_textured_rect(scaled_target(), x * s, y * s, w * s, h * s, u, v, tc);
    }
    SwWideTarget wt;
    if (sw_wide_current(g_clip_y1, g_clip_y2, true, &wt)) {
        const int32_t s = static_cast<int32_t>(wt.scale);
        const SwRasterTarget t = wide_raster_target(wt);
        const int32_t x0 = wt.stretch ? sw_wide_stretch_x(wt, x) : x;
        const int32_t x1 = wt.stretch ? sw_wide_stretch_x(wt, x + w) : x + w;
        if (wt.stretch && (x1 - x0) * s > 0 && h * s >= 1)
            raster_textured_rect_scaled(t, (x0 + wt.shift) * s, y * s, (x1 - x0) * s, h * s, u, v, u + w, v + h, tc);
        else
            raster_textured_rect(t, (x + wt.shift) * s, y * s, w * s, h * s, u, v, tc);
    }
}

void sw_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                  int32_t v1, int32_t clut_x, int32_t clut_y, uint32_t texpage)
{
    if (!g_vram || w < 1 || h < 1) return;
    if (g_texture_filter) {
        range_limits(u0, u1, &g_uv_lim[0], &g_uv_lim[2]);
        range_limits(v0, v1, &g_uv_lim[1], &g_uv_lim[3]);
    }
    const TexCtx tc = tex_ctx(clut_x, clut_y, texpage);
    raster_textured_rect_scaled(vram_target(), x, y, w, h, u0, v0, u1, v1, tc);
    if (g_hr) {
        const int32_t s = static_cast<int32_t>(g_scale);
        if (w * s >= 1 && h * s >= 1)
            raster_textured_rect_scaled(scaled_target(), x * s, y * s, w * s, h * s, u0, v0, u1, v1, tc);
    }
    SwWideTarget wt;
    if (sw_wide_current(g_clip_y1, g_clip_y2, true, &wt)) {
        const int32_t s = static_cast<int32_t>(wt.scale);
        const int32_t x0 = wt.stretch ? sw_wide_stretch_x(wt, x) : x;
        const int32_t x1 = wt.stretch ? sw_wide_stretch_x(wt, x + w) : x + w;
        if ((x1 - x0) * s >= 1 && h * s >= 1)
            raster_textured_rect_scaled(wide_raster_target(wt), (x0 + wt.shift) * s, y * s, (x1 - x0) * s, h * s, u0,
                                        v0, u1, v1, tc);
    }
}

void sw_raster_textured_rect_into(const SwWideTarget& t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u,
                                  int32_t v, int32_t clut_x, int32_t clut_y, uint32_t texpage)
{
    if (!g_vram) return;
    raster_textured_rect(wide_raster_target(t), x, y, w, h, u, v, tex_ctx(clut_x, clut_y, texpage));
}

//============================================================================================
// Lines
//============================================================================================

// The scale x scale block of one line point at (bx, by), each pixel guarded
// by the target and its clip.
static inline void block_point(const SwRasterTarget& st, const PixelRule& spr, int64_t bx, int64_t by,
                               uint16_t colour, uint16_t hi)
{
    if (st.pixels) {
        const int32_t s = static_cast<int32_t>(st.scale);
        for (int32_t k = 0; k < s; ++k) {
            const int64_t py = by + k;
            if (py < st.clip_y1 || py > st.clip_y2 || py < 0 || py >= st.height) continue;
            for (int32_t l = 0; l < s; ++l) {
                const int64_t px = bx + l;
                if (px < st.clip_x1 || px > st.clip_x2 || px < 0 || px >= int64_t{st.width}) continue;
                plot(st.pixels + static_cast<size_t>(py) * st.width + static_cast<size_t>(px), colour, spr.semi, hi,
                     spr);
            }
        }
    }
}

// The line's destinations besides VRAM: the scaled buffer and the wide target
// (whose points are shifted onto the surface).
struct LineTargets {
    SwRasterTarget st, wt;
    PixelRule spr, wpr;
    int64_t shift;
};

static LineTargets line_targets(void)
{
    LineTargets l;
    l.st = g_hr ? scaled_target() : SwRasterTarget{};
    SwWideTarget w;
    l.wt = sw_wide_current(g_clip_y1, g_clip_y2, false, &w) ? wide_raster_target(w) : SwRasterTarget{};
    l.shift = l.wt.pixels ? w.shift : 0;
    l.spr = pixel_rule(l.st);
    l.wpr = pixel_rule(l.wt);
    return l;
}

// One line point: into VRAM through the draw area, then as blocks into the
// scaled buffer and the wide target.
static inline void line_point(const SwRasterTarget& vt, const PixelRule& vpr, const LineTargets& l, int32_t x,
                              int32_t y, uint16_t colour, uint16_t hi)
{
    if (vt.pixels && x >= vt.clip_x1 && x <= vt.clip_x2 && y >= vt.clip_y1 && y <= vt.clip_y2 && x >= 0 && x < 1024 &&
        y >= 0 && y < 512) {
        const bool wrote = plot(vt.pixels + y * 1024 + x, colour, vpr.semi, hi, vpr);
        mark_row(vpr, wrote, y);
    }
    block_point(l.st, l.spr, int64_t{x} * l.st.scale, int64_t{y} * l.st.scale, colour, hi);
    block_point(l.wt, l.wpr, (x + l.shift) * l.wt.scale, int64_t{y} * l.wt.scale, colour, hi);
}

// The integer Bresenham walk from (x0, y0) to (x1, y1) inclusive; fn(k, x, y)
// for the k-th point.
template <class PointFn>
static void bresenham(int32_t x0, int32_t y0, int32_t x1, int32_t y1, PointFn&& fn)
{
    const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int32_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    int32_t e = dx - dy;
    int32_t x = x0, y = y0;
    for (int32_t k = 0;; ++k) {
        fn(k, x, y);
        if (x == x1 && y == y1) break;
        const int32_t e2 = 2 * e;
        if (e2 >= -dy) e -= dy, x += sx;
        if (e2 <= dx) e += dx, y += sy;
    }
}

void sw_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour)
{
    const SwRasterTarget vt = vram_target();
    const LineTargets l = line_targets();
    const PixelRule vpr = pixel_rule(vt);
    const uint16_t hi = vpr.semi ? 0 : (colour & 0x8000);
    bresenham(x0, y0, x1, y1, [&](int32_t, int32_t x, int32_t y) { line_point(vt, vpr, l, x, y, colour, hi); });
}

void sw_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1)
{
    const SwRasterTarget vt = vram_target();
    const LineTargets l = line_targets();
    const PixelRule vpr = pixel_rule(vt);
    const int32_t n = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
    const int32_t r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int32_t dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    bresenham(x0, y0, x1, y1, [&](int32_t k, int32_t x, int32_t y) {
        const int32_t r = r0 + (k * dr) / n, g = g0 + (k * dg) / n, b = b0 + (k * db) / n;
        line_point(vt, vpr, l, x, y, static_cast<uint16_t>(r | g << 5 | b << 10), 0);
    });
}

//============================================================================================
// Fills and copies
//============================================================================================

void sw_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t value)
{
    if (!g_vram) return;
    x &= 1023;
    y &= 511;
    if (w > 0 && h > 0) {
        // Wrapping rows and columns repeat the same pixels; one pass over each is enough.
        const int32_t cw = std::min(w, 1024), ch = std::min(h, 512);
        for (int32_t i = 0; i < ch; ++i) {
            uint16_t* row = g_vram + ((y + i) & 511) * 1024;
            const int32_t first = std::min(cw, 1024 - x);
            fill_pixels(row + x, row + x + first, value);
            fill_pixels(row, row + (cw - first), value);
        }
    }
    gpu_vram_dirty_mark_rect(x, static_cast<uint32_t>(y), w, h);
    if (g_hr && w > 0 && h > 0) {
        const int64_t s = g_scale;
        const int64_t cw = std::min<int64_t>(w * s, g_hr_w), ch = std::min<int64_t>(h * s, g_hr_h);
        const int64_t c0 = x * s, r0 = y * s;
        for (int64_t i = 0; i < ch; ++i) {
            uint16_t* row = g_hr + static_cast<size_t>((r0 + i) % g_hr_h) * g_hr_w;
            for (int64_t j = 0; j < cw; ++j) row[(c0 + j) % g_hr_w] = value;
        }
    }
}

void sw_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    if (!g_vram || h < 1 || w < 1) return;
    // Pixels beyond one VRAM row repeat the same source and destination, so a
    // row segment never needs more than 1024.
    const int32_t cw = std::min(w, 1024);
    const uint32_t s = g_hr ? g_scale : 1;
    const bool check = g_mask_check_bit != 0;
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    uint16_t src[1024];
    for (int32_t i = 0; i < h; ++i) {
        const uint32_t srow = static_cast<uint32_t>(sy + i) & 511, drow = static_cast<uint32_t>(dy + i) & 511;
        for (int32_t j = 0; j < cw; ++j) src[j] = g_vram[srow * 1024 + (static_cast<uint32_t>(sx + j) & 1023)];
        if (g_hr) {
            // The scale x scale blocks of the source pixels: block j, row k, column l.
            for (int32_t j = 0; j < cw; ++j) {
                const uint32_t bx = s * (static_cast<uint32_t>(sx + j) & 1023);
                for (uint32_t k = 0; k < s; ++k) {
                    const uint16_t* hrow = g_hr + static_cast<size_t>((s * srow + k) % g_hr_h) * g_hr_w;
                    for (uint32_t l = 0; l < s; ++l) s_copy_blocks[(j * s + k) * s + l] = hrow[(bx + l) % g_hr_w];
                }
            }
        }
        for (int32_t j = 0; j < cw; ++j) {
            uint16_t* d = &g_vram[drow * 1024 + (static_cast<uint32_t>(dx + j) & 1023)];
            if (check && (*d & 0x8000)) continue;
            *d = static_cast<uint16_t>(src[j] | set);
            if (g_hr) {
                const uint32_t bx = s * (static_cast<uint32_t>(dx + j) & 1023);
                for (uint32_t k = 0; k < s; ++k) {
                    uint16_t* hrow = g_hr + static_cast<size_t>((s * drow + k) % g_hr_h) * g_hr_w;
                    for (uint32_t l = 0; l < s; ++l)
                        hrow[(bx + l) % g_hr_w] = static_cast<uint16_t>(s_copy_blocks[(j * s + k) * s + l] | set);
                }
            }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(drow);
    }
}

//============================================================================================
// CPU transfers
//============================================================================================

static void scaled_block_set(uint32_t vx, uint32_t vy, uint16_t value)
{
    const uint32_t s = g_scale;
    for (uint32_t k = 0; k < s; ++k) {
        uint16_t* row = g_hr + static_cast<size_t>((vy * s + k) % g_hr_h) * g_hr_w;
        for (uint32_t l = 0; l < s; ++l) row[(vx * s + l) % g_hr_w] = value;
    }
}

// Rebuilds the whole scaled buffer from VRAM, each pixel expanded to its block.
static void scaled_rebuild(void)
{
    const uint32_t s = g_scale;
    for (uint32_t y = 0; y < 512; ++y) {
        uint16_t* first = g_hr + static_cast<size_t>(y * s) * g_hr_w;
        const uint16_t* src = g_vram + y * 1024;
        for (uint32_t x = 0; x < 1024; ++x)
            for (uint32_t l = 0; l < s; ++l) first[x * s + l] = src[x];
        for (uint32_t k = 1; k < s; ++k) std::memcpy(first + static_cast<size_t>(k) * g_hr_w, first, g_hr_w * 2);
    }
}

void sw_vram_write(int32_t x, int32_t y, uint16_t value)
{
    if (!g_vram) return;
    const uint32_t vx = static_cast<uint32_t>(x) & 1023, vy = static_cast<uint32_t>(y) & 511;
    g_vram[vy * 1024 + vx] = value;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(vy);
    if (g_hr) scaled_block_set(vx, vy, value);
}

uint16_t sw_vram_read(int32_t x, int32_t y)
{
    if (!g_vram) return 0;
    return g_vram[(static_cast<uint32_t>(y) & 511) * 1024 + (static_cast<uint32_t>(x) & 1023)];
}

void sw_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels)
{
    if (!pixels || !g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(g_vram, pixels, 1024 * 512 * 2);
        gpu_vram_dirty_mark_all();
        if (g_hr && g_scale > 1) scaled_rebuild();
        return;
    }
    const uint32_t bx = static_cast<uint32_t>(x) & 1023, by = static_cast<uint32_t>(y) & 511;
    if (!g_hr && bx + static_cast<uint32_t>(w) <= 1024 && by + static_cast<uint32_t>(h) <= 512) {
        for (int32_t i = 0; i < h; ++i)
            std::memcpy(g_vram + (by + i) * 1024 + bx, pixels + static_cast<size_t>(i) * w, static_cast<size_t>(w) * 2);
        gpu_vram_dirty_mark_rect(static_cast<int32_t>(bx), by, w, h);
        return;
    }
    for (int32_t i = 0; i < h; ++i) {
        const uint32_t vy = static_cast<uint32_t>(y + i) & 511;
        const uint16_t* src = pixels + static_cast<size_t>(i) * w;
        for (int32_t j = 0; j < w; ++j) {
            const uint32_t vx = (bx + static_cast<uint32_t>(j)) & 1023;
            g_vram[vy * 1024 + vx] = src[j];
            if (g_hr) scaled_block_set(vx, vy, src[j]);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(vy);
    }
}

void sw_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out)
{
    if (!out || !g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(out, g_vram, 1024 * 512 * 2);
        return;
    }
    const uint32_t bx = static_cast<uint32_t>(x) & 1023, by = static_cast<uint32_t>(y) & 511;
    const bool wraps = bx + static_cast<uint32_t>(w) > 1024 || by + static_cast<uint32_t>(h) > 512 ||
                       bx != static_cast<uint32_t>(x) || by != static_cast<uint32_t>(y);
    for (int32_t i = 0; i < h; ++i) {
        uint16_t* dst = out + static_cast<size_t>(i) * w;
        if (!wraps) {
            std::memcpy(dst, g_vram + (by + i) * 1024 + bx, static_cast<size_t>(w) * 2);
            continue;
        }
        const uint32_t vy = static_cast<uint32_t>(y + i) & 511;
        for (int32_t j = 0; j < w; ++j) dst[j] = g_vram[vy * 1024 + (static_cast<uint32_t>(x + j) & 1023)];
    }
}

//============================================================================================
// Scan-out
//============================================================================================

// 0xFF000000 | R << 16 | G << 8 | B, each 5-bit channel widened as (c << 3) | (c >> 2).
static inline uint32_t scan_pixel(uint16_t p)
{
    const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}

static inline uint32_t* out_row(uint32_t* out, int32_t pitch_bytes, int64_t r)
{
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + r * pitch_bytes);
}

int32_t sw_render_display(uint32_t* out, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!out || !g_vram || w <= 0 || h <= 0) return 0;
    // The start wraps like every VRAM address; unsigned sums keep any start defined.
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    for (int32_t i = 0; i < h; ++i) {
        const uint16_t* src = g_vram + ((uy + static_cast<uint32_t>(i)) & 511) * 1024;
        uint32_t* dst = out_row(out, pitch_bytes, i);
        for (int32_t j = 0; j < w; ++j) dst[j] = scan_pixel(src[(ux + static_cast<uint32_t>(j)) & 1023]);
    }
    return w * h;
}

int32_t sw_render_display_hires(uint32_t* out, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!g_hr || g_scale <= 1) return sw_render_display(out, pitch_bytes, x, y, w, h);
    const int64_t s = g_scale;
    const int64_t ow = w * s, oh = h * s;
    if (!out || ow <= 0 || oh <= 0) return 0;
    // Start offsets reduced into the buffer keep the sums non-negative.
    const int64_t sx0 = ((x * s) % g_hr_w + g_hr_w) % g_hr_w, sy0 = ((y * s) % g_hr_h + g_hr_h) % g_hr_h;
    for (int64_t r = 0; r < oh; ++r) {
        const uint16_t* src = g_hr + static_cast<size_t>((sy0 + r) % g_hr_h) * g_hr_w;
        uint32_t* dst = out_row(out, pitch_bytes, r);
        for (int64_t c = 0; c < ow; ++c) dst[c] = scan_pixel(src[(sx0 + c) % g_hr_w]);
    }
    return static_cast<int32_t>(ow * oh);
}

//============================================================================================
// Set-up
//============================================================================================

int32_t sw_renderer_init(uint16_t* vram)
{
    g_vram = vram;
    g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;
    g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
    g_mask_set_bit = 0, g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    g_texture_filter_req = 0, g_texture_filter = 0;
    return 0;
}

void sw_renderer_rebind_vram(uint16_t* vram) { g_vram = vram; }

int32_t sw_renderer_set_scale(int32_t scale)
{
    const uint32_t n = static_cast<uint32_t>(std::clamp(scale, 1, 4));
    std::free(g_hr);
    g_hr = nullptr;
    sw_wide_release_all();   // surfaces are sized by the scale
    g_scale = 1;
    g_hr_w = 1024, g_hr_h = 512;
    if (n > 1) {
        g_hr = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(1024 * n) * (512 * n), sizeof(uint16_t)));
        if (g_hr) {
            g_scale = n;
            g_hr_w = 1024 * n, g_hr_h = 512 * n;
        }
    }
    return static_cast<int32_t>(g_scale);
}

int32_t sw_renderer_scale(void) { return static_cast<int32_t>(g_scale); }

int32_t sw_set_texture_filter(int32_t on)
{
    g_texture_filter_req = on != 0;
    g_texture_filter = g_texture_filter_req && !g_faithful_authority;
    return g_texture_filter;
}

int32_t sw_texture_filter(void) { return g_texture_filter; }

void sw_set_faithful_authority(int32_t on)
{
    g_faithful_authority = on != 0;
    if (g_faithful_authority) {
        g_precise_valid = 0;
        g_perspective_valid = 0;
        g_texture_filter = 0;
    } else {
        g_texture_filter = g_texture_filter_req;
    }
}

int32_t sw_faithful_authority(void) { return g_faithful_authority; }

void sw_set_semi_transparency(int32_t enabled, int32_t mode)
{
    g_semi_trans_enabled = enabled;
    g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int32_t set, int32_t check)
{
    g_mask_set_bit = set;
    g_mask_check_bit = check;
}

void sw_set_texture_window(uint32_t word)
{
    g_tw_mask_x = static_cast<uint8_t>(word & 0x1F);
    g_tw_mask_y = static_cast<uint8_t>((word >> 5) & 0x1F);
    g_tw_off_x = static_cast<uint8_t>((word >> 10) & 0x1F);
    g_tw_off_y = static_cast<uint8_t>((word >> 15) & 0x1F);
}

void sw_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw)
{
    g_mod_r = static_cast<uint8_t>(r >> 3);
    g_mod_g = static_cast<uint8_t>(g >> 3);
    g_mod_b = static_cast<uint8_t>(b >> 3);
    g_raw_texture = raw;
}

void sw_set_precise_triangle(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    g_precise_x16[0] = x0, g_precise_y16[0] = y0;
    g_precise_x16[1] = x1, g_precise_y16[1] = y1;
    g_precise_x16[2] = x2, g_precise_y16[2] = y2;
    g_precise_valid = enable && !g_faithful_authority;
}

void sw_set_perspective_triangle(int32_t enable, float q0, float q1, float q2)
{
    g_perspective_q[0] = q0, g_perspective_q[1] = q1, g_perspective_q[2] = q2;
    if (enable && q0 > 0 && q1 > 0 && q2 > 0) {
        ++g_perspective_triangles;
        g_perspective_valid = !g_faithful_authority;
    } else {
        g_perspective_valid = 0;
    }
}

uint32_t sw_perspective_triangle_count(void) { return g_perspective_triangles; }

void sw_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    g_clip_x1 = std::clamp(x1, 0, 1023);
    g_clip_y1 = std::clamp(y1, 0, 511);
    g_clip_x2 = std::clamp(x2, 0, 1023);
    g_clip_y2 = std::clamp(y2, 0, 511);
}

void sw_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2)
{
    if (x1) *x1 = g_clip_x1;
    if (y1) *y1 = g_clip_y1;
    if (x2) *x2 = g_clip_x2;
    if (y2) *y2 = g_clip_y2;
}

void sw_set_draw_offset(int32_t, int32_t) {}

//============================================================================================
// The backend table
//============================================================================================

// The dither, depth, HD-note and upload-open slots stay empty: this
// rasteriser never dithers and needs none of them.
const GpuRenderBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    nullptr,   // set_dither
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_view,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    nullptr,   // set_depth_triangle
    nullptr,   // hd_texture_note
    nullptr,   // vram_upload_open
    sw_wide_feedback_rect,
};
