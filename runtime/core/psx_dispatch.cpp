// psx_dispatch.cpp - the BIOS-side dispatch loop: turns the guest address that
// generated code handed back through pc into a call of the right native
// function, and decides when a dispatch level is finished.
//
// Design notes
//  (1) The table searched is the active backend's; its size, the BIOS shell's
//      RAM copy window and the kernel copy window (the image's kbless_*
//      fields) all come from the backend record, never from constants here.
//  (2) A dispatch level nests on the host stack only through
//      psx_dispatch_call, exception entry and direct calls of generated
//      code. Every level leaves g_psx_dispatch_depth as it found it.
//  (3) The call contract: a level entered with an expected return ret ends
//      when control comes back to ret on the same stack. A native return that
//      breaks the contract sets the call bail; nested levels return at once
//      and the outermost level clears it and continues at the new pc.
//  (4) Nothing in these frames owns a destructor: the scheduler's and the
//      exception level's restart points may unwind them with longjmp.
//  (5) A level entered with an expected return is the innermost call level
//      (g_psx_call_level) while it runs. The guest may leave it by another
//      route (a longjmp to an outer frame, a program restarting itself) and
//      never come back to ret; the interpreter then refuses to nest a new
//      call on top of it (dispatch_nonlocal_call), and the call bail unwinds
//      the abandoned levels, so their host frames never pile up.
// Sections: helpers, trampolines, one dispatch, the loop.
#include <cstring>

#include "core/dirty_ram_interp_internal.h"
#include "psx_bios_backend.h"
#include "psx_bios_hle.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_fntrace.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_scheduler.h"
#include "psx_timing.h"

uint32_t g_psx_dispatch_depth;
uint32_t g_psx_call_bail;
uint64_t g_psx_bail_first, g_psx_bail_flattened, g_psx_bail_resolved;
uint64_t g_dispatch_static_hits;
PsxCallLevel g_psx_call_level;
uint64_t g_psx_call_releases;

//---- helpers -------------------------------------------------------------------------------------
static const PsxBiosDispatchTable k_no_table = {nullptr, 0, 0, 0, 0};

static const PsxBiosDispatchTable* bios_table(void)
{
    const PsxBiosBackend* b = psx_bios_active;
    return (b && b->dispatch_table) ? b->dispatch_table : &k_no_table;
}

static inline bool in_window(uint32_t x, uint32_t lo, uint32_t len) { return x - lo < len; }

// The record of key in t (sorted by key), or none. Dispatches ask for the
// same few keys over and over (a printf's conversions, its helpers), so the
// answers are remembered in a small direct-mapped memo while the same table
// is installed.
static const PsxBiosDispatchEntry* bios_lookup(const PsxBiosDispatchTable* t, uint32_t key)
{
    struct Memo {
        uint32_t key;     // 0xFFFFFFFF: empty (keys are physical addresses)
        uint32_t index;   // t->count: no record
    };
    static Memo s_memo[512];
    static const PsxBiosDispatchEntry* s_memo_entries;
    static uint32_t s_memo_count;
    if (s_memo_entries != t->entries || s_memo_count != t->count) {
        for (Memo& m : s_memo) m.key = 0xFFFFFFFFu;
        s_memo_entries = t->entries;
        s_memo_count = t->count;
    }
    Memo& m = s_memo[((key >> 2) ^ (key >> 11)) & 511];
    if (m.key != key) {
        uint32_t lo = 0, hi = t->count;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (t->entries[mid].key < key) lo = mid + 1;
            else hi = mid;
        }
        m.key = key;
        m.index = (lo < t->count && t->entries[lo].key == key) ? lo : t->count;
    }
    return m.index < t->count ? &t->entries[m.index] : nullptr;
}

static inline bool in_scratchpad(uint32_t sp) { return sp - 0x1F800000 < 0x400; }

int psx_dispatch_kernel_translated(uint32_t address)
{
    if (dirty_ram_forced_interp()) return 0;
    const PsxBiosDispatchTable* t = bios_table();
    if (t->count == 0) return 0;
    const uint32_t key = address & 0x1FFFFFFF & g_psx_ram_mask;
    if (in_window(key, t->shell_ram_lo, t->shell_len)) return 1;   // the shell's own rules decide there
    // The table's answers for the kernel area's words, remembered (0 not
    // asked, 1 no record, 2 a record) while the same table is installed:
    // kernel runs ask at every transfer they follow.
    static uint8_t s_seen[0x10000 / 4];
    static const PsxBiosDispatchEntry* s_seen_entries;
    static uint32_t s_seen_count;
    if (s_seen_entries != t->entries || s_seen_count != t->count) {
        std::memset(s_seen, 0, sizeof s_seen);
        s_seen_entries = t->entries;
        s_seen_count = t->count;
    }
    const bool cached = key < 0x10000 && (key & 3) == 0;
    uint8_t found = cached ? s_seen[key >> 2] : 0;
    if (found == 0) {
        found = bios_lookup(t, key) != nullptr ? 2 : 1;
        if (cached) s_seen[key >> 2] = found;
    }
    if (found == 1) return 0;
    const uint32_t kernel_lo = psx_bios_image.kbless_ram_lo;
    const uint32_t kernel_len = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    const bool kernel_key = kernel_len != 0 && in_window(key, kernel_lo, kernel_len);
    return !kernel_key || psx_kernel_bless_dispatchable(key);
}

