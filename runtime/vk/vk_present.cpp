// vk_present.cpp - the Vulkan renderer's presentation: the swapchain frame
// cycle, the present pass (the source image sampled into the swapchain image,
// letterboxed, nearest or linear) with its blit fallback, the host's overlay
// images copied over each frame, screenshots, the presentation telemetry and
// the per-frame statistics with their JSON.
//
// Design notes
//  (1) Two frames may be in flight: frame slot s_frame_idx & 1 owns a
//      command buffer, a descriptor set, an overlay staging buffer and the
//      fence that guards all three; the CPU waits for that fence before
//      reusing any of them, so a new frame's overlay pixels never overwrite
//      what the other frame still copies.
//  (2) Every present flushes the pending uploads and batches and
//      synchronises first, so the frame's command buffer only reads the
//      finished VRAM image (or a wide surface, or the CPU-frame image).
//  (3) An acquired image starts each frame UNDEFINED: the present pass
//      clears it, the blit path clears it, and every path leaves it in
//      TRANSFER_DST_OPTIMAL for the overlays, then PRESENT_SRC (on the
//      offscreen target, TRANSFER_SRC, where tests read it).
//  (4) Once setting up the present pass fails it is not tried again until
//      shutdown: every frame uses the blit, and the failure is said once.
//  (5) An out-of-date swapchain is rebuilt at the acquire that reports it;
//      that frame is skipped. A suboptimal one (what a resized X11 window
//      reports on Mesa, never out of date) presents its frame and is rebuilt
//      before the next acquire, so the picture follows the window's size.
//      An index past the driver's image count skips the frame too (its
//      acquire semaphore is consumed by an empty submit).
//  (6) Overlays are copied, not blended, clipped at all four window edges
//      (the copy region's buffer offset moves with a clipped left or top).
// Sections: state, pure rules, overlay sources and hooks, present pass,
// frame cycle, entry points, statistics.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gpu/vram_png.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "vk_internal.h"
#include "vk_platform.h"
#include "vk_spirv.h"

namespace vkr {

//---- state ------------------------------------------------------------------------------------------------

int32_t s_aspect_num = 4, s_aspect_den = 3;

// The present pass has two lifetimes. Shaders, samplers, set layout, pool, sets and pipeline
// layout come from pp_init_device_objects and last until vk_present_shutdown; the render pass,
// pipeline, views and framebuffers depend on the swapchain's format, size and images, and go with
// each rebuild in pp_release_swapchain.
VkShaderModule s_pp_vs, s_pp_fs;
VkSampler s_pp_near, s_pp_lin;
VkDescriptorSetLayout s_pp_dsl;
VkDescriptorPool s_pp_pool;
VkDescriptorSet s_pp_ds[2];
VkPipelineLayout s_pp_pl;
VkRenderPass s_pp_rp;
VkPipeline s_pp_pipe;
VkImageView* s_pp_views;   // one per swapchain image, made on first use
VkFramebuffer* s_pp_fbs;
// Length of both arrays above. It stays 0 until both are allocated, so the release loop does not
// index a null array after a half-finished set-up.
uint32_t s_pp_count;
int32_t s_pp_failed;
// Nonzero makes pp_ready fail before it creates anything, which forces the blit path. Unlike
// s_pp_failed, vk_present_shutdown does not clear it.
int32_t s_pp_fail_setup;

// One mapped staging buffer per frame slot. The capacity is in bytes; a buffer is replaced only
// when a frame needs more, and 0 means the slot has none.
VkBuffer s_osd_buf[2];
VkDeviceMemory s_osd_mem[2];
void* s_osd_map[2];
uint64_t s_osd_cap[2];

// The image and staging buffer of present_cpu, kept from frame to frame while the size stays the
// same. A width and height of 0 mean there is no usable pair.
VkImage s_cpres_img;
VkDeviceMemory s_cpres_imem;
uint32_t s_cpres_layout;
VkBuffer s_cpres_buf;
VkDeviceMemory s_cpres_mem;
void* s_cpres_map;
int32_t s_cpres_w, s_cpres_h;

uint32_t s_sc_rebuilds;
static int32_t s_sc_stale;   // the last acquire or present said suboptimal: rebuild before the next
PerfFrame s_perf_ring[VK_PERF_RING];
// Counts the records written since the last shutdown and is not wrapped itself; only its use as an
// index is taken modulo VK_PERF_RING. perf_json needs the plain count to know how many entries are
// filled.
uint32_t s_perf_head;
uint32_t s_present_idx;

// The null last entry is the menu image: compose_overlays then asks the host hook
// menu_overlay_image instead.
VkOverlaySources s_overlay = {host_osd_image, host_osd_volume_image, psx_rewind_overlay_image, psx_rewind_slide,
                              nullptr};
static VkPresentHostHooks s_hooks;

struct PresentPush {
    float src[4];   // x0, y0, x1, y1, normalised
};
// The push range of the pipeline layout and the push in pp_draw both use this size, so a field
// added here changes what the fragment shader is handed.
static_assert(sizeof(PresentPush) == 16, "four floats");

// One frame between its acquire and its present.
struct VkFrame {
    // The two numbers are independent: index is the swapchain image the driver chose and picks
    // layouts, views and framebuffers, while slot alternates between 0 and 1 and picks the fence,
    // semaphores, descriptor set and overlay buffer.
    VkCommandBuffer cb;
    VkImage image;
    uint32_t index, slot;
};

//---- pure rules --------------------------------------------------------------------------------------------

VkPresentRect vk_letterbox(int32_t num, int32_t den, int32_t w, int32_t h)
{
    if (num <= 0 || den <= 0) num = 4, den = 3;
    // The height that num:den would need at full width decides which side gets the bars. For 4:3
    // in 1920x1080 it is 3 * 1920 / 4 = 1440, more than 1080, so the width shrinks to 4 * 1080 / 3
    // = 1440 and x runs from 240 to 1680. In 800x800 it is 600, so y runs from 100 to 700. The
    // products are 64-bit because present_wide passes ratios built from surface widths.
    const int64_t t = static_cast<int64_t>(den) * w / num;
    if (h < t) {
        const int32_t width = static_cast<int32_t>(static_cast<int64_t>(num) * h / den);
        const int32_t x0 = (w - width) / 2;
        return VkPresentRect{x0, 0, x0 + width, h};
    }
    const int32_t y0 = static_cast<int32_t>((h - t) / 2);
    return VkPresentRect{0, y0, w, y0 + static_cast<int32_t>(t)};
}

VkPresentRect vk_cpu_frame_rect(VkPresentRect box, int32_t h)
{
    // A frame shorter than 240 lines takes h/240 of the box's height, centred, instead of being
    // stretched over it. With a box 1080 high and h = 216, lines = 216 * 1080 / 240 = 972 and y0
    // moves down by (1080 - 972) / 2 = 54. Heights outside 1..239 fill the box.
    if (h < 1 || h >= 240) return box;
    const int32_t d = box.y1 - box.y0;
    int32_t lines = static_cast<int32_t>(static_cast<int64_t>(h) * d / 240);
    // In a small box the division can reach 0, for example 1 * 100 / 240; one line is kept so the
    // rectangle is not empty.
    if (lines < 1) lines = 1;
    const int32_t y0 = box.y0 + (d - lines) / 2;
    return VkPresentRect{box.x0, y0, box.x1, y0 + lines};
}

void vk_overlay_position(int32_t kind, int32_t W, int32_t H, int32_t w, int32_t h, float slide, int32_t* x,
                         int32_t* y)
{
    // compose_overlays passes its loop index as kind, so the VK_OVERLAY_ values must follow the
    // order of its image array. Results may lie partly or wholly outside the window; vk_osd_clip
    // deals with that.
    switch (kind) {
    case VK_OVERLAY_OSD:
        *x = 8;
        *y = 8;
        break;
    // Eight pixels in from the right edge and centred vertically: in a 640 wide window a bar of 32
    // starts at 640 - 32 - 8 = 600. An image too large for that falls back to 8 on the axis
    // concerned.
    case VK_OVERLAY_VOLUME:
        *x = w + 8 < W ? W - w - 8 : 8;
        *y = h < H ? (H - h) / 2 : 8;
        break;
    // slide moves the strip up from below the window: 0 puts its top at H, where clipping removes
    // it all, and 1 shows its full height. With H = 480, h = 64 and slide = 0.25, y is 480 - 16 =
    // 464; the added 0.5 rounds to the nearest pixel.
    case VK_OVERLAY_REWIND:
        *x = w < W ? (W - w) / 2 : 0;
        *y = H - static_cast<int32_t>(static_cast<float>(h) * slide + 0.5f);
        break;
    default:   // the menu, centred
        *x = w < W ? (W - w) / 2 : 0;
        *y = h < H ? (H - h) / 2 : 0;
        break;
    }
}

int32_t vk_osd_clip(int32_t W, int32_t H, int32_t w, int32_t h, int32_t x, int32_t y, uint64_t offset,
                    VkBufferImageCopy* out)
{
    if (w <= 0 || h <= 0) return 0;
    // The part left of or above the window is skipped in the source, and the right and bottom only
    // shorten the extent. A 100x50 image at (-10, -5) in 640x480 lands at (0, 0) with extent
    // 90x45, and its buffer offset grows by (5 * 100 + 10) * 4 = 2040 bytes.
    const int32_t skip_x = x < 0 ? -x : 0, skip_y = y < 0 ? -y : 0;
    const int32_t x0 = x + skip_x, y0 = y + skip_y;
    int32_t cw = w - skip_x, ch = h - skip_y;
    if (x0 + cw > W) cw = W - x0;
    if (y0 + ch > H) ch = H - y0;
    // With nothing left to show, out is not written and 0 tells the caller to record no copy, as
    // Vulkan does not accept an extent of zero.
    if (cw <= 0 || ch <= 0) return 0;
    *out = VkBufferImageCopy{};
    out->bufferOffset = offset + (static_cast<uint64_t>(skip_y) * static_cast<uint64_t>(w) + skip_x) * 4u;
    // The row length stays the full source width, in texels, even when the copied extent is
    // narrower; otherwise each row of a clipped image would start at the wrong pixel.
    out->bufferRowLength = static_cast<uint32_t>(w);
    out->bufferImageHeight = static_cast<uint32_t>(h);
    out->imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    out->imageOffset = {x0, y0, 0};
    out->imageExtent = {static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), 1};
    return 1;
}

