// menu_bridge.cpp - the menu host bridge.
//
// Design notes
//  (1) The mailbox. Video records and mod posts are guarded by g_ovl_mu;
//      the disc request, the exit request, the bindings reload and the pause
//      wish are 32-bit words changed by atomic exchange. A second video post
//      before host_pause_service replaces the first; so do a second disc and
//      a second exit request; mod posts accumulate in order.
//  (2) The lock order is the provider's mutex, then g_ovl_mu, then the
//      video-resolution mutex (menu_lock.h): the host never calls the
//      provider while it holds g_ovl_mu.
//  (3) Everything that touches the machine, the pause stack, mods, bindings
//      or the process runs in host_pause_service on the emulation thread.
//      s_ovl.provider, s_ovl.on and s_ovl.pause_held are emulation-thread
//      state.
//  (4) Every end of the run a menu asks for is an orderly shutdown: quit
//      exits 0 through host_terminate; a return to the launcher and a
//      relaunch run the program again in this process through the host's one
//      relaunch path (the former with --from-game, which opens the
//      launcher as the way back into the game), and one that fails exits 1
//      after its message.
// Sections: state, services, setup, the pause service, the end of the run, debug.
#include "menu/menu_bridge.h"
#include "menu/disc_tray.h"
#include "menu/host_overlay.h"
#include "menu/menu_lock.h"
#include "menu/psx_menu_provider.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "input/controller_slots.h"
#include "input/psx_keybinds.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "startup/host_paths.h"
#include "startup/launcher_handoff.h"
#include "startup/host_state.h"
#include "startup/host_terminate.h"


//---- state ----------------------------------------------------------------------------------------------
struct ModPost {
    std::string package, feature, option, value;   // option empty: the feature's on/off switch
};

static MenuLock g_ovl_mu(MENU_LOCK_MAILBOX);

struct OvlMailbox {   // guarded by g_ovl_mu
    bool netplay;
    PsxHostVideoSettings video_current, video_boot, video_post;
    bool video_pending;
    MorvexLauncherCSettings ls_post;   // a launcher settings record posted by the menu
    bool ls_pending;
    std::vector<ModPost> mod_posts;
};
static OvlMailbox s_box;

static std::atomic<int32_t> g_ovl_disc_req{0};
static std::atomic<int32_t> g_ovl_exit{0};
static std::atomic<int32_t> g_ovl_reload_binds{0};
static std::atomic<int32_t> g_ovl_pause_wanted{0};

struct OvlState {   // emulation thread, see (3)
    bool pause_held;
    bool on;
    const PsxMenuProvider* provider;
    std::string name, argv0, keybinds, config, assets;
};
static OvlState s_ovl;
static MenuBridgeEndFn s_end_fn;

//---- the launcher's sidecar paths -------------------------------------------------------------------------
char g_mui_config_ini_path[1024];
char g_mui_keybinds_path[1024];

