// ws_wide_draw_test.cpp - what the GP0 path draws into the wide margins: the
// repeated-strip reveal (on the recording backend) and, end to end on the
// software backend, a full-screen backdrop quad filling the wide surface.
#include <cstring>
#include <vector>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_render_recorder.h"
#include "psx_memory.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

constexpr int32_t kSlotTexturedRect = 20;
constexpr uint32_t kHeader = 0x80030000;

void draw_area(uint32_t right, uint32_t bottom)
{
    gpu_set_gp0_source(0xFFFFFFFFu);
    gpu_write_gp0(0xE3000000u);
    gpu_set_gp0_source(0xFFFFFFFFu);
    gpu_write_gp0(0xE4000000u | (bottom << 10) | right);
}

// Sends the packet at kHeader (a linked-list header, then the command) to GP0 from guest memory.
void send_packet(uint32_t words)
{
    for (uint32_t i = 0; i < words; i++) {
        gpu_set_gp0_source(i == 0 ? kHeader + 4 : 0xFFFFFFFFu);
        uint32_t w = 0;
        std::memcpy(&w, g_psx_ram + ((kHeader + 4 + 4 * i) & 0x1FFFFC), 4);
        gpu_write_gp0(w);
    }
}

class WsReveal : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_SOFTWARE);
        gpu_init();
        display(320);
        draw_area(319, 239);
        gpu_ws_configure(16, 9, 0, 0, 2);   // offset 53
        gr_rec_reset();
    }
    void TearDown() override
    {
        gr_install_backend(nullptr, GR_KIND_SOFTWARE);
        WsTest::TearDown();
    }
    // A 64 x 32 textured rectangle at (0, 40), u 0, tagged as repeating every `period`.
    static void strip(uint32_t period, uint32_t width)
    {
        poke32(kHeader, 0x04FFFFFF);
        poke32(kHeader + 4, 0x65808080);
        poke32(kHeader + 8, 40u << 16);
        poke32(kHeader + 12, 0);
        poke32(kHeader + 16, 32u << 16 | width);
        gpu_ws_tag_repeat_rect(kHeader, period);
    }
};

TEST_F(WsReveal, RepeatedStripContinuesIntoBothMargins)
{
    strip(64, 64);
    send_packet(4);
    ASSERT_EQ(gr_rec_count_slot(kSlotTexturedRect), 3u) << "the strip and one piece per margin";
    struct Piece { int32_t x, w, u; };
    std::vector<Piece> pieces;
    for (uint32_t i = 0; const GrRecordedCall* c = gr_rec_at(i); i++)
        if (c->slot == kSlotTexturedRect && !(c->a[0] == 0 && c->a[2] == 64))
            pieces.push_back({c->a[0], c->a[2], c->a[4]});
    ASSERT_EQ(pieces.size(), 2u);
    // The left piece covers -53..-1 with u continuing the 64-pixel pattern (x -53 is u 11).
    EXPECT_EQ(pieces[0].x, -53);
    EXPECT_EQ(pieces[0].w, 53);
    EXPECT_EQ(pieces[0].u, 11);
    EXPECT_EQ(pieces[1].x, 320);
    EXPECT_EQ(pieces[1].w, 53);
    EXPECT_EQ(pieces[1].u, 0);
}

TEST_F(WsReveal, NoRevealWithoutAUsablePeriodWidthOrDrawArea)
{
    const struct { const char* why; uint32_t period, width, area_right; } cases[] = {
        {"period 0", 0, 64, 319},
        {"period 5000", 5000, 64, 319},
        {"a strip 257 pixels wide", 64, 257, 319},
        {"a draw area narrower than the display", 64, 64, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ws_tags_clear_all();
        draw_area(c.area_right, 239);
        strip(c.period, c.width);
        gr_rec_reset();
        send_packet(4);
        EXPECT_EQ(gr_rec_count_slot(kSlotTexturedRect), 1u) << "only the strip itself";
    }
}

using WsWideEndToEnd = WsTest;

TEST_F(WsWideEndToEnd, BackdropQuadFillsEveryWideColumn)
{
    gpu_init();
    display(320);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_backdrop(1);
    draw_area(319, 239);
    // A white 64 x 64 15-bit texture at VRAM (512, 0).
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0x00000200u);
    gpu_write_gp0(0x00400040u);
    for (int i = 0; i < 64 * 64 / 2; i++) gpu_write_gp0(0x7FFF7FFFu);
    // A raw textured quad over x 0..320, y 0..240.
    const uint32_t quad[9] = {0x2D000000u, 0, 0, 320, 0x0108u << 16 | 63, 240u << 16, 63u << 8, 240u << 16 | 320,
                              63u << 8 | 63};
    for (uint32_t w : quad) gpu_write_gp0(w);

    std::vector<uint32_t> out(static_cast<size_t>(2048) * 1024);
    int32_t w = 0, h = 0;
    ASSERT_GT(gr_wide_dump_full(out.data(), static_cast<int32_t>(out.size()), &w, &h, 0), 0);
    ASSERT_EQ(w, 320 + 2 * 53);
    for (int32_t row : {0, 120, 239}) {
        int32_t lit = 0;
        for (int32_t c = 0; c < w; c++) lit += (out[static_cast<size_t>(row) * w + c] & 0xFFFFFF) != 0;
        EXPECT_EQ(lit, w) << "row " << row;
    }
}

}  // namespace
