// dbg_cmd_watch.cpp - the debug commands that time guest code between two
// addresses (the cycle watch), watch a set of guest PCs (the PC probe), arm
// the one-shot register watches, and read the call/return watch, the
// word-write ring, the stack-domain ring and the host stack profile; with
// the environment arming of the cycle watch and the PC probe at start-up.
//
// Design notes
//  (1) The cycle watch records from the dispatcher's debug hook
//      (debug_server_dirty_break_maybe_pause, before the dirty break), which
//      the dispatcher calls for RAM targets while g_debug_dispatch_hook is
//      set; an armed watch keeps that flag set. A disarmed watch costs the
//      dispatcher nothing beyond the flag it tests anyway.
//  (2) The hit ring fills from index 0 and never wraps: recording ends at
//      the hit limit (at most 1,024), which disarms the watch.
//  (3) Nothing records into the PC probe's counters and samples, nor into
//      the s3-smear and ra-load captures: the commands keep and report the
//      settings with zero captures.
// Sections: cycle watch, PC probe, register watches, recorder reads,
// environment, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bounded_text.h"
#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "diag/frame_recorder.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_interp_probes.h"
#include "psx_memory.h"

// The error text goes into the JSON as it is, with no escaping, so pass literals without quotes or
// backslashes, as the callers here do.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
static void plain_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// %llu needs exactly unsigned long long in a variadic call, while uint64_t may be unsigned long on
// some platforms.
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// Clears the top three address bits, so the cached and uncached views of one RAM word compare
// equal: 0x80044580 and 0xA0044580 both become 0x00044580.
static uint32_t phys_of(uint32_t a) { return a & 0x1FFFFFFFu; }
// A hex key: false when absent.
static bool hex_key(const char* line, const char* key, uint32_t* out)
{
    // The text copy serves the presence test alone; the value is parsed again from the line. When
    // the key is absent *out is left untouched, so a default the caller stored beforehand
    // survives.
    char text[64];
    if (json_get_str(line, key, text, sizeof text) == nullptr) return false;
    *out = json_get_hex(line, key, 0);
    return true;
}

//---- cycle watch, see (1) and (2) -----------------------------------------------------------------
static constexpr uint32_t CYC_RING = 1024;
// The meaning of cycles depends on the mode: with an end address it is the time spent between
// anchor and end, without one it is the absolute cycle count at the hit. pc holds the physical
// address, not the one the user typed.
struct CycHit {
    uint32_t hit_index, pc;
    uint64_t cycles;
};
// A nonzero s_end_phys selects region mode, and the test is on the physical value: an end of
// 0x80000000 masks to 0 and so gives single-address mode.
static uint32_t s_anchor, s_anchor_phys, s_end, s_end_phys;
static int32_t s_cyc_armed, s_in_region;
static uint64_t s_region_start;
// s_hits is both the number of hits and the next free slot. While the watch is armed it stays
// below s_max_hits, which cyc_arm caps at CYC_RING, and that bounds the ring writes.
static uint32_t s_hits, s_max_hits = 16;
// Start value that no dispatch can match, since phys_of yields at most 0x1FFFFFFF; the first
// dispatch after arming therefore passes the duplicate test.
static uint32_t s_last_phys = 0xFFFFFFFFu;
static uint64_t s_last_cycle = ~uint64_t{0};
static CycHit s_cyc_watch_ring[CYC_RING];

bool cyc_watch_armed(void) { return s_cyc_armed != 0; }

// Stops recording but keeps the hits, so a dump after the limit was reached still shows them. The
// flag changes before the refresh, so that a refresh consulting cyc_watch_armed sees the new
// state.
static void cyc_disarm(void)
{
    s_cyc_armed = 0;
    dbg_dispatch_hook_refresh();
}

