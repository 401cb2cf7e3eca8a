// standin_passes.cpp - stand-in for the render passes: no pass ever runs, so
// nothing is redirected. Should a store reach render_pass_store_to anyway it
// is refused as "anything else" (reason 5); every I/O read is allowed. No
// journal entry is ever saved (freeing one only empties it, adding one is
// refused), every VRAM write is allowed as no pass is running and no
// projection state is learned.
#include "psx_passes.h"
#include "standin.h"

PSX_STANDIN int32_t render_pass_store_to(const PsxRenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) { return 5; }
PSX_STANDIN int render_pass_mmio_read_allowed(uint32_t, int32_t) { return 1; }
PSX_STANDIN void psx_projection_reset_session(void) {}

PSX_STANDIN void render_pass_journal_free(RenderPassJournal* journal)
{
    if (journal) journal->count = 0;
}
PSX_STANDIN int32_t render_pass_journal_add(RenderPassJournal*, const uint16_t*, int32_t, int32_t, int32_t, int32_t,
                                            int32_t)
{
    return -1;
}
PSX_STANDIN int32_t render_pass_vram_policy(const RenderPassJournal*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                            int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*)
{
    return 0;
}
PSX_STANDIN uint64_t rt_ring_producer_wait_ns(void) { return 0; }
