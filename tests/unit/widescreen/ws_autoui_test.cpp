// ws_autoui_test.cpp - HUD placement and the auto-UI prepass: the thirds
// rule and explicit anchors on sprites, the native-wide shift, the radial
// mask, and ordering tables built in guest RAM and sent by a real DMA
// channel-2 linked-list transfer through the GP0 path to the recording
// renderer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/dma.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_render_recorder.h"
#include "psx_diag.h"
#include "psx_memory.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

// Recorder slot numbers of the two untextured draw calls the tests look up: rects() filters on the
// first, and gr_rec_last_slot() takes either.
constexpr int32_t kSlotFlatRect = 19, kSlotFlatTri = 15;

//---- ordering tables in guest RAM ----------------------------------------------------------------
// Nodes are chained in the order they are added: empty nodes are
// ordering-table slots, the others carry one or more commands.
struct Ot {
    // Next free byte address, moved on by alloc(). Every Ot starts at the same place, so a second
    // list overwrites an earlier one in guest RAM unless its next_free is changed first.
    uint32_t next_free = 0x00060000;
    // Zero in last means no node has been linked yet. That works because allocation starts well
    // above address 0.
    uint32_t head = 0, last = 0;
    std::vector<uint32_t> packets;   // header addresses, in order

    uint32_t alloc(uint32_t words)
    {
        const uint32_t a = next_free;
        next_free += 4 * words;
        return a;
    }
    // Appends a node whose command words are already in place. The header holds the word count n
    // in its top byte and the next node's address in the low 24 bits; 0xFFFFFF there ends the
    // list. The new node is written as the end first, then the previous header is rewritten with
    // its count kept and its link pointed here, so the list is complete after each call.
    void link(uint32_t node, uint32_t n)
    {
        poke32(node, (n << 24) | 0xFFFFFF);
        if (last != 0) poke32(last, (psx_read_word(last) & 0xFF000000) | node);
        else head = node;
        last = node;
    }
    void slot() { link(alloc(1), 0); }
    uint32_t packet(std::initializer_list<uint32_t> words)
    {
        const uint32_t node = alloc(1 + static_cast<uint32_t>(words.size()));
        uint32_t i = 1;
        // Commands start one word after the header, so command word 0 sits at node + 4. Tests that
        // tag a packet use the header address, while the GP0 source address they set is header +
        // 4.
        for (uint32_t w : words) poke32(node + 4 * i++, w);
        link(node, static_cast<uint32_t>(words.size()));
        packets.push_back(node);
        return node;
    }
    // A flat rectangle (0x60) and a flat triangle (0x20).
    uint32_t rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour = 0x00808080)
    {
        return packet({0x60000000u | colour, xy(x, y), xy(w, h)});
    }
    uint32_t textured_rect(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        return packet({0x64808080u, xy(x, y), 0x7FC00000u, xy(w, h)});
    }
    uint32_t triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        return packet({0x20808080u, xy(x0, y0), xy(x1, y1), xy(x2, y2)});
    }
    static uint32_t xy(int32_t x, int32_t y)
    {
        // The masks keep a negative coordinate from spilling into the other half: xy(-40, 20)
        // gives 0x0014FFD8. Sizes are packed the same way, with the width in the low half.
        return (static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF);
    }
};

// Sends the list by DMA channel 2 in linked-list mode; the CPU hold runs it to its end.
void send(const Ot& ot)
{
    mmio_write32(DMA_REG_DPCR, 0x00000800);   // channel 2 enabled
    mmio_write32(DMA_REG_BASE + 0x20, ot.head);
    mmio_write32(DMA_REG_BASE + 0x24, 0);
    // The control word goes last because its start bit (bit 24) sets off the transfer, so the
    // address must already be there. Bit 0 selects RAM to device and bit 10 linked-list mode. The
    // check below confirms that the whole list has been walked, so callers can read the statistics
    // and the recorded calls at once.
    mmio_write32(DMA_REG_BASE + 0x28, 0x01000401);
    EXPECT_FALSE(dma_gpu_linked_list_active());
}

