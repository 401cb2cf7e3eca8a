// The post-effect chain on llvmpipe: bloom only over stencil-marked pixels,
// generated frames reusing the glow and skipping anti-aliasing, history,
// the smallest rectangle, and golden hashes of the three built-in presets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gl_test_support.h"

namespace {

// Runs the post-effect chain on a real GL context and checks it through window pixels and the
// counters of passes run. A typical test brings the renderer up at 1x, selects effects, fills the
// back buffer, marks stencil or depth on the VRAM surface, names that surface as the source,
// presents and reads the window back. The source must be noted before the present that samples its
// marks. Renderer settings and counters are global, so the fixture resets them around each test.
constexpr int32_t kW = 640, kH = 480;

// The window's back buffer filled from a 0xAABBGGRR image of kW x kH.
void fill_window(const std::vector<uint32_t>& px)
{
    // The blit copies the texture to framebuffer 0 pixel for pixel, and the temporary objects are
    // deleted at once. px must hold kW * kH entries, because the upload reads that many whatever
    // the vector's size.
    GLuint t = 0, fbo = 0;
    p_glGenTextures(1, &t);
    gl_tex_params(t, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    make_fbo(&fbo, t, 0);
    pass_blit(fbo, 0, 0, 0, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT);
    p_glDeleteFramebuffers(1, &fbo);
    p_glDeleteTextures(1, &t);
}

// Rows come back in the order fill_window takes them, so an unprocessed window compares equal to
// its input, and index 240 * kW + x addresses the middle row.
std::vector<uint32_t> window_pixels(void) { return gl_test_read_rgba(0, 0, 0, kW, kH); }

// Stencil value 2 (glow source) over a VRAM rectangle of the 1x surface.
void mark_glow(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // glClear obeys both the scissor and the stencil mask, so only the rectangle receives 2, in
    // all eight bits. The clear value goes back to 0 afterwards, or a later stencil clear would
    // mark everything it touched.
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(x, y, w, h);
    p_glStencilMask(0xFF);
    p_glClearStencil(2);
    p_glClear(GL_STENCIL_BUFFER_BIT);
    p_glClearStencil(0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<uint32_t> test_picture(void)
{
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH);
    // The seed is fixed and the output of mt19937 is defined by the standard, so every call
    // returns the same picture. The golden hashes depend on that, and on one draw per pixel in row
    // order.
    std::mt19937 rng(11);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            // Hard-edged bright and dark bands with a diagonal, and some noise.
            const bool band = ((x / 37) + (y / 23)) % 2 == 0 || x == y;
            const uint32_t v = band ? 0xE0u : 0x20u;
            // The noise stays in the low four bits, which are zero in both 0xE0 and 0x20, so
            // neither the xor nor the sum carries: a bright pixel reaches at most 0xEF. Green gets
            // no noise.
            const uint32_t n = rng() & 0x0F;
            px[static_cast<size_t>(y) * kW + x] = 0xFF000000u | ((v ^ n) << 16) | (v << 8) | (v + n);
        }
    return px;
}

uint64_t fnv64(const std::vector<uint32_t>& px)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : px)
        for (int b = 0; b < 4; ++b) {
            // Bytes are taken by shifting, red first and alpha last, so the result does not depend
            // on the host's byte order. The multiplication wraps modulo 2^64. Changing the start
            // value, the multiplier or the byte order invalidates the stored hashes.
            h ^= (p >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    return h;
}

struct GlPostfx : GlHarness {
    void SetUp() override
    {
        GlHarness::SetUp();
        // After a skip the rest of the setup must not run; TearDown makes the same test before
        // touching the renderer, but still runs the harness teardown.
        if (IsSkipped()) return;
        // Removed so that the environment of whoever runs the tests cannot select an effect.
        unsetenv("PSX_BLOOM");
        unsetenv("PSX_POST_SHADER");
        postfx_reset_for_tests();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // The effects are put back while the harness still has its context, hence before
            // GlHarness::TearDown.
            gl_renderer_set_bloom(0.0f);
            gl_renderer_set_post_aa(0);
            gl_renderer_set_post_shader("");
            postfx_reset_for_tests();
        }
        GlHarness::TearDown();
    }
};

}  // namespace

