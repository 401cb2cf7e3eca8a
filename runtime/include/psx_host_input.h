// psx_host_input.h - what the front-end entry points need of the host input
// that is not built yet: the rumble update's frame counter, which stamps a
// plug-in's rumble request. (The controller slot, input.ini, the pad
// sampling and the key map are host/input's, with their own headers.)
//
// Until the rumble update exists runtime/standin/standin_host_input.cpp
// stands in: the counter stays 0. Emulation thread only.
#pragma once
#include <cstdint>

extern uint32_t g_rumble_vblank;
