// psx_memory.h - the guest memory bus: RAM, scratchpad, BIOS ROM, the mod
// arenas, the I/O window routing, and the store path every guest store takes.
//
// Physical address P = address & 0x1FFFFFFF. An address is RAM when
// (address & 0x1F800000) == 0 and is then masked with g_psx_ram_mask (2 MiB
// mode repeats the 2 MiB four times up to 0x7FFFFF). Generated code, DMA and
// the interpreter read RAM directly through g_psx_ram; every other access goes
// through the six handler functions below. Accesses never fail: unmapped reads
// give 0 (all ones in expansion region 1), unmapped writes are dropped, and
// counters record it. Emulation thread only; diagnostics read the counters
// without locks.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

//---- storage and geometry ------------------------------------------------------------------------
#ifdef __cplusplus
inline constexpr uint32_t PSX_RAM_MAX_BYTES   = 0x800000;   // RAM is always allocated at 8 MiB
inline constexpr uint32_t PSX_SCRATCHPAD_BYTES = 0x400;
inline constexpr uint32_t PSX_BIOS_ROM_BYTES  = 0x80000;
#else
#define PSX_RAM_MAX_BYTES 0x800000u
#define PSX_SCRATCHPAD_BYTES 0x400u
#define PSX_BIOS_ROM_BYTES 0x80000u
#endif

extern uint8_t* g_psx_ram;       // 8 MiB array (a few spare bytes follow it)
extern uint32_t g_psx_ram_size;  // 0x200000 (default) or 0x800000
extern uint32_t g_psx_ram_mask;  // 0x1FFFFF or 0x7FFFFF

int      psx_mod_set_main_ram_8mb(int flag);   // records an 8 MiB request; returns 1
void     psx_ram_reset_size_request(void);
uint32_t psx_ram_apply_size_request(void);     // sets size and mask from the request; returns the mask
uint32_t memory_get_ram_bytes(void);
int      psx_ram_8mb_active(void);

//---- start-up and getters ------------------------------------------------------------------------
// Applies the RAM size request, zeroes RAM, scratchpad and the bus registers,
// resets the code guards for boot and loads the first 512 KiB of the BIOS file.
// A missing or short file ends the process (exit code 1) with a FATAL line.
void memory_init(const char* bios_path);

uint8_t*       memory_get_ram_ptr(void);
uint8_t*       memory_get_scratchpad_ptr(void);
const uint8_t* memory_get_bios_rom_ptr(void);   // 512 KiB image
void           memory_set_sr_ptr(const uint32_t* sr);
uint32_t       memory_get_sr(void);             // 0 without a pointer
uint32_t       memory_get_bios_checksum(void);  // wrapping sum of the ROM's 131,072 words
void           memory_clear_low_boot_scratch(void);  // zeroes RAM bytes 0..15

//---- bus registers -------------------------------------------------------------------------------
extern uint32_t mem_ctrl[16];   // 0x1F801000-0x1F80103F, stored and read back
extern uint32_t ram_size_reg;   // 0x1F801060
extern uint32_t cache_ctrl;     // 0xFFFE0130

// One I_MASK write, for the diagnostics.
typedef struct PsxImaskTraceEntry {
    uint32_t before, after;
    uint32_t func_addr;        // g_debug_current_func_addr
    uint32_t store_pc;         // g_debug_last_store_pc
    uint8_t  width_bits;       // 8, 16 or 32
    uint8_t  bit7_set, bit7_cleared, in_exception;
} PsxImaskTraceEntry;
#ifdef __cplusplus
inline constexpr uint32_t PSX_IMASK_TRACE_ENTRIES = 4096;
#else
#define PSX_IMASK_TRACE_ENTRIES 4096u
#endif
const PsxImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint32_t* total);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);

//---- counters ------------------------------------------------------------------------------------
extern uint64_t g_mmio_access_count;
extern uint64_t g_shadow_mmio_hits;
extern uint64_t g_io_openbus_reads, g_io_openbus_writes;
extern uint64_t g_kseg2_ignored_reads, g_kseg2_ignored_writes;
extern uint64_t g_vblank_ack_count;

