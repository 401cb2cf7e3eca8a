// mod_builtin_bezel.cpp - the built-in plug-in "psx.bezel": at activation it
// hands the host the artwork image its feature's "artwork" resource names;
// without one it says so and asks for nothing. Registered before main.
#include <cstdio>

#include "psx_host_startup.h"
#include "psx_mod_api.h"

static void bezel_activate(void)
{
    char path[1024];
    if (!psx_mod_current_resource_path("artwork", path, sizeof path)) {
        std::printf("vandrosel: bezel artwork enabled with no image selected\n");
        return;
    }
    psx_mod_set_bezel_artwork(path);
}

__attribute__((constructor)) static void register_bezel_plugin(void)
{
    psx_mod_register_activation_plugin("psx.bezel", bezel_activate);
}
