// machine_bringup.cpp - builds the console for one session in its fixed
// order, opens the host's window, sound and input, configures the services
// that act on the running guest and enters the guest.
//
// Design notes
//  (1) Four stages, called by the start-up pipeline in this order; each
//      returns HOST_STAGE_CONTINUE or the exit code of a failure, after its
//      message. Nothing is undone on a failure: the process ends, and the
//      end hooks registered by then (memory cards from the first session on)
//      still run.
//        host_machine_build    session reset, BIOS, memory, renderer, GPU,
//                              devices, disc, roster, disc speed, cards
//        host_front_end_open   SDL, input, audio, window, presenter, or the
//                              headless variants; the vblank callback
//        host_session_prepare  netplay, the CPU context, the BIOS call
//                              plan, the key map, states, traces
//        host_enter_guest      the scheduler; the guest's end (guest_end.cpp)
//  (2) Every renderer that does not come up falls back to the software
//      presenter, and every fallback limits the scale again to the
//      software maximum (4): the OpenGL limit of 32 must never size the
//      software presenter's texture and staging pixels. A window's renderer
//      the host frame cannot present falls back the same way before the
//      window is made; --headless-opengl presents nothing and keeps OpenGL.
//  (3) A headless run never creates a window, a stream or a controller; the
//      host frame still runs at every vblank, unpaced.
// Sections: state, helpers, session reset, renderer, devices and disc, the
// front end, session preparation, guest entry.
#include "startup/machine.h"
#include "startup/save_places.h"
#include "menu/disc_tray.h"
#include "menu/menu_bridge.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config_types.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "frame/fast_forward.h"
#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "gpu/gpu_render.h"
#include "psx_bios_backend.h"
#include "psx_bios_hle.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "audio/host_audio.h"
#include "psx_host_frame.h"
#include "input/controller_slots.h"
#include "input/host_keymap.h"
#include "input/input_text.h"
#include "input/psx_pad_apply.h"
#include "psx_host_startup.h"
#include "psx_icache.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_netplay_mods.h"
#include "startup/netplay_glue.h"
#include "psx_overlay.h"
#include "psx_pgxp.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"
#include "psx_threads.h"
#include "psx_vk.h"
#include "startup/bios_choice.h"
#include "startup/disc_choice.h"
#include "startup/host_env.h"
#include "startup/host_paths.h"
#include "startup/host_state.h"
#include "startup/launcher_glue.h"
#include "startup/startup.h"
#include "user_settings.h"
#include "video/dynres.h"
#include "video/image_file.h"
#include "video/internal_resolution.h"
#include "video/psx_window_icon.h"
#include "video/host_look.h"
#include "video/renderer_limits.h"
#include "video/video_settings.h"

namespace fs = std::filesystem;

//---- state ----------------------------------------------------------------------------------------------
CPUState g_host_cpu;

struct BringupState {
    int32_t     sessions;          // sessions brought up by this process
    int32_t     renderer;          // the backend kind chosen (HOST_RENDERER_*)
    int32_t     scale;             // the internal scale handed to the backend
    std::string disc;              // the session's disc image, empty without one
    HostSessionEnv env;            // the session's switches, read at preparation
};
static BringupState s_up;

void host_machine_reset(void)
{
    s_up = BringupState{};
    psx_cpu_state_init(&g_host_cpu);
}

static const char* session_suffix(void) { return s_up.sessions > 1 ? " (rematch)" : ""; }

//---- helpers ---------------------------------------------------------------------------------------------
const char* host_renderer_name(int32_t kind)
{
    return kind == HOST_RENDERER_OPENGL ? "opengl" : kind == HOST_RENDERER_VULKAN ? "vulkan" : "software";
}

int32_t host_renderer_max_scale(int32_t kind) { return kind == HOST_RENDERER_OPENGL ? 32 : 4; }

int32_t host_clamp_renderer_scale(int32_t scale, int32_t kind)
{
    const int32_t max = host_renderer_max_scale(kind);
    if (scale < 1) return 1;
    if (scale <= max) return scale;
    std::printf("vandrosel: supersampling %dx clamped to %dx (%s maximum)\n", scale, max, host_renderer_name(kind));
    return max;
}

void host_controller_deadzones(int32_t global_setting, int32_t p1_setting, int32_t* global_out, int32_t* p1_out)
{
    auto limit = [](int32_t v) { return v < 0 ? 0 : v > 32767 ? 32767 : v; };
    const int32_t global = global_setting < 0 ? 0xCCD : limit(global_setting);
    const int32_t p1 = p1_setting < 0 ? global : limit(p1_setting);
    *p1_out = p1;
    *global_out = p1;
}

// The primary display's height in pixels, 0 when unknown (SDL video not up).
static int32_t primary_display_lines(void)
{
    if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) == 0) return 0;
    const SDL_DisplayMode* m = SDL_GetCurrentDisplayMode(SDL_GetPrimaryDisplay());
    if (m == nullptr || m->h <= 0) return 0;
    const float d = m->pixel_density > 0 ? m->pixel_density : 1.0f;
    return static_cast<int32_t>(static_cast<float>(m->h) * d + 0.5f);
}

//---- session reset ----------------------------------------------------------------------------------------
static int session_reset(HostLaunchRequest& req)
{
    s_up.disc = req.disc_path.empty() ? std::string() : session_disc_path(fs::path(req.disc_path));
    if (++g_openxr_ready_execution_generation == 0) g_openxr_ready_execution_generation = 1;
    ++s_up.sessions;
    std::printf("vandrosel runtime: loading BIOS from %s%s\n", req.bios_path.c_str(), session_suffix());

    psx_cycles_reset_for_boot();
    present_session_reset();
    psx_netplay_cold_reset();
    s_frame_count = 0;
    g_debug_current_func_addr = 0;
    g_debug_last_store_pc = 0;
    g_call_unit_depth = 0;
    g_psx_dispatch_depth = 0;

    if (!validate_bios_for_launch(fs::path(req.bios_path))) {
        std::fprintf(stderr, "vandrosel: BIOS activate failed for %s%s\n", req.bios_path.c_str(), session_suffix());
        return 1;
    }
    if (s_up.sessions > 1 && psx_bios_active != nullptr)
        std::printf("vandrosel: rematch BIOS activated id=%s bundled=%d deliver_event_ret=0x%x shell_entry=0x%x\n",
                    psx_bios_image.image_id != nullptr ? psx_bios_image.image_id : "?", psx_bios_image.bundled ? 1 : 0,
                    psx_bios_image.deliver_event_ret, psx_bios_image.shell_entry_phys);
    memory_init(req.bios_path.c_str());
    return HOST_STAGE_CONTINUE;
}

