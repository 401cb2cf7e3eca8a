// ISO 9660 file access over real volumes (genisoimage, cooked and wrapped
// into raw Mode 2 sectors) and over hand-made damaged ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "disc/iso_reader.h"
#include "disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using disc_fixture::Bytes;
using disc_fixture::iso_dir_record;
using disc_fixture::iso_tiny_volume;
using disc_fixture::read_file;
using disc_fixture::TempDir;
using disc_fixture::write_file;
using disc_fixture::write_text;
using PS1::ISOFileEntry;
using PS1::ISOReader;

/* The game tree as a cooked ISO, its raw conversion, and a cue sheet over
** the raw file; built once per process. */
struct GameImages {
  // The images stay here for as long as the object lives; the tests open and read them but do not
  // change them.
  TempDir dir;
  // Empty when the build succeeded. Otherwise it holds the text from make_iso, and the files made
  // after that step do not exist, so a test has to check it before using the images.
  std::string error;
  // The bytes of game.iso in 2,048-byte sectors, kept in memory as the reference for sector reads
  // through all three images.
  Bytes cooked;
  // The steps depend on each other: the tree feeds the ISO, the ISO's bytes feed the raw file, and
  // the cue sheet names that raw file.
  GameImages() {
    disc_fixture::write_game_tree(dir / "tree");
    // The label has a space in it; the tests expect the volume ID back as "MYDISC".
    error = disc_fixture::make_iso(dir / "tree", dir / "game.iso", "MY DISC");
    if (!error.empty()) return;
    cooked = read_file(dir / "game.iso");
    write_file(dir / "game.bin", disc_fixture::raw_from_cooked(cooked));
    write_text(dir / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  }
};

// Builds the images on the first call and returns the same object afterwards, so the cost is paid
// once. The static owns it until the program ends; callers must not delete it.
const GameImages* game_images() {
  static const auto images = std::make_unique<GameImages>();
  return images.get();
}

// The parameter is the name of the image to open. Each test runs over the cooked, the raw and the
// cue form and expects the same answers, so the sector format must not show through the file
// access.
class Iso9660Game : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Comes before game_images(), so the images are not built without the tool. A skip or a fatal
    // failure in SetUp keeps the test's body from running.
    if (!disc_fixture::have_genisoimage()) GTEST_SKIP() << "genisoimage is not installed";
    img_ = game_images();
    ASSERT_EQ(img_->error, "");
    ASSERT_TRUE(reader_.Open((img_->dir / GetParam()).string()));
  }
  // Reads the source file the image was made from, so the expected bytes do not pass through the
  // reader under test.
  Bytes tree_file(const std::string& rel) const { return read_file(img_->dir / "tree" / rel); }
  // Shrinks the buffer to the count ReadFile returns, so a failed read gives an empty result. A
  // file over 64 KiB would come back cut and fail its comparison.
  Bytes read_all(const std::string& path) {
    Bytes out(64 * 1024);
    out.resize(reader_.ReadFile(path, out.data(), out.size()));
    return out;
  }
  const GameImages* img_ = nullptr;
  ISOReader reader_;
};

