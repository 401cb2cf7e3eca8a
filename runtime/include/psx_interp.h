// psx_interp.h - the MIPS interpreter, its driver loops (dirty-RAM dispatch,
// nested calls, guest spans) and the interpreter BIOS backend.
//
// The interpreter runs guest code that has no valid translation, one
// instruction at a time, on the same CPUState, clock and memory paths as
// generated code (the per-instruction semantics are psx_insn.h). Its driver
// loops hand control back to compiled code or the dispatcher at fixed points
// and pump interrupts there. Without a generated BIOS the interpreter BIOS
// backend runs every address its (empty) table does not know, ROM included,
// through the same loop. Emulation thread only; diagnostics read the counters
// without locks.
#pragma once
#include <stdint.h>

#include "psx_bios_backend.h"

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;

//---- one instruction -----------------------------------------------------------------------------
// 0: continue at *next_pc (pc + 4, or the return pc after a native call that
// kept the call contract). 1: control left the straight line; ctx->pc holds
// the continuation (0 ends the run), or the instruction was refused
// (g_unsupported_seen set, g_dirty_ram_aborts counted).
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next_pc);
// Runs the delay slot at pc (counted in g_dirty_ram_insns_run). A control
// transfer there is refused. Returns the slot's exec_one_fetched result (a
// refusal is 1): a 1 means the slot raised an exception or was refused and
// the branch must not go on.
int exec_delay_slot(CPUState* ctx, uint32_t pc);

uint32_t fetch_word(uint32_t address);              // RAM (masked) or BIOS ROM; 0 elsewhere
bool     dirty_ram_word_looks_decodable(uint32_t word);
uint32_t sxy_fold_word(uint32_t phys);

extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_ram_aborts;
extern uint32_t g_unsupported_seen, g_unsupported_pc, g_unsupported_insn;
extern const char* g_unsupported_reason;

// The interpreter's held load (one per process) as saved by render-pass checkpoints.
typedef struct PsxLdDelayRecord {
    uint32_t rt, value, age, armed;
} PsxLdDelayRecord;
uint32_t dirty_ram_ld_delay_flush(uint32_t* gpr);   // commit into gpr; returns the register or 0
void     dirty_ram_ld_delay_commit(CPUState* ctx);  // the same on ctx's registers
int      dirty_ram_ld_delay_armed(void);
void     dirty_ram_ld_delay_save(PsxLdDelayRecord* out);
void     dirty_ram_ld_delay_restore(const PsxLdDelayRecord* in);

//---- dirty-RAM dispatch --------------------------------------------------------------------------
extern uint32_t g_dirty_interp_active;
extern uint32_t g_dirty_safe_resume_pc;     // pc an interrupt taken during a pump resumes at
extern uint32_t g_cosim_dirty_pump_site;    // 1 branch, 2 return, 3 leave, 4 guard, 5 call, 6 exit gap, 7 slice
extern uint64_t g_dirty_pump_count, g_dirty_pump_max_gap_insns;
extern uint64_t g_dirty_window_dispatches, g_dirty_ram_blocks_run, g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_wait_loop_skips;   // times a waiting loop ran ahead towards its next event
extern uint64_t g_dirty_ram_wait_insns;   // of g_dirty_ram_insns_run: a waiting loop's, skipped ahead or handed over
extern uint64_t g_dirty_ram_guard_yields, g_dirty_ram_unsupported_midblock;
extern uint32_t g_dirty_interp_chain_target;
extern uint32_t g_mixed_depth;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_pczero_count;
extern uint32_t g_pczero_latched, g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe,
    g_pczero_dirty_safe;

// Last refusal inside a block.
extern uint32_t g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
    g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns, g_dirty_ram_last_unsupported_pc,
    g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;

// One row of the dispatch statistics.
typedef struct PsxDirtyPcEntry {
    uint32_t addr;           // physical entry address, 0 = free
    uint64_t dispatches;
    uint64_t insns;
    uint64_t unchained;
    uint32_t overlay_crc;
    uint8_t  crc_flag;
    uint32_t last_ra;
} PsxDirtyPcEntry;
#ifdef __cplusplus
inline constexpr uint32_t PSX_DIRTY_PC_TABLE_ENTRIES = 262144;
#else
#define PSX_DIRTY_PC_TABLE_ENTRIES 262144u
#endif
const PsxDirtyPcEntry* dirty_ram_pc_table_find(uint32_t phys);   // null when not recorded
// The table's record at index (0 .. PSX_DIRTY_PC_TABLE_ENTRIES - 1) in its
// fixed order, free records included (addr 0); null past the end.
const PsxDirtyPcEntry* dirty_ram_pc_table_at(uint32_t index);

