// vk_coherence.cpp - keeps the Vulkan renderer's two copies of VRAM equal
// where either is read: CPU writes reach the GPU copy through a queue of
// rectangles, GPU drawing reaches the CPU copy through a pack pass and a
// read-back.
//
// Design notes
//  (1) CPU-side writes (image uploads, fills, pixel writes, a restored
//      state) go to the CPU copy at once, through the software rasteriser's
//      functions, and are queued as at most 64 rectangles. The queue is
//      uploaded before any GPU work that could read or overwrite those
//      pixels: the native words into the raw mirror, and each word as an
//      exact scale x scale block into the scaled image (R, G, B = 8 x the
//      5-bit channel, alpha = the mask bit) and into the stencil (bit 0 =
//      the mask bit), all three by buffer copies, so no mask test applies.
//  (2) GPU draws go to the GPU copy only; they set s_gpu_dirty and grow
//      s_pack_dirty. Before the CPU copy is read, the whole image is packed
//      into the raw mirror and copied back (one 1 MiB read-back).
//  (3) A staging shortage never loses a rectangle: the queue stays as it
//      was and the next flush tries again.
//  (4) While the display shows 24-bit colour the host presents from the CPU
//      copy, so movie frames uploaded into the displayed area skip the GPU
//      copy. Each skipped rectangle is remembered (s_skipped): a read-back
//      leaves those words of the CPU copy alone, and they are queued for
//      upload when the display leaves 24-bit mode, so the GPU copy's stale
//      pixels never overwrite a frame.
//  (5) Under netplay the CPU copy is authoritative: a read-back only clears
//      s_gpu_dirty.
// Sections: state, pure queue rules, queueing, slots, upload, pack and read-back,
// entry points.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "gpu/gpu_color.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_netplay.h"
#include "vk_internal.h"

