// views_input_test.cpp - the launcher's input screens: the capture routing
// over synthetic SDL events with its calls recorded, the shortcut labels,
// and the hotkeys and input panels over a Dear ImGui context without a
// renderer, read back through the input screens' probe.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "binds/launcher_binds.h"
#include "core/launcher_input.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_theme.h"
#include "core/launcher_model_saves.h"
#include "views/launcher_input_views.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"
#include "views_test_support.h"
#include "../sdl_support/virtual_pad.h"

namespace {

//---- the recorded calls --------------------------------------------------------------------------------------
std::vector<std::string> g_log;
// Bit n stands for SDL gamepad button n, so a held D-pad Right is 1 << 14. The tests set it
// directly, and both the chord capture and the per-frame D-pad poll read it through the recorder.
uint32_t                 g_mask;          // the button mask every pad reports
int                      g_rest = 1;      // whether every pad is at rest

// The attribute has the compiler check the arguments from the second on against the format in the
// first. It sits on a declaration of its own because GCC does not accept it after the parameter
// list of a definition.
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* fmt, ...)
{
    // An entry longer than 127 characters would be cut by vsnprintf, still terminated. The entries
    // logged here are a word or two and at most five numbers, well below that.
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_log.emplace_back(buf);
}

// Starts from the default table and replaces the setters and pad queries the tests watch, so an
// entry not replaced here keeps its default. The setters write a log line instead of the model or
// a file. A test therefore checks which call was routed, not whether a binding was stored.
LauncherCaptureCalls recording_calls()
{
    LauncherCaptureCalls c = launcher_capture_default_calls();
    c.set_button = [](LauncherModel*, int p, int r, int32_t v) { logf("button %d %d %d", p, r, v); };
    c.set_button_slot = [](LauncherModel*, int p, int r, int s, int32_t v) { logf("slot %d %d %d %d", p, r, s, v); };
    c.set_field = [](LauncherModel*, int p, int r, int s, int32_t k, int32_t v) { logf("field %d %d %d %d %d", p, r, s, k, v); };
    c.set_pad_button = [](LauncherModel*, int p, int r, int k, int code, int d) { logf("pad %d %d %d %d %d", p, r, k, code, d); };
    c.set_hotkey = [](LauncherModel*, int i, int32_t key, uint16_t mod) { logf("hotkey %d %d %d", i, key, mod); };
    c.set_camera = [](LauncherModel*, int i, int32_t v) { logf("camera %d %d", i, v); };
    c.set_captured_key = [](LauncherModel*, int32_t v) { logf("value key %d", v); };
    c.set_captured_pad = [](LauncherModel*, int32_t v) { logf("value pad %d", v); };
    // Moves on by one row without the end-of-list handling a real advance needs. The capture stays
    // open on the next row, which lets the map-all cases send further events to it.
    c.map_all_advance = [](LauncherModel* m) {
        logf("advance");
        m->capture_button++;
    };
    c.gamepad_at_rest = [](uint32_t) { return g_rest; };
    c.gamepad_button_mask = [](uint32_t) { return g_mask; };
    return c;
}

// Gives the calls in the order they were made, as in "slot 1 6 0 0; advance". An expected ""
// therefore means that no recorded setter ran at all.
std::string joined()
{
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : "; ") + l;
    return s;
}

//---- synthetic events ----------------------------------------------------------------------------------------
SDL_Event key(SDL_Scancode sc, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false)
{
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = sc;
    // The keycode comes from the scancode without modifiers, because hotkeys store keycodes while
    // bindings store scancodes. F5 is scancode 62 but keycode 0x40000000 + 62 = 1073741886, and
    // the expected strings hold one or the other.
    e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, false);
    e.key.mod = mod;
    e.key.repeat = repeat;
    e.key.down = true;
    return e;
}
SDL_Event pad_button(uint32_t which, int button, bool down = true)
{
    SDL_Event e{};
    // The event type and the down flag are set from the same argument, so the two cannot disagree
    // whichever one the routing reads.
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = which;
    e.gbutton.button = static_cast<Uint8>(button);
    e.gbutton.down = down;
    return e;
}
SDL_Event pad_axis(uint32_t which, int axis, int value)
{
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = which;
    e.gaxis.axis = static_cast<Uint8>(axis);
    // The value must fit SDL's axis range of -32768 to 32767, or the cast would change it. The
    // sign carries the direction: up on a stick's Y axis is negative.
    e.gaxis.value = static_cast<Sint16>(value);
    return e;
}
SDL_Event mouse(int button)
{
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.button = static_cast<Uint8>(button);
    e.button.down = true;
    return e;
}

// Puts the model straight into a capture state, feeds it synthetic events and compares the
// recorded calls. No window or real pad is involved. The log, mask, rest flag and pad list are
// globals, so SetUp resets them before each test.
class Capture : public testing::Test {
public:   // the case tables' setups reach the fixture
    void SetUp() override
    {
        g_log.clear();
        g_mask = 0;
        g_rest = 1;
        g_pad_count = 0;
        const LauncherCaptureCalls c = recording_calls();
        launcher_capture_set_calls(&c);
        use_profile("Sony PlayStation");
    }
    void TearDown() override
    {
        launcher_capture_set_calls(nullptr);
        g_pad_count = 0;
    }
    // Rebuilds the info from zero and initialises the model again, so it must come before any
    // capture state is set, which it would wipe. A nonzero host_shortcuts also announces two
    // shortcuts, without labels.
    void use_profile(const char* platform, int host_shortcuts = 0)
    {
        info_ = MorvexLauncherCGameInfo{};
        info_.platform_name = platform;
        info_.input_sources_supported = 1;
        info_.host_shortcuts_supported = host_shortcuts;
        info_.host_shortcut_count = host_shortcuts != 0 ? 2 : 0;
        launcher_model_init(&m_, nullptr, &info_, nullptr);
    }
    // Sets the capture fields by hand rather than through the model's begin functions. The player
    // is left as init set it: the log calls that player 1, while the arrays in the model hold the
    // same player at index 0.
    void key_capture(int row, int slot = 0)
    {
        m_.capture_active = true;
        m_.capture_pad = false;
        m_.capture_button = row;
        m_.capture_slot = slot;
        m_.capture_mouse_ok = true;
    }
    // Source 2 is a gamepad, and instance 7 is the id the matching test events carry. Passing
    // instance 0 leaves the player without a connected pad, so pad events can then count through a
    // remembered GUID or, for a shortcut capture, from another pad.
    void pad_capture(int row, uint32_t instance = 7)
    {
        key_capture(row);
        m_.capture_pad = true;
        // These writes come after key_capture, which sets capture_pad to false.
        m_.pad_instance[0] = instance;
        m_.settings.player_source[0] = 2;
    }
    MorvexLauncherCGameInfo info_{};
    LauncherModel           m_;
};

}  // namespace

//---- capture routing -------------------------------------------------------------------------------------------
TEST_F(Capture, KeyboardCapturesFollowTheKeyRules)
{
    struct Case {
        const char*                         what;
        std::function<void(Capture&)>       setup;
        std::vector<SDL_Event>              events;
        const char*                         calls;
        // The three flags say which captures must still be open after the last event. This tells
        // an ignored event, which leaves its capture open, from one that ended the capture without
        // storing anything.
        bool                                binding_open, hotkey_open, camera_open;
    };
    // A "slot" entry reads player, row, slot, value; a "hotkey" entry reads index, keycode,
    // modifiers. K is scancode 14, keypad 8 is 96 and left Ctrl is modifier bit 64. Mouse buttons
    // are stored as 0x200 plus the button number, so the right button, 3, gives 512 + 3 = 515. A
    // value of 0 clears a binding.
    const std::vector<Case> cases = {
        {"Escape ends all three and binds nothing",
         [](Capture& t) {
             t.key_capture(6);
             // All three captures are open at once, so one Escape has to close them together; a
             // routing that stopped at the first would leave a flag set.
             t.m_.hotkey_capture_active = t.m_.camera_capture_active = true;
         },
         {key(SDL_SCANCODE_ESCAPE)}, "", false, false, false},
        {"Backspace clears the PS1 slot and ends", [](Capture& t) { t.key_capture(6, 1); }, {key(SDL_SCANCODE_BACKSPACE)},
         "slot 1 6 1 0", false, false, false},
        {"Backspace during map-all clears and moves on",
         [](Capture& t) {
             t.key_capture(6);
             // With map-all on, clearing a row does not end the capture but advances it, which is
             // why this case expects the binding capture to stay open.
             t.m_.map_all_active = true;
         },
         {key(SDL_SCANCODE_BACKSPACE)}, "slot 1 6 0 0; advance", true, false, false},
        {"a key binds the slot under capture", [](Capture& t) { t.key_capture(4, 1); }, {key(SDL_SCANCODE_K)},
         "slot 1 4 1 14", false, false, false},
        {"repeats during map-all fill nothing",
         [](Capture& t) {
             t.key_capture(0);
             // The first K fills row 0 and the recorder moves on to row 1. If the two repeats
             // counted, a held key would fill rows 1 and 2 as well.
             t.m_.map_all_active = true;
         },
         {key(SDL_SCANCODE_K), key(SDL_SCANCODE_K, SDL_KMOD_NONE, true), key(SDL_SCANCODE_K, SDL_KMOD_NONE, true)},
         "slot 1 0 0 14; advance", true, false, false},
        {"modifiers alone keep a hotkey capture waiting, Ctrl+F5 stores F5 with Ctrl",
         [](Capture& t) {
             t.m_.hotkey_capture_active = true;
             // The four modifier presses must leave the capture open, as the F5 that follows still
             // has to be stored. Its modifier comes from the F5 event itself, not from the earlier
             // Ctrl press.
             t.m_.hotkey_capture_index = 3;
         },
         {key(SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL), key(SDL_SCANCODE_RSHIFT), key(SDL_SCANCODE_LALT), key(SDL_SCANCODE_RGUI),
          key(SDL_SCANCODE_F5, SDL_KMOD_LCTRL)},
         "hotkey 3 1073741886 64", false, false, false},
        {"Backspace unbinds a hotkey",
         [](Capture& t) {
             t.m_.hotkey_capture_active = true;
             t.m_.hotkey_capture_index = 2;
         },
         {key(SDL_SCANCODE_BACKSPACE)}, "hotkey 2 0 0", false, false, false},
        {"a camera capture takes the scancode and no mouse",
         [](Capture& t) {
             t.m_.camera_capture_active = true;
             // The mouse click comes first and must neither be stored nor close the capture, or
             // the keypad key after it would not be recorded.
             t.m_.camera_capture_index = 5;
         },
         {mouse(1), key(SDL_SCANCODE_KP_8)}, "camera 5 96", false, false, false},
        {"a right mouse button on a PS1 key capture stores 0x203", [](Capture& t) { t.key_capture(6); }, {mouse(3)},
         "slot 1 6 0 515", false, false, false},
        {"a pad capture ignores keys", [](Capture& t) { t.pad_capture(6); }, {key(SDL_SCANCODE_K)}, "", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        // A fresh model for each case drops the capture flags, the indexes and the map-all state
        // the previous case set.
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        c.setup(*this);
        for (const SDL_Event& e : c.events) try_capture(&m_, e);
        EXPECT_EQ(joined(), c.calls);
        EXPECT_EQ(m_.capture_active, c.binding_open);
        EXPECT_EQ(m_.hotkey_capture_active, c.hotkey_open);
        EXPECT_EQ(m_.camera_capture_active, c.camera_open);
    }
}

// Covers the filters a pad event passes before it binds: the right pad, the right kind of input
// for the row, enough axis travel and no pending wait for release. Most cases send an input that
// must be ignored first and one that must bind second, so the single logged call shows which got
// through.
TEST_F(Capture, GamepadCapturesFollowThePadRules)
{
    struct Case {
        const char*                   what;
        std::function<void(Capture&)> setup;
        std::vector<SDL_Event>        events;
        const char*                   calls;
    };
    // Row numbers of the PS1 binding table: 0 to 3 are the D-pad, 6 is Cross, and 16 is the left
    // stick pushed up.
    const int cross = 6, up = 0, lstick_up = 16;
    // A "pad" entry reads player, row, kind, code, direction. Kind 1 is a button, 2 an axis and 0
    // a cleared binding. So "pad 1 16 2 1 -1" binds player 1's row 16 to axis 1, left stick Y, in
    // the negative direction, and "pad 1 0 1 11 0" binds row 0 to button 11, D-pad Up.
    const std::vector<Case> cases = {
        {"PS1: a face button while capturing Up is ignored", [=](Capture& t) { t.pad_capture(up); },
         {pad_button(7, SDL_GAMEPAD_BUTTON_SOUTH), pad_button(7, SDL_GAMEPAD_BUTTON_DPAD_UP)}, "pad 1 0 1 11 0"},
        {"PS1: D-pad Left while capturing Cross is ignored", [=](Capture& t) { t.pad_capture(cross); },
         {pad_button(7, SDL_GAMEPAD_BUTTON_DPAD_LEFT), pad_button(7, SDL_GAMEPAD_BUTTON_SOUTH)}, "pad 1 6 1 0 0"},
        {"another pad does not count", [=](Capture& t) { t.pad_capture(cross); },
         {pad_button(9, SDL_GAMEPAD_BUTTON_SOUTH)}, ""},
        {"an axis of 19,999 is ignored, 20,000 binds", [=](Capture& t) { t.pad_capture(lstick_up); },
         {pad_axis(7, SDL_GAMEPAD_AXIS_LEFTY, -19999), pad_axis(7, SDL_GAMEPAD_AXIS_LEFTY, 19999),
          pad_axis(7, SDL_GAMEPAD_AXIS_LEFTY, -20000)},
         "pad 1 16 2 1 -1"},
        {"PS1: a stick on a button row is ignored, a trigger binds", [=](Capture& t) { t.pad_capture(cross); },
         {pad_axis(7, SDL_GAMEPAD_AXIS_LEFTX, 30000), pad_axis(7, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 30000)},
         "pad 1 6 2 5 1"},
        {"PS1: a player without a chosen or remembered pad takes no pad input", [=](Capture& t) { t.pad_capture(cross, 0); },
         {pad_button(7, SDL_GAMEPAD_BUTTON_SOUTH), pad_axis(7, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 30000)}, ""},
        {"PS1: a remembered GUID finds its connected pad",
         [=](Capture& t) {
             t.pad_capture(cross, 0);
             // The player's pad name field holds a GUID here, not a readable name. With instance 0
             // the pad has to be found by comparing this GUID with the connected pads in g_pads.
             std::snprintf(t.m_.settings.player_pad_name[0], 40, "%s", "0300abcd");
             g_pads[0] = LauncherPadInfo{};
             g_pads[0].instance_id = 12;
             std::snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "%s", "0300abcd");
             g_pad_count = 1;
         },
         {pad_button(7, SDL_GAMEPAD_BUTTON_SOUTH), pad_button(12, SDL_GAMEPAD_BUTTON_SOUTH)}, "pad 1 6 1 0 0"},
        {"a wait for release takes no input until the pad is at rest",
         [=](Capture& t) {
             t.pad_capture(cross);
             t.m_.map_all_wait_rest = true;
             // Neither the press nor the release may bind while the recorder reports the pad as
             // still in use. Otherwise the button that answered the last row could also answer the
             // next one.
             g_rest = 0;
         },
         {pad_button(7, SDL_GAMEPAD_BUTTON_SOUTH), pad_button(7, SDL_GAMEPAD_BUTTON_SOUTH, false)}, ""},
        {"Backspace clears the pad binding", [=](Capture& t) { t.pad_capture(cross); }, {key(SDL_SCANCODE_BACKSPACE)},
         "pad 1 6 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        // Single cases change the rest flag and the pad list, and launcher_model_init is not given
        // either, so both are put back by hand before the next case.
        g_rest = 1;
        g_pad_count = 0;
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        c.setup(*this);
        for (const SDL_Event& e : c.events) try_capture(&m_, e);
        EXPECT_EQ(joined(), c.calls);
    }
}

TEST_F(Capture, TheReleaseWaitEndsAtRestAndTheDpadAnswersItsRow)
{
    pad_capture(2);   // Left
    m_.map_all_wait_rest = true;
    g_rest = 0;
    // A release event drives the check here. The wait must hold while the pad is not at rest, even
    // though this button has just come up.
    try_capture(&m_, pad_button(7, SDL_GAMEPAD_BUTTON_SOUTH, false));
    EXPECT_TRUE(m_.map_all_wait_rest);
    g_rest = 1;
    // The same event now ends the wait, but it is used up by that and binds nothing: the log is
    // still empty after the next step.
    try_capture(&m_, pad_button(7, SDL_GAMEPAD_BUTTON_SOUTH, false));
    EXPECT_FALSE(m_.map_all_wait_rest);

    g_mask = 1u << SDL_GAMEPAD_BUTTON_DPAD_RIGHT;   // not this row's button
    // The D-pad is also read once a frame from the button mask, without any event. Only the button
    // belonging to the captured row may answer, so D-pad Right is passed over while row 2 waits
    // for Left.
    launcher_capture_dpad_frame(&m_);
    EXPECT_EQ(joined(), "");
    // Right stays held while Left joins it, giving a mask with bits 13 and 14. The row takes its
    // own button, 13, and the capture closes.
    g_mask |= 1u << SDL_GAMEPAD_BUTTON_DPAD_LEFT;
    launcher_capture_dpad_frame(&m_);
    EXPECT_EQ(joined(), "pad 1 2 1 13 0");
    EXPECT_FALSE(m_.capture_active);
}

TEST_F(Capture, AssistCapturesStoreChordsAndNeverSelectAlone)
{
    // This profile together with host shortcuts turns captures into stored values: the log shows
    // "value pad" and "value key" instead of slots.
    use_profile("SUPER NINTENDO", 1);
    pad_capture(1, 0);
    m_.assist_capture_active = true;
    // The event comes from pad 3 although the player has no pad instance, so a shortcut capture is
    // not tied to the player's own pad. Select alone is refused and leaves the capture open.
    try_capture(&m_, pad_button(3, SDL_GAMEPAD_BUTTON_BACK));
    EXPECT_EQ(joined(), "");
    EXPECT_TRUE(m_.capture_active);
    g_mask = 1u << SDL_GAMEPAD_BUTTON_LEFT_SHOULDER;   // L1 held
    try_capture(&m_, pad_button(3, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER));
    // A chord is 1000 plus a mask of the buttons. L1 (bit 9) comes from the held mask and R1 (bit
    // 10) from the event itself, giving 1000 + 512 + 1024 = 2536.
    EXPECT_EQ(joined(), "value pad " + std::to_string(1000 + (1 << 9) + (1 << 10)));
    EXPECT_FALSE(m_.capture_active);

    g_log.clear();
    // This also turns capture_pad off again, which pad_capture had set; a pad capture ignores
    // ordinary keys.
    key_capture(0);   // foreign profiles store captured values
    try_capture(&m_, key(SDL_SCANCODE_J));
    EXPECT_EQ(joined(), "value key 13");
}

// The PS1 host's shortcuts are hotkeys of the game: a key captured in the
// shortcut table goes to that hotkey of config.ini (with its modifiers, a
// modifier alone waiting), and Backspace unbinds it there.
TEST_F(Capture, PlayStationShortcutKeysAreTheGamesHotkeys)
{
    static const char* const names[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle", "Other"};
    info_.host_shortcuts_supported = 1;
    info_.host_shortcut_labels = names;
    info_.host_shortcut_count = 5;
    launcher_model_init(&m_, nullptr, &info_, nullptr);
    // For the first four shortcuts two calls are expected, in this order: the hotkey with its
    // keycode and modifiers, then the shortcut value with the scancode. F5 gives keycode SDLK_F5
    // and value 62. Shortcuts 0 to 3 belong to hotkeys 14, 15, 4 and 17. Backspace sends 0 to both
    // places.
    const struct {
        int         shortcut;
        SDL_Event   press;
        std::string calls;
    } cases[] = {
        {0, key(SDL_SCANCODE_F5), "hotkey 14 " + std::to_string(SDLK_F5) + " 0; value key 62"},
        {1, key(SDL_SCANCODE_F3, SDL_KMOD_LSHIFT), "hotkey 15 " + std::to_string(SDLK_F3) + " 1; value key 60"},
        {2, key(SDL_SCANCODE_BACKSPACE), "hotkey 4 0 0; value key 0"},
        {3, key(SDL_SCANCODE_J), "hotkey 17 " + std::to_string(SDLK_J) + " 0; value key 13"},
        {4, key(SDL_SCANCODE_J), "value key 13"},   // not a hotkey: the host's settings alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortcut);
        g_log.clear();
        // The model is kept between cases, so each round also relies on the previous capture
        // having closed properly.
        launcher_model_begin_assist_capture(&m_, c.shortcut, false);
        // The last shortcut skips this step, since it has no hotkey that could keep modifiers.
        if (c.shortcut < 4) {
            try_capture(&m_, key(SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL));   // a modifier alone waits
            EXPECT_TRUE(m_.capture_active);
            EXPECT_EQ(joined(), "");
        }
        try_capture(&m_, c.press);
        EXPECT_EQ(joined(), c.calls);
        EXPECT_FALSE(m_.capture_active);
    }
    // The indexes run from 0 to 4, so 5 is one past the end and must give -1, the same answer as
    // for a shortcut without a hotkey.
    EXPECT_EQ(launcher_binds_shortcut_hotkey(&m_, 5), -1);
    m_.profile = &kSystemProfileSnes;   // another console's shortcuts are its own
    EXPECT_EQ(launcher_binds_shortcut_hotkey(&m_, 0), -1);
}

//---- shortcut labels --------------------------------------------------------------------------------------------
TEST(PadLabels, ValuesReadAsButtonsAxesAndChords)
{
    // Values from 1 are a button number plus one, so 5 is button 4, Select, and 10 is button 9,
    // L1. 100 and 101 are the two directions of the left stick's X axis. From 1000 on, the rest is
    // a button mask: 1000 + 16 + 32 sets bits 4 and 5. An empty mask, zero and negative values all
    // read as unbound.
    const struct {
        int32_t     value;
        std::string want;
    } cases[] = {
        {1, settings_pad_button_label(0)},
        {100, std::string(SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_LEFTX)) + "-"},
        {101, std::string(SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_LEFTX)) + "+"},
        {0, "(unbound)"},
        {-4, "(unbound)"},
        {1000, "(unbound)"},
        {1000 + 16 + 32, "select + guide"},
        {5, "select"},
        {10, "l1"},
        {8, "l3"},
    };
    for (const auto& c : cases) {
        char out[96];
        settings_pad_label(c.value, out, sizeof out);
        EXPECT_EQ(out, c.want) << c.value;
    }
    // Five bytes leave room for four characters and the terminator, so "select + guide" must come
    // out as "sele" rather than run past the buffer.
    char tiny[5];
    settings_pad_label(1000 + 16 + 32, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "sele");
    char all[96];
    // The mask has 27 bits set, far more names than 96 bytes can hold.
    settings_pad_label(1000 + 0x7FFFFFF, all, sizeof all);   // the longest chord is cut, terminated
    EXPECT_LT(std::strlen(all), 96u);
}

