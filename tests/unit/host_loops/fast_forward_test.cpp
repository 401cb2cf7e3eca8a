// fast_forward_test.cpp - the fast-forward multiplier and preference, the
// toggle and hold engagements, the present-one-in-N pacing and load
// acceleration's engage-and-hold rule, on the fake clock.
#include "loops_support.h"

#include <cmath>
#include <cstdlib>

using namespace loops_test;

namespace {

// Drives the manual fast-forward and load-acceleration frame steps and checks what they present,
// wait for and announce. Tests set the shared globals or the fake keyboard, then call the step
// directly, and read the outcome from its return value, from g_toasts and from how far g_us moved.
// The base fixture resets these modules before every test, so each one starts with no latch, no
// toasts and the clock at one second.
class FastForward : public LoopsFixture {
protected:
    // Runs the manual half of the frame's speed step on a fresh pacer deadline and returns how
    // many of `frames` frames presented; *waits gets each frame's wait (us).
    int run_frames(int frames, std::vector<uint64_t>* waits = nullptr)
    {
        int presented = 0;
        for (int i = 0; i < frames; i++) {
            HostSpeedFrame sf{};
            // Reads g_us itself, not clock_counter(), since a counter read would add a microsecond
            // to the wait being measured.
            const uint64_t t0 = g_us;
            if (fast_forward_frame(&pacer_, 1000.0 / 60.0, &sf) == HOST_SPEED_PRESENT) ++presented;
            if (waits != nullptr) waits->push_back(g_us - t0);
        }
        return presented;
    }
    // Zero in each test's new fixture object, then carried from one call to the next, so only the
    // first frame of a test has no deadline to wait for.
    uint64_t pacer_ = 0;
};

}  // namespace

TEST_F(FastForward, PreferenceClampsAndRoundsToOneDecimal)
{
    const struct {
        // 2.25 is exact in binary, so this is a true tie and shows that halves round up. Values
        // that are not finite become 4.0 and are not clamped to 5.
        double in, want;
    } cases[] = {{0.5, 1.0}, {7.0, 5.0}, {2.25, 2.3}, {3.44, 3.4}, {NAN, 4.0}, {INFINITY, 4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_DOUBLE_EQ(psx_fast_forward_preference(c.in), c.want);
    }
}

TEST_F(FastForward, EnvironmentSpeedOverridesThePreferenceWithinOneToSixteen)
{
    // A result of 3.0 below means the variable was rejected. "20" and "0.5" fall back to the
    // preference and are not clamped to the nearest limit; -1.0 stands for no speed limit.
    g_fast_forward_preference = 3.0;
    const struct {
        const char* env;
        double want;
    } cases[] = {
        {"2.25", 2.3}, {"16", 16.0}, {"max", -1.0}, {"MAX", -1.0}, {"0", -1.0},
        {"0.5", 3.0},  {"20", 3.0},  {"3x", 3.0},   {"", 3.0},     {"nan", 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        setenv("PSX_FAST_FORWARD_SPEED", c.env, 1);
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), c.want);
    }
    unsetenv("PSX_FAST_FORWARD_SPEED");
    g_fast_forward_preference = 9.0;
    EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), 5.0) << "the preference is capped at 5";
}

TEST_F(FastForward, LatchedAt3Point4PacesEachFrameAndPresentsOneInFour)
{
    g_fast_forward_preference = 3.4;
    fast_forward_toggle_flip();
    EXPECT_TRUE(toasted("Fast forward: 3.4x (locked)", 900));
    std::vector<uint64_t> waits;
    run_frames(1, &waits);   // the first wait only takes a deadline
    waits.clear();
    // Any eight frames in a row hold exactly two presents at one in four, wherever the count stood
    // after the first frame.
    const int presented = run_frames(8, &waits);
    EXPECT_EQ(presented, 2);
    for (uint64_t w : waits) {
        // 16667 us / 3.4 is about 4902 us; the 60 us of slack covers the microsecond that each
        // clock read adds.
        EXPECT_NEAR(static_cast<double>(w), 1e6 / 60.0 / 3.4, 60.0);
    }
    EXPECT_EQ(g_toasts.size(), 1u) << "a latched fast-forward shows no hold message";
}

