// mod_texture_banks.cpp - the texture banks plug-ins draw with: bank
// definitions, the plug-in's bank resolver and batching switch, the packet
// arenas plug-ins build bank packets in, and the two lookups the GPU makes for
// every nine-word shaded textured triangle (its bank, its precision block).
//
// Design notes
//  (1) A bank, once defined, is never replaced or freed: the renderer keeps
//      the texel pointer mod_texture_bank_pixels hands out for as long as it
//      likes. A second definition is accepted only when it is identical.
//  (2) All banks together hold at most BANK_BYTES_MAX bytes of texels, so a
//      plug-in defining banks in a loop cannot exhaust host memory.
//  (3) A bank packet is a GP0 0x34..0x37 triangle inside one of the (at most
//      16) arenas; its bank id rides in the unused top bytes of its second
//      and third colour words: bank = byte 27 * 256 + byte 15.
//  (4) An optional precision block follows the 36-byte packet: the tag
//      0x48545031, three perspective weights in (0, 1] and six drawing
//      coordinates in [-2048, 2048], all 32-bit floats. Anything else, a NaN
//      included, leaves the block ignored and the triangle drawn as is.
//  (5) Arenas are allocated from the mod GPU-DMA memory by
//      psx_mod_alloc_texture_packet_memory (mod_guest_services.cpp, which
//      owns the host-output refusal) and recorded here; packet words are read
//      straight from that memory, so this file needs nothing of the core.
// Emulation thread only; nothing here takes a lock.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mods/mod_texture_banks.h"
#include "psx_memory.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

//---- state ------------------------------------------------------------------------------------
static constexpr uint64_t BANK_BYTES_MAX = 268435456;   // 256 MiB of texels, see (2)
static constexpr uint32_t ARENA_MAX = 16;
static constexpr uint32_t PACKET_BYTES = 36;             // nine words
static constexpr uint32_t PRECISION_BYTES = 76;          // the packet and its block, see (4)
static constexpr uint32_t PRECISION_TAG = 0x48545031u;   // "1PTH" in memory order
static constexpr uint32_t GPU_DMA_PHYS = 0x00800000u;     // physical start of the GPU-DMA memory

struct TextureBank {
    uint16_t* pixels;   // width * height VRAM-format texels, rows packed; null = undefined
    int32_t width, height;
};
struct PacketArena {
    uint32_t start;     // physical address
    uint32_t size;      // bytes
};
struct TextureBankState {
    TextureBank* banks;             // 65536 entries, allocated on the first definition
    uint64_t bank_bytes;            // texel bytes of every bank, see (2)
    PacketArena arenas[ARENA_MAX];
    uint32_t arena_count;
    bool bank_batching;
    PsxModTextureBankResolver resolve_bank;
    bool resolving;                 // true while resolve_bank runs
};
static TextureBankState s_tb;

//---- bank definitions -----------------------------------------------------------------------------
int psx_mod_define_texture_bank(uint32_t id, int32_t width, int32_t height, const uint16_t* pixels)
{
    const uint32_t bank = id & 0xFFFFu;
    if (bank == 0 || width < 1 || width > 1024 || height < 1 || height > 512 || pixels == nullptr) return 0;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
    if (s_tb.banks != nullptr && s_tb.banks[bank].pixels != nullptr) {
        const TextureBank& b = s_tb.banks[bank];   // never replaced, see (1)
        return b.width == width && b.height == height && std::memcmp(b.pixels, pixels, bytes) == 0 ? 1 : 0;
    }
    if (s_tb.bank_bytes + bytes > BANK_BYTES_MAX) return 0;
    if (s_tb.banks == nullptr) {
        s_tb.banks = static_cast<TextureBank*>(std::calloc(65536, sizeof(TextureBank)));
        if (s_tb.banks == nullptr) return 0;
    }
    uint16_t* copy = static_cast<uint16_t*>(std::malloc(bytes));
    if (copy == nullptr) return 0;
    std::memcpy(copy, pixels, bytes);
    s_tb.banks[bank] = TextureBank{copy, width, height};
    s_tb.bank_bytes += bytes;
    return 1;
}

void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver) { s_tb.resolve_bank = resolver; }
void psx_mod_set_texture_bank_batching(int32_t on) { s_tb.bank_batching = on != 0; }

