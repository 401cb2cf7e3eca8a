// standin_savestate.cpp - stand-in for rewind, the self-check and the
// netplay front: nothing is rewound and rewind never opens, the self-check
// and its start diagnostics are off, the netplay configuration holds its
// defaults and no title profile is registered (so save states are allowed).
#include <cstdio>
#include <cstring>

#include "psx_savestate.h"
#include "standin.h"

PSX_STANDIN void psx_rewind_poll(CPUState*, uint32_t) {}
PSX_STANDIN void psx_rewind_set_enabled(int) {}
PSX_STANDIN void psx_rewind_set_depth(uint32_t) {}
PSX_STANDIN void psx_rewind_set_interval(uint32_t) {}
PSX_STANDIN void psx_rewind_configure(uint32_t, uint32_t) {}
PSX_STANDIN void psx_rewind_set_title_blocked(int) {}
PSX_STANDIN void psx_rewind_shutdown(void) {}
PSX_STANDIN void psx_selfcheck_init(CPUState*, uint32_t, uint32_t) {}
PSX_STANDIN void psx_selfcheck_flush_load(void) {}
PSX_STANDIN bool psx_selfcheck_enabled(void) { return false; }
PSX_STANDIN int psx_selfcheck_poll(CPUState*, uint32_t) { return 0; }
PSX_STANDIN int psx_selfcheck_resim_active(void) { return 0; }
PSX_STANDIN int psx_selfcheck_input_locked(void) { return 0; }

PSX_STANDIN int psx_rewind_is_open(void) { return 0; }
PSX_STANDIN void psx_rewind_toggle(void) {}
PSX_STANDIN int psx_rewind_title_blocked(void) { return 0; }
PSX_STANDIN int psx_selfcheck_mash_override(uint16_t*) { return 0; }
PSX_STANDIN void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
PSX_STANDIN int psx_start_consumer_enabled(void) { return 0; }
PSX_STANDIN uint32_t psx_start_consumer_offline_frame(void) { return 0; }
PSX_STANDIN void psx_start_consumer_note(int, uint32_t, uint16_t) {}
PSX_STANDIN int psx_start_bisect_enabled(void) { return 0; }
PSX_STANDIN void psx_start_bisect_log(const char*, uint32_t, int, int, int, int, int, int, int) {}

//---- netplay configuration: the defaults; no transport reads the environment ------------------------
PSX_STANDIN void psx_netplay_config_defaults(PsxNetplayConfig* cfg)
{
    if (cfg == nullptr) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    std::snprintf(cfg->bind, sizeof cfg->bind, "%s", "0.0.0.0:7577");
}
PSX_STANDIN void psx_netplay_apply_env(PsxNetplayConfig*) {}
PSX_STANDIN bool netplay_commit_mods(const char*, char*, size_t) { return true; }

//---- title netplay profiles: none registered ----------------------------------------------------------
PSX_STANDIN const PSXModNetplayProfile* psx_mod_netplay_profile(void) { return nullptr; }
PSX_STANDIN int32_t psx_mod_netplay_has_state_digest(void) { return 0; }
PSX_STANDIN uint32_t psx_mod_netplay_state_digest(void) { return 0; }
PSX_STANDIN int32_t psx_mod_netplay_savestates_supported(void) { return 1; }
