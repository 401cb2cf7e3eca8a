// codegen_setup_host.h - the setup host's ground: the per-game record, the
// host's fixed-size state, the discovery of the project, the recompiler's
// tool, the build folder, Python, the player's BIOS and disc choice, the
// portable cmake/clang pack (search, health probe, version rule,
// activation) and the installation, repair and update of packs.
//
// The module is procedural on purpose: process-global text buffers of fixed
// capacity, functions that return 1 for success and 0 for failure, and error
// texts written into buffers the caller passes with their size. It has no
// lock of its own: the host start-up thread, the launcher's thread, its
// single setup-job worker and its toolchain update check take turns, one
// call at a time. The child-environment overlay, which every spawn reads,
// has its own lock, and so do the cancels of the update check and of the
// pack download.
//
// Nothing here goes through a command shell: every external program is
// started from an argument vector (plat_process_spawn), removals and links
// are file-system calls, and a folder is removed recursively only once it has
// been verified as a real (not linked) pack folder or the host's own scratch
// folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "psx_launcher.h"

struct PlatLock;

namespace codegen_host {

//---- The per-game record -------------------------------------------------------------------------
// Every field points at a constant string; null (or empty, except for the two
// help texts) takes the default.
struct CodegenHostConfig {
    const char* display_name;
    const char* env_project_root;
    const char* env_build_dir;
    const char* env_force_setup;
    const char* cli_relpath;
    const char* root_marker;
    const char* config_relpath;
    const char* game_dispatch;
    const char* build_dir_name;
    const char* cmake_target;
    const char* exe_basename;
    const char* help_rebuild;
    const char* help_generate_only;
};

extern const CodegenHostConfig kCodegenConfig;   // codegen_setup.cpp

// One disc of the roster handed to the launcher: number from 1, no label,
// the path in g_disc_paths.
using DiscRosterEntry = MorvexLauncherCDiscEntry;
static_assert(sizeof(DiscRosterEntry) == 24, "a roster entry is 24 bytes");

enum { HOST_MAX_DISCS = 8 };

//---- Host state (one per process; capacities include the terminating zero) --------------------------
extern const CodegenHostConfig* g_cfg;
extern char g_project_root[1024];
extern char g_cli_path[1100];
extern char g_game_toml[1100];
extern char g_build_dir[1100];
extern char g_exe_path[1100];
extern char g_helper_path[1100];
extern char g_python[512];
extern char g_cmake[512];
extern char g_display[128];
extern char g_cmake_target[256];
extern char g_exe_basename[256];
extern char g_toolchain_bin[1400];
extern char g_cli_toolchain_bin[1400];
extern int g_ready;
extern int g_relaunch_is_helper;
extern char g_wizard_bios[1100];
extern int g_wizard_bios_explicit;
extern char g_wizard_discs[HOST_MAX_DISCS][1024];
extern int g_wizard_disc_count;
extern char g_disc_paths[HOST_MAX_DISCS][1024];
extern DiscRosterEntry g_disc_roster[HOST_MAX_DISCS];
extern int g_num_discs;
extern char g_tc_repair_note[320];
extern char g_loop_breaker_note[1024];

// The record's fields with their defaults: a null (or, for the dispatch
// file, empty) field takes the default.
const char* cfg_game_dispatch(void);
const char* cfg_help_rebuild(void);
const char* cfg_help_generate_only(void);

// Installs cfg (null: kCodegenConfig) and copies its display name, target
// and executable base name into the host state; clears every path and lets
// the setup's lock go.
void host_state_reset(const CodegenHostConfig* cfg);

//---- Child-environment overlay ---------------------------------------------------------------------
// Variables the host sets for its children (the activated toolchain). The
// process environment is never written, so no other thread's getenv races a
// change; the host's own reads go through host_getenv, which sees the overlay
// first. Any thread.
void host_env_set(const char* name, const char* value);
// The overlay's value, else the process environment's; empty when unset.
// found (may be null) tells whether the variable is set at all.
std::string host_getenv(const char* name, bool* found = nullptr);
// The environment a child gets: the process's with the overlay applied, plus
// extra "NAME=value" entries (replacing those names).
std::vector<std::string> host_child_environment(const std::vector<std::string>& extra = {});
// Drops every overlay entry (tests, and a fresh host).
void host_env_clear(void);
// The null-terminated pointer array a spawn takes over env's entries (which
// must outlive it).
std::vector<const char*> host_envp(const std::vector<std::string>& env);
// The full path of an executable file name along the host's PATH (first
// hit); empty when none. An empty entry is the current folder, unless
// absolute_only, which also skips relative entries (the answer then does not
// depend on the current folder).
std::string host_search_path(const char* name, bool absolute_only);

//---- Shared helpers ---------------------------------------------------------------------------------
// Copies src (null reads as empty) into a fixed buffer, cut to fit; nothing
// when the buffer is null or empty.
void copy_cut(char* out, size_t size, const char* src);
// v unless it is null or empty, else def.
const char* cfg_or(const char* v, const char* def);
int dirname_copy(char* out, size_t size, const char* path);
int join_path(char* out, const char* left, const char* right);   // out: 1,200 bytes
int join_path_n(char* out, size_t size, const char* left, const char* right);
int mkdir_p(const char* path);
int read_line_file(const char* path, char* buf, size_t size);
int write_line_file(const char* path, const char* text);
int write_sidecar_near_exe(const char* exe, const char* name, const char* text);
int json_get_string(const char* line, const char* key, char* out, size_t size);
int path_is_file(const char* path);
int path_is_dir(const char* path);
int path_is_symlink(const char* path);
int path_exists_nofollow(const char* path);

// Runs argv (null-terminated) with the child environment (plus extra) and
// waits without limit; output to the caller's streams, or to output_path when
// given. 0 only when the program cannot be started.
int run_cmdline_wait(const char* const* argv, int* exit_code, const char* output_path = nullptr,
                     const std::vector<std::string>& extra_env = {});
// Runs argv with its output on a pipe and keeps its first line (CR dropped,
// at most size - 1 characters); waits at most 8,000 ms, then kills the
// child's group. 1 when the line is non-empty.
int capture_cmd_first_line(const char* const* argv, char* out, size_t size);

//---- Project, interpreter and paths ------------------------------------------------------------------
int discover_project_root(void);
// The program file whose folder the discovery walks up from: null (the
// default) is the running program; the tests name one in a tree of theirs,
// away from the checkout the test program is built in.
void host_set_discovery_executable(const char* path);
int looks_like_project_root(const char* dir);
int walk_up_for_project_root(const char* dir);
int try_halvesk_src_current(const char* dir);
int resolve_cli_path(const char* root, char* out);   // out: 1,100 bytes
int resolve_build_paths(void);
int find_python(void);
int python_exe_under_py_root(const char* dir, char* out, size_t size);
int absolutize_existing_file(char* out, const char* path);   // out: 1,100 bytes
int host_persist_setup(void* user, const char* disc, const char* bios);
int host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios);
int load_game_toml_disc_roster(void);
int host_preflight_project_root(char* err, size_t err_size);
// The temporary folder the host uses (TMPDIR, else /tmp), without a
// trailing separator.
std::string host_temp_folder(void);

