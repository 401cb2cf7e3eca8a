// frontend_api.cpp - the front-end entry points: the setters plug-ins and the
// render passes choose host behaviour with, the notifications save states,
// rewind and the self-check send, and the values diagnostics read.
//
// Design notes
//  (1) A setter checks every argument before it stores anything: a refused
//      call changes nothing and says why on standard error; an accepted one
//      logs its choice on standard output where the choice needs saying.
//      Both return 1 for accepted, 0 for refused.
//  (2) Most values take effect later: when the committed mods are applied at
//      game start or on the next host frame, whose modules read the globals
//      defined here.
//  (3) Forcing vsync off is one rule for every setter that needs it: the
//      wish is cleared and the mod runtime is told, so the log can say the
//      choice is mod-owned.
// Sections: state, plug-in setters, save-state notifications, read-only.
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devices/mdec.h"
#include "disc/cdrom.h"
#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "gpu/gpu_color.h"
#include "video/dynres.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "audio/host_audio.h"
#include "psx_host_frame.h"
#include "input/psx_jogcon_ffb_sdl.h"
#include "psx_host_startup.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_passes.h"
#include "psx_savestate.h"
#include "psx_vk.h"
#include "startup/frontend.h"
#include "startup/host_state.h"
#include "startup/save_places.h"

//---- state ----------------------------------------------------------------------------------------------
static constexpr double k_ntsc_period_ms = 1000.0 / 59.94;

bool     g_smooth_60fps;
uint32_t g_direct_shortcut_allowed;
PsxModRumble g_mod_rumble;
bool     g_mod_native_vblank_rate;
double   g_frame_period_ms = k_ntsc_period_ms;
double   g_guest_frame_period_ms = k_ntsc_period_ms;
int32_t  g_video_vsync = 1;
int32_t  g_frame_interpolation, g_frame_interpolation_fps;
int32_t  g_frame_interpolation_blend;
int32_t  g_frame_interpolation_source;
int32_t  g_video_renderer = 1;
std::string g_bezel_path;
int32_t  g_mod_load_wall_multiplier, g_mod_load_release_frames;
// Divisor -1 lies outside the 0 to 1024 that psx_mod_set_disc_speed stores, so it marks that no
// mod has chosen a disc speed.
int32_t  g_mod_disc_speed_divisor = -1, g_mod_disc_instant_rate;
int32_t  g_mod_controller_mode_override = -1;   // no override
PsxModControllerPolicy g_mod_controller_policy;
uint32_t g_savestate_input_guard_min_until, g_savestate_input_guard_max_until;

static std::vector<PsxModFrameHook> s_frame_hooks;   // in registration order
static HostTicksFn s_ticks;                          // null: SDL's clock

static uint64_t now_ms(void) { return s_ticks != nullptr ? s_ticks() : SDL_GetTicks(); }
void host_frontend_set_ticks(HostTicksFn fn) { s_ticks = fn; }
uint64_t host_frontend_now_ms(void) { return now_ms(); }

// The clock is read once so both deadlines count from the same instant: armed at 10,000 ms they
// become 10,090 and 10,700. Arming again replaces both, which restarts a guard still running.
void host_input_guard_arm(void)
{
    const uint64_t now = now_ms();
    g_savestate_input_guard_min_until = static_cast<uint32_t>(now + 90);
    g_savestate_input_guard_max_until = static_cast<uint32_t>(now + 700);
}

// Puts back the values the definitions above start with, so a default changed there must be
// changed here too. The clock set through host_frontend_set_ticks is kept, and a pinned test time
// survives the reset.
void host_frontend_reset(void)
{
    g_smooth_60fps = false;
    g_direct_shortcut_allowed = 0;
    g_mod_rumble = PsxModRumble{};
    g_mod_native_vblank_rate = false;
    g_frame_period_ms = g_guest_frame_period_ms = k_ntsc_period_ms;
    g_video_vsync = 1;
    g_frame_interpolation = g_frame_interpolation_fps = 0;
    g_frame_interpolation_blend = g_frame_interpolation_source = 0;
    g_video_renderer = 1;
    g_bezel_path.clear();
    g_mod_load_wall_multiplier = g_mod_load_release_frames = 0;
    g_mod_disc_speed_divisor = -1;
    g_mod_disc_instant_rate = 0;
    g_mod_controller_mode_override = -1;
    g_mod_controller_policy = PsxModControllerPolicy{};
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    // Must not happen from inside a frame hook: host_frontend_run_frame_hooks goes on to the count
    // it took before the first call and would index an emptied list.
    s_frame_hooks.clear();
}

