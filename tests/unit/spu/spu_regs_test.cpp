// Register window, key-on/off, transfers and the IRQ address.
#include "spu_test_util.h"

namespace {

using SpuRegs = SpuTest;

TEST_F(SpuRegs, VolumeFormsFixedAndSweep)
{
    wr(voice_reg(0, SPU_V_VOL_L), 0x4000);   // fixed: 0x4000 x 2 = -32768
    EXPECT_EQ(rd(voice_reg(0, SPU_V_VOL_L)), 0x4000u);             // raw, not doubled
    EXPECT_EQ(rd(SPU_CURVOL_BASE), 0x8000u);                        // current volume: -32768
    EXPECT_EQ(g_spu.sweep_voice[0][0].level, -32768);

    wr(voice_reg(0, SPU_V_VOL_R), 0x1234);
    EXPECT_EQ(rd(SPU_CURVOL_BASE + 2), 0x2468u);

    g_spu.sweep_voice[0][0].counter = 0x1234;
    wr(voice_reg(0, SPU_V_VOL_L), 0x8000 | 0x7F);   // sweep: keeps the level, restarts the counter
    EXPECT_EQ(g_spu.sweep_voice[0][0].level, -32768);
    EXPECT_EQ(g_spu.sweep_voice[0][0].counter, 0);
    EXPECT_EQ(rd(voice_reg(0, SPU_V_VOL_L)), 0x8000u);   // the live sweep level
    EXPECT_EQ(rd(SPU_CURVOL_BASE), 0x8000u);

    wr(0x1F801D80, 0x2000);
    EXPECT_EQ(rd(0x1F801D80), 0x2000u);
    EXPECT_EQ(rd(0x1F801DB8), 0x4000u);
}

TEST_F(SpuRegs, InvertedSweepStoresNegativeLevel)
{
    enable();
    wr(voice_reg(2, SPU_V_VOL_L), 0x8000 | 0x1000);   // increasing, linear, rate 0, inverted phase
    frames(1);
    EXPECT_EQ(g_spu.sweep_voice[2][0].level, 0);       // no voice has work: sweeps stand still
    wr(voice_reg(2, SPU_V_PITCH), 0x1000);             // a walking voice makes the batch full
    frames(1);
    EXPECT_EQ(g_spu.sweep_voice[2][0].level, -(7 << 11));
    EXPECT_EQ(static_cast<int16_t>(rd(voice_reg(2, SPU_V_VOL_L))), -(7 << 11));
    EXPECT_EQ(static_cast<int16_t>(rd(SPU_CURVOL_BASE + 8)), -(7 << 11));
}

TEST_F(SpuRegs, KeyOnThroughBothHalves)
{
    wr(voice_reg(20, SPU_V_START), 0x0200);
    wr(voice_reg(20, SPU_V_REPEAT), 0x0301);
    wr(0x1F801D8A, 0x0010);   // voice 20
    EXPECT_EQ(g_spu.voices[20].active, 1u);
    EXPECT_EQ(g_spu.voices[4].active, 0u);
    EXPECT_EQ(g_spu.voices[20].cur_addr, 0x1000u);
    EXPECT_EQ(g_spu.voices[20].repeat_addr, 0x1800u);   // x 8, masked to a block
    EXPECT_EQ(g_spu.voices[20].sample_idx, 28);
    EXPECT_EQ(g_spu.kon_latch, 0x00100000u);

    wr(0x1F801D88, 0x0010);   // voice 4
    EXPECT_EQ(g_spu.voices[4].active, 1u);
    EXPECT_EQ(g_spu.kon_latch, 0x00100010u);
    EXPECT_EQ(g_spu.key_on_count, 2u);

    PsxSpuEvent ev[4];
    ASSERT_EQ(spu_event_get(ev, 4), 2u);
    EXPECT_EQ(ev[0].kind, SPU_EV_KEYON);
    EXPECT_EQ(ev[0].voice, 20);
    EXPECT_EQ(ev[0].value, 0x1000u);
    EXPECT_EQ(ev[1].voice, 4);

    // Key-off releases sounding voices only.
    wr(0x1F801D8C, 0x0011);   // voices 0 (silent) and 4
    EXPECT_EQ(g_spu.voices[4].env_phase, SPU_PHASE_RELEASE);
    EXPECT_EQ(g_spu.voices[0].env_phase, SPU_PHASE_ATTACK);
    ASSERT_EQ(spu_event_total(), 3u);
}

TEST_F(SpuRegs, PitchIsMaskedTo14Bits)
{
    enable();
    upload(0x1000, adpcm_block_fill(0, 0, 1));
    wr(voice_reg(0, SPU_V_START), 0x1000 / 8);
    wr(voice_reg(0, SPU_V_PITCH), 0x4000);   // masked to 0: stands still
    wr(0x1F801D88, 1);
    frames(10);
    EXPECT_EQ(g_spu.voices[0].sample_idx, 0);
    EXPECT_EQ(g_spu.voices[0].pitch_counter, 0u);
    EXPECT_EQ(g_spu.voices[0].cur_addr, 0x1010u);   // one block fetched, no more
    EXPECT_EQ(rd(voice_reg(0, SPU_V_PITCH)), 0x4000u);
}

TEST_F(SpuRegs, IrqFiresOnceUntilRearmed)
{
    wr(0x1F801DA4, 0x2000 / 8);                // IRQ address 0x2000
    wr(0x1F801DAA, SPU_CTRL_IRQ_ENABLE);
    EXPECT_EQ(g_test_irq_count, 0u);

    wr(0x1F801DA6, 0x1FF8 / 8);
    spu_dma_write(0);                          // 0x1FF8..0x1FFB: no hit
    EXPECT_EQ(g_test_irq_count, 0u);
    spu_dma_write(0);                          // 0x1FFC..0x1FFF: no hit
    spu_dma_write(0);                          // 0x2000: hit
    EXPECT_EQ(g_test_irq_count, 1u);
    EXPECT_EQ(g_test_irq_last_line, 9u);
    EXPECT_EQ(g_test_irq_last_detail, 0x2000u);
    EXPECT_EQ(rd(0x1F801DAE) & 0x40, 0x40u);

    wr(0x1F801DA6, 0x2000 / 8);                // fires again only after re-arming
    spu_dma_write(0);
    EXPECT_EQ(g_test_irq_count, 1u);
    EXPECT_EQ(rd(0x1F801DAE) & 0x40, 0x40u);

    wr(0x1F801DAA, 0);                         // acknowledge
    EXPECT_EQ(rd(0x1F801DAE) & 0x40, 0u);
    wr(0x1F801DA6, 0x2000 / 8);
    wr(0x1F801DAA, SPU_CTRL_IRQ_ENABLE);       // re-enabled at the IRQ address: fires at once
    EXPECT_EQ(g_test_irq_count, 2u);

    PsxSpuEvent ev[8];
    const uint32_t n = spu_event_get(ev, 8);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ev[1].kind, SPU_EV_IRQ);
    EXPECT_EQ(ev[1].voice, 255);
    EXPECT_EQ(ev[1].value, 0x2000u);
}

