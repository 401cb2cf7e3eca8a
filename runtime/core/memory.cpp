// memory.cpp - the guest memory bus: storage, region decode, I/O routing by
// width and lane, the registers the bus holds, and memory start-up.
//
// Design notes
//  (1) RAM is always the 8 MiB array; the active size only changes the mask.
//      The bus does not force alignment, so a misaligned word at the very top
//      of RAM (or of the scratchpad or ROM) reads or writes up to three bytes
//      past the region: every storage array has MEM_PAD spare bytes after it
//      so that such accesses stay inside the allocation.
//  (2) The I/O prologue (render-pass read check, device sync, counters, trace)
//      runs for every access to 0x1F801000-0x1F803FFF before the routing, so
//      every device register sees the devices stepped exactly to the current
//      cycle. Expansion region 2 has no device register behind it (console
//      text ports, open bus): its accesses fold the pending cycles as the
//      sync does but skip the device step, which the next access or service
//      makes over the whole stretch (the devices step by any split of the
//      cycles alike, and no event lies before the deadline), so a guest
//      printing through a text port does not step every device for every
//      character.
//  (3) "lane" reads shift the register word right by 8 x (address & 3) for
//      bytes and by 16 x address bit 1 for halfwords and do not mask the
//      result: the caller extends the low 8 or 16 bits. "merge" writes replace
//      only the written lane of the register word.
//  (4) Nothing here fails: unmapped reads give 0 (all ones in expansion
//      region 1), unmapped writes are dropped, and counters record it.
// Sections: state, helpers, I/O reads, I/O writes, region decode, loads,
// inspection, start-up, snapshot payloads.
#include "psx_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interp_decode_cache.h"
#include "core/memory_internal.h"
#include "platform/plat_memory.h"
#include "psx_bios_backend.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_devices.h"
#include "psx_diag.h"
#include "psx_disc_services.h"
#include "psx_interrupts.h"
#include "psx_io_stable.h"
#include "psx_lockstep.h"
#include "psx_overlay.h"
#include "psx_passes.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "guest memory is read with host loads");

//---- state ---------------------------------------------------------------------------------------
static constexpr uint32_t MEM_PAD = 8;   // see (1)

alignas(64) static uint8_t ram[PSX_RAM_MAX_BYTES + MEM_PAD];
alignas(64) static uint8_t scratchpad[PSX_SCRATCHPAD_BYTES + MEM_PAD];
alignas(64) static uint8_t bios_rom[PSX_BIOS_ROM_BYTES + MEM_PAD];
static uint32_t s_bios_checksum;

uint8_t* g_psx_ram = ram;

uint32_t mem_ctrl[16];
uint32_t ram_size_reg;
uint32_t cache_ctrl;
uint32_t i_stat;
uint32_t i_mask;
// Never null: until a CPU's status register is named it points at a zero
// word, so the inline stores of translated code read the bit without a test.
static const uint32_t s_sr_unnamed = 0;
const uint32_t* g_memory_sr_ptr = &s_sr_unnamed;

uint64_t g_mmio_access_count;
uint64_t g_shadow_mmio_hits;
uint64_t g_io_openbus_reads, g_io_openbus_writes;
uint64_t g_kseg2_ignored_reads, g_kseg2_ignored_writes;
uint64_t g_vblank_ack_count;

static PsxImaskTraceEntry imask_trace[PSX_IMASK_TRACE_ENTRIES];
static uint32_t imask_trace_idx;
static uint32_t imask_trace_count;
static uint32_t imask_bit7_set_count, imask_bit7_clear_count;

uint32_t s_ls_op_active;