WsUiPrepassStats stats(void)
{
    WsUiPrepassStats s{};
    ws_ui_prepass_stats(&s);
    return s;
}

// The recorded flat rectangles' x and width, in order.
std::vector<std::pair<int32_t, int32_t>> rects(void)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    // The null from gr_rec_at past the last entry ends the loop. In a rectangle call a[0] to a[3]
    // are x, y, width and height.
    for (uint32_t i = 0; const GrRecordedCall* c = gr_rec_at(i); i++)
        if (c->slot == kSlotFlatRect) out.push_back({c->a[0], c->a[2]});
    return out;
}

class WsAutoUi : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        // The recorder is in place before gpu_init(), and the log is cleared at the very end of
        // the set-up, so a test starts with an empty record.
        gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_SOFTWARE);
        gpu_init();
        display(320);
        gpu_set_gp0_source(0xFFFFFFFFu);
        gpu_write_gp0(0xE3000000u);
        gpu_set_gp0_source(0xFFFFFFFFu);
        // Opens the drawing area from (0, 0), set by the 0xE3 word above, to (1023, 511). Both
        // words are marked with source 0xFFFFFFFF, meaning that they did not come from guest
        // memory.
        gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);
        gpu_ws_configure(16, 9, 0, 0, 1);   // stretch: squeeze 3:4
        gpu_ws_set_auto_ui_squash(1);
        gr_rec_reset();
    }
    void TearDown() override
    {
        gr_install_backend(nullptr, GR_KIND_SOFTWARE);
        WsTest::TearDown();
    }
};

//---- HUD placement without a prepass -------------------------------------------------------------
TEST_F(WsAutoUi, FixedSpritesFollowTheThirdsRule)
{
    gpu_ws_configure(16, 9, 0, 1, 1);   // HUD sprites on
    g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    const struct {
        int32_t x, x_after;
    } cases[] = {{296, 302}, {0, 0}, {152, 154}};   // right third, left third, centred on 160
    // Each sprite is 16 wide and becomes 12, squeezed about the anchor of its third: 320 + (296 -
    // 320) x 3/4 = 302, 0 stays 0, and 160 + (152 - 160) x 3/4 = 154.
    for (const auto& c : cases) {
        int32_t x = c.x, y = 40, h = 16;
        EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 12) << c.x;
        EXPECT_EQ(x, c.x_after) << c.x;
    }
    // With the HUD sprite switch off the function returns 0 and must leave x as it was.
    gpu_ws_configure(16, 9, 0, 0, 1);
    int32_t x = 296, y = 40, h = 16;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 0);
    EXPECT_EQ(x, 296);
}

TEST_F(WsAutoUi, ExplicitCentreAnchorSqueezesAboutTheMiddle)
{
    Ot ot;
    const uint32_t p = ot.rect(0, 10, 16, 16);
    gpu_ws_tag_hud_prim(p, 0);
    // Sets up by hand what the GP0 path would hold while executing this packet: its source
    // address, word count and words. The tag is keyed by the packet's address, so the transform
    // can be called without a transfer.
    g_gpu.gp0_cmd_source_addr = p + 4;
    g_gpu.gp0_words_needed = 3;
    for (uint32_t i = 0; i < 3; i++) g_gpu.gp0_cmd_buf[i] = psx_read_word(p + 4 + 4 * i);
    int32_t x = 0, y = 10, w = 16, h = 16;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    // The tag overrides the thirds rule, which would have kept a sprite at x 0 on the left edge:
    // 160 + (0 - 160) x 3/4 = 40.
    EXPECT_EQ(x, 40);
    EXPECT_EQ(w, 12);
}

