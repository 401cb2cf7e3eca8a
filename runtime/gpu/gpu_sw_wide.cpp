// gpu_sw_wide.cpp - the software rasteriser's wide surfaces: up to four
// surfaces wider than the 4:3 picture (one per display buffer of the game,
// each known by a key: the VRAM x of its 4:3 view's left edge), the current
// target that every drawing slot also draws into, the clears, the feedback
// copy between surfaces, and their scan-out and dump.
//
// Guarantees:
//  - A surface is (width * scale) x (512 * scale) pixels of the VRAM format,
//    zero-filled when created; a key that finds no free slot gets no surface,
//    so drawing for it reaches VRAM and the scaled buffer only.
//  - Only the target selection and the clears create surfaces; the feedback
//    copy, the scan-out and the dump only look them up.
//  - All surfaces are freed together when the width changes, when wide
//    drawing is turned off and when the rasteriser's scale changes; changing
//    only the margin keeps them.
//  - No write ever lands outside a surface; a dump into a buffer too small
//    for the whole surface writes nothing.
#include "gpu/gpu_sw_wide.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_sw_renderer.h"
#include "psx_widescreen.h"

// The widescreen layer's backdrop stretch switches and backdrop test.
extern int32_t g_ws_bd_stretch_on;
extern int32_t g_ws_bd_stretch_pct;

static constexpr int k_slots = 4;

static int32_t   g_wide_w;                       // VRAM-pixel units; 0 = wide drawing off
static int32_t   g_wide_off;                     // surface column where the 4:3 view starts
static uint16_t* g_wide_surf[k_slots];
static int32_t   g_wide_base[k_slots] = {-1, -1, -1, -1};
static uint16_t* g_wide_cur;
static int32_t   g_wide_cur_base;
static int32_t   view_enabled, view_shift, view_pad_left, view_pad_right;

static int64_t scale(void) { return sw_renderer_scale(); }
static int64_t surf_w(void) { return g_wide_w * scale(); }
static int64_t surf_h(void) { return 512 * scale(); }

static void free_all(void)
{
    for (int i = 0; i < k_slots; i++) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    g_wide_cur = nullptr;
}

void sw_wide_release_all(void) { free_all(); }

// The surface of a key, or none.
static uint16_t* find_surface(int32_t key)
{
    for (int i = 0; i < k_slots; i++)
        if (g_wide_surf[i] && g_wide_base[i] == key) return g_wide_surf[i];
    return nullptr;
}

// The surface of a key, created in the lowest free slot when there is none.
static uint16_t* wide_surf_for(int32_t key)
{
    if (g_wide_w <= 0) return nullptr;
    if (uint16_t* s = find_surface(key)) return s;
    for (int i = 0; i < k_slots; i++) {
        if (g_wide_surf[i]) continue;
        uint16_t* s = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(surf_w() * surf_h()), sizeof(uint16_t)));
        if (!s) return nullptr;
        g_wide_surf[i] = s;
        g_wide_base[i] = key;
        return s;
    }
    return nullptr;
}

void sw_wide_configure(int32_t width, int32_t offset)
{
    if (width <= 0) {
        free_all();
        g_wide_w = 0;
        g_wide_off = 0;
        return;
    }
    if (width == g_wide_w) {
        g_wide_off = offset;
        return;
    }
    free_all();
    g_wide_w = width;
    g_wide_off = offset;
}

int32_t sw_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right)
{
    view_enabled = enabled;
    if (!enabled) shift = pad_left = pad_right = 0;
    view_shift = shift;
    view_pad_left = pad_left;
    view_pad_right = pad_right;
    return view_shift;
}

GpuWideSurface* sw_wide_set_target(int32_t key)
{
    g_wide_cur = g_wide_w > 0 ? wide_surf_for(key) : nullptr;
    g_wide_cur_base = key;
    return reinterpret_cast<GpuWideSurface*>(g_wide_cur);
}

void sw_wide_disable_target(void) { g_wide_cur = nullptr; }

int32_t sw_wide_width(void) { return g_wide_w; }

// Rows [r0, r1) of a clear, in surface rows.
static void clear_rows(int32_t y, int32_t height, int64_t* r0, int64_t* r1)
{
    const int64_t s = scale();
    *r0 = std::max<int64_t>(0, int64_t{y} * s);
    *r1 = std::min<int64_t>(surf_h(), (int64_t{y} + height) * s);
}

