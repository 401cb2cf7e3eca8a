// host_keymap_test.cpp - config.ini's [KeyMap]: defaults, the line rules,
// modifiers, matching and labels.
#include "input_test_support.h"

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
