// overlay_startup_worker.cpp - the overlay start-up worker: everything
// native overlay execution needs, prepared while the launcher is up.
//
// Host start-up runs overlay_startup_worker on its own thread when the title
// uses guest overlays and joins it before the game starts; the join is the
// only synchronisation, so everything configured here (capture store,
// loader, compile job, code provider) is in place before the first guest
// instruction. Steps: the capture store's location, its history, the loader,
// the toolchain folder beside the executable, the backend and the compile
// command, the provider.
//
// Design notes
//  (1) Our own default command is handed to the compile job as an argument
//      vector (no shell meets its paths); a command from the configuration
//      or the environment is the player's and runs under the shell.
//  (2) The game id becomes a path component under PSX_OVERLAY_CAPTURE_ROOT
//      only through the history's rule: letters, digits and '-' stay, every
//      other character becomes '_', an empty id is "UNKNOWN".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "overlay_loader_internal.h"
#include "platform/plat_fs.h"
#include "psx_autocompile.h"
#include "psx_codegen_host.h"
#include "psx_cpu.h"
#include "psx_overlay_capture.h"
#include "psx_overlay_loader.h"
#include "psx_overlay_worker.h"
#include "psx_toolchain_probe.h"

namespace fs = std::filesystem;

// Turns the host's inputs, the process environment and optional env files into one set of paths
// and at most one compile command, and hands these to the capture store, the loader, the compile
// job and the code provider. The executable's folder is settled first, because the toolchain, the
// shard cache and the fallback store all hang off it. The store path that was accepted, not the
// one asked for, then goes into the command. Helpers return their results, so the override below
// is the only state kept here between calls.
static fs::path s_exe_dir_override;   // tests; set before the worker runs

//---- helpers -------------------------------------------------------------------------------------
static const char* env_text(const char* name)
{
    const char* v = std::getenv(name);
    // An empty variable counts as unset, so exporting a name with no value neither overrides a
    // setting nor stops the env files from being searched.
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// Set, non-empty and not starting with '0'.
static bool env_on(const char* name)
{
    const char* v = env_text(name);
    // Only the first character is tested: "0" and "0x1" are off, while any other text, even "off"
    // or "false", is on.
    return v != nullptr && v[0] != '0';
}

static std::string trim(const std::string& s, const char* chars = " \t\r\n\f\v")
{
    const size_t b = s.find_first_not_of(chars);
    // Without this test a string made only of the given characters would reach substr with npos,
    // which throws. With "  a b " b is 2 and the last kept index is 4, so three characters are
    // copied.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

static fs::path exe_dir_of(const char* argv0)
{
    // An empty override means none. After it come the platform's own answer, then argv[0], then
    // the current folder; the last two use the error_code overloads, so a failure there gives an
    // empty path instead of an exception.
    if (!s_exe_dir_override.empty()) return s_exe_dir_override;
    char buf[4096];
    if (plat_executable_path(buf, sizeof buf) > 0) return fs::path(buf).parent_path();
    std::error_code ec;
    if (argv0 != nullptr && argv0[0] != '\0') return fs::absolute(fs::path(argv0), ec).parent_path();
    return fs::current_path(ec);
}

std::string overlay_worker_path_component(const std::string& game_id)
{
    std::string out;
    for (char c : game_id) {
        // Explicit ASCII ranges keep the result independent of the locale, and each byte is judged
        // alone: "SLUS-005.94" becomes "SLUS-005_94" and "../x" becomes "___x". Different ids can
        // share a folder, as "A.B" and "A_B" do.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        out += keep ? c : '_';
    }
    return out.empty() ? "UNKNOWN" : out;
}

std::string quote_arg(const std::string& text) { return "\"" + text + "\""; }

//---- the capture store's location ----------------------------------------------------------------
struct CaptureSettings {
    // file names the store itself and wins over root; root only has the game's folder and the
    // fixed file name appended to it.
    std::string file, root;
    // The folder that relative values are resolved against: the project folder for values from the
    // process environment, the env file's own folder for values read from a file.
    fs::path base;
};

// Reads one environment file; false when it does not open.
static bool read_env_file(const fs::path& path, CaptureSettings* s)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        // The split is at the first '=', so a value may contain more of them. A line without one
        // is skipped, and so is "export KEY=x", because its key then reads "export KEY".
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // Only a matching pair is removed; the size test keeps a lone quote character from being
        // taken as both ends.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        if (key == "PSX_OVERLAY_CAPTURES") s->file = value;
        else if (key == "PSX_OVERLAY_CAPTURE_ROOT") s->root = value;
        else continue;
        // The base moves only for a recognised key. A key given twice keeps its last value.
        s->base = path.parent_path();
    }
    return true;
}

