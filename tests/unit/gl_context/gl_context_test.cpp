// gl_context_test.cpp - bringing the OpenGL pipeline up and down on Mesa's
// llvmpipe: the exact status lines, the GPU limits and the scale settings
// through a real context, every failure path of bring-up (each leaving no
// context and no conversion buffer behind), the allocation retry, the scale
// record while up and down, and scale requests.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_test_support.h"
#include "gpu/gpu_render.h"

namespace {

// Entry points a test wraps or hides; the real ones come from SDL.
struct Wraps {
    // Compared by content in test_resolver; null hides nothing. The struct keeps the pointer, not
    // a copy, so the string has to outlive bring-up, which string literals do.
    const char* hidden = nullptr;
    int32_t     fail_tex_width = 0;      // glTexImage2D of this width (or wider, when fail_wider) fails
    bool        fail_wider = false;
    // A count rather than a flag: two failing allocations before the next glGetError owe two
    // errors, handed out one per call.
    int32_t     pending_oom = 0;         // glGetError owes this many GL_OUT_OF_MEMORY
    int32_t     deletes = 0;             // glDelete* calls seen
    // Both real_ pointers are filled in by test_resolver when the name is looked up, so a wrapper
    // must not be called before that lookup.
    PFNGLTEXIMAGE2DPROC real_tex_image = nullptr;
    PFNGLGETERRORPROC   real_get_error = nullptr;
};
// Global because GL entry points carry no user pointer through which a wrapper could reach its
// state.
Wraps g_wraps;

// Performs the real allocation first and then owes an error, so bring-up sees a failure only if it
// asks glGetError. The GL_RGBA8 check leaves uploads of the same width in other internal formats
// alone. With a width of 4096 and fail_wider off, a 4096 texture fails and a 3072 one passes; with
// 1024 and fail_wider on, both 2048 and 1024 fail.
void APIENTRY wrap_tex_image(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                             GLenum format, GLenum type, const void* data)
{
    g_wraps.real_tex_image(target, level, internal, w, h, border, format, type, data);
    if (internal == GL_RGBA8 && g_wraps.fail_tex_width != 0 &&
        (w == g_wraps.fail_tex_width || (g_wraps.fail_wider && w >= g_wraps.fail_tex_width)))
        g_wraps.pending_oom++;
}
// Owed errors come out ahead of the driver's own. The count drops with each call, so a loop that
// drains glGetError still ends.
GLenum APIENTRY wrap_get_error(void)
{
    if (g_wraps.pending_oom > 0) {
        g_wraps.pending_oom--;
        return GL_OUT_OF_MEMORY;
    }
    return g_wraps.real_get_error();
}
// Counts the call without forwarding it, so under these wraps GL objects live until their context
// is destroyed.
void APIENTRY count_delete_n(GLsizei, const GLuint*) { g_wraps.deletes++; }
void APIENTRY count_delete_1(GLuint) { g_wraps.deletes++; }

// The hidden name is tested before the wraps, so a wrapped function can be hidden as well. Names
// that are neither hidden nor wrapped get SDL's pointer unchanged.
void* test_resolver(const char* name)
{
    if (g_wraps.hidden != nullptr && std::strcmp(name, g_wraps.hidden) == 0) return nullptr;
    void* real = gl_sdl_proc_resolver(name);
    if (std::strcmp(name, "glTexImage2D") == 0) {
        g_wraps.real_tex_image = reinterpret_cast<PFNGLTEXIMAGE2DPROC>(real);
        return reinterpret_cast<void*>(wrap_tex_image);
    }
    if (std::strcmp(name, "glGetError") == 0) {
        g_wraps.real_get_error = reinterpret_cast<PFNGLGETERRORPROC>(real);
        return reinterpret_cast<void*>(wrap_get_error);
    }
    // These five share the (count, names) signature, so one counter can stand in for them; the
    // single-name deletes below need a different one.
    for (const char* del : {"glDeleteTextures", "glDeleteFramebuffers", "glDeleteRenderbuffers", "glDeleteBuffers",
                            "glDeleteVertexArrays"})
        if (std::strcmp(name, del) == 0) return reinterpret_cast<void*>(count_delete_n);
    // A null from SDL stays null here, so the wrap does not make an absent entry point look
    // present.
    if (std::strcmp(name, "glDeleteProgram") == 0 || std::strcmp(name, "glDeleteShader") == 0)
        return real != nullptr ? reinterpret_cast<void*>(count_delete_1) : nullptr;
    return real;
}

class GlContext : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        // The wraps outlive a test, so a width, hidden name or count left by the previous one is
        // cleared here. The wrapping resolver is not installed; a test that wants it calls
        // use_wraps() before bring-up.
        g_wraps = Wraps{};
    }
    static void use_wraps() { g_gl_proc_resolver = test_resolver; }
    static GlScaleInfo info()
    {
        // Zeroed first because the return value is ignored: a field the call leaves alone reads as
        // 0.
        GlScaleInfo i{};
        gl_renderer_scale_info(&i);
        return i;
    }
};

