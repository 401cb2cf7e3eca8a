// The committed mods entering a session: the failure line (and reason) of
// each step that can refuse the session, the resets of what a previous
// session's mods chose, the mod-owned baseline, and a mod's load
// acceleration.
#include <gtest/gtest.h>

#include "host_test_support.h"
#include "launcher_fakes.h"
#include "psx_host_startup.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_savestate.h"
#include "startup/host_state.h"
#include "startup/launcher_handoff.h"

using namespace host_test;
using launcher_fake::g_mods;

namespace {

// The host, the scripted services and the mods' choices are globals shared by the whole test
// program, so they are reset both before and after each test; a choice left behind would otherwise
// reach the next one.
class ApplyCommittedMods : public testing::Test {
protected:
    void SetUp() override
    {
        reset_host();
        launcher_fake::reset();
        host_frontend_reset();
        apply_committed_mods_reset();
    }
    void TearDown() override
    {
        host_frontend_reset();
        apply_committed_mods_reset();
        savestate_set_content_scope("");
        reset_host();
    }
};

TEST_F(ApplyCommittedMods, EachRefusalHasItsLine)
{
    // Each script is a plain function pointer, so its lambda can capture nothing and works through
    // globals such as g_mods. Here line is the entire expected standard error, prefix and newline
    // included.
    const struct {
        const char* why;
        bool netplay;
        void (*script)(void);
        const char* line;
    } cases[] = {
        {"a plug-in that cannot be activated", false,
         [] {
             g_mods.activate_ok = false;
             g_mods.activate_error = "plugin \"hud\" failed to start: no entry point";
         },
         "vandrosel: plugin \"hud\" failed to start: no entry point\n"},
        {"an offline-only enhancement", true,
         [] {   // a plug-in selecting a value in a netplay session
             // The selector has to be set from inside the activation, because apply_committed_mods
             // drops what was chosen before it. This row passes netplay as true, which is what
             // turns the choice into a refusal.
             g_mods.on_activate = [] {
                 psx_mod_immediate_begin_activation();
                 psx_mod_set_immediate_selector(1, 1);
                 psx_mod_immediate_end_activation();
             };
         },
         "vandrosel: immediate-selector enhancements are offline-only\n"},
        {"no save-state scope", false,
         [] {
             g_mods.scope_ok = false;
             g_mods.scope_error = "Save-state mod catalog is unavailable";
         },
         "vandrosel: cannot establish save-state scope: Save-state mod catalog is unavailable\n"},
        {"extended memory cards in netplay", true, [] { g_mods.extended_memcards = true; },
         "vandrosel: selected mod uses extended memory cards, which are unsupported in netplay\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The reset comes before the script: without it the first row's activate_ok = false would
        // still hold in the second, which would then fail with the wrong line.
        launcher_fake::reset();
        c.script();
        testing::internal::CaptureStderr();
        std::string why;
        EXPECT_FALSE(apply_committed_mods(c.netplay, &why));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        // The reason is the bare text: for the first row, why is 'plugin "hud" failed to start: no
        // entry point', without the program name or the newline.
        EXPECT_EQ("vandrosel: " + why + "\n", c.line);   // the reason the program's message box shows
    }
    launcher_fake::reset();
    g_mods.extended_memcards = true;   // only netplay refuses them
    testing::internal::CaptureStderr();
    EXPECT_TRUE(apply_committed_mods(false, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ApplyCommittedMods, APreviousSessionsChoicesAreGoneAndTheBaselineComesBack)
{
    g_video_vsync = 1;
    // The baseline has to be taken while vsync is 1, so this call stands before the assignments
    // that play the part of a session's mods.
    ASSERT_TRUE(apply_committed_mods(false, nullptr));   // records the baseline
    // What the first session's mods chose.
    g_video_vsync = 0;
    g_direct_shortcut_allowed = 5;
    g_mod_controller_mode_override = 2;
    savestate_set_title_blocked(1);
    g_mod_load_wall_multiplier = 4;
    // No on_activate is set, so nothing chooses again: vsync returns to the recorded 1, while the
    // other values go to fixed defaults.
    ASSERT_TRUE(apply_committed_mods(false, nullptr));
    EXPECT_EQ(g_video_vsync, 1);
    EXPECT_EQ(g_direct_shortcut_allowed, 0u);
    EXPECT_EQ(g_mod_controller_mode_override, -1);
    EXPECT_EQ(savestate_title_blocked(), 0);
    // The multiplier of 4 left above must be dropped before it is carried over to the host, or
    // fast loading would be on here.
    EXPECT_FALSE(g_host_settings.fast_loading);
    EXPECT_EQ(g_host_load_accel_release_frames, 6);
}

TEST_F(ApplyCommittedMods, AModsLoadAccelerationTurnsTheHostsOn)
{
    const struct { uint32_t multiplier, release; const char* line; } cases[] = {
        {4, 30, "vandrosel: mod selected 4x load acceleration (30 release frames)\n"},
        {0, 12, "vandrosel: mod selected uncapped load acceleration (12 release frames)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        launcher_fake::reset();
        // The lambda refers to this row's c, so it may run only during this iteration; the reset
        // at the top of the next one removes it.
        g_mods.on_activate = [&] { psx_mod_set_load_acceleration(c.multiplier, c.release); };
        testing::internal::CaptureStdout();
        ASSERT_TRUE(apply_committed_mods(false, nullptr));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_TRUE(g_host_settings.fast_loading);
        // A multiplier of 0 means uncapped, not off: the second row still expects fast loading on,
        // with 0 stored as it is.
        EXPECT_EQ(g_host_load_accel_multiplier, static_cast<int32_t>(c.multiplier));
        EXPECT_EQ(g_host_load_accel_release_frames, static_cast<int32_t>(c.release));
    }
}

}  // namespace