//---- overlay sources and hooks ----------------------------------------------------------------------------------

void vk_present_set_overlay_sources(const VkOverlaySources* src)
{
    // Null brings back the same sources s_overlay starts with. The struct is copied, so the
    // caller's own need not outlive the call, but the functions it names must.
    static const VkOverlaySources k_product = {host_osd_image, host_osd_volume_image, psx_rewind_overlay_image,
                                               psx_rewind_slide, nullptr};
    s_overlay = src != nullptr ? *src : k_product;
}

static bool bgra_format(void)
{
    // True when the image's bytes match the 0xAARRGGBB words of the host's pixels on a
    // little-endian machine. compose_overlays draws nothing in other formats, while shot_write
    // swaps the channels instead.
    return s_sc_format.format == VK_FORMAT_B8G8R8A8_UNORM || s_sc_format.format == VK_FORMAT_B8G8R8A8_SRGB;
}

// The host's images over the frame (note 6), in the order OSD, volume bar,
// rewind strip, menu; later ones cover earlier ones.
static void compose_overlays(const VkFrame& f)
{
    struct Img {
        const uint32_t* px;
        int w, h;
    } img[4] = {};
    // The position in this table is both the drawing order and the kind given to
    // vk_overlay_position, so entries cannot be reordered here alone.
    int (*const get[4])(const uint32_t**, int*, int*) = {
        s_overlay.osd_image, s_overlay.volume_image, s_overlay.rewind_image,
        s_overlay.menu_image != nullptr ? s_overlay.menu_image : s_hooks.menu_overlay_image};
    // All sizes are added up before anything is recorded, because the images share one buffer.
    // Growing it between two copies would destroy a buffer that the command buffer already refers
    // to.
    uint64_t total = 0;
    for (int k = 0; k < 4; k++) {
        if (get[k] == nullptr || !get[k](&img[k].px, &img[k].w, &img[k].h) || img[k].px == nullptr ||
            img[k].w <= 0 || img[k].h <= 0) {
            // A source may fill some fields and still be turned down, for instance a pointer with
            // a width of 0. Resetting the entry lets the copy loop test the pointer alone.
            img[k] = Img{};
            continue;
        }
        total += static_cast<uint64_t>(img[k].w) * static_cast<uint64_t>(img[k].h) * 4u;
    }
    // This test comes after the sources were asked, so every non-null source is called on each
    // composed frame, even when the format means nothing is drawn.
    if (total == 0 || !bgra_format()) return;
    const uint32_t slot = f.slot;
    if (total > s_osd_cap[slot]) {   // this slot's buffer is free: its fence was waited for (note 1)
        if (s_osd_buf[slot] != VK_NULL_HANDLE) staging_destroy(s_osd_buf[slot], s_osd_mem[slot]);
        s_osd_buf[slot] = VK_NULL_HANDLE;
        s_osd_mem[slot] = VK_NULL_HANDLE;
        // The capacity drops to 0 before the new buffer is requested. If that request fails, this
        // frame goes without overlays and the slot's next frame with an overlay finds its total
        // above the capacity and tries again.
        s_osd_cap[slot] = 0;
        if (!vk_make_host_buffer(total, &s_osd_buf[slot], &s_osd_mem[slot], &s_osd_map[slot])) return;
        s_osd_cap[slot] = total;
    }
    const int32_t W = static_cast<int32_t>(s_sc_extent.width), H = static_cast<int32_t>(s_sc_extent.height);
    // Without a slide source the value is 0, which leaves the rewind strip just below the window,
    // where it is clipped away.
    const float slide = s_overlay.rewind_slide != nullptr ? s_overlay.rewind_slide() : 0.0f;
    uint64_t offset = 0;
    for (int k = 0; k < 4; k++) {
        if (img[k].px == nullptr) continue;
        const uint64_t bytes = static_cast<uint64_t>(img[k].w) * static_cast<uint64_t>(img[k].h) * 4u;
        // The whole image is copied even if part of it is clipped, since the offset from
        // vk_osd_clip counts rows and pixels of the complete image. Images are packed end to end;
        // with 4-byte pixels every offset stays a multiple of the texel size, as buffer-to-image
        // copies require.
        std::memcpy(static_cast<uint8_t*>(s_osd_map[slot]) + offset, img[k].px, bytes);
        int32_t x = 0, y = 0;
        vk_overlay_position(k, W, H, img[k].w, img[k].h, slide, &x, &y);
        VkBufferImageCopy region;
        if (vk_osd_clip(W, H, img[k].w, img[k].h, x, y, offset, &region))
            p_vkCmdCopyBufferToImage(f.cb, s_osd_buf[slot], f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        offset += bytes;
    }
}

//---- present pass --------------------------------------------------------------------------------------------------

static int32_t pp_init_device_objects(void)
{
    // The pipeline layout is made last, so a non-null handle means that everything before it
    // exists too. After a failure part way, the objects already made wait for vk_present_shutdown,
    // and s_pp_failed keeps this function from running over them again.
    if (s_pp_pl != VK_NULL_HANDLE) return 1;
    s_pp_vs = vk_shader_module(spv_present_vert, sizeof spv_present_vert);
    s_pp_fs = vk_shader_module(spv_present_frag, sizeof spv_present_frag);
    if (s_pp_vs == VK_NULL_HANDLE || s_pp_fs == VK_NULL_HANDLE) return 0;
    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    si.magFilter = si.minFilter = VK_FILTER_NEAREST;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Clamping keeps linear filtering at the source's border from mixing in texels of the opposite
    // side, and makes coordinates beyond the image repeat its edge.
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // A failed create gives no usable handle, so it is set back to null before returning 0;
    // vk_present_shutdown destroys whatever is not null. The creates below follow the same
    // pattern.
    if (p_vkCreateSampler(s_dev, &si, nullptr, &s_pp_near) != VK_SUCCESS) return s_pp_near = VK_NULL_HANDLE, 0;
    si.magFilter = si.minFilter = VK_FILTER_LINEAR;
    if (p_vkCreateSampler(s_dev, &si, nullptr, &s_pp_lin) != VK_SUCCESS) return s_pp_lin = VK_NULL_HANDLE, 0;
    const VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                         nullptr};
    VkDescriptorSetLayoutCreateInfo dci{};
    dci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    dci.bindingCount = 1;
    dci.pBindings = &b;
    if (p_vkCreateDescriptorSetLayout(s_dev, &dci, nullptr, &s_pp_dsl) != VK_SUCCESS)
        return s_pp_dsl = VK_NULL_HANDLE, 0;
    // Room for exactly two sets of one descriptor, one for each frame slot. They are allocated
    // once and rewritten per frame, so the pool needs neither a reset nor the flag for freeing
    // single sets.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2};
    VkDescriptorPoolCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pci.maxSets = 2;
    pci.poolSizeCount = 1;
    pci.pPoolSizes = &size;
    if (p_vkCreateDescriptorPool(s_dev, &pci, nullptr, &s_pp_pool) != VK_SUCCESS)
        return s_pp_pool = VK_NULL_HANDLE, 0;
    const VkDescriptorSetLayout layouts[2] = {s_pp_dsl, s_pp_dsl};
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = s_pp_pool;
    ai.descriptorSetCount = 2;
    ai.pSetLayouts = layouts;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, s_pp_ds) != VK_SUCCESS) return 0;
    // Stage, offset and size must agree with the push in pp_draw, which sends one PresentPush to
    // the fragment stage from offset 0.
    const VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(PresentPush)};
    VkPipelineLayoutCreateInfo lci{};
    lci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    lci.setLayoutCount = 1;
    lci.pSetLayouts = &s_pp_dsl;
    lci.pushConstantRangeCount = 1;
    lci.pPushConstantRanges = &range;
    if (p_vkCreatePipelineLayout(s_dev, &lci, nullptr, &s_pp_pl) != VK_SUCCESS) return s_pp_pl = VK_NULL_HANDLE, 0;
    return 1;
}

