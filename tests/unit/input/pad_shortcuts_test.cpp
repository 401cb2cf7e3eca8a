// pad_shortcuts_test.cpp - the pad shortcut codes, direct shortcuts and their
// claims, the runtime-menu chord and the polling of the menu shortcuts.
#include "input_test_support.h"
#include "input/local_mouse_sdl.h"

using namespace input_test;

// The services the polling calls, counted (they stand in for the menus and
// rewind); local mouse resets are counted as the reset events an installed
// mouse policy receives.
static int s_menu_opens, s_rewind_toggles, s_mouse_resets, s_rewind_open;
int psx_runtime_menu_open(void) { return ++s_menu_opens, 1; }
void psx_rewind_toggle(void) { ++s_rewind_toggles; }
int psx_rewind_is_open(void) { return s_rewind_open; }
// Only resets are counted; events of other kinds reach this callback too and are ignored.
static void count_mouse_resets(const PSXModMouseEvent* e)
{
    if (e->kind == PSX_MOUSE_EVENT_RESET) ++s_mouse_resets;
}
static const PSXModMousePolicy k_counting_policy = {
    sizeof(PSXModMousePolicy), 0, [](uint32_t) -> uint32_t { return 0; }, count_mouse_resets,
    [](uint64_t, PSXModMouseStick*) {}};

namespace {

// Fixture for the shortcut tests. The base SetUp runs first, then the counters and menu flags are
// zeroed, because they are globals that outlive a test.
class PadShortcuts : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        ASSERT_EQ(psx_mod_set_local_mouse_policy(&k_counting_policy), 1);
        s_menu_opens = s_rewind_toggles = s_mouse_resets = s_rewind_open = 0;
        savestate_menu_open = 0;
        g_rewind_enabled = false;
        load_defaults();
        // The virtual pad must exist before open_gamepad, which needs a device to find.
        pad_ = std::make_unique<VirtualPad>();
        open_gamepad(PLAYER_MODE_ANALOG);
    }
    void TearDown() override
    {
        psx_local_mouse_clear();
        InputFixture::TearDown();
    }
    void press(std::initializer_list<int> buttons, bool down)
    {
        for (int b : buttons) pad_->button(b, down);
    }
    std::unique_ptr<VirtualPad> pad_;
};

// A code from 1000 up is 1000 plus a mask of these button numbers. SDL numbers Back 4, the stick
// clicks 7 and 8, the shoulders 9 and 10, so 1272 = 1000 + 256 + 16 is right stick with Back.
constexpr int kBack = SDL_GAMEPAD_BUTTON_BACK, kLS = SDL_GAMEPAD_BUTTON_LEFT_STICK,
              kRS = SDL_GAMEPAD_BUTTON_RIGHT_STICK, kL1 = SDL_GAMEPAD_BUTTON_LEFT_SHOULDER,
              kR1 = SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER;

TEST_F(PadShortcuts, CodesDecode)
{
    EXPECT_EQ(g_hotkey_pad_rewind, 1272);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 2040);
    EXPECT_EQ(g_hotkey_pad_fast_forward, 1528);

    press({kRS}, true);
    EXPECT_EQ(hotkey_shortcut_down(0, 1272), 0) << "1272 is Back + right-stick click";
    press({kBack}, true);
    EXPECT_EQ(hotkey_shortcut_down(0, 1272), 1);
    // A small code is a button number plus one, with Back implied: 9 means button 8.
    EXPECT_EQ(hotkey_shortcut_down(0, 9), 1) << "button 8 held with Back";
    // 1000 carries an empty mask. It must read released, or it would match at every poll.
    EXPECT_EQ(hotkey_shortcut_down(0, 1000), 0);
    EXPECT_EQ(hotkey_shortcut_down(0, 0), 0);
    EXPECT_EQ(hotkey_shortcut_down(0, -4), 0);
    press({kRS}, false);

    // Back is still held here. Codes from 100 name an axis and a direction: 100 is axis 0
    // negative, 101 axis 0 positive. A push of 16000 is too small to count and 20000 is enough;
    // 150 names no axis of the pad, so neither direction matches.
    const struct {
        int16_t x;
        int code, want;
    } axes[] = {{20000, 101, 1}, {-20000, 101, 0}, {-20000, 100, 1}, {16000, 101, 0}, {20000, 150, 0},
                {-20000, 150, 0}};
    for (const auto& c : axes) {
        SCOPED_TRACE(::testing::Message() << "x " << c.x << " code " << c.code);
        pad_->axis(SDL_GAMEPAD_AXIS_LEFTX, c.x);
        EXPECT_EQ(hotkey_shortcut_down(2, c.code), c.want);
    }
    press({kBack}, false);
    // The same push read as down in the table above, so the missing Back alone makes the
    // difference.
    pad_->axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);
    EXPECT_EQ(hotkey_shortcut_down(2, 101), 0) << "axis codes need Back";
    EXPECT_EQ(hotkey_shortcut_down(2, 1000 + (1 << 26)), 0) << "a bit above button 25";
}

