// Host frame telemetry on a fake clock: the perf interval, the bench window
// and the FPS readout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "devices/psx_video_timing.h"
#include "frame/frame_pacer.h"
#include "frame/host_frame.h"
#include "psx_diag.h"
#include "psx_gl.h"
#include "platform/plat_time.h"
#include "psx_netplay.h"
#include "psx_render_thread.h"
#include "startup/host_paths.h"
#include "startup/netplay_glue.h"

// What the readout and the report read of their neighbours (linked first);
// the present cadence is the real recorder, fed through timed presents.
static RtStats g_rt;
static int64_t g_generated, g_real;
void rt_get_stats(RtStats* out) { *out = g_rt; }
static bool g_np_timing;   // the glue has netplay timing to hand over
bool netplay_timing_take(NetplayTiming* out)
{
    if (!g_np_timing) return false;
    const uint64_t f = plat_perf_frequency();
    *out = NetplayTiming{};
    out->frames = 10;
    out->guest_ticks = f * 12 / 100;   // 12 ms a frame
    out->admit_ticks = f * 3 / 100;    // 3 ms a frame
    for (uint32_t i = 0; i < 20; i++) out->gaps[i] = (i * 7) % 20 + 1;   // 1..20, shuffled
    out->gap_count = 20;
    return true;
}
uint64_t psx_netplay_rb_take_replay_ticks(void) { return 5; }
void gl_renderer_frame_gen_counts(int64_t* generated, int64_t* real)
{
    *generated = g_generated;
    *real = g_real;
}

namespace {

uint64_t g_ticks;   // microseconds
uint64_t tel_counter() { return g_ticks; }
uint64_t tel_frequency() { return 1000000; }
void tel_sleep(uint32_t ms) { g_ticks += ms * 1000ull; }
const HostFrameClock k_clock = {tel_counter, tel_frequency, tel_sleep};

const char* const k_vars[] = {"PSX_RUNTIME_PERF_DIAG", "PSX_RUNTIME_PERF_DIAG_MS", "PSX_BENCH_WINDOW",
                              "PSX_FPS_TELEMETRY", "PSX_FRAME_REPORT_MS"};

class TelemetryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : k_vars) unsetenv(v);
        host_telemetry_reset();
        host_frame_set_clock(&k_clock);
        g_ticks = 1000;
        s_frame_count = 0;
        PsxVideoCadence drop;
        psx_video_telemetry_cadence(0, 1, &drop);   // the next present starts a new series
        g_rt = RtStats{};
        g_generated = g_real = 0;
        g_np_timing = false;
        psx_video_timing_set_pal(0);
    }
    void TearDown() override
    {
        for (const char* v : k_vars) unsetenv(v);
        host_frame_set_clock(nullptr);
        host_telemetry_reset();
    }
    // Runs the telemetry step for frames first..last, 1/60 s apart; returns standard output.
    static std::string run_frames(uint64_t first, uint64_t last)
    {
        testing::internal::CaptureStdout();
        for (uint64_t f = first; f <= last; f++) {
            s_frame_count = f;
            host_telemetry_frame();
            g_ticks += 16667;
        }
        return testing::internal::GetCapturedStdout();
    }
};

}  // namespace

TEST_F(TelemetryTest, PerfIntervalIsClampedAndGarbageRefused)
{
    struct Case { const char* value; uint32_t interval; bool refused; } cases[] = {
        {"100", 250, false}, {"700000", 600000, false}, {"1000", 1000, false}, {"12x", 5000, true}, {"", 5000, true}};
    for (const Case& k : cases) {
        host_telemetry_reset();
        setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        setenv("PSX_RUNTIME_PERF_DIAG_MS", k.value, 1);
        testing::internal::CaptureStderr();
        run_frames(1, 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_runtime_perf.interval_ms, k.interval) << k.value;
        EXPECT_EQ(err.find("vandrosel: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='" + std::string(k.value) + "'") !=
                      std::string::npos, k.refused) << k.value << ": " << err;
    }
}

