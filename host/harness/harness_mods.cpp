// harness_mods.cpp - the player's mods in a psx-harness run (see harness_mods.h).
//
// The messages are the program's own, so a test reads the same lines from
// either. Runs before the scheduler starts; nothing here is left by a
// restart point.
#include "harness_mods.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "config_loader.h"
#include "config_types.h"
#include "psx_diag.h"
#include "psx_mods.h"
#include "psx_savestate.h"

namespace fs = std::filesystem;

bool harness_mods_start(const std::string& game, const std::string& mods, const std::string& disc,
                        std::string* mount)
{
    *mount = disc;
    std::string id, err;
    uint32_t entry = 0;
    fs::path exe;
    try {
        const VandroselV4::GameConfig cfg = VandroselV4::load_game_config(game);
        id = cfg.id;
        entry = cfg.entry_pc;
        exe = cfg.exe_path;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psx-harness: --game %s: %s\n", game.c_str(), e.what());
        return false;
    }
    if (mods.empty()) return true;

    if (!VandroselV4::mod_runtime_initialize(fs::path(mods), id, entry, exe, &err))
        std::fprintf(stderr, "vandrosel: mods unavailable: %s\n", err.c_str());
    if (!VandroselV4::mod_runtime_commit(fs::path(disc), &err, true)) {
        std::fprintf(stderr, "vandrosel: cannot launch with selected mods: %s\n", err.c_str());
        return false;
    }
    const fs::path& derived = VandroselV4::mod_runtime_effective_disc_path();
    if (!derived.empty()) *mount = derived.string();
    mod_runtime_enable_disc_patches();

    // The session steps, in start-up's order.
    mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    psx_mod_immediate_reset();
    psx_mod_immediate_begin_session(0);
    psx_mod_internal_resolution_reset();
    psx_host_enh_reset();
    if (!VandroselV4::mod_runtime_activate_plugins(&err)) {
        std::fprintf(stderr, "vandrosel: %s\n", err.c_str());
        return false;
    }
    func_override_install();
    if (psx_mod_immediate_session_valid() == 0) {
        std::fprintf(stderr, "vandrosel: immediate-selector enhancements are offline-only\n");
        return false;
    }
    std::string scope;
    if (!VandroselV4::mod_runtime_savestate_scope(scope, &err)) {
        savestate_set_content_scope("invalid");
        std::fprintf(stderr, "vandrosel: cannot establish save-state scope: %s\n", err.c_str());
        return false;
    }
    savestate_set_content_scope(scope.c_str());
    return true;
}
