// The disc image reader: which images open, their sector sizes, the layout
// built from a cue sheet, raw and cooked reads and the track table.
#include "disc/iso_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using disc_fixture::Bytes;
using disc_fixture::pcm_audio;
using disc_fixture::raw_pattern;
using disc_fixture::TempDir;
using disc_fixture::write_file;
using disc_fixture::write_text;
using PS1::ISOReader;

/* A file of `bytes` bytes that reads as zeros and takes no room. */
void sparse_file(const fs::path& p, uint64_t bytes) {
  // The file has to exist before resize_file can extend it; the added range reads as zeros.
  write_file(p, {});
  fs::resize_file(p, bytes);
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

// Covers how a file without a cue sheet gets its sector size: the sync pattern decides, not the
// file's length or name. The count is the number of whole sectors.
TEST(IsoReaderOpen, SingleFileSectorSizes) {
  Bytes raw4 = raw_pattern(4);
  // 9,408 bytes are also four whole 2,048-byte sectors with 1,216 bytes left over, so the count is
  // 4 either way and the raw flag tells the two cases apart.
  Bytes cooked4(raw4.size(), 0x11);  // a multiple of 2,352 without the sync pattern
  // 426 sectors are 1,001,952 bytes, enough to cut down to 1,000,000. That leaves 425 whole
  // sectors and a tail of 400 bytes.
  Bytes million = raw_pattern(426);
  million.resize(1000000);
  const struct {
    const char* why;
    Bytes bytes;
    bool opens;
    uint32_t sectors;
    // Whether 2,352-byte reads are expected to work.
    bool raw;
  } cases[] = {
      {"sync pattern: 2,352-byte sectors", raw4, true, 4, true},
      {"same size without the pattern: 2,048-byte sectors", cooked4, true, 4, false},
      {"1,000,000 raw bytes: 425 sectors, the tail ignored", million, true, 425, true},
      {"5 bytes: a cooked image of no sectors", Bytes(5, 0xAB), true, 0, false},
      {"0 bytes: refused", Bytes{}, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_file(dir / "game.bin", c.bytes);
    ISOReader r;
    ASSERT_EQ(r.Open((dir / "game.bin").string()), c.opens);
    EXPECT_EQ(r.GetSectorCount(), c.sectors);
    if (!c.opens) {
      EXPECT_EQ(r.TrackCount(), 0u);
      continue;
    }
    EXPECT_EQ(r.TrackCount(), 1u);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.GetBinPath(), (dir / "game.bin").string());
    EXPECT_EQ(r.GetVolumeID(), "");  // no volume descriptor is no failure
    uint8_t buf[2352];
    // For an image of no sectors the subtraction would wrap round to the largest sector number.
    if (c.sectors > 0) {
      EXPECT_EQ(r.ReadRawSector(c.sectors - 1, buf), c.raw);
      EXPECT_TRUE(r.ReadSector(c.sectors - 1, buf));
    }
    // The first address past the end must fail for cooked and raw reads alike; for the image of no
    // sectors that is address 0.
    EXPECT_FALSE(r.ReadSector(c.sectors, buf));
    EXPECT_FALSE(r.ReadRawSector(c.sectors, buf));
  }
}

// Sector sizes may differ between files but not within one, where a sector's place in the file
// would depend on the tracks before it. A file that is missing, empty or a folder refuses the
// whole sheet, even with a good file listed first.
TEST(IsoReaderOpen, CueSheetsThatDoNotOpen) {
  const struct {
    const char* why;
    const char* cue;
    bool opens;
  } cases[] = {
      {"one file, MODE2/2352 and MODE2/2048 tracks",
       "FILE game.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\nTRACK 2 MODE2/2048\nINDEX 1 0:1:0\n", false},
      {"a MODE2/2336 track", "FILE game.bin BINARY\nTRACK 1 MODE2/2336\nINDEX 1 0:0:0\n", false},
      {"a WAVE file", "FILE game.bin WAVE\nTRACK 1 AUDIO\nINDEX 1 0:0:0\n", false},
      {"no FILE", "REM nothing\n", false},
      {"a missing file", "FILE game.bin BINARY\nFILE gone.bin BINARY\n", false},
      {"a FILE naming a folder", "FILE folder.bin BINARY\n", false},
      {"an empty file", "FILE empty.bin BINARY\n", false},
      {"two files of different sizes", "FILE game.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\n"
                                       "FILE cooked.bin BINARY\nTRACK 2 MODE1/2048\nINDEX 1 0:0:0\n", true},
      {"a mode without a size: the file is sniffed", "FILE game.bin BINARY\nTRACK 1 MODE1\nINDEX 1 0:0:0\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    // Every case gets the same four targets, so only the sheet's text differs: a raw file of four
    // sectors, a cooked one of two, an empty file and a folder.
    write_file(dir / "game.bin", raw_pattern(4));
    write_file(dir / "cooked.bin", Bytes(4096, 0x22));
    write_file(dir / "empty.bin", {});
    fs::create_directories(dir / "folder.bin");
    write_text(dir / "game.cue", c.cue);
    ISOReader r;
    EXPECT_EQ(r.Open((dir / "game.cue").string()), c.opens);
    EXPECT_EQ(r.IsOpen(), c.opens);
  }
}

// A disc has at most 99 tracks: a sheet of 99 opens with every track found by
// its number; one of 200,000 TRACK lines (8.8 MB, minutes of start-up before)
// is refused at its 100th, with a line naming the sheet, and read no further.
TEST(IsoReaderOpen, CueSheetsOfManyTracks) {
  TempDir dir;
  // 120 sectors, so that the last track's index at sector 99 still lies inside the file.
  write_file(dir / "game.bin", raw_pattern(120));
  std::string ninety_nine = "FILE game.bin BINARY\n";
  // Track t starts at frame t. Values of 75 and above go past a second, yet are taken as plain
  // sector counts: 0:0:99 is sector 99.
  for (int t = 1; t <= 99; t++)
    ninety_nine += "TRACK " + std::to_string(t) + " MODE2/2352\nINDEX 1 0:0:" + std::to_string(t) + "\n";
  write_text(dir / "full.cue", ninety_nine);
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "full.cue").string()));
  EXPECT_EQ(r.TrackCount(), 99u);
  for (int t = 1; t <= 99; t++) EXPECT_EQ(r.TrackStartLBA(t), static_cast<uint32_t>(t)) << t;
  // Numbers outside the table give 0 and not an error, so 0 alone does not prove that a track
  // exists.
  EXPECT_EQ(r.TrackStartLBA(0), 0u);
  EXPECT_EQ(r.TrackStartLBA(100), 0u);

  std::string many = "FILE game.bin BINARY\n";
  many.reserve(8800000);
  // The numbers run from 1 to 99 and start again, so no single number is out of range and only the
  // count of TRACK lines can refuse the sheet.
  for (int t = 0; t < 200000; t++) many += "  TRACK " + std::to_string(1 + t % 99) + " MODE2/2352\n    INDEX 01 00:00:00\n";
  write_text(dir / "many.cue", many);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r.Open((dir / "many.cue").string()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("vandrosel runtime: cue sheet \"" + (dir / "many.cue").string() +
                     "\" refused: line 200: more than 99 TRACK lines"),
            std::string::npos)
      << err;
}

