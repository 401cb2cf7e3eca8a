// dbg_cmd_present.cpp - the debug commands around presentation and
// re-rendering: the presenter's screenshot, the host's and the OpenGL
// renderer's present rings, the presented-image ring, the display ring of
// VRAM copies the frame recorder keeps, the render-thread and
// frame-generation reports, and the render-pass statistics with their
// debug switches.
//
// Design notes
//  (1) The readers of presenter state take the render thread first (named
//      syncs "display_ring" and "present_image_ring"), so no present is in
//      flight while a ring is read.
//  (2) Every file a command writes goes through the server's path rule
//      (dbg_open_output): a relative name under the working directory,
//      written to a temporary file and renamed, so a failed write leaves no
//      partial file and a client cannot point a write anywhere else. The
//      render-pass dump names one folder (dbg_output_folder: made when
//      missing, refused when it is a link), whose images the renderer then
//      writes as "folder/name" without following either; a present shot's
//      folder is opened when the shot is asked for and held open until the
//      presenter has written into it. A link in a folder's place is refused
//      with the path rule's own text, whichever step meets it.
//  (3) The host present ring and the present shot are the host's, reached
//      through the video services table (psx_debug_video.h). A host that
//      keeps no ring (one that presents nothing) answers so rather than with
//      an empty ring, and without a presenter the shot is unavailable, as
//      in a headless run.
// Sections: present shot, present rings, presented images, display ring,
// reports, render passes, rows.
#include <cstdio>
#include <cstring>
#include <vector>

#include "diag/dbg_device_cmds.h"
#include "diag/frame_recorder.h"
#include "gpu/gpu_color.h"
#include "gpu/vram_png.h"
#include "platform/plat_fs.h"
#include "platform/plat_time.h"
#include "psx_debug_video.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_interp.h"
#include "psx_passes.h"

namespace {

const char* sep(uint64_t n) { return n ? "," : ""; }
const PsxDebugVideoServices* video(void) { return debug_server_video_services(); }

// Writes rgb (w x h, 8-bit) as a PNG to the relative path rel; null on
// success, else the failure text (a link refused as such, see (2)).
const char* write_png(const char* rel, const uint8_t* rgb, int w, int h, const char* write_error)
{
    std::vector<unsigned char> png;
    if (!vram_png_encode_stored(rgb, w, h, &png)) return "png encode failed";
    char err[256] = "";
    if (const char* failed = dbg_write_output(rel, nullptr, png.data(), png.size(), err, sizeof err))
        return dbg_write_failure(failed, write_error);
    return nullptr;
}

//---- present shot -------------------------------------------------------------------------------
constexpr char SHOT_UNAVAILABLE[] =
    "present_shot unavailable (headless, or the Vulkan backend which has no present readback)";

void handle_present_shot(int id, const char* line)
{
    char given[512], rel[256];
    const char* path = json_get_str(line, "path", given, sizeof given);
    if (const char* refused = dbg_open_output(path, "psx_present_shot.png", rel, sizeof rel))
        return dbg_dev_fail(id, refused);
    const PsxDebugVideoServices* v = video();
    if (v == nullptr || v->present_shot_request == nullptr) return dbg_dev_fail(id, SHOT_UNAVAILABLE);
    // The presenter writes the file itself at its next present, so the
    // folder a "folder/name" path names (or the working directory) is made
    // and opened here, refused when it is a link, and handed over open: the
    // shot lands in the folder checked, whatever the name points at by then.
    char folder[256] = "";
    const char* name = rel;
    if (const char* slash = std::strchr(rel, '/')) {
        std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - rel), rel);
        name = slash + 1;
    }
    PlatFolder* held = nullptr;
    if (const char* refused = dbg_open_output_folder(folder, &held)) return dbg_dev_fail(id, refused);
    if (v->present_shot_request(held, name) == 0) {
        plat_folder_close(held);
        return dbg_dev_fail(id, SHOT_UNAVAILABLE);
    }
    const uint32_t seq = v->present_shot_seq ? v->present_shot_seq() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, rel,
                          static_cast<int>(seq));
}

void handle_present_shot_seq(int id, const char*)
{
    const PsxDebugVideoServices* v = video();
    const uint32_t seq = v && v->present_shot_seq ? v->present_shot_seq() : 0;
    const uint32_t ok = v && v->present_shot_ok ? v->present_shot_ok() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, static_cast<int>(seq),
                          static_cast<int>(ok));
}

