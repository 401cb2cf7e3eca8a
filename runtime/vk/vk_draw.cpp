// vk_draw.cpp - the GPU core's drawing calls as draws into the scaled VRAM
// image: the drawing-state setters, the untextured and textured vertex
// batches with their flush rules, triangles, rectangles, lines and
// VRAM-to-VRAM copies.
//
// Design notes
//  (1) Untextured primitives collect in the GeoVertex ring and textured ones
//      in the TexVertex ring; a batch is drawn (flushed) when its key changes,
//      its ring runs out, a draw of the other kind, an upload, a draw-area
//      change or a read-back comes, and at every present. Opaque textured
//      triangles with one key share a batch; each semi-transparent textured
//      triangle is a batch of its own, so overlapping ones blend in order.
//  (2) The stencil write value is a per-draw reference, so a draw whose
//      written mask bit differs per pixel (textures with STP texels, copies)
//      is drawn in two passes: one keeps the sources with the bit clear, the
//      other those with it set, each with its own mask mode and reference.
//  (3) Every draw grows s_pack_dirty (clipped to the draw area) and sets
//      s_gpu_dirty; a textured draw whose page or palette overlaps the pack
//      rectangle packs first, so it samples what the GPU drew there.
//  (4) A ring is compacted only at a synchronisation, when no recorded
//      command reads it any more.
//  (5) While a native-wide surface is the current target every flushed batch
//      is drawn a second time into it, shifted by the surface's x offset
//      (vk_wide.cpp), with the same pipelines and stencil references.
//  (6) A flat rectangle across the whole 4:3 width of the current surface
//      is a background: it is drawn into VRAM alone, and on the surface once
//      more across its whole width, so the margins get it too.
// Sections: state, setters, untextured batch, textured batch, copies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "gpu/gpu_sw_renderer.h"
#include "vk_internal.h"

namespace vkr {

//---- state ------------------------------------------------------------------------------------------------

int32_t s_semi_en, s_semi_mode;
int32_t s_mask_set, s_mask_check;
int32_t s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
int32_t s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw;
int32_t s_da_x1, s_da_y1, s_da_x2 = 1023, s_da_y2 = 511;
float   s_pc_x[3], s_pc_y[3];
int32_t s_pc_valid;
float   s_pq[3];
int32_t s_pq_valid;

uint32_t s_vbase, s_vcount;
int32_t  s_geo_semi = -2, s_geo_mask, s_geo_check;
DirtyRect s_geo_bbox;
int32_t  s_geo_mirror_suppress;
uint32_t s_tbase, s_tcount;
int32_t  s_tb_semi = -2, s_tb_mask, s_tb_check, s_tb_filter;
int32_t  s_tb_twin[4];

void vk_draw_reset(void)
{
    s_vbase = s_vcount = 0;
    s_geo_semi = -2;
    s_geo_bbox = DirtyRect{};
    s_geo_mirror_suppress = 0;
    s_tbase = s_tcount = 0;
    s_tb_semi = -2;
    s_pc_valid = 0;
    s_pq_valid = 0;
}

static int32_t effective_mode(void) { return s_semi_en ? s_semi_mode : -1; }

// Mask mode and stencil reference of a pass that writes the draw's own
// set-mask bit (the first pass), and of one that writes mask bit 1.
static int32_t mask_mode_set(int32_t set, int32_t check)
{
    return check ? (set ? VK_MASK_CHECK_SET : VK_MASK_CHECK) : VK_MASK_NONE;
}
static uint32_t stencil_ref_set(int32_t set, int32_t check) { return check ? 0u : static_cast<uint32_t>(set); }
static int32_t mask_mode_one(int32_t check) { return check ? VK_MASK_CHECK_SET : VK_MASK_NONE; }
static uint32_t stencil_ref_one(int32_t check) { return check ? 0u : 1u; }

//---- setters ------------------------------------------------------------------------------------------------

void vkb_set_semi_transparency(int32_t enabled, int32_t mode)
{
    s_semi_en = enabled != 0;
    s_semi_mode = mode & 3;
}

void vkb_set_mask_bits(int32_t set, int32_t check)
{
    s_mask_set = set != 0;
    s_mask_check = check != 0;
}

void vkb_set_texture_window(uint32_t word)
{
    s_tw_mask_x = static_cast<int32_t>(word & 31);
    s_tw_mask_y = static_cast<int32_t>((word >> 5) & 31);
    s_tw_off_x = static_cast<int32_t>((word >> 10) & 31);
    s_tw_off_y = static_cast<int32_t>((word >> 15) & 31);
}

void vkb_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw)
{
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw != 0;
}

