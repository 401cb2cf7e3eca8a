// harness_present.cpp - the OpenGL or Vulkan presenter driven as the host
// frame drives it, for psx-harness --present, each present entered in the
// program's present ring, and the last picture saved through the
// presenter's own screenshot path (--window-png). The Vulkan presenter
// keeps no picture to show again, so the harness remembers the last present
// and repeats it for the shot.
#include "harness_present.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "frame/frame_rings.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "platform/plat_fs.h"
#include "psx_gl.h"
#include "psx_diag.h"
#include "psx_gl_renderer.h"
#include "psx_interp.h"
#include "psx_vk.h"

namespace {

int32_t s_kind = GR_KIND_OPENGL;
std::vector<uint32_t> s_frame;   // the CPU-composed 24-bit frame
// The last Vulkan present, to repeat for a shot: 0 none, 1 blank, 2 the CPU
// frame (s_frame at s_frame_w x s_frame_h), 3 VRAM (s_vram_rect).
int32_t s_last;
int32_t s_frame_w, s_frame_h;
int32_t s_vram_rect[4];
const char* s_shot_path;         // the path the next screenshot takes, null = none
int s_shot_result = -1;          // -1 none taken, else the presenter's result

// The debug server's present shot: a path staged for the next present, the
// shots finished and whether the last one was written.
bool s_presenting;               // harness_present_use was called (--present)
char s_dbg_shot[512];
PlatFolder* s_dbg_folder;        // the staged shot's folder (s_dbg_shot a name in it)
PlatFolder* s_dbg_taken_folder;  // the taken shot's folder, closed once written (a burst writes
                                 // over frames while the next request is staged)
bool s_dbg_pending, s_dbg_taken;
uint32_t s_dbg_seq, s_dbg_ok;
// While set, every present draws (as under a host whose vsync paces the
// frames) instead of skipping a picture that did not change.
bool s_every_frame;

int every_frame(void) { return s_every_frame ? 1 : 0; }

int shot_take(char* buf, int size, PlatFolder** folder)
{
    *folder = nullptr;
    if (s_shot_path != nullptr) {
        std::snprintf(buf, static_cast<size_t>(size), "%s", s_shot_path);
        s_shot_path = nullptr;
        return 1;
    }
    if (!s_dbg_pending) return 0;
    std::snprintf(buf, static_cast<size_t>(size), "%s", s_dbg_shot);
    plat_folder_close(s_dbg_taken_folder);   // a shot taken and never reported done
    s_dbg_taken_folder = s_dbg_folder;
    s_dbg_folder = nullptr;
    *folder = s_dbg_taken_folder;
    s_dbg_pending = false;
    s_dbg_taken = true;
    return 1;
}

void shot_done(int ok)
{
    if (s_dbg_taken) {
        plat_folder_close(s_dbg_taken_folder);
        s_dbg_taken_folder = nullptr;
        s_dbg_taken = false;
        s_dbg_ok = ok ? 1 : 0;
        s_dbg_seq++;
        return;
    }
    s_shot_result = ok;
}


void install_hooks(void)
{
    static const GlPresentHostHooks k_gl = {shot_take, shot_done, every_frame, nullptr};
    static const VkPresentHostHooks k_vk = {shot_take, shot_done, nullptr};
    if (s_kind == GR_KIND_VULKAN) vk_renderer_set_present_host_hooks(&k_vk);
    else gl_renderer_set_present_host_hooks(&k_gl);
}

void vk_repeat_last(void)
{
    if (s_last == 1) vk_renderer_present_blank();
    if (s_last == 2) vk_renderer_present_cpu(s_frame.data(), s_frame_w, s_frame_h, 0, 1);
    if (s_last == 3) vk_renderer_present_vram(s_vram_rect[0], s_vram_rect[1], s_vram_rect[2], s_vram_rect[3], 0, 1);
}

}  // namespace

void harness_present_use(int32_t kind)
{
    s_kind = kind;
    s_presenting = true;
}

void harness_present_every_frame(void) { s_every_frame = true; }