TEST_P(Iso9660Game, VolumeAndLookup) {
  EXPECT_EQ(reader_.GetVolumeID(), "MYDISC");
  EXPECT_NE(reader_.GetRootDirectory() & 0xFFFFFFFFu, 0u);
  ISOFileEntry e;
  // Lookup ignores letter case, while the entry returned keeps the name as it is on the disc,
  // without its version.
  ASSERT_TRUE(reader_.FindFile("system.cnf", e));
  EXPECT_EQ(e.name, "SYSTEM.CNF");
  EXPECT_FALSE(e.directory);
  EXPECT_EQ(e.size, tree_file("SYSTEM.CNF").size());
  // The version is dropped from the names on the disc but not from the path asked for, so a query
  // that carries ";1" matches nothing.
  EXPECT_FALSE(reader_.FindFile("SYSTEM.CNF;1", e));
  // A leading slash is accepted for a file in the root, but not in front of a path through a
  // folder, as the check of "/DATA/MOVIE.STR" shows.
  EXPECT_TRUE(reader_.FindFile("/SYSTEM.CNF", e));
  ASSERT_TRUE(reader_.FindFile("DATA/MOVIE.STR", e));
  EXPECT_EQ(e.name, "MOVIE.STR");
  EXPECT_TRUE(reader_.FindFile("data\\movie.str", e));
  EXPECT_FALSE(reader_.FindFile("/DATA/MOVIE.STR", e));
  // A file in the middle of a path ends the search; its contents must not be read as a directory.
  EXPECT_FALSE(reader_.FindFile("DATA/MOVIE.STR/X", e));
  EXPECT_FALSE(reader_.FindFile("NOPE.TXT", e));
  ASSERT_TRUE(reader_.FindFile("Data", e));
  EXPECT_TRUE(e.directory);
  EXPECT_EQ(e.size, 4096u);  // the fixture's point: a directory of two sectors
  EXPECT_EQ(reader_.GetFileSize("DATA/MOVIE.STR"), 10000u);
  // A missing file gives 0, just as an empty one would, so the size alone cannot tell whether a
  // file exists.
  EXPECT_EQ(reader_.GetFileSize("DATA/NOPE"), 0u);
}

// Directory records do not cross a sector boundary; the rest of a sector is filled with zeros. A
// record for FILE0070.BIN;1 takes 33 + 14 bytes, padded to 48, so a sector holds at most 42 of
// them and 71 entries need a second one. A reader that took the first zero length for the end
// would lose those.
TEST_P(Iso9660Game, ListingsCrossSectorPadding) {
  const auto root = reader_.ListFiles("");
  ASSERT_EQ(root.size(), 3u);  // DATA, SLUS_123.45, SYSTEM.CNF: no "." or ".."
  const auto data = reader_.ListFiles("data");
  ASSERT_EQ(data.size(), 71u);
  bool last = false;
  for (const ISOFileEntry& e : data) last = last || e.name == "FILE0070.BIN";
  EXPECT_TRUE(last);
  EXPECT_TRUE(reader_.ListFiles("SYSTEM.CNF").empty());  // not a directory
  EXPECT_TRUE(reader_.ListFiles("NOPE").empty());
}

TEST_P(Iso9660Game, FilesReadBackExactly) {
  for (const char* path : {"SYSTEM.CNF", "SLUS_123.45", "DATA/MOVIE.STR", "DATA\\FILE0070.BIN", "data/file0001.bin"}) {
    SCOPED_TRACE(path);
    std::string rel = path;
    // Turns the path asked for into the tree's spelling, for example "data/file0001.bin" into
    // "DATA/FILE0001.BIN", since the host's file system may be case-sensitive. The cast to
    // unsigned char is needed because toupper is undefined for negative values.
    for (char& c : rel) c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(read_all(path), tree_file(rel));
  }
  Bytes buf(20000, 0xEE);
  // One byte less than a sector, so the reader has to copy part of a sector and stop.
  EXPECT_EQ(reader_.ReadFile("DATA/MOVIE.STR", buf.data(), 2047), 2047u);
  EXPECT_EQ(buf[2047], 0xEE);  // nothing past the capacity
  // With room to spare the file's size is the limit: 10,000 bytes are four full sectors and 1,808
  // bytes of a fifth.
  EXPECT_EQ(reader_.ReadFile("DATA/MOVIE.STR", buf.data(), 20000), 10000u);
  EXPECT_EQ(reader_.ReadFile("DATA/MOVIE.STR", nullptr, 20000), 0u);
  EXPECT_EQ(reader_.ReadFile("DATA/GONE.STR", buf.data(), 20000), 0u);
}

