// ws_view.cpp - the native-wide view window: how the extra width of a wide
// frame is split between the left and right of the 4:3 area.
//
// A scrolling 2D stage has nothing more to show beyond its ends, so near an
// end the wide frame shows all its extra picture on the other side. The view
// record comes from a manual anchor (a plug-in renews it every frame) or is
// sampled from the guest's camera and level bounds; a stage background's
// layers and the host arena's packets carry views of their own. The GP0 path
// asks ws_view_packet for every drawing command and hands shift and the
// unfilled parts to the renderer. Emulation thread only; time is host frames.
//
// Design notes
//  (1) A view record is five values: left reveal, right reveal, shift, left
//      unfilled, right unfilled. The symmetric record { c, c, 0, 0, 0 } with
//      c the configured offset is what a frame shows without a view window.
//  (2) A sampled or anchored view is used only in the frame it was written
//      and the next one: a source that stops writing falls back to (1).
//  (3) The view applies only to native-wide frames no wider than 384 pixels
//      (a 2D stage's modes); a wider display disables it and every hook.
// Sections: helpers, view, packet view, layer view.
#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "psx_diag.h"
#include "psx_memory.h"

//---- helpers -------------------------------------------------------------------------------------
static uint32_t now_frame(void) { return static_cast<uint32_t>(s_frame_count); }

static bool fresh(uint32_t frame_written, bool written)
{
    const uint32_t age = now_frame() - frame_written;
    return written && age <= 1;
}

static void symmetric(int32_t out[5])
{
    const int32_t c = ws_mode == 2 && !ws_native_or_43() ? ws_nw_configured_offset() : 0;
    out[0] = out[1] = c;
    out[2] = out[3] = out[4] = 0;
}

static void copy5(int32_t out[5], const int32_t in[5])
{
    for (int i = 0; i < 5; i++) out[i] = in[i];
}

static bool guest_view_set(void)
{
    return ws_view_camera_addr != 0 && ws_view_min_addr != 0 && ws_view_max_addr != 0 && ws_view_active_addr != 0;
}

bool ws_view_source_set(void) { return ws_view_manual != 0 || guest_view_set(); }

bool ws_view_mode_ok(void) { return ws_mode == 2 && !ws_native_or_43() && ws_disp_w() <= 384; }

//---- view ----------------------------------------------------------------------------------------
int32_t ws_view_enabled(void) { return ws_view_source_set() && ws_view_mode_ok() ? 1 : 0; }

void ws_view_sample(void)
{
    int32_t r[5] = {0, 0, 0, 0, 0};
    if (ws_mode == 2 && !ws_native_or_43()) {
        const int32_t o = ws_nw_configured_offset();
        const int32_t max = ws_view_bounds_override ? ws_view_bounds_max
                                                    : static_cast<int16_t>(psx_read_half(ws_view_max_addr));
        const int32_t min = ws_view_bounds_override ? ws_view_bounds_min
                                                    : static_cast<int16_t>(psx_read_half(ws_view_min_addr));
        const int32_t cam = static_cast<int16_t>(psx_read_half(ws_view_camera_addr));
        if (o <= 0 || max < min || cam < min || cam > max) {
            r[0] = r[1] = o;
        } else {
            // The level's room on each side, the extra width m = 2o shared out from the right.
            const int64_t m = 2 * static_cast<int64_t>(o), room = static_cast<int64_t>(cam) - min;
            const int64_t right_room = static_cast<int64_t>(max) - cam;
            const int64_t want_right = m - (o < room ? o : room);
            const int64_t right = right_room < want_right ? right_room : want_right;
            const int64_t left = room < m - right ? room : m - right;
            const int64_t rest = m - left - right;
            const int64_t lu = rest / 2;
            r[0] = static_cast<int32_t>(left);
            r[1] = static_cast<int32_t>(right);
            r[3] = static_cast<int32_t>(lu);
            r[4] = static_cast<int32_t>(rest - lu);
            r[2] = static_cast<int32_t>(left + lu - o);
        }
        if (ws_view_active_addr != 0 && (psx_read_byte(ws_view_active_addr) & 0xFF) == 0) {
            r[0] = r[1] = o;   // the game's view logic is idle: the symmetric record
            r[2] = r[3] = r[4] = 0;
        }
    }
    copy5(ws_view, r);
    ws_view_frame = static_cast<int32_t>(now_frame());
}

void ws_view_current(int32_t out[5])
{
    symmetric(out);
    if (ws_view_enabled() && fresh(static_cast<uint32_t>(ws_view_frame), ws_view_frame != -1)) copy5(out, ws_view);
}

