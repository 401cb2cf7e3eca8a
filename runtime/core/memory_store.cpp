// memory_store.cpp - the store path: the one road of every guest store, with
// its watchers in a fixed order, the compatibility guards, and the
// render-pass redirection with its mod-arena journal.
//
// Design notes
//  (1) Order of the raw store for RAM, never changed: count and last-store
//      tracker; cache isolation; the null-page and card-event guards; the
//      0x79D44 watch; attribution (parity trace, card data watch); kernel
//      area (dirty bit, bless verdicts); text image; executed-page rows;
//      overlay watch; precision-shadow invalidation for DMA and host stores;
//      the bytes. Every watcher sees RAM as it was before the store.
//  (2) Each watcher is a single bit test on a fixed bitmap; the costly work
//      (verdict resets, row clearing, loader notification) runs only when the
//      bit is set, so the common store costs a handful of compares.
//  (3) A render pass journals each mod-arena page once, before its first
//      write, and rollback restores the pages newest first; the journal is
//      empty outside a pass.
//  (4) A store clears its page's executed-word rows (and the dispatch rows
//      beside them) only when it overwrites a word the interpreter executed:
//      data stored beside code on one page leaves the code's marks alone, so
//      a loop whose data shares its code's page does not clear and re-mark
//      the page at every store.
//  (5) Most guest stores go to RAM (above the kernel area, or to a kernel
//      page already marked rewritten outside the blessed bodies) while
//      nothing records, replays, redirects or isolates, and to a page no
//      watcher holds: store_plain_ram makes those with the raw store's own effects
//      (the count, the two attribution watchers, the debug server's write
//      recorder while it records, the bytes) after a few compares, and sends
//      every other store down the full road of (1). Translated code makes
//      the same stores inline (psx_gen_store_inline, psx_generated.h) behind
//      the same gates, reading the watchers through the one word their
//      owners publish (g_psx_store_watch_armed): a gate added here belongs
//      there too.
//  (6) Stores to expansion region 2 (console text, the test mailbox, open
//      bus) have no device behind them: while nothing records or redirects,
//      store_device_port counts them as the raw store does and hands them to
//      the region's own I/O write at once (mmio_write_exp2), without the
//      entry steps, the RAM tests and the device ranges before the region.
// Sections: state, watchers, compatibility guards, raw store, entry steps,
// render passes.
#include <cstdlib>
#include <cstring>

#include "core/memory_internal.h"
#include "psx_bios_backend.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_devices.h"
#include "psx_diag.h"
#include "psx_disc_services.h"
#include "psx_fntrace.h"
#include "psx_gte.h"
#include "psx_icache.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_passes.h"

//---- state ---------------------------------------------------------------------------------------
int32_t  g_host_store_depth;
uint64_t g_guest_store_count;
int32_t  g_psx_track_last_store;
uint32_t g_guest_last_store_addr;
uint32_t g_guest_last_store_val;
void (*g_overlay_flush_pending_cycles)(void);

uint64_t g_d44_seq;
PsxD44Entry g_d44_ring[32];

uint64_t g_render_pass_dropped_writes[6];
uint64_t g_render_pass_mod_pages;

static int s_card_evcb_protect = -1;   // PSX_QUARN_CARD_EVCB_PROTECT, read at the first guarded store

struct RpModEntry {
    uint8_t* page;
    uint32_t bit;
    uint8_t copy[4096];
};
static uint32_t    s_rp_mod_bits[2304 / 32];   // bits 0-255 mod arena, 256-2303 GPU-DMA arena
static RpModEntry* s_rp_mod_log;
static uint32_t    s_rp_mod_n;
static uint32_t    s_rp_mod_cap;

//---- watchers ------------------------------------------------------------------------------------
static void write_trace_none(uint32_t, uint32_t, uint32_t, uint32_t) {}
uint32_t g_psx_write_trace_on;   // set by the debug server while its recorder is installed

const PsxStoreWatchers k_psx_store_watchers_default = {
    parity_trace_note_write,
    card_data_writes_check,
    psx_kernel_bless_invalidate_at,
    overlay_loader_note_code_write,
    overlay_loader_active_write_check,
    pgxp_invalidate_word,
    write_trace_none,
};
static const PsxStoreWatchers* s_watch = &k_psx_store_watchers_default;
uint32_t g_psx_store_watch_armed;

