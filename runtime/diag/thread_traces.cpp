// thread_traces.cpp - the debug server's rings about guest threads and
// exception returns: the thread-switch trace, the restore trace, the
// s-register trace and the probe trace, their recorders, their twelve
// commands with the scheduler's context ring, and the freeze-dump sections
// of the first two.
//
// Design notes
//  (1) Record s lives in slot s AND (capacity - 1) and stores s first, so a
//      reader tells a live slot from an overwritten or empty one. The rings
//      are reserved when the server starts (pages cost memory only as
//      records reach them, about 70 MB in all when full) and kept across a
//      second start.
//  (2) While the server listens the guest thread scheduler and the
//      exception return call debug_server_log_thread_event and
//      debug_server_log_restore_event; a record takes the kind, the
//      registers of the registered context, SR, EPC, I_STAT, I_MASK, the
//      last store pc, the current function, the frame and the in-exception
//      flag. A save or restore also names the TCB the scheduler's context
//      ring just noted. Fields the core does not expose (task words, saved
//      registers, byte_seq, jmp) stay 0.
//  (3) Nothing records into the s-register and probe rings; their commands
//      serve empty rings.
//  (4) The freeze dumps read the thread and restore rings from the watchdog
//      thread without a lock, as the other sections do.
// Sections: state, recorders, freeze sections, thread commands, restore
// commands, s-register commands, probe commands, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bounded_text.h"
#include "diag/debug_server.h"
#include "diag/freeze.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_interrupts.h"
#include "psx_threads.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr uint32_t THREAD_RING = 65536, RESTORE_RING = 65536, SREG_RING = 262144, PROBE_RING = 65536;

struct RestoreRecord {
    // With 8-byte alignment a record takes 104 bytes, so the 65,536 slots reserve 6.5 MiB.
    // Changing a field changes the reservation in thread_traces_rings and the clear in
    // cmd_restore_trace_clear, since both use sizeof, but the two printers list their fields by
    // hand.
    uint64_t seq;
    uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq;
    uint32_t ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc, istat, imask, frame;
    uint8_t  in_exc;
};
// The widest of the three records declared here: 144 bytes with 8-byte alignment, or 36 MiB for
// 262,144 slots. s holds eight registers while prev_s and a hold four each, so an index valid for
// s can be out of range for the other two.
struct SregRecord {
    uint64_t seq;
    uint32_t tcb, func, ra, sp, s[8], prev_s[4], a[4];
    uint32_t stk10, stk14, stk18, stk1c, stk20, stk28, stk40;
    uint32_t task_ptr, task_state, task_mode, task_submode, frame;
    uint8_t  reason;
};
// Takes 80 bytes with 8-byte alignment, or 5 MiB for the ring. Unlike RestoreRecord it carries one
// pc and no kind.
struct ProbeRecord {
    uint64_t seq;
    uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask, frame;
    uint8_t  in_exc;
};

// The four ring pointers stay null until thread_traces_rings reserves them, and a failed
// reservation can leave one null. Commands and freeze sections therefore test the pointer before
// they index it and still answer with an empty list.
static DbgThreadTraceRecord* s_thread_trace;
static RestoreRecord* s_restore_trace;
static SregRecord* s_sreg_trace;
static ProbeRecord* s_probe_trace;
// Each counter is both the number the next record will get and the count of records since the last
// start or clear. With total 70,000 in a ring of 65,536, the readable sequences are 4,464 to
// 69,999.
static uint64_t s_thread_trace_seq, s_restore_trace_seq, s_sreg_trace_seq, s_probe_trace_seq;
static uint8_t s_sreg_last[1280];
// Gates the two recorders only. Commands look at the ring pointers instead, so they can answer
// while this is false.
static bool s_recording;

// The error text goes into the JSON string without escaping, so callers must pass messages free of
// quotes and backslashes.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
static void plain_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// uint64_t is unsigned long on some platforms and unsigned long long on others; the cast makes the
// argument match %llu on both.
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// The number of records still held: 10 of 10 while the ring fills, 65,536 of 70,000 once it has
// wrapped. Total minus this value is the oldest sequence that can be read, and it cannot underflow
// because the result never exceeds total.
static uint64_t avail(uint64_t total, uint32_t cap) { return total < cap ? total : cap; }

// Shared by the freeze section and the command printer, so both give a kind the same name. Kind 0,
// which a zeroed slot holds, falls to the default.
static const char* restore_kind_name(uint32_t kind)
{
    switch (kind) {
    case 1: return "restore_escape";
    case 2: return "rfe_escape";
    case 3: return "restore_resume";
    case 4: return "rfe_resume";
    default: return "unknown";
    }
}

// Declared ahead because thread_traces_rings registers both sections before their definitions
// appear.
static void section_thread(FreezeDumpOut* out, uint32_t cap);
static void section_restore(FreezeDumpOut* out, uint32_t cap);

