// ws_backdrop.cpp - backdrop membership of the current GP0 command, the
// stretch of full-screen backdrop quads and the per-frame backdrop coverage
// record.
//
// In native wide the renderers widen backdrop primitives across the side
// margins. psx_ws_prim_in_backdrop answers, for the command being drawn,
// whether it is backdrop; the GP0 path stretches full-screen backdrop quads
// and hands every command to ws_bdx_note_command, which measures how much of
// the wide frame the game's own textured rectangles cover. A backdrop that
// repeatedly leaves the margins open latches the coverage latch, and the
// wide-or-4:3 decision then presents plain 4:3. Emulation thread only; the
// time unit is the host frame (s_frame_count).
//
// Design notes
//  (1) Membership asks, in order: the background tag of the packet (unchanged
//      words only), the debug gate, the HUD role (never backdrop), textured
//      edge fill, then the phase rule (everything before the first shaded
//      polygon of a frame) or, with the phase rule off, the screen tag.
//  (2) The coverage grid has 8-pixel columns from base x and bands of
//      (H + 31) >> 5 lines, at most 1024 columns and 32 bands, one bit per
//      band in the column's mask. A rectangle marks the cells its pixel
//      centres (x + 3 horizontally, the band's middle line vertically) fall in.
//  (3) The record lives one frame: the first command of the next frame
//      evaluates it; a frame counter that went backwards (a snapshot load)
//      clears it with its results.
// Sections: state, membership, stretch, coverage.
#include <cstring>

#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "psx_diag.h"

//---- state ---------------------------------------------------------------------------------------
int32_t ws_nw_backdrop, ws_nw_flat_backdrop, ws_nw_phase_backdrop;   // options, 0 or 1
int32_t s_bg_phase_frame = -1, s_bg_phase_over;

// The smallest and largest command source address of this frame.
uint32_t bdg_src_frame = 0xFFFFFFFFu;
uint32_t g_bdg_src_lo, g_bdg_src_hi;

// The stretch of the last presented frame (the OpenGL presenter's counters).
uint64_t g_bdg_applied;
uint32_t g_bdg_prims;
int32_t  g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;

// The debug gate (0 = off) and its match counters.
int32_t  g_dbg_mode;
uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
static uint32_t s_dbg_match_n, s_dbg_match_tagged;
uint32_t g_dbg_match_n, g_dbg_match_tagged;

WsBdx ws_bdx;

static uint32_t now_frame(void) { return static_cast<uint32_t>(s_frame_count); }
static int32_t floor_div(int32_t n, int32_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

void gpu_ws_set_nw_backdrop(int32_t on) { ws_nw_backdrop = on != 0 ? 1 : 0; }
void gpu_ws_set_nw_flat_backdrop(int32_t on) { ws_nw_flat_backdrop = on != 0 ? 1 : 0; }
void gpu_ws_set_nw_phase_backdrop(int32_t on) { ws_nw_phase_backdrop = on != 0 ? 1 : 0; }
int32_t gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }

//---- membership ----------------------------------------------------------------------------------
static bool textured_polygon(uint32_t op) { return op >= 0x20 && op <= 0x3F && (op & 4) != 0; }

// The debug gate's answer, see (1); counts the match.
static int32_t debug_gate(uint32_t op, uint32_t src)
{
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    const bool textured = textured_polygon(op) || (op >= 0x64 && op <= 0x67);
    const bool tagged = src != 0xFFFFFFFFu && ws_mode != 0 && psx_ws_prim_is_tagged() != 0;
    bool match = false;
    switch (g_dbg_mode) {
    case 1: {
        const uint32_t a = src & 0x1FFFFFFF;
        match = src != 0xFFFFFFFFu && g_dbg_lo < g_dbg_hi && a >= g_dbg_lo && a <= g_dbg_hi;
        break;
    }
    case 2: match = textured && (buf[2] >> 16) == (g_dbg_clut & 0xFFFF); break;
    case 3: match = textured && ((buf[4] >> 16) & 0x1FF) == (g_dbg_clut & 0x1FF); break;
    case 4: match = tagged; break;
    case 5: match = textured && !tagged; break;
    case 6: match = textured; break;
    case 7: match = true; break;
    case 8: match = !textured; break;
    default: break;
    }
    if (!match) return 0;
    ++s_dbg_match_n;
    if (tagged) ++s_dbg_match_tagged;
    return 1;
}

