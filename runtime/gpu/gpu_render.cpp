// gpu_render.cpp - the gr_ dispatch layer over the active renderer backend.
//
// Plain calls forward to the active table; optional slots are skipped when a
// table lacks them. Calls that change VRAM tell the HD texture layer which
// rectangle changed (through the table's hd_texture_note slot when it has one,
// so a render-thread table can carry the notification in order with the
// draws; else directly), and textured draws are observed for texture dumping
// with the texel range they sample, edges adjusted the way the rasteriser
// leaves out the far texel of an affine span.
#include "gpu/gpu_render.h"

#include <algorithm>
#include <cstdio>

#include "gpu/gpu_services.h"

// Dispatcher state (emulation thread only).
static const GpuRenderBackend* g_b = &SW_BACKEND;   // the active table
// Changes together with g_b wherever another kind is selected. The HD texture code tests it to
// tell when the CPU copy of VRAM needs syncing and when draws are observed.
static int32_t g_effective = GR_KIND_SOFTWARE;     // the active kind
// HD texture shadow values copied from the calls that set them.
static int32_t  g_hd_semi;            // enabled flag of the last set_semi_transparency
// Draw observation passes this on with the texel range, because the backend table is not asked for
// its current state.
static uint32_t g_hd_texture_window;  // last texture-window value
// Valid for one triangle: gr_set_perspective_triangle sets it and each triangle draw resets it to
// 0 at its end.
static int32_t  g_hd_perspective;     // the triangle being set up is perspective-textured

//---- selection and life ------------------------------------------------------------------

void gr_set_backend(int32_t kind)
{
    // Only selects the table; the backend is started by gr_init, which therefore has to come after
    // the selection. An unavailable backend or any other kind ends at the software table, so g_b
    // is never null.
    if (kind == GR_KIND_OPENGL || kind == GR_KIND_VULKAN) {
        const bool gl = kind == GR_KIND_OPENGL;
        const GpuRenderBackend* t = gl ? gl_backend_get() : vk_backend_get();
        if (t) {
            g_b = t;
            g_effective = kind;
            std::printf(gl ? "vandrosel: renderer = opengl (%s)\n" : "vandrosel: renderer = vulkan (%s)\n", t->name);
            std::fflush(stdout);
            return;
        }
        std::printf("vandrosel: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n",
                    gl ? "opengl" : "vulkan");
        std::fflush(stdout);
    }
    g_b = &SW_BACKEND;
    g_effective = GR_KIND_SOFTWARE;
}

int32_t gr_backend(void) { return g_effective; }

const GpuRenderBackend* gr_active_table(void) { return g_b; }

void gr_install_backend(const GpuRenderBackend* table, int32_t kind)
{
    // A null table selects software whatever kind is passed, which keeps the table and the
    // reported kind in agreement.
    g_b = table ? table : &SW_BACKEND;
    g_effective = table ? kind : GR_KIND_SOFTWARE;
}

void gr_refresh_backend(void)
{
    // Fetches the OpenGL table again in case a different one is now offered. If none is returned
    // the current table stays, and with another kind active nothing happens.
    if (g_effective != GR_KIND_OPENGL) return;
    if (const GpuRenderBackend* t = gl_backend_get()) g_b = t;
}

int32_t gr_init(uint16_t* vram)
{
    // The HD layer gets the VRAM pointer before the backend starts. The shadow values are then
    // reset, so no state from an earlier session enters the first observed draw.
    gpu_hd_textures_set_vram(vram);
    const int32_t r = g_b->init(vram);
    g_hd_semi = 0;
    g_hd_texture_window = 0;
    g_hd_perspective = 0;
    return r;
}

// Wide support is judged by this single slot; the other wide calls still check their own slot one
// by one.
int32_t gr_wide_supported(void) { return g_b->render_wide_display ? 1 : 0; }

//---- plain forwarding ---------------------------------------------------------------------