// Must run before anything can be recorded or listed. It passes the address of each pointer so the
// reservation can fill it in, then resets the counters, registers the freeze sections and opens
// the recorders.
void thread_traces_rings(void)
{
    dbg_ring_reserve(reinterpret_cast<void**>(&s_thread_trace), sizeof(DbgThreadTraceRecord) * THREAD_RING,
                     "thread trace");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_restore_trace), sizeof(RestoreRecord) * RESTORE_RING, "restore trace");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_sreg_trace), sizeof(SregRecord) * SREG_RING, "s-register trace");
    dbg_ring_reserve(reinterpret_cast<void**>(&s_probe_trace), sizeof(ProbeRecord) * PROBE_RING, "probe trace");
    // Zero counters hide whatever a kept ring still holds, because readers bound their walk by the
    // counter and not by the slot contents. The first new record goes to slot 0 again.
    s_thread_trace_seq = s_restore_trace_seq = s_sreg_trace_seq = s_probe_trace_seq = 0;
    freeze_dump_set_section(FREEZE_SEC_THREAD, section_thread);
    freeze_dump_set_section(FREEZE_SEC_RESTORE, section_restore);
    // Both recorded rings are required, so the recorders can index them without a null test of
    // their own. A missing s-register or probe ring does not stop recording.
    s_recording = s_thread_trace != nullptr && s_restore_trace != nullptr;
}

//---- recorders, see (2) --------------------------------------------------------------------------
static uint32_t reg(const CPUState* c, int r) { return c != nullptr ? c->gpr[r] : 0; }
// Like reg, gives 0 when no CPU context is registered, so an event logged that early still makes a
// record, with its register fields zero.
static uint32_t cop0(const CPUState* c, int r) { return c != nullptr ? c->cop0[r] : 0; }

// Builds the record in a local and copies it into the ring in one assignment. The general
// registers are read by MIPS number: 31 is ra, 29 is sp, 4 to 7 are a0 to a3 and 16 to 19 are s0
// to s3.
void debug_server_log_thread_event(uint32_t kind)
{
    if (!s_recording) return;
    const CPUState* c = debug_cpu_ptr;
    const uint64_t n = s_thread_trace_seq;
    // Value initialisation zeroes the fields not assigned below; without it they would carry stack
    // garbage into the ring and the dumps.
    DbgThreadTraceRecord r{};
    r.seq = n;
    r.kind = kind;
    // The test for a nonzero sequence keeps the subtraction below from wrapping when the scheduler
    // has noted nothing. The newest note is at sequence minus 1, so the scheduler must write its
    // note before it logs the event, or the record would name the previous thread.
    if ((kind == 1 || kind == 2) && g_thread_ctx_ring_seq != 0) {   // the scheduler's note of this save or restore
        const PsxThreadCtxRecord& x = g_thread_ctx_ring[(g_thread_ctx_ring_seq - 1) & (PSX_THREAD_CTX_RING - 1)];
        // A save describes the thread being left, so its TCB is the current one; a restore
        // describes the thread being entered, so TCB and pc go to the target fields. The other
        // side stays 0, which matters when filtering by current_tcb or target_tcb.
        if (kind == 1) r.current_tcb = x.tcb;
        else {
            r.target_tcb = x.tcb;
            r.target_pc = x.pc;
        }
    }
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.ra = reg(c, 31);
    r.sp = reg(c, 29);
    r.a0 = reg(c, 4);
    r.a1 = reg(c, 5);
    r.a2 = reg(c, 6);
    r.a3 = reg(c, 7);
    r.s0 = reg(c, 16);
    r.s1 = reg(c, 17);
    r.s2 = reg(c, 18);
    r.s3 = reg(c, 19);
    r.sr = cop0(c, PSX_COP0_SR);
    r.epc = cop0(c, PSX_COP0_EPC);
    r.istat = i_stat;
    r.imask = i_mask;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.in_exc = psx_get_in_exception() ? 1 : 0;
    // The mask stands in for a modulo and works only while THREAD_RING is a power of two: record
    // 65,537 goes to slot 1 and replaces record 1.
    s_thread_trace[n & (THREAD_RING - 1)] = r;
    // Advanced after the slot is written, so in this thread's order the counter does not include a
    // record that has yet to be stored.
    s_thread_trace_seq = n + 1;
}

// Same scheme as debug_server_log_thread_event, but with its own ring and counter, so sequence
// numbers of the two traces cannot be compared; the frame field is what relates them. It also
// keeps the CPU's pc, v0 and v1, and does not consult the scheduler's ring.
void debug_server_log_restore_event(uint32_t kind)
{
    if (!s_recording) return;
    const CPUState* c = debug_cpu_ptr;
    const uint64_t n = s_restore_trace_seq;
    RestoreRecord r{};
    r.seq = n;
    r.kind = kind;
    // This pc is read apart from reg and cop0 and so needs its own null test.
    r.cpu_pc = c != nullptr ? c->pc : 0;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.ra = reg(c, 31);
    r.sp = reg(c, 29);
    r.v0 = reg(c, 2);
    r.v1 = reg(c, 3);
    r.a0 = reg(c, 4);
    r.a1 = reg(c, 5);
    r.a2 = reg(c, 6);
    r.a3 = reg(c, 7);
    r.s0 = reg(c, 16);
    r.s1 = reg(c, 17);
    r.sr = cop0(c, PSX_COP0_SR);
    r.epc = cop0(c, PSX_COP0_EPC);
    r.istat = i_stat;
    r.imask = i_mask;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.in_exc = psx_get_in_exception() ? 1 : 0;
    s_restore_trace[n & (RESTORE_RING - 1)] = r;
    s_restore_trace_seq = n + 1;
}

