// spu_test_util.h - shared fixture and helpers of the SPU tests: a freshly
// reset SPU with the clock at 0, register access by absolute address, frame
// stepping and a minimal ADPCM block builder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "devices/spu_internal.h"

extern uint64_t g_test_cycles;
extern uint32_t g_test_irq_count;
extern uint32_t g_test_irq_last_line;
extern uint32_t g_test_irq_last_detail;

inline uint32_t voice_reg(uint32_t v, uint32_t slot) { return SPU_REG_BASE + 16 * v + 2 * slot; }

// Keys voice v on at `address` with the given pitch and ADSR.
inline void key_on(uint32_t v, uint32_t address, uint16_t pitch, uint16_t adsr_lo, uint16_t adsr_hi)
{
    spu_write(voice_reg(v, SPU_V_START), address / 8);
    spu_write(voice_reg(v, SPU_V_PITCH), pitch);
    spu_write(voice_reg(v, SPU_V_ADSR_LO), adsr_lo);
    spu_write(voice_reg(v, SPU_V_ADSR_HI), adsr_hi);
    spu_write(v < 16 ? 0x1F801D88 : 0x1F801D8A, 1u << (v & 15));
}

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_test_cycles = 0;
        g_test_irq_count = 0;
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
        spu_init();
        audio_trace_init();
        spu_catch_up();   // starts the frame grid at cycle 0
    }
    static void wr(uint32_t address, uint32_t value) { spu_write(address, value); }
    static uint32_t rd(uint32_t address) { return spu_read(address); }
    // Moves the guest clock on and catches the SPU up.
    static void cycles(uint64_t n)
    {
        g_test_cycles += n;
        spu_catch_up();
    }
    static void frames(uint64_t n) { cycles(n * SPU_CYCLES_PER_FRAME); }
    static void enable(uint16_t extra = 0) { wr(0x1F801DAA, 0x8000 | extra); }
    // Copies bytes into sound RAM through the DMA word path.
    static void upload(uint32_t address, const std::vector<uint8_t>& bytes)
    {
        wr(0x1F801DA6, address / 8);
        for (size_t i = 0; i < bytes.size(); i += 4) {
            uint32_t w = 0;
            for (size_t k = 0; k < 4 && i + k < bytes.size(); k++) w |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
            spu_dma_write(w);
        }
    }
};

// One 16-byte ADPCM block: header, flags, 28 nibbles (low nibble first).
inline std::vector<uint8_t> adpcm_block(uint8_t header, uint8_t flags, const int8_t (&nib)[28])
{
    std::vector<uint8_t> b(16, 0);
    b[0] = header;
    b[1] = flags;
    for (int i = 0; i < 14; i++)
        b[2 + i] = static_cast<uint8_t>((nib[2 * i] & 15) | ((nib[2 * i + 1] & 15) << 4));
    return b;
}

inline std::vector<uint8_t> adpcm_block_fill(uint8_t header, uint8_t flags, int8_t n)
{
    int8_t nib[28];
    for (auto& x : nib) x = n;
    return adpcm_block(header, flags, nib);
}
