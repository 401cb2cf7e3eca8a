// psx_debug_video.h - the host's video state as the debug server's renderer
// and present commands reach it: the resolution and dynamic-resolution
// reports, the live video settings and their application, the display
// timing and aspect, the host present ring and the presenter's screenshot.
//
// Host start-up registers the table once; the test harness registers one of
// its own with what it has (its renderer's reports and live scale, its
// display timing, a fixed display aspect, its presenter's shot and present
// ring). Without a table, or for a null entry, the reports are empty and
// there is no present shot, as in a headless run; the present ring, the
// live settings and the display timing answer that this host has none.
// Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct PsxHostVideoSettings;
struct PlatFolder;   // platform/plat_fs.h

// One record of the host present ring (frame_rings.h), as the ring keeps it.
struct PsxPresentRingView {
    uint32_t frame;
    uint16_t value1, value2, value3;   // display width, vertical size, presented width
    uint16_t nw_extra;                 // native-wide extra width
    uint8_t  kind;                     // 0 blank, 1 native43, 2 wide, 3 canonical
    uint8_t  reserved;                 // the record's fallback flag
    uint8_t  game_mode, native_43;
    int32_t  frames_since_tag;
    uint16_t gte_verts, overhead;
    uint8_t  veto;
};

struct PsxDebugVideoServices {
    // The internal-resolution report: preset, reference lines, requested
    // scale, high-DPI window, window w/h in points, drawable w/h in pixels.
    void (*resolution_info)(int32_t* preset, int32_t* ref_lines, int32_t* requested_scale, int32_t* hidpi,
                            int32_t* win_w, int32_t* win_h, int32_t* draw_w, int32_t* draw_h);
    void (*dynres_summary)(int32_t* on, int32_t* level, int32_t* floor, int32_t* alloc_scale);
    void (*video_current)(PsxHostVideoSettings* out);
    int  (*video_apply_live)(const PsxHostVideoSettings* wanted);   // the restart bits
    void (*resolution_applied)(int32_t* code, int32_t* supersample, int32_t* live_capable, int32_t* restart_pending);
    int  (*display_timing_json)(char* buf, int size);               // members without braces
    // Returns 1 when accepted, 0 when refused (not 4:3 or wider, terms
    // 1..99), -1 when this host has no such aspect (an adaptive one where no
    // window is fitted).
    int  (*display_aspect)(int32_t num, int32_t den, int adaptive);
    void (*dynres_status_json)(char* buf, size_t size);             // members without braces
    int32_t (*dynres_force)(int32_t level);                         // negative: dynamic resolution is off
    uint64_t (*present_ring_total)(void);
    int  (*present_ring_get)(uint64_t seq, PsxPresentRingView* out);   // 1 while seq is held
    // The next presented frame written as name in folder (held open since
    // the request's path was checked; the presenter owns it from a 1 on and
    // closes it once written). 0 refused (headless, Vulkan): the caller
    // keeps the folder.
    int  (*present_shot_request)(PlatFolder* folder, const char* name);
    uint32_t (*present_shot_seq)(void);                             // presenter screenshots finished
    uint32_t (*present_shot_ok)(void);                              // 1 when the last one was written
};
void debug_server_set_video_services(const PsxDebugVideoServices* services);   // null removes them
const PsxDebugVideoServices* debug_server_video_services(void);

// What a host's display_timing_json reports beyond what the runtime knows
// (the video standard and the SPU resampler's fields, which the formatter
// reads itself).
struct PsxDisplayTimingFields {
    double      pacer_hz, host_hz;
    int32_t     vsync_requested, swap_requested, vsync_owns_clock, fast_forward;
    double      fast_forward_target;   // -1 for maximum
    int32_t     fast_forward_toggle_mode;
    const char* swaps;                 // the swap timing members, without braces
};
// The display timing members, without braces, as snprintf counts them.
int psx_display_timing_format(char* buf, int size, const PsxDisplayTimingFields* f);
