// launcher_model.h - the launcher's whole state between the entry's start
// and its return: the working copy of the settings, the medium and the
// outcome the frame loop leaves for the entry.
//
// One plain record without heap members, cleared and built by the entry's
// model initialisation; launcher thread only.
#pragma once

#include <cstdint>

#include "psx_launcher.h"

struct LauncherModel {
    MorvexLauncherCSettings settings;            // the working copy every settings operation edits
    char    media_path[512];                     // the chosen medium
    char    rom_patch_ready_path[512];           // a prepared patched copy; empty: media_path is played
    char    relaunch_path[512];                  // the executable to relaunch after a build
    bool    regional_handoff_pending;            // another regional executable takes the disc
    bool    snes_settings_file;                  // the cartridge settings file is in use
    int32_t exit_action;                         // 0 stay, 1 play, 2 close, 3 relaunch
};
