// The drive's flat disc interface: null handles, the track table, and the
// mod runtime's appended sectors, patches and replacement CD-DA tracks.
#include <gtest/gtest.h>

#include <cstring>

#include "cdrom_test_support.h"
#include "disc/iso_reader_c.h"

namespace {

// The fake mod runtime is global, so it is emptied on both sides of each test to keep extents,
// patches or tracks from leaking into the next.
struct IsoReaderC : ::testing::Test {
    TestDiscs discs;
    void SetUp() override { g_test_mod = TestModDisc{}; }
    void TearDown() override { g_test_mod = TestModDisc{}; }
};

// Without a disc the calls must still give usable answers: one track, no sectors, and every read
// refused. The final iso_close has no check of its own; it only has to return.
TEST_F(IsoReaderC, NullHandleAndFailedOpen)
{
    uint8_t buf[2352];
    int valid = 7;
    EXPECT_EQ(iso_open(nullptr), nullptr);
    EXPECT_EQ(iso_open((discs.dir / "missing.cue").string().c_str()), nullptr);
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf, sizeof buf), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, sizeof buf), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &valid), 0);
    EXPECT_EQ(iso_read_cdda_sector(nullptr, 0, buf, sizeof buf), 0);
    EXPECT_EQ(iso_has_subq_replacements(nullptr), 0);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_cdda_track_is_audio(nullptr, 2), 0);
    iso_close(nullptr);
}

