// The DMA controller: DICR flags and the master flag, word counts by sync
// mode, the ordering-table clear, pacing of the SPU, CD-ROM and MDEC channels,
// pending and cancelled requests, wrapping inside RAM, the oversized-transfer
// stop, horizons, register access and the host CD-ROM write.
#include "dma_test_util.h"

#include <cstring>

using namespace dmatest;

namespace {

//---- DICR ---------------------------------------------------------------------------------------------

TEST_F(DmaTest, CompletionSetsFlagAndRaisesLineOnlyOnTheMasterEdge)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00840000);   // master enable, channel 2 enable
    start(2, 0x1000, 0x00010001, kFromRam | kBlock);   // 1 word, completion after 1 cycle
    EXPECT_FALSE(irq3());
    dma_advance(1);
    EXPECT_EQ(dma_get_dicr() & 0x7F000000, 1u << 26);
    EXPECT_TRUE(irq3());
    EXPECT_EQ(dma_get_dicr() >> 31, 1u);

    i_stat = 0;
    start(2, 0x1000, 0x00010001, kFromRam | kBlock);
    dma_advance(1);
    EXPECT_FALSE(irq3()) << "a second completion while the flag is pending raises nothing";

    dma_write(DMA_REG_DICR, 0x04840000);   // acknowledge bit 26
    EXPECT_EQ(dma_get_dicr(), 0x00840000u);
    start(2, 0x1000, 0x00010001, kFromRam | kBlock);
    dma_advance(1);
    EXPECT_TRUE(irq3()) << "after the acknowledge the edge is seen again";
}

TEST_F(DmaTest, DicrForceBitRaisesAtOnceAndBit31IsNeverStored)
{
    dma_write(DMA_REG_DICR, 0x00008000);
    EXPECT_TRUE(irq3());
    EXPECT_EQ(dma_get_dicr(), 0x80008000u);

    // Pending flag with master enable; writing 0x80000000 clears the writable
    // bits, keeps the flag and stores no bit 31.
    enable_all();
    dma_write(DMA_REG_DICR, 0x00C00000);
    start(6, 0x100, 4, 0);
    EXPECT_EQ(dma_get_dicr(), 0xC0C00000u);
    dma_write(DMA_REG_DICR, 0x80000000);
    EXPECT_EQ(dma_get_dicr(), 0x40000000u) << "flag kept, master enable gone, so bit 31 reads 0";
    uint8_t snap[DMA_SNAPSHOT_BYTES];
    dma_snapshot_write(snap);
    uint32_t stored;
    std::memcpy(&stored, snap + 88, 4);
    EXPECT_EQ(stored, 0x40000000u);
}

TEST_F(DmaTest, MaskedDicrWriteAcknowledgesOnlyItsLanes)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00C40000);   // channels 2 and 6
    start(6, 0x100, 1, 0);
    start(2, 0x1000, 0x00010001, kFromRam | kBlock);
    dma_advance(1);
    EXPECT_EQ(dma_get_dicr() & 0x7F000000, 0x44000000u);
    // A byte write to the top lane with bit 30 (channel 6) only.
    dma_write_masked(DMA_REG_DICR, 0x40000000, 0xFF000000);
    EXPECT_EQ(dma_get_dicr() & 0x7F000000, 0x04000000u);
    EXPECT_EQ(dma_get_dicr() & 0x00FF807F, 0x00C40000u) << "other lanes keep their bits";

    const PsxDmaTraceEntry* ring = nullptr;
    const uint64_t seq = dma_debug_get_trace(&ring);
    ASSERT_NE(ring, nullptr);
    const PsxDmaTraceEntry& last = ring[(seq - 1) % DMA_TRACE_ENTRIES];
    EXPECT_EQ(last.kind, uint32_t{DMA_TRACE_DICR_WRITE});
    EXPECT_EQ(last.mask, 0xFF000000u);
    EXPECT_EQ(last.channel, -1);
    EXPECT_EQ(last.reg, uint32_t{DMA_REG_DICR});
}

//---- word counts ---------------------------------------------------------------------------------------

