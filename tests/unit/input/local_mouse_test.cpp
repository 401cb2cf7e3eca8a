// local_mouse_test.cpp - the local mouse policy against a fake host and a
// fake clock (times are passed in): installation, click capture and its
// release, persistent capture across Start, motion and event times, the
// plug-in's stick, the hold control, Escape and capture failures; and the
// SDL adapter's refusal message and suppression release.
#include "input_test_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "input/local_mouse_sdl.h"

using namespace input_test;

namespace {

using psx::LocalMouseHost;
using psx::LocalMousePolicy;

// Times are in nanoseconds, so this constant is one millisecond.
constexpr uint64_t kMs = 1'000'000;
// Starts the fake clock well above zero: the times are unsigned, and a test that subtracts 300 ms
// from the current time must not wrap around.
constexpr uint64_t kT0 = 5'000 * kMs;

// The plug-in callbacks below take no context pointer, so what they record and what they answer
// sits in file-scope variables. These outlive a single test, which is why both fixtures reset them
// in SetUp; s_stick_answer is left alone because it is read only while s_fill_stick is true.
std::vector<PSXModMouseEvent> s_events;
uint32_t         s_wants = 1;
PSXModMouseStick s_stick_answer;
bool             s_fill_stick;

uint32_t wants(uint32_t) { return s_wants; }
// Copies the record, so a test can inspect the event after the callback has returned.
void on_event(const PSXModMouseEvent* e) { s_events.push_back(*e); }
void on_stick(uint64_t, PSXModMouseStick* s)
{
    if (s_fill_stick) *s = s_stick_answer;
}

// The host side of the policy, reached through the context pointer in LocalMouseCallbacks. Each
// vector keeps its calls in order, so a test can check how often the host was asked and in which
// sequence.
struct FakeHost {
    bool capture_ok = true;
    std::vector<bool> captures;
    std::vector<int> suppressed;
    std::vector<std::string> notices;
};

bool fake_capture(void* c, bool on)
{
    auto* h = static_cast<FakeHost*>(c);
    h->captures.push_back(on);
    // Letting go succeeds whatever capture_ok says; only a request to capture can be refused. The
    // request is recorded before this point, so refused ones appear in captures too.
    return !on || h->capture_ok;
}
void fake_suppress(void* c, int control) { static_cast<FakeHost*>(c)->suppressed.push_back(control); }
void fake_notice(void* c, const char* text) { static_cast<FakeHost*>(c)->notices.emplace_back(text); }

PSXModMousePolicy policy_record(uint32_t hold_mode)
{
    return PSXModMousePolicy{sizeof(PSXModMousePolicy), hold_mode, wants, on_event, on_stick};
}

// GoogleTest builds a new fixture object for each test, so the policy, the host and the clock
// start afresh. Time moves only through update(), which makes the age and gap checks independent
// of the machine's speed.
class LocalMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_events.clear();
        s_wants = 1;
        s_fill_stick = false;
        // With these four facts true, a click captures the mouse. A test then changes one fact and
        // calls update() to see its effect; the policy learns of the change only there.
        facts_.live = facts_.focused = facts_.device_connected = facts_.stick_pad = true;
        now_ = kT0;
    }
    // Installs a policy and runs one update, so the facts have reached it before the first click.
    // Events from that step are dropped, which lets the tests compare kinds() with complete lists.
    void install(uint32_t hold_mode = 0)
    {
        const PSXModMousePolicy p = policy_record(hold_mode);
        ASSERT_TRUE(policy_.install(&p));
        update();
        s_events.clear();
    }
    // One host frame: the clock moves on by 16 ms and the facts are handed over.
    void update(uint64_t step = 16 * kMs)
    {
        now_ += step;
        policy_.update(now_, facts_);
    }
    // The first argument is the event's own time and the second the current time, so the click is
    // 1 ms old when it is handled. The result tells whether the policy consumed the event.
    bool click() { return policy_.control(now_ - kMs, now_, psx::MOUSE_CONTROL_LEFT, true, false); }
    bool release() { return policy_.control(now_ - kMs, now_, psx::MOUSE_CONTROL_LEFT, false, false); }
    std::vector<uint32_t> kinds() const
    {
        std::vector<uint32_t> k;
        for (const auto& e : s_events) k.push_back(e.kind);
        return k;
    }

    FakeHost host_;
    // Holds the address of host_, so host_ must stay declared above it: members are built in
    // declaration order and destroyed in reverse, which keeps the host alive for as long as the
    // policy.
    LocalMousePolicy policy_{psx::LocalMouseCallbacks{&host_, fake_capture, fake_suppress, fake_notice}};
    LocalMouseHost facts_;
    uint64_t now_ = kT0;
};

