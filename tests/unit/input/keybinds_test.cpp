// keybinds_test.cpp - keybinds.ini: the written file, the reading rules, the
// path from the hint, suppression, and the pad word, sticks and d-pad test.
#include "input_test_support.h"

using namespace input_test;

namespace {

// Both helpers return what was printed to stdout, which tells a written file from a loaded one.
// Neither resets the binds; a test whose second read must not rest on the first calls
// psx_keybinds_reset itself.
class Keybinds : public InputFixture {
protected:
    std::string init(const fs::path& hint)
    {
        ::testing::internal::CaptureStdout();
        psx_keybinds_init(hint.string().c_str());
        return ::testing::internal::GetCapturedStdout();
    }
    std::string load(const std::string& text)
    {
        write_file(dir_ / "keybinds.ini", text);
        // Appending an empty path leaves a trailing separator, which marks the hint as a folder.
        return init(dir_.path() / "");
    }
};

TEST_F(Keybinds, MissingFileIsWrittenWithTheDefaults)
{
    const std::string out = init(dir_.path() / "");
    EXPECT_EQ(slurp(dir_ / "keybinds.ini"), golden("keybinds.ini"));
    EXPECT_EQ(out, "[Keybinds] Wrote " + (dir_ / "keybinds.ini").string() + "\n");
    // Players count from 1, inputs from 0 in the file's order: up, down, left, right, then cross
    // at 4.
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);

    // Written again with an alternate, then read back unchanged.
    psx_keybinds_set_button_alt(1, 4, 513);
    ::testing::internal::CaptureStdout();
    psx_keybinds_save();
    ::testing::internal::GetCapturedStdout();
    const std::string saved = slurp(dir_ / "keybinds.ini");
    EXPECT_NE(saved.find("[player1]\nup        = Up\ndown      = Down\nleft      = Left\nright     = Right\n"
                         "cross     = X, Mouse1\n"),
              std::string::npos);
    // Without this reset the alternate could simply be left over in memory, and the check below
    // would prove nothing about the file.
    psx_keybinds_reset();
    EXPECT_EQ(init(dir_.path() / ""), "[Keybinds] Loaded " + (dir_ / "keybinds.ini").string() + "\n");
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
}

TEST_F(Keybinds, ReadingRules)
{
    // Input names ignore case but section names do not: CROSS is read, [Player1] is not. An
    // unknown section also ends the one before it, so the Q under [player9] does not reach player
    // 2's square.
    load("cross = Q\n"                        // before any section: ignored
         "[Player1]\ncircle = Q\n"            // no player
         "[player2]\n"
         "  CROSS = X, Mouse1  \n"
         "circle = lmb\n"
         "square = Space, Nonsense\n"
         "triangle = None\n"
         "l1 =\n"
         "nosuch = A\n"
         "# comment\n; comment\n"
         "[player9]\nsquare = Q\n"
         "[player3]\n"
         "up = None\ndown = None\nleft = None\nright = None\ncross = None\ncircle = None\nsquare = None\n"
         "triangle = None\nl1 = None\nr1 = None\nl2 = None\nr2 = None\nl3 = None\nr3 = None\nstart = None\n"
         "select = None\nls_up = None\nls_down = None\nls_left = None\nls_right = None\n"
         "rs_left = Mouse3\n");
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button(1, 5), SDL_SCANCODE_S) << "[Player1] selects no player";
    EXPECT_EQ(psx_keybinds_get_button(2, 4), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 4), 513);
    EXPECT_EQ(psx_keybinds_get_button(2, 5), 513);
    EXPECT_EQ(psx_keybinds_get_button(2, 6), SDL_SCANCODE_SPACE);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 6), 0) << "an unknown name binds nothing";
    EXPECT_EQ(psx_keybinds_get_button(2, 7), 0);
    EXPECT_EQ(psx_keybinds_get_button(2, 8), 0);
    EXPECT_EQ(psx_keybinds_get_button(2, 9), SDL_SCANCODE_W) << "inputs the file leaves alone keep their codes";
    // Player 3 set every primary but rs_left to None: not all zero, so kept.
    EXPECT_EQ(psx_keybinds_get_button(3, 0), 0);
    EXPECT_EQ(psx_keybinds_get_button(3, 22), 515);

    psx_keybinds_reset();
    // The rs_ inputs are not listed, yet the player still counts as unbound, so they have no key
    // by default. Only primaries count: Mouse2 on cross neither stops the defaults from returning
    // nor is lost when they do.
    load("[player1]\nup = None\ndown = None\nleft = None\nright = None\ncross = None, Mouse2\ncircle = None\n"
         "square = None\ntriangle = None\nl1 = None\nr1 = None\nl2 = None\nr2 = None\nl3 = None\nr3 = None\n"
         "start = None\nselect = None\nls_up = None\nls_down = None\nls_left = None\nls_right = None\n");
    EXPECT_EQ(psx_keybinds_get_button(1, 0), SDL_SCANCODE_UP) << "an all-None player gets the defaults back";
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 514) << "alternates stay";
}

