// The host frame's order: the services one frame calls, recorded by fakes
// that take the real ones' place (linked first; -z muldefs lets them win).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/frame_pacer.h"
#include "frame/host_frame.h"
#include "input/controller_slots.h"
#include "psx_diag.h"
#include "psx_netplay.h"
#include "psx_overlay.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/host_paths.h"

namespace {
// Calls in the order they were made, over all frames since the last clear. Tests either compare
// the whole list, which also catches an extra call, or count one name in it.
std::vector<std::string> g_log;
bool g_pump_result = true;
int g_audio_result;          // 1: the audio update reports a movie skip
int32_t g_depth24_hold;      // the 24-bit hold asks to keep the last picture
int32_t g_netplay;           // netplay runs a match
int g_resimulating;
uint32_t g_sim_tick;
int32_t g_confirmed_remaining;
uint32_t g_game_started;
// Neither value the tests expect (0 or 1), so -1 means that the self-check fake has not run yet.
int g_finish_frame_arg = -1;
void note(const char* what) { g_log.emplace_back(what); }
void provider_tick() { note("provider_tick"); }
// Only the name and the tick are filled in; the three callbacks between them are null. The order
// follows the fields of PsxCodeProvider.
const PsxCodeProvider k_provider = {"test", nullptr, nullptr, nullptr, provider_tick};

// Not put back between tests, so the fake time only moves forward.
uint64_t g_now;
// Each read advances 1000 ticks, which is 1 ms at the frequency below. Code that reads the clock
// until some time has passed therefore ends without real waiting, and elapsed times do not depend
// on the machine.
uint64_t clock_counter() { return g_now += 1000; }
uint64_t clock_frequency() { return 1000000; }
void clock_sleep(uint32_t ms) { g_now += static_cast<uint64_t>(ms) * 1000; }
const HostFrameClock k_clock = {clock_counter, clock_frequency, clock_sleep};
}  // namespace

// The services the frame calls, as fakes.
int g_pump_calls, g_pump_refuses_call;   // the pump refuses its call number g_pump_refuses_call (1-based; 0 never)
bool g_mouse_policy;                      // the local-mouse policy is installed
// Logs and counts before it decides, so a refused call appears in the log as well. The count is at
// least 1 when it is compared, which is why a refusal number of 0 never matches.
bool drain_host_events(void)
{
    note("events");
    ++g_pump_calls;
    return g_pump_result && g_pump_calls != g_pump_refuses_call;
}
bool psx_local_mouse_installed(void) { return g_mouse_policy; }
void sample_pad_into_sio(void) { note("sample_pads"); }
void env_pad_hold_apply(void) { note("pad_hold"); }
void sio_set_pad_state_slot(int, uint16_t) { note("release_pad"); }
int sdl_audio_update(int, uint64_t) { note("audio"); return g_audio_result; }
void psx_rewind_note_frame(void) { note("rewind_note_frame"); }
void psx_rewind_present_tick(uint32_t) { note("rewind_present_tick"); }
void psx_selfcheck_finish_frame(int multitap_missing)
{
    note("selfcheck_finish_frame");
    g_finish_frame_arg = multitap_missing;
}
void psx_selfcheck_flush_load(void) { note("selfcheck_flush_load"); }
void dynres_tick(void) { note("dynres_tick"); }
// Leaves the deadline alone and lets no time pass: these tests check where pacing happens in the
// frame, not how long it takes.
void frame_pacer_wait(uint64_t*, double) { note("pace"); }
int host_sw_present_frame(void) { note("present"); return 1; }
// Two names for one service, so that the log tells a frame that reached its present from one that
// ended earlier.
void post_load_probe_on_vblank(int, int reached) { note(reached ? "post_load_probe(presented)" : "post_load_probe"); }
void update_controller_rumble(void) { note("rumble"); }
void gl_renderer_set_present_thread(int32_t, int32_t) { note("set_present_thread"); }
void host_frame_stamp(int, int, int) { note("stamp"); }
void pad_shortcut_claims_update(void) { note("claims"); }
uint64_t latency_ring_frame_begin(void) { note("latency_begin"); return 0; }
// Point 1 gets its own name because its place right after pacing is part of the tested order. Any
// other point would appear as latency_mark and break a comparison of the whole log.
void latency_ring_mark(int point) { note(point == 1 ? "latency_paced" : "latency_mark"); }
void latency_ring_restamp_input(void) { note("restamp_input"); }
const PsxCodeProvider* code_provider_active(void) { return &k_provider; }
int32_t gpu_depth24_present_hold_tick(void) { return g_depth24_hold; }
uint32_t fntrace_is_game_started(void) { return g_game_started; }
void sio_set_multitap(int) { note("multitap_on"); }
int32_t psx_netplay_active(void) { return g_netplay; }
int psx_netplay_is_resimulating(void) { return g_resimulating; }
uint32_t psx_netplay_sim_tick(void) { return g_sim_tick; }
int32_t psx_netplay_rb_confirmed_remaining(void) { return g_confirmed_remaining; }
void psx_netplay_finish_frame(void) { note("netplay_pads"); }
void netplay_barrier_admit(int) { note("barrier"); }
void netplay_hold_last_present_tick(void) { note("hold_last"); }
// g_depth24 says that the display is in 24-bit mode. It is separate from g_depth24_hold, which
// asks the frame to keep its last picture.
int32_t g_depth24, g_mdec_active, g_catchup_budget;
int32_t gpu_display_is_depth24(void) { return g_depth24; }
int mdec_recently_active(uint32_t) { return g_mdec_active; }
int32_t psx_netplay_catchup_budget(void) { return g_catchup_budget; }
// Logs only and leaves g_catchup_budget as it is, so a test with a budget stays in catch-up until
// it clears the budget itself.
void psx_netplay_catchup_consume_frame(void) { note("catchup"); }