fs::path overlay_worker_capture_file(const fs::path& project_dir, const fs::path& exe_dir, const std::string& game_id)
{
    CaptureSettings s;
    s.base = project_dir;
    if (const char* v = env_text("PSX_OVERLAY_CAPTURES")) s.file = v;
    if (const char* v = env_text("PSX_OVERLAY_CAPTURE_ROOT")) s.root = v;
    // Either variable in the process environment stops the file search altogether, so a root set
    // there also hides a file name given in an env file.
    if (s.file.empty() && s.root.empty()) {
        std::vector<fs::path> candidates = {project_dir / ".vandrosel.env", project_dir / ".env"};
        fs::path dir = exe_dir;
        // Climbs from the executable's folder through at most eight folders, itself included. From
        // /opt/game the candidates are /opt/game, /opt and /, where the root test ends the loop.
        // The project folder's two files stay ahead of them all.
        for (int i = 0; i < 8 && !dir.empty(); i++) {
            candidates.push_back(dir / ".vandrosel.env");
            if (dir == dir.root_path() || dir.parent_path() == dir) break;
            dir = dir.parent_path();
        }
        for (const fs::path& c : candidates) {
            if (!read_env_file(c, &s)) continue;
            // The first file that gives a non-empty value ends the search; one that opens but sets
            // neither key is passed over. Values from two files are therefore never combined.
            if (!s.file.empty() || !s.root.empty()) {
                std::printf("vandrosel: overlay capture location from %s\n", c.string().c_str());
                break;
            }
        }
    }
    auto against_base = [&](const std::string& p) { return fs::path(p).is_absolute() ? fs::path(p) : s.base / p; };
    if (!s.file.empty()) return against_base(s.file);
    if (!s.root.empty()) return against_base(s.root) / overlay_worker_path_component(game_id) / "overlay_captures.json";
    return exe_dir / "overlay_captures.json";
}

// Creates the store's folder and hands the path to the capture store.
static fs::path open_capture_store(const fs::path& wanted, const fs::path& exe_dir)
{
    fs::path file = wanted;
    std::error_code ec;
    // A folder that already exists is not an error here.
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "vandrosel: cannot create overlay capture store %s: %s\n",
                     file.parent_path().string().c_str(), ec.message().c_str());
        file = exe_dir / "overlay_captures.json";
    } else {
        file = file.lexically_normal();
    }
    // A refused path gets one more try beside the executable. If that is refused too, the
    // exception leaves the worker before the loader, the compile job or the provider is set up.
    if (overlay_capture_set_path(file.string().c_str()) == 0) {
        file = exe_dir / "overlay_captures.json";
        if (overlay_capture_set_path(file.string().c_str()) == 0)
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    std::printf("vandrosel: additive overlay capture store = %s (+ .d history)\n", file.string().c_str());
    return file;
}

static void configure_history(const OverlayWorkerInputs& in)
{
    std::string folder;
    if (in.capture_history && !in.capture_persist_dir.empty()) {
        // An absolute persist folder replaces the project folder in this join.
        const fs::path dir = in.project_dir / in.capture_persist_dir;
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
            std::fprintf(stderr, "vandrosel: cannot create overlay capture history %s: %s\n", dir.string().c_str(),
                         ec.message().c_str());
        else
            folder = dir.string();
    }
    // The switch and the folder are independent: when the folder could not be made, history is
    // still configured as on, with a null folder.
    overlay_capture_configure_history(in.capture_history ? 1 : 0, folder.empty() ? nullptr : folder.c_str(),
                                      in.game_id.c_str());
}

