// The settings of temporal blending and the post-effect chain, without a
// context: rates and their status lines, strengths, modes and live uniforms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "gl_internal.h"
#include "gl_pfx.h"

namespace {

// Runs the setter and returns what it printed. GoogleTest allows one stdout capture at a time, so
// a test must end its own capture before calling this.
std::string set_interp(int32_t on, double host, double target, double source, int32_t mode)
{
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(on, host, target, source, mode);
    return testing::internal::GetCapturedStdout();
}

// The settings are globals that outlive a test, so each test starts from a known state: no
// overriding variables, the post effects reset and blending off in mode 0.
struct PostSettings : ::testing::Test {
    void SetUp() override
    {
        // Either variable, if set in the developer's shell, would override what the tests request.
        unsetenv("PSX_BLOOM");
        unsetenv("PSX_POST_SHADER");
        postfx_reset_for_tests();
        set_interp(0, 60.0, 0.0, 0.0, 0);
    }
};

}  // namespace

// A target of 0 takes the host rate. A target below the source rate is raised to it, so 30 with a
// 50 Hz source gives 50. A source under 1 or a target over 1000 turns blending off although it was
// asked for, and the stored target is then 0. The printed line has to match to the last character,
// with one decimal for presents and three for guest frames.
TEST_F(PostSettings, BlendingRates)
{
    const struct {
        const char* why;
        double      host, target, source;
        int32_t     mode, on;
        double      stored_target;
        const char* line;
    } cases[] = {
        {"host rate taken", 144.0, 0.0, 59.94, 0, 1, 144.0,
         "vandrosel: GL temporal frame blending enabled: 144.0 presents/s from 59.940 guest frames/s on the render "
         "thread (linear blend; no motion vectors)\n"},
        {"target raised to the source", 60.0, 30.0, 50.0, 1, 1, 50.0,
         "vandrosel: GL temporal frame blending enabled: 50.0 presents/s from 50.000 guest frames/s on the render "
         "thread (change-adaptive blend; no motion vectors)\n"},
        {"source below 1", 144.0, 0.0, 0.5, 0, 0, 0.0, "vandrosel: GL temporal frame blending disabled (host 144.0 Hz)\n"},
        {"target above 1000", 144.0, 1200.0, 60.0, 0, 0, 0.0,
         "vandrosel: GL temporal frame blending disabled (host 144.0 Hz)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(set_interp(1, c.host, c.target, c.source, c.mode), c.line);
        EXPECT_EQ(s_interp_enabled, c.on);
        EXPECT_DOUBLE_EQ(s_interp_target_hz, c.stored_target);
    }
    EXPECT_EQ(gl_renderer_set_interpolation_blend(2), 1);   // hold
    // An unknown mode returns 0 and falls back to mode 0; the 2 set just before is not kept.
    EXPECT_EQ(gl_renderer_set_interpolation_blend(7), 0);
    EXPECT_EQ(s_interp_blend_mode, 0);
}

// No frames are drawn. The test writes 2 into s_interp_valid to pose as a filled history and
// watches which setters put it back to 0.
TEST_F(PostSettings, ChangesResetTheHistory)
{
    set_interp(1, 120.0, 0.0, 60.0, 0);
    s_interp_valid = 2;
    set_interp(1, 120.0, 0.0, 60.0, 1);   // only the mode: kept
    EXPECT_EQ(s_interp_valid, 2);
    // The requested target is 0 both times, so it follows the host rate: 120 becomes 144, and
    // frames timed for the old rate are dropped.
    set_interp(1, 144.0, 0.0, 60.0, 1);   // the target changed
    EXPECT_EQ(s_interp_valid, 0);
    // Filled again before each setter, or the 0 from the previous one would pass the next check by
    // itself.
    s_interp_valid = 2;
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(s_interp_valid, 0);
    EXPECT_EQ(s_interp_suspended, 1);
    s_interp_valid = 2;
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation_source(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrosel: GL temporal blending follows guest frame flips (flip-aware source)\n");
    EXPECT_EQ(s_interp_valid, 0);
    // Puts both settings back so that later tests do not start suspended or flip-aware.
    gl_renderer_set_interpolation_suspended(0);
    gl_renderer_set_interpolation_source(0);
}

TEST_F(PostSettings, BloomAndAntiAliasingSettings)
{
    // Strength is limited to 0..2: 3 becomes 2 here and -1 becomes 0 further down. The mask switch
    // follows it, on above 0 and off at 0.
    gl_renderer_set_bloom(3.0f);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 2.0f);
    EXPECT_EQ(s_bcls_on, 1);   // the mask is wanted
    // Unlike the setter, the debug call does not clamp: a value out of range leaves the setting as
    // it was. The statistics pointer may be null.
    gl_renderer_bloom_debug(-1.0f, 0.0f, 0.0, nullptr);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 2.0f);   // out of range: unchanged
    GlBloomStats st{};
    gl_renderer_bloom_debug(0.5f, 0.7f, 0.0, &st);
    EXPECT_FLOAT_EQ(st.strength, 0.5f);
    EXPECT_FLOAT_EQ(st.threshold, 0.7f);
    gl_renderer_set_bloom(-1.0f);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 0.0f);
    EXPECT_EQ(s_bcls_on, 0);
    // The call returns 1 even for the unknown value 5, and the mode stored is 0.
    EXPECT_EQ(gl_renderer_set_post_aa(5), 1);
    EXPECT_EQ(gl_renderer_post_aa(), 0);
    gl_renderer_set_post_aa(2);
    EXPECT_EQ(gl_renderer_post_aa(), 2);
    gl_renderer_set_post_aa(0);
    // PSX_BLOOM replaces the requested strength.
    postfx_reset_for_tests();
    setenv("PSX_BLOOM", "1.25", 1);
    // The request is 0, so the 1.25 read back can only come from the variable.
    gl_renderer_set_bloom(0.0f);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 1.25f);
    unsetenv("PSX_BLOOM");
}