const PsxStoreWatchers* psx_store_set_watchers(const PsxStoreWatchers* w)
{
    const PsxStoreWatchers* old = s_watch;
    s_watch = w ? w : &k_psx_store_watchers_default;
    psx_store_watch_publish(PSX_STORE_WATCH_TABLE, s_watch != &k_psx_store_watchers_default);
    return old;
}

void psx_store_watch_publish(uint32_t bit, int on)
{
    if (on) g_psx_store_watch_armed |= bit;
    else g_psx_store_watch_armed &= ~bit;
}

void psx_store_gates_refresh(void)
{
    psx_store_watch_publish(PSX_STORE_WATCH_GATES,
                            (g_ls_mode | g_ds_recording | g_psx_render_pass_active | static_cast<uint32_t>(g_psx_track_last_store) |
                             static_cast<uint32_t>(g_host_store_depth) | static_cast<uint32_t>(g_dma_exec_depth)) != 0 ||
                                g_overlay_flush_pending_cycles != nullptr);
}

//---- compatibility guards ------------------------------------------------------------------------
// Word stores to the first 16 bytes of RAM that known BIOS and game code
// makes through null pointers after the game has started; dropping them keeps
// the low vectors intact.
static bool null_page_guard_drops(uint32_t r)
{
    const uint32_t pc = g_debug_last_store_pc;
    if (r <= 15 && pc == 0xF00 && memory_scph1001_copy_holds(0xF00, 0x10A00)) return true;
    if (r != 0) return false;
    switch (pc) {
    case 0x80012434: case 0x800125AC: case 0xBFC04E90: case 0xBFC04EF0: case 0xBFC05164: case 0xBFC0D634:
        return true;
    case 0x80056EB4: return memory_scph1001_copy_holds(0x56EB4, 0x3EEB4);
    case 0x800585E4: return memory_scph1001_copy_holds(0x585E4, 0x405E4);
    case 0x80058788: return memory_scph1001_copy_holds(0x58788, 0x40788);
    case 0x80059C50: return memory_scph1001_copy_holds(0x59C50, 0x41C50);
    default: return false;
    }
}

// The kernel's card event handler rewrites the status of a memory-card event
// control block that has already fired; with the guard on that store is
// dropped so the game still sees the event.
static bool card_event_guard_drops(uint32_t r, uint32_t v)
{
    if (s_card_evcb_protect < 0) {
        const char* e = std::getenv("PSX_QUARN_CARD_EVCB_PROTECT");
        s_card_evcb_protect = (e != nullptr && e[0] == '1') ? 1 : 0;
    }
    if (!s_card_evcb_protect || v != 0x2000 || g_debug_last_store_pc != 0x1CE4) return false;
    if (r <= 3 || r + 11 >= PSX_RAM_MAX_BYTES || !memory_scph1001_copy_holds(0x1CE4, 0x117E4)) return false;
    const uint8_t* m = g_psx_ram;
    if (mem_ld32(m + r) != 0x4000 || mem_ld32(m + r - 4) != 0xF0000011 || mem_ld32(m + r + 8) != 0x2000)
        return false;
    const uint32_t spec = mem_ld32(m + r + 4);
    return spec == 4 || spec == 0x8000 || spec == 0x100 || spec == 0x200 || spec == 0x2000;
}

//---- raw store -----------------------------------------------------------------------------------
// A store while the CPU isolates its cache reaches the instruction-cache tags
// (and, with the scratchpad mapped as data cache, the scratchpad) instead of memory.
static void isolated_store(uint32_t address, uint32_t value, uint32_t width)
{
    if (g_ls_mode == 1) ls_shadow_record_unreplayable();
    psx_icache_isc_store(cache_ctrl, address, value);
    if ((cache_ctrl & 0x81) == 0x80) {
        uint8_t* sp = memory_scratchpad();
        for (uint32_t i = 0; i < width; i++) sp[(address + i) & 0x3FF] = static_cast<uint8_t>(value >> (8 * i));
    }
}

