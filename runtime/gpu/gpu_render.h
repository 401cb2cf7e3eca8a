// gpu_render.h - the renderer backend table and the gr_ dispatch layer.
//
// Every drawing call, VRAM transfer and scan-out the GPU core, the widescreen
// layer, save states and the host frame ask for goes through one constant
// table of 44 operations (GpuRenderBackend), of which exactly one is active.
// The gr_ functions forward to it, skip the optional slots a table lacks
// (their result is then 0) and keep the HD texture replacement layer told of
// every VRAM change and every textured draw. Drawing slots receive final VRAM
// coordinates: the GP0 path has already added the draw offset.
//
// Units: coordinates are signed VRAM / drawing pixels; a colour is a 15-bit
// PS1 colour (u16, red in bits 0-4) unless marked 24-bit (u32, red in bits
// 0-7); CLUT X is in pixels (a multiple of 16), CLUT Y 0..511; texpage is the
// 9-bit texture-page field; u and v are 0..255 texels. Emulation thread only;
// the dispatcher takes no lock.
#pragma once
#include <cstdint>

struct GpuWideSurface;   // opaque handle of a wide surface (the widescreen layer's)

// The slots, in their fixed order (1..44). Slots marked "opt." may be null.
struct GpuRenderBackend {
    const char* name;
    int32_t  (*init)(uint16_t* vram);                                                   // 1
    int32_t  (*set_scale)(int32_t factor);                                              // 2
    int32_t  (*scale)(void);                                                            // 3
    int32_t  (*set_texture_filter)(int32_t mode);                                       // 4
    int32_t  (*texture_filter)(void);                                                   // 5
    void     (*set_semi_transparency)(int32_t enabled, int32_t mode);                   // 6
    void     (*set_mask_bits)(int32_t set_mask, int32_t check_mask);                    // 7
    void     (*set_texture_window)(uint32_t value);                                     // 8
    void     (*set_color_modulation)(int32_t r, int32_t g, int32_t b, int32_t raw);     // 9
    void     (*set_precise_triangle)(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                     int32_t x2, int32_t y2);                           // 10 opt. (16.16)
    void     (*set_perspective_triangle)(int32_t enable, float q0, float q1, float q2); // 11 opt.
    void     (*set_dither)(int32_t enable);                                             // 12 opt.
    void     (*fill_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour); // 13
    void     (*copy_rect)(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);  // 14
    void     (*draw_flat_triangle)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                   uint16_t colour);                                    // 15
    void     (*draw_gouraud_triangle)(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                                      int32_t x2, int32_t y2, uint16_t c2);             // 16
    void     (*draw_textured_triangle)(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                                       int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                                       int32_t clut_x, int32_t clut_y, uint32_t texpage);  // 17
    void     (*draw_shaded_textured_triangle)(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                              int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                              int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                              int32_t clut_x, int32_t clut_y, uint32_t texpage,
                                              int32_t raw);                             // 18 (24-bit colours)
    void     (*draw_flat_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);  // 19
    void     (*draw_textured_rect)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                                   int32_t clut_x, int32_t clut_y, uint32_t texpage);   // 20
    void     (*draw_textured_rect_scaled)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0,
                                          int32_t u1, int32_t v1, int32_t clut_x, int32_t clut_y,
                                          uint32_t texpage);                            // 21
    void     (*draw_line)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);  // 22
    void     (*draw_shaded_line)(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                 uint16_t c1);                                          // 23
    int32_t  (*render_display)(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w,
                               int32_t h);                                              // 24 (0xFFRRGGBB)
    int32_t  (*render_display_hires)(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w,
                                     int32_t h);                                        // 25
    void     (*vram_write)(int32_t x, int32_t y, uint16_t pixel);                       // 26
    uint16_t (*vram_read)(int32_t x, int32_t y);                                        // 27
    void     (*vram_transfer_in)(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);  // 28
    void     (*vram_transfer_out)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out);  // 29
    void     (*set_draw_area)(int32_t left, int32_t top, int32_t right, int32_t bottom);  // 30
    void     (*get_draw_area)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);  // 31
    void     (*set_draw_offset)(int32_t x, int32_t y);                                  // 32
    void     (*wide_configure)(int32_t a, int32_t b);                                   // 33 opt.
    int32_t  (*wide_set_view)(int32_t enable, int32_t a, int32_t b, int32_t c);         // 34 opt.
    GpuWideSurface* (*wide_set_target)(int32_t base_x);                                 // 35 opt.
    void     (*wide_disable_target)(void);                                              // 36 opt.
    int32_t  (*wide_clear)(int32_t base_x, int32_t first_line, int32_t lines, uint16_t colour);  // 37 opt.
    int32_t  (*wide_clear_margins)(int32_t base_x, int32_t first_line, int32_t lines, uint16_t colour,
                                   int32_t sides);                                      // 38 opt. (3 = both)
    int32_t  (*render_wide_display)(uint32_t* out, int32_t stride_bytes, int32_t a, int32_t b,
                                    int32_t c);                                         // 39 opt.
    int32_t  (*wide_dump_full)(uint32_t* out, int32_t capacity_pixels, int32_t* width, int32_t* height,
                               int32_t base_x);                                         // 40 opt.
    int32_t  (*set_depth_triangle)(int32_t enable, float z0, float z1, float z2);       // 41 opt.
    void     (*hd_texture_note)(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                                int32_t f);                                             // 42 opt.
    int32_t  (*vram_upload_open)(int32_t open);                                         // 43 opt.
    int32_t  (*wide_feedback_rect)(int32_t src_key, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                                   int32_t h, int32_t r, int32_t g, int32_t b, int32_t raw,
                                   int32_t mode);                                       // 44 opt.
};

