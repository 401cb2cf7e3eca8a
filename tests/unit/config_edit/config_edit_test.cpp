// config_edit_test.cpp - the in-place edit of game.toml's [controller] keys
// (what is replaced, where a new line goes, what is refused and left
// untouched) and relative_to_folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>

#include "config_edit.h"
#include "config_rows.h"

namespace {

using namespace config_test;
using VandroselV4::relative_to_folder;
using VandroselV4::upsert_game_toml_controller_bool;

// Checks the in-place edit of one boolean key in the [controller] table, and the shortening of a
// path to one relative to a folder. The edit cases set up a file in a temporary folder, run the
// edit, then compare the returned flag and the whole file byte for byte, so blank lines, comments
// and line ends count as much as the key. Files are read back in binary for that reason. A refused
// edit returns false and leaves the old text; a value already held returns true and leaves even
// the file's time.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct EditRow {
    const char*                why;
    std::optional<std::string> before;   ///< nullopt: no file
    bool                       value;
    // False goes with an unchanged file. The three refused rows give controller as an array of
    // tables, through a dotted key or as an inline table, where a [controller] header added as
    // well would define the name twice.
    bool                       ok;
    // A file without a final newline still has none after a key is replaced or added in it, but
    // ends with one when the table itself is appended.
    std::string                after;    ///< the file afterwards (the old text when refused)
};

TEST(ConfigEdit, UpsertRows)
{
    const std::string key = "multitap_analog";
    // Replacing rewrites the line from its start up to the blanks before the comment: an indented
    // line loses its indent but keeps both blanks before # mine. In "a#b\"#c" #real the escaped
    // quote does not close the string, so the first # outside it is that of #real. A new line goes
    // after the last line with content in the table, ahead of the blank lines, and takes the
    // file's line ending.
    const std::vector<EditRow> rows = {
        {"a missing file is created", std::nullopt, true, true, "\n[controller]\nmultitap_analog = true\n"},
        {"no [controller] and no final newline", "[game]\nname = \"x\"", false, true,
         "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = false\n"},
        {"an indented line is replaced, keeping its comment",
         "[controller]\n  multitap_analog = false  # mine\nmultitap = true\n", true, true,
         "[controller]\nmultitap_analog = true  # mine\nmultitap = true\n"},
        {"a '#' inside a string value is not a comment",
         "[controller]\nmultitap_analog = \"a#b\\\"#c\" #real\n", true, true,
         "[controller]\nmultitap_analog = true #real\n"},
        {"no blanks around =", "[controller]\nmultitap_analog=false\n", true, true,
         "[controller]\nmultitap_analog = true\n"},
        {"a commented-out key is not a match; a comment counts as content",
         "[controller]\nmultitap = true\n# multitap_analog = true\n\n[video]\nx = 1\n", false, true,
         "[controller]\nmultitap = true\n# multitap_analog = true\nmultitap_analog = false\n\n[video]\nx = 1\n"},
        {"a sub-table ends the table; the line goes before the blank lines",
         "[controller]\nmultitap = true\n\n\n[controller.sub]\nmultitap_analog = false\n", true, true,
         "[controller]\nmultitap = true\nmultitap_analog = true\n\n\n[controller.sub]\nmultitap_analog = false\n"},
        {"a header followed by another header", "[controller]\n[video]\nx = 1\n", true, true,
         "[controller]\nmultitap_analog = true\n[video]\nx = 1\n"},
        {"a header with a trailing comment", "[controller] # pads\nmultitap_analog = true\n", false, true,
         "[controller] # pads\nmultitap_analog = false\n"},
        {"CR LF line ends and the edited line's comment are kept",
         "[game]\r\nname = \"x\"\r\n[controller]\r\nmultitap_analog = false # pads\r\n", true, true,
         "[game]\r\nname = \"x\"\r\n[controller]\r\nmultitap_analog = true # pads\r\n"},
        {"a new line in a CR LF file ends with CR LF",
         "[controller]\r\nmultitap = true\r\n\r\n[video]\r\n", false, true,
         "[controller]\r\nmultitap = true\r\nmultitap_analog = false\r\n\r\n[video]\r\n"},
        {"a table appended to a CR LF file", "[game]\r\nname = \"x\"", true, true,
         "[game]\r\nname = \"x\"\r\n\r\n[controller]\r\nmultitap_analog = true\r\n"},
        {"a key added at the end of a file without a final newline",
         "[controller]\r\nmultitap = true", true, true, "[controller]\r\nmultitap = true\r\nmultitap_analog = true"},
        {"blanks inside the brackets, a quoted key, a tab before =",
         "[ controller ]\n\"multitap_analog\"\t= false\n", true, true, "[ controller ]\nmultitap_analog = true\n"},
        {"a longer key with the same start is not a match", "[controller]\nmultitap_analog_x = true\n", false, true,
         "[controller]\nmultitap_analog_x = true\nmultitap_analog = false\n"},
        {"a file without a final newline stays without one",
         "[controller]\nmultitap_analog = false", true, true, "[controller]\nmultitap_analog = true"},
        {"an array of tables named controller is not the table",
         "[[controller]]\nx = 1\n", true, false, "[[controller]]\nx = 1\n"},
        {"a table given by dotted keys is refused, not duplicated",
         "controller.multitap_analog = false\n", true, false, "controller.multitap_analog = false\n"},
        {"an inline table is refused", "controller = { multitap_analog = false }\n", true, false,
         "controller = { multitap_analog = false }\n"},
        {"an already broken file is edited as text", "[game\n[controller]\n", true, true,
         "[game\n[controller]\nmultitap_analog = true\n"},
    };
    for (const EditRow& row : rows) {
        SCOPED_TRACE(row.why);
        TempDir dir;
        const fs::path file = dir / "game.toml";
        if (row.before) write_file(file, *row.before);
        EXPECT_EQ(upsert_game_toml_controller_bool(file, key.c_str(), row.value), row.ok);
        // Compared on refusal too, so a false result that still changed the file would show.
        EXPECT_EQ(read_all(file), row.after);
    }
}

