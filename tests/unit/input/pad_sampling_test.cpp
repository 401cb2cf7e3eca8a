// pad_sampling_test.cpp - pad sampling into the serial port's pad: digital
// and analog sampling, claimed buttons, keyboard binds added to a gamepad,
// UI capture, wheels, controller policies, PSX_HOLD_PADS and PSX_DEV_INPUT,
// the NeGcon byte order, the stick conversion, and the latency of a change
// through a real pad exchange.
#include "input_test_support.h"

#include <vector>

#include "psx_devices.h"

using namespace input_test;

namespace {

class PadSampling : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        load_defaults();
    }
    // Samples slot 0 and returns the record without touching the serial port. A slot with no input
    // source makes the expectation fail, so tests of that case call capture_pad_slot_view
    // themselves.
    PsxNetPad capture(bool raw = false)
    {
        PsxNetPad r{};
        EXPECT_EQ(capture_pad_slot_view(0, &r, false, raw), 1);
        return r;
    }

    // One poll of pad 1 as the guest makes it (01 42 00 ...), through the
    // serial port's registers and its byte timing; returns the bytes received.
    static std::vector<uint8_t> poll_pad(int bytes)
    {
        std::vector<uint8_t> rx;
        // Selecting the port opens the exchange. The first byte addresses the pad and the second
        // asks for its state; the zeros after them only clock out the reply.
        sio_write(SIO_REG_CTRL, SIO_CTRL_TX_ENABLE | SIO_CTRL_SELECT | SIO_CTRL_ACK_IRQ_EN);
        for (int i = 0; i < bytes; i++) {
            sio_write(SIO_REG_DATA, i == 0 ? 0x01 : i == 1 ? 0x42 : 0x00);
            // The reply byte is ready once the time of a whole byte has passed, so the clock must
            // advance before the data register is read.
            sio_advance(SIO_BYTE_CYCLES);
            rx.push_back(static_cast<uint8_t>(sio_read(SIO_REG_DATA)));
            sio_advance(SIO_ACK_DELAY_CYCLES);
            // Sets the acknowledge bit and then writes the old control value back, so the
            // interrupt of this byte is cleared before the next one is sent while the pad stays
            // selected.
            const uint16_t c = sio_peek_ctrl();
            sio_write(SIO_REG_CTRL, c | SIO_CTRL_ACKNOWLEDGE);
            sio_write(SIO_REG_CTRL, c);
        }
        // Deselects the pad. Without this, the next poll would go on in the middle of the old
        // exchange.
        sio_write(SIO_REG_CTRL, 0);
        return rx;
    }
};

TEST_F(PadSampling, DigitalSlotTurnsTheLeftStickIntoTheDpadAnalogReportsBytes)
{
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_DIGITAL);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -30000);
    PsxNetPad r = capture();
    // Bit 0x0010 is d-pad up, pressed here by the stick alone.
    EXPECT_EQ(r.buttons, 0xFFFF & ~0x0010);
    EXPECT_EQ(r.type, SIO_PAD_DIGITAL);
    EXPECT_EQ(r.ly, 0x80) << "a digital pad sends no stick bytes";
    EXPECT_EQ(r.connected, 1);

    g_players[0].mode = PLAYER_MODE_ANALOG;
    r = capture();
    EXPECT_EQ(r.buttons, 0xFFFF);
    EXPECT_EQ(r.type, SIO_PAD_ANALOG);
    EXPECT_EQ(r.lx, 0x80);
    EXPECT_LT(r.ly, 0x20);

    // A remapped ls_up makes the stick digital: only 0, 0x80 and 0xFF.
    apply_sources_to_map("ls_up", "dpup");
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    r = capture();
    EXPECT_EQ(r.lx, 0x80);
    EXPECT_EQ(r.ly, 0x00);
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_UP, false);
    r = capture();
    // The left Y axis is still held at -30000 here, so the centred byte shows that the new source
    // has replaced it.
    EXPECT_EQ(r.ly, 0x80) << "the stick axis no longer counts for ls_up";
}

TEST_F(PadSampling, ClaimedButtonsKeyboardBindsAndUiCapture)
{
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_ANALOG);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    EXPECT_EQ(capture().buttons, 0xFFFF & ~0x0400);
    // The mask is indexed by SDL's gamepad button number, not by the bit of the console's button
    // word.
    g_p1_claimed_buttons = 1u << SDL_GAMEPAD_BUTTON_LEFT_SHOULDER;
    EXPECT_EQ(capture().buttons, 0xFFFF) << "a claimed button does not reach the game";
    g_p1_claimed_buttons = 0;

    g_keys[SDL_SCANCODE_X] = true;   // the default key of cross
    EXPECT_EQ(capture().buttons, 0xFFFF & ~0x0400 & ~0x4000) << "keyboard binds add to the gamepad";

    psx_host_set_ui_capture(1);
    // The shoulder button and the X key are still held as well, so UI capture has a button, a key
    // and a stick to hide.
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    const PsxNetPad r = capture();
    EXPECT_EQ(r.buttons, 0xFFFF);
    EXPECT_EQ(r.rx, 0x80);
    EXPECT_EQ(r.type, SIO_PAD_ANALOG) << "the pad keeps its type";
    EXPECT_EQ(r.connected, 1);
}

