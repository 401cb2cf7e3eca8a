// standin_host_input.cpp - stand-in for the host input not built yet: no
// rumble update runs, so its frame counter stays 0.
#include "psx_host_input.h"
#include "standin.h"

PSX_STANDIN uint32_t g_rumble_vblank;
