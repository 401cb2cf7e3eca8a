// interp_probes.cpp - diagnostic records of the interpreter and of the
// compiled calls nested inside it.
//
// Design notes
//  (1) Nothing here changes guest behaviour, except that an armed xprobe ends
//      the process when its threshold trips. The hot paths (every dispatch,
//      every nested call, every JALR) test one address or one window before
//      they reach this file; everything here runs only for a matching call.
//  (2) Every ring is indexed by its 64-bit sequence AND (capacity - 1); a
//      reader takes the newest min(sequence, capacity) records, oldest first.
//  (3) Every JSON text goes through the bounded appender of bounded_text.h:
//      it never writes past the buffer, keeps the text NUL-terminated, and a
//      piece that does not fit is cut at the buffer's end, so a short buffer
//      holds a prefix of the full text. Item loops stop at a fixed margin of
//      free bytes so that the closing brackets normally fit.
//  (4) The xprobe detail ring (16,384 records, 768 KiB) is allocated by the
//      first note that needs it; when that fails the note still sums the
//      frame and checks the thresholds, it only keeps no detail.
//  (5) A call/return record is opened before the call and closed after it;
//      while open, its three counter fields hold the counters' start values
//      (low 32 bits; the differences are taken modulo 2^32). A call left by
//      an exception exit (longjmp) stays open with outcome 0.
// Sections: state, per-frame counters, watch list, xprobe, xprobe
// report, call/return watch, instruction log, lifecycle.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/bounded_text.h"
#include "core/dirty_ram_interp_internal.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_interp_probes.h"

//---- state ---------------------------------------------------------------------------------------
PsxSiteCounter g_site_interp, g_site_dd954, g_site_dd264;

static uint32_t s_xprobe_watch[PSX_XPROBE_WATCH_MAX];   // physical addresses
static uint32_t s_xprobe_watch_n;
static uint32_t s_xprobe_watch_env_done;   // PSX_XPROBE_WATCH read, or the list set explicitly

int32_t g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup, g_xprobe_env_done;
static uint32_t s_xprobe_tripped;

// The frame being summed.
static uint32_t s_xf_frame = PSX_SITE_NO_FRAME;
static uint32_t s_xf_crossings, s_xf_a954, s_xf_depth_max, s_xf_stk_max_kb;
static uint64_t s_xf_cyc_start;
static uint32_t s_xf_first_depth_frame = PSX_SITE_NO_FRAME;   // first frame with g_mixed_depth > 0
static uint64_t s_xf_first_depth_cycle;

PsxXprobeSummary g_xsum[PSX_XSUM_RING];
uint64_t g_xsum_seq;
PsxXprobeDetail* g_xdet;
uint64_t g_xdet_seq;

uint32_t g_callret_lo, g_callret_hi;
uint64_t g_callret_seq;
PsxCallretEntry g_callret_ring[PSX_CALLRET_RING];

PsxDirtyInsnLogEntry g_dirty_ram_insn_log;
uint64_t g_dirty_ram_insn_log_seq;
uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count;
int32_t g_insn_log_frozen;

PsxDirtyBlockLogEntry g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq;
PsxDirtyFlowLogEntry g_dirty_ram_flow_log;
uint64_t g_dirty_ram_flow_log_seq;
uint32_t g_insn_gate_lo, g_insn_gate_hi;
uint32_t g_insn_freeze_target;
PsxInsnFreezeSnapshot g_insn_freeze_snapshot;

static constexpr uint32_t PHYS_A954 = 0x0001A954;
static constexpr uint32_t REG_S3 = PSX_REG_S0 + 3;
static constexpr uint32_t DETAIL_CONTEXT = 24;   // detail records shown before the open frame's first

static constexpr char XPROBE_TRIP_MESSAGE[] =
    "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold — see "
    "xprobe rings)";

//---- per-frame counters --------------------------------------------------------------------------
void dirty_ram_site_count(PsxSiteCounter* rec)
{
    const uint32_t f = dirty_ram_probe_frame();
    if (rec->cur_frame == f) {
        ++rec->cur_count;
        return;
    }
    if (rec->cur_frame != PSX_SITE_NO_FRAME) {
        rec->history[rec->seq & (PSX_SITE_HISTORY - 1)] = PsxSiteFrame{rec->cur_frame, rec->cur_count,
                                                                       psx_get_cycle_count()};
        ++rec->seq;
        if (rec->cur_count > rec->max_per_frame) rec->max_per_frame = rec->cur_count;
    }
    rec->cur_frame = f;
    rec->cur_count = 1;
}