struct CountCase {
    uint32_t ch, bcr, chcr, words;
};

TEST_F(DmaTest, WordCountsBySyncMode)
{
    const CountCase cases[] = {
        {5, 0x00000000, kFromRam, 0x10000},           // manual BCR 0: 0x10000 words
        {5, 0x00000010, kFromRam | kBlock, 16},       // block BS 0x10, BA 0 -> 16
        {5, 0x00030010, kFromRam | kBlock, 48},
        {5, 0x00020000, kBlock, 0x20000},             // BS 0 means 0x10000
        {4, 0x00000010, kFromRam | kBlock, 16},
        {2, 0x00000010, kFromRam | kBlock, 0},        // channel 2 block: BS x BA unsubstituted
        {2, 0x00030010, kFromRam | kBlock, 48},
        {2, 0x00000000, kFromRam, 0x10000},           // channel 2 manual
    };
    enable_all();
    for (const CountCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "ch " << c.ch << " bcr " << std::hex << c.bcr << " chcr " << c.chcr);
        fakes().gp0.clear();
        fakes().spu_in.clear();
        start(c.ch, 0x10000, c.bcr, c.chcr);
        const uint32_t madr = dma_read(MADR(c.ch));
        if (c.ch == 2) {
            EXPECT_EQ(fakes().gp0.size(), c.words);
        }
        if (c.ch == 4) {
            EXPECT_EQ(fakes().spu_in.size(), c.words);
        }
        EXPECT_EQ(madr, c.words ? (0x10000 + 4 * c.words) & 0x1FFFFF : 0x10000u) << "MADR holds the next address";
        if (c.ch == 2 && c.words == 0) {
            EXPECT_EQ(chcr(2) & kStart, 0u) << "0 words complete at once";
        }
        dma_advance(0xFFFFFFFF);
        EXPECT_EQ(chcr(c.ch) & kStart, 0u);
    }
}

TEST_F(DmaTest, BlockModeOnMdecAndCdromChannelsCountsSubstituted)
{
    enable_all();
    fakes().cd_ready = true;
    start(0, 0x2000, 0x00000010, kFromRam | kBlock);
    start(1, 0x3000, 0x00000010, kBlock);
    start(3, 0x4000, 0x00000010, kBlock);
    PsxDmaDebugState st;
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[0].words_left, 16u);
    EXPECT_EQ(st.ch[1].words_left, 16u);
    EXPECT_EQ(st.ch[3].words_left, 16u);
    fakes().cd_sector_words = 585;
    dma_write(CHCR(3), 0);   // cancel, then a sector-sized start (BS 0, BA ignored)
    start(3, 0x4000, 0x00070000, kBlock);
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[3].words_left, 585u);
}

//---- ordering-table clear -----------------------------------------------------------------------------

TEST_F(DmaTest, OtcAtTheTopOfRamLinksDownwardsAndLeavesMadr)
{
    enable_all();
    start(6, 0x801FFFFC, 4, kBlock | kFromRam);   // sync mode and direction are ignored
    EXPECT_EQ(core_peek(0x1FFFFC), 0x1FFFF8u);
    EXPECT_EQ(core_peek(0x1FFFF8), 0x1FFFF4u);
    EXPECT_EQ(core_peek(0x1FFFF4), 0x1FFFF0u);
    EXPECT_EQ(core_peek(0x1FFFF0), 0x00FFFFFFu);
    EXPECT_EQ(dma_read(MADR(6)), 0x801FFFFCu);
    EXPECT_EQ(chcr(6) & kStart, 0u);
}

//---- pacing -------------------------------------------------------------------------------------------

