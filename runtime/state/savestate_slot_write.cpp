// savestate_slot_write.cpp - a slot's snapshot and thumbnail written
// together, so that the guest waits for one deflate and one flush of the
// snapshot to the device rather than for each file and each folder flush in
// turn.
//
// Order of what a reader of the folder sees, the same as writing the files
// one after the other:
//  (1) the old thumbnail and residency files leave their names once the new
//      snapshot's temporary is complete (a crash between the two leaves no
//      thumbnail beside the wrong snapshot);
//  (2) the snapshot moves in;
//  (3) the new thumbnail moves in, only after (2) and only when (2)
//      happened.
// The thumbnail is sampled on the emulation thread once the snapshot's
// temporary is complete (the machine as the snapshot left it, as when the
// files were written one after the other); its temporary is written and
// flushed to the device on a worker thread while the emulation thread
// flushes the snapshot's, and the worker waits at the gate until (2) has
// happened or failed. Without a worker the thumbnail is written after the
// snapshot on the emulation thread.
//
// What is left for after the poll, on a thread of its own (the tidy-up):
//  (4) the folder's flush that makes both moves durable: the files are
//      complete and in place before it, so a crash before it ends leaves
//      the old slot or the new one, each whole;
//  (5) freeing the old snapshot and thumbnail. Releasing a file's blocks
//      costs the file system milliseconds, so the old snapshot gets a
//      second name "<file>.tmp" just before the new one moves over it and
//      the old thumbnail is renamed to its "<file>.tmp" instead of removed;
//      the tidy-up removes both. A crash leaves them to the stale-temporary
//      sweep, which removes every fixed-name ".tmp" of a state file.
// The next slot write waits for the tidy-up before it touches those names,
// and so does the module's reset.
//
// The job is plain data: the poll may run under a restart point.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_fs.h"
#include "platform/plat_thread.h"
#include "psx_savestate.h"
#include "state/savestate_internal.h"
#include "state/state_file.h"

namespace {
// The thumbnail's write, shared by the emulation thread and the worker.
struct ThumbJob {
    char     path[SAVESTATE_PATH_BYTES];
    uint8_t* bytes;
    size_t   n;
    int      gate;   // 0 the snapshot is not in place yet, 1 it moved in, -1 it failed
    int      ok;     // the thumbnail's write succeeded (the worker's result)
};

// The tidy-up of one slot write, see (4) and (5).
struct Tidy {
    char pst[SAVESTATE_PATH_BYTES];        // the snapshot (its folder is flushed)
    char old_pst[SAVESTATE_PATH_BYTES];    // the old snapshot's second name, "" when none
    char old_thumb[SAVESTATE_PATH_BYTES];  // the old thumbnail's new name, "" when none
    int  slot;
    PlatThread* thumb_worker;   // the thumbnail's, null when it did not start
};
}  // namespace

// Emulation thread only; the worker and the tidy-up are joined before these
// are touched again.
static ThumbJob    s_job;
static Tidy        s_tidy;
static PlatThread* s_tidy_thread;

// The gate between the emulation thread and the thumbnail's worker.
static PlatMutex s_gate_mu = PLAT_MUTEX_INIT;
static PlatCond  s_gate_cv = PLAT_COND_INIT;

static void tidy_up(void* arg)
{
    const Tidy* t = static_cast<const Tidy*>(arg);
    state_file_sync_folder(t->pst);   // see (4)
    if (t->old_pst[0] != '\0') state_file_remove(t->old_pst);
    if (t->old_thumb[0] != '\0') state_file_remove(t->old_thumb);
}

void savestate_slot_write_wait(void)
{
    plat_thread_join(s_tidy_thread);
    s_tidy_thread = nullptr;
}

// "<path>.tmp" into out; false when it does not fit.
static bool aside_name(const char* path, char* out, size_t cap)
{
    const int n = std::snprintf(out, cap, "%s.tmp", path);
    if (n < 0 || static_cast<size_t>(n) >= cap) {
        out[0] = '\0';
        return false;
    }
    return true;
}

static void thumb_worker(void* arg);

