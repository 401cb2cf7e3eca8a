// traps.cpp - the guest traps generated code raises (SYSCALL, BREAK, overflow,
// misaligned access, a jump to an address without code), the trap report, and
// the call-bail diagnostics.
//
// Design notes
//  (1) The trap report writes its message and a newline to "psx_crash.txt" in
//      the working directory (mode "w", so the file holds the last fatal trap
//      only), then ends the process through psx_fatal_halt.
//  (2) Messages are built in fixed buffers on the stack: a trap may run with
//      the heap in any state, and no frame here owns a destructor.
//  (3) Every recognised jump stub of an unknown dispatch continues the guest
//      without a report; only code that matches nothing is fatal, and only
//      while the fail-fast switch is on.
//  (4) A general SYSCALL does not nest a host dispatch level for its
//      handler: it sets EPC, Cause and the pushed SR like the console and
//      leaves with pc at the exception vector, so the handler runs in the
//      caller's dispatch level and its return to EPC + 4 (RFE, then a jump)
//      is an ordinary jump there. The interrupted context is guest data (the
//      handler saved it), never a host frame to unwind, so a guest that makes
//      any number of syscalls runs on a bounded host stack.
// Sections: state, trap report, syscalls, fatal traps, unknown dispatch,
// bail ledger.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

//---- state ---------------------------------------------------------------------------------------
uint64_t g_sentinel_reach_traps;
uint32_t g_sentinel_reach_async;
uint32_t g_async_rfe_resume_pc;
uint64_t g_async_rfe_fire_count;

static int s_fail_fast = -1;   // PSX_FAIL_FAST_UNKNOWN_DISPATCH, read once

static PsxBailLedgerEntry s_bail_ledger[PSX_BAIL_LEDGER_ENTRIES];
static uint32_t s_bail_unique;
static uint32_t s_bail_first_latched;
uint32_t g_bail_first_wild_pc, g_bail_first_site_ra, g_bail_first_site_sp, g_bail_first_guest_sp;
uint32_t g_bail_first_frame, g_bail_first_in_exc;
uint32_t g_ra_tw_site, g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp, g_ra_tw_latched;

//---- trap report ---------------------------------------------------------------------------------
void trap_crash(const char* message)
{
    if (FILE* f = std::fopen("psx_crash.txt", "w")) {
        std::fputs(message, f);
        std::fputc('\n', f);
        std::fclose(f);
    }
    psx_fatal_halt(message);
}

static void trap_crashf(const char* fmt, ...) __attribute__((format(printf, 1, 2), noreturn));
static void trap_crashf(const char* fmt, ...)
{
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    trap_crash(msg);
}

//---- syscalls ------------------------------------------------------------------------------------
int psx_syscall(CPUState* ctx)
{
    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    switch (ctx->gpr[PSX_REG_A0]) {
    case 1:   // EnterCriticalSection: $v0 = the previous IEc
        ctx->gpr[PSX_REG_V0] = sr & 1;
        sr &= ~1u;
        ctx->pc = 0;
        g_pc0_reason = 3;
        return 0;
    case 2:   // ExitCriticalSection: IEc and IM2 on
        sr |= 0x401;
        ctx->pc = 0;
        g_pc0_reason = 3;
        return 0;
    case 3:   // ChangeThread
        return psx_syscall_change_thread(ctx);
    default:
        break;
    }
    // Any other number is the general syscall exception, see (4): the
    // exception state is set and the code leaves for the vector in the
    // dispatch level it runs in.
    if (ctx->read32(0x80000080) == 0) {
        psx_scheduler_note_stop_pc(ctx->pc);
        trap_crashf("SYSCALL %u with no handler @ PC=0x%08X", ctx->gpr[PSX_REG_A0], ctx->pc);
    }
    ctx->cop0[PSX_COP0_EPC] = ctx->pc;
    ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & ~0x7Cu) + 0x20;
    sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3F);
    ctx->pc = (sr & (1u << 22)) ? 0xBFC00180 : 0x80000080;
    return 1;
}

