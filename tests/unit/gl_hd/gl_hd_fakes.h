// gl_hd_fakes.h - this test's HD replacement layer: every name the OpenGL
// renderer asks of it (so no stand-in answers), driven by the tests through
// g_hd. Texture banks are the mod runtime's own store, defined through
// psx_mod_define_texture_bank and forgotten by reset().
#pragma once
#include <cstdint>
#include <vector>

#include "psx_hd_textures.h"

struct HdFakes {
    // The replacement handed to every textured draw while serve is on. The
    // pixels are handed over only while the renderer does not hold the
    // image's texture (as the replacement layer skips the decode then).
    bool serve = false;
    GpuHdTextureImage image{};
    std::vector<uint32_t> rgba;     // 0xAABBGGRR words, image.width x image.height

    int32_t acquires = 0, releases = 0, held = 0, applied = 0, uploads = 0, evictions = 0, restages = 0;
    int32_t decodes_skipped = 0;
    uint32_t last_tpage = 0, last_window = 0;
    int32_t last_limits[4] = {0, 0, 0, 0};
    int32_t last_semi = -1;

    void reset();   // also forgets the mod runtime's banks and bank settings
    // A w x h image of one colour in mode, covering the native rectangle (sx, sy, sw, sh).
    void set_image(uint64_t id_a, uint64_t id_b, uint32_t w, uint32_t h, uint32_t colour, int32_t mode, int32_t sx,
                   int32_t sy, uint32_t sw, uint32_t sh);
};
extern HdFakes g_hd;
