// mods_apply.cpp - the committed mods entering a new session.
//
// Runs once per session on the main thread, after the mod runtime committed
// the launch's content plan (both the launcher path and the direct path
// come through here), before the machine is built.
//
// Design notes
//  (1) Everything a mod may set through the front-end entry points is reset
//      first, so a choice of the previous session's mods never leaks into
//      this one; only then are the new plan's plug-ins activated, and they
//      set what they want afresh.
//  (2) Values a mod may own are recorded once, as the host had them before
//      any mod ran (the baseline); every later session starts from that
//      record, not from what the last session's mods left behind.
//  (3) A step that fails prints its one line and ends the run (the caller
//      exits with 1); the steps after it do not run.
//  (4) The runtime's steps (its resets, plug-in activation, function
//      overrides, save-state scope) are VandroselV4::mod_runtime_start_session,
//      which psx-harness runs too; only the host's own choices are here.
#include <cstdio>
#include <string>

#include "audio/host_audio.h"
#include "input/local_mouse_sdl.h"
#include "input/mod_controller_source.h"
#include "input/mod_pad_transform.h"
#include "input/pad_shortcuts.h"
#include "input/psx_keybinds.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_passes.h"
#include "psx_pgxp.h"
#include "psx_savestate.h"
#include "psx_widescreen.h"
#include "startup/host_state.h"
#include "video/host_look.h"

//---- state, see (2) ---------------------------------------------------------------------------------------
struct ModBaseline {
    bool    recorded = false;
    int32_t vsync = 1;
    int32_t frame_interpolation = 0, frame_interpolation_fps = 0;
    int32_t auto_skip_fmv = 0;
    double  frame_period_ms = 0.0, guest_frame_period_ms = 0.0;
};
static ModBaseline s_baseline;

int32_t g_host_load_accel_multiplier = 0;       // 0 uncapped when on
int32_t g_host_load_accel_release_frames = 6;

void apply_committed_mods_reset(void) { s_baseline = ModBaseline{}; }

//---- the mods' choices -----------------------------------------------------------------------------------------
static void reset_mod_choices(void)
{
    g_mod_controller_mode_override = -1;
    mod_controller_source_reset();
    mod_pad_transform_reset();
    g_direct_shortcut_allowed = 0;
    g_mod_rumble = PsxModRumble{};
    g_p1_claimed_buttons = 0;
    psx_rewind_set_title_blocked(0);
    savestate_set_title_blocked(0);
    g_mod_controller_policy = PsxModControllerPolicy{nullptr, 1, false};
    g_turbo_audio_sink_enabled.store(g_host_settings.turbo_audio_sink ? 1 : 0, std::memory_order_relaxed);
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    g_host_settings.fast_loading = false;
    g_host_load_accel_multiplier = 0;
    g_host_load_accel_release_frames = 6;
    psx_local_mouse_clear();
    psx_keybinds_clear_session_players();
}

static void restore_mod_baseline(void)
{
    if (!s_baseline.recorded) {
        s_baseline.recorded = true;
        s_baseline.vsync = g_video_vsync;
        s_baseline.frame_interpolation = g_frame_interpolation;
        s_baseline.frame_interpolation_fps = g_frame_interpolation_fps;
        s_baseline.auto_skip_fmv = g_auto_skip_fmv;
        s_baseline.frame_period_ms = g_frame_period_ms;
        s_baseline.guest_frame_period_ms = g_guest_frame_period_ms;
    } else {
        g_video_vsync = s_baseline.vsync;
        g_frame_interpolation = s_baseline.frame_interpolation;
        g_frame_interpolation_fps = s_baseline.frame_interpolation_fps;
        g_auto_skip_fmv = s_baseline.auto_skip_fmv;
        if (g_mod_native_vblank_rate) {
            g_frame_period_ms = s_baseline.frame_period_ms;
            g_guest_frame_period_ms = s_baseline.guest_frame_period_ms;
        }
    }
    g_mod_native_vblank_rate = false;
    g_frame_interpolation_blend = g_frame_interpolation_source = 0;
    g_bezel_path.clear();
}

// What the render passes ask of the host: fast forward and the frame-interpolation setters.
static const RenderPassHostOps k_render_pass_host = {
    psx_presentation_fast_forward, psx_mod_set_frame_interpolation, psx_mod_set_frame_interpolation_blend,
    psx_mod_set_frame_interpolation_source};

// What a previous session's plug-ins left in the widescreen layer and the render passes.
static void reset_mod_presentation(void)
{
    gpu_ws_set_auto_ui_proportional(g_host_settings.ws_auto_ui_proportional ? 1 : 0);
    psx_mod_set_world_scene_predicate(nullptr);
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    g_mod_aspect_num = g_mod_aspect_den = 0;
    psx_projection_reset_session();
    psx_pgxp_session_reset();
    render_pass_set_host_ops(&k_render_pass_host);
    render_pass_reset_session();
}

static void take_mod_load_acceleration(void)
{
    if (g_mod_load_wall_multiplier < 0) return;   // the mods made no choice
    g_host_settings.fast_loading = true;
    g_host_load_accel_multiplier = g_mod_load_wall_multiplier;
    g_host_load_accel_release_frames = g_mod_load_release_frames;
    if (g_mod_load_wall_multiplier > 1) g_turbo_audio_sink_enabled.store(1, std::memory_order_relaxed);
    if (g_mod_load_wall_multiplier == 0)
        std::printf("vandrosel: mod selected uncapped load acceleration (%d release frames)\n",
                    g_mod_load_release_frames);
    else
        std::printf("vandrosel: mod selected %dx load acceleration (%d release frames)\n", g_mod_load_wall_multiplier,
                    g_mod_load_release_frames);
}

//---- the step ---------------------------------------------------------------------------------------------------
bool apply_committed_mods(bool netplay, std::string* why)
{
    reset_mod_choices();   // see (1)
    restore_mod_baseline();
    reset_mod_presentation();
    // The runtime's part, the same sequence psx-harness runs.
    if (!VandroselV4::mod_runtime_start_session(netplay, why)) return false;
    take_mod_load_acceleration();
    return true;
}
