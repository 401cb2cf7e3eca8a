// mod_catalog.cpp - the mods root, the catalog scan over its "bundled" and
// "installed" package roots, the one-time migration of the older single
// "packages" root, and the version of a package that is in effect.
//
// Layout under the root: bundled/<id>/<version>/manifest.toml (shipped with
// the game), installed/<id>/<version>/manifest.toml (installed by the
// player), packages/<id>/<version>/ (the older layout, moved into installed
// by the first scan that can), state.toml and .staging/.
//
// Design notes
//  (1) The listings of one walk (a root and its id folders) share one error
//      state: the first listing that cannot be opened or read ends the walk.
//      Records stored before it stay. A manifest that does not read never
//      fails a scan; it becomes one line of ignored_manifests.
//  (2) The folder names must equal the manifest's id and version byte for
//      byte, so a package folder always names what it holds.
//  (3) The catalog is ordered by key, so the order folders are listed in
//      does not matter.
#include <system_error>

#include "mods/mod_catalog_hooks.h"
#include "mods/mod_packages.h"
#include "mods/mod_resolution.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

ModCatalogFsHooks g_mod_catalog_fs_hooks;

//---- folder listings ------------------------------------------------------------------------------

// The names of the folders inside folder (links followed; files and entries
// whose kind cannot be read are left out). False with ec set when the
// listing cannot be opened or read, see (1).
static bool list_folders(const fs::path& folder, std::vector<std::string>& names, std::error_code& ec)
{
    names.clear();
    if (g_mod_catalog_fs_hooks.listing != nullptr) {
        ec = g_mod_catalog_fs_hooks.listing(folder);
        if (ec) return false;
    }
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (fs::is_directory(it->path(), kind_ec)) names.push_back(it->path().filename().string());
    }
    return !ec;
}

// Whether something is at path; a status that cannot be read counts as absent.
static bool present(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

//---- the root -------------------------------------------------------------------------------------

void ModPackageManager::set_root(fs::path root_folder)
{
    root = std::move(root_folder);
    catalog.clear();
    selections.clear();
    source_bindings.clear();
    generated_resource_defaults.clear();
}

fs::path ModPackageManager::installed_root() const { return root / "installed"; }

const ModPackage* ModPackageManager::selected_package(const std::string& package) const
{
    const auto it = selections.find(package);
    return find_selected(catalog, package, it == selections.end() ? ModSelection{} : it->second);
}

//---- the scan -------------------------------------------------------------------------------------

bool ModPackageManager::scan(std::string* err)
{
    catalog.clear();
    ignored_manifests.clear();
    migrate_legacy_root();
    if (!scan_root(root / "bundled", ModPackageOrigin::bundled, err)) return false;
    return scan_root(installed_root(), ModPackageOrigin::installed, err);
}

bool ModPackageManager::scan_root(const fs::path& folder, ModPackageOrigin origin, std::string* err)
{
    if (!present(folder)) return true;   // a missing root is an empty root
    std::error_code ec;
    std::vector<std::string> ids, versions;
    if (list_folders(folder, ids, ec)) {
        for (const std::string& id : ids) {
            if (!list_folders(folder / id, versions, ec)) break;
            for (const std::string& version : versions) {
                const fs::path manifest = folder / id / version / "manifest.toml";
                if (!present(manifest)) continue;
                ModPackage package;
                std::string why;
                if (!read_manifest(manifest, package, &why)) {
                    ignored_manifests.push_back(why);
                    continue;
                }
                if (id != package.id || version != package.version) {
                    ignored_manifests.push_back(manifest.string() + ": package path does not match manifest id/version");
                    continue;
                }
                if (!strip_developer_features(package)) continue;   // nothing this build offers
                package.origin = origin;
                const std::string key_id = package.id, key_version = package.version;
                catalog[key_id][key_version] = std::move(package);
            }
        }
    }
    if (!ec) return true;
    if (err != nullptr) *err = "cannot scan packages: " + ec.message();
    return false;
}

//---- the legacy migration -------------------------------------------------------------------------

// Moves one legacy version folder to its installed place (rename, else a
// copy and a removal); false when it could not be moved.
static bool move_legacy_version(const fs::path& from, const fs::path& id_folder, const fs::path& to)
{
    std::error_code ec;
    fs::create_directories(id_folder, ec);
    if (ec) return false;
    fs::rename(from, to, ec);
    if (!ec) return true;
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) return false;
    fs::remove_all(from, ec);   // the installed copy is complete; a leftover is harmless
    return true;
}

void ModPackageManager::migrate_legacy_root()
{
    const fs::path legacy = root / "packages";
    if (!present(legacy)) return;
    const fs::path bundled = root / "bundled", installed = installed_root();
    int failures = 0;
    std::error_code ec;
    std::vector<std::string> ids, versions;
    if (list_folders(legacy, ids, ec)) {
        for (const std::string& id : ids) {
            if (!list_folders(legacy / id, versions, ec)) break;
            for (const std::string& version : versions) {
                const fs::path from = legacy / id / version;
                std::error_code ignored;
                // A shipped or already installed copy wins over the legacy one.
                if (present(bundled / id / version) || present(installed / id / version))
                    fs::remove_all(from, ignored);
                else if (!move_legacy_version(from, installed / id, installed / id / version))
                    failures++;
            }
        }
    }
    if (failures == 0 && !ec) {
        std::error_code ignored;
        fs::remove_all(legacy, ignored);
        return;
    }
    ignored_manifests.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                                " package version(s) to " + installed.string() + "; the old catalog was left in place");
}

}  // namespace VandroselV4
