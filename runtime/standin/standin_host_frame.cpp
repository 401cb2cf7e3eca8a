// standin_host_frame.cpp - stand-in for the host frame loop: the present
// callback only counts the host frame (the widescreen stamps and diagnostic
// records read that count); no key is bound; the pause stack keeps its
// refuse probe, there is no audio stream to close, and the settings start-up
// copies are kept.
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "standin.h"

PSX_STANDIN void sdl_vblank_present(void) { ++s_frame_count; }

//---- key map: nothing bound ------------------------------------------------------------------------
PSX_STANDIN const char* host_keymap_label(int, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return "";
    buf[0] = '\0';
    return buf;
}

//---- host pause stack ------------------------------------------------------------------------------
static PsxHostPauseRefuseProbe s_refuse_probe;

PSX_STANDIN void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe) { s_refuse_probe = probe; }
PSX_STANDIN int host_pause_refuse_netplay(const char*) { return psx_netplay_active() != 0 ? 1 : 0; }

//---- audio stream ----------------------------------------------------------------------------------
PSX_STANDIN void psx_sdl_audio_clear(void) {}
PSX_STANDIN void psx_sdl_audio_close(void) {}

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