static void site_put(PsxBoundedText* o, const char* name, const PsxSiteCounter* rec)
{
    psx_text_put(o, "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name,
              rec->max_per_frame, rec->cur_frame, rec->cur_count);
    const uint64_t n = rec->seq < PSX_SITE_HISTORY ? rec->seq : PSX_SITE_HISTORY;
    for (uint64_t i = rec->seq - n; i < rec->seq; i++) {
        if (psx_text_room(o) < 96) break;
        const PsxSiteFrame& h = rec->history[i & (PSX_SITE_HISTORY - 1)];
        psx_text_put(o, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", i == rec->seq - n ? "" : ",", h.frame, h.count,
                  static_cast<unsigned long long>(h.cycle));
    }
    psx_text_put(o, "]},\n");
}

int site_json(char* buf, size_t size, const char* name, const PsxSiteCounter* rec)
{
    PsxBoundedText o = psx_text_open(buf, size);
    if (rec) site_put(&o, name ? name : "", rec);
    return static_cast<int>(o.len);
}

int dirty_ram_re954_json(char* buf, size_t size)
{
    PsxBoundedText o = psx_text_open(buf, size);
    site_put(&o, "reentry_interp_8001A954", &g_site_interp);
    site_put(&o, "dispatch_8001A954", &g_site_dd954);
    site_put(&o, "dispatch_80046264", &g_site_dd264);
    return static_cast<int>(o.len);
}

//---- watch list ----------------------------------------------------------------------------------
static bool watch_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

static void watch_parse(const char* text)
{
    s_xprobe_watch_n = 0;
    if (text == nullptr) return;
    const char* p = text;
    while (s_xprobe_watch_n < PSX_XPROBE_WATCH_MAX) {
        while (watch_separator(*p)) ++p;
        // strtoul would also take a sign or leading blanks: a number starts with a digit.
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) break;
        s_xprobe_watch[s_xprobe_watch_n++] = static_cast<uint32_t>(v) & 0x1FFFFFFF;
        p = end;
    }
}

static void watch_ensure(void)
{
    if (s_xprobe_watch_env_done) return;
    s_xprobe_watch_env_done = 1;
    watch_parse(std::getenv("PSX_XPROBE_WATCH"));
}

void dirty_ram_xprobe_watch_set(const char* text)
{
    s_xprobe_watch_env_done = 1;
    watch_parse(text);
}

int dirty_ram_xprobe_watch_get(uint32_t index, uint32_t* out)
{
    watch_ensure();
    if (index >= s_xprobe_watch_n) return 0;
    if (out) *out = s_xprobe_watch[index];
    return 1;
}

uint32_t dirty_ram_xprobe_watch_count(void)
{
    watch_ensure();
    return s_xprobe_watch_n;
}

static bool watched(uint32_t target)
{
    const uint32_t phys = target & 0x1FFFFFFF;
    for (uint32_t i = 0; i < s_xprobe_watch_n; i++)
        if (s_xprobe_watch[i] == phys) return true;
    return false;
}

//---- xprobe --------------------------------------------------------------------------------------
// An integer setting; unset, empty or not a number leaves *out alone.
static void env_int(const char* name, int32_t* out)
{
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end == v) return;
    *out = n > 0x7FFFFFFFL ? 0x7FFFFFFF : (n < -0x7FFFFFFFL ? -0x7FFFFFFF : static_cast<int32_t>(n));
}

static void thresholds_ensure(void)
{
    if (g_xprobe_env_done) return;
    g_xprobe_env_done = 1;
    env_int("PSX_XPROBE_FRAME_TRIP", &g_xprobe_frame_trip);
    env_int("PSX_XPROBE_STK_KB", &g_xprobe_stk_kb);
    env_int("PSX_XPROBE_WARMUP", &g_xprobe_warmup);
}

void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup)
{
    s_xprobe_tripped = 0;
    g_xprobe_frame_trip = frame_trip;
    g_xprobe_stk_kb = stk_kb;
    g_xprobe_warmup = warmup;
    g_xprobe_env_done = 1;   // a later first note must not overwrite what was armed
}

