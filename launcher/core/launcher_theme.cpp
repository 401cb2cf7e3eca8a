// launcher_theme.cpp - the nine colour presets and the choice by platform id.
#include "core/launcher_theme.h"

namespace {

// The thirteen colours that differ between presets, red, green, blue
// (alpha is 1 in every one of them).
struct PresetColours {
    // The rows of kPresets fill these fields by position, so the order here is part of the table.
    // Swapping two of the colour fields would still compile and would quietly exchange those
    // colours in all nine presets.
    float bg[3], bg_band[3], panel[3], panel_raised[3], surface[3], surface_hover[3], border[3];
    float accent[3], accent_deep[3], on_accent[3], eyebrow[3], text[3], text_muted[3];
    // Copied unchanged into the theme's own scanlines flag. It only turns the overlay on or off;
    // the overlay's colour is set in launcher_theme_preset and is the same for every preset.
    int32_t scanlines;
};

// launcher_theme_preset indexes this table directly with the enum value, so the rows must stand in
// the order of LauncherThemePreset. The array takes its size from the enum's count: a surplus row
// fails to compile, but a forgotten one is filled with zeros and shows as an all-black preset.
const PresetColours kPresets[LAUNCHER_THEME_PRESET_COUNT] = {
    // PlayStation
    {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.11f, 0.153f, 0.251f},
     {0.086f, 0.114f, 0.18f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1.0f},
     {0.102f, 0.353f, 0.839f}, {1.0f, 1.0f, 1.0f}, {0.18f, 0.49f, 1.0f}, {0.91f, 0.925f, 0.961f},
     {0.494f, 0.541f, 0.639f}, 0},
    // Game Boy Advance
    {{0.047f, 0.043f, 0.09f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
     {0.118f, 0.11f, 0.2f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
     {0.325f, 0.29f, 0.741f}, {1.0f, 1.0f, 1.0f}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
     {0.525f, 0.51f, 0.647f}, 0},
    // Game Boy Color
    {{0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
     {0.129f, 0.09f, 0.145f}, {0.18f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
     {0.643f, 0.157f, 0.451f}, {1.0f, 1.0f, 1.0f}, {0.604f, 0.361f, 1.0f}, {0.937f, 0.918f, 0.945f},
     {0.596f, 0.541f, 0.62f}, 0},
    // Game Boy
    {{0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
     {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.18f, 0.22f, 0.125f}, {0.545f, 0.675f, 0.059f},
     {0.376f, 0.51f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.0f}, {0.914f, 0.929f, 0.878f},
     {0.545f, 0.573f, 0.475f}, 0},
    // Genesis
    {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
     {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f},
     {0.055f, 0.451f, 0.702f}, {1.0f, 1.0f, 1.0f}, {0.09f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
     {0.498f, 0.545f, 0.643f}, 1},
    // Nintendo 64
    {{0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
     {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
     {0.686f, 0.145f, 0.114f}, {1.0f, 1.0f, 1.0f}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
     {0.541f, 0.557f, 0.596f}, 0},
    // NES
    {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.18f},
     {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.2f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
     {0.659f, 0.118f, 0.09f}, {1.0f, 1.0f, 1.0f}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
     {0.541f, 0.557f, 0.588f}, 1},
    // Nintendo DS
    {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
     {0.094f, 0.11f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
     {0.047f, 0.553f, 0.667f}, {0.02f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
     {0.557f, 0.596f, 0.639f}, 0},
    // Default
    {{0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
     {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.0f},
     {0.431f, 0.247f, 0.812f}, {1.0f, 1.0f, 1.0f}, {0.604f, 0.361f, 1.0f}, {0.925f, 0.933f, 0.965f},
     {0.529f, 0.565f, 0.659f}, 1},
};

// Takes a reference to exactly three floats, so an array of another length is rejected at compile
// time. The alpha of 1 that the table leaves out is added here.
LauncherRgba rgb(const float (&c)[3]) { return {c[0], c[1], c[2], 1.0f}; }

// Plain ASCII arithmetic, independent of the locale; digits, punctuation and bytes outside a to z
// come back unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Looks at no more than the first three characters, so longer ids match by prefix. For example
// "gba-sp" reads as G, B, A and gives the GBA preset, while "PSX" is settled by its first two
// letters.
LauncherThemePreset launcher_theme_preset_of(const char* id)
{
    if (id == nullptr) return LAUNCHER_THEME_DEFAULT;
    const char a = upper(id[0]);
    // Each character is read only when the one before it was not the terminator. An empty id or a
    // one-letter id such as "G" is therefore never read past its end, and the missing letters
    // count as '\0'.
    const char b = a != '\0' ? upper(id[1]) : '\0';
    const char c = b != '\0' ? upper(id[2]) : '\0';
    if (a == 'P') return b == 'S' ? LAUNCHER_THEME_PLAYSTATION : LAUNCHER_THEME_DEFAULT;
    // The third letter only separates the variants: "GBA" and "GBC" have their own presets, and
    // "GB" alone or "GBX" falls to LAUNCHER_THEME_GB.
    if (a == 'G' && b == 'B') return c == 'A' ? LAUNCHER_THEME_GBA : c == 'C' ? LAUNCHER_THEME_GBC : LAUNCHER_THEME_GB;
    if (a == 'G' && b == 'E') return LAUNCHER_THEME_GENESIS;
    // The ids starting with N need all three characters, so "ND" or "N6" on its own ends at the
    // default.
    if (a == 'N' && b == 'D' && c == 'S') return LAUNCHER_THEME_NDS;
    if (a == 'N' && b == '6' && c == '4') return LAUNCHER_THEME_N64;
    if (a == 'N' && b == 'E' && c == 'S') return LAUNCHER_THEME_NES;
    return LAUNCHER_THEME_DEFAULT;
}

LauncherTheme launcher_theme_preset(LauncherThemePreset preset)
{
    // Must come before the table lookup, because the enum is int-based and can carry a value
    // outside the table. Both -1 and 9 (the count itself) become LAUNCHER_THEME_DEFAULT, which is
    // index 8.
    if (preset < 0 || preset >= LAUNCHER_THEME_PRESET_COUNT) preset = LAUNCHER_THEME_DEFAULT;
    const PresetColours& p = kPresets[preset];
    // The gaps, radii, font sizes and other metrics get their values from the member initialisers
    // in the header and are not touched below, so the presets differ in colours and scanlines
    // only.
    LauncherTheme t;
    t.bg = rgb(p.bg);
    t.bg_band = rgb(p.bg_band);
    t.panel = rgb(p.panel);
    t.panel_raised = rgb(p.panel_raised);
    t.surface = rgb(p.surface);
    t.surface_hover = rgb(p.surface_hover);
    t.border = rgb(p.border);
    t.accent = rgb(p.accent);
    t.accent_deep = rgb(p.accent_deep);
    t.on_accent = rgb(p.on_accent);
    t.eyebrow = rgb(p.eyebrow);
    t.text = rgb(p.text);
    t.text_muted = rgb(p.text_muted);
    // These four colours are not in the table, so they stay the same whichever preset is chosen.
    // The scanline colour is the one entry with an alpha below 1.
    t.ok = {0.275f, 0.89f, 0.608f, 1.0f};
    t.warn = {0.961f, 0.698f, 0.235f, 1.0f};
    t.focus = {0.22f, 0.882f, 0.902f, 1.0f};
    t.scanline = {0.0f, 0.0f, 0.0f, 0.18f};
    t.scanlines = p.scanlines;
    return t;
}