// The latest-entry block and flow logs: one slot each, overwritten by every
// entry, with the total of entries ever written. Nothing writes them yet,
// so both totals stay 0.
typedef struct PsxDirtyBlockLogEntry {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, sp, t0, t1, t2;
    uint32_t frame;
} PsxDirtyBlockLogEntry;
typedef struct PsxDirtyFlowLogEntry {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp;
    uint32_t frame;
} PsxDirtyFlowLogEntry;
extern PsxDirtyBlockLogEntry g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;
extern PsxDirtyFlowLogEntry g_dirty_ram_flow_log;
extern uint64_t g_dirty_ram_flow_log_seq;

// The instruction-log gate window (set by the debug server; read by nothing
// yet) and the register snapshot a freeze on g_insn_freeze_target takes
// (nothing takes it yet: valid stays 0).
extern uint32_t g_insn_gate_lo, g_insn_gate_hi;
typedef struct PsxInsnFreezeSnapshot {
    int32_t  valid;
    uint32_t pc, insn, tcb;
    uint32_t regs[32];
} PsxInsnFreezeSnapshot;
extern uint32_t g_insn_freeze_target;
extern PsxInsnFreezeSnapshot g_insn_freeze_snapshot;

uint32_t psx_exec_phase(void);
uint32_t dirty_ram_interp_is_active(void);
uint32_t dirty_ram_recursion_limit(void);   // PSX_RECURSION_LIMIT, resolved once

// Interrupt pump at a hand-over point: 0 when execution may go on at pc, 1
// when an interrupt or a bail moved it (ctx->pc holds where).
int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, uint32_t site);

//---- nested calls and guest spans ----------------------------------------------------------------
uint32_t psx_mixed_stack_limit_bytes(void);   // 0 when the host-stack guard is off
int interp_enter_compiled(CPUState* ctx, uint32_t address);
int psx_call_contract(CPUState* ctx, uint32_t ret, uint32_t sp0);
int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next_pc);
extern uint32_t g_nl_exit_code;   // 11 bail, 12 continuation, 13 returned

typedef struct PsxSpanFailure {
    uint32_t reason, pc, start, end, next_pc, detail;
    uint64_t insns;
} PsxSpanFailure;
int  dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t budget);
void dirty_ram_span_get(uint32_t* lo, uint32_t* hi);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(PsxSpanFailure* out);

//---- the interpreter BIOS backend ----------------------------------------------------------------
// Backend of a BIOS image that has no translation: an empty table, no kernel
// bodies and no copy windows, so every address is interpreted. It is the
// active backend until another is activated.
extern const PsxBiosBackend psx_interp_bios_backend;
void psx_interp_bios_dispatch(CPUState* ctx, uint32_t address);
void psx_interp_bios_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret);
// Makes the interpreter backend active when no backend is (1 when it is active afterwards).
int  psx_interp_bios_activate_default(void);

// Called by the dispatch loop for an address its table does not know after
// the dirty-RAM dispatch declined it: with the interpreter backend or the
// program's own (bundled) translated BIOS active, interprets RAM and ROM code
// there (1 handled, pc holds the continuation); otherwise 0.
int psx_interp_backend_miss(CPUState* ctx, uint32_t address, uint32_t ret);
// The same run for a BIOS module's loop, whatever the active backend: a
// module's translation leaves what it could not translate to the
// interpreter, as the program's own does.
int psx_interp_module_miss(CPUState* ctx, uint32_t address, uint32_t ret);

// Address of the instruction the interpreter is executing (diagnostics and
// the harness's idle test).
extern uint32_t g_interp_current_pc;
// The pc the interpreter itself last stored in g_interp_current_pc. The
// runtime's translated code stores only g_interp_current_pc (the block it
// enters), and every hand-over to a shard's or a BIOS module's code (which
// keeps a word of its own) and every fiber resumed stores PSX_INTERP_LEFT
// here, so the guest ran interpreted last when the two words are equal.
extern uint32_t g_interp_own_pc;
#define PSX_INTERP_LEFT 1u   /* no instruction's address */
static inline int psx_interp_ran_last(void) { return g_interp_own_pc == g_interp_current_pc; }
static inline void psx_interp_note_left(void) { g_interp_own_pc = PSX_INTERP_LEFT; }

PSX_EXTERN_C_END
