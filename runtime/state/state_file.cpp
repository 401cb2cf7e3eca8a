// state_file.cpp - whole-file replacement for the snapshot and save-state
// files (see state_file.h).
#include "state/state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_fs.h"

namespace {
// Wraps the platform's file replacement for state files, sweeps up left-over temporaries and reads
// whole files back. The simpler write and replace calls all funnel into state_file_replace_with,
// which packs the caller's callbacks into this struct and hands one pointer to it to both adapters
// below. The platform's outcome is then translated into a StateFileResult. The sweep works from
// file names alone: it derives the target from a temporary's name and picks the way to remove it.
struct StateFill {
    StateFileFill      fill;
    void*              user;
    StateFileComplete  complete;
    void*              complete_user;
    StateFileBeforeMove before_move;
    void*              before_move_user;
};
}  // namespace

// Runs complete while the temporary is still open, and only after fill reported success; returning
// false skips it.
static bool call_fill(std::FILE* f, void* user)
{
    const StateFill* sf = static_cast<const StateFill*>(user);
    if (sf->fill(f, sf->user) == 0) return false;
    if (sf->complete != nullptr) sf->complete(sf->complete_user);
    return true;
}

// No null test is needed, as this adapter is passed on only when before_move is set.
static bool call_before_move(void* user)
{
    const StateFill* sf = static_cast<const StateFill*>(user);
    return sf->before_move(sf->before_move_user) != 0;
}

int state_file_replace(const char* path, StateFileFill fill, void* user, StateFileResult* out)
{
    return state_file_replace_staged(path, fill, user, nullptr, nullptr, out);
}

int state_file_replace_staged(const char* path, StateFileFill fill, void* user, StateFileComplete complete,
                              void* complete_user, StateFileResult* out)
{
    // The last value asks for the folder to be flushed after the move, the same default that null
    // steps get.
    const StateFileSteps steps{complete, complete_user, nullptr, nullptr, 1};
    return state_file_replace_with(path, fill, user, &steps, out);
}

int state_file_replace_with(const char* path, StateFileFill fill, void* user, const StateFileSteps* steps,
                            StateFileResult* out)
{
    const StateFileSteps none{nullptr, nullptr, nullptr, nullptr, 1};
    const StateFileSteps& st = steps != nullptr ? *steps : none;
    // Lives on this stack frame and is reached through raw pointers by both adapters, so it has to
    // stay in scope across the platform call.
    StateFill sf{fill, user, st.complete, st.complete_user, st.before_move, st.before_move_user};
    const PlatReplaceOptions opt{st.sync_folder != 0, st.before_move != nullptr ? call_before_move : nullptr, &sf};
    // A null path or fill skips the platform call and the switch, so it is reported as this
    // initial STATE_FILE_CREATE with error 0.
    StateFileResult r{STATE_FILE_CREATE, 0, 0};
    PlatReplaceResult pr{PLAT_REPLACE_OK, 0};
    const int ok = path != nullptr && fill != nullptr &&
                   plat_replace_file_with(path, PLAT_TEMP_PATTERN, 0666, call_fill, &sf, &opt, &pr);
    if (ok) {
        r.step = STATE_FILE_OK;
    } else if (path != nullptr && fill != nullptr) {
        switch (pr.step) {
            case PLAT_REPLACE_WRITE: r.step = STATE_FILE_WRITE; break;
            case PLAT_REPLACE_CLOSE: r.step = STATE_FILE_CLOSE; break;
            case PLAT_REPLACE_MOVE: r.step = STATE_FILE_MOVE; break;
            default: r.step = STATE_FILE_CREATE; break;   // no name, a link loop, a device, no temporary
        }
        r.err_no = pr.err_no;
    }
    if (out != nullptr) *out = r;
    return ok;
}

void state_file_sync_folder(const char* path)
{
    plat_sync_folder_of(path);
}

namespace {
// Carries the source bytes into the fill callback and the count written back out.
struct StateBytes {
    const void* bytes;
    size_t      n;
    uint64_t    written;
};
}  // namespace

static int fill_bytes(std::FILE* f, void* user)
{
    StateBytes* b = static_cast<StateBytes*>(user);
    // With n 0 the bytes pointer may be null, so fwrite is skipped; 0 written equals 0 wanted and
    // an empty file counts as success.
    b->written = b->n != 0 ? std::fwrite(b->bytes, 1, b->n, f) : 0;
    return b->written == b->n;
}

int state_file_write(const char* path, const void* bytes, size_t n, StateFileResult* out)
{
    return state_file_write_with(path, bytes, n, nullptr, out);
}

int state_file_write_with(const char* path, const void* bytes, size_t n, const StateFileSteps* steps,
                          StateFileResult* out)
{
    // Rejected before any temporary is created, so the existing file is not touched.
    if (bytes == nullptr && n != 0) {
        if (out != nullptr) *out = StateFileResult{STATE_FILE_WRITE, EINVAL, 0};
        return 0;
    }
    StateBytes b{bytes, n, 0};
    const int ok = state_file_replace_with(path, fill_bytes, &b, steps, out);
    // Has to follow the replacement, which overwrites the whole result with a written count of 0.
    // After a short write it holds the partial count.
    if (out != nullptr) out->written = b.written;
    return ok;
}

void state_file_remove(const char* path)
{
    // The result of the removal is ignored, which is what makes a missing file acceptable.
    if (path != nullptr && path[0] != '\0') std::remove(path);
}

