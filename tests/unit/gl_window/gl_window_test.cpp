// gl_window_test.cpp - the OpenGL pipeline on an X11 window (GLX on a
// virtual X server): bring-up, and the scale record following the window.
#include <gtest/gtest.h>

#include <string>

#include "gl_test_support.h"

namespace {

class GlWindow : public GlHarness {};

TEST_F(GlWindow, BringsThePipelineUpOnX11)
{
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    int32_t r = 0;
    const std::string out = bring_up_output(2, &r);
    ASSERT_EQ(r, 1) << out;
    EXPECT_NE(out.find("vandrosel: GL GPU pipeline ready (internal scale 2x, mask-bit stencil, texture window, GPU "
                       "copy/upload)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(gl_test_errors(), 0u);
}

// The record reads the window's drawable size at the time it is asked.
TEST_F(GlWindow, ScaleRecordFollowsTheWindow)
{
    ASSERT_EQ(bring_up(1), 1);
    SDL_SetWindowSize(window_, 800, 600);
    SDL_SyncWindow(window_);
    GlScaleInfo i{};
    ASSERT_EQ(gl_renderer_scale_info(&i), 1);
    EXPECT_EQ(i.window_w, 800);
    EXPECT_EQ(i.window_h, 600);
}

}  // namespace
