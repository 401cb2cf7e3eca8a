// standin_passes.cpp - stand-in for the render passes: no pass ever runs, so
// nothing is redirected. Should a store reach render_pass_store_to anyway it
// is refused as "anything else" (reason 5); every I/O read is allowed. No
// projection state is learned and the VR interface never has a session.
#include "psx_passes.h"
#include "standin.h"

PSX_STANDIN int32_t render_pass_store_to(const PsxRenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) { return 5; }
PSX_STANDIN int render_pass_mmio_read_allowed(uint32_t, int32_t) { return 1; }
PSX_STANDIN void psx_projection_reset_session(void) {}
PSX_STANDIN void psx_openxr_stats(PsxOpenXrStats* out)
{
    if (out != nullptr) *out = PsxOpenXrStats{};
}
