// host_rebuild.cpp - the rebuild that follows a generate, the relaunch into
// the new build and the --setup-selfcheck report.
//
// A running program's file can be replaced here: the linker writes the new
// program under the name and the running image keeps its own. So the
// rebuild and PGO jobs run the CLI's rebuild on the launcher's setup worker,
// its JSON progress (the build's "[n/m]" steps) relayed to the progress
// dialog, and hand the built program's path to the launcher, which asks the
// host start-up for a relaunch: the new build takes this process over with
// --launcher. A failed build puts the old program file back (or keeps it)
// and says why with the log's first lines naming an error (the whole log,
// written as the build goes, is <build>/vandrosel_rebuild.log).
//
// Only when the build cannot replace the running program (a linker that
// writes the file in place reports it busy) do the jobs fall back to
// <build>/morvex_deferred_rebuild.sh: the relaunch starts the script
// detached and ends the process; the script waits for this process to go,
// makes sure the toolchain is there, runs the CLI's rebuild and execs the
// new executable with --launcher from the project root.
//
// One setup of a build folder runs at a time. Its lock,
// <build>/vandrosel_rebuild.lock, is taken when the generate starts (or the
// rebuild, without one) and held through the build to the relaunch, whose
// exec lets it go once the new program runs; the CLI's jobs hold it too,
// through a descriptor they inherit and hand on to the build's programs. A
// flock goes only with the last descriptor of its open file, so a build
// whose launcher was killed keeps the folder locked until the build itself
// ends, whatever ended whom: a signal sent to the build when its launcher
// dies would reach its first process only, never for a SIGKILL, and a
// parent-death signal follows the thread that started the child, not the
// program. The next start sees the lock held: it leaves the program's
// second name alone and refuses its own setup until then. The deferred
// script runs its build after this process has ended, without the lock.
//
// The build links the program under a temporary name and renames it over
// bin/vandrosel when it is whole (cmake/link_into_place.sh), so a
// start during the build runs the old program.
//
// Every value reaches the script as one single-quoted shell word, so no path
// or name (they come from the player's disc, folders and the title's
// configuration) can change what a line of the script does. The name a build
// publishes in vandrosel_exe_name-<target>.txt is taken only when it is one
// plain file-name component.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codegen/setup/codegen_setup_host.h"
#include "platform/plat_fs.h"
#include "platform/plat_process.h"
#include "psx_codegen_host.h"

namespace codegen_host {

namespace {

const char* const kScriptName = "morvex_deferred_rebuild.sh";

// The blocks after the variable lines. Values with backslashes or leading
// dashes are printed with printf '%s', never echoed.
const char* const kWaitBlock =
    "printf 'Waiting for %s to exit...\\n' \"$DISPLAY_NAME\"\n"
    "while kill -0 \"$PARENT_PID\" 2>/dev/null; do sleep 1; done\n"
    "echo 'Ensuring toolchain...'\n"
    "cd \"$ROOT\" || exit 1\n"
    "if [ -n \"$TC_BIN\" ]; then PATH=\"$TC_BIN:$PATH\"; export PATH; fi\n"
    "if ! \"$PYTHON\" \"$CLI\" ensure-toolchain --project-root \"$ROOT\"; then\n"
    "  echo\n"
    "  echo 'Toolchain missing. Download cmake-clang-v1 or set'\n"
    "  echo 'HALVESK_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.'\n"
    "  exit 1\n"
    "fi\n";

const char* const kPlainBuild =
    "echo 'Building...'\n"
    "if ! \"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
    "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --no-pgo --prune-after build-intermediates; then\n";

const char* const kPgoBuild =
    "echo 'PGO optimize (instrument + train + rebuild)...'\n"
    "if ! \"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
    "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --disc \"$DISC\" --force-pgo --pgo-video; then\n";

const char* const kTailBlock =
    "  echo\n"
    "  echo 'Build failed. Fix the errors above, then rebuild manually.'\n"
    "  exit 1\n"
    "fi\n"
    "EXE_FINAL=\"$EXE\"\n"
    "PUBLISHED=\n"
    "NAME_FILE=\"$BUILD_DIR/vandrosel_exe_name-$TARGET.txt\"\n"
    "if [ -f \"$NAME_FILE\" ]; then IFS= read -r PUBLISHED < \"$NAME_FILE\"; fi\n"
    "case \"$PUBLISHED\" in\n"
    "  ''|.*|*[!A-Za-z0-9._-]*) PUBLISHED= ;;\n"
    "esac\n"
    "if [ -n \"$PUBLISHED\" ] && [ -f \"$BUILD_DIR/bin/$PUBLISHED\" ]; then EXE_FINAL=\"$BUILD_DIR/bin/$PUBLISHED\"; fi\n"
    "if [ -n \"$GEN_MARKER\" ] && [ ! -f \"$GEN_MARKER\" ]; then\n"
    "  echo\n"
    "  echo 'Build finished but the generated game code is missing:'\n"
    "  printf '  %s\\n' \"$GEN_MARKER\"\n"
    "  echo 'Launching now would reopen setup in a loop. Please report'\n"
    "  echo 'this to the port maintainer: the boot-EXE name in'\n"
    "  echo 'game.toml disagrees with GEN_MARKER in CMakeLists.txt.'\n"
    "  exit 1\n"
    "fi\n"
    "if [ ! -x \"$EXE_FINAL\" ]; then\n"
    "  echo\n"
    "  echo 'Build finished but the game executable is missing:'\n"
    "  printf '  %s\\n' \"$EXE_FINAL\"\n"
    "  exit 1\n"
    "fi\n"
    "printf 'Starting %s...\\n' \"$DISPLAY_NAME\"\n"
    "cd \"$ROOT\" || exit 1\n"
    "exec \"$EXE_FINAL\" --launcher\n";

void var_line(std::string& s, const char* name, const char* value)
{
    s += name;
    s += '=';
    s += shell_single_quote(value);
    s += '\n';
}

const char* const kLogName = "vandrosel_rebuild.log";

// The build could not replace the running program ("Text file busy": a
// linker that writes the file in place): the deferred script runs the build
// once this process has ended.
bool log_says_text_busy(const char* log)
{
    std::FILE* f = std::fopen(log, "r");
    if (f == nullptr) return false;
    char line[4096];
    bool busy = false;
    while (!busy && std::fgets(line, sizeof line, f) != nullptr) busy = std::strstr(line, "Text file busy") != nullptr;
    std::fclose(f);
    return busy;
}

int defer_to_script(int pgo, const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                    HostProgressFn progress, void* user)
{
    report_progress(progress, user, 0.40f, pgo ? "Scheduling PGO optimize after exit…" : "Scheduling rebuild after exit…");
    if (!write_deferred_rebuild_helper(pgo, disc, err, err_size)) return 0;
    g_relaunch_is_helper = 1;
    if (disc != nullptr && *disc != '\0') copy_cut(g_job_disc, sizeof g_job_disc, disc);   // before out: they may alias
    copy_cut(out, out_size, g_helper_path);
    report_progress(progress, user, 1.0f,
                    pgo ? "Exiting so the PGO train + rebuild can run…" : "Exiting so the rebuild can run safely…");
    return 1;
}

// Checks shared by the two jobs; 0 with err set.
int job_ground(char* err, size_t err_size)
{
    if (!g_ready || g_build_dir[0] == '\0') {
        copy_cut(err, err_size, "CMake build environment is not available.");
        return 0;
    }
    return 1;
}

// The CLI's rebuild (or PGO) command line, in argv's storage.
std::vector<const char*> rebuild_argv(int pgo, const char* disc)
{
    std::vector<const char*> argv = {g_python,   g_cli_path,  "rebuild",       "--project-root", g_project_root,
                                     "--config", g_game_toml, "--build-dir",   g_build_dir,      "--target",
                                     g_cmake_target,          "--exe-basename", g_exe_basename};
    if (pgo) {
        argv.insert(argv.end(), {"--disc", disc, "--force-pgo", "--pgo-video"});
    } else {
        argv.insert(argv.end(), {"--no-pgo", "--prune-after", "build-intermediates"});
    }
    argv.push_back("--json-progress");
    argv.push_back(nullptr);
    return argv;
}

// A compiler's message starts with where: "/abs/dir/file.c:13:9: ...". The
// failure text names the file without its folder, the rest as it stands.
std::string without_location_folder(const std::string& line)
{
    const size_t colon = line.find(':');
    if (line.empty() || line[0] != '/' || colon == std::string::npos || colon + 1 >= line.size() ||
        !std::isdigit(static_cast<unsigned char>(line[colon + 1])))
        return line;
    const size_t slash = line.rfind('/', colon);
    return line.substr(slash + 1);
}

// The step a build reported failed ("FAILED: dir/part0.c.o ..."): the file
// name of its first output, "part0.c.o"; empty without one.
static std::string failed_step_name(const std::string& failed)
{
    if (failed.compare(0, 8, "FAILED: ") != 0) return std::string();
    std::string output = failed.substr(8);
    const size_t end = output.find(' ');
    if (end != std::string::npos) output.resize(end);
    const size_t slash = output.rfind('/');
    return slash == std::string::npos ? output : output.substr(slash + 1);
}

// The failure text: that the old program stays and the step that failed
// (its output's file name, which fits whatever else must go), then why: the
// first lines of the log naming an error (the compiler's, the linker's, the
// system's), else the CLI's last error line and the newest of the log's
// last lines, and the failed step's command; then where the whole log is,
// named from the project root when it lies there. The launcher shows 255
// characters of it, so a line that does not fit is cut in its middle (the
// system's reason for an error comes last: "...: Not a directory") when at
// least kShownMin of its characters still fit, else left out.
void build_failure_text(int code, const char* note, const CliJobLines& lines, const char* log, char* err,
                        size_t err_size)
{
    const size_t kShownMin = 24, kKeptEnd = 40;
    const size_t root_n = std::strlen(g_project_root);
    const char* shown_log = log;
    if (root_n > 0 && std::strncmp(log, g_project_root, root_n) == 0 && log[root_n] == '/') shown_log = log + root_n + 1;
    const std::string whole = std::string("\nWhole log: ") + shown_log;
    std::string text = "Build failed (exit " + std::to_string(code) + "); the program was not changed.";
    const std::string step = failed_step_name(lines.failed_step);
    if (!step.empty()) text += " Failed step: " + step + ".";
    const size_t room = err_size > whole.size() + 1 ? err_size - whole.size() - 1 : 0;
    auto add = [&](const std::string& raw, const char* sep) {
        const std::string line = without_location_folder(raw);
        const size_t used = text.size() + std::strlen(sep);
        if (line.empty() || used + std::min(line.size(), kShownMin + 3) > room) return;
        text += sep;
        const size_t fit = room - used;
        if (line.size() <= fit) {
            text += line;
        } else {
            const size_t end = std::min(kKeptEnd, (fit - 3) / 2);
            text += line.substr(0, fit - 3 - end) + "..." + line.substr(line.size() - end);
        }
    };
    std::vector<std::string> why = lines.first_errors;
    if (why.empty()) {
        const std::string last_error = note + CLI_NOTE_HALF;
        if (!last_error.empty()) why.push_back(last_error);
        // The newest of the last lines that fit, oldest first.
        size_t used = text.size() + (last_error.empty() ? 0 : last_error.size() + 1);
        size_t first = lines.tail.size();
        while (first > 0 && (lines.tail[first - 1] == last_error || used + lines.tail[first - 1].size() + 1 <= room)) {
            if (lines.tail[first - 1] != last_error) used += lines.tail[first - 1].size() + 1;
            first--;
        }
        for (size_t i = first; i < lines.tail.size(); i++)
            if (lines.tail[i] != last_error) why.push_back(lines.tail[i]);
    }
    for (size_t i = 0; i < why.size(); i++) add(why[i], i == 0 ? " " : "\n");
    add(lines.failed_command, "\n");
    text += whole;
    copy_cut(err, err_size, text.c_str());
}

const char* const kLockName = "vandrosel_rebuild.lock";

// The build folder's lock (null when it could not be taken; *busy tells
// whether another holder has it).
PlatLock* take_rebuild_lock(bool* busy)
{
    *busy = false;
    char path[1200];
    if (g_build_dir[0] == '\0' || !join_path(path, g_build_dir, kLockName)) return nullptr;
    PlatLock* lock = nullptr;
    const PlatLockResult r = plat_lock_take(path, &lock);
    *busy = r == PLAT_LOCK_HELD_ELSEWHERE;
    return r == PLAT_LOCK_TAKEN ? lock : nullptr;
}

// The lock of the setup running in this process, see host_setup_lock_take.
PlatLock* s_setup_lock;

// Keeps the program the build replaces: a second name for the file (a hard
// link: the linker writes a new file under the name, the old one stays
// whole) that a failed build moves back.
std::string keep_previous_program(void)
{
    if (g_exe_path[0] == '\0' || !path_is_file(g_exe_path)) return std::string();
    const std::string kept = std::string(g_exe_path) + ".previous";
    ::unlink(kept.c_str());
    if (::link(g_exe_path, kept.c_str()) == 0) return kept;
    return std::string();
}

// After a failed build: when the program's name still holds the kept file
// (the build stopped before its link) the second name just goes, since
// renaming a file onto another name of itself does nothing and would leave
// it there; otherwise the kept file takes the name back.
void restore_previous_program(const std::string& kept)
{
    if (kept.empty() || !path_is_file(kept.c_str())) return;
    std::error_code ec;
    if (std::filesystem::equivalent(kept, g_exe_path, ec) && !ec)
        ::unlink(kept.c_str());
    else
        std::rename(kept.c_str(), g_exe_path);   // on failure the only copy stays under the second name
}

int schedule_end(int code, int pgo, const char* disc, const char* note, const CliJobLines& lines, const char* log,
                 char* out, size_t out_size, char* err, size_t err_size, HostProgressFn progress, void* user);

int schedule(int pgo, const char* disc, char* out, size_t out_size, char* err, size_t err_size,
             HostProgressFn progress, void* user)
{
    if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, progress, user)) return 0;
    refresh_active_toolchain();
    if (!find_python()) {
        copy_cut(err, err_size,
            "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
            "HALVESK_PYTHON.");
        return 0;
    }
    if (disc != nullptr && *disc != '\0') copy_cut(g_job_disc, sizeof g_job_disc, disc);   // out may alias disc
    char log[1200];
    if (!mkdir_p(g_build_dir) || !join_path(log, g_build_dir, kLogName)) {
        std::snprintf(err, err_size, "Failed to create build dir: %s", g_build_dir);
        return 0;
    }
    // This process runs while the build replaces its program: the new file
    // takes the name, the running image keeps its own, so the rebuild runs
    // here under the progress dialog and the new build is started after it.
    report_progress(progress, user, 0.02f, pgo ? "PGO: building, training and rebuilding…" : "Building the game…");
    // The setup's lock (the generate before took it), held while the program
    // may have a second name: a start that can take it knows no build will
    // move that name back. The build holds it too, to its end.
    if (!host_setup_lock_take(err, err_size)) return 0;
    const std::string kept = keep_previous_program();
    const std::vector<const char*> argv = rebuild_argv(pgo, disc);
    char note[2 * CLI_NOTE_HALF];
    CliJobLines lines;
    const int code = run_cli_job(argv.data(), progress, user, note, &lines, log);
    if (code == 0 && !kept.empty()) ::unlink(kept.c_str());
    if (code != 0) restore_previous_program(kept);
    return schedule_end(code, pgo, disc, note, lines, log, out, out_size, err, err_size, progress, user);
}

// What follows the build: the failure text, the deferred script for a
// program the build could not replace, or the checks of the new program.
int schedule_end(int code, int pgo, const char* disc, const char* note, const CliJobLines& lines, const char* log,
                 char* out, size_t out_size, char* err, size_t err_size, HostProgressFn progress, void* user)
{
    if (code != 0) {
        if (code > 0 && log_says_text_busy(log)) return defer_to_script(pgo, disc, out, out_size, err, err_size, progress, user);
        if (code < 0)
            std::snprintf(err, err_size, "Failed to spawn %s.", "vandrosel rebuild");
        else
            build_failure_text(code, note, lines, log, err, err_size);
        return 0;
    }
    resolve_build_paths();   // a build may publish the program under another name
    char marker[1200];
    if (join_path(marker, g_project_root, cfg_game_dispatch()) && !path_is_file(marker)) {
        std::snprintf(err, err_size,
                      "Build finished but the generated game code is missing: %s. Launching now would reopen setup in "
                      "a loop; please report this to the port maintainer.",
                      marker);
        return 0;
    }
    if (!path_is_file(g_exe_path) || ::access(g_exe_path, X_OK) != 0) {
        std::snprintf(err, err_size, "Build finished but the game executable is missing: %s", g_exe_path);
        return 0;
    }
    copy_cut(out, out_size, g_exe_path);
    report_progress(progress, user, 1.0f, pgo ? "PGO build complete" : "Build complete");
    return 1;
}

}  // namespace

//---- The setup's lock -----------------------------------------------------------------------------------
int host_setup_lock_take(char* err, size_t err_size)
{
    if (s_setup_lock != nullptr) return 1;
    bool busy = false;
    if (g_build_dir[0] != '\0') mkdir_p(g_build_dir);   // the lock file lies in it
    s_setup_lock = take_rebuild_lock(&busy);
    if (!busy) return 1;   // taken, or a folder that takes no lock: the setup runs as it always could
    std::snprintf(err, err_size,
                  "Another Generate & rebuild of this game is running (its build folder %s is locked); wait until "
                  "it has ended, then try again.",
                  g_build_dir);
    std::fprintf(stderr, "vandrosel-codegen: %s\n", err);
    return 0;
}

void host_setup_lock_release(void)
{
    plat_lock_release(s_setup_lock);
    s_setup_lock = nullptr;
}

const PlatLock* host_setup_lock(void) { return s_setup_lock; }

//---- A rebuild that did not finish ----------------------------------------------------------------------
int host_drop_stale_previous(void)
{
    if (g_exe_path[0] == '\0') return 0;
    const std::string kept = std::string(g_exe_path) + ".previous";
    if (!path_exists_nofollow(kept.c_str())) return 0;
    // Only beside the program running now: it started, so its file is whole
    // and the second name is not the one good copy a broken link left.
    char self[1100];
    std::error_code ec;
    if (plat_executable_path(self, sizeof self) == 0 || !std::filesystem::equivalent(self, g_exe_path, ec) || ec)
        return 0;
    bool busy = false;
    PlatLock* lock = take_rebuild_lock(&busy);
    if (lock == nullptr) return 0;   // a build runs (or the folder takes no lock): it keeps its name
    const int removed = ::unlink(kept.c_str()) == 0 ? 1 : 0;
    plat_lock_release(lock);
    if (removed) std::fprintf(stderr, "vandrosel-codegen: removed %s, left by a rebuild that did not end\n", kept.c_str());
    return removed;
}

//---- The script -------------------------------------------------------------------------------------
std::string shell_single_quote(const char* text)
{
    std::string q = "'";
    for (const char* p = text != nullptr ? text : ""; *p; p++) {
        if (*p == '\'')
            q += "'\\''";
        else
            q += *p;
    }
    q += '\'';
    return q;
}

int published_name_ok(const char* name)
{
    if (name == nullptr || name[0] == '\0' || name[0] == '.') return 0;
    for (const char* p = name; *p; p++) {
        char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return 0;
    }
    return 1;
}

std::string deferred_rebuild_script(int pgo, const char* disc, long parent_pid)
{
    std::string s = "#!/bin/sh\n";
    s += "# ";
    s += g_display;
    s += pgo ? " - PGO optimize\n" : " - rebuilding\n";
    char pid[32];
    std::snprintf(pid, sizeof pid, "%ld", parent_pid);
    var_line(s, "PARENT_PID", pid);
    var_line(s, "PYTHON", g_python);
    var_line(s, "CLI", g_cli_path);
    var_line(s, "ROOT", g_project_root);
    var_line(s, "CONFIG", g_game_toml);
    var_line(s, "BUILD_DIR", g_build_dir);
    var_line(s, "TARGET", g_cmake_target);
    var_line(s, "EXE_BASE", g_exe_basename);
    var_line(s, "EXE", g_exe_path);
    var_line(s, "DISPLAY_NAME", g_display);
    char marker[1200];
    if (join_path(marker, g_project_root, cfg_game_dispatch()) && std::strlen(marker) <= 1199)
        var_line(s, "GEN_MARKER", marker);
    else
        var_line(s, "GEN_MARKER", "");
    if (pgo && disc != nullptr && *disc != '\0') var_line(s, "DISC", disc);
    var_line(s, "TC_BIN", g_toolchain_bin);
    s += kWaitBlock;
    s += pgo ? kPgoBuild : kPlainBuild;
    s += kTailBlock;
    return s;
}

int write_deferred_rebuild_helper(int pgo, const char* disc, char* err, size_t err_size)
{
    g_helper_path[0] = '\0';
    char path[1200];
    if (!join_path(path, g_build_dir, kScriptName) || std::strlen(path) >= 1100) {
        copy_cut(err, err_size, "Failed to form helper path.");
        return 0;
    }
    if (g_build_dir[0] == '\0' || !mkdir_p(g_build_dir)) {
        std::snprintf(err, err_size, "Failed to create build dir: %s", g_build_dir);
        return 0;
    }
    const std::string text = deferred_rebuild_script(pgo, disc, static_cast<long>(getpid()));
    std::FILE* f = std::fopen(path, "wb");
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::remove(path);
        std::snprintf(err, err_size, "Failed to write rebuild helper: %s", path);
        return 0;
    }
    std::strcpy(g_helper_path, path);
    return 1;
}

//---- The two jobs -----------------------------------------------------------------------------------
// A job that ends the setup lets its lock go: one that failed, and one that
// leaves the build to the deferred script. A build that succeeded keeps it
// for the relaunch, whose exec lets it go (the lock's descriptor is
// close-on-exec) once the new program is the one running.
static int job_end(int result)
{
    if (result == 0 || g_relaunch_is_helper) host_setup_lock_release();
    return result;
}

static int rebuild_job(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                       HostProgressFn progress, void* user)
{
    g_relaunch_is_helper = 0;
    copy_cut(err, err_size, "");
    if (!job_ground(err, err_size)) return 0;
    if (g_project_root[0] == '\0') {
        copy_cut(err, err_size, "Project root is not available.");
        return 0;
    }
    return schedule(0, disc, out, out_size, err, err_size, progress, user);
}

static int pgo_job(const char* disc, char* out, size_t out_size, char* err, size_t err_size, HostProgressFn progress,
                   void* user)
{
    g_relaunch_is_helper = 0;
    copy_cut(err, err_size, "");
    if (!job_ground(err, err_size)) return 0;
    if (g_cfg->cmake_target != nullptr && g_cfg->exe_basename != nullptr &&
        (g_project_root[0] != '\0' || discover_project_root()) && vandrosel_codegen_host_sources_missing(g_cfg)) {
        copy_cut(err, err_size, "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
        return 0;
    }
    if (disc == nullptr || *disc == '\0' || !path_is_file(disc)) {
        copy_cut(err, err_size, "Select a playable disc image before optimizing FMV.");
        return 0;
    }
    if (g_project_root[0] == '\0') {
        copy_cut(err, err_size, "Project root is not available.");
        return 0;
    }
    return schedule(1, disc, out, out_size, err, err_size, progress, user);
}

int host_rebuild_game(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      HostProgressFn progress, void* user)
{
    return job_end(rebuild_job(disc, out, out_size, err, err_size, progress, user));
}

int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      HostProgressFn progress, void* user)
{
    return job_end(pgo_job(disc, out, out_size, err, err_size, progress, user));
}

//---- The relaunch -------------------------------------------------------------------------------------
static void write_three(const char* q, const char* name, const char* text)
{
    char p[1200];
    if (q != nullptr && *q != '\0') write_sidecar_near_exe(q, name, text);
    write_line_file(name, text);
    if (g_project_root[0] != '\0' && join_path(p, g_project_root, name)) write_line_file(p, text);
}

void vandrosel_codegen_host_relaunch_or_exit(const char* disc, const char* relaunch_path)
{
    char relaunch[512];
    copy_cut(relaunch, sizeof relaunch, relaunch_path);
    if (relaunch[0] == '\0') {
        std::fputs("vandrosel-codegen: relaunch requested but no path\n", stderr);
        std::exit(1);
    }
    const char* q = g_exe_path[0] != '\0' ? g_exe_path : relaunch;
    if (disc != nullptr && *disc != '\0') write_three(q, "disc.cfg", disc);

    // The BIOS a generate translated is the one the new build carries;
    // without a generate in this run, the player's choice as it was made.
    char bios[1100] = "";
    bool have_bios = false;
    const char* chosen = g_job_bios_set ? g_job_bios : g_wizard_bios;
    const bool explicit_choice = g_job_bios_set || g_wizard_bios_explicit;
    if (chosen[0] != '\0' && absolutize_existing_file(bios, chosen)) {
        have_bios = true;
    } else if (explicit_choice) {
        char p[1200];
        char exe_dir[1100];
        if (dirname_copy(exe_dir, sizeof exe_dir, q) && join_path(p, exe_dir, "bios.cfg")) std::remove(p);
        std::remove("bios.cfg");
        if (g_project_root[0] != '\0' && join_path(p, g_project_root, "bios.cfg")) std::remove(p);
        if (g_build_dir[0] != '\0' && join_path(p, g_build_dir, "bios.cfg")) std::remove(p);
    } else {
        char line[1100], p[1200];
        if (read_line_file("bios.cfg", line, sizeof line) && absolutize_existing_file(bios, line))
            have_bios = true;
        else if (g_project_root[0] != '\0' && join_path(p, g_project_root, "bios.cfg") &&
                 read_line_file(p, line, sizeof line) && absolutize_existing_file(bios, line))
            have_bios = true;
    }
    if (have_bios) {
        std::strcpy(g_wizard_bios, bios);
        write_three(q, "bios.cfg", bios);
    }

    // The new build starts as a player starts it: the launcher's automation
    // script drove this window only, so it is not handed on.
    std::vector<std::string> env = host_child_environment();
    std::vector<const char*> envp;
    for (const std::string& e : env)
        if (e.compare(0, 11, "DOD_SCRIPT=") != 0) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    PlatSpawnOptions opt{};
    opt.envp = envp.data();
    opt.cwd = g_project_root[0] != '\0' ? g_project_root : nullptr;
    const char* helper_argv[] = {"/bin/sh", relaunch, nullptr};
    const char* exe_argv[] = {relaunch, "--launcher", nullptr};
    char log[1200];
    if (g_relaunch_is_helper) {
        std::fputs("vandrosel-codegen: starting deferred rebuild helper\n", stderr);
        opt.argv = helper_argv;
        if (g_build_dir[0] != '\0' && join_path(log, g_build_dir, "morvex_deferred_rebuild.log")) {
            opt.output = PLAT_OUTPUT_FILE;
            opt.output_path = log;
        } else {
            opt.output = PLAT_OUTPUT_INHERIT;
        }
    } else {
        std::fprintf(stderr, "vandrosel-codegen: relaunching %s\n", relaunch);
        opt.argv = exe_argv;
        opt.output = PLAT_OUTPUT_INHERIT;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    char why[256] = "";
    if (!g_relaunch_is_helper) {
        // The new build takes this process over (same terminal, same parent);
        // only when it cannot is it started beside this one.
        if (plat_process_exec(exe_argv, envp.data(), opt.cwd, why, sizeof why)) std::exit(1);   // not reached
        std::fprintf(stderr, "vandrosel-codegen: %s; starting it detached\n", why);
    }
    if (!plat_process_start_detached(&opt, why, sizeof why)) {
        std::fprintf(stderr, "vandrosel-codegen: could not start the relaunch: %s\n", why);
        std::exit(1);
    }
    std::exit(0);
}

//---- --setup-selfcheck --------------------------------------------------------------------------------
int overlay_cache_configured(const char* game_toml)
{
    std::FILE* f = game_toml != nullptr ? std::fopen(game_toml, "r") : nullptr;
    if (f == nullptr) return 0;
    int result = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (std::strncmp(p, "overlay_cache", 13) != 0) continue;
        p += 13;
        while (*p == ' ' || *p == '\t') p++;
        if (*p != '=') continue;
        p++;
        while (*p == ' ' || *p == '\t') p++;
        result = std::strncmp(p, "true", 4) == 0 ? 1 : 0;
    }
    std::fclose(f);
    return result;
}

static void json_string(const char* key, const char* value, bool last)
{
    std::printf("  \"%s\": \"", key);
    for (const char* p = value != nullptr ? value : ""; *p; p++) {
        if (*p == '\\' || *p == '"') std::putchar('\\');
        std::putchar(*p);
    }
    std::printf("\"%s\n", last ? "" : ",");
}

static void json_bool(const char* key, bool value)
{
    std::printf("  \"%s\": %s,\n", key, value ? "true" : "false");
}

// The disc the player plays: --disc on the command line, else the one
// disc.cfg remembers beside the program, else in the project root (a
// relative line is read against its file's folder). Empty when none.
static std::string selfcheck_disc(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc && argv != nullptr; i++)
        if (argv[i] != nullptr && std::strcmp(argv[i], "--disc") == 0 && argv[i + 1] != nullptr) return argv[i + 1];
    char exe[1100], dir[1100], file[1200], line[1100];
    std::vector<std::string> folders;
    if (plat_executable_path(exe, sizeof exe) > 0 && dirname_copy(dir, sizeof dir, exe)) folders.push_back(dir);
    if (g_project_root[0] != '\0') folders.push_back(g_project_root);
    for (const std::string& folder : folders) {
        if (!join_path(file, folder.c_str(), "disc.cfg") || !read_line_file(file, line, sizeof line)) continue;
        if (line[0] == '/') return line;
        char joined[1200];
        if (join_path(joined, folder.c_str(), line)) return joined;
    }
    return std::string();
}

