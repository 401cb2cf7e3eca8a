// OpenBIOS_dispatch.c - dispatch glue of the built-in BIOS (the open-source
// OpenBIOS) as the offline recompiler emits it beside the BIOS's generated
// functions: the sorted dispatch table, the kernel body and patch-range
// tables, the image description with its copy windows, and the backend
// record whose two entries are the BIOS dispatch loop.
//
// The tables are the recompiler's output; this build carries no generated
// BIOS code, so every table is empty. Nothing counts records by hand: each
// count is taken from its table (the last entry of each array is a
// terminator that is not a record).
#include "psx_bios_backend.h"
#include "psx_cpu.h"
#include "psx_dispatch.h"

// The generated functions and their records go here, sorted by key.
static const PsxBiosDispatchEntry OpenBIOS_psx_bios_dispatch_records[] = {
    {0, 0, NULL},   // terminator
};
#define OpenBIOS_psx_bios_dispatch_count \
    ((uint32_t)(sizeof OpenBIOS_psx_bios_dispatch_records / sizeof OpenBIOS_psx_bios_dispatch_records[0] - 1))

// For each RAM kernel key, the body that contains it (sorted by entry).
static const PsxKernelBody OpenBIOS_psx_bios_kernel_bodies[] = {
    {0, 0, 0},   // terminator
};
#define OpenBIOS_psx_bios_kernel_body_count \
    ((uint32_t)(sizeof OpenBIOS_psx_bios_kernel_bodies / sizeof OpenBIOS_psx_bios_kernel_bodies[0] - 1))

// Kernel bytes the game is allowed to patch.
static const PsxKernelPatchRange OpenBIOS_psx_bios_kernel_patch_ranges[] = {
    {0, 0},   // terminator
};
#define OpenBIOS_psx_bios_kernel_patch_range_count \
    ((uint32_t)(sizeof OpenBIOS_psx_bios_kernel_patch_ranges / sizeof OpenBIOS_psx_bios_kernel_patch_ranges[0] - 1))

// The image copies its shell to RAM 0x30000 from ROM 0x1FC0A500 (81,220
// bytes) and its kernel to RAM 0x500 from ROM offset 0x1E4D4 (18,080 bytes).
static const PsxBiosDispatchTable OpenBIOS_psx_bios_dispatch_table = {
    OpenBIOS_psx_bios_dispatch_count ? OpenBIOS_psx_bios_dispatch_records : NULL,
    OpenBIOS_psx_bios_dispatch_count,
    0x30000, 0x13D44, 0x1FC0A500,
};

static const PsxBiosImage OpenBIOS_psx_bios_image = {
    0x500, 0x4BA0, 0x1E4D4,   // kernel copy window and its ROM offset
    0, 0,                     // no boot skip, no event emulation without generated BIOS code
    0x80000, 0, 0,            // size; CRC-32 and word sum of the translated image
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

// No backend is carried translated: the registry keeps its interpreted one.
const PsxBiosBackend* const psx_bios_builtin_registry[] = {NULL};
const uint32_t psx_bios_builtin_registry_count = 0;

__attribute__((constructor)) void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }
