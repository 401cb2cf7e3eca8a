// command_line.cpp - the command line and the start-up environment.
//
// Design notes
//  (1) An option that needs a value takes it only when a next argument
//      exists; without one it is not recognised and falls through to the
//      rules for unknown arguments (an argument beginning with '-' is
//      ignored silently).
//  (2) Joined paths: a path with blanks passed unquoted arrives as several
//      words. The reader grows a candidate one word at a time, remembers the
//      longest one that exists, and never swallows an argument that begins
//      with "--", so the next option is always seen.
//      No file or folder name is longer than the system's path limit, so the
//      candidate stops growing there: many short words cannot make the reader
//      quadratic.
//  (3) The netplay options write into the session's netplay record after its
//      defaults and environment were applied, so the command line wins; the
//      netplay front parses them (psx_netplay_apply_option).
#include "startup/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "psx_host_startup.h"
#include "psx_mod_resolution.h"
#include "startup/host_env.h"
#include "startup/host_paths.h"
#include "startup/host_state.h"

namespace fs = std::filesystem;

static bool starts_with_dashes(const char* s) { return s[0] == '-' && s[1] == '-'; }

//---- the plug-in audit ------------------------------------------------------------------------------------
bool host_wants_plugin_audit(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--audit-mod-plugins") == 0) return true;
    return false;
}

int host_run_plugin_audit(int argc, char** argv)
{
    int i = 1;
    while (i < argc && std::strcmp(argv[i], "--audit-mod-plugins") != 0) i++;
    std::vector<std::string> roots;
    for (i++; i < argc && !starts_with_dashes(argv[i]); i++) roots.push_back(argv[i]);
    const std::vector<std::string> registered = VandroselV4::mod_registered_plugin_ids();
    const VandroselV4::ModPluginAudit audit = VandroselV4::mod_audit_registered_plugins(roots, registered);
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", audit.manifests,
                audit.declared.size(), registered.size());
    for (const std::string& e : audit.errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string& id : audit.undeclared) std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
    const bool pass = !roots.empty() && audit.errors.empty() && audit.undeclared.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

//---- the path reader --------------------------------------------------------------------------------------
static constexpr size_t HOST_PATH_TEXT_MAX = 4096;   // the longest path a status query accepts

