// game_mode.cpp - game-mode detection; the first rule that applies decides.
#include "startup/game_mode.h"

#include <cstdlib>
#include <cstring>

static bool not_empty(const char* s) { return s != nullptr && *s != '\0'; }

// An explicit choice beats detection: cli_choice 0 returns 0 with "--no-game-mode" even in a
// gamescope session. The reason is a string literal, so the caller must not free it.
int psx_game_mode_detect(const PsxGameModeEnv* env, const char** reason)
{
    const char* why = "desktop";
    int on = 0;
    if (env == nullptr) {
        why = "no environment";
    } else if (env->cli_choice == 0 || env->cli_choice == 1) {
        why = env->cli_choice == 1 ? "--game-mode" : "--no-game-mode";
        on = env->cli_choice;
    } else if (not_empty(env->psx_game_mode)) {
        why = "PSX_GAME_MODE";
        // Only the exact text "0" turns it off; "false" turns it on, and an empty value counts as
        // unset.
        on = std::strcmp(env->psx_game_mode, "0") != 0 ? 1 : 0;
    } else if (env->xdg_current_desktop != nullptr && std::strstr(env->xdg_current_desktop, "gamescope") != nullptr) {
        why = "gamescope session";
        on = 1;
    } else if (not_empty(env->gamescope_wayland_display)) {
        why = "gamescope session";
        on = 1;
    } else if (env->steam_gamepad_ui != nullptr && std::strcmp(env->steam_gamepad_ui, "1") == 0) {
        why = "Steam gamepad session";
        on = 1;
    }
    if (reason != nullptr) *reason = why;
    return on;
}

// The texts are getenv's own pointers, so use the result before the environment is modified. A
// cli_choice other than 0 or 1 leaves the decision to the variables.
PsxGameModeEnv psx_game_mode_env_from_process(int32_t cli_choice)
{
    PsxGameModeEnv env;
    env.psx_game_mode = std::getenv("PSX_GAME_MODE");
    env.xdg_current_desktop = std::getenv("XDG_CURRENT_DESKTOP");
    env.gamescope_wayland_display = std::getenv("GAMESCOPE_WAYLAND_DISPLAY");
    env.steam_gamepad_ui = std::getenv("SteamGamepadUI");
    env.cli_choice = cli_choice;
    return env;
}
