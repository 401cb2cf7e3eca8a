// The dynamic-resolution driver against fakes of the OpenGL renderer's
// controller interface: set-up, the first tick, holds, the trace and the
// status text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "frame/host_frame.h"
#include "psx_frontend.h"
#include "psx_gl.h"
#include "psx_host_frame.h"
#include "video/dynres.h"
#include "video/video_settings.h"

//---- fakes of the renderer (they replace the stand-ins in this binary) ---------------------------
static int32_t s_fake_ceiling = 4;
// The level the fake statistics report. It equals the ceiling by default, so the status text
// starts at the top of the 2x..4x range.
static int32_t s_fake_level = 4;
static int     s_samples;
int32_t gl_renderer_dynamic_resolution_ceiling(void) { return s_fake_ceiling; }
// The struct is cleared first, so every statistic other than the level and the allocated scale
// reads as zero.
void gl_renderer_dynres_stats(GlDynresStats* out)
{
    *out = GlDynresStats{};
    out->level = s_fake_level;
    out->alloc_scale = s_fake_ceiling;
}
// Counts the calls, which lets a test tell a tick that sampled from one that did not. Handing back
// the controller's own level means no sample ever asks for a change of resolution.
int32_t dynres_sample(DynresController* c, double, const DynresSample*)
{
    ++s_samples;
    return c->level;
}
// Only level 3 reports a wait. The status test relies on this: it expects "up_blocked" to hold the
// single entry "3":2.5, with no entry for a level that answers 0.0.
double dynres_up_blocked_s(const DynresController*, int32_t level, double) { return level == 3 ? 2.5 : 0.0; }

namespace {

// Time moves only when a test adds to this. At the 1000 ticks a second given below, one tick is a
// millisecond, so the 17 added between ticks is about one frame at 60 Hz.
uint64_t s_now_ticks;
void fake_clock(uint64_t* now, uint64_t* freq)
{
    *now = s_now_ticks;
    *freq = 1000;
}
// With the game marked as started the "boot" hold does not apply. No other input is set here, so a
// hold seen in a fixture test comes from what that test did itself.
void fake_inputs(DynresHoldInputs* in) { in->game_started = true; }

// Puts the driver's globals, environment and fakes into one known state for each test. It does not
// call dynres_setup() itself, because the tests change the ceiling, the GL flag or the trace
// variable first and set-up has to see those values.
struct Dynres : ::testing::Test {
    void SetUp() override
    {
        video_settings_reset();
        g_gl_active = true;
        g_video_dynres = true;
        // Given in lines: 480 over the reference 240 makes a floor of 2x, below the default
        // ceiling of 4x, so the driver has room to work.
        g_video_dynres_min = 480;
        s_fake_ceiling = 4;
        s_fake_level = 4;
        s_samples = 0;
        s_now_ticks = 1000;
        dynres_set_clock(fake_clock);
        dynres_set_inputs(fake_inputs);
        // Variables left in the caller's environment would otherwise reach the driver and could
        // change what the tests see.
        unsetenv("PSX_DYNRES_TRACE");
        unsetenv("PSX_DYNRES_FORCE");
    }
    void TearDown() override
    {
        // Cleared before the closing dynres_setup(), so that call does not find a trace requested.
        // The fake clock and inputs are removed only after it.
        unsetenv("PSX_DYNRES_TRACE");
        g_gl_active = false;
        dynres_setup();   // off again (no GL), the trace closed
        dynres_set_clock(nullptr);
        dynres_set_inputs(nullptr);
        video_settings_reset();
    }
};

TEST_F(Dynres, FloorEqualToCeilingIsInert)
{
    s_fake_ceiling = 2;   // 480 lines at reference 240 is a floor of 2 as well
    testing::internal::CaptureStdout();
    dynres_setup();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vandrosel: dynamic resolution inert (floor = ceiling): 2x..2x (480..480 lines)\n"),
              std::string::npos) << out;
    EXPECT_FALSE(dynres_active());
    // Two ticks are needed here. The first after a set-up takes no sample even when the driver is
    // active, so only the second shows that an inert driver stays idle.
    dynres_tick();
    s_now_ticks += 17;
    dynres_tick();
    EXPECT_EQ(s_samples, 0);
}

TEST_F(Dynres, FirstTickOnlyTakesBaselines)
{
    testing::internal::CaptureStdout();
    dynres_setup();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("dynamic resolution on: 2x..4x (480..960 lines)"),
              std::string::npos);
    ASSERT_TRUE(dynres_active());
    dynres_tick();
    EXPECT_EQ(s_samples, 0);
    s_now_ticks += 17;
    dynres_tick();
    EXPECT_EQ(s_samples, 1);
    dynres_setup();   // every set-up starts over
    // The count stays at 1 below because the tick after the second set-up is a baseline again.
    // Without the restart it would have reached 2.
    s_now_ticks += 17;
    dynres_tick();
    EXPECT_EQ(s_samples, 1);
}

// A save-state load asks for a settle time: the next tick holds the
// controllers with the reason "savestate load".
TEST_F(Dynres, ASaveStateLoadHoldsTheControllers)
{
    testing::internal::CaptureStdout();
    dynres_setup();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(dynres_active());
    dynres_tick();   // the baseline
    // Called between two ticks: the request is kept until the next tick, which turns it into the
    // hold reason read below.
    psx_frontend_on_savestate_loaded();
    s_now_ticks += 17;
    dynres_tick();
    EXPECT_STREQ(dynres_hold_reason(), "savestate load");
}

