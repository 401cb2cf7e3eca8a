// launcher_model_setup.cpp - the setup worker: one job at a time on a
// background thread, its progress, the starters and the per-frame poll that
// applies a finished job's outcome to the model.
//
// Design notes
//  (1) The worker never touches the model. The starter snapshots the host
//      callbacks beside the record; the worker calls them with buffers of its
//      own and publishes output, error and ok together with done, done set
//      last, under g_prep_lock.
//  (2) The worker thread is joined exactly once: by the poll after it took a
//      finished job, by the next starter when a record was left behind, or by
//      the entry before it returns (launcher_setup_join_for_exit), so no job
//      still writes files while the host starts or relaunches the game, and
//      the static record is never refilled under a running worker.
//  (3) A job belongs to the model that started it; a poll by any other model
//      leaves the record alone.
//  (4) The toolchain update check may wait on the network for half a
//      minute, so it runs on a thread of its own and the window draws
//      meanwhile; the per-frame poll applies its answer. The host takes one
//      toolchain call at a time, so the check is ended (its outcome taken
//      when it is there, else cancelled through the host and dropped) and
//      joined before anything else calls the host's toolchain: a job's
//      start, a readiness probe of the wizard, the entry's end.
//  (5) A job's pack download can be stopped: the progress dialog's Cancel
//      (a toolchain job that may download), a closed window and the entry's
//      end ask the host's download cancel, and repeat it every frame (each
//      frame lasting 20 ms at the end) until the job has ended, since a cancel that comes
//      before the host began its download is not seen by it. Only the
//      download stops; a job that is not downloading runs to its end.
#include "core/launcher_model_setup.h"

#include <cstdio>
#include <cstring>

#include "core/launcher_files.h"
#include "core/launcher_model.h"
#include "core/launcher_text.h"
#include "platform/plat_time.h"

