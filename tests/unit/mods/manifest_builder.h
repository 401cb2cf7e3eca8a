// manifest_builder.h - small manifest.toml texts for the manifest tests.
//
// A builder starts as the smallest valid feature-less (legacy) package:
// format_version 11, id "pkg", version "1.0.0", name "Package" and one
// [[target]]. Root keys and table entries are raw TOML text, so a row can
// give a key any type; root keys are written first, then the entries in the
// order they were added.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_packages.h"
#include "mods_test_support.h"

namespace mods_test {

class ManifestBuilder {
public:
    ManifestBuilder()
    {
        set("format_version", "11").set("id", "\"pkg\"").set("version", "\"1.0.0\"").set("name", "\"Package\"");
        add("target", "game_id = \"GAME\"");
    }

    /// Sets (or replaces) a root key to a raw TOML value.
    ManifestBuilder& set(const std::string& key, const std::string& value)
    {
        for (auto& kv : root_)
            if (kv.first == key) {
                kv.second = value;
                return *this;
            }
        root_.emplace_back(key, value);
        return *this;
    }
    ManifestBuilder& erase(const std::string& key)
    {
        for (auto it = root_.begin(); it != root_.end(); ++it)
            if (it->first == key) {
                root_.erase(it);
                break;
            }
        return *this;
    }
    /// Appends one [[table]] entry whose body is raw TOML lines.
    ManifestBuilder& add(const std::string& table, const std::string& body)
    {
        entries_.emplace_back(table, body);
        return *this;
    }
    /// Removes every entry of the table.
    ManifestBuilder& drop(const std::string& table)
    {
        std::vector<std::pair<std::string, std::string>> kept;
        for (auto& e : entries_)
            if (e.first != table) kept.push_back(e);
        entries_ = std::move(kept);
        return *this;
    }
    /// A [[feature]] entry with id, name and any extra lines.
    ManifestBuilder& feature(const std::string& id, const std::string& extra = "")
    {
        return add("feature", "id = \"" + id + "\"\nname = \"Feature " + id + "\"\n" + extra);
    }
    /// A boolean [[option]] of a feature (no feature key in a legacy package
    /// when feature is empty).
    ManifestBuilder& bool_option(const std::string& feature, const std::string& id, const std::string& extra = "")
    {
        return add("option", owner(feature) + "id = \"" + id + "\"\nlabel = \"Option " + id +
                                 "\"\ntype = \"boolean\"\n" + extra);
    }
    /// An integer [[option]] of a feature.
    ManifestBuilder& int_option(const std::string& feature, const std::string& id, long long min, long long max,
                                long long def, const std::string& extra = "")
    {
        return add("option", owner(feature) + "id = \"" + id + "\"\nlabel = \"Option " + id +
                                 "\"\ntype = \"integer\"\nmin = " + std::to_string(min) +
                                 "\nmax = " + std::to_string(max) + "\ndefault = " + std::to_string(def) +
                                 "\n" + extra);
    }

    std::string text() const
    {
        std::string out;
        for (const auto& kv : root_) out += kv.first + " = " + kv.second + "\n";
        for (const auto& e : entries_) out += "\n[[" + e.first + "]]\n" + e.second + "\n";
        return out;
    }

private:
    static std::string owner(const std::string& feature)
    {
        return feature.empty() ? std::string() : "feature = \"" + feature + "\"\n";
    }

    std::vector<std::pair<std::string, std::string>> root_;
    std::vector<std::pair<std::string, std::string>> entries_;
};

/// What one read gave.
struct ManifestRead {
    bool ok = false;
    std::string error;   ///< with the "<path>: " prefix removed when it was there
    bool prefixed = false;
    VandroselV4::ModPackage package;
};

/// Writes text as <dir>/pkg/manifest.toml and reads it.
inline ManifestRead read_manifest_text(const TempDir& dir, const std::string& text)
{
    const fs::path path = dir / "pkg" / "manifest.toml";
    write_file(path, text);
    ManifestRead r;
    std::string err;
    r.ok = VandroselV4::ModPackageManager::read_manifest(path, r.package, &err);
    const std::string prefix = path.string() + ": ";
    r.prefixed = err.rfind(prefix, 0) == 0;
    r.error = r.prefixed ? err.substr(prefix.size()) : err;
    return r;
}

/// One refused manifest: an edit of a starting builder and the message.
struct ErrorRow {
    const char* why;
    std::function<void(ManifestBuilder&)> edit;
    std::string message;   ///< the exact message, or only a part of the text when part
    bool part = false;     ///< toml11's own texts and texts holding a path
};

/// Reads every row's manifest (start() edited by the row) from one package
/// folder, after setup(folder) when given, and checks the "<path>: " prefix
/// and the message.
inline void expect_manifest_errors(const std::vector<ErrorRow>& rows,
                                   const std::function<ManifestBuilder()>& start = [] { return ManifestBuilder(); },
                                   const std::function<void(const fs::path&)>& setup = nullptr)
{
    TempDir dir;
    if (setup) setup(dir / "pkg");
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.why);
        ManifestBuilder m = start();
        row.edit(m);
        const ManifestRead r = read_manifest_text(dir, m.text());
        EXPECT_FALSE(r.ok) << m.text();
        EXPECT_TRUE(r.prefixed) << "error text starts with the manifest path: " << r.error;
        if (row.part) EXPECT_NE(r.error.find(row.message), std::string::npos) << r.error;
        else EXPECT_EQ(r.error, row.message) << m.text();
    }
}

/// One accepted manifest and a check of what it read.
struct AcceptRow {
    const char* why;
    std::function<void(ManifestBuilder&)> edit;
    std::function<void(const VandroselV4::ModPackage&)> check;
};

inline void expect_manifests_read(const std::vector<AcceptRow>& rows,
                                  const std::function<ManifestBuilder()>& start = [] { return ManifestBuilder(); },
                                  const std::function<void(const fs::path&)>& setup = nullptr)
{
    TempDir dir;
    if (setup) setup(dir / "pkg");
    for (const AcceptRow& row : rows) {
        SCOPED_TRACE(row.why);
        ManifestBuilder m = start();
        row.edit(m);
        const ManifestRead r = read_manifest_text(dir, m.text());
        ASSERT_TRUE(r.ok) << r.error << "\n" << m.text();
        row.check(r.package);
    }
}

}  // namespace mods_test
