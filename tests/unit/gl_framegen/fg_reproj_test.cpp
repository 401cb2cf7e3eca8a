// fg_reproj_test.cpp - reprojection on llvmpipe with hand-built frames: a
// 64 x 48 display whose two triangles cover it, kept images with a pattern
// of their own, and camera fits whose motions are chosen so the expected
// picture is known: which image the warp starts from and where its holes
// are filled from, the stretch limit, small views, the depth scale.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl_rt.h"
#include "gl_test_support.h"
#include "gl_wide.h"

namespace {

constexpr GlFgRect kD{0, 0, 64, 48};
constexpr int32_t kZ = 400, kH = 200;

struct Tri {
    float x[3], y[3];
    uint32_t id0;     // source identities id0, id0 + 1, id0 + 2
    int32_t z;
};

// Records one frame of triangles into the display buffer and closes it.
void record_frame(const std::vector<Tri>& tris)
{
    // An empty fill selects the buffer first: opening a list forgets a
    // pending source, which would leave the first triangle without one.
    const GlRthFill select{kD.x, kD.y, 0, 0, 0};
    fg_record(GL_RTH_FILL, 0, &select, sizeof select, kD.x, kD.y);
    for (const Tri& t : tris) {
        GlFgSource s{};
        int32_t ix[3], iy[3];
        for (int v = 0; v < 3; v++) {
            ix[v] = static_cast<int32_t>(t.x[v]);
            iy[v] = static_cast<int32_t>(t.y[v]);
            s.id[v] = t.id0 + static_cast<uint32_t>(v);
            s.screen[2 * v] = ix[v];
            s.screen[2 * v + 1] = iy[v];
            s.view[3 * v + 2] = t.z;
            s.h[v] = kH;
        }
        fg_record(GL_RTH_FG_SOURCE, 0, &s, sizeof s, -1, 0);
        const GlRthTexTri c{ix[0], iy[0], 0, 0, ix[1], iy[1], 0, 0, ix[2], iy[2], 0, 0, 0, 0, 0};
        const int32_t cmd = fg_record(GL_RTH_TEX_TRI, 0, &c, sizeof c, kD.x, kD.y);
        const int32_t area[4] = {kD.x, kD.y, kD.x + kD.w - 1, kD.y + kD.h - 1};
        fg_record_triangle(cmd, 0x77, t.x, t.y, area);
    }
    fg_present_buffer(kD.x, kD.y, kD.w, kD.h);
}

const Tri kLeftTop{{0, 64, 0}, {0, 0, 48}, 1, kZ}, kRightBottom{{64, 64, 0}, {0, 48, 48}, 4, kZ};

uint32_t pattern(int32_t x, int32_t y, uint32_t tint) { return 0xFF000000u | tint | uint32_t(x * 4) | uint32_t(y * 5) << 8; }

class FgReproj : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(bring_up(1), 1);
        s_fg_nbuf = 0;
        fg_lists_reset();
        fg_buffers_note(kD.x, kD.y, kD.w, kD.h);
        s_fg_fit = FgCamFit{};
        s_fg_fit.ok = 1;
        s_fg_fit.view_count = 1;
        view(0, 0, 0, 64, 48);
        s_fg_reproject = 1;
        ASSERT_EQ(rp_resources(), 1);
        // The target: a generated surface of the display's size.
        p_glGenTextures(1, &tex_);
        p_glBindTexture(GL_TEXTURE_2D, tex_);
        gl_tex_params(tex_, GL_NEAREST);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kD.w, kD.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        p_glGenRenderbuffers(1, &rb_);
        p_glBindRenderbuffer(GL_RENDERBUFFER, rb_);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kD.w, kD.h);
        ASSERT_EQ(make_fbo(&fbo_, tex_, rb_), 1);
    }
    void TearDown() override
    {
        if (s_ctx != nullptr) {
            if (fbo_) p_glDeleteFramebuffers(1, &fbo_);
            if (tex_) p_glDeleteTextures(1, &tex_);
            if (rb_) p_glDeleteRenderbuffers(1, &rb_);
        }
        rp_free();
        s_fg_verts = nullptr;
        s_fg_verts_cap = 0;
        s_fg_fit = FgCamFit{};
        s_fg_reproject = 0;
        GlHarness::TearDown();
    }
    static void view(int32_t k, float x0, float y0, float x1, float y1)
    {
        FgCamView& v = s_fg_fit.views[k];
        v = FgCamView{};
        v.ok = 1;
        v.q[0] = 1;
        v.rect[0] = x0;
        v.rect[1] = y0;
        v.rect[2] = x1;
        v.rect[3] = y1;
    }
    // The placement of the newer list's vertices: every one by the camera
    // motion of view 0, unless changed afterwards.
    void place_newer()
    {
        const uint32_t n = s_fg_l[s_fg_newer].prims.count;
        verts_.assign(3 * n, FgVertexPlace{FG_V_CAMERA, 0, 1, 0, 0, 0});
        s_fg_verts = verts_.data();
        s_fg_verts_cap = 3 * n;
    }
    // Fills the display rectangle of the high-resolution surface and keeps
    // it as list li's previous-frame image.
    static std::vector<uint32_t> keep(int32_t li, uint32_t tint)
    {
        std::vector<uint32_t> px(static_cast<size_t>(kD.w * kD.h));
        for (int32_t y = 0; y < kD.h; y++)
            for (int32_t x = 0; x < kD.w; x++) px[static_cast<size_t>(y * kD.w + x)] = pattern(x, y, tint);
        gl_test_write_rgba(s_hr_tex, kD.x, kD.y, kD.w, kD.h, px.data());
        rp_keep_real_frame(li);
        return px;
    }
    int32_t reproject(float t)
    {
        return fg_reproject(&s_fg_l[s_fg_newer], &s_fg_l[s_fg_older], t, fbo_, 0, 0, kD.w, kD.h, 0.0f, 1);
    }
    std::vector<uint32_t> picture() { return gl_test_read_rgba(fbo_, 0, 0, kD.w, kD.h); }

    GLuint tex_ = 0, rb_ = 0, fbo_ = 0;
    std::vector<FgVertexPlace> verts_;
};

