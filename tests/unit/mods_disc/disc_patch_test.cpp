// disc_patch_test.cpp - the committed plan's disc writes and overlays at
// sector reads: the raw and the user-data pass, Form 2 sectors, overlays
// spanning sectors and winning over writes, the guard that rejects a plan
// (all or nothing per sector), short raw buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disc_fixture.h"
#include "disc_test_support.h"
#include "psx_mods.h"

using namespace disc_test;
using Bytes = std::vector<uint8_t>;

namespace {

// The two targets count in different strides: disc_raw offsets are lba * 2352 + byte, disc_user
// offsets are lba * 2048 + byte. In a raw Form 1 sector, user byte i sits at raw byte 24 + i.
constexpr ModPatchTarget RAW = ModPatchTarget::disc_raw;
constexpr ModPatchTarget USER = ModPatchTarget::disc_user;

// A raw Mode 2 sector at lba whose user data byte i is (i + seed) & 0xFF.
Bytes mode2_sector(uint32_t lba, uint8_t seed, uint8_t submode = 0x08)
{
    Bytes user(2048), raw(2352);
    for (size_t i = 0; i < user.size(); ++i) user[i] = static_cast<uint8_t>(i + seed);
    disc_fixture::encode_mode2_form1(raw.data(), lba, user.data(), submode);
    return raw;
}

class DiscPatch : public ::testing::Test {
protected:
    void SetUp() override { m = &fresh_record(); }
    // Call after the plan is filled and before the first sector is patched, since the plan's lists
    // are edited directly and the indexes are built from them.
    void commit() { rebuild_disc_indexes(*m); }
    RuntimeMods* m = nullptr;
};

TEST_F(DiscPatch, RawForm1GetsBothPassesCookedOnlyUserForm2OnlyRaw)
{
    const uint32_t lba = 5;
    m->plan.writes.push_back(write(RAW, lba * 2352 + 16, {0x00}, {0xAB}));            // subheader byte 0
    // The guard is the stock value: with seed 7, user byte 100 holds 107.
    m->plan.writes.push_back(write(USER, lba * 2048 + 100, {100 + 7}, {0xCD}));
    // Raw byte 2300 lies beyond the user data, which ends at raw byte 2071, so this overlay can
    // reach a Form 2 sector as well.
    m->plan.overlays.push_back(overlay(RAW, lba * 2352 + 2300, {1, 2, 3}));
    m->plan.overlays.push_back(overlay(USER, lba * 2048 + 2000, {9, 9}));
    commit();

    Bytes raw = mode2_sector(lba, 7);
    const Bytes stock = raw;
    ASSERT_EQ(mod_runtime_patch_disc_sector(lba, 1, raw.data(), 2352), 1);
    EXPECT_EQ(raw[16], 0xAB);
    EXPECT_EQ(raw[24 + 100], 0xCD);
    EXPECT_EQ(raw[2300], 1);
    EXPECT_EQ(raw[2302], 3);
    EXPECT_EQ(raw[24 + 2000], 9);
    // Puts the seven patched bytes back, at 16, 124, 2024, 2025 and 2300 to 2302, so the
    // comparison catches a change anywhere else.
    raw[16] = stock[16], raw[124] = stock[124], raw[2300] = stock[2300], raw[2301] = stock[2301];
    raw[2302] = stock[2302], raw[2024] = stock[2024], raw[2025] = stock[2025];
    EXPECT_EQ(raw, stock) << "nothing else changes";

    Bytes cooked(stock.begin() + 24, stock.begin() + 24 + 2048);
    ASSERT_EQ(mod_runtime_patch_disc_sector(lba, 0, cooked.data(), 2048), 1);
    EXPECT_EQ(cooked[100], 0xCD);
    EXPECT_EQ(cooked[2000], 9);
    EXPECT_EQ(cooked[0], stock[24]) << "the raw write is not in the user space";

    Bytes form2 = mode2_sector(lba, 7, 0x20);
    const Bytes form2_stock = form2;
    // The raw write's guard expects 0x00 here, and a mismatch would reject the whole plan instead
    // of testing the Form 2 case.
    form2[16] = 0x00;
    ASSERT_EQ(mod_runtime_patch_disc_sector(lba, 1, form2.data(), 2352), 1);
    EXPECT_EQ(form2[2300], 1);
    EXPECT_EQ(form2[24 + 100], form2_stock[24 + 100]) << "a Form 2 sector has no user-data addresses";
    EXPECT_EQ(form2[24 + 2000], form2_stock[24 + 2000]);
    EXPECT_FALSE(m->disc_plan_rejected);
}

TEST_F(DiscPatch, OverlaySpansSectorsAndWinsOverAWrite)
{
    Bytes payload(3000);
    // Each value is at least 0x80, so it cannot be taken for the zero background. The pattern
    // repeats every 97 bytes, which does not divide 2048, so data taken from the wrong sector
    // would differ.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0x80 | (i % 97));
    m->plan.overlays.push_back(overlay(USER, 2040, payload));
    // Guards run against the stock bytes. Were the overlay laid down first, this guard would meet
    // payload[18], which is 0x92, and reject the plan.
    m->plan.writes.push_back(write(USER, 2048 + 10, {0x00}, {0x55}));   // under the overlay: the overlay wins
    commit();
    // The overlay covers user bytes 2040 to 5039: 8 in sector 0, all 2048 of sector 1, then 5040 -
    // 4096 = 944 in sector 2 and none in sector 3.
    const struct { uint32_t lba; size_t first, count, payload_at; } cases[] = {
        {0, 2040, 8, 0}, {1, 0, 2048, 8}, {2, 0, 944, 2056}, {3, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lba);
        Bytes user(2048, 0x00);
        mod_runtime_patch_disc_sector(static_cast<int>(c.lba), 0, user.data(), 2048);
        for (size_t i = 0; i < 2048; ++i) {
            const bool covered = i >= c.first && i < c.first + c.count;
            ASSERT_EQ(user[i], covered ? payload[c.payload_at + i - c.first] : 0x00) << "byte " << i;
        }
    }
    EXPECT_FALSE(m->disc_plan_rejected) << "the write's guard saw the stock byte";
}

TEST_F(DiscPatch, OneRejectionLeavesTheSectorAndEveryLaterReadUnpatched)
{
    m->plan.writes.push_back(write(USER, 3 * 2048 + 40, {0x11, 0x22}, {0x33, 0x44}));
    m->plan.overlays.push_back(overlay(USER, 7 * 2048, {0xEE}));
    commit();
    Bytes user(2048, 0x00);
    // Byte 40 matches its guard and byte 41 is 0x00 instead of 0x22, so the message names offset
    // 41, the first differing byte, and not the start of the write.
    user[40] = 0x11;   // the second guard byte differs
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mod_runtime_patch_disc_sector(3, 0, user.data(), 2048), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vandrosel: disc mod plan " + std::string(64, 'c') +
                       " rejected at LBA 3+41 (expected-byte guard failed; disc overlay disabled)\n");
    EXPECT_TRUE(m->disc_plan_rejected);
    // The byte that did match is not replaced either: a write goes in whole or not at all.
    EXPECT_EQ(user[40], 0x11);
    Bytes other(2048, 0x00);
    // This overlay has no guard of its own; it is held back by the rejection recorded while
    // reading sector 3.
    mod_runtime_patch_disc_sector(7, 0, other.data(), 2048);
    EXPECT_EQ(other[0], 0x00) << "a rejected plan patches nothing more";
}

