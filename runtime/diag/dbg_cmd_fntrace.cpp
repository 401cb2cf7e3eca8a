// dbg_cmd_fntrace.cpp - the debug commands about how guest control flow
// reaches native code: the core's armed function-entry trace, the server's
// own function entry and exit rings with their address filter and the entry
// recorder, the dispatch counters with the unique-address table, the
// segment-miss ledger, the unknown-dispatch log and two fixed empty results.
//
// Design notes
//  (1) The entry recorder: while the server listens the dispatcher calls
//      debug_server_log_call_entry_cpu for every target it is about to run
//      (behind g_debug_fn_entry_hook). The target is the newest address of
//      the core's dispatch tail, written just before the call; the registers
//      are those of the registered context. With the filter active only
//      targets inside [lo, hi) are ringed; every target enters the unique
//      dispatch table.
//  (2) The dispatcher sees no returns, so nothing writes the exit ring and
//      the depth, tail-call, unmatched-return, overflow and direct-call
//      counters stay 0; entries carry depth 0 and exit_seq 0.
//  (3) The rings are reserved when the server starts (pages cost memory only
//      as records reach them) and kept across a second start.
//  (4) Every dump is built in one buffer sized before the first entry, with
//      a text limit that leaves room for its closing text.
// Sections: state, start-up and recorder, views, core trace, server rings,
// dispatch, ledgers, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bounded_text.h"
#include "diag/debug_server.h"
#include "diag/freeze.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_fntrace.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr uint32_t FN_RING = DBG_FN_ENTRY_RING;   // both rings, a power of two
// The start slot is (addr >> 2) % 4096, so addresses 0x4000 bytes apart meet: 0x80010000 and
// 0x80014000 both begin at slot 0, and the later one moves on to the next free slot.
static constexpr uint32_t UNIQUE_SLOTS = 4096;

struct DbgFnExit {
    uint64_t seq, entry_seq;
    uint32_t func, v0, v1, depth, frame;
};
// The exit record holds two 8-byte and five 4-byte fields, 36 bytes, which 8-byte alignment rounds
// up to 40. A field added to either record must be matched here and in the text size its dump
// allows per entry.
static_assert(sizeof(DbgFnEntry) == 72 && sizeof(DbgFnExit) == 40, "the entry and exit record sizes");

// Both ring pointers are null until fn_trace_rings has run, so code that reads or clears a ring
// tests its pointer first.
static DbgFnEntry* s_fn_entry;
static DbgFnExit* s_fn_exit;
// Each counter is both the total so far and the number of the next record. Record n lives in slot
// n & (FN_RING - 1), so the live records are the last FN_RING numbers below the counter.
static uint64_t s_fn_entry_seq, s_fn_exit_seq;
static int32_t s_fn_stack_top;
static uint64_t s_fn_unmatched_returns, s_fn_stack_overflows, s_fn_tail_calls;
static uint64_t s_fn_direct_seen, s_fn_direct_no_cpu, s_fn_direct_filtered;
// The range is half open, and it is consulted only while s_fn_trace_active is nonzero. With the
// flag at 0 every target is ringed, whatever the bounds say.
static uint32_t s_fn_trace_filter_lo, s_fn_trace_filter_hi = 0xFFFFFFFFu;
static int32_t s_fn_trace_active;
static uint32_t s_dispatch_unique[UNIQUE_SLOTS];   // 0 = empty
uint32_t g_debug_fn_entry_hook;

// The error text goes into the JSON string unescaped, so callers must pass text without quotes or
// backslashes. Returning void lets a handler write "return fail(...)" as its early exit.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
static void plain_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// uint64_t is unsigned long on some platforms, while %llu requires unsigned long long, so 64-bit
// values pass through this cast before they reach a format.
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

