// mod_catalog_hooks.h - seams in the catalog's file-system steps through
// which tests make a step fail the way a broken disk would (tests may run as
// root, so permissions cannot make these fail).
//
// Null members mean the real step. Set only from tests, with no catalog
// call running.
#pragma once
#include <filesystem>
#include <system_error>

namespace VandroselV4 {

struct ModCatalogFsHooks {
    /// Asked before the scan or the legacy migration opens a folder listing;
    /// a non-zero result fails that listing with it.
    std::error_code (*listing)(const std::filesystem::path& folder) = nullptr;
    /// In place of the rename that publishes state.toml: 0 on success, else
    /// the errno value the rename failed with.
    int (*publish)(const char* temporary, const char* target) = nullptr;
};
extern ModCatalogFsHooks g_mod_catalog_fs_hooks;

}  // namespace VandroselV4
