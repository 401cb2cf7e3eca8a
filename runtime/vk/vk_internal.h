// vk_internal.h - the Vulkan renderer's module-wide state, its entry-point
// table and the routines the module's files share.
//
// The renderer keeps its whole state in these variables (the s_ prefix marks
// them as private to runtime/vk; they are not static only because the
// module's files share them). Everything runs on the emulation thread and
// nothing is locked. The file that owns a group defines it: vk_context.cpp
// the device, images, recording and staging; vk_pipelines.cpp the pipeline
// cache; vk_coherence.cpp the upload queue and dirty state; vk_draw.cpp the
// drawing state and batches; vk_wide.cpp the native-wide surfaces;
// vk_present.cpp presentation and the frame statistics.
//
// Two copies of VRAM exist: the CPU copy (s_vram, the GPU core's words, kept
// by the software rasteriser's transfer functions) and the GPU copy (the
// scaled RGBA image s_vram_img with its R16 raw mirror and the stencil bit
// that mirrors bit 15). vk_coherence.cpp keeps them equal where either is
// read.
//
// Sections: entry points, device, swapchain and frames, work recording,
// images, descriptors and pipelines, buffers and staging, statistics,
// coherence, drawing state, batches, native-wide surfaces, presentation,
// shared routines, pure choices.
#pragma once
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "psx_vk.h"

struct SDL_Window;

// Everything the module's files share lives in namespace vkr (the OpenGL
// renderer owns the same plain names).
namespace vkr {

extern const GpuRenderBackend VK_BACKEND;   // "vulkan"

// Every failure is one line on standard output: "vandrosel: vulkan: <text>".
void vk_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

//---- entry points ----------------------------------------------------------------------------------
// Each function is resolved by name into p_ plus its Vulkan name. The second
// column is 1 for the functions only a window's surface and swapchain need
// (the offscreen device resolves them when it can and never calls them).
#define VK_PROCS_GLOBAL(X)                                                                                 \
    X(vkCreateInstance, 0)                                                                                 \
    X(vkEnumerateInstanceExtensionProperties, 0)                                                           \
    X(vkEnumerateInstanceLayerProperties, 0)

#define VK_PROCS_INSTANCE(X)                                                                               \
    X(vkDestroyInstance, 0)                                                                                \
    X(vkEnumeratePhysicalDevices, 0)                                                                       \
    X(vkGetPhysicalDeviceProperties, 0)                                                                    \
    X(vkGetPhysicalDeviceQueueFamilyProperties, 0)                                                         \
    X(vkGetPhysicalDeviceMemoryProperties, 0)                                                              \
    X(vkGetPhysicalDeviceFormatProperties, 0)                                                              \
    X(vkGetPhysicalDeviceFeatures, 0)                                                                      \
    X(vkGetPhysicalDeviceSurfaceSupportKHR, 1)                                                             \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR, 1)                                                        \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR, 1)                                                             \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR, 1)                                                        \
    X(vkCreateDevice, 0)                                                                                   \
    X(vkDestroySurfaceKHR, 1)                                                                              \
    X(vkGetDeviceProcAddr, 0)

#define VK_PROCS_DEBUG(X)                                                                                  \
    X(vkCreateDebugUtilsMessengerEXT, 0)                                                                   \
    X(vkDestroyDebugUtilsMessengerEXT, 0)

