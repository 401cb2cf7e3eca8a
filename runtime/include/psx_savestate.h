// psx_savestate.h - what the rest of the runtime needs of machine snapshots,
// save states, rewind, the determinism self-check and the netplay front: the
// snapshot writer and reader, the machine-state digests, the polls the
// interrupt check point runs at safe points, the flags the clock resync and
// the idle-loop skip read, and the netplay configuration.
//
// Snapshots, digests, save states, rewind and the self-check are
// runtime/state; the netplay interfaces are in psx_netplay.h, the netplay
// front (configuration, texts, Start diagnostics) in psx_netplay_front.h and
// the title netplay profile in psx_mod_netplay.h.
// Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_mod_netplay.h"      // the title netplay profile
#include "psx_netplay.h"
#include "psx_netplay_front.h"    // PsxNetplayConfig, the Start diagnostics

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
// A compressed snapshot to path: written to a temporary beside it, then
// moved over path, so a failed save leaves the previous file as it was.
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
// Why the last refused load (either form) was refused, one sentence naming
// the section's index and tag and the rule it broke, or the file's system
// error; "" after a load that succeeded.
const char* boot_state_last_load_reason(void);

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
// Rewind (bit 0) or the self-check (bit 1) may have work at the next safe
// point: the check point then runs their polls where it runs the save-state
// poll, at its entry. A hint: each poll sets its bit again from what is
// left to do.
enum : uint32_t { PSX_STATE_POLL_REWIND = 1u, PSX_STATE_POLL_SELFCHECK = 2u };
extern uint32_t g_psx_state_poll_due;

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

// The guest's pc as diagnostics show it (the debug server's registers, the
// harness's --regs, the run report, the freeze dumps).
// - Once the guest stopped (the scheduler returned, or a fatal stop ends the
//   process): the pc the stop named (psx_scheduler_stop_pc); else, where the guest ran
//   interpreted last, the instruction the interpreter stood at; else the pc
//   a save state would resume at, picked as a save picks it (the context's
//   pc word, then the latches of the interrupt check point).
// - While it runs: the pc a save would resume at from the latches alone,
//   never from the context's pc word, which translated code uses as a
//   hand-off (0 once a check let the code go on).
// Where no latch is usable it is, as for a save, the return address $ra
// when that is a usable pc; 0 when nothing is (or ctx is null). Emulation
// thread, or a reader of a stopped or frozen one.
uint32_t savestate_settled_pc(const CPUState* ctx);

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

//---- rewind -------------------------------------------------------------------------------------------
// A history of raw snapshots taken every few frames (1, 4, 8, 12 or 15; the
// FMV interval while video plays), 50 to 200 deep, browsed on a strip of
// thumbnails. Off unless the player's setting or PSX_REWIND turns it on.
// The player's settings: the switch, the interval in frames and the depth
// (snapped to their choices; 0 keeps the module's own). PSX_REWIND,
// PSX_REWIND_INTERVAL and PSX_REWIND_DEPTH, when set, win over them.
void psx_rewind_set_enabled(int on);
void psx_rewind_set_interval(uint32_t frames);
void psx_rewind_set_depth(uint32_t entries);
// Start-up: (re)allocates the history when rewind is wanted; snapshots carry
// and must match the BIOS checksum and entry PC.
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
int  psx_rewind_discard_history(void);           // entries dropped (a disc change)
int  psx_rewind_enabled(void);                   // wanted, configured and with a history
// The host frame, once per frame: counts it and marks a capture due.
void psx_rewind_note_frame(void);
// The interrupt check point: a chosen load (which resumes the guest and does
// not return) or a due capture at a safe resume PC.
void psx_rewind_poll(CPUState* ctx, uint32_t resume_pc);
// The strip: keys held (edges and auto-repeat are worked out here) with the
// host's milliseconds; the slide advanced by present_tick.
void  psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
void  psx_rewind_move(int step);
void  psx_rewind_accept(void);                   // loads the selected entry at the next poll
void  psx_rewind_cancel(void);
void  psx_rewind_present_tick(uint32_t now_ms);
float psx_rewind_slide(void);                    // 0 hidden .. 1 shown
// While visible: 1 with the 640 x 176 ARGB strip (valid until the next
// call); else 0 with null, 0, 0.
int  psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);
int  psx_rewind_needs_present(void);
int  psx_rewind_snap_count(void);
void psx_rewind_set_title_blocked(int blocked);  // also cancels a due capture and closes the strip

//---- the self-check -------------------------------------------------------------------------------
// Armed by PSX_RB_SELFCHECK at start-up (needs the HLE scheduler): windows
// of recorded frames re-simulated from a snapshot, one PASS or FAIL line each.
void psx_selfcheck_init(CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc);
bool psx_selfcheck_enabled(void);
// The interrupt check point: takes the window's snapshot or reloads it
// (a reload resumes the guest and does not return).
int  psx_selfcheck_poll(CPUState* ctx, uint32_t resume_pc);
// The host frame, once per frame after input (hold: more than two offline
// pads without a multitap delays a window), and right after presenting.
void psx_selfcheck_finish_frame(int hold);
void psx_selfcheck_flush_load(void);
// 1 while the recorded input replaces live input (the host samples no pads).
int  psx_selfcheck_replay_input(void);
int  psx_selfcheck_defer_present(void);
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
