// file_access_test.cpp - whole-file reads under the cap and the rule for
// names placed inside a package folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods_test_support.h"

using namespace VandroselV4;
using mods_test::TempDir;
namespace fs = std::filesystem;

TEST(ModFileAccess, ReadsWholeFilesUpToTheCap)
{
    TempDir dir;
    mods_test::write_file(dir / "empty", "");
    mods_test::write_file(dir / "small", "abc");
    // Old contents are there on purpose: reading an empty file must clear the vector, not leave 1,
    // 2, 3 in it.
    std::vector<uint8_t> bytes{1, 2, 3};
    std::string err = "untouched";
    ASSERT_TRUE(read_file(dir / "empty", bytes, &err));
    EXPECT_TRUE(bytes.empty());
    ASSERT_TRUE(read_file(dir / "small", bytes, &err));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
    EXPECT_EQ(err, "untouched");

    // Sparse files of exactly the cap and one byte more: the second is
    // refused from its size alone, before anything is read.
    const fs::path at_cap = dir / "at_cap", above = dir / "above";
    mods_test::write_file(at_cap, "");
    mods_test::write_file(above, "");
    fs::resize_file(at_cap, kModFileCapBytes);
    fs::resize_file(above, kModFileCapBytes + 1);
    ASSERT_TRUE(read_file(at_cap, bytes, &err)) << err;
    EXPECT_EQ(bytes.size(), kModFileCapBytes);
    // Asks for the 256 MiB buffer of the previous read to be given back before the next call.
    bytes.clear();
    bytes.shrink_to_fit();
    EXPECT_FALSE(read_file(above, bytes, &err));
    EXPECT_EQ(err, "archive is too large (268435457 bytes; a package file may hold at most 268,435,456 bytes, 256 MiB)");
}

TEST(ModFileAccess, ReportsFilesThatCannotBeOpened)
{
    TempDir dir;
    // A known value, so that the loop can show a refused read neither clears nor fills the output.
    std::vector<uint8_t> bytes{7};
    std::string err;
    // A FIFO with no writer is refused at once, not waited on.
    const fs::path fifo = dir / "pipe";
    // A blocking open of a FIFO for reading waits until a writer appears, so a reader without a
    // type check would hang this test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* why;
        fs::path path;
        std::string after;
    } cases[] = {{"missing", dir / "missing.bin", ""},
                 {"a folder", dir.path(), ": is a folder, not a regular file"},
                 {"a FIFO", fifo, ": is a FIFO, not a regular file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(read_file(c.path, bytes, &err));
        EXPECT_EQ(err, "cannot open " + c.path.string() + c.after);
        EXPECT_EQ(bytes, std::vector<uint8_t>{7}) << "output untouched on failure";
    }
    // The error string is optional; a failure without one must still return false.
    EXPECT_FALSE(read_file(dir / "missing.bin", bytes, nullptr));
}

TEST(ModFileAccess, SafeArchiveNames)
{
    // Dots are judged by where the path ends up: "a/../b" stays inside and passes, "a/../../x"
    // climbs out and fails. The last part must be a real name, so "a/" and "a/.." fail. A letter
    // and colon count as a drive, a digit and colon do not. The limit is 512 bytes.
    const struct {
        // A std::string rather than a C string, because one name holds a NUL byte and needs its
        // explicit length of 3.
        std::string name;
        bool safe;
    } cases[] = {
        {"\\/x", false},
        {"\\\\x", false},
        {"/x", false},
        {"D:x", false},
        {"d:", false},
        {"../x", false},
        {"a/../../x", false},
        {".", false},
        {"a/..", false},
        {"a/.", false},
        {"a/b/..", false},
        {"a/", false},
        {"", false},
        {std::string(513, 'a'), false},
        {std::string("a\0b", 3), false},
        {"a\x1f" "b", false},
        {"a\x7f", false},
        {"a\tb", false},
        {std::string(512, 'a'), true},
        {"./x", true},
        {"a//b", true},
        {"a/../b", true},
        {"D", true},
        {"1:x", true},
        {"dir/sub/file.txt", true},
        {"caf\xc3\xa9.bin", true},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_archive_name(c.name), c.safe) << '"' << c.name << '"';
}