namespace vkr {

//---- state ------------------------------------------------------------------------------------------------

VkUploadQueue s_upq;
int32_t   s_gpu_dirty;
DirtyRect s_pack_dirty;
int32_t   s_depth24_skip_up;
VkUploadQueue s_skipped;

void vk_coherence_reset(void)
{
    s_upq.n = 0;
    s_skipped.n = 0;
    s_gpu_dirty = 0;
    s_pack_dirty = DirtyRect{};
    s_depth24_skip_up = 0;
}

//---- pure queue rules ------------------------------------------------------------------------------------

int32_t vk_upq_add(VkUploadQueue* q, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t can_flush)
{
    x2 = std::min(x2, 1023);
    y2 = std::min(y2, 511);
    if (x1 > x2 || y1 > y2) return VK_UPQ_ADDED;
    for (int32_t i = 0; i < q->n; i++) {
        UploadRect& e = q->r[i];
        if (x1 >= e.x1 && x2 <= e.x2 && y1 >= e.y1 && y2 <= e.y2) return VK_UPQ_ADDED;   // inside
        if (x1 <= e.x1 && x2 >= e.x2 && y1 <= e.y1 && y2 >= e.y2) {                     // contains
            e = UploadRect{x1, y1, x2, y2};
            return VK_UPQ_ADDED;
        }
        if (y1 == e.y1 && y2 == e.y2 && x1 <= e.x2 + 1 && e.x1 - 1 <= x2) {             // same rows, touching
            e.x1 = std::min(e.x1, x1);
            e.x2 = std::max(e.x2, x2);
            return VK_UPQ_ADDED;
        }
        if (x1 == e.x1 && x2 == e.x2 && y1 <= e.y2 + 1 && e.y1 - 1 <= y2) {             // same columns, touching
            e.y1 = std::min(e.y1, y1);
            e.y2 = std::max(e.y2, y2);
            return VK_UPQ_ADDED;
        }
    }
    if (q->n < VK_UPQ_CAP) {
        q->r[q->n++] = UploadRect{x1, y1, x2, y2};
        return VK_UPQ_ADDED;
    }
    if (can_flush) return VK_UPQ_FULL;
    UploadRect box{x1, y1, x2, y2};
    for (int32_t i = 0; i < q->n; i++) {
        box.x1 = std::min(box.x1, q->r[i].x1);
        box.y1 = std::min(box.y1, q->r[i].y1);
        box.x2 = std::max(box.x2, q->r[i].x2);
        box.y2 = std::max(box.y2, q->r[i].y2);
    }
    q->r[0] = box;
    q->n = 1;
    return VK_UPQ_ADDED;
}

int32_t vk_split_transfer(int32_t x, int32_t y, int32_t w, int32_t h, UploadRect out[4])
{
    if (w <= 0 || h <= 0) return 0;
    x &= 1023;
    y &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    const int32_t x_end = x + w - 1, y_end = y + h - 1;   // may pass the edges
    int32_t n = 0;
    out[n++] = UploadRect{x, y, std::min(x_end, 1023), std::min(y_end, 511)};
    if (x_end > 1023) out[n++] = UploadRect{0, y, x_end - 1024, std::min(y_end, 511)};
    if (y_end > 511) out[n++] = UploadRect{x, 0, std::min(x_end, 1023), y_end - 512};
    if (x_end > 1023 && y_end > 511) out[n++] = UploadRect{0, 0, x_end - 1024, y_end - 512};
    return n;
}

int32_t vk_depth24_skips(const GpuDisplayInfo* d, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (w >= 1024 && h >= 512) return 0;   // a whole-VRAM transfer always reaches the GPU copy
    if (w <= 256 && h <= 256) return 0;
    const int32_t x0 = static_cast<int32_t>(d->x & 1023), y0 = static_cast<int32_t>(d->y & 511);
    const int32_t w16 = std::max((static_cast<int32_t>(d->width) * 3 + 1) >> 1, 8);
    const int32_t dh = std::max(static_cast<int32_t>(d->height), 1);
    const int32_t tx = x & 1023, ty = y & 511;
    const bool overlaps = x0 < tx + w && tx < x0 + w16 && y0 < ty + h && ty < y0 + dh;
    if (!overlaps) return 0;
    const bool frame_like = (h >= dh - 8 && h <= dh + 16 && w >= w16 * 3 / 4) ||
                            static_cast<int64_t>(w) * h >= static_cast<int64_t>(w16) * dh / 2;
    return frame_like ? 1 : 0;
}

//---- queueing ------------------------------------------------------------------------------------------------

void up_add(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (vk_upq_add(&s_upq, x1, y1, x2, y2, s_ready) == VK_UPQ_FULL) {
        flush_cpu_upload();
        // When the flush could not take the queue (no staging), it becomes
        // one bounding box rather than losing a rectangle.
        vk_upq_add(&s_upq, x1, y1, x2, y2, s_upq.n < VK_UPQ_CAP ? 1 : 0);
    }
}

void up_add_transfer(int32_t x, int32_t y, int32_t w, int32_t h)
{
    UploadRect parts[4];
    const int32_t n = vk_split_transfer(x, y, w, h, parts);
    for (int32_t i = 0; i < n; i++) up_add(parts[i].x1, parts[i].y1, parts[i].x2, parts[i].y2);
}

// Remembers a movie frame kept on the CPU only (note 4).
static void skip_add_transfer(int32_t x, int32_t y, int32_t w, int32_t h)
{
    UploadRect parts[4];
    const int32_t n = vk_split_transfer(x, y, w, h, parts);
    for (int32_t i = 0; i < n; i++) vk_upq_add(&s_skipped, parts[i].x1, parts[i].y1, parts[i].x2, parts[i].y2, 0);
}

// The display's colour depth at an upload decision (and at every flush): on
// leaving 24-bit mode the frames kept on the CPU are queued for the GPU copy.
static void depth24_transition(void)
{
    const int32_t now = gpu_display_is_depth24() ? 1 : 0;
    if (now == s_depth24_skip_up) return;
    s_depth24_skip_up = now;   // first: queueing below may flush, which looks again
    if (now) return;
    gpu_depth24_upload_span_reset();
    const VkUploadQueue kept = s_skipped;
    s_skipped.n = 0;
    for (int32_t i = 0; i < kept.n; i++) up_add(kept.r[i].x1, kept.r[i].y1, kept.r[i].x2, kept.r[i].y2);
}

//---- slots --------------------------------------------------------------------------------------------------

void vkb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    sw_fill_rect(x, y, w, h, colour);
    if (!s_ctx_ok) return;
    up_add_transfer(x, y, w, h);
    wide_fill_centre(x, y, w, h, colour);
}