void vkb_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    s_pc_valid = valid != 0;
    if (!s_pc_valid) return;
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; i++) {
        s_pc_x[i] = static_cast<float>(xs[i]) / 65536.0f;
        s_pc_y[i] = static_cast<float>(ys[i]) / 65536.0f;
    }
}

void vkb_set_perspective_triangle(int32_t valid, float w0, float w1, float w2)
{
    s_pq_valid = valid && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
    s_pq[0] = w0;
    s_pq[1] = w1;
    s_pq[2] = w2;
    sw_set_perspective_triangle(valid, w0, w1, w2);
}

void vkb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (x1 == s_da_x1 && y1 == s_da_y1 && x2 == s_da_x2 && y2 == s_da_y2) return;
    flush_tex_batch();
    flush_geometry();
    s_da_x1 = x1;
    s_da_y1 = y1;
    s_da_x2 = x2;
    s_da_y2 = y2;
}

void vkb_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2)
{
    if (x1 != nullptr) *x1 = s_da_x1;
    if (y1 != nullptr) *y1 = s_da_y1;
    if (x2 != nullptr) *x2 = s_da_x2;
    if (y2 != nullptr) *y2 = s_da_y2;
}

void vkb_set_draw_offset(int32_t, int32_t) {}

void set_vp_scissor(VkCommandBuffer cb)
{
    const VkViewport vp{0.0f, 0.0f, 1024.0f * static_cast<float>(s_scale), 512.0f * static_cast<float>(s_scale), 0.0f,
                        1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    const int32_t x = std::max(s_da_x1, 0), y = std::max(s_da_y1, 0);
    const int32_t w = std::max(std::min(s_da_x2, 1023) - x + 1, 0), h = std::max(std::min(s_da_y2, 511) - y + 1, 0);
    const VkRect2D sc{{x * s_scale, y * s_scale},
                      {static_cast<uint32_t>(w * s_scale), static_cast<uint32_t>(h * s_scale)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

// A box clipped to the draw area into the pack rectangle (note 3).
static void dirty_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    x1 = std::max(x1, std::max(s_da_x1, 0));
    y1 = std::max(y1, std::max(s_da_y1, 0));
    x2 = std::min(x2, std::min(s_da_x2, 1023));
    y2 = std::min(y2, std::min(s_da_y2, 511));
    if (x1 <= x2 && y1 <= y2) vk_pack_dirty_add(x1, y1, x2, y2);
}

//---- untextured batch ------------------------------------------------------------------------------------------

// One draw of ring vertices with a geometry pipeline inside a begun pass.
static void geo_draw(VkCommandBuffer cb, VkPipeline pipe, uint32_t ref, const GeoPush& push, uint32_t first,
                     uint32_t count)
{
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref);
    p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, &push);
    const VkDeviceSize offset = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &offset);
    p_vkCmdDraw(cb, count, 1, first, 0);
}

void flush_geometry(void)
{
    if (s_vcount == 0 || !s_ready) return;
    const uint32_t first = s_vbase, count = s_vcount;
    s_vcount = 0;
    s_vbase = first + count;
    s_perf_cur.geo++;
    VkCommandBuffer cb = vk_work_cb();
    if (cb != VK_NULL_HANDLE) {
        const int32_t blend = s_geo_semi < 0 ? 0 : s_geo_semi + 1;
        const VkPipeline pipe = get_pipeline(VK_KIND_GEO, blend, mask_mode_set(s_geo_mask, s_geo_check), 0);
        img_to_color(cb, s_vram_img, &s_vram_layout);
        begin_geo_pass(cb);
        set_vp_scissor(cb);
        const uint32_t ref = stencil_ref_set(s_geo_mask, s_geo_check);
        if (pipe != VK_NULL_HANDLE) geo_draw(cb, pipe, ref, GeoPush{vk_bias(), 0.0f, 512.0f}, first, count);
        p_vkCmdEndRenderPass(cb);
        // The same vertices on the current wide surface (note 5).
        if (s_wide_cur >= 0 && !s_geo_mirror_suppress && pipe != VK_NULL_HANDLE) {
            wide_pass_begin(cb);
            geo_draw(cb, pipe, ref, GeoPush{vk_bias(), wide_x_offset(), static_cast<float>(s_wide_w) / 2.0f}, first,
                     count);
            p_vkCmdEndRenderPass(cb);
        }
        img_to_src(cb, s_vram_img, &s_vram_layout);
        s_work_pending = 1;
    }
    s_geo_mirror_suppress = 0;
    if (s_geo_bbox.active) dirty_box(s_geo_bbox.x1, s_geo_bbox.y1, s_geo_bbox.x2, s_geo_bbox.y2);
    s_geo_bbox.active = 0;
    s_gpu_dirty = 1;
}

