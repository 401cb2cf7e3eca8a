// psx_passes.h - what the memory bus needs of the render passes: the checked
// store a pass performs instead of a guest store, and the I/O reads it allows.
//
// A render pass re-runs guest rendering under a checkpoint; while it is
// active (g_psx_render_pass_active) every guest store goes to
// render_pass_store_to with a target record filled by the store path. Until
// the render-pass module exists runtime/standin/standin_passes.cpp answers
// for it. Emulation thread only.
//
// Also what the OpenGL renderer's shutdown needs of this subsystem: the
// CPU-side render-pass journal it frees, the render-command ring it stops
// and the VR interface it shuts down (no ring runs and no VR runtime exists
// until those modules land).
#pragma once
#include <cstdint>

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

//---- render-command ring ---------------------------------------------------------------------------------
int  rt_held(void);   // 1 while the emulation thread holds the GL context
void rt_stop(void);   // drains and stops the render thread; the calling thread gets the context back

//---- VR interface ----------------------------------------------------------------------------------------
void psx_openxr_shutdown(void);   // frees the interface's surfaces, resets its input and hands