//---- fatal traps ---------------------------------------------------------------------------------
void psx_break(CPUState*, uint32_t code, uint32_t pc)
{
    psx_scheduler_note_stop_pc(pc);
    trap_crashf("BREAK @ PC=0x%08X, code=0x%05X", pc, code);
}

void psx_arith_overflow(CPUState* ctx)
{
    psx_scheduler_note_stop_pc(ctx->pc);
    trap_crashf("OVERFLOW @ PC=0x%08X", ctx->pc);
}

void psx_address_error_no_handler(CPUState*, uint32_t code, uint32_t address, uint32_t pc)
{
    psx_scheduler_note_stop_pc(pc);
    trap_crashf("ADDRESS ERROR (%s) @ PC=0x%08X, address 0x%08X, with no exception handler at 0x80000080",
                code == 5 ? "AdES" : "AdEL", pc, address);
}

// The callback table and mask words named in the report are fixed words of
// this title's memory that tell which handler made the access.
void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc)
{
    psx_scheduler_note_stop_pc(pc);
    char msg[1024];
    size_t n = static_cast<size_t>(std::snprintf(
        msg, sizeof msg,
        "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
        "  Callback table at 0x800DFEE0:",
        address, pc, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_V0], ctx->gpr[PSX_REG_A0], ctx->gpr[PSX_REG_T9], 1));
    for (uint32_t i = 0; i < 11 && n < sizeof msg; i++)
        n += static_cast<size_t>(std::snprintf(msg + n, sizeof msg - n, " [%d]=0x%08X", static_cast<int>(i),
                                               ctx->read32(0x800DFEE0 + 4 * i)));
    if (n < sizeof msg)
        std::snprintf(msg + n, sizeof msg - n, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
                      ctx->read32(0x800DFF0C), ctx->gpr[PSX_REG_S0], ctx->gpr[PSX_REG_S1], ctx->gpr[PSX_REG_S2]);
    trap_crash(msg);
}

//---- unknown dispatch ----------------------------------------------------------------------------
static inline int32_t sext16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
static inline uint32_t op_of(uint32_t w) { return w >> 26; }
static inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
static inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
static inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
static inline bool is_jr(uint32_t w, uint32_t r) { return op_of(w) == 0 && (w & 0x3F) == 8 && rs_of(w) == r; }

static size_t append(char* buf, size_t cap, size_t n, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
static size_t append(char* buf, size_t cap, size_t n, const char* fmt, ...)
{
    if (n >= cap) return n;
    va_list ap;
    va_start(ap, fmt);
    const int w = std::vsnprintf(buf + n, cap - n, fmt, ap);
    va_end(ap);
    return w > 0 ? n + static_cast<size_t>(w) : n;
}

[[noreturn]] static void misaligned_dispatch_fatal(CPUState* ctx, uint32_t address)
{
    static char buf[16384];   // one fatal report per process; kept off the guest's host stack
    const size_t cap = sizeof buf;
    const uint32_t aligned = address & ~3u;
    size_t n = append(buf, cap, 0,
                      "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
                      "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
                      "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
                      "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
                      address, aligned, address & 0x1FFFFFFF, ctx->pc, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_T9],
                      ctx->gpr[PSX_REG_V0], ctx->gpr[PSX_REG_A0], ctx->gpr[PSX_REG_A1], ctx->gpr[PSX_REG_A2],
                      ctx->gpr[PSX_REG_A3], ctx->cop0[PSX_COP0_EPC], ctx->cop0[PSX_COP0_SR], ctx->cop0[PSX_COP0_CAUSE]);
    const uint64_t seq = crash_trace_dispatch_seq_get();
    const int tail = seq < 32 ? static_cast<int>(seq) : 32;
    n = append(buf, cap, n, "\n  dispatch_tail (last %d of %llu):\n", tail, static_cast<unsigned long long>(seq));
    for (int i = 0; i < tail; i++)
        n = append(buf, cap, n, "    [%3d] 0x%08X\n", i, crash_trace_dispatch_ring_get(seq - tail + i));
    const uint32_t wanted[2] = {address, aligned};
    for (uint32_t v : wanted) {
        n = append(buf, cap, n, "\n  RAM scan for 0x%08X:\n", v);
        int found = 0;
        for (uint32_t off = 0; off + 4 <= g_psx_ram_size && found < 16; off += 4) {
            uint32_t w;
            std::memcpy(&w, g_psx_ram + off, 4);
            if (w == v) {
                n = append(buf, cap, n, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u | off, w);
                ++found;
            }
        }
        if (!found) n = append(buf, cap, n, "    (not found in live PSX RAM)\n");
    }
    std::fputs(buf, stderr);
    trap_crash(buf);
}

