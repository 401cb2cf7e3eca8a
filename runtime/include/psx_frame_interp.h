// psx_frame_interp.h - the frame-interpolation schedule and the guest flip
// tracker: when to present within one guest frame interval and with what
// blend weight, and how many vertical blanks each guest frame lasts.
//
// Pure code with the clock passed in (performance-counter ticks and their
// frequency); used by temporal blending and by the render-pass generation
// path. Whoever presents owns its records: no locking.
#pragma once
#include <cstdint>

// One source interval and the presents due in it, all in ticks except the
// two phases (blend weights at the interval's start and end, 0..1).
struct FrameInterpSchedule {
    double last_end;         // end of the previous source interval, 0 = none
    double next_due;         // the next present
    double interval_start, interval_end;
    double step;             // the host present period
    double phase_lo, phase_hi;
};

void     frame_interpolation_schedule_reset(FrameInterpSchedule* s);
// Starts the next source interval at now: 1, or 0 (the record reset) when
// the rates are unusable (not finite, source below 1 or above the present
// rate, either above 1000, a period below one tick, frequency 0). An
// interval that follows the last one within 4 source periods continues it.
int32_t  frame_interpolation_schedule_begin_phase(FrameInterpSchedule* s, uint64_t now, uint64_t freq,
                                                  double source_hz, double present_hz, double phase_lo,
                                                  double phase_hi);
int32_t  frame_interpolation_schedule_begin(FrameInterpSchedule* s, uint64_t now, uint64_t freq, double source_hz,
                                            double present_hz);   // phases 0 and 1
// The next present of the interval: 1 with its due time and blend weight
// (the due time advanced by one step), 0 when the interval is spent.
int32_t  frame_interpolation_schedule_next(FrameInterpSchedule* s, uint64_t now, uint64_t* due, float* weight);
// Skips presents already overdue up to limit; 1 with the due time when one is due at now.
int32_t  frame_interpolation_schedule_due(FrameInterpSchedule* s, uint64_t now, uint64_t limit, uint64_t* due);
void     frame_interpolation_schedule_consume(FrameInterpSchedule* s);
uint64_t frame_interpolation_schedule_end(const FrameInterpSchedule* s);   // interval end, 0 = none

// Vertical blanks since the last new guest frame and the cadence measured
// between flips (1..4 vertical blanks per guest frame).
struct FrameFlipTracker {
    uint32_t count;     // saturates at 65,535
    uint32_t cadence;   // 1 after reset
    uint32_t flips;     // stops at the largest 32-bit value
};

void    frame_flip_tracker_reset(FrameFlipTracker* t);
// A captured picture is a new guest frame when its geometry changed, nothing
// is held yet, its source was drawn into since the last capture (dirty), or
// the display start moved (a page flip without drawing).
int32_t frame_flip_is_new_frame(int32_t geometry_changed, int32_t frames_held, int32_t dirty, int32_t last_x,
                                int32_t last_y, int32_t x, int32_t y);
// Once per vertical blank: the blend weights at the start and end of this
// vertical blank's share of the guest frame.
void    frame_flip_tracker_vblank(FrameFlipTracker* t, int32_t new_frame, double* phase_lo, double* phase_hi);