// Compared as the tail of the output, since the context line before it carries text that depends
// on the driver.
const char* const READY_1X =
    "vandrosel: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, GPU copy/upload)\n"
    "vandrosel: GL textured batching = LLE\n";
// The three escapes are the UTF-8 bytes of an em dash, so the comparison does not depend on the
// encoding of this source.
const char* const PIPELINE_FAILED = "vandrosel: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n";

bool ends_with(const std::string& s, const std::string& tail)
{
    // The size test must come first: the sizes are unsigned, and for a shorter s the subtraction
    // would wrap to a huge offset.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Counts the GL errors the driver reports through its debug output.
int g_debug_errors;
void APIENTRY on_debug(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar*, const void*)
{
    if (type == GL_DEBUG_TYPE_ERROR) g_debug_errors++;
}

TEST_F(GlContext, BringsThePipelineUpOnLlvmpipe)
{
    int32_t r = 0;
    const std::string out = bring_up_output(1, &r);
    ASSERT_EQ(r, 1) << out;
    EXPECT_EQ(out.rfind("vandrosel: OpenGL context created (", 0), 0u) << out;
    EXPECT_NE(out.find("llvmpipe"), std::string::npos) << out;
    EXPECT_TRUE(ends_with(out, READY_1X)) << out;
    EXPECT_EQ(gr_backend(), GR_KIND_OPENGL);
    EXPECT_EQ(gr_active_table(), gl_backend_get());
    EXPECT_STREQ(gl_backend_get()->name, "opengl");
    EXPECT_EQ(gl_test_errors(), 0u);
    EXPECT_EQ(s_raster_ok, 1);
    EXPECT_NE(s_conv, nullptr);
    EXPECT_EQ(s_hr_alloc, 1);
    // The expected shift at 1x is 0.5 - 0.015625 = 0.484375.
    EXPECT_FLOAT_EQ(s_shift_hr, 0.5f - 1.0f / 64.0f);
    EXPECT_EQ(gl_renderer_vendor_is_nvidia(), 0);

    // Shutdown raises no GL error on the way to destroying the context.
    auto cb = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(gl_sdl_proc_resolver("glDebugMessageCallback"));
    ASSERT_NE(cb, nullptr);
    p_glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output runs the callback inside the GL call that raised the error, so the
    // counter can be read on the very next line.
    p_glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    g_debug_errors = 0;
    cb(on_debug, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0xFFFFFF);   // a deliberate error proves the callback sees them
    EXPECT_EQ(g_debug_errors, 1);
    // The deliberate bind also set GL's error flag; the result is dropped because that error is
    // expected.
    gl_test_errors();
    g_debug_errors = 0;
    gl_renderer_shutdown();
    // With the context gone glGetError can no longer be asked, so the callback's counter is what
    // tells whether shutdown raised an error.
    EXPECT_EQ(g_debug_errors, 0);
    EXPECT_EQ(s_ctx, nullptr);
    EXPECT_EQ(s_raster_ok, 0);
    EXPECT_EQ(s_conv, nullptr);
    EXPECT_EQ(s_hr_tex, 0u);
    EXPECT_EQ(s_geo_prog, 0u);
}

// With the software rasteriser's VRAM as the authority the ready line says so.
TEST_F(GlContext, DualRasterReadyLine)
{
    // Set before bring-up because the ready line printed there depends on it.
    s_cpu_auth_dual = 1;
    int32_t r = 0;
    const std::string out = bring_up_output(2, &r);
    ASSERT_EQ(r, 1) << out;
    EXPECT_TRUE(ends_with(out, "vandrosel: GL GPU pipeline ready (dual-raster, internal scale 2x, SW@1x authority, no "
                               "FBO readback)\nvandrosel: GL textured batching = LLE\n"))
        << out;
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 0);
    s_cpu_auth_dual = 0;
}

