// dbg_cmd_recorders.cpp - the debug commands that arm, read and clear the
// recorders other modules keep: the parity and device traces, the event
// ring, the starvation ring, the guest cycle profile, and the statistics of
// the vsync-query replacement, the data shards and the renderer's batch
// flush sites.
//
// Design notes
//  (1) The recorders own their records; these handlers switch them and
//      format what they hand back. Replies are built whole in one buffer
//      and sent as one line; a trace list the dump limit
//      (DEBUG_SERVER_DUMP_BYTES) cut before its last record says
//      "capped":true.
//  (2) A switch key acts only for 0 and 1; any other value, and an absent
//      key (-1), leaves the setting alone and only reports.
//  (3) Files land only under the working directory (dbg_write_output): a
//      path outside it answers the refusal and writes nothing.
// Sections: helpers, parity and device traces, event ring, starvation
// ring, guest cycle profile, disc and renderer statistics, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "disc/data_shards.h"
#include "disc/load_accel.h"
#include "psx_diag.h"
#include "psx_gl_renderer.h"

//---- helpers -------------------------------------------------------------------------------------
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// Handlers end a refused request with "return fail(...)", so this must stay void like them. The
// text is escaped first because some reasons come from the file helpers and could hold quotes or
// backslashes that would break the reply.
static void fail(int id, const char* error)
{
    char text[512];
    json_escape_string(text, sizeof text, error);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}
// Meant for lo <= hi. The lower bound is tested first, so a negative or zero request lands on lo
// before any cast to an unsigned type.
static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// An integer text key: unsigned with base prefix; def when absent or empty.
static uint64_t int_text(const char* line, const char* key, uint64_t def) { return json_get_u64(line, key, def); }
// Writes *out only when it returns true. Callers rely on this: they declare the target without a
// value and read it only inside the if.
static bool switch_value(const char* line, const char* key, int* out)
{
    const int v = json_get_int(line, key, -1);
    // An absent key arrives as -1 and fails the same test as 2 or -5, so both cases need no code
    // of their own.
    if (v != 0 && v != 1) return false;   // see (2)
    *out = v;
    return true;
}

//---- parity and device traces --------------------------------------------------------------------
static void cmd_parity_ctl(int id, const char* line)
{
    // Reset comes before arm, so one request with "reset":1 and "arm":1 starts from an empty
    // trace. The reply reads the state after both, which is why it is built last.
    if (json_get_int(line, "reset", 0) != 0) parity_trace_reset();
    int arm;
    if (switch_value(line, "arm", &arm)) parity_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(), ull(parity_trace_total()));
}

