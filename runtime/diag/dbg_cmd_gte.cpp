// dbg_cmd_gte.cpp - the debug commands over the GTE and precision geometry:
// the PGXP switches and render counters, the shadow value of any register
// or memory word, the triangle, store and word-miss rings, the
// geometry-correction counters, the GTE registers of the registered CPU
// context, and the four GTE debug dumps.
//
// Design notes
//  (1) The rings belong to precision geometry, which copies them out slot by
//      slot (slot = sequence modulo capacity); a command copies the whole ring
//      once into a buffer of its own, then walks the sequences it wants and
//      skips a slot whose stored sequence is not the expected one.
//  (2) pgxp applies its keys in a fixed order: geometry (then texture, or
//      the current texture setting again so that PGXP's use is re-derived),
//      the four switches, then the tolerance.
//  (3) The GTE debug rings are not kept in this build: their dumps answer
//      totals 0 and empty texts, framed here all the same.
// Sections: helpers, pgxp, shadows, rings, correction and GTE, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "gpu/gpu_precise.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_gl_renderer.h"
#include "psx_gte.h"
#include "psx_gte_services.h"
#include "psx_pgxp.h"

//---- helpers -------------------------------------------------------------------------------------
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// The text goes into the JSON as it stands, without escaping, so it must not contain quotes or
// backslashes.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

//---- pgxp ----------------------------------------------------------------------------------------
// The tolerance after the quoted name "tolerance": blanks, quotes and colons
// are skipped; a number must start with a digit, '-' or '.'. False leaves
// *out alone (absent, or text that is not a number).
static bool tolerance_value(const char* line, float* out)
{
    // A plain text search that takes the first match in the line, with the quotes as part of the
    // pattern so that a longer key name does not match.
    const char* p = std::strstr(line, "\"tolerance\"");
    if (p == nullptr) return false;
    // Steps over the 11 characters of the quoted name. The skipping that follows also accepts a
    // quoted number: "tolerance":"0.5" gives 0.5.
    p += 11;
    while (*p == ' ' || *p == '\t' || *p == '"' || *p == ':') p++;
    if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '.')) return false;
    char* end = nullptr;
    const float v = std::strtof(p, &end);
    // The first character alone does not make a number: a lone "-" or "." passes the test above,
    // but strtof consumes nothing and the text is refused.
    if (end == p) return false;
    *out = v;
    return true;
}

// Changes what the line names and then reports the resulting state, so a line without keys is a
// pure query. For the integer keys a negative value counts as absent, 0 switches off and a
// positive number switches on.
static void cmd_pgxp(int id, const char* line)
{
    const int geometry = json_get_int(line, "geometry", -1), texture = json_get_int(line, "texture", -1);
    if (geometry >= 0) {
        gte_geometry_correction_set(geometry != 0);
        // With both keys present the requested texture setting wins; with geometry alone the
        // current one is written back.
        gpu_texture_correction_set(texture >= 0 ? texture != 0 : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0);
    }
    const int cpu_mode = json_get_int(line, "cpu_mode", -1);
    const int fallback = json_get_int(line, "position_fallback", -1);
    const int preserve = json_get_int(line, "preserve_projection", -1);
    const int culling = json_get_int(line, "culling", -1);
    // The four switches are independent, and a missing key leaves its switch alone.
    if (cpu_mode >= 0) pgxp_set_cpu_mode(cpu_mode != 0);
    if (fallback >= 0) pgxp_set_position_fallback(fallback != 0);
    if (preserve >= 0) pgxp_set_preserve_projection(preserve != 0);
    if (culling >= 0) pgxp_set_culling(culling != 0);
    float tolerance = 0.0f;
    if (tolerance_value(line, &tolerance)) pgxp_set_tolerance(tolerance);

    // Read after the changes. The five reasons are printed by position as config, area, fill,
    // threshold and present, so the array order is part of the reply format.
    uint64_t depth_tris = 0, clears = 0, seam_tris = 0, reasons[5] = {0, 0, 0, 0, 0};
    gl_renderer_pgxp_render_stats(&depth_tris, &clears, &seam_tris);
    gl_renderer_pgxp_depth_clear_reasons(reasons);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
        "\"preserve_projection\":%d,\"culling\":%d,\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,"
        "\"depth_tris\":%llu,\"depth_clears\":%llu,\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,"
        "\"area\":%llu,\"fill\":%llu,\"threshold\":%llu,\"present\":%llu}}",
        id, pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(),
        pgxp_preserve_projection(), pgxp_culling(), static_cast<unsigned>(pgxp_test_suppress_depth()),
        pgxp_test_active(), gl_renderer_get_pgxp_depth(), ull(depth_tris), ull(clears), ull(seam_tris),
        ull(reasons[0]), ull(reasons[1]), ull(reasons[2]), ull(reasons[3]), ull(reasons[4]));
}

