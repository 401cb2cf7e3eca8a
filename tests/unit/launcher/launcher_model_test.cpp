// launcher_model_test.cpp - the model's start from the host's records, the
// view switch, the labels, and the verdict headline, report and
// requirement texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/launcher_model.h"
#include "core/launcher_text.h"
#include "launcher_test_support.h"

using launcher_test::ModelWorld;

namespace {

// Checks what launcher_model_init makes of the host's description and settings, and then the view
// switch, the restored defaults and the verdict texts. A test fills info_ and settings_, calls
// init, and reads the corrected copies in m_, so a later change to info_ needs another init. The
// headline and report tests write the media fields of m_ directly after init, which lets them
// reach each verdict without a file of that kind.
class LauncherModelInit : public ModelWorld {};

int g_view_calls;
// Counts the calls and ignores both arguments. The count is global because the host callback is a
// plain function pointer.
void view_changed(int, int) { g_view_calls++; }

}  // namespace

TEST_F(LauncherModelInit, SettingsAndDescriptionAreClampedAtStart)
{
    // Static, so that the lambdas below can name it with an empty capture list.
    static const MorvexLauncherCDiscEntry discs[3] = {{0, nullptr, "/d1.cue"}, {0, nullptr, "/d2.cue"},
                                                      {0, nullptr, "/d3.cue"}};
    // Twenty null names. They serve a row that gives no netplay callbacks, where the count has to
    // become 0.
    static const char* const modes[20] = {};
    // Each row changes the records before init and checks the model after it. A value that is not
    // allowed is replaced, such as depth 75 by 50, while 100 is kept. A card flag of 0 counts as
    // not set and becomes 1, and -1 is the way to say off and becomes 0. Dead zones of 37 and 90
    // both end at 35 when steps are in use.
    const struct {
        const char* why;
        std::function<void(MorvexLauncherCGameInfo&, MorvexLauncherCSettings&)> set;
        std::function<void(const LauncherModel&)> check;
    } cases[] = {
        {"rewind depth and interval", [](auto&, auto& s) { s.rewind_depth = 75; s.rewind_interval = 2; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_depth, 50); EXPECT_EQ(m.settings.rewind_interval, 15); }},
        {"a legal depth and the interval 30 kept", [](auto&, auto& s) { s.rewind_depth = 100; s.rewind_interval = 30; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_depth, 100); EXPECT_EQ(m.settings.rewind_interval, 30); }},
        {"card flags", [](auto&, auto& s) { s.memcard_enabled[0] = 0; s.memcard_enabled[1] = -1; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.memcard_enabled[0], 1); EXPECT_EQ(m.settings.memcard_enabled[1], 0); }},
        {"width, rate and vsync", [](auto&, auto& s) { s.window_width = 1000; s.interp_fps = 60; s.vsync = 0; },
         [](const LauncherModel& m) {
             // The width 1000 is replaced by 960 and the rate 60 by 0. A vsync of 0 becomes 1, so
             // a zeroed record starts with it on.
             EXPECT_EQ(m.settings.window_width, 960);
             EXPECT_EQ(m.settings.interp_fps, 0);
             EXPECT_EQ(m.settings.vsync, 1);
         }},
        {"dead zones in steps", [](auto& g, auto& s) { g.deadzone_steps = 1; s.deadzone[0] = 37; s.deadzone[1] = 90; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.deadzone[0], 35); EXPECT_EQ(m.settings.deadzone[1], 35); }},
        {"roster disc 5 of 3", [](auto& g, auto& s) { g.discs = discs; g.disc_count = 3; s.disc_number = 5; },
         [](const LauncherModel& m) { EXPECT_EQ(m.disc_count, 3); EXPECT_EQ(m.disc_selected, 2); }},
        {"roster disc 0", [](auto& g, auto& s) { g.discs = discs; g.disc_count = 3; s.disc_number = 0; },
         [](const LauncherModel& m) { EXPECT_EQ(m.disc_selected, 0); }},
        {"the mouse's first start", [](auto& g, auto& s) { g.mouse_supported = 1; s.mouse_sensitivity = 0; },
         [](const LauncherModel& m) {
             // A sensitivity of 0 marks settings that have never held mouse values. Player 1 then
             // gets the keyboard, and the mouse is enabled with the full set of defaults checked
             // here.
             EXPECT_EQ(m.settings.player_source[0], 1);
             EXPECT_EQ(m.settings.mouse_enabled, 1);
             EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
             EXPECT_EQ(m.settings.mouse_invert_x, 0);
             EXPECT_EQ(m.settings.mouse_invert_y, 1);
             EXPECT_EQ(m.settings.mouse_button_bind[0], 0);
             EXPECT_EQ(m.settings.mouse_button_bind[1], 2);
             EXPECT_EQ(m.settings.mouse_button_bind[2], -1);
             EXPECT_STREQ(launcher_model_player_src_label(&m, 0), "Keyboard + Mouse");
         }},
        {"no players given", [](auto& g, auto&) { g.max_players = 0; },
         [](const LauncherModel& m) { EXPECT_EQ(m.player_count, 2); }},
        {"twelve players", [](auto& g, auto&) { g.max_players = 12; },
         [](const LauncherModel& m) { EXPECT_EQ(m.player_count, 8); }},
        {"fast-forward range", [](auto& g, auto&) { g.fast_forward_min = 0; g.fast_forward_max = 1; g.fast_forward_fixed = 0; },
         [](const LauncherModel& m) {
             // The minimum rises from 0 to 2, and the maximum of 1 is lifted to it, so the range
             // never runs backwards. The speed in the settings then has to be 2, the one value
             // left.
             EXPECT_EQ(m.info.fast_forward_min, 2);
             EXPECT_EQ(m.info.fast_forward_max, 2);
             EXPECT_EQ(m.info.fast_forward_fixed, 1);
             EXPECT_EQ(m.settings.fast_forward_speed, 2);
         }},
        {"fixed speed too large", [](auto& g, auto&) { g.fast_forward_fixed = 1001; },
         [](const LauncherModel& m) { EXPECT_EQ(m.info.fast_forward_fixed, 1); }},
        {"shortcuts and the chord", [](auto& g, auto&) { g.host_shortcut_count = 12; g.assist_pad_chord_shortcut = 5; },
         [](const LauncherModel& m) { EXPECT_EQ(m.info.host_shortcut_count, 8); EXPECT_EQ(m.assist_chord_index, 4); }},
        {"a chord past the shortcuts", [](auto& g, auto&) { g.host_shortcut_count = 4; g.assist_pad_chord_shortcut = 5; },
         [](const LauncherModel& m) { EXPECT_EQ(m.assist_chord_index, -1); }},
        {"netplay modes without callbacks", [](auto& g, auto&) { g.netplay_supported = 1; g.netplay_modes = modes; g.netplay_mode_count = 20; },
         [](const LauncherModel& m) { EXPECT_EQ(m.info.netplay_mode_count, 0); EXPECT_FALSE(m.netplay_available); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Clears what the row before has set. The profile has to follow, since clearing removes it
        // too, and the row's own change comes last so that it is not overwritten.
        std::memset(&info_, 0, sizeof info_);
        std::memset(&settings_, 0, sizeof settings_);
        psx_profile();
        c.set(info_, settings_);
        init();
        c.check(m_);
    }
}

