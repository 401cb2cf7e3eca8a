// gpu_gp0_services.h - what the GP0 command path asks of the widescreen
// layer, the precision-geometry shadow, the mod runtime and text translation.
//
// Every widescreen question sits behind one cheap test, gp0_ws_on() (the
// widescreen mode is not off), so with widescreen off the command path runs
// the plain console behaviour and asks nothing else; only the primitive
// census, a diagnostic, records every drawing command whatever the mode.
#pragma once
#include <cstdint>

#include "gpu/gpu_services.h"   // ws_mode

inline bool gp0_ws_on(void) { return ws_mode != 0; }

// The widescreen layer's questions (psx_widescreen.h), the precision-geometry
// shadow's (psx_precision.h), the mod texture banks and text translation
// (psx_mods.h) and the OpenGL renderer's texture banks (psx_gl.h).
#include "psx_gl.h"
#include "psx_mods.h"
#include "psx_precision.h"
#include "psx_widescreen.h"

int32_t gpu_texture_correction_enabled(void);
