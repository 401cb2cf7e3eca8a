// host_fakes.cpp - the host's front-end setters the built-in plug-ins call,
// recorded for the tests and always accepted.
#include "host_fakes.h"

#include "psx_host_frame.h"
#include "psx_host_startup.h"

// The setters only append to this log, so a test must clear it before the step it wants to
// observe.
HostFakeCalls g_host_fake;

int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget)
{
    g_host_fake.log += "disc(" + std::to_string(divisor) + "," + std::to_string(instant_budget) + ");";
    return 1;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames)
{
    g_host_fake.log += "load(" + std::to_string(multiplier) + "," + std::to_string(release_frames) + ");";
    return 1;
}

// The path is appended as a C string and must not be null.
int psx_mod_set_bezel_artwork(const char* path)
{
    g_host_fake.log += std::string("bezel(") + path + ");";
    return 1;
}

// Joins its numbers with a colon, unlike the comma used by the disc and load entries.
int psx_mod_set_fixed_display_aspect(int num, int den)
{
    g_host_fake.log += "aspect(" + std::to_string(num) + ":" + std::to_string(den) + ");";
    return 1;
}