TEST_F(DmaTest, SpuTransferCompletes48CyclesPerWordLater)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00900000);
    for (uint32_t i = 0; i < 256; ++i) core_poke(0x8000 + 4 * i, i * 3);
    start(4, 0x8000, 0x00010100, kFromRam | kBlock);   // 256 words
    ASSERT_EQ(fakes().spu_in.size(), 256u) << "the data moves at the start";
    EXPECT_EQ(fakes().spu_in[255], 255u * 3);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 12288u);
    EXPECT_EQ(dma_cycles_to_irq(0), DMA_NO_EVENT) << "I_MASK without line 3";
    dma_advance(12287);
    EXPECT_NE(chcr(4) & kStart, 0u);
    dma_advance(1);
    EXPECT_EQ(chcr(4) & kStart, 0u);
    EXPECT_TRUE(irq3());

    // Towards RAM, inside a render pass: immediate.
    i_stat = 0;
    dma_write(DMA_REG_DICR, 0x10900000);
    g_psx_render_pass_active = 1;
    start(4, 0x9000, 0x00010004, kFromRam | kBlock);
    g_psx_render_pass_active = 0;
    EXPECT_EQ(chcr(4) & kStart, 0u);
    EXPECT_EQ(fakes().spu_in.size(), 260u);
    EXPECT_EQ(dma_cycles_to_internal_event(), DMA_NO_EVENT);

    // Towards RAM, each word from the SPU.
    start(4, 0x9000, 0x00010004, kBlock);
    EXPECT_EQ(core_peek(0x9000), 0x5A000000u);
    EXPECT_EQ(core_peek(0x900C), 0x5A000003u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 192u);
}

TEST_F(DmaTest, CdromAccruesNothingUntilReadyThenOneWordPerCycle)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00880000);
    fakes().cd_lba = 1234;
    start(3, 0x20000, 0x00000200, 0);   // 512 words
    EXPECT_TRUE(dma_cdrom_transfer_active());
    dma_advance(5000);
    EXPECT_EQ(core_peek(0x20000), 0u);
    PsxDmaDebugState st;
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[3].cycles, 0u) << "no credit while the drive has no data";
    EXPECT_EQ(dma_cycles_to_internal_event(), DMA_NO_EVENT);

    fakes().cd_ready = true;
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(100);
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[3].words_left, 412u);
    EXPECT_EQ(core_peek(0x20000 + 99 * 4), 0xCD000063u);
    EXPECT_EQ(core_peek(0x20000 + 100 * 4), 0u);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 412u);

    const uint64_t log_before = cd_dma_log_get_total();
    dma_advance(412);
    EXPECT_FALSE(dma_cdrom_transfer_active());
    EXPECT_TRUE(irq3());
    EXPECT_EQ(dma_read(MADR(3)), 0x20800u);
    ASSERT_EQ(cd_dma_log_get_total(), log_before + 1);
    int32_t lba;
    uint32_t addr, len;
    cd_dma_log_get_entry(log_before, &lba, &addr, &len);
    EXPECT_EQ(lba, 1234);
    EXPECT_EQ(addr, 0x20000u);
    EXPECT_EQ(len, 2048u);
    cd_dma_log_get_entry(cd_dma_log_get_total(), &lba, &addr, &len);
    EXPECT_EQ(lba, -1) << "the entry at the total is not written yet";
    ASSERT_EQ(fakes().overlay_on.size(), 1u);

    const PsxCdromDmaHistoryEntry* hist = nullptr;
    const uint64_t hseq = dma_debug_get_cdrom_history(&hist);
    ASSERT_NE(hist, nullptr);
    const PsxCdromDmaHistoryEntry& h = hist[(hseq - 1) % DMA_CDROM_HISTORY_ENTRIES];
    EXPECT_EQ(h.completed, 1u);
    EXPECT_EQ(h.words_delivered, 512u);
    EXPECT_EQ(h.first_words[0], 0xCD000000u);
    EXPECT_EQ(h.last_count, 16u);
    EXPECT_EQ(h.last_words[15], 0xCD0001FFu);
    EXPECT_EQ(h.last_words[0], 0xCD0001F0u);
}

