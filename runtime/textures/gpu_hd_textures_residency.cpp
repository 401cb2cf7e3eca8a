// gpu_hd_textures_residency.cpp - the HD residency block save states carry
// beside a slot.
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
