// launcher_test_support.h - what the launcher tests share beyond the host
// test support: a temporary install of the program (the executable, the
// bundled BIOS and the test disc) that a run may write into freely.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host_test_support.h"

namespace launcher_test {

namespace fs = std::filesystem;

inline fs::path build_bin() { return fs::path(VANDROSEL_BINARY_DIR) / "bin"; }
inline fs::path test_disc_cue() { return build_bin() / "testdisc" / "vandrosel-test.cue"; }

/// A fresh install folder: "vandrosel" (a hard link, else a copy: the program
/// finds its folder through its own path, so a symbolic link would point it
/// back at the build tree), "bios/openbios.bin" and "testdisc/".
class TempInstall {
public:
    TempInstall()
    {
        const fs::path& root = dir_.path();
        std::error_code ec;
        fs::create_hard_link(build_bin() / "vandrosel", root / "vandrosel", ec);
        if (ec) fs::copy_file(build_bin() / "vandrosel", root / "vandrosel", ec);
        if (ec) ADD_FAILURE() << "cannot install the program: " << ec.message();
        fs::create_directories(root / "bios");
        fs::copy_file(build_bin() / "bios" / "openbios.bin", root / "bios" / "openbios.bin", ec);
        fs::create_directories(root / "testdisc");
        for (const char* n : {"vandrosel-test.cue", "vandrosel-test.bin"})
            fs::copy_file(build_bin() / "testdisc" / n, root / "testdisc" / n, ec);
        // The launcher's fonts and pictures, as beside the built program.
        fs::copy(build_bin() / "assets", root / "assets", fs::copy_options::recursive, ec);
    }
    const fs::path& path() const { return dir_.path(); }
    fs::path operator/(const fs::path& rel) const { return dir_ / rel; }
    fs::path program() const { return dir_ / "vandrosel"; }
    /// The test disc's title configuration copied beside the installed disc,
    /// with the program and seeds it names relative to its own folder: a
    /// PLAY through the launcher stores choices in the title it was given
    /// ([controller] multitap_analog), so a test gives it this copy rather
    /// than the build's bin/testdisc/game.toml.
    fs::path title() const
    {
        std::error_code ec;
        for (const char* n : {"game.toml", "testdisc.exe", "seeds.txt"})
            fs::copy_file(build_bin() / "testdisc" / n, dir_ / "testdisc" / n, fs::copy_options::overwrite_existing, ec);
        if (ec) ADD_FAILURE() << "cannot copy the test disc's title: " << ec.message();
        return dir_ / "testdisc" / "game.toml";
    }

    /// Runs the installed program in the install folder.
    host_test::RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const
    {
        return host_test::run_exe(program(), args, path(), env);
    }

private:
    host_test::TempDir dir_;
};

/// The environment of a run of the program's launcher in a window under
/// Xvfb, driven by the automation script: the dummy audio driver, Mesa's
/// llvmpipe, a fixed usable screen area, no session bus and no leak check
/// (Mesa's own threads), then the variables in more. An empty script sets
/// none (a run without the launcher, or one whose script is set later).
inline std::vector<std::string> window_env(const std::string& script, const std::vector<std::string>& more = {})
{
    std::vector<std::string> e = {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
                                  "DOD_FORCE_USABLE_BOUNDS=1920x1080", "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                  "LSAN_OPTIONS=detect_leaks=0"};
    if (!script.empty()) e.push_back("DOD_SCRIPT=" + script);
    e.insert(e.end(), more.begin(), more.end());
    return e;
}

/// True when the build carries the bundled BIOS and the test disc.
inline bool have_test_media()
{
    return fs::exists(build_bin() / "bios" / "openbios.bin") && fs::exists(test_disc_cue());
}

/// A shell function for the window tests' scripts: "scene_up LOG" waits (at
/// most five minutes) until the frame report (PSX_FRAME_REPORT_MS) in the
/// program's LOG has passed frame 120, where the test disc's scene is up. A
/// log not yet written, or one without a report line, is "not yet".
inline const std::string kSceneUp =
    "scene_up() {\n"
    "  n=0\n"
    "  until awk -F'frames=' '/^vandrosel: frames=/ { if ($2 + 0 >= 120) up = 1 } END { exit !up }' \"$1\" "
    "2>/dev/null; do\n"
    "    n=$((n + 1)); [ $n -lt 3000 ] || return 1\n"
    "    sleep 0.1\n"
    "  done\n"
    "}\n";

}  // namespace launcher_test

#include <cstring>

#include "core/launcher_files.h"
#include "core/launcher_model.h"

namespace launcher_test {

/// A model test's world: the working folder and the executable's folder are
/// scratch folders of their own, so the model's start reads and writes no
/// sidecar of the build tree or of another test.
class ModelWorld : public testing::Test {
protected:
    void SetUp() override
    {
        old_cwd_ = fs::current_path();
        fs::create_directories(work());
        fs::create_directories(exe());
        fs::current_path(work());
        launcher_files_set_exe_dir(exe().string().c_str());
        std::memset(&info_, 0, sizeof info_);
        std::memset(&settings_, 0, sizeof settings_);
    }
    void TearDown() override
    {
        launcher_files_set_exe_dir(nullptr);
        fs::current_path(old_cwd_);
    }
    fs::path work() const { return dir_ / "work"; }
    fs::path exe() const { return dir_ / "exe"; }
    /// The PlayStation description as this host fills its profile.
    void psx_profile()
    {
        info_.platform_name = "PLAYSTATION";
        info_.platform_id = "psx";
        info_.media_noun = "Disc";
        info_.input_sources_supported = info_.pad_modes_supported = info_.bios_supported = 1;
        info_.deadzone_steps = info_.window_size_supported = info_.renderer_supported = info_.vsync_supported = 1;
    }
    void init(const char* media = nullptr) { launcher_model_init(&m_, &settings_, &info_, media); }

    host_test::TempDir dir_;
    fs::path old_cwd_;
    MorvexLauncherCGameInfo info_;
    MorvexLauncherCSettings settings_;
    LauncherModel m_;
};

}  // namespace launcher_test
