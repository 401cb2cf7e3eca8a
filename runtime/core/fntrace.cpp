// fntrace.cpp - the function-entry trace and game-start detection.
//
// Design notes
//  (1) fntrace_record runs for every dispatch, so its default path is a fixed
//      sequence of stores and flag tests; the armed list is searched only when
//      record-all is off and something is armed.
//  (2) The function-entry ring is 4,194,304 records (about 144 MiB); it is
//      allocated the first time a record is written, so a run that never arms
//      anything never pays for it. Should the allocation fail, recording is
//      off for the rest of the run (said once).
//  (3) The start actions run once: the flag is cleared only by
//      fntrace_set_game_range (start-up) and set or restored otherwise.
// Sections: state, services, game start, the hook, arming, snapshot, reset.
#include "psx_fntrace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disc/cdrom.h"
#include "pst_bytes.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_interp_probes.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"

//---- state ---------------------------------------------------------------------------------------
FntraceDispTail g_disp_tail[FNTRACE_DISP_TAIL];
// Running total, not an index: the slot is this value masked with the ring size minus one, so the
// size must stay a power of two. The other two rings are addressed the same way.
uint64_t g_disp_tail_seq;
FntraceSpDom g_spdom_ring[FNTRACE_SPDOM_RING];
uint64_t g_spdom_seq;
FntraceEntry* g_fntrace_ring;
uint64_t g_fntrace_seq;

// Nonzero while a game entry is known and the game has not started; every function here that
// changes either condition updates it too.
uint32_t g_fntrace_start_watch;

static uint32_t s_game_started;
static uint32_t s_game_entry_phys;   // 0 = not set
// A stack pointer of 0 can't be told apart from "none seen", so a move away from 0 leaves no
// record.
static uint32_t s_spdom_prev_sp;     // 0 = none seen yet
static uint64_t s_last_flat;

static constexpr uint32_t ARM_MAX = 32;
static uint32_t s_arm_targets[ARM_MAX];
static uint32_t s_arm_count;
static uint32_t s_arm_record_all;
// -1 means not read yet, then 0 or 1. fntrace_reset leaves it alone, so a later change of the
// variable has no effect.
static int32_t  s_env_all = -1;      // PSX_FNTRACE_ALL, read once
static uint32_t s_ring_failed;       // see (2)

//---- game start ----------------------------------------------------------------------------------
void fntrace_set_game_range(uint32_t entry_pc)
{
    s_game_started = 0;
    s_game_entry_phys = entry_pc & 0x1FFFFFFF;
    g_fntrace_start_watch = s_game_entry_phys != 0;
}

uint32_t fntrace_is_game_started(void) { return s_game_started; }
// Sets the flag without running the start actions, so restoring a started game does not clear
// memory or notify the disc code again. The watch comes back only if the game had not started and
// an entry is set.
void fntrace_restore_game_started(uint32_t started)
{
    s_game_started = started ? 1 : 0;
    g_fntrace_start_watch = !s_game_started && s_game_entry_phys != 0;
}

void fntrace_mark_game_started(CPUState* ctx)
{
    if (s_game_started) return;   // see (3)
    // Set before the actions below, so a nested call made while they run returns at once.
    s_game_started = 1;
    g_fntrace_start_watch = 0;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    boot_state_trigger_capture(ctx);
}

// Two ways to count as started: the address equals the entry in any mirror (0x80010000 and
// 0x00010000 both mask to 0x00010000), or it lies in registered game text that passes the native
// check. With no entry set, neither applies.
static inline void game_start_rule(CPUState* ctx, uint32_t a)
{
    if (s_game_started || s_game_entry_phys == 0) return;
    if ((a & 0x1FFFFFFF) == s_game_entry_phys ||
        (dirty_ram_text_image_registered() && psx_game_address_in_text(a) && psx_game_text_native_ok(a)))
        fntrace_mark_game_started(ctx);
}

void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t address) { game_start_rule(ctx, address); }

//---- the hook ------------------------------------------------------------------------------------
static bool record_all_from_env(void)
{
    if (s_env_all < 0) {
        const char* e = std::getenv("PSX_FNTRACE_ALL");
        // Unset, empty or starting with '0' means off, so "0x1" is off as well, while "1" or "yes"
        // is on.
        s_env_all = (e != nullptr && e[0] != '\0' && e[0] != '0') ? 1 : 0;
    }
    return s_env_all != 0;
}

