// launcher_fakes.h - a scripted launcher and scripted mod services: the
// test's definitions take the place of the stand-ins, and each test sets
// what they answer.
#pragma once

#include <functional>
#include <string>

#include "psx_launcher.h"

namespace launcher_fake {

/// What the scripted launcher answers, and what it was handed.
struct Script {
    int result = MORVEX_LAUNCHER_NO_WINDOW;
    std::string out_path;                                      ///< written to the output buffer
    std::string relaunch_exe;                                  ///< what morvex_launcher_relaunch_exe answers
    std::function<void(MorvexLauncherCSettings&)> edit;        ///< the player's changes, when set
    int calls = 0;
    std::string title, exe_dir, media_path;
    MorvexLauncherCSettings settings_in{};                     ///< the record as the host filled it
    MorvexLauncherCGameInfo info{};                            ///< the description (its pointers live for the call only)
    std::string info_region;                                   ///< texts of the description, copied during the call
    bool prepare_disc_offered = false;
};
extern Script g_launcher;

/// What the scripted mod services answer.
struct Mods {
    bool activate_ok = true;
    std::string activate_error;
    bool immediate_valid = true;
    bool scope_ok = true;
    std::string scope, scope_error;
    bool extended_memcards = false;
    std::function<void()> on_activate;                         ///< what the plug-ins do when activated
    int activations = 0;
};
extern Mods g_mods;

/// Both scripts back to their defaults.
void reset(void);

}  // namespace launcher_fake
