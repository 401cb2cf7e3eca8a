// write_trace.cpp - the debug server's four stores of guest RAM writes and
// the range tables that pick the writes of interest, with their recorder,
// their 21 commands and their freeze-dump sections.
//
// Design notes
//  (1) Stores: the main ring (every store inside a main range, with the
//      registers of the moment), the boot buffer (stores inside a boot range
//      from the start of the run, kept once, never overwritten), the
//      all-writes ring (a short record of every RAM store) and the
//      transition ring (stores in the boot ranges that change the value).
//      They are reserved when the server starts (pages cost memory only as
//      records reach them) and kept across a second start.
//  (2) The recorder is the store path's write_trace watcher, installed while
//      the server listens; it runs before the bytes land, so the old value is
//      still in RAM. The plain RAM store path calls it only while it is
//      installed (g_psx_write_trace_on), which keeps its cost off the hot
//      path when the server is off, and stays plain while it records. The
//      server's start-up makes the all-writes ring resident before the guest
//      runs, so the ring's first pass does not fault page by page.
//  (3) The boot ranges are the main table plus the environment's ranges
//      (PSX_WTRACE_BOOT_RANGES, whose values live in an 8-slot table); a
//      quick bounding test spares the range scans of most stores.
//  (4) Dumps are built in one buffer sized from the count asked for, so
//      whole entries and the closing text always fit; they stop at their
//      text limit and the JSON stays closed. A count above a dump's largest
//      is taken as the largest, and a dump that stopped there (or at its
//      text limit) with records left to look at says "capped":true.
// Sections: state, ranges and environment, recorder, freeze sections,
// commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bounded_text.h"
#include "diag/debug_server.h"
#include "diag/freeze.h"
#include "diag/write_trace.h"
#include "platform/plat_memory.h"
#include "psx_cpu.h"
#include "psx_devices.h"
#include "psx_diag.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr uint32_t WT_MAIN = 262144, WT_BOOT = 262144, WT_ALL = 4194304, WT_TRANS = 1048576;
// Both sizes are repeated elsewhere by hand: the full-table error text says 64, and the reply
// buffer of cmd_wtrace_ranges is sized for 64 entries. Change them together.
static constexpr int WT_RANGES = 64, WT_ENV_RANGES = 8;

// Half-open and physical: lo is inside, hi is not. A range with lo equal to hi holds no address.
struct WtRange {
    uint32_t lo, hi;
};
// The four stores are null until write_trace_rings has run. The recorder tests only s_wtrace_all
// before it uses them, so all four have to be reserved before the recorder is installed.
static WtraceRecord* s_wtrace;
static WtraceRecord* s_wtrace_boot;
static WtraceShort* s_wtrace_all;
static WtraceTrans* s_wtrace_trans;
// Each counter is the number of records since the last reset and so also the next record's seq.
// The transition ring has no head of its own: its slot is its seq modulo the capacity. The boot
// total goes on counting after the boot buffer is full.
static uint64_t s_wtrace_seq, s_wtrace_boot_total, s_wtrace_all_seq, s_wtrace_trans_seq;
// The two heads are the next slot to write, which in a full ring is also the oldest record. The
// boot count is both the records held and the next free slot.
static uint32_t s_wtrace_head, s_wtrace_boot_count, s_wtrace_all_head;
static WtRange s_ranges[WT_RANGES];
static int s_range_count;
// Used for the stats replies only. The main table counts as one, whatever its number of slots, and
// each environment range adds one: three environment ranges give 4.
static uint32_t s_boot_range_count = 1, s_trans_range_count = 1;
static WtRange s_env[WT_ENV_RANGES];
static int s_env_ranges;
// Empty unless the environment text was refused. The stats commands paste it into a JSON string as
// it is, so the parser's messages must stay free of quotes and backslashes.
static char s_env_error[96];
static bool s_configured;


// The main table's starting content, copied whole by write_trace_configure, which also sets
// s_range_count to 22 by hand. A row added or removed here needs that number changed as well.
static const WtRange k_defaults[22] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04},   {0xE044, 0xE054},     {0x66940, 0x66954}, {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},     {0x7528, 0x7530},     {0x755A, 0x755C},     {0x7520, 0x7524},   {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},     {0x74B8, 0x74C0},     {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0},
    {0x97420, 0x97430},   {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};

//---- ranges and environment, see (3) ------------------------------------------------------------
static uint32_t s_box_lo, s_box_hi;   // the bounding box of every main and environment range

// Has to run after every change to either table or its count. The recorder turns a store away on
// this box before it scans any range, so a stale box would silently lose writes of a new range.
static void box_refresh(void)
{
    // The box starts inside out. With no range at all it stays so, and the recorder's test (r >=
    // s_box_hi, with s_box_hi 0) then turns every store away.
    s_box_lo = 0xFFFFFFFFu;
    s_box_hi = 0;
    // The box also spans the gaps between ranges: 0x79EB0-0x79EC0 and 0x79DF0-0x79E04 give
    // 0x79DF0-0x79EC0. An address such as 0x79E50 passes the box, and the exact scans have to
    // reject it.
    auto take = [](const WtRange& r) {
        if (r.lo < s_box_lo) s_box_lo = r.lo;
        if (r.hi > s_box_hi) s_box_hi = r.hi;
    };
    for (int i = 0; i < s_range_count; i++) take(s_ranges[i]);
    for (int i = 0; i < s_env_ranges; i++) take(s_env[i]);
}

