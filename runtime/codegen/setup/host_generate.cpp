// host_generate.cpp - the setup host's side of the launcher: the game record
// it fills at start, the test for generated sources, the loop breaker that
// stops a generate that keeps leaving the sources missing, and the generate
// job itself, which runs the recompiler's CLI and relays its JSON progress.
//
// The launcher's record names some setup fields after the launcher's own
// model; vandrosel_codegen_host_apply writes them through this table:
//
//   setup host's field                     record field
//   open_setup_wizard                      setup_required (only ever set; the host start-up may have set it)
//   generate_required                      setup_incomplete
//   generate_available                     generate_supported
//   prepare_generate                       generate
//   generate_title                         generate_label
//   generate_busy_text                     generate_progress_text
//   generate_done_text                     generate_done_text
//   setup_action_label                     setup_action_label
//   setup_help_text                        setup_action_note
//   rebuild_available                      toolchain_supported (the launcher drops the toolchain
//                                          callbacks when it is 0)
//   rebuild_game                           rebuild
//   pgo_optimize                           pgo_optimize
//   rebuild_after_generate                 generate_then_rebuild
//   relaunch_after_rebuild                 rebuild_relaunches
//   rebuild_scheduling_text / _exiting_    rebuild_progress_text / rebuild_done_text
//   pgo_scheduling_text / _exiting_        pgo_progress_text / pgo_done_text
//   toolchain_is_ready                     toolchain_ready
//   disc_roster / disc_roster_count        discs / disc_count
//
// Every child is started from an argument vector, so no disc or BIOS path
// can change what a command does; the command-line text printed to the log
// is for people only.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <vector>

#include "codegen/setup/codegen_setup_host.h"
#include "core/ps1_exe_parser.h"
#include "disc/crc32.h"
#include "disc/disc_boot_exe.h"
#include "disc/disc_path.h"
#include "platform/plat_fs.h"
#include "platform/plat_process.h"
#include "psx_dispatch.h"

namespace codegen_host {

char g_job_disc[1024];
char g_job_bios[1100];
int g_job_bios_set;

namespace {

const char* const kBiosBackends = "OpenBIOS|SCPH1001";
const long long kLoopBreakerSeconds = 21600;   // a generate younger than 6 hours
const uint32_t kRetailBiosSize = 524288;
const uint32_t kRetailBiosCrc = 0x37157331;

// The forced-setup variable is set to a value that does not start with '0'.
bool setup_forced(void)
{
    std::string v = host_getenv(cfg_or(g_cfg->env_force_setup, "VANDROSEL_FORCE_SETUP"));
    return !v.empty() && v[0] != '0';
}

bool stamp_path(char* out)
{
    return g_project_root[0] != '\0' && join_path(out, g_project_root, ".vandrosel_last_generate");
}

bool game_dispatch_present(void)
{
    char p[1200];
    if (!join_path(p, g_project_root, cfg_game_dispatch()) || std::strlen(p) >= 1100) return false;
    return path_is_file(p) != 0;
}

// The file at path has a line (read up to 4,095 characters) containing needle.
bool file_has_line_with(const char* path, const char* needle)
{
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) found = std::strstr(line, needle) != nullptr;
    std::fclose(f);
    return found;
}

// The bundled backend is translated by the build from the committed glue, so
// its dispatch file alone says it is there; a retail backend needs the
// generated pair under generated/local.
bool bios_backend_present(const std::string& name)
{
    char dir[1200], full[1200], dispatch[1200], symbol[128];
    std::snprintf(symbol, sizeof symbol, "%s_psx_bios_backend", name.c_str());
    const bool bundled = name == "OpenBIOS";
    if (!join_path(dir, g_project_root, bundled ? "generated" : "generated/local")) return false;
    if (!join_path(dispatch, dir, (name + "_dispatch.c").c_str())) return false;
    if (!bundled && (!join_path(full, dir, (name + "_full.c").c_str()) || !path_is_file(full))) return false;
    return file_has_line_with(dispatch, symbol);
}

// "a, b, c" of generated/*_dispatch.c, at most 511 characters.
std::string dispatch_listing(void)
{
    char dir[1200];
    std::string out;
    if (!join_path(dir, g_project_root, "generated")) return out;
    DIR* d = opendir(dir);
    if (d == nullptr) return out;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 11 && n.compare(n.size() - 11, 11, "_dispatch.c") == 0) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        size_t add = (out.empty() ? 0 : 2) + n.size();
        if (out.size() + add > 511) break;
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// Last path component (after the last '/' or '\').
const char* last_component(const char* path)
{
    const char* p = path;
    for (const char* c = path; *c; c++)
        if (*c == '/' || *c == '\\') p = c + 1;
    return p;
}

void copy_to(char* out, size_t size, const char* text)
{
    copy_cut(out, size, text);
}

// Reads the first line of a bios.cfg and resolves it to an existing file.
bool bios_cfg_in(const char* dir, char* resolved, bool* exists)
{
    char p[1200], line[1100];
    if (dir == nullptr || *dir == '\0' || !join_path(p, dir, "bios.cfg")) return false;
    if (!path_is_file(p)) return false;
    *exists = true;
    return read_line_file(p, line, sizeof line) && absolutize_existing_file(resolved, line);
}

}  // namespace

