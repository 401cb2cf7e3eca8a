// harness_debug_host.cpp - the host services of psx-harness as the debug
// server's host-fed commands reach them (see harness_debug_host.h).
//
// Design notes
//  (1) Key and button names are SDL's, as the program reads them; the pad
//      buttons they press are the program's default key bindings and its
//      controller layout. A known name that presses nothing (a host
//      shortcut key) is accepted and changes nothing, as the program
//      accepts any key it can post; an unknown name answers ok false.
//  (2) A held button stays pressed until its release event, across frames;
//      a press and release in one request (no "down") is gone before the
//      next vblank samples the pad, as the program's event queue has both
//      before its pad is read.
//  (3) The harness has no dynamic-resolution driver: with --dynamic-
//      resolution the renderer's levels stay where they were put, so a
//      forced level is simply stepped to and a release leaves it there.
//  (4) The harness runs unpaced, so turbo loads speed nothing up: the
//      switch is kept and the vblanks run while it is on and the drive is
//      loading are counted, as the program counts its accelerated frames;
//      those vblanks are the turbo flag (and its run) the load-transition
//      ring records beside the drive's reading and the game's load.
//  (5) Live video settings: the internal resolution and the supersampling
//      pick the OpenGL renderer's scale the way the program picks it (the
//      window's height is the display for "match display" and "auto"),
//      applied live when the renderer can; otherwise nothing changes and
//      the reply asks for a restart. Everything else in the record is what
//      the harness was started with and only reported.
//  (6) SDL's offscreen driver gives an OpenGL window a drawable of the size
//      it was made with and never changes it, whatever the window's size
//      says: window_size there makes a window of the new size and moves the
//      renderer's context onto it, so presents fill the new size instead
//      of only its corner. Other drivers resize the window itself, and the
//      X11 one only asks the server: the size SDL reports changes when the
//      window's events are read, which the harness otherwise never does. So
//      the resize, and every look at the size, first waits for the window's
//      pending changes (SDL_SyncWindow, which reads those events), and
//      video_info reports the size the presents fill.
// Sections: pad input, host pause, window, video, live video settings,
// display timing, menu host, loading, table.
#include "harness_debug_host.h"

#include <cstdio>
#include <cstring>

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_video.h>

#include "disc/cdrom.h"
#include "frame/frame_rings.h"
#include "gpu/gpu_render.h"
#include "harness_frontend.h"
#include "harness_present.h"
#include "menu/disc_tray.h"
#include "platform/plat_time.h"
#include "psx_debug_load.h"
#include "psx_debug_video.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_host_frame.h"
#include "video/internal_resolution.h"

namespace {

//---- pad input, see (1) and (2) ------------------------------------------------------------------
// Pad bits (the word is active low): select 0, L3 1, R3 2, start 3, up 4,
// right 5, down 6, left 7, L2 8, R2 9, L1 10, R1 11, triangle 12, circle 13,
// cross 14, square 15.
struct KeyBit {
    SDL_Scancode key;
    uint16_t bit;
};
constexpr KeyBit k_keys[] = {
    {SDL_SCANCODE_UP, 1u << 4},     {SDL_SCANCODE_RIGHT, 1u << 5},  {SDL_SCANCODE_DOWN, 1u << 6},
    {SDL_SCANCODE_LEFT, 1u << 7},   {SDL_SCANCODE_RETURN, 1u << 3}, {SDL_SCANCODE_RSHIFT, 1u << 0},
    {SDL_SCANCODE_X, 1u << 14},     {SDL_SCANCODE_S, 1u << 13},     {SDL_SCANCODE_Z, 1u << 15},
    {SDL_SCANCODE_A, 1u << 12},     {SDL_SCANCODE_Q, 1u << 10},     {SDL_SCANCODE_W, 1u << 11},
    {SDL_SCANCODE_E, 1u << 8},      {SDL_SCANCODE_R, 1u << 9},      {SDL_SCANCODE_T, 1u << 1},
    {SDL_SCANCODE_Y, 1u << 2},
};
struct ButtonBit {
    SDL_GamepadButton button;
    uint16_t bit;
};
constexpr ButtonBit k_buttons[] = {
    {SDL_GAMEPAD_BUTTON_SOUTH, 1u << 14},         {SDL_GAMEPAD_BUTTON_EAST, 1u << 13},
    {SDL_GAMEPAD_BUTTON_WEST, 1u << 15},          {SDL_GAMEPAD_BUTTON_NORTH, 1u << 12},
    {SDL_GAMEPAD_BUTTON_BACK, 1u << 0},           {SDL_GAMEPAD_BUTTON_START, 1u << 3},
    {SDL_GAMEPAD_BUTTON_LEFT_STICK, 1u << 1},     {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 1u << 2},
    {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 1u << 10}, {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 1u << 11},
    {SDL_GAMEPAD_BUTTON_DPAD_UP, 1u << 4},        {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 1u << 5},
    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 1u << 6},      {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 1u << 7},
};