// "lo-hi, lo-hi": up to 8 ranges of hex numbers; the count, or -1 with the
// reason in err.
int wtrace_parse_boot_ranges(const char* text, uint32_t (*out)[2], int cap, char* err, size_t err_cap)
{
    // The one read position. Both lambdas hold it by reference, so each call carries on where the
    // last one stopped.
    const char* p = text;
    int n = 0;
    auto blanks = [&p] {
        while (*p == ' ' || *p == '\t') p++;
    };
    // Reads an optional 0x and then hex digits, and tells whether there was at least one digit.
    // The start is taken after the prefix, so "0x" alone fails.
    auto hex = [&p](uint32_t* v) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
        const char* start = p;
        // There is no limit on the digits. Each one shifts the sum up by four bits and only the
        // low 32 bits are handed out, so 180079EB0 is read as 0x80079EB0.
        uint64_t acc = 0;
        for (;; p++) {
            const char c = *p;
            // The digit's value, or -1 for any other character, the closing zero included, which
            // ends the loop: '7' gives 7, 'b' and 'B' give 11.
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) break;
            acc = (acc << 4) | static_cast<uint64_t>(d);
        }
        *v = static_cast<uint32_t>(acc);
        return p != start;
    };
    for (;;) {
        blanks();
        // Accepts a comma at the end of the text. With no range read yet the end is not accepted
        // here: a text of blanks only goes on to the number test and is refused as range 1.
        if (*p == '\0' && n > 0) break;
        // Tested after the end of the text and before the next range is read, so eight ranges and
        // a last comma pass, while anything after that comma is refused before it could be stored
        // past the end of out.
        if (n == cap) {
            std::snprintf(err, err_cap, "more than %d ranges", cap);
            return -1;
        }
        uint32_t lo = 0, hi = 0;
        // After the first failure ok stays false and the later steps read no more numbers, so a
        // single test at the end covers a missing lo, dash or hi.
        bool ok = hex(&lo);
        blanks();
        ok = ok && *p == '-';
        if (ok) p++;
        blanks();
        ok = ok && hex(&hi);
        if (!ok) {
            std::snprintf(err, err_cap, "range %d: expected hex lo-hi", n + 1);
            return -1;
        }
        // Compared after the segment bits are dropped, since the recorder works with physical
        // addresses. 0x80079EB0-0x80079EC0 becomes 0x79EB0-0x79EC0, and 80010000-20000 passes too,
        // as 0x10000 is below 0x20000.
        if ((lo & 0x1FFFFFFF) >= (hi & 0x1FFFFFFF)) {
            std::snprintf(err, err_cap, "range %d: hi must exceed lo (physical)", n + 1);
            return -1;
        }
        // Stored as the text is read, so after an error out may hold the ranges before it. The
        // caller must use out only when the result is not negative.
        out[n][0] = lo & 0x1FFFFFFF;
        out[n][1] = hi & 0x1FFFFFFF;
        n++;
        blanks();
        if (*p == ',') {
            p++;
            continue;
        }
        // n already counts the range just stored, so a missing comma is reported against the one
        // that follows: "10-20 30-40" gives "range 2".
        if (*p != '\0') {
            std::snprintf(err, err_cap, "range %d: expected hex lo-hi", n + 1);
            return -1;
        }
        break;
    }
    return n;
}

// Puts counters and ranges back to their start state; ranges added by command are lost. The
// stores' memory is not cleared, but the dumps and freeze sections go by the counters and so see
// none of the old records.
void write_trace_configure(void)
{
    s_wtrace_seq = s_wtrace_boot_total = s_wtrace_all_seq = s_wtrace_trans_seq = 0;
    s_wtrace_head = s_wtrace_boot_count = s_wtrace_all_head = 0;
    // Fills the first 22 slots only. Whatever lies in the slots above is out of reach, because
    // every scan stops at s_range_count.
    std::memcpy(s_ranges, k_defaults, sizeof k_defaults);
    s_range_count = 22;
    s_boot_range_count = s_trans_range_count = 1;
    s_env_ranges = 0;
    s_env_error[0] = '\0';
    const char* env = std::getenv("PSX_WTRACE_BOOT_RANGES");
    if (env != nullptr && env[0] != '\0') {
        // Parsed into a local array first, so the text counts as a whole or not at all: one bad
        // range leaves s_env_ranges at 0, even when the ranges before it were good.
        uint32_t parsed[WT_ENV_RANGES][2];
        const int n = wtrace_parse_boot_ranges(env, parsed, WT_ENV_RANGES, s_env_error, sizeof s_env_error);
        if (n < 0) {
            std::printf("vandrosel: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", s_env_error);
            std::fflush(stdout);
        } else {
            for (int i = 0; i < n; i++) s_env[i] = {parsed[i][0], parsed[i][1]};
            s_env_ranges = n;
            s_boot_range_count += static_cast<uint32_t>(n);
            s_trans_range_count += static_cast<uint32_t>(n);
        }
    }
    // Last of the range steps, because the box has to take in the defaults and the environment's
    // ranges together.
    box_refresh();
    s_configured = true;
}

// Run this before write_trace_prefault and write_trace_install, which both need the stores in
// place. Every call also goes through write_trace_configure, so a second start begins with zero
// counters and the default ranges.
void write_trace_rings(void)
{
    dbg_ring_reserve(reinterpret_cast<void**>(&s_wtrace), sizeof(WtraceRecord) * WT_MAIN, "write trace");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_wtrace_boot), sizeof(WtraceRecord) * WT_BOOT, "boot write trace");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_wtrace_all), sizeof(WtraceShort) * WT_ALL, "all-writes trace");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_wtrace_trans), sizeof(WtraceTrans) * WT_TRANS, "transition trace");
    write_trace_configure();
    write_trace_register_sections();
}

// A linear scan that stops at the first hit. Only the store's first address is tested, not the
// bytes it covers: for the range 0x755A-0x755C a two-byte store at 0x755A is in, a word store at
// 0x7558 is not.
static bool in_main(uint32_t a)
{
    for (int i = 0; i < s_range_count; i++)
        if (a >= s_ranges[i].lo && a < s_ranges[i].hi) return true;
    return false;
}

// Asked only when in_main has said no. A store that lies in both tables therefore gets one boot
// record, not two.
static bool in_env(uint32_t a)
{
    for (int i = 0; i < s_env_ranges; i++)
        if (a >= s_env[i].lo && a < s_env[i].hi) return true;
    return false;
}

