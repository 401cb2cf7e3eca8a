// menu_bridge.h - the menu host bridge: the in-game menu provider table,
// the host services it calls, and the per-frame service that carries out
// what the menu asked for.
//
// A provider may call the services from whichever thread draws the menu;
// every service only records a request in the mailbox (g_ovl_mu, or an
// atomic word). host_pause_service performs them on the emulation thread,
// once per host frame and on every pass of the pause loop.
#pragma once
#include <cstdint>

#include "psx_host_frame.h"

struct SDL_Window;
union SDL_Event;
struct MorvexLauncherCGameInfo;   // the launcher core's records
struct MorvexLauncherCSettings;

struct PsxMenuHost;

struct PsxMenuProvider {
    int32_t     version;   // 1
    const char* name;
    void*       context;
    int  (*attach)(void* context, SDL_Window* window, void* gl_context, const PsxMenuHost* host);
    int  (*event)(void* context, const SDL_Event* event);
    int  (*is_open)(void* context);
    void (*set_open)(void* context, int open);
    void (*draw)(void* context, int32_t width, int32_t height);
    void (*detach)(void* context);
};

struct PsxMenuHost {
    int32_t version;   // 1
    int  (*mh_set_paused)(int on);
    int  (*mh_netplay_active)(void);
    void (*mh_video_get)(PsxHostVideoSettings* out);
    int  (*mh_video_apply)(const PsxHostVideoSettings* s);    // restart bits
    int  (*mh_mod_set)(const char* package, const char* feature, const char* option, const char* value);
    void (*mh_reload_bindings)(void);
    void (*mh_request_exit)(int kind);                        // 0 quit, 1 launcher, 2 relaunch
    int  (*mh_disc_count)(void);
    int  (*mh_disc_mounted)(void);
    const char* (*mh_disc_path)(int disc);
    int  (*mh_disc_insert)(int disc);
    void (*mh_launcher_game_info)(MorvexLauncherCGameInfo* out);
    void (*mh_launcher_settings_get)(MorvexLauncherCSettings* out);
    int  (*mh_launcher_settings_apply)(const MorvexLauncherCSettings* s);
    const char* assets_dir;
    int32_t     default_selection;   // 1: the built-in provider was taken because none was registered
};

extern PsxMenuHost g_menu_host;

// Exit requests as the mailbox holds them.
enum : int32_t { OVL_EXIT_NONE = 0, OVL_EXIT_QUIT = 1, OVL_EXIT_LAUNCHER = 2, OVL_EXIT_RELAUNCH = 3 };

// The provider registry: an externally supplied provider (none in this build).
int                    psx_menu_set_provider(const PsxMenuProvider* provider);   // 0 for a bad version
const PsxMenuProvider* psx_menu_provider(void);

// Chooses and attaches the provider once the OpenGL renderer's context
// exists (start-up). gl_active and headless say how the host presents.
void morvex_overlay_setup(const char* argv0, const char* game_name, bool gl_active, bool headless,
                          SDL_Window* window, void* gl_context);
// Detaches the provider when the game is torn down; the fallback game menu is enabled again.
void morvex_overlay_teardown(void);
// Performs the mailbox's requests (emulation thread). Returns at once without a provider.
int  psx_debug_menu_host_json(char* buf, int size);

// The restart bits of a video record against what runs and what the run started with.
int mh_restart_bits(const PsxHostVideoSettings* s);

// What the mailbox and the bridge hold now (tests and the debug JSON).
struct MenuBridgeView {
    int32_t disc_request, exit_request, reload_binds, pause_wanted;
    bool    pause_held, attached, video_pending;
    int32_t mod_posts;
};
void menu_bridge_view(MenuBridgeView* out);
// Attaches a provider directly, as setup's last step does (tests).
int  menu_bridge_attach(const PsxMenuProvider* provider);
// The end of the run a taken exit request leads to; tests replace it to
// observe the request without ending the process.
typedef void (*MenuBridgeEndFn)(int32_t exit_request);
void menu_bridge_set_end(MenuBridgeEndFn fn);   // null: the real end of the run
void menu_bridge_reset(void);                   // detached, mailbox empty (tests)
