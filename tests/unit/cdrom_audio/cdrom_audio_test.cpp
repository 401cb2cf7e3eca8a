// The drive's audio through its ports: XA sectors of a read stream decoded,
// resampled and pushed to the SPU (frame counts, history per stream, filter,
// mute and coding rejections, the volume matrix and its apply bit), and CD-DA
// playback from a cue sheet with a sine track (588 frames a sector, position
// reports, track ends with and without auto-pause, the notice after an
// acknowledge).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom_test_support.h"
#include "disc/cdrom_xa.h"
#include "xa_test_encoder.h"

namespace {

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

struct CdromAudio : ::testing::Test {
    disc_fixture::TempDir dir;
    CdDriver cd;

    void TearDown() override { cdrom_init(nullptr); }

    void run(uint8_t cmd, std::initializer_list<uint8_t> params = {}) { cd.run(cmd, params); }
    void setloc(uint32_t lba)
    {
        const uint32_t a = lba + 150;
        run(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
    }
    // Steps in small slices (CD-DA sets no deadline of its own), acknowledging
    // every response and keeping it.
    std::vector<std::vector<uint8_t>> play_for(uint64_t cycles, std::vector<uint8_t>* types = nullptr)
    {
        std::vector<std::vector<uint8_t>> out;
        const uint64_t end = cd.now() + cycles;
        while (cd.now() < end) {
            cd.step_to(std::min<uint64_t>(end, cd.now() + 16384));
            if (cd.flag() != 0) {
                if (types) types->push_back(cd.flag());
                out.push_back(cd.response());
                cd.ack();
            }
        }
        return out;
    }

    std::string write_xa_disc(const std::vector<std::vector<uint8_t>>& sectors)
    {
        disc_fixture::Bytes all;
        for (const auto& s : sectors) all.insert(all.end(), s.begin(), s.end());
        const auto p = dir / "xa.bin";
        disc_fixture::write_file(p, all);
        return p.string();
    }

    // Starts ReadS at LBA 0 with mode, after the given volume/filter set-up,
    // and steps through n sectors at double speed.
    void stream(const std::string& disc, uint8_t mode, int sectors, void (*setup)(CdDriver&) = nullptr)
    {
        cd.reset(disc.c_str());
        if (setup) setup(cd);
        run(0x0E, {mode});
        setloc(0);
        cd.command(0x1B);
        play_for(451584 + static_cast<uint64_t>(sectors - 1) * 225792 + 1000);
    }

    // Play with its acknowledge taken, and nothing stepped beyond it.
    void play(std::initializer_list<uint8_t> params = {})
    {
        cd.command(0x03, params);
        cd.step_to(cd.now() + 6000);
        ASSERT_EQ(cd.flag(), 3);
        cd.response();
        cd.ack();
    }
};

std::vector<int16_t> decode_chain(const std::vector<uint8_t>& sector, CdXaHistory* l, CdXaHistory* r)
{
    std::vector<int16_t> src(2 * CD_XA_MAX_SOURCE_FRAMES), out(2 * CD_XA_MAX_OUTPUT_FRAMES);
    const bool stereo = sector[19] & 1;
    const int32_t n = cdrom_xa_decode_sector(sector.data(), stereo, l, r, src.data());
    const int32_t m = cdrom_xa_resample(src.data(), n, (sector[19] & 0x04) ? 18900 : 37800, out.data(),
                                        CD_XA_MAX_OUTPUT_FRAMES);
    out.resize(2 * static_cast<size_t>(m));
    return out;
}

TEST_F(CdromAudio, XaStreamFrameCountsAndContinuousHistory)
{
    struct Case {
        uint8_t coding;
        int32_t rate, src_frames, sectors;
        int32_t per_sector;
    } cases[] = {{0x01, 37800, 2016, 75, 2352}, {0x04, 18900, 4032, 4, 9408}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "coding " << int(c.coding));
        const std::vector<int16_t> pcm = xa_sine(c.src_frames * c.sectors, c.rate, 300.0, 10000.0);
        std::vector<std::vector<uint8_t>> sectors;
        XaEncodeState enc;
        for (int s = 0; s < c.sectors; ++s)
            sectors.push_back(xa_encode_sector(static_cast<uint32_t>(s), 1, 0, 0x64, c.coding,
                                               &pcm[2 * static_cast<size_t>(c.src_frames) * s], &enc));
        stream(write_xa_disc(sectors), 0xC0, c.sectors);

        const size_t frames = g_test_cd_audio.size() / 2;
        // 37,800 Hz stereo: 2,352 frames a sector within one; 75 sectors are
        // four seconds of 44,100 Hz within a few frames.
        EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(c.per_sector) * c.sectors, c.sectors);
        const double seconds = static_cast<double>(c.src_frames) * c.sectors / c.rate;
        EXPECT_NEAR(static_cast<double>(frames), 44100.0 * seconds, c.sectors);

