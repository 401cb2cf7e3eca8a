// internal_resolution.h - the internal-resolution codes the host reads from
// its environment and settings.
//
// A code is a signed 32-bit value: 0 not set, 1 native, 2 to 8640 target
// lines, -1 match the display, -2 automatic (dynamic resolution).
#pragma once
#include <cstdint>

// Parses a preset key ("native", "720p", "1080p", "1440p", "4k", "5k", "8k",
// "display", "auto"; any letter case) or a line count of 2 to 8640 written as
// decimal digits only. Returns 1 with *code set, 0 for anything else (an
// empty text included); *code is untouched on failure.
int psx_ir_parse(const char* text, int32_t* code);

// The live video settings the in-game menu, the frame loop and diagnostics
// read and apply: eight signed 32-bit fields, in this order.
struct PsxHostVideoSettings {
    int32_t fullscreen;            // the window's mode, 0 windowed
    int32_t frame_generation;      // 0/1
    int32_t renderer;              // 0 software, 1 OpenGL, 2 Vulkan
    int32_t internal_resolution;   // the code above; -2 whenever dynamic resolution is wanted
    int32_t scale;                 // integer internal scale
    int32_t render_thread;         // 0/1
    int32_t present_thread;        // 0/1
    int32_t supersample;           // thousandths
};
static_assert(sizeof(PsxHostVideoSettings) == 32, "eight 32-bit fields");