using K = std::vector<uint32_t>;

TEST_F(LocalMouse, InstallationIsValidated)
{
    PSXModMousePolicy p = policy_record(0);
    PSXModMousePolicy bad_size = p, bad_hold = p, no_stick = p;
    bad_size.struct_size = 28;
    // Hold modes 0 and 1 are installed by other tests here; 3 lies outside the accepted range.
    bad_hold.hold_mode = 3;
    no_stick.stick = nullptr;
    // The null pointer needs the cast because a braced list in a range-for must have elements of
    // one type, and a bare nullptr has a type of its own.
    for (const PSXModMousePolicy* r : {&bad_size, &bad_hold, &no_stick, static_cast<PSXModMousePolicy*>(nullptr)})
        EXPECT_FALSE(policy_.install(r));
    EXPECT_FALSE(policy_.persistent_capture(true)) << "nothing to set without a policy";
    EXPECT_TRUE(policy_.install(&p));
    EXPECT_FALSE(policy_.install(&p)) << "a second policy while one is installed";
    // Clearing makes room again: the same record that was refused a moment ago is accepted
    // afterwards.
    policy_.clear();
    EXPECT_FALSE(policy_.installed());
    EXPECT_TRUE(policy_.install(&p));
}

TEST_F(LocalMouse, AClickCapturesAndItsReleaseLetsGoUnlessPersistent)
{
    install();
    EXPECT_TRUE(click());
    EXPECT_TRUE(policy_.captured());
    ASSERT_EQ(kinds(), K{PSX_MOUSE_EVENT_CAPTURED});
    // The event carries the time of the click itself, 1 ms before now_, not the time at which it
    // was handled.
    EXPECT_EQ(s_events[0].time, now_ - kMs);
    EXPECT_EQ(host_.suppressed, std::vector<int>{psx::MOUSE_CONTROL_LEFT}) << "the click is kept from the game";
    EXPECT_TRUE(release()) << "the release of the capturing click is consumed too";
    EXPECT_FALSE(policy_.captured());
    EXPECT_EQ(kinds(), (K{PSX_MOUSE_EVENT_CAPTURED, PSX_MOUSE_EVENT_RESET}));
    // One request to capture and one to let go, with no repeats in between.
    EXPECT_EQ(host_.captures, (std::vector<bool>{true, false}));

    ASSERT_TRUE(policy_.persistent_capture(true));
    update();
    // Drops what the first capture and the setting change produced, so the list checked below
    // covers the second click alone.
    s_events.clear();
    click();
    release();
    EXPECT_TRUE(policy_.captured()) << "persistent capture outlives the button";
    EXPECT_EQ(kinds(), K{PSX_MOUSE_EVENT_CAPTURED});

    s_wants = 0;   // the game no longer wants the mouse
    // The wish for the mouse is looked at during an update, so even a persistent capture lasts
    // until the next host frame and then ends.
    update();
    EXPECT_FALSE(policy_.captured());
}

