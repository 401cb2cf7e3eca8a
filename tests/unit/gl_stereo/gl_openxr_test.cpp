// gl_openxr_test.cpp - the VR mod interface: the plug-in services over this
// build's VR interface (no runtime), then, with a stand-in for a working
// interface (a statistics record, surfaces and a frame end the test
// controls), the native-surface checks, which pairs a frame submits, the
// copy callbacks' colour handling, overlay surfaces drawn into an eye and
// the desktop mirror. Overlay placement is checked as plain arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl_test_support.h"
#include "psx_cycles.h"
#include "psx_openxr.h"

namespace {

//---- the stand-in for a working VR interface ------------------------------------------------------------

struct FakeXr {
    PsxOpenXrStats   stats{};
    PsxOpenXrSurface surface[2]{};
    bool             has[2]{};
    int32_t          ends = 0, last_submit = -1;
    uint32_t         target = 0;   // the swapchain texture the frame end fills
    int32_t          target_w = 0, target_h = 0;
    int32_t          copied[2] = {-1, -1};
    int32_t          frames_open = 0;   // what begin and quad answer
    int32_t          begins = 0, begin_w = 0, begin_h = 0;
    const void*      last_copy = nullptr;
};
FakeXr g_xr;

void fake_stats(PsxOpenXrStats* out) { *out = g_xr.stats; }
int fake_surface_get(uint32_t slot, PsxOpenXrSurface* out)
{
    if (slot > 1 || !g_xr.has[slot]) return 0;
    *out = g_xr.surface[slot];
    return 1;
}
int fake_begin(int w, int h)
{
    g_xr.begins++;
    g_xr.begin_w = w;
    g_xr.begin_h = h;
    return g_xr.frames_open;
}
int fake_quad(void) { return g_xr.frames_open; }
// As a working interface does: each eye's image, or the native picture,
// through the callback it is handed.
int fake_end(int submit, const void* copy)
{
    g_xr.ends++;
    g_xr.last_submit = submit;
    g_xr.last_copy = copy;
    if (!submit || g_xr.target == 0) return 1;
    if (copy == reinterpret_cast<const void*>(&openxr_copy_native)) {
        g_xr.copied[0] = openxr_copy_native(nullptr, g_xr.target, g_xr.target_w, g_xr.target_h);
        return 1;
    }
    auto fn = reinterpret_cast<int32_t (*)(int32_t, uint32_t, int32_t, int32_t)>(const_cast<void*>(copy));
    for (int32_t eye = 0; eye < 2; eye++) g_xr.copied[eye] = fn(eye, g_xr.target, g_xr.target_w, g_xr.target_h);
    return 1;
}
const GlXrSource k_fake = {
    .stats = fake_stats, .surface_get = fake_surface_get, .begin = fake_begin, .quad = fake_quad, .end = fake_end};

// A compiled, running interface with a frame open and both eyes at the
// origin looking down -z with a 90-degree field of view.
void fake_working(void)
{
    g_xr = FakeXr{};
    g_xr.stats.compiled = g_xr.stats.enabled = g_xr.stats.initialized = g_xr.stats.running = 1;
    g_xr.stats.swapchain_format = 0x8058;   // RGBA8: a linear swapchain
    for (int eye = 0; eye < 2; eye++) {
        g_xr.stats.eye_pose[eye][6] = 1.0f;
        const float fov[4] = {-0.785398f, 0.785398f, 0.785398f, -0.785398f};
        std::memcpy(g_xr.stats.eye_fov[eye], fov, sizeof fov);
    }
    gl_openxr_set_source(&k_fake);
}

uint8_t g_white[4 * 4 * 4];

PsxOpenXrSurface facing_surface(float x, float y, float z, float size)
{
    PsxOpenXrSurface s{};
    s.struct_size = sizeof s;
    s.width = s.height = 4;
    s.flag = 1;
    s.pos[0] = x;
    s.pos[1] = y;
    s.pos[2] = z;
    s.quat[3] = 1.0f;
    s.extent1 = s.extent2 = size;
    std::memset(g_white, 0xFF, sizeof g_white);
    s.pixels = g_white;
    return s;
}

class GlOpenXr : public GlHarness {
protected:
    void TearDown() override
    {
        gl_openxr_set_source(nullptr);
        xr_mirror_forget();
        unsetenv("PSX_VR_DESKTOP_MIRROR");
        gl_renderer_stereo_reset();
        gl_renderer_set_post_gamma(1.0f);
        if (g_xr.target != 0 && p_glDeleteTextures != nullptr) p_glDeleteTextures(1, &g_xr.target);
        g_xr = FakeXr{};
        GlHarness::TearDown();
    }
    // The backend up with a published pair: left eye grey 0x80, right eye
    // with its first VRAM line red and the rest blue.
    void ready_with_pair(uint64_t id)
    {
        ASSERT_EQ(bring_up(1), 1);
        gl_renderer_stereo_reset();
        publish(id);
    }
    void publish(uint64_t id)
    {
        gl_renderer_stereo_stage_reset();
        ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 16, 8, 1), 1);
        GL_BACKEND.fill_rect(0, 0, 16, 8, 0x4210);   // grey, 16 of 31 per channel
        ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
        ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 16, 8, 1), 1);
        GL_BACKEND.fill_rect(0, 0, 16, 8, 0x7C00);
        GL_BACKEND.fill_rect(0, 0, 16, 1, 0x001F);
        ASSERT_EQ(gl_renderer_stereo_end(1, 1), 1);
        ASSERT_EQ(gl_renderer_stereo_publish(id, psx_cycle_count, nullptr), 1);
    }
    void make_target(int32_t w, int32_t h)
    {
        p_glGenTextures(1, &g_xr.target);
        gl_tex_params(g_xr.target, GL_NEAREST);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        p_glBindTexture(GL_TEXTURE_2D, 0);
        g_xr.target_w = w;
        g_xr.target_h = h;
    }
    std::vector<uint32_t> read_target(void)
    {
        GLuint fbo = 0;
        p_glGenFramebuffers(1, &fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_xr.target, 0);
        std::vector<uint32_t> px = gl_test_read_rgba(fbo, 0, 0, g_xr.target_w, g_xr.target_h);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        p_glDeleteFramebuffers(1, &fbo);
        return px;
    }
};

