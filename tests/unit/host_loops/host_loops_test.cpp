// host_loops_test.cpp - the event pump's hotkeys and the nested loops, fed
// with synthetic SDL events on the dummy video driver and a fake clock; the
// save-state menu acts only through the save-state request queue.
#include "loops_support.h"

#include <filesystem>
#include <system_error>

#include "diag/freeze.h"
#include "frame/host_frame.h"
#include "input/pad_external_input.h"
#include "psx_diag.h"
#include "psx_savestate.h"
#include "startup/disc_boot_check.h"
#include "startup/host_terminate.h"
#include "state/savestate_internal.h"
#include "video/host_look.h"

namespace loops_test {
std::vector<Toast> g_toasts;
int g_toasts_ended;
int g_heartbeat_paused;
uint32_t g_wedge_kind;
std::vector<int> g_tray_calls;
uint64_t g_us;
}  // namespace loops_test

using namespace loops_test;

// The toasts, the heartbeat (and its last wedge kind), the disc tray and the menu bridge, recorded (they
// take the place of the real ones: the test links with -z muldefs).
void host_osd_push(const char* text, int32_t ms) { g_toasts.push_back({text != nullptr ? text : "", ms}); }
void host_osd_end_toast(void) { g_toasts_ended++; }
void freeze_heartbeat_set_paused(int paused) { g_heartbeat_paused = paused; }
uint32_t freeze_heartbeat_last_kind(void) { return g_wedge_kind; }
// Packs both arguments into one number: disc 0 with origin 2 is recorded as 2, disc 1 with origin
// 2 would be 12.
int psx_disc_tray_cycle(int32_t requested, int32_t origin)
{
    g_tray_calls.push_back(requested * 10 + origin);
    return 0;
}
// Calls are counted from 1, so a pop-at value of 0 matches none and the service leaves the pause
// alone.
static int s_service_calls, s_service_pop_at;
void host_pause_service(void)
{
    // This pop is what lets a pause loop end, as nothing else in these tests lowers the pause
    // depth.
    if (++s_service_calls == s_service_pop_at) psx_host_pause_pop();
}

namespace {

class SaveStateMenu : public LoopsFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it installs the fake clock and clears g_toasts,
        // which the save-state tests rely on.
        LoopsFixture::SetUp();
        savestate_reset();
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        root_ = std::filesystem::temp_directory_path() / ("vandrosel_loops_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        // Swallows whatever the configure call prints to stderr, so it does not clutter the test
        // output.
        testing::internal::CaptureStderr();
        savestate_configure(root_.c_str(), 0x1234, 0x80010000, "test", 0);
        testing::internal::GetCapturedStderr();
    }
    void TearDown() override
    {
        savestate_reset();
        std::error_code ec;
        // The error_code overload does not throw on a failed removal, so the base TearDown still
        // runs and uninstalls the fake clock.
        std::filesystem::remove_all(root_, ec);
        LoopsFixture::TearDown();
    }
    // Leaves F7 down: only the key-down is pushed, and the menu remembers it as its opening key. A
    // test that wants F7 to close the menu has to push the key-up first.
    void open_by_key()
    {
        push(key_event(SDLK_F7, true));
        ASSERT_TRUE(drain_host_events());
        ASSERT_EQ(savestate_menu_open, 1);
    }
    std::filesystem::path root_;
};

}  // namespace

