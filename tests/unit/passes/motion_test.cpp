// motion_test.cpp - motion sets over a fake guest memory: pairing across
// frames, the motion limits, and rotation, angle and vector blends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "psx_mods.h"
#include "psx_passes.h"

namespace {

// Exercises the motion-set calls on a 4 KiB array that the psx_mod_* functions below expose as
// guest memory. A test writes values, opens a frame with psx_motion_begin and a stamp, tracks
// addresses by kind and key, then does the same for a later stamp. psx_motion_prepare pairs the
// two frames, after which psx_motion_blend_at returns a blend and psx_motion_apply stores the
// blends in guest memory. The matrix blend is also called directly, without a set. The array is
// shared by all tests, so the fixture clears it before each one.
constexpr uint32_t BASE = 0x80100000;
uint8_t g_mem[0x1000];

// Only the start address wraps at 4 KiB, so a word access has to start at offset 0xFFC or below to
// stay in the array.
uint8_t* at(uint32_t address) { return g_mem + ((address - BASE) & 0xFFF); }

}  // namespace

// The mod memory services over g_mem.
uint32_t psx_mod_read_half(uint32_t a)
{
    // memcpy lets the address have any alignment; the byte order is the host's.
    uint16_t v;
    std::memcpy(&v, at(a), 2);
    return v;
}
uint32_t psx_mod_read_word(uint32_t a)
{
    uint32_t v;
    std::memcpy(&v, at(a), 4);
    return v;
}
void psx_mod_write_half(uint32_t a, uint32_t v)
{
    // Keeps the low 16 bits, as a guest half-word store does.
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(at(a), &h, 2);
}
void psx_mod_write_word(uint32_t a, uint32_t v) { std::memcpy(at(a), &v, 4); }

namespace {

// Fixed point with 4096 as 1.0. ROT_Z90 holds cosine 0 and sine 1.
const int16_t IDENTITY[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
const int16_t ROT_Z90[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};

GteMatrix matrix(const int16_t* m, int32_t tx = 0, int32_t ty = 0, int32_t tz = 0)
{
    GteMatrix g{};
    // m has decayed to a pointer, so the size comes from g.m; m must point to nine values.
    std::memcpy(g.m, m, sizeof g.m);
    g.t[0] = tx;
    g.t[1] = ty;
    g.t[2] = tz;
    return g;
}

class Motion : public testing::Test {
protected:
    void SetUp() override
    {
        std::memset(g_mem, 0, sizeof g_mem);
        set = psx_motion_set_create(16);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override { psx_motion_set_destroy(set); }
    void put_matrix(uint32_t a, const GteMatrix& m) { psx_motion_write_matrix(a, &m, 1); }
    void put_halves(uint32_t a, int16_t x, int16_t y, int16_t z)
    {
        // Going through uint16_t stops sign extension: -10 is passed as 0xFFF6, not 0xFFFFFFF6.
        psx_mod_write_half(a, static_cast<uint16_t>(x));
        psx_mod_write_half(a + 2, static_cast<uint16_t>(y));
        psx_mod_write_half(a + 4, static_cast<uint16_t>(z));
    }
    MotionSet* set = nullptr;
};

TEST_F(Motion, QuarterTurnAgainstIdentityBlendsToFortyFiveDegrees)
{
    const GteMatrix a = matrix(IDENTITY, 0, 0, 0), b = matrix(ROT_Z90, 100, -50, 8);
    GteMatrix out;
    // The limit argument 0 lets the 90-degree turn through. cos 45 x 4096 is 2896; an element-wise
    // mean would give 2048. The translation is a plain mean: 100 to 50, -50 to -25.
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0, &out), 1);
    const int16_t want[9] = {2896, -2896, 0, 2896, 2896, 0, 0, 0, 4096};
    for (int i = 0; i < 9; i++) EXPECT_EQ(out.m[i], want[i]) << i;
    EXPECT_EQ(out.t[0], 50);
    EXPECT_EQ(out.t[1], -25);
    EXPECT_EQ(out.t[2], 4);
    // Equal inputs must come back exactly, with no rounding drift.
    ASSERT_EQ(psx_motion_blend_matrix(&a, &a, 0.3, 0, &out), 1);
    EXPECT_EQ(std::memcmp(out.m, IDENTITY, sizeof out.m), 0);

    // The projection replay's 1.2-rad limit: 2 theta = 1.571, no blend, the newer matrix.
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 1.2, &out), 0);
    EXPECT_EQ(std::memcmp(&out, &b, sizeof out), 0);

    // Rows scaled to 2048 are not orthonormal: element-wise within 4096.
    const int16_t half[9] = {2048, 0, 0, 0, 2048, 0, 0, 0, 2048};
    const GteMatrix h = matrix(half);
    ASSERT_EQ(psx_motion_blend_matrix(&h, &a, 0.5, 0, &out), 1);
    // Halfway from 2048 to 4096.
    EXPECT_EQ(out.m[0], 3072);
    EXPECT_EQ(out.m[1], 0);
}

TEST_F(Motion, ReflectionsBlendAsReflections)
{
    // Both matrices have determinant -1; the second adds a quarter turn.
    const int16_t mirror[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, -4096};
    const int16_t mirror_rot[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, -4096};
    const GteMatrix a = matrix(mirror), b = matrix(mirror_rot), id = matrix(IDENTITY);
    GteMatrix out;
    ASSERT_EQ(psx_motion_blend_matrix(&a, &b, 0.5, 0, &out), 1);
    EXPECT_EQ(out.m[8], -4096);   // still a reflection
    EXPECT_EQ(out.m[0], 2896);
    EXPECT_EQ(psx_motion_blend_matrix(&id, &a, 0.5, 0, &out), 0);   // one proper, one not
}

