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
// Sections: pad input, host pause, window, video, table.
#include "harness_debug_host.h"

#include <cstdio>

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_video.h>

#include "harness_frontend.h"
#include "harness_present.h"
#include "menu/disc_tray.h"
#include "platform/plat_time.h"
#include "psx_debug_video.h"
#include "psx_diag.h"
#include "psx_gl.h"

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

//---- window --------------------------------------------------------------------------------------
SDL_Window* s_window;
int32_t s_scale = 1;
bool s_dynamic;
int32_t s_forced;   // the level a client forced, 0 none

int window_size(int32_t w, int32_t h)
{
    if (s_window == nullptr || w < 64 || w > 16384 || h < 64 || h > 16384) return 0;
    return SDL_SetWindowSize(s_window, w, h) ? 1 : 0;
}

//---- video, see (3) ------------------------------------------------------------------------------
void resolution_info(int32_t* preset, int32_t* ref_lines, int32_t* requested_scale, int32_t* hidpi, int32_t* win_w,
                     int32_t* win_h, int32_t* draw_w, int32_t* draw_h)
{
    *preset = 0;   // no internal-resolution request: the scale is the one --scale asked for
    *ref_lines = 240;
    *requested_scale = s_scale;
    *hidpi = 0;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    if (s_window != nullptr) {
        SDL_GetWindowSize(s_window, &ww, &wh);
        SDL_GetWindowSizeInPixels(s_window, &dw, &dh);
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

int display_aspect(int32_t num, int32_t den, int adaptive)
{
    return adaptive != 0 ? 0 : harness_set_display_aspect(num, den);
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

//---- disc tray -----------------------------------------------------------------------------------
uint64_t tray_log(PsxDiscTrayEventView out[32], uint32_t* copied)
{
    const PsxDiscTrayRecord* ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    const uint64_t n = total < DISC_TRAY_LOG_RING ? total : DISC_TRAY_LOG_RING;
    for (uint64_t k = 0; k < n && ring != nullptr; k++) {
        const PsxDiscTrayRecord& r = ring[(total - n + k) % DISC_TRAY_LOG_RING];
        out[k] = {r.sequence, r.guest_cycle, r.origin, r.requested, r.before, r.after, r.result, r.rewind_discarded};
    }
    *copied = ring != nullptr ? static_cast<uint32_t>(n) : 0;
    return total;
}

}  // namespace

//---- table ---------------------------------------------------------------------------------------
void harness_debug_host_video(SDL_Window* window, int32_t scale, bool dynamic)
{
    s_window = window;
    s_scale = scale > 0 ? scale : 1;
    s_dynamic = dynamic;
}

void harness_register_debug_host(void)
{
    static PsxDebugHostServices host{};
    host.push_key = push_key;
    host.push_button = push_button;
    host.pause_push = pause_push;
    host.pause_pop = pause_pop;
    host.pause_depth = pause_depth;
    host.window_size = window_size;
    host.tray_cycle = psx_disc_tray_cycle;
    host.tray_log = tray_log;
    host.tray_mounted = psx_disc_tray_mounted_disc;
    host.tray_result_name = psx_disc_tray_result_name;
    host.tray_origin_name = psx_disc_tray_origin_name;
    debug_server_set_host_services(&host);

    static PsxDebugVideoServices video{};
    video.resolution_info = resolution_info;
    video.dynres_summary = dynres_summary;
    video.dynres_status_json = dynres_status_json;
    video.dynres_force = dynres_force;
    video.display_aspect = display_aspect;
    video.present_shot_request = harness_present_shot_request;
    video.present_shot_seq = harness_present_shot_seq;
    video.present_shot_ok = harness_present_shot_ok;
    debug_server_set_video_services(&video);
}

uint16_t harness_debug_host_pad(uint16_t word) { return static_cast<uint16_t>(word & ~(s_keys_held | s_buttons_held)); }

void harness_debug_host_pause_wait(void)
{
    if (s_pause_depth == 0) return;
    const uint64_t until = plat_tick_ms() + PAUSE_LONGEST_MS;
    while (s_pause_depth > 0 && plat_tick_ms() < until) {
        debug_server_poll();
        plat_sleep_ms(1);
    }
    if (s_pause_depth > 0) {
        std::fprintf(stderr, "psx-harness: the host pause was held for %llu s; the guest runs on\n",
                     static_cast<unsigned long long>(PAUSE_LONGEST_MS / 1000));
        s_pause_depth = 0;
    }
}
