// dbg_cmd_renderer.cpp - the debug commands that read and change the live
// video configuration and the renderers' optional effects: resolution and
// supersampling, display timing and aspect, post effects, texture sampling,
// blending and dithering, the OpenGL renderer's debug switches, frame
// interpolation, dynamic resolution, HD texture replacement and the
// performance counters.
//
// Design notes
//  (1) The commands are thin: each reads its keys, calls the owner's setter
//      or getter and formats what is in force afterwards. A key whose
//      default is -1 changes its setting only for a value of 0 or more.
//  (2) The host's parts (resolution report, live settings, timing, aspect,
//      dynamic resolution) come through the video services table
//      (psx_debug_video.h). Without it the reports are empty and the
//      setters refuse, as they would in a run without a window; the live
//      settings and the display timing answer that this host has none.
//  (3) A fragment a host or renderer report leaves empty is left out with
//      its comma, so the reply stays one JSON object.
//  (4) dynres_check steps the scale through the requested levels, hashing
//      the CPU copy of VRAM (brought up to date from the GPU first) after
//      each step, and returns to the starting level; the hash is 64-bit
//      FNV-1a over every pixel, low byte first.
// Sections: video settings, post effects and sampling, OpenGL switches,
// dynamic resolution, HD textures, performance, rows.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "devices/psx_video_timing.h"
#include "devices/spu_shadow.h"
#include "diag/dbg_device_cmds.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "platform/plat_fs.h"
#include "psx_debug_video.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_hd_textures.h"
#include "psx_host_frame.h"
#include "psx_vk.h"

// Null until the host sets it, and single entries may be null as well. The handlers below test
// both before a call.
static const PsxDebugVideoServices* s_video;   // set by the host; emulation thread

// Keeps the pointer and not a copy, so the table must stay alive and in place for as long as it is
// set. Passing null returns the commands to their answers for a host without video.
void debug_server_set_video_services(const PsxDebugVideoServices* services) { s_video = services; }
// May return null, so a caller has to test the result, and then the entry it wants, before calling
// through it.
const PsxDebugVideoServices* debug_server_video_services(void) { return s_video; }

namespace {

// Every kind other than the two named reads as "software", so a new backend needs its own case
// here to show up under its own name.
const char* backend_name(int32_t kind)
{
    return kind == GR_KIND_OPENGL ? "opengl" : kind == GR_KIND_VULKAN ? "vulkan" : "software";
}

// "{"id":N,"ok":true" and, see (3), the fragment's members when there are any.
void send_fragment(int id, const char* fragment)
{
    // The fragment is a list of members without braces. With an empty one the second format would
    // end in a comma before the brace, which is not valid JSON.
    if (fragment[0] == '\0') debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    else debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fragment);
}

//---- video settings -----------------------------------------------------------------------------
void handle_video_info(int id, const char*)
{
    // The zeros are what the reply shows when the host offers no resolution report.
    int32_t preset = 0, ref_lines = 0, requested = 0, hidpi = 0, win_w = 0, win_h = 0, draw_w = 0, draw_h = 0;
    if (s_video && s_video->resolution_info)
        s_video->resolution_info(&preset, &ref_lines, &requested, &hidpi, &win_w, &win_h, &draw_w, &draw_h);
    GlScaleInfo gi{};
    // The return value is reduced to 0 or 1 because it is printed as the "gl" flag. gi starts
    // zeroed, so its members have defined values to print whether or not the OpenGL renderer
    // answers.
    const int32_t gl = gl_renderer_scale_info(&gi) != 0 ? 1 : 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int32_t scale = gr_scale();
    const int32_t filter = gr_texture_filter();
    int32_t dyn = 0, level = 0, floor = 0, alloc = 0;
    if (s_video && s_video->dynres_summary) s_video->dynres_summary(&dyn, &level, &floor, &alloc);
    const int32_t swap = gl_renderer_get_swap_interval();
    // A scale below 1 counts as 1, so the figure does not fall under the native height: scale 4
    // with 240 lines gives 960.
    const uint32_t lines = static_cast<uint32_t>(scale > 1 ? scale : 1) * d.height;
    // The arguments are matched to the text by position only. A member added to the format needs
    // its argument at the same place in the list, with the matching type.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
        "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
        "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
        "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,\"display_x\":%u,"
        "\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,"
        "\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
        "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, dyn, level, floor, gl ? gi.dyn_ceiling : 0, backend_name(gr_backend()), preset, ref_lines, requested,
        scale, filter, lines, gl, gi.gl_max_dim, gi.gpu_max_scale, swap, gi.clamp_reason, gi.alloc_retries,
        gi.budget_mib, gi.surface_w, gi.surface_h, hidpi, win_w, win_h, draw_w, draw_h, d.x, d.y, d.width, d.height,
        gi.hr_scale, gi.hiw, gi.hiw_tile_x, gi.hiw_tile_w, gi.hiw_tile_tex_w, gi.hiw_tile_tex_h, gi.hiw_grows,
        gi.hiw_tiles, gi.hiw_mib);
}

