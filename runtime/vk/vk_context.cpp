// vk_context.cpp - the Vulkan renderer's instance, device, swapchain and
// every device object the other files draw with: the VRAM image with its
// raw, stencil and scratch companions, the render pass, descriptor
// objects, pipeline layouts, vertex buffers, the staging cache, the one-shot
// work command buffer with its synchronisation, tracked layout transitions,
// and the orderly teardown.
//
// Design notes
//  (1) All off-screen work (uploads, draws, packs, copies, clears) is
//      recorded into one work command buffer between two synchronisations;
//      vk_gpu_sync_internal is the only place outside presentation that
//      submits it and waits, so CPU-visible results cost one wait.
//  (2) A tracked layout word holds the layout its image is in at the end of
//      the recorded commands; img_to records a barrier only on a change.
//  (3) Results that decide whether later work is valid (submits, waits,
//      acquire, present) are examined: a lost device makes the renderer not
//      ready at once, with one "device lost" line, so nothing is drawn into
//      a device that is gone and no failure reads as success.
//  (4) Staging buffers come from a 16-slot best-fit cache; a buffer that
//      recorded work still reads waits on the pending list until the next
//      synchronisation.
//  (5) The offscreen device has no surface: one B8G8R8A8 present-target
//      image stands in for the swapchain, with the same tracked-layout and
//      per-image arrays, so presentation code is shared.
//
// Sections: logging and the entry-point table, state, pure choices,
// instance and device, swapchain, images and buffers, staging cache,
// recording and synchronisation, render targets, initialisation, shutdown,
// entry points.
#include <SDL3/SDL_video.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gpu/gpu_sw_renderer.h"
#include "vk_internal.h"
#include "vk_platform.h"
#include "vk_spirv.h"

namespace vkr {

//---- logging and the entry-point table -------------------------------------------------------------------

void vk_log(const char* fmt, ...)
{
    char text[512];
    va_list ap;
    // The message is cut at 511 characters plus the terminator. The flush pushes each line out at
    // once, so the last one is still visible if the process dies in the following driver call.
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::printf("vandrosel: vulkan: %s\n", text);
    std::fflush(stdout);
}

// Each name in the lists becomes one pointer called p_ plus the name, null until resolved. The
// same lists are expanded again below to resolve and to clear the pointers, so a function added to
// a list is defined, looked up and reset without further edits here. The surface_only argument
// matters only when resolving.
#define VK_PROC_DEFINE(name, surface_only) PFN_##name p_##name;
VK_PROCS_GLOBAL(VK_PROC_DEFINE)
VK_PROCS_INSTANCE(VK_PROC_DEFINE)
VK_PROCS_DEBUG(VK_PROC_DEFINE)
VK_PROCS_DEVICE(VK_PROC_DEFINE)
#undef VK_PROC_DEFINE
PFN_vkGetInstanceProcAddr p_vkGetInstanceProcAddr;

//---- state -------------------------------------------------------------------------------------------------

SDL_Window*              s_win;
VkInstance               s_instance;
VkSurfaceKHR             s_surface;
VkPhysicalDevice         s_phys;
uint32_t                 s_qfam;
VkDevice                 s_dev;
VkQueue                  s_queue;
VkPhysicalDeviceMemoryProperties s_memprops;
VkDebugUtilsMessengerEXT s_debug_messenger;
// Set from the loader before any function is looked up, because the resolving macro reads it to
// decide whether a missing surface-only function is an error. It also selects between swapchain
// and single image at creation and at teardown.
int32_t  s_offscreen;
// Set at the very end of a successful bring-up and cleared by shutdown. Losing the device leaves
// it set, whereas s_ready drops to 0 at that moment, so the two answer different questions.
int32_t  s_ctx_ok;
// Becomes 1 in create_render_targets once the first synchronisation has passed without a lost
// device, and returns to 0 in vk_result_ok on a lost device or in shutdown.
int32_t  s_ready;
// Sticky: once set, vk_work_cb opens no new command buffer. Shutdown leaves it as it is, and the
// next bring-up clears it.
int32_t  s_device_lost;
// Multiplies the 1024 x 512 base size of the VRAM, stencil and scratch images; the raw mirror
// stays at 1024 x 512. With 4 the scaled images are 4096 x 2048. The images are sized from it at
// creation and begin_geo_pass reads it again for the render area, so it must not change while they
// exist.
int32_t  s_scale = 1;
int32_t  s_texfilter;
uint16_t* s_vram;
uint32_t s_validation_errors;

VkSwapchainKHR     s_swapchain;
VkSurfaceFormatKHR s_sc_format;
VkExtent2D         s_sc_extent;
VkImage*           s_sc_images;
// One tracked layout per presentable image, parallel to s_sc_images. Both arrays have s_sc_count
// entries and are allocated and freed together.
uint32_t*          s_sc_layouts;
uint32_t           s_sc_count;
VkImageUsageFlags  s_sc_usage;
VkDeviceMemory     s_offscreen_mem;
VkCommandPool      s_cmd_pool;
VkCommandBuffer    s_cmd[2];
VkSemaphore        s_sem_acquire[2];
VkSemaphore        s_sem_render[2];
VkFence            s_fence[2];
uint32_t           s_frame_idx;
int32_t            s_present_mode_req = 1;

VkCommandPool   s_work_pool;
// The command buffer currently being recorded, or null when nothing has been recorded since the
// last synchronisation. vk_work_cb opens it on demand and vk_gpu_sync_internal takes it away to
// submit it.
VkCommandBuffer s_work_cb;
// Tells vk_gpu_sync_internal that there is work the queue has not been waited for. With this at 0
// and no open command buffer, a synchronisation skips the wait and only does its bookkeeping.
int32_t         s_work_pending;
// Staging buffers, with their memory at the same index, that recorded commands may still read.
// Entries below s_pending_n are live and are released after the next queue wait.
VkBuffer        s_pending_buf[VK_PENDING_MAX];
VkDeviceMemory  s_pending_mem[VK_PENDING_MAX];
uint32_t        s_pending_n;

VkImage s_vram_img, s_raw_img, s_ds_img, s_scratch_img;
VkDeviceMemory s_vram_mem, s_raw_mem, s_ds_mem, s_scratch_mem;
VkImageView s_vram_view, s_raw_view, s_ds_view, s_scratch_view;
VkFormat s_ds_format;
// Kept as plain integers; 0 is VK_IMAGE_LAYOUT_UNDEFINED, so a zeroed word is right for a newly
// created image. The depth-stencil image has no such word because the render pass and its clear
// both leave it in the attachment layout.
uint32_t s_vram_layout, s_raw_layout, s_scratch_layout;
VkRenderPass  s_rpass;
VkFramebuffer s_fbo;
VkSampler     s_samp;

VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
VkDescriptorPool      s_dpool;
VkDescriptorSet       s_ds_tex, s_ds_pack;
VkDescriptorSet       s_ds_blit_ring[VK_BLIT_SETS];
// Position in the blit set ring. It returns to 0 after a queue wait, when no submitted command
// still uses a set and all of them may be rewritten.
uint32_t              s_ds_blit_idx;
VkPipelineLayout      s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
VkShaderModule s_sm_geo_vs, s_sm_geo_fs, s_sm_tex_vs, s_sm_tex_fs, s_sm_blit_vs, s_sm_blit_fs;
VkPipeline     s_pipe_pack;

VkBuffer s_vbuf, s_tbuf;
VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
// The mapped starts of the two vertex rings. They are null until create_render_targets maps the
// buffers and null again after shutdown, and the synchronisation tests them before moving
// vertices.
GeoVertex* s_vmap;
TexVertex* s_tmap;
StagingSlot s_staging_cache[VK_STAGING_SLOTS];
// Number of coming make_staging calls that will fail on purpose; each call takes one off before it
// looks at the cache. With 2, the next two requests fail and the third is served normally.
int32_t     s_staging_fail_count;

PerfFrame s_perf_cur;

static const VkLoader* s_loader;        // the loader the current instance came through; null when none
static int32_t s_work_cb_failed_logged; // "work command buffer unavailable" said once per context

//---- pure choices --------------------------------------------------------------------------------------------

int32_t vk_choose_device(const VkPhysicalDeviceType* types, const int32_t* family, uint32_t n)
{
    // Scores are 2 for a discrete device and 1 for the rest, and a device without a usable family
    // (a negative entry) is skipped. The strict comparison keeps the earlier device on a tie. With
    // integrated, discrete, discrete and families 0, 0, 0 the answer is 1; with families 0, -1, -1
    // it is 0. It is -1 when no device qualifies.
    int32_t best = -1, best_score = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (family[i] < 0) continue;
        const int32_t score = types[i] == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
        if (score > best_score) {
            best = static_cast<int32_t>(i);
            best_score = score;
        }
    }
    return best;
}

// Looks for 8-bit BGRA in the sRGB colour space with no conversion on write, the same format the
// offscreen target uses. When the surface does not list it, the first entry is taken, so n must be
// at least 1; create_swapchain checks that before calling.
uint32_t vk_choose_surface_format(const VkSurfaceFormatKHR* formats, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            return i;
    return 0;
}