//---- shadows -------------------------------------------------------------------------------------
static void cmd_pgxp_shadow(int id, const char* line)
{
    // A slot is started only up to LIMIT characters, which leaves 129 for it and the close. The
    // buffer is static, so two calls running at the same time would overwrite each other's text.
    static constexpr size_t CAP = 28800, LIMIT = 28671;
    static char s_buf[CAP];
    char space[16];
    if (json_get_str(line, "space", space, sizeof space) == nullptr) space[0] = '\0';
    // 1 selects the CPU registers, 2 the GTE registers and 0 memory. A missing or unknown space
    // falls to memory.
    const int kind = std::strcmp(space, "gpr") == 0 ? 1 : std::strcmp(space, "gte") == 0 ? 2 : 0;
    // Memory is addressed by the hexadecimal "addr", registers by the integer "index"; the key of
    // the other kind is ignored.
    const uint32_t first = kind == 0 ? json_get_hex(line, "addr", 0)
                                     : static_cast<uint32_t>(json_get_int(line, "index", 0));
    const int count = clamp(json_get_int(line, "count", 1), 1, 256);
    DiagText t = diag_text(s_buf, CAP, 2);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    for (int i = 0; i < count && t.len <= LIMIT; i++) {
        // Memory advances by one word of 4 bytes, registers by one number: "addr" 0x80010000 with
        // a count of 3 gives 0x80010000, 0x80010004 and 0x80010008.
        const uint32_t key = first + static_cast<uint32_t>(i) * (kind == 0 ? 4u : 1u);
        int32_t live = 0, x = 0, y = 0;
        uint32_t value = 0, flags = 0, z = 0;
        // The first key that the lookup refuses ends the list. The reply is still ok, with fewer
        // slots than asked for, or none. Because the loop stops here and does not skip, i can
        // decide the comma.
        if (!pgxp_debug_shadow(kind, key, &live, &value, &flags, &x, &y, &z)) break;
        diag_put(&t, "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
                 i ? "," : "", key, live, value, flags, x, y, z);
    }
    t.reserve = 0;
    diag_put(&t, "]}");
    debug_server_send_line(s_buf);
}

//---- rings ---------------------------------------------------------------------------------------
// The triangles that pass the filters, newest first into seqs (up to want);
// the number found.
struct TriFilter {
    // A negative frame or pass matches any. The rectangle counts only when "x0" is in the request;
    // the other three corners alone do not switch it on. Its bounds are inclusive.
    int frame, pass;
    bool rect;
    int x0, y0, x1, y1;
};
// Frame, pass and rectangle must all agree. The rectangle tests vertices, not overlap: one vertex
// inside is enough, while a large triangle that covers the rectangle with its vertices outside
// does not match.
static bool tri_matches(const PgxpTriRecord& r, const TriFilter& f)
{
    if (f.frame >= 0 && r.frame != static_cast<uint32_t>(f.frame)) return false;
    if (f.pass >= 0 && r.pass != static_cast<uint8_t>(f.pass)) return false;
    if (!f.rect) return true;
    for (const PgxpTriVertex& v : r.v)
        if (v.x >= f.x0 && v.x <= f.x1 && v.y >= f.y0 && v.y <= f.y1) return true;
    return false;
}

