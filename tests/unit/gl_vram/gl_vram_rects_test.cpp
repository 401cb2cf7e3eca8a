// gl_vram_rects_test.cpp - the coherence arithmetic without GL: the upload
// queue's joining rules, the wrap split, the 24-bit band and its video-frame
// test, the present tiles and the coherence event ring.
#include <gtest/gtest.h>

#include <cstring>

#include "gl_internal.h"

namespace {

struct Q {
    GlRect  r[GL_UP_MAX];
    int32_t n = 0;
    int32_t add(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t can_flush = 1)
    {
        return gl_upq_add(r, &n, x0, y0, x1, y1, can_flush);
    }
};

bool same(const GlRect& a, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return a.x0 == x0 && a.y0 == y0 && a.x1 == x1 && a.y1 == y1;
}

TEST(GlVramQueue, SeventeenthDisjointWriteFlushesOrCollapses)
{
    for (int32_t can_flush : {1, 0}) {
        Q q;
        for (int32_t i = 0; i < 16; i++) ASSERT_EQ(q.add(i * 4, 0, i * 4, 0, can_flush), 0);
        ASSERT_EQ(q.n, 16);
        const int32_t rc = q.add(200, 100, 200, 100, can_flush);
        if (can_flush) {
            EXPECT_EQ(rc, 1);   // the caller flushes, then adds again
            EXPECT_EQ(q.n, 16);
        } else {
            EXPECT_EQ(rc, 0);
            ASSERT_EQ(q.n, 1);
            EXPECT_TRUE(same(q.r[0], 0, 0, 200, 100));
        }
    }
}

TEST(GlVramQueue, RowsJoinOnceInQueueOrder)
{
    Q q;
    for (int32_t x = 10; x <= 12; x++) q.add(x, 5, x, 5);
    for (int32_t x = 10; x <= 12; x++) q.add(x, 6, x, 6);
    ASSERT_EQ(q.n, 2);
    EXPECT_TRUE(same(q.r[0], 10, 5, 12, 5));
    EXPECT_TRUE(same(q.r[1], 10, 6, 12, 6));
    q.add(10, 7, 12, 7);
    ASSERT_EQ(q.n, 2);
    EXPECT_TRUE(same(q.r[0], 10, 5, 12, 5));
    EXPECT_TRUE(same(q.r[1], 10, 6, 12, 7));
}

TEST(GlVramQueue, InsideContainsClampAndEmpty)
{
    Q q;
    q.add(10, 10, 20, 20);
    q.add(12, 12, 14, 14);   // inside: unchanged
    ASSERT_EQ(q.n, 1);
    EXPECT_TRUE(same(q.r[0], 10, 10, 20, 20));
    q.add(5, 5, 30, 30);     // contains: replaced
    EXPECT_TRUE(same(q.r[0], 5, 5, 30, 30));
    q.add(900, 400, 5000, 9000);   // clamped to the VRAM
    ASSERT_EQ(q.n, 2);
    EXPECT_TRUE(same(q.r[1], 900, 400, 1023, 511));
    q.add(50, 50, 40, 60);   // inverted: nothing
    q.add(-5, -5, -1, -1);   // outside: nothing
    EXPECT_EQ(q.n, 2);
}

TEST(GlVramWrap, SplitsAtTheEdgesInOrder)
{
    GlRect r[4];
    ASSERT_EQ(gl_wrap_split(1000, 500, 64, 64, r), 4);
    EXPECT_TRUE(same(r[0], 1000, 500, 1023, 511));
    EXPECT_TRUE(same(r[1], 0, 500, 39, 511));
    EXPECT_TRUE(same(r[2], 1000, 0, 1023, 51));
    EXPECT_TRUE(same(r[3], 0, 0, 39, 51));
    ASSERT_EQ(gl_wrap_split(1024 + 10, -2, 5, 4, r), 2);   // coordinates taken modulo the VRAM
    EXPECT_TRUE(same(r[0], 10, 510, 14, 511));
    EXPECT_TRUE(same(r[1], 10, 0, 14, 1));
    ASSERT_EQ(gl_wrap_split(3, 3, 5000, 5000, r), 4);      // at most the whole VRAM
    EXPECT_TRUE(same(r[0], 3, 3, 1023, 511));
    EXPECT_TRUE(same(r[3], 0, 0, 2, 2));
    EXPECT_EQ(gl_wrap_split(0, 0, 0, 5, r), 0);
    EXPECT_EQ(gl_wrap_split(0, 0, 5, -1, r), 0);
}

GpuDisplayInfo display(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    GpuDisplayInfo d{};
    d.x = x;
    d.y = y;
    d.width = w;
    d.height = h;
    d.is_24bit = 1;
    return d;
}

TEST(GlVram24, BandAndVideoFrames)
{
    EXPECT_EQ(gl_d24_band_width(320), 480);
    EXPECT_EQ(gl_d24_band_width(3), 8);     // at least 8 columns
    EXPECT_EQ(gl_d24_band_width(640), 960);
    const GpuDisplayInfo d = display(0, 0, 320, 240);
    EXPECT_TRUE(same(gl_d24_band(&d), 0, 0, 479, 239));
    const GpuDisplayInfo edge = display(900, 400, 320, 240);
    EXPECT_TRUE(same(gl_d24_band(&edge), 900, 400, 1023, 511));

    struct Case {
        int32_t x, y, w, h, frame;
    };
    const Case cases[] = {
        {0, 0, 480, 240, 1},     // one whole frame
        {0, 0, 64, 64, 0},       // no side above 256
        {0, 0, 24, 240, 0},      // a strip: neither side above 256
        {512, 0, 480, 240, 0},   // beside the band
        {0, 256, 480, 240, 0},   // below it
        {0, 0, 480, 120, 1},     // half the frame's area
        {0, 0, 300, 180, 0},     // neither frame height nor half the area
        {0, 0, 360, 236, 1},     // frame height, three quarters of the width
        {0, 0, 0, 240, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_d24_is_video_frame(&d, c.x, c.y, c.w, c.h), c.frame) << c.x << "," << c.y << " " << c.w << "x" << c.h;
}

class GlVramRing : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_coh_seq = 0;
        std::memset(s_present_dirty, 0, sizeof s_present_dirty);
        s_probe_dirty_marks = 0;
    }
    void TearDown() override { SetUp(); }
};