TEST_F(TelemetryTest, BenchWindowPrintsOneLineAtItsEnd)
{
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    for (const char* bad : {"300:200", "0:10", "100", "", "a:b"}) {
        host_telemetry_reset();
        setenv("PSX_BENCH_WINDOW", bad, 1);
        testing::internal::CaptureStderr();
        run_frames(1, 1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("ignoring invalid PSX_BENCH_WINDOW"), std::string::npos)
            << bad;
        EXPECT_FALSE(g_runtime_perf.bench_active) << bad;
    }
    host_telemetry_reset();
    setenv("PSX_BENCH_WINDOW", "100:400", 1);
    const std::string before = run_frames(1, 399);
    EXPECT_NE(before.find("runtime perf diagnostics enabled: interval=5000 ms, bench=100:400"), std::string::npos);
    EXPECT_EQ(before.find("[BENCH]"), std::string::npos);
    const std::string at = run_frames(400, 700);
    const size_t first = at.find("[BENCH] window=100:400 frames=300 ");
    ASSERT_NE(first, std::string::npos) << at;
    EXPECT_EQ(at.find("[BENCH]", first + 1), std::string::npos);
}

TEST_F(TelemetryTest, FpsReadoutTitleAfterOneSecond)
{
    setenv("PSX_FPS_TELEMETRY", "1", 1);
    const bool was = g_headless;
    g_headless = false;
    // 300 presents: 297 gaps of 16,667 us, then two of 34,500. The one-second
    // window holds the two long ones and the 55 short ones before them.
    uint64_t t_us = 5000000;
    for (int i = 0; i < 298; i++, t_us += 16667) psx_video_telemetry_present_at(1, t_us);
    psx_video_telemetry_present_at(1, t_us += 34500 - 16667);
    psx_video_telemetry_present_at(1, t_us += 34500);
    testing::internal::CaptureStderr();
    s_frame_count = 10;
    host_telemetry_frame();   // the start point
    g_ticks += 1000000;
    s_frame_count = 70;
    host_telemetry_frame();
    const std::string err = testing::internal::GetCapturedStderr();
    g_headless = was;
    // No window: the base title is empty.
    EXPECT_EQ(std::string(host_fps_last_title()), "  [Game 60 fps 1.00x] [Present 57.8 fps, 2 hitch, max 34 ms]");
    EXPECT_EQ(std::string(host_fps_last_status()), "Game 60 FPS  1.00x");
    EXPECT_NE(err.find("[FPS] game: 60.0 fps (1.00x) | frames: 70"), std::string::npos) << err;
}

TEST_F(TelemetryTest, FrameReportCarriesTheRenderThreadAndFrameGeneration)
{
    setenv("PSX_FRAME_REPORT_MS", "1000", 1);
    run_frames(0, 0);   // reads the interval, takes the start point
    g_rt.running = 1;
    g_rt.render_busy_ns = 250000000;   // a quarter of the second
    g_rt.frame_wait_ns = 100000000;    // a tenth waiting on the ring counts as idle
    g_generated = 30;
    g_real = 60;
    g_frame_report_wait_ticks += 400000;   // 0.4 s in the pacer
    const std::string out = run_frames(1, 60);
    EXPECT_NE(out.find("emu_busy=50.0% render_busy=25.0% dynres=0 load=0.00 gen_fps=30.0 real_fps=60.0\n"),
              std::string::npos) << out;
    EXPECT_EQ(out.find("vandrosel: frames=", out.find("vandrosel: frames=") + 1), std::string::npos)
        << "one line per interval: " << out;
}

TEST_F(TelemetryTest, FpsLineWithNetplayTimingReportsTheAdmissionCosts)
{
    setenv("PSX_FPS_TELEMETRY", "1", 1);
    g_np_timing = true;
    testing::internal::CaptureStderr();
    s_frame_count = 10;
    host_telemetry_frame();
    g_ticks += 1000000;
    s_frame_count = 70;
    host_telemetry_frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[FPS] game: 60.0 fps (1.00x) | frames: 70 | guest=12.00 ms/f admit=3.00 ms/f replay=50% "
                       "present_gap_p95=19 ms max=20 ms (n=20)\n"),
              std::string::npos) << err;
}