//---- panels over Dear ImGui -------------------------------------------------------------------------------------
namespace {

// Draws the real panels in a Dear ImGui context and reads the result from the probe instead of
// from pixels. Each test fills info_ first, then calls init(), then draws frames. The theme
// pointer, pad list and selected tab are globals and are set again for each test.
class InputPanels : public testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Keeps Dear ImGui from reading or writing its settings file, so window state cannot carry
        // over between runs.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1400, 900);
        // A platform backend would normally supply the display size and frame time. Without one
        // they are set here, because Dear ImGui asserts a positive frame time after the first
        // frame.
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        // No renderer is there to build the font atlas, and text cannot be measured or laid out
        // without it.
        io.Fonts->Build();
        theme_ = launcher_theme_for("psx");
        g_th = &theme_;
        g_pad_count = 0;
        s_player_tab = 0;
        info_.platform_name = "Sony PlayStation";
        info_.input_sources_supported = 1;
        info_.pad_modes_supported = 1;
        info_.max_players = 2;
    }
    void TearDown() override
    {
        // The global points into this fixture, so it must be cleared before theme_ goes away.
        g_th = nullptr;
        g_pad_count = 0;
        launcher_binds_record_paths(nullptr, nullptr);
        ImGui::DestroyContext();
    }
    // Kept out of SetUp so that a test can change info_ first. Changes made to info_ later need
    // another init(), while a test that must keep its settings edits m_ directly.
    void init() { launcher_model_init(&m_, nullptr, &info_, nullptr); }
    // One frame of body inside a child of the given width; the probe holds what was drawn.
    template <typename F>
    const InputViewProbe& frame(float width, F body)
    {
        // The probe is restarted for each frame, so a returned reference or item pointer describes
        // the latest frame only. Copy a position or label that is needed after the next frame()
        // call.
        input_view_probe_start();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1400, 900));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::BeginChild("host", ImVec2(width, 860));
        body();
        ImGui::EndChild();
        ImGui::End();
        // Ends the frame, which Dear ImGui requires before the next NewFrame. The draw data it
        // produces is not used.
        ImGui::Render();
        return *input_view_probe();
    }
    template <typename F>
    void click(const InputViewProbeItem& it, F body, float width = 600)
    {
        ImGuiIO& io = ImGui::GetIO();
        // Aims at the middle of the item. Move, press and release each get a frame of their own,
        // because a Dear ImGui button must be hovered before it is pressed and fires on release.
        // The width must be the one the item was measured at, or the pointer lands elsewhere.
        io.AddMousePosEvent(it.x + it.w * 0.5f, it.y + it.h * 0.5f);
        frame(width, body);
        io.AddMouseButtonEvent(0, true);
        frame(width, body);
        io.AddMouseButtonEvent(0, false);
        frame(width, body);
    }
    MorvexLauncherCGameInfo info_{};
    LauncherModel           m_;
    LauncherTheme           theme_;
};

