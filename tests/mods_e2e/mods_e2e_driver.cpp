// mods_e2e_driver.cpp - the mods end-to-end test's helper on the catalog side.
//
//   mods_e2e_driver install MODS ZIP on|off
//       installs the package archive ZIP into the mods folder MODS (created
//       when missing), switches its feature "corner" on or off and saves
//       state.toml, as a player does in the launcher;
//   mods_e2e_driver set MODS ID on|off
//       switches the feature "corner" of the installed package ID and saves
//       state.toml;
//   mods_e2e_driver bench MODS GAME DISC N
//       times N rounds of the mod runtime's initialisation on MODS for the
//       title configuration GAME and a commit for DISC (the disc digest is
//       measured in every round) and prints the best and the median round.
// Exit code 0 on success, 1 with the reason on standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "config_loader.h"
#include "config_types.h"
#include "mods/mod_packages.h"
#include "psx_mods.h"

namespace fs = std::filesystem;
using namespace VandroselV4;

static int install(const fs::path& mods, const fs::path& zip, bool on)
{
    std::error_code ec;
    fs::create_directories(mods, ec);
    ModPackageManager m(mods);
    std::string id, version, err;
    if (!m.scan(&err) || !m.load_state(&err) || !m.install_archive(zip, &id, &version, &err) ||
        !m.set_feature_enabled(id, "corner", on, &err) || !m.save_state(&err)) {
        std::fprintf(stderr, "mods_e2e_driver: %s\n", err.c_str());
        return 1;
    }
    std::printf("installed %s %s, corner %s\n", id.c_str(), version.c_str(), on ? "on" : "off");
    return 0;
}

static int set_corner(const fs::path& mods, const std::string& id, bool on)
{
    ModPackageManager m(mods);
    std::string err;
    if (!m.scan(&err) || !m.load_state(&err) || !m.set_feature_enabled(id, "corner", on, &err) || !m.save_state(&err)) {
        std::fprintf(stderr, "mods_e2e_driver: %s\n", err.c_str());
        return 1;
    }
    return 0;
}

static int bench(const fs::path& mods, const fs::path& game, const fs::path& disc, int rounds)
{
    GameConfig cfg;
    try {
        cfg = load_game_config(game);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mods_e2e_driver: %s: %s\n", game.string().c_str(), e.what());
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < rounds; i++) {
        std::string err;
        const auto t0 = std::chrono::steady_clock::now();
        if (!mod_runtime_initialize(mods, cfg.id, cfg.entry_pc, cfg.exe_path, &err) ||
            !mod_runtime_commit(disc, &err, true)) {
            std::fprintf(stderr, "mods_e2e_driver: %s\n", err.c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("mods initialise + commit: best %.2f ms, median %.2f ms over %d rounds\n", ms.front(),
                ms[ms.size() / 2], rounds);
    return 0;
}

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "install" && argc == 5) return install(argv[2], argv[3], std::string(argv[4]) == "on");
    if (cmd == "set" && argc == 5) return set_corner(argv[2], argv[3], std::string(argv[4]) == "on");
    if (cmd == "bench" && argc == 6) return bench(argv[2], argv[3], argv[4], std::max(1, std::atoi(argv[5])));
    std::fputs("usage: mods_e2e_driver install MODS ZIP on|off | set MODS ID on|off | bench MODS GAME DISC N\n", stderr);
    return 1;
}
