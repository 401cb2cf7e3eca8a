// disc_test_support.h - the session record set up as a committed plan would
// leave it, for the virtual-disc tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_disc.h"

namespace disc_test {

using namespace VandroselV4;

/// Empties what the virtual disc reads and marks the record initialised with
/// an ok plan of one plug-in "p.x" of package "pkg", feature "f".
inline RuntimeMods& fresh_record()
{
    RuntimeMods& m = state();
    m.plan = ModResolution{};
    m.plan.ok = true;
    m.plan.fingerprint = std::string(64, 'c');
    m.plan.plugins.push_back(ModResolution::Plugin{"p.x", "pkg", "f"});
    m.disc_extents.clear();
    m.cdda_tracks.clear();
    m.disc_extent_start = 0;
    m.activating_plugins = false;
    m.current_plugin = nullptr;
    m.initialized = true;
    m.committed = true;
    m.disc_patches_enabled = true;
    m.disc_plan_rejected = false;
    m.rejection_told = false;
    m.netplay_view_active = false;
    m.disc_path.clear();
    m.effective_disc_path.clear();
    rebuild_disc_indexes(m);
    mod_runtime_clear_disc_services(true);
    return m;
}

/// Opens the activation window of the record's plug-in.
inline void begin_activation(RuntimeMods& m)
{
    m.activating_plugins = true;
    m.current_plugin = &m.plan.plugins.front();
}

/// Adds loaded bytes under the plug-in's feature.
inline void add_resource(RuntimeMods& m, const std::string& id, std::vector<uint8_t> bytes)
{
    ModResolution::Resource r;
    r.package_id = "pkg";
    r.feature_id = "f";
    r.resource_id = id;
    r.sha256 = std::string(64, '0');
    r.data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    m.plan.resources.push_back(std::move(r));
}

inline ModResolution::Write write(ModPatchTarget t, uint64_t offset, std::vector<uint8_t> expected,
                                  std::vector<uint8_t> replace)
{
    ModResolution::Write w;
    w.target = t;
    w.offset = offset;
    w.expected = std::move(expected);
    w.replace = std::move(replace);
    w.package_id = "pkg";
    w.feature_id = "f";
    return w;
}

inline ModResolution::Overlay overlay(ModPatchTarget t, uint64_t offset, std::vector<uint8_t> bytes)
{
    ModResolution::Overlay o;
    o.target = t;
    o.offset = offset;
    o.bytes = std::move(bytes);
    o.package_id = "pkg";
    o.feature_id = "f";
    return o;
}

}  // namespace disc_test
