// Present cadence on an injected display: pacing to the panel, the swap
// interval rule, the PAL switch and the refresh override.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "devices/psx_video_timing.h"
#include "frame/host_frame.h"
#include "psx_gl_renderer.h"
#include "psx_host_startup.h"

// The OpenGL renderer's blending set-up, recorded (linked first).
static struct {
    int calls = 0;
    int32_t enable = 0, mode = 0;
    double host_hz = 0, target_hz = 0, source_hz = 0;
} g_interp;
// This definition stands in for the renderer's own, so a test can read which arguments the cadence
// code passed without an OpenGL context. Values stay until a test empties the record with g_interp
// = {}.
void gl_renderer_set_interpolation(int32_t enable, double host_hz, double target_hz, double source_hz, int32_t mode)
{
    g_interp.calls++;
    g_interp.enable = enable;
    g_interp.host_hz = host_hz;
    g_interp.target_hz = target_hz;
    g_interp.source_hz = source_hz;
    g_interp.mode = mode;
}

namespace {

// The panel's rate as panel_probe reports it. Changing it has no effect on the cadence until the
// next probe runs.
double g_panel_hz;
void panel_probe(HostDisplayMode* out) { *out = HostDisplayMode{1, g_panel_hz, g_panel_hz}; }

class CadenceTest : public ::testing::Test {
protected:
    // The PAL flag, both periods and the environment are process-wide, so every test starts from
    // NTSC whatever ran before it.
    void SetUp() override
    {
        psx_video_timing_set_pal(0);
        host_cadence_reset();
        host_cadence_set_display_probe(panel_probe);
        // Guest and pacer start equal at about 16.6834 ms. A test that sees the pacer at 16.6667
        // ms therefore knows that a probe matched it to a 60 Hz panel.
        g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 59.94;
        g_video_vsync = 1;
        // An override inherited from the shell would replace the injected panel rate and change
        // what the probes yield.
        unsetenv("PSX_HOST_REFRESH_HZ");
    }
    // Runs after a failed ASSERT too, so an override or a PAL switch cannot leak into the next
    // test.
    void TearDown() override
    {
        host_cadence_set_display_probe(nullptr);
        psx_video_timing_set_pal(0);
        unsetenv("PSX_HOST_REFRESH_HZ");
    }
    // The probe's output line for a panel of hz.
    static std::string probe(double hz)
    {
        g_panel_hz = hz;
        testing::internal::CaptureStdout();
        // The second argument forces the probe. Tests call this several times within one second,
        // and an unforced call would then keep the earlier panel's result.
        refresh_host_display_cadence(1, 1);
        return testing::internal::GetCapturedStdout();
    }
};

}  // namespace

TEST_F(CadenceTest, PanelRatesDecidePeriodAndSwapInterval)
{
    // A matching panel moves the pacer to its own rate; the others keep the guest's. The swap
    // interval is decided separately: waiting for each refresh of a 50 Hz panel would hold a 59.94
    // Hz guest to 50 frames, so it is 0, while a 144 Hz panel refreshes every 6.9 ms, well inside
    // a guest frame, and keeps 1. An unknown rate also gives 0.
    struct Case { double hz; const char* line; double period_ms; int swap; } cases[] = {
        {60.0, "sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)", 1000.0 / 60.0, 1},
        {50.0, "host panel 50.0 Hz does not match guest cadence; keeping 59.94 Hz pacing", 1000.0 / 59.94, 0},
        {144.0, "host panel 144.0 Hz does not match guest cadence", 1000.0 / 59.94, 1},
        {0.0, "host refresh unknown; keeping 59.94 Hz pacing", 1000.0 / 59.94, 0},
    };
    for (const Case& k : cases) {
        // The cases share state on purpose: the 50 Hz row follows the 60 Hz one, so the period has
        // to return from 16.6667 to 16.6834 ms. The tolerance of 1e-9 is far below that difference
        // of 0.017 ms.
        const std::string out = probe(k.hz);
        EXPECT_NE(out.find(k.line), std::string::npos) << k.hz << " Hz: " << out;
        EXPECT_NEAR(g_frame_period_ms, k.period_ms, 1e-9) << k.hz;
        EXPECT_EQ(present_effective_swap_interval(), k.swap) << k.hz;
    }
}

TEST_F(CadenceTest, ProbesAtMostOncePerSecondUnlessForced)
{
    probe(60.0);
    // The panel changes behind the cadence code's back. If the next call did probe, it would print
    // a line and put the period back to 16.6834 ms, so both checks below would notice.
    g_panel_hz = 50.0;
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(1, 0);   // within the second: no probe
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NEAR(g_frame_period_ms, 1000.0 / 60.0, 1e-9);
}

