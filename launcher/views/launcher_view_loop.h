// launcher_view_loop.h - the view loop's mod commit state, published while a
// loop runs (the footer's PLAY arms it), and the synchronous commit.
#pragma once

#include <atomic>
#include <thread>

struct LauncherModel;
struct LauncherTheme;
struct MorvexLauncherCModProvider;

/// The background commit of mod changes; lives on the loop's stack.
struct LauncherModPreparation {
    std::thread       thread;
    std::atomic<bool> done{false};
    std::atomic<bool> running{false};
    std::atomic<bool> start_requested{false};
    bool              succeeded = false;       // written by the thread before done
    char              error[1024] = {};        // written by the thread before done
    const MorvexLauncherCModProvider* provider = nullptr;
    char              path[512] = {};
    bool              launch_after_commit = false;
    bool              failed = false;
    char              message[1024] = {};
    bool              close_when_finished = false;
};

/// Null while no loop runs.
extern LauncherModPreparation* s_launch_commit;
extern int                     s_automap_i;

bool mod_commit_launch(LauncherModel* m);

/// Test seams: a function run inside every frame of the loop after the
/// shell was drawn (the Dear ImGui context is live), and the number of
/// frames the current or last run presented.
struct LauncherPlatform;
using LauncherFrameHook = void (*)(LauncherPlatform* platform, LauncherModel* model, void* user);
void launcher_view_loop_set_frame_hook(LauncherFrameHook hook, void* user);
int  launcher_view_loop_presents(void);
void launcher_build_style(const LauncherTheme& th);
