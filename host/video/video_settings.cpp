// video_settings.cpp - the host's video settings record, internal resolution
// at the start of play and its live change, and the restart bits.
//
// Design notes
//  (1) The boot snapshot is the first record psx_video_current fills in a
//      session and is never refreshed: restart bits compare a wish with what
//      the session started with, except that the internal resolution and
//      supersampling compare with what was last applied live.
//  (2) A live resolution change either succeeds as a whole (new scale in
//      force, applied values recorded, the failed flag cleared) or leaves
//      the scale as it was with the failed flag set; dynamic resolution is
//      then set up again from the new values.
//  (3) A live apply writes back only five [video] keys of settings.toml
//      (fullscreen, renderer, render_thread, present_thread,
//      frame_generation); the file is replaced whole or left as it was.
// Sections: state, comparisons, the code in force, start of play, live change, queries, telemetry.
#include "video/video_settings.h"

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_video.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "gpu/gpu_render.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_host_startup.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_host_frame.h"
#include "startup/host_paths.h"
#include "user_settings.h"
#include "video/dynres.h"
#include "video/host_look.h"
#include "video/internal_resolution.h"

//---- state ----------------------------------------------------------------------------------------------
int32_t g_video_internal_res, g_video_internal_res_env;
// Carries the "automatic" half of code -2, since effective_internal_resolution reports that code
// as -1.
bool    g_video_dynres;
// The fallback when neither the player's enhancements at the start nor a plug-in's request later
// name a resolution.
HostTitleResolution g_title_resolution{0, false};
// Starting values for the scale and supersampling in force. The scale is also what a live change
// returns to when no code is set anywhere.
int32_t g_title_scale = 1, g_title_ss_milli = 1000;
int32_t g_video_requested_scale = 1;
bool    g_video_scale_applies = true;
// The reference lines are the divisor of each scale calculation. For the two limits after it, 0
// means no limit.
int32_t g_video_ref_lines = 240, g_video_match_max_lines, g_video_ss_disable_at_lines;
int32_t g_video_ss_milli = 1000;
// The first is a three-way switch: -1 leaves the choice to g_video_dynres, 0 forces dynamic
// resolution off, a positive value forces it on.
int32_t g_video_dynres_env = -1, g_video_dynres_min_env, g_video_dynres_min = 720;
bool    g_video_hidpi_window;
PsxHostVideoSettings g_video_boot;
bool    g_video_boot_valid;
// Guards the applied code and supersampling as a pair, so a reader can't get the new code with the
// old supersampling.
std::mutex g_video_res_applied_mutex;
int32_t g_video_res_applied_ir, g_video_res_applied_ss = 1000;
// Atomic because they are read and written outside the mutex.
std::atomic<uint8_t> g_video_res_live_capable{0}, g_video_res_live_failed{0};
// Empty means live changes are not written to disk.
char    g_video_settings_path[512];

void video_settings_reset(void)
{
    g_video_internal_res = g_video_internal_res_env = 0;
    g_video_dynres = false;
    g_title_resolution = HostTitleResolution{0, false};
    g_title_scale = 1;
    g_title_ss_milli = 1000;
    g_video_requested_scale = 1;
    g_video_scale_applies = true;
    g_video_ref_lines = 240;
    g_video_match_max_lines = g_video_ss_disable_at_lines = 0;
    g_video_ss_milli = 1000;
    g_video_dynres_env = -1;
    g_video_dynres_min_env = 0;
    g_video_dynres_min = 720;
    g_video_hidpi_window = false;
    g_video_settings_path[0] = '\0';
    psx_video_session_start();
}

// Drops the boot snapshot and the applied values but leaves the settings themselves alone. The
// next psx_video_current then takes a new snapshot, so this has to run before that first call of a
// session.
void psx_video_session_start(void)
{
    g_video_boot_valid = false;
    g_video_boot = PsxHostVideoSettings{};
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        g_video_res_applied_ss = 1000;
        g_video_res_applied_ir = 0;
    }
    g_video_res_live_capable.exchange(0);
    g_video_res_live_failed.exchange(0);
}

// The comparisons of two records are the pause stack's (host/menu/host_overlay.cpp).

//---- the code in force -----------------------------------------------------------------------------------------
int32_t effective_internal_resolution(void)
{
    // The first source that is not 0 wins: the environment, then a plug-in's request, then the
    // stored setting. The result is 0 when none of them names a code.
    int32_t code = g_video_internal_res_env;
    if (code == 0) code = psx_mod_internal_resolution_request();
    if (code == 0) code = g_video_internal_res;
    // Dynamic resolution takes its scale from the display's lines, as "match the display" does;
    // g_video_dynres keeps the difference.
    return code == -2 ? -1 : code;
}

static int32_t renderer_max_scale(void) { return g_video_renderer == 1 ? 32 : 4; }

int32_t host_display_lines_capped(SDL_Window* window)
{
    // The display is asked only once SDL's video subsystem is up; before that the height counts as
    // unknown, 0.
    int32_t d = (SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) != 0 ? psx_sdl_display_pixel_height(window) : 0;
    // An unknown height takes the limit as its value. With a limit of 1440, a height of 2160 or 0
    // becomes 1440 and 1080 stays.
    if (g_video_match_max_lines > 0 && (d == 0 || d > g_video_match_max_lines)) d = g_video_match_max_lines;
    return d;
}

// Turns the code in force into g_video_scale. The caller passes the display lines, already capped
// if a cap is wanted.
void apply_internal_resolution(int32_t display_lines)
{
    const int32_t code = effective_internal_resolution();
    // With no code set the scale stays as it was, which keeps the title's own scale from
    // session_internal_resolution.
    if (code == 0) return;
    int32_t ss = g_video_ss_milli;
    // Compares the display's full height, not the capped display_lines. Only the local value drops
    // to 1000, so the chosen supersampling stays stored and reported.
    if (g_video_ss_disable_at_lines > 0 && psx_sdl_display_pixel_height(nullptr) >= g_video_ss_disable_at_lines)
        ss = 1000;
    g_video_scale = psx_resolve_internal_scale_ss_cap(code, g_video_ref_lines, display_lines, renderer_max_scale(), ss,
                                                      g_video_match_max_lines);
}

//---- start of play ------------------------------------------------------------------------------------------
void session_internal_resolution(void)
{
    PsxHostEnhRequests rq{};
    psx_host_enh_requests(&rq);
    // A request counts only with a code other than 0; otherwise the title's resolution is taken,
    // code and dynamic flag together.
    if (rq.resolution_requested != 0 && rq.resolution_code != 0) {
        g_video_internal_res = rq.resolution_code;
        g_video_dynres = rq.resolution_code == -2;
        const char* label = psx_ir_preset_label(rq.resolution_code);
        // A code given as a plain line count may match no preset, and its label is then null.
        std::printf("vandrosel: host enhancements: Internal Resolution %s\n", label != nullptr ? label : "?");
    } else {
        g_video_internal_res = g_title_resolution.code;
        g_video_dynres = g_title_resolution.dynamic;
    }
    // Only a starting point: apply_internal_resolution replaces this scale later if a code is in
    // force.
    g_video_scale = g_title_scale;
    g_video_ss_milli = g_title_ss_milli;
}

//---- live change, see (2) and (3) --------------------------------------------------------------------------
static bool live_capable_refresh(void)
{
    // Worked out anew on each call, because the context and the renderer's abilities can change.
    // The stored copy is what the query functions report.
    const bool on = g_gl_active && g_video_scale_applies && gl_renderer_internal_scale_live_capable() != 0;
    g_video_res_live_capable.exchange(on ? 1 : 0);
    return on;
}

static bool dynres_wanted(void) { return g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres; }

// Stores the wish first, then tries to bring it into force. On failure only the scale is put back;
// the code, dynamic flag and supersampling keep their new values. Returns 1 when the renderer took
// the new scale, 0 when a relaunch is needed.
int video_resolution_apply_live(int32_t code, bool dynamic, int32_t ss_milli)
{
    // Must be read before g_video_dynres is overwritten below, or a switch from off to on could
    // not be told from staying on.
    const bool was_wanted = dynres_wanted();
    g_video_internal_res = code;
    g_video_dynres = dynamic;
    // A value outside 1000 to 4000 keeps the current supersampling; host_resolution_apply_live
    // passes 0 for this.
    if (ss_milli >= 1000 && ss_milli <= 4000) g_video_ss_milli = ss_milli;
    // Recorded in the form psx_video_current reports, with -2 for dynamic, so the two can be
    // compared directly.
    const int32_t applied_code = dynamic ? -2 : code;
    const int32_t kept = g_video_scale;
    int result = 0;
    if (live_capable_refresh()) {
        // With no code from any source apply_internal_resolution returns early, and the scale of
        // the previous choice would stay in force without this.
        if (g_video_internal_res_env == 0 && psx_mod_internal_resolution_request() == 0 && g_video_internal_res == 0)
            g_video_scale = g_title_scale;
        apply_internal_resolution(host_display_lines_capped(sdl_window));
        const int32_t got = gl_renderer_set_internal_scale_live(g_video_scale);
        // The renderer answers with the scale it really set, which may differ from the one asked
        // for, or 0 when it refused. The answer is what gets stored.
        if (got != 0) {
            std::printf("vandrosel: internal scale %dx (live)\n", got);
            g_video_scale = got;
            {
                std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
                g_video_res_applied_ir = applied_code;
                g_video_res_applied_ss = g_video_ss_milli;
            }
            g_video_res_live_failed.exchange(0);
            dynres_setup();
            result = 1;
        }
    }
    if (result == 0) {
        g_video_scale = kept;
        g_video_res_live_failed.exchange(1);
        std::printf("vandrosel: internal resolution change needs a relaunch (live change unavailable)\n");
        return 0;
    }
    if (!dynres_wanted()) {
        dynres_switch_off();
        return result;
    }
    // Skipped when dynamic resolution was wanted before and is still running after the set-up
    // above. Otherwise it is set up again, and switched on by hand only if the renderer's ceiling
    // leaves room above scale 1.
    if (!(was_wanted && dynres_active())) {
        dynres_setup();
        if (!dynres_active() && gl_renderer_dynamic_resolution_ceiling() > 1) dynres_switch_on();
    }
    return result;
}

// Re-applies the resolution after a plug-in's request changed; without a request it returns to the
// title's. Does nothing and returns 0 during netplay or when the renderer can't change its scale
// live. The environment's code still wins inside the apply.
int host_resolution_apply_live(void)
{
    if (psx_netplay_active() != 0 || !live_capable_refresh()) return 0;
    int32_t code = g_title_resolution.code;
    bool dynamic = g_title_resolution.dynamic;
    const int32_t req = psx_mod_internal_resolution_request();
    if (req != 0) {
        code = req;
        dynamic = req == -2;
    }
    return video_resolution_apply_live(code, dynamic, 0);
}

// Fills the record from the live state. It is not a pure read: it refreshes the live-capable flag,
// and the first call of a session also takes the boot snapshot.
void psx_video_current(PsxHostVideoSettings* out)
{
    if (out == nullptr) return;
    out->fullscreen = s_window_fullscreen.mode;
    out->frame_generation = g_frame_generation ? 1 : 0;
    out->renderer = g_video_renderer;
    out->internal_resolution = g_video_dynres ? -2 : g_video_internal_res;
    // After the snapshot the starting scale is reported, so a live change of scale does not show
    // up as a difference between records.
    out->scale = g_video_boot_valid ? g_video_boot.scale : g_video_scale;
    out->render_thread = g_render_thread ? 1 : 0;
    out->present_thread = g_present_thread ? 1 : 0;
    out->supersample = g_video_ss_milli;
    live_capable_refresh();
    // Comes after each field of out is filled, since the record is copied whole. The applied
    // values start out equal to it, so nothing looks changed before the first live apply.
    if (!g_video_boot_valid) {
        g_video_boot = *out;
        g_video_boot_valid = true;
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        g_video_res_applied_ir = out->internal_resolution;
        g_video_res_applied_ss = out->supersample;
    }
}