TEST(IsoReaderOpen, UpperCaseCueExtensionIsACueSheet) {
  TempDir dir;
  write_file(dir / "game.bin", raw_pattern(4));
  // The sheet says 2,048-byte sectors, so the sync pattern is not looked at.
  write_text(dir / "GAME.CUE", "FILE game.bin BINARY\nTRACK 1 MODE1/2048\nINDEX 1 0:0:0\n");
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "GAME.CUE").string()));
  // The file's 9,408 bytes are counted in the sheet's sectors: four, with the rest dropped.
  EXPECT_EQ(r.GetSectorCount(), 4u * 2352 / 2048);
  EXPECT_EQ(r.GetBinPath(), (dir / "game.bin").string());
  uint8_t buf[2352];
  // The file does hold raw sectors, but the sheet has the last word, so the image counts as
  // cooked.
  EXPECT_FALSE(r.ReadRawSector(0, buf));
}

// An extension does not make a folder an image, whether it looks like a sector file or a sheet.
TEST(IsoReaderOpen, FoldersAndMissingPathsAreRefused) {
  TempDir dir;
  fs::create_directories(dir / "disc.bin");
  fs::create_directories(dir / "disc.cue");
  ISOReader r;
  EXPECT_FALSE(r.Open(dir.path().string()));
  EXPECT_FALSE(r.Open((dir / "disc.bin").string()));
  EXPECT_FALSE(r.Open((dir / "disc.cue").string()));
  EXPECT_FALSE(r.Open((dir / "nothing.bin").string()));
  EXPECT_FALSE(r.Open(""));
  EXPECT_FALSE(r.IsOpen());
}