TEST_F(GlContext, ShutdownTwiceAndBringUpAgain)
{
    ASSERT_EQ(bring_up(2), 1);
    gl_renderer_shutdown();
    // The second call finds no context and must be harmless; the bring-up after it shows that the
    // state is still usable.
    gl_renderer_shutdown();
    ASSERT_EQ(bring_up(2), 1);
    EXPECT_EQ(s_out_scale, 2);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlContext, ANonGlWindowFailsContextCreation)
{
    // Created without SDL_WINDOW_OPENGL, which makes SDL refuse a GL context for it. The text in
    // parentheses below is SDL's own error message.
    SDL_Window* plain = SDL_CreateWindow("plain", 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(plain, nullptr) << SDL_GetError();
    testing::internal::CaptureStdout();
    const int32_t r = gl_renderer_init_context(plain);
    const std::string out = testing::internal::GetCapturedStdout();
    SDL_DestroyWindow(plain);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, "vandrosel: GL context creation failed (The specified window isn't an OpenGL window)\n");
    EXPECT_EQ(s_ctx, nullptr);
    EXPECT_EQ(s_raster_ok, 0);
}

// A missing entry point of either group ends bring-up with no context, no
// conversion buffer and nothing deleted by hand; a missing optional one does not.
TEST_F(GlContext, MissingEntryPoints)
{
    // created_line tells the stages apart: a missing base function stops bring-up before the
    // context line is printed, a missing required one after it.
    const struct {
        const char* why;
        const char* name;
        int32_t result;
        bool created_line;
    } cases[] = {
        {"a base function", "glViewport", 0, false},
        {"a required function", "glCreateShader", 0, true},
        {"the dual-source output binding", "glBindFragDataLocationIndexed", 0, true},
        {"an optional function", "glDeleteProgram", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts each case from zero deletes and no saved pointers, so the counts below belong to
        // this case alone.
        g_wraps = Wraps{};
        g_wraps.hidden = c.name;
        use_wraps();
        // Starts at -1 so that a result that was never written matches neither 0 nor 1.
        int32_t r = -1;
        const std::string out = bring_up_output(1, &r);
        EXPECT_EQ(r, c.result) << out;
        EXPECT_EQ(out.find("vandrosel: OpenGL context created (") == 0, c.created_line) << out;
        if (c.result == 0) {
            EXPECT_TRUE(ends_with(out, PIPELINE_FAILED)) << out;
            EXPECT_EQ(s_ctx, nullptr);
            EXPECT_EQ(s_conv, nullptr);
            EXPECT_EQ(s_raster_ok, 0);
            EXPECT_EQ(g_wraps.deletes, 0);
            // Shutdown after a failed bring-up has no context to work in, so it must issue no
            // delete calls either.
            gl_renderer_shutdown();
            EXPECT_EQ(g_wraps.deletes, 0);
            EXPECT_EQ(s_raster_ok, 0);
        } else {
            EXPECT_TRUE(ends_with(out, READY_1X)) << out;
            // Ends the successful case, so a further row would start with no context. It also runs
            // shutdown with glDeleteProgram missing, which must not be called through a null
            // pointer.
            gl_renderer_shutdown();
        }
    }
}

TEST_F(GlContext, SurfaceAllocationFailureRetriesOneScaleLower)
{
    // The surface is 1024 pixels wide per scale step, so 4096 is the 4x surface. fail_wider stays
    // off, and the retry at 3x asks for 3072 and passes.
    g_wraps.fail_tex_width = 4096;
    use_wraps();
    int32_t r = 0;
    const std::string out = bring_up_output(4, &r);
    ASSERT_EQ(r, 1) << out;
    EXPECT_NE(out.find("vandrosel: GL hr surface 4096x2048 (4x) failed to allocate; retrying at 3x\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("vandrosel: GL GPU pipeline ready (internal scale 3x, "), std::string::npos) << out;
    EXPECT_EQ(s_scale_alloc_retries, 1);
    const GlScaleInfo i = info();
    // The request stays at 4 after the retry; out_scale is the one that reports what was really
    // allocated.
    EXPECT_EQ(i.req_scale, 4);
    EXPECT_EQ(i.out_scale, 3);
    EXPECT_EQ(i.alloc_retries, 1);
    EXPECT_EQ(i.surface_w, 3072);
    EXPECT_EQ(i.surface_h, 1536);
    EXPECT_EQ(s_scratch_w, 2048);
    EXPECT_EQ(s_scratch_h, 1536);
}

// A surface that fails even at 1x is a pipeline failure that frees the
// conversion buffer at once; the next bring-up starts clean.
TEST_F(GlContext, SurfaceFailingAtEveryScaleFreesTheConversionBuffer)
{
    // The 2x surface is 2048 wide and the 1x one 1024. With fail_wider on both fail, which leaves
    // no lower scale to retry.
    g_wraps.fail_tex_width = 1024;
    g_wraps.fail_wider = true;
    use_wraps();
    int32_t r = -1;
    std::string out = bring_up_output(2, &r);
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("retrying at 1x\n"), std::string::npos) << out;
    EXPECT_TRUE(ends_with(out, PIPELINE_FAILED)) << out;
    EXPECT_EQ(s_conv, nullptr);
    EXPECT_EQ(s_ctx, nullptr);
    EXPECT_EQ(s_hr_tex, 0u);

    // With SDL's resolver back, bring-up gets the real functions again, so the failure width still
    // set in g_wraps has no effect.
    g_gl_proc_resolver = gl_sdl_proc_resolver;
    out = bring_up_output(2, &r);
    EXPECT_EQ(r, 1) << out;
    EXPECT_EQ(s_out_scale, 2);
    EXPECT_NE(s_conv, nullptr);
}

// The limits and settings through a real context (llvmpipe's limit is 16384).
TEST_F(GlContext, ScaleSettingsThroughBringUp)
{
    // A null line means that no scale message may appear. A full surface allows the texture limit
    // divided by 1024: 4096 gives 4x and 8192 gives 8x. A higher request is clamped when the
    // window is "0"; otherwise hr drops to 1, hiw becomes 1 and out keeps the requested scale.
    const struct {
        const char* why;
        const char* max_dim;
        const char* window;
        int32_t req;
        const char* line;
        int32_t out, hr, hiw;
    } cases[] = {
        {"a limit above the GPU's changes nothing", "65536", nullptr, 2, nullptr, 2, 2, 0},
        {"4096 with the window off turns 8 into 4", "4096", "0", 8,
         "vandrosel: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, budget 2048 MiB)\n",
         4, 4, 0},
        {"8192 with a request of 16: VRAM at 1x, the display at 16x", "8192", nullptr, 16,
         "vandrosel: GL internal scale 16x: the full-VRAM surface stops at 8x here (GPU max texture 8192, budget "
         "2048 MiB); keeping VRAM at 1x and the displayed area at 16x (high-resolution window)\n",
         16, 1, 1},
        {"4096 in automatic mode shows the display at 8x", "4096", nullptr, 8,
         "vandrosel: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture 4096, budget "
         "2048 MiB); keeping VRAM at 1x and the displayed area at 8x (high-resolution window)\n",
         8, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        setenv("PSX_GL_MAX_DIM", c.max_dim, 1);
        if (c.window) setenv("PSX_GL_HIRES_WINDOW", c.window, 1);
        else unsetenv("PSX_GL_HIRES_WINDOW");
        int32_t r = 0;
        const std::string out = bring_up_output(c.req, &r);
        ASSERT_EQ(r, 1) << out;
        if (c.line) EXPECT_NE(out.find(c.line), std::string::npos) << out;
        else EXPECT_EQ(out.find("vandrosel: GL internal scale"), std::string::npos) << out;
        EXPECT_EQ(s_out_scale, c.out);
        EXPECT_EQ(s_hr_scale, c.hr);
        EXPECT_EQ(s_hiw, c.hiw);
        EXPECT_EQ(s_hr_alloc, c.hr);
        // Live scale changes are offered only while the full-VRAM surface is in use, not in
        // windowed mode.
        EXPECT_EQ(gl_renderer_internal_scale_live_capable(), c.hiw ? 0 : 1);
        // For the 16x row this builds "(internal scale 16x windowed, ", for the 2x row "(internal
        // scale 2x, ".
        const std::string ready = "(internal scale " + std::to_string(c.out) + (c.hiw ? "x windowed, " : "x, ");
        EXPECT_NE(out.find(ready), std::string::npos) << out;
        if (c.hiw) {
            EXPECT_EQ(s_hiw_scratch_w, 64);
            EXPECT_NE(s_hiw_scratch_fbo, 0u);
        }
        gl_renderer_shutdown();
    }
}

TEST_F(GlContext, UnusableSettingsAreNamedAndIgnored)
{
    // Leading digits are not enough: the trailing letters reject the whole value, which is not
    // read as 512. Both settings then fall back, the budget to its default and the texture limit
    // to the GPU's 16384.
    setenv("PSX_GL_VRAM_BUDGET_MB", "512MB", 1);
    setenv("PSX_GL_MAX_DIM", "big", 1);
    int32_t r = 0;
    const std::string out = bring_up_output(1, &r);
    ASSERT_EQ(r, 1) << out;
    EXPECT_NE(out.find("vandrosel: PSX_GL_VRAM_BUDGET_MB=\"512MB\" ignored (accepted: whole MiB, 0 for no limit)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("vandrosel: PSX_GL_MAX_DIM=\"big\" ignored (accepted: a positive number of pixels)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(s_vram_budget, GL_SCALE_DEFAULT_BUDGET_BYTES);
    EXPECT_EQ(s_gl_max_dim, 16384);
}

TEST_F(GlContext, ScaleRecordWhileUpAndDown)
{
    setenv("PSX_GL_VRAM_BUDGET_MB", "256", 1);
    ASSERT_EQ(bring_up(2), 1);
    GlScaleInfo up{};
    ASSERT_EQ(gl_renderer_scale_info(&up), 1);
    EXPECT_EQ(up.req_scale, 2);
    EXPECT_EQ(up.out_scale, 2);
    EXPECT_EQ(up.gpu_max_scale, 32);   // D 16384 with 256 MiB: the full surface allows 8, a window 32
    EXPECT_EQ(up.gl_max_dim, 16384);
    EXPECT_EQ(up.budget_mib, 256);
    // VRAM is 1024 x 512 at 1x, so scale 2 gives 2048 x 1024.
    EXPECT_EQ(up.surface_w, 2048);
    EXPECT_EQ(up.surface_h, 1024);
    EXPECT_EQ(up.window_w, 640);
    EXPECT_EQ(up.window_h, 480);
    EXPECT_EQ(up.hr_scale, 2);
    EXPECT_EQ(up.hiw, 0);
    // A null record is refused with 0 even while the pipeline is up.
    EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);

    gl_renderer_shutdown();
    GlScaleInfo down{};
    // A return of 0 does not mean an untouched record: the request and the limits are still filled
    // in, while the fields that describe live surfaces read 0.
    EXPECT_EQ(gl_renderer_scale_info(&down), 0);
    EXPECT_EQ(down.req_scale, 2);
    EXPECT_EQ(down.gl_max_dim, 16384);
    EXPECT_EQ(down.budget_mib, 256);
    EXPECT_EQ(down.out_scale, 0);
    EXPECT_EQ(down.surface_w, 0);
    EXPECT_EQ(down.surface_h, 0);
    EXPECT_EQ(down.hr_scale, 0);
    EXPECT_EQ(down.dyn_ceiling, 0);
    EXPECT_EQ(down.window_w, 0);
}

TEST_F(GlContext, ScaleRequests)
{
    EXPECT_EQ(gl_renderer_request_internal_scale(2), 0);   // pipeline down
    ASSERT_EQ(bring_up(1), 1);
    // A refused request must not leave a pending scale behind, or a later present could act on it.
    EXPECT_EQ(gl_renderer_request_internal_scale(2), 0);   // no dynamic-resolution resources
    EXPECT_EQ(s_dyn_pending, 0);

    s_alloc_scale = 4;   // as the live switch leaves it once its resources exist
    // The order of the rows matters. The first leaves 4 pending for the second to clear, and the
    // third leaves 3 for the fourth. Asking for the current scale still returns 1, since the
    // request was accepted even though nothing remains to be done.
    const struct {
        const char* why;
        int32_t ask, pending;
    } cases[] = {
        {"above the ceiling asks for the ceiling", 9, 4},
        {"zero asks for 1x, the current scale, which clears the request", 0, 0},
        {"a new scale is kept for the next present", 3, 3},
        {"negative asks for 1x", -5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(gl_renderer_request_internal_scale(c.ask), 1);
        EXPECT_EQ(s_dyn_pending, c.pending);
    }
    // The ceiling reported is the allocated scale set above, not the current output scale of 1.
    EXPECT_EQ(info().dyn_ceiling, 4);
}

// SDL may refuse any interval (llvmpipe without a display does): a refused
// adaptive one falls back to 1, a refused plain one stays stored.
TEST_F(GlContext, SwapInterval)
{
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);   // no context yet
    // No context exists yet, so the value can only be stored; bring-up applies it.
    gl_renderer_set_swap_interval(-1);                // adaptive, stored for bring-up
    ASSERT_EQ(bring_up(1), 1);
    int sdl = 0;
    // SDL may be unable to report an interval, in which case the getter must answer -2, as it does
    // without a context.
    const bool known = SDL_GL_GetSwapInterval(&sdl);
    EXPECT_EQ(gl_renderer_get_swap_interval(), known ? sdl : -2);
    // Two outcomes are valid: the adaptive interval was refused and 1 is stored, or SDL took it
    // and reports -1.
    EXPECT_TRUE(s_swap_interval == 1 || (sdl == -1 && s_swap_interval == -1)) << s_swap_interval;

    const uint32_t gen = s_pt_interval_gen;
    gl_renderer_set_swap_interval(0);
    // One call moves the generation on by exactly one, whether or not SDL accepts the interval.
    EXPECT_EQ(s_pt_interval_gen, gen + 1);
    EXPECT_EQ(s_swap_interval, 0);
    gl_renderer_shutdown();
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
}

}  // namespace
