// psx_interp_probes.h - diagnostic records of the interpreter and of the
// compiled calls nested inside it.
//
// Four records, none of which changes guest behaviour: per-frame call
// counters of two game functions, the mixed-depth call probe ("xprobe") that
// watches calls between interpreted and compiled code (and, once armed, ends
// the process when a frame crosses too often or nests the host stack too
// deeply), the call/return watch ring of interpreted JALR calls, and the
// instruction-log marker with its freeze controls. The dispatcher and the
// nested-call rules feed them; the crash report and the debug server read
// them. A frame is the low 32 bits of the vblank count; times are guest
// cycles. Emulation thread only; readers on other threads accept torn values.
//
// Every JSON writer here takes (buffer, size bytes) and returns the number of
// bytes it wrote before the terminating NUL. It never writes past size bytes:
// when the text does not fit it is cut at the buffer's end (the output is
// then a prefix of the full text), it is NUL-terminated whenever size > 0,
// and a size of 0 (or a null buffer) writes nothing and returns 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_interrupts.h"

struct CPUState;

// The frame number every probe record carries: the low 32 bits of the vblank count.
static inline uint32_t dirty_ram_probe_frame(void) { return static_cast<uint32_t>(g_vblank_raise_count); }

//---- per-frame call counters ---------------------------------------------------------------------
inline constexpr uint32_t PSX_SITE_HISTORY = 32;       // closed frames kept per counter
inline constexpr uint32_t PSX_SITE_NO_FRAME = 0xFFFFFFFFu;

struct PsxSiteFrame {
    uint32_t frame;
    uint32_t count;      // calls counted in that frame
    uint64_t cycle;      // guest cycle at which the frame was closed
};
struct PsxSiteCounter {
    PsxSiteFrame history[PSX_SITE_HISTORY];   // slot = sequence & 31
    uint64_t seq;                             // frames closed so far
    uint32_t cur_count;                       // calls in the current frame
    uint32_t cur_frame = PSX_SITE_NO_FRAME;   // frame being counted; none until the first call
    uint32_t max_per_frame;                   // largest closed-frame count
};

extern PsxSiteCounter g_site_interp;   // nested compiled calls of 0x8001A954 (interp_enter_compiled)
extern PsxSiteCounter g_site_dd954;    // dirty_ram_dispatch calls of 0x8001A954
extern PsxSiteCounter g_site_dd264;    // dirty_ram_dispatch calls of 0x80046264

// Counts one call in the current frame, closing the previous frame into the
// history when the frame moved.
void dirty_ram_site_count(PsxSiteCounter* rec);

// The dispatcher's two counters: one address compare each when neither matches.
static inline void dirty_ram_probe_dispatch(uint32_t address)
{
    if (address == 0x8001A954u)
        dirty_ram_site_count(&g_site_dd954);
    else if (address == 0x80046264u)
        dirty_ram_site_count(&g_site_dd264);
}
// The nested-call counter of interp_enter_compiled.
static inline void dirty_ram_probe_reentry(uint32_t address)
{
    if (address == 0x8001A954u) dirty_ram_site_count(&g_site_interp);
}

// Appends one JSON member line for rec under name:
//   `  "name": {"max_per_frame":M,"cur_frame":F,"cur_count":N,"history":[{"f":..,"n":..,"cyc":..},...]},\n`
// with the newest (up to 32) closed frames oldest first; history items stop
// when fewer than 96 bytes of the buffer remain.
int site_json(char* buf, size_t size, const char* name, const PsxSiteCounter* rec);
// The three counters as "reentry_interp_8001A954", "dispatch_8001A954" and
// "dispatch_80046264" (crash trace dump, 8 KiB buffer).
int dirty_ram_re954_json(char* buf, size_t size);

//---- xprobe --------------------------------------------------------------------------------------
inline constexpr uint32_t PSX_XPROBE_WATCH_MAX = 32;
inline constexpr uint32_t PSX_XSUM_RING = 512;
inline constexpr uint32_t PSX_XDET_RING = 16384;
inline constexpr uint8_t  PSX_XPROBE_OP_PROBE = 6;      // operation index the call note records
inline constexpr uint8_t  PSX_XPROBE_SITE_BEFORE = 20;  // site of a note before the call (21 after)

