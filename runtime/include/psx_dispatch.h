// psx_dispatch.h - guest address dispatch and the generated-function contract.
//
// Every generated function takes the CPUState and leaves by storing its
// continuation in pc (0 = returned without naming one). The dispatcher turns
// a guest address into a call of the right native function: the built-in
// BIOS's loop (psx_dispatch_impl) searches the active backend's BIOS table,
// runs the call-vector trampolines inline, routes game text through the code
// guards and decides when a dispatch level is finished. Game records are run
// through psx_dispatch_game_compiled. Table sizes and windows come from the
// tables themselves. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "psx_bios_backend.h"

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

typedef struct CPUState CPUState;

//---- game dispatch tables (generated with the game code; read-only) ------------------------------
typedef struct PsxGameCodeRange {
    uint32_t start;    // guest address the function was translated from
    uint32_t length;   // bytes
} PsxGameCodeRange;

// A function entry (resume_pc 0) or a resume point (resume_pc = guest_addr,
// fn = the function that contains it). Every record has at least one range.
typedef struct PsxGameDispatchEntry {
    uint32_t guest_addr;   // KSEG0 form
    uint32_t resume_pc;
    uint32_t range_first;  // index into the code ranges
    uint32_t range_count;
    PsxGuestFn fn;
} PsxGameDispatchEntry;
PSX_STATIC_ASSERT(sizeof(PsxGameDispatchEntry) == 24, "game dispatch records are 24 bytes");

// The game's tables: index[i] is the 1-based record number for the aligned
// word at physical index_base + 4 i (0 = none). text_lo/text_len is the wider
// text window that decides whether an address is game code at all.
typedef struct PsxGameDispatchTable {
    const PsxGameDispatchEntry* records;
    uint32_t record_count;
    const uint16_t* index;
    uint32_t index_count;
    uint32_t index_base;       // physical
    const PsxGameCodeRange* ranges;
    uint32_t range_count;
    uint32_t text_lo;          // physical
    uint32_t text_len;         // bytes
} PsxGameDispatchTable;

extern const PsxGameDispatchTable k_psx_game_tables;   // the generated game's tables
extern const PsxGameDispatchTable* g_psx_game_tables;  // the tables in use; never null
// The SHA-256 of the whole PS-X EXE the generated game's records were
// translated from, 64 lower-case hex digits; empty when nothing is.
extern const char psx_game_source_sha256[65];
// Withdraws the generated game's records (the game then runs interpreted,
// and one line on standard error names both programs) unless they were
// translated from exe, the whole PS-X EXE file the guest boots (exe_name
// names it in that line). 1 when they stay or there are none. Emulation
// thread, before the guest runs (runtime/codegen/game_source.cpp).
int psx_game_source_check(const uint8_t* exe, size_t exe_bytes, const char* exe_name);
// The same test without a change: 1 when the generated game's records were
// translated from exe or there are none, 0 when psx_game_source_check would
// withdraw them. Any thread.
int psx_game_source_matches(const uint8_t* exe, size_t exe_bytes);

// Installs tables (null restores the generated ones); returns the previous.
const PsxGameDispatchTable* psx_game_tables_install(const PsxGameDispatchTable* tables);

//---- game lookups --------------------------------------------------------------------------------
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address);  // 1 when it ran a record
int psx_game_address_in_text(uint32_t address);
int psx_game_text_native_ok(uint32_t address);       // record starts here, code unchanged from here on
int psx_game_text_native_ok_full(uint32_t address);  // ... and the record's whole ranges unchanged
int psx_game_is_function_entry(uint32_t address);    // a record starts exactly here

//---- the BIOS dispatch loop ----------------------------------------------------------------------
// Runs from address until the chain of continuations ends (ret = 0), or until
// control comes back to ret on the same stack.
void psx_dispatch_impl(CPUState* ctx, uint32_t address, uint32_t ret);

extern uint32_t g_psx_dispatch_depth;
extern uint32_t g_psx_call_bail;     // a nested call did not return by the contract
extern uint64_t g_psx_bail_first, g_psx_bail_flattened, g_psx_bail_resolved;
extern uint64_t g_dispatch_static_hits;

// The innermost dispatch level that waits for a return (entered with ret != 0
// by psx_dispatch_call): the guest stack pointer it was entered with. A guest
// that makes a call while its stack pointer is at or above it has left that
// call by another route (a longjmp, a restart), and the interpreter does not
// nest the new call on top of it (dispatch_nonlocal_call). Saved and cleared
// around exception levels and fiber switches, reset by scheduler escapes.
typedef struct PsxCallLevel {
    uint32_t active;   // a level with an expected return is open
    uint32_t sp;       // its entry $sp
} PsxCallLevel;
extern PsxCallLevel g_psx_call_level;
extern uint64_t g_psx_call_releases;   // calls not nested because the innermost level was left
// True when the guest's stack pointer shows that the innermost call level has
// been left: the same side of the scratchpad as its entry $sp and not below it.
bool psx_call_level_left(uint32_t sp);

// Static constructors of the generated files: set g_psx_cps_mode.
void psx_cps_mark_bios_ctor(void);
void psx_cps_mark_game_ctor(void);

//---- interactive interpreter interface (stubs; nothing calls them) -------------------------------
void     interp_init(void);
uint32_t interp_step(CPUState* ctx);
uint32_t interp_run(CPUState* ctx, uint32_t max_steps);
uint32_t interp_hit_breakpoint(void);
int32_t  interp_break_add(uint32_t address);     // -1
uint32_t interp_break_remove(uint32_t address);
void     interp_break_clear_all(void);
void     interp_trace_enable(int on);
uint32_t interp_trace_count(void);
uint32_t interp_trace_get(uint32_t index);

PSX_EXTERN_C_END