//---- Sources test ------------------------------------------------------------------------------------
int bios_backends_missing(void)
{
    std::string list = kBiosBackends;
    size_t start = 0;
    while (start <= list.size()) {
        size_t bar = list.find('|', start);
        std::string name = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!name.empty() && bios_backend_present(name)) return 0;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return 1;
}

int vandrosel_codegen_host_sources_missing(const CodegenHostConfig* config)
{
    if (config == nullptr || config->cmake_target == nullptr || config->exe_basename == nullptr) return 0;
    g_cfg = config;
    if (g_project_root[0] == '\0' && !discover_project_root()) return 0;
    if (!game_dispatch_present()) return 1;
    return bios_backends_missing();
}

//---- The translation against the player's disc -------------------------------------------------------------
int host_translation_foreign(const char* disc, char* why, size_t why_size)
{
    copy_cut(why, why_size, "");
    if (disc == nullptr || *disc == '\0') return 0;
    // The title's boot EXE is the file the generate names its dispatch
    // after (generated/local/<exe>_dispatch.c).
    std::string exe = last_component(cfg_game_dispatch());
    const size_t tail = exe.rfind("_dispatch.c");
    exe = tail != std::string::npos ? exe.substr(0, tail) : std::string();
    DiscBootExe boot;
    const uint64_t cap = Vandrosel::PS1_EXE_HEADER_BYTES + Vandrosel::PS1_MAIN_RAM_BYTES;
    // A disc that cannot be read, or a program larger than any, tells nothing
    // about the translation: the disc's own check says what is wrong with it.
    // The program is read from the image the disc plays as (a cue sheet that
    // cannot be used, as start-up remembers it, plays as the image beside it).
    const std::string image = VandroselV4::resolve_disc_path(disc).mount_path.string();
    if (!read_disc_boot_exe(image, exe, cap, &boot, nullptr) || boot.bytes.empty() || boot.claimed != boot.bytes.size())
        return 0;
    if (psx_game_source_matches(boot.bytes.data(), boot.bytes.size()) != 0) return 0;
    std::snprintf(why, why_size,
                  "The game's native code in this build was translated from another program, not from %s on %s: "
                  "it would run interpreted. Generate & rebuild translates this disc.",
                  boot.name.c_str(), last_component(disc));
    return 1;
}

//---- Generate stamp and loop breaker ---------------------------------------------------------------------
void host_clear_generate_stamp(void)
{
    char p[1200];
    if (stamp_path(p)) std::remove(p);
}

static void write_generate_stamp(void)
{
    char p[1200], text[32];
    if (!stamp_path(p)) return;
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::time(nullptr)));
    write_line_file(p, text);
}

