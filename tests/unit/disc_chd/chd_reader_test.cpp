// CHD images through the disc reader: the hunk-size rule, the track
// metadata forms and their faults, pregaps stored or not, the padding of
// tracks to four frames, audio byte order, reads at the edges and a damaged
// hunk, and hostile headers (a metadata link to itself, sizes that would
// have libchdr allocate gigabytes) refused before libchdr reads them.  Every image is written by our CHD writer and decoded by libchdr,
// uncompressed and deflated alike.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "chd_writer.h"
#include "disc/iso_reader.h"
#include "disc_fixture.h"

namespace {

using disc_fixture::Bytes;
using disc_fixture::chd_from_tracks;
using disc_fixture::ChdCodec;
using disc_fixture::ChdImage;
using disc_fixture::ChdLayout;
using disc_fixture::ChdMapDamage;
using disc_fixture::ChdMeta;
using disc_fixture::ChdTrack;
using disc_fixture::kChdTagCHT2;
using disc_fixture::kChdTagCHTR;
using disc_fixture::TempDir;
using disc_fixture::write_chd;
using disc_fixture::write_file;
using PS1::ISOReader;

/* n raw sectors that tell each other apart: sync, a 4-byte tag
** (seed << 24 | index) and a fill derived from it; but every fifth run of
** 8 sectors (one hunk) is noise, so a deflated image holds stored hunks
** beside packed ones. */
Bytes tagged_sectors(uint32_t n, uint32_t seed) {
  Bytes out(size_t{n} * 2352, 0);
  uint32_t noise = 0x12345678u ^ seed;
  for (uint32_t i = 0; i < n; i++) {
    uint8_t* s = out.data() + size_t{i} * 2352;
    if ((i / 8) % 5 == 2) {
      for (size_t k = 0; k < 2352; k++) {
        noise = noise * 1103515245u + 12345u;
        s[k] = static_cast<uint8_t>(noise >> 16);
      }
      continue;
    }
    std::memset(s + 1, 0xFF, 10);
    const uint32_t tag = (seed << 24) | i;
    for (int b = 0; b < 4; b++) s[12 + b] = static_cast<uint8_t>(tag >> (8 * b));
    for (size_t k = 16; k < 2352; k++) s[k] = static_cast<uint8_t>(tag + k / 64);
  }
  return out;
}

const uint8_t* sector(const Bytes& sectors, uint32_t i) { return sectors.data() + size_t{i} * 2352; }

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

std::string put_chd(const TempDir& dir, const ChdImage& image, const char* name = "game.chd",
                    ChdLayout* layout = nullptr) {
  const std::string path = (dir / name).string();
  write_file(path, write_chd(image, layout));
  return path;
}

class ChdCodecs : public testing::TestWithParam<ChdCodec> {};

INSTANTIATE_TEST_SUITE_P(Codecs, ChdCodecs, testing::Values(ChdCodec::None, ChdCodec::Zlib),
                         [](const testing::TestParamInfo<ChdCodec>& i) {
                           return i.param == ChdCodec::None ? std::string("Uncompressed") : std::string("Zlib");
                         });

TEST_P(ChdCodecs, SingleModeTwoRawTrack) {
  TempDir dir;
  const Bytes data = tagged_sectors(1000, 1);
  ChdLayout layout;
  ChdImage image = chd_from_tracks({ChdTrack{"MODE2_RAW", data}}, GetParam());
  // Noise in the subcode of the noise hunks too (the reader never looks at
  // it), so that they do not shrink and are stored as they are.
  uint32_t noise = 99;
  for (size_t f = 0; f < 1000; f++) {
    if ((f / 8) % 5 != 2) continue;
    for (size_t k = 2352; k < disc_fixture::kChdFrameBytes; k++) {
      noise = noise * 1103515245u + 12345u;
      image.frames[f * disc_fixture::kChdFrameBytes + k] = static_cast<uint8_t>(noise >> 16);
    }
  }
  const std::string path = put_chd(dir, image, "game.chd", &layout);
  if (GetParam() == ChdCodec::Zlib) {
    // Both kinds of hunk are in the image: packed ones and stored ones.
    bool packed = false, stored = false;
    for (uint32_t len : layout.hunk_lengths) (len < disc_fixture::kChdHunkBytes ? packed : stored) = true;
    EXPECT_TRUE(packed && stored);
  }

  ISOReader r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_EQ(r.GetSectorCount(), 1000u);
  ASSERT_EQ(r.TrackCount(), 1u);
  EXPECT_EQ(r.TrackStartLBA(1), 0u);
  EXPECT_EQ(r.TrackPregapLBA(1), 0u);
  EXPECT_FALSE(r.TrackIsAudio(1));
  EXPECT_EQ(r.GetBinPath(), path);

  uint8_t raw[2352];
  uint8_t user[2048];
  // Forward, backward and across hunks: the one-hunk cache must follow.
  for (uint32_t lba : {0u, 1u, 7u, 8u, 3u, 500u, 999u, 0u}) {
    SCOPED_TRACE(lba);
    ASSERT_TRUE(r.ReadRawSector(lba, raw));
    EXPECT_EQ(std::memcmp(raw, sector(data, lba), 2352), 0);
    ASSERT_TRUE(r.ReadSector(lba, user));
    EXPECT_EQ(std::memcmp(user, sector(data, lba) + 24, 2048), 0);  // Mode 2: after the subheader
  }
  EXPECT_FALSE(r.ReadRawSector(1000, raw));  // the LBA equal to the sector count
  EXPECT_FALSE(r.ReadSector(1000, user));
  EXPECT_FALSE(r.ReadRawSector(0xFFFFFFFFu, raw));
  EXPECT_FALSE(r.ReadRawSector(0, nullptr));
}

TEST_P(ChdCodecs, AudioTrackWithStoredPregap) {
  TempDir dir;
  const Bytes data = tagged_sectors(1000, 1);
  const Bytes audio = disc_fixture::pcm_audio(150 + 200, 3);  // pregap frames stored in front
  const std::string path = put_chd(
      dir, chd_from_tracks({ChdTrack{"MODE2_RAW", data}, ChdTrack{"AUDIO", audio, 150, "VAUDIO"}}, GetParam()));

  ISOReader r;
  ASSERT_TRUE(r.Open(path));
  ASSERT_EQ(r.TrackCount(), 2u);
  EXPECT_TRUE(r.TrackIsAudio(2));
  EXPECT_EQ(r.TrackPregapLBA(2), 1000u);
  EXPECT_EQ(r.TrackStartLBA(2), 1150u);
  EXPECT_EQ(r.GetSectorCount(), 1350u);

  uint8_t raw[2352];
  for (uint32_t i : {0u, 149u, 150u, 349u}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(r.ReadRawSector(1000 + i, raw));
    // Stored byte-swapped, handed out little-endian as the drive wants it.
    EXPECT_EQ(std::memcmp(raw, sector(audio, i), 2352), 0);
  }
  EXPECT_FALSE(r.ReadRawSector(1350, raw));
}

TEST_P(ChdCodecs, UnstoredPregapReadsAsZeros) {
  TempDir dir;
  const Bytes data = tagged_sectors(1000, 1);
  const Bytes audio = disc_fixture::pcm_audio(200, 5);
  const std::string path = put_chd(
      dir, chd_from_tracks({ChdTrack{"MODE2_RAW", data}, ChdTrack{"AUDIO", audio, 150, "AUDIO"}}, GetParam()));

  ISOReader r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_EQ(r.TrackPregapLBA(2), 1000u);
  EXPECT_EQ(r.TrackStartLBA(2), 1150u);
  EXPECT_EQ(r.GetSectorCount(), 1350u);
  uint8_t raw[2352];
  uint8_t user[2048];
  for (uint32_t lba : {1000u, 1149u}) {
    std::memset(raw, 0xEE, sizeof raw);
    ASSERT_TRUE(r.ReadRawSector(lba, raw));
    EXPECT_TRUE(all_zero(raw, sizeof raw)) << lba;
    ASSERT_TRUE(r.ReadSector(lba, user));
  }
  ASSERT_TRUE(r.ReadRawSector(1150, raw));
  EXPECT_EQ(std::memcmp(raw, sector(audio, 0), 2352), 0);
  ASSERT_TRUE(r.ReadRawSector(1349, raw));
  EXPECT_EQ(std::memcmp(raw, sector(audio, 199), 2352), 0);
}

TEST(ChdLayout, TracksArePaddedToFourFrames) {
  // 1,001 frames of track 1 take 1,004 frames of the image; track 2's first
  // sector is frame 1,004, at LBA 1,001 on the disc.
  TempDir dir;
  const Bytes one = tagged_sectors(1001, 1);
  const Bytes two = tagged_sectors(20, 2);
  const ChdImage image = chd_from_tracks({ChdTrack{"MODE2_RAW", one}, ChdTrack{"MODE2_RAW", two}});
  ASSERT_EQ(image.frames.size(), size_t{1004 + 20} * disc_fixture::kChdFrameBytes);
  const std::string path = put_chd(dir, image);

  ISOReader r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_EQ(r.TrackStartLBA(2), 1001u);
  EXPECT_EQ(r.GetSectorCount(), 1021u);
  uint8_t raw[2352];
  ASSERT_TRUE(r.ReadRawSector(1000, raw));
  EXPECT_EQ(std::memcmp(raw, sector(one, 1000), 2352), 0);
  ASSERT_TRUE(r.ReadRawSector(1001, raw));
  EXPECT_EQ(std::memcmp(raw, sector(two, 0), 2352), 0);
  ASSERT_TRUE(r.ReadRawSector(1020, raw));
  EXPECT_EQ(std::memcmp(raw, sector(two, 19), 2352), 0);
}

TEST(ChdLayout, CookedReadsCutUserDataByTrackMode) {
  TempDir dir;
  const Bytes a = tagged_sectors(4, 1);
  const Bytes b = tagged_sectors(4, 2);
  const Bytes c = tagged_sectors(4, 3);
  const std::string path = put_chd(dir, chd_from_tracks({ChdTrack{"MODE1_RAW", a}, ChdTrack{"MODE1", b},
                                                          ChdTrack{"MODE2_FORM_MIX", c}}));
  ISOReader r;
  ASSERT_TRUE(r.Open(path));
  uint8_t user[2048];
  ASSERT_TRUE(r.ReadSector(0, user));
  EXPECT_EQ(std::memcmp(user, sector(a, 0) + 16, 2048), 0);
  ASSERT_TRUE(r.ReadSector(5, user));
  EXPECT_EQ(std::memcmp(user, sector(b, 1) + 16, 2048), 0);
  ASSERT_TRUE(r.ReadSector(9, user));
  EXPECT_EQ(std::memcmp(user, sector(c, 1) + 24, 2048), 0);
}

TEST(ChdOpen, HunkSizeMustHoldWholeFrames) {
  const Bytes data = tagged_sectors(40, 1);
  const struct {
    uint32_t hunk_bytes;
    bool opens;
  } cases[] = {{19584, true}, {2448, true}, {16384, false}, {4096, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hunk_bytes);
    TempDir dir;
    const std::string path =
        put_chd(dir, chd_from_tracks({ChdTrack{"MODE2_RAW", data}}, ChdCodec::None, c.hunk_bytes));
    ISOReader r;
    ASSERT_EQ(r.Open(path), c.opens);
    EXPECT_EQ(r.IsOpen(), c.opens);
    EXPECT_EQ(r.GetSectorCount(), c.opens ? 40u : 0u);
    EXPECT_EQ(r.TrackCount(), c.opens ? 1u : 0u);
    if (c.opens) {
      uint8_t raw[2352];
      ASSERT_TRUE(r.ReadRawSector(39, raw));
      EXPECT_EQ(std::memcmp(raw, sector(data, 39), 2352), 0);
    }
  }
}

TEST(ChdOpen, TrackMetadataForms) {
  const Bytes frames(8 * disc_fixture::kChdFrameBytes, 0x5A);
  const struct {
    const char* why;
    std::vector<ChdMeta> meta;
    bool opens;
    size_t tracks;
    uint32_t sectors;
  } cases[] = {
      {"CHT2", {{kChdTagCHT2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}},
       true, 1, 8},
      {"older CHTR, no pregap fields", {{kChdTagCHTR, "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:8"}}, true, 1, 8},
      {"CHT2 and CHTR counted each by its own index",
       {{kChdTagCHTR, "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:4"},
        {kChdTagCHT2, "TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}},
       true, 1, 4},
      {"tracks 1 and 3: a missing track 2",
       {{kChdTagCHT2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:4 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
        {kChdTagCHT2, "TRACK:3 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}},
       false, 0, 0},
      {"numbering from 2", {{kChdTagCHT2, "TRACK:2 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}},
       false, 0, 0},
      {"unknown TYPE", {{kChdTagCHT2, "TRACK:1 TYPE:MODE2_2336 SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}},
       false, 0, 0},
      {"0 frames", {{kChdTagCHT2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:0 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}},
       false, 0, 0},
      {"negative frames", {{kChdTagCHTR, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:-8"}}, false, 0, 0},
      {"CHT2 cut short", {{kChdTagCHT2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8"}}, false, 0, 0},
      {"not track metadata at all", {{kChdTagCHTR, "GARBAGE"}}, false, 0, 0},
      {"no track metadata", {}, false, 0, 0},
      {"a layout past LBA 0xFFFFFFFF",
       {{kChdTagCHTR, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:2147483647"},
        {kChdTagCHTR, "TRACK:2 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:2147483647"},
        {kChdTagCHTR, "TRACK:3 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:2147483647"}},
       false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ChdImage image;
    image.frames = frames;
    image.metadata = c.meta;
    const std::string path = put_chd(dir, image);
    ISOReader r;
    ASSERT_EQ(r.Open(path), c.opens);
    EXPECT_EQ(r.TrackCount(), c.tracks);
    EXPECT_EQ(r.GetSectorCount(), c.sectors);
    EXPECT_EQ(r.GetBinPath(), c.opens ? path : std::string());
  }
}

TEST(ChdOpen, NinetyNineTracksAtMost) {
  TempDir dir;
  ChdImage image;
  image.frames.assign(100 * 4 * disc_fixture::kChdFrameBytes, 0);
  for (int t = 1; t <= 100; t++)
    image.metadata.push_back(
        ChdMeta{kChdTagCHTR, "TRACK:" + std::to_string(t) + " TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:4"});
  ISOReader r;
  ASSERT_TRUE(r.Open(put_chd(dir, image)));
  EXPECT_EQ(r.TrackCount(), 99u);
  EXPECT_EQ(r.GetSectorCount(), 99u * 4);
}

uint64_t get_be(const Bytes& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

void put_be(Bytes& b, size_t at, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; i--, v >>= 8) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}

/* Runs fn in a child process; false when it has not finished within ms (the
** child is then killed), so a hang fails the test instead of stalling it. */
bool finishes_within(int ms, const std::function<void()>& fn) {
  const pid_t child = fork();
  if (child == 0) {
    fn();
    _exit(0);
  }
  int status = 0;
  for (int waited = 0; waited < ms; waited += 5) {
    if (waitpid(child, &status, WNOHANG) == child) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

TEST(ChdOpen, HostileHeadersAreRefusedBeforeLibchdrReadsThem) {
  // A valid two-track image (header fields of version 5: logical bytes at
  // 32, map offset at 40, metadata offset at 48, hunk bytes at 56), damaged
  // one way per case.
  const ChdImage base = chd_from_tracks({ChdTrack{"MODE2_RAW", tagged_sectors(24, 3)},
                                         ChdTrack{"AUDIO", tagged_sectors(8, 4)}},
                                        ChdCodec::Zlib);
  const uint32_t frame = disc_fixture::kChdFrameBytes;
  const struct {
    const char* why;
    std::function<void(Bytes&)> damage;
    const char* says;   ///< in the refusal, which names the file
  } cases[] = {
      {"a metadata entry of another tag that links to itself",
       [](Bytes& b) {
         const size_t meta = static_cast<size_t>(get_be(b, 48, 8));
         put_be(b, meta, 0x58595A57, 4);        // "XYZW": no track metadata
         put_be(b, meta + 8, meta, 8);          // its next entry is itself
       },
       "metadata chain goes on past 115 entries"},
      {"a metadata link back to the first of two entries",
       [](Bytes& b) {
         const size_t meta = static_cast<size_t>(get_be(b, 48, 8));
         const size_t second = static_cast<size_t>(get_be(b, meta + 8, 8));
         put_be(b, meta, 0x58595A57, 4);
         put_be(b, second, 0x58595A58, 4);
         put_be(b, second + 8, meta, 8);
       },
       "metadata chain goes on past"},
      {"a metadata link outside the file", [](Bytes& b) { put_be(b, 48, b.size() - 8, 8); }, "outside the file"},
      {"a hunk of 800,000 frames (1.96 GB)", [frame](Bytes& b) { put_be(b, 56, uint64_t{frame} * 800000, 4); },
       "hunk size 1958400000 is larger than the 626688 bytes"},
      {"a hunk of 64 frames for 32 frames of data", [frame](Bytes& b) { put_be(b, 56, uint64_t{frame} * 64, 4); },
       "is larger than its 78336 bytes of data need"},
      {"a logical size of a terabyte", [](Bytes& b) { put_be(b, 32, uint64_t{1} << 40, 8); },
       "logical size 1099511627776 is larger than any CD"},
      {"a logical size near 2^64", [](Bytes& b) { put_be(b, 32, ~uint64_t{0} - 7, 8); }, "larger than any CD"},
      {"a compressed map of 3.77 GB", [](Bytes& b) { put_be(b, static_cast<size_t>(get_be(b, 40, 8)), 0xF0000000u, 4); },
       "hunk map does not fit in the file"},
      {"a map offset past the end", [](Bytes& b) { put_be(b, 40, b.size() + 100, 8); },
       "hunk map does not fit in the file"},
      {"a compressor named twice (one decoder state, freed twice on close)",
       [](Bytes& b) { put_be(b, 20, get_be(b, 16, 4), 4); }, "compressor list names \"zlib\" twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    Bytes bytes = write_chd(base);
    c.damage(bytes);
    const std::string path = (dir / "hostile.chd").string();
    write_file(path, bytes);
    EXPECT_TRUE(finishes_within(30000, [&path] {
      ISOReader r;
      (void)r.Open(path);
    })) << "the open did not return";
    ISOReader r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.Open(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("CHD image \"" + path + "\" refused: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.TrackCount(), 0u);
  }

  // At the bounds: a hunk of 32 frames for 32 frames of data, and a chain
  // of 99 tracks with 16 other entries, still open.
  TempDir dir;
  ChdImage wide = base;
  wide.hunk_bytes = 32 * frame;
  ISOReader r;
  ASSERT_TRUE(r.Open(put_chd(dir, wide, "wide.chd")));
  EXPECT_EQ(r.GetSectorCount(), 32u);
  ChdImage many;
  many.frames.assign(99 * 4 * frame, 0);
  for (int t = 1; t <= 99; t++)
    many.metadata.push_back(ChdMeta{kChdTagCHTR, "TRACK:" + std::to_string(t) + " TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:4"});
  for (int k = 0; k < 16; k++) many.metadata.push_back(ChdMeta{0x58595A57, "other"});
  ASSERT_TRUE(r.Open(put_chd(dir, many, "many.chd")));
  EXPECT_EQ(r.TrackCount(), 99u);
}

TEST(ChdOpen, FilesThatAreNoCHDImage) {
  TempDir dir;
  write_file(dir / "bin.chd", disc_fixture::raw_pattern(4));
  Bytes cut = write_chd(chd_from_tracks({ChdTrack{"MODE2_RAW", tagged_sectors(16, 1)}}));
  cut.resize(100);  // inside the header
  write_file(dir / "cut.chd", cut);
  write_file(dir / "empty.chd", {});
  std::filesystem::create_directories(dir / "folder.chd");
  for (const char* name : {"bin.chd", "cut.chd", "empty.chd", "folder.chd", "missing.chd"}) {
    SCOPED_TRACE(name);
    ISOReader r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.Open((dir / name).string()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // failures are results, not messages
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.TrackCount(), 0u);
  }
}

TEST(ChdOpen, ExtensionInCapitalsAndReopening) {
  TempDir dir;
  const Bytes data = tagged_sectors(12, 4);
  const std::string path = put_chd(dir, chd_from_tracks({ChdTrack{"MODE2_RAW", data}}, ChdCodec::Zlib), "GAME.CHD");
  write_file(dir / "plain.bin", data);
  ISOReader r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_EQ(r.GetSectorCount(), 12u);
  // Another image replaces the CHD, and the CHD comes back after it.
  ASSERT_TRUE(r.Open((dir / "plain.bin").string()));
  EXPECT_EQ(r.GetSectorCount(), 12u);
  EXPECT_FALSE(r.Open((dir / "missing.chd").string()));
  EXPECT_EQ(r.GetSectorCount(), 0u);
  ASSERT_TRUE(r.Open(path));
  uint8_t raw[2352];
  ASSERT_TRUE(r.ReadRawSector(11, raw));
  EXPECT_EQ(std::memcmp(raw, sector(data, 11), 2352), 0);
  r.Close();
  EXPECT_FALSE(r.ReadRawSector(11, raw));
  EXPECT_EQ(r.GetSectorCount(), 0u);
}

TEST(ChdReads, DamagedHunkFailsOnlyItsReads) {
  TempDir dir;
  const Bytes data = tagged_sectors(24, 6);  // three hunks
  ChdLayout layout;
  Bytes file = write_chd(chd_from_tracks({ChdTrack{"MODE2_RAW", data}}, ChdCodec::Zlib), &layout);
  ASSERT_EQ(layout.hunk_offsets.size(), 3u);
  file[layout.hunk_offsets[1] + layout.hunk_lengths[1] / 2] ^= 0xFF;  // its CRC no longer checks
  write_file(dir / "game.chd", file);

  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "game.chd").string()));
  uint8_t raw[2352];
  ASSERT_TRUE(r.ReadRawSector(7, raw));
  EXPECT_FALSE(r.ReadRawSector(8, raw));
  EXPECT_FALSE(r.ReadRawSector(9, raw));  // tried again, fails again
  ASSERT_TRUE(r.ReadRawSector(16, raw));  // the hunks around it still read
  EXPECT_EQ(std::memcmp(raw, sector(data, 16), 2352), 0);
  ASSERT_TRUE(r.ReadRawSector(0, raw));
  EXPECT_EQ(std::memcmp(raw, sector(data, 0), 2352), 0);
}

/* Runs fn in a child process: true when it ended normally within ms (a
** crash or a hang is false). */
bool survives(int ms, const std::function<void()>& fn) {
  const pid_t child = fork();
  if (child == 0) {
    fn();
    _exit(0);
  }
  int status = 0;
  for (int waited = 0; waited < ms; waited += 5) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

TEST(ChdReads, DamagedMapEntriesFailTheirReadsWithoutCrashing) {
  // Four hunks of 8 frames; hunk 2 is noise (stored), the others deflate.
  const Bytes data = tagged_sectors(32, 9);
  const struct {
    const char* why;
    ChdMapDamage damage;
    bool reads;   ///< hunk 3 reads, as a copy of hunk 1
  } cases[] = {
      {"a hunk that refers to itself", {3, ChdMapDamage::SelfReference, 3}, false},
      {"a reference forward, past the last hunk", {3, ChdMapDamage::SelfReference, 9}, false},
      {"a reference back to hunk 1: a copy of it", {3, ChdMapDamage::SelfReference, 1}, true},
      {"a compressed length of 16 MB for a 19,584-byte hunk", {3, ChdMapDamage::Length, 0xFFFFFF}, false},
      {"a compressed length just past the hunk", {3, ChdMapDamage::Length, 19585}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ChdImage image = chd_from_tracks({ChdTrack{"MODE2_RAW", data}}, ChdCodec::Zlib);
    image.map_damage = {c.damage};
    const std::string path = put_chd(dir, image);
    ASSERT_TRUE(survives(30000, [&path] {
      ISOReader r;
      uint8_t raw[2352];
      if (r.Open(path)) (void)r.ReadRawSector(24, raw);
    })) << "the read crashed or did not return";
    ISOReader r;
    ASSERT_TRUE(r.Open(path));
    uint8_t raw[2352];
    ASSERT_TRUE(r.ReadRawSector(8, raw)) << "the hunks before stay readable";
    EXPECT_EQ(std::memcmp(raw, sector(data, 8), 2352), 0);
    ASSERT_EQ(r.ReadRawSector(24, raw), c.reads);
    if (c.reads) {
      EXPECT_EQ(std::memcmp(raw, sector(data, 8), 2352), 0);
    }
  }
}

/* A version 4 image, uncompressed: header, map (16 bytes a hunk: u64
** offset, u32 CRC, u24 length, flags holding the kind), the end marker, one
** CHTR entry, then the hunks.  kinds[h] is the map kind of hunk h (2 stored,
** 4 a copy of hunk refs[h], 5 a hunk of a parent image); lengths apply to
** kind 1 (compressed). */
Bytes v4_image(const Bytes& frames, const std::vector<uint8_t>& kinds, const std::vector<uint64_t>& refs,
               uint32_t compressed_length = 0) {
  const uint32_t hunk = 8 * disc_fixture::kChdFrameBytes;
  const size_t hunks = kinds.size();
  const std::string meta = "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:" + std::to_string(hunks * 8);
  const size_t map_at = 108, meta_at = map_at + (hunks + 1) * 16;
  const size_t data_at = meta_at + 16 + meta.size() + 1;
  Bytes b(data_at, 0);
  std::memcpy(b.data(), "MComprHD", 8);
  put_be(b, 8, 108, 4);
  put_be(b, 12, 4, 4);
  put_be(b, 24, hunks, 4);
  put_be(b, 28, uint64_t{hunk} * hunks, 8);
  put_be(b, 36, meta_at, 8);
  put_be(b, 44, hunk, 4);
  for (size_t h = 0; h < hunks; h++) {
    const size_t e = map_at + h * 16;
    put_be(b, e, kinds[h] == 2 || kinds[h] == 1 ? data_at + h * hunk : refs[h], 8);
    put_be(b, e + 12, kinds[h] == 1 ? compressed_length : hunk, 2);
    b[e + 14] = static_cast<uint8_t>((kinds[h] == 1 ? compressed_length : hunk) >> 16);
    b[e + 15] = static_cast<uint8_t>(kinds[h] | 0x10);   // no CRC
  }
  std::memcpy(b.data() + map_at + hunks * 16, "EndOfListCookie", 16);
  put_be(b, meta_at, kChdTagCHTR, 4);
  put_be(b, meta_at + 4, meta.size() + 1, 4);
  std::memcpy(b.data() + meta_at + 16, meta.c_str(), meta.size() + 1);
  b.insert(b.end(), frames.begin(), frames.end());
  b.resize(data_at + hunks * hunk, 0);
  return b;
}

Bytes padded(Bytes b, size_t n) {
  b.resize(b.size() + n, 0);
  return b;
}

TEST(ChdReads, OlderImagesReferencesAreBoundedToo) {
  Bytes frames;
  const Bytes data = tagged_sectors(24, 5);
  for (uint32_t i = 0; i < 24; i++) {
    frames.insert(frames.end(), sector(data, i), sector(data, i) + 2352);
    frames.resize(frames.size() + 96, 0);
  }
  const struct {
    const char* why;
    Bytes image;
    bool reads;
    uint32_t sector;   ///< what LBA 16 then reads as
  } cases[] = {
      {"stored hunks", v4_image(frames, {2, 2, 2}, {0, 0, 0}), true, 16},
      {"hunk 2 a copy of hunk 1", v4_image(frames, {2, 2, 4}, {0, 0, 1}), true, 8},
      {"hunk 2 a copy of itself", v4_image(frames, {2, 2, 4}, {0, 0, 2}), false, 0},
      {"hunk 2 from a parent image that was not given", v4_image(frames, {2, 2, 5}, {0, 0, 2}), false, 0},
      {"hunk 2 compressed, longer than a hunk (the file long enough to hold it)",
       padded(v4_image(frames, {2, 2, 1}, {0, 0, 0}, 30000), 20000), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string path = (dir / "old.chd").string();
    write_file(path, c.image);
    ASSERT_TRUE(survives(30000, [&path] {
      ISOReader r;
      uint8_t raw[2352];
      if (r.Open(path)) (void)r.ReadRawSector(16, raw);
    })) << "the read crashed or did not return";
    ISOReader r;
    ASSERT_TRUE(r.Open(path));
    uint8_t raw[2352];
    ASSERT_TRUE(r.ReadRawSector(8, raw));
    EXPECT_EQ(std::memcmp(raw, sector(data, 8), 2352), 0);
    ASSERT_EQ(r.ReadRawSector(16, raw), c.reads);
    if (c.reads) {
      EXPECT_EQ(std::memcmp(raw, sector(data, c.sector), 2352), 0);
    }
  }
}

TEST(ChdReads, VolumeDescriptorAndSbiCompanion) {
  // The rest of the reader works on a CHD as on any image: a broken SBI
  // file beside it refuses the image.
  TempDir dir;
  const std::string path = put_chd(dir, chd_from_tracks({ChdTrack{"MODE2_RAW", tagged_sectors(20, 1)}}));
  ISOReader r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_EQ(r.GetVolumeID(), "");  // no descriptor at 16: not a failure
  write_file(dir / "game.sbi", Bytes{'S', 'B', 'I', 0, 1});
  EXPECT_FALSE(r.Open(path));
  EXPECT_EQ(r.TrackCount(), 0u);
}

}  // namespace
