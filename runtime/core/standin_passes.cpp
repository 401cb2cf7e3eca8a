// standin_passes.cpp - neutral stand-in for the render passes until their
// module exists: no pass ever runs, so nothing is redirected.
//
// Should a store reach render_pass_store_to anyway it is refused as "anything
// else" (reason 5); every I/O read is allowed. The render-pass module
// replaces this file.
#include "psx_passes.h"

int32_t render_pass_store_to(const PsxRenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) { return 5; }
int render_pass_mmio_read_allowed(uint32_t, int32_t) { return 1; }
