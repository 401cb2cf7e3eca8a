// gpu_timeline.cpp - the ring of display and drawing milestones: vertical
// blanks, display-start and draw-area changes, linked-list walks, fills and
// presents, stamped with the guest cycle and the host frame.
//
// Record n lives in slot n mod 32,768 (1 MiB, allocated on the first note);
// while frozen (around a capture mark) notes are not taken. Emulation thread
// only.
#include "diag/diag_internal.h"
#include "psx_cycles.h"
#include "psx_diag.h"

//---- state ---------------------------------------------------------------------------------------
static PsxGpuTimelineRecord* s_ring;
static bool s_ring_failed;
static uint64_t s_total;
static int32_t s_frozen;

void gpu_timeline_note(int32_t kind, int32_t a, int32_t b)
{
    if (s_frozen) return;
    if (!diag_ring_ready(reinterpret_cast<void**>(&s_ring), sizeof(PsxGpuTimelineRecord) * PSX_GPU_TIMELINE_RING,
                         &s_ring_failed, "GPU timeline"))
        return;
    const uint64_t n = s_total++;
    s_ring[n % PSX_GPU_TIMELINE_RING] = {psx_cycle_count, static_cast<uint32_t>(s_frame_count),
                                         static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                                         static_cast<uint8_t>(kind)};
}

void gpu_timeline_set_frozen(int on) { s_frozen = on ? 1 : 0; }
uint64_t gpu_timeline_total(void) { return s_total; }

int gpu_timeline_get(uint64_t n, PsxGpuTimelineRecord* out)
{
    if (out == nullptr || s_ring == nullptr || n >= s_total || s_total - n > PSX_GPU_TIMELINE_RING) return 0;
    *out = s_ring[n % PSX_GPU_TIMELINE_RING];
    return 1;
}

const char* gpu_timeline_kind_name(uint32_t kind)
{
    static const char* const names[] = {"?",       "vblank",       "disp_start",   "draw_area", "ll_start",
                                        "ll_end",  "present",      "present_skip", "disp_capture", "fill"};
    return kind <= 9 ? names[kind] : "?";
}