// Starts a new watch from scratch, dropping the hits of the previous one. Shared by the command
// and the environment path, so the clamping of n and the resets live here and not in the callers.
// An end of 0 means single-address mode.
static void cyc_arm(uint32_t anchor, uint32_t end, int n)
{
    s_end = end;
    s_end_phys = phys_of(end);
    s_anchor = anchor;
    s_anchor_phys = phys_of(anchor);
    s_cyc_armed = 0;
    s_in_region = 0;
    s_region_start = 0;
    // Clamps to 1..1024: n=0 gives 1 and n=5000 gives 1024. Without the upper bound
    // cyc_watch_observe would write past the ring.
    s_max_hits = static_cast<uint32_t>(n < 1 ? 1 : n > static_cast<int>(CYC_RING) ? CYC_RING : n);
    s_hits = 0;
    s_last_phys = 0xFFFFFFFFu;
    s_last_cycle = ~uint64_t{0};
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    // Set last, once the addresses, limit and ring are all in their starting state, and before the
    // refresh that has to take the armed watch into account.
    s_cyc_armed = 1;
    dbg_dispatch_hook_refresh();
}

// Takes each observed dispatch target and compares physical addresses. In region mode the anchor
// opens a span and the end closes it and records one hit; in single-address mode every dispatch of
// the anchor is a hit.
void cyc_watch_observe(uint32_t address)
{
    if (!s_cyc_armed) return;
    const uint32_t phys = phys_of(address);
    const uint64_t now = psx_get_cycle_count();
    // Both parts must match: a loop that comes back to the same address later has a higher cycle
    // count and still counts. If anchor and end are equal, this also keeps one dispatch reported
    // twice from opening and closing a region at once.
    if (phys == s_last_phys && now == s_last_cycle) return;   // the same dispatch seen twice
    s_last_phys = phys;
    s_last_cycle = now;
    if (s_end_phys != 0) {
        if (s_in_region) {
            // While a region is open, further anchor dispatches are ignored, so the span runs from
            // the first anchor to the next end. Anchor at cycle 1000, anchor again at 1200 and end
            // at 1500 record 500, not 300.
            if (phys != s_end_phys) return;
            s_cyc_watch_ring[s_hits] = {s_hits, phys, now - s_region_start};
            s_in_region = 0;
            // The count goes up before the comparison, so a limit of 1 disarms right after the
            // first hit and no later call can write slot s_hits beyond the limit.
            if (++s_hits >= s_max_hits) cyc_disarm();
        } else if (phys == s_anchor_phys) {
            // Opening a region records nothing; a region whose end is never dispatched leaves no
            // entry.
            s_region_start = now;
            s_in_region = 1;
        }
        return;
    }
    if (phys != s_anchor_phys) return;
    if (s_hits < s_max_hits) {
        // Stores the absolute count; the time between two passes is the difference of neighbouring
        // entries, so hits at 1000 and 1750 lie 750 cycles apart.
        s_cyc_watch_ring[s_hits] = {s_hits, phys, now};
        if (++s_hits >= s_max_hits) cyc_disarm();
    } else {
        cyc_disarm();
    }
}

// pc is mandatory, end and n are optional. The check comes before cyc_arm, so a request without pc
// leaves a running watch and its hits as they were.
static void cmd_cyc_watch(int id, const char* line)
{
    uint32_t pc, end = 0;
    if (!hex_key(line, "pc", &pc)) return fail(id, "cyc_watch requires pc");
    hex_key(line, "end", &end);
    cyc_arm(pc, end, json_get_int(line, "n", 16));
    // Prints the stored settings, not the request, so max_hits shows the clamped limit and region
    // tells which mode the end address selected.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                          id, s_anchor, s_anchor_phys, s_end, s_end_phys, s_end_phys != 0 ? 1 : 0, s_max_hits);
}

// Sends one JSON object in several pieces: head, one piece per hit, tail. Reading changes nothing,
// so a running watch can be dumped repeatedly; armed=0 with hits equal to max_hits means the limit
// ended it.
static void cmd_cyc_watch_dump(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, s_anchor, s_anchor_phys, s_end, s_end_phys, s_end_phys != 0 ? 1 : 0, s_cyc_armed,
                          s_max_hits, s_hits);
    for (uint32_t i = 0; i < s_hits && i < CYC_RING; i++)
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "",
                              s_cyc_watch_ring[i].hit_index, s_cyc_watch_ring[i].pc, ull(s_cyc_watch_ring[i].cycles));
    debug_server_send_line("]}");
}

