// ws_test_support.h - a clean widescreen layer over a live GPU for the
// widescreen tests: every table emptied, the configuration back to 4:3 off,
// no split screen seen, and a display of a chosen width set through GP1.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "psx_cpu.h"

namespace ws_test {

// The machine of ws_guest_machine.h, brought up once per test binary.
CPUState* machine(void);

// Widescreen off and every table empty, the GPU reset with a 320-wide,
// 240-line display switched on at VRAM x 0, host frame 1000; the full-2D
// option is on, so a frame with widescreen on is presented wide.
void reset(void);

// GP1 display mode: nominal width 256, 320, 368, 512 or 640 and an empty
// horizontal range (the visible width is the nominal one), display at x.
void display(int32_t width, uint32_t x = 0);
// A horizontal range of `clocks` video clocks in the given nominal mode.
void display_range(int32_t width, uint32_t clocks);

// Writes guest RAM directly (addr in any segment).
void poke32(uint32_t addr, uint32_t value);
void poke16(uint32_t addr, uint16_t value);

// Captures what the code under test prints to stderr.
struct StderrCapture {
    StderrCapture() { ::testing::internal::CaptureStderr(); }
    std::string take() { return ::testing::internal::GetCapturedStderr(); }
};

class WsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};

// Encoders of the instructions the tests assemble.
constexpr uint32_t R(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t SLTI(uint32_t rt, uint32_t rs, uint32_t imm) { return I(10, rs, rt, imm); }
constexpr uint32_t SLTIU(uint32_t rt, uint32_t rs, uint32_t imm) { return I(11, rs, rt, imm); }
constexpr uint32_t ADDIU(uint32_t rt, uint32_t rs, uint32_t imm) { return I(9, rs, rt, imm); }
constexpr uint32_t BLTZ(uint32_t rs, uint32_t off) { return I(1, rs, 0, off); }
constexpr uint32_t ADDU(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x21, rs, rt, rd); }
constexpr uint32_t SUBU(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x23, rs, rt, rd); }

}  // namespace ws_test
