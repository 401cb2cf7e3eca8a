// gpu_hd_textures_notes.cpp - what the OpenGL renderer reports back to the
// HD texture session: draws drawn with a replacement, its texture uploads
// and evictions, and the restage after a save-state load.
//
// Apart from the session's other entry points so that a renderer test can
// answer these itself without meeting the session's own definitions.
#include <new>
#include <vector>

#include "textures/gpu_hd_internal.h"
#include "textures/hd_texture_pack.h"

void gpu_hd_textures_note_applied(void)
{
    if (g_hd_session != nullptr) g_hd_session->counters.applied_draws++;
}

void gpu_hd_textures_note_gl_cache(int32_t evicted)
{
    if (g_hd_session == nullptr) return;
    (evicted != 0 ? g_hd_session->counters.gl_evictions : g_hd_session->counters.gl_uploads)++;
}

// VRAM was replaced under the trackers: they start over, and the uploads the
// CRC-keyed pack has replacements for are tracked again from what VRAM holds.
void gpu_hd_textures_restage(void)
{
    HdTextureSession* s = g_hd_session;
    if (s == nullptr) return;
    hd_session_owner_check();
    hd_session_reset_tracking(s);
    const uint16_t* vram = g_hd_native_vram;
    if (s->beetle == nullptr || vram == nullptr) return;
    std::vector<uint16_t> copy;
    try {
    for (const uint64_t r : s->restage_rects) {
        const uint32_t x = r & 0xFFFF, y = (r >> 16) & 0xFFFF, w = (r >> 32) & 0xFFFF, h = r >> 48;
        copy.resize(static_cast<size_t>(w) * h);
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j) copy[i * w + j] = vram[((y + i) & 511) * 1024 + ((x + j) & 1023)];
        if (hd_texture_pack_has_texture(s->beetle, hd_texture_crc32_words_le(copy.data(), copy.size())) == 1)
            hd_texture_pack_track_upload(s->beetle, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                         static_cast<uint16_t>(w), static_cast<uint16_t>(h), copy.data(), copy.size(),
                                         nullptr);
    }
    } catch (const std::bad_alloc&) {
        // what could not be copied is not tracked again; it returns with its next upload
    }
}
