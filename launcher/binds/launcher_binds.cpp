// launcher_binds.cpp - the bindings controller: the profile's stores, the
// labels of every player and row, and the setters the capture routing and
// the views call.
//
// Design notes
//  (1) Which store serves which profile: "psx" keeps a primary and an
//      alternate key per row in keybinds.ini and the gamepad sources of each
//      remembered controller in input.ini beside it; "snes" keeps its
//      gamepad tokens in config.ini's GamepadMap. The other profiles' stores
//      are not in this build; their branches do nothing.
//  (2) A PS1 gamepad binding belongs to the player's controller (its GUID):
//      a player without one binds nothing.
// Sections: paths, labels, load, setters.
#include "binds/launcher_binds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <cstring>

#include "binds/pad_binds.h"
#include "binds/psx_binds.h"
#include "binds/psx_pad_binds.h"
#include "binds/snes_gamepad_map.h"
#include "core/launcher_model.h"
#include "core/launcher_text.h"

//---- paths ------------------------------------------------------------------------------------------------------
static char g_launcher_config_path[1024];     // the host's config.ini; empty: "config.ini"
static char g_launcher_keybinds_path[1024];   // the host's keybinds path; empty: each profile's default name
static char s_psx_pad_path[1024];             // input.ini beside the keybinds file

void launcher_binds_record_paths(const char* config_path, const char* keybinds_path)
{
    launcher_copy(g_launcher_config_path, config_path);
    launcher_copy(g_launcher_keybinds_path, keybinds_path);
}

const char* launcher_binds_config_path(void)
{
    return g_launcher_config_path[0] != '\0' ? g_launcher_config_path : "config.ini";
}
const char* launcher_binds_keybinds_path(void) { return g_launcher_keybinds_path; }
const char* launcher_binds_psx_keybinds_path(void)
{
    return g_launcher_keybinds_path[0] != '\0' ? g_launcher_keybinds_path : "keybinds.ini";
}
const char* launcher_binds_psx_pad_path(void)
{
    mui_pad_binds_sibling_path(g_launcher_keybinds_path, "input.ini", s_psx_pad_path, sizeof s_psx_pad_path);
    return s_psx_pad_path;
}

//---- labels -----------------------------------------------------------------------------------------------------
static bool profile_is(const LauncherModel* m, const char* id)
{
    return m != nullptr && m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}

void launcher_binds_key_label(int32_t value, char out[32])
{
    if (value >= 513 && value <= 517) {
        launcher_copy(out, 32, kMouseNames[value - 513]);
        return;
    }
    const char* name = value > 0 && value < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(value)) : nullptr;
    launcher_copy(out, 32, name != nullptr && name[0] != '\0' ? name : "(unbound)");
}

static const char* guid_of(const LauncherModel* m, int p) { return m->settings.player_pad_name[p]; }

void launcher_binds_reload_player(LauncherModel* m, int player)
{
    if (m == nullptr || player < 1 || player > 8) return;
    const int p = player - 1;
    if (profile_is(m, "psx")) {
        const char* kb = launcher_binds_psx_keybinds_path();
        for (int r = 0; r < 24; r++) {
            // Players 6..8 have no keys of their own in keybinds.ini: their labels stay unbound.
            launcher_binds_key_label(static_cast<int32_t>(mui_psx_binds_get_slot(kb, p, r, 0)), m->key_label[p][r]);
            launcher_binds_key_label(static_cast<int32_t>(mui_psx_binds_get_slot(kb, p, r, 1)), m->key_label_alt[p][r]);
            mui_psx_pad_binds_label(launcher_binds_psx_pad_path(), guid_of(m, p), r, m->pad_label[p][r], 32);
        }
        return;
    }
    if (profile_is(m, "snes") && p < 2) {
        char tokens[12][48];
        snes_gamepad_read_config_order(p, tokens);
        for (int r = 0; r < 12; r++) snes_gamepad_label(tokens[kSnesUiToGamepadConfig[r]], m->pad_label[p][r]);
    }
}

void launcher_binds_refresh(LauncherModel* m)
{
    for (int n = 1; n <= 8; n++) launcher_binds_reload_player(m, n);
}

//---- load, see (1) ------------------------------------------------------------------------------------------
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path)
{
    launcher_binds_record_paths(config_path, keybinds_path);
    if (m == nullptr) return;
    if (profile_is(m, "psx")) {
        mui_psx_binds_init(launcher_binds_psx_keybinds_path());
        mui_psx_pad_binds_init(launcher_binds_psx_pad_path());
        launcher_binds_hydrate_psx_pad_names(m);
    }
    launcher_binds_refresh(m);
    launcher_binds_refresh_camera(m);
    launcher_binds_read_keymap(m);
}

//---- setters ----------------------------------------------------------------------------------------------------
void launcher_binds_set_button(LauncherModel* m, int player, int row, int32_t value)
{
    if (profile_is(m, "psx")) launcher_binds_set_button_slot(m, player, row, 0, value);
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int32_t value)
{
    if (!profile_is(m, "psx") || player < 1 || player > 8 || row < 0 || row > 23) return;
    mui_psx_binds_set_slot(launcher_binds_psx_keybinds_path(), player - 1, row, slot, static_cast<uint32_t>(value));
    const char* kb = launcher_binds_psx_keybinds_path();
    for (int r = 0; r < 24; r++) {   // one slot may have cleared the other
        launcher_binds_key_label(static_cast<int32_t>(mui_psx_binds_get_slot(kb, player - 1, r, 0)), m->key_label[player - 1][r]);
        launcher_binds_key_label(static_cast<int32_t>(mui_psx_binds_get_slot(kb, player - 1, r, 1)),
                                 m->key_label_alt[player - 1][r]);
    }
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int kind, int code, int direction)
{
    if (m == nullptr || player < 1 || player > 8) return;
    const int p = player - 1;
    if (profile_is(m, "psx")) {   // see (2)
        if (row < 0 || row > 23 || guid_of(m, p)[0] == '\0') return;
        const char* path = launcher_binds_psx_pad_path();
        mui_psx_pad_binds_set(path, guid_of(m, p), row, kind, code, direction);
        mui_psx_pad_binds_remember(path, guid_of(m, p), m->pad_name[p], -1);
        mui_psx_pad_binds_label(path, guid_of(m, p), row, m->pad_label[p][row], 32);
        return;
    }
    if (profile_is(m, "snes") && player <= 2) snes_gamepad_set_button(m, p, row, kind, code, direction);
}

void launcher_binds_reset_player(LauncherModel* m, int player)
{
    if (m == nullptr || player < 1 || player > 8) return;
    const int p = player - 1;
    if (profile_is(m, "psx")) {
        if (guid_of(m, p)[0] != '\0') mui_psx_pad_binds_reset(launcher_binds_psx_pad_path(), guid_of(m, p));
        else mui_psx_binds_reset(launcher_binds_psx_keybinds_path(), p);
        launcher_binds_reload_player(m, player);
        return;
    }
    if (profile_is(m, "snes") && player <= 2) {
        snes_gamepad_reset_player(p);
        launcher_binds_reload_player(m, player);
    }
}

// The NES profile's camera keys; its store is not in this build.
void launcher_binds_set_camera(LauncherModel*, int, int32_t) {}
void launcher_binds_refresh_camera(LauncherModel*) {}
void launcher_binds_reset_camera(LauncherModel*) {}