// The in-game menu's views of the same state: the record the run started
// with (taken by the first psx_video_current), the resolution and
// supersampling last applied, and whether the renderer changes its scale live.
void psx_video_boot(PsxHostVideoSettings* out)
{
    if (out == nullptr) return;
    // Asking for the snapshot before anyone has read the state takes it now, through
    // psx_video_current.
    if (!g_video_boot_valid) {
        PsxHostVideoSettings now{};
        psx_video_current(&now);
    }
    *out = g_video_boot;
}

void psx_video_last_applied(int32_t* internal_resolution, int32_t* supersample)
{
    psx_video_resolution_applied(internal_resolution, supersample, nullptr, nullptr);
}

// Reports the result of the last live_capable_refresh without checking again.
int psx_video_resolution_live(void) { return g_video_res_live_capable.load() != 0 ? 1 : 0; }

// See (3). Any failure leaves settings.toml as it was; the live change stands.
static void save_video_keys(const PsxHostVideoSettings& w)
{
    if (g_video_settings_path[0] == '\0') return;
    try {
        // The whole file is loaded first so that settings other than the five keys below survive
        // the save.
        VandroselV4::UserSettings s = VandroselV4::load_user_settings(g_video_settings_path);
        if (s.parse_failed) return;   // never overwrite a file that could not be read
        s.has_fullscreen = true;
        // A negative mode is stored as 0; the cast to unsigned would otherwise turn -1 into
        // 4294967295.
        s.fullscreen = static_cast<uint32_t>(w.fullscreen < 0 ? 0 : w.fullscreen);
        s.has_renderer = true;
        s.renderer = w.renderer;
        s.has_render_thread = true;
        s.render_thread = w.render_thread != 0;
        s.has_present_thread = true;
        s.present_thread = w.present_thread != 0;
        s.has_frame_generation = true;
        s.frame_generation = w.frame_generation != 0;
        std::string err;
        (void)VandroselV4::save_user_settings(g_video_settings_path, s, &err);
    } catch (const std::exception&) {
    }
}

// Applies what can change at once, saves the wish, and returns the bits for what still needs a
// restart. Reading the current record first matters: it supplies the base for the comparison and
// makes sure the boot snapshot exists before it is used at the end.
int psx_video_apply_live(const PsxHostVideoSettings* wanted)
{
    if (wanted == nullptr) return 0;
    PsxHostVideoSettings cur{};
    psx_video_current(&cur);
    const int live = psx_host_video_live_changes(&cur, wanted);
    int extra = 0;
    const bool netplay = psx_netplay_active() != 0;
    // Fullscreen is handled before the netplay test because it is the one change allowed during
    // netplay. The present cadence is worked out again only when the call returns 0.
    if ((live & VIDEO_LIVE_FULLSCREEN) != 0 &&
        psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, wanted->fullscreen) == 0) {
        apply_present_cadence();
        log_present_cadence();
    }
    if (netplay) {
        // During netplay the other live changes are not carried out; they are reported together as
        // one restart bit.
        if ((live & ~VIDEO_LIVE_FULLSCREEN) != 0) extra = VIDEO_RESTART_NETPLAY;
    } else {
        if ((live & VIDEO_LIVE_RESOLUTION) != 0) {
            // A code that is 0 or unchanged means only the supersampling moved, so the stored code
            // and dynamic flag are applied again with the new value.
            if (wanted->internal_resolution != 0 && wanted->internal_resolution != cur.internal_resolution)
                video_resolution_apply_live(wanted->internal_resolution, wanted->internal_resolution == -2,
                                            wanted->supersample);
            else
                video_resolution_apply_live(g_video_internal_res, g_video_dynres, wanted->supersample);
        }
        if ((live & VIDEO_LIVE_FRAME_GEN) != 0 && g_gl_active) {
            g_frame_generation = wanted->frame_generation != 0;
            gl_renderer_set_frame_generation(g_frame_generation ? 1 : 0);
        }
    }
    // The wish is saved, not what took effect, so a renderer or thread choice that can't change
    // live is there at the next start.
    save_video_keys(*wanted);
    // A copy, so the snapshot stays untouched. Example: started at 720 and changed live to 1080, a
    // wish for 1080 is compared with 1080 and not with 720.
    PsxHostVideoSettings cmp = g_video_boot;
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        cmp.internal_resolution = g_video_res_applied_ir;
        cmp.supersample = g_video_res_applied_ss;
    }
    return extra | psx_host_video_restart_bits_backend(wanted, &cmp, 0);
}