enum : uint32_t {
    IO_BASE = 0x1F801000, IO_END = 0x1F804000,
    IO_MEMCTRL_END = 0x1F801040, IO_SIO = 0x1F801040, IO_SIO_END = 0x1F801060,
    IO_RAM_SIZE = 0x1F801060, IO_I_STAT = 0x1F801070, IO_I_MASK = 0x1F801074,
    IO_DMA = 0x1F801080, IO_DMA_END = 0x1F801100, IO_TIMERS = 0x1F801100, IO_TIMERS_END = 0x1F801130,
    IO_CDROM = 0x1F801800, IO_CDROM_END = 0x1F801804, IO_GP0 = 0x1F801810, IO_GP1 = 0x1F801814,
    IO_MDEC = 0x1F801820, IO_MDEC_END = 0x1F801828, IO_SPU = 0x1F801C00, IO_SPU_END = 0x1F802000,
    IO_EXP2 = 0x1F802000, IO_EXP2_END = 0x1F803000,
};

//---- helpers -------------------------------------------------------------------------------------
static inline bool in(uint32_t p, uint32_t lo, uint32_t end) { return p - lo < end - lo; }
static inline uint32_t lane_shift(uint32_t p, uint32_t width) { return width == 2 ? 16 * ((p >> 1) & 1) : 8 * (p & 3); }
static inline uint32_t lane_mask(uint32_t width) { return width == 2 ? 0xFFFFu : 0xFFu; }
static inline uint32_t lane(uint32_t word, uint32_t p, uint32_t width) { return word >> lane_shift(p, width); }
static inline uint32_t merge(uint32_t word, uint32_t p, uint32_t v, uint32_t width)
{
    const uint32_t s = lane_shift(p, width), m = lane_mask(width) << s;
    return (word & ~m) | ((v << s) & m);
}
static inline uint32_t open_read() { ++g_io_openbus_reads; return 0; }
static inline void open_write() { ++g_io_openbus_writes; }

uint8_t* memory_scratchpad(void) { return scratchpad; }

int memory_scph1001_copy_holds(uint32_t ram_phys, uint32_t rom_off)
{
    return psx_bios_image.crc32 == 0x37157331 && mem_ld32(ram + ram_phys) == mem_ld32(bios_rom + rom_off);
}

uint8_t* memory_mod_arena_at(uint32_t phys, uint32_t width, uint32_t* offset, uint32_t* first_page_bit)
{
    if (in(phys, 0x00800000, 0x01000000)) {
        const uint32_t off = phys - 0x00800000;
        if (mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_MEMORY_BYTES && off + width <= mod_gpu_dma_memory_used) {
            *offset = off;
            if (first_page_bit) *first_page_bit = 256;
            return mod_gpu_dma_memory;
        }
    } else if (in(phys, 0x1F000000, 0x1F800000)) {
        const uint32_t off = phys - 0x1F000000;
        if (off + width <= mod_memory_used) {
            *offset = off;
            if (first_page_bit) *first_page_bit = 0;
            return mod_memory;
        }
    }
    return nullptr;
}

//---- I/O reads -----------------------------------------------------------------------------------
// Reads of I_STAT first let the serial port count down its interrupt.
static uint32_t read_i_stat()
{
    if (!g_psx_render_pass_active) g_psx_devices->sio_tick(0);
    return i_stat;
}