TEST_F(DiscPatch, AMatchingRawPassWithAFailingUserPassLeavesTheSectorAsRead)
{
    const uint32_t lba = 2;
    Bytes raw = mode2_sector(lba, 0);
    // Takes its guard from the sector itself, so the raw pass matches and the failure can come
    // only from the user pass.
    m->plan.writes.push_back(write(RAW, lba * 2352 + 2100, {raw[2100]}, {0x5A}));
    m->plan.overlays.push_back(overlay(RAW, lba * 2352 + 2200, {0x77}));
    m->plan.writes.push_back(write(USER, lba * 2048 + 8, {0xFF}, {0x00}));   // stock byte is 8
    commit();
    const Bytes stock = raw;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mod_runtime_patch_disc_sector(lba, 1, raw.data(), 2352), 0);
    // The offset is counted in the user data, 8, and not in the raw sector, where the same byte is
    // at 32.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("rejected at LBA 2+8"), std::string::npos);
    // Neither the raw write nor the raw overlay may survive the later failure, so the whole buffer
    // is compared.
    EXPECT_EQ(raw, stock);
    EXPECT_TRUE(m->disc_plan_rejected);
}

TEST_F(DiscPatch, AShortRawBufferMapsBySectorSize)
{
    const uint32_t lba = 3;
    m->plan.writes.push_back(write(RAW, lba * 2352 + 100, {0x00}, {0x42}));
    // Its guarded byte is outside the buffer, so the write is skipped without counting as a failed
    // guard.
    m->plan.writes.push_back(write(RAW, lba * 2352 + 2345, {0x00}, {0x43}));   // past a 2340-byte buffer
    // Covers bytes 2338 to 2341, of which only the first two exist in a 2340-byte buffer.
    m->plan.overlays.push_back(overlay(RAW, lba * 2352 + 2338, {0x61, 0x62, 0x63, 0x64}));
    commit();
    Bytes buf(2340, 0x00);
    ASSERT_EQ(mod_runtime_patch_disc_sector(lba, 1, buf.data(), 2340), 1);
    EXPECT_EQ(buf[100], 0x42);
    EXPECT_EQ(buf[2338], 0x61);
    EXPECT_EQ(buf[2339], 0x62) << "the overlay is clipped to the buffer";
    Bytes expected(2340, 0x00);
    expected[100] = 0x42, expected[2338] = 0x61, expected[2339] = 0x62;
    EXPECT_EQ(buf, expected);
}

TEST_F(DiscPatch, NothingAppliesUntilTheHostEnablesPatching)
{
    m->plan.overlays.push_back(overlay(USER, 0, {0x99}));
    commit();
    m->disc_patches_enabled = false;
    Bytes user(2048, 0x00);
    // Returns 0 because nothing was applied; the plan is not rejected, as the same call works once
    // patching is enabled.
    EXPECT_EQ(mod_runtime_patch_disc_sector(0, 0, user.data(), 2048), 0);
    EXPECT_EQ(user[0], 0x00);
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(mod_runtime_patch_disc_sector(0, 0, user.data(), 2048), 1);
    EXPECT_EQ(user[0], 0x99);
}

}  // namespace
