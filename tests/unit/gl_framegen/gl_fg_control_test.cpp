// gl_fg_control_test.cpp - frame generation's decision at a present and its
// pacing, on llvmpipe without a render thread: the present step and the
// tick are driven directly with frames recorded into the lists by hand (a
// static scene of sourced triangles, so the camera fit holds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gl_rt.h"
#include "gl_test_support.h"
#include "psx_gl.h"
#include "psx_render_thread.h"

namespace {

// Two 320x240 buffers whose origins differ, so that drawing into one and presenting it, then the
// other, gives the flips of a double-buffered guest.
constexpr GlFgRect kA{0, 0, 320, 240}, kB{0, 256, 320, 240};
constexpr int32_t kOpTri = 9;
// Nanoseconds, as the hold test scales differences by 1e-9, so this is 1,000 s. It must not be 0,
// the value that TearDown writes to let go of the pinned clock.
constexpr uint64_t kNow = 1000000000000ull;

// One guest frame into buffer b: a fill (so the present has something new to
// show) and 12 triangles whose vertices carry projection sources of a
// static scene.
void draw_frame(const GlFgRect& b, uint16_t colour)
{
    gl_backend_get()->fill_rect(b.x, b.y, b.w, b.h, colour);
    for (int32_t i = 0; i < 12; i++) {
        GlFgSource src{};
        float x[3], y[3];
        for (int32_t v = 0; v < 3; v++) {
            // Positions are relative to the buffer. Triangle 0 has its corners at (20, 20), (32,
            // 20) and (20, 34), and across the 12 triangles x ends at 296 and y at 94, so nothing
            // leaves the 320x240 area.
            const int32_t sx = 20 + 24 * i + (v == 1 ? 12 : 0), sy = 20 + 15 * (i % 5) + (v == 2 ? 14 : 0);
            // Depths run from 900 to 1270 and differ within a triangle: triangle 0 gets 900, 937
            // and 974. The points therefore don't share one plane parallel to the screen.
            const int32_t z = 900 + 37 * ((i * 3 + v) % 11);
            // The ids, 100 to 135, are unique within a frame and don't depend on the buffer, so a
            // vertex carries the same id in two successive frames.
            src.id[v] = static_cast<uint32_t>(100 + i * 3 + v);
            src.screen[v * 2] = b.x + sx;
            src.screen[v * 2 + 1] = b.y + sy;
            // Undoes the projection sx = 160 + x * 256 / z, so that view and screen positions
            // agree. For sx 20 and z 900 this gives -126000 / 256 = -492, which projects back to
            // 20.05. The buffer origin is left out: the view positions are equal in A and B, which
            // is what makes the scene static.
            src.view[v * 3] = (sx - 160) * z / 256;
            src.view[v * 3 + 1] = (sy - 120) * z / 256;
            src.view[v * 3 + 2] = z;
            src.h[v] = 256;
            x[v] = static_cast<float>(b.x + sx);
            y[v] = static_cast<float>(b.y + sy);
        }
        // Must come directly before its triangle: the next recorded triangle takes the source and
        // uses it up.
        fg_record(38, 0, &src, sizeof src, -1, -1);
        const uint32_t payload[7] = {0, 0, 0, 0, 0, 0, 0x1F};
        // The origin passed here tells the lists which buffer the draw belongs to. The returned
        // command index then ties the triangle below to this command.
        const int32_t cmd = fg_record(kOpTri, 0, payload, sizeof payload, b.x, b.y);
        // Corners are inclusive: buffer B gives 0, 256, 319, 495.
        const int32_t area[4] = {b.x, b.y, b.x + b.w - 1, b.y + b.h - 1};
        fg_record_triangle(cmd, 0x55u + static_cast<uint32_t>(i), x, y, area);
    }
}

// Runs the present step on the calling thread, with no queue in between, so its results can be
// checked as soon as it returns. The last two of the six arguments stay 0 from the initialiser.
void present(const GlFgRect& b)
{
    GlRthPresent p{};
    p.args[0] = static_cast<uint32_t>(b.x);
    p.args[1] = static_cast<uint32_t>(b.y);
    p.args[2] = static_cast<uint32_t>(b.w);
    p.args[3] = static_cast<uint32_t>(b.h);
    p.nargs = 6;
    fg_present_step(GL_RTH_PRESENT_VRAM, &p, sizeof p);
}

// Gives each test a pinned clock, an empty buffer table and generation switched on at 120 Hz for a
// 60 Hz guest. Tests that need another rate or forced mode call start or the configure function
// again.
class FgControl : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        // A skipped base set-up only returns from its own function, so the check is repeated here
        // before the renderer is used.
        if (IsSkipped()) return;
        ASSERT_EQ(bring_up(1), 1);
        fg_control_reset_for_tests();
        s_fg_now_for_tests = kNow;   // a present takes no time, however slow the machine
        // The table is global and holds four rectangles. Without this, buffers noted by an earlier
        // test would still take up entries when start notes A and B.
        s_fg_nbuf = 0;
        start(0);
    }
    void TearDown() override
    {
        s_fg_now_for_tests = 0;
        gl_rth_stop();
        // The context can be null here after a skipped set-up, and TearDown still runs then. The
        // render thread is stopped first, so that switching generation off happens without it.
        if (s_ctx != nullptr) gl_renderer_set_frame_generation(0);
        unsetenv("PSX_FRAME_GEN_FORCE");
        GlHarness::TearDown();
    }
    static void start(int32_t forced)
    {
        // The variable belongs to the whole process, so the unforced case has to remove it
        // explicitly. It is in place before generation is switched on below.
        if (forced) setenv("PSX_FRAME_GEN_FORCE", "1", 1);
        else unsetenv("PSX_FRAME_GEN_FORCE");
        gl_renderer_set_frame_generation(1);
        gl_renderer_frame_gen_configure(120.0, 60.0);
        fg_buffers_note(kA.x, kA.y, kA.w, kA.h);
        fg_buffers_note(kB.x, kB.y, kB.w, kB.h);
    }
    // A frame into A: the next frame, into B, completes a valid pair.
    static void warm_up(void)
    {
        draw_frame(kA, 0x001F);
        present(kA);
    }
};