// Follows the jump stubs a computed jump may land on; false when the code
// there matches none of them.
static bool follow_jump_stub(CPUState* ctx, uint32_t address)
{
    const uint32_t w0 = ctx->read32(address), w1 = ctx->read32(address + 4), w2 = ctx->read32(address + 8);
    if (op_of(w0) == 2) {                                                    // J target
        ctx->pc = ((w0 << 2) & 0x0FFFFFFC) | (address & 0xF0000000);
        return true;
    }
    if (op_of(w0) == 9 && rs_of(w0) == 0 && is_jr(w1, rt_of(w0))) {          // ADDIU r,$zero,imm; JR r
        if (op_of(w2) == 9 && rs_of(w2) == 0 && rt_of(w2) != 0)              // delay slot ADDIU rt,$zero,imm2
            ctx->gpr[rt_of(w2)] = static_cast<uint32_t>(sext16(w2));
        ctx->pc = static_cast<uint32_t>(sext16(w0));
        return true;
    }
    if (op_of(w0) == 0x0F) {                                                 // LUI r,hi
        const uint32_t r = rt_of(w0);
        const bool addiu = op_of(w1) == 9, ori = op_of(w1) == 0x0D;
        if ((addiu || ori) && rs_of(w1) == r && rt_of(w1) == r) {
            const uint32_t value = addiu ? (w0 << 16) + static_cast<uint32_t>(sext16(w1)) : (w0 << 16) | (w1 & 0xFFFF);
            if (is_jr(w2, r)) {
                ctx->pc = value;
                return true;
            }
            // Jump table: SLL d,x,2; ADD(U) r,r,d; LW r,off(r); [NOP;] JR r.
            const uint32_t w3 = ctx->read32(address + 12), w4 = ctx->read32(address + 16);
            const uint32_t w5 = ctx->read32(address + 20), w6 = ctx->read32(address + 24);
            const uint32_t d = rd_of(w2), x = rt_of(w2);
            const bool sll = op_of(w2) == 0 && (w2 & 0x3F) == 0 && ((w2 >> 6) & 31) == 2 && rs_of(w2) == 0;
            const bool add = op_of(w3) == 0 && ((w3 & 0x3F) == 0x20 || (w3 & 0x3F) == 0x21) && rd_of(w3) == r &&
                             rs_of(w3) == r && rt_of(w3) == d;
            const bool lw = op_of(w4) == 0x23 && rs_of(w4) == r && rt_of(w4) == r;
            const bool jr = is_jr(w5, r) || (w5 == 0 && is_jr(w6, r));
            if (sll && add && lw && jr) {
                ctx->pc = ctx->read32(value + 4 * ctx->gpr[x] + static_cast<uint32_t>(sext16(w4)));
                return true;
            }
        }
        return false;
    }
    if (is_jr(w0, rs_of(w0))) {                                              // JR rs
        ctx->pc = ctx->gpr[rs_of(w0)];
        return true;
    }
    return false;
}