static uint32_t io_route_read(uint32_t p, uint32_t width)
{
    const PsxDeviceOps* d = g_psx_devices;
    if (p < IO_MEMCTRL_END) {
        const uint32_t word = mem_ctrl[(p - IO_BASE) >> 2];
        return width == 4 ? word : lane(word, p, width);
    }
    if (p < IO_SIO_END) {
        if (width != 1) return d->sio_read(p);
        return p < 0x1F801050 ? (d->sio_read(p & ~3u) & 0xFF) : open_read();
    }
    if (in(p, IO_RAM_SIZE, IO_RAM_SIZE + 4)) {
        if (width == 4) return p == IO_RAM_SIZE ? ram_size_reg : open_read();
        return lane(ram_size_reg, p, width);
    }
    if (in(p, IO_I_STAT, IO_I_STAT + 4)) {
        if (width == 4 ? p != IO_I_STAT : width == 2 ? p > IO_I_STAT + 2 : false) return open_read();
        const uint32_t v = read_i_stat();
        return width == 4 ? v : lane(v, p, width);
    }
    if (in(p, IO_I_MASK, IO_I_MASK + 4)) {
        if (width == 4 ? p != IO_I_MASK : width == 2 ? p > IO_I_MASK + 2 : false) return open_read();
        return width == 4 ? i_mask : lane(i_mask, p, width);
    }
    if (in(p, IO_DMA, IO_DMA_END)) return width == 4 ? d->dma_read(p) : lane(d->dma_read(p & ~3u), p, width);
    if (in(p, IO_TIMERS, IO_TIMERS_END)) return width == 1 ? open_read() : d->timers_read(p);
    if (in(p, IO_CDROM, IO_CDROM_END)) return width == 2 ? open_read() : d->cdrom_read(p);
    if (p == IO_GP0 && width == 4) return d->gpu_read_gpuread();
    if (p == IO_GP1 && width == 4) return d->gpu_read_gpustat();
    if (in(p, IO_MDEC, IO_MDEC_END)) {
        if (width == 4) return (p == IO_MDEC || p == IO_MDEC + 4) ? d->mdec_read(p) : open_read();
        return lane(d->mdec_read(p & ~3u), p, width);
    }
    if (in(p, IO_SPU, IO_SPU_END)) return width == 1 ? open_read() : d->spu_read(p);
    if (in(p, IO_EXP2, IO_EXP2_END)) return width == 2 ? open_read() : 0;
    return open_read();
}

// The I/O prologue's clock, see (2): expansion region 2 folds the pending
// cycles (servicing the devices only when that reaches the deadline) but
// does not step the devices to now.
static inline void io_sync(uint32_t p)
{
    if (in(p, IO_EXP2, IO_EXP2_END) && !g_psx_guest_time_frozen) psx_cyc_batch_flush();
    else psx_devices_mmio_sync();
}

static uint32_t io_read(uint32_t p, uint32_t width)
{
    if (g_psx_render_pass_active && !render_pass_mmio_read_allowed(p, static_cast<int32_t>(width))) return 0;
    io_sync(p);
    ++g_mmio_access_count;
    g_shadow_mmio_hits += static_cast<uint64_t>(static_cast<int64_t>(g_shadow_mmio_watch));
    const uint32_t v = io_route_read(p, width);
    debug_server_trace_mmio_read(p, v, width);
    return v;
}

uint32_t mmio_read32(uint32_t phys) { return io_read(phys, 4); }

//---- read stability ------------------------------------------------------------------------------
// psx_io_stable.h: the same decode as io_route_read, each register answered
// by its owner.
uint64_t psx_io_read_stable_until(uint32_t phys, uint32_t width)
{
    const uint32_t p = phys & 0x1FFFFFFF;
    if (!in(p, IO_BASE, IO_END)) return 0;
    if (g_psx_render_pass_active || g_ls_mode != 0 || g_ds_recording || g_psx_guest_time_frozen) return 0;
    const PsxDeviceOps* d = g_psx_devices;
    const uint64_t synced = psx_devices_synced_cycle();
    if (p < IO_MEMCTRL_END) return UINT64_MAX;   // memory control: guest writes only
    if (p < IO_SIO_END)                          // the serial port's reads move it, but for its status
        return p == IO_SIO + 4 && width != 1 ? d->sio_read_stable_until(p, synced) : 0;
    if (in(p, IO_RAM_SIZE, IO_RAM_SIZE + 4)) return width == 4 && p != IO_RAM_SIZE ? 0 : UINT64_MAX;
    if (in(p, IO_I_STAT, IO_I_STAT + 4)) {
        if (width == 4 ? p != IO_I_STAT : width == 2 ? p > IO_I_STAT + 2 : false) return 0;
        if (!d->sio_tick_is_idle()) return 0;    // the read counts the serial port's interrupt down
        return psx_devices_next_event_cycle();   // raised by device events only
    }
    if (in(p, IO_I_MASK, IO_I_MASK + 4))
        return (width == 4 ? p != IO_I_MASK : width == 2 ? p > IO_I_MASK + 2 : false) ? 0 : UINT64_MAX;
    if (in(p, IO_DMA, IO_DMA_END)) return d->dma_read_stable_until(width == 4 ? p : p & ~3u, synced);
    if (in(p, IO_TIMERS, IO_TIMERS_END)) return width == 1 ? 0 : d->timers_read_stable_until(p, synced);
    if (in(p, IO_CDROM, IO_CDROM_END)) return width == 2 ? 0 : d->cdrom_read_stable_until(p, synced);
    if (p == IO_GP1 && width == 4) return d->gpu_gpustat_stable_until(synced);
    if (in(p, IO_EXP2, IO_EXP2_END)) return width == 2 ? 0 : UINT64_MAX;
    return 0;   // GPUREAD, MDEC, SPU and open bus: their reads move or count something
}