//---- start-up and recorder, see (1) -------------------------------------------------------------
// "lo SEP hi" with SEP one of ':' ';' ',' '-' and blanks around it, numbers
// with base prefix; true only when both parse, nothing follows and lo < hi.
bool fn_filter_parse(const char* text, uint32_t* lo, uint32_t* hi)
{
    // std::getenv returns null for an unset variable, and its result is passed in directly.
    if (text == nullptr) return false;
    char* end = nullptr;
    const char* p = text;
    while (*p == ' ' || *p == '\t') p++;
    // strtoull accepts a minus sign and wraps the value round to a huge unsigned number, so a
    // leading '-' is refused before the call.
    if (*p == '\0' || *p == '-') return false;
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is octal 8 and "10" is ten. The
    // parse stops at the first character that is no digit, which is why '-' can also serve as the
    // separator, as in "0x80010000-0x80020000".
    const unsigned long long a = std::strtoull(p, &end, 0);
    if (end == p) return false;
    p = end;
    while (*p == ' ' || *p == '\t') p++;
    if (*p != ':' && *p != ';' && *p != ',' && *p != '-') return false;
    p++;
    while (*p == ' ' || *p == '\t') p++;
    // The separator is already consumed here, so a sign would belong to the second number.
    // "0x100--5" ends at this test instead of yielding a wrapped value.
    if (*p == '\0' || *p == '-' || *p == '+') return false;
    const unsigned long long b = std::strtoull(p, &end, 0);
    if (end == p) return false;
    p = end;
    while (*p == ' ' || *p == '\t') p++;
    // A number too long for 64 bits comes back from strtoull as its maximum, so the 32-bit range
    // test catches overflow as well. The outputs are written only after this line, so a refused
    // text leaves the caller's values as they were.
    if (*p != '\0' || a > 0xFFFFFFFFull || b > 0xFFFFFFFFull || a >= b) return false;
    *lo = static_cast<uint32_t>(a);
    *hi = static_cast<uint32_t>(b);
    return true;
}

// Open addressing with linear probing: the walk ends at the address itself or at the first empty
// slot, which it takes. Single addresses are never removed, and dispatch_unique_find depends on
// that. Once all 4096 slots are taken, a new address is dropped without a sign.
static void dispatch_unique_insert(uint32_t addr)
{
    if (addr == 0) return;   // 0 marks an empty slot
    for (uint32_t i = 0, slot = (addr >> 2) % UNIQUE_SLOTS; i < UNIQUE_SLOTS; i++, slot = (slot + 1) % UNIQUE_SLOTS) {
        if (s_dispatch_unique[slot] == addr) return;
        if (s_dispatch_unique[slot] == 0) {
            s_dispatch_unique[slot] = addr;
            return;
        }
    }
}

// Restarts the numbering of both rings and every counter, but leaves the ring contents, the filter
// and the unique-address table alone. Callers that want those reset do it themselves.
static void fn_zero_counters(void)
{
    s_fn_entry_seq = s_fn_exit_seq = 0;
    s_fn_stack_top = 0;
    s_fn_unmatched_returns = s_fn_stack_overflows = s_fn_tail_calls = 0;
    s_fn_direct_seen = s_fn_direct_no_cpu = s_fn_direct_filtered = 0;
}

// The freeze dumps' fn_entry section: the newest cap live entries, oldest
// first (read from the watchdog thread without a lock).
static void section_fn_entry(FreezeDumpOut* out, uint32_t cap)
{
    // The pointer and the total are each read once, so the walk has a fixed end even while new
    // entries are being recorded.
    const DbgFnEntry* ring = s_fn_entry;
    const uint64_t total = s_fn_entry_seq;
    uint64_t from = total > cap ? total - cap : 0;
    // When cap exceeds the ring size, the first bound reaches back to overwritten numbers. With
    // total = FN_RING + 10 and a larger cap, from would be 0 and is raised to 10, the oldest entry
    // still held.
    if (total > FN_RING && total - FN_RING > from) from = total - FN_RING;
    freeze_dump_put(out, "[");
    bool first = true;
    for (uint64_t s = from; ring != nullptr && s < total; s++) {
        const DbgFnEntry& e = ring[s & (FN_RING - 1)];
        // A slot whose stored number differs has been reused since the total was read, or does not
        // hold that entry yet; it is left out so that the output stays in sequence.
        if (e.seq != s) continue;
        freeze_dump_put(out,
                        "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
                        first ? "" : ",", ull(e.seq), e.func, e.ra, e.a[0], e.a[1], e.a[2], e.a[3], e.t1, e.frame);
        // Cleared only after an entry was really written, so skipped slots at the start cannot
        // leave a leading comma.
        first = false;
    }
    freeze_dump_put(out, "]");
}

