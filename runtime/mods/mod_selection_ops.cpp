// mod_selection_ops.cpp - how the rest of the program reads and changes the
// player's selections, and removes installed package versions.
//
// Design notes
//  (1) Every operation starts from the version in effect (selected_package);
//      a package whose pinned version is gone behaves as not installed.
//  (2) Queries never create selection entries. Changes create the package's
//      entry (and the feature's) when absent; set_feature_enabled and
//      set_feature_option create it once their lookups and value checks
//      passed, then work on a copy that replaces the selection only when the
//      package's constraints hold, so a refused change leaves it as it was.
//  (3) Changes work in memory; only set_quick_visible saves the state file.
//  (4) remove_version refuses in a fixed order: an active version, a version
//      an enabled dependent needs, a version that is not installed, a
//      bundled one; only then is anything deleted.
//  (6) A removal takes what only pointed at the removed version with it: a
//      pin to it (the package then uses its highest version left rather
//      than behaving as not installed), the package's selection once its
//      last version is gone (no dormant entry, no "kept but inactive" line
//      at every start), and its id folder once that is empty.
//  (5) An empty resource path clears the player's choice (or the shared
//      source's binding), so the package's default, or the generated one,
//      applies again; clearing what was never chosen changes nothing and
//      creates no entry.
#include <system_error>

#include "config_document.h"
#include "mods/mod_packages.h"
#include "mods/mod_resolution.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

static bool refuse(std::string* err, std::string message)
{
    if (err != nullptr) *err = std::move(message);
    return false;
}

static const ModSelection& selection_or_empty(const std::map<std::string, ModSelection>& selections,
                                              const std::string& package)
{
    static const ModSelection kNone;
    const auto it = selections.find(package);
    return it == selections.end() ? kNone : it->second;
}

// A package whose one feature is "legacy" is switched and set at package level.
static bool single_legacy(const ModPackage& p) { return p.features.size() == 1 && p.features[0].legacy; }

//---- queries --------------------------------------------------------------------------------------

const ModFeature* ModPackageManager::selected_feature(const std::string& package, const std::string& feature) const
{
    const ModPackage* p = selected_package(package);
    return p != nullptr ? find_feature(*p, feature) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& package, const std::string& feature) const
{
    const ModPackage* p = selected_package(package);
    return p != nullptr && feature_switched_on(*p, selection_or_empty(selections, package), feature);
}

bool ModPackageManager::quick_visible(const std::string& package, const std::string& feature) const
{
    const auto it = quick_mods.find(package + "/" + feature);
    if (it != quick_mods.end()) return it->second;   // also for a package that is gone
    const ModFeature* f = selected_feature(package, feature);
    return f != nullptr && f->quick;
}

std::string ModPackageManager::feature_option_value(const std::string& package, const std::string& feature,
                                                    const std::string& option) const
{
    const ModPackage* p = selected_package(package);
    if (p == nullptr) return {};
    return effective_option_value(*p, selection_or_empty(selections, package), feature, option);
}

std::string ModPackageManager::feature_option_value(const ModResolution& resolution, const std::string& package,
                                                    const std::string& feature, const std::string& option) const
{
    const ModPackage* p = selected_package(package);
    if (p == nullptr) return {};
    return effective_option_value(*p, selection_or_empty(resolution.selections, package), feature, option);
}

fs::path ModPackageManager::feature_resource_path(const std::string& package, const std::string& feature,
                                                  const std::string& resource) const
{
    const ModPackage* p = selected_package(package);
    if (p == nullptr) return {};
    const ModResource* r = find_resource(*p, feature, resource);
    if (r != nullptr && !r->shared_source.empty()) {
        // A shared source is chosen once for every package that names it:
        // the binding, else the first path any selected package has for a
        // resource of the same source (this package included).
        const auto bound = source_bindings.find(r->shared_source);
        if (bound != source_bindings.end()) return bound->second;
        for (const auto& [id, versions] : catalog) {
            (void)versions;
            const auto sel = selections.find(id);
            const ModPackage* q = selected_package(id);
            if (q == nullptr || sel == selections.end()) continue;
            for (const ModResource& other : q->resources) {
                if (other.shared_source != r->shared_source) continue;
                fs::path path = effective_resource_path(*q, sel->second, other.feature, other.id,
                                                        generated_resource_default(id, other.feature, other.id));
                if (!path.empty()) return path;
            }
        }
        return {};
    }
    return effective_resource_path(*p, selection_or_empty(selections, package), feature, resource,
                                   generated_resource_default(package, feature, resource));
}