const char* host_loop_breaker_note(void)
{
    g_loop_breaker_note[0] = '\0';
    char p[1200], line[64];
    if (!stamp_path(p) || !read_line_file(p, line, sizeof line)) return nullptr;
    char* end = nullptr;
    errno = 0;
    long long t = std::strtoll(line, &end, 10);
    if (end == line || errno != 0 || t <= 0) return nullptr;
    long long now = static_cast<long long>(std::time(nullptr));
    if (now < t || now - t > kLoopBreakerSeconds) return nullptr;
    const bool d = !game_dispatch_present();
    const bool b = bios_backends_missing() != 0;
    if (!d && !b) return nullptr;
    std::string listing = dispatch_listing();
    if (listing.empty()) listing = "no *_dispatch.c at all";
    std::snprintf(g_loop_breaker_note, sizeof g_loop_breaker_note,
                  "A Generate completed here recently, yet the launcher still cannot find %s%s%s. generated/ "
                  "contains: %s. Running Generate again will very likely loop — %s.",
                  d ? cfg_game_dispatch() : "", d && b ? " and " : "",
                  b ? "the BIOS backends under generated/" : "", listing.c_str(),
                  d ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                    : "Generate produced the game code but no BIOS backend, which normally means it had no retail "
                      "BIOS to work from. Select the PlayStation BIOS dump this port requires (named in the README; "
                      "it must be exactly 512 KB) in the launcher, then run Generate again");
    std::fprintf(stderr, "vandrosel-codegen: %s\n", g_loop_breaker_note);
    return g_loop_breaker_note;
}

//---- The launcher's record --------------------------------------------------------------------------
void vandrosel_codegen_host_apply(MorvexLauncherCGameInfo* info, const CodegenHostConfig* config)
{
    if (info == nullptr || config == nullptr || config->cmake_target == nullptr || config->exe_basename == nullptr)
        return;
    host_state_reset(config);
    const bool forced = setup_forced();
    info->setup_host_present = 1;
    auto want_setup = [&] {
        info->setup_required = 1;
        info->setup_incomplete = 1;
    };
    if (!discover_project_root()) {
        if (forced) want_setup();
        return;
    }
    if (!resolve_cli_path(g_project_root, g_cli_path)) {
        if (vandrosel_codegen_host_sources_missing(config) || forced) want_setup();
        return;
    }
    char toml[1200];
    if (!join_path(toml, g_project_root, cfg_or(config->config_relpath, "game.toml")) || std::strlen(toml) >= 1100 ||
        !path_is_file(toml))
        return;
    std::strcpy(g_game_toml, toml);
    g_ready = 1;
    refresh_active_toolchain();
    find_python();
    info->persist_setup = host_persist_setup;
    info->persist_setup_user = nullptr;
    load_game_toml_disc_roster();
    if (g_num_discs >= 2) {
        info->discs = g_disc_roster;
        info->disc_count = g_num_discs;
        info->persist_setup_discs = host_persist_setup_discs;
    }
    info->generate_supported = 1;
    info->generate = host_prepare_generate;
    info->generate_label = "Generate BIOS + game C & rebuild";
    info->generate_progress_text = "Generating BIOS + game sources…";
    const bool build = resolve_build_paths() && g_build_dir[0] != '\0';
    host_drop_stale_previous();
    info->generate_done_text = build ? "Sources ready — building…" : "Sources generated. Rebuild manually, then relaunch.";
    info->setup_action_label = build ? "Generate & rebuild…" : "Generate sources…";
    info->setup_action_note = build ? cfg_help_rebuild() : cfg_help_generate_only();
    if (build) {
        info->toolchain_supported = 1;
        info->rebuild = host_rebuild_game;
        info->pgo_optimize = host_pgo_optimize;
        info->generate_then_rebuild = 1;
        info->rebuild_relaunches = 1;
        // The rebuild runs under the progress dialog and the new build then
        // takes this process over (host_rebuild.cpp).
        info->rebuild_progress_text = "Rebuilding the game…";
        info->rebuild_done_text = "Build complete — starting the new build…";
        info->pgo_progress_text = "FMV PGO optimize: instrumented build, training, optimized build…";
        info->pgo_done_text = "PGO build complete — starting it…";
        info->toolchain_ready = host_toolchain_is_ready;
        info->ensure_toolchain = host_ensure_toolchain_with_progress;
        info->toolchain_update_available = host_toolchain_update_available;
        info->toolchain_update_cancel = host_toolchain_update_cancel;
        info->toolchain_download_cancel = host_toolchain_download_cancel;
        host_sweep_stale_download_folders();   // what a run killed during its download left
        info->toolchain_repair_note = host_toolchain_repair_note;
    }
    if (vandrosel_codegen_host_sources_missing(config)) {
        want_setup();
        if (!forced) {
            const char* note = host_loop_breaker_note();
            if (note != nullptr) info->setup_action_note = note;
        }
        return;
    }
    if (!forced)
        host_clear_generate_stamp();
    else
        want_setup();
}