int32_t psx_ws_prim_in_backdrop(void)
{
    const uint32_t op = g_gpu.gp0_cmd_buf[0] >> 24;
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    const uint32_t n = g_gpu.gp0_words_needed;
    const uint32_t now = now_frame();

    if (ws_background_tags_used && ws_mode == 2 && !gpu_ws_present_native_43() &&
        now - ws_background_tag_frame <= 2 && src != 0xFFFFFFFFu && n >= 1 && n <= 12 && (src & 0x1FE00003) == 0 &&
        ws_background_tag_lookup(src, g_gpu.gp0_cmd_buf, n))
        return 1;

    if (src != 0xFFFFFFFFu) {
        if (bdg_src_frame != now) {
            bdg_src_frame = now;
            g_bdg_src_lo = g_bdg_src_hi = src;
        } else {
            if (src < g_bdg_src_lo) g_bdg_src_lo = src;
            if (src > g_bdg_src_hi) g_bdg_src_hi = src;
        }
    }

    if (g_dbg_mode >= 1 && g_dbg_mode <= 8) return debug_gate(op, src);

    int32_t hud = 0;
    if (ws_command_role(&hud, nullptr) && hud != 0) return 0;

    if (ws_nw_textured_edges && textured_polygon(op)) return 2;

    const int32_t frame = static_cast<int32_t>(now);
    const bool new_frame = s_bg_phase_frame != frame;
    if (new_frame) {
        s_bg_phase_frame = frame;
        s_bg_phase_over = 0;
    }
    if (ws_nw_phase_backdrop) return s_bg_phase_over ? 0 : 1;
    if (s_bg_phase_over) return 0;
    return psx_ws_prim_is_tagged();
}

void ws_bg_phase_note(uint32_t opcode)
{
    const int32_t frame = static_cast<int32_t>(now_frame());
    if (s_bg_phase_frame != frame) {
        s_bg_phase_frame = frame;
        s_bg_phase_over = 0;
    }
    if (opcode >= 0x30 && opcode <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = frame;
    }
}

uint32_t psx_ws_dbg_gate_frame_snapshot(void)
{
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = s_dbg_match_tagged = 0;
    return g_dbg_match_tagged;
}

//---- stretch -------------------------------------------------------------------------------------
void ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4])
{
    if (!ws_nw_backdrop || ws_mode != 2 || ws_native_or_43()) return;
    if (ws_explicit_hud_anchor_ex(nullptr, nullptr)) return;
    const int32_t offset = ws_nw_offset();
    if (offset < 1) return;
    const int32_t X = ws_disp_x(), W = ws_disp_w();
    if (W <= 0) return;
    int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < 4; i++) {
        if (xs[i] < x0) x0 = xs[i];
        if (xs[i] > x1) x1 = xs[i];
        if (ys[i] < y0) y0 = ys[i];
        if (ys[i] > y1) y1 = ys[i];
    }
    if (x0 > X + 24 || x1 < X + W - 24 || y1 - y0 < 64) return;
    for (int i = 0; i < 4; i++) {
        const bool side_x = xs[i] - x0 <= 24 || x1 - xs[i] <= 24;
        const bool side_y = ys[i] - y0 <= 24 || y1 - ys[i] <= 24;
        if (!side_x || !side_y) return;
    }
    const int64_t c = X + W / 2, wide = W + 2 * static_cast<int64_t>(offset);
    for (int i = 0; i < 4; i++) xs[i] = static_cast<int32_t>(c + ws_round_div((xs[i] - c) * wide, W));
}

