// gpu_sw_transfer_test.cpp - CPU transfers (single pixels, wrapping uploads
// and downloads, whole-VRAM uploads into the scaled buffer), the display
// scan-out's channel widening at 1x and at scale, and the PNG writer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <unistd.h>

#include <cstdio>
#include <string>

#include "gpu/vram_png.h"
#include "gpu_sw_test_support.h"

namespace {

using SwTransfer = SwTest;

TEST_F(SwTransfer, PixelWritesAndReadsWrap)
{
    // 1030 is 1024 + 6 and 515 is 512 + 3, so the write lands on (6, 3). The negative read reaches
    // the same pixel: -1018 + 1024 = 6 and -509 + 512 = 3.
    gr_vram_write(1030, 515, 0x1357);
    EXPECT_EQ(px(6, 3), 0x1357);
    EXPECT_EQ(gr_vram_read(6, 3), 0x1357);
    EXPECT_EQ(gr_vram_read(1030, 515), 0x1357);
    EXPECT_EQ(gr_vram_read(-1018, -509), 0x1357);
}

TEST_F(SwTransfer, UploadsAndDownloadsWrap)
{
    const uint16_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The four columns are 1022, 1023, 0 and 1 and the two rows are 511 and 0, so values 1 to 4
    // fill the bottom row and 5 to 8 continue on the top one.
    gr_vram_transfer_in(1022, 511, 4, 2, in);
    EXPECT_EQ(px(1022, 511), 1);
    EXPECT_EQ(px(1023, 511), 2);
    EXPECT_EQ(px(0, 511), 3);
    EXPECT_EQ(px(1, 511), 4);
    EXPECT_EQ(px(1022, 0), 5);
    EXPECT_EQ(px(1, 0), 8);
    uint16_t out[4] = {};
    gr_vram_transfer_out(1022, 0, 4, 1, out);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[3], 8);
    // Uploads store pixels unchanged, whatever the mask bits and draw area.
    gr_set_mask_bits(1, 1);
    // The area is the single pixel (0, 0), so a clipped write at (200, 200) would be lost. Bit 15
    // is planted at (201, 200) by hand so that a mask-checked write there would be refused as
    // well.
    gr_set_draw_area(0, 0, 0, 0);
    const uint16_t one[2] = {0x0042, 0x0043};
    px(201, 200) = 0x8000;
    gr_vram_transfer_in(200, 200, 2, 1, one);
    EXPECT_EQ(px(200, 200), 0x0042);
    EXPECT_EQ(px(201, 200), 0x0043);
    // Empty sizes and null pointers do nothing.
    gr_vram_transfer_in(0, 0, 0, 4, one);
    gr_vram_transfer_in(0, 0, 2, 1, nullptr);
    gr_vram_transfer_out(0, 0, 2, 1, nullptr);
    EXPECT_EQ(px(0, 0), 7);   // still the wrapped upload's pixel
}

TEST_F(SwTransfer, WholeUploadAtScaleThreeFillsEveryBlock)
{
    gr_set_scale(3);
    std::vector<uint16_t> img(1024 * 512);
    // An odd multiplier taken modulo 32768 gives 32768 consecutive pixels different values, so a
    // block filled from a neighbouring pixel cannot pass by chance. Bit 15 is left clear.
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint16_t>((i * 40503u) & 0x7FFF);
    gr_vram_transfer_in(0, 0, 1024, 512, img.data());
    std::vector<uint16_t> back(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, back.data());
    EXPECT_EQ(back, img);
    // The band covers columns 1018 to 1023 then 0 to 5, and rows 505 to 511 then 0 to 2.
    const int x0 = 1018, y0 = 505;   // a corner band; the scan-out wraps like VRAM
    const std::vector<uint32_t> hr = hires(x0, y0, 12, 10);
    std::vector<uint32_t> one(12 * 10);
    gr_render_display(one.data(), 12 * 4, x0, y0, 12, 10);
    // The scaled picture is 12 * 3 = 36 pixels wide and 10 * 3 = 30 high. Dividing both indices by
    // 3 finds the 1x pixel whose block holds (c, r), so all nine pixels of a block are compared
    // with it.
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 36; ++c) ASSERT_EQ(hr[r * 36 + c], one[(r / 3) * 12 + c / 3]) << r << "," << c;
    // Single-pixel writes and partial uploads keep the blocks in step.
    gr_vram_write(1, 1, 0x7FFF);
    const uint16_t two[2] = {0x001F, 0x03E0};
    // The second value wraps from x 1023 to x 0 of the same row 2, not to row 3.
    gr_vram_transfer_in(1023, 2, 2, 1, two);
    // Two by two pixels at scale 3 make a 6 x 6 picture starting at VRAM (0, 1). Index 3 is the
    // first column of pixel (1, 1), and row 5 is the last line of the blocks of VRAM row 2.
    const std::vector<uint32_t> hr2 = hires(0, 1, 2, 2);
    EXPECT_EQ(hr2[0 * 6 + 3], 0xFFFFFFFFu);
    EXPECT_EQ(hr2[5 * 6 + 0], 0xFF00FF00u);   // pixel (0, 2)
}

