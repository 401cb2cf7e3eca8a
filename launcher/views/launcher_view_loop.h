// launcher_view_loop.h - the view loop's mod commit state, published while a
// loop runs (the footer's PLAY arms it), and the loop's test seams.
#pragma once

#include "views/launcher_mod_commit.h"

struct LauncherModel;
struct LauncherTheme;

/// Null while no loop runs.
extern LauncherModPreparation* s_launch_commit;
extern int                     s_automap_i;


/// Test seams: a function run inside every frame of the loop after the
/// shell was drawn (the Dear ImGui context is live), and the number of
/// frames the current or last run presented.
struct LauncherPlatform;
using LauncherFrameHook = void (*)(LauncherPlatform* platform, LauncherModel* model, void* user);
void launcher_view_loop_set_frame_hook(LauncherFrameHook hook, void* user);
int  launcher_view_loop_presents(void);
void launcher_build_style(const LauncherTheme& th);
