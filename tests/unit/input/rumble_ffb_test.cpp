// rumble_ffb_test.cpp - the pad's motors to a virtual gamepad's rumble (the
// 100 ms requests refreshed while the motors run, the plug-in request's
// seven updates, a refused request logged once, the trace) and a JogCon's
// motor to force-feedback effects through a fake haptic table.
#include "input_test_support.h"

#include <SDL3/SDL_haptic.h>

#include <vector>

#include "input/psx_jogcon_ffb_sdl.h"

using namespace input_test;

namespace {

//---- a virtual gamepad that records its rumble -----------------------------------------------------------
struct RumbleCall {
    uint16_t low, high;
};
// Calls in order of arrival, stops included: a stop, whether requested or made by SDL when a
// request expires, is an entry with both values 0.
std::vector<RumbleCall> s_rumble;

// Returning true makes SDL treat the request as accepted. A plain VirtualPad has no such callback,
// which is how the refusal test gets its failure.
bool record_rumble(void*, Uint16 low, Uint16 high)
{
    s_rumble.push_back({low, high});
    return true;
}

// A pad whose rumble requests land in s_rumble.
struct RumblePad : sdl_test::VirtualPad {
    RumblePad() : sdl_test::VirtualPad("Vandrosel Rumble Pad", 0x4321, record_rumble) {}
};

//---- a fake haptic device ------------------------------------------------------------------------------
struct FakeHaptic {
    uint32_t features = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SPRING;
    std::vector<uint16_t> created;              // effect types, id = index
    std::vector<SDL_HapticEffect> updates;
    std::vector<int> runs, stops;
    int stop_all = 0, closes = 0, opens = 0;
} s_fake;
char s_device;   // its address is the fake device

// The pointer is only an identity. The fake functions never read through it, so the cast from a
// char is enough.
SDL_Haptic* fake_device(void) { return reinterpret_cast<SDL_Haptic*>(&s_device); }
bool fake_up(void) { return true; }
SDL_Haptic* fake_open(SDL_Joystick* j) { return j != nullptr ? (++s_fake.opens, fake_device()) : nullptr; }
uint32_t fake_features(SDL_Haptic*) { return s_fake.features; }
// Ids follow the order of creation: after the first push the size is 1 and the id 0, after the
// second it is 1. The tests rely on this to tell the constant effect (0) from the spring (1).
int fake_create(SDL_Haptic*, const SDL_HapticEffect* e)
{
    s_fake.created.push_back(e->type);
    return static_cast<int>(s_fake.created.size()) - 1;
}
// Stores a copy of the effect and drops the id, so a test must know from the command which member
// of the SDL union to read.
bool fake_update(SDL_Haptic*, int, const SDL_HapticEffect* e) { return s_fake.updates.push_back(*e), true; }
bool fake_run(SDL_Haptic*, int id, uint32_t) { return s_fake.runs.push_back(id), true; }
bool fake_stop(SDL_Haptic*, int id) { return s_fake.stops.push_back(id), true; }
bool fake_stop_all(SDL_Haptic*) { return ++s_fake.stop_all, true; }
void fake_close(SDL_Haptic*) { ++s_fake.closes; }
const PsxHapticApi k_fake_api = {fake_up,  fake_open, fake_features, fake_create, fake_update,
                                 fake_run, fake_stop, fake_stop_all, fake_close};

class Rumble : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        load_defaults();
        controller_rumble_reset();
        s_rumble.clear();
        s_fake = FakeHaptic{};
        // The fake is installed before any gamepad is opened, so no test reaches a real haptic
        // device.
        psx_haptic_set_api(&k_fake_api);
        g_jogcon_ffb = g_jogcon_ffb_invert = false;
    }
    void TearDown() override
    {
        // The order matters: the open device pointer belongs to the fake, so it must be closed
        // while the fake table is still installed.
        InputFixture::TearDown();   // closes the slot through the fake
        psx_haptic_set_api(nullptr);
        g_jogcon_ffb = g_jogcon_ffb_invert = false;
        unsetenv("PSX_RUMBLE_TRACE");
        controller_rumble_reset();
    }
    // Runs one update with its stdout swallowed. Tests that check the output call
    // update_controller_rumble_from directly, because GoogleTest allows only one stdout capture at
    // a time.
    static void frame(const PsxPadMotors& m)
    {
        ::testing::internal::CaptureStdout();
        update_controller_rumble_from(m);
        ::testing::internal::GetCapturedStdout();
    }
    // Lets SDL's joystick update run for ms milliseconds (rumble expiry happens there).
    static void pump_for(int ms)
    {
        // Small steps let SDL notice an expiry close to when it is due, instead of once at the
        // end.
        for (int t = 0; t < ms; t += 10) {
            SDL_Delay(10);
            SDL_UpdateJoysticks();
        }
    }
};

