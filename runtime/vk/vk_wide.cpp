// vk_wide.cpp - the Vulkan renderer's native-wide surfaces: up to four
// render targets wider than the 4:3 display, one per VRAM display buffer
// (its base, the buffer's VRAM x), which every geometry and textured batch
// is drawn into a second time while one is the current target.
//
// Design notes
//  (1) A surface is s_wide_w x 512 VRAM pixels at the internal scale, with
//      a depth-stencil image of its own; it uses the VRAM pass's render pass,
//      so every pipeline draws into it. Mirrored draws push x_offset =
//      view_shift + s_wide_offset - base and half_width = s_wide_w / 2, so
//      VRAM x = base lands at surface x = s_wide_offset + view_shift.
//  (2) Surfaces are made on first use for a base and live until the width
//      changes, wide rendering is switched off or the renderer shuts down;
//      a fifth base finds no slot (no eviction), so its draws reach VRAM only.
//  (3) Every change of target, view or configuration flushes the pending
//      batches first: a batch never spans two targets.
//  (4) Clears are attachment clears inside a render pass on the surface.
//  (5) A fill is a VRAM write, not a draw, so no batch carries it to the
//      surface: the part of it inside the current target's 4:3 area is
//      cleared on the surface too, at the mirrored x, or the wide picture
//      would keep what the fill covered in VRAM.
// Sections: state, surfaces, slots, read-back.
#include <algorithm>
#include <cstring>

#include "vk_internal.h"

