// mod_prepare.cpp - media preparation (packages that turn media the player
// owns into the files they need, through a compiled-in preparer) and the
// helpers that say where a feature resource's file is: the player's choice,
// the package's own default, or a default the runtime generated.
//
// Design notes
//  (1) Preparation works on a copy of the selections and replaces them only
//      when every preparer succeeded and every output was checked, so a
//      failure or a cancel leaves the player's choices as they were.
//  (2) A package default must stay inside its package even through links:
//      the candidate and the package folder are both made canonical and
//      compared; the joined (not the canonical) path is what callers get.
//  (3) Nothing here hashes outputs: only outputs that declare a SHA-256 are
//      accepted, and resolution verifies them when it loads them.
#include <system_error>

#include "mods/mod_packages.h"
#include "psx_launch_timing.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

//---- resource paths -----------------------------------------------------------------------------------

static fs::path path_from_utf8(const std::string& text)
{
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

static std::string utf8_text(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

bool path_inside_package(const ModPackage& package, const fs::path& path)
{
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    const fs::path base = fs::canonical(package.directory, ec);
    if (ec) return false;
    const fs::path rel = real.lexically_relative(base);
    if (rel.empty() || (rel.has_root_name() && rel.has_root_directory())) return false;
    return *rel.begin() != "..";
}

fs::path package_default_path(const ModPackage& package, const ModResource& resource)
{
    const fs::path candidate = package.directory / path_from_utf8(resource.default_path);
    std::error_code ec;
    const fs::file_status st = fs::status(candidate, ec);
    if (ec) return {};
    const bool wants_folder = resource.format == "directory" || resource.format == "folder";
    if (wants_folder ? !fs::is_directory(st) : !fs::is_regular_file(st)) return {};
    return path_inside_package(package, candidate) ? candidate : fs::path();
}

fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature_id, const std::string& resource_id,
                                 const fs::path& generated_default)
{
    const ModFeature* f = find_feature(package, feature_id);
    if (f == nullptr || f->legacy) return {};
    const auto it = selection.features.find(feature_id);
    if (it != selection.features.end()) {
        const auto r = it->second.resources.find(resource_id);
        if (r != it->second.resources.end() && !r->second.empty()) return path_from_utf8(r->second);
    }
    const ModResource* r = find_resource(package, feature_id, resource_id);
    if (r != nullptr && !r->default_path.empty() && !package.directory.empty()) return package_default_path(package, *r);
    return generated_default;
}

fs::path ModPackageManager::generated_resource_default(const std::string& package, const std::string& feature,
                                                       const std::string& resource) const
{
    const auto it = generated_resource_defaults.find(ModResourceKey{package, feature, resource});
    return it == generated_resource_defaults.end() ? fs::path() : it->second;
}

//---- preparation --------------------------------------------------------------------------------------

static bool targets_game(const ModPackage& pkg, const std::string& game_id)
{
    for (const ModTarget& t : pkg.targets)
        if (t.game_id == "*" || t.game_id == game_id) return true;
    return false;
}

bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& source, const fs::path& imports,
                                          std::string* error, bool alternate, const ModProgressCallback& progress)
{
    const auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    try {
        const std::map<std::string, ModSelection> effective = effective_selections(nullptr, nullptr, nullptr);
        std::map<std::string, ModSelection> working = selections;
        const ModSelection none;
        for (const auto& [id, versions] : catalog) {
            (void)versions;
            const ModPackage* pkg = selected_package(id);
            if (pkg == nullptr || pkg->prepare.empty() || !targets_game(*pkg, game_id)) continue;
            const auto eff = effective.find(id);
            const ModSelection& sel = eff == effective.end() ? none : eff->second;
            for (const ModFeature& feature : pkg->features) {
                if (!(feature.legacy ? sel.enabled : is_feature_enabled(*pkg, sel, feature))) continue;
                const ModMediaPreparerEntry* preparer = mod_media_preparer(pkg->prepare);
                if (preparer == nullptr) return fail(pkg->name + ": media preparer is not installed");
                if (progress && !progress(-1.0f, "Preparing " + feature.name)) return fail("Preparation canceled.");

                ModPrepareContext ctx;
                ctx.package = pkg;
                ctx.feature_id = feature.id;
                ctx.source = source;
                ctx.imports = imports;
                ctx.mods_parent = root.parent_path();
                ctx.progress = progress;
                for (const ModResource& r : pkg->resources) {
                    if (r.feature != feature.id || !r.input_only) continue;
                    fs::path path = feature_resource_path(id, feature.id, r.id);
                    if (path.empty() && r.required) return fail(pkg->name + ": select " + r.label);
                    ctx.inputs[r.id] = std::move(path);
                }

                const ModMediaPreparer& call = alternate ? preparer->alternate : preparer->primary;
                std::map<std::string, fs::path> outputs;
                std::string message;
                bool ok = false;
                {
                    HostLaunchTimingScope scope(HOST_LAUNCH_MEDIA_PROVIDER, pkg->id.c_str(), feature.id.c_str());
                    ok = call && call(ctx, outputs, message);
                    if (ok) scope.set_ok();
                }
                if (!ok) return fail(pkg->name + ": " + message);

                for (const auto& [resource_id, path] : outputs) {
                    const ModResource* r = find_resource(*pkg, feature.id, resource_id);
                    if (r == nullptr || r->input_only || r->sha256.empty())
                        return fail("preparer returned an undeclared or unverified output");
                    working[id].features[feature.id].resources[resource_id] = utf8_text(path);
                }
                for (const ModResource& r : pkg->resources)
                    if (r.feature == feature.id && r.required && !r.input_only && outputs.count(r.id) == 0)
                        return fail(pkg->name + ": preparer omitted " + r.label);
            }
        }
        if (progress && !progress(-1.0f, "Verifying prepared content")) return fail("Preparation canceled.");
        selections = std::move(working);
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace VandroselV4