// A key name nothing knows leaves the input at its default key (a second key
// nothing knows: none) and names the line; so does an input name.
TEST_F(Keybinds, UnknownNamesKeepTheDefaultAndSayTheLine)
{
    ::testing::internal::CaptureStderr();
    load("[player1]\ncross = Q\ncross = NoSuchKeyName\ncircle = Q, NoSuch2\nnosuch = A\nsquare = none\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button(1, 5), SDL_SCANCODE_Q);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 0) << "None is understood: unbound on purpose";
    const std::string file = (dir_ / "keybinds.ini").string();
    EXPECT_EQ(err, "[Keybinds] " + file + " line 3: the key name \"NoSuchKeyName\" is not understood; cross keeps its "
                   "default key X\n"
                   "[Keybinds] " + file + " line 4: the key name \"NoSuch2\" is not understood; circle gets no second key\n"
                   "[Keybinds] " + file + " line 5: \"nosuch\" is not a pad input; the line is ignored\n");
}

TEST_F(Keybinds, CodeNames)
{
    // Mouse buttons follow SDL's 512 scancodes, so Mouse1 is 513 and Mouse5, the last, is 517. An
    // unknown name and None both give 0, so the code alone cannot tell them apart.
    const struct {
        const char* name;
        int32_t code;
    } cases[] = {
        {"X", SDL_SCANCODE_X}, {"Right Shift", 229}, {"return", 40}, {"enter", 40}, {"esc", 41}, {"LShift", 225},
        {"Mouse1", 513}, {"mouse5", 517}, {"Mouse6", 0}, {"RMB", 515}, {"Mouse X2", 517}, {"None", 0}, {"", 0},
        {"nonsense", 0}, {"Space                           X", 0},   // only the first 31 characters count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psx_keybinds_code_from_name(c.name), c.code);
    }
}

TEST_F(Keybinds, HintGivesTheFilesFolder)
{
    fs::create_directories(dir_ / "plain");
    // This file has to exist: its name has no dot, so otherwise the path would be taken for a
    // folder, as "missing" is below.
    write_file(dir_ / "vandrosel", "an executable without an extension");
    // The current folder belongs to the whole process and dir_ is deleted after the test, so the
    // old one is put back at the end.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_.path());   // a bare name is read in the current folder
    const struct {
        const char* why;
        fs::path hint;
        fs::path want;
    } cases[] = {
        {"the executable's path", dir_ / "vandrosel", dir_ / "keybinds.ini"},
        {"a program file with an extension", dir_ / "game.exe", dir_ / "keybinds.ini"},
        {"a folder with a separator", dir_.path() / "plain" / "", dir_ / "plain" / "keybinds.ini"},
        {"a folder without one", dir_ / "plain", dir_ / "plain" / "keybinds.ini"},
        {"a missing folder without a dot", dir_ / "missing", dir_ / "missing" / "keybinds.ini"},
        {"a bare file name", "game.exe", "keybinds.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        psx_keybinds_reset();
        init(c.hint);
        EXPECT_EQ(psx_keybinds_path(), c.want);
    }
    EXPECT_TRUE(fs::exists(dir_ / "keybinds.ini"));
    EXPECT_TRUE(fs::exists(dir_ / "plain" / "keybinds.ini"));
    EXPECT_FALSE(fs::exists(dir_ / "missing")) << "the folder is not created";
    fs::current_path(cwd);
}

TEST_F(Keybinds, ALongFolderIsNeverCutOntoAnotherFile)
{
    // A folder path of more than 1,023 characters whose first 1,023 name an existing file's folder.
    fs::path deep = dir_.path();
    while (deep.string().size() < 1100) deep /= std::string(60, 'd');
    // Names of 60 characters stay within the usual limit of 255 bytes for one name, and the whole
    // path stays below Linux's 4,096, so the folder can be created.
    fs::create_directories(deep);
    const std::string cut = (deep / "").string().substr(0, 1023);
    // Where the cut falls inside a name, parent_path drops the partial name. What is left is a
    // folder above the intended one, where a truncated path could land on this file.
    const fs::path victim = fs::path(cut).parent_path() / "keybinds.ini";
    write_file(victim, "precious");
    init(deep / "");
    EXPECT_EQ(psx_keybinds_path(), deep / "keybinds.ini");
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(slurp(deep / "keybinds.ini"), golden("keybinds.ini"));

    // A path the system refuses is neither read nor written.
    fs::path too_long = dir_.path();
    while (too_long.string().size() < 5000) too_long /= std::string(200, 'x');
    // More than 5,000 characters exceed Linux's path limit, so opening fails and the defaults have
    // to stay in use.
    init(too_long / "");
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);
}

TEST_F(Keybinds, AnUnreadableFileIsNotReplaced)
{
    write_file(dir_ / "keybinds.ini", "[player1]\ncross = Q\n");
    fs::permissions(dir_ / "keybinds.ini", fs::perms::none);
    // The file says Q, so X proves that it was not read. For root the lambda runs in a child
    // process, so init has to be called inside it.
    as_unprivileged_user(dir_.path(), dir_ / "keybinds.ini", [&] {
        init(dir_.path() / "");
        return psx_keybinds_get_button(1, 4) == SDL_SCANCODE_X;
    });
    fs::permissions(dir_ / "keybinds.ini", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(slurp(dir_ / "keybinds.ini"), "[player1]\ncross = Q\n");
}

TEST_F(Keybinds, PadWordSticksAndDpad)
{
    load("[player1]\ncross = X, Mouse1\nrs_left = J\n");
    // The word is active low: 0xFFFF means nothing is held, and a pressed input clears its bit.
    // Cross is 0x4000, so holding X gives 0xBFFF.
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF);
    g_keys[SDL_SCANCODE_X] = true;
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF & ~0x4000);
    g_keys[SDL_SCANCODE_X] = false;
    // Keys are passed in, but the mouse buttons come from the test_mouse callback that the fixture
    // installed.
    g_mouse = SDL_BUTTON_LMASK;
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF & ~0x4000) << "the alternate presses cross too";
    g_mouse = 0;

    g_keys[SDL_SCANCODE_LEFT] = g_keys[SDL_SCANCODE_RIGHT] = g_keys[SDL_SCANCODE_J] = true;
    // 0x80 is a centred axis. The bytes are left x, left y, right x, right y, so J pulls the third
    // to 0x00. Left and right held together give 0xFF on the stick, while the pad word clears both
    // d-pad bits and becomes 0xFF5F.
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    psx_keybinds_sticks(g_keys, 1, sticks);
    EXPECT_EQ((std::vector<uint8_t>(sticks, sticks + 4)), (std::vector<uint8_t>{0xFF, 0x80, 0x00, 0x80}))
        << "right wins over left";
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF & ~0x0080 & ~0x0020) << "stick inputs set no bit";
    EXPECT_NE(psx_keybinds_dpad_active(g_keys, 1), 0);
    // Left and right are still held here, so 0xFFFF shows that a player number out of range and a
    // null key array both read as nothing pressed.
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 6), 0xFFFF);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFF);
}

