// debug_load_services.cpp - the host frame's loading state as the debug
// server's loading commands reach it: the turbo-load switch and its frame
// count, the turbo audio sink and the load-transition ring. Start-up
// registers the table; only a test tool's server would use it.
#include <atomic>

#include "audio/host_audio.h"
#include "frame/fast_forward.h"
#include "frame/frame_rings.h"
#include "psx_debug_load.h"
#include "startup/debug_host_services.h"

static int32_t turbo_loads(int32_t set, uint64_t* turbo_frames)
{
    if (set == 0 || set == 1) g_turbo_loads_enabled = set;
    *turbo_frames = g_turbo_loads_frames;
    return g_turbo_loads_enabled;
}

static int32_t turbo_audio_sink(int32_t set, int32_t* active, uint64_t* discarded_frames)
{
    if (set == 0 || set == 1) g_turbo_audio_sink_enabled.store(set, std::memory_order_relaxed);
    *active = g_turbo_audio_sink_active.load(std::memory_order_relaxed);
    *discarded_frames = g_turbo_audio_sink_frames.load(std::memory_order_relaxed);
    return g_turbo_audio_sink_enabled.load(std::memory_order_relaxed);
}

void host_register_debug_load_services(void)
{
    static const PsxDebugLoadServices k_services = {turbo_loads, turbo_audio_sink, load_transition_total,
                                                    load_transition_view};
    debug_server_set_load_services(&k_services);
}
