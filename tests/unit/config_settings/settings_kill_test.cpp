// settings_kill_test.cpp - a save killed at any point leaves settings.toml
// whole: a child process saves two different records in turn until the test
// kills it with SIGKILL after a random delay, and the file then holds exactly
// one of the two texts and reads without a syntax error; the next save leaves
// no temporary behind.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "config_rows.h"
#include "user_settings.h"

namespace {

using namespace config_test;
using VandroselV4::UserSettings;

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SettingsKill, KilledSaveLeavesTheOldOrTheNewFileWhole)
{
    TempDir dir;
    const fs::path file = dir / "settings.toml";
    UserSettings a, b;
    a.has_window_width = true;
    a.window_width = 800;
    b.has_window_width = true;
    b.window_width = 1920;
    b.has_lobby_url = true;
    b.lobby_url = "wss://" + std::string(16000, 'x');   // the longest line a settings file may hold
    const std::string text_a = VandroselV4::user_settings_text(a, dir.path());
    const std::string text_b = VandroselV4::user_settings_text(b, dir.path());
    ASSERT_TRUE(VandroselV4::save_user_settings(file, a));

    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    int saw_a = 0, saw_b = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                (void)VandroselV4::save_user_settings(file, b);
                (void)VandroselV4::save_user_settings(file, a);
            }
        }
        usleep(static_cast<useconds_t>(delay_us(rng)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        const std::string now = read_all(file);
        ASSERT_TRUE(now == text_a || now == text_b) << "round " << round << ": " << now.size() << " bytes";
        saw_a += now == text_a;
        saw_b += now == text_b;
        const UserSettings back = VandroselV4::load_user_settings(file);
        EXPECT_FALSE(back.parse_failed);
        EXPECT_TRUE(back.window_width == 800 || back.window_width == 1920);
    }
    EXPECT_GT(saw_a + saw_b, 0);

    // The next save removes what the killed ones left beside the file.
    ASSERT_TRUE(VandroselV4::save_user_settings(file, a));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".tmp") << "left behind: " << e.path();
}

}  // namespace
