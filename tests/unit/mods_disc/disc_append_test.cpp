// disc_append_test.cpp - data extents and CD-DA tracks appended inside an
// activation window: where they start, the limits at the end of the disc,
// the synthesised raw header, refusals that leave the lists as they were,
// and the drive's view of them through the flat disc interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/iso_reader_c.h"
#include "disc_fixture.h"
#include "disc_test_support.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

using namespace disc_test;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// `count` stored sectors (2336 bytes) with equal subheader copies; byte 8+i
// of sector k is (k * 3 + i) & 0xFF.
Bytes stored_sectors(uint32_t count)
{
    Bytes b(size_t(count) * 2336);
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* s = b.data() + size_t(k) * 2336;
        // Both copies of the subheader are the same four bytes. An append compares them and
        // refuses a sector whose copies differ.
        const uint8_t sub[4] = {1, 0, 0x08, 0};
        std::memcpy(s, sub, 4);
        std::memcpy(s + 4, sub, 4);
        // The 2328 bytes after the two copies fill the sector up to 2336. Neighbouring sectors are
        // shifted by 3 (byte 8 is 0 in sector 0 and 15 in sector 5), so reading the wrong one
        // shows.
        for (uint32_t i = 0; i < 2328; ++i) s[8 + i] = static_cast<uint8_t>(k * 3 + i);
    }
    return b;
}

// A raw image of `sectors` sectors; the first 16 carry the pattern, the
// rest is a sparse tail, so images at the end of the disc cost no space.
fs::path raw_image(const disc_fixture::TempDir& dir, const std::string& name, uint32_t sectors)
{
    const fs::path p = dir / name;
    disc_fixture::write_file(p, disc_fixture::raw_pattern(std::min<uint32_t>(sectors, 16)));
    // Growing the file adds zero bytes without writing them. With 16 sectors or fewer the file
    // already has this size.
    fs::resize_file(p, uint64_t(sectors) * 2352);
    return p;
}

// A cue sheet over one raw file: a data track at 0, then audio tracks
// starting at the given LBAs (INDEX 01 only).
fs::path cue_image(const disc_fixture::TempDir& dir, uint32_t sectors, const std::vector<uint32_t>& audio_starts)
{
    const fs::path bin = raw_image(dir, "multi.bin", sectors);
    std::string cue = "FILE \"multi.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    int n = 2;
    for (const uint32_t lba : audio_starts) {
        char line[96];
        // A cue time is minutes:seconds:frames with 75 frames a second and 4500 a minute, counted
        // from the start of the file without the 150-sector lead. LBA 990 gives 00:13:15.
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02u:%02u:%02u\n", n++, lba / 4500,
                      (lba / 75) % 60, lba % 75);
        cue += line;
    }
    disc_fixture::write_text(dir / "multi.cue", cue);
    return dir / "multi.cue";
}

class DiscAppend : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The record outlives the test body and is not freed here. The append calls work only
        // between begin_activation and the clearing of activating_plugins.
        m = &fresh_record();
        begin_activation(*m);
    }
    RuntimeMods* m = nullptr;
    disc_fixture::TempDir dir;
};