//---- queries ---------------------------------------------------------------------------------------------------
void psx_video_resolution_applied(int32_t* code, int32_t* ss, int32_t* live_capable, int32_t* live_failed)
{
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        if (code != nullptr) *code = g_video_res_applied_ir;
        if (ss != nullptr) *ss = g_video_res_applied_ss;
    }
    if (live_capable != nullptr) *live_capable = g_video_res_live_capable.load();
    if (live_failed != nullptr) *live_failed = g_video_res_live_failed.load();
}

void psx_video_resolution_info(int32_t* code, int32_t* ref_lines, int32_t* requested_scale, int32_t* hidpi,
                               int32_t* win_w, int32_t* win_h, int32_t* px_w, int32_t* px_h)
{
    // Without a window the four sizes are reported as 0.
    int w = 0, h = 0, pw = 0, ph = 0;
    if (sdl_window != nullptr) {
        SDL_GetWindowSize(sdl_window, &w, &h);
        SDL_GetWindowSizeInPixels(sdl_window, &pw, &ph);
    }
    // Gives the code after the order of sources is applied, so dynamic resolution appears here as
    // -1, unlike in psx_video_current.
    if (code != nullptr) *code = effective_internal_resolution();
    if (ref_lines != nullptr) *ref_lines = g_video_ref_lines;
    if (requested_scale != nullptr) *requested_scale = g_video_requested_scale;
    if (hidpi != nullptr) *hidpi = g_video_hidpi_window ? 1 : 0;
    if (win_w != nullptr) *win_w = w;
    if (win_h != nullptr) *win_h = h;
    if (px_w != nullptr) *px_w = pw;
    if (px_h != nullptr) *px_h = ph;
}

// Accepts 64 to 16384 a side, bounds included. Returns 1 once the size is requested, without
// waiting for the window to change.
int psx_debug_window_size(int32_t width, int32_t height)
{
    if (sdl_window == nullptr || width < 64 || width > 16384 || height < 64 || height > 16384) return 0;
    SDL_SetWindowSize(sdl_window, width, height);
    return 1;
}

//---- telemetry ------------------------------------------------------------------------------------------
void psx_video_config_telemetry(VideoConfigTelemetry* out)
{
    if (out == nullptr) return;
    // 2 is OpenGL, 3 Vulkan, 0 headless and 1 the software presenter; an active context is tested
    // before headless.
    out->backend = g_gl_active ? 2 : g_vk_active ? 3 : g_headless ? 0 : 1;
    out->internal_resolution = effective_internal_resolution();
    out->aspect_num = g_video_aspect_num;
    out->aspect_den = g_video_aspect_den;
    // Cross-multiplied to avoid division: 16:9 compares 48 with 36 and is wide, 4:3 compares 12
    // with 12 and is not. An aspect set before the projection engages reports 0.
    out->widescreen = g_ws_engaged && g_video_aspect_num * 3 != g_video_aspect_den * 4 ? 1 : 0;
}

int psx_video_telemetry_capture(const char* path)
{
    // The path must fit 512 bytes with its terminator, so 511 characters is the longest accepted.
    if (path == nullptr || path[0] == '\0' || std::strlen(path) >= 512) return 0;
    // Headless runs and Vulkan are refused with 0; for the others the result is that of
    // present_shot_request.
    if (g_headless || g_vk_active) return 0;
    return present_shot_request(path);
}
