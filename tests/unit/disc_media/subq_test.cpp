// Subchannel Q: computed from the track table, replaced from an SBI file.
#include <gtest/gtest.h>

#include <array>

#include "disc/iso_reader.h"
#include "disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using disc_fixture::Bytes;
using disc_fixture::raw_pattern;
using disc_fixture::sbi_add;
using disc_fixture::sbi_header;
using disc_fixture::TempDir;
using disc_fixture::write_file;
using disc_fixture::write_text;
using PS1::ISOReader;
using Q = std::array<uint8_t, 12>;

Q read_q(const ISOReader& r, uint32_t lba, bool* valid) {
  Q q{};
  EXPECT_TRUE(r.ReadSubChannelQ(lba, q.data(), valid));
  return q;
}

// The Q of LBA 0 as an SBI record body (the computed frame without its CRC).
const uint8_t kQ10[10] = {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};

TEST(SubQ, ComputedGoldenFrames) {
  TempDir dir;
  write_file(dir / "game.bin", raw_pattern(16));
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "game.bin").string()));
  bool valid = false;
  EXPECT_EQ(read_q(r, 0, &valid), (Q{0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x20}));
  EXPECT_TRUE(valid);
  const Q q = read_q(r, 4500, &valid);
  EXPECT_EQ(q[3], 0x01);  // relative 01:00:00
  EXPECT_EQ(q[4], 0x00);
  EXPECT_EQ(q[5], 0x00);
  EXPECT_EQ(q[6], 0x01);  // absolute 01:02:00
  EXPECT_EQ(q[7], 0x02);
  EXPECT_EQ(q[8], 0x00);
  EXPECT_EQ(q[9], 0x00);
  EXPECT_FALSE(r.HasSubQReplacements());
  EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
  Q out{};
  EXPECT_FALSE(r.ReadSubChannelQ(0, out.data(), nullptr));
  r.Close();
  EXPECT_FALSE(r.ReadSubChannelQ(0, out.data(), &valid));
}

TEST(SubQ, PregapSectorsReportThePreviousTrack) {
  TempDir dir;
  write_file(dir / "game.bin", {});
  fs::resize_file(dir / "game.bin", 20100ull * 2352);
  write_text(dir / "game.cue",
             "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
             "TRACK 02 AUDIO\nINDEX 00 04:24:50\nINDEX 01 04:26:50\n");
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "game.cue").string()));
  ASSERT_EQ(r.TrackPregapLBA(2), 19850u);
  ASSERT_EQ(r.TrackStartLBA(2), 20000u);
  bool valid = false;
  Q q = read_q(r, 19900, &valid);
  EXPECT_EQ(q[0], 0x41);
  EXPECT_EQ(q[1], 0x01);
  EXPECT_EQ(q[2], 0x01);
  EXPECT_EQ((Q{q[3], q[4], q[5]}), (Q{0x04, 0x25, 0x25}));  // 19,900 sectors into track 1
  q = read_q(r, 20075, &valid);
  EXPECT_EQ(q[0], 0x01);
  EXPECT_EQ(q[1], 0x02);
  EXPECT_EQ((Q{q[3], q[4], q[5]}), (Q{0x00, 0x01, 0x00}));
  EXPECT_EQ((Q{q[6], q[7], q[8]}), (Q{0x04, 0x29, 0x50}));  // 20,225 sectors absolute
}