void fn_trace_rings(void)
{
    dbg_ring_reserve(reinterpret_cast<void**>(&s_fn_entry), sizeof(DbgFnEntry) * FN_RING, "function entry");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_fn_exit), sizeof(DbgFnExit) * FN_RING, "function exit");
    // The rings may still hold records from an earlier start. With the counters at 0 those lie
    // beyond the total, so the dumps don't reach them, and new records overwrite them from slot 0
    // on.
    fn_zero_counters();
    std::memset(s_dispatch_unique, 0, sizeof s_dispatch_unique);
    s_fn_trace_filter_lo = 0;
    s_fn_trace_filter_hi = 0xFFFFFFFFu;
    s_fn_trace_active = 0;
    uint32_t lo, hi;
    // lo and hi are set only when the parse succeeds. An unset or malformed variable therefore
    // keeps the full range with the filter inactive.
    if (fn_filter_parse(std::getenv("PSX_FN_FILTER"), &lo, &hi)) {
        s_fn_trace_filter_lo = lo;
        s_fn_trace_filter_hi = hi;
        s_fn_trace_active = 1;
    }
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    freeze_dump_set_section(FREEZE_SEC_FN_ENTRY, section_fn_entry);
    // The hook is set last, once ring and filter are ready. If no entry ring could be had it stays
    // 0, and debug_server_log_call_entry_cpu then returns at once, so the unique table stays empty
    // too.
    g_debug_fn_entry_hook = s_fn_entry != nullptr ? 1u : 0u;
}

void fn_trace_record_entry(uint32_t func, const CPUState* c)
{
    // Comes before the ring and filter tests, so that the filter narrows only the ring and
    // dispatch_check can still find targets outside the range.
    dispatch_unique_insert(func);
    if (s_fn_entry == nullptr) return;
    // With lo 0x80010000 and hi 0x80020000, a call to 0x8001FFFC is ringed and one to 0x80020000
    // is not. A rejected target uses up no sequence number, so the numbering has no gaps.
    if (s_fn_trace_active && (func < s_fn_trace_filter_lo || func >= s_fn_trace_filter_hi)) return;
    const uint64_t n = s_fn_entry_seq;
    DbgFnEntry& e = s_fn_entry[n & (FN_RING - 1)];
    e.seq = n;
    e.exit_seq = 0;
    e.func = func;
    if (c != nullptr) {
        // By the MIPS register convention, numbers 4 to 7 are a0 to a3, 9 is t1 and 16 to 19 are
        // s0 to s3.
        e.ra = c->gpr[PSX_REG_RA];
        for (int i = 0; i < 4; i++) e.a[i] = c->gpr[4 + i];
        e.t1 = c->gpr[9];
        for (int i = 0; i < 4; i++) e.s[i] = c->gpr[16 + i];
    } else {
        // The slot may hold an older record, so without a context the register fields are zeroed
        // rather than left showing another call's values.
        e.ra = e.t1 = 0;
        std::memset(e.a, 0, sizeof e.a);
        std::memset(e.s, 0, sizeof e.s);
    }
    e.depth = 0;
    e.frame = static_cast<uint32_t>(s_frame_count);
    // The counter moves on only after the fields are stored, so a dump that walks up to the total
    // stops short of the slot being filled.
    s_fn_entry_seq = n + 1;
}

void debug_server_log_call_entry_cpu(void)
{
    // A dispatch sequence of 0 means the tail has no entry yet; subtracting 1 from it below would
    // wrap and pick an unwritten slot.
    if (g_debug_fn_entry_hook == 0 || g_disp_tail_seq == 0) return;
    fn_trace_record_entry(g_disp_tail[(g_disp_tail_seq - 1) & (FNTRACE_DISP_TAIL - 1)].pc, debug_cpu_ptr);
}

