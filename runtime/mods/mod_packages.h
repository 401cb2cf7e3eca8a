// mod_packages.h - the mod package manager: the mods root, the catalog of
// packages on disk, the player's selections and their state file, the
// operations that change them, installation from archives and the manifest
// reader. The records it holds are in mod_package_records.h; the content
// plan and the rules of mod resolution it uses are in mod_resolution.h.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package_records.h"
#include "mods/mod_plugins.h"
#include "mods/mod_resolution.h"

namespace VandroselV4 {

//---- the manager ----------------------------------------------------------------------------------
/// Everything the mod system keeps about packages on disk: the mods root,
/// the catalog of the "bundled" and "installed" roots, the player's
/// selections and their state file, and the operations that change them.
/// A plain value: copies and moves are member-wise. No lock is taken; the
/// owner serialises calls. Pointers into the catalog stay valid until the
/// catalog next changes (scan, set_root, remove_version, install_archive).
class ModPackageManager {
public:
    ModPackageManager() = default;
    explicit ModPackageManager(std::filesystem::path root_folder) : root(std::move(root_folder)) {}

    //---- members, in this order --------------------------------------------------------------------
    /// Absolute defaults the mod runtime supplies for resources the player
    /// has not chosen; never persisted.
    std::map<ModResourceKey, std::filesystem::path> generated_resource_defaults;
    std::filesystem::path root;                    ///< the mods root folder
    std::vector<std::string> ignored_manifests;    ///< diagnostics of the last scan
    ModCatalog catalog;
    std::map<std::string, ModSelection> selections;          ///< package id -> choice
    std::map<std::string, bool> quick_mods;                  ///< "<package>/<feature>" -> toggle shown
    std::map<std::string, std::filesystem::path> source_bindings;   ///< shared-source id -> path

    //---- the root and the catalog (mod_catalog.cpp) -------------------------------------------------
    /// Moves the root in and empties the catalog, selections, source
    /// bindings and generated defaults (quick_mods and the diagnostics stay).
    void set_root(std::filesystem::path root_folder);
    std::filesystem::path installed_root() const;   ///< root/installed
    /// Rebuilds the catalog: the legacy migration, then "bundled", then
    /// "installed" (an installed record replaces a bundled one). False only
    /// when a folder listing fails ("cannot scan packages: <reason>").
    bool scan(std::string* err = nullptr);
    /// Moves an older root/packages catalog into root/installed, once;
    /// reports only through ignored_manifests.
    void migrate_legacy_root();
    /// Reads root/<id>/<version>/manifest.toml under one package root.
    bool scan_root(const std::filesystem::path& folder, ModPackageOrigin origin, std::string* err = nullptr);
    /// The version in effect: the pinned one (or null when it is absent),
    /// else the highest installed one.
    const ModPackage* selected_package(const std::string& package) const;

    //---- selections and state.toml (mod_state.cpp) --------------------------------------------------
    /// Replaces selections, quick_mods and source_bindings from root/state.toml
    /// (a missing file is a fresh start). Errors begin with the file's path.
    bool load_state(std::string* err = nullptr);
    /// Writes them to root/state.toml through a temporary of this call's own
    /// beside it, renamed over the file, so programs sharing the folder may
    /// save at once (the last complete save wins); a file that already holds
    /// exactly them is left untouched.
    bool save_state(std::string* err = nullptr) const;
    /// The text save_state writes for the current selections.
    std::string state_text() const;
    /// True when saving would change nothing a later load_state reads:
    /// root/state.toml holds exactly state_text(), or there is no file and
    /// nothing to keep (no selection, quick toggle or source binding).
    bool state_saved() const;
    /// True when the selections take the same effect as those a state text
    /// (state_text's form) reads back as: the same pins, switches, option
    /// values and resource paths under this catalog, the same quick toggles
    /// and shared-source bindings. An entry that only restates a default
    /// changes nothing. False when the text cannot be read.
    bool same_effect_as_state(const std::string& held) const;
    /// Ids of selections whose package is not in the catalog, in id order.
    std::vector<std::string> dormant_selections() const;

