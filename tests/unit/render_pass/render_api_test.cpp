// render_api_test.cpp - the plug-in render API: the passes of one frame, the
// switch to render-pass presentation, stereo pairs with their budget and
// checkpoint reuse, the capture pair, local views, views and guest spans.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/psx_video_timing.h"
#include "passes/render_pass_internal.h"
#include "psx_gte.h"
#include "psx_mods.h"
#include "render_pass_fakes.h"

namespace {

// Calls the plug-in entry points against a fake renderer and host, then checks return values,
// statistics and the calls the fakes recorded. Each test sets the fake's answers first, and the
// callbacks run a short guest routine through the interpreter, so passes and eyes do real work
// that can be hashed and rolled back. Statistics add up within a test, which is why several checks
// depend on the calls before them. The option text is shared state that the fixture clears before
// each test.
std::string g_option_value;   // empty: the option has no value

}  // namespace

// Supplies the option lookup for this test program, so it sits outside the unnamed namespace to
// have external linkage. It ignores the names it is asked for; with no value it returns 0 and
// leaves the buffer untouched.
int psx_mod_option_value(const char*, const char*, const char*, char* buffer, size_t size)
{
    if (g_option_value.empty()) return 0;
    std::snprintf(buffer, size, "%s", g_option_value.c_str());
    return 1;
}