// Once the new snapshot's temporary is complete: the thumbnail is sampled
// and its worker started, and the old snapshot's companions leave their
// names, see (1) and (5).
static void snapshot_complete(void* user)
{
    Tidy* t = static_cast<Tidy*>(user);
    ThumbJob* j = &s_job;
    if (savestate_slot_file(t->slot, "thumb", j->path, sizeof j->path)) j->bytes = savestate_thumb_file(&j->n);
    if (j->bytes != nullptr) t->thumb_worker = plat_thread_create("psx-thumb", thumb_worker, j);
    savestate_slot_write_wait();   // the last tidy-up is done with the ".tmp" names
    char path[SAVESTATE_PATH_BYTES];
    if (savestate_slot_file(t->slot, "thumb", path, sizeof path)) {
        if (!aside_name(path, t->old_thumb, sizeof t->old_thumb) || std::rename(path, t->old_thumb) != 0) {
            t->old_thumb[0] = '\0';
            state_file_remove(path);
        }
    }
    if (savestate_slot_file(t->slot, "hdres", path, sizeof path)) state_file_remove(path);
}

// Just before the new snapshot moves in: the old one gets its second name,
// see (5). Without it the move frees the old file itself.
static int keep_old_snapshot(void* user)
{
    Tidy* t = static_cast<Tidy*>(user);
    if (aside_name(t->pst, t->old_pst, sizeof t->old_pst)) {
        state_file_remove(t->old_pst);   // one a crashed run left
        if (!plat_link_file(t->pst, t->old_pst)) t->old_pst[0] = '\0';
    }
    return 1;
}

// The worker's last word before the thumbnail moves: wait for (2).
static int thumb_gate(void* user)
{
    ThumbJob* j = static_cast<ThumbJob*>(user);
    plat_mutex_lock(&s_gate_mu);
    while (j->gate == 0) plat_cond_wait(&s_gate_cv, &s_gate_mu);
    const int go = j->gate > 0;
    plat_mutex_unlock(&s_gate_mu);
    return go;
}

static void thumb_worker(void* arg)
{
    ThumbJob* j = static_cast<ThumbJob*>(arg);
    const StateFileSteps steps{nullptr, nullptr, thumb_gate, j, 0};
    j->ok = state_file_write_with(j->path, j->bytes, j->n, &steps, nullptr);
}

static void open_gate(ThumbJob* j, int go)
{
    plat_mutex_lock(&s_gate_mu);
    j->gate = go ? 1 : -1;
    plat_cond_signal(&s_gate_cv);
    plat_mutex_unlock(&s_gate_mu);
}

int savestate_write_slot_files(const CPUState* ctx, int slot, const char* pst_path, uint32_t bios_checksum,
                               uint32_t entry_pc, StateFileResult* out)
{
    ThumbJob* j = &s_job;
    j->bytes = nullptr;
    j->n = 0;
    j->gate = 0;
    j->ok = 0;
    // The tidy-up's names are written only from snapshot_complete and
    // keep_old_snapshot on, after the last tidy-up was joined.
    Tidy t;
    std::snprintf(t.pst, sizeof t.pst, "%s", pst_path);
    t.old_pst[0] = '\0';
    t.old_thumb[0] = '\0';
    t.slot = slot;
    t.thumb_worker = nullptr;
    const StateFileSteps steps{snapshot_complete, &t, keep_old_snapshot, &t, 0};
    const int ok = boot_state_save_with(ctx, bios_checksum, entry_pc, pst_path, &steps, out);
    if (t.thumb_worker != nullptr) {
        open_gate(j, ok);
        plat_thread_join(t.thumb_worker);
    } else if (ok && j->bytes != nullptr) {
        const StateFileSteps inline_steps{nullptr, nullptr, nullptr, nullptr, 0};
        j->ok = state_file_write_with(j->path, j->bytes, j->n, &inline_steps, nullptr);
    }
    std::free(j->bytes);
    j->bytes = nullptr;

    savestate_slot_write_wait();   // when the save failed before its companions went
    if (!ok) {
        // The old snapshot keeps its own name; its thumbnail is gone as before.
        if (t.old_pst[0] != '\0') state_file_remove(t.old_pst);
        if (t.old_thumb[0] != '\0') state_file_remove(t.old_thumb);
        return 0;
    }
    s_tidy = t;
    s_tidy_thread = plat_thread_create("psx-tidy", tidy_up, &s_tidy);
    if (s_tidy_thread == nullptr) tidy_up(&s_tidy);
    return ok;
}
