// mod_input_test.cpp - a plug-in's controller source and pad transform, and
// the external-input resolver that combines them with the host's capture:
// record validation with its bounded log, the released frame after a
// removal, the save-state input guard, and the raw sticks a transform sees
// on a digital pad.
#include "input_test_support.h"

#include "input/pad_external_input.h"

using namespace input_test;

namespace {

// What the fake source and transform answer, and what the transform saw.
PSXModControllerState s_state;
int                   s_source_answer = 1;
// Counts real calls to the source, which shows whether a sample came from the per-frame cache.
int                   s_source_calls;
PSXModPadOutput       s_answer;
int                   s_transform_answer = 1;
PSXModPadFrame        s_frame_seen;

// Writes the state even when the answer is 0, so a test can show that a zero answer discards what
// was written.
int fake_source(PSXModControllerState* s)
{
    ++s_source_calls;
    *s = s_state;
    return s_source_answer;
}

int fake_transform(const PSXModPadFrame* f, PSXModPadOutput* o)
{
    // Keeps the frame as the transform received it, before any answer is applied. Tests use it to
    // check what input a plug-in gets to see.
    s_frame_seen = *f;
    *o = s_answer;
    return s_transform_answer;
}

// The allowed types form a bit mask in which bit n admits type n: 0x6 admits types 1 and 2, and
// 0x9 admits types 0 and 3. The initial type must be one of them.
PSXModPadTransform transform_record(uint32_t allowed, uint32_t initial)
{
    return PSXModPadTransform{sizeof(PSXModPadTransform), allowed, initial, 0, fake_transform};
}

// Drives the source and the transform both directly and through the resolver. Their registrations
// are global, so they are reset before and after each test.
class ModInput : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        load_defaults();
        mod_controller_source_reset();
        mod_pad_transform_reset();
        // Must follow the two resets, since these can leave a released frame waiting that would
        // otherwise show up as the first result of the test.
        drain();
        // The neutral state: size, buttons, four centred sticks and the analog flag. Buttons are
        // active low, so 0xFFFF means nothing is pressed.
        s_state = PSXModControllerState{28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};
        s_source_answer = s_transform_answer = 1;
        s_source_calls = 0;
        s_answer = PSXModPadOutput{40, 0xFFFF, 1, 0x80, 0x80, 0x80, 0x80, 0, 0, 0};
        s_frame_seen = PSXModPadFrame{};
        // Zero in both times means that no guard is running. They are globals, so TearDown clears
        // them as well.
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    }
    void TearDown() override
    {
        mod_controller_source_reset();
        mod_pad_transform_reset();
        drain();
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        InputFixture::TearDown();
    }
    // Takes the released frames a reset arms, so every test starts clean.
    static void drain()
    {
        PSXModControllerState st;
        mod_controller_source_begin_frame();
        mod_controller_source_sample(0, &st, nullptr);
        mod_controller_source_begin_frame();
        PSXModPadFrame f{};
        PSXModPadOutput o;
        mod_pad_transform_run(0, &f, nullptr, &o);
    }
    // One host frame's resolution through the host's table.
    static int resolve(PsxNetPad* out)
    {
        // Starts a new frame first, because a source's state is cached until then and a second
        // resolve would otherwise see the old one.
        mod_controller_source_begin_frame();
        return pad_ext_resolve(pad_ext_host_ops(), 0, out);
    }
};