#define VK_PROCS_DEVICE(X)                                                                                 \
    X(vkDestroyDevice, 0)                                                                                  \
    X(vkGetDeviceQueue, 0)                                                                                 \
    X(vkDeviceWaitIdle, 0)                                                                                 \
    X(vkQueueWaitIdle, 0)                                                                                  \
    X(vkCreateSwapchainKHR, 1)                                                                             \
    X(vkDestroySwapchainKHR, 1)                                                                            \
    X(vkGetSwapchainImagesKHR, 1)                                                                          \
    X(vkAcquireNextImageKHR, 1)                                                                            \
    X(vkQueuePresentKHR, 1)                                                                                \
    X(vkCreateImageView, 0)                                                                                \
    X(vkDestroyImageView, 0)                                                                               \
    X(vkCreateImage, 0)                                                                                    \
    X(vkDestroyImage, 0)                                                                                   \
    X(vkGetImageMemoryRequirements, 0)                                                                     \
    X(vkBindImageMemory, 0)                                                                                \
    X(vkCreateBuffer, 0)                                                                                   \
    X(vkDestroyBuffer, 0)                                                                                  \
    X(vkGetBufferMemoryRequirements, 0)                                                                    \
    X(vkBindBufferMemory, 0)                                                                               \
    X(vkAllocateMemory, 0)                                                                                 \
    X(vkFreeMemory, 0)                                                                                     \
    X(vkMapMemory, 0)                                                                                      \
    X(vkUnmapMemory, 0)                                                                                    \
    X(vkCreateCommandPool, 0)                                                                              \
    X(vkDestroyCommandPool, 0)                                                                             \
    X(vkResetCommandPool, 0)                                                                               \
    X(vkAllocateCommandBuffers, 0)                                                                         \
    X(vkFreeCommandBuffers, 0)                                                                             \
    X(vkBeginCommandBuffer, 0)                                                                             \
    X(vkEndCommandBuffer, 0)                                                                               \
    X(vkResetCommandBuffer, 0)                                                                             \
    X(vkQueueSubmit, 0)                                                                                    \
    X(vkCreateSemaphore, 0)                                                                                \
    X(vkDestroySemaphore, 0)                                                                               \
    X(vkCreateFence, 0)                                                                                    \
    X(vkDestroyFence, 0)                                                                                   \
    X(vkWaitForFences, 0)                                                                                  \
    X(vkResetFences, 0)                                                                                    \
    X(vkCmdPipelineBarrier, 0)                                                                             \
    X(vkCmdClearColorImage, 0)                                                                             \
    X(vkCmdClearDepthStencilImage, 0)                                                                      \
    X(vkCmdCopyBufferToImage, 0)                                                                           \
    X(vkCmdCopyImageToBuffer, 0)                                                                           \
    X(vkCmdBlitImage, 0)                                                                                   \
    X(vkCmdCopyImage, 0)                                                                                   \
    X(vkCreateRenderPass, 0)                                                                               \
    X(vkDestroyRenderPass, 0)                                                                              \
    X(vkCreateFramebuffer, 0)                                                                              \
    X(vkDestroyFramebuffer, 0)                                                                             \
    X(vkCreateShaderModule, 0)                                                                             \
    X(vkDestroyShaderModule, 0)                                                                            \
    X(vkCreatePipelineLayout, 0)                                                                           \
    X(vkDestroyPipelineLayout, 0)                                                                          \
    X(vkCreateGraphicsPipelines, 0)                                                                        \
    X(vkCreateComputePipelines, 0)                                                                         \
    X(vkDestroyPipeline, 0)                                                                                \
    X(vkCreateDescriptorSetLayout, 0)                                                                      \
    X(vkDestroyDescriptorSetLayout, 0)                                                                     \
    X(vkCreateDescriptorPool, 0)                                                                           \
    X(vkDestroyDescriptorPool, 0)                                                                          \
    X(vkAllocateDescriptorSets, 0)                                                                         \
    X(vkUpdateDescriptorSets, 0)                                                                           \
    X(vkCreateSampler, 0)                                                                                  \
    X(vkDestroySampler, 0)                                                                                 \
    X(vkCmdBeginRenderPass, 0)                                                                             \
    X(vkCmdEndRenderPass, 0)                                                                               \
    X(vkCmdBindPipeline, 0)                                                                                \
    X(vkCmdBindVertexBuffers, 0)                                                                           \
    X(vkCmdBindDescriptorSets, 0)                                                                          \
    X(vkCmdPushConstants, 0)                                                                               \
    X(vkCmdSetViewport, 0)                                                                                 \
    X(vkCmdSetScissor, 0)                                                                                  \
    X(vkCmdSetStencilReference, 0)                                                                         \
    X(vkCmdDispatch, 0)                                                                                    \
    X(vkCmdDraw, 0)                                                                                        \
    X(vkCmdClearAttachments, 0)