//---- package-level changes ------------------------------------------------------------------------

bool ModPackageManager::set_enabled(const std::string& package, bool on, std::string* err)
{
    if (catalog.find(package) == catalog.end()) return refuse(err, "package is not installed");
    const ModPackage* p = selected_package(package);
    if (p == nullptr) return refuse(err, "package/version is not installed");
    if (!single_legacy(*p)) return refuse(err, "feature-style packages must be enabled per feature");
    selections[package].enabled = on;
    return true;
}

bool ModPackageManager::select_version(const std::string& package, const std::string& version, std::string* err)
{
    const auto it = catalog.find(package);
    if (it == catalog.end() || it->second.find(version) == it->second.end())
        return refuse(err, "package version is not installed");
    selections[package].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& package, const std::string& option, const std::string& value,
                                   std::string* err)
{
    const ModPackage* p = selected_package(package);
    if (p == nullptr) return refuse(err, "package/version is not installed");
    if (!single_legacy(*p)) return refuse(err, "feature-style package options must name a feature");
    const ModOption* o = find_option(*p, "legacy", option);
    if (o == nullptr) return refuse(err, "unknown package option");
    if (!valid_option_value(*o, value)) return refuse(err, "invalid option value");
    selections[package].values[option] = value;
    return true;
}

//---- feature changes ------------------------------------------------------------------------------

// The candidate replaces the selection when the package's constraints hold.
static bool commit_candidate(const ModPackage& p, const std::string& package, const std::string& feature,
                             ModSelection& selection, ModSelection&& candidate, std::string* err)
{
    std::string failing, why;
    if (!package_constraints_satisfied(p, candidate, &failing, &why))
        return refuse(err, package + "/" + (failing.empty() ? feature : failing) + ": " + why);
    selection = std::move(candidate);
    return true;
}

bool ModPackageManager::set_feature_enabled(const std::string& package, const std::string& feature, bool on,
                                            std::string* err)
{
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p != nullptr ? find_feature(*p, feature) : nullptr;
    if (f == nullptr || f->legacy) return refuse(err, "unknown package feature");
    ModSelection& selection = selections[package];
    ModSelection candidate = selection;
    if (on) {
        std::set<std::string> in_progress;
        if (!apply_feature_requirements(*p, candidate, feature, in_progress, err)) return false;
        candidate.features[feature].enabled = true;
        candidate.features[feature].enabled_set = true;
    } else {
        candidate.features[feature].enabled = false;
        candidate.features[feature].enabled_set = true;
        cascade_unsatisfied_feature_requirements(*p, candidate);
    }
    return commit_candidate(*p, package, feature, selection, std::move(candidate), err);
}

bool ModPackageManager::set_feature_option(const std::string& package, const std::string& feature,
                                           const std::string& option, const std::string& value, std::string* err)
{
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p != nullptr ? find_feature(*p, feature) : nullptr;
    const ModOption* o = f != nullptr && !f->legacy ? find_option(*p, feature, option) : nullptr;
    if (o == nullptr) return refuse(err, "unknown feature option");
    if (!valid_option_value(*o, value)) return refuse(err, "invalid feature option value");
    ModSelection& selection = selections[package];
    ModSelection candidate = selection;
    candidate.features[feature].values[option] = value;
    cascade_unsatisfied_feature_requirements(*p, candidate);
    return commit_candidate(*p, package, feature, selection, std::move(candidate), err);
}

bool ModPackageManager::set_feature_resource_path(const std::string& package, const std::string& feature,
                                                  const std::string& resource, const fs::path& path,
                                                  std::string* err)
{
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p != nullptr ? find_feature(*p, feature) : nullptr;
    const ModResource* r = f != nullptr && !f->legacy ? find_resource(*p, feature, resource) : nullptr;
    if (r == nullptr) return refuse(err, "unknown feature resource");
    if (path.empty()) {   // see (5)
        if (!r->shared_source.empty()) {
            source_bindings.erase(r->shared_source);
        } else if (const auto sel = selections.find(package); sel != selections.end()) {
            const auto chosen = sel->second.features.find(feature);
            if (chosen != sel->second.features.end()) chosen->second.resources.erase(resource);
        }
        return true;
    }
    // Paths are stored as UTF-8 text in state.toml, which holds nothing else;
    // a byte string that is not UTF-8 (possible on POSIX) would make the
    // file unreadable.
    const std::u8string u8 = path.u8string();
    const std::string text(u8.begin(), u8.end());
    if (!cfg::is_valid_utf8(text)) return refuse(err, "selected resource path is not valid UTF-8");
    const bool folder = r->format == "directory" || r->format == "folder";
    std::error_code ec;
    const fs::file_type kind = fs::status(path, ec).type();
    if (folder && kind != fs::file_type::directory) return refuse(err, "selected resource path is not a directory");
    if (!folder && kind != fs::file_type::regular) return refuse(err, "selected resource path is not a file");
    if (!r->shared_source.empty()) source_bindings[r->shared_source] = path;
    else selections[package].features[feature].resources[resource] = text;
    return true;
}

