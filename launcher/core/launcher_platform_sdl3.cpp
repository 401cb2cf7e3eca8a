// launcher_platform_sdl3.cpp - the launcher window on SDL3.
#include "core/launcher_platform.h"

//---- state ------------------------------------------------------------------------------------------------
static bool s_quit_sdl = true;   // closing the window shuts SDL down

void launcher_platform_set_quit_sdl(bool quit) { s_quit_sdl = quit; }
bool launcher_platform_quit_sdl(void) { return s_quit_sdl; }
