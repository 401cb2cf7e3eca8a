// dbg_cmd_dirty.cpp - the debug commands that look into the dirty-RAM
// interpreter: its counters and per-PC table, its latest block, flow and
// instruction log entries (as replies or files), the instruction-log freeze,
// the cross-probe of nested interpreter calls, the kernel-body blessing
// statistics and the function overrides mods install.
//
// Design notes
//  (1) Every value here belongs to the execution core or the mod runtime;
//      the commands read it, store a few settings into it and format.
//  (2) The three logs keep one entry each (the latest), so a list holds at
//      most one entry; a log whose total is 0 has none.
//  (3) Long lists stop at the reply limits below and are closed after the
//      last whole item, so a cut reply is still one JSON object.
//  (4) Files are written only under the working directory through
//      dbg_write_output (relative names, temporary file and rename); a path
//      outside it answers the refusal and writes nothing.
// Sections: helpers, counters and per-PC table, logs, log files, freeze
// and gate, cross-probe, blessing and overrides, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "diag/freeze.h"
#include "psx_code_guards.h"
#include "psx_diag.h"
#include "psx_interp.h"
#include "psx_interp_probes.h"
#include "psx_mods.h"

//---- helpers -------------------------------------------------------------------------------------
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// Replies without touching the heap. It returns void, so a handler can answer and leave in one
// statement, return oom(id).
static void oom(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id); }
// The error text is escaped before it goes between the quotes, so a message that carries a quote
// or a backslash still yields valid JSON.
static void fail(int id, const char* error)
{
    char text[512];
    json_escape_string(text, sizeof text, error);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n", id, text);
}
// A hex key: true and *out when present, else *out untouched.
static bool hex_key(const char* line, const char* key, uint32_t* out)
{
    // This buffer only serves the presence test. The number itself is parsed from the line again
    // by json_get_hex, whose fallback of 0 could not be told apart from a client that sent 0.
    char text[32];
    if (json_get_str(line, key, text, sizeof text) == nullptr) return false;
    *out = json_get_hex(line, key, 0);
    return true;
}

//---- counters and per-PC table -------------------------------------------------------------------
static constexpr size_t STATS_BYTES = 64 * 1024;
// A record may start at length 63487 at the latest, which leaves 2049 of the 65536 bytes for that
// record and for the counters and bitmap words after it.
static constexpr size_t STATS_PER_PC_LIMIT = 63487;   // a record is emitted only while the text is this long or less
// Used with the inclusive test, so the first length that stops the list is 65472, the same one as
// for STATS_TEXT_LIMIT.
static constexpr size_t STATS_BITMAP_LIMIT = 65471;   // bitmap words stop once the text is longer
// Equals STATS_BYTES minus the 64 bytes held in reserve while the reply is built (65536 - 64).
// Change the three together.
static constexpr size_t STATS_TEXT_LIMIT = 65472;     // divergence words stop once the text reaches this

// Appends up to count quoted words, fetched one at a time through the accessor, separated by
// commas and without the enclosing brackets. With inclusive set, a text of exactly limit bytes
// still takes another word; without it, that length already stops the list.
static void put_words(DiagText* t, uint32_t (*word)(uint32_t), uint32_t count, size_t limit, bool inclusive)
{
    for (uint32_t i = 0; i < count; i++) {
        if (inclusive ? t->len > limit : t->len >= limit) break;
        // A word that was not put ends the list, so no later word can follow a gap.
        if (!diag_put(t, "%s\"0x%08X\"", i ? "," : "", word(i))) break;
    }
}

