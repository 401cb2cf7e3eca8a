// standin_host_frame.cpp - stand-in for the host frame loop and the in-game
// menus: the present callback only counts the host frame (the widescreen
// stamps and diagnostic records read that count); the pause stack keeps its
// refuse probe and UI-capture flag, there is no audio stream to close, the
// settings start-up copies are kept; there is no window, the save-state and
// runtime menus stay closed (the runtime menu refuses to open), the local
// mouse has nothing to forget, toasts are not shown and no plug-in pad
// transform is installed.
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "standin.h"

PSX_STANDIN void sdl_vblank_present(void) { ++s_frame_count; }

//---- host pause stack ------------------------------------------------------------------------------
static PsxHostPauseRefuseProbe s_refuse_probe;

PSX_STANDIN void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe) { s_refuse_probe = probe; }
PSX_STANDIN int host_pause_refuse_netplay(const char*) { return psx_netplay_active() != 0 ? 1 : 0; }

static int s_ui_capture;

PSX_STANDIN void psx_host_set_ui_capture(int on) { s_ui_capture = on != 0 ? 1 : 0; }
PSX_STANDIN int psx_host_ui_capture_active(void) { return s_ui_capture; }

//---- audio stream ----------------------------------------------------------------------------------
PSX_STANDIN void psx_sdl_audio_clear(void) {}
PSX_STANDIN void psx_sdl_audio_close(void) {}

//---- settings start-up copies ----------------------------------------------------------------------
PSX_STANDIN bool g_jogcon_ffb;
PSX_STANDIN bool g_jogcon_ffb_invert;
PSX_STANDIN void psx_jogcon_ffb_set_player_enabled(int on) { g_jogcon_ffb = on != 0; }
PSX_STANDIN int32_t g_auto_skip_fmv;
PSX_STANDIN uint32_t g_fmv_skip_total_table;
PSX_STANDIN uint32_t g_fmv_skip_movie_id;
PSX_STANDIN uint32_t g_fmv_skip_end_total;
PSX_STANDIN int32_t g_fmv_skip_no_xa;
PSX_STANDIN int32_t g_fmv_skip_no_xa_hold = 4;

//---- menus, mouse, toasts and the pad transform -----------------------------------------------------
PSX_STANDIN SDL_Window* sdl_window;
PSX_STANDIN bool g_rewind_enabled;
PSX_STANDIN int32_t savestate_menu_open;
PSX_STANDIN int32_t savestate_menu_slot;
PSX_STANDIN int32_t savestate_menu_ignore_toggle_release;
PSX_STANDIN int psx_runtime_menu_open(void) { return 0; }
PSX_STANDIN void psx_local_mouse_reset(void) {}
PSX_STANDIN void host_osd_push(const char*, int32_t) {}
PSX_STANDIN int32_t mod_pad_transform_initial_type(int) { return -1; }