// Marks a missing key. The usual -1 cannot do that here, because -1 and -2 are valid resolutions;
// this value lies outside both accepted ranges.
constexpr int VIDEO_KEY_ABSENT = -1000000;

// Checks both keys and the host's abilities before it touches anything, so a refused request
// changes no setting, even when only one of its two values is bad.
void handle_video_set(int id, const char* line)
{
    const int res = json_get_int(line, "internal_resolution", VIDEO_KEY_ABSENT);
    const int ss = json_get_int(line, "supersample", VIDEO_KEY_ABSENT);
    if (res == VIDEO_KEY_ABSENT && ss == VIDEO_KEY_ABSENT)
        return dbg_dev_fail(id, "video_set needs internal_resolution and/or supersample");
    // Accepts 1 to 8640 and the two special values -1 and -2. Zero and anything below -2 are
    // refused.
    if (res != VIDEO_KEY_ABSENT && !(res >= 1 && res <= 8640) && res != -1 && res != -2)
        return dbg_dev_fail(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
    // The value is in thousandths, so 1500 asks for a factor of 1.5.
    if (ss != VIDEO_KEY_ABSENT && (ss < 1000 || ss > 4000))
        return dbg_dev_fail(id, "invalid supersample (1000..4000 thousandths)");
    // Both entries are needed, since the change is made by reading the current settings, editing
    // them and applying the result. resolution_applied is optional and tested on its own below.
    if (!s_video || !s_video->video_current || !s_video->video_apply_live)
        return dbg_dev_fail(id, "this host has no live video settings");
    PsxHostVideoSettings v{};
    // Starting from the current settings keeps every field the request does not name. Applying a
    // zeroed structure would reset them.
    s_video->video_current(&v);
    if (res != VIDEO_KEY_ABSENT) v.internal_resolution = res;
    if (ss != VIDEO_KEY_ABSENT) v.supersample = ss;
    const uint32_t restart = static_cast<uint32_t>(s_video->video_apply_live(&v));
    // The reply shows the settings handed to the host beside those the host reports as applied, so
    // a client can see a difference between them. The applied values stay 0 when the host has no
    // such report.
    int32_t applied_res = 0, applied_ss = 0, live = 0, pending = 0;
    if (s_video->resolution_applied) s_video->resolution_applied(&applied_res, &applied_ss, &live, &pending);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
        "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,\"restart_pending\":%d}\n",
        id, restart, v.internal_resolution, v.supersample, applied_res, applied_ss, live, pending);
}

void handle_display_timing(int id, const char*)
{
    if (!(s_video && s_video->display_timing_json))
        return dbg_dev_fail(id, "this host has no display timing (no frame pacer)");
    char buf[4096] = "";
    const int n = s_video->display_timing_json(buf, static_cast<int>(sizeof buf));
    // The return value is used as the length the text needed. 4095 characters still fit with the
    // terminator, while 4096 means the text was cut. Half a fragment would break the reply, so it
    // is emptied and send_fragment answers with the bare ok.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) buf[0] = '\0';   // cut: left out
    send_fragment(id, buf);
}

