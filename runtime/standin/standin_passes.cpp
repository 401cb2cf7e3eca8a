// standin_passes.cpp - stand-in for the render passes: no pass ever runs, so
// nothing is redirected. Should a store reach render_pass_store_to anyway it
// is refused as "anything else" (reason 5); every I/O read is allowed.
#include "psx_passes.h"
#include "standin.h"

PSX_STANDIN int32_t render_pass_store_to(const PsxRenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) { return 5; }
PSX_STANDIN int render_pass_mmio_read_allowed(uint32_t, int32_t) { return 1; }