//---- coverage ------------------------------------------------------------------------------------
// Starts the record of frame `frame` with the display's geometry, see (2).
static void bdx_start(uint32_t frame, int32_t offset)
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    WsBdx& r = ws_bdx;
    r.frame = frame;
    r.active = 1;
    r.pending = 1;
    r.width = ws_disp_w();
    r.height = d.height == 0 ? 240 : static_cast<int32_t>(d.height);
    r.offset = offset;
    const int32_t wide = r.width + 2 * offset;
    if (wide > 8192) {
        r.base_x = (r.width - 8192) / 2;
        r.columns = WS_BDX_COLUMNS;
    } else {
        r.base_x = -offset;
        r.columns = (wide + 7) / 8;
    }
    r.band_h = (r.height + 31) >> 5;
    const int32_t bands = (r.height + r.band_h - 1) / r.band_h;
    r.bands = bands < 32 ? bands : 32;
    r.min_x = 0x7FFFFFFF;
    r.max_x = static_cast<int32_t>(0x80000000u);
    r.rects = 0;
    std::memset(r.masks, 0, sizeof r.masks);
}

void ws_bdx_mark_rect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    WsBdx& r = ws_bdx;
    if (!r.active || w <= 0 || h <= 0) return;
    const int32_t B = r.band_h;
    int32_t c0 = floor_div(x + 3 - r.base_x, 8), c1 = floor_div(x + w + 3 - r.base_x, 8);
    int32_t b0 = floor_div(y + B - B / 2 - 1, B), b1 = floor_div(y + h + B - B / 2 - 1, B);
    if (c0 < 0) c0 = 0;
    if (c1 > r.columns) c1 = r.columns;
    if (b0 < 0) b0 = 0;
    if (b1 > r.bands) b1 = r.bands;
    if (b0 < b1) {
        const uint32_t bits = (b1 - b0 >= 32 ? 0xFFFFFFFFu : ((1u << (b1 - b0)) - 1)) << b0;
        for (int32_t c = c0; c < c1; c++) r.masks[c] |= bits;
    }
    ++r.rects;
    if (x < r.min_x) r.min_x = x;
    if (x + w > r.max_x) r.max_x = x + w;
}

// The size of a textured rectangle command; false for any other command.
static bool textured_rect_of(uint32_t op, int32_t* x, int32_t* y, int32_t* w, int32_t* h)
{
    if (op < 0x60 || op > 0x7F || (op & 4) == 0) return false;
    const uint32_t* buf = g_gpu.gp0_cmd_buf;
    *x = static_cast<int32_t>(static_cast<uint32_t>(buf[1]) << 21) >> 21;
    *y = static_cast<int32_t>(static_cast<uint32_t>(buf[1] >> 16) << 21) >> 21;
    switch ((op >> 3) & 3) {
    case 0: *w = static_cast<int32_t>(buf[3] & 0x3FF); *h = static_cast<int32_t>((buf[3] >> 16) & 0x1FF); break;
    case 1: *w = *h = 1; break;
    case 2: *w = *h = 8; break;
    default: *w = *h = 16; break;
    }
    return true;
}

void ws_bdx_note_command(uint32_t op)
{
    WsBdx& r = ws_bdx;
    const int32_t offset = ws_nw_configured_offset();
    if (offset <= 0) {
        if (r.pending) {
            r.pending = 0;
            ws_bdx_evaluate();
        }
        return;
    }
    const uint32_t now = now_frame();
    if (!r.active || r.frame != now) {
        if (r.pending && r.active && now > r.frame) ws_bdx_evaluate();
        if (r.active && now < r.frame) r = WsBdx{};
        bdx_start(now, offset);
    }
    int32_t x, y, w, h;
    if (!textured_rect_of(op, &x, &y, &w, &h)) return;
    if (psx_ws_prim_is_tagged() || psx_ws_prim_in_backdrop() != 0 || ws_bg2d_host_packet() != 0) return;
    ws_bdx_mark_rect(x, y, w, h);
}

static int32_t popcount(uint32_t v) { return __builtin_popcount(v); }

