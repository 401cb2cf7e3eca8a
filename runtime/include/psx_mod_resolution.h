// psx_mod_resolution.h - what host start-up needs of mod resolution: the
// registry of compiled-in plug-ins and the audit of the plug-in ids that mod
// manifests declare (the --audit-mod-plugins check).
// Both live in runtime/mods/mod_plugins.cpp. Main thread only.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace VandroselV4 {

/// What one audit found, in this order.
struct ModPluginAudit {
    std::vector<std::string> undeclared;   ///< registered ids no manifest declares, in registry order
    std::vector<std::string> declared;     ///< ids the manifests declare, ascending, no duplicates
    std::vector<std::string> errors;       ///< one line per problem ("<root>: not a directory", ...)
    size_t manifests = 0;                  ///< manifests read successfully
};

/// Reads every "manifest.toml" under each root folder and compares the
/// plug-in ids they declare with `registered`.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& roots,
                                            const std::vector<std::string>& registered);

/// The ids of the plug-ins compiled into the program, ascending.
std::vector<std::string> mod_registered_plugin_ids();

}  // namespace VandroselV4
