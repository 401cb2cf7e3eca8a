// gpu_regs_test_support.h - what the GPU tests observe and steer of the
// symbols gpu_regs_test_support.cpp supplies: interrupts raised, the
// exception flag, mod vblank hooks, and the HD texture layer (its two answers
// and every call made into it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu_render.h"

extern std::vector<uint32_t> g_test_irq_lines;
extern uint32_t g_test_in_exception;
extern int g_test_mod_vblanks;

extern int32_t g_test_hd_active;
extern int32_t g_test_hd_dump;
struct HdCall {
    std::string what;        // "set_vram", "invalidate", "observe", ...
    int32_t a[6];
    HdUvRange uv;
    const void* ptr;
};
extern std::vector<HdCall> g_test_hd_calls;

// A GPU fresh from start-up under the software table: NTSC, no callback,
// nothing owed, no display bases, the HD layer inactive and every log empty.
void gpu_test_fresh_start(void);
