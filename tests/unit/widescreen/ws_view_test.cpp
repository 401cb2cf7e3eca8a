// ws_view_test.cpp - the view window (sampling, the host arena's packets,
// layer views and brackets) and the stage-background streamer (hooks, the
// ring refill from a synthetic tile map, its validation and the bound on the
// game's column count).
#include "gpu/gpu_internal.h"
#include "psx_diag.h"
#include "psx_memory.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

// Checks how the 106 extra pixels of a 16:9 picture over a 320-pixel display are shared between
// left and right, and whether the background ring is refilled to match the tile map. The WsView
// fixture switches the 16:9 setting on, and its tests split the width by camera, by arena packet
// and by layer. WsBg2dRing builds on it with a synthetic map in guest RAM and compares the ring
// with that map. The frame counter, the packet source address and the layer records are global
// state that the tests write directly before asking for a result.
constexpr uint32_t kCam = 0x80040000, kMin = 0x80040004, kMax = 0x80040008, kActive = 0x8004000C;

class WsView : public WsTest {
protected:
    // The base class has to run first: its reset() puts the configuration back to 4:3 off, so a
    // 16:9 setting made before it would be lost.
    void SetUp() override
    {
        WsTest::SetUp();
        ws_bg2d_reset();
        gpu_ws_configure(16, 9, 0, 0, 2);   // offset 53 on a 320-pixel display
    }
    void TearDown() override
    {
        ws_bg2d_reset();
        WsTest::TearDown();
    }
    static void view_of(int32_t out[5]) { ws_view_current(out); }
};

// The slots are the left reveal, the right reveal, the picture shift and the unfilled pixels on
// the left and right. In the expected values the four widths fill the extra width, and the shift
// is left reveal plus left unfilled minus 53. The 31-pixel level gives 10 + 21 + 37 + 38 = 106 and
// 10 + 37 - 53 = -6.
void expect_view(const int32_t got[5], int32_t l, int32_t r, int32_t s, int32_t lu, int32_t ru)
{
    EXPECT_EQ(got[0], l);
    EXPECT_EQ(got[1], r);
    EXPECT_EQ(got[2], s);
    EXPECT_EQ(got[3], lu);
    EXPECT_EQ(got[4], ru);
}