#define VK_PROC_DECLARE(name, surface_only) extern PFN_##name p_##name;
VK_PROCS_GLOBAL(VK_PROC_DECLARE)
VK_PROCS_INSTANCE(VK_PROC_DECLARE)
VK_PROCS_DEBUG(VK_PROC_DECLARE)
VK_PROCS_DEVICE(VK_PROC_DECLARE)
#undef VK_PROC_DECLARE
extern PFN_vkGetInstanceProcAddr p_vkGetInstanceProcAddr;

//---- device ------------------------------------------------------------------------------------------
extern SDL_Window*              s_win;        // null on the offscreen device
extern VkInstance               s_instance;
extern VkSurfaceKHR             s_surface;    // null on the offscreen device
extern VkPhysicalDevice         s_phys;
extern uint32_t                 s_qfam;
extern VkDevice                 s_dev;
extern VkQueue                  s_queue;
extern VkPhysicalDeviceMemoryProperties s_memprops;
extern VkDebugUtilsMessengerEXT s_debug_messenger;   // VANDROSEL_VK_DEBUG=1 only
extern int32_t  s_offscreen;        // 1: no surface; one present-target image stands in for the swapchain
extern int32_t  s_ctx_ok;           // 1 after a complete initialisation, 0 after shutdown
extern int32_t  s_ready;            // render targets, pipelines and vertex buffers exist
extern int32_t  s_device_lost;      // a submit, wait, acquire or present reported a lost device
extern int32_t  s_scale;            // internal scale 1..4; fixes the scaled images' sizes at initialisation
extern int32_t  s_texfilter;        // 0 nearest, 1 bilinear
extern uint16_t* s_vram;            // the CPU copy (1024 x 512 words), owned by the GPU core
extern uint32_t s_validation_errors;  // error messages the debug messenger saw

//---- swapchain and frames -------------------------------------------------------------------------
// The image arrays are sized from the count the driver made (which may be
// more than asked for); an index at or past s_sc_count is never used.
extern VkSwapchainKHR     s_swapchain;
extern VkSurfaceFormatKHR s_sc_format;
extern VkExtent2D         s_sc_extent;
extern VkImage*           s_sc_images;        // s_sc_count entries
extern uint32_t*          s_sc_layouts;       // tracked layout of each (offscreen target: the one image)
extern uint32_t           s_sc_count;
extern VkImageUsageFlags  s_sc_usage;         // the usage the images were made with
extern VkDeviceMemory     s_offscreen_mem;    // memory of the offscreen present target
extern VkCommandPool      s_cmd_pool;
extern VkCommandBuffer    s_cmd[2];
extern VkSemaphore        s_sem_acquire[2];
extern VkSemaphore        s_sem_render[2];
extern VkFence            s_fence[2];
extern uint32_t           s_frame_idx;        // frames presented; the slot of a frame is s_frame_idx & 1
extern int32_t            s_present_mode_req; // 1 MAILBOX wanted, 0 IMMEDIATE wanted (FIFO when absent)

//---- work recording ----------------------------------------------------------------------------------
inline constexpr uint32_t VK_PENDING_MAX = 1024;
extern VkCommandPool   s_work_pool;
extern VkCommandBuffer s_work_cb;       // null when nothing is being recorded
extern int32_t         s_work_pending;  // work submitted or recorded since the last wait
extern VkBuffer        s_pending_buf[VK_PENDING_MAX];
extern VkDeviceMemory  s_pending_mem[VK_PENDING_MAX];
extern uint32_t        s_pending_n;

//---- images ------------------------------------------------------------------------------------------
extern VkImage s_vram_img, s_raw_img, s_ds_img, s_scratch_img;
extern VkDeviceMemory s_vram_mem, s_raw_mem, s_ds_mem, s_scratch_mem;
extern VkImageView s_vram_view, s_raw_view, s_ds_view, s_scratch_view;
extern VkFormat s_ds_format;
// Tracked layouts: the layout each image is in at the end of the recorded commands.
extern uint32_t s_vram_layout, s_raw_layout, s_scratch_layout;
extern VkRenderPass  s_rpass;
extern VkFramebuffer s_fbo;
extern VkSampler     s_samp;