namespace {

struct SetupJob {
    LauncherModel* model;
    char    input_path[512];
    char    output[512];
    char    error[256];
    char    progress_text[256];
    char    toolchain_archive[512];
    float   progress;
    int32_t kind;
    int32_t toolchain_mode;
    int32_t ok;
    int32_t done;
    int32_t progress_updated;
};

// The host callbacks a job may call, copied by the starter, see (1).
struct SetupJobCallbacks {
    MorvexLauncherJobFn generate, rebuild, pgo_optimize, fmv_timing_optimize;
    MorvexLauncherPrepareDiscFn prepare_disc;
    MorvexLauncherEnsureToolchainFn ensure_toolchain;
    MorvexLauncherBiosPrepareFn bios_prepare;
    MorvexLauncherToolchainCancelFn download_cancel;
};

SetupJob          g_prep_job;
SetupJobCallbacks g_prep_fns;
PlatMutex         g_prep_lock = PLAT_MUTEX_INIT;
PlatOnce          g_prep_lock_ready = PLAT_ONCE_INIT;
PlatThread*       g_prep_thread;   // window thread only, see (2)
LauncherSetupThreadCreateFn g_thread_create = plat_thread_create;

// The update check's record, see (4); under g_prep_lock but for the thread
// handle and the callbacks, which only the window thread touches while no
// check runs.
struct UpdateCheck {
    LauncherModel* model;   // owner; cleared when its outcome is taken or dropped
    char    local[64];
    char    offered[64];
    int32_t update;         // the host's answer: a newer toolchain is offered
    int32_t done;
};

UpdateCheck     g_check;
PlatCond        g_check_done = PLAT_COND_INIT;
PlatThread*     g_check_thread;
MorvexLauncherToolchainUpdateFn g_check_fn;
MorvexLauncherToolchainCancelFn g_check_cancel;

void check_thread_main(void*)
{
    char local[64] = "", offered[64] = "";
    const int update = g_check_fn(local, sizeof local, offered, sizeof offered) != 0 ? 1 : 0;
    local[sizeof local - 1] = offered[sizeof offered - 1] = '\0';
    plat_mutex_lock(&g_prep_lock);
    launcher_copy(g_check.local, local);
    launcher_copy(g_check.offered, offered);
    g_check.update = update;
    g_check.done = 1;
    plat_cond_broadcast(&g_check_done);
    plat_mutex_unlock(&g_prep_lock);
}

// Takes a finished check's answer into m (when m owns it) and joins its
// thread; a check still running is left alone. True when no check runs.
bool take_update_check(LauncherModel* m)
{
    if (g_check_thread == nullptr) return true;
    plat_mutex_lock(&g_prep_lock);
    const bool done = g_check.done != 0;
    if (done && g_check.model == m && m != nullptr) {
        m->toolchain_update_offered = g_check.update != 0;
        launcher_copy(m->toolchain_local_version, g_check.local);
        launcher_copy(m->toolchain_offered_version, g_check.offered);
    }
    if (done) g_check.model = nullptr;
    plat_mutex_unlock(&g_prep_lock);
    if (!done) return false;
    plat_thread_join(g_check_thread);
    g_check_thread = nullptr;
    return true;
}

// Ends the check, see (4): a finished one's answer goes to m, a running one
// is cancelled and dropped. The cancel is repeated until the check is done:
// one that comes before the host began the check is not seen by it.
void end_update_check(LauncherModel* m)
{
    if (take_update_check(m)) return;
    plat_mutex_lock(&g_prep_lock);
    g_check.model = nullptr;   // its outcome is dropped
    while (g_check.done == 0) {
        plat_mutex_unlock(&g_prep_lock);
        if (g_check_cancel != nullptr) g_check_cancel();
        plat_mutex_lock(&g_prep_lock);
        if (g_check.done == 0) plat_cond_wait_ms(&g_check_done, &g_prep_lock, 20);
    }
    plat_mutex_unlock(&g_prep_lock);
    take_update_check(nullptr);
}

void prep_lock_init(void*)
{
    // The mutex has a static initialiser; the once-flag only records that
    // the lock was made ready before the first job.
}

void prep_progress_cb(void* user, float progress, const char* text)
{
    auto* job = static_cast<SetupJob*>(user);
    plat_mutex_lock(&g_prep_lock);
    job->progress = progress;
    if (!launcher_empty(text)) launcher_copy(job->progress_text, text);
    job->progress_updated = 1;
    plat_mutex_unlock(&g_prep_lock);
}

void prep_thread_main(void* arg)
{
    auto* job = static_cast<SetupJob*>(arg);
    // The starter filled these before the thread existed and nothing changes
    // them until done is published.
    const int kind = job->kind;
    const int mode = job->toolchain_mode;
    char input[512], archive[512];
    launcher_copy(input, job->input_path);
    launcher_copy(archive, job->toolchain_archive);
    const SetupJobCallbacks fns = g_prep_fns;

    char output[512] = "", error[256] = "";
    int ok = 0;
    auto run_job = [&](MorvexLauncherJobFn fn, const char* missing) {
        if (fn == nullptr) {
            launcher_copy(error, missing);
            return;
        }
        ok = fn(input, output, sizeof output, error, sizeof error, prep_progress_cb, job) != 0 ? 1 : 0;
    };
    switch (kind) {
    case SETUP_JOB_REBUILD: run_job(fns.rebuild, "No rebuild callback."); break;
    case SETUP_JOB_TOOLCHAIN:
        if (fns.ensure_toolchain == nullptr) {
            launcher_copy(error, "No toolchain ensure callback.");
            break;
        }
        ok = fns.ensure_toolchain(mode, archive[0] != '\0' ? archive : nullptr, error, sizeof error,
                                  prep_progress_cb, job) != 0 ? 1 : 0;
        break;
    case SETUP_JOB_PGO: run_job(fns.pgo_optimize, "No PGO optimize callback."); break;
    case SETUP_JOB_FMV_TIMING: run_job(fns.fmv_timing_optimize, "No FMV timing optimize callback."); break;
    case SETUP_JOB_BIOS_PREPARE:
        if (fns.bios_prepare == nullptr) {
            launcher_copy(error, "No BIOS prepare callback.");
            break;
        }
        ok = fns.bios_prepare(input, error, sizeof error, prep_progress_cb, job) != 0 ? 1 : 0;
        break;
    default:   // 0, and any kind outside 0..5
        if (fns.generate != nullptr)
            run_job(fns.generate, "");
        else if (fns.prepare_disc != nullptr)
            ok = fns.prepare_disc(input, output, sizeof output, error, sizeof error) != 0 ? 1 : 0;
        else
            launcher_copy(error, "No prepare callback.");
        break;
    }
    output[sizeof output - 1] = error[sizeof error - 1] = '\0';
    if (ok != 0 && (kind == SETUP_JOB_TOOLCHAIN || kind == SETUP_JOB_BIOS_PREPARE)) launcher_copy(output, "ok");

    plat_mutex_lock(&g_prep_lock);
    launcher_copy(job->output, output);
    launcher_copy(job->error, error);
    job->ok = ok;
    job->done = 1;   // last, see (1)
    plat_mutex_unlock(&g_prep_lock);
}

void join_worker()
{
    if (g_prep_thread == nullptr) return;
    plat_thread_join(g_prep_thread);
    g_prep_thread = nullptr;
}

void set_text(char (&dst)[256], const char* host_text, const char* fallback)
{
    launcher_copy(dst, !launcher_empty(host_text) ? host_text : fallback);
}

bool media_set(const LauncherModel* m) { return m->media_loaded && m->media_path[0] != '\0'; }

// The common start of every job. title null keeps the current title.
bool start_job(LauncherModel* m, int kind, const char* input, const char* title, const char* status,
               int mode = 0, const char* archive = nullptr)
{
    if (m->setup_job_running) return false;
    join_worker();   // a record left by an earlier run, see (2)
    end_update_check(m);   // see (4)
    plat_once(&g_prep_lock_ready, prep_lock_init, nullptr);

    const MorvexLauncherCGameInfo& g = m->info;
    plat_mutex_lock(&g_prep_lock);
    std::memset(&g_prep_job, 0, sizeof g_prep_job);
    g_prep_job.kind = kind;
    g_prep_job.progress = -1.0f;
    g_prep_job.model = m;
    g_prep_job.toolchain_mode = mode;
    launcher_copy(g_prep_job.input_path, input != nullptr ? input : "");
    launcher_copy(g_prep_job.toolchain_archive, archive != nullptr ? archive : "");
    g_prep_fns = SetupJobCallbacks{g.generate, g.rebuild, g.pgo_optimize, g.fmv_timing_optimize,
                                   g.prepare_disc, g.ensure_toolchain, g.bios_prepare, g.toolchain_download_cancel};
    plat_mutex_unlock(&g_prep_lock);

    m->setup_job_running = true;
    m->setup_job_cancelling = false;
    m->setup_job_spinner = 0.0f;
    m->setup_job_progress = -1.0f;
    m->setup_error[0] = '\0';
    if (title != nullptr) launcher_copy(m->setup_job_title, title);
    launcher_copy(m->setup_status, status);

    g_prep_thread = g_thread_create("launcher-prep", prep_thread_main, &g_prep_job);
    if (g_prep_thread == nullptr) {
        plat_mutex_lock(&g_prep_lock);
        g_prep_job.model = nullptr;
        plat_mutex_unlock(&g_prep_lock);
        m->setup_job_running = false;
        m->setup_status[0] = '\0';
        launcher_copy(m->setup_error, "Failed to start prepare thread.");
        return false;
    }
    return true;
}

const char* rebuild_status(const LauncherModel* m)
{
    return !launcher_empty(m->info.rebuild_progress_text) ? m->info.rebuild_progress_text : "Building game…";
}

// After a failure the wizard opens on the page whose step failed: the
// toolchain page (step 0) for a toolchain job, where its error shows.
void reopen_wizard_after(LauncherModel* m, int step = 1)
{
    if (m->bios_regen_from_wizard || m->info.setup_incomplete != 0) {
        m->setup_wizard_open = true;
        m->setup_wizard_step = step;
    }
    m->bios_regen_from_wizard = false;
}

}  // namespace

