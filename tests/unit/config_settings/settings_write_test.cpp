// settings_write_test.cpp - writing settings.toml: the golden layouts, the
// escaping of texts, stored paths, what a save drops, the load(save(r))
// round trip with its documented exceptions, and failed saves.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "config_rows.h"
#include "user_settings.h"

namespace {

using namespace config_test;
using VandroselV4::load_user_settings;
using VandroselV4::save_user_settings;
using VandroselV4::UserSettings;

// Golden text shared by the tests, equal to the whole file when no flag is set. It ends inside
// [video], so the video keys follow it directly, while each later section has to bring its own
// blank line and heading.
const std::string kHeader =
    "# vandrosel user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "\n"
    "[video]\n";

// Reads in binary mode so golden comparisons see the exact bytes, line endings included. A file
// that cannot be opened yields an empty string, so the caller's comparison fails instead of the
// read throwing.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Saves under a fixed name in the given folder, so a second call with the same folder overwrites
// the first result, and a test can load dir / "settings.toml" afterwards. A failed save is
// recorded with EXPECT, because ASSERT cannot be used in a function that returns a value; the read
// then goes ahead regardless.
std::string saved_text(const UserSettings& s, const TempDir& dir)
{
    const fs::path file = dir / "settings.toml";
    EXPECT_TRUE(save_user_settings(file, s));
    return read_all(file);
}

// Every setting present with a value other than its default; paths relative
// or outside any test folder, so the record reads back as it is.
UserSettings full_record()
{
    // turbo_loads is left unset on purpose: a save does not write it, so a record holding it could
    // not compare equal after loading.
    UserSettings s;
    // Each has_ flag decides whether its key is written; the value beside it only decides the
    // text. Renderer 2 is written as "vulkan", 1 as "opengl" and 0 as "software".
    s.has_renderer = true;              s.renderer = 2;
    s.has_window_width = true;          s.window_width = 1920;
    s.has_fov_scale = true;             s.fov_scale = 1.25;
    s.has_auto_skip_fmv = true;         s.auto_skip_fmv = true;
    s.has_fast_boot = true;             s.fast_boot = true;
    s.has_bios_hle = true;              s.bios_hle = false;
    // The highest value that survives a round trip; 3 would load back as 0.
    s.has_fullscreen = true;            s.fullscreen = 2;
    s.has_low_latency_input = true;     s.low_latency_input = false;
    s.has_render_thread = true;         s.render_thread = true;
    s.has_present_thread = true;        s.present_thread = true;
    s.has_frame_generation = true;      s.frame_generation = false;
    // Written as "adaptive". It has to be exactly -1, since any other negative tried, such as -7,
    // also loads back as -1 and would no longer equal this record.
    s.has_vsync = true;                 s.vsync = -1;
    s.has_frame_interpolation = true;   s.frame_interpolation = true;
    s.has_frame_interpolation_fps = true; s.frame_interpolation_fps = 120;
    s.has_skip_launcher = true;         s.skip_launcher = true;
    s.has_player_name = true;           s.player_name = "Ana";
    s.has_lobby_url = true;             s.lobby_url = "wss://lobby.example/x";
    s.has_aspect_ratio = true;          s.aspect_width = 16; s.aspect_height = 9;
    s.has_adaptive_view = true;         s.adaptive_view = true;
    s.has_linear_filtering = true;      s.linear_filtering = false;
    s.has_volume = true;                s.volume = 40;
    s.has_rewind_pad = true;            s.rewind_pad = 0;
    s.has_save_state_menu_pad = true;   s.save_state_menu_pad = 1010;
    s.has_fast_forward_pad = true;      s.fast_forward_pad = 1528;
    // Within 1 to 5 and with a single decimal, so neither the clamping nor the rounding done by a
    // save alters it.
    s.has_fast_forward_speed = true;    s.fast_forward_speed = 2.5;
    s.has_fast_forward_mode = true;     s.fast_forward_mode = true;
    s.has_fast_forward_toggle_pad = true; s.fast_forward_toggle_pad = 12;
    s.has_bios_path = true;             s.bios_path = "bios/scph1001.bin";
    s.has_disc_path = true;             s.disc_path = "/games/glimmerfall.cue";
    s.has_disc_selected = true;         s.disc_selected = 2;
    s.has_memcard_dir = true;           s.memcard_dir = "cards";
    s.has_card1 = true;                 s.card1 = "cards/a.mcd";
    s.has_card2 = true;                 s.card2 = "/elsewhere/b.mcd";
    s.has_enable1 = true;               s.enable1 = true;
    s.has_enable2 = true;               s.enable2 = false;
    s.has_p1_device = s.has_p2_device = s.has_p3_device = s.has_p4_device = s.has_p5_device = true;
    s.p1_device = "keyboard"; s.p2_device = "gamepad:0"; s.p3_device = "none"; s.p4_device = "gamepad:1";
    s.p5_device = "none";
    s.has_p1_mode = s.has_p2_mode = s.has_p3_mode = s.has_p4_mode = s.has_p5_mode = true;
    // Mode 1 is written as "analog" and 2 as "digital". Alternating them makes a mix-up between
    // neighbouring ports show in the golden text.
    s.p1_mode = 1; s.p2_mode = 2; s.p3_mode = 1; s.p4_mode = 2; s.p5_mode = 1;
    s.has_p1_deadzone = s.has_p2_deadzone = s.has_p3_deadzone = s.has_p4_deadzone = s.has_p5_deadzone = true;
    // The values differ per port so that swapped ports are noticed. Port 4's 0 checks that a zero
    // with its flag set is still written and is not filled from the shared deadzone on loading.
    s.p1_deadzone = 1000; s.p2_deadzone = 2000; s.p3_deadzone = 3000; s.p4_deadzone = 0; s.p5_deadzone = 32767;
    // Equal to port 1's value, in line with how a save treats port 1 alone: there the shared key
    // comes out with port 1's number.
    s.has_deadzone = true;              s.deadzone = 1000;
    s.has_multitap = true;              s.multitap = true;
    s.has_multitap_analog = true;       s.multitap_analog = false;
    s.has_jogcon_force_feedback = true; s.jogcon_force_feedback = true;
    s.has_language = true;              s.language = "de";
    s.has_timing_mode = true;           s.timing_mode = "custom";
    s.has_extra_early = true;           s.extra_early = 10;
    s.has_extra_late = true;            s.extra_late = 60;
    return s;
}

// The exact file expected for full_record(). Key order belongs to the writer, not to the record:
// fast_forward_speed and its mode come before the pads, and the shared deadzone closes
// [controller]. A new setting needs a line here at the place where the writer puts it, plus a
// value in full_record(). The definition must stay below kHeader, because globals in one file are
// initialised in order of definition and this one copies kHeader.
const std::string kFullText = kHeader +
    "renderer          = \"vulkan\"\n"
    "window_width      = 1920\n"
    "fov_scale         = 1.25\n"
    "auto_skip_fmv     = true\n"
    "fast_boot         = true\n"
    "bios_hle          = false\n"
    "fullscreen        = 2\n"
    "low_latency_input = false\n"
    "render_thread = true\n"
    "present_thread = true\n"
    "frame_generation = false\n"
    "vsync             = \"adaptive\"\n"
    "frame_interpolation = true\n"
    "frame_interpolation_fps = 120\n"
    "aspect_ratio      = \"16:9\"\n"
    "adaptive_view     = true\n"
    "linear_filtering  = false\n"
    "\n[audio]\n"
    "volume = 40\n"
    "\n[hotkeys]\n"
    "rewind_pad = 0\n"
    "save_state_menu_pad = 1010\n"
    "fast_forward_speed = 2.5\n"
    "fast_forward_mode = \"toggle\"\n"
    "fast_forward_pad = 1528\n"
    "fast_forward_toggle_pad = 12\n"
    "\n[launcher]\n"
    "skip_launcher = true\n"
    "\n[netplay]\n"
    "player_name = \"Ana\"\n"
    "lobby_url = \"wss://lobby.example/x\"\n"
    "\n[bios]\n"
    "path = \"bios/scph1001.bin\"\n"
    "\n[disc]\n"
    "path = \"/games/glimmerfall.cue\"\n"
    "selected = 2\n"
    "\n[memcard]\n"
    "dir     = \"cards\"\n"
    "card1   = \"cards/a.mcd\"\n"
    "card2   = \"/elsewhere/b.mcd\"\n"
    "enable1 = true\n"
    "enable2 = false\n"
    "\n[controller]\n"
    "p1_device = \"keyboard\"\n"
    "p1_mode   = \"analog\"\n"
    "p1_deadzone = 1000\n"
    "p2_device = \"gamepad:0\"\n"
    "p2_mode   = \"digital\"\n"
    "p2_deadzone = 2000\n"
    "p3_device = \"none\"\n"
    "p3_mode   = \"analog\"\n"
    "p3_deadzone = 3000\n"
    "p4_device = \"gamepad:1\"\n"
    "p4_mode   = \"digital\"\n"
    "p4_deadzone = 0\n"
    "p5_device = \"none\"\n"
    "p5_mode   = \"analog\"\n"
    "p5_deadzone = 32767\n"
    "multitap  = true\n"
    "multitap_analog = false\n"
    "jogcon_force_feedback = true\n"
    "deadzone  = 1000\n"
    "\n[localization]\n"
    "language = \"de\"\n"
    "\n[quillomb_timing]\n"
    "mode = \"custom\"\n"
    "extra_early = 10\n"
    "extra_late = 60\n";

//---- golden files ---------------------------------------------------------------------------
TEST(SettingsWrite, GoldenFiles)
{
    // The three saves share one folder, so each must replace the whole previous file; anything
    // left over or appended would break the next comparison.
    TempDir dir;
    EXPECT_EQ(saved_text(UserSettings{}, dir), kHeader) << "no flag set: the header and [video] alone";

    // Only flags are set, no values, so the defaults are what gets written: "opengl", 1280 and
    // 1272. This shows that a present setting is saved even when it equals its default.
    UserSettings sample;                           // the renderer, the width and one hotkey
    sample.has_renderer = true;
    sample.has_window_width = true;
    sample.has_rewind_pad = true;
    EXPECT_EQ(saved_text(sample, dir),
              kHeader + "renderer          = \"opengl\"\nwindow_width      = 1280\n\n[hotkeys]\nrewind_pad = 1272\n");

    EXPECT_EQ(saved_text(full_record(), dir), kFullText);
}

TEST(SettingsWrite, VideoEqualsSignsStandInColumnNineteen)
{
    // Cuts the video lines out of the golden text, from the end of the header up to the blank line
    // before [audio]. The last line loses its newline, which getline accepts. The writer's own
    // output is not looked at here; the comparison in GoldenFiles ties it to this text.
    std::istringstream lines(kFullText.substr(kHeader.size(), kFullText.find("\n\n[audio]") - kHeader.size()));
    for (std::string line; std::getline(lines, line);) {
        const std::string key = line.substr(0, line.find(' '));
        // These keys are written with one space before the equals sign instead of padding. For
        // render_thread, 13 characters long, the sign is at index 14.
        const bool plain = key == "render_thread" || key == "present_thread" || key == "frame_generation" ||
                           key == "frame_interpolation" || key == "frame_interpolation_fps";
        // find counts from zero, so index 18 is column nineteen. The longest padded key,
        // low_latency_input, has 17 characters and leaves room for exactly one space.
        EXPECT_EQ(line.find('='), plain ? key.size() + 1 : 18u) << line;
    }
}

TEST(SettingsWrite, DoublesUsePercentG)
{
    TempDir dir;
    UserSettings s;
    s.has_fov_scale = true;
    // %g keeps six significant digits and drops trailing zeros, hence 0.1234567 becoming 0.123457.
    // It also switches to an exponent for very large or small values, and writes 1.0 as a bare 1,
    // so the reader has to accept both an integer and an exponent where it expects a double.
    for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
             {1.0, "1"}, {2.5, "2.5"}, {0.1234567, "0.123457"}, {1234567.0, "1.23457e+06"}, {1e-5, "1e-05"}}) {
        s.fov_scale = value;
        EXPECT_EQ(saved_text(s, dir), kHeader + "fov_scale         = " + text + "\n") << value;
        // Six digits cannot restore each value exactly, so the tolerance is relative. 1234567
        // loads back as 1234570, which is 3 away where about 12 is allowed.
        EXPECT_NEAR(load_user_settings(dir / "settings.toml").fov_scale, value, std::abs(value) * 1e-5);
    }
}

