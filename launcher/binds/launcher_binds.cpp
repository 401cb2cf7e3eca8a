// launcher_binds.cpp - the bindings controller's recorded paths.
#include "binds/launcher_binds.h"

#include <cstdio>

//---- state --------------------------------------------------------------------------------------------------
static char g_launcher_config_path[1024];     // the host's config.ini; empty: "config.ini"
static char g_launcher_keybinds_path[1024];   // the host's keybinds path; empty: each profile's default name

void launcher_binds_record_paths(const char* config_path, const char* keybinds_path)
{
    std::snprintf(g_launcher_config_path, sizeof g_launcher_config_path, "%s", config_path != nullptr ? config_path : "");
    std::snprintf(g_launcher_keybinds_path, sizeof g_launcher_keybinds_path, "%s",
                  keybinds_path != nullptr ? keybinds_path : "");
}

const char* launcher_binds_config_path(void)
{
    return g_launcher_config_path[0] != '\0' ? g_launcher_config_path : "config.ini";
}

const char* launcher_binds_keybinds_path(void) { return g_launcher_keybinds_path; }
