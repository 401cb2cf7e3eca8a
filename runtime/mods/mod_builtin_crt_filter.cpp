// mod_builtin_crt_filter.cpp - the built-in plug-in "psx.crt-filter": asks
// the host for its CRT screen model and scanlines at activation, and again,
// applied at once, when one of its options changes. Registered before main.
#include "mods/host_enhancements.h"
#include "psx_mod_api.h"

static void crt_request(void)
{
    static const char* const kPackage = "psx.enhancement.crt-filter";
    char model[32], scanlines[16], strength[16];
    psx_mod_option_value(kPackage, "crt-filter", "screen_model", model, sizeof model);
    psx_mod_option_value(kPackage, "crt-filter", "scanlines", scanlines, sizeof scanlines);
    psx_mod_option_value(kPackage, "crt-filter", "scanline_strength", strength, sizeof strength);
    psx_host_enh_request_crt(psx_host_enh_parse_screen_kind(model), psx_host_enh_parse_tristate(scanlines),
                             psx_host_enh_parse_strength(strength));
}

static int crt_option_changed(const char*, const char*)
{
    crt_request();
    return psx_host_enh_apply_live();
}

__attribute__((constructor)) static void register_crt_filter_plugin(void)
{
    psx_mod_register_activation_plugin("psx.crt-filter", crt_request);
    psx_mod_register_option_changed_plugin("psx.crt-filter", crt_option_changed);
}
