// Disc identity: the volume descriptor in raw, cooked and CHD forms, the
// boot serial grammar with its raw-scan fallback, regions, the serial match,
// CRC-32 (and its read errors), the TOC text and fingerprint, and the
// netplay disc expectation with its five messages.
#include "disc/disc_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "chd_writer.h"
#include "disc/crc32.h"
#include "disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using disc_fixture::Bytes;
using disc_fixture::TempDir;
using disc_fixture::write_file;
using disc_fixture::write_text;
using VandroselV4::DiscIdentity;
using VandroselV4::identify_disc;
using VandroselV4::NetplayDiscExpect;

/* A 24-sector cooked volume; with cnf, a root file SYSTEM.CNF (sector 20)
** holding it; extra goes to sector 22 (outside every file). */
Bytes tiny_disc(const char* cnf, const std::string& extra = "", const std::string& volume_id = "GLIMMER") {
  // The record gives the file exactly strlen(cnf) bytes, so the end of the text is also the end of
  // SYSTEM.CNF. The grammar case with "cdrom:" at the last byte depends on that. With a null cnf
  // the root gets no record at all, and sector 20 keeps what iso_tiny_volume put there.
  Bytes records;
  if (cnf != nullptr) records = disc_fixture::iso_dir_record("SYSTEM.CNF;1", 20, static_cast<uint32_t>(std::strlen(cnf)), false);
  Bytes img = disc_fixture::iso_tiny_volume(records, 2048, volume_id);
  if (cnf != nullptr) std::memcpy(img.data() + 20 * 2048, cnf, std::strlen(cnf));
  // Nothing here checks lengths. Sector 22 starts at byte 45,056 of a 49,152-byte image, so extra
  // may hold at most 4,096 bytes, and a cnf longer than that would run from sector 20 into the
  // extra text.
  std::memcpy(img.data() + 22 * 2048, extra.data(), extra.size());
  return img;
}

// Shorthand for the tests that expect no CRC-32 and set no netplay requirement: crc asks for the
// checksum pass, but with the expected value switched off crc_matches stays false even when the
// pass succeeds.
DiscIdentity identify(const fs::path& p, const std::string& serial = "", bool crc = false) {
  return identify_disc(p, serial, 0, false, crc, nullptr);
}

// raw must be made of whole 2,352-byte sectors, because it becomes a single MODE2_RAW track; a
// cooked image has to go through raw_from_cooked first.
Bytes chd_of_raw(const Bytes& raw, disc_fixture::ChdCodec codec = disc_fixture::ChdCodec::Zlib) {
  return disc_fixture::write_chd(disc_fixture::chd_from_tracks({disc_fixture::ChdTrack{"MODE2_RAW", raw}}, codec));
}

TEST(DiscIdentityForms, RawCookedAndChdOfOneDiscAgree) {
  // The tree is turned into an image by an external program, so a machine without it skips this
  // test instead of failing it. The other tests build their volumes in memory.
  if (!disc_fixture::have_genisoimage()) GTEST_SKIP() << "genisoimage is not installed";
  TempDir dir;
  disc_fixture::write_game_tree(dir / "tree");
  ASSERT_EQ(disc_fixture::make_iso(dir / "tree", dir / "game.iso", "GLIMMERFALL"), "");
  const Bytes cooked = disc_fixture::read_file(dir / "game.iso");
  const Bytes raw = disc_fixture::raw_from_cooked(cooked);
  write_file(dir / "game.bin", raw);
  write_file(dir / "game.chd", chd_of_raw(raw));

  for (const char* name : {"game.iso", "game.bin", "game.chd"}) {
    SCOPED_TRACE(name);
    // The three forms get the same request, so a difference in any field below comes from how the
    // form is read, not from what was asked.
    const DiscIdentity id = identify(dir / name, "slus-12345", true);
    EXPECT_TRUE(id.readable);
    EXPECT_TRUE(id.iso9660_found);
    EXPECT_EQ(id.volume_id, "GLIMMERFALL");
    EXPECT_EQ(id.boot_serial, "SLUS-12345");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_TRUE(id.serial_expected);
    EXPECT_TRUE(id.serial_matches);  // expected serial in lower case
    EXPECT_TRUE(id.toc_available);
    EXPECT_EQ(id.tracks, 1);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_FALSE(id.crc_matches);  // no CRC-32 was expected
    EXPECT_EQ(id.error, "");
  }
  // The CRC-32 over a CHD's raw sectors is the CRC-32 of the .bin it holds.
  EXPECT_EQ(identify(dir / "game.chd", "", true).crc32, crc32_compute(raw.data(), raw.size()));
  EXPECT_EQ(identify(dir / "game.bin", "", true).crc32, crc32_compute(raw.data(), raw.size()));
  // The .iso has 2,048-byte sectors, so its checksum covers the cooked bytes and is compared with
  // a different buffer from the other two forms.
  EXPECT_EQ(identify(dir / "game.iso", "", true).crc32, crc32_compute(cooked.data(), cooked.size()));
}

