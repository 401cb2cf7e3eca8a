// dirty_ram_interp_internal.h - what the interpreter's instruction core and
// its driver loops share inside runtime/core.
#pragma once
#include <cstdint>
#include <cstring>

#include "psx_counter.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "psx_mods.h"

struct CPUState;

// While plug-in function-entry hooks or guest function replacements are
// armed, the kernel area's own branches and calls followed inside a run step
// aside: the dispatcher runs them, so every call and function entry reaches
// its hooks. (Steps keyed by an instruction's address use the published
// lines of psx_mods.h instead.)
static inline bool interp_mod_calls_armed(void)
{
    return (g_psx_mod_function_entry_hooks | g_psx_mod_guest_functions) != 0;
}

// JAL / JALR after the link and the delay slot ran: decides whether the
// callee runs natively, through the dispatcher or in the interpreter.
// is_jalr with rd != 31 is followed in the interpreter. Returns the
// instruction's result (0 with *next_pc = the return pc when the call
// returned by the contract).
int dirty_ram_call_rules(CPUState* ctx, uint32_t call_pc, uint32_t target, uint32_t sp0, int is_jalr,
                         uint32_t rd, uint32_t* next_pc);

// Host stack in use, bytes: the distance from the top of the stack the caller
// runs on (the thread's own, or the running guest-thread fiber's) to the
// caller's frame; 0 when the bounds are unknown. The host-stack guard and the
// xprobe share it.
uintptr_t dirty_ram_host_stack_in_use(void);

// The cached host pointer to guest RAM.
extern uint8_t* g_interp_ram;

static inline uint8_t* interp_ram_ptr(void)
{
    if (g_interp_ram == nullptr) g_interp_ram = memory_get_ram_ptr();
    return g_interp_ram;
}

// Instruction fetch: RAM (masked in the RAM window) or the BIOS ROM image; 0
// elsewhere, KSEG2 included (the drivers never fetch there).
static inline uint32_t interp_fetch(uint32_t address)
{
    uint32_t w = 0;
    if (address >= 0xC0000000u) return 0;
    if ((address & 0x1F800000) == 0) {
        std::memcpy(&w, interp_ram_ptr() + (address & g_psx_ram_mask & ~3u), 4);
    } else {
        const uint32_t off = (address & 0x1FFFFFFF) - 0x1FC00000u;
        const uint8_t* rom = off < PSX_BIOS_ROM_BYTES ? memory_get_bios_rom_ptr() : nullptr;
        if (rom) std::memcpy(&w, rom + (off & ~3u), 4);
    }
    return w;
}

// Set when an RFE ran inside a runtime-entered exception; the run loop then
// lets the exception code check for its escape after the next control transfer.
extern uint32_t g_interp_rfe_seen;

// Kinds of interpretation run: dirty RAM, kernel RAM (first 64 KiB), game
// text without a valid translation, and the interpreter backend's runs.
enum InterpRunKind : uint32_t {
    INTERP_RUN_DIRTY = 0, INTERP_RUN_KERNEL = 1, INTERP_RUN_GAME_TEXT = 2, INTERP_RUN_BACKEND = 3
};

// The run loop's view for interp_run_straight.
struct InterpStraight {
    uint32_t pc;                // in: first pc; out: pc of the instruction handed back
    uint32_t next;              // out (INTERP_STEP_SEQ): its next pc
    uint32_t ret;               // expected return pc of the run, 0 none
    uint32_t kind;              // InterpRunKind
    uint32_t page_gen;          // code generation at which pc's page was found dirty, 0 unknown
    uint64_t n;                 // in/out: instructions counted in this run
    uint64_t limit;             // the instruction guard
    const uint32_t* span_lo;    // the active guest span (physical, hi 0 = none)
    const uint32_t* span_hi;
    uint32_t loop_lo;           // a run confined to the loop [loop_lo, loop_hi) (hi 0 = none),
    uint32_t loop_hi;           // see interp_run_wait_loop
};

// Whether a lies in the loop the run is confined to.
static inline bool interp_in_loop(const InterpStraight* st, uint32_t a)
{
    return st->loop_hi != 0 && a - st->loop_lo < st->loop_hi - st->loop_lo;
}

// What interp_run_straight hands back.
enum InterpStep : int {
    INTERP_STEP_GUARD = -1,     // st->n reached st->limit before the instruction at st->pc ran
    INTERP_STEP_REFUSED = 0,    // the instruction at st->pc was refused (not counted)
    INTERP_STEP_SEQ = 1,        // the sequential instruction at st->pc ran and was counted; st->next needs the full test
    INTERP_STEP_END = 2,        // a control transfer ran and was counted, and the run ends (ctx->pc: the continuation)
};

// Runs instructions from st->pc, counting each in st->n and
// g_dirty_ram_insns_run, while each one is sequential and the run loop would
// simply continue on its page, and across the control transfers that
// interp_run_transfer lets the run follow.
int interp_run_straight(CPUState* ctx, InterpStraight* st);