// The ring lists hold the newest records, as many of the count as fit the
// dump limit (a triangle prints in under 400 characters, a store in under
// 200); a list the limit cut says "capped":true.
constexpr size_t TRI_TEXT = 400, STORE_TEXT = 200;
// Lowers the requested count to what the dump limit allows at this text size. The callers keep
// both numbers, since a result below the request is one condition for "capped".
static int dump_fit(int count, size_t text_bytes)
{
    return static_cast<int>(dbg_stream_fit(static_cast<uint64_t>(count), text_bytes));
}

// Works in two passes over a private copy of the ring: the first goes from the newest record
// backwards and collects matching sequences, the second prints them in reverse, so the reply runs
// from oldest to newest.
static void cmd_pgxp_tri_ring(int id, const char* line)
{
    const TriFilter f = {json_get_int(line, "frame", -1), json_get_int(line, "pass", -1),
                         std::strstr(line, "\"x0\"") != nullptr, json_get_int(line, "x0", -2048),
                         json_get_int(line, "y0", -2048), json_get_int(line, "x1", 2047), json_get_int(line, "y1", 2047)};
    const int asked = clamp(json_get_int(line, "count", 4096), 1, 16384);
    const int want = dump_fit(asked, TRI_TEXT);
    uint32_t cap = 0;
    // Called without a buffer, this fetches just the total and the capacity, which the allocations
    // below need.
    const uint64_t total = pgxp_tri_ring(nullptr, 0, &cap);
    // The number of records that can still be there. An empty ring gives 0; then no copy is
    // allocated and neither pass runs, so a capacity of 0 is not used as a divisor.
    const uint64_t avail = total < cap ? total : cap;
    PgxpTriRecord* ring = nullptr;
    uint64_t* seqs = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * static_cast<size_t>(want)));
    if (avail > 0) ring = static_cast<PgxpTriRecord*>(std::malloc(sizeof(PgxpTriRecord) * cap));
    char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(want) * TRI_TEXT + 256));
    // All three requests are made before the test, so one branch can release whatever succeeded;
    // free accepts a null pointer. A null ring is an error only if there was something to copy.
    if (seqs == nullptr || buf == nullptr || (avail > 0 && ring == nullptr)) {
        std::free(seqs), std::free(ring), std::free(buf);
        return fail(id, "oom");
    }
    int n = 0;
    bool capped = false;
    if (ring != nullptr) {
        pgxp_tri_ring(ring, cap, &cap);
        uint64_t k = 0;
        for (; k < avail && n < want; k++) {
            const uint64_t s = total - 1 - k;
            // With a total of 10 and a capacity of 4, the walk visits sequences 9, 8, 7 and 6 in
            // slots 1, 0, 3 and 2.
            const PgxpTriRecord& r = ring[s % cap];
            // The total was read before the copy. A slot that holds another sequence than the
            // expected one is passed over, so a record does not appear under the wrong number.
            if (r.sequence == s && tri_matches(r, f)) seqs[n++] = s;
        }
        // Three conditions together: the dump limit lowered the count, the lowered count was
        // filled, and records were left unexamined. A list that ends at the caller's own count is
        // not marked.
        capped = want < asked && n == want && k < avail;
    }
    DiagText t = diag_text(buf, static_cast<size_t>(want) * TRI_TEXT + 256, 2);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"tris\":[", id, ull(total), n);
    // seqs holds the newest first, so counting down prints the oldest first. The comma test
    // compares with n - 1 because that is the first index printed.
    for (int i = n - 1; i >= 0; i--) {
        const PgxpTriRecord& r = ring[seqs[i] % cap];
        diag_put(&t, "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[", i == n - 1 ? "" : ",",
                 ull(r.sequence), r.frame, r.address, r.opcode, r.pass);
        for (int v = 0; v < 3; v++) {
            const PgxpTriVertex& x = r.v[v];
            // Vertices are positional: slot, word, x, y, x16, y16, found and flags. A reader of
            // the reply depends on this order.
            diag_put(&t, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", v ? "," : "", x.slot, x.word, x.x, x.y, x.x16, x.y16,
                     x.found, x.flags);
        }
        diag_put(&t, "]}");
    }
    // Releases the two reserved characters for the close.
    t.reserve = 0;
    diag_put(&t, "]%s}", dbg_capped(capped));
    debug_server_send_line(buf);
    std::free(seqs), std::free(ring), std::free(buf);
}

