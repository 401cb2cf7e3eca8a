// gl_vs_sw.h - the OpenGL-against-software comparator.
//
// One stream of backend calls runs twice from the same starting VRAM: through
// SW_BACKEND, and through GL_BACKEND with the GPU copy as the authority,
// accurate blending, dithering 0 and texture filter 0. The GL run ends with
// gl_renderer_sync_cpu, and the CPU-visible VRAM is compared with the
// software result; then the whole scaled surface is packed and read back
// and compared again (at scale S that is the packed VRAM against software
// at 1x). Both comparisons use the 1024 x 512 words with the mask bit.
//
// Classes, each admitting the ones before it:
//   exact  no word differs;
//   edge   every differing GL word equals the software word at one of its 8
//          neighbours, and at most 1 % of the words the stream wrote differ;
//   lsb    every other differing word is within 1 of the software word in
//          each 5-bit channel, with the same mask bit.
// A failed check writes "<name>.sw.png", "<name>.gl.png" and
// "<name>.diff.png" (differing words white) into the test's output
// directory (VANDROSEL_GL_VS_SW_DIR, else the working directory).
//
// At scales 2 to 4 the scaled surface itself can be judged against the
// software rasteriser's own scaled buffer (gl_vs_sw_run_scaled).
//
// The one-run variant (gl_vs_sw_run_dual) runs the stream once, through
// GL_BACKEND under dual CPU authority (the software rasteriser drawing the
// CPU copy beside the GPU), and compares the two copies with
// gl_renderer_vram_diff.
//
// The GL run needs a brought-up renderer (GlHarness::bring_up).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/gpu_render.h"
#include "vram_class.h"
#include "vram_streams.h"


struct GlSwRun {
    std::vector<uint16_t> initial, sw, gl, packed;   // 1024 * 512 words each
};

// Runs the stream through both tables from initial (zeros when empty).
GlSwRun gl_vs_sw_run(const GlSwStream& stream, const std::vector<uint16_t>& initial = {});


// Classifies gl against sw (initial tells which words the stream wrote).
GlSwVerdict gl_vs_sw_classify(const std::vector<uint16_t>& initial, const std::vector<uint16_t>& sw,
                              const std::vector<uint16_t>& gl, GlSwClass cls);

// Checks both comparisons of a run; on failure writes the pictures named
// after name and returns a message for the test's failure.
::testing::AssertionResult gl_vs_sw_check(const GlSwRun& run, GlSwClass cls, const char* name);

// The scaled surfaces of one stream from zeroed VRAM, at the scale the GL
// renderer was brought up at (2 to 4): the software rasteriser drawing into
// its own scaled buffer at that scale, and the GL scaled surface, each as
// (1024 * scale) x (512 * scale) 15-bit colours (no mask bit: the software
// scan-out does not carry it). A non-empty start is uploaded whole first,
// through the stream's own table, so both scaled surfaces hold it.
struct GlSwScaledRun {
    int32_t scale = 1;
    std::vector<uint16_t> sw, gl;
};
GlSwScaledRun gl_vs_sw_run_scaled(const GlSwStream& stream, const std::vector<uint16_t>& start = {});
::testing::AssertionResult gl_vs_sw_check_scaled(const GlSwScaledRun& run, GlSwClass cls, const char* name);

// One stream under dual CPU authority from initial (zeros when empty): the
// comparison's result (0 failed, else 1 + samples), count and bounding box,
// and the CPU copy afterwards. Dual authority is switched off again.
struct GlSwDualRun {
    int32_t  result = 0;
    uint32_t differing = 0;
    int32_t  bbox[4] = {0, 0, 0, 0};
    std::vector<uint16_t> cpu;
};
GlSwDualRun gl_vs_sw_run_dual(const GlSwStream& stream, const std::vector<uint16_t>& initial = {});
