// rewind_internal.h - what the rewind history (rewind.cpp) and the strip
// (rewind_strip.cpp) share, and the resets the tests call.
// Emulation thread only.
#pragma once
#include <cstdint>

struct RbeSnapRing;

inline constexpr uint32_t REWIND_THUMB_PIXELS = 128 * 96;
inline constexpr uint32_t REWIND_STRIP_W = 640, REWIND_STRIP_H = 176;

//---- the history (rewind.cpp) -----------------------------------------------------------------------
// The settings as resolved (resolving them when they are not yet).
struct RewindSettingsView {
    int32_t  enabled;
    uint32_t interval, fmv_interval, depth;
};
void     rewind_get_settings(RewindSettingsView* out);
uint32_t rewind_snap_interval(uint32_t frames);   // nearest of 1, 4, 8, 12, 15; ties to the smaller
uint32_t rewind_snap_depth(uint32_t entries);     // nearest of 50, 100, 150, 200; ties to the smaller
uint32_t rewind_effective_interval(void);         // the FMV interval while video plays, when smaller
uint32_t rewind_frame(void);                      // the tick of the next capture
int      rewind_capture_due(void);
// Enabled, configured and with a ring.
int rewind_active(void);
// Entries oldest first: count, the ticks and each entry's 128 x 96 pixels.
uint32_t        rewind_history_count(void);
uint32_t        rewind_history_tick(uint32_t index);
const uint32_t* rewind_history_pixels(uint32_t index);
int             rewind_selected(void);
void            rewind_select(int index);         // clamped to the entries
void            rewind_choose_load(uint32_t tick);
int             rewind_netplay_active(void);
// Settings back to unresolved, the history freed (tests).
void rewind_reset(void);

//---- the strip (rewind_strip.cpp) -------------------------------------------------------------------
void rewind_strip_open(void);        // opening animation, newest entry selected
void rewind_strip_close(void);       // closing animation when open
int  rewind_strip_is_open(void);
void rewind_strip_mark_dirty(void);
void rewind_strip_reset(void);       // closed, hidden, still
void rewind_strip_free(void);        // reset, and the image freed
const uint32_t* rewind_strip_draw_now(void);   // the image as drawn now, visible or not (tests)
RbeSnapRing* rewind_ring(void);   // the history ring (tests)
