// frontend.h - what the host frame needs of the front-end entry points
// (psx_host_startup.h): the plug-ins' frame hooks and the clock the input
// guard is measured on.
//
// Emulation thread only.
#pragma once
#include <cstdint>

// Calls every registered frame hook once, in registration order; a hook
// registered meanwhile is called from the next frame on.
void host_frontend_run_frame_hooks(void);

// The host millisecond clock the input guard compares against (SDL ticks).
// Tests replace it to pin the time.
typedef uint64_t (*HostTicksFn)(void);
void host_frontend_set_ticks(HostTicksFn fn);   // null restores SDL's
uint64_t host_frontend_now_ms(void);            // that clock now
// Arms the input guard after a load or a closed menu: player input is held
// back for 90 ms, and up to 700 ms while a confirm input stays held.
void host_input_guard_arm(void);
