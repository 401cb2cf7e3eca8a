// launcher_window_logic_test.cpp - the window's pure sizing and metrics,
// the native pickers over a fake dialog backend and the self-test, the
// automation script over a fake event sink, and the launcher's gamepads on
// SDL's virtual joysticks.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/launcher_debug.h"
#include "core/launcher_input.h"
#include "core/launcher_model.h"
#include "core/launcher_platform.h"
#include "core/native_dialogs.h"
#include "launcher_test_support.h"

using host_test::ScopedEnv;

//---- sizing ---------------------------------------------------------------------------------------------------
TEST(LauncherWindowFit, RequestsAreFittedToTheUsableArea)
{
    // A margin of 64 comes off the height and the 1100:880 shape is kept: 720 - 64 = 656, and 656
    // * 1100 / 880 = 820. For 768 the height is 704 and the width 880. 1040 leaves 976, enough for
    // the full request. An area too narrow to use, or one of 0 x 0, returns the request unchanged.
    const struct {
        int area_w, area_h, w, h;
    } cases[] = {
        {1280, 720, 820, 656}, {1920, 1040, 1100, 880}, {1024, 768, 880, 704}, {64, 1000, 1100, 880}, {0, 0, 1100, 880},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.area_w) + "x" + std::to_string(c.area_h));
        int w = 0, h = 0;
        launcher_fit_window(1100, 880, c.area_w, c.area_h, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(LauncherWindowFit, ForcedScaleOverridesOnlyInItsRange)
{
    // A forced scale out of range ("6") or not a number ("abc") is ignored and the display's scale
    // counts. A display scale of 0 is taken as 1, as the unset case shows.
    const struct {
        const char* force;
        float       display, ui;
    } cases[] = {{"1.5", 1.0f, 1.5f}, {"6", 1.0f, 1.0f}, {"abc", 1.0f, 1.0f}, {"2", 0.0f, 2.0f}, {nullptr, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.force != nullptr ? c.force : "(unset)");
        const LauncherMetrics m = launcher_compute_metrics(1100, 880, 1100, 880, c.display, c.force);
        EXPECT_FLOAT_EQ(m.ui_scale, c.ui);
    }
    // A platform that reports a high-density window in pixels keeps the logical size.
    const LauncherMetrics hi = launcher_compute_metrics(2200, 1760, 2200, 1760, 2.0f, nullptr);
    // 2200 / 2.0 = 1100 and 1760 / 2.0 = 880. Both pairs of sizes passed in are equal, so the
    // pixel ratio of 2 has to come from the display scale and not from their quotient.
    EXPECT_EQ(hi.logical_width, 1100);
    EXPECT_EQ(hi.logical_height, 880);
    EXPECT_FLOAT_EQ(hi.pixel_ratio, 2.0f);
}

//---- pickers --------------------------------------------------------------------------------------------------
namespace {
// What the fake backend answers and what it has seen. result is 1 for a chosen file, 0 for a
// cancel and -1 for a dialog that could not be shown. count_seen starts at -1 so that "never
// shown" differs from "shown with no filters".
struct FakeDialogs {
    int         result = 1;
    std::string answer;
    int         shown = 0;
    int         count_seen = -1;
    std::vector<std::string> warnings;
};
// The backend's functions take no context argument, so their shared state has to be global.
FakeDialogs g_dialogs;
int  fake_available(void) { return 1; }
int  fake_show(LauncherDialogKind, const char* title, const char*, const char* const*, int count, const char*,
               char* out, size_t size)
{
    (void)title;
    g_dialogs.shown++;
    g_dialogs.count_seen = count;
    // out is written only for a chosen file. After a cancel or an error, whatever the caller finds
    // in its buffer was put there by the launcher's own code.
    if (g_dialogs.result == 1) std::snprintf(out, size, "%s", g_dialogs.answer.c_str());
    return g_dialogs.result;
}
// Title and text are joined by a bar, so one comparison checks both.
void fake_warn(const char* title, const char* text) { g_dialogs.warnings.push_back(std::string(title) + "|" + text); }

class LauncherPickers : public testing::Test {
protected:
    void SetUp() override
    {
        // Start from fresh defaults, since the global keeps the counts and warnings of the test
        // before.
        g_dialogs = FakeDialogs{};
        // Static, so the table still exists when the test body opens a dialog after SetUp has
        // returned.
        static const LauncherDialogBackend fake{fake_available, fake_show, fake_warn};
        launcher_dialogs_set_backend(&fake);
    }
    void TearDown() override { launcher_dialogs_set_backend(nullptr); }
};
}  // namespace

TEST_F(LauncherPickers, TheFilterChecksTheLastExtension)
{
    static const char* const cue[] = {"*.cue"};
    static const char* const bin_any[] = {"*.bin", "*"};
    static const char* const targz[] = {"*.tar.gz"};
    // Only the part after the file name's last dot is compared. "x.tar.gz" therefore offers ".gz",
    // which does not match "*.tar.gz", and the dot in the folder "disc.old" does not count. "*"
    // accepts any file.
    const struct {
        const char*        why;
        const char* const* patterns;
        int                count;
        const char*        file;
        int                result;
    } cases[] = {
        {"case ignored", cue, 1, "/g/Game.CUE", 1},
        {"another extension", cue, 1, "/g/game.bin", 0},
        {"no dot at all", cue, 1, "/g/cue", 0},
        {"any file", bin_any, 2, "/g/x.iso", 1},
        {"a double extension", targz, 1, "/g/x.tar.gz", 0},
        {"a dot only in a folder", cue, 1, "/g/disc.old/image", 0},
        {"no check for a negative count", cue, -3, "/g/game.bin", 1},
    };
    const std::string warning =
        "Select disc|That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
        "PlayStation discs, select the .cue sheet).";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_dialogs.warnings.clear();
        g_dialogs.answer = c.file;
        // Filled beforehand so that the comparison below shows a refused pick empties the buffer
        // and does not merely leave it alone.
        char buf[512] = "junk";
        EXPECT_EQ(launcher_try_pick_file("Select disc", c.patterns, c.count, "Discs", buf, sizeof buf), c.result);
        EXPECT_STREQ(buf, c.result == 1 ? c.file : "");
        EXPECT_EQ(g_dialogs.warnings.size(), c.result == 1 ? 0u : 1u);
        // The size check above does not end the test when it fails, so the first element is read
        // only if there is one.
        if (c.result == 0 && !g_dialogs.warnings.empty()) {
            EXPECT_EQ(g_dialogs.warnings[0], warning);
        }
    }
    // Rests on the table's order: the case with count -3 is the last one shown.
    EXPECT_EQ(g_dialogs.count_seen, 0);   // a negative count reaches the dialog as 0
}

