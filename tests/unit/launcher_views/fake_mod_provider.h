// fake_mod_provider.h - a mod table for the launcher views' tests, filled
// from a small description: packages with their versions, features with
// their hidden, maturity, quick and diagnostic flags, options of the four
// kinds with their choices, and resources. Every change is applied to the
// description and recorded as one line ("feature_enable pkg/feat 1"); a
// chosen call can be made to fail.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "psx_launcher_mods.h"

namespace fake_mods {

struct Package {
    std::string id, name, author, description, source_url;
    std::vector<std::string> versions{"1.0.0"};   // the first is the selected one
    bool removable = true;
    std::string removal_note;   // why Remove is not offered
};

struct Feature {
    std::string package, id, name, group = "General", description, diagnostic;
    bool enabled = false, hidden = false, quick = false;
    int32_t channel = 0;   // 0 stable, 1 experimental, 2 developer
};

struct Option {
    std::string package, feature, id, label, value, default_value;
    int32_t type = 0;      // 0 switch, 1 choice, 2 integer, 3 text
    int64_t min = 0, max = 0, step = 1;
    std::vector<std::pair<std::string, std::string>> choices;   // value, label
    bool disabled = false;
};

struct Resource {
    std::string package, feature, id, label, path, status = "Not selected", file_patterns, format = "file";
    bool required = false, ready = false;
};

inline Package package(const std::string& id, const std::string& name)
{
    Package p;
    p.id = id;
    p.name = name;
    return p;
}
inline Feature feature(const std::string& package, const std::string& id, const std::string& name)
{
    Feature f;
    f.package = package;
    f.id = id;
    f.name = name;
    return f;
}

struct FakeModProvider {
    std::vector<Package> packages;
    std::vector<Feature> features;
    std::vector<Option> options;
    std::vector<Resource> resources;
    std::vector<std::string> calls;   // one line per change, in order
    std::string fail_call;            // a change of this name fails ...
    int fail_at = 0;                  // ... at its fail_at-th call (from 1); 0: every call
    std::string error_text;
    bool hide_hidden = false;

    /// The table over this description (its user value is this record).
    MorvexLauncherCModProvider table();
    /// Whether the next call of `name` fails; counts the call.
    bool failing(const std::string& name);
    Feature* feature(const std::string& package, const std::string& id);

private:
    std::vector<std::pair<std::string, int>> counts_;
};

}  // namespace fake_mods