//---- this build's interface ---------------------------------------------------------------------------

TEST_F(GlOpenXr, ServicesOverAnInterfaceWithoutRuntime)
{
    ASSERT_EQ(bring_up(1), 1);
    EXPECT_EQ(psx_mod_openxr_enable(1), 0);
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    const double requests[][3] = {{0, 1, 1}, {0.2, 1, 100}, {2, 1, 100}};
    for (const auto& r : requests)
        EXPECT_EQ(psx_mod_openxr_native_surface(r[0], r[1], r[2]), 0) << "not compiled in: " << r[0];
    EXPECT_EQ(s_native_surface_enabled, 0);
    EXPECT_EQ(psx_mod_openxr_begin(1025, 240, 1.0), 0);
    EXPECT_EQ(psx_mod_openxr_begin(640, 240, 1.0), 0) << "no VR frame opens in this build";
    EXPECT_EQ(psx_mod_openxr_quad(2, 1, 1), 0);
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
    const uint64_t seq = psx_mod_openxr_recenter();
    EXPECT_EQ(psx_mod_openxr_recenter(), seq + 1);

    PsxOpenXrInput in{};
    in.struct_size = sizeof in;
    EXPECT_EQ(psx_mod_openxr_input(&in), 1);
    PsxOpenXrHands hands{};
    hands.struct_size = sizeof hands;
    EXPECT_EQ(psx_mod_openxr_hands(&hands), 1);
    VrPoseView view{};
    EXPECT_EQ(psx_mod_openxr_view(0, &view), 0);

    // While a render pass runs the services that reach the session refuse.
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 16, 16, 0), 1);
    EXPECT_EQ(psx_mod_openxr_enable(0), 0);
    EXPECT_EQ(psx_mod_openxr_input(&in), 0);
    EXPECT_EQ(psx_mod_openxr_surface(nullptr), 0);
    EXPECT_EQ(psx_mod_openxr_begin(640, 240, 1.0), 0);
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
}