constexpr PsxPadMotors analog(uint8_t small, uint8_t large) { return PsxPadMotors{SIO_PAD_ANALOG, small, large, 0, 0}; }
constexpr PsxPadMotors jogcon(uint8_t command, uint8_t strength)
{
    return PsxPadMotors{SIO_PAD_JOGCON, 0, 0, command, strength};
}

TEST_F(Rumble, RequestsAreRefreshedWhileTheMotorsRunAndStopOnce)
{
    RumblePad pad;
    open_gamepad(PLAYER_MODE_ANALOG);
    frame(analog(0, 0));
    EXPECT_TRUE(s_rumble.empty()) << "two zeros send nothing";

    // The large motor's byte is repeated in both halves of the 16-bit value (0x40 * 257 = 0x4040);
    // the small motor is on or off, so 1 becomes 0xFFFF.
    frame(analog(1, 0x40));
    ASSERT_EQ(s_rumble.size(), 1u);
    EXPECT_EQ(s_rumble[0].low, 0x4040);
    EXPECT_EQ(s_rumble[0].high, 0xFFFF);
    for (int i = 0; i < 8; i++) {   // 160 ms of unchanged motors: the 100 ms request never runs out
        pump_for(20);
        frame(analog(1, 0x40));
    }
    // SDL only extends the expiry when a request repeats the current values, so refreshes do not
    // reach the callback. Had the request run out, a 0, 0 entry would be here.
    ASSERT_EQ(s_rumble.size(), 1u) << "refreshes keep the motors running, with no stop in between";

    frame(analog(0, 0));
    ASSERT_EQ(s_rumble.size(), 2u);
    EXPECT_EQ(s_rumble[1].low, 0);
    EXPECT_EQ(s_rumble[1].high, 0);

    frame(analog(0, 0x80));   // only the large motor: no high frequency
    ASSERT_EQ(s_rumble.size(), 3u);
    EXPECT_EQ(s_rumble[2].low, 0x8080);
    EXPECT_EQ(s_rumble[2].high, 0);
    // No update runs in these 150 ms, so the fourth entry is SDL's own stop after the 100 ms.
    pump_for(150);   // without a refresh the request runs out
    ASSERT_EQ(s_rumble.size(), 4u);
    EXPECT_EQ(s_rumble[3].low, 0);
}

TEST_F(Rumble, APluginRequestLastsSevenUpdates)
{
    RumblePad pad;
    open_gamepad(PLAYER_MODE_ANALOG);
    // The request is stamped with the current g_rumble_vblank. Its 200 must win over the game's
    // 0x10 for seven updates, and the eighth sends the game's value again.
    g_mod_rumble = PsxModRumble{false, 200, true, g_rumble_vblank};
    for (int i = 1; i <= 7; i++) {
        frame(analog(0, 0x10));
        EXPECT_EQ(g_players[0].rumble_large_sent, 200) << "update " << i;
    }
    frame(analog(0, 0x10));
    EXPECT_EQ(g_players[0].rumble_large_sent, 0x10) << "no longer after the seventh";
    // The first recorded call already carries the plug-in's value, widened like the game's: 200 *
    // 257 = 51400.
    EXPECT_EQ(s_rumble.front().low, 200 * 257);

    g_mod_rumble = PsxModRumble{true, 0, true, g_rumble_vblank};
    frame(analog(0, 0));
    EXPECT_EQ(g_players[0].rumble_small_sent, 0xFF) << "the small flag turns the small motor on";
}