void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t key)
{
    if (address == 0) {
        ctx->pc = 0;
        g_pc0_reason = 4;
        return;
    }
    if (address == PSX_EXCEPTION_SENTINEL) {
        if (psx_get_in_exception()) {
            ctx->pc = 0;
            psx_exception_longjmp();
        }
        ++g_sentinel_reach_traps;
        if (g_async_rfe_resume_pc != 0) {
            g_sentinel_reach_async = g_async_rfe_resume_pc;
            ++g_async_rfe_fire_count;
            ctx->pc = g_async_rfe_resume_pc;
            return;
        }
        if (key == 0xE10) {
            ctx->pc = 0;
            return;
        }
    } else {
        if (key == 0xE10) {
            ctx->pc = 0;
            return;
        }
        if (address & 3) misaligned_dispatch_fatal(ctx, address);
    }
    if (follow_jump_stub(ctx, address)) return;

    psx_unknown_dispatch_record(address, key, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_A0], ctx->gpr[PSX_REG_A1]);
    if (s_fail_fast < 0) {
        const char* e = std::getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        s_fail_fast = (e != nullptr && std::strcmp(e, "0") == 0) ? 0 : 1;
    }
    if (s_fail_fast) {
        // The guest's pc is now the address without code. The message points
        // at the run report only when one was written.
        psx_scheduler_note_stop_pc(address);
        const int reported = psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
        trap_crashf("FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X%s\n"
                    "(recompiler discovery gap: if addr is BIOS ROM, seed it — recompiler/seeds/ — and regen; "
                    "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
                    address, key, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_A0], ctx->gpr[PSX_REG_A1],
                    reported ? " — see psx_last_run_report.json" : "");
    }
    ctx->pc = 0;
    g_pc0_reason = 4;
}

uint32_t traps_parity_rw(CPUState* ctx, uint32_t address) { return ctx->read32(address); }

//---- bail ledger ---------------------------------------------------------------------------------
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp)
{
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    if (!s_bail_first_latched) {
        s_bail_first_latched = 1;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_ra = site_ra;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = frame;
        g_bail_first_in_exc = psx_get_in_exception();
    }
    const uint32_t home = ((wild_pc * static_cast<uint32_t>(-457)) ^ (site_ra * 433u)) & (PSX_BAIL_LEDGER_ENTRIES - 1);
    for (uint32_t i = 0; i < 16; i++) {
        PsxBailLedgerEntry& e = s_bail_ledger[(home + i) & (PSX_BAIL_LEDGER_ENTRIES - 1)];
        if (e.used && e.site_ra == site_ra && e.wild_pc == wild_pc) {
            ++e.count;
            return;
        }
        if (!e.used) {
            e.used = 1;
            e.site_ra = site_ra;
            e.wild_pc = wild_pc;
            e.site_sp = site_sp;
            e.guest_sp = guest_sp;
            e.count = 1;
            e.frame = frame;
            ++s_bail_unique;
            return;
        }
    }
    ++s_bail_ledger[home].count;   // neighbourhood full: the home slot absorbs it
}

void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique)
{
    const PsxBailLedgerEntry* top = nullptr;
    for (const PsxBailLedgerEntry& e : s_bail_ledger)
        if (e.used && (top == nullptr || e.count > top->count)) top = &e;
    if (site_ra) *site_ra = top ? top->site_ra : 0;
    if (wild_pc) *wild_pc = top ? top->wild_pc : 0;
    if (site_sp) *site_sp = top ? top->site_sp : 0;
    if (guest_sp) *guest_sp = top ? top->guest_sp : 0;
    if (count) *count = top ? top->count : 0;
    if (unique) *unique = s_bail_unique;
}

void psx_ra_tripwire(CPUState* ctx, uint32_t previous_ra, uint32_t pc, uint32_t site)
{
    if (g_ra_tw_latched || ctx->gpr[PSX_REG_RA] != 1 || previous_ra == 1) return;
    g_ra_tw_latched = 1;
    g_ra_tw_site = site;
    g_ra_tw_frame = static_cast<uint32_t>(s_frame_count);
    g_ra_tw_prev_ra = previous_ra;
    g_ra_tw_pc = pc;
    g_ra_tw_in_exc = psx_get_in_exception();
    g_ra_tw_sp = ctx->gpr[PSX_REG_SP];
}