uint16_t s_keys_held, s_buttons_held;   // pressed bits (1 = held), per source

void hold(uint16_t* held, uint16_t bit, bool down)
{
    if (down) *held = static_cast<uint16_t>(*held | bit);
    else *held = static_cast<uint16_t>(*held & ~bit);
}

int push_key(const char* name, bool down)
{
    const SDL_Scancode sc = name != nullptr ? SDL_GetScancodeFromName(name) : SDL_SCANCODE_UNKNOWN;
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    for (const KeyBit& k : k_keys)
        if (k.key == sc) hold(&s_keys_held, k.bit, down);
    return 1;
}

int push_button(const char* name, bool down)
{
    const SDL_GamepadButton b = name != nullptr ? SDL_GetGamepadButtonFromString(name) : SDL_GAMEPAD_BUTTON_INVALID;
    if (b == SDL_GAMEPAD_BUTTON_INVALID) return 0;
    for (const ButtonBit& k : k_buttons)
        if (k.button == b) hold(&s_buttons_held, k.bit, down);
    return 1;
}

//---- host pause ----------------------------------------------------------------------------------
constexpr int PAUSE_MOST = 8;             // pushes held at once
constexpr uint64_t PAUSE_LONGEST_MS = 60000;
int s_pause_depth;

int pause_push(const char*)
{
    if (s_pause_depth >= PAUSE_MOST) return 0;
    s_pause_depth++;
    return 1;
}
void pause_pop(void)
{
    if (s_pause_depth > 0) s_pause_depth--;
}
int pause_depth(void) { return s_pause_depth; }

//---- window, see (6) ------------------------------------------------------------------------------
SDL_Window** s_window_slot;    // the harness's handle of its hidden window
int32_t s_renderer = GR_KIND_SOFTWARE;
int32_t s_scale = 1;           // the scale asked for: --scale, then what a live change applied
bool s_dynamic;
int32_t s_forced;              // the level a client forced, 0 none
int32_t s_render_thread;       // --render-thread

SDL_Window* window(void) { return s_window_slot != nullptr ? *s_window_slot : nullptr; }

// An offscreen OpenGL window at the new size, the context moved onto it.
bool replace_gl_window(int32_t w, int32_t h)
{
    SDL_Window* fresh = SDL_CreateWindow("psx-harness", w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);   // as start-up made it
    if (fresh == nullptr) return false;
    if (gl_renderer_move_to_window(fresh) == 0) {
        SDL_DestroyWindow(fresh);
        return false;
    }
    SDL_DestroyWindow(window());
    *s_window_slot = fresh;
    return true;
}

int window_size(int32_t w, int32_t h)
{
    if (window() == nullptr || w < 64 || w > 16384 || h < 64 || h > 16384) return 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (s_renderer == GR_KIND_OPENGL && driver != nullptr && std::strcmp(driver, "offscreen") == 0)
        return replace_gl_window(w, h) ? 1 : 0;
    if (!SDL_SetWindowSize(window(), w, h)) return 0;
    SDL_SyncWindow(window());   // a server that has not applied it in time is seen at the next look, see (6)
    return 1;
}

//---- video, see (3) ------------------------------------------------------------------------------
void resolution_info(int32_t* preset, int32_t* ref_lines, int32_t* requested_scale, int32_t* hidpi, int32_t* win_w,
                     int32_t* win_h, int32_t* draw_w, int32_t* draw_h)
{
    *preset = 0;   // no internal-resolution request: the scale is the one --scale (or video_set) asked for
    *ref_lines = 240;
    *requested_scale = s_scale;
    *hidpi = 0;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    if (window() != nullptr) {
        SDL_SyncWindow(window());
        SDL_GetWindowSize(window(), &ww, &wh);
        SDL_GetWindowSizeInPixels(window(), &dw, &dh);
    }
    *win_w = ww;
    *win_h = wh;
    *draw_w = dw;
    *draw_h = dh;
}

void dynres_summary(int32_t* on, int32_t* level, int32_t* floor, int32_t* alloc_scale)
{
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    *on = s_dynamic ? 1 : 0;
    *level = st.level;
    *floor = s_dynamic ? 1 : 0;
    *alloc_scale = st.alloc_scale;
}

void dynres_status_json(char* buf, size_t size)
{
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    std::snprintf(buf, size,
                  "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,"
                  "\"forced\":%d,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f",
                  s_dynamic ? 1 : 0, s_dynamic ? 1 : 0, st.alloc_scale, s_dynamic ? 1 : 0, st.level, st.level * 240,
                  s_forced, static_cast<unsigned long long>(st.steps), static_cast<unsigned long long>(st.deferred),
                  st.last_from, st.last_to, st.last_ms);
}