//---- renderer ------------------------------------------------------------------------------------------------
static void choose_renderer(const HostLaunchRequest& req)
{
    netplay_presentation_reset();
    gl_renderer_set_cpu_auth_dual(0);   // no dual raster until netplay asks for it
    const int32_t wanted = g_host_settings.renderer;
    int32_t kind = wanted;
    if (req.headless_opengl) kind = HOST_RENDERER_OPENGL;
    else if (g_headless) kind = HOST_RENDERER_SOFTWARE;
    if (kind < HOST_RENDERER_SOFTWARE || kind > HOST_RENDERER_VULKAN) kind = HOST_RENDERER_SOFTWARE;
    gr_set_backend(kind);
    latency_ring_set_backend(host_renderer_name(kind));
    const char* suffix = req.headless_opengl ? " (hidden context)"
                         : g_headless && wanted != HOST_RENDERER_SOFTWARE ? " (headless)"
                                                                          : "";
    std::printf("vandrosel: renderer backend requested: %s%s\n", host_renderer_name(kind), suffix);
    s_up.renderer = kind;
    g_video_renderer = kind;
}

void host_apply_gl_pgxp_options(const HostSettings& h, const HostRendererEnv& env)
{
    gl_renderer_set_pgxp_depth(env.has_pgxp_depth ? env.pgxp_depth : h.pgxp_depth_buffer);
    gl_renderer_set_pgxp_color_perspective(env.has_pgxp_color ? env.pgxp_color : h.pgxp_color_correction);
    gl_renderer_set_pgxp_seam(env.has_pgxp_seam ? env.pgxp_seam : h.pgxp_seam);
    gl_renderer_set_pgxp_depth_threshold(
        static_cast<float>(env.has_pgxp_depth_threshold ? env.pgxp_depth_threshold : h.pgxp_depth_threshold));
}

void host_apply_gl_drawing_options(const HostSettings& h, const HostRendererEnv& env)
{
    gl_renderer_set_accurate_blending((env.has_accurate_blending ? env.accurate_blending : h.accurate_blending) ? 1 : 0);
    gl_renderer_set_dithering(env.has_dithering ? env.dithering : h.dithering);
    gl_renderer_set_fmv_chroma_smoothing((env.has_fmv_chroma ? env.fmv_chroma : h.fmv_chroma_smoothing) ? 1 : 0);
    gl_renderer_set_texture_lod(env.has_texture_lod ? env.texture_lod : h.texture_lod,
                                env.has_aniso ? env.aniso : h.anisotropic_filtering);
    // These have their settings applied elsewhere (the post anti-aliasing
    // with the renderer's context, the title's batching switch, the host
    // look's scan lines); a variable that was set wins.
    if (env.has_aa_mode) gl_renderer_set_post_aa(env.aa_mode);
    if (env.has_texwin_batch) gl_renderer_set_texture_window_batching(env.texwin_batch ? 1 : 0);
    if (env.has_scanlines || env.has_scanline_strength) {
        if (env.has_scanlines) g_video_scanlines = env.scanlines;
        if (env.has_scanline_strength)
            g_video_scanline_strength = static_cast<float>(std::clamp(env.scanline_strength, 0.0, 1.0));
        gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
    }
}

void host_apply_render_threads(const HostSettings& h, const HostRendererEnv& env)
{
    g_render_thread = env.has_render_thread ? env.render_thread : h.render_thread;
    g_present_thread = env.has_present_thread ? env.present_thread : h.present_thread;
    g_frame_generation = env.has_frame_gen ? env.frame_gen : h.frame_generation;
    g_frame_generation_method = env.has_frame_gen_method ? env.frame_gen_method : h.frame_generation_method;
    if (env.has_render_thread_frames) g_render_thread_frames = env.render_thread_frames;
    if (env.has_present_thread_slots) g_present_thread_slots = env.present_thread_slots;
}

// The host video state the live appliers, the widescreen projection and
// dynamic resolution start from: the title's resolution with a plug-in's
// request over it (session_internal_resolution), the environment's override,
// and the look in force (session_host_look), which reaches the renderer and
// the GPU here: scan lines and their strength, the screen model.
static void video_state_from_settings(const HostSettings& h, const HostRendererEnv& env, int32_t ss)
{
    psx_video_session_start();
    g_title_resolution = HostTitleResolution{h.title_resolution, h.dynamic_resolution || h.title_resolution == -2};
    g_title_scale = h.title_scale < 1 ? 1 : h.title_scale;
    g_title_ss_milli = h.title_ss_milli;
    session_internal_resolution();
    g_video_internal_res_env = env.has_internal_resolution ? env.internal_resolution : 0;
    g_video_ss_milli = ss >= 1000 && ss <= 4000 ? ss : 1000;
    g_video_ref_lines = h.resolution_reference_lines > 0 ? h.resolution_reference_lines : 240;
    g_video_match_max_lines = h.match_display_max_lines;
    g_video_ss_disable_at_lines = h.supersample_disable_at_lines;
    g_video_dynres_env = env.has_dynres ? (env.dynres ? 1 : 0) : -1;
    g_video_dynres_min_env = env.has_dynres_min ? env.dynres_min : 0;
    g_video_dynres_min = h.dynamic_resolution_min;
    g_ws_native_wide = h.ws_native_wide;
    g_ws_anchor_addr = h.ws_anchor_addr;
    g_ws_hud_sprt = h.ws_hud_sprt ? 1 : 0;
    g_fov_scale = h.fov_scale;
    g_ws_engaged = false;
    g_ws_projection_mode = -1;
    session_host_look();
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
    gpu_set_screen_kind(static_cast<uint32_t>(g_video_screen));
    psx_host_enh_set_live_applier(host_look_apply_live);
    psx_host_enh_set_resolution_applier(host_resolution_apply_live);
}

// The scale of the internal resolution in force for the primary display
// (capped by the match-display maximum), before the renderer's limit.
static int32_t session_scale(const HostSettings& h, int32_t code, int32_t ss)
{
    if (code == 0) return h.title_scale < 1 ? 1 : h.title_scale;
    int32_t lines = primary_display_lines();
    if (h.match_display_max_lines > 0 && (lines == 0 || lines > h.match_display_max_lines))
        lines = h.match_display_max_lines;
    const int32_t scale = psx_resolve_internal_scale_ss_cap(code, h.resolution_reference_lines, lines, 32, ss, 0);
    return scale < 1 ? 1 : scale;
}