uint32_t at(const std::vector<uint32_t>& p, int32_t x, int32_t y) { return p[static_cast<size_t>(y * kD.w + x)]; }

TEST_F(FgReproj, EarlyPhaseWarpsTheOlderFrameAndFillsItsHolesFromTheNewer)
{
    // The older frame: its left half matches the newer frame's camera-placed
    // vertices; its right half matches vertices that moved on their own, so
    // it keeps no warp of its own there.
    record_frame({{{0, 32, 0}, {0, 0, 48}, 1, kZ}, {{32, 32, 0}, {0, 48, 48}, 1, kZ},
                  {{32, 64, 32}, {0, 0, 48}, 7, kZ}, {{64, 64, 32}, {0, 48, 48}, 7, kZ}});
    const int32_t li_old = s_fg_newer;
    const std::vector<uint32_t> old_px = keep(li_old, 0x00800000);
    record_frame({kLeftTop, kRightBottom, {{60, 61, 60}, {44, 44, 45}, 7, kZ}});
    ASSERT_EQ(s_fg_older, li_old);
    place_newer();
    for (int v = 6; v < 9; v++) verts_[v] = FgVertexPlace{FG_V_OWN, 0, 1, 0, 0, static_cast<float>(kZ)};
    const std::vector<uint32_t> new_px = keep(s_fg_newer, 0x00400000);

    const uint64_t older0 = s_rp_older_frames, frames0 = s_rp_frames;
    ASSERT_EQ(reproject(0.3f), 1);
    EXPECT_EQ(s_rp_older_frames, older0 + 1);
    std::vector<uint32_t> p = picture();
    for (int32_t y = 2; y < 46; y += 7) {
        for (int32_t x = 2; x < 29; x += 5) EXPECT_EQ(at(p, x, y), at(old_px, x, y)) << x << "," << y;
        for (int32_t x = 36; x < 62; x += 5) EXPECT_EQ(at(p, x, y), at(new_px, x, y)) << x << "," << y;
    }

    ASSERT_EQ(reproject(0.7f), 1);
    EXPECT_EQ(s_rp_older_frames, older0 + 1) << "a late phase starts from the newer frame";
    EXPECT_EQ(s_rp_frames, frames0 + 2);
    p = picture();
    for (int32_t y = 2; y < 46; y += 7)
        for (int32_t x = 2; x < 62; x += 5) EXPECT_EQ(at(p, x, y), at(new_px, x, y)) << x << "," << y;
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(FgReproj, CellsStretchedBeyondOneAndAHalfPixelsAreNotDrawn)
{
    record_frame({kLeftTop, kRightBottom});
    place_newer();
    const std::vector<uint32_t> px = keep(s_fg_newer, 0);
    // A camera moving forward: at phase 0.5 the picture grows about its
    // centre by 400 / (400 - Tz / 2).
    struct Case {
        double tz;
        bool changed;
    } cases[] = {{160.0, true}, {400.0, false}};   // x 1.25 is drawn, x 2 is not
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        s_fg_fit.views[0].t[2] = c.tz;
        ASSERT_EQ(reproject(0.5f), 1);
        const std::vector<uint32_t> p = picture();
        EXPECT_EQ(at(p, 32, 24), at(px, 32, 24)) << "the centre stays";
        if (c.changed) {
            EXPECT_NE(at(p, 60, 24), at(px, 60, 24));
            EXPECT_NE(at(p, 4, 4), at(px, 4, 4));
        } else {
            EXPECT_EQ(p, px) << "every cell dropped: the base image shows";
        }
    }
}

