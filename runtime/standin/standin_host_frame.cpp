// standin_host_frame.cpp - stand-in for the parts of the host frame loop not
// built yet: no dynamic-resolution controller ticks or holds; there are no
// live video settings to read or apply; the window keeps its mode; the
// scanline switch is only stored; rewind stays off; the menu bridge names no
// config.ini or keybinds.ini and there is no window icon. (The pause stack,
// the nested loops, the menus and their bridge, the overlay and HUD callbacks
// are host/menu's and host/frame's, the on-screen display and the host volume
// runtime/osd's; the present callback and the window host/frame's; the local
// mouse, rumble and the pad transform host/input's; the audio stream and the
// movie-skip switches host audio's.)
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "standin.h"

//---- the menu bridge's paths and the window icon: none --------------------------------------------------
PSX_STANDIN char g_mui_config_ini_path[1024];
PSX_STANDIN char g_mui_keybinds_path[1024];
PSX_STANDIN const char* psx_window_icon_path(const char*) { return ""; }

//---- dynamic resolution ---------------------------------------------------------------------------
PSX_STANDIN void dynres_tick(void) {}
PSX_STANDIN void dynres_request_hold(double) {}

//---- live video settings: no live settings module, nothing applied --------------------------------
PSX_STANDIN void psx_video_current(PsxHostVideoSettings* out)
{
    if (out != nullptr) *out = PsxHostVideoSettings{};
}
PSX_STANDIN void psx_video_boot(PsxHostVideoSettings* out)
{
    if (out != nullptr) *out = PsxHostVideoSettings{};
}
PSX_STANDIN void psx_video_apply_live(const PsxHostVideoSettings*) {}
PSX_STANDIN void psx_video_last_applied(int32_t* internal_resolution, int32_t* supersample)
{
    if (internal_resolution != nullptr) *internal_resolution = 0;
    if (supersample != nullptr) *supersample = 0;
}
PSX_STANDIN int psx_video_resolution_live(void) { return 0; }

//---- display aspect: no display-aspect control yet, every request is refused --------------------------
PSX_STANDIN int psx_mod_set_fixed_display_aspect(int, int) { return 0; }
PSX_STANDIN int psx_mod_set_adaptive_display_aspect(int, int) { return 0; }

//---- rewind switch ---------------------------------------------------------------------------------
PSX_STANDIN bool g_rewind_enabled;

//---- the window's mode: it stays in the mode it was made in ---------------------------------------
PSX_STANDIN PsxWindowFullscreen s_window_fullscreen = {0, 0, 0, 0, 0, 0, 1, 1, 1};
PSX_STANDIN int32_t g_fullscreen;
PSX_STANDIN int psx_window_fullscreen_set(SDL_Window*, PsxWindowFullscreen* state, int mode)
{
    return state != nullptr && state->mode == mode ? 0 : -1;
}
//---- scanlines: the switch is only stored ----------------------------------------------------------
PSX_STANDIN int32_t g_video_scanlines;
PSX_STANDIN float g_video_scanline_strength = 0.5f;
