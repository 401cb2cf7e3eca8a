// standin_vram_dirty.cpp - neutral stand-in for VRAM dirty tracking until it
// exists: tracking is off, so marking all of VRAM dirty does nothing. The
// dirty-tracking module replaces this file.
#include "gpu/gpu_services.h"

void gpu_vram_dirty_mark_all(void) {}
