// ws_tags_test.cpp - packet tags, their ageing and eviction, the content
// check of screen packets, the refusals of the native-wide tables and the
// GTE screen-position and projection recorders.
#include <cmath>
#include <cstring>

#include "gpu/gpu_gp0.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_snapshot.h"
#include "psx_diag.h"
#include "psx_gte.h"
#include "psx_gte_services.h"
#include "psx_memory.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

constexpr uint32_t kPacket = 0x80020000;   // header word; the command words follow
constexpr uint32_t kAnchorWord = 0x80030000;

// A textured 16 x 16 sprite packet (command 0x7C: colour, vertex, uv+clut).
void put_sprite(uint32_t header, int32_t x, int32_t y)
{
    // The top byte is the number of command words that follow, 3 here, and the low 24 bits are the
    // end mark of a DMA list.
    poke32(header, 0x03FFFFFF);
    poke32(header + 4, 0x7C808080);
    // The mask keeps a negative x inside its 16 bits. Without it the sign bits would overwrite y.
    poke32(header + 8, (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
    poke32(header + 12, 0x00000000);
}

// Makes the GP0 path's current command the packet at header (as the DMA would).
void execute_from(uint32_t header)
{
    GpuRegs& g = g_gpu;
    const uint32_t first = psx_read_word(header + 4);
    // The length comes from the command byte, as in the real path, so the same helper serves
    // sprites, quads and rectangles.
    g.gp0_words_needed = static_cast<uint32_t>(gpu_gp0_command_word_count(first >> 24));
    for (uint32_t i = 0; i < g.gp0_words_needed; i++) g.gp0_cmd_buf[i] = psx_read_word(header + 4 + 4 * i);
    // The source address is that of the first command word, one word after the header that the
    // tagging calls are given.
    g.gp0_cmd_source_addr = header + 4;
}

void sprite_tag(uint32_t header)
{
    CPUState* cpu = machine();
    // Register 4 is a0, the first argument in the MIPS calling convention, where the hook looks
    // for the packet.
    cpu->gpr[4] = header;
    psx_ws_sprite_tag(cpu);
}

class WsTags : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        poke16(kAnchorWord, 0xFFF0);   // anchor -16
        // The configuration gets the address of the anchor, not its value. The word is read as
        // signed 16-bit, which is why a plain tag later answers -16.
        gpu_ws_configure(16, 9, kAnchorWord, 0, 1);
        put_sprite(kPacket, 100, 50);
    }
};

TEST_F(WsTags, TagLivesForItsFrameAndTheTwoAfter)
{
    s_frame_count = 2000;
    sprite_tag(kPacket);
    execute_from(kPacket);
    for (uint64_t f = 2000; f <= 2003; f++) {
        s_frame_count = f;
        EXPECT_EQ(psx_ws_prim_is_tagged(), f <= 2002 ? 1 : 0) << "frame " << f;
    }
    s_frame_count = 1999;   // a stamp from the future never matches
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    s_frame_count = 2000;
    // Without a usable source address there is no tag to look up, even in the very frame of the
    // tagging.
    g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
}

TEST_F(WsTags, FullWindowEvictsLastReplaceableOrTheBucketsFirst)
{
    // Keys 0x4000 apart share a bucket of the 4096-entry table.
    auto header = [](int i) { return kPacket + 0x4000u * static_cast<uint32_t>(i); };
    // The key is divided by 4 before the modulo, so a step of 0x4000 becomes 4096 and comes round
    // to the same bucket.
    const int32_t b = static_cast<int32_t>((psx_gpu_packet_key(header(0)) >> 2) % 4096);

    s_frame_count = 3000;
    // Eight tags fill the whole probe window, slots b to b + 7, in the order they were made.
    for (int i = 0; i < 8; i++) sprite_tag(header(i));
    for (int i = 0; i < 8; i++) EXPECT_EQ(ws_tag_slot_of(psx_gpu_packet_key(header(i))), b + i);
    sprite_tag(header(8));   // all fresh: the bucket's own slot
    EXPECT_EQ(ws_tag_slot_of(psx_gpu_packet_key(header(8))), b);
    EXPECT_EQ(ws_tag_slot_of(psx_gpu_packet_key(header(0))), -1);

    ws_tags_clear_all();
    for (int i = 0; i < 8; i++) sprite_tag(header(i));
    // Three frames on, the tags of frame 3000 are past their life and may be replaced.
    s_frame_count = 3003;
    for (int i = 0; i < 5; i++) sprite_tag(header(i));   // 5, 6 and 7 go stale
    sprite_tag(header(8));
    // Of the stale slots b + 5 to b + 7 the last is taken. Had the search stopped at the first
    // one, header 5 would have been evicted.
    EXPECT_EQ(ws_tag_slot_of(psx_gpu_packet_key(header(8))), b + 7);
    // A stale tag stays in the table until its slot is needed; age is checked when a primitive is
    // matched, not by this lookup.
    EXPECT_EQ(ws_tag_slot_of(psx_gpu_packet_key(header(6))), b + 6);
}