// Uploads and textured draws queued earlier land first; a key change draws
// what is queued.
static void geo_begin(void)
{
    flush_cpu_upload();
    flush_tex_batch();
    const int32_t mode = effective_mode();
    if (s_vcount != 0 && (mode != s_geo_semi || s_mask_set != s_geo_mask || s_mask_check != s_geo_check))
        flush_geometry();
    if (s_vcount == 0) {
        s_geo_semi = mode;
        s_geo_mask = s_mask_set;
        s_geo_check = s_mask_check;
    }
}

static void bbox_widen(DirtyRect* b, float x, float y)
{
    const int32_t x0 = static_cast<int32_t>(std::floor(x)), x1 = static_cast<int32_t>(std::ceil(x));
    const int32_t y0 = static_cast<int32_t>(std::floor(y)), y1 = static_cast<int32_t>(std::ceil(y));
    if (!b->active) {
        *b = DirtyRect{1, x0, y0, x1, y1};
        return;
    }
    b->x1 = std::min(b->x1, x0);
    b->y1 = std::min(b->y1, y0);
    b->x2 = std::max(b->x2, x1);
    b->y2 = std::max(b->y2, y1);
}

static GeoVertex geo_vertex(float x, float y, uint16_t c)
{
    const float a = static_cast<float>(s_geo_mask);
    return GeoVertex{x, y, static_cast<float>(c & 31) / 31.0f, static_cast<float>((c >> 5) & 31) / 31.0f,
                     static_cast<float>((c >> 10) & 31) / 31.0f, a};
}

static void geo_triangle(const GeoVertex& a, const GeoVertex& b, const GeoVertex& c)
{
    if (!s_ready) return;
    if (s_vbase + s_vcount + 3 > VK_GEO_RING) flush_geometry();
    if (s_vbase + 3 > VK_GEO_RING) vk_gpu_sync_internal();
    if (s_vbase + s_vcount + 3 > VK_GEO_RING) return;   // the synchronisation could not empty the ring
    GeoVertex* v = s_vmap + s_vbase + s_vcount;
    v[0] = a;
    v[1] = b;
    v[2] = c;
    s_vcount += 3;
    for (const GeoVertex* p : {&a, &b, &c}) bbox_widen(&s_geo_bbox, p->x, p->y);
    s_gpu_dirty = 1;   // queued counts: a read before the flush must still pack and read it back
}

static void triangle_positions(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float* px,
                               float* py)
{
    if (s_pc_valid) {
        for (int i = 0; i < 3; i++) {
            px[i] = s_pc_x[i];
            py[i] = s_pc_y[i];
        }
        return;
    }
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; i++) {
        px[i] = static_cast<float>(xs[i]);
        py[i] = static_cast<float>(ys[i]);
    }
}

void vkb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour)
{
    geo_begin();
    float px[3], py[3];
    triangle_positions(x0, y0, x1, y1, x2, y2, px, py);
    geo_triangle(geo_vertex(px[0], py[0], colour), geo_vertex(px[1], py[1], colour), geo_vertex(px[2], py[2], colour));
    s_pc_valid = 0;
    s_pq_valid = 0;
}

void vkb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                               int32_t y2, uint16_t c2)
{
    geo_begin();
    float px[3], py[3];
    triangle_positions(x0, y0, x1, y1, x2, y2, px, py);
    geo_triangle(geo_vertex(px[0], py[0], c0), geo_vertex(px[1], py[1], c1), geo_vertex(px[2], py[2], c2));
    s_pc_valid = 0;
    s_pq_valid = 0;
}

