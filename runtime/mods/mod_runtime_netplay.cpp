// mod_runtime_netplay.cpp - the operations netplay negotiation reaches the
// catalog, the resolver and the mod runtime through (NetplayModServices),
// filled by the runtime's start-up.
//
// Design notes
//  (1) Negotiation reads plans in its own reduced form (NetplayPlan). The
//      plans this file resolved are kept, a few at a time, by fingerprint,
//      so that installing or showing one of them later installs the very
//      plan that was resolved, not a new resolution of selections that
//      negotiation may have put back meanwhile.
//  (2) A plan negotiation makes up itself (a title profile's plug-ins) is
//      not in that list; it becomes a plan of just those plug-ins.
// Emulation thread only; no locks.
#include <any>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_disc.h"
#include "psx_launch_timing.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_netplay_mods.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

namespace {

constexpr size_t kKeptPlans = 8;

std::deque<ModResolution>& kept_plans()
{
    static std::deque<ModResolution> plans;
    return plans;
}

void keep(const ModResolution& plan)
{
    if (!plan.ok) return;
    std::deque<ModResolution>& k = kept_plans();
    for (auto it = k.begin(); it != k.end(); ++it)
        if (it->fingerprint == plan.fingerprint) {
            k.erase(it);
            break;
        }
    k.push_back(plan);
    if (k.size() > kKeptPlans) k.pop_front();
}

// The kept plan of that fingerprint, else one of the plan's plug-ins (see (2)).
ModResolution find_plan(const NetplayPlan& p)
{
    for (const ModResolution& r : kept_plans())
        if (r.fingerprint == p.fingerprint) return r;
    ModResolution r;
    r.ok = p.success;
    r.fingerprint = p.fingerprint;
    for (const NetplayPlanPlugin& np : p.plugins) {
        ModResolution::Plugin plugin;
        plugin.id = np.id;
        plugin.package_id = np.owner_package;
        plugin.feature_id = np.owner_feature;
        plugin.local_view = np.local_view;
        plugin.input = np.input;
        plugin.host_output = np.host_output;
        plugin.host_only = np.host_only;
        r.plugins.push_back(plugin);
    }
    return r;
}

NetplayModPackage package_view(const ModPackage& p)
{
    NetplayModPackage out;
    out.id = p.id;
    out.version = p.version;
    for (const ModFeature& f : p.features) out.features.push_back({f.id, f.legacy, f.host_only});
    for (const ModOption& o : p.options) out.options.push_back({o.feature, o.id, o.default_value});
    return out;
}

NetplayPlan plan_view(const ModResolution& r)
{
    NetplayPlan out;
    out.success = r.ok;
    out.fingerprint = r.fingerprint;
    for (const ModResolution::Write& w : r.writes) out.guarded_writes.push_back({w.package_id, w.feature_id});
    for (const ModResolution::Overlay& o : r.overlays) out.overlays.push_back({o.package_id, o.feature_id});
    for (const ModResolution::DerivedDisc& d : r.derived_discs) out.derived_disc_packages.push_back(d.package_id);
    for (const ModResolution::Plugin& p : r.plugins)
        out.plugins.push_back({p.id, p.package_id, p.feature_id, p.local_view, p.input, p.host_output, p.host_only});
    for (const ModResolution::Resource& res : r.resources)
        out.resources.push_back({res.data != nullptr, res.data != nullptr ? res.sha256 : std::string()});
    for (const auto& [id, sel] : r.selections) {
        NetplayPlanSelection s;
        s.package = id;
        s.version = sel.version;
        s.enabled = sel.enabled;
        for (const auto& pkg : r.packages)
            if (pkg != nullptr && pkg->id == id)
                for (const ModFeature& f : pkg->features)
                    if (feature_switched_on(*pkg, sel, f.id)) s.features.push_back(f.id);
        for (const auto& [fid, fsel] : sel.features)
            for (const auto& [oid, v] : fsel.values) s.options[fid + "/" + oid] = v;
        for (const auto& [oid, v] : sel.values) s.options["legacy/" + oid] = v;
        out.selections.push_back(std::move(s));
    }
    return out;
}

// Puts a plan in force without the installation's checks (a plan negotiation
// already settled, or the empty plan of a vanilla session).
void make_active(RuntimeMods& s, ModResolution plan) { put_plan_in_force(s, std::move(plan), fs::path(), false); }

std::unique_ptr<HostLaunchTimingScope>& provider_stage()
{
    static std::unique_ptr<HostLaunchTimingScope> scope;
    return scope;
}

}  // namespace

