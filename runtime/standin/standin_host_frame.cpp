// standin_host_frame.cpp - stand-in for the host frame loop: the present
// callback only counts the host frame (the widescreen stamps and diagnostic
// records read that count); the HUD callback is kept but never drawn; the
// pause stack keeps its refuse probe, the on-screen display's host volume is
// only stored, and the settings start-up copies are kept. (The audio stream
// and the movie-skip switches are host audio's, in host/audio.)
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "standin.h"

PSX_STANDIN void sdl_vblank_present(void) { ++s_frame_count; }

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

//---- settings start-up copies ----------------------------------------------------------------------
PSX_STANDIN int32_t controller_deadzone = 3277;
PSX_STANDIN int32_t controller_anti_deadzone;
PSX_STANDIN bool g_jogcon_ffb;
PSX_STANDIN bool g_jogcon_ffb_invert;
PSX_STANDIN void psx_jogcon_ffb_set_player_enabled(int on) { g_jogcon_ffb = on != 0; }