//---- Portable toolchain --------------------------------------------------------------------------------
enum { TC_PATH = 1400, TC_MAX_BASES = 12 };
extern const char* const kToolchainAsset;   // "cmake-clang-v1-linux-x64.zip"
extern const char* const kToolchainMinVersion;   // "1.0.14"

// The cache bases in search order, duplicates (same canonical folder) removed.
int collect_toolchain_cache_bases(char bases[TC_MAX_BASES][TC_PATH]);
// The brand base: the first base whose path contains "halvesk", else the first.
int toolchain_brand_base(char* out, size_t size);
int resolve_toolchain_bin(char* out, size_t size);
int resolve_toolchain_bin_under(const char* dir, char* out, size_t size);
int unwrap_toolchain_pack_root(const char* dir, char* out, size_t size);
int pack_root_has_cmake_direct(const char* dir);
int find_cmake(void);
int cmake_path_runs(const char* exe);
int toolchain_bin_is_healthy(const char* bin);
int host_portable_cmake_ready(void);
// The system's toolchain: cmake and a C compiler (gcc, cc or clang, in this
// order) found along PATH, as full paths. 1 when both are there.
int find_system_toolchain(char* cmake, size_t cmake_size, char* cc, size_t cc_size);
// The health probe for the system's toolchain: both run with --version and
// the compiler compiles and links a program that does nothing. A machine
// with them builds the program without a portable pack.
int host_system_toolchain_ready(void);
// Whether the system's toolchain counts at all (1, the default). The tests
// of the portable pack's own paths set 0, as on a machine without one.
void host_set_system_toolchain_allowed(int allowed);
int read_pack_version(const char* root, char* out, size_t size);   // 64 bytes
int toolchain_min_version_off(void);
int active_toolchain_meets_min(void);
int version_cmp(const char* a, const char* b);
int activate_toolchain_path(void);
int activate_installed_pack_root(const char* root);
int write_project_toolchain_stamp(const char* bin);
int clear_project_toolchain_stamp(void);
int junction_dir(const char* link, const char* target);
// Clears g_toolchain_bin, resolves it again and exports it when found.
void refresh_active_toolchain(void);
// A real folder (not a link) that holds bin/cmake and the version stamp.
int path_is_real_pack_folder(const char* dir);