// Reuses one reader: the second Open must drop the first image even though it fails. Otherwise the
// old sector count and tracks would describe a disc that the caller no longer asked for.
TEST(IsoReaderOpen, FailedOpenLeavesTheReaderClosed) {
  TempDir dir;
  write_file(dir / "game.bin", raw_pattern(8));
  write_file(dir / "empty.bin", {});
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "game.bin").string()));
  EXPECT_EQ(r.GetSectorCount(), 8u);
  EXPECT_FALSE(r.Open((dir / "empty.bin").string()));
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.GetSectorCount(), 0u);
  EXPECT_EQ(r.TrackCount(), 0u);
  EXPECT_EQ(r.GetBinPath(), "");
  uint8_t buf[2352];
  EXPECT_FALSE(r.ReadRawSector(0, buf));
  r.Close();  // harmless when closed
}

TEST(IsoReaderOpen, ChdPathGoesToTheChdReader) {
  // A .chd path is decoded as a CHD image (whole cases in disc_chd); raw
  // sectors under that name are no CHD, and are refused without a message.
  TempDir dir;
  write_file(dir / "game.chd", raw_pattern(4));
  ISOReader r;
  // Capturing starts before Open and is read right after it, so the empty text covers that call
  // alone.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r.Open((dir / "game.chd").string()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.TrackCount(), 0u);
}

TEST(IsoReaderLayout, IndexZeroInTheSameFileInsertsNoGap) {
  TempDir dir;
  // A disc long enough for a track at three minutes, about 33 MB, without writing that much.
  sparse_file(dir / "game.bin", 14000ull * 2352);
  write_text(dir / "game.cue",
             "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
             "TRACK 02 AUDIO\nINDEX 00 03:00:00\nINDEX 01 03:02:00\n");
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "game.cue").string()));
  EXPECT_EQ(r.TrackCount(), 2u);
  // 03:00:00 is 3 × 4,500 = 13,500 sectors and 03:02:00 is 150 more. Both are already in the file,
  // so the total stays at 14,000.
  EXPECT_EQ(r.TrackPregapLBA(2), 13500u);
  EXPECT_EQ(r.TrackStartLBA(2), 13650u);
  EXPECT_TRUE(r.TrackIsAudio(2));
  EXPECT_EQ(r.GetSectorCount(), 14000u);
  // 13,600 lies between INDEX 00 and INDEX 01. Its span starts at the pregap, and disc address and
  // file sector are equal because nothing was inserted before it.
  const PS1::BinSpan* s = r.SpanForLBA(13600);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->segment, 0);
  EXPECT_EQ(s->first_lba, 13500u);
  EXPECT_EQ(s->file_sector, 13500u);
  EXPECT_EQ(r.TrackStartLBA(7), 0u);
  EXPECT_EQ(r.TrackPregapLBA(7), 0u);
  EXPECT_FALSE(r.TrackIsAudio(7));
}

// PREGAP names silence that is in no file: 2 seconds are 150 sectors, at 200 to 349. The audio
// file then starts at 350, and the disc has 200 + 150 + 100 = 450 sectors.
TEST(IsoReaderLayout, PregapIsInsertedAsZeroSectors) {
  TempDir dir;
  const Bytes audio = pcm_audio(100, 3);
  write_file(dir / "data.bin", raw_pattern(200));
  write_file(dir / "audio.bin", audio);
  write_text(dir / "game.cue",
             "FILE data.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
             "FILE audio.bin BINARY\nTRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n");
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "game.cue").string()));
  EXPECT_EQ(r.TrackPregapLBA(2), 200u);
  EXPECT_EQ(r.TrackStartLBA(2), 350u);
  EXPECT_EQ(r.GetSectorCount(), 450u);
  uint8_t buf[2352];
  // Filled with another value first, so the zeros must have been written by the read and not
  // merely left alone.
  std::memset(buf, 0xEE, sizeof buf);
  ASSERT_TRUE(r.ReadRawSector(250, buf));
  EXPECT_TRUE(all_zero(buf, 2352));
  std::memset(buf, 0xEE, sizeof buf);
  // The last sector of the gap, read as 2,048 bytes: the inserted sectors have to answer both
  // kinds of read.
  ASSERT_TRUE(r.ReadSector(349, buf));
  EXPECT_TRUE(all_zero(buf, 2048));
  ASSERT_TRUE(r.ReadRawSector(350, buf));
  EXPECT_EQ(0, std::memcmp(buf, audio.data(), 2352));
  ASSERT_TRUE(r.ReadRawSector(449, buf));
  EXPECT_EQ(0, std::memcmp(buf, audio.data() + 99 * 2352, 2352));
  EXPECT_FALSE(r.ReadRawSector(450, buf));
}

