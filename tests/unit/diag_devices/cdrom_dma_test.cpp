// The CD-ROM and DMA commands on fake rings.
#include <gtest/gtest.h>

#include <string>

#include "device_fakes.h"
#include "diag/debug_server.h"
#include "disc/cdrom_internal.h"

namespace {

// Tests search for a part of the reply so that fields they do not name may vary; a whole reply is
// compared with EXPECT_EQ.
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The fixture rebuilds g_dev before a test, so rings and totals start empty and a test fills what
// it asks about. g_cd belongs to the disc code and is not part of that reset, so a test that
// changes it has to put it back.
class CdromDmaCommands : public ::testing::Test {
protected:
    void SetUp() override { device_fakes_reset(); }
};

TEST_F(CdromDmaCommands, SectorDumpPastTheSectorStillFillsTheBlocks)
{
    // A 2048-byte sector with a mark two bytes before its end. The LBA 0x155 is expected back in
    // decimal, as 341.
    g_cd.last_sector_size = 2048;
    g_cd.last_sector_lba = 0x155;
    g_cd.last_sector_buffer[2046] = 0xAB;
    // The range is cut to the sector: offset 2046 with len 16 leaves two bytes, "ab00". Offset -5
    // becomes 0 and len 0 becomes 1, which reads the zero at the start of the buffer.
    const struct { const char* why; const char* request; const char* expect; } cases[] = {
        {"offset past the sector", "{\"id\":1,\"cmd\":\"cdrom_sector_dump\",\"offset\":3000,\"len\":16}",
         "\"last\":{\"lba\":341,\"size\":2048,"},
        {"the end of the sector", "{\"id\":1,\"cmd\":\"cdrom_sector_dump\",\"offset\":2046,\"len\":16}",
         "\"offset\":2046,\"len\":2,\"hex\":\"ab00\"}"},
        {"negative offset counts as 0", "{\"id\":1,\"cmd\":\"cdrom_sector_dump\",\"offset\":-5,\"len\":0}",
         "\"offset\":0,\"len\":1,\"hex\":\"00\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
        // The "current" block has to be there even when the requested range holds no bytes of the
        // last sector.
        EXPECT_TRUE(has(r, "\"current\":{\"available\":")) << r;
        EXPECT_TRUE(json_parses(r)) << r;
    }
    // Offset 3000 lies past byte 2047, so the range is empty but still reported, not turned into
    // an error.
    EXPECT_TRUE(has(dev_run(cases[0].request), "\"len\":0,\"hex\":\"\"}"));
    // device_fakes_reset does not touch g_cd; size 0 keeps this sector from showing up in later
    // tests.
    g_cd.last_sector_size = 0;
}

TEST_F(CdromDmaCommands, TraceWindowFiltersInsideTheLastCount)
{
    fake_cd_trace(100, 10);   // frames 0..9, ten entries each
    // The count picks the window first and the frame filter runs inside it. Count 10 takes seq 90
    // to 99, all in frame 9, so frame_hi 5 leaves nothing although frames 0 to 5 are still in the
    // ring. Count 30 takes seq 70 to 99, and frame_lo 9 leaves ten of them.
    const struct { const char* why; const char* request; const char* expect; } cases[] = {
        {"older frames outside the window", "{\"cmd\":\"cdrom_trace_dump\",\"count\":10,\"frame_hi\":5}",
         "\"entries\":[],\"emitted\":0}"},
        {"the window oldest first", "{\"cmd\":\"cdrom_trace_dump\",\"count\":3}", "\"entries\":[{\"seq\":97,\"kind\":\"write\""},
        {"frame filter inside", "{\"cmd\":\"cdrom_trace_dump\",\"count\":30,\"frame_lo\":9}", "\"emitted\":10}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r.substr(0, 300);
        EXPECT_TRUE(json_parses(r));
    }
    // The clear sets the total back to 0 but keeps the ring's slots, so the dump after it is an
    // empty list and not a missing ring.
    EXPECT_EQ(dev_run("{\"id\":7,\"cmd\":\"cdrom_trace_clear\"}"), "{\"id\":7,\"ok\":true}");
    EXPECT_EQ(dev_run("{\"id\":7,\"cmd\":\"cdrom_trace_dump\"}"),
              "{\"id\":7,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}");
}

TEST_F(CdromDmaCommands, HistoriesNewestFirstWithTheirFilters)
{
    // The getter returns null while the vector is empty, so the ring gets its full size first. The
    // total, not the vector's size, says how many slots count.
    g_dev->cd_commands.assign(CDROM_COMMAND_HISTORY_ENTRIES, PsxCdromCommandEntry{});
    for (uint64_t s = 0; s < 5; s++) {
        PsxCdromCommandEntry& e = g_dev->cd_commands[s];
        e.seq = s;
        e.frame = static_cast<uint32_t>(s);
        // The last record alone is of kind 'Q', so "queued" in the reply must come from seq 4,
        // whose command is 0x10 + 4 = 0x14.
        e.kind = s == 4 ? 'Q' : 'C';
        e.cmd = static_cast<uint8_t>(0x10 + s);
        // Two parameters are declared and one is set; the second must still be printed, as 0x00.
        e.param_count = 2;
        e.params[0] = 0x22;
        e.response_count = 1;
        e.response[0] = 0x02;
    }
    g_dev->cd_command_total = 5;
    std::string r = dev_run("{\"cmd\":\"cdrom_command_history\",\"count\":2}");
    EXPECT_TRUE(has(r, "\"entries\":[{\"seq\":4,") && has(r, "\"kind\":\"queued\",\"cmd\":\"0x14\",\"param_count\":2,"
                                                             "\"params\":[\"0x22\",\"0x00\"]"))
        << r;
    // Count 2 gives seq 4 and then seq 3, whose response closes the list.
    EXPECT_TRUE(has(r, "{\"seq\":3,") && has(r, "\"response\":[\"0x02\"]}],\"emitted\":2}")) << r;
    EXPECT_TRUE(json_parses(r));
    // Frames equal sequence numbers here, so frames 1 to 2 match two records.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"cdrom_command_history\",\"frame_lo\":1,\"frame_hi\":2}"), "\"emitted\":2}"));

    g_dev->cd_sectors.assign(CDROM_SECTOR_HISTORY_ENTRIES, PsxCdromSectorEntry{});
    const int32_t lbas[] = {16, 0x155, 17, 0x155};
    for (uint64_t s = 0; s < 4; s++) {
        g_dev->cd_sectors[s].seq = s;
        g_dev->cd_sectors[s].lba = lbas[s];
        // The kept count bounds the hex text: two bytes print as "c300", the second one being the
        // zero that was never set.
        g_dev->cd_sectors[s].kept = 2;
        g_dev->cd_sectors[s].head[0] = 0xC3;
    }
    g_dev->cd_sector_total = 4;
    r = dev_run("{\"cmd\":\"cdrom_sector_history\",\"lba\":\"0x155\"}");
    // The opening bracket before seq 3 pins the order, newest first; seq 0 and 2 have other LBAs
    // and drop out.
    EXPECT_TRUE(has(r, "[{\"seq\":3,\"lba\":341,") && has(r, "{\"seq\":1,\"lba\":341,") && has(r, "\"emitted\":2}"))
        << r;
    EXPECT_TRUE(has(r, "\"bytes_len\":2,\"hex\":\"c300\"}")) << r;
    // A bare decimal number arrives as its "0x..." text.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"cdrom_sector_history\",\"lba\":341}"), "\"emitted\":2}"));
    EXPECT_TRUE(json_parses(r));
}

TEST_F(CdromDmaCommands, CdromDmaHistoryStartsAtTheOldestKept)
{
    g_dev->dma_cd.assign(DMA_CDROM_HISTORY_ENTRIES, PsxCdromDmaHistoryEntry{});
    // The ring has wrapped: the loop writes just the records still kept, seq 808 to 8999 for 8192
    // slots. Seq 8192 lands in slot 0, so the oldest record sits in the middle of the ring.
    for (uint64_t s = 9000 - DMA_CDROM_HISTORY_ENTRIES; s < 9000; s++) {
        PsxCdromDmaHistoryEntry& e = g_dev->dma_cd[s % DMA_CDROM_HISTORY_ENTRIES];
        e.seq = s;
        e.first_count = 2;
        e.first_words[0] = 0xDEADBEEF;
    }
    g_dev->dma_cd_total = 9000;
    std::string r = dev_run("{\"cmd\":\"dma_cdrom_history\",\"count\":2}");
    EXPECT_TRUE(has(r, "\"total\":9000,\"oldest\":808,\"entries\":[{\"seq\":808,")) << r.substr(0, 200);
    // The counts bound both word lists: two first words are printed, and last_count 0 gives an
    // empty list.
    EXPECT_TRUE(has(r, "\"first_words\":[\"0xDEADBEEF\",\"0x00000000\"],\"last_words\":[]}")) << r.substr(0, 1200);
    EXPECT_TRUE(json_parses(r));
    // "newest" moves the window to the end, seq 8995 to 8999, but the records inside it still run
    // oldest first.
    r = dev_run("{\"cmd\":\"dma_cdrom_history\",\"count\":5,\"newest\":1}");
    EXPECT_TRUE(has(r, "[{\"seq\":8995,") && has(r, "{\"seq\":8999,") && has(r, "\"emitted\":5}")) << r.substr(0, 200);
}

// Full rings asked for every record: each reply stops within the dump
// limit, closed, and says "capped"; one asked for a few does not.
TEST_F(CdromDmaCommands, FullRingDumpsStopAtTheLimitAndSaySo)
{
    fake_cd_trace(200000, 1000);
    g_dev->cd_commands.assign(CDROM_COMMAND_HISTORY_ENTRIES, PsxCdromCommandEntry{});
    g_dev->cd_sectors.assign(CDROM_SECTOR_HISTORY_ENTRIES, PsxCdromSectorEntry{});
    g_dev->dma_cd.assign(DMA_CDROM_HISTORY_ENTRIES, PsxCdromDmaHistoryEntry{});
    // One loop fills three rings with the command ring's size as its bound, so the other two must
    // be at least as large. The total equals that size and nothing wraps: seq s is in slot s.
    for (uint64_t s = 0; s < CDROM_COMMAND_HISTORY_ENTRIES; s++) {
        g_dev->cd_commands[s].seq = s;
        // Long parameter, response, byte and word lists make the records large enough to reach the
        // byte limit before the count.
        g_dev->cd_commands[s].param_count = g_dev->cd_commands[s].response_count = 16;
        g_dev->cd_sectors[s].seq = s;
        g_dev->cd_sectors[s].kept = 128;
        g_dev->dma_cd[s].seq = s;
        g_dev->dma_cd[s].first_count = g_dev->dma_cd[s].last_count = 16;
    }
    g_dev->cd_command_total = g_dev->cd_sector_total = g_dev->dma_cd_total = CDROM_COMMAND_HISTORY_ENTRIES;
    // The sector history's 8,192 records fit (under 4 MiB): it ends at its count instead.
    const struct { const char* name; const char* close; } cases[] = {
        {"cdrom_trace_dump", ",\"capped\":true}"},
        {"cdrom_command_history", ",\"capped\":true}"},
        {"dma_cdrom_history", ",\"capped\":true}"},
        {"cdrom_sector_history", "\"emitted\":8192}"},
    };
    for (const auto& c : cases) {
        const char* name = c.name;
        SCOPED_TRACE(name);
        const std::string all = dev_run(std::string("{\"cmd\":\"") + name + "\",\"count\":65536}");
        EXPECT_LE(all.size(), DEBUG_SERVER_DUMP_BYTES);
        // The lower bound catches a dump that stops far too early; the sector history has to pass
        // it as well.
        EXPECT_GT(all.size(), DEBUG_SERVER_DUMP_BYTES / 2);
        // The last match must end exactly at the end of the reply, so the closing text cannot
        // merely occur somewhere inside.
        EXPECT_EQ(all.rfind(c.close), all.size() - std::string(c.close).size()) << all.substr(all.size() - 80);
        EXPECT_TRUE(json_parses(all));
        const std::string few = dev_run(std::string("{\"cmd\":\"") + name + "\",\"count\":3}");
        // The brace right after the 3 shows that a short reply carries no "capped" field.
        EXPECT_TRUE(has(few, "\"emitted\":3}")) << few.substr(few.size() - 80);
    }
}

TEST_F(CdromDmaCommands, StateRepliesParse)
{
    // These run on the empty rings left by the reset, so they check that a reply is well formed
    // with nothing to report.
    for (const char* name : {"cdrom_state", "dma_state", "dma_hold_stats", "dma_hold_ring", "dma_trace_dump",
                             "cdrom_timing_dump", "cdrom_sector_history_clear", "cdrom_command_history_clear",
                             "dma_trace_clear"}) {
        SCOPED_TRACE(name);
        const std::string r = dev_run(std::string("{\"id\":3,\"cmd\":\"") + name + "\"}");
        EXPECT_TRUE(has(r, "{\"id\":3,\"ok\":true")) << r;
        EXPECT_TRUE(json_parses(r)) << r;
    }
    const std::string r = dev_run("{\"cmd\":\"dma_state\"}");
    // The DMA controller has seven channels, 0 to 6.
    EXPECT_TRUE(has(r, "{\"ch\":6,") && !has(r, "{\"ch\":7,")) << r;
}

}  // namespace