TEST_F(PadSampling, AWheelInDigitalPresentationStillDeliversItsSticks)
{
    // The device's name is what marks it as a wheel: the slot is set to digital, and the record
    // still comes out as a JogCon.
    VirtualPad wheel("Thrustmaster T150");
    open_gamepad(PLAYER_MODE_DIGITAL);
    wheel.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    const PsxNetPad r = capture();
    EXPECT_EQ(r.type, SIO_PAD_JOGCON);
    EXPECT_EQ(r.lx, 0xFF);
    EXPECT_EQ(r.buttons, 0xFFFF) << "the JogCon is read analog-style: the stick presses no d-pad";
}

uint32_t g_policy_answer;
PSXModControllerPolicyQuery g_policy_seen;
uint32_t test_policy(const PSXModControllerPolicyQuery* q)
{
    g_policy_seen = *q;
    return g_policy_answer;
}

TEST_F(PadSampling, ControllerPolicyChoosesThePresentation)
{
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_ANALOG);
    g_mod_controller_policy = {test_policy, PLAYER_MODE_ANALOG, true};
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);

    // Answer 2 selects digital, although the slot itself is set to analog.
    g_policy_answer = 2;
    PsxNetPad r = capture();
    EXPECT_EQ(r.type, SIO_PAD_DIGITAL);
    EXPECT_EQ(r.buttons, 0xFFFF & ~0x0080 & ~0x0020) << "digital: the stick presses right";
    EXPECT_EQ(g_policy_seen.struct_size, 48u);
    EXPECT_EQ(g_policy_seen.player, 1u);
    EXPECT_EQ(g_policy_seen.current_mode, 1u);
    EXPECT_EQ(g_policy_seen.stick_moved, 1u);
    EXPECT_EQ(g_policy_seen.dpad_active, 1u);
    // The policy is asked with an analog-style sample, so the stick at 20000 is not yet a d-pad
    // press. Only after the answer does the digital view add right (0x0020) to the held left
    // (0x0080).
    EXPECT_EQ(g_policy_seen.buttons, 0xFFFFu & ~0x0080u) << "the first sample is analog-style";
    EXPECT_GT(g_policy_seen.lx, 0xB0u);

    // 7 is not a known mode, so the answer is dropped with a warning and the pad goes on as if no
    // policy had spoken.
    g_policy_answer = 7;
    ::testing::internal::CaptureStderr();
    r = capture();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.type, SIO_PAD_ANALOG) << "the slot's own mode";
    EXPECT_NE(err.find("vandrosel: mod controller policy returned invalid mode 7 (player 1)"), std::string::npos)
        << err;
}

TEST_F(PadSampling, RecordsReachTheSerialPortPad)
{
    const PsxNetPad negcon{0x1234, 0x11, 0x22, 0x33, 0x44, SIO_PAD_NEGCON, 1};
    psx_pad_apply_to_sio(0, &negcon);
    uint8_t s[4], i, ii, l;
    sio_get_pad_sticks(0, s);
    sio_get_pad_negcon(0, &i, &ii, &l);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0x1234);
    EXPECT_EQ(s[0], 0x11);
    // A NeGcon's ly is one of its analog values, not a stick, so the second stick byte stays
    // centred.
    EXPECT_EQ(s[1], 0x80);
    EXPECT_EQ((std::vector<uint8_t>{i, ii, l}), (std::vector<uint8_t>{0x33, 0x44, 0x22}));

    const PsxNetPad analog{0xFFFE, 1, 2, 3, 4, SIO_PAD_ANALOG, 1};
    psx_pad_apply_to_sio(0, &analog);
    sio_get_pad_sticks(0, s);
    sio_get_pad_negcon(0, &i, &ii, &l);
    EXPECT_EQ((std::vector<uint8_t>{s[0], s[1], s[2], s[3]}), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The switch to analog clears the NeGcon values left by the previous record.
    EXPECT_EQ((std::vector<uint8_t>{i, ii, l}), (std::vector<uint8_t>{0, 0, 0}));

    psx_pad_apply_to_sio(1, &negcon);   // only slot 0 exists
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFE);
}