TEST_F(LauncherModelInit, NoDescriptionGivesTheCartridgeDefaults)
{
    // Settings, description and path may all be null. The model then falls back to the SNES
    // profile, two players and an unnamed ROM.
    launcher_model_init(&m_, nullptr, nullptr, nullptr);
    EXPECT_STREQ(m_.info.title, "Unknown Game");
    EXPECT_STREQ(m_.info.media_noun, "ROM");
    EXPECT_EQ(m_.profile, &kSystemProfileSnes);
    EXPECT_EQ(m_.player_count, 2);
    EXPECT_STREQ(m_.media_size_label, "--");
    EXPECT_STREQ(m_.key_label[0][4], "X");          // the cartridge defaults of player 1
    EXPECT_STREQ(m_.key_label[0][11], "RShift");
    EXPECT_STREQ(m_.key_label[1][0], "(unbound)");
    char head[64];
    launcher_model_rom_headline(&m_, head, sizeof head);
    EXPECT_STREQ(head, "No ROM loaded");
}

TEST_F(LauncherModelInit, ViewSwitchesAndNames)
{
    // Every member is null. The record's presence is enough here to make netplay available and let
    // the lobby open.
    static MorvexLauncherCNetplayCallbacks cb{};
    psx_profile();
    info_.netplay_supported = 1;
    info_.netplay_callbacks = &cb;
    info_.start_in_lobby = 1;   // no in-room slot: the lobby opens at start
    info_.view_changed = view_changed;
    g_view_calls = 0;
    init();
    EXPECT_EQ(m_.view, 3);
    EXPECT_TRUE(m_.np_lobby_opened_at_start);
    // Opening the lobby during init already counts as one call.
    EXPECT_EQ(g_view_calls, 1);
    // View 10 does not exist, so the lobby stays open.
    launcher_model_set_view(&m_, 10);
    EXPECT_EQ(m_.view, 3);
    launcher_model_set_view(&m_, 1);
    EXPECT_EQ(m_.view, 1);
    // The flag lasts only until the lobby is left, so a later visit is not taken for the opening
    // at the start.
    EXPECT_FALSE(m_.np_lobby_opened_at_start);
    EXPECT_EQ(g_view_calls, 1);   // leaving view 3 alone tells nothing
    // Entering view 0 is reported, which makes the second call.
    launcher_model_set_view(&m_, 0);
    EXPECT_EQ(g_view_calls, 2);
    // Player 11 is moved to index 7, the last of eight. The call also switches to view 2.
    launcher_model_open_config(&m_, 11);
    EXPECT_EQ(m_.view, 2);
    EXPECT_EQ(m_.config_player, 7);
    // The name tables answer "?" past their end: buttons run from 0 to 11, and views from 0 to 7.
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(launcher_view_name(7), "Lobby");
    EXPECT_STREQ(launcher_view_name(8), "?");
}

