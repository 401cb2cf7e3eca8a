// CHD images through the disc reader: the hunk-size rule, the track
// metadata forms and their faults, pregaps stored or not, the padding of
// tracks to four frames, audio byte order, reads at the edges and a damaged
// hunk.  Every image is written by our CHD writer and decoded by libchdr,
// uncompressed and deflated alike.
#include <gtest/gtest.h>

#include <cstring>

#include "chd_writer.h"
#include "disc/iso_reader.h"
#include "disc_fixture.h"

namespace {

using disc_fixture::Bytes;
using disc_fixture::chd_from_tracks;
using disc_fixture::ChdCodec;
using disc_fixture::ChdImage;
using disc_fixture::ChdLayout;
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
