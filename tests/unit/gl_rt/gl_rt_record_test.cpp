// gl_rt_record_test.cpp - the recording table on the real render-command
// ring. The render thread here only collects what it is given (no GL
// context), so each test sees exactly the records the emulation thread wrote
// and the take-backs it made.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gl_wide.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_render_thread.h"
#include "psx_widescreen.h"

namespace {

struct Rec {
    uint16_t op;
    int16_t flags;
    std::vector<uint8_t> payload;
};

std::mutex g_mu;
std::vector<Rec> g_recs;
std::atomic<int> g_execute{0};   // the render thread also runs each record through the executor

void collect(void*, const RtRecordHeader* h, const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_recs.push_back(Rec{h->op, h->flags, std::vector<uint8_t>(b, b + h->payload_size)});
    }
    if (g_execute.load()) gl_rth_exec(nullptr, h, p);
}

void no_context(void*, int32_t) {}

uint16_t g_vram[GL_VRAM_W * GL_VRAM_H];

class GlRt : public ::testing::Test {
protected:
    void SetUp() override
    {
        GL_BACKEND.init(g_vram);
        g_gpu.display_depth = 0;
        RtConfig cfg{};
        cfg.ring_bytes = 1u << 20;   // the smallest ring: a record of more than 512 KiB is refused
        cfg.frames_in_flight = 1;
        cfg.exec = collect;
        cfg.make_current = no_context;
        ASSERT_EQ(rt_start(&cfg), 1);
        s_rth_on = 1;
        rth_mirrors_seed(1);
        std::lock_guard<std::mutex> lock(g_mu);
        g_recs.clear();
    }
    void TearDown() override
    {
        g_execute = 0;
        s_rth_on = 0;
        rt_stop();
        g_gpu.display_depth = 0;
    }
    static std::vector<Rec> take()
    {
        rt_drain();
        std::lock_guard<std::mutex> lock(g_mu);
        std::vector<Rec> out;
        out.swap(g_recs);
        return out;
    }
    static std::string last_acquire()
    {
        RtAcquireEvent ev[1];
        return rt_acquire_events(ev, 1) == 1 ? ev[0].reason : "";
    }
    static uint64_t acquires()
    {
        RtStats st{};
        rt_get_stats(&st);
        return st.acquires;
    }
};

template <typename T>
T as(const Rec& r)
{
    T v{};
    std::memcpy(&v, r.payload.data(), sizeof v);
    return v;
}

