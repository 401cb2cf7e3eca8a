// ws_present_test.cpp - the wide-or-4:3 decision over scripted frame
// sequences: scene predicates, gameplay gates, overhang and 3D-world stamps,
// the hold, FMV frames and retained scenes.
#include <cstdlib>

#include "psx_diag.h"
#include "ws_test_support.h"

using namespace ws_test;

// The MDEC's recent-activity answer, steered by the tests below; the
// widescreen test binary links with -z muldefs so this wins over the MDEC's.
static int s_mdec_active = 0;
int mdec_recently_active(uint32_t) { return s_mdec_active; }

namespace {

constexpr uint32_t kGate = 0x80040000;

int s_native = 0, s_retained = 0;
int native_pred(void) { return s_native; }
int retained_pred(void) { return s_retained; }

class WsPresent : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        s_mdec_active = 0;
        s_native = s_retained = 0;
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(16, 9, 0, 0, 1);
    }
    void TearDown() override
    {
        s_mdec_active = 0;
        WsTest::TearDown();
    }
    static int32_t at(uint64_t frame)
    {
        s_frame_count = frame;
        return gpu_ws_present_native_43();
    }
};

TEST_F(WsPresent, ModeOffAndTheNativePredicate)
{
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(at(100), 0);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(at(101), 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_native_scene_predicate(native_pred);
    s_native = 1;
    EXPECT_EQ(at(102), 1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(at(103), 1);
    gpu_ws_set_native_scene_predicate(nullptr);
}

TEST_F(WsPresent, OverhangOpensAHoldThat3DWorldFramesRenew)
{
    EXPECT_EQ(at(100), 1);   // nothing seen yet: 4:3
    ws_last_tag_stamp = 100;   // a sprite tag makes frames candidates
    EXPECT_EQ(at(100), 1);
    ws_sust_ovh_stamp = 100;
    for (uint64_t f = 100; f <= 106; f++) {
        ws_last_tag_stamp = static_cast<int32_t>(f);
        EXPECT_EQ(at(f), 0) << "frame " << f;
    }
    // The hold, started at the last overhang frame, carries six more frames.
    for (uint64_t f = 107; f <= 112; f++) {
        ws_last_tag_stamp = static_cast<int32_t>(f);
        EXPECT_EQ(at(f), 0) << "frame " << f;
    }
    ws_last_tag_stamp = 113;
    EXPECT_EQ(at(113), 1);

    // A new hold stays open while a 3D world frame comes at least every 2 frames.
    ws_sust_ovh_stamp = 200;
    ws_last_tag_stamp = 200;
    EXPECT_EQ(at(200), 0);
    for (uint64_t f = 201; f <= 240; f++) {
        ws_last_tag_stamp = static_cast<int32_t>(f);
        if (f % 2 == 0) ws_last_world3d_stamp = static_cast<int32_t>(f);
        EXPECT_EQ(at(f), 0) << "frame " << f;
    }
    // The frame counter going back (a state load) clears the hold.
    ws_last_tag_stamp = 150;
    ws_last_world3d_stamp = 150;
    EXPECT_EQ(at(150), 1);
    EXPECT_EQ(at(151), 1);   // and nothing reopens it without overhang
}

TEST_F(WsPresent, GameplayGateForcesOrRefuses)
{
    const int32_t values[] = {3, 7};
    gpu_ws_set_gameplay_state_gate(kGate, values, 2);
    poke32(kGate, 7);
    EXPECT_EQ(at(300), 1);   // a candidate, but nothing says wide
    s_ws_env_force_2d = -1;  // PSX_WS_FORCE_2D is read once, at the first call that needs it
    setenv("PSX_WS_FORCE_2D", "1", 1);
    EXPECT_EQ(at(301), 0);
    unsetenv("PSX_WS_FORCE_2D");
    EXPECT_EQ(s_ws_env_force_2d, 1);
    s_mdec_active = 1;       // a movie is shown 4:3
    EXPECT_EQ(at(302), 1);
    s_mdec_active = 0;
    gpu_write_gp1(0x08000000 | 0x01 | 0x10);   // 24-bit display
    EXPECT_EQ(at(303), 1);
    display(320);
    EXPECT_EQ(at(304), 0);

    poke32(kGate, 4);        // outside gameplay: 4:3 whatever the heuristics say
    ws_sust_ovh_stamp = ws_last_world3d_stamp = ws_last_tag_stamp = 305;
    EXPECT_EQ(at(305), 1);
}

TEST_F(WsPresent, RetainedSceneKeepsTheLastDecisionUntilTheDisplayMoves)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_retained_scene_predicate(retained_pred);
    s_retained = 0;
    ws_last_tag_stamp = 400;
    ws_sust_ovh_stamp = 400;
    EXPECT_EQ(at(400), 0);   // wide through the overhang
    s_retained = 1;
    for (uint64_t f = 420; f < 425; f++) {   // the heuristics say 4:3 by now
        ws_last_tag_stamp = static_cast<int32_t>(f);
        EXPECT_EQ(at(f), 0) << "frame " << f;
    }
    s_retained = 2;          // same display buffer: still retained
    EXPECT_EQ(at(425), 0);
    gpu_write_gp1(0x05000000 | 320);   // the display moves
    EXPECT_EQ(at(426), 1);
    psx_mod_set_retained_scene_predicate(nullptr);
}

}  // namespace
