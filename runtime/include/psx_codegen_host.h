// psx_codegen_host.h - what host start-up needs of native code provisioning:
// the setup host's chance to take the process over, the relaunch after a
// rebuild, and the overlay start-up worker that prepares the overlay shard
// cache while the launcher is up.
//
// Until native code provisioning exists runtime/standin/standin_codegen.cpp
// answers for it: the setup host never takes over, a relaunch cannot start,
// and the worker has nothing to prepare.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Lets the setup host take the process over when it applies (--setup-selfcheck);
// it may end the process itself, otherwise it returns. Main thread.
void psx_game_codegen_forward_if_built(int* argc, char*** argv);

// Starts the rebuilt program (relaunch_path may be empty) and ends this
// process; returns only when that is not possible. Main thread.
void psx_game_codegen_relaunch_or_exit(const char* relaunch_path);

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
    std::string           game_toml_arg;         // the --game text, empty when absent
    bool                  has_cmd = false;
    bool                  has_cmd_tcc = false;
    std::string           cmd_tcc;
    std::string           cmd;
};

// The worker's body, run on its own thread; throws std::exception on a
// failure that must end the run (start-up rethrows it at the join).
void overlay_startup_worker(const OverlayWorkerInputs& inputs);