//---- present rings ------------------------------------------------------------------------------
const char* host_kind_name(uint32_t kind)
{
    static const char* const names[] = {"blank", "native43", "wide", "canonical"};
    return kind < 4 ? names[kind] : "?";
}

const char* gl_kind_name(uint32_t kind)
{
    static const char* const names[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    return kind < 6 ? names[kind] : "?";
}

void handle_present_ring(int id, const char* line)
{
    const int n = dbg_clamp(json_get_int(line, "n", 300), 1, 4096);
    const PsxDebugVideoServices* v = video();
    if (!(v && v->present_ring_total && v->present_ring_get))   // see (3)
        return dbg_dev_fail(id, "this host keeps no present ring (it presents nothing)");
    const uint64_t total = v->present_ring_total();
    DbgReply r(static_cast<size_t>(n) * 128 + 160);
    if (!r.ok()) return dbg_dev_fail(id, "alloc failed");
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, dbg_ull(total));
    // The records' budget counts from the end of the header, so n 1 still
    // prints its one record.
    const size_t budget = r.t.len + static_cast<size_t>(n) * 128 - 32;
    uint64_t printed = 0;
    for (uint64_t s = total > static_cast<uint64_t>(n) ? total - n : 0; s < total && r.t.len < budget; s++) {
        PsxPresentRingView p{};
        if (!v->present_ring_get(s, &p)) continue;
        if (!diag_put(&r.t, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", sep(printed), dbg_ull(s), p.frame,
                      host_kind_name(p.kind), p.value3, p.value1, p.value2, p.game_mode, p.native_43, p.reserved,
                      static_cast<long>(p.frames_since_tag), p.nw_extra, p.gte_verts, p.overhead, p.veto))
            break;
        printed++;
    }
    diag_put(&r.t, "]}");
    r.send();
}

void handle_gl_present_ring(int id, const char* line)
{
    const int n = dbg_clamp(json_get_int(line, "n", 300), 1, 4096);
    gl_renderer_render_thread_sync("gl_present_ring");
    const uint64_t total = gl_renderer_pres_total();
    DbgReply r(static_cast<size_t>(n) * 112 + 160);
    if (!r.ok()) return dbg_dev_fail(id, "alloc failed");
    diag_put(&r.t, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id, dbg_ull(total),
             static_cast<uint32_t>(plat_tick_ms()));
    const size_t budget = r.t.len + static_cast<size_t>(n) * 112 - 64;   // as present_ring's
    uint64_t printed = 0;
    for (uint64_t s = total > static_cast<uint64_t>(n) ? total - n : 0; s < total && r.t.len < budget; s++) {
        GlPresentRecord p{};
        if (!gl_renderer_pres_get(s, &p)) continue;
        if (!diag_put(&r.t, "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                      sep(printed), dbg_ull(s), p.frame, gl_kind_name(p.path), p.ms, p.src_x, p.src_y, p.src_w,
                      p.src_h, p.vp_x, p.vp_y, p.vp_w, p.vp_h, p.win_rgb[0], p.win_rgb[1], p.win_rgb[2], p.gl_error,
                      p.src_rgb[0], p.src_rgb[1], p.src_rgb[2], p.src_valid))
            break;
        printed++;
    }
    diag_put(&r.t, "]}");
    r.send();
}

//---- presented images ---------------------------------------------------------------------------
void handle_present_image_ring_stats(int id, const char*)
{
    gl_renderer_render_thread_sync("present_image_ring");
    int32_t oldest = 0, newest = 0;
    uint32_t count = 0, seq_lo = 0, seq_hi = 0;
    present_image_ring_span(&oldest, &newest, &count);
    present_image_ring_sequence_span(&seq_lo, &seq_hi);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,"
        "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
        id, static_cast<uint32_t>(oldest), static_cast<uint32_t>(newest), static_cast<int>(count), seq_lo, seq_hi,
        present_image_ring_frozen() ? 1 : 0, static_cast<int>(PSX_IMAGE_RING_SLOTS),
        static_cast<int>(PSX_IMAGE_RING_ROWS));
}

