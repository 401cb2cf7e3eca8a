// mod_runtime_options.cpp - live options: the in-game menu changes an option
// of a running feature without a new commit when that feature's plug-ins say
// they can take it, and plug-ins read the value in force now (a live value,
// else the committed plan's). Also the flat function through which the
// in-game menu saves the player's selections.
//
// Design notes
//  (1) A live change is stored first and handed to every plug-in of the
//      feature that registered an option-changed callback, each in its own
//      hook context; when none accepts, the previous state is put back, so
//      the value read back never disagrees with what the plug-ins applied.
//  (2) An exception must not leave a callback, as at every other plug-in
//      call site (mod_runtime_hooks.cpp): the call catches it, puts the hook
//      context back and ends the run through psx_fatal_halt with the
//      plug-in's name and the reason.
//  (3) Live values are keyed package 0x1F feature 0x1F option and exist only
//      until the next reset (start-up, plan installation, netplay glue);
//      they never reach state.toml.
// Emulation thread only; no locks.
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>

#include "mods/mod_runtime.h"
#include "psx_diag.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_netplay_mods.h"

namespace VandroselV4 {
namespace {

std::map<std::string, PsxModOptionChangedFn>& option_changed_plugins()
{
    static std::map<std::string, PsxModOptionChangedFn> m;
    return m;
}

std::map<std::string, std::string>& live_option_values()
{
    static std::map<std::string, std::string> m;
    return m;
}

std::string live_option_key(const char* package, const char* feature, const char* option)
{
    std::string key(package);
    key += '\x1F';
    key += feature;
    key += '\x1F';
    key += option;
    return key;
}

bool plan_ready()
{
    const RuntimeMods& s = state();
    return s.initialized && s.plan.ok;
}

bool of_feature(const ModResolution::Plugin& p, const char* package, const char* feature)
{
    return p.package_id == package && p.feature_id == feature;
}

struct SavedContext {
    const ModResolution::Plugin* plugin;
    CPUState* cpu;
    bool finish;
};

void put_back(const SavedContext& c)
{
    RuntimeMods& s = state();
    s.current_plugin = c.plugin;
    s.current_cpu = c.cpu;
    s.finish_requested = c.finish;
}

[[noreturn]] void option_callback_failed(const ModResolution::Plugin& p, const SavedContext& saved, const char* what)
{
    put_back(saved);
    char msg[512];
    std::snprintf(msg, sizeof msg, "vandrosel: plug-in %s failed: %s", p.id.c_str(), what);
    psx_fatal_halt(msg);
}

// One option-changed callback in its own hook context, see (1) and (2).
int call_option_changed(const ModResolution::Plugin& p, PsxModOptionChangedFn fn, const char* option,
                        const char* value)
{
    RuntimeMods& s = state();
    const SavedContext saved{s.current_plugin, s.current_cpu, s.finish_requested};
    s.current_plugin = &p;
    s.current_cpu = nullptr;
    s.finish_requested = false;
    int r = 0;
    try {
        r = fn(option, value);
    } catch (const std::exception& e) {
        option_callback_failed(p, saved, e.what());
    } catch (...) {
        option_callback_failed(p, saved, "unknown exception");
    }
    put_back(saved);
    return r;
}

}  // namespace

void reset_live_option_overrides() { live_option_values().clear(); }

}  // namespace VandroselV4

using namespace VandroselV4;

int psx_mod_register_option_changed_plugin(const char* id, PsxModOptionChangedFn fn)
{
    if (id == nullptr || id[0] == '\0' || fn == nullptr) return 0;
    option_changed_plugins()[id] = fn;
    return 1;
}

int psx_mod_option_live_capable(const char* package, const char* feature, const char*)
{
    if (package == nullptr || feature == nullptr || !plan_ready()) return 0;
    for (const ModResolution::Plugin& p : state().plan.plugins)
        if (of_feature(p, package, feature) && option_changed_plugins().count(p.id) != 0) return 1;
    return 0;
}

int psx_mod_option_live_host_only(const char* package, const char* feature, const char*)
{
    if (package == nullptr || feature == nullptr || !plan_ready() || state().plan.plugins.empty()) return 0;
    bool any = false;
    for (const ModResolution::Plugin& p : state().plan.plugins) {
        if (!of_feature(p, package, feature)) continue;
        if (!p.host_only) return 0;
        any = true;
    }
    return any ? 1 : 0;
}

int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value)
{
    if (package == nullptr || feature == nullptr || option == nullptr || value == nullptr) return 0;
    if (psx_netplay_active() != 0 && !mod_runtime_feature_host_only(package, feature)) return -1;
    if (!plan_ready() || !state().plugins_activated) return 0;   // no plug-in of this plan runs yet
    bool has_plugin = false;
    for (const ModResolution::Plugin& p : state().plan.plugins) has_plugin = has_plugin || of_feature(p, package, feature);
    if (!has_plugin || psx_mod_option_live_capable(package, feature, option) != 1) return 0;

    const std::string key = live_option_key(package, feature, option);
    std::map<std::string, std::string>& values = live_option_values();
    const auto old = values.find(key);
    const bool had = old != values.end();
    const std::string previous = had ? old->second : std::string();
    values[key] = value;

    bool accepted = false;
    for (const ModResolution::Plugin& p : state().plan.plugins) {
        if (!of_feature(p, package, feature)) continue;
        const auto cb = option_changed_plugins().find(p.id);
        if (cb == option_changed_plugins().end()) continue;
        accepted = call_option_changed(p, cb->second, option, value) != 0 || accepted;
    }
    if (accepted) return 1;
    if (had) values[key] = previous;
    else values.erase(key);
    return 0;
}

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out, size_t size)
{
    if (out != nullptr && size != 0) out[0] = '\0';
    if (package == nullptr || feature == nullptr || option == nullptr || out == nullptr || size == 0 || !plan_ready())
        return 0;
    const auto live = live_option_values().find(live_option_key(package, feature, option));
    const RuntimeMods& s = state();
    const std::string value = live != live_option_values().end()
                                  ? live->second
                                  : s.manager.feature_option_value(s.plan, package, feature, option);
    if (value.empty() || value.size() + 1 > size) return 0;
    std::memcpy(out, value.c_str(), value.size() + 1);
    return 1;
}

int psx_mod_current_option_value(const char* option, char* out, size_t size)
{
    if (out != nullptr && size != 0) out[0] = '\0';
    const ModResolution::Plugin* p = state().current_plugin;
    if (p == nullptr) return 0;
    return psx_mod_option_value(p->package_id.c_str(), p->feature_id.c_str(), option, out, size);
}

int psx_mod_save_selection(void)
{
    RuntimeMods& s = state();
    if (!s.initialized) return 0;
    std::string err;
    if (!s.manager.save_state(&err)) {
        std::fprintf(stderr, "vandrosel: mods: could not save state.toml: %s\n", err.c_str());
        return 0;
    }
    return 1;
}