TEST_F(IsoReaderC, TrackTableAndReadsOfThreeTrackDisc)
{
    void* h = iso_open(discs.cue.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(iso_track_count(h), 3);
    EXPECT_EQ(iso_cdda_track_count(h), 3);
    EXPECT_EQ(iso_sector_count(h), 424u);
    EXPECT_EQ(iso_cdda_sector_count(h), 424u);
    EXPECT_EQ(iso_cdda_track_start_lba(h, 2), 174u);
    EXPECT_EQ(iso_cdda_track_pregap_lba(h, 2), 24u);
    EXPECT_EQ(iso_cdda_track_start_lba(h, 3), 374u);
    EXPECT_EQ(iso_cdda_track_pregap_lba(h, 3), 224u);
    // A track beyond the table gives 0, which is also where track 1 starts, so the value alone
    // does not signal an error.
    EXPECT_EQ(iso_cdda_track_start_lba(h, 9), 0u);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 1), 0);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 2), 1);

    uint8_t buf[2352];
    ASSERT_EQ(iso_read_sector(h, 5, buf, 2048), 1);
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(buf[100], test_user_byte(5, 100));
    EXPECT_EQ(iso_read_sector(h, 5, buf, 2047), 0);        // too short: refused
    EXPECT_EQ(iso_read_raw_sector(h, 5, buf, 2351), 0);
    ASSERT_EQ(iso_read_raw_sector(h, 5, buf, 2352), 1);
    EXPECT_EQ(buf[15], 2);                                 // Mode 2
    EXPECT_EQ(iso_read_cdda_sector(h, 200, buf, 2352), 1); // an audio sector, read raw
    // The three are the cooked and raw reads of LBA 5 and the audio read of LBA 200. The two reads
    // with short buffers were refused and add nothing.
    EXPECT_EQ(g_test_mod.patches, 3);                      // every successful read is patched

    uint8_t q[12];
    int valid = 0;
    // The filler makes a stray write visible when the 11-byte buffer, one short of a Q frame, is
    // refused.
    std::memset(q, 0xCC, sizeof q);
    EXPECT_EQ(iso_read_subq(h, 5, q, 11, &valid), 0);
    EXPECT_EQ(q[0], 0xCC);                                 // nothing written
    // LBA 180 lies six sectors past the start of track 2 at 174, so it is outside the pregap.
    ASSERT_EQ(iso_read_subq(h, 180, q, 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(q[1], 0x02);                                 // track 2
    iso_close(h);
}

TEST_F(IsoReaderC, AppendedSectorsFormOneMoreDataTrack)
{
    void* h = iso_open(discs.raw_bin.c_str());
    ASSERT_NE(h, nullptr);
    // The extent is set after the image was opened, so the track table and sector count must take
    // it into account when asked, not only at open.
    g_test_mod.extent_start = 300000;
    g_test_mod.extent_end = 300100;
    g_test_mod.patch_xor = 0x01;
    EXPECT_EQ(iso_track_count(h), 2);
    EXPECT_EQ(iso_track_start_lba(h, 2), 300000u);
    EXPECT_EQ(iso_track_pregap_lba(h, 2), 300000u);
    EXPECT_EQ(iso_sector_count(h), 300100u);

    uint8_t q[12];
    int valid = 0;
    ASSERT_EQ(iso_read_subq(h, 300075, q, 12, &valid), 1);
    // LBA 300075 is 75 sectors into the appended track, hence the relative time 00:01:00. The
    // absolute time adds the 150-sector lead: 300225 sectors is 66:43:00, in BCD like the other
    // times.
    const uint8_t want[12] = {0x41, 0x02, 0x01, 0x00, 0x01, 0x00, 0x66, 0x43, 0x00, 0x00, 0x02, 0x1C};
    EXPECT_EQ(0, std::memcmp(q, want, 12));
    EXPECT_EQ(valid, 1);

    // A read inside the appended sectors comes from the mod runtime and is
    // still patched; the image is not asked (it has no sector 300,010).
    uint8_t buf[2048];
    ASSERT_EQ(iso_read_sector(h, 300010, buf, sizeof buf), 1);
    EXPECT_EQ(g_test_mod.extent_reads, 1);
    EXPECT_EQ(buf[0], 0xE5 ^ 0x01);
    EXPECT_EQ(buf[1], 0xE5);
    // LBA 300200 is past the extent's end at 300100 and far past the image's 24 sectors.
    EXPECT_EQ(iso_read_sector(h, 300200, buf, sizeof buf), 0);   // beyond both
    iso_close(h);
}

TEST_F(IsoReaderC, ReplacementCddaTracks)
{
    void* h = iso_open(discs.cue.c_str());
    ASSERT_NE(h, nullptr);
    // The count includes the data track, so starts are needed for tracks 2 to 4 only, with the end
    // in slot 0.
    g_test_mod.cdda_count = 4;   // data track and three appended tracks
    g_test_mod.cdda_start[2] = 1000;
    g_test_mod.cdda_start[3] = 2000;
    g_test_mod.cdda_start[4] = 3000;
    g_test_mod.cdda_start[0] = 4000;
    EXPECT_EQ(iso_cdda_track_count(h), 4);
    // The end of the replacement tracks takes the place of the image's own 424.
    EXPECT_EQ(iso_cdda_sector_count(h), 4000u);
    EXPECT_EQ(iso_cdda_track_start_lba(h, 3), 2000u);
    // A replacement track has no pregap, so both calls give the same LBA.
    EXPECT_EQ(iso_cdda_track_pregap_lba(h, 3), 2000u);
    // Indexed by track number: 0 and 5 lie outside the four tracks and track 1 is data, so only 2
    // to 4 count as audio.
    const int audio[6] = {0, 0, 1, 1, 1, 0};
    for (int t = 0; t <= 5; ++t) EXPECT_EQ(iso_cdda_track_is_audio(h, t), audio[t]) << "track " << t;
    EXPECT_EQ(iso_track_count(h), 3);   // the data view keeps the image's table

    uint8_t buf[2352];
    ASSERT_EQ(iso_read_cdda_sector(h, 1500, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(g_test_mod.patches, 0);   // replacement audio is not patched
    // LBA 10 lies below the first replacement track at 1000, so the read must fail even though the
    // image has a sector there.
    EXPECT_EQ(iso_read_cdda_sector(h, 10, buf, sizeof buf), 0);
    iso_close(h);
}

}  // namespace