void handle_present_image_ring_get(int id, const char* line)
{
    gl_renderer_render_thread_sync("present_image_ring");
    int frame = json_get_int(line, "frame", -1);
    const int sequence = json_get_int(line, "sequence", -1);
    char given[512], rel[256];
    const char* path = json_get_str(line, "path", given, sizeof given);
    if ((frame < 0 && sequence < 0) || path == nullptr) return dbg_dev_fail(id, "need frame or sequence and path");
    if (frame < 0) frame = 0;
    if (const char* refused = dbg_open_output(path, nullptr, rel, sizeof rel)) return dbg_dev_fail(id, refused);
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    int32_t key = frame;
    const int found = sequence >= 0
                          ? present_image_ring_get_sequence_rgb(static_cast<uint32_t>(sequence), &rgb, &w, &h, &key)
                          : present_image_ring_get_rgb(frame, &rgb, &w, &h);
    if (!found || rgb == nullptr) {
        std::free(rgb);
        return dbg_dev_fail(id, "image not in presented-image ring");
    }
    const char* failed = write_png(rel, rgb, w, h, "png write failed");
    std::free(rgb);
    if (failed != nullptr) return dbg_dev_fail(id, failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}", id,
                          static_cast<uint32_t>(key), sequence, w, h);
}

//---- display ring -------------------------------------------------------------------------------
void handle_display_ring_stats(int id, const char*)
{
    gl_renderer_render_thread_sync("display_ring");
    int valid = 0;
    uint32_t oldest = 0, newest = 0;
    if (s_disp_ring[0].pixels != nullptr)
        for (const DisplayRingSlot& s : s_disp_ring) {
            if (!s.valid) continue;
            if (valid == 0 || s.frame < oldest) oldest = s.frame;
            if (valid == 0 || s.frame > newest) newest = s.frame;
            valid++;
        }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}",
                          id, static_cast<int>(DBG_DISPLAY_SLOTS), valid, oldest, newest);
}

// The slot of the frame the request names, or null after answering the
// failure; rel gets the resolved output path.
const DisplayRingSlot* display_ring_lookup(int id, const char* line, int* frame, char* rel, size_t rel_cap)
{
    gl_renderer_render_thread_sync("display_ring");
    *frame = json_get_int(line, "frame", -1);
    char given[512];
    const char* path = json_get_str(line, "path", given, sizeof given);
    if (*frame < 0) return dbg_dev_fail(id, "missing frame"), nullptr;
    if (path == nullptr) return dbg_dev_fail(id, "missing path"), nullptr;
    if (s_disp_ring[0].pixels == nullptr) return dbg_dev_fail(id, "display ring not started"), nullptr;
    const DisplayRingSlot& s = s_disp_ring[static_cast<uint32_t>(*frame) % DBG_DISPLAY_SLOTS];
    if (!s.valid || s.frame != static_cast<uint32_t>(*frame)) return dbg_dev_fail(id, "frame not in display ring"), nullptr;
    if (const char* refused = dbg_open_output(path, nullptr, rel, rel_cap)) return dbg_dev_fail(id, refused), nullptr;
    return &s;
}

void handle_display_ring_get(int id, const char* line)
{
    int frame = 0;
    char rel[256];
    const DisplayRingSlot* s = display_ring_lookup(id, line, &frame, rel, sizeof rel);
    if (s == nullptr) return;
    const uint32_t w = s->info.width < 640 ? s->info.width : 640, h = s->info.height < 512 ? s->info.height : 512;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w ? w : 1) * (h ? h : 1) * 3));
    if (rgb == nullptr) return dbg_dev_fail(id, "alloc failed");
    for (uint32_t row = 0; row < h; row++)
        for (uint32_t col = 0; col < w; col++) {
            uint8_t* p = rgb + (static_cast<size_t>(row) * w + col) * 3;
            gpu_display_pixel_rgb_in(s->pixels, &s->info, col, row, &p[0], &p[1], &p[2]);
        }
    const char* failed = write_png(rel, rgb, static_cast<int>(w), static_cast<int>(h), "cannot open file");
    std::free(rgb);
    if (failed != nullptr) return dbg_dev_fail(id, failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"depth24\":%d}",
                          id, frame, rel, w, h, s->info.is_24bit ? 1 : 0);
}

void handle_display_ring_aux(int id, const char* line)
{
    int frame = 0;
    char rel[256];
    const DisplayRingSlot* s = display_ring_lookup(id, line, &frame, rel, sizeof rel);
    if (s == nullptr) return;
    constexpr uint32_t WORDS = 1024u * 512u;
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(WORDS * 2));
    if (bytes == nullptr) return dbg_dev_fail(id, "alloc failed");
    for (uint32_t i = 0; i < WORDS; i++) {   // little-endian whatever the host's order
        bytes[2 * i] = static_cast<uint8_t>(s->pixels[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(s->pixels[i] >> 8);
    }
    char err[256] = "";
    const char* failed = dbg_write_output(rel, nullptr, bytes, WORDS * 2, err, sizeof err);
    std::free(bytes);
    if (failed != nullptr) return dbg_dev_fail(id, dbg_write_failure(failed, "cannot open file"));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame, rel,
                          WORDS);
}

