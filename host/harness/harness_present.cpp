// harness_present.cpp - the OpenGL presenter driven as the host frame drives
// it, for psx-harness --present, and the last picture saved through the
// presenter's own screenshot path (--window-png).
#include "harness_present.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"

namespace {

std::vector<uint32_t> s_frame;   // the CPU-composed 24-bit frame
const char* s_shot_path;         // the path the next screenshot takes, null = none
int s_shot_result = -1;          // -1 none taken, else the presenter's result

int shot_take(char* buf, int size)
{
    if (s_shot_path == nullptr) return 0;
    std::snprintf(buf, static_cast<size_t>(size), "%s", s_shot_path);
    s_shot_path = nullptr;
    return 1;
}

void shot_done(int ok) { s_shot_result = ok; }

void install_hooks(void)
{
    static const GlPresentHostHooks k_hooks = {shot_take, shot_done, nullptr, nullptr};
    gl_renderer_set_present_host_hooks(&k_hooks);
}

}  // namespace

void harness_present_vblank(void)
{
    install_hooks();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.display_disabled || d.width == 0 || d.height == 0) {
        gl_renderer_present_blank();
        return;
    }
    if (d.is_24bit) {
        const int32_t w = static_cast<int32_t>(d.width);
        const int32_t h = static_cast<int32_t>(d.frame_height != 0 ? d.frame_height : d.height);
        s_frame.assign(static_cast<size_t>(w) * h, 0xFF000000u);
        gr_render_display(s_frame.data(), w * 4, static_cast<int32_t>(d.x), static_cast<int32_t>(d.y), w, h);
        gl_renderer_note_present_depth24(1);
        gl_renderer_present(s_frame.data(), w, h, 0, 1, 0);
        return;
    }
    gl_renderer_present_vram(static_cast<int32_t>(d.x), static_cast<int32_t>(d.y), static_cast<int32_t>(d.width),
                             static_cast<int32_t>(d.height), 0, 1);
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
    const int32_t shown = gl_renderer_present_hold_last();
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