TEST(DiscIdentityForms, DescriptorProbesAndSmallFiles) {
  const Bytes cooked = tiny_disc("BOOT = cdrom:\\SLES_012.34;1\r\n");
  const Bytes raw = disc_fixture::raw_from_cooked(cooked);
  // The cooked descriptor fills sector 16, which is bytes 32,768 to 34,815. A file of 34,816 bytes
  // therefore just holds it, and one byte less cuts off its end. In the raw form the same sector's
  // user data starts at 16 * 2352 + 24 = 37,656.
  Bytes cut_34815(cooked.begin(), cooked.begin() + 34815);
  Bytes cut_34816(cooked.begin(), cooked.begin() + 34816);
  const struct {
    const char* why;
    Bytes bytes;
    bool found;
    const char* region;  // the disc's serial's, else the expected one's
  } cases[] = {
      {"raw: descriptor at 37,656", raw, true, "PAL"},
      {"cooked: descriptor at 32,768", cooked, true, "PAL"},
      {"34,816 bytes hold the cooked descriptor (SYSTEM.CNF cut off)", cut_34816, true, "NTSC-U"},
      {"34,815 bytes are too small", cut_34815, false, "NTSC-U"},
      {"a 5-byte file", Bytes(5, 1), false, "NTSC-U"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_file(dir / "game.bin", c.bytes);
    // The expected serial is American and the disc's own is European, so the region tells which
    // was used. In the 34,816-byte file SYSTEM.CNF would start at 20 * 2048 = 40,960, past the
    // end, so the descriptor is found but the region has to come from SCUS-94455.
    const DiscIdentity id = identify(dir / "game.bin", "SCUS-94455");
    // This holds even for the 5-byte file: readable means the file could be read, and
    // iso9660_found says separately whether it holds a volume.
    EXPECT_TRUE(id.readable);
    EXPECT_EQ(id.iso9660_found, c.found);
    EXPECT_EQ(id.region, c.region);
    if (c.found) {
      EXPECT_EQ(id.volume_id, "GLIMMER");
    } else {
      EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
      EXPECT_EQ(id.volume_id, "");
    }
  }
}

TEST(DiscIdentitySerial, SystemCnfGrammar) {
  // Placed after "cdrom:", this folder and its two backslashes take 26 bytes. A token of 33 bytes
  // then ends inside ABCD_123.45, before nine letters and digits have been collected.
  const std::string long_dir(24, 'A');
  const struct {
    const char* why;
    std::string cnf;
    const char* serial;
  } cases[] = {
      {"BOOT with backslash and version", "BOOT = cdrom:\\ABCD_123.45;1\r\n", "ABCD-12345"},
      {"no separator, dashed", "BOOT=cdrom:ABCD-123.45\n", "ABCD-12345"},
      {"capitals, doubled slashes, a folder, lower-case name", "boot = CDROM:\\\\DIR\\abcd_123.45;1\n", "ABCD-12345"},
      {"forward slashes", "BOOT=cdrom:/DIR/SCPS_100.01;1\n", "SCPS-10001"},
      {"eight letters and digits", "BOOT=cdrom:ABCD1234\n", ""},
      {"a digit in fourth place", "BOOT=cdrom:AB1D12345\n", ""},
      {"cdrom0: does not match", "BOOT=cdrom0:\\ABCD_123.45;1\n", ""},
      {"first token unusable, second usable", "BOOT=cdrom:\\XX;1\r\nEXE=cdrom:\\SLED_987.65;1\r\n", "SLED-98765"},
      {"any line may supply it", "TCB=4\nFOO = cdrom:ABCD_111.22\n", "ABCD-11122"},
      {"the token stops after 33 bytes", "BOOT=cdrom:\\" + long_dir + "\\ABCD_123.45;1\n", ""},
      {"an occurrence ending at the last byte is not considered", "BOOT=cdrom:", ""},
      {"extra characters after the ninth are ignored", "BOOT=cdrom:ABCD_123.456X;1\n", "ABCD-12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    write_file(dir / "game.iso", tiny_disc(c.cnf.c_str()));
    // No serial is expected here, so boot_serial can come only from the disc's own text.
    const DiscIdentity id = identify(dir / "game.iso");
    EXPECT_TRUE(id.iso9660_found);
    EXPECT_EQ(id.boot_serial, c.serial);
  }
}

TEST(DiscIdentitySerial, RawScanFallbackAndMatching) {
  TempDir dir;
  // No SYSTEM.CNF; the text sits in a sector outside every file.
  write_file(dir / "scan.iso", tiny_disc(nullptr, "xx cdrom:\\ABCD_123.45;1 yy"));
  // The volume has no SYSTEM.CNF record, so the serial has to come from the scan over the raw
  // data, which reaches sector 22 although no file covers it.
  DiscIdentity id = identify(dir / "scan.iso", "ABCD-12345");
  EXPECT_EQ(id.boot_serial, "ABCD-12345");
  EXPECT_TRUE(id.serial_matches);

  // No serial can be derived, but the file-name form is in the data.
  write_file(dir / "form.iso", tiny_disc("BOOT=cdrom0:\\ABCD_123.45;1\n"));
  // "cdrom0:" does not fit the grammar, so there is no derived serial to compare. The match comes
  // from rewriting the expected serial as a file name, abcd-12345 to ABCD_123.45, and finding that
  // text on the disc.
  id = identify(dir / "form.iso", "abcd-12345");
  EXPECT_EQ(id.boot_serial, "");
  EXPECT_TRUE(id.serial_matches);
  EXPECT_EQ(id.region, "");  // ABCD is no listed prefix
  // One digit off is enough to fail: ABCD_123.46 occurs nowhere in the image.
  EXPECT_FALSE(identify(dir / "form.iso", "ABCD-12346").serial_matches);

  // Without an expected serial nothing is matched; the region is the disc's.
  write_file(dir / "pal.iso", tiny_disc("BOOT=cdrom:\\SLES_000.01;1\n"));
  id = identify(dir / "pal.iso");
  EXPECT_FALSE(id.serial_expected);
  EXPECT_FALSE(id.serial_matches);
  EXPECT_EQ(id.region, "PAL");
}

TEST(DiscIdentitySerial, RegionByPrefix) {
  // A disc without a serial takes its region from the expected serial.
  TempDir dir;
  // One image without a serial serves the whole table, so the prefix of the expected serial alone
  // decides the region.
  write_file(dir / "game.iso", tiny_disc(nullptr));
  // The prefix is the first four characters, compared without regard to case, as the sles row
  // shows. ABCD is not a listed prefix, and SLU is too short to have one.
  const struct {
    const char* serial;
    const char* region;
  } cases[] = {
      {"SCUS-94455", "NTSC-U"}, {"SLUS-00001", "NTSC-U"}, {"LSP9-12345", "NTSC-U"}, {"SCES-00001", "PAL"},
      {"SLES-00001", "PAL"},    {"SCED-00001", "PAL"},    {"SLED-00001", "PAL"},    {"SCPS-10001", "NTSC-J"},
      {"SLPS-00001", "NTSC-J"}, {"SLPM-86001", "NTSC-J"}, {"SCPM-00001", "NTSC-J"}, {"ESPM-00001", "NTSC-J"},
      {"sles-00001", "PAL"},    {"ABCD-12345", ""},       {"SLU", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(identify(dir / "game.iso", c.serial).region, c.region);
  }
}

/* A stream whose reads fail (not at their end) after `good` bytes. */
class FailingBuf : public std::streambuf {
 public:
  // The get area covers exactly the good bytes, so reads succeed until they are used up and the
  // next one has to call underflow. The stream buffer points into data_, which therefore must not
  // be resized afterwards.
  explicit FailingBuf(size_t good) : data_(good, 'x') { setg(data_.data(), data_.data(), data_.data() + good); }

 protected:
  // Returning eof here would look like a normal end of data. An exception thrown from the buffer
  // is caught by std::istream, which sets badbit instead, and that is how a reader can tell the
  // two endings apart.
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::vector<char> data_;
};

TEST(DiscIdentityCrc, EndOfDataIsToldFromAReadError) {
  std::istringstream whole(std::string(3u << 20, 'x'));
  // The values put in crc before the calls differ from the results expected on success, so a call
  // that returned true without storing anything would be noticed.
  uint32_t crc = 1;
  ASSERT_TRUE(VandroselV4::crc32_of_stream(whole, &crc));
  const std::string x(3u << 20, 'x');
  EXPECT_EQ(crc, crc32_compute(x.data(), x.size()));

  FailingBuf buf(1000);
  std::istream broken(&buf);
  crc = 7;
  EXPECT_FALSE(VandroselV4::crc32_of_stream(broken, &crc));
  // A failed pass leaves the caller's variable as it was; the checksum of the 1,000 bytes that did
  // arrive is not handed out.
  EXPECT_EQ(crc, 7u);

  // Empty input is a success, not an error: the CRC-32 of no bytes is 0, and it replaces the 7
  // left from the failed call.
  std::istringstream empty("");
  ASSERT_TRUE(VandroselV4::crc32_of_stream(empty, &crc));
  EXPECT_EQ(crc, 0u);
}

TEST(DiscIdentityCrc, ExpectedCrc) {
  TempDir dir;
  const Bytes img = tiny_disc("BOOT=cdrom:\\SLUS_000.01;1\n");
  write_file(dir / "game.iso", img);
  const uint32_t crc = crc32_compute(img.data(), img.size());
  // The expected CRC-32 is a value plus a flag, because 0 is itself a possible checksum. The
  // second flag asks for the pass over the file; without it, as in the last call, even the right
  // expected value gives no match.
  DiscIdentity id = identify_disc(dir / "game.iso", "", crc, true, true, nullptr);
  EXPECT_TRUE(id.crc_expected && id.crc_computed && id.crc_matches);
  id = identify_disc(dir / "game.iso", "", crc ^ 1, true, true, nullptr);
  EXPECT_TRUE(id.crc_computed);
  EXPECT_FALSE(id.crc_matches);
  id = identify_disc(dir / "game.iso", "", crc, true, false, nullptr);  // no pass asked for
  EXPECT_FALSE(id.crc_computed);
  EXPECT_FALSE(id.crc_matches);
  EXPECT_EQ(id.crc32, 0u);
}

TEST(DiscIdentityChd, FailuresOfTheChdPath) {
  TempDir dir;
  // Not a CHD at all.
  write_file(dir / "bad.chd", Bytes(4096, 0x11));
  DiscIdentity id = identify(dir / "bad.chd", "SLUS-00001");
  EXPECT_FALSE(id.readable);
  EXPECT_FALSE(id.toc_available);
  EXPECT_EQ(id.error, "Could not open or decode the CHD disc image.");
  EXPECT_EQ(id.region, "");

  // A CHD without a file system.
  write_file(dir / "nofs.chd", chd_of_raw(disc_fixture::raw_pattern(40)));
  id = identify(dir / "nofs.chd", "SLES-00001");
  EXPECT_TRUE(id.readable);
  EXPECT_FALSE(id.iso9660_found);
  EXPECT_EQ(id.error, "No ISO9660 CD001 header was found in the CHD data track.");
  EXPECT_EQ(id.region, "PAL");

  // A damaged hunk: the scan and the CRC-32 pass fail; the CRC is not
  // reported.
  const Bytes raw = disc_fixture::raw_from_cooked(tiny_disc("BOOT=cdrom:\\SLUS_000.01;1\n"));
  disc_fixture::ChdLayout layout;
  Bytes file = disc_fixture::write_chd(
      disc_fixture::chd_from_tracks({disc_fixture::ChdTrack{"MODE2_RAW", raw}}, disc_fixture::ChdCodec::Zlib), &layout);
  // 24 sectors at 8 to a hunk make three hunks: 0 to 7, 8 to 15 and 16 to 23. The descriptor (16)
  // and SYSTEM.CNF (20) are both in the last one, so damage to the first leaves the identity
  // readable and breaks just the passes that go over the whole track.
  ASSERT_EQ(layout.hunk_offsets.size(), 3u);
  file[layout.hunk_offsets[0] + layout.hunk_lengths[0] / 2] ^= 0x55;  // sectors 0..7
  write_file(dir / "hurt.chd", file);
  // Both passes fail on this file but there is one error field, and the message of the CRC-32 pass
  // is the one that remains. The second call leaves that pass out, which lets the message of the
  // scan show.
  id = identify(dir / "hurt.chd", "", true);
  EXPECT_TRUE(id.iso9660_found);
  EXPECT_EQ(id.boot_serial, "SLUS-00001");  // SYSTEM.CNF lies beyond the damage
  EXPECT_FALSE(id.crc_computed);
  EXPECT_EQ(id.error, "The CHD opened, but a raw sector could not be decoded.");
  id = identify(dir / "hurt.chd", "", false);
  EXPECT_EQ(id.error, "The CHD header is present, but its data track could not be scanned.");
  EXPECT_EQ(id.region, "NTSC-U");
}

//---- TOC text and fingerprint ----------------------------------------------

struct ThreeTrack {
  TempDir dir;
  fs::path cue;
  // Builds the disc whose layout the tests count on. Track 1 has 24 sectors, LBA 0 to 23. Track
  // 2's file starts at 24 with its pregap stored in it, so INDEX 01 at two seconds (150 frames)
  // gives 24 + 150 = 174, and its 200 sectors end at 224. Track 3's pregap is not in its file: it
  // takes LBA 224 to 373, the audio starts at 374, and 50 sectors later comes the lead-out at 424.
  explicit ThreeTrack(const std::string& index2 = "00:02:00", const std::string& pregap3 = "00:02:00") {
    write_file(dir / "game.bin", disc_fixture::raw_from_cooked(tiny_disc("BOOT=cdrom:\\SLUS_000.01;1\n")));
    write_file(dir / "a.bin", disc_fixture::pcm_audio(200, 1));
    write_file(dir / "b.bin", disc_fixture::pcm_audio(50, 2));
    cue = dir / "game.cue";
    write_text(cue,
               "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"a.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 " + index2 + "\n"
               "FILE \"b.bin\" BINARY\n  TRACK 03 AUDIO\n    PREGAP " + pregap3 + "\n    INDEX 01 00:00:00\n");
  }
};

TEST(DiscIdentityToc, OneTrackTextAndFingerprint) {
  // "vandrosel-toc-v1\ntracks=1\nleadout=24\nt=1,a=0,start=0,pregap=0\n"
  TempDir dir;
  write_file(dir / "game.iso", tiny_disc(nullptr));
  const DiscIdentity id = identify(dir / "game.iso");
  EXPECT_TRUE(id.toc_available);
  EXPECT_EQ(id.tracks, 1);
  EXPECT_EQ(id.leadout_lba, 24u);
  EXPECT_EQ(id.toc_fingerprint, "a3202c02857ed35bd575a05b354796a6bae9e0176c34ff798409f6193034fbde");
  // The same disc as a CHD has the same table of contents.
  write_file(dir / "game.chd", chd_of_raw(disc_fixture::raw_from_cooked(tiny_disc(nullptr))));
  // The table of contents counts sectors, not bytes, so 24 sectors of 2,352 bytes in a CHD and 24
  // of 2,048 in an .iso give the same text and the same fingerprint.
  EXPECT_EQ(identify(dir / "game.chd").toc_fingerprint, id.toc_fingerprint);
}

TEST(DiscIdentityToc, ThreeTrackTextAndFingerprint) {
  // "vandrosel-toc-v1\ntracks=3\nleadout=424\nt=1,a=0,start=0,pregap=0\n"
  // "t=2,a=1,start=174,pregap=24\nt=3,a=1,start=374,pregap=224\n"
  ThreeTrack disc;
  const DiscIdentity id = identify(disc.cue);
  EXPECT_TRUE(id.uses_cue);
  EXPECT_EQ(id.tracks, 3);
  EXPECT_EQ(id.leadout_lba, 424u);
  EXPECT_EQ(id.boot_serial, "SLUS-00001");
  EXPECT_EQ(id.toc_fingerprint, "fe2d1b4bf55e68fa12ec2298cbf270f6626dba6ba625612523fc03d93f1c6b98");

  // Any LBA that moves changes the fingerprint.
  ThreeTrack start_moved("00:02:01");
  // One frame more of unstored pregap lengthens the disc itself: track 3 starts at 375 instead of
  // 374 and the lead-out moves to 425.
  ThreeTrack pregap_moved("00:02:00", "00:02:01");
  const std::string a = identify(start_moved.cue).toc_fingerprint;
  const std::string b = identify(pregap_moved.cue).toc_fingerprint;
  // The length is checked because a failed open would also give a fingerprint different from the
  // first one.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, id.toc_fingerprint);
  EXPECT_NE(b, id.toc_fingerprint);
  EXPECT_NE(a, b);
}

//---- netplay expectation ----------------------------------------------------

TEST(DiscIdentityNetplay, MessagesInOrder) {
  DiscIdentity good;
  good.toc_available = true;
  good.uses_cue = true;
  good.tracks = 3;
  good.leadout_lba = 424;
  good.toc_fingerprint = "ab";
  // In order: whether a cue sheet is required, the track count, whether the lead-out is checked,
  // its LBA, and the fingerprint. They agree with good in every field, so a row fails only through
  // what it spoils.
  NetplayDiscExpect all{true, 3, true, 424, "ab"};

  const struct {
    const char* why;
    // The rows are lambdas without captures, which convert to a plain function pointer. The
    // expectation is passed as well, so that the last row can relax it instead of spoiling the
    // disc.
    void (*spoil)(DiscIdentity&, NetplayDiscExpect&);
    const char* error;
  } cases[] = {
      {"all satisfied", [](DiscIdentity&, NetplayDiscExpect&) {}, ""},
      {"no TOC", [](DiscIdentity& d, NetplayDiscExpect&) { d.toc_available = false; d.tracks = 1; },
       "Disc TOC could not be opened for netplay."},
      {"bare image", [](DiscIdentity& d, NetplayDiscExpect&) { d.uses_cue = false; },
       "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
      {"cue fallback", [](DiscIdentity& d, NetplayDiscExpect&) { d.cue_fallback = true; },
       "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
      {"track count", [](DiscIdentity& d, NetplayDiscExpect&) { d.tracks = 1; },
       "Disc has 1 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
      {"lead-out", [](DiscIdentity& d, NetplayDiscExpect&) { d.leadout_lba = 4000000000u; },
       "Disc lead-out LBA 4000000000 != required 424."},
      {"fingerprint", [](DiscIdentity& d, NetplayDiscExpect&) { d.toc_fingerprint = "abc"; },
       "Disc TOC fingerprint does not match this build's required dump."},
      {"earliest failure wins", [](DiscIdentity& d, NetplayDiscExpect&) { d.tracks = 2; d.toc_fingerprint = "x"; },
       "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
      {"checks switched off",
       [](DiscIdentity& d, NetplayDiscExpect& e) {
         // These values would fail the cue, track count and lead-out checks. The row passes
         // because the replaced expectation has false, 0 and false for them; the 424 beside the
         // second false is ignored.
         d.uses_cue = false;
         d.tracks = 9;
         d.leadout_lba = 1;
         d.toc_fingerprint = "zz";
         e = NetplayDiscExpect{false, 0, false, 424, ""};
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Fresh copies keep the damage of one row out of the next.
    DiscIdentity d = good;
    NetplayDiscExpect e = all;
    c.spoil(d, e);
    // Old results are planted first: a pass has to set the flag and clear the message, and a
    // failure has to replace the message.
    d.netplay_ok = false;
    d.netplay_error = "stale";
    VandroselV4::apply_netplay_disc_expect(d, e);
    EXPECT_EQ(d.netplay_ok, std::string(c.error).empty());
    // The exact text matters here. The lead-out row uses 4,000,000,000, above the signed 32-bit
    // limit of 2,147,483,647, so it matches only if the LBA is printed as unsigned.
    EXPECT_EQ(d.netplay_error, c.error);
  }
}

TEST(DiscIdentityNetplay, AppliedOnEveryPath) {
  ThreeTrack disc;
  // The fingerprint is taken from a first pass without an expectation, so this test checks that
  // the expectation is applied, not the value of the hash.
  const std::string fp = identify(disc.cue).toc_fingerprint;
  NetplayDiscExpect expect{true, 3, true, 424, fp};
  EXPECT_TRUE(identify_disc(disc.cue, "", 0, false, false, &expect).netplay_ok);

  // A bare track image whose cue sheet is gone fails with the full-cue text
  // even though its fingerprint would match a one-track expectation.
  TempDir dir;
  write_file(dir / "lone.bin", disc_fixture::raw_from_cooked(tiny_disc(nullptr)));
  // The track count of 0 and the false flag switch those checks off, and the fingerprint is the
  // file's own, which leaves the cue requirement as the one thing that can fail.
  NetplayDiscExpect one{true, 0, false, 0, identify(dir / "lone.bin").toc_fingerprint};
  DiscIdentity id = identify_disc(dir / "lone.bin", "", 0, false, false, &one);
  EXPECT_FALSE(id.netplay_ok);
  EXPECT_EQ(id.netplay_error,
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");

  // An image the reader cannot mount.
  write_file(dir / "empty.bin", {});
  id = identify_disc(dir / "empty.bin", "", 0, false, false, &expect);
  EXPECT_FALSE(id.toc_available);
  EXPECT_EQ(id.tracks, 0);
  EXPECT_EQ(id.leadout_lba, 0u);
  EXPECT_EQ(id.toc_fingerprint, "");
  EXPECT_FALSE(id.netplay_ok);
  EXPECT_EQ(id.netplay_error, "Disc TOC could not be opened for netplay.");
  // error and netplay_error are filled independently: one tells why no volume was found, the other
  // why the disc is unfit for netplay.
  EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
  // Without an expectation, an unopenable image is still not fit for netplay.
  id = identify(dir / "missing.bin");
  EXPECT_FALSE(id.readable);
  EXPECT_FALSE(id.netplay_ok);

  // A CHD is held to the expectation too: a one-track CHD against the
  // three-track requirement.
  write_file(dir / "game.chd", chd_of_raw(disc_fixture::raw_from_cooked(tiny_disc(nullptr))));
  // The CHD would fail on its track count too, but a CHD does not count as a cue sheet and that
  // check comes first.
  id = identify_disc(dir / "game.chd", "", 0, false, false, &expect);
  EXPECT_TRUE(id.toc_available);
  EXPECT_FALSE(id.netplay_ok);
  EXPECT_EQ(id.netplay_error,
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
  // With the cue requirement off, the check reaches the track count, where 1 does not equal 3. The
  // bad.chd call below uses the same expectation and stops earlier, at the missing table of
  // contents.
  NetplayDiscExpect chd_only{false, 3, false, 0, ""};
  EXPECT_EQ(identify_disc(dir / "game.chd", "", 0, false, false, &chd_only).netplay_error,
            "Disc has 1 track(s); netplay requires 3 (use the supported multi-track .cue dump).");
  write_file(dir / "bad.chd", Bytes(100, 0));
  EXPECT_EQ(identify_disc(dir / "bad.chd", "", 0, false, false, &chd_only).netplay_error,
            "Disc TOC could not be opened for netplay.");
}

}  // namespace
