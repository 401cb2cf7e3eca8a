// gl_test_support.h - the headless OpenGL test harness.
//
// Each test gets SDL on the harness's video driver (the offscreen driver,
// forced over whatever the environment says; x11 for window tests, which
// CTest runs under xvfb-run), a hidden 640 x 480 SDL_WINDOW_OPENGL window made
// with the product's attributes (3.3 core, double buffered, 8 stencil bits)
// and, through bring_up, the OpenGL backend in the product's order: backend
// selected, gr_init on the GPU core's VRAM, gl_renderer_init_context. On
// CTest's environment (vandrosel_add_gl_test) that is Mesa's llvmpipe.
//
// A test skips with "SKIP: no OpenGL 3.3 core context (<SDL error>)" only
// when no such context can be had at all; with VANDROSEL_REQUIRE_GL=1 (the
// CI run) that is a failure instead. TearDown shuts the renderer down,
// restores the default entry-point resolver and clears the PSX_GL_*
// variables a test set.
#pragma once
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gl_internal.h"

class GlHarness : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The product's order on the harness window; returns the init result.
    int32_t bring_up(int32_t scale = 1);
    // The same, with what it printed on standard output.
    std::string bring_up_output(int32_t scale, int32_t* result);

    SDL_Window* window_ = nullptr;
};

// The video driver the harness uses ("offscreen", or the value of
// VANDROSEL_GL_TEST_VIDEO_DRIVER).
const char* gl_test_video_driver(void);

// Reads back a rectangle of a framebuffer's colour attachment 0: RGBA8 as
// 0xAABBGGRR words (R in the low byte) or R16UI words; rows bottom-up as GL
// stores them, which is VRAM row order for the backend's surfaces.
std::vector<uint32_t> gl_test_read_rgba(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h);
std::vector<uint16_t> gl_test_read_r16ui(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h);
// The stencil values of a rectangle of a framebuffer with a depth-stencil attachment.
std::vector<uint8_t>  gl_test_read_stencil(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h);
// Fills a rectangle of an RGBA8 texture from 0xAABBGGRR words.
void gl_test_write_rgba(GLuint tex, int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* px);
// Fills a rectangle of the raw R16UI VRAM texture.
void gl_test_write_raw(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* px);
// Every GL error waiting in the queue (0 when none), the queue emptied.
uint32_t gl_test_errors(void);