namespace {

using namespace interp_test;

class RenderApi : public RenderPassTest {
protected:
    void SetUp() override
    {
        RenderPassTest::SetUp();
        // Three words of code, so the span stops at RP_CODE + 12.
        rp_set_span(RP_CODE, rp_put_code({ADDIU(8, 0, 7), ADDIU(8, 8, 1), NOP}));
        g_option_value.clear();
    }
    RenderPassStats stats()
    {
        RenderPassStats s;
        render_pass_get_stats(&s);
        return s;
    }
    RenderStereoStats stereo()
    {
        RenderStereoStats s;
        render_stereo_get_stats(&s);
        return s;
    }
};

// The fake planner ignores the rate, so the zero for rate 9 has to come from the code that calls
// it. Only the last case reaches a plan: its two phases, 1/4 and 3/4 of 0x10000, run in order,
// which leaves 49152 as the last alpha.
TEST_F(RenderApi, FrameRunsOnePassPerPlannedPhase)
{
    const struct {
        const char* why;
        uint32_t rate;
        int32_t passes, begins;
    } cases[] = {{"rate 0 refused before planning", 0, 0, 0}, {"rate 9 refused by the planner", 9, 0, 0},
                 {"rate 1: both phases", 1, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_fake.begins = 0;
        g_fake.plan = {16384, 49152};
        g_fake.plan_wanted = 2;
        const RenderPassFrameRequest req{sizeof(RenderPassFrameRequest), c.rate, 0, 0, 0, 320, 240};
        EXPECT_EQ(psx_mod_render_pass_frame(&ctx, &req, rp_run_span_cb, nullptr), c.passes);
        EXPECT_EQ(g_fake.begins, c.begins);
    }
    EXPECT_EQ(stats().plans, 1u);
    EXPECT_EQ(stats().planned, 2u);
    EXPECT_EQ(stats().passes, 2u);
    EXPECT_EQ(g_fake.last_alpha, 49152);

    // The wanted count is still 2, so this is a plan that falls short and counts as refused; the
    // two bad rates above did not.
    g_fake.plan.clear();   // wanted but none planned
    int32_t phases[16];
    EXPECT_EQ(psx_mod_render_pass_plan(1, 0, phases, 16), 0);
    EXPECT_EQ(stats().refused, 1u);
    EXPECT_EQ(psx_mod_render_pass_plan(1, 9, phases, 16), 0);   // offset above 8
}

// The plan is empty, so no pass runs and just the presentation switch is seen: blend 1 while
// passes are unavailable, blend 2 once they are back.
TEST_F(RenderApi, PresentationFallsBackWhenPassesCannotRun)
{
    g_fake.unavailable = 2;
    const RenderPassFrameRequest req{sizeof(RenderPassFrameRequest), 1, 0, 0, 0, 320, 240};
    psx_mod_render_pass_frame(&ctx, &req, rp_run_span_cb, nullptr);
    psx_mod_render_pass_frame(&ctx, &req, rp_run_span_cb, nullptr);   // no change: nothing set again
    g_fake.unavailable = 0;
    psx_mod_render_pass_frame(&ctx, &req, rp_run_span_cb, nullptr);
    EXPECT_EQ(g_host.calls, (std::vector<std::string>{"blend 1", "blend 2"}));
}

// Text that is not a plain number, such as "60fps", gives rate 0 and not 60. The fake host refuses
// 30, being below 60, and that refusal becomes the result, though source and blend have been set
// by then.
TEST_F(RenderApi, ActivationTakesTheOptionRate)
{
    const struct {
        const char* value;
        int32_t result;
        const char* fps_call;
    } cases[] = {{"", 1, "fps 0"}, {"display", 1, "fps 0"}, {"60fps", 1, "fps 0"}, {"120", 1, "fps 120"},
                 {"30", 0, "fps 30"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        g_option_value = c.value;
        g_host.calls.clear();
        EXPECT_EQ(psx_mod_activate_render_pass_rate("pkg", "feat", "rate", 1), c.result);
        EXPECT_EQ(g_host.calls, (std::vector<std::string>{"source 1", "blend 2", c.fps_call}));
        EXPECT_EQ(g_fake.flip_shown, 1);
    }
    EXPECT_EQ(psx_mod_activate_render_pass_rate("pkg", "feat", "rate", 2), 0);   // flip above 1
    EXPECT_EQ(psx_mod_set_render_pass_flip(2), 0);
}

// Ignores which eye it draws, so both eyes run the same guest code and must agree in cycles and
// hash.
int32_t eye_cb(CPUState* ctx, void*, uint32_t) { return rp_run_span_cb(ctx, nullptr, 0); }

TEST_F(RenderApi, StereoPairRendersBothEyesFromOneCheckpoint)
{
    g_psx_vblank_cycles = 564480;
    // For stereo the second field is the period in vblanks, not an alpha. One vblank here is
    // 564,480 / 33,868.8 = 16.67 ms, so a period of 2 gives 33.33 ms before the 0.8 share.
    RenderPassDesc d{16, 2, 0, 0, 256, 240};
    ASSERT_EQ(psx_mod_render_stereo(&ctx, &d, eye_cb, nullptr), 1);
    const RenderStereoStats s = stereo();
    EXPECT_EQ(s.pairs, 1u);
    EXPECT_EQ(s.last_pair_id, 1u);
    EXPECT_EQ(s.checkpoint_saves, 1u);
    EXPECT_EQ(s.checkpoint_reuses, 1u);   // the right eye reused the left eye's checkpoint
    EXPECT_EQ(s.eye_cycles[0], s.eye_cycles[1]);
    EXPECT_EQ(s.eye_hashes[0], s.eye_hashes[1]);
    EXPECT_NEAR(s.budget_ms, 26.6667, 1e-3);   // 2 x 564,480 / 33,868.8 x 0.8
    // The source tells where the budget came from: 0 guest time, 1 the setter, 2 the environment
    // variable.
    EXPECT_EQ(s.budget_source, 0u);
    EXPECT_EQ(g_fake.publishes, 1);
    EXPECT_EQ(stats().verify_mismatch, 0u);

    // Each pair below has a new geometry, which resets the shed policy: a
    // pair that took longer than 16 ms on a loaded machine (or under the
    // sanitizers) does not shed the next one.
    psx_mod_stereo_set_budget_ms(16);
    d.w = 128;
    ASSERT_EQ(psx_mod_render_stereo(&ctx, &d, eye_cb, nullptr), 1);
    EXPECT_EQ(stereo().budget_source, 1u);
    EXPECT_EQ(stereo().budget_ms, 16);

    // The eyes render but publication fails, so the call returns 0 and pair 2, the last one
    // published, is still the retained pair.
    g_fake.publish_ok = 0;
    d.w = 256;
    EXPECT_EQ(psx_mod_render_stereo(&ctx, &d, eye_cb, nullptr), 0);
    EXPECT_STREQ(stereo().last_failed_reason, "pair_publish");
    EXPECT_EQ(stereo().retained_pair_id, 2u);
}

TEST_F(RenderApi, PairsOverTheirBudgetAreShedAndLeaveTheLastPairShown)
{
    RenderPassDesc d{16, 1, 0, 0, 64, 64};
    psx_mod_stereo_set_budget_ms(1e-6);   // any measured pair costs more
    // With no earlier measurement to judge by, the first pair runs whatever the budget; its cost
    // then sheds the second.
    ASSERT_EQ(psx_mod_render_stereo(&ctx, &d, eye_cb, nullptr), 1);
    const int32_t begins = g_fake.stereo_begins;
    EXPECT_EQ(psx_mod_render_stereo(&ctx, &d, eye_cb, nullptr), 0);
    EXPECT_EQ(g_fake.stereo_begins, begins);   // no eye ran
    const RenderStereoStats s = stereo();
    EXPECT_EQ(s.shed, 1u);
    EXPECT_EQ(s.stale_frames, 1u);
    EXPECT_EQ(s.shed_streak, 1u);
    EXPECT_EQ(s.shedding, 1);
    EXPECT_EQ(s.last_pair_id, 1u);
    d.w = 32;   // a new pair geometry resets the policy: the next pair renders
    EXPECT_EQ(psx_mod_render_stereo(&ctx, &d, eye_cb, nullptr), 1);
    EXPECT_EQ(stereo().budget_resets, 1u);
}

// Runs in the child process and reports through its exit status alone. The setter asks for 5 and
// the variable for 16, so status 0 means the variable won.
void budget_from_the_variable(CPUState* ctx)
{
    setenv("PSX_STEREO_SHED_BUDGET_MS", "16", 1);
    psx_mod_stereo_set_budget_ms(5);
    const RenderPassDesc d{16, 2, 0, 0, 64, 64};
    psx_mod_render_stereo(ctx, &d, eye_cb, nullptr);
    RenderStereoStats s;
    render_stereo_get_stats(&s);
    std::exit(s.budget_source == 2 && s.budget_ms == 16 ? 0 : 1);
}

// The "threadsafe" style starts the test program afresh instead of carrying on from a fork, so the
// child does not inherit a value that was read earlier.
TEST_F(RenderApi, BudgetVariableTakesPrecedence)
{
    // The variable is read once per process: check it in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(budget_from_the_variable(&ctx), testing::ExitedWithCode(0), "");
}

TEST_F(RenderApi, StereoRefusals)
{
    // Each rectangle goes over by one: 1000 + 25 = 1025 and 500 + 13 = 513. An edge at exactly
    // 1024 or 512 is not tried here.
    const struct {
        const char* why;
        RenderPassDesc d;
    } cases[] = {{"period 0", {16, 0, 0, 0, 64, 64}},
                 {"period 9", {16, 9, 0, 0, 64, 64}},
                 {"past x = 1024", {16, 1, 1000, 0, 25, 64}},
                 {"past y = 512", {16, 1, 0, 500, 64, 13}},
                 {"size 15", {15, 1, 0, 0, 64, 64}}};
    uint64_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(psx_mod_render_stereo(&ctx, &c.d, eye_cb, nullptr), 0);
        EXPECT_EQ(stereo().refused, ++refused);
        EXPECT_STREQ(stereo().last_failure, "arguments");
    }
    g_fake.stereo_unavailable = 2;
    const RenderPassDesc ok{16, 1, 0, 0, 64, 64};
    EXPECT_EQ(psx_mod_render_stereo(&ctx, &ok, eye_cb, nullptr), 0);
    EXPECT_STREQ(stereo().last_failure, "status");
    EXPECT_EQ(g_fake.stereo_begins, 0);
}

// A result of 0 means no override. Trailing text voids the whole value, so "16ms" does not count
// as 16.
TEST_F(RenderApi, StereoBudgetFromTheEnvironmentText)
{
    EXPECT_EQ(render_stereo_budget_from_text("1000"), 0);   // ignored: the guest-time or VR budget stays
    EXPECT_EQ(render_stereo_budget_from_text("16"), 16);
    EXPECT_EQ(render_stereo_budget_from_text("0"), 0);
    EXPECT_EQ(render_stereo_budget_from_text("16ms"), 0);
    EXPECT_EQ(render_stereo_budget_from_text(nullptr), 0);
}

TEST_F(RenderApi, CapturePairNeedsRoomForTwoImages)
{
    const RenderPassDesc d{16, 0, 0, 0, 16, 8};
    // Two images of 16 x 8 pixels at 4 bytes each take 1024 bytes. A size of 1023 must be refused
    // before an eye begins. The period of 0 is accepted here, unlike in a stereo render.
    std::vector<uint8_t> buf(16 * 8 * 8);
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&ctx, &d, eye_cb, nullptr, nullptr, buf.data(),
                                               static_cast<uint32_t>(buf.size() - 1)),
              0);
    EXPECT_EQ(g_fake.stereo_begins, 0);
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&ctx, &d, eye_cb, nullptr, nullptr, buf.data(),
                                               static_cast<uint32_t>(buf.size())),
              1);
    EXPECT_EQ(g_fake.stereo_begins, 2);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(stereo().checkpoint_reuses, 1u);
}

