// The SBI requirement check and the SBI import: sizes and digests, where the
// SBI file must sit, the three verdicts and their texts; the import's folder,
// copy and cue sheet, its refusals and what each leaves on disk; the FILE
// line scanner against the pattern it replaces.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "media_support.h"
#include "startup/sbi_check.h"
#include "startup/sbi_import.h"

using namespace host_test;
using namespace media_test;
using disc_fixture::write_file;
using disc_fixture::write_text;
using VandroselV4::check_sbi_setup;
using VandroselV4::sbi_setup_hash;

namespace {

// The hash is SHA-256 written as 64 lowercase hex digits. An empty file has a digest of its own,
// while a path that cannot be read as a file gives the empty string, so a failed read can be told
// apart from an empty file.
TEST(SbiCheck, TheHashOfAWholeFile)
{
    TempDir dir;
    write_text(dir / "empty", "");
    write_text(dir / "abc", "abc");
    EXPECT_EQ(sbi_setup_hash(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sbi_setup_hash(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sbi_setup_hash(dir / "missing"), "");
    EXPECT_EQ(sbi_setup_hash(dir.path()), "");   // a folder
}

// The data file is B.bin and the sheet is A.cue, with different stems on purpose: only then can
// the test show that the SBI path comes from the sheet (A.sbi) and not from the track (B.sbi).
// A.cue itself is never created, since its path is enough for the check.
TEST(SbiCheck, TheVerdictFollowsTheDataFileAndTheFileBesideTheMountedImage)
{
    TempDir dir;
    write_file(dir / "B.bin", disc_fixture::raw_pattern(40));
    write_file(dir / "right.sbi", sbi_file(1));
    write_file(dir / "wrong.sbi", sbi_file(2));
    // Row reads the size and both digests from disk as it is built, so the two files must be
    // written before this. It must also stay alive as long as any requirement copied from it,
    // because the copies share its text pointers.
    const Row row(dir / "B.bin", dir / "right.sbi");
    const fs::path data = dir / "B.bin", sheet = dir / "A.cue";
    auto check = [&](const VandroselV4::SbiRequirement& r) { return check_sbi_setup(data, sheet, &r, 1); };

    VandroselV4::SbiRequirement other = row.row;
    // The cast turns -1 into the largest 64-bit value, and the unsigned addition wraps round, so
    // the two passes try exactly size - 1 and size + 1.
    for (const int64_t delta : {-1, 1}) {   // only a file of exactly the row's size is hashed
        other.data_size = row.row.data_size + static_cast<uint64_t>(delta);
        EXPECT_FALSE(check(other).required);
    }
    other = row.row;
    // The SBI file's digest serves as a well-formed digest that belongs to another file, so the
    // size comparison passes and only the digest comparison can turn the row down.
    other.data_sha256 = row.sbi_sha.c_str();   // right size, other digest
    EXPECT_FALSE(check(other).required);
    EXPECT_FALSE(check_sbi_setup(dir / "missing.bin", sheet, &row.row, 1).required);

    SbiSetupCheck c = check(row.row);   // nothing at A.sbi
    EXPECT_TRUE(c.required);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.message, "Test Title (TEST-00001) needs a matching SBI file.\n\nThe SBI file is missing. It contains "
                         "disc subchannel data required by this revision.\n\nPlace your lawfully obtained matching SBI "
                         "file here:\n" +
                             (dir / "A.sbi").string() +
                             "\n\nThen select the disc again. Play remains blocked until the file matches.\nSetup does "
                             "not supply or download SBI files.");
    // With the right bytes under B.sbi the verdict must still be a refusal, which pins the lookup
    // to the mounted sheet's name.
    fs::copy_file(dir / "right.sbi", dir / "B.sbi");   // beside the track, under its name: not where it is read
    EXPECT_FALSE(check(row.row).ok);
    fs::create_directory(dir / "A.sbi");   // a folder counts as missing
    EXPECT_NE(check(row.row).message.find("The SBI file is missing."), std::string::npos);
    // The folder has to go before the next copy, because copy_file cannot put a file where a
    // directory stands.
    fs::remove(dir / "A.sbi");
    fs::copy_file(dir / "wrong.sbi", dir / "A.sbi");
    EXPECT_NE(check(row.row).message.find("The selected disc's SBI file does not match this supported revision."),
              std::string::npos);
    // Without overwrite_existing, copy_file would throw here, as A.sbi still holds the wrong file
    // from the step before.
    fs::copy_file(dir / "right.sbi", dir / "A.sbi", fs::copy_options::overwrite_existing);
    c = check(row.row);
    EXPECT_TRUE(c.required && c.ok);
    EXPECT_EQ(c.message, "");
    // The built-in row never matches this build's own discs.
    EXPECT_FALSE(check_sbi_setup(data, sheet, VandroselV4::k_sbi_requirements, VandroselV4::k_sbi_requirement_count)
                     .required);
}

//---- the import ------------------------------------------------------------------------------------------------
class SbiImport : public testing::Test {
protected:
    // Row has no default constructor and hashes its files at once, so it is made here, after the
    // disc and the SBI file exist. The heap object also keeps it in one place: its requirement
    // points into its own strings, and the global pointer set below points into it in turn.
    void SetUp() override
    {
        reset_host();
        exe = dir / "exe";
        fs::create_directories(exe);
        write_file(dir / "disc" / "Track 1.bin", disc_fixture::raw_pattern(40));
        write_file(dir / "disc" / "Track 2.bin", disc_fixture::raw_pattern(8));
        write_file(dir / "pick.sbi", sbi_file(1));
        row = std::make_unique<Row>(dir / "disc" / "Track 1.bin", dir / "pick.sbi");
        g_sbi_requirements = &row->row;
        g_sbi_requirement_count = 1;
    }
    void TearDown() override { reset_host(); }
    // Runs the import of disc with the picked SBI file into exe's sbi-input.
    int import(const fs::path& disc, const fs::path& sbi, size_t out_size = 512)
    {
        // The buffer starts out full of '#' and the error text as "untouched", so a test can tell
        // "not written" from "written as empty". A successful import must leave the error text
        // alone, and a refused one must leave the buffer alone.
        std::vector<char> buf(out_size + 1, '#');
        char err[256] = "untouched";
        const int r = host_import_sbi(exe, disc.string().c_str(), sbi.string().c_str(), buf.data(), out_size, err,
                                      sizeof err);
        // On success the buffer is read as a terminated string. Otherwise nothing promises a
        // terminator, so only its first byte is kept: "#" then means that the result was not
        // begun. The min covers an out_size of 0.
        out = r == 1 ? std::string(buf.data()) : std::string(buf.data(), std::min<size_t>(out_size, 1));
        error = err;
        return r;
    }
    // An empty sbi-input folder still counts as nothing imported; a numbered folder left inside it
    // does not. The error_code overloads keep a file system error from throwing, and is_empty then
    // returns false, so such an error fails the test.
    bool imported_nothing() const
    {
        std::error_code ec;
        return !fs::exists(exe / "sbi-input", ec) || fs::is_empty(exe / "sbi-input", ec);
    }
    TempDir dir;
    fs::path exe;
    std::unique_ptr<Row> row;
    std::string out, error;
};

TEST_F(SbiImport, ABareBinGetsAThreeLineSheetInTheNextFreeFolder)
{
    ASSERT_EQ(import(dir / "disc" / "Track 1.bin", dir / "pick.sbi"), 1) << error;
    const fs::path folder = exe / "sbi-input" / "disc-1";
    EXPECT_EQ(out, (folder / "disc.cue").string());
    // The track is not copied: the sheet in the new folder names the original by its full path, so
    // it works from there while the image stays where it was.
    EXPECT_EQ(slurp(folder / "disc.cue"), "FILE \"" + (dir / "disc" / "Track 1.bin").generic_string() +
                                              "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // The copy takes the stem of disc.cue, the name under which the check looks for it, whatever
    // the picked file was called.
    EXPECT_EQ(slurp(folder / "disc.sbi"), slurp(dir / "pick.sbi"));
    EXPECT_EQ(error, "untouched");

    ASSERT_EQ(import(dir / "disc" / "Track 1.bin", dir / "pick.sbi"), 1) << error;   // again: the next number
    EXPECT_EQ(out, (exe / "sbi-input" / "disc-2" / "disc.cue").string());
    EXPECT_TRUE(fs::exists(folder / "disc.cue"));   // the first setup stays usable
    // The new sheet and its SBI file satisfy the check the disc validation runs.
    const SbiSetupCheck c = check_sbi_setup(dir / "disc" / "Track 1.bin", out, g_sbi_requirements, 1);
    EXPECT_TRUE(c.required && c.ok) << c.message;
}

TEST_F(SbiImport, ASheetHasEveryFileLineRewrittenAndNothingElse)
{
    // The sheet below mixes quoted and bare names, upper and lower case keywords, a tab as
    // separator, a subfolder and a parent step. Only the name may change: it becomes absolute,
    // normalised and quoted, as in ../disc/sub/Track3.bin turning into the same path as
    // sub/Track3.bin. Spacing, keyword case and the tail after the name stay, and line ends become
    // a plain LF.
    write_file(dir / "disc" / "sub" / "Track3.bin", disc_fixture::raw_pattern(4));
    write_text(dir / "disc" / "Game.cue", "REM a comment\r\n"
                                          "FILE \"Track 1.bin\" BINARY\r\n"
                                          "  TRACK 01 MODE2/2352\r\n"
                                          "    INDEX 01 00:00:00\r\n"
                                          "  file \"Track 2.bin\" binary\r\n"
                                          "  TRACK 02 AUDIO\r\n"
                                          "    PREGAP 00:02:00\r\n"
                                          "    INDEX 01 00:00:00\r\n"
                                          "File\tsub/Track3.bin  BINARY ; tail\r\n"
                                          "\tFILE ../disc/sub/Track3.bin BINARY\n"
                                          "  TRACK 03 AUDIO\r\n");
    ASSERT_EQ(import(dir / "disc" / "Game.cue", dir / "pick.sbi"), 1) << error;
    const std::string d = (dir / "disc").generic_string();
    EXPECT_EQ(slurp(exe / "sbi-input" / "disc-1" / "disc.cue"),
              "REM a comment\n"
              "FILE \"" + d + "/Track 1.bin\" BINARY\n"
              "  TRACK 01 MODE2/2352\n"
              "    INDEX 01 00:00:00\n"
              "  file \"" + d + "/Track 2.bin\" binary\n"
              "  TRACK 02 AUDIO\n"
              "    PREGAP 00:02:00\n"
              "    INDEX 01 00:00:00\n"
              "File\t\"" + d + "/sub/Track3.bin\"  BINARY ; tail\n"
              "\tFILE \"" + d + "/sub/Track3.bin\" BINARY\n"
              "  TRACK 03 AUDIO\n");
}

TEST_F(SbiImport, RewritingTheSheetTextRefusesWhatItCannotName)
{
    const fs::path folder = dir / "disc";
    const struct {
        const char* why;
        const char* sheet;
        const char* text;
    } cases[] = {
        {"a FILE line without a type is no FILE line", "FILE \"Track1.bin\"\r\n  TRACK 01 MODE2/2352\r\n",
         "Cannot import this CUE file."},
        // By the pattern's alternation a quoted name with a blank and no type
        // is the word up to the blank: a name no file has.
        {"a quoted name with a blank and no type", "FILE \"Track 1.bin\"\r\n", "A CUE track file is missing."},
        {"no FILE line at all", "REM nothing\n", "Cannot import this CUE file."},
        {"a track that is missing", "FILE \"Track 1.bin\" BINARY\nFILE gone.bin BINARY\n",
         "A CUE track file is missing."},
        {"a folder is no track", "FILE \"..\" BINARY\n", "A CUE track file is missing."},
    };
    // The first case also shows that the CR goes before a line is matched. Kept, it would count as
    // the blank after the name, the line would pass as a FILE line, and the error would be the
    // missing track instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::istringstream in(c.sheet);
        try {
            cue_rewrite_file_lines(in, folder);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // A sheet is refused for lacking FILE lines only when none was found. After one good line, a
    // FILE line without a type is copied through unchanged like other text.
    std::istringstream typeless_after_one("FILE \"Track 1.bin\" BINARY\nFILE \"Track2.bin\"\n");
    EXPECT_EQ(cue_rewrite_file_lines(typeless_after_one, folder),
              "FILE \"" + (folder / "Track 1.bin").generic_string() + "\" BINARY\nFILE \"Track2.bin\"\n");
}

TEST_F(SbiImport, RefusalsSayWhyAndLeaveTheDiskAsItWas)
{
    // This copy has the size and digest the row asks for, so it gets past the requirement and is
    // refused for its .img extension alone.
    fs::copy_file(dir / "disc" / "Track 1.bin", dir / "disc" / "same bytes.img");
    write_file(dir / "other.bin", disc_fixture::raw_pattern(41));
    write_file(dir / "wrong.sbi", sbi_file(2));
    // A 100 KiB FILE line the disc reader mounts (it takes the quoted name
    // after the long word) but whose name, by the import's pattern, is the
    // word itself: no file can have it.
    fs::create_directories(dir / "long");
    // The line's name, read by the pattern, is one word of 102,407 characters: 1 + 102,400 times
    // x, then the six characters "Track with its opening quote. The blank after it ends the word.
    fs::copy_file(dir / "disc" / "Track 1.bin", dir / "long" / "Track 1.bin");
    write_text(dir / "long" / "long.cue", "FILE x" + std::string(100 * 1024, 'x') +
                                              "\"Track 1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // A sheet the disc reader mounts but larger than any real one.
    fs::create_directories(dir / "big");
    fs::copy_file(dir / "disc" / "Track 1.bin", dir / "big" / "Track 1.bin");
    std::string big = "FILE \"Track 1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    while (big.size() <= (1u << 20)) big += "REM " + std::string(1000, 'r') + "\n";
    // Each REM line adds 1,005 bytes, so the loop stops at most that far above 1,048,576 bytes.
    // The sheet is otherwise valid, which leaves its size as the reason for the refusal.
    write_text(dir / "big" / "big.cue", big);
    const struct {
        const char* why;
        fs::path disc, sbi;
        const char* text;
    } cases[] = {
        {"no disc file", dir / "nothing.bin", dir / "pick.sbi", "Select a readable disc first."},
        {"another disc, before its SBI file is read", dir / "other.bin", dir / "no.sbi",
         "The selected disc has no supported SBI requirement."},
        {"another SBI file", dir / "disc" / "Track 1.bin", dir / "wrong.sbi",
         "This SBI file does not match the selected disc. Select its matching SBI file."},
        {"an unreadable SBI file", dir / "disc" / "Track 1.bin", dir / "no.sbi",
         "This SBI file does not match the selected disc. Select its matching SBI file."},
        {"the same bytes as an image", dir / "disc" / "same bytes.img", dir / "pick.sbi",
         "Select this disc's CUE or BIN file first."},
        {"a 100 KiB FILE line", dir / "long" / "long.cue", dir / "pick.sbi", "A CUE track file is missing."},
        {"a sheet over 1 MiB", dir / "big" / "big.cue", dir / "pick.sbi", "Cannot import this CUE file."},
    };
    // All cases share one exe folder, so a case that left a numbered folder behind would make the
    // later ones fail as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(import(c.disc, c.sbi), 0);
        EXPECT_EQ(error, c.text);
        EXPECT_EQ(out, "#");   // the output buffer is not written
        EXPECT_TRUE(imported_nothing());
    }
    // This calls the import directly because the helper always passes an error buffer. The return
    // value must still report the refusal.
    char buf[512];   // a null error buffer suppresses only the text
    EXPECT_EQ(host_import_sbi(exe, (dir / "nothing.bin").string().c_str(), "x.sbi", buf, sizeof buf, nullptr, 0), 0);
}

TEST_F(SbiImport, AResultOneByteTooLongForTheBufferLeavesTheCompleteSetup)
{
    // The result is <exe>/sbi-input/disc-1/disc.cue: pad exe's path to make it 511 and 512 bytes.
    const size_t tail = std::string("/sbi-input/disc-1/disc.cue").size();
    // A buffer of 512 bytes holds 511 characters and the terminator, so 511 is the longest path
    // that fits and 512 the shortest that does not. The fixed tail is 26 characters, which leaves
    // 485 or 486 for exe.
    for (const size_t length : {size_t{511}, size_t{512}}) {
        SCOPED_TRACE(length);
        exe = dir / ("p" + std::to_string(length));
        while (exe.string().size() < length - tail) {   // folders of at most 200 bytes a name
            // The 1 taken off is for the separator that /= adds. A remainder of 201 needs care: a
            // name of 200 would leave 0 for the next round, and an empty name only adds a trailing
            // separator, making the final path one byte short. Taking 199 instead leaves 1, so the
            // last folder is "q".
            const size_t left = length - tail - exe.string().size() - 1;
            exe /= std::string(left > 200 ? (left - 1 > 200 ? 200 : left - 2) : left, 'q');
        }
        fs::create_directories(exe);
        const int r = import(dir / "disc" / "Track 1.bin", dir / "pick.sbi", 512);
        const fs::path folder = exe / "sbi-input" / "disc-1";
        // Both verdicts below mean something only if the padding hit the length exactly, so a miss
        // ends the test here.
        ASSERT_EQ((folder / "disc.cue").string().size(), length);
        if (length == 511) {
            EXPECT_EQ(r, 1) << error;
            EXPECT_EQ(out, (folder / "disc.cue").string());
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(error, "The imported disc path is too long.");
            // Unlike the other refusals, this one comes after the files are written: the result is
            // 0, yet the folder holds a sheet and SBI file that can be used.
            EXPECT_TRUE(fs::exists(folder / "disc.cue") && fs::exists(folder / "disc.sbi"));
        }
    }
}

TEST_F(SbiImport, TakenNumbersAreSkippedAndAFileInTheWayIsAnError)
{
    fs::create_directories(exe / "sbi-input" / "disc-1");                // taken: skipped
    fs::create_directories(exe / "sbi-input" / "disc-2" / "disc.cue");   // taken too, by a folder of that name
    ASSERT_EQ(import(dir / "disc" / "Track 1.bin", dir / "pick.sbi"), 1) << error;
    EXPECT_EQ(out, (exe / "sbi-input" / "disc-3" / "disc.cue").string());
    // A folder under the next number is passed over, but a plain file there stops the import: it
    // must not go on to disc-5. The error text depends on the standard library, so the test only
    // asks that there is one.
    write_text(exe / "sbi-input" / "disc-4", "a file where the next folder would go");
    EXPECT_EQ(import(dir / "disc" / "Track 1.bin", dir / "pick.sbi"), 0);   // the library's own words
    EXPECT_NE(error, "untouched");
    EXPECT_FALSE(fs::exists(exe / "sbi-input" / "disc-5"));
}

//---- the FILE line scanner ----------------------------------------------------------------------------------------
TEST(CueFileLine, MatchesWhatThePatternMatchesWithTheSameParts)
{
    // The pattern, run only on short lines here: on long ones it recurses per character.
    const std::regex pattern(R"re(^(\s*FILE\s+)(?:"([^"]+)"|(\S+))(\s+.*)$)re",
                             std::regex::ECMAScript | std::regex::icase);
    // The list has no terminator of its own, so sizeof counts just the 16 characters, and the '\0'
    // among them puts NUL bytes inside lines. '\r' and '\v' matter because \s takes both while the
    // dot stops at '\r': "FILE a \r" matches but "FILE a b\rc" does not.
    const char alphabet[] = {' ', '\t', '"', 'F', 'I', 'L', 'E', 'f', 'i', 'l', 'e', 'x', '\r', '\v', '\0', ';'};
    std::mt19937 rng(33);
    // A failed ASSERT returns from this lambda only, so the loops below carry on with the next
    // line.
    auto compare = [&](const std::string& line) {
        std::smatch m;
        const bool expected = std::regex_match(line, m, pattern);
        CueFileLine got;
        ASSERT_EQ(cue_match_file_line(line, &got), expected) << testing::PrintToString(line);
        if (!expected) return;
        // name_begin is where the name's text starts in the line, including an opening quote,
        // while name is without the quotes. For FILE "a b" BINARY that gives name_begin 5, name a
        // b and rest_begin 10, so replacing characters 5 to 9 swaps the name together with its
        // quotes.
        EXPECT_EQ(got.name_begin, static_cast<size_t>(m.length(1))) << testing::PrintToString(line);
        EXPECT_EQ(got.name, m[2].matched ? m[2].str() : m[3].str()) << testing::PrintToString(line);
        EXPECT_EQ(got.rest_begin, static_cast<size_t>(m.position(4))) << testing::PrintToString(line);
    };
    for (const char* line : {"FILE \"a b\" BINARY", "  file x.bin binary", "FILE \"ab\"x BINARY", "FILE \"\" BINARY",
                             "FILE \"a\" ", "FILE \"a\"", "FILE a \r", "FILE a b\rc", "FILEx a b", "FILE"})
        compare(line);
    for (int i = 0; i < 20000; i++) {
        // Half of the lines start with FILE, since random characters would hardly ever spell it
        // and nearly every line would then be a plain mismatch.
        std::string line = std::uniform_int_distribution<int>(0, 1)(rng) ? "FILE" : "";
        const int n = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int k = 0; k < n; k++) line += alphabet[std::uniform_int_distribution<size_t>(0, sizeof alphabet - 1)(rng)];
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) line.insert(0, " ");
        compare(line);
    }
}

TEST(CueFileLine, LinesOfAnyLengthTakeOnePass)
{
    // Both strings are 102,400 characters long, far beyond what the recursive pattern could be run
    // on, so the expected results are written out by hand here.
    const std::string word(100 * 1024, 'x'), blanks(100 * 1024, ' ');
    CueFileLine m;
    ASSERT_TRUE(cue_match_file_line("FILE \"a.bin\" BINARY " + word, &m));
    EXPECT_EQ(m.name, "a.bin");
    ASSERT_TRUE(cue_match_file_line("FILE " + word + blanks + "BINARY", &m));
    EXPECT_EQ(m.name.size(), word.size());
    // Neither line has a blank after its name, so both must fail after a scan to the end. In the
    // second the quote never closes, and reading the name as a bare word instead does not help
    // either.
    EXPECT_FALSE(cue_match_file_line("FILE " + word, &m));
    EXPECT_FALSE(cue_match_file_line("FILE \"" + word, &m));
}

}  // namespace
