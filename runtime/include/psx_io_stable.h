// psx_io_stable.h - how long a device register keeps reading the same, for
// code that takes the iterations of a loop polling it at once instead of one
// by one: the interpreter's wait loops (dirty_ram_interp.cpp), and generated
// code that makes the same skip.
//
// A loop may skip k iterations that each read register R (besides work on
// registers) when every read among them would return what a read now
// returns and leave the same trace: psx_io_read_stable_until(R) bounds the
// cycle of the last skipped read, and psx_cycle_wait_deadline bounds the
// clock (no device event falls before it, so no interrupt, no transfer end,
// nothing another device does reaches R). The skip then hands the clock the
// profile's sample points it spans (psx_cycle_wait_samples) and charges the
// iterations' cycles with psx_advance_cycles (short of the deadline, so no
// device is stepped: the devices step by any split of the cycles alike) and
// counts their reads with psx_io_note_skipped_reads; the next real read
// steps the devices over the whole stretch.
//
// Both functions take the physical address of a register in the I/O window
// and the access width (1, 2 or 4) as the load makes it. The answer is made
// from the devices' state as last stepped (psx_devices_synced_cycle) and
// holds while nothing but the clock moves: no guest store, no host request,
// no render pass, no lockstep recording or replay. The device read trace of
// the debug server (debug_server_trace_mmio_read) is not kept for skipped
// reads; it is absent from this build.
// Emulation thread only.
#pragma once
#include <cstdint>

// The first cycle at which a read of phys may return another value or leave
// another trace than a read now; 0 when a read now already may (a read with
// an effect, a register that moves by itself, open bus, an address outside
// the I/O window); UINT64_MAX when only a guest store can change it.
uint64_t psx_io_read_stable_until(uint32_t phys, uint32_t width);

// The n reads of phys a skip stood in for, made at cycles first, first +
// step, ... (all before psx_io_read_stable_until's answer): the bus and the
// device count what those reads would have counted.
void psx_io_note_skipped_reads(uint32_t phys, uint32_t width, uint64_t first, uint32_t step, uint64_t n);
