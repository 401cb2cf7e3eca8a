// launcher_input_test.cpp - the players' sources and the binding captures,
// the bindings controller over the PS1 stores, and the remembered
// controllers of the PS1 and SNES profiles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "binds/launcher_binds.h"
#include "binds/psx_binds.h"
#include "binds/psx_pad_binds.h"
#include "core/launcher_input.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_model_saves.h"
#include "launcher_test_support.h"

using host_test::slurp;
using host_test::write_file;
using launcher_test::ModelWorld;
namespace fs = std::filesystem;

namespace {

// Drives the input side of the launcher model: player sources, key and pad captures, and the
// bindings kept in files. The fixture describes a PS1 game with eight players, mouse, gyro and
// four host shortcuts. Tests of the bindings load them from files first, then give players a
// source, let the launcher_binds functions read or write the stores, and compare the model's
// labels and settings with the file text. Model arrays count players from 0, while several
// launcher_binds calls count them from 1.
class LauncherInput : public ModelWorld {
protected:
    void SetUp() override
    {
        ModelWorld::SetUp();
        psx_profile();
        info_.max_players = 8;
        info_.mouse_supported = info_.gyro_supported = 1;
        info_.host_shortcut_count = 4;
        info_.host_shortcuts_supported = 1;
        info_.assist_pad_chord_shortcut = 2;
        settings_.mouse_sensitivity = 0.2f;
        // Comes last because the model works on its own copies of info_ and settings_. A test that
        // changes either record afterwards has to call init again.
        init();
    }
    void TearDown() override
    {
        // The recorded paths are held outside the model, so a new model does not clear them.
        // Without this call the next test could still point at this test's folder.
        launcher_binds_record_paths(nullptr, nullptr);
        ModelWorld::TearDown();
    }
    // Loads the bindings from files in the working folder.
    void load_binds()
    {
        kb_ = (work() / "keybinds.ini").string();
        cfg_ = (work() / "config.ini").string();
        // The config path goes before the key path. The pad store has no argument of its own: it
        // is input.ini in the folder of keybinds.ini.
        launcher_binds_load(&m_, cfg_.c_str(), kb_.c_str());
    }
    std::string kb_, cfg_;
};

// Builds the record of a connected controller. The braces zero the remaining fields, and snprintf
// cuts an overlong name or GUID to its field and still terminates it.
LauncherPadInfo pad(uint32_t id, const char* name, const char* guid)
{
    LauncherPadInfo p{};
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

// The last eight characters matter to the tests below: a controller without a usable name is
// labelled with them, here 00000001.
const char* const kGuidA = "03000000aaaa00000000000000000001";
const char* const kGuidB = "03000000bbbb00000000000000000002";

}  // namespace

TEST_F(LauncherInput, CaptureStartsLimitsAndMapAll)
{
    // The PS1 profile has buttons 0 to 23, so 24 is one too many. The call then answers 24 instead
    // of 1 and opens no capture.
    EXPECT_EQ(launcher_model_begin_capture(&m_, 24), 24);
    EXPECT_FALSE(m_.capture_active);
    LauncherModel bare;
    launcher_model_init(&bare, nullptr, nullptr, nullptr);
    // Without a profile the limit is 12 buttons: 12 is refused and 11 starts a capture.
    bare.profile = nullptr;
    EXPECT_EQ(launcher_model_begin_capture(&bare, 12), 12);
    EXPECT_EQ(launcher_model_begin_capture(&bare, 11), 1);

    ASSERT_EQ(launcher_model_begin_capture(&m_, 6), 1);
    launcher_model_set_captured_pad(&m_, 5);   // a key capture takes no pad value
    // Button 99 is out of range, so the open capture keeps button 6, yet it still turns from a key
    // capture into a pad capture.
    launcher_model_begin_pad_capture(&m_, 99);
    EXPECT_TRUE(m_.capture_pad);
    EXPECT_EQ(m_.capture_button, 6);
    launcher_model_set_captured_key(&m_, 14);   // a pad capture takes no key
    EXPECT_EQ(m_.settings.player_bindings[0].keys[6], 0);
    launcher_model_cancel_capture(&m_);

    // A keyboard player's map-all run: 24 key captures in the PS1 order.
    launcher_model_set_source(&m_, 0, 1, 0, nullptr, nullptr);
    // Each advance closes the current row and opens the next one without storing a key, so the
    // loop can collect the order of the rows alone.
    launcher_model_begin_map_all(&m_);
    std::vector<int> rows;
    for (int i = 0; i < 24; i++) {
        // An assertion that ends the test, so a run that stops early reports its row instead of
        // collecting stale buttons.
        ASSERT_TRUE(m_.capture_active) << i;
        EXPECT_FALSE(m_.capture_pad);
        rows.push_back(m_.capture_button);
        launcher_model_map_all_advance(&m_);
    }
    // The rows follow the order table, not the plain button numbers 0 to 23. The 24th advance
    // finds no further row and clears every capture flag.
    EXPECT_EQ(rows, std::vector<int>(kPsxGamepadBindOrder, kPsxGamepadBindOrder + 24));
    EXPECT_FALSE(m_.capture_active || m_.map_all_active || m_.capture_pad || m_.map_all_wait_rest);
    // A gamepad player without GUID gets key captures too.
    launcher_model_set_source(&m_, 0, 2, 0, nullptr, nullptr);
    launcher_model_begin_map_all(&m_);
    EXPECT_FALSE(m_.capture_pad);
    launcher_model_cancel_capture(&m_);
}

TEST_F(LauncherInput, SourcesPadTypesMouseGyroAssistAndSkip)
{
    // The slot is stored as the device number plus one, so 7 becomes 8. A null name falls back to
    // "Gamepad".
    launcher_model_set_source(&m_, 2, 2, 7, nullptr, kGuidA);
    EXPECT_STREQ(m_.pad_name[2], "Gamepad");
    EXPECT_EQ(m_.settings.player_pad_slot[2], 8);
    // The settings field called player_pad_name holds the GUID, while the name on screen is in
    // m_.pad_name. Mixing them up would break finding the controller again.
    EXPECT_STREQ(m_.settings.player_pad_name[2], kGuidA);
    // A name of 70 characters is cut to 63, which leaves room for the terminator.
    launcher_model_set_source(&m_, 2, 2, 7, std::string(70, 'n').c_str(), kGuidA);
    EXPECT_EQ(std::strlen(m_.pad_name[2]), 63u);

    launcher_model_set_source(&m_, 0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(m_.settings.pad_mode[0], 2);   // keyboard: D-Pad
    // A keyboard player is held at mode 2, so this request for mode 1 changes nothing. Becoming a
    // gamepad player below moves the mode to 1.
    launcher_model_set_pad_mode(&m_, 0, 1);
    EXPECT_EQ(m_.settings.pad_mode[0], 2);
    launcher_model_set_source(&m_, 0, 2, 3, "Pad", kGuidA);
    EXPECT_EQ(m_.settings.pad_mode[0], 1);

    // Values outside the range are moved to its nearest end: 2.0 becomes 0.5 and 0.001 becomes
    // 0.01. The gyro has a lower end of its own, 0.25.
    launcher_model_set_mouse_sensitivity(&m_, 2.0f);
    EXPECT_FLOAT_EQ(m_.settings.mouse_sensitivity, 0.5f);
    launcher_model_set_mouse_sensitivity(&m_, 0.001f);
    EXPECT_FLOAT_EQ(m_.settings.mouse_sensitivity, 0.01f);
    launcher_model_set_gyro_sensitivity(&m_, 0.1f);
    EXPECT_FLOAT_EQ(m_.settings.gyro_sensitivity, 0.25f);

    // An ordinary shortcut gets the button number plus one, so 3 gives 4 and 0 is left for a
    // refused button such as 32. The chord setting in info_ counts from 1, so its value 2 means
    // shortcut 1 here.
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&m_, 0, 3), 4);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&m_, 1, 3), 1008);   // the chord shortcut
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&m_, 0, 32), 0);
    // With false as the last argument this is a key capture, so the key set next lands in
    // assist_keys of the same index.
    launcher_model_begin_assist_capture(&m_, 2, false);
    launcher_model_set_captured_key(&m_, 59);
    EXPECT_EQ(m_.settings.assist_keys[2], 59);

    // Turning the skip on takes two steps: the request raises the pending flag, and the setting
    // changes on the confirm. A cancel leaves it at 0.
    launcher_model_request_skip_toggle(&m_);
    EXPECT_TRUE(m_.skip_confirm_pending);
    launcher_model_skip_cancel(&m_);
    EXPECT_EQ(m_.settings.skip_launcher, 0);
    launcher_model_request_skip_toggle(&m_);
    launcher_model_skip_confirm(&m_);
    EXPECT_EQ(m_.settings.skip_launcher, 1);
    launcher_model_request_skip_toggle(&m_);   // on: off without asking
    EXPECT_EQ(m_.settings.skip_launcher, 0);
    EXPECT_FALSE(m_.skip_confirm_pending);
}

