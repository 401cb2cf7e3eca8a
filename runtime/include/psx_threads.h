// psx_threads.h - guest thread switching: saving and restoring a guest
// thread's context in its TCB (guest RAM, 192 bytes), the ChangeThread system
// call under either scheduler, and the host fibers of BIOS threads.
//
// TCB layout (guest offsets fixed by the BIOS): +0 status (0x4000 in use,
// 0x1000 free), +8 + 4 r general register r, +136 return pc, +140 hi,
// +144 lo, +148 SR as saved at exception entry, +152 Cause.
//
// Two schedulers: the HLE scheduler saves the caller into its TCB and
// escapes to the scheduler's restart point, which restores the target (one
// host stack, deterministic); BIOS-thread fibers give every guest thread a
// host fiber of its own, so each keeps its nested host frames. A longjmp
// only ever targets a restart point taken on the fiber that performs it.
// Everything runs on the emulation thread.
#pragma once
#include <cstdint>

struct CPUState;

enum : uint32_t {
    PSX_TCB_STATUS = 0, PSX_TCB_REGS = 8, PSX_TCB_PC = 136, PSX_TCB_HI = 140,
    PSX_TCB_LO = 144, PSX_TCB_SR = 148, PSX_TCB_CAUSE = 152,
};
enum : uint32_t { PSX_TCB_IN_USE = 0x4000, PSX_TCB_FREE = 0x1000 };

// Saves registers 1-25 and 27-31, hi, lo, SR and Cause into tcb with
// resume_pc; returns the ring sequence.
uint64_t psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
void     psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t pc);
// Restores the context saved in tcb and returns its return pc (also left in $k0).
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb);

//---- scheduler choice ----------------------------------------------------------------------------
// True for the HLE scheduler, false for BIOS-thread fibers. PSX_HLE_SCHEDULER
// (read once) decides when set and non-empty (on unless it starts with "0");
// otherwise the default start-up chose.
bool psx_hle_scheduler_enabled(void);
void psx_hle_scheduler_set_default(bool on);

//---- host fibers ---------------------------------------------------------------------------------
// Opaque fiber handles of the emulation thread.
void* psx_fiber_convert_thread(void);   // the thread's own fiber (converted on first use)
void* psx_fiber_current(void);          // the running fiber; null before conversion
void* psx_fiber_create(uint32_t stack_kb, void (*start)(void*), void* parameter);
void  psx_fiber_switch(void* fiber);
void  psx_fiber_destroy(void* fiber);   // null is ignored

// Stack size of BIOS-thread fibers in KiB: PSX_FIBER_STACK_KB (read once),
// default 1024, at least 256. The parse alone, for a given value (null = unset):
uint32_t psx_fiber_stack_kb(void);
uint32_t psx_fiber_stack_kb_parse(const char* value);

// One BIOS thread's host side.
struct PsxHostThread {
    uint32_t tcb;
    void*    fiber;
    void*    return_fiber;
    uint32_t return_tcb;
    CPUState* ctx;
    uint32_t in_use;
    uint32_t owns_fiber;   // created here: may be deleted
    uint32_t finished;
    // The TCB's return pc and $sp as this fiber's thread saved them when it
    // last switched away: a TCB that no longer holds them was closed and
    // opened again for a new thread, which must start at its own entry.
    uint32_t saved_pc, saved_sp;
};
inline constexpr uint32_t PSX_HOST_THREADS = 32;
void psx_thread_fiber_entry(PsxHostThread* thread);
// A scheduler escape raised on a BIOS-thread fiber: hands the escape (already
// in g_sched_escape) to the emulation thread's own fiber, which performs the
// longjmp; returns at once on that fiber or before any fiber exists.
void psx_threads_escape_from_fiber(void);
// Forgets every BIOS-thread record (fibers owned and not running are deleted).
void psx_threads_reset(void);
uint32_t psx_threads_live_count(void);   // records in use

//---- diagnostics ---------------------------------------------------------------------------------
// One TCB save (restore = 0) or restore (restore = 1).
struct PsxThreadCtxRecord {
    uint64_t seq;
    uint32_t frame, tcb, pc, sp, ra, sr, epc, restore;
};
inline constexpr uint32_t PSX_THREAD_CTX_RING = 256;
extern PsxThreadCtxRecord g_thread_ctx_ring[PSX_THREAD_CTX_RING];
extern uint64_t g_thread_ctx_ring_seq;