// Test seam: the thread ring as the recorder would leave it after total
// records, one of them r (stored in its own slot).
void thread_trace_put_for_tests(const DbgThreadTraceRecord* r, uint64_t total)
{
    // The pointer r must be valid, and its seq decides the slot: seq 65,540 lands in slot 4. Total
    // is taken as given, so slots the test did not fill are still listed by the readers if total
    // covers them.
    if (s_thread_trace == nullptr) return;
    s_thread_trace[r->seq & (THREAD_RING - 1)] = *r;
    s_thread_trace_seq = total;
}

//---- freeze sections, see (4) --------------------------------------------------------------------
static void section_thread(FreezeDumpOut* out, uint32_t cap)
{
    // The pointer and the counter are each read once, which fixes the loop's bounds while the
    // guest goes on recording. A slot may still be overwritten during the walk, and the printed
    // seq then shows the newer number.
    const DbgThreadTraceRecord* ring = s_thread_trace;
    const uint64_t total = s_thread_trace_seq;
    uint64_t n = avail(total, THREAD_RING);
    // Trims from the old end, since the walk starts at total minus n: total 10 with cap 4 prints
    // sequences 6 to 9, oldest first.
    if (n > cap) n = cap;
    freeze_dump_put(out, "[");
    // With no ring the loop does not run, and the brackets around it still leave a valid empty
    // array in the dump.
    for (uint64_t k = 0; ring != nullptr && k < n; k++) {
        const DbgThreadTraceRecord& e = ring[(total - n + k) & (THREAD_RING - 1)];
        // The comma goes before every entry but the first, so the list needs no look-ahead to its
        // end. This is a shorter entry than the recorder fills: a2, a3 and s0 to s3 are left out.
        freeze_dump_put(out,
                        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
                        "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":\"0x%08X\","
                        "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
                        "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                        k ? "," : "", ull(e.seq), e.kind, thread_kind_name(e.kind), e.current_tcb, e.target_tcb,
                        e.current_state, e.target_state, e.target_pc, e.func, e.store_pc, e.ra, e.sp, e.a0, e.a1, e.sr,
                        e.epc, e.istat, e.imask, e.frame, e.in_exc);
    }
    freeze_dump_put(out, "]");
}

static void section_restore(FreezeDumpOut* out, uint32_t cap)
{
    // Follows section_thread step by step on the restore ring: one read of pointer and counter,
    // the newest cap records, oldest first.
    const RestoreRecord* ring = s_restore_trace;
    const uint64_t total = s_restore_trace_seq;
    uint64_t n = avail(total, RESTORE_RING);
    if (n > cap) n = cap;
    freeze_dump_put(out, "[");
    for (uint64_t k = 0; ring != nullptr && k < n; k++) {
        const RestoreRecord& e = ring[(total - n + k) & (RESTORE_RING - 1)];
        // Leaves out v0, v1, a0 to a3, s0 and s1, which the record holds and put_restore prints. A
        // field added to RestoreRecord has to be added to both printers to be seen in both
        // outputs.
        freeze_dump_put(out,
                        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                        "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                        "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
                        "\"in_exc\":%u}",
                        k ? "," : "", ull(e.seq), e.kind, restore_kind_name(e.kind), e.jmp, e.target, e.cpu_pc, e.func,
                        e.store_pc, e.byte_seq, e.ra, e.sp, e.sr, e.epc, e.istat, e.imask, e.frame, e.in_exc);
    }
    freeze_dump_put(out, "]");
}

//---- thread commands -----------------------------------------------------------------------------
// A text key with base prefix: def when absent; *given says whether it was there.
static uint64_t text_key(const char* line, const char* key, uint64_t def, bool* given)
{
    // Holds 31 characters and the terminator, more than the 20 digits of the largest 64-bit
    // decimal number.
    char text[32];
    const bool there = json_get_str(line, key, text, sizeof text) != nullptr;
    if (given) *given = there;
    // Base 0 lets the prefix choose: "0x80" and "128" both give 128, but a leading zero means
    // octal, so "010" gives 8. Text with no leading number gives 0, not def.
    return there ? std::strtoull(text, nullptr, 0) : def;
}
static uint32_t hex_key(const char* line, const char* key, uint32_t def, bool* given)
{
    char text[32];
    // Fetches the text only to learn whether the key is present; json_get_hex then reads the value
    // from the line again. The presence flag is what allows a filter on the value 0, which would
    // otherwise look like an absent key.
    const bool there = json_get_str(line, key, text, sizeof text) != nullptr;
    if (given) *given = there;
    return there ? json_get_hex(line, key, def) : def;
}