void host_selfcheck_or_return(const CodegenHostConfig* config, int argc, char** argv)
{
    bool asked = false;
    for (int i = 1; i < argc && argv != nullptr; i++)
        if (argv[i] != nullptr && std::strcmp(argv[i], "--setup-selfcheck") == 0) asked = true;
    if (!asked) return;
    if (config == nullptr || config->cmake_target == nullptr || config->exe_basename == nullptr) {
        std::puts("{\"error\": \"no codegen host config linked\"}");
        std::fflush(stdout);
        std::exit(1);
    }
    g_cfg = config;
    if (g_project_root[0] == '\0' && !discover_project_root()) {
        std::puts("{\"error\": \"project root not found\"}");
        std::fflush(stdout);
        std::exit(1);
    }
    char dispatch[1200], toml[1200], crc[16];
    const char* rel = cfg_game_dispatch();
    const bool dispatch_present = join_path(dispatch, g_project_root, rel) && path_is_file(dispatch);
    const bool bios_present = bios_backends_missing() == 0;
    // A translation of another program than the player's disc is missing
    // too: start-up withdraws it and the launcher offers the setup again.
    char why[512];
    const bool foreign = host_translation_foreign(selfcheck_disc(argc, argv).c_str(), why, sizeof why) != 0;
    if (foreign) std::fprintf(stderr, "vandrosel-codegen: %s\n", why);
    const bool missing = !dispatch_present || !bios_present || foreign;
    std::snprintf(crc, sizeof crc, "0x%08X", 0x37157331u);
    std::puts("{");
    json_string("display_name", cfg_or(config->display_name, "Game"), false);
    json_string("project_root", g_project_root, false);
    json_string("expected_bios_stem", "SCPH1001", false);
    json_string("expected_bios_id", "SCPH-1001", false);
    json_string("expected_bios_crc32", crc, false);
    json_string("game_dispatch", rel, false);
    json_bool("game_dispatch_present", dispatch_present);
    json_bool("bios_backends_present", bios_present);
    json_bool("sources_missing", missing);
    json_bool("overlay_cache_configured",
              join_path(toml, g_project_root, "game.toml") && overlay_cache_configured(toml) != 0);
    g_tc_repair_note[0] = '\0';
    g_toolchain_bin[0] = '\0';
    refresh_active_toolchain();
    json_bool("toolchain_ready", host_toolchain_is_ready() != 0);
    json_string("toolchain_note", g_tc_repair_note, true);
    std::puts("}");
    std::fflush(stdout);
    std::exit(missing ? 2 : 0);
}

void vandrosel_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv)
{
    host_selfcheck_or_return(config, argc, argv);
}

}  // namespace codegen_host

//---- Entry points of the host start-up ------------------------------------------------------------------
int psx_game_codegen_translation_foreign(const char* disc, char* why, size_t why_size)
{
    return codegen_host::host_translation_foreign(disc, why, why_size);
}

int psx_game_codegen_setup_bios(char* bios, size_t bios_size, char* program, size_t program_size)
{
    if (!codegen_host::g_job_bios_set) return 0;
    char full[1100] = "";
    const char* b = codegen_host::g_job_bios;
    if (b[0] != '\0' && codegen_host::absolutize_existing_file(full, b)) b = full;
    codegen_host::copy_cut(bios, bios_size, b);
    codegen_host::copy_cut(program, program_size, codegen_host::g_exe_path);
    return 1;
}

void psx_game_codegen_forward_if_built(int* argc, char*** argv)
{
    if (argc == nullptr || argv == nullptr) return;
    codegen_host::vandrosel_codegen_host_forward_if_built(&codegen_host::kCodegenConfig, *argc, *argv);
}

namespace fs = std::filesystem;

int psx_game_codegen_builds_config(const char* config_path)
{
    if (config_path == nullptr || *config_path == '\0') return 1;
    codegen_host::host_state_reset(&codegen_host::kCodegenConfig);
    if (!codegen_host::discover_project_root()) return 1;
    const fs::path own = fs::path(codegen_host::g_project_root) /
                         codegen_host::cfg_or(codegen_host::kCodegenConfig.config_relpath, "game.toml");
    std::error_code ec;
    const bool same = fs::equivalent(fs::path(config_path), own, ec);
    return !ec && same ? 1 : 0;
}

int psx_game_codegen_setup_apply(MorvexLauncherCGameInfo* info)
{
    codegen_host::vandrosel_codegen_host_apply(info, &codegen_host::kCodegenConfig);
    return info != nullptr && info->generate != nullptr ? 1 : 0;
}

// relaunch_path is what the launcher recorded for the relaunch (its
// morvex_launcher_relaunch_exe answer, read by the host start-up).
void psx_game_codegen_relaunch_or_exit(const char* relaunch_path)
{
    codegen_host::vandrosel_codegen_host_relaunch_or_exit(codegen_host::g_job_disc, relaunch_path);
}
