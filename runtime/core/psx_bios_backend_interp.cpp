// psx_bios_backend_interp.cpp - the interpreter BIOS backend: the backend
// record of a BIOS image that has no translation.
//
// Its dispatch loop is psx_dispatch_impl's; an address the (empty) table does
// not know, ROM included, is interpreted (psx_interp_backend_miss) with the
// interpreter's instruction core, timing, pumps and hand-over rules, ROM
// fetches reading the loaded BIOS image. The record carries no kernel bodies,
// no patch ranges and no copy windows: those describe one particular
// translated image, and applied to a foreign BIOS they would map its ROM
// addresses to kernel keys that mean nothing there (and the kernel bless has
// nothing to compare, so it stays off). It is the active backend from start-up
// until another is activated.
#include "psx_bios_backend.h"
#include "psx_dispatch.h"
#include "psx_interp.h"

static const PsxBiosDispatchTable k_interp_table = {nullptr, 0, 0, 0, 0};

static const PsxBiosImage k_interp_image = {
    0, 0, 0,          // no kernel copy window
    0, 0,             // no boot skip, no event emulation
    0x80000, 0, 0,    // any 512 KiB image
    "", "INTERP", 0,
};

void psx_interp_bios_dispatch(CPUState* ctx, uint32_t address) { psx_dispatch_impl(ctx, address, 0); }
void psx_interp_bios_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret) { psx_dispatch_impl(ctx, address, ret); }

const PsxBiosBackend psx_interp_bios_backend = {
    &k_interp_image,
    psx_interp_bios_dispatch,
    psx_interp_bios_dispatch_call,
    nullptr, 0,
    nullptr, 0,
    "",
    "INTERP",
    &k_interp_table,
};

int psx_interp_bios_activate_default(void)
{
    if (psx_bios_active == nullptr) psx_bios_activate(&psx_interp_bios_backend);
    return psx_bios_active == &psx_interp_bios_backend;
}

// The default backend: active before main unless something activates another.
__attribute__((constructor)) static void interp_backend_default_ctor(void) { psx_interp_bios_activate_default(); }