TEST_F(GlRt, BackendFollowsTheRenderThread)
{
    EXPECT_EQ(gl_backend_get(), &GL_RT_BACKEND);
    s_rth_on = 0;
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    s_rth_on = 1;
    const auto* slots = reinterpret_cast<void* const*>(&GL_RT_BACKEND.init);
    for (int i = 0; i < GR_SLOT_COUNT; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i + 1;
}

// Every recording slot writes one record of its opcode and size, with the
// 16-bit arguments zero-extended, and takes nothing back.
TEST_F(GlRt, EverySlotRecordsOnce)
{
    const GpuRenderBackend& b = GL_RT_BACKEND;
    static const uint16_t px[6] = {1, 2, 3, 4, 5, 6};
    const struct {
        const char* slot;
        void (*call)(const GpuRenderBackend&);
        uint16_t op;
        uint32_t bytes;
    } cases[] = {
        {"semi", [](const GpuRenderBackend& t) { t.set_semi_transparency(1, 2); }, 1, 8},
        {"mask", [](const GpuRenderBackend& t) { t.set_mask_bits(1, 0); }, 2, 8},
        {"texwin", [](const GpuRenderBackend& t) { t.set_texture_window(0xFFFFFu); }, 3, 4},
        {"modulation", [](const GpuRenderBackend& t) { t.set_color_modulation(1, 2, 3, 0); }, 4, 16},
        {"precise", [](const GpuRenderBackend& t) { t.set_precise_triangle(1, 1, 2, 3, 4, 5, 6); }, 5, 28},
        {"perspective", [](const GpuRenderBackend& t) { t.set_perspective_triangle(1, 1.f, 2.f, 3.f); }, 6, 16},
        {"dither", [](const GpuRenderBackend& t) { t.set_dither(5); }, 41, 4},
        {"fill", [](const GpuRenderBackend& t) { t.fill_rect(0, 0, 16, 16, 0x7FFF); }, 7, 20},
        {"copy", [](const GpuRenderBackend& t) { t.copy_rect(0, 0, 64, 0, 8, 8); }, 8, 24},
        {"flat tri", [](const GpuRenderBackend& t) { t.draw_flat_triangle(0, 0, 9, 0, 0, 9, 0x1F); }, 9, 28},
        {"gouraud", [](const GpuRenderBackend& t) { t.draw_gouraud_triangle(0, 0, 1, 9, 0, 2, 0, 9, 3); }, 10, 36},
        {"tex tri",
         [](const GpuRenderBackend& t) { t.draw_textured_triangle(0, 0, 0, 0, 9, 0, 9, 0, 0, 9, 0, 9, -1, 5, 0x1FF0A); },
         11, 60},
        {"shaded tex tri",
         [](const GpuRenderBackend& t) {
             t.draw_shaded_textured_triangle(0, 0, 0, 0, 1, 9, 0, 9, 0, 2, 0, 9, 0, 9, 3, 0, 0, 0, 1);
         },
         12, 76},
        {"flat rect", [](const GpuRenderBackend& t) { t.draw_flat_rect(1, 2, 3, 4, 5); }, 13, 20},
        {"tex rect", [](const GpuRenderBackend& t) { t.draw_textured_rect(1, 2, 3, 4, 5, 6, 7, 8, 9); }, 14, 36},
        {"scaled rect",
         [](const GpuRenderBackend& t) { t.draw_textured_rect_scaled(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11); }, 15, 44},
        {"line", [](const GpuRenderBackend& t) { t.draw_line(0, 0, 9, 9, 1); }, 16, 20},
        {"shaded line", [](const GpuRenderBackend& t) { t.draw_shaded_line(0, 0, 1, 9, 9, 2); }, 17, 24},
        {"vram write", [](const GpuRenderBackend& t) { t.vram_write(3, 4, 0x8001); }, 18, 12},
        {"upload 3x2", [](const GpuRenderBackend& t) { t.vram_transfer_in(10, 20, 3, 2, px); }, 19, 16 + 12},
        {"upload w 0", [](const GpuRenderBackend& t) { t.vram_transfer_in(10, 20, 0, 2, px); }, 19, 16},
        {"draw area", [](const GpuRenderBackend& t) { t.set_draw_area(1, 2, 300, 200); }, 20, 16},
        {"draw offset", [](const GpuRenderBackend& t) { t.set_draw_offset(-4, 8); }, 21, 8},
        {"wide configure", [](const GpuRenderBackend& t) { t.wide_configure(0, 0); }, 22, 8},
        {"wide view", [](const GpuRenderBackend& t) { t.wide_set_view(1, 2, 3, 4); }, 23, 16},
        {"wide target", [](const GpuRenderBackend& t) { t.wide_set_target(320); }, 24, 4},
        {"wide disable", [](const GpuRenderBackend& t) { t.wide_disable_target(); }, 25, 4},
        {"wide clear", [](const GpuRenderBackend& t) { t.wide_clear(0, 0, 240, 0); }, 26, 16},
        {"wide margins", [](const GpuRenderBackend& t) { t.wide_clear_margins(0, 0, 240, 0, 3); }, 27, 20},
        {"depth tri", [](const GpuRenderBackend& t) { t.set_depth_triangle(1, 1.f, 2.f, 3.f); }, 39, 16},
        {"hd note", [](const GpuRenderBackend& t) { t.hd_texture_note(1, 2, 3, 4, 5, 6, 7); }, 40, 28},
        {"wide feedback",
         [](const GpuRenderBackend& t) { t.wide_feedback_rect(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1); }, 42, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        c.call(b);
        const std::vector<Rec> got = take();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].op, c.op);
        EXPECT_EQ(got[0].flags, 0);   // no wide width: draws are not classified
        EXPECT_EQ(got[0].payload.size(), c.bytes);
        EXPECT_EQ(rt_held(), 0);
    }

    // Field order and zero extension.
    b.draw_textured_triangle(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, 5, 0x1FF0A);
    b.vram_transfer_in(10, 20, 3, 2, px);
    b.set_dither(5);
    const std::vector<Rec> got = take();
    ASSERT_EQ(got.size(), 3u);
    const GlRthTexTri t = as<GlRthTexTri>(got[0]);
    EXPECT_EQ(t.x0, 1);
    EXPECT_EQ(t.v2, 12);
    EXPECT_EQ(t.clut_x, 0xFFFFu);
    EXPECT_EQ(t.clut_y, 5u);
    EXPECT_EQ(t.tpage, 0xFF0Au);
    const GlRthVramIn in = as<GlRthVramIn>(got[1]);
    EXPECT_EQ(in.x, 10);
    EXPECT_EQ(in.h, 2);
    EXPECT_EQ(std::memcmp(got[1].payload.data() + 16, px, 12), 0);
    EXPECT_EQ(as<GlRthWord>(got[2]).value, 1);
}

