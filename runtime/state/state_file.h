// state_file.h - the snapshot and save-state files' form of the platform's
// whole-file replacement (plat_replace_file): every file is written under a
// temporary name beside its target and moved over it only when complete, so
// a failed write leaves the previous file exactly as it was.
//
// The temporary is the platform's "<path>.<pid>.tmp" (PLAT_TEMP_PATTERN), so
// two programs writing one file never share a temporary; those a writer that
// is no longer running left are removed first, and the new one is created
// exclusively (never written through a link). A target that is a symbolic
// link stays one: its last target is replaced. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Where a write stopped.
enum StateFileStep : int32_t {
    STATE_FILE_OK = 0,
    STATE_FILE_CREATE = 1,   // the temporary could not be created (no folder, no permission, a long name)
    STATE_FILE_WRITE = 2,    // the fill wrote less than it had to
    STATE_FILE_CLOSE = 3,    // flushing or closing the temporary failed
    STATE_FILE_MOVE = 4,     // the temporary could not replace the target
};

struct StateFileResult {
    int32_t  step;      // StateFileStep
    int32_t  err_no;    // errno at the failing step (0 when none was set)
    uint64_t written;   // bytes the fill reported written (state_file_write only)
};

// Writes into the open temporary; 1 when everything was written.
typedef int (*StateFileFill)(std::FILE* f, void* user);

// Replaces path with what fill writes. 1 on success; 0 with the step in
// *out (may be null), the temporary removed and path untouched.
int state_file_replace(const char* path, StateFileFill fill, void* user, StateFileResult* out);

// state_file_replace that calls complete(complete_user) once fill has
// written the whole temporary, before it is closed and moved over path: what
// described the old file can go before the new one is in place, so a crash
// between the two leaves neither beside the wrong file. complete is not
// called when fill fails (a close or move that fails after it still leaves
// path as it was).
typedef void (*StateFileComplete)(void* user);
int state_file_replace_staged(const char* path, StateFileFill fill, void* user, StateFileComplete complete,
                              void* complete_user, StateFileResult* out);

// The steps of a write that moves in together with others (a slot's
// snapshot and its thumbnail): complete as in state_file_replace_staged;
// before_move, when set, is called once the temporary is on the device,
// just before it moves, and 0 from it leaves path untouched (STATE_FILE_MOVE,
// ECANCELED); with sync_folder 0 the folder is not flushed after the move,
// the writer calls state_file_sync_folder once for all its files.
typedef int (*StateFileBeforeMove)(void* user);
struct StateFileSteps {
    StateFileComplete   complete;
    void*               complete_user;
    StateFileBeforeMove before_move;
    void*               before_move_user;
    int                 sync_folder;
};
// state_file_replace with steps (null: those of state_file_replace).
int state_file_replace_with(const char* path, StateFileFill fill, void* user, const StateFileSteps* steps,
                            StateFileResult* out);

// Flushes the folder holding path, so the moves into it survive a crash.
void state_file_sync_folder(const char* path);

// Removes, from folder, the temporaries of state files (".pst", ".thumb",
// ".hdres") whose writers no longer run, and the fixed-name "<file>.tmp"
// that writers before the per-process names left. Returns how many went.
int state_file_remove_stale(const char* folder);

// One sentence for a failed write: the step and the system's error.
void state_file_describe(const StateFileResult* r, char* buf, size_t cap);

// Replaces path with n bytes.
int state_file_write(const char* path, const void* bytes, size_t n, StateFileResult* out);
// state_file_write with steps. It touches nothing but bytes and the file
// system, so it may run on a worker thread beside the emulation thread.
int state_file_write_with(const char* path, const void* bytes, size_t n, const StateFileSteps* steps,
                          StateFileResult* out);

// Removes a file that belongs to a state no longer there; a missing file is fine.
void state_file_remove(const char* path);

// Reads a whole regular file of 1 to max_bytes bytes into a new buffer the
// caller releases with std::free; 0 with null outputs otherwise (missing,
// not a regular file, empty, too large, or a short read).
int state_file_read(const char* path, uint64_t max_bytes, uint8_t** out, size_t* out_len);

struct CPUState;
// A compressed machine snapshot to path (boot_state_write.cpp), as
// boot_state_save, with state_file_replace_staged's complete step and the
// failing step in *out (may be null).
int boot_state_save_staged(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, const char* path,
                           StateFileComplete complete, void* complete_user, StateFileResult* out);
// boot_state_save_staged with all of a write's steps.
int boot_state_save_with(const CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc, const char* path,
                         const StateFileSteps* steps, StateFileResult* out);
