// standin_host_frame.cpp - stand-in for the parts of the host frame loop and
// the in-game menus not built yet: the HUD callback is kept but never drawn;
// the pause stack keeps its refuse probe and UI-capture flag; the on-screen
// display's host volume is only stored; the save-state and runtime menus stay
// closed (the runtime menu refuses to open), no confirm input ever holds the
// save-state input guard and toasts are not shown. (The present callback and
// the window are host/frame's, the local mouse, rumble and the pad transform
// host/input's, the audio stream and the movie-skip switches host audio's.)
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "standin.h"


//---- host HUD ----------------------------------------------------------------------------------------------
// No HUD is ever drawn, so none is in flight to wait for.
static PsxHostHudDrawCb s_hud_cb;
static void* s_hud_ctx;

PSX_STANDIN void psx_host_set_hud_draw_cb(PsxHostHudDrawCb cb, void* ctx)
{
    s_hud_cb = cb;
    s_hud_ctx = ctx;
}

//---- host pause stack ------------------------------------------------------------------------------
static PsxHostPauseRefuseProbe s_refuse_probe;

PSX_STANDIN void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe) { s_refuse_probe = probe; }
PSX_STANDIN int host_pause_refuse_netplay(const char*) { return psx_netplay_active() != 0 ? 1 : 0; }

//---- host volume -------------------------------------------------------------------------------------
static int32_t s_host_volume = 100;

PSX_STANDIN int32_t host_volume_get(void) { return s_host_volume; }
PSX_STANDIN void host_volume_set(int32_t volume) { s_host_volume = volume < 0 ? 0 : (volume > 100 ? 100 : volume); }

static int s_ui_capture;

PSX_STANDIN void psx_host_set_ui_capture(int on) { s_ui_capture = on != 0 ? 1 : 0; }
PSX_STANDIN int psx_host_ui_capture_active(void) { return s_ui_capture; }

//---- menus, the save-state input guard and toasts ---------------------------------------------------
PSX_STANDIN int32_t savestate_menu_open;
PSX_STANDIN int32_t savestate_menu_slot;
PSX_STANDIN int32_t savestate_menu_ignore_toggle_release;
PSX_STANDIN int savestate_input_guard_active(void) { return 0; }
PSX_STANDIN int psx_runtime_menu_open(void) { return 0; }
PSX_STANDIN void host_osd_push(const char*, int32_t) {}
PSX_STANDIN void host_osd_set_status(const char*) {}
