// standin_host_frame.cpp - stand-in for the parts of the host frame loop and
// the in-game menus not built yet: no dynamic-resolution controller ticks;
// the HUD callback is kept but never drawn;
// the UI-capture flag is kept; there are no live video settings to read or
// apply; the overlay draw callback and input sink are kept and called as
// they are; the save-state menu stays closed and no confirm input ever holds
// the save-state input guard. (The pause stack, the menus and their bridge
// are host/menu's, the on-screen display and the host volume runtime/osd's;
// the present callback and the window host/frame's; the local mouse, rumble
// and the pad transform host/input's; the audio stream and the movie-skip
// switches host audio's.)
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "standin.h"

//---- dynamic resolution ---------------------------------------------------------------------------
PSX_STANDIN void dynres_tick(void) {}

//---- host HUD ----------------------------------------------------------------------------------------------
// No HUD is ever drawn, so none is in flight to wait for.
static PsxHostHudDrawCb s_hud_cb;
static void* s_hud_ctx;

PSX_STANDIN void psx_host_set_hud_draw_cb(PsxHostHudDrawCb cb, void* ctx)
{
    s_hud_cb = cb;
    s_hud_ctx = ctx;
}

//---- host pause stack ------------------------------------------------------------------------------
PSX_STANDIN int host_pause_refuse_netplay(const char*) { return psx_netplay_active() != 0 ? 1 : 0; }

//---- live video settings: no live settings module, nothing applied --------------------------------
PSX_STANDIN void psx_video_current(PsxHostVideoSettings* out)
{
    if (out != nullptr) *out = PsxHostVideoSettings{};
}
PSX_STANDIN void psx_video_boot(PsxHostVideoSettings* out)
{
    if (out != nullptr) *out = PsxHostVideoSettings{};
}
PSX_STANDIN void psx_video_apply_live(const PsxHostVideoSettings*) {}
PSX_STANDIN void psx_video_last_applied(int32_t* internal_resolution, int32_t* supersample)
{
    if (internal_resolution != nullptr) *internal_resolution = 0;
    if (supersample != nullptr) *supersample = 0;
}
PSX_STANDIN int psx_video_resolution_live(void) { return 0; }

//---- overlay draw callback and input sink: kept, never drawn (no OpenGL swap calls them) ----------
static PsxHostOverlayDrawFn s_overlay_fn;
static void* s_overlay_ctx;
static PsxHostInputSinkFn s_sink_fn;
static void* s_sink_ctx;

PSX_STANDIN void psx_host_overlay_set_draw_cb(PsxHostOverlayDrawFn fn, void* ctx)
{
    s_overlay_fn = fn;
    s_overlay_ctx = fn != nullptr ? ctx : nullptr;
}
PSX_STANDIN void psx_host_overlay_draw(int32_t width, int32_t height)
{
    if (s_overlay_fn != nullptr && width > 0 && height > 0) s_overlay_fn(width, height, s_overlay_ctx);
}
PSX_STANDIN void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* ctx)
{
    s_sink_fn = fn;
    s_sink_ctx = ctx;
}
PSX_STANDIN int psx_host_input_sink_dispatch(const union SDL_Event* event)
{
    if (event == nullptr || s_sink_fn == nullptr) return 0;
    return s_sink_fn(event, s_sink_ctx) != 0 ? 1 : 0;
}

static int s_ui_capture;

PSX_STANDIN void psx_host_set_ui_capture(int on) { s_ui_capture = on != 0 ? 1 : 0; }
PSX_STANDIN int psx_host_ui_capture_active(void) { return s_ui_capture; }

//---- menus, the save-state input guard and toasts ---------------------------------------------------
PSX_STANDIN bool g_rewind_enabled;
PSX_STANDIN int32_t savestate_menu_open;
PSX_STANDIN int32_t savestate_menu_slot;
PSX_STANDIN int32_t savestate_menu_ignore_toggle_release;
PSX_STANDIN int savestate_input_guard_active(void) { return 0; }
