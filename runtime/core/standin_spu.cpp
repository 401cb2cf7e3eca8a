// standin_spu.cpp - neutral stand-in for the SPU's registers until the SPU
// module exists: reads give 0 and writes are dropped. The real module
// replaces this file.
#include "psx_devices.h"

uint32_t spu_read(uint32_t) { return 0; }
void spu_write(uint32_t, uint32_t) {}
uint32_t spu_ctrl_read(void) { return 0; }
