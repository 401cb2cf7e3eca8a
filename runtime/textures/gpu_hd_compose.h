// gpu_hd_compose.h - the composed replacement images of an XXH3-named
// session: the record the session caches, and the pure function that paints
// one (gpu_hd_textures_compose.cpp). Private to runtime/textures and its tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "textures/duck_texture_pack.h"
#include "textures/hd_texture_query.h"

struct HdComposition {
    std::vector<uint64_t> key;     // what it was made from: the draw, its VRAM and palette, the filter, the parts
    std::vector<uint8_t> pixels;   // RGBA8, width * height * 4, rows top first
    uint32_t width = 0, height = 0;
    uint64_t identity = 0;         // a serial with bit 63 set: never a replacement id
    uint64_t last_use = 0;
    uint64_t ready_mask = 0;       // bit i: part i had decoded pixels
};

// The size of the composition of a draw's box from its parts: the box at
// the largest scale of the parts with pixels (at least 1). False past 8192
// pixels a side or 64 MiB.
bool hd_compose_size(const HdTextureDrawQuery& q, const DuckTextureMatch* parts, const DuckTexturePixels* views,
                     size_t n, uint32_t* width, uint32_t* height);
// Paints it into out (W * H * 4 bytes): the native texels under each pixel's
// centre (palette for 4-bit and 8-bit), then every part with pixels over
// them, nearest or (linear) bilinear within the texel's alpha class.
void hd_compose_pixels(const HdTextureDrawQuery& q, const uint16_t* palette, const DuckTextureMatch* parts,
                       const DuckTexturePixels* views, size_t n, bool linear, uint32_t W, uint32_t H, uint8_t* out);

struct HdTextureSession;
// Removes the session's least recently used compositions (the first in
// list order among equals) until one of bytes more fits: at most 256
// compositions and 64 MiB of pixels.
void hd_compositions_make_room(HdTextureSession* s, uint64_t bytes);