const uint16_t* mod_texture_bank_pixels(uint32_t id, int32_t* width, int32_t* height)
{
    const uint32_t bank = id & 0xFFFFu;
    if (width == nullptr || height == nullptr || bank == 0) return nullptr;
    const bool defined = s_tb.banks != nullptr && s_tb.banks[bank].pixels != nullptr;
    if (!defined && s_tb.resolve_bank != nullptr && !s_tb.resolving) {
        s_tb.resolving = true;   // a resolver asking for a bank again does not recurse
        s_tb.resolve_bank(bank);
        s_tb.resolving = false;
    }
    if (s_tb.banks == nullptr || s_tb.banks[bank].pixels == nullptr) {
        *width = *height = 0;
        return nullptr;
    }
    *width = s_tb.banks[bank].width;
    *height = s_tb.banks[bank].height;
    return s_tb.banks[bank].pixels;
}

int32_t mod_texture_bank_batchable(int32_t bank_selected, int32_t mask_check, int32_t semi_mode)
{
    return s_tb.bank_batching && bank_selected != 0 && mask_check == 0 &&
                   (semi_mode == 0 || semi_mode == 1 || semi_mode == 3)
               ? 1
               : 0;
}

//---- packet arenas, see (5) ---------------------------------------------------------------------
int mod_texture_banks_arena_room(void) { return s_tb.arena_count < ARENA_MAX ? 1 : 0; }

void mod_texture_banks_add_arena(uint32_t address, uint32_t size)
{
    if (s_tb.arena_count < ARENA_MAX) s_tb.arenas[s_tb.arena_count++] = PacketArena{address & 0x1FFFFFFFu, size};
}

// The first arena holding `need` bytes from the physical address; null when none.
static const PacketArena* arena_holding(uint32_t phys, uint32_t need, uint32_t min_size)
{
    for (uint32_t i = 0; i < s_tb.arena_count; i++) {
        const PacketArena& a = s_tb.arenas[i];
        if (a.size < min_size || a.size < need) continue;
        if (a.start <= phys && phys - a.start <= a.size - need) return &a;
    }
    return nullptr;
}

// A word of a packet arena; arenas lie in the GPU-DMA memory, see (5).
static uint32_t arena_word(uint32_t address)
{
    const uint32_t offset = (address & 0x1FFFFFFFu) - GPU_DMA_PHYS;
    uint32_t w = 0;
    if (offset <= PSX_MOD_GPU_DMA_MEMORY_BYTES - 4) std::memcpy(&w, mod_gpu_dma_memory + offset, 4);
    return w;
}

uint32_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, int32_t count)
{
    // Cheap rejections first: this runs for every shaded textured triangle.
    if (words == nullptr || count != 9 || (words[0] >> 26) != 13u) return 0;
    if (arena_holding(source & 0x1FFFFFFFu, PACKET_BYTES, 0) == nullptr) return 0;
    return (words[6] >> 24) * 256u + (words[3] >> 24);   // bytes 27 and 15, see (3)
}

int32_t mod_texture_packet_precision(uint32_t source, float weights[3], float coords[6])
{
    if (weights == nullptr || coords == nullptr) return 0;
    if (arena_holding(source & 0x1FFFFFFFu, PRECISION_BYTES, PRECISION_BYTES + 4) == nullptr) return 0;
    if (arena_word(source + PACKET_BYTES) != PRECISION_TAG) return 0;
    float w[3], c[6];
    for (uint32_t i = 0; i < 9; i++) {
        const uint32_t word = arena_word(source + 40 + 4 * i);
        float v;
        std::memcpy(&v, &word, 4);
        if (!std::isfinite(v)) return 0;
        if (i < 3) {
            if (!(v > 0.0f && v <= 1.0f)) return 0;
            w[i] = v;
        } else {
            if (!(v >= -2048.0f && v <= 2048.0f)) return 0;
            c[i - 3] = v;
        }
    }
    std::memcpy(weights, w, sizeof w);   // outputs only after every check, see (4)
    std::memcpy(coords, c, sizeof c);
    return 1;
}

//---- tests ------------------------------------------------------------------------------------------
void mod_texture_banks_clear_for_tests(void)
{
    // Only tests forget banks: a running game's renderer may still hold their pointers, see (1).
    if (s_tb.banks != nullptr) {
        for (uint32_t i = 0; i < 65536; i++) std::free(s_tb.banks[i].pixels);
        std::free(s_tb.banks);
    }
    s_tb = TextureBankState{};
}