//---- with a working interface -------------------------------------------------------------------------

TEST_F(GlOpenXr, NativeSurfaceRequestsAreCheckedBeforeStored)
{
    ASSERT_EQ(bring_up(1), 1);
    fake_working();
    const double inf = INFINITY, nan = NAN;
    struct Case {
        double  d, w, u;
        int32_t ok, enabled;
    } cases[] = {
        {0.2, 1, 100, 0, 0},   {1, 1, 100, 1, 1},      {0, 5, 5, 1, 0},        {0.25, 10, 1, 1, 1},
        {20, 0.5, 65536, 1, 1}, {20.01, 1, 100, 0, 1}, {1, 0, 100, 0, 1},      {1, 10.5, 100, 0, 1},
        {1, 1, 0.5, 0, 1},     {1, 1, 65537, 0, 1},    {nan, 1, 1, 0, 1},      {0, inf, 1, 0, 1},
        {0, 1, nan, 0, 1},     {0, 99, -3, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mod_openxr_native_surface(c.d, c.w, c.u), c.ok) << c.d << " " << c.w << " " << c.u;
        EXPECT_EQ(s_native_surface_enabled, c.enabled) << c.d << " " << c.w << " " << c.u;
    }
    ASSERT_EQ(psx_mod_openxr_native_surface(2, 1.5, 300), 1);
    EXPECT_EQ(s_native_surface_distance, 2.0);
    EXPECT_EQ(s_native_surface_width, 1.5);
    EXPECT_EQ(s_native_surface_units, 300.0);
    EXPECT_EQ(psx_mod_openxr_begin(640, 240, 1.0), 0) << "the native surface and the stereo frame never mix";

    g_xr.stats.frame_open = 1;
    EXPECT_EQ(psx_mod_openxr_native_surface(0, 1, 1), 0) << "a VR frame is open";
    EXPECT_EQ(psx_mod_openxr_enable(0), 0);
    EXPECT_EQ(s_native_surface_enabled, 1);
}

