// dbg_cmd_vr.cpp - the debug commands over the VR interface (statistics, eye
// views, control, controller input, hand poses), stereo-pair rendering
// (statistics with capture records, an image dump) and the frame trace's
// export.
//
// Design notes
//  (1) No VR runtime is linked into this build: the interface reports the
//      stage "not_compiled" once enabling was tried and refuses to be
//      switched on; these handlers print whatever its records hold.
//  (2) openxr_views sends its reply as four lines (head, eye 0, eye 1, tail;
//      the server ends each send with a line break)
//      that join into one document at the client.
//  (3) The stereo dump's folder must pass the server's output rule as one
//      name (dbg_output_folder: made when missing, refused when it is a
//      link) before the renderer stores it; the renderer then writes its
//      images as "folder/name" without following either.
// Sections: helpers, VR interface, stereo, frame trace, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "psx_diag.h"
#include "psx_gl_renderer.h"
#include "psx_openxr.h"
#include "psx_passes.h"

//---- helpers -------------------------------------------------------------------------------------
static unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
// The text goes into the JSON as it is, without escaping, so pass only messages that hold no
// quotes, backslashes or line breaks.
static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }

//---- VR interface --------------------------------------------------------------------------------
static void send_openxr_stats(int id)
{
    // Shared by openxr_stats and openxr_control, so a control request answers with the same fields
    // as a plain query. It takes a fresh snapshot each time, which lets the control reply show the
    // state after the change.
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    char stage[128], runtime[256], failure[256];
    // A null stage is reported as "off". The strings are escaped into local buffers, as they may
    // contain characters that are not valid inside a JSON string.
    json_escape_string(stage, sizeof stage, s.stage != nullptr ? s.stage : "off");
    // The name is a fixed array, and the escape routine reads up to a terminator. Setting the last
    // byte guarantees one; this changes only the local copy.
    s.runtime_name[sizeof s.runtime_name - 1] = '\0';
    json_escape_string(runtime, sizeof runtime, s.runtime_name);
    json_escape_string(failure, sizeof failure, s.last_failure != nullptr ? s.last_failure : "");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
        "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\",\"last_failure\":\"%s\","
        "\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
        "\"failures\":%llu,\"session_generation\":%llu,\"submitted_session_generation\":%llu,\"predicted_time\":%llu,"
        "\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,\"origin_inversion_streak\":%u,\"origin_ambiguous\":%u,"
        "\"units_per_meter\":%.6f,\"gl_version\":%llu,\"min_gl_version\":%llu,\"max_gl_version\":%llu,"
        "\"swapchain_format\":%lld,\"submitted_layer\":%u,\"quad_submitted\":%llu,\"submitted_source\":%u,"
        "\"native_submitted\":%llu,\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,"
        "\"quad_height_m\":%.6f,\"losses\":%llu,\"submitted_surfaces\":%u,\"surface_uploads\":%llu,"
        "\"surface_failures\":%llu}",
        id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result, stage,
        runtime, failure, s.last_failure_result, ull(s.view_flags), ull(s.waits), ull(s.submitted), ull(s.empty),
        ull(s.failures), ull(s.session_generation), ull(s.submitted_session_generation), ull(s.predicted_time),
        static_cast<double>(s.ipd_m), static_cast<double>(s.origin_up_dot), s.origin_inversion_streak,
        s.origin_ambiguous, s.units_per_metre, ull(s.gl_version), ull(s.gl_version_min), ull(s.gl_version_max),
        static_cast<long long>(s.swapchain_format), s.submitted_layer, ull(s.quad_submitted), s.submitted_source,
        ull(s.native_submitted), ull(s.submitted_native_frame), s.quad_distance_m, s.quad_width_m, s.quad_height_m,
        ull(s.losses), s.submitted_surfaces, ull(s.surface_uploads), ull(s.surface_failures));
}

static void cmd_openxr_stats(int id, const char*) { send_openxr_stats(id); }

