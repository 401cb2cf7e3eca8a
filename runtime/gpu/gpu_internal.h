// gpu_internal.h - the GPU register file shared by the GPU core's own files
// (GP1 and status here, the GP0 command path beside it). Nothing outside
// runtime/gpu includes this header. Emulation thread only.
#pragma once
#include <cstdint>

struct GpuRegs {
    // Display control (GP1 and the vblank).
    uint32_t display_area_x, display_area_y;
    uint32_t h_display_x1, h_display_x2;     // 12 bits each
    uint32_t v_display_y1, v_display_y2;     // 10 bits each
    uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, reverse_flag;
    uint32_t display_disabled, dma_direction, irq1_flag, lcf, interlace_field;
    uint32_t gpuread_latch;

    // Drawing environment (GP0).
    uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
    uint32_t dither_enabled, draw_to_display, texture_disable, texture_window_value;
    uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int32_t  draw_offset_x, draw_offset_y;   // sign-extended 11 bits
    uint32_t set_mask_bit, check_mask_bit;

    // GP0 port and transfers.
    uint32_t gp0_state;                      // 2 = CPU-to-VRAM stream
    uint32_t gp0_words_needed, gp0_words_collected;
    uint32_t gp0_cmd_buf[16];
    uint32_t gp0_next_source_addr, gp0_cmd_source_addr;   // 0xFFFFFFFF = none
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    uint32_t vram_write_remaining;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
    uint32_t vram_read_active;
    uint32_t polyline_color;
    uint16_t polyline_prev_c;
    int32_t  polyline_prev_x, polyline_prev_y;
    uint32_t polyline_semi_trans, polyline_has_prev;

    // 24-bit display bookkeeping (GP1 07 / 08 arm it, the 24-bit present consumes it).
    uint32_t d24_upload_x1;
    uint32_t d24_present_hold;               // vblanks left to hold the present
    uint32_t d24_prev_disp_h;
    uint32_t d24_present_skip;               // this frame's present is skipped

    // Per-frame draw-offset statistics (GP0 E5 counts them, the vblank restarts them).
    uint32_t draw_offset_stat_count;
    int32_t  draw_offset_stat_min, draw_offset_stat_max;

    uint32_t gpustat_poll_count;             // GPUSTAT reads since the last vblank
};

extern GpuRegs g_gpu;

// Steps of the GPU reset that the snapshot reader repeats: the widescreen
// layer's per-frame state and its scene hold.
void gpu_ws_reset_frame_state(void);
void gpu_ws_reset_scene_hold(void);
