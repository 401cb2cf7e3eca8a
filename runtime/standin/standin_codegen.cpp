// standin_codegen.cpp - stand-in for native code provisioning: the BIOS
// backend registry (activation only, no further backends), the overlay
// loader (no shard is ever armed, so code writes need no bookkeeping and no
// shadow run needs fixing up) and the overlay capture (nothing captured).
//
// Activation copies the backend's image description and kernel tables into
// the globals the execution core reads and switches the BIOS call emulation
// off. Host start-up: the setup host never takes over, a relaunch cannot
// start and the overlay start-up worker has nothing to prepare.
#include "psx_bios_backend.h"
#include "psx_bios_hle.h"
#include "psx_codegen_host.h"
#include "psx_overlay.h"
#include "standin.h"

//---- BIOS backend registry -------------------------------------------------------------------------
PSX_STANDIN const PsxBiosBackend* psx_bios_active;
PSX_STANDIN PsxBiosImage psx_bios_image;
PSX_STANDIN const PsxKernelBody* psx_bios_kernel_bodies;
PSX_STANDIN uint32_t psx_bios_kernel_body_count;
PSX_STANDIN const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
PSX_STANDIN uint32_t psx_bios_kernel_patch_range_count;

PSX_STANDIN int psx_bios_activate(const PsxBiosBackend* backend)
{
    if (backend == nullptr || backend->image == nullptr) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    psx_bios_hle_configure(0, 0);
    return 1;
}

//---- overlay loader and capture --------------------------------------------------------------------
PSX_STANDIN int32_t g_shadow_mmio_watch;
PSX_STANDIN uint32_t g_call_unit_depth;

PSX_STANDIN void overlay_loader_note_code_write(void) {}
PSX_STANDIN void overlay_loader_active_write_check(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_loader_shadow_scheduler_escape_fixup(void) {}
PSX_STANDIN void overlay_loader_shadow_escape_fixup(uint64_t, uint64_t) {}
PSX_STANDIN bool overlay_loader_shadow_native_thread_switch_bail(void) { return false; }
PSX_STANDIN int32_t psx_overlay_shadow_diff_active(void) { return 0; }
PSX_STANDIN void overlay_capture_before_dma(uint32_t, uint32_t) {}
PSX_STANDIN void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}

//---- host start-up: no setup host, no relaunch, nothing for the overlay worker to prepare -----------
PSX_STANDIN void psx_game_codegen_forward_if_built(int*, char***) {}
PSX_STANDIN void psx_game_codegen_relaunch_or_exit(const char*) {}
PSX_STANDIN void overlay_startup_worker(const OverlayWorkerInputs&) {}
