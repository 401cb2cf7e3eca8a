// ws_backdrop_member_test.cpp - backdrop membership of the current command
// (background tags with their content check, the phase rule, HUD roles), the
// full-screen backdrop stretch and the per-frame coverage record with its
// extension latch.
#include <cstring>

#include "gpu/gpu_gp0.h"
#include "gpu/gpu_internal.h"
#include "psx_diag.h"
#include "psx_memory.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

constexpr uint32_t kRect = 0x80020000;   // header word of a textured rectangle packet

// A variable-size textured rectangle packet (0x64: colour, vertex, uv+clut, size).
void put_rect(uint32_t header, int32_t x, int32_t y, int32_t w, int32_t h)
{
    poke32(header, 0x04FFFFFF);
    poke32(header + 4, 0x64808080);
    poke32(header + 8, (static_cast<uint32_t>(y & 0xFFFF) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
    poke32(header + 12, 0);
    poke32(header + 16, (static_cast<uint32_t>(h) << 16) | static_cast<uint32_t>(w));
}

// Makes the packet at header the GP0 path's current command.
void execute_from(uint32_t header)
{
    GpuRegs& g = g_gpu;
    const uint32_t first = psx_read_word(header + 4);
    g.gp0_words_needed = static_cast<uint32_t>(gpu_gp0_command_word_count(first >> 24));
    for (uint32_t i = 0; i < g.gp0_words_needed; i++) g.gp0_cmd_buf[i] = psx_read_word(header + 4 + 4 * i);
    g.gp0_cmd_source_addr = header + 4;
}

// A command that did not come from guest memory.
void execute_words(std::initializer_list<uint32_t> words)
{
    GpuRegs& g = g_gpu;
    uint32_t i = 0;
    for (uint32_t w : words) g.gp0_cmd_buf[i++] = w;
    g.gp0_words_needed = i;
    g.gp0_cmd_source_addr = 0xFFFFFFFFu;
}

class WsBackdropMember : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        gpu_ws_configure(16, 9, 0, 0, 2);   // native wide: offset 53 on a 320-wide display
    }
};

TEST_F(WsBackdropMember, BackgroundTagCountsChangedWordsAsMismatch)
{
    put_rect(kRect, 0, 0, 64, 64);
    gpu_ws_tag_background_prim(kRect);
    execute_from(kRect);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);

    poke32(kRect + 12, 0x00000010);   // the game rewrote the texture coordinates
    execute_from(kRect);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    WsTagStats bg{};
    gpu_ws_get_tag_stats(nullptr, &bg);
    EXPECT_EQ(bg.hits, 1u);
    EXPECT_EQ(bg.mismatch, 1u);
}

TEST_F(WsBackdropMember, PhaseRuleEndsAtTheFirstShadedPolygonAndHudRolesNeverJoin)
{
    gpu_ws_set_nw_phase_backdrop(1);
    put_rect(kRect, 0, 0, 16, 16);
    execute_from(kRect);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);

    gpu_ws_tag_hud_primitive(kRect, -1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "a HUD-role packet";

    execute_words({0x7C808080, 0, 0});
    ws_bg_phase_note(0x30);   // a shaded triangle
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    ++s_frame_count;          // the next frame starts over
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    gpu_ws_set_nw_phase_backdrop(0);
}

TEST_F(WsBackdropMember, FullScreenQuadsStretchToTheWideFrame)
{
    gpu_ws_set_nw_backdrop(1);
    const struct { const char* why; int32_t y1; int32_t x0, x1; } cases[] = {
        {"full-screen quad", 239, -50, 370},
        {"60 pixels tall", 60, 2, 318},
    };
    execute_words({0x28000000, 0, 0, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t xs[4] = {2, 318, 2, 318}, ys[4] = {0, 0, c.y1, c.y1};
        ws_nw_backdrop_stretch_quad(xs, ys);
        EXPECT_EQ(xs[0], c.x0);
        EXPECT_EQ(xs[1], c.x1);
        EXPECT_EQ(xs[2], c.x0);
        EXPECT_EQ(xs[3], c.x1);
    }
    gpu_ws_set_nw_backdrop(0);
}

TEST_F(WsBackdropMember, CoverageGridAndVisibleColumns)
{
    execute_words({0x64808080, 0, 0, (240u << 16) | 320u});
    ws_bdx_note_command(0x64);
    EXPECT_EQ(ws_bdx.base_x, -53);
    EXPECT_EQ(ws_bdx.columns, 54);
    EXPECT_EQ(ws_bdx.band_h, 8);
    EXPECT_EQ(ws_bdx.bands, 30);
    EXPECT_EQ(ws_bdx.rects, 1);
    EXPECT_EQ(ws_bdx.masks[6], 0u);
    EXPECT_EQ(ws_bdx.masks[7], 0x3FFFFFFFu);
    EXPECT_EQ(ws_bdx.masks[46], 0x3FFFFFFFu);
    EXPECT_EQ(ws_bdx.masks[47], 0u);

    ++s_frame_count;
    ws_bdx_note_command(0x00);   // the next frame evaluates this one
    EXPECT_EQ(ws_bdx.evaluations, 1u);
    EXPECT_EQ(ws_bdx.coverage_pct, 100);
    EXPECT_EQ(ws_bdx.complete, 1);
    EXPECT_EQ(ws_bdx.left_fill_pct, 0);
    EXPECT_EQ(ws_bdx.right_fill_pct, 0);
    EXPECT_EQ(ws_bdx.needs_extension, 1);
}

TEST_F(WsBackdropMember, ExtensionsSixFramesApartLatchSevenDoNot)
{
    for (uint32_t gap : {6u, 7u}) {
        SCOPED_TRACE(gap);
        reset();
        gpu_ws_configure(16, 9, 0, 0, 2);
        const uint64_t start = s_frame_count;
        for (int i = 0; i < 3; i++) {
            s_frame_count = start + gap * static_cast<uint32_t>(i);
            execute_words({0x64808080, 0, 0, (240u << 16) | 320u});
            ws_bdx_note_command(0x64);
        }
        EXPECT_EQ(ws_bdx.extensions, 2u);
        uint32_t last = 0, latched = 0;
        EXPECT_EQ(ws_backdrop_coverage_latch(&last, &latched), gap == 6 ? 1 : 0);
        if (gap == 6) {
            EXPECT_EQ(latched, last);
        }
    }
}

}  // namespace