// Prints, for each eye, the pose and field of view next to the integer view the renderer works
// with. All of it comes from one snapshot, so the header and both eyes belong together even though
// they are sent separately.
static void cmd_openxr_views(int id, const char*)
{
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,"
                          "\"submitted_guest_cycle\":%llu,\"submitted_predicted_time\":%llu,\"eyes\":[",
                          id, ull(s.predicted_time), ull(s.submitted_pair_id), ull(s.submitted_guest_cycle),
                          ull(s.submitted_predicted_time));
    for (int e = 0; e < 2; e++) {
        // The pose holds seven floats: the position in 0 to 2, then the quaternion in 3 to 6 with
        // w last.
        const float* p = s.eye_pose[e];
        const float* f = s.eye_fov[e];
        const VrPoseView& v = s.eye_view[e];
        // The integer fields are printed unscaled. By the keys, the rotation has 12 fraction bits,
        // so 4096 stands for 1.0, and the projection has 16, so 65536 stands for 1.0.
        debug_server_send_fmt(
            "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
            "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],\"translation\":[%d,%d,%d],"
            "\"projection_q16\":[%d,%d,%d,%d]}",
            e ? "," : "", e, static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]),
            static_cast<double>(p[3]), static_cast<double>(p[4]), static_cast<double>(p[5]), static_cast<double>(p[6]),
            static_cast<double>(f[0]), static_cast<double>(f[1]), static_cast<double>(f[2]), static_cast<double>(f[3]),
            v.rot[0], v.rot[1], v.rot[2], v.rot[3], v.rot[4], v.rot[5], v.rot[6], v.rot[7], v.rot[8], v.trans[0],
            v.trans[1], v.trans[2], v.proj[0], v.proj[1], v.proj[2], v.proj[3]);
    }
    debug_server_send_line("]}");
}

static void cmd_openxr_control(int id, const char* line)
{
    if (json_get_int(line, "recenter", 0) != 0) psx_mod_openxr_recenter();   // first, even when enabling is refused
    // Three cases: an absent key gives -1 and leaves the state alone, 0 switches off, and any
    // positive number switches on.
    const int enable = json_get_int(line, "enable", -1);
    // A refusal answers with an error in place of the statistics. A recenter sent in the same
    // request has already been carried out by then and is not undone.
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0))
        return fail(id, "OpenXR enable refused (not compiled or rendering)");
    send_openxr_stats(id);
}

// Reports the controller snapshot in pairs, element 0 and then element 1, with an active flag for
// each analog value. A client should read those flags too, since a 0 alone does not tell an idle
// control from one that is not active.
static void cmd_openxr_input(int id, const char*)
{
    PsxOpenXrInput in{};
    psx_openxr_input_snapshot(&in);
    const PsxDebugHostServices* h = debug_server_host_services();
    // Asks the host whether controller port 0 has a source. A missing table, a missing entry and a
    // "no" all give 0; && binds tighter than ?:, so the whole chain is the condition.
    const int p1 = h != nullptr && h->controller_source_present != nullptr && h->controller_source_present(0) ? 1 : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
        "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],\"trigger_active\":[%u,%u],"
        "\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],\"p1_source\":%d}",
        id, ull(in.sequence), in.synthetic, in.focused, in.active[0], in.active[1], static_cast<double>(in.stick[0][0]),
        static_cast<double>(in.stick[0][1]), static_cast<double>(in.stick[1][0]), static_cast<double>(in.stick[1][1]),
        static_cast<double>(in.trigger[0]), static_cast<double>(in.trigger[1]), static_cast<double>(in.squeeze[0]),
        static_cast<double>(in.squeeze[1]), in.trigger_active[0], in.trigger_active[1], in.squeeze_active[0],
        in.squeeze_active[1], in.buttons[0], in.buttons[1], in.buttons_active[0], in.buttons_active[1], p1);
}

static void cmd_openxr_hands(int id, const char*)
{
    PsxOpenXrHands h;
    std::memset(&h, 0, sizeof h);
    // The size has to be set after the memset, which would wipe it, and before the call, which
    // receives the struct with it.
    h.struct_size = sizeof h;
    // Unlike the statistics, this snapshot can be unavailable; the request then fails instead of
    // returning zeros that would look like a real pose.
    if (!psx_openxr_hands(&h)) return fail(id, "hand snapshot unavailable");
    char buf[4096];
    DiagText t = diag_text(buf, sizeof buf, 0);
    diag_put(&t,
             "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
             "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
             "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
             id, ull(h.sequence), h.synthetic, h.focused, h.origin_valid, ull(h.predicted_time), h.age_ms,
             h.origin_pos[0], h.origin_pos[1], h.origin_pos[2], h.origin_quat[0], h.origin_quat[1], h.origin_quat[2],
             h.origin_quat[3]);
    // The four poses are flat in the struct but sent as two rows of two. Index 0 opens a row, 1
    // closes it, 2 opens the next after a comma and 3 closes that, giving [[p0,p1],[p2,p3]]. The
    // %s pieces at both ends of the format carry these brackets, so the indices and the format
    // have to change together.
    for (int i = 0; i < 4; i++) {
        const PsxOpenXrHandPose& p = h.poses[i];
        diag_put(&t, "%s%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}%s",
                 i == 2 ? ",[" : i == 0 ? "[" : "", i % 2 ? "," : "", p.active, p.flags, static_cast<double>(p.pos[0]),
                 static_cast<double>(p.pos[1]), static_cast<double>(p.pos[2]), static_cast<double>(p.quat[0]),
                 static_cast<double>(p.quat[1]), static_cast<double>(p.quat[2]), static_cast<double>(p.quat[3]),
                 i % 2 ? "]" : "");
    }
    // The rows are already closed by the loop; this ends the outer pose array and the document.
    diag_put(&t, "]}");
    debug_server_send_line(buf);
}

