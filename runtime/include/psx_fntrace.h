// psx_fntrace.h - the function-entry trace: the per-dispatch hook of the BIOS
// dispatch loop, its small rings of recent dispatches and stack movements,
// the armed function-entry ring, and the game-started flag that separates
// BIOS boot from the game for every subsystem.
//
// The game starts at the first dispatch of the game executable's entry
// (compared physically) or, once a reference image of the game's text is
// registered, of any address in the game's text with a valid translation.
// Emulation thread only; readers of the rings (crash and exit reports) read
// them without locks and tolerate a record being written.
#pragma once
#include <cstdint>

struct CPUState;

//---- the hook ------------------------------------------------------------------------------------
void fntrace_record(CPUState* ctx, uint32_t address);   // every address the loop is about to run

//---- game start ----------------------------------------------------------------------------------
void     fntrace_set_game_range(uint32_t entry_pc);     // clears the flag; remembers the entry (physical)
uint32_t fntrace_is_game_started(void);
void     fntrace_restore_game_started(uint32_t started); // snapshot load: no start actions
void     fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t address);   // the rule alone
void     fntrace_mark_game_started(CPUState* ctx);       // the start actions, once
// Non-zero while the entry is known and the game has not started: lets a hot
// path (the interpreter's jumps) test the rule inline.
extern uint32_t g_fntrace_start_watch;
static inline void fntrace_note_jump(CPUState* ctx, uint32_t address)
{
    if (g_fntrace_start_watch) fntrace_maybe_mark_game_started(ctx, address);
}

// Snapshot section of the flag: one u32, 1 when started; on load the first byte decides.
inline constexpr uint32_t FNTRACE_SNAPSHOT_BYTES = 4;
int fntrace_snapshot_write(uint8_t* dst);
int fntrace_snapshot_read(const uint8_t* src, uint32_t size);

//---- arming the function-entry ring --------------------------------------------------------------
// 0 clears the list and record-all; 0xFFFFFFFF sets record-all; any other
// address is appended unless present or 32 are armed.
void     fntrace_arm(uint32_t address);
void     fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t index);   // 0 past the end
// True when function entries are recorded (an address armed, record-all, or
// PSX_FNTRACE_ALL): every dispatch then matters to the ring.
bool     fntrace_armed(void);
void     fntrace_clear(void);               // rewinds the function-entry ring
// Arms from a list in the named environment variable: separators tab, newline,
// CR, space, comma, semicolon; ALL (any case) sets record-all; numbers in
// decimal, 0-octal or 0x-hex act as fntrace_arm; other words are skipped.
void     fntrace_arm_from_env(const char* variable);

//---- rings ---------------------------------------------------------------------------------------
struct FntraceDispTail {
    uint64_t cycle;
    uint32_t pc, ra, sp;
};
inline constexpr uint32_t FNTRACE_DISP_TAIL = 128;
extern FntraceDispTail g_disp_tail[FNTRACE_DISP_TAIL];
extern uint64_t g_disp_tail_seq;

// A move of $sp into another 64 KiB region.
struct FntraceSpDom {
    uint64_t seq, cycle;
    uint32_t prev_sp, new_sp, pc, ra, tcb, frame;
};
inline constexpr uint32_t FNTRACE_SPDOM_RING = 512;
extern FntraceSpDom g_spdom_ring[FNTRACE_SPDOM_RING];
extern uint64_t g_spdom_seq;

struct FntraceEntry {
    uint32_t frame, pc, ra, a0, a1, a2, a3, s3, sp;
};
inline constexpr uint32_t FNTRACE_RING_ENTRIES = 4194304;   // allocated on first record
extern FntraceEntry* g_fntrace_ring;                          // null until then
extern uint64_t g_fntrace_seq;

// Start-up state: not started, no entry, rings and arming empty, the
// instruction-log freeze released.
void fntrace_reset(void);