void psx_io_note_skipped_reads(uint32_t phys, uint32_t width, uint64_t first, uint32_t step, uint64_t n)
{
    if (n == 0) return;
    const uint32_t p = phys & 0x1FFFFFFF;
    g_mmio_access_count += n;
    g_shadow_mmio_hits += n * static_cast<uint64_t>(static_cast<int64_t>(g_shadow_mmio_watch));
    const PsxDeviceOps* d = g_psx_devices;
    if (in(p, IO_DMA, IO_DMA_END)) d->dma_reads_skipped(width == 4 ? p : p & ~3u, n);
    else if (p == IO_SIO + 4 && width != 1) d->sio_reads_skipped(p, n);
    else if (in(p, IO_CDROM, IO_CDROM_END)) d->cdrom_reads_skipped(p, psx_devices_synced_cycle(), first, step, n);
    else if (p == IO_GP1 && width == 4) d->gpu_gpustat_reads_skipped(n);
}

//---- I/O writes ----------------------------------------------------------------------------------
// Bits written as 0 inside the lane are acknowledged; bits written as 1 and
// bits outside the lane survive.
static void i_stat_acknowledge(uint32_t lane_value, uint32_t lane_mask_bits)
{
    const uint32_t before = i_stat;
    i_stat = before & ~(~lane_value & lane_mask_bits & 0x7FF);
    if ((before & 1) && !(i_stat & 1)) ++g_vblank_ack_count;
    psx_irq_refresh_cause_ip2();
}

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, int32_t width)
{
    const uint32_t old = i_mask;
    const uint32_t next = (old ^ (mask & (value ^ old))) & 0x7FF;
    PsxImaskTraceEntry& e = imask_trace[imask_trace_idx];
    e.before = old;
    e.after = next;
    e.func_addr = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.width_bits = static_cast<uint8_t>(width);
    e.bit7_set = (mask & value & 0x80) && !(old & 0x80);
    e.bit7_cleared = (old & mask & 0x80) && !(value & 0x80);
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    imask_bit7_set_count += e.bit7_set;
    imask_bit7_clear_count += e.bit7_cleared;
    ++imask_trace_count;
    imask_trace_idx = (imask_trace_idx + 1) % PSX_IMASK_TRACE_ENTRIES;
    i_mask = next;
    g_psx_devices->sio_card_handoff_on_imask(old, next);
    psx_irq_refresh_cause_ip2();
}

// The source of a GP0 word: the port itself, except for the BIOS routine of
// the SCPH-1001 image that feeds GP0 from a RAM buffer through $a0, whose
// packet address is recovered so that packet keys stay stable.
static uint32_t gp0_source(void)
{
    if (debug_cpu_ptr != nullptr && g_debug_last_store_pc == 0x80050B1C &&
        memory_scph1001_copy_holds(0x50B1C, 0x38B1C)) {
        uint32_t s = (debug_cpu_ptr->gpr[PSX_REG_A0] - 4) & 0x1FFFFFFC;
        if (!psx_mod_gpu_dma_memory_contains(s, 4)) s &= g_psx_ram_mask & 0x7FFFFF;
        return s;
    }
    return IO_GP0;
}

