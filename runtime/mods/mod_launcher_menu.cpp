// mod_launcher_menu.cpp - the in-game menu's kept changes: a feature switched
// on or off and a feature option set, run as the launcher table's own
// changes (same checks, error text and preview), taking effect at the next
// commit. The menu bridge saves state.toml after a batch of them.
//
// Emulation thread (the bridge's frame step); no locks.
#include "psx_launcher_mods.h"
#include "psx_mods.h"

int psx_mod_feature_enable(const char* package, const char* feature, int enabled)
{
    if (package == nullptr || feature == nullptr) return 0;
    const MorvexLauncherCModProvider* t = VandroselV4::mod_runtime_launcher_provider();
    return t->feature_enable(t->user, package, feature, enabled);
}

int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value)
{
    if (package == nullptr || feature == nullptr || option == nullptr || value == nullptr) return 0;
    const MorvexLauncherCModProvider* t = VandroselV4::mod_runtime_launcher_provider();
    return t->feature_set_option(t->user, package, feature, option, value);
}