// Forgets addresses and hits and disarms. s_max_hits stays, so a dump after a clear still reports
// the last limit until the next cyc_arm sets a new one.
static void cmd_cyc_watch_clear(int id, const char*)
{
    s_anchor = s_anchor_phys = s_end = s_end_phys = 0;
    s_hits = 0;
    s_in_region = 0;
    s_region_start = 0;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    cyc_disarm();
    plain_ok(id);
}

//---- PC probe, see (3) ---------------------------------------------------------------------------
// The PCs live in the shared list (pc_probe_add); the counters beside them.
static int32_t s_probe_armed;
// Default until a command or the environment sets another limit: the arm command takes 32 when n
// is absent, start-up uses 48.
static uint32_t s_sample_max = 32, s_samples_n;

// Adds one preset list to the shared PC list. Values 2 to 5 have lists of their own; any other
// value, such as 1 or 9, takes kother. Callers filter out 0 or an unset value where they want no
// preset.
static void pc_probe_add_preset(int value)
{
    static const uint32_t k2[] = {0x80044580, 0x800440A0, 0x80044120, 0x80044154, 0x800441A8, 0x800441C0, 0x80044268,
                                  0x80044DA4};
    static const uint32_t k3[] = {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590, 0x8006A5B4, 0x8006A610, 0x8006A69C,
                                  0x8006A6B8};
    static const uint32_t k4[] = {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580, 0x800441A8, 0x80052F98,
                                  0x800444EC, 0x80044DA4};
    static const uint32_t k5[] = {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C, 0x8006A608, 0x8006AE90, 0x8006AD20,
                                  0x80044580};
    static const uint32_t kother[] = {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10, 0x80044D18,
                                      0x80044DA4, 0x80044E58, 0x80044EC8};
    const uint32_t* list = kother;
    size_t n = sizeof kother / sizeof kother[0];
    // The comma expression switches pointer and length together; the lists differ in length (8
    // entries in k2, 9 in k4), so a new preset must set both.
    if (value == 2) list = k2, n = sizeof k2 / sizeof k2[0];
    else if (value == 3) list = k3, n = sizeof k3 / sizeof k3[0];
    else if (value == 4) list = k4, n = sizeof k4 / sizeof k4[0];
    else if (value == 5) list = k5, n = sizeof k5 / sizeof k5[0];
    for (size_t i = 0; i < n; i++) pc_probe_add(list[i]);
}

// Disarms and empties the shared PC list. Both arming paths call it before adding PCs, so presets
// and lists from earlier requests do not pile up.
static void probe_reset(uint32_t sample_max)
{
    s_probe_armed = 0;
    s_samples_n = 0;
    s_sample_max = sample_max;
    pc_probe_reset();
}

// The reset comes first, so a request that ends in the error below has already dropped the
// previous list and leaves the probe disarmed. A preset and an explicit list may be given
// together.
static void cmd_pc_probe_arm(int id, const char* line)
{
    int n = json_get_int(line, "n", 32);
    // Keeps the sample limit in 1..64: n=0 becomes 1, n=100 becomes 64.
    n = n < 1 ? 1 : n > 64 ? 64 : n;
    probe_reset(static_cast<uint32_t>(n));
    const int qorm = json_get_int(line, "qorm_intro", 0);
    if (qorm != 0) pc_probe_add_preset(qorm);
    char pcs[512];
    if (json_get_str(line, "pcs", pcs, sizeof pcs) != nullptr && pcs[0] != '\0') pc_probe_parse_list(pcs);
    // Tests the resulting list and not the keys, so it also catches a pcs text from which no PC
    // was taken.
    if (pc_probe_count() == 0) return fail(id, "pc_probe_arm needs pcs=... and/or qorm_intro=1..5");
    s_probe_armed = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"qorm_intro\":%d}", id,
                          pc_probe_count(), s_sample_max, qorm);
}