//---- packet view ---------------------------------------------------------------------------------
// The host arena slot holding a command whose first word after the slot's
// header is at src (29 bits); 0 when src lies in no valid slot.
uint32_t ws_bg2d_slot_of(uint32_t src, uint32_t* marker_out)
{
    if (g_bg2d_host_size == 0) return 0;
    const uint32_t base = g_bg2d_host_base;
    if (src < base + 4) return 0;
    const uint32_t rel = src - base - 4;
    if ((rel & 31) != 0 || g_bg2d_host_size < 32 || rel > g_bg2d_host_size - 32) return 0;
    const uint32_t slot = src - 4;
    const uint32_t marker = ws_packet_word(slot + 28) & 0x7FFFFFFFu;
    if (marker != WS_BG2D_MARK32 && marker != WS_BG2D_MARK16) return 0;
    if (marker_out != nullptr) *marker_out = marker;
    return slot;
}

uint32_t ws_bg2d_host_packet(void)
{
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (src == 0xFFFFFFFFu) return 0;
    return ws_bg2d_slot_of(src & WS_SITE_MASK, nullptr);
}

void ws_view_packet(int32_t out[5])
{
    const uint32_t raw = g_gpu.gp0_cmd_source_addr;
    const uint32_t src = raw & WS_SITE_MASK;
    uint32_t marker = 0;
    const uint32_t slot = raw != 0xFFFFFFFFu && src != 4 ? ws_bg2d_slot_of(src, &marker) : 0;
    if (slot != 0) {
        const uint32_t xw = ws_packet_word(slot + 16);
        const int32_t x = marker == WS_BG2D_MARK16 ? static_cast<int16_t>(xw) : static_cast<int32_t>(xw);
        const int32_t lf = static_cast<int32_t>(ws_packet_word(slot + 20));
        const int32_t rf = static_cast<int32_t>(ws_packet_word(slot + 24));
        const bool wide = ws_mode == 2 && !ws_native_or_43();
        const int64_t o = wide ? ws_nw_configured_offset() : 0;
        const int64_t left = static_cast<int64_t>(x) + o - lf, total = 2 * o;
        out[0] = static_cast<int32_t>(left);
        out[1] = static_cast<int32_t>(total - left - lf - rf);
        out[2] = x;
        out[3] = lf;
        out[4] = rf;
        return;
    }
    if (!ws_view_enabled() || raw == 0xFFFFFFFFu) {
        ws_view_current(out);
        return;
    }
    for (int32_t i = 0; i < WS_VIEW_LAYERS; i++) {
        const WsViewLayer& l = ws_view_layers[i];
        if (now_frame() - l.frame > 1) continue;
        if (src >= l.first && src < l.end) {
            copy5(out, l.view);
            return;
        }
    }
    ws_view_current(out);
}

//---- layer view ----------------------------------------------------------------------------------
static uint32_t layer_record(int32_t layer)
{
    return g_bg2d_layer_base + static_cast<uint32_t>(layer) * g_bg2d_layer_struct_stride;
}

void ws_bg2d_layer_view(int32_t out[5], int32_t layer)
{
    int32_t start[5];
    ws_view_current(start);
    copy5(out, start);
    if (!ws_view_enabled() || layer < 0 || layer >= WS_VIEW_LAYERS) return;
    if (((ws_view_independent_mask >> layer) & 1) == 0) return;
    const uint32_t rec = layer_record(layer);
    if ((psx_read_byte(rec + 82) & 0x80) == 0) return;   // a child layer scrolls with its parent
    const int64_t s = static_cast<int16_t>(psx_read_half(rec + 10));
    const int64_t first = psx_read_byte(rec + 77) & 0xFF, last = psx_read_byte(rec + 78) & 0xFF;
    const int64_t t = first * 256, r = (last + 1) * 256;
    const int64_t D = ws_disp_w(), u = ws_nw_offset(), V = D + 2 * u;
    if (r - t < V) {
        // A layer narrower than the wide frame: centred, the rest unfilled.
        if (g_bg2d_host_size == 0 || first > last) return;
        const int64_t spare = V + t - r;
        const int64_t lf = spare >> 1, rf = spare - lf;
        out[0] = static_cast<int32_t>(t < s ? s - t : 0);
        out[1] = static_cast<int32_t>(s + D < r ? r - s - D : 0);
        out[2] = static_cast<int32_t>(s - t + lf - u);
        out[3] = static_cast<int32_t>(lf);
        out[4] = static_cast<int32_t>(rf);
        return;
    }
    if (s < t || r < s + D) return;
    int64_t left = s - t < start[2] + u ? s - t : start[2] + u;
    if (V - (r - s) > left) left = V - (r - s);
    out[0] = static_cast<int32_t>(left);
    out[1] = static_cast<int32_t>(2 * u - left);
    out[2] = static_cast<int32_t>(left - u);
}