TEST_F(CadenceTest, RefreshOverrideOfZeroLeavesTheProbedRate)
{
    setenv("PSX_HOST_REFRESH_HZ", "0", 1);
    probe(60.0);
    EXPECT_DOUBLE_EQ(g_host_refresh_hz.load(), 60.0);
    // The same panel with a non-zero override: 50 now wins over the probed 60, which shows that
    // the zero above was read and passed over.
    setenv("PSX_HOST_REFRESH_HZ", "50", 1);
    probe(60.0);
    EXPECT_DOUBLE_EQ(g_host_refresh_hz.load(), 50.0);
}

TEST_F(CadenceTest, PalSwitchRederivesThePeriod)
{
    sync_guest_cadence_to_video_standard();   // takes the generation in force
    psx_video_timing_set_pal(1);
    testing::internal::CaptureStdout();
    sync_guest_cadence_to_video_standard();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vandrosel: guest video standard PAL: pacing 50.00 Hz"), std::string::npos) << out;
    // 1000 / 50 is exactly 20, and the pacer's period has to move together with the guest's.
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 20.0);
    EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, 20.0);
    // Back to NTSC: 59.94 Hz again.
    psx_video_timing_set_pal(0);
    testing::internal::CaptureStdout();
    sync_guest_cadence_to_video_standard();
    const std::string back = testing::internal::GetCapturedStdout();
    EXPECT_NE(back.find("vandrosel: guest video standard NTSC: pacing 59.94 Hz"), std::string::npos) << back;
    EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, 1000.0 / 59.94);
    EXPECT_DOUBLE_EQ(g_frame_period_ms, g_guest_frame_period_ms);
}

// With frame interpolation on and OpenGL presenting, a change of the guest's
// standard sets the blending up again for the new source rate.
TEST_F(CadenceTest, PalSwitchSetsTheBlendingUpForTheNewRate)
{
    // Syncs while interpolation is still off, and the record is emptied afterwards, so the single
    // call counted below belongs to the PAL switch.
    sync_guest_cadence_to_video_standard();
    g_frame_interpolation = 1;
    g_frame_interpolation_fps = 120;
    g_frame_interpolation_blend = 1;
    g_gl_active = true;
    g_interp = {};
    psx_video_timing_set_pal(1);
    testing::internal::CaptureStdout();
    sync_guest_cadence_to_video_standard();
    // The text is not needed, but the capture has to be closed: GoogleTest allows one stdout
    // capture at a time, and the next test opens its own.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_interp.calls, 1);
    EXPECT_EQ(g_interp.enable, 1);
    EXPECT_DOUBLE_EQ(g_interp.target_hz, 120.0);
    EXPECT_DOUBLE_EQ(g_interp.source_hz, 50.0);
    EXPECT_EQ(g_interp.mode, 1);
    // SetUp does not touch these four, so the test puts them back itself. The checks above are
    // EXPECTs, which do not return, so this is reached even when one fails.
    g_gl_active = false;
    g_frame_interpolation = g_frame_interpolation_fps = g_frame_interpolation_blend = 0;
}

TEST_F(CadenceTest, TimingJsonCarriesTheRates)
{
    probe(60.0);
    char buf[1024];
    const int n = psx_display_timing_json(buf, sizeof buf);
    // The length must lie between 1 and 1023, so that the text and its terminator fit, before the
    // buffer is read as a string.
    ASSERT_GT(n, 0);
    ASSERT_LT(n, static_cast<int>(sizeof buf));
    const std::string json(buf);
    // The guest keeps 59.94 Hz while the pacer has gone to the panel's 60, so the three rates show
    // that each field has its own source.
    EXPECT_NE(json.find("\"pal\":0,\"guest_hz\":59.940000,\"pacer_hz\":60.000000,\"host_hz\":60.000"),
              std::string::npos) << buf;
    EXPECT_NE(json.find(",\"spu_hq_enabled\":"), std::string::npos) << buf;
    EXPECT_NE(json.find(",\"fast_forward_toggle_mode\":"), std::string::npos) << buf;
    // The renderer's swap fragment last: nothing measured without PSX_PRESENT_TIMING.
    EXPECT_NE(json.find(",\"swaps\":{\"measured\":0,\"gap_ms\":[0,"), std::string::npos) << buf;
    // With fewer than four characters the subtraction below would wrap round and substr would
    // throw.
    ASSERT_GE(json.size(), 4u);
    EXPECT_EQ(json.substr(json.size() - 4), ",0]}") << buf;
    EXPECT_EQ(psx_display_timing_json(nullptr, 0), n) << "a measuring call returns the same length";
}