// A fixed aspect is kept; an adaptive one follows a window the picture is
// fitted to, which the hidden window never is.
int display_aspect(int32_t num, int32_t den, int adaptive)
{
    return adaptive != 0 ? -1 : harness_set_display_aspect(num, den);
}

int32_t dynres_force(int32_t level)
{
    if (!s_dynamic) return -1;
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    if (level > 0) {
        const int32_t to = level < st.alloc_scale ? level : st.alloc_scale;
        gl_renderer_step_internal_scale_now(to);
        gl_renderer_dynres_stats(&st);
    }
    s_forced = level > 0 ? st.level : 0;
    return st.level;
}

//---- live video settings, see (5) --------------------------------------------------------------
constexpr int32_t RESTART_SCALE = 2;   // the program's restart bit for the scale and the resolution
int32_t s_ir_code;                     // the code last applied; 0 until one is
int32_t s_ss_milli = 1000;
bool s_restart_pending;                // the last change could not be applied live

int32_t current_code(void)
{
    if (s_ir_code != 0) return s_ir_code;
    return s_dynamic ? -2 : s_scale <= 1 ? 1 : s_scale * 240;   // what --scale amounts to
}

void video_current(PsxHostVideoSettings* out)
{
    *out = PsxHostVideoSettings{};
    out->renderer = s_renderer;
    out->internal_resolution = current_code();
    out->scale = s_scale;
    out->render_thread = s_render_thread > 0 ? 1 : 0;
    out->supersample = s_ss_milli;
}

bool live_capable(void) { return s_renderer == GR_KIND_OPENGL && gl_renderer_internal_scale_live_capable() != 0; }

int video_apply_live(const PsxHostVideoSettings* wanted)
{
    const int32_t code = wanted->internal_resolution, ss = wanted->supersample;
    if (code == current_code() && ss == s_ss_milli) return 0;   // nothing to change
    if (!live_capable()) {
        s_restart_pending = true;
        return RESTART_SCALE;
    }
    int ww = 0, wh = 0;
    if (window() != nullptr) SDL_GetWindowSizeInPixels(window(), &ww, &wh);
    GlScaleInfo gi{};
    gl_renderer_scale_info(&gi);
    const int32_t max = gi.gpu_max_scale > 0 ? gi.gpu_max_scale : 1;
    const int32_t display = code == -2 ? -1 : code;   // "auto" starts from the display's lines
    const int32_t scale = psx_resolve_internal_scale_ss_cap(display, 240, wh, max, ss, 0);
    const int32_t got = gl_renderer_set_internal_scale_live(scale);
    if (got == 0) {
        s_restart_pending = true;
        return RESTART_SCALE;
    }
    s_scale = got;
    s_ir_code = code;
    s_ss_milli = ss;
    s_restart_pending = false;
    s_dynamic = code == -2 && gl_renderer_set_dynamic_resolution(1) >= 2;
    if (code != -2) gl_renderer_set_dynamic_resolution(0);
    s_forced = 0;
    return 0;
}

void resolution_applied(int32_t* code, int32_t* supersample, int32_t* live, int32_t* pending)
{
    *code = current_code();
    *supersample = s_ss_milli;
    *live = live_capable() ? 1 : 0;
    *pending = s_restart_pending ? 1 : 0;
}

//---- display timing ------------------------------------------------------------------------------
// The program's timing fields, as the harness has them: it paces nothing
// (pacer and host rate 0), asks for no vsync and never fast-forwards.
int display_timing_json(char* buf, int size)
{
    char swaps[2048] = "";
    if (s_renderer == GR_KIND_OPENGL) {
        gl_renderer_swap_timing_json(swaps, static_cast<int32_t>(sizeof swaps));
        swaps[sizeof swaps - 1] = '\0';
    }
    const int32_t swap = s_renderer == GR_KIND_OPENGL ? gl_renderer_get_swap_interval() : 0;
    const PsxDisplayTimingFields f{0.0, 0.0, 0, swap < 0 ? 0 : swap, 0, 0, 1.0, 0, swaps};
    return psx_display_timing_format(buf, size, &f);
}

//---- menu host -----------------------------------------------------------------------------------
// The program's in-game menu host fields: the harness attaches no menu
// provider, so the menu is never open; the rest is what it runs with.
int menu_host_json(char* buf, int size)
{
    PsxHostVideoSettings v{};
    video_current(&v);
    return std::snprintf(buf, size > 0 ? static_cast<size_t>(size) : 0,
                         "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,"
                         "\"pause_depth\":%d,\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,"
                         "\"fullscreen\":%d,\"render_thread\":%d,\"frame_generation\":%d,\"disc_count\":%d,"
                         "\"disc_mounted\":%d",
                         "", 0, 0, 0, s_pause_depth > 0 ? 1 : 0, s_pause_depth, 0, 0, v.internal_resolution,
                         v.fullscreen, v.render_thread, v.frame_generation, psx_disc_tray_disc_count(),
                         psx_disc_tray_mounted_disc());
}

