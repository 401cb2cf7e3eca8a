// vram_streams.cpp - the comparators' shared call streams (see the header).
#include "vram_streams.h"

#include <cstring>
#include <random>

namespace {

constexpr size_t kWords = 1024 * 512;

const std::vector<uint16_t>& upload_px(void)
{
    static const std::vector<uint16_t> px = [] {
        std::mt19937 rng(7);
        std::vector<uint16_t> v(100 * 70);
        for (uint16_t& p : v) p = static_cast<uint16_t>(rng());
        return v;
    }();
    return px;
}

const std::vector<VramStream> k_streams = {
    //---- flat -------------------------------------------------------------------------------------
    {"flat", "rects", GlSwClass::exact, VramStart::random7,
     [](const GpuRenderBackend& b) {
         b.draw_flat_rect(30, 40, 50, 20, 0x4210);
         b.draw_flat_rect(1000, 500, 40, 40, 0x001F);   // clipped at the VRAM's corner
         b.set_draw_area(100, 100, 299, 199);
         b.draw_flat_rect(90, 90, 300, 300, 0x03E0);    // clipped to the area
         b.set_draw_area(0, 0, 1023, 511);
     }},
    {"flat", "rects_mask", GlSwClass::exact, VramStart::random7,
     [](const GpuRenderBackend& b) {
         b.set_mask_bits(1, 0);
         b.draw_flat_rect(400, 40, 60, 60, 0x1111);     // every pixel gets the mask bit
         b.set_mask_bits(0, 1);
         b.draw_flat_rect(380, 20, 100, 100, 0x2222);   // masked pixels kept, the rest drawn
         b.set_mask_bits(1, 1);
         b.draw_flat_rect(600, 300, 64, 64, 0x3333);
         b.set_mask_bits(0, 0);
     }},
    {"flat", "rects_semi", GlSwClass::lsb, VramStart::zeros,
     [](const GpuRenderBackend& b) {
         for (int32_t m = 0; m < 4; m++) {
             const int32_t x = 50 + 100 * m;
             b.draw_flat_rect(x, 50, 60, 60, 0x3DEF);
             b.set_semi_transparency(1, m);
             b.draw_flat_rect(x + 20, 70, 60, 60, 0x2D6B);
             b.set_semi_transparency(0, 0);
         }
     }},
    {"flat", "triangles", GlSwClass::edge, VramStart::zeros,
     [](const GpuRenderBackend& b) {
         b.draw_flat_triangle(10, 10, 200, 30, 60, 180, 0x7FFF);
         b.draw_flat_triangle(300, 10, 250, 200, 500, 120, 0x001F);
         b.set_mask_bits(1, 0);
         b.draw_flat_triangle(600, 20, 700, 20, 600, 120, 0x03E0);
         b.set_mask_bits(0, 1);
         b.draw_flat_triangle(580, 10, 720, 10, 580, 150, 0x7C00);   // only outside the masked one
         b.set_mask_bits(0, 0);
         b.set_semi_transparency(1, 1);
         b.draw_flat_triangle(100, 300, 300, 320, 150, 480, 0x0C63);
         b.set_semi_transparency(0, 0);
     }},
    // Colours that grow down the edges and along the spans: the software
    // rasteriser truncates its 5-bit steps toward the start of each edge and
    // span, so a falling gradient sits up to 2 above an interpolating GPU's
    // (not lsb).
    {"flat", "gouraud", GlSwClass::lsb, VramStart::zeros,
     [](const GpuRenderBackend& b) {
         b.draw_gouraud_triangle(10, 10, 0x0000, 250, 10, 0x0000, 130, 230, 0x001F);
         b.draw_gouraud_triangle(300, 300, 0x0000, 500, 300, 0x0000, 400, 500, 0x7FE0);
         b.set_semi_transparency(1, 0);
         b.draw_gouraud_triangle(20, 20, 0x0000, 200, 20, 0x0000, 90, 200, 0x7C00);
         b.set_semi_transparency(0, 0);
         b.draw_shaded_line(500, 10, 0x0000, 700, 10, 0x7FFF);
         b.draw_shaded_line(520, 20, 0x0000, 520, 200, 0x03FF);
     }},
    // Axis-aligned lines: a GPU's line rule leaves out the far end point that
    // the software rasteriser draws. Diagonal lines differ where their steps
    // round differently (ties at half pixels), more than the edge class's 1 %
    // of a stream of thin lines allows.
    {"flat", "lines", GlSwClass::edge, VramStart::zeros,
     [](const GpuRenderBackend& b) {
         b.draw_line(10, 5, 200, 5, 0x7FFF);
         b.draw_line(10, 20, 10, 200, 0x001F);
         b.draw_line(300, 40, 100, 40, 0x03E0);
         b.draw_line(400, 450, 400, 300, 0x7C00);
         b.draw_shaded_line(500, 10, 0x4210, 700, 10, 0x4210);
     }},
    //---- tex --------------------------------------------------------------------------------------
    {"tex", "sprites", GlSwClass::exact, VramStart::textured,
     [](const GpuRenderBackend& b) {
         b.set_color_modulation(128, 128, 128, 1);
         b.draw_textured_rect(10, 10, 64, 64, 0, 0, 0, 480, kVramRandom15);
         b.draw_textured_rect(100, 10, 64, 32, 16, 8, 0, 480, kVramRandom4);
         b.draw_textured_rect_scaled(200, 10, 32, 32, 40, 40, 8, 8, 0, 480, kVramRandom15);   // mirrored both ways
         b.set_texture_window(0x03 | (0x03 << 5) | (1 << 10));
         b.draw_textured_rect(300, 10, 48, 48, 0, 0, 0, 480, kVramRandom15);
         b.set_texture_window(0);
         b.set_mask_bits(1, 0);
         b.draw_textured_rect(10, 100, 40, 40, 0, 0, 0, 480, kVramRandom4);
         b.set_mask_bits(0, 1);
         b.draw_textured_rect(0, 90, 64, 64, 30, 30, 0, 480, kVramRandom15);   // masked pixels kept
         b.set_mask_bits(0, 0);
     }},
    {"tex", "sprites_semi", GlSwClass::lsb, VramStart::textured,
     [](const GpuRenderBackend& b) {
         b.set_color_modulation(128, 128, 128, 1);
         for (int32_t m = 0; m < 4; m++) {
             b.draw_textured_rect(10 + 80 * m, 200, 60, 60, 0, 0, 0, 480, kVramRandom15);
             b.set_semi_transparency(1, m);
             b.draw_textured_rect(30 + 80 * m, 220, 60, 60, 0, 0, 0, 480, kVramRandom4);
             b.set_semi_transparency(0, 0);
         }
     }},
    // Triangles over an even texture: coverage alone. Over a varied texture
    // the software rasteriser's texture coordinates lag up to a texel behind
    // a GPU's (its spans start u at the walked integer edge with the value of
    // the exact edge), so most texels differ by one step: not judged here.
    {"tex", "triangles", GlSwClass::edge, VramStart::textured,
     [](const GpuRenderBackend& b) {
         b.set_color_modulation(128, 128, 128, 1);
         b.draw_textured_triangle(10, 10, 0, 0, 200, 20, 190, 10, 30, 200, 20, 190, 0, 480, kVramEven4);
         b.draw_textured_triangle(300, 10, 0, 0, 400, 10, 100, 0, 300, 110, 0, 100, 0, 480, kVramEven4);
         b.set_mask_bits(1, 0);
         b.draw_textured_triangle(500, 10, 0, 0, 600, 10, 100, 0, 500, 110, 0, 100, 0, 480, kVramEven4);
         b.set_mask_bits(0, 0);
     }},
    {"tex", "modulated", GlSwClass::lsb, VramStart::textured,
     [](const GpuRenderBackend& b) {
         b.set_color_modulation(100, 128, 160, 0);
         b.draw_textured_rect(10, 300, 64, 64, 0, 0, 0, 480, kVramRandom15);
         b.draw_textured_rect(100, 300, 64, 64, 0, 0, 0, 480, kVramRandom4);
     }},
    //---- mask -------------------------------------------------------------------------------------
    {"mask", "masked", GlSwClass::exact, VramStart::random11,
     [](const GpuRenderBackend& b) {
         b.set_mask_bits(1, 0);
         b.fill_rect(16, 16, 64, 32, 0x1234);                                 // fills ignore both bits
         b.draw_flat_rect(100, 20, 60, 60, 0x0C0C);                           // every pixel gets the mask bit
         b.set_mask_bits(0, 1);
         b.draw_flat_rect(80, 0, 120, 120, 0x7C00);                           // masked pixels kept
         b.draw_textured_rect(200, 200, 64, 64, 0, 0, 0, 480, kVramRandom15); // over random mask bits
         b.copy_rect(300, 300, 90, 10, 40, 40);
         b.set_mask_bits(1, 1);
         b.draw_textured_rect(400, 100, 32, 32, 16, 16, 0, 480, kVramRandom15);
         b.set_mask_bits(0, 0);
     }},
    //---- vram: exact at every scale. Fill colours have no mask bit (the GPU core never passes one);
    // no copy overlaps its source downward (a GPU copy stages the whole source, software row by row).
    {"vram", "uploads", GlSwClass::exact, VramStart::random99,
     [](const GpuRenderBackend& b) {
         b.vram_transfer_in(10, 20, 100, 70, upload_px().data());
         b.vram_transfer_in(990, 480, 100, 70, upload_px().data());   // wraps both ways
         b.vram_write(500, 300, 0x8001);
         b.vram_write(501, 300, 0x7C00);
     }},
    {"vram", "fills", GlSwClass::exact, VramStart::random99,
     [](const GpuRenderBackend& b) {
         b.fill_rect(0, 0, 320, 240, 0x7FFF);
         b.fill_rect(1000, 500, 64, 64, 0x001F);   // wraps, and clears the mask bits below
         b.fill_rect(400, 100, 16, 1, 0x03E0);
         b.fill_rect(600, 10, 0, 10, 0x1111);      // empty
     }},
    {"vram", "copies", GlSwClass::exact, VramStart::random99,
     [](const GpuRenderBackend& b) {
         b.copy_rect(1000, 0, 0, 0, 100, 10);      // the source wraps at the right edge
         b.copy_rect(200, 200, 201, 200, 64, 32);  // onto itself, one pixel to the right
         b.copy_rect(300, 500, 700, 20, 40, 30);   // the source wraps at the bottom
         b.copy_rect(40, 60, 1010, 505, 30, 20);   // the destination wraps both ways
         b.set_mask_bits(0, 1);
         b.copy_rect(600, 300, 700, 360, 50, 50);  // masked destination pixels kept
         b.set_mask_bits(1, 0);
         b.copy_rect(100, 300, 160, 380, 50, 50);  // every written pixel gets the mask bit
         b.set_mask_bits(1, 1);
         b.copy_rect(800, 100, 850, 160, 40, 40);
         b.set_mask_bits(0, 0);
     }},
    {"vram", "rectangles", GlSwClass::exact, VramStart::random99,
     [](const GpuRenderBackend& b) {
         b.draw_flat_rect(30, 40, 50, 20, 0x4210);
         b.fill_rect(100, 100, 32, 32, 0x0010);
         b.draw_textured_rect(200, 100, 64, 64, 0, 0, 0, 480, 0x0008);   // 4-bit page at (512, 0)
         b.vram_transfer_in(120, 110, 100, 70, upload_px().data());
         b.draw_flat_rect(110, 110, 20, 20, 0x001F);
     }},
};

}  // namespace