//---- views ---------------------------------------------------------------------------------------
const DbgFnEntry* fn_entry_ring(uint64_t* total)
{
    // The total counts every record since the last reset, not the number still held. A caller has
    // to mask its index with DBG_FN_ENTRY_RING - 1 and start no earlier than total -
    // DBG_FN_ENTRY_RING.
    if (total) *total = s_fn_entry_seq;
    return s_fn_entry;
}

//---- the core's function-entry trace ------------------------------------------------------------
static void cmd_fntrace_arm(int id, const char* line)
{
    char text[32];
    // The string is fetched only to learn whether the key is present; the value itself is read
    // again as hex. That separates a missing target, which is an error, from a target of 0, which
    // clears the armed list.
    if (json_get_str(line, "target", text, sizeof text) == nullptr) return fail(id, "missing target");
    const uint32_t target = json_get_hex(line, "target", 0);
    if (target == 0) {
        fntrace_arm_clear();
        return plain_ok(id);
    }
    fntrace_arm(target);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, fntrace_arm_count());
}

static void cmd_fntrace_arm_clear(int id, const char*)
{
    fntrace_arm_clear();
    plain_ok(id);
}

static void cmd_fntrace_armed(int id, const char*)
{
    // Allows 64 bytes for each of 16 targets, though one takes at most 13 characters with its
    // comma and quotes, plus 128 for the text around the list.
    char buf[64 * 16 + 128];
    PsxBoundedText t = psx_text_open(buf, sizeof buf);
    const uint32_t count = fntrace_arm_count();
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, count);
    for (uint32_t i = 0; i < count; i++) psx_text_put(&t, "%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    psx_text_put(&t, "]}");
    debug_server_send_line(buf);
}

static void cmd_fntrace_clear(int id, const char*)
{
    fntrace_clear();
    plain_ok(id);
}

static void cmd_fntrace_dump(int id, const char* line)
{
    // LIMIT is tested before an entry is written, so the last 512 bytes must hold one more entry,
    // under 200 characters, as well as the closing text. Widening the entry format uses up that
    // reserve.
    static constexpr size_t BUF = DEBUG_SERVER_DUMP_BYTES, LIMIT = BUF - 512;
    const uint32_t target_lo = json_get_hex(line, "target_lo", 0);
    const uint32_t target_hi = json_get_hex(line, "target_hi", 0xFFFFFFFFu);
    int count = json_get_int(line, "count", 256);
    count = count < 1 ? 1 : count > static_cast<int>(FNTRACE_RING_ENTRIES) ? static_cast<int>(FNTRACE_RING_ENTRIES) : count;
    const uint64_t total = g_fntrace_seq;
    const uint64_t available = total < FNTRACE_RING_ENTRIES ? total : FNTRACE_RING_ENTRIES;
    // The ring holds the numbers from oldest up to total - 1. Until it has filled once, available
    // equals total and oldest is 0.
    const uint64_t oldest = total - available;
    char text[32];
    const bool has_lo = json_get_str(line, "seq_lo", text, sizeof text) != nullptr;
    const bool has_hi = json_get_str(line, "seq_hi", text, sizeof text) != nullptr;
    // Giving either bound selects a walk upwards through [lo, hi). With neither, the newest
    // entries come first and the reply shows both bounds as 0.
    const bool forward = has_lo || has_hi;
    uint64_t lo = 0, hi = 0;
    if (forward) {
        hi = total;
        if (has_hi) {
            const uint64_t want = json_get_u64(line, "seq_hi", 0);
            // A seq_hi of 0 or beyond the total is ignored rather than refused: with 1000 entries
            // recorded, a request for 1200 leaves hi at 1000.
            if (want >= 1 && want <= total) hi = want;
        }
        lo = json_get_u64(line, "seq_lo", 0);
        if (lo < oldest) lo = oldest;
        // Reached when the window lies wholly outside the live numbers. With oldest 500 and seq_hi
        // 300, lo is first raised to 500 and then lowered to 300, giving an empty window instead
        // of a reversed one.
        if (lo > hi) lo = hi;
    }
    char* buf = static_cast<char*>(std::malloc(BUF));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, BUF);
    psx_text_put(&t,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                 "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
                 id, ull(total), ull(available), ull(lo), ull(hi), target_lo, target_hi, fntrace_arm_count());
    int emitted = 0;
    const FntraceEntry* ring = g_fntrace_ring;
    // Writes one entry if its target lies in [target_lo, target_hi). Filtered entries do not raise
    // emitted, so count limits the matches and the walk goes on past the rest.
    auto emit = [&](uint64_t seq) {
        const FntraceEntry& e = ring[seq % FNTRACE_RING_ENTRIES];
        if (e.pc < target_lo || e.pc >= target_hi) return;
        psx_text_put(&t,
                     "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                     "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                     emitted ? "," : "", ull(seq), e.pc, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp, e.frame);
        emitted++;
    };
    bool capped = false;   // the limit stopped the walk before count entries and the window's end
    if (ring != nullptr) {
        if (forward) {
            uint64_t s = lo;
            for (; s < hi && emitted < count && t.len <= LIMIT; s++) emit(s);
            // Leaving the loop with numbers and count both to spare can only mean that the text
            // limit ended it, and only that is reported as capped.
            capped = s < hi && emitted < count;
        } else {
            uint64_t k = 0;
            // k stays below available, which is at most total, so total - 1 - k cannot wrap below
            // 0; k = 0 is the newest entry.
            for (; k < available && emitted < count && t.len <= LIMIT; k++) emit(total - 1 - k);
            capped = k < available && emitted < count;
        }
    }
    psx_text_put(&t, "],\"emitted\":%d%s}\n", emitted, dbg_capped(capped));
    debug_server_send_line(buf);
    std::free(buf);
}

