// frame_telemetry.cpp - what the host frame measures of itself once per frame:
// the periodic frame report, runtime performance timing with the bench
// window, and the FPS readout in the window title and the status line.
//
// Design notes
//  (1) Every switch is read once, on the first host frame; with everything
//      off a frame costs a few comparisons.
//  (2) All times come from the host frame's clock (frame_pacer.h), so tests
//      drive them exactly.
//  (3) The FPS readout measures whole seconds from a restart point; the
//      pause and menu loops restart it so paused time is never counted. The
//      window title changes at most once a second.
// Emulation thread only.
#include <SDL3/SDL_video.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/psx_video_timing.h"
#include "frame/frame_pacer.h"
#include "frame/host_frame.h"
#include "platform/plat_time.h"
#include "psx_diag.h"
#include "psx_gl.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_netplay.h"
#include "psx_render_thread.h"
#include "startup/host_paths.h"
#include "startup/netplay_glue.h"
#include "video/dynres.h"

//---- state ------------------------------------------------------------------------------------------------
HostRuntimePerf g_runtime_perf = {false, false, 5000, 1, 0, 0, 0, 0, 0, false, false, false, 0, 0};
// Running total of the ticks step_pace spent waiting. The report subtracts its own last_wait
// instead of clearing this, so the total only grows between resets.
uint64_t g_frame_report_wait_ticks;

// Holds the running totals as they stood at the last printed line. A report prints current minus
// stored values, so every last_ field has to move together with the line, or the next one mixes
// spans of different length. first_ms alone stays put: it is the origin of elapsed_ms and avg_fps.
struct FrameReport {
    int32_t  interval_ms;       // -1 = not read yet, 0 = off
    uint64_t first_ms, last_ms, last_frames, last_wait;
    uint64_t last_pc;           // clock ticks at the last line
    uint64_t last_q_ns, last_busy_ns;   // the render thread's queue waits and busy time
    int64_t  last_gen, last_real;       // generated and real presents
};
static FrameReport s_report = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Filled when the bench window opens and read only once bench_started is set, which is why the
// reset below can leave it alone.
static RuntimePerfSnapshot s_bench_start_snap;

// One measurement runs from last_time and last_frame to the current frame. The text buffers are
// kept after use: base_title so that the readout can be rebuilt and removed, title and status for
// the two getters below.
struct FpsReadout {
    int32_t  enabled;           // -1 = not read yet
    uint64_t last_time;         // clock ticks, 0 = restart
    uint64_t last_frame;
    char     base_title[192];   // the window title before the readout was added
    char     title[256];        // the last title built
    char     status[96];        // the last status line built
};
static FpsReadout s_fps = {-1, 0, 0, {}, {}, {}};

