// psx_debug_load.h - the host frame's loading state as the debug server's
// loading commands reach it: turbo loads, the turbo audio sink and the
// load-transition ring.
//
// Host start-up registers the table once; the test harness registers its
// turbo-loads switch and the transitions its vblanks see. A null entry, or
// no table, makes the command answer that this host has none.
// Emulation thread only.
#pragma once
#include <cstdint>

struct PsxLoadTransitionView {
    uint32_t frame, host_ms;
    uint16_t load_run;
    uint8_t  read, load, turbo;
};
struct PsxDebugLoadServices {
    // set 0 or 1 changes the switch first, any other value only reads; the
    // switch after the change is returned.
    int32_t  (*turbo_loads)(int32_t set, uint64_t* turbo_frames);
    int32_t  (*turbo_audio_sink)(int32_t set, int32_t* active, uint64_t* discarded_frames);
    uint64_t (*load_transition_total)(void);
    int      (*load_transition_get)(uint64_t seq, PsxLoadTransitionView* out);   // 1 while seq is held
};
void debug_server_set_load_services(const PsxDebugLoadServices* services);   // null removes them