VkPresentModeKHR vk_choose_present_mode(int32_t request, const VkPresentModeKHR* modes, uint32_t n)
{
    // Zero asks for immediate presentation and any other value, negative ones included, for
    // mailbox. FIFO is the fallback because Vulkan requires each surface to support it, which also
    // covers an empty list when the mode query fails.
    const VkPresentModeKHR want = request != 0 ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    for (uint32_t i = 0; i < n; i++)
        if (modes[i] == want) return want;
    return VK_PRESENT_MODE_FIFO_KHR;
}

uint32_t vk_swapchain_image_count(uint32_t min_count, uint32_t max_count)
{
    // One image more than the minimum, so that acquiring is less likely to wait for the
    // presentation engine. A maximum of 0 means the surface sets no limit. Minimum 2 with maximum
    // 0 gives 3, minimum 2 with maximum 2 gives 2, and minimum 3 with maximum 8 gives 4.
    const uint32_t want = min_count + 1;
    return (max_count != 0 && max_count < want) ? max_count : want;
}

// Picks the smallest free buffer that is large enough, so a small request does not tie up a large
// buffer. With free sizes 4096, 1024 and 65536, a request for 900 takes the 1024 slot and a
// request for 2000 the 4096 one. Equal sizes keep the lower index, and -1 means that a new buffer
// has to be made.
int32_t vk_staging_best_fit(const StagingSlot* slots, uint32_t n, uint64_t size)
{
    int32_t best = -1;
    for (uint32_t i = 0; i < n; i++) {
        if (slots[i].buffer == VK_NULL_HANDLE || slots[i].in_use || slots[i].size < size) continue;
        if (best < 0 || slots[i].size < slots[best].size) best = static_cast<int32_t>(i);
    }
    return best;
}

int32_t vk_staging_empty_slot(const StagingSlot* slots, uint32_t n)
{
    // A null buffer handle marks a slot that was never filled or was emptied by staging_destroy. A
    // slot whose buffer is merely idle is not empty and is left to the best-fit search.
    for (uint32_t i = 0; i < n; i++)
        if (slots[i].buffer == VK_NULL_HANDLE) return static_cast<int32_t>(i);
    return -1;
}

//---- instance and device --------------------------------------------------------------------------------------

static bool env_on(const char* name)
{
    const char* v = std::getenv(name);
    // Only the exact text "1" counts as on; an unset variable, "0", "10" and "true" are all off.
    return v != nullptr && v[0] == '1' && v[1] == '\0';
}

// Errors of any kind, and the validation layer's warnings (the loader's
// general warnings only repeat what the environment asked for).
static VKAPI_ATTR VkBool32 VKAPI_CALL debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT type,
                                                    const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    const bool error = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0;
    // Lets a message through when it is an error of whatever type or when it comes from
    // validation. A general warning stops here, before it is printed or counted.
    if (!error && !(type & VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT)) return VK_FALSE;
    if (error) s_validation_errors++;
    std::printf("vandrosel: vulkan: validation: %s\n", data != nullptr && data->pMessage ? data->pMessage : "?");
    std::fflush(stdout);
    // VK_FALSE tells the layer to carry on with the call that raised the message; VK_TRUE would
    // make that call fail.
    return VK_FALSE;
}

// Resolves one group; a missing function is logged with its name. A
// surface-only function may be missing on the offscreen device.
#define VK_RESOLVE(getter, handle, name, surface_only)                                            \
    p_##name = reinterpret_cast<PFN_##name>(getter(handle, #name));                               \
    if (p_##name == nullptr && (!(surface_only) || !s_offscreen)) {                                 \
        vk_log("missing %s", #name);                                                               \
        return 0;                                                                                  \
    }

// First of the resolving steps, which depend on each other: this group needs only the loader's
// entry point, the instance and debug groups need s_instance, and the device group needs s_dev and
// p_vkGetDeviceProcAddr. Each step returns 0 at the first required function that is missing,
// leaving the later pointers of its group unset.
static int32_t resolve_global(void)
{
#define X(name, surface_only) VK_RESOLVE(p_vkGetInstanceProcAddr, VK_NULL_HANDLE, name, surface_only)
    VK_PROCS_GLOBAL(X)
#undef X
    return 1;
}

static int32_t resolve_instance(void)
{
#define X(name, surface_only) VK_RESOLVE(p_vkGetInstanceProcAddr, s_instance, name, surface_only)
    VK_PROCS_INSTANCE(X)
#undef X
    return 1;
}

static int32_t resolve_debug(void)
{
#define X(name, surface_only) VK_RESOLVE(p_vkGetInstanceProcAddr, s_instance, name, surface_only)
    VK_PROCS_DEBUG(X)
#undef X
    return 1;
}

// Looks the functions up through the device rather than the instance, which yields pointers for
// this one device and avoids the loader's dispatch on each call. They stop being valid with s_dev,
// which is why shutdown clears them.
static int32_t resolve_device(void)
{
#define X(name, surface_only) VK_RESOLVE(p_vkGetDeviceProcAddr, s_dev, name, surface_only)
    VK_PROCS_DEVICE(X)
#undef X
    return 1;
}
#undef VK_RESOLVE

// Run at the end of shutdown, after the last Vulkan call. shutdown_device tests p_vkDestroyDevice
// against null to see whether device functions were ever resolved, so a pointer left from an
// earlier bring-up would mislead it.
static void clear_procs(void)
{
#define X(name, surface_only) p_##name = nullptr;
    VK_PROCS_GLOBAL(X)
    VK_PROCS_INSTANCE(X)
    VK_PROCS_DEBUG(X)
    VK_PROCS_DEVICE(X)
#undef X
    p_vkGetInstanceProcAddr = nullptr;
}

static bool instance_has_extension(const char* name)
{
    // The usual two calls: the first asks for the count, the second fills the array. The second
    // test accepts positive codes, because VK_INCOMPLETE still delivers n valid entries when the
    // list grew between the calls.
    uint32_t n = 0;
    if (p_vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr) != VK_SUCCESS || n == 0) return false;
    VkExtensionProperties* props = static_cast<VkExtensionProperties*>(std::calloc(n, sizeof *props));
    if (props == nullptr) return false;
    bool found = false;
    if (p_vkEnumerateInstanceExtensionProperties(nullptr, &n, props) >= 0)
        for (uint32_t i = 0; i < n && !found; i++) found = std::strcmp(props[i].extensionName, name) == 0;
    std::free(props);
    return found;
}

// Instance with the loader's extensions (at most 16) and, with
// VANDROSEL_VK_DEBUG=1, the debug messenger.
static int32_t create_instance(const char* const* extensions, uint32_t count)
{
    // Sixteen loader extensions plus one place for the debug extension. The count is clamped to 16
    // first, so the append below writes at index 16 at the highest.
    const char* names[17];
    uint32_t n = count < 16 ? count : 16;
    for (uint32_t i = 0; i < n; i++) names[i] = extensions[i];
    const bool debug = env_on("VANDROSEL_VK_DEBUG");
    const bool with_debug = debug && instance_has_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (debug && !with_debug) vk_log("VK_EXT_debug_utils unavailable: validation messages are not shown");
    if (with_debug) names[n++] = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;

    VkDebugUtilsMessengerCreateInfoEXT dbg{};
    dbg.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    dbg.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    dbg.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    dbg.pfnUserCallback = debug_message;

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "vandrosel";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // Chaining the messenger description to the instance lets the callback also report on
    // vkCreateInstance and vkDestroyInstance, which run while the separate messenger object does
    // not exist.
    ci.pNext = with_debug ? &dbg : nullptr;
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = n;
    ci.ppEnabledExtensionNames = n != 0 ? names : nullptr;
    if (p_vkCreateInstance(&ci, nullptr, &s_instance) != VK_SUCCESS) {
        s_instance = VK_NULL_HANDLE;
        vk_log("vkCreateInstance failed");
        return 0;
    }
    // On failure here the instance stays in s_instance for vk_renderer_shutdown to destroy, and
    // the same holds for the debug group below.
    if (!resolve_instance()) return 0;
    if (with_debug) {
        if (!resolve_debug()) return 0;
        // A messenger that cannot be created is logged but does not stop the bring-up; the
        // renderer then runs without these messages.
        if (p_vkCreateDebugUtilsMessengerEXT(s_instance, &dbg, nullptr, &s_debug_messenger) != VK_SUCCESS) {
            s_debug_messenger = VK_NULL_HANDLE;
            vk_log("debug messenger creation failed");
        }
    }
    return 1;
}