// The synchronous slots take the context back under their names, even when
// nothing changes; the rest of the frame runs directly and a second take-back
// logs nothing.
TEST_F(GlRt, SynchronousSlotsTakeTheContextBack)
{
    const struct {
        const char* name;
        void (*call)(void);
    } cases[] = {
        {"set_scale", [] { GL_RT_BACKEND.set_scale(GL_RT_BACKEND.scale()); }},
        {"texture_filter", [] { GL_RT_BACKEND.set_texture_filter(GL_RT_BACKEND.texture_filter()); }},
        {"vram_read", [] { GL_RT_BACKEND.vram_read(0, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = acquires();
        c.call();
        EXPECT_EQ(rt_held(), 1);
        EXPECT_EQ(acquires(), before + 1);
        EXPECT_EQ(last_acquire(), c.name);

        c.call();   // held: nothing more
        GL_RT_BACKEND.fill_rect(0, 0, 4, 1, 0x1234);
        EXPECT_EQ(acquires(), before + 1);
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(g_vram[3], 0x1234);   // drawn directly
        g_vram[3] = 0;
        rt_release();
    }
}

// A 24-bit display is drawn on the emulation thread.
TEST_F(GlRt, Depth24TakesBackAndDrawsDirectly)
{
    g_gpu.display_depth = 1;
    GL_RT_BACKEND.fill_rect(0, 1, 2, 1, 0x0042);
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(last_acquire(), "depth24");
    GL_RT_BACKEND.fill_rect(0, 2, 2, 1, 0x0043);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(g_vram[1 * GL_VRAM_W], 0x0042);
    EXPECT_EQ(g_vram[2 * GL_VRAM_W], 0x0043);
    rt_release();
}

// With native-wide drawing on, the widescreen mode goes ahead of the first
// recorded command and again only when one of its values changes; the draw
// records carry the classification flag.
TEST_F(GlRt, WidescreenModeSentOnChangeOnly)
{
    s_rthm_wide_w = 428;
    const int32_t stretch = g_ws_bd_stretch_on, phase = g_ws_bd_phase_mode;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_phase_mode = 0;
    gpu_ws_set_nw_flat_backdrop(0);
    GL_RT_BACKEND.draw_flat_triangle(0, 0, 9, 0, 0, 9, 1);
    GL_RT_BACKEND.draw_flat_triangle(0, 0, 9, 0, 0, 9, 2);
    gpu_ws_set_nw_flat_backdrop(1);
    GL_RT_BACKEND.set_dither(0);
    const std::vector<Rec> got = take();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].op, GL_RTH_WS_MODE);
    EXPECT_EQ(as<GlRthWsMode>(got[0]).flat_bd, 0);
    EXPECT_EQ(got[1].op, GL_RTH_FLAT_TRI);
    EXPECT_EQ(got[1].flags & GL_RTH_F_CLASSIFIED, GL_RTH_F_CLASSIFIED);
    EXPECT_EQ(got[2].op, GL_RTH_FLAT_TRI);
    EXPECT_EQ(got[3].op, GL_RTH_WS_MODE);
    EXPECT_EQ(as<GlRthWsMode>(got[3]).flat_bd, 1);
    EXPECT_EQ(got[4].op, GL_RTH_DITHER);
    EXPECT_EQ(got[4].flags, 0);
    EXPECT_EQ(s_rthe_flat_bd, 1);
    gpu_ws_set_nw_flat_backdrop(0);
    g_ws_bd_stretch_on = stretch;
    g_ws_bd_phase_mode = phase;
}

// While the render thread owns the context, projected triangles are
// supported exactly when the emulation thread's record says a wide target is
// current there, whatever the emulation thread's own current target says.
TEST_F(GlRt, ProjectiveSupportFollowsTheRenderThreadsTarget)
{
    s_raster_ok = 1;
    const SDL_GLContext ctx = s_ctx;
    static int token;
    s_ctx = reinterpret_cast<SDL_GLContext>(&token);   // the pipeline is up; no GL call is made
    const uint32_t wide = g_wide_cur;
    const int32_t mirror = s_rthm_cur;
    g_wide_cur = 0;
    s_rthm_cur = 1;
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    g_wide_cur = 7;
    s_rthm_cur = 0;
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
    g_wide_cur = wide;
    s_rthm_cur = mirror;
    s_ctx = ctx;
}

// The wide-target mirror predicts which bases have a surface on the render
// thread: four slots, the size limit, re-seeding from the real surfaces.
TEST_F(GlRt, WideTargetMirror)
{
    s_raster_ok = 1;   // recorded only: no GL call is made
    const int32_t max_dim = s_gl_max_dim;
    s_gl_max_dim = 0;
    GL_RT_BACKEND.wide_configure(428, 54);
    EXPECT_EQ(s_rthm_wide_w, 428);
    EXPECT_EQ(s_rthm_wide_off, 54);
    for (int32_t base : {0, 320, 640, 704}) {
        GL_RT_BACKEND.wide_set_target(base);
        EXPECT_EQ(s_rthm_cur, 1) << base;
    }
    GL_RT_BACKEND.wide_set_target(320);   // already mirrored
    EXPECT_EQ(s_rthm_cur, 1);
    EXPECT_EQ(s_rthm_base[1], 320);
    GL_RT_BACKEND.wide_set_target(896);   // a fifth base
    EXPECT_EQ(s_rthm_cur, 0);
    EXPECT_EQ(s_rthm_base[3], 704);

    GL_RT_BACKEND.wide_configure(400, 40);   // a new width forgets the bases
    EXPECT_EQ(s_rthm_base[0], -1);
    s_gl_max_dim = 256;                      // too small for 400 columns
    GL_RT_BACKEND.wide_set_target(0);
    EXPECT_EQ(s_rthm_cur, 0);
    GL_RT_BACKEND.wide_clear_margins(0, 0, 240, 0, 3);
    EXPECT_EQ(s_rthm_base[0], -1);
    s_gl_max_dim = 0;
    GL_RT_BACKEND.wide_clear(512, 0, 240, 0);   // a clear claims a slot without making it current
    EXPECT_EQ(s_rthm_base[0], 512);
    EXPECT_EQ(s_rthm_cur, 0);
    take();

    s_wide_base[2] = 64;   // a base without a surface is not seeded
    s_wide_fbo[2] = 0;
    rth_mirrors_seed(0);
    EXPECT_EQ(s_rthm_base[2], -1);
    s_wide_base[2] = -1;
    s_gl_max_dim = max_dim;
    s_raster_ok = 0;
}

// Queries answer from the mirrors while recording.
TEST_F(GlRt, QueriesAnswerFromMirrors)
{
    s_rthm_scale = 4;
    EXPECT_EQ(GL_RT_BACKEND.scale(), 4);
    GL_RT_BACKEND.set_draw_area(5, 6, 300, 200);
    int32_t a[4] = {};
    GL_RT_BACKEND.get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 5);
    EXPECT_EQ(a[3], 200);
    EXPECT_EQ(rt_held(), 0);
    take();
}

