// psx_disc_services.h - what the execution core needs of the disc subsystem
// besides the CD-ROM registers: the data-shard recorder's notes and the
// vsync-query load acceleration.
//
// The load and store entry points test g_ds_recording before calling the
// notes. Emulation thread only.
#pragma once
#include <stdint.h>

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;

extern uint32_t g_ds_recording;   // non-zero while a data-shard recording is open

void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);

// True when the acceleration handled the call of the game function at address.
bool psx_vsync_query_hle_try(CPUState* ctx, uint32_t address);

PSX_EXTERN_C_END