TEST_F(WsTags, ScreenPacketsMatchOnContentPlainTagsOnAddress)
{
    const uint32_t plain = kPacket + 0x100;
    put_sprite(plain, 10, 10);
    gpu_ws_tag_screen_prim(kPacket, 123);
    sprite_tag(plain);

    execute_from(kPacket);
    int32_t anchor = 0, period = -1, width = -1;
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    gpu_ws_set_full_2d(1);   // a wide frame, so the stretch-mode lookup answers
    ASSERT_EQ(ws_screen_tag(&anchor, &period, &width), 1);
    EXPECT_EQ(anchor, 123);
    EXPECT_EQ(period, 0);

    // Only the command buffer changes, and x goes from 100 to 101. The address is still the tagged
    // one, so the mismatch comes from the content alone.
    g_gpu.gp0_cmd_buf[1] ^= 1;   // the game rewrote the packet
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    EXPECT_EQ(ws_screen_tag(&anchor, &period, &width), 0);

    // The same change does not disturb a plain tag, which is found by its address.
    execute_from(plain);
    g_gpu.gp0_cmd_buf[1] ^= 1;
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    EXPECT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, -16);

    // Native wide checks no screen packet; a plain tag still marks the primitive.
    gpu_ws_configure(16, 9, kAnchorWord, 0, 2);
    execute_from(kPacket);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    execute_from(plain);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
}

TEST_F(WsTags, ExplicitHudAnchorsCountRejectionsHitsAndMismatches)
{
    WsTagStats hud{};
    // Both calls are refused, and a refused call still counts as a call.
    gpu_ws_configure(4, 3, 0, 0, 2);   // native wide at 4:3: nothing to place
    gpu_ws_tag_hud_prim(kPacket, 1);
    gpu_ws_tag_hud_prim(kPacket + 2, 1);
    gpu_ws_get_tag_stats(&hud, nullptr);
    EXPECT_EQ(hud.calls, 2u);
    EXPECT_EQ(hud.rejected, 2u);

    gpu_ws_configure(16, 9, 0, 0, 1);
    // Only the sign of the anchor is kept: -5 is read back as -1.
    gpu_ws_tag_hud_prim(kPacket, -5);
    gpu_ws_tag_hud_prim(0xFFFFFFFCu, 1);
    execute_from(kPacket);
    int32_t code = 7, projected = 7;
    ASSERT_EQ(ws_explicit_hud_anchor_ex(&code, &projected), 1);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(projected, 0);
    // The uv word goes from 0 to 1, which counts as a mismatch.
    g_gpu.gp0_cmd_buf[2] = 1;
    EXPECT_EQ(ws_explicit_hud_anchor_ex(&code, &projected), 0);
    // Three frames is one too many. Reloading the packet puts the right content back, so this
    // lookup fails on age and counts as stale, not as a second mismatch.
    s_frame_count += 3;
    execute_from(kPacket);
    EXPECT_EQ(ws_explicit_hud_anchor_ex(&code, &projected), 0);
    gpu_ws_get_tag_stats(&hud, nullptr);
    // The counters run on across the new configuration: two calls before it and two after, with
    // three refused in total.
    EXPECT_EQ(hud.calls, 4u);
    EXPECT_EQ(hud.rejected, 3u);
    EXPECT_EQ(hud.hits, 1u);
    EXPECT_EQ(hud.mismatch, 1u);
    EXPECT_EQ(hud.stale, 1u);
}

