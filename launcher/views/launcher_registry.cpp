// launcher_registry.cpp - the panel registry, the panel lookup the pages use,
// the availability tests of the registry's rows and asset paths.
//
// The pages are composed from named panels: the profile lists the panel ids
// of each page, a page asks find_composed for an id and draws the row it
// gets. The registry's page field records where a panel is meant to live;
// the lookup does not consult it.
#include <SDL3/SDL.h>

#include <cstring>

#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "views/launcher_dashboard.h"
#include "views/launcher_input_views.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_setup_views.h"
#include "views/launcher_views.h"

//---- availability --------------------------------------------------------------------------------------
bool avail_identity(const LauncherModel* m) { return m->have_info && m->info.identity_supported != 0; }

// Save kind 2 passes without any path. Kind 1 also needs a non-empty sram_path, and every other
// kind is refused, as is a model without a profile.
bool avail_save(const LauncherModel* m)
{
    if (m->profile == nullptr) return false;
    if (m->profile->save_kind == 2) return true;
    return m->profile->save_kind == 1 && m->info.sram_path != nullptr && m->info.sram_path[0] != '\0';
}

// The have_info test comes first, so the pak flag counts only once there is game info. The port
// count is the one panel_tpak_draw loops over, so a game with no pak ports never offers the panel.
bool avail_tpak(const LauncherModel* m)
{
    if (!m->have_info || m->info.pak_panel_supported == 0) return false;
    return launcher_model_pak_ports(m) > 0;
}

// One of the three features is enough, and the panel disappears only when the model reports none
// of them.
bool avail_input(const LauncherModel* m)
{
    return launcher_model_multitap_available(m) != 0 || launcher_model_multitap_analog_available(m) != 0 ||
           launcher_model_virtual_stylus_available(m) != 0;
}

bool avail_system(const LauncherModel* m) { return launcher_model_bios_applies(m) != 0; }
bool avail_solar(const LauncherModel* m) { return m->have_info && m->info.solar_supported != 0; }

//---- the registry --------------------------------------------------------------------------------------
static const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Hands out the static table itself. It has no count: a caller walks it until a row whose id is
// null.
extern "C" const LauncherPanel* launcher_panels_all(void) { return kPanelRegistry; }

extern "C" const LauncherPanel* launcher_panel_find(const char* id)
{
    if (id == nullptr) return nullptr;
    // The closing row with the null id is the only stop, so new panels must go above it. Ids match
    // exactly, case included, and with a duplicate id the first row wins.
    for (const LauncherPanel* row = kPanelRegistry; row->id != nullptr; row++)
        if (std::strcmp(row->id, id) == 0) return row;
    return nullptr;
}

// A row without a test of its own is available for any model. The tests read the model without
// checking it, so it must not be null for rows that have one.
extern "C" bool launcher_panel_available(const LauncherPanel* row, const LauncherModel* model)
{
    if (row == nullptr) return false;
    return row->available == nullptr || row->available(model);
}

extern "C" const char* launcher_backend_name(void) { return "Dear ImGui"; }

// An id must pass three gates: the page lists it, the registry has it, and its availability test
// accepts the model. A page that lists "tpak" still gets null when pak_panel_supported is 0.
const LauncherPanel* find_composed(const char* const* names, const char* id, const LauncherModel* model)
{
    if (names == nullptr || id == nullptr) return nullptr;
    bool listed = false;
    // names has to end with a null pointer, since no length is passed. The loop stops at the first
    // match.
    for (const char* const* n = names; *n != nullptr && !listed; n++) listed = std::strcmp(*n, id) == 0;
    if (!listed) return nullptr;
    const LauncherPanel* row = launcher_panel_find(id);
    return row != nullptr && launcher_panel_available(row, model) ? row : nullptr;
}

//---- asset paths ---------------------------------------------------------------------------------------
static bool        s_base_set = false;   // the test seam's base replaces SDL's
static std::string s_base;

// Null goes back to SDL's base path. The flag decides which base is used, not the text, so an
// empty base still counts as an override.
void launcher_asset_set_base(const char* base)
{
    s_base_set = base != nullptr;
    s_base = base != nullptr ? base : "";
}

static void to_slashes(std::string* s)
{
    for (char& c : *s)
        if (c == '\\') c = '/';
}

// Rooted names come back with only their slashes changed, and anything else is joined to the base.
// Base "C:\app" with "img\a.png" gives "C:/app/img/a.png".
std::string asset(const char* name)
{
    std::string out = name != nullptr ? name : "";
    to_slashes(&out);
    // This runs after to_slashes, so "C:\x" is recognised as well as "C:/x". "C:x" has no slash
    // after the colon and is treated as relative.
    const bool drive = out.size() >= 3 && ((out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z')) &&
                       out[1] == ':' && out[2] == '/';
    if ((!out.empty() && out[0] == '/') || drive) return out;
    std::string base;
    if (s_base_set) {
        base = s_base;
    } else {
        const char* sdl = SDL_GetBasePath();
        // SDL returns null when it cannot tell the base path. The name then stays relative, and so
        // depends on the working directory.
        base = sdl != nullptr ? sdl : "";
    }
    to_slashes(&base);
    // The separator is added only between two non-empty parts, so an empty name returns the base
    // unchanged and an empty base does not turn the name into a rooted path.
    if (!base.empty() && !out.empty() && base.back() != '/') base += '/';
    return base + out;
}
