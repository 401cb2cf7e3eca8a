// dbg_cmd_ws.cpp - the debug commands that inspect and tune the widescreen
// layer while the game runs: the GTE's horizontal squash, native-wide mode,
// the x margin and HUD tag rectangles, far depth and the sky dome, the
// backdrop margin, stretch and its debug matcher, aspect-cone sites, tag
// statistics, the backdrop ring and the auto-UI groups, the census and the
// stage-background streamer's fresh-column fix.
//
// Design notes
//  (1) Several commands write the widescreen tuning variables directly and
//      read them back; the widescreen code reads them on this same thread,
//      so a change applies from the next primitive or projection.
//  (2) Where -1 is a real value of a setting (a margin, a threshold), an
//      absent key is the sentinel -123,456,789 instead.
//  (3) The census writes only where the server's output rule allows
//      (dbg_open_output); its rows are written by the widescreen layer.
// Sections: helpers, projection and margins, depth and dome, backdrop,
// sites and statistics, reports and census, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "gpu/gpu_precise.h"
#include "psx_diag.h"
#include "psx_gl_renderer.h"
#include "psx_gte.h"
#include "psx_widescreen.h"
#include "psx_ws_sites.h"

//---- helpers -------------------------------------------------------------------------------------
static constexpr int WS_ABSENT = -123456789;   // see (2)

// The %llu conversions in the replies need exactly unsigned long long, while uint64_t is unsigned
// long on some 64-bit platforms, so counters pass through this cast before they enter a variadic
// call.
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// The error text goes between the quotes unescaped, so a caller must hand over text free of quotes
// and backslashes. It returns void, which lets a handler write "return fail(...)" and end with
// this one reply.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
// The services may be absent, so callers test this pointer and then the individual function
// pointer before calling through it.
static const PsxDebugHostServices* host(void) { return debug_server_host_services(); }

// A hexadecimal key (optional "0x") read from at most cap - 1 characters; false when absent.
static bool hex_key(const char* line, const char* key, size_t cap, uint32_t* out)
{
    // A present key with an empty value still counts as given: the text is empty, the parse yields
    // 0 and the result is true. An unquoted 4096 arrives as the text "0x1000" and gives 0x1000,
    // while a quoted "4096" is taken as hexadecimal digits and gives 0x4096.
    char text[40];
    // The reader trusts the size it is told, so a cap above the local buffer has to be lowered
    // before the call.
    if (cap > sizeof text) cap = sizeof text;
    if (json_get_str(line, key, text, cap) == nullptr) return false;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    *out = static_cast<uint32_t>(std::strtoul(p, nullptr, 16));
    return true;
}

//---- projection and margins ----------------------------------------------------------------------
static void cmd_ws_aspect(int id, const char* line)
{
    // A missing key becomes -1 and falls to the same test as zero or a negative number, so the
    // projection code gets two positive terms or is not called. The reply echoes the request and
    // reads nothing back.
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    if (num <= 0 || den <= 0) return fail(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

static void cmd_ws_nw(int id, const char* line)
{
    // The two switches are independent, and -1 means "leave as it is", so the command without keys
    // is a pure query.
    const int on = json_get_int(line, "on", -1), correction = json_get_int(line, "projection_correction", -1);
    if (on >= 0 && host() && host()->native_wide_set) host()->native_wide_set(on != 0);
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction != 0);
    // The state is fetched after both switches were applied, so the reply describes the new
    // setting and not the one before the command.
    WidescreenDebugInfo d{};
    gpu_ws_get_debug(&d);
    // Without host services, or without their getter, native_wide reads 0, which is also the
    // answer for "off".
    const int native_wide = host() && host()->native_wide_get ? host()->native_wide_get() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,\"projection_correction\":%d,"
                          "\"projection_vertices\":%llu,\"nclip_rescues\":%llu,\"oversize_triangles\":%llu}",
                          id, native_wide, d.mode, d.nw_extra, gpu_native_wide_projection_correction(),
                          ull(gpu_native_wide_projection_vertices()), ull(gpu_ws_native_wide_nclip_rescues()),
                          ull(gl_renderer_wide_triangle_recovery_count()));
}

