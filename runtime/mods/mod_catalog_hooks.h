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
    /// Asked once a save's new state is complete in its temporary, just
    /// before it replaces state.toml (target): a non-zero errno value fails
    /// the publish with it, and the temporary is removed.
    int (*before_publish)(const char* target) = nullptr;
};
extern ModCatalogFsHooks g_mod_catalog_fs_hooks;

}  // namespace VandroselV4