TEST_F(WsAutoUi, NativeWideShiftAndQuadShapes)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_hud_corners(1);
    g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    // A 240-line picture at 16:9 is about 426 wide, which leaves 53 columns on each side of the
    // 320. Left and right HUD items move out by that much and central ones stay put.
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), -53);
    EXPECT_EQ(ws_nw_hud_shift(290, 20), 53);
    EXPECT_EQ(ws_nw_hud_shift(150, 20), 0);
    gpu_ws_set_nw_hud_corners(0);
    EXPECT_EQ(ws_nw_hud_shift(10, 20), 0);

    // The corners of a 10 x 10 box in scrambled order still count as axis-aligned. In the second
    // set one corner is a single pixel too low, which is enough to refuse it.
    const int32_t xs[4] = {10, 0, 10, 0}, ys[4] = {0, 10, 10, 0};
    EXPECT_EQ(ws_axis_aligned_quad(xs, ys), 1);
    const int32_t xb[4] = {0, 10, 0, 10}, yb[4] = {0, 1, 10, 10};
    EXPECT_EQ(ws_axis_aligned_quad(xb, yb), 0);
}

TEST_F(WsAutoUi, RadialMaskGrowsAboutTheScreenCentre)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    Ot ot;
    const uint32_t p = ot.packet({0x28000000u, Ot::xy(100, 60), Ot::xy(220, 60), Ot::xy(100, 180), Ot::xy(220, 180)});
    gpu_ws_tag_radial_screen_mask_quad(p, 2.0f);
    g_gpu.gp0_cmd_source_addr = p + 4;
    g_gpu.gp0_words_needed = 5;
    for (uint32_t i = 0; i < 5; i++) g_gpu.gp0_cmd_buf[i] = psx_read_word(p + 4 + 4 * i);
    // The quad is centred on (160, 120), so a scale of 2 doubles each distance from there: x 100
    // becomes 160 - 120 = 40 and y 180 becomes 120 + 120 = 240.
    int32_t xs[4] = {100, 220, 100, 220}, ys[4] = {60, 60, 180, 180};
    ASSERT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    EXPECT_EQ(xs[0], 40);
    EXPECT_EQ(ys[0], 0);
    EXPECT_EQ(xs[3], 280);
    EXPECT_EQ(ys[3], 240);
}

//---- the prepass ---------------------------------------------------------------------------------
TEST_F(WsAutoUi, NothingBeforeTheFirstSlot)
{
    Ot ot;
    // This rectangle is linked ahead of any empty node and so belongs to no slot. It is walked,
    // hence two nodes, but never becomes an item.
    ot.rect(300, 10, 16, 16);
    ot.slot();
    send(ot);
    EXPECT_EQ(stats().items, 0u);
    EXPECT_EQ(stats().nodes, 2u);
}

TEST_F(WsAutoUi, OnlyTheLastSlotsAxisAlignedItemsAreSelected)
{
    Ot ot;
    ot.slot();
    for (int i = 0; i < 10; i++) ot.rect(20 * i, 100, 8, 8);   // world sprites, slot 0
    ot.slot();
    ot.rect(290, 10, 16, 16);
    ot.triangle(20, 200, 60, 200, 40, 230);                 // not axis-aligned, not enclosed
    ot.rect(10, 10, 16, 16);
    send(ot);
    const WsUiPrepassStats s = stats();
    EXPECT_EQ(s.rank, 1);
    ASSERT_EQ(s.items, 2u);
    EXPECT_EQ(ws_ui_prepass_item(0)->x, 290);
    EXPECT_EQ(ws_ui_prepass_item(1)->x, 10);
    // The record of dropped primitives stops at 8 entries, while the reject counter below goes on
    // to 11.
    EXPECT_EQ(s.rankdrop_count, 8u);
    EXPECT_EQ(s.reject[5], 11u);   // ten sprites and the triangle
}

TEST_F(WsAutoUi, BlackPanelBehindAnIconIsABackingPanel)
{
    Ot ot;
    ot.slot();
    // The panel covers x 250 to 310 and y 10 to 40, which encloses the icon at (260, 15) in the
    // next slot. That lifts it into the items although it lies in an earlier slot, and list order
    // puts it at index 0.
    ot.rect(250, 10, 60, 30, 0);          // black panel behind the icon
    ot.textured_rect(0, 190, 200, 30);    // a wide textured panel is not
    ot.rect(100, 100, 20, 20, 0);         // far from every icon
    ot.slot();
    ot.rect(260, 15, 16, 16);
    ot.rect(10, 195, 16, 16);
    send(ot);
    const WsUiPrepassStats s = stats();
    ASSERT_EQ(s.items, 3u);
    EXPECT_EQ(s.reject[7], 1u);
    EXPECT_EQ(ws_ui_prepass_item(0)->x, 250);
    EXPECT_EQ(ws_ui_prepass_item(0)->anchor, 320);   // the panel groups with its icon
}

