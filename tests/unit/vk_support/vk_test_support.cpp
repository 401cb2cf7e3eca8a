// vk_test_support.cpp - the Vulkan test harness (see the header).
//
// Every module loaded while the probe's instance exists (the loader, Mesa's
// driver, LLVM, the validation layer), and the video driver's libraries once
// a window exists, is pinned in memory (RTLD_NODELETE):
// the renderer unloads the loader at shutdown, and the leak checker cannot
// attribute what a module allocated once the module is gone.
#include "vk_test_support.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"

using namespace vkr;

namespace {

// Unset, empty and anything starting with '0' count as off; any other text counts as on, "no"
// included.
bool env_on(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

// Called by dl_iterate_phdr for each loaded module. A nonzero return would end the walk, so 0 is
// returned for skipped modules too.
int pin_module(struct dl_phdr_info* info, size_t, void*)
{
    const char* path = info->dlpi_name;
    // The main program is listed with an empty name, and there is nothing to pin for it.
    if (path == nullptr || path[0] == '\0') return 0;
    // RTLD_NOLOAD finds a module that is already loaded and does not load a new one; RTLD_NODELETE
    // then marks it to stay mapped.
    dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);   // keeps the reference it takes
    return 0;
}

// Whether an instance with at least one physical device can be had; why not.
bool probe_device(std::string* why)
{
    void* lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        *why = "libvulkan.so.1 not loadable";
        return false;
    }
    auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(lib, "vkGetInstanceProcAddr"));
    // vkCreateInstance is looked up with a null instance, as there is none yet. A missing lookup
    // function ends up as a null create, so one check covers both.
    auto create = gipa ? reinterpret_cast<PFN_vkCreateInstance>(gipa(VK_NULL_HANDLE, "vkCreateInstance")) : nullptr;
    if (create == nullptr) {
        *why = "no vkCreateInstance";
        dlclose(lib);
        return false;
    }
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.pApplicationInfo = &app;
    VkInstance inst = VK_NULL_HANDLE;
    bool ok = false;
    if (create(&ci, nullptr, &inst) != VK_SUCCESS) {
        *why = "vkCreateInstance failed";
    } else {
        auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(gipa(inst, "vkEnumeratePhysicalDevices"));
        uint32_t n = 0;
        // With a null array the call just reports the count. An instance without a device is
        // possible, so success alone is not enough.
        ok = enumerate != nullptr && enumerate(inst, &n, nullptr) == VK_SUCCESS && n > 0;
        if (!ok) *why = "no physical device";
        // Has to come before the instance is destroyed, since drivers and layers may be unloaded
        // with it and would then be missing from the walk.
        dl_iterate_phdr(pin_module, nullptr);
        reinterpret_cast<PFN_vkDestroyInstance>(gipa(inst, "vkDestroyInstance"))(inst, nullptr);
    }
    // Drops the probe's own reference; the renderer loads the library for itself later.
    dlclose(lib);
    return ok;
}

}  // namespace

// Also for libraries loaded after the probe. Pinning a module again just takes one more reference.
void vk_test_pin_modules(void) { dl_iterate_phdr(pin_module, nullptr); }

// The value is a driver name and not a switch, so unlike env_on a leading '0' does not turn it
// off.
bool vk_test_windowed(void)
{
    const char* v = std::getenv("VANDROSEL_VK_TEST_VIDEO_DRIVER");
    return v != nullptr && v[0] != '\0';
}

void VkHarness::SetUp()
{
    // The error count runs on across tests, so each test is judged by its difference. It is taken
    // before anything can fail or skip, because gtest runs TearDown in those cases too.
    errors_at_start_ = static_cast<uint32_t>(vk_renderer_validation_errors());
    std::string why;
    bool ok = probe_device(&why);
    if (ok && vk_test_windowed()) {
        // Must precede SDL_Init, which picks the driver. The override priority makes the hint win
        // over a driver named in SDL's own environment variable.
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, std::getenv("VANDROSEL_VK_TEST_VIDEO_DRIVER"),
                                SDL_HINT_OVERRIDE);
        // No session bus: a test X server has none.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        if (!SDL_Init(SDL_INIT_VIDEO)) {
            why = SDL_GetError();
            ok = false;
        } else {
            // The Vulkan flag is needed to make a surface from the window later; hidden, it does
            // not appear on the screen.
            window_ = SDL_CreateWindow("vandrosel vk test", 640, 480, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
            if (window_ == nullptr) {
                why = SDL_GetError();
                ok = false;
            }
            vk_test_pin_modules();   // the video driver's libraries, which SDL_Quit unloads
        }
    }
    if (ok) return;
    const std::string msg = "SKIP: no Vulkan device (" + why + ")";
    // FAIL returns from SetUp, so the skip below is reached just when a device is not required.
    // That keeps a machine meant to run these tests from passing by skipping them all.
    if (env_on("VANDROSEL_REQUIRE_VK")) FAIL() << msg << "; VANDROSEL_REQUIRE_VK=1 makes that a failure";
    GTEST_SKIP() << msg;
}

