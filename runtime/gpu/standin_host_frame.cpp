// standin_host_frame.cpp - neutral stand-in for the host frame until the
// frame loop exists: the present callback only counts the host frame (the
// widescreen stamps and diagnostic records read that count). The frame
// loop's own module replaces this file.
#include "gpu/gpu_services.h"
#include "psx_diag.h"

void sdl_vblank_present(void) { ++s_frame_count; }