// Returns the first item whose label matches exactly, or null. When several items share a label,
// the caller has to walk the list itself.
const InputViewProbeItem* item(const InputViewProbe& p, const char* label)
{
    for (int i = 0; i < p.item_count; i++)
        if (std::strcmp(p.items[i].label, label) == 0) return &p.items[i];
    return nullptr;
}
// Matches a part of the label, which suits Dear ImGui ids: the text before "###" may change while
// the id after it stays the same.
int items_containing(const InputViewProbe& p, const char* part)
{
    int n = 0;
    for (int i = 0; i < p.item_count; i++) n += std::strstr(p.items[i].label, part) != nullptr ? 1 : 0;
    return n;
}
bool has_text(const InputViewProbe& p, const char* text)
{
    for (int i = 0; i < p.text_count; i++)
        if (std::strcmp(p.texts[i], text) == 0) return true;
    return false;
}

}  // namespace

TEST_F(InputPanels, HotkeyColumnsFollowTheWidthAndTheListFollowsTheHost)
{
    init();
    EXPECT_EQ(frame(279, [&] { panel_hotkeys_draw(&m_, &theme_); }).table_columns, 1);
    EXPECT_EQ(frame(1200, [&] { panel_hotkeys_draw(&m_, &theme_); }).table_columns, 3);

    m_.profile = nullptr;
    // 0x7FF is hotkeys 0 to 10. Solar support adds 11 to 13, giving 0x3FFF, and the hotkeys option
    // adds number 16 alone.
    EXPECT_EQ(launcher_visible_hotkeys(&m_), 0x7FFu);
    m_.info.solar_supported = 1;
    EXPECT_EQ(launcher_visible_hotkeys(&m_), 0x3FFFu);
    m_.info.hotkeys_option = 1;
    EXPECT_EQ(launcher_visible_hotkeys(&m_), 0x3FFFu | (1u << 16));
    const InputViewProbe& p = frame(600, [&] { panel_hotkeys_draw(&m_, &theme_); });
    // 14 hotkeys from the low bits plus number 16 make 15 entries. Rewind, hotkey 14 in the PS1
    // shortcut table, is outside this mask and must not be listed.
    EXPECT_EQ(p.item_count, 15);
    EXPECT_NE(item(p, "Open launcher"), nullptr);
    EXPECT_EQ(item(p, "Rewind"), nullptr);
}