//---- texts and paths --------------------------------------------------------------------------
TEST(SettingsWrite, TextsAreEscapedAndReadBack)
{
    TempDir dir;
    UserSettings s;
    s.has_player_name = true;
    s.player_name = "say \"hi\" \\o/ \t\n\r\b\f\x01\x7f \xc3\xa9";
    s.has_language = true;
    // Written without escapes, this text would close its own string, open a [bios] section and set
    // a path there, with the writer's closing quote completing the line.
    s.language = "x\"]\n[bios]\npath = \"evil";
    s.has_p1_device = true;
    // Each backslash must be doubled on writing, since \p and \o are not valid TOML escapes and
    // would make the file unreadable.
    s.p1_device = "C:\\pads\\one";
    const std::string text = saved_text(s, dir);
    EXPECT_NE(text.find("player_name = \"say \\\"hi\\\" \\\\o/ \\t\\n\\r\\b\\f\\u0001\\u007F \xc3\xa9\"\n"),
              std::string::npos)
        << text;
    const UserSettings back = load_user_settings(dir / "settings.toml");
    EXPECT_FALSE(back.parse_failed);
    EXPECT_EQ(back.player_name, s.player_name);
    EXPECT_EQ(back.language, s.language);
    EXPECT_FALSE(back.has_bios_path) << "a text cannot add a key";
    EXPECT_EQ(back.p1_device, s.p1_device);
}

