// gl_pt_test.cpp - the present thread's GL side with a real context: frame
// slots at the window size, the present thread's shared context blitting and
// swapping them, the slot count, a resize, a swap-interval change, and an
// incomplete slot ending the present thread. Built twice: offscreen and, as
// gl_pt_window (GL_PT_WINDOW), on an X11 window under Xvfb. GLX lets the
// present thread bind the window while the render thread has it bound too;
// the offscreen driver's EGL surfaces bind on one thread only, so there the
// present thread's start fails and the swaps stay on the render thread: the
// offscreen build checks that fall-back, the window build the thread itself.
#include <gtest/gtest.h>

#include <SDL3/SDL_video.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl_rt.h"
#include "gl_test_support.h"
#include "psx_gl.h"
#include "psx_render_thread.h"

namespace {

constexpr int32_t kWinW = 640, kWinH = 480;

// What the window shows after its last swap, read from the renderer's own
// context with the real framebuffer 0: llvmpipe keeps the back buffer over
// a swap, on the offscreen driver's pbuffer and on an X11 window alike.
std::vector<uint32_t> shown(int32_t w, int32_t h)
{
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    p_glFinish();
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

void picture(const GpuRenderBackend& b, uint16_t colour)
{
    b.fill_rect(0, 0, 320, 240, 0x0421);
    b.draw_flat_rect(20, 20, 100, 60, colour);
    b.draw_flat_triangle(150, 20, 300, 60, 200, 200, 0x7FFF);
}

class GlPt : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        // An X11 window owns its pixels only once mapped.
        if (window_ != nullptr && std::strcmp(gl_test_video_driver(), "x11") == 0) {
            SDL_ShowWindow(window_);
            SDL_SyncWindow(window_);
        }
    }

    void TearDown() override
    {
        gl_rth_stop();
        gl_renderer_set_present_thread(0, 3);
        s_pt_fail_next_slot = 0;
        GlHarness::TearDown();
    }

    // The renderer up at 1x with the picture presented directly: what every
    // present through the present thread must show as well.
    std::vector<uint32_t> direct_picture(uint16_t colour)
    {
        picture(GL_BACKEND, colour);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        std::vector<uint32_t> px = shown(kWinW, kWinH);
        GL_BACKEND.fill_rect(0, 0, 1024, 512, 0);   // what the threaded run must draw again
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        return px;
    }

    // One frame through the render thread: drawn, presented, closed.
    void threaded_frame(uint16_t colour)
    {
        picture(GL_RT_BACKEND, colour);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_render_thread_frame_boundary();
    }
};

TEST_F(GlPt, SlotCountIsClampedToTwoToFour)
{
    const struct {
        int32_t asked, stored;
    } cases[] = {{9, 4}, {1, 2}, {0, 2}, {2, 2}, {3, 3}, {4, 4}};
    for (const auto& c : cases) {
        gl_renderer_set_present_thread(1, c.asked);
        EXPECT_EQ(s_pt_slots, c.stored) << c.asked;
    }
}

// The present thread runs with the render thread, its pictures are those of
// direct swaps, and its statistics reach both JSON fragments.
TEST_F(GlPt, PicturesThroughThePresentThreadEqualDirectSwaps)
{
    ASSERT_EQ(bring_up(1), 1);
    const std::vector<uint32_t> direct = direct_picture(0x03E0);
    ASSERT_NE(shown(kWinW, kWinH), direct);

    gl_renderer_set_present_thread(1, 3);
    ASSERT_EQ(gl_rth_start(2), 1);
#if GL_PT_WINDOW
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
#endif
    const int32_t on = gl_renderer_present_thread_active();
    for (int i = 0; i < 4; i++) threaded_frame(0x03E0);
    gl_renderer_render_thread_sync("test_drain");
    pt_drain();

    std::vector<char> buf(4096);
    ASSERT_GT(gl_renderer_present_thread_json(buf.data(), static_cast<int32_t>(buf.size())), 0);
    const std::string js(buf.data());
    EXPECT_EQ(js.rfind(on ? "\"present_thread\":{\"active\":1,\"slots\":3," : "\"present_thread\":{\"active\":0,", 0), 0u)
        << js;
    PtStats st{};
    pt_get_stats(&st);
    if (on) {
        EXPECT_GE(st.presented, 1u);
    }
    std::vector<char> small(40, 'x');
    EXPECT_EQ(gl_renderer_present_thread_json(small.data(), 40), 0);
    EXPECT_EQ(small[0], '\0');

    gl_rth_stop();   // ends the present thread, which finishes its GPU work
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_EQ(shown(kWinW, kWinH), direct);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), s_ctx);
    EXPECT_EQ(gl_test_errors(), 0u);
}

#if GL_PT_WINDOW
// A resize makes the current slot again at the new size on the next bind of
// framebuffer 0; a swap-interval change reaches the present thread at its
// next present.
TEST_F(GlPt, ResizeAndIntervalChangeReachTheSlotsAndThePresentThread)
{
    ASSERT_EQ(bring_up(1), 1);
    gl_renderer_set_present_thread(1, 2);
    ASSERT_EQ(gl_rth_start(1), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    threaded_frame(0x7C00);
    gl_renderer_render_thread_sync("test_drain");
    pt_drain();
    const int64_t applied = s_ptp_interval_gen.load();
    EXPECT_EQ(applied, static_cast<int64_t>(s_pt_interval_gen.load()));

    gl_renderer_set_swap_interval(0);
    EXPECT_EQ(s_ptp_interval_gen.load(), applied);   // not before the next present
    SDL_SetWindowSize(window_, 320, 240);
    SDL_SyncWindow(window_);
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(window_, &ww, &wh);
    gl_renderer_render_thread_frame_boundary();
    threaded_frame(0x001F);
    gl_renderer_render_thread_sync("test_drain");
    pt_drain();
    EXPECT_EQ(s_ptp_interval_gen.load(), static_cast<int64_t>(s_pt_interval_gen.load()));
    const int slot = pt_current();
    ASSERT_GE(slot, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);   // the current slot, made at the new size
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(s_pts_w[slot].load(), ww);
    EXPECT_EQ(s_pts_h[slot].load(), wh);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// A slot framebuffer that is not complete ends the present thread; the
// pictures go on through direct swaps.
TEST_F(GlPt, AnIncompleteSlotEndsThePresentThreadAndPicturesGoOn)
{
    ASSERT_EQ(bring_up(1), 1);
    const std::vector<uint32_t> direct = direct_picture(0x7C1F);
    gl_renderer_set_present_thread(1, 3);
    ASSERT_EQ(gl_rth_start(1), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    s_pt_fail_next_slot = 1;
    threaded_frame(0x7C1F);
    gl_renderer_render_thread_sync("test_drain");
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_EQ(pt_running(), 0);
    gl_renderer_render_thread_frame_boundary();
    threaded_frame(0x7C1F);   // swapped on the render thread now
    gl_renderer_render_thread_sync("test_drain");
    EXPECT_EQ(shown(kWinW, kWinH), direct);
    gl_test_errors();   // the incomplete slot's own errors, if the driver raised any
}
#endif

}   // namespace
