// psx_cpu.h - the guest CPU context shared by generated code and the runtime.
//
// One CPUState exists for the life of the process. Generated functions, the
// interpreter and every runtime entry they call receive it; its field order is
// a contract with code emitted ahead of time and must not change. The first
// 524 bytes (gpr through gte_ctrl) are the CPU section of a machine snapshot;
// the ready cycles and the load-delay scoreboard travel in the CPU-timing
// section or are reset by the clock resync. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "psx_c_compat.h"

PSX_EXTERN_C_BEGIN

// Guest memory handlers stored in the context. Loads return the value in the
// low 16 or 8 bits for halfwords and bytes; callers sign- or zero-extend.
typedef uint32_t (*PsxReadFn)(uint32_t address);
typedef void (*PsxWriteFn)(uint32_t address, uint32_t value);

typedef struct CPUState {
    uint32_t gpr[32];            // $0 is always 0; 29 = $sp, 31 = $ra, 26 = $k0
    uint32_t pc;                 // hand-off word between generated code and the dispatcher
    uint32_t hi, lo;
    uint32_t cop0[32];           // 12 SR, 13 Cause, 14 EPC
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    PsxReadFn read32;            // psx_read_word
    PsxWriteFn write32;          // psx_write_word
    PsxReadFn read16;            // psx_read_half
    PsxWriteFn write16;          // psx_write_half
    PsxReadFn read8;             // psx_read_byte
    PsxWriteFn write8;           // psx_write_byte
    uint64_t muldiv_ready_cycle; // guest cycle at which HI/LO become valid
    uint64_t gte_ready_cycle;    // guest cycle at which the last GTE command completes
    uint8_t ld_slots[33];        // load-delay scoreboard; slot 32 means "no register"
    uint8_t ld_cur;              // slot consulted by the next instruction step
    uint8_t ld_last;             // register of the last completed load (32 = none)
    uint8_t ld_pending;          // register targeted by the load in flight (32 = none)
    int32_t ld_pending_stall;    // credit the in-flight load leaves in its slot
} CPUState;

// The snapshot's CPU section is the record from gpr through gte_ctrl.
#ifdef __cplusplus
inline constexpr uint32_t PSX_CPU_SNAPSHOT_BYTES = 524;
#else
#define PSX_CPU_SNAPSHOT_BYTES 524u
#endif
PSX_STATIC_ASSERT(offsetof(CPUState, gte_ctrl) + sizeof(((CPUState*)0)->gte_ctrl) == PSX_CPU_SNAPSHOT_BYTES,
                  "CPUState snapshot region (gpr .. gte_ctrl) must stay 524 bytes");
PSX_STATIC_ASSERT(offsetof(CPUState, pc) == 128 && offsetof(CPUState, cop0) == 140,
                  "CPUState field order is shared with generated code");

PSX_ENUM_U32 {
    PSX_REG_ZERO = 0, PSX_REG_AT = 1, PSX_REG_V0 = 2, PSX_REG_V1 = 3,
    PSX_REG_A0 = 4, PSX_REG_A1 = 5, PSX_REG_A2 = 6, PSX_REG_A3 = 7,
    PSX_REG_T0 = 8, PSX_REG_S0 = 16, PSX_REG_S1 = 17, PSX_REG_S2 = 18,
    PSX_REG_T9 = 25, PSX_REG_K0 = 26, PSX_REG_SP = 29, PSX_REG_RA = 31,
};

PSX_ENUM_U32 { PSX_COP0_SR = 12, PSX_COP0_CAUSE = 13, PSX_COP0_EPC = 14 };

// Guest address used as EPC when an interrupt is taken with no known resume
// address; dispatching it inside an exception leaves the exception.
#ifdef __cplusplus
inline constexpr uint32_t PSX_EXCEPTION_SENTINEL = 0x80000048;
#else
#define PSX_EXCEPTION_SENTINEL 0x80000048u
#endif

// Why the runtime last zeroed pc: 0 dispatch, 1 ChangeThread to the same
// thread, 2 a fiber switch returned, 3 a critical-section syscall, 4 a
// dispatch to an address without code.
extern uint32_t g_pc0_reason;

// Set to 1 by the static constructors of generated files: linked code hands
// control back through pc. Never cleared.
extern uint32_t g_psx_cps_mode;

extern uint32_t g_psx_last_fn_entry;        // guest address of the last generated-function entry
extern uint32_t g_debug_last_store_pc;      // pc of the store in progress (generated code, interpreter)
extern uint32_t g_debug_current_func_addr;  // dispatch key of the guest function being run

// Start-up form of the context: zero-filled, the six handler slots pointing at
// the memory bus, ld_last = ld_pending = 32 (the scoreboard's idle state), and
// the GTE words canonical (LZCR = 32, the count for LZCS = 0).
void psx_cpu_state_init(CPUState* ctx);

// Snapshot CPU section: _write fills exactly PSX_CPU_SNAPSHOT_BYTES (gpr, pc,
// hi, lo, cop0, gte_data, gte_ctrl as little-endian u32); _read checks the
// size before it changes anything (1 = restored).
int psx_cpu_snapshot_write(const CPUState* ctx, uint8_t* dst);
int psx_cpu_snapshot_read(CPUState* ctx, const uint8_t* src, uint32_t size);

PSX_EXTERN_C_END