// A frame submits eye images only when a pair was published after it began.
TEST_F(GlOpenXr, FrameSubmitsOnlyANewPair)
{
    ready_with_pair(1);
    fake_working();
    make_target(16, 8);
    EXPECT_EQ(psx_mod_openxr_begin(16, 8, 1.0), 0);   // this build's interface opens no frame
    EXPECT_EQ(s_xr_begin_pair, 1u);
    psx_mod_openxr_end(1);
    EXPECT_EQ(g_xr.last_submit, 0) << "the pair current at begin";
    publish(2);
    psx_mod_openxr_end(0);
    EXPECT_EQ(g_xr.last_submit, 0) << "submit not asked";
    psx_mod_openxr_end(1);
    EXPECT_EQ(g_xr.last_submit, 1);
    EXPECT_EQ(g_xr.copied[0], 1);
    EXPECT_EQ(g_xr.copied[1], 1);
    EXPECT_EQ(g_xr.ends, 3);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// A linear swapchain gets the eye converted from sRGB; an sRGB swapchain
// at gamma 1 gets it copied as it is; both the right way up for the
// headset (the eye's first line at the top).
TEST_F(GlOpenXr, CopyEyeConvertsForTheSwapchain)
{
    ready_with_pair(1);
    fake_working();
    make_target(16, 8);
    const GlStereoPair& p = s_stereo_pair[s_stereo_current];
    const int grey = static_cast<int>(gl_test_read_rgba(p.eye_fbo[0], 0, 0, 1, 1)[0] & 0xFF);
    ASSERT_GT(grey, 100);
    const double c = grey / 255.0;
    const int linear = static_cast<int>(std::lround(std::pow((c + 0.055) / 1.055, 2.4) * 255.0));
    ASSERT_EQ(openxr_copy_eye(0, g_xr.target, 16, 8), 1);
    EXPECT_NEAR(static_cast<int>(read_target()[0] & 0xFF), linear, 1) << "sRGB " << grey << " made linear";

    gl_renderer_set_post_gamma(2.0f);   // gamma first, then linear
    ASSERT_EQ(openxr_copy_eye(0, g_xr.target, 16, 8), 1);
    const double g2 = std::pow(c, 1.0 / 2.0);
    EXPECT_NEAR(static_cast<int>(read_target()[0] & 0xFF),
                static_cast<int>(std::lround(std::pow((g2 + 0.055) / 1.055, 2.4) * 255.0)), 1);
    gl_renderer_set_post_gamma(1.0f);

    g_xr.stats.swapchain_format = 0x8C43;
    ASSERT_EQ(openxr_copy_eye(0, g_xr.target, 16, 8), 1);
    EXPECT_NEAR(static_cast<int>(read_target()[0] & 0xFF), grey, 1) << "copied as it is";
    ASSERT_EQ(openxr_copy_eye(1, g_xr.target, 16, 8), 1);
    std::vector<uint32_t> px = read_target();
    EXPECT_GT(px[7 * 16] & 0xFF, 200u) << "the red first line at the top (GL row 7)";
    EXPECT_EQ(px[0] & 0xFF, 0u);

    g_xr.stats.swapchain_format = 0x8058;   // the linear path draws the same way up
    ASSERT_EQ(openxr_copy_eye(1, g_xr.target, 16, 8), 1);
    px = read_target();
    EXPECT_GT(px[7 * 16] & 0xFF, 200u);
    EXPECT_EQ(px[0] & 0xFF, 0u);

    EXPECT_EQ(openxr_copy_eye(2, g_xr.target, 16, 8), 0);
    EXPECT_EQ(openxr_copy_eye(0, 0, 16, 8), 0);
    GLint fbo = -1;
    p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    EXPECT_EQ(fbo, 0) << "the bindings are restored";
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlOpenXr, OverlaySurfacesAreDrawnIntoTheEye)
{
    ready_with_pair(1);
    fake_working();
    const GlStereoPair& p = s_stereo_pair[s_stereo_current];

    const uint32_t before = gl_test_read_rgba(p.eye_fbo[0], 8, 4, 1, 1)[0];
    // Its corners 1 cm in front of the eye: not drawn.
    g_xr.surface[0] = facing_surface(0, 0, -0.01f, 1.0f);
    g_xr.surface[0].flag = 0;
    g_xr.has[0] = true;
    ASSERT_EQ(openxr_surface_draw(0), 1);
    EXPECT_EQ(gl_test_read_rgba(p.eye_fbo[0], 8, 4, 1, 1)[0], before);

    // A facing 2 x 2 surface 2 units ahead covers the middle half of the view.
    g_xr.surface[0] = facing_surface(0, 0, -2.0f, 2.0f);
    GLint blend = 1;
    p_glDisable(GL_BLEND);
    ASSERT_EQ(openxr_surface_draw(0), 1);
    const std::vector<uint32_t> eye = gl_test_read_rgba(p.eye_fbo[0], 0, 0, 16, 8);
    EXPECT_EQ(eye[4 * 16 + 8] & 0xFFFFFF, 0xFFFFFFu) << "the centre is the surface";
    EXPECT_EQ(eye[0], before) << "the corner is the eye's picture";
    p_glGetIntegerv(GL_BLEND, &blend);
    EXPECT_EQ(blend, 0) << "enables restored";
    EXPECT_EQ(gl_test_errors(), 0u);
}

// While the native surface is on, every present is drawn (none skipped) and
// its swap submits the window picture as the native quad.
TEST_F(GlOpenXr, NativeSurfaceIsSubmittedAtTheSwap)
{
    ASSERT_EQ(bring_up(1), 1);
    fake_working();
    g_xr.frames_open = 1;
    make_target(64, 48);
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x001F);
    for (int i = 0; i < 12; i++) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);   // the forced presents used up
    EXPECT_EQ(g_xr.ends, 0) << "no native surface yet";
    ASSERT_EQ(psx_mod_openxr_native_surface(2, 1.5, 100), 1);

    uint64_t skip = 0;
    gl_renderer_present_probe_take(&skip, nullptr, nullptr, nullptr);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_present_probe_take(&skip, nullptr, nullptr, nullptr);
    EXPECT_EQ(skip, 0u) << "an unchanged frame is still drawn";
    EXPECT_EQ(g_xr.begins, 1);
    EXPECT_EQ(g_xr.begin_w, 512);
    EXPECT_EQ(g_xr.begin_h, 240);
    ASSERT_EQ(g_xr.ends, 1);
    EXPECT_EQ(g_xr.last_submit, 1);
    EXPECT_EQ(g_xr.last_copy, reinterpret_cast<const void*>(&openxr_copy_native));
    EXPECT_EQ(g_xr.copied[0], 1);
    EXPECT_EQ(s_native_surface_pending, 0);
    EXPECT_EQ(s_native_surface_rect[2], 640) << "the viewport of the present";
    const std::vector<uint32_t> px = read_target();
    EXPECT_GT(px[24 * 64 + 32] & 0xFF, 200u) << "the red picture (full red stays full when made linear)";
    EXPECT_LT((px[24 * 64 + 32] >> 16) & 0xFF, 40u);

    g_xr.frames_open = 0;   // a frame that does not open ends nothing
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(g_xr.begins, 2);
    EXPECT_EQ(g_xr.ends, 1);
    gl_renderer_present_blank();   // a blank present is shown on the native surface too
    EXPECT_EQ(g_xr.begins, 3);
    ASSERT_EQ(psx_mod_openxr_native_surface(0, 1, 1), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(g_xr.begins, 3) << "switched off";
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlOpenXr, DesktopMirror)
{
    struct Case {
        const char* text;
        int32_t     mode;
    } cases[] = {{nullptr, 1}, {"", 1}, {"0", 0}, {"00", 0}, {"sbs", 2}, {"both", 2}, {"2", 2},
                 {"right", 3}, {"r", 3},  {"3", 3},  {"left", 1}, {"x", 1}};
    for (const Case& c : cases) EXPECT_EQ(xr_mirror_parse(c.text), c.mode) << (c.text ? c.text : "(unset)");

    setenv("PSX_VR_DESKTOP_MIRROR", "r", 1);
    xr_mirror_forget();
    EXPECT_EQ(xr_mirror_active(), 0) << "no session runs in this build";
    EXPECT_EQ(s_xr_mirror, 3);
    fake_working();
    EXPECT_EQ(xr_mirror_active(), 1);
    setenv("PSX_VR_DESKTOP_MIRROR", "00", 1);
    EXPECT_EQ(xr_mirror_active(), 1) << "read once";
    xr_mirror_forget();
    EXPECT_EQ(xr_mirror_active(), 0);
}