static void summary_push(void)
{
    g_xsum[g_xsum_seq & (PSX_XSUM_RING - 1)] = PsxXprobeSummary{
        s_xf_frame, s_xf_crossings, s_xf_a954, s_xf_depth_max, s_xf_stk_max_kb, psx_get_cycle_count() - s_xf_cyc_start};
    ++g_xsum_seq;
}

static PsxXprobeDetail* detail_ring(void)
{
    if (g_xdet == nullptr)
        g_xdet = static_cast<PsxXprobeDetail*>(std::calloc(PSX_XDET_RING, sizeof(PsxXprobeDetail)));
    return g_xdet;
}

void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t ret_pc, uint8_t phase)
{
    watch_ensure();
    if (s_xprobe_watch_n == 0 || !watched(target)) return;

    // Per-frame summary.
    const uint32_t f = dirty_ram_probe_frame();
    const uint64_t now = psx_get_cycle_count();
    const bool a954 = (target & 0x1FFFFFFF) == PHYS_A954;
    if (f == s_xf_frame) {
        ++s_xf_crossings;
        if (a954) ++s_xf_a954;
        if (g_mixed_depth > s_xf_depth_max) s_xf_depth_max = g_mixed_depth;
        if (g_mixed_depth > 0 && s_xf_first_depth_frame == PSX_SITE_NO_FRAME) {
            s_xf_first_depth_frame = f;
            s_xf_first_depth_cycle = now;
        }
    } else {
        if (s_xf_frame != PSX_SITE_NO_FRAME) summary_push();
        s_xf_frame = f;
        s_xf_cyc_start = now;
        s_xf_depth_max = 0;
        s_xf_stk_max_kb = 0;
        g_mixed_depth = 0;
        s_xf_crossings = 1;
        s_xf_a954 = a954 ? 1 : 0;
    }

    // Host stack in use.
    const uint32_t stk_kb = static_cast<uint32_t>(dirty_ram_host_stack_in_use() / 1024);
    if (stk_kb > s_xf_stk_max_kb) s_xf_stk_max_kb = stk_kb;

    // Detail record, see (4).
    if (PsxXprobeDetail* ring = detail_ring()) {
        const uint32_t* r = ctx ? ctx->gpr : nullptr;
        PsxXprobeDetail& d = ring[g_xdet_seq & (PSX_XDET_RING - 1)];
        d.cycle = now;
        d.frame = f;
        d.ret_pc = ret_pc;
        d.target = target;
        d.ds = r ? (phase == 0 ? r[PSX_REG_A0] : r[PSX_REG_V0]) : 0;
        d.sp = r ? r[PSX_REG_SP] : 0;
        d.ra = r ? r[PSX_REG_RA] : 0;
        d.stk_kb = stk_kb;
        d.istat = i_stat;
        d.imask = i_mask;
        d.depth = static_cast<uint16_t>(g_mixed_depth > 0xFFFF ? 0xFFFF : g_mixed_depth);
        d.op = PSX_XPROBE_OP_PROBE;
        d.site = static_cast<uint8_t>(PSX_XPROBE_SITE_BEFORE + phase);
        ++g_xdet_seq;
    }

    // Thresholds.
    thresholds_ensure();
    if (s_xprobe_tripped || static_cast<int64_t>(f) < g_xprobe_warmup) return;
    const bool crossings = g_xprobe_frame_trip > 0 && s_xf_crossings > static_cast<uint32_t>(g_xprobe_frame_trip);
    const bool stack = g_xprobe_stk_kb > 0 && stk_kb > static_cast<uint32_t>(g_xprobe_stk_kb);
    if (crossings || stack) {
        s_xprobe_tripped = 1;
        psx_fatal_halt(XPROBE_TRIP_MESSAGE);
    }
}