void vkb_vram_write(int32_t x, int32_t y, uint16_t value)
{
    sw_vram_write(x, y, value);
    if (!s_ctx_ok) return;
    depth24_transition();
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

void vkb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* pixels)
{
    sw_vram_transfer_in(x, y, w, h, pixels);
    if (!s_ctx_ok || pixels == nullptr || w <= 0 || h <= 0) return;
    depth24_transition();
    if (s_depth24_skip_up) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        if (vk_depth24_skips(&d, x, y, w, h)) {
            skip_add_transfer(x, y, w, h);
            return;
        }
    }
    up_add_transfer(x, y, w, h);
}

// Reads back when the GPU drew since the last read-back (note 2).
static void read_back_if_needed(void)
{
    if (s_ready && s_gpu_dirty && s_vram != nullptr) vk_readback();
}

void vkb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out)
{
    if (out == nullptr || w <= 0 || h <= 0) return;
    read_back_if_needed();
    for (int32_t j = 0; j < h; j++) {
        uint16_t* row = out + static_cast<size_t>(j) * static_cast<size_t>(w);
        if (s_vram == nullptr) {
            std::memset(row, 0, static_cast<size_t>(w) * sizeof(uint16_t));
            continue;
        }
        const uint16_t* src = s_vram + static_cast<size_t>((y + j) & 511) * 1024;
        for (int32_t i = 0; i < w; i++) row[i] = src[(x + i) & 1023];
    }
}

uint16_t vkb_vram_read(int32_t x, int32_t y)
{
    read_back_if_needed();
    return s_vram != nullptr ? s_vram[static_cast<size_t>(y & 511) * 1024 + static_cast<size_t>(x & 1023)] : 0;
}

int32_t vkb_render_display(uint32_t* out, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h)
{
    read_back_if_needed();
    return sw_render_display(out, stride, x, y, w, h);
}

int32_t vkb_render_display_hires(uint32_t* out, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h)
{
    read_back_if_needed();
    return sw_render_display_hires(out, stride, x, y, w, h);
}

//---- upload -------------------------------------------------------------------------------------------------