//---- descriptors and pipelines ----------------------------------------------------------------------
inline constexpr uint32_t VK_BLIT_SETS = 64;
inline constexpr uint32_t VK_PIPE_COUNT = 180;
enum : int32_t { VK_KIND_GEO = 0, VK_KIND_TEX = 1, VK_KIND_BLIT = 2 };
enum : int32_t { VK_MASK_NONE = 0, VK_MASK_CHECK = 1, VK_MASK_CHECK_SET = 2 };
extern VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
extern VkDescriptorPool      s_dpool;
extern VkDescriptorSet       s_ds_tex, s_ds_pack;
extern VkDescriptorSet       s_ds_blit_ring[VK_BLIT_SETS];
extern uint32_t              s_ds_blit_idx;
extern VkPipelineLayout      s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
extern VkShaderModule s_sm_geo_vs, s_sm_geo_fs, s_sm_tex_vs, s_sm_tex_fs, s_sm_blit_vs, s_sm_blit_fs;
extern VkPipeline     s_pipe_pack;
extern VkPipeline     s_pipe_cache[VK_PIPE_COUNT];

// Vertex formats and push-constant blocks, as the programs declare them.
struct GeoVertex {
    float x, y;
    float r, g, b, a;
};
static_assert(sizeof(GeoVertex) == 24, "six floats");
struct TexVertex {
    float x, y;
    float u, v;
    float r, g, b, a;
    float page_x, page_y;
    float clut_x, clut_y;
    float mode;
    float raw;
    float u_min, v_min, u_max, v_max;
    float w;
};
static_assert(sizeof(TexVertex) == 76, "nineteen floats");
struct GeoPush {
    float bias, x_offset, half_width;
};
static_assert(sizeof(GeoPush) == 12, "three floats");
struct TexPush {
    float   bias, x_offset, half_width;
    int32_t pass, set_mask, filter;
    int32_t pad[2];
    int32_t window[4];   // mask x, mask y, offset x, offset y (8-texel units)
};
static_assert(sizeof(TexPush) == 48, "window at 32");
struct BlitPush {
    float   bias;
    int32_t pass, set_mask, divisor;
    int32_t src_offset[2];
    int32_t pad[2];
    int32_t rect[4];     // x0, y0, x1, y1 in VRAM pixels, x1 and y1 exclusive
};
static_assert(sizeof(BlitPush) == 48, "rect at 32");
struct PackPush {
    int32_t scale, x0, y0;
};
static_assert(sizeof(PackPush) == 12, "three ints");

//---- buffers and staging ------------------------------------------------------------------------------
inline constexpr uint32_t VK_GEO_RING = 65536;    // GeoVertex entries in s_vbuf
inline constexpr uint32_t VK_TEX_RING = 24576;    // TexVertex entries in s_tbuf
inline constexpr uint32_t VK_STAGING_SLOTS = 16;
extern VkBuffer s_vbuf, s_tbuf;
extern VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
extern GeoVertex* s_vmap;
extern TexVertex* s_tmap;
struct StagingSlot {
    VkBuffer       buffer;   // null: an empty slot
    VkDeviceMemory memory;
    uint64_t       size;     // bytes
    void*          mapped;
    uint8_t        in_use;
};
extern StagingSlot s_staging_cache[VK_STAGING_SLOTS];
// While above 0, make_staging fails and counts it down: a staging shortage
// the tests inject (nothing else sets it).
extern int32_t s_staging_fail_count;

//---- statistics ----------------------------------------------------------------------------------------
// One record per presented frame; every counter accumulates in s_perf_cur
// between two presents.
struct PerfFrame {
    uint32_t f;
    uint32_t pad0;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us;
    uint32_t alloc, alloc_kb, oneshot, submit, sync, pack, blit, upload, copy, geo, tex, wide, wclr;
};
static_assert(sizeof(PerfFrame) == 80, "the record's fixed layout");
extern PerfFrame s_perf_cur;