// Lists thread records by two ways of choosing a start: seq_lo pages forward from a given
// sequence, and without it the newest count records are taken. Filters widen the search to the
// whole ring, and newest reverses the walk.
static void cmd_thread_trace(int id, const char* line)
{
    int count = json_get_int(line, "count", 200);
    // The ceiling bounds the reply buffer: 2,048 entries at 1,152 bytes plus 256 is 2,359,552
    // bytes. A negative count becomes 0, which also keeps the later casts to unsigned from turning
    // it into a huge number.
    count = count < 0 ? 0 : count > 2048 ? 2048 : count;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    bool has_seq, has_kind, has_cur, has_tgt, has_tcb;
    const uint64_t seq_lo = text_key(line, "seq_lo", 0, &has_seq);
    const uint32_t frame_lo = static_cast<uint32_t>(text_key(line, "frame_lo", 0, nullptr));
    const uint32_t frame_hi = static_cast<uint32_t>(text_key(line, "frame_hi", 0xFFFFFFFFu, nullptr));
    const uint32_t kind = static_cast<uint32_t>(text_key(line, "kind", 0, &has_kind));
    const uint32_t cur = static_cast<uint32_t>(text_key(line, "current_tcb", 0, &has_cur));
    const uint32_t tgt = static_cast<uint32_t>(text_key(line, "target_tcb", 0, &has_tgt));
    const uint32_t tcb = static_cast<uint32_t>(text_key(line, "tcb", 0, &has_tcb));
    const uint64_t total = s_thread_trace_seq, available = avail(total, THREAD_RING), oldest = total - available;
    uint64_t n = available < static_cast<uint64_t>(count) ? available : static_cast<uint64_t>(count);
    uint64_t start;
    if (has_seq) {
        // Clamps the start into the readable span. With total 70,000, seq_lo 100 becomes 4,464,
        // and seq_lo 80,000 becomes 70,000, which leaves nothing to list. With seq_lo 69,990 and
        // count 200, n shrinks to 10 on the next line.
        start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
        if (total - start < n) n = total - start;
    } else {
        start = total - n;
    }
    // The frame bounds count as filters only when they differ from their defaults, as 0 to
    // 0xFFFFFFFF accepts any frame.
    const bool filter = has_kind || has_cur || has_tgt || has_tcb || frame_lo != 0 || frame_hi != 0xFFFFFFFFu;
    // Without this a filter would look only at the newest n records and miss older matches; n now
    // limits the matches emitted, not the records visited.
    if (filter && !has_seq) start = oldest;
    // cap is sized from the count asked for and limit from n, which is never larger, so at least
    // 256 bytes lie beyond limit. When n is 0 limit is 0 as well, but then the loops below are
    // skipped.
    const size_t cap = static_cast<size_t>(count) * 1152 + 256, limit = n * 1152;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    size_t pos = static_cast<size_t>(std::snprintf(
        buf, cap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(total), ull(available)));
    int emitted = 0;
    auto passes = [&](const DbgThreadTraceRecord& e) {
        if (has_kind && e.kind != kind) return false;
        if (has_cur && e.current_tcb != cur) return false;
        if (has_tgt && e.target_tcb != tgt) return false;
        // The tcb key matches on either side, so it finds both the saves and the restores of one
        // thread, while current_tcb and target_tcb look at a single side.
        if (has_tcb && e.current_tcb != tcb && e.target_tcb != tcb) return false;
        return e.frame >= frame_lo && e.frame <= frame_hi;
    };
    // The result says whether to go on: false once fewer than 896 bytes remain below limit, true
    // otherwise, including for a record the filter rejects.
    auto visit = [&](uint64_t s) {
        if (pos + 896 > limit) return false;
        const DbgThreadTraceRecord& e = s_thread_trace[s & (THREAD_RING - 1)];
        if (filter && !passes(e)) return true;
        // Gives the append 64 bytes less than the buffer holds. The close needs at most 52 with
        // its terminator, for a four-digit emitted count and a 20-digit sequence.
        pos = append_thread_entry(buf, pos, cap - 64, &e, emitted == 0);
        emitted++;
        return true;
    };
    if (s_thread_trace != nullptr && n > 0) {
        if (!newest) {
            for (uint64_t s = start; s < total && static_cast<uint64_t>(emitted) < n; s++)
                if (!visit(s)) break;
        } else {
            const uint64_t low = start > oldest ? start : oldest;
            // Counts down with s one past the record visited, so the unsigned counter can stop at
            // low, even at 0, without wrapping. Combined with seq_lo this yields the latest
            // records first, going no further back than the start.
            for (uint64_t s = total; s > low && static_cast<uint64_t>(emitted) < n; s--)
                if (!visit(s - 1)) break;
        }
    }
    std::snprintf(buf + pos, cap - pos, "],\"emitted\":%d,\"oldest_seq\":%llu}", emitted, ull(oldest));
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_thread_trace_clear(int id, const char*)
{
    // The zeroing removes the old contents, but it is the counter reset below that empties the
    // list for readers and sends the next record to slot 0.
    if (s_thread_trace != nullptr) std::memset(s_thread_trace, 0, sizeof(DbgThreadTraceRecord) * THREAD_RING);
    s_thread_trace_seq = 0;
    plain_ok(id);
}

// Reads the ring the scheduler fills and never writes it, so there is no matching clear command
// here. The listing runs oldest first over the newest count records.
static void cmd_thread_ctx_ring(int id, const char* line)
{
    int count = json_get_int(line, "count", 64);
    count = count < 0 ? 0 : count > 256 ? 256 : count;
    const uint64_t total = g_thread_ctx_ring_seq, available = avail(total, PSX_THREAD_CTX_RING);
    const uint64_t n = available < static_cast<uint64_t>(count) ? available : static_cast<uint64_t>(count);
    const size_t cap = static_cast<size_t>(count) * 240 + 256;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, cap);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(total),
                 ull(available));
    for (uint64_t k = 0; k < n; k++) {
        const PsxThreadCtxRecord& e = g_thread_ctx_ring[(total - n + k) & (PSX_THREAD_CTX_RING - 1)];
        // The sequence is cut to its low 32 bits for printing, unlike total in the header, which
        // is printed in full.
        psx_text_put(&t,
                     "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\","
                     "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                     k ? "," : "", static_cast<uint32_t>(e.seq), e.frame, e.restore ? "restore" : "save", e.tcb, e.pc,
                     e.sp, e.ra, e.sr, e.epc);
    }
    psx_text_put(&t, "]}\n");
    debug_server_send_line(buf);
    std::free(buf);
}

