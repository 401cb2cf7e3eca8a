// present_cadence.cpp - the pacing period, the swap interval and the display
// refresh the host frame presents at.
//
// Design notes
//  (1) The guest runs at 59.94 Hz (NTSC) or 50 Hz (PAL). When the display
//      refreshes within 2 % of that, the pacer follows the display instead,
//      so every guest frame maps to exactly one refresh; otherwise it keeps
//      the guest's own period.
//  (2) Presents wait for the display (a non-zero swap interval) only when the
//      display is at least 98 % as fast as the pacing rate: a slower display
//      would hold the game back.
//  (3) The display is probed at most once a second on one display; a change
//      of display or of the guest's video standard probes at once. Time comes
//      from the host frame's clock, the display modes from a probe that tests
//      replace.
//  (4) The OpenGL presenter reads the refresh rates on its own thread: they
//      are relaxed atomics, a stale value is harmless.
// Emulation thread only, except the two refresh rates.
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_video.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/psx_video_timing.h"
#include "frame/fast_forward.h"
#include "frame/frame_pacer.h"
#include "frame/host_frame.h"
#include "psx_debug_video.h"
#include "psx_diag.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_netplay.h"
#include "psx_vk.h"

//---- state ------------------------------------------------------------------------------------------------
static constexpr double CADENCE_NTSC_PERIOD_MS = 1000.0 / 59.94;
static constexpr double CADENCE_PAL_PERIOD_MS = 20.0;

std::atomic<double> g_host_refresh_hz{0.0}, g_host_refresh_max_hz{0.0};
int32_t  g_host_refresh_display_idx = -2;    // the display the rates were probed on
uint64_t g_host_refresh_last_probe_ms;       // host-clock ms of the last probe, 0 = never
bool     g_present_vsync_disabled;           // the software presenter gave up vsync after slow presents
bool     g_netplay_vsync_forced_off;

static uint32_t s_video_gen_seen = 0xFFFFFFFFu;   // the video-timing generation acted on

static void sdl_display_probe(HostDisplayMode* out);
static HostDisplayProbeFn s_probe = sdl_display_probe;

void host_cadence_set_display_probe(HostDisplayProbeFn fn) { s_probe = fn != nullptr ? fn : sdl_display_probe; }

void host_cadence_reset(void)
{
    s_video_gen_seen = 0xFFFFFFFFu;
    g_host_refresh_hz.store(0.0, std::memory_order_relaxed);
    g_host_refresh_max_hz.store(0.0, std::memory_order_relaxed);
    g_host_refresh_display_idx = -2;
    g_host_refresh_last_probe_ms = 0;
    g_present_vsync_disabled = g_netplay_vsync_forced_off = false;
}

static double refresh_hz(void) { return g_host_refresh_hz.load(std::memory_order_relaxed); }
static bool vsync_synchronised(void) { return (g_video_vsync & ~2) != 0; }   // 1 or -1

//---- the display probe, see (3) ------------------------------------------------------------------------------
static void sdl_display_probe(HostDisplayMode* out)
{
    out->id = sdl_window != nullptr ? static_cast<int32_t>(SDL_GetDisplayForWindow(sdl_window)) : 0;
    out->hz = out->max_hz = 0.0;
    SDL_DisplayID id = out->id > 0 ? static_cast<SDL_DisplayID>(out->id) : SDL_GetPrimaryDisplay();
    const SDL_DisplayMode* cur = SDL_GetCurrentDisplayMode(id);
    if (cur == nullptr || !(cur->refresh_rate > 0.0f)) return;
    out->hz = out->max_hz = cur->refresh_rate;
    int n = 0;
    SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(id, &n);
    for (int i = 0; modes != nullptr && i < n; i++)
        if (modes[i]->w == cur->w && modes[i]->h == cur->h && modes[i]->refresh_rate > out->max_hz)
            out->max_hz = modes[i]->refresh_rate;
    SDL_free(modes);
}

static uint64_t clock_ms(void)
{
    const uint64_t f = host_clock_freq();
    return f != 0 ? host_clock_now() / (f / 1000 != 0 ? f / 1000 : 1) : 0;
}

//---- rules -------------------------------------------------------------------------------------------------------
int host_driver_vsync_unreliable(void)
{
    const char* trust = std::getenv("PSX_TRUST_DRIVER_VSYNC");
    if (trust != nullptr && trust[0] != '\0' && std::strcmp(trust, "0") != 0) return 0;
    return g_video_renderer == 1 && g_gl_active && gl_renderer_render_thread_active() != 0 &&
                   gl_renderer_vendor_is_nvidia() != 0
               ? 1
               : 0;
}

int present_effective_swap_interval(void)
{
    const double hz = refresh_hz();
    if (g_netplay_vsync_forced_off || psx_netplay_active() || g_frame_interpolation != 0 || g_present_vsync_disabled ||
        host_driver_vsync_unreliable() || !(g_frame_period_ms > 0.0) || !vsync_synchronised() || !(hz > 0.0))
        return 0;
    return hz >= 0.98 * (1000.0 / g_frame_period_ms) ? g_video_vsync : 0;
}

int psx_present_vsync_owns_cadence(void)
{
    const double hz = refresh_hz();
    if (!vsync_synchronised() || g_present_vsync_disabled || host_driver_vsync_unreliable() ||
        !(g_frame_period_ms > 0.0) || g_frame_interpolation != 0 || g_netplay_vsync_forced_off ||
        psx_netplay_active() || !(hz > 0.0) || !(g_guest_frame_period_ms > 0.0))
        return 0;
    const double guest_hz = 1000.0 / g_guest_frame_period_ms;
    return std::fabs(hz - guest_hz) <= 0.02 * guest_hz ? 1 : 0;
}