//---- coherence -------------------------------------------------------------------------------------------
inline constexpr int32_t VK_UPQ_CAP = 64;
inline constexpr int32_t VK_SKIP_CAP = 16;
struct UploadRect {
    int32_t x1, y1, x2, y2;   // inclusive VRAM pixels
};
struct DirtyRect {
    int32_t active;
    int32_t x1, y1, x2, y2;   // inclusive
};
// The rectangles of the CPU copy the GPU copy still lacks.
struct VkUploadQueue {
    UploadRect r[VK_UPQ_CAP];
    int32_t    n;
};
extern VkUploadQueue s_upq;
extern int32_t   s_gpu_dirty;        // the GPU copy holds pixels the CPU copy lacks
extern DirtyRect s_pack_dirty;       // drawn on the GPU since the last pack
extern int32_t   s_depth24_skip_up;  // the display was in 24-bit mode at the last upload decision
// Movie frames kept on the CPU only while the display shows 24-bit colour:
// a read-back leaves them alone, and they are uploaded when the display
// leaves 24-bit mode.
extern VkUploadQueue s_skipped;

//---- drawing state -------------------------------------------------------------------------------------
extern int32_t s_semi_en, s_semi_mode;
extern int32_t s_mask_set, s_mask_check;
extern int32_t s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int32_t s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int32_t s_da_x1, s_da_y1, s_da_x2, s_da_y2;
extern float   s_pc_x[3], s_pc_y[3];
extern int32_t s_pc_valid;
extern float   s_pq[3];
extern int32_t s_pq_valid;

//---- batches -----------------------------------------------------------------------------------------------
extern uint32_t s_vbase, s_vcount;
extern int32_t  s_geo_semi, s_geo_mask, s_geo_check;   // the key; s_geo_semi -2 = none
extern DirtyRect s_geo_bbox;
extern int32_t  s_geo_mirror_suppress;
extern uint32_t s_tbase, s_tcount;
extern int32_t  s_tb_semi, s_tb_mask, s_tb_check, s_tb_filter;
extern int32_t  s_tb_twin[4];

//---- native-wide surfaces (vk_wide.cpp) ------------------------------------------------------------------
inline constexpr int32_t VK_WIDE_SLOTS = 4;
extern int32_t s_wide_w, s_wide_offset;   // surface width and the 4:3 area's left offset, VRAM pixels; 0 = off
extern VkImage s_wide_img[VK_WIDE_SLOTS], s_wide_ds_img[VK_WIDE_SLOTS];
extern VkDeviceMemory s_wide_mem[VK_WIDE_SLOTS], s_wide_ds_mem[VK_WIDE_SLOTS];
extern VkImageView s_wide_view[VK_WIDE_SLOTS], s_wide_ds_view[VK_WIDE_SLOTS];
extern VkFramebuffer s_wide_fb[VK_WIDE_SLOTS];
extern uint32_t s_wide_layout[VK_WIDE_SLOTS];
extern int32_t s_wide_base[VK_WIDE_SLOTS];   // the VRAM x a slot stands for; -1 free
extern int32_t s_wide_cur, s_wide_cur_base;  // current slot (-1 none) and the base it was chosen for
extern int32_t s_view_enabled, s_view_shift, s_view_pad_left, s_view_pad_right;

//---- presentation (vk_present.cpp) ------------------------------------------------------------------------
inline constexpr uint32_t VK_PERF_RING = 256;
extern int32_t   s_aspect_num, s_aspect_den;   // the display aspect, 4:3 by default
extern PerfFrame s_perf_ring[VK_PERF_RING];
extern uint32_t  s_perf_head;                  // frames recorded so far
extern uint32_t  s_present_idx;                // presents so far
extern int32_t   s_pp_failed;                  // the present pass could not be set up; blits until shutdown
extern uint32_t  s_sc_rebuilds;                // swapchains rebuilt after an out-of-date acquire
extern int32_t   s_cpres_w, s_cpres_h;         // the CPU-frame image's size; 0 when there is none
extern VkBuffer  s_osd_buf[2];                 // the overlay pixels of each frame slot
extern int32_t   s_pp_fail_setup;              // tests: the present pass's set-up fails
// Where the overlay images come from (the product's functions; tests install
// their own). A null menu_image asks the host hooks' menu overlay.
struct VkOverlaySources {
    int (*osd_image)(const uint32_t** pixels, int* width, int* height);
    int (*volume_image)(const uint32_t** pixels, int* width, int* height);
    int (*rewind_image)(const uint32_t** pixels, int* width, int* height);
    float (*rewind_slide)(void);
    int (*menu_image)(const uint32_t** pixels, int* width, int* height);
};
void vk_present_set_overlay_sources(const VkOverlaySources* src);   // null: the product's
enum : int32_t { VK_OVERLAY_OSD = 0, VK_OVERLAY_VOLUME = 1, VK_OVERLAY_REWIND = 2, VK_OVERLAY_MENU = 3 };
struct VkPresentRect {
    int32_t x0, y0, x1, y1;   // x1, y1 exclusive
};
void vk_present_shutdown(void);   // every presentation object freed, the statistics emptied
void pp_release_swapchain(void);  // the present pass's per-swapchain objects