//---- stereo --------------------------------------------------------------------------------------
static void cmd_stereo_stats(int id, const char*)
{
    // The reply is built in two stages: the capture records are first written as a JSON array into
    // a heap buffer, then that finished text is placed inside the final reply. Any failure in the
    // first stage is answered before the statistics are gathered.
    static constexpr int CAPTURES = 100;
    // Shared by 100 records, this leaves about 327 bytes for each.
    static constexpr size_t CAP = 32 * 1024;
    GlStereoCapture* caps = static_cast<GlStereoCapture*>(std::malloc(sizeof(GlStereoCapture) * CAPTURES));
    char* list = static_cast<char*>(std::malloc(CAP));
    if (caps == nullptr || list == nullptr) {
        // One of the two may have succeeded, so both are freed; free ignores a null pointer.
        std::free(caps), std::free(list);
        return fail(id, "out of memory");
    }
    const int n = gl_renderer_stereo_capture_records(caps, CAPTURES);
    // One byte is held back while the records are written, so the closing bracket still has a
    // place when the list fills up. It is released just before the bracket is added.
    DiagText t = diag_text(list, CAP, 1);
    bool fits = diag_put(&t, "[");
    // The first record that does not fit ends the loop through fits. With no records the list
    // becomes [], which is still valid JSON.
    for (int i = 0; fits && i < n; i++) {
        const GlStereoCapture& c = caps[i];
        fits = diag_put(&t,
                        "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,\"right_eye\":1,"
                        "\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                        i ? "," : "", ull(c.pair_id), ull(c.guest_cycle), c.width, c.height, c.view_left[0],
                        c.view_left[1], c.view_left[2], c.view_right[0], c.view_right[1], c.view_right[2]);
    }
    t.reserve = 0;
    if (fits) fits = diag_put(&t, "]");
    std::free(caps);
    // A list that was cut off would be broken JSON or would hide captures, so the request fails as
    // a whole. The record array is already freed at this point, and only the text buffer remains
    // to be released.
    if (!fits) {
        std::free(list);
        return fail(id, "capture metadata response overflow");
    }
    RenderStereoStats s{};
    render_stereo_get_stats(&s);
    GlStereoDiag g{};
    gl_renderer_stereo_diag(&g);
    const unsigned status = static_cast<unsigned>(psx_mod_render_stereo_status());
    char failure[256], reason[256];
    json_escape_string(failure, sizeof failure, s.last_failure != nullptr ? s.last_failure : "");
    json_escape_string(reason, sizeof reason, s.last_failed_reason != nullptr ? s.last_failed_reason : "");
    // The captures text goes in through a bare %s without quotes, because it is already a JSON
    // array; the list buffer must therefore live until this call returns. The eye hashes are sent
    // as 16-digit hex strings, since many JSON readers hold numbers as doubles, which are exact
    // only up to 53 bits.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
        "\"status\":%u,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],"
        "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,"
        "\"last_failure\":\"%s\",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\","
        "\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":%llu,\"shed_streak_ms\":%u,\"shed_streak_max\":%llu,"
        "\"stale_frames\":%llu,\"budget_resets\":%llu,\"budget_ms\":%.3f,\"budget_source\":%u,"
        "\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,\"checkpoint_ram_bytes\":%llu,\"last_pair_age_ms\":%llu,"
        "\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,\"published\":{\"valid\":%u,\"pair_id\":%llu,\"guest_cycle\":%llu,"
        "\"width\":%u,\"height\":%u,\"staged_mask\":%u,\"mode\":%u,\"presents\":%llu},\"captures\":%s}",
        id, ull(s.attempts), ull(s.pairs), ull(s.refused), ull(s.failed), ull(s.shed), status, ull(s.last_pair_id),
        ull(s.last_guest_cycle), ull(s.eye_cycles[0]), ull(s.eye_cycles[1]), ull(s.eye_hashes[0]), ull(s.eye_hashes[1]),
        s.eye_view[0][0], s.eye_view[0][1], s.eye_view[0][2], s.eye_view[1][0], s.eye_view[1][1], s.eye_view[1][2],
        s.last_eye, failure, ull(s.last_failed_attempt), s.last_failed_eye, reason, ull(s.retained_pair_id),
        s.shedding, ull(s.shed_streak), s.shed_streak_ms, ull(s.shed_streak_max), ull(s.stale_frames),
        ull(s.budget_resets), s.budget_ms, s.budget_source, ull(s.checkpoint_saves), ull(s.checkpoint_reuses),
        ull(s.checkpoint_ram_bytes), ull(s.last_pair_age_ms), s.last_pair_ms, s.avg_pair_ms,
        static_cast<unsigned>(g.valid), ull(g.pair_id), ull(g.guest_cycle), static_cast<unsigned>(g.width),
        static_cast<unsigned>(g.height), static_cast<unsigned>(g.staged_mask), static_cast<unsigned>(g.mode),
        ull(g.presents), list);
    std::free(list);
}

