// standin_gpu.cpp - neutral stand-in for the GPU's ports until the GPU module
// exists: reads give 0 and writes are dropped. The real module replaces this
// file.
#include "psx_devices.h"

uint32_t gpu_read_gpuread(void) { return 0; }
uint32_t gpu_read_gpustat(void) { return 0; }
void gpu_set_gp0_source(uint32_t) {}
void gpu_write_gp0(uint32_t) {}
void gpu_write_gp1(uint32_t) {}