TEST_F(GlVramRing, EntryLivesUntilOverwritten)
{
    for (int32_t i = 0; i < 70000; i++) coh_record(GL_COH_UPLOAD, i & 1023, 0, i & 1023, 0);
    GlCohEvent e{};
    EXPECT_EQ(gl_renderer_coh_get(70000, &e), 0);   // not written yet
    coh_record(GL_COH_PEEK, -3, 40000, 1100, 7);     // the rectangle as given, in 16 bits
    ASSERT_EQ(gl_renderer_coh_get(70000, &e), 1);
    EXPECT_EQ(e.kind, GL_COH_PEEK);
    EXPECT_EQ(e.x0, -3);
    EXPECT_EQ(e.y0, 32767);
    EXPECT_EQ(e.x1, 1100);
    EXPECT_EQ(e.y1, 7);
    EXPECT_EQ(gl_renderer_coh_get(4464, &e), 0);     // its slot now holds event 70,000
    while (gl_renderer_coh_total() < 135536) coh_record(GL_COH_UPLOAD, 0, 0, 0, 0);
    EXPECT_EQ(gl_renderer_coh_get(70000, &e), 1);
    coh_record(GL_COH_UPLOAD, 0, 0, 0, 0);
    EXPECT_EQ(gl_renderer_coh_total(), 135537u);
    EXPECT_EQ(gl_renderer_coh_get(70000, &e), 0);
    EXPECT_EQ(std::string(gl_renderer_coh_kind_name(GL_COH_ENSURE)), "ensure");
    EXPECT_EQ(std::string(gl_renderer_coh_kind_name(99)), "?");
}

TEST_F(GlVramRing, MarkingKinds)
{
    for (int32_t kind = 1; kind <= 11; kind++) {
        SetUp();
        coh_record(kind, 40, 40, 40, 40);   // tile (2, 2)
        const bool marks = kind == 1 || kind == 2 || kind == 4 || kind == 5;
        EXPECT_EQ((s_present_dirty[2] >> 2) & 1, marks ? 1u : 0u) << "kind " << kind;
        EXPECT_EQ(s_probe_dirty_marks, marks ? 1u : 0u) << "kind " << kind;
    }
    SetUp();
    coh_record(GL_COH_FILL, 1000, 500, 2000, 900);   // clamped: the last column and row of tiles
    EXPECT_EQ(s_present_dirty[31], 0xC000000000000000ull);
    EXPECT_EQ(s_present_dirty[30], 0u);
    coh_record(GL_COH_DRAW, 0, 0, 1023, 15);          // a whole row of tiles
    EXPECT_EQ(s_present_dirty[0], ~0ull);
    coh_record(GL_COH_DRAW, 5, 5, 4, 4);              // empty: no mark
    EXPECT_EQ(s_probe_dirty_marks, 2u);
}

}  // namespace
