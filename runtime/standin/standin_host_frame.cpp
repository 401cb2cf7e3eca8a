// standin_host_frame.cpp - stand-in for the parts of the host frame loop and
// the in-game menus not built yet: the pause stack keeps its refuse probe,
// the settings start-up copies are kept, no toast is shown and there is no
// local mouse to forget.
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "standin.h"

//---- host pause stack ------------------------------------------------------------------------------
static PsxHostPauseRefuseProbe s_refuse_probe;

PSX_STANDIN void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe) { s_refuse_probe = probe; }
PSX_STANDIN int host_pause_refuse_netplay(const char*) { return psx_netplay_active() != 0 ? 1 : 0; }

//---- settings start-up copies ----------------------------------------------------------------------
PSX_STANDIN int32_t controller_deadzone = 3277;
PSX_STANDIN int32_t controller_anti_deadzone;
PSX_STANDIN bool g_jogcon_ffb;
PSX_STANDIN bool g_jogcon_ffb_invert;
PSX_STANDIN void psx_jogcon_ffb_set_player_enabled(int on) { g_jogcon_ffb = on != 0; }
PSX_STANDIN int32_t g_auto_skip_fmv;
PSX_STANDIN uint32_t g_fmv_skip_total_table;
PSX_STANDIN uint32_t g_fmv_skip_movie_id;
PSX_STANDIN uint32_t g_fmv_skip_end_total;
PSX_STANDIN int32_t g_fmv_skip_no_xa;
PSX_STANDIN int32_t g_fmv_skip_no_xa_hold = 4;

//---- toasts and the local mouse ----------------------------------------------------------------------
PSX_STANDIN void host_osd_push(const char*, int32_t) {}
PSX_STANDIN void psx_local_mouse_reset(void) {}
PSX_STANDIN void psx_local_mouse_clear(void) {}