TEST_F(DmaTest, CdromTowardsTheDriveIsDroppedAndCancelAborts)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00880000);
    start(3, 0x20000, 0x00000010, kFromRam | DMA_CHCR_TRIGGER);
    EXPECT_EQ(chcr(3) & (kStart | DMA_CHCR_TRIGGER), 0u);
    EXPECT_FALSE(irq3());

    fakes().cd_ready = true;
    start(3, 0x20000, 0x00000010, 0);
    dma_advance(4);
    dma_write(CHCR(3), 0);
    EXPECT_FALSE(dma_cdrom_transfer_active());
    EXPECT_FALSE(irq3());
    const PsxCdromDmaHistoryEntry* hist = nullptr;
    const uint64_t hseq = dma_debug_get_cdrom_history(&hist);
    ASSERT_NE(hist, nullptr);
    EXPECT_EQ(hist[(hseq - 1) % DMA_CDROM_HISTORY_ENTRIES].completed, 0u);
    EXPECT_EQ(hist[(hseq - 1) % DMA_CDROM_HISTORY_ENTRIES].words_delivered, 4u);
}

TEST_F(DmaTest, MdecOutputCreditArithmetic)
{
    enable_all();
    fakes().mdec_out = {0x11, 0x22, 0x33};
    start(1, 0x30000, 0x00000003, 0);
    dma_advance(27);
    EXPECT_EQ(core_peek(0x30000), 0x11u);
    EXPECT_EQ(core_peek(0x30004), 0u);
    PsxDmaDebugState st;
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[1].cycles, 13u) << "27 cycles pay one word at 14 and keep 13";
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_EQ(core_peek(0x30004), 0x22u);
    fakes().mdec_out.clear();
    dma_advance(100);   // no output: no credit
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[1].cycles, 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), DMA_NO_EVENT);
    fakes().mdec_out = {0x33};
    dma_advance(14);
    EXPECT_EQ(core_peek(0x30008), 0x33u);
    EXPECT_EQ(chcr(1) & kStart, 0u);
    ASSERT_EQ(fakes().mdec_ends.size(), 1u);
    EXPECT_EQ(fakes().mdec_ends[0], (std::pair<uint32_t, uint32_t>{1, 0x3000C}));
}

TEST_F(DmaTest, MdecInputMovesRunsAndStopsAtTheEndOfRam)
{
    enable_all();
    for (uint32_t i = 0; i < 4; ++i) {
        core_poke(0x1FFFF0 + 4 * i, 0x100 + i);   // the last 4 words of RAM
        core_poke(4 * i, 0x104 + i);              // and the first 4
    }
    fakes().mdec_in_max_run = 0xFFFFFFFF;
    start(0, 0x1FFFF0, 0x00000008, kFromRam);
    dma_advance(3);
    ASSERT_EQ(fakes().mdec_in.size(), 3u);
    dma_advance(100);
    ASSERT_EQ(fakes().mdec_in.size(), 8u);
    EXPECT_EQ(fakes().mdec_in[3], 0x103u);
    EXPECT_EQ(fakes().mdec_in[4], 0x104u) << "the run wraps to address 0";
    EXPECT_EQ(dma_read(MADR(0)), 0x10u);
    EXPECT_EQ(chcr(0) & kStart, 0u);

    // Wrong direction completes at the next advance without moving data.
    fakes().mdec_in.clear();
    start(0, 0x1000, 4, 0);
    dma_advance(1);
    EXPECT_TRUE(fakes().mdec_in.empty());
    EXPECT_EQ(chcr(0) & kStart, 0u);
}

//---- requests, cancel, wrap ---------------------------------------------------------------------------

TEST_F(DmaTest, DisabledChannelStaysPendingAndDpcrDoesNotStartIt)
{
    dma_write(DMA_REG_DPCR, 0x07654321);
    start(6, 0x100, 4, 0);
    EXPECT_NE(chcr(6) & kStart, 0u);
    dma_write(DMA_REG_DPCR, 0x0F654321);
    dma_advance(1000);
    EXPECT_NE(chcr(6) & kStart, 0u);
    EXPECT_EQ(core_peek(0x100), 0u);
    dma_write(CHCR(6), kStart);   // a new request now starts it
    EXPECT_EQ(chcr(6) & kStart, 0u);
    EXPECT_EQ(core_peek(0x100), 0xFCu);
}