TEST_F(LauncherPickers, MissingBuffersCancelsAndDialogErrors)
{
    char buf[64];
    // A size of 0 and a null buffer are both turned down before any dialog opens, which the count
    // of 0 below confirms.
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf, 0), -1);
    EXPECT_EQ(launcher_try_pick_folder(nullptr, nullptr, 64), -1);
    EXPECT_EQ(g_dialogs.shown, 0);
    g_dialogs.result = 0;
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, buf, sizeof buf), 0);
    // The bool forms fold the three results into two: a cancel and an error both come back as
    // false, and only the try forms keep them apart.
    EXPECT_FALSE(launcher_pick_rom(buf, sizeof buf));
    g_dialogs.result = -1;   // the dialog could not be shown: the views fall back to their browser
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(launcher_try_pick_folder_in("F", "/start", buf, sizeof buf), -1);
    // Neither the declaration nor the fake writes to buf here, so the empty text comes from the
    // launcher.
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(launcher_pick_folder("F", buf, sizeof buf));
}

TEST(LauncherPickerSelfTest, RunsOnlyWhenAskedAndNamesTheFallback)
{
    // An empty value, "0" and "false" all count as off, and the self-test then returns 0 without
    // running.
    for (const char* off : {"", "0", "false"}) {
        ScopedEnv env("MORVEX_UI_PICKER_SELFTEST", off);
        EXPECT_EQ(launcher_file_picker_selftest(), 0) << off;
    }
    // This machine has neither the desktop portal nor zenity.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    ScopedEnv path("PATH", "/nonexistent");
    // SDL's dummy driver lets the video subsystem start on a machine without a display. The hint
    // has to be set before that start.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    ScopedEnv on("MORVEX_UI_PICKER_SELFTEST", "1");
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // 1 says that the self-test ran, not that a picker was found: the output below reports none
    // available and the built-in browser as fallback.
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // Taken only to end the capture; the test makes no claim about stderr.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
                   "[picker-selftest] builtin_fallback=yes\n");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