//---- xprobe report -------------------------------------------------------------------------------
static const char* op_name_watched(uint8_t op)
{
    static const char* const k_names[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
    return op < sizeof k_names / sizeof k_names[0] ? k_names[op] : "?";
}

static const char* op_name_detail(uint8_t op)
{
    static const char* const k_names[] = {"JAL", "JALR", "JR", "J", "DD", "BR"};
    return op < sizeof k_names / sizeof k_names[0] ? k_names[op] : "?";
}

// The keys a watched item and a detail item share.
static void detail_put(PsxBoundedText* o, const PsxXprobeDetail& d, const char* op)
{
    psx_text_put(o,
              "{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\","
              "\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
              d.frame, static_cast<unsigned long long>(d.cycle), op, d.site, d.ret_pc, d.target, d.ds, d.sp, d.ra,
              d.depth, d.stk_kb);
}

static void report_watched(PsxBoundedText* o, uint64_t first, uint64_t end)
{
    psx_text_put(o, "    \"watched\": [");
    bool any = false;
    for (uint64_t i = first; i < end; i++) {
        const PsxXprobeDetail& d = g_xdet[i & (PSX_XDET_RING - 1)];
        if (d.op != PSX_XPROBE_OP_PROBE && !watched(d.target)) continue;
        if (psx_text_room(o) < 240) break;
        if (any) psx_text_put(o, ",");
        detail_put(o, d, op_name_watched(d.op));
        psx_text_put(o, "}");
        any = true;
    }
    psx_text_put(o, "],\n");
}

static void report_summary(PsxBoundedText* o)
{
    psx_text_put(o, "    \"summary\": [");
    const uint64_t n = g_xsum_seq < PSX_XSUM_RING ? g_xsum_seq : PSX_XSUM_RING;
    for (uint64_t i = g_xsum_seq - n; i < g_xsum_seq; i++) {
        if (psx_text_room(o) < 160) break;
        const PsxXprobeSummary& s = g_xsum[i & (PSX_XSUM_RING - 1)];
        psx_text_put(o, "%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
                  i == g_xsum_seq - n ? "" : ",", s.frame, s.crossings, s.calls_a954,
                  static_cast<int>(s.depth_max), s.stk_max_kb, static_cast<unsigned long long>(s.cycles));
    }
    psx_text_put(o, "],\n");
}

// From DETAIL_CONTEXT records before the open frame's first record to the
// newest; the newest DETAIL_CONTEXT when the open frame has none.
static void report_detail(PsxBoundedText* o, uint64_t first, uint64_t end)
{
    psx_text_put(o, "    \"detail\": [");
    uint64_t start = end - first > DETAIL_CONTEXT ? end - DETAIL_CONTEXT : first;
    if (s_xf_frame != PSX_SITE_NO_FRAME) {
        for (uint64_t i = first; i < end; i++) {
            if (g_xdet[i & (PSX_XDET_RING - 1)].frame == s_xf_frame) {
                start = i - first > DETAIL_CONTEXT ? i - DETAIL_CONTEXT : first;
                break;
            }
        }
    }
    for (uint64_t i = start; i < end; i++) {
        if (psx_text_room(o) < 240) break;
        const PsxXprobeDetail& d = g_xdet[i & (PSX_XDET_RING - 1)];
        if (i != start) psx_text_put(o, ",");
        detail_put(o, d, op_name_detail(d.op));
        psx_text_put(o, ",\"ist\":\"0x%X\",\"imk\":\"0x%X\"}", d.istat, d.imask);
    }
    psx_text_put(o, "]\n  }");
}

int dirty_ram_xprobe_json(char* buf, size_t size)
{
    watch_ensure();
    if (s_xf_frame != PSX_SITE_NO_FRAME) summary_push();

    PsxBoundedText o = psx_text_open(buf, size);
    psx_text_put(&o, "{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n",
              static_cast<int>(s_xprobe_tripped), s_xf_frame, static_cast<int>(g_mixed_depth));
    psx_text_put(&o, "    \"first_depth_frame\": %u, \"first_depth_cycle\": %llu,\n", s_xf_first_depth_frame,
              static_cast<unsigned long long>(s_xf_first_depth_cycle));
    psx_text_put(&o, "    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n", g_xprobe_frame_trip,
              g_xprobe_stk_kb, g_xprobe_warmup);

    // Detail records held: none until the ring exists.
    const uint64_t end = g_xdet ? g_xdet_seq : 0;
    const uint64_t first = end > PSX_XDET_RING ? end - PSX_XDET_RING : 0;
    report_watched(&o, first, end);
    report_summary(&o);
    report_detail(&o, first, end);
    return static_cast<int>(o.len);
}

//---- call/return watch ---------------------------------------------------------------------------
static uint64_t exception_entries(void)
{
    uint64_t n = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &n, nullptr);
    return n;
}