static void cmd_pc_probe_dump(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[",
                          id, s_probe_armed, pc_probe_count(), s_sample_max, s_samples_n);
    // One slot per listed PC. The first zero is 0ull because count is printed with %llu; the
    // others are 0u for %u and %08X.
    for (int i = 0; i < pc_probe_count(); i++)
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
                              "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\","
                              "\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\","
                              "\"last_frame\":%u}",
                              i ? "," : "", pc_probe_pc(i), 0ull, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
    debug_server_send_line("],\"samples\":[");
    debug_server_send_line("]}");
}

static void cmd_pc_probe_clear(int id, const char*)
{
    // Passes the current limit back in, so a clear drops the PC list and disarms but keeps
    // sample_max.
    probe_reset(s_sample_max);
    plain_ok(id);
}

//---- register watches, see (3) -------------------------------------------------------------------
static uint32_t s_s3_lo, s_s3_hi, s_s3_excl;
static int32_t s_s3_valid, s_ra_valid;
static uint32_t s_ra_watch;

// Serves as both setter and query: with lo it replaces the setting, without lo it reports the
// stored one and ignores hi and excl.
static void cmd_s3_smear_watch(int id, const char* line)
{
    uint32_t lo;
    if (hex_key(line, "lo", &lo)) {
        s_s3_lo = lo;
        // hi and excl fall back to 0 before they are read, so values from an earlier request do
        // not carry over when a new one sends lo alone.
        s_s3_hi = 0;
        s_s3_excl = 0;
        hex_key(line, "hi", &s_s3_hi);
        hex_key(line, "excl", &s_s3_excl);
        s_s3_valid = 0;
    }
    // armed is derived from the window, not stored: lo=0x1000 with hi=0x2000 gives true, while
    // lo=0x1000 without hi leaves hi at 0 and gives false.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                          "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\","
                          "\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                          id, s_s3_lo < s_s3_hi ? "true" : "false", s_s3_lo, s_s3_hi, s_s3_excl, s_s3_valid, 0u, 0u, 0u,
                          0u, 0u, 0u);
}

static void cmd_ra_load_watch(int id, const char* line)
{
    uint32_t value;
    // Presence of the key decides, not its value, so value=0 is stored like any other; without the
    // key this is a plain query.
    if (hex_key(line, "value", &value)) {
        s_ra_watch = value;
        s_ra_valid = 0;
    }
    // In MIPS register number order, so the index is the register number: 29 is sp, 31 is ra.
    static const char* const names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    // Each register takes fewer than 20 characters, so 32 of them stay under 640 and fit with the
    // head.
    char buf[2048];
    PsxBoundedText t = psx_text_open(buf, sizeof buf);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                     "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{",
                 id, s_ra_watch, s_ra_valid, 0u, 0u, 0u, 0u);
    for (int i = 0; i < 32; i++) psx_text_put(&t, "%s\"%s\":\"0x%08X\"", i ? "," : "", names[i], 0u);
    psx_text_put(&t, "}}\n");
    debug_server_send_line(buf);
}

