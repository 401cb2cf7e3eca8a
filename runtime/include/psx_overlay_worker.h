// psx_overlay_worker.h - the pieces of the overlay start-up worker
// (overlay_startup_worker, psx_codegen_host.h) that tests reach one by one:
// where the capture store lives, the toolchain's compiler.txt and the
// default compile command.
//
// The worker's thread only, before the game starts.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

// What the default compile command is made of.
struct OverlayWorkerPaths {
    std::filesystem::path exe_dir;        // the running executable's folder
    std::filesystem::path tooldir;        // exe_dir / "overlay_toolchain"
    std::filesystem::path python;         // tooldir / "python" / "bin" / "python3"
    std::filesystem::path capture_file;
    std::string           game_toml_arg;  // the configuration's absolute path; empty: "game.toml"
    std::string           gcc_path;       // compiler.txt's compiler; empty: gcc from PATH
};

// The capture file: PSX_OVERLAY_CAPTURES, else PSX_OVERLAY_CAPTURE_ROOT /
// game id / "overlay_captures.json" (from the environment, else the first
// environment file that sets either: project_dir's ".vandrosel.env" and
// ".env", then ".vandrosel.env" beside the executable and in up to seven
// folders above it), relative values against the folder that set them;
// else exe_dir / "overlay_captures.json".
std::filesystem::path overlay_worker_capture_file(const std::filesystem::path& project_dir,
                                                  const std::filesystem::path& exe_dir, const std::string& game_id);
// The game id as one path component: letters, digits and '-' kept, any
// other character '_', "UNKNOWN" when empty.
std::string overlay_worker_path_component(const std::string& game_id);
// compiler.txt's first line without trailing line ends and spaces, when it
// names something that exists; else empty.
std::string overlay_worker_read_compiler_txt(const std::filesystem::path& tooldir);

// The default command for "gcc" or "tcc": as the argument vector the job
// runs, and as text (paths in double quotes) for logs.
std::vector<std::string> overlay_default_autocompile_argv(const OverlayWorkerPaths& paths, const std::string& compiler);
std::string default_autocompile_cmd(const OverlayWorkerPaths& paths, const std::string& compiler);
std::string quote_arg(const std::string& text);   // the text between two double quotes, nothing escaped

// Tests: the executable's folder the worker uses (empty: the real one).
void overlay_startup_worker_set_exe_dir_for_test(const std::filesystem::path& dir);