//---- Install, repair and update ------------------------------------------------------------------------
typedef void (*HostProgressFn)(void* user, float fraction, const char* text);
// Calls progress when there is one.
void report_progress(HostProgressFn progress, void* user, float fraction, const char* text);

int host_ensure_toolchain_with_progress(int mode, const char* zip, char* err, size_t err_size,
                                        HostProgressFn progress, void* user);
int host_toolchain_is_ready(void);
// The update check. Without an installed pack it asks nothing (no update
// can be available). It may run on a thread of its own while no other
// toolchain operation runs; host_toolchain_update_cancel, from any thread,
// stops the request it is waiting for and the check then reports no update.
int host_toolchain_update_available(char* local, size_t local_size, char* remote, size_t remote_size);
void host_toolchain_update_cancel(void);
const char* host_toolchain_repair_note(void);
// Stops the pack download of the toolchain operation now running (a
// toolchain job's, or a generate's or rebuild's that needs a pack), from any
// thread: its curl ends at once, the work folder goes and the operation
// fails with "Toolchain download cancelled.". A cancel that comes before the
// operation began is not seen by it (each operation starts uncancelled), so a
// caller repeats it until the operation has returned.
void host_toolchain_download_cancel(void);
// Removes the work folders "vandrosel-tc-<pid>" in the temporary folder that
// no run of this program holds: the process named is gone, or is not this
// program (a pid used again). A link is removed as a link; nothing is
// followed. A start of the setup host calls it.
void host_sweep_stale_download_folders(void);

// The pack download's limits; the tests shorten them. Null restores the
// defaults: 1 GiB, 30 s, 3 retries, 2,000 ms, 7,200 s, 16,384 bytes a
// second from 30 s on. The last three fields at 0 check nothing.
struct HostDownloadLimits {
    uint64_t pack_max_bytes;   // the pack is refused past this size
    int stall_seconds;         // given up below 1,024 bytes a second for this long
    int retries;               // further tries after a time-out or a server's passing trouble
    int retry_delay_ms;
    int total_seconds;                  // the whole download, every try included, ends after this long
    uint32_t min_average_bytes_per_s;   // a try that averages less than this is given up ...
    int average_after_seconds;          // ... once it has run this long
};
void host_set_download_limits(const HostDownloadLimits* limits);

int host_install_toolchain_from_zip(const char* zip, HostProgressFn progress, void* user, char* err,
                                    size_t err_size);
int host_download_and_install_toolchain(HostProgressFn progress, void* user, char* err, size_t err_size);
int harvest_store_python_toolchain(int copy);
int migrate_legacy_vandrosel_toolchain(void);
int heal_broken_toolchain_pointers(void);
int discard_unhealthy_active_toolchain(void);
int host_local_toolchain_version(char* buf, size_t size);
int host_remote_toolchain_version(char* buf, size_t size);
int path_is_toolchain_latest_leaf(const char* path);
int path_is_under_dir(const char* path, const char* dir);
// The sanitised folder name of a stamp version ("offline" for none).
void sanitize_toolchain_tag(const char* version, char* out, size_t size);

}  // namespace codegen_host

