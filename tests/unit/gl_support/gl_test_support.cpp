// gl_test_support.cpp - the headless OpenGL test harness (see the header).
//
// Every module loaded when the first context exists (Mesa's driver, LLVM,
// the X and D-Bus libraries SDL opened) is pinned in memory (RTLD_NODELETE):
// SDL unloads them at SDL_Quit, and the leak checker cannot attribute what a
// module allocated once the module is gone.
#include "gl_test_support.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"

namespace {

// Each test gets its own SDL video session and hidden window, and a throwaway context first proves
// that OpenGL 3.3 core is available; if not, the test is skipped or failed. After that, bring_up
// starts the renderer on the same window. The read and write helpers call GL through the
// renderer's own entry points, so they work only once bring_up has succeeded. TearDown undoes it
// all in reverse, renderer first and SDL last, and also runs after a skipped or failed SetUp.
bool env_on(const char* name)
{
    const char* v = std::getenv(name);
    // Only the first character decides: "1" and "yes" are on, "0" and "01" are off.
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

void set_window_attributes(void)
{
    // SDL picks the window's pixel format from these, so they must be set before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

int pin_module(struct dl_phdr_info* info, size_t, void*)
{
    // The main program is listed with an empty name and needs no pin. Returning 0 keeps
    // dl_iterate_phdr going; any other value would end the walk.
    const char* path = info->dlpi_name;
    if (path == nullptr || path[0] == '\0') return 0;
    // RTLD_NOLOAD loads nothing new and only reaches a module that is already present, adding the
    // no-delete flag to it.
    dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);   // keeps the reference it takes
    return 0;
}

// Whether a 3.3 core context can be had on this window; the SDL error when not.
bool probe_context(SDL_Window* window, std::string* why)
{
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (ctx == nullptr) {
        *why = SDL_GetError();
        return false;
    }
    // The walk runs while the context exists, because creating it is what loads the driver's
    // modules.
    dl_iterate_phdr(pin_module, nullptr);
    SDL_GL_DestroyContext(ctx);
    return true;
}

}  // namespace

const char* gl_test_video_driver(void)
{
    const char* v = std::getenv("VANDROSEL_GL_TEST_VIDEO_DRIVER");
    return (v != nullptr && v[0] != '\0') ? v : "offscreen";
}

void GlHarness::SetUp()
{
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, gl_test_video_driver(), SDL_HINT_OVERRIDE);
    // No session bus: a test X server has none, and D-Bus's attempt to
    // start one through the display leaves allocations behind.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    std::string why;
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        why = SDL_GetError();
    } else {
        set_window_attributes();
        window_ = SDL_CreateWindow("vandrosel gl test", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_ == nullptr) why = SDL_GetError();
        else if (probe_context(window_, &why)) return;
    }
    const std::string msg = "SKIP: no OpenGL 3.3 core context (" + why + ")";
    // FAIL() returns from SetUp, so the skip below is reached only when the variable is off.
    // GoogleTest leaves out the test body in both cases.
    if (env_on("VANDROSEL_REQUIRE_GL")) FAIL() << msg << "; VANDROSEL_REQUIRE_GL=1 makes that a failure";
    GTEST_SKIP() << msg;
}

void GlHarness::TearDown()
{
    // The renderer's GL objects need the context and window, so it goes before both. The window
    // may be null here when SetUp got no further.
    gl_renderer_shutdown();
    g_gl_proc_resolver = gl_sdl_proc_resolver;
    gr_install_backend(nullptr, GR_KIND_SOFTWARE);
    for (const char* name : {"PSX_GL_MAX_DIM", "PSX_GL_VRAM_BUDGET_MB", "PSX_GL_HIRES_WINDOW"}) unsetenv(name);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_Quit();
}

int32_t GlHarness::bring_up(int32_t scale)
{
    gr_set_backend(GR_KIND_OPENGL);
    gr_set_scale(scale);
    gr_init(gpu_get_vram());
    return gl_renderer_init_context(window_);
}

std::string GlHarness::bring_up_output(int32_t scale, int32_t* result)
{
    gr_set_backend(GR_KIND_OPENGL);
    gr_set_scale(scale);
    gr_init(gpu_get_vram());
    // The capture starts after the backend is set up, so the text holds only what the context's
    // initialisation prints.
    testing::internal::CaptureStdout();
    *result = gl_renderer_init_context(window_);
    return testing::internal::GetCapturedStdout();
}

std::vector<uint32_t> gl_test_read_rgba(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h)
{
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Framebuffer 0 reads the window itself. Binding 0 again at the end drops whatever the caller
    // had bound.
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
}

std::vector<uint16_t> gl_test_read_r16ui(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h)
{
    std::vector<uint16_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Rows are packed in 2-byte words. At alignment 4, a row 3 words wide would take 8 bytes
    // instead of 6 and the read would run past the vector.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    p_glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out.data());
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
}

std::vector<uint8_t> gl_test_read_stencil(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h)
{
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // One byte a value needs alignment 1, or widths that are not multiples of 4 would be padded.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glReadPixels(x, y, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, out.data());
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
}

void gl_test_write_rgba(GLuint tex, int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* px)
{
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px);
    p_glBindTexture(GL_TEXTURE_2D, 0);
}

void gl_test_write_raw(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* px)
{
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    // As for the 16-bit read, rows of odd width would be misread at alignment 4, which is put back
    // afterwards.
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glBindTexture(GL_TEXTURE_2D, 0);
}

uint32_t gl_test_errors(void)
{
    uint32_t first = 0;
    // glGetError hands out one error a call. The bound ends the loop where the error never clears,
    // as with a lost context. The result is the first code read, not a count.
    for (int i = 0; i < 64; i++) {
        const GLenum e = p_glGetError();
        if (e == GL_NO_ERROR) break;
        if (first == 0) first = e;
    }
    return first;
}