// Compares the full address without masking: arming 0x80010000 does not match a dispatch to
// 0x00010000.
static bool armed(uint32_t a)
{
    for (uint32_t i = 0; i < s_arm_count; i++)
        if (s_arm_targets[i] == a) return true;
    return false;
}

static bool ring_ready(void)
{
    if (g_fntrace_ring != nullptr) return true;
    // A failed allocation is remembered, so later dispatches neither retry it nor repeat the
    // message.
    if (s_ring_failed) return false;
    g_fntrace_ring = static_cast<FntraceEntry*>(std::calloc(FNTRACE_RING_ENTRIES, sizeof(FntraceEntry)));
    if (g_fntrace_ring == nullptr) {
        s_ring_failed = 1;
        std::fprintf(stderr, "vandrosel runtime: fntrace: cannot allocate the function-entry ring (%zu bytes); "
                             "function-entry recording is off\n",
                     static_cast<size_t>(FNTRACE_RING_ENTRIES) * sizeof(FntraceEntry));
        return false;
    }
    return true;
}

// The word at 0x108 names the process block, whose first word is the current TCB.
static uint32_t current_tcb(CPUState* ctx)
{
    const uint32_t pcb = ctx->read32(0x108);
    // The pointer is masked to a physical address before the read; a null pointer gives 0 rather
    // than the word at address 0.
    return pcb ? ctx->read32(pcb & 0x1FFFFFFF) : 0;
}

void fntrace_record(CPUState* ctx, uint32_t a)
{
    // Read before the mod hook runs, so the records below carry ra and sp as they were on entry.
    const uint32_t ra = ctx->gpr[PSX_REG_RA], sp = ctx->gpr[PSX_REG_SP];
    mod_runtime_on_dispatch(a);

    FntraceDispTail& d = g_disp_tail[g_disp_tail_seq & (FNTRACE_DISP_TAIL - 1)];
    d.cycle = psx_get_cycle_count();
    d.pc = a;
    d.ra = ra;
    d.sp = sp;
    ++g_disp_tail_seq;

    // The XOR exceeds 0xFFFF only if the upper halves differ: 0x801FFF00 to 0x801EFF00 gives
    // 0x10000 and is recorded, 0x801FFFF0 to 0x801F0000 gives 0xFFF0 and is not.
    if ((s_spdom_prev_sp ^ sp) > 0xFFFF) {   // another 64 KiB region
        if (s_spdom_prev_sp != 0) {
            FntraceSpDom& r = g_spdom_ring[g_spdom_seq & (FNTRACE_SPDOM_RING - 1)];
            r.seq = g_spdom_seq;
            r.cycle = d.cycle;
            r.prev_sp = s_spdom_prev_sp;
            r.new_sp = sp;
            r.pc = a;
            r.ra = ra;
            r.tcb = current_tcb(ctx);
            r.frame = static_cast<uint32_t>(s_frame_count);
            ++g_spdom_seq;
        }
        s_spdom_prev_sp = sp;
    }

    if (text_xlate_active()) text_xlate_on_dispatch(ctx, a);
    if (parity_trace_is_armed()) parity_trace_record(0, a, ra, sp, a, traps_parity_rw, ctx);   // target = entry: the trigger compares it
    // Compares a running counter with its last seen value, so several bails between two dispatches
    // produce one record, made at the next dispatch.
    if (g_psx_bail_flattened != s_last_flat) {
        s_last_flat = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, a, ra);
    }
    // Stays ahead of the freeze and arming tests, so start detection works when nothing is being
    // recorded.
    game_start_rule(ctx, a);

    // Sampled before the freeze is set, so the dispatch into the first 0x40 bytes that triggers it
    // can still be recorded; later ones are dropped while the flag stays set.
    const uint32_t was_frozen = g_insn_log_frozen != 0;
    if ((a & 0x1FFFFFFF) < 0x40) g_insn_log_frozen = 1;

    if (was_frozen) return;
    if (!(s_arm_record_all || record_all_from_env()) && (s_arm_count == 0 || !armed(a))) return;
    // Tested last, so the ring is allocated only once a record is really due.
    if (!ring_ready()) return;
    FntraceEntry& e = g_fntrace_ring[g_fntrace_seq & (FNTRACE_RING_ENTRIES - 1)];
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.pc = a;
    e.ra = ra;
    e.a0 = ctx->gpr[4];
    e.a1 = ctx->gpr[5];
    e.a2 = ctx->gpr[6];
    e.a3 = ctx->gpr[7];
    e.s3 = ctx->gpr[19];
    e.sp = sp;
    ++g_fntrace_seq;
}

