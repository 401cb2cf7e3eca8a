// The player-facing warning and the native file prompt.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "host_test_support.h"
#include "startup/launcher_glue.h"

using namespace host_test;

// The input is a run of pairs, a description and then its patterns, each ended by a zero
// character, and an empty string ends the list. The terminator the compiler adds to the literal
// supplies that last empty string.
TEST(LauncherGlue, FilterListsBecomeSdlFilters)
{
    static const char disc[] = "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0*.cue;*.bin;*.img;*.iso;*.car;*.chd\0"
                               "All Files (*.*)\0*.*\0";
    const std::vector<HostFileFilter> f = host_file_filters(disc);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].name, "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)");
    // Each pattern loses its leading "*." while the semicolons stay, so "*.cue;*.bin" becomes
    // "cue;bin" and "*.*" becomes "*", the form SDL's dialog filters take.
    EXPECT_EQ(f[0].pattern, "cue;bin;img;iso;car;chd");
    EXPECT_EQ(f[1].pattern, "*");
    // A description with no pattern after it gives no filter at all, not one with an empty
    // pattern.
    static const char dangling[] = "Only a description\0";
    EXPECT_TRUE(host_file_filters(dangling).empty());
    EXPECT_TRUE(host_file_filters(nullptr).empty());
}

TEST(LauncherGlue, WarningGoesToStderrWithoutAWindowWhenHeadless)
{
    reset_host();
    g_headless = true;
    testing::internal::CaptureStderr();
    launcher_warning("Settings file ignored", "the text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Settings file ignored: the text\n");
    reset_host();
}

TEST(LauncherGlue, MessageTextsAreWrappedToTheColumnsTheBoxHas)
{
    // In the path row "/tmp/some/" fills exactly 10 columns. The next 10 characters would be
    // "long/path.", so the line goes back to the last separator and ends at "long/". In the row
    // with accented letters the text is 6 characters but 11 bytes, so with a limit of 5 the blank
    // after the third letter becomes the break.
    const struct {
        const char* why;
        const char* text;
        size_t      columns;
        const char* shown;
    } cases[] = {
        {"short lines and their breaks stay", "one two\n\nthree", 10, "one two\n\nthree"},
        {"a blank within the limit becomes the break", "the disc started no game", 10, "the disc\nstarted no\ngame"},
        {"a blank right at the limit", "abcde fghij", 5, "abcde\nfghij"},
        {"a path breaks after a separator", "/tmp/some/long/path.iso", 10, "/tmp/some/\nlong/\npath.iso"},
        {"a word longer than the line is cut", "abcdefghijkl", 5, "abcde\nfghij\nkl"},
        {"characters are counted, not bytes", "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 5,
         "\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9"},
        {"no limit", "abcdefghijkl", 0, "abcdefghijkl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(launcher_message_wrap(c.text, c.columns), c.shown);
    }
}

TEST(LauncherGlue, PromptWithoutADialogBackendIsACancel)
{
    reset_host();
    // The dummy video driver needs no display, and the unknown dialog driver name leaves SDL
    // without a backend to show the prompt. Both variables get their old values back when the test
    // ends.
    ScopedEnv video("SDL_VIDEO_DRIVER", "dummy"), dialog("SDL_FILE_DIALOG_DRIVER", "none-such");
    // The preset path shows that a cancelled prompt leaves the caller's value alone.
    std::filesystem::path out = "/unchanged";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host_sdl_file_prompt("Select disc", "All Files (*.*)\0*.*\0", &out));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, std::filesystem::path("/unchanged"));
    EXPECT_NE(err.find("vandrosel: "), std::string::npos) << err;
    // Shuts down what the prompt may have started in SDL, while the two driver variables are still
    // set.
    SDL_Quit();
}

TEST(LauncherGlue, DialogAnswersCancelChoiceAndFailure)
{
    static const char* const empty_entry[] = {"", nullptr};   // zenity's cancel
    static const char* const no_entry[] = {nullptr};
    static const char* const chosen[] = {"/discs/game.cue", nullptr};
    struct Row {
        const char* const* list;
        int                want;
        const char*        path;
    } rows[] = {{empty_entry, 0, "unchanged"}, {no_entry, 0, "unchanged"}, {nullptr, -1, "unchanged"},
                {chosen, 1, "/discs/game.cue"}};
    // SDL reports a failure as a null list and a cancel as a list without entries. Only a real
    // choice may write the path, so it is preset again for each row.
    for (const Row& r : rows) {
        std::string path = "unchanged";
        EXPECT_EQ(host_file_prompt_choice(r.list, &path), r.want);
        EXPECT_EQ(path, r.path);
    }
}

TEST(LauncherGlue, HiddenWindowRunsNeverPrompt)
{
    reset_host();
    // With a prompt installed, the false result below comes from the hidden window and not from a
    // missing prompt.
    host_install_file_prompt();
    g_hidden_window = true;
    std::filesystem::path out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pick_runtime_file("BIOS", "PlayStation BIOS (*.bin)\0*.bin\0", &out, "--bios"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Supply it on the command line:  --bios <path>"),
              std::string::npos);
    // The prompt is installed for the whole process, so it is taken out again before other tests
    // run.
    host_set_file_prompt(nullptr);
    reset_host();
}