TEST_F(ModInput, InvalidSourceStatesAreNeutralAndLoggedOnceIn600)
{
    ASSERT_EQ(psx_mod_set_controller_source(0, fake_source), 1);
    EXPECT_EQ(psx_mod_set_controller_source(1, fake_source), 0) << "only player 1 takes part";
    // Bit 16 is set, which does not fit the 16-bit button word, so the whole state is invalid.
    s_state.buttons = 0x1FFFF;
    PSXModControllerState got{};
    // Starts at -1, so the zero expected below can only have been written by the call.
    int released = -1;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 600; i++) {
        // Without a new frame on each pass the cached state would answer, and the source would be
        // asked once instead of 600 times.
        mod_controller_source_begin_frame();
        ASSERT_EQ(mod_controller_source_sample(0, &got, &released), 1);
        EXPECT_EQ(got.buttons, 0xFFFFu);
        EXPECT_EQ(got.lx, 0x80u);
        EXPECT_EQ(released, 0);
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("vandrosel: mod controller source (player 0) returned an invalid state (struct_size 28, "
                       "expected 28; buttons 0x1ffff lx 128 ly 128 rx 128 ry 128 analog 1); delivering neutral "
                       "(1 so far)\n"),
              std::string::npos)
        << log;
    // Looks for a second match behind the first one, so it fails if any of the later 599 calls
    // logged.
    EXPECT_EQ(log.find("so far", log.find("so far") + 1), std::string::npos) << "the next 599 are silent";

    ::testing::internal::CaptureStderr();
    // This is call 601. With one line per 600 invalid states, calls 1 and 601 are the ones that
    // log, and the count includes the silent ones.
    mod_controller_source_begin_frame();
    mod_controller_source_sample(0, &got, &released);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("(601 so far)"), std::string::npos) << log;

    // Each field's bound, one at a time.
    const PSXModControllerState bad[] = {
        {24, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1}, {28, 0xFFFF, 256, 0x80, 0x80, 0x80, 1},
        {28, 0xFFFF, 0x80, 0x80, 0x80, 300, 1},  {28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 2},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& b : bad) {
        s_state = b;
        s_state.buttons = 0x0000;   // every button held: a valid state would show it
        mod_controller_source_begin_frame();
        mod_controller_source_sample(0, &got, &released);
        EXPECT_EQ(got.buttons, 0xFFFFu) << b.struct_size << " " << b.lx << " " << b.ry << " " << b.analog;
    }
    ::testing::internal::GetCapturedStderr();
}

TEST_F(ModInput, SourceStatesAreCachedPerFrameAndDigitalStatesCentreTheSticks)
{
    ASSERT_EQ(psx_mod_set_controller_source(0, fake_source), 1);
    // Cross is pressed (bit 14 low) and the analog flag is 0, so the stick values of 0x10 must be
    // replaced by the centre.
    s_state = PSXModControllerState{28, 0xBFFF, 0x10, 0x10, 0x10, 0x10, 0};
    PSXModControllerState got{};
    mod_controller_source_begin_frame();
    ASSERT_EQ(mod_controller_source_sample(0, &got, nullptr), 1);
    EXPECT_EQ(got.buttons, 0xBFFFu);
    EXPECT_EQ(got.lx, 0x80u);
    EXPECT_EQ(got.ry, 0x80u);
    // Changes the source's answer without starting a new frame. Everything that samples within one
    // frame has to agree on the same input.
    s_state.buttons = 0xFFFF;
    mod_controller_source_sample(0, &got, nullptr);
    EXPECT_EQ(got.buttons, 0xBFFFu) << "a second query in the same frame gets the same state";
    EXPECT_EQ(s_source_calls, 1);

    s_source_answer = 0;
    // The source now writes a word with every button held but returns 0, so the neutral word below
    // shows that the return value decides.
    s_state.buttons = 0x0000;
    mod_controller_source_begin_frame();
    mod_controller_source_sample(0, &got, nullptr);
    EXPECT_EQ(got.buttons, 0xFFFFu) << "a zero answer is the neutral state";

    // The connection flag takes 0 or 1 and nothing else.
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 2), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    EXPECT_EQ(mod_controller_source_connected(0), 0);
    // Connected and present are separate: a registered source can report that no pad is plugged in
    // and still be the source.
    EXPECT_EQ(mod_controller_source_present(0), 1);
}

