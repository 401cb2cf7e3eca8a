// psx_host_frame.h - what the GPU core, host start-up and the save-state
// menu need of the host frame loop: the present callback run at every
// vblank, the key map's labels, the host pause stack's refuse probe, the
// audio stream's teardown, and the input and movie settings start-up copies
// from the title and the player's settings.
//
// Until the frame loop exists runtime/standin/standin_host_frame.cpp stands in:
// it only counts the host frame (diagnostic records and the widescreen stamps
// read that count), keeps the settings it is given, has no key map and no
// audio stream.
// Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

void sdl_vblank_present(void);   // the present callback the host installs

//---- key map -----------------------------------------------------------------------------------------
// The hint text of a key-map action's first binding (5 rewind, 6 the
// save-state menu) into buf, which is returned; "" when unbound.
const char* host_keymap_label(int action, char* buf, size_t size);

//---- host pause stack ------------------------------------------------------------------------------
// A probe that answers non-zero refuses a push of the named pause reason.
typedef int (*PsxHostPauseRefuseProbe)(const char* reason);
void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe);   // null removes it
int  host_pause_refuse_netplay(const char* reason);                     // 1 while netplay is active

//---- audio stream ----------------------------------------------------------------------------------
// Drop what is queued, then destroy the stream; safe without one. The stream
// is closed before the buffer its device callback reads is freed.
void psx_sdl_audio_clear(void);
void psx_sdl_audio_close(void);

//---- settings start-up copies (the pad sampler, force feedback and movie skip read them) ----------
extern int32_t  controller_deadzone;        // 0..32767 on the 16-bit axis scale
extern int32_t  controller_anti_deadzone;   // 0..32767
extern bool     g_jogcon_ffb;               // JogCon force feedback on
extern bool     g_jogcon_ffb_invert;        // reverse the constant force's sign
void psx_jogcon_ffb_set_player_enabled(int on);
extern int32_t  g_auto_skip_fmv;            // 0..1
extern uint32_t g_fmv_skip_total_table, g_fmv_skip_movie_id, g_fmv_skip_end_total;
extern int32_t  g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold;