static bool cache_isolated_now(void)
{
    return (memory_sr_value() & 0x10000) && g_dma_exec_depth == 0 && g_host_store_depth == 0;
}

static void store_non_ram(uint32_t address, uint32_t value, uint32_t width)
{
    const uint32_t p = address & 0x1FFFFFFF;
    if (p < 0x01000000 || (p - 0x1F000000) < 0x800000) {
        uint32_t off;
        uint8_t* arena = memory_mod_arena_at(p, width, &off, nullptr);
        if (arena) mem_st(arena + off, value, width);
        return;
    }
    if (p - 0x1F800000 < PSX_SCRATCHPAD_BYTES) {
        if (g_dma_exec_depth > 0 || g_host_store_depth > 0) s_watch->pgxp_invalidate(p);
        mem_st(memory_scratchpad() + (p - 0x1F800000), value, width);
        return;
    }
    if (p - 0x1F801000 < 0x3000) {
        if (width == 4) mmio_write32(p, value);
        else if (width == 2) mmio_write16(p, value);
        else mmio_write8(p, value);
    }
}

static void clear_page_rows(uint32_t* bitmap, uint32_t page)
{
    std::memset(bitmap + page * PSX_WORD_BITMAP_ROW_WORDS, 0, PSX_WORD_BITMAP_ROW_WORDS * 4);
}

// Whether the bytes [r, r + width) touch a word the interpreter executed.
static inline bool overwrites_executed_word(uint32_t r, uint32_t width)
{
    const uint32_t first = r >> 2, top = PSX_WORD_BITMAP_WORDS * 32 - 1;
    const uint32_t last = ((r + width - 1) >> 2) > top ? top : (r + width - 1) >> 2;   // a misaligned word at the very top
    for (uint32_t i = first; i <= last; i++)
        if (g_dirty_ram_exec_pc_bitmap[i >> 5] & (1u << (i & 31))) return true;
    return false;
}