// A present without overlays is the 80-byte head with mask 0.
TEST_F(GlRt, PresentWithoutOverlays)
{
    const uint32_t args[6] = {0, 0, 320, 240, 1, 0};
    const uint64_t before = s_rth_presents;
    ASSERT_EQ(rth_record_present(GL_RTH_PRESENT_VRAM, 6, args), 1);
    const std::vector<Rec> got = take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].op, GL_RTH_PRESENT_VRAM);
    ASSERT_EQ(got[0].payload.size(), 80u);
    const GlRthPresent p = as<GlRthPresent>(got[0]);
    EXPECT_EQ(p.overlay_mask, 0);
    EXPECT_EQ(p.nargs, 6);
    EXPECT_EQ(p.args[2], 320u);
    EXPECT_EQ(p.args[6], 0u);
    EXPECT_EQ(s_rth_presents, before + 1);
}

// A record the ring refuses is not lost: the upload takes the context back
// and runs directly.
TEST_F(GlRt, RefusedUploadRunsDirectly)
{
    std::vector<uint16_t> big(static_cast<size_t>(GL_VRAM_W) * 300, 0x0BAD);
    GL_RT_BACKEND.vram_transfer_in(0, 0, GL_VRAM_W, 300, big.data());   // 600 KiB: over half the ring
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(last_acquire(), "oversize_upload");
    EXPECT_EQ(g_vram[299 * GL_VRAM_W + 1023], 0x0BAD);
    rt_release();
}