int32_t gr_set_scale(int32_t factor) { return g_b->set_scale(factor); }
int32_t gr_scale(void) { return g_b->scale(); }
int32_t gr_set_texture_filter(int32_t mode) { return g_b->set_texture_filter(mode); }
int32_t gr_texture_filter(void) { return g_b->texture_filter(); }
void gr_set_mask_bits(int32_t set_mask, int32_t check_mask) { g_b->set_mask_bits(set_mask, check_mask); }
void gr_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw) { g_b->set_color_modulation(r, g, b, raw); }
int32_t gr_render_display(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return g_b->render_display(out, stride_bytes, x, y, w, h);
}
int32_t gr_render_display_hires(uint32_t* out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return g_b->render_display_hires(out, stride_bytes, x, y, w, h);
}
uint16_t gr_vram_read(int32_t x, int32_t y) { return g_b->vram_read(x, y); }
void gr_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out)
{
    g_b->vram_transfer_out(x, y, w, h, out);
}
void gr_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    g_b->set_draw_area(left, top, right, bottom);
}
void gr_get_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    g_b->get_draw_area(left, top, right, bottom);
}
void gr_set_draw_offset(int32_t x, int32_t y) { g_b->set_draw_offset(x, y); }

//---- optional slots ------------------------------------------------------------------------

void gr_set_precise_triangle(int32_t enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // A table without this slot draws from the integer vertices passed to the draw call, since the
    // precise ones are dropped here without any report.
    if (g_b->set_precise_triangle) g_b->set_precise_triangle(enable, x0, y0, x1, y1, x2, y2);
}
void gr_set_dither(int32_t enable)
{
    if (g_b->set_dither) g_b->set_dither(enable);
}
int32_t gr_set_depth_triangle(int32_t enable, float z0, float z1, float z2)
{
    // The optional calls that return a number answer 0 when the slot is missing, so a caller sees
    // an absent feature as one that did nothing.
    return g_b->set_depth_triangle ? g_b->set_depth_triangle(enable, z0, z1, z2) : 0;
}
void gr_wide_configure(int32_t a, int32_t b)
{
    if (g_b->wide_configure) g_b->wide_configure(a, b);
}
int32_t gr_wide_set_view(int32_t enable, int32_t a, int32_t b, int32_t c)
{
    return g_b->wide_set_view ? g_b->wide_set_view(enable, a, b, c) : 0;
}
GpuWideSurface* gr_wide_set_target(int32_t base_x)
{
    // A missing slot gives nullptr, so callers must be ready for having no surface.
    return g_b->wide_set_target ? g_b->wide_set_target(base_x) : nullptr;
}
void gr_wide_disable_target(void)
{
    if (g_b->wide_disable_target) g_b->wide_disable_target();
}
int32_t gr_wide_clear(int32_t base_x, int32_t first_line, int32_t lines, uint16_t colour)
{
    return g_b->wide_clear ? g_b->wide_clear(base_x, first_line, lines, colour) : 0;
}
int32_t gr_wide_clear_margins(int32_t base_x, int32_t first_line, int32_t lines, uint16_t colour, int32_t sides)
{
    return g_b->wide_clear_margins ? g_b->wide_clear_margins(base_x, first_line, lines, colour, sides) : 0;
}
int32_t gr_wide_feedback_rect(int32_t src_key, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                              int32_t r, int32_t g, int32_t b, int32_t raw, int32_t mode)
{
    return g_b->wide_feedback_rect ? g_b->wide_feedback_rect(src_key, sx, sy, dx, dy, w, h, r, g, b, raw, mode) : 0;
}
int32_t gr_render_wide_display(uint32_t* out, int32_t stride_bytes, int32_t a, int32_t b, int32_t c)
{
    return g_b->render_wide_display ? g_b->render_wide_display(out, stride_bytes, a, b, c) : 0;
}
int32_t gr_wide_dump_full(uint32_t* out, int32_t capacity_pixels, int32_t* width, int32_t* height, int32_t base_x)
{
    return g_b->wide_dump_full ? g_b->wide_dump_full(out, capacity_pixels, width, height, base_x) : 0;
}

//---- HD texture notifications -------------------------------------------------------------------

static bool hd_active(void) { return gpu_hd_textures_active() != 0; }

// A VRAM rectangle changed: through the note slot when the table has one.
static void hd_invalidate(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Does not test whether HD textures are active; callers do so first. The note slot keeps the
    // change in order with draws a render thread has yet to carry out, which a direct call would
    // overtake.
    if (g_b->hd_texture_note)
        g_b->hd_texture_note(GR_HD_NOTE_INVALIDATE, x, y, w, h, 0, 0);
    else
        gpu_hd_textures_invalidate(x, y, w, h);
}