//---- Generate and the launcher's record ------------------------------------------------------------------
namespace codegen_host {

// Fills the launcher's game record from config: the setup fields, the help
// text and the job callbacks (see the field table in host_generate.cpp).
void vandrosel_codegen_host_apply(MorvexLauncherCGameInfo* info, const CodegenHostConfig* config);
// The generate job (setup-job worker): 1 with the disc in out; 0 with the
// reason in err.
int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                          HostProgressFn progress, void* user);
int vandrosel_codegen_host_sources_missing(const CodegenHostConfig* config);
// Returns 1 when the game's translation linked into this program was made
// from another program than the boot EXE of disc (the title's EXE, else the
// one SYSTEM.CNF names): start-up withdraws it when that disc plays, so the
// setup is not finished for it. why (may be null) receives one line for the
// player. Returns 0 for an empty or unreadable disc and for a program
// without translated records.
int host_translation_foreign(const char* disc, char* why, size_t why_size);
int bios_backends_missing(void);
const char* host_loop_breaker_note(void);
void host_clear_generate_stamp(void);
// Searches the project and the built executable's folders for a retail
// SCPH-1001 dump; 1 with its absolute path in out (1,100 bytes).
int find_retail_bios_dump(char* out);
// The recompiler's per-line handlers. note holds two 480-byte halves: the
// last line and the last error line.
enum { CLI_NOTE_HALF = 480 };
void handle_progress_line(const char* line, HostProgressFn progress, void* user);
void cli_tail_note(char* note, const char* line);
// What a job keeps of the CLI's texts (a JSON line's message, else the line)
// beside the note: the last kCliTailLines, and the first lines that say why a
// build failed: up to kCliFirstErrors naming an error (the word "error" or
// "fatal", "No such", "Not a directory"; a "[n/m]" step line names none),
// and the first step the build reported failed ("FAILED: <output>") with
// its command line.
enum { kCliTailLines = 6, kCliFirstErrors = 3 };
struct CliJobLines {
    std::vector<std::string> tail;
    std::vector<std::string> first_errors;
    std::string failed_step, failed_command;
    bool command_next = false;   // the text after a FAILED: line is its command
};
void cli_job_lines_add(CliJobLines* lines, const char* text);
// Runs the CLI (argv, null-terminated) from the project root with its output
// on a pipe: every line goes to handle_progress_line and cli_tail_note (note
// holds twice CLI_NOTE_HALF bytes, cleared first) and, when lines is not
// null, to cli_job_lines_add; log_path (may be null) receives the texts line
// by line as they come. The exit code, or -1 when it could not start.
int run_cli_job(const char* const* argv, HostProgressFn progress, void* user, char* note, CliJobLines* lines,
                const char* log_path);
// The last disc a setup job ran on (written into disc.cfg by the relaunch).
extern char g_job_disc[1024];
// The BIOS the last successful generate translated (its absolute path, empty
// for the bundled one) and whether one ran: what the rebuilt program carries,
// so the player's choice from then on.
extern char g_job_bios[1100];
extern int g_job_bios_set;

//---- Rebuild script, relaunch and self-check ---------------------------------------------------------------
// The setup's lock, <build>/vandrosel_rebuild.lock: one generate, build and
// relaunch of a build folder at a time. Taking it again in the process that
// holds it gives 1 at once; another holder (another launcher, or the build
// of one that was killed, which holds it to its end) gives 0 with the
// message for the player in err (also written to standard error). A folder
// that takes no lock (not writable) gives 1 without one, as before there was a
// lock. The jobs' children hold it too (run_cli_job); the relaunch's exec
// and the end of this process let it go. Setup-job worker and start-up
// thread, one at a time.
int host_setup_lock_take(char* err, size_t err_size);
void host_setup_lock_release(void);
const PlatLock* host_setup_lock(void);   // null when this process holds none
int host_rebuild_game(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      HostProgressFn progress, void* user);
int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      HostProgressFn progress, void* user);
// Removes <program>.previous, the second name a rebuild keeps of the program
// it replaces, when a rebuild ended without removing it (the launcher was
// ended during the build): only beside the program running now, and only
// while no rebuild holds the build folder's lock. 1 when it was removed.
int host_drop_stale_previous(void);
// Writes <build>/morvex_deferred_rebuild.sh (g_helper_path); 1 when written.
int write_deferred_rebuild_helper(int pgo, const char* disc, char* err, size_t err_size);
// The text of that script (tests compare it byte for byte).
std::string deferred_rebuild_script(int pgo, const char* disc, long parent_pid);
// Quotes text for a POSIX shell: in single quotes, each ' written as '\''.
std::string shell_single_quote(const char* text);
// 1 when name is one file-name component of [A-Za-z0-9._-] not starting with '.'.
int published_name_ok(const char* name);
// Starts the script (after a rebuild job) or the recorded executable with
// --launcher, detached, and ends the process; relaunch_path is the path the
// launcher recorded (empty: exit code 1).
[[noreturn]] void vandrosel_codegen_host_relaunch_or_exit(const char* disc, const char* relaunch_path);
void vandrosel_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv);
void host_selfcheck_or_return(const CodegenHostConfig* config, int argc, char** argv);
// 1 when the last overlay_cache line of game.toml at path sets it to true.
int overlay_cache_configured(const char* game_toml);

}  // namespace codegen_host
