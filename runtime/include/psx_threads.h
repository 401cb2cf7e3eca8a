// psx_threads.h - guest thread switching as the scheduler sees it: saving and
// restoring a guest thread's context in its TCB (guest RAM, 192 bytes).
//
// TCB layout (guest offsets fixed by the BIOS): +0 status (0x4000 in use,
// 0x1000 free), +8 + 4 r general register r, +136 return pc, +140 hi,
// +144 lo, +148 SR as saved at exception entry, +152 Cause. Emulation thread
// only.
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
