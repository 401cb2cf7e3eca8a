// host_test_support.h - what the host start-up tests share: a scratch
// folder, small file helpers, a reset of every piece of host state start-up
// writes, and running the vandrosel program as a child.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "devices/sio.h"
#include "platform/plat_process.h"
#include "psx_cycles.h"
#include "startup/host_paths.h"
#include "startup/host_state.h"
#include "startup/host_terminate.h"
#include "startup/startup.h"

namespace host_test {

namespace fs = std::filesystem;

/// A folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "vandrosel_host_XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = fs::canonical(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// Sets or (value null) removes an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

/// Every piece of process state the host start-up writes, back to its start.
inline void reset_host(void)
{
    host_state_reset();
    host_startup_reset();
    host_end_reset();
    host_startup_set_observer(nullptr);
    g_headless = false;
    g_hidden_window = false;
    psx_guest_cycle_scale_reset();
    sio_set_multitap_analog(1);
}

/// argv built from texts that live as long as the object.
class Args {
public:
    Args(std::initializer_list<std::string> words) : words_(words)
    {
        for (std::string& w : words_) ptrs_.push_back(w.data());
        ptrs_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return ptrs_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> ptrs_;
};

/// A launch request over `args` with the defaults and netplay defaults main sets up.
inline HostLaunchRequest request_for(Args& args)
{
    HostLaunchRequest req;
    req.argc = args.argc();
    req.argv = args.argv();
    req.joined.reserve(static_cast<size_t>(req.argc));
    psx_netplay_config_defaults(&req.netplay);
    return req;
}

/// The vandrosel program of this build.
inline fs::path program_path() { return fs::path(VANDROSEL_BINARY_DIR) / "bin" / "vandrosel"; }

struct RunResult {
    int         exit_code = -1;
    std::string output;   // stdout and stderr together
};

/// Runs the program at `program` with `args` (after argv[0]) in `cwd`, with
/// `env` entries ("NAME=value") added to a copy of this process's environment.
inline RunResult run_exe(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                         const std::vector<std::string>& env = {})
{
    const std::string exe = program.string();
    std::vector<const char*> argv{exe.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.push_back(*e);
    for (const std::string& e : env) env_text.push_back(e);
    std::vector<const char*> envp;
    for (const std::string& e : env_text) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    PlatSpawnOptions opt{};
    opt.argv = argv.data();
    opt.envp = envp.data();
    const std::string dir = cwd.string();
    opt.cwd = dir.c_str();
    opt.output = PLAT_OUTPUT_PIPE;
    char err[256] = "";
    RunResult r;
    PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
    if (p == nullptr) {
        ADD_FAILURE() << "spawn failed: " << err;
        return r;
    }
    char buf[4096];
    for (long n; (n = plat_process_read(p, buf, sizeof buf)) > 0;) r.output.append(buf, static_cast<size_t>(n));
    plat_process_wait(p, 30000, &r.exit_code);
    plat_process_close(p);
    return r;
}

/// The same for this build's vandrosel program.
inline RunResult run_program(const std::vector<std::string>& args, const fs::path& cwd,
                             const std::vector<std::string>& env = {})
{
    return run_exe(program_path(), args, cwd, env);
}

}  // namespace host_test