//---- the provisional BIOS change ----------------------------------------------------------------------------
void lm_setup_keep_bios(LauncherModel* m)
{
    m->bios_pending_path[0] = m->bios_previous_path[0] = '\0';
    m->bios_change_pending = false;
    lm_persist_setup_sidecars(m);
}

void lm_setup_rollback_bios(LauncherModel* m)
{
    if (!m->bios_change_pending) return;
    launcher_copy(m->settings.bios_path, m->bios_previous_path);
    m->bios_pending_path[0] = m->bios_previous_path[0] = '\0';
    m->bios_change_pending = false;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

//---- starters -------------------------------------------------------------------------------------------------
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path)
{
    if (m == nullptr || m->setup_job_running) return;
    if (m->info.generate == nullptr && m->info.prepare_disc == nullptr) return;
    if (launcher_empty(path)) return;
    char input[512];
    launcher_copy(input, path);   // path may be the model's own media_path
    if (!m->media_loaded || std::strcmp(input, m->media_path) != 0) launcher_model_set_rom(m, input);
    lm_persist_setup_sidecars(m, false);   // the disc once the job has taken it
    start_job(m, SETUP_JOB_GENERATE, input, "",
              !launcher_empty(m->info.generate_progress_text) ? m->info.generate_progress_text
                                                              : "Preparing disc image…");
}