// The device: in enumeration order, the first graphics family that can
// present to the surface (any graphics family without one); a discrete
// device wins over an earlier one.
static int32_t pick_device(void)
{
    VkPhysicalDevice devs[8];
    uint32_t n = 8;
    // Room for eight devices. VK_INCOMPLETE is positive and passes the test, so on a machine with
    // more devices the first eight are considered and the rest are ignored.
    if (p_vkEnumeratePhysicalDevices(s_instance, &n, devs) < 0 || n == 0) {
        vk_log("no Vulkan physical devices");
        return 0;
    }
    VkPhysicalDeviceType types[8];
    int32_t family[8];
    for (uint32_t d = 0; d < n; d++) {
        VkPhysicalDeviceProperties props;
        p_vkGetPhysicalDeviceProperties(devs[d], &props);
        types[d] = props.deviceType;
        family[d] = -1;
        VkQueueFamilyProperties fams[16];
        uint32_t nf = 16;
        p_vkGetPhysicalDeviceQueueFamilyProperties(devs[d], &nf, fams);
        // Stops at the first family that fits, so family[d] holds the lowest usable index or stays
        // at -1. The same family must do graphics and presentation because one queue serves both.
        for (uint32_t f = 0; f < nf && family[d] < 0; f++) {
            if (!(fams[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
            // Starts as true so that without a surface each graphics family qualifies. With a
            // surface the query overwrites it, and a failed query counts as not able to present.
            VkBool32 present = VK_TRUE;
            if (s_surface != VK_NULL_HANDLE &&
                p_vkGetPhysicalDeviceSurfaceSupportKHR(devs[d], f, s_surface, &present) != VK_SUCCESS)
                present = VK_FALSE;
            if (present) family[d] = static_cast<int32_t>(f);
        }
    }
    const int32_t pick = vk_choose_device(types, family, n);
    if (pick < 0) {
        vk_log(s_surface != VK_NULL_HANDLE ? "no graphics+present queue family" : "no graphics queue family");
        return 0;
    }
    s_phys = devs[pick];
    s_qfam = static_cast<uint32_t>(family[pick]);
    // Memory types are read once here; memory_type searches this copy for each image and buffer
    // made later.
    p_vkGetPhysicalDeviceMemoryProperties(s_phys, &s_memprops);
    VkPhysicalDeviceProperties props;
    p_vkGetPhysicalDeviceProperties(s_phys, &props);
    std::printf("vandrosel: vulkan: device = %s\n", props.deviceName);
    std::fflush(stdout);
    return 1;
}

// The pack program stores 16-bit words into the R16_UINT raw mirror, which
// needs the extended storage formats.
static int32_t create_device(void)
{
    VkPhysicalDeviceFeatures have{};
    p_vkGetPhysicalDeviceFeatures(s_phys, &have);
    // Checked before the device is created, since enabling a feature that the hardware lacks makes
    // vkCreateDevice fail without saying which one was at fault.
    if (!have.shaderStorageImageExtendedFormats) {
        vk_log("storage image formats unsupported");
        return 0;
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo q{};
    q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    q.queueFamilyIndex = s_qfam;
    q.queueCount = 1;
    q.pQueuePriorities = &priority;
    VkPhysicalDeviceFeatures want{};
    want.shaderStorageImageExtendedFormats = VK_TRUE;
    const char* ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &q;
    // The offscreen device never presents, so it does not ask for the swapchain extension and also
    // runs on drivers that lack it. The swapchain functions may then be null, which resolve_device
    // tolerates for surface-only names.
    ci.enabledExtensionCount = s_offscreen ? 0 : 1;
    ci.ppEnabledExtensionNames = s_offscreen ? nullptr : &ext;
    ci.pEnabledFeatures = &want;
    if (p_vkCreateDevice(s_phys, &ci, nullptr, &s_dev) != VK_SUCCESS) {
        s_dev = VK_NULL_HANDLE;
        vk_log("vkCreateDevice failed");
        return 0;
    }
    return resolve_device();
}

//---- swapchain -------------------------------------------------------------------------------------------------

static int32_t alloc_image_arrays(uint32_t count)
{
    std::free(s_sc_images);
    std::free(s_sc_layouts);
    s_sc_images = static_cast<VkImage*>(std::calloc(count, sizeof(VkImage)));
    s_sc_layouts = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (s_sc_images == nullptr || s_sc_layouts == nullptr) {
        std::free(s_sc_images);
        std::free(s_sc_layouts);
        s_sc_images = nullptr;
        s_sc_layouts = nullptr;
        s_sc_count = 0;
        return 0;
    }
    s_sc_count = count;
    return 1;
}

static void free_image_arrays(void)
{
    std::free(s_sc_images);
    std::free(s_sc_layouts);
    s_sc_images = nullptr;
    s_sc_layouts = nullptr;
    s_sc_count = 0;
}

// Queries the surface afresh on each call, so a rebuild after a resize picks up the new size,
// format and present modes. It overwrites s_swapchain without destroying the old one, so a rebuild
// has to call destroy_swapchain first. A return of 0 can leave a swapchain behind when only its
// images were unavailable; destroy_swapchain clears that too.
int32_t create_swapchain(void)
{
    static int32_t s_failed_before;   // a rebuild that keeps failing is said once
    VkSurfaceCapabilitiesKHR caps{};
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s_phys, s_surface, &caps);
    if (caps.currentExtent.width == 0 || caps.currentExtent.height == 0) return 0;   // a minimised window
    VkSurfaceFormatKHR formats[16];
    uint32_t nf = 16;
    if (p_vkGetPhysicalDeviceSurfaceFormatsKHR(s_phys, s_surface, &nf, formats) < 0 || nf == 0) {
        vk_log("no surface formats");
        return 0;
    }
    s_sc_format = formats[vk_choose_surface_format(formats, nf)];
    // The value 0xFFFFFFFF means that the surface has no size of its own and takes the
    // swapchain's. The window is then asked for its size in pixels, and anything below 1 becomes 1
    // because a zero extent is not allowed.
    if (caps.currentExtent.width == 0xFFFFFFFFu) {
        int32_t w = 0, h = 0;
        s_loader->window_pixels(s_win, &w, &h);
        s_sc_extent.width = static_cast<uint32_t>(w > 0 ? w : 1);
        s_sc_extent.height = static_cast<uint32_t>(h > 0 ? h : 1);
    } else {
        s_sc_extent = caps.currentExtent;
    }
    VkPresentModeKHR modes[8];
    uint32_t nm = 8;
    // A failed mode query is not fatal: with no modes listed the choice falls to FIFO.
    if (p_vkGetPhysicalDeviceSurfacePresentModesKHR(s_phys, s_surface, &nm, modes) < 0) nm = 0;
    VkSwapchainCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    ci.surface = s_surface;
    ci.minImageCount = vk_swapchain_image_count(caps.minImageCount, caps.maxImageCount);
    ci.imageFormat = s_sc_format.format;
    ci.imageColorSpace = s_sc_format.colorSpace;
    ci.imageExtent = s_sc_extent;
    ci.imageArrayLayers = 1;
    // Screenshots copy the finished frame out of the image when the surface allows it.
    s_sc_usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                 (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    ci.imageUsage = s_sc_usage;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    ci.presentMode = vk_choose_present_mode(s_present_mode_req, modes, nm);
    ci.clipped = VK_TRUE;
    if (p_vkCreateSwapchainKHR(s_dev, &ci, nullptr, &s_swapchain) != VK_SUCCESS) {
        s_swapchain = VK_NULL_HANDLE;
        if (!s_failed_before) vk_log("vkCreateSwapchainKHR failed");
        s_failed_before = 1;
        return 0;
    }
    s_failed_before = 0;
    uint32_t count = 0;
    // The driver may create more images than the requested minimum, so the arrays are sized by the
    // count it reports and not by minImageCount. The second query then fills s_sc_images and
    // writes the number delivered back to s_sc_count.
    if (p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &count, nullptr) != VK_SUCCESS || count == 0 ||
        !alloc_image_arrays(count) ||
        p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &s_sc_count, s_sc_images) < 0) {
        vk_log("swapchain images unavailable");
        return 0;
    }
    return 1;
}

// The images belong to the swapchain and go with it, so only the arrays are freed afterwards. It
// may be called with no swapchain present. The GPU must have finished with the images by then.
void destroy_swapchain(void)
{
    if (s_swapchain != VK_NULL_HANDLE) p_vkDestroySwapchainKHR(s_dev, s_swapchain, nullptr);
    s_swapchain = VK_NULL_HANDLE;
    free_image_arrays();
}

// The offscreen device's present target: one image in the swapchain's place.
static int32_t create_offscreen_target(uint32_t width, uint32_t height)
{
    s_sc_format.format = VK_FORMAT_B8G8R8A8_UNORM;
    s_sc_format.colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    s_sc_extent.width = width;
    s_sc_extent.height = height;
    s_sc_usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (!alloc_image_arrays(1)) {
        vk_log("present target arrays failed");
        return 0;
    }
    // The image handle goes into the slot a swapchain image would use, while its memory is kept in
    // s_offscreen_mem. No swapchain owns this image, so shutdown_device destroys it explicitly.
    return make_image(VK_FORMAT_B8G8R8A8_UNORM, width, height, s_sc_usage, VK_IMAGE_ASPECT_COLOR_BIT,
                      &s_sc_images[0], &s_offscreen_mem, nullptr);
}

//---- images and buffers ----------------------------------------------------------------------------------------

static int32_t memory_type(uint32_t allowed, VkMemoryPropertyFlags props)
{
    for (uint32_t i = 0; i < s_memprops.memoryTypeCount; i++)
        if ((allowed & (1u << i)) && (s_memprops.memoryTypes[i].propertyFlags & props) == props)
            return static_cast<int32_t>(i);
    return -1;
}

static VkImageCreateInfo image_info(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage)
{
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {width, height, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return ci;
}

// Makes a view of the single mip level and array layer that image_info gives each image. Logging
// is left to the callers, which know the image they were building.
static int32_t make_view(VkImage image, VkFormat format, VkImageAspectFlags aspect, VkImageView* view)
{
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    if (p_vkCreateImageView(s_dev, &vi, nullptr, view) != VK_SUCCESS) {
        *view = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

// Creates the image, binds device-local memory to it and, if view is not null, adds a view. On
// failure it does not undo the earlier steps: the image and memory made so far stay in the
// caller's variables for the caller's teardown. The new image is in the undefined layout, so its
// tracked word must be 0.
int32_t make_image(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage,
                   VkImageAspectFlags aspect, VkImage* image, VkDeviceMemory* memory, VkImageView* view)
{
    const VkImageCreateInfo ci = image_info(format, width, height, usage);
    if (p_vkCreateImage(s_dev, &ci, nullptr, image) != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        vk_log("image create failed");
        return 0;
    }
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_dev, *image, &req);
    const int32_t type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = static_cast<uint32_t>(type);
    // The type is tested first, so a missing memory type, -1 cast to a huge index just above,
    // never reaches the driver.
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, memory) != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        vk_log("image memory alloc failed");
        return 0;
    }
    // Memory has to be bound before a view can be created on the image, which is why the view
    // comes last.
    p_vkBindImageMemory(s_dev, *image, *memory, 0);
    if (view != nullptr && !make_view(*image, format, aspect, view)) {
        vk_log("image view failed");
        return 0;
    }
    return 1;
}

// A host-visible, coherent buffer mapped for its whole size; the messages
// name the vertex buffers, the only callers outside the staging cache.
static int32_t host_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer* buffer, VkDeviceMemory* memory,
                           void** mapping, bool quiet)
{
    VkBufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (p_vkCreateBuffer(s_dev, &ci, nullptr, buffer) != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        if (!quiet) vk_log("vertex buffer failed");
        return 0;
    }
    VkMemoryRequirements req;
    p_vkGetBufferMemoryRequirements(s_dev, *buffer, &req);
    // Coherent memory makes writes through the mapping visible to the GPU, and GPU writes visible
    // to the CPU after a wait, without explicit flush or invalidate calls. None are made here.
    const int32_t type =
        memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = static_cast<uint32_t>(type);
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, memory) != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        if (!quiet) vk_log("vertex buffer memory failed");
        return 0;
    }
    p_vkBindBufferMemory(s_dev, *buffer, *memory, 0);
    if (p_vkMapMemory(s_dev, *memory, 0, VK_WHOLE_SIZE, 0, mapping) != VK_SUCCESS) {
        *mapping = nullptr;
        if (!quiet) vk_log("vertex buffer memory failed");
        return 0;
    }
    return 1;
}