    //---- queries and changes (mod_selection_ops.cpp) ------------------------------------------------
    const ModFeature* selected_feature(const std::string& package, const std::string& feature) const;
    bool feature_enabled(const std::string& package, const std::string& feature) const;
    bool quick_visible(const std::string& package, const std::string& feature) const;
    std::string feature_option_value(const std::string& package, const std::string& feature,
                                     const std::string& option) const;
    /// The value in a committed resolution's selection of the package.
    std::string feature_option_value(const ModResolution& resolution, const std::string& package,
                                     const std::string& feature, const std::string& option) const;
    std::filesystem::path feature_resource_path(const std::string& package, const std::string& feature,
                                                const std::string& resource) const;

    bool set_enabled(const std::string& package, bool on, std::string* err = nullptr);
    bool select_version(const std::string& package, const std::string& version, std::string* err = nullptr);
    bool set_option(const std::string& package, const std::string& option, const std::string& value,
                    std::string* err = nullptr);
    bool set_feature_enabled(const std::string& package, const std::string& feature, bool on,
                             std::string* err = nullptr);
    bool set_feature_option(const std::string& package, const std::string& feature, const std::string& option,
                            const std::string& value, std::string* err = nullptr);
    /// An empty path clears the player's choice: the package's default applies again.
    bool set_feature_resource_path(const std::string& package, const std::string& feature,
                                   const std::string& resource, const std::filesystem::path& path,
                                   std::string* err = nullptr);
    bool set_generated_feature_resource_default(const std::string& package, const std::string& feature,
                                                const std::string& resource, const std::filesystem::path& relative,
                                                std::string* err = nullptr);
    /// Saves the state file; on failure quick_mods is as it was.
    bool set_quick_visible(const std::string& package, const std::string& feature, bool shown,
                           std::string* err = nullptr);
    /// Deletes an installed, inactive version nothing enabled depends on.
    bool remove_version(const std::string& package, const std::string& version, std::string* err = nullptr);

    //---- installation (mod_install.cpp) --------------------------------------------------------------
    /// Installs a package from a ZIP archive: checks the whole archive,
    /// extracts it into root/.staging/install-<CRC-32> under the archive's
    /// lock beside it (a folder left there by an installer that is gone is
    /// removed first; one whose installer lives refuses), reads its manifest,
    /// drops developer-channel features and publishes the folder as
    /// installed/<id>/<version> with one rename, then stores the record in
    /// the catalog. Either the package is published or nothing of this
    /// install stays behind. The id and version are written on success, the
    /// message on failure (each when given). Does not rescan or save state.
    bool install_archive(const std::filesystem::path& archive, std::string* id = nullptr,
                         std::string* version = nullptr, std::string* err = nullptr);
    /// Removes the staging folders of root/.staging that no running install
    /// holds (installs killed midway), each said on standard output; their
    /// lock files stay. Returns how many went. Mod runtime start-up calls it.
    int sweep_install_staging() const;

    //---- what mod resolution provides (mod_requirements.cpp) ----------------------------------------
    std::filesystem::path generated_resource_default(const std::string& package, const std::string& feature,
                                                     const std::string& resource) const;
    /// The selections with every feature that an enabled feature of another
    /// package requires switched on, in passes until nothing changes. Each
    /// activation appends an ImplicitFeature to *implicit, each requirement
    /// that cannot be met a Diagnostic to *diagnostics and its message to
    /// *errors (each list when given; never cleared). Does not change the manager.
    std::map<std::string, ModSelection> effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                                             std::vector<ModResolution::Diagnostic>* diagnostics,
                                                             std::vector<std::string>* errors) const;
    /// Whether a feature is on only because another enabled feature requires
    /// it (false when the player's choice or its default already has it on).
    bool feature_implicitly_enabled(const std::string& package_id, const std::string& feature_id) const;

    //---- media preparation and resolution (mod_prepare.cpp, mod_resolve.cpp) ------------------------
    /// Runs the media preparer of every package with a `prepare` id that
    /// targets game_id, for each enabled feature, and records the outputs as
    /// the feature's resource paths. The selections change only on success;
    /// false with the reason in *error (when given).
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& source,
                           const std::filesystem::path& imports, std::string* error, bool alternate,
                           const ModProgressCallback& progress);
    /// The content plan for one game and disc image. Never throws for bad
    /// packages or selections: every problem is a line of `errors`.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                          bool preview) const;

    /// Parses and validates a manifest into out (reset first). False with
    /// "<path>: <message>" in *err (when given); out then holds what was
    /// read before the failure. Never throws; uses no manager state.
    static bool read_manifest(const std::filesystem::path& path, ModPackage& out, std::string* err);
};

}  // namespace VandroselV4