// Players 3 to 8 keep a pad type of their own and have no dead zone in the
// settings: nothing set for them lands on player 2, and a profile saved or
// applied for them keeps the dead zone it holds.
TEST_F(LauncherInput, PlayersAboveTwoLeavePlayerTwoAlone)
{
    load_binds();
    launcher_model_set_source(&m_, 1, 2, 4, "Two", kGuidA);
    launcher_model_set_source(&m_, 4, 2, 5, "Five", kGuidB);
    // A known starting value for player 2. A write for player 5 or 7 that was clamped to the last
    // dead zone would replace this 30.
    m_.settings.deadzone[1] = 30;
    launcher_model_set_pad_mode(&m_, 1, 1);
    launcher_model_set_pad_mode(&m_, 4, 2);
    EXPECT_EQ(m_.settings.pad_mode[1], 1);
    EXPECT_EQ(m_.settings.pad_mode[4], 2);
    launcher_model_set_deadzone(&m_, 4, 70);
    launcher_model_deadzone_delta(&m_, 6, 5);
    EXPECT_EQ(m_.settings.deadzone[1], 30);
    // Index 1 itself still takes a new value, which shows that the two calls above were ignored
    // because of their player.
    launcher_model_set_deadzone(&m_, 1, 40);
    EXPECT_EQ(m_.settings.deadzone[1], 40);

    const char* path = launcher_binds_psx_pad_path();
    mui_psx_pad_binds_save_profile(path, kGuidB, "Five", 0, 25);
    // The saved profile holds 25. Applying it must leave player 2's dead zone at 40.
    launcher_binds_apply_psx_pad_profile(&m_, 4);
    EXPECT_EQ(m_.settings.deadzone[1], 40);
    // Players count from 1 here, so 5 is index 4 with kGuidB. It has no dead zone in the settings,
    // so the 25 in the file stays. Player 2 below does have one, and its 40 is written for kGuidA.
    launcher_binds_save_psx_gamepad(&m_, 5);
    EXPECT_EQ(mui_psx_pad_binds_deadzone(path, kGuidB), 25);
    launcher_binds_save_psx_gamepad(&m_, 2);
    EXPECT_EQ(mui_psx_pad_binds_deadzone(path, kGuidA), 40);
}

