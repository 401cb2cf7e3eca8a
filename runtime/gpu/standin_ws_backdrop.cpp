// standin_ws_backdrop.cpp - neutral stand-in for the widescreen layer's
// backdrop stretch as the software rasteriser's wide surfaces see it: the
// switches at their start values (stretch on, full-width percentage) and no
// primitive tagged as backdrop, so nothing is stretched. The widescreen
// layer's own module replaces this file.
#include <cstdint>

int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
int32_t psx_ws_prim_in_backdrop(void) { return 0; }
