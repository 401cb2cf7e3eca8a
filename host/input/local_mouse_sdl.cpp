// local_mouse_sdl.cpp - the host's one local mouse policy, fed from SDL.
//
// Design notes
//  (1) The policy instance is created on first use and lives for the process.
//  (2) A control the policy acts on (the capturing click, Escape) has its key
//      binding suppressed, so the game does not also see it; the suppression
//      ends when the control is seen released, with or without a policy.
//  (3) Only a real mouse counts: touch and pen pseudo-mice never capture.
#include "input/local_mouse_sdl.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_touch.h>
#include <SDL3/SDL_pen.h>
#include <SDL3/SDL_video.h>

#include <cstdio>

#include "input/psx_keybinds.h"
#include "psx_host_frame.h"

namespace {

constexpr int32_t k_notice_ms = 2000;

// Stays null until policy() is first called and is never freed. psx_local_mouse_clear only empties
// the instance, so a pointer to it stays good.
psx::LocalMousePolicy* s_policy;   // see (1)
// Focus and event window ids are judged against this. While it is null the policy is never
// eligible and no window event matches.
SDL_Window*            s_window;   // the game window of the last begin
bool                   s_live;
// Player 1's pad facts from the last pad sampling.
bool                   s_connected, s_stick_pad, s_stick_moved;
uint16_t               s_buttons = 0xFFFF;

// A false result makes the policy drop the click's capture and show its failure notice.
bool capture_mouse(void*, bool on)
{
    SDL_Window* w = s_window != nullptr ? s_window : sdl_window;
    return w != nullptr && SDL_SetWindowRelativeMouseMode(w, on);
}

void suppress_control(void*, int control) { psx_keybinds_suppress_control(1, psx_local_mouse_control_code(control)); }

void show_notice(void*, const char* text) { host_osd_push(text, k_notice_ms); }

psx::LocalMousePolicy& policy(void)
{
    if (s_policy == nullptr) {
        psx::LocalMouseCallbacks cb;
        cb.capture = capture_mouse;
        cb.suppress = suppress_control;
        cb.notice = show_notice;
        // The context stays null because the three callbacks work on this file's statics.
        s_policy = new psx::LocalMousePolicy(cb);
    }
    return *s_policy;
}

void forget_pad_facts(void)
{
    // With no pad connected the policy is not even keepable, so capture cannot start again until
    // psx_local_mouse_pad stores fresh facts.
    s_connected = s_stick_pad = s_stick_moved = false;
    s_buttons = 0xFFFF;
}

bool window_shown(SDL_Window* w)
{
    return w != nullptr && (SDL_GetWindowFlags(w) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

psx::LocalMouseHost host_facts(void)
{
    psx::LocalMouseHost h;
    h.buttons = s_buttons;
    h.live = s_live;
    // Keyboard focus alone is not enough: a hidden or minimized window also counts as unfocused.
    h.focused = s_window != nullptr && SDL_GetKeyboardFocus() == s_window && window_shown(s_window);
    h.device_connected = s_connected;
    h.stick_pad = s_stick_pad;
    h.stick_moved = s_stick_moved;
    // The pad word is active low, so Start is held when bit 3 is clear: 0xFFF7 is Start alone,
    // 0xFFFF nothing.
    h.start_pressed = (s_buttons & 0x0008) == 0;
    const int hold = policy().hold_control();
    if (hold != psx::MOUSE_CONTROL_NONE) {
        const int32_t code = psx_local_mouse_control_code(hold);
        // Both the main and the alternate binding are searched, and the loop ends at the first
        // match. With the right button as hold control, code 515 on either one sets hold_bound,
        // and update() then ends a running hold.
        for (int i = 0; i < PSX_KB_INPUTS && !h.hold_bound; i++)
            h.hold_bound = psx_keybinds_get_button(1, i) == code || psx_keybinds_get_button_alt(1, i) == code;
    }
    return h;
}

// Runs before any event, poll or stick sample is acted on, because the policy judges eligibility
// from its stored copy of these facts. It may itself reset or suspend the capture.
void refresh(uint64_t now) { policy().update(now, host_facts()); }

bool in_game_window(SDL_WindowID id) { return s_window != nullptr && id == SDL_GetWindowID(s_window); }

bool real_mouse(SDL_MouseID which) { return which != SDL_TOUCH_MOUSEID && which != SDL_PEN_MOUSEID; }   // see (3)

// One control through the policy, then the binding's suppression, see (2).
bool handle_control(uint64_t t, uint64_t now, int control, bool down, bool repeat)
{
    // Must come first: the policy may suppress the control during this call, and the query below
    // has to see that.
    const bool consumed = policy().control(t, now, control, down, repeat);
    const int32_t code = psx_local_mouse_control_code(control);
    // Read before the release below lifts it, so the key-up that ends a suppression is swallowed
    // too. Escape going up after ending a capture is not consumed by the policy, only caught here.
    const bool suppressed = psx_keybinds_control_suppressed(1, code) != 0;
    if (!down) psx_keybinds_release_control(1, code);
    return consumed || suppressed;
}

// Without a policy: a suppressed control is still swallowed until it is released.
bool end_suppression(const SDL_Event& e)
{
    int32_t code = 0;
    bool up = false;
    switch (e.type) {
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        code = e.button.button >= 1 && e.button.button <= 5 ? 512 + e.button.button : 0;
        up = e.type == SDL_EVENT_MOUSE_BUTTON_UP;
        break;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        code = static_cast<int32_t>(e.key.scancode);
        up = e.type == SDL_EVENT_KEY_UP;
        break;
    default:
        psx_keybinds_release_control(1, 0);
        return false;
    }
    // Same order as in handle_control: ask first, then lift, so the release itself is still
    // swallowed.
    const bool suppressed = psx_keybinds_control_suppressed(1, code) != 0;
    if (up) psx_keybinds_release_control(1, code);
    return suppressed;
}

}  // namespace

int32_t psx_local_mouse_control_code(int control)
{
    // Buttons become 513 to 517, above the range of SDL scancodes, so a button and a key never
    // share a code.
    if (control >= 1 && control <= 5) return 512 + control;
    if (control == psx::MOUSE_CONTROL_ESCAPE) return SDL_SCANCODE_ESCAPE;
    if (control == psx::MOUSE_CONTROL_LEFT_ALT) return SDL_SCANCODE_LALT;
    return 0;
}

int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* p)
{
    // The record is copied on success, so the caller need not keep it. A second policy is refused
    // until psx_local_mouse_clear has run.
    if (policy().install(p)) return 1;
    std::fprintf(stderr,
                 "vandrosel: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
                 "registered)\n",
                 p != nullptr ? p->struct_size : 0u, static_cast<unsigned>(sizeof(PSXModMousePolicy)));
    return 0;
}

int psx_mod_set_local_mouse_persistent_capture(int on)
{
    if (on < 0 || on > 1) return 0;
    // Fails without an installed policy. A successful call resets the policy even when the value
    // is unchanged, so a running capture ends.
    return policy().persistent_capture(on != 0) ? 1 : 0;
}

int psx_mod_set_local_mouse_capture_across_transitions(int on)
{
    if (on < 0 || on > 1) return 0;
    return policy().capture_across_transitions(on != 0) ? 1 : 0;
}

// Tests the pointer directly, so asking does not create the instance.
bool psx_local_mouse_installed(void) { return s_policy != nullptr && s_policy->installed(); }

void psx_local_mouse_begin(SDL_Window* window, bool live)
{
    if (!psx_local_mouse_installed()) return;
    psx::LocalMousePolicy& p = policy();
    // Must run before s_window changes: the release goes through capture_mouse, which would
    // otherwise address the new window and leave the old one in relative mode.
    if (window != s_window) p.reset();
    s_window = window;
    s_live = live;
    const uint64_t now = SDL_GetTicksNS();
    refresh(now);
    // The real button state catches a release whose event never arrived here, for example one made
    // during a loop that did not pass events on.
    const SDL_MouseButtonFlags mouse = SDL_GetGlobalMouseState(nullptr, nullptr);
    p.sync_left(now, (mouse & SDL_BUTTON_LMASK) != 0);
    const int hold = p.hold_control();
    const bool* keys = psx_keybinds_keyboard_state();
    // Only releases are made up here, never presses. Repeating one while the control is already up
    // just clears flags, and a missing keyboard state counts as released.
    if (hold == psx::MOUSE_CONTROL_RIGHT && (mouse & SDL_BUTTON_RMASK) == 0)
        p.control(psx::k_mouse_no_time, now, hold, false, false);
    else if (hold == psx::MOUSE_CONTROL_LEFT_ALT && (keys == nullptr || !keys[SDL_SCANCODE_LALT]))
        p.control(psx::k_mouse_no_time, now, hold, false, false);
}

bool psx_local_mouse_event(const SDL_Event* event)
{
    if (event == nullptr) return false;
    const SDL_Event& e = *event;
    if (!psx_local_mouse_installed()) return end_suppression(e);
    psx::LocalMousePolicy& p = policy();
    const uint64_t now = SDL_GetTicksNS();
    refresh(now);
    switch (e.type) {
    case SDL_EVENT_WINDOW_HIDDEN:
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        if (in_game_window(e.window.windowID)) p.reset();
        return false;
    case SDL_EVENT_MOUSE_REMOVED:
        // Removal of any mouse ends the capture, whichever one was steering.
        p.reset();
        return false;
    case SDL_EVENT_MOUSE_MOTION:
        if (in_game_window(e.motion.windowID) && real_mouse(e.motion.which))
            p.motion(e.motion.timestamp, now, e.motion.xrel, e.motion.yrel);
        return false;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        const bool down = e.type == SDL_EVENT_MOUSE_BUTTON_DOWN;
        // A press must land in the game window, but a release counts anywhere; otherwise letting
        // go outside it would leave the button held and its binding suppressed.
        if ((down && !in_game_window(e.button.windowID)) || !real_mouse(e.button.which)) return false;
        if (e.button.button < 1 || e.button.button > 5) return false;
        // SDL's button numbers 1 to 5 are the policy's control numbers, so no translation is
        // needed.
        return handle_control(e.button.timestamp, now, e.button.button, down, false);
    }
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
        // Applies to key releases as well; a left Alt let go elsewhere is picked up by the poll in
        // psx_local_mouse_begin.
        if (!in_game_window(e.key.windowID)) return false;
        int control = psx::MOUSE_CONTROL_NONE;
        if (e.key.scancode == SDL_SCANCODE_ESCAPE) control = psx::MOUSE_CONTROL_ESCAPE;
        else if (e.key.scancode == SDL_SCANCODE_LALT) control = psx::MOUSE_CONTROL_LEFT_ALT;
        if (control == psx::MOUSE_CONTROL_NONE) return false;
        return handle_control(e.key.timestamp, now, control, e.type == SDL_EVENT_KEY_DOWN, e.key.repeat);
    }
    default:
        return false;
    }
}

void psx_local_mouse_pad(bool connected, bool stick_pad, uint16_t buttons, uint8_t* rx, uint8_t* ry)
{
    if (!psx_local_mouse_installed() || rx == nullptr || ry == nullptr) return;
    s_connected = connected;
    s_stick_pad = stick_pad;
    s_buttons = buttons;
    // Taken from the host's own stick before sample() may overwrite it. Any value but 128 on
    // either axis makes the policy ineligible, so the player's stick wins over the mouse.
    s_stick_moved = *rx != 128 || *ry != 128;
    const uint64_t now = SDL_GetTicksNS();
    // Without this, sample() would judge eligibility by the previous pad facts.
    refresh(now);
    policy().sample(now, rx, ry);
}

void psx_local_mouse_reset(void)
{
    if (s_policy != nullptr) s_policy->reset();
    // The window and live flag are kept, unlike in psx_local_mouse_clear.
    forget_pad_facts();
}

void psx_local_mouse_clear(void)
{
    // Comes before the window is forgotten, since releasing a capture needs it. The callbacks
    // survive, so another policy can be installed afterwards.
    if (s_policy != nullptr) s_policy->clear();
    s_window = nullptr;
    s_live = false;
    forget_pad_facts();
}