//---- automation -----------------------------------------------------------------------------------------------
namespace {
std::vector<SDL_Event> g_events;
bool                   sink(SDL_Event* e)
{
    // A shallow copy: the text of a text event is a pointer to storage this list does not own, so
    // a test reads it right after the step that sent it.
    g_events.push_back(*e);
    return true;
}

// Runs automation scripts against a real model, with the events caught by sink instead of going to
// SDL. The script's state is global, so both ends of a test reset it.
class LauncherScript : public launcher_test::ModelWorld {
protected:
    void SetUp() override
    {
        // Must come first: it zeroes settings_ and info_ and changes to the scratch folder, all of
        // which init() relies on.
        ModelWorld::SetUp();
        g_events.clear();
        launcher_debug_reset();
        launcher_debug_set_event_sink(sink);
        init();
    }
    void TearDown() override
    {
        launcher_debug_set_event_sink(nullptr);
        launcher_debug_reset();
        ModelWorld::TearDown();
    }
    // Sets the script for the length of the call, has it parsed, and returns what the parser wrote
    // to stderr. It does not rewind: a test that loads another script to run from its beginning
    // calls launcher_debug_reset() first.
    std::string load(const char* script)
    {
        ScopedEnv env("DOD_SCRIPT", script);
        testing::internal::CaptureStderr();
        launcher_debug_init();
        return testing::internal::GetCapturedStderr();
    }
    // One step stands for one frame and takes at most one command, so the tests can count commands
    // by steps.
    void steps(int n)
    {
        for (int i = 0; i < n; i++) launcher_debug_step(&platform_, &m_);
    }
    LauncherPlatform platform_;
};
}  // namespace

TEST_F(LauncherScript, ParsingKeepsSixtyFourCommands)
{
    std::string script;
    for (int i = 0; i < 70; i++) script += "  wait:0;";
    // Seventy go in and 64 are kept. The log gives the kept number and says nothing of the six
    // dropped.
    EXPECT_EQ(load(script.c_str()), "[dbg] script: 64 commands\n");
    EXPECT_EQ(launcher_debug_command_count(), 64);
    launcher_debug_reset();
    // Empty parts are no commands, so a script of separators alone is not active and logs nothing.
    EXPECT_EQ(load(";;;"), "");
    EXPECT_EQ(launcher_debug_active(), 0);
}

TEST_F(LauncherScript, CommandsTakeTheirArgumentsOrDoNothing)
{
    load("player:12;player:-3;padbutton:32;padaxis:6,0;padaxis:0,40000;padbutton:3;padaxis:1,-25000;view:settings;"
         "view:nowhere;bogus");
    steps(1);
    // Player numbers are held to 0..7: 12 becomes 7, and -3 becomes 0 in the next step.
    EXPECT_EQ(m_.config_player, 7);
    steps(1);
    EXPECT_EQ(m_.config_player, 0);
    // Button 32, axis 6 and the value 40000 are out of range (SDL has axes 0 to 5 and 16-bit
    // signed values). Each still uses up its step.
    steps(3);
    EXPECT_TRUE(g_events.empty());   // consumed without an event
    steps(1);
    // One padbutton command sends the press and the release in the same step.
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].type, SDL_EVENT_GAMEPAD_BUTTON_DOWN);
    EXPECT_EQ(g_events[0].gbutton.which, 42u);
    EXPECT_EQ(g_events[0].gbutton.button, 3);
    EXPECT_EQ(g_events[1].type, SDL_EVENT_GAMEPAD_BUTTON_UP);
    steps(1);
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[2].gaxis.axis, 1);
    EXPECT_EQ(g_events[2].gaxis.value, -25000);
    // view:settings selects view 1, and the unknown view:nowhere leaves it there.
    steps(2);
    EXPECT_EQ(m_.view, 1);
    testing::internal::CaptureStderr();
    steps(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] unknown command: bogus\n");
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_STAY);
    steps(1);   // one step after the last command the launcher closes
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_CLOSE);
}

TEST_F(LauncherScript, KeysTextAndWaits)
{
    // 254 letters and 2 bytes make 256. A cut at 255 would keep half of the last letter, so the
    // whole letter is dropped and 254 bytes remain.
    const std::string long_text = std::string(254, 'a') + "\xC3\xA9";   // a two-byte letter across byte 255
    load(("key:K;key:escape;key:NoSuchKey;wait:2;text:" + long_text).c_str());
    steps(1);
    // Each known key adds two events, the press first. Escape therefore starts at index 2, and the
    // unknown key leaves the list at four.
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].key.key, SDLK_K);
    EXPECT_EQ(g_events[0].key.scancode, SDL_SCANCODE_K);
    EXPECT_TRUE(g_events[0].key.down);
    steps(1);
    EXPECT_EQ(g_events[2].key.key, SDLK_ESCAPE);
    testing::internal::CaptureStderr();
    steps(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] unknown key: NoSuchKey\n");
    // wait:2 takes three steps: one to read the command and two to count down. The text is sent in
    // the fourth.
    steps(1);   // wait:2
    steps(2);   // two frames only count down
    EXPECT_EQ(g_events.size(), 4u);
    steps(1);
    ASSERT_EQ(g_events.size(), 5u);
    EXPECT_EQ(g_events[4].type, SDL_EVENT_TEXT_INPUT);
    EXPECT_EQ(std::string(g_events[4].text.text), std::string(254, 'a'));
}