TEST_F(PadShortcuts, ADirectShortcutIsHiddenFromTheGameWhileHeld)
{
    g_hotkey_pad_fast_forward = 1512;   // the left shoulder alone
    press({kL1}, true);
    EXPECT_EQ(hotkey_shortcut_down(2, 1512), 0) << "without the allowance it needs Back";
    pad_shortcut_claims_update();
    EXPECT_EQ(g_p1_claimed_buttons, 0u);

    // Bit n of the allowance belongs to the shortcut passed as n to hotkey_shortcut_down; bit 2 is
    // fast-forward, bit 0 rewind.
    g_direct_shortcut_allowed = 1u << 2;
    EXPECT_EQ(hotkey_shortcut_down(2, 1512), 1);
    pad_shortcut_claims_update();
    EXPECT_EQ(g_p1_claimed_buttons, 1u << kL1);
    // The pad's button word is active low: 0xFFFF is nothing pressed, and a held L1 would clear
    // 0x0400.
    PsxNetPad r{};
    capture_pad_slot_view(0, &r, false, false);
    EXPECT_EQ(r.buttons, 0xFFFF) << "L1 does not reach the game";

    g_direct_shortcut_allowed = 0;   // withdrawn mid-press: still hidden while held
    pad_shortcut_claims_update();
    EXPECT_EQ(g_p1_claimed_buttons, 1u << kL1);
    // The claim ends at an update that sees the button up. The next press comes without the
    // allowance, so it is not claimed and L1 reaches the game.
    press({kL1}, false);
    pad_shortcut_claims_update();
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    press({kL1}, true);
    pad_shortcut_claims_update();
    capture_pad_slot_view(0, &r, false, false);
    EXPECT_EQ(r.buttons, 0xFFFF & ~0x0400);

    // The rewind allowance counts only while rewind is enabled.
    g_hotkey_pad_rewind = 1000 + (1 << kL1);
    // Bit 2 is clear here, so fast-forward, still bound to the same shoulder, cannot be the source
    // of the claim. L1 stays held from above, so enabling rewind claims it in mid-press.
    g_direct_shortcut_allowed = 1u;
    pad_shortcut_claims_update();
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    g_rewind_enabled = true;
    pad_shortcut_claims_update();
    EXPECT_EQ(g_p1_claimed_buttons, 1u << kL1);
}

TEST_F(PadShortcuts, BackAndL3OpenTheRuntimeMenuOnce)
{
    press({kBack, kLS}, true);
    for (int frame = 0; frame < 3; frame++) pad_shortcuts_poll(nullptr);
    EXPECT_EQ(s_menu_opens, 1);
    runtime_menu_chord_was = 1;   // as the menu loop leaves it with the chord still held
    pad_shortcuts_poll(nullptr);
    EXPECT_EQ(s_menu_opens, 1);
    press({kLS}, false);
    // This poll has to see the chord broken. Without it the next press would not be new, and the
    // last check would pass without testing the rewind condition.
    pad_shortcuts_poll(nullptr);
    press({kLS}, true);
    s_rewind_open = 1;
    pad_shortcuts_poll(nullptr);
    EXPECT_EQ(s_menu_opens, 1) << "not while rewind is open";
}

TEST_F(PadShortcuts, MenuShortcutsActOnANewPress)
{
    PadShortcutsHeld held{};
    press({kBack, kR1}, true);   // 2040: the save-state menu
    pad_shortcuts_poll(&held);
    pad_shortcuts_poll(&held);
    EXPECT_EQ(savestate_menu_open, 1);
    EXPECT_EQ(savestate_menu_ignore_toggle_release, 1);
    // Back stays down for the whole test; releasing and pressing the second button is enough to
    // make a new chord, provided a poll runs in between.
    press({kR1}, false);
    pad_shortcuts_poll(&held);
    press({kR1}, true);
    pad_shortcuts_poll(&held);
    EXPECT_EQ(savestate_menu_open, 0) << "a second press closes it";
    press({kR1}, false);

    press({kRS}, true);   // 1272: rewind
    pad_shortcuts_poll(&held);
    pad_shortcuts_poll(&held);
    EXPECT_EQ(s_rewind_toggles, 1);
    // One reset each for opening the menu, closing it and toggling rewind gives three; the check
    // allows more, since the count also takes in resets from opening the gamepad.
    EXPECT_GE(s_mouse_resets, 3);
    press({kRS}, false);

    press({kL1}, true);   // 1528: fast-forward, reported to the fast-forward polling
    pad_shortcuts_poll(&held);
    EXPECT_EQ(held.fast_forward, 1);
    EXPECT_EQ(held.fast_forward_toggle, 0);

    // L1 and Back are never released on the pad, so the change to 0 comes from the detach alone.
    pad_->detach();   // no gamepad: every shortcut reads released
    pad_shortcuts_poll(&held);
    EXPECT_EQ(held.fast_forward, 0);
}

}  // namespace