//---- restore commands ----------------------------------------------------------------------------
static void put_restore(PsxBoundedText* t, const RestoreRecord& e, bool first)
{
    // One printer for both restore commands. The caller says whether the entry is the first it
    // emitted, because cmd_restore_trace_window skips records and cannot tell that from an index.
    psx_text_put(t,
                 "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                 "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                 "\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
                 "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                 first ? "" : ",", ull(e.seq), e.kind, restore_kind_name(e.kind), e.jmp, e.target, e.cpu_pc, e.func,
                 e.store_pc, e.byte_seq, e.ra, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.s0, e.s1, e.sr, e.epc,
                 e.istat, e.imask, e.frame, e.in_exc);
}

static void cmd_restore_trace(int id, const char* line)
{
    int count = json_get_int(line, "count", 200);
    count = count < 0 ? 0 : count > 65536 ? 65536 : count;
    const uint64_t total = s_restore_trace_seq, available = avail(total, RESTORE_RING);
    const uint64_t n = available < static_cast<uint64_t>(count) ? available : static_cast<uint64_t>(count);
    // A record prints in under 500 characters: the list stops with room for one and the close.
    const size_t cap = dbg_dump_bytes(static_cast<uint64_t>(count), 512, 256);
    // The 528 bytes kept back cover one record of under 500 characters and the closing text. The
    // length is tested before each record, so one that starts at the limit still fits.
    const size_t limit = cap - 528;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, cap);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(total),
                 ull(available));
    uint64_t k = 0;
    // Starts at total minus n, so if the buffer fills early it is the newest of the selected
    // records that go unlisted.
    for (; s_restore_trace != nullptr && k < n && t.len <= limit; k++)
        put_restore(&t, s_restore_trace[(total - n + k) & (RESTORE_RING - 1)], k == 0);
    // k stops below n only when room ran out, and this is what dbg_capped is told. A missing ring
    // is excluded, since k would then be 0 without anything having been cut.
    psx_text_put(&t, "]%s}", dbg_capped(s_restore_trace != nullptr && k < n));
    debug_server_send_line(buf);
    std::free(buf);
}

