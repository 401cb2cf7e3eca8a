// launcher_model_setup.h - the setup jobs: one background worker that runs
// the host's generate, rebuild, toolchain, FMV and BIOS-prepare callbacks,
// the starters, the per-frame poll that applies a finished job, and the
// wizard's toolchain step and BIOS routine that start them.
//
// The window thread owns the model; the worker sees only the job record,
// under a lock of its own.
#pragma once

#include "platform/plat_thread.h"

struct LauncherModel;

/// What a setup job does, and which host callback it calls.
enum SetupJobKind : int32_t {
    SETUP_JOB_GENERATE = 0,       // generate or prepare a disc image
    SETUP_JOB_REBUILD = 1,
    SETUP_JOB_TOOLCHAIN = 2,
    SETUP_JOB_PGO = 3,            // FMV playback optimisation
    SETUP_JOB_FMV_TIMING = 4,
    SETUP_JOB_BIOS_PREPARE = 5,
};

/// How a toolchain job gets its toolchain.
enum ToolchainMode : int32_t {
    TOOLCHAIN_USE_OR_ARCHIVE = 0,   // an existing one or the chosen archive; never downloads
    TOOLCHAIN_INSTALL = 1,          // downloads when no archive is given
    TOOLCHAIN_UPDATE = 2,
};

//---- jobs -----------------------------------------------------------------------------------------------
void launcher_model_start_prepare_disc(LauncherModel* m, const char* path);
void launcher_model_begin_rebuild_locked(LauncherModel* m);
void launcher_model_start_rebuild(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
void launcher_model_begin_bios_prepare(LauncherModel* m);
/// Once per frame while setup_job_running: progress, and a finished job's outcome.
void launcher_model_poll_prepare_disc(LauncherModel* m);
// The kind of the setup job m is running (0 generate, 1 rebuild, ...), -1
// when none runs.
int  launcher_model_setup_job_kind(const LauncherModel* m);
/// 1 while m runs a toolchain job that may download and the host can stop
/// its download (the progress dialog then offers Cancel).
int  launcher_model_setup_job_cancellable(const LauncherModel* m);
/// Asks the host to stop the running job's download (a Cancel, a closed
/// window): sets setup_job_cancelling, and the poll repeats the request until
/// the job has ended; a job that is not downloading runs on. Nothing without
/// a running job or the host's cancel.
void launcher_model_cancel_setup_job(LauncherModel* m);

/// Once per frame: applies the toolchain update check's answer once it is
/// there (the check runs off the window thread, started by the model's init).
void launcher_model_poll_toolchain_check(LauncherModel* m);
/// 1 while m's toolchain update check is still waiting for the host.
int  launcher_model_toolchain_check_running(const LauncherModel* m);

/// Before the entry returns: cancels a toolchain update check still running,
/// waits for a worker still running (saying so on stderr), drops its outcome
/// and frees the job record for the next run.
void launcher_setup_join_for_exit(LauncherModel* m);

/// Test seam: the thread creation the starters use (null restores plat_thread_create).
typedef PlatThread* (*LauncherSetupThreadCreateFn)(const char* name, PlatThreadFn fn, void* arg);
void launcher_setup_set_thread_create(LauncherSetupThreadCreateFn fn);

//---- wizard: toolchain step and BIOS routine ------------------------------------------------------------
void launcher_model_start_ensure_toolchain(LauncherModel* m);
int  launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_setup_start_bios_regen(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);

//---- shared by the two files ------------------------------------------------------------------------------
/// Starts a toolchain job (kind 2) with the given title and status.
bool lm_setup_start_toolchain(LauncherModel* m, int mode, const char* archive, const char* title, const char* status);
/// Keeps a provisional BIOS change: forgets the previous path, writes the sidecars.
void lm_setup_keep_bios(LauncherModel* m);
/// Rolls a provisional BIOS change back to the previous path.
void lm_setup_rollback_bios(LauncherModel* m);
/// Starts the host's toolchain update check on a thread of its own (init).
void lm_setup_start_update_check(LauncherModel* m);
/// Ends the update check before another toolchain call to the host: a
/// finished check's answer goes to m; a running one is cancelled, dropped
/// and joined.
void lm_setup_end_update_check(LauncherModel* m);