TEST_F(DmaTest, TransferPastTheEndOfRamWrapsToZero)
{
    enable_all();
    core_poke(0x1FFFFC, 0xAAAA);
    core_poke(0x0, 0xBBBB);
    core_poke(0x4, 0xCCCC);
    start(2, 0x801FFFFC, 0x00010003, kFromRam | kBlock);
    ASSERT_EQ(fakes().gp0.size(), 3u);
    EXPECT_EQ(fakes().gp0[0], (std::pair<uint32_t, uint32_t>{0x1FFFFC, 0xAAAA}));
    EXPECT_EQ(fakes().gp0[1], (std::pair<uint32_t, uint32_t>{0x0, 0xBBBB}));
    EXPECT_EQ(fakes().gp0[2], (std::pair<uint32_t, uint32_t>{0x4, 0xCCCC}));
    EXPECT_EQ(dma_read(MADR(2)), 0x8u);

    // GPUREAD into RAM, backwards across address 0.
    start(2, 0x4, 0x00010003, kBlock | DMA_CHCR_STEP_BACK);
    EXPECT_EQ(core_peek(0x4), 0x1000u);
    EXPECT_EQ(core_peek(0x0), 0x1001u);
    EXPECT_EQ(core_peek(0x1FFFFC), 0x1002u);
    EXPECT_EQ(dma_read(MADR(2)), 0x1FFFF8u);
}

TEST_F(DmaTest, CancelClearsDelayedCompletionWithoutAFlag)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00900000);
    start(4, 0x8000, 0x00010010, kFromRam | kBlock);
    dma_write(CHCR(4), kFromRam | kBlock);   // bit 24 clear
    dma_advance(0xFFFFFFFF);
    EXPECT_FALSE(irq3());
    EXPECT_EQ(dma_get_dicr() & 0x7F000000, 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), DMA_NO_EVENT);
}

TEST_F(DmaTest, DmaStoresCarryTheInitiatorPcAndContext)
{
    static uint32_t s_pc;
    static int32_t s_depth;
    static uint32_t s_ch;
    PsxStoreWatchers w = k_psx_store_watchers_default;
    w.parity_note_write = [](uint32_t, uint32_t, uint32_t pc) {
        s_pc = pc;
        s_depth = g_dma_exec_depth;
        s_ch = g_dma_cur_ch;
    };
    const PsxStoreWatchers* old = psx_store_set_watchers(&w);
    enable_all();
    g_debug_last_store_pc = 0x80012340;
    start(6, 0x200, 2, 0);
    psx_store_set_watchers(old);
    EXPECT_EQ(s_pc, 0x80012340u);
    EXPECT_EQ(s_depth, 1);
    EXPECT_EQ(s_ch, 6u);
    EXPECT_EQ(g_dma_exec_depth, 0);
    EXPECT_EQ(g_dma_cur_ch, 0xFFFFFFFFu);
}

//---- oversized transfers --------------------------------------------------------------------------------

TEST_F(DmaTest, OversizedBlockTransferStopsTheRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enable_all();
    EXPECT_EXIT(start(4, 0x0, 0x00090000, kFromRam | kBlock), testing::ExitedWithCode(1),
                "DMA ch4 insane transfer length 0x90000 words \\(MADR=0x00000000 BCR=0x00090000 CHCR=0x01000201\\)");
    fakes().cd_sector_words = 0x80001;
    EXPECT_EXIT(start(3, 0x0, 0, 0), testing::ExitedWithCode(1), "DMA ch3 insane transfer length 0x80001");
}

TEST_F(DmaTest, OversizedCheckUsesTheCountThatMoves)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00C40000);
    // Channel 2 block mode with BS 0 moves nothing, however large BA is.
    start(2, 0x0, 0xFFFF0000, kFromRam | kBlock);
    EXPECT_TRUE(fakes().gp0.empty());
    EXPECT_EQ(chcr(2) & kStart, 0u);
    EXPECT_NE(dma_get_dicr() & (1u << 26), 0u);
    // The ordering-table clear moves BS words whatever the mode says.
    start(6, 0x400, 0xFFFF0010, kBlock);
    EXPECT_EQ(core_peek(0x400), 0x3FCu);
    EXPECT_EQ(core_peek(0x3C4), 0x00FFFFFFu);
    EXPECT_EQ(core_peek(0x3C0), 0u);
}

