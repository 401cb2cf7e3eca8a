// launcher_binds.cpp - the bindings controller: the profile's stores, the
// labels of every player and row, and the setters the capture routing and
// the views call.
//
// Design notes
//  (1) Which store serves which profile: "psx" keeps a primary and an
//      alternate key per row in keybinds.ini and the gamepad sources of each
//      remembered controller in input.ini beside it; "n64" keeps the
//      keyboard and the shared gamepad bindings in input.cfg and each
//      controller's own in input.ini beside it; "nes" its four players'
//      keys and the camera keys in its keybinds.ini (unless the host keeps
//      the bindings in its settings: then no file is opened); "genesis" and
//      "gb"/"gbc" edit their runners' own settings files; "snes" keeps its
//      keys in the generic keybinds.ini and its gamepad tokens in
//      config.ini's GamepadMap; every other profile the generic file alone.
//  (2) A gamepad binding of the PS1 and N64 profiles belongs to the
//      player's controller (its GUID): a player without one binds nothing.
//  (3) The N64 keys are one set for every player: a change relabels all.
// Sections: paths, labels, load, setters, camera.
#include "binds/launcher_binds.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <cstring>

#include "binds/genesis_gb_binds.h"
#include "binds/keybinds.h"
#include "binds/n64_binds.h"
#include "binds/nes_binds.h"
#include "binds/pad_binds.h"
#include "binds/psx_binds.h"
#include "binds/psx_pad_binds.h"
#include "binds/snes_gamepad_map.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_text.h"

//---- paths ------------------------------------------------------------------------------------------------------
static char g_launcher_config_path[1024];     // the host's config.ini; empty: "config.ini"
static char g_launcher_keybinds_path[1024];   // the host's keybinds path; empty: each profile's default name
static char s_psx_pad_path[1024];             // input.ini beside the keybinds file
static char s_n64_pad_path[1024];             // the N64 layout's input.ini beside it

// Must run before any store is opened, since every file name below is derived from these two
// paths.
void launcher_binds_record_paths(const char* config_path, const char* keybinds_path)
{
    launcher_copy(g_launcher_config_path, config_path);
    launcher_copy(g_launcher_keybinds_path, keybinds_path);
}

const char* launcher_binds_config_path(void)
{
    return g_launcher_config_path[0] != '\0' ? g_launcher_config_path : "config.ini";
}
// Returns the recorded path as it is, possibly empty; the per-profile getters supply the default
// names.
const char* launcher_binds_keybinds_path(void) { return g_launcher_keybinds_path; }
const char* launcher_binds_psx_keybinds_path(void)
{
    return g_launcher_keybinds_path[0] != '\0' ? g_launcher_keybinds_path : "keybinds.ini";
}
// Derived again on each call, so it follows a newly recorded keybinds path. The result points to a
// static buffer that the next call rewrites; don't free it or keep it as a snapshot.
const char* launcher_binds_psx_pad_path(void)
{
    mui_pad_binds_sibling_path(g_launcher_keybinds_path, "input.ini", s_psx_pad_path, sizeof s_psx_pad_path);
    return s_psx_pad_path;
}
const char* launcher_binds_n64_pad_path(void)
{
    mui_n64_pad_binds_path(g_launcher_keybinds_path, s_n64_pad_path, sizeof s_n64_pad_path);
    return s_n64_pad_path;
}

// The file of a profile's own store: the keybinds path, else its default name.
static const char* own_file(const char* default_name)
{
    return g_launcher_keybinds_path[0] != '\0' ? g_launcher_keybinds_path : default_name;
}
// These four differ only while no keybinds path is recorded. Once there is one, each returns that
// same path whatever its file name, so the path must belong to the active profile.
static const char* n64_file(void) { return own_file("input.cfg"); }
static const char* nes_file(void) { return own_file("keybinds.ini"); }
static const char* genesis_file(void) { return own_file("settings.ini"); }
static const char* gb_file(void) { return own_file("runtime_prefs.ini"); }

//---- labels -----------------------------------------------------------------------------------------------------
static bool profile_is(const LauncherModel* m, const char* id)
{
    // Each link is checked for null, so callers that test the profile first need no null check of
    // the model.
    return m != nullptr && m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}

