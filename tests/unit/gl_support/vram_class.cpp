// vram_class.cpp - the classes of a VRAM image against a reference (see the header).
#include "vram_class.h"

#include <cstdio>

namespace {

// Channels are compared one by one, so a carry between them is no near match: 0x0020 against
// 0x001F is 1 apart as a number but 31 apart in the low channel, and fails.
bool within_lsb(uint16_t a, uint16_t b)
{
    if ((a ^ b) & 0x8000) return false;
    for (int shift = 0; shift < 15; shift += 5) {
        const int d = static_cast<int>((a >> shift) & 31) - static_cast<int>((b >> shift) & 31);
        if (d < -1 || d > 1) return false;
    }
    return true;
}

// The match is on all 16 bits, mask bit included. Neighbours beyond the image are skipped, not
// wrapped to the other side.
bool neighbour_equal(const uint16_t* sw, int32_t width, int32_t height, int32_t x, int32_t y, uint16_t want)
{
    for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) {
            if (dx == 0 && dy == 0) continue;
            const int32_t nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            if (sw[static_cast<size_t>(ny) * width + nx] == want) return true;
        }
    return false;
}

}  // namespace

GlSwVerdict vram_class_judge(const uint16_t* initial, const uint16_t* sw, const uint16_t* gl, GlSwClass cls)
{
    return vram_class_judge_image(initial, sw, gl, 1024, 512, cls);
}

GlSwVerdict vram_class_judge_image(const uint16_t* initial, const uint16_t* sw, const uint16_t* gl, int32_t width,
                                   int32_t height, GlSwClass cls)
{
    const size_t words = static_cast<size_t>(width) * static_cast<size_t>(height);
    GlSwVerdict v;
    char why[160] = "";
    for (size_t i = 0; i < words; i++) {
        // A word rewritten with its starting value on both sides is not counted. Any differing
        // word is, since both sides cannot equal initial.
        if (sw[i] != initial[i] || gl[i] != initial[i]) v.written++;
        if (sw[i] == gl[i]) continue;
        v.differing++;
        const int32_t x = static_cast<int32_t>(i % width), y = static_cast<int32_t>(i / width);
        bool admitted = false;
        // Tried before the neighbour rule, so that rounding differences do not use up the 1 %
        // allowance for edge words.
        if (cls == GlSwClass::lsb && within_lsb(gl[i], sw[i])) admitted = true;
        if (!admitted && cls != GlSwClass::exact && neighbour_equal(sw, width, height, x, y, gl[i])) {
            admitted = true;
            v.edge_words++;
        }
        if (!admitted) v.broken++;
        if (!admitted && why[0] == '\0')
            std::snprintf(why, sizeof why, "(%d, %d): software 0x%04X, renderer 0x%04X", x, y, sw[i], gl[i]);
    }
    // Multiplying avoids a rounded percentage: 1 edge word passes with 100 written but fails with
    // 99 (100 > 99).
    if (why[0] == '\0' && v.edge_words * 100 > v.written)
        std::snprintf(why, sizeof why, "%lld edge words of %lld written (over 1 %%)",
                      static_cast<long long>(v.edge_words), static_cast<long long>(v.written));
    v.ok = why[0] == '\0';
    v.why = why;
    return v;
}

