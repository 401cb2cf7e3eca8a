// duck_test_support.cpp - see the header.
#include "duck_test_support.h"

#include <gtest/gtest.h>

using namespace duckpack;

// Keeps a pack next to a made-up VRAM image and builds keys whose hashes come from that image, so
// that entries can match what the pack sees. upload and write first change the words and then tell
// the pack; scribble alone leaves it unaware. duck_upload_key takes its hash from a tracked
// source, duck_page_key hashes the rectangle itself, and add registers the result. Hashes are
// snapshots, so build a key after the last change to its words.
DuckFixture::DuckFixture(const std::string& config_yaml)
{
    if (!config_yaml.empty()) tex_write_text(dir.path / "config.yaml", config_yaml);
    char err[256] = "";
    if (duck_texture_pack_create(dir.str().c_str(), &pack, err, sizeof err) != 1) ADD_FAILURE() << err;
    for (auto& w : vram) w = static_cast<uint16_t>(rng());
}

// The body runs before the members are destroyed, so the pack is released while dir is still
// alive.
DuckFixture::~DuckFixture() { duck_texture_pack_destroy(pack); }

void DuckFixture::scribble(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    // The masks wrap at the 1024x512 edges: x = 1020 with w = 8 fills columns 1020 to 1023 and 0
    // to 3.
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) at((x + i) & 1023, (y + j) & 511) = static_cast<uint16_t>(rng());
}

int DuckFixture::upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    scribble(x, y, w, h);
    return duck_texture_pack_track_upload(pack, x, y, w, h, vram.data(), vram.size());
}

void DuckFixture::write(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    scribble(x, y, w, h);
    duck_texture_pack_invalidate(pack, x, y, w, h);
}

uint64_t DuckFixture::add(const DuckTextureKey& key)
{
    std::string err;
    EXPECT_TRUE(valid_key(key)) << stem(key);
    EXPECT_TRUE(add_entry(pack, key, stem(key), &err)) << err;
    // Ids are one above the stored index, so the entry at 0 has id 1. If add_entry failed, at()
    // throws.
    return pack->name_index.at(stem(key)) + 1;
}

HdTextureDrawQuery DuckFixture::query(uint32_t page_x, uint32_t page_y, uint8_t format, uint8_t u0, uint8_t u1,
                                      uint8_t v0, uint8_t v1, uint16_t clut_x, uint16_t clut_y) const
{
    HdTextureDrawQuery q{};
    q.page_x = static_cast<uint16_t>(page_x);
    q.page_y = static_cast<uint16_t>(page_y);
    q.format = format;
    q.u_min = u0;
    q.u_max = u1;
    q.v_min = v0;
    q.v_max = v1;
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    // The query borrows the fixture's VRAM: it sees later writes and must not outlive the fixture.
    q.vram = vram.data();
    q.vram_words = vram.size();
    return q;
}

static void palette_of(const DuckFixture& f, DuckTextureKey* k, uint16_t cx, uint16_t cy, uint8_t lo, uint8_t hi)
{
    if (k->mode == 2) return;
    k->palette_min = lo;
    k->palette_max = hi;
    const uint32_t span = palette_span(k->mode, cx, lo, hi);
    k->palette_hash = duck_texture_hash_words_le(f.vram.data() + uint32_t{cy} * 1024 + cx, span);
}

DuckTextureKey duck_upload_key(const DuckFixture& f, const Source& s, uint8_t mode, uint16_t ox, uint16_t oy,
                               uint16_t w, uint16_t h, uint16_t cx, uint16_t cy, uint8_t lo, uint8_t hi, uint8_t st)
{
    DuckTextureKey k{};
    k.kind = 0;
    k.mode = mode;
    k.semi_transparent = st;
    k.texture_hash = s.hash;
    k.source_width = static_cast<uint16_t>(s.rect.w);
    k.source_height = static_cast<uint16_t>(s.rect.h);
    k.offset_x = ox;
    k.offset_y = oy;
    k.width = w;
    k.height = h;
    // Outside mode 0, the default hi of 15 means the full range and becomes 255; other values,
    // such as 16, stay as given.
    palette_of(f, &k, cx, cy, lo, mode == 0 ? hi : (hi == 15 ? 255 : hi));
    return k;
}

DuckTextureKey duck_page_key(const DuckFixture& f, uint32_t px, uint32_t py, uint8_t mode, uint16_t ox, uint16_t oy,
                             uint16_t w, uint16_t h, uint16_t cx, uint16_t cy, uint8_t lo, uint8_t hi, uint8_t st)
{
    const uint32_t t = texels_per_word(mode);
    DuckTextureKey k{};
    k.kind = 1;
    k.mode = mode;
    k.semi_transparent = st;
    // Only the rectangle is hashed, not the page. Texels become words: in mode 0, ox = 16 and w =
    // 32 give 8 words from px + 4. Both must be multiples of t, as the division drops any
    // remainder.
    k.texture_hash = duck_texture_hash_rect(f.vram.data(), f.vram.size(), static_cast<uint16_t>(px + ox / t),
                                            static_cast<uint16_t>(py + oy), static_cast<uint16_t>(w / t), h);
    k.source_width = static_cast<uint16_t>(256 / t);
    k.source_height = 256;
    k.offset_x = ox;
    k.offset_y = oy;
    k.width = w;
    k.height = h;
    palette_of(f, &k, cx, cy, lo, mode == 0 ? hi : (hi == 15 ? 255 : hi));
    return k;
}