TEST_F(FastForward, MaxSpeedPresentsOneInFourUnpaced)
{
    setenv("PSX_FAST_FORWARD_SPEED", "max", 1);
    g_manual_turbo_latched = 1;
    std::vector<uint64_t> waits;
    EXPECT_EQ(run_frames(8, &waits), 2);
    // The shortest fake sleep is 1000 us, so a wait below 50 us can only be clock reads.
    for (uint64_t w : waits) {
        EXPECT_LT(w, 50u) << "no pacing wait";
    }
    for (int i = 0; i < 4; i++) {
        HostSpeedFrame sf{};
        const int r = fast_forward_frame(&pacer_, 1000.0 / 60.0, &sf);
        EXPECT_EQ(sf.fast_forward, 1);
        if (r == HOST_SPEED_PRESENT) {
            EXPECT_EQ(sf.paced, 1) << "the presented frame is not paced at the full period";
        }
    }
}

TEST_F(FastForward, HeldTurboKeyShowsItsMessageOncePerEngagement)
{
    g_keys[SDL_SCANCODE_TAB] = true;   // the Turbo key
    for (int i = 0; i < 3; i++) {
        fast_forward_poll(nullptr);
        run_frames(1);
    }
    g_keys[SDL_SCANCODE_TAB] = false;
    fast_forward_poll(nullptr);
    EXPECT_EQ(run_frames(3), 3) << "released: every frame presents";
    g_keys[SDL_SCANCODE_TAB] = true;
    fast_forward_poll(nullptr);
    run_frames(1);
    ASSERT_EQ(g_toasts.size(), 2u);
    EXPECT_EQ(g_toasts[0].text, "Fast forward: 4.0x");
    EXPECT_EQ(g_toasts[1].text, "Fast forward: 4.0x");
    EXPECT_EQ(g_manual_turbo_latched, 0) << "hold mode never latches";
}

TEST_F(FastForward, ToggleModeFlipsOnEachNewPress)
{
    g_fast_forward_toggle_mode = 1;
    // The second true is the same press still held. Entries one and four are the new presses, so
    // the latch goes on and then off.
    const bool presses[] = {true, true, false, true, false};
    for (bool down : presses) {
        g_keys[SDL_SCANCODE_TAB] = down;
        fast_forward_poll(nullptr);
    }
    EXPECT_EQ(g_manual_turbo_latched, 0) << "two new presses: on, then off";
    ASSERT_EQ(g_toasts.size(), 2u);
    EXPECT_EQ(g_toasts[1].text, "Fast forward: off");
    PadShortcutsHeld pad{0, 1};   // the toggle shortcut flips in either mode
    g_fast_forward_toggle_mode = 0;
    fast_forward_poll(&pad);
    // The shortcut is still held here. If it flipped on every poll, the latch would be back at 0.
    fast_forward_poll(&pad);
    EXPECT_EQ(g_manual_turbo_latched, 1);
}

TEST_F(FastForward, LoadAccelerationEngagesOnTheFourthLoadingFrameAndHoldsSix)
{
    g_turbo_loads_enabled = 1;
    // In the second row frames 4 and 5 load while engaged and six more are held, which makes eight
    // E. In the third, the two late L frames are too few to engage alone but restart the running
    // hold, which lasts six frames past the last L.
    const struct {
        const char* why;
        const char* loading;   // one character per frame: L loading, . not
        const char* engaged;
    } cases[] = {
        {"a load of three frames", "LLL......", "........."},
        {"a load of five frames", "LLLLL.........", "...EEEEEEEE...."},
        {"a gap inside the hold re-arms it", "LLLL..LL.......", "...EEEEEEEEEEE."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        load_accel_decide(0, 1);   // blocked: both counters back to 0
        std::string got;
        for (const char* p = c.loading; *p != '\0'; p++) got += load_accel_decide(*p == 'L', 0) != 0 ? 'E' : '.';
        EXPECT_EQ(got, std::string(c.engaged).substr(0, got.size()));
    }
    g_turbo_loads_enabled = 0;
    EXPECT_EQ(load_accel_decide(1, 0), 0) << "off unless a plug-in turns it on";
}

TEST_F(FastForward, LoadAccelerationPresentsOneInThirtyAtTheWallMultiplier)
{
    g_turbo_load_wall_multiplier = 2;
    HostSpeedFrame first{};
    load_accel_frame(&pacer_, 1000.0 / 60.0, &first);   // takes the deadline
    int presented = 0;
    const uint64_t t0 = g_us;
    for (int i = 0; i < 60; i++) {
        HostSpeedFrame sf{};
        presented += load_accel_frame(&pacer_, 1000.0 / 60.0, &sf) == HOST_SPEED_PRESENT;
        EXPECT_EQ(sf.paced, 1);
    }
    EXPECT_EQ(presented, 2);
    EXPECT_NEAR(static_cast<double>(g_us - t0) / 1000.0, 60 * 1000.0 / 120.0, 5.0) << "half the period each";
    // The 60 frames of the loop and the one that took the deadline.
    EXPECT_EQ(g_turbo_loads_frames, 61u);
}
