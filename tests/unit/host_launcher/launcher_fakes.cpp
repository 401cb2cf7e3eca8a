// launcher_fakes.cpp - the scripted launcher and mod services.
#include "launcher_fakes.h"

#include <cstdio>
#include <cstring>

#include "psx_mods.h"

namespace launcher_fake {
// Tests script the answers here and read back what the fakes recorded; both persist across calls
// until reset.
Script g_launcher;
Mods g_mods;
void reset(void)
{
    // Replacing the whole object also drops the edit hook and the call count, so nothing carries
    // over into the next test.
    g_launcher = Script{};
    g_mods = Mods{};
}
}  // namespace launcher_fake

using launcher_fake::g_launcher;
using launcher_fake::g_mods;

int morvex_launcher_run_window(const char* title, MorvexLauncherCSettings* settings,
                               const MorvexLauncherCGameInfo* info, const char* exe_dir, const char* media_path,
                               char* out_path, size_t out_size)
{
    g_launcher.calls++;
    g_launcher.title = title != nullptr ? title : "";
    g_launcher.exe_dir = exe_dir != nullptr ? exe_dir : "";
    g_launcher.media_path = media_path != nullptr ? media_path : "";
    // Copied before the edit hook runs, so this keeps what the caller passed in; settings and info
    // must not be null.
    g_launcher.settings_in = *settings;
    g_launcher.info = *info;
    // Kept as a string of its own, because the copied struct holds just the pointer.
    g_launcher.info_region = info->region_label != nullptr ? info->region_label : "";
    g_launcher.prepare_disc_offered = info->prepare_disc != nullptr;
    if (g_launcher.edit) g_launcher.edit(*settings);
    // Written whatever the result is, and cut to out_size if too long.
    std::snprintf(out_path, out_size, "%s", g_launcher.out_path.c_str());
    return g_launcher.result;
}

int morvex_launcher_relaunch_exe(char* buf, size_t size)
{
    // An empty relaunch_exe scripts the failure case, which leaves buf untouched.
    if (buf == nullptr || size == 0 || g_launcher.relaunch_exe.empty()) return 0;
    std::snprintf(buf, size, "%s", g_launcher.relaunch_exe.c_str());
    return 1;
}

void morvex_launcher_set_preserve_sdl(int) {}

int psx_mod_immediate_session_valid(void) { return g_mods.immediate_valid ? 1 : 0; }
int mod_runtime_uses_extended_memcards(void) { return g_mods.extended_memcards ? 1 : 0; }

namespace VandroselV4 {
bool mod_runtime_activate_plugins(std::string* err)
{
    g_mods.activations++;
    // Runs before activate_ok is read, so the hook can still decide this call's outcome.
    if (g_mods.on_activate) g_mods.on_activate();
    if (g_mods.activate_ok) return true;
    if (err != nullptr) *err = g_mods.activate_error;
    return false;
}
bool mod_runtime_savestate_scope(std::string& scope, std::string* err)
{
    // The scope is filled in even when the call then fails.
    scope = g_mods.scope;
    if (g_mods.scope_ok) return true;
    if (err != nullptr) *err = g_mods.scope_error;
    return false;
}
}  // namespace VandroselV4