TEST_F(WsTags, RolesKeepBothWithinAFrameAndClearTheOtherLater)
{
    gpu_ws_tag_hud_primitive(kPacket, 1);
    gpu_ws_tag_world_primitive(kPacket, 1);
    execute_from(kPacket);
    int32_t hud = 0, world = 0;
    ASSERT_EQ(ws_command_role(&hud, &world), 1);
    EXPECT_EQ(hud, 1);
    EXPECT_EQ(world, 1);
    s_frame_count += 1;
    // The new HUD tag comes a frame after the world tag, so the old world role is dropped instead
    // of being merged with it. Again only the sign of -3 is kept.
    gpu_ws_tag_hud_primitive(kPacket, -3);
    ASSERT_EQ(ws_command_role(&hud, &world), 1);
    EXPECT_EQ(hud, -1);
    EXPECT_EQ(world, 0);
}

TEST_F(WsTags, NativeWideTablesRefuseWhatTheyCannotUse)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    // A monochrome quad (0x28, 5 words) and a textured rectangle (0x64, 4 words).
    const uint32_t quad = kPacket + 0x200, rect = kPacket + 0x300;
    poke32(quad, 0x05FFFFFF);
    poke32(quad + 4, 0x28000000);
    for (int i = 0; i < 4; i++) poke32(quad + 8 + 4 * i, 0);
    auto put_rect = [&](uint32_t u, uint32_t w) {
        poke32(rect, 0x04FFFFFF);
        poke32(rect + 4, 0x64808080);
        poke32(rect + 8, 0);
        poke32(rect + 12, u);
        poke32(rect + 16, (16u << 16) | w);
    };
    const uint32_t qk = psx_gpu_packet_key(quad + 4), rk = psx_gpu_packet_key(rect + 4);

    // The values lie below the range, above it, and nowhere: NaN compares false with everything,
    // so a plain test for too small or too large would let it in.
    for (float bad : {0.5f, 100.0f, std::nanf("")}) {
        gpu_ws_tag_radial_screen_mask_quad(quad, bad);
        EXPECT_EQ(ws_tag_table_has(3, qk), 0) << bad;
    }
    gpu_ws_tag_radial_screen_mask_quad(quad, 2.0f);
    EXPECT_EQ(ws_tag_table_has(3, qk), 1);
    // The rectangle is refused because it is no four-cornered polygon; the quad is accepted right
    // after.
    gpu_ws_tag_screen_mask_quad(rect);
    EXPECT_EQ(ws_tag_table_has(2, rk), 0);
    gpu_ws_tag_screen_mask_quad(quad);
    EXPECT_EQ(ws_tag_table_has(2, qk), 1);

    put_rect(100, 200);   // u + w = 300 runs off the texture page
    gpu_ws_tag_repeat_rect(rect, 16);
    EXPECT_EQ(ws_tag_table_has(4, rk), 0);
    // 100 + 100 stays within the 256 texels of a page, so the next refusal is due to the period of
    // 0 alone.
    put_rect(100, 100);
    gpu_ws_tag_repeat_rect(rect, 0);
    EXPECT_EQ(ws_tag_table_has(4, rk), 0);
    gpu_ws_tag_repeat_rect(rect, 16);
    EXPECT_EQ(ws_tag_table_has(4, rk), 1);

    // Background: a semi-transparent polygon is refused, the rectangle taken.
    poke32(quad + 4, 0x2A000000);
    // 0x2A is the quad command 0x28 with the semi-transparency bit, 0x02, set.
    gpu_ws_tag_background_prim(quad);
    EXPECT_EQ(ws_background_tags_used, 0);
    gpu_ws_tag_background_prim(rect);
    EXPECT_EQ(ws_background_tags_used, 1);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1);
    WsTagStats bg{};
    gpu_ws_get_tag_stats(nullptr, &bg);
    EXPECT_EQ(bg.calls, 2u);
    EXPECT_EQ(bg.rejected, 1u);
    gpu_reset_state(0);
    EXPECT_EQ(ws_background_tags_used, 0);

    gpu_ws_configure(16, 9, 0, 0, 1);   // stretch mode keeps no such tables
    gpu_ws_tag_feedback_rect(rect);
    EXPECT_EQ(ws_tag_table_has(5, rk), 0);
}

