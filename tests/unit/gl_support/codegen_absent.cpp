// codegen_absent.cpp - what the GPU core's vertical-blank tick asks native
// code provisioning, answered for test binaries that link the GPU core
// without it: no BIOS module waits for its first frame.
//
// The definitions are weak so the module's own win where it is linked.
#include "psx_overlay.h"

__attribute__((weak)) int32_t g_psx_native_frame_trials;
__attribute__((weak)) void psx_native_first_frame(void) {}