//---- loads ---------------------------------------------------------------------------------------
// Handler-slot functions (load hooks, then the decode).
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);

// The decode alone, for addresses at or below 0xBFFFFFFF.
uint32_t psx_read_word_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
uint32_t psx_read_byte_raw(uint32_t address);

// Side-effect-free inspection of RAM, scratchpad and ROM words (aligned).
int      psx_peek_word(uint32_t address, uint32_t* out);
uint32_t psx_peek_word_untraced(uint32_t address);

// I/O routing, with the I/O prologue (device sync, counters, traces).
uint32_t mmio_read32(uint32_t phys);
void     mmio_write32(uint32_t phys, uint32_t value);
void     mmio_write16(uint32_t phys, uint32_t value);
void     interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, int32_t width_bits);

// Stable key of the guest address of a GPU packet (mod GPU-DMA arena or RAM).
uint32_t psx_gpu_packet_key(uint32_t address);

//---- the store path ------------------------------------------------------------------------------
// Guest stores (the three store slots); the halfword and byte forms keep only
// the low 16 or 8 bits of the value.
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);
// A guest store of width 1, 2 or 4 made here only when it is a plain RAM
// store (above the kernel area, nothing recording, redirecting or isolating,
// no watcher on its page): 1 when it was made, with exactly the effects
// psx_write_* would have; 0, with nothing done, when it must go through
// psx_write_*. Its only reads of the machine are the store watchers' (the
// clock and the last store pc), so a caller may make it with the rest of
// its state still in registers.
int psx_write_plain_ram(uint32_t address, uint32_t value, uint32_t width);
// Stores the host makes on the guest's behalf (g_host_store_depth raised).
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint32_t value);
void psx_host_write_byte(uint32_t address, uint32_t value);
// The raw store without the entry steps.
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);

extern int32_t  g_host_store_depth;      // host stores in progress
extern uint64_t g_guest_store_count;     // every raw store
extern int32_t  g_psx_track_last_store;  // idle-loop detector's last-store tracker
extern uint32_t g_guest_last_store_addr; // 0xFFFFFFFF after a halfword or byte store
extern uint32_t g_guest_last_store_val;
extern void (*g_overlay_flush_pending_cycles)(void);  // set while a native overlay shard runs

// Watch of the RAM word 0x79D44 (diagnostics): slot = sequence & 31.
typedef struct PsxD44Entry {
    uint64_t seq;
    uint32_t value, before, store_pc;
    int32_t  dma_depth;
    uint32_t dma_ch, dma_madr, dma_bcr;
    uint32_t frame;
} PsxD44Entry;
extern uint64_t g_d44_seq;
extern PsxD44Entry g_d44_ring[32];

// The watchers the raw store calls, in this fixed order, for a RAM store R of
// W bytes: parity_note_write (R, W, attributing pc), card_data_check (R, value,
// W); then the kernel area (dirty bit, kernel_bless_store for the kernel
// window), the text image bit, the executed-page rows, the overlay watch
// (overlay_code_write, overlay_write_check); then pgxp_invalidate for DMA and
// host stores; then the bytes are written. Tests install their own table.
typedef struct PsxStoreWatchers {
    void (*parity_note_write)(uint32_t phys, uint32_t width, uint32_t pc);
    int  (*card_data_check)(uint32_t phys, uint32_t value, uint32_t width);
    void (*kernel_bless_store)(uint32_t phys);
    void (*overlay_code_write)(void);
    void (*overlay_write_check)(uint32_t phys, uint32_t width);
    void (*pgxp_invalidate)(uint32_t address);
    // Every RAM store before its bytes land (r the RAM offset, pc the store's
    // guest PC); the default does nothing. The full path always calls it, the
    // plain RAM path only while it records (g_psx_write_trace_on).
    void (*write_trace)(uint32_t r, uint32_t value, uint32_t width, uint32_t pc);
} PsxStoreWatchers;
extern uint32_t g_psx_write_trace_on;
extern const PsxStoreWatchers k_psx_store_watchers_default;
// Installs w (null restores the default); returns the table that was in use.
const PsxStoreWatchers* psx_store_set_watchers(const PsxStoreWatchers* w);