TEST_F(WsAutoUi, ThirtyTwoItemsMakeADensePrepass)
{
    for (int n : {31, 32}) {
        Ot ot;
        ot.slot();
        // Thirty to a row, 10 apart: item 30 starts the second row at x 0, y 70. From 32 items on,
        // the per-group anchors give way to the screen centre for every item, so the same item 30
        // goes from anchor 0 to 160.
        for (int i = 0; i < n; i++) ot.rect(10 * (i % 30), 10 + 60 * (i / 30), 4, 4);
        send(ot);
        const WsUiPrepassStats s = stats();
        ASSERT_EQ(s.items, static_cast<uint32_t>(n));
        EXPECT_EQ(s.dense, n == 32 ? 1 : 0);
        // The row of 30 spans the screen (centre); the 31st, alone below it, hugs the left edge.
        EXPECT_EQ(ws_ui_prepass_item(30)->anchor, n == 32 ? 160 : 0);
        if (n == 32) {
            for (uint32_t i = 0; i < s.items; i++) EXPECT_EQ(ws_ui_prepass_item(i)->anchor, 160);
        }
    }
}

TEST_F(WsAutoUi, GroupsAnchorByTheirThirds)
{
    Ot ot;
    // The three rectangles share a row but lie 80 pixels apart, so they form separate groups.
    // Their centres, 35, 285 and 160, fall in the left, right and middle third.
    ot.slot();
    ot.rect(10, 10, 50, 10);
    ot.rect(260, 10, 50, 10);
    ot.rect(140, 10, 40, 10);
    send(ot);
    ASSERT_EQ(stats().items, 3u);
    EXPECT_EQ(ws_ui_prepass_item(0)->anchor, 0);
    EXPECT_EQ(ws_ui_prepass_item(1)->anchor, 320);
    EXPECT_EQ(ws_ui_prepass_item(2)->anchor, 160);
    EXPECT_EQ(ws_ui_prepass_item(0)->vanchor, 10);   // a group in the top half hangs from its top
}

TEST_F(WsAutoUi, PassCheckpointBringsBackThePrepass)
{
    Ot hud;
    hud.slot();
    hud.rect(10, 10, 50, 10);
    hud.rect(260, 10, 50, 10);
    send(hud);
    ASSERT_EQ(stats().items, 2u);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    Ot other;
    // Keeps the second list clear of the first one's packets, which would otherwise be overwritten
    // in guest RAM. The lone empty slot gives a prepass with no items, so the two items seen after
    // the restore can only come from the checkpoint.
    other.next_free = 0x00070000;
    other.slot();
    send(other);
    ASSERT_EQ(stats().items, 0u);
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(stats().items, 2u);
    EXPECT_EQ(stats().rank, 0);
    EXPECT_EQ(ws_ui_prepass_item(1)->anchor, 320);
}

TEST(WsUiGroups, KeysJoinDistantIconsGapsJoinNeighbours)
{
    // Records: key, x, width, y, height, anchor out, group out.
    int32_t same[14] = {7, 10, 16, 10, 16, 0, 0, 7, 46, 16, 126, 16, 0, 0};   // 20 apart, 100 apart
    ws_ui_group_assign(same, 2, 320, 0, 0);
    EXPECT_EQ(same[6], same[13]);
    int32_t other[21] = {7, 10, 16, 10, 16, 0, 0, 8, 46, 16, 126, 16, 0, 0, 9, 82, 16, 14, 16, 0, 0};
    ws_ui_group_assign(other, 3, 320, 0, 0);
    EXPECT_NE(other[6], other[13]);   // different keys, far apart vertically
    EXPECT_NE(other[13], other[20]);  // consecutive but 96 apart vertically
    int32_t near[14] = {7, 10, 16, 10, 16, 0, 0, 8, 46, 16, 28, 16, 0, 0};   // 2 apart vertically
    ws_ui_group_assign(near, 2, 320, 0, 0);
    EXPECT_EQ(near[6], near[13]);
    // With the last argument set, the anchor is the group's own centre, 100 + 40 / 2 = 120, not a
    // screen edge or the middle.
    int32_t in_place[7] = {1, 100, 40, 10, 10, 0, 0};
    ws_ui_group_assign(in_place, 1, 320, 0, 1);
    EXPECT_EQ(in_place[5], 120);
}