TEST_F(InputPanels, AStylusAloneSitsRightUnderTheHeading)
{
    info_.virtual_stylus_supported = 1;
    init();
    const InputViewProbe& p = frame(600, [&] { panel_input_draw(&m_, &theme_); });
    const InputViewProbeItem* head = item(p, "INPUT");
    const InputViewProbeItem* stylus = item(p, "Virtual Stylus");
    ASSERT_NE(head, nullptr);
    ASSERT_NE(stylus, nullptr);
    EXPECT_EQ(item(p, "Multitap"), nullptr);
    // Saved as a plain number because the second layout is compared with it after the probe has
    // been restarted.
    const float alone_y = stylus->y;
    EXPECT_GT(alone_y, head->y);

    info_.max_players = 4;   // the multitap takes the first place, the stylus follows after a spacer
    init();
    const InputViewProbe& q = frame(600, [&] { panel_input_draw(&m_, &theme_); });
    ASSERT_NE(item(q, "Multitap"), nullptr);
    EXPECT_FLOAT_EQ(item(q, "Multitap")->y, alone_y);
    // Strictly more than the multitap's bottom edge plus the small gap, so a stylus that merely
    // follows at that gap fails.
    EXPECT_GT(item(q, "Virtual Stylus")->y, item(q, "Multitap")->y + item(q, "Multitap")->h + theme_.gap_s);
}

TEST_F(InputPanels, TabsFollowTheVisiblePlayers)
{
    info_.max_players = 1;
    init();
    // A tab left over from a larger player count. Drawing the panel for a single player must bring
    // it back to 0 rather than show player 6.
    s_player_tab = 5;
    const InputViewProbe& one = frame(600, [&] { panel_controller_draw(&m_, &theme_); });
    EXPECT_EQ(items_containing(one, "###ptab"), 0);
    EXPECT_TRUE(has_text(one, "PLAYER 1"));
    EXPECT_EQ(s_player_tab, 0);

    info_.max_players = 8;
    init();
    m_.player_count = 9;   // more than the model holds still gives eight tabs
    m_.settings.multitap = 1;
    const InputViewProbe& nine = frame(1200, [&] { panel_controller_draw(&m_, &theme_); });
    EXPECT_EQ(items_containing(nine, "###ptab"), 8);
}

TEST_F(InputPanels, PlayersThreeToEightHaveNoPadModeRow)
{
    info_.max_players = 4;
    init();
    m_.settings.multitap = 1;
    // The panel takes a player index from zero, so 1 is player 2, who has the mode row, and 4 is
    // player 5, who must have neither of its buttons.
    EXPECT_NE(item(frame(600, [&] { draw_player_panel(&m_, &theme_, 1, 500); }), "D-Pad"), nullptr);
    EXPECT_EQ(item(frame(600, [&] { draw_player_panel(&m_, &theme_, 4, 500); }), "D-Pad"), nullptr);
    EXPECT_EQ(item(frame(600, [&] { draw_player_panel(&m_, &theme_, 4, 500); }), "Analog"), nullptr);
}

TEST_F(InputPanels, APakCardSitsBesideAWidePanelAndBelowANarrowOne)
{
    info_.pak_port_count = 1;
    init();
    launcher_model_toggle_tpak(&m_, 0);   // a Transfer Pak, whose kind has a card
    ASSERT_EQ(launcher_model_tpak_enabled(&m_, 0), 1);
    auto body = [&] { panel_controller_draw(&m_, &theme_); };
    // Each width is drawn twice: the nested auto-height children settle in the second frame.
    frame(900, body);
    // Started after the settling frame, so the probe holds positions from the second, stable
    // layout only.
    settings_probe_start();
    const InputViewProbeItem wide = *item(frame(900, body), "Configure");
    const SettingsProbeItem* head = settings_probe_find("pak_head");
    ASSERT_NE(head, nullptr);
    EXPECT_NE(settings_probe_find("##pakkind"), nullptr);   // the picker under the status
    // Beside means well to the right of the Configure button and starting higher than it; the
    // narrow case below instead requires the card to start under that button's bottom edge.
    EXPECT_GT(head->x, wide.x + 400.0f);
    EXPECT_LT(head->y, wide.y);
    frame(500, body);
    settings_probe_start();
    const InputViewProbeItem narrow = *item(frame(500, body), "Configure");
    // Looked up again because the settings probe was restarted for the narrow layout.
    head = settings_probe_find("pak_head");
    ASSERT_NE(head, nullptr);
    EXPECT_GT(head->y, narrow.y + narrow.h);
    m_.settings.pak_enabled[0] = -1;   // no pak: no card
    settings_probe_start();
    frame(900, body);
    EXPECT_EQ(settings_probe_find("pak_head"), nullptr);
}