static void raw_store(uint32_t address, uint32_t value, uint32_t width)
{
    ++g_guest_store_count;
    if (g_psx_track_last_store) {
        g_guest_last_store_addr = width == 4 ? address : 0xFFFFFFFF;
        if (width == 4) g_guest_last_store_val = value;
    }
    if (cache_isolated_now()) {
        isolated_store(address, value, width);
        return;
    }
    if (width == 4 && address == 0xFFFE0130) {
        cache_ctrl = value;
        return;
    }
    if (address > 0xBFFFFFFF) {
        ++g_kseg2_ignored_writes;
        return;
    }
    if (address & 0x1F800000) {
        store_non_ram(address, value, width);
        return;
    }

    const uint32_t r = address & 0x1FFFFFFF & g_psx_ram_mask;
    uint8_t* const dst = g_psx_ram + r;
    if (width == 4 && fntrace_is_game_started()) {
        if (null_page_guard_drops(r) || card_event_guard_drops(r, value)) return;
    }
    if (width == 4 && r == 0x79D44) {
        PsxD44Entry& e = g_d44_ring[g_d44_seq & 31];
        e.seq = g_d44_seq++;
        e.value = value;
        e.before = mem_ld32(dst);
        e.store_pc = g_debug_last_store_pc;
        e.dma_depth = g_dma_exec_depth;
        e.dma_ch = g_dma_cur_ch;
        e.dma_madr = g_dma_cur_madr;
        e.dma_bcr = g_dma_cur_bcr;
        e.frame = static_cast<uint32_t>(s_frame_count);
    }

    const uint32_t pc = (g_dma_exec_depth > 0 && g_dma_initiator_pc != 0) ? g_dma_initiator_pc : g_debug_last_store_pc;
    s_watch->parity_note_write(r, width, pc);
    s_watch->card_data_check(r, value, width);
    s_watch->write_trace(r, value, width, pc);   // the old value is still in RAM

    if (r <= 0xFFFF) {
        if (r < g_psx_ram_size) {
            const uint32_t bit = 1u << (r >> 12);
            if (!(dirty_ram_bitmap[0] & bit)) {
                dirty_ram_bitmap[0] |= bit;
                ++g_dirty_ram_code_gen;
            }
        }
        const uint32_t kernel_lo = psx_bios_image.kbless_ram_lo;
        const uint32_t kernel_len = psx_bios_image.kbless_ram_hi - kernel_lo;
        if (kbless_enabled == 1 && r - kernel_lo < kernel_len && psx_bios_kernel_body_count >= 1 &&
            psx_bios_kernel_body_count <= 4096)
            s_watch->kernel_bless_store(r);
    }

    if (text_ref_image != nullptr && r >= text_ref_lo && r + width <= text_ref_hi) {
        uint8_t bytes[4];
        mem_st(bytes, value, width);
        if (std::memcmp(bytes, text_ref_image + (r - text_ref_lo), width) != 0) {
            text_modified_bitmap[r >> 17] |= 1u << ((r >> 12) & 31);
            uint32_t& lines = text_modified_line_bitmap[r >> 11];   // stores are aligned: one line
            const uint32_t line = 1u << ((r >> 6) & 31);
            if (!(lines & line)) {
                lines |= line;
                ++g_text_line_gen;
            }
        }
    }

    const uint32_t page = r >> 12;
    if (page < (g_psx_ram_size >> 12)) {
        if (psx_page_bit_test(g_dirty_ram_exec_page_bitmap, page) && overwrites_executed_word(r, width)) {   // see (4)
            clear_page_rows(g_dirty_ram_exec_pc_bitmap, page);
            clear_page_rows(g_dirty_ram_dispatch_pc_bitmap, page);
            for (uint32_t* plane : g_dirty_ram_dispatch_seg_bitmap) clear_page_rows(plane, page);
            psx_exec_page_unmark(page);
            dirty_ram_exec_mark_epoch_bump();
        }
        if (psx_page_bit_test(overlay_watch_bitmap, page)) {
            ++overlay_page_gen[page];
            s_watch->overlay_code_write();
            s_watch->overlay_write_check(r, width);
        }
    }

    if (g_dma_exec_depth > 0 || g_host_store_depth > 0) s_watch->pgxp_invalidate(r);
    mem_st(dst, value, width);
}

void psx_write_word_raw(uint32_t address, uint32_t value) { raw_store(address, value, 4); }
void psx_write_half_raw(uint32_t address, uint32_t value) { raw_store(address, value & 0xFFFF, 2); }
void psx_write_byte_raw(uint32_t address, uint32_t value) { raw_store(address, value & 0xFF, 1); }

//---- entry steps ---------------------------------------------------------------------------------
static void store_entry(uint32_t address, uint32_t value, uint32_t width)
{
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (g_psx_render_pass_active) {
        render_pass_store(address, value, width);
        return;
    }
    if (g_ls_mode == 2) {
        ls_write_hook(address, width, value);
        return;
    }
    if (width != 1 && g_ds_recording) {
        if (g_dma_exec_depth < 1) {
            if (!psx_get_in_exception()) ds_note_write(address, width);
            if (g_ls_mode != 1) {
                raw_store(address, value, width);
                return;
            }
        } else {
            ds_note_dma_write();
        }
    }
    if (g_ls_mode == 1 && !s_ls_op_active && g_ls_suppress_record == 0 && g_dma_exec_depth < 1) {
        if (!psx_get_in_exception()) ls_write_hook(address, width, value);
        s_ls_op_active = 1;
        raw_store(address, value, width);
        s_ls_op_active = 0;
        return;
    }
    raw_store(address, value, width);
}

// A store to the kernel area that the raw store would only count, attribute
// and write: past the null-page guard's words, to a page already marked as
// rewritten, outside the blessed kernel bodies. The first store to a page
// (which marks it and moves the code generation on) and every store the
// bless verdicts watch take the full road.
__attribute__((always_inline)) static inline bool kernel_store_is_plain(uint32_t r)
{
    if (r <= 15 || !(dirty_ram_bitmap[0] & (1u << (r >> 12)))) return false;
    const uint32_t kernel_lo = psx_bios_image.kbless_ram_lo;
    const uint32_t kernel_len = psx_bios_image.kbless_ram_hi - kernel_lo;
    return !(kbless_enabled == 1 && r - kernel_lo < kernel_len && psx_bios_kernel_body_count >= 1 &&
             psx_bios_kernel_body_count <= 4096);
}