static VkDescriptorSet next_blit_set(VkImageView view)
{
    if (s_ds_blit_idx >= VK_BLIT_SETS) vk_gpu_sync_internal();
    VkDescriptorSet set = s_ds_blit_ring[s_ds_blit_idx++];
    const VkDescriptorImageInfo info{s_samp, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &info;
    p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
    return set;
}

VkDescriptorSet vk_blit_set_for(VkImageView view) { return next_blit_set(view); }

// The upload's three staging buffers: native words for the raw mirror, and
// each word as an RGBA block and a stencil block at the scale (note 1).
struct UploadStaging {
    VkBuffer       buf[3];
    VkDeviceMemory mem[3];
    void*          map[3];
};

static bool upload_staging(uint64_t words, uint64_t scaled, UploadStaging* st)
{
    const uint64_t bytes[3] = {words * 2, scaled * 4, scaled};
    for (int i = 0; i < 3; i++) {
        if (make_staging(bytes[i], &st->buf[i], &st->mem[i], &st->map[i])) continue;
        for (int k = 0; k < i; k++) staging_release(st->buf[k], st->mem[k]);
        return false;
    }
    return true;
}

// The stencil image as a copy destination and back to an attachment.
static void stencil_barrier(VkCommandBuffer cb, bool to_transfer)
{
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    const VkAccessFlags attachment =
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    const VkAccessFlags write = VK_ACCESS_TRANSFER_WRITE_BIT;
    const VkImageLayout as_attachment = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkImageLayout as_dst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcAccessMask = to_transfer ? attachment : write;
    b.dstAccessMask = to_transfer ? write : attachment;
    b.oldLayout = to_transfer ? as_attachment : as_dst;
    b.newLayout = to_transfer ? as_dst : as_attachment;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = s_ds_img;
    b.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    const VkPipelineStageFlags tests =
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    const VkPipelineStageFlags transfer = VK_PIPELINE_STAGE_TRANSFER_BIT;
    p_vkCmdPipelineBarrier(cb, to_transfer ? tests : transfer, to_transfer ? transfer : tests, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
}

void flush_cpu_upload(void)
{
    if (s_ready && s_vram != nullptr) depth24_transition();   // a display that left 24-bit mode gets its frames
    if (s_upq.n == 0 || !s_ready || s_vram == nullptr) return;
    flush_tex_batch();
    flush_geometry();
    if (!s_ready) return;   // a flush above may have found the device lost
    const int32_t n = s_upq.n;
    const uint64_t ss = static_cast<uint64_t>(s_scale) * static_cast<uint64_t>(s_scale);
    // Each rectangle's words start on an even word, its blocks on a 4-byte
    // boundary (what copies into a stencil aspect need).
    uint64_t words = 0, scaled = 0;
    for (int32_t i = 0; i < n; i++) {
        const UploadRect& r = s_upq.r[i];
        const uint64_t area = static_cast<uint64_t>(r.x2 - r.x1 + 1) * static_cast<uint64_t>(r.y2 - r.y1 + 1);
        words += (area + 1) & ~1ull;
        scaled += (area * ss + 3) & ~3ull;
    }
    if (words == 0) {
        s_upq.n = 0;
        return;
    }
    UploadStaging st;   // staging first: on a shortage the queue stays for the next flush (note 3)
    if (!upload_staging(words, scaled, &st)) return;
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) {
        for (int k = 0; k < 3; k++) staging_release(st.buf[k], st.mem[k]);
        return;
    }
    UploadRect rects[VK_UPQ_CAP];
    std::memcpy(rects, s_upq.r, sizeof(UploadRect) * static_cast<size_t>(n));
    s_upq.n = 0;
    s_perf_cur.upload++;

    uint16_t* raw = static_cast<uint16_t*>(st.map[0]);
    uint32_t* rgba = static_cast<uint32_t*>(st.map[1]);
    uint8_t* stencil = static_cast<uint8_t*>(st.map[2]);
    VkBufferImageCopy regions[3][VK_UPQ_CAP]{};
    uint64_t word_at = 0, block_at = 0;
    const int32_t sc = s_scale;
    for (int32_t i = 0; i < n; i++) {
        const UploadRect& r = rects[i];
        const int32_t w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1, sw = w * sc;
        for (int32_t row = 0; row < h; row++) {
            const uint16_t* src = s_vram + static_cast<size_t>(r.y1 + row) * 1024 + static_cast<size_t>(r.x1);
            std::memcpy(raw + word_at + static_cast<uint64_t>(row) * static_cast<uint64_t>(w), src,
                        static_cast<size_t>(w) * sizeof(uint16_t));
            uint32_t* crow = rgba + block_at + static_cast<uint64_t>(row) * static_cast<uint64_t>(sc * sw);
            uint8_t* srow = stencil + block_at + static_cast<uint64_t>(row) * static_cast<uint64_t>(sc * sw);
            for (int32_t c = 0; c < w; c++) {
                const uint32_t p = src[c];
                const uint32_t v = ((p & 31u) << 3) | (((p >> 5) & 31u) << 11) | (((p >> 10) & 31u) << 19) |
                                   ((p & 0x8000u) ? 0xFF000000u : 0u);
                for (int32_t k = 0; k < sc; k++) {
                    crow[c * sc + k] = v;
                    srow[c * sc + k] = static_cast<uint8_t>(p >> 15);
                }
            }
            for (int32_t k = 1; k < sc; k++) {   // the block's other rows repeat its first
                std::memcpy(crow + static_cast<size_t>(k) * static_cast<size_t>(sw), crow, static_cast<size_t>(sw) * 4);
                std::memcpy(srow + static_cast<size_t>(k) * static_cast<size_t>(sw), srow, static_cast<size_t>(sw));
            }
        }
        const VkImageAspectFlags aspects[3] = {VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                                               VK_IMAGE_ASPECT_STENCIL_BIT};
        const uint64_t offsets[3] = {word_at * 2, block_at * 4, block_at};
        for (int k = 0; k < 3; k++) {
            VkBufferImageCopy& g = regions[k][i];
            g.bufferOffset = offsets[k];
            g.imageSubresource = {aspects[k], 0, 0, 1};
            g.imageOffset = k == 0 ? VkOffset3D{r.x1, r.y1, 0} : VkOffset3D{r.x1 * sc, r.y1 * sc, 0};
            g.imageExtent = k == 0 ? VkExtent3D{static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1}
                                   : VkExtent3D{static_cast<uint32_t>(sw), static_cast<uint32_t>(h * sc), 1};
        }
        const uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
        word_at += (area + 1) & ~1ull;
        block_at += (area * ss + 3) & ~3ull;
        s_perf_cur.blit++;
    }
    const uint32_t count = static_cast<uint32_t>(n);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, st.buf[0], s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, count, regions[0]);
    img_to_shader(cb, s_raw_img, &s_raw_layout);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, st.buf[1], s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, count, regions[1]);
    img_to_src(cb, s_vram_img, &s_vram_layout);
    stencil_barrier(cb, true);
    p_vkCmdCopyBufferToImage(cb, st.buf[2], s_ds_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, count, regions[2]);
    stencil_barrier(cb, false);
    s_work_pending = 1;
    for (int k = 0; k < 3; k++) staging_release_later(st.buf[k], st.mem[k]);
    s_gpu_dirty = 1;
}