TEST_P(Iso9660Game, EverySectorMatchesTheCookedImage) {
  const Bytes& cooked = img_->cooked;
  ASSERT_EQ(reader_.GetSectorCount(), cooked.size() / 2048);
  uint8_t buf[2048];
  for (uint32_t lba = 0; lba < reader_.GetSectorCount(); lba++) {
    // Fatal checks, so a wrong layout stops at the first bad sector instead of reporting each one.
    ASSERT_TRUE(reader_.ReadSector(lba, buf));
    // The sector number is widened before the multiplication, so the offset is not computed in 32
    // bits.
    ASSERT_EQ(0, std::memcmp(buf, cooked.data() + size_t{lba} * 2048, 2048)) << "LBA " << lba;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, Iso9660Game, ::testing::Values("game.iso", "game.bin", "game.cue"),
                         [](const auto& info) {
                           // Test names may not contain a dot, so only the part after it is used:
                           // "game.iso" becomes "iso".
                           std::string n = info.param;
                           return n.substr(n.find('.') + 1);
                         });

// One file holds N data sectors, 300 sectors of track 2 and 200 of track 3. All gaps lie inside
// the file, so disc addresses equal file sectors and the disc has N + 500 of them.
TEST(Iso9660MultiTrack, DataAndPcmTracksInOneBin) {
  if (!disc_fixture::have_genisoimage()) GTEST_SKIP() << "genisoimage is not installed";
  const GameImages* img = game_images();
  ASSERT_EQ(img->error, "");
  TempDir dir;
  const Bytes data = disc_fixture::raw_from_cooked(img->cooked);
  const uint32_t data_sectors = static_cast<uint32_t>(data.size() / 2352);
  const Bytes a2 = disc_fixture::pcm_audio(300, 1), a3 = disc_fixture::pcm_audio(200, 2);
  Bytes bin = data;
  bin.insert(bin.end(), a2.begin(), a2.end());
  bin.insert(bin.end(), a3.begin(), a3.end());
  write_file(dir / "disc.bin", bin);
  // Sectors to minutes, seconds and frames at 75 frames a second, 4,500 a minute: 13,650 gives
  // 03:02:00. Cue times count from the start of the file, so no 150-sector lead is added.
  auto msf = [](uint32_t s) {
    char t[16];
    std::snprintf(t, sizeof t, "%02u:%02u:%02u", s / 4500, (s / 75) % 60, s % 75);
    return std::string(t);
  };
  // Track 2's first 150 file sectors are its pregap (INDEX 00).
  write_text(dir / "disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                               "  TRACK 02 AUDIO\n    INDEX 00 " + msf(data_sectors) + "\n    INDEX 01 " +
                               msf(data_sectors + 150) + "\n  TRACK 03 AUDIO\n    INDEX 01 " +
                               msf(data_sectors + 300) + "\n");
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "disc.cue").string()));
  EXPECT_EQ(r.TrackCount(), 3u);
  EXPECT_EQ(r.GetSectorCount(), data_sectors + 500);
  EXPECT_EQ(r.TrackPregapLBA(2), data_sectors);
  EXPECT_EQ(r.TrackStartLBA(2), data_sectors + 150);
  // Track 3 has no INDEX 00, so it starts right after track 2's 300 sectors.
  EXPECT_EQ(r.TrackStartLBA(3), data_sectors + 300);
  EXPECT_TRUE(r.TrackIsAudio(3));
  EXPECT_EQ(r.GetVolumeID(), "MYDISC");
  Bytes cnf(4096);
  cnf.resize(r.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()));
  EXPECT_EQ(cnf, read_file(img->dir / "tree" / "SYSTEM.CNF"));
  uint8_t buf[2352];
  // INDEX 01 of track 2 is 150 sectors into its audio, so the expected bytes start there and not
  // at the start of a2.
  ASSERT_TRUE(r.ReadRawSector(data_sectors + 150, buf));
  EXPECT_EQ(0, std::memcmp(buf, a2.data() + 150 * 2352, 2352));
  // The last sector of the disc. Track 3 starts at N + 300, so N + 499 is its sector 199.
  ASSERT_TRUE(r.ReadRawSector(data_sectors + 499, buf));
  EXPECT_EQ(0, std::memcmp(buf, a3.data() + 199 * 2352, 2352));
  uint8_t q[12];
  bool valid = false;
  ASSERT_TRUE(r.ReadSubChannelQ(data_sectors + 300, q, &valid));
  EXPECT_TRUE(valid);
  // The upper four bits are the control field, with the data bit clear for audio; the lower four
  // are 1, the mode that carries a position.
  EXPECT_EQ(q[0], 0x01);  // audio
  EXPECT_EQ(q[1], 0x03);
}

