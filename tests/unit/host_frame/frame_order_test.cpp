// The host frame's order: the services one frame calls, recorded by fakes
// that take the real ones' place (linked first; -z muldefs lets them win).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/frame_pacer.h"
#include "frame/host_frame.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/host_paths.h"

namespace {
std::vector<std::string> g_log;
bool g_pump_result = true;
void note(const char* what) { g_log.emplace_back(what); }

uint64_t g_now;
uint64_t clock_counter() { return g_now += 1000; }
uint64_t clock_frequency() { return 1000000; }
void clock_sleep(uint32_t ms) { g_now += static_cast<uint64_t>(ms) * 1000; }
const HostFrameClock k_clock = {clock_counter, clock_frequency, clock_sleep};
}  // namespace

// The services the frame calls, as fakes.
bool drain_host_events(void) { note("events"); return g_pump_result; }
void sample_pad_into_sio(void) { note("sample_pads"); }
void env_pad_hold_apply(void) { note("pad_hold"); }
void sio_set_pad_state_slot(int, uint16_t) { note("release_pad"); }
int sdl_audio_update(int, uint64_t) { note("audio"); return 0; }
void psx_rewind_note_frame(void) { note("rewind_note_frame"); }
void psx_rewind_present_tick(uint32_t) { note("rewind_present_tick"); }
void psx_selfcheck_finish_frame(int) { note("selfcheck_finish_frame"); }
void psx_selfcheck_flush_load(void) { note("selfcheck_flush_load"); }
void dynres_tick(void) { note("dynres_tick"); }
void frame_pacer_wait(uint64_t*, double) { note("pace"); }
int host_sw_present_frame(void) { note("present"); return 1; }
void post_load_probe_on_vblank(int, int reached) { note(reached ? "post_load_probe(presented)" : "post_load_probe"); }
void update_controller_rumble(void) { note("rumble"); }
void gl_renderer_set_present_thread(int32_t, int32_t) { note("set_present_thread"); }

namespace {

class FrameOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_frame_reset();
        g_log.clear();
        g_pump_result = true;
        g_headless = false;
        g_render_thread = false;
        host_frame_set_clock(&k_clock);
    }
    void TearDown() override
    {
        host_frame_set_clock(nullptr);
        g_headless = false;
        g_render_thread = false;
    }
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(FrameOrderTest, WindowedFrameFollowsTheStepOrder)
{
    const uint64_t before = s_frame_count;
    sdl_vblank_present();
    EXPECT_EQ(s_frame_count, before + 1);
    const Log want = {"events", "rewind_note_frame", "rewind_present_tick", "sample_pads", "pad_hold",
                      "selfcheck_finish_frame", "rumble", "audio", "pace", "present",
                      "post_load_probe(presented)", "selfcheck_flush_load", "dynres_tick"};
    EXPECT_EQ(g_log, want);
}

TEST_F(FrameOrderTest, HeadlessFrameNeverPacesOrPresents)
{
    g_headless = true;
    for (int i = 0; i < 3; i++) sdl_vblank_present();
    const Log one = {"release_pad", "release_pad", "pad_hold", "selfcheck_finish_frame", "audio",
                     "post_load_probe", "selfcheck_flush_load", "dynres_tick"};
    Log want;
    for (int i = 0; i < 3; i++) want.insert(want.end(), one.begin(), one.end());
    EXPECT_EQ(g_log, want);
}

TEST_F(FrameOrderTest, RefusedEventPumpSkipsPadsPacingAndPresentButNotTheWrapper)
{
    g_pump_result = false;
    sdl_vblank_present();
    const Log want = {"events", "post_load_probe", "selfcheck_flush_load", "dynres_tick"};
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
    ASSERT_NE(out.find(msg), std::string::npos) << out;
    EXPECT_EQ(out.find(msg, out.find(msg) + 1), std::string::npos) << "printed twice: " << out;
    int starts = 0;
    for (const std::string& s : g_log) starts += s == "set_present_thread";
    EXPECT_EQ(starts, 1);
}

namespace {
int g_hook_runs, g_late_hook_runs;
void late_hook() { ++g_late_hook_runs; }
void registering_hook()
{
    if (g_hook_runs++ == 0) mod_register_frame_hook(late_hook);
}
}  // namespace

TEST_F(FrameOrderTest, HookRegisteredDuringAFrameRunsFromTheNext)
{
    g_hook_runs = g_late_hook_runs = 0;
    ASSERT_EQ(mod_register_frame_hook(registering_hook), 1);
    sdl_vblank_present();
    EXPECT_EQ(g_late_hook_runs, 0);
    sdl_vblank_present();
    EXPECT_EQ(g_late_hook_runs, 1);
    EXPECT_EQ(g_hook_runs, 2);
}
