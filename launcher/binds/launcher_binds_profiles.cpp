// launcher_binds_profiles.cpp - remembered controllers: which gamepad
// serves which player, the names shown for them, and their saved profiles
// (the PS1 profile's in input.ini, the SNES profile's in config.ini's
// "Controller.<guid>" sections, the N64 profile's in its own input.ini).
//
// Design notes
//  (1) A controller is known by its SDL GUID text. A name is usable when it
//      is neither empty nor "Gamepad"; a controller without one shows the
//      fallback name built from its GUID.
//  (2) Every frame lower players claim connected gamepads first; with
//      nothing connected a player takes a remembered controller instead, so
//      its bindings show before the pad is plugged in.
//  (3) A name the player chose (custom) survives whatever the device reports;
//      another one follows the device, and the store is told once, when it
//      changes, not every frame.
// Sections: helpers, PS1, SNES, N64.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binds/binds_io.h"
#include "binds/launcher_binds.h"
#include "binds/launcher_ini_kv.h"
#include "binds/n64_binds.h"
#include "binds/psx_binds.h"
#include "binds/psx_pad_binds.h"
#include "binds/snes_gamepad_map.h"
#include "core/launcher_input.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_text.h"

//---- helpers, see (1) -----------------------------------------------------------------------------------------
static bool profile_is(const LauncherModel* m, const char* id)
{
    // Every null on the way to the id counts as "not this profile". The functions below that begin
    // with this check therefore return at once for a null model, and the code after it may use m
    // without testing it again.
    return m != nullptr && m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}
