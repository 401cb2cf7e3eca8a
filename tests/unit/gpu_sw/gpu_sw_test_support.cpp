// gpu_sw_test_support.cpp - the per-test start state of the software
// rasteriser tests.
#include "gpu_sw_test_support.h"

#include <cstring>

// One image serves every test in the program, so what a test draws stays here until SetUp zeroes
// it for the next one.
static uint16_t s_vram[1024 * 512];

uint16_t* sw_test_vram(void) { return s_vram; }

void SwTest::SetUp()
{
    gr_install_backend(nullptr, GR_KIND_SOFTWARE);
    gr_set_scale(1);
    sw_set_faithful_authority(0);
    gr_set_texture_filter(0);
    gpu_vram_dirty_set_tracking(0);
    std::memset(s_vram, 0, sizeof s_vram);
    gr_init(s_vram);
}

void SwTest::TearDown()
{
    gr_set_scale(1);
    gpu_vram_dirty_set_tracking(0);
}

std::vector<uint32_t> SwTest::hires(int x, int y, int w, int h)
{
    const int s = gr_scale();
    // The fill value makes any pixel the scan-out leaves unwritten stand out. At scale 3 a 2 x 2
    // area gives 36 pixels with a pitch of 24 bytes.
    std::vector<uint32_t> out(static_cast<size_t>(w * s) * (h * s), 0xDEADBEEF);
    EXPECT_EQ(gr_render_display_hires(out.data(), w * s * 4, x, y, w, h), w * s * h * s);
    return out;
}