TEST_F(Dynres, NoOpenGlLeavesTheDriverOff)
{
    // Overrides the fixture while the dynamic-resolution setting stays on, so the missing renderer
    // alone keeps the driver off. Forcing level 3 is then refused with -1, although 3 lies within
    // 2x..4x.
    g_gl_active = false;
    dynres_setup();
    EXPECT_FALSE(dynres_active());
    EXPECT_EQ(psx_dynres_force(3), -1);
}

TEST(DynresHolds, ReasonTable)
{
    // The inputs are positional: game started, game entry, fast-forward, movie, overlay compile,
    // one that is false in every row, window resize, and the settle seconds of a load. A later
    // reason usually sets its own time, so fast-forward during game entry gives 1.0 and not 5.0. A
    // load instead keeps the longer time: 0.5 during a resize stays 1.0, and 2.0 during a movie
    // becomes 2.0 and remains hard. Soft is expected only when game entry or a load stands alone.
    const struct { const char* why; DynresHoldInputs in; const char* reason; double hold; bool hard, soft; } cases[] = {
        {"boot", {false, false, false, false, false, false, false, 0.0}, "boot", 0.0, true, false},
        {"game entry", {true, true, false, false, false, false, false, 0.0}, "game entry", 5.0, false, true},
        {"fast-forward", {true, false, true, false, false, false, false, 0.0}, "fast-forward", 1.0, true, false},
        {"a movie", {true, false, false, true, false, false, false, 0.0}, "FMV or no display", 1.0, true, false},
        {"overlay compile", {true, false, false, false, true, false, false, 0.0}, "overlay compile", 1.0, true, false},
        {"window resize", {true, false, false, false, false, false, true, 0.0}, "window resize", 1.0, false, false},
        {"save-state load", {true, false, false, false, false, false, false, 2.0}, "savestate load", 2.0, false, true},
        {"a load during a resize", {true, false, false, false, false, false, true, 0.5}, "savestate load", 1.0, false,
         false},
        {"a load during a movie stays hard", {true, false, false, true, false, false, false, 2.0}, "savestate load",
         2.0, true, false},
        {"a later reason replaces an earlier", {true, true, true, false, false, false, false, 0.0}, "fast-forward", 1.0,
         true, false},
        {"nothing", {true, false, false, false, false, false, false, 0.0}, "", 0.0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const DynresHold h = dynres_hold_decide(&c.in);
        EXPECT_STREQ(h.reason, c.reason);
        EXPECT_DOUBLE_EQ(h.hold_s, c.hold);
        EXPECT_EQ(h.hard, c.hard);
        EXPECT_EQ(h.soft, c.soft);
    }
}

TEST_F(Dynres, TraceStartsWithItsHeader)
{
    const std::string path = testing::TempDir() + "dynres_trace.csv";
    setenv("PSX_DYNRES_TRACE", path.c_str(), 1);
    testing::internal::CaptureStdout();
    // The variable is read during set-up, so it must be set before this call. No tick follows, and
    // the trace is still open when it is read back, so set-up itself has to get the header into
    // the file.
    dynres_setup();
    testing::internal::GetCapturedStdout();
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "t_s,level,load,late,vblank_hz,decision");
}

TEST_F(Dynres, StatusJsonKeysInOrder)
{
    testing::internal::CaptureStdout();
    dynres_setup();
    testing::internal::GetCapturedStdout();
    char buf[4096];
    // No tick has run since set-up, which is why the counters are zero and the last reason is
    // "start". The 960 lines are level 4 times 240.
    psx_dynres_status_json(buf, sizeof buf);
    EXPECT_STREQ(buf,
                 "\"enabled\":1,\"requested\":1,\"ceiling\":4,\"floor\":2,\"level\":4,\"internal_lines\":960,"
                 "\"forced\":0,\"load\":0.000,\"late\":0,\"vblank_hz\":0.00,\"scaled_share\":0.600,\"hold\":\"\","
                 "\"hold_s\":0.00,\"last_reason\":\"start\",\"downs\":0,\"ups\":0,\"undos\":0,\"relapses\":0,"
                 "\"windows\":0,\"held_windows\":0,\"steps\":0,\"deferred\":0,\"last_from\":0,\"last_to\":0,"
                 "\"last_ms\":0.000,\"last_interval_ms\":0.000,\"last_prep_ms\":0.000,\"last_seed_ms\":0.000,"
                 "\"last_rects_ms\":0.000,\"last_wide_ms\":0.000,\"hr_reallocs\":0,\"wide_reallocs\":0,"
                 "\"step_cost_ms\":4.000,\"down_blocked_s\":0.0,\"up_blocked\":{\"3\":2.5}");
    char small[16];
    psx_dynres_status_json(small, sizeof small);   // cut, never past the buffer
    // 15 characters and the terminating null fill the 16 bytes, so the cut falls inside the key
    // "requested".
    EXPECT_STREQ(small, "\"enabled\":1,\"re");
    // Starting from zero shows that the call wrote the values checked below.
    int32_t on = 0, level = 0, floor = 0, alloc = 0;
    psx_dynres_summary(&on, &level, &floor, &alloc);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(floor, 2);
    EXPECT_EQ(alloc, 4);
}

}  // namespace
