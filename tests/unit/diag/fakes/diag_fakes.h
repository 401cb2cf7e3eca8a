// diag_fakes.h - what the debug command tests set in place of the console
// and the host: the displayed area, the disc roster and the save-state
// queue (linked before the runtime with -z muldefs, so these answer), and a
// host services table whose disc tray refuses a disc outside the roster.
#pragma once
#include <cstdint>
#include <string>

#include "gpu/gpu.h"

struct DiagFakes {
    GpuDisplayInfo display;
    int roster_count;
    const char* roster[4];
    int saves, loads;             // requests queued
    int last_slot;
    bool savestate_accepts;
};
extern DiagFakes g_fakes;
void diag_fakes_reset(void);       // the defaults, and the fake host services registered
// Runs one request line through the server's command path; its reply.
std::string diag_run(const std::string& line);
