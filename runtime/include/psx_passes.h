// psx_passes.h - what the memory bus needs of the render passes: the checked
// store a pass performs instead of a guest store, and the I/O reads it allows.
//
// A render pass re-runs guest rendering under a checkpoint; while it is
// active (g_psx_render_pass_active) every guest store goes to
// render_pass_store_to with a target record filled by the store path. Until
// the render-pass module exists runtime/standin/standin_passes.cpp answers
// for it. Emulation thread only.
//
// Also what the OpenGL renderer needs of this subsystem: the CPU-side
// render-pass journal it fills while a pass runs and frees at shutdown, the
// pass policy for writes outside the pass (no pass exists until that module
// lands). The render-command ring, the present thread and the VR interface
// have headers of their own, included here for the renderer.
#pragma once
#include <cstdint>

#include "psx_openxr.h"          // the VR interface
#include "psx_render_thread.h"   // the render-command ring and the present thread

struct PsxRenderPassStoreTarget {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_len;           // 1,024
    uint32_t cache_isolated;           // store nothing, return -1
    void (*io_write)(uint32_t address, uint32_t value, int32_t width);
};

// -1 when the store was performed or absorbed; otherwise the refusal reason:
// 0 SPU, 1 CD-ROM, 2 root counters, 3 DMA, 4 GPU, 5 anything else.
int32_t render_pass_store_to(const PsxRenderPassStoreTarget* target, uint32_t address, uint32_t value,
                             uint32_t width);
// 1 when the I/O read may proceed (always outside a render pass).
int render_pass_mmio_read_allowed(uint32_t phys, int32_t width);

//---- render-pass journal (the OpenGL renderer owns one) -----------------------------------------------
inline constexpr int32_t RENDER_PASS_JOURNAL_ENTRIES = 64;
struct RenderPassJournal {
    int32_t   count;                                     // 0..64
    int32_t   x[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t   y[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t   width[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t   height[RENDER_PASS_JOURNAL_ENTRIES];
    uint16_t* texels[RENDER_PASS_JOURNAL_ENTRIES];       // saved VRAM words, rows of width
    uint64_t  capacity[RENDER_PASS_JOURNAL_ENTRIES];     // texels each buffer holds
};
// Frees every entry's saved texels and empties the journal.
void render_pass_journal_free(RenderPassJournal* journal);
// Saves the CPU pixels of (x, y, w, h) of vram (stride pixels a row) as the
// next entry: its index, or -1 when w or h is below 1, 64 entries exist or
// the pixel buffer cannot grow.
int32_t render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int32_t stride, int32_t x,
                                int32_t y, int32_t w, int32_t h);
// What a running pass does with a VRAM write of (*x, *y, *w, *h), clipped to
// the vram_w x vram_h VRAM in place: 0 allowed (inside the pass rectangle,
// inside a journaled rectangle, or empty), 1 journal it first (widened to
// the whole VRAM when 63 entries exist), 2 refused (64 entries, none covers it).
int32_t render_pass_vram_policy(const RenderPassJournal* journal, int32_t pass_x, int32_t pass_y, int32_t pass_w,
                                int32_t pass_h, int32_t vram_w, int32_t vram_h, int32_t journal_allowed, int32_t* x,
                                int32_t* y, int32_t* w, int32_t* h);

//---- render-command ring ---------------------------------------------------------------------------------
uint64_t rt_ring_producer_wait_ns(void);   // the ring's two producer-wait totals added, ns

//---- what the host asks of the render passes -------------------------------------------------------
void psx_projection_reset_session(void);   // forgets the projection state learned since the last load
