// Disc path resolution: every outcome of a picked path, with the player's
// texts word for word.
#include "disc/disc_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using VandroselV4::DiscPathResolution;
using VandroselV4::resolve_disc_path;
using disc_fixture::TempDir;
using disc_fixture::write_text;

// The sheet names game.bin, so it can own a picked image of that name in its own folder. With a
// single track there is nothing to tell the player, and the cases that switch to it expect an
// empty message.
const char* kOneTrack = "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
// One track per file, with the data track in t1.bin. Picking t2.bin must therefore give t1.bin as
// the data path, not the picked file. The three TRACK lines are the "3 tracks" of the expected
// message.
const char* kThreeFiles =
    "FILE \"t1.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
    "FILE \"t2.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n"
    "FILE \"t3.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n";
// A marker in place of file text: the setup loop makes a folder under that name instead of a file.
const char* kFolder = "<folder>";

// One row of the table: what to put in the folder, what to pick, and what must come back. The rows
// fill it by position, so reordering the fields changes the meaning of every row.
struct Outcome {
  const char* why;
  // May be empty. The pick then names something that is not on disk, as in the GAME.CHD row.
  std::vector<std::pair<std::string, std::string>> files;  // name, text (kFolder: a folder)
  std::string picked;
  std::string mount, data;  // names in the case's folder
  // The rows use four combinations: 1,1,0 for an image replaced by its sheet, 1,0,0 for a usable
  // picked sheet, 0,0,1 for a sheet replaced by an image, and 0,0,0 where the pick itself is
  // mounted.
  bool uses_cue, switched_to_cue, cue_fallback;
  // Compared as a whole, so a change of one character in the player's text fails the row. Empty
  // means that nothing is to be shown.
  std::string message;
};

