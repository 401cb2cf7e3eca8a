// projection_test.cpp - projection capture and replay through the GTE's hook:
// capacity limits, drops, pairing across frames and the blended replay
// inside a render pass.
#include <cstring>

#include "psx_gte.h"
#include "render_pass_fakes.h"

namespace {

// Loads GTE registers, executes RTPS and compares the packed screen coordinate left in data
// register 14. Reference coordinates are taken with no capture open; two captured frames then
// supply a previous and a current translation, and a replay at a given phase should land on the
// matching reference. The fixture owns the capture handle, and replay begins and ends inside the
// render-pass callback, because it is refused elsewhere.
constexpr uint32_t RTPS = 0x00080001;   // sf = 1
constexpr uint32_t SITE = 0x80012340;

class Projection : public RenderPassTest {
protected:
    void SetUp() override
    {
        RenderPassTest::SetUp();
        psx_projection_reset_session();
        const uint32_t ctrl[] = {0x00001000, 0, 0x00001000, 0, 0x1000};   // identity rotation
        for (uint32_t i = 0; i < 5; i++) gte_write_ctrl(&ctx, i, ctrl[i]);
        gte_write_ctrl(&ctx, 24, 0);     // OFX
        gte_write_ctrl(&ctx, 25, 0);     // OFY
        gte_write_ctrl(&ctx, 26, 200);   // H
        ctx.gpr[PSX_REG_RA] = SITE;
    }
    void TearDown() override
    {
        // Freed here and not in the tests, since a failed ASSERT leaves a test body early.
        psx_projection_destroy(h);
        RenderPassTest::TearDown();
    }
    // Loads TRX, TRY and TRZ. With Z at 1000 and H at 200 the scale is 0.2, so vertex x 100 lands
    // near screen x 20, 30 or 40 for a translation of 0, 50 or 100, which keeps the matrices
    // distinguishable.
    void set_translation(int32_t x) { gte_write_ctrl(&ctx, 5, static_cast<uint32_t>(x)), gte_write_ctrl(&ctx, 6, 0), gte_write_ctrl(&ctx, 7, 1000); }
    uint32_t project(int16_t vx)
    {
        // The cast to 16 bits stops the sign of a negative x from spilling into the y half.
        ctx.gte_data[0] = static_cast<uint16_t>(vx) | (50u << 16);
        ctx.gte_data[1] = 0;
        gte_execute(&ctx, RTPS);
        return ctx.gte_data[14];   // SXY2
    }
    // One captured frame of n projections of vertex vx with translation tx.
    void capture_frame(int32_t tx, int n = 1, int16_t vx = 100)
    {
        set_translation(tx);
        psx_projection_capture_begin(h);
        for (int i = 0; i < n; i++) project(vx);
        psx_projection_capture_end(h, 1, 1000);
    }
    ProjectionStats stats()
    {
        ProjectionStats s;
        psx_projection_stats(h, &s);
        return s;
    }
    ProjectionCapture* h = nullptr;
};

struct ReplayProbe {
    ProjectionCapture* h;
    uint32_t phase;
    int n;
    uint32_t sxy[3];
    uint32_t trx_after;
};

int32_t replay_cb(CPUState* ctx, void* user, int32_t)
{
    ReplayProbe* p = static_cast<ReplayProbe*>(user);
    psx_projection_replay_begin(p->h, p->phase);
    for (int i = 0; i < p->n; i++) {
        ctx->gte_data[0] = 100u | (50u << 16);
        ctx->gte_data[1] = 0;
        gte_execute(ctx, RTPS);
        p->sxy[i] = ctx->gte_data[14];
    }
    // Read before the replay ends, so it shows a restore made after the command and not one made
    // by the end call.
    p->trx_after = ctx->gte_ctrl[5];
    psx_projection_replay_end(p->h);
    return 1;
}

TEST_F(Projection, CapacityLimits)
{
    EXPECT_EQ(psx_projection_create(0), nullptr);
    EXPECT_EQ(psx_projection_create(262145), nullptr);
    h = psx_projection_create(262144);
    EXPECT_NE(h, nullptr);
}

TEST_F(Projection, NothingHappensOutsideCaptureAndReplay)
{
    h = psx_projection_create(4);
    set_translation(0);
    const uint32_t plain = project(100);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    EXPECT_EQ(psx_projection_command(&ctx, RTPS), 0);
    EXPECT_EQ(project(100), plain);
    psx_projection_replay_begin(h, 0x8000);   // refused outside a pass
    EXPECT_EQ(g_psx_projection_command, nullptr);
}

// With room for one entry, the second of two projections is dropped. That incomplete frame must
// not serve as a previous one, so the single projection of the next frame ends up unmatched.
TEST_F(Projection, FullCaptureDropsAndLeavesNoPreviousFrame)
{
    h = psx_projection_create(1);
    capture_frame(0, 2);
    EXPECT_EQ(stats().dropped, 1u);
    EXPECT_EQ(stats().captured, 1u);
    EXPECT_EQ(psx_projection_has_previous(h), 0);
    EXPECT_EQ(g_psx_projection_command, nullptr);   // the hook is removed at the end
    capture_frame(10, 1);
    EXPECT_EQ(stats().paired, 0u);
    EXPECT_EQ(stats().unmatched, 1u);
}

TEST_F(Projection, ReplayBlendsThePairedTranslationAndRestoresTheRegisters)
{
    h = psx_projection_create(8);
    set_translation(50);
    // The comma operator sets the new translation before the second projection. Both references
    // are taken before any capture, so no hook touches them.
    const uint32_t midway = project(100), current_ref = (set_translation(100), project(100));
    capture_frame(0);
    capture_frame(100);
    EXPECT_EQ(stats().paired, 1u);
    EXPECT_EQ(stats().moving, 1u);

    // Half way between translations 0 and 100 is 0 + 100 x 0x8000 / 0x10000 = 50, the midway
    // reference; larger phases stay at 100. The replayed count is 1 in each case, so it must not
    // add up over the passes.
    const struct {
        const char* why;
        uint32_t phase;
        uint32_t sxy;
        uint32_t replayed;
    } cases[] = {{"half way", 0x8000, midway, 1}, {"phase 0x10000 is the current matrix", 0x10000, current_ref, 1},
                 {"past 0x10000 as well", 0x20000, current_ref, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ReplayProbe p{h, c.phase, 1, {}, 0};
        const RenderPassDesc d = rp_desc();
        ASSERT_EQ(psx_mod_render_pass(&ctx, &d, replay_cb, &p), 1);
        EXPECT_EQ(p.sxy[0], c.sxy);
        EXPECT_EQ(p.trx_after, 100u);   // the GTE put control 0..7 back after the command
        EXPECT_EQ(stats().replayed, c.replayed);
    }
    EXPECT_EQ(g_psx_projection_command, nullptr);
}

TEST_F(Projection, IdenticalProjectionsPairOneToOne)
{
    h = psx_projection_create(8);
    set_translation(50);
    const uint32_t midway = project(100);
    capture_frame(0, 2);
    capture_frame(100, 2);
    EXPECT_EQ(stats().paired, 2u);
    // Three replays meet two captured pairs, so the last slot shows what a projection gets once
    // the pairs are used up.
    ReplayProbe p{h, 0x8000, 3, {}, 0};
    const RenderPassDesc d = rp_desc();
    ASSERT_EQ(psx_mod_render_pass(&ctx, &d, replay_cb, &p), 1);
    EXPECT_EQ(stats().replayed, 2u);   // each once; the third has no unused match
    EXPECT_EQ(p.sxy[0], midway);
    EXPECT_EQ(p.sxy[1], midway);
    EXPECT_NE(p.sxy[2], midway);

    psx_projection_reset_session();   // after a state load nothing of the old timeline replays
    EXPECT_EQ(psx_projection_has_previous(h), 0);
    EXPECT_EQ(stats().paired, 0u);
}

}  // namespace