//---- the server's entry and exit rings ------------------------------------------------------------
static void cmd_fn_filter(int id, const char* line)
{
    char text[32];
    // A bound that is not given keeps its present value, so a client may move one end alone. The
    // text buffer serves only to test for the key.
    if (json_get_str(line, "lo", text, sizeof text) != nullptr) s_fn_trace_filter_lo = json_get_hex(line, "lo", 0);
    if (json_get_str(line, "hi", text, sizeof text) != nullptr)
        s_fn_trace_filter_hi = json_get_hex(line, "hi", 0xFFFFFFFFu);
    // Even a request without bounds switches the filter on, which puts the range last set back
    // into force after fn_disable.
    s_fn_trace_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}\n", id,
                          s_fn_trace_filter_lo, s_fn_trace_filter_hi, s_fn_trace_active);
}

static void cmd_fn_disable(int id, const char*)
{
    // Turns off the filter, not the recorder: from here on every target is ringed. The bounds are
    // kept for a later fn_filter.
    s_fn_trace_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

static void cmd_fn_clear(int id, const char*)
{
    // Numbering restarts at 0 and the rings are wiped with it, so no old record can pass for a new
    // one. The filter and the unique-address table keep their state.
    fn_zero_counters();
    if (s_fn_entry != nullptr) std::memset(s_fn_entry, 0, sizeof(DbgFnEntry) * FN_RING);
    if (s_fn_exit != nullptr) std::memset(s_fn_exit, 0, sizeof(DbgFnExit) * FN_RING);
    plain_ok(id);
}

static void cmd_fn_stats(int id, const char*)
{
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,\"unmatched_returns\":%llu,"
        "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%llu,"
        "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,\"direct_no_cpu\":%llu,"
        "\"direct_filtered\":%llu}\n",
        id, ull(s_fn_entry_seq), ull(s_fn_exit_seq), s_fn_stack_top, ull(s_fn_unmatched_returns),
        ull(s_fn_stack_overflows), ull(s_fn_tail_calls), ull(FN_RING), ull(FN_RING), s_fn_trace_filter_lo,
        s_fn_trace_filter_hi, s_fn_trace_active, ull(s_fn_direct_seen), ull(s_fn_direct_no_cpu),
        ull(s_fn_direct_filtered));
}