TEST_F(LauncherInput, TheControllerPlacesAndLabelsThePs1Stores)
{
    launcher_binds_load(&m_, nullptr, nullptr);   // no paths: the working folder
    EXPECT_TRUE(fs::exists(work() / "keybinds.ini"));
    EXPECT_TRUE(fs::exists(work() / "input.ini"));
    launcher_binds_record_paths(nullptr, "d/keybinds.ini");
    EXPECT_STREQ(launcher_binds_psx_pad_path(), "d/input.ini");

    // Moves the recorded paths back from the folder d to real files in the working folder before
    // anything is written.
    load_binds();
    // The call names player 1, the label arrays use index 0 for the same player. Code 514 is shown
    // as Mouse2.
    launcher_binds_set_button_slot(&m_, 1, 6, 0, 514);
    EXPECT_STREQ(m_.key_label[0][6], "Mouse2");
    // Slot 1 set to slot 0's key: the store clears slot 0 and both labels show it.
    launcher_binds_set_button_slot(&m_, 1, 6, 1, 514);
    EXPECT_STREQ(m_.key_label[0][6], "(unbound)");
    EXPECT_STREQ(m_.key_label_alt[0][6], "Mouse2");

    // A keyboard player: no pad binding; its reset restores the keys.
    launcher_model_set_source(&m_, 0, 1, 0, nullptr, nullptr);
    // The whole file is compared, so a write to the pad store shows even if no label changes.
    const std::string before = slurp(work() / "input.ini");
    launcher_binds_set_pad_button(&m_, 1, 6, 1, 3, 0);
    EXPECT_EQ(slurp(work() / "input.ini"), before);
    launcher_binds_reset_player(&m_, 1);
    EXPECT_STREQ(m_.key_label[0][6], "X");

    // A gamepad player: its reset restores its controller's bindings and keeps the keys.
    launcher_model_set_source(&m_, 0, 2, 9, "Pad A", kGuidA);
    launcher_binds_set_button_slot(&m_, 1, 6, 0, 14);
    // The same call that did nothing for the keyboard player now works, as the player has a
    // gamepad with a GUID to store it under. Value 3 is shown as y, and the reset brings back a.
    launcher_binds_set_pad_button(&m_, 1, 6, 1, 3, 0);
    EXPECT_STREQ(m_.pad_label[0][6], "y");
    launcher_binds_reset_player(&m_, 1);
    EXPECT_STREQ(m_.pad_label[0][6], "a");
    EXPECT_STREQ(m_.key_label[0][6], "K");
}