TEST(SettingsWrite, TextThatIsNotUtf8IsReportedAndTheRestIsSaved)
{
    TempDir dir;
    UserSettings s;
    s.has_player_name = true;
    // The byte 0xFF cannot occur anywhere in UTF-8.
    s.player_name = "bad\xff";
    s.has_bios_path = true;
    // C0 AF is an overlong encoding of a slash, which UTF-8 forbids, so a check that looked only
    // at the pattern of lead and continuation bytes would let it pass.
    s.bios_path = "bios/\xc0\xafx.bin";
    s.has_window_width = true;
    s.window_width = 1600;
    const fs::path file = dir / "settings.toml";
    std::string err;
    // A false result does not mean that nothing was written: the file is still saved without the
    // refused texts, as the checks below confirm.
    EXPECT_FALSE(save_user_settings(file, s, &err)) << "a path the player chose is not dropped without a word";
    // All refused keys are reported in one message: the file name once, then the entries in file
    // order joined by a semicolon. The bad bytes are shown as hex, which keeps the message itself
    // valid text.
    EXPECT_EQ(err, file.string() +
                       ": [netplay] player_name was not saved: its text is not valid UTF-8 (\"bad\\xFF\"); "
                       "[bios] path was not saved: its text is not valid UTF-8 (\"bios/\\xC0\\xAFx.bin\")");
    // The [netplay] and [bios] headings are missing too, because a section whose only key was
    // refused is not opened.
    EXPECT_EQ(read_all(file), kHeader + "window_width      = 1600\n") << "everything else is saved";
    const UserSettings back = load_user_settings(file);
    EXPECT_FALSE(back.parse_failed);
    EXPECT_EQ(back.window_width, 1600u);
}

