// mods_e2e_driver.cpp - the mods end-to-end test's helper on the catalog side.
//
//   mods_e2e_driver install MODS ZIP on|off
//       installs the package archive ZIP into the mods folder MODS (created
//       when missing), switches its feature "corner" on or off and saves
//       state.toml, as a player does in the launcher;
//   mods_e2e_driver set MODS ID on|off
//       switches the feature "corner" of the installed package ID and saves
//       state.toml;
//   mods_e2e_driver provider MODS ZIP GAME DISC
//       as a player in the launcher, through the launcher's mod table only:
//       installs ZIP into MODS, switches "corner" of test.red-corner on and
//       commits for DISC (which saves state.toml); prints "provider plan
//       <fingerprint>", then asks to remove the active version and prints
//       "remove refused: <message>" (a removal that succeeds is a failure);
//   mods_e2e_driver menu MODS GAME
//       as a player in the in-game menu: the menu bridge posts the option
//       "tint" = "true" and the switch of "corner" to on for test.red-corner,
//       and its frame service carries them out and saves state.toml;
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
#include "menu/menu_bridge.h"
#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"
#include "psx_launcher.h"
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

static bool load_game(const fs::path& game, GameConfig& cfg)
{
    try {
        cfg = load_game_config(game);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mods_e2e_driver: %s: %s\n", game.string().c_str(), e.what());
        return false;
    }
    return true;
}

// The runtime on MODS for the title, as start-up brings it up.
static bool start_runtime(const fs::path& mods, const fs::path& game)
{
    GameConfig cfg;
    if (!load_game(game, cfg)) return false;
    std::error_code ec;
    fs::create_directories(mods, ec);
    std::string err;
    if (!mod_runtime_initialize(mods, cfg.id, cfg.entry_pc, cfg.exe_path, &err)) {
        std::fprintf(stderr, "mods_e2e_driver: %s\n", err.c_str());
        return false;
    }
    return true;
}

static int provider(const fs::path& mods, const fs::path& zip, const fs::path& game, const fs::path& disc)
{
    if (!start_runtime(mods, game)) return 1;
    const MorvexLauncherCModProvider* t = mod_runtime_launcher_provider();
    const char* id = "test.red-corner";
    if (t->install(t->user, zip.c_str()) == 0 || t->feature_enable(t->user, id, "corner", 1) == 0 ||
        t->commit(t->user, disc.c_str()) == 0) {
        std::fprintf(stderr, "mods_e2e_driver: %s\n", t->error(t->user));
        return 1;
    }
    std::printf("provider plan %s\n", mod_runtime_fingerprint().c_str());
    if (t->remove(t->user, id, "1.0.0") != 0) {
        std::fprintf(stderr, "mods_e2e_driver: the active version was removed\n");
        return 1;
    }
    std::printf("remove refused: %s\n", t->error(t->user));
    return 0;
}

// A menu that is attached and closed; the bridge needs one to run its service.
static int menu_attach(void*, SDL_Window*, void*, const PsxMenuHost*) { return 1; }
static int menu_closed(void*) { return 0; }

static int menu(const fs::path& mods, const fs::path& game)
{
    if (!start_runtime(mods, game)) return 1;
    static const PsxMenuProvider closed = {1, "driver", nullptr, menu_attach, nullptr, menu_closed, nullptr, nullptr,
                                           nullptr};
    if (menu_bridge_attach(&closed) != 1) {
        std::fprintf(stderr, "mods_e2e_driver: the menu bridge did not attach\n");
        return 1;
    }
    const fs::path state_file = mods / "state.toml";
    std::error_code ec;
    const auto before = fs::last_write_time(state_file, ec);
    g_menu_host.mh_mod_set("test.red-corner", "corner", "tint", "true");
    g_menu_host.mh_mod_set("test.red-corner", "corner", nullptr, "true");
    host_pause_service();
    MenuBridgeView view{};
    menu_bridge_view(&view);
    const auto after = fs::last_write_time(state_file, ec);
    if (view.mod_posts != 0 || ec || after == before) {
        std::fprintf(stderr, "mods_e2e_driver: the menu's changes were not saved\n");
        return 1;
    }
    std::printf("menu changes saved\n");
    return 0;
}

static int bench(const fs::path& mods, const fs::path& game, const fs::path& disc, int rounds)
{
    GameConfig cfg;
    if (!load_game(game, cfg)) return 1;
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
    if (cmd == "provider" && argc == 6) return provider(argv[2], argv[3], argv[4], argv[5]);
    if (cmd == "menu" && argc == 4) return menu(argv[2], argv[3]);
    if (cmd == "bench" && argc == 6) return bench(argv[2], argv[3], argv[4], std::max(1, std::atoi(argv[5])));
    std::fputs("usage: mods_e2e_driver install MODS ZIP on|off | set MODS ID on|off | provider MODS ZIP GAME DISC | "
               "menu MODS GAME | bench MODS GAME DISC N\n",
               stderr);
    return 1;
}