//---- hand-made volumes ------------------------------------------------------

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Returns the reader passed in, or null when the image does not open, so a caller can put the call
// straight into ASSERT_TRUE. The caller keeps ownership of both folder and reader.
ISOReader* open_volume(TempDir& dir, const Bytes& image, ISOReader* r) {
  write_file(dir / "v.iso", image);
  return r->Open((dir / "v.iso").string()) ? r : nullptr;
}

TEST(Iso9660Damaged, NoPrimaryDescriptorMeansNoFiles) {
  TempDir dir;
  Bytes img = iso_tiny_volume(iso_dir_record("A.TXT;1", 19, 10, false), 2048, "VOL");
  // The first byte of sector 16 is the descriptor's type. The image must still open, since sector
  // reads need no file system; only names and listings come back empty.
  img[16 * 2048] = 2;  // a supplementary descriptor, not the primary one
  ISOReader r;
  ASSERT_TRUE(open_volume(dir, img, &r));
  EXPECT_EQ(r.GetVolumeID(), "");
  EXPECT_EQ(r.GetRootDirectory(), 0u);
  EXPECT_TRUE(r.ListFiles("").empty());
  ISOFileEntry e;
  EXPECT_FALSE(r.FindFile("A.TXT", e));
}

TEST(Iso9660Damaged, DirectorySizesFromTheDiscAreBounded) {
  const struct {
    const char* why;
    // The length written into the volume's root record. The image itself does not grow with it, so
    // the larger values point past its end.
    uint32_t root_size;
    size_t entries;
  } cases[] = {
      {"a root of 4 GiB is not read", 0xFFFFFFFFu, 0},
      {"a root reaching past the image is not read", 100 * 2048, 0},
      {"a root within the image is read", 2048, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ISOReader r;
    ASSERT_TRUE(open_volume(dir, iso_tiny_volume(iso_dir_record("A.TXT;1", 19, 10, false), c.root_size, "V"), &r));
    EXPECT_EQ(r.ListFiles("").size(), c.entries);
  }
}

// A record's length byte says where the next record starts, and the identifier must fit inside
// both the record and the directory. The root built here breaks these rules one at a time, with
// whole records in between to show that the listing carries on.
TEST(Iso9660Damaged, RecordsAreBoundedByThemselvesAndTheBuffer) {
  Bytes long_id = iso_dir_record("LONGNAME.TXT;1", 19, 5, false);
  long_id[0] = 40;  // the record claims 40 bytes, its identifier 14
  // The bytes must match the claimed length, or the runt after it would not be where the reader
  // looks next.
  long_id.resize(40);
  long_id[32] = 200;  // an identifier length far past the record
  Bytes runt(20, 0);
  runt[0] = 20;  // too short to be a record: skipped
  const Bytes tail = iso_dir_record("LAST.TXT;1", 19, 5, false);
  // The first two records are the directory itself and its parent, which a listing leaves out. SUB
  // points to sector 20 with a length of 0.
  Bytes records = cat({iso_dir_record(std::string(1, '\0'), 18, 2048, true),
                       iso_dir_record(std::string(1, '\1'), 18, 2048, true), long_id, runt,
                       iso_dir_record("SUB", 20, 0, true), tail});
  // Short runts up to 10 bytes before the sector's end, then a record that
  // claims more than the rest of the directory: the listing ends there.
  while (records.size() < 2048 - 10) {
    // Each filler is 30 bytes, or whatever is left up to byte 2,038. Its first byte is its own
    // length, so the reader can step over it.
    const size_t n = std::min<size_t>(30, 2048 - 10 - records.size());
    records.push_back(static_cast<uint8_t>(n));
    records.resize(records.size() + n - 1, 0);
  }
  Bytes cut = iso_dir_record("CUT.TXT;1", 19, 5, false);
  cut[0] = 200;
  // Only ten bytes of the record fit, which brings the directory to exactly 2,048 bytes while the
  // record claims 200.
  records.insert(records.end(), cut.begin(), cut.begin() + 10);
  Bytes sub_records = iso_dir_record("INNER.BIN;1", 21, 3, false);

  Bytes img = iso_tiny_volume(records, 2048, "V");
  // SUB's only record goes to sector 20, where the root points, and the three bytes of its file to
  // sector 21.
  std::memcpy(img.data() + 20 * 2048, sub_records.data(), sub_records.size());
  std::memcpy(img.data() + 21 * 2048, "abc", 3);
  TempDir dir;
  ISOReader r;
  ASSERT_TRUE(open_volume(dir, img, &r));
  const auto root = r.ListFiles("");
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[0].name, "LONGNAM");  // 40 - 33 bytes of identifier
  EXPECT_EQ(root[1].name, "SUB");
  // Found only if the 20-byte runt before it was stepped over by its own length instead of ending
  // the list.
  EXPECT_EQ(root[2].name, "LAST.TXT");
  // A directory of length 0 is read as one sector.
  ISOFileEntry e;
  ASSERT_TRUE(r.FindFile("sub/inner.bin", e));
  EXPECT_EQ(e.size, 3u);
  uint8_t buf[8];
  EXPECT_EQ(r.ReadFile("SUB\\INNER.BIN", buf, sizeof buf), 3u);
  EXPECT_EQ(0, std::memcmp(buf, "abc", 3));
}

