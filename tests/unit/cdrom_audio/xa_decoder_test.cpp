// The XA-ADPCM decoder, the resampler and the volume matrix as pure
// functions: hand-computed sound units for every filter and the reserved
// ranges, the stereo and mono sample order, frame counts, interpolation,
// the matrix's arithmetic, and a round trip through the test encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disc/cdrom_xa.h"
#include "xa_test_encoder.h"

namespace {

void put_nibble(uint8_t* group, int unit, int i, int v)
{
    uint8_t& b = group[16 + 4 * i + (unit >> 1)];
    const uint8_t n = static_cast<uint8_t>(v & 0x0F);
    b = (unit & 1) ? static_cast<uint8_t>((b & 0x0F) | (n << 4)) : static_cast<uint8_t>((b & 0xF0) | n);
}

TEST(XaDecoder, HandComputedUnits)
{
    struct Case {
        const char* name;
        int unit;
        uint8_t param;
        int32_t newest, older;
        int nib[3];
        int16_t expect[3];
    } cases[] = {
        // filter 0: the nibble shifted by 12 - range
        {"filter 0 range 0", 0, 0x00, 0, 0, {1, -1, 7}, {4096, -4096, 28672}},
        // filter 1 (60, 0), shift 4: 48 + (100*60+32)>>6 = 142; -32 + 8552>>6 = 101; 6092>>6 = 95
        {"filter 1 range 8", 1, 0x18, 100, 0, {3, -2, 0}, {142, 101, 95}},
        // filter 2 (115, -52), shift 0: 1 + 89032>>6 = 1392; 108112>>6 = 1689; -1 + 121883>>6 = 1903
        {"filter 2 range 12", 2, 0x2C, 1000, 500, {1, 0, -1}, {1392, 1689, 1903}},
        // filter 3 (98, -55), shift 12: clamps low; 28672 + (-3200232>>6 = -50004); -288264>>6 = -4505
        {"filter 3 range 0", 7, 0x30, -200, 100, {-8, 7, 0}, {-32768, -21332, -4505}},
        // ranges 13-15 are not shifted at all
        {"filter 0 range 13", 4, 0x0D, 0, 0, {5, -3, 7}, {5, -3, 7}},
        {"filter 1 range 14", 5, 0x1E, 64, 0, {2, -1, 0}, {62, 57, 53}},
        {"filter 0 range 15", 3, 0x0F, 0, 0, {-8, 1, 0}, {-8, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t group[128] = {};
        group[4 + c.unit] = c.param;
        for (int i = 0; i < 3; ++i) put_nibble(group, c.unit, i, c.nib[i]);
        CdXaHistory h{c.newest, c.older};
        int16_t out[28];
        cdrom_xa_decode_unit(group, c.unit, &h, out, 1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], c.expect[i]) << "sample " << i;
        EXPECT_EQ(h.newest, out[27]);
        EXPECT_EQ(h.older, out[26]);
    }
}

TEST(XaDecoder, StereoAndMonoSampleOrder)
{
    std::vector<uint8_t> groups(18 * 128, 0);
    for (int u = 0; u < 8; ++u) groups[4 + u] = 0x0C;   // range 12: sample = nibble
    for (int u = 0; u < 8; ++u) put_nibble(groups.data(), u, 0, u - 4);
    const std::vector<uint8_t> s = xa_raw_sector(0, 1, 0, 0x64, 0x01, groups.data());

    std::vector<int16_t> out(2 * CD_XA_MAX_SOURCE_FRAMES);
    CdXaHistory l{}, r{};
    ASSERT_EQ(cdrom_xa_decode_sector(s.data(), true, &l, &r, out.data()), 2016);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[2 * (28 * k)], 2 * k - 4) << "left of unit " << 2 * k;
        EXPECT_EQ(out[2 * (28 * k) + 1], 2 * k + 1 - 4) << "right of unit " << 2 * k + 1;
    }