// Builds one reply in a heap buffer: totals, the filtered and paged per-PC records, then three
// bitmaps. A client pages by adding per_pc_emitted to its skip until per_pc_skipped plus
// per_pc_emitted reaches per_pc_matching; this holds as long as the table does not change between
// the requests.
static void cmd_dirty_ram_stats(int id, const char* line)
{
    // The range is half open, lo included and hi excluded. The default hi stays unmasked, so it
    // lies above every physical address and lets the whole table through.
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    // Dropping the top three bits turns a KSEG0 or KSEG1 address into its physical one: 0x80010000
    // and 0xA0010000 both become 0x00010000. Table addresses get the same mask below, so a client
    // may use either form.
    if (hex_key(line, "lo", &lo)) lo &= 0x1FFFFFFFu;
    if (hex_key(line, "hi", &hi)) hi &= 0x1FFFFFFFu;
    const int skip = json_get_int(line, "skip", 0);
    char* buf = static_cast<char*>(std::malloc(STATS_BYTES));
    if (buf == nullptr) return oom(id);
    DiagText t = diag_text(buf, STATS_BYTES, 64);   // room for the closing brackets, see (3)
    diag_put(&t,
             "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
             "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
             id, ull(g_dirty_ram_blocks_run), ull(g_dirty_ram_insns_run), ull(g_dirty_ram_aborts),
             ull(g_dirty_ram_guard_yields), ull(g_dirty_ram_native_handoffs), dirty_ram_get_bitmap());
    // matching counts every record that passes the filter, including skipped ones and those past
    // the length limit; emitted counts only what is in the reply.
    int matching = 0, emitted = 0;
    for (uint32_t i = 0; i < PSX_DIRTY_PC_TABLE_ENTRIES; i++) {
        const PsxDirtyPcEntry* e = dirty_ram_pc_table_at(i);
        if (e == nullptr) break;
        const uint32_t phys = e->addr & 0x1FFFFFFFu;
        // Entries with a zero address or no dispatches are passed over before the count, so they
        // never use up part of the client's skip.
        if (e->addr == 0 || e->dispatches == 0 || phys < lo || phys >= hi) continue;
        // The increment must come first in this test, so that matching goes on counting once the
        // text is full. With skip 2, the matches numbered 0 and 1 are dropped and number 2 is the
        // first one written.
        if (matching++ < skip || t.len > STATS_PER_PC_LIMIT) continue;
        // Several keys differ from the field names: hits is dispatches, entries is unchained,
        // occ_crc is overlay_crc, occ_ok is crc_flag and ext_ra is last_ra. The pc is printed as
        // stored, not masked.
        if (diag_put(&t,
                     "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\","
                     "\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
                     emitted ? "," : "", e->addr, ull(e->dispatches), ull(e->insns), ull(e->unchained),
                     e->overlay_crc, e->crc_flag, e->last_ra))
            emitted++;
    }
    // Reports what was really skipped: a negative skip counts as 0, and a skip of 10 with 4
    // matches gives 4.
    const int skipped = skip < 0 ? 0 : skip < matching ? skip : matching;
    diag_put(&t, "],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d,\"dirty_bitmap_words\":[",
             matching, skipped, emitted);
    // This one count drives all three bitmap lists, so word i covers the same position in each of
    // them.
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    put_words(&t, dirty_ram_get_bitmap_word, words, STATS_BITMAP_LIMIT, true);
    uint64_t mismatches = 0;
    // Zeroed first, so the range and mismatch fields read 0 if the call leaves them alone.
    PsxTextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    diag_put(&t,
             "],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
             "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
             "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
             ull(dirty_ram_text_native_blocked()), dirty_ram_text_diverged_pages(), ull(mismatches), last.range_lo,
             last.range_len, last.first_diff, last.live, last.ref);
    put_words(&t, dirty_ram_text_modified_bitmap_word, words, STATS_TEXT_LIMIT, false);
    diag_put(&t, "],\"text_diverged_bitmap_words\":[");
    put_words(&t, dirty_ram_text_diverged_bitmap_word, words, STATS_TEXT_LIMIT, false);
    // Releases the 64 bytes held back so far. Without this the final brackets could be refused on
    // a full buffer and the JSON would stay open.
    t.reserve = 0;
    diag_put(&t, "]}\n");
    debug_server_send_fmt("%s", buf);
    std::free(buf);
}

// Reports the latest unsupported instruction the interpreter recorded, next to the running totals.
// The reason is free text and is therefore escaped; the other values are numbers and go in
// directly.
static void cmd_dirty_ram_unsupported(int id, const char*)
{
    char reason[512];
    json_escape_string(reason, sizeof reason, g_dirty_ram_last_unsupported_reason);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
                          "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                          "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                          id, ull(g_dirty_ram_aborts), ull(g_dirty_ram_unsupported_midblock),
                          g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
                          g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns,
                          g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn, reason);
}