// The mirror of a running session shows the right eye alone, fitted to its
// own proportions.
TEST_F(GlOpenXr, MirroredEyeIsPresentedAlone)
{
    ASSERT_EQ(bring_up(1), 1);
    gl_renderer_stereo_reset();
    psx_cycle_count = 5000000;
    gl_renderer_stereo_stage_reset();
    for (int32_t eye = 0; eye < 2; eye++) {
        ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 320, 240, 1), 1);
        GL_BACKEND.fill_rect(0, 0, 320, 240, eye == 0 ? 0x001F : 0x7C00);
        ASSERT_EQ(gl_renderer_stereo_end(eye, 1), 1);
    }
    ASSERT_EQ(gl_renderer_stereo_publish(9, psx_cycle_count, nullptr), 1);
    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    fake_working();
    setenv("PSX_VR_DESKTOP_MIRROR", "right", 1);
    xr_mirror_forget();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(s_last_present_path, GL_PRESENT_PATH_STEREO);
    const std::vector<uint32_t> win = gl_test_read_rgba(0, 0, 0, 640, 480);
    EXPECT_GT((win[240 * 640 + 100] >> 16) & 0xFF, 200u) << "blue at the left of the window: the right eye";
    EXPECT_LT(win[240 * 640 + 100] & 0xFF, 40u);
    EXPECT_GT((win[240 * 640 + 540] >> 16) & 0xFF, 200u);
}