TEST(DiscPath, Outcomes) {
  // The rows run from picks passed through untouched, to bare images looked up for an owning
  // sheet, to picked sheets that are usable, fall back to an image, or fail with a message. A
  // same-stem sheet is not enough for ownership: it must name the image, and its files must be
  // present.
  const Outcome cases[] = {
      {"CHD passes unchanged", {{"game.chd", "x"}}, "game.chd", "game.chd", "game.chd", 0, 0, 0, ""},
      {"CHD in capitals passes unchanged", {}, "GAME.CHD", "GAME.CHD", "GAME.CHD", 0, 0, 0, ""},
      {"another extension passes unchanged", {{"game.zip", "x"}, {"game.cue", kOneTrack}}, "game.zip",
       "game.zip", "game.zip", 0, 0, 0, ""},
      {"no extension passes unchanged", {{"game", "x"}}, "game", "game", "game", 0, 0, 0, ""},
      {"a bare image owned by its one-track sheet", {{"game.bin", "x"}, {"game.cue", kOneTrack}},
       "game.bin", "game.cue", "game.bin", 1, 1, 0, ""},
      {"a track image of a three-file sheet",
       {{"t1.bin", "x"}, {"t2.bin", "x"}, {"t3.bin", "x"}, {"disc.cue", kThreeFiles}},
       "t2.bin", "disc.cue", "t1.bin", 1, 1, 0,
       "Mounting \"disc.cue\" instead of \"t2.bin\" so the disc's 3 tracks (including CD audio) are available."},
      {"the same-stem sheet names another image; another sheet owns this one",
       {{"game.bin", "x"}, {"other.bin", "x"}, {"game.cue", "FILE other.bin BINARY\n"},
        {"alt.cue", kOneTrack}},
       "game.bin", "alt.cue", "game.bin", 1, 1, 0, ""},
      {"a same-stem sheet with a missing file owns nothing",
       {{"game.bin", "x"}, {"game.cue", "FILE game.bin BINARY\nFILE missing.bin BINARY\n"}}, "game.bin",
       "game.bin", "game.bin", 0, 0, 0, ""},
      {"an image extension in capitals",
       {{"GAME.BIN", "x"}, {"GAME.cue", "FILE GAME.BIN BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\n"}},
       "GAME.BIN", "GAME.cue", "GAME.BIN", 1, 1, 0, ""},
      {"a bare image nobody owns", {{"game.img", "x"}}, "game.img", "game.img", "game.img", 0, 0, 0, ""},
      {"a usable sheet: its data track's file",
       {{"a.bin", "x"},
        {"b.bin", "x"},
        {"game.cue", "FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 0:0:0\nFILE b.bin BINARY\nTRACK 2 MODE2/2352\n"
                     "INDEX 1 0:0:0\n"}},
       "game.cue", "game.cue", "b.bin", 1, 0, 0, ""},
      {"a usable all-audio sheet: its first file",
       {{"a.bin", "x"}, {"game.cue", "FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 0:0:0\n"}}, "game.cue",
       "game.cue", "a.bin", 1, 0, 0, ""},
      {"every file missing, a same-stem image beside it", {{"game.bin", "x"}, {"game.cue", "FILE x.bin BINARY\n"}},
       "game.cue", "game.bin", "game.bin", 0, 0, 1,
       "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.bin\". "
       "CD audio tracks described by the cue will not be available."},
      {"a present BINARY data file beside a WAVE audio file",
       {{"data.bin", "x"},
        {"audio.wav", "x"},
        {"game.cue", "FILE data.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\nFILE audio.wav WAVE\nTRACK 2 AUDIO\n"
                     "INDEX 1 0:0:0\n"}},
       "game.cue", "data.bin", "data.bin", 0, 0, 1,
       "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"data.bin\". "
       "CD audio tracks described by the cue will not be available."},
      {"the data file missing: the first present BINARY file",
       {{"audio.bin", "x"},
        {"game.cue", "FILE data.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\nFILE audio.bin BINARY\n"
                     "TRACK 2 AUDIO\nINDEX 1 0:0:0\n"}},
       "game.cue", "audio.bin", "audio.bin", 0, 0, 1,
       "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"audio.bin\". "
       "CD audio tracks described by the cue will not be available."},
      {"a sheet that cannot be read, a same-stem .img beside it", {{"game.img", "x"}}, "game.cue", "game.img",
       "game.img", 0, 0, 1,
       "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.img\". "
       "CD audio tracks described by the cue will not be available."},
      {"a same-stem image found by listing, extension in capitals",
       {{"game.ISO", "x"}, {"game.cue", "REM empty\n"}}, "game.cue", "game.ISO", "game.ISO", 0, 0, 1,
       "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.ISO\". "
       "CD audio tracks described by the cue will not be available."},
      {"a sheet that cannot be read", {}, "game.cue", "game.cue", "game.cue", 0, 0, 0,
       "The cue sheet \"game.cue\" could not be read."},
      {"a folder where the sheet should be", {{"game.cue", kFolder}}, "game.cue", "game.cue", "game.cue", 0, 0, 0,
       "The cue sheet \"game.cue\" could not be read."},
      {"only WAVE files", {{"a.wav", "x"}, {"game.cue", "FILE a.wav WAVE\nTRACK 1 AUDIO\nINDEX 1 0:0:0\n"}},
       "game.cue", "game.cue", "game.cue", 0, 0, 0,
       "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
       "geometry and cannot be mounted."},
      {"two BINARY files missing",
       {{"game.cue", "FILE \"Track 1.bin\" BINARY\nFILE \"Track 2.bin\" BINARY\n"}}, "game.cue", "game.cue",
       "game.cue", 0, 0, 0,
       "The cue sheet \"game.cue\" references files that are not next to it: \"Track 1.bin\", \"Track 2.bin\"."},
      {"no FILE lines", {{"game.cue", "REM nothing here\n"}}, "game.cue", "game.cue", "game.cue", 0, 0, 0,
       "The cue sheet \"game.cue\" names no FILE."},
  };
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.why);
    // Each row works in its own folder, because a sheet left over from another row could own this
    // row's image and change the outcome.
    TempDir dir;
    for (const auto& [name, text] : c.files) {
      // The text is a std::string, so this compares characters, not pointers.
      if (text == kFolder)
        fs::create_directories(dir / name);
      else
        write_text(dir / name, text);
    }
    const DiscPathResolution r = resolve_disc_path(dir / c.picked);
    // The requested path stays the player's pick even when the other two differ: for t2.bin the
    // mount path is disc.cue and the data path is t1.bin.
    EXPECT_EQ(r.requested_path, dir / c.picked);
    EXPECT_EQ(r.mount_path, dir / c.mount);
    EXPECT_EQ(r.data_path, dir / c.data);
    EXPECT_EQ(r.uses_cue, c.uses_cue);
    EXPECT_EQ(r.switched_to_cue, c.switched_to_cue);
    EXPECT_EQ(r.cue_fallback, c.cue_fallback);
    EXPECT_EQ(r.message, c.message);
  }
}

// An empty pick must not turn into the current folder or start a search there, so all three paths
// stay empty and no message is made.
TEST(DiscPath, EmptyPathGivesNothing) {
  const DiscPathResolution r = resolve_disc_path("");
  EXPECT_TRUE(r.requested_path.empty());
  EXPECT_TRUE(r.mount_path.empty());
  EXPECT_TRUE(r.data_path.empty());
  // One check covers the three flags, so a failure here does not say which of them was set.
  EXPECT_FALSE(r.uses_cue || r.switched_to_cue || r.cue_fallback);
  EXPECT_TRUE(r.message.empty());
}