// One closed (or reported) frame.
struct PsxXprobeSummary {
    uint32_t frame;
    uint32_t crossings;    // watched calls in the frame
    uint32_t calls_a954;   // of those, calls of 0x8001A954
    uint32_t depth_max;    // largest g_mixed_depth
    uint32_t stk_max_kb;   // largest host stack in use, KiB
    uint64_t cycles;       // guest cycles from the frame's first call to the push
};
// One watched call, before or after it ran.
struct PsxXprobeDetail {
    uint64_t cycle;
    uint32_t frame;
    uint32_t ret_pc;       // return pc of the call
    uint32_t target;
    uint32_t ds;           // a0 before the call, v0 after
    uint32_t sp, ra;
    uint32_t stk_kb;       // host stack in use, KiB
    uint32_t istat, imask;
    uint16_t depth;        // g_mixed_depth, saturated at 0xFFFF
    uint8_t  op;           // operation index (0 JAL .. 6 probe)
    uint8_t  site;         // 20 before the call, 21 after
};

extern int32_t g_xprobe_frame_trip;   // crossings per frame that trip; 0 off
extern int32_t g_xprobe_stk_kb;       // host stack KiB that trips; 0 off
extern int32_t g_xprobe_warmup;       // frames below this never trip
extern int32_t g_xprobe_env_done;     // the three PSX_XPROBE_* settings were read or armed
extern PsxXprobeSummary g_xsum[PSX_XSUM_RING];   // slot = g_xsum_seq & 511
extern uint64_t g_xsum_seq;
extern PsxXprobeDetail* g_xdet;       // PSX_XDET_RING records, allocated by the first note; may be null
extern uint64_t g_xdet_seq;

// Clears the tripped flag and sets the three thresholds (debug server). The
// armed values win over the environment, which is then no longer read.
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup);
// Replaces the watch list with the addresses parsed from text (null empties
// it) and stops the environment list from being read. Numbers are decimal,
// octal with a leading 0 or hexadecimal with a leading 0x, separated by
// spaces, tabs, commas or semicolons; each is stored physical (& 0x1FFFFFFF);
// parsing stops at the end, at a character that starts no number, or after
// 32 addresses.
void dirty_ram_xprobe_watch_set(const char* text);
// 1 with *out = the watched address for an index inside the list, else 0
// (*out untouched; out may be null).
int dirty_ram_xprobe_watch_get(uint32_t index, uint32_t* out);
uint32_t dirty_ram_xprobe_watch_count(void);

// Notes one probed call (native overlay shards, around each call they make):
// phase 0 before the call, 1 after. Only watched targets are recorded; the
// list comes from PSX_XPROBE_WATCH on first use unless it was set. May end
// the process through psx_fatal_halt when an armed threshold trips.
void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t ret_pc, uint8_t phase);

// The probe report (crash trace dump 1 MiB, debug server 56,000 bytes). A
// frame being summed is pushed to the summary ring first, so every report
// adds one summary record.
int dirty_ram_xprobe_json(char* buf, size_t size);

//---- call/return watch ---------------------------------------------------------------------------
inline constexpr uint32_t PSX_CALLRET_RING = 64;

// Outcome codes of a watched call.
inline constexpr uint32_t CALLRET_OPEN = 0;                // running, or left by an exception exit
inline constexpr uint32_t CALLRET_FOLLOWED = 1;            // followed in the interpreter: slice, replay or span
inline constexpr uint32_t CALLRET_COMPILED_BAIL = 2;       // compiled callee: the bail is set
inline constexpr uint32_t CALLRET_COMPILED_CONT = 3;       //   it left a continuation
inline constexpr uint32_t CALLRET_COMPILED_BROKEN = 4;     //   it broke the call contract
inline constexpr uint32_t CALLRET_COMPILED_RETURNED = 5;   //   it returned
inline constexpr uint32_t CALLRET_OVERRIDE = 6;            // the function-override hook ran it
inline constexpr uint32_t CALLRET_OVERLAY_BAIL = 7;        // native overlay callee: 7..10 as 2..5
inline constexpr uint32_t CALLRET_OVERLAY_CONT = 8;
inline constexpr uint32_t CALLRET_OVERLAY_BROKEN = 9;
inline constexpr uint32_t CALLRET_OVERLAY_RETURNED = 10;
inline constexpr uint32_t CALLRET_NONLOCAL_BAIL = 11;      // non-local call: its exit code 11..13
inline constexpr uint32_t CALLRET_NONLOCAL_CONT = 12;
inline constexpr uint32_t CALLRET_NONLOCAL_RETURNED = 13;
inline constexpr uint32_t CALLRET_FOLLOWED_LOCAL = 14;     // followed: rd is not 31 or the target is dirty code
inline constexpr uint32_t CALLRET_PUMP_MOVED = 0x100;      // added to 5, 6, 10, 13: the pump after the
                                                           // return moved execution