// Unmaps, then destroys the buffer, then frees the memory it was bound to. Null handles are
// skipped, so it also cleans up after a host_buffer call that failed halfway. Both handles are
// null afterwards, which makes a second call harmless.
static void destroy_buffer(VkBuffer* buffer, VkDeviceMemory* memory, bool mapped)
{
    if (*memory != VK_NULL_HANDLE && mapped) p_vkUnmapMemory(s_dev, *memory);
    if (*buffer != VK_NULL_HANDLE) p_vkDestroyBuffer(s_dev, *buffer, nullptr);
    if (*memory != VK_NULL_HANDLE) p_vkFreeMemory(s_dev, *memory, nullptr);
    *buffer = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
}

// Makes a transfer buffer outside the staging cache. The cleanup on failure reads all three
// outputs, and host_buffer may fail before it writes the memory or the mapping, so the caller must
// pass them in as null.
int32_t vk_make_host_buffer(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** mapping)
{
    if (host_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, buffer, memory,
                    mapping, true))
        return 1;
    destroy_buffer(buffer, memory, *mapping != nullptr);
    return 0;
}

// Unlike vk_make_host_buffer, this leaves a partly made vertex buffer in the caller's variables on
// failure. The callers pass the global handles, which shutdown_device destroys.
int32_t create_buffer_mapped(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** mapping)
{
    return host_buffer(size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, buffer, memory, mapping, false);
}

//---- staging cache ----------------------------------------------------------------------------------------------

int32_t make_staging(VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, void** mapping)
{
    if (s_staging_fail_count > 0) {   // an injected shortage (tests)
        s_staging_fail_count--;
        return 0;
    }
    const int32_t fit = vk_staging_best_fit(s_staging_cache, VK_STAGING_SLOTS, size);
    if (fit >= 0) {
        StagingSlot& s = s_staging_cache[fit];
        s.in_use = 1;
        *buffer = s.buffer;
        *memory = s.memory;
        *mapping = s.mapped;
        return 1;
    }
    VkBuffer b = VK_NULL_HANDLE;
    VkDeviceMemory m = VK_NULL_HANDLE;
    void* map = nullptr;
    if (!host_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, &b, &m, &map, true)) {
        destroy_buffer(&b, &m, map != nullptr);
        return 0;
    }
    s_perf_cur.alloc++;
    // Whole kilobytes only: a 1500-byte buffer adds 1 and a 900-byte one adds 0. Reused buffers
    // are not counted, so these figures show cache misses.
    s_perf_cur.alloc_kb += static_cast<uint32_t>(size / 1024);
    const int32_t slot = vk_staging_empty_slot(s_staging_cache, VK_STAGING_SLOTS);
    // The new buffer enters the cache already marked as in use. When all slots are taken it is
    // handed out uncached, and staging_release later finds no slot for it and destroys it.
    if (slot >= 0) s_staging_cache[slot] = StagingSlot{b, m, size, map, 1};
    *buffer = b;
    *memory = m;
    *mapping = map;
    return 1;
}

// Gives a buffer back at once. A cached buffer is only marked free and keeps its mapping, but the
// next make_staging may overwrite it immediately, and an uncached buffer is destroyed on the spot.
// The GPU must therefore be finished with it.
void staging_release(VkBuffer buffer, VkDeviceMemory memory)
{
    for (StagingSlot& s : s_staging_cache) {
        if (s.buffer == buffer && buffer != VK_NULL_HANDLE) {
            s.in_use = 0;
            return;
        }
    }
    destroy_buffer(&buffer, &memory, true);
}

// Removes a buffer for good and empties its slot, so that a new one can be cached there. Used at
// shutdown for each filled slot; a buffer not found in the cache is simply destroyed.
void staging_destroy(VkBuffer buffer, VkDeviceMemory memory)
{
    for (StagingSlot& s : s_staging_cache) {
        if (s.buffer == buffer && buffer != VK_NULL_HANDLE) {
            destroy_buffer(&s.buffer, &s.memory, s.mapped != nullptr);
            s = StagingSlot{};
            return;
        }
    }
    destroy_buffer(&buffer, &memory, true);
}

// For buffers that commands in the open command buffer still refer to: the release is put off
// until the queue has been waited for. A full list forces a synchronisation, which submits the
// open work and empties the list. A caller must therefore not go on using a command buffer it
// fetched before this call, but ask vk_work_cb again.
void staging_release_later(VkBuffer buffer, VkDeviceMemory memory)
{
    if (s_pending_n >= VK_PENDING_MAX) vk_gpu_sync_internal();
    if (s_pending_n >= VK_PENDING_MAX) {   // the synchronisation could not run: nothing reads it any more
        staging_release(buffer, memory);
        return;
    }
    s_pending_buf[s_pending_n] = buffer;
    s_pending_mem[s_pending_n] = memory;
    s_pending_n++;
}

//---- recording and synchronisation --------------------------------------------------------------------------------

int32_t vk_result_ok(VkResult r, const char* what, int32_t* logged)
{
    if (r >= 0) return 1;
    if (r == VK_ERROR_DEVICE_LOST) {
        // The line is printed on the first loss only, since later calls on a lost device tend to
        // fail the same way. The caller's logged flag is left alone in this case.
        if (!s_device_lost) vk_log("device lost");
        s_device_lost = 1;
        s_ready = 0;
        return 0;
    }
    if (logged == nullptr || !*logged) vk_log("%s failed (VkResult %d)", what, static_cast<int>(r));
    if (logged != nullptr) *logged = 1;
    return 0;
}

