// mod_runtime_activate.cpp - plug-in activation: once per game session, after
// the plan was committed, everything the plug-ins of an earlier session left
// behind is reset, the guest function overrides of the plan's plug-ins are
// armed, every plug-in of the plan gets its activation callback, and the
// sorted hook tables the dispatch paths search are built.
//
// Design notes
//  (1) The order is fixed: resets, then arming, then the callbacks (the only
//      window in which plug-ins may append disc content, set a disc-request
//      provider or take instruction-immediate sites), then the tables. A
//      callback therefore sees no hook table of its own session yet.
//  (2) Only arming can fail. A failure withdraws every package override armed
//      so far, marks the plan not ok (so no table is built and the state-load
//      path does nothing) and leaves its text for
//      mod_runtime_activation_error, which start-up checks to refuse the
//      session.
//  (3) plugins_activated is set last and only on success: the vblank,
//      PCM and live-option dispatch paths run plug-in callbacks only after
//      it, so a freshly installed plan never calls a plug-in that was not
//      activated.
// Host start-up calls this on its own thread before any guest code of the
// session runs; no restart point is live, so the scopes' destructors are safe.
// It lives with the services that reach the whole machine, so programs that
// link the mod module for its GPU-side lookups do not pull it in.
#include <cstdio>
#include <string>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_disc.h"
#include "psx_hd_textures.h"
#include "psx_host_frame.h"
#include "psx_launch_timing.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_passes.h"
#include "psx_widescreen.h"

namespace VandroselV4 {
namespace {

std::string s_override_activation_error;   // the last arming failure; empty when arming succeeded

void disarm_overrides()
{
    func_override_reset_package_armed();
    for (FunctionOverridePlugin& r : function_override_plugins()) r.installed = false;
}

// Clears what any earlier session's plug-ins left behind: hooks, overrides, disc services.
void reset_plugin_sessions()
{
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    mod_reset_plugin_sessions();
    s_override_activation_error.clear();
    disarm_overrides();
    mod_runtime_clear_disc_services(false);
    psx_projection_reset_session();
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    gpu_hd_textures_shutdown();
}

const ModResolution::Plugin* plan_plugin(const RuntimeMods& s, const std::string& id)
{
    for (const ModResolution::Plugin& p : s.plan.plugins)
        if (p.id == id) return &p;
    return nullptr;
}

// Arms the plan plug-ins' function overrides: true when every registration is armed; see (2).
bool arm_overrides(RuntimeMods& s)
{
    for (FunctionOverridePlugin& r : function_override_plugins()) {
        const ModResolution::Plugin* p = plan_plugin(s, r.plugin_id);
        if (p == nullptr) continue;
        int code = 2;
        if (!s.netplay_view_active)
            code = func_override_add_package_scoped(r.name.c_str(), r.address, r.function,
                                                    r.expected_count != 0 ? r.expected : nullptr,
                                                    static_cast<int>(r.expected_count), r.cycles,
                                                    invoke_package_override,
                                                    const_cast<ModResolution::Plugin*>(p));
        if (code == 0) {
            r.installed = true;
            continue;
        }
        s_override_activation_error = "Cannot arm function override " + r.name + " (registration error " +
                                      std::to_string(code) + ")";
        s.error = s_override_activation_error;
        s.plan.ok = false;
        disarm_overrides();
        clear_function_entry_hooks();
        return false;
    }
    return true;
}

// Runs one plug-in's activation callback in its own hook context.
void activate_one(RuntimeMods& s, const ModResolution::Plugin& p)
{
    HostLaunchTimingScope scope(HOST_LAUNCH_PLUGIN_CALLBACK, p.package_id.c_str(), p.feature_id.c_str());
    const ModResolution::Plugin* saved_plugin = s.current_plugin;
    CPUState* saved_cpu = s.current_cpu;
    const bool saved_finish = s.finish_requested;
    s.current_plugin = &p;
    s.current_cpu = nullptr;
    s.finish_requested = false;
    mod_invoke_activation_plugin(p.id);
    s.current_plugin = saved_plugin;
    s.current_cpu = saved_cpu;
    s.finish_requested = saved_finish;
    scope.set_ok();
}

}  // namespace

bool mod_runtime_activate_plugins(std::string* err)
{
    ::mod_runtime_activate_plugins();
    const char* failure = ::mod_runtime_activation_error();
    if (err != nullptr) {
        if (failure != nullptr) *err = failure;
        else err->clear();
    }
    return failure == nullptr;
}

}  // namespace VandroselV4

using namespace VandroselV4;

void mod_runtime_activate_plugins(void)
{
    HostLaunchTimingScope scope(HOST_LAUNCH_PLUGIN_ACTIVATION);
    RuntimeMods& s = state();
    s.plugins_activated = false;
    reset_plugin_sessions();
    if (!s.initialized || !s.plan.ok) {
        scope.set_ok();
        return;
    }
    s.disc_extents.clear();
    s.cdda_tracks.clear();
    s.disc_extent_start = 0;
    if (!arm_overrides(s)) return;
    func_override_install();

    s.activating_plugins = true;
    psx_mod_immediate_begin_activation();
    for (const ModResolution::Plugin& p : s.plan.plugins) activate_one(s, p);
    psx_mod_immediate_end_activation();
    s.activating_plugins = false;

    mod_runtime_build_hook_tables();   // empties the tables, then fills them while the plan is still ok
    s.plugins_activated = s.initialized && s.plan.ok;
    scope.set_ok();
}

const char* mod_runtime_activation_error(void)
{
    return s_override_activation_error.empty() ? nullptr : s_override_activation_error.c_str();
}