static void cmd_ws_margin(int id, const char* line)
{
    // The sentinel lies far below -1, so the single test that follows turns away both a missing
    // key and values such as -2, while -1 passes through as the request to clear the override.
    const int value = json_get_int(line, "value", WS_ABSENT);
    if (value < -1) return fail(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    // "override" in the reply is the requested value, but the margins and the active flag are read
    // back after the change, so they show what the layer made of it.
    WidescreenDebugInfo d{};
    gpu_ws_get_debug(&d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                          id, value, d.x_margin, d.activation_margin, d.widescreen_active);
}

static void cmd_ws_hud_mode(int id, const char* line)
{
    // Zero means off and a positive number means on; 5 is applied as true and reported as 1. A
    // negative number is answered like a missing key.
    const int flag = json_get_int(line, "tag_rects", -1);
    if (flag < 0) return fail(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(flag != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, flag != 0 ? 1 : 0);
}

//---- depth and dome ------------------------------------------------------------------------------
static void cmd_ws_far_threshold(int id, const char* line)
{
    // Negative thresholds are passed on as real values, hence the sentinel instead of -1. Without
    // the key the command reports the current threshold and depth statistics and changes nothing.
    const int t = json_get_int(line, "t", WS_ABSENT);
    if (t != WS_ABSENT) gte_ws_set_far_threshold(t);
    int32_t mn = 0, mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    // With no samples there is no minimum to report, so the reply gives 0 whatever the statistics
    // call left in mn.
    if (n == 0) mn = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}", id,
                          gte_ws_get_far_threshold(), mn, mx, static_cast<uint32_t>(n), static_cast<uint32_t>(far));
}

static void cmd_ws_dome(int id, const char* line)
{
    // There is no query form: a missing key takes its default, so the bare command switches the
    // expansion on at 16/9, and "on":0 alone switches it off while still passing 16 and 9.
    const int on = json_get_int(line, "on", 1), num = json_get_int(line, "num", 16), den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0 ? 1 : 0, num, den);
}

static void cmd_ws_dome_probe(int id, const char* line)
{
    // Sizes the three parallel arrays and is the limit handed to the dump; index i in callers,
    // counts and depths belongs to the same record, so the three must grow together.
    static constexpr int RECORDS = 48;
    // thr has an effect only together with on, and a missing or negative threshold becomes 0.
    // Without on, the command just dumps the records.
    const int on = json_get_int(line, "on", -1), thr = json_get_int(line, "thr", -1);
    if (on >= 0) gte_dome_probe(on, thr > 0 ? thr : 0);
    uint32_t callers[RECORDS], counts[RECORDS];
    int32_t depths[RECORDS];
    const int n = gte_dome_probe_dump(callers, counts, depths, RECORDS);
    // Largest hit count first; an insertion sort keeps equal counts in their order.
    int order[RECORDS];
    // Indices are sorted instead of the three arrays, which keeps each record together. With
    // counts 5, 9, 5 the order grows as [0], then [1,0], then [1,0,2]: the strict comparison stops
    // the second 5 behind the first.
    for (int i = 0; i < n; i++) {
        int j = i;
        while (j > 0 && counts[order[j - 1]] < counts[i]) {
            order[j] = order[j - 1];
            j--;
        }
        order[j] = i;
    }
    // The 2 is the reserve: two bytes are withheld from the records so that the closing "]}" still
    // has a place when the text fills up.
    char buf[4096];
    DiagText t = diag_text(buf, sizeof buf, 2);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    // A record takes at most 56 characters with its comma, so one begun below 4016 still fits. 48
    // records need at most 2,688 plus the head and stay clear of this bound, but a RECORDS above
    // about 70 would start to lose the records with the fewest hits.
    for (int k = 0; k < n && t.len < 4016; k++) {
        const int i = order[k];
        diag_put(&t, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", k ? "," : "", callers[i], counts[i], depths[i]);
    }
    // Gives the withheld bytes back just before the closing brackets are put; with the reserve
    // still in force, a full buffer would refuse them.
    t.reserve = 0;
    diag_put(&t, "]}");
    debug_server_send_line(buf);
}

//---- backdrop ------------------------------------------------------------------------------------
static const char* margin_mode(int32_t m)
{
    // -2 has to be tested before the general negative case, or it would be reported as
    // "whole-row". So -1 gives "whole-row", 0 gives "off" and 8 gives "widen-cols".
    return m == -2 ? "adaptive" : m < 0 ? "whole-row" : m > 0 ? "widen-cols" : "off";
}

static void cmd_ws_backdrop_margin(int id, const char* line)
{
    // Both -1 and -2 select a mode here, so a missing key needs the sentinel. Any other integer is
    // stored as given, without a range check.
    const int m = json_get_int(line, "m", WS_ABSENT);
    if (m != WS_ABSENT) g_ws_bd_margin = m;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, g_ws_bd_margin,
                          margin_mode(g_ws_bd_margin));
}