// Leaves the range check to the host's callback and turns its result into the reply: negative and
// zero each have their own refusal, and any positive value is success. The terms in a good reply
// are the ones the request gave.
void handle_display_aspect(int id, const char* line)
{
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    const int adaptive = json_get_int(line, "adaptive", 0) != 0 ? 1 : 0;
    const int ok = s_video && s_video->display_aspect ? s_video->display_aspect(num, den, adaptive) : 0;
    if (ok < 0) return dbg_dev_fail(id, "this host has no adaptive display aspect (no window it fits the picture to)");
    if (ok == 0) return dbg_dev_fail(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}

//---- post effects and sampling --------------------------------------------------------------------
void handle_post_aa(int id, const char* line)
{
    const int mode = json_get_int(line, "mode", -1);
    if (mode >= 0) gl_renderer_set_post_aa(mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          gl_renderer_post_aa(), dbg_ull(gl_renderer_post_aa_passes()), gl_renderer_post_aa_gpu_us());
}

// The preset the client names is loaded as the player's would be, from
// under the working directory only ("" takes the preset off); the loader
// reads regular files alone, without waiting, within its own size limit.
void handle_post_shader(int id, const char* line)
{
    // One buffer serves two uses: the first 512 bytes hold the path and the remaining 1536 the
    // report. The two sizes must add up to no more than 2048 if either is changed.
    char buf[2048];
    char* path = json_get_str(line, "path", buf, 512);
    // An absent key and an empty path both skip the file checks, but they differ afterwards:
    // absent only reports, while the empty text still goes to the setter.
    if (path != nullptr && path[0] != '\0') {
        if (const char* refused = dbg_input_path(path)) return dbg_dev_fail(id, refused);
        // The kind is checked before the renderer sees the path, so a directory or a missing file
        // gets a clear refusal.
        PlatFileInfo info{};
        if (!plat_file_info(path, &info) || info.kind != PLAT_FILE_REGULAR)
            return dbg_dev_fail(id, "path refused (not a regular file)");
    }
    if (path != nullptr) gl_renderer_set_post_shader(path);
    char* report = buf + 512;
    report[0] = '\0';
    // A result of 0 is answered as a report too long for its space. By then the preset has already
    // been handed over, so this error does not undo the change.
    if (gl_renderer_post_shader_debug(report, 1536) == 0)
        return dbg_dev_fail(id, "post shader diagnostics exceed response capacity");
    const int loaded = gl_renderer_post_shader_loaded() ? 1 : 0;
    // With an empty report the comma goes too, the same rule send_fragment follows; it cannot be
    // used here because "loaded" stands in between.
    if (report[0] == '\0') debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d}", id, loaded);
    else debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, loaded, report);
}

void handle_fmv_chroma(int id, const char* line)
{
    const int on = json_get_int(line, "on", -1);
    // Any positive value counts as on, so 2 has the same effect as 1. The switch commands further
    // down treat "on" in the same way.
    if (on >= 0) gl_renderer_set_fmv_chroma_smoothing(on != 0 ? 1 : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id, gl_renderer_fmv_chroma_smoothing(),
                          dbg_ull(gl_renderer_fmv_chroma_frames()));
}

void handle_texture_lod(int id, const char* line)
{
    const int mode = json_get_int(line, "mode", -1), aniso = json_get_int(line, "aniso", -1);
    // The setter takes both values at once, so the one the request leaves out is filled with the
    // value in force. A request with only "aniso":32 keeps the mode and sets 16; "aniso":0 sets 1.
    if (mode >= 0 || aniso >= 0)
        gl_renderer_set_texture_lod(mode >= 0 ? (mode != 0 ? 1 : 0) : gl_renderer_texture_lod(),
                                    aniso >= 0 ? dbg_clamp(aniso, 1, 16) : gl_renderer_anisotropy());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(),
                          gl_renderer_anisotropy());
}

// Callers pass the value read back from the renderer, not the one requested, so the client sees
// what took effect.
void send_on(int id, int32_t on) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, on); }
void send_mode(int id, int32_t mode) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, mode); }