// Puts back the not-read-yet marks (interval_ms and enabled at -1, initialised false), so the next
// host frame reads the environment again and takes new starting points.
void host_telemetry_reset(void)
{
    g_runtime_perf = HostRuntimePerf{false, false, 5000, 1, 0, 0, 0, 0, 0, false, false, false, 0, 0};
    g_frame_report_wait_ticks = 0;
    s_report = FrameReport{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s_fps = FpsReadout{-1, 0, 0, {}, {}, {}};
}

// Only marks the restart. The next fps_tick takes the new starting point, and the old title stays
// up until a full second after that has been measured.
void host_fps_restart(void) { s_fps.last_time = 0; }
const char* host_fps_last_title(void) { return s_fps.title; }
const char* host_fps_last_status(void) { return s_fps.status; }

// Unset, empty and exactly "0" are off; any other text is on, "00" and "false" included.
static bool env_on(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

// Returns the new state, 1 for on. It may run before the first fps_tick, while enabled is still
// -1, so the environment default is worked out first and then inverted: with the variable unset
// the default is 0 and the first toggle turns the readout on.
int host_fps_toggle(void)
{
    const int32_t current = s_fps.enabled >= 0 ? s_fps.enabled : (env_on("PSX_FPS_TELEMETRY") ? 1 : 0);
    s_fps.enabled = current != 0 ? 0 : 1;
    s_fps.last_time = 0;
    s_fps.last_frame = 0;
    if (s_fps.enabled == 0) {
        // base_title is empty if no measurement ever started, and then the window still has its
        // own title and nothing needs restoring.
        if (s_fps.base_title[0] != '\0' && sdl_window != nullptr) SDL_SetWindowTitle(sdl_window, s_fps.base_title);
        host_osd_set_status(nullptr);
    }
    // Cleared both ways, after the restore above has used it. Turning the readout on again then
    // reads the window's title of that moment, not a remembered one.
    s_fps.base_title[0] = '\0';
    return s_fps.enabled;
}

// Divides by ticks per millisecond instead of multiplying the counter by 1000, which could
// overflow. At 10,000,000 ticks per second the divisor is 10,000, so 25,000,000 ticks give 2500. A
// clock without a frequency gives 0.
static uint64_t now_ms(void)
{
    const uint64_t f = host_clock_freq();
    return f != 0 ? host_clock_now() / (f >= 1000 ? f / 1000 : 1) : 0;
}

// A whole unsigned decimal with nothing left over.
static bool parse_u64(const char* s, const char* end, uint64_t* out)
{
    // Refuses an empty range, so "5:" and ":5" both fail as bench windows. On every failure *out
    // is left as it was.
    if (s == end) return false;
    uint64_t v = 0;
    for (const char* p = s; p != end; p++) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t d = static_cast<uint64_t>(*p - '0');
        // Tests for overflow before multiplying, since a wrapped value could not be recognised
        // afterwards. The same test with a limit of 255: v = 25 and d = 6 gives (255 - 6) / 10 =
        // 24, so 256 is refused, while d = 5 gives 25 and 255 is accepted.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

//---- the frame report -----------------------------------------------------------------------------------------
static void frame_report_tick(void)
{
    const uint64_t now = now_ms();
    if (s_report.interval_ms < 0) {
        const char* v = std::getenv("PSX_FRAME_REPORT_MS");
        // atoi reads leading digits only: "500x" means 500, and text without a number means 0,
        // which is off. Negative values are turned into 0 below.
        const int ms = v != nullptr && v[0] != '\0' ? std::atoi(v) : 0;
        s_report.interval_ms = ms < 0 ? 0 : ms;
        s_report.first_ms = s_report.last_ms = now;
        s_report.last_frames = s_frame_count;
        s_report.last_wait = g_frame_report_wait_ticks;
        s_report.last_pc = host_clock_now();
        if (s_report.interval_ms != 0) std::printf("vandrosel: frame report every %d ms\n", s_report.interval_ms);
        return;
    }
    // The now < last_ms test has to come before the subtraction, which is unsigned and would turn
    // a clock that stepped back into a huge elapsed time.
    if (s_report.interval_ms <= 0 || now < s_report.last_ms ||
        now - s_report.last_ms < static_cast<uint64_t>(s_report.interval_ms))
        return;
    const uint64_t pc = host_clock_now();
    const uint64_t f = host_clock_freq();
    // The span in seconds from raw ticks, finer than the millisecond values that decide when a
    // line is due. It stays 0 without a frequency or progress, and the busy and present rates then
    // print as 0 instead of dividing by zero.
    const double dt = f != 0 && pc > s_report.last_pc ? static_cast<double>(pc - s_report.last_pc) / f : 0.0;
    RtStats rt{};
    rt_get_stats(&rt);
    const uint64_t q_ns = rt.frame_wait_ns + rt.ring_full_wait_ns + rt.acquire_wait_ns;
    int64_t gen = 0, real = 0;
    gl_renderer_frame_gen_counts(&gen, &real);
    GlDynresStats dyn{};
    gl_renderer_dynres_stats(&dyn);
    double emu_busy = 0.0, render_busy = 0.0, gen_fps = 0.0, real_fps = 0.0;
    if (dt > 0.0) {
        // Nanoseconds to a percentage of the span: 500,000,000 ns busy within 1 s is 50%.
        if (rt.running != 0)
            render_busy = static_cast<double>(rt.render_busy_ns - s_report.last_busy_ns) * 100.0 * 1e-9 / dt;
        // The pacer's waits are in clock ticks and the render thread's in nanoseconds, so both
        // become seconds before they are added.
        const double wait_s = static_cast<double>(g_frame_report_wait_ticks - s_report.last_wait) / f;
        const double queue_s = static_cast<double>(q_ns - s_report.last_q_ns) * 1e-9;
        // Busy is whatever was not spent waiting. With dt = 2 s, 0.5 s in the pacer and 0.1 s in
        // the queues, it is (1 - 0.6 / 2) x 100 = 70%.
        emu_busy = (1.0 - (wait_s + queue_s) / dt) * 100.0;
        gen_fps = static_cast<double>(gen - s_report.last_gen) / dt;
        real_fps = static_cast<double>(real - s_report.last_real) / dt;
    }
    const double elapsed_s = static_cast<double>(now - s_report.last_ms) / 1000.0;
    const double fps = elapsed_s > 0.0 ? static_cast<double>(s_frame_count - s_report.last_frames) / elapsed_s : 0.0;
    const double total_s = static_cast<double>(now - s_report.first_ms) / 1000.0;
    const double avg_fps = total_s > 0.0 ? static_cast<double>(s_frame_count) / total_s : 0.0;
    std::printf("vandrosel: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% "
                "dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
                static_cast<unsigned long long>(s_frame_count),
                static_cast<unsigned long long>(now - s_report.first_ms), fps, avg_fps, emu_busy, render_busy,
                dyn.level, dynres_load(), gen_fps, real_fps);
    // Pushes the line out at once even when stdout is a file or a pipe, where it would otherwise
    // sit in the buffer.
    std::fflush(stdout);
    // The next interval counts from this line, not from when it was due, so a late line delays the
    // ones after it and no burst follows a long stall.
    s_report.last_ms = now;
    s_report.last_frames = s_frame_count;
    s_report.last_wait = g_frame_report_wait_ticks;
    s_report.last_pc = pc;
    s_report.last_q_ns = q_ns;
    s_report.last_busy_ns = rt.render_busy_ns;
    s_report.last_gen = gen;
    s_report.last_real = real;
}

//---- runtime performance timing and the bench window ----------------------------------------------------------
static void runtime_perf_setup(void)
{
    HostRuntimePerf& p = g_runtime_perf;
    // Set before the switch is tested, so a run with diagnostics off does not come back here each
    // frame.
    p.initialised = true;
    if (!env_on("PSX_RUNTIME_PERF_DIAG")) return;
    p.enabled = true;
    // Never 0, because ticks_ms divides by it.
    p.freq = host_clock_freq() != 0 ? host_clock_freq() : 1;
    const char* ms = std::getenv("PSX_RUNTIME_PERF_DIAG_MS");
    if (ms != nullptr) {
        char* end = nullptr;
        // strtol reports an out-of-range number only through errno and does not clear it on
        // success, so an older error would otherwise reject a good value.
        errno = 0;
        const long v = std::strtol(ms, &end, 10);
        // The whole text must be a number. It is then held to 250..600000, so "100" becomes 250;
        // anything unreadable is reported and the default of 5000 stays.
        if (ms[0] != '\0' && end != nullptr && *end == '\0' && errno == 0)
            p.interval_ms = static_cast<uint32_t>(v < 250 ? 250 : v > 600000 ? 600000 : v);
        else
            std::fprintf(stderr, "vandrosel: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
    }
    const char* bench = std::getenv("PSX_BENCH_WINDOW");
    if (bench != nullptr) {
        const char* colon = std::strchr(bench, ':');
        uint64_t a = 0, b = 0;
        // Start must be at least 1 because step_count advances the frame counter before the
        // telemetry step runs, so frame 0 would not be met. End must lie after start, so the
        // window covers at least one frame.
        if (colon != nullptr && parse_u64(bench, colon, &a) && parse_u64(colon + 1, colon + std::strlen(colon), &b) &&
            a >= 1 && b > a) {
            p.bench_active = true;
            p.bench_start = a;
            p.bench_end = b;
        } else {
            std::fprintf(stderr, "vandrosel: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, "
                                 "end > start)\n", bench);
        }
    }
    std::printf("vandrosel: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_active)
        std::printf(", bench=%llu:%llu", static_cast<unsigned long long>(p.bench_start),
                    static_cast<unsigned long long>(p.bench_end));
    std::printf("\n");
    std::fflush(stdout);
}

static double ticks_ms(uint64_t ticks) { return static_cast<double>(ticks) * 1000.0 / g_runtime_perf.freq; }

// a is the snapshot at the window's start and b the one at its end. The totals are printed as b
// minus a; capture_last_dispatch_delta is the exception and is printed as b holds it.
static void bench_line(const RuntimePerfSnapshot& a, const RuntimePerfSnapshot& b)
{
    const HostRuntimePerf& p = g_runtime_perf;
    std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                static_cast<unsigned long long>(p.bench_start), static_cast<unsigned long long>(p.bench_end),
                static_cast<unsigned long long>(b.frame - a.frame), ticks_ms(b.counter - a.counter),
                ticks_ms(b.guest_work_ticks - a.guest_work_ticks), ticks_ms(b.pacer_ticks - a.pacer_ticks),
                ticks_ms(b.autocapture_ticks - a.autocapture_ticks),
                ticks_ms(b.provider_poll_ticks - a.provider_poll_ticks),
                static_cast<unsigned long long>(b.dirty_insns - a.dirty_insns),
                static_cast<unsigned long long>(b.dirty_dispatches - a.dirty_dispatches),
                static_cast<unsigned long long>(b.overlay_native - a.overlay_native),
                static_cast<unsigned long long>(b.overlay_interp - a.overlay_interp), b.overlay_loads - a.overlay_loads,
                b.overlay_invalidations - a.overlay_invalidations, b.overlay_unregistered - a.overlay_unregistered,
                static_cast<unsigned long long>(b.overlay_stale - a.overlay_stale),
                b.overlay_revalidations - a.overlay_revalidations, b.capture_triggers - a.capture_triggers,
                b.capture_overlays - a.capture_overlays,
                static_cast<unsigned long long>(b.capture_last_dispatch_delta));
    std::fflush(stdout);
}

static void runtime_perf_frame(void)
{
    HostRuntimePerf& p = g_runtime_perf;
    if (!p.initialised) runtime_perf_setup();
    if (!p.enabled) return;
    {
        const uint64_t now = host_clock_now();
        // The stamp is set by the frame epilogue when the body ends, so this span holds the
        // guest's run plus the wrapper's work after the body and the steps ahead of this one. A
        // stamp of 0 means no frame has ended yet. It is added before the snapshots below, so they
        // include the span just finished.
        if (p.frame_end_stamp != 0 && p.frame_end_stamp <= now) p.guest_work_ticks += now - p.frame_end_stamp;
        if (p.bench_active && !p.bench_done) {
            // Both ends match the frame counter exactly: 600:1200 takes the first snapshot at
            // frame 600 and prints at frame 1200. A window whose start frame has already gone by
            // does not open. bench_done keeps the line to one per run.
            if (p.bench_started && s_frame_count == p.bench_end) {
                bench_line(s_bench_start_snap, runtime_perf_snapshot(now));
                p.bench_done = true;
            } else if (!p.bench_started && s_frame_count == p.bench_start) {
                s_bench_start_snap = runtime_perf_snapshot(now);
                p.bench_started = true;
            }
        }
    }
    runtime_perf_diag_tick();   // the cadence line, at most once per interval
}

//---- the FPS readout, see (3) ----------------------------------------------------------------------------------
static void fps_tick(void)
{
    if (s_fps.enabled < 0) s_fps.enabled = env_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    if (s_fps.enabled == 0 || psx_netplay_in_load_barrier()) return;
    const uint64_t now = host_clock_now();
    if (s_fps.last_time == 0) {
        // A counter reading of 0 is stored as 1, since 0 would be taken for another restart.
        s_fps.last_time = now != 0 ? now : 1;
        s_fps.last_frame = s_frame_count;
        // Read only while base_title is empty. After a restart the window may still show the
        // readout, and reading it back would add a second readout behind the first.
        if (sdl_window != nullptr && s_fps.base_title[0] == '\0') {
            const char* t = SDL_GetWindowTitle(sdl_window);
            std::snprintf(s_fps.base_title, sizeof s_fps.base_title, "%s", t != nullptr ? t : "");
        }
        return;
    }
    const uint64_t f = host_clock_freq();
    // f ticks are one second. A clock that went back also waits here, which keeps the unsigned
    // difference valid.
    if (f == 0 || now < s_fps.last_time || now - s_fps.last_time < f) return;
    // Uses the real length of the span, which usually runs a little over a second: 90 frames in
    // 1.5 s are 60 fps, not 90.
    const double secs = static_cast<double>(now - s_fps.last_time) / static_cast<double>(f);
    const double game = static_cast<double>(s_frame_count - s_fps.last_frame) / secs;
    // Speed against the video standard's nominal rate: 50 fps is 1.00x on PAL and about 0.83x
    // otherwise.
    const double ratio = game / (psx_video_timing_is_pal() ? 50.0 : 59.94);
    // Stays 0 unless interpolation runs on the OpenGL backend, and 0 leaves the display part out
    // of the texts. A configured rate below 1 means the host's refresh rate is shown.
    double display = 0.0;
    if (g_frame_interpolation != 0 && g_gl_active) {
        const double host_hz = g_host_refresh_hz.load(std::memory_order_relaxed);
        display = g_frame_interpolation_fps >= 1 ? static_cast<double>(g_frame_interpolation_fps) : host_hz;
    }
    if (!g_headless) {
        PsxVideoCadence cad{};
        psx_video_telemetry_cadence(1000, 0, &cad);
        int n = 0;
        if (display > 0.0) {
            n = std::snprintf(s_fps.title, sizeof s_fps.title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]",
                              s_fps.base_title, game, ratio, display);
            std::snprintf(s_fps.status, sizeof s_fps.status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game, ratio,
                          display);
        } else {
            n = std::snprintf(s_fps.title, sizeof s_fps.title, "%s  [Game %.0f fps %.2fx]", s_fps.base_title, game,
                              ratio);
            std::snprintf(s_fps.status, sizeof s_fps.status, "Game %.0f FPS  %.2fx", game, ratio);
        }
        // snprintf returns the length it wanted, not what fitted. Once the title was cut, n
        // reaches past the buffer, so the present figures are added only when n is inside it.
        if (n >= 0 && static_cast<size_t>(n) < sizeof s_fps.title)
            std::snprintf(s_fps.title + n, sizeof s_fps.title - static_cast<size_t>(n),
                          " [Present %.1f fps, %u hitch, max %u ms]", cad.fps, cad.hitches,
                          cad.max_us / 1000);
        if (sdl_window != nullptr) SDL_SetWindowTitle(sdl_window, s_fps.title);
        host_osd_set_status(s_fps.status);
    }
    NetplayTiming np{};
    // frames is a divisor below, so a result without frames falls through to the plain line.
    if (netplay_timing_take(&np) && np.frames != 0) {
        const uint32_t n = np.gap_count;
        std::sort(np.gaps, np.gaps + n);
        // The gaps must be sorted for this. The index is 95% of n - 1, rounded down: n = 1 gives
        // 0, n = 20 gives 1805 / 100 = 18, n = 100 gives 94, so it stays inside the array. The
        // 64-bit product cannot overflow for a 32-bit n.
        const uint32_t p95 = n != 0 ? np.gaps[(static_cast<uint64_t>(n) * 95 - 95) / 100] : 0;
        const uint32_t max_gap = n != 0 ? np.gaps[n - 1] : 0;
        // The glue counts on the platform's counter, whatever clock the frame reads.
        const uint64_t np_freq = plat_perf_frequency() != 0 ? plat_perf_frequency() : 1;
        // Turns a tick total into milliseconds per frame: at 10,000,000 ticks per second and 100
        // frames the factor is 0.000001, so 20,000,000 guest ticks print as 20.00 ms/f.
        const double per_frame_ms = 1000.0 / static_cast<double>(np_freq) / static_cast<double>(np.frames);
        // The replay figure sets replayed ticks against the frames counted: 30 for 60 frames is
        // 50%, and more ticks than frames go above 100%.
        std::fprintf(stderr,
                     "[FPS] game: %.1f fps (%.2fx) | frames: %llu | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% "
                     "present_gap_p95=%u ms max=%u ms (n=%llu)\n",
                     game, ratio, static_cast<unsigned long long>(s_frame_count),
                     static_cast<double>(np.guest_ticks) * per_frame_ms,
                     static_cast<double>(np.admit_ticks) * per_frame_ms,
                     static_cast<double>(psx_netplay_rb_take_replay_ticks()) * 100.0 / static_cast<double>(np.frames),
                     p95, max_gap, static_cast<unsigned long long>(n));
    } else {
        std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, ratio,
                     static_cast<unsigned long long>(s_frame_count));
    }
    std::fflush(stderr);
    // The next span starts at this frame, so the time beyond the full second is already counted
    // and is not carried over.
    s_fps.last_time = now;
    s_fps.last_frame = s_frame_count;
}

//---- the step ---------------------------------------------------------------------------------------------------
void host_telemetry_frame(void)
{
    frame_report_tick();
    runtime_perf_frame();
    fps_tick();
}
