// standin_host_frame.cpp - stand-in for the host frame loop: the present
// callback only counts the host frame (the widescreen stamps and diagnostic
// records read that count).
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "standin.h"

PSX_STANDIN void sdl_vblank_present(void) { ++s_frame_count; }
