// memory_internal.h - what the bus, the store path and the mod arenas share
// inside the execution core. Not for other subsystems.
#pragma once
#include <cstdint>
#include <cstring>

// A lockstep-recorded access is in progress (loads and stores share it).
extern uint32_t s_ls_op_active;

// The byte write routing of the I/O window, with the I/O prologue.
void mmio_write8(uint32_t phys, uint32_t value);

// A write of width 1, 2 or 4 to expansion region 2 (phys in 0x1F802000 -
// 0x1F802FFF): the I/O prologue and the region's own route, without the
// device ranges before it.
void mmio_write_exp2(uint32_t phys, uint32_t value, uint32_t width);

// The status register's isolate-cache bit (16) as the store path sees it:
// the register memory_set_sr_ptr named, a zero word before it named one.
extern const uint32_t* g_memory_sr_ptr;
static inline uint32_t memory_sr_value(void) { return *g_memory_sr_ptr; }

// Which mod arena, if any, holds [phys, phys + width) inside its used part:
// returns the arena base and sets *offset, or null.
uint8_t* memory_mod_arena_at(uint32_t phys, uint32_t width, uint32_t* offset, uint32_t* first_page_bit);

// The scratchpad storage (1 KiB, a few spare bytes after it).
uint8_t* memory_scratchpad(void);

// True when the active BIOS is the SCPH-1001 image and the RAM word at
// physical ram_phys equals the ROM word at rom_off (the shell code in RAM is
// the ROM's own copy). The compatibility guards key on it.
int memory_scph1001_copy_holds(uint32_t ram_phys, uint32_t rom_off);

static inline uint32_t mem_ld32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
static inline uint32_t mem_ld16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}
static inline uint32_t mem_ld(const uint8_t* p, uint32_t width)
{
    return width == 4 ? mem_ld32(p) : width == 2 ? mem_ld16(p) : p[0];
}
static inline void mem_st(uint8_t* p, uint32_t value, uint32_t width)
{
    switch (width) {   // guest memory is little-endian, as the host (the bus asserts it)
    case 4: std::memcpy(p, &value, 4); break;
    case 2: {
        const uint16_t h = static_cast<uint16_t>(value);
        std::memcpy(p, &h, 2);
        break;
    }
    default:
        for (uint32_t i = 0; i < width; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
        break;
    }
}