namespace vkr {

//---- state ------------------------------------------------------------------------------------------------

int32_t s_wide_w, s_wide_offset;
VkImage s_wide_img[VK_WIDE_SLOTS], s_wide_ds_img[VK_WIDE_SLOTS];
VkDeviceMemory s_wide_mem[VK_WIDE_SLOTS], s_wide_ds_mem[VK_WIDE_SLOTS];
VkImageView s_wide_view[VK_WIDE_SLOTS], s_wide_ds_view[VK_WIDE_SLOTS];
VkFramebuffer s_wide_fb[VK_WIDE_SLOTS];
uint32_t s_wide_layout[VK_WIDE_SLOTS];
int32_t s_wide_base[VK_WIDE_SLOTS] = {-1, -1, -1, -1};
int32_t s_wide_cur = -1, s_wide_cur_base;
int32_t s_view_enabled, s_view_shift, s_view_pad_left, s_view_pad_right;

// The handle slot_set_target hands out for each slot (an address per slot).
static char s_wide_handle[VK_WIDE_SLOTS];

static GpuWideSurface* handle_of(int32_t slot)
{
    return slot >= 0 ? reinterpret_cast<GpuWideSurface*>(&s_wide_handle[slot]) : nullptr;
}

//---- surfaces ------------------------------------------------------------------------------------------------

void wide_free_all(void)
{
    bool any = false;
    for (VkImage img : s_wide_img) any |= img != VK_NULL_HANDLE;
    for (VkImage img : s_wide_ds_img) any |= img != VK_NULL_HANDLE;
    if (any && s_queue != VK_NULL_HANDLE) {
        vk_gpu_sync_internal();   // recorded work that draws into a surface runs before the surface goes
        p_vkQueueWaitIdle(s_queue);
    }
    for (int32_t i = 0; i < VK_WIDE_SLOTS; i++) {
        if (s_wide_fb[i] != VK_NULL_HANDLE) p_vkDestroyFramebuffer(s_dev, s_wide_fb[i], nullptr);
        if (s_wide_view[i] != VK_NULL_HANDLE) p_vkDestroyImageView(s_dev, s_wide_view[i], nullptr);
        if (s_wide_img[i] != VK_NULL_HANDLE) p_vkDestroyImage(s_dev, s_wide_img[i], nullptr);
        if (s_wide_mem[i] != VK_NULL_HANDLE) p_vkFreeMemory(s_dev, s_wide_mem[i], nullptr);
        if (s_wide_ds_view[i] != VK_NULL_HANDLE) p_vkDestroyImageView(s_dev, s_wide_ds_view[i], nullptr);
        if (s_wide_ds_img[i] != VK_NULL_HANDLE) p_vkDestroyImage(s_dev, s_wide_ds_img[i], nullptr);
        if (s_wide_ds_mem[i] != VK_NULL_HANDLE) p_vkFreeMemory(s_dev, s_wide_ds_mem[i], nullptr);
        s_wide_fb[i] = VK_NULL_HANDLE;
        s_wide_view[i] = s_wide_ds_view[i] = VK_NULL_HANDLE;
        s_wide_img[i] = s_wide_ds_img[i] = VK_NULL_HANDLE;
        s_wide_mem[i] = s_wide_ds_mem[i] = VK_NULL_HANDLE;
        s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
        s_wide_base[i] = -1;
    }
    s_wide_cur = -1;
}

void vk_wide_reset(void)
{
    wide_free_all();
    s_wide_w = s_wide_offset = 0;
    s_view_enabled = s_view_shift = s_view_pad_left = s_view_pad_right = 0;
}

int32_t wide_slot_of_base(int32_t base)
{
    for (int32_t i = 0; i < VK_WIDE_SLOTS; i++)
        if (s_wide_img[i] != VK_NULL_HANDLE && s_wide_base[i] == base) return i;
    return -1;
}

int32_t wide_surf_for(int32_t base)
{
    if (s_wide_w <= 0 || !s_ready) return -1;
    const int32_t have = wide_slot_of_base(base);
    if (have >= 0) return have;
    int32_t slot = -1;
    for (int32_t i = 0; i < VK_WIDE_SLOTS && slot < 0; i++)
        if (s_wide_img[i] == VK_NULL_HANDLE) slot = i;
    if (slot < 0) return -1;   // note (2)
    const uint32_t w = static_cast<uint32_t>(s_wide_w * s_scale), h = 512u * static_cast<uint32_t>(s_scale);
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, w, h,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_wide_img[slot], &s_wide_mem[slot], &s_wide_view[slot]))
        return -1;
    if (!make_image(s_ds_format, w, h, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_wide_ds_img[slot], &s_wide_ds_mem[slot],
                    &s_wide_ds_view[slot]))
        return -1;
    if (!vk_make_framebuffer(s_wide_view[slot], s_wide_ds_view[slot], w, h, &s_wide_fb[slot])) {
        vk_log("wide surface framebuffer failed");
        return -1;
    }
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) return -1;
    s_wide_layout[slot] = VK_IMAGE_LAYOUT_UNDEFINED;
    vk_clear_surface_pair(cb, s_wide_img[slot], &s_wide_layout[slot], s_wide_ds_img[slot]);
    s_work_pending = 1;
    s_wide_base[slot] = base;
    return slot;
}

