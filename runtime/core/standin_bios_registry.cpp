// standin_bios_registry.cpp - the active-BIOS globals and activation, in
// place of the BIOS backend registry until the native-code provisioning
// module exists.
//
// Activation copies the backend's image description and kernel tables into
// the globals the execution core reads and switches the BIOS call emulation
// off; there is no registry of further backends. The provisioning module's
// registry replaces this file.
#include "psx_bios_backend.h"
#include "psx_bios_hle.h"

const PsxBiosBackend* psx_bios_active;
PsxBiosImage psx_bios_image;
const PsxKernelBody* psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;

int psx_bios_activate(const PsxBiosBackend* backend)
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