TEST(ConfigEdit, AValueAlreadyHeldLeavesTheFileAlone)
{
    // The second text is spelt unlike the line the edit would write, with no blanks around =, and
    // is still left as it is.
    for (const char* text : {"[controller]\nmultitap_analog = true\n", "[controller]\nmultitap_analog=true # mine\n"}) {
        SCOPED_TRACE(text);
        TempDir dir;
        const fs::path file = dir / "game.toml";
        write_file(file, text);
        // Set back an hour, so that a rewrite shows even where file times are coarse; comparing
        // the text alone would miss a rewrite with equal content.
        const auto past = fs::last_write_time(file) - std::chrono::hours(1);
        fs::last_write_time(file, past);
        EXPECT_TRUE(upsert_game_toml_controller_bool(file, "multitap_analog", true));
        EXPECT_EQ(read_all(file), text);
        EXPECT_EQ(fs::last_write_time(file), past);
    }
}

TEST(ConfigEdit, RefusalsTouchNothing)
{
    TempDir dir;
    const fs::path file = dir / "game.toml";
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, nullptr, true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, "", true));
    EXPECT_FALSE(fs::exists(file)) << "an empty key creates no file";

    // Each refusal gives its reason, for the line that names the file.
    std::string why;
    // A folder in the file's place: it exists but is no regular file, so it is neither taken for
    // an empty file nor replaced.
    fs::create_directory(dir / "folder.toml");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "folder.toml", "multitap_analog", true, &why))
        << "an entry that cannot be read is never replaced";
    EXPECT_EQ(why, "it cannot be read: not a regular file");
    EXPECT_TRUE(fs::is_directory(dir / "folder.toml"));

    write_file(file, "[controller]\nx = 1\n");
    // TOML bare keys hold only letters, digits, - and _, so the blank makes the line invalid.
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, "two words", true, &why)) << "a key TOML cannot hold bare";
    EXPECT_EQ(why, "its [controller] table cannot take the line \"two words = true\" and stay valid TOML with that "
                   "value");
    EXPECT_EQ(read_all(file), "[controller]\nx = 1\n");

    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "absent" / "game.toml", "multitap_analog", true, &why))
        << "a missing folder";
    EXPECT_EQ(why, "it cannot be written: temporary write failed (No such file or directory)");
    // Runs after the refusals above, so a temporary file one of them left in this folder would be
    // found.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

TEST(ConfigEdit, ASymlinkedGameTomlStaysALink)
{
    TempDir dir;
    fs::create_directories(dir / "titles");
    write_file(dir / "titles" / "game.toml", "[controller]\r\nmultitap_analog = false\r\n");
    // The link's target is relative, so it counts from the link's own folder and not from the
    // current directory.
    fs::create_symlink("titles/game.toml", dir / "game.toml");
    ASSERT_TRUE(upsert_game_toml_controller_bool(dir / "game.toml", "multitap_analog", true));
    EXPECT_TRUE(fs::is_symlink(dir / "game.toml"));
    // The text is read through the real path: an edit that replaced the link by a plain file would
    // leave this one with the old value.
    EXPECT_EQ(read_all(dir / "titles" / "game.toml"), "[controller]\r\nmultitap_analog = true\r\n");
}

TEST(ConfigEdit, RelativeToFolder)
{
    TempDir dir;
    fs::create_directories(dir / "sub" / "deep");
    const fs::path outside = dir.path().parent_path() / "sibling" / "x.bin";
    // What does not lie below the folder comes back as given: the sibling's absolute path with no
    // ../, a path already relative, and the path of e.bin when the folder is empty.
    const struct {
        const char* why;
        fs::path    p, folder, want;
    } rows[] = {
        {"inside", dir / "sub" / "deep" / "a.bin", dir.path(), "sub/deep/a.bin"},
        {"inside, not existing yet", dir / "new" / "b.bin", dir.path(), "new/b.bin"},
        {"the folder itself", dir.path(), dir.path(), "."},
        {"a trailing separator on the folder", dir / "sub" / "c.bin", dir.path().string() + "/", "sub/c.bin"},
        {"dot-dot inside the path", dir / "sub" / ".." / "d.bin", dir.path(), "d.bin"},
        {"a sibling folder's file", outside, dir.path(), outside},
        {"a relative path", "bios/x.bin", dir.path(), "bios/x.bin"},
        {"an empty path", "", dir.path(), ""},
        {"an empty folder", dir / "e.bin", "", dir / "e.bin"},
    };
    for (const auto& row : rows) EXPECT_EQ(relative_to_folder(row.p, row.folder), row.want) << row.why;
}

}  // namespace
