// mod_internal_resolution.cpp - the internal resolution a plug-in asks for,
// as a line count (0: no request). The host resets it before each plug-in
// activation and reads it when it sets up and live-applies the session's
// video settings. Emulation thread only.
#include <cstdint>

#include "mods/host_enhancements.h"
#include "psx_mod_api.h"

static int32_t requested_lines;   // 0, or a line count 120..8192 (a preset code after a live change)

int psx_mod_set_internal_resolution(uint32_t lines)
{
    if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
    requested_lines = static_cast<int32_t>(lines);
    return 1;
}

int32_t psx_mod_internal_resolution_request(void) { return requested_lines; }

void psx_mod_internal_resolution_reset(void) { requested_lines = 0; }

void psx_mod_internal_resolution_put(int32_t code) { requested_lines = code; }