void handle_accurate_blending(int id, const char* line)
{
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gl_renderer_set_accurate_blending(on != 0 ? 1 : 0);
    send_on(id, gl_renderer_accurate_blending());
}

void handle_texture_filter(int id, const char* line)
{
    const int mode = json_get_int(line, "mode", -1);
    if (mode >= 0) gr_set_texture_filter(mode);
    send_mode(id, gr_texture_filter());
}

// The number after "name" and its colon; -1 when the name is absent or no
// number follows.
float quoted_float(const char* line, const char* name)
{
    // This is a plain text search, not a parse: the first occurrence in the line counts. Callers
    // include the quotes in name so that it does not match inside a longer key.
    const char* at = std::strstr(line, name);
    if (at == nullptr) return -1.0f;
    const char* colon = std::strchr(at + std::strlen(name), ':');
    if (colon == nullptr) return -1.0f;
    char* end = nullptr;
    const float v = std::strtof(colon + 1, &end);
    // strtof leaves end at its start when it finds no number, as with "strength":"0.5", where the
    // quote stops it. Infinity and NaN are refused too, so the result is always finite.
    return end == colon + 1 || !std::isfinite(v) ? -1.0f : v;
}

void handle_bloom(int id, const char* line)
{
    // A key that is missing or has no usable number is passed on as -1.
    const float strength = quoted_float(line, "\"strength\""), threshold = quoted_float(line, "\"threshold\"");
    GlBloomStats b{};
    // The same call takes the new values and fills b, so the reply shows the renderer's figures
    // and not the request's.
    gl_renderer_bloom_debug(strength, threshold, 0.0, &b);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,\"us_mean\":%.1f,"
        "\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
        id, static_cast<double>(b.strength), static_cast<double>(b.threshold), dbg_ull(b.passes), dbg_ull(b.timed),
        b.us_mean, dbg_ull(b.gen_timed), b.gen_us_mean, dbg_ull(b.reused));
}

void handle_dithering(int id, const char* line)
{
    const int mode = json_get_int(line, "mode", -1);
    if (mode >= 0) gl_renderer_set_dithering(mode);
    send_mode(id, gl_renderer_dithering());
}

//---- OpenGL switches ----------------------------------------------------------------------------
void handle_gl_texwin_batch(int id, const char* line)
{
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gl_renderer_set_texture_window_batching(on != 0 ? 1 : 0);
    send_on(id, gl_renderer_get_texture_window_batching());
}

void handle_gl_wide_fast(int id, const char* line)
{
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gl_renderer_set_wide_fast(on != 0 ? 1 : 0);
    send_on(id, gl_renderer_get_wide_fast());
}

void handle_gl_ws_ablate(int id, const char* line)
{
    const int mode = json_get_int(line, "mode", -1);
    if (mode >= 0) gl_renderer_set_ws_ablate(mode);
    send_mode(id, gl_renderer_get_ws_ablate());
}

// Reads the bits as a double without converting the number: 0x4049000000000000 gives 50.0, where a
// cast would give a value of about 4.6e18. memcpy does this without breaking the aliasing rules.
double double_of_bits(uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Gathers two separate reports from the renderer, one on the interpolation and one on its source,
// into a single reply. The first delivers its rates as bit patterns, so they pass through
// double_of_bits before printing.
void handle_gl_interp(int id, const char*)
{
    uint32_t enabled = 0, suspended = 0;
    int32_t held = 0;
    uint64_t host_bits = 0, target_bits = 0, swaps = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &held, &host_bits, &target_bits, &swaps);
    int32_t source = 0, period = 0;
    uint64_t captures = 0, duplicates = 0;
    gl_renderer_interpolation_source_diag(&source, &period, &captures, &duplicates);
    // Source 1 prints as "flip"; every other value prints as "vblank".
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,\"target_hz\":%.3f,"
        "\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,\"duplicates\":%llu}",
        id, static_cast<int>(enabled), static_cast<int>(suspended), held, double_of_bits(host_bits),
        double_of_bits(target_bits), dbg_ull(swaps), source == 1 ? "flip" : "vblank", static_cast<uint32_t>(period),
        dbg_ull(captures), dbg_ull(duplicates));
}