namespace {

class FrameOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_frame_reset();
        // Emptied after host_frame_reset(), so nothing the reset may call can end up in a test's
        // log.
        g_log.clear();
        g_pump_result = true;
        g_audio_result = 0;
        g_pump_calls = g_pump_refuses_call = 0;
        g_depth24 = g_mdec_active = g_catchup_budget = 0;
        g_mouse_policy = false;
        g_depth24_hold = 0;
        g_netplay = 0;
        g_resimulating = 0;
        g_sim_tick = 0;
        // Far enough from the confirmed frontier that a re-simulated frame is not held for being
        // close to it; the re-simulation test uses 10 for the close case.
        g_confirmed_remaining = 100;
        g_game_started = 0;
        g_offline_pad_count = 0;
        // On by default, so a windowed offline frame samples the pads twice unless a test turns
        // this off.
        g_low_latency_input = true;
        g_headless = false;
        g_render_thread = false;
        host_frame_set_clock(&k_clock);
    }
    // Tests change these settings freely and leave them; they and the clock are process-wide and
    // are put back here even after a failed ASSERT.
    void TearDown() override
    {
        host_frame_set_clock(nullptr);
        g_headless = false;
        g_render_thread = false;
        g_low_latency_input = true;
        g_offline_pad_count = 0;
    }
    // Compares whole names: "post_load_probe" does not count "post_load_probe(presented)", which
    // the display-hold test relies on.
    int count(const char* what) const
    {
        int n = 0;
        for (const std::string& s : g_log) n += s == what;
        return n;
    }
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(FrameOrderTest, WindowedFrameFollowsTheStepOrder)
{
    // Read first, because the test checks the step of one and not where the counter starts.
    const uint64_t before = s_frame_count;
    sdl_vblank_present();
    EXPECT_EQ(s_frame_count, before + 1);
    // The pads are read twice. The first sample comes before the self-check closes the frame; the
    // second follows the pacing wait, so the present uses input that did not age during the wait,
    // and restamp_input moves the latency record to that newer sample.
    const Log want = {"stamp", "provider_tick", "claims", "events", "rewind_note_frame", "rewind_present_tick",
                      "sample_pads", "pad_hold", "selfcheck_finish_frame", "rumble", "latency_begin", "audio",
                      "pace", "latency_paced", "sample_pads", "pad_hold", "restamp_input", "present",
                      "post_load_probe(presented)", "selfcheck_flush_load", "dynres_tick"};
    EXPECT_EQ(g_log, want);
}