//---- reports ------------------------------------------------------------------------------------
void send_report(int id, int32_t (*report)(char*, int32_t), const char* fallback)
{
    static char buf[4096];
    buf[0] = '\0';
    const int32_t n = report(buf, static_cast<int32_t>(sizeof buf));
    if (n <= 0 || n >= static_cast<int32_t>(sizeof buf) || buf[0] == '\0') std::snprintf(buf, sizeof buf, "%s", fallback);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

void handle_render_thread(int id, const char*) { send_report(id, gl_renderer_render_thread_json, "\"active\":0"); }
void handle_frame_gen(int id, const char*) { send_report(id, gl_renderer_frame_gen_json, "\"enabled\":0"); }

//---- render passes ------------------------------------------------------------------------------
// The last failure: its attempt record and the OpenGL begin diagnostic, the
// latter as far as the renderer keeps it (fields it does not keep print 0).
void put_last_failure(DiagText* t, const RenderPassAttempt& f)
{
    char reason[256], gl_reason[256], resource[256];
    json_escape_string(reason, sizeof reason, f.reason);
    json_escape_string(gl_reason, sizeof gl_reason, f.gl.reason != nullptr ? f.gl.reason : "");
    json_escape_string(resource, sizeof resource, f.gl.resource != nullptr ? f.gl.resource : "");
    diag_put(t,
             "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,\"alpha_q16\":%u,"
             "\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},\"gl\":{\"reason\":\"%s\","
             "\"resource\":\"%s\",\"status\":%u,\"active\":%d,\"open_gen\":%d,\"generation\":%d,\"valid\":%d,"
             "\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,"
             "\"requested_h\":%d,\"capture_w\":%d,\"capture_h\":%d,"
             "\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},\"fbo_status\":%u,\"gl_error_before\":%u,"
             "\"gl_error\":%u}}",
             reason, dbg_ull(f.attempt), dbg_ull(f.plan), dbg_ull(f.guest_cycle), f.status, f.alpha_q16,
             f.struct_size, f.x, f.y, f.w, f.h, gl_reason, resource, static_cast<uint32_t>(f.gl.status),
             f.gl.status == 0 ? 1 : 0, f.gl.open_generation, static_cast<int>(f.gl.serial), f.gl.reuse, 0,
             f.gl.scale, f.gl.scale, f.gl.kind, 0, f.gl.w, f.gl.h, f.gl.target_w, f.gl.target_h, f.gl.x, f.gl.y,
             f.gl.w, f.gl.h, 0u, 0u, static_cast<uint32_t>(f.gl.gl_error));
}

void handle_render_pass_stats(int id, const char*)
{
    RenderPassStats s{};
    render_pass_get_stats(&s);
    PsxSpanFailure span{};
    dirty_ram_span_last_failure(&span);
    char abort_text[1153];
    {
        char clipped[193];
        std::snprintf(clipped, sizeof clipped, "%.*s", static_cast<int>(sizeof s.last_abort_detail),
                      s.last_abort_detail);
        json_escape_string(abort_text, sizeof abort_text, clipped);
    }
    GlPassGenDiag g{};
    gl_renderer_pass_diag(&g);
    GlPassPlanDiag p{};
    gl_renderer_pass_plan_diag(&p);
    uint64_t image_bytes = 0;
    const uint64_t images = gl_renderer_pass_image_textures(&image_bytes);
    const uint32_t status = static_cast<uint32_t>(psx_mod_render_pass_status());
    const uint32_t local_status = static_cast<uint32_t>(psx_mod_render_local_view_status());
    DbgReply r(16384);
    if (!r.ok()) return dbg_dev_fail(id, "alloc failed");
    diag_put(&r.t,
             "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
             "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
             "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,"
             "\"verify_checks\":%llu,\"verify_mismatch\":%llu,"
             "\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},"
             "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
             "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,",
             id, dbg_ull(s.plans), dbg_ull(s.planned), dbg_ull(s.wanted), dbg_ull(s.refused), dbg_ull(s.passes),
             dbg_ull(s.aborted), dbg_ull(s.discarded), dbg_ull(s.watchdog), dbg_ull(s.vram_leaks),
             dbg_ull(s.nesting_repairs), dbg_ull(s.device_reads), s.last_device_read, s.last_device_read_width,
             dbg_ull(s.verify_checks), dbg_ull(s.verify_mismatch), dbg_ull(s.dropped[0]), dbg_ull(s.dropped[1]),
             dbg_ull(s.dropped[2]), dbg_ull(s.dropped[3]), dbg_ull(s.dropped[4]), dbg_ull(s.dropped[5]),
             s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms, s.avg_guest_ms, s.avg_end_ms, s.avg_restore_ms,
             dbg_ull(s.guest_cycles_last), s.disabled);
    diag_put(&r.t,
             "\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,"
             "\"late_presents\":%llu,\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,"
             "\"cost_rewarms\":%llu,\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,"
             "\"status\":%u,\"backups_reused\":%llu,\"pass_attempts\":%llu,\"argument_refused\":%llu,"
             "\"status_refused\":%llu,\"begin_refused\":%llu,\"checkpoint_refused\":%llu,\"spans\":%llu,"
             "\"span_failures\":%llu,\"local_views\":%llu,\"local_attempts\":%llu,\"local_status\":%u,",
             dbg_ull(g.promotions), dbg_ull(g.presents), dbg_ull(g.blends), dbg_ull(g.expired), dbg_ull(g.late),
             dbg_ull(g.unmatched), dbg_ull(g.service_presents), dbg_ull(g.cost_us), dbg_ull(g.rewarms),
             dbg_ull(g.images), dbg_ull(gl_renderer_pass_journaled()), static_cast<uint32_t>(images),
             dbg_ull(image_bytes), status, dbg_ull(gl_renderer_pass_backups_reused()), dbg_ull(s.pass_attempts),
             dbg_ull(s.argument_refused), dbg_ull(s.status_refused), dbg_ull(s.begin_refused),
             dbg_ull(s.checkpoint_refused), dbg_ull(s.spans), dbg_ull(s.span_failures), dbg_ull(s.local_views),
             dbg_ull(s.local_attempts), local_status);
    diag_put(&r.t,
             "\"admission\":{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,"
             "\"present_ms\":%.3f,\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,"
             "\"frame_ms\":%.3f,\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u},\"last_failure\":",
             dbg_ull(p.plans), dbg_ull(p.frame), dbg_ull(p.starved), p.idle_ms, p.present_ms, p.pass_ms,
             p.present_cost2_ms, p.spare_ms, p.window_ms, p.cost_ms, p.budget_ms, static_cast<uint32_t>(p.phases),
             static_cast<uint32_t>(p.result));
    if (s.last_failure.reason != nullptr && s.last_failure.reason[0] != '\0') put_last_failure(&r.t, s.last_failure);
    else diag_put(&r.t, "null");
    diag_put(&r.t,
             ",\"last_abort_detail\":\"%s\",\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\","
             "\"stop\":\"0x%08X\",\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}}",
             abort_text, span.reason, span.pc, span.start, span.end, span.detail, span.next_pc, dbg_ull(span.insns));
    r.send();
}

void handle_render_pass_dump(int id, const char* line)
{
    const int count = json_get_int(line, "count", 1);
    if (count <= 0) {   // disarms, whatever the path
        gl_renderer_pass_dump_arm("", 0);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, 0);
    }
    char given[400];
    const char* path = json_get_str(line, "path", given, sizeof given);
    if (path == nullptr) return dbg_dev_fail(id, "missing path");
    // One folder, made here (the renderer makes none); its images are then "folder/name", neither followed.
    char folder[256];
    if (const char* refused = dbg_output_folder(path, folder, sizeof folder)) return dbg_dev_fail(id, refused);
    gl_renderer_pass_dump_arm(folder, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void handle_render_pass_refuse(int id, const char* line)
{
    const int on = json_get_int(line, "on", 1) != 0 ? 1 : 0;
    gl_renderer_pass_force_refuse(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                          static_cast<uint32_t>(psx_mod_render_pass_status()));
}

}  // namespace

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_present[] = {
    {"present_shot", handle_present_shot},
    {"present_shot_seq", handle_present_shot_seq},
    {"present_ring", handle_present_ring},
    {"gl_present_ring", handle_gl_present_ring},
    {"present_image_ring_stats", handle_present_image_ring_stats},
    {"present_image_ring_get", handle_present_image_ring_get},
    {"display_ring_get", handle_display_ring_get},
    {"display_ring_aux", handle_display_ring_aux},
    {"display_ring_stats", handle_display_ring_stats},
    {"render_thread", handle_render_thread},
    {"frame_gen", handle_frame_gen},
    {"render_pass_stats", handle_render_pass_stats},
    {"render_pass_dump", handle_render_pass_dump},
    {"render_pass_refuse", handle_render_pass_refuse},
    {nullptr, nullptr},
};
