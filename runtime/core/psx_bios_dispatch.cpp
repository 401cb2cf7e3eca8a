// psx_bios_dispatch.cpp - dispatch through the active BIOS backend.
//
// A BIOS backend brings its own dispatch loop; these two entries only forward
// to it, so the caller's frame is the loop's (tail call). A BIOS module's loop
// is library code, so the guest is said to have left the interpreter first.
#include "psx_bios_backend.h"
#include "psx_interp.h"

void psx_dispatch(CPUState* ctx, uint32_t address)
{
    const PsxBiosBackend* b = psx_bios_active;
    if (b == nullptr || b->dispatch == nullptr) return;
    psx_interp_note_left();
    b->dispatch(ctx, address);
}

void psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret)
{
    const PsxBiosBackend* b = psx_bios_active;
    if (b == nullptr || b->dispatch_call == nullptr) return;
    psx_interp_note_left();
    b->dispatch_call(ctx, address, ret);
}