void launcher_model_begin_rebuild_locked(LauncherModel* m)
{
    if (m == nullptr) return;
    start_job(m, SETUP_JOB_REBUILD, m->media_path, nullptr, rebuild_status(m));
}

void launcher_model_start_rebuild(LauncherModel* m)
{
    if (m == nullptr || m->setup_job_running || m->info.rebuild == nullptr) return;
    if (!media_set(m)) {
        launcher_copy(m->setup_error, "Select a ROM before rebuilding.");
        return;
    }
    start_job(m, SETUP_JOB_REBUILD, m->media_path, "", rebuild_status(m));
}

void launcher_model_request_pgo_optimize(LauncherModel* m)
{
    if (m != nullptr && !m->setup_job_running && m->info.pgo_optimize != nullptr) m->pgo_confirm_open = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m)
{
    if (m != nullptr) m->pgo_confirm_open = false;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m)
{
    if (m == nullptr || m->info.pgo_optimize == nullptr) return;
    m->pgo_confirm_open = false;
    if (m->setup_job_running) return;
    if (!media_set(m)) {
        launcher_copy(m->setup_error, "Select a disc image before optimizing FMV.");
        return;
    }
    start_job(m, SETUP_JOB_PGO, m->media_path, "Optimize FMV Playback",
              !launcher_empty(m->info.pgo_progress_text) ? m->info.pgo_progress_text
                                                         : "Optimizing FMV (instrument → train → rebuild)…");
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m)
{
    if (m != nullptr && !m->setup_job_running && m->info.fmv_timing_optimize != nullptr)
        m->fmv_timing_confirm_open = true;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m)
{
    if (m != nullptr) m->fmv_timing_confirm_open = false;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m)
{
    if (m == nullptr || m->info.fmv_timing_optimize == nullptr) return;
    m->fmv_timing_confirm_open = false;
    if (m->setup_job_running) return;
    if (!media_set(m)) {
        launcher_copy(m->setup_error, "Select a disc image before applying FMV timing.");
        return;
    }
    start_job(m, SETUP_JOB_FMV_TIMING, m->media_path, "Apply FMV Timing Opt",
              !launcher_empty(m->info.fmv_timing_progress_text) ? m->info.fmv_timing_progress_text
                                                                : "Regenerating sources and rebuilding…");
}

void launcher_model_begin_bios_prepare(LauncherModel* m)
{
    if (m == nullptr || m->info.bios_prepare == nullptr || m->settings.bios_path[0] == '\0') return;
    char title[128];
    launcher_copy(title, !launcher_empty(m->info.bios_prepare_title) ? m->info.bios_prepare_title
                                                                     : "Prepare this BIOS");
    start_job(m, SETUP_JOB_BIOS_PREPARE, m->settings.bios_path, title,
              !launcher_empty(m->info.bios_prepare_progress_text) ? m->info.bios_prepare_progress_text
                                                                  : "Compiling your BIOS for this build…");
}

bool lm_setup_start_toolchain(LauncherModel* m, int mode, const char* archive, const char* title, const char* status)
{
    return start_job(m, SETUP_JOB_TOOLCHAIN, "", title, status, mode, archive);
}

int launcher_model_setup_job_kind(const LauncherModel* m)
{
    if (m == nullptr || !m->setup_job_running) return -1;
    plat_mutex_lock(&g_prep_lock);
    const int kind = g_prep_job.model == m ? g_prep_job.kind : -1;
    plat_mutex_unlock(&g_prep_lock);
    return kind;
}

//---- cancelling a download, see (5) -------------------------------------------------------------------------
int launcher_model_setup_job_cancellable(const LauncherModel* m)
{
    if (m == nullptr || !m->setup_job_running || m->info.toolchain_download_cancel == nullptr) return 0;
    plat_mutex_lock(&g_prep_lock);
    const bool downloads = g_prep_job.model == m && g_prep_job.kind == SETUP_JOB_TOOLCHAIN &&
                           g_prep_job.toolchain_mode != TOOLCHAIN_USE_OR_ARCHIVE;
    plat_mutex_unlock(&g_prep_lock);
    return downloads ? 1 : 0;
}