//---- recorder, see (2) ---------------------------------------------------------------------------
static uint32_t ram_value(uint32_t r, uint32_t width)
{
    // The old value counts as 0 when there is no RAM or the store would run past its end.
    if (g_psx_ram == nullptr || r + width > g_psx_ram_size) return 0;
    // Zeroed first because the copy fills only width bytes. On a little-endian host a byte store
    // thus gives 0x000000xx, the form the recorder's change test compares with.
    uint32_t v = 0;
    std::memcpy(&v, g_psx_ram + r, width);
    return v;
}

// An address that psx_peek_word refuses gives 0, so in a record it looks the same as a stack word
// that holds 0.
static uint32_t peek(uint32_t address)
{
    uint32_t v = 0;
    return psx_peek_word(address, &v) ? v : 0;
}

// Clears the slot first: in a full ring it still holds an old record, and with no CPU state the
// register fields must read 0 and not the old values.
static void fill_full(WtraceRecord* e, uint64_t seq, uint32_t r, uint32_t old, uint32_t value, uint32_t width,
                      uint32_t pc, const CPUState* c)
{
    *e = WtraceRecord{};
    e->seq = seq;
    e->addr = r;
    e->old_value = old;
    e->new_value = value;
    e->func = g_debug_current_func_addr;
    // pc is what the store path passed in, while cpu_pc below is the CPU state's own field at that
    // moment. The dumps show both, since the two may differ.
    e->pc = pc;
    if (c != nullptr) {
        e->ra = c->gpr[31];
        e->cpu_pc = c->pc;
        e->sp = c->gpr[29];
        // v0, v1, a0-a3, t0, t1 and then s0-s5, by their MIPS numbers. The dumps name the values
        // by position (regs[8] is printed as s0), so a change of this order must be made in
        // put_full and section_wtrace too.
        static const int regs[14] = {2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21};
        for (int i = 0; i < 14; i++) e->regs[i] = c->gpr[regs[i]];
    }
    e->frame = static_cast<uint32_t>(s_frame_count);
    e->w = static_cast<uint8_t>(width);
    // -1 marks a store made while no DMA transfer was running. Without the depth test the record
    // would show whatever g_dma_cur_ch was left at.
    e->dma_ch = g_dma_exec_depth > 0 ? static_cast<int8_t>(g_dma_cur_ch) : static_cast<int8_t>(-1);
}

// The steps go from cheap to dear: the short record for every store, the box, the exact scans, and
// only then the old value and the full records. r is an offset into guest RAM and is used as the
// physical address. value is stored as passed in, with any bits above width still in it.
void write_trace_record(uint32_t r, uint32_t value, uint32_t width, uint32_t pc)
{
    // Stores made before write_trace_rings has run are dropped without a count.
    if (s_wtrace_all == nullptr) return;
    const CPUState* c = debug_cpu_ptr;
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    WtraceShort& a = s_wtrace_all[s_wtrace_all_head];
    // Seq and head move on together for every store. ring_start depends on that, because until the
    // ring has wrapped the slot number equals the seq.
    a = {s_wtrace_all_seq++, r, value, pc, c ? c->gpr[31] : 0, frame, static_cast<uint8_t>(width)};
    s_wtrace_all_head = (s_wtrace_all_head + 1) % WT_ALL;
    if (r < s_box_lo || r >= s_box_hi) return;
    const bool main = in_main(r);
    // A store in an environment range only gets past this point but skips the main ring: it goes
    // to the boot buffer and, if the value changes, to the transition ring.
    if (!main && !in_env(r)) return;
    const uint32_t old = ram_value(r, width);
    if (main) {
        fill_full(&s_wtrace[s_wtrace_head], s_wtrace_seq++, r, old, value, width, pc, c);
        s_wtrace_head = (s_wtrace_head + 1) % WT_MAIN;
    }
    // Boot ranges: the main table and the environment's.
    if (s_wtrace_boot_count < WT_BOOT) {
        // The seq is the total before this store. Until the buffer is full, total and count rise
        // in step, so here the seq equals the slot number.
        fill_full(&s_wtrace_boot[s_wtrace_boot_count], s_wtrace_boot_total, r, old, value, width, pc, c);
        s_wtrace_boot_count++;
    }
    // Counted even when the buffer is full, so total minus stored tells how many writes were not
    // kept.
    s_wtrace_boot_total++;
    // Ends here when the store changes nothing. The bits above width are masked off first: a byte
    // store of 0x1234 over 0x34 compares 0x34 with 0x34 and is no transition. Width 4 is taken
    // apart because shifting a 32-bit value by 32 is undefined in C++.
    if (old == (width == 4 ? value : value & ((1u << (8 * width)) - 1))) return;
    // The slot comes from the seq alone: with 1048576 slots, seq 1048577 goes to slot 1.
    // cmd_wtrace_trans_dump finds a record by the same rule, so the two have to agree.
    WtraceTrans& t = s_wtrace_trans[s_wtrace_trans_seq % WT_TRANS];
    t = WtraceTrans{};
    t.seq = s_wtrace_trans_seq++;
    t.addr = r;
    t.old_value = old;
    t.new_value = value;
    t.pc = pc;
    t.func = g_debug_current_func_addr;
    if (c != nullptr) {
        t.ra = c->gpr[31];
        t.sp = c->gpr[29];
        t.s[0] = c->gpr[16];
        t.s[1] = c->gpr[17];
        t.s[2] = c->gpr[18];
        t.s[3] = c->gpr[19];
        // Two words of the guest stack, at sp+0x20 and sp+0x40. They are read only for real
        // transitions, so the frequent stores that change nothing do not pay for the two peeks.
        t.stk20 = peek(c->gpr[29] + 0x20);
        t.stk40 = peek(c->gpr[29] + 0x40);
    }
    t.frame = frame;
    t.w = static_cast<uint8_t>(width);
}

// Needs write_trace_rings to have run; with no ring it does nothing. It covers the all-writes ring
// only, the one that every store reaches.
void write_trace_prefault(void)
{
    if (s_wtrace_all != nullptr) plat_prefault(s_wtrace_all, sizeof(WtraceShort) * WT_ALL);
}

// Static because the store path is given its address in write_trace_install, so it has to outlive
// that call.
static PsxStoreWatchers s_traced;   // the store path's table with the recorder

