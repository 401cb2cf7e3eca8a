// gpu_hd_textures_residency.cpp - the HD residency block save states carry
// beside a slot, and the session's diagnostics record.
//
// The block ("PHDR", version 2, a CRC-32 of all of VRAM, the CRC-keyed
// pack's identity, then its HDT1 tracking state) lets a loaded state find
// the replacements of textures the game uploaded long before; a block of
// another pack or of other VRAM is refused, leaving the restaged tracking.
#include <cstdlib>
#include <cstring>

#include "textures/duck_texture_pack.h"
#include "textures/gpu_hd_internal.h"
#include "textures/hd_texture_pack.h"

namespace {

constexpr uint64_t VRAM_WORDS = 1024u * 512u;

void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

}  // namespace

int gpu_hd_textures_residency_save(uint8_t** block, size_t* size)
{
    if (block == nullptr) {
        if (size != nullptr) *size = 0;
        return 0;
    }
    *block = nullptr;
    if (size == nullptr) return 0;
    *size = 0;
    const HdTextureSession* s = g_hd_session;
    if (s == nullptr || s->beetle == nullptr || g_hd_native_vram == nullptr) return 0;
    void* blob = nullptr;
    size_t blob_size = 0;
    if (hd_texture_pack_tracking_state_save(s->beetle, &blob, &blob_size) != 1) return 0;
    auto* out = static_cast<uint8_t*>(std::malloc(blob_size + 16));
    if (out == nullptr) {
        std::free(blob);
        return 0;
    }
    std::memcpy(out, "PHDR", 4);
    put_u32(out + 4, 2);
    put_u32(out + 8, hd_texture_crc32_words_le(g_hd_native_vram, VRAM_WORDS));
    put_u32(out + 12, hd_texture_pack_identity(s->beetle));
    std::memcpy(out + 16, blob, blob_size);
    std::free(blob);
    *block = out;
    *size = blob_size + 16;
    return 1;
}

int gpu_hd_textures_residency_load(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 16) return 0;
    const HdTextureSession* s = g_hd_session;
    if (s == nullptr || s->beetle == nullptr || g_hd_native_vram == nullptr) return 0;
    if (std::memcmp(data, "PHDR", 4) != 0 || get_u32(data + 4) != 2) return 0;
    if (get_u32(data + 12) != hd_texture_pack_identity(s->beetle)) return 0;
    if (get_u32(data + 8) != hd_texture_crc32_words_le(g_hd_native_vram, VRAM_WORDS)) return 0;
    if (hd_texture_pack_tracking_state_check(data + 16, size - 16) != 1) return 0;
    return hd_texture_pack_tracking_state_load(s->beetle, data + 16, size - 16);
}

void gpu_hd_textures_get_diag(GpuHdTextureDiag* diag)
{
    if (diag == nullptr) return;
    *diag = GpuHdTextureDiag{};
    diag->root = "";
    diag->diagnostic = "";
    HdTextureSession* s = g_hd_session;
    if (s == nullptr) return;
    hd_renderer_calls()->render_thread_sync("hd_diag");
    const HdSessionCounters& c = s->counters;
    diag->draw_queries = c.draw_queries;
    diag->matched_draws = c.matched_draws;
    diag->ready_draws = c.ready_draws;
    diag->applied_draws = c.applied_draws;
    diag->composition_hits = c.composition_hits;
    diag->composition_builds = c.composition_builds;
    diag->composition_pixels = c.composition_pixels;
    diag->gl_uploads = c.gl_uploads;
    diag->gl_evictions = c.gl_evictions;
    diag->root = s->root.c_str();
    diag->replacements = s->replacements_enabled ? 1 : 0;
    diag->active = s->replacements_enabled || s->dump_enabled ? 1 : 0;
    diag->dump = s->dump_enabled && !s->dump_failed ? 1 : 0;
    diag->format = s->beetle != nullptr ? 1 : 2;
    DuckTexturePackInfo di;
    duck_texture_pack_get_info(s->duck, &di);
    diag->dumped_textures = di.dumped_textures;
    diag->pending_dump_sources = di.pending_dump_sources;
    diag->decoded_images = di.decoded_images;
    diag->decode_evictions = di.decode_evictions;
    diag->decoded_bytes = di.decoded_bytes;
    if (s->beetle != nullptr) {
        HdTexturePackInfo bi;
        hd_texture_pack_get_info(s->beetle, &bi);
        diag->replacement_count = bi.replacements;
    } else {
        diag->replacement_count = di.replacement_count;
    }
    std::string text = di.diagnostic != nullptr ? di.diagnostic : "";
    if (!s->last_error.empty()) {
        if (!text.empty()) text += "; ";
        text += s->last_error;
    }
    try {
        if (s->diagnostic_texts.empty() || s->diagnostic_texts.back() != text) s->diagnostic_texts.push_back(text);
        diag->diagnostic = s->diagnostic_texts.back().c_str();
    } catch (...) {
        diag->diagnostic = "";
    }
}