// The precision-geometry session for this run: the settings, a plug-in's
// request and the environment decide; the session's answers replace the
// host's three switches.
static PgxpSessionSettings arm_precision_geometry(bool netplay, bool* from_mod)
{
    HostSettings& h = g_host_settings;
    const PgxpArmConfig cfg{h.geometry_correction ? 1 : 0,
                            h.perspective_texturing ? 1 : 0,
                            h.pgxp_cpu_mode ? 1 : 0,
                            static_cast<float>(h.pgxp_tolerance),
                            h.pgxp_position_fallback ? 1 : 0,
                            h.has_pgxp_tolerance ? 1 : 0,
                            h.has_pgxp_position_fallback ? 1 : 0,
                            h.pgxp_preserve_projection ? 1 : 0,
                            h.pgxp_mod_only ? 1 : 0,
                            netplay ? 1 : 0};
    PgxpSessionSettings s{};
    int32_t report[12] = {};
    psx_pgxp_session_arm(&s, &cfg, report);
    if (s.geometry_correction >= 0) h.geometry_correction = s.geometry_correction != 0;
    if (s.perspective_texturing >= 0) h.perspective_texturing = s.perspective_texturing != 0;
    if (s.cpu_mode >= 0) h.pgxp_cpu_mode = s.cpu_mode != 0;
    *from_mod = report[7] != 0;   // the plug-in's request was taken
    return s;
}

static void apply_video_options(bool netplay)
{
    const HostSettings& h = g_host_settings;
    HostRendererEnv env;
    host_env_read_renderer(&env);
    const int32_t ss = env.has_supersample ? env.supersample_milli : h.title_ss_milli;
    video_state_from_settings(h, env, ss);
    const int32_t code = effective_internal_resolution();
    const int32_t scale = host_clamp_renderer_scale(session_scale(h, code, ss), s_up.renderer);
    s_up.scale = scale;
    gr_set_scale(scale);
    g_video_requested_scale = scale;
    // The look's texture filter; the environment's replaces it, a plug-in's override wins.
    const int32_t filter = env.has_texture_filter ? env.texture_filter : g_video_texfilter;
    gr_set_texture_filter(g_mod_texfilter >= 0 ? g_mod_texfilter : filter);
    bool pgxp_from_mod = false;
    const PgxpSessionSettings pgxp = arm_precision_geometry(netplay, &pgxp_from_mod);
    host_apply_gl_pgxp_options(h, env);

    if (h.geometry_correction || h.perspective_texturing)
        std::printf("vandrosel: geometry correction %s, perspective texturing %s%s%s%s\n",
                    h.geometry_correction ? "on" : "off", h.perspective_texturing ? "on" : "off",
                    pgxp.culling > 0 ? ", precise culling" : "", pgxp_from_mod ? " (PGXP mod)" : "",
                    h.geometry_correction && scale < 2 ? " (needs an internal resolution of 2x or more to be visible)"
                                                       : "");
    host_apply_gl_drawing_options(h, env);   // after the host look, whose scan lines a variable overrides
    // A plug-in that fixed the aspect at its activation (before this) keeps it.
    const bool mod_aspect = g_mod_aspect_num > 0 && g_mod_aspect_den > 0;
    g_video_aspect_num = mod_aspect ? g_mod_aspect_num : h.aspect_num > 0 ? h.aspect_num : 4;
    g_video_aspect_den = mod_aspect ? g_mod_aspect_den : h.aspect_den > 0 ? h.aspect_den : 3;
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    vk_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4)
        std::printf("vandrosel: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_aspect_num,
                    g_video_aspect_den, h.ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                    h.ws_anchor_addr != 0 ? " + sprite tags" : "", h.ws_hud_sprt ? " + HUD squash" : "");
    if (code != 0) {
        char label[32];
        const char* named = code == 1 ? "Native" : code == 720 ? "720p" : code == 1080 ? "1080p" : code == 1440 ? "1440p"
                            : code == 2160 ? "4K" : code == 2880 ? "5K" : code == 4320 ? "8K"
                            : code == -1 ? "Match display" : code == -2 ? "Auto" : nullptr;
        if (named == nullptr) std::snprintf(label, sizeof label, "%d lines", code);
        const int32_t ref = h.resolution_reference_lines > 0 ? h.resolution_reference_lines : 240;
        if ((code == -1 || code == -2) && scale <= 1)
            std::printf("vandrosel: internal resolution %s (reference %d lines): measured when the game window opens\n",
                        named != nullptr ? named : label, ref);
        else
            std::printf("vandrosel: internal resolution %s (reference %d lines): %dx requested\n",
                        named != nullptr ? named : label, ref, scale);
    }
    if (scale >= 2 || filter != 0)
        std::printf("vandrosel: supersampling %dx (antialiasing %s, texture filter %s)\n", scale,
                    g_video_aa ? "on" : "off", filter != 0 ? "bilinear" : "nearest");
    if (g_video_screen >= 1 && g_video_screen <= 3)
        std::printf("vandrosel: screen-colour model %s\n",
                    g_video_screen == 1 ? "crt" : g_video_screen == 2 ? "composite" : "trinitron");
}