// The stack of a level that reached its expected return: both stack pointers
// on the same side of the scratchpad must be equal; when exactly one lies in
// the scratchpad (a handler switched stacks), $ra must equal ret.
static bool stack_matches(const CPUState* ctx, uint32_t entry_sp, uint32_t ret)
{
    const uint32_t sp = ctx->gpr[PSX_REG_SP];
    if (in_scratchpad(entry_sp) == in_scratchpad(sp)) return sp == entry_sp;
    return ctx->gpr[PSX_REG_RA] == ret;
}

bool psx_call_level_left(uint32_t sp)
{
    if (!g_psx_call_level.active) return false;
    const uint32_t entry = g_psx_call_level.sp;
    return in_scratchpad(entry) == in_scratchpad(sp) && sp >= entry;
}

//---- trampolines ---------------------------------------------------------------------------------
static inline int32_t sext16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

// The A0/B0/C0 call vectors hold one of two four-instruction forms that load
// $t0 and jump to it. They are executed here, each instruction fetched and
// charged as generated code would, instead of being dispatched.
static bool run_vector_trampoline(CPUState* ctx, uint32_t a, uint32_t phys)
{
    const uint32_t w0 = ctx->read32(phys), w1 = ctx->read32(phys + 4);
    const uint32_t w2 = ctx->read32(phys + 8), w3 = ctx->read32(phys + 12);
    uint32_t target;
    uint32_t masks[4];
    if ((w0 >> 16) == 0x3C08 && (w1 >> 16) == 0x2508 && w2 == 0x01000008 && w3 == 0) {
        target = (w0 << 16) + static_cast<uint32_t>(sext16(w1));   // LUI/ADDIU $t0; JR $t0; NOP
        masks[0] = masks[1] = masks[2] = 1u << PSX_REG_T0;
        masks[3] = 0;
    } else if ((w0 >> 16) == 0x2408 && w1 == 0x01000008 && w2 == 0 && w3 == 0) {
        target = static_cast<uint32_t>(sext16(w0));                 // ADDIU $t0,$zero; JR $t0; NOP; NOP
        masks[0] = masks[1] = 1u << PSX_REG_T0;
        masks[2] = masks[3] = 0;
    } else {
        return false;
    }
    for (uint32_t i = 0; i < 4; i++) {
        psx_icache_fetch(ctx, a + 4 * i);
        psx_cyc_step(ctx, masks[i]);
    }
    ctx->gpr[PSX_REG_T0] = target;
    ctx->pc = target;
    return true;
}