//---- dynamic resolution, see (4) ------------------------------------------------------------------
void handle_dynres(int id, const char*)
{
    char buf[4096] = "";
    if (s_video && s_video->dynres_status_json) s_video->dynres_status_json(buf, sizeof buf);
    // Ends the text inside the buffer whatever the host wrote, so send_fragment cannot read past
    // it.
    buf[sizeof buf - 1] = '\0';
    send_fragment(id, buf);
}

// Scale 0 is a valid request that releases the forced level, so only a negative or absent scale is
// refused. The reply then carries "forced":0.
void handle_dynres_force(int id, const char* line)
{
    const int scale = json_get_int(line, "scale", -1);
    if (scale < 0) return dbg_dev_fail(id, "need scale (0 releases)");
    // A host without the service gives the same -1 as a refusal by the host, and both get the same
    // answer.
    const int32_t level = s_video && s_video->dynres_force ? s_video->dynres_force(scale) : -1;
    if (level < 0) return dbg_dev_fail(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}

// Has to run before the CPU copy of VRAM is read while a GPU renderer is active. For any other
// backend it does nothing.
void sync_cpu_vram(void)
{
    if (gr_backend() == GR_KIND_OPENGL) gl_renderer_sync_cpu();
    else if (gr_backend() == GR_KIND_VULKAN) vk_renderer_sync_cpu();
}

uint64_t vram_hash(void)
{
    // The copy must come first; otherwise the hash would describe an older picture and the
    // comparisons in dynres_check would mean nothing.
    sync_cpu_vram();
    uint64_t h = 0x14650FB0739D0383ull;
    const uint16_t* v = gpu_get_vram();
    // Without VRAM the start value is returned, so two such hashes compare equal.
    if (v == nullptr) return h;
    // Covers 1024 * 512 = 524288 pixels of 16 bits, two hash steps each. The products wrap at 64
    // bits, as the method expects.
    for (uint32_t i = 0; i < 1024u * 512u; i++) {
        h = (h ^ (v[i] & 0xFF)) * 0x100000001B3ull;
        h = (h ^ (v[i] >> 8)) * 0x100000001B3ull;
    }
    return h;
}

void handle_dynres_check(int id, const char* line)
{
    char seq[256];
    if (json_get_str(line, "seq", seq, sizeof seq) == nullptr) return dbg_dev_fail(id, "need seq");
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    // With an allocation for scale 1 or less there is no second level to step to.
    if (st.alloc_scale <= 1) return dbg_dev_fail(id, "runtime scale steps are not available");
    // The same structure is refilled after each step, so the starting level has to be saved here
    // for the return at the end.
    const int32_t start = st.level;
    // The reference for the whole run: each later hash is compared with this one and not with the
    // step before it, so a change that persists counts again at each step.
    const uint64_t hash0 = vram_hash();
    char steps[4096];
    DiagText t = diag_text(steps, sizeof steps, 1);
    diag_put(&t, "[");
    int mismatches = 0, n = 0;
    // strtok cuts seq in place and keeps its position between calls, so nothing called inside the
    // loop may use strtok itself. The length limit leaves 160 bytes for the step in progress;
    // levels after that point are not visited.
    for (char* tok = std::strtok(seq, ","); tok != nullptr && t.len < 3936; tok = std::strtok(nullptr, ",")) {
        const int to = std::atoi(tok);
        // A step that fails is reported with "ok":0 and the run goes on. The hash is still taken
        // and compared.
        const int ok = gl_renderer_step_internal_scale_now(to) != 0 ? 1 : 0;
        // The figures must be read after the step, since level, time and rectangle count in the
        // row describe that step.
        gl_renderer_dynres_stats(&st);
        const bool same = vram_hash() == hash0;
        if (!same) mismatches++;
        diag_put(&t, "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}", n ? "," : "", to, ok,
                 st.level, same ? 1 : 0, st.last_ms, static_cast<int>(st.last_rect_count));
        n++;
    }
    t.reserve = 0;
    diag_put(&t, "]");
    // The way back is a scale step like the others and is checked as well. Three requested levels
    // can therefore give up to four mismatches.
    gl_renderer_step_internal_scale_now(start);
    if (vram_hash() != hash0) mismatches++;
    // The hash is sent as hexadecimal text because many JSON readers store numbers as doubles,
    // which are exact only up to 2^53.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":%s}",
                          id, dbg_ull(hash0), mismatches, start, steps);
}