TEST_F(Rumble, ARefusedRequestIsLoggedOncePerGamepadAndTheTraceShowsChanges)
{
    VirtualPad pad;   // no rumble support
    open_gamepad(PLAYER_MODE_ANALOG);
    setenv("PSX_RUMBLE_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Two identical updates: the second is a refresh, so neither the warning nor the trace line
    // may appear again.
    update_controller_rumble_from(analog(1, 0x40));
    update_controller_rumble_from(analog(1, 0x40));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string warn = "vandrosel runtime: controller for slot 1 rejected rumble: ";
    EXPECT_NE(err.find(warn), std::string::npos) << err;
    // Searches again from one past the first match. If there were no first match, npos + 1 would
    // wrap to 0 and this would pass too, so it only means something together with the check before
    // it.
    EXPECT_EQ(err.find(warn, err.find(warn) + 1), std::string::npos) << "once";
    const std::string line = "vandrosel rumble: slot=1 small=1 large=64\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos) << "not on refreshes";
}

TEST_F(Rumble, JogconCommandsBecomeConstantAndSpringEffects)
{
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_ANALOG);
    g_jogcon_ffb = true;
    ::testing::internal::CaptureStdout();
    // The haptic device is opened by this first update, not by open_gamepad, so the flag set just
    // before it takes effect.
    update_controller_rumble_from(jogcon(1, 15));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vandrosel runtime: EXPERIMENTAL JogCon force feedback on slot 1 (constant yes, spring yes)\n"),
              std::string::npos)
        << out;
    ASSERT_EQ(s_fake.created.size(), 2u);
    EXPECT_EQ(s_fake.created[0], SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(s_fake.created[1], SDL_HAPTIC_SPRING);
    ASSERT_FALSE(s_fake.updates.empty());
    // Strength runs to 15, which maps to the full level 32767. The effect lasts 120 ms, so it has
    // to be renewed by later updates.
    EXPECT_EQ(s_fake.updates.back().constant.level, 32767);
    EXPECT_EQ(s_fake.updates.back().constant.length, 120u);
    EXPECT_EQ(s_fake.runs.back(), 0);
    EXPECT_EQ(g_players[0].ffb_active, 1);

    g_jogcon_ffb_invert = true;
    frame(jogcon(1, 15));
    EXPECT_EQ(s_fake.updates.back().constant.level, -32767) << "inverted";
    // Command 2 turns the opposite way to command 1, so with inversion on it gives the positive
    // level.
    frame(jogcon(2, 15));
    EXPECT_EQ(s_fake.updates.back().constant.level, 32767);

    // Forget the earlier traffic so that the counts below belong to the spring command alone.
    s_fake.updates.clear();
    s_fake.stops.clear();
    frame(jogcon(5, 8));
    ASSERT_EQ(s_fake.updates.size(), 1u) << "a spring and no constant force";
    // Strength 8 of 15 scales to 8 * 32767 / 15 = 17475, rounded down, the same on both sides. The
    // constant effect, id 0, is stopped because it was still running.
    EXPECT_EQ(s_fake.updates[0].condition.right_coeff[0], 17475);
    EXPECT_EQ(s_fake.updates[0].condition.left_coeff[0], 17475);
    EXPECT_EQ(s_fake.updates[0].condition.right_sat[0], 0xFFFF);
    EXPECT_EQ(s_fake.stops, std::vector<int>{0});

    frame(jogcon(1, 0));   // strength 0: the game stops the motor
    EXPECT_EQ(s_fake.stop_all, 1);
    EXPECT_EQ(g_players[0].ffb_active, 0);
    frame(jogcon(0, 0));
    // A strength without a command does not start anything either.
    frame(jogcon(0, 9));
    EXPECT_EQ(s_fake.stop_all, 1) << "later frames do nothing";
    EXPECT_EQ(s_fake.opens, 1) << "the device is opened once per gamepad";

    // The command and strength are set as for a full turn, but the pad type is analog, so they are
    // ignored.
    frame(PsxPadMotors{SIO_PAD_ANALOG, 0, 0, 1, 15});
    EXPECT_EQ(g_players[0].ffb_active, 0) << "only a JogCon pad drives the wheel";

    close_player(g_players[0]);
    EXPECT_EQ(s_fake.closes, 1);
    EXPECT_EQ(g_players[0].jogcon_haptic.device, nullptr);
}

TEST_F(Rumble, AWheelWithoutEffectsGetsNoForceFeedback)
{
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_ANALOG);
    // Set before the first update, which is when the features are read. With neither effect
    // available the device is opened, found useless and closed again, and nothing is announced.
    s_fake.features = 0;
    g_jogcon_ffb = true;
    ::testing::internal::CaptureStdout();
    update_controller_rumble_from(jogcon(1, 15));
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("EXPERIMENTAL"), std::string::npos);
    EXPECT_EQ(s_fake.closes, 1);
    EXPECT_EQ(g_players[0].jogcon_haptic.device, nullptr);
    EXPECT_TRUE(s_fake.updates.empty());

    PsxJogconHaptic h;
    // A null joystick makes the open fail with 0, and so does a null state to fill in.
    EXPECT_EQ(psx_jogcon_haptic_open(&h, nullptr), 0);
    EXPECT_EQ(psx_jogcon_haptic_open(nullptr, nullptr), 0);
}

TEST_F(Rumble, ThePlayerSwitchStopsARunningEffect)
{
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_ANALOG);
    ::testing::internal::CaptureStdout();
    // Turns the feature on through the player's setting instead of writing g_jogcon_ffb; the
    // effect started next is what the switch has to stop.
    psx_jogcon_ffb_set_player_enabled(1);
    update_controller_rumble_from(jogcon(3, 15));
    psx_jogcon_ffb_set_player_enabled(0);
    psx_jogcon_ffb_set_player_enabled(0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vandrosel: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n"), std::string::npos);
    const std::string off = "vandrosel: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n";
    EXPECT_NE(out.find(off), std::string::npos) << out;
    EXPECT_EQ(out.find(off, out.find(off) + 1), std::string::npos) << "an unchanged value logs nothing";
    // The second switch-off changes nothing, so it neither logs nor stops the device again.
    EXPECT_EQ(s_fake.stop_all, 1);
    EXPECT_EQ(g_players[0].ffb_active, 0);
    EXPECT_EQ(psx_jogcon_ffb_player_enabled(), 0);
}

}  // namespace