static VkPipeline make_present_pipeline(void)
{
    VkPipelineShaderStageCreateInfo st[2]{};
    for (int i = 0; i < 2; i++) {
        st[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        st[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        st[i].module = i == 0 ? s_pp_vs : s_pp_fs;
        st[i].pName = "main";
    }
    // No vertex buffers are described, so the vertex shader has to produce its positions without
    // any; pp_draw issues three vertices and binds no buffer.
    VkPipelineVertexInputStateCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // The rectangles themselves are dynamic state set by pp_draw, so a new letterbox needs no new
    // pipeline. The counts must be given here all the same.
    vp.viewportCount = vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Blending stays off and all four channels are written, so the picture replaces the cleared
    // black inside its rectangle.
    VkPipelineColorBlendAttachmentState at{};
    at.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &at;
    const VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{};
    dy.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dyn;
    VkGraphicsPipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    ci.stageCount = 2;
    ci.pStages = st;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = s_pp_pl;
    ci.renderPass = s_pp_rp;
    VkPipeline p = VK_NULL_HANDLE;
    if (p_vkCreateGraphicsPipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &p) != VK_SUCCESS) return VK_NULL_HANDLE;
    return p;
}

static int32_t pp_init_swapchain_objects(void)
{
    // The pipeline is made last and marks the whole set as ready. pp_release_swapchain clears it,
    // so the first frame after a rebuild comes through here again with the new format and image
    // count.
    if (s_pp_pipe != VK_NULL_HANDLE) return 1;
    VkAttachmentDescription at{};
    at.format = s_sc_format.format;
    at.samples = VK_SAMPLE_COUNT_1_BIT;
    // The load clear paints the bars: it covers the whole image while the draw only touches the
    // letterbox rectangle. It also makes the UNDEFINED initial layout below acceptable, as no old
    // contents are needed.
    at.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    at.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    at.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    at.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    at.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The pass itself moves the image to the layout the overlay copies expect, with no barrier
    // afterwards; pp_draw has to note this in s_sc_layouts.
    at.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    const VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkSubpassDependency dep[2]{};
    // Ties the first layout change to colour output, one of the stages at which finish_present
    // waits for the acquire semaphore. Without it the transition could run before the presentation
    // engine has let go of the image.
    dep[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dep[0].dstSubpass = 0;
    dep[0].srcStageMask = dep[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dep[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // Makes the finished picture visible to the transfers that follow it: overlay copies write
    // over it and a screenshot reads it.
    dep[1].srcSubpass = 0;
    dep[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dep[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dep[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    dep[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dep[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    VkRenderPassCreateInfo rci{};
    rci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rci.attachmentCount = 1;
    rci.pAttachments = &at;
    rci.subpassCount = 1;
    rci.pSubpasses = &sub;
    rci.dependencyCount = 2;
    rci.pDependencies = dep;
    if (p_vkCreateRenderPass(s_dev, &rci, nullptr, &s_pp_rp) != VK_SUCCESS) return s_pp_rp = VK_NULL_HANDLE, 0;
    // Zeroed entries are null handles, which pp_draw takes to mean not made yet.
    s_pp_views = static_cast<VkImageView*>(std::calloc(s_sc_count, sizeof(VkImageView)));
    s_pp_fbs = static_cast<VkFramebuffer*>(std::calloc(s_sc_count, sizeof(VkFramebuffer)));
    if (s_pp_views == nullptr || s_pp_fbs == nullptr) return 0;
    s_pp_count = s_sc_count;
    s_pp_pipe = make_present_pipeline();
    return s_pp_pipe != VK_NULL_HANDLE ? 1 : 0;
}

void pp_release_swapchain(void)
{
    // The GPU must be done with these objects before the call; rebuild_swapchain waits for the
    // device first. Each framebuffer goes before the view it refers to, and clearing the handles
    // makes a second call harmless and lets the next frame build the set again.
    for (uint32_t i = 0; i < s_pp_count; i++) {
        if (s_pp_fbs[i] != VK_NULL_HANDLE) p_vkDestroyFramebuffer(s_dev, s_pp_fbs[i], nullptr);
        if (s_pp_views[i] != VK_NULL_HANDLE) p_vkDestroyImageView(s_dev, s_pp_views[i], nullptr);
    }
    std::free(s_pp_views);
    std::free(s_pp_fbs);
    s_pp_views = nullptr;
    s_pp_fbs = nullptr;
    s_pp_count = 0;
    if (s_pp_pipe != VK_NULL_HANDLE) p_vkDestroyPipeline(s_dev, s_pp_pipe, nullptr);
    if (s_pp_rp != VK_NULL_HANDLE) p_vkDestroyRenderPass(s_dev, s_pp_rp, nullptr);
    s_pp_pipe = VK_NULL_HANDLE;
    s_pp_rp = VK_NULL_HANDLE;
}

// Whether the present pass can be used this frame; set-up failure is said
// once and holds until shutdown (note 4).
static bool pp_ready(void)
{
    // After the first success both init functions return at their opening test, so calling them
    // each frame costs little. A failure while rebuilding for a new swapchain also sets
    // s_pp_failed, even if earlier frames used the pass.
    if (s_pp_failed) return false;
    if (!s_pp_fail_setup && pp_init_device_objects() && pp_init_swapchain_objects()) return true;
    s_pp_failed = 1;
    vk_log("present pass unavailable, using blit");
    return false;
}

static bool pp_draw(const VkFrame& f, VkImageView src, int32_t linear, const VkPresentRect& r, const PresentPush& push)
{
    // Each false return of this function comes before the first recorded command, so the caller
    // can still fall back to the blit in the same command buffer.
    if (f.index >= s_sc_count || f.index >= s_pp_count) return false;
    if (s_pp_fbs[f.index] == VK_NULL_HANDLE) {
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = f.image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = s_sc_format.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // The view may be left from an earlier frame whose framebuffer could not be made; it is
        // then used again instead of being replaced and leaked.
        if (s_pp_views[f.index] == VK_NULL_HANDLE &&
            p_vkCreateImageView(s_dev, &vi, nullptr, &s_pp_views[f.index]) != VK_SUCCESS) {
            s_pp_views[f.index] = VK_NULL_HANDLE;
            return false;
        }
        VkFramebufferCreateInfo fi{};
        fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fi.renderPass = s_pp_rp;
        fi.attachmentCount = 1;
        fi.pAttachments = &s_pp_views[f.index];
        fi.width = s_sc_extent.width;
        fi.height = s_sc_extent.height;
        fi.layers = 1;
        if (p_vkCreateFramebuffer(s_dev, &fi, nullptr, &s_pp_fbs[f.index]) != VK_SUCCESS) {
            s_pp_fbs[f.index] = VK_NULL_HANDLE;
            return false;
        }
    }
    // The layout named here is a promise: the caller must already have recorded the source's move
    // to SHADER_READ_ONLY_OPTIMAL with img_to_shader.
    const VkDescriptorImageInfo info{linear ? s_pp_lin : s_pp_near, src, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = s_pp_ds[f.slot];
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &info;
    // A set may not be rewritten while a pending command buffer uses it. This one belongs to the
    // frame's slot, whose fence acquire_present has waited for.
    p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
    VkClearValue clear{};
    clear.color.float32[3] = 1.0f;
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = s_pp_rp;
    rp.framebuffer = s_pp_fbs[f.index];
    rp.renderArea = {{0, 0}, s_sc_extent};
    rp.clearValueCount = 1;
    rp.pClearValues = &clear;
    p_vkCmdBeginRenderPass(f.cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
    // The viewport scales the shader's output into the letterbox rectangle and the scissor
    // confines the pixels to it, so the bars keep the cleared black.
    const VkViewport vp{static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1 - r.x0),
                        static_cast<float>(r.y1 - r.y0), 0.0f, 1.0f};
    p_vkCmdSetViewport(f.cb, 0, 1, &vp);
    const VkRect2D sc{{r.x0, r.y0}, {static_cast<uint32_t>(r.x1 - r.x0), static_cast<uint32_t>(r.y1 - r.y0)}};
    p_vkCmdSetScissor(f.cb, 0, 1, &sc);
    p_vkCmdBindPipeline(f.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp_pipe);
    p_vkCmdBindDescriptorSets(f.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp_pl, 0, 1, &s_pp_ds[f.slot], 0, nullptr);
    p_vkCmdPushConstants(f.cb, s_pp_pl, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, &push);
    p_vkCmdDraw(f.cb, 3, 1, 0, 0);
    p_vkCmdEndRenderPass(f.cb);
    // The render pass changed the layout without going through img_to, so the record is updated by
    // hand; a later barrier would otherwise name the wrong old layout.
    s_sc_layouts[f.index] = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    return true;
}

//---- frame cycle ------------------------------------------------------------------------------------------------

static void rebuild_swapchain(void)
{
    s_sc_rebuilds++;
    // Either frame slot may still be using the old images, hence the wait before anything is
    // destroyed. The present pass's views refer to swapchain images and therefore go before the
    // swapchain.
    p_vkDeviceWaitIdle(s_dev);
    pp_release_swapchain();
    destroy_swapchain();
    create_swapchain();
}

// A slot's fence after a submit that failed: nothing will signal it, so it
// is made again signalled, or the next frame of the slot would wait forever.
static void fence_after_failed_submit(uint32_t slot)
{
    if (s_device_lost) return;   // waits on a lost device return at once
    // If the new fence cannot be made, the handle is left null, and acquire_present tests for that
    // before it would wait on it.
    p_vkDestroyFence(s_dev, s_fence[slot], nullptr);
    VkFenceCreateInfo fci{};
    fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (p_vkCreateFence(s_dev, &fci, nullptr, &s_fence[slot]) != VK_SUCCESS) s_fence[slot] = VK_NULL_HANDLE;
}

// An acquired image this frame does not use: its semaphore is waited on by
// an empty submit that signals the slot's fence (note 5).
static void release_acquired(uint32_t slot)
{
    static int32_t s_logged;
    // s_frame_idx does not move on for a skipped frame, so the next acquire passes this same
    // semaphore and needs it unsignalled. The empty submit consumes the signal, and its fence
    // makes the next frame of the slot wait until that has happened.
    p_vkResetFences(s_dev, 1, &s_fence[slot]);
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &s_sem_acquire[slot];
    si.pWaitDstStageMask = &stage;
    if (!vk_result_ok(p_vkQueueSubmit(s_queue, 1, &si, s_fence[slot]), "frame submit", &s_logged))
        fence_after_failed_submit(slot);
}

static bool acquire_present(VkFrame* f)
{
    static int32_t s_wait_logged, s_acquire_logged;
    // False means the frame is skipped, with no command buffer begun and s_frame_idx unchanged.
    // After true the fence is reset and recording has started, so the caller must end in
    // finish_present, whose submit signals the fence again.
    if (s_dev == VK_NULL_HANDLE || s_device_lost || s_fence[s_frame_idx & 1] == VK_NULL_HANDLE) return false;
    if (!s_offscreen && (s_swapchain == VK_NULL_HANDLE || s_sc_stale)) {
        s_sc_stale = 0;
        rebuild_swapchain();   // a rebuild that failed (a window of no size) is tried at every frame
        if (s_swapchain == VK_NULL_HANDLE) return false;
    }
    const uint32_t slot = s_frame_idx & 1;
    if (!vk_result_ok(p_vkWaitForFences(s_dev, 1, &s_fence[slot], VK_TRUE, UINT64_MAX), "frame wait", &s_wait_logged))
        return false;
    uint32_t index = 0;
    // The offscreen target has no swapchain and acquires nothing; its index stays 0.
    if (!s_offscreen) {
        const uint64_t t0 = vk_perf_counter();
        const VkResult r =
            p_vkAcquireNextImageKHR(s_dev, s_swapchain, UINT64_MAX, s_sem_acquire[slot], VK_NULL_HANDLE, &index);
        // Added, not assigned: the counters are cleared only by record_statistics and at shutdown,
        // so time spent in a skipped frame shows up in the next frame that is recorded.
        s_perf_cur.acquire_us += static_cast<uint32_t>(vk_perf_us_since(t0));
        // This result hands out no image and leaves the semaphore unsignalled, so there is nothing
        // to release before returning.
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            rebuild_swapchain();
            return false;
        }
        if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
            vk_result_ok(r, "vkAcquireNextImageKHR", &s_acquire_logged);
            return false;
        }
        if (r == VK_SUBOPTIMAL_KHR) s_sc_stale = 1;
        if (index >= s_sc_count) {
            release_acquired(slot);
            return false;
        }
    }
    // The fence is reset only once no early return is left. Had it been reset before a skipped
    // frame, nothing would signal it and the next wait on this slot would not end.
    p_vkResetFences(s_dev, 1, &s_fence[slot]);
    p_vkResetCommandBuffer(s_cmd[slot], 0);
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(s_cmd[slot], &bi);
    s_sc_layouts[index] = VK_IMAGE_LAYOUT_UNDEFINED;   // note 3
    *f = VkFrame{s_cmd[slot], s_sc_images[index], index, slot};
    return true;
}

static void sc_clear_black(const VkFrame& f)
{
    // Going through img_to brings the image from its UNDEFINED start into the layout that the
    // clear, the blit and the overlays use.
    img_to(f.cb, f.image, &s_sc_layouts[f.index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue black{};
    black.float32[3] = 1.0f;
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(f.cb, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    // The layout does not change here; the barrier only orders writes. The clear and the blit or
    // overlay copies after it are all transfer writes to the same pixels, and without it their
    // order on the GPU is not guaranteed.
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = f.image;
    b.subresourceRange = range;
    p_vkCmdPipelineBarrier(f.cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
}

// A pending screenshot's copy of the finished frame.
struct ShotCopy {
    char path[512];
    PlatFolder* folder;   // path is a name in it (the host's, until shot_done); null: path is a path
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map;
    bool pending;
};

static void shot_record(const VkFrame& f, ShotCopy* shot)
{
    shot->pending = false;
    // The usage test comes before shot_take, so a target that cannot be read does not take the
    // host's request away from it.
    if (s_hooks.shot_take == nullptr || !(s_sc_usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) return;
    // Once a request is taken it must be answered through shot_done exactly once: here when no
    // staging buffer can be made, in shot_write after a submit, or in finish_present when the
    // submit failed.
    if (!s_hooks.shot_take(shot->path, static_cast<int>(sizeof shot->path), &shot->folder)) return;
    const uint64_t bytes = static_cast<uint64_t>(s_sc_extent.width) * s_sc_extent.height * 4u;
    if (!make_staging(bytes, &shot->buf, &shot->mem, &shot->map)) {
        if (s_hooks.shot_done != nullptr) s_hooks.shot_done(0);
        return;
    }
    // This leaves the image in TRANSFER_SRC instead of TRANSFER_DST. finish_present reads the
    // tracked layout for its barrier, so it copes with either.
    img_to_src(f.cb, f.image, &s_sc_layouts[f.index]);
    VkBufferImageCopy region{};
    // The buffer row length is left at 0, meaning tightly packed rows; shot_write relies on this
    // when it gives w * 4 as the stride.
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {s_sc_extent.width, s_sc_extent.height, 1};
    p_vkCmdCopyImageToBuffer(f.cb, f.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, shot->buf, 1, &region);
    shot->pending = true;
}

// The frame's fence has signalled: the copy becomes a PNG.
static void shot_write(const VkFrame& f, ShotCopy* shot)
{
    if (!shot->pending) return;
    static int32_t s_logged;
    int ok = 0;
    // s_frame_idx has already moved on when this runs, so the fence is found through f.slot. The
    // wait makes a frame with a screenshot finish on the GPU before the present call returns.
    if (vk_result_ok(p_vkWaitForFences(s_dev, 1, &s_fence[f.slot], VK_TRUE, UINT64_MAX), "screenshot wait",
                     &s_logged)) {
        const int32_t w = static_cast<int32_t>(s_sc_extent.width), h = static_cast<int32_t>(s_sc_extent.height);
        uint32_t* px = static_cast<uint32_t*>(shot->map);
        if (!bgra_format()) {   // R, G, B, A bytes: swap R and B into 0xAARRGGBB words
            for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); i++) {
                const uint32_t p = px[i];
                // Bytes 11 22 33 FF (hex) read as the word 0xFF332211: the mask keeps FF and 22,
                // 11 moves up to red and 33 down to blue, giving 0xFF112233.
                px[i] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
            }
        }
        char err[600];
        ok = vram_png_write_argb_in(shot->folder, shot->path, px, w, h, w * 4, err, sizeof err) ? 1 : 0;
        if (!ok) vk_log("screenshot: %s", err);
    }
    // Reached whether or not the wait and the PNG succeeded, so the buffer is given back and the
    // host gets its answer, with 0 for a failure.
    staging_release(shot->buf, shot->mem);
    if (s_hooks.shot_done != nullptr) s_hooks.shot_done(ok);
}

static void record_statistics(void)
{
    s_perf_cur.f = s_present_idx++;
    s_perf_cur.qpc = vk_perf_counter();
    // The whole record is copied into the ring, overwriting the oldest entry once the ring is
    // full. Clearing s_perf_cur afterwards means work done between two presents counts towards the
    // later one.
    s_perf_ring[s_perf_head % VK_PERF_RING] = s_perf_cur;
    s_perf_head++;
    s_perf_cur = PerfFrame{};
}

// Overlays, the screenshot, the presentation transition, submit, present
// and telemetry; then the statistics.
static void finish_present(const VkFrame& f)
{
    static int32_t s_submit_logged, s_present_logged;
    // Order matters here: the overlays need the image in TRANSFER_DST, and the screenshot is
    // recorded after them so that it includes them.
    compose_overlays(f);
    host_osd_present_done();
    ShotCopy shot{};
    shot_record(f, &shot);
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    layout_scope(s_sc_layouts[f.index], nullptr, &b.srcAccessMask);
    b.oldLayout = static_cast<VkImageLayout>(s_sc_layouts[f.index]);
    b.newLayout = s_offscreen ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    b.dstAccessMask = s_offscreen ? VK_ACCESS_TRANSFER_READ_BIT : 0;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = f.image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The layouts are already equal when a screenshot of the offscreen target has left it in
    // TRANSFER_SRC, and then there is no transition to record.
    if (b.oldLayout != b.newLayout)
        p_vkCmdPipelineBarrier(f.cb, VK_PIPELINE_STAGE_TRANSFER_BIT,
                               s_offscreen ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &b);
    s_sc_layouts[f.index] = b.newLayout;
    p_vkEndCommandBuffer(f.cb);
    // The first command to touch the acquired image is a colour write in the present pass or a
    // transfer in the blit path. The semaphore has to hold back both stages; work in other stages
    // may start before the image is ready.
    const VkPipelineStageFlags wait_stage =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    // The offscreen target uses neither an acquire nor a present, so there is no semaphore to wait
    // for or signal.
    if (!s_offscreen) {
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &s_sem_acquire[f.slot];
        si.pWaitDstStageMask = &wait_stage;
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &s_sem_render[f.slot];
    }
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f.cb;
    const bool submitted = vk_result_ok(p_vkQueueSubmit(s_queue, 1, &si, s_fence[f.slot]), "frame submit",
                                        &s_submit_logged) != 0;
    if (!submitted) fence_after_failed_submit(f.slot);
    const uint64_t t0 = vk_perf_counter();
    psx_video_telemetry_compose(3, s_scale, 0, 0, static_cast<int32_t>(s_sc_extent.width),
                                static_cast<int32_t>(s_sc_extent.height), 0, 0);
    bool ok = submitted;
    if (!s_offscreen && submitted) {
        VkPresentInfoKHR pi{};
        pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        // The presentation engine waits for the semaphore that the submit signals, so it does not
        // show the image before its commands are done. This is why a failed submit must not be
        // followed by a present.
        pi.waitSemaphoreCount = 1;
        pi.pWaitSemaphores = &s_sem_render[f.slot];
        pi.swapchainCount = 1;
        pi.pSwapchains = &s_swapchain;
        pi.pImageIndices = &f.index;
        const VkResult r = p_vkQueuePresentKHR(s_queue, &pi);
        ok = r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR;
        // Both results ask for a new swapchain, but it is only marked here and rebuilt at the next
        // acquire_present. Suboptimal still counts as a presented frame; out of date does not.
        if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) s_sc_stale = 1;
        if (r == VK_ERROR_DEVICE_LOST) vk_result_ok(r, "vkQueuePresentKHR", &s_present_logged);
    }
    psx_video_telemetry_present(ok ? 1u : 0u);
    s_perf_cur.present_us += static_cast<uint32_t>(vk_perf_us_since(t0));
    // The slot advances even after a failed submit, which is why fence_after_failed_submit leaves
    // that slot a signalled fence to find on its next turn.
    s_frame_idx++;
    if (submitted) {
        // Waiting for the fence and writing the PNG come after the present, so a screenshot does
        // not hold back the picture it shows.
        shot_write(f, &shot);
    } else if (shot.pending) {   // taken and never written: said done, failed, so its waiter and folder are let go
        staging_release(shot.buf, shot.mem);
        if (s_hooks.shot_done != nullptr) s_hooks.shot_done(0);
    }
    record_statistics();
}

// Present flushes everything and waits (note 2).
static void flush_and_sync(void)
{
    // The uploads and batches go out before the sync; work still held back at that point would be
    // missing from the picture.
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
}

static VkFilter filter_of(int32_t linear) { return linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }

static void blit_to(const VkFrame& f, VkImage src, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1,
                    const VkPresentRect& r, int32_t linear)
{
    // The blit covers only the rectangle r, so the clear supplies the bars and gives the UNDEFINED
    // image defined contents. The source must already be in TRANSFER_SRC_OPTIMAL.
    sc_clear_black(f);
    VkImageBlit blit{};
    blit.srcSubresource = blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[0] = {sx0, sy0, 0};
    blit.srcOffsets[1] = {sx1, sy1, 1};
    blit.dstOffsets[0] = {r.x0, r.y0, 0};
    blit.dstOffsets[1] = {r.x1, r.y1, 1};
    // An empty rectangle leaves the frame black. Reversed corners are refused too, as
    // vkCmdBlitImage would take them as a request to mirror the picture.
    if (sx1 > sx0 && sy1 > sy0 && r.x1 > r.x0 && r.y1 > r.y0)
        p_vkCmdBlitImage(f.cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, f.image,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, filter_of(linear));
}

static VkPresentRect window_rect(int32_t num, int32_t den)
{
    return vk_letterbox(num, den, static_cast<int32_t>(s_sc_extent.width), static_cast<int32_t>(s_sc_extent.height));
}

//---- entry points -----------------------------------------------------------------------------------------------

int32_t present_vram(int32_t x, int32_t y, int32_t w, int32_t h, int32_t linear, int32_t force_4_3)
{
    if (!s_ctx_ok) return 0;
    flush_and_sync();
    VkFrame f;
    // A skipped frame still returns 1; 0 is kept for a renderer without a working context.
    if (!acquire_present(&f)) return 1;
    const VkPresentRect r = force_4_3 ? window_rect(4, 3) : window_rect(s_aspect_num, s_aspect_den);
    img_to_shader(f.cb, s_vram_img, &s_vram_layout);
    if (pp_ready()) {
        // x, y, w and h are unscaled VRAM units of a 1024x512 area, and normalising removes the
        // need for s_scale: x = 320 with w = 320 gives 0.3125 to 0.625. The blit below works in
        // texels and therefore multiplies by s_scale.
        const PresentPush push{{static_cast<float>(x) / 1024.0f, static_cast<float>(y) / 512.0f,
                                static_cast<float>(x + w) / 1024.0f, static_cast<float>(y + h) / 512.0f}};
        const bool drawn = pp_draw(f, s_vram_view, linear, r, push);
        // Recorded whether or not the pass drew, so the VRAM image ends in TRANSFER_SRC on every
        // path and the blit fallback can read it.
        img_to_src(f.cb, s_vram_img, &s_vram_layout);
        if (drawn) {
            finish_present(f);
            return 1;
        }
    }
    img_to_src(f.cb, s_vram_img, &s_vram_layout);
    blit_to(f, s_vram_img, x * s_scale, y * s_scale, (x + w) * s_scale, (y + h) * s_scale, r, linear);
    finish_present(f);
    return 1;
}

int32_t present_wide(int32_t base, int32_t y, int32_t h, int32_t linear)
{
    // The tests that return 0 all come before the flush and the acquire, so 0 means nothing was
    // touched; 1 also covers a skipped frame.
    if (!s_ctx_ok || !s_ready || s_wide_w <= 0) return 0;
    const int32_t slot = wide_slot_of_base(base);
    if (slot < 0) return 0;
    flush_and_sync();
    VkFrame f;
    if (!acquire_present(&f)) return 1;
    // The width without the extra strip on each side. With s_wide_w = 426 and s_wide_offset = 53
    // it is 320, and the ratio is 1704:960; in a rectangle of that size the middle 320 columns
    // take 1280 of 1704 pixels by 960 lines, which is 4:3. If the strips leave nothing, the whole
    // width is taken as 4:3.
    int32_t e = s_wide_w - 2 * s_wide_offset;
    if (e <= 0) e = s_wide_w;
    const VkPresentRect r = window_rect(4 * s_wide_w, 3 * e);   // the 4:3 part keeps a 4:3 shape
    img_to_shader(f.cb, s_wide_img[slot], &s_wide_layout[slot]);
    if (pp_ready()) {
        const PresentPush push{{0.0f, static_cast<float>(y) / 512.0f, 1.0f, static_cast<float>(y + h) / 512.0f}};
        const bool drawn = pp_draw(f, s_wide_view[slot], linear, r, push);
        // Both paths put the surface back into its colour-attachment layout after reading it, so
        // it is ready to be drawn into again.
        img_to_color(f.cb, s_wide_img[slot], &s_wide_layout[slot]);
        if (drawn) {
            finish_present(f);
            return 1;
        }
    }
    img_to_src(f.cb, s_wide_img[slot], &s_wide_layout[slot]);
    // A blit may not read outside its source image, so the rows are limited to 0..512 * s_scale;
    // the present pass gets the same effect from its clamping sampler. With y = 500, h = 24 and a
    // scale of 2, the end 1048 becomes 1024.
    const int32_t y0 = y * s_scale < 0 ? 0 : y * s_scale;
    const int32_t y1 = (y + h) * s_scale > 512 * s_scale ? 512 * s_scale : (y + h) * s_scale;
    blit_to(f, s_wide_img[slot], 0, y0, s_wide_w * s_scale, y1, r, linear);
    img_to_color(f.cb, s_wide_img[slot], &s_wide_layout[slot]);
    finish_present(f);
    return 1;
}

void present_blank(void)
{
    if (!s_ctx_ok) return;
    flush_and_sync();
    VkFrame f;
    if (!acquire_present(&f)) return;
    // The frame has no source picture, but finish_present still adds the overlays and serves a
    // waiting screenshot.
    sc_clear_black(f);
    finish_present(f);
}

static void free_cpu_frame_cache(void)
{
    // The GPU must no longer use these objects when this runs. It also copes with a half-made
    // pair, since each handle is tested on its own.
    if (s_cpres_img != VK_NULL_HANDLE) p_vkDestroyImage(s_dev, s_cpres_img, nullptr);
    if (s_cpres_imem != VK_NULL_HANDLE) p_vkFreeMemory(s_dev, s_cpres_imem, nullptr);
    s_cpres_img = VK_NULL_HANDLE;
    s_cpres_imem = VK_NULL_HANDLE;
    if (s_cpres_buf != VK_NULL_HANDLE) staging_destroy(s_cpres_buf, s_cpres_mem);
    s_cpres_buf = VK_NULL_HANDLE;
    s_cpres_mem = VK_NULL_HANDLE;
    s_cpres_map = nullptr;
    s_cpres_w = s_cpres_h = 0;
    // The next image starts out in this layout; a leftover value would make the first barrier name
    // a layout the new image is not in.
    s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

void present_cpu(const uint32_t* pixels, int32_t w, int32_t h, int32_t linear, int32_t force_4_3)
{
    // Unusable input still shows a black frame, so the window does not keep the last picture.
    if (!s_ctx_ok || pixels == nullptr || w <= 0 || h <= 0) {
        present_blank();
        return;
    }
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
    if (w != s_cpres_w || h != s_cpres_h) {
        // The old image and buffer are destroyed next, so no submitted work may still refer to
        // them.
        p_vkQueueWaitIdle(s_queue);
        free_cpu_frame_cache();
        const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u;
        // The size limit is tested first, so an oversized frame allocates nothing. On any failure
        // the parts already made are freed and the stored size stays 0, which makes the next call
        // try again.
        if (w > 16384 || h > 16384 || !vk_make_host_buffer(bytes, &s_cpres_buf, &s_cpres_mem, &s_cpres_map) ||
            !make_image(VK_FORMAT_B8G8R8A8_UNORM, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                        &s_cpres_img, &s_cpres_imem, nullptr)) {
            free_cpu_frame_cache();
            present_blank();
            return;
        }
        s_cpres_w = w;
        s_cpres_h = h;
    }
    // Writing before the acquire is allowed because the last present_cpu ended with an idle queue.
    // If the acquire then skips the frame, the next call simply overwrites these pixels.
    std::memcpy(s_cpres_map, pixels, static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
    VkFrame f;
    if (!acquire_present(&f)) return;
    img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    p_vkCmdCopyBufferToImage(f.cb, s_cpres_buf, s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    img_to_src(f.cb, s_cpres_img, &s_cpres_layout);
    const VkPresentRect box = force_4_3 ? window_rect(4, 3) : window_rect(s_aspect_num, s_aspect_den);
    // This path does not try the present pass: the image was made with transfer usage only and
    // cannot be sampled. vk_cpu_frame_rect narrows the letterbox for frames shorter than 240
    // lines.
    blit_to(f, s_cpres_img, 0, 0, w, h, vk_cpu_frame_rect(box, h), linear);
    finish_present(f);
    p_vkQueueWaitIdle(s_queue);   // the staging buffer is filled again next frame
}

void vk_present_shutdown(void)
{
    // The device must still exist and have finished its work, as nothing here waits. Destroying
    // the pool frees both descriptor sets with it, so their handles are only cleared below.
    pp_release_swapchain();
    if (s_pp_pool != VK_NULL_HANDLE) p_vkDestroyDescriptorPool(s_dev, s_pp_pool, nullptr);
    if (s_pp_pl != VK_NULL_HANDLE) p_vkDestroyPipelineLayout(s_dev, s_pp_pl, nullptr);
    if (s_pp_dsl != VK_NULL_HANDLE) p_vkDestroyDescriptorSetLayout(s_dev, s_pp_dsl, nullptr);
    for (VkShaderModule* m : {&s_pp_vs, &s_pp_fs})
        if (*m != VK_NULL_HANDLE) p_vkDestroyShaderModule(s_dev, *m, nullptr);
    for (VkSampler* smp : {&s_pp_near, &s_pp_lin})
        if (*smp != VK_NULL_HANDLE) p_vkDestroySampler(s_dev, *smp, nullptr);
    s_pp_pool = VK_NULL_HANDLE;
    s_pp_pl = VK_NULL_HANDLE;
    s_pp_dsl = VK_NULL_HANDLE;
    s_pp_vs = s_pp_fs = VK_NULL_HANDLE;
    s_pp_near = s_pp_lin = VK_NULL_HANDLE;
    s_pp_ds[0] = s_pp_ds[1] = VK_NULL_HANDLE;
    // Lets the present pass be tried again when the renderer is next started.
    s_pp_failed = 0;
    free_cpu_frame_cache();
    for (int i = 0; i < 2; i++) {
        if (s_osd_buf[i] != VK_NULL_HANDLE) staging_destroy(s_osd_buf[i], s_osd_mem[i]);
        s_osd_buf[i] = VK_NULL_HANDLE;
        s_osd_mem[i] = VK_NULL_HANDLE;
        s_osd_map[i] = nullptr;
        s_osd_cap[i] = 0;
    }
    s_perf_cur = PerfFrame{};
    s_perf_head = 0;
    s_present_idx = 0;
    s_sc_stale = 0;
}

//---- statistics ------------------------------------------------------------------------------------------------

int32_t perf_json(char* buf, int32_t size, int32_t max_frames)
{
    if (buf == nullptr || size <= 0) return 0;
    // Three bytes are the smallest useful buffer, for "[]" and the terminator; anything smaller
    // gets an empty string and a length of 0.
    if (size < 3) {   // not even "[]" fits
        buf[0] = '\0';
        return 0;
    }
    int32_t len = 0;
    buf[len++] = '[';
    // Until the ring has filled once, only s_perf_head entries hold data.
    uint32_t count = s_perf_head < VK_PERF_RING ? s_perf_head : VK_PERF_RING;
    if (max_frames < 0) max_frames = 0;
    if (static_cast<uint32_t>(max_frames) < count) count = static_cast<uint32_t>(max_frames);
    for (uint32_t i = 0; i < count; i++) {
        // Picks the newest count records and goes through them oldest first: with s_perf_head = 10
        // and count = 3 the entries are 7, 8 and 9, each modulo the ring size.
        const PerfFrame& p = s_perf_ring[(s_perf_head - count + i) % VK_PERF_RING];
        char rec[512];
        const int n = std::snprintf(
            rec, sizeof rec,
            "%s{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,\"alloc\":%u,\"alloc_kb\":%u,"
            "\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,\"blit\":%u,\"upload\":%u,\"copy\":%u,\"geo\":%u,"
            "\"tex\":%u,\"wide\":%u,\"wclr\":%u}",
            i == 0 ? "" : ",", p.f, static_cast<unsigned long long>(p.qpc), p.wait_us, p.acquire_us, p.present_us,
            p.alloc, p.alloc_kb, p.oneshot, p.submit, p.sync, p.pack, p.blit, p.upload, p.copy, p.geo, p.tex, p.wide,
            p.wclr);
        // A record goes in whole, with room left for "]" and the terminator, or not at all.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof rec || static_cast<int64_t>(len) + n + 2 > size) break;
        std::memcpy(buf + len, rec, static_cast<size_t>(n));
        len += n;
    }
    // Every record left room for this bracket and the terminator, so the text is closed properly
    // even when the loop stopped early. As the oldest go in first, it is the newest records that a
    // small buffer loses. The returned length leaves out the terminator.
    buf[len++] = ']';
    buf[len] = '\0';
    return len;
}

void set_present_host_hooks(const VkPresentHostHooks* hooks)
{
    // The hooks are copied. Null clears them all, after which no screenshot is taken and a menu
    // comes only from the overlay sources.
    s_hooks = hooks != nullptr ? *hooks : VkPresentHostHooks{};
}

}  // namespace vkr

//---- public entry points --------------------------------------------------------------------------------------

using namespace vkr;

int32_t vk_renderer_present_vram(int32_t x, int32_t y, int32_t w, int32_t h, int32_t linear, int32_t force_4_3)
{
    return present_vram(x, y, w, h, linear, force_4_3);
}

int32_t vk_renderer_present_wide(int32_t base, int32_t y, int32_t h, int32_t linear)
{
    return present_wide(base, y, h, linear);
}

void vk_renderer_present_cpu(const uint32_t* pixels, int32_t w, int32_t h, int32_t linear, int32_t force_4_3)
{
    present_cpu(pixels, w, h, linear, force_4_3);
}

void vk_renderer_present_blank(void) { present_blank(); }

void vk_renderer_set_display_aspect(int32_t num, int32_t den)
{
    // A ratio with a zero or negative side becomes 4:3, as in vk_letterbox. The new shape applies
    // from the next present without a rebuild, since the rectangle is worked out for each frame.
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    s_aspect_num = num;
    s_aspect_den = den;
}

int32_t vk_perf_json(char* buf, int32_t size, int32_t max_frames) { return perf_json(buf, size, max_frames); }

void vk_renderer_set_present_host_hooks(const VkPresentHostHooks* hooks) { set_present_host_hooks(hooks); }

int32_t vk_renderer_screenshots_supported(void)
{
    // The same usage test as in shot_record, so a 1 means that a request would not be turned down
    // for the kind of target.
    return s_ctx_ok && (s_sc_usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0 ? 1 : 0;
}

static void ops_present_blank(void) { present_blank(); }
static void ops_present_cpu(const uint32_t* px, int32_t w, int32_t h, int32_t filter, int32_t native43)
{
    present_cpu(px, w, h, filter, native43);
}
static int32_t ops_present_wide(int32_t base, int32_t y, int32_t h, int32_t filter)
{
    return present_wide(base, y, h, filter);
}
static void ops_present_vram(int32_t x, int32_t y, int32_t w, int32_t h, int32_t filter, int32_t native43)
{
    // The table's entry returns nothing, so the result that tells a missing context from a handled
    // frame is dropped here.
    present_vram(x, y, w, h, filter, native43);
}

const VkPresenterOps* vk_presenter_get(void)
{
    // The table is static, so the returned pointer stays valid. Its entries are set by position
    // and must keep the field order of VkPresenterOps.
    static const VkPresenterOps k_ops = {ops_present_blank, ops_present_cpu, ops_present_wide, ops_present_vram};
    return &k_ops;
}