void launcher_model_cancel_setup_job(LauncherModel* m)
{
    if (m == nullptr || !m->setup_job_running || m->setup_job_cancelling) return;
    if (m->info.toolchain_download_cancel == nullptr) return;
    if (launcher_model_setup_job_cancellable(m) != 0) launcher_copy(m->setup_status, "Cancelling the download…");
    m->setup_job_cancelling = true;
    m->info.toolchain_download_cancel();
}

//---- the poll -----------------------------------------------------------------------------------------------
void launcher_model_poll_prepare_disc(LauncherModel* m)
{
    if (m == nullptr || !m->setup_job_running) return;
    m->setup_job_spinner += 0.02f;
    if (m->setup_job_spinner > 1.0f) m->setup_job_spinner = 0.0f;

    plat_mutex_lock(&g_prep_lock);
    if (g_prep_job.model != m) {   // see (3)
        plat_mutex_unlock(&g_prep_lock);
        return;
    }
    if (g_prep_job.progress_updated != 0) {
        if (g_prep_job.progress >= 0.0f) m->setup_job_progress = g_prep_job.progress;
        // A cancelled download's own status stays until the job ends; any
        // other job (a close only stops a download it makes) goes on showing its steps.
        const bool downloading = g_prep_job.kind == SETUP_JOB_TOOLCHAIN &&
                                 g_prep_job.toolchain_mode != TOOLCHAIN_USE_OR_ARCHIVE;
        if (g_prep_job.progress_text[0] != '\0' && !(m->setup_job_cancelling && downloading))
            launcher_copy(m->setup_status, g_prep_job.progress_text);
        g_prep_job.progress_updated = 0;
    }
    if (g_prep_job.done == 0) {
        plat_mutex_unlock(&g_prep_lock);
        if (m->setup_job_cancelling && m->info.toolchain_download_cancel != nullptr)
            m->info.toolchain_download_cancel();   // again, see (5)
        return;
    }
    char output[512], error[256];
    launcher_copy(output, g_prep_job.output);
    launcher_copy(error, g_prep_job.error);
    const int ok = g_prep_job.ok;
    const int kind = g_prep_job.kind >= 0 && g_prep_job.kind <= 5 ? g_prep_job.kind : SETUP_JOB_GENERATE;
    g_prep_job.model = nullptr;
    plat_mutex_unlock(&g_prep_lock);
    join_worker();

    m->setup_job_running = false;
    m->setup_job_cancelling = false;
    m->setup_job_progress = -1.0f;
    const MorvexLauncherCGameInfo& g = m->info;
    const bool success = ok != 0 && (kind == SETUP_JOB_TOOLCHAIN || kind == SETUP_JOB_BIOS_PREPARE || output[0] != '\0');

    if (kind == SETUP_JOB_TOOLCHAIN) {
        m->setup_job_title[0] = '\0';
        if (success) {
            m->toolchain_installed = true;
            m->toolchain_update_offered = m->toolchain_update_skipped = false;
            m->setup_wizard_step = 1;
            launcher_copy(m->setup_status, "Build tools ready — continue with BIOS and disc.");
            m->setup_error[0] = '\0';
        } else {
            m->setup_status[0] = '\0';
            set_text(m->setup_error, error, "Toolchain install failed.");
            reopen_wizard_after(m, 0);
        }
        return;
    }
    if (kind == SETUP_JOB_BIOS_PREPARE) {
        m->setup_job_title[0] = '\0';
        if (success) {
            lm_setup_keep_bios(m);
            launcher_model_refresh_bios_status(m);
            m->setup_error[0] = '\0';
            set_text(m->setup_status, g.bios_prepare_done_text, "BIOS ready.");
        } else {
            lm_setup_rollback_bios(m);
            m->setup_status[0] = '\0';
            set_text(m->setup_error, error, "BIOS prepare failed.");
        }
        reopen_wizard_after(m);
        return;
    }

    static const char* const kFailed[5] = {"Disc prepare failed.", "Rebuild failed.", "", "FMV optimize failed.",
                                           "FMV timing apply failed."};
    if (!success) {
        lm_setup_rollback_bios(m);
        m->setup_status[0] = '\0';
        set_text(m->setup_error, error, kFailed[kind]);
        reopen_wizard_after(m);
        return;
    }
    if (kind == SETUP_JOB_GENERATE) {
        launcher_model_set_rom(m, output);
        m->setup_error[0] = '\0';
        if (g.generate_then_rebuild != 0 && g.rebuild != nullptr) {
            // The provisional BIOS change and bios_regen_from_wizard wait for the rebuild.
            launcher_model_begin_rebuild_locked(m);
            return;
        }
        lm_setup_keep_bios(m);
        m->bios_regen_from_wizard = false;
        m->setup_built = true;
        set_text(m->setup_status, g.generate_done_text, "Disc ready.");
        return;
    }
    // Kinds 1, 3 and 4: a build the host relaunches.
    launcher_copy(m->relaunch_path, output);
    m->bios_pending_path[0] = m->bios_previous_path[0] = '\0';
    m->bios_change_pending = false;
    m->bios_regen_from_wizard = false;
    lm_persist_setup_sidecars(m);   // now also into the relaunch folder
    m->setup_built = true;
    m->setup_error[0] = '\0';
    const char* done_text = kind == SETUP_JOB_REBUILD ? g.rebuild_done_text
                            : kind == SETUP_JOB_PGO   ? g.pgo_done_text
                                                      : g.fmv_timing_done_text;
    set_text(m->setup_status, done_text,
             kind == SETUP_JOB_REBUILD ? "Build complete." : kind == SETUP_JOB_PGO ? "FMV optimize complete."
                                                                                    : "FMV timing applied.");
    if (g.rebuild_relaunches != 0) {
        launcher_copy(m->setup_status, kind == SETUP_JOB_REBUILD ? "Build complete — restarting…"
                                       : kind == SETUP_JOB_PGO   ? "FMV optimize complete — restarting…"
                                                                 : "FMV timing applied — restarting…");
        m->exit_action = LAUNCHER_EXIT_RELAUNCH;
    }
}