// A rectangle across the whole 4:3 width of the current wide surface (a
// background fill) is drawn into VRAM alone and, on the surface, across its
// whole width, margins included (note 6).
static void wide_full_width_rect(int32_t y, int32_t h, uint16_t colour)
{
    if (!s_ready || s_wide_cur < 0) return;
    if (s_vbase + 6 > VK_GEO_RING) vk_gpu_sync_internal();
    if (s_vbase + s_vcount + 6 > VK_GEO_RING) return;
    const float x0 = 0.0f, x1 = static_cast<float>(s_wide_w);
    const float y0 = static_cast<float>(y), y1 = static_cast<float>(y + h);
    GeoVertex* v = s_vmap + s_vbase + s_vcount;
    v[0] = geo_vertex(x0, y0, colour);
    v[1] = geo_vertex(x1, y0, colour);
    v[2] = geo_vertex(x1, y1, colour);
    v[3] = geo_vertex(x0, y0, colour);
    v[4] = geo_vertex(x1, y1, colour);
    v[5] = geo_vertex(x0, y1, colour);
    const uint32_t first = s_vbase + s_vcount;
    s_vbase = first + 6;
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) return;
    const int32_t mode = effective_mode();
    const VkPipeline pipe = get_pipeline(VK_KIND_GEO, mode < 0 ? 0 : mode + 1, mask_mode_set(s_mask_set, s_mask_check), 0);
    if (pipe == VK_NULL_HANDLE) return;
    wide_pass_begin(cb);
    geo_draw(cb, pipe, stencil_ref_set(s_mask_set, s_mask_check),
             GeoPush{vk_bias(), 0.0f, static_cast<float>(s_wide_w) / 2.0f}, first, 6);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
}

void vkb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    const int32_t inner = s_wide_w - 2 * s_wide_offset;
    const bool spans = s_wide_cur >= 0 && x <= s_wide_cur_base && inner >= 1 && x + w - s_wide_cur_base >= inner;
    if (spans) {
        flush_tex_batch();
        flush_geometry();
    }
    geo_begin();
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = static_cast<float>(x + w), y1 = static_cast<float>(y + h);
    geo_triangle(geo_vertex(x0, y0, colour), geo_vertex(x1, y0, colour), geo_vertex(x1, y1, colour));
    geo_triangle(geo_vertex(x0, y0, colour), geo_vertex(x1, y1, colour), geo_vertex(x0, y1, colour));
    if (!spans) return;
    s_geo_mirror_suppress = 1;
    flush_geometry();
    wide_full_width_rect(y, h, colour);
}

// A line as a one-pixel-wide quad: both ends moved half a pixel to each
// side across the line. A zero-length line has no across, and moving its
// point by (0.5, 0.5) both ways would give a square of no area: it is the
// one-pixel square around its point instead.
static void line_quad(float x0, float y0, uint16_t c0, float x1, float y1, uint16_t c1)
{
    const float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    if (len2 <= 0.0001f) {
        const GeoVertex a = geo_vertex(x0 - 0.5f, y0 - 0.5f, c0), b = geo_vertex(x0 + 0.5f, y0 - 0.5f, c0);
        const GeoVertex c = geo_vertex(x0 + 0.5f, y0 + 0.5f, c0), d = geo_vertex(x0 - 0.5f, y0 + 0.5f, c0);
        geo_triangle(a, b, c);
        geo_triangle(a, c, d);
        return;
    }
    const float k = 0.5f / std::sqrt(len2);
    const float nx = -dy * k, ny = dx * k;
    const GeoVertex q1 = geo_vertex(x0 + nx, y0 + ny, c0), q2 = geo_vertex(x1 + nx, y1 + ny, c1);
    const GeoVertex q3 = geo_vertex(x1 - nx, y1 - ny, c1), q4 = geo_vertex(x0 - nx, y0 - ny, c0);
    geo_triangle(q1, q2, q3);
    geo_triangle(q1, q3, q4);
}

void vkb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour)
{
    geo_begin();
    line_quad(static_cast<float>(x0), static_cast<float>(y0), colour, static_cast<float>(x1), static_cast<float>(y1),
              colour);
}

void vkb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1)
{
    geo_begin();
    line_quad(static_cast<float>(x0), static_cast<float>(y0), c0, static_cast<float>(x1), static_cast<float>(y1), c1);
}

