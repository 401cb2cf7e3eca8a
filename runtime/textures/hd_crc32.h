// hd_crc32.h - the CRC-32 of 16-bit VRAM words fed low byte first, as the
// CRC-keyed packs name their textures and palettes and as the residency
// block checksums VRAM: the tree's one CRC-32 (runtime/disc/crc32,
// reflected 0xEDB88320, compile-time tables) over each word's two bytes.
// Pure; any thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "disc/crc32.h"

// The CRC-32 register after count words (low byte first) from reg; the
// caller starts a chain at 0xFFFFFFFF and complements the end.
inline uint32_t hd_crc32_words_update(uint32_t reg, const uint16_t* words, size_t count)
{
    uint8_t buf[2048];
    while (count != 0) {
        const size_t n = count < sizeof buf / 2 ? count : sizeof buf / 2;
        for (size_t i = 0; i < n; ++i) {
            buf[2 * i] = static_cast<uint8_t>(words[i]);
            buf[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        reg = crc32_update(reg, buf, 2 * n);
        words += n;
        count -= n;
    }
    return reg;
}