// The same two passes as the triangle ring, with other filters: address range, pc and frame. A
// capacity of 0 is answered with an error before it can serve as a divisor.
static void cmd_pgxp_store_ring(int id, const char* line)
{
    uint32_t cap = 0;
    const uint64_t total = pgxp_store_ring(nullptr, 0, &cap);
    if (cap == 0) return fail(id, "pgxp store ring not allocated (engine never armed)");
    // The range includes addr_lo and excludes addr_hi: 0x80010000 to 0x80010010 covers four words.
    // The default upper bound leaves out just the address 0xFFFFFFFF.
    const uint32_t lo = json_get_hex(line, "addr_lo", 0), hi = json_get_hex(line, "addr_hi", 0xFFFFFFFFu);
    char pc_text[32];
    // The presence of the key is tested on its own, so that 0 can be asked for as a pc and is not
    // taken for "no filter".
    const bool by_pc = json_get_str(line, "pc", pc_text, sizeof pc_text) != nullptr;
    const uint32_t pc = json_get_hex(line, "pc", 0);
    const int frame = json_get_int(line, "frame", -1);
    const int asked = clamp(json_get_int(line, "count", 1024), 1, 65536);
    const int want = dump_fit(asked, STORE_TEXT);
    // Computed once for both malloc and diag_text, so that the writer's limit matches the real
    // size of the buffer.
    const size_t bytes = static_cast<size_t>(want) * STORE_TEXT + 256;
    PgxpStoreRecord* ring = static_cast<PgxpStoreRecord*>(std::malloc(sizeof(PgxpStoreRecord) * cap));
    uint64_t* seqs = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * static_cast<size_t>(want)));
    char* buf = static_cast<char*>(std::malloc(bytes));
    if (ring == nullptr || seqs == nullptr || buf == nullptr) {
        std::free(ring), std::free(seqs), std::free(buf);
        return fail(id, "oom");
    }
    pgxp_store_ring(ring, cap, &cap);
    const uint64_t avail = total < cap ? total : cap;
    int n = 0;
    uint64_t k = 0;
    for (; k < avail && n < want; k++) {
        const uint64_t s = total - 1 - k;
        const PgxpStoreRecord& r = ring[s % cap];
        // A slot with an unexpected sequence is dropped here together with the addresses outside
        // the range, before the other filters look at the record.
        if (r.sequence != s || r.address < lo || r.address >= hi) continue;
        if (by_pc && static_cast<uint32_t>(r.pc) != pc) continue;
        if (frame >= 0 && r.frame != frame) continue;
        seqs[n++] = s;
    }
    // Marked only when the dump limit, not the requested count, kept further records from being
    // examined.
    const bool capped = want < asked && n == want && k < avail;
    DiagText t = diag_text(buf, bytes, 2);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"stores\":[", id, ull(total), n);
    for (int i = n - 1; i >= 0; i--) {
        const PgxpStoreRecord& r = ring[seqs[i] % cap];
        diag_put(&t,
                 "%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\",\"reg\":%u,"
                 "\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
                 i == n - 1 ? "" : ",", ull(r.sequence), static_cast<uint32_t>(r.frame), static_cast<uint32_t>(r.pc),
                 r.address, r.value, r.opcode, r.source_reg, r.source_current, r.source_flags, r.dest_flags,
                 static_cast<int32_t>(r.dest_x), static_cast<int32_t>(r.dest_y));
    }
    t.reserve = 0;
    diag_put(&t, "]%s}", dbg_capped(capped));
    debug_server_send_line(buf);
    std::free(ring), std::free(seqs), std::free(buf);
}