// Track 2 starts at 00:01:25, which is file sector 100. The 75 sectors of POSTGAP go in front of
// it, at 100 to 174, so later disc addresses are 75 ahead of the file: 175 reads file sector 100,
// and 274 reads 199.
TEST(IsoReaderLayout, PostgapFollowsTheRestOfItsTrack) {
  TempDir dir;
  write_file(dir / "game.bin", raw_pattern(200));
  write_text(dir / "game.cue",
             "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:01:00\n"
             "TRACK 02 MODE2/2352\nINDEX 01 00:01:25\n");
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "game.cue").string()));
  EXPECT_EQ(r.GetSectorCount(), 275u);
  EXPECT_EQ(r.TrackPregapLBA(2), 175u);
  EXPECT_EQ(r.TrackStartLBA(2), 175u);
  uint8_t buf[2352];
  ASSERT_TRUE(r.ReadRawSector(99, buf));
  // The checks take byte 12 of a pattern sector as its number, which tells which file sector was
  // really read.
  EXPECT_EQ(buf[12], 99);  // file sector 99
  ASSERT_TRUE(r.ReadRawSector(100, buf));
  EXPECT_TRUE(all_zero(buf, 2352));
  ASSERT_TRUE(r.ReadRawSector(175, buf));
  EXPECT_EQ(buf[12], 100);  // file sector 100 follows the gap
  ASSERT_TRUE(r.ReadRawSector(274, buf));
  EXPECT_EQ(buf[12], 199);
}

TEST(IsoReaderLayout, LayoutsPastThirtyTwoBitsAreRefused) {
  TempDir dir;
  write_file(dir / "game.bin", raw_pattern(10));
  // 700,000 minutes of pregap is 3,150,000,000 sectors: one fits, two do not.
  write_text(dir / "one.cue",
             "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nPREGAP 700000:00:00\nINDEX 01 00:00:00\n");
  write_text(dir / "two.cue",
             "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nPREGAP 700000:00:00\nINDEX 01 00:00:00\n"
             "TRACK 02 MODE2/2352\nPREGAP 700000:00:00\nINDEX 01 00:00:00\n");
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "one.cue").string()));
  // 3,150,000,000 and the file's ten sectors still fit in 32 bits. Two such gaps make
  // 6,300,000,000, and a wrapped sum would give a small, believable disc.
  EXPECT_EQ(r.GetSectorCount(), 3150000010u);
  EXPECT_EQ(r.TrackStartLBA(1), 3150000000u);
  EXPECT_FALSE(r.Open((dir / "two.cue").string()));
  EXPECT_EQ(r.GetSectorCount(), 0u);
}

TEST(IsoReaderRead, CookedImagesHaveNoRawSectors) {
  TempDir dir;
  Bytes cooked(3 * 2048);
  // Each sector is filled with its number plus one, so sector 1 reads as 2 from its first byte to
  // its last.
  for (size_t i = 0; i < cooked.size(); i++) cooked[i] = static_cast<uint8_t>(i / 2048 + 1);
  write_file(dir / "game.iso", cooked);
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "game.iso").string()));
  uint8_t buf[2352];
  EXPECT_FALSE(r.ReadRawSector(1, buf));
  ASSERT_TRUE(r.ReadSector(1, buf));
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[2047], 2);
  EXPECT_FALSE(r.ReadSector(1, nullptr));
  EXPECT_FALSE(r.ReadRawSector(1, nullptr));
}

