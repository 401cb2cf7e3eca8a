// psx_codegen_host.h - what host start-up needs of native code provisioning:
// the setup host's chance to take the process over, the relaunch after a
// rebuild, the overlay start-up worker that prepares the overlay shard cache
// while the launcher is up, and the BIOS modules built from retail dumps.
//
// The setup host (runtime/codegen/setup) answers the first three,
// runtime/codegen/overlay_startup_worker.cpp the worker and
// runtime/codegen/psx_bios_module.cpp the BIOS modules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct PsxBiosBackend;

// Lets the setup host take the process over when it applies (--setup-selfcheck);
// it may end the process itself, otherwise it returns. Main thread.
void psx_game_codegen_forward_if_built(int* argc, char*** argv);

// 1 when the setup host builds the title of this configuration: none is
// given, no project root is found, or it is the project root's own title
// configuration; 0 for another title's (its translations are not the
// project's to generate). Clears the setup host's state, as
// psx_game_codegen_setup_apply does before it fills the record. Main thread.
int psx_game_codegen_builds_config(const char* config_path);

// Returns 1 when the game's translation linked into this program was made
// from another program than the boot EXE of disc (a generate from another
// build's disc under the title's serial): start-up withdraws it when that
// disc plays, so the setup is offered again. why receives one line for the
// player (cut to why_size). Returns 0 for an empty or unreadable disc and
// for a program without translated records. Main thread.
int psx_game_codegen_translation_foreign(const char* disc, char* why, size_t why_size);

struct MorvexLauncherCGameInfo;   // psx_launcher.h
// Fills the launcher description's setup job slots; 1 when it installed a
// setup job (the setup host can regenerate and rebuild). Main thread.
int psx_game_codegen_setup_apply(MorvexLauncherCGameInfo* info);

// Starts the rebuilt program (relaunch_path may be empty) and ends this
// process; returns only when that is not possible. Main thread.
void psx_game_codegen_relaunch_or_exit(const char* relaunch_path);

// The BIOS a setup job of this process compiled into the program it built.
// Returns 1 with its absolute path in bios (empty for the bundled BIOS) and
// the built program's path in program (empty when unknown), or 0 when no
// generate succeeded. Texts are cut to their buffers. Main thread, after the
// launcher.
int psx_game_codegen_setup_bios(char* bios, size_t bios_size, char* program, size_t program_size);

// What start-up hands the overlay start-up worker (copies: the worker runs
// beside the launcher).
struct OverlayWorkerInputs {
    char**                argv = nullptr;        // argv[0] locates the executable's folder
    std::filesystem::path project_dir;           // the title configuration's project root
    std::string           game_id;
    bool                  capture_history = false;
    std::string           capture_persist_dir;   // project-relative
    uint32_t              config_hash = 0;       // overlay_codegen_config_hash of the title
    std::vector<uint32_t> native_block;
    std::string           backend;               // empty when not given
    std::string           game_toml_arg;         // the configuration's absolute path (as read), empty when none
    bool                  has_cmd = false;
    bool                  has_cmd_tcc = false;
    std::string           cmd_tcc;
    std::string           cmd;
};

// The worker's body, run on its own thread; throws std::exception on a
// failure that must end the run (start-up rethrows it at the join).
void overlay_startup_worker(const OverlayWorkerInputs& inputs);

//---- BIOS modules from retail dumps ----------------------------------------------------------------
// Main thread (start-up, or the launcher's setup worker). Paths are UTF-8.

// The label ("SCPH-1001", ...) of the known retail dump with this CRC-32 when
// size is 524,288 bytes; null otherwise.
const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size);
// 1 when modules can be built and cached for the executable's folder
// exe_dir (a bundled backend exists, the folder is not empty, a toolchain
// is found); 0 otherwise.
int psx_bios_module_supported(const char* exe_dir);
// 1 when the file is a known retail dump whose module is ready for exe_dir
// (nothing to build first: a module beside a mark a crash left is built
// again); 0 otherwise.
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir);
// The registered backend for the dump at bios_path, built (when
// build_allowed) and loaded as needed; null with the reason in err (cut to
// err_cap, NUL-terminated) when there is none.
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int build_allowed,
                                              char* err, size_t err_cap);
// Receives the progress of a module build (fraction 0..1 and a line of text).
typedef void (*PsxBiosModuleProgressFn)(void* ctx, float fraction, const char* text);
// Installs the process-wide progress sink; null removes it.
void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* ctx);