        // The drive carries the history from sector to sector like one decoder.
        std::vector<int16_t> expect;
        CdXaHistory l{}, r{};
        for (const auto& s : sectors) {
            const auto part = decode_chain(s, &l, &r);
            expect.insert(expect.end(), part.begin(), part.end());
        }
        EXPECT_EQ(g_test_cd_audio, expect);
        EXPECT_EQ(cdrom_xa_stream_active(), 1);
    }
}

TEST_F(CdromAudio, ChannelSwitchRestartsTheHistory)
{
    const std::vector<int16_t> pcm = xa_sine(2016 * 4, 37800, 500.0, 10000.0);
    std::vector<std::vector<uint8_t>> sectors;
    XaEncodeState enc[2];
    for (int s = 0; s < 4; ++s)
        sectors.push_back(xa_encode_sector(static_cast<uint32_t>(s), 1, static_cast<uint8_t>(s & 1), 0x64, 0x01,
                                           &pcm[2 * 2016 * static_cast<size_t>(s)], &enc[s & 1]));
    stream(write_xa_disc(sectors), 0xC0, 4);
    std::vector<int16_t> expect;
    for (const auto& s : sectors) {
        CdXaHistory l{}, r{};   // every sector switches channel: zero history each time
        const auto part = decode_chain(s, &l, &r);
        expect.insert(expect.end(), part.begin(), part.end());
    }
    EXPECT_EQ(g_test_cd_audio, expect);
}

