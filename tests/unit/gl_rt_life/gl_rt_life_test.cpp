// gl_rt_life_test.cpp - the render thread with a real GL context: the
// context moves to the render thread at start, back at a take-back, over
// again at an eligible frame boundary, and home at stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl_rt.h"
#include "gl_test_support.h"
#include "gpu/gpu.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_render_thread.h"


namespace {

constexpr size_t kWords = 1024 * 512;

void scene(const GpuRenderBackend& b)
{
    b.fill_rect(0, 0, 320, 240, 0x0421);
    std::vector<uint16_t> tex(64 * 32);
    for (size_t i = 0; i < tex.size(); i++) tex[i] = static_cast<uint16_t>((i * 37) & 0x7FFF);
    b.vram_transfer_in(640, 0, 64, 32, tex.data());
    b.set_draw_offset(8, 4);
    b.set_draw_area(0, 0, 319, 239);
    b.draw_flat_rect(10, 10, 40, 30, 0x03E0);
    b.set_semi_transparency(1, 1);
    b.draw_flat_rect(30, 20, 40, 30, 0x7C00);
    b.set_semi_transparency(0, 0);
    b.draw_flat_triangle(100, 10, 180, 40, 120, 90, 0x001F);
    b.draw_gouraud_triangle(200, 100, 0x001F, 300, 120, 0x7C00, 220, 200, 0x03E0);
    b.draw_line(10, 100, 200, 100, 0x7FFF);
    b.draw_textured_rect(200, 10, 64, 32, 0, 0, 0, 0, 0x10A);   // 15-bit page at (640, 0)
    b.copy_rect(10, 10, 400, 300, 64, 48);
    b.set_draw_area(0, 0, 1023, 511);
    b.set_draw_offset(0, 0);
}

std::vector<uint16_t> read_vram(const GpuRenderBackend& b)
{
    std::vector<uint16_t> out(kWords);
    b.vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
}

class GlRtLife : public GlHarness {
protected:
    void TearDown() override
    {
        gl_rth_stop();
        GlHarness::TearDown();
    }
};

TEST_F(GlRtLife, StartMovesTheContextAndStopBringsItBack)
{
    ASSERT_EQ(bring_up(1), 1);
    ASSERT_EQ(gl_rth_eligible(), 1);
    ASSERT_EQ(gl_rth_start(12), 1);
    EXPECT_EQ(gl_rth_start(3), 1);   // already running
    EXPECT_EQ(gl_renderer_render_thread_active(), 1);
    EXPECT_EQ(gl_backend_get(), &GL_RT_BACKEND);
    RtStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.frames_in_flight, 8);
    EXPECT_EQ(rt_held(), 0);
    EXPECT_NE(s_vram, gpu_get_vram());   // the render thread draws into its own copy
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    gl_renderer_render_thread_stop();   // not running: nothing
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    EXPECT_EQ(s_vram, gpu_get_vram());
    EXPECT_EQ(SDL_GL_GetCurrentContext(), s_ctx);
    EXPECT_EQ(gl_test_errors(), 0u);

    const struct {
        int32_t asked, got;
    } clamp[] = {{0, 1}, {-3, 1}, {1, 1}, {8, 8}, {12, 8}};
    for (const auto& c : clamp) EXPECT_EQ(gl_rth_frames_clamp(c.asked), c.got) << c.asked;
}

// The same scene drawn through the render thread (recorded, executed there,
// handed over at a boundary, then taken back to read) gives the same VRAM.
TEST_F(GlRtLife, SceneThroughTheRenderThreadMatchesDirect)
{
    ASSERT_EQ(bring_up(2), 1);
    scene(GL_BACKEND);
    const std::vector<uint16_t> direct = read_vram(GL_BACKEND);
    GL_BACKEND.fill_rect(0, 0, 1024, 512, 0);
    ASSERT_EQ(read_vram(GL_BACKEND)[5 * 1024 + 5], 0);

    ASSERT_EQ(gl_rth_start(2), 1);
    scene(GL_RT_BACKEND);
    EXPECT_EQ(rt_held(), 0);
    gl_renderer_render_thread_frame_boundary();
    const std::vector<uint16_t> threaded = read_vram(GL_RT_BACKEND);   // takes the context back
    EXPECT_EQ(rt_held(), 1);
    size_t diff = 0;
    for (size_t i = 0; i < kWords; i++) diff += direct[i] != threaded[i];
    EXPECT_EQ(diff, 0u);

    gl_renderer_render_thread_frame_boundary();   // eligible: handed over again
    EXPECT_EQ(rt_held(), 0);
}

