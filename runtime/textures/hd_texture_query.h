// hd_texture_query.h - the one description of a textured draw that HD
// texture replacement asks every question with: the texture page it reads,
// its colour depth, the box of texels it samples after the texture window,
// where its palette lies and the VRAM image to read.
//
// Built by the session from what the GPU core's dispatch and the OpenGL
// renderer pass for a textured triangle or rectangle; read by both packs'
// matchers and by the dumper. Pure: any thread.
#pragma once
#include <cstdint>

struct HdTextureDrawQuery {
    uint16_t page_x;         // VRAM x of the texture page: (texpage & 15) * 64
    uint16_t page_y;         // 256 when bit 4 of texpage is set, else 0
    uint8_t format;          // 0 4-bit palette, 1 8-bit palette, 2 15-bit direct (3 never gets here)
    uint8_t u_min, u_max;    // inclusive texel bounds inside the page, after the texture window,
    uint8_t v_min, v_max;    // in texels of the draw's colour depth
    uint16_t clut_x;         // palette position, in VRAM words, as the caller passed it
    uint16_t clut_y;
    const uint16_t* vram;    // the VRAM image bound when the query was built
    uint64_t vram_words;     // always 1024 * 512
};

enum : uint64_t { HD_VRAM_WORDS = 1024u * 512u };

// Builds the query of a draw whose texel rectangle is rect = {u_lo, v_lo,
// u_hi, v_hi} (inclusive, as the caller computed it from the primitive),
// under the texture window word window (the GP0 E2 layout: mask x bits 0-4,
// mask y 5-9, offset x 10-14, offset y 15-19). Every u and v of the
// rectangle goes through the window, so a window that folds coordinates
// yields the true bounds. False, with *out untouched, when vram or rect or
// out is null, the depth is 3, or the rectangle is empty or leaves 0..255.
bool hd_texture_build_query(uint32_t texpage, int32_t clut_x, int32_t clut_y, const int32_t rect[4],
                            uint32_t window, const uint16_t* vram, HdTextureDrawQuery* out);
