// launcher_model_patch.h - the launcher model's ROM patch: the player's
// patch choice, the checked patched copy that PLAY hands to the host, and
// the host's MSU-1 patch offer. Launcher thread only.
#pragma once

struct LauncherModel;

/// Only when patching is offered: the patch path (null: none), enabled when
/// it is not empty; the prepared copy and the status are forgotten.
void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
/// Forgets the patch, its prepared copy and every hash of it.
void launcher_model_clear_rom_patch(LauncherModel* m);
/// Only when offered: flips the switch (off with "Select a patch file
/// first." without a patch path) and forgets the prepared copy.
void launcher_model_toggle_rom_patch(LauncherModel* m);
/// At PLAY: 1 when the game may start (the patched copy prepared and
/// checked when patching is on), 0 with the reason in rom_patch_status.
int  launcher_model_prepare_rom_patch(LauncherModel* m);
/// The MSU-1 offer's answers: apply the host's patch beside the ROM and load
/// the patched copy, or decline.
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);