// Selects by the byte_seq field instead of the ring's sequence, so it has to scan every readable
// record. Both ends are inclusive: byte_seq 20 with the default 8 before and 16 after accepts 12
// to 36.
static void cmd_restore_trace_window(int id, const char* line)
{
    static constexpr size_t BUF = DEBUG_SERVER_DUMP_BYTES, LIMIT = BUF - 576;   // room for a record and the close
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return fail(id, "missing byte_seq");
    const int before = json_get_int(line, "before", 8), after = json_get_int(line, "after", 16);
    // Computed in 64 bits so that a small byte_seq can go below zero and be clamped: 5 with 8
    // before gives -3, then 0. In 32-bit unsigned arithmetic it would wrap and match nothing. A
    // negative before or after counts as 0.
    const int64_t lo64 = static_cast<int64_t>(byte_seq) - (before > 0 ? before : 0);
    const uint32_t lo = lo64 < 0 ? 0 : static_cast<uint32_t>(lo64);
    const uint32_t hi = after < 0 ? static_cast<uint32_t>(byte_seq)
                                  : static_cast<uint32_t>(static_cast<int64_t>(byte_seq) + after);
    const uint64_t total = s_restore_trace_seq, available = avail(total, RESTORE_RING);
    char* buf = static_cast<char*>(std::malloc(BUF));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, BUF);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                 ull(total), ull(available), byte_seq);
    int emitted = 0;
    uint64_t s = total - available;
    for (; s_restore_trace != nullptr && s < total && t.len <= LIMIT; s++) {
        const RestoreRecord& e = s_restore_trace[s & (RESTORE_RING - 1)];
        if (e.byte_seq < lo || e.byte_seq > hi) continue;
        put_restore(&t, e, emitted == 0);
        emitted++;
    }
    // Here the flag means the scan stopped before the end of the ring. The unvisited records may
    // or may not have matched.
    psx_text_put(&t, "],\"emitted\":%d%s}", emitted, dbg_capped(s_restore_trace != nullptr && s < total));
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_restore_trace_clear(int id, const char*)
{
    if (s_restore_trace != nullptr) std::memset(s_restore_trace, 0, sizeof(RestoreRecord) * RESTORE_RING);
    s_restore_trace_seq = 0;
    plain_ok(id);
}

//---- s-register commands, see (3) ----------------------------------------------------------------
static bool sreg_live(const SregRecord& e, uint64_t s) { return e.seq == s; }

static void cmd_sreg_trace_dump(int id, const char* line)
{
    int count = json_get_int(line, "count", 256);
    // The floor is 1, not 0 as in the other listings, because limit below subtracts 768 from count
    // times 1,024 and would wrap for a count of 0.
    count = count < 1 ? 1 : count > 4096 ? 4096 : count;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    bool has_seq, has_tcb;
    const uint64_t seq_lo = text_key(line, "seq_lo", 0, &has_seq);
    const uint32_t tcb = hex_key(line, "tcb", 0, &has_tcb);
    const uint32_t func_lo = hex_key(line, "func_lo", 0, nullptr), func_hi = hex_key(line, "func_hi", 0xFFFFFFFFu, nullptr);
    const uint32_t frame_lo = static_cast<uint32_t>(text_key(line, "frame_lo", 0, nullptr));
    const uint32_t frame_hi = static_cast<uint32_t>(text_key(line, "frame_hi", 0xFFFFFFFFu, nullptr));
    const uint64_t total = s_sreg_trace_seq, available = avail(total, SREG_RING), oldest = total - available;
    uint64_t start;
    // Clamps seq_lo as cmd_thread_trace does. Without it the start is count records back, but no
    // older than the ring holds; total is compared first so that the subtraction cannot wrap when
    // fewer than count were recorded.
    if (has_seq) start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    else start = total > static_cast<uint64_t>(count) && total - static_cast<uint64_t>(count) > oldest
                     ? total - static_cast<uint64_t>(count) : oldest;
    const bool filter = has_tcb || func_lo != 0 || frame_lo != 0 || func_hi != 0xFFFFFFFFu || frame_hi != 0xFFFFFFFFu;
    if (filter && !has_seq) start = oldest;
    // Between limit and cap lie 1,024 bytes, room for one more record and the close. For count 1
    // the limit is 256, which the header stays under, so a single record can still be printed.
    const size_t cap = static_cast<size_t>(count) * 1024 + 256, limit = static_cast<size_t>(count) * 1024 - 768;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, cap);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[", id,
                 ull(total), ull(available), ull(oldest));
    int emitted = 0;
    auto visit = [&](uint64_t s) {
        const SregRecord& e = s_sreg_trace[s & (SREG_RING - 1)];
        // Skips a slot whose stored seq differs from the one looked for. Sequences 5 and 262,149
        // share slot 5, so after the later one is stored a lookup of 5 fails here.
        if (!sreg_live(e, s)) return;
        // The function range excludes its upper end while the frame range includes it: func_lo
        // 0x80010000 with func_hi 0x80020000 accepts 0x8001FFFC but not 0x80020000.
        if (filter && ((has_tcb && e.tcb != tcb) || e.func < func_lo || e.func >= func_hi || e.frame < frame_lo ||
                       e.frame > frame_hi))
            return;
        psx_text_put(&t,
                     "%s{\"seq\":%llu,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\","
                     "\"s5\":\"0x%08X\",\"s6\":\"0x%08X\",\"s7\":\"0x%08X\",\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\","
                     "\"prev_s2\":\"0x%08X\",\"prev_s3\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                     "\"a3\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\","
                     "\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk28\":\"0x%08X\",\"stk40\":\"0x%08X\","
                     "\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\","
                     "\"task_submode\":\"0x%08X\",\"frame\":%u,\"reason\":%u}",
                     emitted ? "," : "", ull(e.seq), e.tcb, e.func, e.ra, e.sp, e.s[0], e.s[1], e.s[2], e.s[3], e.s[4],
                     e.s[5], e.s[6], e.s[7], e.prev_s[0], e.prev_s[1], e.prev_s[2], e.prev_s[3], e.a[0], e.a[1], e.a[2],
                     e.a[3], e.stk10, e.stk14, e.stk18, e.stk1c, e.stk20, e.stk28, e.stk40, e.task_ptr, e.task_state,
                     e.task_mode, e.task_submode, e.frame, e.reason);
        emitted++;
    };
    if (s_sreg_trace != nullptr) {
        if (!newest) {
            // count limits what is emitted, not what is visited, so rejected records do not use up
            // the quota and a filtered search can cross the whole ring.
            for (uint64_t s = start; s < total && emitted < count && t.len < limit; s++) visit(s);
        } else {
            for (uint64_t s = total; s > start && emitted < count && t.len < limit; s--) visit(s - 1);
        }
    }
    psx_text_put(&t, "],\"emitted\":%d}", emitted);
    debug_server_send_line(buf);
    std::free(buf);
}

