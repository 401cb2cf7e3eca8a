// mod_manifest_internal.h - what the catalog's TOML readers share (the
// manifest reader's source files and the state file reader): the three ways
// a key is read, the failure that ends a read, and the manifest tables that
// run after the resources.
//
// Every rule a file breaks is thrown as one std::runtime_error carrying the
// message alone; the reader's single handler puts the file's path in front,
// so toml11's own errors (missing key, wrong type) take the same road.
// Nothing here is used outside runtime/mods.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include <toml.hpp>

#include "mods/mod_packages.h"

namespace VandroselV4::mod_manifest {

/// What the table readers need to know of the package being read.
struct ManifestContext {
    int32_t format_version = 0;   ///< already checked to be 1..11
    bool legacy = false;          ///< the manifest has no root key "feature"
};

[[noreturn]] inline void fail(const std::string& message) { throw std::runtime_error(message); }

/// Whether the table holds key; a value that is not a table raises toml11's
/// type error, as every read from it would.
inline bool has(const toml::value& table, const char* key) { return table.as_table().count(key) != 0; }

/// Required: present with the type, else toml11's error.
template <class T> T req(const toml::value& table, const char* key) { return toml::find<T>(table, key); }

/// Optional: the fallback when absent; present with another type is toml11's error.
template <class T> T opt(const toml::value& table, const char* key, T fallback)
{
    return has(table, key) ? toml::find<T>(table, key) : fallback;
}

/// Lenient: the fallback when absent or of another type; never an error.
template <class T> T lenient(const toml::value& table, const char* key, T fallback)
{
    return toml::find_or<T>(table, key, fallback);
}

/// The array under key (toml11's error when it is something else), or null
/// when the key is absent.
inline const toml::array* opt_array(const toml::value& table, const char* key)
{
    return has(table, key) ? &toml::find(table, key).as_array() : nullptr;
}

/// 64 characters, each 0-9 or a-f.
bool is_lowercase_sha256(const std::string& text);

/// Fails with message + the first key of the table that is not one of
/// allowed (the table's own order decides which one when there are several).
void check_keys(const toml::value& table, std::initializer_list<const char*> allowed, const std::string& message);

/// The condition keys of one entry (when_option, when_value, when) into
/// conditions, checked against the options of feature; every message starts
/// with table_name.
void read_conditions(const toml::value& entry, const std::vector<ModOption>& options, const std::string& feature,
                     ModConditionMap& conditions, const std::string& table_name);

/// The tables after the resources, in the order they are read; each runs only
/// when its root key is present (check_overlay_targets and
/// mark_host_only_features look at what was read).
void read_constraints(const toml::value& root, ModPackage& package, const ManifestContext& ctx);
void read_feature_requirements(const toml::value& root, ModPackage& package, const ManifestContext& ctx);
void read_patches(const toml::value& root, ModPackage& package, const ManifestContext& ctx);
void read_overlays(const toml::value& root, ModPackage& package, const ManifestContext& ctx);
void check_overlay_targets(const ModPackage& package);
void read_plugins(const toml::value& root, ModPackage& package, const ManifestContext& ctx);
void read_derived_discs(const toml::value& root, ModPackage& package, const ManifestContext& ctx);
void mark_host_only_features(ModPackage& package);

}  // namespace VandroselV4::mod_manifest