TEST(SubQ, SbiFiles) {
  auto records = [](std::initializer_list<std::array<uint8_t, 4>> msft) {
    Bytes b = sbi_header();
    for (const auto& r : msft) sbi_add(b, r[0], r[1], r[2], r[3], kQ10);
    return b;
  };
  Bytes three = records({{0x00, 0x02, 0x00, 1}, {0x03, 0x15, 0x20, 1}, {0x70, 0x59, 0x74, 1}});
  Bytes three_and_5 = three;
  three_and_5.insert(three_and_5.end(), 5, 0);
  Bytes bad_magic = three;
  bad_magic[3] = 1;

  const struct {
    const char* why;
    Bytes sbi;  // empty: no SBI file
    bool opens;
    size_t replaced_lba_count;
    const char* fault;  // what OpenError says after the file's name
  } cases[] = {
      {"no SBI file", {}, true, 0, ""},
      {"three records", three, true, 3, ""},
      {"a header alone", sbi_header(), false, 0, "holds its header alone and no sector record."},
      {"a partial record after three", three_and_5, false, 0, "record 4 is cut short (5 of 14 bytes)."},
      {"a wrong header", bad_magic, false, 0, "does not start with the SBI header (the bytes S, B, I and 0)."},
      {"a record at 00:01:74", records({{0x00, 0x01, 0x74, 1}}), false, 0,
       "record 1 names a sector before the disc's first (00:02:00)."},
      {"record type 2", records({{0x00, 0x02, 0x00, 2}}), false, 0, "record 1 is not of type 1 (a whole Q record)."},
      {"a time byte 0x1A", records({{0x00, 0x1A, 0x00, 1}}), false, 0,
       "record 1 has a position that is not a BCD minute, second and frame."},
      {"a time byte 0xA0", records({{0xA0, 0x02, 0x00, 1}}), false, 0,
       "record 1 has a position that is not a BCD minute, second and frame."},
      {"one sector twice", records({{0x00, 0x02, 0x10, 1}, {0x00, 0x02, 0x10, 1}}), false, 0,
       "record 2 lists a sector an earlier record lists already."},
      {"seconds and frames are not range-checked", records({{0x00, 0x99, 0x99, 1}}), true, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_file(dir / "game.bin", raw_pattern(4));
    if (!c.sbi.empty()) write_file(dir / "game.sbi", c.sbi);
    ISOReader r;
    ASSERT_EQ(r.Open((dir / "game.bin").string()), c.opens);
    EXPECT_EQ(r.HasSubQReplacements(), c.replaced_lba_count > 0);
    if (!c.opens) {
      EXPECT_EQ(r.TrackCount(), 0u);
      EXPECT_EQ(r.OpenError(), "The SBI file \"" + (dir / "game.sbi").string() + "\" " + c.fault);
    } else {
      EXPECT_EQ(r.OpenError(), "");
    }
  }
}

// An empty data file is named as such; the reason goes with the next open.
TEST(SubQ, AnEmptyDataFileIsNamed) {
  TempDir dir;
  write_file(dir / "empty.bin", {});
  ISOReader r;
  EXPECT_FALSE(r.Open((dir / "empty.bin").string()));
  EXPECT_EQ(r.OpenError(), "\"" + (dir / "empty.bin").string() + "\" is an empty file (0 bytes): it holds no data track.");
  write_file(dir / "game.bin", raw_pattern(4));
  EXPECT_TRUE(r.Open((dir / "game.bin").string()));
  EXPECT_EQ(r.OpenError(), "");
}

TEST(SubQ, ReplacedSectorsComeBackInvalidWithTheirOwnCrc) {
  TempDir dir;
  write_file(dir / "game.bin", raw_pattern(4));
  Bytes sbi = sbi_header();
  sbi_add(sbi, 0x00, 0x02, 0x00, 1, kQ10);  // LBA 0
  sbi_add(sbi, 0x01, 0x02, 0x00, 1, kQ10);  // LBA 4,500
  write_file(dir / "game.sbi", sbi);
  ISOReader r;
  ASSERT_TRUE(r.Open((dir / "game.bin").string()));
  EXPECT_TRUE(r.HasSubQReplacements());
  bool valid = true;
  EXPECT_EQ(read_q(r, 4500, &valid), (Q{0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0xCF, 0xDF}));
  EXPECT_FALSE(valid);
  read_q(r, 4499, &valid);
  EXPECT_TRUE(valid);
  // Replacements belong to the mounted image only.
  write_file(dir / "other.bin", raw_pattern(4));
  ASSERT_TRUE(r.Open((dir / "other.bin").string()));
  EXPECT_FALSE(r.HasSubQReplacements());
}

TEST(SubQ, CompanionIsNamedAfterTheOpenedPath) {
  Bytes good = sbi_header();
  sbi_add(good, 0x00, 0x02, 0x00, 1, kQ10);
  const Bytes broken = sbi_header();
  const char* cue = "FILE track.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\n";
  const struct {
    const char* why;
    const char* open;
    std::vector<std::pair<std::string, Bytes>> sbis;
    bool folder_sbi;
    bool opens, replaced;
  } cases[] = {
      {"in capitals beside a lower-case image", "game.bin", {{"GAME.SBI", good}}, false, true, true},
      {"a cue sheet's companion is named after the sheet", "game.cue", {{"game.sbi", good}, {"track.sbi", broken}},
       false, true, true},
      {"a data file's companion does not count for the sheet", "game.cue", {{"track.sbi", good}}, false, true, false},
      {"a folder in the companion's place is refused", "game.bin", {}, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_file(dir / "game.bin", raw_pattern(4));
    write_file(dir / "track.bin", raw_pattern(4));
    write_text(dir / "game.cue", cue);
    for (const auto& [name, bytes] : c.sbis) write_file(dir / name, bytes);
    if (c.folder_sbi) fs::create_directories(dir / "game.sbi");
    ISOReader r;
    ASSERT_EQ(r.Open((dir / c.open).string()), c.opens);
    EXPECT_EQ(r.HasSubQReplacements(), c.replaced);
  }
}

}  // namespace