TEST_F(SaveStateMenu, F7OpensAndTheSecondPressAfterReleaseCloses)
{
    open_by_key();
    EXPECT_EQ(savestate_menu_open_key, static_cast<int32_t>(SDLK_F7));
    EXPECT_EQ(g_toasts_ended, 1) << "a toast about the game would be drawn over the menu's heading";
    push(key_event(SDLK_F7, true));    // still the opening press: ignored until its key-up
    push(key_event(SDLK_3, true));
    push(key_event(SDLK_F7, false));
    push(key_event(SDLK_F7, true));
    // Handles all four queued events in one call. The first F7 is ignored, 3 selects slot index 2,
    // the key-up ends the opening press and the last F7 closes the menu.
    savestate_menu_host_pause_loop();
    EXPECT_EQ(savestate_menu_open, 0);
    EXPECT_EQ(savestate_menu_slot, 2) << "the slot key before the close was taken";
    ASSERT_EQ(g_toasts.size(), 1u);
    EXPECT_TRUE(toasted("Save states closed", 800));
    EXPECT_EQ(g_heartbeat_paused, 0) << "the watchdog is told the loop ended";
    EXPECT_NEAR(static_cast<double>(g_savestate_input_guard_min_until), static_cast<double>(clock_ms() + 90), 1.0)
        << "leaving arms the guard";
    // 700 ms less 90 ms: both limits are counted from the same moment.
    EXPECT_EQ(g_savestate_input_guard_max_until - g_savestate_input_guard_min_until, 610u);
}

TEST_F(SaveStateMenu, SlotKeysSelectTwelveSlots)
{
    // The position in this array is the expected slot index, so 0, minus and equals give 9, 10 and
    // 11.
    const SDL_Keycode keys[SAVESTATE_SLOTS] = {SDLK_1, SDLK_2, SDLK_3, SDLK_4, SDLK_5,     SDLK_6,
                                               SDLK_7, SDLK_8, SDLK_9, SDLK_0, SDLK_MINUS, SDLK_EQUALS};
    for (int slot = 0; slot < SAVESTATE_SLOTS; slot++) {
        SCOPED_TRACE(slot);
        // Opening through the flag involves no key, so there is no opening press to release before
        // the loop takes keys.
        savestate_menu_open = 1;
        push_key(keys[slot]);
        push_key(SDLK_ESCAPE);
        savestate_menu_host_pause_loop();
        EXPECT_EQ(savestate_menu_slot, slot);
    }
    savestate_menu_open = 1;
    push_key(SDLK_LEFT);   // from 11: 10
    // Backspace has to close the menu as Escape does, or the loop would not return.
    push_key(SDLK_BACKSPACE);
    savestate_menu_host_pause_loop();
    EXPECT_EQ(savestate_menu_slot, 10);
}

TEST_F(SaveStateMenu, ShiftReturnQueuesASaveAndClosesSilently)
{
    open_by_key();
    push(key_event(SDLK_F7, false));
    push_key(SDLK_5);
    push_key(SDLK_RETURN, SDL_KMOD_LSHIFT);
    savestate_menu_host_pause_loop();
    EXPECT_EQ(savestate_menu_open, 0);
    EXPECT_TRUE(g_toasts.empty()) << "an accepted request closes without a message";
    PsxSavestateStatus st{};
    savestate_get_status(&st);
    // Only the request is checked. The menu queues it and closes, and nothing in this test runs
    // the point at which it would be carried out.
    EXPECT_EQ(st.pending, 1u) << "a save request waits for the next safe point";
}

TEST_F(SaveStateMenu, LoadFromAnEmptySlotSaysSoAndStaysOpen)
{
    const struct {
        const char* why;
        SDL_Keycode key;
    } loads[] = {{"Return", SDLK_RETURN}, {"L", SDLK_L}};
    for (const auto& c : loads) {
        SCOPED_TRACE(c.why);
        // Both cases share one fixture, so the toasts of the first would otherwise be counted in
        // the second.
        g_toasts.clear();
        savestate_menu_open = 1;
        push_key(SDLK_3);
        push_key(c.key);
        push_key(SDLK_ESCAPE);
        savestate_menu_host_pause_loop();
        ASSERT_EQ(g_toasts.size(), 2u);
        EXPECT_EQ(g_toasts[0].text, "Slot 3 is empty");
        EXPECT_EQ(g_toasts[0].ms, 1200);
        EXPECT_EQ(g_toasts[1].text, "Save states closed") << "the menu stayed open until Escape";
        PsxSavestateStatus st{};
        savestate_get_status(&st);
        EXPECT_EQ(st.pending, 0u);
    }
}