TEST_F(LauncherInput, ConnectedPadsAreClaimedInPlayerOrder)
{
    load_binds();
    m_.settings.multitap = 1;
    for (int p = 0; p < 3; p++) launcher_model_set_source(&m_, p, 2, 0, nullptr, nullptr);
    const LauncherPadInfo two[2] = {pad(11, "Pad A", kGuidA), pad(12, "Pad B", kGuidB)};
    // Three players ask for a gamepad without naming one and two are connected, so the first two
    // in player order get them.
    launcher_binds_sync_psx_pad_sources(&m_, two, 2);
    EXPECT_STREQ(m_.settings.player_pad_name[0], kGuidA);
    EXPECT_STREQ(m_.settings.player_pad_name[1], kGuidB);
    // pad_instance keeps the device number as it is, 12, unlike the slot in the settings, which is
    // one higher.
    EXPECT_EQ(m_.pad_instance[1], 12u);

    // Starting again drops the claims just made, so the sources have to be set anew before the
    // second case.
    init();
    load_binds();
    for (int p = 0; p < 2; p++) launcher_model_set_source(&m_, p, 2, 0, nullptr, nullptr);
    // The array still has two entries, but the count of 1 hides Pad B. Player 2 then shares Pad A
    // instead of going without.
    launcher_binds_sync_psx_pad_sources(&m_, two, 1);   // one pad serves both
    EXPECT_STREQ(m_.settings.player_pad_name[0], kGuidA);
    EXPECT_STREQ(m_.settings.player_pad_name[1], kGuidA);
}

TEST_F(LauncherInput, WithNothingConnectedRememberedControllersServe)
{
    load_binds();
    // Shorter than the eight characters used for a label, so it appears whole as "Controller
    // abcde" and without the ellipsis.
    const std::string short_guid = "abcde";
    mui_psx_pad_binds_remember(launcher_binds_psx_pad_path(), kGuidA, "Gamepad", -1);   // no usable name
    mui_psx_pad_binds_remember(launcher_binds_psx_pad_path(), short_guid.c_str(), "", -1);
    m_.settings.multitap = 1;
    for (int p = 0; p < 3; p++) launcher_model_set_source(&m_, p, 2, 0, nullptr, nullptr);
    launcher_binds_sync_psx_pad_sources(&m_, nullptr, 0);
    EXPECT_STREQ(m_.settings.player_pad_name[0], kGuidA);
    // The literal is split after \xA6 because a hex escape takes in every hex digit that follows
    // it. Joined up, the zeros would become part of the escape.
    EXPECT_STREQ(m_.pad_name[0], "Controller \xE2\x80\xA6" "00000001");
    EXPECT_STREQ(m_.settings.player_pad_name[1], "abcde");
    EXPECT_STREQ(m_.pad_name[1], "Controller abcde");
    EXPECT_STREQ(m_.settings.player_pad_name[2], "");   // a third gets none

    // Forgetting a controller two players share sets both to keyboard.
    launcher_model_set_source(&m_, 2, 2, 0, "Pad A", kGuidA);
    // Player 1's controller is looked up first and then every player holding its GUID is changed.
    // Index 2 was given kGuidA just above and changes too, while index 1 holds "abcde" and stays a
    // gamepad player.
    launcher_binds_delete_psx_gamepad(&m_, 1);   // players are 1-based here
    EXPECT_EQ(m_.settings.player_source[0], 1);
    EXPECT_EQ(m_.settings.player_source[2], 1);
    EXPECT_EQ(m_.settings.player_source[1], 2);
}