void VkHarness::TearDown()
{
    // The renderer goes first: its surface and swapchain belong to the window, which therefore has
    // to outlive them.
    vk_renderer_shutdown();
    // The seams a test may have set, back to the product's.
    vk_present_set_overlay_sources(nullptr);
    vk_renderer_set_present_host_hooks(nullptr);
    vk_renderer_set_display_aspect(4, 3);
    s_pp_fail_setup = 0;
    s_staging_fail_count = 0;
    // Takes the Vulkan backend out again, so a later test in the process does not draw through a
    // renderer that has been shut down.
    gr_install_backend(nullptr, GR_KIND_SOFTWARE);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (vk_test_windowed()) SDL_Quit();
    // Compared last, so that errors raised by the shutdown itself count against this test as well.
    EXPECT_EQ(static_cast<uint32_t>(vk_renderer_validation_errors()), errors_at_start_)
        << "the validation layer reported errors during this test (lines \"vandrosel: vulkan: validation: ...\")";
}

int32_t VkHarness::bring_up(int32_t scale, int32_t target_w, int32_t target_h)
{
    // Backend and scale are chosen before gr_init, and the Vulkan side comes up after it. With a
    // window the target size is ignored, so a test that depends on a particular size needs the
    // offscreen path.
    gr_set_backend(GR_KIND_VULKAN);
    gr_set_scale(scale);
    gr_init(gpu_get_vram());
    return window_ != nullptr ? vk_renderer_init_context(window_) : vk_renderer_init_offscreen(target_w, target_h);
}

std::string VkHarness::bring_up_output(int32_t scale, int32_t* result)
{
    // Capturing starts before the bring-up, so messages printed during initialisation are
    // included. The result goes out through the pointer, as the text takes the return value.
    testing::internal::CaptureStdout();
    *result = bring_up(scale);
    return testing::internal::GetCapturedStdout();
}

// Copies a rectangle of an image through a staging buffer and returns its rows tightly packed. The
// rectangle must lie inside the image, as nothing here clips it. If no staging buffer can be had,
// the result has the full size but is all zero.
std::vector<uint8_t> vk_test_read_image(VkImage image, uint32_t* layout, VkFormat format, int32_t x, int32_t y,
                                        int32_t w, int32_t h)
{
    const size_t bpp = format == VK_FORMAT_R16_UINT ? 2 : 4;
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * bpp;
    std::vector<uint8_t> out(bytes, 0);
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map;
    // Queued uploads, textured batches and geometry are recorded first; without that the copy
    // would show the image as it was before them.
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    if (!make_staging(bytes, &buf, &mem, &map)) return out;
    VkCommandBuffer cb = vk_work_cb();
    const uint32_t before = *layout;
    img_to_src(cb, image, layout);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    p_vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    // Puts the image back into the layout it had, so that reading it does not disturb the
    // renderer. Vulkan allows no transition to UNDEFINED, so an image found in that state stays a
    // transfer source.
    if (before != VK_IMAGE_LAYOUT_UNDEFINED) img_to(cb, image, layout, static_cast<VkImageLayout>(before));
    // Marks the command buffer as holding work, so that the sync submits it and waits. The mapped
    // memory may be read just after that, and the buffer released just after the read.
    s_work_pending = 1;
    vk_gpu_sync_internal();
    std::memcpy(out.data(), map, bytes);
    staging_release(buf, mem);
    return out;
}

std::vector<uint16_t> vk_test_read_raw(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const std::vector<uint8_t> bytes = vk_test_read_image(s_raw_img, &s_raw_layout, VK_FORMAT_R16_UINT, x, y, w, h);
    // Two bytes make one VRAM word. The bytes are copied instead of reinterpreted, which avoids
    // questions of alignment and aliasing.
    std::vector<uint16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// With red in the first byte, a pixel reads as 0xAABBGGRR on a little-endian machine, unlike the
// words of vk_test_read_target.
std::vector<uint32_t> vk_test_read_vram_rgba(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const std::vector<uint8_t> bytes =
        vk_test_read_image(s_vram_img, &s_vram_layout, VK_FORMAT_R8G8B8A8_UNORM, x, y, w, h);
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// The reverse of the read: queued work is flushed first, so that it cannot land on top of the new
// pixels later. If no staging buffer can be had the image stays as it was, and the caller is not
// told.
void vk_test_write_vram_rgba(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* rgba)
{
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map;
    flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    if (!make_staging(bytes, &buf, &mem, &map)) return;
    // The pixels have to be in the staging memory before the copy is submitted, which the sync
    // below does.
    std::memcpy(map, rgba, bytes);
    VkCommandBuffer cb = vk_work_cb();
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    p_vkCmdCopyBufferToImage(cb, buf, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    img_to_src(cb, s_vram_img, &s_vram_layout);
    s_work_pending = 1;
    vk_gpu_sync_internal();
    staging_release(buf, mem);
    s_gpu_dirty = 1;
}

// Reads target image 0, the one the tests look at after a present. Blue is the first byte here, so
// a word reads as 0xAARRGGBB and pure blue is 0x0000FF in its low 24 bits.
std::vector<uint32_t> vk_test_read_target(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const std::vector<uint8_t> bytes =
        vk_test_read_image(s_sc_images[0], &s_sc_layouts[0], VK_FORMAT_B8G8R8A8_UNORM, x, y, w, h);
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}
