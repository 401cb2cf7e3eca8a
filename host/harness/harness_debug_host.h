// harness_debug_host.h - the host services psx-harness has, as the debug
// server's host-fed commands reach them (psx_diag.h, psx_debug_video.h).
//
// The harness registers what it has: key and controller button events on
// its pad input path (the default key and controller bindings of the
// program), the host pause stack (the guest waits at its next vblank while
// it is held), the window size of its hidden window, the disc tray on its
// drive, the resolution and dynamic-resolution reports of its renderer and
// the present shot of its presenter. What it has not (a mouse, the in-game
// menu, debug keys, turbo loads, the live video settings, the display
// timing) is left out, and those commands answer that this host lacks it.
// Emulation thread only.
#pragma once

#include <cstdint>

struct SDL_Window;

// Once before the server starts.
void harness_register_debug_host(void);
// Once the renderer is up: window is the hidden window of --renderer opengl
// or vulkan (null without one), scale the internal scale asked for,
// dynamic whether the renderer's dynamic resolution is on.
void harness_debug_host_video(SDL_Window* window, int32_t scale, bool dynamic);
// At every vblank, after the debug client's overrides: the buttons held by
// host key and button events are pressed in the pad word (0 = pressed).
uint16_t harness_debug_host_pad(uint16_t word);
// At every vblank: while a client holds the host pause, serves the debug
// server instead of returning, at most 60 s (then the pause is let go with
// a message, so a client that left cannot hold the run for ever).
void harness_debug_host_pause_wait(void);
