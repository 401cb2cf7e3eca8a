// settings_read_test.cpp - reading settings.toml: missing and broken files,
// the accepted values and ranges of every table, and the [controller]
// deadzone and mode rules.
#include <gtest/gtest.h>

#include <functional>

#include "config_rows.h"
#include "user_settings.h"

namespace {

using namespace config_test;
using VandroselV4::load_user_settings;
using VandroselV4::UserSettings;

// Loads the text as a settings file in a folder of its own, so rows cannot affect each other.
// Exceptions are not caught here, which the type error test further down depends on.
UserSettings load_text(const std::string& text)
{
    TempDir dir;
    write_file(dir / "settings.toml", text);
    return load_user_settings(dir / "settings.toml");
}

// One table row: toml is the whole text of the file, and check looks at the record read from it. A
// check usually needs both the has_ flag and the value, since a refused key leaves the flag false
// and the value at its default.
struct ReadRow {
    const char*                              why;
    std::string                              toml;
    std::function<void(const UserSettings&)> check;
};

// Loads and checks each row in turn. There is no try block, so a row whose load throws ends the
// whole test and the rows after it do not run.
void run(const std::vector<ReadRow>& rows)
{
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.why);
        const UserSettings s = load_text(row.toml);
        // Holds for rows with refused values too: a value out of range or of the wrong type drops
        // its own key and does not make the file count as broken.
        EXPECT_FALSE(s.parse_failed);
        row.check(s);
    }
}

//---- the file as a whole ------------------------------------------------------------------
TEST(SettingsRead, MissingEmptyAndBrokenFiles)
{
    TempDir dir;
    // An empty path and an absent file both give the plain default record, without parse_failed,
    // so a first start without settings is not reported as an error.
    EXPECT_EQ(load_user_settings(""), UserSettings{});
    EXPECT_EQ(load_user_settings(dir / "absent.toml"), UserSettings{});
    EXPECT_EQ(load_text(""), UserSettings{});

    UserSettings failed;
    failed.parse_failed = true;
    // Every field at its default; the reason is looked at below.
    const auto without_reason = [](UserSettings s) {
        // The reason must be there, but its wording may vary, so it is cleared before the record
        // is compared as a whole. The lambda works on its own copy.
        EXPECT_FALSE(s.parse_error.empty());
        s.parse_error.clear();
        return s;
    };
    // A folder exists but cannot be read as a file, so it counts as a failure, unlike the absent
    // file above.
    EXPECT_EQ(without_reason(load_user_settings(dir.path())), failed) << "a folder cannot be opened";
    // A syntax error anywhere leaves every field at its default, also the ones
    // of tables that come before the error.
    EXPECT_EQ(without_reason(load_text("[video]\nwindow_width = 1920\nrenderer = \"vulkan\"\n[hotkeys\nrewind_pad = 0\n")),
              failed);
    // Neither 1920 nor 1280 may win here: the repeated key makes the whole file invalid, and
    // window_width stays at its default.
    EXPECT_EQ(without_reason(load_text("[video]\nwindow_width = 1920\nwindow_width = 1280\n")), failed)
        << "a duplicate key";
    // The byte 0xFF cannot occur in UTF-8. It is written raw into the file, while the next case
    // spells its bad character as an escape that the parser has to decode.
    EXPECT_EQ(without_reason(load_text("[netplay]\nplayer_name = \"a\xff\"\n")), failed) << "invalid UTF-8";
    EXPECT_EQ(without_reason(load_text("[netplay]\nplayer_name = \"a\\uD800\"\n")), failed)
        << "an escaped lone surrogate";
    // 200 opening brackets would make a recursive parser go 200 levels deep, so the refusal has to
    // come as an ordinary parse failure with a reason.
    EXPECT_EQ(without_reason(load_text(std::string(200, '['))), failed) << "nesting beyond the guard";
}

