// Cue sheet parsing: what each kind of line records, FILE name resolution,
// the sheet's judgements and the extension test.
#include "disc/cue_sheet.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "disc_fixture.h"

namespace {

using namespace VandroselV4;
using disc_fixture::TempDir;
using disc_fixture::write_text;

/* One line per file and track, so a case's whole result is one string. */
std::string describe(const CueSheet& s) {
  std::string out;
  // Files come before tracks, so the number after f in a T entry counts the F entries of the same
  // string from zero.
  for (const CueFileRef& f : s.files)
    out += fmt::format("F({},{},{}) ", f.name, f.binary ? "B" : "-", f.exists ? "E" : "-");
  // Positions are in frames, 75 to the second: INDEX 01 03:02:00 prints as (3 * 60 + 2) * 75 =
  // 13650. A dash for INDEX 00 means the track has none, which differs from 0, an INDEX 00 at the
  // very start of its file.
  for (const CueTrack& t : s.tracks)
    out += fmt::format("T({},{},f{},{},{},{},{},{}) ", t.number, t.audio ? "A" : "D", t.file_index,
                       t.index1, t.has_index0 ? std::to_string(t.index0) : "-", t.pregap, t.postgap,
                       t.sector_size);
  // Each entry ends with a blank, so the last one is cut. The guard matters because pop_back on an
  // empty string is undefined, and a sheet that records nothing does give an empty string.
  if (!out.empty()) out.pop_back();
  return out;
}

// Gives each test its own folder with a fixed set of tiny files, and parses sheets written into
// that folder. googletest builds a new fixture object per test, so files left by one test are not
// seen by another.
class CueSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names are chosen for the cases: blanks and parentheses, lower case to be found from
    // capitals, and one file in a sub-folder. One byte of content is enough, as the expectations
    // depend on presence and not on size.
    for (const char* f : {"game.bin", "track02.bin", "Track 01 (Disc).bin", "lower.bin", "sub/Track 01.bin"})
      write_text(dir_ / f, "x");
    // A folder with a track file's name, for the case showing that a FILE counts as present only
    // when it names something other than a folder.
    std::filesystem::create_directories(dir_ / "adir.bin");
  }
  // The text goes through a real file so that FILE names resolve against dir_, beside the sheet.
  // Every call uses the same t.cue, so only the returned CueSheet outlives the next call.
  CueSheet parse_text(const std::string& text) {
    write_text(dir_ / "t.cue", text);
    return parse_cue_sheet(dir_ / "t.cue");
  }
  TempDir dir_;
};

