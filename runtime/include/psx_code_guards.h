// psx_code_guards.h - the code guards and the dirty-RAM dispatch as the
// dispatcher and the store path use them.
//
// Compiled guest code is a translation of the bytes that were in memory when
// it was made. The guards decide whether it may still run: the kernel bless
// for BIOS kernel functions in low RAM, the dirty-RAM map and the text image
// for game code, the overlay watch for native overlay shards. The store path
// feeds all of them with single bit tests on the bitmaps below; the
// interpreter's executed-page rows live here too because every store may have
// to clear them. Bitmaps have one bit per 4 KiB page of the 8 MiB RAM array
// (bit p of word p >> 5) or one bit per RAM word (row of 32 words per page).
// Emulation thread only.
#pragma once
#include <stdint.h>

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;
typedef struct PsxGameCodeRange PsxGameCodeRange;
typedef struct PsxKernelPatchRange PsxKernelPatchRange;

#ifdef __cplusplus
inline constexpr uint32_t PSX_RAM_PAGES = 2048;              // 4 KiB pages of the 8 MiB array
inline constexpr uint32_t PSX_PAGE_BITMAP_WORDS = PSX_RAM_PAGES / 32;
inline constexpr uint32_t PSX_WORD_BITMAP_WORDS = 0x800000 / 4 / 32;
inline constexpr uint32_t PSX_WORD_BITMAP_ROW_WORDS = 4096 / 4 / 32;   // one page's words
inline constexpr uint32_t PSX_LINE_BITMAP_WORDS = 0x800000 / 64 / 32;   // a bit per 64-byte line
#else
#define PSX_RAM_PAGES 2048u
#define PSX_PAGE_BITMAP_WORDS (PSX_RAM_PAGES / 32)
#define PSX_WORD_BITMAP_WORDS (0x800000u / 4 / 32)
#define PSX_WORD_BITMAP_ROW_WORDS (4096u / 4 / 32)
#define PSX_LINE_BITMAP_WORDS (0x800000u / 64 / 32)
#endif

//---- dirty-RAM map and text image ----------------------------------------------------------------
extern uint32_t dirty_ram_bitmap[PSX_PAGE_BITMAP_WORDS];   // pages holding code written at run time
extern uint32_t g_dirty_ram_code_gen;                      // bumped whenever the map may have changed
extern uint8_t* text_ref_image;                            // reference bytes of the game's text; null = none
extern uint32_t text_ref_lo, text_ref_hi;                  // physical [lo, hi)
extern uint32_t text_modified_bitmap[PSX_PAGE_BITMAP_WORDS];
// The 64-byte lines of the text that a CPU store changed away from the
// image, set beside their page's bit: a modified page whose lines inside a
// range are all clear still holds the image's bytes there.
extern uint32_t text_modified_line_bitmap[PSX_LINE_BITMAP_WORDS];
// Bumped whenever a line's bit is set, the bitmap is cleared or the image is
// registered again: the range checks' memo of untouched ranges keys on it.
extern uint32_t g_text_line_gen;
extern uint32_t g_text_image_lo;                           // default 0x10000
extern uint32_t g_overlay_region_floor;                    // default 0x98000

extern uint32_t g_text_diverged_pages;                     // pages marked diverged
extern uint64_t g_text_native_blocked;                     // compiled entries refused by the text image
extern uint64_t g_text_exact_mismatches;                   // ranges refused by the exact check