TEST_F(LauncherScript, WithoutAModelOnlyModelFreeCommandsRun)
{
    load("wait:1;view:settings;quit");
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);   // wait:1 runs
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);   // counts down
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 0);   // view: waits for the model
    // Still at view:settings: a command that needs the model is kept, not skipped, until a step
    // brings one.
    EXPECT_EQ(launcher_debug_command_index(), 1);
    steps(1);
    EXPECT_EQ(m_.view, 1);
    EXPECT_EQ(launcher_debug_step_pending(&platform_), 1);   // quit ends it

    // A second start keeps the index: the finished script closes at once.
    load("wait:1;view:settings;quit");
    // Three commands, index 3: loading the same script again does not run it from the beginning.
    EXPECT_EQ(launcher_debug_command_index(), 3);
    // Set back so that the close expected below can come only from the next step.
    m_.exit_action = LAUNCHER_EXIT_STAY;
    steps(1);
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_CLOSE);
}

TEST_F(LauncherScript, PlayFollowsTheFootersRules)
{
    // The profile has to be filled before init(), which hands info_ to the model; the init() in
    // SetUp saw it zeroed.
    psx_profile();
    const std::string disc = (work() / "game.cue").string();
    host_test::write_file(disc, "x");
    init(disc.c_str());
    load("play");
    steps(1);
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_PLAY);

    // Without the reset the index would stay past the finished script, and the next "play" would
    // not run.
    launcher_debug_reset();
    init(nullptr);   // no medium
    load("play");
    testing::internal::CaptureStderr();
    steps(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] play refused\n");
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_STAY);

    launcher_debug_reset();
    // The path goes into settings_ before init() so that the model starts with it. No file of that
    // name is created.
    std::snprintf(settings_.bios_path, sizeof settings_.bios_path, "%s", (work() / "no-bios.bin").string().c_str());
    init(disc.c_str());   // a BIOS that cannot be used: PLAY asks first
    load("play");
    testing::internal::CaptureStderr();
    steps(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] play: BIOS prompt\n");
    EXPECT_TRUE(m_.bios_play_prompt_open);
}

//---- gamepads -------------------------------------------------------------------------------------------------
namespace {
// Pads here are SDL virtual joysticks, so the launcher's polling runs against the real SDL without
// hardware.
class LauncherGamepads : public testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) << SDL_GetError();
    }
    void TearDown() override
    {
        // The launcher lets go of its pads before the subsystem they belong to is shut down.
        for (SDL_JoystickID id : ids_) SDL_DetachVirtualJoystick(id);
        launcher_input_shutdown();
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR);
    }
    // Adds a virtual pad with a full set of axes and buttons, with a gyro on request, and returns
    // its SDL id. Tests with several pads give each its own product number.
    SDL_JoystickID attach(uint16_t product, bool gyro = false)
    {
        static const SDL_VirtualJoystickSensorDesc kGyro = {SDL_SENSOR_GYRO, 100.0f};
        SDL_VirtualJoystickDesc d;
        // Clears the description and stores its size as the version SDL checks, so it must come
        // before the fields are filled in.
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        d.vendor_id = 0x1234;
        d.product_id = product;
        d.name = "Launcher Test Pad";
        if (gyro) {
            d.nsensors = 1;
            d.sensors = &kGyro;
        }
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
        EXPECT_NE(id, 0u) << SDL_GetError();
        ids_.push_back(id);
        // Lets SDL process the new device, so that the next poll can find it.
        SDL_UpdateGamepads();
        return id;
    }
    // Pads that TearDown still has to detach. A test that detaches them itself clears the list, or
    // they would be detached twice.
    std::vector<SDL_JoystickID> ids_;
};
}  // namespace