//---- logs, see (2) -------------------------------------------------------------------------------
static const char E1[] = "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\","
                         "\"t2\":\"0x%08X\",\"frame\":%u}";
// Like E1 but with pc added and t0 to t2 left out. The leading %s is a separator slot, for which
// the callers pass an empty string because a list has one entry at most. Keys and arguments are
// matched by position only, so change both together.
static const char E2[] = "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                         "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}";

// The reply of a block or flow log: head, the entry when it passes, tail.
static void send_target_log(int id, const char* line, size_t cap, uint64_t total, bool is_block)
{
    // Targets are compared as logged, with no address mask, unlike in dirty_ram_stats. An entry at
    // 0x80010000 is not found by the range 0x00010000 to 0x00020000. The upper bound is excluded.
    const uint32_t lo = json_get_hex(line, "target_lo", 0), hi = json_get_hex(line, "target_hi", 0xFFFFFFFFu);
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return oom(id);
    DiagText t = diag_text(buf, cap, 0);
    // total is the log's running count and available is 0 or 1 for the entry still held. The
    // bounds are echoed so that a client sees which defaults applied.
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\","
                 "\"entries\":[",
             id, ull(total), ull(total != 0 ? 1 : 0), lo, hi);
    int emitted = 0;
    if (is_block) {
        const PsxDirtyBlockLogEntry& e = g_dirty_ram_block_log;
        // The total must be tested first: while it is 0, the global holds no logged entry and its
        // fields mean nothing.
        if (total != 0 && e.target >= lo && e.target < hi) {
            diag_put(&t, E1, "", ull(e.seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.t0, e.t1, e.t2, e.frame);
            emitted = 1;
        }
    } else {
        const PsxDirtyFlowLogEntry& e = g_dirty_ram_flow_log;
        if (total != 0 && e.target >= lo && e.target < hi) {
            diag_put(&t, E2, "", ull(e.seq), e.pc, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.frame);
            emitted = 1;
        }
    }
    // available 1 with emitted 0 tells the client that an entry exists but the filter rejected it.
    diag_put(&t, "],\"emitted\":%d}\n", emitted);
    debug_server_send_line(buf);
    std::free(buf);
}

// The freeze dumps' dirty_block section: the block log's one latest record,
// when the log holds one (read from the watchdog thread without a lock).
void dirty_block_freeze_section(FreezeDumpOut* out, uint32_t)
{
    // The counter is read once into a local, so both tests below use the same value even if the
    // interpreter thread moves on.
    const uint64_t total = g_dirty_ram_block_log_seq;
    const PsxDirtyBlockLogEntry& e = g_dirty_ram_block_log;
    freeze_dump_put(out, "[");
    // Sequence numbers start at 0, so a total of 5 belongs with a record whose seq is 4. When the
    // two disagree, as in the middle of an update, the section stays an empty array. The zero test
    // also keeps total - 1 from wrapping around.
    if (total != 0 && e.seq == total - 1)
        freeze_dump_put(out,
                        "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\","
                        "\"frame\":%u}",
                        ull(e.seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.sp, e.frame);
    // Both brackets are written in every case, so the section is a JSON array with or without a
    // record.
    freeze_dump_put(out, "]");
}

static void cmd_dirty_block_log(int id, const char* line)
{
    // The flag must agree with the counter passed beside it, since it selects which global entry
    // is read.
    send_target_log(id, line, 4u << 20, g_dirty_ram_block_log_seq, true);
}
static void cmd_dirty_flow_log(int id, const char* line)
{
    send_target_log(id, line, 2u << 20, g_dirty_ram_flow_log_seq, false);
}

// Same reply shape as the block and flow logs, but filtered by pc instead of target and built here
// because its record is much wider.
static void cmd_dirty_insn_log(int id, const char* line)
{
    const uint32_t lo = json_get_hex(line, "pc_lo", 0), hi = json_get_hex(line, "pc_hi", 0xFFFFFFFFu);
    // Any nonzero value keeps the entry only if the instruction changed s0; no other register is
    // compared.
    const int changed_only = json_get_int(line, "changed_only", 0);
    const size_t cap = 16u << 20;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return oom(id);
    DiagText t = diag_text(buf, cap, 0);
    const uint64_t total = g_dirty_ram_insn_log_seq;
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
                 "\"changed_only\":%d,\"entries\":[",
             id, ull(total), ull(total != 0 ? 1 : 0), lo, hi, changed_only);
    const PsxDirtyInsnLogEntry& e = g_dirty_ram_insn_log;
    int emitted = 0;
    // The range takes pc_lo and leaves out pc_hi, and the pc is compared unmasked, exactly as the
    // log holds it.
    if (total != 0 && e.pc >= lo && e.pc < hi && (changed_only == 0 || e.before_s0 != e.after_s0)) {
        // This has seven keys more than the file form in cmd_dirty_insn_dump_file: at, k0, k1,
        // current_tcb, task_ptr, task_mode and task_submode.
        diag_put(&t,
                 "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
                 "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
                 "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                 "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"at\":\"0x%08X\",\"k0\":\"0x%08X\","
                 "\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\","
                 "\"task_submode\":\"0x%08X\",\"frame\":%u,\"transferred\":%u}",
                 ull(e.seq), e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0, e.sp, e.ra, e.v0, e.v1, e.a0,
                 e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.at, e.k0, e.k1, e.current_tcb, e.task_ptr, e.task_mode,
                 e.task_submode, e.frame, e.transferred);
        emitted = 1;
    }
    diag_put(&t, "],\"emitted\":%d}\n", emitted);
    debug_server_send_line(buf);
    std::free(buf);
}

