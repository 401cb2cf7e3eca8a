// harness_frontend.h - the host front-end services the compiled-in plug-ins
// call, as psx-harness answers them, and the harness's widescreen and
// plug-in counter test options.
//
// The harness has no window, no disc-speed or load-acceleration control and
// no bezel: those requests are reported on stdout and refused. A fixed
// display aspect is kept and, with --widescreen, puts the widescreen layer
// in native-wide presentation at that aspect. Emulation thread only.
#pragma once

#include <cstdint>

// --widescreen: native-wide presentation at the display aspect a plug-in
// fixed (4:3, so no margin, when none did); once the machine is up.
void harness_widescreen_start(void);
// The debug server's display_aspect, fixed aspects only (the harness has no
// adaptive aspect): the plug-ins' rule (4:3 or wider, terms 1..99); with
// --widescreen the presentation follows at once. 1 when accepted.
int  harness_set_display_aspect(int32_t num, int32_t den);
// --native-wide-off-at N: from vblank N on every frame is shown natively
// (native-wide presentation off); 0 never.
void harness_widescreen_vblank(uint64_t frame, uint64_t native_off_at);
// --mod-counters: one "mod counter: NAME VALUE" line per plug-in counter.
void harness_print_mod_counters(void);
