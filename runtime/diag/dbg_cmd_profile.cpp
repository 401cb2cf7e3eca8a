// dbg_cmd_profile.cpp - the debug commands that read the host-side timing
// recorders: the input-to-present latency ring, the launch-timing ring of
// named start-up stages, the per-frame wall-clock stamps, the timing spans
// of host work and the host stack sampler.
//
// Design notes
//  (1) The recorders own their records; each reply is built in a heap
//      buffer sized from the request, at most the dump limit, and sent as
//      one line; a list the limit cut says "capped":true.
//  (2) A ring index below the oldest record still held starts at the oldest;
//      a record being rewritten while read is skipped.
//  (3) The sampler's addresses are relative to the program image; a module
//      name is looked up for image base + address (plat_module_of), the
//      program itself being "(exe)". Where the sampler is not supported
//      both lists are empty.
// Sections: helpers, latency and launch, frame stamps and spans, host
// profile, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "platform/plat_crash.h"
#include "psx_diag.h"
#include "psx_launch_timing.h"

//---- helpers -------------------------------------------------------------------------------------
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// The error text goes into the JSON unescaped, so it must hold no quotes or backslashes.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }
static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// The first index to read: from when it is 0 or more and not below oldest, see (2).
static uint64_t first_index(int from, uint64_t oldest)
{
    // The sign test comes before the cast, so the default -1 does not become a huge index. With
    // oldest 500, a from of 200 gives 500 and 700 stays 700. An index past the end is returned as
    // it is, and the caller's loop then runs zero times.
    return from >= 0 && static_cast<uint64_t>(from) >= oldest ? static_cast<uint64_t>(from) : oldest;
}

// A launch label (a fixed field, NUL-terminated unless full) escaped for
// JSON, at most 384 characters of it.
static void escape_label(char* dst, size_t cap, const char* field, size_t field_bytes)
{
    // Room for the 384 characters the scan below accepts, plus the NUL.
    char text[400];
    size_t n = 0;
    while (n < field_bytes && n < 384 && field[n] != '\0') n++;
    // The copy is by count because a full field has no terminator, and printing it with %s would
    // read past its end.
    std::memcpy(text, field, n);
    text[n] = '\0';
    json_escape_string(dst, cap, text);
}

//---- latency and launch --------------------------------------------------------------------------
static void cmd_latency(int id, const char* line)
{
    // count matters only when raw is not 0; window applies to the summary in both replies.
    const int window = json_get_int(line, "window", 240), raw = json_get_int(line, "raw", 0),
              count = json_get_int(line, "count", 120);
    char summary[2048];
    summary[0] = '\0';
    latency_ring_summary_json(summary, sizeof summary, window);
    if (raw == 0) return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
    char* frames = static_cast<char*>(std::malloc(16 * 1024));
    if (frames == nullptr) return fail(id, "oom");
    frames[0] = '\0';
    latency_ring_dump_json(frames, 16 * 1024, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames);
    std::free(frames);
}

static void cmd_host_launch_timings(int id, const char* line)
{
    // The lower bound of 1 keeps a negative count from turning into a huge size_t, and keeps
    // calloc from being asked for zero bytes, where a null result would be mistaken for a lack of
    // memory.
    const size_t count = static_cast<size_t>(clamp(json_get_int(line, "count", 256), 1, 256));
    auto* recs = static_cast<VandroselV4::HostLaunchTimingRecord*>(
        std::calloc(count, sizeof(VandroselV4::HostLaunchTimingRecord)));
    if (recs == nullptr) return fail(id, "oom");
    uint64_t total = 0, overwritten = 0;
    const size_t n = host_launch_timing_snapshot(recs, count, &total, &overwritten);
    // Sized from the n records the snapshot returned, not from the count asked for; with n at 0
    // the 512 bytes still hold the header and the closing.
    const size_t cap = n * 1536 + 512;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) {
        std::free(recs);
        return fail(id, "oom");
    }
    DiagText t = diag_text(buf, cap, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
                 "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
             id, VandroselV4::HOST_LAUNCH_RING_RECORDS, ull(total), ull(overwritten));
    for (size_t i = 0; i < n; i++) {
        const VandroselV4::HostLaunchTimingRecord& r = recs[i];
        char package[800], feature[800];
        // Both labels are fixed fields that may lack a terminator, so they go through escape_label
        // and never straight to a %s.
        escape_label(package, sizeof package, r.package, sizeof r.package);
        escape_label(feature, sizeof feature, r.feature, sizeof r.feature);
        diag_put(&t, "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
                     "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
                 i ? "," : "", ull(r.seq), ull(r.scope_id), ull(r.parent_id), host_launch_timing_stage_name(r.stage),
                 ull(r.start_us), ull(r.duration_us), r.ok, package, feature, r.labels_truncated);
    }
    diag_put(&t, "]}");
    debug_server_send_line(buf);
    std::free(buf);
    std::free(recs);
}

