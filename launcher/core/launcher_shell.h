// launcher_shell.h - what the launcher core needs of the launcher views:
// the frame loop the entry runs.
#pragma once

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;

/// Runs frames over the model until it asks to end: 1 play, 3 relaunch, any
/// other value closed. May change the window's logical size.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
/// 1 when the frame loop has screens a player can act on. The loop that
/// stands in until the views exist has none: the entry then opens no window
/// for a player and start-up goes on as a direct launch (an automation
/// script still gets the window).
int launcher_backend_has_screens(void);