bool ModPackageManager::set_generated_feature_resource_default(const std::string& package, const std::string& feature,
                                                               const std::string& resource,
                                                               const fs::path& relative, std::string* err)
{
    const ModPackage* p = selected_package(package);
    const ModResource* r = p != nullptr ? find_resource(*p, feature, resource) : nullptr;
    if (r == nullptr || !r->shared_source.empty() || relative.empty() || relative.has_root_name() ||
        relative.has_root_directory())
        return refuse(err, "invalid generated resource default");
    for (const fs::path& part : relative) {
        if (part.empty() || part == "." || part == "..")
            return refuse(err, "generated resource default must stay relative to mods root");
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(root / relative, ec);
    if (ec) return refuse(err, ec.message());
    generated_resource_defaults[ModResourceKey{package, feature, resource}] = std::move(absolute);
    return true;
}

bool ModPackageManager::set_quick_visible(const std::string& package, const std::string& feature, bool shown,
                                          std::string* err)
{
    if (selected_feature(package, feature) == nullptr)
        return refuse(err, "unknown feature: " + package + "/" + feature);
    const std::map<std::string, bool> before = quick_mods;
    quick_mods[package + "/" + feature] = shown;
    if (save_state(err)) return true;
    quick_mods = before;
    return false;
}

//---- removal --------------------------------------------------------------------------------------

// The first feature of the package that is on under the selection, or null.
static const ModFeature* first_enabled_feature(const ModPackage& p, const ModSelection& selection)
{
    for (const ModFeature& f : p.features)
        if (feature_switched_on(p, selection, f.id)) return &f;
    return nullptr;
}

bool ModPackageManager::remove_version(const std::string& package, const std::string& version, std::string* err)
{
    std::vector<ModResolution::ImplicitFeature> implicit;
    const std::map<std::string, ModSelection> effective = effective_selections(&implicit, nullptr, nullptr);
    const ModSelection& own = selection_or_empty(effective, package);
    const ModPackage* active = find_selected(catalog, package, own);
    if (active != nullptr && active->version == version && has_enabled_feature(*active, own)) {
        for (const ModResolution::ImplicitFeature& i : implicit)
            if (i.package_id == package)
                return refuse(err, "cannot remove a version required by " + i.required_by_package_id + "/" +
                                       i.required_by_feature_id);
        return refuse(err, "cannot remove an active package version");
    }
    for (const auto& [id, versions] : catalog) {
        (void)versions;
        if (id == package) continue;
        const ModSelection& sel = selection_or_empty(effective, id);
        const ModPackage* q = find_selected(catalog, id, sel);
        if (q == nullptr || first_enabled_feature(*q, sel) == nullptr) continue;
        for (const ModRequirement& d : q->dependencies)
            if (d.id == package && version_satisfies(version, d.version))
                return refuse(err, "cannot remove a version required by " + id);
    }
    const auto pkg = catalog.find(package);
    if (pkg == catalog.end() || pkg->second.find(version) == pkg->second.end())
        return refuse(err, "package version is not installed");
    const ModPackage& record = pkg->second.at(version);
    if (record.origin == ModPackageOrigin::bundled)
        return refuse(err, "cannot remove a bundled package; it ships with the game");
    const fs::path id_folder = record.directory.parent_path();
    std::error_code ec;
    fs::remove_all(record.directory, ec);
    if (ec) return refuse(err, "cannot remove package version: " + ec.message());
    pkg->second.erase(version);
    fs::remove(id_folder, ec);   // see (6): only when nothing else is in it
    const auto sel = selections.find(package);
    if (pkg->second.empty()) {
        catalog.erase(pkg);
        if (sel != selections.end()) selections.erase(sel);
    } else if (sel != selections.end() && sel->second.version == version) {
        sel->second.version.clear();
    }
    return true;
}

}  // namespace VandroselV4
