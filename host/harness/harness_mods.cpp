// harness_mods.cpp - the player's mods in a psx-harness run (see harness_mods.h).
//
// The session steps are the program's own (mod_runtime_start_session), and
// so are the messages, so a test reads the same lines from either. Runs before the scheduler starts; nothing here is left by a
// restart point.
#include "harness_mods.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "config_loader.h"
#include "config_types.h"
#include "startup/disc_choice.h"   // read_disc_boot_program, as start-up reads it
#include "psx_diag.h"
#include "psx_frontend.h"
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
        // Read as the program reads it: an exe that is only on the disc is no error.
        const VandroselV4::GameConfig cfg =
            VandroselV4::load_game_config(game, VandroselV4::ExeHeader::from_disc_if_missing);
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
    // A program only on the disc: its entry point and digest come from there, as at start-up.
    DiscBootProgram program;
    if (entry == 0 && read_disc_boot_program(disc, exe.filename().string(), &program, nullptr))
        VandroselV4::mod_runtime_set_program(program.entry_pc, program.sha256);
    if (!VandroselV4::mod_runtime_commit(fs::path(disc), &err, true)) {
        std::fprintf(stderr, "vandrosel: cannot launch with selected mods: %s\n", err.c_str());
        return false;
    }
    const fs::path& derived = VandroselV4::mod_runtime_effective_disc_path();
    if (!derived.empty()) *mount = derived.string();
    mod_runtime_enable_disc_patches();

    // The session steps: the program's own sequence.
    return VandroselV4::mod_runtime_start_session(false, nullptr);
}

// A state load tells the mod runtime, as the program's front end does: the
// plan's executable writes are checked and applied again, and its plug-ins
// are told.
static void on_state_loaded(void) { mod_runtime_on_savestate_loaded(); }

void harness_states_frontend_install(void)
{
    static const PsxSavestateFrontend k_frontend{nullptr, nullptr, on_state_loaded};
    savestate_set_frontend(&k_frontend);
}