TEST_F(DiscAppend, ExtentsFollowTheImageAndEachOther)
{
    m->disc_path = raw_image(dir, "disc.bin", 40);
    add_resource(*m, "ext", stored_sectors(6));
    // Starting at 7 shows whether the calls really write their results.
    uint32_t first = 7, second = 7;
    ASSERT_EQ(psx_mod_append_disc_extent("ext", 0, 4, &first), 1);
    EXPECT_EQ(first, 40u);
    // The offset counts bytes in the resource, so this takes stored sectors 4 and 5. They land at
    // LBA 44 and 45, behind the first extent's 40 to 43.
    ASSERT_EQ(psx_mod_append_disc_extent("ext", 4 * 2336, 2, &second), 1);
    EXPECT_EQ(second, 44u);
    EXPECT_EQ(mod_runtime_disc_extent_start(), 40u);
    EXPECT_EQ(mod_runtime_disc_sector_count(40), 46u);

    // The drive sees them through the flat interface.
    void* h = iso_open(m->disc_path.string().c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(iso_sector_count(h), 46u);
    // The two extents together make one extra track after the image's own, not one each.
    EXPECT_EQ(iso_track_count(h), 2);
    EXPECT_EQ(iso_track_start_lba(h, 2), 40u);
    Bytes raw(2352), user(2048);
    // The resource holds 2336 bytes a sector, so the first 16 of the 2352 (sync, address, mode)
    // have to be made from the LBA.
    ASSERT_EQ(iso_read_raw_sector(h, 40, raw.data(), 2352), 1);
    const uint8_t header[16] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                0x00, 0x02, 0x40, 0x02};   // LBA 40 + 150 = 00:02:40
    EXPECT_EQ(0, std::memcmp(raw.data(), header, 16));
    const Bytes stored = stored_sectors(6);
    EXPECT_EQ(0, std::memcmp(raw.data() + 16, stored.data(), 2336));
    ASSERT_EQ(iso_read_sector(h, 45, user.data(), 2048), 1);
    // LBA 45 is stored sector 5. The cooked read skips its 8 subheader bytes and returns the 2048
    // after them.
    EXPECT_EQ(0, std::memcmp(user.data(), stored.data() + 5 * 2336 + 8, 2048));
    EXPECT_EQ(iso_read_sector(h, 46, user.data(), 2048), 0) << "past the last extent";
    iso_close(h);
}

TEST_F(DiscAppend, AnExtentMayEndAtLba449850AndTheLastHeaderIsBcd)
{
    m->disc_path = raw_image(dir, "full.bin", 449800);
    add_resource(*m, "ext", stored_sectors(51));
    uint32_t at = 1;
    // 449800 + 51 would end at 449851, one too far. The refusal comes first, so the accepted call
    // below also shows that it used up no space.
    EXPECT_EQ(psx_mod_append_disc_extent("ext", 0, 51, &at), 0);
    EXPECT_EQ(at, 0u);
    ASSERT_EQ(psx_mod_append_disc_extent("ext", 0, 50, &at), 1);
    EXPECT_EQ(at, 449800u);
    Bytes raw(2352);
    ASSERT_EQ(mod_runtime_read_disc_extent(449849, 1, raw.data(), 2352), 1);
    // 449849 + 150 = 449999 frames, which is 99:59:74. Each field is BCD; in plain binary the
    // bytes would be 0x63, 0x3B and 0x4A.
    EXPECT_EQ(raw[12], 0x99);
    EXPECT_EQ(raw[13], 0x59);
    EXPECT_EQ(raw[14], 0x74);
    EXPECT_EQ(raw[15], 0x02);
    EXPECT_EQ(mod_runtime_read_disc_extent(449850, 1, raw.data(), 2352), 0);
}