// Before the parser sees it, a file is held to 256 KiB, a line to 16 KiB and
// 256 separators (each list item on one line costs the parser the line's
// length): past one the file reads as broken, with the file, the line and
// the limit named; at the limits it loads.
TEST(SettingsRead, SizeLimitsComeBeforeParsing)
{
    const std::string head = "[video]\nwindow_width = 1920\n";
    // Gives items entries with items - 1 commas, all on one line: 257 entries have 256 separators
    // and pass, 258 have 257 and fail.
    const auto list = [](size_t items) {
        std::string out = "x = [1";
        for (size_t i = 1; i < items; i++) out += ",1";
        return out + "]\n";
    };
    // The padding is made of short comment lines, so the file limit is met without touching the
    // line limit. A target smaller than head returns head as it is.
    const auto pad_to = [&](size_t bytes) {   // head, then comment lines up to exactly bytes
        std::string out = head;
        while (out.size() < bytes) {
            const size_t left = bytes - out.size();
            // A full line is 1 + 998 + 1 = 1000 bytes. For 262144 bytes, head takes 28, then 262
            // full lines leave 116, and the last piece is the hash and 115 letters without a
            // newline. left is at least 1 inside the loop, so left - 1 cannot wrap.
            out += left > 1000 ? "#" + std::string(998, 'c') + "\n" : "#" + std::string(left - 1, 'c');
        }
        return out;
    };
    // The sizes sit right on each limit. The hash plus 16383 letters is a line of 16384 bytes,
    // which passes, so the newline is not counted; one more letter gives the 16385 in the message.
    const struct {
        const char* why;
        std::string text;
        const char* reason;   // null: it loads
    } cases[] = {
        {"256 KiB exactly", pad_to(256 * 1024), nullptr},
        {"one byte more", pad_to(256 * 1024 + 1), "262145 bytes, more than the 262144 bytes a TOML file may have"},
        {"a line of 16 KiB", head + "#" + std::string(16 * 1024 - 1, 'c') + "\n", nullptr},
        {"a line of 16 KiB and one byte", head + "#" + std::string(16 * 1024, 'c') + "\n",
         "line 3 is 16385 bytes long, more than the 16384 bytes a line may have"},
        {"257 items: 256 separators", head + list(257), nullptr},
        {"258 items on one line", head + list(258),
         "line 3 holds more than 256 comma-separated items; split the list over several lines"},
        {"commas in strings and comments do not count",
         head + "y = \"" + std::string(300, ',') + "\" # " + std::string(300, ',') + "\n", nullptr},
        {"a long list over several lines", head + "x = [\n" + [] {
             std::string out;
             // Each entry has a line to itself with one separator, so 2000 of them pass where 258
             // on one line do not. The limit is per line and not per list.
             for (int i = 0; i < 2000; i++) out += "1,\n";
             return out;
         }() + "]\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "settings.toml", c.text);
        const UserSettings s = load_user_settings(dir / "settings.toml");
        // A null reason and a loaded file must go together, so this one line covers both
        // directions.
        EXPECT_EQ(s.parse_failed, c.reason != nullptr);
        if (c.reason == nullptr) {
            // Proves that the head was really read, since a failed load would leave 1280 here.
            EXPECT_EQ(s.window_width, 1920u);
            continue;
        }
        // The report has to carry the full path, so that a user with several settings files knows
        // which one to mend.
        EXPECT_NE(s.parse_error.find((dir / "settings.toml").string()), std::string::npos) << s.parse_error;
        EXPECT_NE(s.parse_error.find(c.reason), std::string::npos) << s.parse_error;
    }
}

TEST(SettingsRead, TableBoundToAValueReachesTheCaller)
{
    // A wrong type inside a table just drops that key, but a number where the table itself should
    // be is thrown to the caller, who must be ready to catch it.
    EXPECT_THROW(load_text("video = 1\n"), toml::type_error);
}

//---- [video] ------------------------------------------------------------------------------
TEST(SettingsRead, VideoRows)
{
    // Bad values are not all treated alike. A window_width of 639 or 7681 is dropped, leaving the
    // flag false and 1280 in place, whereas a fullscreen of 3 or -1 is read as 0 and still counts
    // as present. frame_interpolation_fps takes 0 and 90 but treats 60 as absent. Names are
    // matched with their case, so "Vulkan" and "ON" are ignored. vsync maps off to 0, adaptive to
    // -1 and vrr to 2.
    run({
        {"window_width 639 is refused", "[video]\nwindow_width = 639\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); EXPECT_EQ(s.window_width, 1280u); }},
        {"window_width 640", "[video]\nwindow_width = 640\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_window_width); EXPECT_EQ(s.window_width, 640u); }},
        {"window_width 7680", "[video]\nwindow_width = 7680\n",
         [](const UserSettings& s) { EXPECT_EQ(s.window_width, 7680u); }},
        {"window_width 7681, -1 and a string are refused", "[video]\nwindow_width = 7681\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); }},
        {"window_width -1", "[video]\nwindow_width = -1\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); }},
        {"window_width as text", "[video]\nwindow_width = \"1280\"\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); }},
        {"fullscreen true is 1", "[video]\nfullscreen = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fullscreen); EXPECT_EQ(s.fullscreen, 1u); }},
        {"fullscreen 3 is 0 and present", "[video]\nfullscreen = 3\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fullscreen); EXPECT_EQ(s.fullscreen, 0u); }},
        {"fullscreen -1 is 0 and present", "[video]\nfullscreen = -1\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fullscreen); EXPECT_EQ(s.fullscreen, 0u); }},
        {"fullscreen 2", "[video]\nfullscreen = 2\n", [](const UserSettings& s) { EXPECT_EQ(s.fullscreen, 2u); }},
        {"renderer names are exact", "[video]\nrenderer = \"Vulkan\"\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_renderer); EXPECT_EQ(s.renderer, 1); }},
        {"renderer software", "[video]\nrenderer = \"software\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_renderer); EXPECT_EQ(s.renderer, 0); }},
        {"vsync ON is ignored", "[video]\nvsync = \"ON\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_vsync); }},
        {"vsync off is 0", "[video]\nvsync = \"off\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_vsync); EXPECT_EQ(s.vsync, 0); }},
        {"vsync vsync, adaptive, vrr", "[video]\nvsync = \"adaptive\"\n", [](const UserSettings& s) { EXPECT_EQ(s.vsync, -1); }},
        {"vsync vrr", "[video]\nvsync = \"vrr\"\n", [](const UserSettings& s) { EXPECT_EQ(s.vsync, 2); }},
        {"frame_interpolation_fps 60 is absent", "[video]\nframe_interpolation_fps = 60\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"frame_interpolation_fps 0", "[video]\nframe_interpolation_fps = 0\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_frame_interpolation_fps); EXPECT_EQ(s.frame_interpolation_fps, 0); }},
        {"frame_interpolation_fps 90", "[video]\nframe_interpolation_fps = 90\n",
         [](const UserSettings& s) { EXPECT_EQ(s.frame_interpolation_fps, 90); }},
        {"frame_interpolation_fps -1 is absent", "[video]\nframe_interpolation_fps = -1\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"fov_scale accepts an integer", "[video]\nfov_scale = 2\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fov_scale); EXPECT_EQ(s.fov_scale, 2.0); }},
        {"a boolean key refuses an integer", "[video]\nauto_skip_fmv = 1\nfast_boot = true\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_auto_skip_fmv); EXPECT_TRUE(s.fast_boot); }},
        {"turbo_loads is kept when read", "[video]\nturbo_loads = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_turbo_loads); EXPECT_TRUE(s.turbo_loads); }},
        {"aspect_ratio 16:9", "[video]\naspect_ratio = \"16:9\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_aspect_ratio); EXPECT_EQ(s.aspect_width, 16); EXPECT_EQ(s.aspect_height, 9); }},
        {"aspect_ratio blanks before the numbers", "[video]\naspect_ratio = \" 21: 9\"\n",
         [](const UserSettings& s) { EXPECT_EQ(s.aspect_width, 21); EXPECT_EQ(s.aspect_height, 9); }},
        {"linear_filtering off", "[video]\nlinear_filtering = false\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_linear_filtering); EXPECT_FALSE(s.linear_filtering); }},
        {"linear_filtering refuses an integer", "[video]\nlinear_filtering = 0\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_linear_filtering); EXPECT_TRUE(s.linear_filtering); }},
        {"volume 40", "[audio]\nvolume = 40\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_volume); EXPECT_EQ(s.volume, 40u); }},
        {"volume 0", "[audio]\nvolume = 0\n", [](const UserSettings& s) { EXPECT_EQ(s.volume, 0u); }},
        {"volume 101 is refused", "[audio]\nvolume = 101\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_volume); EXPECT_EQ(s.volume, 100u); }},
        {"volume -1 is refused", "[audio]\nvolume = -1\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_volume); }},
        {"volume as text is refused", "[audio]\nvolume = \"40\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_volume); }},
        {"aspect_ratio 32:18 is kept unreduced", "[video]\naspect_ratio = \"32:18\"\n",
         [](const UserSettings& s) { EXPECT_EQ(s.aspect_width, 32); EXPECT_EQ(s.aspect_height, 18); }},
    });
    // Blanks before a number are accepted in the rows above, but the trailing blank in "16:9 " is
    // not, and neither is text after the second number. 5:4 and 33:9 are well formed and are
    // refused for their values.
    for (const char* bad : {"5:4", "33:9", "0:1", "100:50", "16/9", "16:9 ", "16:9:1", ":9", "16:"}) {
        SCOPED_TRACE(bad);
        const UserSettings s = load_text(std::string("[video]\naspect_ratio = \"") + bad + "\"\n");
        EXPECT_FALSE(s.has_aspect_ratio);
        // Both halves must stay at 4:3. For "16:" this shows that a first number already parsed is
        // not stored when the second is missing.
        EXPECT_EQ(s.aspect_width, 4);
        EXPECT_EQ(s.aspect_height, 3);
    }
}

//---- [hotkeys], [launcher], [netplay] --------------------------------------------------------
TEST(SettingsRead, HotkeyLauncherNetplayRows)
{
    // The speed is rounded to one decimal, so 2.25 becomes 2.3. The range is checked before the
    // rounding: 5.01 would round to an allowed 5.0 and is refused all the same. A nan is refused
    // too, although it compares false against both bounds.
    run({
        {"fast_forward_speed 2.25 reads 2.3", "[hotkeys]\nfast_forward_speed = 2.25\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fast_forward_speed); EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.3); }},
        {"fast_forward_speed 5 (integer)", "[hotkeys]\nfast_forward_speed = 5\n",
         [](const UserSettings& s) { EXPECT_EQ(s.fast_forward_speed, 5.0); }},
        {"fast_forward_speed 0.5 is refused", "[hotkeys]\nfast_forward_speed = 0.5\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); EXPECT_EQ(s.fast_forward_speed, 4.0); }},
        {"fast_forward_speed 5.01 is refused", "[hotkeys]\nfast_forward_speed = 5.01\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"fast_forward_speed nan is refused", "[hotkeys]\nfast_forward_speed = nan\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"hotkey code limit", "[hotkeys]\nrewind_pad = 2098151\nsave_state_menu_pad = 2098152\nfast_forward_pad = -1\n",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.has_rewind_pad);
             // 2098151 is the highest code accepted and the next number is dropped. The -1 must be
             // dropped as well, as it would turn into a huge code if it were converted to unsigned
             // first.
             EXPECT_EQ(s.rewind_pad, 2098151u);
             EXPECT_FALSE(s.has_save_state_menu_pad);
             EXPECT_FALSE(s.has_fast_forward_pad);
         }},
        {"fast_forward_mode toggle; Hold is ignored", "[hotkeys]\nfast_forward_mode = \"toggle\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fast_forward_mode); EXPECT_TRUE(s.fast_forward_mode); }},
        {"fast_forward_mode Hold", "[hotkeys]\nfast_forward_mode = \"Hold\"\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_mode); }},
        {"skip_launcher", "[launcher]\nskip_launcher = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_skip_launcher); EXPECT_TRUE(s.skip_launcher); }},
        {"an empty player_name is absent", "[netplay]\nplayer_name = \"\"\nlobby_url = \"wss://x\"\n",
         [](const UserSettings& s) {
             // The empty name counts as not set, and the key after it is still read.
             EXPECT_FALSE(s.has_player_name);
             EXPECT_TRUE(s.has_lobby_url);
             EXPECT_EQ(s.lobby_url, "wss://x");
         }},
    });
}

//---- [bios], [disc], [memcard], [localization], [quillomb_timing] ---------------------------
TEST(SettingsRead, PathAndTimingRows)
{
    // Empty text means different things here: an empty BIOS path is a choice and sets its flag,
    // while an empty card path counts as absent. A disc number below 1 is raised to 1 and counts
    // as present, so 0 and -3 both give 1.
    run({
        {"paths are kept as written", "[bios]\npath = \"bios/scph.bin\"\n[disc]\npath = \"C:/games/g.cue\"\n",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.has_bios_path);
             // The relative path comes back as it stands in the file, not joined to the folder of
             // settings.toml, so a caller has to resolve it.
             EXPECT_EQ(s.bios_path, fs::path("bios/scph.bin"));
             EXPECT_EQ(s.disc_path, fs::path("C:/games/g.cue"));
         }},
        {"an empty BIOS path is the bundled BIOS chosen", "[bios]\npath = \"\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_bios_path); EXPECT_TRUE(s.bios_path.empty()); }},
        {"selected 0 is 1", "[disc]\nselected = 0\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_disc_selected); EXPECT_EQ(s.disc_selected, 1); }},
        {"selected -3 is 1", "[disc]\nselected = -3\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_disc_selected); EXPECT_EQ(s.disc_selected, 1); }},
        {"selected 2", "[disc]\nselected = 2\n", [](const UserSettings& s) { EXPECT_EQ(s.disc_selected, 2); }},
        {"an empty card1 is absent", "[memcard]\ncard1 = \"\"\ncard2 = \"b.mcd\"\nenable1 = false\n",
         [](const UserSettings& s) {
             EXPECT_FALSE(s.has_card1);
             EXPECT_EQ(s.card2, fs::path("b.mcd"));
             // The flag says that the key was in the file, whatever its value, so enable1 = false
             // is present and false while enable2 is simply absent.
             EXPECT_TRUE(s.has_enable1);
             EXPECT_FALSE(s.enable1);
             EXPECT_FALSE(s.has_enable2);
         }},
        {"language", "[localization]\nlanguage = \"fr\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_language); EXPECT_EQ(s.language, "fr"); }},
        {"extra_early 61 is refused, 60 accepted", "[quillomb_timing]\nextra_early = 61\nextra_late = 60\n",
         [](const UserSettings& s) {
             // Each key is judged alone: refusing 61 for one does not affect the 60 accepted for
             // the other.
             EXPECT_FALSE(s.has_extra_early);
             EXPECT_TRUE(s.has_extra_late);
             EXPECT_EQ(s.extra_late, 60u);
         }},
        {"mode MEDIUM is stored as medium", "[quillomb_timing]\nmode = \"MEDIUM\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_timing_mode); EXPECT_EQ(s.timing_mode, "medium"); }},
        {"an unknown mode is ignored", "[quillomb_timing]\nmode = \"hard\"\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_timing_mode); EXPECT_EQ(s.timing_mode, "stock"); }},
    });
}

//---- [controller] ---------------------------------------------------------------------------
TEST(SettingsRead, ControllerRows)
{
    using VandroselV4::kDzFields;
    using VandroselV4::kDzFlags;
    // The shared deadzone fills the ports that have no value of their own, and the order of the
    // keys in the file does not matter. An explicit mode also beats the older style of switch:
    // with p1_analog = false and p1_mode = "analog" the result is 1, while the switch alone gives
    // 2.
    run({
        {"the shared deadzone fills every port", "[controller]\ndeadzone = 4000\n",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.has_deadzone);
             for (size_t p = 0; p < 5; ++p) {
                 // The arrays hold pointers to members, indexed by port number minus one. The flag
                 // of each port is set although the file names the shared key alone, so a port
                 // flag does not prove that the port had its own line.
                 EXPECT_TRUE(s.*kDzFlags[p]) << p;
                 EXPECT_EQ(s.*kDzFields[p], 4000u) << p;
             }
         }},
        {"a port's own deadzone wins (after)", "[controller]\ndeadzone = 4000\np2_deadzone = 100\n",
         [](const UserSettings& s) {
             EXPECT_EQ(s.p2_deadzone, 100u);
             EXPECT_EQ(s.p1_deadzone, 4000u);
             EXPECT_EQ(s.p5_deadzone, 4000u);
         }},
        {"a port's own deadzone wins (before)", "[controller]\np2_deadzone = 100\ndeadzone = 4000\n",
         [](const UserSettings& s) { EXPECT_EQ(s.p2_deadzone, 100u); EXPECT_EQ(s.p3_deadzone, 4000u); }},
        {"deadzone 32768 is refused, 32767 accepted", "[controller]\ndeadzone = 32768\np4_deadzone = 32767\n",
         [](const UserSettings& s) {
             // A refused shared value reaches no port, so port 1 stays unset, and port 4 keeps the
             // 32767 from its own key.
             EXPECT_FALSE(s.has_deadzone);
             EXPECT_FALSE(s.has_p1_deadzone);
             EXPECT_EQ(s.p4_deadzone, 32767u);
         }},
        {"the mode key wins over the analog key", "[controller]\np1_analog = false\np1_mode = \"analog\"\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_p1_mode); EXPECT_EQ(s.p1_mode, 1); }},
        {"analog false alone is digital", "[controller]\np1_analog = false\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_p1_mode); EXPECT_EQ(s.p1_mode, 2); }},
        {"Hybrid is analog", "[controller]\np3_mode = \"Hybrid\"\np4_mode = \"Joystick\"\np5_mode = \"DIGITAL\"\n",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.has_p3_mode);
             // Hybrid and Joystick both end as mode 1, so a saved file cannot give the old word
             // back.
             EXPECT_EQ(s.p3_mode, 1);
             EXPECT_TRUE(s.has_p4_mode);
             EXPECT_EQ(s.p4_mode, 1);
             EXPECT_EQ(s.p5_mode, 2);
         }},
        {"devices and switches", "[controller]\np2_device = \"gamepad:0\"\np3_device = \"\"\nmultitap = false\n"
                                 "jogcon_force_feedback = true\n",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.has_p2_device);
             EXPECT_EQ(s.p2_device, "gamepad:0");
             EXPECT_FALSE(s.has_p3_device);
             // The empty device name is treated as absent, which leaves the default text "none"
             // rather than an empty string.
             EXPECT_EQ(s.p3_device, "none");
             EXPECT_TRUE(s.has_multitap);
             EXPECT_FALSE(s.multitap);
             EXPECT_FALSE(s.has_multitap_analog);
             EXPECT_TRUE(s.jogcon_force_feedback);
         }},
    });
}

TEST(SettingsRead, PadModeNames)
{
    using VandroselV4::pad_mode_from_settings_string;
    // The second argument is what comes back for an unknown name. 7 is neither analog (1) nor
    // digital (2), so a match cannot be confused with the fallback.
    EXPECT_EQ(pad_mode_from_settings_string("ANALOG", 7), 1);
    EXPECT_EQ(pad_mode_from_settings_string("hybrid", 7), 1);
    EXPECT_EQ(pad_mode_from_settings_string("Digital", 7), 2);
    EXPECT_EQ(pad_mode_from_settings_string("dualshock", 7), 7);
    EXPECT_STREQ(VandroselV4::pad_mode_to_string(2), "digital");
    // Mode 0 also prints as "analog", and that word reads back as 1, so writing a mode and reading
    // it again does not preserve a 0.
    EXPECT_STREQ(VandroselV4::pad_mode_to_string(0), "analog");
}

}  // namespace