//---- textured batch ---------------------------------------------------------------------------------------------

void flush_tex_batch(void)
{
    if (s_tcount == 0 || !s_ready) return;
    const uint32_t first = s_tbase, count = s_tcount;
    s_tcount = 0;
    s_tbase = first + count;
    s_perf_cur.tex++;
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) return;
    img_to_shader(cb, s_raw_img, &s_raw_layout);
    img_to_color(cb, s_vram_img, &s_vram_layout);
    begin_geo_pass(cb);
    set_vp_scissor(cb);
    const VkDeviceSize offset = 0;
    const bool semi = s_tb_semi >= 0;
    TexPush push{};
    push.bias = vk_bias();
    push.half_width = 512.0f;
    push.set_mask = s_tb_mask;
    push.filter = s_tb_filter;
    for (int i = 0; i < 4; i++) push.window[i] = s_tb_twin[i];
    // Note 2: texels without STP (or all texels of an opaque batch) with the
    // batch's set-mask bit, then the STP texels, whose mask bit is 1.
    const struct {
        int32_t pass, blend, mask, nocolor;
        uint32_t ref;
    } passes[2] = {
        {semi ? 1 : 0, 0, mask_mode_set(s_tb_mask, s_tb_check), 0, stencil_ref_set(s_tb_mask, s_tb_check)},
        {2, semi ? s_tb_semi + 1 : 0, mask_mode_one(s_tb_check), semi ? 0 : 1, stencil_ref_one(s_tb_check)},
    };
    auto draw_passes = [&](void) {
        p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 1, &s_ds_tex, 0, nullptr);
        p_vkCmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &offset);
        for (const auto& p : passes) {
            const VkPipeline pipe = get_pipeline(VK_KIND_TEX, p.blend, p.mask, p.nocolor);
            if (pipe == VK_NULL_HANDLE) continue;
            push.pass = p.pass;
            p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
            p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, p.ref);
            p_vkCmdPushConstants(cb, s_pl_tex, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                 sizeof push, &push);
            p_vkCmdDraw(cb, count, 1, first, 0);
        }
    };
    draw_passes();
    p_vkCmdEndRenderPass(cb);
    if (s_wide_cur >= 0) {   // the same passes on the current wide surface (note 5)
        wide_pass_begin(cb);
        push.x_offset = wide_x_offset();
        push.half_width = static_cast<float>(s_wide_w) / 2.0f;
        draw_passes();
        p_vkCmdEndRenderPass(cb);
    }
    img_to_src(cb, s_vram_img, &s_vram_layout);
    s_work_pending = 1;
    s_gpu_dirty = 1;
}

// One axis of the texel limits: a range in one 256-texel block keeps its
// texels, else the whole block.
static void block_limits(int32_t lo, int32_t hi, float* out_lo, float* out_hi)
{
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = static_cast<float>(lo & 255);
        *out_hi = static_cast<float>(hi & 255);
    } else {
        *out_lo = 0.0f;
        *out_hi = 255.0f;
    }
}