TEST_F(PadSampling, APadChangeBeforeTheSampleIsSeenByThatFramesPoll)
{
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_DIGITAL);
    sample_pad_into_sio();
    std::vector<uint8_t> rx = poll_pad(5);
    EXPECT_EQ((std::vector<uint8_t>{rx[1], rx[2], rx[3], rx[4]}), (std::vector<uint8_t>{0x41, 0x5A, 0xFF, 0xFF}));

    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);   // cross, before this frame's sample
    sample_pad_into_sio();
    rx = poll_pad(5);
    // The button word arrives low byte first: 0xFF in rx[3] and 0xBF in rx[4] make 0xBFFF, with
    // cross pressed.
    EXPECT_EQ(rx[3] | (rx[4] << 8), 0xFFFF & ~0x4000);

    // An analog slot: the type change reaches the pad at its next exchange, the sticks with it.
    g_players[0].mode = PLAYER_MODE_ANALOG;
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    sample_pad_into_sio();
    // An analog pad adds four stick bytes behind the buttons, right stick before left, so the
    // reply takes nine bytes instead of five.
    rx = poll_pad(9);
    EXPECT_EQ(rx[1], 0x73);
    EXPECT_EQ(rx[5], 0xFF) << "right X";
    EXPECT_EQ(rx[7], 0x80) << "left X";
}

TEST_F(PadSampling, HoldPadsReplacesTheSampledWordEveryCallAndLogsOnce)
{
    setenv("PSX_HOLD_PADS", "BFFF", 1);
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_DIGITAL);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
    ::testing::internal::CaptureStdout();
    for (int frame = 0; frame < 3; frame++) {
        sample_pad_into_sio();
        EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x2000);
        env_pad_hold_apply();
        // The word is replaced, not combined: circle (0xDFFF) and the held 0xBFFF joined by AND
        // would give 0x9FFF.
        EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "vandrosel: PSX_HOLD_PADS 1 port(s)\n");

    // "zz" is not hexadecimal and "12345" does not fit 16 bits, so both leave the pad as it was.
    // The last row has a 0x prefix and a list, whose first entry belongs to slot 0.
    const struct {
        const char* value;
        uint16_t word;
    } cases[] = {{"zz", 0x1111}, {"12345", 0x1111}, {"0xFFFE,7FFF", 0xFFFE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("PSX_HOLD_PADS", c.value, 1);
        // The variable is read once and remembered, so a new value counts only after this reset.
        pad_env_reset();
        sio_set_pad_state_slot(0, 0x1111);
        ::testing::internal::CaptureStdout();
        env_pad_hold_apply();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(sio_get_pad_buttons_slot(0), c.word);
    }
    unsetenv("PSX_HOLD_PADS");
}

TEST_F(PadSampling, DeveloperInputLetsEveryGamepadDrivePlayerOne)
{
    VirtualPad own, other("Second Pad", 0x9999);
    open_gamepad(PLAYER_MODE_ANALOG);
    other.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    other.axis(SDL_GAMEPAD_AXIS_RIGHTY, 32767);
    // Without the developer setting, the second gamepad has no effect on player one.
    EXPECT_EQ(capture().buttons, 0xFFFF);

    // Spaces around the word and its capital letter must not matter.
    setenv("PSX_DEV_INPUT", " Yes ", 1);
    pad_env_reset();
    const PsxNetPad r = capture();
    EXPECT_EQ(r.buttons, 0xFFFF & ~0x1000);
    EXPECT_EQ(r.ry, 0xFF);
    set_player_device("none", PLAYER_MODE_ANALOG);
    EXPECT_EQ(capture().buttons, 0xFFFF & ~0x1000) << "even a slot without a device";
    unsetenv("PSX_DEV_INPUT");
    pad_env_reset();
    PsxNetPad none{};
    // With the setting gone and no device chosen, the slot has nothing to sample and the call
    // returns 0.
    EXPECT_EQ(capture_pad_slot_view(0, &none, false, false), 0);
}

TEST_F(PadSampling, StickConversion)
{
    // The deadzone is 3277 for each row. 18022 lies halfway between it and 32767, so it gives 128
    // + 64 = 192. On the diagonal each axis gets about 0.707 of 127, which is 90, so 218. With an
    // anti-deadzone of 8000, a stick just past the deadzone starts at 8000 / 32767 of 127, about
    // 31 steps, so 159.
    const struct {
        int32_t x, y, anti;
        uint8_t bx, by;
    } cases[] = {
        {32767, 0, 0, 255, 128},   {18022, 0, 0, 192, 128},     {3277, 0, 0, 128, 128},
        {3278, 0, 0, 128, 128},    {32767, 32767, 0, 218, 218}, {-32768, 0, 0, 0, 128},
        {0, -32768, 0, 128, 0},    {3300, 0, 8000, 159, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " anti " << c.anti);
        uint8_t bx = 0, by = 0;
        psx_stick_to_dualshock(c.x, c.y, 3277, c.anti, &bx, &by);
        EXPECT_EQ(bx, c.bx);
        EXPECT_EQ(by, c.by);
    }
    uint8_t bx = 0, by = 0;
    // A deadzone of 32767 leaves a range of 32767 - 32767 = 0 to scale over, so this case needs an
    // answer of its own.
    psx_stick_to_dualshock(32767, 0, 32767, 0, &bx, &by);
    EXPECT_EQ(bx, 0x80) << "a deadzone above 32766 reads centred";
}

}  // namespace
