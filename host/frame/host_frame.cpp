// host_frame.cpp - the host's work at every guest vblank, in the order this
// build has it, on a host fiber of its own.
//
// Design notes
//  (1) The GPU core calls sdl_vblank_present from the vblank event with the
//      guest's stack beneath it, and a BIOS-thread fiber's stack may be as
//      small as 256 KiB. The body therefore runs on one host fiber with an
//      8 MiB stack, created on the first frame and kept for the process: the
//      wrapper switches to it and it switches back when the body is done.
//      The fiber parks between frames in its own loop, so nothing on its
//      stack is live then.
//  (2) No longjmp may leave the body: it holds C++ objects, SDL state and,
//      later, the menu locks. While it runs the scheduler only records a
//      lobby return or a resume (psx_scheduler_defer_escapes); the wrapper
//      raises what was recorded once it is back on the guest stack, where
//      only runtime frames lie below.
//  (3) A quit from the window ends the process from inside the body through
//      shutdown_runtime and host_terminate, which joins the host threads
//      before exit runs, never through a bare exit.
//  (4) A headless run neither paces nor presents; every other frame waits
//      for its deadline (g_frame_period_ms after the previous one, taken
//      again after a stall of four periods) and presents through the SDL
//      software presenter.
// Sections: state, the fiber, events, pacing, the body, the wrapper.
#include "frame/host_frame.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "devices/psx_video_timing.h"
#include "devices/sio.h"
#include "frame/sw_present.h"
#include "platform/plat_fiber.h"
#include "platform/plat_time.h"
#include "psx_bios_hle.h"
#include "psx_diag.h"
#include "audio/host_audio.h"
#include "psx_host_frame.h"
#include "input/controller_slots.h"
#include "input/psx_pad_apply.h"
#include "psx_host_startup.h"
#include "psx_overlay.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"
#include "startup/frontend.h"
#include "startup/host_paths.h"
#include "startup/host_terminate.h"

//---- state ----------------------------------------------------------------------------------------------
struct HostFiberState {
    PlatFiber* fiber;          // the host fiber, null until the first frame (or when none could be made)
    PlatFiber* back;           // the fiber that switched to it: the guest's
    void (*body)(void);        // what it runs next
    bool       active;         // code runs on it now
    bool       failed;         // creating it failed once: bodies run on the caller's stack
};
static HostFiberState s_hf;

static uint32_t s_presentation_fast_forward;   // this frame counts as fast-forwarded
static uint64_t s_pacer_deadline_ns;           // the next frame's deadline, 0 = none
static uint32_t s_video_gen = 0xFFFFFFFFu;     // the video-timing generation the period was derived for

HostRuntimePerf g_runtime_perf = {false, false, 5000, 1, 0, 0, 0, 0, 0};
uint32_t g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb;
HostStackSample g_stack_prof[HOST_STACK_PROF_RING];
uint64_t g_stack_prof_seq;

int psx_presentation_fast_forward(void) { return static_cast<int>(s_presentation_fast_forward); }

void host_frame_reset(void)
{
    s_presentation_fast_forward = 0;
    s_pacer_deadline_ns = 0;
    s_video_gen = 0xFFFFFFFFu;
    g_stack_frame_now = g_stack_used_now_kb = g_stack_used_max_kb = 0;
    g_stack_prof_seq = 0;
    for (HostStackSample& s : g_stack_prof) s = HostStackSample{};
    g_runtime_perf = HostRuntimePerf{false, false, 5000, 1, 0, 0, 0, 0, 0};
}

//---- runtime performance timing --------------------------------------------------------------------------
static void runtime_perf_setup(void)
{
    HostRuntimePerf& p = g_runtime_perf;
    p.initialised = true;
    const char* on = std::getenv("PSX_RUNTIME_PERF_DIAG");
    if (on == nullptr || on[0] == '\0' || std::strcmp(on, "0") == 0) return;
    p.enabled = true;
    p.freq = plat_perf_frequency() != 0 ? plat_perf_frequency() : 1;
    const char* ms = std::getenv("PSX_RUNTIME_PERF_DIAG_MS");
    if (ms != nullptr) {
        char* end = nullptr;
        const long v = std::strtol(ms, &end, 10);
        if (ms[0] != '\0' && end != nullptr && *end == '\0')
            p.interval_ms = static_cast<uint32_t>(v < 250 ? 250 : v > 600000 ? 600000 : v);
        else
            std::fprintf(stderr, "vandrosel: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
    }
}

static void runtime_perf_frame(void)
{
    HostRuntimePerf& p = g_runtime_perf;
    if (!p.initialised) runtime_perf_setup();
    if (!p.enabled) return;
    const uint64_t now = plat_perf_counter();
    if (p.frame_end_stamp != 0 && p.frame_end_stamp <= now) p.guest_work_ticks += now - p.frame_end_stamp;
    runtime_perf_diag_tick();
}

//---- the fiber, see (1) --------------------------------------------------------------------------------------
static void host_fiber_main(void*)
{
    for (;;) {
        s_hf.active = true;
        try {
            s_hf.body();
        } catch (const std::exception& e) {   // nothing may unwind past the fiber's entry
            char msg[256];
            std::snprintf(msg, sizeof msg, "host frame failed: %s", e.what());
            psx_fatal_halt(msg);
        } catch (...) {
            psx_fatal_halt("host frame failed: unknown exception");
        }
        s_hf.active = false;
        plat_fiber_switch(s_hf.back);
    }
}

bool host_fiber_active(void) { return s_hf.active; }

void host_fiber_run(void (*body)(void))
{
    if (s_hf.fiber == nullptr && !s_hf.failed) {
        plat_fiber_convert_thread();
        s_hf.fiber = plat_fiber_create(HOST_FIBER_STACK_KB, host_fiber_main, nullptr);
        if (s_hf.fiber == nullptr) {
            s_hf.failed = true;
            std::fprintf(stderr, "vandrosel: cannot create the %u KiB host frame fiber; the host frame runs on "
                                 "the guest stack\n", HOST_FIBER_STACK_KB);
        }
    }
    if (s_hf.fiber == nullptr || s_hf.active) {
        body();
        return;
    }
    s_hf.back = plat_fiber_current();
    s_hf.body = body;
    plat_fiber_switch(s_hf.fiber);
}

//---- events, see (3) ---------------------------------------------------------------------------------------
[[noreturn]] static void host_quit(const char* origin)
{
    psx_crash_trace_set_exit_origin(origin);
    shutdown_runtime();
    host_terminate(0);
}

bool drain_host_events(void)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            std::printf("vandrosel: window closed; exiting.\n");
            host_quit("sdl_window_close");
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED:
            refresh_player_devices();
            break;
        default:
            break;
        }
    }
    return true;
}

