// standin_host_frame.cpp - stand-in for the parts of the host frame loop and
// the in-game menus not built yet: no dynamic-resolution controller ticks or
// holds; the on-screen display's host volume is only stored and toasts are
// not shown; the runtime menu stays closed (it refuses to open) and the menu
// bridge has nothing posted; the disc tray only re-inserts the one disc; the
// window keeps its mode; the scanline switch is only stored. (The present callback and
// the window are host/frame's, the local mouse, rumble and the pad transform
// host/input's, the audio stream and the movie-skip switches host audio's.)
#include "disc/cdrom.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "standin.h"

//---- dynamic resolution ---------------------------------------------------------------------------
PSX_STANDIN void dynres_tick(void) {}

//---- host volume -------------------------------------------------------------------------------------
static int32_t s_host_volume = 100;

PSX_STANDIN int32_t host_volume_get(void) { return s_host_volume; }
PSX_STANDIN void host_volume_set(int32_t volume) { s_host_volume = volume < 0 ? 0 : (volume > 100 ? 100 : volume); }

//---- menus, the save-state input guard and toasts ---------------------------------------------------
PSX_STANDIN bool g_rewind_enabled;
PSX_STANDIN int psx_runtime_menu_open(void) { return 0; }
PSX_STANDIN void host_osd_push(const char*, int32_t) {}
PSX_STANDIN void host_osd_set_status(const char*) {}

//---- what the event pump and the pause and menu loops call --------------------------------------------
// No runtime menu exists, so it never opens and takes no input; the menu
// bridge has nothing posted.
PSX_STANDIN int psx_runtime_menu_is_open(void) { return 0; }
PSX_STANDIN void psx_runtime_menu_close(void) {}
PSX_STANDIN void psx_runtime_menu_input(int, int) {}
PSX_STANDIN void host_pause_service(void) {}
PSX_STANDIN void host_volume_adjust(int32_t delta) { host_volume_set(host_volume_get() + delta); }
PSX_STANDIN void host_osd_draw_sdl(SDL_Renderer*) {}
// Without a roster a request for disc 0 re-inserts the disc (one lid cycle)
// and any other request has no disc to go to.
PSX_STANDIN int psx_disc_tray_cycle(int32_t requested, int32_t)
{
    if (requested != 0) return 1;
    if (psx_netplay_active() != 0) return 3;
    debug_force_cd_reinsert();
    return 0;
}
// The window stays in the mode it was made in.
PSX_STANDIN PsxWindowFullscreen s_window_fullscreen = {0, 0, 0, 0, 0, 0, 1, 1, 1};
PSX_STANDIN int32_t g_fullscreen;
PSX_STANDIN int psx_window_fullscreen_set(SDL_Window*, PsxWindowFullscreen* state, int mode)
{
    return state != nullptr && state->mode == mode ? 0 : -1;
}
PSX_STANDIN void dynres_request_hold(double) {}
PSX_STANDIN int32_t g_video_scanlines;
PSX_STANDIN float g_video_scanline_strength = 0.5f;
