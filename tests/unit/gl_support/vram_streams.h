// vram_streams.h - the call streams that the renderer comparators (OpenGL
// and Vulkan, each against the software rasteriser) run, with the starting
// VRAM and the class each must meet, and the neutral drawing state both
// runs of a comparison start from. Shared so that both renderers are held to
// the same streams.
//
// Groups: "flat" (untextured primitives, semi modes, mask states), "tex"
// (sprites and triangles from 15-bit and 4-bit pages, semi and modulated),
// "mask" (masked fills, rectangles, sprites and copies over random mask
// bits) and "vram" (uploads, fills, copies and rectangles, all exact).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "gpu/gpu_render.h"
#include "vram_class.h"

// A stream of backend calls, applied to the given table.
using GlSwStream = std::function<void(const GpuRenderBackend& b)>;

enum class VramStart {
    zeros,      // all words 0
    random7,    // random words (mask bits included), seed 7
    random11,   // the same, seed 11
    random99,   // the same, seed 99
    textured,   // vram_textured_start()
};

struct VramStream {
    const char* group;
    const char* name;
    GlSwClass   cls;     // what the stream meets against software
    VramStart   start;
    GlSwStream  run;
};

// Every stream, grouped in the order above.
const std::vector<VramStream>& vram_streams(void);
// The streams of one group, in order.
std::vector<const VramStream*> vram_stream_group(const char* group);
// The stream's starting VRAM (1024 x 512 words).
std::vector<uint16_t> vram_stream_start(VramStart start);

// 1024 x 512 random words from a seed.
std::vector<uint16_t> vram_random(uint32_t seed);
// A 15-bit page of random texels at (512, 0), a 4-bit page at (640, 0) with
// a palette at (0, 480) (entry 0 transparent, entry 5 with STP), a 4-bit
// page at (704, 0) whose texels are all index 3; everything else zero.
std::vector<uint16_t> vram_textured_start(void);
inline constexpr uint32_t kVramRandom15 = 0x0008 | (2u << 7);   // (512, 0), 15-bit
inline constexpr uint32_t kVramRandom4 = 0x000A;                // (640, 0), 4-bit
inline constexpr uint32_t kVramEven4 = 0x000B;                  // (704, 0), 4-bit, every texel index 3

// The whole VRAM as drawing area, no offset, no mask bits, opaque, no
// window, raw modulation, no dithering, no filtering, no precision features.
void vram_streams_neutral_state(const GpuRenderBackend& b);

// One of each kind psx-harness --record-calls keeps, with an upload that
// later draws sample: the recorded-stream tests record it when no recording
// of a guest run is given.
void vram_streams_recorded_scene(const GpuRenderBackend& b);
