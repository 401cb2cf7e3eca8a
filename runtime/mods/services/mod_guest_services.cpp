// mod_guest_services.cpp - host-side services for compiled-in plug-ins that
// act on the console: calls of guest functions (charged, or uncharged within
// a cycle budget), writes of guest RAM, resident CD reads for the drive,
// sound samples, private voices and sound RAM uploads, VRAM uploads and the
// memory bank packets are built in.
// Each is a thin, checked layer over a device.
//
// Design notes
//  (1) Every service that changes the console, and every guest call, does
//      nothing (0) while host-output hooks run (psx_mod_host_output_scope);
//      psx_mod_spu_private_voice_active only reads and does not ask.
//  (2) A guest call keeps the guest function's memory writes but none of its
//      register changes: general registers, pc, HI and LO are saved around
//      it, inside a host-call section during which no snapshot is taken.
//  (3) An uncharged call runs in an uncharged window: when the window closes
//      within its budget the clock is back where it was and the load-delay
//      scoreboard is restored too; past the budget the time used stays
//      charged and the scoreboard keeps its new state.
// Emulation thread only.
#include <cstddef>
#include <cstring>

#include "devices/dma.h"
#include "devices/spu.h"
#include "disc/cdrom.h"
#include "mods/mod_texture_banks.h"
#include "psx_bios_backend.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_devices.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

static bool refused() { return psx_mod_host_output_scope() != 0; }   // see (1)

// True when [address, address + length) lies wholly inside guest RAM.
static bool ram_range(uint32_t address, uint32_t length)
{
    if (address >= 0xC0000000u) return false;
    const uint64_t phys = address & 0x1FFFFFFFu;
    return phys <= g_psx_ram_size && length <= g_psx_ram_size - phys;
}

//---- guest calls, see (2) and (3) -------------------------------------------------------------------
struct GuestRegs {
    uint32_t gpr[32];
    uint32_t pc, hi, lo;
};
static constexpr size_t LOAD_DELAY_AT = offsetof(CPUState, ld_slots);
static constexpr size_t LOAD_DELAY_BYTES = sizeof(CPUState) - LOAD_DELAY_AT;

static uint32_t call_guest(CPUState* cpu, uint32_t address, uint32_t ret, uint32_t a0, uint32_t a1, uint32_t a2,
                           uint32_t a3)
{
    GuestRegs saved;
    std::memcpy(saved.gpr, cpu->gpr, sizeof saved.gpr);
    saved.pc = cpu->pc, saved.hi = cpu->hi, saved.lo = cpu->lo;
    cpu->gpr[4] = a0, cpu->gpr[5] = a1, cpu->gpr[6] = a2, cpu->gpr[7] = a3;
    cpu->gpr[31] = ret;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, address, ret);
    const uint32_t v0 = cpu->gpr[2];
    std::memcpy(cpu->gpr, saved.gpr, sizeof saved.gpr);
    cpu->pc = saved.pc, cpu->hi = saved.hi, cpu->lo = saved.lo;
    psx_snapshot_host_call_end();
    return v0;
}

uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t address, uint32_t ret, uint32_t a0, uint32_t a1, uint32_t a2,
                            uint32_t a3)
{
    if (cpu == nullptr || refused()) return 0;
    return call_guest(cpu, address, ret, a0, a1, a2, a3);
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t address, uint32_t ret, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint64_t budget,
                                              int32_t* overran, uint64_t* cycles)
{
    if (overran != nullptr) *overran = 0;
    if (cycles != nullptr) *cycles = 0;
    if (cpu == nullptr || refused()) return 0;
    uint8_t scoreboard[LOAD_DELAY_BYTES];
    std::memcpy(scoreboard, reinterpret_cast<const uint8_t*>(cpu) + LOAD_DELAY_AT, LOAD_DELAY_BYTES);
    PsxCycleClockSave save;
    const bool window = psx_cycle_uncharged_begin(&save, budget);
    uint32_t v0 = 0;
    if (!refused()) v0 = call_guest(cpu, address, ret, a0, a1, a2, a3);
    if (!window) return v0;   // inside another window: the call is made, nothing counted
    const uint64_t counted = psx_cycle_uncharged_counted();
    const bool clean = psx_cycle_uncharged_end(&save);
    if (clean) std::memcpy(reinterpret_cast<uint8_t*>(cpu) + LOAD_DELAY_AT, scoreboard, LOAD_DELAY_BYTES);
    if (overran != nullptr) *overran = clean ? 0 : 1;
    if (cycles != nullptr) *cycles = counted;
    return v0;
}

uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t address, uint32_t ret, uint32_t a0, uint32_t a1,
                                      uint32_t a2, uint32_t a3, uint64_t budget, int32_t* overran)
{
    return psx_mod_call_guest_uncharged_counted(cpu, address, ret, a0, a1, a2, a3, budget, overran, nullptr);
}

