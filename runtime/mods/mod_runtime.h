// mod_runtime.h - the mod runtime's session record: the package catalog with
// the player's selections, the committed and the last resolved plan, the
// sector indexes of the plan's disc writes and overlays, the session's
// identity, how far the session has got, the data plug-ins append to the disc
// and the context of the plug-in callback that is running.
//
// One record per process, created on the first `state()` call and destroyed
// at exit. It has no lock: start-up, the launcher, the session and every hook
// use it on the emulation thread, but for the launcher's PLAY, which commits
// on a job thread while the launcher's thread only draws and asks how far
// the commit has got (mod_launcher_provider.cpp).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods/mod_plugins.h"
#include "mods/mod_resolution.h"

struct CPUState;

namespace VandroselV4 {

/// Data sectors a plug-in appends beyond the disc: `count` stored sectors of
/// 2336 bytes (a Mode 2 sector without sync and header), owned by a resource
/// the committed plan keeps loaded.
struct ModDiscExtent {
    uint32_t start = 0;
    uint32_t count = 0;
    const uint8_t* sectors = nullptr;
};

/// A CD-DA track a plug-in appends: `count` raw 2352-byte sectors at `data`,
/// or, when `data` is null, read from the image starting at `source`.
struct ModCddaTrack {
    uint32_t start = 0;
    uint32_t count = 0;
    uint32_t source = 0;
    const uint8_t* data = nullptr;
};

using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;   ///< LBA -> positions in the plan

/// The session record, members in this order.
struct RuntimeMods {
    std::vector<ModDiscExtent> disc_extents;
    std::vector<ModCddaTrack> cdda_tracks;
    uint32_t disc_extent_start = 0;      ///< first LBA of the appended extents, 0 when none
    bool activating_plugins = false;     ///< only while the activation callbacks run
    ModPackageManager manager{std::filesystem::path()};
    ModResolution plan;                  ///< the committed plan; `ok` false until one is installed
    ModResolution preview_plan;          ///< the most recently resolved plan
    ModSectorIndex raw_write_index;
    ModSectorIndex user_write_index;
    ModSectorIndex raw_overlay_index;
    ModSectorIndex user_overlay_index;
    std::string game_id;
    /// What state.toml held for this session as far as this program knows
    /// (read at start-up, written by an installation): the selections the
    /// player has not changed since.
    std::string saved_state;
    std::string error;                   ///< the last error text; emptied by a successful installation
    std::string exe_sha256;              ///< lower-case hex of the executable image, or empty
    std::string disc_digest;             ///< measured from disc_path, or empty
    std::filesystem::path disc_path;
    std::filesystem::path effective_disc_path;   ///< the derived image standing in, empty when none
    uint32_t entry_pc = 0;               ///< physical address of the game's entry point
    bool initialized = false;            ///< catalog scanned and state.toml read by the last initialisation
    bool committed = false;
    bool exe_writes_handled = false;
    bool disc_patches_enabled = false;
    bool disc_plan_rejected = false;
    bool netplay_view_active = false;    ///< some features are in this player's own view only
    const ModResolution::Plugin* current_plugin = nullptr;   ///< whose callback runs, or null
    CPUState* current_cpu = nullptr;     ///< the running hook's guest context, or null
    bool finish_requested = false;       ///< a plug-in ends the current function-entry chain
    bool exe_writes_rejected = false;    ///< the executable writes were refused for this session
    bool rejection_told = false;         ///< the player was shown that the committed plan did not apply
    bool plugins_activated = false;      ///< the committed plan's plug-ins were activated for the session
    uint64_t plan_changes = 0;           ///< plan changes the netplay glue counted (a clearing for a vanilla session)
    bool disc_rejection_told = false;    ///< the same for a rejection at a sector read
    /// What a start left out (root/left_out.toml): package id -> the id of
    /// the package whose guard failed, under the selections whose state
    /// text has the digest left_out_selections.
    std::map<std::string, std::string> left_out;
    std::string left_out_selections;
};

/// A guest function override a plug-in registered; the plan's activation
/// installs those of active plug-ins.
struct FunctionOverridePlugin {
    std::string name;          ///< as registered: "<plug-in id>:<label>" or a bare id
    std::string plugin_id;     ///< name up to its first colon
    uint32_t address = 0;      ///< guest address as given
    int (*function)(CPUState*) = nullptr;
    uint32_t expected[4] = {};
    uint32_t expected_count = 0;
    int32_t cycles = 0;        ///< > 0 charged after a handled call; 0 none; -1 accounts its own time
    bool installed = false;
};

//---- hook tables (mod_runtime_hooks.cpp) ------------------------------------------------------------
/// Empties the plug-in hook tables and the PCM list (the game's netplay hooks
/// and the override registrations stay) and publishes the counts.
void clear_function_entry_hooks();
/// Publishes the function-entry count from both entry tables.
void update_function_entry_count();
/// The override registrations, in registration order.
std::vector<FunctionOverridePlugin>& function_override_plugins();
/// Clears the tables, then, when the record is initialised and the
/// committed plan is ok, fills them from the registries for the plan's
/// plug-ins in plan order, sorts them, publishes the counts and installs the
/// SPU's PCM overlay when any plug-in mixes audio.
void mod_runtime_build_hook_tables();
/// Records a game netplay hook once per (address, entry, filter); returns 1.
int register_game_netplay_hook(uint32_t address, ModEntryCallback entry, ModFilterCallback filter);
/// The wrapper through which installed overrides run, in their plug-in's context.
int invoke_package_override(CPUState* cpu, int (*fn)(CPUState*), void* plugin);

/// Forgets every live option value (start-up, plan installation, netplay glue).
void reset_live_option_overrides();

/// The record, created on first use.
RuntimeMods& state();

//---- start-up, commit and installation (mod_runtime.cpp) ----------------------------------------------
/// The per-user folder for local application data: LOCALAPPDATA when set and
/// not empty, else XDG_CACHE_HOME, else $HOME/.cache, else the temporary folder.
std::filesystem::path local_app_data_folder();
/// Puts plan in force: the hooks, package overrides, hook context, disc services and live option
/// overrides of the plan before are cleared, the plan's disc indexes built (timed as a launch step
/// when timed), and the disc to mount becomes disc (empty: the image as picked).
void put_plan_in_force(RuntimeMods& s, ModResolution plan, const std::filesystem::path& disc, bool timed);
/// The working folder of media preparation: local_app_data_folder()/vandrosel/imports.
std::filesystem::path media_imports_folder();
/// Reports progress to the thread's active progress callable; false (with
/// "Preparation canceled." in *error when given) when it asks to stop.
bool preparation_continues(float fraction, const std::string& label, std::string* error);
/// Measures the disc when needed and runs the catalog's media preparation.
bool mod_runtime_prepare_resources(const std::filesystem::path& image, std::string* error);
/// Installs a resolved plan: checks, state.toml (save_selections), then the
/// plan replaces the committed one. A failure leaves the committed plan in
/// force and copies the record's error to *error (when given).
bool install_plan(RuntimeMods& record, ModResolution plan, bool save_selections, bool netplay_checks,
                  std::string* error);
/// mod_runtime_commit with `progress` as the thread's progress callable.
bool mod_runtime_prepare_for_launcher(const std::filesystem::path& image, std::string* error,
                                      const ModProgressCallback& progress);
/// Always false: there is no cache of prepared content.
bool mod_runtime_try_prepare_cached(const std::filesystem::path& image);
/// A judgement of one texture-pack folder, cached by texture game id and folder.
struct TextureInstallStatus {
    bool ok = false;
    std::string message;
};
/// Key: texture game id, '\n', pack folder as UTF-8. Lives for the process.
std::map<std::string, TextureInstallStatus>& texture_install_status();
/// Whether every texture-pack resource of the feature holds a usable pack
/// (`force`: ask the validator again instead of the cache).
bool texture_install_check(const ModPackage& package, const std::string& feature, std::string* error, bool force);
/// Keys ("<package>/<feature>") of features whose plug-in forced vertical
/// sync off during this process (mod_runtime_services.cpp).
std::set<std::string>& vsync_forced_features();
/// The fingerprint both netplay peers agreed on, or empty.
void mod_runtime_set_session_plan_fp(const std::string& fp);
const std::string& mod_runtime_session_plan_fp();
/// Whether a plan's resource has loaded media and a 64-character SHA-256.
bool verified_resource(const ModResolution::Resource& resource);
/// True when no package of the plan isolates its save states, or the plan
/// is verified (resolved, a lower-case 64-digit fingerprint, every resource
/// verified); else false with the reason, naming the first resource that is
/// not and what to switch off (mod_runtime.cpp).
bool isolated_plan_verified(const ModResolution& plan, std::string* error);
/// SHA-256 (hex) over the fixed-immediates header, the scope, a line feed
/// and the 64 selectors (mod_runtime_scope.cpp).
std::string fixed_immediates_digest(const std::string& scope);

/// Hands netplay negotiation the catalog, resolver and runtime operations
/// (mod_runtime_netplay.cpp); the runtime's start-up calls it.
void mod_runtime_install_netplay_services();

//---- executable writes (mod_runtime_exe.cpp) ------------------------------------------------------------
/// Stores one main_exe write's bytes into guest RAM and marks them as changed code.
void apply_main_write(const ModResolution::Write& write);
/// Tells the player, through the host's notice hook and once per committed
/// plan and kind of change (executable, or disc writes and overlays), that
/// the package whose guard failed was not applied, nor the others whose
/// changes of that kind went with it.
void tell_plan_rejected(RuntimeMods& mods, const std::string& package_id, bool disc);

/// The name the Mods page shows for a package: its name, else its id.
std::string package_name(const ModPackage& pkg);
/// The package id names as the plan holds it, else as the catalog's
/// selection does; null when neither knows it.
const ModPackage* plan_or_catalog_package(const ModPackageManager& mods, const ModResolution& plan,
                                          const std::string& id);

//---- what a start left out (mod_runtime_left_out.cpp) ---------------------------------------------------
/// The notice of a rejection: the package whose guard failed, then every
/// other package with changes of that kind (disc: disc writes and overlays,
/// else executable writes), by name; records them in root/left_out.toml.
std::string left_out_notice(RuntimeMods& mods, const std::string& failed_package_id, bool disc);
/// Reads root/left_out.toml (start-up, once the selections are read).
void left_out_load(RuntimeMods& mods);
/// A plan went in whole: the record ends.
void left_out_forget(RuntimeMods& mods);
/// The Mods page's mark for a package a start left out under the current
/// selections, or empty.
std::string left_out_mark(const RuntimeMods& mods, const std::string& package_id);

/// The committed plan's fingerprint (empty when nothing is committed).
const std::string& mod_runtime_fingerprint();
/// The catalog's root folder.
const std::filesystem::path& mod_runtime_root();

/// The progress callable of the preparation running on this thread, or null.
extern thread_local const ModProgressCallback* active_prepare_progress;

}  // namespace VandroselV4

/// Called while a plug-in reads a whole file from the disc, so a watchdog
/// sees progress; null when none is set.
extern void (*g_progress_hook)(void);
/// Shows the player a line about the committed plan (the host's toast), or null.
extern void (*g_notice_hook)(const char* text);
