// ws_bg2d.cpp - stage-background column streaming in native wide: the
// configuration of the game's layer records and column ring, the host packet
// arena, the layer brackets, the streaming hooks, the ring refill from the
// game's tile map and its validation.
//
// A tile-based stage streams only the 16-pixel columns its 4:3 view needs
// into a ring of columns in guest memory. The hooks (patched into the game's
// streamer) report more columns, move the streaming start and raise the
// primitive cap while the view reveals extra picture; the refill fills the
// ring's extra columns from the tile map itself once per frame. Generic
// hooks carry the bg2d stem, the title form with fixed constants the qel5
// stem. Emulation thread only; time is host frames.
//
// Design notes
//  (1) Layer i's ring is ring_cols x 64 bytes at ring_base + i x ring_cols x
//      64: 32 rows of ring_cols u16 cells. ring_cols is a power of two, so a
//      column index wraps with AND (ring_cols - 1).
//  (2) A map page is 256 pixels (16 tiles) wide; a block of the cell table is
//      16 x 16 cells of 2 bytes (512 bytes), one page wide and 16 tile rows
//      tall. A column walks 17 rows, 18 when the y scroll is at least 16.
//  (3) The game's column count comes from a guest register and is not
//      trusted: the refill and the validation walk at most ring_cols native
//      columns (more would only overwrite ring cells again) and none for a
//      negative count, so a garbage count cannot stall a frame.
// Sections: state, configuration, host arena, brackets, hooks, refill and
// validation, stage start, debug.
#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "psx_diag.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
uint32_t g_bg2d_layer_base = 0x800971F8u, g_bg2d_layer_struct_stride = 84, g_bg2d_layer_count = 3;
uint32_t g_bg2d_ring_base = 0x800A21B8u, g_bg2d_ring_cols = 64;
uint32_t g_bg2d_map_size_addr = 0x800CD338u, g_bg2d_layer_stride_addr = 0x8008EC10u;
int32_t  g_bg2d_packet_cap = 1000;
int32_t  g_bg2d_parent_links, g_bg2d_native_cols, g_qel5_freshfix;
uint32_t g_qel5_refill_frame = 0xFFFFFFFFu;
int64_t  g_qel5_refill_cols;
uint32_t g_qel5_void_generation;
uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;

WsViewLayer ws_view_layers[WS_VIEW_LAYERS];
int32_t     ws_view_layer = -1;
uint32_t    ws_view_independent_mask;

static uint32_t s_hook_frame = 0xFFFFFFFFu;   // frame of the last once-per-frame sampling
static uint32_t s_void_frame = 0xFFFFFFFFu;   // frame of the last stage start

static uint32_t now_frame(void) { return static_cast<uint32_t>(s_frame_count); }
static int32_t ceil16(int32_t v) { return v >= 0 ? (v + 15) / 16 : -((-v) / 16); }

//---- configuration -------------------------------------------------------------------------------
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap)
{
    g_bg2d_layer_base = layer_base;
    g_bg2d_ring_base = ring_base;
    g_bg2d_map_size_addr = map_size_addr;
    g_bg2d_layer_stride_addr = layer_stride_addr;
    g_bg2d_ring_cols = ring_cols;
    g_bg2d_layer_count = layer_count;
    g_bg2d_layer_struct_stride = layer_struct_stride;
    g_bg2d_packet_cap = static_cast<int32_t>(packet_cap);
}

void ws_bg2d_reset(void)
{
    gpu_ws_bg2d_configure(0x800971F8u, 0x800A21B8u, 0x800CD338u, 0x8008EC10u, 64, 3, 84, 1000);
    g_bg2d_parent_links = g_bg2d_native_cols = g_qel5_freshfix = 0;
    g_qel5_refill_frame = 0xFFFFFFFFu;
    g_qel5_refill_cols = 0;
    g_qel5_void_generation = 0;
    g_bg2d_host_base = g_bg2d_host_size = g_bg2d_host_generation = 0;
    for (WsViewLayer& l : ws_view_layers) l = WsViewLayer{};
    ws_view_layer = -1;
    ws_view_independent_mask = 0;
    s_hook_frame = s_void_frame = 0xFFFFFFFFu;
}