// The extra width goes where the level still has picture. A camera at 100 with the minimum at 100
// has nothing to its left, so all 106 pixels go right and the shift is 0 - 53; at 1000 both sides
// can supply their 53.
TEST_F(WsView, SampleSplitsTheExtraWidthByTheCamera)
{
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    const struct {
        const char* why;
        int16_t cam, min, max;
        uint32_t active;
        int32_t l, r, s, lu, ru;
    } cases[] = {
        {"camera at the level minimum", 100, 100, 2000, 1, 0, 106, -53, 0, 0},
        {"middle of a long level", 1000, 100, 2000, 1, 53, 53, 0, 0, 0},
        {"a 31-pixel level: the odd unfilled pixel on the right", 110, 100, 131, 1, 10, 21, -6, 37, 38},
        {"inactive view logic: symmetric", 100, 100, 2000, 0, 53, 53, 0, 0, 0},
        {"camera outside the bounds: symmetric", 50, 100, 2000, 1, 53, 53, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        gpu_ws_set_view_anchor(kCam, kMin, kMax, kActive);
        poke16(kCam, static_cast<uint16_t>(c.cam));
        poke16(kMin, static_cast<uint16_t>(c.min));
        poke16(kMax, static_cast<uint16_t>(c.max));
        poke32(kActive, c.active);
        ASSERT_EQ(ws_view_enabled(), 1);
        ws_view_sample();
        int32_t v[5];
        view_of(v);
        expect_view(v, c.l, c.r, c.s, c.lu, c.ru);
    }
    // Two frames later the sample is stale and the symmetric record returns.
    s_frame_count += 2;
    int32_t v[5];
    view_of(v);
    expect_view(v, 53, 53, 0, 0, 0);
}

// The reveal moves in 16-pixel columns: 53 pixels need four a side, so 20 columns become 28 and x
// 100 moves 64 pixels out, to 36 or 164. On the 512-wide display the hooks must fall back to the
// game's own values.
TEST_F(WsView, WideDisplayDisablesTheViewAndEveryHook)
{
    gpu_ws_set_manual_view_anchor(1, 0);
    ASSERT_EQ(ws_view_enabled(), 1);
    EXPECT_EQ(psx_ws_bg2d_cols(20), 28) << "four reveal columns on each side";
    EXPECT_EQ(psx_ws_qel5_bg_startcol(10), 6);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
    EXPECT_EQ(psx_ws_qel5_bg_undercap(999), 1);
    // 999 passed a moment ago, so 600 failing shows that the hook consults this variable when it
    // is called.
    g_bg2d_packet_cap = 500;
    EXPECT_EQ(psx_ws_qel5_bg_undercap(600), 0) << "the widened cap applies";

    display(512);
    EXPECT_EQ(ws_view_enabled(), 0);
    EXPECT_EQ(psx_ws_bg2d_cols(20), 20);
    // The start column is still wrapped to the ring with the view off: 70 & 63 = 6.
    EXPECT_EQ(psx_ws_bg2d_startcol(70, 63), 6);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    EXPECT_EQ(psx_ws_bg2d_stream_left(100), 100);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100);
    EXPECT_EQ(psx_ws_bg2d_undercap(600, 1000), 1);
    int32_t v[5] = {7, 7, 7, 7, 7};
    EXPECT_EQ(gpu_ws_bg2d_get_view(0, v), 0);
    EXPECT_EQ(v[0], 7) << "not written";
}