//---- one dispatch --------------------------------------------------------------------------------
// Runs the code at a once; leaves the continuation (or 0) in pc.
static void dispatch_one(CPUState* ctx, uint32_t a, uint32_t ret)
{
    const uint32_t phys = a & 0x1FFFFFFF;
    const bool ram = (a & 0x1F800000) == 0;
    fntrace_record(ctx, a);
    if (g_debug_fn_entry_hook != 0) debug_server_log_call_entry_cpu();   // the debug server listens
    if (g_debug_dispatch_hook != 0 && ram) debug_server_dirty_break_maybe_pause(a, ctx);   // a debug client armed it
    ctx->pc = 0;

    if (g_psx_mod_guest_functions && psx_mod_dispatch_guest_function(ctx, a)) return;
    if (g_psx_bios_hle_hook && g_psx_bios_hle_hook(ctx, phys)) {
        ctx->pc = ctx->gpr[PSX_REG_RA];
        return;
    }
    if (((phys & 0x1FFFFFEF) == 0xA0 || phys == 0xC0) && run_vector_trampoline(ctx, a, phys)) return;
    if (g_psx_func_override_hook && g_psx_func_override_hook(ctx, phys)) {
        ctx->pc = ctx->gpr[PSX_REG_RA];
        return;
    }

    const PsxBiosDispatchTable* t = bios_table();
    const bool started = fntrace_is_game_started();
    const bool shell = in_window(phys, t->shell_ram_lo, t->shell_len);
    if (shell && started) {
        dirty_ram_text_native_ok(phys);
        if (dirty_ram_dispatch(ctx, a, ret)) return;
    } else if (shell && dirty_ram_text_native_ok(phys)) {
        if (dirty_ram_dispatch(ctx, a, ret)) return;
    } else if (psx_game_address_in_text(a) && dirty_ram_is_dirty(phys)) {
        if (dirty_ram_dispatch(ctx, a, ret)) return;
    }

    // The key under which the table knows the code at a.
    const uint32_t kernel_lo = psx_bios_image.kbless_ram_lo;
    const uint32_t kernel_len = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    const uint32_t kernel_src = 0x1FC00000 + psx_bios_image.kbless_rom_off;
    uint32_t key;
    if (ram) {
        key = phys & g_psx_ram_mask;
        if (in_window(key, t->shell_ram_lo, t->shell_len)) key = key - t->shell_ram_lo + t->shell_rom_phys;
    } else if (kernel_len != 0 && in_window(phys, kernel_src, kernel_len)) {
        key = phys - kernel_src + kernel_lo;
    } else {
        key = phys;
    }

    // PSX_FORCE_INTERP: no translation runs, the BIOS's included.
    const PsxBiosDispatchEntry* e = dirty_ram_forced_interp() ? nullptr : bios_lookup(t, key);
    const bool kernel_key = kernel_len != 0 && in_window(key, kernel_lo, kernel_len);
    if (e != nullptr && kernel_key && !psx_kernel_bless_dispatchable(key)) e = nullptr;
    if (e == nullptr) {
        // No translation: the dirty-RAM dispatch, then (with the interpreter
        // backend) the interpreter for ROM and kernel code.
        if (!dirty_ram_dispatch(ctx, a, ret) && !psx_interp_backend_miss(ctx, a, ret))
            psx_unknown_dispatch(ctx, a, key);
        return;
    }

    // Code entered through the table never passes the dirty-RAM dispatch,
    // which runs the plug-ins' function-entry hooks for everything else.
    if (g_psx_mod_function_entry_hooks && psx_mod_function_entry(ctx, a)) return;
    g_debug_current_func_addr = key;
    debug_server_trace_dispatch(key);
    bool check_segment = true;
    uint32_t canonical = key;
    if (!kernel_key) {
        if (in_window(key, t->shell_rom_phys, t->shell_len) && t->shell_len != 0)
            canonical = 0x80000000u | (key - t->shell_rom_phys + t->shell_ram_lo);   // KSEG0 shell copy
        else if (in_window(key, 0x1FC00000, PSX_BIOS_ROM_BYTES))
            canonical = key | 0xA0000000u;                                          // KSEG1 ROM
        else
            check_segment = false;
    }
    if (check_segment && (a ^ canonical) > 0x1FFFFFFF)
        psx_segment_miss_record_kind(a, canonical, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_SP],
                                     static_cast<uint32_t>(s_frame_count), 1);
    e->fn(ctx);
    ++g_dispatch_static_hits;
}

//---- the loop ------------------------------------------------------------------------------------
// The loop proper; psx_dispatch_impl keeps the innermost call level around it.
static void dispatch_loop(CPUState* ctx, uint32_t address, uint32_t ret, uint32_t entry_depth, uint32_t entry_sp)
{
    uint32_t a = address;
    for (;;) {
        dispatch_one(ctx, a, ret);
        psx_rfe_escape_check(ctx);

        if (g_psx_call_bail) {
            if (ret != 0 && ctx->pc == ret && ctx->gpr[PSX_REG_SP] == entry_sp) {
                g_psx_call_bail = 0;
                ++g_psx_bail_resolved;
                break;
            }
            if (entry_depth != 0) {
                g_psx_dispatch_depth = entry_depth;
                return;
            }
            g_psx_call_bail = 0;
            ++g_psx_bail_flattened;
            a = ctx->pc;
            continue;
        }
        if (ctx->pc != 0) {
            if (ret != 0 && ctx->pc == ret && stack_matches(ctx, entry_sp, ret)) break;
            a = ctx->pc;
            continue;
        }
        // pc = 0: a native return without continuation.
        if (ret == 0) {
            g_psx_dispatch_depth = entry_depth;
            if (entry_depth == 0) psx_check_interrupts(ctx);
            return;
        }
        if (ctx->gpr[PSX_REG_SP] == entry_sp && ctx->gpr[PSX_REG_RA] == ret) break;
        ctx->pc = ctx->gpr[PSX_REG_RA];
        g_psx_call_bail = 1;
        ++g_psx_bail_first;
        if (entry_depth != 0) {
            g_psx_dispatch_depth = entry_depth;
            return;
        }
        g_psx_call_bail = 0;
        ++g_psx_bail_flattened;
        a = ctx->pc;
    }
    // Returning to the caller of a call with an expected return.
    g_psx_dispatch_depth = entry_depth;
    ctx->pc = 0;
    if (entry_depth == 0) {
        psx_check_interrupts_at(ctx, ret);
        if (ctx->pc == ret) ctx->pc = 0;
    }
}

void psx_dispatch_impl(CPUState* ctx, uint32_t address, uint32_t ret)
{
    const uint32_t entry_depth = g_psx_dispatch_depth++;
    const uint32_t entry_sp = ctx->gpr[PSX_REG_SP];
    if (ret == 0) {
        dispatch_loop(ctx, address, ret, entry_depth, entry_sp);
        return;
    }
    const PsxCallLevel outer = g_psx_call_level;
    g_psx_call_level = PsxCallLevel{1, entry_sp};
    dispatch_loop(ctx, address, ret, entry_depth, entry_sp);
    g_psx_call_level = outer;
}