// A drawn bounding box (inclusive) clipped to the backend's draw area.
static void hd_invalidate_box(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (!hd_active()) return;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    g_b->get_draw_area(&left, &top, &right, &bottom);
    // Both edges are inclusive, hence the + 1 in the sizes. A box from x 10 to 50 in a draw area
    // from 0 to 31 becomes 10 to 31, a width of 22. A box wholly outside gives xa > xb and is
    // dropped.
    const int32_t xa = std::max(x0, left), xb = std::min(x1, right);
    const int32_t ya = std::max(y0, top), yb = std::min(y1, bottom);
    if (xa > xb || ya > yb) return;
    hd_invalidate(xa, ya, xb - xa + 1, yb - ya + 1);
}

static void hd_invalidate_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The bounding box stands in for the triangle, so some untouched pixels are invalidated too,
    // but no drawn one inside the draw area is missed.
    hd_invalidate_box(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}),
                      std::max({y0, y1, y2}));
}

// The Vulkan pixel read brings the CPU copy of VRAM up to date before the
// HD layer looks at it.
static void vk_sync_cpu_vram(void)
{
    // The pixel value is thrown away; the read is made for its effect on the CPU copy.
    if (g_effective == GR_KIND_VULKAN) (void)g_b->vram_read(0, 0);
}

static bool observe_wanted(void) { return g_effective != GR_KIND_OPENGL && gpu_hd_textures_dump_enabled() != 0; }

// An axis range lying in one 256-texel block keeps its texels, else 0..255.
static void block_range(int32_t lo, int32_t hi, int32_t* out_lo, int32_t* out_hi)
{
    // Texel coordinates wrap at 256. The range 260 to 300 lies in one block and becomes 4 to 44,
    // while 250 to 260 crosses a boundary and wraps, so the full 0 to 255 is reported.
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 0xFF;
        *out_hi = hi & 0xFF;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

// Rectangle texel edges: the far edge (in the direction of travel) is exclusive.
static void rect_axis(int32_t a0, int32_t a1, int32_t* out_lo, int32_t* out_hi)
{
    int32_t lo = std::min(a0, a1), hi = std::max(a0, a1);
    // Travelling from 240 to 256 samples 240 to 255. Without this step the range would touch the
    // next block and grow to 0..255. Mirrored from 48 to 16, the excluded edge is 16 and the range
    // is 17 to 48. Equal edges stay as they are.
    if (a1 > a0) --hi;
    if (a1 < a0) ++lo;
    block_range(lo, hi, out_lo, out_hi);
}

static void observe_rect(int32_t u0, int32_t v0, int32_t u1, int32_t v1, int32_t clut_x, int32_t clut_y,
                         uint32_t texpage)
{
    // Has to come first, because the HD layer looks at the texture in the CPU copy of VRAM.
    vk_sync_cpu_vram();
    HdUvRange uv;
    rect_axis(u0, u1, &uv.u_min, &uv.u_max);
    rect_axis(v0, v1, &uv.v_min, &uv.v_max);
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, &uv, static_cast<int32_t>(g_hd_texture_window), g_hd_semi);
}

// One texel axis of an affine triangle: when the texel coordinate changes
// along one screen axis only, the rasteriser never reaches the far texel.
static void triangle_axis_adjust(int64_t ddx, int64_t ddy, int64_t orient, int32_t* lo, int32_t* hi)
{
    // A coordinate that changes along both screen axes keeps its full range. When both gradients
    // are 0 the texel is constant, g is 0 and neither bound moves.
    if (ddx != 0 && ddy != 0) return;
    const int64_t g = (ddx != 0 ? ddx : ddy) * orient;
    // The lo < hi test keeps a range of a single texel from turning inside out.
    if (g > 0 && *lo < *hi) --*hi;
    if (g < 0 && *lo < *hi) ++*lo;
}

