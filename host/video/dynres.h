// dynres.h - the host side of dynamic resolution: sets the OpenGL
// renderer's two controllers up from the internal-resolution settings,
// measures every vblank, holds the controllers still when the measurement
// would mislead them, applies the level they choose, writes the optional
// CSV trace and answers the debug server.
//
// Emulation thread only. Times are seconds of the host clock unless a name
// says otherwise; counters are host-clock ticks.
#pragma once
#include <cstddef>
#include <cstdint>

void dynres_setup(void);            // (re)builds everything from the current settings
void dynres_apply_level(int32_t level);
bool dynres_active(void);           // the driver runs
double dynres_load(void);           // the active controller's load, 0 while off
void dynres_switch_on(void);        // on with the controllers as set up
void dynres_switch_off(void);       // off, the renderer's dynamic resolution too
void dynres_note_pacer_wait(uint64_t ticks);   // the host frame's pacer wait while the driver is on
void dynres_note_settle(double seconds);       // a save-state load or a pause asks for a hold

int32_t psx_dynres_force(int32_t level);   // the level in force, -1 when off; 0 or less releases
void    psx_dynres_summary(int32_t* on, int32_t* level, int32_t* floor, int32_t* alloc_scale);
void    psx_dynres_status_json(char* buf, size_t size);   // the object's body, without braces

// The hold decision of one tick, in table order; a later reason replaces an earlier one.
struct DynresHoldInputs {
    bool   game_started;        // the game has started (not at boot)
    bool   game_entry;          // this is the first tick on which it has
    bool   fast_forward;
    bool   fmv_or_no_display;   // 24-bit or disabled display, or an MDEC decode in the last 2 units
    bool   overlay_compile;
    bool   resim;
    bool   window_resized;
    double pending_settle_s;
};
struct DynresHold {
    const char* reason;   // "" when none
    double      hold_s;
    bool        hard;     // a hard reason is present: the sample is disturbed
    bool        soft;     // no hard reason, and game entry or a settle longer than the rest
};
DynresHold dynres_hold_decide(const DynresHoldInputs* in);

// Test seams: the clock the driver reads (ticks and ticks per second) and
// the inputs a tick takes from the machine. Null restores the real ones.
typedef void (*DynresClockFn)(uint64_t* now_ticks, uint64_t* freq);
void dynres_set_clock(DynresClockFn fn);
typedef void (*DynresInputsFn)(DynresHoldInputs* in);   // all but game_entry, window_resized and the settle
void dynres_set_inputs(DynresInputsFn fn);
const char* dynres_hold_reason(void);