// The kinds start at 1 and follow the order of the word_miss counters, which start at 0: kind 2 is
// "mismatch", counted in word_miss[1]. geom_correction prints those counters under the same names,
// so the two must stay in step.
static const char* miss_reason(uint8_t kind)
{
    switch (kind) {
    case 1: return "untracked";
    case 2: return "mismatch";
    case 3: return "partial";
    case 4: return "no_z";
    default: return "?";
    }
}

// Lists the newest misses without a filter. One pass is enough, since the starting sequence can be
// worked out directly.
static void cmd_pgxp_miss_ring(int id, const char* line)
{
    const int asked = json_get_int(line, "count", 256);
    uint32_t cap = 0;
    const uint64_t total = pgxp_word_miss_ring(nullptr, 0, &cap);
    uint64_t shown = total < cap ? total : cap;
    // A negative count gives an empty list, as 0 does. A count above what the ring holds is cut to
    // that number.
    if (asked < 0) shown = 0;
    else if (static_cast<uint64_t>(asked) < shown) shown = static_cast<uint64_t>(asked);
    const size_t bytes = static_cast<size_t>(shown) * 160 + 256;
    // The copy needs room for the whole ring even if few entries are shown, because records are
    // found by sequence modulo capacity. With nothing to show there is no copy, and the null
    // pointer is not an error.
    PgxpMissRecord* ring = shown > 0 ? static_cast<PgxpMissRecord*>(std::malloc(sizeof(PgxpMissRecord) * cap)) : nullptr;
    char* buf = static_cast<char*>(std::malloc(bytes));
    if (buf == nullptr || (shown > 0 && ring == nullptr)) {
        std::free(ring), std::free(buf);
        return fail(id, "oom");
    }
    if (ring != nullptr) pgxp_word_miss_ring(ring, cap, &cap);
    DiagText t = diag_text(buf, bytes, 2);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    bool first = true;
    // Runs from oldest to newest: a total of 1000 with 256 shown covers 744 to 999.
    for (uint64_t s = total - shown; s < total; s++) {
        const PgxpMissRecord& r = ring[s % cap];
        if (r.sequence != s) continue;
        diag_put(&t,
                 "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,\"live\":%u,"
                 "\"reason\":\"%s\"}",
                 first ? "" : ",", ull(r.sequence), r.address, r.expected, r.shadow_native, r.flags, r.current,
                 miss_reason(r.kind));
        // A flag decides the comma, not the index, because the slots at the start of the range may
        // have been skipped.
        first = false;
    }
    t.reserve = 0;
    diag_put(&t, "]}");
    debug_server_send_line(buf);
    std::free(ring), std::free(buf);
}