    l = r = CdXaHistory{};
    ASSERT_EQ(cdrom_xa_decode_sector(s.data(), false, &l, &r, out.data()), 4032);
    for (int u = 0; u < 8; ++u) {
        EXPECT_EQ(out[2 * (28 * u)], u - 4) << "unit " << u;
        EXPECT_EQ(out[2 * (28 * u) + 1], u - 4);
    }
    EXPECT_EQ(r.newest, l.newest);   // mono keeps its one history in both channels
}

TEST(XaDecoder, ResampleCountsAndInterpolation)
{
    std::vector<int16_t> src(2 * CD_XA_MAX_SOURCE_FRAMES);
    for (int i = 0; i < CD_XA_MAX_SOURCE_FRAMES; ++i) {
        src[2 * i] = static_cast<int16_t>(i * 10);
        src[2 * i + 1] = static_cast<int16_t>(-i * 10);
    }
    std::vector<int16_t> out(2 * CD_XA_MAX_OUTPUT_FRAMES + 64);
    EXPECT_NEAR(cdrom_xa_resample(src.data(), 2016, 37800, out.data(), CD_XA_MAX_OUTPUT_FRAMES), 2352, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 10 * 37800 / 44100);      // 8: one output step covers 37,800/44,100 of a source frame
    EXPECT_EQ(out[3], -10 * 37800 / 44100);     // truncated toward zero
    EXPECT_EQ(cdrom_xa_resample(src.data(), 4032, 18900, out.data(), CD_XA_MAX_OUTPUT_FRAMES), 9408);
    EXPECT_EQ(cdrom_xa_resample(src.data(), 4032, 18900, out.data(), 100), 100);   // capped
    EXPECT_EQ(cdrom_xa_resample(src.data(), 0, 37800, out.data(), 100), 0);
}

TEST(XaDecoder, VolumeMatrix)
{
    struct Case {
        const char* name;
        uint8_t vol[4];
        int16_t in[2], out[2];
    } cases[] = {
        {"unity", {0x80, 0, 0, 0x80}, {1234, -4321}, {1234, -4321}},
        {"swap", {0, 0x80, 0x80, 0}, {1234, -4321}, {-4321, 1234}},
        {"half, arithmetic shift", {0x40, 0, 0, 0x40}, {-3, 3}, {-2, 1}},
        {"sum clamps", {0xFF, 0xFF, 0xFF, 0xFF}, {30000, 30000}, {32767, 32767}},
        {"mono mix", {0x40, 0x40, 0x40, 0x40}, {1000, 3000}, {2000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t f[2] = {c.in[0], c.in[1]};
        cdrom_cd_volume_apply(f, 1, c.vol);
        EXPECT_EQ(f[0], c.out[0]);
        EXPECT_EQ(f[1], c.out[1]);
    }
}

TEST(XaDecoder, EncoderRoundTripAcrossSectors)
{
    // Three sectors of one stream: the history carried from sector to sector
    // keeps the decoded sine close to the original.
    const std::vector<int16_t> pcm = xa_sine(3 * 2016, 37800, 440.0, 12000.0);
    XaEncodeState enc;
    CdXaHistory l{}, r{};
    std::vector<int16_t> out(2 * CD_XA_MAX_SOURCE_FRAMES);
    int32_t worst = 0;
    for (int s = 0; s < 3; ++s) {
        const auto sector = xa_encode_sector(static_cast<uint32_t>(s), 1, 0, 0x64, 0x01, &pcm[2 * 2016 * s], &enc);
        ASSERT_EQ(cdrom_xa_decode_sector(sector.data(), true, &l, &r, out.data()), 2016);
        for (int i = 0; i < 2 * 2016; ++i) worst = std::max(worst, std::abs(out[i] - pcm[2 * 2016 * s + i]));
    }
    EXPECT_LT(worst, 600);
}

}  // namespace
