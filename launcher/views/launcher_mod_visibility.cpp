// launcher_mod_visibility.cpp - which mod features and packages the Mods
// screen lists, from the features' hidden and enabled flags and the table's
// hide_hidden switch. Reads the table only; every record is cleared before
// it is fetched, and a fetch that fails is skipped.
#include <cstring>

#include "views/launcher_mod_views.h"

static bool hides_hidden(const MorvexLauncherCModProvider* p) { return p != nullptr && p->hide_hidden != 0; }

// Whether the table can enumerate its features at all.
static bool enumerable(const MorvexLauncherCModProvider* p)
{
    return p != nullptr && p->feature_count != nullptr && p->feature_get != nullptr;
}

extern "C" int launcher_mod_feature_concealed(const MorvexLauncherCModProvider* provider,
                                              const MorvexLauncherCModFeature* feature)
{
    return feature != nullptr && feature->hidden != 0 && hides_hidden(provider) ? 1 : 0;
}

extern "C" int launcher_mod_feature_listed(const MorvexLauncherCModProvider* provider,
                                           const MorvexLauncherCModFeature* feature)
{
    if (feature == nullptr) return 0;
    if (feature->hidden == 0) return 1;
    if (hides_hidden(provider)) return 0;
    return feature->enabled != 0 ? 1 : 0;   // a hidden feature the player switched on stays in sight
}

extern "C" int launcher_mod_package_listed(const MorvexLauncherCModProvider* provider, const char* package_id)
{
    if (!enumerable(provider) || package_id == nullptr || !hides_hidden(provider)) return 1;
    const int count = provider->feature_count(provider->user);
    bool found = false;
    for (int i = 0; i < count; i++) {
        MorvexLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (provider->feature_get(provider->user, i, &f) == 0) continue;
        f.package_id[sizeof f.package_id - 1] = '\0';
        if (std::strcmp(f.package_id, package_id) != 0) continue;
        if (f.hidden == 0) return 1;
        found = true;
    }
    return found ? 0 : 1;
}

extern "C" int launcher_mod_listed_feature_count(const MorvexLauncherCModProvider* provider)
{
    if (!enumerable(provider)) return 0;
    const int count = provider->feature_count(provider->user);
    int listed = 0;
    for (int i = 0; i < count; i++) {
        MorvexLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (provider->feature_get(provider->user, i, &f) != 0) listed += launcher_mod_feature_listed(provider, &f);
    }
    return listed;
}
