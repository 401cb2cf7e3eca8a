// launcher_ng_capi.h - the launcher entry's own services beside
// morvex_launcher_run_window (psx_launcher.h): the window-size file, the
// cartridge settings file, and the seam through which tests drive the entry
// without a window.
//
// Launcher thread only.
#pragma once

#include <cstddef>

#include "psx_launcher.h"

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;

/// 1 when the description belongs to the "SUPER NINTENDO" profile, the
/// only one whose settings file the launcher reads and writes itself.
int launcher_settings_supported(const MorvexLauncherCGameInfo* info);
/// Reads the "SUPER NINTENDO" settings file (config_path, else
/// "config.ini") into settings; nothing for any other profile, a null
/// argument or a missing file.
void launcher_settings_load(MorvexLauncherCSettings* settings, const MorvexLauncherCGameInfo* info);
/// Writes the members that changed since at_start into that file, key by
/// key; nothing for any other profile or a null argument.
void launcher_settings_save(const MorvexLauncherCSettings* current, const MorvexLauncherCSettings* at_start,
                            const MorvexLauncherCGameInfo* info);

/// A window-size value: a base-10 integer in 200..16384, followed by
/// nothing but tabs, line feeds, carriage returns and spaces; else 0.
int launcher_window_dimension(const char* text);
/// The window-size file beside config_path ("launcher-window.ini" in its
/// folder, or alone without a separator): 1 with it in buf, 0 when there is
/// no config_path or the path would be too long.
int launcher_window_file_path(const char* config_path, char* buf, size_t size);

/// What the entry calls around its frame loop; tests replace it.
struct LauncherEntryHooks {
    int  (*picker_selftest)(void);   // 1 when the self-test ran
    int  (*platform_open)(LauncherPlatform* p, const char* title, int logical_width, int logical_height);
    void (*platform_set_icon)(LauncherPlatform* p, const char* path);
    void (*platform_close)(LauncherPlatform* p);
    int  (*backend_run)(LauncherPlatform* p, LauncherModel* model, const LauncherTheme* theme);
    void (*model_init)(LauncherModel* model, const MorvexLauncherCSettings* settings,
                       const MorvexLauncherCGameInfo* info, const char* media_path);
    void (*model_commit)(const LauncherModel* model, MorvexLauncherCSettings* out);
    void (*binds_load)(LauncherModel* model, const char* config_path, const char* keybinds_path);
};
/// The hooks of this build.
LauncherEntryHooks launcher_entry_default_hooks(void);
/// Replaces the hooks (null: back to the defaults); tests only.
void launcher_entry_set_hooks(const LauncherEntryHooks* hooks);