TEST_F(SaveStateMenu, BlockedTitleRefusesBoth)
{
    // The menu is submitted to directly with both argument values. Each refusal shows its toast
    // and leaves the menu open, hence two toasts and an open flag of 1.
    savestate_set_title_blocked(1);
    savestate_menu_open = 1;
    savestate_menu_submit(1);
    savestate_menu_submit(0);
    EXPECT_EQ(savestate_menu_open, 1);
    ASSERT_EQ(g_toasts.size(), 2u);
    EXPECT_TRUE(toasted("Save states are unavailable in this game mode", 1800));
    savestate_set_title_blocked(0);
}

TEST_F(SaveStateMenu, HeldPadDirectionStepsEvery160MsAndWraps)
{
    // The virtual pad must exist before open_gamepad(), which looks for a device and asserts that
    // player one got it.
    VirtualPad pad;
    open_gamepad();
    savestate_menu_open = 1;
    savestate_menu_slot = 10;   // shown as 11
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    std::vector<int> slots;
    // The first poll steps at once, 10 to 11 at 5000. The next steps fall at 5160 (wraps to 0) and
    // 5320 (to 1), and the last poll of the loop is at 5328.
    for (uint32_t t = 5000; t <= 5330; t += 8) {
        savestate_menu_poll_nav(t);
        if (slots.empty() || slots.back() != savestate_menu_slot) slots.push_back(savestate_menu_slot);
    }
    EXPECT_EQ(slots, (std::vector<int>{11, 0, 1})) << "12 wraps to 1, one step per 160 ms";
    savestate_menu_poll_nav(5400);   // 80 ms after the last step: none
    EXPECT_EQ(savestate_menu_slot, 1);
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
    // This poll sees no direction held, which ends the repeat, so the press of left counts as new
    // although only 96 ms have passed since the last step.
    savestate_menu_poll_nav(5408);
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    savestate_menu_poll_nav(5416);   // a new direction steps at once
    EXPECT_EQ(savestate_menu_slot, 0);
}

TEST_F(SaveStateMenu, PadShortcutHeldSinceOpeningDoesNotClose)
{
    VirtualPad pad;
    open_gamepad();
    const int back = SDL_GAMEPAD_BUTTON_BACK, r1 = SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER;   // the default shortcut
    pad.button(back, true);
    pad.button(r1, true);
    pad_shortcuts_poll(nullptr);   // the frame's shortcut poll opens the menu
    ASSERT_EQ(savestate_menu_open, 1);
    // Two polls with both buttons still down: the shortcut that opened the menu must not also
    // close it on a later poll.
    savestate_menu_poll_nav(100);
    savestate_menu_poll_nav(108);
    EXPECT_EQ(savestate_menu_open, 1) << "held since opening";
    // Letting go of one of the two buttons is enough to end the shortcut. The poll that follows
    // has to see the release, or the next press would look like the same hold.
    pad.button(r1, false);
    savestate_menu_poll_nav(116);
    pad.button(r1, true);
    savestate_menu_poll_nav(124);
    EXPECT_EQ(savestate_menu_open, 0) << "released and pressed again";
    EXPECT_TRUE(toasted("Save states closed", 800));
}