// A call (JAL, JALR) whose callee runs nested inside its execution is
// counted in g_dirty_ram_insns_run before the callee runs: it ran then, and a
// callee that never comes back (a program that leaves its caller's stack and
// is unwound by the call bail, or never unwound at all) must leave it counted
// the same way translated code counts it. The loop that executed the call
// then counts it no more: interp_count_executed after every instruction it
// ran through the instruction core.
extern uint32_t g_interp_call_counted;
static inline void interp_count_call_ahead(void)
{
    psx_counter_add(g_dirty_ram_insns_run, uint64_t{1});
}
static inline void interp_count_executed(void)
{
    if (g_interp_call_counted) g_interp_call_counted = 0;
    else psx_counter_add(g_dirty_ram_insns_run, uint64_t{1});
}

// The run's rules after a control transfer (ctx->pc the target) by the
// instruction at st->pc, already counted: the call bail, an RFE escape, the
// pump at the target and the run kind's rules. 1 when the run goes on at
// ctx->pc (st->page_gen updated), 0 when it ends with ctx->pc as continuation.
int interp_run_transfer(CPUState* ctx, InterpStraight* st);

// One device register a wait loop reads in every iteration: its physical
// address, the width of the load and the cycle of the read from the start of
// the iteration.
struct InterpPollRead {
    uint32_t phys;
    uint8_t  width;
    uint32_t offset;
};

// A register a wait loop moves by the same amount in every iteration (a
// counter its branches test).
struct InterpInduction {
    uint8_t  reg;
    uint32_t delta;
};

// A loop that only waits, as one iteration of it ran: the same course in
// every further iteration while nothing but the clock moves.
struct InterpWaitLoop {
    uint32_t insns;                 // counted in g_dirty_ram_insns_run an iteration
    uint32_t counted;               // counted in st->n an iteration
    uint32_t cycles;                // charged an iteration
    uint32_t npumps;                // transfers an iteration, each pumped at its target
    const uint32_t* pump_pcs;
    uint32_t nreads;                // device registers read an iteration
    const InterpPollRead* reads;
    uint64_t until;                 // every read of them before this cycle reads the same (UINT64_MAX: none read)
    uint64_t max_iters;             // iterations the loop's own tests allow (UINT64_MAX: no bound)
    uint32_t ninduct;               // counters moved by each iteration
    const InterpInduction* induct;
};

// Such a loop has just run one iteration and interp_run_transfer followed its
// last branch back to ctx->pc, the loop's start. Runs as many further
// iterations at once as would each take the same course (charges, counts,
// pumps, device reads and counters as they would have been), stopping short
// of the next device event, the devices' promise, the pump's polls, the
// loop's own tests and the instruction guard; none when any rule could
// decide otherwise. Returns the iterations taken.
uint64_t interp_wait_loop_ahead(CPUState* ctx, InterpStraight* st, const InterpWaitLoop& loop);

// Runs the loop [head, end) of game text or of kernel RAM in the interpreter
// from head (ctx->pc zero, head's interrupt check already made), so its
// wait-loop detection and skip see it: translated code hands over a loop
// that may only wait. A kernel-RAM loop runs as a kernel run would (its
// pages dirty, no hook armed that would see its transfers). The run follows
// the loop's own transfers, never a translation inside it, and ends at the
// first transfer out of it (its destination pumped, as a translated transfer
// would) or at sequential flow out of it, with the continuation in ctx->pc.
// 0 when the run cannot take the loop (nothing ran).
int interp_run_wait_loop(CPUState* ctx, uint32_t head, uint32_t end);
// Whether the kernel loop at head is not to be offered at this back edge: its
// last run skipped nothing, and the back edges since have not yet used up
// their declines (each call uses one).
int interp_wait_loop_declined(uint32_t head);

// Whether the instruction word at pc may belong to a loop that only waits
// (registers, loads and branches that do not link), as the interpreter's
// wait-loop detection decides it: psx-recomp marks the loops it hands over.
int interp_word_pollable(uint32_t pc, uint32_t word);

// Whether the page of address holds a translated entry (a record of the
// game's dispatch tables) that may run: only there does a run ask for a
// translation. 0 for every page under PSX_FORCE_INTERP. The page map is
// rebuilt when other tables are installed.
int interp_page_holds_entries(uint32_t address);

// Game text on a page without translated entries: the run treats it as it
// treats a dirty page, see interp_page_holds_entries.
int interp_game_text_plain(uint32_t address);

// Whether the dispatcher would run a translation of the BIOS's table at the
// kernel-RAM address (its record there, its kernel body's verdict valid;
// anything in the shell copy counts as translated); 0 with no table and under
// PSX_FORCE_INTERP. Elsewhere it would start a kernel run there
// (psx_dispatch.cpp).
int psx_dispatch_kernel_translated(uint32_t address);

// Pumps whose check took the quick path (psx_irq_pump_quick).
extern uint64_t g_interp_quick_pumps;

// Switches for the tests that hold the decoded blocks and the wait loops
// against the instruction core: 0 runs every instruction in the instruction
// core, or takes no wait-loop iteration ahead. Both 1 otherwise.
extern int g_interp_blocks_on;
extern int g_interp_wait_ahead_on;
