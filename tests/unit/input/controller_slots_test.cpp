// controller_slots_test.cpp - the slot's gamepad with virtual gamepads: the
// choice by GUID and preferred instance, the pad flags handed to the serial
// port, the wheel tokens, closing, and the reconnect check.
#include "input_test_support.h"

using namespace input_test;

namespace {

class ControllerSlots : public InputFixture {
protected:
    std::string refresh()
    {
        ::testing::internal::CaptureStdout();
        refresh_player_devices();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(ControllerSlots, GuidAndPreferredInstanceChooseTheGamepad)
{
    VirtualPad other("Other Pad", 0x1111);
    VirtualPad first("Twin Pad", 0x2222), second("Twin Pad", 0x2222);
    ASSERT_EQ(first.guid(), second.guid());

    // Any gamepad: the first SDL lists.
    set_player_device("auto", PLAYER_MODE_ANALOG);
    const std::string log = refresh();
    EXPECT_EQ(g_players[0].instance_id, static_cast<int32_t>(other.id()));
    EXPECT_EQ(g_players[0].preferred_instance_id, g_players[0].instance_id);
    EXPECT_EQ(std::string(g_players[0].guid), other.guid()) << "the slot takes the opened gamepad's GUID";
    EXPECT_NE(log.find("vandrosel runtime: opened controller for slot 1 (instance " +
                       std::to_string(other.id()) + "): Other Pad"),
              std::string::npos)
        << log;

    // A configured GUID: the first of the two that carry it, unless the other is preferred.
    set_player_device(first.guid().c_str(), PLAYER_MODE_ANALOG);
    refresh();
    EXPECT_EQ(g_players[0].instance_id, static_cast<int32_t>(first.id())) << "the open gamepad no longer fits";
    close_player(g_players[0]);
    EXPECT_EQ(g_players[0].instance_id, -1);
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    g_players[0].preferred_instance_id = static_cast<int32_t>(second.id());
    refresh();
    EXPECT_EQ(g_players[0].instance_id, static_cast<int32_t>(second.id()));

    // A preferred instance whose GUID does not fit is not taken.
    close_player(g_players[0]);
    g_players[0].preferred_instance_id = static_cast<int32_t>(other.id());
    refresh();
    EXPECT_EQ(g_players[0].instance_id, static_cast<int32_t>(first.id()));

    // A GUID no gamepad has: the first gamepad of all.
    set_player_device("00000000000000000000000000000000", PLAYER_MODE_ANALOG);
    refresh();
    EXPECT_EQ(g_players[0].instance_id, static_cast<int32_t>(other.id()));
}

TEST_F(ControllerSlots, PadFlagsFollowTheSlot)
{
    VirtualPad pad;
    const struct {
        const char* why;
        const char* device;
        int32_t mode;
        int connected;
        uint8_t type;
    } cases[] = {
        {"analog gamepad", "auto", PLAYER_MODE_ANALOG, 1, SIO_PAD_ANALOG},
        {"digital gamepad", "auto", PLAYER_MODE_DIGITAL, 1, SIO_PAD_DIGITAL},
        {"keyboard", "keyboard", PLAYER_MODE_ANALOG, 1, SIO_PAD_ANALOG},
        {"no device", "none", PLAYER_MODE_DIGITAL, 0, SIO_PAD_DIGITAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        set_player_device(c.device, c.mode);
        refresh();
        EXPECT_EQ(sio_get_pad_connected(0), c.connected);
        EXPECT_EQ(sio_get_pad_analog(0), c.type);
    }

    // A policy presents the pad in its own initial mode.
    g_mod_controller_policy = {[](const PSXModControllerPolicyQuery*) -> uint32_t { return 1; }, PLAYER_MODE_ANALOG,
                               false};
    set_player_device("auto", PLAYER_MODE_DIGITAL);
    refresh();
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_ANALOG);
}

TEST_F(ControllerSlots, AWheelNameGivesAJogCon)
{
    for (const char* n : {"Logitech G29 Driving Force Racing Wheel", "THRUSTMASTER T300RS", "MOZA R5", "Fanatec CSL"})
        EXPECT_TRUE(psx_controller_name_is_wheel(n)) << n;
    for (const char* n : {"Xbox Controller", "DualShock 4"}) EXPECT_FALSE(psx_controller_name_is_wheel(n));
    EXPECT_FALSE(psx_controller_name_is_wheel(nullptr));

    VirtualPad wheel("Logitech G923 Racing Wheel");
    set_player_device("auto", PLAYER_MODE_DIGITAL);
    const std::string log = refresh();
    EXPECT_EQ(g_players[0].wheel, 1);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_JOGCON);
    EXPECT_NE(log.find("vandrosel runtime: steering wheel detected for slot 1; using JogCon SIO input"),
              std::string::npos)
        << log;
    close_player(g_players[0]);
    EXPECT_EQ(g_players[0].wheel, 0);
}

TEST_F(ControllerSlots, WithoutAGamepadTheSlotStaysConnectedAndReconnectsWithinHalfASecond)
{
    set_player_device("auto", PLAYER_MODE_ANALOG);
    refresh();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    EXPECT_EQ(sio_get_pad_connected(0), 1) << "kind 2 keeps the pad connected";

    // A retry inside this call (or, this soon after start-up, at tick 0)
    // starts the retry clock no later than the second reading.
    const uint64_t clock_before = SDL_GetTicks();
    recover_disconnected_controllers();
    const uint64_t clock_after = SDL_GetTicks();
    VirtualPad pad;
    // Poll until the pad is taken. The bound is on the polls themselves,
    // not on wall time, so a loaded machine that oversleeps between polls
    // cannot fail the test: no poll that began 500 ms after the clock
    // started goes by without taking the pad.
    uint64_t prev_begin = clock_after, begin = clock_after, end = clock_after;
    ::testing::internal::CaptureStdout();
    while (g_players[0].gamepad == nullptr && end - clock_before < 3000) {
        prev_begin = begin;
        begin = SDL_GetTicks();
        recover_disconnected_controllers();
        end = SDL_GetTicks();
        SDL_Delay(5);
    }
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    EXPECT_LT(prev_begin - clock_after, 500u) << "a poll after the half second left the pad untaken";

    // Unplugged: noticed at the next check, logged, and the slot is empty again.
    const int32_t instance = g_players[0].instance_id;
    pad.detach();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    recover_disconnected_controllers();
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    EXPECT_NE(err.find("vandrosel input: detached controller slot=1 instance=" + std::to_string(instance) +
                       "; recovering"),
              std::string::npos)
        << err;
}

TEST_F(ControllerSlots, JoystickIdByIndex)
{
    VirtualPad a, b;
    EXPECT_EQ(psx_sdl_joystick_id_for_index(0), static_cast<int32_t>(a.id()));
    EXPECT_EQ(psx_sdl_joystick_id_for_index(1), static_cast<int32_t>(b.id()));
    EXPECT_EQ(psx_sdl_joystick_id_for_index(2), 0);
    EXPECT_EQ(psx_sdl_joystick_id_for_index(-1), 0);
}

}  // namespace
