// gpu.cpp - the GPU register file and VRAM, resets, the GP1 control port,
// GPUSTAT and GPUREAD, the displayed-area description, the vblank event and
// the present hand-off.
//
// Every register has a defined reset value, so a GP1 00 at any time leaves
// the same state as start-up (apart from VRAM, which only the full reset
// clears, and the power-on video mode, which only gpu_init re-applies).
// Unknown GP1 commands are not ignored: they mean the guest or the runtime
// has lost track of the command stream, and the run stops with a message
// naming the word. The vblank hands the finished frame to the host callback
// as its last step, so the callback sees the tick's whole effect.
#include "gpu/gpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/psx_video_timing.h"
#include "devices/sio.h"
#include "gpu/gpu_gp0.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_services.h"
#include "platform/plat_memory.h"
#include "psx_diag.h"
#include "psx_interrupts.h"

GpuRegs g_gpu;

alignas(64) static uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
static int32_t s_power_on_video_mode;

uint64_t g_pollhack_vblank_count;
int32_t  g_doff_min_last, g_doff_max_last;
uint32_t g_doff_cnt_last;
uint32_t ws_fb_base[4];
uint32_t ws_fb_n;
GpuSplitTrace gpu_split_trace_this;
GpuSplitTrace gpu_split_trace_last;
static GpuSplitTrace s_split_recent;   // width and height of the recent split size
uint8_t split_recent_left_age = 255;
uint8_t split_recent_right_age = 255;

// Present hand-off.
static GpuVblankCallback vblank_callback;
static int32_t s_present_pending;    // presents owed
static int32_t s_flushing_present;   // flush guard

// Core services, one line each to swap.
static void raise_irq(uint32_t line) { psx_irq_raise(line, 0); }
static uint32_t in_exception(void) { return psx_get_in_exception(); }
[[noreturn]] static void fatal(const char* msg) { psx_fatal_halt(msg); }

// The safe-point checks of a deferred present under netplay: a present held
// for a memory-card exchange, and the resume PCs of the interrupt check.
static int hold_present_for_card(void) { return sio_hold_present_for_card() ? 1 : 0; }
static uint32_t compiled_irq_resume_pc(void) { return psx_compiled_irq_resume_pc(); }
static uint32_t last_irq_check_pc(void) { return psx_last_irq_check_pc(); }

//---- reset -------------------------------------------------------------------------------

void gpu_ws_reset_frame_state(void)
{
    std::memset(ws_scene_latch, 0, sizeof ws_scene_latch);
    const int32_t stamp = static_cast<int32_t>(static_cast<uint32_t>(s_frame_count)) - 1000;
    ws_last_gte_stamp = ws_last_3d_stamp = ws_last_tag_stamp = stamp;
    ws_sust_world3d_stamp = ws_last_world3d_stamp = stamp;
    ws_sust_ovh_stamp = ws_last_ovh_stamp = stamp;
    ws_ovh_frame = ws_gte_frame = -1;
    ws_ovh_prev = ws_ovh_count = ws_gte_prev_verts = ws_gte_count = 0;
}

void gpu_ws_reset_scene_hold(void)
{
    std::memset(s_ws_scene_hold, 0, sizeof s_ws_scene_hold);
    const int32_t one = 1;
    std::memcpy(s_ws_scene_hold + 4, &one, sizeof one);   // {0, 1} then eight zero bytes
}