//---- Automatic search for a retail dump ---------------------------------------------------------------
static bool is_retail_dump(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kRetailBiosSize)) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::vector<unsigned char> data(kRetailBiosSize);
    const bool whole = std::fread(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    return whole && crc32_compute(data.data(), data.size()) == kRetailBiosCrc;
}

int find_retail_bios_dump(char* out)
{
    static const char* const kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
    static const char* const kSubs[] = {"bios", "", "system", "firmware", "vandrosel/bios", "vandrosel-v4/bios"};
    char starts[2][1100];
    int nstarts = 0;
    if (g_project_root[0] != '\0') copy_to(starts[nstarts++], sizeof starts[0], g_project_root);
    if (g_exe_path[0] != '\0' && dirname_copy(starts[nstarts], sizeof starts[0], g_exe_path)) nstarts++;
    for (int s = 0; s < nstarts; s++) {
        char cur[1100], parent[1100];
        copy_to(cur, sizeof cur, starts[s]);
        for (int level = 0; level < 6; level++) {
            for (const char* sub : kSubs) {
                char folder[1200], cand[1200];
                if (*sub == '\0')
                    copy_to(folder, sizeof folder, cur);
                else if (!join_path(folder, cur, sub))
                    continue;
                for (const char* name : kNames) {
                    if (!join_path(cand, folder, name) || !is_retail_dump(cand)) continue;
                    if (absolutize_existing_file(out, cand)) return 1;
                }
            }
            if (!dirname_copy(parent, sizeof parent, cur) || std::strcmp(parent, cur) == 0) break;
            std::strcpy(cur, parent);
        }
    }
    return 0;
}

//---- The recompiler's output ----------------------------------------------------------------------------
// The "pct" number: after "pct", a colon and optional spaces; -1 without one.
static float pct_of(const char* line)
{
    const char* p = std::strstr(line, "\"pct\"");
    if (p == nullptr) return -1.0f;
    p += 5;
    if (*p != ':') return -1.0f;
    p++;
    while (*p == ' ' || *p == '\t') p++;
    char* end = nullptr;
    double v = std::strtod(p, &end);
    return end == p ? -1.0f : static_cast<float>(v);
}

void handle_progress_line(const char* line, HostProgressFn progress, void* user)
{
    if (line == nullptr || line[0] != '{') return;
    char event[64], message[240], phase[64], bin[1400];
    json_get_string(line, "event", event, sizeof event);
    if (std::strcmp(event, "result") == 0) {
        if (json_get_string(line, "toolchain_bin", bin, sizeof bin) && bin[0] != '\0' && path_is_dir(bin)) {
            std::strcpy(g_cli_toolchain_bin, bin);
            char parent[1400];
            if (dirname_copy(parent, sizeof parent, bin)) host_env_set("VANDROSEL_TOOLCHAIN_DIR", parent);
        }
        return;
    }
    if (progress == nullptr) return;
    json_get_string(line, "message", message, sizeof message);
    if (std::strcmp(event, "phase") == 0) {
        json_get_string(line, "phase", phase, sizeof phase);
        const char* text = message[0] != '\0' ? message : phase[0] != '\0' ? phase : nullptr;
        progress(user, pct_of(line), text);
    } else if ((std::strcmp(event, "log") == 0 || std::strcmp(event, "error") == 0) && message[0] != '\0') {
        progress(user, -1.0f, message);
    }
}

