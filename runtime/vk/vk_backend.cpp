// vk_backend.cpp - the "vulkan" backend table and its own small slots: VRAM
// binding, internal scale and texture filter. The drawing slots are
// vk_draw.cpp's, the transfer, fill and scan-out slots vk_coherence.cpp's,
// the native-wide surface slots vk_wide.cpp's.
#include "gpu/gpu_sw_renderer.h"
#include "vk_internal.h"

namespace vkr {

// Slots defined by the other files of the module.
void     vkb_set_semi_transparency(int32_t enabled, int32_t mode);
void     vkb_set_mask_bits(int32_t set, int32_t check);
void     vkb_set_texture_window(uint32_t word);
void     vkb_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw);
void     vkb_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void     vkb_set_perspective_triangle(int32_t valid, float w0, float w1, float w2);
// Fills the CPU copy first; the GPU copy gets the rectangle through the upload queue once s_ctx_ok
// is set. Past an edge it wraps: x 1000 with w 48 is queued as columns 1000 to 1023 and 0 to 23.
void     vkb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void     vkb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
void     vkb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t c);
void     vkb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                                   int32_t x2, int32_t y2, uint16_t c2);
void     vkb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                                    int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                                    int32_t clut_x, int32_t clut_y, uint32_t texpage);
void     vkb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                           int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                           int32_t u2, int32_t v2, uint32_t c2, int32_t clut_x, int32_t clut_y,
                                           uint32_t texpage, int32_t raw);
void     vkb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void     vkb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                                int32_t clut_y, uint32_t texpage);
void     vkb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                       int32_t v1, int32_t clut_x, int32_t clut_y, uint32_t texpage);
void     vkb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
void     vkb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1);
// Drawn by the software renderer from the CPU copy, after a read-back if the GPU copy is newer.
// When the read-back gets no staging memory, the older words are shown and s_gpu_dirty stays set,
// so the next call tries again.
int32_t  vkb_render_display(uint32_t* out, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t  vkb_render_display_hires(uint32_t* out, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h);
void     vkb_vram_write(int32_t x, int32_t y, uint16_t value);
// Can stall: with s_gpu_dirty set, one pixel costs a wait for the GPU and a read-back of the whole
// image. Further reads are plain memory accesses until a draw or a flushed upload sets the flag
// again. Gives 0 while no VRAM is bound.
uint16_t vkb_vram_read(int32_t x, int32_t y);
// In 24-bit mode a frame-like transfer over the displayed area stays on the CPU. For a display 320
// wide and 240 high the span is (320 * 3 + 1) >> 1 = 480 words, so an overlapping 480 x 240 upload
// is held back.
void     vkb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels);
// Rows are packed w words apart in out, which must hold w * h words; source coordinates wrap at
// 1024 and 512.
void     vkb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out);
void     vkb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void     vkb_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
void     vkb_set_draw_offset(int32_t x, int32_t y);
void     vkb_wide_configure(int32_t width, int32_t offset);
int32_t  vkb_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right);
GpuWideSurface* vkb_wide_set_target(int32_t base);
void     vkb_wide_disable_target(void);
int32_t  vkb_wide_clear(int32_t base, int32_t y, int32_t h, uint16_t colour15);
int32_t  vkb_wide_clear_margins(int32_t base, int32_t y, int32_t h, uint16_t colour15, int32_t flags);
int32_t  vkb_render_wide_display(uint32_t* out, int32_t stride, int32_t base, int32_t y, int32_t h);

// The CPU copy is kept by the software rasteriser's transfer functions on
// the same VRAM.
static int32_t vkb_init(uint16_t* vram)
{
    // The pointer is kept, not the contents: uploads and read-backs use this memory later, so it
    // must outlive them and hold 1024 x 512 words.
    s_vram = vram;
    // The result is the software renderer's alone and says nothing about the Vulkan context.
    return sw_renderer_init(vram);
}

// 1 to 4; anything else leaves the scale as it is. The scaled images take
// the scale at initialisation and are not rebuilt, so while they exist the
// scale stays theirs: every recorded pass sizes itself from it.
static int32_t vkb_set_scale(int32_t factor)
{
    // A refusal shows only in the returned value: asking for 3 while images exist at 2 returns 2.
    if (factor >= 1 && factor <= 4 && !s_ctx_ok) s_scale = factor;
    return s_scale;
}

static int32_t vkb_scale(void) { return s_scale; }

static int32_t vkb_set_texture_filter(int32_t mode)
{
    // Any non-zero mode, negative ones included, is stored and returned as 1.
    s_texfilter = mode != 0 ? 1 : 0;
    return s_texfilter;
}

static int32_t vkb_texture_filter(void) { return s_texfilter; }

// Filled by position, so the order must follow the fields of GpuRenderBackend. Slots with equal
// signatures, such as the two render_display ones, can be swapped without a compile error. Callers
// must test the null slots before calling them.
const GpuRenderBackend VK_BACKEND = {
    "vulkan",
    vkb_init,
    vkb_set_scale,
    vkb_scale,
    vkb_set_texture_filter,
    vkb_texture_filter,
    vkb_set_semi_transparency,
    vkb_set_mask_bits,
    vkb_set_texture_window,
    vkb_set_color_modulation,
    vkb_set_precise_triangle,
    vkb_set_perspective_triangle,
    nullptr,   // set_dither: the backend does not dither
    vkb_fill_rect,
    vkb_copy_rect,
    vkb_draw_flat_triangle,
    vkb_draw_gouraud_triangle,
    vkb_draw_textured_triangle,
    vkb_draw_shaded_textured_triangle,
    vkb_draw_flat_rect,
    vkb_draw_textured_rect,
    vkb_draw_textured_rect_scaled,
    vkb_draw_line,
    vkb_draw_shaded_line,
    vkb_render_display,
    vkb_render_display_hires,
    vkb_vram_write,
    vkb_vram_read,
    vkb_vram_transfer_in,
    vkb_vram_transfer_out,
    vkb_set_draw_area,
    vkb_get_draw_area,
    vkb_set_draw_offset,
    vkb_wide_configure,
    vkb_wide_set_view,
    vkb_wide_set_target,
    vkb_wide_disable_target,
    vkb_wide_clear,
    vkb_wide_clear_margins,
    vkb_render_wide_display,
    nullptr,   // 40 wide_dump_full
    nullptr,   // 41 set_depth_triangle
    nullptr,   // 42 hd_texture_note
    nullptr,   // 43 vram_upload_open
    nullptr,   // 44 wide_feedback_rect
};

}  // namespace vkr

//---- entry points ----------------------------------------------------------------------------------------

using namespace vkr;

// Returns the same static table each time, even before vkb_init, so a non-null result does not
// show that Vulkan works.
const GpuRenderBackend* vk_backend_get(void) { return &VK_BACKEND; }