// The common guest store, see (5): whether the store to address was made
// here, with exactly the raw store's effects. Every step of the entry and of
// the raw store that could do more than count, attribute and write the bytes
// sends the store down the full road instead.
__attribute__((always_inline)) static inline bool store_plain_ram(uint32_t address, uint32_t value, uint32_t width)
{
    if ((address & 0x1F800000) != 0 || address > 0xBFFFFFFF) return false;
    if (g_overlay_flush_pending_cycles != nullptr || g_psx_render_pass_active || g_ls_mode != 0 || g_ds_recording ||
        g_psx_track_last_store || (memory_sr_value() & 0x10000))
        return false;
    const uint32_t r = address & 0x1FFFFFFF & g_psx_ram_mask;
    const uint32_t page = r >> 12;
    if (r == 0x79D44 || page >= (g_psx_ram_size >> 12)) return false;
    if (r <= 0xFFFF && !kernel_store_is_plain(r)) return false;
    if (width == 4 && value == 0x2000 && g_debug_last_store_pc == 0x1CE4) return false;   // the card-event guard's case
    if (text_ref_image != nullptr && r + width > text_ref_lo && r < text_ref_hi) return false;
    if (psx_page_bit_test(g_dirty_ram_exec_page_bitmap, page) && overwrites_executed_word(r, width)) return false;
    if (psx_page_bit_test(overlay_watch_bitmap, page)) return false;
    ++g_guest_store_count;
    const uint32_t pc = (g_dma_exec_depth > 0 && g_dma_initiator_pc != 0) ? g_dma_initiator_pc : g_debug_last_store_pc;
    s_watch->parity_note_write(r, width, pc);
    s_watch->card_data_check(r, value, width);
    if (g_psx_write_trace_on) s_watch->write_trace(r, value, width, pc);   // the old value is still in RAM
    if (g_dma_exec_depth > 0 || g_host_store_depth > 0) s_watch->pgxp_invalidate(r);
    mem_st(g_psx_ram + r, value, width);
    return true;
}

// A store to a plain device port, see (6): expansion region 2 (the console
// text and mailbox ports, open bus) while nothing records, replays,
// redirects or isolates: the raw store's count and tracking, then the I/O
// write (which folds the pending cycles as the I/O prologue does for that
// region). False when the store must take the full road.
static inline bool store_device_port(uint32_t address, uint32_t value, uint32_t width)
{
    if (address > 0xBFFFFFFF || (address & 0x1FFFF000) != 0x1F802000) return false;
    if (g_overlay_flush_pending_cycles != nullptr || g_psx_render_pass_active || g_ls_mode != 0 ||
        (width != 1 && g_ds_recording) || cache_isolated_now())
        return false;
    ++g_guest_store_count;
    if (g_psx_track_last_store) {
        g_guest_last_store_addr = width == 4 ? address : 0xFFFFFFFF;
        if (width == 4) g_guest_last_store_val = value;
    }
    mmio_write_exp2(address & 0x1FFFFFFF, value, width);
    return true;
}

void psx_write_word(uint32_t address, uint32_t value)
{
    if (!store_plain_ram(address, value, 4) && !store_device_port(address, value, 4)) store_entry(address, value, 4);
}
void psx_write_half(uint32_t address, uint32_t value)
{
    if (!store_plain_ram(address, value & 0xFFFF, 2) && !store_device_port(address, value & 0xFFFF, 2))
        store_entry(address, value & 0xFFFF, 2);
}
void psx_write_byte(uint32_t address, uint32_t value)
{
    if (!store_plain_ram(address, value & 0xFF, 1) && !store_device_port(address, value & 0xFF, 1))
        store_entry(address, value & 0xFF, 1);
}

int psx_write_plain_ram(uint32_t address, uint32_t value, uint32_t width)
{
    switch (width) {
    case 4: return store_plain_ram(address, value, 4);
    case 2: return store_plain_ram(address, value & 0xFFFF, 2);
    default: return store_plain_ram(address, value & 0xFF, 1);
    }
}