void gpu_reset_state(int32_t full)
{
    GpuRegs& g = g_gpu;
    gpu_ws_reset_frame_state();
    if (full) {
        plat_zero_fill(vram, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);

    // GP0 port. The widescreen tags outlive a reset (they expire by age), the background flag does not.
    gpu_ws_clear_background_tags_used();
    g.gp0_state = g.gp0_words_needed = g.gp0_words_collected = 0;
    std::memset(g.gp0_cmd_buf, 0, sizeof g.gp0_cmd_buf);
    g.gp0_next_source_addr = g.gp0_cmd_source_addr = 0xFFFFFFFFu;

    // Transfers, polylines, texture page.
    g.vram_write_x = g.vram_write_y = g.vram_write_w = g.vram_write_h = g.vram_write_col = g.vram_write_row = 0;
    g.vram_write_remaining = 0;
    g.vram_read_x = g.vram_read_y = g.vram_read_w = g.vram_read_h = g.vram_read_col = g.vram_read_row = 0;
    g.vram_read_active = 0;
    g.polyline_color = 0;
    g.polyline_prev_c = 0;
    g.polyline_prev_x = g.polyline_prev_y = 0;
    g.polyline_semi_trans = g.polyline_has_prev = 0;
    g.texpage_x = g.texpage_y = g.semi_transparency = g.texpage_colors = g.dither_enabled = 0;
    gr_set_dither(0);

    // Split trace, the rest of the drawing environment, resolution and standard.
    gpu_split_trace_this = GpuSplitTrace{};
    gpu_split_trace_last = GpuSplitTrace{};
    s_split_recent = GpuSplitTrace{};
    split_recent_left_age = split_recent_right_age = 255;
    g.draw_to_display = g.texture_disable = g.texture_window_value = 0;
    g.draw_area_left = g.draw_area_top = g.draw_area_right = g.draw_area_bottom = 0;
    g.draw_offset_x = g.draw_offset_y = 0;
    g.set_mask_bit = g.check_mask_bit = 0;
    g.hres1 = g.hres2 = g.vres = g.video_mode = 0;
    psx_video_timing_set_pal(0);

    // Display control.
    g.display_depth = g.vertical_interlace = 0;
    g.display_disabled = 1;
    g.irq1_flag = g.dma_direction = g.lcf = 0;
    g.interlace_field = 0;
    g.reverse_flag = 0;
    g.display_area_x = g.display_area_y = 0;
    g.h_display_x1 = 0x200;
    g.h_display_x2 = 0xC00;
    g.v_display_y1 = 16;
    g.v_display_y2 = 256;
    g.gpuread_latch = 0;
    g.gpustat_poll_count = 0;

    s_ws_fmv_frame_cache = -1;
    s_ws_fmv_cached = 0;
    gpu_ws_reset_scene_hold();
    g.d24_upload_x1 = g.d24_present_hold = g.d24_prev_disp_h = g.d24_present_skip = 0;
}

void gpu_init(void)
{
    gpu_reset_state(1);
    g_gpu.video_mode = static_cast<uint32_t>(s_power_on_video_mode);
    psx_video_timing_set_pal(s_power_on_video_mode);
}

void gpu_set_power_on_video_mode(int32_t pal)
{
    s_power_on_video_mode = pal != 0 ? 1 : 0;
    g_gpu.video_mode = static_cast<uint32_t>(s_power_on_video_mode);
    psx_video_timing_set_pal(s_power_on_video_mode);
}

//---- GP1 ------------------------------------------------------------------------------------

// Remembers the last four distinct display X starts, oldest first.
static void note_display_base(uint32_t x)
{
    for (uint32_t i = 0; i < ws_fb_n; i++)
        if (ws_fb_base[i] == x) return;
    if (ws_fb_n < 4) {
        ws_fb_base[ws_fb_n++] = x;
        return;
    }
    std::memmove(ws_fb_base, ws_fb_base + 1, 3 * sizeof ws_fb_base[0]);
    ws_fb_base[3] = x;
}

static void set_vertical_range(uint32_t y1, uint32_t y2)
{
    GpuRegs& g = g_gpu;
    // A 24-bit picture whose height changes (or that loses its range) holds the
    // present for three vblanks while the new frame's upload settles.
    const bool d24 = (g.display_depth & 1) != 0;
    if (y1 < y2) {
        const uint32_t h = y2 - y1;
        if (d24 && g.d24_prev_disp_h != 0 && h != g.d24_prev_disp_h) {
            g.d24_upload_x1 = 0;
            g.d24_present_hold = 3;
        }
        g.v_display_y1 = y1;
        g.v_display_y2 = y2;
        g.d24_prev_disp_h = h;
    } else {
        if (d24 && g.d24_prev_disp_h != 0) {
            g.d24_upload_x1 = 0;
            g.d24_present_hold = 3;
        }
        g.v_display_y1 = y1;
        g.v_display_y2 = y2;
    }
}

static void gp1_info(uint32_t word)
{
    GpuRegs& g = g_gpu;
    switch (word & 0xF) {
    case 2: g.gpuread_latch = g.texture_window_value; break;
    case 3: g.gpuread_latch = (g.draw_area_top << 10) | g.draw_area_left; break;
    case 4: g.gpuread_latch = (g.draw_area_bottom << 10) | g.draw_area_right; break;
    case 5:
        g.gpuread_latch = ((static_cast<uint32_t>(g.draw_offset_y) << 11) & 0x3FF800u) |
                          (static_cast<uint32_t>(g.draw_offset_x) & 0x7FFu);
        break;
    case 7: g.gpuread_latch = 2; break;   // GPU version
    case 8: g.gpuread_latch = 0; break;
    default: break;                       // no reply: the latch keeps its value
    }
}

void gpu_write_gp1(uint32_t word)
{
    GpuRegs& g = g_gpu;
    const uint32_t cmd = (word >> 24) & 0x3F;
    switch (cmd) {
    case 0x00: gpu_reset_state(0); break;
    case 0x01:
        if (g.gp0_state == 2) gr_vram_upload_set_open(0);
        g.gp0_state = g.gp0_words_collected = g.gp0_words_needed = g.vram_write_remaining = 0;
        break;
    case 0x02: g.irq1_flag = 0; break;
    case 0x03:
        if (ws_clear_reveal && (word & 1) && !g.display_disabled && ws_mode == 2 && ws_fb_n > 0) {
            for (uint32_t i = 0; i < ws_fb_n; i++)
                gr_wide_clear_margins(static_cast<int32_t>(ws_fb_base[i]), 0, 512, 0, 3);
        }
        g.display_disabled = word & 1;
        break;
    case 0x04: g.dma_direction = word & 3; break;
    case 0x05:
        g.display_area_x = word & 0x3FF;
        g.display_area_y = (word >> 10) & 0x1FF;
        note_display_base(g.display_area_x);
        gpu_timeline_note(2, static_cast<int32_t>(g.display_area_x), static_cast<int32_t>(g.display_area_y));
        break;
    case 0x06:
        g.h_display_x1 = word & 0xFFF;
        g.h_display_x2 = (word >> 12) & 0xFFF;
        break;
    case 0x07: set_vertical_range(word & 0x3FF, (word >> 10) & 0x3FF); break;
    case 0x08: {
        g.hres1 = word & 3;
        g.vres = (word >> 2) & 1;
        g.video_mode = (word >> 3) & 1;
        psx_video_timing_set_pal(static_cast<int32_t>(g.video_mode));
        const uint32_t depth = (word >> 4) & 1;
        if (depth != g.display_depth) g.d24_upload_x1 = 0;
        g.display_depth = depth;
        g.vertical_interlace = (word >> 5) & 1;
        if (!g.vertical_interlace) g.interlace_field = 0;
        g.hres2 = (word >> 6) & 1;
        g.reverse_flag = (word >> 7) & 1;
        break;
    }
    default:
        if (cmd >= 0x10 && cmd <= 0x1F) {
            gp1_info(word);
            break;
        }
        {
            char msg[96];
            std::snprintf(msg, sizeof msg, "GPU GP1 unknown command 0x%02X (word 0x%08X)", cmd, word);
            fatal(msg);
        }
    }
}

//---- GPUSTAT and GPUREAD ---------------------------------------------------------------------

// PSX_POLLHACK_VBLANK starting with '1': a guest that polls GPUSTAT 1000 times
// without a vblank in between gets one, so busy-waits on bit 31 terminate.
static int pollhack_enabled(void)
{
    static int s_cached = -1;
    if (s_cached < 0) {
        const char* v = std::getenv("PSX_POLLHACK_VBLANK");
        s_cached = (v && v[0] == '1') ? 1 : 0;
    }
    return s_cached;
}

uint32_t gpu_read_gpustat(void)
{
    GpuRegs& g = g_gpu;
    if (++g.gpustat_poll_count >= 1000) {
        g.gpustat_poll_count = 0;
        if (pollhack_enabled()) {
            ++g_pollhack_vblank_count;
            g.lcf ^= 1;
            raise_irq(0);
            event_ring_record_aux(10, 16, -1);
        }
    }
    const uint32_t dma_req = (g.dma_direction & 3) != 0 ? 1u : 0u;
    return (g.texpage_x & 0xF) | (g.texpage_y & 1) << 4 | (g.semi_transparency & 3) << 5 |
           (g.texpage_colors & 3) << 7 | (g.dither_enabled & 1) << 9 | (g.draw_to_display & 1) << 10 |
           (g.set_mask_bit & 1) << 11 | (g.check_mask_bit & 1) << 12 | (g.interlace_field & 1) << 13 |
           (g.reverse_flag & 1) << 14 | (g.texture_disable & 1) << 15 | (g.hres2 & 1) << 16 |
           (g.hres1 & 3) << 17 | (g.vres & 1) << 19 | (g.video_mode & 1) << 20 | (g.display_depth & 1) << 21 |
           (g.vertical_interlace & 1) << 22 | (g.display_disabled & 1) << 23 | (g.irq1_flag & 1) << 24 |
           dma_req << 25 | 1u << 26 | (g.vram_read_active & 1) << 27 | 1u << 28 | (g.dma_direction & 3) << 29 |
           (g.lcf & 1) << 31;
}

// The status word changes through GP0/GP1 words, DMA and the video timing's
// events, never by itself; each read counts towards the poll hack, which
// fakes a vblank on every 1000th read while it is switched on.
uint64_t gpu_gpustat_stable_until(uint64_t)
{
    return pollhack_enabled() ? 0 : UINT64_MAX;
}

void gpu_gpustat_reads_skipped(uint64_t n)
{
    GpuRegs& g = g_gpu;
    g.gpustat_poll_count = static_cast<uint32_t>((g.gpustat_poll_count + n) % 1000);
}

// The next pixel of the VRAM-to-CPU transfer; *ended set when it was the last.
static uint16_t read_transfer_pixel(bool* ended)
{
    GpuRegs& g = g_gpu;
    const uint16_t p = gr_vram_read((g.vram_read_x + g.vram_read_col) & 0x3FF, (g.vram_read_y + g.vram_read_row) & 0x1FF);
    if (++g.vram_read_col >= g.vram_read_w) {
        g.vram_read_col = 0;
        if (++g.vram_read_row >= g.vram_read_h) {
            g.vram_read_active = 0;
            *ended = true;
        }
    }
    return p;
}

uint32_t gpu_read_gpuread(void)
{
    GpuRegs& g = g_gpu;
    if (!g.vram_read_active) return g.gpuread_latch;
    bool ended = false;
    uint32_t v = read_transfer_pixel(&ended);
    if (!ended) v |= static_cast<uint32_t>(read_transfer_pixel(&ended)) << 16;
    g.gpuread_latch = v;
    gpu_gp0_c0_note_read(v, ended ? 1 : 0);   // the C0 history keeps each read's first words
    return v;
}

//---- VRAM and debug getters ---------------------------------------------------------------------

uint16_t* gpu_get_vram(void) { return vram; }
void* gpu_get_vram_ptr(void) { return vram; }
uint32_t gpu_get_vram_bytes(void) { return GPU_VRAM_BYTES; }

uint16_t gpu_vram_peek(uint32_t x, uint32_t y)
{
    if (x >= GPU_VRAM_WIDTH || y >= GPU_VRAM_HEIGHT) return 0;
    return gr_vram_read(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void gpu_get_draw_area(int32_t out[6])
{
    out[0] = static_cast<int32_t>(g_gpu.draw_area_left);
    out[1] = static_cast<int32_t>(g_gpu.draw_area_top);
    out[2] = static_cast<int32_t>(g_gpu.draw_area_right);
    out[3] = static_cast<int32_t>(g_gpu.draw_area_bottom);
    out[4] = g_gpu.draw_offset_x;
    out[5] = g_gpu.draw_offset_y;
}

void gpu_get_crtc_debug(int32_t* x1, int32_t* x2, int32_t* y1, int32_t* y2, int32_t* hres1, int32_t* hres2)
{
    if (x1) *x1 = static_cast<int32_t>(g_gpu.h_display_x1);
    if (x2) *x2 = static_cast<int32_t>(g_gpu.h_display_x2);
    if (y1) *y1 = static_cast<int32_t>(g_gpu.v_display_y1);
    if (y2) *y2 = static_cast<int32_t>(g_gpu.v_display_y2);
    if (hres1) *hres1 = static_cast<int32_t>(g_gpu.hres1);
    if (hres2) *hres2 = static_cast<int32_t>(g_gpu.hres2);
}

//---- display area ---------------------------------------------------------------------------------

static constexpr uint32_t k_nominal_width[4] = {256, 320, 512, 640};
static constexpr uint32_t k_dot_divisor[4] = {10, 8, 5, 4};

// Vertical constants of the standard window, NTSC then PAL.
struct VerticalWindow {
    uint32_t top;          // T: first line of the standard window
    uint32_t bottom_limit; // M
    int32_t  centre2;      // B: twice the window centre
    uint32_t frame_p;      // P: progressive 24-bit frame
    uint32_t frame_q;      // Q: interlaced 24-bit frame
};
static constexpr VerticalWindow k_window[2] = {{16, 256, 272, 240, 480}, {20, 308, 326, 288, 576}};

void gpu_get_display_info(GpuDisplayInfo* out)
{
    const GpuRegs& g = g_gpu;
    GpuDisplayInfo d{};
    d.x = g.display_area_x;
    d.y = g.display_area_y;
    d.is_24bit = g.display_depth & 1;
    d.display_disabled = g.display_disabled;

    const uint32_t nominal = g.hres2 ? 368 : k_nominal_width[g.hres1 & 3];
    const uint32_t divisor = g.hres2 ? 7 : k_dot_divisor[g.hres1 & 3];
    if (g.h_display_x1 < g.h_display_x2) {
        const uint32_t w = ((g.h_display_x2 - g.h_display_x1) / divisor + 2) & ~3u;
        d.width = w == 0 ? 4 : (w < 640 ? w : 640);
    } else {
        d.width = nominal;
    }

    const uint32_t y1 = g.v_display_y1, y2 = g.v_display_y2;
    const VerticalWindow& v = k_window[g.video_mode & 1];
    const bool interlaced = g.vres != 0;
    const bool d24 = d.is_24bit != 0;
    if (y1 >= y2) {
        d.height = d.frame_height = interlaced ? 480 : 240;
    } else {
        const uint32_t top = y1 < v.top ? v.top : (y1 < v.bottom_limit ? y1 : v.bottom_limit);
        const uint32_t bottom = y2 < v.top ? v.top : (y2 < v.bottom_limit ? y2 : v.bottom_limit);
        if (bottom <= top) {
            d.frame_height = d24 ? (interlaced ? v.frame_q : v.frame_p) : 0;
        } else {
            const uint32_t lines = bottom - top;
            const uint32_t skip = top - v.top;
            const uint32_t crop = y1 < v.top ? v.top - y1 : 0;
            const int32_t centre = (static_cast<int32_t>(top + bottom) - v.centre2) / 2;
            if (!interlaced && !d24) {
                d.height = d.frame_height = lines;
                d.center_offset = centre;
            } else if (!interlaced) {
                d.frame_height = v.frame_p;
                d.top_pad = skip < v.frame_p ? skip : v.frame_p;
                d.height = skip < v.frame_p ? (v.frame_p - d.top_pad < lines ? v.frame_p - d.top_pad : lines) : 0;
                d.crop_top = crop;
                d.center_offset = centre;
            } else if (!d24) {
                d.height = d.frame_height = 2 * lines < 512 ? 2 * lines : 512;
                d.center_offset = 2 * centre;
            } else {
                d.frame_height = v.frame_q;
                d.top_pad = 2 * skip < v.frame_q ? 2 * skip : v.frame_q;
                d.height = 2 * skip < v.frame_q ? (v.frame_q - d.top_pad < 2 * lines ? v.frame_q - d.top_pad : 2 * lines)
                                                 : 0;
                d.crop_top = 2 * crop;
                d.center_offset = 2 * centre;
            }
        }
    }
    *out = d;
}

//---- vblank and present ----------------------------------------------------------------------------

static void age_split_trace(void)
{
    gpu_split_trace_last = gpu_split_trace_this;
    const GpuSplitTrace& t = gpu_split_trace_this;
    if (t.width != 0 && (t.width != s_split_recent.width || t.height != s_split_recent.height)) {
        s_split_recent.width = t.width;
        s_split_recent.height = t.height;
        split_recent_left_age = split_recent_right_age = 255;
        if (t.left_seen) split_recent_left_age = 0;
        if (t.right_seen) split_recent_right_age = 0;
    } else {
        if (t.left_seen)
            split_recent_left_age = 0;
        else if (split_recent_left_age != 255)
            ++split_recent_left_age;
        if (t.right_seen)
            split_recent_right_age = 0;
        else if (split_recent_right_age != 255)
            ++split_recent_right_age;
    }
    gpu_split_trace_this = GpuSplitTrace{};
}

void gpu_vblank_tick(void)
{
    GpuRegs& g = g_gpu;
    g.lcf ^= 1;
    gpu_timeline_note(1, static_cast<int32_t>(g.lcf), 0);
    if (g.vertical_interlace) g.interlace_field = 1 - g.lcf;
    g.d24_present_skip = g.d24_present_hold > 0 ? 1 : 0;
    if (g.d24_present_hold > 0) --g.d24_present_hold;
    g_doff_cnt_last = g.draw_offset_stat_count;
    g_doff_min_last = g.draw_offset_stat_count ? g.draw_offset_stat_min : 0;
    g_doff_max_last = g.draw_offset_stat_count ? g.draw_offset_stat_max : 0;
    g.draw_offset_stat_count = 0;
    g.draw_offset_stat_min = 0x7FFFFFFF;
    g.draw_offset_stat_max = static_cast<int32_t>(0x80000001u);
    age_split_trace();
    g.gpustat_poll_count = 0;
    if (g_psx_native_frame_trials != 0) psx_native_first_frame();   // a BIOS module's code ran its first frame
    mod_runtime_on_vblank();
    raise_irq(0);
    if (vblank_callback) {
        if (psx_netplay_active() == 0)
            vblank_callback();   // last step: the host frame sees the whole tick
        else if (s_present_pending <= 0)
            s_present_pending = 1;
    }
}

void gpu_set_vblank_callback(GpuVblankCallback cb) { vblank_callback = cb; }

// Two places in the game's own code where a present must not run under netplay.
static bool at_unsafe_present_point(void)
{
    uint32_t pc = compiled_irq_resume_pc();
    if (pc == 0) pc = last_irq_check_pc();
    if (pc == 0) pc = psx_netplay_rb_sticky_bb_pc();
    return pc == 0x8006CD54u || pc == 0x800768C8u;
}

int32_t gpu_vblank_flush_present(void)
{
    if (s_flushing_present || s_present_pending < 1 || in_exception()) return s_present_pending;
    if (psx_netplay_active()) {
        if (hold_present_for_card() || at_unsafe_present_point()) return s_present_pending;
    }
    s_flushing_present = 1;
    while (vblank_callback && s_present_pending > 0) {
        --s_present_pending;
        vblank_callback();
    }
    if (!vblank_callback) s_present_pending = 0;
    s_flushing_present = 0;
    return s_present_pending;
}

void gpu_vblank_clear_deferred_present(void)
{
    s_present_pending = 0;
    s_flushing_present = 0;
}

void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

int32_t gpu_vblank_arm_deferred_present(void)
{
    const int32_t old = s_present_pending;
    if (old <= 0) s_present_pending = 1;
    return old;
}

int32_t gpu_vblank_present_pending(void) { return s_present_pending > 0 ? 1 : 0; }