static void cmd_ws_backdrop_stretch(int id, const char* line)
{
    // Each key is applied on its own and a negative value leaves its variable alone, so one
    // setting can be tuned without repeating the others. The values are stored as given: "on":2 is
    // kept and reported as 2.
    const int on = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1);
    const int thresh = json_get_int(line, "thresh", -1), mode = json_get_int(line, "mode", -1);
    if (on >= 0) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (mode >= 0) g_ws_bd_phase_mode = mode;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,"
                          "\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
                          "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                          id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
                          static_cast<int>(g_bdg_applied), static_cast<int>(g_bdg_prims), g_bdg_cur, g_bdg_base,
                          g_bdg_w, g_bdg_off, g_ws_backdrop_lo, g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
}

static void cmd_ws_dbg_stretch(int id, const char* line)
{
    const int mode = json_get_int(line, "mode", -1), pct = json_get_int(line, "pct", -1);
    // Choosing a debug mode also turns the stretch on and sets phase mode 1, even for mode 0.
    // Nothing in this command undoes that; ws_backdrop_stretch is the command that sets those two
    // variables separately.
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    uint32_t v = 0;
    // The mask drops the top three address bits, so the cached, uncached and physical forms of an
    // address store the same bound: 0x80012340 becomes 0x00012340. The value in v is used only
    // when its key was present.
    if (hex_key(line, "lo", 40, &v)) g_dbg_lo = v & 0x1FFFFFFFu;
    if (hex_key(line, "hi", 40, &v)) g_dbg_hi = v & 0x1FFFFFFFu;
    if (hex_key(line, "clut", 40, &v)) g_dbg_clut = v & 0xFFFFu;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                          id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut,
                          static_cast<int>(g_dbg_match_n), static_cast<int>(g_dbg_match_tagged),
                          static_cast<int>(g_bdg_applied));
}

//---- sites and statistics ------------------------------------------------------------------------
static void cmd_ws_aspect_cone_site(int id, const char* line)
{
    uint32_t address = 0;
    if (!hex_key(line, "address", 32, &address)) return fail(id, "missing address");
    WsAspectConeSiteDebug s{};
    // An address without a configured site gets an error, so a reply full of zeros means a known
    // site that has counted nothing yet.
    if (!gpu_ws_get_aspect_cone_site_debug(address, &s)) return fail(id, "aspect-cone site not configured");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, s.address, ull(s.calls), ull(s.identity_43), ull(s.vanilla_keep), ull(s.visible_keep),
                          ull(s.guard_keep), ull(s.hysteresis_keep), ull(s.outside_reject), ull(s.queue_reject));
}

// An array parameter is really a pointer, so sizeof would not give the buffer size and the 256 is
// repeated in the call. The longest text is 220 characters (100 of labels, five 20-digit counters,
// two 10-digit frames); a new member has to fit in what remains.
static void tag_stats_text(char out[256], const WsTagStats& s)
{
    std::snprintf(out, 256,
                  "{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                  "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                  ull(s.calls), ull(s.rejected), ull(s.hits), ull(s.stale), ull(s.mismatch), s.last_tag_frame,
                  s.last_hit_frame);
}

static void cmd_ws_tag_stats(int id, const char*)
{
    WsTagStats hud{}, background{}, hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &background);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    // All four texts are arguments of the same format call, so each needs a buffer of its own; a
    // shared one would show the last group four times.
    char a[256], b[256], c[256], d[256];
    tag_stats_text(a, hud);
    tag_stats_text(b, background);
    tag_stats_text(c, hud_roles);
    tag_stats_text(d, world_roles);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"hud\":%s,\"background\":%s,\"hud_roles\":%s,\"world_roles\":%s}",
                          id, ull(s_frame_count), a, b, c, d);
}

