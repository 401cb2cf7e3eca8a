// psx_bios_hle.h - BIOS call emulation and the boot skip: the hook of the
// BIOS dispatch loop, its call record ring, and the plan that turns the
// player's and the title's requests and the image's anchors into the two
// switches.
//
// When set, the hook sees every dispatched physical address first; non-zero
// means it performed the call and the loop continues at $ra. It is null while
// neither event emulation nor the boot skip is on. The B0 event functions
// (DeliverEvent, OpenEvent, CloseEvent, TestEvent, EnableEvent, DisableEvent)
// are performed natively on the kernel's event blocks in guest RAM when the
// active image names the address event callbacks return to; the call of the
// BIOS shell returns at once, once, when the image names the shell's entry.
// Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

extern int (*g_psx_bios_hle_hook)(CPUState* ctx, uint32_t phys);

// The hook: 1 performed (continue at $ra), 0 the BIOS code runs.
int bios_hle_dispatch(CPUState* ctx, uint32_t phys);

// Installs or removes the hook as far as the active image supports the
// requests; the shell may be skipped once more. BIOS activation calls (0, 0).
void psx_bios_hle_configure(uint32_t event_hle, uint32_t boot_skip);
uint32_t psx_bios_hle_enabled(void);
uint32_t psx_bios_hle_boot_skip_enabled(void);
uint32_t psx_bios_hle_boot_turbo_active(void);   // boot skip on and the game not started yet
const char* psx_bios_hle_backend_name(void);     // "HLE (LLE fallback)" or "LLE (recompiled BIOS)"

//---- the plan ------------------------------------------------------------------------------------
struct PsxBiosHlePlanInput {
    uint32_t event_hle_requested;
    uint32_t keep_intro;
    uint32_t fast_boot_requested;
    uint32_t image_supports_event_hle;   // the image has a DeliverEvent return address
    uint32_t image_supports_boot_skip;   // the image has a shell entry
    uint32_t entry_pc_known;             // the title's entry pc is configured
};
struct PsxBiosHlePlan {
    uint32_t event_hle_on;
    uint32_t boot_skip_on;
    uint32_t event_hle_unsupported;      // requested, the image cannot
    uint32_t boot_skip_unsupported;      // requested, the image cannot
};
PsxBiosHlePlan psx_bios_hle_plan(const PsxBiosHlePlanInput& in);

//---- call records --------------------------------------------------------------------------------
enum : uint8_t { PSX_HLE_RECORDED = 0, PSX_HLE_EMULATED = 1, PSX_HLE_BOOT_SKIP = 2 };

struct PsxHleRecord {
    uint64_t seq;
    uint64_t first_cycle, last_cycle;
    uint32_t kind;          // 0xA0, 0xB0, 0xC0, or the shell entry for the boot skip
    uint32_t function;      // $t1
    uint32_t a0, a1, a2, a3, ra;
    uint32_t result;        // $v0 when emulated, else 0
    uint32_t repeat;
    uint32_t tcb;           // current thread control block
    uint8_t  handling;      // PSX_HLE_*
    uint8_t  in_exception;  // inside a runtime-entered exception
};
inline constexpr uint32_t PSX_HLE_RING = 16384;

// Appends a record, or counts a repeat of one of the newest 8 that matches.
void hle_record(uint32_t kind, uint32_t function, CPUState* ctx, uint32_t result, uint8_t handling);
// Sets the status of the event block indexed by $a0 unless the block is free (0).
void hle_set_event_status(CPUState* ctx, uint32_t table, uint32_t status);
uint64_t psx_hle_ring_seq(void);
const PsxHleRecord* psx_hle_ring_entry(uint64_t seq);   // null when not (or no longer) in the ring
// Start-up state: switches off, hook removed, ring empty.
void psx_bios_hle_reset(void);