TEST_F(SaveStateMenu, InputGuardHolds90MsThenWhileConfirmIsHeldUpTo700)
{
    // The rows sit on the limits. At 89 ms the guard holds with no key down and at 90 ms it is
    // already over; a held Return stretches it, but at 700 ms it ends regardless.
    const struct {
        const char* why;
        uint32_t after_ms;
        bool return_held;
        int want;
    } cases[] = {
        {"inside 90 ms, nothing held", 89, false, 1},
        {"after 90 ms, nothing held", 90, false, 0},
        {"after 90 ms, Return held", 400, true, 1},
        {"700 ms passed, Return still held", 700, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Armed again for each row, so the times count from this row's own start and the limits
        // cleared by an earlier row are set anew.
        host_input_guard_arm();
        // clock_ms() does not advance the clock, so the difference checked below is exactly the
        // row's milliseconds.
        const uint64_t armed = clock_ms();
        g_keys[SDL_SCANCODE_RETURN] = c.return_held;
        g_us += static_cast<uint64_t>(c.after_ms) * 1000;
        EXPECT_EQ(clock_ms() - armed, c.after_ms);
        EXPECT_EQ(pad_ext_guard_active(nullptr), c.want);
        if (c.want == 0) {
            EXPECT_EQ(g_savestate_input_guard_min_until | g_savestate_input_guard_max_until, 0u) << "cleared";
        }
    }
    g_keys[SDL_SCANCODE_RETURN] = false;
}

TEST_F(SaveStateMenu, CtrlCReinsertsTheDisc)
{
    push_key(SDLK_C, SDL_KMOD_LCTRL);
    ASSERT_TRUE(drain_host_events());
    EXPECT_EQ(g_tray_calls, (std::vector<int>{2})) << "disc 0 (the same one), origin 2 (the hotkey)";
    EXPECT_TRUE(toasted("CD reinsert", 1500));
}

TEST_F(SaveStateMenu, F9FlipsTheFastForwardLatchWithItsToasts)
{
    // Pushes a key-down and a key-up. One drain handles both and the latch ends at 1, so only the
    // press flips it.
    push_key(SDLK_F9);   // TurboToggle
    ASSERT_TRUE(drain_host_events());
    EXPECT_EQ(g_manual_turbo_latched, 1);
    EXPECT_TRUE(toasted("Fast forward: 4.0x (locked)", 900));
    push_key(SDLK_F9);
    ASSERT_TRUE(drain_host_events());
    EXPECT_EQ(g_manual_turbo_latched, 0);
    EXPECT_TRUE(toasted("Fast forward: off", 900));
}

TEST_F(SaveStateMenu, F6SaysScanLinesAreOffScreenUnderAPresenterThatDrawsNone)
{
    const struct {
        const char* why;
        bool gl;
        const char* on;
    } cases[] = {
        {"OpenGL draws them", true, "Scanlines on"},
        {"the Vulkan or software presenter draws none", false, "Scanlines on: drawn under OpenGL only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_gl_active = c.gl;
        g_toasts.clear();
        // Each row starts with scan lines off, so its first F6 turns them on and its second turns
        // them off.
        psx_video_set_scanlines(0, -1.0f);
        push_key(SDLK_F6);   // Scanlines
        ASSERT_TRUE(drain_host_events());
        push_key(SDLK_F6);
        ASSERT_TRUE(drain_host_events());
        ASSERT_EQ(g_toasts.size(), 2u);
        EXPECT_EQ(g_toasts[0].text, c.on);
        EXPECT_EQ(g_toasts[1].text, "Scanlines off");
    }
    g_gl_active = false;
}

namespace {
class Quit : public LoopsFixture {};
}  // namespace

TEST_F(Quit, ClosingTheWindowEndsThroughTheTerminateRoutineWithStatusZero)
{
    // In this style the child starts the test program afresh and runs up to the death test,
    // instead of carrying on from a bare fork, which is risky once SDL has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* why;
        void (*run)(void);
    } cases[] = {
        {"event pump", [] { drain_host_events(); }},
        {"save-state menu loop", [] { savestate_menu_open = 1; savestate_menu_host_pause_loop(); }},
        {"host pause loop", [] { psx_host_pause_push("test"); host_pause_loop(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The block runs in the child only, so the quit event and the registered hook do not reach
        // the parent. If a loop returns instead of ending the process, the child leaves with
        // status 3 and the status check fails. The hook's line on stderr shows that the terminate
        // routine ran its hooks and did not just exit.
        EXPECT_EXIT(
            {
                host_end_register(HOST_END_SAVES, [] { std::fputs("end hooks ran\n", stderr); });
                SDL_Event q{};
                q.type = SDL_EVENT_QUIT;
                SDL_PushEvent(&q);
                c.run();
                std::fputs("returned\n", stderr);
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(0), "end hooks ran");
    }
}

namespace {
class HostPause : public LoopsFixture {
protected:
    void SetUp() override
    {
        LoopsFixture::SetUp();
        host_frame_reset();
        // File-level counters outlive a test, so they are cleared here for the next one.
        s_service_calls = 0;
        s_service_pop_at = 0;
    }
};
}  // namespace

TEST_F(HostPause, ServiceRunsEveryPassAndTheFirstWaitAfterwardsResyncs)
{
    // Two plain frames put the pacer on its grid; a pause of five passes
    // follows. Kept on the old grid, the frame after it would be late and
    // not wait at all; resynchronised, it waits a whole period.
    sdl_vblank_present();
    sdl_vblank_present();
    ASSERT_EQ(psx_host_pause_push("menu"), 1);
    // The two plain frames have called the service as well, so the count restarts before the
    // pause.
    s_service_calls = 0;
    // One call from the frame itself and five from the loop. Five waits of 8 ms make 40 ms, more
    // than two periods of about 16.7 ms.
    s_service_pop_at = 6;
    const uint64_t before_pause = g_us;
    sdl_vblank_present();   // the frame's own service call counts as the first
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(s_service_calls, 6);
    EXPECT_GE(g_us - before_pause, 40000u) << "five 8 ms passes, longer than two periods";
    EXPECT_EQ(g_heartbeat_paused, 0);
    const uint64_t before = g_us;
    sdl_vblank_present();
    const double waited_ms = static_cast<double>(g_us - before) / 1000.0;
    EXPECT_NEAR(waited_ms, g_frame_period_ms, 1.5) << "a new grid from the end of the pause";
}

TEST_F(HostPause, HeadlessPauseLoopDoesNotPollEvents)
{
    g_headless = true;
    ASSERT_EQ(psx_host_pause_push("plugin"), 1);
    // The second call pops the pause, so the loop makes two passes. The upper limit of 3000 us
    // rules out a third pass and the 8 ms wait of the loop with a window.
    s_service_pop_at = 2;
    SDL_Event q{};
    q.type = SDL_EVENT_QUIT;
    push(q);   // would end the process if the loop polled events
    const uint64_t before = g_us;
    host_pause_loop();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_GE(g_us - before, 2000u) << "two 1 ms passes";
    EXPECT_LT(g_us - before, 3000u);
    g_headless = false;
}

// A disc without a file system whose guest spins in the BIOS ends the run
// with a message. The frame is held while the message waits, so the
// watchdog must be paused before it, or the held frame would be dumped
// again as a hard freeze.
TEST(DiscBootCheck, EndsTheRunNamingBothFilesWithTheWatchdogPaused)
{
    // Everything here happens in the child. The fake heartbeat reports a spin, which is the
    // condition the frame check acts on. The atexit handler prints the pause flag as the process
    // ends, and the pattern wants that line after the message and both paths, so the flag must be
    // set by the time of exit.
    EXPECT_EXIT(
        {
            g_headless = true;
            g_heartbeat_paused = 0;
            g_wedge_kind = FREEZE_SPIN;
            disc_boot_check_arm("/discs/notes.cue", "/discs/notes.iso", "No ISO9660 CD001 header was found.");
            std::atexit([] { std::fprintf(stderr, "heartbeat paused at exit: %d\n", g_heartbeat_paused); });
            disc_boot_check_frame();
        },
        testing::ExitedWithCode(1),
        "Disc Cannot Boot: The disc \"notes.iso\" started no game: No ISO9660 CD001 header was found.(.|\n)*"
        "Selected path:\n/discs/notes.cue\nMounted as:\n/discs/notes.iso\n(.|\n)*heartbeat paused at exit: 1");
}