// A text too long for a line the reader accepts is left out and reported,
// so the saved file still loads (with everything else in it).
TEST(SettingsWrite, ATextTooLongForALineIsReportedAndTheRestIsSaved)
{
    TempDir dir;
    UserSettings s;
    s.has_lobby_url = true;
    // Six characters of prefix and 20000 of filler give the 20006 bytes named in the message. The
    // test does not pin the limit itself, only that this length is over it.
    s.lobby_url = "wss://" + std::string(20000, 'x');
    s.has_window_width = true;
    s.window_width = 1600;
    const fs::path file = dir / "settings.toml";
    std::string err;
    EXPECT_FALSE(save_user_settings(file, s, &err));
    EXPECT_EQ(err, file.string() + ": [netplay] lobby_url was not saved: its text is 20006 bytes, longer than a "
                                   "settings line may be");
    const UserSettings back = load_user_settings(file);
    EXPECT_FALSE(back.parse_failed) << back.parse_error;
    EXPECT_EQ(back.window_width, 1600u);
}

TEST(SettingsWrite, PathsInsideTheFolderAreStoredRelative)
{
    TempDir dir;
    UserSettings s;
    s.has_bios_path = true;
    s.bios_path = dir / "bios" / "scph1001.bin";
    s.has_disc_path = true;
    // A sibling of the settings folder. It must be stored in full, not as a path climbing out
    // through "..".
    s.disc_path = dir.path().parent_path() / "elsewhere" / "g.cue";
    s.has_memcard_dir = true;
    // The settings folder itself, which has nothing left once made relative and is written as a
    // single dot.
    s.memcard_dir = dir.path();
    s.has_card1 = true;
    s.card1 = "cards\\win\\a.mcd";
    const std::string text = saved_text(s, dir);
    EXPECT_NE(text.find("\n[bios]\npath = \"bios/scph1001.bin\"\n"), std::string::npos) << text;
    // The path is placed in the expected text unescaped, so this match relies on the temporary
    // folder's path holding no quote, backslash or control character.
    EXPECT_NE(text.find("\n[disc]\npath = \"" + s.disc_path.string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("dir     = \".\"\n"), std::string::npos) << text;
    // On this host a backslash is part of a file name, not a separator.
    EXPECT_NE(text.find("card1   = \"cards\\\\win\\\\a.mcd\"\n"), std::string::npos) << text;
}

TEST(SettingsWrite, SavingDropsCommentsUnknownKeysAndTurboLoads)
{
    TempDir dir;
    const fs::path file = dir / "settings.toml";
    write_file(file, "# mine\n[video]\nturbo_loads = true\nwindow_width = 800\nsharpness = 3\n[extra]\nx = 1\n");
    UserSettings s = load_user_settings(file);
    // The reader still honours the key, which proves that its absence afterwards comes from the
    // save. Comments and unknown keys go for a different reason: the file is rebuilt from the
    // record, and the record does not hold them.
    EXPECT_TRUE(s.turbo_loads);
    ASSERT_TRUE(save_user_settings(file, s));
    EXPECT_EQ(read_all(file), kHeader + "window_width      = 800\n");
    EXPECT_FALSE(load_user_settings(file).has_turbo_loads);
}

//---- the round trip -----------------------------------------------------------------------------
TEST(SettingsWrite, RoundTripKeepsEveryPresentField)
{
    TempDir dir;
    const fs::path file = dir / "settings.toml";
    ASSERT_TRUE(save_user_settings(file, full_record()));
    // Compares whole records, flags included, so a key written under a wrong name or read into the
    // wrong field fails here even if the golden text was updated to match.
    EXPECT_EQ(load_user_settings(file), full_record());
    // Saved over the full file: if a save merged with what was there, old settings would come back
    // in the load.
    ASSERT_TRUE(save_user_settings(file, UserSettings{}));
    EXPECT_EQ(load_user_settings(file), UserSettings{});
}

// What load(save(r)) changes, by design.
TEST(SettingsWrite, RoundTripExceptions)
{
    // One exception to the round trip. Both functions start from separate default records and the
    // results are compared whole, so expect must set each flag and value that differs from the
    // default. An empty expect therefore says that the setting is gone after loading.
    struct Case {
        const char*                        why;
        std::function<void(UserSettings&)> set;      // applied to a default record before saving
        std::function<void(UserSettings&)> expect;   // applied to a default record: what loads back
    };
    // Some speeds pin the order of steps. Infinity becomes 4, not the upper limit of 5, so it must
    // be caught before the clamp. 2.25 is exact in binary, and printing it with one decimal would
    // normally give 2.2 by rounding the tie to even; the expected 2.3 requires the tie to be
    // rounded up first.
    const std::vector<Case> cases = {
        {"turbo_loads is never written", [](UserSettings& s) { s.has_turbo_loads = s.turbo_loads = true; },
         [](UserSettings&) {}},
        {"fullscreen above 2 reads as 0", [](UserSettings& s) { s.has_fullscreen = true; s.fullscreen = 3; },
         [](UserSettings& s) { s.has_fullscreen = true; s.fullscreen = 0; }},
        {"an unknown renderer is written as software", [](UserSettings& s) { s.has_renderer = true; s.renderer = 7; },
         [](UserSettings& s) { s.has_renderer = true; s.renderer = 0; }},
        {"vsync 0 is written as immediate", [](UserSettings& s) { s.has_vsync = true; s.vsync = 0; },
         [](UserSettings& s) { s.has_vsync = true; s.vsync = 0; }},
        {"a negative vsync is adaptive", [](UserSettings& s) { s.has_vsync = true; s.vsync = -7; },
         [](UserSettings& s) { s.has_vsync = true; s.vsync = -1; }},
        {"another vsync is on", [](UserSettings& s) { s.has_vsync = true; s.vsync = 5; },
         [](UserSettings& s) { s.has_vsync = true; s.vsync = 1; }},
        {"an infinite speed is written as 4",
         [](UserSettings& s) { s.has_fast_forward_speed = true; s.fast_forward_speed = INFINITY; },
         [](UserSettings& s) { s.has_fast_forward_speed = true; s.fast_forward_speed = 4.0; }},
        {"a speed below 1 is written as 1",
         [](UserSettings& s) { s.has_fast_forward_speed = true; s.fast_forward_speed = 0.2; },
         [](UserSettings& s) { s.has_fast_forward_speed = true; s.fast_forward_speed = 1.0; }},
        {"a speed above 5 is written as 5",
         [](UserSettings& s) { s.has_fast_forward_speed = true; s.fast_forward_speed = 7.0; },
         [](UserSettings& s) { s.has_fast_forward_speed = true; s.fast_forward_speed = 5.0; }},
        {"a speed is rounded to one decimal",
         [](UserSettings& s) { s.has_fast_forward_speed = true; s.fast_forward_speed = 2.25; },
         [](UserSettings& s) { s.has_fast_forward_speed = true; s.fast_forward_speed = 2.3; }},
        {"a width out of range is dropped", [](UserSettings& s) { s.has_window_width = true; s.window_width = 100; },
         [](UserSettings&) {}},
        {"fps 30 is dropped", [](UserSettings& s) { s.has_frame_interpolation_fps = true; s.frame_interpolation_fps = 30; },
         [](UserSettings&) {}},
        {"an empty player name is dropped", [](UserSettings& s) { s.has_player_name = true; }, [](UserSettings&) {}},
        {"an empty BIOS path, the bundled BIOS chosen, is kept", [](UserSettings& s) { s.has_bios_path = true; },
         [](UserSettings& s) { s.has_bios_path = true; }},
        {"selected 0 reads as 1", [](UserSettings& s) { s.has_disc_selected = true; s.disc_selected = 0; },
         [](UserSettings& s) { s.has_disc_selected = true; s.disc_selected = 1; }},
        {"an unknown pad mode is analog", [](UserSettings& s) { s.has_p2_mode = true; s.p2_mode = 5; },
         [](UserSettings& s) { s.has_p2_mode = true; s.p2_mode = 1; }},
        {"port 1's deadzone alone becomes the shared one for every port",
         [](UserSettings& s) { s.has_p1_deadzone = true; s.p1_deadzone = 100; },
         [](UserSettings& s) {
             // Two steps lead here: the save also writes port 1's value as the shared deadzone,
             // and the load then hands the shared value to the ports that have none of their own.
             // Ports with their own value keep it, as full_record() shows with 2000 next to a
             // shared 1000.
             s.has_deadzone = true;
             s.deadzone = 100;
             // kDzFlags and kDzFields are parallel tables of member pointers, indexed from 0 for
             // port 1 to 4 for port 5.
             for (size_t p = 0; p < 5; ++p) {
                 s.*VandroselV4::kDzFlags[p] = true;
                 s.*VandroselV4::kDzFields[p] = 100;
             }
         }},
        {"the shared deadzone alone fills every port", [](UserSettings& s) { s.has_deadzone = true; s.deadzone = 4000; },
         [](UserSettings& s) {
             s.has_deadzone = true;
             s.deadzone = 4000;
             // The ports count as present after loading, not merely as following the shared value,
             // so their flags must be expected as well.
             for (size_t p = 0; p < 5; ++p) {
                 s.*VandroselV4::kDzFlags[p] = true;
                 s.*VandroselV4::kDzFields[p] = 4000;
             }
         }},
        {"a backslash in a POSIX path is kept", [](UserSettings& s) { s.has_card2 = true; s.card2 = "a\\b.mcd"; },
         [](UserSettings& s) { s.has_card2 = true; s.card2 = "a\\b.mcd"; }},
    };
    TempDir dir;
    const fs::path file = dir / "settings.toml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Fresh records for each case, so no setting carries over from the one before.
        UserSettings in, want;
        c.set(in);
        c.expect(want);
        ASSERT_TRUE(save_user_settings(file, in));
        // The file's text is printed on failure to tell whether the save or the load made the
        // unexpected change.
        EXPECT_EQ(load_user_settings(file), want) << read_all(file);
    }
}

