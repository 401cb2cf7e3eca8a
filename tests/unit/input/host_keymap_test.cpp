// host_keymap_test.cpp - config.ini's [KeyMap]: defaults, the line rules,
// modifiers, matching and labels.
#include "input_test_support.h"

#include <sys/stat.h>

#include "input/input_text.h"
#include "input/local_mouse_sdl.h"

using namespace input_test;

namespace {

class HostKeymap : public InputFixture {
protected:
    std::string load(const std::string& text)
    {
        write_file(dir_ / "config.ini", text);
        ::testing::internal::CaptureStderr();
        host_keymap_load((dir_ / "config.ini").c_str());
        return ::testing::internal::GetCapturedStderr();
    }
    std::string label(int action)
    {
        char buf[64];
        return host_keymap_label(action, buf, sizeof buf);
    }
    int count(int action)
    {
        int n = 0;
        host_keymap_bindings(action, &n);
        return n;
    }
};

constexpr int32_t kCtrl = SDL_KMOD_LCTRL, kShift = SDL_KMOD_RSHIFT, kAlt = SDL_KMOD_LALT;

TEST_F(HostKeymap, NothingMatchesBeforeLoadingAndDefaultsAfter)
{
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, 0, 0), 0);
    host_keymap_load(nullptr);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_RETURN, 0, kAlt), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_F, 0, SDL_KMOD_RCTRL | SDL_KMOD_NUM), 1)
        << "either ctrl; num lock is ignored";
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_F, 0, 0), 0) << "Ctrl+F does not match F";
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_DISPLAY_PERF, SDLK_F, 0, kCtrl), 0) << "F does not match Ctrl+F";
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, 0, SDL_SCANCODE_F10, 0), 1) << "by scancode";
    EXPECT_EQ(host_keymap_match(HOST_KEY_CAPTURE_MARK, SDLK_M, kCtrl), 1);
    EXPECT_EQ(host_keymap_match_event(11, SDLK_F8, 0, 0), 0);
    EXPECT_EQ(label(HOST_KEY_FULLSCREEN), "Alt+RETURN");
    EXPECT_EQ(label(HOST_KEY_VOLUME_UP), "KEYPAD +");
    EXPECT_EQ(label(HOST_KEY_OPEN_LAUNCHER), "Ctrl+L");
}

TEST_F(HostKeymap, SectionLines)
{
    const std::string err = load("[KeyMap]\n"
                                 "Fullscreen = F11\n"
                                 "rewind = (unbound)\n"
                                 "  Turbo = ctrl+shift+tab\r\n"
                                 "Scanlines = F1, F2, F3, F4, F5\n"
                                 "DisplayPerf = NoSuchKey, P\n"
                                 "SaveStateMenu = -\n"
                                 "Nonsense = F1\n"
                                 "# Volumeup = F1\n"
                                 "[KeyMap2]\n"
                                 "CaptureMark = F12\n"
                                 "[keymap]\n"
                                 "TurboToggle = None\n");
    EXPECT_EQ(count(HOST_KEY_FULLSCREEN), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_F11, 0, 0), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_RETURN, 0, kAlt), 0) << "both defaults replaced";

    EXPECT_EQ(count(HOST_KEY_REWIND), 0);
    EXPECT_EQ(label(HOST_KEY_REWIND), "") << "explicitly unbound: no F8";

    EXPECT_EQ(host_keymap_match_event(HOST_KEY_TURBO, SDLK_TAB, 0, kCtrl | kShift), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_TURBO, SDLK_TAB, 0, kCtrl), 0);
    EXPECT_EQ(label(HOST_KEY_TURBO), "Ctrl+Shift+TAB");

    EXPECT_EQ(count(HOST_KEY_SCANLINES), 4) << "five keys keep four";
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_SCANLINES, SDLK_F5, 0, 0), 0);

    EXPECT_EQ(count(HOST_KEY_DISPLAY_PERF), 1);
    EXPECT_NE(err.find("host_keymap: unknown key 'NoSuchKey'"), std::string::npos) << err;
    EXPECT_EQ(label(HOST_KEY_SAVE_STATE_MENU), "MINUS");

    EXPECT_EQ(host_keymap_match_event(HOST_KEY_CAPTURE_MARK, SDLK_F12, 0, 0), 0) << "KeyMap2 is another section";
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_CAPTURE_MARK, SDLK_M, 0, kCtrl), 1);
    EXPECT_EQ(count(HOST_KEY_TURBO_TOGGLE), 0) << "keymap in lower case is the section";
    EXPECT_EQ(count(HOST_KEY_VOLUME_UP), 1) << "a comment line changes nothing";
}