//---- reports and census --------------------------------------------------------------------------
// The reply head, the members the widescreen layer writes into the rest
// less four bytes, then "}".
typedef size_t (*WsMembersFn)(char* buffer, size_t size);
static void ws_members_reply(int id, size_t cap, WsMembersFn members)
{
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "alloc failed");
    const int head = std::snprintf(buf, cap, "{\"id\":%d,\"ok\":true,", id);
    // The four bytes held back cover the closing brace and its terminator. With id 7 the head is
    // 18 characters, so a cap of 65,536 leaves a room of 65,514.
    const size_t room = cap - static_cast<size_t>(head) - 4;
    buf[head] = '\0';
    size_t n = members(buf + head, room);
    // The writer may report a length that reaches or exceeds the room. Its last usable character
    // is then at room - 2, and clamping to room - 1 puts the brace on the terminator instead of
    // beyond the buffer.
    if (n >= room) n = room - 1;   // a cut report keeps what fit
    std::memcpy(buf + head + n, "}", 2);
    debug_server_send_line(buf);
    std::free(buf);
}
static size_t backdrop_members(char* buffer, size_t size)
{
    // A negative result must become 0 before the cast; as a size_t it would be huge and be taken
    // for a cut report, sending bytes that were not written.
    const int32_t n = psx_ws_backdrop_ring_json(buffer, static_cast<int32_t>(size));
    return n < 0 ? 0 : static_cast<size_t>(n);
}
static void cmd_ws_backdrop_ring(int id, const char*) { ws_members_reply(id, 64 * 1024, backdrop_members); }
static void cmd_ws_ui_groups(int id, const char*) { ws_members_reply(id, 512 * 1024, psx_ws_ui_groups_json); }

static void cmd_ws_census(int id, const char* line)
{
    char action[16];
    // Only the exact words switch the census. Any other action falls through to the dump below and
    // is judged by its start and end keys.
    if (json_get_str(line, "action", action, sizeof action) != nullptr &&
        (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0)) {
        // The text is known to be "on" or "off" by now, so its second letter is enough to tell
        // them apart.
        const int on = action[1] == 'n' ? 1 : 0;
        gpu_ws_census_set(on);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on, ull(gpu_ws_census_seq()));
    }
    const int start = json_get_int(line, "start", -1), end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return fail(id, "missing start/end (or action on|off)");
    char out[256], rel[256];
    // given stays null when the client names no file, and psx_census.csv is the fallback name
    // passed along with it.
    const char* given = json_get_str(line, "out", out, sizeof out);
    // A non-null result is the refusal text and goes straight into the reply. Otherwise rel holds
    // the path, which the dump and the reply both use.
    if (const char* refused = dbg_open_output(given, "psx_census.csv", rel, sizeof rel)) return fail(id, refused);
    const int32_t rows = gpu_ws_census_dump(static_cast<uint32_t>(start), static_cast<uint32_t>(end), rel);
    if (rows < 0) return fail(id, "census dump: cannot open file");
    // Twice the size of rel: its at most 255 characters can double when each is a quote or a
    // backslash, giving 510 plus the terminator.
    char path[512];
    json_escape_string(path, sizeof path, rel);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, path,
                          ull(gpu_ws_census_seq()));
}

static void cmd_qel5_freshfix(int id, const char* line)
{
    // The switch is applied before the optional validation, so one command can change the fix and
    // check the result.
    const int on = json_get_int(line, "on", -1), validate = json_get_int(line, "validate", 0);
    if (on >= 0) gpu_ws_qel5_set_freshfix(on != 0);
    // These starting values are the answer when no validation was asked for: a total of 0 and a
    // bad value of -1.
    int32_t total = 0, bad = -1;
    if (validate > 0) total = gpu_ws_qel5_validate(&bad);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,"
                          "\"validate_bad\":%d}",
                          id, gpu_ws_qel5_freshfix_get(), gpu_ws_qel5_refill_cols(), total, bad);
}

//---- rows ----------------------------------------------------------------------------------------
extern const DebugServerCommand g_dbg_rows_ws[] = {
    {"ws_aspect_cone_site", cmd_ws_aspect_cone_site},
    {"ws_margin", cmd_ws_margin},
    {"ws_hud_mode", cmd_ws_hud_mode},
    {"ws_tag_stats", cmd_ws_tag_stats},
    {"ws_aspect", cmd_ws_aspect},
    {"ws_nw", cmd_ws_nw},
    {"ws_backdrop_ring", cmd_ws_backdrop_ring},
    {"ws_ui_groups", cmd_ws_ui_groups},
    {"ws_backdrop_margin", cmd_ws_backdrop_margin},
    {"ws_backdrop_stretch", cmd_ws_backdrop_stretch},
    {"ws_dbg_stretch", cmd_ws_dbg_stretch},
    {"ws_far_threshold", cmd_ws_far_threshold},
    {"ws_dome", cmd_ws_dome},
    {"ws_dome_probe", cmd_ws_dome_probe},
    {"ws_census", cmd_ws_census},
    {"qel5_freshfix", cmd_qel5_freshfix},
    {nullptr, nullptr},
};