void host_frontend_run_frame_hooks(void)
{
    const size_t n = s_frame_hooks.size();   // a hook added meanwhile waits for the next frame
    // Indexed rather than iterated, because a hook that registers another one may make the vector
    // reallocate and would leave an iterator dangling.
    for (size_t i = 0; i < n; i++) s_frame_hooks[i]();
}

//---- plug-in setters, see (1) --------------------------------------------------------------------------------
// See (3).
static void force_vsync_off(void)
{
    g_video_vsync = 0;
    mod_runtime_note_vsync_forced_off();
}

// Duplicates are not filtered: a function registered twice runs twice per frame.
int mod_register_frame_hook(PsxModFrameHook fn)
{
    if (fn == nullptr) return 0;
    s_frame_hooks.push_back(fn);
    return 1;
}

// The result is the stored setting, not accepted or refused: 0 means smoothing is now off.
int psx_smooth_60fps_set(int on)
{
    g_smooth_60fps = on != 0;
    return g_smooth_60fps ? 1 : 0;
}

// One bit per index from 0 to 3, so index 2 adds 0x4. Calls accumulate, and there is no call here
// to withdraw one index; host_frontend_reset clears them together.
int psx_mod_allow_direct_shortcut(uint32_t index)
{
    if (index > 3) return 0;
    g_direct_shortcut_allowed |= 1u << index;
    return 1;
}

int psx_mod_set_rewind_blocked(int blocked)
{
    psx_rewind_set_title_blocked(blocked);
    return 1;
}

int psx_mod_set_savestate_blocked(int blocked)
{
    savestate_set_title_blocked(blocked);
    return 1;
}

int psx_mod_set_host_rumble(uint32_t player, uint32_t small, uint32_t large)
{
    if (player != 0) return 0;
    // During netplay the request is dropped while frames are being resimulated or when the local
    // player is not on port 0. It still returns 1, so a mod gets the same answer whether or not
    // the rumble was stored.
    if (psx_netplay_active() && (psx_netplay_is_resimulating() || psx_netplay_local_port() != 0)) return 1;
    // The small motor is reduced to on or off and the large one is capped, so 300 becomes 255
    // instead of wrapping to 44. The current g_rumble_vblank is stored along with the request.
    g_mod_rumble = PsxModRumble{small != 0, static_cast<uint8_t>(large > 255 ? 255 : large), true, g_rumble_vblank};
    return 1;
}

// Zero passes as a special request that each caller interprets: uncapped for the native rate, the
// display's refresh for interpolation. Any other rate must lie from 60 to 1000, so 59 is refused.
static bool pacing_rate_ok(uint32_t fps) { return fps == 0 || (fps >= 60 && fps <= 1000); }