int32_t sw_wide_clear(int32_t key, int32_t y, int32_t height, uint16_t value)
{
    uint16_t* surf = wide_surf_for(key);
    if (!surf) return 0;
    int64_t r0, r1;
    clear_rows(y, height, &r0, &r1);
    const int64_t w = surf_w();
    for (int64_t r = r0; r < r1; r++) {
        uint16_t* row = surf + r * w;
        for (int64_t c = 0; c < w; c++) row[c] = value;
    }
    return 1;
}

int32_t sw_wide_clear_margins(int32_t key, int32_t y, int32_t height, uint16_t value, int32_t flags)
{
    uint16_t* surf = wide_surf_for(key);
    if (!surf) return 0;
    const int64_t m = scale() * g_wide_off, W = surf_w();
    if (m <= 0 || 2 * m >= W) return 0;
    int64_t r0, r1;
    clear_rows(y, height, &r0, &r1);
    for (int64_t r = r0; r < r1; r++) {
        uint16_t* row = surf + r * W;
        if (flags & 1)
            for (int64_t c = 0; c < m; c++) row[c] = value;
        if (flags & 2)
            for (int64_t c = W - m; c < W; c++) row[c] = value;
    }
    return 1;
}

//---- drawing into the current target -------------------------------------------------------------

bool sw_wide_current(int32_t clip_y1, int32_t clip_y2, bool stretchable, SwWideTarget* out)
{
    if (!g_wide_cur || g_wide_w <= 0) return false;
    const int64_t s = scale();
    SwWideTarget& t = *out;
    t.pixels = g_wide_cur;
    t.width = static_cast<uint32_t>(surf_w());
    t.height = static_cast<int32_t>(surf_h());
    t.scale = static_cast<uint32_t>(s);
    t.clip_x1 = static_cast<int32_t>(s * view_pad_left);
    t.clip_x2 = static_cast<int32_t>(s * (int64_t{g_wide_w} - view_pad_right) - 1);
    t.clip_y1 = static_cast<int32_t>(s * clip_y1);
    t.clip_y2 = static_cast<int32_t>(s * (int64_t{clip_y2} + 1) - 1);
    t.shift = view_shift + g_wide_off - g_wide_cur_base;
    t.base = g_wide_cur_base;
    t.wide_w = g_wide_w;
    t.inner = g_wide_w - 2 * g_wide_off;
    t.stretch = false;
    t.stretch_f = 1.0f;
    if (stretchable && g_ws_bd_stretch_on && psx_ws_prim_in_backdrop() && t.inner > 0) {
        t.stretch = true;
        t.stretch_f = g_ws_bd_stretch_pct >= 1 ? static_cast<float>(g_ws_bd_stretch_pct) / 100.0f
                                               : static_cast<float>(g_wide_w) / static_cast<float>(t.inner);
    }
    return true;
}

int32_t sw_wide_stretch_x(const SwWideTarget& t, int32_t x)
{
    const float c = static_cast<float>(t.base) + static_cast<float>(t.inner) * 0.5f;
    const float X = (static_cast<float>(x) - c) * t.stretch_f + c;
    return static_cast<int32_t>(X < 0.0f ? std::trunc(X - 0.5f) : std::trunc(X + 0.5f));
}

//---- feedback copy ------------------------------------------------------------------------------------