TEST_F(Motion, PairsAcrossFramesAndAppliesTheBlend)
{
    const uint32_t M = BASE + 0x100, ANG = BASE + 0x200, V = BASE + 0x300;
    // One key serves every entry, so kind or address has to tell them apart.
    const uint32_t key = psx_motion_identity(1, 2, 3);
    psx_motion_begin(set, 10);
    put_matrix(M, matrix(IDENTITY, 0, 0, 0));
    // A turn is 4096 units, so 4000 and the later 100 lie 196 apart across zero; a plain mean
    // would give 2050.
    put_halves(ANG, 4000, 0, 0);
    put_halves(V, 0, 10, -10);
    ASSERT_EQ(psx_motion_track(set, PSX_MOTION_MATRIX, M, key), 1);
    ASSERT_EQ(psx_motion_track(set, PSX_MOTION_ANGLES, ANG, key), 1);
    ASSERT_EQ(psx_motion_track(set, PSX_MOTION_VECTOR16, V, key), 1);

    psx_motion_begin(set, 11);
    put_matrix(M, matrix(ROT_Z90, 200, 0, 0));
    put_halves(ANG, 100, 0, 0);
    put_halves(V, 99, 99, 99);
    psx_motion_track(set, PSX_MOTION_MATRIX, M, key);
    psx_motion_track(set, PSX_MOTION_ANGLES, ANG, key);
    psx_motion_track(set, PSX_MOTION_VECTOR16, V, key);   // tracked twice: the later values stay
    put_halves(V, 20, 30, 40);
    psx_motion_track(set, PSX_MOTION_VECTOR16, V, key);
    psx_motion_track(set, PSX_MOTION_WORD, BASE + 0x400, key);   // new this frame: unmatched

    MotionPrepareStats st{};
    // The matrix, angle and vector entries pair; the word has no earlier frame. The double track
    // of V still counts as one entry, and the distance is 11 - 10.
    ASSERT_EQ(psx_motion_prepare(set, nullptr, &st), 3u);
    EXPECT_EQ(st.entries, 4u);
    EXPECT_EQ(st.unmatched, 1u);
    EXPECT_EQ(st.distance, 1u);

    int32_t v3[3];
    ASSERT_EQ(psx_motion_blend_at(set, PSX_MOTION_VECTOR16, V, 0.5, v3), 1);
    // Blended from (0, 10, -10) and (20, 30, 40); had the 99s stayed, x would be near 50.
    EXPECT_EQ(v3[0], 10);
    EXPECT_EQ(v3[1], 20);
    EXPECT_EQ(v3[2], 15);
    // 0 means tracked but without a pair, -1 means nothing is tracked at that address.
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, BASE + 0x400, 0.5, v3), 0);
    EXPECT_EQ(psx_motion_blend_at(set, PSX_MOTION_WORD, BASE + 0x404, 0.5, v3), -1);

    // The checks after this read g_mem, so they see what the apply stored there.
    psx_motion_apply(set, 0.5);
    GteMatrix m;
    psx_motion_read_matrix(M, &m);
    EXPECT_EQ(m.m[0], 2896);
    EXPECT_EQ(m.t[0], 100);
    EXPECT_EQ(psx_mod_read_half(ANG), 2u);   // 4000 -> 100 the short way: 4098 masked to 12 bits

    // A translation limit of 60 per frame rejects the 200-unit move (the vector moved 57).
    const MotionLimits tight{60, 0};
    ASSERT_EQ(psx_motion_prepare(set, &tight, &st), 2u);
    EXPECT_EQ(st.rejected, 1u);
}

TEST_F(Motion, FramesTooFarApartOrForgottenPairNothing)
{
    // The first stamp is 10, so 18 is the last one that still pairs.
    const struct {
        const char* why;
        uint32_t second_stamp;
        bool invalidate;
    } cases[] = {{"nine frames apart", 19, false}, {"eight frames apart pair", 18, false}, {"invalidated", 11, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The set lives through all the cases; without this a case could pair with the frames of
        // the one before.
        psx_motion_invalidate(set);
        psx_motion_begin(set, 10);
        psx_motion_track(set, PSX_MOTION_WORD, BASE, 7);
        // Drops the tracked frame, so even a stamp only one later finds no partner.
        if (c.invalidate) psx_motion_invalidate(set);
        psx_motion_begin(set, c.second_stamp);
        psx_motion_track(set, PSX_MOTION_WORD, BASE, 7);
        MotionPrepareStats st{};
        const uint32_t pairs = psx_motion_prepare(set, nullptr, &st);
        const bool pairs_expected = c.second_stamp == 18;
        EXPECT_EQ(pairs, pairs_expected ? 1u : 0u);
        EXPECT_EQ(st.unmatched, pairs_expected ? 0u : 1u);
    }
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
    EXPECT_EQ(psx_motion_track(set, 8, BASE, 0), 0);
    EXPECT_EQ(psx_motion_identity(0, 0, 0), psx_motion_identity(0, 0, 0));
    EXPECT_NE(psx_motion_identity(1, 0, 0), psx_motion_identity(0, 1, 0));
}

}  // namespace
