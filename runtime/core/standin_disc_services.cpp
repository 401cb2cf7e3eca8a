// standin_disc_services.cpp - neutral stand-in for the disc subsystem's
// data-shard recorder and the vsync-query acceleration: no recording is ever
// open and no call is accelerated. The disc module replaces this file.
#include "psx_disc_services.h"

uint32_t g_ds_recording;

void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
void ds_note_thread_switch(void) {}
bool psx_vsync_query_hle_try(CPUState*, uint32_t) { return false; }