static int32_t sign_of(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// An affine triangle whose texel coordinate changes along one screen axis
// only never reaches the far texel in the direction of travel: the limit on
// that side moves in by one (when it grows away from the vertex order's
// orientation, the near side moves and every vertex's coordinate with it).
static void adjust_axis(const int32_t* t, const int32_t* xs, const int32_t* ys, int64_t area, int32_t* lo,
                        int32_t* hi, int32_t* shifted)
{
    const int64_t tx = static_cast<int64_t>(t[0]) * (ys[1] - ys[2]) + static_cast<int64_t>(t[1]) * (ys[2] - ys[0]) +
                       static_cast<int64_t>(t[2]) * (ys[0] - ys[1]);
    const int64_t ty = static_cast<int64_t>(t[0]) * (xs[2] - xs[1]) + static_cast<int64_t>(t[1]) * (xs[0] - xs[2]) +
                       static_cast<int64_t>(t[2]) * (xs[1] - xs[0]);
    *shifted = 0;
    if ((tx != 0) == (ty != 0)) return;
    const int32_t s = sign_of(tx != 0 ? tx : ty) * sign_of(area);
    if (s > 0 && *lo < *hi) --*hi;
    if (s < 0) {
        if (*lo < *hi) ++*lo;
        *shifted = 1;
    }
}

struct TexClamp {
    float u_min, v_min, u_max, v_max;
};

static void gpu_textured_triangle(const int32_t* xs, const int32_t* ys, const int32_t* us_in, const int32_t* vs_in,
                                  const float (*colours)[3], uint32_t texpage, int32_t clut_x, int32_t clut_y,
                                  int32_t raw, int32_t mode, const TexClamp* clamp)
{
    int32_t us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
    TexClamp lim{};
    if (clamp != nullptr) {
        lim = *clamp;
    } else {
        int32_t u_lo = std::min({us[0], us[1], us[2]}), u_hi = std::max({us[0], us[1], us[2]});
        int32_t v_lo = std::min({vs[0], vs[1], vs[2]}), v_hi = std::max({vs[0], vs[1], vs[2]});
        const int64_t area = static_cast<int64_t>(xs[1] - xs[0]) * (ys[2] - ys[0]) -
                             static_cast<int64_t>(xs[2] - xs[0]) * (ys[1] - ys[0]);
        if (!s_pq_valid && area != 0) {
            int32_t shift_u = 0, shift_v = 0;
            adjust_axis(us_in, xs, ys, area, &u_lo, &u_hi, &shift_u);
            adjust_axis(vs_in, xs, ys, area, &v_lo, &v_hi, &shift_v);
            for (int i = 0; i < 3; i++) {
                us[i] += shift_u;
                vs[i] += shift_v;
            }
        }
        block_limits(u_lo, u_hi, &lim.u_min, &lim.u_max);
        block_limits(v_lo, v_hi, &lim.v_min, &lim.v_max);
    }
    const int32_t page_x = static_cast<int32_t>(texpage & 15) * 64, page_y = (texpage & 16) ? 256 : 0;
    int32_t depth = static_cast<int32_t>((texpage >> 7) & 3);
    if (depth == 3) depth = 2;

    flush_geometry();
    flush_cpu_upload();
    // Note 3: render to texture.
    if (s_pack_dirty.active) {
        const int32_t pw = depth == 0 ? 64 : (depth == 1 ? 128 : 256);
        const DirtyRect& d = s_pack_dirty;
        bool hit = d.x1 <= page_x + pw - 1 && page_x <= d.x2 && d.y1 <= page_y + 255 && page_y <= d.y2;
        if (!hit && depth < 2) {
            const int32_t cw = depth == 0 ? 16 : 256;
            hit = d.x1 <= clut_x + cw - 1 && clut_x <= d.x2 && d.y1 <= clut_y && clut_y <= d.y2;
        }
        if (hit) {
            flush_tex_batch();
            pack_flush();
        }
    }
    const int32_t twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
    if (s_tcount != 0) {
        const bool same = mode < 0 && s_tb_semi < 0 && s_mask_set == s_tb_mask && s_mask_check == s_tb_check &&
                          s_texfilter == s_tb_filter && std::memcmp(twin, s_tb_twin, sizeof twin) == 0;
        if (!same) flush_tex_batch();
    }
    if (s_tbase + s_tcount + 3 > VK_TEX_RING) flush_tex_batch();
    if (s_tbase + 3 > VK_TEX_RING) vk_gpu_sync_internal();
    if (s_tbase + s_tcount + 3 > VK_TEX_RING || !s_ready) return;
    if (s_tcount == 0) {
        s_tb_semi = mode;
        s_tb_mask = s_mask_set;
        s_tb_check = s_mask_check;
        s_tb_filter = s_texfilter;
        std::memcpy(s_tb_twin, twin, sizeof twin);
    }
    float px[3], py[3];
    triangle_positions(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], px, py);
    TexVertex* v = s_tmap + s_tbase + s_tcount;
    for (int i = 0; i < 3; i++) {
        v[i] = TexVertex{px[i],
                         py[i],
                         static_cast<float>(us[i]),
                         static_cast<float>(vs[i]),
                         colours[i][0],
                         colours[i][1],
                         colours[i][2],
                         1.0f,
                         static_cast<float>(page_x),
                         static_cast<float>(page_y),
                         static_cast<float>(clut_x),
                         static_cast<float>(clut_y),
                         static_cast<float>(depth),
                         raw ? 1.0f : 0.0f,
                         lim.u_min,
                         lim.v_min,
                         lim.u_max,
                         lim.v_max,
                         s_pq_valid ? s_pq[i] : 0.0f};
    }
    s_tcount += 3;
    const int32_t extra = s_pc_valid ? 1 : 0;
    dirty_box(std::min({xs[0], xs[1], xs[2]}), std::min({ys[0], ys[1], ys[2]}),
              std::max({xs[0], xs[1], xs[2]}) + extra, std::max({ys[0], ys[1], ys[2]}) + extra);
    s_gpu_dirty = 1;
}

