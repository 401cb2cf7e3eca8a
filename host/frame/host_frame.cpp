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
//  (3) A quit from the window ends the process from inside the event pump
//      (event_pump.cpp) through the one terminate routine.
//  (4) A headless run neither paces nor presents; every other frame waits
//      for its deadline on the frame pacer (frame_pacer.cpp) and presents
//      through the SDL software presenter. Fast-forward and load
//      acceleration (fast_forward.cpp) pace at a shorter period instead and
//      drop all but one present in N; a frame they paced is not paced again.
//  (6) The event pump (event_pump.cpp) runs the hotkeys; the nested pause
//      and menu loops (host_loops.cpp) then hold the frame, and with it the
//      guest, until they close.
//  (5) The body is a fixed table of steps run in order; a step that ends the
//      frame skips the rest, and the epilogue (HostFrameEpilogue) runs on
//      every way out, an unwinding exception included. The body leaves its
//      result in s_body_result for the wrapper, which then runs the
//      render-thread, self-check and dynamic-resolution steps even when the
//      frame ended early, and for a netplay frame the admission barrier and
//      the pacing the body skipped (on the host fiber again).
//  (7) With low-latency input the pads are sampled a second time after the
//      pacing wait (step_low_latency_input), so the picture presented shows input taken right
//      before it.
// Sections: state, the fiber, events, pacing, the body, the wrapper.
#include "psx_counter.h"
#include "frame/host_frame.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "devices/mdec.h"
#include "devices/psx_video_timing.h"
#include "devices/sio.h"
#include "disc/cdrom.h"
#include "frame/fast_forward.h"
#include "frame/frame_pacer.h"
#include "frame/host_loops.h"
#include "menu/host_overlay.h"
#include "frame/frame_rings.h"
#include "psx_fntrace.h"
#include "frame/sw_present.h"
#include "gpu/gpu_color.h"
#include "input/local_mouse_sdl.h"
#include "input/pad_external_input.h"
#include "input/pad_shortcuts.h"
#include "psx_gl.h"
#include "psx_interp.h"
#include "psx_vk.h"
#include "psx_netplay.h"
#include "platform/plat_fiber.h"
#include "platform/plat_time.h"
#include "psx_bios_hle.h"
#include "psx_diag.h"
#include "audio/host_audio.h"
#include "psx_host_frame.h"
#include "input/controller_slots.h"
#include "input/psx_pad_apply.h"
#include "input/psx_jogcon_ffb_sdl.h"
#include "menu/disc_tray.h"
#include "menu/menu_bridge.h"
#include "psx_mods.h"
#include "psx_host_startup.h"
#include "psx_overlay.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"
#include "startup/frontend.h"
#include "startup/host_paths.h"
#include "startup/host_terminate.h"
#include "startup/netplay_glue.h"
#include "startup/disc_boot_check.h"
#include "startup/save_places.h"
#include "video/dynres.h"
#include "video/host_look.h"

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
static uint64_t s_frame_pacer;                 // the pacer deadline in clock ticks, 0 = none
static bool     s_in_frame;                    // sdl_vblank_present is running; it never re-enters
static int32_t  s_render_thread_tried;         // the first frame attempted the render-thread start

// The present dividers of a movie skip and of a netplay movie, reset with the
// presenter's session (host_frame_present_skips_reset).
struct HostPresentSkips {
    uint32_t fmv;             // a movie skip presents one frame in 30
    uint32_t netplay_depth24; // a netplay movie presents one frame in D
    int32_t  netplay_div;     // D from PSX_NET_FMV_PRESENT_DIV, 0 until read
};
static HostPresentSkips s_present_skips;

// The netplay re-simulation present policy's memory (step_netplay_present).
struct HostNetplayPresent {
    uint32_t max_tick;        // the highest simulation tick presented so far
    uint32_t logged_tick;     // the tick of the last catch-up line
    uint64_t live_ms;         // when a catch-up frame was last presented live, never 0 once set
};
static HostNetplayPresent s_np_present;

