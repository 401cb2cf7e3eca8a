// config_errors_test.cpp - what a caller reports when a loader throws: each
// loader's wrong-type and missing-key errors become one line that names the
// file and shows the key, and this layer's own messages keep their text.
#include <gtest/gtest.h>

#include <functional>

#include "bios_profiles.h"
#include "config_loader.h"
#include "config_rows.h"
#include "game_options.h"
#include "user_settings.h"

namespace {

using namespace config_test;

TEST(ConfigErrors, EveryLoadersErrorNamesTheFileAndTheKey)
{
    // One row per loader and kind of error. The loaders return different records, so each lambda
    // drops the result to fit one signature.
    const struct {
        const char* why;
        const char* file;
        std::string text;
        std::function<void(const fs::path&)> load;
        const char* kind;   ///< how the report begins
        // For a wrong type this is the key with its value as the file has it. A missing key has no
        // such line, so that row looks for the bare name.
        const char* key;    ///< what of the key's line the report shows
    } cases[] = {
        {"a settings table that is a number", "settings.toml", "video = 1\n",
         [](const fs::path& f) { (void)VandroselV4::load_user_settings(f); }, "wrong value type in ", "video = 1"},
        {"a settings table that is text", "settings.toml", "memcard = \"cards\"\n[video]\nwindow_width = 800\n",
         [](const fs::path& f) { (void)VandroselV4::load_user_settings(f); }, "wrong value type in ",
         "memcard = \"cards\""},
        {"a game.toml name that is a number", "game.toml", "[game]\nname = 5\nexe = \"a.exe\"\n",
         [](const fs::path& f) { (void)VandroselV4::load_game_config(f); }, "wrong value type in ", "name = 5"},
        {"a game option without its size", "game_options.toml", "[[option]]\nname = \"lv\"\naddr = \"0x80010000\"\n",
         [](const fs::path& f) { (void)VandroselV4::load_game_options(f); }, "missing key in ", "size"},
        {"a game option whose size is text", "game_options.toml",
         "[[option]]\nname = \"lv\"\naddr = \"0x80010000\"\nsize = \"1\"\n",
         [](const fs::path& f) { (void)VandroselV4::load_game_options(f); }, "wrong value type in ", "size = \"1\""},
        {"a BIOS profile name that is a number", "bios.toml",
         "[program]\nname = 1\nrom = \"b.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n",
         [](const fs::path& f) { (void)VandroselV4::load_bios_config(f); }, "wrong value type in ", "name = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const fs::path file = dir / c.file;
        write_file(file, c.text);
        try {
            c.load(file);
            // ADD_FAILURE records the failure and goes on, so one row that loads by mistake does
            // not hide the rows after it.
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            const std::string line = VandroselV4::config_error_text(e, file);
            // rfind with position 0 can match at the start alone, so this is a prefix test: kind,
            // full path, then a colon.
            EXPECT_EQ(line.rfind(std::string(c.kind) + file.string() + ": ", 0), 0u) << line;
            EXPECT_NE(line.find(c.key), std::string::npos) << line;
            // A TOML library error can span several lines with an excerpt of the source, and the
            // report has to fold that into one.
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    }
}

TEST(ConfigErrors, OwnMessagesKeepTheirText)
{
    TempDir dir;
    const fs::path file = dir / "game.toml";
    // The table header is never closed, which is a syntax error and not a type or key error.
    write_file(file, "[game\n");
    try {
        (void)VandroselV4::load_game_config(file);
        FAIL() << "loaded";
    } catch (const std::exception& e) {
        const std::string line = VandroselV4::config_error_text(e, file);
        EXPECT_EQ(line.rfind("TOML syntax error in " + file.string() + ": ", 0), 0u) << line;
    }
    // This exception is built by hand, so the check covers the wrapping alone: the message follows
    // the file name unchanged, under the general "error in" prefix.
    const std::runtime_error other("[video] window_width out of range (640..7680): 9000");
    EXPECT_EQ(VandroselV4::config_error_text(other, file),
              "error in " + file.string() + ": [video] window_width out of range (640..7680): 9000");
}

}  // namespace