// One watched call: 24 words, word 0-1 the cycle, 2 the frame, ... 23 the
// current function, in the order below.
struct PsxCallretEntry {
    uint64_t cyc;                          // guest cycle at the call
    uint32_t f;                            // frame
    uint32_t pc, tgt;                      // the JALR and its target
    uint32_t sp_b, ra_b, s0_b, s3_b;       // before the call (ra after linking)
    uint32_t path;                         // outcome code, CALLRET_OPEN until closed
    uint32_t pc_a, ra_a, sp_a, s0_a, s3_a, v0_a;   // after the call (pc_a = ctx pc)
    uint32_t bail, rfe, esc, in_exc;       // bail, RFE escape pending, escape reason, inside an exception
    uint32_t dstatic, dblocks, dexc;       // static dispatches, interpreter blocks, exceptions during it
    uint32_t last_func;                    // g_debug_current_func_addr after the call
};
static_assert(sizeof(PsxCallretEntry) == 24 * 4, "the call/return entry is 24 words");

extern uint32_t g_callret_lo, g_callret_hi;   // guest pc window of watched JALRs; armed when lo < hi
extern uint64_t g_callret_seq;                 // calls opened so far
extern PsxCallretEntry g_callret_ring[PSX_CALLRET_RING];   // slot = sequence & 63

static inline int callret_armed(void) { return g_callret_lo < g_callret_hi; }
// 1 when the JALR at pc must be recorded (one compare while disarmed).
static inline int callret_watches(uint32_t pc)
{
    return g_callret_lo < g_callret_hi && pc >= g_callret_lo && pc < g_callret_hi;
}
// Opens a record before the call is made (before-values, the counters'
// start values, outcome 0); returns its handle for callret_end.
uint64_t callret_begin(const CPUState* ctx, uint32_t pc, uint32_t target);
// Closes the record: the outcome, the state after the call and the counter
// differences. A record the ring has since reused is left alone.
void callret_end(uint64_t handle, const CPUState* ctx, uint32_t outcome);

//---- instruction log -----------------------------------------------------------------------------
// The single-slot latest entry of the interpreter's instruction log.
struct PsxDirtyInsnLogEntry {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0,
        k1, current_tcb, task_ptr, task_mode, task_submode;
    uint32_t frame;
    uint8_t  transferred;
};
extern PsxDirtyInsnLogEntry g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_seq;      // entries written so far

// Freeze controls (set by the debug server): the dispatcher counts its
// meetings with the overlay-candidate address g_insn_freeze_addr (physical,
// 0 = off) and freezes the log when the count reaches g_insn_freeze_nth.
extern uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count;
extern int32_t  g_insn_log_frozen;              // while set the log is not written

// The dispatcher meets an overlay candidate at address (one compare while off).
static inline void dirty_ram_insn_freeze_note(uint32_t address)
{
    if (g_insn_freeze_addr != 0 && (address & 0x1FFFFFFF) == g_insn_freeze_addr) {
        if (++g_insn_freeze_count == g_insn_freeze_nth) g_insn_log_frozen = 1;
    }
}

// Writes the marker {seq, pc, target = value, frame, transferred = kind - 56,
// all else 0} and returns the frame; while the log is frozen writes nothing
// and returns g_insn_log_frozen.
uint32_t dirty_ram_log_marker(uint32_t pc, uint32_t value, uint32_t kind);

//---- lifecycle -----------------------------------------------------------------------------------
// Power-on state of every record above (the detail ring stays allocated; the
// environment settings are read again on next use). Start-up and tests.
void dirty_ram_probes_reset(void);