TEST_F(InputPanels, AKeyboardPlayerWithoutAModeTableCannotChooseAnalog)
{
    init();
    // Source 1 is the keyboard. The Analog button must still be drawn but disabled, so the test
    // looks for the item first and its state second.
    launcher_model_set_source(&m_, 0, 1, 0, nullptr, nullptr);
    const InputViewProbe& p = frame(600, [&] { draw_player_panel(&m_, &theme_, 0, 500); });
    ASSERT_NE(item(p, "Analog"), nullptr);
    EXPECT_FALSE(item(p, "Analog")->enabled);
    EXPECT_TRUE(item(p, "D-Pad")->enabled);
}

TEST_F(InputPanels, TheSourceListNamesEachControllerOnce)
{
    views_test::TempDir dir;
    // The path of this file is not recorded below. It is found beside the recorded files, so it
    // must lie in the same directory and carry this name.
    views_test::write_file(dir / "input.ini", "[gamepads]\nremembered-guid = Old Pad\n");
    views_test::write_file(dir / "keybinds.ini", "");
    launcher_binds_record_paths((dir / "config.ini").c_str(), (dir / "keybinds.ini").c_str());
    init();
    g_pads[0] = LauncherPadInfo{};
    g_pads[0].instance_id = 3;
    std::snprintf(g_pads[0].name, sizeof g_pads[0].name, "%s", "Pad A");
    std::snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "%s", "same-guid");
    // The copy shares the GUID and differs only in instance and name, like two pads of one model.
    // The list is keyed by GUID, so the first one, Pad A, stands for both.
    g_pads[1] = g_pads[0];
    g_pads[1].instance_id = 4;
    std::snprintf(g_pads[1].name, sizeof g_pads[1].name, "%s", "Pad B");
    g_pad_count = 2;
    launcher_model_set_source(&m_, 1, 2, 3, "Pad A", "same-guid");   // player 2 holds it

    auto body = [&] { draw_source_selectables(&m_, 0); };
    const InputViewProbe& p = frame(600, body);
    const InputViewProbeItem* old = item(p, "Old Pad (disconnected)");
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->enabled);
    ASSERT_NE(item(p, "Pad A"), nullptr);
    EXPECT_FALSE(item(p, "Pad A")->enabled);   // held by player 2
    EXPECT_EQ(item(p, "Pad B"), nullptr);      // one entry per GUID

    const InputViewProbeItem at = *old;
    click(at, body);
    // Choosing a remembered pad that is not connected stores source 2 and the GUID, with instance
    // 0. This is the state from which a capture later finds the pad by its GUID.
    EXPECT_EQ(m_.settings.player_source[0], 2);
    EXPECT_STREQ(m_.settings.player_pad_name[0], "remembered-guid");
    EXPECT_EQ(m_.pad_instance[0], 0u);
}

TEST_F(InputPanels, PlayerOneNamesTheNetplaySeatOrFallsBackToOne)
{
    static MorvexLauncherCNetplayCallbacks cb{};
    cb.member_count = [](MorvexNetUser) { return 1; };
    cb.member_get = [](MorvexNetUser, int, MorvexLauncherCNetplayMember* out) {
        // Seats count from zero, so seat 2 must be shown as player 3.
        out->seat = 2;
        std::snprintf(out->name, sizeof out->name, "%s", "someone else");
        return 1;
    };
    info_.netplay_supported = 1;
    info_.netplay_callbacks = &cb;
    init();
    ASSERT_TRUE(m_.netplay_available);
    // The seat is found by comparing the local name with the member names. "me" matches no member,
    // so the title falls back to player 1; the second half uses the listed name.
    std::snprintf(m_.np_local_name, sizeof m_.np_local_name, "%s", "me");
    EXPECT_TRUE(has_text(frame(600, [&] { draw_player_panel(&m_, &theme_, 0, 500); }), "PLAYER 1 / NETPLAY"));
    std::snprintf(m_.np_local_name, sizeof m_.np_local_name, "%s", "someone else");
    EXPECT_TRUE(has_text(frame(600, [&] { draw_player_panel(&m_, &theme_, 0, 500); }), "PLAYER 3 / NETPLAY"));
}

//---- the configuration view and the bindings editor ----------------------------------------------------------------
namespace {
bool has_section(const InputViewProbe& p, const char* id)
{
    for (int i = 0; i < p.section_count; i++)
        if (std::strcmp(p.sections[i], id) == 0) return true;
    return false;
}
// Clears both labels on all 24 rows of the first player, so that the labels a test writes
// afterwards are the only bound ones and no default key can count as a duplicate.
void all_unbound(LauncherModel* m)
{
    for (int b = 0; b < 24; b++) {
        std::snprintf(m->key_label[0][b], 32, "%s", "(unbound)");
        std::snprintf(m->key_label_alt[0][b], 32, "%s", "(unbound)");
    }
}
}  // namespace

TEST_F(InputPanels, TheDeadzoneRangeWidensAndNarrowsWithTheValue)
{
    init();
    // 51 is the first value above the narrow range of 50, so the slider has to widen to 100 to
    // show it. Back at 50, the narrow range is enough again.
    m_.settings.deadzone[0] = 51;
    EXPECT_EQ(frame(900, [&] { draw_controller_config_view(&m_, &theme_); }).slider_max, 100);
    launcher_model_set_deadzone(&m_, 0, 50);
    EXPECT_EQ(frame(900, [&] { draw_controller_config_view(&m_, &theme_); }).slider_max, 50);
}