// Whether any store watcher may act, one bit per owner: the parity trace or
// the card data watch armed, or a watcher table other than the default
// installed. Each owner sets and clears its own bit as it arms and disarms;
// a set bit only sends stores down the store path, which decides as before,
// so an owner may leave its bit set while it might still act. Translated
// code reads this word to take plain RAM stores inline (psx_generated.h).
// One more bit, GATES, stands for the store path's other gates: lockstep
// recording or replay, a data-shard recording, a render pass, the last-store
// tracker, a host store or DMA transfer in progress, a native overlay shard
// running. Every writer of those globals calls psx_store_gates_refresh
// after it.
#ifdef __cplusplus
inline constexpr uint32_t PSX_STORE_WATCH_PARITY = 1, PSX_STORE_WATCH_CARD = 2, PSX_STORE_WATCH_TABLE = 4,
                          PSX_STORE_WATCH_GATES = 8;
#else
#define PSX_STORE_WATCH_PARITY 1u
#define PSX_STORE_WATCH_CARD 2u
#define PSX_STORE_WATCH_TABLE 4u
#define PSX_STORE_WATCH_GATES 8u
#endif
extern uint32_t g_psx_store_watch_armed;
void psx_store_watch_publish(uint32_t bit, int on);
void psx_store_gates_refresh(void);

//---- render-pass redirection ---------------------------------------------------------------------
int32_t  render_pass_store(uint32_t address, uint32_t value, uint32_t width);
void     render_pass_mmio_write(uint32_t phys, uint32_t value, int32_t width);
int      rp_mod_journal(uint8_t* arena_base, uint32_t first_page_bit, uint32_t offset, uint32_t length);
void     render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);
extern uint64_t g_render_pass_dropped_writes[6];  // 0 SPU, 1 CD-ROM, 2 timers, 3 DMA, 4 GPU, 5 other
extern uint64_t g_render_pass_mod_pages;

//---- mod arenas ----------------------------------------------------------------------------------
#ifdef __cplusplus
inline constexpr uint32_t PSX_MOD_MEMORY_BYTES         = 0x100000;  // at physical 0x1F000000
inline constexpr uint32_t PSX_MOD_GPU_DMA_MEMORY_BYTES = 0x800000;  // at physical 0x00800000
#else
#define PSX_MOD_MEMORY_BYTES 0x100000u
#define PSX_MOD_GPU_DMA_MEMORY_BYTES 0x800000u
#endif
extern uint8_t  mod_memory[PSX_MOD_MEMORY_BYTES];
extern uint8_t  mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_BYTES];
extern uint32_t mod_memory_used;
extern uint32_t mod_gpu_dma_memory_used;

uint32_t psx_mod_memory_alloc(uint32_t size, uint32_t alignment);          // 0x9F000000 + offset, 0 = refused
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t size, uint32_t alignment);  // 0x80800000 + offset, 0 = refused
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
int      psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);
uint32_t psx_mod_memory_snapshot_bytes(void);
void     psx_mod_memory_snapshot_write(uint8_t* buffer);
#ifdef __cplusplus
int      psx_mod_memory_snapshot_validate(const uint8_t* blob, uint32_t size, char* why = nullptr, size_t why_cap = 0);
#else
int      psx_mod_memory_snapshot_validate(const uint8_t* blob, uint32_t size, char* why, size_t why_cap);
#endif
int      psx_mod_memory_snapshot_read(const uint8_t* blob, uint32_t size);
uint32_t psx_mod_memory_layout_cookie(void);

//---- snapshot payloads of RAM and scratchpad -----------------------------------------------------
// RAM: exactly g_psx_ram_size bytes (another size is refused); scratchpad:
// exactly 1,024 bytes. _read checks the size before it changes anything.
uint32_t memory_ram_snapshot_bytes(void);
int      memory_ram_snapshot_write(uint8_t* dst);
int      memory_ram_snapshot_read(const uint8_t* src, uint32_t size);
uint32_t memory_scratchpad_snapshot_bytes(void);
int      memory_scratchpad_snapshot_write(uint8_t* dst);
int      memory_scratchpad_snapshot_read(const uint8_t* src, uint32_t size);

PSX_EXTERN_C_END