// Slots are the refreshes that fit in one guest flip: 240 / 60 = 4. One slot belongs to the real
// frame, which leaves 3 generated ones. At 60 / 60 = 1 nothing is left, and forcing still plans
// one frame.
TEST_F(FgControl, TheCountFollowsTheRefreshRate)
{
    struct Case {
        double refresh;
        int32_t forced;
        int32_t slots, n, shown;   // n planned, shown before the real frame
    } cases[] = {{60.0, 0, 1, 0, 0}, {120.0, 0, 2, 1, 1}, {60.0, 1, 1, 1, 0}, {120.0, 1, 2, 1, 1},
                 {240.0, 1, 4, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.refresh << " Hz, forced " << c.forced);
        // The checks below compare counters with absolute values, so each case has to start from
        // zero.
        fg_control_reset_for_tests();
        start(c.forced);
        // Overrides the 120 Hz that start has just set, before any frame of this case is drawn.
        gl_renderer_frame_gen_configure(c.refresh, 60.0);
        warm_up();
        // Taken after the warm-up, whose own present also swaps.
        const uint64_t swaps = s_swaps_total;
        draw_frame(kB, 0x7C00);
        present(kB);
        EXPECT_EQ(s_fg_last_slots, c.slots);
        EXPECT_STREQ(s_fg_noplan_why, "");
        if (c.n == 0) {
            EXPECT_EQ(s_fg_pending, 0);
            EXPECT_EQ(s_fg_last_n, 0);
            // Lack of room is counted separately, while the reason string stays empty: the pair
            // itself was in order.
            EXPECT_EQ(s_fg_np_room.load(), 1u);
            EXPECT_EQ(s_swaps_total, swaps + 1) << "no plan: the real frame is shown at once";
            continue;
        }
        EXPECT_EQ(s_fg_n, c.n) << s_fg_reject_why;
        // Ticks at the due times show the slots, then the kept real frame.
        for (int32_t k = 0; k < 8 && s_fg_pending; k++) fg_tick(nullptr, s_fg_due);
        EXPECT_EQ(s_fg_pending, 0);
        // At 60 Hz forced, one frame is planned but none is shown, so this stays 0 although the
        // real frame still appears.
        EXPECT_EQ(s_fg_generated.load(), static_cast<uint64_t>(c.shown));
        EXPECT_EQ(s_fg_real_presents.load(), 1u);
        EXPECT_EQ(s_fg_real_kept, 0);
        // At 240 Hz this is 3 generated frames and the real one, 4 swaps in all.
        EXPECT_EQ(s_swaps_total, swaps + static_cast<uint64_t>(c.shown) + 1) << "the capture is no swap";
    }
}