TEST_F(LocalMouse, StartEndsTheCaptureOrSuspendsItAcrossTransitions)
{
    install();
    click();
    facts_.start_pressed = true;
    update();
    EXPECT_FALSE(policy_.captured()) << "Start ends the capture";
    // Start ended the capture while the button was still down. Reporting its release here makes
    // the later click a new press.
    release();

    ASSERT_TRUE(policy_.persistent_capture(true));
    ASSERT_TRUE(policy_.capture_across_transitions(true));
    facts_.start_pressed = false;
    // Hands over the released Start before clicking, so that the suspension below comes from a
    // fresh press during a capture.
    update();
    click();
    s_events.clear();
    facts_.start_pressed = true;
    update();
    // The second update with Start still down shows that the suspension is reported on entry and
    // not once per frame.
    update();
    EXPECT_TRUE(policy_.captured());
    EXPECT_TRUE(policy_.suspended());
    EXPECT_EQ(kinds(), K{PSX_MOUSE_EVENT_RESET}) << "one reset event for the suspension";
    policy_.motion(now_, now_, 4.0, 0.0);
    EXPECT_EQ(kinds(), K{PSX_MOUSE_EVENT_RESET}) << "no motion while suspended";

    facts_.start_pressed = false;
    update();
    EXPECT_FALSE(policy_.suspended()) << "releasing Start resumes";
    policy_.motion(now_, now_, 4.0, -2.0);
    // Resuming sends no event of its own: the list goes straight from the earlier reset to the new
    // motion, and the motion made during the suspension is not delivered late.
    ASSERT_EQ(kinds(), (K{PSX_MOUSE_EVENT_RESET, PSX_MOUSE_EVENT_MOTION}));
    EXPECT_EQ(s_events[1].dx, 4.0);
    EXPECT_EQ(s_events[1].dy, -2.0);

    facts_.stick_moved = true;   // no longer keepable either
    // A moved stick ends the capture outright, even with persistent capture and capture across
    // transitions both switched on.
    update();
    EXPECT_FALSE(policy_.captured());
}

TEST_F(LocalMouse, MotionNeedsDeltasAndFreshOrderedTimes)
{
    install();
    click();
    s_events.clear();
    policy_.motion(now_, now_, 0.0, 0.0);
    EXPECT_TRUE(s_events.empty()) << "zero motion sends nothing";
    policy_.motion(now_, now_, 1.5, 0.0);
    EXPECT_EQ(kinds(), K{PSX_MOUSE_EVENT_MOTION});

    // The previous motion was stamped now_, so one nanosecond earlier is enough to break the order
    // and end the capture.
    policy_.motion(now_ - 1, now_, 1.0, 0.0);   // older than the last event
    EXPECT_FALSE(policy_.captured());
    release();

    // Moves the clock on before clicking again. With the last motion at time T, the new click is
    // stamped T + 15 ms; without the update it would be T - 1 ms, behind that motion.
    update();
    click();
    ASSERT_TRUE(policy_.captured());
    s_events.clear();
    update();
    policy_.motion(now_ - 300 * kMs, now_, 1.0, 1.0);
    EXPECT_FALSE(policy_.captured()) << "a 300 ms old event resets";
    // The late motion itself is not delivered; the plug-in sees the reset alone.
    EXPECT_EQ(kinds(), K{PSX_MOUSE_EVENT_RESET});
    release();

    update();
    click();
    ASSERT_TRUE(policy_.captured());
    policy_.motion(now_, now_, std::nan(""), 0.0);
    EXPECT_FALSE(policy_.captured()) << "a delta that is not finite resets";
    release();

    update();
    click();
    ASSERT_TRUE(policy_.captured());
    // A normal step is 16 ms. After 400 ms without an update the policy gives up the capture,
    // although no mouse event was wrong.
    update(400 * kMs);   // a gap in the updates
    EXPECT_FALSE(policy_.captured());
}

