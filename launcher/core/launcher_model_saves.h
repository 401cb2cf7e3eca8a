// launcher_model_saves.h - memory cards, players and accessories of the
// launcher model, the memory-card formatter and the game-password record.
//
// Slots, ports and players are 0-based; out-of-range ones change nothing
// (queries return 0). Launcher thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

//---- memory cards ---------------------------------------------------------------------------------------------
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot);
void     launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path);
void     launcher_model_toggle_memcard(LauncherModel* m, int slot);
/// Formats a new card at path and selects it: 1 done, 0 refused (the file
/// exists or cannot be written; the slot and any file there are untouched).
int      launcher_model_new_memcard(LauncherModel* m, int slot, const char* path);
/// Writes a freshly formatted, empty 128 KiB card image at path, never over
/// an existing file: 0 on success, -1 on failure (no file left behind).
int      morvexui_memcard_format_file(const char* path);

//---- players ----------------------------------------------------------------------------------------------------
int  launcher_model_multitap_available(const LauncherModel* m);
int  launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
int  launcher_model_multitap_analog_available(const LauncherModel* m);
int  launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);
int  launcher_model_visible_player_count(const LauncherModel* m);
int  launcher_model_netplay_room_max_players(const LauncherModel* m, int lan);
int  launcher_model_virtual_stylus_available(const LauncherModel* m);
int  launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);

//---- accessory ports ----------------------------------------------------------------------------------------
int  launcher_model_pak_ports(const LauncherModel* m);
void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, int port);
int  launcher_model_tpak_enabled(const LauncherModel* m, int port);
void launcher_model_toggle_tpak(LauncherModel* m, int port);
void lm_inspect_tpak(LauncherModel* m, int port);

//---- audio device, battery save, MSU-1, solar sensor, Zapper ------------------------------------------------
void        launcher_model_set_audio_device(LauncherModel* m, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* m);
void        launcher_model_import_sram(LauncherModel* m, const char* path);
void        launcher_model_clear_sram(LauncherModel* m);
void        launcher_model_toggle_msu1(LauncherModel* m);
void        launcher_model_set_msu1_dir(LauncherModel* m, const char* dir);
void        launcher_model_set_solar_zip(LauncherModel* m, const char* text);
void        launcher_model_set_solar_country(LauncherModel* m, const char* text);
void        launcher_model_set_solar_source(LauncherModel* m, int source);
void        launcher_model_set_solar_manual_step(LauncherModel* m, int step);
void        launcher_model_set_solar_full_sun(LauncherModel* m, int value);
void        launcher_model_toggle_zapper_mouse(LauncherModel* m);
void        launcher_model_toggle_zapper_crosshair(LauncherModel* m);

//---- the game password ------------------------------------------------------------------------------------------
void launcher_model_password_reload(LauncherModel* m);
void launcher_model_password_commit(LauncherModel* m, const char* text);