TEST_F(LauncherGamepads, PadsAreListedOpenedOnceAndClosedWhenGone)
{
    const SDL_JoystickID id = attach(0x0001);
    LauncherPadInfo pads[8];
    testing::internal::CaptureStderr();
    // Stops the test on failure, since pads[0] is read below and holds nothing without a pad.
    ASSERT_EQ(launcher_input_poll(pads, 8, false), 1);
    EXPECT_EQ(launcher_input_poll(pads, 8, false), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pads[0].instance_id, id);
    EXPECT_STREQ(pads[0].name, "Launcher Test Pad");
    // rfind from position 0 tests for a prefix; the mapping text that follows is left open.
    EXPECT_EQ(err.rfind("[launcher] gamepad opened: id=" + std::to_string(id) + " name=\"Launcher Test Pad\" guid=" +
                            pads[0].guid + " mapping=\"",
                        0),
              0u)
        << err;
    // The first message has these words at position 11, so a hit from 30 on would mean that the
    // second poll opened the pad again.
    EXPECT_EQ(err.find("gamepad opened", 30), std::string::npos);   // once

    // The test needs a joystick handle of its own to move the virtual axes and buttons.
    SDL_Joystick* joy = SDL_OpenJoystick(id);
    SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_LEFTX, 8000);
    SDL_UpdateGamepads();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
    // Just inside the limit, as 8000 already counts as moved. The pad is then kept from rest by
    // the button alone, and is at rest once that is released.
    SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_LEFTX, -7999);
    SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_UpdateGamepads();
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 1u << SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
    SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_SOUTH, false);
    SDL_UpdateGamepads();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
    SDL_CloseJoystick(joy);

    SDL_DetachVirtualJoystick(id);
    ids_.clear();
    SDL_UpdateGamepads();
    EXPECT_EQ(launcher_input_poll(pads, 8, false), 0);
    // An id that is no longer open reads as no buttons held and at rest, not as an error.
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);   // freed
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
}

TEST_F(LauncherGamepads, NinePadsFillEightSlotsAndTheGyroIsRead)
{
    for (int i = 0; i < 9; i++) attach(static_cast<uint16_t>(0x100 + i));
    LauncherPadInfo pads[8];
    testing::internal::CaptureStderr();
    // The launcher's own limit of eight holds even when the caller allows twelve; the ninth pad is
    // left out.
    EXPECT_EQ(launcher_input_poll(pads, 12, false), 8);
    testing::internal::GetCapturedStderr();
    // Gives up the eight open pads so that the gyro pad below starts with free slots.
    launcher_input_shutdown();
    for (SDL_JoystickID id : ids_) SDL_DetachVirtualJoystick(id);
    ids_.clear();
    SDL_UpdateGamepads();

    const SDL_JoystickID id = attach(0x0200, true);
    testing::internal::CaptureStderr();
    launcher_input_poll(pads, 8, true);   // enables the sensor
    SDL_Joystick* joy = SDL_OpenJoystick(id);
    const float v[3] = {0.25f, -0.5f, 1.75f};
    // Sent only after the first poll, because SDL drops readings of a sensor that is not enabled.
    // The poll that follows picks the values up.
    SDL_SendJoystickVirtualSensorData(joy, SDL_SENSOR_GYRO, 1, v, 3);
    SDL_UpdateGamepads();
    ASSERT_EQ(launcher_input_poll(pads, 8, true), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(pads[0].gyro_valid, 1);
    // The three values differ, so 1.75 shows that the third axis is the one reported.
    EXPECT_FLOAT_EQ(pads[0].gyro, 1.75f);
    SDL_CloseJoystick(joy);
}

TEST(LauncherCapture, DropsAlphaAndTurnsRowsOver)
{
    // 3 x 2 RGBA, bottom row first as GL reads it.
    uint8_t px[3 * 2 * 4];
    // Pixel i holds 10i, 10i + 1 and 10i + 2, so every byte tells its pixel and channel. The
    // largest is 52, and a stray alpha byte of 0xEE would stand out.
    for (int i = 0; i < 6; i++) {
        px[4 * i] = static_cast<uint8_t>(10 * i);
        px[4 * i + 1] = static_cast<uint8_t>(10 * i + 1);
        px[4 * i + 2] = static_cast<uint8_t>(10 * i + 2);
        px[4 * i + 3] = 0xEE;
    }
    launcher_rgba_to_rgb_flipped(px, 3, 2);
    // The conversion works in place: pixels 3, 4 and 5, the second row in memory, come first, then
    // 0, 1 and 2. Of the 24 bytes only the first 18 carry the result, and only those are compared.
    const uint8_t expected[18] = {30, 31, 32, 40, 41, 42, 50, 51, 52, 0, 1, 2, 10, 11, 12, 20, 21, 22};
    EXPECT_EQ(std::memcmp(px, expected, sizeof expected), 0);
}