// Finds one record, the oldest match or with newest the latest, and prints it with its neighbours.
// By default a match needs s0 and s1 both zero and func among the three listed addresses; zero and
// yield_only set to 0 lift those conditions.
static void cmd_sreg_trace_find(int id, const char* line)
{
    static const uint32_t k_yields[3] = {0x800223E0u, 0x800171D4u, 0x8005B40Cu};
    const uint64_t total = s_sreg_trace_seq;
    // Answers before the keys are parsed or memory is taken, and covers a ring that was not
    // reserved, so the lambda and loops below can index it freely.
    if (total == 0 || s_sreg_trace == nullptr)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
    bool has_tcb;
    const uint32_t tcb = hex_key(line, "tcb", 0, &has_tcb);
    const uint32_t frame_lo = static_cast<uint32_t>(text_key(line, "frame_lo", 0, nullptr));
    const uint32_t frame_hi = static_cast<uint32_t>(text_key(line, "frame_hi", 0xFFFFFFFFu, nullptr));
    const bool zero = json_get_int(line, "zero", 1) != 0, yield_only = json_get_int(line, "yield_only", 1) != 0;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    int window = json_get_int(line, "window", 24);
    window = window < 0 ? 0 : window > 80 ? 80 : window;
    const uint64_t available = avail(total, SREG_RING), oldest = total - available;
    auto matches = [&](uint64_t s) {
        const SregRecord& e = s_sreg_trace[s & (SREG_RING - 1)];
        if (!sreg_live(e, s) || (has_tcb && e.tcb != tcb) || e.frame < frame_lo || e.frame > frame_hi) return false;
        if (yield_only && e.func != k_yields[0] && e.func != k_yields[1] && e.func != k_yields[2]) return false;
        return !zero || (e.s[0] == 0 && e.s[1] == 0);
    };
    bool found = false;
    uint64_t m = 0;
    if (newest) {
        // Stops at the first match and keeps its sequence in m. The found flag is needed beside it
        // because 0 is a valid sequence.
        for (uint64_t s = total; s > oldest && !found; s--)
            if (matches(s - 1)) found = true, m = s - 1;
    } else {
        for (uint64_t s = oldest; s < total && !found; s++)
            if (matches(s)) found = true, m = s;
    }
    // Sized for the window on both sides plus the match: window 24 means 49 entries of 640 bytes
    // plus 512. The limit on the next line leaves 640 bytes for the last entry and the close.
    const size_t cap = 640 * (2 * static_cast<size_t>(window) + 1) + 512;
    const size_t limit = 640 * (2 * static_cast<size_t>(window) + 1) - 128;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    PsxBoundedText t = psx_text_open(buf, cap);
    psx_text_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"found\":%s", id,
                 ull(total), ull(available), ull(oldest), found ? "true" : "false");
    if (!found) {
        psx_text_put(&t, ",\"entries\":[]}");
    } else {
        const SregRecord& hit = s_sreg_trace[m & (SREG_RING - 1)];
        psx_text_put(&t, ",\"match_seq\":%llu,\"match_frame\":%u,\"entries\":[", ull(m), hit.frame);
        const uint64_t w = static_cast<uint64_t>(window);
        // Comparing m with oldest plus w avoids an underflow near the start of the ring. With
        // oldest 0, w 24 and m 100 the range is 76 up to but not including 125, which is 49
        // sequences; with m 10 it starts at 0.
        const uint64_t from = m > oldest + w ? m - w : oldest;
        const uint64_t to = m + w + 1 < total ? m + w + 1 : total;
        int emitted = 0;
        for (uint64_t s = from; s < to && t.len < limit; s++) {
            const SregRecord& e = s_sreg_trace[s & (SREG_RING - 1)];
            // Neighbours are held only to the tcb filter. The zero, yield and frame conditions
            // apply to the match alone, so the list shows what led up to it and what followed.
            if (!sreg_live(e, s) || (has_tcb && e.tcb != tcb)) continue;
            psx_text_put(&t,
                         "%s{\"seq\":%llu,\"frame\":%u,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\","
                         "\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
                         "\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\","
                         "\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\","
                         "\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"reason\":%u}",
                         emitted ? "," : "", ull(e.seq), e.frame, e.tcb, e.func, e.ra, e.sp, e.s[0], e.s[1], e.s[2],
                         e.s[3], e.prev_s[0], e.prev_s[1], e.stk10, e.stk14, e.stk18, e.stk1c, e.stk20, e.stk40,
                         e.task_state, e.task_mode, e.reason);
            emitted++;
        }
        psx_text_put(&t, "]}");
    }
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_sreg_trace_stats(int id, const char*)
{
    // Needs no ring pointer, as it reports only the counter and the fixed capacity, and so works
    // even if the reservation failed.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id,
                          ull(s_sreg_trace_seq), ull(avail(s_sreg_trace_seq, SREG_RING)), SREG_RING);
}

