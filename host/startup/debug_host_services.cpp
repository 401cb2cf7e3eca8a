// debug_host_services.cpp - the host's services as the debug server's input,
// host and disc commands reach them: key, button and mouse events, host
// pause, the menu bridge, debug keys, the window size, the runtime menu, the
// disc tray and the game options. Start-up registers the table; the program
// never starts the server, so only a test tool's server would use it.
#include "startup/debug_host_services.h"

#include "audio/host_audio.h"
#include "game_options.h"
#include "input/mod_controller_source.h"
#include "input/psx_pad_apply.h"
#include "menu/disc_tray.h"
#include "menu/menu_bridge.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "video/host_look.h"
#include "video/video_settings.h"

static int push_key(const char* name, bool down) { return psx_debug_push_host_key(name, down); }
static int push_button(const char* name, bool down) { return psx_debug_push_host_button(name, down); }

void host_register_debug_services(void)
{
    static const PsxDebugHostServices k_services = {
        push_key,
        push_button,
        psx_debug_push_host_mouse,
        psx_host_pause_push,
        psx_host_pause_pop,
        psx_host_pause_depth,
        psx_debug_menu_host_json,
        psx_debug_toggle_key,
        psx_debug_window_size,
        psx_runtime_menu_open,
        psx_runtime_menu_close,
        psx_runtime_menu_is_open,
        psx_runtime_menu_select_disc,
        psx_runtime_menu_insert,
        psx_runtime_menu_input,
        psx_runtime_menu_selected_disc,
        psx_disc_tray_cycle,
        psx_disc_tray_log_view,
        psx_disc_tray_mounted_disc,
        psx_disc_tray_result_name,
        psx_disc_tray_origin_name,
        game_options_debug_json,
        psx_audio_out_stats,
        psx_video_get_scanlines,
        psx_video_set_scanlines,
        debug_get_fmv_config,
        psx_ws_set_native_wide,
        psx_ws_get_native_wide,
        mod_controller_source_present,
    };
    debug_server_set_host_services(&k_services);
}