//---- log files, see (4) --------------------------------------------------------------------------
// Writes text (len bytes) to the client's path (or default_name) and answers.
static void send_dump_file(int id, const char* line, const char* default_name, const char* text, size_t len,
                           int entries)
{
    char path[512];
    // given is null when the request has no path, and default_name then applies.
    const char* given = json_get_str(line, "path", path, sizeof path);
    char rel[256], err[256] = "";
    // A non-null result is the refusal text. It is answered before any write is tried; otherwise
    // rel holds the relative name to use.
    if (const char* refused = dbg_open_output(given, default_name, rel, sizeof rel)) return fail(id, refused);
    if (const char* failed = dbg_write_output(rel, nullptr, text, len, err, sizeof err))
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n", id,
                                     dbg_write_failure(failed, "open failed"));
    char shown[600];
    // The reply shows the name actually used, not the client's spelling. Doubling each of at most
    // 255 characters for quotes and backslashes gives 510 bytes, which fits in 600.
    json_escape_string(shown, sizeof shown, rel);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, shown, entries);
}

// Writes the held block entry as a JSON array, with no target filter. An empty log still produces
// a file, containing an empty array, and the reply says entries 0.
static void cmd_dirty_block_dump_file(int id, const char* line)
{
    // The longest record, with a 20-digit seq and a 10-digit frame, stays under 240 characters.
    // Recount when adding a key.
    char text[512];
    DiagText t = diag_text(text, sizeof text, 0);
    diag_put(&t, "[");
    const int entries = g_dirty_ram_block_log_seq != 0 ? 1 : 0;
    if (entries) {
        const PsxDirtyBlockLogEntry& e = g_dirty_ram_block_log;
        diag_put(&t,
                 "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                 "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\","
                 "\"sp\":\"0x%08X\",\"frame\":%u}",
                 ull(e.seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.sp, e.frame);
    }
    diag_put(&t, "]\n");
    send_dump_file(id, line, "dirty_block_log.json", text, t.len, entries);
}

// Works like the block dump and takes neither the pc range nor changed_only.
static void cmd_dirty_insn_dump_file(int id, const char* line)
{
    // The longest record takes a little over 400 characters.
    char text[1024];
    DiagText t = diag_text(text, sizeof text, 0);
    diag_put(&t, "[");
    const int entries = g_dirty_ram_insn_log_seq != 0 ? 1 : 0;
    if (entries) {
        const PsxDirtyInsnLogEntry& e = g_dirty_ram_insn_log;
        diag_put(&t,
                 "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
                 "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
                 "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                 "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u,\"transferred\":%u}",
                 ull(e.seq), e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0, e.sp, e.ra, e.v0, e.v1, e.a0,
                 e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.frame, e.transferred);
    }
    diag_put(&t, "]\n");
    send_dump_file(id, line, "dirty_insn_log.json", text, t.len, entries);
}

//---- freeze and gate -----------------------------------------------------------------------------
static void cmd_dirty_insn_gate(int id, const char* line)
{
    // Each bound is stored only if its key is present, so a request with neither key just reads
    // the gate back. The values are kept unmasked.
    hex_key(line, "lo", &g_insn_gate_lo);
    hex_key(line, "hi", &g_insn_gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                          g_insn_gate_hi);
}

// Sets up a freeze by address and count. Without addr the earlier address stays, but nth falls
// back to 1 on each call, so repeat it when rearming.
static void cmd_insn_freeze(int id, const char* line)
{
    uint32_t addr;
    // addr is read only when hex_key returned true, which is why it can start uninitialised. The
    // stored address is physical: 0x80012340 is kept as 0x00012340.
    if (hex_key(line, "addr", &addr)) g_insn_freeze_addr = addr & 0x1FFFFFFFu;
    // The value is converted to unsigned, so a negative nth becomes a very large count: -1 gives
    // 4294967295.
    g_insn_freeze_nth = static_cast<uint32_t>(json_get_int(line, "nth", 1));
    // Counting restarts from 0 and the frozen flag is cleared, so hits from an earlier setup do
    // not count towards the new nth. The stored snapshot is left as it is.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                          g_insn_freeze_nth);
}

static void cmd_insn_freeze_status(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                          "\"insn_log_seq\":%llu}\n",
                          id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen,
                          ull(g_dirty_ram_insn_log_seq));
}