// One command for four requests, tested in this order: disarm, set a window, lo without hi, and
// plain read. Disarm wins even when lo and hi are sent too; hi without lo falls through to the
// read.
static void cmd_callret_watch(int id, const char* line)
{
    char text[32];
    const char* disarm = json_get_str(line, "disarm", text, sizeof text);
    // Accepts "true" or a nonzero number such as 1 or 0x1. Other words, "false" among them,
    // convert to 0 and do not disarm.
    const bool off = disarm != nullptr && (std::strcmp(text, "true") == 0 || std::strtoll(text, nullptr, 0) != 0);
    uint32_t lo = 0, hi = 0;
    const bool has_lo = hex_key(line, "lo", &lo), has_hi = hex_key(line, "hi", &hi);
    if (off) {
        g_callret_lo = g_callret_hi = 0;
        // The read below derives both the entry count and the ring position from this sequence, so
        // zeroing it empties the ring without touching the entries. Read the ring before disarming
        // or setting a new window.
        g_callret_seq = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n",
                                     id);
    }
    // An empty window is stored as well and also restarts the sequence: lo=hi=0x1000 reports armed
    // false with the note.
    if (has_lo && has_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        g_callret_seq = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo,
                                     hi, lo < hi ? "true" : "false",
                                     lo < hi ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    if (has_lo && lo != 0)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
            "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
            id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
    // lo is 0 here and hi is absent, as the branches above have taken the other cases.
    if (has_lo) {
        g_callret_lo = g_callret_hi = 0;
        g_callret_seq = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                                     "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
                                     id);
    }
    // Works from one copy of the sequence. Until the ring has filled there are total entries,
    // after that PSX_CALLRET_RING of them.
    const uint64_t total = g_callret_seq, n = total < PSX_CALLRET_RING ? total : PSX_CALLRET_RING;
    // Allows 512 bytes per entry plus 512 for the head and tail; a longer row format needs a
    // larger figure here and in the loop guard.
    const size_t cap = 512 * (static_cast<size_t>(n) + 1);
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, cap);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[",
                 id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi, ull(total));
    // Stops while 600 bytes remain, room for a whole row and the closing brackets, so the JSON is
    // not cut off in the middle of an entry.
    for (uint64_t k = 0; k < n && t.len + 600 < cap; k++) {
        // Runs from oldest to newest. The mask replaces a modulo and needs a power-of-two ring
        // size.
        const PsxCallretEntry& e = g_callret_ring[(total - n + k) & (PSX_CALLRET_RING - 1)];
        psx_text_put(&t,
                     "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
                     "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
                     "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,"
                     "\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,"
                     "\"last_func\":\"0x%08X\"}",
                     k ? "," : "", ull(e.cyc), e.f, e.pc, e.tgt, e.path, e.sp_b, e.ra_b, e.s0_b, e.s3_b, e.pc_a, e.ra_a,
                     e.sp_a, e.s0_a, e.s3_a, e.v0_a, e.bail, e.rfe, e.esc, e.in_exc, e.dstatic, e.dblocks, e.dexc,
                     e.last_func);
    }
    psx_text_put(&t, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}

//---- recorder reads ------------------------------------------------------------------------------
static void cmd_d44_ring(int id, const char*)
{
    char buf[8192];
    PsxBoundedText t = psx_text_open(buf, sizeof buf);
    const uint64_t total = g_d44_seq, n = total < 32 ? total : 32;
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    // Holds back the last 256 bytes of the buffer; a row takes roughly 200 at most, so the last
    // one and the tail still fit.
    for (uint64_t k = 0; k < n && t.len < 7936; k++) {
        // With total=40, n is 32 and the walk covers sequence positions 8 to 39, that is slots 8
        // to 31 and then 0 to 7.
        const PsxD44Entry& e = g_d44_ring[(total - n + k) & 31];
        psx_text_put(&t,
                     "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                     "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                     k ? "," : "", ull(e.seq), e.frame, e.before, e.value, e.store_pc, e.dma_depth,
                     static_cast<int>(e.dma_ch), e.dma_madr, e.dma_bcr);
    }
    psx_text_put(&t, "]}");
    debug_server_send_line(buf);
}