static void observe_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                             int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, int32_t clut_x,
                             int32_t clut_y, uint32_t texpage)
{
    vk_sync_cpu_vram();
    int32_t umin = std::min({u0, u1, u2}), umax = std::max({u0, u1, u2});
    int32_t vmin = std::min({v0, v1, v2}), vmax = std::max({v0, v1, v2});
    // Twice the signed area, its sign giving the winding. One factor of each product is widened
    // first so that the multiplication is done in 64 bits.
    const int64_t area = static_cast<int64_t>(x1 - x0) * (y2 - y0) - static_cast<int64_t>(x2 - x0) * (y1 - y0);
    // The adjustment holds for affine spans only, so perspective triangles keep the full range. A
    // triangle of zero area has no winding to orient the gradients by and is left alone too.
    if (!g_hd_perspective && area != 0) {
        // The gradients below are still multiplied by the area, so their sign flips with the
        // winding and orient turns it back. For (0,0), (64,0), (0,64) with u 0, 64, 0, the area is
        // 4096, dudx 4096 and dudy 0, so umax drops from 64 to 63.
        const int64_t orient = area > 0 ? 1 : -1;
        const int64_t dudx = static_cast<int64_t>(u0) * (y1 - y2) + static_cast<int64_t>(u1) * (y2 - y0) +
                             static_cast<int64_t>(u2) * (y0 - y1);
        const int64_t dudy = static_cast<int64_t>(u0) * (x2 - x1) + static_cast<int64_t>(u1) * (x0 - x2) +
                             static_cast<int64_t>(u2) * (x1 - x0);
        const int64_t dvdx = static_cast<int64_t>(v0) * (y1 - y2) + static_cast<int64_t>(v1) * (y2 - y0) +
                             static_cast<int64_t>(v2) * (y0 - y1);
        const int64_t dvdy = static_cast<int64_t>(v0) * (x2 - x1) + static_cast<int64_t>(v1) * (x0 - x2) +
                             static_cast<int64_t>(v2) * (x1 - x0);
        triangle_axis_adjust(dudx, dudy, orient, &umin, &umax);
        triangle_axis_adjust(dvdx, dvdy, orient, &vmin, &vmax);
    }
    HdUvRange uv;
    // Reduced to one 256-texel block only after the far-edge adjustment; otherwise a texture
    // ending at exactly 256 would count as crossing into the next block.
    block_range(umin, umax, &uv.u_min, &uv.u_max);
    block_range(vmin, vmax, &uv.v_min, &uv.v_max);
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, &uv, static_cast<int32_t>(g_hd_texture_window), g_hd_semi);
}

//---- wrappers ----------------------------------------------------------------------------------

void gr_set_semi_transparency(int32_t enabled, int32_t mode)
{
    g_b->set_semi_transparency(enabled, mode);
    g_hd_semi = enabled;
}

void gr_set_texture_window(uint32_t value)
{
    g_b->set_texture_window(value);
    g_hd_texture_window = value;
}

void gr_set_perspective_triangle(int32_t enable, float q0, float q1, float q2)
{
    // Counts as perspective only when all three weights are positive. The clearing calls pass
    // enable 0 and so reset this as well.
    g_hd_perspective = (enable && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) ? 1 : 0;
    if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(enable, q0, q1, q2);
}

void gr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    g_b->fill_rect(x, y, w, h, colour);
    if (hd_active()) hd_invalidate(x, y, w, h);   // fills ignore the draw offset and area
}

void gr_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    // With HD textures active the layer is told before and after the copy. Through the note slot
    // both messages travel in order with the copy itself; the begin note carries the destination
    // as its rectangle and the source in the last two arguments.
    if (!hd_active()) {
        g_b->copy_rect(sx, sy, dx, dy, w, h);
    } else if (g_b->hd_texture_note) {
        g_b->hd_texture_note(GR_HD_NOTE_COPY_BEGIN, dx, dy, w, h, sx, sy);
        g_b->copy_rect(sx, sy, dx, dy, w, h);
        g_b->hd_texture_note(GR_HD_NOTE_COPY_END, 0, 0, 0, 0, 0, 0);
    } else {
        // Without a note slot the layer is called directly, so the CPU copy must be current twice:
        // before the begin call for the old contents, and after the copy for the moved pixels.
        vk_sync_cpu_vram();
        gpu_hd_textures_begin_copy(sx, sy, dx, dy, w, h);
        g_b->copy_rect(sx, sy, dx, dy, w, h);
        vk_sync_cpu_vram();
        gpu_hd_textures_end_copy();
    }
}

