// renderer_limits.cpp - what the renderer in use cannot draw of the look and
// the enhancements asked for.
//
// Scan lines, post-effect presets and the bezel artwork are drawn by the
// OpenGL presenter; HD texture replacements are drawn by the OpenGL
// renderer's textured draws (dumping watches the GPU core and works under
// every renderer, so it is not named); a screen-colour model colours the
// picture the software presenter composes on the CPU, which the OpenGL and
// Vulkan presenters do not use.
#include "video/renderer_limits.h"

#include <cstdio>
#include <cstdlib>

#include "frame/host_frame.h"
#include "psx_hd_textures.h"
#include "psx_host_startup.h"
#include "startup/host_state.h"
#include "startup/machine.h"
#include "video/host_look.h"

bool renderer_draws_scanlines(int32_t renderer) { return renderer == HOST_RENDERER_OPENGL; }

int32_t renderer_presenting(void)
{
    return g_gl_active ? HOST_RENDERER_OPENGL : g_vk_active ? HOST_RENDERER_VULKAN : HOST_RENDERER_SOFTWARE;
}

std::vector<std::string> renderer_limits(const RendererLimitsInput& in)
{
    std::vector<std::string> out;
    const std::string under = std::string("under the ") + host_renderer_name(in.renderer) + " renderer ";
    const bool gl = in.renderer == HOST_RENDERER_OPENGL;
    if (in.scanlines && !renderer_draws_scanlines(in.renderer))
        out.push_back("scan lines are drawn by the OpenGL renderer only; " + under + "the picture has none");
    if (in.screen_model >= 1 && in.screen_model <= 3 && in.renderer != HOST_RENDERER_SOFTWARE) {
        const char* model = in.screen_model == 1 ? "crt" : in.screen_model == 2 ? "composite" : "trinitron";
        out.push_back(std::string("the ") + model +
                      " screen-colour model colours the software renderer's picture only; " + under +
                      "the colours stay as the console made them");
    }
    if (in.hd_replacements && !gl)
        out.push_back("HD Textures: replacement images are drawn by the OpenGL renderer only; " + under +
                      "the game's own textures are shown");
    if (!in.post_shader.empty() && !gl)
        out.push_back("post effect '" + in.post_shader + "' is drawn by the OpenGL renderer only; " + under +
                      "the picture is shown without it");
    if (in.bezel && !gl)
        out.push_back("bezel artwork is drawn by the OpenGL renderer only; " + under +
                      "the picture is shown without it");
    return out;
}

void renderer_limits_note(int32_t renderer)
{
    RendererLimitsInput in;
    in.renderer = renderer;
    in.scanlines = g_video_scanlines;
    in.screen_model = g_video_screen;
    GpuHdTextureDiag hd{};
    gpu_hd_textures_get_diag(&hd);
    in.hd_replacements = hd.active != 0 && hd.replacements != 0;
    const char* env = std::getenv("PSX_POST_SHADER");   // the variable wins over the settings, as in the renderer
    in.post_shader = env != nullptr ? env : g_host_settings.post_shader.string();
    in.bezel = !g_bezel_path.empty();
    for (const std::string& line : renderer_limits(in)) std::printf("vandrosel: %s\n", line.c_str());
}