//---- placement ----------------------------------------------------------------------------------------

TEST(XrPlacement, FacingAxes)
{
    const float mid[3] = {0, 0, 0};
    float r[3], u[3];
    const float above[3] = {0, 3, 0};
    ASSERT_EQ(xr_face_axes(mid, above, r, u), 1);
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    EXPECT_FLOAT_EQ(r[1], 0.0f);
    EXPECT_FLOAT_EQ(r[2], 0.0f);
    EXPECT_FLOAT_EQ(u[2], 1.0f);

    const float ahead[3] = {0, 0, -2};   // the viewer looks at it down -z
    ASSERT_EQ(xr_face_axes(mid, ahead, r, u), 1);
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    EXPECT_FLOAT_EQ(u[1], 1.0f);
    const float side[3] = {-2, 0, 0};    // to the left: its right axis points away from the viewer's front
    ASSERT_EQ(xr_face_axes(mid, side, r, u), 1);
    EXPECT_NEAR(r[2], -1.0f, 1e-6);

    const float close[3] = {0.01f, 0, 0};
    EXPECT_EQ(xr_face_axes(mid, close, r, u), 0) << "closer than 2 cm";
    const float far[3] = {INFINITY, 0, 0};
    EXPECT_EQ(xr_face_axes(mid, far, r, u), 0);
}

TEST(XrPlacement, SurfaceVertices)
{
    GlXrEye eye{};
    eye.quat[3] = 1.0f;
    const float fov[4] = {-0.785398f, 0.785398f, 0.785398f, -0.785398f};
    std::memcpy(eye.fov, fov, sizeof fov);
    const float mid[3] = {0, 0, 0};
    float v[36];

    PsxOpenXrSurface s = facing_surface(0, 0, -2.0f, 2.0f);
    ASSERT_EQ(xr_surface_vertices(eye, mid, s, v), 1);
    // Corner (0, 0) at (-1, -1, -2): clip x / w = -0.5; corner (1, 1) at +0.5.
    EXPECT_NEAR(v[0] / v[3], -0.5f, 1e-5);
    EXPECT_NEAR(v[1] / v[3], -0.5f, 1e-5);
    EXPECT_NEAR(v[3], 2.0f, 1e-5);
    EXPECT_NEAR(v[2 * 6 + 0] / v[2 * 6 + 3], 0.5f, 1e-5);
    EXPECT_EQ(v[2 * 6 + 4], 1.0f);

    s.flag = 0;   // its own orientation: a quarter turn about y keeps only its edge towards the eye
    const float q = std::sqrt(0.5f);
    s.quat[1] = q;
    s.quat[3] = q;
    ASSERT_EQ(xr_surface_vertices(eye, mid, s, v), 1);
    EXPECT_NEAR(v[0] / v[3], 0.0f, 1e-5);

    PsxOpenXrSurface near_eye = facing_surface(0, 0, -0.01f, 1.0f);
    near_eye.flag = 0;
    EXPECT_EQ(xr_surface_vertices(eye, mid, near_eye, v), 0) << "a corner 1 cm in front";
    PsxOpenXrSurface behind = facing_surface(0, 0, 2.0f, 1.0f);
    EXPECT_EQ(xr_surface_vertices(eye, mid, behind, v), 0);
    GlXrEye no_fov = eye;
    no_fov.fov[1] = no_fov.fov[0];
    EXPECT_EQ(xr_surface_vertices(no_fov, mid, s, v), 0);
}

}   // namespace