// A config.ini past the bound, or anything but a regular file, is refused at
// once with a line naming it, and every action keeps its default.
TEST_F(HostKeymap, AnOversizedOrUnreadableFileLeavesTheDefaults)
{
    const fs::path ini = dir_ / "config.ini";
    write_file(ini, "[KeyMap]\nRewind = F1\n");
    fs::resize_file(ini, INPUT_TEXT_MAX_FILE_BYTES + 1);   // sparse: nothing past the bound is ever read
    ::testing::internal::CaptureStderr();
    host_keymap_load(ini.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vandrosel: " + ini.string() + " is not read: it holds 1048577 bytes, more than the 1048576 an input "
              "file may; its settings keep their defaults\n");
    EXPECT_EQ(label(HOST_KEY_REWIND), "F8");

    fs::remove(ini);
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);   // no writer: a plain open would wait for one
    ::testing::internal::CaptureStderr();
    host_keymap_load(ini.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vandrosel: " + ini.string() + " is not read: it is a FIFO, not a regular file; its settings keep "
              "their defaults\n");
    EXPECT_EQ(label(HOST_KEY_REWIND), "F8");
}

TEST_F(HostKeymap, HeldKeysAndLabelBuffers)
{
    load("[KEYMAP]\nTurbo = Shift+T\n");
    bool state[SDL_SCANCODE_COUNT] = {};
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, state, kShift), 0);
    state[SDL_SCANCODE_T] = true;
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, state, kShift), 1);
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, state, 0), 0);
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, nullptr, kShift), 0);

    char small[4];
    EXPECT_STREQ(host_keymap_label(HOST_KEY_TURBO, small, sizeof small), "Shi");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_TURBO, nullptr, 8), "");
    EXPECT_STREQ(host_keymap_label(42, small, sizeof small), "");

    host_keymap_reset();
    EXPECT_EQ(label(HOST_KEY_REWIND), "F8") << "without a binding the hint still names F8";
    EXPECT_EQ(label(HOST_KEY_SAVE_STATE_MENU), "F7");
    EXPECT_EQ(label(HOST_KEY_TURBO), "");
}

}  // namespace

//---- one key press is the host's or the pad's ----------------------------------------------------------------
class KeyOwnership : public HostKeymap {
protected:
    // Holds a binding's modifiers (their left keys) and key as the keyboard
    // state shows them; returns the keyboard-event modifier bits.
    int32_t hold(const HostKeyBinding& b)
    {
        std::memset(g_keys, 0, sizeof g_keys);
        int32_t mods = 0;
        if ((b.mods & 0x0003) != 0) g_keys[SDL_SCANCODE_LSHIFT] = true, mods |= SDL_KMOD_LSHIFT;
        if ((b.mods & 0x00C0) != 0) g_keys[SDL_SCANCODE_LCTRL] = true, mods |= SDL_KMOD_LCTRL;
        if ((b.mods & 0x0300) != 0) g_keys[SDL_SCANCODE_LALT] = true, mods |= SDL_KMOD_LALT;
        g_keys[b.scancode] = true;
        return mods;
    }
};

TEST_F(KeyOwnership, EveryDefaultHotkeyIsTheHostsOrThePadsNeverBoth)
{
    host_keymap_load(nullptr);
    set_player_device("keyboard", PLAYER_MODE_DIGITAL);   // the default keybinds feed player 1
    ASSERT_EQ(g_players[0].kind, PLAYER_KIND_KEYBOARD);
    for (int action = 0; action < HOST_KEY_ACTIONS; action++) {
        int n = 0;
        const HostKeyBinding* b = host_keymap_bindings(action, &n);
        for (int i = 0; i < n; i++) {
            psx_keybinds_reset();
            const int32_t mods = hold(b[i]);
            const bool host_fires = keyboard_pad_owns_key(b[i].scancode, mods) == 0;
            const bool pad_pressed = psx_keybinds_pad_word(g_keys, 1) != 0xFFFF;
            EXPECT_NE(host_fires, pad_pressed) << "action " << action << " binding " << i;
        }
    }
    // Alt+Return: the host's, and Return stays released after Alt is let go.
    psx_keybinds_reset();
    hold({SDLK_RETURN, SDL_SCANCODE_RETURN, 0x0300});
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF);
    // The pad read the held chord before its key event was handled: the
    // event still reaches the host's keys (full screen toggles every time).
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = SDLK_RETURN;
    e.key.scancode = SDL_SCANCODE_RETURN;
    e.key.mod = SDL_KMOD_LALT;
    EXPECT_FALSE(psx_local_mouse_event(&e)) << "the chord's key down is not swallowed";
    EXPECT_EQ(psx_keybinds_control_suppressed(1, SDL_SCANCODE_RETURN), 0);
    g_keys[SDL_SCANCODE_LALT] = false;
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF) << "Return was the chord's until it is released";
    g_keys[SDL_SCANCODE_RETURN] = false;
    psx_keybinds_pad_word(g_keys, 1);
    g_keys[SDL_SCANCODE_RETURN] = true;
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF & ~0x0008) << "a plain Return is START";
    // The disc action's Ctrl+C owns C and the held Ctrl.
    std::memset(g_keys, 0, sizeof g_keys);
    g_keys[SDL_SCANCODE_LCTRL] = g_keys[SDL_SCANCODE_C] = true;
    EXPECT_EQ(host_keymap_chord_owns(g_keys, SDL_SCANCODE_C), 1);
    EXPECT_EQ(host_keymap_chord_owns(g_keys, SDL_SCANCODE_LCTRL), 1);
    EXPECT_EQ(host_keymap_chord_owns(g_keys, SDL_SCANCODE_X), 0);
}