int dirty_ram_is_dirty(uint32_t address);
int dirty_ram_text_native_ok(uint32_t phys);
int dirty_ram_forced_interp(void);   // PSX_FORCE_INTERP: no translated code runs
int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange* ranges, uint32_t count, uint32_t from);
void dirty_ram_reset_for_boot(void);
void dirty_ram_mark_executable_range(uint32_t phys, uint32_t length);
// Registers the game's text as the reference image. The bytes are copied:
// the registration owns its buffer (which dirty_ram_text_bless updates), so
// a caller's buffer may go away after the call.
void dirty_ram_register_text_image(uint32_t phys, const uint8_t* bytes, uint32_t size);
int  dirty_ram_text_image_registered(void);
void dirty_ram_clear_image_baseline(void);
int  dirty_ram_text_bless(uint32_t phys, const uint8_t* bytes, uint32_t length);
void dirty_ram_text_guard_resync_after_restore(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
typedef struct PsxTextExactMismatch {
    uint32_t range_lo, range_len, first_diff, live, ref;
} PsxTextExactMismatch;
void dirty_ram_text_exact_mismatch_stats(uint64_t* mismatches, PsxTextExactMismatch* last);
// Snapshot section of the dirty map: the meaningful words, little-endian.
uint32_t dirty_ram_snapshot_bytes(void);
int dirty_ram_snapshot_write(uint8_t* dst);
int dirty_ram_snapshot_read(const uint8_t* src, uint32_t size);   // validates before it changes anything

//---- overlay watch -------------------------------------------------------------------------------
extern uint32_t overlay_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
extern uint32_t overlay_page_gen[PSX_RAM_PAGES];

void overlay_watch_set_range(uint32_t phys, uint32_t length);
void overlay_watch_clear_range(uint32_t phys, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t phys, uint32_t length);
void overlay_watch_invalidate_after_ram_restore(void);

//---- kernel bless --------------------------------------------------------------------------------
extern int32_t  kbless_enabled;          // -1 undecided, 0 off, 1 on
extern uint8_t  kbless_state[4096];      // per kernel body: 0 unknown, 1 verified, 2 mismatch
extern uint64_t kbless_invalidations;

extern uint64_t kbless_verifies, kbless_mismatches, kbless_native_hits, kbless_patch_skips;

int  psx_kernel_bless_dispatchable(uint32_t phys);
void psx_kernel_bless_note_range(uint32_t phys, uint32_t length);
void psx_kernel_bless_reset_for_boot(void);
void psx_kernel_bless_resync_after_restore(void);
// body count, verified, mismatched, native hits, verifies, invalidations, patch ranges in use, patch skips
void psx_kernel_bless_stats(uint64_t out[8]);
int  psx_kernel_patch_cmp(const PsxKernelPatchRange* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                          uint32_t window_lo, uint32_t rom_off, uint32_t body_start, uint32_t body_end,
                          uint64_t* skips);
int  psx_kernel_patch_ends_at(const PsxKernelPatchRange* ranges, uint32_t count, uint32_t address);
int  psx_kernel_patch_range_ends_at(uint32_t address);
// A store into the kernel window at phys: bodies containing it lose their verdict.
void psx_kernel_bless_invalidate_at(uint32_t phys);

//---- dirty-RAM dispatch and the interpreter's execution bitmaps ----------------------------------
// 1 when the address was handled (pc holds the continuation), 0 when it holds
// nothing runnable.
int dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t ret);

extern uint32_t g_dirty_ram_exec_page_bitmap[PSX_PAGE_BITMAP_WORDS];
extern uint32_t g_dirty_ram_exec_pc_bitmap[PSX_WORD_BITMAP_WORDS];
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_WORD_BITMAP_WORDS];
// Moves on whenever executed-word bits are cleared (a store over an executed
// word clears its page's rows; a reset clears everything) and whenever RAM is
// written around the store path, so a run of instructions already marked at
// this epoch is still marked and still holds the words it held then (the
// interpreter's decoded blocks skip their word tests on that). Never 0.
extern uint32_t g_dirty_ram_exec_mark_epoch;
// Moves the epoch on (emptying the decoded blocks when it would wrap).
void dirty_ram_exec_mark_epoch_bump(void);
// RAM was written around the store path (a snapshot read, a render pass
// putting RAM back): nothing may trust the words it found marked before.
void dirty_ram_exec_words_replaced(void);
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3][PSX_WORD_BITMAP_WORDS];   // KUSEG, KSEG0, KSEG1

void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

static inline int psx_page_bit_test(const uint32_t* bitmap, uint32_t page)
{
    return (bitmap[page >> 5] >> (page & 31)) & 1;
}

//---- the store path's page gate ------------------------------------------------------------------
// A byte per 4 KiB page of RAM, nonzero where a store may have to do more
// than count itself and write its bytes: translated code's inline stores
// test it in place of the kernel-area test, the text image's range and the
// two page bitmaps. Each flag is set and cleared beside what it stands for;
// psx_store_pages_rebuild recomputes them all from their sources (after the
// text image moved, a reset, or a test wrote the bitmaps directly).
enum {
    PSX_STORE_PAGE_KERNEL = 1,    // the kernel area, pages 0-15
    PSX_STORE_PAGE_TEXT = 2,      // overlaps the registered text image
    PSX_STORE_PAGE_EXEC = 4,      // g_dirty_ram_exec_page_bitmap's bit
    PSX_STORE_PAGE_OVERLAY = 8,   // overlay_watch_bitmap's bit
};
extern uint8_t g_psx_store_page_slow[PSX_RAM_PAGES];
void psx_store_pages_rebuild(void);

static inline void psx_store_page_set(uint32_t page, uint32_t flag) { g_psx_store_page_slow[page] |= (uint8_t)flag; }
static inline void psx_store_page_clear(uint32_t page, uint32_t flag)
{
    g_psx_store_page_slow[page] &= (uint8_t)~flag;
}

// A page the interpreter ran or dispatched a word of, and the end of that:
// the executed-page bit and the gate's flag together.
static inline void psx_exec_page_mark(uint32_t page)
{
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    psx_store_page_set(page, PSX_STORE_PAGE_EXEC);
}
static inline void psx_exec_page_unmark(uint32_t page)
{
    g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
    psx_store_page_clear(page, PSX_STORE_PAGE_EXEC);
}

PSX_EXTERN_C_END