//---- host arena ----------------------------------------------------------------------------------
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size)
{
    base &= WS_SITE_MASK;
    if (size < 32 || (base & 31) != 0) {
        g_bg2d_host_base = g_bg2d_host_size = 0;
        return;
    }
    g_bg2d_host_base = base;
    g_bg2d_host_size = size;
}

int32_t ws_stage_bg_arena_in_use(void) { return g_bg2d_host_size != 0 ? 1 : 0; }
void gpu_ws_bg2d_set_parent_links(int32_t on) { g_bg2d_parent_links = on != 0 ? 1 : 0; }

//---- brackets ------------------------------------------------------------------------------------
void gpu_ws_bg2d_begin_view_layer(int32_t layer, uint32_t packet_address, uint32_t independent_mask)
{
    if (g_bg2d_host_size != 0) {
        if (ws_view_enabled() && !ws_view_manual) ws_view_sample();
        if (layer == 0) ++g_bg2d_host_generation;
    }
    if (!ws_view_enabled() || layer < 0 || layer >= WS_VIEW_LAYERS) return;
    WsViewLayer& l = ws_view_layers[layer];
    ws_view_layer = layer;
    l.first = l.end = packet_address & WS_SITE_MASK;
    l.frame = now_frame();
    ws_view_independent_mask = independent_mask;
}

void gpu_ws_bg2d_end_view_layer(int32_t layer, uint32_t end_address)
{
    if (!ws_view_enabled() || layer < 0 || layer >= WS_VIEW_LAYERS) return;
    WsViewLayer& l = ws_view_layers[layer];
    l.end = end_address & WS_SITE_MASK;
    int32_t view[5];
    ws_bg2d_layer_view(view, layer);
    ws_view_layer = -1;
    for (int i = 0; i < 5; i++) l.view[i] = view[i];
}

int32_t gpu_ws_bg2d_get_view(int32_t layer, int32_t out[5])
{
    if (out == nullptr || ws_mode != 2 || ws_native_or_43() || ws_disp_w() > 384) return 0;
    ws_bg2d_layer_view(out, layer);
    return ws_disp_w();
}

//---- hooks ---------------------------------------------------------------------------------------
// The hooks leave the game's values alone with a host arena (the host draws
// the stage itself) and outside a native-wide frame of at most 384 pixels.
static bool hooks_off(void)
{
    return g_bg2d_host_size != 0 || ws_mode != 2 || ws_native_or_43() || ws_disp_w() > 384;
}

// The current layer's left and right reveal, in columns.
static void reveal_cols(int32_t* left, int32_t* right)
{
    int32_t view[5];
    ws_bg2d_layer_view(view, ws_view_layer);
    *left = view[0] > 0 ? (view[0] + 15) / 16 : 0;
    *right = (view[1] + 15) / 16;
}

static int32_t reveal_left_px(void)
{
    int32_t view[5];
    ws_bg2d_layer_view(view, ws_view_layer);
    return view[0] > 0 ? (view[0] + 15) & ~15 : 0;
}

// Once per frame: sample the guest-driven view, then refill the ring.
static void frame_once(void)
{
    const uint32_t now = now_frame();
    if (s_hook_frame == now) return;
    s_hook_frame = now;
    if (ws_view_enabled() && !ws_view_manual) ws_view_sample();
    if (g_qel5_freshfix && ws_nw_offset() > 0) psx_ws_qel5_bg_refill_all();
}

int32_t psx_ws_bg2d_cols(int32_t n)
{
    g_bg2d_native_cols = n;
    if (hooks_off()) return n;
    frame_once();
    int32_t l, r;
    reveal_cols(&l, &r);
    return static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(l) + static_cast<uint32_t>(r));
}
int32_t psx_ws_qel5_bg_cols(int32_t n) { return psx_ws_bg2d_cols(n); }

int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask)
{
    if (hooks_off()) return col & mask;
    frame_once();
    int32_t l, r;
    reveal_cols(&l, &r);
    return static_cast<int32_t>(static_cast<uint32_t>(col) - static_cast<uint32_t>(l)) & mask;
}
int32_t psx_ws_qel5_bg_startcol(int32_t col) { return psx_ws_bg2d_startcol(col, 63); }

