// launcher_binds_others_test.cpp - the bindings files of the other console
// profiles (N64, NES, Genesis, Game Boy, the generic keyboard file and the
// SNES layout of the gamepad store), and the bindings controller's branches
// that reach them, each driven by a description naming the profile.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "binds/binds_io.h"
#include "binds/genesis_gb_binds.h"
#include "binds/keybinds.h"
#include "binds/launcher_binds.h"
#include "binds/n64_binds.h"
#include "binds/nes_binds.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_model_saves.h"
#include "launcher_test_support.h"

using host_test::slurp;
using host_test::TempDir;
using host_test::write_file;
namespace fs = std::filesystem;

namespace {

// googletest builds a new fixture object for each test, so each test starts with its own dir_ and
// path() names files that no earlier test has written.
class OtherBindsFiles : public testing::Test {
protected:
    std::string path(const char* name) const { return (dir_ / name).string(); }
    TempDir dir_;
};

// Runs fn in a child whose writes stop at limit bytes (SIGXFSZ ignored: the write fails instead).
void with_file_size_limit(rlim_t limit, const std::function<void()>& fn)
{
    // The limit is set in a forked child because RLIMIT_FSIZE holds for the whole process. The
    // child works on a copy of the memory, so binding changes made inside fn are gone when it ends
    // and only its effect on the files reaches the parent.
    const pid_t pid = fork();
    if (pid == 0) {
        // The default action of SIGXFSZ would kill the child at the first write past the limit.
        // Ignored, the write returns an error and the code under test gets to handle it.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limit, limit};
        setrlimit(RLIMIT_FSIZE, &lim);
        fn();
        // _exit skips the exit handlers, static destructors and stdio flush that the child
        // inherited, so buffered test output is not printed twice. The status is 0 whatever fn
        // did, so a failed EXPECT inside fn would not reach the parent: checks belong after the
        // call.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Catches a child that crashed or was killed by a signal, which could otherwise look like a
    // run that left the files alone.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// key left-aligned in a column of width characters.
std::string column(const char* key, size_t width)
{
    // Pads but never cuts: column("a", 11) is the letter and ten spaces, while "stick_right" is
    // exactly 11 characters and comes back unchanged.
    std::string s = key;
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// Kinds as the tests below use them: 0 is unbound (value -1), 1 a key with its scancode, 2 a
// button, 3 and 4 the positive and negative side of an axis, 5 a joybtn.
struct N64Binding {
    int32_t kind, value;
};
N64Binding n64_get(const std::string& file, int device, int input, int slot)
{
    // Starts at {0, 0}, not {0, -1}, so a case that expects value -1 passes only if the getter
    // wrote it, even for a device or input it does not know.
    N64Binding b{};
    mui_n64_binds_get(file.c_str(), device, input, slot, &b.kind, &b.value);
    return b;
}

}  // namespace

//---- N64 ----------------------------------------------------------------------------------------------------------
TEST_F(OtherBindsFiles, N64FirstChangeWritesTheHeaderAndEverySetSlot)
{
    // The arguments after the path are device, input, slot, kind and value. An input's number is
    // its place in the list below, from A = 0 through Z = 2, L = 8 and C_UP = 10 to STICK_RIGHT =
    // 17.
    const std::string cfg = path("input.cfg");
    mui_n64_binds_init(cfg.c_str());
    EXPECT_FALSE(fs::exists(cfg));   // opening writes nothing
    mui_n64_binds_set(cfg.c_str(), N64_DEVICE_KB, 0, 0, 1, 27);   // A's default again
    std::string want = "# KestrelmoorArenaPort input bindings - managed by the launcher's\n"
                       "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                       "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                       "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    // A slot without a binding has no line: Z and START have two keyboard lines each, the other
    // inputs one, which makes 20 lines for 18 inputs. On the pad only Z has a second one.
    want += "kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\nkb.START.0=key:40\nkb.START.1=key:88\n"
            "kb.DPAD_UP.0=key:82\nkb.DPAD_DOWN.0=key:81\nkb.DPAD_LEFT.0=key:80\nkb.DPAD_RIGHT.0=key:79\n"
            "kb.L.0=key:20\nkb.R.0=key:8\nkb.C_UP.0=key:12\nkb.C_DOWN.0=key:14\nkb.C_LEFT.0=key:13\nkb.C_RIGHT.0=key:15\n"
            "kb.STICK_UP.0=key:26\nkb.STICK_DOWN.0=key:22\nkb.STICK_LEFT.0=key:4\nkb.STICK_RIGHT.0=key:7\n";
    want += "pad.A.0=button:0\npad.B.0=button:1\npad.Z.0=axis+:4\npad.Z.1=axis+:5\npad.START.0=button:6\n"
            "pad.DPAD_UP.0=button:11\npad.DPAD_DOWN.0=button:12\npad.DPAD_LEFT.0=button:13\npad.DPAD_RIGHT.0=button:14\n"
            "pad.L.0=button:9\npad.R.0=button:10\npad.C_UP.0=axis-:3\npad.C_DOWN.0=axis+:3\npad.C_LEFT.0=axis-:2\n"
            "pad.C_RIGHT.0=axis+:2\npad.STICK_UP.0=axis-:1\npad.STICK_DOWN.0=axis+:1\npad.STICK_LEFT.0=axis-:0\n"
            "pad.STICK_RIGHT.0=axis+:0\n";
    // The whole text is compared, so the header, the order of the lines and the absence of further
    // ones are all fixed here.
    EXPECT_EQ(slurp(cfg), want);
}

// A default that the player removed must be stored as "none". If its line were just left out, the
// next load would bring the default back.
TEST_F(OtherBindsFiles, N64UnboundDefaultsStayUnboundAfterTheNextLoad)
{
    const std::string cfg = path("input.cfg");
    mui_n64_binds_init(cfg.c_str());
    mui_n64_binds_set(cfg.c_str(), N64_DEVICE_KB, 1, 0, 0, -1);    // B
    mui_n64_binds_set(cfg.c_str(), N64_DEVICE_KB, 2, 1, 0, -1);    // Z's second key
    mui_n64_binds_set(cfg.c_str(), N64_DEVICE_PAD, 0, 1, 0, -1);   // unset before: still left out
    // Pad A has no default in slot 1, so there is nothing to override and clearing it adds no
    // line.
    const std::string text = slurp(cfg);
    EXPECT_NE(text.find("kb.A.0=key:27\nkb.B.0=none\nkb.Z.0=key:225\nkb.Z.1=none\nkb.START.0=key:40\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("pad.A.1"), std::string::npos);
    // Loads again from disk, so the reads below test what the file holds. Z loses only its second
    // key: slot 0 still reads 225. The load itself must not rewrite the file, hence the same text
    // afterwards.
    mui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(n64_get(cfg, N64_DEVICE_KB, 1, 0).kind, 0);
    EXPECT_EQ(n64_get(cfg, N64_DEVICE_KB, 2, 0).value, 225);
    EXPECT_EQ(n64_get(cfg, N64_DEVICE_KB, 2, 1).kind, 0);
    EXPECT_EQ(slurp(cfg), text);
    // The reset puts the defaults back into the keyboard slots, so B and Z get their key lines
    // again and no "none" remains in the file.
    mui_n64_binds_reset_device(cfg.c_str(), N64_DEVICE_KB);
    EXPECT_EQ(slurp(cfg).find("=none"), std::string::npos);
}

TEST_F(OtherBindsFiles, N64ReadingRules)
{
    const std::string cfg = path("input.cfg");
    // The first line ends in CR LF and must still read as button 7, so the CR may not become part
    // of the value. The rejected lines name inputs that have defaults, which makes a line taken by
    // mistake visible.
    write_file(cfg, "pad.START.0=joybtn:7\r\n"
                    "kb.A=key:4\n"             // one dot: no slot
                    "Kb.A.0=key:4\n"           // the device is case-sensitive
                    "kb.a.0=key:4\n"           // and so is the input
                    "kb.B.1=key:5\n"           // slot 1 before its slot 0: lost
                    "kb.B.0=key:6\n"
                    "kb.L.0=axis:3\n"          // no sign: not a field
                    "kb.R.0=key\n"             // no value
                    "kb.R.2=key:9\n"           // no such slot
                    " kb.Z.0=key:9\n"          // no trimming: no such device
                    "kb.C_UP.0=none\n"
                    "# kb.C_DOWN.0=key:9\n");
    mui_n64_binds_init(cfg.c_str());
    // A rejected line leaves the default: A stays 27, L 20, R 8, Z 225 and C_DOWN 14. C_UP was set
    // to none and reads {0, -1}. Input 18 is one past the last and device 2 is no device: both
    // read as unbound.
    const struct {
        int        device, input, slot;
        N64Binding want;
    } cases[] = {
        {N64_DEVICE_PAD, 3, 0, {5, 7}}, {N64_DEVICE_KB, 0, 0, {1, 27}}, {N64_DEVICE_KB, 1, 0, {1, 6}},
        {N64_DEVICE_KB, 1, 1, {0, -1}}, {N64_DEVICE_KB, 8, 0, {1, 20}}, {N64_DEVICE_KB, 9, 0, {1, 8}},
        {N64_DEVICE_KB, 2, 0, {1, 225}}, {N64_DEVICE_KB, 10, 0, {0, -1}}, {N64_DEVICE_KB, 11, 0, {1, 14}},
        {N64_DEVICE_KB, 18, 0, {0, -1}}, {2, 0, 0, {0, -1}},
    };
    for (const auto& c : cases) {
        const N64Binding b = n64_get(cfg, c.device, c.input, c.slot);
        EXPECT_EQ(b.kind, c.want.kind) << c.device << "." << c.input << "." << c.slot;
        EXPECT_EQ(b.value, c.want.value) << c.device << "." << c.input << "." << c.slot;
    }
}

TEST(OtherBindsLabels, N64Labels)
{
    // Covers the fallbacks as well as the names: an axis without a name gives "Axis+", a button
    // without one "Button", and a scancode without one its number, as in "Key 0". A trigger reads
    // "LT" even for the negative kind. Kind 0 and the unknown kind 9 give an em dash, written as
    // its three UTF-8 bytes.
    const struct {
        int32_t     kind, value;
        const char* want;
    } cases[] = {
        {5, 7, "Btn 7"},           {4, 1, "L-Stick Up"},   {3, 1, "L-Stick Down"}, {3, 9, "Axis+"},
        {4, 4, "LT"},              {2, 14, "D-Pad Right"}, {2, 15, "Button"},      {6, 2, "Axis 2+"},
        {7, 0, "Axis 0-"},         {1, 4, "A"},            {1, 0, "Key 0"},        {9, 1, "\xE2\x80\x94"},
        {0, -1, "\xE2\x80\x94"},
    };
    for (const auto& c : cases) {
        // The buffer starts with text of its own, so a call that writes nothing fails the
        // comparison.
        char buf[32] = "x";
        mui_n64_binds_label(c.kind, c.value, buf, sizeof buf);
        EXPECT_STREQ(buf, c.want) << c.kind << " " << c.value;
    }
    // Four bytes hold three characters and the terminator, so "Return" is cut to "Ret" and the
    // buffer is still a valid string.
    char small[4];
    mui_n64_binds_label(1, SDL_SCANCODE_RETURN, small, sizeof small);
    EXPECT_STREQ(small, "Ret");
}

TEST_F(OtherBindsFiles, N64NewGamepadStoreHoldsItsSeedAndElevenWideKeys)
{
    // The gamepad store lies beside input.cfg and differs from it only in the extension. The path
    // is asked for, not built here, so that the rule itself is tested.
    char in[1024];
    mui_n64_pad_binds_path(path("input.cfg").c_str(), in, sizeof in);
    EXPECT_EQ(std::string(in), path("input.ini"));
    mui_n64_pad_binds_init(in);
    std::string want = "; corvantine input mapping. An N64 input is active when its listed source is\n"
                       "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
                       "; joystick GUID so each controller keeps its own layout.\n"
                       "; [gamepads] lists previously used pads (guid = display name).\n"
                       "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n\n"
                       "[mapping]\n";
    // The seed is the comment block alone: the ten characters cut off are "[mapping]" and its
    // newline, which are written after it.
    EXPECT_EQ(std::string(kN64Seed), want.substr(0, want.size() - 10));
    // The left name is the N64 input, the right one its SDL source. A plus or minus after an axis
    // name gives the direction, so both C-up and C-down use righty.
    const char* const keys[18][2] = {
        {"a", "a"},           {"b", "b"},           {"z", "lefttrigger+"},    {"start", "start"},
        {"dpad_up", "dpup"},  {"dpad_down", "dpdown"}, {"dpad_left", "dpleft"}, {"dpad_right", "dpright"},
        {"l", "leftshoulder"}, {"r", "rightshoulder"}, {"c_up", "righty-"},    {"c_down", "righty+"},
        {"c_left", "rightx-"}, {"c_right", "rightx+"}, {"stick_up", "lefty-"}, {"stick_down", "lefty+"},
        {"stick_left", "leftx-"}, {"stick_right", "leftx+"}};
    for (const auto& k : keys) want += column(k[0], 11) + " = " + k[1] + "\n";
    want += "\n";
    EXPECT_EQ(slurp(in), want);
    // This GUID has no section in the new file, so 15 is the value used when a controller has none
    // of its own.
    EXPECT_EQ(mui_n64_pad_binds_deadzone(in, "03000000aaaa"), 15);
}

//---- NES ----------------------------------------------------------------------------------------------------------
namespace {

// The expected text of a new file. In these literals a double backslash is one backslash in the
// file, the name of the key bound to player 1's select and player 2's start. Players 3 and 4 have
// no section, and a trailing blank line closes the file.
std::string nes_new_file(void)
{
    return "# NES Controller Keybinds\n"
           "# Edit key names to customize. Use SDL key names.\n"
           "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
           "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
           "\n"
           "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n\n"
           "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\n\n"
           "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n"
           "mouse = true\n"
           "# Show a crosshair at the aim point (and hide the OS cursor).\n"
           "crosshair = true\n\n"
           "[camera]\n"
           "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
           "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
           "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
           "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a,b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
           "\n"
           "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
           "right = dpright\ndeadzone = 16000\nanalog = true\n\n"
           "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
           "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
}

// The lines from "[gamepad1]" to the end.
std::string gamepad_sections(const std::string& text)
{
    // Gives an empty string when the section is missing, so a file that lost its gamepad part does
    // not match the expected text.
    const size_t at = text.find("[gamepad1]");
    return at == std::string::npos ? std::string() : text.substr(at);
}

}  // namespace

TEST_F(OtherBindsFiles, NesMissingFileIsCreatedAndPlayerThreeGoesThroughTheWriter)
{
    // Player and button count from 0 here: player 2 is [player3]. The buttons run up, down, left,
    // right, a, b, start, select, so 4 is a and 7 is select.
    const std::string kb = path("keybinds.ini");
    mui_nes_binds_init(kb.c_str());
    // An ASSERT, because the later comparisons are built on this text and would only repeat the
    // same failure.
    ASSERT_EQ(slurp(kb), nes_new_file());
    const std::string pads = gamepad_sections(slurp(kb));
    mui_nes_binds_set(kb.c_str(), 2, 4, SDL_SCANCODE_G);
    // Player 3 has no defaults, so the appended section holds just the one key that was set.
    EXPECT_EQ(slurp(kb), nes_new_file() + "[player3]\na = G\n");
    EXPECT_EQ(mui_nes_binds_get(kb.c_str(), 2, 4), static_cast<uint32_t>(SDL_SCANCODE_G));
    // Every operation leaves the runner's gamepad sections as they were.
    mui_nes_binds_reset(kb.c_str(), 0);
    mui_nes_zapper_set(kb.c_str(), 0, 1);
    mui_nes_camera_bind_set(kb.c_str(), 3, SDL_SCANCODE_H);
    mui_nes_camera_bind_reset(kb.c_str());
    mui_nes_binds_set(kb.c_str(), 1, 7, 0);
    const std::string after = slurp(kb);
    // The last newline is left out on both sides, so the spacing after the gamepad sections may
    // change but none of their lines may.
    EXPECT_EQ(gamepad_sections(after).substr(0, pads.size() - 1), pads.substr(0, pads.size() - 1));
    EXPECT_NE(after.find("[zapper]\n# Mouse as the Zapper light gun (default on for Zapper games):\n"
                         "# left click = trigger, mouse position = aim.  Set false to disable.\nmouse = false\n"),
              std::string::npos);
    EXPECT_NE(after.find("[player2]\na = K\nb = L\nselect = None\n"), std::string::npos);
    // Reads the file back: "None" must load as scancode 0 and not as the default, which for this
    // button is Right Shift.
    mui_nes_binds_init(kb.c_str());
    EXPECT_EQ(mui_nes_binds_get(kb.c_str(), 1, 7), 0u);
    int mouse = -1, crosshair = -1;
    mui_nes_zapper_get(kb.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 0);
    EXPECT_EQ(crosshair, 1);
    EXPECT_EQ(gamepad_sections(slurp(kb)).substr(0, pads.size() - 1), pads.substr(0, pads.size() - 1));
}

TEST_F(OtherBindsFiles, NesReadingRules)
{
    const std::string kb = path("keybinds.ini");
    // Key names and values are trimmed and matched without regard to case, but section names are
    // case-sensitive: "[Player1]" is unknown, so its b = Q is dropped. "Enter" and "rctrl" are
    // accepted beside SDL's own names.
    const std::string text = "[player1]\n  A = Z  \nselect = \\\nstart = Enter\nup = Nothing\n"
                             "[Player1]\nb = Q\n"
                             "[player5]\nb = Q\n"
                             "[player4]\nright = rctrl\n"
                             "[zapper]\nmouse = Yes\ncrosshair = On\n"
                             "[gamepad1]\na = Q\n";
    write_file(kb, text);
    mui_nes_binds_init(kb.c_str());
    // An unknown key name unbinds the button instead of keeping its default: "up = Nothing" reads
    // 0, not 82. Button b keeps 27 because neither Q line belongs to a valid section. Player 4 and
    // button 8 are out of range and read 0.
    const struct {
        int      player, button;
        uint32_t want;
    } cases[] = {
        {0, 4, 29}, {0, 7, 49}, {0, 6, 40}, {0, 0, 0}, {0, 5, 27}, {3, 3, 228}, {3, 0, 0}, {4, 0, 0}, {0, 8, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(mui_nes_binds_get(kb.c_str(), c.player, c.button), c.want) << c.player << " " << c.button;
    int mouse = -1, crosshair = -1;
    mui_nes_zapper_get(kb.c_str(), &mouse, &crosshair);
    // "Yes" counts as true, while "On" reads as false although a new file has the crosshair
    // switched on.
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
    // No [camera] section: all twelve keys are added on open; the rest of the file stays.
    std::string want = text + "\n[camera]\n";
    const char* const camera[12] = {"look_up = Keypad 8",   "look_down = Keypad 2",  "look_left = Keypad 4",
                                    "look_right = Keypad 6", "roll_left = Keypad 7",  "roll_right = Keypad 9",
                                    "zoom_in = Keypad +",    "zoom_out = Keypad -",   "sprite_smaller = Keypad 1",
                                    "sprite_larger = Keypad 3", "reset = Keypad 5",   "toggle = Keypad 0"};
    for (const char* c : camera) want += std::string(c) + "\n";
    EXPECT_EQ(slurp(kb), want);
    // Scancode 98 is Keypad 0, the toggle key just added, so the defaults are in memory as well as
    // in the file.
    EXPECT_EQ(mui_nes_camera_bind_get(kb.c_str(), 11), 98u);
    EXPECT_EQ(nes_kb_name_to_scancode("ESC"), 41u);
    EXPECT_EQ(nes_kb_name_to_scancode(""), 0u);
}

//---- Genesis ------------------------------------------------------------------------------------------------------
namespace {

// The position is the button number used by the calls below: A is 4, B is 5, Start is 7 and Mode,
// the last, is 11.
const char* const kGenButtons[12] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};

// A player's 24 lines as the launcher writes them, with pad B's value given.
std::string genesis_lines(const int keys[12], const int pads[12], const char* pad_b)
{
    // All twelve key lines come before the twelve pad lines. For button 5 the text in pad_b is
    // used and pads[5] is not, which lets a test expect an axis there.
    std::string s;
    for (int b = 0; b < 12; b++) s += "key." + std::string(kGenButtons[b]) + " = " + std::to_string(keys[b]) + "\n";
    for (int b = 0; b < 12; b++)
        s += "pad." + std::string(kGenButtons[b]) + " = " + (b == 5 ? std::string(pad_b) : "button:" + std::to_string(pads[b])) + "\n";
    return s;
}
const int kGenKeysP1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int kGenKeysP2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const int kGenPads[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

}  // namespace

TEST_F(OtherBindsFiles, GenesisPadLineIsReplacedInPlace)
{
    // The file is the runner's own, so the text before and after the 24 lines, comments included,
    // has to survive byte for byte.
    const std::string ini = path("settings.ini");
    const std::string head = "; runner settings\n[video]\nscale = 3\n\n[input.p1]\n# my keys\n";
    const std::string tail = "\n[audio]\nvolume = 80\n";
    write_file(ini, head + genesis_lines(kGenKeysP1, kGenPads, "button:0") + tail);
    mui_genesis_binds_init(ini.c_str());
    // Kind 2 is an axis, code 1 its number and -1 its direction, which the file spells "axis:1:-".
    // Only the pad.B line differs afterwards.
    mui_genesis_binds_set_pad(ini.c_str(), 0, 5, 2, 1, -1);
    EXPECT_EQ(slurp(ini), head + genesis_lines(kGenKeysP1, kGenPads, "axis:1:-") + tail);
    int32_t kind = 0, code = 0, dir = 0;
    EXPECT_EQ(mui_genesis_binds_get_pad(ini.c_str(), 0, 5, &kind, &code, &dir), -1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(code, 1);

    // Player 2 has no section: it is appended after an empty line; nothing else moves.
    const std::string before = slurp(ini);
    // 12 is already player 2's default for Up, so the appended section equals the plain defaults.
    // Changing one key writes all 24 lines of that player.
    mui_genesis_binds_set_key(ini.c_str(), 1, 0, 12);
    EXPECT_EQ(slurp(ini), before + "\n[input.p2]\n" + genesis_lines(kGenKeysP2, kGenPads, "button:0"));
}

TEST_F(OtherBindsFiles, GenesisMissingKeysAreAddedAfterTheSectionsLastLine)
{
    const std::string ini = path("settings.ini");
    // The p1 section has one known line and one foreign line. The [input.p3] header right after it
    // shows whether the new lines stay inside their section.
    write_file(ini, "[input.p1]\nkey.Up = 5\nother = 1\n\n[input.p3]\nkey.Up = 7\n");
    mui_genesis_binds_init(ini.c_str());
    EXPECT_EQ(mui_genesis_binds_get_key(ini.c_str(), 0, 0), 5);
    EXPECT_EQ(mui_genesis_binds_get_key(ini.c_str(), 2, 0), 7);
    mui_genesis_binds_set_key(ini.c_str(), 0, 1, 6);
    int keys[12];
    std::memcpy(keys, kGenKeysP1, sizeof keys);
    keys[0] = 5;
    keys[1] = 6;
    const std::string lines = genesis_lines(keys, kGenPads, "button:0");
    // key.Up keeps its place above "other = 1", and the remaining 23 lines follow that foreign
    // line. The blank line before [input.p3] stays behind them.
    const std::string rest = lines.substr(lines.find('\n') + 1);   // all but key.Up, which was in place
    EXPECT_EQ(slurp(ini), "[input.p1]\nkey.Up = 5\nother = 1\n" + rest + "\n[input.p3]\nkey.Up = 7\n");
}

TEST_F(OtherBindsFiles, GenesisPadValues)
{
    const std::string ini = path("settings.ini");
    // The first two pad.A lines do not count: one stands before any section, the other under a
    // header without its closing bracket.
    write_file(ini, "pad.A = none\n[input.p1\npad.A = none\n[input.p1]\npad.A = axis:3\npad.B = none\npad.C = junk\n"
                    "pad.X = axis:2:-\npad.Y = button:7\npad.Q = none\nkey.Start = x\n[input.p9]\npad.Z = none\n");
    mui_genesis_binds_init(ini.c_str());
    // An axis without a sign is positive: "axis:3" gives {2, 3, 1}. Junk unbinds the button, as
    // "none" does, and does not keep the default. Z stays at button 10, because its "none" stands
    // under [input.p9], which is no player.
    const struct {
        int     button;
        int32_t kind, code, dir;
    } cases[] = {{4, 2, 3, 1}, {5, 0, 0, 0}, {6, 0, 0, 0}, {8, 2, 2, -1}, {9, 1, 7, 0}, {10, 1, 10, 0}};
    for (const auto& c : cases) {
        int32_t kind = -1, code = -1, dir = -1;
        mui_genesis_binds_get_pad(ini.c_str(), 0, c.button, &kind, &code, &dir);
        EXPECT_EQ(kind, c.kind) << c.button;
        EXPECT_EQ(code, c.code) << c.button;
        EXPECT_EQ(dir, c.dir) << c.button;
    }
    // "key.Start = x" is not a number and reads 0 instead of the default 40. Button 12 is one past
    // Mode.
    EXPECT_EQ(mui_genesis_binds_get_key(ini.c_str(), 0, 7), 0);
    EXPECT_EQ(mui_genesis_binds_get_key(ini.c_str(), 0, 12), 0);
    // The fourth player has no keys to go back to: after a reset its Up still reads 0.
    mui_genesis_binds_reset(ini.c_str(), 3);
    EXPECT_EQ(mui_genesis_binds_get_key(ini.c_str(), 3, 0), 0);
}

//---- Game Boy -----------------------------------------------------------------------------------------------------
TEST_F(OtherBindsFiles, GameBoyKeysServeOneSlot)
{
    const std::string prefs = path("runtime_prefs.ini");
    // Each file holds one binding line and the case reads one slot after it. A key serves a single
    // slot: when start takes 29 from the file, a, whose default it is, reads 0. Indentation and
    // section headers do not matter, and a value without a number leaves the default, 14 for b's
    // second slot.
    const struct {
        const char* file;
        int         action, slot;
        uint32_t    want;
    } cases[] = {
        {"keyboard.start.1 = key:29\n", 6, 1, 29},   // Z chosen for start: a loses its default
        {"keyboard.start.1 = key:29\n", 4, 0, 0},
        {"keyboard.down.0=key:26\n", 1, 0, 26},      // W chosen for down: up loses slot 1
        {"keyboard.down.0=key:26\n", 0, 1, 0},
        {"keyboard.down.0=key:26\n", 0, 0, 82},
        {"[any]\n  keyboard.b.1=none\n", 5, 1, 0},
        {"keyboard.b.1=key:x\n", 5, 1, 14},          // not a number: the slot stays
        {"keyboard.b.1 =key:\n", 5, 1, 14},
        {"; keyboard.b.1=none\n", 5, 1, 14},
    };
    for (const auto& c : cases) {
        write_file(prefs, c.file);
        mui_gb_binds_init(prefs.c_str());
        EXPECT_EQ(mui_gb_binds_get_slot(prefs.c_str(), c.action, c.slot), c.want) << c.file;
        EXPECT_EQ(slurp(prefs), c.file);   // opening never writes
    }

    fs::remove(prefs);
    mui_gb_binds_init(prefs.c_str());
    // Return, 40, is the default of start, so giving it to select must empty start's first slot.
    mui_gb_binds_set_slot(prefs.c_str(), 7, 0, SDL_SCANCODE_RETURN);
    EXPECT_EQ(mui_gb_binds_get_slot(prefs.c_str(), 6, 0), 0u);
    EXPECT_EQ(mui_gb_binds_get_slot(prefs.c_str(), 7, 0), 40u);
    const std::string text = slurp(prefs);
    // All 16 slots are written, empty ones as "none". Unlike the N64 file, this one also lists a
    // slot that never had a key, start's second.
    EXPECT_EQ(text, "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
                    "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
                    "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
                    "keyboard.start.0=none\nkeyboard.start.1=none\nkeyboard.select.0=key:40\nkeyboard.select.1=key:229\n");
    // 512 is SDL_SCANCODE_COUNT, one past the last valid scancode. A refused value changes neither
    // the memory nor the file.
    mui_gb_binds_set_slot(prefs.c_str(), 0, 0, 512);   // refused
    EXPECT_EQ(mui_gb_binds_get_slot(prefs.c_str(), 0, 0), 82u);
    EXPECT_EQ(slurp(prefs), text);

    // Lines of the runner's own are kept; the launcher's are replaced where they are.
    write_file(prefs, "volume=3\n keyboard.a.0 = key:9\n");
    mui_gb_binds_init(prefs.c_str());
    mui_gb_binds_reset(prefs.c_str());
    const std::string reset = slurp(prefs);
    // The first 30 characters are the 9 of the volume line, the 20 of the replaced a.0 line and
    // the first letter of the next line. The old line had spaces and key 9; the new one has the
    // default 29 in the same place.
    EXPECT_EQ(reset.substr(0, 30), "volume=3\nkeyboard.a.0=key:29\nk");
}

//---- generic keyboard file and the SNES store ---------------------------------------------------------------------
namespace {

std::string generic_new_file(void)
{
    std::string s = "# Controller Keybinds\n"
                    "# Edit values to customize. Restart the game to apply.\n"
                    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
                    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
                    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
                    "#\n"
                    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
                    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
                    "#\n"
                    "# Both players default to the same keys. Only a player whose Input\n"
                    "# source is Keyboard reads them, so this is not a conflict unless you\n"
                    "# put BOTH players on the keyboard -- rebind one if you do.\n"
                    "\n";
    // Names are padded to a common width, and the order of the rows is the button number: a is 0,
    // l is 4, r is 5, start is 6 and r3 is 15.
    const char* rows = "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
                       "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\n"
                       "right   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None\n";
    s += std::string("[player1]\n") + rows + "\n[player2]\n" + rows + "\n";
    return s;
}

// These calls take no file path, so the key table is shared by the whole process and keeps what an
// earlier test left in it. Tests that use it reset it before and after. Players count from 1 here.
void generic_defaults(void)
{
    morvexui_keybinds_reset_player(1);
    morvexui_keybinds_reset_player(2);
}

}  // namespace

TEST_F(OtherBindsFiles, GenericFileIsWrittenWithBothPlayersDefaults)
{
    generic_defaults();
    const std::string kb = path("keybinds.ini");
    // Only the folder of the given path is used; the file in it is always keybinds.ini. As it does
    // not exist yet, opening creates it from the table in memory, which is why the defaults are
    // restored first.
    morvexui_keybinds_init(path("whatever.ini").c_str());
    EXPECT_EQ(std::string(morvexui_keybinds_path()), kb);
    EXPECT_EQ(slurp(kb), generic_new_file());

    write_file(kb, "[player1]\nL = Q\nr = Mouse1\n\n[Player1]\na = W\n[player2]\n  start=tab  \n; b = W\nzz = W\n");
    morvexui_keybinds_init(kb.c_str());
    // Names ignore case, so "L = Q" sets button 4. "Mouse1" is no key and leaves r unbound. The a
    // line under [Player1] is ignored because of the capital letter. Player 7 reads as player 1,
    // and button 16 is out of range.
    const struct {
        int     player, button;
        int32_t want;
    } cases[] = {{1, 4, SDL_SCANCODE_Q}, {1, 5, 0}, {1, 0, SDL_SCANCODE_X}, {2, 6, SDL_SCANCODE_TAB}, {2, 1, SDL_SCANCODE_Z},
                 {7, 4, SDL_SCANCODE_Q}, {1, 16, 0}};
    for (const auto& c : cases) EXPECT_EQ(morvexui_keybinds_get_button(c.player, c.button), c.want) << c.player << " " << c.button;
    EXPECT_STREQ(morvexui_keybinds_button_name(15), "r3");
    EXPECT_STREQ(morvexui_keybinds_button_name(16), "?");
    EXPECT_EQ(morvexui_keybinds_button_count(), 16);

    uint8_t held[SDL_SCANCODE_COUNT] = {};
    held[SDL_SCANCODE_X] = held[SDL_SCANCODE_RETURN] = 1;   // player 1's a and start
    held[SDL_SCANCODE_E] = 1;                              // r2: not reported
    // 0x108 has bits 3 and 8 set, one for each of the two held buttons. The held E adds no bit.
    EXPECT_EQ(morvexui_keybinds_read_player(held, 1), 0x108u);
    // Without a keyboard state nothing counts as held.
    EXPECT_EQ(morvexui_keybinds_read_player(nullptr, 1), 0u);
    generic_defaults();
}

TEST_F(OtherBindsFiles, GenericPathWithALongFolderFallsBackToTheWorkingFolder)
{
    // The fallback path is relative, so the working folder is moved into the test's own to keep
    // the file from landing elsewhere. It belongs to the whole process and is put back at the end.
    const fs::path old = fs::current_path();
    fs::current_path(dir_.path());
    const std::string longer = "/" + std::string(497, 'd') + "/keybinds.ini";   // 498 before the separator
    const std::string fits = std::string(496, 'd') + "/k.ini";                  // 496: fits
    morvexui_keybinds_init(longer.c_str());
    EXPECT_STREQ(morvexui_keybinds_path(), "keybinds.ini");
    EXPECT_TRUE(fs::exists(dir_.path() / "keybinds.ini"));
    morvexui_keybinds_init(fits.c_str());
    // The folder of d's does not exist; only the path that was chosen is checked. Its length of
    // 496 is accepted, and k.ini is replaced by the fixed file name.
    EXPECT_EQ(std::string(morvexui_keybinds_path()), std::string(496, 'd') + "/keybinds.ini");
    morvexui_keybinds_init(nullptr);
    EXPECT_STREQ(morvexui_keybinds_path(), "keybinds.ini");
    fs::current_path(old);
}

TEST(OtherBindsSnesStore, TranslationTables)
{
    // Old names match without regard to case. Triggers have no entry, and an empty or overlong
    // name gives null instead of a partial match.
    const struct {
        const char* legacy;
        const char* want;
    } tokens[] = {{"DPadUp", "dpup"}, {"lt", nullptr}, {"RB", "rightshoulder"}, {"l3", "leftstick"}, {"", nullptr},
                  {"dpadupdpadupdpadupdpadup", nullptr}};
    for (const auto& t : tokens) {
        const char* got = mui_snes_pad_binds_legacy_token(t.legacy);
        if (t.want == nullptr) EXPECT_EQ(got, nullptr) << t.legacy;
        else EXPECT_STREQ(got, t.want) << t.legacy;
    }
    EXPECT_EQ(mui_snes_pad_binds_legacy_token(nullptr), nullptr);
    // The four directions keep their number, rows 4 to 9 move up by two, and the last two rows
    // cross over: 10 becomes 5 and 11 becomes 4. Rows outside 0 to 11 give -1.
    const int want[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
    for (int i = 0; i < 12; i++) EXPECT_EQ(mui_snes_pad_binds_index_from_ui(i), want[i]);
    EXPECT_EQ(mui_snes_pad_binds_index_from_ui(12), -1);
    EXPECT_EQ(mui_snes_pad_binds_index_from_ui(-1), -1);
}

TEST_F(OtherBindsFiles, SnesStoreLayout)
{
    const std::string in = path("input.ini");
    mui_snes_pad_binds_init(in.c_str());
    const std::string text = slurp(in);
    EXPECT_EQ(text.substr(0, std::strlen(kSnesSeed)), kSnesSeed);
    EXPECT_NE(text.find("[mapping]\n" + column("up", 11) + " = dpup\n"), std::string::npos);
    // The letters are crossed on purpose: SDL's b is the right-hand button, where a SNES pad has
    // its a, and the other way round.
    EXPECT_NE(text.find(column("a", 11) + " = b\n" + column("b", 11) + " = a\n"), std::string::npos);
    EXPECT_EQ(mui_snes_pad_binds_deadzone(in.c_str(), "0300ffff"), 10);
}

//---- faults -------------------------------------------------------------------------------------------------------
TEST_F(OtherBindsFiles, CutWritesAndUnreadableFilesLeaveTheRunnersFiles)
{
    const std::string cfg = path("input.cfg"), ini = path("settings.ini"), prefs = path("runtime_prefs.ini"),
                      kb = path("keybinds.ini");
    mui_n64_binds_init(cfg.c_str());
    mui_n64_binds_set(cfg.c_str(), N64_DEVICE_KB, 0, 0, 1, 4);
    // Both runner files are longer than the 48 bytes allowed below, so rewriting them with the
    // bindings added cannot succeed in the child.
    const std::string ini_text = "; the runner's settings\n[video]\nscale = 3\nfilter = linear\nvsync = true\n"
                                 "[audio]\nvolume = 80\nlatency = 64\n";
    const std::string prefs_text = "volume=3\nlast_rom=/games/a.gb\npalette=green\nframeskip=0\n";
    write_file(ini, ini_text);
    write_file(prefs, prefs_text);
    generic_defaults();
    morvexui_keybinds_init(kb.c_str());
    // Taken after the setup has written both files, so any later difference comes from the failed
    // writes.
    const std::string cfg_text = slurp(cfg), kb_text = slurp(kb);
    // Both stores are loaded while their files can still be read; the setters below then work on
    // loaded bindings.
    mui_genesis_binds_init(ini.c_str());
    mui_gb_binds_init(prefs.c_str());

    with_file_size_limit(48, [&] {
        mui_n64_binds_set(cfg.c_str(), N64_DEVICE_KB, 1, 0, 1, 5);
        mui_genesis_binds_set_key(ini.c_str(), 0, 0, 5);
        mui_gb_binds_set_slot(prefs.c_str(), 0, 0, 5);
        morvexui_keybinds_set_button(1, 0, 5);
        morvexui_keybinds_save();
    });
    EXPECT_EQ(slurp(cfg), cfg_text);
    EXPECT_EQ(slurp(ini), ini_text);
    EXPECT_EQ(slurp(prefs), prefs_text);
    EXPECT_EQ(slurp(kb), kb_text);
    // A failed save must also clean up after itself, so no half-written .tmp file may be left
    // beside the originals.
    for (const auto& e : fs::directory_iterator(dir_.path())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();

    // A runner's file that cannot be read is not written: its other settings would be lost.
    binds_io_fail_reads_of(ini.c_str());
    mui_genesis_binds_set_key(ini.c_str(), 0, 0, 5);
    binds_io_fail_reads_of(prefs.c_str());
    mui_gb_binds_set_slot(prefs.c_str(), 0, 0, 5);
    binds_io_fail_reads_of(nullptr);
    EXPECT_EQ(slurp(ini), ini_text);
    EXPECT_EQ(slurp(prefs), prefs_text);
    // The 5 comes from the call just above: the child set the same value, but its memory ended
    // with it. A failed save therefore does not undo the change for the running launcher.
    EXPECT_EQ(mui_genesis_binds_get_key(ini.c_str(), 0, 0), 5);   // memory keeps the change
    EXPECT_EQ(mui_gb_binds_get_slot(prefs.c_str(), 0, 0), 5u);
    generic_defaults();
}

//---- the bindings controller's branches ---------------------------------------------------------------------------
namespace {

// The controller's identity in the N64 gamepad store: its name and its own layout are filed under
// this string.
const char kGuidA[] = "03000000aaaa00000000000000000001";

// Runs the bindings controller on a whole launcher model, one console profile per test. The
// launcher_binds calls take players from 1, while the label arrays and launcher_model_set_source
// count from 0, so player 2 appears as key_label[1].
class OtherProfiles : public launcher_test::ModelWorld {
protected:
    void TearDown() override
    {
        // The recorded paths and the generic key table would outlast the test, so they are cleared
        // before the base class takes its world down.
        launcher_binds_record_paths(nullptr, nullptr);
        generic_defaults();
        ModelWorld::TearDown();
    }
    /// Opens the bindings of the profile chosen by the platform name.
    void open(const char* platform_name, const char* keybinds_name = nullptr)
    {
        // The platform name selects the profile and has to be set before init(), which builds the
        // model from info_. Eight players are allowed so that tests can also address players the
        // profile has no bindings for.
        info_.platform_name = platform_name;
        info_.max_players = 8;
        init();
        cfg_ = (work() / "config.ini").string();
        kb_ = keybinds_name != nullptr ? (work() / keybinds_name).string() : std::string();
        // Must come before the load: profiles on the generic file create it from this table, and
        // keys left over from another test would end up in it.
        generic_defaults();
        launcher_binds_load(&m_, cfg_.c_str(), kb_.c_str());
    }
    std::string cfg_, kb_;
};

}  // namespace

TEST_F(OtherProfiles, N64KeysAreOneSetForEveryPlayer)
{
    // Input 0 is A and 17 is STICK_RIGHT. Players 1 and 8 are both checked against the same
    // keyboard defaults.
    open("NINTENDO 64", "input.cfg");
    EXPECT_STREQ(m_.key_label[0][0], "X");
    EXPECT_STREQ(m_.key_label[7][17], "D");
    // Player 2 makes the change, yet all eight labels follow, and the file has a single kb.A.0
    // line.
    launcher_binds_set_button(&m_, 2, 0, SDL_SCANCODE_K);
    for (int p = 0; p < 8; p++) EXPECT_STREQ(m_.key_label[p][0], "K") << p;
    EXPECT_NE(slurp(kb_).find("kb.A.0=key:14\n"), std::string::npos);
    launcher_binds_set_button(&m_, 1, 18, SDL_SCANCODE_K);   // past the inputs: nothing
    launcher_binds_set_field(&m_, 1, 1, 0, 0, -1);            // unbind B
    EXPECT_STREQ(m_.key_label[3][1], "\xE2\x80\x94");

    // A gamepad player binds its controller's layout, and input.cfg's shared one follows.
    launcher_model_set_source(&m_, 0, 2, 4, "Pad", kGuidA);
    // The kinds differ from those in input.cfg: here 1 is a button and 2 an axis with a direction.
    // The left trigger is axis 4, so the shared file gets "axis+:4".
    launcher_binds_set_pad_button(&m_, 1, 0, 2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1);
    const std::string cfg = slurp(kb_);
    EXPECT_NE(cfg.find("pad.A.0=axis+:4\n"), std::string::npos);
    char want[32];
    mui_n64_pad_binds_source(launcher_binds_n64_pad_path(), kGuidA, 0, want, sizeof want);
    EXPECT_STREQ(m_.pad_label[0][0], want);
    EXPECT_NE(slurp(work() / "input.ini").find(std::string(kGuidA) + " = Pad\n"), std::string::npos);
    launcher_binds_set_field(&m_, 1, 1, 0, 5, 3);   // not a key, a gamepad player: the gamepad device
    EXPECT_NE(slurp(kb_).find("pad.B.0=joybtn:3\n"), std::string::npos);
    // Button 0 is A's default on the pad, so its line would show if this call had any effect. A
    // must still be on the trigger.
    launcher_binds_set_pad_button(&m_, 2, 0, 1, 0, 0);   // player 2 has no controller: nothing
    EXPECT_EQ(slurp(kb_).find("pad.A.0=button:0"), std::string::npos);

    launcher_binds_reset_player(&m_, 1);   // the controller's layout and the gamepad device, the keys stay
    EXPECT_NE(slurp(kb_).find("pad.A.0=button:0\n"), std::string::npos);
    EXPECT_NE(slurp(kb_).find("kb.A.0=key:14\n"), std::string::npos);
    // Player 2 has no controller, so this reset restores the shared keys: player 6 sees X for A
    // again.
    launcher_binds_reset_player(&m_, 2);
    EXPECT_STREQ(m_.key_label[5][0], "X");

    launcher_binds_rename_n64_gamepad(&m_, 1, "Mine");
    EXPECT_STREQ(m_.pad_name[0], "Mine");
    EXPECT_EQ(mui_n64_pad_binds_name_is_custom(launcher_binds_n64_pad_path(), kGuidA), 1);
    launcher_binds_save_n64_gamepad(&m_, 1);
    EXPECT_EQ(mui_n64_pad_binds_known_count(launcher_binds_n64_pad_path()), 1);
    // Deleting the controller also takes it away from the player, whose source goes from 2 back to
    // 1.
    launcher_binds_delete_n64_gamepad(&m_, 1);
    EXPECT_EQ(m_.settings.player_source[0], 1);
    EXPECT_EQ(mui_n64_pad_binds_known_count(launcher_binds_n64_pad_path()), 0);
}

TEST_F(OtherProfiles, GenesisAxisLabelsShowTheirDirection)
{
    open("SEGA GENESIS");
    EXPECT_FALSE(fs::exists(work() / "settings.ini"));   // opening creates nothing
    EXPECT_STREQ(m_.key_label[1][0], "I");
    EXPECT_STREQ(m_.pad_label[0][7], SDL_GetGamepadStringForButton(SDL_GAMEPAD_BUTTON_START));
    launcher_binds_set_pad_button(&m_, 1, 5, 2, SDL_GAMEPAD_AXIS_RIGHTX, -1);
    // The sign is added to SDL's axis name, because both directions of one axis can be bound and
    // would look the same without it.
    EXPECT_EQ(std::string(m_.pad_label[0][5]), std::string(SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_RIGHTX)) + "-");
    EXPECT_NE(slurp(work() / "settings.ini").find("pad.B = axis:2:-\n"), std::string::npos);
    launcher_binds_set_pad_button(&m_, 1, 4, 0, 0, 0);
    EXPECT_STREQ(m_.pad_label[0][4], "(unbound)");
    launcher_binds_set_button(&m_, 2, 11, SDL_SCANCODE_F);
    EXPECT_STREQ(m_.key_label[1][11], "F");
    const std::string before = slurp(work() / "settings.ini");
    // Player 3 and button 12 are each one past the end. The file is compared as a whole, so not
    // even a new section may appear.
    launcher_binds_set_button(&m_, 3, 0, SDL_SCANCODE_F);   // players 1 and 2 only
    launcher_binds_set_pad_button(&m_, 1, 12, 1, 0, 0);
    EXPECT_EQ(slurp(work() / "settings.ini"), before);
    launcher_binds_reset_player(&m_, 1);
    EXPECT_STREQ(m_.pad_label[0][4], SDL_GetGamepadStringForButton(SDL_GAMEPAD_BUTTON_EAST));

    char out[32];
    // An axis that SDL has no name for still shows its direction, as "axis+". An unnamed button
    // and the unknown kind 3 both read as unbound.
    const struct {
        int32_t     kind, code, dir;
        std::string want;
    } cases[] = {{2, 99, 1, "axis+"}, {1, 99, 0, "(unbound)"}, {0, 0, 0, "(unbound)"}, {3, 1, 1, "(unbound)"}};
    for (const auto& c : cases) {
        genesis_pad_label(c.kind, c.code, c.dir, out);
        EXPECT_EQ(out, c.want) << c.kind << " " << c.code;
    }
}

TEST_F(OtherProfiles, SnesKeysGoToTheGenericFileForTwoPlayers)
{
    open("SUPER NINTENDO");
    const fs::path kb = work() / "keybinds.ini";
    ASSERT_TRUE(fs::exists(kb));
    EXPECT_STREQ(m_.key_label[0][4], "X");   // row 4 is a
    EXPECT_STREQ(m_.key_label[1][0], "Up");
    const std::string before = slurp(kb);
    char label[32];
    // The label is copied before the refused change, so the test needs no assumption about what
    // player 3's row shows.
    std::memcpy(label, m_.key_label[2][0], sizeof label);
    launcher_binds_set_button(&m_, 3, 0, SDL_SCANCODE_G);
    EXPECT_EQ(slurp(kb), before);
    EXPECT_STREQ(m_.key_label[2][0], label);
    launcher_binds_set_button(&m_, 2, 9, SDL_SCANCODE_G);   // row 9 is r
    EXPECT_STREQ(m_.key_label[1][9], "G");
    // The rows around r are compared too: they show that row 9 was turned into button r of the
    // file and that no neighbour moved.
    EXPECT_NE(slurp(kb).find("[player2]\na       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = G\n"),
              std::string::npos);
    launcher_binds_reset_player(&m_, 2);
    EXPECT_STREQ(m_.key_label[1][9], "V");
    // After the reset the file is the same as before the change, byte for byte, so no trace of the
    // edit remains.
    EXPECT_EQ(slurp(kb), before);
}

TEST_F(OtherProfiles, GbaRowsAndOtherProfiles)
{
    open("GAME BOY ADVANCE");
    // The rows are laid out differently from the SNES profile: row 9 is select here, where the
    // SNES has r. Row 10 is the first past the end.
    EXPECT_STREQ(m_.key_label[0][4], "X");   // a
    EXPECT_STREQ(m_.key_label[0][6], "C");   // l
    EXPECT_STREQ(m_.key_label[0][9], "Right Shift");
    const std::string before = slurp(work() / "keybinds.ini");
    launcher_binds_set_button(&m_, 1, 10, SDL_SCANCODE_G);   // ten rows
    EXPECT_EQ(slurp(work() / "keybinds.ini"), before);
    launcher_binds_set_pad_button(&m_, 1, 0, 1, 0, 0);       // no gamepad store
    EXPECT_EQ(slurp(work() / "keybinds.ini"), before);
}

TEST_F(OtherProfiles, GameBoyLabelsOnlyForPlayerOne)
{
    open("GAME BOY COLOR");
    EXPECT_FALSE(fs::exists(work() / "runtime_prefs.ini"));
    EXPECT_STREQ(m_.key_label[0][0], "Up");
    EXPECT_STREQ(m_.key_label_alt[0][0], "W");
    EXPECT_STREQ(m_.key_label_alt[0][6], "(unbound)");
    // A marker no key is called by: if the refresh wrote player 2's labels, it would be gone.
    std::snprintf(m_.key_label[1][0], sizeof m_.key_label[1][0], "mark");
    launcher_binds_refresh(&m_);
    EXPECT_STREQ(m_.key_label[1][0], "mark");   // player 2 has no keys here
    launcher_binds_set_button(&m_, 2, 0, SDL_SCANCODE_G);
    EXPECT_FALSE(fs::exists(work() / "runtime_prefs.ini"));
    launcher_binds_set_button_slot(&m_, 1, 6, 1, SDL_SCANCODE_Z);   // a loses Z
    // Start gets Z in its second slot, and a loses it from its first. Both labels must change
    // after a single call, and the file records a's loss as "none".
    EXPECT_STREQ(m_.key_label_alt[0][6], "Z");
    EXPECT_STREQ(m_.key_label[0][4], "(unbound)");
    EXPECT_NE(slurp(work() / "runtime_prefs.ini").find("keyboard.a.0=none\n"), std::string::npos);
    launcher_binds_reset_player(&m_, 1);
    EXPECT_STREQ(m_.key_label[0][4], "Z");
}

TEST_F(OtherProfiles, NesWithBindingsInTheHostSettingsOpensNoFile)
{
    // With this flag set the profile keeps its bindings out of keybinds.ini, so neither opening
    // nor a later change or reset may create a file in the work folder.
    info_.host_shortcuts_supported = 1;
    info_.zapper_supported = 1;
    // A negative setting shows the mouse as off. Toggling it then gives 1, so -1 is treated as off
    // and not merely negated.
    settings_.zapper_mouse = -1;
    open("NINTENDO ENTERTAINMENT SYSTEM");
    EXPECT_TRUE(fs::is_empty(work()));
    EXPECT_FALSE(m_.zapper_mouse_on);
    EXPECT_TRUE(m_.zapper_crosshair_on);
    launcher_binds_set_button(&m_, 1, 0, SDL_SCANCODE_G);
    launcher_binds_set_camera(&m_, 0, SDL_SCANCODE_G);
    launcher_binds_reset_player(&m_, 1);
    launcher_model_toggle_zapper_mouse(&m_);
    EXPECT_EQ(m_.settings.zapper_mouse, 1);
    EXPECT_TRUE(fs::is_empty(work()));
}

TEST_F(OtherProfiles, NesKeysCameraAndZapper)
{
    info_.zapper_supported = 1;
    open("NINTENDO ENTERTAINMENT SYSTEM");
    const fs::path kb = work() / "keybinds.ini";
    ASSERT_EQ(slurp(kb), nes_new_file());
    EXPECT_STREQ(m_.key_label[1][4], "K");
    EXPECT_STREQ(m_.key_label[2][4], "(unbound)");
    EXPECT_STREQ(m_.camera_label[6], "Keypad +");
    EXPECT_TRUE(m_.zapper_mouse_on);
    // Player 8 exists in the model but not in the file, which has room for four. No [player8]
    // section may appear.
    launcher_binds_set_button(&m_, 8, 7, SDL_SCANCODE_G);   // past the four players: the store ignores it
    EXPECT_EQ(slurp(kb), nes_new_file());
    launcher_binds_set_camera(&m_, 11, SDL_SCANCODE_G);
    EXPECT_STREQ(m_.camera_label[11], "G");
    launcher_binds_reset_camera(&m_);
    EXPECT_STREQ(m_.camera_label[11], "Keypad 0");
    // Changes one value inside the section. The mouse line and the comment between the two stay as
    // they were.
    launcher_model_toggle_zapper_crosshair(&m_);
    EXPECT_NE(slurp(kb).find("mouse = true\n# Show a crosshair at the aim point (and hide the OS cursor).\n"
                             "crosshair = false\n"),
              std::string::npos);
    // Compared in full this time: none of the calls above may touch the runner's gamepad sections.
    EXPECT_EQ(gamepad_sections(slurp(kb)), gamepad_sections(nes_new_file()));
}

TEST_F(OtherProfiles, Ps1ControllerOperationsTakeOneBasedPlayers)
{
    // This test does not use open(): the PS1 profile and the multitap setting must be in place
    // before init().
    psx_profile();
    settings_.multitap = 1;
    init();
    cfg_ = (work() / "config.ini").string();
    launcher_binds_load(&m_, cfg_.c_str(), nullptr);
    launcher_model_set_source(&m_, 0, 2, 1, "First", "0300000000000000000000000000aaaa");
    launcher_model_set_source(&m_, 1, 2, 2, "Second", "0300000000000000000000000000bbbb");
    // Player 2 is index 1: only the second name may change. Read as counting from 0, the call
    // would miss both controllers.
    launcher_binds_rename_psx_gamepad(&m_, 2, "Renamed");
    EXPECT_STREQ(m_.pad_name[0], "First");
    EXPECT_STREQ(m_.pad_name[1], "Renamed");
    // Only player 2 loses its controller. Player 1 keeps source 2, which the save at the end
    // relies on.
    launcher_binds_delete_psx_gamepad(&m_, 2);
    EXPECT_EQ(m_.settings.player_source[0], 2);
    EXPECT_EQ(m_.settings.player_source[1], 1);
    launcher_binds_save_psx_gamepad(&m_, 0);   // no player 0: nothing
    launcher_binds_rename_psx_gamepad(&m_, 9, "X");
    // Still empty: the rename and delete left no entry behind, and players 0 and 9 are out of
    // range.
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
    launcher_binds_save_psx_gamepad(&m_, 1);
    EXPECT_EQ(launcher_binds_psx_known_count(), 1);
}