// Turns a stored value into the text of a row. Values 513 to 517 are mouse buttons, taken before
// the scancode lookup: 514 shows kMouseNames[1]. Zero, out-of-range and nameless codes show
// "(unbound)".
void launcher_binds_key_label(int32_t value, char out[32])
{
    if (value >= 513 && value <= 517) {
        launcher_copy(out, 32, kMouseNames[value - 513]);
        return;
    }
    const char* name = value > 0 && value < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(value)) : nullptr;
    launcher_copy(out, 32, name != nullptr && name[0] != '\0' ? name : "(unbound)");
}

// Despite the field's name, the stores use this string as the controller's id; an empty one means
// the player has no controller. The player index counts from 0 and isn't checked.
static const char* guid_of(const LauncherModel* m, int p) { return m->settings.player_pad_name[p]; }
static bool gamepad_player(const LauncherModel* m, int p) { return m->settings.player_source[p] == 2; }
static bool is_gb(const LauncherModel* m) { return profile_is(m, "gb") || profile_is(m, "gbc"); }
// The NES file is the launcher's only while the host does not keep the bindings, see (1).
static bool nes_file_in_use(const LauncherModel* m) { return profile_is(m, "nes") && !lm_bindings_in_settings(m); }

// Generic keybinds buttons of the profile rows: the SNES order, and the GBA one without x and y.
static const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Row 6 leads to button 4 (l), skipping x and y, which are 2 and 3.
static const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
static int generic_rows(const LauncherModel* m) { return profile_is(m, "gba") ? 10 : 12; }
// The row must be below generic_rows, or the lookup runs past its table. The first four rows are
// the directions: row 0 is button 8 (up), and row 4 is button 0 (a).
static int generic_button(const LauncherModel* m, int row) { return profile_is(m, "gba") ? kGbaKbIndex[row] : kKbIndexSnes[row]; }

// An axis needs its direction in the label because its two halves can be bound apart: "leftx" with
// a negative direction reads "leftx-", with zero or more "leftx+". Any kind other than 1 and 2
// shows as unbound.
void genesis_pad_label(int32_t kind, int32_t code, int32_t direction, char out[32])
{
    if (kind == 1) {
        const char* n = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(code));
        launcher_copy(out, 32, n != nullptr && n[0] != '\0' ? n : "(unbound)");
        return;
    }
    if (kind == 2) {
        const char* n = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(code));
        std::snprintf(out, 32, "%s%c", n != nullptr ? n : "axis", direction < 0 ? '-' : '+');
        return;
    }
    launcher_copy(out, 32, "(unbound)");
}

// The key labels come from the shared set, so they are the same for each player; the gamepad
// labels depend on the controller's id. Only slot 0 of the keyboard is shown.
static void n64_labels(LauncherModel* m, int p)
{
    for (int r = 0; r < N64_INPUTS; r++) {
        int32_t kind = 0, value = -1;
        mui_n64_binds_get(n64_file(), N64_DEVICE_KB, r, 0, &kind, &value);
        mui_n64_binds_label(kind, value, m->key_label[p][r], 32);
        mui_n64_pad_binds_source(launcher_binds_n64_pad_path(), guid_of(m, p), r, m->pad_label[p][r], 32);
    }
}

static void genesis_labels(LauncherModel* m, int p, int r)
{
    launcher_binds_key_label(mui_genesis_binds_get_key(genesis_file(), p, r), m->key_label[p][r]);
    int32_t kind = 0, code = 0, direction = 0;
    mui_genesis_binds_get_pad(genesis_file(), p, r, &kind, &code, &direction);
    genesis_pad_label(kind, code, direction, m->pad_label[p][r]);
}

// Fills one player's labels by reading the stores back and writes to none of them. The player
// counts from 1 here but from 0 in the stores, apart from the generic file, which takes the number
// unchanged.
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
    if (profile_is(m, "n64")) {
        n64_labels(m, p);
        return;
    }
    if (profile_is(m, "nes")) {
        // While the host keeps the bindings, the labels already in the model are left untouched.
        if (!nes_file_in_use(m)) return;
        for (int r = 0; r < 8; r++)
            launcher_binds_key_label(static_cast<int32_t>(mui_nes_binds_get(nes_file(), p, r)), m->key_label[p][r]);
        return;
    }
    if (profile_is(m, "genesis")) {
        for (int r = 0; r < 12; r++) genesis_labels(m, p, r);
        return;
    }
    if (is_gb(m)) {
        // The Game Boy has one player, so the calls for the other seven end here.
        if (p != 0) return;
        for (int r = 0; r < 8; r++) {
            launcher_binds_key_label(static_cast<int32_t>(mui_gb_binds_get_slot(gb_file(), r, 0)), m->key_label[0][r]);
            launcher_binds_key_label(static_cast<int32_t>(mui_gb_binds_get_slot(gb_file(), r, 1)), m->key_label_alt[0][r]);
        }
        return;
    }
    // The generic file has tables for two players. Without this check, players 3 to 8 would show
    // player 1's keys, because the store maps unknown numbers to its first table.
    if (p > 1) return;
    for (int r = 0; r < generic_rows(m); r++)
        launcher_binds_key_label(morvexui_keybinds_get_button(player, generic_button(m, r)), m->key_label[p][r]);
    if (profile_is(m, "snes")) {
        char tokens[12][48];
        snes_gamepad_read_config_order(p, tokens);
        // The tokens come in config.ini's order, which differs from the order of the rows, so each
        // row looks up its token through the map.
        for (int r = 0; r < 12; r++) snes_gamepad_label(tokens[kSnesUiToGamepadConfig[r]], m->pad_label[p][r]);
    }
}