void write_trace_install(void)
{
    // The call with a null table is used to get at the table in force. It is copied and only its
    // write_trace entry replaced, so the other watchers stay as they were.
    const PsxStoreWatchers* current = psx_store_set_watchers(nullptr);
    s_traced = *current;
    s_traced.write_trace = write_trace_record;
    psx_store_set_watchers(&s_traced);
    // Set last, when the table with the recorder is already in place, since this flag is what
    // makes the store path call it.
    g_psx_write_trace_on = 1;
}

//---- freeze sections -----------------------------------------------------------------------------
static uint64_t oldest_of(uint64_t total, uint32_t cap) { return total > cap ? total - cap : 0; }
// An empty store gives 0 instead of wrapping to the largest number. 0 is also the answer for a
// single record, so a reader needs the total to tell the two apart.
static uint64_t newest_of(uint64_t total) { return total ? total - 1 : 0; }

// The first slot of the newest n of a ring with a head.
static uint32_t ring_start(uint64_t total, uint32_t head, uint32_t cap, uint32_t n)
{
    // n must be no more than the records held. In a full ring the newest record sits just before
    // head: with cap 262144, head 5 and n 10 the first slot is 262139, and adding cap keeps the
    // unsigned sum from going below 0. Before the ring is full, slot equals seq: total 100 and n
    // 10 give 90.
    return total >= cap ? (head + cap - n) % cap : static_cast<uint32_t>(total - n);
}

// One record as a JSON object, with a comma before it unless it is the first. The boot form leaves
// out s0-s5 and dma_ch, although the record holds them.
static void put_full(PsxBoundedText* t, const WtraceRecord& e, bool first, bool boot)
{
    psx_text_put(t, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                    "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
                    "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                    "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
                 first ? "" : ",", static_cast<unsigned long long>(e.seq), e.addr, e.old_value, e.new_value, e.ra,
                 e.func, e.pc, e.cpu_pc, e.sp, e.regs[0], e.regs[1], e.regs[2], e.regs[3], e.regs[4], e.regs[5],
                 e.regs[6], e.regs[7]);
    if (boot) {
        psx_text_put(t, ",\"frame\":%u,\"w\":%u}", e.frame, e.w);
        return;
    }
    psx_text_put(t, ",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\","
                    "\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%u,\"dma_ch\":%d}",
                 e.regs[8], e.regs[9], e.regs[10], e.regs[11], e.regs[12], e.regs[13], e.frame, e.w, e.dma_ch);
}

static void section_wtrace_all(FreezeDumpOut* out, uint32_t cap)
{
    const uint64_t total = s_wtrace_all_seq;
    uint64_t n64 = total < WT_ALL ? total : WT_ALL;
    // When the store holds more than the caller's cap, the newest cap records are kept. They are
    // still written oldest first.
    if (n64 > cap) n64 = cap;
    const uint32_t n = static_cast<uint32_t>(n64);
    // The brackets are written even when the ring was never reserved, so the section is an empty
    // array and the dump remains valid JSON.
    freeze_dump_put(out, "[");
    if (s_wtrace_all != nullptr) {
        const uint32_t start = ring_start(total, s_wtrace_all_head, WT_ALL, n);
        for (uint32_t k = 0; k < n; k++) {
            const WtraceShort& e = s_wtrace_all[(start + k) % WT_ALL];
            freeze_dump_put(out, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                                 "\"frame\":%u,\"w\":%u}",
                            k ? "," : "", static_cast<unsigned long long>(e.seq), e.addr, e.new_value, e.pc, e.ra,
                            e.frame, e.w);
        }
    }
    freeze_dump_put(out, "]");
}

// Works as section_wtrace_all does, but on the main ring and with the old value and registers.
// Like the boot form of put_full, it leaves out s0-s5 and dma_ch.
static void section_wtrace(FreezeDumpOut* out, uint32_t cap)
{
    const uint64_t total = s_wtrace_seq;
    uint64_t n64 = total < WT_MAIN ? total : WT_MAIN;
    if (n64 > cap) n64 = cap;
    const uint32_t n = static_cast<uint32_t>(n64);
    freeze_dump_put(out, "[");
    if (s_wtrace != nullptr) {
        const uint32_t start = ring_start(total, s_wtrace_head, WT_MAIN, n);
        for (uint32_t k = 0; k < n; k++) {
            const WtraceRecord& e = s_wtrace[(start + k) % WT_MAIN];
            freeze_dump_put(out, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                                 "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
                                 "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                                 "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                            k ? "," : "", static_cast<unsigned long long>(e.seq), e.addr, e.old_value, e.new_value, e.ra,
                            e.func, e.pc, e.cpu_pc, e.sp, e.regs[0], e.regs[1], e.regs[2], e.regs[3], e.regs[4],
                            e.regs[5], e.regs[6], e.regs[7], e.frame, e.w);
        }
    }
    freeze_dump_put(out, "]");
}

void write_trace_register_sections(void)
{
    freeze_dump_set_section(FREEZE_SEC_WTRACE_ALL, section_wtrace_all);
    freeze_dump_set_section(FREEZE_SEC_WTRACE, section_wtrace);
}

//---- commands ------------------------------------------------------------------------------------
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
static void plain_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// Lets a range or stats command work before the server's start-up has set the tables. Without it
// an added range would go into an empty table without the defaults, and a later configuration
// would wipe it.
static void ensure_configured(void)
{
    if (!s_configured) write_trace_configure();
}

// On false the error reply has already gone out, so the caller must simply return and not answer a
// second time. The order of lo and hi is not tested here.
static bool read_range(int id, const char* line, uint32_t* lo, uint32_t* hi)
{
    char text[32];
    // The text is fetched only to learn whether the key is there, because json_get_hex gives its
    // default of 0 for a missing key and that looks like a real address. The comma sends the reply
    // and then yields false.
    if (json_get_str(line, "lo", text, sizeof text) == nullptr) return fail(id, "missing lo"), false;
    if (json_get_str(line, "hi", text, sizeof text) == nullptr) return fail(id, "missing hi"), false;
    *lo = json_get_hex(line, "lo", 0) & 0x1FFFFFFF;
    *hi = json_get_hex(line, "hi", 0) & 0x1FFFFFFF;
    return true;
}