//---- HD textures ----------------------------------------------------------------------------------
const char* tf(int32_t v) { return v ? "true" : "false"; }

// With none of its keys the command only reports. Otherwise it checks the values, applies them by
// one of two routes and reads the diagnostics again before it answers.
void handle_hd_textures(int id, const char* line)
{
    const int repl = json_get_int(line, "replacements", -1), dump = json_get_int(line, "dump", -1);
    const int reload = json_get_int(line, "reload", 0);
    // Read ahead of any change, because the checks and the configure call need the present root
    // and dump setting.
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    if (repl != -1 || dump != -1 || reload != 0) {
        // Unlike the plain switches, a value outside 0 and 1 is refused here and not ignored, and
        // this happens before anything is applied.
        if ((repl != -1 && repl != 0 && repl != 1) || (dump != -1 && dump != 0 && dump != 1))
            return dbg_dev_fail(id, "replacements and dump must be 0 or 1");
        if (d.root == nullptr || d.root[0] == '\0')
            return dbg_dev_fail(id, "no texture pack is configured; enable the mod and click Play");
        char err[512] = "", esc[1100];
        // Without "replacements" the dump switch and the reload are applied one by one, dump
        // first, so a reload that fails leaves the new dump setting in place. With it, the pack is
        // configured again from its present root and reload needs no call of its own.
        if (repl == -1) {
            if (dump != -1) gpu_hd_textures_set_dump_enabled(dump);
            if (reload != 0 && !gpu_hd_textures_reload(err, sizeof err)) {
                json_escape_string(esc, sizeof esc, err);
                return dbg_dev_fail(id, esc);
            }
        } else {
            char root[4096];
            std::snprintf(root, sizeof root, "%s", d.root);   // configure replaces the state the text lives in
            // An absent "dump" passes the current setting on, so changing replacements alone does
            // not switch dumping.
            if (!gpu_hd_textures_configure(root, repl, dump != -1 ? dump : (d.dump ? 1 : 0), err, sizeof err)) {
                json_escape_string(esc, sizeof esc, err);
                return dbg_dev_fail(id, esc);
            }
        }
        // Refreshes both the figures and the text pointers in d; the ones read earlier belong to
        // the state before the change.
        gpu_hd_textures_get_diag(&d);
    }
    // Static to keep 12 KiB off the stack. Both are rewritten on every call, so only one call may
    // use them at a time.
    static char root_esc[8192], diag_esc[4096];
    json_escape_string(root_esc, sizeof root_esc, d.root != nullptr ? d.root : "");
    json_escape_string(diag_esc, sizeof diag_esc, d.diagnostic != nullptr ? d.diagnostic : "");
    // "replacement_backend_supported" is worked out here from the active backend and is true for
    // OpenGL alone; the other counters come from the diagnostics as they are.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,"
        "\"backend\":\"%s\",\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,"
        "\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
        "\"pending_dump_sources\":%llu,\"composition_hits\":%llu,\"composition_builds\":%llu,"
        "\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,\"decoded_images\":%llu,"
        "\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
        id, root_esc, tf(d.active), tf(d.replacements), tf(d.dump), d.format, backend_name(gr_backend()),
        tf(gr_backend() == GR_KIND_OPENGL), dbg_ull(d.replacement_count), dbg_ull(d.draw_queries),
        dbg_ull(d.matched_draws), dbg_ull(d.ready_draws), dbg_ull(d.applied_draws), dbg_ull(d.dumped_textures),
        dbg_ull(d.pending_dump_sources), dbg_ull(d.composition_hits), dbg_ull(d.composition_builds),
        dbg_ull(d.composition_pixels), dbg_ull(d.gl_uploads), dbg_ull(d.gl_evictions), dbg_ull(d.decoded_images),
        dbg_ull(d.decode_evictions), dbg_ull(d.decoded_bytes), diag_esc);
}