TEST_F(InputPanels, APakPortAndADeadzoneBelongToTheirOwnPlayers)
{
    info_.pak_port_count = 1;
    info_.max_players = 4;
    init();
    m_.settings.multitap = 1;
    m_.config_player = 0;
    const InputViewProbe& one = frame(900, [&] { draw_controller_config_view(&m_, &theme_); });
    EXPECT_TRUE(has_section(one, "cfg_pak"));
    EXPECT_EQ(one.slider_max, 50);
    // The index counts from zero, so this is player 3. A slider_max of -1 means that the view drew
    // no slider.
    m_.config_player = 2;   // no pak port, and no dead zone of its own in the settings
    const InputViewProbe& three = frame(900, [&] { draw_controller_config_view(&m_, &theme_); });
    EXPECT_FALSE(has_section(three, "cfg_pak"));
    EXPECT_EQ(three.slider_max, -1);
}

TEST_F(InputPanels, MotionBelongsToPlayerOneOnly)
{
    info_.gyro_supported = 1;
    info_.zapper_supported = 1;
    init();
    // Player 2 keeps the bindings and zapper sections, which shows that motion and camera are left
    // out because of the player and not because the view is empty.
    m_.config_player = 1;
    const InputViewProbe& two = frame(900, [&] { draw_controller_config_view(&m_, &theme_); });
    EXPECT_FALSE(has_section(two, "cfg_motion"));
    EXPECT_FALSE(has_section(two, "cfg_camera"));
    EXPECT_TRUE(has_section(two, "cfg_binds"));
    EXPECT_TRUE(has_section(two, "cfg_zapper"));
    m_.config_player = 0;
    const InputViewProbe& one = frame(900, [&] { draw_controller_config_view(&m_, &theme_); });
    EXPECT_TRUE(has_section(one, "cfg_motion"));
    EXPECT_TRUE(has_text(one, "No gyro controller detected"));
}

TEST_F(InputPanels, RenamingNeedsAName)
{
    views_test::TempDir dir;
    launcher_binds_record_paths((dir / "config.ini").c_str(), (dir / "keybinds.ini").c_str());
    init();
    // A GUID with instance 0 is a remembered pad that is not connected, and it can still be
    // renamed.
    launcher_model_set_source(&m_, 0, 2, 0, "", "0300feed");
    m_.pad_name[0][0] = '\0';   // the view fills a name for the remembered pad on entry
    auto body = [&] { draw_controller_config_view(&m_, &theme_); };
    const InputViewProbe& p = frame(900, body);
    ASSERT_NE(item(p, "Rename Gamepad"), nullptr);
    ASSERT_TRUE(item(p, "Rename Gamepad")->enabled);
    const InputViewProbeItem rename = *item(p, "Rename Gamepad");
    // Read after the first frame, since that is when the view puts a name in. The final check
    // compares against this filled name, not the emptied one.
    const std::string before = m_.pad_name[0];
    click(rename, body, 900);
    const InputViewProbe& q = frame(900, body);
    ASSERT_NE(item(q, "OK"), nullptr);

    const InputViewProbeItem field = *item(q, "##rename_pad");
    click(field, body, 900);
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl+A and then Delete empty the field the way a user would. The key events are queued and
    // take effect in the next frame, so a frame runs between selecting and deleting.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    frame(900, body);
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiKey_Delete, true);
    frame(900, body);
    io.AddKeyEvent(ImGuiKey_Delete, false);
    EXPECT_FALSE(item(frame(900, body), "OK")->enabled);   // an emptied name cannot be confirmed
    // Enter must be refused just like the disabled OK button: the field stays open and the old
    // name is kept.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    frame(900, body);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    const InputViewProbe& r = frame(900, body);
    EXPECT_NE(item(r, "OK"), nullptr);   // still open
    EXPECT_EQ(m_.pad_name[0], before);
}

TEST_F(InputPanels, AKeyBoundTwiceIsPaintedAndNamedInBothTooltips)
{
    init();
    all_unbound(&m_);
    // The duplicates are set through the label texts alone; no bindings file is involved. K sits
    // on Cross as the primary key and on Triangle as the alternate, so a clash has to be found
    // across rows and across both slots.
    std::snprintf(m_.key_label[0][6], 32, "%s", "K");       // Cross primary
    std::snprintf(m_.key_label_alt[0][4], 32, "%s", "K");   // Triangle alternate
    std::snprintf(m_.key_label[0][5], 32, "%s", "L");       // Circle, once
    auto body = [&] { draw_bindings_section(&m_, &theme_, 0); };
    const InputViewProbe& p = frame(1300, body);
    EXPECT_EQ(p.table_columns, 3);
    const uint32_t warn = im_u32(theme_.warn);
    int painted = 0;
    std::vector<InputViewProbeItem> ks;
    for (int i = 0; i < p.item_count; i++)
        if (std::strcmp(p.items[i].label, "K") == 0) {
            // Collects both items labelled K, as item() would return the first one only, and
            // copies them because the hover frames below restart the probe.
            painted += p.items[i].text_color == warn;
            ks.push_back(p.items[i]);
        }
    EXPECT_EQ(painted, 2);
    ASSERT_NE(item(p, "L"), nullptr);
    EXPECT_NE(item(p, "L")->text_color, warn);
    ASSERT_EQ(ks.size(), 2u);
    std::vector<std::string> tips;
    for (const InputViewProbeItem& k : ks) {
        ImGui::GetIO().AddMousePosEvent(k.x + 4, k.y + 4);
        frame(1300, body);
        // The tooltip is read from the second frame, after the pointer has already rested on the
        // item for one.
        const InputViewProbe& h = frame(1300, body);
        ASSERT_EQ(h.tooltip_count, 1);
        tips.emplace_back(h.tooltips[0]);
    }
    // Sorting makes the check independent of which K is drawn first: the alternate's text is
    // expected before the primary's. Each tooltip must name the other row, not its own.
    std::sort(tips.begin(), tips.end());
    EXPECT_NE(tips[0].find("Alternate bind: K\nAlso bound to: Cross\n"), std::string::npos) << tips[0];
    EXPECT_NE(tips[1].find("Primary bind: K\nAlso bound to: Triangle\n"), std::string::npos) << tips[1];
}

