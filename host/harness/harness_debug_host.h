// harness_debug_host.h - the host services psx-harness has, as the debug
// server's host-fed commands reach them (psx_diag.h, psx_debug_video.h).
//
// The harness registers what it has: key and controller button events on
// its pad input path (the default key and controller bindings of the
// program), the host pause stack (the guest waits at its next vblank while
// it is held), the window size of its hidden window, the disc tray on its
// drive, the resolution and dynamic-resolution reports of its renderer and
// the present shot of its presenter, the live internal resolution and
// supersampling of its OpenGL renderer, its display timing, the in-game
// menu host's report (no menu is attached), the turbo-loads switch, the
// load transitions its vblanks see and, with --present, the present ring.
// What it has not (a mouse, an in-game menu to drive, debug keys, a turbo
// audio sink, an adaptive display aspect, the present ring without a
// presenter) is left out, and those commands answer that this host lacks it.
// Emulation thread only.
#pragma once

#include <cstdint>

struct SDL_Window;

// Once before the server starts.
void harness_register_debug_host(void);
// Once the renderer is up: window points at the harness's handle of the
// hidden window of --renderer opengl or vulkan (null inside without one;
// window_size may replace the window there, see its note), renderer its
// GR_KIND_*, scale the internal scale asked for, dynamic whether the
// renderer's dynamic resolution is on, render_thread the frames in flight
// of --render-thread, presenting whether --present feeds the present ring.
void harness_debug_host_video(SDL_Window** window, int32_t renderer, int32_t scale, bool dynamic,
                              int32_t render_thread, bool presenting);
// At every vblank, after the debug client's overrides: the buttons held by
// host key and button events are pressed in the pad word (0 = pressed).
uint16_t harness_debug_host_pad(uint16_t word);
// At every vblank: counts a turbo-loads frame, enters a change of the
// loading state in the load-transition ring, and while a client holds the
// host pause, serves the debug server instead of returning, at most 60 s
// (then the pause is let go with a message, so a client that left cannot
// hold the run for ever); the freeze watchdog is told the guest is held on
// purpose meanwhile, as the program's pause loops tell it.
void harness_debug_host_vblank(void);