// The mode byte sits at offset 15, after 12 sync bytes and a 3-byte address. Mode 1 data follows
// at once, at 16; in Mode 2 an 8-byte subheader comes first, so the data starts at 24.
TEST(IsoReaderRead, RawReadsTakeUserDataWhereTheSectorsModePutsIt) {
  const struct {
    const char* why;
    uint8_t mode;      ///< the sector's mode byte
    const char* cue;   ///< the track's mode in a cue sheet; null: a bare .bin
    size_t at;         ///< where the user data is read from
  } cases[] = {
      {"Mode 2: offset 24", 2, nullptr, 24},
      {"Mode 2 under a cue sheet", 2, "MODE2/2352", 24},
      {"Mode 1: offset 16", 1, nullptr, 16},
      {"Mode 1 under a cue sheet", 1, "MODE1/2352", 16},
      {"another mode byte is read as Mode 2", 0, nullptr, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    Bytes raw = raw_pattern(2);
    // Only sector 1 is changed. Sector 0 keeps its pattern.
    raw[2352 + 15] = c.mode;
    raw[2352 + c.at] = 0x5A;
    // Marks on the first and last of the 2,048 bytes, here 24 and 2,071 for Mode 2. Reading from
    // the wrong offset would move both.
    raw[2352 + c.at + 2047] = 0xA5;
    write_file(dir / "game.bin", raw);
    std::string image = (dir / "game.bin").string();
    if (c.cue != nullptr) {
      write_text(dir / "game.cue",
                 std::string("FILE \"game.bin\" BINARY\n  TRACK 01 ") + c.cue + "\n    INDEX 01 00:00:00\n");
      image = (dir / "game.cue").string();
    }
    ISOReader r;
    ASSERT_TRUE(r.Open(image));
    uint8_t buf[2048];
    ASSERT_TRUE(r.ReadSector(1, buf));
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(buf[2047], 0xA5);
  }
}

TEST(IsoReaderRead, AFailedReadDoesNotDisableTheFile) {
  TempDir dir;
  write_file(dir / "game.bin", raw_pattern(8));
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "game.bin").string()));
  // Leaves sectors 0 to 3 in the file, while the reader still goes by the eight it counted when
  // opening.
  fs::resize_file(dir / "game.bin", 4 * 2352);  // shrunk under the mounted image
  uint8_t buf[2352];
  EXPECT_FALSE(r.ReadRawSector(6, buf));
  EXPECT_FALSE(r.ReadSector(7, buf));
  // A stream keeps its error state after a failed read, so the reader has to recover from it
  // before this one can succeed.
  ASSERT_TRUE(r.ReadRawSector(2, buf));
  EXPECT_EQ(buf[12], 2);
  EXPECT_TRUE(r.ReadSector(3, buf));
}

// Asks only about the first file and opens no disc, so it is laxer than Open: a WAVE entry, which
// Open refuses, gets an answer here.
TEST(IsoReaderQuery, FirstFileIsRaw) {
  const struct {
    const char* why;
    const char* name;  // the path asked about, in the case's folder
    const char* cue;   // written as name when not null
    // raw is compared only when answers is true; in the other rows its value has no meaning.
    bool answers, raw;
  } cases[] = {
      {"MODE2/2352 cue: raw without looking at the bytes", "a.cue",
       "FILE noise.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\n", true, true},
      {"MODE1/2048 cue over a synced file: cooked", "a.cue", "FILE raw.bin BINARY\nTRACK 1 MODE1/2048\nINDEX 1 0:0:0\n",
       true, false},
      {"the types of FILE entries are not checked", "a.cue", "FILE raw.bin WAVE\nTRACK 1 AUDIO\nINDEX 1 0:0:0\n",
       true, true},
      {"no size in the cue: sniffed", "a.cue", "FILE raw.bin BINARY\n", true, true},
      {"mixed sizes in the first file", "a.cue",
       "FILE raw.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\nTRACK 2 MODE1/2048\nINDEX 1 0:1:0\n", false, false},
      {"a 2,336-byte first file", "a.cue", "FILE raw.bin BINARY\nTRACK 1 MODE2/2336\nINDEX 1 0:0:0\n", false, false},
      {"an empty first file", "a.cue", "FILE empty.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\n", false, false},
      {"a missing first file", "a.cue", "FILE gone.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\n", false, false},
      {"a cue without FILE", "a.cue", "REM x\n", false, false},
      {"a raw single file", "raw.bin", nullptr, true, true},
      {"a cooked single file", "noise.bin", nullptr, true, false},
      {"a CHD image, raw frames or not, is not a file of sectors", "raw.chd", nullptr, false, false},
      {"a folder", "folder.bin", nullptr, false, false},
      {"a missing file", "gone.bin", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_file(dir / "raw.bin", raw_pattern(2));
    write_file(dir / "raw.chd", raw_pattern(2));
    // The size of two raw sectors but no sync pattern. Sniffed on its own it is cooked, while a
    // MODE2/2352 sheet makes it raw without a look at the bytes.
    write_file(dir / "noise.bin", Bytes(2 * 2352, 0x33));
    write_file(dir / "empty.bin", {});
    fs::create_directories(dir / "folder.bin");
    if (c.cue) write_text(dir / c.name, c.cue);
    // Starts as the opposite of the expected value, so a call that returns true without setting it
    // fails the row.
    bool raw = !c.raw;
    EXPECT_EQ(ISOReader::FirstFileIsRaw((dir / c.name).string(), &raw), c.answers);
    if (c.answers) {
      EXPECT_EQ(raw, c.raw);
    }
  }
  // A missing file with no place for the result must simply give false.
  EXPECT_FALSE(ISOReader::FirstFileIsRaw("/nonexistent/x.bin", nullptr));
}

}  // namespace