uint64_t callret_begin(const CPUState* ctx, uint32_t pc, uint32_t target)
{
    const uint64_t handle = g_callret_seq++;
    PsxCallretEntry& e = g_callret_ring[handle & (PSX_CALLRET_RING - 1)];
    const uint32_t* r = ctx->gpr;
    e = PsxCallretEntry{};
    e.cyc = psx_get_cycle_count();
    e.f = dirty_ram_probe_frame();
    e.pc = pc;
    e.tgt = target;
    e.sp_b = r[PSX_REG_SP];
    e.ra_b = r[PSX_REG_RA];
    e.s0_b = r[PSX_REG_S0];
    e.s3_b = r[REG_S3];
    e.path = CALLRET_OPEN;
    // Start values until the call ends, see (5).
    e.dstatic = static_cast<uint32_t>(g_dispatch_static_hits);
    e.dblocks = static_cast<uint32_t>(g_dirty_ram_blocks_run);
    e.dexc = static_cast<uint32_t>(exception_entries());
    return handle;
}

void callret_end(uint64_t handle, const CPUState* ctx, uint32_t outcome)
{
    if (g_callret_seq - handle > PSX_CALLRET_RING) return;   // the slot holds a later call now
    PsxCallretEntry& e = g_callret_ring[handle & (PSX_CALLRET_RING - 1)];
    const uint32_t* r = ctx->gpr;
    e.path = outcome;
    e.pc_a = ctx->pc;
    e.ra_a = r[PSX_REG_RA];
    e.sp_a = r[PSX_REG_SP];
    e.s0_a = r[PSX_REG_S0];
    e.s3_a = r[REG_S3];
    e.v0_a = r[PSX_REG_V0];
    e.bail = g_psx_call_bail;
    e.rfe = g_rfe_escape_pending;
    e.esc = g_exc_escape_reason;
    e.in_exc = psx_get_in_exception() ? 1 : 0;
    e.dstatic = static_cast<uint32_t>(g_dispatch_static_hits) - e.dstatic;
    e.dblocks = static_cast<uint32_t>(g_dirty_ram_blocks_run) - e.dblocks;
    e.dexc = static_cast<uint32_t>(exception_entries()) - e.dexc;
    e.last_func = g_debug_current_func_addr;
}

//---- instruction log -----------------------------------------------------------------------------
uint32_t dirty_ram_log_marker(uint32_t pc, uint32_t value, uint32_t kind)
{
    if (g_insn_log_frozen) return static_cast<uint32_t>(g_insn_log_frozen);
    const uint32_t f = dirty_ram_probe_frame();
    g_dirty_ram_insn_log = PsxDirtyInsnLogEntry{};
    g_dirty_ram_insn_log.seq = g_dirty_ram_insn_log_seq;
    g_dirty_ram_insn_log.pc = pc;
    g_dirty_ram_insn_log.target = value;
    g_dirty_ram_insn_log.frame = f;
    g_dirty_ram_insn_log.transferred = static_cast<uint8_t>(kind - 56);
    ++g_dirty_ram_insn_log_seq;
    return f;
}

//---- lifecycle -----------------------------------------------------------------------------------
void dirty_ram_probes_reset(void)
{
    g_site_interp = PsxSiteCounter{};
    g_site_dd954 = PsxSiteCounter{};
    g_site_dd264 = PsxSiteCounter{};

    s_xprobe_watch_n = 0;
    s_xprobe_watch_env_done = 0;
    g_xprobe_frame_trip = g_xprobe_stk_kb = g_xprobe_warmup = 0;
    g_xprobe_env_done = 0;
    s_xprobe_tripped = 0;
    s_xf_frame = PSX_SITE_NO_FRAME;
    s_xf_crossings = s_xf_a954 = s_xf_depth_max = s_xf_stk_max_kb = 0;
    s_xf_cyc_start = 0;
    s_xf_first_depth_frame = PSX_SITE_NO_FRAME;
    s_xf_first_depth_cycle = 0;
    std::memset(g_xsum, 0, sizeof g_xsum);
    g_xsum_seq = 0;
    g_xdet_seq = 0;   // records past the sequence are never read

    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
    std::memset(g_callret_ring, 0, sizeof g_callret_ring);

    g_dirty_ram_insn_log = PsxDirtyInsnLogEntry{};
    g_dirty_ram_insn_log_seq = 0;
    g_insn_freeze_addr = g_insn_freeze_nth = g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
}