TEST_F(SwTransfer, ScanOutWidensChannels)
{
    // Five bits widen to eight as c << 3 | c >> 2: 1 gives 8, 16 gives 132 (0x84) and 30 gives 247
    // (0xF7). Red moves from the low bits of the pixel to the high end of the result. Alpha is
    // 0xFF whatever bit 15 holds, as 0x8000 shows.
    struct Case { uint16_t pixel; uint32_t argb; } cases[] = {
        {0x7FFF, 0xFFFFFFFF}, {0x8000, 0xFF000000}, {0x001F, 0xFFFF0000},
        {0x03E0, 0xFF00FF00}, {0x7C00, 0xFF0000FF}, {rgb(1, 16, 30), 0xFF0884F7},
    };
    for (int i = 0; i < 6; ++i) px(1020 + i, 7) = cases[i].pixel;   // wraps past x 1023
    uint32_t out[2 * 8] = {};
    EXPECT_EQ(gr_render_display(out, 8 * 4, 1020, 7, 6, 1), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], cases[i].argb) << i;
    // An empty width or height returns a count of 0.
    EXPECT_EQ(gr_render_display(out, 32, 0, 0, 0, 5), 0);
    EXPECT_EQ(gr_render_display(out, 32, 0, 0, 5, 0), 0);
    // Rows honour the pitch.
    uint32_t two_rows[2 * 8];
    std::fill(std::begin(two_rows), std::end(two_rows), 0x12345678u);
    px(0, 1) = 0x7FFF;
    // The pitch is in bytes: 32 bytes are eight pixels, so the second row starts at index 8. Index
    // 1 lies beyond the one-pixel row and must keep its fill value.
    EXPECT_EQ(gr_render_display(two_rows, 8 * 4, 0, 0, 1, 2), 2);
    EXPECT_EQ(two_rows[0], 0xFF000000u);
    EXPECT_EQ(two_rows[1], 0x12345678u);
    EXPECT_EQ(two_rows[8], 0xFFFFFFFFu);
    // At scale 1 the high-resolution scan-out is the 1x one.
    uint32_t hi[6] = {};
    EXPECT_EQ(gr_render_display_hires(hi, 6 * 4, 1020, 7, 6, 1), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(hi[i], cases[i].argb) << i;
}

// The process id keeps test processes running at the same time from sharing a file. Within one
// process the same name gives the same path again.
std::string temp_path(const char* name)
{
    return std::string(::testing::TempDir()) + "gpu_sw_" + std::to_string(getpid()) + "_" + name;
}

TEST_F(SwTransfer, PngOfVramAndOfTheDisplay)
{
    px(0, 0) = 0x7FFF;
    px(1023, 511) = 0x001F;
    px(5, 3) = rgb(1, 16, 30);
    const std::string path = temp_path("vram.png");
    char err[256] = "";
    ASSERT_TRUE(vram_png_write_vram(path.c_str(), sw_test_vram(), err, sizeof err)) << err;
    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels, so the data is three bytes per pixel whatever the
    // file stores; n receives the file's own channel count.
    unsigned char* img = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    // Only for the first picture: the row width of 1024 is fixed, and img is captured by
    // reference, so after the next load it would index the new picture with the wrong stride.
    auto at = [&](int x, int y, int c) { return img[(y * 1024 + x) * 3 + c]; };
    EXPECT_EQ(at(0, 0, 0), 255);
    EXPECT_EQ(at(1023, 511, 0), 255);
    EXPECT_EQ(at(1023, 511, 1), 0);
    EXPECT_EQ(at(5, 3, 0), 8);
    EXPECT_EQ(at(5, 3, 1), 132);
    EXPECT_EQ(at(5, 3, 2), 247);
    stbi_image_free(img);

    const std::string disp = temp_path("display.png");
    ASSERT_TRUE(vram_png_write_display(disp.c_str(), 4, 2, 320, 240, err, sizeof err)) << err;
    img = stbi_load(disp.c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(img[(1 * 320 + 1) * 3 + 1], 132);   // VRAM (5, 3)
    stbi_image_free(img);
    std::remove(path.c_str());
    std::remove(disp.c_str());

    // Failures name the file and leave nothing behind.
    const std::string bad = temp_path("no_such_dir/x.png");
    EXPECT_FALSE(vram_png_write_vram(bad.c_str(), sw_test_vram(), err, sizeof err));
    EXPECT_NE(std::string(err).find(bad), std::string::npos) << err;
    // The directory exists this time; the zero width is what makes the call fail.
    EXPECT_FALSE(vram_png_write_display(disp.c_str(), 0, 0, 0, 240, err, sizeof err));
    EXPECT_NE(std::string(err).find("display.png"), std::string::npos) << err;
}

}  // namespace