TEST_F(LocalMouse, ThePluginsStickReplacesTheRightStickWhenWellFormed)
{
    install();
    uint8_t x = 0x80, y = 0x80;
    policy_.sample(now_, &x, &y);
    EXPECT_EQ(x, 0x80) << "nothing before a capture";
    click();
    s_fill_stick = true;
    // The fields are the record's size, the valid flag, then the two stick values, which replace
    // both bytes passed to sample().
    s_stick_answer = PSXModMouseStick{16, 1, 255, 0};
    policy_.sample(now_, &x, &y);
    EXPECT_EQ(x, 255);
    EXPECT_EQ(y, 0);
    s_stick_answer = PSXModMouseStick{16, 0, 10, 10};
    // x still holds 255 from the previous call, so an unchanged 255 proves that the 10 in the
    // answer was ignored.
    policy_.sample(now_, &x, &y);
    EXPECT_EQ(x, 255) << "valid 0 leaves the stick";

    // 256 is one more than a stick byte can hold. Cut down to a byte it would read as 0, so the
    // record has to be refused as a whole.
    s_stick_answer = PSXModMouseStick{16, 1, 256, 0};
    x = y = 0x80;
    policy_.sample(now_, &x, &y);
    EXPECT_EQ(x, 0x80) << "a malformed record leaves the stick untouched";
    EXPECT_FALSE(policy_.captured()) << "and resets";
}

TEST_F(LocalMouse, EscapeReleasesTheMouseAndIsKeptFromTheGame)
{
    install();
    EXPECT_FALSE(policy_.control(now_, now_, psx::MOUSE_CONTROL_ESCAPE, true, false)) << "not captured: passed on";
    click();
    // The capturing click has already put the left button in this list; emptying it leaves room
    // for Escape alone.
    host_.suppressed.clear();
    EXPECT_TRUE(policy_.control(now_, now_, psx::MOUSE_CONTROL_ESCAPE, true, false));
    EXPECT_FALSE(policy_.captured());
    EXPECT_EQ(host_.suppressed, std::vector<int>{psx::MOUSE_CONTROL_ESCAPE});
    EXPECT_EQ(host_.captures.back(), false);
}

TEST_F(LocalMouse, ARefusedCaptureResetsAndTellsThePlayerOnce)
{
    install();
    host_.capture_ok = false;
    click();
    release();
    update();
    // A second attempt after a full click and release is refused as well, yet the notice must not
    // be repeated.
    click();
    EXPECT_FALSE(policy_.captured());
    EXPECT_EQ(host_.notices, std::vector<std::string>{"Mouse capture failed; native controls remain active"});
    // kinds() returns a new vector on each call, so one copy is kept: begin() and end() must
    // belong to the same vector.
    const K k = kinds();
    EXPECT_EQ(std::count(k.begin(), k.end(), PSX_MOUSE_EVENT_CAPTURED), 0);
}

TEST_F(LocalMouse, TheHoldControlAndABoundHold)
{
    install(1);
    EXPECT_EQ(policy_.hold_control(), psx::MOUSE_CONTROL_RIGHT);
    click();
    s_events.clear();
    // The hold button has two effects at once: the plug-in gets a hold event, and the false result
    // lets the press go on to the game's own binds.
    EXPECT_FALSE(policy_.control(now_, now_, psx::MOUSE_CONTROL_RIGHT, true, false)) << "never consumed";
    EXPECT_FALSE(policy_.control(now_, now_, psx::MOUSE_CONTROL_RIGHT, false, false));
    ASSERT_EQ(kinds(), (K{PSX_MOUSE_EVENT_HOLD_BEGIN, PSX_MOUSE_EVENT_HOLD_END}));
    // The end event carries time 0 instead of the release's time, so a plug-in cannot use it to
    // measure the hold.
    EXPECT_EQ(s_events[1].time, 0u);

    s_events.clear();
    facts_.hold_bound = true;
    update();
    // Updates twice with the same fact, so that the single notice checked below proves it is not
    // sent every frame.
    update();
    policy_.control(now_, now_, psx::MOUSE_CONTROL_RIGHT, true, false);
    EXPECT_TRUE(s_events.empty()) << "a bound hold sends no hold events";
    EXPECT_EQ(host_.notices, std::vector<std::string>{"Mouse hold disabled: control is bound to P1"});
}