void handle_hd_uploads(int id, const char* line)
{
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    static char text[16384];
    text[0] = '\0';
    // Negative coordinates are answered as no uploads. Cast to unsigned they would become very
    // large positions.
    const unsigned n = x < 0 || y < 0 ? 0
                                      : gpu_hd_textures_debug_uploads_at(static_cast<uint32_t>(x),
                                                                         static_cast<uint32_t>(y), text, sizeof text);
    // Ends the text at the last byte at the latest, since it is printed as a string next. With
    // nothing written the reply carries an empty list.
    text[sizeof text - 1] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, static_cast<int>(n), text);
}

//---- performance --------------------------------------------------------------------------------
void handle_perf(int id, const char* line)
{
    const int window = json_get_int(line, "window_ms", 0), reset = json_get_int(line, "reset", 0);
    char buf[8192];
    // A zero or negative window is passed as 0, and any non-zero reset as 1.
    const int n = psx_video_telemetry_cadence_json(window > 0 ? static_cast<uint32_t>(window) : 0, reset != 0 ? 1 : 0,
                                                   buf, sizeof buf);
    // The same rule as for the display timing: a report that failed or did not fit is dropped
    // whole and not sent in part.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) buf[0] = '\0';
    send_fragment(id, buf);
}

void handle_frame_perf(int id, const char*)
{
    // All three arrays start at zero, so a group without samples prints zeros and the divisions
    // below find their guards.
    double all[GL_PERF_AGGREGATE_FIELDS] = {}, wide[GL_PERF_AGGREGATE_FIELDS] = {},
           a43[GL_PERF_AGGREGATE_FIELDS] = {};
    // The first argument selects the frames: -1 for all, 1 for wide and 0 for 4:3. Only the count
    // for all frames decides whether there is anything to report; either of the other groups may
    // be empty.
    const int32_t samples = gl_renderer_perf_aggregate(-1, all);
    gl_renderer_perf_aggregate(1, wide);
    gl_renderer_perf_aggregate(0, a43);
    if (samples <= 0)
        return dbg_dev_fail(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    double tex_frac = 0.0;
    gl_renderer_perf_prim_split(&tex_frac);
    GlBatchDiag b{};
    gl_renderer_batch_diag(&b);
    // The record's order: n, total avg/max, emu cpu, present wall, scene gpu
    // avg/max, present gpu avg/max, prims, mirror gpu avg/max, mirror passes,
    // cpu flush, cpu wide, batches, wide sets, fbo creates.
    auto per_prim = [](const double* a) { return a[9] > 0 ? 1000.0 * a[5] / a[9] : 0.0; };
    // The scene's GPU time without the mirror's share: 5.0 ms less 1.5 ms gives 3.5 ms. The two
    // averages are measured values, so a negative difference is shown as 0.
    const double canon = wide[5] - wide[10] > 0 ? wide[5] - wide[10] : 0.0;
    // Converts milliseconds per frame into microseconds per pass: 1.2 ms over 4 passes gives 300.
    // Without passes the result is 0 and not a division by zero.
    const double mirror_pass = wide[12] > 0 ? 1000.0 * wide[10] / wide[12] : 0.0;
    // The averages are addressed by index, so the record's order given above and this list must
    // change together. The 4:3 group leaves out the mirror and wide members.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,\"ws_ablate\":%d,"
        "\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],"
        "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
        "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
        "\"prims_avg\":%.0f},"
        "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
        "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
        "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},"
        "\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
        id, samples, static_cast<int>(wide[0]), static_cast<int>(a43[0]), tex_frac, gl_renderer_get_ws_ablate(),
        dbg_ull(b.total), dbg_ull(b.reason[0]), dbg_ull(b.reason[1]), dbg_ull(b.reason[2]), dbg_ull(b.reason[3]),
        dbg_ull(b.reason[4]), dbg_ull(b.reason[5]), dbg_ull(b.reason[6]), dbg_ull(b.reason[7]), all[1], all[2], all[3],
        all[4], all[5], all[6], all[7], all[8], all[9], static_cast<int>(wide[0]), wide[1], wide[3], wide[5], wide[6],
        wide[7], wide[9], per_prim(wide), wide[10], wide[11], canon, wide[12], mirror_pass, wide[13], wide[14],
        wide[15], wide[16], wide[17], static_cast<int>(a43[0]), a43[1], a43[3], a43[5], a43[6], a43[7], a43[9],
        per_prim(a43), a43[13], a43[15]);
}