//---- guest RAM and the drive ----------------------------------------------------------------------------
int psx_mod_host_write_ram(uint32_t address, const uint8_t* bytes, uint32_t length)
{
    if (refused() || (bytes == nullptr && length != 0) || !ram_range(address, length)) return 0;
    uint32_t i = 0;
    for (; i < length && ((address + i) & 3u) != 0; i++) psx_host_write_byte(address + i, bytes[i]);
    for (; length - i >= 4; i += 4) {
        uint32_t w;
        std::memcpy(&w, bytes + i, 4);   // guest RAM is little-endian, as the host
        psx_host_write_word(address + i, w);
    }
    for (; i < length; i++) psx_host_write_byte(address + i, bytes[i]);
    return 1;
}

int psx_mod_dma_write_ram(uint32_t address, const uint8_t* bytes, uint32_t length, int32_t tag)
{
    if (refused()) return 0;
    return dma_host_cdrom_write(address, bytes, length, tag) ? 1 : 0;
}

struct ResidentCopy {
    uint32_t address;
    const uint8_t* bytes;
    uint32_t length;
    uint32_t lba;
};
static int resident_copy(void* arg)
{
    const ResidentCopy* c = static_cast<const ResidentCopy*>(arg);
    if (refused()) return 0;
    return dma_host_cdrom_write(c->address, c->bytes, c->length, static_cast<int32_t>(c->lba)) ? 1 : 0;
}

int psx_mod_resident_cd_read(uint32_t address, const uint8_t* bytes, uint32_t lba, uint32_t count)
{
    if (count < 1 || count > 0x1FFFFF || bytes == nullptr || (address & 3u) != 0 || refused()) return 0;
    ResidentCopy c{address, bytes, count * 2048u, lba};
    return cdrom_resident_complete_read(lba, count, bytes + (count - 1) * 2048u, resident_copy, &c);
}

int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t* user_data)
{
    if (refused()) return 0;
    return cdrom_resident_feed_sector(lba, user_data);
}

//---- sound -------------------------------------------------------------------------------------------------
int psx_mod_spu_sample_bank(uint32_t bank, const uint8_t* bytes, uint32_t length)
{
    return refused() ? 0 : spu_register_sample_bank(bank, bytes, length);
}
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank)
{
    return refused() ? 0 : spu_bind_next_voice_bank(voice, bank);
}
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* params, uint32_t mode)
{
    return refused() ? 0 : spu_private_voice_play(voice, bank, params, mode);
}
void psx_mod_spu_private_voice_stop(uint32_t voice_mask)
{
    if (!refused()) spu_private_voice_stop(voice_mask);
}
int psx_mod_spu_private_voice_volume(uint32_t voice, int32_t left, int32_t right)
{
    return refused() ? 0 : spu_private_voice_volume(voice, left, right);
}
uint32_t psx_mod_spu_private_voice_active(void) { return spu_private_voice_active(); }

int psx_mod_spu_upload(uint32_t spu_address, uint32_t address, uint32_t count, int32_t restore)
{
    constexpr uint32_t TRANSFER_ADDRESS = 0x1F801DA6, CONTROL = 0x1F801DAA;
    constexpr uint32_t MODE_BITS = 0x30, MODE_DMA_WRITE = 0x20;   // control bits 4-5
    if ((address & 3u) != 0 || (count & 3u) != 0 || (spu_address & 7u) != 0 || refused()) return 0;
    if (spu_address > 0x7FFFF || count > 0x80000 || !ram_range(address, count)) return 0;
    spu_write(TRANSFER_ADDRESS, spu_address / 8);
    const uint32_t ctrl = spu_ctrl_read() & ~MODE_BITS;
    spu_write(CONTROL, ctrl | MODE_DMA_WRITE);
    for (uint32_t i = 0; i < count; i += 4) spu_dma_write(psx_mod_read_word(address + i));
    if (restore != 0) spu_write(CONTROL, spu_ctrl_read() & ~MODE_BITS);
    return 1;
}

//---- VRAM --------------------------------------------------------------------------------------------------
int psx_mod_psyq_load_image(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t address)
{
    if (width < 1 || width > 1024 || height < 1 || height > 512 || x < 0 || x >= 1024 || y < 0 || y >= 512)
        return 0;
    const uint32_t words = static_cast<uint32_t>((width * height + 1) / 2);
    if ((address & 3u) != 0 || !ram_range(address, words * 4u) || refused()) return 0;
    gpu_write_gp1(0x04000000);   // DMA off
    gpu_write_gp0(0x01000000);   // clear the texture cache
    gpu_write_gp0(0xA0000000);   // copy a rectangle to VRAM
    gpu_write_gp0(static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 16);
    gpu_write_gp0(static_cast<uint32_t>(width) | static_cast<uint32_t>(height) << 16);
    for (uint32_t i = 0; i < words; i++) {
        gpu_set_gp0_source(address + 4 * i);
        gpu_write_gp0(psx_mod_read_word(address + 4 * i));
    }
    if (words > 15) gpu_write_gp1(0x04000002);   // DMA direction CPU to GP0
    return 1;
}

//---- texture packet memory -----------------------------------------------------------------------------
// At least 40 bytes (a packet and a word), at most 16 arenas, from the GPU-DMA memory.
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment)
{
    if (refused() || !mod_texture_banks_arena_room() || size < 40) return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(size, alignment);
    if (address != 0) mod_texture_banks_add_arena(address, size);
    return address;
}