// Covers all eight players whatever the profile; those a profile doesn't support return early.
void launcher_binds_refresh(LauncherModel* m)
{
    for (int n = 1; n <= 8; n++) launcher_binds_reload_player(m, n);
}

//---- load, see (1) ------------------------------------------------------------------------------------------
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path)
{
    // The paths are recorded even when the model is null, and before any init call, which would
    // otherwise open a file under the old path or a default name.
    launcher_binds_record_paths(config_path, keybinds_path);
    if (m == nullptr) return;
    if (profile_is(m, "psx")) {
        mui_psx_binds_init(launcher_binds_psx_keybinds_path());
        mui_psx_pad_binds_init(launcher_binds_psx_pad_path());
        launcher_binds_hydrate_psx_pad_names(m);
    } else if (profile_is(m, "n64")) {
        mui_n64_binds_init(n64_file());
        mui_n64_pad_binds_init(launcher_binds_n64_pad_path());
    } else if (profile_is(m, "nes")) {
        if (lm_bindings_in_settings(m)) {
            // In the settings a value of zero or more counts as on and a negative one as off,
            // unlike the file's values below, where any nonzero value is on.
            m->zapper_mouse_on = m->settings.zapper_mouse >= 0;
            m->zapper_crosshair_on = m->settings.zapper_crosshair >= 0;
        } else {
            mui_nes_binds_init(nes_file());
            int mouse = 1, crosshair = 1;
            mui_nes_zapper_get(nes_file(), &mouse, &crosshair);
            m->zapper_mouse_on = mouse != 0;
            m->zapper_crosshair_on = crosshair != 0;
        }
    } else if (profile_is(m, "genesis")) {
        mui_genesis_binds_init(genesis_file());
    } else if (is_gb(m)) {
        mui_gb_binds_init(gb_file());
    } else {
        // The generic store uses just the folder of this path, so its file is called keybinds.ini
        // even if the host's path names another file.
        morvexui_keybinds_init(g_launcher_keybinds_path[0] != '\0' ? g_launcher_keybinds_path : nullptr);
    }
    // The labels are read from the stores, so this must come after the init calls above.
    launcher_binds_refresh(m);
    launcher_binds_refresh_camera(m);
    // The hotkeys live in config.ini and are read for every profile, whichever store holds its
    // buttons.
    launcher_binds_read_keymap(m);
}

//---- setters ----------------------------------------------------------------------------------------------------
void launcher_binds_set_button(LauncherModel* m, int player, int row, int32_t value)
{
    if (m == nullptr || player < 1 || player > 8 || row < 0) return;
    const int p = player - 1;
    if (profile_is(m, "n64")) {   // see (3)
        if (row >= N64_INPUTS) return;
        // Slot 0 and kind 1, a keyboard key. The player number plays no part, as the keys are
        // shared.
        mui_n64_binds_set(n64_file(), N64_DEVICE_KB, row, 0, 1, value);
        launcher_binds_refresh(m);
    } else if (profile_is(m, "psx") || is_gb(m)) {
        // The upper limits for row and player are checked in the slot setter; slot 0 is the
        // primary key.
        launcher_binds_set_button_slot(m, player, row, 0, value);
    } else if (profile_is(m, "nes")) {
        if (!nes_file_in_use(m) || row > 7) return;
        mui_nes_binds_set(nes_file(), p, row, static_cast<uint32_t>(value));
        // The label is read back from the store instead of made from the value, so it shows what
        // the store really holds.
        launcher_binds_key_label(static_cast<int32_t>(mui_nes_binds_get(nes_file(), p, row)), m->key_label[p][row]);
    } else if (profile_is(m, "genesis")) {
        if (player > 2 || row > 11) return;
        mui_genesis_binds_set_key(genesis_file(), p, row, value);
        launcher_binds_key_label(mui_genesis_binds_get_key(genesis_file(), p, row), m->key_label[p][row]);
    } else {
        if (player > 2 || row >= generic_rows(m)) return;
        morvexui_keybinds_set_button(player, generic_button(m, row), value);
        // The setter above changes memory alone, so the save must come after it to reach the file.
        morvexui_keybinds_save();
        launcher_binds_key_label(morvexui_keybinds_get_button(player, generic_button(m, row)), m->key_label[p][row]);
    }
}

