// mod_builtin_pgxp.cpp - the built-in plug-in "psx.pgxp": at activation it
// asks for precision geometry, with CPU mode and culling as its feature's
// options say. Registered before main.
#include <cstring>

#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_pgxp.h"

static void pgxp_activate(void)
{
    static const char* const kPackage = "psx.enhancement.pgxp";
    char culling[16], cpu_mode[16];
    psx_mod_option_value(kPackage, "pgxp", "culling", culling, sizeof culling);
    psx_mod_option_value(kPackage, "pgxp", "cpu_mode", cpu_mode, sizeof cpu_mode);
    pgxp_mod_request(1, std::strcmp(cpu_mode, "true") == 0 ? 1 : 0, std::strcmp(culling, "true") == 0 ? 1 : 0);
}

__attribute__((constructor)) static void register_pgxp_plugin(void)
{
    psx_mod_register_activation_plugin("psx.pgxp", pgxp_activate);
}
