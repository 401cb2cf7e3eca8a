// vr_test.cpp - the VR interface without a runtime (switching, input and
// hands records, the surface checks) and the pose maths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "psx_openxr.h"

namespace {

// Switching on returns 0 and leaves both the stage and the enabled flag alone, while switching off
// succeeds although nothing was on. The calls that need a session return 0 throughout.
TEST(VrInterface, SwitchingOnIsRefusedAndTheStageSaysWhy)
{
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    EXPECT_STREQ(st.stage, "not_compiled");
    EXPECT_EQ(psx_openxr_enable(1), 0);
    psx_openxr_stats(&st);
    EXPECT_STREQ(st.stage, "not_compiled");
    EXPECT_EQ(st.enabled, 0u);
    EXPECT_EQ(psx_openxr_enable(0), 1);
    EXPECT_EQ(psx_openxr_session_active(nullptr, 0), 0);
    // There is no result to check: the call only has to return when given no record to fill.
    psx_openxr_stats(nullptr);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
    // Clearing the second argument alone is enough to close the gate.
    EXPECT_EQ(psx_openxr_interp_gate(1, 0, 1, 1), 0);
    VrPoseView view{};
    EXPECT_EQ(psx_openxr_view(0, &view), 0);
    EXPECT_EQ(psx_openxr_begin(512, 512), 0);
    EXPECT_EQ(psx_openxr_quad(), 0);
    EXPECT_EQ(psx_openxr_end(0, nullptr), 0);
}

TEST(VrInterface, InputAndHandsRecords)
{
    // The caller states the record's size before each call. 95 is one byte short of the 96
    // accepted below and is refused.
    PsxOpenXrInput in{};
    in.struct_size = 95;
    EXPECT_EQ(psx_openxr_input(&in), 0);
    EXPECT_EQ(psx_openxr_input(nullptr), 0);
    in.struct_size = 96;
    in.focused = 1;
    // Values that a neutral record does not have, so the checks further down can tell that the
    // call overwrites what the caller left in it.
    in.trigger[0] = 0.5f;
    ASSERT_EQ(psx_openxr_input(&in), 1);
    const uint64_t seq = in.sequence;
    PsxOpenXrHands hands{};
    hands.struct_size = 240;
    ASSERT_EQ(psx_openxr_hands(&hands), 1);
    // Read after the first input call, so the checks below count only what happens from here on.
    const uint64_t hands_seq = hands.sequence;

    in.focused = 1;
    ASSERT_EQ(psx_openxr_input(&in), 1);
    EXPECT_EQ(in.sequence, seq + 1);
    EXPECT_EQ(in.struct_size, 96u);
    EXPECT_EQ(in.focused, 0u) << "neutral";
    EXPECT_EQ(in.trigger[0], 0.0f);
    // The snapshot matches byte for byte, sequence included, so taking it does not advance the
    // sequence.
    PsxOpenXrInput snap{};
    psx_openxr_input_snapshot(&snap);
    EXPECT_EQ(std::memcmp(&snap, &in, sizeof in), 0);

    hands.age_ms = 5;
    ASSERT_EQ(psx_openxr_hands(&hands), 1);
    // Two hands calls with one input call between them differ by 1, so the step comes from the
    // input call and not from reading the hands.
    EXPECT_EQ(hands.sequence, hands_seq + 1) << "the input reset the hands too";
    EXPECT_EQ(hands.age_ms, 0xFFFFFFFFu);
    // Recentering continues the same count: one step for the input call, one for the recenter
    // itself.
    EXPECT_EQ(psx_openxr_recenter(), hands_seq + 2);
    hands.struct_size = 239;
    EXPECT_EQ(psx_openxr_hands(&hands), 0);
}

// A record that passes each check: identity orientation, extents of 1, two units ahead along -z.
// Every case in SurfaceChecks starts from it and changes at most one field, so a refusal points at
// that field. The record keeps the caller's pixel pointer, which must outlive it.
PsxOpenXrSurface good_surface(const uint8_t* pixels)
{
    PsxOpenXrSurface s{};
    s.struct_size = 64;
    s.width = s.height = 16;
    s.quat[3] = 1;
    s.extent1 = s.extent2 = 1;
    s.pos[2] = -2;
    s.pixels = pixels;
    return s;
}

TEST(VrInterface, SurfaceChecks)
{
    // Four bytes for a surface declared 16 by 16, so this test holds only while the calls below
    // leave the pixels unread.
    static const uint8_t px[4] = {};
    // The pairs bracket the limits: width 1024 passes and 1025 does not, an orientation of length
    // 1.004 passes and 1.01 does not. The lambdas capture nothing, which lets them convert to the
    // plain function pointer in the table.
    const struct {
        const char* why;
        void (*edit)(PsxOpenXrSurface*);
        int valid;
    } cases[] = {
        {"a good record", [](PsxOpenXrSurface*) {}, 1},
        {"width 1024", [](PsxOpenXrSurface* s) { s->width = 1024; }, 1},
        {"width 1025", [](PsxOpenXrSurface* s) { s->width = 1025; }, 0},
        {"height 0", [](PsxOpenXrSurface* s) { s->height = 0; }, 0},
        {"eye 2", [](PsxOpenXrSurface* s) { s->eye = 2; }, 0},
        {"orientation of length 1.004", [](PsxOpenXrSurface* s) { s->quat[3] = 1.004f; }, 1},
        {"orientation of length 1.01", [](PsxOpenXrSurface* s) { s->quat[3] = 1.01f; }, 0},
        {"extent 0.0005", [](PsxOpenXrSurface* s) { s->extent1 = 0.0005f; }, 0},
        {"extent 2", [](PsxOpenXrSurface* s) { s->extent2 = 2; }, 1},
        {"position 100.5 away", [](PsxOpenXrSurface* s) { s->pos[0] = 100.5f; }, 0},
        {"a NaN position", [](PsxOpenXrSurface* s) { s->pos[1] = NAN; }, 0},
        {"struct size 60", [](PsxOpenXrSurface* s) { s->struct_size = 60; }, 0},
        {"no pixels", [](PsxOpenXrSurface* s) { s->pixels = nullptr; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh copy for each case, so one edit cannot carry over into the next.
        PsxOpenXrSurface s = good_surface(px);
        c.edit(&s);
        EXPECT_EQ(psx_openxr_surface_valid(&s), c.valid);
    }
    EXPECT_EQ(psx_openxr_surface_valid(nullptr), 0);
    const PsxOpenXrSurface s = good_surface(px);
    EXPECT_EQ(psx_openxr_surface(&s), 0) << "no tracking and no open frame in this build";
    PsxOpenXrSurface out{};
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 0);
    psx_openxr_shutdown();
}

//---- pose maths ---------------------------------------------------------------------------------------
const double ID_Q[4] = {0, 0, 0, 1};
const double ORIGIN[3] = {0, 0, 0};
// Left, right, up and down angles in radians, 45 degrees each way. The tangents are all 1 in size,
// which keeps the projection numbers easy to work out by hand.
const double FOV45[4] = {-M_PI / 4, M_PI / 4, M_PI / 4, -M_PI / 4};

TEST(VrPose, EyeRelativeToHead)
{
    VrPoseView v{};
    ASSERT_EQ(vr_pose_to_view(ID_Q, ORIGIN, ID_Q, ORIGIN, FOV45, 1000, 512, 256, &v), 1);
    EXPECT_EQ(v.struct_size, 176u);
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix, and 4096 stands for 1.0.
    for (int i = 0; i < 9; i++) EXPECT_EQ(v.rot[i], i % 4 == 0 ? 4096 : 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(v.trans[i], 0);
    // Half the width over the tangent of 45 degrees is 256, and 256 * 65536 = 16777216. The height
    // gives 128 * 65536 = 8388608 in the same way.
    EXPECT_EQ(v.proj[0], 16777216);
    EXPECT_EQ(v.proj[1], 8388608);
    EXPECT_EQ(v.proj[2], 0);
    EXPECT_EQ(v.proj[3], 0);
    EXPECT_EQ(v.one_a, 1u);
    EXPECT_EQ(v.zero, 0u);
    EXPECT_EQ(v.one_b, 1u);

    const struct {
        double p[3];
        int32_t want[3];
    } eyes[] = {{{0.032, 0, 0}, {32, 0, 0}}, {{0, 0.032, 0}, {0, -32, 0}}, {{0, 0, -0.0015}, {0, 0, 2}}};
    // At 1000 units per metre, 0.032 m becomes 32. Up and forward change sign, as the view has y
    // down and z ahead: 0.032 up gives -32, and -0.0015 gives 1.5, which is rounded to 2 and not
    // cut to 1.
    for (const auto& e : eyes) {
        ASSERT_EQ(vr_pose_to_view(ID_Q, ORIGIN, ID_Q, e.p, FOV45, 1000, 512, 256, &v), 1);
        for (int i = 0; i < 3; i++) EXPECT_EQ(v.trans[i], e.want[i]);
    }
    // A head turned 90 degrees to the left sees an eye offset along world -z on its right.
    const double turned[4] = {0, std::sin(M_PI / 4), 0, std::cos(M_PI / 4)};
    const double ahead[3] = {0, 0, -0.05};
    ASSERT_EQ(vr_pose_to_view(turned, ORIGIN, turned, ahead, FOV45, 1000, 512, 256, &v), 1);
    // The head's right axis now points along world -z, so 0.05 m that way is 0.05 * 1000 = 50 on
    // x.
    EXPECT_EQ(v.trans[0], 50);
    EXPECT_EQ(v.rot[0], 4096) << "same orientation: identity";
}

TEST(VrPose, RefusalsWriteNothing)
{
    // Only w is set, so its square is the squared length the case names refer to. 1.1 gives 1.21,
    // which is accepted and normalised, while 0.4 and 1.6 are too far from 1.
    const double q04[4] = {0, 0, 0, std::sqrt(0.4)}, q16[4] = {0, 0, 0, std::sqrt(1.6)}, q2[4] = {0, 0, 0, 2};
    const double q11[4] = {0, 0, 0, 1.1};
    // 1.56 is just under a quarter turn (about 1.571), where the tangent is already above 90. The
    // narrow one spans only 0.02 radians from left to right.
    const double wide[4] = {-1.56, 0.5, 0.5, -0.5}, narrow[4] = {-0.01, 0.01, 0.5, -0.5};
    const double nan_p[3] = {0, NAN, 0};
    const struct {
        const char* why;
        const double *q, *p, *fov;
        double units;
        int w, h;
        int ok;
    } cases[] = {
        {"length^2 0.4", q04, ORIGIN, FOV45, 1000, 512, 256, 0},
        {"length^2 1.6", q16, ORIGIN, FOV45, 1000, 512, 256, 0},
        {"length^2 4", q2, ORIGIN, FOV45, 1000, 512, 256, 0},
        {"(0, 0, 0, 1.1) is normalised", q11, ORIGIN, FOV45, 1000, 512, 256, 1},
        {"height 513", ID_Q, ORIGIN, FOV45, 1000, 512, 513, 0},
        {"width 1025", ID_Q, ORIGIN, FOV45, 1000, 1025, 256, 0},
        {"an angle of 1.56", ID_Q, ORIGIN, wide, 1000, 512, 256, 0},
        {"a field of view too narrow", ID_Q, ORIGIN, narrow, 1000, 512, 256, 0},
        {"units per metre 0.5", ID_Q, ORIGIN, FOV45, 0.5, 512, 256, 0},
        {"a NaN position", ID_Q, nan_p, FOV45, 1000, 512, 256, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        VrPoseView v{};
        // A marker that a successful call replaces with 176, so finding it afterwards shows that
        // the refusal came before the record was touched.
        v.struct_size = 0xDEAD;
        EXPECT_EQ(vr_pose_to_view(ID_Q, ORIGIN, c.q, c.p, c.fov, c.units, c.w, c.h, &v), c.ok);
        if (!c.ok) {
            EXPECT_EQ(v.struct_size, 0xDEADu);
        }
    }
    VrPoseView v{};
    EXPECT_EQ(vr_pose_to_view(ID_Q, ORIGIN, ID_Q, ORIGIN, FOV45, 1000, 512, 256, nullptr), 0);
    // 70 m at 1000 units per metre is 70000, past the limit of 65536.
    const double far_p[3] = {70, 0, 0};
    EXPECT_EQ(vr_pose_to_view(ID_Q, ORIGIN, ID_Q, far_p, FOV45, 1000, 512, 256, &v), 0) << "translation past 65536";
}

TEST(VrPose, TransformExpressesOnePoseInAnother)
{
    double rot[9] = {}, tr[3] = {};
    // The first pose seen from the second is (0.5, 0, -2). Times 100 and with y and z flipped,
    // that is (50, 0, 200).
    const double b_p[3] = {0, 1, 0}, a_p[3] = {0.5, 1, -2};
    ASSERT_EQ(vr_pose_to_transform(ID_Q, a_p, ID_Q, b_p, 100, rot, tr), 1);
    EXPECT_DOUBLE_EQ(tr[0], 50);
    EXPECT_DOUBLE_EQ(tr[1], 0);
    EXPECT_DOUBLE_EQ(tr[2], 200) << "-z forward becomes +z";
    EXPECT_DOUBLE_EQ(rot[0], 1);
    // A quaternion holds half the angle, hence 0.25 for a turn of 0.5. Row 0, column 1 of that
    // rotation is -sin(0.5), and the y flip makes it positive.
    const double spun[4] = {0, 0, std::sin(0.25), std::cos(0.25)};   // 0.5 rad about z
    ASSERT_EQ(vr_pose_to_transform(spun, a_p, ID_Q, b_p, 100, rot, tr), 1);
    EXPECT_NEAR(rot[1], std::sin(0.5), 1e-12) << "the flip negates entries whose row and column differ in sign";
    // A marker again: 1e6 units per metre is refused, and a call that wrote its result anyway
    // would replace the 7 with 500000.
    tr[0] = 7;
    EXPECT_EQ(vr_pose_to_transform(ID_Q, a_p, ID_Q, b_p, 1e6, rot, tr), 0);
    EXPECT_EQ(tr[0], 7);
}

}  // namespace