//---- frame stamps and spans, see (2) -------------------------------------------------------------
static void cmd_frame_wall_ring(int id, const char* line)
{
    const int from = json_get_int(line, "from", -1);
    const int n = clamp(json_get_int(line, "n", 20000), 1, static_cast<int>(PSX_FRAME_STAMP_RING));
    const uint64_t total = host_frame_stamp_total();
    // The subtraction is made only once the ring has wrapped; before that it would run below zero
    // in unsigned arithmetic, and index 0 is still held anyway.
    const uint64_t oldest = total > PSX_FRAME_STAMP_RING ? total - PSX_FRAME_STAMP_RING : 0;
    const uint64_t first = first_index(from, oldest);
    // The dump limit can make this smaller than n records need, which is why the loop below also
    // tests the room left.
    const size_t cap = dbg_dump_bytes(static_cast<uint64_t>(n), 64, 192);
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    DiagText t = diag_text(buf, cap, 0);
    // The reply gives the index really used as "from", so a client can tell that its start was
    // moved up. The list is flat, six numbers to a stamp: the third stamp begins at f[12].
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,\"stride\":6,\"f\":[",
             id, ull(total), ull(oldest), ull(first), ull(host_clock_us()));
    int written = 0;
    uint64_t i = first;
    // The longest row is 76 characters: a comma, four separate counts and a frame of up to 10
    // digits, a time of up to 20, and five commas. With more than 96 bytes free, at least 21
    // remain after it for the closing text and the NUL.
    for (; i < total && written < n && cap - t.len > 96; i++) {
        uint32_t frame = 0, v1 = 0, v2 = 0, faults = 0, kib = 0;
        uint64_t us = 0;
        // A skipped stamp does not use up any of n, and the comma test looks at written rather
        // than i, so a skipped first stamp leaves no leading comma.
        if (!host_frame_stamp_get(i, &frame, &us, &v1, &v2, &faults, &kib)) continue;
        diag_put(&t, "%s%u,%llu,%u,%u,%u,%u", written ? "," : "", frame, ull(us), v1, v2, faults, kib);
        written++;
    }
    // Both conditions still hold only when the room test ended the loop. Reaching n or the end of
    // the ring is a complete answer and is not reported as capped.
    diag_put(&t, "]%s}", dbg_capped(i < total && written < n));
    debug_server_send_line(buf);
    std::free(buf);
}

