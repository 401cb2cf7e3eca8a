// pad_shortcuts.cpp - player 1's gamepad as the host's remote control.
//
// Design notes
//  (1) A shortcut without a chord of its own needs Back held with it, so the
//      game keeps every button; only a shortcut a plug-in allowed to be
//      direct (one button alone) takes a button from the game, and then only
//      while that button stays held (g_p1_claim_latched): withdrawing the
//      allowance mid-press does not hand a half-pressed button to the game.
//  (2) Every shortcut acts on a new press: the edge memories keep the last
//      poll's states, so holding a shortcut acts once.
// Sections: state, decoding, claims, polling.
#include "input/pad_shortcuts.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_video.h>

#include <bit>

#include "frame/host_loops.h"
#include "input/controller_slots.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_savestate.h"
#include "startup/host_state.h"

//---- state ------------------------------------------------------------------------------------------
namespace {

constexpr int k_back = SDL_GAMEPAD_BUTTON_BACK;
constexpr int k_last_button = 25;              // SDL gamepad buttons 0..25
constexpr int32_t k_axis_threshold = 16000;

struct ShortcutEdges {
    int save_state_menu_was;   // the save-state-menu shortcut on the previous poll
    int rewind_was;
};
ShortcutEdges s_edges;

}  // namespace

uint32_t g_p1_claimed_buttons;
uint32_t g_p1_claim_latched;
int32_t  runtime_menu_chord_was;

void pad_shortcuts_reset(void)
{
    g_p1_claimed_buttons = g_p1_claim_latched = 0;
    runtime_menu_chord_was = 0;
    s_edges = ShortcutEdges{};
}

//---- decoding ---------------------------------------------------------------------------------------
namespace {

SDL_Gamepad* p1_gamepad(void) { return g_players[0].gamepad; }

bool button_down(SDL_Gamepad* gp, int b)
{
    return b >= 0 && b <= k_last_button && SDL_GetGamepadButton(gp, static_cast<SDL_GamepadButton>(b));
}

// Shortcut `index` may be one button alone (the rewind one only while rewind can run).
bool direct_allowed(int index)
{
    if (index < 0 || index > 3 || ((g_direct_shortcut_allowed >> index) & 1u) == 0) return false;
    if (index == PAD_SHORTCUT_REWIND) return g_rewind_enabled && psx_rewind_title_blocked() == 0;
    return true;
}

int32_t code_of(int index)
{
    switch (index) {
    case PAD_SHORTCUT_REWIND: return g_hotkey_pad_rewind;
    case PAD_SHORTCUT_SAVE_STATE_MENU: return g_hotkey_pad_save_state_menu;
    case PAD_SHORTCUT_FAST_FORWARD: return g_hotkey_pad_fast_forward;
    default: return g_hotkey_pad_fast_forward_toggle;
    }
}

}  // namespace

int hotkey_shortcut_down(int index, int32_t code)
{
    const bool direct = direct_allowed(index);
    if (code <= 0) return 0;
    SDL_Gamepad* gp = p1_gamepad();
    if (gp == nullptr) return 0;
    if (code <= 999) {
        if (!button_down(gp, k_back)) return 0;
        if (code <= 99) return button_down(gp, code - 1) ? 1 : 0;
        const int axis = code / 2 - 50;
        const int32_t v = axis <= 5 ? SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(axis)) : 0;
        return (code & 1) != 0 ? (v > k_axis_threshold ? 1 : 0) : (v < -k_axis_threshold ? 1 : 0);
    }
    const uint32_t mask = static_cast<uint32_t>(code - 1000);
    if (mask == 0) return 0;
    if (std::popcount(mask) == 1 && !direct && !button_down(gp, k_back)) return 0;   // see (1)
    for (int b = 0; b < 32; b++) {
        if (((mask >> b) & 1u) == 0) continue;
        if (b > k_last_button || !button_down(gp, b)) return 0;
    }
    return 1;
}

//---- claims -------------------------------------------------------------------------------------------
void pad_shortcut_claims_update(void)
{
    uint32_t claim = 0;
    for (int i = 0; i < 4; i++) {
        const int32_t code = code_of(i);
        if (!direct_allowed(i) || code < 1001) continue;
        const uint32_t mask = static_cast<uint32_t>(code - 1000);
        if (std::popcount(mask) == 1) claim |= mask;
    }
    uint32_t down = 0;
    if (SDL_Gamepad* gp = p1_gamepad())
        for (int b = 0; b <= k_last_button; b++)
            if (button_down(gp, b)) down |= 1u << b;
    g_p1_claim_latched = down & (claim | g_p1_claim_latched);
    g_p1_claimed_buttons = claim | g_p1_claim_latched;
}

//---- polling ----------------------------------------------------------------------------------------
namespace {

bool window_focused(void)
{
    return sdl_window == nullptr || (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

}  // namespace

void pad_shortcuts_poll(PadShortcutsHeld* held)
{
    if (held != nullptr) *held = PadShortcutsHeld{};

    SDL_Gamepad* gp = p1_gamepad();
    const bool chord = gp != nullptr && button_down(gp, k_back) && button_down(gp, SDL_GAMEPAD_BUTTON_LEFT_STICK);
    if (chord && runtime_menu_chord_was == 0 && window_focused() && savestate_menu_open == 0 &&
        psx_rewind_is_open() == 0)
        psx_runtime_menu_open();
    runtime_menu_chord_was = chord ? 1 : 0;

    recover_disconnected_controllers();
    if (p1_gamepad() == nullptr) {   // every shortcut reads released
        s_edges = ShortcutEdges{};
        return;
    }

    if (g_hotkey_pad_save_state_menu != 0) {
        const int now = hotkey_shortcut_down(PAD_SHORTCUT_SAVE_STATE_MENU, g_hotkey_pad_save_state_menu);
        if (now != 0 && s_edges.save_state_menu_was == 0 && psx_rewind_is_open() == 0) {   // see (2)
            psx_local_mouse_reset();
            if (psx_rewind_is_open() == 0) savestate_menu_toggle(0);   // opening by pad records no key
        }
        s_edges.save_state_menu_was = now;
    }
    if (g_hotkey_pad_rewind != 0) {
        const int now = hotkey_shortcut_down(PAD_SHORTCUT_REWIND, g_hotkey_pad_rewind);
        if (now != 0 && s_edges.rewind_was == 0 && psx_rewind_is_open() == 0) {
            psx_local_mouse_reset();
            psx_rewind_toggle();
        }
        s_edges.rewind_was = now;
    }
    if (held != nullptr) {
        if (g_hotkey_pad_fast_forward != 0)
            held->fast_forward = hotkey_shortcut_down(PAD_SHORTCUT_FAST_FORWARD, g_hotkey_pad_fast_forward);
        if (g_hotkey_pad_fast_forward_toggle != 0)
            held->fast_forward_toggle =
                hotkey_shortcut_down(PAD_SHORTCUT_FAST_FORWARD_TOGGLE, g_hotkey_pad_fast_forward_toggle);
    }
}
