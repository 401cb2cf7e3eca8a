// psx_savestate.h - what the rest of the runtime needs of machine snapshots,
// save states, rewind, the determinism self-check and the netplay front: the
// snapshot writer and reader, the machine-state digests, the polls the
// interrupt check point runs at safe points, the flags the clock resync and
// the idle-loop skip read, and the netplay configuration.
//
// Snapshots, digests and save states are runtime/state; the netplay
// interfaces are in psx_netplay.h. Until rewind, the self-check and the
// netplay front exist runtime/standin/standin_savestate.cpp answers for
// them: nothing is rewound, the self-check is off and no title profile is
// registered. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_netplay.h"

struct CPUState;
struct BootStateSink;

//---- machine snapshots ---------------------------------------------------------------------------
// Set by the snapshot loader when the CPU-timing section was applied; the
// clock resync reads and clears it.
extern uint32_t g_boot_state_cpu_timing_restored;

// Every writer takes the BIOS checksum and game entry PC its caller's
// configuration names (header words 2 and 3) and returns 1 on success.
// One snapshot into the sink; on failure the bytes already written stay there.
int boot_state_save_to(BootStateSink* sink, const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc);
// A compressed snapshot to path: written to "<path>.tmp", then moved over
// path, so a failed save leaves the previous file as it was.
int boot_state_save(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, const char* path);
// A compressed or raw snapshot in a new buffer the caller releases with
// std::free; on failure 0 with *out null and *out_len 0.
int boot_state_save_buffer(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out,
                           size_t* out_len);
int boot_state_save_buffer_raw(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out,
                               size_t* out_len);

// 1 when the header fits the running machine; else 0 with the reasons,
// comma-separated, in reason (cut at its end; may be null).
int boot_state_check_buffer(const uint8_t* buf, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                            char* reason, size_t reason_size);
// Checks, inflates and validates every section before it applies any, then
// applies them in file order (1 on success). A failure while applying
// leaves the sections before it applied; the caller restores a backup.
int boot_state_load_buffer(const uint8_t* buf, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* ctx);
// 1 when the last load began applying sections (a failure then left the
// machine partly replaced); 0 when it stopped before touching anything.
int boot_state_last_load_touched(void);
// Reads a regular file of 36 bytes to 64 MiB whole and loads it.
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* ctx);

// The game-start capture: armed with a path (at most 511 characters kept),
// written once at the moment the game proper starts, then disarmed.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc);
void boot_state_trigger_capture(CPUState* ctx);

// The VRAM mirror of raw saves: rows copied by the last raw save (512 after a
// full copy), whether it was incremental, and invalidation.
uint32_t boot_state_last_vram_dirty_rows(void);
int      boot_state_last_vram_incremental(void);
void     boot_state_vram_mirror_reset(void);

//---- machine-state digests -----------------------------------------------------------------------
// CRC-32 values over parts of the machine, for telling two runs apart
// without comparing whole snapshots.
struct NetplayCoreDigests {
    uint32_t cpu, clk, tim, ram, dirty, mod, core;
};
static_assert(sizeof(NetplayCoreDigests) == 28, "seven u32");

void     netplay_core_digest_parts(const CPUState* ctx, NetplayCoreDigests* out);   // zeroed, filled when ctx is given
uint32_t netplay_core_digest(const CPUState* ctx);                                 // 0 without a context
uint32_t netplay_av_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
// With a null out only the SIO section's size; else out[0..4] are the digests
// of its registers, pad, card, pacing and meta parts (all 0 when the parts
// cannot be told apart), and the meta digest is returned.
uint32_t netplay_sio_digest_parts(uint32_t out[5]);
uint32_t netplay_baseline_ext_digest(void);
uint32_t netplay_master_digest(const CPUState* ctx);                               // 0 without a context

//---- save states: slot files and scope -------------------------------------------------------------
// Twelve slots (0..11 in files and requests, shown 1..12). A slot is the
// files "<dir>/state_<ENTRY>[_disc<n>][_mods_<plan>]_slot<NN>.<ext>" with
// the extensions "pst" (compressed snapshot), "thumb" (128 x 96 picture)
// and "hdres" (HD-texture residency); <dir> is the root plus the BIOS
// family ("openbios" or "scph1001"). Every slot operation fails until
// savestate_configure ran, while the content scope is invalid, for a slot
// above 11 and for a path of 600 bytes or more.
inline constexpr int      SAVESTATE_SLOTS = 12;
inline constexpr uint32_t SAVESTATE_PATH_BYTES = 600;
inline constexpr uint64_t SAVESTATE_SLOT_MAX_BYTES = 0x1000000;   // 16 MiB: the largest slot file read

// Sets the scope, runs the one-time move of older state files into the
// BIOS-family folders, and creates the folder. An empty root names slot
// files relative to the working directory; an empty token keeps them in
// the root itself.
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum);
// The disc a multi-disc save state belongs to (0: a single-disc title).
void savestate_set_disc_scope(int disc);
// The mod plan's scope: null or empty (no mods change the game) or the 64
// lower-case hexadecimal digits of the plan; anything else is invalid and
// refuses every slot operation. A change cancels the pending requests.
// Returns 1 when the scope is valid.
int  savestate_set_content_scope(const char* scope);
// A title mode that forbids save states; setting it cancels the pending requests.
void savestate_set_title_blocked(int blocked);
int  savestate_title_blocked(void);