static void cmd_wtrace_range(int id, const char* line)
{
    ensure_configured();
    uint32_t lo, hi;
    if (!read_range(id, line, &lo, &hi)) return;
    s_ranges[0] = {lo, hi};
    // The new range takes the place of the whole main table, the defaults included. Equal ends
    // empty the table, and they are compared as physical addresses: 0x80000000 and 0xA0000000 both
    // become 0. The environment's ranges stay.
    s_range_count = lo != hi ? 1 : 0;
    box_refresh();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

static void cmd_wtrace_add(int id, const char* line)
{
    ensure_configured();
    uint32_t lo, hi;
    if (!read_range(id, line, &lo, &hi)) return;
    // Tested before the store, so a full table is left as it was. read_range comes first, so a
    // missing key is reported even when the table is full.
    if (s_range_count >= WT_RANGES) return fail(id, "all 64 write-trace range slots in use");
    s_ranges[s_range_count] = {lo, hi};
    const int slot = s_range_count++;
    box_refresh();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

// The slots above the deleted one move down by one, so slot numbers from earlier replies no longer
// hold for them. A client that deletes several has to go from the highest down or ask for
// wtrace_ranges again.
static void cmd_wtrace_del(int id, const char* line)
{
    ensure_configured();
    const int slot = json_get_int(line, "slot", -1);
    // A missing slot key reads as -1 and is refused here, so it cannot delete slot 0 by accident.
    if (slot < 0 || slot >= s_range_count) return fail(id, "invalid slot");
    // Deleting slot 3 of 22 moves 18 entries down; deleting the last one moves none. memmove is
    // needed because source and target overlap.
    std::memmove(&s_ranges[slot], &s_ranges[slot + 1], sizeof(WtRange) * static_cast<size_t>(s_range_count - slot - 1));
    s_range_count--;
    box_refresh();
    plain_ok(id);
}

// Empties the main table only. The environment's ranges go on feeding the boot buffer and the
// transition ring, and the all-writes ring takes every store as before.
static void cmd_wtrace_disarm_all(int id, const char*)
{
    ensure_configured();
    s_range_count = 0;
    box_refresh();
    plain_ok(id);
}

static void cmd_wtrace_ranges(int id, const char*)
{
    ensure_configured();
    // One entry takes at most 48 characters with its comma, so 64 bytes for each of the 64 slots
    // leave room to spare, and the 128 more hold the opening and closing text.
    char buf[64 * 64 + 128];
    PsxBoundedText t = psx_text_open(buf, sizeof buf);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_range_count);
    for (int i = 0; i < s_range_count; i++)
        psx_text_put(&t, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, s_ranges[i].lo, s_ranges[i].hi);
    psx_text_put(&t, "]}");
    debug_server_send_line(buf);
}

// Resets zero only the slots records reached (from slot 0 up), so an
// untouched reserved store stays untouched.
static size_t used(uint64_t total, uint32_t cap) { return static_cast<size_t>(total < cap ? total : cap); }

static void cmd_wtrace_reset(int id, const char*)
{
    // The clearing must come before the counter goes to 0, since used() works out from it how many
    // slots to clear.
    if (s_wtrace != nullptr) std::memset(s_wtrace, 0, sizeof(WtraceRecord) * used(s_wtrace_seq, WT_MAIN));
    s_wtrace_seq = 0;
    // Head and seq have to be reset together: in a ring that is not full, ring_start takes the seq
    // as the slot number.
    s_wtrace_head = 0;
    plain_ok(id);
}

// The oldest and newest seq tell a client what is still in the ring: after 262150 records slots
// have been reused and the range is 6 to 262149.
static void cmd_wtrace_stats(int id, const char*)
{
    ensure_configured();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                          "\"ranges\":%d}",
                          id, static_cast<unsigned long long>(s_wtrace_seq), static_cast<int>(WT_MAIN),
                          static_cast<unsigned long long>(oldest_of(s_wtrace_seq, WT_MAIN)),
                          static_cast<unsigned long long>(newest_of(s_wtrace_seq)), s_range_count);
}

struct AddrFilter {
    uint32_t lo, hi;
    bool pass(uint32_t a) const { return a >= lo && a < hi; }
};
static AddrFilter addr_filter(const char* line)
{
    // Bounds are made physical to match the recorded addresses, so 0x80079EC0 filters as 0x79EC0.
    // With no addr_hi the upper bound is 0x1FFFFFFF, far above guest RAM, and lets all records
    // through.
    return {json_get_hex(line, "addr_lo", 0) & 0x1FFFFFFF, json_get_hex(line, "addr_hi", 0xFFFFFFFFu) & 0x1FFFFFFF};
}
// The count asked for (at least 1) into *asked; the count the dump gives, at most max.
static int clamp_count(const char* line, int max, int* asked)
{
    // A missing count means 256, and 0 or less is taken as 1. With max 2048, a count of 5000 puts
    // 5000 in *asked and returns 2048; the dumps need both to tell a capped reply from a complete
    // one.
    const int c = json_get_int(line, "count", 256);
    *asked = c < 1 ? 1 : c;
    return *asked > max ? max : *asked;
}