// The operations outside the table record under the same rule: the
// projected triangle with its draw flags, the scale step only when the scale
// changes, the recovery note.
TEST_F(GlRt, RecordsOutsideTheTable)
{
    s_raster_ok = 1;   // recorded only: no GL call is made
    const int32_t alloc = s_alloc_scale;
    s_alloc_scale = 4;
    s_rthm_scale = 1;
    const double v[3][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}, {0.5, 0, 0, 0, 0, 0, 0, -1}};
    gl_renderer_draw_projected_triangle(v[0], v[1], v[2], 0x1000A, 0x10003, 4, 1, 2, 1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);   // unchanged: nothing more
    gl_renderer_note_wide_triangle_recovery(1);
    s_alloc_scale = alloc;
    s_raster_ok = 0;
    const std::vector<Rec> got = take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].op, GL_RTH_PROJECTED_TRI);
    ASSERT_EQ(got[0].payload.size(), 216u);
    const GlRthProjectedTri t = as<GlRthProjectedTri>(got[0]);
    EXPECT_EQ(t.v[1][7], 16.0);
    EXPECT_EQ(t.v[2][7], -1.0);
    EXPECT_EQ(t.page, 0xAu);
    EXPECT_EQ(t.pal_x, 3u);
    EXPECT_EQ(t.correct, 1);
    EXPECT_EQ(got[1].op, GL_RTH_SCALE_STEP);
    EXPECT_EQ(got[1].payload.size(), 24u);
    EXPECT_EQ(as<GlRthScaleStep>(got[1]).scale, 2);
    EXPECT_EQ(s_rthm_scale, 2);
    EXPECT_EQ(got[2].op, GL_RTH_WIDE_RECOVERY);
    EXPECT_EQ(rt_held(), 0);
}

// A take-back brings the render thread's copy (with its recorded uploads)
// to the GPU core's VRAM; what is then drawn directly survives a stop while
// held, which copies nothing back.
TEST_F(GlRt, TakeBackCopiesAndStopWhileHeldKeepsDirectDraws)
{
    std::memset(g_vram, 0, sizeof g_vram);
    s_rth_vram_pub = g_vram;
    s_rth_vram_priv = static_cast<uint16_t*>(std::calloc(GL_VRAM_W * GL_VRAM_H, sizeof(uint16_t)));
    ASSERT_NE(s_rth_vram_priv, nullptr);
    rth_vram_point(s_rth_vram_priv);
    const uint16_t px[2] = {0x1111, 0x2222};
    g_execute = 1;
    GL_RT_BACKEND.vram_transfer_in(0, 0, 2, 1, px);   // reaches the private copy only
    rt_drain();
    EXPECT_EQ(g_vram[1], 0);
    GL_RT_BACKEND.vram_read(0, 0);
    EXPECT_EQ(s_vram, g_vram);
    EXPECT_EQ(g_vram[1], 0x2222);
    GL_RT_BACKEND.fill_rect(0, 0, 1, 1, 0x0777);      // direct, into the public copy
    gl_rth_stop();
    EXPECT_EQ(s_rth_on.load(), 0);
    EXPECT_EQ(s_rth_vram_priv, nullptr);
    EXPECT_EQ(g_vram[0], 0x0777);
    EXPECT_EQ(g_vram[1], 0x2222);
    s_rth_vram_pub = nullptr;
}

// Drawn through the ring and the executor, a stream leaves VRAM exactly as
// drawn directly (the software side here: no context).
TEST_F(GlRt, RecordedStreamDrawsWhatDirectDraws)
{
    static uint16_t px[16 * 8];
    for (int i = 0; i < 16 * 8; i++) px[i] = static_cast<uint16_t>(i * 517);
    auto stream = [](const GpuRenderBackend& b) {
        b.set_draw_area(0, 0, 255, 255);
        b.set_draw_offset(4, 2);
        b.fill_rect(0, 0, 64, 64, 0x1234);
        b.vram_transfer_in(128, 0, 16, 8, px);
        b.set_semi_transparency(1, 1);
        b.draw_flat_triangle(0, 0, 50, 5, 10, 40, 0x03E0);
        b.set_semi_transparency(0, 0);
        b.draw_gouraud_triangle(60, 0, 0x001F, 100, 10, 0x7C00, 70, 50, 0x03E0);
        b.draw_textured_rect(0, 70, 16, 8, 0, 0, 0, 0, 0x102);   // 15-bit page at x 128
        b.draw_line(0, 100, 90, 120, 0x7FFF);
        b.copy_rect(0, 0, 300, 0, 32, 32);
    };
    std::memset(g_vram, 0, sizeof g_vram);
    stream(GL_BACKEND);
    std::vector<uint16_t> direct(g_vram, g_vram + GL_VRAM_W * GL_VRAM_H);
    ASSERT_EQ(direct[0], 0x1234);

    GL_BACKEND.init(g_vram);
    std::memset(g_vram, 0, sizeof g_vram);
    g_execute = 1;
    stream(GL_RT_BACKEND);
    EXPECT_EQ(take().size(), 11u);
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(std::memcmp(direct.data(), g_vram, sizeof g_vram), 0);
}