static void cmd_stereo_dump(int id, const char* line)
{
    char path[400], folder[256];
    // A missing key and an empty text are refused alike.
    if (json_get_str(line, "path", path, sizeof path) == nullptr || path[0] == '\0') return fail(id, "missing path");
    const int count = json_get_int(line, "count", 1);
    // Out-of-range counts are refused, not clamped. This test comes before the folder step, so a
    // bad count does not leave a new folder behind.
    if (count < 1 || count > 100) return fail(id, "count must be 1..100");
    // One folder (3), made here: the files dumped into it are then "folder/name", neither followed.
    if (const char* refused = dbg_output_folder(path, folder, sizeof folder)) return fail(id, refused);
    // This only arms the dump, so the ok that follows confirms the request and does not mean that
    // images have been written.
    gl_renderer_stereo_dump_arm(folder, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

//---- frame trace ---------------------------------------------------------------------------------
static void cmd_frame_trace(int id, const char* line)
{
    char format[16];
    // The fallback, with its terminator, takes 5 of the 16 bytes.
    if (json_get_str(line, "format", format, sizeof format) == nullptr) std::strcpy(format, "json");
    int max = json_get_int(line, "max", 240);
    // The value is cast to unsigned further down, where -1 would become 4294967295; a negative max
    // is treated as 0 instead.
    if (max < 0) max = 0;
    const bool chrome = std::strcmp(format, "chrome") == 0;
    // Both exporters have the same signature, so the measuring call and the writing call below go
    // through one pointer and cannot end up using different formats. Any format name other than
    // "chrome" selects the plain export.
    size_t (*export_fn)(char*, long, uint32_t) = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    // A first call without a buffer only returns the length of the text; the second call writes
    // it. Both have to be given the same max, or the measured size would not match what is
    // written.
    const size_t len = export_fn(nullptr, 0, static_cast<uint32_t>(max));
    if (len == 0) return fail(id, "frame trace export failed");
    // The extra byte is for the terminator, which is not part of the measured length.
    char* text = static_cast<char*>(std::malloc(len + 1));
    if (text == nullptr) return fail(id, "out of memory");
    export_fn(text, static_cast<long>(len + 1), static_cast<uint32_t>(max));
    // Ends the text at the measured length, so the %s in the reply stops inside the buffer
    // whatever the exporter put there.
    text[len] = '\0';
    char echoed[40];
    // The format name comes from the request, so it is escaped before it is echoed.
    json_escape_string(echoed, sizeof echoed, format);
    // The exported text is itself JSON and goes in unquoted as the value of trace. The count,
    // dropped and missing figures are read after the export, so they may be slightly newer than
    // the trace beside them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,"
                          "\"missing\":%llu,\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
                          id, psx_frame_trace_enabled(), psx_frame_trace_capacity(), ull(psx_frame_trace_committed()),
                          ull(psx_frame_trace_dropped()), ull(psx_frame_trace_missing()), echoed, max, text);
    std::free(text);
}

//---- rows ----------------------------------------------------------------------------------------
extern const DebugServerCommand g_dbg_rows_vr[] = {
    {"openxr_stats", cmd_openxr_stats},
    {"openxr_views", cmd_openxr_views},
    {"openxr_control", cmd_openxr_control},
    {"openxr_input", cmd_openxr_input},
    {"openxr_hands", cmd_openxr_hands},
    {"stereo_stats", cmd_stereo_stats},
    {"frame_trace", cmd_frame_trace},
    {"stereo_dump", cmd_stereo_dump},
    {nullptr, nullptr},
};