static void cmd_wtrace_dump(int id, const char* line)
{
    if (s_wtrace == nullptr) return fail(id, "trace not initialized");
    AddrFilter af = addr_filter(line);
    char text[32];
    // Only the presence of each pc bound is learned here. One bound alone is enough to switch the
    // filter on, with 0 or the top of the address space for the other.
    const bool lo_given = json_get_str(line, "pc_lo", text, sizeof text) != nullptr;
    const bool hi_given = json_get_str(line, "pc_hi", text, sizeof text) != nullptr;
    const bool pc_given = lo_given || hi_given;
    const uint32_t pc_lo_raw = json_get_hex(line, "pc_lo", 0), pc_hi_raw = json_get_hex(line, "pc_hi", 0);
    const uint32_t pc_lo = pc_lo_raw & 0x1FFFFFFF;
    const uint32_t pc_hi = hi_given ? pc_hi_raw & 0x1FFFFFFF : 0x20000000u;   // the default covers every address
    // -1 means no bound on that side. Unlike the half-open address and pc bounds, frame_hi is
    // itself included.
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    int asked;
    const int count = clamp_count(line, 2048, &asked);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = s_wtrace_seq;
    const uint32_t avail = static_cast<uint32_t>(total < WT_MAIN ? total : WT_MAIN);
    // 512 bytes for each entry. An entry of put_full needs at most 476 characters, and the loop
    // starts one only below this limit, so the last entry and the closing text fit into the 1024
    // bytes beyond it.
    const size_t limit = static_cast<size_t>(count) * 512;
    std::vector<char> buf(limit + 1024);
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
                     "\"entries\":[",
                 id, static_cast<unsigned long long>(total), avail, lo_given ? pc_lo_raw : 0,
                 hi_given ? pc_hi_raw : 0xFFFFFFFFu);
    const uint32_t start = ring_start(total, s_wtrace_head, WT_MAIN, avail);
    int emitted = 0;
    uint32_t k = 0;
    for (; k < avail && emitted < count && t.len < limit; k++) {
        // start is the oldest record held. Newest first walks back from start + avail - 1; k stays
        // below avail, so the unsigned sum cannot go below 0.
        const uint32_t slot = newest ? (start + avail - 1 - k) % WT_MAIN : (start + k) % WT_MAIN;
        const WtraceRecord& e = s_wtrace[slot];
        // A record that is filtered out uses up k but not count, so a narrow filter may walk the
        // whole ring to find its matches.
        if (!af.pass(e.addr)) continue;
        // With a pc filter on, a record whose pc is 0 is left out even when pc_lo is 0. Without a
        // filter it is shown.
        if (pc_given && (e.pc == 0 || (e.pc & 0x1FFFFFFF) < pc_lo || (e.pc & 0x1FFFFFFF) >= pc_hi)) continue;
        if (frame_lo >= 0 && static_cast<int32_t>(e.frame) < frame_lo) continue;
        if (frame_hi >= 0 && static_cast<int32_t>(e.frame) > frame_hi) continue;
        put_full(&t, e, emitted == 0, false);
        emitted++;
    }
    // Capped needs both records left and fewer entries than asked for. Asking for 10 and getting
    // 10 is a complete answer; asking for 5000 and getting 2048 with records left is capped.
    psx_text_put(&t, "],\"emitted\":%u%s}", static_cast<uint32_t>(emitted), dbg_capped(k < avail && emitted < asked));
    debug_server_send_line(buf.data());
}

static void cmd_wtrace_boot_dump(int id, const char* line)
{
    if (s_wtrace_boot == nullptr) return fail(id, "boot trace not initialized");
    const AddrFilter af = addr_filter(line);
    int asked;
    const int count = clamp_count(line, 1024, &asked);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t limit = static_cast<size_t>(count) * 512;
    std::vector<char> buf(limit + 1024);
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id,
                 static_cast<unsigned long long>(s_wtrace_boot_total), s_wtrace_boot_count);
    int emitted = 0;
    uint32_t k = 0;
    for (; k < s_wtrace_boot_count && emitted < count && t.len < limit; k++) {
        // The boot buffer never wraps, so the slot is plain k, or counted back from the last
        // stored record for newest first.
        const WtraceRecord& e = s_wtrace_boot[newest ? s_wtrace_boot_count - 1 - k : k];
        if (!af.pass(e.addr)) continue;
        put_full(&t, e, emitted == 0, true);
        emitted++;
    }
    const bool capped = k < s_wtrace_boot_count && emitted < asked;
    psx_text_put(&t, "],\"emitted\":%u%s}", static_cast<uint32_t>(emitted), dbg_capped(capped));
    debug_server_send_line(buf.data());
}

// What the stored boot records say about one address. The first_ fields are set when the address
// is first met, the last_ fields on every write. The values are the recorded ones, not cut to the
// width of the store.
struct BootSummary {
    uint32_t addr;
    uint64_t writes, first_seq, last_seq;
    uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func, first_frame,
        last_frame, first_w, last_w;
    uint32_t nonzero_writes, min_new, max_new, or_new;
    bool has_ff, has_ffff;
    // These four mean something only when nonzero_writes is above 0; the reply leaves them out
    // otherwise.
    uint64_t first_nonzero_seq;
    uint32_t first_nonzero_new, first_nonzero_pc, first_nonzero_frame;
    // Holds the first eight values of the address, each different from the one before it. The
    // count goes on past eight.
    uint32_t transitions[8], transition_count;
};

