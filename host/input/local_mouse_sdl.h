// local_mouse_sdl.h - the host's one local mouse policy, fed from SDL.
//
// The host frame calls psx_local_mouse_begin each frame and around its pause
// and menu loops, the event pump offers every event to psx_local_mouse_event,
// and the pad sampling folds the mouse into player 1's right stick through
// psx_local_mouse_pad. Without an installed policy these only end key-binding
// suppressions. psx_local_mouse_reset is declared in psx_host_frame.h.
// Emulation thread only.
#pragma once
#include <cstdint>

#include "input/local_mouse_policy.h"
#include "psx_host_frame.h"

struct SDL_Window;
union SDL_Event;

//---- what plug-ins call ---------------------------------------------------------------------------
int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* policy);   // 1, or 0 when refused
int psx_mod_set_local_mouse_persistent_capture(int on);                // on 0 or 1
int psx_mod_set_local_mouse_capture_across_transitions(int on);

//---- what the host calls ----------------------------------------------------------------------------
bool psx_local_mouse_installed(void);
void psx_local_mouse_begin(SDL_Window* window, bool live);
bool psx_local_mouse_event(const SDL_Event* event);   // true when consumed
// Player 1's pad facts; *rx and *ry may be replaced by the plug-in's stick.
void psx_local_mouse_pad(bool connected, bool stick_pad, uint16_t buttons, uint8_t* rx, uint8_t* ry);
// The binding code of a mouse control: 512 + n for button n, 41 Escape, 226 left Alt.
int32_t psx_local_mouse_control_code(int control);