// A path longer than the buffer is left empty rather than cut: a cut path
// would name another file.
static void store_path(char (&out)[1024], const std::filesystem::path& path)
{
    const std::string text = path.string();
    if (text.size() >= sizeof out) {
        out[0] = '\0';
        return;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
}

void ae_mui_set_sidecar_paths(const char* argv0)
{
    const std::filesystem::path dir = exe_dir_from_argv(argv0);
    store_path(g_mui_keybinds_path, dir / "keybinds.ini");
    store_path(g_mui_config_ini_path, dir / "config.ini");
}

//---- services ---------------------------------------------------------------------------------------------
static int mh_set_paused(int on)
{
    if (on == 0) {
        g_ovl_pause_wanted.exchange(0);
        return 1;
    }
    bool netplay;
    {
        std::lock_guard<MenuLock> lock(g_ovl_mu);
        netplay = s_box.netplay;
    }
    if (netplay) return 0;
    g_ovl_pause_wanted.exchange(1);
    return 1;
}

static int mh_netplay_active(void)
{
    std::lock_guard<MenuLock> lock(g_ovl_mu);
    return s_box.netplay ? 1 : 0;
}

static void mh_video_get(PsxHostVideoSettings* out)
{
    if (out == nullptr) return;
    std::lock_guard<MenuLock> lock(g_ovl_mu);
    *out = s_box.video_current;
}

int mh_restart_bits(const PsxHostVideoSettings* s)
{
    if (s == nullptr) return 0;
    std::lock_guard<MenuLock> lock(g_ovl_mu);
    const PsxHostVideoSettings cur = s_box.video_current;
    PsxHostVideoSettings boot = s_box.video_boot;
    psx_video_last_applied(&boot.internal_resolution, &boot.supersample);   // takes the video-resolution mutex
    int bits = psx_host_video_restart_bits_backend(&boot, s, 0) & psx_host_video_restart_bits(&cur, s);
    if (s->internal_resolution != cur.internal_resolution || s->supersample != cur.supersample) {
        PsxHostVideoSettings fresh = s_box.video_boot;
        psx_video_last_applied(&fresh.internal_resolution, &fresh.supersample);
        bits |= psx_host_video_restart_bits_backend(&fresh, s, 0) & 0x02;
    }
    if (s_box.netplay && psx_host_video_live_changes(&cur, s) > 1) bits |= static_cast<int>(0x80000000u);
    return bits;
}

static int mh_video_apply(const PsxHostVideoSettings* s)
{
    if (s == nullptr) return 0;
    {
        std::lock_guard<MenuLock> lock(g_ovl_mu);
        s_box.video_post = *s;
        s_box.video_pending = true;
    }
    return mh_restart_bits(s);
}

static int mh_mod_set(const char* package, const char* feature, const char* option, const char* value)
{
    if (package == nullptr || feature == nullptr || value == nullptr) return 0;
    bool netplay;
    {
        std::lock_guard<MenuLock> lock(g_ovl_mu);
        netplay = s_box.netplay;
    }
    if (netplay && (option == nullptr || option[0] == '\0' || !psx_mod_option_live_host_only(package, feature, option)))
        return 0;
    {
        std::lock_guard<MenuLock> lock(g_ovl_mu);
        s_box.mod_posts.push_back(ModPost{package, feature, option != nullptr ? option : "", value});
    }
    if (option == nullptr || option[0] == '\0') return 0;
    return psx_mod_option_live_capable(package, feature, option) != 0 ? 1 : 0;
}

static void mh_reload_bindings(void) { g_ovl_reload_binds.exchange(1); }

static void mh_request_exit(int kind)
{
    g_ovl_exit.exchange(kind >= 0 && kind <= 2 ? kind + 1 : OVL_EXIT_QUIT);
}

static int mh_disc_count(void) { return psx_disc_tray_disc_count(); }
static int mh_disc_mounted(void) { return psx_disc_tray_mounted_disc(); }
static const char* mh_disc_path(int disc) { return psx_disc_tray_disc_path(disc); }

static int mh_disc_insert(int disc)
{
    if (disc < 1 || disc > psx_disc_tray_disc_count()) return -1;
    if (mh_netplay_active()) return 3;
    g_ovl_disc_req.exchange(disc);
    return 0;
}

// The in-game launcher view's records. The game record carries the PS1
// profile as the launcher hand-off fills it, the game's name and paths, the
// two renderers offered in game (Vulkan is never offered there) and the mod
// table; the settings record exchanges the window mode, renderer and the
// three pipeline switches with the live video settings.
static void mh_launcher_game_info(MorvexLauncherCGameInfo* out)
{
    static const char* const k_renderers[] = {"Software", "OpenGL", "Vulkan"};
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    launcher_profile_apply(out, "psx");
    out->title = s_ovl.name.c_str();
    out->config_path = s_ovl.config.c_str();
    out->keybinds_path = s_ovl.keybinds.c_str();
    out->renderer_labels = k_renderers;
    out->renderer_count = 2;
    out->mod_provider = VandroselV4::mod_runtime_launcher_provider();
}

static void mh_launcher_settings_get(MorvexLauncherCSettings* out)
{
    if (out == nullptr) return;
    PsxHostVideoSettings cur;
    {
        std::lock_guard<MenuLock> lock(g_ovl_mu);
        cur = s_box.video_current;
    }
    out->fullscreen = cur.fullscreen;
    out->renderer_index = cur.renderer;
    out->render_pipeline[0] = cur.render_thread;
    out->render_pipeline[1] = cur.present_thread;
    out->render_pipeline[2] = cur.frame_generation;
    out->player_source[0] = g_players[0].kind == PLAYER_KIND_KEYBOARD  ? 1
                            : g_players[0].kind == PLAYER_KIND_GAMEPAD ? 2
                                                                       : 0;
    out->pad_mode[0] = 1;
}

// The video record a launcher settings record asks for, from the current one:
// windowed stays windowed, full screen keeps the current full-screen mode (or
// borderless when the window is windowed now); internal resolution, scale and
// supersampling are the current ones.
static PsxHostVideoSettings ls_video_record(const PsxHostVideoSettings& cur, int32_t fullscreen, int32_t renderer,
                                            const int32_t pipeline[3])
{
    PsxHostVideoSettings v = cur;
    v.fullscreen = fullscreen == 0 ? 0 : (cur.fullscreen != 0 ? cur.fullscreen : 1);
    v.renderer = renderer;
    v.render_thread = pipeline[0] != 0 ? 1 : 0;
    v.present_thread = pipeline[1] != 0 ? 1 : 0;
    v.frame_generation = pipeline[2] != 0 ? 1 : 0;
    return v;
}

static int mh_launcher_settings_apply(const MorvexLauncherCSettings* s)
{
    if (s == nullptr) return 0;
    PsxHostVideoSettings asked;
    {
        std::lock_guard<MenuLock> lock(g_ovl_mu);
        asked = ls_video_record(s_box.video_current, s->fullscreen, s->renderer_index, s->render_pipeline);
        s_box.ls_post = *s;
        s_box.ls_pending = true;
    }
    return mh_restart_bits(&asked);
}

PsxMenuHost g_menu_host = {
    1,
    mh_set_paused, mh_netplay_active, mh_video_get, mh_video_apply, mh_mod_set, mh_reload_bindings,
    mh_request_exit, mh_disc_count, mh_disc_mounted, mh_disc_path, mh_disc_insert, mh_launcher_game_info,
    mh_launcher_settings_get, mh_launcher_settings_apply,
    "", 0,
};

//---- setup (the registry is host_overlay's) -----------------------------------------------------------------

static int ovl_sink(const SDL_Event* event, void*)
{
    const PsxMenuProvider* p = s_ovl.provider;
    return p != nullptr && p->event != nullptr ? p->event(p->context, event) : 0;
}

static void ovl_draw(int32_t width, int32_t height, void*)
{
    const PsxMenuProvider* p = s_ovl.provider;
    if (p != nullptr && p->draw != nullptr) p->draw(p->context, width, height);
}

static void ovl_refresh(void)
{
    PsxHostVideoSettings cur{}, boot{};
    psx_video_current(&cur);
    psx_video_boot(&boot);
    const bool netplay = psx_netplay_active() != 0;
    std::lock_guard<MenuLock> lock(g_ovl_mu);
    s_box.video_current = cur;
    s_box.video_boot = boot;
    s_box.netplay = netplay;
}

// Setup's last step: attach, then route events and the overlay draw to the provider.
static int ovl_attach(const PsxMenuProvider* p, SDL_Window* window, void* gl_context)
{
    if (p == nullptr || p->attach == nullptr) return 0;
    if (!p->attach(p->context, window, gl_context, &g_menu_host)) return 0;   // nothing recorded
    s_ovl.provider = p;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    s_ovl.on = true;
    psx_runtime_menu_set_fallback_enabled(0);
    std::printf("vandrosel: in-game menu ready (%s)\n", p->name != nullptr ? p->name : "provider");
    return 1;
}

void morvex_overlay_setup(const char* argv0, const char* game_name, bool gl_active, bool headless,
                          SDL_Window* window, void* gl_context)
{
    const char* env = std::getenv("PSX_OVERLAY");
    const PsxMenuProvider* p = psx_menu_provider();
    g_menu_host.default_selection = 0;
    if (p == nullptr) {
        p = morvex_ui_psx_menu_provider();
        g_menu_host.default_selection = 1;
    }
    if (s_ovl.on || !gl_active || headless || (env != nullptr && env[0] == '0')) return;
    s_ovl.name = game_name != nullptr ? game_name : "";
    s_ovl.argv0 = argv0 != nullptr ? argv0 : "";
    const std::filesystem::path dir = exe_dir_from_argv(argv0);
    s_ovl.keybinds = (dir / "keybinds.ini").string();
    s_ovl.config = (dir / "config.ini").string();
    s_ovl.assets = (dir / "assets").string();
    g_menu_host.assets_dir = s_ovl.assets.c_str();
    ovl_refresh();
    ovl_attach(p, window, gl_context);
}

int menu_bridge_attach(const PsxMenuProvider* p)
{
    ovl_refresh();
    return ovl_attach(p, sdl_window, nullptr);
}

void morvex_overlay_teardown(void)
{
    if (!s_ovl.on) return;
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(0);
    if (s_ovl.pause_held) psx_host_pause_pop();
    s_ovl.pause_held = false;
    g_ovl_pause_wanted.exchange(0);
    const PsxMenuProvider* p = s_ovl.provider;
    if (p != nullptr && p->detach != nullptr) p->detach(p->context);
    s_ovl.provider = nullptr;
    s_ovl.on = false;
    psx_runtime_menu_set_fallback_enabled(1);
}

//---- the pause service ------------------------------------------------------------------------------------
static void ovl_end_run(int32_t exit_request);

static void ovl_set_open(int open)
{
    const PsxMenuProvider* p = s_ovl.provider;
    if (p != nullptr && p->set_open != nullptr) p->set_open(p->context, open);
}

void host_pause_service(void)
{
    if (!s_ovl.on || s_ovl.provider == nullptr) return;
    const PsxMenuProvider* p = s_ovl.provider;
    ovl_refresh();                                                       // the provider reads the state as it is
    if (int32_t disc = g_ovl_disc_req.exchange(0); disc != 0) {          // a disc the menu chose goes in
        int32_t r = psx_disc_tray_cycle(disc, DISC_ORIGIN_MENU);
        if (r != 0) {
            host_osd_push("Disc unavailable. Check files and choose again.", 5000);
            ovl_set_open(1);
        }
        std::printf("vandrosel: in-game menu disc %d -> %d\n", disc, r);
    }
    const int open = p->is_open != nullptr ? p->is_open(p->context) : 0;   // an open menu takes the input
    psx_host_set_ui_capture(open);
    if (g_ovl_pause_wanted.load() != 0 && open) {                      // and holds the guest while it asks
        if (!s_ovl.pause_held) s_ovl.pause_held = psx_host_pause_push("overlay") != 0;
    } else if (s_ovl.pause_held) {
        psx_host_pause_pop();
        s_ovl.pause_held = false;
    }
    PsxHostVideoSettings video{}, ls_video{};                            // the posts, taken under the lock
    bool video_taken = false, ls_taken = false;
    std::vector<ModPost> posts;
    {
        std::lock_guard<MenuLock> lock(g_ovl_mu);
        if (s_box.video_pending) {
            video = s_box.video_post;
            s_box.video_pending = false;
            video_taken = true;
        }
        if (s_box.ls_pending) {
            const MorvexLauncherCSettings& ls = s_box.ls_post;
            ls_video = ls_video_record(s_box.video_current, ls.fullscreen, ls.renderer_index, ls.render_pipeline);
            s_box.ls_pending = false;
            ls_taken = true;
        }
        posts.swap(s_box.mod_posts);
    }
    if (video_taken) psx_video_apply_live(&video);                       // and applied after it
    if (ls_taken) psx_video_apply_live(&ls_video);
    for (const ModPost& m : posts) {                                     // mod switches and options, in order
        if (!m.option.empty()) {
            psx_mod_feature_set_option(m.package.c_str(), m.feature.c_str(), m.option.c_str(), m.value.c_str());
            psx_mod_set_option_live(m.package.c_str(), m.feature.c_str(), m.option.c_str(), m.value.c_str());
        } else {
            psx_mod_feature_enable(m.package.c_str(), m.feature.c_str(), m.value == "true");
        }
    }
    if (!posts.empty()) psx_mod_save_selection();
    if (g_ovl_reload_binds.exchange(0) != 0) {                           // bindings the menu changed
        psx_keybinds_init(s_ovl.argv0.c_str());
        load_input_config(s_ovl.argv0.c_str());
    }
    ovl_refresh();                                                       // what the posts changed, for the provider
    if (int32_t ex = g_ovl_exit.exchange(0); ex != 0) {                  // an end of the run the menu asked for
        if (ex == OVL_EXIT_LAUNCHER) {
            g_ovl_pause_wanted.exchange(0);
            if (s_ovl.pause_held) psx_host_pause_pop();
            s_ovl.pause_held = false;
            ovl_set_open(0);
        }
        if (s_end_fn != nullptr) s_end_fn(ex);
        else ovl_end_run(ex);
    }
}

//---- the end of the run, see (4) --------------------------------------------------------------------------
static void ovl_end_run(int32_t ex)
{
    if (ex == OVL_EXIT_LAUNCHER || ex == OVL_EXIT_RELAUNCH) {
        const bool launcher = ex == OVL_EXIT_LAUNCHER;
        std::printf(launcher ? "vandrosel: in-game menu -> launcher\n"
                             : "vandrosel: in-game menu -> relaunch for restart-only settings\n");
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin(launcher ? "menu_to_launcher" : "menu_relaunch");
        shutdown_runtime();
        std::fprintf(stderr, "vandrosel: relaunching\n");
        char err[256] = "";
        // --from-game opens the launcher as the way back into the game.
        psx_relaunch_self_adding(launcher ? "--from-game" : nullptr, err, sizeof err);   // returns only on failure
        std::fprintf(stderr, "vandrosel: relaunch failed (%s)\n", err);
        host_terminate(1);
    }
    psx_crash_trace_set_exit_origin("menu_quit");
    shutdown_runtime();
    host_terminate(0);
}

//---- tests and debug ----------------------------------------------------------------------------------------
void menu_bridge_view(MenuBridgeView* out)
{
    if (out == nullptr) return;
    out->disc_request = g_ovl_disc_req.load();
    out->exit_request = g_ovl_exit.load();
    out->reload_binds = g_ovl_reload_binds.load();
    out->pause_wanted = g_ovl_pause_wanted.load();
    out->pause_held = s_ovl.pause_held;
    out->attached = s_ovl.on;
    std::lock_guard<MenuLock> lock(g_ovl_mu);
    out->video_pending = s_box.video_pending;
    out->mod_posts = static_cast<int32_t>(s_box.mod_posts.size());
}

void menu_bridge_set_end(MenuBridgeEndFn fn) { s_end_fn = fn; }

void menu_bridge_reset(void)
{
    morvex_overlay_teardown();
    g_ovl_disc_req.exchange(0);
    g_ovl_exit.exchange(0);
    g_ovl_reload_binds.exchange(0);
    g_ovl_pause_wanted.exchange(0);
    std::lock_guard<MenuLock> lock(g_ovl_mu);
    s_box = OvlMailbox{};
    psx_menu_set_provider(nullptr);
    g_menu_host.default_selection = 0;
}

int psx_debug_menu_host_json(char* buf, int size)
{
    const PsxMenuProvider* p = s_ovl.provider != nullptr ? s_ovl.provider : psx_menu_provider();
    const int open = s_ovl.provider != nullptr && s_ovl.provider->is_open != nullptr
                         ? s_ovl.provider->is_open(s_ovl.provider->context) : 0;
    PsxHostVideoSettings v;
    bool netplay;
    {
        std::lock_guard<MenuLock> lock(g_ovl_mu);
        v = s_box.video_current;
        netplay = s_box.netplay;
    }
    return std::snprintf(buf, static_cast<size_t>(size > 0 ? size : 0),
                         "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,"
                         "\"pause_depth\":%d,\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,"
                         "\"fullscreen\":%d,\"render_thread\":%d,\"frame_generation\":%d,\"disc_count\":%d,"
                         "\"disc_mounted\":%d",
                         p != nullptr && p->name != nullptr ? p->name : "", s_ovl.on ? 1 : 0,
                         g_menu_host.default_selection, open, s_ovl.pause_held ? 1 : 0, psx_host_pause_depth(),
                         psx_host_ui_capture_active(), netplay ? 1 : 0, v.internal_resolution, v.fullscreen,
                         v.render_thread, v.frame_generation, psx_disc_tray_disc_count(),
                         psx_disc_tray_mounted_disc());
}