//---- shared routines ---------------------------------------------------------------------------------------
// Initialisation pieces (vk_context.cpp).
int32_t make_image(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage,
                   VkImageAspectFlags aspect, VkImage* image, VkDeviceMemory* memory, VkImageView* view);
int32_t create_buffer_mapped(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** mapping);
// A host-visible transfer buffer of exactly size bytes outside the staging
// cache (freed with staging_destroy); 0 without a log line.
int32_t vk_make_host_buffer(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** mapping);
int32_t make_staging(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** mapping);
void    staging_release(VkBuffer buffer, VkDeviceMemory memory);
void    staging_destroy(VkBuffer buffer, VkDeviceMemory memory);
int32_t vk_make_framebuffer(VkImageView colour, VkImageView ds, uint32_t width, uint32_t height, VkFramebuffer* out);
VkShaderModule vk_shader_module(const uint32_t* code, size_t bytes);
// A fresh colour image and its depth-stencil partner cleared to zero: the
// colour image left in COLOR_ATTACHMENT_OPTIMAL, the other in
// DEPTH_STENCIL_ATTACHMENT_OPTIMAL.
void    vk_clear_surface_pair(VkCommandBuffer cb, VkImage colour, uint32_t* colour_layout, VkImage depth_stencil);
int32_t create_swapchain(void);
void    destroy_swapchain(void);
int32_t vk_renderer_validation_errors(void);   // error messages the debug messenger has seen in this process
// Keeps a staging buffer that recorded work still reads until the next synchronisation.
void    staging_release_later(VkBuffer buffer, VkDeviceMemory memory);

// The one-shot work command buffer, begun on first use (counts oneshot);
// null when it cannot be had, reported once: the caller skips its work.
VkCommandBuffer vk_work_cb(void);
void    vk_gpu_sync_internal(void);
// 1 when a result is a success; a lost device makes the renderer not ready
// ("device lost", once), any other failure is logged once per site.
int32_t vk_result_ok(VkResult r, const char* what, int32_t* logged);

// Stage (may be null) and access of a layout as a barrier's source or destination.
void layout_scope(uint32_t layout, VkPipelineStageFlags* stage, VkAccessFlags* access);
void img_to(VkCommandBuffer cb, VkImage image, uint32_t* layout, VkImageLayout next);
void img_to_src(VkCommandBuffer cb, VkImage image, uint32_t* layout);
void img_to_color(VkCommandBuffer cb, VkImage image, uint32_t* layout);
void img_to_shader(VkCommandBuffer cb, VkImage image, uint32_t* layout);
void begin_geo_pass(VkCommandBuffer cb);
// The same two write-after-write barriers on any colour and depth-stencil pair.
void attachment_barriers(VkCommandBuffer cb, VkImage colour, VkImage depth_stencil);
float vk_bias(void);   // 0.5 / scale - 1/64: half a target pixel less 1/64 of a VRAM pixel

// Wide surfaces (vk_wide.cpp).
int32_t wide_surf_for(int32_t base);     // the slot for a base, made on first use; -1 none
int32_t wide_slot_of_base(int32_t base); // an existing slot only; -1 none
void    wide_pass_begin(VkCommandBuffer cb);   // the render pass on the current target
float   wide_x_offset(void);             // view_shift + s_wide_offset - s_wide_cur_base
void    wide_free_all(void);
void    wide_fill_centre(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour15);   // see vk_wide.cpp (5)
void    vk_wide_reset(void);             // every surface freed, wide rendering and the view off

