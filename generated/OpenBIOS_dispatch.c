// OpenBIOS_dispatch.c - dispatch glue of the built-in BIOS as the offline
// recompiler emits it when the build carries no BIOS translation (psx-recomp
// bios --empty): empty dispatch, kernel body and patch-range tables, no copy
// windows, the image description and the backend record whose two entries
// are the BIOS dispatch loop, and the built-in registry that lists it.
// Do not edit: the tool writes this file again.
//
// With no record the loop leaves every address, ROM included, to the
// interpreter, so the backend runs the image the build bundles (the size,
// CRC-32 and word sum the build writes to bundled_bios_identity.h, by which
// start-up pairs that file with this backend). Without that header the
// description names a 512 KiB image of CRC-32 0. Every count is taken from
// its table (the last entry of each array is a terminator, not a record).
#include "psx_bios_backend.h"
#include "psx_cpu.h"
#include "psx_dispatch.h"

#if defined(__has_include)
#if __has_include("bundled_bios_identity.h")
#include "bundled_bios_identity.h"
#endif
#endif
#ifndef VANDROSEL_BUNDLED_BIOS_SIZE
#define VANDROSEL_BUNDLED_BIOS_SIZE 0x80000u
#define VANDROSEL_BUNDLED_BIOS_CRC32 0x00000000u
#endif
#ifndef VANDROSEL_BUNDLED_BIOS_WORDSUM
#define VANDROSEL_BUNDLED_BIOS_WORDSUM 0x00000000u
#endif

static const PsxBiosDispatchEntry OpenBIOS_psx_bios_dispatch_records[] = {
    {0, 0, NULL},   // terminator
};
#define OpenBIOS_psx_bios_dispatch_count \
    ((uint32_t)(sizeof OpenBIOS_psx_bios_dispatch_records / sizeof OpenBIOS_psx_bios_dispatch_records[0] - 1))

static const PsxKernelBody OpenBIOS_psx_bios_kernel_bodies[] = {
    {0, 0, 0},   // terminator
};
#define OpenBIOS_psx_bios_kernel_body_count \
    ((uint32_t)(sizeof OpenBIOS_psx_bios_kernel_bodies / sizeof OpenBIOS_psx_bios_kernel_bodies[0] - 1))

static const PsxKernelPatchRange OpenBIOS_psx_bios_kernel_patch_ranges[] = {
    {0, 0},   // terminator
};
#define OpenBIOS_psx_bios_kernel_patch_range_count \
    ((uint32_t)(sizeof OpenBIOS_psx_bios_kernel_patch_ranges / sizeof OpenBIOS_psx_bios_kernel_patch_ranges[0] - 1))

static const PsxBiosDispatchTable OpenBIOS_psx_bios_dispatch_table = {
    OpenBIOS_psx_bios_dispatch_count ? OpenBIOS_psx_bios_dispatch_records : NULL,
    OpenBIOS_psx_bios_dispatch_count,
    0, 0, 0,   // no shell copy: nothing is keyed by it
};

static const PsxBiosImage OpenBIOS_psx_bios_image = {
    0, 0, 0,   // no kernel copy window: no translated kernel code to bless
    0, 0,      // no boot skip, no event emulation without translated BIOS code
    VANDROSEL_BUNDLED_BIOS_SIZE, VANDROSEL_BUNDLED_BIOS_CRC32, VANDROSEL_BUNDLED_BIOS_WORDSUM,
    "", "OPENBIOS", 1,
};

void OpenBIOS_psx_dispatch(CPUState* ctx, uint32_t address) { psx_dispatch_impl(ctx, address, 0); }
void OpenBIOS_psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret) { psx_dispatch_impl(ctx, address, ret); }

const PsxBiosBackend OpenBIOS_psx_bios_backend = {
    &OpenBIOS_psx_bios_image,
    OpenBIOS_psx_dispatch,
    OpenBIOS_psx_dispatch_call,
    OpenBIOS_psx_bios_kernel_body_count ? OpenBIOS_psx_bios_kernel_bodies : NULL,
    OpenBIOS_psx_bios_kernel_body_count,
    OpenBIOS_psx_bios_kernel_patch_range_count ? OpenBIOS_psx_bios_kernel_patch_ranges : NULL,
    OpenBIOS_psx_bios_kernel_patch_range_count,
    "",
    "OPENBIOS",
    &OpenBIOS_psx_bios_dispatch_table,
};

// The backends this build carries in its own generated code: the registry is seeded from them.
const PsxBiosBackend* const psx_bios_builtin_registry[] = {&OpenBIOS_psx_bios_backend, NULL};
const uint32_t psx_bios_builtin_registry_count = 1;

__attribute__((constructor)) void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }
