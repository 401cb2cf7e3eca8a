// gpu_gp0_test_support.h - the fixture of the GP0 tests: a GPU fresh from
// start-up under the recording backend, helpers that send words, and the
// guest context the histories copy.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gpu/gpu_render_recorder.h"
#include "psx_cpu.h"

extern CPUState g_test_cpu;   // registered as the debug CPU context by gp0_test_fresh()
extern uint8_t g_test_ram[0x200000];

// Full GPU reset under the recording backend, draw area 0..1023 x 0..511,
// offset 0, log emptied; the frame counter and guest context are cleared.
void gp0_test_fresh(void);
void gp0_send(std::initializer_list<uint32_t> words);
void gp0_send_from(uint32_t source, std::initializer_list<uint32_t> words);
// The kept calls of the log, with calls to these slots left out (the
// per-triangle precise / perspective resets and the state set-up).
std::vector<GrRecordedCall> gp0_calls_without(std::initializer_list<int32_t> slots);
// The kept draw calls only (slots 13-23).
std::vector<GrRecordedCall> gp0_draw_calls(void);

enum : int32_t {
    SLOT_SEMI = 6, SLOT_MASK = 7, SLOT_TEXWIN = 8, SLOT_MODULATE = 9, SLOT_PRECISE = 10, SLOT_PERSPECTIVE = 11,
    SLOT_DITHER = 12, SLOT_FILL = 13, SLOT_COPY = 14, SLOT_FLAT_TRI = 15, SLOT_GOURAUD_TRI = 16, SLOT_TEX_TRI = 17,
    SLOT_SHADED_TEX_TRI = 18, SLOT_FLAT_RECT = 19, SLOT_TEX_RECT = 20, SLOT_TEX_RECT_SCALED = 21, SLOT_LINE = 22,
    SLOT_SHADED_LINE = 23, SLOT_VRAM_READ = 27, SLOT_TRANSFER_IN = 28, SLOT_DRAW_AREA = 30, SLOT_DRAW_OFFSET = 32,
    SLOT_UPLOAD_OPEN = 43,
};