// A track is recorded when its INDEX 01 is read, and most cases turn on that. What precedes INDEX
// 01 (INDEX 00, PREGAP) counts for the track, POSTGAP counts only after it, and a track whose
// INDEX 01 never comes leaves no entry.
TEST_F(CueSheetTest, LinesRecordFilesAndTracks) {
  const std::string two_tracks =
      "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    INDEX 00 03:00:00\n    INDEX 01 03:02:00\n";
  // INDEX 00 at 03:00:00 is 180 * 75 = 13500 and INDEX 01 two seconds later is 13650. Track 1
  // shows a dash because an INDEX 00 belongs only to the track it stands under.
  const std::string two_tracks_expect = "F(game.bin,B,E) T(1,D,f0,0,-,0,0,2352) T(2,A,f0,13650,13500,0,0,2352)";
  std::string crlf;
  for (char c : two_tracks) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  // Some numbers behind the table: 00:75:80 is 75 * 75 + 80 = 5705, as fields may exceed their
  // usual range. 954437:00:795 is 954437 * 4500 + 795 = 4294967295, the largest 32-bit value, so
  // frame 796 is one too many. Track 4294967297 would wrap to 1 in 32 bits, so an empty result
  // shows it is not truncated. A malformed INDEX line leaves the track pending, and a later good
  // one still records it. A sector size of 0 marks a mode word without a known size.
  const struct {
    const char* why;
    std::string text;
    std::string expect;
  } cases[] = {
      {"one file, two tracks, INDEX 00 of an audio track", two_tracks, two_tracks_expect},
      {"CR LF line ends read like LF", crlf, two_tracks_expect},
      {"quoted name with blanks and parentheses",
       "FILE \"Track 01 (Disc).bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n",
       "F(Track 01 (Disc).bin,B,E) T(1,D,f0,0,-,0,0,2048)"},
      {"lower case keywords, unquoted name, type word in lower case",
       "file lower.bin binary\n\ttrack 1 mode2/2352\n\t\tindex 1 0:0:0\n",
       "F(lower.bin,B,E) T(1,D,f0,0,-,0,0,2352)"},
      {"no type word", "FILE \"game.bin\"\n", "F(game.bin,-,E)"},
      {"WAVE type", "FILE \"game.bin\" WAVE\n", "F(game.bin,-,E)"},
      {"MOTOROLA type", "FILE game.bin MOTOROLA\n", "F(game.bin,-,E)"},
      {"empty quoted name is dropped; its track goes to the previous file",
       "FILE \"game.bin\" BINARY\nFILE \"\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       "F(game.bin,B,E) T(1,D,f0,0,-,0,0,2352)"},
      {"unclosed quote is dropped; with no file before it nothing is recorded",
       "FILE \"game.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", ""},
      {"CDTEXTFILE is a file entry without a type",
       "CDTEXTFILE \"disc.cdt\"\nFILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       "F(disc.cdt,-,-) F(game.bin,B,E) T(1,D,f1,0,-,0,0,2352)"},
      {"a TITLE holding FILE ends the pending track",
       "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nTITLE \"PROFILE\"\nINDEX 01 00:00:00\n",
       "F(game.bin,B,E)"},
      {"one file per track",
       "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
       "FILE \"track02.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
       "F(game.bin,B,E) F(track02.bin,B,E) T(1,D,f0,0,-,0,0,2352) T(2,A,f1,150,0,0,0,2352)"},
      {"INDEX 03:02:01, PREGAP and POSTGAP placement",
       "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 03:02:01\nPOSTGAP 00:02:00\n"
       "PREGAP 00:03:00\nTRACK 02 AUDIO\nPOSTGAP 00:04:00\nPREGAP 00:02:00\nINDEX 01 10:00:00\n",
       "F(game.bin,B,E) T(1,D,f0,13651,-,0,150,2352) T(2,A,f0,45000,-,150,0,2352)"},
      {"TRACK 00 and negative track numbers record nothing",
       "FILE \"game.bin\" BINARY\nTRACK 00 MODE2/2352\nINDEX 01 00:00:00\nTRACK -1 AUDIO\nINDEX 01 00:02:00\n",
       "F(game.bin,B,E)"},
      {"a TRACK before any FILE is cleared by the FILE",
       "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"game.bin\" BINARY\nINDEX 01 00:01:00\n",
       "F(game.bin,B,E)"},
      {"INDEX 02 changes nothing; INDEX 00 after INDEX 01 is ignored",
       "FILE \"game.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 02 00:01:00\nINDEX 01 00:03:00\n"
       "INDEX 02 00:05:00\nINDEX 00 00:07:00\n",
       "F(game.bin,B,E) T(1,A,f0,225,-,0,0,2352)"},
      {"sector sizes of the mode words",
       "FILE game.bin BINARY\n"
       "TRACK 1 AUDIO\nINDEX 1 0:0:1\nTRACK 2 MODE1/2048\nINDEX 1 0:0:2\nTRACK 3 MODE2/2336\nINDEX 1 0:0:3\n"
       "TRACK 4 MODE2/2352\nINDEX 1 0:0:4\nTRACK 5 MODE2/2340\nINDEX 1 0:0:5\nTRACK 6 MODE1\nINDEX 1 0:0:6\n"
       "TRACK 7 CDI/2336\nINDEX 1 0:0:7\n",
       "F(game.bin,B,E) T(1,A,f0,1,-,0,0,2352) T(2,D,f0,2,-,0,0,2048) T(3,D,f0,3,-,0,0,2336) "
       "T(4,D,f0,4,-,0,0,2352) T(5,D,f0,5,-,0,0,0) T(6,D,f0,6,-,0,0,0) T(7,D,f0,7,-,0,0,2336)"},
      {"time fields are not range-tested; leading zeros and signs are numbers",
       "FILE game.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 00:75:80\nTRACK +2 AUDIO\nINDEX 01 0000003:+02:01\n",
       "F(game.bin,B,E) T(1,A,f0,5705,-,0,0,2352) T(2,A,f0,13651,-,0,0,2352)"},
      {"negative and oversized time fields make the line malformed",
       "FILE game.bin BINARY\nTRACK 1 MODE2/2352\nPREGAP 00:-2:00\nINDEX 01 -1:00:00\n"
       "INDEX 01 954437:00:796\nINDEX 01 99999999999:00:00\nINDEX 01 00:00:10\n",
       "F(game.bin,B,E) T(1,D,f0,10,-,0,0,2352)"},
      {"the largest position that fits 32 bits is taken",
       "FILE game.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 954437:00:795\n",
       "F(game.bin,B,E) T(1,D,f0,4294967295,-,0,0,2352)"},
      {"an oversized track number makes the TRACK line malformed",
       "FILE game.bin BINARY\nTRACK 4294967297 AUDIO\nINDEX 01 00:00:00\n", "F(game.bin,B,E)"},
      {"REM, CATALOG, FLAGS and unknown lines are ignored",
       "REM GENRE Game\nCATALOG 0000000000000\nFILE game.bin BINARY\nTRACK 1 AUDIO\nFLAGS DCP\n"
       "ISRC XX0000000000\nPERFORMER \"x\"\nINDEX 1 00:00:00\nWHATEVER 1 2 3\n\n",
       "F(game.bin,B,E) T(1,A,f0,0,-,0,0,2352)"},
      {"a FILE naming a folder, and a missing FILE, are not present",
       "FILE \"adir.bin\" BINARY\nFILE \"nothere.bin\" BINARY\n", "F(adir.bin,B,-) F(nothere.bin,B,-)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const CueSheet s = parse_text(c.text);
    // Holds even for cases that record nothing: malformed or ignored lines do not make a sheet
    // unopened.
    EXPECT_TRUE(s.opened);
    EXPECT_EQ(describe(s), c.expect);
  }
}

// Only the last component is matched without regard to case; folders must match as spelled. The
// SUB case therefore needs a case-sensitive file system, since elsewhere the file would be found
// under that spelling too.
TEST_F(CueSheetTest, FileNamesResolveBesideTheSheet) {
  const std::string abs = (dir_ / "game.bin").string();
  const struct {
    const char* why;
    std::string name;
    // When nothing is found the path is still filled with the joined candidate, so callers must
    // look at exists and not at whether path is empty.
    std::filesystem::path expect;
    bool exists;
  } cases[] = {
      {"capitals find the file stored in lower case", "GAME.BIN", dir_ / "game.bin", true},
      {"backslashes are folder separators", "sub\\Track 01.bin", dir_ / "sub" / "Track 01.bin", true},
      {"folder components must exist as written", "SUB\\Track 01.bin", dir_ / "SUB" / "Track 01.bin", false},
      {"a missing file keeps the joined candidate", "nothere.bin", dir_ / "nothere.bin", false},
      {"an absolute name stands alone", abs, abs, true},
      {"a network name stands alone", "//server/share/x.bin", "//server/share/x.bin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const CueSheet s = parse_text("FILE \"" + c.name + "\" BINARY\n");
    // An ASSERT, because files[0] is read next and would be out of bounds on an empty list. A
    // failure here leaves the whole test, so later cases do not run.
    ASSERT_EQ(s.files.size(), 1u);
    // The name stays as the sheet spells it, capitals and backslashes included; only path carries
    // the resolved form.
    EXPECT_EQ(s.files[0].name, c.name);
    EXPECT_EQ(s.files[0].path, c.expect);
    EXPECT_EQ(s.files[0].exists, c.exists);
  }
}

TEST_F(CueSheetTest, SheetsThatCannotBeReadAreNotOpened) {
  EXPECT_FALSE(parse_cue_sheet(dir_ / "missing.cue").opened);
  // On Linux a folder can be opened for reading and fails only at the first read, so a test of the
  // stream's open alone would not catch this case.
  std::filesystem::create_directories(dir_ / "folder.cue");
  EXPECT_FALSE(parse_cue_sheet(dir_ / "folder.cue").opened);
  // A name that is not UTF-8 cannot be a path of this program: the sheet is
  // treated as unreadable rather than half-parsed.
  const CueSheet latin1 = parse_text("FILE game.bin BINARY\nFILE \"caf\xE9.bin\" BINARY\n");
  EXPECT_FALSE(latin1.opened);
  // The first FILE line is valid on its own, so an empty list shows that entries gathered before
  // the bad name are dropped as well.
  EXPECT_TRUE(latin1.files.empty());
  // The same name in UTF-8 is accepted. The file does not exist, which affects its exists flag but
  // not opened.
  EXPECT_TRUE(parse_text("FILE \"caf\xC3\xA9.bin\" BINARY\n").opened);
}

TEST_F(CueSheetTest, Judgements) {
  const char* audio_then_data =
      "FILE game.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 0:0:0\nFILE track02.bin BINARY\nTRACK 2 MODE2/2352\n"
      "INDEX 1 0:0:0\n";
  const struct {
    const char* why;
    const char* text;  // null: a sheet that does not exist
    // A sheet is usable when it was opened, lists at least one file, and all its files exist and
    // are BINARY. Tracks are not required, as the last case shows.
    bool usable, non_binary;
    // Zero is also the answer when there is no data track or no file at all, so it does not by
    // itself prove that file 0 holds data.
    uint64_t data_index;
  } cases[] = {
      {"unopened", nullptr, false, false, 0},
      {"no FILE lines", "REM nothing\n", false, false, 0},
      {"a file missing", "FILE game.bin BINARY\nFILE nothere.bin BINARY\n", false, false, 0},
      {"a file not BINARY", "FILE game.bin BINARY\nFILE track02.bin WAVE\n", false, true, 0},
      {"audio in file 0, data in file 1", audio_then_data, true, false, 1},
      {"only audio tracks", "FILE game.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 0:0:0\n", true, false, 0},
      {"files but no tracks", "FILE game.bin BINARY\nFILE track02.bin BINARY\n", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // none.cue is never written, whereas parse_text would create its sheet and so could not give
    // an unopened one.
    const CueSheet s = c.text ? parse_text(c.text) : parse_cue_sheet(dir_ / "none.cue");
    EXPECT_EQ(s.usable(), c.usable);
    EXPECT_EQ(s.has_non_binary_file(), c.non_binary);
    EXPECT_EQ(s.data_file_index(), c.data_index);
  }
}

// Past 99 tracks, or at a number above 99, a sheet is refused at that line
// (and read no further); TRACK 0 stays a track that is never recorded.
TEST_F(CueSheetTest, MoreThan99TracksIsRefusedAtItsLine) {
  auto lines = [](const char* fmt, int n) {
    std::string out;
    // fmt::runtime is needed because the format string is not known at compile time. The parameter
    // named fmt does not hide the namespace, as a name before :: is looked up only among
    // namespaces, types and templates. A text without {} simply repeats, the unused argument being
    // ignored.
    for (int i = 1; i <= n; i++) out += fmt::format(fmt::runtime(fmt), i);
    return out;
  };
  const std::string tracks99 = "FILE game.bin BINARY\n" + lines("TRACK {} MODE2/2352\nINDEX 1 0:0:0\n", 99);
  const struct {
    const char* why;
    std::string text;
    size_t tracks;
    // An empty string means the sheet is accepted; the checks below derive the expected opened
    // flag from it.
    const char* refusal;
  } cases[] = {
      {"99 tracks", tracks99, 99, ""},
      {"a 100th TRACK line", tracks99 + "TRACK 1 AUDIO\n", 0, "line 200: more than 99 TRACK lines (a disc has at most 99)"},
      {"track number 100", "FILE game.bin BINARY\nTRACK 100 AUDIO\nINDEX 1 0:0:0\n", 0,
       "line 2: TRACK 100: track numbers run from 1 to 99"},
      {"track 0 is only not recorded", "FILE game.bin BINARY\nTRACK 0 AUDIO\nINDEX 1 0:0:0\n", 0, ""},
      {"a 100th FILE line", lines("FILE game.bin BINARY\n", 100), 0,
       "line 100: more than 99 FILE lines (a disc has at most 99 tracks)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const CueSheet s = parse_text(c.text);
    EXPECT_EQ(s.refusal, c.refusal);
    EXPECT_EQ(s.opened, c.refusal[0] == '\0');
    EXPECT_EQ(s.tracks.size(), c.tracks);
    if (c.refusal[0] != '\0') {
      // Checked only for refused sheets, since the accepted ones keep their game.bin entry.
      // Together with the track count of 0 it shows that a refusal discards everything read before
      // the offending line.
      EXPECT_TRUE(s.files.empty());
    }
  }
}

// Uses no fixture because only the text of the path is compared and no file is touched. A name
// that is just .cue has no extension, the leading dot being part of the stem as in
// std::filesystem, and a dot in a folder name does not count.
TEST(CueExtension, ComparesTheLastExtensionWithoutCase) {
  const struct {
    const char* path;
    bool cue;
  } cases[] = {{"/games/GAME.CUE", true}, {"game.Cue", true},     {"game.cue.bak", false},
               {".cue", false},           {"/games/.cue", false}, {"game", false},
               {"dir.cue/game", false},   {"game.cu", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_has_extension_ci(c.path, ".cue"), c.cue);
  }
  // A null extension is reported by exception and not treated as a mismatch.
  EXPECT_THROW(path_has_extension_ci("game.cue", nullptr), std::invalid_argument);
}

}  // namespace