// The share of full-band cells covered in columns [c0, c1); 100 when there are none.
static int32_t fill_percent(const WsBdx& r, int32_t c0, int32_t c1, uint32_t full)
{
    const int32_t per = popcount(full);
    const int64_t cells = static_cast<int64_t>(c1 - c0) * per;
    if (cells <= 0) return 100;
    int64_t covered = 0;
    for (int32_t c = c0; c < c1; c++) covered += popcount(r.masks[c] & full);
    return static_cast<int32_t>(covered * 100 / cells);
}

void ws_bdx_evaluate(void)
{
    WsBdx& r = ws_bdx;
    if (!r.active || r.rects <= 0 || r.offset <= 0 || r.width <= 0 || r.height <= 0) return;
    const int32_t g = floor_div(3 - r.base_x, 8), f = floor_div(r.width + 3 - r.base_x, 8);
    const int32_t lo = g > 0 ? g : 0, hi = f < r.columns ? f : r.columns;
    const uint32_t band_mask = r.bands >= 32 ? 0xFFFFFFFFu : (1u << r.bands) - 1;
    const int64_t cells = hi > lo ? static_cast<int64_t>(hi - lo) * r.bands : 0;
    int64_t covered = 0;
    for (int32_t c = lo; c < hi; c++) covered += popcount(r.masks[c] & band_mask);
    r.eval_frame = r.frame;
    r.eval_rects = r.rects;
    r.eval_min_x = r.min_x;
    r.eval_max_x = r.max_x;
    r.eval_offset = r.offset;
    r.needs_extension = 0;
    ++r.evaluations;
    r.coverage_pct = cells > 0 ? static_cast<int32_t>(covered * 100 / cells) : 0;
    if (cells <= 0 || r.coverage_pct < 90) {
        r.complete = 0;
        if (cells <= 0) r.coverage_pct = 0;
        r.left_fill_pct = r.right_fill_pct = 0;
        return;
    }
    r.complete = 1;
    uint32_t full = 0;
    for (int32_t b = 0; b < r.bands; b++) {
        int32_t n = 0;
        for (int32_t c = lo; c < hi; c++) n += (r.masks[c] >> b) & 1;
        if (static_cast<int64_t>(n) * 100 >= static_cast<int64_t>(hi - lo) * 90) full |= 1u << b;
    }
    r.left_fill_pct = fill_percent(r, 0, lo, full);
    r.right_fill_pct = fill_percent(r, hi, r.columns, full);
    const int32_t left = r.min_x < r.base_x ? r.min_x : r.base_x;
    const int64_t right_grid = r.base_x + 8 * static_cast<int64_t>(r.columns);
    const int64_t right = right_grid > r.max_x ? right_grid : r.max_x;
    if (r.left_fill_pct < 100 || r.right_fill_pct < 100 || left > -r.offset ||
        right < static_cast<int64_t>(r.offset) + r.width) {
        ++r.extensions;
        r.needs_extension = 1;
        if (r.extension_seen && r.frame - r.last_extension_frame <= 6) {
            r.extension_latched = 1;
            r.latch_frame = r.frame;
        }
        r.extension_seen = 1;
        r.last_extension_frame = r.frame;
    }
}

int32_t ws_backdrop_coverage_latch(uint32_t* last_extension_frame, uint32_t* latch_frame)
{
    if (!ws_bdx.extension_latched) return 0;
    if (last_extension_frame != nullptr) *last_extension_frame = ws_bdx.last_extension_frame;
    if (latch_frame != nullptr) *latch_frame = ws_bdx.latch_frame;
    return 1;
}

void ws_backdrop_reset(void)
{
    ws_bdx = WsBdx{};
    s_bg_phase_frame = -1;
    s_bg_phase_over = 0;
    bdg_src_frame = 0xFFFFFFFFu;
    g_bdg_src_lo = g_bdg_src_hi = 0;
    s_dbg_match_n = s_dbg_match_tagged = g_dbg_match_n = g_dbg_match_tagged = 0;
}