TEST_F(FgReproj, AViewUnderFifteenPercentOfTheLargestIsNotWarped)
{
    // A near object of view 1 moving left: 8 pixels at phase 0.5.
    const Tri object{{40, 56, 40}, {10, 10, 26}, 20, 100};
    record_frame({kLeftTop, kRightBottom, object});
    place_newer();
    for (int v = 6; v < 9; v++) verts_[v].view = 1;
    s_fg_fit.view_count = 2;
    s_fg_fit.views[1].t[0] = 8;
    struct Case {
        float x1;
        bool warped;
    } cases[] = {{40, true}, {56, false}};   // rectangles 0..40 x 48 and 40..56 x 16 of a 64 x 48 view
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1);
        view(1, c.x1 == 40 ? 0 : 40, c.x1 == 40 ? 0 : 10, c.x1, c.x1 == 40 ? 48 : 26);
        s_fg_fit.views[1].t[0] = 8;
        s_rp_ls_li[0] = s_rp_ls_li[1] = -1;
        std::vector<uint32_t> px = keep(s_fg_newer, 0);
        for (int32_t y = 10; y < 26; y++)   // the object is white
            for (int32_t x = 40; x < 56; x++)
                if ((x - 40) + (y - 10) < 16) px[static_cast<size_t>(y * kD.w + x)] = 0xFFFFFFFFu;
        gl_test_write_rgba(s_hr_tex, 0, 0, kD.w, kD.h, px.data());
        rp_keep_real_frame(s_fg_newer);
        s_fg_flips++;   // a new flip: the maps are built again
        ASSERT_EQ(reproject(0.5f), 1);
        const std::vector<uint32_t> p = picture();
        // Left of the object: white only when it moved.
        EXPECT_EQ(at(p, 34, 11) == 0xFFFFFFFFu, c.warped);
        EXPECT_EQ(at(p, 34, 11) == at(px, 34, 11), !c.warped);
    }
}

