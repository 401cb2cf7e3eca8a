// overlay_worker_inputs.h - what the overlay start-up worker takes from a
// title configuration, filled in one place for the program's start-up and
// for psx-harness's --overlay-worker (which does not link host start-up).
#pragma once

#include <string>

#include "config_hash.h"
#include "config_types.h"
#include "psx_codegen_host.h"

// The worker's inputs for cfg; argv is left to the caller. The compile
// command is handed the configuration by the absolute path the program read
// it from: the compile child runs in the project folder, where the --game
// text as typed (relative to the folder the program was started in) names
// another file or none.
inline OverlayWorkerInputs overlay_worker_inputs_from_title(const VandroselV4::GameConfig& cfg)
{
    const VandroselV4::RuntimeConfig& rt = cfg.runtime;
    OverlayWorkerInputs in;
    in.project_dir = cfg.project_root;
    in.game_id = cfg.id;
    in.capture_history = rt.overlay_capture_history;
    in.capture_persist_dir = rt.overlay_capture_persist_dir;
    in.config_hash = VandroselV4::overlay_codegen_config_hash(cfg);
    in.native_block = rt.overlay_native_block;
    in.backend = rt.overlay_backend;
    in.game_toml_arg = cfg.config_path.string();
    in.has_cmd = rt.has_overlay_autocompile_cmd;
    in.has_cmd_tcc = rt.has_overlay_autocompile_cmd_tcc;
    in.cmd_tcc = rt.overlay_autocompile_cmd_tcc;
    in.cmd = rt.overlay_autocompile_cmd;
    return in;
}