TEST_F(ModInput, RemovingTheSourceGivesExactlyOneReleasedFrame)
{
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_ANALOG);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);   // cross, held on the host throughout
    ASSERT_EQ(psx_mod_set_controller_source(0, fake_source), 1);
    s_state = PSXModControllerState{28, 0xFFF7, 0x20, 0x30, 0x40, 0x50, 1};   // start
    PsxNetPad r{};
    ASSERT_EQ(resolve(&r), 1);
    // With active-low words, AND joins the presses: start (0xFFF7) and cross (0xBFFF) give 0xBFF7,
    // in which both are down.
    EXPECT_EQ(r.buttons, 0xFFF7 & 0xBFFF) << "the host's presses still count";
    EXPECT_EQ(r.type, SIO_PAD_ANALOG);
    EXPECT_EQ(r.lx, 0x20);
    EXPECT_EQ(r.ry, 0x50);
    EXPECT_EQ(r.connected, 1);

    // A null callback removes the source and arms the released frame, so buttons held by the
    // source are let go before the host's input takes over.
    ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
    ASSERT_EQ(resolve(&r), 1);
    // Cross is still held on the host here, yet it is masked for this frame too.
    EXPECT_EQ(r.buttons, 0xFFFF) << "the one released frame";
    EXPECT_EQ(r.lx, 0x80);
    EXPECT_EQ(r.type, SIO_PAD_ANALOG);
    EXPECT_EQ(sio_get_pad_connected(0), 1) << "the connection follows the slot's own device";
    ASSERT_EQ(resolve(&r), 1);
    EXPECT_EQ(r.buttons, 0xBFFF) << "then host input resumes";

    // A source reporting no pad: its record, marked disconnected.
    ASSERT_EQ(psx_mod_set_controller_source(0, fake_source), 1);
    ASSERT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    ASSERT_EQ(resolve(&r), 1);
    EXPECT_EQ(r.connected, 0);
    EXPECT_EQ(sio_get_pad_connected(0), 0);
}

TEST_F(ModInput, TransformInstallationIsValidated)
{
    // Each row gives a record, the expected result and a piece of the expected log line. The first
    // five break one rule each. In the 0x10 row the initial type 4 matches its bit, and the record
    // is refused all the same, because that bit is outside the supported types.
    const struct {
        PSXModPadTransform rec;
        int ok;
        const char* log;
    } cases[] = {
        {{20, 0x3, 0, 0, fake_transform}, 0,
         "vandrosel: mod pad transform (player 0) rejected: struct_size 20 (expected 24), callback set, allowed_types "
         "0x3, initial_type 0\n"},
        {{24, 0x3, 0, 0, nullptr}, 0, "callback NULL"},
        {{24, 0x0, 0, 0, fake_transform}, 0, "allowed_types 0x0"},
        {{24, 0x10, 4, 0, fake_transform}, 0, "allowed_types 0x10"},
        {{24, 0x2, 0, 0, fake_transform}, 0, "initial_type 0"},
        {{24, 0x6, 2, 0, fake_transform}, 1, ""},
    };
    // The accepted record has to stay last: the check after each refusal expects that nothing is
    // installed yet.
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_pad_transform(0, &c.rec), c.ok) << c.log;
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        if (c.ok == 0) {
            EXPECT_EQ(mod_pad_transform_initial_type(0), -1);
        }
    }
    EXPECT_EQ(mod_pad_transform_initial_type(0), 2);
    EXPECT_EQ(mod_pad_transform_initial_type(1), -1);
    // The same record was accepted for player 0, so the refusal comes from the player index alone.
    EXPECT_EQ(psx_mod_set_pad_transform(1, &cases[5].rec), 0);
}

TEST_F(ModInput, InvalidTransformAnswersAreNeutralWithTheFramesType)
{
    const PSXModPadTransform rec = transform_record(0x2, 1);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &rec), 1);
    // A frame with one button pressed and four different stick values, so that a neutral answer
    // and an unchanged frame cannot be confused.
    const PSXModPadFrame frame{44, 0, 0xFFFE, 1, 2, 3, 4, SIO_PAD_ANALOG, 0, 0, 0};
    PSXModPadOutput out{};
    // Each record also holds every button down (0x0000), or has a button word that is too wide, so
    // a neutral 0xFFFF proves that it was refused.
    const PSXModPadOutput bad[] = {
        {40, 0x0000, 0, 0x80, 0x80, 0x80, 0x80, 0, 0, 0},   // type 0 is not allowed
        {36, 0x0000, 1, 0x80, 0x80, 0x80, 0x80, 0, 0, 0},
        {40, 0x10000, 1, 0x80, 0x80, 0x80, 0x80, 0, 0, 0},
        {40, 0x0000, 1, 0x80, 0x80, 0x80, 0x80, 0, 0, 256},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& b : bad) {
        s_answer = b;
        ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
        EXPECT_EQ(out.buttons, 0xFFFFu);
        EXPECT_EQ(out.type, static_cast<uint32_t>(SIO_PAD_ANALOG)) << "the frame's own type";
        EXPECT_EQ(out.lx, 0x80u);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("vandrosel: mod pad transform (player 0) returned an invalid frame (struct_size 40, type 0, "
                       "buttons 0x0); delivering neutral (1 so far)\n"),
              std::string::npos)
        << log;
    // The loop made four invalid answers, but only the first was logged.
    EXPECT_EQ(log.find("(2 so far)"), std::string::npos);

    // The fake still writes the last bad record. With a zero answer it is neither used nor
    // checked, and the frame's own values come out.
    s_transform_answer = 0;
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFEu) << "a zero answer lets the frame pass";
    EXPECT_EQ(out.ry, 4u);

    ASSERT_EQ(psx_mod_set_pad_transform(0, nullptr), 1);
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1) << "one neutral frame after the removal";
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 0);
}