TEST_F(RenderApi, LocalViewsNeedNetplayAndAValidRectangle)
{
    const RenderPassDesc past{16, 0, 1000, 0, 64, 64}, ok{16, 0, 0, 0, 64, 64};
    // 1000 + 64 passes x = 1024, so the arguments fail before availability is looked at. Both
    // refusals still count as attempts.
    EXPECT_EQ(psx_mod_render_local_view(&ctx, &past, rp_run_span_cb, nullptr), 0);
    EXPECT_STREQ(stats().last_failure.reason, "arguments");
    EXPECT_EQ(stats().last_failure.status, 4u);
    EXPECT_EQ(psx_mod_render_local_view(&ctx, &ok, rp_run_span_cb, nullptr), 0);
    EXPECT_STREQ(stats().last_failure.reason, "status");   // no netplay in this build
    EXPECT_EQ(stats().local_attempts, 2u);
    EXPECT_EQ(psx_mod_local_view_scope(), 0);
}

struct ViewProbe {
    int32_t valid, bad_rotation, offset, span;
};

int32_t view_cb(CPUState* ctx, void* user, int32_t)
{
    ViewProbe* p = static_cast<ViewProbe*>(user);
    GteRenderPose pose{};
    pose.size = sizeof pose;
    // 4096 is 1.0 in the GTE's fixed point, and 4097 is the first value above the accepted range.
    pose.R11 = pose.R22 = pose.R33 = 4096;
    p->valid = psx_mod_render_view(&pose);
    pose.R12 = 4097;
    p->bad_rotation = psx_mod_render_view(&pose);
    p->offset = psx_mod_render_view_offset(10, -20, 30);
    // Stops 8 bytes in, so it runs the first two instructions and not the closing NOP.
    p->span = psx_mod_run_guest_span(ctx, RP_CODE, RP_CODE + 8);
    return 1;
}

TEST_F(RenderApi, ViewsAndSpansOnlyInsideAPass)
{
    GteRenderPose pose{};
    pose.size = sizeof pose;
    EXPECT_EQ(psx_mod_render_view(&pose), 0);
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
    EXPECT_EQ(psx_mod_run_guest_span(&ctx, RP_CODE, RP_CODE + 8), 0);
    GteRenderPose before;
    gte_render_pose_get(&before);
    ViewProbe probe{};
    const RenderPassDesc d = rp_desc();
    ASSERT_EQ(psx_mod_render_pass(&ctx, &d, view_cb, &probe), 1);
    EXPECT_EQ(probe.valid, 1);
    EXPECT_EQ(probe.bad_rotation, 0);
    EXPECT_EQ(probe.offset, 1);
    EXPECT_EQ(probe.span, 1);
    // The span refused outside the pass is not counted.
    EXPECT_EQ(stats().spans, 1u);
    GteRenderPose after;
    gte_render_pose_get(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);   // the pose is put back with the machine
}

}  // namespace
