// mod_requirements.cpp - feature requirements: inside one package (the
// requires_feature constraints switched on depth first, or switched off when
// they no longer hold) and across packages (the effective selections, in
// which every feature an enabled feature needs is on as well).
//
// Design notes
//  (1) The effective selections start as a copy of the player's and change
//      only through activations: a package is looked up without creating an
//      entry (the empty selection stands in), so the map never gains an
//      entry nothing switched on.
//  (2) The passes end: activations only switch features on, and each
//      (package, feature, required package, required feature) tuple is
//      examined once per call, so a pass either switches on one more feature
//      or changes nothing.
//  (3) A requirement that cannot be met is reported once, as a message and a
//      diagnostic keyed "requirement:<package>/<feature>", and its feature
//      stays as the player set it.
// Sections: inside one package, across packages.
#include <tuple>

#include "mods/mod_packages.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

//---- inside one package -------------------------------------------------------------------------

// Records the feature's switch in the selection, making its entry when needed.
static void record_switch(ModSelection& selection, const std::string& feature_id, bool on)
{
    ModFeatureSelection& entry = selection.features[feature_id];
    entry.enabled = on;
    entry.enabled_set = true;
}

bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visiting, std::string* error)
{
    if (!visiting.insert(feature_id).second) return true;   // a cycle: this feature is on the path already
    for (const ModConstraint& c : package.constraints) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature_id) continue;
        const ModFeature* required = find_feature(package, c.requires_feature);
        if (required == nullptr || required->legacy) {
            if (error != nullptr) *error = feature_id + ": has an invalid feature requirement";
            visiting.erase(feature_id);
            return false;
        }
        record_switch(selection, required->id, true);
        if (!c.requires_option.empty()) selection.features[required->id].values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, selection, required->id, visiting, error)) {
            visiting.erase(feature_id);
            return false;
        }
    }
    visiting.erase(feature_id);
    return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : package.constraints) {
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* owner = find_feature(package, c.feature);
            if (owner == nullptr || owner->legacy || !is_feature_enabled(package, selection, *owner)) continue;
            if (runtime_constraint_satisfied(package, selection, c, nullptr)) continue;
            record_switch(selection, owner->id, false);   // the owner goes off, never the required feature
            changed = true;
        }
    }
}

//---- across packages ----------------------------------------------------------------------------


// The map's entry for a package, or the empty selection; see (1).
static const ModSelection& entry_or_empty(const std::map<std::string, ModSelection>& map, const std::string& id)
{
    static const ModSelection empty;
    const auto it = map.find(id);
    return it == map.end() ? empty : it->second;
}

std::map<std::string, ModSelection> ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature>* implicit, std::vector<ModResolution::Diagnostic>* diagnostics,
    std::vector<std::string>* errors) const
{
    std::map<std::string, ModSelection> out = selections;
    std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;   // see (2)
    auto report = [&](const std::string& p, const ModFeatureRequirement& q, const std::string& reason) {   // see (3)
        ModResolution::Diagnostic d;
        d.message = p + "/" + q.feature + " requires " + q.package + "/" + q.requires_feature + ", but " + reason;
        d.key = "requirement:" + q.package + "/" + q.requires_feature;
        d.package_id = p;
        d.feature_id = q.feature;
        d.related_package_id = q.package;
        d.related_feature_id = q.requires_feature;
        if (errors != nullptr) errors->push_back(d.message);
        if (diagnostics != nullptr) diagnostics->push_back(std::move(d));
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& entry : catalog) {
            const std::string& p = entry.first;
            const ModPackage* pkg = find_selected(catalog, p, entry_or_empty(out, p));
            if (pkg == nullptr) continue;
            for (const ModFeatureRequirement& q : pkg->requirements) {
                const ModSelection& s = entry_or_empty(out, p);   // earlier activations may have changed it
                const ModFeature* owner = find_feature(*pkg, q.feature);
                if (owner == nullptr || !feature_switched_on(*pkg, s, q.feature)) continue;
                if (!conditions_match(*pkg, s, q.feature, q.conditions)) continue;
                if (!seen.emplace(p, q.feature, q.package, q.requires_feature).second) continue;
                const auto installed = catalog.find(q.package);
                if (installed == catalog.end() || installed->second.empty()) {
                    report(p, q, "package " + q.package + " is not in this build's mod catalog");
                    continue;
                }
                const ModPackage* target = find_selected(catalog, q.package, entry_or_empty(out, q.package));
                if (target == nullptr) {
                    report(p, q, "the selected version of " + q.package + " is not installed");
                    continue;
                }
                if (!version_satisfies(target->version, q.version)) {
                    report(p, q, q.package + " " + target->version + " does not satisfy " + q.version);
                    continue;
                }
                const ModFeature* tf = find_feature(*target, q.requires_feature);
                if (tf == nullptr || tf->legacy) {
                    report(p, q, q.package + " " + target->version + " has no feature " + q.requires_feature);
                    continue;
                }
                if (is_feature_enabled(*target, entry_or_empty(out, q.package), *tf)) continue;
                ModSelection copy = entry_or_empty(out, q.package);
                record_switch(copy, tf->id, true);
                std::set<std::string> visiting;
                std::string why;
                if (!apply_feature_requirements(*target, copy, tf->id, visiting, &why)) {
                    report(p, q, why);
                    continue;
                }
                out[q.package] = std::move(copy);
                if (implicit != nullptr) implicit->push_back({q.package, tf->id, p, q.feature});
                changed = true;
            }
        }
    }
    return out;
}

bool ModPackageManager::feature_implicitly_enabled(const std::string& package_id, const std::string& feature_id) const
{
    if (feature_enabled(package_id, feature_id)) return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    effective_selections(&implicit, nullptr, nullptr);
    for (const ModResolution::ImplicitFeature& i : implicit)
        if (i.package_id == package_id && i.feature_id == feature_id) return true;
    return false;
}

}  // namespace VandroselV4