// Two frames behind, the first of two presents is dropped and the second
// shown; never two in a row.
TEST(GlRtExec, StalePresentDrop)
{
    s_rth_skipped_last = 0;
    const uint64_t before = s_rth_presents_stale.load();
    const struct {
        int64_t ahead;
        int32_t dropped;
    } seq[] = {{2, 1}, {2, 0}, {3, 1}, {3, 0}, {1, 0}, {2, 1}, {0, 0}};
    for (const auto& s : seq) EXPECT_EQ(rth_present_is_stale(s.ahead), s.dropped) << s.ahead;
    EXPECT_EQ(s_rth_presents_stale.load(), before + 3);
    s_rth_skipped_last = 0;
}

TEST(GlRtExec, FrameCostAndGpuTimerSetting)
{
    const uint64_t ms = 1000000;
    EXPECT_EQ(rthf_cpu_ns(10 * ms, 15 * ms, 0, 1 * ms, 3 * ms, 4 * ms, 5 * ms), 2 * ms);   // 5 wall, 2 swaps, 1 idle
    EXPECT_EQ(rthf_cpu_ns(0, 5 * ms, 1 * ms, 0, 0, 0, 0), 4 * ms);                           // paused time
    EXPECT_EQ(rthf_cpu_ns(0, 1 * ms, 0, 0, 2 * ms, 0, 0), 0u);                               // never below 0
    const struct {
        const char* env;
        int32_t on;
    } cases[] = {{nullptr, 1}, {"0", 0}, {"0ff", 0}, {"1", 1}, {"", 1}, {"off", 1}};
    for (const auto& c : cases) EXPECT_EQ(rthf_gpu_timer_wanted(c.env), c.on) << (c.env ? c.env : "unset");
}

// Without a measurement open a boundary record does nothing; with one asked
// for, the first record opens it and the boundary counts the frame (CPU only
// without a GPU timer). A null costs pointer is ignored.
TEST(GlRtExec, MeasurementOpensAndCloses)
{
    const int32_t qok = s_rthf_qok;
    s_rthf_qok = 0;
    GlRenderThreadCosts c0{}, c1{};
    gl_renderer_render_thread_costs(&c0);
    gl_renderer_render_thread_costs(nullptr);
    RtRecordHeader h{};
    h.op = GL_RTH_FRAME_BOUNDARY;
    h.payload_size = 4;
    const int32_t zero = 0;
    gl_rth_exec(nullptr, &h, &zero);
    gl_renderer_render_thread_costs(&c1);
    EXPECT_EQ(c1.frames, c0.frames);

    gl_renderer_render_thread_measure(1);
    RtRecordHeader d = h;
    d.op = GL_RTH_DITHER;
    gl_rth_exec(nullptr, &d, &zero);
    EXPECT_EQ(s_rthf_open, 1);
    gl_rth_exec(nullptr, &h, &zero);
    EXPECT_EQ(s_rthf_open, 0);
    gl_renderer_render_thread_costs(&c1);
    EXPECT_EQ(c1.frames, c0.frames + 1);
    EXPECT_EQ(c1.gpu_frames, c0.gpu_frames);
    gl_renderer_render_thread_measure(0);
    s_rthf_qok = qok;
}

// An ineligible boundary (no pipeline here) takes the context back while the
// render thread owns it and writes no boundary record.
TEST_F(GlRt, IneligibleBoundaryTakesBack)
{
    gl_renderer_render_thread_measure(1);
    EXPECT_EQ(gl_rth_eligible(), 0);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(last_acquire(), "ineligible");
    EXPECT_TRUE(take().empty());
    gl_renderer_render_thread_measure(0);
    rt_release();
}

}   // namespace
