// frame_rings.h - the present and load-transition rings: what the host frame
// did recently, for the debug server.
//
// The emulation thread writes them (one record per present, one per change
// of the loading state); any thread reads a record by its sequence number.
// Records and totals are atomics, so a reader never races the
// writer; a record overwritten while it is copied is reported as gone.
#pragma once
#include <cstdint>

inline constexpr uint32_t PRESENT_RING_SIZE = 4096;
inline constexpr uint32_t LOAD_TRANSITION_RING_SIZE = 512;

enum : uint8_t { PRESENT_KIND_BLANK = 0, PRESENT_KIND_NATIVE43 = 1, PRESENT_KIND_WIDE = 2, PRESENT_KIND_CANONICAL = 3 };

struct PresentRingRecord {
    uint32_t frame;               // s_frame_count, low 32 bits
    uint16_t display_width;
    uint16_t vertical_size;       // the display height, or the frame height of a 24-bit display
    uint16_t presented_width;     // 0 for a blank
    uint16_t ws_native_offset;
    uint8_t  kind;                // PRESENT_KIND_*
    uint8_t  fallback;            // 1: a wide composition could not be made
    uint8_t  ws_2d_frame;
    uint8_t  ws_present_43;
    int32_t  frames_since_ws_tag; // saturated at INT32_MAX
    uint16_t prev_gte_vertices;   // saturated at 65,535
    uint16_t prev_overhead;       // saturated at 65,535
    uint8_t  ws_recent_event;
};

struct LoadTransitionRecord {
    uint32_t frame;     // s_frame_count, low 32 bits
    uint32_t host_ms;   // the host frame clock, low 32 bits
    uint16_t load_run;  // consecutive loading frames of load acceleration, clamped
    uint8_t  read;      // CD data reading was active
    uint8_t  load;      // the game had started and the drive was loading
    uint8_t  turbo;     // the frame's load-acceleration flag
};

// Writes the next present record (fallback 0, the widescreen fields as known)
// and returns its sequence number. Emulation thread.
uint64_t present_ring_commit(uint8_t kind, uint16_t display_width, uint16_t vertical_size, uint16_t presented_width);
// Changes the kind, presented width and fallback of record seq (the frame's
// own record, the same frame). Emulation thread.
void     present_ring_amend(uint64_t seq, uint8_t kind, uint16_t presented_width, uint8_t fallback);
uint64_t present_ring_total(void);                                   // any thread
int      present_ring_get(uint64_t seq, PresentRingRecord* out);     // 1 and a copy when seq < total, total - seq <= 4096

// Records the loading state when any of (read, load, turbo) changed since the
// last call; the first call always records. Emulation thread.
void     load_transition_note(int32_t read_raw, int32_t load, int32_t turbo, uint32_t load_run);
uint64_t load_transition_total(void);                                // any thread
int      load_transition_get(uint64_t seq, LoadTransitionRecord* out);   // the same rule with 512
void     frame_rings_reset(void);   // both rings empty, the previous loading state forgotten (tests)

// Record seq as the debug server's present and loading commands read it
// (psx_debug_video.h, psx_debug_load.h): 1 and the view while seq is held.
struct PsxPresentRingView;
struct PsxLoadTransitionView;
int present_ring_view(uint64_t seq, PsxPresentRingView* out);
int load_transition_view(uint64_t seq, PsxLoadTransitionView* out);