TEST_F(CdromAudio, SectorsNotPlayed)
{
    struct Case {
        const char* name;
        uint8_t mode, coding;
        bool mute, filter_other;
        bool data_ready;   // the sector reaches the data path instead
    } cases[] = {
        {"XA off", 0x80, 0x01, false, false, true},
        {"muted", 0xC0, 0x01, true, false, true},
        {"8-bit samples", 0xC0, 0x11, false, false, true},
        {"rate value 2", 0xC0, 0x09, false, false, true},
        {"filter mismatch", 0xC8, 0x01, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> groups(18 * 128, 0x11);
        const std::string disc = write_xa_disc({xa_raw_sector(0, 1, 0, 0x64, c.coding, groups.data()),
                                                xa_raw_sector(1, 1, 0, 0x64, c.coding, groups.data())});
        cd.reset(disc.c_str());
        if (c.mute) run(0x0B);
        run(0x0D, {0x01, static_cast<uint8_t>(c.filter_other ? 5 : 0)});
        run(0x0E, {c.mode});
        setloc(0);
        cd.command(0x1B);
        std::vector<uint8_t> types;
        play_for(451584 + 225792 + 1000, &types);
        EXPECT_TRUE(g_test_cd_audio.empty());
        EXPECT_EQ(std::count(types.begin(), types.end(), 1) > 0, c.data_ready);
        EXPECT_EQ(cdrom_xa_stream_active(), 0);
    }
}

TEST_F(CdromAudio, VolumesTakeEffectOnlyWithTheApplyBit)
{
    const std::vector<int16_t> pcm = xa_sine(2016, 37800, 300.0, 10000.0);
    XaEncodeState enc;
    const auto sector = xa_encode_sector(0, 1, 0, 0x64, 0x01, pcm.data(), &enc);
    const std::string disc = write_xa_disc({sector});
    CdXaHistory l{}, r{};
    const auto plain = decode_chain(sector, &l, &r);
    std::vector<int16_t> swapped(plain.size());
    for (size_t i = 0; i < plain.size(); i += 2) {
        swapped[i] = plain[i + 1];
        swapped[i + 1] = plain[i];
    }
    auto swap_matrix = [](CdDriver& d) {
        d.write(2, 2, 0x00);   // left to left
        d.write(3, 2, 0x80);   // left to right
        d.write(2, 3, 0x80);   // right to left
        d.write(1, 3, 0x00);   // right to right
    };
    stream(disc, 0xC0, 1, swap_matrix);
    EXPECT_EQ(g_test_cd_audio, plain);

    stream(disc, 0xC0, 1, [](CdDriver& d) {
        d.write(2, 2, 0x00);
        d.write(3, 2, 0x80);
        d.write(2, 3, 0x80);
        d.write(1, 3, 0x00);
        d.write(3, 3, 0x20);   // apply: all four at once
    });
    EXPECT_EQ(g_test_cd_audio, swapped);

    // A reset keeps the volumes: put unity back for the tests after this one.
    cd.write(2, 2, 0x80);
    cd.write(3, 2, 0x00);
    cd.write(2, 3, 0x00);
    cd.write(1, 3, 0x80);
    cd.write(3, 3, 0x20);
}

//---- CD-DA -----------------------------------------------------------------------------------------
struct CdromCdda : CdromAudio {
    TestDiscs discs;
    void SetUp() override
    {
        g_test_mod = TestModDisc{};
        cd.reset(discs.cue.c_str());
    }
    // Frames of track 2's file (a.bin, pregap from LBA 24) at disc LBA lba.
    static std::vector<int16_t> disc_frames(uint32_t lba, uint32_t sectors)
    {
        const disc_fixture::Bytes a = disc_fixture::pcm_audio(200, 1);
        std::vector<int16_t> out(2 * 588 * sectors);
        std::memcpy(out.data(), &a[(lba - 24) * 2352], out.size() * 2);
        return out;
    }
};

TEST_F(CdromCdda, PlaysOneSectorOf588FramesEverySectorPeriod)
{
    const uint64_t t0 = cd.now();
    play({0x02});
    cd.step_to(t0 + 451584 - 20000);
    EXPECT_TRUE(g_test_cd_audio.empty());
    play_for(t0 + 3 * 451584 + 100 - cd.now());
    EXPECT_EQ(g_test_cd_audio.size(), 2u * 588 * 3);
    EXPECT_EQ(g_test_cd_audio, disc_frames(174, 3));
    EXPECT_EQ(cd.read(0, 0) & 0x20, 0);   // nothing pending in the response FIFO
}

TEST_F(CdromCdda, PositionReportsWithRelativeAndAbsoluteTime)
{
    run(0x0E, {0x04});
    play({0x02});   // track 2 starts at LBA 174 = absolute 00:04:24
    const auto reports = play_for(20 * 451584);
    ASSERT_GE(reports.size(), 2u);
    const std::vector<int16_t> f180 = disc_frames(180, 1), f190 = disc_frames(190, 1);
    auto peak = [](const std::vector<int16_t>& f) {
        int p = 0;
        for (size_t i = 0; i < f.size(); i += 2) p = std::max(p, std::abs(static_cast<int>(f[i])));
        return p;
    };
    // Absolute 00:04:30 (LBA 180): odd tens, relative time 00:00:06 with 0x80.
    const int p1 = peak(f180), p2 = peak(f190);
    EXPECT_EQ(reports[0], (std::vector<uint8_t>{0x82, 0x02, 0x01, 0x00, 0x80, 0x06, uint8_t(p1), uint8_t(p1 >> 8)}));
    // Absolute 00:04:40 (LBA 190): even tens, absolute time.
    EXPECT_EQ(reports[1], (std::vector<uint8_t>{0x82, 0x02, 0x01, 0x00, 0x04, 0x40, uint8_t(p2), uint8_t(p2 >> 8)}));
}

TEST_F(CdromCdda, TrackEnds)
{
    struct Case {
        const char* name;
        uint32_t from;
        uint8_t mode;
        bool stops;
    } cases[] = {
        {"track 2 into track 3", 220, 0x00, false},
        {"track 2 with auto-pause", 220, 0x02, true},
        {"last track to the lead-out", 420, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cd.reset(discs.cue.c_str());
        run(0x0E, {c.mode});
        setloc(c.from);
        play();
        std::vector<uint8_t> types;
        const auto responses = play_for(8 * 451584, &types);
        if (c.stops) {
            ASSERT_EQ(types, (std::vector<uint8_t>{4}));
            EXPECT_EQ(responses[0][0] & 0x80, 0);
            EXPECT_EQ(cd.status() & 0x20, 0);
            EXPECT_EQ(g_test_cd_audio.size(), 2u * 588 * 4);
        } else {
            EXPECT_TRUE(types.empty());
            EXPECT_EQ(g_test_cd_audio.size(), 2u * 588 * 8);
            run(0x11);   // GetlocP now reports track 3
        }
    }
}

TEST_F(CdromCdda, DataEndWaitsForTheAcknowledge)
{
    setloc(422);
    play();
    cd.command(0x01);   // Getstat, left unacknowledged over the track end
    cd.step_to(cd.now() + 3 * 451584);
    EXPECT_EQ(cd.flag(), 3);
    cd.response();
    cd.ack();
    cd.step_to(cd.now() + 100);
    EXPECT_EQ(cd.flag(), 4);
}

}  // namespace