// The length of a flip is learned from how often the guest presented the same buffer before
// changing to the other one.
TEST_F(FgControl, FlipsCountTheirVblanksUpToFour)
{
    gl_renderer_frame_gen_configure(144.0, 59.94);
    warm_up();
    draw_frame(kB, 0x7C00);
    present(kB);
    present(kB);   // the guest shows the same buffer twice: a duplicate
    draw_frame(kA, 0x7C00);
    present(kA);
    EXPECT_EQ(s_fg_flip_vb.load(), 2);
    // Two vblanks last 2 / 59.94 = 33.37 ms, which is 4.8 refreshes at 144 Hz and gives 5 slots.
    EXPECT_EQ(s_fg_last_slots, 5) << "1/29.97 s at 144 Hz";
    // With the present above, A is now shown for ten vblanks, but the flip to B is counted as 4.
    // These nine repeats and the earlier one of B make the ten duplicates checked at the end.
    for (int32_t i = 0; i < 9; i++) present(kA);
    draw_frame(kB, 0x03E0);
    present(kB);
    EXPECT_EQ(s_fg_flip_vb.load(), 4);
    EXPECT_GE(s_fg_dups.load(), 10u);
}

TEST_F(FgControl, ADuplicateWhileAPlanRunsIsSwallowed)
{
    start(1);
    // Four slots give a plan of three generated frames, and no tick runs in this test, so the plan
    // is still pending when the duplicate arrives.
    gl_renderer_frame_gen_configure(240.0, 60.0);
    warm_up();
    draw_frame(kB, 0x7C00);
    present(kB);
    ASSERT_EQ(s_fg_pending, 1);
    const uint64_t swaps = s_swaps_total, stale = s_rth_presents_stale.load(), dups = s_fg_dups.load();
    present(kB);
    EXPECT_EQ(s_fg_dups.load(), dups + 1);
    EXPECT_EQ(s_swaps_total, swaps) << "not shown";
    EXPECT_EQ(s_rth_presents_stale.load(), stale) << "not dropped as stale either";
    EXPECT_EQ(s_fg_pending, 1);
    // A new flip ends the plan with frames unshown: the kept frame first.
    const uint64_t flushed = s_fg_flushed.load();
    draw_frame(kA, 0x001F);
    present(kA);
    EXPECT_EQ(s_fg_flushed.load(), flushed + 1);
    EXPECT_GE(s_fg_real_presents.load(), 1u);
}

TEST_F(FgControl, APhaseNearTheNextFlipEndsThePlanWithoutAFrame)
{
    start(1);
    // 180 / 60 gives three slots, hence the two planned frames asserted below.
    gl_renderer_frame_gen_configure(180.0, 60.0);
    warm_up();
    draw_frame(kB, 0x7C00);
    present(kB);
    ASSERT_EQ(s_fg_pending, 1);
    ASSERT_EQ(s_fg_n, 2);
    const uint64_t generated = s_fg_generated.load();
    // The tick comes one whole flip interval after the start, when the next flip is due. A
    // generated frame would be too late, so the plan ends and 0 is returned.
    EXPECT_EQ(fg_tick(nullptr, s_fg_t0 + s_fg_flip_ns), 0u);
    EXPECT_EQ(s_fg_generated.load(), generated);
    EXPECT_EQ(s_fg_end_phase.load(), 1u);
    EXPECT_EQ(s_fg_pending, 0);
    EXPECT_EQ(s_fg_real_presents.load(), 1u) << "the kept real frame is shown";
}