void handle_vk_perf(int id, const char* line)
{
    const int count = json_get_int(line, "count", 60);
    // Static because 48 KiB is a lot for a stack; the content is valid only until the next call.
    static char buf[48 * 1024];
    buf[0] = '\0';
    const int32_t n = vk_perf_json(buf, static_cast<int32_t>(sizeof buf), count);
    // The text stands as a value behind "vk_perf":, so an empty one would break the reply. An
    // empty array takes its place when there is no data.
    if (n <= 0 || buf[0] == '\0') std::snprintf(buf, sizeof buf, "[]");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, buf);
}

}  // namespace

//---- rows ----------------------------------------------------------------------------------------
const DebugServerCommand g_dbg_rows_renderer[] = {
    {"video_info", handle_video_info},
    {"video_set", handle_video_set},
    {"display_timing", handle_display_timing},
    {"display_aspect", handle_display_aspect},
    {"post_aa", handle_post_aa},
    {"post_shader", handle_post_shader},
    {"fmv_chroma", handle_fmv_chroma},
    {"texture_lod", handle_texture_lod},
    {"accurate_blending", handle_accurate_blending},
    {"texture_filter", handle_texture_filter},
    {"bloom", handle_bloom},
    {"dithering", handle_dithering},
    {"gl_texwin_batch", handle_gl_texwin_batch},
    {"gl_wide_fast", handle_gl_wide_fast},
    {"gl_ws_ablate", handle_gl_ws_ablate},
    {"gl_interp", handle_gl_interp},
    {"dynres", handle_dynres},
    {"dynres_force", handle_dynres_force},
    {"dynres_check", handle_dynres_check},
    {"hd_textures", handle_hd_textures},
    {"hd_uploads", handle_hd_uploads},
    {"perf", handle_perf},
    {"frame_perf", handle_frame_perf},
    {"vk_perf", handle_vk_perf},
    {nullptr, nullptr},
};

//---- the display timing fragment ----------------------------------------------------------------
int psx_display_timing_format(char* buf, int size, const PsxDisplayTimingFields* f)
{
    // Formats members without outer braces, the form send_fragment expects. The result is
    // snprintf's: the length the whole text needs, which may be more than size, so a caller finds
    // a cut by comparing the two.
    const bool pal = psx_video_timing_is_pal() != 0;
    PsxSpuShadowInfo spu{};
    spu_shadow_get_info(&spu);
    // A size of zero or less becomes 0, so nothing is written and only the length is counted. The
    // guest rate is the nominal 50 or 59.94. swaps goes in unescaped between its braces, so it
    // must already be JSON members; null gives an empty object.
    return std::snprintf(buf, size > 0 ? static_cast<size_t>(size) : 0,
                         "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,"
                         "\"swap_requested\":%d,\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,"
                         "\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,\"spu_hq_correlation\":%.6f,"
                         "\"spu_hq_level_ratio\":%.6f,\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,"
                         "\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
                         pal ? 1 : 0, pal ? 50.0 : 59.94, f->pacer_hz, f->host_hz, f->vsync_requested,
                         f->swap_requested, f->vsync_owns_clock, f->fast_forward, spu.spu_hq_enabled, spu.spu_hq_proven,
                         static_cast<unsigned long long>(spu.spu_hq_reverts),
                         static_cast<double>(spu.spu_hq_correlation), static_cast<double>(spu.spu_hq_level_ratio),
                         static_cast<double>(spu.spu_hq_gain), f->fast_forward_target, f->fast_forward_toggle_mode,
                         f->swaps != nullptr ? f->swaps : "");
}