TEST_F(GlPostfx, BloomChangesOnlyMarkedPixels)
{
    ASSERT_EQ(bring_up(1), 1);
    gl_renderer_set_bloom(1.0f);
    ASSERT_EQ(s_bcls_on, 1);
    // A flat grey makes any change visible: a pixel that is not exactly 0xC8 in each colour
    // channel was altered by the chain.
    fill_window(std::vector<uint32_t>(static_cast<size_t>(kW) * kH, 0xFFC8C8C8u));
    mark_glow(0, 0, 160, 240);   // the left half of a 320 x 240 picture
    // The 320 x 240 source covers 640 x 480 window pixels, so each source column becomes two.
    // Marks end at source column 160, window column 320; column 100 samples source column 50,
    // inside, and the loop from 330 starts at source column 165, outside.
    postfx_note_source(s_hr_fbo, s_hr_tex, 1024, 512, 0, 0, 320, 240);
    postfx_present(1, 1, 0, 0, kW, kH);
    const std::vector<uint32_t> out = window_pixels();
    EXPECT_GT(out[240u * kW + 100] & 0xFF, 0xC8u);              // marked: the glow screened on
    for (int32_t x = 330; x < kW; x += 7)
        ASSERT_EQ(out[240u * kW + static_cast<size_t>(x)], 0xFFC8C8C8u) << x;   // unmarked: untouched
    EXPECT_EQ(s_bloom_passes, 1u);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPostfx, GeneratedFramesReuseTheGlowAndSkipAntiAliasing)
{
    ASSERT_EQ(bring_up(1), 1);
    gl_renderer_set_bloom(1.0f);
    gl_renderer_set_post_aa(1);
    fill_window(test_picture());
    postfx_note_source(s_hr_fbo, s_hr_tex, 1024, 512, 0, 0, 320, 240);
    // The first present fills the glow that the second one reuses. The window is not refilled in
    // between, which is harmless because only the counters are compared.
    postfx_present(1, 1, 0, 0, kW, kH);
    EXPECT_EQ(s_bloom_passes, 1u);
    EXPECT_EQ(s_paa_passes, 1u);
    EXPECT_EQ(s_pfx_reused, 0u);
    postfx_present(0, 0, 0, 0, kW, kH);   // a generated frame
    EXPECT_EQ(s_pfx_reused, 7u);          // bright and six blurs
    // Bloom still counts a pass on the generated frame, since the reused glow is put on the
    // picture again; the anti-aliasing counter stays where it was.
    EXPECT_EQ(s_bloom_passes, 2u);
    EXPECT_EQ(s_paa_passes, 1u);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPostfx, HistoryReadsBlackThenThePreviousRealOutput)
{
    ASSERT_EQ(bring_up(1), 1);
    const auto dir = std::filesystem::temp_directory_path() / "gl_post_history";
    std::filesystem::create_directories(dir);
    // Each temporary stream is closed at the end of its statement, so both files are complete on
    // disk before the preset is loaded.
    std::ofstream(dir / "trail.glsl") << "void main() { o = vec4(textureLod(u_h, v_uv, 0.0).rgb + vec3(0.25), 1.0); }\n";
    std::ofstream(dir / "trail.pfx") << "pfx 1\npass trail\n  shader trail.glsl\n  input u_h history\n";
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader((dir / "trail.pfx").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrosel: post shader '" + (dir / "trail.pfx").string() + "' (1 passes)\n");
    // Each frame adds 0.25 to the one before: 0.25 * 255 is 63.75, then about 127.5 and 191.25.
    // The tolerance of 1 absorbs rounding to 8 bits. The shader reads only history, so the window
    // needs no filling.
    const int want[] = {64, 128, 191};
    for (int frame = 0; frame < 3; ++frame) {
        postfx_present(1, 1, 0, 0, kW, kH);
        EXPECT_NEAR(static_cast<int>(window_pixels()[240u * kW + 320] & 0xFF), want[frame], 1) << frame;
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPostfx, DepthInputInvertsThePrecisionDepth)
{
    // Depth 0.75 is screen Z 256 / 0.25 - 256 = 768; 0.5 (a 2D draw) and 1.0 (nothing) read 0.
    ASSERT_EQ(bring_up(1), 1);
    const auto dir = std::filesystem::temp_directory_path() / "gl_post_depth";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "z.glsl") << "void main() { o = vec4(vec3(textureLod(u_z, v_uv, 0.0).r / 1024.0), 1.0); }\n";
    std::ofstream(dir / "z.pfx") << "pfx 1\npass z\n  shader z.glsl\n  input u_z depth\n";
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader((dir / "z.pfx").c_str());
    testing::internal::GetCapturedStdout();
    // A preset with a depth input must switch depth on at load, before the bands below are
    // written.
    ASSERT_EQ(s_pfx_depth_on, 1);
    const struct {
        int32_t x;
        double  depth;
    } bands[] = {{0, 0.75}, {100, 0.5}, {200, 1.0}};
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    p_glEnable(GL_SCISSOR_TEST);
    // A depth clear is ignored while depth writes are masked off.
    p_glDepthMask(GL_TRUE);
    // Three bands of 100 columns, one per depth. The 1.0 band is last, which also leaves the clear
    // depth at GL's initial value.
    for (const auto& b : bands) {
        p_glScissor(b.x, 0, 100, 240);
        p_glClearDepth(b.depth);
        p_glClear(GL_DEPTH_BUFFER_BIT);
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    postfx_note_source(s_hr_fbo, s_hr_tex, 1024, 512, 0, 0, 300, 240);   // 300 columns onto 600 pixels
    postfx_present(1, 1, 0, 0, 600, 480);
    const std::vector<uint32_t> out = window_pixels();
    // Window columns 50, 300 and 500 sample source columns 25, 150 and 250, one in each band.
    // Screen Z 768 divided by 1024 is 0.75, which is 191 in 8 bits.
    EXPECT_NEAR(static_cast<int>(out[240u * kW + 50] & 0xFF), 191, 1);
    EXPECT_EQ(out[240u * kW + 300] & 0xFF, 0u);
    EXPECT_EQ(out[240u * kW + 500] & 0xFF, 0u);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPostfx, NarrowRectangleIsNotProcessed)
{
    ASSERT_EQ(bring_up(1), 1);
    gl_renderer_set_bloom(1.0f);
    gl_renderer_set_post_aa(2);
    const std::vector<uint32_t> pic = test_picture();
    fill_window(pic);
    postfx_note_source(s_hr_fbo, s_hr_tex, 1024, 512, 0, 0, 320, 240);
    // The rectangle is only 7 pixels wide. Bloom and anti-aliasing are both on, so two zero
    // counters and an identical window show that the refusal covers the whole chain.
    postfx_present(1, 1, 10, 0, 7, 600);
    EXPECT_EQ(s_bloom_passes, 0u);
    EXPECT_EQ(s_paa_passes, 0u);
    EXPECT_EQ(window_pixels(), pic);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPostfx, BuiltInPresetGoldenHashes)
{
    ASSERT_EQ(bring_up(1), 1);
    const struct {
        const char* why;
        float       bloom;
        int32_t     aa;
        uint64_t    hash;
        double      most_changed;   // share of the window's pixels
    } cases[] = {{"fxaa", 0.0f, 1, 1965168304350578530ull, 0.6},
                 {"fxaa_hq", 0.0f, 2, 11905547005927651225ull, 0.6},
                 {"bloom", 1.0f, 0, 5258929466227636084ull, 0.40}};   // the marked area is 39 % of the window
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both settings are written in every case, so the effect of the previous case is off
        // again.
        gl_renderer_set_bloom(c.bloom);
        gl_renderer_set_post_aa(c.aa);
        fill_window(test_picture());
        // The marks cover 200 x 150 source pixels, 400 x 300 in the window: 120,000 of 307,200, or
        // 39.06 %, just under the 0.40 limit for bloom.
        mark_glow(40, 30, 200, 150);
        postfx_note_source(s_hr_fbo, s_hr_tex, 1024, 512, 0, 0, 320, 240);
        postfx_present(1, 1, 0, 0, kW, kH);
        const std::vector<uint32_t> out = window_pixels(), in = test_picture();
        size_t changed = 0;
        for (size_t i = 0; i < out.size(); ++i) changed += out[i] != in[i];
        // The two bounds tell a hash mismatch apart: an effect that did nothing, or one that
        // spread too far, fails here as well.
        EXPECT_GT(changed, 0u);
        EXPECT_LT(static_cast<double>(changed) / static_cast<double>(out.size()), c.most_changed);
        EXPECT_EQ(fnv64(out), c.hash) << std::hex << fnv64(out);
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Every preset the build stages beside the program (the ones the launcher's
// shader row lists) parses, compiles on llvmpipe and changes the picture.
TEST_F(GlPostfx, EveryStagedPresetLoadsCompilesAndChangesThePicture)
{
    namespace fs = std::filesystem;
    ASSERT_EQ(bring_up(1), 1);
    const fs::path root = VANDROSEL_STAGED_SHADERS;
    std::vector<fs::path> presets;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).generic_string();
        // Skips names starting with an underscore at any depth: "_a.glslp" by its first character,
        // "crt/_lib/b.glslp" by the "/_" search. generic_string gives forward slashes on every
        // platform.
        if (e.is_regular_file() && e.path().extension() == ".glslp" && rel[0] != '_' && rel.find("/_") == std::string::npos)
            presets.push_back(e.path());
    }
    // Without a minimum, an empty folder would let the loop pass without testing anything.
    ASSERT_GE(presets.size(), 3u) << root;
    const std::vector<uint32_t> pic = test_picture();
    for (const fs::path& p : presets) {
        postfx_reset_for_tests();
        testing::internal::CaptureStdout();
        gl_renderer_set_post_shader(p.c_str());
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(gl_renderer_post_shader_loaded(), 1) << p << ": " << said;
        EXPECT_NE(said.find("vandrosel: post shader '" + p.string() + "' (1 passes)"), std::string::npos) << said;
        fill_window(pic);
        postfx_note_source(s_hr_fbo, s_hr_tex, 1024, 512, 0, 0, 320, 240);
        postfx_present(1, 1, 0, 0, kW, kH);
        const std::vector<uint32_t> out = window_pixels();
        size_t changed = 0;
        for (size_t i = 0; i < out.size(); ++i) changed += out[i] != pic[i] ? 1u : 0u;
        // More than 30,720 of the 307,200 pixels must differ.
        EXPECT_GT(changed, out.size() / 10) << p << ": the pass did not run";
        char report[1024];
        // The buffer starts uninitialised, so a positive result is required before it is read as a
        // string.
        ASSERT_GT(gl_renderer_post_shader_debug(report, sizeof report), 0);
        EXPECT_NE(std::string(report).find("\"status\":\"parsed: 1 passes\""), std::string::npos) << p << ": " << report;
        gl_renderer_set_post_shader("");
    }
    EXPECT_EQ(gl_test_errors(), 0u);
}