static void host_store(uint32_t address, uint32_t value, uint32_t width)
{
    ++g_host_store_depth;
    psx_store_gates_refresh();
    store_entry(address, value, width);
    --g_host_store_depth;
    psx_store_gates_refresh();
}
void psx_host_write_word(uint32_t address, uint32_t value) { host_store(address, value, 4); }
void psx_host_write_half(uint32_t address, uint32_t value) { host_store(address, value & 0xFFFF, 2); }
void psx_host_write_byte(uint32_t address, uint32_t value) { host_store(address, value & 0xFF, 1); }

//---- render passes -------------------------------------------------------------------------------
int rp_mod_journal(uint8_t* arena_base, uint32_t first_page_bit, uint32_t offset, uint32_t length)
{
    if (length == 0) return 1;
    const uint32_t last = (offset + length - 1) >> 12;
    for (uint32_t pg = offset >> 12; pg <= last; pg++) {
        const uint32_t bit = first_page_bit + pg;
        if (bit >= 2304 || (s_rp_mod_bits[bit >> 5] >> (bit & 31)) & 1) continue;
        if (s_rp_mod_n == s_rp_mod_cap) {
            const uint32_t cap = s_rp_mod_cap ? s_rp_mod_cap * 2 : 64;
            void* grown = std::realloc(s_rp_mod_log, static_cast<size_t>(cap) * sizeof(RpModEntry));
            if (grown == nullptr) return 0;
            s_rp_mod_log = static_cast<RpModEntry*>(grown);
            s_rp_mod_cap = cap;
        }
        s_rp_mod_bits[bit >> 5] |= 1u << (bit & 31);
        RpModEntry& e = s_rp_mod_log[s_rp_mod_n++];
        e.page = arena_base + static_cast<size_t>(pg) * 4096;
        e.bit = bit;
        std::memcpy(e.copy, e.page, 4096);
        ++g_render_pass_mod_pages;
    }
    return 1;
}

void render_pass_mod_arenas_rollback(void)
{
    while (s_rp_mod_n > 0) {
        const RpModEntry& e = s_rp_mod_log[--s_rp_mod_n];
        std::memcpy(e.page, e.copy, 4096);
        s_rp_mod_bits[e.bit >> 5] &= ~(1u << (e.bit & 31));
    }
}

uint64_t render_pass_mod_arenas_hash(void)
{
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < mod_memory_used; i++) h = (h ^ mod_memory[i]) * 0x100000001B3ull;
    for (uint32_t i = 0; i < mod_gpu_dma_memory_used; i++) h = (h ^ mod_gpu_dma_memory[i]) * 0x100000001B3ull;
    return h;
}

void render_pass_mmio_write(uint32_t phys, uint32_t value, int32_t width)
{
    if (width == 4) mmio_write32(phys, value);
    else if (width == 2) mmio_write16(phys, value);
    else mmio_write8(phys, value);
}

int32_t render_pass_store(uint32_t address, uint32_t value, uint32_t width)
{
    if (address <= 0xBFFFFFFF && (address & 0x1F800000)) {
        uint32_t off, first_bit;
        uint8_t* arena = memory_mod_arena_at(address & 0x1FFFFFFF, width, &off, &first_bit);
        if (arena) {
            if (!rp_mod_journal(arena, first_bit, off, width)) return -1;   // cannot journal: dropped
            mem_st(arena + off, value, width);
            return -1;
        }
    }
    PsxRenderPassStoreTarget t;
    t.ram = g_psx_ram;
    t.ram_size = g_psx_ram_size;
    t.scratchpad = memory_scratchpad();
    t.scratchpad_len = PSX_SCRATCHPAD_BYTES;
    t.cache_isolated = cache_isolated_now() ? 1 : 0;
    t.io_write = render_pass_mmio_write;
    if (t.cache_isolated) isolated_store(address, value, width);
    const int32_t r = render_pass_store_to(&t, address, value, width);
    if (r >= 0 && r < 6) ++g_render_pass_dropped_writes[r];
    return r;
}