// A present made while the render thread owns the context is recorded and
// shown there: the window holds the picture a direct present gives. A wide
// present of a base the render thread has no surface for shows nothing and
// keeps the context where it is.
TEST_F(GlRtLife, PresentThroughTheRenderThreadMatchesDirect)
{
    ASSERT_EQ(bring_up(2), 1);
    scene(GL_BACKEND);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const std::vector<uint32_t> direct = gl_test_read_rgba(0, 0, 0, 640, 480);
    GL_BACKEND.fill_rect(0, 0, 1024, 512, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_NE(gl_test_read_rgba(0, 0, 0, 640, 480), direct);

    ASSERT_EQ(gl_rth_start(2), 1);
    const uint64_t presents = s_rth_presents;
    scene(GL_RT_BACKEND);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(s_rth_presents, presents + 1);
    EXPECT_EQ(rt_held(), 0);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0);
    EXPECT_EQ(rt_held(), 0);
    gl_renderer_render_thread_sync("test_read");
    EXPECT_EQ(gl_test_read_rgba(0, 0, 0, 640, 480), direct);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// While frame generation's lists record, the executor hands them every
// command: a frame drawn into one display buffer and presented from it is
// closed at its present with one primitive record per triangle, and a
// projection-source record reaches the lists without being drawn.
TEST_F(GlRtLife, ExecutedFramesFillTheFrameGenerationLists)
{
    ASSERT_EQ(bring_up(1), 1);
    ASSERT_EQ(gl_rth_start(2), 1);
    s_fg_on = 1;   // recording only: the refresh rate is unknown, so nothing is generated
    const uint64_t rotations = s_fg_rotations, sources = s_fg_src_seen;
    const uint32_t ids[3] = {11, 12, 13}, pos[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const float weights[3] = {1.0f, 1.0f, 1.0f};
    const int32_t xs[3] = {10, 90, 20}, ys[3] = {10, 20, 80};
    // Two display buffers, A at row 0 and B at row 256, flipped every frame:
    // the first two frames teach the lists both buffers, the third (into A
    // again) is closed at its present.
    for (int frame = 0; frame < 3; frame++) {
        const int32_t y = frame % 2 ? 256 : 0;
        const int32_t ysy[3] = {ys[0] + y, ys[1] + y, ys[2] + y};
        GL_RT_BACKEND.set_draw_area(0, y, 319, y + 239);
        GL_RT_BACKEND.fill_rect(0, y, 320, 240, 0x0421);
        gl_renderer_fg_source(ids, pos, weights, xs, ysy);
        GL_RT_BACKEND.draw_flat_triangle(10, y + 10, 90, y + 20, 20, y + 80, 0x001F);
        GL_RT_BACKEND.draw_gouraud_triangle(100, y + 10, 0x001F, 200, y + 20, 0x7C00, 120, y + 90, 0x03E0);
        GL_RT_BACKEND.draw_textured_triangle(10, y + 100, 0, 0, 60, y + 100, 32, 0, 10, y + 150, 0, 32, 0, 0, 0x10A);
        GL_RT_BACKEND.draw_flat_rect(200, y + 100, 20, 20, 0x7FFF);
        gl_renderer_present_vram(0, y, 320, 240, 0, 1);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_sync("test_read");
    s_fg_on = 0;
    EXPECT_EQ(s_fg_rotations, rotations + 1);
    EXPECT_EQ(s_fg_src_seen, sources + 3);
    const GlFgList& l = s_fg_l[s_fg_newer];
    EXPECT_EQ(l.valid, 1);
    EXPECT_EQ(l.ncmd, 5u);   // the fill, which opened the list at its buffer, three triangles, the rectangle
    EXPECT_EQ(l.prims.count, 3u);
    EXPECT_EQ(l.display.w, 320);
}

// The frame costs' GPU time queries belong to the context that made them:
// after the renderer is shut down and brought up again, a measurement makes
// new ones instead of using the old context's names.
TEST_F(GlRtLife, AMeasurementAfterARestartUsesTheNewContextsQueries)
{
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(bring_up(1), 1);
        ASSERT_EQ(gl_rth_start(1), 1);
        gl_renderer_render_thread_measure(1);
        for (int frame = 0; frame < 3; frame++) {
            GL_RT_BACKEND.fill_rect(0, 0, 320, 240, static_cast<uint16_t>(0x0421 * (frame + 1)));
            gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
            gl_renderer_render_thread_frame_boundary();
        }
        gl_renderer_render_thread_sync("test_read");
        gl_renderer_render_thread_measure(0);
        EXPECT_EQ(gl_test_errors(), 0u);
        gl_renderer_shutdown();
    }
}

// Public operations take the context back under their own names, the
// settings and statistics under the names of what they change or count.
TEST_F(GlRtLife, PublicOperationsTakeTheContextBackUnderTheirNames)
{
    ASSERT_EQ(bring_up(1), 1);
    ASSERT_EQ(gl_rth_start(1), 1);
    uint16_t px[16] = {};
    const struct {
        const char* want;
        void (*call)(uint16_t*);
    } cases[] = {
        {"accurate_blending", [](uint16_t*) { gl_renderer_set_accurate_blending(1); }},
        {"dithering", [](uint16_t*) { gl_renderer_set_dithering(1); }},
        {"texture_lod", [](uint16_t*) { gl_renderer_set_texture_lod(0, 1); }},
        {"fmv_chroma", [](uint16_t*) { gl_renderer_set_fmv_chroma_smoothing(1); }},
        {"fmv_chroma_stats", [](uint16_t*) { (void)gl_renderer_fmv_chroma_frames(); }},
        {"post_aa_stats", [](uint16_t*) { (void)gl_renderer_post_aa_passes(); }},
        {"post_shader", [](uint16_t*) { (void)gl_renderer_post_shader_loaded(); }},
        {"present_d24", [](uint16_t*) { gl_renderer_note_present_depth24(0); }},
        {"fbo_peek", [](uint16_t* p) { (void)gl_renderer_fbo_peek_deferred(0, 0, 4, 4, p); }},
        {"select_texture_bank", [](uint16_t*) { (void)gl_renderer_select_texture_bank(0); }},
        {"select_texture_bank_live_clut", [](uint16_t*) { (void)gl_renderer_select_texture_bank_live_clut(0); }},
        {"pass_ready", [](uint16_t*) { (void)gl_renderer_pass_ready(); }},
        {"pass_unavailable", [](uint16_t*) { (void)gl_renderer_pass_unavailable(); }},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(rt_held(), 0) << c.want;
        c.call(px);
        RtAcquireEvent ev{};
        ASSERT_EQ(rt_acquire_events(&ev, 1), 1) << c.want;
        EXPECT_STREQ(ev.reason, c.want);
        gl_renderer_render_thread_frame_boundary();   // handed over again
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Start and stop many times, with take-backs and hand-overs between.
TEST_F(GlRtLife, ManyStartStopCyclesWithTakeBacks)
{
    ASSERT_EQ(bring_up(1), 1);
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(gl_rth_start(1 + i % 8), 1) << i;
        GL_RT_BACKEND.fill_rect(i % 1000, 0, 8, 8, static_cast<uint16_t>(i));
        if (i % 3 == 0) GL_RT_BACKEND.vram_read(0, 0);
        if (i % 5 == 0) gl_renderer_render_thread_frame_boundary();
        gl_rth_stop();
    }
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), s_ctx);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Sixteen newest take-backs, newest first; a second take-back in the same
// frame logs nothing; a buffer too small gets nothing.
TEST_F(GlRtLife, JsonKeepsTheNewestAcquires)
{
    ASSERT_EQ(bring_up(1), 1);
    ASSERT_EQ(gl_rth_start(1), 1);
    static const char* const names[20] = {"n0",  "n1",  "n2",  "n3",  "n4",  "n5",  "n6",  "n7",  "n8",  "n9",
                                          "n10", "n11", "n12", "n13", "n14", "n15", "n16", "n17", "n18", "n19"};
    for (const char* n : names) {
        gl_renderer_render_thread_sync(n);
        gl_renderer_render_thread_sync("again");   // held: nothing
        gl_renderer_render_thread_frame_boundary();
    }
    std::vector<char> buf(8192);
    const int32_t n = gl_renderer_render_thread_json(buf.data(), static_cast<int32_t>(buf.size()));
    const std::string js(buf.data());
    ASSERT_GT(n, 0);
    EXPECT_EQ(static_cast<size_t>(n), js.size());
    EXPECT_EQ(js.rfind("\"active\":1,\"held\":0,\"max_frames\":1,", 0), 0u) << js;
    EXPECT_NE(js.find("],\"present_thread\":{\"active\":0,"), std::string::npos) << js;
    EXPECT_EQ(js.back(), '}');
    EXPECT_EQ(js.find("again"), std::string::npos);
    size_t events = 0;
    for (size_t at = js.find("\"reason\""); at != std::string::npos; at = js.find("\"reason\"", at + 1)) events++;
    EXPECT_EQ(events, 16u);
    EXPECT_LT(js.find("\"n19\""), js.find("\"n4\""));
    EXPECT_EQ(js.find("\"n3\""), std::string::npos);

    std::vector<char> small(64, 'x');
    EXPECT_EQ(gl_renderer_render_thread_json(small.data(), 64), 0);
    EXPECT_EQ(small[0], '\0');
}

}   // namespace