TEST_F(KeyOwnership, ChordModifiersAndPlainKeysThePadBinds)
{
    // A chord whose modifier is a pad key: Right Shift (SELECT) is the
    // chord's while Shift+F6 is held, and the pad's again alone.
    load("[KeyMap]\nScanlines = Shift+F6\nRewind = X\n");
    set_player_device("keyboard", PLAYER_MODE_DIGITAL);
    g_keys[SDL_SCANCODE_RSHIFT] = true;
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF & ~0x0001);
    g_keys[SDL_SCANCODE_F6] = true;
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF);
    // A plain hotkey on a key a pad binds (X is cross): the pad's.
    EXPECT_EQ(keyboard_pad_owns_key(SDL_SCANCODE_X, 0), 1);
    EXPECT_EQ(keyboard_pad_owns_key(SDL_SCANCODE_X, SDL_KMOD_LCTRL), 0) << "a chord stays the host's";
    EXPECT_EQ(keyboard_pad_owns_key(SDL_SCANCODE_F8, 0), 0);
    set_player_device("none", PLAYER_MODE_DIGITAL);
    EXPECT_EQ(keyboard_pad_owns_key(SDL_SCANCODE_X, 0), 0) << "no pad is fed from the keyboard";
}

TEST_F(KeyOwnership, AChordsKeyEventHoldsTheKeyWhenItsModifierWentFirst)
{
    host_keymap_load(nullptr);
    struct Case {
        SDL_Keycode key;
        SDL_Scancode sc;
        int32_t mods;
        int chord;
    };
    const Case cases[] = {
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT, 1},             // Fullscreen
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_RALT | SDL_KMOD_NUM, 1},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 0, 0},                         // START's key alone
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT | SDL_KMOD_LSHIFT, 0},
        {SDLK_F, SDL_SCANCODE_F, SDL_KMOD_RCTRL, 1},                      // Fullscreen's Ctrl+F
        {SDLK_F, SDL_SCANCODE_F, 0, 0},                                   // DisplayPerf: plain
        {SDLK_C, SDL_SCANCODE_C, SDL_KMOD_LCTRL, 1},                      // the disc action
        {SDLK_X, SDL_SCANCODE_X, SDL_KMOD_LCTRL, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_keymap_event_is_chord(static_cast<int32_t>(c.key), c.sc, c.mods), c.chord)
            << SDL_GetScancodeName(c.sc) << " mods 0x" << std::hex << c.mods;

    // Alt was let go before Return: the state shows Return alone, which only
    // the chord's key event tells from a START press.
    set_player_device("keyboard", PLAYER_MODE_DIGITAL);
    std::memset(g_keys, 0, sizeof g_keys);
    g_keys[SDL_SCANCODE_RETURN] = true;
    psx_keybinds_hold_for_host(SDL_SCANCODE_RETURN, true);
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF) << "the chord's Return is not START";
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF) << "still held: still the host's";
    g_keys[SDL_SCANCODE_RETURN] = false;
    psx_keybinds_pad_word(g_keys, 1);
    g_keys[SDL_SCANCODE_RETURN] = true;
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF & ~0x0008) << "seen released once, Return is START again";
    // Its key-up event hands it back at once, even before a read saw it up.
    psx_keybinds_hold_for_host(SDL_SCANCODE_RETURN, true);
    psx_keybinds_hold_for_host(SDL_SCANCODE_RETURN, false);
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF & ~0x0008);
}