TEST(Iso9660Damaged, ReadFileStopsAtTheEndOfTheImage) {
  TempDir dir;
  ISOReader r;
  // 24 sectors: a file at LBA 20 claiming ten sectors has four.
  ASSERT_TRUE(open_volume(dir, iso_tiny_volume(iso_dir_record("BIG.DAT;1", 20, 10 * 2048, false), 2048, "V"), &r));
  // The buffer has room for all ten claimed sectors, so only the end of the image can limit the
  // read.
  Bytes buf(10 * 2048);
  EXPECT_EQ(r.ReadFile("BIG.DAT", buf.data(), buf.size()), 4u * 2048);
}

TEST(Iso9660Record, ParseDirectoryRecord) {
  ISOFileEntry e;
  // Filled beforehand to see what a refused record leaves behind.
  e.name = "untouched";
  Bytes rec = iso_dir_record("X;1", 7, 9, true);
  // The fixed part is 33 bytes, identifier length included. A record of 32 is refused before any
  // field is taken.
  rec[0] = 32;
  EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec.data(), rec.size(), e));
  EXPECT_EQ(e.name, "untouched");
  EXPECT_EQ(e.lba, 0u);
  rec = iso_dir_record("X;1", 7, 9, true);
  // Byte 32 is the identifier's length. A record without an identifier is refused too, but later,
  // so the entry has already changed; a caller must not use it after a false return.
  rec[32] = 0;
  EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec.data(), rec.size(), e));
  EXPECT_EQ(e.lba, 7u);  // the fixed fields are taken before the identifier is checked
  EXPECT_EQ(e.size, 9u);
  EXPECT_TRUE(e.directory);
  // An identifier of the single byte 0 means the directory itself and 1 its parent. The string is
  // built with a count because a literal "\0" would convert to an empty one.
  rec = iso_dir_record(std::string(1, '\0'), 1, 2, true);
  ASSERT_TRUE(ISOReader::ParseDirectoryRecord(rec.data(), rec.size(), e));
  EXPECT_EQ(e.name, ".");
  rec = iso_dir_record(std::string(1, '\1'), 1, 2, true);
  ASSERT_TRUE(ISOReader::ParseDirectoryRecord(rec.data(), rec.size(), e));
  EXPECT_EQ(e.name, "..");
  rec = iso_dir_record("NAME.EXT;1", 1, 2, false);
  EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec.data(), 32, e));  // buffer too short
  // 36 bytes less the 33 fixed ones leave three for the name.
  ASSERT_TRUE(ISOReader::ParseDirectoryRecord(rec.data(), 36, e));   // buffer cuts the identifier
  EXPECT_EQ(e.name, "NAM");
  // The number stored twice, low byte first and then high byte first. The halves agree, so this
  // check does not show which one is read.
  const uint8_t both[8] = {0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(ISOReader::Read733(both), 0x12345678u);
}

}  // namespace
