// standin_mod_netplay.cpp - neutral stand-ins for the mod runtime's vblank
// hook (no plug-ins are committed) and the netplay front (never active, no
// rollback engine). Their own modules replace this file.
#include "gpu/gpu_services.h"

void mod_runtime_on_vblank(void) {}
int32_t psx_netplay_active(void) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
