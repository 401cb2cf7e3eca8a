// mod_builtin_internal_resolution.cpp - the built-in plug-in
// "psx.internal-resolution": asks the host for the preset its "resolution"
// option names at activation ("default" or an unknown text asks for 0, the
// title's own), and applies a changed option at once. Registered before main.
#include "mods/host_enhancements.h"
#include "psx_mod_api.h"

static int resolution_option(void)
{
    char text[16];
    psx_mod_option_value("psx.enhancement.internal-resolution", "internal-resolution", "resolution", text,
                         sizeof text);
    return psx_host_enh_parse_internal_resolution(text);
}

static void internal_resolution_activate(void) { psx_host_enh_request_resolution(resolution_option()); }

static int internal_resolution_option_changed(const char*, const char*)
{
    const int value = resolution_option();
    psx_host_enh_request_resolution(value);
    return psx_host_enh_apply_resolution_live(value);
}

__attribute__((constructor)) static void register_internal_resolution_plugin(void)
{
    psx_mod_register_activation_plugin("psx.internal-resolution", internal_resolution_activate);
    psx_mod_register_option_changed_plugin("psx.internal-resolution", internal_resolution_option_changed);
}