bool    g_render_thread, g_present_thread, g_frame_generation;
int32_t g_render_thread_frames = 2, g_present_thread_slots = 3, g_frame_generation_method;
bool    g_low_latency_input = true;

uint32_t g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb;
HostStackSample g_stack_prof[HOST_STACK_PROF_RING];
uint64_t g_stack_prof_seq;

int psx_presentation_fast_forward(void) { return static_cast<int>(s_presentation_fast_forward); }

void host_frame_reset(void)
{
    s_presentation_fast_forward = 0;
    s_frame_pacer = 0;
    host_cadence_reset();
    frame_rings_reset();
    s_in_frame = false;
    s_render_thread_tried = 0;
    s_present_skips = HostPresentSkips{};
    s_np_present = HostNetplayPresent{};
    g_stack_frame_now = g_stack_used_now_kb = g_stack_used_max_kb = 0;
    g_stack_prof_seq = 0;
    for (HostStackSample& s : g_stack_prof) s = HostStackSample{};
    host_telemetry_reset();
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

//---- pacing, see (4) -----------------------------------------------------------------------------------------
void host_frame_pacer_reset(void) { s_frame_pacer = 0; }
void host_frame_pacer_forgive_lateness(void) { frame_pacer_forgive_lateness(&s_frame_pacer); }

void host_frame_present_skips_reset(void)
{
    s_present_skips.fmv = 0;
    s_present_skips.netplay_depth24 = 0;
}

// PSX_NET_FMV_PRESENT_DIV: an unsigned decimal 1..8; anything else gives 2.
int32_t host_net_fmv_present_div_parse(const char* text)
{
    if (text == nullptr || *text < '0' || *text > '9') return 2;
    uint32_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || v > 8) return 2;
        v = v * 10 + static_cast<uint32_t>(*p - '0');
    }
    return v >= 1 && v <= 8 ? static_cast<int32_t>(v) : 2;
}

static int32_t net_fmv_present_div(void)
{
    if (s_present_skips.netplay_div == 0)
        s_present_skips.netplay_div = host_net_fmv_present_div_parse(std::getenv("PSX_NET_FMV_PRESENT_DIV"));
    return s_present_skips.netplay_div;
}

// Milliseconds on the frame's clock.
static uint64_t clock_ms(void)
{
    const uint64_t freq = host_clock_freq();
    return freq != 0 ? host_clock_now() / (freq / 1000 != 0 ? freq / 1000 : 1) : 0;
}

// One pacer wait and its accounting; the measured ticks are returned.
static uint64_t pace_once(void)
{
    const uint64_t t0 = host_clock_now();
    frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
    const uint64_t waited = host_clock_now() - t0;
    if (g_runtime_perf.enabled) g_runtime_perf.pacer_ticks += waited;
    return waited;
}

// Frame interpolation on the OpenGL backend may clock the presents itself.
static bool interpolation_owns_cadence(void)
{
    return g_frame_interpolation != 0 && g_gl_active && gl_renderer_interpolation_owns_cadence() != 0;
}

//---- presenters ------------------------------------------------------------------------------------------
bool host_frame_presents_backend(int32_t kind)
{
    if (kind == 1) return gl_presenter_get() != nullptr;
    if (kind == 2) return vk_presenter_get() != nullptr;
    return kind == 0;   // the software backend
}

//---- the body --------------------------------------------------------------------------------------------
// See (5). What the body leaves the wrapper.
struct HostFrameResult {
    int32_t netplay;         // netplay was active at the pad-sampling step
    int32_t skipped;         // the frame ended before the present (headless or a dropped present)
    int32_t barrier_frame;   // handed to the netplay barrier; -1, never changed here
};

// What the steps share within one frame.
struct HostFrameCtx {
    HostFrameResult* result;
    int32_t accel;           // the load-acceleration flag, 0 until step_accel decided it
    int32_t presented;       // the present step ran
    int32_t paced;           // fast-forward or load acceleration already paced this frame (step_speed)
    int32_t movie_skip;      // the audio update reported a movie skip in force (step_audio)
};