TEST(SettingsWrite, ASymlinkedSettingsFileStaysALink)
{
    TempDir dir;
    fs::create_directories(dir / "dotfiles");
    write_file(dir / "dotfiles" / "settings.toml", "[video]\nwindow_width = 800\n");
    // The first argument is the existing file, the second the link to create.
    fs::create_symlink(dir / "dotfiles" / "settings.toml", dir / "settings.toml");
    UserSettings s = load_user_settings(dir / "settings.toml");
    ASSERT_EQ(s.window_width, 800u);
    // The load has already set has_window_width, so changing the value is enough for it to be
    // written.
    s.window_width = 1920;
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
    // Replacing the file by a rename onto the link's own path would turn the link into a plain
    // file, so the save has to work on the link's target.
    EXPECT_TRUE(fs::is_symlink(dir / "settings.toml"));
    EXPECT_EQ(load_user_settings(dir / "dotfiles" / "settings.toml").window_width, 1920u)
        << "the file the link leads to holds the save";
}

TEST(SettingsWrite, DeadzonesWrittenForTheSharedKeyAlone)
{
    TempDir dir;
    // Kept under another name because saved_text writes settings.toml in the same folder. Loading
    // fills the five ports from the shared key, so one line in becomes six lines out, with the
    // shared one last.
    write_file(dir / "in.toml", "[controller]\ndeadzone = 4000\n");
    const std::string text = saved_text(load_user_settings(dir / "in.toml"), dir);
    EXPECT_EQ(text, kHeader +
                        "\n[controller]\np1_deadzone = 4000\np2_deadzone = 4000\np3_deadzone = 4000\n"
                        "p4_deadzone = 4000\np5_deadzone = 4000\ndeadzone  = 4000\n");
}

