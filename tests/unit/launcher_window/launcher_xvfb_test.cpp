// launcher_xvfb_test.cpp - the launcher window on a virtual X server: its
// size from the forced usable area and the SDL runtime line.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>

#include "core/launcher_platform.h"
#include "gl_test_support.h"
#include "host_test_support.h"

using host_test::ScopedEnv;

class LauncherXvfb : public GlHarness {};

TEST_F(LauncherXvfb, ForcedUsableBoundsGiveTheRequestedWindow)
{
    launcher_platform_set_quit_sdl(false);
    ScopedEnv bounds("DOD_FORCE_USABLE_BOUNDS", "1920x1080");
    LauncherPlatform p;
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_platform_open(&p, "launcher", 1100, 880), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[launcher] SDL runtime 3.2.10 ("), std::string::npos) << err;
    int w = 0, h = 0;
    SDL_GetWindowSize(p.window, &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    EXPECT_EQ(p.logical_width, 1100);
    EXPECT_EQ(p.logical_height, 880);
    launcher_platform_close(&p);
    launcher_platform_set_quit_sdl(true);
}