enum HostStepResult : int32_t { HOST_STEP_CONTINUE = 0, HOST_STEP_END = 1 };
typedef HostStepResult (*HostFrameStepFn)(HostFrameCtx* f);

static HostStepResult step_resume_clear(HostFrameCtx*)
{
    psx_scheduler_top_level_resume_clear();
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_count(HostFrameCtx*)
{
    if (debug_server_listening()) {   // the recorder advances the frame counter, once
        debug_server_record_frame();
        debug_server_check_watchpoints();
    } else {
        psx_counter_add(s_frame_count, uint64_t{1});
    }
    host_frame_stamp(static_cast<int>(s_frame_count), static_cast<int>(static_cast<uint32_t>(g_dirty_ram_insns_run)),
                     0);
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_mouse_begin(HostFrameCtx*)
{
    psx_local_mouse_begin(sdl_window, local_mouse_live() != 0);
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_vr_tick(HostFrameCtx*)
{
    openxr_ready_report_tick(s_frame_count);
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_telemetry(HostFrameCtx*)
{
    host_telemetry_frame();
    return HOST_STEP_CONTINUE;
}

// The overlay capture in host span 1, then the code provider's per-frame poll in span 2.
static HostStepResult step_autocapture(HostFrameCtx*)
{
    const bool timed = g_runtime_perf.enabled;
    const uint64_t t0 = timed ? host_clock_now() : 0;
    const uint64_t span1 = host_span_begin();
    overlay_autocapture_tick();
    host_span_end(1, span1, 0);
    const uint64_t t1 = timed ? host_clock_now() : 0;
    if (timed) g_runtime_perf.autocapture_ticks += t1 - t0;

    const uint64_t span2 = host_span_begin();
    const PsxCodeProvider* provider = code_provider_active();
    if (provider != nullptr && provider->poll_main != nullptr) provider->poll_main();
    host_span_end(2, span2, 0);
    if (timed) g_runtime_perf.provider_poll_ticks += host_clock_now() - t1;
    return HOST_STEP_CONTINUE;
}

// A disc a mod asks for goes to the tray once per request; a refusal is shown.
static HostStepResult step_disc_requests(HostFrameCtx*)
{
    int arg = 0;
    const int request = mod_runtime_disc_request(&arg);
    if (psx_disc_tray_auto_poll(request, arg) > 0)
        host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_headless_menu(HostFrameCtx*)
{
    if (g_headless && psx_runtime_menu_is_open() != 0) runtime_menu_host_loop();
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_pad_claims(HostFrameCtx*)
{
    pad_shortcut_claims_update();
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_events(HostFrameCtx*)
{
    if (g_headless) {   // no window and no events: only a host pause holds the frame
        if (psx_host_pause_depth() > 0) host_pause_loop();
        return HOST_STEP_CONTINUE;
    }
    psx_local_mouse_begin(sdl_window, local_mouse_live() != 0);
    if (!drain_host_events()) return HOST_STEP_END;
    host_pause_service();
    PadShortcutsHeld held{};
    pad_shortcuts_poll(&held);   // the runtime-menu chord, reconnects, the menu shortcuts
    fast_forward_poll(&held);
    psx_rewind_note_frame();
    psx_rewind_present_tick(static_cast<uint32_t>(host_frontend_now_ms()));
    if (psx_runtime_menu_is_open() != 0) runtime_menu_host_loop();
    if (savestate_menu_open != 0) savestate_menu_host_pause_loop();
    if (psx_rewind_is_open() != 0) rewind_host_pause_loop();
    if (psx_host_pause_depth() > 0) host_pause_loop();
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_netplay_mark(HostFrameCtx* f)
{
    if (psx_netplay_active()) f->result->netplay = 1;
    return HOST_STEP_CONTINUE;
}

// More than two offline pads need the multitap; pad 0 behind a multitap
// without its analog option is digital.
static void force_multitap(void)
{
    if (g_offline_pad_count <= 2 || fntrace_is_game_started() == 0 || sio_get_multitap() != 0) return;
    sio_set_multitap(1);
    if (sio_pad_on_multitap(0) != 0 && sio_get_multitap_analog() == 0) {
        sio_set_pad_config_capable(0, 0);
        sio_set_pad_analog(0, 0, 128, 128, 128, 128);
    }
}

static HostStepResult step_pads(HostFrameCtx* f)
{
    if (f->result->netplay) {
        psx_netplay_finish_frame();
        return HOST_STEP_CONTINUE;
    }
    force_multitap();
    mod_controller_source_begin_frame();
    if (!psx_selfcheck_replay_input()) {
        if (g_headless) {
            uint16_t word = 0xFFFF;
            if (psx_selfcheck_mash_override(&word)) {
                apply_input_override_to_sio(word);
            } else {   // no host input: both ports released
                sio_set_pad_state_slot(0, 0xFFFF);
                sio_set_pad_state_slot(1, 0xFFFF);
            }
        } else {
            hold_pending_host_chords();
            sample_pad_into_sio();
        }
        env_pad_hold_apply();
    }
    psx_selfcheck_finish_frame(g_offline_pad_count > 2 && sio_get_multitap() == 0 ? 1 : 0);
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_rumble(HostFrameCtx*)
{
    static const bool s_rumble_trace = std::getenv("PSX_RUMBLE_TRACE") != nullptr;   // set at all, empty too
    if (!g_headless || s_rumble_trace) update_controller_rumble();
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_latency_begin(HostFrameCtx*)
{
    latency_ring_frame_begin();
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_cd_boost(HostFrameCtx*)
{
    if (!psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) cdrom_savestate_boost_vblank();
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_accel(HostFrameCtx* f)
{
    const int32_t load = fntrace_is_game_started() != 0 &&
                         (cdrom_load_in_progress() != 0 || cdrom_savestate_cd_wait_active() != 0);
    const int blocked = psx_netplay_active() != 0 || psx_selfcheck_resim_active() != 0;
    const int engaged = load_accel_decide(load, blocked);
    f->accel = psx_bios_hle_boot_turbo_active() != 0 || engaged != 0 ? 1 : 0;
    load_transition_note(cdrom_data_read_active(), load, f->accel, load_accel_run());
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_audio(HostFrameCtx* f)
{
    f->movie_skip = sdl_audio_update(f->accel, s_frame_count) == 1 ? 1 : 0;
    s_presentation_fast_forward = f->movie_skip != 0 ? 1u : static_cast<uint32_t>(f->accel);
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_frame_hooks(HostFrameCtx*)
{
    save_places_frame();       // the note on folders that cannot be written, once
    disc_boot_check_frame();   // a disc without a file system that never starts a program ends the run
    host_frontend_run_frame_hooks();   // walks by index up to the count at entry
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_adaptive_aspect(HostFrameCtx*)
{
    host_adaptive_aspect_step();
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_widescreen(HostFrameCtx*)
{
    host_widescreen_frame_step();
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_headless_end(HostFrameCtx* f)   // a headless run is unpaced
{
    if (!g_headless) return HOST_STEP_CONTINUE;
    f->result->skipped = 1;
    return HOST_STEP_END;
}

static HostStepResult step_display_cadence(HostFrameCtx*)
{
    if (sdl_window != nullptr) refresh_host_display_cadence(0, 0);
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_speed(HostFrameCtx* f)   // fast-forward, then load acceleration
{
    HostSpeedFrame sf{};
    int r = fast_forward_frame(&s_frame_pacer, g_frame_period_ms, &sf);
    if (sf.fast_forward != 0) s_presentation_fast_forward = 1;
    if (r == HOST_SPEED_PRESENT && f->accel != 0) r = load_accel_frame(&s_frame_pacer, g_frame_period_ms, &sf);
    f->paced = sf.paced;
    if (r == HOST_SPEED_PRESENT) return HOST_STEP_CONTINUE;
    f->result->skipped = 1;   // dropped present: the frame ends before any further pacing
    return HOST_STEP_END;
}

static HostStepResult step_movie_skip(HostFrameCtx* f)   // a movie skip presents one frame in 30
{
    if (f->movie_skip == 0) return HOST_STEP_CONTINUE;
    s_present_skips.fmv = (s_present_skips.fmv + 1) % 30;
    if (s_present_skips.fmv == 0) return HOST_STEP_CONTINUE;
    f->result->skipped = 1;
    return HOST_STEP_END;
}

// A netplay movie on a 24-bit display presents one frame in D; the
// frames between end without counting as skipped.
static HostStepResult step_netplay_fmv(HostFrameCtx* f)
{
    if (f->result->netplay == 0 || gpu_display_is_depth24() == 0 || mdec_recently_active(8) == 0) {
        s_present_skips.netplay_depth24 = 0;
        return HOST_STEP_CONTINUE;
    }
    s_present_skips.netplay_depth24 =
        (s_present_skips.netplay_depth24 + 1) % static_cast<uint32_t>(net_fmv_present_div());
    return s_present_skips.netplay_depth24 == 0 ? HOST_STEP_CONTINUE : HOST_STEP_END;
}

static HostStepResult step_pace(HostFrameCtx* f)
{
    if (f->result->netplay || psx_selfcheck_resim_active()) return HOST_STEP_CONTINUE;
    if (f->paced == 0 && !interpolation_owns_cadence() && g_frame_period_ms > 0.0) {
        const uint64_t waited = pace_once();
        g_frame_report_wait_ticks += waited;
        dynres_note_pacer_wait(waited);
    }
    latency_ring_mark(1);
    return HOST_STEP_CONTINUE;
}

// With low-latency input the pads are sampled again right after the
// wait, so the present shows input taken just before it.
static HostStepResult step_low_latency_input(HostFrameCtx*)
{
    if (!g_low_latency_input || psx_selfcheck_input_locked() != 0) return HOST_STEP_CONTINUE;
    SDL_UpdateGamepads();
    if (psx_local_mouse_installed()) {
        psx_local_mouse_begin(sdl_window, local_mouse_live() != 0);
        if (!drain_host_events()) return HOST_STEP_END;
        host_pause_service();
        if (savestate_menu_open != 0) savestate_menu_host_pause_loop();
        if (psx_rewind_is_open() != 0) rewind_host_pause_loop();
        if (psx_host_pause_depth() > 0) host_pause_loop();
        psx_local_mouse_begin(sdl_window, local_mouse_live() != 0);
    } else {
        SDL_PumpEvents();
    }
    hold_pending_host_chords();
    sample_pad_into_sio();
    env_pad_hold_apply();
    latency_ring_restamp_input();
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_depth24_hold(HostFrameCtx*)   // the 24-bit hold keeps the last picture
{
    return gpu_depth24_present_hold_tick() != 0 ? HOST_STEP_END : HOST_STEP_CONTINUE;
}

// While netplay re-simulates, frames past the highest tick shown go out
// live; the catch-up frames between are held while rollback media plays,
// near the confirmed frontier or within 150 ms of the last live one.
static HostStepResult step_netplay_present(HostFrameCtx* f)
{
    if (f->result->netplay == 0) return HOST_STEP_CONTINUE;
    const uint32_t tick = psx_netplay_sim_tick();
    const bool valid = tick != 0 && tick != 0xFFFFFFFFu;
    if (psx_netplay_is_resimulating() != 0) {
        if (!valid || tick <= s_np_present.max_tick) {
            const uint64_t now_ms = clock_ms();
            const bool recent = s_np_present.live_ms != 0 && now_ms >= s_np_present.live_ms &&
                                now_ms - s_np_present.live_ms < 150;
            const uint32_t remaining = static_cast<uint32_t>(psx_netplay_rb_confirmed_remaining());
            if (psx_netplay_rb_fmv_media_active() != 0 || psx_netplay_rb_confirmed_remaining() < 25 || recent) {
                netplay_hold_last_present_tick();
                return HOST_STEP_END;
            }
            s_np_present.live_ms = now_ms != 0 ? now_ms : 1;
            if (tick != s_np_present.logged_tick) {
                s_np_present.logged_tick = tick;
                std::fprintf(stderr, "vandrosel: rb catchup frontier_rem=%u sim=%u target=%u present=live\n",
                             remaining, tick, psx_netplay_rb_episode_target());
            }
        }
    } else if (psx_netplay_rb_fmv_media_active() != 0) {
        netplay_hold_last_present_tick();
        return HOST_STEP_END;
    }
    if (valid && tick > s_np_present.max_tick) s_np_present.max_tick = tick;
    return HOST_STEP_CONTINUE;
}

static HostStepResult step_present(HostFrameCtx* f)
{
    f->presented = host_sw_present_frame() != 0 ? 1 : 0;
    return HOST_STEP_CONTINUE;
}

// The body in its fixed order; a step that ends the frame skips the rest.
static const HostFrameStepFn s_frame_steps[] = {
    step_resume_clear,  step_count,         step_mouse_begin,       step_vr_tick,
    step_telemetry,     step_autocapture,   step_disc_requests,     step_headless_menu,
    step_pad_claims,    step_events,        step_netplay_mark,      step_pads,
    step_rumble,        step_latency_begin, step_cd_boost,          step_accel,
    step_audio,         step_frame_hooks,   step_adaptive_aspect,   step_widescreen,
    step_headless_end,  step_display_cadence, step_speed,           step_movie_skip,
    step_netplay_fmv,   step_pace,          step_low_latency_input, step_depth24_hold,
    step_netplay_present, step_present,
};

// The frame's end on every exit from the body, an unwinding exception included.
struct HostFrameEpilogue {
    HostFrameCtx* f;
    ~HostFrameEpilogue()
    {
        if (g_runtime_perf.enabled) g_runtime_perf.frame_end_stamp = host_clock_now();
        post_load_probe_on_vblank(f->accel, f->presented);
    }
};

static HostFrameResult s_body_result;   // the body's result, read by the wrapper after the fiber returns

static void sdl_vblank_present_body(void)
{
    HostFrameCtx f{&s_body_result, 0, 0, 0, 0};
    HostFrameEpilogue epilogue{&f};
    for (HostFrameStepFn step : s_frame_steps)
        if (step(&f) == HOST_STEP_END) break;
}

//---- the wrapper ------------------------------------------------------------------------------------------
// The depth of the stack the guest runs on, sampled on that stack.
static void stack_sample(void)
{
    uintptr_t lo = 0, hi = 0;
    volatile char here = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    const uint64_t depth = plat_stack_bounds(&lo, &hi) && at < hi ? hi - at : 0;
    g_stack_frame_now = static_cast<uint32_t>(s_frame_count + 1);   // the frame about to run
    g_stack_used_now_kb = static_cast<uint32_t>(depth >> 10);
    if (g_stack_used_now_kb > g_stack_used_max_kb) g_stack_used_max_kb = g_stack_used_now_kb;
    if (g_stack_frame_now % HOST_STACK_PROF_STRIDE == 0) {
        g_stack_prof[g_stack_prof_seq % HOST_STACK_PROF_RING] = HostStackSample{g_stack_frame_now, g_stack_used_now_kb};
        ++g_stack_prof_seq;
    }
}

// The once-only render-thread start, on the first host frame after its present.
static void render_thread_first_frame(void)
{
    s_render_thread_tried = 1;
    gl_renderer_set_present_thread(g_present_thread ? 1 : 0, g_present_thread_slots);
    if (g_gl_active && gl_renderer_render_thread_start(g_render_thread_frames) != 0) {
        apply_present_cadence();
        log_present_cadence();
        std::printf("vandrosel: render thread on (OpenGL, %d frame(s) in flight)\n", g_render_thread_frames);
        if (g_frame_generation) {
            gl_renderer_set_frame_generation_method(g_frame_generation_method);
            gl_renderer_set_frame_generation(1);
            std::printf("vandrosel: Smooth motion (frame generation) on (render thread, from surplus only)\n");
        }
    } else {
        std::printf("vandrosel: render thread requested but not started (needs the OpenGL backend without "
                    "netplay, frame interpolation or a 24-bit display)\n");
        if (g_frame_generation) std::printf("vandrosel: Smooth motion (frame generation) needs the render thread; off\n");
    }
    std::fflush(stdout);
}

static void render_thread_frame(void)
{
    if (s_render_thread_tried == 0) render_thread_first_frame();
    if (g_frame_generation) {
        const double guest_hz = g_guest_frame_period_ms > 0.0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
        const double max_hz = g_host_refresh_max_hz.load(std::memory_order_relaxed);
        const double display_hz = g_video_vsync == 2 && max_hz > 0.0 ? max_hz
                                                                     : g_host_refresh_hz.load(std::memory_order_relaxed);
        gl_renderer_frame_gen_configure(display_hz, guest_hz);
    }
    gl_renderer_render_thread_frame_boundary();
}

//---- the netplay frame's tail ----------------------------------------------------------------------------------
// For a netplay frame only, after the wrapper's own work: the admission
// barrier, then the pacing the body left to it. A fixed table like the
// body's, run on the host fiber like the body (the barrier pumps SDL's
// events); a step that ends the tail skips the rest.
static HostStepResult tail_admit(HostFrameCtx* f)
{
    if (psx_return_to_lobby_requested() == 0 && psx_netplay_active() != 0)
        netplay_barrier_admit(f->result->barrier_frame);
    return HOST_STEP_CONTINUE;
}

static HostStepResult tail_flush_resume(HostFrameCtx*)
{
    psx_netplay_rb_flush_resume();
    return HOST_STEP_CONTINUE;
}

// Nothing is paced for a dropped present, a lobby return, a re-simulation
// or a held rollback tip.
static HostStepResult tail_unpaced(HostFrameCtx* f)
{
    const bool unpaced = f->result->skipped != 0 || psx_return_to_lobby_requested() != 0 ||
                         psx_netplay_is_resimulating() != 0 || psx_netplay_rb_tip_holding() != 0;
    return unpaced ? HOST_STEP_END : HOST_STEP_CONTINUE;
}

static HostStepResult tail_catch_up(HostFrameCtx*)
{
    if (gpu_display_is_depth24() != 0 || psx_netplay_catchup_budget() <= 0) return HOST_STEP_CONTINUE;
    psx_netplay_catchup_consume_frame();   // a catch-up frame runs unpaced
    return HOST_STEP_END;
}

static HostStepResult tail_pace(HostFrameCtx*)
{
    if (!interpolation_owns_cadence() && g_frame_period_ms > 0.0) pace_once();
    latency_ring_mark(1);
    return HOST_STEP_CONTINUE;
}

static const HostFrameStepFn s_netplay_tail_steps[] = {tail_admit, tail_flush_resume, tail_unpaced, tail_catch_up,
                                                       tail_pace};

static void netplay_frame_tail(void)
{
    HostFrameCtx f{&s_body_result, 0, 0, 0, 0};
    for (HostFrameStepFn step : s_netplay_tail_steps)
        if (step(&f) == HOST_STEP_END) break;
}

void sdl_vblank_present(void)
{
    if (s_in_frame) psx_fatal_halt("host frame re-entered: a vblank was delivered from inside the host frame");
    s_in_frame = true;
    sync_guest_cadence_to_video_standard();
    s_body_result = HostFrameResult{0, 0, -1};
    stack_sample();   // on the guest's stack, before the switch

    psx_scheduler_defer_escapes(1);   // see (2)
    host_fiber_run(sdl_vblank_present_body);
    psx_scheduler_defer_escapes(0);

    if (g_render_thread) render_thread_frame();
    // The guest may run again from here on: a self-check reload resumes it
    // from the window's snapshot and does not return.
    s_in_frame = false;
    psx_selfcheck_flush_load();
    dynres_tick();
    if (s_body_result.netplay != 0) {
        psx_scheduler_defer_escapes(1);
        host_fiber_run(netplay_frame_tail);
        psx_scheduler_defer_escapes(0);
    }
    psx_scheduler_raise_deferred_escape();
}