//---- correction and GTE --------------------------------------------------------------------------
static void cmd_geom_correction(int id, const char*)
{
    // Collects counters from the geometry correction, the texture correction and PGXP, then prints
    // them as one object. Everything starts at zero, so a value that is not filled in prints as 0.
    uint32_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    uint64_t tc[5] = {0, 0, 0, 0, 0};
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    PgxpStats s{};
    pgxp_get_stats(&s);
    char buf[4096];
    DiagText t = diag_text(buf, sizeof buf, 0);
    // Ends inside the open "pgxp" object, which the two pieces below continue. "lookups" occurs
    // twice in the reply: here for the geometry correction and again inside "pgxp" for its vertex
    // queries.
    diag_put(&t,
             "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%u,"
             "\"perspective_triangles\":%u,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
             "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,"
             "\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
             "\"preserve_projection\":%d,\"culling\":%d,",
             id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), hits,
             static_cast<uint32_t>(gpu_texture_correction_hits()), ull(tc[0]), ull(tc[1]), ull(tc[2]), ull(tc[3]),
             ull(tc[4]), lookups, unrecorded, ambiguous, pgxp_enabled(), pgxp_cpu_mode(),
             static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(), pgxp_preserve_projection(), pgxp_culling());
    // The reply's key names differ from the field names; "native", for instance, is
    // native_vertices. Only the argument order ties them together, so a new counter must go in at
    // the same place in both lists.
    diag_put(&t,
             "\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,\"value_mismatch\":%llu,"
             "\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"depth_only\":%llu,\"w_valid\":%llu,\"produced\":%llu,"
             "\"swc2_stores\":%llu,\"ppp_produced\":%llu,\"ppp_window_fallback\":%llu,\"tri_precise\":%llu,"
             "\"tri_mixed\":%llu,\"tri_native\":%llu,\"rect_bypass\":%llu,\"rect_partial\":%llu,\"nclip_precise\":%llu,"
             "\"nclip_disagree\":%llu,\"nclip_corrected\":%llu,",
             ull(s.vertex_queries), ull(s.precise_shadow), ull(s.precise_fallback), ull(s.native_vertices),
             ull(s.incomplete_shadows), ull(s.consistency_rejects), ull(s.tolerance_rejects),
             ull(s.tolerance_rejects_depth), ull(s.accepted_with_depth), ull(s.sxy_pushes), ull(s.gte_reg_stores),
             ull(s.projections_accepted), ull(s.projections_rejected), ull(s.tri_precise3), ull(s.tri_precise12),
             ull(s.tri_precise0), ull(s.rect_all_precise), ull(s.rect_some_precise), ull(s.nclip_computed),
             ull(s.nclip_disagreed), ull(s.nclip_applied));
    // The closing braces end "word", "pgxp" and the reply.
    diag_put(&t,
             "\"word\":{\"lookups\":%llu,\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,\"partial\":%llu,"
             "\"no_z\":%llu}}}",
             ull(s.word_loads), ull(s.word_hits), ull(s.word_miss[0]), ull(s.word_miss[1]), ull(s.word_miss[2]),
             ull(s.word_miss[3]));
    debug_server_send_line(buf);
}

static void cmd_gte_state(int id, const char*)
{
    const CPUState* c = debug_cpu_ptr;
    // The registers come from the registered CPU context, so without one there is nothing to show.
    if (c == nullptr) return fail(id, "no cpu");
    char buf[2048];
    DiagText t = diag_text(buf, sizeof buf, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id, ull(gte_get_exec_count()));
    // Control registers come first, then data, 32 of each, taken straight from the context's
    // arrays. A register takes at most 13 characters with its comma, 832 for all 64, so the buffer
    // of 2048 has room to spare.
    for (int i = 0; i < 32; i++) diag_put(&t, "%s\"0x%08X\"", i ? "," : "", c->gte_ctrl[i]);
    diag_put(&t, "],\"gte_data\":[");
    for (int i = 0; i < 32; i++) diag_put(&t, "%s\"0x%08X\"", i ? "," : "", c->gte_data[i]);
    diag_put(&t, "]}");
    debug_server_send_line(buf);
}

