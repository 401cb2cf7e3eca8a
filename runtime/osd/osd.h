// osd.h - the on-screen display's images and its test hooks.
//
// The OSD's public services (toast, status, diagnostics, volume, the images
// and the SDL draw) are declared in psx_host_frame.h. This header adds what
// the presenters and the tests need beyond them. Times are host milliseconds.
#pragma once
#include <cstdint>

inline constexpr int OSD_TEXT_MAX_W = 1032;
inline constexpr int OSD_TEXT_MAX_H = 104;   // the toast's four lines and two diagnostics lines
inline constexpr int OSD_VOLUME_W = 32;
inline constexpr int OSD_VOLUME_H = 240;

// Scale and margin for a target height: k = 1, m = 8 below 480 lines, else
// k = H / 480 (at most 8) and m = 8k.
void host_osd_scale_for(int target_h, int* scale, int* margin);

// How many characters of a UTF-8 text the OSD's font has no glyph for (each
// is drawn as '?'); line breaks count as drawn. 0 for null.
int host_osd_text_undrawable(const char* text);

// The clock the OSD compares expiry times with (null: the host monotonic clock); tests.
void host_osd_set_clock(uint32_t (*now_ms)(void));
// Every item gone, the volume back at 100, the clock and the images reset (tests).
void host_osd_reset(void);
