// memory_mod_arena.cpp - the two mod memory arenas: guest-visible memory that
// plug-ins own, outside the console's RAM.
//
// The mod arena (1 MiB) appears at physical 0x1F000000 (expansion region 1),
// the GPU-DMA arena (8 MiB) at 0x00800000, just above the largest RAM; only
// their used parts are mapped (the bus checks every access against the used
// size). Allocation only bumps: nothing frees arena memory and memory
// start-up leaves the arenas alone. Emulation thread only.
#include <cstdio>
#include <cstring>

#include "core/memory_internal.h"
#include "psx_cycles.h"
#include "psx_memory.h"
#include "pst_bytes.h"

alignas(4096) uint8_t mod_memory[PSX_MOD_MEMORY_BYTES];
alignas(4096) uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_BYTES];
uint32_t mod_memory_used;
uint32_t mod_gpu_dma_memory_used;

static constexpr uint32_t MOD_SNAPSHOT_VERSION = 1;
static constexpr uint32_t MOD_SNAPSHOT_HEADER = 16;

// Returns the offset of a new zero-filled block, or all ones when refused.
static uint32_t arena_alloc(uint8_t* base, uint32_t* used, uint32_t capacity, uint32_t size, uint32_t alignment)
{
    if (alignment == 0) alignment = 1;
    if (size == 0 || (alignment & (alignment - 1)) != 0 || alignment > 4096) return 0xFFFFFFFF;
    const uint64_t offset = (static_cast<uint64_t>(*used) + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
    if (offset > capacity || capacity - offset < size) return 0xFFFFFFFF;
    std::memset(base + offset, 0, size);
    *used = static_cast<uint32_t>(offset + size);
    return static_cast<uint32_t>(offset);
}

uint32_t psx_mod_memory_alloc(uint32_t size, uint32_t alignment)
{
    const uint32_t off = arena_alloc(mod_memory, &mod_memory_used, PSX_MOD_MEMORY_BYTES, size, alignment);
    return off == 0xFFFFFFFF ? 0 : 0x9F000000 + off;
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t size, uint32_t alignment)
{
    const uint32_t off = arena_alloc(mod_gpu_dma_memory, &mod_gpu_dma_memory_used, PSX_MOD_GPU_DMA_MEMORY_BYTES, size,
                                     alignment);
    return off == 0xFFFFFFFF ? 0 : 0x80800000 + off;
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address)
{
    const uint32_t a = address & 0xFFFFFC;
    const uint32_t off = a - 0x800000;
    if (off <= 0x7FFFFE && mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_MEMORY_BYTES &&
        static_cast<uint64_t>(off) + 4 <= mod_gpu_dma_memory_used)
        return a;
    return a & g_psx_ram_mask & 0x7FFFFF;
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length)
{
    if (length == 0) return 0;
    const uint32_t d = (address & 0x1FFFFFFF) - 0x800000;
    return mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_MEMORY_BYTES && d <= 0x7FFFFF &&
           static_cast<uint64_t>(d) + length <= mod_gpu_dma_memory_used;
}

//---- snapshot blob -------------------------------------------------------------------------------
uint32_t psx_mod_memory_snapshot_bytes(void)
{
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return 0;
    return MOD_SNAPSHOT_HEADER + mod_memory_used + mod_gpu_dma_memory_used;
}

void psx_mod_memory_snapshot_write(uint8_t* buffer)
{
    const uint32_t size = psx_mod_memory_snapshot_bytes();
    if (buffer == nullptr || size == 0) return;
    PstWriter w = pst_writer(buffer, size);
    pst_w_u32(&w, MOD_SNAPSHOT_VERSION);
    pst_w_u32(&w, PSX_MOD_GPU_DMA_MEMORY_BYTES);
    pst_w_u32(&w, mod_memory_used);
    pst_w_u32(&w, mod_gpu_dma_memory_used);
    pst_w_bytes(&w, mod_memory, mod_memory_used);
    pst_w_bytes(&w, mod_gpu_dma_memory, mod_gpu_dma_memory_used);
}

// A state saved under another allocation layout is refused: the stored used
// sizes must equal the current ones.
int psx_mod_memory_snapshot_validate(const uint8_t* blob, uint32_t size, char* why, size_t why_cap)
{
    const auto refuse = [why, why_cap](const char* rule) {
        if (why != nullptr && why_cap > 0) std::snprintf(why, why_cap, "%s", rule);
        return 0;
    };
    if (blob == nullptr || size < MOD_SNAPSHOT_HEADER) return refuse("shorter than its 16-byte head");
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return refuse("mod arenas that this program does not use");
    const uint64_t expected = static_cast<uint64_t>(MOD_SNAPSHOT_HEADER) + mod_memory_used + mod_gpu_dma_memory_used;
    if (size != expected) return refuse("a length other than the head and the arenas this program uses");
    PstReader r = pst_reader(blob, size);
    uint32_t version, capacity, m, g;
    if (!pst_r_u32(&r, &version) || !pst_r_u32(&r, &capacity) || !pst_r_u32(&r, &m) || !pst_r_u32(&r, &g))
        return refuse("shorter than its 16-byte head");
    if (version != MOD_SNAPSHOT_VERSION || capacity != PSX_MOD_GPU_DMA_MEMORY_BYTES)
        return refuse("another version or GPU-DMA arena size");
    if (m != mod_memory_used || g != mod_gpu_dma_memory_used) return refuse("arena sizes other than this program's");
    return 1;
}

int psx_mod_memory_snapshot_read(const uint8_t* blob, uint32_t size)
{
    if (!psx_mod_memory_snapshot_validate(blob, size)) return 0;
    if (g_psx_render_pass_active) {
        if (mod_memory_used && !rp_mod_journal(mod_memory, 0, 0, mod_memory_used)) return 0;
        if (mod_gpu_dma_memory_used && !rp_mod_journal(mod_gpu_dma_memory, 256, 0, mod_gpu_dma_memory_used)) return 0;
    }
    const uint8_t* p = blob + MOD_SNAPSHOT_HEADER;
    std::memcpy(mod_memory, p, mod_memory_used);
    std::memcpy(mod_gpu_dma_memory, p + mod_memory_used, mod_gpu_dma_memory_used);
    return 1;
}

uint32_t psx_mod_memory_layout_cookie(void)
{
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return 0;
    return mod_gpu_dma_memory_used ^ (mod_memory_used * 16777619u) ^ 0x4D4F4402u;
}