void cli_tail_note(char* note, const char* line)
{
    if (note == nullptr || line == nullptr) return;
    char* last = note;
    char* last_error = note + CLI_NOTE_HALF;
    char text[CLI_NOTE_HALF];
    if (line[0] == '{') {
        if (!json_get_string(line, "message", text, sizeof text) || text[0] == '\0') return;
        copy_cut(last, CLI_NOTE_HALF, text);
        if (std::strstr(line, "\"event\":\"error\"") != nullptr) copy_cut(last_error, CLI_NOTE_HALF, text);
    } else {
        if (line[0] == '\0') return;
        copy_cut(text, sizeof text, line);
        copy_cut(last, CLI_NOTE_HALF, text);
    }
    static const char* const kMarks[] = {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"};
    for (const char* m : kMarks)
        if (std::strstr(text, m) != nullptr) {
            copy_cut(last_error, CLI_NOTE_HALF, text);
            break;
        }
}

//---- Running the CLI -------------------------------------------------------------------------------------
// "error" or "fatal" as a whole word in any case (so "-Werror" in a command
// line is none), or one of the system's messages for a missing path.
static bool word_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

static bool names_an_error(const char* text)
{
    static const char* const kWords[] = {"error", "fatal"};
    for (const char* w : kWords) {
        const size_t n = std::strlen(w);
        for (const char* p = text; *p; p++) {
            size_t i = 0;
            while (i < n && std::tolower(static_cast<unsigned char>(p[i])) == w[i]) i++;
            if (i == n && (p == text || !word_char(p[-1])) && !word_char(p[n])) return true;
        }
    }
    return std::strstr(text, "No such") != nullptr || std::strstr(text, "Not a directory") != nullptr;
}

void cli_job_lines_add(CliJobLines* lines, const char* text)
{
    if (lines == nullptr || text == nullptr || *text == '\0') return;
    lines->tail.emplace_back(text);
    if (lines->tail.size() > static_cast<size_t>(kCliTailLines)) lines->tail.erase(lines->tail.begin());
    if (lines->command_next) {
        lines->command_next = false;
        lines->failed_command = text;
        return;
    }
    if (std::strncmp(text, "FAILED: ", 8) == 0) {
        if (lines->failed_step.empty()) {
            lines->failed_step = text;
            lines->command_next = true;
        }
        return;
    }
    // A build step's own line ("[3/9] Building C object error.c.o") names a
    // file, not an error.
    const bool step = text[0] == '[' && std::isdigit(static_cast<unsigned char>(text[1]));
    if (!step && lines->first_errors.size() < static_cast<size_t>(kCliFirstErrors) && names_an_error(text))
        lines->first_errors.emplace_back(text);
}

int run_cli_job(const char* const* argv, HostProgressFn progress, void* user, char* note, CliJobLines* lines,
                const char* log_path)
{
    const std::vector<std::string> env = host_child_environment();
    const std::vector<const char*> envp = host_envp(env);
    PlatSpawnOptions opt{};
    opt.argv = argv;
    opt.envp = envp.data();
    opt.cwd = g_project_root;
    opt.output = PLAT_OUTPUT_PIPE;
    // The job holds the setup's lock with this process, to its own end: a
    // build left running by a launcher that was killed keeps the folder
    // locked until it ends.
    opt.shared_lock = host_setup_lock();
    PlatProcess* child = plat_process_spawn(&opt, nullptr, 0);
    if (child == nullptr) return -1;
    std::FILE* log = log_path != nullptr ? std::fopen(log_path, "w") : nullptr;

    // Lines split at LF with CR dropped, each kept to 16,383 characters.
    std::memset(note, 0, 2 * CLI_NOTE_HALF);
    std::string line, shown;
    auto flush = [&] {
        handle_progress_line(line.c_str(), progress, user);
        cli_tail_note(note, line.c_str());
        // A JSON line's text is its message (the CLI relays the build's
        // lines so), except for the CLI's word each second on a build step
        // still running (phase "running"), which only moves the dialog.
        shown.clear();
        if (line[0] == '{') {
            std::vector<char> text(line.size() + 1);
            const bool ticking = json_get_string(line.c_str(), "phase", text.data(), text.size()) &&
                                 std::strcmp(text.data(), "running") == 0;
            if (!ticking && json_get_string(line.c_str(), "message", text.data(), text.size())) shown = text.data();
        } else {
            shown = line;
        }
        if (!shown.empty()) {
            cli_job_lines_add(lines, shown.c_str());
            // The log grows as the job goes, a line at a time, so it can be
            // followed while a long build runs.
            if (log != nullptr) {
                std::fputs(shown.c_str(), log);
                std::fputc('\n', log);
                std::fflush(log);
            }
        }
        line.clear();
    };
    char buf[512];
    long n;
    while ((n = plat_process_read(child, buf, sizeof buf)) > 0) {
        for (long i = 0; i < n; i++) {
            char c = buf[i];
            if (c == '\n')
                flush();
            else if (c != '\r' && line.size() < 16383)
                line += c;
        }
    }
    if (!line.empty()) flush();
    if (log != nullptr) std::fclose(log);
    int code = 1;
    if (plat_process_wait(child, -1, &code) != 1) code = 1;
    plat_process_close(child);
    return code;
}

//---- The generate job ------------------------------------------------------------------------------------
// Records the wizard's discs with the disc-set script; never fatal.
static void record_disc_set(HostProgressFn progress, void* user)
{
    if (g_wizard_disc_count <= 1 || g_python[0] == '\0' || g_cli_path[0] == '\0' || g_game_toml[0] == '\0') return;
    char tool_dir[1100], script[1200];
    if (!dirname_copy(tool_dir, sizeof tool_dir, g_cli_path) ||
        !join_path(script, tool_dir, "tools/new_project_layout/update_disc_set.py") || std::strlen(script) >= 1199 ||
        !path_is_file(script))
        return;
    std::vector<const char*> argv = {g_python, script, "--game-toml", g_game_toml};
    for (int i = 0; i < g_wizard_disc_count; i++) {
        if (g_wizard_discs[i][0] == '\0') return;
        argv.push_back(g_wizard_discs[i]);
    }
    argv.push_back(nullptr);
    report_progress(progress, user, 0.03f, "Recording the disc set…");
    int code = 1;
    if (!run_cmdline_wait(argv.data(), &code) || code != 0)
        report_progress(progress, user, 0.03f, "Could not record every disc — continuing with the boot disc.");
}

// The BIOS the generate translates; "" for the built-in one. 0 with
// err set when a staged BIOS has gone.
static int resolve_generate_bios(char* bios, char* err, size_t err_size)
{
    bios[0] = '\0';
    if (g_wizard_bios[0] != '\0') {
        if (!absolutize_existing_file(bios, g_wizard_bios)) {
            std::snprintf(err, err_size, "Staged BIOS not found: %s", g_wizard_bios);
            return 0;
        }
        return 1;
    }
    if (g_wizard_bios_explicit) return 1;
    char exe_dir[1100] = "", cwd[1100] = "";
    if (g_exe_path[0] != '\0') dirname_copy(exe_dir, sizeof exe_dir, g_exe_path);
    if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
    bool any_cfg = false;
    for (const char* dir : {static_cast<const char*>(g_project_root), static_cast<const char*>(exe_dir),
                            static_cast<const char*>(cwd)})
        if (bios_cfg_in(dir, bios, &any_cfg)) return 1;
    bios[0] = '\0';
    if (any_cfg) return 1;
    if (find_retail_bios_dump(bios)) {
        std::strcpy(g_wizard_bios, bios);
        char p[1200];
        if (join_path(p, g_project_root, "bios.cfg")) write_line_file(p, bios);
        write_line_file("bios.cfg", bios);
        if (g_exe_path[0] != '\0') write_sidecar_near_exe(g_exe_path, "bios.cfg", bios);
        std::fprintf(stderr, "vandrosel-codegen: setup adopted retail BIOS %s\n", bios);
    }
    return 1;
}

static int generate_job(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                        HostProgressFn progress, void* user);

// The setup's lock (host_rebuild.cpp) is taken before anything is written
// and held from here to the relaunch: a second setup of the same build
// folder (another launcher, another dump) is refused until this one has
// ended, so no build links a translation of another setup's dump. Without a
// build folder no build follows and the lock ends with the generate.
int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                          HostProgressFn progress, void* user)
{
    copy_cut(err, err_size, "");
    if (!g_ready) {
        copy_cut(err, err_size, "Local codegen tools are not available.");
        return 0;
    }
    if (disc == nullptr || *disc == '\0') {
        copy_cut(err, err_size, "No disc selected.");
        return 0;
    }
    if (!host_setup_lock_take(err, err_size)) return 0;
    const int ok = generate_job(disc, out, out_size, err, err_size, progress, user);
    if (ok == 0 || g_build_dir[0] == '\0') host_setup_lock_release();
    return ok;
}

