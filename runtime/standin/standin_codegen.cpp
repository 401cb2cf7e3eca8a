// standin_codegen.cpp - stand-in for native code provisioning: the BIOS
// backend registry (activation only, no further backends), the overlay
// loader (no shard is ever armed, so code writes need no bookkeeping and no
// shadow run needs fixing up, nothing is in progress and every status and
// counter reads 0) and the overlay capture (nothing captured).
//
// Activation copies the backend's image description and kernel tables into
// the globals the execution core reads and switches the BIOS call emulation
// off. Host start-up: the setup host never takes over, a relaunch cannot
// start and the overlay start-up worker has nothing to prepare.
#include <initializer_list>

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
PSX_STANDIN uint32_t overlay_loader_get_inprogress(void) { return 0; }
PSX_STANDIN uint32_t overlay_loader_native_inprogress(void) { return 0; }
PSX_STANDIN int32_t overlay_loader_load_frozen(void) { return 0; }
PSX_STANDIN int32_t overlay_loader_registered_count(void) { return 0; }

static void zero_i32(int32_t* p)
{
    if (p) *p = 0;
}

PSX_STANDIN void overlay_loader_get_status(int32_t* active, int32_t* valid_count, int32_t* regions_checked,
                                           char* cache_dir, size_t cache_dir_size, char* game_id,
                                           size_t game_id_size, uint32_t*, uint32_t, uint32_t* checked_count,
                                           int32_t* last_crc, int32_t* last_file_found)
{
    zero_i32(active);
    zero_i32(valid_count);
    zero_i32(regions_checked);
    if (cache_dir && cache_dir_size) cache_dir[0] = '\0';
    if (game_id && game_id_size) game_id[0] = '\0';
    if (checked_count) *checked_count = 0;
    zero_i32(last_crc);
    zero_i32(last_file_found);
}

PSX_STANDIN void overlay_loader_get_counters(int32_t* loads, int32_t* invalidations, int32_t* no_manifest,
                                             uint64_t* native_dispatches, uint64_t* interp_dispatches,
                                             uint64_t* stale_blocked, uint32_t* last_write_pc,
                                             uint32_t* last_write_addr, uint32_t* last_write_size, int32_t* loaded,
                                             int32_t* revalidations)
{
    zero_i32(loads);
    zero_i32(invalidations);
    zero_i32(no_manifest);
    for (uint64_t* p : {native_dispatches, interp_dispatches, stale_blocked})
        if (p) *p = 0;
    for (uint32_t* p : {last_write_pc, last_write_addr, last_write_size})
        if (p) *p = 0;
    zero_i32(loaded);
    zero_i32(revalidations);
}

PSX_STANDIN const char* autocompile_degraded_reason(void) { return nullptr; }

//---- host start-up: no setup host, no relaunch, nothing for the overlay worker to prepare -----------
PSX_STANDIN void psx_game_codegen_forward_if_built(int*, char***) {}
PSX_STANDIN void psx_game_codegen_relaunch_or_exit(const char*) {}
PSX_STANDIN void overlay_startup_worker(const OverlayWorkerInputs&) {}