TEST_F(Keybinds, ASuppressedKeyReadsReleasedUntilSeenReleased)
{
    g_keys[SDL_SCANCODE_X] = true;
    psx_keybinds_suppress_control(1, SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF);
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF) << "still held: still released";
    bool host[SDL_SCANCODE_COUNT];
    psx_keybinds_host_keys(g_keys, host);
    EXPECT_FALSE(host[SDL_SCANCODE_X]) << "the host does not see it either";
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 2), 0xFFFF & ~0x4000) << "other players are not suppressed";

    g_keys[SDL_SCANCODE_X] = false;
    // The result is unused but the call is needed: it sees X released and lifts the suppression.
    // Without it the next press would still read as released.
    psx_keybinds_pad_word(g_keys, 1);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, SDL_SCANCODE_X), 0);
    g_keys[SDL_SCANCODE_X] = true;
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF & ~0x4000);

    psx_keybinds_suppress_control(1, 600);   // out of range: ignored
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 600), 0);
}

TEST_F(Keybinds, SettersUnbindTheCodeElsewhere)
{
    // A setter takes the code away from the player's other inputs, primary or alternate. Q moves
    // from l1 to circle's alternate, on to cross, and then to square's alternate, which leaves
    // cross at 0.
    psx_keybinds_set_button_alt(1, 5, SDL_SCANCODE_Q);
    psx_keybinds_set_button(1, 4, SDL_SCANCODE_Q);   // Q was l1's primary and circle's alternate
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_Q);
    EXPECT_EQ(psx_keybinds_get_button(1, 8), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 0);
    psx_keybinds_set_button_alt(1, 6, SDL_SCANCODE_Q);
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 0);
    psx_keybinds_reset_player(1);
    EXPECT_EQ(psx_keybinds_get_button(1, 8), SDL_SCANCODE_Q);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 6), 0);
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    // Inputs run from 0 to 23, so 24 is the first number without a name.
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");

    int32_t session[PSX_KB_INPUTS] = {};
    session[4] = SDL_SCANCODE_K;
    EXPECT_EQ(psx_keybinds_set_session_player(1, session), 1);
    g_keys[SDL_SCANCODE_K] = true;
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF & ~0x4000);
    psx_keybinds_clear_session_players();
    // K is still held, so a fully released word shows that the session binds are gone.
    EXPECT_EQ(psx_keybinds_pad_word(g_keys, 1), 0xFFFF);
}

}  // namespace
