// mod_feature_state.cpp - what a selection says about one package: whether
// a feature is on, which value an option holds, whether conditions on option
// values hold. Resource paths are in mod_prepare.cpp.
//
// A package without feature tables has one feature flagged legacy; it takes
// its state from the selection's `enabled` and its values from the
// selection's `values`. Every other feature reads its own entry of the
// selection's `features`, else its manifest defaults.
#include "mods/mod_resolution.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

bool is_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature)
{
    const ModFeature* f = find_feature(package, feature.id);
    if (f != nullptr && !f->legacy) {
        const auto it = selection.features.find(f->id);
        if (it != selection.features.end() && it->second.enabled_set) return it->second.enabled;
    }
    return feature.default_enabled;
}

bool feature_switched_on(const ModPackage& package, const ModSelection& selection, const std::string& feature_id)
{
    const ModFeature* f = find_feature(package, feature_id);
    if (f == nullptr) return false;
    return f->legacy ? selection.enabled : is_feature_enabled(package, selection, *f);
}

bool has_enabled_feature(const ModPackage& package, const ModSelection& selection)
{
    for (const ModFeature& f : package.features)
        if (f.legacy ? selection.enabled : is_feature_enabled(package, selection, f)) return true;
    return false;
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id)
{
    if (const ModFeature* f = find_feature(package, feature_id)) {
        const std::map<std::string, std::string>* values = nullptr;
        if (f->legacy) {
            values = &selection.values;
        } else {
            const auto it = selection.features.find(feature_id);
            if (it != selection.features.end()) values = &it->second.values;
        }
        if (values != nullptr) {
            const auto v = values->find(option_id);
            if (v != values->end()) return v->second;   // as stored, even when no longer valid
        }
    }
    const ModOption* o = find_option(package, feature_id, option_id);
    return o != nullptr ? o->default_value : std::string();
}

bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditionMap& conditions)
{
    for (const auto& [option, value] : conditions)
        if (effective_option_value(package, selection, feature_id, option) != value) return false;
    return true;
}

}  // namespace VandroselV4