// A slot is 32 bytes, with x at byte 16, the unfilled left and right pixels at 20 and 24 and the
// marker at 28. For x 40 the left reveal is 40 + 53 - 5 = 88, and the right gets what remains, 106
// - 88 - 5 - 7 = 6.
TEST_F(WsView, HostArenaSlotsCarryTheirOwnView)
{
    gpu_ws_bg2d_set_host_arena(0x80100000, 16);
    EXPECT_EQ(ws_stage_bg_arena_in_use(), 0) << "16 bytes hold no slot";
    gpu_ws_bg2d_set_host_arena(0x80100010, 256);
    EXPECT_EQ(ws_stage_bg_arena_in_use(), 0) << "a base off the 32-byte grid";
    gpu_ws_bg2d_set_host_arena(0x80100000, 256);
    ASSERT_EQ(ws_stage_bg_arena_in_use(), 1);

    const uint32_t slot = 0x80100020;
    const struct {
        const char* why;
        uint32_t x, marker;
        int32_t is_packet, left, right, shift;
    } cases[] = {
        {"32-bit x", 40, 0x5A424731, 1, 40 + 53 - 5, 106 - 88 - 5 - 7, 40},
        {"16-bit x, bit 31 of the marker ignored", 0xFFF0, 0xDA424732, 1, -16 + 53 - 5, 106 - 32 - 5 - 7, -16},
        {"wrong marker", 40, 0x5A424733, 0, 53, 53, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        poke32(slot + 16, c.x);
        poke32(slot + 20, 5);
        poke32(slot + 24, 7);
        poke32(slot + 28, c.marker);
        // The source is a physical address, and the first command word follows the 4-byte list
        // header, hence slot + 4 with the segment bits masked off.
        g_gpu.gp0_cmd_source_addr = (slot + 4) & 0x1FFFFFFF;
        EXPECT_EQ(ws_bg2d_host_packet(), c.is_packet ? (slot & 0x1FFFFFFF) : 0u);
        int32_t v[5];
        ws_view_packet(v);
        EXPECT_EQ(v[0], c.left);
        EXPECT_EQ(v[1], c.right);
        EXPECT_EQ(v[2], c.shift);
    }
    g_gpu.gp0_cmd_source_addr = (slot + 8) & 0x1FFFFFFF;
    EXPECT_EQ(ws_bg2d_host_packet(), 0u) << "not at a slot's first command word";
}

// A layer record at the default stride: x scroll, pages and the parent byte.
void layer_record(uint32_t base, int32_t layer, int16_t sx, int16_t sy, uint8_t first, uint8_t last, uint8_t parent)
{
    const uint32_t rec = base + static_cast<uint32_t>(layer) * 84;
    poke16(rec + 10, static_cast<uint16_t>(sx));
    poke16(rec + 14, static_cast<uint16_t>(sy));
    // Guest words are little-endian, so the first page lands in byte 77, the last in byte 78 and
    // the parent in byte 82. Whole words are written, which zeroes the neighbouring bytes.
    poke32(rec + 76, static_cast<uint32_t>(first) << 8 | static_cast<uint32_t>(last) << 16);
    poke32(rec + 80, static_cast<uint32_t>(parent) << 16);
}

// A page is 256 pixels wide. Layer 0 has one, so 426 - 256 = 170 pixels stay unfilled, 85 a side,
// and the shift is 85 - 53 = 32. Layer 1 has 10 pixels to its left, so the right takes 106 - 10 =
// 96 and the shift is 10 - 53 = -43.
TEST_F(WsView, IndependentLayersAreLaidOutByTheirExtent)
{
    constexpr uint32_t kLayers = 0x80050000;
    gpu_ws_bg2d_configure(kLayers, 0x80060000, 0x80070000, 0x80070004, 64, 2, 84, 1000);
    gpu_ws_set_manual_view_anchor(1, 0);
    gpu_ws_bg2d_set_host_arena(0x80100000, 256);
    layer_record(kLayers, 0, 0, 0, 0, 0, 0x80);    // one page: narrower than the 426-pixel frame
    layer_record(kLayers, 1, 10, 0, 0, 3, 0x80);   // four pages, 10 pixels in
    gpu_ws_bg2d_begin_view_layer(0, 0x80090000, 3);
    gpu_ws_bg2d_end_view_layer(0, 0x80090100);
    gpu_ws_bg2d_begin_view_layer(1, 0x80090100, 3);
    gpu_ws_bg2d_end_view_layer(1, 0x80090200);

    int32_t v[5];
    g_gpu.gp0_cmd_source_addr = 0x00090010;
    ws_view_packet(v);
    expect_view(v, 0, 0, 32, 85, 85);
    g_gpu.gp0_cmd_source_addr = 0x00090110;
    ws_view_packet(v);
    expect_view(v, 10, 96, -43, 0, 0);
    // The end of a bracket is exclusive: layer 1 stopped at this address, so the packet here gets
    // the symmetric view.
    g_gpu.gp0_cmd_source_addr = 0x00090200;
    ws_view_packet(v);
    expect_view(v, 53, 53, 0, 0, 0);

    EXPECT_EQ(gpu_ws_bg2d_get_view(1, v), 320);
    expect_view(v, 10, 96, -43, 0, 0);
    layer_record(kLayers, 1, 10, 0, 0, 3, 0);     // a child layer follows its parent
    ws_bg2d_layer_view(v, 1);
    expect_view(v, 53, 53, 0, 0, 0);
}

//---- the streamer's ring ----------------------------------------------------------------------------
constexpr uint32_t kLayerBase = 0x80050000, kRing = 0x80060000, kPitch = 0x80070000, kStride = 0x80070004;
constexpr uint32_t kMap = 0x80071000, kTable = 0x80080000;

class WsBg2dRing : public WsView {
protected:
    void SetUp() override
    {
        WsView::SetUp();
        gpu_ws_bg2d_configure(kLayerBase, kRing, kPitch, kStride, 64, 1, 84, 1000);
        layer_record(kLayerBase, 0, 40, 20, 0, 3, 0x80);
        poke32(kPitch, 4);   // map pitch 4 bytes, layer stride 0
        poke32(kStride, 0);
        // With a pitch of 4 each word is one map row, holding 1, 2, 3, 1 for the layer's pages 0
        // to 3.
        for (uint32_t i = 0; i < 16; i += 4) poke32(kMap + i, 0x01030201u);
        // The entries run from 1 to 7162 with no zero and no repeats, so neither a cleared cell
        // nor a wrong tile can match by accident.
        for (uint32_t i = 0; i < 4 * 256; i++) poke16(kTable + 2 * i, static_cast<uint16_t>(i * 7 + 1));
        psx_host_write_word(0x1F800004, kMap);
        psx_host_write_word(0x1F800008, kTable);
        clear_ring();
    }
    static void clear_ring(void)
    {
        for (uint32_t i = 0; i < 64 * 32; i++) poke16(kRing + 2 * i, 0);
    }
    void TearDown() override
    {
        // The machine lives as long as the test binary, so these scratchpad pointers are zeroed to
        // keep later tests off this map.
        psx_host_write_word(0x1F800004, 0);
        psx_host_write_word(0x1F800008, 0);
        WsView::TearDown();
    }
};

// Validation returns how many cells it compared and reports the mismatches separately. Both are
// checked, because zero mismatches could also mean that nothing was compared; 21 * 18 = 378 cells
// rule that out.
TEST_F(WsBg2dRing, RefillMatchesTheTileMap)
{
    psx_ws_qel5_bg_cols(21);   // the game streams 21 columns; the fix is off
    int32_t bad = -1;
    EXPECT_EQ(gpu_ws_qel5_validate(&bad), 21 * 18) << "18 rows per column with a y scroll of 20";
    EXPECT_GT(bad, 0) << "the ring starts empty";
    psx_ws_qel5_bg_refill_all();
    EXPECT_GT(gpu_ws_qel5_validate(&bad), 0);
    EXPECT_GT(bad, 0) << "no refill with the fix off";

    gpu_ws_qel5_set_freshfix(1);
    EXPECT_EQ(gpu_ws_qel5_freshfix_get(), 1);
    psx_ws_qel5_bg_refill_all();
    EXPECT_EQ(gpu_ws_qel5_validate(&bad), 21 * 18);
    EXPECT_EQ(bad, 0);
    // Columns -4..24 of the view at x 40: two lie left of the map and are zeroed, uncounted.
    EXPECT_EQ(gpu_ws_qel5_refill_cols(), 27);

    // The column-count hook refills once at the first call of a frame.
    clear_ring();
    psx_ws_qel5_bg_cols(21);
    gpu_ws_qel5_validate(&bad);
    EXPECT_GT(bad, 0) << "this frame was refilled already";
    ++s_frame_count;
    psx_ws_qel5_bg_cols(21);
    gpu_ws_qel5_validate(&bad);
    EXPECT_EQ(bad, 0);
}

// The count is the game's and can be anything, so it is held to the ring's 64 columns at the top
// and to none when negative. The 8 allows for four reveal columns on each side.
TEST_F(WsBg2dRing, GarbageColumnCountsWalkAtMostTheRing)
{
    gpu_ws_qel5_set_freshfix(1);
    psx_ws_qel5_bg_cols(0x7FFFFFFF);
    EXPECT_EQ(gpu_ws_qel5_validate(nullptr), 64 * 18);
    psx_ws_qel5_bg_refill_all();
    EXPECT_LE(gpu_ws_qel5_refill_cols(), 64 + 8) << "64 native columns and the reveal columns";
    psx_ws_qel5_bg_cols(-5);
    EXPECT_EQ(gpu_ws_qel5_validate(nullptr), 0);
    psx_ws_qel5_bg_refill_all();
    EXPECT_LE(gpu_ws_qel5_refill_cols(), 8);
}

}  // namespace
