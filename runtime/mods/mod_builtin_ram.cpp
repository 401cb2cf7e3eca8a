// mod_builtin_ram.cpp - the built-in plug-in "psx.8mb-ram": at activation it
// asks for 8 MiB of main RAM, which the next memory start-up puts in force.
// Registered before main.
#include "psx_memory.h"
#include "psx_mod_api.h"

static void ram_activate(void) { psx_mod_set_main_ram_8mb(1); }

__attribute__((constructor)) static void register_ram_plugin(void)
{
    psx_mod_register_activation_plugin("psx.8mb-ram", ram_activate);
}
