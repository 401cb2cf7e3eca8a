// host_loops.h - the event pump's helpers and the four nested host loops:
// the runtime menu, the save-state menu, rewind and the host pause.
//
// While one of them is open the host frame does not return to the guest:
// the loop pumps events, reads its own input, re-presents the last picture
// and sleeps until its condition ends. Every loop is one row of a table
// (host_loops.cpp) run by one generic loop, so the entry and exit actions
// (audio pause, heartbeat, present reset, input guard, dynamic-resolution
// hold, audio resync) are the same code for all four. Emulation thread only;
// times are host milliseconds on the front end's clock (frontend.h), delays
// go through the host frame's clock (frame_pacer.h).
#pragma once
#include <cstdint>

union SDL_Event;

//---- the loops (each returns when its condition ends) --------------------------------------------------
void runtime_menu_host_loop(void);           // returns at once when the menu is not open
void savestate_menu_host_pause_loop(void);
void rewind_host_pause_loop(void);
void host_pause_loop(void);

//---- the save-state menu --------------------------------------------------------------------------------
// savestate_menu_open, _slot and _ignore_toggle_release are declared in psx_host_frame.h.
extern int32_t savestate_menu_open_key;      // the keycode that opened the menu, 0 when none or released
// Opens the menu (open_key: the opening keycode, 0 from the pad) or closes
// it with "Save states closed" on screen for 800 ms.
void savestate_menu_toggle(int32_t open_key);
void savestate_menu_move(int delta);         // the selection, wrapping 0..11
void savestate_menu_submit(int save);        // 1 save, 0 load the selected slot
void savestate_menu_poll_nav(uint32_t now_ms);   // player 1's gamepad

//---- rewind ---------------------------------------------------------------------------------------------
void rewind_poll_nav(uint32_t now_ms);       // held flags to psx_rewind_nav_held

//---- what the event pump shares with the loops ------------------------------------------------------
// The close of the window: the orderly shutdown, then the terminate routine with exit code 0.
[[noreturn]] void host_quit(const char* origin);

// Back to the state before the first frame (tests).
void host_loops_reset(void);