int32_t sw_wide_feedback_rect(int32_t src_key, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                              int32_t r, int32_t g, int32_t b, int32_t raw, int32_t mode)
{
    if (g_wide_w < 1) return 0;
    const uint16_t* src = find_surface(src_key);
    if (!src || !g_wide_cur || src == g_wide_cur || w <= 0 || h <= 0) return 0;
    SwPixelState ps;
    sw_pixel_state(&ps);
    // A mode of 0 or more blends with that mode for this copy only; a negative
    // one copies opaquely. The rasteriser's own state is never changed.
    const bool semi = mode >= 0 ? true : false;
    const int32_t blend_mode = mode >= 0 ? (mode & 3) : ps.semi_mode;
    const int64_t s = scale(), W = surf_w(), H = surf_h();
    const int64_t sc0 = (int64_t{sx} + g_wide_off + view_shift - src_key) * s, sr0 = int64_t{sy} * s;
    const int64_t dc0 = (int64_t{g_wide_off} + view_shift + dx - g_wide_cur_base) * s, dr0 = int64_t{dy} * s;
    const int64_t ry1 = s * ps.clip_y1, ry2 = s * (int64_t{ps.clip_y2} + 1) - 1;
    const int64_t cx1 = s * view_pad_left, cx2 = s * (int64_t{g_wide_w} - view_pad_right) - 1;
    const int32_t fr = r >> 3, fg = g >> 3, fb = b >> 3;
    auto mod = [](int32_t c, int32_t f) {
        const int32_t p = c * f;
        return p > 511 ? 31 : p >> 4;
    };
    int32_t written = 0;
    for (int64_t i = 0; i < int64_t{h} * s; i++) {
        const int64_t srow = sr0 + i, drow = dr0 + i;
        if (srow < 0 || srow >= H || drow < 0 || drow >= H || drow < ry1 || drow > ry2) continue;
        for (int64_t j = 0; j < int64_t{w} * s; j++) {
            const int64_t scol = sc0 + j, dcol = dc0 + j;
            if (scol < 0 || scol >= W) continue;
            const uint16_t sp = src[srow * W + scol];
            if (sp == 0) continue;
            if (dcol < 0 || dcol >= W || dcol < cx1 || dcol > cx2) continue;
            uint16_t* d = &g_wide_cur[drow * W + dcol];
            if (ps.mask_check && (*d & 0x8000)) continue;
            uint16_t c;
            if (raw) {
                c = static_cast<uint16_t>(sp & 0x7FFF);
            } else {
                c = static_cast<uint16_t>(mod(sp & 31, fr) | mod((sp >> 5) & 31, fg) << 5 |
                                          mod((sp >> 10) & 31, fb) << 10);
            }
            if (semi) c = sw_blend555(*d, c, blend_mode);
            *d = static_cast<uint16_t>(c | 0x8000);
            ++written;
        }
    }
    return written;
}

//---- scan-out and dump ---------------------------------------------------------------------------------

static inline uint32_t scan_pixel(uint16_t p)
{
    const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}

int32_t sw_render_wide_display(uint32_t* out, int32_t pitch_bytes, int32_t key, int32_t y, int32_t height)
{
    const uint16_t* surf = find_surface(key);
    const int64_t s = scale();
    if (!surf || !out || g_wide_w <= 0 || int64_t{height} * s <= 0) return 0;
    const int64_t W = surf_w(), H = surf_h();
    for (int64_t r = 0; r < int64_t{height} * s; r++) {
        int64_t src_row = int64_t{y} * s + r;
        src_row = src_row < 0 ? 0 : (src_row >= H ? H - 1 : src_row);
        const uint16_t* src = surf + src_row * W;
        uint32_t* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + r * pitch_bytes);
        for (int64_t c = 0; c < W; c++) dst[c] = scan_pixel(src[c]);
    }
    return static_cast<int32_t>(W * int64_t{height} * s);
}

int32_t sw_wide_dump_full(uint32_t* out, int32_t capacity, int32_t* width, int32_t* height, int32_t key)
{
    const uint16_t* surf = find_surface(key);
    if (!surf || !out || g_wide_w <= 0) return 0;
    const int64_t W = surf_w(), H = surf_h();
    if (int64_t{capacity} < W * H) return 0;
    for (int64_t i = 0; i < W * H; i++) out[i] = scan_pixel(surf[i]);
    if (width) *width = static_cast<int32_t>(W);
    if (height) *height = static_cast<int32_t>(H);
    return static_cast<int32_t>(W * H);
}

//---- tile (no caller in this build) ----------------------------------------------------------------------

void sw_wide_emit_tile(int32_t band_y, int32_t x, int32_t y, int32_t u, int32_t v, int32_t clut_x, int32_t clut_y,
                       uint32_t texpage, uint32_t colour, int32_t semi, int32_t mode, int32_t raw)
{
    SwWideTarget t;
    if (!sw_wide_current(0, 511, false, &t)) return;
    sw_set_color_modulation(static_cast<int32_t>(colour & 0xFF), static_cast<int32_t>((colour >> 8) & 0xFF),
                            static_cast<int32_t>((colour >> 16) & 0xFF), raw != 0 ? 1 : 0);
    sw_set_semi_transparency(semi != 0 ? 1 : 0, mode & 3);
    const int32_t s = static_cast<int32_t>(t.scale);
    t.clip_x1 = 0;
    t.clip_x2 = static_cast<int32_t>(t.width) - 1;
    t.clip_y1 = band_y * s;
    t.clip_y2 = (band_y + 240) * s - 1;
    sw_raster_textured_rect_into(t, (x + t.shift) * s, y * s, 16 * s, 16 * s, u, v, clut_x, clut_y, texpage);
}