//---- pacing, see (4) -----------------------------------------------------------------------------------------
void sync_guest_cadence_to_video_standard(void)
{
    const uint32_t gen = psx_video_timing_generation();
    if (gen == s_video_gen) return;
    s_video_gen = gen;
    g_guest_frame_period_ms = psx_video_timing_is_pal() ? 20.0 : 1000.0 / 59.94;
    if (!g_mod_native_vblank_rate) g_frame_period_ms = g_guest_frame_period_ms;
}

static void pace_frame(void)
{
    if (!(g_frame_period_ms > 0.0)) return;
    const uint64_t period_ns = static_cast<uint64_t>(g_frame_period_ms * 1e6);
    const uint64_t now = plat_time_ns();
    if (s_pacer_deadline_ns == 0 || now > s_pacer_deadline_ns + 4 * period_ns) s_pacer_deadline_ns = now;
    s_pacer_deadline_ns += period_ns;
    if (s_pacer_deadline_ns <= now) return;
    const uint64_t t0 = g_runtime_perf.enabled ? plat_perf_counter() : 0;
    plat_sleep_until_ns(s_pacer_deadline_ns);
    if (g_runtime_perf.enabled) g_runtime_perf.pacer_ticks += plat_perf_counter() - t0;
}

void host_frame_pacer_reset(void) { s_pacer_deadline_ns = 0; }

//---- presenters ------------------------------------------------------------------------------------------
bool host_frame_presents_backend(int32_t kind) { return kind == 0; }   // the software backend

//---- the body --------------------------------------------------------------------------------------------
static void frame_body(void)
{
    int turbo = 0, reached = 0;
    openxr_ready_report_tick(s_frame_count);
    runtime_perf_frame();
    overlay_autocapture_tick();

    if (!g_headless) drain_host_events();

    if (g_headless) {   // no host input: both ports released
        sio_set_pad_state_slot(0, 0xFFFF);
        sio_set_pad_state_slot(1, 0xFFFF);
    } else {
        sample_pad_into_sio();
    }

    turbo = psx_bios_hle_boot_turbo_active() != 0 ? 1 : 0;
    const int movie_skip = sdl_audio_update(turbo, s_frame_count);
    s_presentation_fast_forward = movie_skip == 1 ? 1u : static_cast<uint32_t>(turbo);
    host_frontend_run_frame_hooks();

    if (!g_headless) {
        pace_frame();
        reached = host_sw_present_frame();
    }
    if (g_runtime_perf.enabled) g_runtime_perf.frame_end_stamp = plat_perf_counter();
    post_load_probe_on_vblank(turbo, reached);
}

//---- the wrapper ------------------------------------------------------------------------------------------
// The depth of the stack the guest runs on, sampled on that stack.
static void stack_sample(void)
{
    uintptr_t lo = 0, hi = 0;
    volatile char here = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    const uint64_t depth = plat_stack_bounds(&lo, &hi) && at < hi ? hi - at : 0;
    g_stack_frame_now = static_cast<uint32_t>(s_frame_count);
    g_stack_used_now_kb = static_cast<uint32_t>(depth >> 10);
    if (g_stack_used_now_kb > g_stack_used_max_kb) g_stack_used_max_kb = g_stack_used_now_kb;
    if (s_frame_count % HOST_STACK_PROF_STRIDE == 0) {
        g_stack_prof[g_stack_prof_seq % HOST_STACK_PROF_RING] = HostStackSample{g_stack_frame_now, g_stack_used_now_kb};
        ++g_stack_prof_seq;
    }
}

void sdl_vblank_present(void)
{
    sync_guest_cadence_to_video_standard();
    psx_scheduler_top_level_resume_clear();
    ++s_frame_count;
    stack_sample();

    psx_scheduler_defer_escapes(1);   // see (2)
    host_fiber_run(frame_body);
    psx_scheduler_defer_escapes(0);

    psx_selfcheck_flush_load();
    psx_scheduler_raise_deferred_escape();
}