void apply_present_cadence(void)
{
    const int i = present_effective_swap_interval();
    g_swap_interval = i;
    latency_ring_set_present_mode(i);
    if (g_gl_active) gl_renderer_set_swap_interval(i);
    if (g_vk_active) vk_renderer_set_present_mode(i);
    if (sdl_renderer != nullptr) SDL_SetRenderVSync(sdl_renderer, i != 0 ? 1 : 0);
}

//---- the cadence line -----------------------------------------------------------------------------------------
void log_present_cadence(void)
{
    const double p = g_frame_period_ms;
    const double hz = refresh_hz();
    const bool trusted = vsync_synchronised() && !g_present_vsync_disabled && !host_driver_vsync_unreliable();
    if (trusted && g_video_vsync != 2) {
        if (!(p > 0.0)) {
            std::printf("vandrosel: present cadence: uncapped (no pacer, no vsync)\n");
            return;
        }
        if (psx_present_vsync_owns_cadence()) {
            std::printf("vandrosel: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n", hz, p);
            return;
        }
    }
    if (!(p > 0.0)) {
        std::printf("vandrosel: present cadence: uncapped (no pacer, no vsync)\n");
    } else if (g_video_vsync == 0 || g_frame_interpolation != 0 || g_netplay_vsync_forced_off) {
        std::printf("vandrosel: present cadence: wall-clock pacer (%.4f ms/frame)\n", p);
    } else if (host_driver_vsync_unreliable()) {
        std::printf("vandrosel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n", p,
                    "Windows GL, NVIDIA render thread: DWM composes");
    } else if (present_effective_swap_interval() != 0) {
        std::printf("vandrosel: present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz panel\n",
                    p, hz);
    } else if (hz > 0.0) {
        std::printf("vandrosel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                    p, hz);
    } else {
        std::printf("vandrosel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                    "unknown)\n", p);
    }
}

//---- the display refresh, see (1) and (3) ----------------------------------------------------------------------------
static double env_rate(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? std::atof(v) : 0.0;
}

void refresh_host_display_cadence(int force_apply, int force_probe)
{
    const uint64_t now = clock_ms();
    HostDisplayMode m{};
    s_probe(&m);
    if (!force_probe && m.id == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0 &&
        now >= g_host_refresh_last_probe_ms && now - g_host_refresh_last_probe_ms < 1000)
        return;
    g_host_refresh_last_probe_ms = now != 0 ? now : 1;
    double hz = m.id >= 0 ? m.hz : 0.0, max = m.id >= 0 ? m.max_hz : 0.0;
    if (env_rate("PSX_HOST_REFRESH_HZ") > 0.0) hz = env_rate("PSX_HOST_REFRESH_HZ");
    if (env_rate("PSX_HOST_REFRESH_MAX_HZ") > 0.0) max = env_rate("PSX_HOST_REFRESH_MAX_HZ");
    g_host_refresh_max_hz.store(hz > max ? hz : max, std::memory_order_relaxed);
    if ((force_apply & 1) == 0 && m.id == g_host_refresh_display_idx && std::fabs(hz - refresh_hz()) <= 0.05) return;

    g_host_refresh_display_idx = m.id;
    g_host_refresh_hz.store(hz, std::memory_order_relaxed);
    g_frame_period_ms = g_guest_frame_period_ms;
    const double r = g_guest_frame_period_ms > 0.0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
    if (!(hz > 0.0)) {
        std::printf("vandrosel: host refresh unknown; keeping %.2f Hz pacing\n", r);
    } else if (!(g_guest_frame_period_ms > 0.0)) {
        std::printf("vandrosel: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", hz, 0.0);
    } else if (std::fabs(hz - r) <= 0.02 * r) {
        g_frame_period_ms = 1000.0 / hz;
        std::printf("vandrosel: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", hz, g_frame_period_ms);
    } else {
        std::printf("vandrosel: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", hz, r);
    }
    apply_present_cadence();
}

//---- the guest's standard ------------------------------------------------------------------------------------------
void sync_guest_cadence_to_video_standard(void)
{
    const uint32_t gen = psx_video_timing_generation();
    if (gen == s_video_gen_seen) return;
    s_video_gen_seen = gen;
    if (g_mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double target = pal ? CADENCE_PAL_PERIOD_MS : CADENCE_NTSC_PERIOD_MS;
    if (target == g_guest_frame_period_ms) return;
    g_guest_frame_period_ms = g_frame_period_ms = target;
    std::printf("vandrosel: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / target);
    if (sdl_window != nullptr) {
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
    // Temporal blending follows the new source rate.
    if (g_frame_interpolation != 0 && g_gl_active)
        gl_renderer_set_interpolation(g_frame_interpolation, refresh_hz(),
                                      static_cast<double>(g_frame_interpolation_fps), 1000.0 / g_frame_period_ms,
                                      g_frame_interpolation_blend);
}

//---- the timing fragment -----------------------------------------------------------------------------------------
int psx_display_timing_json(char* buf, int size)
{
    char swaps[2048];
    gl_renderer_swap_timing_json(swaps, static_cast<int32_t>(sizeof swaps));
    swaps[sizeof swaps - 1] = '\0';
    const PsxDisplayTimingFields f{g_frame_period_ms > 0.0 ? 1000.0 / g_frame_period_ms : 0.0,
                                   refresh_hz(),
                                   g_video_vsync,
                                   present_effective_swap_interval(),
                                   psx_present_vsync_owns_cadence(),
                                   psx_presentation_fast_forward(),
                                   manual_fast_forward_multiplier(),
                                   static_cast<int32_t>(g_fast_forward_toggle_mode),
                                   swaps};
    return psx_display_timing_format(buf, size, &f);
}
