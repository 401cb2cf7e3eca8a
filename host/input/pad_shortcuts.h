// pad_shortcuts.h - player 1's gamepad as the host's remote control: the pad
// shortcuts for rewind, the save-state menu and fast-forward, the Back +
// left-stick chord that opens the runtime menu, and buttons claimed as
// direct one-button shortcuts (hidden from the game while held).
//
// A shortcut code is 0 or negative (unbound); 1..99 SDL button code - 1 held
// with Back; 100..111 an axis direction held with Back (axis code / 2 - 50,
// odd above +16000, even below -16000); 112..999 never; 1000 + a mask of SDL
// buttons (a chord). The codes live in host_state.h (g_hotkey_pad_*).
// The host frame calls pad_shortcut_claims_update before its event pump and
// pad_shortcuts_poll after it. Emulation thread only.
#pragma once
#include <cstdint>

enum : int { PAD_SHORTCUT_REWIND = 0, PAD_SHORTCUT_SAVE_STATE_MENU = 1, PAD_SHORTCUT_FAST_FORWARD = 2,
             PAD_SHORTCUT_FAST_FORWARD_TOGGLE = 3 };

extern uint32_t g_p1_claimed_buttons;   // SDL buttons of player 1 hidden from the game this frame
extern uint32_t g_p1_claim_latched;     // claimed buttons still held since they were claimed
extern int32_t  runtime_menu_chord_was; // the runtime-menu chord was held on the previous poll

// 1 when shortcut `code` (of shortcut `index`, 0..3) is held on player 1's gamepad.
int hotkey_shortcut_down(int index, int32_t code);

// Which buttons the direct shortcuts claim this frame.
void pad_shortcut_claims_update(void);

// What the fast-forward polling reads of the pad shortcuts this frame.
struct PadShortcutsHeld {
    int fast_forward;          // the fast-forward shortcut is held
    int fast_forward_toggle;   // the fast-forward toggle shortcut is held
};
// The runtime-menu chord, the controller reconnect check, then the
// save-state-menu and rewind shortcuts (on a new press); *held (may be null)
// receives the fast-forward shortcuts' states. Not called in a headless run.
void pad_shortcuts_poll(PadShortcutsHeld* held);

void pad_shortcuts_reset(void);   // claims, latches and edge memories cleared