// Returns the newest entries, oldest of them first. The number is the smallest of count, the ring
// size and what was recorded: total=1000 with count=64 gives positions 936 to 999, provided the
// ring holds at least 64.
static void cmd_sp_ring(int id, const char* line)
{
    int count = json_get_int(line, "count", 64);
    count = count < 1 ? 1 : count > static_cast<int>(FNTRACE_SPDOM_RING) ? static_cast<int>(FNTRACE_SPDOM_RING) : count;
    const uint64_t total = g_spdom_seq;
    uint64_t m = total < FNTRACE_SPDOM_RING ? total : FNTRACE_SPDOM_RING;
    if (m > static_cast<uint64_t>(count)) m = static_cast<uint64_t>(count);
    // 200 bytes per row plus 256 for head and tail. The loop guard uses the same 200, so the two
    // must change together.
    const size_t cap = 200 * static_cast<size_t>(m) + 256;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, cap);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    for (uint64_t k = 0; k < m && t.len < 200 * m; k++) {
        const FntraceSpDom& e = g_spdom_ring[(total - m + k) & (FNTRACE_SPDOM_RING - 1)];
        psx_text_put(&t,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                     "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                     k ? "," : "", ull(e.seq), ull(e.cycle), e.frame, e.prev_sp, e.new_sp, e.pc, e.ra, e.tcb);
    }
    psx_text_put(&t, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_stack_profile(int id, const char*)
{
    // Static to keep 24 KB off the stack, which means the buffer is shared between calls and still
    // holds the previous report.
    static char text[24 * 1024];
    // Without this an earlier report would be sent again if the call below wrote nothing; an empty
    // text becomes null in the reply.
    text[0] = '\0';
    diag_host_stack_profile(text, sizeof text);   // the host's stack_profile_json; "" without a host
    // The report is inserted unquoted as a JSON value, so it must itself be complete JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, text[0] != '\0' ? text : "null");
}

//---- environment ---------------------------------------------------------------------------------
void watch_env_pc_probe(void)
{
    const char* probe = std::getenv("PSX_QORM_INTRO_PROBE");
    const char* list = std::getenv("PSX_PC_PROBE");
    // A value that starts with 0 counts as unset, 0x2 included, so presets are written as plain
    // decimals. A word such as yes passes, converts to 0 and selects the kother list.
    const bool probe_set = probe != nullptr && probe[0] != '\0' && probe[0] != '0';
    const bool list_set = list != nullptr && list[0] != '\0';
    if (!probe_set && !list_set) return;
    probe_reset(48);
    if (probe_set) pc_probe_add_preset(static_cast<int>(std::strtol(probe, nullptr, 0)));
    if (list_set) pc_probe_parse_list(list);
    // A list text that yields no PC leaves the probe disarmed and prints nothing.
    if (pc_probe_count() == 0) return;
    s_probe_armed = 1;
    std::printf("vandrosel: pc_probe armed (%d pcs)\n", pc_probe_count());
}

// Arms the cycle watch at start-up from "pc" or "pc-end", for example 0x80044580-0x800445C0. Base
// 0 applies, so hex needs its 0x prefix; bare digits are read as decimal.
void watch_env_cyc_watch(void)
{
    const char* text = std::getenv("PSX_CYC_WATCH");
    if (text == nullptr || text[0] == '\0') return;
    char* end = nullptr;
    const uint32_t pc = static_cast<uint32_t>(std::strtoul(text, &end, 0));
    // No digits were consumed: leave the watch disarmed instead of arming it at address 0.
    if (end == text) return;
    uint32_t stop = 0;
    // The dash must follow the first number directly. Without it, or with nothing readable after
    // it, stop is 0 and the watch runs in single-address mode.
    if (*end == '-') stop = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 0));
    const char* n_text = std::getenv("PSX_CYC_WATCH_N");
    // The range is left to cyc_arm: a text that is not a number converts to 0 and ends up as a
    // limit of 1, while an unset or empty variable gives 16.
    const int n = n_text != nullptr && n_text[0] != '\0' ? static_cast<int>(std::strtol(n_text, nullptr, 0)) : 16;
    cyc_arm(pc, stop, n);
    std::printf("vandrosel: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", s_anchor, s_end, s_max_hits);
}

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_watch[] = {
    {"cyc_watch", cmd_cyc_watch},
    {"cyc_watch_dump", cmd_cyc_watch_dump},
    {"cyc_watch_clear", cmd_cyc_watch_clear},
    {"pc_probe_arm", cmd_pc_probe_arm},
    {"pc_probe_dump", cmd_pc_probe_dump},
    {"pc_probe_clear", cmd_pc_probe_clear},
    {"s3_smear_watch", cmd_s3_smear_watch},
    {"ra_load_watch", cmd_ra_load_watch},
    {"callret_watch", cmd_callret_watch},
    {"d44_ring", cmd_d44_ring},
    {"sp_ring", cmd_sp_ring},
    {"stack_profile", cmd_stack_profile},
    {nullptr, nullptr},
};
