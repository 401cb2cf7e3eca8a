// live_resolution_test.cpp - an internal-resolution option changed while the
// game runs: the plug-in's live applier hands the new value to the host's
// resolution applier, which reads it as the plug-in request and sets the
// renderer's new internal scale at once (the renderer's live controls are
// fakes here).
#include <gtest/gtest.h>

#include "frame/host_frame.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_mods.h"
#include "mods/host_enhancements.h"
#include "video/video_settings.h"

static int32_t s_live_scale;   // the scale the renderer was last asked for, 0 none
int32_t gl_renderer_internal_scale_live_capable(void) { return 1; }
int32_t gl_renderer_set_internal_scale_live(int32_t scale) { return s_live_scale = scale; }

TEST(LiveResolution, AChangedOptionSetsTheNewScaleAtOnce)
{
    video_settings_reset();
    g_gl_active = true;
    g_title_resolution = HostTitleResolution{1, false};
    psx_mod_internal_resolution_reset();
    psx_host_enh_set_resolution_applier(host_resolution_apply_live);
    s_live_scale = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_host_enh_apply_resolution_live(720), 1);
    EXPECT_EQ(s_live_scale, 3) << "720 lines over the 240 of a native frame";
    EXPECT_EQ(psx_host_enh_apply_resolution_live(960), 1);
    EXPECT_EQ(s_live_scale, 4);
    EXPECT_EQ(psx_host_enh_apply_resolution_live(0), 1) << "back to the title's resolution";
    EXPECT_EQ(s_live_scale, 1);
    testing::internal::GetCapturedStdout();
    psx_host_enh_set_resolution_applier(nullptr);
    psx_mod_internal_resolution_reset();
    g_gl_active = false;
    video_settings_reset();
}