//---- arming --------------------------------------------------------------------------------------
void fntrace_arm_clear(void)
{
    std::memset(s_arm_targets, 0, sizeof s_arm_targets);
    s_arm_count = 0;
    s_arm_record_all = 0;
}

void fntrace_arm(uint32_t address)
{
    if (address == 0) {
        fntrace_arm_clear();
        return;
    }
    if (address == 0xFFFFFFFFu) {
        s_arm_record_all = 1;
        return;
    }
    // Duplicates are ignored, and so is any new address once 32 are held, without a message.
    if (armed(address) || s_arm_count >= ARM_MAX) return;
    s_arm_targets[s_arm_count++] = address;
}

uint32_t fntrace_arm_count(void) { return s_arm_count; }
bool fntrace_armed(void) { return s_arm_count != 0 || s_arm_record_all || record_all_from_env(); }
// 0 is unambiguous as "no such index", because fntrace_arm treats address 0 as a clear and never
// stores it.
uint32_t fntrace_arm_get(uint32_t index) { return index < s_arm_count ? s_arm_targets[index] : 0; }
// Only the count restarts; the ring stays allocated and its old records are overwritten as new
// ones arrive.
void fntrace_clear(void) { g_fntrace_seq = 0; }

static inline bool arm_separator(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';';
}

// Adds to what is already armed. Entries apply from left to right, so a 0 in the list drops
// everything before it, "ALL" included.
void fntrace_arm_from_env(const char* variable)
{
    const char* text = variable ? std::getenv(variable) : nullptr;
    if (text == nullptr) return;
    const char* p = text;
    while (*p) {
        if (arm_separator(*p)) {
            ++p;
            continue;
        }
        const char* end = p;
        while (*end && !arm_separator(*end)) ++end;
        const size_t len = static_cast<size_t>(end - p);
        if (len == 3 && std::toupper(static_cast<unsigned char>(p[0])) == 'A' &&
            std::toupper(static_cast<unsigned char>(p[1])) == 'L' &&
            std::toupper(static_cast<unsigned char>(p[2])) == 'L') {
            s_arm_record_all = 1;
        } else if (std::isdigit(static_cast<unsigned char>(p[0]))) {
            char word[32];
            if (len < sizeof word) {
                std::memcpy(word, p, len);
                word[len] = '\0';
                char* stop = nullptr;
                // Base 0 takes the radix from the prefix: "0x100" is 256, "100" is 100 and "010"
                // is octal 8.
                const unsigned long long v = std::strtoull(word, &stop, 0);
                // The whole entry must be consumed, so "0x100z" is ignored rather than armed as
                // 0x100.
                if (stop == word + len && v <= 0xFFFFFFFFull) fntrace_arm(static_cast<uint32_t>(v));
            }
        }
        p = end;   // anything else is skipped up to the next separator
    }
}

//---- snapshot ------------------------------------------------------------------------------------
int fntrace_snapshot_write(uint8_t* dst)
{
    PstWriter w = pst_writer(dst, FNTRACE_SNAPSHOT_BYTES);
    // Only the started flag is saved; the entry address must come from fntrace_set_game_range.
    return dst != nullptr && pst_w_u32(&w, s_game_started ? 1 : 0);
}

int fntrace_snapshot_read(const uint8_t* src, uint32_t size)
{
    if (src == nullptr || size < 1) return 0;
    fntrace_restore_game_started(src[0]);
    return 1;
}

//---- reset ---------------------------------------------------------------------------------------
void fntrace_reset(void)
{
    s_game_started = 0;
    s_game_entry_phys = 0;
    g_fntrace_start_watch = 0;
    s_spdom_prev_sp = 0;
    // Takes the current count rather than 0, so bails from before the reset are not reported at
    // the next dispatch.
    s_last_flat = g_psx_bail_flattened;
    g_insn_log_frozen = 0;
    g_disp_tail_seq = 0;
    g_spdom_seq = 0;
    g_fntrace_seq = 0;
    fntrace_arm_clear();
}