TEST_F(ModInput, TheGuardLetsATransformSwitchToJogconWithButtonsReleased)
{
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_ANALOG);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    const PSXModPadTransform rec = transform_record(0x6, 1);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &rec), 1);
    // The answer presses everything and pushes all sticks to the end, so any value that slips
    // through the guard would show.
    s_answer = PSXModPadOutput{40, 0x0000, SIO_PAD_JOGCON, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};

    // The guard times are 32-bit milliseconds on SDL's clock, hence the cast.
    const uint32_t now = static_cast<uint32_t>(SDL_GetTicks());
    // Both limits lie a minute or more ahead, so the real clock cannot reach them while the test
    // runs.
    g_savestate_input_guard_min_until = now + 60000;
    g_savestate_input_guard_max_until = now + 120000;
    PsxNetPad r{};
    ASSERT_EQ(resolve(&r), 1);
    // The guard masks buttons and sticks but keeps the type the transform chose, so a pad can
    // change its type while input is still held back.
    EXPECT_EQ(r.type, SIO_PAD_JOGCON);
    EXPECT_EQ(r.buttons, 0xFFFF);
    EXPECT_EQ(r.lx, 0x80);
    EXPECT_EQ(r.rx, 0x80);
    EXPECT_EQ(s_frame_seen.buttons, 0xFFFFu) << "the transform does not see held input either";
    EXPECT_EQ(s_frame_seen.left_trigger, 0u);

    // Once the guard's end has passed, both times clear and input flows.
    g_savestate_input_guard_min_until = 1;
    // The end is set to the time read earlier, which has passed by now. It is kept at 1 or more
    // because 0 would mean that there is no guard.
    g_savestate_input_guard_max_until = now > 0 ? now : 1;
    ASSERT_EQ(resolve(&r), 1);
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    EXPECT_EQ(r.buttons, 0x0000) << "the transform's answer applies";
    EXPECT_EQ(r.lx, 0xFF);
    EXPECT_EQ(s_frame_seen.buttons, 0xBFFFu);
    EXPECT_EQ(s_frame_seen.flags & PSX_PAD_FRAME_GAMEPAD, PSX_PAD_FRAME_GAMEPAD);
}

