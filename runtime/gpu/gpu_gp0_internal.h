// gpu_gp0_internal.h - what the GP0 command path's files share: the port
// (gpu_gp0_port.cpp) hands complete commands to the execution and its
// bookkeeping (gpu_gp0_exec.cpp), which uses the primitive set-up and the
// quad and rectangle commands (gpu_gp0_prims.cpp) and reports to the
// counters and histories (gpu_gp0_history.cpp). All state lives in g_gpu
// (gpu_internal.h) except the counters and histories. Nothing outside
// runtime/gpu includes this header. Emulation thread only.
#pragma once
#include <cstdint>

//---- port and command collection (gpu_gp0_port.cpp) ------------------------------------------------
int32_t gp0_command_word_count(uint32_t command_byte);
void    gp0_setup_cpu_to_vram(void);   // A0-BF, from the dispatch
void    gp0_setup_vram_to_cpu(void);   // C0-DF, from the dispatch
void    gp0_commit_cpu_to_vram(void);

// The 15-bit colour of a command or colour word (bits 0-23 as 8-bit R, G, B).
inline uint16_t gp0_color15(uint32_t word)
{
    return static_cast<uint16_t>(((word >> 3) & 0x1F) | ((word >> 11) & 0x1F) << 5 | ((word >> 19) & 0x1F) << 10);
}

//---- execution (gpu_gp0_exec.cpp) -------------------------------------------------------------------
void gp0_execute_command(void);                  // bookkeeping, then the dispatch
void gp0_dispatch_command(uint32_t command_byte);
void gp0_semi(uint32_t word0);                   // gr_set_semi_transparency(bit 25, blend mode)
uint32_t gp0_page_bits(void);                    // texture page bits of the current environment
void gp0_load_texpage(uint32_t field);           // page fields from a texture word's upper half
inline int32_t gp0_clut_x(uint32_t uv_word) { return static_cast<int32_t>((uv_word >> 16) & 0x3F) * 16; }
inline int32_t gp0_clut_y(uint32_t uv_word) { return static_cast<int32_t>((uv_word >> 22) & 0x1FF); }

//---- primitive set-up and the quad / rectangle commands (gpu_gp0_prims.cpp) -------------------------
void    parse_vertex(uint32_t word, int32_t* x, int32_t* y);
// 1 when the triangle of vertices i, 1 and j is too large to draw.
int32_t gpu_triangle_rejected(const int32_t xs[], const int32_t ys[], int32_t i, int32_t j);
void    draw_area_host_x_bounds(int32_t* left, int32_t* right);
int32_t draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]);
int32_t draw_area_out_quad(const int32_t xs[4], const int32_t ys[4]);   // the four-vertex box
int32_t draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h);
int32_t draw_area_out_segment(int32_t x0, int32_t y0, int32_t x1, int32_t y1);  // lines and 1x1 pixels
void    setup_textured_draw(uint32_t colour24, uint32_t semi, uint32_t raw);
void    gp0_exec_mono_quad(void);
void    gp0_exec_textured_quad(void);
void    gp0_exec_textured_rect(void);

// Per-triangle precise-geometry set-up; with precision geometry off (this
// build) both only clear what the backend would apply to the next triangle.
void prepare_precise_triangle(int32_t a, int32_t b, int32_t c, const int32_t xs[3], const int32_t ys[3]);
void prepare_texture_triangle(int32_t a, int32_t b, int32_t c);

//---- counters and histories (gpu_gp0_history.cpp) ---------------------------------------------------
extern uint64_t gp0_write_count;
void gp0_count_opcode(uint32_t command_byte);
void gp0_count_class(uint32_t command_byte);
void gp0_count_polyline_start(uint32_t command_byte);   // the draw class and the opcode
void gp0_a0_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gp0_a0_word(uint32_t word);
void gp0_c0_open(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
