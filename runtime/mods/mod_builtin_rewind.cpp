// mod_builtin_rewind.cpp - the built-in plug-in "psx.rewind": at activation
// it asks the host for rewind with its feature's buffer depth and interval.
// Registered before main.
#include "mods/host_enhancements.h"
#include "psx_mod_api.h"

static void rewind_activate(void)
{
    static const char* const kPackage = "psx.feature.rewind";
    char buffer[16], interval[16];
    psx_mod_option_value(kPackage, "rewind", "buffer", buffer, sizeof buffer);
    psx_mod_option_value(kPackage, "rewind", "interval", interval, sizeof interval);
    psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(buffer), psx_host_enh_parse_rewind_interval(interval));
}

__attribute__((constructor)) static void register_rewind_plugin(void)
{
    psx_mod_register_activation_plugin("psx.rewind", rewind_activate);
}