// Two records a transition dump merges: the next continues the run of the
// first when both are kind 0 with the same epc, state and watched words.
static bool same_run(const PsxParityRecord& a, const PsxParityRecord& b)
{
    // The registers, frame and cycle are left out of the comparison, so a run may span many
    // frames. memcmp covers the whole w array, so a change in one watched word ends the run.
    return a.kind == 0 && b.kind == 0 && a.epc == b.epc && a.state == b.state &&
           std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

// Writes one row and hands back what diag_put says; false tells the caller that the row did not go
// in and the list must end. reps is the number of records the row stands for, and first suppresses
// the separating comma.
static bool put_parity(DiagText* t, const PsxParityRecord& r, uint32_t reps, bool first)
{
    return diag_put(
        t,
        "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\",\"pc\":\"0x%08X\","
        "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":\"0x%08X\","
        "\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
        "\"wwpc\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
        "\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],"
        "\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
        first ? "" : ",", ull(r.seq), r.frame, ull(r.cycle), reps, parity_kind_str(r.kind), r.cur_tcb, r.pc, r.ra,
        r.sp, r.epc, r.state, r.target, r.w[0], r.w[1], r.w[2], r.w[3], r.w[4], r.w[5], r.wwpc[0], r.wwpc[1],
        r.wwpc[2], r.wwpc[3], r.wwpc[4], r.wwpc[5], ull(r.wwcy[0]), ull(r.wwcy[1]), ull(r.wwcy[2]), ull(r.wwcy[3]),
        ull(r.wwcy[4]), ull(r.wwcy[5]), r.wwf[0], r.wwf[1], r.wwf[2], r.wwf[3], r.wwf[4], r.wwf[5], r.wwt[0],
        r.wwt[1], r.wwt[2], r.wwt[3], r.wwt[4], r.wwt[5]);
}

// Copies the newest state of the trace into a heap array, then walks it once, turning each record,
// or with "transitions" each run of equal records, into one row. Both buffers belong to this
// function and are released on every way out.
static void cmd_parity_dump(int id, const char* line)
{
    // No row is begun once the text is longer than LIMIT. The 2048 bytes above it take the row in
    // progress and the closing members.
    static constexpr size_t REPLY = DEBUG_SERVER_DUMP_BYTES, LIMIT = REPLY - 2048;
    // The clamp bounds the allocation below: "count":0 becomes 1 and a huge request stops at
    // 131072 records.
    const uint32_t count = static_cast<uint32_t>(clamp(json_get_int(line, "count", 131072), 1, 131072));
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    PsxParityRecord* recs = static_cast<PsxParityRecord*>(std::malloc(sizeof(PsxParityRecord) * count));
    char* buf = static_cast<char*>(std::malloc(REPLY));
    // One allocation can succeed while the other fails. Both pointers are freed either way, since
    // free accepts null.
    if (recs == nullptr || buf == nullptr) {
        std::free(recs);
        std::free(buf);
        return fail(id, "oom");
    }
    // n can be smaller than count when the trace holds less, so everything after this line is
    // bounded by n. The reply's "count" is n, the records fetched, while "emitted" is the rows
    // written.
    const uint32_t n = parity_trace_get(recs, count);
    DiagText t = diag_text(buf, REPLY, 32);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
             ull(parity_trace_total()), parity_trace_is_armed(), parity_trace_is_frozen(), n);
    uint32_t emitted = 0, i = 0;
    while (i < n && t.len <= LIMIT) {
        // end is one past the run that starts at i. If records 0 to 4 are alike and record 5
        // differs, end grows from 1 to 5, the row shows record 4 with reps 5, and i moves on to 5.
        // Without transitions end stays i + 1 and reps is 1.
        uint32_t end = i + 1;
        if (transitions)
            while (end < n && same_run(recs[end - 1], recs[end])) end++;
        // Leaving here keeps i at the start of the unwritten run, so the i < n test after the loop
        // reports the cut.
        if (!put_parity(&t, recs[end - 1], end - i, emitted == 0)) break;
        emitted++;
        i = end;
    }
    // Gives the bytes held back from the rows to the closing text. Without this the tail would
    // meet the same limit that stopped the list.
    t.reserve = 0;
    diag_put(&t, "],\"emitted\":%u%s}\n", emitted, dbg_capped(i < n));
    debug_server_send_line(buf);
    std::free(buf);
    std::free(recs);
}

// Follows the same order as cmd_parity_ctl: clear, then switch, then report. This trace has no
// frozen state to show.
static void cmd_devtrace_ctl(int id, const char* line)
{
    if (json_get_int(line, "reset", 0) != 0) device_trace_reset();
    int arm;
    if (switch_value(line, "arm", &arm)) device_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                          ull(device_trace_total()));
}

