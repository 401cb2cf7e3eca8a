// mod_runtime.h - the mod runtime's session record: the package catalog with
// the player's selections, the committed and the last resolved plan, the
// sector indexes of the plan's disc writes and overlays, the session's
// identity, how far the session has got, the data plug-ins append to the disc
// and the context of the plug-in callback that is running.
//
// One record per process, created on the first `state()` call and destroyed
// at exit. It has no lock: start-up, the launcher, the session and every hook
// use it on the emulation thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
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

/// The record, created on first use.
RuntimeMods& state();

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