// The shared dump of both rings: per_entry bytes of buffer for each entry
// asked, entries stop within per_entry of its end.
template <typename Rec, typename Emit>
static void fn_ring_dump(int id, const char* line, const Rec* ring, uint64_t total, size_t per_entry, Emit emit_one)
{
    if (ring == nullptr) return fail(id, "not initialized");
    uint64_t lo, hi;
    uint32_t addr_lo, addr_hi;
    int count = 256;
    // Reads the number window, address range and count from the request; the window is then
    // clipped to the records the ring still holds.
    fn_dump_parse(line, total, &lo, &hi, &addr_lo, &addr_hi, &count);
    const uint64_t oldest = total >= FN_RING ? total - FN_RING : 0;
    if (lo < oldest) lo = oldest;
    if (hi > total) hi = total;
    // Every requested entry gets per_entry bytes, and 256 more cover the opening and closing text.
    // A default entry dump takes 256 * 640 + 256 = 164096 bytes.
    const size_t cap = static_cast<size_t>(count) * per_entry + 256;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, cap);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
                 id, ull(total), ull(oldest), ull(lo), ull(hi));
    int emitted = 0;
    for (uint64_t s = lo; s < hi && emitted < count; s++) {
        // Stops while a whole entry's allowance is still free, so no entry is cut in half. In the
        // 164096-byte case that is at a length of 163456.
        if (t.len + per_entry >= cap) break;
        const Rec& r = ring[s & (FN_RING - 1)];
        // Records outside the address range are passed over without being counted, so a narrow
        // range can search the whole window for its count matches.
        if (r.func < addr_lo || r.func >= addr_hi) continue;
        emit_one(&t, r, emitted == 0);
        emitted++;
    }
    psx_text_put(&t, "],\"emitted\":%d}", emitted);
    debug_server_send_line(buf);
    std::free(buf);
}

// Shared by the dump and the tail. The first call leaves the JSON object open, and each branch
// below adds its own last fields and the closing brace, so a change must keep exactly one brace in
// both.
static void put_entry(PsxBoundedText* t, const DbgFnEntry& e, bool first, bool full)
{
    psx_text_put(t,
                 "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                 "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                 "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\"",
                 first ? "" : ",", ull(e.seq), e.func, e.ra, e.a[0], e.a[1], e.a[2], e.a[3], e.t1, e.s[0], e.s[1],
                 e.s[2], e.s[3]);
    if (full) psx_text_put(t, ",\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}", e.depth, e.frame, ull(e.exit_seq));
    else psx_text_put(t, ",\"frame\":%u}", e.frame);
}

static void cmd_fn_entry_dump(int id, const char* line)
{
    // The widest entry runs to about 300 characters, well inside the 640 allowed; the allowance
    // must stay above the longest text put_entry can produce.
    fn_ring_dump(id, line, s_fn_entry, s_fn_entry_seq, 640,
                 [](PsxBoundedText* t, const DbgFnEntry& e, bool first) { put_entry(t, e, first, true); });
}

static void cmd_fn_exit_dump(int id, const char* line)
{
    fn_ring_dump(id, line, s_fn_exit, s_fn_exit_seq, 512, [](PsxBoundedText* t, const DbgFnExit& e, bool first) {
        psx_text_put(t,
                     "%s{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
                     "\"depth\":%u,\"frame\":%u}",
                     first ? "" : ",", ull(e.seq), ull(e.entry_seq), e.func, e.v0, e.v1, e.depth, e.frame);
    });
}

