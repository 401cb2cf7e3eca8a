// debug_video_services.cpp - the host's video state as the debug server's
// renderer and present commands reach it: the resolution and dynamic-
// resolution reports, the live video settings, the display timing and
// aspect, the host present ring and the presenter's screenshot. Start-up
// registers the table; only a test tool's server would use it.
#include "frame/frame_rings.h"
#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "psx_debug_video.h"
#include "psx_host_frame.h"
#include "startup/debug_host_services.h"
#include "video/dynres.h"
#include "video/host_look.h"
#include "video/video_settings.h"

void host_register_debug_video_services(void)
{
    static const PsxDebugVideoServices k_services = {
        psx_video_resolution_info,
        psx_dynres_summary,
        psx_video_current,
        psx_video_apply_live,
        psx_video_resolution_applied,
        psx_display_timing_json,
        psx_debug_display_aspect,
        psx_dynres_status_json,
        psx_dynres_force,
        present_ring_total,
        present_ring_view,
        present_shot_request_in,
        present_shot_seq,
        present_shot_ok,
    };
    debug_server_set_video_services(&k_services);
}