void gr_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour)
{
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    // Untextured triangles reset this too, so a perspective mark cannot carry over to a later
    // textured triangle.
    g_hd_perspective = 0;
}

void gr_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                              int32_t y2, uint16_t c2)
{
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                               int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, int32_t clut_x,
                               int32_t clut_y, uint32_t texpage)
{
    // Observed before drawing, because the triangle may draw over the very texels it samples, and
    // because the perspective mark is cleared at the end of this call.
    if (observe_wanted()) observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                      int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                      int32_t u2, int32_t v2, uint32_t c2, int32_t clut_x, int32_t clut_y,
                                      uint32_t texpage, int32_t raw)
{
    if (observe_wanted()) observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                       texpage, raw);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    g_b->draw_flat_rect(x, y, w, h, colour);
    // Turns a position and size into inclusive edges: x 10 with width 4 covers 10 to 13.
    if (w > 0 && h > 0) hd_invalidate_box(x, y, x + w - 1, y + h - 1);
}

void gr_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                           int32_t clut_y, uint32_t texpage)
{
    // Passes u + w and v + h as exclusive far edges, which rect_axis then takes back by one texel.
    if (observe_wanted()) observe_rect(u, v, u + w, v + h, clut_x, clut_y, texpage);
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (w > 0 && h > 0) hd_invalidate_box(x, y, x + w - 1, y + h - 1);
}

void gr_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                  int32_t v1, int32_t clut_x, int32_t clut_y, uint32_t texpage)
{
    // The texel edges come from the caller and may run backwards for a mirrored rectangle; the
    // screen box below depends on w and h alone.
    if (observe_wanted()) observe_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
    g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (w > 0 && h > 0) hd_invalidate_box(x, y, x + w - 1, y + h - 1);
}

void gr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour)
{
    g_b->draw_line(x0, y0, x1, y1, colour);
    // The ends may come in either order, so they are sorted first. The whole box is invalidated,
    // far more than the pixels of a diagonal line.
    hd_invalidate_box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gr_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1)
{
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    hd_invalidate_box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gr_vram_write(int32_t x, int32_t y, uint16_t pixel)
{
    g_b->vram_write(x, y, pixel);
    if (hd_active()) hd_invalidate(x, y, 1, 1);
}

// The HD half of a landed upload.
static void hd_upload_landed(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels)
{
    if (!hd_active()) return;
    // The note has no room for pixels, so only the rectangle is sent; the direct call hands them
    // over. Both callers write the pixels to the backend first.
    if (g_b->hd_texture_note)
        g_b->hd_texture_note(GR_HD_NOTE_UPLOAD_LANDED, x, y, w, h, 0, 0);
    else
        gpu_hd_textures_track_upload(x, y, w, h, pixels);
}

void gr_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels)
{
    g_b->vram_transfer_in(x, y, w, h, pixels);
    hd_upload_landed(x, y, w, h, pixels);
}

void gr_vram_upload_begin(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The open mark is set whether or not HD textures are active, and stays set until
    // gr_vram_upload_commit or gr_vram_upload_set_open(0) clears it.
    if (g_b->vram_upload_open) g_b->vram_upload_open(1);
    if (!hd_active()) return;
    if (g_b->hd_texture_note)
        g_b->hd_texture_note(GR_HD_NOTE_UPLOAD_BEGIN, x, y, w, h, 0, 0);
    else
        gpu_hd_textures_begin_upload(x, y, w, h);
}

void gr_vram_upload_commit(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels)
{
    g_b->vram_transfer_in(x, y, w, h, pixels);
    hd_upload_landed(x, y, w, h, pixels);
    // Cleared last, so the transfer and its HD notification still fall inside the open upload.
    if (g_b->vram_upload_open) g_b->vram_upload_open(0);
}

void gr_vram_upload_set_open(int32_t open)
{
    // Changes only the open mark, without moving pixels or telling the HD layer; any nonzero value
    // is passed on as 1.
    if (g_b->vram_upload_open) g_b->vram_upload_open(open ? 1 : 0);
}