static void cmd_wtrace_boot_summary(int id, const char* line)
{
    if (s_wtrace_boot == nullptr) return fail(id, "boot trace not initialized");
    const AddrFilter af = addr_filter(line);
    int max_addrs = json_get_int(line, "max_addrs", 256);
    max_addrs = max_addrs < 1 ? 1 : max_addrs > 1024 ? 1024 : max_addrs;
    std::vector<BootSummary> table;
    // Room for the largest table is taken once, so push_back does not move the entries during the
    // scan.
    table.reserve(static_cast<size_t>(max_addrs));
    bool overflow = false;
    for (uint32_t k = 0; k < s_wtrace_boot_count; k++) {
        const WtraceRecord& e = s_wtrace_boot[k];
        if (!af.pass(e.addr)) continue;
        BootSummary* s = nullptr;
        // A linear search for every record, so the work grows with stored records times distinct
        // addresses. max_addrs bounds it at 1024 steps a record.
        for (BootSummary& x : table)
            if (x.addr == e.addr) s = &x;
        if (s == nullptr) {
            // A full table turns away new addresses only. The scan goes on, so the entries already
            // there still get all their later writes and their last_ fields are right.
            if (static_cast<int>(table.size()) == max_addrs) {
                overflow = true;
                continue;
            }
            table.push_back(BootSummary{});
            s = &table.back();
            s->addr = e.addr;
            s->first_seq = e.seq;
            s->first_new = e.new_value;
            s->first_pc = e.pc;
            s->first_ra = e.ra;
            s->first_func = e.func;
            s->first_frame = e.frame;
            s->first_w = e.w;
            s->min_new = s->max_new = s->or_new = e.new_value;
            s->transitions[0] = e.new_value;
            s->transition_count = 1;
        } else if (e.new_value != s->last_new) {
            // The address's first value already counts as one. Writes of 0, 0, 5, 5, 0 give the
            // list 0, 5, 0 and a count of 3. The comparison uses last_new, which is why that is
            // updated only further down.
            if (s->transition_count < 8) s->transitions[s->transition_count] = e.new_value;
            s->transition_count++;
        }
        s->writes++;
        s->last_seq = e.seq;
        s->last_new = e.new_value;
        s->last_pc = e.pc;
        s->last_ra = e.ra;
        s->last_func = e.func;
        s->last_frame = e.frame;
        s->last_w = e.w;
        if (e.new_value < s->min_new) s->min_new = e.new_value;
        if (e.new_value > s->max_new) s->max_new = e.new_value;
        s->or_new |= e.new_value;
        // True when some write was exactly 0xFF; a value such as 0x12FF does not count. The next
        // line does the same for 0xFFFF.
        s->has_ff |= e.new_value == 0xFF;
        s->has_ffff |= e.new_value == 0xFFFF;
        if (e.new_value != 0) {
            // nonzero_writes is still 0 only at the first value other than 0, so it must be raised
            // after this test.
            if (s->nonzero_writes == 0) {
                s->first_nonzero_seq = e.seq;
                s->first_nonzero_new = e.new_value;
                s->first_nonzero_pc = e.pc;
                s->first_nonzero_frame = e.frame;
            }
            s->nonzero_writes++;
        }
    }
    // Sized from the addresses found and not from max_addrs. With no match it is 0, the loop does
    // not run, and the opening and closing text go into the 1024 bytes on top.
    const size_t limit = table.size() * 768;
    std::vector<char> buf(limit + 1024);
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[", id,
                 static_cast<unsigned long long>(s_wtrace_boot_total), s_wtrace_boot_count, static_cast<int>(table.size()),
                 overflow ? "true" : "false");
    for (size_t i = 0; i < table.size() && t.len < limit; i++) {
        const BootSummary& s = table[i];
        psx_text_put(&t, "%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%08X\","
                         "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\","
                         "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,"
                         "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
                         "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
                     i ? "," : "", s.addr, static_cast<unsigned long long>(s.writes),
                     static_cast<unsigned long long>(s.first_seq), static_cast<unsigned long long>(s.last_seq),
                     s.first_new, s.last_new, s.first_pc, s.last_pc, s.first_ra, s.last_ra, s.first_func, s.last_func,
                     s.first_frame, s.last_frame, s.first_w, s.last_w, s.nonzero_writes, s.min_new, s.max_new,
                     s.or_new, s.has_ff ? "true" : "false", s.has_ffff ? "true" : "false");
        if (s.nonzero_writes > 0)
            psx_text_put(&t, ",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":\"0x%08X\","
                             "\"first_nonzero_frame\":%u",
                         static_cast<unsigned long long>(s.first_nonzero_seq), s.first_nonzero_new, s.first_nonzero_pc,
                         s.first_nonzero_frame);
        psx_text_put(&t, ",\"transitions\":[");
        // The count may be above eight while the array holds eight, hence the second bound. A
        // client sees a shortened list when transition_count is larger than the list.
        for (uint32_t k = 0; k < s.transition_count && k < 8; k++) psx_text_put(&t, "%s\"0x%08X\"", k ? "," : "", s.transitions[k]);
        psx_text_put(&t, "],\"transition_count\":%u}", s.transition_count);
    }
    psx_text_put(&t, "]}");
    debug_server_send_line(buf.data());
}

static void cmd_wtrace_boot_stats(int id, const char*)
{
    ensure_configured();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,"
                          "\"ranges\":%d,\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, static_cast<unsigned long long>(s_wtrace_boot_total), s_wtrace_boot_count,
                          static_cast<int>(WT_BOOT), static_cast<unsigned long long>(newest_of(s_wtrace_boot_total)),
                          static_cast<int>(s_boot_range_count), s_wtrace_boot_count >= WT_BOOT ? "true" : "false",
                          s_env_ranges, s_env_error);
}

// Besides clearing, this opens a full buffer for recording again: from here on it keeps the first
// writes after the reset instead of those from the start of the run.
static void cmd_wtrace_boot_reset(int id, const char*)
{
    if (s_wtrace_boot != nullptr) std::memset(s_wtrace_boot, 0, sizeof(WtraceRecord) * s_wtrace_boot_count);
    s_wtrace_boot_total = 0;
    s_wtrace_boot_count = 0;
    plain_ok(id);
}

static void cmd_wtrace_all_dump(int id, const char* line)
{
    if (s_wtrace_all == nullptr) return fail(id, "wtrace_all not initialized");
    const AddrFilter af = addr_filter(line);
    int asked;
    const int count = clamp_count(line, 2048, &asked);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = s_wtrace_all_seq;
    const uint32_t avail = static_cast<uint32_t>(total < WT_ALL ? total : WT_ALL);
    // An entry takes at most 131 characters, so with 200 for each the count ends the dump before
    // the text limit does.
    const size_t limit = static_cast<size_t>(count) * 200;
    std::vector<char> buf(limit + 512);
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                 static_cast<unsigned long long>(total), avail);
    const uint32_t start = ring_start(total, s_wtrace_all_head, WT_ALL, avail);
    int emitted = 0;
    uint32_t k = 0;
    for (; k < avail && emitted < count && t.len < limit; k++) {
        const WtraceShort& e = s_wtrace_all[newest ? (start + avail - 1 - k) % WT_ALL : (start + k) % WT_ALL];
        if (!af.pass(e.addr)) continue;
        psx_text_put(&t, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                         "\"frame\":%u,\"w\":%u}",
                     emitted ? "," : "", static_cast<unsigned long long>(e.seq), e.addr, e.new_value, e.pc, e.ra, e.frame, e.w);
        emitted++;
    }
    psx_text_put(&t, "],\"emitted\":%u%s}", static_cast<uint32_t>(emitted), dbg_capped(k < avail && emitted < asked));
    debug_server_send_line(buf.data());
}