// The comparison is exact: "Gamepad" is refused, while "gamepad" or "Gamepad 2" would pass as a
// real name.
static bool usable(const char* name) { return name != nullptr && name[0] != '\0' && std::strcmp(name, "Gamepad") != 0; }
// Despite its name, settings.player_pad_name holds the GUID text; the name shown to the user is
// m->pad_name. The result points into the model, so it changes when the player's source does, and
// p must already be a valid index.
static const char* guid_of(const LauncherModel* m, int p) { return m->settings.player_pad_name[p]; }
// Source 2 is a gamepad and source 1 the keyboard, the value forget_controller puts players back
// to. The test says nothing about a GUID: a gamepad player may still have an empty one.
static bool gamepad_player(const LauncherModel* m, int p) { return m->settings.player_source[p] == 2; }
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A GUID of 8 or more characters is cut to its tail by pointer arithmetic: for "0123456789abcdef"
// n is 16, guid + 8 is "89abcdef", and the result is "Controller …89abcdef". The three escaped
// bytes are the UTF-8 form of the ellipsis. Out must have room for 64 bytes, and a null GUID is
// treated like an empty one.
void launcher_binds_fallback_name(const char* guid, char out[64])
{
    const size_t n = guid != nullptr ? std::strlen(guid) : 0;
    if (n == 0) launcher_copy(out, 64, "Controller");
    else if (n < 8) std::snprintf(out, 64, "Controller %s", guid);
    else std::snprintf(out, 64, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

// Whether another gamepad player than `self` (any of the 8) holds this GUID.
static bool guid_taken(const LauncherModel* m, const char* guid, int self)
{
    // Skipping `self` lets a player keep what it already holds. Keyboard players are passed over
    // even if a GUID is still stored for them, so such a leftover does not block a controller.
    for (int q = 0; q < LAUNCHER_MAX_PLAYERS; q++)
        if (q != self && gamepad_player(m, q) && guid_of(m, q)[0] != '\0' && std::strcmp(guid_of(m, q), guid) == 0)
            return true;
    return false;
}

// Gives a pointer into the caller's array, valid only as long as that array. An empty GUID matches
// nothing, otherwise it would pair with the first pad that reports none. Of two pads with the same
// GUID the first one wins.
static const LauncherPadInfo* pad_with_guid(const LauncherPadInfo* pads, int count, const char* guid)
{
    for (int i = 0; pads != nullptr && i < count; i++)
        if (guid[0] != '\0' && std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

//---- PS1 ------------------------------------------------------------------------------------------------------
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m)
{
    // Fills only names that are missing or unusable, from the store first and from the GUID
    // second. A usable name is left alone, so repeated calls do not read the store for that player
    // again.
    if (!profile_is(m, "psx")) return;
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++) {
        if (!gamepad_player(m, p) || guid_of(m, p)[0] == '\0' || usable(m->pad_name[p])) continue;
        mui_psx_pad_binds_name(launcher_binds_psx_pad_path(), guid_of(m, p), m->pad_name[p], sizeof m->pad_name[p]);
        if (!usable(m->pad_name[p])) launcher_binds_fallback_name(guid_of(m, p), m->pad_name[p]);
    }
}

// A remembered controller no other gamepad player holds (see (2)); false when none.
static bool take_remembered(LauncherModel* m, int p)
{
    const char* path = launcher_binds_psx_pad_path();
    const int known = mui_psx_pad_binds_known_count(path);
    for (int i = 0; i < known; i++) {
        char guid[40], name[64];
        if (mui_psx_pad_binds_known_at(path, i, guid, sizeof guid, name, sizeof name) == 0) continue;
        if (guid[0] != '\0' && guid_taken(m, guid, p)) continue;
        char shown[64];
        mui_psx_pad_binds_name(path, guid, shown, sizeof shown);
        if (!usable(shown)) launcher_binds_fallback_name(guid, shown);
        launcher_model_set_source(m, p, 2, 0, shown, guid);
        return true;
    }
    return false;
}

// The name shown while the player's controller is not connected.
static void name_without_device(LauncherModel* m, int p)
{
    char stored[64];
    mui_psx_pad_binds_name(launcher_binds_psx_pad_path(), guid_of(m, p), stored, sizeof stored);
    // A usable stored name replaces the shown one. Without it the present name stays if it is
    // usable, and only then does the GUID fallback apply, so unplugging a pad does not turn a good
    // name into a generic one.
    if (usable(stored)) launcher_copy(m->pad_name[p], stored);
    else if (!usable(m->pad_name[p])) launcher_binds_fallback_name(guid_of(m, p), m->pad_name[p]);
    m->pad_instance[p] = 0;
}

// Works on each visible gamepad player in three steps: give it a controller if it has no GUID,
// find the connected pad with that GUID, then settle the name. Players are handled in rising order
// and each choice is written to the model at once, which is how guid_taken sees it for the next
// player.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int count)
{
    if (!profile_is(m, "psx")) return;
    const bool connected = pads != nullptr && count >= 1;
    const char* path = launcher_binds_psx_pad_path();
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible && p < LAUNCHER_MAX_PLAYERS; p++) {
        if (!gamepad_player(m, p)) continue;
        if (guid_of(m, p)[0] == '\0') {
            if (connected) {
                // The first pad is the answer when no free one is found, so players can share a
                // controller. With pads A and B, players 1 to 3 and no GUIDs set, player 1 gets A,
                // player 2 gets B and player 3 gets A again.
                const LauncherPadInfo* pick = &pads[0];
                for (int i = 0; i < count; i++)
                    if (pads[i].guid[0] != '\0' && !guid_taken(m, pads[i].guid, p)) {
                        pick = &pads[i];
                        break;
                    }
                launcher_model_set_source(m, p, 2, pick->instance_id, pick->name, pick->guid);
            } else {
                take_remembered(m, p);
            }
        }
        // The GUID can still be empty here: the chosen pad may report none, or nothing was
        // connected and nothing remembered. The steps below look everything up by GUID, so they
        // have to be skipped.
        if (guid_of(m, p)[0] == '\0') continue;
        const LauncherPadInfo* pad = connected ? pad_with_guid(pads, count, guid_of(m, p)) : nullptr;
        if (pad == nullptr) {
            name_without_device(m, p);
            continue;
        }
        // Written on each call, because SDL gives a controller a new instance id when it is
        // plugged in again while its GUID stays the same.
        m->pad_instance[p] = pad->instance_id;
        if (mui_psx_pad_binds_name_is_custom(path, guid_of(m, p)) != 0) {   // see (3)
            char stored[64];
            mui_psx_pad_binds_name(path, guid_of(m, p), stored, sizeof stored);
            if (stored[0] != '\0') launcher_copy(m->pad_name[p], stored);
        } else if (usable(pad->name) && std::strcmp(pad->name, m->pad_name[p]) != 0) {
            // Copying the name into the model is what limits the store to one write: on the next
            // call the two names compare equal and this branch is not entered.
            launcher_copy(m->pad_name[p], pad->name);
            mui_psx_pad_binds_remember(path, guid_of(m, p), pad->name, -1);
        }
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player)
{
    if (!profile_is(m, "psx")) return;
    // Here player is used directly as a model index, so 0 is the first player, and a value out of
    // range is clamped, not refused: 9 becomes 7. launcher_binds_reload_player counts from 1,
    // hence the p + 1 at the end.
    const int p = clampi(player, 0, 7);
    if (!gamepad_player(m, p) || guid_of(m, p)[0] == '\0') return;
    char stored[64];
    mui_psx_pad_binds_name(launcher_binds_psx_pad_path(), guid_of(m, p), stored, sizeof stored);
    if (usable(stored)) launcher_copy(m->pad_name[p], stored);
    // Only players with a dead zone of their own in the settings take the stored one. For the
    // others the value stays in the profile, where deadzone_of picks it up again on saving.
    if (launcher_model_has_deadzone(p))
        m->settings.deadzone[p] = mui_psx_pad_binds_deadzone(launcher_binds_psx_pad_path(), guid_of(m, p));
    launcher_binds_reload_player(m, p + 1);
}

// Needs a GUID but not a gamepad source. The store and the model are both changed, so the new name
// shows without a reload.
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name)
{
    if (!profile_is(m, "psx") || launcher_empty(name) || player < 1 || player > 8) return;
    const int p = player - 1;
    if (guid_of(m, p)[0] == '\0') return;
    mui_psx_pad_binds_rename(launcher_binds_psx_pad_path(), guid_of(m, p), name);
    launcher_copy(m->pad_name[p], name);
}

// The dead zone a saved profile takes: the player's own, or for players
// without one in the settings (3 and up) the one the profile already holds.
static int deadzone_of(const LauncherModel* m, int p, int kept)
{
    // The clamp covers both origins: a kept value of 130 is saved as 100, and a negative one as 0.
    return clampi(launcher_model_has_deadzone(p) ? m->settings.deadzone[p] : kept, 0, 100);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player)
{
    if (!profile_is(m, "psx") || player < 1 || player > 8) return;
    const int p = player - 1;
    if (!gamepad_player(m, p) || guid_of(m, p)[0] == '\0') return;
    char name[64];
    if (usable(m->pad_name[p])) launcher_copy(name, m->pad_name[p]);
    else launcher_binds_fallback_name(guid_of(m, p), name);
    const char* path = launcher_binds_psx_pad_path();
    // The custom mark and, where needed, the dead zone are read from the profile and handed back,
    // so saving does not turn a device name into a chosen one or the reverse. Both are read before
    // the call that rewrites the profile.
    mui_psx_pad_binds_save_profile(path, guid_of(m, p), name, mui_psx_pad_binds_name_is_custom(path, guid_of(m, p)),
                                   deadzone_of(m, p, mui_psx_pad_binds_deadzone(path, guid_of(m, p))));
    launcher_copy(m->pad_name[p], name);
    // Comes after the save, so that the player's bindings are read from the profile as it now
    // stands.
    launcher_binds_reload_player(m, p + 1);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int player)
{
    if (!profile_is(m, "psx")) return;
    mui_psx_binds_save(launcher_binds_psx_keybinds_path());
    launcher_binds_reload_player(m, player);
}

// Forgets the controller of player index p through forget(); every player on it goes back to the keyboard.
static void forget_controller(LauncherModel* m, int p, void (*forget)(const char* guid))
{
    if (guid_of(m, p)[0] == '\0') return;
    // The GUID is copied first because guid_of points into the model. The loop changes the sources
    // of the players, including p itself, and comparing the later players with that changed text
    // would miss those on the same controller.
    char guid[40];
    launcher_copy(guid, guid_of(m, p));
    forget(guid);
    // Goes over all player slots, not just the visible ones, so a hidden player does not keep a
    // forgotten controller. The refresh follows once, after the last change.
    for (int q = 0; q < LAUNCHER_MAX_PLAYERS; q++)
        if (gamepad_player(m, q) && std::strcmp(guid_of(m, q), guid) == 0) launcher_model_set_source(m, q, 1, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player)
{
    if (!profile_is(m, "psx") || player < 1 || player > 8) return;
    forget_controller(m, player - 1, [](const char* guid) { mui_psx_pad_binds_delete(launcher_binds_psx_pad_path(), guid); });
}

int launcher_binds_psx_known_count(void) { return mui_psx_pad_binds_known_count(launcher_binds_psx_pad_path()); }

int launcher_binds_psx_known_at(int index, char* guid, size_t guid_capacity, char* name, size_t name_capacity)
{
    return mui_psx_pad_binds_known_at(launcher_binds_psx_pad_path(), index, guid, guid_capacity, name, name_capacity);
}

int launcher_binds_psx_name_is_custom(const char* guid)
{
    if (launcher_empty(guid)) return 0;
    return mui_psx_pad_binds_name_is_custom(launcher_binds_psx_pad_path(), guid);
}

// Brings the store in line with the model before a launch: each gamepad player with a GUID ends up
// with a saved profile holding its name, custom mark and dead zone. Unlike the per-frame sync it
// covers hidden players too, and it does not fall back on remembered controllers.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int count)
{
    if (!profile_is(m, "psx")) return;
    const bool connected = pads != nullptr && count >= 1;
    const char* path = launcher_binds_psx_pad_path();
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++) {
        if (!gamepad_player(m, p)) continue;
        if (guid_of(m, p)[0] == '\0' && connected) {
            const LauncherPadInfo* pick = &pads[0];
            // For the first player the loop does not run and pads[0] is taken. A later player
            // takes the first pad that no lower gamepad player holds: if player 1 holds A, player
            // 2 passes over A and gets B. When all are held, pads[0] stays the choice.
            for (int i = 0; p > 0 && i < count; i++) {
                bool held = false;
                for (int q = 0; q < p && !held; q++)
                    held = gamepad_player(m, q) && guid_of(m, q)[0] != '\0' && std::strcmp(guid_of(m, q), pads[i].guid) == 0;
                if (!held) {
                    pick = &pads[i];
                    break;
                }
            }
            launcher_model_set_source(m, p, 2, pick->instance_id, pick->name, pick->guid);
        }
        if (guid_of(m, p)[0] == '\0') continue;
        const int custom = mui_psx_pad_binds_name_is_custom(path, guid_of(m, p));
        char name[64];
        if (custom != 0) {
            // A custom name comes from the store, not from the model or the device, so the save
            // below cannot replace what the player chose. If the stored name is empty, the GUID
            // fallback is saved.
            mui_psx_pad_binds_name(path, guid_of(m, p), name, sizeof name);
            if (name[0] == '\0') launcher_binds_fallback_name(guid_of(m, p), name);
        } else {
            if (usable(m->pad_name[p])) launcher_copy(name, m->pad_name[p]);
            else launcher_binds_fallback_name(guid_of(m, p), name);
            const LauncherPadInfo* pad = connected ? pad_with_guid(pads, count, guid_of(m, p)) : nullptr;
            if (pad != nullptr && pad->name[0] != '\0') {
                launcher_copy(name, pad->name);
                launcher_copy(m->pad_name[p], pad->name);
                m->pad_instance[p] = pad->instance_id;
                // The slot is the instance id plus one, so instance 0 is stored as slot 1.
                m->settings.player_pad_slot[p] = static_cast<int32_t>(pad->instance_id) + 1;
            }
        }
        mui_psx_pad_binds_save_profile(path, guid_of(m, p), name, custom,
                                       deadzone_of(m, p, mui_psx_pad_binds_deadzone(path, guid_of(m, p))));
    }
}

//---- SNES -----------------------------------------------------------------------------------------------------
static std::string strip(const std::string& s)
{
    // Cuts blanks at both ends but a carriage return only at the right, where a CR LF file leaves
    // it once the text is split at line feeds. A string of blanks gives an empty one, as a and b
    // then meet.
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
    return s.substr(a, b - a);
}

// One value of the profile section "Controller.<guid>" of config.ini; 1 when not empty.
static int snes_profile_get(const char* guid, const char* key, char* out, size_t capacity)
{
    // Set before the first return, so the caller has a terminated string even when the result is
    // 0.
    out[0] = '\0';
    if (launcher_empty(guid)) return 0;
    std::string text;
    if (binds_read_text(launcher_binds_config_path(), &text) != BINDS_READ_OK) return 0;
    // Section and key are compared whole and without case, so "Controls" does not pick up
    // "ControlsP2".
    const std::string wanted = std::string("Controller.") + guid;
    bool in = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = strip(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // For "[Controller.ab]" the bracket closes at index 14, and the 13 characters from
            // index 1 are the name. Without a closing bracket the rest of the line counts. Each
            // header sets the flag anew, which ends the section before it.
            const size_t close = line.find(']');
            in = launcher_streq_ci(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(),
                                   wanted.c_str());
            continue;
        }
        const size_t eq = line.find('=');
        if (!in || eq == std::string::npos || !launcher_streq_ci(strip(line.substr(0, eq)).c_str(), key)) continue;
        launcher_copy(out, capacity, strip(line.substr(eq + 1)).c_str());
        // The first line with the key decides, even when its value is empty. An empty value reads
        // as missing, which is what launcher_binds_delete_snes_gamepad relies on.
        return out[0] != '\0' ? 1 : 0;
    }
    return 0;
}

