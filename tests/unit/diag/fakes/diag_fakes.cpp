// diag_fakes.cpp - see diag_fakes.h.
#include "diag_fakes.h"

#include <cstring>

#include "diag/debug_server.h"
#include "psx_diag.h"
#include "psx_savestate.h"

// Stands in for the console and the host behind the debug commands, answering from the settings in
// g_fakes. A test resets the fakes, edits g_fakes, then sends a line through diag_run and checks
// the reply or the counters. The mounted disc lives outside g_fakes, so the reset restores it
// separately.
DiagFakes g_fakes;
static uint16_t s_vram[1024 * 512];

void gpu_get_display_info(GpuDisplayInfo* out) { *out = g_fakes.display; }
uint16_t* gpu_get_vram(void) { return s_vram; }
int32_t cdrom_disc_roster_count(void) { return g_fakes.roster_count; }
const char* cdrom_disc_roster_path(int32_t disc)
{
    // Disc numbers start at 1, so disc 2 reads roster[1]; 0 or a number past roster_count gives
    // null.
    return disc >= 1 && disc <= g_fakes.roster_count ? g_fakes.roster[disc - 1] : nullptr;
}
int savestate_request_save(int slot)
{
    // Counted before the answer is chosen, so a refused request counts too.
    g_fakes.saves++;
    g_fakes.last_slot = slot;
    return g_fakes.savestate_accepts ? 1 : 0;
}
int savestate_request_load(int slot)
{
    g_fakes.loads++;
    g_fakes.last_slot = slot;
    return g_fakes.savestate_accepts ? 1 : 0;
}

static int32_t s_mounted = 1;
static int tray_cycle(int32_t requested, int32_t)
{
    if (requested < 0 || requested > g_fakes.roster_count) return 2;   // out of range
    // Request 0 succeeds but leaves the mounted disc as it was.
    if (requested > 0) s_mounted = requested;
    return 0;
}
static int32_t tray_mounted(void) { return s_mounted; }
static int toggle_key(int, char* buf, int size)
{
    std::snprintf(buf, static_cast<size_t>(size), "unavailable (debug \"tools\" not built)");
    return 0;
}

void diag_fakes_reset(void)
{
    g_fakes = DiagFakes{};
    g_fakes.display.width = 320;
    g_fakes.display.height = 240;
    g_fakes.savestate_accepts = true;
    s_mounted = 1;
    static PsxDebugHostServices services{};
    services.tray_cycle = tray_cycle;
    services.tray_mounted = tray_mounted;
    services.toggle_key = toggle_key;
    debug_server_set_host_services(&services);
}

std::string diag_run(const std::string& line)
{
    size_t len = 0;
    const char* text = debug_server_run_line(line.c_str(), &len);
    return std::string(text, len);
}