// Fetches the records first and filters them afterwards by cycle window and source. "count"
// therefore limits the records looked at, not the matches: a count of 100 may give three events.
static void cmd_devtrace_dump(int id, const char* line)
{
    static constexpr size_t REPLY = DEBUG_SERVER_DUMP_BYTES, LIMIT = REPLY - 256;
    const uint32_t count = static_cast<uint32_t>(clamp(json_get_int(line, "count", 65536), 1, 1048576));
    // The window is half open. With cyc_lo 1000 and cyc_hi 2000, cycles 1000 and 1999 are kept and
    // 2000 is not. The keys are read as 64-bit values because cycle numbers outgrow an int.
    const uint64_t lo = int_text(line, "cyc_lo", 0), hi = int_text(line, "cyc_hi", ~uint64_t{0});
    // Any negative value means no source filter, so the cast further down only sees values of 0 or
    // more.
    const int src = json_get_int(line, "src", -1);
    PsxDeviceRecord* recs = static_cast<PsxDeviceRecord*>(std::malloc(sizeof(PsxDeviceRecord) * count));
    char* buf = static_cast<char*>(std::malloc(REPLY));
    if (recs == nullptr || buf == nullptr) {
        std::free(recs);
        std::free(buf);
        return fail(id, "oom");
    }
    const uint32_t n = device_trace_get(recs, count);
    DiagText t = diag_text(buf, REPLY, 32);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
             ull(device_trace_total()), device_trace_is_armed(), n);
    uint32_t emitted = 0, i = 0;
    // i advances over filtered records as well. It reaches n once all have been examined, so
    // "capped" means records left unexamined and not merely records filtered out.
    for (; i < n && t.len <= LIMIT; i++) {
        const PsxDeviceRecord& r = recs[i];
        if (r.cycle < lo || r.cycle >= hi) continue;
        if (src >= 0 && r.source != static_cast<uint32_t>(src)) continue;
        // The comma depends on emitted rather than on i, because the first matching record may
        // come after several skipped ones.
        if (!diag_put(&t, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                      emitted ? "," : "", ull(r.seq), ull(r.cycle), r.frame, r.source, device_source_str(r.source),
                      r.detail))
            break;
        emitted++;
    }
    t.reserve = 0;
    diag_put(&t, "],\"emitted\":%u%s}\n", emitted, dbg_capped(i < n));
    debug_server_send_line(buf);
    std::free(buf);
    std::free(recs);
}

//---- event ring, see (3) -------------------------------------------------------------------------
static void cmd_event_ring_dump(int id, const char* line)
{
    char given[256], rel[256], err[256] = "";
    const char* path = json_get_str(line, "path", given, sizeof given);
    // The path is settled before the ring is turned into text, so a refused request does no
    // further work. With no "path" key the default name event_ring.json is used.
    if (const char* refused = dbg_open_output(path, "event_ring.json", rel, sizeof rel)) return fail(id, refused);
    size_t len = 0;
    int entries = 0;
    // The text is on the heap and owned by this function. It is freed straight after the write and
    // before the result is looked at, so success and failure share one release.
    char* text = event_ring_file_text(&len, &entries);
    if (text == nullptr) return fail(id, "oom");
    const char* failed = dbg_write_output(rel, nullptr, text, len, err, sizeof err);
    std::free(text);
    if (failed != nullptr) return fail(id, dbg_write_failure(failed, "event_ring file open failed"));
    // rel holds at most 255 characters; if each one were escaped to two, that would be 510, which
    // still fits.
    char shown[600];
    json_escape_string(shown, sizeof shown, rel);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, shown, entries);
}

