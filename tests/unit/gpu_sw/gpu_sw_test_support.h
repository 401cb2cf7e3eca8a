// gpu_sw_test_support.h - a fresh software rasteriser over a private VRAM
// image for each test: the software table active, scale 1, tracking off,
// VRAM zeroed and the drawing state reset through gr_init.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_vram_dirty.h"

uint16_t* sw_test_vram(void);

class SwTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static uint16_t& px(int x, int y) { return sw_test_vram()[(y & 511) * 1024 + (x & 1023)]; }
    // Scans out (x, y, w, h) at the internal scale through the dispatch.
    static std::vector<uint32_t> hires(int x, int y, int w, int h);
    // The 15-bit colour of channels r, g, b.
    static constexpr uint16_t rgb(int r, int g, int b) { return static_cast<uint16_t>(r | g << 5 | b << 10); }
};
