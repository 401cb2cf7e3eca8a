// host_overlay.h - the host overlay registry: the pause stack, the overlay
// and HUD draw callbacks, the input sink, the UI-capture flag, the
// comparison of two video-settings records, command-line quoting with the
// self-relaunch, and the in-game menu provider registry.
//
// Independent parts of the host meet here without knowing each other: the
// menus and plug-ins push pause reasons and install callbacks, the host
// frame's pause loop runs while the stack is not empty, and the presenters
// run the draw callbacks from their buffer swap, on the emulation thread or
// on the render thread. Everything but the two draw paths and their setters
// is emulation-thread only. The stack itself, the refuse probe, the HUD and
// overlay setters, the input sink, the UI capture and the video-record
// comparisons are declared in psx_host_frame.h; what only the host uses is
// here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_host_frame.h"

struct PsxMenuProvider;        // a menu provider's table; its first field is the table version

//---- pause stack -----------------------------------------------------------------------------------
inline constexpr int HOST_PAUSE_MAX = 8;

//---- overlay and HUD draw callbacks (any thread; host_overlay_draw.cpp) ----------------------------------
// psx_host_overlay_set_draw_cb replaces the overlay callback (null fn removes
// it). Unless called from inside the overlay draw, it returns only when no
// thread runs the old one any more. A failed allocation keeps the current
// callback.
int  psx_host_overlay_has_draw(void);
void psx_host_hud_draw(int32_t width, int32_t height);       // from the presenter's swap

//---- command lines and the relaunch ------------------------------------------------------------------
// Quotes one argument for a Windows command line (the inverse of its standard
// splitting rules). Returns the full length without the terminating zero,
// whether or not it fitted, like snprintf; a null buffer only measures. The
// text written is always terminated when capacity > 0.
size_t psx_win_cmdline_quote(const char* text, char* buffer, size_t capacity);
// Quotes and joins argv with single spaces into a new text the caller frees
// with std::free; "" for no arguments, null when the allocation fails.
char*  psx_win_cmdline_join(int argc, const char* const* argv);
// Runs this executable again in place of this process, with the arguments
// main stored (g_main_argv; the given ones when main stored none), after the
// end preparation flushed memory cards and game options. Returns only when
// that could not be done, with a line on standard error saying why.
void   psx_relaunch_self(int argc, char** argv);
// As above with main's own arguments plus extra (unless already among them; a
// null extra adds nothing). Returns false with the reason in err when it could
// not be done, true never (the process image is replaced).
bool   psx_relaunch_self_adding(const char* extra, char* err, size_t err_cap);

//---- menu provider registry ----------------------------------------------------------------------------
// Refuses (0) a table whose version (its first 32-bit field) is not 1; null clears.
int                    psx_menu_set_provider(const PsxMenuProvider* provider);
const PsxMenuProvider* psx_menu_provider(void);
void                   psx_menu_set_disc_ops(const void* table);   // a layout this module does not read
const void*            psx_menu_disc_ops(void);

// Back to the state before start-up: stack empty, no probe, callbacks, sink,
// capture or provider (tests). Emulation thread, with no draw in flight.
void host_overlay_reset(void);
void host_overlay_draw_reset(void);   // the draw callbacks alone