const std::vector<VramStream>& vram_streams(void) { return k_streams; }

std::vector<const VramStream*> vram_stream_group(const char* group)
{
    std::vector<const VramStream*> out;
    for (const VramStream& s : k_streams)
        if (std::strcmp(s.group, group) == 0) out.push_back(&s);
    return out;
}

std::vector<uint16_t> vram_random(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(kWords);
    for (uint16_t& w : v) w = static_cast<uint16_t>(rng());
    return v;
}

std::vector<uint16_t> vram_textured_start(void)
{
    std::mt19937 rng(5);
    std::vector<uint16_t> v(kWords, 0);
    for (int32_t y = 0; y < 256; y++)
        for (int32_t x = 512; x < 704; x++) v[static_cast<size_t>(y) * 1024 + x] = static_cast<uint16_t>(rng() | 1);
    for (int32_t i = 0; i < 16; i++) v[480 * 1024 + i] = static_cast<uint16_t>(i == 0 ? 0 : (rng() & 0x7FFF) | 1);
    v[480 * 1024 + 5] = 0x8421;   // an STP entry
    for (int32_t y = 0; y < 256; y++)
        for (int32_t x = 704; x < 768; x++) v[static_cast<size_t>(y) * 1024 + x] = 0x3333;
    return v;
}