// The OpenGL presenter only: the Vulkan one keeps no picture the harness
// could hand out on request, and without --present nothing is presented.
int harness_present_shot_request(PlatFolder* folder, const char* name)
{
    if (name == nullptr || name[0] == '\0' || !s_presenting || s_kind != GR_KIND_OPENGL) return 0;
    std::snprintf(s_dbg_shot, sizeof s_dbg_shot, "%s", name);
    if (s_dbg_folder != folder) plat_folder_close(s_dbg_folder);   // replaced before it was taken
    s_dbg_folder = folder;
    s_dbg_pending = true;
    return 1;
}
uint32_t harness_present_shot_seq(void) { return s_dbg_seq; }
uint32_t harness_present_shot_ok(void) { return s_dbg_ok; }

void harness_present_vblank(void)
{
    install_hooks();
    // One wall-clock stamp per presented frame, as the host frame takes it.
    host_frame_stamp(static_cast<int>(s_frame_count), static_cast<int>(static_cast<uint32_t>(g_dirty_ram_insns_run)), 0);
    const bool vk = s_kind == GR_KIND_VULKAN;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // Each present enters the present ring as the program's presenter
    // enters it: the harness always presents the display natively (4:3).
    const uint16_t width = static_cast<uint16_t>(d.width);
    if (d.display_disabled || d.width == 0 || d.height == 0) {
        present_ring_commit(PRESENT_KIND_BLANK, width, static_cast<uint16_t>(d.height), 0);
        if (vk) {
            s_last = 1;
            vk_renderer_present_blank();
        } else {
            gl_renderer_present_blank();
        }
        return;
    }
    if (d.is_24bit) {
        const int32_t w = static_cast<int32_t>(d.width);
        const int32_t h = static_cast<int32_t>(d.frame_height != 0 ? d.frame_height : d.height);
        present_ring_commit(PRESENT_KIND_NATIVE43, width, static_cast<uint16_t>(h), width);
        s_frame.assign(static_cast<size_t>(w) * h, 0xFF000000u);
        gr_render_display(s_frame.data(), w * 4, static_cast<int32_t>(d.x), static_cast<int32_t>(d.y), w, h);
        if (vk) {
            s_last = 2;
            s_frame_w = w;
            s_frame_h = h;
            vk_renderer_present_cpu(s_frame.data(), w, h, 0, 1);
            return;
        }
        gl_renderer_note_present_depth24(1);
        gl_renderer_present(s_frame.data(), w, h, 0, 1, 0);
        return;
    }
    present_ring_commit(PRESENT_KIND_NATIVE43, width, static_cast<uint16_t>(d.height), width);
    const int32_t rect[4] = {static_cast<int32_t>(d.x), static_cast<int32_t>(d.y), static_cast<int32_t>(d.width),
                             static_cast<int32_t>(d.height)};
    if (vk) {
        s_last = 3;
        std::copy(rect, rect + 4, s_vram_rect);
        vk_renderer_present_vram(rect[0], rect[1], rect[2], rect[3], 0, 1);
        return;
    }
    gl_renderer_present_vram(rect[0], rect[1], rect[2], rect[3], 0, 1);
}

void harness_render_thread_frame(int32_t frames_in_flight)
{
    static int s_tried;
    if (!s_tried) {   // once, after the first present
        s_tried = 1;
        if (!gl_renderer_render_thread_start(frames_in_flight))
            std::fputs("psx-harness: the render thread did not start; drawing stays on this thread\n", stderr);
        return;
    }
    gl_renderer_render_thread_frame_boundary();
}

bool harness_window_png(const char* path, char* err, size_t err_len)
{
    install_hooks();
    s_shot_path = path;
    s_shot_result = -1;
    int32_t shown = 0;
    if (s_kind == GR_KIND_VULKAN) {
        if (!vk_renderer_screenshots_supported()) {
            s_shot_path = nullptr;
            std::snprintf(err, err_len, "\"%s\": the Vulkan presenter cannot copy its pictures out here", path);
            return false;
        }
        shown = s_last != 0 ? 1 : 0;
        vk_repeat_last();
    } else {
        shown = gl_renderer_present_hold_last();
    }
    s_shot_path = nullptr;
    if (!shown) {
        std::snprintf(err, err_len, "\"%s\": nothing was presented", path);
        return false;
    }
    if (s_shot_result != 1) {
        std::snprintf(err, err_len, "\"%s\": the picture could not be written", path);
        return false;
    }
    return true;
}