static void modulation_colours(float (*out)[3])
{
    for (int i = 0; i < 3; i++) {
        out[i][0] = static_cast<float>(s_mod_r) / 255.0f;
        out[i][1] = static_cast<float>(s_mod_g) / 255.0f;
        out[i][2] = static_cast<float>(s_mod_b) / 255.0f;
    }
}

void vkb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                                int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, int32_t clut_x,
                                int32_t clut_y, uint32_t texpage)
{
    if (s_ready) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        float colours[3][3];
        modulation_colours(colours);
        gpu_textured_triangle(xs, ys, us, vs, colours, texpage, clut_x, clut_y, s_mod_raw, effective_mode(), nullptr);
    }
    s_pc_valid = 0;
    s_pq_valid = 0;
}

void vkb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                       int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                       int32_t u2, int32_t v2, uint32_t c2, int32_t clut_x, int32_t clut_y,
                                       uint32_t texpage, int32_t raw)
{
    if (s_ready) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const uint32_t cs[3] = {c0, c1, c2};
        float colours[3][3];
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++) colours[i][k] = static_cast<float>((cs[i] >> (8 * k)) & 0xFF) / 255.0f;
        gpu_textured_triangle(xs, ys, us, vs, colours, texpage, clut_x, clut_y, raw, effective_mode(), nullptr);
    }
    s_pc_valid = 0;
    s_pq_valid = 0;
}

// One texel axis of a sprite: the far texel in the direction of travel is
// not sampled; a decreasing axis samples from the first texel down.
static void rect_axis(int32_t a0, int32_t a1, float* lo_out, float* hi_out, int32_t* first, int32_t* end)
{
    int32_t lo = std::min(a0, a1), hi = std::max(a0, a1);
    if (a1 > a0 && lo < hi) --hi;
    if (a1 < a0 && lo < hi) ++lo;
    block_limits(lo, hi, lo_out, hi_out);
    const int32_t back = a1 < a0 ? 1 : 0;
    *first = a0 + back;
    *end = a1 + back;
}

static void gpu_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ua0, int32_t va0, int32_t ua1,
                              int32_t va1, int32_t clut_x, int32_t clut_y, uint32_t texpage)
{
    if (!s_ready || w <= 0 || h <= 0) return;
    TexClamp lim{};
    int32_t ua, ub, va, vb;
    rect_axis(ua0, ua1, &lim.u_min, &lim.u_max, &ua, &ub);
    rect_axis(va0, va1, &lim.v_min, &lim.v_max, &va, &vb);
    float colours[3][3];
    modulation_colours(colours);
    const int32_t mode = effective_mode();
    s_pc_valid = 0;   // sprites never take a triangle's precise positions or weights
    s_pq_valid = 0;
    {
        const int32_t xs[3] = {x, x + w, x}, ys[3] = {y, y, y + h}, us[3] = {ua, ub, ua}, vs[3] = {va, va, vb};
        gpu_textured_triangle(xs, ys, us, vs, colours, texpage, clut_x, clut_y, s_mod_raw, mode, &lim);
    }
    {
        const int32_t xs[3] = {x + w, x, x + w}, ys[3] = {y, y + h, y + h}, us[3] = {ub, ua, ub}, vs[3] = {va, vb, vb};
        gpu_textured_triangle(xs, ys, us, vs, colours, texpage, clut_x, clut_y, s_mod_raw, mode, &lim);
    }
}

void vkb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                            int32_t clut_y, uint32_t texpage)
{
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
}

