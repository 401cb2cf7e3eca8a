// Angle widening and the aspect cone: the widened half-angles and their
// limits, the cone decision's inner, outer and hysteresis bands, the queue
// guard, the object state table's replacement and its clearing when
// widening stops.
#include <vector>

#include "psx_diag.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

TEST(WsAngle, WidenedHalfAngles)
{
    const struct { int32_t angle, m160, out; } cases[] = {
        {512, 53, 604}, {256, 53, 329}, {1, 53, 1}, {1023, 53, 1023}, {-5, 53, 1023},
        {2000, 53, 1023}, {0, 53, 0}, {512, 0, 512}, {512, -9, 512},
    };
    for (const auto& c : cases) EXPECT_EQ(psx_ws_widen_angle_q12(c.angle, c.m160), c.out) << c.angle << " " << c.m160;
}

constexpr uint32_t SITE = 0x80170000, FORWARD = 0x80170100, OBJECT = 0x80170200, QUEUE = 0x80170300;
constexpr int32_t TYPE_OFFSET = 8;

class WsCone : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        gpu_ws_configure(16, 9, 0, 0, 1);   // M160 53
        gpu_ws_set_cull_guard_pixels(20);   // M 73; the inner cone 53
        poke16(FORWARD + 0, 0);             // X
        poke16(FORWARD + 2, 4096);          // Z: looking down +z
        poke16(FORWARD + 4, 0);             // Y
    }
    void configure(int32_t guard)
    {
        const uint32_t addr[] = {SITE}, expected[] = {SLTI(2, 4, 0)};
        const int32_t cosines[] = {724}, guards[] = {guard};
        const uint32_t offsets[3] = {0, 2, 4}, counts[3] = {QUEUE, 0, 0}, caps[3] = {32, 0, 0},
                       masks[3] = {1u << 3, 0, 0};
        gpu_ws_set_aspect_cone(addr, expected, cosines, nullptr, nullptr, nullptr, nullptr, guards, 1, FORWARD,
                               offsets, TYPE_OFFSET, 20, 4, counts, caps, masks);
    }
    // The decision for an object at lateral offset px, depth 1000: at that
    // depth the inner cone reaches 1331, the widened one 1456, the
    // hysteresis band 1581.
    static int32_t at(uint32_t object, int32_t px, int32_t plain = 1)
    {
        return psx_ws_aspect_cone_result(SITE, plain, object, px, 1000, 0);
    }
};

TEST_F(WsCone, BandsAndQueueGuard)
{
    configure(1);
    for (uint32_t o : {OBJECT, OBJECT + 0x40, OBJECT + 0x80}) poke32(o + TYPE_OFFSET, 3);   // queue 0 type
    EXPECT_EQ(at(OBJECT, 1300), 0);    // inner cone: kept
    EXPECT_EQ(at(OBJECT, 1700), 1);    // outside everything
    poke16(QUEUE, 28);
    EXPECT_EQ(at(OBJECT + 0x40, 1400), 1);   // outer band, queue 28 of 32 with 4 reserved: rejected
    poke16(QUEUE, 27);
    EXPECT_EQ(at(OBJECT + 0x80, 1400), 0);
    EXPECT_EQ(at(0, 1400), 1);               // no object to look at
    EXPECT_EQ(psx_ws_aspect_cone_result(SITE + 4, 1, OBJECT, 1300, 1000, 0), 1);   // no row: plain

    WsAspectConeSiteDebug d{};
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(SITE & 0x1FFFFFFF, &d), 1);
    EXPECT_EQ(d.address, SITE);
    EXPECT_EQ(d.calls, 5u);
    EXPECT_EQ(d.visible_keep, 1u);
    EXPECT_EQ(d.outside_reject, 1u);
    EXPECT_EQ(d.queue_reject, 2u);
    EXPECT_EQ(d.guard_keep, 1u);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(SITE + 4, &d), 0);
}

TEST_F(WsCone, HysteresisKeepsOnlyAKeptObject)
{
    configure(0);
    EXPECT_EQ(at(OBJECT, 1700, 0), 0);   // the guest keeps it: kept, remembered
    EXPECT_EQ(at(OBJECT, 1500), 0);      // drifted into the hysteresis band
    EXPECT_EQ(at(OBJECT + 0x40, 1500), 1);   // never kept: rejected
    EXPECT_EQ(at(OBJECT, 1700), 1);      // out of the band too
    EXPECT_EQ(at(OBJECT, 1500), 1);      // no longer kept
}

TEST_F(WsCone, TableClearsOnceWhenWideningStops)
{
    configure(0);
    EXPECT_EQ(at(OBJECT, 1700, 0), 0);
    gpu_ws_configure(4, 3, 0, 0, 1);     // M160 0: the guest's result
    EXPECT_EQ(at(OBJECT, 1500), 1);
    EXPECT_EQ(at(OBJECT, 1500, 0), 0);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(at(OBJECT, 1500), 1);      // forgotten
    WsAspectConeSiteDebug d{};
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(SITE, &d), 1);
    EXPECT_EQ(d.identity_43, 2u);
}

TEST_F(WsCone, NinthObjectOnOneChainReplacesTheLeastRecentlyUsed)
{
    configure(0);
    const uint32_t site = SITE & 0x1FFFFFFF;
    auto bucket = [site](uint32_t object) {
        return (((object >> 2) * 0x9E3779B1u) ^ ((site >> 2) * 0x85EBCA77u)) & 511;
    };
    std::vector<uint32_t> objects;
    const uint32_t want = bucket(0x80180000);
    for (uint32_t o = 0x80180000; objects.size() < 9; o += 4)
        if (bucket(o) == want) objects.push_back(o);
    for (uint32_t i = 0; i < 9; i++) {
        s_frame_count = 2000 + i;
        EXPECT_EQ(at(objects[i], 1700, 0), 0) << i;   // each kept and remembered
    }
    s_frame_count = 2010;
    EXPECT_EQ(at(objects[0], 1500), 1);   // its slot went to the ninth object
    EXPECT_EQ(at(objects[8], 1500), 0);
    EXPECT_EQ(at(objects[2], 1500), 0);
}

TEST_F(WsCone, AngleRowsWidenTheGuestsImmediate)
{
    const uint32_t addr[] = {SITE}, word = ADDIU(2, 0, 512), expected[] = {word};
    gpu_ws_set_angle_sites(addr, expected, 1);
    uint32_t out = 0;
    ASSERT_EQ(psx_ws_angle_site(SITE, word, &out), 1);
    gpu_ws_set_cull_guard_pixels(0);
    ASSERT_EQ(psx_ws_angle_site(SITE, word, &out), 1);
    EXPECT_EQ(out, 604u);
    EXPECT_EQ(psx_ws_angle_site(SITE, ADDIU(2, 0, 511), &out), 0);
    gpu_ws_configure(4, 3, 0, 0, 1);
    ASSERT_EQ(psx_ws_angle_site(SITE, word, &out), 1);
    EXPECT_EQ(out, 512u);
}

}  // namespace