// The DMA table with a prepass that lets the game rewrite a packet right after it.
static uint32_t s_rewrite_addr, s_rewrite_word;
// Runs in place of the prepass hook, before the packets are sent. The prepass therefore sees the
// old word and the GP0 path the new one.
static void prepass_then_rewrite(uint32_t start)
{
    gpu_ws_prepass_linked_list(start);
    poke32(s_rewrite_addr, s_rewrite_word);
}

TEST_F(WsAutoUi, RewrittenPacketDiscardsThePrepassAndNothingLaterMoves)
{
    Ot ot;
    ot.slot();
    ot.triangle(0, 0, 40, 0, 0, 40);
    ot.slot();
    const uint32_t first = ot.rect(10, 10, 16, 16);
    ot.rect(290, 10, 16, 16);
    // The third command word, which holds the size: the width goes from 16 to 17 between the
    // prepass and the draw.
    s_rewrite_addr = first + 12;
    s_rewrite_word = Ot::xy(17, 16);
    DmaDeviceOps ops = k_dma_device_ops_default;
    ops.ws_prepass_linked_list = prepass_then_rewrite;
    dma_install_device_ops(&ops);
    send(ot);
    // Takes the hook out again, since any later transfer would otherwise repeat the rewrite.
    dma_install_device_ops(nullptr);
    const WsUiPrepassStats s = stats();
    EXPECT_EQ(s.stale_why[5], 1u);
    EXPECT_EQ(s.items, 0u);
    EXPECT_EQ(ws_auto_ui_transform_count, 0u);
    const auto r = rects();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (std::pair<int32_t, int32_t>{10, 17}));
    // The second packet did not change, yet it also stays at 290 with its full width. One stale
    // packet drops all the items, so a HUD is not left half squeezed.
    EXPECT_EQ(r[1], (std::pair<int32_t, int32_t>{290, 16}));
}

TEST_F(WsAutoUi, HudInTheLastSlotIsSqueezedTheWorldIsNot)
{
    Ot ot;
    ot.slot();
    ot.triangle(-40, 20, 360, 20, 160, 200);
    ot.slot();
    ot.rect(290, 10, 16, 16);
    send(ot);
    const auto r = rects();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, 297);   // 320 + (3 x -30 - 2) / 4
    EXPECT_EQ(r[0].second, 12);
    const GrRecordedCall* tri = gr_rec_last_slot(kSlotFlatTri);
    ASSERT_NE(tri, nullptr);
    // The triangle reaches past both screen edges, but it lies in an earlier slot, so its x values
    // arrive unchanged.
    EXPECT_EQ(tri->a[0], -40);
    EXPECT_EQ(tri->a[2], 360);
    EXPECT_EQ(ws_auto_ui_transform_count, 1u);

    // The copy shift of a split-screen game's shared UI, then proportional mode.
    ws_shared_ui_copy = 0;
    gr_rec_reset();
    send(ot);
    // The copy shift is a quarter of the 320 width: copy 0 moves 80 left and copy 1 moves 80
    // right. Setting it back to -1 turns the shift off before the next part.
    EXPECT_EQ(rects()[0].first, 297 - 80);
    ws_shared_ui_copy = 1;
    gr_rec_reset();
    send(ot);
    EXPECT_EQ(rects()[0].first, 297 + 80);
    ws_shared_ui_copy = -1;

    gpu_ws_set_auto_ui_proportional(1);
    gr_rec_reset();
    send(ot);
    EXPECT_EQ(rects()[0], (std::pair<int32_t, int32_t>{297, 12}));   // at 16:9 exactly the squeeze
    gpu_ws_configure(21, 9, 0, 0, 1);                                 // squeeze 4:7
    gr_rec_reset();
    send(ot);
    // s scales heights and k widths. At 16:9, s is sqrt(4/3 x 3/4) = 1 and k is plain 3/4. Here k
    // is about 0.499, so x becomes 320 - 15 = 305, the width -7 + 15 = 8 and the height 14.
    const double s = std::sqrt(4.0 / 3.0 * 4.0 / 7.0), k = 4.0 / 7.0 * s;
    EXPECT_NEAR(s, 0.873, 0.001);
    const auto p = rects();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].first, 320 + std::lround(-30 * k));
    // The width is the difference of the two rounded edges, not a rounded width, so both edges
    // land where the scaled positions fall.
    EXPECT_EQ(p[0].second, std::lround(-14 * k) - std::lround(-30 * k));
    const GrRecordedCall* rc = gr_rec_last_slot(kSlotFlatRect);
    EXPECT_EQ(rc->a[1], 10);                                   // vertical anchor: the group's top
    EXPECT_EQ(rc->a[3], static_cast<int32_t>(std::lround(16 * s)));
}

