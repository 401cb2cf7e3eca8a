// gpu_gp0_port.cpp - the GP0 port: every word the CPU, DMA channel 2 or the
// mod image loader sends to GP0 arrives in gpu_write_gp0, which collects
// commands by the word-count table and hands complete ones to the execution,
// streams CPU-to-VRAM pixels into VRAM, draws polylines segment by segment as
// their vertices arrive, and arms VRAM-to-CPU transfers for GPUREAD.
//
// Guarantees: a CPU-to-VRAM stream cannot overrun (every pixel address wraps
// at 1024 x 512 and the stream ends at the rectangle's last pixel or its last
// expected word, whichever comes first); a cut-off command, transfer or
// polyline waits for more words without a time-out; the unknown command bytes
// F0-FE stop the machine, because from there on the command stream cannot be
// parsed. Emulation thread only.
#include <cstdio>

#include "gpu/gpu.h"
#include "gpu/gpu_gp0_internal.h"
#include "gpu/gpu_gp0_services.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "psx_diag.h"
#include "psx_interrupts.h"

// Carries a finished upload rectangle, exactly as it survived the mask test, to the backend.
static uint16_t s_vram_write_pixels[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

// Core services, one line each to swap.
[[noreturn]] static void fatal(const char* msg) { psx_fatal_halt(msg); }
static uint32_t exec_phase_enter(void)
{
    const uint32_t saved = g_exec_phase;
    g_exec_phase = 4;
    return saved;
}
static void exec_phase_leave(uint32_t saved) { g_exec_phase = saved; }

//---- the word-count table ----------------------------------------------------------------------

int32_t gp0_command_word_count(uint32_t cmd)
{
    cmd &= 0xFF;
    if (cmd == 0x02) return 3;
    if (cmd < 0x20) return 1;
    if (cmd < 0x40) {
        static constexpr int8_t k_poly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
        return k_poly[(cmd - 0x20) >> 2];
    }
    if (cmd < 0x60) {
        if ((cmd & 0x08) != 0) return -1;           // 48-4F, 58-5F: polylines
        return cmd < 0x50 ? 3 : 4;                  // 40-47 mono, 50-57 shaded line
    }
    if (cmd < 0x80) {
        if (cmd < 0x64) return 3;                   // variable mono rectangle
        if (cmd < 0x68) return 4;                   // variable textured rectangle
        return (cmd & 0x04) != 0 ? 3 : 2;           // fixed sizes: textured 3, mono 2
    }
    if (cmd < 0xA0) return 4;                       // VRAM-to-VRAM copy
    if (cmd < 0xE0) return 3;                       // CPU-to-VRAM and VRAM-to-CPU
    if (cmd < 0xF0) return 1;
    return cmd == 0xFF ? 1 : 0;
}

int32_t gpu_gp0_command_word_count(uint32_t command_byte) { return gp0_command_word_count(command_byte); }

//---- CPU-to-VRAM -------------------------------------------------------------------------------

void gp0_setup_cpu_to_vram(void)
{
    GpuRegs& g = g_gpu;
    const uint32_t w1 = g.gp0_cmd_buf[1], w2 = g.gp0_cmd_buf[2];
    const uint32_t w = (w2 & 0x3FF) != 0 ? (w2 & 0x3FF) : 1024;
    const uint32_t h = ((w2 >> 16) & 0x1FF) != 0 ? ((w2 >> 16) & 0x1FF) : 512;
    g.vram_write_x = static_cast<uint16_t>(w1 & 0x3FF);
    g.vram_write_y = static_cast<uint16_t>((w1 >> 16) & 0x1FF);
    g.vram_write_w = static_cast<uint16_t>(w);
    g.vram_write_h = static_cast<uint16_t>(h);
    gr_vram_upload_begin(g.vram_write_x, g.vram_write_y, static_cast<int32_t>(w), static_cast<int32_t>(h));
    gp0_a0_open(g.vram_write_x, g.vram_write_y, g.vram_write_w, g.vram_write_h);
    g.vram_write_row = g.vram_write_col = 0;
    g.vram_write_remaining = (w * h + 1) / 2;
    g.gp0_state = 2;
}

void gp0_commit_cpu_to_vram(void)
{
    GpuRegs& g = g_gpu;
    const uint16_t* vram = gpu_get_vram();
    const uint32_t x = g.vram_write_x, y = g.vram_write_y, w = g.vram_write_w, h = g.vram_write_h;
    uint16_t* out = s_vram_write_pixels;
    for (uint32_t r = 0; r < h; r++) {
        const uint16_t* row = vram + ((y + r) & 511) * GPU_VRAM_WIDTH;
        for (uint32_t c = 0; c < w; c++) *out++ = row[(x + c) & 1023];
    }
    gr_vram_upload_commit(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                          static_cast<int32_t>(h), s_vram_write_pixels);
    // A 24-bit picture is presented only as far as its upload has reached.
    if ((g.display_depth & 1) != 0 && w >= 256 && g.d24_present_hold == 0) {
        const uint32_t right = x + w < 1024 ? x + w : 1024;
        if (g.d24_upload_x1 < right) g.d24_upload_x1 = right;
    }
    g.gp0_state = 0;
    g.vram_write_remaining = 0;
    text_xlate_vram_upload(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                           static_cast<int32_t>(h));
}

// One pixel of the stream; returns true when it completed the rectangle (committed).
static bool stream_pixel(uint16_t pixel)
{
    GpuRegs& g = g_gpu;
    const uint32_t px = (g.vram_write_x + g.vram_write_col) & 1023u;
    const uint32_t py = (g.vram_write_y + g.vram_write_row) & 511u;
    if (!(g.check_mask_bit && (gr_vram_read(static_cast<int32_t>(px), static_cast<int32_t>(py)) & 0x8000) != 0)) {
        gpu_get_vram()[py * GPU_VRAM_WIDTH + px] = g.set_mask_bit ? static_cast<uint16_t>(pixel | 0x8000) : pixel;
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(py);
    }
    if (++g.vram_write_col >= g.vram_write_w) {
        g.vram_write_col = 0;
        if (++g.vram_write_row >= g.vram_write_h) {
            gp0_commit_cpu_to_vram();
            return true;
        }
    }
    return false;
}

static void stream_word(uint32_t word)
{
    gp0_a0_word(word);
    if (stream_pixel(static_cast<uint16_t>(word))) return;
    if (stream_pixel(static_cast<uint16_t>(word >> 16))) return;
    GpuRegs& g = g_gpu;
    if (g.vram_write_remaining > 0 && --g.vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

//---- VRAM-to-CPU -------------------------------------------------------------------------------

void gp0_setup_vram_to_cpu(void)
{
    GpuRegs& g = g_gpu;
    const uint32_t w1 = g.gp0_cmd_buf[1], w2 = g.gp0_cmd_buf[2];
    g.vram_read_x = static_cast<uint16_t>(w1 & 0x3FF);
    g.vram_read_y = static_cast<uint16_t>((w1 >> 16) & 0x1FF);
    g.vram_read_w = static_cast<uint16_t>((w2 & 0x3FF) != 0 ? (w2 & 0x3FF) : 1024);
    g.vram_read_h = static_cast<uint16_t>(((w2 >> 16) & 0x1FF) != 0 ? ((w2 >> 16) & 0x1FF) : 512);
    gp0_c0_open(g.vram_read_x, g.vram_read_y, g.vram_read_w, g.vram_read_h);
    g.vram_read_active = 1;
    g.vram_read_row = g.vram_read_col = 0;
}

//---- polylines ---------------------------------------------------------------------------------

static bool is_polyline_terminator(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

// Segments longer than the GPU can draw are dropped, but still move the pen.
static bool segment_in_range(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const int32_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    return dx <= 1023 && dy <= 511;
}

static void offset_vertex(uint32_t word, int32_t* x, int32_t* y)
{
    parse_vertex(word, x, y);
    *x += g_gpu.draw_offset_x;
    *y += g_gpu.draw_offset_y;
}

static void polyline_start(uint32_t word)
{
    GpuRegs& g = g_gpu;
    const uint32_t cmd = word >> 24;
    g.polyline_has_prev = 0;
    g.polyline_color = gp0_color15(word);
    g.polyline_prev_c = static_cast<uint16_t>(g.polyline_color);
    g.polyline_semi_trans = (word >> 25) & 1;
    gr_set_semi_transparency(static_cast<int32_t>(g.polyline_semi_trans), static_cast<int32_t>(g.semi_transparency));
    gp0_count_polyline_start(cmd);
    g.gp0_state = (word & (1u << 28)) != 0 ? 4 : 3;
}

static void polyline_mono_word(uint32_t word)
{
    GpuRegs& g = g_gpu;
    if (g.polyline_has_prev > 1 && is_polyline_terminator(word)) {
        g.gp0_state = 0;
        return;
    }
    int32_t x, y;
    offset_vertex(word, &x, &y);
    if (g.polyline_has_prev == 0) {
        g.polyline_has_prev = 1;
    } else {
        if (segment_in_range(g.polyline_prev_x, g.polyline_prev_y, x, y))
            gr_draw_line(g.polyline_prev_x, g.polyline_prev_y, x, y, static_cast<uint16_t>(g.polyline_color));
        g.polyline_has_prev = 2;
    }
    g.polyline_prev_x = x;
    g.polyline_prev_y = y;
}

static void polyline_shaded_word(uint32_t word)
{
    GpuRegs& g = g_gpu;
    switch (g.polyline_has_prev) {
    case 0: {
        offset_vertex(word, &g.polyline_prev_x, &g.polyline_prev_y);
        g.polyline_prev_c = static_cast<uint16_t>(g.polyline_color);
        g.polyline_has_prev = 1;
        break;
    }
    case 2: {
        int32_t x, y;
        offset_vertex(word, &x, &y);
        if (segment_in_range(g.polyline_prev_x, g.polyline_prev_y, x, y))
            gr_draw_shaded_line(g.polyline_prev_x, g.polyline_prev_y, g.polyline_prev_c, x, y,
                                static_cast<uint16_t>(g.polyline_color));
        g.polyline_prev_x = x;
        g.polyline_prev_y = y;
        g.polyline_prev_c = static_cast<uint16_t>(g.polyline_color);
        g.polyline_has_prev = 3;
        break;
    }
    default:   // 1 or 3: a colour word, or (after a segment) the terminator
        if (g.polyline_has_prev == 3 && is_polyline_terminator(word)) {
            g.gp0_state = 0;
            return;
        }
        g.polyline_color = gp0_color15(word);
        g.polyline_has_prev = 2;
        break;
    }
}

//---- the port ----------------------------------------------------------------------------------

void gpu_set_gp0_source(uint32_t source) { g_gpu.gp0_next_source_addr = source; }

static void idle_word(uint32_t word)
{
    GpuRegs& g = g_gpu;
    const uint32_t cmd = word >> 24;
    const int32_t count = gp0_command_word_count(cmd);
    if (count == 0) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "GPU GP0 unknown command 0x%02X (word 0x%08X)", cmd, word);
        fatal(msg);
    }
    if (count < 0) {
        polyline_start(word);
        return;
    }
    g.gp0_cmd_buf[0] = word;
    g.gp0_cmd_source_addr = g.gp0_next_source_addr;
    if (count == 1) {
        g.gp0_words_collected = g.gp0_words_needed = 1;
        gp0_execute_command();
        return;
    }
    g.gp0_state = 1;
    g.gp0_words_collected = 1;
    g.gp0_words_needed = static_cast<uint32_t>(count);
}

void gpu_write_gp0(uint32_t word)
{
    GpuRegs& g = g_gpu;
    ++gp0_write_count;
    const uint32_t saved_phase = exec_phase_enter();
    switch (g.gp0_state) {
    case 0: idle_word(word); break;
    case 1:
        // The buffer holds the longest command (12 words); a state restored from
        // elsewhere cannot push the index past it.
        if (g.gp0_words_collected < 16) g.gp0_cmd_buf[g.gp0_words_collected] = word;
        if (++g.gp0_words_collected >= g.gp0_words_needed) {
            g.gp0_state = 0;   // first: the command may move the state on (A0 streams)
            gp0_execute_command();
        }
        break;
    case 2: stream_word(word); break;
    case 3: polyline_mono_word(word); break;
    case 4: polyline_shaded_word(word); break;
    default: g.gp0_state = 0; break;
    }
    exec_phase_leave(saved_phase);
}