static void io_route_write(uint32_t p, uint32_t v, uint32_t width)
{
    const PsxDeviceOps* d = g_psx_devices;
    const uint32_t s = lane_shift(p, width);
    if (p < IO_MEMCTRL_END) {
        uint32_t& word = mem_ctrl[(p - IO_BASE) >> 2];
        word = width == 4 ? v : merge(word, p, v, width);
        return;
    }
    if (p < IO_SIO_END) {
        if (width == 4) d->sio_write(p, v);
        else if (width == 2) d->sio_write(p, v & 0xFFFF);
        else d->sio_write(p & ~3u, v & 0xFF);
        return;
    }
    if (in(p, IO_RAM_SIZE, IO_RAM_SIZE + 4)) {
        if (width == 4) {
            if (p == IO_RAM_SIZE) ram_size_reg = v;
            else open_write();
        } else {
            ram_size_reg = merge(ram_size_reg, p, v, width);
        }
        return;
    }
    if (in(p, IO_I_STAT, IO_I_STAT + 4)) {
        if (width == 4 ? p != IO_I_STAT : width == 2 ? p > IO_I_STAT + 2 : false) return open_write();
        if (width == 4) i_stat_acknowledge(v, 0xFFFFFFFF);
        else i_stat_acknowledge((v & lane_mask(width)) << s, lane_mask(width) << s);
        return;
    }
    if (in(p, IO_I_MASK, IO_I_MASK + 4)) {
        if (width == 4 ? p != IO_I_MASK : width == 2 ? p > IO_I_MASK + 2 : false) return open_write();
        if (width == 4) interrupt_write_mask_masked(v, 0xFFFFFFFF, 32);
        else interrupt_write_mask_masked(v << s, lane_mask(width) << s, width == 2 ? 16 : 8);
        return;
    }
    if (in(p, IO_DMA, IO_DMA_END)) {
        if (width == 4) d->dma_write(p, v);
        else d->dma_write_masked(p & ~3u, v << s, lane_mask(width) << s);
        return;
    }
    if (in(p, IO_TIMERS, IO_TIMERS_END)) {
        if (width == 4) {
            d->timers_write(p, v);
        } else if (width == 2) {
            d->timers_write(p, v & 0xFFFF);   // the address passed unaligned, no merge
        } else {
            const uint32_t a = p & ~3u;
            d->timers_write(a, merge(d->timers_read(a), p, v, 1));
        }
        return;
    }
    if (in(p, IO_CDROM, IO_CDROM_END)) {
        if (width == 2) return open_write();
        d->cdrom_write(p, width == 1 ? (v & 0xFF) : v);
        return;
    }
    if ((p == IO_GP0 || p == IO_GP1) && width == 4) {
        if (p == IO_GP0) {
            d->gpu_set_gp0_source(gp0_source());
            d->gpu_write_gp0(v);
        } else {
            d->gpu_write_gp1(v);
        }
        return;
    }
    if (in(p, IO_MDEC, IO_MDEC_END)) {
        if (width == 4) {
            if (p == IO_MDEC || p == IO_MDEC + 4) d->mdec_write(p, v);
            else open_write();
        } else {
            const uint32_t a = p & ~3u;
            d->mdec_write(a, merge(d->mdec_read(a), p, v, width));
        }
        return;
    }
    if (in(p, IO_SPU, IO_SPU_END)) {
        if (width == 1) return open_write();
        d->spu_write(p, width == 2 ? (v & 0xFFFF) : v);
        return;
    }
    if (in(p, IO_EXP2, IO_EXP2_END)) {
        if (width == 2) open_write();
        return;
    }
    open_write();
}

static void io_write(uint32_t p, uint32_t v, uint32_t width)
{
    io_sync(p);
    ++g_mmio_access_count;
    g_shadow_mmio_hits += static_cast<uint64_t>(static_cast<int64_t>(g_shadow_mmio_watch));
    debug_server_trace_mmio_write(p, v, width);
    io_route_write(p, v, width);
}

void mmio_write32(uint32_t phys, uint32_t value) { io_write(phys, value, 4); }
void mmio_write16(uint32_t phys, uint32_t value) { io_write(phys, value & 0xFFFF, 2); }
void mmio_write8(uint32_t phys, uint32_t value) { io_write(phys, value & 0xFF, 1); }

