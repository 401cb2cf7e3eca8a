// gl_bench_bring_up.h - the OpenGL benches' bring-up: the renderer at a
// scale on the given window, its status lines kept off the bench output.
#pragma once
#include <SDL3/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "psx_gl_renderer.h"

inline bool bench_gl_bring_up(SDL_Window* w, int32_t scale)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        dup2(devnull, 1);
        close(devnull);
    }
    gr_set_backend(GR_KIND_OPENGL);
    gr_set_scale(scale);
    gr_init(gpu_get_vram());
    const bool ok = gl_renderer_init_context(w) == 1;
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    return ok;
}