TEST_F(WsTags, PassCheckpointBringsBackTheTagsOfItsFrame)
{
    gpu_ws_configure(16, 9, kAnchorWord, 0, 2);
    const uint32_t rect = kPacket + 0x300, later = kPacket + 0x100;
    poke32(rect, 0x04FFFFFF);
    poke32(rect + 4, 0x64808080);
    poke32(rect + 16, (16u << 16) | 16u);
    put_sprite(later, 10, 10);
    gpu_ws_tag_background_prim(rect);
    sprite_tag(kPacket);
    // The checkpoint now holds one background tag and the tag on kPacket. What follows adds one
    // tag and clears the other kind, so restoring has to undo both an addition and a removal.
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    sprite_tag(later);   // what the rolled-back pass tagged and cleared
    gpu_ws_clear_background_tags_used();
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(ws_background_tags_used, 1);
    execute_from(later);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    execute_from(kPacket);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
}

TEST_F(WsTags, ScreenPositionsAreRecentForEightFrames)
{
    gpu_ws_set_full_2d(1);   // a wide frame
    EXPECT_EQ(gpu_ws_set_gte_sxy_tracking(1), 1);
    s_frame_count = 5000;
    // The corner values test the wrap: 512 is 1024 to the right of -512 and 256 is 512 below -256,
    // one full turn of the grid in each direction.
    gpu_ws_note_gte_sxy(-512, -256);
    s_frame_count = 5008;
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-512, -256), 1);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(511, 255), 0);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(512, 256), 1);   // wraps onto the same cell
    s_frame_count = 5009;
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-512, -256), 0);
    gpu_ws_set_gte_sxy_tracking(0);
    // A position noted while tracking is off is lost; switching it on again does not bring it
    // back.
    gpu_ws_note_gte_sxy(3, 3);
    gpu_ws_set_gte_sxy_tracking(1);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(3, 3), 0);
}

TEST_F(WsTags, TwoFramesOf48ProjectedVerticesMarkASustained3DWorld)
{
    s_frame_count = 6000;
    // 16 calls of 3 vertices reach the threshold of 48 exactly. One such frame marks a 3D world
    // but not yet a sustained one.
    for (int i = 0; i < 16; i++) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_world3d_stamp, 6000);
    EXPECT_NE(ws_sust_world3d_stamp, 6000);
    s_frame_count = 6001;
    // 45 vertices are 3 short, so the stamp still shows the frame before.
    for (int i = 0; i < 15; i++) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_world3d_stamp, 6000);
    psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_world3d_stamp, 6001);
    EXPECT_EQ(ws_sust_world3d_stamp, 6001);
    EXPECT_EQ(ws_gte_prev_verts, 48);
}

TEST_F(WsTags, TheGteReportsItsProjections)
{
    gpu_ws_set_gte_sxy_tracking(1);
    CPUState* cpu = machine();
    // With vertices, rotation and translation at zero, the projection comes down to the screen
    // offset. The offsets are 16.16 fixed point, hence the shifts by 16.
    std::memset(cpu->gte_data, 0, sizeof cpu->gte_data);
    std::memset(cpu->gte_ctrl, 0, sizeof cpu->gte_ctrl);
    cpu->gte_ctrl[24] = 100u << 16;   // OFX, OFY: every vertex lands at (100, 50)
    cpu->gte_ctrl[25] = 50u << 16;
    for (uint64_t f = 7000; f <= 7001; f++) {
        s_frame_count = f;
        // RTPT projects three vertices at once, so 16 of them give the 48 a frame needs, and the
        // second frame makes it sustained.
        for (int i = 0; i < 16; i++) psx_hle_gte_execute(cpu, 0x0280030);   // RTPT
    }
    EXPECT_EQ(ws_last_world3d_stamp, 7001);
    EXPECT_EQ(ws_sust_world3d_stamp, 7001);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(100, 50), 1);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(101, 50), 0);
}

}  // namespace