static std::string snes_section(const LauncherModel* m, int p) { return std::string("Controller.") + guid_of(m, p); }

static bool snes_player(const LauncherModel* m, int player)
{
    // The order matters: the range is checked before guid_of is called with player - 1, so 0 or 3
    // does not reach the array.
    return profile_is(m, "snes") && player >= 1 && player <= 2 && guid_of(m, player - 1)[0] != '\0';
}

// The counterpart of launcher_binds_apply_snes_pad_profile: it copies the player's twelve current
// controls, dead zone and name into the controller's own section, from which they can be applied
// to either player later.
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player)
{
    if (!snes_player(m, player)) return;
    const int p = player - 1;
    char tokens[12][48];
    snes_gamepad_read_config_order(p, tokens);
    std::string joined;
    for (int i = 0; i < 12; i++) joined += (i > 0 ? ", " : "") + std::string(tokens[i]);
    // 767 characters and the terminator fill the 768-byte buffer the profile is read back into.
    if (joined.size() > 767) joined.resize(767);
    const std::string section = snes_section(m, p);
    const char* cfg = launcher_binds_config_path();
    launcher_ini_kv_write(cfg, section.c_str(), "Controls", joined.c_str());
    char dz[16];
    std::snprintf(dz, sizeof dz, "%d", deadzone_of(m, p, 0));   // SNES players are 1 and 2
    launcher_ini_kv_write(cfg, section.c_str(), "Deadzone", dz);
    // An empty name is not written, so a name saved earlier stays.
    if (m->pad_name[p][0] != '\0') launcher_ini_kv_write(cfg, section.c_str(), "Name", m->pad_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name)
{
    if (!snes_player(m, player) || launcher_empty(name)) return;
    const std::string section = snes_section(m, player - 1);
    launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "Name", name);
    launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "NameCustom", "1");
    launcher_copy(m->pad_name[player - 1], name);
}

