// psx_bios_backend.cpp - the BIOS backend registry and the active backend.
//
// The registry lists the translated BIOS images this process can run: the
// backends the build carries in its own generated code (the built-in list of
// the generated dispatch glue) and the BIOS modules loaded from the cache at
// run time. Activation copies one backend into the globals the execution core
// reads while the guest runs. Registration and activation happen before the
// guest runs, on the emulation thread (start-up, or the launcher's BIOS
// preparation); there is no lock.
//
// Design notes
//  (1) Every operation but activation seeds the registry first, and so does a
//      constructor that runs before main: no reader depends on the order of
//      static initialisation. Seeding happens once.
//  (2) The registry stores pointers only, filled from slot 0 in registration
//      order; it is never emptied or reordered, and records are never copied
//      or freed (their owners, the glue or a loaded module, outlive it).
//  (3) Refusals are silent results (0 or null); the caller words them.
// Sections: state, seeding, registry, activation.
#include <cstring>

#include "psx_bios_backend.h"
#include "psx_bios_hle.h"

//---- state ---------------------------------------------------------------------------------------
const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_CAP];
uint32_t psx_bios_registry_count;   // filled slots, 0..PSX_BIOS_REGISTRY_CAP
int s_registry_seeded;              // 1 once the built-in list was appended, see (1)

const PsxBiosBackend* psx_bios_active;
PsxBiosImage psx_bios_image;
const PsxKernelBody* psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;

//---- seeding, see (1) ----------------------------------------------------------------------------
// Appends the built-in list: at most its first PSX_BIOS_REGISTRY_CAP entries
// and no more than its count; a null entry takes no slot.
static void registry_seed(void)
{
    if (s_registry_seeded) return;
    s_registry_seeded = 1;
    const uint32_t n = psx_bios_builtin_registry_count < PSX_BIOS_REGISTRY_CAP ? psx_bios_builtin_registry_count
                                                                              : PSX_BIOS_REGISTRY_CAP;
    for (uint32_t i = 0; i < n; i++) {
        const PsxBiosBackend* b = psx_bios_builtin_registry[i];
        if (b != nullptr && psx_bios_registry_count < PSX_BIOS_REGISTRY_CAP) psx_bios_registry[psx_bios_registry_count++] = b;
    }
}

__attribute__((constructor)) void psx_bios_registry_ctor(void) { registry_seed(); }

//---- registry ------------------------------------------------------------------------------------
// The filled slot i when it holds a backend with an image; null otherwise.
static const PsxBiosBackend* usable_slot(uint32_t i)
{
    const PsxBiosBackend* b = psx_bios_registry[i];
    return b != nullptr && b->image != nullptr ? b : nullptr;
}

int psx_bios_register(const PsxBiosBackend* backend)
{
    registry_seed();
    if (backend == nullptr || backend->image == nullptr) return 0;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i] == backend) return 1;   // identity, not contents, see (2)
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_CAP) return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

uint32_t psx_bios_registry_seeded_count(void)
{
    registry_seed();
    return psx_bios_registry_count;
}

const PsxBiosBackend* psx_bios_find(const char* image_id)
{
    registry_seed();
    if (image_id == nullptr) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = usable_slot(i);
        if (b != nullptr && b->image->image_id != nullptr && std::strcmp(b->image->image_id, image_id) == 0) return b;
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void)
{
    registry_seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = usable_slot(i);
        if (b != nullptr && b->image->bundled != 0) return b;
    }
    return nullptr;
}

int psx_bios_has_selectable(void)
{
    registry_seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = usable_slot(i);
        if (b != nullptr && b->image->bundled == 0) return 1;
    }
    return 0;
}

//---- activation ----------------------------------------------------------------------------------
// Needs no registration: the registry is neither read nor changed.
int psx_bios_activate(const PsxBiosBackend* backend)
{
    if (backend == nullptr || backend->image == nullptr) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    // The HLE features depend on the new image's shell entry and event
    // return: start-up applies its plan again after activating.
    psx_bios_hle_configure(0, 0);
    return 1;
}