TEST_F(SpuRegs, TransferAddressWrapsAtTheEnd)
{
    wr(0x1F801DA6, 0xFFFF);
    EXPECT_EQ(g_spu.transfer_addr, 0x7FFF8u);
    wr(0x1F801DA8, 0x1122);
    wr(0x1F801DA8, 0x3344);
    EXPECT_EQ(g_spu.transfer_addr, 0x7FFFCu);
    spu_dma_write(0xAABBCCDDu);                // last byte at 0x7FFFF: stored
    EXPECT_EQ(g_spu.transfer_addr, 0u);
    spu_dma_write(0x01020304u);                // wrapped to 0
    EXPECT_EQ(g_spu_ram[0x7FFF8], 0x22);
    EXPECT_EQ(g_spu_ram[0x7FFFB], 0x33);
    EXPECT_EQ(g_spu_ram[0x7FFFC], 0xDD);
    EXPECT_EQ(g_spu_ram[0x7FFFF], 0xAA);
    EXPECT_EQ(g_spu_ram[0], 0x04);

    wr(0x1F801DA6, 0);
    EXPECT_EQ(spu_dma_read(), 0x01020304u);
    g_spu.transfer_addr = 0x7FFFE;             // a word that would pass the end reads 0
    EXPECT_EQ(spu_dma_read(), 0u);
    EXPECT_EQ(g_spu.transfer_addr, 2u);
    EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuRegs, EndxIsSetByFetchingALoopEndBlock)
{
    enable();
    upload(0x1000, adpcm_block_fill(0, 3, 0));   // loop end + repeat
    wr(voice_reg(17, SPU_V_START), 0x1000 / 8);
    wr(voice_reg(17, SPU_V_REPEAT), 0x1000 / 8);
    wr(voice_reg(17, SPU_V_PITCH), 0x1000);
    g_spu.endx_latch = 0xFF000000u;              // bits above 23 never read back
    wr(0x1F801D8A, 0x0002);
    EXPECT_EQ(rd(0x1F801D9E), 0u);
    frames(1);                                   // the first frame fetches the block
    EXPECT_EQ(rd(0x1F801D9E), 0x02u);
    EXPECT_EQ(rd(0x1F801D9C), 0u);
    wr(0x1F801D8A, 0x0002);                      // key-on clears it
    EXPECT_EQ(rd(0x1F801D9E), 0u);
}

TEST_F(SpuRegs, OutsideTheWindow)
{
    wr(0x1F801BFE, 0x1234);
    wr(0x1F801E00, 0x1234);
    EXPECT_EQ(rd(0x1F801BFE), 0u);
    EXPECT_EQ(rd(0x1F801E60), 0u);
    EXPECT_EQ(g_spu.regs[0], 0u);
    wr(0x1F801DFE, 0xBEEF);                      // plain storage reads back
    EXPECT_EQ(rd(0x1F801DFE), 0xBEEFu);
    EXPECT_EQ(rd(0x9F801DFE), 0xBEEFu);          // segment mirrors compare physically
    wr(voice_reg(3, SPU_V_ENV), 0x1111);         // stored; reads give the envelope
    EXPECT_EQ(g_spu.regs[3 * 8 + SPU_V_ENV], 0x1111u);
    EXPECT_EQ(rd(voice_reg(3, SPU_V_ENV)), 0u);
}

TEST_F(SpuRegs, StatusMirrorsControlAndCaptureHalf)
{
    wr(0x1F801DAA, 0x8000 | 0x0025);
    EXPECT_EQ(rd(0x1F801DAE), 0x25u | 0x80u);
    g_spu.capture_pos = 0x200;
    EXPECT_EQ(rd(0x1F801DAE) & 0x800, 0x800u);
}

}  // namespace