// Serves the two profiles with a primary and an alternate key per row, the PS1 and the Game Boy;
// for others it does nothing. Both columns are relabelled afterwards, since setting one slot can
// change another.
void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int32_t value)
{
    if (m == nullptr || row < 0) return;
    if (is_gb(m)) {
        if (player != 1 || row > 7) return;
        mui_gb_binds_set_slot(gb_file(), row, slot, static_cast<uint32_t>(value));
        launcher_binds_reload_player(m, 1);   // the key may have left another slot
        return;
    }
    if (!profile_is(m, "psx") || player < 1 || player > 8 || row > 23) return;
    mui_psx_binds_set_slot(launcher_binds_psx_keybinds_path(), player - 1, row, slot, static_cast<uint32_t>(value));
    const char* kb = launcher_binds_psx_keybinds_path();
    for (int r = 0; r < 24; r++) {   // one slot may have cleared the other
        launcher_binds_key_label(static_cast<int32_t>(mui_psx_binds_get_slot(kb, player - 1, r, 0)), m->key_label[player - 1][r]);
        launcher_binds_key_label(static_cast<int32_t>(mui_psx_binds_get_slot(kb, player - 1, r, 1)),
                                 m->key_label_alt[player - 1][r]);
    }
}

// Writes one slot of the shared N64 file. A null model fails the profile test, so it needs no
// check of its own.
void launcher_binds_set_field(LauncherModel* m, int player, int input, int slot, int32_t kind, int32_t value)
{
    if (!profile_is(m, "n64") || player < 1 || player > 8 || input < 0 || input >= N64_INPUTS) return;
    // A key (kind 1) goes to the keyboard set even when the player uses a gamepad. Other kinds
    // follow the player's source: clearing a slot with kind 0 clears the gamepad's set for a
    // gamepad player and the keyboard's for anyone else.
    const int device = kind != 1 && gamepad_player(m, player - 1) ? N64_DEVICE_PAD : N64_DEVICE_KB;
    mui_n64_binds_set(n64_file(), device, input, slot, kind, value);
    launcher_binds_refresh(m);
}

// Kind 1 is a button, kind 2 an axis with its direction, and anything else clears the row.
// Profiles without a branch here, such as "nes", "gb" and "gba", ignore the call.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int kind, int code, int direction)
{
    if (m == nullptr || player < 1 || player > 8 || row < 0) return;
    const int p = player - 1;
    if (profile_is(m, "psx")) {   // see (2)
        if (row > 23 || guid_of(m, p)[0] == '\0') return;
        const char* path = launcher_binds_psx_pad_path();
        mui_psx_pad_binds_set(path, guid_of(m, p), row, kind, code, direction);
        // Stores the controller's display name along with its id, so the entry can be recognised
        // later.
        mui_psx_pad_binds_remember(path, guid_of(m, p), m->pad_name[p], -1);
        mui_psx_pad_binds_label(path, guid_of(m, p), row, m->pad_label[p][row], 32);
        return;
    }
    if (profile_is(m, "n64")) {   // see (2): the controller's own layout, and input.cfg's shared one follows
        if (row >= N64_INPUTS || guid_of(m, p)[0] == '\0') return;
        const char* path = launcher_binds_n64_pad_path();
        mui_n64_pad_binds_set(path, guid_of(m, p), row, kind, code, direction);
        mui_n64_pad_binds_remember(path, guid_of(m, p), m->pad_name[p], -1);
        // The shared file numbers its kinds differently: a button is 2, a positive axis 3, a
        // negative axis 4, and 0 with value -1 is unbound. Axis 0 pushed to the negative side is
        // therefore stored as kind 4, value 0.
        if (kind == 1) mui_n64_binds_set(n64_file(), N64_DEVICE_PAD, row, 0, 2, code);
        else if (kind == 2) mui_n64_binds_set(n64_file(), N64_DEVICE_PAD, row, 0, direction < 0 ? 4 : 3, code);
        else mui_n64_binds_set(n64_file(), N64_DEVICE_PAD, row, 0, 0, -1);
        mui_n64_pad_binds_source(path, guid_of(m, p), row, m->pad_label[p][row], 32);
        return;
    }
    if (profile_is(m, "snes")) {
        // Takes the model as well as the binding; players above 2 are ignored.
        if (player <= 2) snes_gamepad_set_button(m, p, row, kind, code, direction);
        return;
    }
    if (profile_is(m, "genesis") && player <= 2 && row <= 11) {
        mui_genesis_binds_set_pad(genesis_file(), p, row, kind, code, direction);
        genesis_labels(m, p, row);
    }
}

