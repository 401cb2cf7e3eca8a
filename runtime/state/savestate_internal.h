// savestate_internal.h - what the save-state files share: the scope's path
// builder and its validity, the cancellation of pending requests that a
// scope change causes, and the table through which the poll reaches the
// execution core and the host clock (tests put their own in its place).
//
// Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

// The start-up state of the whole module (not configured, no scope tokens,
// nothing queued, zero status, the menu closed, the machine's poll hooks);
// tests call it. Each file resets its own part.
void savestate_reset(void);
void savestate_scope_reset(void);
void savestate_requests_reset(void);
void savestate_menu_reset(void);

//---- scope (savestate_scope.cpp) --------------------------------------------------------------------
int savestate_scope_configured(void);
int savestate_scope_valid(void);
// The slot's file with extension ext ("pst", "thumb", "hdres") into buf; 1
// when configured, the scope is valid, slot is 0..11 and the path is shorter
// than SAVESTATE_PATH_BYTES; else 0 and "" (when size > 0).
int savestate_slot_file(int slot, const char* ext, char* buf, size_t size);
// The slot files of this game and disc in the folder that carry another
// content token than the session's (states of other mods or mod files, or
// of none), which the session's slots never show; 0 when not configured.
int savestate_other_scope_count(void);
// Creates the configured folder (prefix by prefix). 1 when it is there
// afterwards; else 0 with the first folder of its path that could not be
// made in failed (cap bytes, may be null) and the system's error in *err_no.
int savestate_make_dir(char* failed, size_t cap, int* err_no);

//---- requests (savestate_requests.cpp) --------------------------------------------------------------
// Fails every pending request (a queued or deferred save, a queued load or a
// load blob) and empties both queues.
void savestate_cancel_pending(void);
// The installed front end's state-loaded notice (none without a front end);
// rewind and the self-check give it after their loads too.
void savestate_frontend_loaded(void);

// What the poll asks of the machine and the host. The real one answers from
// the interrupt code, the scheduler and the monotonic clock.
struct SavestatePollHooks {
    double   (*now_ms)(void);                   // host milliseconds, monotonic
    uint32_t (*resume_site)(void);              // kind of the captured resume context, 0 none
    uint32_t (*resume_pc)(void);                // its pc
    bool     (*snapshot_safe_at)(uint32_t pc);  // may a snapshot be taken at pc now?
    uint32_t (*compiled_resume_pc)(void);
    uint32_t (*last_check_pc)(void);
    uint32_t (*sticky_pc)(void);                // the rollback engine's sticky block pc
    int32_t  (*netplay_active)(void);
    int32_t  (*netplay_is_host)(void);
    // The raw backup taken before a load (boot_state_save_buffer_raw's form).
    int      (*backup)(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out,
                       size_t* out_len);
    // Resumes the guest at pc; the machine's own never returns.
    void     (*resume_at)(uint32_t pc);
};
// Installs hooks (copied); null puts the machine's own back.
void savestate_set_poll_hooks(const SavestatePollHooks* hooks);
const SavestatePollHooks* savestate_machine_poll_hooks(void);
// The hooks in force (rewind and the self-check reach the machine through them too).
const SavestatePollHooks* savestate_poll_hooks(void);

// A PC the scheduler can resume compiled code at: not 0 or the bare KSEG0
// base, word-aligned, not an exception vector, dispatchable.
bool savestate_resume_pc_usable(uint32_t pc);
// The first usable resume-PC candidate (the captured resume context, the
// hint, the context's pc, the compiled resume PC, the last check PC, the
// sticky block PC, $ra), 0 when there is none.
uint32_t savestate_pick_resume_pc(const CPUState* ctx, uint32_t hint);

//---- thumbnails (savestate_thumb.cpp) --------------------------------------------------------------
struct GpuDisplayInfo;
// The 128 x 96 picture of the displayed area info describes (a width of 0
// as 320, a height of 0 as 240, all black while the display is off).
void savestate_thumb_sample(const GpuDisplayInfo* info, uint32_t* pixels);
// The thumbnail file of the displayed frame now, in a buffer the caller
// releases with std::free (*n its length); null when memory ran out.
uint8_t* savestate_thumb_file(size_t* n);

//---- a slot's files (savestate_slot_write.cpp) --------------------------------------------------------
// Writes the slot's snapshot of ctx to pst_path and the thumbnail of the
// displayed frame beside it, in the order a slot's files change: the old
// thumbnail and residency go once the new snapshot is complete, the
// snapshot moves in, then the new thumbnail. The thumbnail's file is written
// and flushed on a worker thread while the snapshot is deflated, and the
// folder is flushed once for both moves. 1 when the snapshot was saved (a
// thumbnail that failed is not a failed save); else 0 with the step in *out.
// The folder is flushed after the call returns, on a thread of its own;
// savestate_slot_write_wait waits for that flush (the next write does).
struct StateFileResult;
void savestate_slot_write_wait(void);
int savestate_write_slot_files(const CPUState* ctx, int slot, const char* pst_path, uint32_t bios_checksum,
                               uint32_t entry_pc, StateFileResult* out);

//---- the slot menu (savestate_menu.cpp) ---------------------------------------------------------------
// The image as drawn now, whether or not the menu is open (tests).
const uint32_t* savestate_menu_draw_now(void);