TEST_F(LocalMouse, TheAdapterNamesBothSizesAndEndsSuppressionsWithoutAPolicy)
{
    PSXModMousePolicy p = policy_record(0);
    p.struct_size = 28;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&p), 0);
    // A null record has no size to read, so the log line for it reports struct_size 0.
    EXPECT_EQ(psx_mod_set_local_mouse_policy(nullptr), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vandrosel: local mouse policy rejected (null/invalid, struct_size 28 expected 32, or one is "
                       "already registered)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("struct_size 0 expected 32"), std::string::npos);
    EXPECT_FALSE(psx_local_mouse_installed());
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(2), 0);

    psx_keybinds_reset();
    // Sets up a suppressed Escape by hand, with no policy installed. The adapter still has to
    // swallow the key and clear the suppression on its up event, or the key would stay dead.
    psx_keybinds_suppress_control(1, SDL_SCANCODE_ESCAPE);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = SDL_SCANCODE_ESCAPE;
    EXPECT_TRUE(psx_local_mouse_event(&e)) << "a suppressed key stays swallowed";
    e.type = SDL_EVENT_KEY_UP;
    EXPECT_TRUE(psx_local_mouse_event(&e));
    EXPECT_EQ(psx_keybinds_control_suppressed(1, SDL_SCANCODE_ESCAPE), 0) << "released on the up event";
    e.type = SDL_EVENT_KEY_DOWN;
    EXPECT_FALSE(psx_local_mouse_event(&e));
}

}  // namespace

namespace {

// The adapter end to end: SDL events for a window of SDL's dummy video driver.
class LocalMouseSdl : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        window_ = SDL_CreateWindow("vandrosel test", 64, 64, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        SDL_RaiseWindow(window_);
        SDL_PumpEvents();
        s_events.clear();
        s_wants = 1;
        s_fill_stick = false;
    }
    // GoogleTest runs TearDown even when an ASSERT in SetUp fails, so window_ may still be null
    // here. The policy is cleared first because the adapter was given this window.
    void TearDown() override
    {
        psx_local_mouse_clear();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        InputFixture::TearDown();
    }
    bool button(bool down, uint8_t b = SDL_BUTTON_LEFT)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        // The adapter runs on SDL's real clock, unlike the policy tests above, so the event needs
        // a current timestamp in nanoseconds.
        e.button.timestamp = SDL_GetTicksNS();
        e.button.windowID = SDL_GetWindowID(window_);
        e.button.which = 1;
        e.button.button = b;
        e.button.down = down;
        return psx_local_mouse_event(&e);
    }
    SDL_Window* window_ = nullptr;
};

TEST_F(LocalMouseSdl, AClickInTheGameWindowReachesThePolicy)
{
    const PSXModMousePolicy p = policy_record(0);
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&p), 1);
    ASSERT_TRUE(psx_local_mouse_installed());
    psx_local_mouse_begin(window_, true);
    uint8_t rx = 0x80, ry = 0x80;
    psx_local_mouse_pad(true, true, 0xFFFF, &rx, &ry);
    // The capture depends on the window having keyboard focus, which is the video driver's
    // decision, so the test is skipped rather than failed without it.
    if (SDL_GetKeyboardFocus() != window_) GTEST_SKIP() << "the dummy video driver gave the window no focus";
    s_events.clear();
    EXPECT_TRUE(button(true)) << "the capturing click is consumed";
    ASSERT_FALSE(s_events.empty());
    EXPECT_EQ(s_events.back().kind, PSX_MOUSE_EVENT_CAPTURED);
    EXPECT_TRUE(SDL_GetWindowRelativeMouseMode(window_));
    EXPECT_TRUE(button(false)) << "its release is consumed too";
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 513), 0) << "the suppression ends with the release";
    EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(window_)) << "a non-persistent capture ends with the release";
}

}  // namespace