TEST_F(PostSettings, LiveUniformsAndTheDiagnostic)
{
    psx_host_set_post_uniform(std::string(32, 'u').c_str(), 1, 2, 3, 4);   // 32 characters: refused
    // JSON has no way to write NaN, so such a value must not reach the report.
    psx_host_set_post_uniform("u_nan", std::nanf(""), 0, 0, 0);            // not finite: refused
    // Names u_0 to u_16 are offered to a table of 16, so u_15 is the last one stored.
    for (int i = 0; i < 17; ++i) psx_host_set_post_uniform(("u_" + std::to_string(i)).c_str(), float(i), 0, 0, 0.5f);
    // A known name is still updated when the table is full, and it keeps its first place in the
    // report.
    psx_host_set_post_uniform("u_0", 9, 8, 7, 6);                            // overwrites
    char buf[2048];
    const int32_t n = gl_renderer_post_shader_debug(buf, sizeof buf);
    const std::string json(buf);
    EXPECT_EQ(n, static_cast<int32_t>(json.size()));
    // rfind with position 0 matches at the very start only, so this is a prefix test. The text is
    // a fragment without outer braces, to be placed inside a larger object.
    EXPECT_EQ(json.rfind("\"path\":\"\",\"status\":\"\",\"uniforms\":{\"u_0\":[9,8,7,6],\"u_1\":[1,0,0,0.5]", 0), 0u)
        << json;
    EXPECT_NE(json.find("\"u_15\""), std::string::npos);
    EXPECT_EQ(json.find("\"u_16\""), std::string::npos);   // the seventeenth name dropped
    EXPECT_EQ(json.find("uuuu"), std::string::npos);
    // A report cut short would be broken JSON, so the result is all or nothing: 0 and an empty
    // string.
    EXPECT_EQ(gl_renderer_post_shader_debug(buf, 40), 0);   // does not fit: emptied
    EXPECT_STREQ(buf, "");
}

TEST_F(PostSettings, UserPresetFromTheEnvironmentWins)
{
    // Neither this path nor the ones requested below exist, so the file named in the message shows
    // which one was tried.
    setenv("PSX_POST_SHADER", "/nonexistent/env.pfx", 1);
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader("/nonexistent/other.pfx");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "vandrosel: post effect '/nonexistent/env.pfx' not loaded: cannot open '/nonexistent/env.pfx'\n");
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader("/nonexistent/third.pfx");   // ignored, and the failed preset is not retried
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    char buf[512];
    // 0 would mean that the report did not fit and the buffer is empty, which would make the
    // search below pointless.
    ASSERT_GT(gl_renderer_post_shader_debug(buf, sizeof buf), 0);
    EXPECT_NE(std::string(buf).find("\"status\":\"not loaded: cannot open '/nonexistent/env.pfx'\""), std::string::npos);
    unsetenv("PSX_POST_SHADER");
}
