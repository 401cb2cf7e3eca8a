// hd_texture_query.cpp - the textured draw query (see the header).
#include "textures/hd_texture_query.h"

// The smallest and largest coordinate of lo..hi after the window's fold:
// c' = (c & ~(mask * 8)) | ((offset & mask) * 8).
static void window_bounds(int32_t lo, int32_t hi, uint32_t mask, uint32_t offset, uint8_t* out_min, uint8_t* out_max)
{
    const uint32_t clear = ~(mask * 8u), set = (offset & mask) * 8u;
    uint32_t mn = 255, mx = 0;
    // The fold is not monotonic, so every coordinate is tried instead of just the ends: with mask
    // 1 and offset 0, 4..9 becomes 4, 5, 6, 7, 0, 1, giving bounds 0..7, where the ends alone
    // would give 1..4.
    for (int32_t c = lo; c <= hi; ++c) {
        const uint32_t w = ((static_cast<uint32_t>(c) & clear) | set) & 0xFFu;
        if (w < mn) mn = w;
        if (w > mx) mx = w;
    }
    *out_min = static_cast<uint8_t>(mn);
    *out_max = static_cast<uint8_t>(mx);
}

bool hd_texture_build_query(uint32_t texpage, int32_t clut_x, int32_t clut_y, const int32_t rect[4],
                            uint32_t window, const uint16_t* vram, HdTextureDrawQuery* out)
{
    if (vram == nullptr || rect == nullptr || out == nullptr) return false;
    const uint32_t page = texpage & 0xFFFFu;
    // For texpage 0x0105 this gives format 2, and below page_x 5 * 64 = 320 and page_y 0.
    const uint32_t format = (page >> 7) & 3u;
    const int32_t u_lo = rect[0], v_lo = rect[1], u_hi = rect[2], v_hi = rect[3];
    // Refusing an empty range here guarantees window_bounds at least one pass; without one it
    // would return its starting values, 255 and 0.
    if (format == 3 || u_lo < 0 || v_lo < 0 || u_hi > 255 || v_hi > 255 || u_hi < u_lo || v_hi < v_lo) return false;
    HdTextureDrawQuery q{};
    window_bounds(u_lo, u_hi, window & 31u, (window >> 10) & 31u, &q.u_min, &q.u_max);
    window_bounds(v_lo, v_hi, (window >> 5) & 31u, (window >> 15) & 31u, &q.v_min, &q.v_max);
    q.page_x = static_cast<uint16_t>((page & 15u) * 64u);
    q.page_y = static_cast<uint16_t>((page & 16u) != 0 ? 256u : 0u);
    q.format = static_cast<uint8_t>(format);
    q.clut_x = static_cast<uint16_t>(clut_x);
    q.clut_y = static_cast<uint16_t>(clut_y);
    // Only the pointer is stored, so the VRAM image must outlive the query.
    q.vram = vram;
    q.vram_words = HD_VRAM_WORDS;
    *out = q;
    return true;
}