// Sets the freeze by target, which is stored unmasked. It shares the frozen flag with insn_freeze,
// so calling it also clears a freeze made by address; that command's address, nth and count are
// not touched.
static void cmd_insn_freeze_target(int id, const char* line)
{
    hex_key(line, "target", &g_insn_freeze_target);
    g_insn_log_frozen = 0;
    // Only the valid mark is cleared. The old registers remain in the snapshot and are still
    // printed, so a client must check valid before it uses them.
    g_insn_freeze_snapshot.valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, g_insn_freeze_target);
}

static void cmd_insn_freeze_snapshot(int id, const char*)
{
    // The position is the MIPS register number and must match the index into regs, for example 29
    // for sp and 31 for ra.
    static const char* const names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    const PsxInsnFreezeSnapshot& s = g_insn_freeze_snapshot;
    char buf[2048];
    DiagText t = diag_text(buf, sizeof buf, 0);
    // target is the current setting, not part of the snapshot. The two stay in step because
    // insn_freeze_target invalidates the snapshot whenever it runs.
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
                 "\"target\":\"0x%08X\",\"regs\":{",
             id, s.valid, s.pc, s.insn, s.tcb, g_insn_freeze_target);
    for (int i = 0; i < 32; i++) diag_put(&t, "%s\"%s\":\"0x%08X\"", i ? "," : "", names[i], s.regs[i]);
    diag_put(&t, "}}\n");
    debug_server_send_line(buf);
}

//---- cross-probe ---------------------------------------------------------------------------------
static void cmd_xprobe(int id, const char*)
{
    // Static because 56000 bytes are a lot for a stack. All calls share it, so this handler must
    // not run twice at the same time.
    static char text[56000];
    // Clears the text of the previous call. If nothing is written now, the reply says null instead
    // of repeating old data.
    text[0] = '\0';
    dirty_ram_xprobe_json(text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, text[0] != '\0' ? text : "null");
}

static void cmd_xprobe_arm(int id, const char* line)
{
    const int frame_trip = json_get_int(line, "frame_trip", 0), stk_kb = json_get_int(line, "stk_kb", 0),
              warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip,
                          stk_kb, warmup);
}

static void cmd_xprobe_watch(int id, const char* line)
{
    char targets[512];
    // The watch list is changed only when targets is given; without it the command just lists the
    // current one.
    if (json_get_str(line, "targets", targets, sizeof targets) != nullptr) dirty_ram_xprobe_watch_set(targets);
    char list[768];
    DiagText t = diag_text(list, sizeof list, 0);
    const uint32_t count = dirty_ram_xprobe_watch_count();
    // An item takes at most 13 characters, so one started at length 743 ends at 756 and fits in
    // 768. If every item is present, the list stops after 58 of them (58 * 13 - 1 = 753), while
    // count still gives the full number.
    for (uint32_t i = 0; i < count && t.len < 744; i++) {
        uint32_t a = 0;
        if (dirty_ram_xprobe_watch_get(i, &a)) diag_put(&t, "%s\"0x%08X\"", i ? "," : "", a);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, static_cast<int>(count), list,
                          count == 0 ? ",\"note\":\"no targets watched - the xprobe watched dump will be empty "
                                       "regardless of what the game calls; pass targets=0x... to watch\""
                                     : "");
}

