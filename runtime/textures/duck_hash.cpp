// duck_hash.cpp - the texel hashes XXH3-named packs are named after:
// XXH3-64 with seed 0 and the default secret over 16-bit VRAM words fed
// low byte first, rows top to bottom, nothing between rows.
//
// Design notes
//  (1) Words are packed byte by byte into a 2,048-byte row buffer, never
//      copied as host words, so the bytes hashed are the same on every host.
//  (2) The hash state lives on the stack (libxxhash's static-linking form of
//      the state, 64-byte aligned) and nothing is allocated: these run on
//      the draw path and on any thread.
//  (3) palette_span is the one rule of which palette words a name's range
//      covers; matching and dumping both ask it, so the two sides agree.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "textures/duck_internal.h"

namespace {

constexpr uint32_t ROW_WORDS = 1024;

struct RowHasher {
    XXH3_state_t state;
    uint8_t buf[2 * ROW_WORDS];

    RowHasher() { XXH3_64bits_reset(&state); }
    // Adds n <= 1024 words, see (1).
    void add(const uint16_t* w, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            buf[2 * i] = static_cast<uint8_t>(w[i]);
            buf[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
        }
        XXH3_64bits_update(&state, buf, 2u * n);
    }
    uint64_t digest() const { return XXH3_64bits_digest(&state); }
};

}  // namespace

uint64_t duck_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint16_t x, uint16_t y, uint16_t w,
                                uint16_t h)
{
    if (vram == nullptr || vram_words < 1024u * 512u || w == 0 || h == 0 || uint32_t{x} + w > 1024 ||
        uint32_t{y} + h > 512)
        return 0;
    RowHasher hs;
    for (uint32_t r = 0; r < h; ++r) hs.add(vram + (uint32_t{y} + r) * 1024u + x, w);
    return hs.digest();
}

uint64_t duck_texture_hash_words_le(const uint16_t* words, uint64_t count)
{
    if (count > 1024u * 512u || (words == nullptr && count != 0)) return 0;
    RowHasher hs;
    for (uint64_t at = 0; at < count; at += ROW_WORDS)
        hs.add(words + at, static_cast<uint32_t>(count - at < ROW_WORDS ? count - at : ROW_WORDS));
    return hs.digest();
}

namespace duckpack {

uint64_t snapshot_hash(const Source& source, const Rect& rect)
{
    RowHasher hs;
    for (uint32_t r = 0; r < rect.h; ++r) hs.add(source.pixels.data() + (rect.y + r) * source.rect.w + rect.x, rect.w);
    return hs.digest();
}

uint32_t palette_span(uint32_t mode, uint32_t palette_x, uint32_t palette_min, uint32_t palette_max)
{
    const uint32_t entries = mode == 0 ? 16u : 256u;
    if (palette_x > 1023) return 0;
    if (palette_min == 0 && palette_max == entries - 1)
        return entries < 1024 - palette_x ? entries : 1024 - palette_x;
    if (palette_max < palette_min || palette_x + palette_max > 1023) return 0;
    return palette_max - palette_min + 1;
}

}  // namespace duckpack