TEST_F(FgReproj, DebugViewsColourWarpedPixelsBySourceOrShowClasses)
{
    record_frame({kLeftTop, kRightBottom});
    place_newer();
    keep(s_fg_newer, 0);
    // At (40, 24): warped (class 1) from the same place at rest.
    s_rp_dbg = 1;
    ASSERT_EQ(reproject(0.5f), 1);
    uint32_t c = picture()[24 * kD.w + 40];
    // Red and green the source position modulo 32 pixels, blue one half.
    EXPECT_NEAR(double(c & 0xFFu), 255.0 * (40.5 / 32.0 - 1.0), 2.0) << std::hex << c;
    EXPECT_NEAR(double(c >> 8 & 0xFFu), 255.0 * (24.5 / 32.0), 2.0) << std::hex << c;
    EXPECT_NEAR(double(c >> 16 & 0xFFu), 128.0, 1.0) << std::hex << c;
    s_rp_dbg = 2;   // the fill shows the class: class 1 is black
    ASSERT_EQ(reproject(0.5f), 1);
    c = picture()[24 * kD.w + 40];
    EXPECT_EQ(c & 0xFFFFFFu, 0u) << std::hex << c;
    s_rp_dbg = 0;
}

TEST_F(FgReproj, ARendererShutdownForgetsTheResourcesOfItsContext)
{
    record_frame({kLeftTop, kRightBottom});
    place_newer();
    keep(s_fg_newer, 0);
    ASSERT_EQ(reproject(0.5f), 1);
    p_glDeleteFramebuffers(1, &fbo_);
    p_glDeleteTextures(1, &tex_);
    p_glDeleteRenderbuffers(1, &rb_);
    fbo_ = tex_ = rb_ = 0;
    gl_renderer_shutdown();
    EXPECT_EQ(s_rp_ls_li[0], -1);
    EXPECT_EQ(s_rp_ls_li[1], -1);

    // A new context: nothing of the old one is used again.
    ASSERT_EQ(bring_up(1), 1);
    ASSERT_EQ(rp_resources(), 1);
    p_glGenTextures(1, &tex_);
    p_glBindTexture(GL_TEXTURE_2D, tex_);
    gl_tex_params(tex_, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kD.w, kD.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glGenRenderbuffers(1, &rb_);
    p_glBindRenderbuffer(GL_RENDERBUFFER, rb_);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kD.w, kD.h);
    ASSERT_EQ(make_fbo(&fbo_, tex_, rb_), 1);
    gl_test_errors();
    const std::vector<uint32_t> px = keep(s_fg_newer, 0x00200000);
    ASSERT_EQ(reproject(0.5f), 1);
    EXPECT_EQ(picture(), px);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(FgReproj, WithoutTheSourceListsImageItFallsBack)
{
    record_frame({kLeftTop, kRightBottom});
    place_newer();
    const uint64_t fb0 = s_rp_fallback;
    EXPECT_EQ(reproject(0.5f), 0);
    EXPECT_EQ(s_rp_fallback, fb0 + 1);
    keep(s_fg_newer, 0);
    EXPECT_EQ(fg_reproject(&s_fg_l[s_fg_newer], &s_fg_l[s_fg_older], 0.5f, fbo_, 0, 0, kD.w, kD.h, 0.0f, 2), 0)
        << "an image kept at another scale is no image";
    EXPECT_EQ(s_rp_fallback, fb0 + 2);
}

TEST_F(FgReproj, WithoutItsUniformEntryPointReprojectionTurnsItselfOff)
{
    rp_free();
    const auto uniform4fv = p_glUniform4fv;
    p_glUniform4fv = nullptr;
    s_fg_reproject = 1;
    EXPECT_EQ(rp_resources(), 0);
    EXPECT_EQ(s_fg_reproject, 0) << "the method is redraw until it is set again";
    p_glUniform4fv = uniform4fv;
    record_frame({kLeftTop, kRightBottom});
    place_newer();
    keep(s_fg_newer, 0);
    EXPECT_EQ(reproject(0.5f), 0) << "nothing is drawn without the programs";
    s_fg_reproject = 1;
    EXPECT_EQ(rp_resources(), 1);
    EXPECT_EQ(reproject(0.5f), 1);
}

TEST_F(FgReproj, AWideFrameKeepsItsWideRowsWithTheCentreFromTheFastPath)
{
    constexpr int32_t kWideW = 96, kOff = 16;
    GL_BACKEND.wide_configure(kWideW, kOff);
    ASSERT_NE(GL_BACKEND.wide_set_target(kD.x), nullptr);
    GL_BACKEND.wide_disable_target();
    const int32_t slot = wide_slot_of_base(kD.x);
    ASSERT_GE(slot, 0);
    record_frame({kLeftTop, kRightBottom});
    const std::vector<uint32_t> wide(static_cast<size_t>(kWideW * kD.h), 0xFF00FF00u);
    const std::vector<uint32_t> centre(static_cast<size_t>(kD.w * kD.h), 0xFF0000FFu);
    gl_test_write_rgba(s_wide_tex[slot], 0, kD.y, kWideW, kD.h, wide.data());
    gl_test_write_rgba(s_hr_tex, kD.x, kD.y, kD.w, kD.h, centre.data());
    const int32_t fast0 = s_wide_fast;
    for (int32_t fast : {0, 1}) {
        SCOPED_TRACE(fast);
        s_wide_fast = fast;
        rp_keep_real_frame(s_fg_newer);
        const int32_t s = s_rp_ls_new;
        ASSERT_EQ(s_rp_ls_li[s], s_fg_newer);
        ASSERT_EQ(s_rp_ls_w[s], kWideW);
        const std::vector<uint32_t> p = gl_test_read_rgba(s_rp_ls_fbo[s], 0, 0, kWideW, kD.h);
        for (int32_t x : {0, kOff - 1, kOff, kWideW / 2, kWideW - kOff - 1, kWideW - kOff, kWideW - 1}) {
            const bool in_centre = x >= kOff && x < kWideW - kOff;
            EXPECT_EQ(p[static_cast<size_t>(10 * kWideW + x)], fast && in_centre ? 0xFF0000FFu : 0xFF00FF00u) << x;
        }
    }
    s_wide_fast = fast0;
}

// Prims with n sourced vertices at view depth 2 x k and triangle depth k.
GlFgList depth_list(int32_t n, std::vector<FgPrim>& store)
{
    store.assign(static_cast<size_t>((n + 2) / 3), FgPrim{});
    for (int32_t i = 0; i < n; i++) {
        FgPrim& p = store[static_cast<size_t>(i / 3)];
        const int v = i % 3;
        const float depth = static_cast<float>(10 + i);
        p.src[v] = static_cast<uint32_t>(i + 1);
        p.vz[v] = (i % 2 ? 3.0f : 2.0f) * depth;
        std::memcpy(&p.vertex_word[v], &depth, sizeof depth);
    }
    GlFgList l{};
    l.prims.prims = store.data();
    l.prims.count = static_cast<uint32_t>(store.size());
    return l;
}

TEST(FgDepthScale, FewerThanSixteenRatiosLeaveOneOtherwiseTheMedian)
{
    std::vector<FgPrim> store;
    GlFgList l = depth_list(15, store);
    EXPECT_FLOAT_EQ(rp_pz_scale(&l), 1.0f);
    l = depth_list(16, store);
    EXPECT_FLOAT_EQ(rp_pz_scale(&l), 3.0f) << "8 ratios of 2 and 8 of 3: the element at 8";
    l = depth_list(17, store);
    EXPECT_FLOAT_EQ(rp_pz_scale(&l), 2.0f);
    store[0].src[0] = 0;   // an unsourced vertex does not count
    EXPECT_FLOAT_EQ(rp_pz_scale(&l), 3.0f);
}

TEST(FgReprojSettings, PreviousFrameFillIsOffForAnyNonEmptyValueNotStartingWithZero)
{
    const struct {
        const char* v;
        int32_t off;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"07", 0}, {"1", 1}, {"yes", 1}};
    for (const auto& c : cases) EXPECT_EQ(rp_noprev_parse(c.v), c.off) << (c.v ? c.v : "(unset)");
}

}  // namespace
