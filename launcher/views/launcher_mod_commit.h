// launcher_mod_commit.h - the player's mod changes committed before a game
// starts: the preparation record that tracks which provider, disc path and
// revision it last looked at, the background commit job inside it, and
// the synchronous commit of PLAY outside the view loop.
//
// Threads: the view loop's thread owns the record; the job's thread writes
// only ok and the error text, then done (release). The loop reads done
// with acquire and joins the thread before it reads anything else.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

struct LauncherModel;
struct MorvexLauncherCModProvider;

struct LauncherModCommitJob {
    std::thread       thread;
    std::atomic<bool> done{false};
    std::atomic<bool> running{false};
    std::atomic<bool> start_requested{false};
    bool              ok = false;                    // written by the thread before done
    int (*commit)(void* user, const char* disc_path) = nullptr;
    const char* (*error)(void* user) = nullptr;
    void*             user = nullptr;
    std::string       disc_path;
    char              error_text[1024] = {};         // written by the thread before done
};

struct LauncherModPreparation {
    LauncherModCommitJob              job;
    const MorvexLauncherCModProvider* observed_provider = nullptr;
    std::string                       observed_path;
    uint64_t                          observed_revision = 0;
    bool                              observing = false;
    bool                              launch_requested = false;
    bool                              callback_raised = false;
    char                              message[1024] = {};
    bool                              failed = false;               // PLAY's last attempt failed
    bool                              close_when_finished = false;  // the window closes once the job ends
    bool                              cancel_requested = false;     // the player stopped the running job

    ~LauncherModPreparation();   // joins a live thread
    bool read_revision(const MorvexLauncherCModProvider* p, uint64_t* out);
    bool observe(const MorvexLauncherCModProvider* p, const char* disc_path, uint64_t revision);
    /// 1 ready, 2 the job is armed, 3 failed (the message says why, or the job's error text).
    int  request(const MorvexLauncherCModProvider* p, const char* disc_path, bool launch);
    /// Arms the job without a preparation request; false with the job's error text set.
    bool arm(const MorvexLauncherCModProvider* p, const char* disc_path, bool launch);
};

/// Whether the provider prepares content ahead of PLAY.
bool launcher_mod_provider_prepares(const MorvexLauncherCModProvider* p);
/// Starts the armed job's thread (once per request); false when none was armed.
bool launcher_mod_commit_start(LauncherModPreparation* prep);
/// True once, when a run has finished: the thread is joined and running cleared.
bool launcher_mod_commit_poll(LauncherModPreparation* prep);
/// The idle frame's observation of the current disc (view loop, launcher thread).
void launcher_mod_commit_observe(LauncherModel* m, LauncherModPreparation* prep);
/// Asks the running job to stop, through the provider's commit_cancel; the
/// view loop repeats it each frame while the job runs. False when the
/// provider offers no stop (the job then runs to its end).
bool launcher_mod_commit_cancel(const LauncherModel* m, LauncherModPreparation* prep);
/// The running commit's step in the provider's words, when it says one.
bool launcher_mod_commit_step(const LauncherModel* m, char* text, int capacity);
/// The synchronous commit: true when the game may start now.
bool mod_commit_launch(LauncherModel* m);
