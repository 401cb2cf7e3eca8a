// gpu_render_recorder.h - a renderer backend that records every call.
//
// GR_RECORDING_BACKEND ("recording") has all 44 slots; each call is appended
// to one log with its slot number (1..44) and arguments, so a test can check
// exactly what the GPU core asked of its renderer. It also behaves as a
// minimal renderer where the GPU core reads results back: the VRAM slots read
// and write the VRAM bound by init (coordinates wrap at 1024 x 512), the draw
// area and scale read back what was set, and everything else draws nothing
// and answers 0. The log holds the first GR_REC_CAPACITY calls after a reset;
// later calls are counted but not kept. Emulation thread only.
#pragma once
#include <cstdint>

#include "gpu/gpu_render.h"

inline constexpr uint32_t GR_REC_CAPACITY = 8192;
inline constexpr int GR_REC_MAX_ARGS = 20;

struct GrRecordedCall {
    int32_t slot;                       // 1..44, the table order
    int32_t argc;                       // integer arguments kept in a[]
    int32_t a[GR_REC_MAX_ARGS];         // integer arguments in order (pointers are not kept)
    float   f[3];                       // the float arguments of slots 11 and 41
};

extern const GpuRenderBackend GR_RECORDING_BACKEND;

void     gr_rec_reset(void);                       // empties the log (VRAM and draw state are kept)
uint32_t gr_rec_count(void);                       // calls since the reset, kept or not
const GrRecordedCall* gr_rec_at(uint32_t index);   // null past the kept calls
uint32_t gr_rec_count_slot(int32_t slot);          // kept calls of one slot
const GrRecordedCall* gr_rec_last_slot(int32_t slot);  // the latest kept call of a slot, or null