// One of the GTE debug dumps (3): the entries written by fill into a buffer
// of per_entry characters an entry, framed as the dump's kind replies.
typedef int32_t (*GteDumpFn)(char* buffer, int32_t size);
// Picks the frame around the entries: the kinds differ in the name of the list, in whether a total
// is given and under which name, and in the extra offset of GTE_DUMP_INTPL.
enum GteDumpKind { GTE_DUMP_RING, GTE_DUMP_INTPL, GTE_DUMP_FRAMES, GTE_DUMP_LATCH };
static void gte_dump(int id, GteDumpKind kind, int count, size_t per_entry, size_t reply_extra, GteDumpFn fill,
                     uint64_t total, int offset)
{
    // The reply has to hold the entries and the frame around them, hence reply_extra. A ring dump
    // of 64 entries takes 46336 bytes for the entries and 46848 for the reply.
    const size_t entries_cap = static_cast<size_t>(count) * per_entry + 256, reply_cap = entries_cap + reply_extra;
    char* entries = static_cast<char*>(std::malloc(entries_cap));
    char* reply = static_cast<char*>(std::malloc(reply_cap));
    if (entries == nullptr || reply == nullptr) {
        std::free(entries), std::free(reply);
        return fail(id, "oom");
    }
    // An empty text to begin with, so a fill function that writes nothing yields an empty list.
    // The terminator set after the call keeps %s from reading past the buffer if the text reached
    // its end.
    entries[0] = '\0';
    const int32_t emitted = fill(entries, static_cast<int32_t>(entries_cap));
    entries[entries_cap - 1] = '\0';
    switch (kind) {
    case GTE_DUMP_INTPL:
        std::snprintf(reply, reply_cap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}",
                      id, ull(total), emitted, offset, entries);
        break;
    case GTE_DUMP_FRAMES:
        std::snprintf(reply, reply_cap, "{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted, entries);
        break;
    case GTE_DUMP_LATCH:
        std::snprintf(reply, reply_cap, "{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                      ull(total), emitted, entries);
        break;
    case GTE_DUMP_RING:
        std::snprintf(reply, reply_cap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                      ull(total), emitted, entries);
        break;
    }
    debug_server_send_line(reply);
    std::free(entries), std::free(reply);
}

// The count sizes the buffers; this build's dumps take no count or order (3).
static void cmd_gte_ring_dump(int id, const char* line)
{
    gte_dump(id, GTE_DUMP_RING, clamp(json_get_int(line, "count", 64), 1, 4096), 720, 512, gte_rtp_ring_dump_json,
             gte_rtp_ring_total(), 0);
}
static void cmd_gte_intpl_dump(int id, const char* line)
{
    // The offset is only echoed in the reply: the fill function receives a buffer and a size,
    // nothing else. Negative values are shown as 0.
    const int offset = json_get_int(line, "offset", 0);
    gte_dump(id, GTE_DUMP_INTPL, clamp(json_get_int(line, "count", 64), 1, 512), 420, 512, gte_intpl_ring_dump_json,
             gte_intpl_ring_total(), offset < 0 ? 0 : offset);
}
static void cmd_gte_frame_stats(int id, const char* line)
{
    // The size comes from "frames" here, not "count". This kind prints neither a total nor an
    // offset, so both are passed as 0.
    gte_dump(id, GTE_DUMP_FRAMES, clamp(json_get_int(line, "frames", 120), 1, 512), 96, 384, gte_fstat_dump_json, 0, 0);
}
static void cmd_gte_latch_dump(int id, const char* line)
{
    // The smallest upper bound of the four, 256 entries, which at 720 characters each makes a
    // buffer of 184576 bytes. Its total appears in the reply as "latch_total".
    gte_dump(id, GTE_DUMP_LATCH, clamp(json_get_int(line, "count", 64), 1, 256), 720, 384, gte_latch_dump_json,
             gte_latch_total(), 0);
}

//---- rows ----------------------------------------------------------------------------------------
extern const DebugServerCommand g_dbg_rows_gte[] = {
    {"geom_correction", cmd_geom_correction},
    {"pgxp", cmd_pgxp},
    {"pgxp_tri_ring", cmd_pgxp_tri_ring},
    {"pgxp_store_ring", cmd_pgxp_store_ring},
    {"pgxp_shadow", cmd_pgxp_shadow},
    {"pgxp_miss_ring", cmd_pgxp_miss_ring},
    {"gte_state", cmd_gte_state},
    {"gte_ring_dump", cmd_gte_ring_dump},
    {"gte_intpl_dump", cmd_gte_intpl_dump},
    {"gte_frame_stats", cmd_gte_frame_stats},
    {"gte_latch_dump", cmd_gte_latch_dump},
    {nullptr, nullptr},
};