TEST_F(InputPanels, ARightClickClearsABoundKeyOnly)
{
    views_test::TempDir dir;
    launcher_binds_record_paths((dir / "config.ini").c_str(), (dir / "keybinds.ini").c_str());
    init();
    all_unbound(&m_);
    // Starting without the file makes its presence afterwards the sign that a clear was written. A
    // right click on an unbound key must not create it.
    std::remove(launcher_binds_psx_keybinds_path());
    auto body = [&] { draw_bindings_section(&m_, &theme_, 0); };
    auto right_click = [&](const InputViewProbeItem& at) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(at.x + 4, at.y + 4);
        frame(1300, body);
        io.AddMouseButtonEvent(1, true);
        frame(1300, body);
        io.AddMouseButtonEvent(1, false);
        frame(1300, body);
    };
    const InputViewProbeItem unbound = *item(frame(1300, body), "(unbound)");
    right_click(unbound);
    EXPECT_FALSE(std::filesystem::exists(launcher_binds_psx_keybinds_path()));
    EXPECT_FALSE(m_.capture_active);

    // Only the label is changed, and that is enough for the view to treat the key as bound.
    std::snprintf(m_.key_label[0][0], 32, "%s", "W");
    const InputViewProbeItem w = *item(frame(1300, body), "W");
    right_click(w);
    EXPECT_TRUE(std::filesystem::exists(launcher_binds_psx_keybinds_path()));
    EXPECT_FALSE(m_.capture_active);
}

TEST_F(InputPanels, AutoMapWaitsForAStickRestingOffCentre)
{
    // The test has no focused window, and without this hint SDL drops joystick events in the
    // background.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    {
        // The inner scope ends the virtual pad's life before SDL_Quit runs below.
        sdl_test::VirtualPad pad;
        LauncherPadInfo pads[8];
        const int n = launcher_input_poll(pads, 8, false);
        ASSERT_EQ(n, 1);
        info_.platform_name = "SUPER NINTENDO";
        init();
        launcher_model_set_source(&m_, 0, 2, pads[0].instance_id, pads[0].name, pads[0].guid);
        // 12000 lies between the two limits: too far from the centre to count as at rest, yet
        // below the 20000 that would bind an axis. Auto-map therefore has to wait and must not
        // take the stick as an answer.
        pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 12000);
        auto body = [&] { draw_bindings_section(&m_, &theme_, 0); };
        const InputViewProbeItem start = *item(frame(900, body), "Auto Map All");
        click(start, body, 900);
        EXPECT_EQ(s_automap_player, 0);
        EXPECT_EQ(launcher_input_gamepad_at_rest(pads[0].instance_id), 0) << s_automap_i << " " << m_.pad_instance[0];
        const InputViewProbe& p = frame(900, body);
        EXPECT_TRUE(has_text(p, "Auto Map - release the controller to continue"));
        EXPECT_FALSE(m_.capture_active);
        pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
        // One frame with the stick centred is enough for the capture to begin, on row 0 and for
        // the pad.
        frame(900, body);
        EXPECT_TRUE(m_.capture_active);
        EXPECT_EQ(m_.capture_button, 0);
        EXPECT_TRUE(m_.capture_pad);
        launcher_model_cancel_capture(&m_);
        // The auto-map position is global and would otherwise carry over into the next test that
        // draws the bindings section.
        s_automap_i = s_automap_player = -1;
        launcher_input_shutdown();
    }
    SDL_Quit();
}

TEST_F(InputPanels, TheGenericGridTakesAsManyColumnsAsFit)
{
    info_.platform_name = "SUPER NINTENDO";
    init();
    EXPECT_EQ(frame(300, [&] { draw_bindings_section(&m_, &theme_, 0); }).table_columns, 1);
    EXPECT_EQ(frame(1390, [&] { draw_bindings_section(&m_, &theme_, 0); }).table_columns, 4);
}

TEST_F(InputPanels, TheAssistToolsViewShowsWhatTheHostKeeps)
{
    static const char* const names[] = {"Infinite health", "Skip cutscene"};
    info_.assist_controls_supported = 1;
    info_.fast_forward_min = 2;
    info_.fast_forward_max = 5;
    init();
    // Without the host keeping the bindings: the switch, the description and the speed slider only.
    const InputViewProbe& bare = frame(900, [&] { draw_assist_tools(&m_, &theme_); });
    EXPECT_NE(item(bare, "Enable Assist Tools / Cheats"), nullptr);
    EXPECT_EQ(bare.slider_max, 5);
    // -1 means that no table was drawn.
    EXPECT_EQ(bare.table_columns, -1);

    info_.host_shortcuts_supported = 1;
    info_.host_shortcut_labels = names;
    info_.host_shortcut_count = 2;
    info_.fast_forward_fixed = 10;   // fractional speeds belong to the configuration view
    init();
    // The value is 1000 + 512 + 1024, the chord of L1 and R1. The hint about holding Select
    // concerns single buttons only, so a list with nothing but a chord must not show it.
    m_.settings.assist_pads[0] = 1000 + (1 << 9) + (1 << 10);   // a chord only: no hint
    const InputViewProbe& chords = frame(900, [&] { draw_assist_tools(&m_, &theme_); });
    EXPECT_EQ(chords.slider_max, -1);
    EXPECT_EQ(chords.table_columns, 2);   // PS1 without player 1's pad connected: no controller column
    EXPECT_TRUE(has_text(chords, "Controller shortcuts hidden: set Player 1's input source to a gamepad."));

    g_pads[0] = LauncherPadInfo{};
    g_pads[0].instance_id = 5;
    std::snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "%s", "g");
    g_pad_count = 1;
    // The pad is both in the connected list and chosen as player 1's source, and with that the
    // third table column, for the controller, appears.
    launcher_model_set_source(&m_, 0, 2, 5, "Pad", "g");
    EXPECT_TRUE(assist_pad_column_available(&m_));
    const InputViewProbe& with = frame(900, [&] { draw_assist_tools(&m_, &theme_); });
    EXPECT_EQ(with.table_columns, 3);
    EXPECT_NE(item(with, "l1 + r1"), nullptr);   // a chord reads without the Select prefix
    EXPECT_FALSE(has_text(with, "Single-button shortcuts fire with Select held; capture two buttons together for a "
                                "chord without Select."));
    // 7 is button 6 plus one, Start. On the PS1 profile a single button reads with the Select
    // prefix, and the hint now appears.
    m_.settings.assist_pads[1] = 7;
    const InputViewProbe& single = frame(900, [&] { draw_assist_tools(&m_, &theme_); });
    EXPECT_NE(item(single, "select + start"), nullptr);
    EXPECT_TRUE(has_text(single, "Single-button shortcuts fire with Select held; capture two buttons together for a "
                                 "chord without Select."));

    // Swapping the profile pointer instead of calling init() keeps the shortcut values set above,
    // so the same 7 must now read as plain "start", even with no pad connected.
    m_.profile = &kSystemProfileSnes;   // elsewhere the column is always there and nothing is prefixed
    g_pad_count = 0;
    EXPECT_TRUE(assist_pad_column_available(&m_));
    EXPECT_NE(item(frame(900, [&] { draw_assist_tools(&m_, &theme_); }), "start"), nullptr);
}