//---- the toolchain update check -----------------------------------------------------------------------------
void lm_setup_start_update_check(LauncherModel* m)
{
    end_update_check(nullptr);   // one from an earlier model
    const MorvexLauncherCGameInfo& g = m->info;
    if (g.toolchain_update_available == nullptr) return;
    plat_once(&g_prep_lock_ready, prep_lock_init, nullptr);
    plat_mutex_lock(&g_prep_lock);
    std::memset(&g_check, 0, sizeof g_check);
    g_check.model = m;
    plat_mutex_unlock(&g_prep_lock);
    g_check_fn = g.toolchain_update_available;
    g_check_cancel = g.toolchain_update_cancel;
    g_check_thread = g_thread_create("launcher-tcheck", check_thread_main, nullptr);
    if (g_check_thread == nullptr) {   // no check: no update is offered
        plat_mutex_lock(&g_prep_lock);
        g_check.model = nullptr;
        plat_mutex_unlock(&g_prep_lock);
    }
}

void launcher_model_poll_toolchain_check(LauncherModel* m)
{
    if (m != nullptr) take_update_check(m);
}

int launcher_model_toolchain_check_running(const LauncherModel* m)
{
    if (m == nullptr || g_check_thread == nullptr) return 0;
    plat_mutex_lock(&g_prep_lock);
    const int running = g_check.model == m && g_check.done == 0 ? 1 : 0;
    plat_mutex_unlock(&g_prep_lock);
    return running;
}

void lm_setup_end_update_check(LauncherModel* m) { end_update_check(m); }

//---- the entry's end ----------------------------------------------------------------------------------------
void launcher_setup_join_for_exit(LauncherModel* m)
{
    end_update_check(nullptr);   // its answer no longer matters
    if (g_prep_thread != nullptr) {
        plat_mutex_lock(&g_prep_lock);
        bool running = g_prep_job.done == 0;
        plat_mutex_unlock(&g_prep_lock);
        if (running) std::fprintf(stderr, "[launcher] waiting for the setup job to finish\n");
        // A download it makes is stopped, see (5); the job is then let end.
        while (running && g_prep_fns.download_cancel != nullptr) {
            g_prep_fns.download_cancel();
            plat_sleep_ms(20);
            plat_mutex_lock(&g_prep_lock);
            running = g_prep_job.done == 0;
            plat_mutex_unlock(&g_prep_lock);
        }
        join_worker();
    }
    plat_mutex_lock(&g_prep_lock);
    if (g_prep_job.model == m) g_prep_job.model = nullptr;   // its outcome is dropped
    plat_mutex_unlock(&g_prep_lock);
    if (m != nullptr) m->setup_job_running = m->setup_job_cancelling = false;
}

void launcher_setup_set_thread_create(LauncherSetupThreadCreateFn fn)
{
    g_thread_create = fn != nullptr ? fn : plat_thread_create;
}