void mod_runtime_install_netplay_services()
{
    NetplayModServices v;
    v.loaded = [] { return state().initialized; };
    v.save = [] { return std::any(state().manager); };
    v.restore = [](const std::any& copy) {
        if (const ModPackageManager* m = std::any_cast<ModPackageManager>(&copy)) state().manager = *m;
    };
    v.selected_packages = [] {
        std::vector<NetplayModPackage> out;
        const ModPackageManager& m = state().manager;
        for (const auto& entry : m.catalog)
            if (const ModPackage* p = m.selected_package(entry.first)) out.push_back(package_view(*p));
        return out;
    };
    v.selected_package = [](const std::string& id, NetplayModPackage* out) {
        const ModPackage* p = state().manager.selected_package(id);
        if (p != nullptr && out != nullptr) *out = package_view(*p);
        return p != nullptr;
    };
    v.select_version = [](const std::string& id, const std::string& version, std::string* err) {
        return state().manager.select_version(id, version, err);
    };
    v.set_enabled = [](const std::string& id, bool on, std::string* err) {
        return state().manager.set_enabled(id, on, err);
    };
    v.set_feature_enabled = [](const std::string& id, const std::string& feature, bool on, std::string* err) {
        return state().manager.set_feature_enabled(id, feature, on, err);
    };
    v.feature_enabled = [](const std::string& id, const std::string& feature) {
        return state().manager.feature_enabled(id, feature);
    };
    v.set_feature_option = [](const std::string& id, const std::string& feature, const std::string& option,
                              const std::string& value, std::string* err) {
        return state().manager.set_feature_option(id, feature, option, value, err);
    };
    v.feature_option_value = [](const std::string& id, const std::string& feature, const std::string& option) {
        return state().manager.feature_option_value(id, feature, option);
    };
    v.resolve = [](bool preview) {
        const RuntimeMods& s = state();
        const ModResolution r = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_digest, preview);
        keep(r);
        return plan_view(r);
    };
    v.plugin_registered = [](const std::string& id) { return mod_plugin_registered(id); };
    v.reset_plugin_sessions = [] { mod_reset_plugin_sessions(); };
    v.note_image = [](const std::string& image) {
        RuntimeMods& s = state();
        if (fs::path(image) == s.disc_path && !s.disc_digest.empty()) return;
        std::string digest, ignored;
        if (!measured_disc_digest(fs::path(image), digest, &ignored)) digest.clear();
        s.disc_path = image;
        s.disc_digest = digest;
    };
    v.clear_active_plan = [] {
        RuntimeMods& s = state();
        make_active(s, ModResolution{});
        s.preview_plan = ModResolution{};
        s.netplay_view_active = false;
    };
    v.install_plan = [](const NetplayPlan& plan, std::string* err) {
        RuntimeMods& s = state();
        if (!install_plan(s, find_plan(plan), false, false, err)) return false;
        s.netplay_view_active = true;
        return true;
    };
    v.commit = [](const std::string& image, std::string* err) { return mod_runtime_commit(image, err, false); };
    v.set_active_plan = [](const NetplayPlan& plan) { make_active(state(), find_plan(plan)); };
    v.active_plan = [] { return plan_view(state().plan); };
    v.set_preview_plan = [](const NetplayPlan& plan) { state().preview_plan = find_plan(plan); };
    // Counted in the runtime record; the launcher's table reads the record
    // afresh at every query, so nothing else needs telling.
    v.note_plan_change = [] { state().plan_changes++; };
    v.set_last_error = [](const std::string& text) { state().error = text; };
    v.session_plan_fp = [] { return mod_runtime_session_plan_fp(); };
    v.set_session_plan_fp = [](const std::string& fp) { mod_runtime_set_session_plan_fp(fp); };
    v.match_caps = [] { return psx_lobby_match_caps(); };
    v.time_provider_stage = [](int step) {
        std::unique_ptr<HostLaunchTimingScope>& scope = provider_stage();
        if (step == 0) {
            scope = std::make_unique<HostLaunchTimingScope>(HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT);
            return;
        }
        if (scope != nullptr && step == 1) scope->set_ok();
        scope.reset();
    };
    mod_runtime_set_netplay_services(v);
}

}  // namespace VandroselV4
