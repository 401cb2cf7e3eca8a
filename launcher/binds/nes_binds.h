// nes_binds.h - the NES profile's keybinds.ini: keyboard keys of four
// players, the Zapper switches and twelve 3D-camera keys, in a file the NES
// game's runner reads too. Single keys change through the INI key writer,
// so the rest of the file (the runner's gamepad sections) stays as it was.
// Players 0..3, buttons 0..7, camera actions 0..11. Launcher thread only.
#pragma once

#include <cstdint>

void     mui_nes_binds_init(const char* path);
uint32_t mui_nes_binds_get(const char* path, int player, int button);
void     mui_nes_binds_set(const char* path, int player, int button, uint32_t code);
void     mui_nes_binds_reset(const char* path, int player);
void     mui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void     mui_nes_zapper_set(const char* path, int mouse, int crosshair);
uint32_t mui_nes_camera_bind_get(const char* path, int action);
void     mui_nes_camera_bind_set(const char* path, int action, uint32_t code);
void     mui_nes_camera_bind_reset(const char* path);
/// The code of a key name (SDL's, then the file's aliases); 0 for none.
uint32_t nes_kb_name_to_scancode(const char* name);