TEST_F(LauncherInput, NamesFollowTheDeviceUnlessCustom)
{
    // A player remembered by GUID from the last run, its name not known yet.
    settings_.player_source[0] = 2;
    // Goes into settings_ before init, as a saved record would. Only the GUID is there, so the
    // first label has to be made from its last eight characters.
    std::snprintf(settings_.player_pad_name[0], sizeof settings_.player_pad_name[0], "%s", kGuidA);
    init();
    load_binds();
    EXPECT_STREQ(m_.pad_name[0], "Controller \xE2\x80\xA6" "00000001");   // hydrated
    const fs::path in = work() / "input.ini";
    const std::string fresh = slurp(in);
    const LauncherPadInfo one[1] = {pad(21, "Device Name", kGuidA)};
    // The player is matched by GUID. The sync then takes over the device's name and number and
    // also writes the name to the store, which changes the file.
    launcher_binds_sync_psx_pad_sources(&m_, one, 1);
    EXPECT_STREQ(m_.pad_name[0], "Device Name");
    EXPECT_EQ(m_.pad_instance[0], 21u);
    const std::string text = slurp(in);
    EXPECT_NE(text, fresh);
    EXPECT_NE(text.find(std::string(kGuidA) + " = Device Name"), std::string::npos);
    fs::remove(in);   // a write in the next frames would bring it back
    for (int frame = 0; frame < 10; frame++) launcher_binds_sync_psx_pad_sources(&m_, one, 1);
    EXPECT_FALSE(fs::exists(in));   // told once, not every frame
    // The file was removed above, so the controller's entry is put back before it is renamed.
    mui_psx_pad_binds_save_profile(launcher_binds_psx_pad_path(), kGuidA, "Device Name", 0, 10);

    launcher_binds_rename_psx_gamepad(&m_, 1, "My Pad");
    const LauncherPadInfo renamed[1] = {pad(21, "Other Name", kGuidA)};
    // The device reports a new name under the same GUID. The rename marked the name as custom, so
    // "My Pad" wins over it.
    launcher_binds_sync_psx_pad_sources(&m_, renamed, 1);
    EXPECT_STREQ(m_.pad_name[0], "My Pad");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);
}

TEST_F(LauncherInput, PlayWithNothingConnectedSavesNoProfile)
{
    load_binds();
    launcher_model_set_source(&m_, 0, 2, 0, nullptr, nullptr);
    // With no device and nothing remembered the player stays without a GUID, and the store must
    // not gain an entry for it.
    launcher_binds_prepare_psx_launch(&m_, nullptr, 0);
    EXPECT_STREQ(m_.settings.player_pad_name[0], "");
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
    const LauncherPadInfo one[1] = {pad(31, "Pad A", kGuidA)};
    // Now the pad is claimed and saved in one call: device 31 gives slot 32, and the store knows
    // one controller.
    launcher_binds_prepare_psx_launch(&m_, one, 1);
    EXPECT_STREQ(m_.settings.player_pad_name[0], kGuidA);
    EXPECT_EQ(m_.settings.player_pad_slot[0], 32);
    EXPECT_EQ(launcher_binds_psx_known_count(), 1);
}

TEST_F(LauncherInput, SnesProfiles)
{
    // Removes the PS1 description that SetUp made, so that the platform name decides the profile
    // at the next init.
    std::memset(&info_, 0, sizeof info_);
    info_.platform_name = "SUPER NINTENDO";
    init();
    load_binds();
    launcher_model_set_source(&m_, 0, 2, 4, "Pad", kGuidA);
    // Written after load_binds, so the profile has to be read from the file when it is applied. It
    // has no Deadzone line, which is why 10 is expected below.
    write_file(cfg_, std::string("[Controller.") + kGuidA + "]\nControls = A, B\nName = Saved\n");
    // Counts players from 1, so the result is in index 0. The saved Controls line is also copied
    // to the GamepadMap section, where it becomes the active mapping.
    launcher_binds_apply_snes_pad_profile(&m_, 1);
    EXPECT_EQ(m_.settings.deadzone[0], 10);
    EXPECT_STREQ(m_.pad_name[0], "Saved");
    EXPECT_NE(slurp(cfg_).find("[GamepadMap]\nControls = A, B\n"), std::string::npos);
    // Deleting empties the profile's values and keeps its section. The active mapping in
    // GamepadMap is left as it was.
    launcher_binds_delete_snes_gamepad(&m_, 1);
    EXPECT_EQ(slurp(cfg_), std::string("[Controller.") + kGuidA +
                               "]\nControls = \nName = \nDeadzone = \nNameCustom = 0\n\n[GamepadMap]\nControls = A, B\n");
}