//---- the toolchain and the command ---------------------------------------------------------------
std::string overlay_worker_read_compiler_txt(const fs::path& tooldir)
{
    std::ifstream in(tooldir / "compiler.txt");
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    const size_t end = line.find_last_not_of("\r\n ");
    line = end == std::string::npos ? "" : line.substr(0, end + 1);
    std::error_code ec;
    // An error while looking counts as absence, so callers get either an existing path or an empty
    // string. "/usr/bin/gcc \r" yields "/usr/bin/gcc"; leading blanks are kept and would make the
    // lookup fail.
    if (line.empty() || !fs::exists(fs::path(line), ec)) return "";
    return line;
}

std::vector<std::string> overlay_default_autocompile_argv(const OverlayWorkerPaths& p, const std::string& compiler)
{
    std::vector<std::string> a = {p.python.string(),
                                  (p.tooldir / "compile_overlays.py").string(),
                                  "--captures",
                                  p.capture_file.string(),
                                  "--game-toml",
                                  p.game_toml_arg.empty() ? "game.toml" : p.game_toml_arg,
                                  "--recompiler",
                                  (p.tooldir / "vandrosel-game").string(),
                                  "--runtime-include",
                                  (p.tooldir / "include").string(),
                                  "--project-root",
                                  p.tooldir.string(),
                                  "--out-dir",
                                  (p.exe_dir / "cache").string()};
    if (g_psx_cps_mode != 0) a.push_back("--cps");
    a.push_back("--compiler");
    a.push_back(compiler);
    // With no path from compiler.txt the option is left out and only the name "gcc" is passed on.
    // The tcc branch always names the bundled binary.
    if (compiler == "gcc" && !p.gcc_path.empty()) {
        a.push_back("--gcc");
        a.push_back(p.gcc_path);
    } else if (compiler == "tcc") {
        a.push_back("--tcc");
        a.push_back((p.tooldir / "tcc" / "tcc").string());
    }
    return a;
}

std::string default_autocompile_cmd(const OverlayWorkerPaths& p, const std::string& compiler)
{
    std::string text;
    for (const std::string& arg : overlay_default_autocompile_argv(p, compiler)) {
        // Options and the compiler's name stay bare and everything else is quoted, so a tcc
        // command ends in --compiler tcc --tcc "<tooldir>/tcc/tcc".
        const bool bare = arg.rfind("--", 0) == 0 || arg == compiler;
        text += (text.empty() ? "" : " ") + (bare ? arg : quote_arg(arg));
    }
    return text;
}

// toolchain_ok: python there and the headers built for this runtime.
static bool toolchain_usable(const OverlayWorkerPaths& p)
{
    if (!fs::exists(p.python)) return false;   // any error but absence throws
    // Waives only the header hash; a missing python has already failed the check above.
    if (env_on("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN")) return true;
    return autocompile_check_toolchain_hash((p.tooldir / "include").string().c_str(), overlay_loader_codegen_hash()) != 0;
}

