// mod_builtin_speed.cpp - the built-in plug-ins "psx.fast-loading" and
// "psx.cd-speed": at activation each reads its feature's options and asks
// the host for load acceleration or a disc-speed divisor (or instant reads
// with a sector budget). Registered before main, fast loading first.
#include <cstring>

#include "mods/host_enhancements.h"
#include "psx_host_startup.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

// A whole positive decimal integer, else the fallback.
static int positive_or(const char* text, int fallback)
{
    int v = 0;
    return psx_host_enh_whole_number(text, &v) && v > 0 ? v : fallback;
}

static void fast_loading_activate(void)
{
    static const char* const kPackage = "psx.enhancement.fast-loading";
    char uncapped[16], multiplier[32];
    psx_mod_option_value(kPackage, "fast-loading", "uncapped", uncapped, sizeof uncapped);
    psx_mod_option_value(kPackage, "fast-loading", "multiplier", multiplier, sizeof multiplier);
    if (std::strcmp(uncapped, "true") == 0) {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    psx_mod_set_load_acceleration(static_cast<uint32_t>(positive_or(multiplier, 4)), 0);
}

static void cd_speed_activate(void)
{
    static const char* const kPackage = "psx.enhancement.cd-speed";
    char instant[16], budget[32], multiplier[32];
    psx_mod_option_value(kPackage, "cd-speed", "instant", instant, sizeof instant);
    psx_mod_option_value(kPackage, "cd-speed", "instant_budget", budget, sizeof budget);
    psx_mod_option_value(kPackage, "cd-speed", "multiplier", multiplier, sizeof multiplier);
    if (std::strcmp(instant, "true") == 0) {
        psx_mod_set_disc_speed(0, static_cast<uint32_t>(positive_or(budget, 32)));
        return;
    }
    psx_mod_set_disc_speed(static_cast<uint32_t>(positive_or(multiplier, 4)), 0);
}

__attribute__((constructor)) static void register_speed_plugins(void)
{
    psx_mod_register_activation_plugin("psx.fast-loading", fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", cd_speed_activate);
}
