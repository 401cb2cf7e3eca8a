// standin_sw_backend.cpp - the "software" table until the software
// rasteriser exists: the recording backend's slots under the software name,
// with the slots the software rasteriser leaves empty (set_dither,
// set_depth_triangle, hd_texture_note, vram_upload_open) empty here too.
// Drawing calls are recorded and draw nothing; VRAM reads, writes and
// transfers, the draw area and the scale work. The rasteriser's own table
// replaces this file.
#include "gpu/gpu_render.h"
#include "gpu/gpu_render_recorder.h"

static GpuRenderBackend make_software_standin(void)
{
    GpuRenderBackend t = GR_RECORDING_BACKEND;
    t.name = "software";
    t.set_dither = nullptr;
    t.set_depth_triangle = nullptr;
    t.hd_texture_note = nullptr;
    t.vram_upload_open = nullptr;
    return t;
}

const GpuRenderBackend SW_BACKEND = make_software_standin();