void state_file_describe(const StateFileResult* r, char* buf, size_t cap)
{
    if (buf == nullptr || cap == 0) return;
    // Indexed by StateFileStep, so the texts must keep the enum's order.
    static const char* const k_step[] = {"written", "the temporary could not be created", "writing it failed",
                                         "flushing or closing it failed", "it could not be moved into place"};
    // A null result or a step outside the enum falls back to 1, the text for a temporary that
    // could not be created, which keeps the index in bounds.
    const int32_t step = r != nullptr && r->step >= STATE_FILE_OK && r->step <= STATE_FILE_MOVE ? r->step : 1;
    const int err = r != nullptr ? r->err_no : 0;
    std::snprintf(buf, cap, "%s: %s", k_step[step], err != 0 ? std::strerror(err) : "no system error given");
}

//---- stale temporaries --------------------------------------------------------------------------
// The state files' names end in one of these before any temporary suffix.
static const char* const k_state_exts[] = {".pst", ".thumb", ".hdres"};

namespace {
struct StaleSweep {
    const char* folder;
    int         removed;
};
}  // namespace

// The length of name's state file before ".tmp" or ".<digits>.tmp", when it
// is such a temporary of a "state_" file; else 0.
static size_t temp_target_len(const char* name, bool* fixed)
{
    const size_t n = std::strlen(name);
    if (std::strncmp(name, "state_", 6) != 0 || n < 4 || std::strcmp(name + n - 4, ".tmp") != 0) return 0;
    // For state_1.pst.123.tmp, 19 characters, end is 15; three digits follow a dot, so fixed is
    // false and end drops by 4 to 11, the length of state_1.pst. For state_1.pst.tmp end is 11 at
    // once, no digits are found and fixed is true.
    size_t end = n - 4;   // before ".tmp"
    // The name begins with "state_", so the run of digits stops before the start of the string and
    // the index used after the loop stays valid.
    size_t digits = 0;
    while (digits < end && name[end - 1 - digits] >= '0' && name[end - 1 - digits] <= '9') digits++;
    *fixed = digits == 0 || name[end - 1 - digits] != '.';
    if (!*fixed) end -= digits + 1;
    for (const char* ext : k_state_exts) {
        const size_t k = std::strlen(ext);
        // Names with another extension yield 0, so the sweep leaves them alone.
        if (end > k && std::strncmp(name + end - k, ext, k) == 0) return end;
    }
    return 0;
}

static int sweep_entry(const char* name, bool is_folder, void* user)
{
    StaleSweep* s = static_cast<StaleSweep*>(user);
    bool fixed = false;
    // A folder gets length 0 and is skipped whatever it is called.
    const size_t target_len = is_folder ? 0 : temp_target_len(name, &fixed);
    if (target_len == 0) return 1;
    char target[PLAT_PATH_BYTES];
    const int n = std::snprintf(target, sizeof target, "%s/%.*s", s->folder, static_cast<int>(target_len), name);
    // A truncated path could name a different file, so the entry is skipped instead.
    if (n < 0 || static_cast<size_t>(n) >= sizeof target) return 1;
    if (!fixed) {
        // The platform's rule: a temporary whose process no longer runs.
        s->removed += plat_remove_stale_temps(target, PLAT_TEMP_PATTERN);
    } else {
        // The one fixed-name temporary per file of earlier writers: nothing
        // writes that name any more.
        char path[PLAT_PATH_BYTES];
        const int m = std::snprintf(path, sizeof path, "%s/%s", s->folder, name);
        // Counted only when the removal succeeded, so the total is of files really gone.
        if (m > 0 && static_cast<size_t>(m) < sizeof path && std::remove(path) == 0) s->removed++;
    }
    return 1;
}

int state_file_remove_stale(const char* folder)
{
    if (folder == nullptr) return 0;
    // An empty folder becomes the current one; joined as it is, "" and a name would give "/name",
    // a path at the root.
    StaleSweep s{folder[0] != '\0' ? folder : ".", 0};
    plat_list_folder(s.folder, sweep_entry, &s);
    return s.removed;
}

int state_file_read(const char* path, uint64_t max_bytes, uint8_t** out, size_t* out_len)
{
    // Cleared before any check, so every failure return leaves null and 0 behind.
    if (out != nullptr) *out = nullptr;
    if (out_len != nullptr) *out_len = 0;
    if (out == nullptr || out_len == nullptr) return 0;
    // Only a regular file is opened: a FIFO or a device would block or never end.
    PlatFileInfo info;
    if (!plat_file_info(path, &info) || info.kind != PLAT_FILE_REGULAR) return 0;
    // The SIZE_MAX test matters where size_t is narrower than the file size: it keeps the cast
    // below from cutting the length short.
    if (info.size == 0 || info.size > max_bytes || info.size > SIZE_MAX) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    const size_t n = static_cast<size_t>(info.size);
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(n));
    // One byte more than the size asks whether the file grew since it was measured.
    const bool whole = buf != nullptr && std::fread(buf, 1, n, f) == n && std::fgetc(f) == EOF;
    std::fclose(f);
    // Covers a failed allocation, a file that shrank and one that grew; freeing a null buffer does
    // nothing.
    if (!whole) {
        std::free(buf);
        return 0;
    }
    *out = buf;
    *out_len = n;
    return 1;
}