static void cmd_host_span_ring(int id, const char* line)
{
    const int from = json_get_int(line, "from", -1);
    const int n = clamp(json_get_int(line, "n", 4096), 1, static_cast<int>(PSX_HOST_SPAN_RING));
    const uint64_t total = host_span_total();
    const uint64_t oldest = total > PSX_HOST_SPAN_RING ? total - PSX_HOST_SPAN_RING : 0;
    const uint64_t first = first_index(from, oldest);
    const size_t cap = dbg_dump_bytes(static_cast<uint64_t>(n), 96, 160);
    char* buf = static_cast<char*>(std::malloc(cap));
    if (buf == nullptr) return fail(id, "oom");
    DiagText t = diag_text(buf, cap, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[", id, ull(total),
             ull(oldest), ull(host_clock_us()));
    int written = 0;
    uint64_t i = first;
    // A row takes up to 91 characters besides the kind name, hence a larger reserve than the frame
    // stamps have.
    for (; i < total && written < n && cap - t.len > 128; i++) {
        PsxHostSpan s{};
        if (!host_span_get(i, &s)) continue;
        // Each event starts with its own ring index, so a client can see where records were
        // skipped and continue from the last index plus one.
        diag_put(&t, "%s[%llu,\"%s\",%llu,%u,%u,%u,%u]", written ? "," : "", ull(i), host_span_kind_name(s.kind),
                 ull(s.start_us), s.dur_us, s.frame, static_cast<uint32_t>(s.on_emu), s.arg);
        written++;
    }
    diag_put(&t, "]%s}", dbg_capped(i < total && written < n));
    debug_server_send_line(buf);
    std::free(buf);
}

//---- host profile, see (3) -----------------------------------------------------------------------
static constexpr uint32_t PROFILE_ADDRS = 4096, PROFILE_MODULES = 24;
// Bounds the scan: one request looks at no more than this many of the newest samples, whatever
// since says.
static constexpr uint64_t PROFILE_WINDOW = 1048576;

// One row of the per-module tally. The rows come from calloc, so a new row's count is already 0
// and only its name has to be set.
struct ProfileModule {
    char name[264];
    uint64_t count;
};

// The module name of image base + rel: "(non-image pc)", "(unknown)", "(exe)" or the file name.
static void module_name(uint64_t image_base, uint64_t rel, uint64_t exe_base, char* out, size_t cap)
{
    // Tested before the base is added, since image base + 0 would otherwise be looked up as an
    // address in the image itself.
    if (rel == 0) return (void)std::snprintf(out, cap, "(non-image pc)");
    char path[260];
    uint64_t base = 0;
    if (!plat_module_of(image_base + rel, path, sizeof path, &base)) return (void)std::snprintf(out, cap, "(unknown)");
    // The program is recognised by its load address, not by its file name.
    if (base == exe_base) return (void)std::snprintf(out, cap, "(exe)");
    const char* slash = std::strrchr(path, '/');
    // "/usr/lib/libm.so" gives "libm.so"; a path without a slash is used whole, and an empty one
    // becomes "(unknown)".
    std::snprintf(out, cap, "%s", slash != nullptr ? slash + 1 : path[0] != '\0' ? path : "(unknown)");
}

static void cmd_host_profile(int id, const char* line)
{
    // Each filter is off at -1, and those given must all hold for a sample to count.
    const int since = json_get_int(line, "since", -1), frames = json_get_int(line, "frames", -1),
              frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1),
              pass = json_get_int(line, "pass", -1);
    const int top = clamp(json_get_int(line, "top", 60), 1, 400);
    const uint64_t seq = host_sampler_seq();
    const uint64_t oldest = seq > PROFILE_WINDOW ? seq - PROFILE_WINDOW : 0;
    // With seq at 1048676 the oldest index is 100, so a since of 50 starts at 100 and one of 5000
    // at 5000. The reply returns seq, which a client can pass back as since to read only newer
    // samples.
    const uint64_t first = since >= 0 && static_cast<uint64_t>(since) > oldest ? static_cast<uint64_t>(since) : oldest;
    uint64_t* addrs = static_cast<uint64_t*>(std::calloc(PROFILE_ADDRS, sizeof(uint64_t)));
    uint32_t* counts = static_cast<uint32_t*>(std::calloc(PROFILE_ADDRS, sizeof(uint32_t)));
    ProfileModule* mods = static_cast<ProfileModule*>(std::calloc(PROFILE_MODULES, sizeof(ProfileModule)));
    // An address row needs at most 34 characters, so 48 for each of the top rows is ample; the
    // fixed part is for the header and the module list.
    const size_t cap = static_cast<size_t>(top) * 48 + 3328;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (addrs == nullptr || counts == nullptr || mods == nullptr || buf == nullptr) {
        // Any of the four may be the one that failed; free accepts null, so all are released
        // without asking which.
        std::free(addrs), std::free(counts), std::free(mods), std::free(buf);
        return fail(id, "oom");
    }
    uint32_t distinct = 0;
    uint64_t samples = 0, unbinned = 0;
    for (uint64_t n = first; n < seq; n++) {
        PsxHostSample s{};
        if (!host_sampler_get(n, &s)) continue;
        // Keeps samples no more than frames behind the current count: at frame 1000 with frames
        // 10, frame 990 passes and 989 does not. The sum is 64-bit, so it cannot wrap.
        if (frames >= 1 && s.frame + static_cast<uint64_t>(frames) < s_frame_count) continue;
        // Both ends of the frame range are inclusive, so equal values select a single frame.
        if ((frame_lo >= 0 && s.frame < static_cast<uint32_t>(frame_lo)) ||
            (frame_hi >= 0 && s.frame > static_cast<uint32_t>(frame_hi)) ||
            (pass >= 0 && s.pass != static_cast<uint32_t>(pass)))
            continue;
        samples++;
        uint32_t i = 0;
        while (i < distinct && addrs[i] != s.pc) i++;
        if (i == distinct) {
            // A full table turns away new addresses only; those already in it go on counting. The
            // counts therefore add up to samples minus unbinned.
            if (distinct == PROFILE_ADDRS) {
                unbinned++;
                continue;
            }
            addrs[distinct++] = s.pc;
        }
        counts[i]++;
    }
    const uint64_t image_base = reinterpret_cast<uint64_t>(host_sampler_image_base());
    uint64_t exe_base = 0, text_lo = 0, text_hi = 0;
    plat_main_image(&exe_base, &text_lo, &text_hi);
    uint32_t n_mods = 0;
    // The modules must be tallied before the top list is printed, because that list zeroes the
    // counts as it goes.
    for (uint32_t i = 0; i < distinct; i++) {
        char name[264];
        module_name(image_base, addrs[i], exe_base, name, sizeof name);
        uint32_t m = 0;
        while (m < n_mods && std::strcmp(mods[m].name, name) != 0) m++;
        if (m == n_mods) {
            // A new module takes row n_mods, which is the value m already has, so the addition
            // below lands in it. When the table is full the last row keeps its first module's name
            // but also holds the counts of the modules that found no row.
            if (n_mods < PROFILE_MODULES) std::snprintf(mods[n_mods++].name, sizeof mods[0].name, "%s", name);
            else m = PROFILE_MODULES - 1;   // further modules add to the last one
        }
        mods[m].count += counts[i];
    }
    DiagText t = diag_text(buf, cap, 0);
    diag_put(&t, "{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":%llu,"
                 "\"unbinned\":%llu,\"top\":[",
             id, host_sampler_supported(), ull(seq), ull(image_base), ull(samples), ull(unbinned));
    // Selects the largest remaining count on each turn instead of sorting, at most 400 passes over
    // 4096 entries. Counts of 5, 9, 5 come out as 9, then the first 5, then the second, as a tie
    // keeps the address seen first.
    for (int k = 0; k < top; k++) {
        int best = -1;
        for (uint32_t i = 0; i < distinct; i++)
            if (counts[i] != 0 && (best < 0 || counts[i] > counts[best])) best = static_cast<int>(i);
        if (best < 0) break;
        diag_put(&t, "%s[\"0x%llX\",%u]", k ? "," : "", ull(addrs[best]), counts[best]);
        // Zero marks the address as printed; once all are zero, best stays -1 and the list ends
        // short of top.
        counts[best] = 0;
    }
    diag_put(&t, "],\"modules\":[");
    // The modules are listed in the order they were first met, not by count.
    for (uint32_t m = 0; m < n_mods; m++) {
        char esc[600];
        json_escape_string(esc, sizeof esc, mods[m].name);
        diag_put(&t, "%s[\"%s\",%llu]", m ? "," : "", esc, ull(mods[m].count));
    }
    diag_put(&t, "]}");
    debug_server_send_line(buf);
    std::free(addrs), std::free(counts), std::free(mods), std::free(buf);
}

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_profile[] = {
    {"latency", cmd_latency},
    {"host_launch_timings", cmd_host_launch_timings},
    {"frame_wall_ring", cmd_frame_wall_ring},
    {"host_span_ring", cmd_host_span_ring},
    {"host_profile", cmd_host_profile},
    {nullptr, nullptr},
};
