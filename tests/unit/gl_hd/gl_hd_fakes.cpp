// gl_hd_fakes.cpp - this test's HD replacement layer
// (see the header).
#include "gl_hd_fakes.h"

#include "psx_gl_renderer.h"
#include "mods/mod_texture_banks.h"
#include "psx_mods.h"

// Answers the OpenGL renderer's requests for replacement images from one shared object and counts
// what the renderer does with them. An acquire hands out a copy of the image a test has set, a
// release balances it, and the note calls add to counters. A test therefore sets the image and
// serve before drawing and reads the counters afterwards.
HdFakes g_hd;

void HdFakes::set_image(uint64_t id_a, uint64_t id_b, uint32_t w, uint32_t h, uint32_t colour, int32_t mode,
                        int32_t sx, int32_t sy, uint32_t sw, uint32_t sh)
{
    rgba.assign(static_cast<size_t>(w) * h, colour);
    // The pixel pointer stays null until an acquire takes it from rgba, so a test may still edit
    // or resize rgba after this call.
    image = GpuHdTextureImage{nullptr, w, h, 4 * w, id_a, id_b, sx, sy, sw, sh, mode, nullptr};
}

void HdFakes::reset()
{
    *this = HdFakes{};
    mod_texture_banks_clear_for_tests();
}

//---- the replacement layer -----------------------------------------------------------------------------

int32_t gpu_hd_textures_acquire_gl_draw(uint32_t texpage, int32_t, int32_t, int32_t u_min, int32_t v_min,
                                        int32_t u_max, int32_t v_max, uint32_t texture_window, int32_t semi,
                                        GpuHdTextureImage* out)
{
    g_hd.last_tpage = texpage;
    g_hd.last_limits[0] = u_min;
    g_hd.last_limits[1] = v_min;
    g_hd.last_limits[2] = u_max;
    g_hd.last_limits[3] = v_max;
    g_hd.last_window = texture_window;
    g_hd.last_semi = semi;
    // The arguments above are recorded even when no image is served.
    if (!g_hd.serve) return 0;
    *out = g_hd.image;
    if (gl_renderer_hd_texture_cached(out->id_a, out->id_b, nullptr, nullptr)) {
        out->pixels = nullptr;
        g_hd.decodes_skipped++;
    } else {
        out->pixels = reinterpret_cast<const uint8_t*>(g_hd.rgba.data());
    }
    out->holder = &g_hd;
    g_hd.acquires++;
    g_hd.held++;
    return 1;
}

void gpu_hd_textures_release_image(GpuHdTextureImage* image)
{
    if (image == nullptr || image->holder == nullptr) return;
    // With holder cleared, releasing the same image again changes no counter.
    image->holder = nullptr;
    g_hd.releases++;
    g_hd.held--;
}

void gpu_hd_textures_note_applied(void) { g_hd.applied++; }
void gpu_hd_textures_note_gl_cache(int32_t evicted) { (evicted ? g_hd.evictions : g_hd.uploads)++; }
void gpu_hd_textures_restage(void) { g_hd.restages++; }
