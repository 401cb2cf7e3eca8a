// psx_lockstep.h - what the execution core reads of the lockstep shadow
// comparison, the block and function lockstep, and the precise block slicer.
//
// The lockstep shadow records guest memory traffic of a span and later replays
// it against a second run (lockstep.cpp). The clock, the bus and the store path
// only test these switches and call the hooks. The block and function lockstep
// compare compiled code with its interpretation over the same trace; their
// windows are set by the developer debug server. The precise slicer
// (precise_slice.cpp) interprets a block when an event or interrupt falls
// inside it. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;

extern uint32_t g_ls_mode;             // 0 off, 1 recording, 2 replaying
extern uint32_t g_ls_replay_active;    // non-zero while a replay drives the clock
extern int32_t  g_ls_suppress_record;  // > 0 while the check point runs (nothing is recorded)
extern uint32_t g_psx_precise_slice;   // generated code offers each block to psx_slice_block_impl
extern uint32_t g_precise_mode;        // non-zero while a precise slice interprets the current block

// Recording: value is the loaded value. Replaying: returns the recorded value
// (memory is not touched).
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
// Recording: notes the store. Replaying: compares it with the record.
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
// Marks the trace being recorded as not replayable (a cache-isolated store).
void ls_shadow_record_unreplayable(void);

// Bracket work whose accesses must not be recorded (the counter never goes
// below 0).
void ls_suppress_begin(void);
void ls_suppress_end(void);

// Shadow comparison: record one run, replay another against it. Begin calls
// return 0 when refused; record_end returns 1 when the trace is replayable,
// replay_end 1 when the replay matched and consumed every record. Null
// outputs are skipped.
int  ls_shadow_record_begin(void);
int  ls_shadow_record_end(uint32_t* records, uint32_t* saw_exception);
int  ls_shadow_replay_begin(void);
int  ls_shadow_replay_end(uint32_t* cursor, uint32_t* kind, uint32_t* pc, uint32_t* address, uint32_t* expected,
                          uint32_t* actual);
void ls_shadow_abort(void);
// The check point entered a guest exception (marks the shadow recording and
// the armed function lockstep).
void ls_note_exception_entry(void);

//---- block and function lockstep -----------------------------------------------------------------
// Frame windows, inclusive, compared with the vblank count; a last frame of 0
// turns the lockstep off. Record-only counts each block or call as checked
// without replaying it.
void ls_set_window(uint32_t first_frame, uint32_t last_frame);
void ls_set_record_only(int on);
void ls_func_set_window(uint32_t first_frame, uint32_t last_frame);
void ls_func_set_record_only(int on);
extern uint32_t g_ls_dirty_observe;   // non-zero: the block lockstep records no block

// Block leader hook: closes (and replays) the block recorded since the last
// leader, then starts recording the block at block_pc; the first leader of an
// armed function starts the function's record. Returns ctx, which it only
// reads. Nothing calls it in this build.
CPUState* ls_at_leader(uint32_t block_pc, CPUState* ctx);
// Around every nested compiled call: enter arms the function lockstep for
// target, exit (with the call's result) replays the call's record in the
// interpreter and compares the end state with ctx, which it only reads.
void ls_func_enter(uint32_t target, CPUState* ctx);
void ls_func_exit(uint32_t target, CPUState* ctx, int result);

// The first divergence of each lockstep as one line of JSON in buf. The text
// is cut at the buffer's end and NUL-terminated when size > 0 (size 0 writes
// nothing). Returns the bytes written before the NUL: the full length, or
// size - 1 when the text was cut.
size_t ls_get_diverge_json(char* buf, size_t size);
size_t ls_get_func_json(char* buf, size_t size);

// Power-on state of the shadow and both locksteps: modes off, trace empty,
// windows off, divergences and counters cleared (tests).
void ls_reset(void);

// Precise slicing: 0 when the block at address (count instructions, compared
// as cycles with the next device event) may run compiled; 1 when it was run in
// the interpreter and ctx->pc holds where to continue. force slices always.
int  psx_slice_block_impl(CPUState* ctx, uint32_t address, uint32_t count, int force);
bool psx_precise_slice_init_from_env(void);   // PSX_PRECISE_SLICE, at start-up
// PSX_PRECISE_ALWAYS / PSX_PRECISE_MARGIN are read on the first slice
// decision; this makes the next decision read them again (tests).
void psx_precise_slice_reset_env_cache(void);

// The last slice (diagnostics). Exit reasons: 0 none, 1 reached a PC the
// dispatcher can take, 2 refused instruction, 3 call bail, 4 budget.
extern uint64_t g_slice_fired, g_slice_irq_taken;
extern uint32_t g_slice_entry_deliverable, g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn,
    g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_want,
    g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text;

PSX_EXTERN_C_END