static void cmd_fn_entry_tail(int id, const char* line)
{
    if (s_fn_entry == nullptr) return fail(id, "not initialized");
    int count = json_get_int(line, "count", 64);
    count = count < 1 ? 1 : count > 256 ? 256 : count;
    const uint64_t total = s_fn_entry_seq;
    const uint64_t oldest = total >= FN_RING ? total - FN_RING : 0;
    // The comparison comes first because total - count would wrap when fewer entries exist than
    // were asked for. With 1000 recorded and count 64 the walk starts at 936.
    uint64_t start = static_cast<uint64_t>(count) >= total ? 0 : total - static_cast<uint64_t>(count);
    if (start < oldest) start = oldest;
    // The limit lies 512 bytes below the capacity for any count, room for the entry that crosses
    // it and the closing text. A count of 64 gives 33024 bytes and a limit of 32512.
    const size_t cap = static_cast<size_t>(count) * 512 + 256, limit = static_cast<size_t>(count) * 512 - 256;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, cap);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    int emitted = 0;
    for (uint64_t s = start; s < total && t.len < limit; s++) {
        const DbgFnEntry& e = s_fn_entry[s & (FN_RING - 1)];
        // Only a slot that still carries the number sought is shown, so emitted may be lower than
        // the count asked for.
        if (e.seq != s) continue;
        put_entry(&t, e, emitted == 0, false);
        emitted++;
    }
    psx_text_put(&t, "],\"emitted\":%d}", emitted);
    debug_server_send_line(buf);
    std::free(buf);
}

//---- dispatch --------------------------------------------------------------------------------------
static void cmd_dispatch_stats(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
                          "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                          id, ull(g_dispatch_static_hits), ull(crash_trace_unknown_seq_get()),
                          static_cast<int>(crash_trace_unknown_unique_count()), ull(psx_segment_miss_total()),
                          psx_segment_miss_unique());
}

bool dispatch_unique_find(uint32_t addr)
{
    // Probes in the same order as dispatch_unique_insert. The first empty slot proves the address
    // absent, because insertion would have used that slot; the loop runs its full length only when
    // the table is full.
    for (uint32_t i = 0, slot = (addr >> 2) % UNIQUE_SLOTS; i < UNIQUE_SLOTS; i++, slot = (slot + 1) % UNIQUE_SLOTS) {
        if (s_dispatch_unique[slot] == 0) return false;
        if (s_dispatch_unique[slot] == addr) return true;
    }
    return false;
}

static void cmd_dispatch_check(int id, const char* line)
{
    const uint32_t addr = static_cast<uint32_t>(json_get_u64(line, "addr", 0));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}\n", id, addr,
                          addr != 0 && dispatch_unique_find(addr) ? "true" : "false", 0ull);
}

static void cmd_dispatch_tail(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id, 0ull, 0);
    debug_server_send_line("]}\n");
}