TEST_F(DiscAppend, RefusedExtentsChangeNothing)
{
    m->disc_path = raw_image(dir, "disc.bin", 40);
    Bytes bad = stored_sectors(3);
    // Byte 6 is the third byte of the second copy and is compared with byte 2. Only the last
    // sector is spoiled, so checking the first one alone would miss it.
    bad[2 * 2336 + 6] ^= 1;   // the third sector's subheader copies differ
    add_resource(*m, "ext", stored_sectors(2));
    add_resource(*m, "bad", bad);
    // In the overflow case 1838600 * 2336 is 4294969600, which cut to 32 bits is 2304. That would
    // seem to fit the 4672-byte resource, so the size has to be worked out in 64 bits.
    const struct { const char* why; const char* name; uint64_t offset; uint32_t count; } cases[] = {
        {"unknown resource", "nope", 0, 1},
        {"empty name", "", 0, 1},
        {"no sectors", "ext", 0, 0},
        {"one sector too many", "ext", 0, 3},
        {"offset past the end", "ext", 2 * 2336 + 1, 1},
        {"count x 2336 past 2^32", "ext", 0, 1838600},
        {"subheader copies differ", "bad", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A refusal must overwrite the 9 with 0, so a caller never keeps an old LBA.
        uint32_t at = 9;
        EXPECT_EQ(psx_mod_append_disc_extent(c.name, c.offset, c.count, &at), 0);
        EXPECT_EQ(at, 0u);
    }
    EXPECT_TRUE(m->disc_extents.empty());
    EXPECT_EQ(psx_mod_append_disc_extent("ext", 0, 1, nullptr), 0);
    // The request below is valid in itself, so the closed window is the only reason left to refuse
    // it.
    m->activating_plugins = false;
    uint32_t at = 9;
    EXPECT_EQ(psx_mod_append_disc_extent("ext", 0, 1, &at), 0) << "outside an activation callback";
    EXPECT_EQ(mod_runtime_disc_extent_start(), 0u);
}

TEST_F(DiscAppend, AnImageWith99TracksRefusesExtents)
{
    std::vector<uint32_t> starts;
    // Tracks 2 to 99 start at 20 to 990, inside the 1000 sectors. With the data track that makes
    // 99, the most a CD can number, and extents need a track of their own.
    for (uint32_t n = 2; n <= 99; ++n) starts.push_back(n * 10);
    m->disc_path = cue_image(dir, 1000, starts);
    add_resource(*m, "ext", stored_sectors(1));
    uint32_t at = 0;
    EXPECT_EQ(psx_mod_append_disc_extent("ext", 0, 1, &at), 0);
}

TEST_F(DiscAppend, NinetyEightTracksInOneCallAndTheViewTheyMake)
{
    m->disc_path = raw_image(dir, "disc.bin", 40);
    add_resource(*m, "pcm", disc_fixture::pcm_audio(98 * 2, 1));
    std::vector<ModCddaTrackSpec> specs(98);
    // A spec is resource name, byte offset, sector count and image track, where 0 means the audio
    // comes from the resource. Spec 97 starts at byte 456288.
    for (uint32_t i = 0; i < 98; ++i) specs[i] = ModCddaTrackSpec{"pcm", uint64_t(i) * 2 * 2352, 2, 0};
    std::vector<uint32_t> starts(98), counts(98);
    ASSERT_EQ(psx_mod_append_cdda_tracks(specs.data(), 98, starts.data(), counts.data()), 1);
    // Added audio begins at 150 and not behind the 40-sector image, so its positions are apart
    // from those of the data extents.
    EXPECT_EQ(starts[0], 150u);
    EXPECT_EQ(starts[97], 150u + 97 * 2);
    EXPECT_EQ(counts[5], 2u);
    uint32_t s = 1, c = 1;
    // The image's data track counts too, so this would be disc track 100.
    EXPECT_EQ(psx_mod_append_cdda_tracks(specs.data(), 1, &s, &c), 0) << "a 99th track";
    EXPECT_EQ(s, 0u);

    void* h = iso_open(m->disc_path.string().c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(iso_cdda_track_count(h), 99);
    EXPECT_EQ(iso_cdda_track_start_lba(h, 1), 0u);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 1), 0);
    EXPECT_EQ(iso_cdda_track_start_lba(h, 2), 150u);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 2), 1);
    EXPECT_EQ(iso_cdda_sector_count(h), 150u + 98 * 2);
    // A track number outside the disc gives 0 and no error. Number 0 has its own meaning: the end
    // of the last track.
    EXPECT_EQ(mod_runtime_cdda_track_start(100), 0u);
    EXPECT_EQ(mod_runtime_cdda_track_start(-1), 0u);
    Bytes sector(2352);
    // 153 is three sectors after 150, the second sector of disc track 3, so it must equal PCM
    // sector 3.
    ASSERT_EQ(iso_read_cdda_sector(h, 153, sector.data(), 2352), 1);
    const Bytes pcm = disc_fixture::pcm_audio(98 * 2, 1);
    EXPECT_EQ(0, std::memcmp(sector.data(), pcm.data() + 3 * 2352, 2352));
    iso_close(h);
}