TEST_F(FgControl, PairChecksNameTheirReasonAndShowTheRealFrame)
{
    // Only one buffer drawn so far: the older list is not valid yet.
    draw_frame(kA, 0x001F);
    present(kA);
    EXPECT_STREQ(s_fg_noplan_why, "older list invalid");
    // A buffer of another size replaces B.
    const uint64_t swaps = s_swaps_total;
    // The origin is that of B, so the entry takes the new size instead of adding a third buffer.
    fg_buffers_note(kB.x, kB.y, 256, 240);
    draw_frame(GlFgRect{kB.x, kB.y, 256, 240}, 0x03E0);
    present(GlFgRect{kB.x, kB.y, 256, 240});
    draw_frame(kA, 0x001F);
    present(kA);
    // The text names the older size first, then the newer, each as width x height @ x,y.
    EXPECT_STREQ(s_fg_noplan_why, "display size changed 256x240@0,256 -> 320x240@0,0");
    EXPECT_EQ(s_fg_last_n, 0);
    EXPECT_EQ(s_fg_pending, 0);
    EXPECT_GT(s_swaps_total, swaps) << "every fall-back shows the real frame";
    // The kept surface shows exactly what the window would have.
    EXPECT_EQ(s_fg_real_kept, 0);
}

TEST_F(FgControl, TheKeptRealFrameIsTheFrameAsPresented)
{
    start(1);
    warm_up();
    draw_frame(kB, 0x7C00);   // blue
    present(kB);
    // The real frame is kept aside while the plan is pending, so the surface has to be read before
    // any tick shows it.
    ASSERT_EQ(s_fg_real_kept, 1);
    const std::vector<uint32_t> px = gl_test_read_rgba(s_fg_real_fbo, s_fg_real_w / 2, s_fg_real_h / 2, 1, 1);
    // Red is in the lowest byte and blue in bits 16 to 23. Full 5-bit blue, 31 << 3, is 0xF8,
    // hence the bound of 0xF0 below with red and green at 0.
    EXPECT_EQ(px[0] & 0xFFFFu, 0u) << std::hex << px[0];
    EXPECT_GE((px[0] >> 16) & 0xFFu, 0xF0u) << std::hex << px[0];
}

// Method 0 holds for the time asked. Under method 1, kind 0 turns 0.25 s into 0.05 s, kind 1 sets
// no hold, and a request of 0 seconds holds for 0.1 s.
TEST_F(FgControl, HoldsDependOnTheMethodAndNeverShorten)
{
    struct Case {
        int32_t reproject, kind;
        double seconds, want;   // want: seconds held, 0 none
        const char* why;
    } cases[] = {{0, 0, 0.25, 0.25, "dynres stepped down"}, {1, 0, 0.25, 0.05, "dynres stepped down"},
                 {0, 1, 0.1, 0.1, "dynres over budget"},    {1, 1, 0.1, 0.0, nullptr},
                 {1, 0, 0.0, 0.1, "dynres stepped down"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.reproject << " kind " << c.kind);
        // A running hold is never shortened, so the 0.25 s of the first case would otherwise hide
        // the 0.05 s of the second.
        s_fg_hold_until.store(0);
        s_fg_hold_reason.store(nullptr);
        s_fg_reproject = c.reproject;
        const uint64_t before = kNow;
        gl_renderer_frame_gen_hold(c.kind, c.seconds);
        const uint64_t until = s_fg_hold_until.load();
        if (c.want == 0.0) {
            EXPECT_EQ(until, 0u);
            EXPECT_EQ(s_fg_hold_reason.load(), nullptr);
            continue;
        }
        const double held = static_cast<double>(until - before) * 1e-9;
        EXPECT_NEAR(held, c.want, 1e-6);
        EXPECT_STREQ(s_fg_hold_reason.load(), c.why);
    }
    s_fg_reproject = 0;
    gl_renderer_frame_gen_hold(0, 1.0);
    const uint64_t long_hold = s_fg_hold_until.load();
    gl_renderer_frame_gen_hold(0, 0.1);
    EXPECT_EQ(s_fg_hold_until.load(), long_hold) << "a shorter hold leaves the running one";
}