int32_t psx_ws_bg2d_startx(int32_t x)
{
    if (hooks_off()) return x;
    return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(reveal_left_px()));
}
int32_t psx_ws_bg2d_stream_left(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_qel5_bg_startx(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_qel5_bg_stream_left(int32_t x) { return psx_ws_bg2d_startx(x); }

int32_t psx_ws_bg2d_stream_right(int32_t x)
{
    if (hooks_off()) return x;
    int32_t l, r;
    reveal_cols(&l, &r);
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(r) * 16u);
}
int32_t psx_ws_qel5_bg_stream_right(int32_t x) { return psx_ws_bg2d_stream_right(x); }

int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap)
{
    if (hooks_off()) return count < cap ? 1 : 0;
    int32_t l, r;
    reveal_cols(&l, &r);
    return count < (l + r > 0 ? g_bg2d_packet_cap : cap) ? 1 : 0;
}
int32_t psx_ws_qel5_bg_undercap(int32_t count) { return psx_ws_bg2d_undercap(count, 1000); }
uint32_t psx_ws_qel5_bg_bufbase(uint32_t address) { return address; }

//---- refill and validation -----------------------------------------------------------------------
// What a walk of one layer needs, read once per layer.
struct Bg2dLayerWalk {
    int32_t  layer, sx, sy, first, last;
    uint32_t map, table, pitch, stride;
    int32_t  rows, row0;   // rows per column and the first tile row, see (2)
};

static Bg2dLayerWalk layer_walk(int32_t layer)
{
    Bg2dLayerWalk w{};
    const uint32_t rec = g_bg2d_layer_base + static_cast<uint32_t>(layer) * g_bg2d_layer_struct_stride;
    w.layer = layer;
    w.sx = static_cast<int16_t>(psx_read_half(rec + 10));
    w.sy = static_cast<int16_t>(psx_read_half(rec + 14));
    const uint32_t parent = psx_read_byte(rec + 82) & 0xFF;
    if (g_bg2d_parent_links && (parent & 0x80) == 0 && parent < g_bg2d_layer_count) {
        const uint32_t prec = g_bg2d_layer_base + parent * g_bg2d_layer_struct_stride;
        w.sx += static_cast<int16_t>(psx_read_half(prec + 10));
        w.sy += static_cast<int16_t>(psx_read_half(prec + 14));
    }
    w.first = static_cast<int32_t>(psx_read_byte(rec + 77) & 0xFF);
    w.last = static_cast<int32_t>(psx_read_byte(rec + 78) & 0xFF);
    w.pitch = psx_read_byte(g_bg2d_map_size_addr) & 0xFF;
    w.stride = psx_read_half(g_bg2d_layer_stride_addr) & 0xFFFF;
    w.map = psx_read_word(0x1F800004u);
    w.table = psx_read_word(0x1F800008u);
    w.rows = w.sy >= 16 ? 18 : 17;
    w.row0 = ((w.sy - 16 > 0 ? w.sy - 16 : 0) & 511) / 16;
    return w;
}

static uint32_t ring_cell(int32_t layer, int32_t row, int32_t col)
{
    const uint32_t cols = g_bg2d_ring_cols;
    return g_bg2d_ring_base + static_cast<uint32_t>(layer) * cols * 64 + static_cast<uint32_t>(row & 31) * cols * 2 +
           (static_cast<uint32_t>(col) & (cols - 1)) * 2;
}

// The page of column x after the page rules: -1 skipped (counted), -2 no
// map to read (not counted).
static int32_t column_page(const Bg2dLayerWalk& w, int32_t x)
{
    if (w.map == 0 || w.table == 0 || w.pitch == 0) return -2;
    if (x < w.first * 256) return -1;
    int32_t page = x / 256;
    if (page > w.last) {
        if (w.sx >= (w.last + 1) * 256) return -1;
        page -= w.last - w.first + 1;
    }
    return page;
}