//---- registers --------------------------------------------------------------------------------------------

TEST_F(DmaTest, RegisterWindowReadsAndOpenBus)
{
    dma_write(MADR(3), 0x12345678);
    dma_write(BCR(3), 0x00010002);
    dma_write(DMA_REG_BASE + 0x3C, 0xFFFFFFFF);   // offset 0xC: ignored
    EXPECT_EQ(dma_read(MADR(3)), 0x12345678u);
    EXPECT_EQ(dma_read(BCR(3)), 0x00010002u);
    EXPECT_EQ(dma_read(DMA_REG_BASE + 0x3C), 0u);
    EXPECT_EQ(dma_read(DMA_REG_DPCR), 0x07654321u);
    const uint64_t r0 = g_io_openbus_reads, w0 = g_io_openbus_writes;
    EXPECT_EQ(dma_read(0x1F8010F8), 0u);
    EXPECT_EQ(dma_read(0x1F8010FC), 0u);
    dma_write(0x1F8010F8, 1);
    EXPECT_EQ(g_io_openbus_reads, r0 + 2);
    EXPECT_EQ(g_io_openbus_writes, w0 + 1);

    // A masked write whose lanes miss bit 24 neither starts nor cancels.
    enable_all();
    dma_write_masked(CHCR(6), kStart, 0xFFFF);
    EXPECT_EQ(chcr(6), 0u);
    dma_write(MADR(6), 0x500);
    dma_write(BCR(6), 1);
    dma_write_masked(CHCR(6), kStart, 0xFFFF0000);
    EXPECT_EQ(core_peek(0x500), 0x00FFFFFFu) << "the upper lane covers bit 24 and starts it";
}

TEST_F(DmaTest, DeliverableHorizonCountsOnlyEnabledFlags)
{
    enable_all();
    start(4, 0x8000, 0x00010002, kFromRam | kBlock);   // 96 cycles
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 96u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0xFFFFFFFF), DMA_NO_EVENT);
    dma_write(DMA_REG_DICR, 0x00900000);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0xFFFFFFFF), 96u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 96u);
}

//---- host CD-ROM writes ---------------------------------------------------------------------------------

TEST_F(DmaTest, HostCdromWriteChecksAndDelivers)
{
    const uint32_t words[3] = {0x11111111, 0x22222222, 0x33333333};
    EXPECT_FALSE(dma_host_cdrom_write(0x1002, words, 12, 5));
    EXPECT_FALSE(dma_host_cdrom_write(0x1000, words, 10, 5));
    EXPECT_FALSE(dma_host_cdrom_write(0x1000, nullptr, 12, 5));
    EXPECT_FALSE(dma_host_cdrom_write(0x1FFFFC, words, 12, 5)) << "past the end of RAM";
    EXPECT_TRUE(dma_host_cdrom_write(0x1000, nullptr, 0, 5));
    EXPECT_EQ(core_peek(0x1FFFFC), 0u);

    const uint64_t log_before = cd_dma_log_get_total();
    const uint32_t dicr = dma_get_dicr();
    EXPECT_TRUE(dma_host_cdrom_write(0x80001000, words, 12, 77));
    EXPECT_EQ(core_peek(0x1000), 0x11111111u);
    EXPECT_EQ(core_peek(0x1008), 0x33333333u);
    EXPECT_EQ(dma_get_dicr(), dicr);
    EXPECT_FALSE(irq3());
    ASSERT_EQ(cd_dma_log_get_total(), log_before + 1);
    int32_t lba;
    uint32_t addr, len;
    cd_dma_log_get_entry(log_before, &lba, &addr, &len);
    EXPECT_EQ(lba, 77);
    EXPECT_EQ(addr, 0x1000u);
    EXPECT_EQ(len, 12u);
    EXPECT_EQ(g_dma_exec_depth, 0);

    // Inside the BIOS window nothing is logged.
    EXPECT_TRUE(dma_host_cdrom_write(0x1C0000, words, 12, 77));
    EXPECT_EQ(cd_dma_log_get_total(), log_before + 1);
}

}  // namespace