//---- the worker ----------------------------------------------------------------------------------
void overlay_startup_worker(const OverlayWorkerInputs& in)
{
    OverlayWorkerPaths p;
    p.exe_dir = exe_dir_of(in.argv != nullptr ? in.argv[0] : nullptr);
    p.tooldir = p.exe_dir / "overlay_toolchain";
    p.python = p.tooldir / "python" / "bin" / "python3";
    p.game_toml_arg = in.game_toml_arg;
    const fs::path cache_root = p.exe_dir / "cache";
    // Keeps the path the store really uses, after any fallback. The command's --captures argument
    // is taken from it, so the wanted path here could send the compiler to a file that is not
    // being written.
    p.capture_file = open_capture_store(overlay_worker_capture_file(in.project_dir, p.exe_dir, in.game_id), p.exe_dir);
    configure_history(in);

    overlay_loader_init(cache_root.string().c_str(), in.game_id.c_str(), in.config_hash);
    for (uint32_t a : in.native_block) overlay_loader_native_block_add(a);
    if (!in.native_block.empty())
        std::printf("vandrosel: overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
                    in.native_block.size() == 1 ? "y" : "ies");
    // Boot-text shards of the new cache are mapped ahead of their first miss
    // (a low-priority thread, not before five seconds after start).
    overlay_image_warm_seed_boot_text();
    // Stays off unless a compile job is configured further down.
    overlay_autocapture_set_enabled(0);

    const bool toolchain_ok = toolchain_usable(p);
    p.gcc_path = overlay_worker_read_compiler_txt(p.tooldir);
    // The gcc tier needs both something to run the build (a configured command or a usable
    // toolchain) and a compiler (the probe or compiler.txt). A gcc on the machine alone is not
    // enough.
    const bool gcc_toolchain = (in.has_cmd || toolchain_ok) && (autocompile_toolchain_available() == 1 || !p.gcc_path.empty());
    const char* backend_text = in.backend.empty() ? nullptr : in.backend.c_str();
    const int backend = overlay_backend_resolve(backend_text, gcc_toolchain ? 1 : 0);

    std::string cmd;
    // When ours is set, cmd is empty and the argument vector is built later; otherwise cmd holds
    // the player's text.
    bool ours = false;
    if (backend == 3) {
        // A configured command is taken even when its text is empty. The bundled toolchain is then
        // not tried, and no job is configured unless the environment supplies a command.
        if (in.has_cmd_tcc) {
            cmd = in.cmd_tcc;
        } else if (toolchain_ok) {
            ours = true;
            std::printf("vandrosel: tcc tier using bundled toolchain (%s)\n", p.tooldir.string().c_str());
        } else {
            std::printf("vandrosel: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        p.tooldir.string().c_str());
        }
    } else if (backend == 1) {
        if (in.has_cmd) {
            cmd = in.cmd;
        } else if (toolchain_ok) {
            ours = true;
            std::printf("vandrosel: gcc tier using bundled toolchain (%s) with %s\n", p.tooldir.string().c_str(),
                        p.gcc_path.empty() ? "gcc from PATH" : p.gcc_path.c_str());
        }
    }
    // Applies whatever backend was resolved, so a backend other than 1 or 3 can still get a
    // compile job this way.
    if (const char* v = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD")) {
        cmd = v;
        ours = false;
        std::printf("vandrosel: overlay autocompile command overridden by environment\n");
    }
    bool configure = ours || !cmd.empty();
    // Tested last so that it beats every source of a command, the environment's included.
    if (env_on("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        std::printf("vandrosel: overlay autocompile disabled by environment\n");
        configure = false;
    }
    if (configure) {
        autocompile_set_cache_paths(cache_root.string().c_str(), p.capture_file.string().c_str());
        std::string cwd = in.project_dir.string();
        if (const char* v = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD")) cwd = v;
        if (ours) {
            // ours is set only for backends 3 and 1, so anything but 3 means gcc here.
            const std::vector<std::string> args = overlay_default_autocompile_argv(p, backend == 3 ? "tcc" : "gcc");
            std::vector<const char*> argv;
            // The pointers borrow from args, which must not change while argv is in use; the null
            // added below ends the vector.
            for (const std::string& a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            autocompile_configure_argv(argv.data(), cwd.c_str());
        } else {
            autocompile_configure(cmd.c_str(), cwd.c_str());
        }
        overlay_autocapture_set_enabled(1);
        std::printf("vandrosel: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(backend),
                    cache_root.string().c_str(), p.capture_file.string().c_str());
    }
    std::fflush(stdout);
    // Gets the same text and flag as overlay_backend_resolve above. Keep the two calls in step, or
    // the provider may settle on another tier than the one the command was prepared for.
    code_provider_init(backend_text, gcc_toolchain ? 1 : 0);
}

// An empty path brings back the normal lookup.
void overlay_startup_worker_set_exe_dir_for_test(const fs::path& dir) { s_exe_dir_override = dir; }
