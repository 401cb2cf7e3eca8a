// psx_savestate.h - what the rest of the runtime needs of machine snapshots,
// save states, rewind, the determinism self-check and the netplay front: the
// polls the interrupt check point runs at safe points, the flags the clock
// resync and the idle-loop skip read, and the netplay queries.
//
// Until the snapshot module exists runtime/standin/standin_savestate.cpp
// answers for it: nothing is ever queued, saved or loaded, the self-check is
// off and there is no netplay transport. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

//---- snapshots and save states -------------------------------------------------------------------
// Set by the snapshot loader when the CPU-timing section was present; the
// clock resync reads and clears it.
extern uint32_t g_boot_state_cpu_timing_restored;
// A save or load is queued: the check point polls at once.
extern uint32_t g_psx_savestate_pending;
// Performs a queued save or load when resume_pc is a safe dispatchable point;
// a load resumes through psx_scheduler_resume_at and does not return.
void savestate_poll(CPUState* ctx, uint32_t resume_pc);
// At game start: writes a machine snapshot to the configured boot-capture path.
void boot_state_trigger_capture(CPUState* ctx);
// The disc a multi-disc save state belongs to (0: a single-disc title).
void savestate_set_disc_scope(int disc);

//---- rewind and the self-check --------------------------------------------------------------------
void psx_rewind_poll(CPUState* ctx, uint32_t resume_pc);
bool psx_selfcheck_enabled(void);
int  psx_selfcheck_poll(CPUState* ctx, uint32_t resume_pc);

// What the host's pad shortcuts and pad sampling ask of rewind, the
// save-state menu overlay and the self-check's input log.
int  psx_rewind_is_open(void);                   // 1 while the rewind browser is open
void psx_rewind_toggle(void);                    // opens or closes rewind (or says why it cannot)
int  psx_rewind_title_blocked(void);             // 1 when rewind is blocked for this title
void psx_savestate_menu_set_state(int open, int slot);   // shows or hides the slot menu, slot 0..11
// 1 with a pad word of pseudo-random presses while the self-check records
// with input mashing; 0 otherwise, *word untouched.
int  psx_selfcheck_mash_override(uint16_t* word);
// Records one pad sample (slot 0..7) while the self-check records or replays.
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            uint8_t type);
// Start-button diagnostics (PSX_START_CONSUMER, PSX_START_BISECT).
int      psx_start_consumer_enabled(void);
uint32_t psx_start_consumer_offline_frame(void);   // the next offline frame number, 0 when off
void     psx_start_consumer_note(int slot, uint32_t frame, uint16_t buttons);
int      psx_start_bisect_enabled(void);
// One sample: label, frame, the host's, captured, resolved and serial-port
// start states (1 pressed, 0 released, negative unknown), three flags.
void     psx_start_bisect_log(const char* label, uint32_t frame, int host_start, int captured_start,
                              int resolved_start, int sio_start, int flag0, int flag1, int flag2);

//---- netplay front ----------------------------------------------------------------------------------
int32_t  psx_netplay_active(void);
void     psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);
// The scheduler's last chance when the guest program ended: a pc to resume at.
bool     psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
int      psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int      psx_netplay_is_resimulating(void);

//---- netplay configuration (host start-up fills it, weakest source first) ---------------------------
// Defaults, then the environment, then the command line, then the launcher.
struct PsxNetplayConfig {
    int32_t  enabled;
    int32_t  local_slot;
    int32_t  host_spectates;
    int32_t  slots;
    int32_t  input_player;    // -1 automatic
    int32_t  delay;           // frames of input delay
    int32_t  prediction;      // frames
    int32_t  force_turn;      // forced relay
    int32_t  transport;       // 0 default, 1 ICE, 2 LAN
    int32_t  mode;            // 0 delay-based lockstep, 1 rollback
    int32_t  guest_memcard;
    uint32_t session_id;
    char     bind[64];        // at most 63 characters
    char     peer[64];        // at most 63 characters
};
// Netplay off, slot 0, delay-based, default transport; 2 slots, input player
// -1, delay 2, prediction 4, session 1, bind "0.0.0.0:7577".
void psx_netplay_config_defaults(PsxNetplayConfig* cfg);
// PSX_NETPLAY, PSX_NET_* over the record.
void psx_netplay_apply_env(PsxNetplayConfig* cfg);
// Commits the netplay session's mod set for the disc; false with the reason in err.
bool netplay_commit_mods(const char* disc_path, char* err, size_t err_cap);

// A title's netplay profile, registered by a compiled-in plug-in (fields the host reads).
struct PSXModNetplayProfile {
    const char* simulation_plugin;
    const char* version;
    int32_t     rollback_supported;
    int32_t     savestates_supported;
    int32_t     content_flag;
    uint32_t    aspects;              // bit n: aspect code n allowed
    const char* renderer_plugin;
    uint32_t    (*state_digest)(void);
    int32_t     requires_texture_banks;
    const char* settings_package;     // the package whose options the peers agree on, or null
    const char* settings_feature;
    const char* renderer_option;
    const char* renderer_option_value;
};
const PSXModNetplayProfile* psx_mod_netplay_profile(void);   // null when none is registered