void mmio_write_exp2(uint32_t phys, uint32_t value, uint32_t width)
{
    io_sync(phys);
    ++g_mmio_access_count;
    g_shadow_mmio_hits += static_cast<uint64_t>(static_cast<int64_t>(g_shadow_mmio_watch));
    debug_server_trace_mmio_write(phys, value, width);
    if (width == 2) open_write();   // as io_route_write's expansion region 2 case
}

//---- region decode -------------------------------------------------------------------------------
// Read of width 1, 2 or 4 at an address at or below 0xBFFFFFFF.
static uint32_t bus_read(uint32_t a, uint32_t width)
{
    if ((a & 0x1F800000) == 0) return mem_ld(ram + (a & g_psx_ram_mask), width);
    const uint32_t p = a & 0x1FFFFFFF;
    if (p < 0x01000000 || in(p, 0x1F000000, 0x1F800000)) {
        uint32_t off;
        const uint8_t* arena = memory_mod_arena_at(p, width, &off, nullptr);
        if (arena) return mem_ld(arena + off, width);
        return p < 0x01000000 ? 0 : 0xFFFFFFFF;   // expansion region 1 reads all ones
    }
    if (in(p, 0x1F800000, 0x1F800400)) return mem_ld(scratchpad + (p - 0x1F800000), width);
    if (in(p, IO_BASE, IO_END)) return io_read(p, width);
    if (in(p, 0x1FC00000, 0x1FC80000)) return mem_ld(bios_rom + (p - 0x1FC00000), width);
    return 0;
}

//---- loads ---------------------------------------------------------------------------------------
static uint32_t load_decode(uint32_t a, uint32_t width)
{
    if (a > 0xBFFFFFFF) {
        if (width == 4 && a == 0xFFFE0130) return cache_ctrl;
        ++g_kseg2_ignored_reads;
        return 0;
    }
    const uint32_t v = bus_read(a, width);
    if (width == 4 && g_ram_read_watch_active && (a & 0x1F800000) == 0)
        debug_server_trace_ram_read_watch(a & g_psx_ram_mask, v);
    return v;
}

static uint32_t load(uint32_t a, uint32_t width, bool note_data_shard)
{
    if (g_ls_mode == 2) return ls_read_hook(a, width, 0);
    if (note_data_shard && g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception())
        ds_note_read(a, width);
    if (g_ls_mode == 1 && !s_ls_op_active && g_ls_suppress_record == 0 && g_dma_exec_depth <= 0) {
        s_ls_op_active = 1;
        const uint32_t v = load_decode(a, width);
        s_ls_op_active = 0;
        if (!psx_get_in_exception()) ls_read_hook(a, width, v);
        return v;
    }
    return load_decode(a, width);
}

uint32_t psx_read_word(uint32_t address) { return load(address, 4, true); }
uint32_t psx_read_half(uint32_t address) { return load(address, 2, true); }
uint32_t psx_read_byte(uint32_t address) { return load(address, 1, false); }
uint32_t psx_guest_read_word(uint32_t address) { return psx_read_word(address); }
uint32_t psx_guest_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_guest_read_byte(uint32_t address) { return psx_read_byte(address); }

// Addresses above 0xBFFFFFFF are not decoded (only the cache-control word reads back).
static uint32_t raw_read(uint32_t a, uint32_t width)
{
    if (a > 0xBFFFFFFF) return (width == 4 && a == 0xFFFE0130) ? cache_ctrl : 0;
    return bus_read(a, width);
}
uint32_t psx_read_word_raw(uint32_t address) { return raw_read(address, 4); }
uint32_t psx_read_half_raw(uint32_t address) { return raw_read(address, 2); }
uint32_t psx_read_byte_raw(uint32_t address) { return raw_read(address, 1); }

//---- inspection ----------------------------------------------------------------------------------
int psx_peek_word(uint32_t address, uint32_t* out)
{
    if (address > 0xBFFFFFFF || (address & 3)) return 0;
    const uint32_t p = address & 0x1FFFFFFF;
    const uint8_t* src;
    if ((address & 0x1F800000) == 0) src = ram + (p & g_psx_ram_mask);
    else if (in(p, 0x1F800000, 0x1F800400)) src = scratchpad + (p - 0x1F800000);
    else if (in(p, 0x1FC00000, 0x1FC80000)) src = bios_rom + (p - 0x1FC00000);
    else return 0;
    if (out) *out = mem_ld32(src);
    return 1;
}