inline constexpr int GR_SLOT_COUNT = 44;

// hd_texture_note kinds (a backend that records for a render thread gets these
// instead of the direct calls into the HD texture layer).
enum : int32_t {
    GR_HD_NOTE_INVALIDATE = 0,     // x, y, w, h: a drawn or filled VRAM rectangle
    GR_HD_NOTE_UPLOAD_LANDED = 1,  // x, y, w, h: a CPU-to-VRAM upload has landed
    GR_HD_NOTE_UPLOAD_BEGIN = 2,   // x, y, w, h: a CPU-to-VRAM upload begins
    GR_HD_NOTE_COPY_BEGIN = 3,     // dx, dy, w, h, sx, sy: a VRAM-to-VRAM copy begins
    GR_HD_NOTE_COPY_END = 4,       // the copy has ended
};

// Backend kinds (gr_set_backend, gr_backend).
enum : int32_t { GR_KIND_SOFTWARE = 0, GR_KIND_OPENGL = 1, GR_KIND_VULKAN = 2 };

// The UV range of an observed textured draw: u min, v min, u max, v max (0..255).
struct HdUvRange {
    int32_t u_min, v_min, u_max, v_max;
};

extern const GpuRenderBackend SW_BACKEND;   // "software"

//---- selection and life ------------------------------------------------------------
// 1 asks for OpenGL, 2 for Vulkan, anything else selects software; an
// unavailable renderer falls back to software with a line on standard output.
// No backend is initialised here.
void    gr_set_backend(int32_t kind);
int32_t gr_backend(void);                       // the active kind
const GpuRenderBackend* gr_active_table(void);  // the active table (never null)
void    gr_refresh_backend(void);               // while OpenGL is active: follow gl_backend_get
int32_t gr_init(uint16_t* vram);                // HD layer bound, slot 1, HD shadow values zeroed
int32_t gr_wide_supported(void);                // 1 when the active table has render_wide_display

// Installs a table directly as the active one, reported as the given kind
// (the unit tests use it for the recording table). Null restores software.
void    gr_install_backend(const GpuRenderBackend* table, int32_t kind);

//---- plain forwarding ------------------------------------------------------------------
int32_t  gr_set_scale(int32_t factor);
int32_t  gr_scale(void);
int32_t  gr_set_texture_filter(int32_t mode);
int32_t  gr_texture_filter(void);
void     gr_set_mask_bits(int32_t set_mask, int32_t check_mask);
void     gr_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw);
int32_t  gr_render_display(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t  gr_render_display_hires(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w, int32_t h);
uint16_t gr_vram_read(int32_t x, int32_t y);
void     gr_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out);
void     gr_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom);
void     gr_get_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
void     gr_set_draw_offset(int32_t x, int32_t y);

//---- optional slots (0 / nothing when the active table lacks them) -------------------------
void     gr_set_precise_triangle(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2);
void     gr_set_dither(int32_t enable);
int32_t  gr_set_depth_triangle(int32_t enable, float z0, float z1, float z2);
void     gr_wide_configure(int32_t a, int32_t b);
int32_t  gr_wide_set_view(int32_t enable, int32_t a, int32_t b, int32_t c);
GpuWideSurface* gr_wide_set_target(int32_t base_x);
void     gr_wide_disable_target(void);
int32_t  gr_wide_clear(int32_t base_x, int32_t first_line, int32_t lines, uint16_t colour);
int32_t  gr_wide_clear_margins(int32_t base_x, int32_t first_line, int32_t lines, uint16_t colour, int32_t sides);
int32_t  gr_wide_feedback_rect(int32_t src_key, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                               int32_t h, int32_t r, int32_t g, int32_t b, int32_t raw, int32_t mode);
int32_t  gr_render_wide_display(uint32_t* out, int32_t stride_bytes, int32_t a, int32_t b, int32_t c);
int32_t  gr_wide_dump_full(uint32_t* out, int32_t capacity_pixels, int32_t* width, int32_t* height, int32_t base_x);

//---- wrappers that also inform the HD texture layer -------------------------------------------
void gr_set_semi_transparency(int32_t enabled, int32_t mode);
void gr_set_texture_window(uint32_t value);
void gr_set_perspective_triangle(int32_t enable, float q0, float q1, float q2);
void gr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void gr_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
void gr_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour);
void gr_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                              int32_t y2, uint16_t c2);
void gr_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                               int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, int32_t clut_x,
                               int32_t clut_y, uint32_t texpage);
void gr_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                      int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                      int32_t u2, int32_t v2, uint32_t c2, int32_t clut_x, int32_t clut_y,
                                      uint32_t texpage, int32_t raw);
void gr_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void gr_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                           int32_t clut_y, uint32_t texpage);
void gr_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                  int32_t v1, int32_t clut_x, int32_t clut_y, uint32_t texpage);
void gr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
void gr_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1);
void gr_vram_write(int32_t x, int32_t y, uint16_t pixel);
void gr_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);
void gr_vram_upload_begin(int32_t x, int32_t y, int32_t w, int32_t h);
void gr_vram_upload_commit(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);
void gr_vram_upload_set_open(int32_t open);