//---- pack and read-back -------------------------------------------------------------------------------------

void vk_pack_dirty_add(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!s_pack_dirty.active) {
        s_pack_dirty = DirtyRect{1, x1, y1, x2, y2};
        return;
    }
    s_pack_dirty.x1 = std::min(s_pack_dirty.x1, x1);
    s_pack_dirty.y1 = std::min(s_pack_dirty.y1, y1);
    s_pack_dirty.x2 = std::max(s_pack_dirty.x2, x2);
    s_pack_dirty.y2 = std::max(s_pack_dirty.y2, y2);
}

void pack_flush(void)
{
    if (!s_pack_dirty.active) return;
    const DirtyRect r = s_pack_dirty;
    s_pack_dirty.active = 0;
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) return;
    s_perf_cur.pack++;
    img_to_shader(cb, s_vram_img, &s_vram_layout);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_GENERAL);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pipe_pack);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pl_pack, 0, 1, &s_ds_pack, 0, nullptr);
    const PackPush push{s_scale, r.x1, r.y1};
    p_vkCmdPushConstants(cb, s_pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
    p_vkCmdDispatch(cb, static_cast<uint32_t>((r.x2 - r.x1 + 8) / 8), static_cast<uint32_t>((r.y2 - r.y1 + 8) / 8), 1);
    img_to_shader(cb, s_raw_img, &s_raw_layout);
    img_to_src(cb, s_vram_img, &s_vram_layout);
    s_work_pending = 1;
}

static bool in_queue(const VkUploadQueue& q, int32_t x, int32_t y)
{
    for (int32_t i = 0; i < q.n; i++) {
        const UploadRect& r = q.r[i];
        if (x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2) return true;
    }
    return false;
}

// Words of the CPU copy the GPU copy lacks: frames kept on the CPU (note 4)
// and rectangles a staging shortage left queued (note 3). A read-back
// leaves them as they are.
static bool cpu_only(int32_t x, int32_t y) { return in_queue(s_skipped, x, y) || in_queue(s_upq, x, y); }

void vk_readback(void)
{
    if (!s_ready || !s_gpu_dirty || s_vram == nullptr) return;
    if (psx_netplay_active()) {   // note 5
        s_gpu_dirty = 0;
        return;
    }
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    s_pack_dirty = DirtyRect{1, 0, 0, 1023, 511};
    pack_flush();
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map;
    if (!make_staging(1024u * 512u * 2u, &buf, &mem, &map)) return;
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) {
        staging_release(buf, mem);
        return;
    }
    img_to_src(cb, s_raw_img, &s_raw_layout);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {1024, 512, 1};
    p_vkCmdCopyImageToBuffer(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    img_to_shader(cb, s_raw_img, &s_raw_layout);
    s_work_pending = 1;
    vk_gpu_sync_internal();
    if (s_device_lost) {   // the copy never finished: the CPU copy stays as it was
        staging_release(buf, mem);
        return;
    }
    const uint16_t* words = static_cast<const uint16_t*>(map);
    if (s_skipped.n == 0 && s_upq.n == 0) {
        std::memcpy(s_vram, words, 1024u * 512u * 2u);
    } else {
        for (int32_t y = 0; y < 512; y++)
            for (int32_t x = 0; x < 1024; x++)
                if (!cpu_only(x, y)) s_vram[y * 1024 + x] = words[y * 1024 + x];
    }
    staging_release(buf, mem);
    s_gpu_dirty = 0;
}

}  // namespace vkr

//---- entry points ----------------------------------------------------------------------------------------

using namespace vkr;

void vk_renderer_sync_cpu(void)
{
    if (!s_ctx_ok || !s_ready || !s_gpu_dirty || s_vram == nullptr) return;
    vk_readback();
}

void vk_renderer_restage_vram_after_savestate(void)
{
    if (!s_ctx_ok || s_vram == nullptr) return;
    s_upq.n = 0;
    s_skipped.n = 0;
    s_depth24_skip_up = 0;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) s_depth24_skip_up = 1;
}
