// mod_manifest_internal.h - what the catalog's TOML readers share (the
// manifest reader's source files and the state file reader): the three ways
// a key is read, the failure that ends a read, and the manifest tables that
// run after the resources.
//
// Every rule a file breaks is thrown as one std::runtime_error carrying the
// message alone (a LineError when the line is known); the reader's single
// handler puts the file's name in front (failure_text), so toml11's own
// errors take the same road, in one line. The three readers name the key
// of a missing or mistyped value themselves.
// Nothing here is used outside runtime/mods.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <type_traits>
#include <vector>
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

/// A broken rule that knows its line in the file: the reader's handler puts
/// "line <n>: " before the message.
struct LineError : std::runtime_error {
    LineError(const std::string& message, uint32_t line_number) : std::runtime_error(message), line(line_number) {}
    uint32_t line = 0;   ///< 1-based; 0 when unknown
};

/// Fails with message at the line where `where` is written (the value of a
/// key, or the header of a table).
[[noreturn]] void fail_at(const toml::value& where, const std::string& message);

/// A text for a message: in double quotes, control characters escaped, at
/// most 64 characters of it shown.
std::string quoted_text(const std::string& text);

/// What a value is, for a message: "a string (\"0x800106E8\")", "an
/// integer (12)", "a table".
std::string described(const toml::value& value);

/// The TOML type a reader asks for, for a message ("an integer").
template <class T> constexpr const char* kind_name()
{
    if constexpr (std::is_same_v<T, bool>) return "a boolean (true or false)";
    else if constexpr (std::is_integral_v<T>) return "an integer";
    else if constexpr (std::is_floating_point_v<T>) return "a number";
    else if constexpr (std::is_same_v<T, std::string>) return "a string";
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return "an array of strings";
    else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) return "a table of strings";
    else return "another type";
}

/// Fails naming the key that is not there, and the table when it has a header.
[[noreturn]] void fail_missing(const toml::value& table, const char* key);
/// Fails naming the key, what it must be and what it is, at its line (the
/// element's line when one element of an array is the wrong type).
[[noreturn]] void fail_type(const toml::value& value, const char* key, const char* expected,
                            const toml::type_error& e);

/// Whether the table holds key; a value that is not a table raises toml11's
/// type error, as every read from it would.
inline bool has(const toml::value& table, const char* key) { return table.as_table().count(key) != 0; }

/// The value of key as T; a value of another type fails naming the key.
template <class T> T value_as(const toml::value& value, const char* key)
{
    try {
        return toml::get<T>(value);
    } catch (const toml::type_error& e) {
        fail_type(value, key, kind_name<T>(), e);
    }
}

/// Required: present with the type, else a message naming the key.
template <class T> T req(const toml::value& table, const char* key)
{
    const toml::table& t = table.as_table();
    const auto it = t.find(key);
    if (it == t.end()) fail_missing(table, key);
    return value_as<T>(it->second, key);
}

/// Optional: the fallback when absent; present with another type fails.
template <class T> T opt(const toml::value& table, const char* key, T fallback)
{
    return has(table, key) ? req<T>(table, key) : fallback;
}

/// Lenient: the fallback when absent or of another type; never an error.
template <class T> T lenient(const toml::value& table, const char* key, T fallback)
{
    return toml::find_or<T>(table, key, fallback);
}

/// The array under key (a message naming the key when it is something
/// else), or null when the key is absent.
inline const toml::array* opt_array(const toml::value& table, const char* key)
{
    if (!has(table, key)) return nullptr;
    const toml::value& v = toml::find(table, key);
    if (!v.is_array()) fail_at(v, std::string("\"") + key + "\" must be an array, not " + described(v));
    return &v.as_array();
}

/// The array under key, which must be there (a message naming the key otherwise).
inline const toml::array& req_array(const toml::value& table, const char* key)
{
    const toml::array* a = opt_array(table, key);
    if (a == nullptr) fail_missing(table, key);
    return *a;
}

/// The message of a failed read, in one line: a broken rule with its line
/// ("line 5: ..."), a TOML syntax error with its line and reason, a size
/// limit, toml11's own text without its source excerpt.
std::string failure_text(const std::exception& e);

/// ModPackageManager::read_manifest with `shown` naming the file in the
/// error text instead of the path ("<shown>: line 3: <message>"): the
/// installer names the archive the player picked, not its staging folder.
bool read_manifest_as(const std::filesystem::path& path, const std::string& shown, ModPackage& out,
                      std::string* err);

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