TEST_F(FgControl, AHoldOrATrippedBreakerShowsTheRealFrameWithoutAPlan)
{
    struct Case {
        const char* what;
        bool        trip;   // else a hold
    } cases[] = {{"breaker", true}, {"hold", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fg_control_reset_for_tests();
        start(0);
        // After this, the frame in B would complete a valid pair at two slots, so the trip or the
        // hold is what prevents the plan.
        warm_up();
        if (c.trip) fg_trip("queue backed up");
        else gl_renderer_frame_gen_hold(0, 0.25);
        const uint64_t swaps = s_swaps_total;
        draw_frame(kB, 0x03E0);
        present(kB);
        EXPECT_EQ(s_fg_pending, 0);
        EXPECT_EQ(s_fg_skipped_plan.load(), 1u);
        EXPECT_EQ(s_fg_np_brk.load(), c.trip ? 1u : 0u);
        EXPECT_EQ(s_fg_np_held.load(), c.trip ? 0u : 1u);
        EXPECT_EQ(s_swaps_total, swaps + 1) << "the real frame, at once";
    }
    EXPECT_EQ(s_fg_trip_bp.load(), 0u) << "reset between the cases";
    // The reason text selects the counter: this one raises s_fg_trip_late.
    fg_trip("guest late");
    EXPECT_EQ(s_fg_trip_late.load(), 1u);
}

TEST_F(FgControl, TheRealShareIsBoundedAndWholeAtOneVblankPerFlip)
{
    EXPECT_DOUBLE_EQ(fg_real_share_of(1, 59.94, 144.0, 0.004, 0.001), 1.0);
    // Four generated frames at 0.031 s each need far more than the 33 ms flip, so the result stops
    // at the lower bound of 0.35.
    EXPECT_DOUBLE_EQ(fg_real_share_of(2, 59.94, 144.0, 0.030, 0.001), 0.35);
    const double flip = 2 / 59.94;
    // 85% of the flip, less four generated frames (5 slots minus the real one) at 0.002 + 0.001 s
    // each, as a share of the flip: about 0.49.
    EXPECT_NEAR(fg_real_share_of(2, 59.94, 144.0, 0.002, 0.001), (0.85 * flip - 0.003 * 4) / flip, 1e-9);
    EXPECT_DOUBLE_EQ(fg_real_share_of(2, 59.94, 0.0, 0.002, 0.001), 1.0) << "unknown refresh";
    EXPECT_DOUBLE_EQ(gl_renderer_frame_gen_real_share(), 1.0) << "no render thread";
}

// Frames recorded under one method must not be paired under the other, so a change of method
// empties the lists and forgets the last present.
TEST_F(FgControl, SwitchingAndTheMethodResetTheLists)
{
    warm_up();
    draw_frame(kB, 0x001F);
    present(kB);
    ASSERT_EQ(s_fg_l[s_fg_newer].valid, 1);
    gl_renderer_set_frame_generation_method(1);
    EXPECT_EQ(gl_renderer_frame_generation_method(), 1);
    for (const GlFgList& l : s_fg_l) EXPECT_EQ(l.valid, 0);
    EXPECT_EQ(s_fg_cur_buf, -1);
    EXPECT_EQ(s_fg_have_last, 0);
    gl_renderer_set_frame_generation_method(7);   // anything but 1 is redraw
    EXPECT_EQ(gl_renderer_frame_generation_method(), 0);
    // The call returns the refresh rate it replaces, here the 120 Hz from start, and takes the new
    // refresh even when it refuses the guest rate.
    EXPECT_DOUBLE_EQ(gl_renderer_frame_gen_configure(75.0, 0.5), 120.0) << "the previous refresh";
    EXPECT_DOUBLE_EQ(s_fg_guest_hz.load(), 60.0) << "guest rates of 1 or less are not taken";
    gl_renderer_set_frame_generation(0);
    EXPECT_EQ(s_fg_hr_fbo, 0u);
    EXPECT_EQ(s_fg_real_fbo, 0u);
}

TEST_F(FgControl, OnTheRenderThreadEveryPresentGoesThroughTheDecision)
{
    // Lets go of the pinned clock, because a real render thread runs in this test.
    s_fg_now_for_tests = 0;
    ASSERT_EQ(gl_rth_start(2), 1);
    gl_renderer_set_frame_generation(1);   // takes the context back, and resets the lists
    gl_renderer_frame_gen_configure(120.0, 60.0);
    gl_renderer_render_thread_frame_boundary();   // handed over again
    ASSERT_EQ(rt_held(), 0);
    const uint64_t flips = s_fg_flips.load();
    for (uint32_t i = 0; i < 4; i++) {
        // Buffers alternate and the fills go red, green, blue, red, so each of the four presents
        // is a new flip and none a duplicate.
        gl_backend_get()->fill_rect(0, i % 2 ? 256 : 0, 320, 240, static_cast<uint16_t>(0x1F << (i % 3 * 5)));
        const uint32_t args[6] = {0, i % 2 ? 256u : 0u, 320, 240, 0, 0};
        ASSERT_EQ(rth_record_present(GL_RTH_PRESENT_VRAM, 6, args), 1);
        gl_renderer_render_thread_frame_boundary();
    }
    // The counter is raised on the render thread, so the queue has to be drained before it is
    // read.
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(s_fg_flips.load(), flips + 4);
    gl_rth_stop();
    EXPECT_EQ(gl_test_errors(), 0u);
}

// The keys of a flat JSON object body in order; empty when it is not one.
std::vector<std::string> json_keys(const std::string& body)
{
    std::vector<std::string> keys;
    size_t i = 0;
    while (i < body.size()) {
        if (body[i] != '"') return {};
        const size_t end = body.find('"', i + 1);
        if (end == std::string::npos || end + 1 >= body.size() || body[end + 1] != ':') return {};
        keys.push_back(body.substr(i + 1, end - i - 1));
        // Steps over the closing quote and the colon to the first character of the value.
        i = end + 2;
        if (i < body.size() && body[i] == '"') {
            const size_t q = body.find('"', i + 1);
            if (q == std::string::npos) return {};
            i = q + 1;
        } else if (i < body.size() && body[i] == '[') {
            const size_t q = body.find(']', i);
            if (q == std::string::npos) return {};
            i = q + 1;
        } else {
            char* num_end = nullptr;
            // The end pointer shows how far the number reached. If it hasn't moved there was no
            // number, and going on would loop without progress.
            std::strtod(body.c_str() + i, &num_end);
            if (num_end == body.c_str() + i) return {};
            i = static_cast<size_t>(num_end - body.c_str());
        }
        if (i < body.size()) {
            if (body[i] != ',') return {};
            i++;
        }
    }
    return keys;
}

TEST_F(FgControl, TheJsonHasItsMembersInOrderAndIsNeverCut)
{
    warm_up();
    draw_frame(kB, 0x001F);
    present(kB);
    std::vector<char> buf(8192);
    const int32_t n = gl_renderer_frame_gen_json(buf.data(), static_cast<int32_t>(buf.size()));
    ASSERT_GT(n, 0);
    const std::string body(buf.data(), static_cast<size_t>(n));
    const std::vector<std::string> want = {
        "enabled", "active", "forced", "generated", "real", "flips", "dups", "flushed", "not_planned", "last_n",
        "slots", "flip_vblanks", "refresh_hz", "real_ms", "gen_ms", "gen_cpu_ms", "gen_gpu_ms", "swap_ms",
        "match_ms", "prims", "views", "pairs", "inliers", "src_triangles", "breaker_s", "trips", "last_trip",
        "held_s", "last_hold", "swaps", "gen_samples", "gen_cold", "gen_probes", "ignored_late", "ignored_bp",
        "real_cpu_ms", "real_gpu_ms", "ceiling", "trips_late", "trips_backed_up", "trips_behind", "place_camera",
        "place_object", "place_neighbour", "place_unchanged", "skip_unplaced", "rp_older", "pz_scale",
        "cam_angle_deg", "cam_shift", "clamped", "guessed", "verdict_ok", "rejected", "reject_why", "noplan_why",
        "rp_ms", "rp_zn", "reprojected", "reproject_fallback", "reproject", "np", "end_ahead", "end_bp",
        "end_phase"};
    EXPECT_EQ(json_keys(body), want) << body;
    EXPECT_NE(body.find("\"enabled\":1,"), std::string::npos);
    // The warm-up present of A and the present of B are the two flips.
    EXPECT_NE(body.find("\"flips\":2,"), std::string::npos) << body;
    EXPECT_NE(body.find("\"verdict_ok\":1,"), std::string::npos) << body;
    // One byte short: nothing rather than a cut object.
    std::vector<char> small(static_cast<size_t>(n));
    // The returned length leaves out the terminating zero, so a buffer of n bytes is one too
    // small, and n + 1, tried last, is an exact fit.
    EXPECT_EQ(gl_renderer_frame_gen_json(small.data(), n), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(gl_renderer_frame_gen_json(buf.data(), n + 1), n);
}

}   // namespace