void vkb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                   int32_t v1, int32_t clut_x, int32_t clut_y, uint32_t texpage)
{
    gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

//---- copies ------------------------------------------------------------------------------------------------------

// The CPU copy gets the pixels the GPU copy gets: the source as it was
// before the copy (rows in the order that never reads a written row), the
// mask check and the set-mask bit.
static void cpu_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    if (s_vram == nullptr) return;
    uint16_t row[1024];
    const uint16_t set = s_mask_set ? 0x8000 : 0;
    for (int32_t k = 0; k < h; k++) {
        const int32_t j = dy > sy ? h - 1 - k : k;
        std::memcpy(row, s_vram + static_cast<size_t>(sy + j) * 1024 + static_cast<size_t>(sx),
                    static_cast<size_t>(w) * sizeof(uint16_t));
        uint16_t* d = s_vram + static_cast<size_t>(dy + j) * 1024 + static_cast<size_t>(dx);
        for (int32_t i = 0; i < w; i++) {
            if (s_mask_check && (d[i] & 0x8000)) continue;
            d[i] = static_cast<uint16_t>(row[i] | set);
        }
    }
}

void vkb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    if (!s_ctx_ok || w <= 0 || h <= 0) return;
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    sx &= 1023;
    sy &= 511;
    dx &= 1023;
    dy &= 511;
    w = std::min({w, 1024 - sx, 1024 - dx});
    h = std::min({h, 512 - sy, 512 - dy});
    if (w < 1 || h < 1) return;
    s_perf_cur.copy++;
    s_perf_cur.blit++;
    VkCommandBuffer cb = s_ready ? vk_work_cb() : VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (cb != VK_NULL_HANDLE) {
        img_to_src(cb, s_vram_img, &s_vram_layout);
        img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkImageCopy region{};
        region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.srcOffset = region.dstOffset = {sx * s_scale, sy * s_scale, 0};
        region.extent = {static_cast<uint32_t>(w * s_scale), static_cast<uint32_t>(h * s_scale), 1};
        p_vkCmdCopyImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_scratch_img,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        s_work_pending = 1;
        set = vk_blit_set_for(s_scratch_view);   // may synchronise, which ends the command buffer
        cb = vk_work_cb();
    }
    if (cb != VK_NULL_HANDLE) {
        const VkPipeline pipe1 = get_pipeline(VK_KIND_BLIT, 0, mask_mode_set(s_mask_set, s_mask_check), 0);
        const VkPipeline pipe2 = get_pipeline(VK_KIND_BLIT, 0, mask_mode_one(s_mask_check), 0);
        img_to_shader(cb, s_scratch_img, &s_scratch_layout);
        img_to_color(cb, s_vram_img, &s_vram_layout);
        begin_geo_pass(cb);
        const VkViewport vp{0.0f, 0.0f, 1024.0f * static_cast<float>(s_scale), 512.0f * static_cast<float>(s_scale),
                            0.0f, 1.0f};
        p_vkCmdSetViewport(cb, 0, 1, &vp);
        const VkRect2D sc{{dx * s_scale, dy * s_scale},
                          {static_cast<uint32_t>(w * s_scale), static_cast<uint32_t>(h * s_scale)}};
        p_vkCmdSetScissor(cb, 0, 1, &sc);
        p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);
        BlitPush push{};
        push.bias = vk_bias();
        push.set_mask = s_mask_set;
        push.divisor = 1;
        push.src_offset[0] = s_scale * (sx - dx);
        push.src_offset[1] = s_scale * (sy - dy);
        push.rect[0] = dx;
        push.rect[1] = dy;
        push.rect[2] = dx + w;
        push.rect[3] = dy + h;
        const struct {
            VkPipeline pipe;
            int32_t pass;
            uint32_t ref;
        } passes[2] = {{pipe1, 1, stencil_ref_set(s_mask_set, s_mask_check)}, {pipe2, 2, stencil_ref_one(s_mask_check)}};
        for (const auto& p : passes) {
            if (p.pipe == VK_NULL_HANDLE) continue;
            push.pass = p.pass;
            p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.pipe);
            p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, p.ref);
            p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                 sizeof push, &push);
            p_vkCmdDraw(cb, 6, 1, 0, 0);
        }
        p_vkCmdEndRenderPass(cb);
        img_to_src(cb, s_vram_img, &s_vram_layout);
        s_work_pending = 1;
    }
    if (s_ready) {
        vk_pack_dirty_add(dx, dy, dx + w - 1, dy + h - 1);
        s_gpu_dirty = 1;
    }
    cpu_copy(sx, sy, dx, dy, w, h);
}

}  // namespace vkr