//---- ledgers ---------------------------------------------------------------------------------------
static void cmd_segment_misses(int id, const char* line)
{
    static constexpr uint32_t SUMMARY = 200, TAIL_MAX = PSX_SEGMENT_MISS_RING;
    // A missing, zero or negative tail selects the summary by address; a positive one lists that
    // many of the newest misses.
    const int tail = json_get_int(line, "tail", 0);
    char* buf = static_cast<char*>(std::malloc(512 * 1024));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, 512 * 1024);
    const uint64_t total = psx_segment_miss_total();
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, ull(total), psx_segment_miss_unique());
    bool capped = false;   // the buffer ended the tail before its count
    if (tail < 1) {
        psx_text_put(&t, "\"summary\":[");
        uint32_t pcs[SUMMARY], homes[SUMMARY], kinds[SUMMARY];
        uint64_t counts[SUMMARY];
        const uint32_t n = psx_segment_miss_summary(pcs, homes, counts, kinds, SUMMARY);
        for (uint32_t i = 0; i < n && t.len < 0x7FF90; i++)
            psx_text_put(&t, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "",
                         pcs[i], homes[i], ull(counts[i]), psx_segment_miss_kind_name(kinds[i]));
    } else {
        uint64_t n = static_cast<uint64_t>(tail);
        if (n > total) n = total;
        // The request is cut to what was recorded and then to what the ring can hold, so the
        // indices below stay within the newest TAIL_MAX records.
        if (n > TAIL_MAX) n = TAIL_MAX;
        psx_text_put(&t, "\"tail\":%d,\"entries\":[", static_cast<int>(n));
        uint64_t i = 0;
        for (; i < n && t.len < 0x7FF00; i++) {
            PsxSegmentMiss m{};
            // Runs from the oldest of the chosen records to the newest: with a total of 1000 and a
            // tail of 3 it reads 997, 998 and 999.
            psx_segment_miss_get(&m, total - n + i);
            psx_text_put(&t,
                         "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                         "\"frame\":%u,\"kind\":\"%s\"}",
                         i ? "," : "", ull(m.seq), m.pc, m.home, m.ra, m.sp, m.frame,
                         psx_segment_miss_kind_name(m.kind));
        }
        capped = i < n;
    }
    psx_text_put(&t, "]%s}\n", dbg_capped(capped));
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_unknown_dispatch_log(int id, const char* line)
{
    const int tail = json_get_int(line, "tail", 0);
    char* buf = static_cast<char*>(std::malloc(2u * 1024 * 1024));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, 2u * 1024 * 1024);
    const uint64_t total = crash_trace_unknown_seq_get();
    bool capped = false;   // the buffer ended the tail before its count
    if (tail < 1) {
        psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id, ull(total),
                     static_cast<int>(crash_trace_unknown_unique_count()));
        uint32_t phys;
        uint64_t count;
        // Takes pairs until none is left, 200 are written or the text comes within 128 bytes of
        // the 2 MiB buffer's end. The length is tested before the take, so no pair is taken and
        // then dropped.
        for (int i = 0; i < 200 && t.len <= 0x1FFF80 && unknown_dispatch_take_top(&phys, &count); i++)
            psx_text_put(&t, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", i ? "," : "", phys, ull(count));
        // Runs after the loop however it ended, so the unique table is rebuilt once the takes are
        // over. A new early exit from this branch would have to call it too.
        unknown_dispatch_rebuild_unique();
    } else {
        uint64_t n = static_cast<uint64_t>(tail);
        if (n > PSX_UNKNOWN_RING) n = PSX_UNKNOWN_RING;
        if (n > total) n = total;
        psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id,
                     ull(total), static_cast<int>(crash_trace_unknown_unique_count()), static_cast<int>(n));
        uint64_t i = 0;
        // 0x1FFF00 is 256 bytes short of the 2 MiB buffer, space for one more entry and the
        // closing text. Stopping here before n entries is what sets capped.
        for (; i < n && t.len < 0x1FFF00; i++) {
            const PsxUnknownDispatch r = crash_trace_unknown_get(total - n + i);
            psx_text_put(&t,
                         "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                         "\"a1\":\"0x%08X\",\"frame\":%u}",
                         i ? "," : "", ull(r.seq), r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
        }
        capped = i < n;
    }
    psx_text_put(&t, "]%s}\n", dbg_capped(capped));
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_chain_trace(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[]}", id, 0ull, 0);
}

static void cmd_ce_profile(int id, const char*)
{
    // Static, so 48 KiB stay off the stack; the handler must therefore not run twice at once.
    static char text[48 * 1024];
    ce_profile_json(text, sizeof text);
    // The text is inserted without quotes, so it has to be a complete JSON value by itself.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, text);
}

//---- rows ------------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_fntrace[] = {
    {"fntrace_arm", cmd_fntrace_arm},
    {"fntrace_arm_clear", cmd_fntrace_arm_clear},
    {"fntrace_armed", cmd_fntrace_armed},
    {"fntrace_clear", cmd_fntrace_clear},
    {"fntrace_dump", cmd_fntrace_dump},
    {"fn_filter", cmd_fn_filter},
    {"fn_disable", cmd_fn_disable},
    {"fn_clear", cmd_fn_clear},
    {"fn_stats", cmd_fn_stats},
    {"fn_entry_dump", cmd_fn_entry_dump},
    {"fn_entry_tail", cmd_fn_entry_tail},
    {"fn_exit_dump", cmd_fn_exit_dump},
    {"dispatch_stats", cmd_dispatch_stats},
    {"dispatch_check", cmd_dispatch_check},
    {"dispatch_tail", cmd_dispatch_tail},
    {"segment_misses", cmd_segment_misses},
    {"unknown_dispatch_log", cmd_unknown_dispatch_log},
    {"chain_trace", cmd_chain_trace},
    {"ce_profile", cmd_ce_profile},
    {nullptr, nullptr},
};