static void cmd_sreg_trace_clear(int id, const char*)
{
    if (s_sreg_trace != nullptr) std::memset(s_sreg_trace, 0, sizeof(SregRecord) * SREG_RING);
    std::memset(s_sreg_last, 0, sizeof s_sreg_last);
    s_sreg_trace_seq = 0;
    plain_ok(id);
}

// Test seam: the s-register ring holding the records given (stored in
// their own slots), total as its sequence.
void sreg_trace_put_for_tests(uint64_t seq, uint32_t tcb, uint32_t func, uint32_t s0, uint32_t s1, uint32_t frame,
                              uint64_t total)
{
    // Writes one record per call, and the total of the last call is the one that stands. Slots
    // left unfilled hold a seq that does not match, so sreg_live drops them even when total covers
    // them.
    if (s_sreg_trace == nullptr) return;
    SregRecord& e = s_sreg_trace[seq & (SREG_RING - 1)];
    // Clears the slot first so that nothing from an earlier record remains in the fields a test
    // does not set.
    e = SregRecord{};
    e.seq = seq;
    e.tcb = tcb;
    e.func = func;
    e.s[0] = s0;
    e.s[1] = s1;
    e.frame = frame;
    s_sreg_trace_seq = total;
}

//---- probe commands, see (3) ---------------------------------------------------------------------
static constexpr size_t PROBE_ENTRY_MAX = 400;   // a probe record prints in under 380 characters
// Sends its reply in pieces instead of building it in a buffer, so there is no allocation that
// could fail. The header leaves the entries array open and the last send closes it.
static void cmd_probe_trace(int id, const char* line)
{
    int count = json_get_int(line, "count", 200);
    count = count < 0 ? 0 : count > 65536 ? 65536 : count;
    const uint64_t total = s_probe_trace_seq, available = avail(total, PROBE_RING);
    const uint64_t asked = available < static_cast<uint64_t>(count) ? available : static_cast<uint64_t>(count);
    // The number of entries is settled before the first byte goes out, from the 400-byte bound per
    // entry. Raising the printed size of a record means raising PROBE_ENTRY_MAX too, or the
    // estimate would be too low.
    const uint64_t n = dbg_stream_fit(asked, PROBE_ENTRY_MAX);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, ull(total),
                          ull(available));
    for (uint64_t k = 0; s_probe_trace != nullptr && k < n; k++) {
        // Indexed from the reduced n, so a cut drops the oldest of the records asked for and keeps
        // the newest, the reverse of cmd_restore_trace.
        const ProbeRecord& e = s_probe_trace[(total - n + k) & (PROBE_RING - 1)];
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,"
            "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
            "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
            k ? "," : "", ull(e.seq), e.pc, e.func, e.store_pc, e.byte_seq, e.ra, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2,
            e.a3, e.sr, e.epc, e.istat, e.imask, e.frame, e.in_exc);
    }
    debug_server_send_fmt("]%s}\n", dbg_capped(n < asked));
}

static void cmd_probe_clear(int id, const char*)
{
    if (s_probe_trace != nullptr) std::memset(s_probe_trace, 0, sizeof(ProbeRecord) * PROBE_RING);
    // Resets the counter as well as the slots; otherwise the listing would go on showing zeroed
    // records as if they had been taken.
    s_probe_trace_seq = 0;
    plain_ok(id);
}

//---- rows ------------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_threads[] = {
    {"thread_trace", cmd_thread_trace},
    {"thread_trace_clear", cmd_thread_trace_clear},
    {"thread_ctx_ring", cmd_thread_ctx_ring},
    {"restore_trace", cmd_restore_trace},
    {"restore_trace_window", cmd_restore_trace_window},
    {"restore_trace_clear", cmd_restore_trace_clear},
    {"sreg_trace_dump", cmd_sreg_trace_dump},
    {"sreg_trace_find", cmd_sreg_trace_find},
    {"sreg_trace_stats", cmd_sreg_trace_stats},
    {"sreg_trace_clear", cmd_sreg_trace_clear},
    {"probe_trace", cmd_probe_trace},
    {"probe_clear", cmd_probe_clear},
    {nullptr, nullptr},
};