//---- devices and disc ------------------------------------------------------------------------------------------
static void bring_up_player_one(const HostLaunchRequest& req)
{
    if (req.netplay.enabled != 0) {
        sio_netplay_canonicalize_session_pads();
        return;
    }
    set_player_device(req.p1_device.c_str(), req.controller_mode);
    const bool has_device = !req.p1_device.empty() && req.p1_device != "none";
    if (has_device || dev_any_input_enabled()) {
        sio_connect_pad(0);
        sio_set_pad_sticks(0, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_config_capable(0, req.controller_mode != 2 ? 1 : 0);
    }
}

// The drive could not open an image the checks had accepted: the reader is
// asked again for a reason the player can mend (an empty data file, a damaged
// SBI file), which then stands in for the general advice about cue sheets.
// `selected` is the file the player picked, which may differ from the image.
static int refuse_unmounted_disc(const std::string& selected)
{
    const VandroselV4::DiscPathResolution r = VandroselV4::resolve_disc_path(fs::path(selected));
    PS1::ISOReader probe;
    const std::string why =
        !r.mount_path.empty() && !probe.Open(r.mount_path.string()) ? probe.OpenError() : std::string();
    std::string text = "The disc image was found, but the CD-ROM drive could not mount it, so the game would boot "
                       "with an empty drive.";
    if (!why.empty()) text += "\n\n" + why;
    text += disc_path_lines(fs::path(selected), r.mount_path, false);   // the drive mounted nothing
    if (!r.message.empty()) text += "\n\n" + r.message;
    if (why.empty())
        text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
                "directly also works.";
    launcher_warning("Disc Could Not Be Mounted", text.c_str());
    return 1;
}

// What the mod runtime asks about the disc in the drive while a roster exists.
static const char* roster_mounted_path(void) { return cdrom_disc_roster_path(cdrom_disc_selected()); }
static int roster_mounted_index(void) { return cdrom_disc_selected(); }

int32_t host_set_up_roster(const std::vector<fs::path>& discs, const std::string& disc, int32_t remembered)
{
    if (discs.size() <= 1) {
        mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
        return 0;
    }
    std::vector<std::string> ready;
    ready.reserve(discs.size());
    for (const fs::path& d : discs) ready.push_back(normalize_disc_path_for_launch(d).string());
    std::vector<fs::path> ready_paths(ready.begin(), ready.end());
    const int32_t index = roster_index_for_disc(ready_paths, fs::path(disc));
    const int32_t number = index >= 0 ? index + 1 : remembered;
    std::vector<const char*> texts;
    for (const std::string& r : ready) texts.push_back(r.c_str());
    cdrom_disc_roster_set(texts.data(), static_cast<int32_t>(texts.size()), number);
    mod_runtime_set_mounted_disc_resolver(roster_mounted_path, roster_mounted_index);
    return number;
}

// The disc tray's host hook: a change to another disc is remembered for the
// session and for the next run (settings.toml: read whole, the disc path and
// number changed, written back) and shown on screen.
struct DiscTrayHookState {
    int32_t     disc;       // the disc in the drive, from 1
    std::string path;       // its image
    fs::path    settings;   // settings.toml; empty: nothing is written
};
static DiscTrayHookState s_tray;

static void disc_tray_changed(void*, int32_t disc, const char* path, int32_t)
{
    s_tray.disc = disc;
    s_tray.path = path != nullptr ? path : "";
    if (!s_tray.settings.empty()) {
        VandroselV4::UserSettings u = VandroselV4::load_user_settings(s_tray.settings);
        if (u.parse_failed) {
            // Writing over a file that cannot be read would lose the player's other settings.
            std::fprintf(stderr, "vandrosel: disc %d not remembered: %s cannot be read\n", disc,
                         s_tray.settings.string().c_str());
        } else {
            u.has_disc_path = true;
            u.disc_path = fs::path(s_tray.path);
            u.has_disc_selected = true;
            u.disc_selected = disc;
            std::string err;
            if (!VandroselV4::save_user_settings(s_tray.settings, u, &err))
                std::fprintf(stderr, "vandrosel: disc %d not remembered: %s\n", disc, err.c_str());
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "Disc %d inserted", disc);
    host_osd_push(text, 2500);
}

// A committed mod that does not apply to the game (its expected bytes differ
// from the disc's or the program's), said where the player looks and in the
// log, since the Mods page still shows it switched on.
static void show_mod_notice(const char* text)
{
    std::fprintf(stderr, "vandrosel: %s\n", text);
    char fitted[OSD_TOAST_FIT_BYTES];
    host_osd_fit_toast(text, fitted, sizeof fitted);
    host_osd_push(fitted, 8000);
}

void host_install_disc_tray_hook(int32_t disc, const std::string& path, const fs::path& settings)
{
    s_tray = DiscTrayHookState{disc, path, settings};
    psx_disc_tray_set_host_hook(disc_tray_changed, nullptr);
}

static void set_disc_speed(void)
{
    const HostSettings& h = g_host_settings;
    int32_t divisor = h.disc_speed == "instant" ? 0 : h.disc_speed == "4x" ? 4 : h.disc_speed == "2x" ? 2 : 1;
    if (g_mod_disc_speed_divisor >= 0) divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    int32_t budget = 0;
    if (g_mod_disc_instant_rate > 0) budget = g_mod_disc_instant_rate;
    else if (h.has_instant_max_per_frame && h.instant_max_per_frame > 0) budget = h.instant_max_per_frame;
    if (budget > 0) cdrom_set_instant_rate(budget);
    if (divisor != 1)
        std::printf("vandrosel: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_rate());
}

int host_machine_build(HostLaunchRequest& req)
{
    int r = session_reset(req);
    if (r != HOST_STAGE_CONTINUE) return r;

    choose_renderer(req);
    gpu_init();
    apply_video_options(req.netplay.enabled != 0);

    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();
    bring_up_player_one(req);
    if (g_audio_spu_hq) {   // the title's high-quality SPU output, or the Enhanced Audio feature
        spu_shadow_set_enabled(1);
        std::printf("vandrosel: SPU float-shadow enabled (verified-enhancement)\n");
    }
    spu_init();

    cdrom_init(s_up.disc.empty() ? nullptr : s_up.disc.c_str());
    if (!s_up.disc.empty() && !cdrom_has_disc())
        return refuse_unmounted_disc(disc_choice_picked_path(fs::path(req.disc_path)).string());
    const int32_t disc_number = host_set_up_roster(g_host_settings.discs, s_up.disc, req.disc_number);
    if (disc_number != 0) req.disc_number = disc_number;
    psx_disc_tray_reset_session();
    host_install_disc_tray_hook(req.disc_number, s_up.disc, g_lnch_settings_path);
    psx_runtime_menu_init();   // the fallback game menu of a multi-disc game
    for (const VandroselV4::RuntimeConfig::WarmCdRoute& w : g_host_settings.warm_cd_routes)
        if (cdrom_register_warm_route(w.arm_lba, w.lbas.data(), static_cast<int32_t>(w.lbas.size()),
                                      w.instant_max_per_frame))
            std::printf("vandrosel: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", w.arm_lba,
                        w.lbas.size(), w.instant_max_per_frame);

    if (!s_up.disc.empty()) {
        const VandroselV4::DiscIdentity id = VandroselV4::identify_disc(
            fs::path(s_up.disc), g_host_settings.expected_serial, g_host_settings.expected_crc,
            g_host_settings.has_expected_crc, false, nullptr);
        if (!id.region.empty())
            std::printf("vandrosel: disc region %s (serial %s)\n", id.region.c_str(), id.boot_serial.c_str());
        gpu_set_power_on_video_mode(id.region == "PAL" ? 1 : 0);
        sync_guest_cadence_to_video_standard();
    }
    if (!req.config_path.empty())
        arm_text_image_guard(g_host_settings.title_exe_path.string(), g_host_settings.load_address, s_up.disc);
    mod_runtime_set_notice_hook(show_mod_notice);
    mod_runtime_enable_disc_patches();
    set_disc_speed();

    const std::string dir = req.memcard_dir.string();
    const std::string card0 = req.card_path[0].string(), card1 = req.card_path[1].string();
    const PsxMemcardSlotOptions cards[2] = {{card0.empty() ? nullptr : card0.c_str(), req.card_inserted[0] ? 1 : 0},
                                            {card1.empty() ? nullptr : card1.c_str(), req.card_inserted[1] ? 1 : 0}};
    memcard_init_slots(dir.empty() ? nullptr : dir.c_str(), cards);
    // The log line names the files; the player is told too, once for both cards.
    int held = 0, first_held = 0;
    for (int slot = 1; slot >= 0; slot--) {
        const PsxMemcardSlotState st = memcard_slot_state(slot);
        if (st != MEMCARD_SLOT_READ_ONLY && st != MEMCARD_SLOT_HELD_ELSEWHERE) continue;
        held++;
        first_held = slot;
    }
    if (held != 0) {
        char text[96], fitted[OSD_TOAST_FIT_BYTES];
        if (held == 2)
            std::snprintf(text, sizeof text, "Memory cards 1 and 2 are in use elsewhere: saves are not written");
        else
            std::snprintf(text, sizeof text, "Memory card %d is in use elsewhere: saves are not written", first_held + 1);
        host_osd_fit_toast(text, fitted, sizeof fitted);
        host_osd_push(fitted, 8000);
    }
    const bool inserted[2] = {req.card_inserted[0], req.card_inserted[1]};
    save_places_check(exe_dir_from_argv(req.argv0()), req.memcard_dir, inserted);
    return HOST_STAGE_CONTINUE;
}

//---- the front end -----------------------------------------------------------------------------------------------
// What the OpenGL presenter asks of the host frame: the screenshot request,
// whether vsync paces every vblank, and the menu overlay it draws over the picture.
static void install_gl_present_hooks(void)
{
    static const GlPresentHostHooks k_hooks = {present_shot_take, present_shot_done, psx_present_vsync_owns_cadence,
                                               psx_host_menu_overlay_image};
    gl_renderer_set_present_host_hooks(&k_hooks);
}

// What the Vulkan presenter asks of the host frame: the screenshot request
// and the menu overlay it copies over the picture.
static void install_vk_present_hooks(void)
{
    static const VkPresentHostHooks k_hooks = {present_shot_take, present_shot_done, psx_host_menu_overlay_image};
    vk_renderer_set_present_host_hooks(&k_hooks);
}

// See (2): every renderer that did not come up leaves the software presenter.
static void fall_back_to_software(void)
{
    g_gl_active = g_vk_active = false;
    gr_set_backend(HOST_RENDERER_SOFTWARE);
    latency_ring_set_backend(host_renderer_name(HOST_RENDERER_SOFTWARE));
    s_up.renderer = HOST_RENDERER_SOFTWARE;
    g_video_renderer = HOST_RENDERER_SOFTWARE;
    s_up.scale = host_clamp_renderer_scale(s_up.scale, HOST_RENDERER_SOFTWARE);
    gr_set_scale(s_up.scale);
}

static int open_window(void)
{
    const HostSettings& h = g_host_settings;
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
    if (s_up.renderer == HOST_RENDERER_OPENGL) {
        configure_core_gl_context_attributes();
        flags |= SDL_WINDOW_OPENGL;
        // The picture is drawn at the display's own pixels when the scale can
        // use them: a scale of 2 or more, or a resolution that follows the display.
        g_video_hidpi_window = g_video_scale_applies && (s_up.scale >= 2 || effective_internal_resolution() == -1);
        if (g_video_hidpi_window) flags |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
    } else if (s_up.renderer == HOST_RENDERER_VULKAN) {
        flags |= SDL_WINDOW_VULKAN;
    }
    if (g_hidden_window) flags |= SDL_WINDOW_HIDDEN;
    int32_t w = static_cast<int32_t>(h.window_width), hgt = 0;
    clamp_window_aspect(&w, &hgt, g_video_aspect_num, g_video_aspect_den);
    sdl_window = SDL_CreateWindow(h.window_title.c_str(), w, hgt, flags);
    if (sdl_window == nullptr && (flags & SDL_WINDOW_VULKAN)) {
        // SDL makes a Vulkan window only when it can load Vulkan: without it
        // the window is made plain, and the renderer's bring-up says why it
        // gives way to the software presenter.
        sdl_window = SDL_CreateWindow(h.window_title.c_str(), w, hgt, flags & ~SDL_WINDOW_VULKAN);
    }
    if (sdl_window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return 1;
    }
    psx_apply_window_icon(sdl_window, g_main_argc > 0 ? g_main_argv[0] : nullptr);
    // The settings' kind is also the one the full-screen key switches to, and
    // the start goes through the same switch, so the key's first press finds
    // the mode the window is in (and the windowed size to come back to): an
    // exclusive start takes a display mode, a borderless one the display's bounds.
    g_fullscreen = h.fullscreen <= 2 ? static_cast<int32_t>(h.fullscreen) : 0;
    if (g_fullscreen != 0 && !g_hidden_window) {
        if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, g_fullscreen) != 0)
            std::fprintf(stderr, g_fullscreen == 2 ? "Exclusive fullscreen setup failed: %s\n"
                                                   : "Fullscreen setup failed: %s\n",
                         SDL_GetError());
        else if (g_fullscreen == 2)
            std::printf("vandrosel: fullscreen exclusive\n");
    }
    refresh_host_display_cadence(1, 1);
    return HOST_STAGE_CONTINUE;
}

//---- the OpenGL renderer's context -----------------------------------------------------------------------------
// The OpenGL window's own measure of the internal resolution: the code in
// force read against the window's display, when it follows the display or a
// supersampling threshold depends on that display.
static void measure_resolution_on_window(void)
{
    const int32_t code = effective_internal_resolution();
    if (!g_video_scale_applies || code == 0 || (code != -1 && g_video_ss_disable_at_lines <= 0)) return;
    const int32_t lines = host_display_lines_capped(sdl_window);
    const bool ss_off =
        g_video_ss_disable_at_lines > 0 && psx_sdl_display_pixel_height(sdl_window) >= g_video_ss_disable_at_lines;
    const int32_t ss = ss_off ? 1000 : g_video_ss_milli;
    const int32_t scale =
        psx_resolve_internal_scale_ss_cap(code, g_video_ref_lines, lines, 32, ss, g_video_match_max_lines);
    s_up.scale = scale < 1 ? 1 : scale;
    gr_set_scale(s_up.scale);
    g_video_requested_scale = s_up.scale;
    const char* label = psx_ir_preset_label(code);
    std::printf("vandrosel: internal resolution %s: %d px -> %dx requested (supersample %.3gx)\n",
                label != nullptr ? label : "custom", lines, s_up.scale, static_cast<double>(ss) / 1000.0);
}

static bool dynres_wanted(void) { return g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres; }

// The post effects the renderer builds with its context: post anti-aliasing
// (PSX_AA_MODE wins over the setting), bloom and the post shader (their
// variables win inside the renderer). A preset that cannot be read is
// reported by name and leaves the picture without it.
static void set_post_effects(void)
{
    const HostSettings& h = g_host_settings;
    HostRendererEnv env;
    host_env_read_renderer(&env);
    gl_renderer_set_post_aa(env.has_aa_mode ? env.aa_mode : h.antialiasing_mode);
    gl_renderer_set_bloom(h.bloom);
    const std::string shader = h.post_shader.string();
    gl_renderer_set_post_shader(shader.c_str());
}

// The bezel artwork a plug-in chose, drawn around the picture where it
// leaves a border. A file that cannot be used is reported; the run goes on.
static void load_bezel(void)
{
    if (g_bezel_path.empty()) return;
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    std::string why;
    if (!host_image_load_rgba(g_bezel_path, &px, &w, &h, &why)) {
        std::printf("vandrosel: bezel artwork not loaded: %s\n", why.c_str());
        return;
    }
    if (gl_renderer_set_bezel(px.data(), w, h) == 0) {
        std::printf("vandrosel: bezel artwork not loaded: %s: the renderer has no context\n", g_bezel_path.c_str());
        return;
    }
    std::printf("vandrosel: bezel artwork %dx%d from %s\n", w, h, g_bezel_path.c_str());
}

// Frame interpolation the settings or an environment variable asked for
// (a plug-in's choice is already in the host values); the renderer then
// blends at the display's refresh or the chosen rate.
static void apply_frame_interpolation(void)
{
    const HostSettings& h = g_host_settings;
    if (h.frame_interpolation) {
        g_frame_interpolation = 1;
        g_frame_interpolation_fps = h.frame_interpolation_fps;
    }
    if (g_frame_interpolation == 0 || !g_gl_active) return;
    const double source_hz = g_frame_period_ms > 0.0 ? 1000.0 / g_frame_period_ms : 0.0;
    gl_renderer_set_interpolation(1, g_host_refresh_hz.load(std::memory_order_relaxed),
                                  static_cast<double>(g_frame_interpolation_fps), source_hz,
                                  g_frame_interpolation_blend);
    gl_renderer_set_interpolation_source(g_frame_interpolation_source);
    apply_present_cadence();   // blending paces the presents: no synchronised swaps
}

// The OpenGL context of the game window with what must be in place before
// and after it comes up; false when it did not (the caller falls back).
static bool open_gl_context(const HostLaunchRequest& req)
{
    measure_resolution_on_window();
    gl_renderer_set_swap_interval(g_swap_interval);
    if (dynres_wanted() && g_video_scale_applies) gl_renderer_set_dynamic_resolution(1);
    set_post_effects();
    install_gl_present_hooks();
    if (gl_renderer_init_context(sdl_window) == 0) return false;
    g_gl_active = true;
    dynres_setup();
    PsxHostVideoSettings boot{};
    psx_video_current(&boot);   // the boot record the in-game menu compares with
    // The in-game menu provider draws on the OpenGL target; other presenters get none.
    morvex_overlay_setup(req.argv0(), g_host_settings.title_name.c_str(), true, g_headless, sdl_window,
                         SDL_GL_GetCurrentContext());
    load_bezel();
    return true;
}

// The software presenter: renderer, logical canvas, staging pixels, texture.
static int open_software_presenter(void)
{
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
    if (sdl_renderer != nullptr) {
        if (g_swap_interval >= 1) SDL_SetRenderVSync(sdl_renderer, 1);
    } else {
        sdl_renderer = SDL_CreateRenderer(sdl_window, nullptr);
        if (sdl_renderer == nullptr) {
            std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
            return 1;
        }
    }
    psx_window_fullscreen_refit(sdl_window, &s_window_fullscreen);
    g_video_scale = s_up.scale;
    host_sw_set_logical_presentation(g_video_scale);
    const int32_t unit = g_video_scale < 4 ? g_video_scale : 4;
    if (!ensure_sdl_pixel_buf_capacity(static_cast<uint64_t>(unit) * unit * HOST_STAGING_UNIT_PIXELS)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", unit);
        return 1;
    }
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    640 * g_video_scale, 576 * g_video_scale);
    if (sdl_texture == nullptr) {
        std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", SDL_GetError());
        return 1;
    }
    sdl_texture_width = 640 * g_video_scale;
    sdl_texture_height = 576 * g_video_scale;
    SDL_SetTextureScaleMode(sdl_texture, g_video_aa ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    return HOST_STAGE_CONTINUE;
}

static void set_sdl_hints(void)
{
    SDL_SetHint("SDL_RENDER_SCALE_QUALITY", g_video_aa ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ENHANCED_REPORTS, "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
}

static int open_windowed_front_end(HostLaunchRequest& req)
{
    set_sdl_hints();
    const SDL_InitFlags want = SDL_INIT_VIDEO | SDL_INIT_GAMEPAD;
    if ((SDL_WasInit(want) & want) != want && !SDL_InitSubSystem(want)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    load_input_config(req.argv0());
    int32_t global = 0, p1 = 0;
    host_controller_deadzones(req.global_deadzone, req.p1_deadzone, &global, &p1);
    g_players[0].deadzone = p1;
    controller_deadzone = global;
    refresh_player_devices();

    sdl_audio_session_open(false, g_host_settings.audio_buffer_ms);

    // See (2): a renderer the host frame cannot present would leave the
    // window black, so it gives way before the window is made.
    if (!host_frame_presents_backend(s_up.renderer)) {
        std::printf("vandrosel: no %s presenter in this build; presenting through the software presenter\n",
                    host_renderer_name(s_up.renderer));
        fall_back_to_software();
    }
    int r = open_window();
    if (r != HOST_STAGE_CONTINUE) return r;
    if (s_up.renderer == HOST_RENDERER_OPENGL) {
        if (open_gl_context(req)) apply_frame_interpolation();
        else fall_back_to_software();
    } else if (s_up.renderer == HOST_RENDERER_VULKAN) {
        vk_renderer_set_present_mode(g_swap_interval);
        install_vk_present_hooks();
        if (vk_renderer_init_context(sdl_window) != 0) g_vk_active = true;
        else fall_back_to_software();
    }
    if (!g_gl_active && !g_vk_active) r = open_software_presenter();
    else g_video_scale = s_up.scale;
    if (r != HOST_STAGE_CONTINUE) return r;
    log_present_cadence();
    renderer_limits_note(s_up.renderer);   // the renderer is final: what it cannot draw is named once
    return r;
}

static int open_hidden_gl(void)
{
    if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) == 0 && !SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "vandrosel: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
        return 1;
    }
    configure_core_gl_context_attributes();
    g_hidden_gl_window = SDL_CreateWindow("vandrosel hidden OpenGL validation", 640, 480,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (g_hidden_gl_window == nullptr) {
        std::fprintf(stderr, "vandrosel: hidden OpenGL window failed: %s\n", SDL_GetError());
        return 1;
    }
    gl_renderer_set_swap_interval(0);
    set_post_effects();
    install_gl_present_hooks();
    if (gl_renderer_init_context(g_hidden_gl_window) == 0 || gr_backend() != HOST_RENDERER_OPENGL) {
        std::fprintf(stderr, "vandrosel: hidden OpenGL validation unavailable; refusing fallback\n");
        return 1;
    }
    g_gl_active = true;
    g_headless_opengl = true;
    std::printf("vandrosel: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
    return HOST_STAGE_CONTINUE;
}

int host_front_end_open(HostLaunchRequest& req)
{
    // g_video_aa is the look's smoothing, set at the start of play (session_host_look).
    g_swap_interval = g_host_settings.vsync;
    latency_ring_set_present_mode(g_swap_interval);
    g_video_vsync = g_host_settings.vsync;
    g_low_latency_input = g_host_settings.low_latency_input;
    HostRendererEnv env;
    host_env_read_renderer(&env);
    host_apply_render_threads(g_host_settings, env);
    int r = HOST_STAGE_CONTINUE;
    if (req.headless_opengl) {
        r = open_hidden_gl();
        if (r == HOST_STAGE_CONTINUE) sdl_audio_session_open(true, g_host_settings.audio_buffer_ms);
    } else if (g_headless) {
        sdl_audio_session_open(true, g_host_settings.audio_buffer_ms);
        std::printf("vandrosel: headless frontend enabled\n");
    } else {
        r = open_windowed_front_end(req);
    }
    if (r != HOST_STAGE_CONTINUE) return r;
    gpu_set_vblank_callback(sdl_vblank_present);
    return HOST_STAGE_CONTINUE;
}

//---- session preparation ------------------------------------------------------------------------------------------
// Netplay has no transport in this build, so every start fails with
// the player's text (netplay_start_failed); the refusals before it still name
// what is missing.
static int start_netplay(HostLaunchRequest& req)
{
    if (req.netplay.enabled == 0) return HOST_STAGE_CONTINUE;
    const VandroselV4::NetplayDiscExpect expect = netplay_expect_for_disc(fs::path(s_up.disc));
    const VandroselV4::DiscIdentity id =
        VandroselV4::identify_disc(fs::path(s_up.disc), std::string(), 0, false, false, &expect);
    if (!id.toc_available || id.toc_fingerprint.empty()) {
        std::fprintf(stderr, "vandrosel: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the "
                             "supported .cue dump)\n");
        return 1;
    }
    if (!id.netplay_ok) {
        std::fprintf(stderr, "vandrosel: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                     id.netplay_error.empty() ? "TOC fingerprint missing or policy failed" : id.netplay_error.c_str());
        return 1;
    }
    PsxNetplayConfig& np = req.netplay;
    if (np.bind[0] == '\0') {
        std::fprintf(stderr, "vandrosel: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' session=%u)\n",
                     np.bind, np.peer, np.match_id);
        return 1;
    }
    np.input_player = 0;
    np.slots = 1;
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    const uint32_t cycle_scale = psx_guest_cycle_scale_config();
    const std::string profile = netplay_match_profile(
        g_host_settings.content_negotiation, np.transport == 2, caps != nullptr && caps->valid != 0,
        g_host_settings.content_negotiation ? VandroselV4::mod_runtime_plan_fingerprint_portable() : std::string(),
        cycle_scale, g_host_settings.gcs_batch);
    std::snprintf(np.match_profile, sizeof np.match_profile, "%s", profile.c_str());
    if (cycle_scale != 1)
        std::printf("vandrosel: netplay requires guest_cycle_scale %u, batch profile %d on every peer\n", cycle_scale,
                    g_host_settings.gcs_batch ? 1 : 0);
    const int32_t rc = psx_netplay_start(&np);
    if (rc == 0) {
        apply_netplay_local_viewport_aspect(true);
        std::fprintf(stderr,
                     "vandrosel: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
                     "session=%u\n",
                     psx_netplay_transport_name(), np.slot, np.input_player, np.delay, np.force_turn != 0 ? 1 : 0,
                     np.bind, std::strcmp(psx_netplay_transport_name(), "ice") == 0 ? "(ice)" : np.peer, np.match_id);
        std::fprintf(stderr, "vandrosel: netplay waiting for peer START + tick-0 admit\xE2\x80\xA6\n");
        netplay_barrier_admit(-1);
        return HOST_STAGE_CONTINUE;
    }
    // From the lobby the soft exit recorded the return: start-up goes on, and
    // the guest entry sees the request and tears the session down instead of
    // running the guest. Otherwise the process ends with code 1.
    const int code = netplay_start_failed(rc, &np);
    return code >= 0 ? code : HOST_STAGE_CONTINUE;
}

static void prepare_cpu(void)
{
    std::memset(&g_host_cpu, 0, sizeof g_host_cpu);
    psx_icache_reset();
    psx_cpu_state_init(&g_host_cpu);
    g_host_cpu.pc = 0xBFC00000u;
    g_host_cpu.cop0[PSX_COP0_SR] = 0x00400000u;
    memory_set_sr_ptr(&g_host_cpu.cop0[PSX_COP0_SR]);
}

static void plan_bios_calls(HostLaunchRequest& req)
{
    const HostSessionEnv& e = s_up.env;
    PsxBiosHlePlanInput in{};
    in.event_hle_requested = (e.has_bios_hle ? e.bios_hle : g_host_settings.bios_hle) ? 1 : 0;
    in.keep_intro = (e.has_keep_intro ? e.keep_intro : g_host_settings.bios_hle_keep_intro) ? 1 : 0;
    in.fast_boot_requested = g_host_settings.fast_boot ? 1 : 0;
    in.image_supports_event_hle = psx_bios_image.deliver_event_ret != 0 ? 1 : 0;
    in.image_supports_boot_skip = psx_bios_image.shell_entry_phys != 0 ? 1 : 0;
    in.entry_pc_known = req.entry_point != 0 ? 1 : 0;
    const PsxBiosHlePlan plan = psx_bios_hle_plan(in);
    const char* image = psx_bios_image.image_id != nullptr ? psx_bios_image.image_id : "?";
    if (plan.event_hle_unsupported)
        std::printf("vandrosel: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls "
                    "stay LLE\n",
                    image);
    if (plan.boot_skip_unsupported)
        std::printf("vandrosel: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
                    image);
    psx_bios_hle_configure(plan.event_hle_on, plan.boot_skip_on);
    std::printf("vandrosel: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                plan.boot_skip_on ? "HLE (shell skipped)" : "LLE (real intro)", image);
}

// The config.ini beside the program, else the working folder's. Whatever is
// there goes to the reader, which names a file it does not read (a FIFO, a
// folder, one too large) and keeps the defaults; only a missing one is
// passed over.
static void load_key_map(const HostLaunchRequest& req)
{
    const fs::path beside = exe_dir_from_argv(req.argv0()) / "config.ini";
    if (!input_text_file_missing(beside)) {
        host_keymap_load(beside.string().c_str());
    } else if (!input_text_file_missing("config.ini")) {
        host_keymap_load("config.ini");
    } else {
        host_keymap_load(nullptr);
    }
}

// Save states and rewind belong to a title configuration (they are keyed by
// the game's entry point): without one, the switches that ask for them are
// named with the reason rather than dropped without a word.
static void note_switches_without_states(const HostLaunchRequest& req)
{
    const HostSessionEnv& e = s_up.env;
    const char* why = req.config_path.empty() ? "this run has no title configuration (game.toml)"
                                              : "the title configuration gives no entry point";
    if (e.load_slot_state != 0)
        std::fprintf(stderr, "vandrosel: PSX_LOAD_SLOT=%s ignored: save states need the game's entry point, and %s\n",
                     e.load_slot_text != nullptr ? e.load_slot_text : "", why);
    const char* rewind = host_env_value("PSX_REWIND");
    if (rewind != nullptr && rewind[0] != '0')
        std::fprintf(stderr, "vandrosel: PSX_REWIND=%s ignored: rewind needs the game's entry point, and %s\n", rewind,
                     why);
}

static void configure_states(HostLaunchRequest& req)
{
    // The notices are installed whether or not states can be configured: a
    // title without an entry point still opens the menu, and its refusals
    // ("Save states are not available yet") must reach the screen.
    static const PsxSavestateFrontend k_frontend{psx_frontend_on_savestate_refused, psx_frontend_on_savestate_notify,
                                                 psx_frontend_on_savestate_loaded};
    savestate_set_frontend(&k_frontend);   // the player sees the notices as toasts
    static const PsxInputFrontend k_input{host_keymap_label, psx_pad_apply_to_sio};
    psx_state_set_input_frontend(&k_input);   // key hints in the menus, replayed pads through the host's pad path
    if (req.entry_point == 0) {
        note_switches_without_states(req);
        return;
    }
    const uint32_t checksum = memory_get_bios_checksum();
    savestate_set_disc_scope(g_host_settings.discs.size() > 1 ? req.disc_number : 0);
    const PsxBiosBackend* bundled = psx_bios_bundled();
    const uint32_t builtin = bundled != nullptr && bundled->image != nullptr ? bundled->image->image_wordsum : 0;
    savestate_configure(req.memcard_dir.string().c_str(), checksum, req.entry_point,
                        psx_bios_image.bundled ? "openbios" : "scph1001", builtin);
    // The Rewind feature's request (session_host_look): on with its depth and
    // interval, else off; PSX_REWIND and its companions still win.
    psx_rewind_set_enabled(g_rewind_enabled ? 1 : 0);
    psx_rewind_set_depth(static_cast<uint32_t>(g_rewind_depth));
    psx_rewind_set_interval(static_cast<uint32_t>(g_rewind_interval));
    psx_rewind_configure(checksum, req.entry_point);

    const HostSessionEnv& e = s_up.env;
    if (e.load_slot_state == 0) return;
    if (e.load_slot_state < 0) {
        std::fprintf(stderr, "vandrosel: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n",
                     e.load_slot_text != nullptr ? e.load_slot_text : "", 11);
        openxr_ready_record_load_request(-1, "state_load_request_invalid");
    } else if (req.netplay.enabled != 0) {
        std::printf("vandrosel: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", e.load_slot);
        openxr_ready_record_load_request(e.load_slot, "state_load_unavailable_netplay");
    } else if (savestate_request_load(e.load_slot)) {
        std::printf("vandrosel: PSX_LOAD_SLOT=%d staged\n", e.load_slot);
        openxr_ready_record_load_request(e.load_slot, nullptr);
    } else {
        std::fprintf(stderr, "vandrosel: PSX_LOAD_SLOT=%d could not be staged\n", e.load_slot);
        openxr_ready_record_load_request(e.load_slot, "state_load_request_refused");
    }
}

static void arm_traces(void)
{
    const HostSessionEnv& e = s_up.env;
    if (e.parity_trace) {
        parity_trace_config(e.parity_tcb, e.parity_trigger, PSX_TCB_PC, PSX_TCB_STATUS, e.parity_watch,
                            e.parity_watch_count);
        parity_trace_arm(1);
        std::printf("vandrosel: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", e.parity_tcb,
                    e.parity_trigger, e.parity_watch_count);
    }
    if (e.devtrace) {
        device_trace_arm(1);
        std::printf("vandrosel: device-event trace ARMED\n");
    }
}

int host_session_prepare(HostLaunchRequest& req)
{
    s_up.env = HostSessionEnv{};
    host_env_read_session(&s_up.env);
    const int r = start_netplay(req);
    if (r != HOST_STAGE_CONTINUE) return r;
    prepare_cpu();
    plan_bios_calls(req);
    load_key_map(req);
    fast_forward_configure();
    configure_states(req);
    psx_netplay_bind_guest_saves();
    psx_irq_set_cause_ptr(&g_host_cpu.cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(&g_host_cpu);
    psx_netplay_bind_cpu(&g_host_cpu);
    psx_selfcheck_init(&g_host_cpu, memory_get_bios_checksum(), req.entry_point);
    std::printf("vandrosel runtime: executing from PC=0x%08X\n", g_host_cpu.pc);
    std::printf("vandrosel: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    arm_traces();
    std::fflush(stdout);
    return HOST_STAGE_CONTINUE;
}

//---- guest entry (what follows is guest_end.cpp) -------------------------------------------------------------
int host_guest_end(HostLaunchRequest& req, int scheduler_result);   // guest_end.cpp

int host_enter_guest(HostLaunchRequest& req)
{
    const int rc = psx_return_to_lobby_requested() ? static_cast<int>(PSX_ESCAPE_LOBBY) : psx_scheduler_run(&g_host_cpu);
    return host_guest_end(req, rc);
}