// Changes the host and guest periods together, so the game's own timing follows the chosen rate,
// unlike psx_mod_set_frame_interpolation.
int psx_mod_set_native_vblank_rate(uint32_t fps)
{
    if (!pacing_rate_ok(fps)) {
        std::fprintf(stderr, "vandrosel: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    g_mod_native_vblank_rate = true;
    // Handled before the division below, which needs a nonzero rate; a period of 0.0 stands for
    // uncapped.
    if (fps == 0) {
        g_frame_period_ms = g_guest_frame_period_ms = 0.0;
        force_vsync_off();
        std::printf("vandrosel: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    // 120 FPS gives 8.3333 ms and turns vsync off. 60 FPS gives 16.6667 ms, slightly shorter than
    // the default 16.6834 ms, and leaves vsync as it was, so it does not restore vsync after an
    // earlier call forced it off.
    g_frame_period_ms = g_guest_frame_period_ms = 1000.0 / fps;
    if (fps != 60) force_vsync_off();
    std::printf("vandrosel: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
                g_frame_period_ms);
    return 1;
}

int psx_mod_set_frame_interpolation(uint32_t fps)
{
    if (!pacing_rate_ok(fps)) {
        std::fprintf(stderr, "vandrosel: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    g_video_renderer = 1;
    force_vsync_off();
    g_frame_interpolation_fps = static_cast<int32_t>(fps);
    // A separate switch is needed because a stored rate of 0 is a valid choice, the display's
    // refresh, and cannot also mean off.
    g_frame_interpolation = 1;
    if (fps > 0)
        std::printf("vandrosel: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                    "remains stock (no motion vectors)\n",
                    fps);
    else
        std::printf("vandrosel: mod selected display-refresh presentation-only temporal blending; guest timing "
                    "remains stock (no motion vectors)\n");
    return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t blend)
{
    static const char* const k_names[3] = {"linear crossfade", "motion-adaptive clarity",
                                           "hold (render passes supply in-between frames)"};
    // This limit also guards the index into k_names, so another blend needs both a name there and
    // a higher limit here.
    if (blend > 2) {
        std::fprintf(stderr, "vandrosel: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    g_frame_interpolation_blend = static_cast<int32_t>(blend);
    // The renderer is told at once, while the interpolation source below is only stored.
    gl_renderer_set_interpolation_blend(g_frame_interpolation_blend);
    std::printf("vandrosel: frame-interpolation blend = %s\n", k_names[blend]);
    return 1;
}

int psx_mod_set_frame_interpolation_source(uint32_t source)
{
    if (source > 1) {
        std::fprintf(stderr, "vandrosel: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    g_frame_interpolation_source = static_cast<int32_t>(source);
    std::printf("vandrosel: frame-interpolation source = %s\n", source == 0 ? "every guest VBlank" : "guest frame flips");
    return 1;
}

int psx_mod_set_auto_skip_fmv(int32_t on)
{
    if (on < 0 || on > 1) {
        std::fprintf(stderr, "vandrosel: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    g_auto_skip_fmv = on;
    std::printf("vandrosel: mod %s automatic FMV skipping\n", on != 0 ? "enabled" : "disabled");
    return 1;
}

// The path is copied into g_bezel_path, so the caller's buffer may go away afterwards. The file is
// not opened here, so acceptance does not mean that the artwork exists.
int psx_mod_set_bezel_artwork(const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        std::fprintf(stderr, "vandrosel: mod rejected empty bezel artwork path\n");
        return 0;
    }
    g_bezel_path = path;
    g_video_renderer = 1;
    std::printf("vandrosel: mod selected bezel artwork %s\n", path);
    return 1;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames)
{
    // Both limits are tested before either value is stored, so one bad argument leaves the earlier
    // pair intact. Zero is accepted for both and equals the state after a reset.
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "vandrosel: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                     multiplier, release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = static_cast<int32_t>(multiplier);
    g_mod_load_release_frames = static_cast<int32_t>(release_frames);
    return 1;
}

int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget)
{
    // Two forms are accepted: a divisor from 1 to 1024, with the budget ignored, or divisor 0 with
    // an instant budget from 1 to 256. So (4, 0) stores 4 and -1, (0, 16) stores 0 and 16, and (0,
    // 0) is refused.
    const bool ok = (divisor >= 1 && divisor <= 1024) || (divisor == 0 && instant_budget >= 1 && instant_budget <= 256);
    if (!ok) {
        std::fprintf(stderr, "vandrosel: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                     instant_budget);
        return 0;
    }
    g_mod_disc_speed_divisor = static_cast<int32_t>(divisor);
    g_mod_disc_instant_rate = divisor > 0 ? -1 : static_cast<int32_t>(instant_budget);
    return 1;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode)
{
    // Only player 0 and modes 1 and 2 are accepted, so a mod cannot hand back the no-override
    // value -1 through this call; host_frontend_reset restores it.
    if (player != 0 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "vandrosel: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override = static_cast<int32_t>(mode);
    return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player, PSXModControllerPolicyFn callback,
                                               uint32_t initial_mode, int configurable)
{
    if (player != 0 || callback == nullptr || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "vandrosel: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    // The callback pointer is kept, so it must remain callable until another policy replaces it or
    // host_frontend_reset clears it.
    g_mod_controller_policy = PsxModControllerPolicy{callback, static_cast<int32_t>(initial_mode), configurable != 0};
    return 1;
}

//---- save-state notifications ----------------------------------------------------------------------------
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok)
{
    char text[96];
    if (is_load) {
        // Slots count from 0 in the code and from 1 for the player: slot 0 reads "Loaded slot 1".
        std::snprintf(text, sizeof text, ok ? "Loaded slot %d" : "Load failed slot %d", slot + 1);
    } else {
        if (ok) psx_savestate_menu_note_slots_changed();
        const char* why = save_places_state_reason();   // said again where the save was to land
        // The known reason replaces the slot number. snprintf cuts the text to the 96-byte buffer,
        // which leaves 82 bytes for the reason after the prefix.
        if (!ok && why[0] != '\0') std::snprintf(text, sizeof text, "Save failed: %s", why);
        else std::snprintf(text, sizeof text, ok ? "Saved slot %d" : "Save failed slot %d", slot + 1);
    }
    char fitted[OSD_TOAST_FIT_BYTES];
    host_osd_fit_toast(text, fitted, sizeof fitted);
    host_osd_push(fitted, 2000);
    // Only a load that succeeded changes the game under the player's hands. After a save or a
    // failed load play continues, so input is not held back.
    if (is_load && ok) {
        psx_local_mouse_reset();
        host_input_guard_arm();
    }
}

// A refusal or a failure's reason names a folder and the system's reason:
// wrapped to the toast's lines rather than cut at the window's edge.
void psx_frontend_on_savestate_refused(int, int, const char* text)
{
    if (text == nullptr) return;
    char fitted[OSD_TOAST_FIT_BYTES];
    host_osd_fit_toast(text, fitted, sizeof fitted);
    host_osd_push(fitted, 3000);
}

// The renderers' copies of VRAM are stale after a restore.
static void restage_renderers(void)
{
    if (g_gl_active) {
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
    }
    if (g_vk_active) vk_renderer_restage_vram_after_savestate();
}

// Resets what was carried over from play before the load: projection, mouse, pacing, audio timing
// and the renderers' VRAM. The input guard is not armed here but in
// psx_frontend_on_savestate_notify.
void psx_frontend_on_savestate_loaded(void)
{
    psx_projection_reset_session();
    psx_local_mouse_reset();
    mod_runtime_on_savestate_loaded();
    host_sw_force_present_after_load();
    dynres_note_settle(2.0);
    host_frame_pacer_reset();
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    restage_renderers();
    post_load_probe_arm();
}

// A smaller set than after a save-state load: mouse, projection, mods and frame pacing are left
// alone. The software present is forced only if at least one sign of a 24-bit picture or a running
// movie or XA stream is found.
void psx_frontend_on_rb_snap_loaded(void)
{
    g_audio_cycle_resync = 1;
    if (gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_fmv_stream_pending() || cdrom_xa_stream_active())
        host_sw_force_present_after_load();
    restage_renderers();
}

//---- read-only --------------------------------------------------------------------------------------------
void debug_get_fmv_config(int32_t* auto_skip, uint32_t* total_table, uint32_t* movie_id, int32_t* no_xa_hold,
                          const char** config_path)
{
    // Each output is optional; a null pointer skips that value.
    if (auto_skip != nullptr) *auto_skip = g_auto_skip_fmv;
    if (total_table != nullptr) *total_table = g_fmv_skip_total_table;
    if (movie_id != nullptr) *movie_id = g_fmv_skip_movie_id;
    if (no_xa_hold != nullptr) *no_xa_hold = g_fmv_skip_no_xa_hold;
    // The text belongs to g_active_config_path and is valid only until that string changes, so a
    // caller that keeps it must copy it.
    if (config_path != nullptr)
        *config_path = g_active_config_path.empty() ? "(null)" : g_active_config_path.c_str();
}