int savestate_slot_path(int slot, char* buf, size_t size);    // the ".pst" path; 0 and "" when refused
int savestate_slot_exists(int slot);                          // a ".pst" file longer than 0 bytes
int savestate_slot_mtime(int slot, int64_t* out_unix_s);      // its modification time
// The whole ".pst" file (1 byte to 16 MiB) in a new buffer the caller
// releases with std::free; 0 with null outputs otherwise.
int savestate_read_slot(int slot, uint8_t** out, size_t* out_len);
// Replaces the slot's ".pst" file with the bytes (through a temporary, so a
// failed write keeps the old file); 1 on success.
int savestate_write_slot(int slot, const uint8_t* bytes, size_t len);
// 1 when the slot file's header fits the running machine; else 0 with the
// reasons ("not_configured", "missing" or the header check's) in reason.
int savestate_slot_compatible(int slot, char* reason, size_t size);

const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t    savestate_openbios_wordsum(void);
void        savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);

//---- save states: requests and the safe-point poll ---------------------------------------------------
// A save or load is queued: the check point polls at once.
extern uint32_t g_psx_savestate_pending;

// Queue a save or a load of slot 0..11 for the next poll (1 when queued);
// a refusal says why on standard error and to the front end. The protocol
// forms skip the netplay test; the blob form loads a copy of the bytes.
int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* bytes, size_t len);
int savestate_pending(void);

// Performs the queued work at a safe resume point: hint_pc is where
// compiled code resumes after this check (0 when unknown). A successful
// load resumes the guest through psx_scheduler_resume_at and does not return.
void savestate_poll(CPUState* ctx, uint32_t hint_pc);

struct PsxSavestateStatus {
    uint32_t generation;   // + 1 at the end of every finished request
    uint32_t pending;      // g_psx_savestate_pending
    uint32_t last_ok;
    uint32_t last_load;    // the last request was a load
    int32_t  last_slot;    // -1 before any request
};
static_assert(sizeof(PsxSavestateStatus) == 20, "five 32-bit values");
void savestate_get_status(PsxSavestateStatus* out);
// The status as JSON object members without the braces:
// "generation":N,"pending":N,"last_ok":N,"last_op":"load|save","last_slot":N,"polls":N,"wait":"..."
// 1 when it fit the buffer (always terminated when size > 0).
int savestate_status_json(char* buf, size_t size);

// Outcome flags: each returns its flag and clears it.
int      savestate_take_load_completed(void);
int      savestate_take_load_failed(void);
int      savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);   // resume PC of the last good save, 0 after a failed one

//---- save states: thumbnails and the slot menu image -------------------------------------------------
inline constexpr uint32_t SAVESTATE_THUMB_W = 128, SAVESTATE_THUMB_H = 96;
inline constexpr uint32_t SAVESTATE_MENU_W = 640, SAVESTATE_MENU_H = 480;

// Samples the displayed frame into the slot's thumbnail file; 1 on success.
int savestate_capture_thumb(int slot);
// The slot's thumbnail pixels (0xAARRGGBB, row 0 first); w and h must be 128 and 96.
int savestate_read_thumb(int slot, uint32_t* pixels, int w, int h);

// The host opens, closes and moves the menu; the image is redrawn lazily.
void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed(void);
int  psx_savestate_menu_needs_present(void);
// While the menu is open: 1 with the 640 x 480 ARGB image (valid until the
// next call); else 0 with null, 0, 0.
int  psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);

//---- rewind and the self-check --------------------------------------------------------------------
void psx_rewind_poll(CPUState* ctx, uint32_t resume_pc);
bool psx_selfcheck_enabled(void);
int  psx_selfcheck_poll(CPUState* ctx, uint32_t resume_pc);
// Non-zero while the self-check re-simulates frames (presentation, input and
// audio output are held).
int  psx_selfcheck_resim_active(void);
// Non-zero while the self-check holds pad input (replay or verification).
int  psx_selfcheck_input_locked(void);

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

//---- what host start-up and the host frame ask of rewind and the self-check -----------------------
// Rewind: the player's switch (PSX_REWIND, when not empty, wins), the ring
// depth and the interval in frames (0 keeps the module's own), then the ring.
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(uint32_t frames);
void psx_rewind_set_interval(uint32_t frames);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_set_title_blocked(int blocked);
void psx_rewind_shutdown(void);
// The determinism self-check: armed only by PSX_RB_SELFCHECK.
void psx_selfcheck_init(CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc);
void psx_selfcheck_flush_load(void);   // a load the self-check scheduled for after a present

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
// 0 when the active title profile forbids save states, else 1.
int32_t psx_mod_netplay_savestates_supported(void);
// The active profile provides a state digest / its value (0 without one).
int32_t  psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
