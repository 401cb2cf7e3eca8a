// launcher_settings_views.h - the Settings page and its panels (video,
// audio, solar), the rows they share, the shader presets, and the saves
// and controller-pak views of the dashboard. Launcher thread only.
//
// Every control is sized to its widest possible label so that a row never
// changes width when its value does; every change goes through the model's
// operations. The probe records what the panels drew (tests read it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/launcher_model_settings.h"

struct LauncherModel;
struct LauncherTheme;

//---- the page and the shared rows ------------------------------------------------------------------------------
/// Set by draw_settings every frame: the page is in two columns.
extern bool g_settings_two_col;

/// Raises *user (a float) to the width of the translated text.
void  settings_measure_label(const char* text, void* user);
float settings_fit_w(const char* label, const LauncherTheme& theme, float content_w, bool with_arrow);
float settings_cycle_w(const LauncherModel* model, const char* label, const LauncherTheme& theme, LauncherCycleFn cycle,
                       LauncherLabelFn label_of);
void  row_window_scale(LauncherModel* model, const LauncherTheme& theme);
void  row_run_ahead(LauncherModel* model, const LauncherTheme& theme);
void  row_fullscreen(LauncherModel* model, const LauncherTheme& theme);
void  draw_aspect_row(LauncherModel* model, const LauncherTheme& theme);
/// 1 when a mod forces vsync off and the fixed row was drawn; else 0, nothing drawn.
int   draw_vsync_overridden_row(LauncherModel* model, const LauncherTheme& theme);
/// Whether candidate and the stored path (directly or as an asset) name the same file.
bool  shader_path_matches(const std::string& candidate, const char* stored);

void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);

//---- the video panel and the shader presets ---------------------------------------------------------------------
struct ShaderPresetEntry {
    std::string label;   // "Crt Royale Fast"
    std::string path;    // the preset file, generic form
};
extern std::vector<ShaderPresetEntry> g_shader_presets;

void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme);
/// Rebuilds g_shader_presets from the shader root.
void refresh_shader_presets(void);
/// The shader root, resolved once: asset("assets/shaders").
const std::string& shader_root(void);
/// Test seam: replaces the shader root (empty: resolve again).
void shader_root_set(const char* root);

//---- saves and paks -----------------------------------------------------------------------------------------------
struct PakKind {
    int32_t     kind;   // 0 none, 1 Transfer Pak
    const char* label;
    void (*body)(LauncherModel* model, const LauncherTheme& theme, int port);   // null: the kind has no card
};
extern const PakKind kPakKinds[2];

void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_pak_card(LauncherModel* model, const LauncherTheme& theme, int port, float width);
void pak_kind_picker(LauncherModel* model, int port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int port);
/// The failure line a slot's "New" left (empty: none).
const char* memcard_slot_status(int slot);
/// The name "New" proposes for a slot: the first free cardN.mcd beside the slot's card; empty: none.
std::string memcard_free_name(const LauncherModel* model, int slot);
/// The shown name of a battery save cut to width (at most 127 bytes, then "…").
void save_name_fit(const char* name, float width, char* out, size_t size);

//---- the probe -----------------------------------------------------------------------------------------------------
inline constexpr int SETTINGS_PROBE_ITEMS = 160;
struct SettingsProbeItem {
    char  id[48];      // the widget's id or label
    char  text[160];   // what it showed
    char  tip[256];    // its tooltip (empty: none)
    float    x, y, w, h;  // screen rectangle
    uint32_t item_id;     // Dear ImGui's id of the item
    bool     enabled;
};
struct SettingsProbe {
    int               count;
    SettingsProbeItem items[SETTINGS_PROBE_ITEMS];
};
void                 settings_probe_start(void);
/// Records the item just drawn under id with its shown text and tooltip.
void                 settings_probe_item(const char* id, const char* text, bool enabled = true, const char* tip = nullptr);
const SettingsProbe* settings_probe(void);
/// The last item recorded under id (null: none).
const SettingsProbeItem* settings_probe_find(const char* id);
