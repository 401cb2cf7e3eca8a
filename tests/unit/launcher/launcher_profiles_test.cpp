// launcher_profiles_test.cpp - the console profile choice, the PlayStation
// row, and the theme presets.
#include <gtest/gtest.h>

#include <cstring>

#include "core/launcher_profiles.h"
#include "core/launcher_theme.h"

// Runs the profile lookup, the PlayStation profile row and the theme lookup against fixed
// expectations. A platform name selects a row directly; when it matches nothing, the features set
// in the game info decide between two fallback rows. Themes are selected separately, from a short
// system id. The tests need no fixture and depend on no order, since each lookup gets all its
// input through its argument.
TEST(LauncherProfiles, PlatformNamesChooseTheirRowsWithoutCase)
{
    // Several names contain another: "nintendo" sits inside "super nintendo" and "Nintendo 64",
    // and "GAME BOY" begins "GAME BOY ADVANCE". The rows keep the short name from winning over the
    // longer one.
    const struct {
        const char* name;
        const char* id;
    } cases[] = {
        {"PLAYSTATION", "psx"},       {"super nintendo", "snes"},  {"Nintendo 64", "n64"},
        {"SEGA GENESIS", "genesis"},  {"genesis", "genesis"},      {"GAME BOY ADVANCE", "gba"},
        {"Nintendo Entertainment System", "nes"}, {"nintendo", "nes"}, {"famicom", "nes"},
        {"FAMICOM DISK SYSTEM", "nes"}, {"game boy color", "gbc"},  {"GAME BOY", "gb"},
        {"NINTENDO DS", "nds"},       {"master system", "smsgg"},  {"VIRTUAL BOY", "vb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh zeroed info for each case leaves all feature flags off, so the name alone can
        // lead to the expected row.
        MorvexLauncherCGameInfo info{};
        info.platform_name = c.name;
        EXPECT_STREQ(launcher_profile_choose(&info)->id, c.id);
    }
}

// "PLAYSTATION 2" begins with a known name but must not match it. If a prefix were enough, the
// first check would already return the PlayStation row.
TEST(LauncherProfiles, UnknownNamesFallBackByTheOfferedFeatures)
{
    MorvexLauncherCGameInfo info{};
    info.platform_name = "PLAYSTATION 2";
    EXPECT_EQ(launcher_profile_choose(&info), &kSystemProfileSnes);   // no feature offered
    EXPECT_EQ(launcher_profile_choose(&info)->max_players, 2);
    info.input_sources_supported = 1;
    EXPECT_EQ(launcher_profile_choose(&info), &kSystemProfilePsx);
    // Clearing the struct drops both the name and the input source flag, so the BIOS flag is
    // tested on its own.
    info = MorvexLauncherCGameInfo{};
    info.bios_supported = 1;   // an empty name takes the same fallback
    EXPECT_EQ(launcher_profile_choose(&info), &kSystemProfilePsx);
    EXPECT_EQ(launcher_profile_choose(nullptr), &kSystemProfileSnes);
}

TEST(LauncherProfiles, ThePlayStationRow)
{
    const LauncherSystemProfile& p = kSystemProfilePsx;
    EXPECT_STREQ(p.display_name, "PLAYSTATION");
    EXPECT_STREQ(p.media_noun, "Disc");
    // ASSERT stops the test here on a different count, which keeps the loop below inside the
    // button array.
    ASSERT_EQ(p.button_count, 24);
    const char* const names[24] = {"Up", "Down", "Left", "Right", "Triangle", "Circle", "Cross", "Square",
                                   "L1", "L2", "R1", "R2", "L3", "R3", "Start", "Select",
                                   "L-Stick Up", "L-Stick Down", "L-Stick Left", "L-Stick Right",
                                   "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};
    for (int i = 0; i < 24; i++) {
        EXPECT_STREQ(p.buttons[i].name, names[i]);
        // The id equals the position in the table, so the order of the names is fixed: "Start" is
        // entry 14 and must have id 14. Moving a row without its id, or the reverse, fails here.
        EXPECT_EQ(p.buttons[i].id, i);
    }
    EXPECT_STREQ(p.pad_image, "pad.tga");
    EXPECT_STREQ(p.pad_image_analog, "pad_analog.tga");
    EXPECT_STREQ(p.pad_image_digital, "pad_digital.tga");
    EXPECT_EQ(p.max_players, 8);
    EXPECT_EQ(p.pad_modes, nullptr);
    EXPECT_EQ(p.pad_mode_count, 0);
    EXPECT_EQ(p.pak_supported, 0);
    EXPECT_EQ(p.save_kind, 2);
    EXPECT_EQ(p.card_slots, 2);
    EXPECT_EQ(p.ws_cells_supported, 0);
    EXPECT_EQ(p.disc_media, 1);
    // The whole mask is compared, so an extra bit fails as well as a missing one. The eight bits
    // add up to 0x2C391.
    EXPECT_EQ(p.hotkey_mask, (1u << 0) | (1u << 4) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 14) | (1u << 15) |
                                 (1u << 17));
    const char* const dash[] = {"game", "controller", "save", nullptr};
    const char* const settings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
    // The loop runs while either list has an entry, so a difference in length shows up as a string
    // compared with null, which EXPECT_STREQ reports.
    for (int i = 0; dash[i] != nullptr || p.dashboard_panels[i] != nullptr; i++) EXPECT_STREQ(p.dashboard_panels[i], dash[i]);
    for (int i = 0; settings[i] != nullptr || p.settings_panels[i] != nullptr; i++)
        EXPECT_STREQ(p.settings_panels[i], settings[i]);
    EXPECT_STREQ(p.controller_panels[0], "controller_config");
    EXPECT_EQ(p.controller_panels[1], nullptr);
    EXPECT_EQ(p.screen_kinds, nullptr);
    ASSERT_EQ(p.picker_pattern_count, 7);
    const char* const patterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.sbi", "*.chd"};
    for (int i = 0; i < 7; i++) EXPECT_STREQ(p.picker_patterns[i], patterns[i]);
    EXPECT_STREQ(p.picker_label, "PlayStation disc / SBI (.cue/.bin/.img/.iso/.car/.sbi/.chd)");
    EXPECT_EQ(p.renderer_labels, nullptr);
    EXPECT_EQ(p.sample_rate_hidden, 1);
    EXPECT_STREQ(p.brand_image, "brand_psx.tga");
    EXPECT_EQ(p.wordmark_image, nullptr);
}

// Case is ignored and the match runs from the start of the id. "ps" and "ge" need two letters,
// while "N6" is one short of "n64". "GBx" stays with GB because only a third letter of A or C
// leads elsewhere, and "snes" does not match on the "nes" inside it.
TEST(LauncherTheme, LeadingLettersPickThePreset)
{
    const struct {
        const char*         id;
        LauncherThemePreset preset;
    } cases[] = {
        {"ps", LAUNCHER_THEME_PLAYSTATION}, {"PSX", LAUNCHER_THEME_PLAYSTATION}, {"Pq", LAUNCHER_THEME_DEFAULT},
        {"N6", LAUNCHER_THEME_DEFAULT},     {nullptr, LAUNCHER_THEME_DEFAULT},   {"", LAUNCHER_THEME_DEFAULT},
        {"GB", LAUNCHER_THEME_GB},          {"GBx", LAUNCHER_THEME_GB},          {"gba", LAUNCHER_THEME_GBA},
        {"GbC", LAUNCHER_THEME_GBC},        {"ge", LAUNCHER_THEME_GENESIS},      {"nds", LAUNCHER_THEME_NDS},
        {"n64", LAUNCHER_THEME_N64},        {"nes", LAUNCHER_THEME_NES},         {"snes", LAUNCHER_THEME_DEFAULT},
    };
    for (const auto& c : cases) {
        // One row has a null id. The trace gets a readable substitute, while the lookup below
        // still receives the null itself.
        SCOPED_TRACE(c.id != nullptr ? c.id : "(null)");
        EXPECT_EQ(launcher_theme_preset_of(c.id), c.preset);
    }
}

TEST(LauncherTheme, PresetsCarryTheirColoursAndTheSharedMetrics)
{
    const LauncherTheme ps = launcher_theme_for("psx");
    EXPECT_FLOAT_EQ(ps.bg.x, 0.039f);
    EXPECT_FLOAT_EQ(ps.bg.y, 0.047f);
    EXPECT_FLOAT_EQ(ps.bg.z, 0.078f);
    EXPECT_FLOAT_EQ(ps.bg.w, 1.0f);
    EXPECT_EQ(ps.scanlines, 0);
    // The scanline colour keeps its alpha even though this preset has scanlines switched off.
    EXPECT_FLOAT_EQ(ps.scanline.w, 0.18f);
    EXPECT_FLOAT_EQ(ps.font_size, 18.0f);
    EXPECT_FLOAT_EQ(ps.focus_width, 2.5f);
    const LauncherTheme gb = launcher_theme_for("gb");
    EXPECT_FLOAT_EQ(gb.on_accent.x, 0.043f);   // the one dark text on an accent
    EXPECT_EQ(launcher_theme_for(nullptr).scanlines, 1);
    EXPECT_EQ(launcher_theme_for("ge").scanlines, 1);
    EXPECT_FLOAT_EQ(launcher_theme_for("n64").eyebrow.z, 0.878f);
}
