// standin_host_input.cpp - stand-in for the host's input modules: no gamepad
// is ever opened, input.ini and config.ini are not read, the thresholds are
// not kept, developer input is off and the sampled pad reads as released.
#include "devices/sio.h"
#include "psx_host_input.h"
#include "standin.h"

PSX_STANDIN void load_input_config(const char*) {}
PSX_STANDIN void set_player_device(const char*, int32_t) {}
PSX_STANDIN void psx_input_set_player_deadzone(int32_t) {}
PSX_STANDIN void refresh_player_devices(void) {}
PSX_STANDIN void psx_input_close_players(void) {}
PSX_STANDIN bool dev_any_input_enabled(void) { return false; }
PSX_STANDIN void sample_pad_into_sio(void) { sio_set_pad_state_slot(0, 0xFFFF); }
PSX_STANDIN void host_keymap_load(const char*) {}
PSX_STANDIN uint32_t g_rumble_vblank;
