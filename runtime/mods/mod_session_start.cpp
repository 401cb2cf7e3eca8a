// mod_session_start.cpp - the committed plan entering a session: the one
// sequence the program's start-up (host/startup/mods_apply.cpp) and
// psx-harness both run after the commit and before guest code runs, so a
// test run brings the mods up exactly as a player's launch does.
//
// Design notes
//  (1) What a previous session's plug-ins set in the runtime is reset
//      first (the local-view-only flag, the draw-distance clamp, the
//      texture-bank resolver and batching, the instruction-immediate
//      selectors, the internal-resolution and host-enhancement requests);
//      only then do the new plan's plug-ins activate and set what they want.
//  (2) A step that fails prints the program's one line for it and ends the
//      sequence with false, handing the caller the same reason (the
//      program shows it in a message box); the caller ends the run.
// Emulation thread, before the scheduler starts; no locks.
#include <cstdio>
#include <string>

#include "psx_diag.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_savestate.h"
#include "psx_widescreen.h"

namespace VandroselV4 {

namespace {

// The save-state scope of the session; netplay refuses a plan whose
// memory cards carry a payload of the mod's.
bool establish_savestate_scope(bool netplay, std::string& why)
{
    std::string scope, err;
    if (!mod_runtime_savestate_scope(scope, &err)) {
        savestate_set_content_scope("invalid");
        why = "cannot establish save-state scope: " + err;
        return false;
    }
    savestate_set_content_scope(scope.c_str());
    if (netplay && mod_runtime_uses_extended_memcards() != 0) {
        why = "selected mod uses extended memory cards, which are unsupported in netplay";
        return false;
    }
    return true;
}

bool refuse(const std::string& why, std::string* error)
{
    std::fprintf(stderr, "vandrosel: %s\n", why.c_str());
    if (error != nullptr) *error = why;
    return false;
}

}  // namespace

bool mod_runtime_start_session(bool netplay, std::string* error)
{
    if (error != nullptr) error->clear();
    mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    gpu_ws_set_local_view_only(netplay && mod_runtime_netplay_view_active() != 0 ? 1 : 0);   // see (1)
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_set_texture_bank_resolver(nullptr);   // banks stay defined; the settings are per session
    psx_mod_set_texture_bank_batching(0);
    psx_mod_immediate_reset();
    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    psx_mod_internal_resolution_reset();
    psx_host_enh_reset();
    std::string why;
    if (!mod_runtime_activate_plugins(&why)) return refuse(why, error);
    func_override_install();
    if (psx_mod_immediate_session_valid() == 0) return refuse("immediate-selector enhancements are offline-only", error);
    if (!establish_savestate_scope(netplay, why)) return refuse(why, error);
    return true;
}

}  // namespace VandroselV4