TEST_F(LauncherModelInit, RestoreDefaultsNormalisesTheHostsRecord)
{
    psx_profile();
    MorvexLauncherCSettings defaults{};
    // Not an allowed depth. The restore has to correct it to 50 as a start would, while the
    // interval 30 and the volume 66 pass unchanged.
    defaults.rewind_depth = 7;
    defaults.rewind_interval = 30;
    defaults.volume = 66;
    info_.default_settings = &defaults;
    init();
    ASSERT_EQ(launcher_model_can_restore_defaults(&m_), 1);
    // The request raises the question and changes no setting. The restore itself copies the
    // defaults and takes the question down.
    launcher_model_request_restore_defaults(&m_);
    EXPECT_TRUE(m_.restore_confirm);
    launcher_model_restore_defaults(&m_);
    EXPECT_EQ(m_.settings.volume, 66);
    EXPECT_EQ(m_.settings.rewind_depth, 50);
    EXPECT_EQ(m_.settings.rewind_interval, 30);
    EXPECT_FALSE(m_.restore_confirm);
}

TEST_F(LauncherModelInit, HeadlinesReportAndRequirement)
{
    psx_profile();
    init();
    // The position in the list is the verdict number, so the order must follow the MEDIA_ values.
    // Numbers 0 and 4 share one text.
    const char* const expected[7] = {"Disc not recognized",      "Disc verified", "Disc not verified", "Wrong Disc",
                                     "Disc not recognized", "Archive, not a Disc", "Disc unreadable"};
    char head[64];
    for (int v = 0; v <= 6; v++) {
        m_.media_loaded = true;
        m_.media_verdict = v;
        launcher_model_rom_headline(&m_, head, sizeof head);
        EXPECT_STREQ(head, expected[v]) << v;
    }
    // Without a medium the verdict does not matter, and the text says that none is loaded.
    m_.media_loaded = false;
    m_.media_verdict = 0;
    launcher_model_rom_headline(&m_, head, sizeof head);
    EXPECT_STREQ(head, "No Disc loaded");

    // A cartridge game with accepted rows, then with a bare expected CRC.
    static const MorvexLauncherCRomEntry rows[3] = {
        {"Rev A", "", "", "1234ABCD", 1}, {"", "", "aa11", "", 1}, {"Beta", "ff", "", "", 0}};
    std::memset(&info_, 0, sizeof info_);
    info_.title = "Game";
    // Of the three rows, Beta has 0 as its last field and is left out of the requirement. The
    // second has no label and is called "the supported ROM", with the SHA-1 as its one checksum.
    info_.accepted_roms = rows;
    info_.accepted_rom_count = 3;
    init();
    // Set after init, which would otherwise put its own values in these fields.
    launcher_copy(m_.media_path, "/r/g.sfc");
    m_.media_loaded = true;
    m_.media_verdict = MEDIA_UNKNOWN_DUMP;
    launcher_copy(m_.media_sha256, "s256");
    launcher_copy(m_.media_sha1, "s1");
    launcher_copy(m_.media_crc32, "C0FFEE00");
    launcher_copy(m_.media_message, "Detail.");
    char report[1024];
    const int n = launcher_model_rom_report(&m_, report, sizeof report);
    EXPECT_EQ(std::string(report), "Game: ROM not recognized\nFile: /r/g.sfc\nSHA-256: s256\nSHA-1: s1\nCRC32: C0FFEE00\n"
                                   "Required: Rev A (CRC32 1234ABCD) or the supported ROM (SHA-1 aa11)\nDetail.\n");
    // The result is the length of the text without its terminator. A buffer of size 0 gives 0.
    EXPECT_EQ(n, static_cast<int>(std::strlen(report)));
    EXPECT_EQ(launcher_model_rom_report(&m_, report, 0), 0);

    std::memset(&info_, 0, sizeof info_);
    info_.rom_crc32 = 0xDEADBEEF;
    info_.rom_crc32_set = 1;
    init();
    // Neither title nor file is given, so the report uses "Unknown Game" and "(none)" and leaves
    // out the lines for checksums it does not have.
    launcher_model_rom_report(&m_, report, sizeof report);
    EXPECT_EQ(std::string(report), "Unknown Game: No ROM loaded\nFile: (none)\n"
                                   "Required: the ROM it was built from (CRC32 DEADBEEF)\n");
    // The bytes after the first two are zero, so the printed digest starts with ab01 and goes on
    // with zeros.
    static const uint8_t digest[32] = {0xab, 1};
    info_.rom_sha256 = digest;
    info_.rom_sha256_size = 1;
    init();
    launcher_model_rom_report(&m_, report, sizeof report);
    // The CRC from before is still set in info_. The SHA-256 takes its place as the first checksum
    // named in the requirement.
    EXPECT_NE(std::string(report).find("Required: the ROM it was built from (SHA-256 ab01000000"), std::string::npos);
}