uint32_t psx_peek_word_untraced(uint32_t address) { return load_decode(address, 4); }

uint32_t psx_gpu_packet_key(uint32_t address)
{
    const uint32_t a = address & 0x1FFFFFFC;
    const uint32_t off = a - 0x800000;
    if (off <= 0x7FFFFC && mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_MEMORY_BYTES &&
        off + 4 <= mod_gpu_dma_memory_used)
        return a;
    return a & g_psx_ram_mask & 0x7FFFFF;
}

//---- start-up and getters ------------------------------------------------------------------------
void memory_init(const char* bios_path)
{
    psx_ram_apply_size_request();
    plat_zero_fill(ram, sizeof ram);   // pages the run never touches stay unmapped
    std::memset(scratchpad, 0, sizeof scratchpad);
    ram_size_reg = 0;
    std::memset(mem_ctrl, 0, sizeof mem_ctrl);
    i_stat = 0;
    i_mask = 0;
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
    interp_blocks_flush();   // blocks end at the kernel patch ranges just forgotten

    FILE* f = std::fopen(bios_path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path);
        std::exit(1);
    }
    const size_t got = std::fread(bios_rom, 1, PSX_BIOS_ROM_BYTES, f);
    std::fclose(f);
    if (got < PSX_BIOS_ROM_BYTES) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got,
                     static_cast<int>(PSX_BIOS_ROM_BYTES));
        std::exit(1);
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < PSX_BIOS_ROM_BYTES; i += 4) sum += mem_ld32(bios_rom + i);
    s_bios_checksum = sum;
}

uint8_t* memory_get_ram_ptr(void) { return ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return scratchpad; }
const uint8_t* memory_get_bios_rom_ptr(void) { return bios_rom; }
void memory_set_sr_ptr(const uint32_t* sr) { g_memory_sr_ptr = sr != nullptr ? sr : &s_sr_unnamed; }
uint32_t memory_get_sr(void) { return memory_sr_value(); }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }
void memory_clear_low_boot_scratch(void)
{
    std::memset(ram, 0, 16);
    dirty_ram_exec_words_replaced();
}

const PsxImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint32_t* total)
{
    if (next_index) *next_index = imask_trace_idx;
    if (total) *total = imask_trace_count;
    return imask_trace;
}
uint32_t memory_get_imask_bit7_set_count(void) { return imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return imask_bit7_clear_count; }

//---- snapshot payloads ---------------------------------------------------------------------------
uint32_t memory_ram_snapshot_bytes(void) { return g_psx_ram_size; }

int memory_ram_snapshot_write(uint8_t* dst)
{
    if (dst == nullptr) return 0;
    std::memcpy(dst, ram, g_psx_ram_size);
    return 1;
}

// A section of the other RAM size is refused, so a state saved in one RAM
// mode does not load in the other. Every kernel-bless verdict is dropped
// afterwards: the kernel bytes may differ from those that were verified.
int memory_ram_snapshot_read(const uint8_t* src, uint32_t size)
{
    if (src == nullptr || size != g_psx_ram_size) return 0;
    std::memcpy(ram, src, size);
    psx_kernel_bless_note_range(0, size);
    dirty_ram_exec_words_replaced();
    return 1;
}

uint32_t memory_scratchpad_snapshot_bytes(void) { return PSX_SCRATCHPAD_BYTES; }

int memory_scratchpad_snapshot_write(uint8_t* dst)
{
    if (dst == nullptr) return 0;
    std::memcpy(dst, scratchpad, PSX_SCRATCHPAD_BYTES);
    return 1;
}

int memory_scratchpad_snapshot_read(const uint8_t* src, uint32_t size)
{
    if (src == nullptr || size != PSX_SCRATCHPAD_BYTES) return 0;
    std::memcpy(scratchpad, src, size);
    return 1;
}
