// mod_builtin_hd_textures.cpp - the built-in plug-in "psx.hd-textures": at
// activation it starts HD texture replacement on its feature's "pack"
// folder, replacements on unless "replacements" says otherwise, dumping
// when "dump" is "true". Registered before main.
#include <cstring>

#include "psx_mod_api.h"

static void hd_textures_activate(void)
{
    char dump[16], replacements[16];
    psx_mod_current_option_value("dump", dump, sizeof dump);
    const int have = psx_mod_current_option_value("replacements", replacements, sizeof replacements);
    const int replace = !have || std::strcmp(replacements, "true") == 0 ? 1 : 0;
    psx_mod_set_hd_texture_pack("pack", replace, std::strcmp(dump, "true") == 0 ? 1 : 0);
}

__attribute__((constructor)) static void register_hd_textures_plugin(void)
{
    psx_mod_register_activation_plugin("psx.hd-textures", hd_textures_activate);
}