// The cell table halfword the refill writes for tile row k of column x on a page.
static uint32_t map_cell(const Bg2dLayerWalk& w, int32_t page, int32_t x, int32_t k)
{
    const int32_t row = w.row0 + k;
    const uint32_t block_addr = w.map + w.pitch * static_cast<uint32_t>(row / 16) +
                                w.stride * static_cast<uint32_t>(w.layer) + static_cast<uint32_t>(page);
    const uint32_t block = psx_read_byte(block_addr) & 0xFF;
    return psx_read_half(w.table + block * 512 + static_cast<uint32_t>(row % 16) * 32 +
                         static_cast<uint32_t>((x / 16) % 16) * 2) &
           0xFFFF;
}

// The native columns a walk may take, see (3).
static int32_t native_walk_cols(void)
{
    if (g_bg2d_native_cols <= 0) return 0;
    const int64_t cap = g_bg2d_ring_cols;
    return static_cast<int32_t>(g_bg2d_native_cols < cap ? g_bg2d_native_cols : cap);
}

static int32_t layer_count(void)
{
    return static_cast<int32_t>(g_bg2d_layer_count < 0x7FFFFFFFu ? g_bg2d_layer_count : 0x7FFFFFFFu);
}

void psx_ws_qel5_bg_refill_all(void)
{
    if (!g_qel5_freshfix || g_bg2d_host_size != 0 || ws_mode != 2 || ws_native_or_43() || ws_disp_w() > 384 ||
        ws_nw_configured_offset() <= 0)
        return;
    g_qel5_refill_cols = 0;
    g_qel5_refill_frame = now_frame();
    const int32_t native = native_walk_cols();
    for (int32_t li = 0; li < layer_count(); li++) {
        const Bg2dLayerWalk w = layer_walk(li);
        int32_t view[5];
        ws_bg2d_layer_view(view, li);
        const int32_t lo = -ceil16(view[0]), hi = ceil16(view[1]) + native - 1;
        for (int32_t i = lo; i <= hi; i++) {
            const int32_t x = w.sx + 16 * i;
            if (x < 0) {
                const int32_t col = i + w.sx / 16;
                for (int32_t k = 0; k < w.rows; k++) psx_host_write_half(ring_cell(li, w.row0 + k, col), 0);
                continue;
            }
            const int32_t page = column_page(w, x);
            if (page == -2) continue;
            ++g_qel5_refill_cols;
            if (page < 0) continue;
            for (int32_t k = 0; k < w.rows; k++)
                psx_host_write_half(ring_cell(li, w.row0 + k, x / 16), map_cell(w, page, x, k));
        }
    }
}

int32_t gpu_ws_qel5_validate(int32_t* bad_out)
{
    int32_t total = 0, bad = 0;
    const int32_t native = native_walk_cols();
    for (int32_t li = 0; li < layer_count(); li++) {
        const Bg2dLayerWalk w = layer_walk(li);
        for (int32_t i = 0; i < native; i++) {
            const int32_t x = w.sx + 16 * i;
            if (x < 0) continue;
            const int32_t page = column_page(w, x);
            if (page < 0) continue;
            for (int32_t k = 0; k < w.rows; k++) {
                ++total;
                if ((psx_read_half(ring_cell(li, w.row0 + k, x / 16)) & 0xFFFF) != map_cell(w, page, x, k)) ++bad;
            }
        }
    }
    if (bad_out != nullptr) *bad_out = bad;
    return total;
}

//---- stage start ---------------------------------------------------------------------------------
void psx_ws_qel5_bg_stage_init(void)
{
    if (!ws_clear_reveal || ws_mode != 2) return;
    const uint32_t now = now_frame();
    if (s_void_frame == now) return;
    s_void_frame = now;
    ++g_qel5_void_generation;
    if (g_bg2d_host_size != 0) return;
    for (uint32_t i = 0; i < ws_fb_n && i < 4; i++)
        gr_wide_clear_margins(static_cast<int32_t>(ws_fb_base[i]), 0, 512, 0, 3);
}

//---- debug ---------------------------------------------------------------------------------------
void gpu_ws_qel5_set_freshfix(int32_t on) { g_qel5_freshfix = on != 0 ? 1 : 0; }
int32_t gpu_ws_qel5_freshfix_get(void) { return g_qel5_freshfix; }
long gpu_ws_qel5_refill_cols(void) { return static_cast<long>(g_qel5_refill_cols); }