//---- loading, see (4) ----------------------------------------------------------------------------
int32_t s_turbo_loads;
uint64_t s_turbo_frames;
uint32_t s_turbo_run;   // consecutive vblanks turbo loads were on while the drive loaded

// The loading state as the program's host frame notes it at each vblank:
// the drive's data reading, the game's load (the game started and the drive
// busy) and the turbo flag, a change entered in the load-transition ring.
void note_loading(void)
{
    const int32_t load = fntrace_is_game_started() != 0 &&
                         (cdrom_load_in_progress() != 0 || cdrom_savestate_cd_wait_active() != 0);
    const int32_t turbo = s_turbo_loads != 0 && cdrom_load_in_progress() != 0 ? 1 : 0;
    s_turbo_run = turbo != 0 ? s_turbo_run + 1 : 0;
    if (turbo != 0) s_turbo_frames++;
    load_transition_note(cdrom_data_read_active(), load, turbo, s_turbo_run);
}

int32_t turbo_loads(int32_t set, uint64_t* turbo_frames)
{
    if (set == 0 || set == 1) s_turbo_loads = set;
    *turbo_frames = s_turbo_frames;
    return s_turbo_loads;
}

}  // namespace

//---- table ---------------------------------------------------------------------------------------
static PsxDebugVideoServices s_video_services;   // registered once; the present ring joins with --present

void harness_debug_host_video(SDL_Window** window, int32_t renderer, int32_t scale, bool dynamic,
                              int32_t render_thread, bool presenting)
{
    s_video_services.present_ring_total = presenting ? present_ring_total : nullptr;
    s_video_services.present_ring_get = presenting ? present_ring_view : nullptr;
    s_window_slot = window;
    s_renderer = renderer;
    s_scale = scale > 0 ? scale : 1;
    s_dynamic = dynamic;
    s_render_thread = render_thread;
}

void harness_register_debug_host(void)
{
    static PsxDebugHostServices host{};
    host.push_key = push_key;
    host.push_button = push_button;
    host.pause_push = pause_push;
    host.pause_pop = pause_pop;
    host.pause_depth = pause_depth;
    host.menu_host_json = menu_host_json;
    host.window_size = window_size;
    host.tray_cycle = psx_disc_tray_cycle;
    host.tray_log = psx_disc_tray_log_view;
    host.tray_mounted = psx_disc_tray_mounted_disc;
    host.tray_result_name = psx_disc_tray_result_name;
    host.tray_origin_name = psx_disc_tray_origin_name;
    debug_server_set_host_services(&host);

    PsxDebugVideoServices& video = s_video_services;
    video.resolution_info = resolution_info;
    video.dynres_summary = dynres_summary;
    video.video_current = video_current;
    video.video_apply_live = video_apply_live;
    video.resolution_applied = resolution_applied;
    video.display_timing_json = display_timing_json;
    video.dynres_status_json = dynres_status_json;
    video.dynres_force = dynres_force;
    video.display_aspect = display_aspect;
    video.present_shot_request = harness_present_shot_request;
    video.present_shot_seq = harness_present_shot_seq;
    video.present_shot_ok = harness_present_shot_ok;
    debug_server_set_video_services(&video);

    static PsxDebugLoadServices load{};
    load.turbo_loads = turbo_loads;
    load.load_transition_total = load_transition_total;
    load.load_transition_get = load_transition_view;
    debug_server_set_load_services(&load);
}

uint16_t harness_debug_host_pad(uint16_t word) { return static_cast<uint16_t>(word & ~(s_keys_held | s_buttons_held)); }

void harness_debug_host_vblank(void)
{
    note_loading();
    if (s_pause_depth == 0) return;
    const uint64_t until = plat_tick_ms() + PAUSE_LONGEST_MS;
    freeze_heartbeat_set_paused(1);   // held on purpose: no frames is no freeze
    while (s_pause_depth > 0 && plat_tick_ms() < until) {
        debug_server_poll();
        plat_sleep_ms(1);
    }
    freeze_heartbeat_set_paused(0);
    if (s_pause_depth > 0) {
        std::fprintf(stderr, "psx-harness: the host pause was held for %llu s; the guest runs on\n",
                     static_cast<unsigned long long>(PAUSE_LONGEST_MS / 1000));
        s_pause_depth = 0;
    }
}
