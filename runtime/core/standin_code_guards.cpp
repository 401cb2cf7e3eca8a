// standin_code_guards.cpp - neutral stand-in for the code guards and the
// dirty-RAM dispatch until the interpreter and its guards exist.
//
// The guard state the store path maintains (dirty map, text image, overlay
// watch, executed-page rows, kernel-bless verdicts) is real and reset at boot;
// the verdicts are not consulted: compiled code may always run, and the
// dirty-RAM dispatch runs a game address only when it has a valid compiled
// record (there is no interpreter to fall back on). The code-guard and
// interpreter modules replace this file.
#include <cstring>

#include "psx_bios_backend.h"
#include "psx_code_guards.h"
#include "psx_dispatch.h"

uint32_t dirty_ram_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t g_dirty_ram_code_gen = 1;
uint8_t* text_ref_image;
uint32_t text_ref_lo, text_ref_hi;
uint32_t text_modified_bitmap[PSX_PAGE_BITMAP_WORDS];
static uint32_t text_diverged_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;

uint32_t overlay_watch_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t overlay_page_gen[PSX_RAM_PAGES];

int32_t  kbless_enabled = -1;
uint8_t  kbless_state[4096];
uint64_t kbless_invalidations;

uint32_t g_dirty_ram_exec_page_bitmap[PSX_PAGE_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_pc_bitmap[PSX_WORD_BITMAP_WORDS];
uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_WORD_BITMAP_WORDS];
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][PSX_WORD_BITMAP_WORDS];

int dirty_ram_is_dirty(uint32_t) { return 0; }
int dirty_ram_text_native_ok(uint32_t) { return 1; }
int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange*, uint32_t) { return 1; }
int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange*, uint32_t, uint32_t) { return 1; }

void dirty_ram_reset_for_boot(void)
{
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    ++g_dirty_ram_code_gen;
}

int psx_kernel_bless_dispatchable(uint32_t) { return 1; }
void psx_kernel_bless_note_range(uint32_t, uint32_t) {}

void psx_kernel_bless_reset_for_boot(void)
{
    kbless_enabled = -1;
    std::memset(kbless_state, 0, sizeof kbless_state);
}

void psx_kernel_bless_invalidate_at(uint32_t phys)
{
    const uint32_t n = psx_bios_kernel_body_count < 4096 ? psx_bios_kernel_body_count : 4096;
    for (uint32_t i = 0; i < n; i++) {
        const PsxKernelBody& b = psx_bios_kernel_bodies[i];
        if (phys >= b.body_start && phys < b.body_end && kbless_state[i] != 0) {
            kbless_state[i] = 0;
            ++kbless_invalidations;
        }
    }
}

int dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t)
{
    if (!psx_game_text_native_ok(address)) return 0;
    return psx_dispatch_game_compiled(ctx, address);
}

void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
