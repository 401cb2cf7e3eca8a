// standin_host_frame.cpp - stand-in for the parts of the host frame loop not
// built yet: the dynamic-resolution controllers take no hold; the menu
// bridge names no config.ini or keybinds.ini. (The pause stack, the nested loops, the menus
// and their bridge, the overlay and HUD callbacks are host/menu's and
// host/frame's, the on-screen display and the host volume runtime/osd's; the
// presenters, the window, the host look, the live video settings and dynamic
// resolution host/frame's and host/video's; the local mouse, rumble and the
// pad transform host/input's; the audio stream and the movie-skip switches
// host audio's.)
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "standin.h"

//---- the menu bridge's paths: none --------------------------------------------------
PSX_STANDIN char g_mui_config_ini_path[1024];
PSX_STANDIN char g_mui_keybinds_path[1024];

//---- dynamic resolution ---------------------------------------------------------------------------
PSX_STANDIN void dynres_request_hold(double) {}

