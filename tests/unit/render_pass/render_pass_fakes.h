// render_pass_fakes.h - a fake of the renderer's pass side (availability,
// begin, leak count, VRAM verdict, stereo publication, read-back) and the
// machine the render-pass tests run on: a whole machine with guest routines
// in RAM, run through the interpreter.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../interp/interp_support.h"
#include "../state/state_test_machine.h"
#include "psx_passes.h"

struct FakeRenderer {
    int32_t  unavailable = 0, stereo_unavailable = 0, local_unavailable = 0;
    int32_t  begin_accepts = 1;
    uint32_t leaks = 0;                 // gl_renderer_pass_leaks (a test's callback adds to it)
    int32_t  vram_ok = 1;
    int32_t  stereo_end_ok = 1, publish_ok = 1, readback_ok = 1;
    std::vector<int32_t> plan;          // what gl_renderer_pass_plan returns
    uint32_t plan_wanted = 0;
    std::function<void()> on_verify;    // runs inside gl_renderer_pass_verify_vram
    // What the transaction told the renderer.
    int32_t  begins = 0, ends = 0, last_keep = -1, last_alpha = -1, last_reuse = -1, last_open_generation = -1;
    int32_t  stereo_begins = 0, local_begins = 0, publishes = 0, flip_shown = -1;
    std::vector<std::string> log;
};
extern FakeRenderer g_fake;

// Host services: fast forward and the frame-interpolation setters.
struct FakeHost {
    int fast_forward = 0;
    std::vector<std::string> calls;
};
extern FakeHost g_host;
void fake_host_install(void);

// Where the guest routines live.
inline constexpr uint32_t RP_CODE = 0x80100000;

// Writes a routine at RP_CODE (and returns the address just past it).
uint32_t rp_put_code(std::initializer_list<uint32_t> words, uint32_t at = RP_CODE);

class RenderPassTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    CPUState ctx{};
};

// The callback: runs the guest span set by rp_set_span (to its stop address).
void    rp_set_span(uint32_t start, uint32_t stop);
int32_t rp_run_span_cb(CPUState* ctx, void* user, int32_t alpha);
RenderPassDesc rp_desc(int32_t alpha = 0x8000, uint32_t size = 16, uint16_t w = 64, uint16_t h = 64);
