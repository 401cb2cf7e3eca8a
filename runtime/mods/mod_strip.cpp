// mod_strip.cpp - removes the developer-channel features, which this build
// does not offer, from a package record together with everything they own.
//
// The catalog scan and the archive installer run it on every record they
// read; the manifest on disk is never rewritten, so every scan strips again.
#include <algorithm>
#include <set>

#include "mods/mod_packages.h"

namespace VandroselV4 {

// Erases, in order, the records whose owning feature is one of gone.
template <class T> static void erase_owned(std::vector<T>& list, const std::set<std::string>& gone)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const T& r) { return gone.count(r.feature) != 0; }),
               list.end());
}

bool strip_developer_features(ModPackage& package)
{
    std::set<std::string> gone;
    for (const ModFeature& f : package.features)
        if (f.channel == ModChannel::developer) gone.insert(f.id);
    if (gone.empty()) return !package.features.empty();
    package.features.erase(std::remove_if(package.features.begin(), package.features.end(),
                                          [&](const ModFeature& f) { return gone.count(f.id) != 0; }),
                           package.features.end());
    // A kept feature's requires_feature constraint that names a removed
    // feature is owned by the kept one and stays as it is; derived discs,
    // targets, dependencies and conflicts belong to the package.
    erase_owned(package.options, gone);
    erase_owned(package.constraints, gone);
    erase_owned(package.requirements, gone);
    erase_owned(package.patches, gone);
    erase_owned(package.overlays, gone);
    erase_owned(package.plugins, gone);
    erase_owned(package.resources, gone);
    return !package.features.empty();
}

}  // namespace VandroselV4