TEST_F(DiscAppend, AFailingSpecInTheMiddleLeavesTheListAsItWas)
{
    m->disc_path = cue_image(dir, 400, {100});
    add_resource(*m, "pcm", disc_fixture::pcm_audio(4, 2));
    // One track is accepted first, so a failing call has a list it could damage, and the next free
    // start is 151.
    ModCddaTrackSpec one{"pcm", 0, 1, 0};
    uint32_t s0 = 0, c0 = 0;
    ASSERT_EQ(psx_mod_append_cdda_tracks(&one, 1, &s0, &c0), 1);
    // In the short case the resource has 4 sectors and an offset of one leaves 3, while the spec
    // asks for 4. The sheet has just two tracks, data and audio, which makes track 3 the first
    // invalid one.
    const struct { const char* why; ModCddaTrackSpec bad; } cases[] = {
        {"resource with an image track", {"pcm", 0, 1, 2}},
        {"resource too short", {"pcm", 2352, 4, 0}},
        {"image track with an offset", {nullptr, 1, 0, 2}},
        {"image track that is data", {nullptr, 0, 0, 1}},
        {"image track past the last", {nullptr, 0, 0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The good spec in front would already be in the list if specs were stored one by one. All
        // have to be checked before the first is added.
        const ModCddaTrackSpec specs[3] = {{"pcm", 0, 1, 0}, c.bad, {"pcm", 0, 1, 0}};
        uint32_t starts[3] = {7, 7, 7}, counts[3] = {7, 7, 7};
        EXPECT_EQ(psx_mod_append_cdda_tracks(specs, 3, starts, counts), 0);
        // The results of the two good specs are cleared as well.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(starts[i] | counts[i], 0u);
        EXPECT_EQ(m->cdda_tracks.size(), 1u);
    }
    // An image track: its sectors are read raw from the image.
    const ModCddaTrackSpec copy{nullptr, 0, 0, 2};
    uint32_t s = 0, c = 0;
    // An image track is given without a count; its length comes from the sheet, 400 - 100 = 300
    // sectors.
    ASSERT_EQ(psx_mod_append_cdda_tracks(&copy, 1, &s, &c), 1);
    EXPECT_EQ(s, 151u);
    EXPECT_EQ(c, 300u);
    Bytes sector(2352);
    uint32_t from = 0;
    // The result 2 marks a sector that lives in the image, and `from` names it: 100, where the
    // track starts there, plus 5.
    EXPECT_EQ(mod_runtime_read_cdda_sector(151 + 5, sector.data(), 2352, &from), 2);
    EXPECT_EQ(from, 105u);
    EXPECT_EQ(mod_runtime_read_cdda_sector(151 + 300, sector.data(), 2352, &from), 0);
    // A buffer one byte short of a raw sector is refused.
    EXPECT_EQ(mod_runtime_read_cdda_sector(151, sector.data(), 2351, &from), 0);
}

TEST_F(DiscAppend, ATrackMayEndAtLba449849)
{
    m->disc_path = cue_image(dir, 20 + 449699, {20});   // track 2 is 449,699 sectors long
    const ModCddaTrackSpec copy{nullptr, 0, 0, 2};
    uint32_t s = 0, c = 0;
    ASSERT_EQ(psx_mod_append_cdda_tracks(&copy, 1, &s, &c), 1);
    // 150 + 449699 = 449849 is the first LBA after the track, one less than the end allowed for a
    // data extent. Even one more sector is refused below.
    EXPECT_EQ(s + c, 449849u);
    add_resource(*m, "pcm", disc_fixture::pcm_audio(1, 3));
    const ModCddaTrackSpec more{"pcm", 0, 1, 0};
    EXPECT_EQ(psx_mod_append_cdda_tracks(&more, 1, &s, &c), 0);
    // Track 0 asks for the end of the audio, which the refused track did not move.
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 449849u);
}

}  // namespace
