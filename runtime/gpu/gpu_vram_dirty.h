// gpu_vram_dirty.h - which rows of the CPU-visible VRAM changed since the
// last save-state synchronisation.
//
// Every path that writes VRAM marks the rows it touched in a 512-bit mask
// (bit r for VRAM row r), so a save-state writer can copy only those rows
// into its mirror. Tracking is a switch: while it is off (the start state),
// every question about dirtiness answers that all rows are dirty, and the
// marking functions other than mark_row_impl do nothing. Emulation thread
// only; the mask is plain memory.
#pragma once
#include <cstdint>

extern int32_t g_psx_vram_dirty_tracking;   // tracking on (0 at start)

void     gpu_vram_dirty_set_tracking(int32_t on);   // on: everything dirty; off: mask cleared
int32_t  gpu_vram_dirty_tracking(void);              // 0 / 1

// Sets the bit of row & 511 unconditionally; callers test tracking first.
void     gpu_vram_dirty_mark_row_impl(uint32_t row);
// While tracking: rows (first + i) & 511 for i < count; 512 or more marks everything.
void     gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count);
// While tracking and w > 0, h > 0: the rows y .. y + h - 1 (wrapping); x is not used.
void     gpu_vram_dirty_mark_rect(int32_t x, uint32_t y, int32_t w, int32_t h);
void     gpu_vram_dirty_mark_all(void);   // while tracking: everything dirty
void     gpu_vram_dirty_clear(void);      // while tracking: nothing dirty

int32_t  gpu_vram_dirty_any(void);        // 1 when off or all dirty, else whether a bit is set
int32_t  gpu_vram_dirty_row_count(void);  // 512 when off or all dirty, else the set bits
const uint64_t* gpu_vram_dirty_mask(void);   // the eight mask words, row r = word r / 64, bit r % 64

// PSX_NET_VRAM_DIRTY_VERIFY set, non-empty and not starting with '0'; read once.
int32_t  gpu_vram_dirty_verify_enabled(void);
