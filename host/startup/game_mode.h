// game_mode.h - game-mode detection: whether the program runs in a console-
// like session (a gamescope or Steam gamepad session, or asked for), where it
// skips the launcher when a disc is known and runs full screen.
#pragma once
#include <cstdint>

// The detection's inputs, in this order: the values of PSX_GAME_MODE,
// XDG_CURRENT_DESKTOP, GAMESCOPE_WAYLAND_DISPLAY and SteamGamepadUI (null
// when unset), and the command-line choice (-1 none, 0 --no-game-mode, 1 --game-mode).
struct PsxGameModeEnv {
    const char* psx_game_mode = nullptr;
    const char* xdg_current_desktop = nullptr;
    const char* gamescope_wayland_display = nullptr;
    const char* steam_gamepad_ui = nullptr;
    int32_t     cli_choice = -1;
};

// 1 for game mode, else 0; *reason (when reason is not null) names the rule
// that decided. A null env decides "no environment".
int psx_game_mode_detect(const PsxGameModeEnv* env, const char** reason);

// The inputs as this process's environment gives them.
PsxGameModeEnv psx_game_mode_env_from_process(int32_t cli_choice);