static void cmd_wtrace_all_stats(int id, const char*)
{
    // Needs no configured ranges, as it reports none: this ring takes stores whatever the ranges
    // are.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}",
                          id, static_cast<unsigned long long>(s_wtrace_all_seq), static_cast<int>(WT_ALL),
                          static_cast<unsigned long long>(oldest_of(s_wtrace_all_seq, WT_ALL)),
                          static_cast<unsigned long long>(newest_of(s_wtrace_all_seq)));
}

static void cmd_wtrace_all_reset(int id, const char*)
{
    // Clears only the slots in use, and reads the old seq to know them, so it has to stay above
    // the two resets.
    if (s_wtrace_all != nullptr) std::memset(s_wtrace_all, 0, sizeof(WtraceShort) * used(s_wtrace_all_seq, WT_ALL));
    s_wtrace_all_seq = 0;
    s_wtrace_all_head = 0;
    plain_ok(id);
}

static void cmd_wtrace_trans_dump(int id, const char* line)
{
    if (s_wtrace_trans == nullptr) return fail(id, "wtrace_trans not initialized");
    const AddrFilter af = addr_filter(line);
    int asked;
    const int count = clamp_count(line, 2048, &asked);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = s_wtrace_trans_seq;
    const uint64_t avail = total < WT_TRANS ? total : WT_TRANS;
    const uint64_t oldest = total - avail;
    uint64_t seq_lo = json_get_u64(line, "seq_lo", oldest);
    // Brought into oldest..total. With 1048580 records the oldest held is 4, so a seq_lo of 0
    // starts at 4; one above the total starts at the total and gives an empty list. A client can
    // thus go on from the last seq it saw plus one.
    seq_lo = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    // count is at least 1, so this is at least 256 and cannot wrap. An entry takes at most 302
    // characters, and the buffer reaches 704 bytes past the limit, enough for the last entry and
    // the closing text.
    const size_t limit = static_cast<size_t>(count) * 448 - 192;
    std::vector<char> buf(static_cast<size_t>(count) * 448 + 512);
    PsxBoundedText t = psx_text_open(buf.data(), buf.size());
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(avail));
    int emitted = 0;
    uint64_t k = 0;
    for (; emitted < count && t.len < limit; k++) {
        uint64_t seq;
        // Newest first ignores seq_lo and walks back over everything held; oldest first starts at
        // seq_lo. The end test differs in the same way, and so does the one for records left
        // below.
        if (newest) {
            if (k >= avail) break;
            seq = total - 1 - k;
        } else {
            seq = seq_lo + k;
            if (seq >= total) break;
        }
        const WtraceTrans& e = s_wtrace_trans[seq % WT_TRANS];
        if (!af.pass(e.addr)) continue;
        psx_text_put(&t, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                         "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                     emitted ? "," : "", static_cast<unsigned long long>(e.seq), e.addr, e.old_value, e.new_value, e.pc,
                     e.func, e.ra, e.sp, e.s[0], e.s[1], e.s[2], e.s[3], e.stk20, e.stk40, e.frame, e.w);
        emitted++;
    }
    const bool left = newest ? k < avail : seq_lo + k < total;
    psx_text_put(&t, "],\"emitted\":%d%s}", emitted, dbg_capped(left && emitted < asked));
    debug_server_send_line(buf.data());
}

static void cmd_wtrace_trans_stats(int id, const char*)
{
    ensure_configured();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                          "\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, static_cast<unsigned long long>(s_wtrace_trans_seq), static_cast<int>(WT_TRANS),
                          static_cast<unsigned long long>(oldest_of(s_wtrace_trans_seq, WT_TRANS)),
                          static_cast<unsigned long long>(newest_of(s_wtrace_trans_seq)),
                          static_cast<int>(s_trans_range_count), s_env_ranges, s_env_error);
}

static void cmd_wtrace_trans_reset(int id, const char*)
{
    if (s_wtrace_trans != nullptr) std::memset(s_wtrace_trans, 0, sizeof(WtraceTrans) * used(s_wtrace_trans_seq, WT_TRANS));
    // No head to reset here, because the recorder takes the slot from this counter.
    s_wtrace_trans_seq = 0;
    plain_ok(id);
}

// Some commands have two names for one handler: arm and add, disarm and del, reset and clear. The
// null row marks the end of the table and has to stay last.
const DebugServerCommand g_dbg_rows_wtrace[] = {
    {"wtrace_arm", cmd_wtrace_add},         {"wtrace_add", cmd_wtrace_add},
    {"wtrace_disarm", cmd_wtrace_del},      {"wtrace_del", cmd_wtrace_del},
    {"wtrace_disarm_all", cmd_wtrace_disarm_all},
    {"wtrace_reset", cmd_wtrace_reset},     {"wtrace_clear", cmd_wtrace_reset},
    {"wtrace_ranges", cmd_wtrace_ranges},   {"wtrace_range", cmd_wtrace_range},
    {"wtrace_dump", cmd_wtrace_dump},       {"wtrace_stats", cmd_wtrace_stats},
    {"wtrace_boot_dump", cmd_wtrace_boot_dump}, {"wtrace_boot_summary", cmd_wtrace_boot_summary},
    {"wtrace_boot_stats", cmd_wtrace_boot_stats}, {"wtrace_boot_reset", cmd_wtrace_boot_reset},
    {"wtrace_all_dump", cmd_wtrace_all_dump}, {"wtrace_all_stats", cmd_wtrace_all_stats},
    {"wtrace_all_reset", cmd_wtrace_all_reset},
    {"wtrace_trans_dump", cmd_wtrace_trans_dump}, {"wtrace_trans_stats", cmd_wtrace_trans_stats},
    {"wtrace_trans_reset", cmd_wtrace_trans_reset},
    {nullptr, nullptr},
};
