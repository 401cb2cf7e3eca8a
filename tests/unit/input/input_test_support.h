// input_test_support.h - what the input tests share: SDL brought up once with
// its dummy video driver and the gamepad subsystem, virtual gamepads, a
// keyboard and mouse state the tests own, a scratch folder, and a reset of
// every input module.
#pragma once
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "../sdl_support/virtual_pad.h"
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "devices/sio.h"
#include "input/controller_slots.h"
#include "input/host_keymap.h"
#include "input/pad_shortcuts.h"
#include "input/psx_keybinds.h"
#include "input/psx_pad_apply.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/host_state.h"

namespace input_test {

namespace fs = std::filesystem;

// The keyboard and mouse the readers see (SDL's own state ignores pushed events).
inline bool g_keys[SDL_SCANCODE_COUNT];
inline uint32_t g_mouse;
inline const bool* test_keyboard(void) { return g_keys; }
inline uint32_t test_mouse(void) { return g_mouse; }

// A folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "vandrosel_input_XXXXXX").string();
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

// Runs check (true = passed) as a user that the file permissions apply to:
// the test's own user, or, for root, "nobody" in a forked child, owning file
// (so only its permission bits keep it from being read) in a folder it may write.
template <typename F>
void as_unprivileged_user(const fs::path& folder, const fs::path& file, F&& check)
{
    if (geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    fs::permissions(folder, fs::perms::all);
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            _exit(check() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

inline std::string golden(const char* name)
{
    return slurp(fs::path(VANDROSEL_SOURCE_DIR) / "tests/unit/input/golden" / name);
}

using sdl_test::VirtualPad;

// Every test starts from the state before start-up, with SDL up.
class InputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool sdl_up = [] {
            SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
            if (!SDL_Init(SDL_INIT_GAMEPAD)) ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
            return true;
        }();
        (void)sdl_up;
        std::memset(g_keys, 0, sizeof g_keys);
        g_mouse = 0;
        static const PsxKeybindsHostState host{test_keyboard, test_mouse};
        psx_keybinds_set_host_state(&host);
        controller_slots_reset();
        psx_keybinds_reset();
        host_keymap_reset();
        pad_shortcuts_reset();
        pad_env_reset();
        g_mod_controller_policy = PsxModControllerPolicy{};
        g_direct_shortcut_allowed = 0;
        psx_host_set_ui_capture(0);
        host_state_reset();
        sio_init();
    }
    void TearDown() override { controller_slots_reset(); }

    // The default maps and binds (what load_input_config gives with no files).
    void load_defaults()
    {
        ::testing::internal::CaptureStdout();
        load_input_config_in(dir_.path());
        ::testing::internal::GetCapturedStdout();
    }
    // Slot 0 on a gamepad in the given mode, opened.
    void open_gamepad(int32_t mode)
    {
        set_player_device("auto", mode);
        ::testing::internal::CaptureStdout();
        refresh_player_devices();
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(g_players[0].gamepad, nullptr);
    }

    TempDir dir_;
};

}  // namespace input_test