// Builds the reply in three parts in one buffer: the opening members, the ring's own JSON written
// in place behind them, and the closing brace at the offset the ring's length gives.
static void cmd_event_ring_tail(int id, const char* line)
{
    const int n = clamp(json_get_int(line, "n", 64), 1, 4000);
    // Allows 256 bytes for each entry plus two shares for the wrapper: 64 entries give 66 * 256 =
    // 16896 bytes.
    const size_t cap = static_cast<size_t>(n + 2) * 256;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "alloc failed");
    const int head = std::snprintf(buf, cap, "{\"id\":%d,\"ok\":true,\"ring\":", id);
    // The two bytes taken off the size passed here are kept for the closing brace and the
    // terminator.
    const int len = event_ring_dump_json(buf + head, static_cast<int>(cap - static_cast<size_t>(head) - 2), n);
    std::snprintf(buf + head + len, cap - static_cast<size_t>(head + len), "}");
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_event_ring_clear(int id, const char*)
{
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

//---- starvation ring -----------------------------------------------------------------------------
// One starvation record as the ring would hand it out (nothing records one
// in this system, so the ring is always empty).
struct StarvRecord {
    uint64_t seq;
    // The filter in cmd_starv_ring compares only the low byte, while the reply prints the whole
    // value.
    uint32_t kind;
    uint64_t cyc, us;
    uint32_t func, store_pc, in_exc;
};

// Works in two passes. The first walks from the newest record back and notes the sequence numbers
// that match; the second reads those records again and prints them oldest first. A limited count
// thus keeps the newest matches but still lists them in time order.
static void cmd_starv_ring(int id, const char* line)
{
    const uint64_t total = starvation_ring_total();
    if (total == 0)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[]}", id, 0ull, 0);
    const int count = clamp(json_get_int(line, "count", 128), 1, 2048);
    const int kind = json_get_int(line, "kind", -1);
    // Static to keep 16 KiB off the stack. Calls share it, so two must not run at once, and the
    // clamp on count must not exceed its 2048 elements.
    static uint64_t seqs[2048];
    int collected = 0;
    StarvRecord r{};
    // The test happens before the decrement, so the body sees total - 1 down to 0 without using a
    // wrapped value: a total of 3 visits 2, 1 and 0.
    for (uint64_t s = total; s-- > 0 && collected < count;) {
        // The first record that cannot be read ends the walk; nothing older is tried.
        if (!starvation_ring_get(s, &r)) break;
        // Only the low byte of the request counts here too, so "kind":257 selects the same records
        // as "kind":1.
        if (kind < 0 || (r.kind & 0xFF) == static_cast<uint32_t>(kind & 0xFF)) seqs[collected++] = s;
    }
    const size_t cap = static_cast<size_t>(collected + 2) * 160;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    DiagText t = diag_text(buf, cap, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id, ull(total), collected);
    bool first = true;
    // A row is begun only with 192 bytes free, which holds the widest row and the closing
    // brackets. i runs downward because seqs was filled newest first.
    for (int i = collected - 1; i >= 0 && cap - t.len >= 192; i--) {
        // Only the numbers were kept, so the record is fetched again, and one that can no longer
        // be read is skipped.
        if (!starvation_ring_get(seqs[i], &r)) continue;
        diag_put(&t, "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                     "\"in_exc\":%u}",
                 first ? "" : ",", ull(r.seq), r.kind, ull(r.cyc), ull(r.us), r.func, r.store_pc, r.in_exc);
        first = false;
    }
    diag_put(&t, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}

//---- guest cycle profile -------------------------------------------------------------------------
static constexpr uint32_t GCP_SLOTS = 16384, GCP_PROBES = 64;

// Picks the sampled address to group by. Only the first letter of the request's key arrives here,
// and any letter not listed groups by fn.
static uint32_t gcp_value(const PsxGcpSample& s, char key)
{
    switch (key) {
    case 'b': return s.block;
    case 'r': return s.ra;
    case 'n': return s.native;
    case 'd': return s.disp;
    default: return s.fn;
    }
}

// Aggregates the profile by key into the top list; false when out of memory.
static bool gcp_aggregate(DiagText* t, char key, const char* key_text, uint32_t frame_lo, uint32_t frame_hi,
                          int top, const char* common)
{
    // Three parallel arrays form one open-addressed hash table, indexed by slot. calloc leaves
    // used at 0, which alone marks a free slot, so address 0 is an ordinary key.
    uint32_t* addr = static_cast<uint32_t*>(std::calloc(GCP_SLOTS, sizeof(uint32_t)));
    uint64_t* weight = static_cast<uint64_t*>(std::calloc(GCP_SLOTS, sizeof(uint64_t)));
    uint8_t* used = static_cast<uint8_t*>(std::calloc(GCP_SLOTS, 1));
    if (addr == nullptr || weight == nullptr || used == nullptr) {
        std::free(addr);
        std::free(weight);
        std::free(used);
        return false;
    }
    uint64_t rows = 0, total_weight = 0, drops = 0;
    const uint64_t total = guest_cycle_profile_total();
    for (uint64_t n = guest_cycle_profile_oldest(); n < total; n++) {
        PsxGcpSample s;
        // Both frame bounds are inclusive. Samples skipped here, unreadable ones included, count
        // in neither rows nor total_weight.
        if (!guest_cycle_profile_get(n, &s) || s.frame < frame_lo || s.frame > frame_hi) continue;
        const uint32_t v = gcp_value(s, key);
        rows++;
        total_weight += s.weight;
        // Dividing by 4 drops the two low bits, which are zero in a word-aligned address. The
        // product wraps at 32 bits and the remainder picks the slot: address 8 gives 2 *
        // 0x9E3779B1, which wraps to 0x3C6EF362 and lands in slot 13154.
        uint32_t slot = ((v / 4) * 0x9E3779B1u) % GCP_SLOTS;
        bool placed = false;
        // A collision moves to the next slot, wrapping at the table's end, for at most GCP_PROBES
        // tries.
        for (uint32_t i = 0; i < GCP_PROBES && !placed; i++, slot = (slot + 1) % GCP_SLOTS) {
            // Nothing is removed while samples are added, so reaching a free slot proves the
            // address is not in the table yet and it may be entered there.
            if (used[slot] && addr[slot] == v) weight[slot] += s.weight, placed = true;
            else if (!used[slot]) used[slot] = 1, addr[slot] = v, weight[slot] = s.weight, placed = true;
        }
        // The sample found no slot within its probes. Its weight is already in total_weight, so
        // the shares below stay relative to the full weight, and drops says how much the list
        // cannot show.
        if (!placed) drops += s.weight;
    }
    char key_esc[64];
    json_escape_string(key_esc, sizeof key_esc, key_text);
    diag_put(t, "{%s,\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", common, key_esc, ull(rows),
             ull(total_weight), ull(drops));
    // Each pass scans the table for the heaviest address not yet printed. That costs at most 256 *
    // 16384 steps and needs no sort. On equal weights the lower slot wins, because the comparison
    // is strict.
    for (int k = 0; k < top; k++) {
        int best = -1;
        for (uint32_t i = 0; i < GCP_SLOTS; i++)
            if (used[i] && (best < 0 || weight[i] > weight[best])) best = static_cast<int>(i);
        // The table has fewer distinct addresses than the caller asked for.
        if (best < 0) break;
        // With no samples the total is 0, so the division is guarded. A weight of 30 out of 120
        // prints as 0.2500.
        const double share = total_weight != 0 ? static_cast<double>(weight[best]) / static_cast<double>(total_weight) : 0.0;
        if (!diag_put(t, "%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", k ? "," : "", addr[best],
                      ull(weight[best]), share))
            break;
        // Clearing the mark takes the address out of the next scan. It would break the probing
        // rule above, but no sample is added after this point.
        used[best] = 0;
    }
    t->reserve = 0;
    diag_put(t, "]}");
    std::free(addr);
    std::free(weight);
    std::free(used);
    return true;
}

// Answers in one of three forms: with "path" it writes the samples as CSV, otherwise with "key" it
// returns the aggregated top list, and with neither it returns the ring's general figures alone.
// When both keys are given, path wins.
static void cmd_gcp_ring(int id, const char* line)
{
    const uint64_t total = guest_cycle_profile_total(), oldest = guest_cycle_profile_oldest();
    uint32_t oldest_frame = 0, newest_frame = 0;
    uint64_t oldest_cycle = 0, newest_cycle = 0;
    PsxGcpSample s;
    // On an empty ring oldest is not below total, so the zeros stay and total - 1 is not
    // evaluated, where it could wrap.
    if (oldest < total && guest_cycle_profile_get(oldest, &s)) {
        oldest_frame = s.frame;
        oldest_cycle = s.cycle;
        if (guest_cycle_profile_get(total - 1, &s)) newest_frame = s.frame, newest_cycle = s.cycle;
    }
    int frame_lo = json_get_int(line, "frame_lo", 0);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    if (frame_lo < 0) frame_lo = 0;
    // A negative frame_hi, the default, means no upper bound. A negative frame_lo has already
    // become 0.
    const uint32_t lo = static_cast<uint32_t>(frame_lo), hi = frame_hi < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(frame_hi);
    char common[512];
    // Holds members without the surrounding braces, so that each of the three replies can wrap
    // them and add its own.
    std::snprintf(common, sizeof common,
                  "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
                  "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                  id, guest_cycle_profile_period(), ull(total), guest_cycle_profile_capacity(), oldest_frame,
                  newest_frame, ull(oldest_cycle), ull(newest_cycle));

    char path[512], key[16];
    if (json_get_str(line, "path", path, sizeof path) != nullptr && path[0] != '\0') {   // see (3)
        char rel[256], err[256] = "";
        if (const char* refused = dbg_open_output(path, nullptr, rel, sizeof rel)) return fail(id, refused);
        uint64_t rows = 0, weight = 0;
        size_t len = 0;
        char* text = guest_cycle_profile_csv_text(lo, hi, &rows, &weight, &len);
        if (text == nullptr) return fail(id, "oom");
        const char* failed = dbg_write_output(rel, nullptr, text, len, err, sizeof err);
        std::free(text);
        if (failed != nullptr) return fail(id, dbg_write_failure(failed, "cannot open path"));
        return debug_server_send_fmt("{%s,\"rows\":%llu,\"weight\":%llu}", common, ull(rows), ull(weight));
    }
    if (json_get_str(line, "key", key, sizeof key) == nullptr || key[0] == '\0')
        return debug_server_send_fmt("{%s}", common);
    // The clamp keeps the buffer size below in proportion: the default of 32 rows gives 32 * 96 +
    // 1024 = 4096 bytes, where the 1024 covers the common members and the list's head.
    const int top = clamp(json_get_int(line, "top", 32), 1, 256);
    const size_t cap = static_cast<size_t>(top) * 96 + 1024;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    DiagText t = diag_text(buf, cap, 3);
    // The aggregation returns false only before it has written anything, so the buffer is dropped
    // and a plain error is sent instead.
    if (!gcp_aggregate(&t, key[0], key, lo, hi, top, common)) {
        std::free(buf);
        return fail(id, "oom");
    }
    debug_server_send_line(buf);
    std::free(buf);
}

//---- disc and renderer statistics ----------------------------------------------------------------
static void cmd_vsync_query_hle(int id, const char* line)
{
    // One variable serves all three switches, because it is read only after switch_value has
    // filled it. The switches are independent, and the statistics are taken after them.
    int v;
    if (switch_value(line, "enable", &v)) psx_vsync_query_hle_set_enabled(v);
    if (switch_value(line, "horizon", &v)) psx_vsync_query_hle_set_horizon_enabled(v);
    if (switch_value(line, "extra", &v)) psx_vsync_query_hle_set_extra_horizon_enabled(v);
    char stats[512] = "";
    psx_vsync_query_hle_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

static void cmd_data_shards(int id, const char* line)
{
    int v;
    if (switch_value(line, "enable", &v)) ds_set_enabled(v);
    char stats[1024] = "";
    ds_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

static void cmd_batch_sites(int id, const char*)
{
    char buf[8192];
    DiagText t = diag_text(buf, sizeof buf, 0);
    // The object is left open here; both halves add their array before the brace at the end closes
    // it.
    diag_put(&t, "{\"id\":%d,\"ok\":true", id);
    static const char* const halves[2] = {"tex", "flat"};
    // The loop value is both the argument to the renderer and the index into halves, so the order
    // of the two names matters: 0 is "tex" and 1 is "flat".
    for (int32_t flat = 0; flat < 2; flat++) {
        int32_t ids[128];
        uint64_t counts[128];
        const int32_t n = gl_renderer_batch_sites(flat, ids, counts, 128);
        diag_put(&t, ",\"%s\":[", halves[flat]);
        // No pair is begun at 8128 of the 8192 bytes or beyond. The last 64 hold a final pair, the
        // other half's empty list and the closing brackets.
        for (int32_t i = 0; i < n && t.len < 8128; i++)
            diag_put(&t, "%s[%d,%llu]", i ? "," : "", ids[i], ull(counts[i]));
        diag_put(&t, "]");
    }
    diag_put(&t, "}");
    debug_server_send_line(buf);
}

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_recorders[] = {
    {"parity_ctl", cmd_parity_ctl},
    {"parity_dump", cmd_parity_dump},
    {"devtrace_ctl", cmd_devtrace_ctl},
    {"devtrace_dump", cmd_devtrace_dump},
    {"event_ring_dump", cmd_event_ring_dump},
    {"event_ring_tail", cmd_event_ring_tail},
    {"event_ring_clear", cmd_event_ring_clear},
    {"starv_ring", cmd_starv_ring},
    {"gcp_ring", cmd_gcp_ring},
    {"vsync_query_hle", cmd_vsync_query_hle},
    {"data_shards", cmd_data_shards},
    {"batch_sites", cmd_batch_sites},
    {nullptr, nullptr},
};