// The lines stay in config.ini with empty values, which snes_profile_get treats as absent. The
// player's source and GUID are not touched, unlike the PS1 and N64 deletes, which go through
// forget_controller.
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player)
{
    if (!snes_player(m, player)) return;
    const std::string section = snes_section(m, player - 1);
    const char* cfg = launcher_binds_config_path();
    launcher_ini_kv_write(cfg, section.c_str(), "Controls", "");
    launcher_ini_kv_write(cfg, section.c_str(), "Name", "");
    launcher_ini_kv_write(cfg, section.c_str(), "Deadzone", "");
    launcher_ini_kv_write(cfg, section.c_str(), "NameCustom", "0");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player)
{
    if (!snes_player(m, player)) return;
    const int p = player - 1;
    char value[768];
    // Without saved controls the player's line in "GamepadMap" is left as it is, so a controller
    // seen for the first time keeps the current mapping.
    if (snes_profile_get(guid_of(m, p), "Controls", value, sizeof value) != 0)
        launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", p == 0 ? "Controls" : "ControlsP2", value);
    char dz[32];
    // A missing or empty dead zone gives 10. A saved one is limited to 0..100: "250" becomes 100,
    // and text without a number becomes 0 through atoi.
    m->settings.deadzone[p] =
        snes_profile_get(guid_of(m, p), "Deadzone", dz, sizeof dz) != 0 ? clampi(std::atoi(dz), 0, 100) : 10;
    char name[64];
    if (snes_profile_get(guid_of(m, p), "Name", name, sizeof name) != 0) launcher_copy(m->pad_name[p], name);
    // Has to come last: it reads the bindings back after "GamepadMap" was written above.
    launcher_binds_reload_player(m, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadInfo* pads, int count)
{
    if (!profile_is(m, "snes") || pads == nullptr) return;
    // The first pass serves gamepad players without a GUID. A pad held by the other player is
    // passed over and not shared: with a single pad player 1 gets it and player 2 stays without
    // one. The saved profile is applied at once, so the mapping follows the controller.
    for (int p = 0; p < 2; p++) {
        if (!gamepad_player(m, p) || guid_of(m, p)[0] != '\0') continue;
        const int other = 1 - p;
        for (int i = 0; i < count; i++) {
            if (pads[i].guid[0] == '\0') continue;
            if (gamepad_player(m, other) && std::strcmp(guid_of(m, other), pads[i].guid) == 0) continue;
            launcher_model_set_source(m, p, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
            launcher_binds_apply_snes_pad_profile(m, p + 1);
            break;
        }
    }
    // The second pass settles names, for players who already had a GUID as well. A name in the
    // profile goes before the one the device reports.
    for (int p = 0; p < 2; p++) {
        if (!gamepad_player(m, p) || guid_of(m, p)[0] == '\0') continue;
        char name[64];
        if (snes_profile_get(guid_of(m, p), "Name", name, sizeof name) != 0) {
            launcher_copy(m->pad_name[p], name);
        } else if (const LauncherPadInfo* pad = pad_with_guid(pads, count, guid_of(m, p))) {
            launcher_copy(m->pad_name[p], pad->name);
            m->pad_instance[p] = pad->instance_id;
        }
    }
}

int launcher_binds_snes_profile_exists(LauncherModel* m, int player)
{
    if (!snes_player(m, player)) return 0;
    char v[768];
    // Controls or a name are enough; a section with only a dead zone does not count. After a
    // delete both are empty and the answer is 0.
    return snes_profile_get(guid_of(m, player - 1), "Controls", v, sizeof v) != 0 ||
                   snes_profile_get(guid_of(m, player - 1), "Name", v, sizeof v) != 0
               ? 1
               : 0;
}

//---- N64 ---------------------------------------------------------------------------------------------------------
static bool n64_player(const LauncherModel* m, int player)
{
    return profile_is(m, "n64") && player >= 1 && player <= 8 && guid_of(m, player - 1)[0] != '\0';
}

// Follows the PS1 save, with the profile's custom mark and kept dead zone handed back, but ends in
// a full refresh where the PS1 one reloads a single player.
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player)
{
    if (!n64_player(m, player) || !gamepad_player(m, player - 1)) return;
    const int p = player - 1;
    char name[64];
    if (usable(m->pad_name[p])) launcher_copy(name, m->pad_name[p]);
    else launcher_binds_fallback_name(guid_of(m, p), name);
    const char* path = launcher_binds_n64_pad_path();
    mui_n64_pad_binds_save_profile(path, guid_of(m, p), name, mui_n64_pad_binds_name_is_custom(path, guid_of(m, p)),
                                   deadzone_of(m, p, mui_n64_pad_binds_deadzone(path, guid_of(m, p))));
    launcher_copy(m->pad_name[p], name);
    launcher_binds_refresh(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name)
{
    if (!n64_player(m, player) || launcher_empty(name)) return;
    mui_n64_pad_binds_rename(launcher_binds_n64_pad_path(), guid_of(m, player - 1), name);
    launcher_copy(m->pad_name[player - 1], name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player)
{
    if (!n64_player(m, player)) return;
    // The lambda captures nothing, which is what lets it pass as the plain function pointer
    // forget_controller takes; the path is therefore fetched inside it.
    forget_controller(m, player - 1, [](const char* guid) { mui_n64_pad_binds_delete(launcher_binds_n64_pad_path(), guid); });
}