// When two sheets have an equal claim, the folder's listing order decides. That order is
// unspecified, so the test finds the expected winner with a listing of its own instead of assuming
// alt1.cue.
TEST(DiscPath, OfSeveralOwnersTheFirstListedWins) {
  TempDir dir;
  write_text(dir / "game.bin", "x");
  // Neither sheet shares the stem "game", so the same-stem sheet cannot settle the choice.
  write_text(dir / "alt1.cue", kOneTrack);
  write_text(dir / "alt2.cue", kOneTrack);
  fs::path first;
  // The listing is taken after the last write and before the resolve. A file added in between
  // could change the order and make the two listings disagree.
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".cue") {
      first = e.path();
      break;
    }
  const DiscPathResolution r = resolve_disc_path(dir / "game.bin");
  EXPECT_EQ(r.mount_path, first);
  EXPECT_TRUE(r.switched_to_cue);
}

TEST(DiscPath, TheOwnerSearchReadsWhatAListingOnceCanTell) {
  // An owner found behind 300 sheets that cannot own anything, naming the
  // image in another letter case and a track file in a subfolder; a sheet
  // past the size bound is not read, even when it would own the image.
  const std::string many_missing = [] {
    // Fifty names, gone0.bin to gone49.bin, none of which is created, so a sheet with this text
    // cannot own the image.
    std::string t;
    for (int k = 0; k < 50; k++) t += "FILE \"gone" + std::to_string(k) + ".bin\" BINARY\n";
    return t;
  }();
  const struct {
    const char* why;
    std::string owner;   ///< the owning sheet's text
    // True expects owner.cue to be mounted; false expects game.bin to stay as picked.
    bool owns;
  } cases[] = {
      {"found through the listing, names in other case and in a subfolder",
       "FILE \"GAME.BIN\" BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\n"
       "FILE \"sub/t2.bin\" BINARY\nTRACK 2 AUDIO\nINDEX 1 0:0:0\n",
       true},
      {"a sheet larger than 256 KiB is not read",
       std::string(kOneTrack) + std::string(300 * 1024, '\n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_text(dir / "game.bin", "x");
    write_text(dir / "sub" / "t2.bin", "x");
    // 300 sheets of 50 names make 15,000 references to missing files. Looking each one up on disk
    // would be slow, while one listing of the folder can answer them all.
    for (int s = 0; s < 300; s++) write_text(dir / ("crafted" + std::to_string(s) + ".cue"), many_missing);
    // The stem differs from the image's, so the sheet can be found only by the search. In the
    // second case its text is kOneTrack plus 307,200 line breaks, over the bound of 262,144 bytes:
    // valid in content and passed over for its size alone.
    write_text(dir / "owner.cue", c.owner);
    const DiscPathResolution r = resolve_disc_path(dir / "game.bin");
    EXPECT_EQ(r.switched_to_cue, c.owns);
    EXPECT_EQ(r.mount_path, c.owns ? dir / "owner.cue" : dir / "game.bin");
    if (c.owns) {
      // The sheet says GAME.BIN, yet the expected path has the spelling on disk, which is the one
      // that opens where letter case matters.
      EXPECT_EQ(r.data_path, dir / "game.bin") << "the data track's file as the listing has it";
      EXPECT_EQ(r.message,
                "Mounting \"owner.cue\" instead of \"game.bin\" so the disc's 2 tracks (including CD audio) are "
                "available.");
    }
  }
}

TEST(DiscPath, RelativePickIsMadeAbsoluteFirst) {
  TempDir dir;
  write_text(dir / "game.bin", "x");
  write_text(dir / "game.cue", kOneTrack);
  // The current folder belongs to the whole process, so it is saved here and put back for the
  // tests that follow.
  const fs::path was = fs::current_path();
  fs::current_path(dir.path());
  // Read back instead of using dir.path(): if the temporary path goes through a symbolic link, the
  // system may report the folder under another name, and the resolver starts from that one.
  const fs::path here = fs::current_path();
  const DiscPathResolution r = resolve_disc_path("game.bin");
  // Restored before the checks and before dir goes out of scope, so the process is not left
  // standing in a folder that is being removed.
  fs::current_path(was);
  EXPECT_EQ(r.requested_path, here / "game.bin");
  EXPECT_EQ(r.mount_path, here / "game.cue");
  EXPECT_EQ(r.data_path, here / "game.bin");
  EXPECT_TRUE(r.uses_cue && r.switched_to_cue);
}

}  // namespace
