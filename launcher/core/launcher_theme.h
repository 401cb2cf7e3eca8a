// launcher_theme.h - the launcher window's colours and metrics, and the nine
// presets the entry chooses from by the console's short id.
//
// The entry builds one theme per run and hands it by reference to the frame
// loop and every view. Pure data, any thread.
#pragma once

#include <cstdint>

/// An RGBA colour, four floats in 0..1 (laid out as Dear ImGui's ImVec4).
struct LauncherRgba {
    float x, y, z, w;
};

/// The colour and metric set of the launcher window; metrics in logical pixels.
struct LauncherTheme {
    LauncherRgba bg;              // window background, top and bottom of the gradient
    LauncherRgba bg_band;         // the lighter band of the gradient
    LauncherRgba panel;           // child and popup background
    LauncherRgba panel_raised;    // the game panel's raised face
    LauncherRgba surface;         // frames and buttons
    LauncherRgba surface_hover;   // hovered and active controls, headers
    LauncherRgba border;
    LauncherRgba accent;          // pressed controls, check marks, call to action
    LauncherRgba accent_deep;     // the call to action's body
    LauncherRgba on_accent;       // text on the accent
    LauncherRgba eyebrow;         // small section headings
    LauncherRgba text;
    LauncherRgba text_muted;      // labels and disabled text
    LauncherRgba ok;
    LauncherRgba warn;
    LauncherRgba focus;           // keyboard and gamepad focus ring
    LauncherRgba scanline;        // the CRT overlay lines of the background
    float gap_xs = 4;
    float gap_s = 8;
    float gap_m = 16;             // after a row label; frame padding and item spacing width
    float gap_l = 24;             // window padding
    float radius = 6;             // frame and grab rounding, call-to-action corners
    float radius_l = 14;          // window and child rounding
    float row_height = 44;
    float font_size = 18;
    float font_size_l = 34;
    float font_size_s = 13;
    float focus_width = 2.5f;
    int32_t scanlines = 0;        // nonzero: the background draws the CRT overlay
};

/// The presets, in the order of their table.
enum LauncherThemePreset : int {
    LAUNCHER_THEME_PLAYSTATION = 0,
    LAUNCHER_THEME_GBA,
    LAUNCHER_THEME_GBC,
    LAUNCHER_THEME_GB,
    LAUNCHER_THEME_GENESIS,
    LAUNCHER_THEME_N64,
    LAUNCHER_THEME_NES,
    LAUNCHER_THEME_NDS,
    LAUNCHER_THEME_DEFAULT,
    LAUNCHER_THEME_PRESET_COUNT
};

/// The preset a platform id picks by its leading letters (ASCII case
/// ignored): "PS", "GBA", "GBC", other "GB", "GE", "NDS", "N64", "NES";
/// anything else and null give the default.
LauncherThemePreset launcher_theme_preset_of(const char* platform_id);

/// The whole theme of a preset.
LauncherTheme launcher_theme_preset(LauncherThemePreset preset);

/// The theme the entry builds for a platform id (null: the default).
inline LauncherTheme launcher_theme_for(const char* platform_id)
{
    return launcher_theme_preset(launcher_theme_preset_of(platform_id));
}
