// duck_test_support.h - an XXH3-named pack for the tracking, matching and
// dumping tests: opened on an empty temporary folder, with a VRAM image of
// its own, entries added directly with names computed from that VRAM.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "textures/duck_internal.h"
#include "textures/hd_texture_query.h"
#include "textures_fixtures.h"

struct DuckFixture {
    TexTempDir dir;
    DuckTexturePack* pack = nullptr;
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    std::mt19937 rng{12345};

    explicit DuckFixture(const std::string& config_yaml = "");
    ~DuckFixture();
    DuckFixture(const DuckFixture&) = delete;
    DuckFixture& operator=(const DuckFixture&) = delete;

    uint16_t& at(uint32_t x, uint32_t y) { return vram[y * 1024 + x]; }
    // Writes random words into (x, y, w, h) of VRAM (wrapping at its edges).
    void scribble(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    // A guest upload: new words in VRAM, then tracked. Returns track's result.
    int upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    // A guest write: new words in VRAM, then invalidated.
    void write(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    // Adds an entry for key (path: its stem); returns its id.
    uint64_t add(const DuckTextureKey& key);
    HdTextureDrawQuery query(uint32_t page_x, uint32_t page_y, uint8_t format, uint8_t u0, uint8_t u1, uint8_t v0,
                             uint8_t v1, uint16_t clut_x = 0, uint16_t clut_y = 0) const;
};

// An upload key for a tracked source: the whole source, or a texel
// rectangle of it, with the palette hashed over range lo..hi at (cx, cy).
DuckTextureKey duck_upload_key(const DuckFixture& f, const duckpack::Source& s, uint8_t mode, uint16_t ox,
                               uint16_t oy, uint16_t w, uint16_t h, uint16_t cx = 0, uint16_t cy = 0,
                               uint8_t lo = 0, uint8_t hi = 15, uint8_t st = 0);
// A page key for the rectangle (ox, oy, w, h) (texels) of the page at (px, py).
DuckTextureKey duck_page_key(const DuckFixture& f, uint32_t px, uint32_t py, uint8_t mode, uint16_t ox, uint16_t oy,
                             uint16_t w, uint16_t h, uint16_t cx = 0, uint16_t cy = 0, uint8_t lo = 0,
                             uint8_t hi = 15, uint8_t st = 0);
