// standin_launcher.cpp - stand-in for the launcher core: boot timing is never
// armed, so a mark prints nothing.
#include "psx_launcher.h"
#include "standin.h"

PSX_STANDIN void launcher_boot_timing_mark(const char*) {}