std::vector<uint16_t> vram_stream_start(VramStart start)
{
    switch (start) {
    case VramStart::random7: return vram_random(7);
    case VramStart::random11: return vram_random(11);
    case VramStart::random99: return vram_random(99);
    case VramStart::textured: return vram_textured_start();
    case VramStart::zeros: break;
    }
    return std::vector<uint16_t>(kWords, 0);
}

void vram_streams_neutral_state(const GpuRenderBackend& b)
{
    b.set_texture_filter(0);
    if (b.set_precise_triangle) b.set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    if (b.set_perspective_triangle) b.set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
    if (b.set_depth_triangle) b.set_depth_triangle(0, 0.0f, 0.0f, 0.0f);
    if (b.set_dither) b.set_dither(0);
    b.set_semi_transparency(0, 0);
    b.set_mask_bits(0, 0);
    b.set_texture_window(0);
    b.set_color_modulation(128, 128, 128, 1);
    b.set_draw_area(0, 0, 1023, 511);
    b.set_draw_offset(0, 0);
}

void vram_streams_recorded_scene(const GpuRenderBackend& b)
{
    b.fill_rect(0, 0, 320, 240, 0x0421);
    std::vector<uint16_t> tex(64 * 32);
    for (size_t i = 0; i < tex.size(); i++) tex[i] = static_cast<uint16_t>((i * 37) & 0x7FFF);
    b.vram_transfer_in(640, 0, 64, 32, tex.data());
    b.vram_write(700, 100, 0x7C1F);
    b.set_draw_offset(8, 4);
    b.set_draw_area(0, 0, 319, 239);
    b.draw_flat_rect(10, 10, 40, 30, 0x03E0);
    b.set_semi_transparency(1, 1);
    b.draw_flat_rect(30, 20, 40, 30, 0x7C00);
    b.set_semi_transparency(0, 0);
    b.draw_flat_triangle(100, 10, 180, 40, 120, 90, 0x001F);
    b.draw_line(10, 100, 200, 100, 0x7FFF);
    b.set_mask_bits(1, 0);
    b.draw_textured_rect(200, 10, 64, 32, 0, 0, 0, 0, 0x10A);   // 15-bit page at (640, 0)
    b.set_mask_bits(0, 1);
    b.draw_flat_rect(190, 20, 100, 10, 0x1234);                   // only beside the masked sprite
    b.set_mask_bits(0, 0);
    b.set_color_modulation(200, 100, 64, 0);
    b.draw_textured_rect_scaled(40, 150, 64, 32, 0, 0, 63, 31, 0, 0, 0x10A);
    b.set_color_modulation(128, 128, 128, 1);
    b.set_texture_window(0);
    b.copy_rect(10, 10, 400, 300, 64, 48);
    b.set_draw_area(0, 0, 1023, 511);
    b.set_draw_offset(0, 0);
}
