// standin_launcher.cpp - stand-in for the launcher core: boot timing is never
// armed, so a mark prints nothing, and the launcher never shows its window,
// so start-up goes on as a direct launch with the choices it has.
#include "psx_launcher.h"
#include "standin.h"

PSX_STANDIN void launcher_boot_timing_mark(const char*) {}

PSX_STANDIN int morvex_launcher_run_window(const char*, MorvexLauncherCSettings*, const MorvexLauncherCGameInfo*,
                                           const char*, const char*, char* out_path, size_t out_size)
{
    if (out_path != nullptr && out_size > 0) out_path[0] = '\0';
    return MORVEX_LAUNCHER_NO_WINDOW;
}

PSX_STANDIN void morvex_launcher_set_preserve_sdl(int) {}
