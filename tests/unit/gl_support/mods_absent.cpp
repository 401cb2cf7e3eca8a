// mods_absent.cpp - what the GPU core's vertical-blank tick tells the mod
// runtime, answered for test binaries that link the GPU core without the
// runtime's mod module: no plug-ins, so the tick is ignored.
//
// The definition is weak so a test's own fake wins.
#include "psx_mods.h"

__attribute__((weak)) void mod_runtime_on_vblank(void) {}