static int generate_job(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                        HostProgressFn progress, void* user)
{
    // The recompiler runs from the project root: a disc named relative to
    // this process's folder is handed over (and remembered) absolute.
    char disc_abs[1024];
    if (plat_full_path(disc, disc_abs, sizeof disc_abs) == 0) {
        copy_cut(err, err_size, "The disc path is too long.");
        return 0;
    }
    disc = disc_abs;
    if (!host_preflight_project_root(err, err_size)) return 0;
    refresh_active_toolchain();
    find_python();
    if (g_python[0] == '\0') {
        if (g_project_root[0] == '\0') {
            copy_cut(err, err_size, "Project root is not available.");
            return 0;
        }
        if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, progress, user)) return 0;
        refresh_active_toolchain();
        find_python();
        if (g_python[0] == '\0') {
            copy_cut(err, err_size,
                "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
                "HALVESK_PYTHON.");
            return 0;
        }
    }
    report_progress(progress, user, 0.02f, "Starting vandrosel generate…");
    record_disc_set(progress, user);
    char bios[1100];
    if (!resolve_generate_bios(bios, err, err_size)) return 0;
    // The BIOS choice is the player's whatever the disc turns out to be; the
    // disc is remembered only once the generate has taken it, so a disc it
    // refuses is not the one the next start opens on.
    host_persist_setup(nullptr, nullptr, bios);
    std::fprintf(stderr, "vandrosel-codegen: generate disc=%s bios=%s\n", disc, bios[0] ? bios : "(OpenBIOS)");
    const char* marker = last_component(cfg_game_dispatch());

    std::vector<const char*> argv = {g_python,      g_cli_path, "generate", "--project-root", g_project_root,
                                     "--config",    g_game_toml, "--disc",  disc};
    if (bios[0] != '\0') {
        argv.push_back("--bios");
        argv.push_back(bios);
    }
    argv.push_back("--gen-marker");
    argv.push_back(marker);
    argv.push_back("--json-progress");
    argv.push_back(nullptr);

    char note[2 * CLI_NOTE_HALF];
    const int code = run_cli_job(argv.data(), progress, user, note, nullptr, nullptr);
    if (code < 0) {
        std::snprintf(err, err_size, "Failed to spawn %s.", "vandrosel generate");
        return 0;
    }

    if (code == 0) {
        write_generate_stamp();
        host_persist_setup(nullptr, disc, nullptr);
        // The rebuilt program carries this BIOS and no other retail one: it
        // is the choice the relaunch and every later start take.
        copy_cut(g_job_bios, sizeof g_job_bios, bios);
        g_job_bios_set = 1;
        copy_cut(out, out_size, disc);
        copy_cut(g_job_disc, sizeof g_job_disc, disc);
        report_progress(progress, user, 1.0f, "Generate complete");
        return 1;
    }
    const char* last_error = note + CLI_NOTE_HALF;
    const char* tail = last_error[0] != '\0' ? last_error : note;
    if (code == 3) {
        if (tail[0] != '\0')
            std::snprintf(err, err_size, "Disc verification failed: %s", tail);
        else
            copy_cut(err, err_size, "Disc verification failed (wrong dump).");
    } else if (tail[0] != '\0') {
        std::snprintf(err, err_size, "%s failed (exit %ld): %s", "vandrosel generate", static_cast<long>(code), tail);
    } else {
        std::snprintf(err, err_size, "%s failed (exit %ld).", "vandrosel generate", static_cast<long>(code));
    }
    std::fprintf(stderr, "vandrosel-codegen: generate failed: %s\n", err != nullptr && err_size > 0 ? err : "");
    return 0;
}

}  // namespace codegen_host