//---- failed saves ---------------------------------------------------------------------------------
TEST(SettingsWrite, FailedSaveLeavesThePreviousFile)
{
    TempDir dir;
    // A folder already holds the target name, so no file can take its place; the save must fail
    // and leave the folder there.
    fs::create_directory(dir / "folder.toml");
    EXPECT_FALSE(save_user_settings(dir / "folder.toml", UserSettings{})) << "a folder in the way";
    EXPECT_TRUE(fs::is_directory(dir / "folder.toml"));
    // A plain file used as a parent folder makes the system answer ENOTDIR. The expected reason is
    // taken from the same error category instead of being spelled out, so it follows the host's
    // wording.
    write_file(dir / "file", "x");
    std::string err;
    EXPECT_FALSE(save_user_settings(dir / "file" / "settings.toml", UserSettings{}, &err)) << "a file as the folder";
    EXPECT_EQ(err, (dir / "file" / "settings.toml").string() + " could not be written: destination could not be inspected (" +
                       std::generic_category().message(ENOTDIR) + ")")
        << "the system's reason is named";
    EXPECT_EQ(read_all(dir / "file"), "x");
    // An empty path must be refused even when the caller passes no string for the error.
    EXPECT_FALSE(save_user_settings("", UserSettings{}));

    EXPECT_TRUE(save_user_settings(dir / "new" / "deeper" / "settings.toml", UserSettings{}))
        << "missing folders are created";
    // A temporary file that outlived the save would appear as another entry in this folder, which
    // the save has just created.
    for (const auto& e : fs::directory_iterator(dir / "new" / "deeper"))
        EXPECT_EQ(e.path().filename(), "settings.toml") << "no temporary left behind";
}

}  // namespace