//---- blessing and overrides, see (3) -------------------------------------------------------------
static void cmd_kernel_bless(int id, const char*)
{
    // The slots are matched to the reply keys by position, so their order has to follow what
    // psx_kernel_bless_stats fills in.
    uint64_t s[8] = {};
    psx_kernel_bless_stats(s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                          "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
                          id, ull(s[0]), ull(s[1]), ull(s[2]), ull(s[3]), ull(s[4]), ull(s[5]), ull(s[6]), ull(s[7]));
}

static void cmd_func_override(int id, const char*)
{
    // Static to keep 16 KiB off the stack, so calls share it and must not overlap.
    static char buf[16 * 1024];
    DiagText t = diag_text(buf, sizeof buf, 3);   // "]}" and its terminator stay possible
    const int count = func_override_count();
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, count);
    // listed, not i, decides the comma: an index without an override is skipped and must not leave
    // a leading or double comma. count can therefore be larger than the number of items.
    for (int i = 0, listed = 0; i < count; i++) {
        char owner[64] = "", esc[160];
        uint32_t addr = 0;
        uint64_t calls = 0, misses = 0;
        int32_t guards = 0, credit = 0;
        if (!func_override_get_ex(i, owner, sizeof owner, &addr, &calls, &misses, &guards, &credit)) continue;
        // owner holds at most 63 characters, so even with each one doubled the escaped text needs
        // 127 bytes with its terminator.
        json_escape_string(esc, sizeof esc, owner);
        char credit_text[16];
        // credit changes type in the reply: a negative value becomes the quoted string self,
        // anything else a plain number. The quotes are part of this text because the format below
        // adds none.
        if (credit < 0) std::snprintf(credit_text, sizeof credit_text, "\"self\"");
        else std::snprintf(credit_text, sizeof credit_text, "%d", credit);
        // When an item does not fit, the loop ends there, so the list is a prefix of the overrides
        // and never skips a long one to take a shorter one after it.
        if (!diag_put(&t, "%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,\"guarded\":%d,"
                          "\"credit\":%s}",
                      listed ? "," : "", esc, addr, ull(calls), ull(misses), guards > 0 ? 1 : 0, credit_text))
            break;
        listed++;
    }
    // Frees the three reserved bytes for the closing text, which needs exactly two characters and
    // a terminator.
    t.reserve = 0;
    diag_put(&t, "]}");
    debug_server_send_line(buf);
}

// Answers nothing: the connection closes without a reply line.
static void cmd_synth_recurse(int, const char*) {}

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_dirty[] = {
    {"dirty_ram_stats", cmd_dirty_ram_stats},
    {"dirty_ram_unsupported", cmd_dirty_ram_unsupported},
    {"dirty_block_log", cmd_dirty_block_log},
    {"dirty_flow_log", cmd_dirty_flow_log},
    {"dirty_insn_log", cmd_dirty_insn_log},
    {"dirty_block_dump_file", cmd_dirty_block_dump_file},
    {"dirty_insn_dump_file", cmd_dirty_insn_dump_file},
    {"dirty_insn_gate", cmd_dirty_insn_gate},
    {"insn_freeze", cmd_insn_freeze},
    {"insn_freeze_status", cmd_insn_freeze_status},
    {"insn_freeze_target", cmd_insn_freeze_target},
    {"insn_freeze_snapshot", cmd_insn_freeze_snapshot},
    {"xprobe", cmd_xprobe},
    {"xprobe_arm", cmd_xprobe_arm},
    {"xprobe_watch", cmd_xprobe_watch},
    {"kernel_bless", cmd_kernel_bless},
    {"func_override", cmd_func_override},
    {"synth_recurse", cmd_synth_recurse},
    {nullptr, nullptr},
};