void wide_pass_begin(VkCommandBuffer cb)
{
    const int32_t slot = s_wide_cur;
    s_perf_cur.wide++;
    img_to_color(cb, s_wide_img[slot], &s_wide_layout[slot]);
    attachment_barriers(cb, s_wide_img[slot], s_wide_ds_img[slot]);
    const uint32_t w = static_cast<uint32_t>(s_wide_w * s_scale), h = 512u * static_cast<uint32_t>(s_scale);
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = s_rpass;
    rp.framebuffer = s_wide_fb[slot];
    rp.renderArea = {{0, 0}, {w, h}};
    p_vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport vp{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    // The draw area's rows apply; its columns do not (the margins are the point).
    const int32_t y = std::max(s_da_y1, 0);
    const int32_t rows = std::max(std::min(s_da_y2, 511) - y + 1, 0);
    const int32_t cols = std::max(s_wide_w - s_view_pad_left - s_view_pad_right, 0);
    const VkRect2D sc{{s_view_pad_left * s_scale, y * s_scale},
                      {static_cast<uint32_t>(cols * s_scale), static_cast<uint32_t>(rows * s_scale)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

float wide_x_offset(void)
{
    return static_cast<float>(s_view_shift + s_wide_offset - s_wide_cur_base);
}

//---- slots ------------------------------------------------------------------------------------------------------

static void flush_both(void)
{
    flush_tex_batch();
    flush_geometry();
}

void vkb_wide_configure(int32_t width, int32_t offset)
{
    if (!s_ready || (width == s_wide_w && offset == s_wide_offset)) return;
    flush_both();
    if (width <= 0) {
        wide_free_all();
        s_wide_w = s_wide_offset = 0;
        return;
    }
    if (width != s_wide_w) wide_free_all();
    s_wide_w = width;
    s_wide_offset = offset;
}

int32_t vkb_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right)
{
    const int32_t en = enabled ? 1 : 0;
    if (!en) shift = pad_left = pad_right = 0;
    if (en == s_view_enabled && shift == s_view_shift && pad_left == s_view_pad_left && pad_right == s_view_pad_right)
        return s_view_shift;
    flush_both();
    s_view_enabled = en;
    s_view_shift = shift;
    s_view_pad_left = pad_left;
    s_view_pad_right = pad_right;
    return s_view_shift;
}

GpuWideSurface* vkb_wide_set_target(int32_t base)
{
    if (!s_ready) {
        s_wide_cur = -1;
        return nullptr;
    }
    if (s_wide_cur < 0 || s_wide_base[s_wide_cur] != base) {
        flush_both();
        s_wide_cur = wide_surf_for(base);
    }
    s_wide_cur_base = base;
    return handle_of(s_wide_cur);
}

void vkb_wide_disable_target(void)
{
    if (s_wide_cur < 0) return;
    flush_both();
    s_wide_cur = -1;
}

// One attachment clear of the colour and stencil of a surface's rectangles
// (note 4); colour15's bit 15 is the mask bit of both.
static int32_t clear_rects(int32_t slot, const VkClearRect* rects, uint32_t n, uint16_t colour15)
{
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) return 0;
    s_perf_cur.wclr++;
    img_to_color(cb, s_wide_img[slot], &s_wide_layout[slot]);
    attachment_barriers(cb, s_wide_img[slot], s_wide_ds_img[slot]);
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = s_rpass;
    rp.framebuffer = s_wide_fb[slot];
    rp.renderArea = {{0, 0}, {static_cast<uint32_t>(s_wide_w * s_scale), 512u * static_cast<uint32_t>(s_scale)}};
    p_vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
    VkClearAttachment at[2]{};
    at[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    at[0].colorAttachment = 0;
    at[0].clearValue.color.float32[0] = static_cast<float>(colour15 & 31) / 31.0f;
    at[0].clearValue.color.float32[1] = static_cast<float>((colour15 >> 5) & 31) / 31.0f;
    at[0].clearValue.color.float32[2] = static_cast<float>((colour15 >> 10) & 31) / 31.0f;
    at[0].clearValue.color.float32[3] = (colour15 & 0x8000) ? 1.0f : 0.0f;
    at[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    at[1].clearValue.depthStencil = {0.0f, (colour15 & 0x8000) ? 1u : 0u};
    p_vkCmdClearAttachments(cb, 2, at, n, rects);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
    return 1;
}

// Surface rows of a clear: [y0, y1) at the scale; false when empty.
static bool clear_rows(int32_t y, int32_t h, int32_t* y0, int32_t* y1)
{
    *y0 = std::max(y * s_scale, 0);
    *y1 = std::min((y + h) * s_scale, 512 * s_scale);
    return *y0 < *y1;
}

int32_t vkb_wide_clear(int32_t base, int32_t y, int32_t h, uint16_t colour15)
{
    if (!s_ready || s_wide_w <= 0) return 0;
    flush_both();
    const int32_t slot = wide_surf_for(base);
    int32_t y0, y1;
    if (slot < 0 || !clear_rows(y, h, &y0, &y1)) return 0;
    const VkClearRect r{{{0, y0}, {static_cast<uint32_t>(s_wide_w * s_scale), static_cast<uint32_t>(y1 - y0)}}, 0, 1};
    return clear_rects(slot, &r, 1, colour15);
}

void wide_fill_centre(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour15)
{
    if (!s_ready || s_wide_w <= 0 || s_wide_cur < 0 || w <= 0) return;
    const int32_t inner = s_wide_w - 2 * s_wide_offset;
    const int32_t x0 = std::max(x, s_wide_cur_base), x1 = std::min(x + w, s_wide_cur_base + inner);
    int32_t y0, y1;
    if (x0 >= x1 || !clear_rows(y, h, &y0, &y1)) return;
    const int32_t sx0 = std::max((x0 - s_wide_cur_base + s_wide_offset + s_view_shift) * s_scale, 0);
    const int32_t sx1 = std::min((x1 - s_wide_cur_base + s_wide_offset + s_view_shift) * s_scale, s_wide_w * s_scale);
    if (sx0 >= sx1) return;
    flush_both();
    const VkClearRect r{{{sx0, y0}, {static_cast<uint32_t>(sx1 - sx0), static_cast<uint32_t>(y1 - y0)}}, 0, 1};
    clear_rects(s_wide_cur, &r, 1, colour15);
}

int32_t vkb_wide_clear_margins(int32_t base, int32_t y, int32_t h, uint16_t colour15, int32_t flags)
{
    if (!s_ready || s_wide_w <= 0 || s_wide_offset <= 0) return 0;
    flush_both();
    const int32_t slot = wide_surf_for(base);
    int32_t y0, y1;
    if (slot < 0 || !clear_rows(y, h, &y0, &y1)) return 0;
    const int32_t W = s_wide_w * s_scale, m = s_wide_offset * s_scale;
    if (2 * m >= W) return 0;
    VkClearRect r[2];
    uint32_t n = 0;
    const VkExtent2D size{static_cast<uint32_t>(m), static_cast<uint32_t>(y1 - y0)};
    if (flags & 1) r[n++] = VkClearRect{{{0, y0}, size}, 0, 1};
    if (flags & 2) r[n++] = VkClearRect{{{W - m, y0}, size}, 0, 1};
    if (n == 0) return 0;
    return clear_rects(slot, r, n, colour15);
}

//---- read-back ----------------------------------------------------------------------------------------------------

int32_t vkb_render_wide_display(uint32_t* out, int32_t stride, int32_t base, int32_t y, int32_t h)
{
    if (!s_ready || s_wide_w <= 0 || out == nullptr) return 0;
    const int32_t slot = wide_slot_of_base(base);
    if (slot < 0) return 0;
    const int32_t W = s_wide_w * s_scale;
    // Rows narrower than the surface would overlap and the last would run
    // past the caller's buffer: refused, nothing written.
    if (stride <= 0 || static_cast<int64_t>(stride) < static_cast<int64_t>(W) * 4) return 0;
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    const int32_t y0 = std::max(y * s_scale, 0);
    const int32_t count = std::min(h * s_scale, 512 * s_scale - y0);
    if (count <= 0) return 0;
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map;
    const uint64_t bytes = static_cast<uint64_t>(W) * 4u * static_cast<uint64_t>(count);
    if (!make_staging(bytes, &buf, &mem, &map)) return 0;
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) {
        staging_release(buf, mem);
        return 0;
    }
    img_to_src(cb, s_wide_img[slot], &s_wide_layout[slot]);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {0, y0, 0};
    region.imageExtent = {static_cast<uint32_t>(W), static_cast<uint32_t>(count), 1};
    p_vkCmdCopyImageToBuffer(cb, s_wide_img[slot], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    img_to_color(cb, s_wide_img[slot], &s_wide_layout[slot]);
    s_work_pending = 1;
    vk_gpu_sync_internal();
    if (s_device_lost) {
        staging_release(buf, mem);
        return 0;
    }
    const uint32_t* px = static_cast<const uint32_t*>(map);   // R, G, B, A bytes
    uint8_t* dst = reinterpret_cast<uint8_t*>(out);
    for (int32_t r = 0; r < count; r++) {
        uint32_t* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(r) * static_cast<size_t>(stride));
        const uint32_t* src = px + static_cast<size_t>(r) * static_cast<size_t>(W);
        for (int32_t i = 0; i < W; i++) {
            const uint32_t p = src[i];
            row[i] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
        }
    }
    staging_release(buf, mem);
    return W * count;
}

}  // namespace vkr