TEST_F(WsAutoUi, WidescreenOffChangesNoCall)
{
    Ot ot;
    ot.slot();
    ot.triangle(-40, 20, 360, 20, 160, 200);
    ot.slot();
    ot.rect(290, 10, 16, 16);
    ot.rect(0, 0, 320, 240);
    auto run = [&]() {
        gr_rec_reset();
        send(ot);
        std::vector<std::vector<int32_t>> log;
        for (uint32_t i = 0; const GrRecordedCall* c = gr_rec_at(i); i++) {
            // Logs the slot and all of the call's arguments, so the comparison catches a change in
            // any coordinate, in the order or in the number of calls.
            std::vector<int32_t> v = {c->slot};
            v.insert(v.end(), c->a, c->a + c->argc);
            log.push_back(v);
        }
        return log;
    };
    gpu_ws_configure(16, 9, 0, 0, 0);
    gpu_ws_set_auto_ui_squash(0);
    const auto plain = run();
    gpu_ws_set_auto_ui_squash(1);
    // packets leaves out the empty slots: index 0 is the triangle, 1 the small rectangle and 2 the
    // full-screen one. With widescreen mode 0, neither these tags nor the squash switch may alter
    // a call.
    gpu_ws_tag_hud_prim(ot.packets[1], 1);
    gpu_ws_tag_screen_prim(ot.packets[2], 0);
    EXPECT_EQ(run(), plain);
    EXPECT_EQ(stats().items, 0u);
}

TEST_F(WsAutoUi, GroupsJsonParses)
{
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    Ot ot;
    ot.slot();
    for (int i = 0; i < 9; i++) ot.rect(20 * i, 100, 8, 8);
    ot.slot();
    ot.rect(10, 10, 50, 10);
    ot.rect(260, 10, 50, 10);
    send(ot);
    // The 700-byte buffer checks that a short one still yields whole JSON. Nine sprites are
    // dropped here, one more than the list of eight can hold.
    for (size_t size : {size_t{8192}, size_t{700}}) {
        std::string buf(size, '\0');
        const size_t n = psx_ws_ui_groups_json(buf.data(), buf.size());
        ASSERT_LT(n, size);
        // The function writes bare members, so the braces are added here to make an object that
        // the parser accepts.
        const std::string text = "{" + std::string(buf.c_str()) + "}";
        char path[] = "/tmp/vandrosel_ws_json_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        FILE* f = fdopen(fd, "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        const std::string cmd = std::string("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                                            "assert d[\"n\"] == 2 and len(d[\"rank_dropped\"]) <= 8' ") +
                                path;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << size << ": " << text;
        std::remove(path);
    }
}

}  // namespace