TEST_F(FrameOrderTest, WithoutLowLatencyInputThePadsAreSampledOnce)
{
    g_low_latency_input = false;
    sdl_vblank_present();
    EXPECT_EQ(count("sample_pads"), 1);
    EXPECT_EQ(count("restamp_input"), 0);
    EXPECT_EQ(count("present"), 1);
}

TEST_F(FrameOrderTest, LowLatencyInputPumpsEventsAgainOnlyUnderTheMousePolicy)
{
    // In the last row, pump 1 passes and the pads are sampled once; after pacing, pump 2 refuses,
    // which ends the frame with one sample and no present. The dynres_tick check holds in every
    // row, since a refusal does not skip the end of the frame.
    const struct {
        const char* why;
        bool policy;
        int refuses_call;
        int pumps, samples, presents;
    } cases[] = {
        {"no policy: SDL's pump only", false, 0, 1, 2, 1},
        {"policy: the event pump again after pacing", true, 0, 2, 2, 1},
        {"policy, the second pump refuses: no second sample, no present", true, 2, 2, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_log.clear();
        // Refusals are numbered from the start of a case. The first two rows make three calls, so
        // without this the last row would begin at call 4 and its refusal of call 2 would never
        // happen.
        g_pump_calls = 0;
        g_mouse_policy = c.policy;
        g_pump_refuses_call = c.refuses_call;
        sdl_vblank_present();
        EXPECT_EQ(count("events"), c.pumps);
        EXPECT_EQ(count("sample_pads"), c.samples);
        EXPECT_EQ(count("present"), c.presents);
        EXPECT_EQ(count("dynres_tick"), 1);
    }
}

TEST_F(FrameOrderTest, MovieSkipPresentsOneFrameInThirty)
{
    g_audio_result = 1;
    // 60 frames at one in 30 give two presents. The skip is reported by the audio step, which runs
    // before pacing, so the other 58 frames stop there and run as fast as they can.
    for (int i = 0; i < 60; i++) sdl_vblank_present();
    EXPECT_EQ(count("present"), 2);
    EXPECT_EQ(count("pace"), 2) << "a dropped present ends the frame before pacing";
    EXPECT_EQ(psx_presentation_fast_forward(), 1);
    g_audio_result = 0;
    g_log.clear();
    // The fast-forward state follows the audio result of the same frame: one frame without a skip
    // is enough to clear it.
    sdl_vblank_present();
    EXPECT_EQ(count("present"), 1);
    EXPECT_EQ(psx_presentation_fast_forward(), 0);
}

TEST_F(FrameOrderTest, DisplayHoldEndsTheFrameAfterPacingWithoutAPresent)
{
    // Unlike a movie skip, the hold still paces, so the guest keeps its speed while the last
    // picture stays up.
    g_depth24_hold = 1;
    sdl_vblank_present();
    EXPECT_EQ(count("pace"), 1);
    EXPECT_EQ(count("present"), 0);
    EXPECT_EQ(count("post_load_probe"), 1);
}

TEST_F(FrameOrderTest, MoreThanTwoOfflinePadsForceTheMultitapOnceTheGameStarted)
{
    const struct {
        const char* why;
        int32_t pads;
        uint32_t started;
        int switched, finish_arg;
    } cases[] = {
        {"two pads fit the ports", 2, 1, 0, 0},
        {"three pads before the game started", 3, 0, 0, 1},
        {"three pads in game", 3, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_log.clear();
        g_offline_pad_count = c.pads;
        g_game_started = c.started;
        sdl_vblank_present();
        EXPECT_EQ(count("multitap_on"), c.switched);
        EXPECT_EQ(g_finish_frame_arg, c.finish_arg) << "the port cannot report a multitap in this build";
    }
}

TEST_F(FrameOrderTest, NetplayFramePacesInTheWrapperAfterTheBarrier)
{
    g_netplay = 1;
    sdl_vblank_present();
    // Compared with the offline frame, netplay_pads takes the place of the first sample, the pad
    // hold and the self-check. Pacing moves from before the present to the very end, behind the
    // barrier, so the local pads are sampled just once, right before the present.
    const Log want = {"stamp", "provider_tick", "claims", "events", "rewind_note_frame", "rewind_present_tick",
                      "netplay_pads", "rumble", "latency_begin", "audio", "sample_pads", "pad_hold",
                      "restamp_input", "present", "post_load_probe(presented)", "selfcheck_flush_load",
                      "dynres_tick", "barrier", "pace", "latency_paced"};
    EXPECT_EQ(g_log, want);
}

TEST_F(FrameOrderTest, NetplayMovieAndCatchUpFrames)
{
    g_netplay = 1;
    // Both flags are set for the movie case. With the divider at 2, six frames give three
    // presents, yet all six are paced, because pacing sits in the wrapper and does not depend on
    // the present.
    g_depth24 = 1;
    g_mdec_active = 1;
    for (int i = 0; i < 6; i++) sdl_vblank_present();
    EXPECT_EQ(count("present"), 3) << "a 24-bit netplay movie presents one frame in 2";
    EXPECT_EQ(count("pace"), 6) << "frames between still pace in the wrapper";
    // Starts a fresh count, so the zero for pacing below covers the catch-up frame alone.
    g_log.clear();
    g_depth24 = 0;
    g_catchup_budget = 3;
    sdl_vblank_present();
    EXPECT_EQ(count("present"), 1);
    EXPECT_EQ(count("catchup"), 1);
    EXPECT_EQ(count("pace"), 0) << "a catch-up frame runs unpaced";
}

TEST_F(FrameOrderTest, NetplayResimulationPresentsOnlyPastTheFrontier)
{
    g_netplay = 1;
    g_sim_tick = 10;
    sdl_vblank_present();   // tick 10 is live and becomes the highest shown
    g_resimulating = 1;
    // The rows build on one another and must keep their order. Tick 11 passes 10 and becomes the
    // highest shown. Tick 6 is shown for catching up but does not lower that mark, or tick 7 would
    // count as past it. Tick 7 comes only a few fake milliseconds after tick 6, inside the 150 ms
    // gap, and is held.
    const struct {
        const char* why;
        uint32_t tick;
        int32_t remaining;
        bool presented, paced;
    } cases[] = {
        {"past the highest tick shown: live", 11, 100, true, false},
        {"behind it, close to the confirmed frontier: held", 5, 10, false, false},
        {"behind it with room to catch up: live", 6, 100, true, false},
        {"behind it within 150 ms of that live frame: held", 7, 100, false, false},
    };
    // One capture spans all rows; the line checked at the end comes from the third, with 100
    // remaining at tick 6.
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_log.clear();
        g_sim_tick = c.tick;
        g_confirmed_remaining = c.remaining;
        sdl_vblank_present();
        EXPECT_EQ(count("present"), c.presented ? 1 : 0);
        // A held frame is not silent: it has to ask for the last picture again, so exactly one of
        // the two calls appears in each row.
        EXPECT_EQ(count("hold_last"), c.presented ? 0 : 1);
        EXPECT_EQ(count("pace"), 0) << "a re-simulated frame is never paced";
        EXPECT_EQ(count("barrier"), 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vandrosel: rb catchup frontier_rem=100 sim=6 target=0 present=live\n"), std::string::npos)
        << err;
}

// Accepted values include both ends, 1 and 8; the rest fall back to 2. The number has to be the
// whole text: "3x" is refused for its tail and " 4" for its leading space, which strtol alone
// would skip. The eleven-digit row is too large for 32 bits and must not wrap into the range.
TEST(HostFrameSettings, NetplayMoviePresentDivider)
{
    const struct {
        const char* text;
        int32_t want;
    } cases[] = {{nullptr, 2}, {"", 2}, {"1", 1}, {"8", 8}, {"9", 2}, {"0", 2}, {"3x", 2}, {"-3", 2},
                 {"99999999999", 2}, {" 4", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        EXPECT_EQ(host_net_fmv_present_div_parse(c.text), c.want);
    }
}

TEST_F(FrameOrderTest, HeadlessFrameNeverPacesOrPresents)
{
    g_headless = true;
    for (int i = 0; i < 3; i++) sdl_vblank_present();
    // No event pump, no rumble and no present. The two release_pad entries come from two calls
    // that set a pad slot, after which the pad hold is still applied, so held buttons from the
    // environment work without a window.
    const Log one = {"stamp", "provider_tick", "claims", "release_pad", "release_pad", "pad_hold",
                     "selfcheck_finish_frame", "latency_begin", "audio", "post_load_probe", "selfcheck_flush_load",
                     "dynres_tick"};
    Log want;
    // The same list three times over: no step may be special to the first frame or run only every
    // few frames.
    for (int i = 0; i < 3; i++) want.insert(want.end(), one.begin(), one.end());
    EXPECT_EQ(g_log, want);
}

TEST_F(FrameOrderTest, RefusedEventPumpSkipsPadsPacingAndPresentButNotTheWrapper)
{
    g_pump_result = false;
    sdl_vblank_present();
    // The refusal comes at the first pump, so audio and the self-check are skipped too. The probe
    // is still called, in its not-presented form, and the closing steps run as usual.
    const Log want = {"stamp", "provider_tick", "claims", "events", "post_load_probe", "selfcheck_flush_load",
                      "dynres_tick"};
    EXPECT_EQ(g_log, want);
}

TEST_F(FrameOrderTest, RenderThreadMessagesPrintOnceOnTheFirstFrame)
{
    g_render_thread = true;
    testing::internal::CaptureStdout();
    sdl_vblank_present();
    sdl_vblank_present();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string msg = "vandrosel: render thread requested but not started";
    // Must be an ASSERT: if the message were absent, npos + 1 below would wrap to 0 and the search
    // for a second copy would just start over.
    ASSERT_NE(out.find(msg), std::string::npos) << out;
    EXPECT_EQ(out.find(msg, out.find(msg) + 1), std::string::npos) << "printed twice: " << out;
    int starts = 0;
    for (const std::string& s : g_log) starts += s == "set_present_thread";
    EXPECT_EQ(starts, 1);
}

namespace {
int g_hook_runs, g_late_hook_runs;
void late_hook() { ++g_late_hook_runs; }
// Registers late_hook on its first run only; otherwise each frame would add another copy and the
// late count would grow with them.
void registering_hook()
{
    if (g_hook_runs++ == 0) mod_register_frame_hook(late_hook);
}
}  // namespace

TEST_F(FrameOrderTest, HookRegisteredDuringAFrameRunsFromTheNext)
{
    g_hook_runs = g_late_hook_runs = 0;
    ASSERT_EQ(mod_register_frame_hook(registering_hook), 1);
    // In frame 1 registering_hook runs and adds late_hook, which must not run yet although the
    // hooks are being walked. In frame 2 both run, giving counts of 2 and 1.
    sdl_vblank_present();
    EXPECT_EQ(g_late_hook_runs, 0);
    sdl_vblank_present();
    EXPECT_EQ(g_late_hook_runs, 1);
    EXPECT_EQ(g_hook_runs, 2);
}