static bool names_something(const std::string& text)
{
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(text), ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

const char* read_path_argument(HostLaunchRequest& req, int* index)
{
    const int first = *index + 1;
    std::string candidate = req.argv[first];
    std::string best;
    int best_last = -1;
    for (int last = first;; ) {
        if (names_something(candidate)) {
            best = candidate;
            best_last = last;
        }
        if (last + 1 >= req.argc || starts_with_dashes(req.argv[last + 1])) break;   // (2)
        if (candidate.size() + 1 + std::strlen(req.argv[last + 1]) > HOST_PATH_TEXT_MAX) break;
        ++last;
        candidate += ' ';
        candidate += req.argv[last];
    }
    if (best_last < 0) {
        best = req.argv[first];
        best_last = first;
    }
    *index = best_last;
    req.joined.push_back(best);   // reserved for every argument before parsing: the text stays put
    return req.joined.back().c_str();
}

//---- the options ------------------------------------------------------------------------------------------
// One option with its value, or false when the row does not apply; see (1).
static bool parse_option(HostLaunchRequest& req, int* i)
{
    const char* a = req.argv[*i];
    const bool has_value = *i + 1 < req.argc;
    PsxNetplayConfig& np = req.netplay;
    auto value = [&]() { return req.argv[++*i]; };

    if (has_value && std::strcmp(a, "--bios") == 0) {
        req.bios_path = read_path_argument(req, i);
        req.bios_given = true;
    } else if (has_value && std::strcmp(a, "--game") == 0) {
        req.game_arg = read_path_argument(req, i);
    } else if (has_value && std::strcmp(a, "--disc") == 0) {
        req.cli_disc = read_path_argument(req, i);
    } else if (has_value && std::strcmp(a, "--debug-port") == 0) {
        (void)value();   // the debug server is never started in this program
    } else if (has_value && std::strcmp(a, "--memcard-dir") == 0) {
        req.cli_memcard_dir = read_path_argument(req, i);
    } else if (has_value && std::strcmp(a, "--renderer") == 0) {
        const char* v = value();
        if (std::strcmp(v, "software") == 0) req.renderer_override = 0;
        else if (std::strcmp(v, "opengl") == 0) req.renderer_override = 1;
        else if (std::strcmp(v, "vulkan") == 0) req.renderer_override = 2;
    } else if (has_value && std::strcmp(a, "--window-title") == 0) {
        req.window_title_override = value();
        req.has_window_title_override = true;
    } else if (has_value && std::strcmp(a, "--netplay-query") == 0) {
        (void)value();
        req.launcher_forced = true;
    } else if (std::strcmp(a, "--launcher-disc-check") == 0) {
        req.disc_check = true;
    } else if (std::strcmp(a, "--launcher") == 0 || std::strcmp(a, "--from-game") == 0) {
        setenv("MORVEX_LAUNCHER_PREGAME", "1", 1);
        req.launcher_forced = true;
        if (std::strcmp(a, "--from-game") == 0) req.from_game = true;   // the in-game menu's way back
    } else if (std::strcmp(a, "--no-launcher") == 0) {
        req.launcher_skipped = true;
    } else if (std::strcmp(a, "--game-mode") == 0) {
        req.game_mode_choice = 1;
    } else if (std::strcmp(a, "--no-game-mode") == 0) {
        req.game_mode_choice = 0;
    } else if (std::strcmp(a, "--headless-opengl") == 0) {
        req.headless_opengl = true;
        g_headless = true;
        req.launcher_skipped = true;
    } else if (std::strcmp(a, "--headless") == 0) {
        g_headless = true;
        req.launcher_skipped = true;
    } else if (std::strcmp(a, "--hidden-window") == 0) {
        g_hidden_window = true;
        req.launcher_skipped = true;
    } else if (psx_netplay_apply_option(&np, req.argc, req.argv, i) == 0) {
        return false;
    }
    return true;
}

void host_parse_command_line(HostLaunchRequest& req)
{
    req.joined.reserve(static_cast<size_t>(req.argc > 0 ? req.argc : 0));
    for (int i = 1; i < req.argc; i++) {
        if (parse_option(req, &i)) continue;
        const char* a = req.argv[i];
        if (a[0] == '-') continue;   // an unknown option, or one whose value is missing
        if (req.bios_given) {
            std::fprintf(stderr, "vandrosel: ignoring unexpected positional argument after BIOS selection: %s\n", a);
            continue;
        }
        req.bios_path = a;
        req.bios_given = true;
    }
    if (host_env_flag("PSX_HEADLESS")) {
        g_headless = true;
        req.launcher_skipped = true;
    }
    if (host_env_flag("PSX_HIDDEN_WINDOW")) g_hidden_window = true;
}

//---- the title configuration file -------------------------------------------------------------------------
int host_choose_title_config(HostLaunchRequest& req)
{
    fs::path chosen;
    if (!req.game_arg.empty()) {
        chosen = fs::path(req.game_arg);
        if (!VandroselV4::host_path_is_absolute(chosen)) {
            const fs::path found = resolve_existing_runtime_path(req.game_arg.c_str(), req.argv0());
            if (!found.empty()) chosen = found;
        }
    } else if (!VandroselV4::regional::profiles.empty()) {
        const fs::path own = VandroselV4::regional::self.parent_path() / "game.toml";
        std::error_code ec;
        if (!fs::is_regular_file(own, ec)) {
            std::fprintf(stderr, "Missing regional backend game.toml\n");
            return 1;
        }
        chosen = own;
    } else {
        chosen = resolve_existing_runtime_path("game.toml", req.argv0());
    }
    req.config_path = chosen;
    g_active_config_path = chosen;
    return HOST_STAGE_CONTINUE;
}

//---- the writable-state directory ---------------------------------------------------------------------------
int host_settle_writable_state(HostLaunchRequest& req, bool create)
{
    if (req.cli_memcard_dir.empty()) {
        if (req.memcard_dir.empty()) req.memcard_dir = exe_dir_from_argv(req.argv0());
        return HOST_STAGE_CONTINUE;
    }
    fs::path dir(req.cli_memcard_dir);
    if (!VandroselV4::host_path_is_absolute(dir)) dir = exe_dir_from_argv(req.argv0()) / dir;
    dir = dir.lexically_normal();
    req.card_path[0].clear();
    req.card_path[1].clear();
    req.memcard_dir = dir;
    if (!create) return HOST_STAGE_CONTINUE;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "vandrosel: cannot create --memcard-dir %s: %s\n", dir.string().c_str(),
                     ec.message().c_str());
        return 1;
    }
    std::printf("vandrosel: CLI writable-state directory = %s\n", dir.string().c_str());
    return HOST_STAGE_CONTINUE;
}