// Returns the open command buffer, or allocates and begins one. Callers share it, so the commands
// of one caller follow those of the previous one and none of them ends or submits it. Null means
// that the work must be skipped: no device or pool, a lost device, or a failed allocation. The
// handle is good only until the next synchronisation.
VkCommandBuffer vk_work_cb(void)
{
    // Counts the requests for the command buffer, including those that return null, and not the
    // number of buffers opened.
    s_perf_cur.oneshot++;
    if (s_work_cb != VK_NULL_HANDLE) return s_work_cb;
    if (s_dev == VK_NULL_HANDLE || s_work_pool == VK_NULL_HANDLE || s_device_lost) return VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_work_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (p_vkAllocateCommandBuffers(s_dev, &ai, &cb) != VK_SUCCESS || p_vkBeginCommandBuffer(cb, &bi) != VK_SUCCESS) {
        if (!s_work_cb_failed_logged) vk_log("work command buffer unavailable: the work that needed it is skipped");
        s_work_cb_failed_logged = 1;
        return VK_NULL_HANDLE;
    }
    s_work_cb = cb;
    return cb;
}

// Submits the open command buffer, waits for the queue, then recycles all that the finished work
// was using. The order matters: staging buffers, blit sets and ring space may be reused only after
// the wait. Afterwards no command buffer is open, so callers that continue recording must fetch a
// new one, and they can read back results that were copied to mapped memory.
void vk_gpu_sync_internal(void)
{
    static int32_t s_submit_logged, s_wait_logged;
    s_perf_cur.sync++;
    if (s_work_cb != VK_NULL_HANDLE) {
        VkCommandBuffer cb = s_work_cb;
        // Cleared before the buffer is ended, so that whatever happens below, no later caller
        // records into a buffer that has been closed.
        s_work_cb = VK_NULL_HANDLE;
        VkResult r = p_vkEndCommandBuffer(cb);
        if (r == VK_SUCCESS) {
            VkSubmitInfo si{};
            si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
            si.commandBufferCount = 1;
            si.pCommandBuffers = &cb;
            r = p_vkQueueSubmit(s_queue, 1, &si, VK_NULL_HANDLE);
        }
        // If ending the buffer failed, r still holds that error and no submit was tried; one check
        // covers both cases.
        if (vk_result_ok(r, "work submit", &s_submit_logged)) s_perf_cur.submit++;
        s_work_pending = 1;
    }
    if (s_work_pending) {
        const uint64_t t0 = vk_perf_counter();
        // Waits for the whole queue, including presentation work that was submitted to it. The
        // time spent is added to the frame's wait counter in microseconds.
        vk_result_ok(p_vkQueueWaitIdle(s_queue), "queue wait", &s_wait_logged);
        s_perf_cur.wait_us += static_cast<uint32_t>(vk_perf_us_since(t0));
        // Resetting the pool is legal only when none of its command buffers is still executing, so
        // it has to follow the wait.
        p_vkResetCommandPool(s_dev, s_work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
        s_work_pending = 0;
    }
    for (uint32_t i = 0; i < s_pending_n; i++) staging_release(s_pending_buf[i], s_pending_mem[i]);
    s_pending_n = 0;
    s_ds_blit_idx = 0;
    // Vertices queued but not yet drawn move to the start of their rings.
    if (s_vmap != nullptr && s_vbase != 0) {
        std::memmove(s_vmap, s_vmap + s_vbase, s_vcount * sizeof(GeoVertex));
        s_vbase = 0;
    }
    if (s_tmap != nullptr && s_tbase != 0) {
        std::memmove(s_tmap, s_tmap + s_tbase, s_tcount * sizeof(TexVertex));
        s_tbase = 0;
    }
}

// Gives the pipeline stage and access mask that belong to a layout. img_to uses the result for
// both sides of a barrier: for the old layout it names the work to wait for, for the new one the
// work that has to wait. stage_out may be null when only the access mask is wanted; access must
// not be null.
void layout_scope(uint32_t layout, VkPipelineStageFlags* stage_out, VkAccessFlags* access)
{
    VkPipelineStageFlags ignored = 0;
    VkPipelineStageFlags* stage = stage_out != nullptr ? stage_out : &ignored;
    switch (layout) {
    // GENERAL is the layout in which the pack program writes the raw mirror as a storage image, so
    // the scope covers shader reads and writes. The write bit is what makes packed words visible
    // to a later copy or sample.
    case VK_IMAGE_LAYOUT_GENERAL:
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
        *access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        break;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        *access = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        break;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_UNDEFINED:
        *stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
        *access = 0;
        break;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
        *access = VK_ACCESS_SHADER_READ_BIT;
        break;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        *access = VK_ACCESS_TRANSFER_READ_BIT;
        break;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        *access = VK_ACCESS_TRANSFER_WRITE_BIT;
        break;
    default:   // the presentation layout: nothing later in this queue reads it
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
        *access = VK_ACCESS_MEMORY_READ_BIT;
        break;
    }
}

// Moves a colour image to the layout next and updates the tracked word. From TRANSFER_DST to
// TRANSFER_SRC, for example, the barrier makes transfer writes visible to transfer reads. If the
// image is already in that layout nothing is recorded, so two successive writes in one layout get
// no ordering from here. It must be called outside a render pass.
void img_to(VkCommandBuffer cb, VkImage image, uint32_t* layout, VkImageLayout next)
{
    if (*layout == static_cast<uint32_t>(next)) return;
    VkPipelineStageFlags src_stage, dst_stage;
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    layout_scope(*layout, &src_stage, &b.srcAccessMask);
    layout_scope(next, &dst_stage, &b.dstAccessMask);
    if (next == VK_IMAGE_LAYOUT_UNDEFINED) dst_stage = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    b.oldLayout = static_cast<VkImageLayout>(*layout);
    b.newLayout = next;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // The colour aspect is fixed, so the depth-stencil image cannot go through this function;
    // clear_depth_stencil and attachment_barriers record their own barriers for it.
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
    *layout = static_cast<uint32_t>(next);
}

void img_to_src(VkCommandBuffer cb, VkImage image, uint32_t* layout)
{
    img_to(cb, image, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
}
void img_to_color(VkCommandBuffer cb, VkImage image, uint32_t* layout)
{
    img_to(cb, image, layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}
void img_to_shader(VkCommandBuffer cb, VkImage image, uint32_t* layout)
{
    img_to(cb, image, layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// Makes the attachment writes of earlier passes visible to the next pass. The layouts do not
// change, so img_to would record nothing here, yet the next pass loads colour and stencil and must
// see what was written. Both images must already be in their attachment layouts.
void attachment_barriers(VkCommandBuffer cb, VkImage colour, VkImage depth_stencil)
{
    VkImageMemoryBarrier b[2]{};
    for (VkImageMemoryBarrier& x : b) {
        x.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        x.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        x.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    }
    b[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b[0].image = depth_stencil;
    b[0].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    // Recorded as two calls so that each image waits only on its own stages: depth-stencil on the
    // fragment tests, colour on the colour output. One call with both would merge the stage masks
    // and wait for more than needed.
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                           VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b[0]);
    b[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].oldLayout = b[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b[1].image = colour;
    b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b[1]);
}

// Opens the render pass on the VRAM image; the caller binds the pipeline and ends the pass. The
// VRAM image must already have been moved with img_to_color, because the pass expects that layout
// and does not change it. The barriers come first since they are meant to separate this pass from
// earlier ones. No clear values are given, as neither attachment is cleared on load.
void begin_geo_pass(VkCommandBuffer cb)
{
    attachment_barriers(cb, s_vram_img, s_ds_img);
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = s_rpass;
    rp.framebuffer = s_fbo;
    rp.renderArea = {{0, 0}, {1024u * static_cast<uint32_t>(s_scale), 512u * static_cast<uint32_t>(s_scale)}};
    p_vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
}

// Half of one scaled pixel, measured in unscaled units, less 1/64. Scale 1 gives 0.484375, scale 2
// gives 0.234375 and scale 4 gives 0.109375. The scale must not be 0.
float vk_bias(void) { return 0.5f / static_cast<float>(s_scale) - 0.015625f; }

//---- render targets -----------------------------------------------------------------------------------------------

static void clear_depth_stencil(VkCommandBuffer cb, VkImage image)
{
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // An undefined old layout is valid whatever state the image is in and lets the driver drop the
    // old contents. Nothing is lost by that, as the whole image is cleared next.
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
    // Depth and stencil both become 0. The same barrier structure is then reused to bring the
    // image to the attachment layout, where the render pass expects it.
    const VkClearDepthStencilValue zero{0.0f, 0};
    p_vkCmdClearDepthStencilImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &b.subresourceRange);
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b);
}

// Clears a colour image and its depth-stencil partner to zero and leaves both in their attachment
// layouts, ready for a render pass. Only the colour layout is tracked; the depth-stencil one is
// the same after each call. Both images need transfer-destination usage, and no render pass may be
// open.
void vk_clear_surface_pair(VkCommandBuffer cb, VkImage colour, uint32_t* colour_layout, VkImage depth_stencil)
{
    img_to(cb, colour, colour_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, colour, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    img_to_color(cb, colour, colour_layout);
    clear_depth_stencil(cb, depth_stencil);
}

static VkDescriptorSetLayout set_layout(const VkDescriptorSetLayoutBinding* bindings, uint32_t n)
{
    VkDescriptorSetLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    ci.bindingCount = n;
    ci.pBindings = bindings;
    VkDescriptorSetLayout l = VK_NULL_HANDLE;
    if (p_vkCreateDescriptorSetLayout(s_dev, &ci, nullptr, &l) != VK_SUCCESS) return VK_NULL_HANDLE;
    return l;
}

// Builds a layout with no set or one set and a single push constant range starting at offset 0.
// The stages given here must be repeated exactly in vkCmdPushConstants, and push_bytes must be a
// non-zero multiple of 4.
static VkPipelineLayout pipeline_layout(VkDescriptorSetLayout set, uint32_t push_bytes, VkShaderStageFlags stages)
{
    VkPushConstantRange range{stages, 0, push_bytes};
    VkPipelineLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    ci.setLayoutCount = set != VK_NULL_HANDLE ? 1 : 0;
    ci.pSetLayouts = set != VK_NULL_HANDLE ? &set : nullptr;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &range;
    VkPipelineLayout l = VK_NULL_HANDLE;
    if (p_vkCreatePipelineLayout(s_dev, &ci, nullptr, &l) != VK_SUCCESS) return VK_NULL_HANDLE;
    return l;
}

// The size is in bytes, not words, and must be a multiple of 4. The callers here pass sizeof of
// the array itself, which works only while the program is declared as an array and not as a
// pointer.
VkShaderModule vk_shader_module(const uint32_t* code, size_t bytes)
{
    VkShaderModuleCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    ci.codeSize = bytes;
    ci.pCode = code;
    VkShaderModule m = VK_NULL_HANDLE;
    if (p_vkCreateShaderModule(s_dev, &ci, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

static int32_t create_render_pass(void)
{
    VkAttachmentDescription at[2]{};
    at[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    at[0].samples = VK_SAMPLE_COUNT_1_BIT;
    // The old colour contents are loaded, because each pass draws on top of what VRAM already
    // holds.
    at[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    at[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    at[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    at[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Entering and leaving in the same layout means that the pass never changes the tracked layout
    // word of the colour image.
    at[0].initialLayout = at[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    at[1].format = s_ds_format;
    at[1].samples = VK_SAMPLE_COUNT_1_BIT;
    // Depth values do not survive from one pass to the next, while the stencil is loaded and
    // stored. State that must last between passes therefore has to be in the stencil part.
    at[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    at[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    at[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    at[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    at[1].initialLayout = at[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference ds{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &colour;
    sub.pDepthStencilAttachment = &ds;
    VkRenderPassCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    ci.attachmentCount = 2;
    ci.pAttachments = at;
    ci.subpassCount = 1;
    ci.pSubpasses = &sub;
    // The comma expression resets the handle to null and yields 0, so that shutdown does not
    // destroy an undefined handle.
    return p_vkCreateRenderPass(s_dev, &ci, nullptr, &s_rpass) == VK_SUCCESS ? 1 : (s_rpass = VK_NULL_HANDLE, 0);
}

// Joins a colour and a depth-stencil view for s_rpass, so that pass must exist and the views must
// have its formats: R8G8B8A8 colour and s_ds_format. The given size must not exceed that of either
// image.
int32_t vk_make_framebuffer(VkImageView colour, VkImageView ds, uint32_t width, uint32_t height, VkFramebuffer* out)
{
    const VkImageView views[2] = {colour, ds};
    VkFramebufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    ci.renderPass = s_rpass;
    ci.attachmentCount = 2;
    ci.pAttachments = views;
    ci.width = width;
    ci.height = height;
    ci.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &ci, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

// Returns the first candidate that works as a depth-stencil attachment with optimal tiling. Vulkan
// requires support for at least one of these two. The result goes into s_ds_format, which the
// image and the render pass must share.
static VkFormat choose_ds_format(void)
{
    const VkFormat candidates[2] = {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT};
    for (VkFormat f : candidates) {
        VkFormatProperties p{};
        p_vkGetPhysicalDeviceFormatProperties(s_phys, f, &p);
        if (p.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) return f;
    }
    return VK_FORMAT_D24_UNORM_S8_UINT;
}

// Creates the set layouts, the pool and the sets, and writes the sets whose images are fixed. It
// needs s_samp, s_raw_view and s_vram_view to exist already. In the return lines, the comma
// expression logs the step that failed and then returns 0.
static int32_t create_descriptors(void)
{
    const VkDescriptorSetLayoutBinding sampler_fs{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                                  VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    const VkDescriptorSetLayoutBinding pack[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    if ((s_dsl_tex = set_layout(&sampler_fs, 1)) == VK_NULL_HANDLE) return vk_log("dsl tex"), 0;
    if ((s_dsl_blit = set_layout(&sampler_fs, 1)) == VK_NULL_HANDLE) return vk_log("dsl blit"), 0;
    if ((s_dsl_pack = set_layout(pack, 2)) == VK_NULL_HANDLE) return vk_log("dsl pack"), 0;
    // Room for 66 sets: one for textured drawing, one for packing and 64 for the blit ring, each
    // with one sampled image. Only the pack set has a storage image. If VK_BLIT_SETS grows beyond
    // 64, both 66s have to grow with it.
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 66},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    VkDescriptorPoolCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pci.maxSets = 66;
    pci.poolSizeCount = 2;
    pci.pPoolSizes = sizes;
    if (p_vkCreateDescriptorPool(s_dev, &pci, nullptr, &s_dpool) != VK_SUCCESS) {
        s_dpool = VK_NULL_HANDLE;
        vk_log("desc pool");
        return 0;
    }
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = s_dpool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &s_dsl_tex;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_tex) != VK_SUCCESS) return vk_log("desc set alloc"), 0;
    ai.pSetLayouts = &s_dsl_pack;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_pack) != VK_SUCCESS) return vk_log("desc set alloc"), 0;
    ai.pSetLayouts = &s_dsl_blit;
    // The ring's sets are only allocated here. They have no image yet, so each must be written
    // before it is first bound.
    for (VkDescriptorSet& set : s_ds_blit_ring)
        if (p_vkAllocateDescriptorSets(s_dev, &ai, &set) != VK_SUCCESS) return vk_log("blit set alloc"), 0;

    // The layouts named here are promises: the raw mirror has to be in the shader-read layout when
    // textured draws sample it and in GENERAL when the pack program writes it, and VRAM must be in
    // the shader-read layout while packing. The caller makes the transitions before it binds the
    // set.
    const VkDescriptorImageInfo raw_read{s_samp, s_raw_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo vram_read{s_samp, s_vram_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo raw_store{VK_NULL_HANDLE, s_raw_view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet w[3]{};
    for (VkWriteDescriptorSet& x : w) {
        x.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        x.descriptorCount = 1;
        x.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    }
    w[0].dstSet = s_ds_tex;
    w[0].pImageInfo = &raw_read;
    w[1].dstSet = s_ds_pack;
    w[1].pImageInfo = &vram_read;
    w[2].dstSet = s_ds_pack;
    w[2].dstBinding = 1;
    w[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    w[2].pImageInfo = &raw_store;
    p_vkUpdateDescriptorSets(s_dev, 3, w, 0, nullptr);
    return 1;
}

static int32_t create_programs(void)
{
    s_sm_geo_vs = vk_shader_module(spv_geo_vert, sizeof spv_geo_vert);
    s_sm_geo_fs = vk_shader_module(spv_geo_frag, sizeof spv_geo_frag);
    s_sm_tex_vs = vk_shader_module(spv_geo_tex_vert, sizeof spv_geo_tex_vert);
    s_sm_tex_fs = vk_shader_module(spv_geo_tex_frag, sizeof spv_geo_tex_frag);
    s_sm_blit_vs = vk_shader_module(spv_blit_vert, sizeof spv_blit_vert);
    s_sm_blit_fs = vk_shader_module(spv_blit_frag, sizeof spv_blit_frag);
    // The check comes after all six creations; those that succeeded stay in their globals, where
    // shutdown_device finds and destroys them.
    if (!s_sm_geo_vs || !s_sm_geo_fs || !s_sm_tex_vs || !s_sm_tex_fs || !s_sm_blit_vs || !s_sm_blit_fs) {
        vk_log("shader module failed");
        return 0;
    }
    VkShaderModule pack = vk_shader_module(spv_pack_comp, sizeof spv_pack_comp);
    if (pack == VK_NULL_HANDLE) {
        vk_log("pack module failed");
        return 0;
    }
    VkComputePipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    ci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    ci.stage.module = pack;
    ci.stage.pName = "main";
    ci.layout = s_pl_pack;
    const VkResult r = p_vkCreateComputePipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &s_pipe_pack);
    // A pipeline does not need its module once it has been created, so the module is destroyed on
    // success and failure alike. The six graphics modules are kept, because other pipelines are
    // built from them later.
    p_vkDestroyShaderModule(s_dev, pack, nullptr);
    if (r != VK_SUCCESS) {
        s_pipe_pack = VK_NULL_HANDLE;
        vk_log("pack pipeline failed");
        return 0;
    }
    return 1;
}

// Builds all that drawing needs on top of the VRAM image, which init_device_objects has already
// created and recorded a clear for. The order follows the dependencies: views before framebuffer
// and descriptors, render pass before framebuffer, sampler before descriptors, set layouts before
// pipeline layouts, and those before the pack pipeline. On failure the finished parts remain in
// the globals for shutdown.
static int32_t create_render_targets(void)
{
    const uint32_t sw = 1024u * static_cast<uint32_t>(s_scale), sh = 512u * static_cast<uint32_t>(s_scale);
    if (!make_view(s_vram_img, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, &s_vram_view))
        return vk_log("vram image view failed"), 0;
    // The mirror holds one 16-bit word per unscaled pixel and stays at 1024 x 512 whatever the
    // scale. Storage usage is for the pack program, sampled usage for textured draws.
    if (!make_image(VK_FORMAT_R16_UINT, 1024, 512,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                        VK_IMAGE_USAGE_STORAGE_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_raw_img, &s_raw_mem, &s_raw_view))
        return 0;
    s_ds_format = choose_ds_format();
    if (!make_image(s_ds_format, sw, sh, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_ds_img, &s_ds_mem, &s_ds_view))
        return 0;
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, sw, sh, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_scratch_img, &s_scratch_mem, &s_scratch_view))
        return 0;

    // Joins the command buffer that already holds the VRAM clear. Nothing runs until the
    // synchronisation at the end of this function, so all the initial clears share one submit.
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) return 0;
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    // Leaves the mirror in the layout that the textured draw's descriptor names. The scratch image
    // gets no commands here and stays undefined until its first use.
    img_to_shader(cb, s_raw_img, &s_raw_layout);
    clear_depth_stencil(cb, s_ds_img);
    s_work_pending = 1;

    if (!create_render_pass()) return vk_log("render pass failed"), 0;
    if (!vk_make_framebuffer(s_vram_view, s_ds_view, sw, sh, &s_fbo)) return vk_log("framebuffer failed"), 0;
    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // Nearest filtering is required, not just preferred: the sampler also reads the raw mirror,
    // and integer formats such as R16_UINT cannot be filtered linearly.
    si.magFilter = si.minFilter = VK_FILTER_NEAREST;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (p_vkCreateSampler(s_dev, &si, nullptr, &s_samp) != VK_SUCCESS) {
        s_samp = VK_NULL_HANDLE;
        return vk_log("sampler failed"), 0;
    }
    if (!create_descriptors()) return 0;
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    if ((s_pl_geo = pipeline_layout(VK_NULL_HANDLE, sizeof(GeoPush), VK_SHADER_STAGE_VERTEX_BIT)) == VK_NULL_HANDLE)
        return vk_log("pl geo"), 0;
    if ((s_pl_tex = pipeline_layout(s_dsl_tex, sizeof(TexPush), vf)) == VK_NULL_HANDLE) return vk_log("pl tex"), 0;
    if ((s_pl_blit = pipeline_layout(s_dsl_blit, sizeof(BlitPush), vf)) == VK_NULL_HANDLE) return vk_log("pl blit"), 0;
    if ((s_pl_pack = pipeline_layout(s_dsl_pack, sizeof(PackPush), VK_SHADER_STAGE_COMPUTE_BIT)) == VK_NULL_HANDLE)
        return vk_log("pl pack"), 0;
    if (!create_programs()) return 0;
    void* map = nullptr;
    if (!create_buffer_mapped(VK_GEO_RING * sizeof(GeoVertex), &s_vbuf, &s_vbuf_mem, &map)) return 0;
    s_vmap = static_cast<GeoVertex*>(map);
    if (!create_buffer_mapped(VK_TEX_RING * sizeof(TexVertex), &s_tbuf, &s_tbuf_mem, &map)) return 0;
    s_tmap = static_cast<TexVertex*>(map);

    // Runs the recorded clears. A device lost this early shows up here, before the renderer is
    // declared ready.
    vk_gpu_sync_internal();
    if (s_device_lost) return 0;
    s_ready = 1;
    up_add(0, 0, 1023, 511);   // the GPU copy starts equal to the CPU copy
    flush_cpu_upload();
    return 1;
}

//---- initialisation -------------------------------------------------------------------------------------------------

// Steps shared by the window and the offscreen device once the device exists.
static int32_t init_device_objects(uint32_t offscreen_w, uint32_t offscreen_h)
{
    p_vkGetDeviceQueue(s_dev, s_qfam, 0, &s_queue);
    VkCommandPoolCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // The two frame command buffers are recorded again and again, so this pool allows each to be
    // reset on its own. The work pool below is always reset as a whole and needs only the hint
    // that its buffers are short-lived.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = s_qfam;
    if (p_vkCreateCommandPool(s_dev, &pci, nullptr, &s_cmd_pool) != VK_SUCCESS) {
        s_cmd_pool = VK_NULL_HANDLE;
        return vk_log("vkCreateCommandPool failed"), 0;
    }
    pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    if (p_vkCreateCommandPool(s_dev, &pci, nullptr, &s_work_pool) != VK_SUCCESS) {
        s_work_pool = VK_NULL_HANDLE;
        return vk_log("vkCreateCommandPool(work) failed"), 0;
    }
    if (s_offscreen ? !create_offscreen_target(offscreen_w, offscreen_h) : !create_swapchain()) return 0;
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 2;
    if (p_vkAllocateCommandBuffers(s_dev, &ai, s_cmd) != VK_SUCCESS) {
        s_cmd[0] = s_cmd[1] = VK_NULL_HANDLE;
        return vk_log("vkAllocateCommandBuffers failed"), 0;
    }
    VkSemaphoreCreateInfo sci{};
    sci.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fci{};
    fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // The fences start signalled, so a wait on one that no frame has been submitted with yet
    // returns at once instead of blocking for ever.
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (int i = 0; i < 2; i++) {
        if (p_vkCreateSemaphore(s_dev, &sci, nullptr, &s_sem_acquire[i]) != VK_SUCCESS ||
            p_vkCreateSemaphore(s_dev, &sci, nullptr, &s_sem_render[i]) != VK_SUCCESS ||
            p_vkCreateFence(s_dev, &fci, nullptr, &s_fence[i]) != VK_SUCCESS)
            return vk_log("sync object creation failed"), 0;
    }

    const uint32_t sw = 1024u * static_cast<uint32_t>(s_scale), sh = 512u * static_cast<uint32_t>(s_scale);
    const VkImageCreateInfo ci =
        image_info(VK_FORMAT_R8G8B8A8_UNORM, sw, sh,
                   VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    // The steps of make_image are written out here for the VRAM image, with messages of its own.
    // Its view is added later in create_render_targets.
    if (p_vkCreateImage(s_dev, &ci, nullptr, &s_vram_img) != VK_SUCCESS) {
        s_vram_img = VK_NULL_HANDLE;
        return vk_log("vram image create failed"), 0;
    }
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_dev, s_vram_img, &req);
    const int32_t type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) return vk_log("no device-local memory"), 0;
    VkMemoryAllocateInfo mai{};
    mai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = static_cast<uint32_t>(type);
    if (p_vkAllocateMemory(s_dev, &mai, nullptr, &s_vram_mem) != VK_SUCCESS) {
        s_vram_mem = VK_NULL_HANDLE;
        return vk_log("vram memory alloc failed"), 0;
    }
    p_vkBindImageMemory(s_dev, s_vram_img, s_vram_mem, 0);
    VkCommandBuffer cb = vk_work_cb();
    if (cb == VK_NULL_HANDLE) return 0;
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    // The clear leaves VRAM ready to be copied from. The tracked word follows each step, so the
    // next user can ask for whatever layout it needs.
    img_to_src(cb, s_vram_img, &s_vram_layout);
    s_work_pending = 1;

    if (!create_render_targets()) return 0;
    s_ctx_ok = 1;
    vk_log("instance/device/swapchain/VRAM + raw mirror/pipelines ready");
    return 1;
}

// The instance, surface and device through a loader; 0 (logged) on failure,
// with what was made left for vk_renderer_shutdown.
static int32_t init_instance_and_device(const VkLoader* loader, SDL_Window* window)
{
    // Testing s_loader as well catches an earlier bring-up that failed before s_ctx_ok was set;
    // its partial objects are released before new handles overwrite them.
    if (s_ctx_ok || s_loader != nullptr) vk_renderer_shutdown();   // a second bring-up starts clean
    s_win = window;
    s_offscreen = loader == &VK_LOADER_OFFSCREEN ? 1 : 0;
    s_device_lost = 0;
    s_work_cb_failed_logged = 0;
    if (!loader->load(&p_vkGetInstanceProcAddr)) return 0;
    // Stored only after a successful load, so that shutdown unloads exactly what was loaded. When
    // load fails, s_loader stays null and shutdown has nothing to do.
    s_loader = loader;
    if (!resolve_global()) return 0;
    uint32_t n = 0;
    const char* const* ext = loader->instance_extensions(&n);
    // Null means failure. A loader that needs no extensions must return a non-null pointer with a
    // count of 0.
    if (ext == nullptr) return 0;
    if (!create_instance(ext, n)) return 0;
    if (!loader->create_surface(window, s_instance, &s_surface)) {
        s_surface = VK_NULL_HANDLE;
        return 0;
    }
    // The surface comes before the device choice, because a family qualifies only if it can
    // present to that surface.
    if (!pick_device()) return 0;
    return create_device();
}

// A running total of error messages. Shutdown and a new bring-up do not reset it, so a caller
// interested in one stretch of work should compare two readings.
int32_t vk_renderer_validation_errors(void) { return static_cast<int32_t>(s_validation_errors); }

//---- shutdown -------------------------------------------------------------------------------------------------------

template <typename T, typename F>
static void destroy(T* handle, F fn)
{
    // Skips null handles and nulls the handle afterwards, so shutdown can go through the whole
    // list even when the bring-up stopped halfway.
    if (*handle != VK_NULL_HANDLE) fn(s_dev, *handle, nullptr);
    *handle = VK_NULL_HANDLE;
}

// The view goes before its image and the image before its memory, so nothing is destroyed while
// something still refers to it.
static void destroy_image(VkImage* img, VkDeviceMemory* mem, VkImageView* view)
{
    if (view != nullptr) destroy(view, p_vkDestroyImageView);
    destroy(img, p_vkDestroyImage);
    destroy(mem, p_vkFreeMemory);
}

static void shutdown_device(void)
{
    if (p_vkDestroyDevice == nullptr) {   // the device's functions could not be resolved: nothing else was made
        s_dev = VK_NULL_HANDLE;
        return;
    }
    // Nothing may be destroyed while the GPU still uses it, so the device is brought to rest
    // before the first release.
    if (p_vkDeviceWaitIdle != nullptr) p_vkDeviceWaitIdle(s_dev);
    vk_present_shutdown();
    // Also submits any commands still open and returns pending staging buffers to the cache. It
    // must come before the cache is emptied, or the pending list would hold handles of destroyed
    // buffers, and before the vertex rings are unmapped, since it may move vertices in them.
    vk_gpu_sync_internal();
    for (StagingSlot& s : s_staging_cache)
        if (s.buffer != VK_NULL_HANDLE) staging_destroy(s.buffer, s.memory);
    vk_wide_reset();
    vk_pipelines_destroy();
    destroy(&s_pipe_pack, p_vkDestroyPipeline);
    for (VkShaderModule* m : {&s_sm_geo_vs, &s_sm_geo_fs, &s_sm_tex_vs, &s_sm_tex_fs, &s_sm_blit_vs, &s_sm_blit_fs})
        destroy(m, p_vkDestroyShaderModule);
    for (VkPipelineLayout* l : {&s_pl_geo, &s_pl_tex, &s_pl_blit, &s_pl_pack}) destroy(l, p_vkDestroyPipelineLayout);
    destroy(&s_dpool, p_vkDestroyDescriptorPool);
    // Descriptor sets are freed together with their pool, so the handles are only nulled.
    s_ds_tex = s_ds_pack = VK_NULL_HANDLE;
    for (VkDescriptorSet& set : s_ds_blit_ring) set = VK_NULL_HANDLE;
    for (VkDescriptorSetLayout* l : {&s_dsl_tex, &s_dsl_blit, &s_dsl_pack}) destroy(l, p_vkDestroyDescriptorSetLayout);
    destroy(&s_samp, p_vkDestroySampler);
    destroy(&s_fbo, p_vkDestroyFramebuffer);
    destroy(&s_rpass, p_vkDestroyRenderPass);
    if (s_vmap != nullptr) p_vkUnmapMemory(s_dev, s_vbuf_mem);
    if (s_tmap != nullptr) p_vkUnmapMemory(s_dev, s_tbuf_mem);
    s_vmap = nullptr;
    s_tmap = nullptr;
    destroy(&s_vbuf, p_vkDestroyBuffer);
    destroy(&s_vbuf_mem, p_vkFreeMemory);
    destroy(&s_tbuf, p_vkDestroyBuffer);
    destroy(&s_tbuf_mem, p_vkFreeMemory);
    destroy_image(&s_vram_img, &s_vram_mem, &s_vram_view);
    destroy_image(&s_raw_img, &s_raw_mem, &s_raw_view);
    destroy_image(&s_ds_img, &s_ds_mem, &s_ds_view);
    destroy_image(&s_scratch_img, &s_scratch_mem, &s_scratch_view);
    for (int i = 0; i < 2; i++) {
        destroy(&s_sem_acquire[i], p_vkDestroySemaphore);
        destroy(&s_sem_render[i], p_vkDestroySemaphore);
        destroy(&s_fence[i], p_vkDestroyFence);
    }
    // An offscreen image is owned here and destroyed by hand, whereas swapchain images are
    // released by destroying the swapchain. The array is tested because a failed bring-up may have
    // stopped before it was allocated.
    if (s_offscreen) {
        if (s_sc_images != nullptr) destroy(&s_sc_images[0], p_vkDestroyImage);
        destroy(&s_offscreen_mem, p_vkFreeMemory);
        free_image_arrays();
    } else {
        destroy_swapchain();
    }
    destroy(&s_work_pool, p_vkDestroyCommandPool);
    destroy(&s_cmd_pool, p_vkDestroyCommandPool);
    // Command buffers go with their pools, so these handles are only forgotten. A stale s_work_cb
    // would otherwise be returned by vk_work_cb after the next bring-up.
    s_work_cb = VK_NULL_HANDLE;
    s_cmd[0] = s_cmd[1] = VK_NULL_HANDLE;
    p_vkDestroyDevice(s_dev, nullptr);
    s_dev = VK_NULL_HANDLE;
    s_queue = VK_NULL_HANDLE;
}

}  // namespace vkr

//---- entry points ----------------------------------------------------------------------------------------

using namespace vkr;

// Brings the renderer up for a window. The zeros are the offscreen size, which the window path
// does not read. After a return of 0 the partial objects remain until vk_renderer_shutdown or the
// next bring-up releases them.
int32_t vk_renderer_init_context(SDL_Window* window)
{
    if (!init_instance_and_device(&VK_LOADER_SDL, window)) return 0;
    return init_device_objects(0, 0);
}

int32_t vk_renderer_init_offscreen(int32_t width, int32_t height)
{
    // The size is checked before anything else, so a bad request leaves a renderer that is already
    // running untouched.
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        vk_log("offscreen target %d x %d out of range (1..16384)", width, height);
        return 0;
    }
    if (!init_instance_and_device(&VK_LOADER_OFFSCREEN, nullptr)) return 0;
    return init_device_objects(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// Only stores the request; it takes effect when create_swapchain next runs. Zero asks for
// immediate and other values for mailbox, with FIFO when the surface lacks the mode asked for. The
// setting outlives a shutdown.
void vk_renderer_set_present_mode(int32_t swap_interval) { s_present_mode_req = swap_interval; }

// Takes everything down in the reverse order of creation: device objects and device, surface,
// debug messenger, instance, and last the loader. It copes with a bring-up that stopped partway,
// since each handle is tested, and a second call returns at once because s_loader is null.
void vk_renderer_shutdown(void)
{
    if (s_loader == nullptr) return;   // never brought up, or already down
    if (s_dev != VK_NULL_HANDLE) shutdown_device();
    if (s_surface != VK_NULL_HANDLE && p_vkDestroySurfaceKHR != nullptr)
        p_vkDestroySurfaceKHR(s_instance, s_surface, nullptr);
    s_surface = VK_NULL_HANDLE;
    if (s_debug_messenger != VK_NULL_HANDLE) p_vkDestroyDebugUtilsMessengerEXT(s_instance, s_debug_messenger, nullptr);
    s_debug_messenger = VK_NULL_HANDLE;
    if (s_instance != VK_NULL_HANDLE) p_vkDestroyInstance(s_instance, nullptr);
    s_instance = VK_NULL_HANDLE;
    s_phys = VK_NULL_HANDLE;
    // After this the resolved pointers may refer to a library that is no longer loaded, so
    // clear_procs follows and no Vulkan call is made in between.
    s_loader->unload();
    s_loader = nullptr;
    clear_procs();
    s_win = nullptr;
    s_ctx_ok = 0;
    s_ready = 0;
    s_work_pending = 0;
    s_pending_n = 0;
    s_ds_blit_idx = 0;
    s_frame_idx = 0;
    // The images are gone, and 0 is the undefined layout that new ones start in. A leftover value
    // would make img_to name a wrong old layout, or skip the first barrier altogether, after the
    // next bring-up.
    s_vram_layout = s_raw_layout = s_scratch_layout = 0;
    vk_draw_reset();
    vk_coherence_reset();
}