// Restores the defaults of the device the player is using, not of all devices. For most profiles
// the labels of that player alone are then read again.
void launcher_binds_reset_player(LauncherModel* m, int player)
{
    if (m == nullptr || player < 1 || player > 8) return;
    const int p = player - 1;
    if (profile_is(m, "n64")) {
        // A gamepad player with a controller resets both that controller's own layout and the
        // shared gamepad set, the same two places launcher_binds_set_pad_button writes. Otherwise
        // the shared keyboard set is reset.
        if (gamepad_player(m, p) && guid_of(m, p)[0] != '\0') {
            mui_n64_pad_binds_reset(launcher_binds_n64_pad_path(), guid_of(m, p));
            mui_n64_binds_reset_device(n64_file(), N64_DEVICE_PAD);
        } else {
            mui_n64_binds_reset_device(n64_file(), N64_DEVICE_KB);
        }
        // The sets in input.cfg are shared, so a reset for one player can change the labels of
        // all.
        launcher_binds_refresh(m);
        return;
    }
    if (profile_is(m, "psx")) {
        // The choice rests on the controller's id alone, not on the player's source: with an id
        // the gamepad layout is reset and the keys stay, without one the keys are reset.
        if (guid_of(m, p)[0] != '\0') mui_psx_pad_binds_reset(launcher_binds_psx_pad_path(), guid_of(m, p));
        else mui_psx_binds_reset(launcher_binds_psx_keybinds_path(), p);
    } else if (profile_is(m, "nes")) {
        if (!nes_file_in_use(m)) return;
        mui_nes_binds_reset(nes_file(), p);
    } else if (profile_is(m, "genesis")) {
        if (player > 2) return;
        mui_genesis_binds_reset(genesis_file(), p);
    } else if (is_gb(m)) {
        if (player != 1) return;
        mui_gb_binds_reset(gb_file());
    } else {
        if (player > 2) return;
        morvexui_keybinds_reset_player(player);
        // The reset touches memory only; the save writes both players, the other one unchanged.
        morvexui_keybinds_save();
        if (profile_is(m, "snes")) snes_gamepad_reset_player(p);
    }
    launcher_binds_reload_player(m, player);
}

// Writes the file without looking at the profile or at where the bindings are kept, and leaves the
// model's two zapper flags as they are.
void launcher_binds_set_zapper(int mouse, int crosshair) { mui_nes_zapper_set(nes_file(), mouse, crosshair); }

//---- camera -----------------------------------------------------------------------------------------------------
void launcher_binds_refresh_camera(LauncherModel* m)
{
    // Also covers a null model, because the profile test fails on it. In the other cases the
    // camera labels stay as they were.
    if (!nes_file_in_use(m)) return;
    for (int c = 0; c < 12; c++)
        launcher_binds_key_label(static_cast<int32_t>(mui_nes_camera_bind_get(nes_file(), c)), m->camera_label[c]);
}

// The twelve camera keys belong to no player, so there is no player argument. As with the buttons,
// the label is read back from the store.
void launcher_binds_set_camera(LauncherModel* m, int camera, int32_t value)
{
    if (!nes_file_in_use(m) || camera < 0 || camera > 11) return;
    mui_nes_camera_bind_set(nes_file(), camera, static_cast<uint32_t>(value));
    launcher_binds_key_label(static_cast<int32_t>(mui_nes_camera_bind_get(nes_file(), camera)), m->camera_label[camera]);
}

void launcher_binds_reset_camera(LauncherModel* m)
{
    if (!nes_file_in_use(m)) return;
    mui_nes_camera_bind_reset(nes_file());
    // The reset changes all the camera keys in the file, so every label is read again.
    launcher_binds_refresh_camera(m);
}