TEST_F(ModInput, ATransformOnADigitalPadSeesTheRealSticks)
{
    VirtualPad pad;
    open_gamepad(PLAYER_MODE_DIGITAL);
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    pad.axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16384);
    const PSXModPadTransform rec = transform_record(0x3, 0);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &rec), 1);
    s_transform_answer = 0;   // pass the frame unchanged

    // Goes through the normal per-frame sampling, not resolve(), so the result can be read back
    // from the serial port's pad.
    mod_controller_source_begin_frame();
    sample_pad_into_sio();
    EXPECT_EQ(s_frame_seen.struct_size, 44u);
    EXPECT_EQ(s_frame_seen.type, static_cast<uint32_t>(SIO_PAD_DIGITAL));
    EXPECT_EQ(s_frame_seen.rx, 0xFFu) << "the raw right stick";
    EXPECT_EQ(s_frame_seen.lx, 0x80u);
    EXPECT_EQ(s_frame_seen.left_trigger,
              pad_ext_trigger_byte(SDL_GetGamepadAxis(g_players[0].gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER)));
    EXPECT_GT(s_frame_seen.left_trigger, 0u);
    EXPECT_EQ(s_frame_seen.flags & 0x7u, 0x7u);
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    // Index 2 is the right X byte. The transform saw 0xFF there, while the digital pad keeps the
    // centre.
    EXPECT_EQ(sticks[2], 0x80) << "the pad itself keeps centred sticks";

    s_transform_answer = 1;   // an analog answer carries the sticks through
    s_answer = PSXModPadOutput{40, 0xFFFF, SIO_PAD_ANALOG, 0x11, 0x22, 0x33, 0x44, 0, 0, 0};
    PsxNetPad r{};
    ASSERT_EQ(resolve(&r), 1);
    EXPECT_EQ(r.type, SIO_PAD_ANALOG);
    EXPECT_EQ(r.rx, 0x33);
    // A NeGcon answer: the twist and the three analog values in the record's order.
    const PSXModPadTransform negcon = transform_record(0x9, 0);
    // The old transform is removed before the new one goes in. The neutral frame that a removal
    // arms does not appear afterwards: the next resolve already returns the new transform's
    // answer.
    ASSERT_EQ(psx_mod_set_pad_transform(0, nullptr), 1);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &negcon), 1);
    s_answer = PSXModPadOutput{40, 0xFFFF, SIO_PAD_NEGCON, 0x90, 0, 0, 0, 0xA0, 0xB0, 0xC0};
    ASSERT_EQ(resolve(&r), 1);
    // The twist stays in lx, and the three analog values 0xA0, 0xB0 and 0xC0 land in rx, ry and
    // ly, in that order.
    EXPECT_EQ(r.lx, 0x90);
    EXPECT_EQ(r.ly, 0xC0);
    EXPECT_EQ(r.rx, 0xA0);
    EXPECT_EQ(r.ry, 0xB0);
}

TEST_F(ModInput, TriggerBytesAndLiveState)
{
    const struct {
        int32_t v;
        uint32_t b;
    } cases[] = {{-5, 0}, {0, 0}, {1, 0}, {128, 1}, {16384, 128}, {32766, 255}, {32767, 255}};
    // The values fit one byte step per 128 axis units, rounded down: 1 gives 0, 128 gives 1, 16384
    // gives 128 and 32766 gives 255. Negative values give 0.
    for (const auto& c : cases) EXPECT_EQ(pad_ext_trigger_byte(c.v), c.b) << c.v;

    EXPECT_EQ(pad_ext_live(nullptr), 0);
    PadExtLiveState s{};
    EXPECT_EQ(pad_ext_live(&s), 1);
    // Sets one flag at a time and expects each to veto the live state alone. The loop treats the
    // struct as 11 consecutive 32-bit flags, so a flag added to it needs a higher count here or it
    // goes unchecked.
    for (int i = 0; i < 11; i++) {
        PadExtLiveState t{};
        reinterpret_cast<uint32_t*>(&t)[i] = 1;
        EXPECT_EQ(pad_ext_live(&t), 0) << "flag " << i;
    }
}

TEST_F(ModInput, LocalSticksForAPlugin)
{
    // Filled with values that are not centred, so the 0x80 below must have been written although
    // the call returned 0.
    uint8_t st[4] = {1, 2, 3, 4};
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, nullptr), 0);
    EXPECT_EQ(psx_mod_read_local_pad_sticks(0, st), 0) << "no device";
    EXPECT_EQ(st[0], 0x80) << "centred when there is nothing";

    VirtualPad pad;
    open_gamepad(PLAYER_MODE_DIGITAL);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -32768);
    EXPECT_EQ(psx_mod_read_local_pad_sticks(1, st), 0) << "player 1 only";
    ASSERT_EQ(psx_mod_read_local_pad_sticks(0, st), 1);
    // -32768 on the left Y axis is fully up and maps to 0x00, while the untouched X axis stays at
    // 0x80.
    EXPECT_EQ(st[1], 0x00) << "the sticks even of a digital pad";
    EXPECT_EQ(st[0], 0x80);
}

}  // namespace