// Pipelines (vk_pipelines.cpp).
VkPipeline get_pipeline(int32_t kind, int32_t blend, int32_t mask, int32_t nocolor);
void       vk_pipelines_destroy(void);

// Coherence (vk_coherence.cpp).
void up_add(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void up_add_transfer(int32_t x, int32_t y, int32_t w, int32_t h);
void flush_cpu_upload(void);
void pack_flush(void);
void vk_readback(void);
void vk_pack_dirty_add(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void vk_coherence_reset(void);   // queue, skip list and dirty state emptied
// The next blit ring set, pointed at a view in SHADER_READ_ONLY layout (a
// full ring synchronises first, which ends the work command buffer).
VkDescriptorSet vk_blit_set_for(VkImageView view);

// Drawing (vk_draw.cpp).
void flush_geometry(void);
void flush_tex_batch(void);
void set_vp_scissor(VkCommandBuffer cb);
void vk_draw_reset(void);        // drawing state and batches to their defaults

//---- pure choices (no device; unit-tested) ----------------------------------------------------------------
// The device: the first with a usable family; a discrete device replaces an
// earlier choice, a later device of equal rank does not. family[i] < 0: none.
int32_t vk_choose_device(const VkPhysicalDeviceType* types, const int32_t* family, uint32_t n);
// The surface format: B8G8R8A8_UNORM with SRGB_NONLINEAR, else the first.
uint32_t vk_choose_surface_format(const VkSurfaceFormatKHR* formats, uint32_t n);
// MAILBOX (request non-zero) or IMMEDIATE (zero) when offered, else FIFO.
VkPresentModeKHR vk_choose_present_mode(int32_t request, const VkPresentModeKHR* modes, uint32_t n);
// Images asked of the swapchain: minimum + 1, capped by a reported maximum.
uint32_t vk_swapchain_image_count(uint32_t min_count, uint32_t max_count);
// The free cached slot of smallest size >= size (the first wins ties), or -1.
int32_t vk_staging_best_fit(const StagingSlot* slots, uint32_t n, uint64_t size);
// The first slot without a buffer, or -1 (a new buffer is then uncached).
int32_t vk_staging_empty_slot(const StagingSlot* slots, uint32_t n);
// kind * 60 + blend * 6 + mask * 2 + nocolor; -1 outside the cache.
int32_t vk_pipeline_index(int32_t kind, int32_t blend, int32_t mask, int32_t nocolor);
// The picture of aspect num:den letterboxed (or pillarboxed) into w x h.
VkPresentRect vk_letterbox(int32_t num, int32_t den, int32_t w, int32_t h);
// A CPU frame of 1..239 lines keeps the scale of a 240-line frame, centred.
VkPresentRect vk_cpu_frame_rect(VkPresentRect box, int32_t h);
// Where an overlay of w x h goes in a W x H window.
void vk_overlay_position(int32_t kind, int32_t W, int32_t H, int32_t w, int32_t h, float slide, int32_t* x,
                         int32_t* y);
// The copy of a w x h image at (x, y) clipped to W x H at all four edges,
// its pixels at offset in the buffer; 0 when nothing is left.
int32_t vk_osd_clip(int32_t W, int32_t H, int32_t w, int32_t h, int32_t x, int32_t y, uint64_t offset,
                    VkBufferImageCopy* out);
// Queues an inclusive rectangle (x2, y2 clamped to the VRAM). Merges into the
// first entry that contains it, that it contains, or that shares its rows
// (columns) and touches it. A full queue answers VK_UPQ_FULL when the caller
// can flush (nothing added); otherwise the queue becomes one bounding box.
enum : int32_t { VK_UPQ_ADDED = 0, VK_UPQ_FULL = 1 };
int32_t vk_upq_add(VkUploadQueue* q, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t can_flush);
// An image upload split at column 1024 and row 512 into at most four pieces.
int32_t vk_split_transfer(int32_t x, int32_t y, int32_t w, int32_t h, UploadRect out[4]);
// 1 when a transfer in 24-bit display mode looks like a movie frame into the
// displayed area, so the GPU copy can do without it.
int32_t vk_depth24_skips(const GpuDisplayInfo* d, int32_t x, int32_t y, int32_t w, int32_t h);

}  // namespace vkr
