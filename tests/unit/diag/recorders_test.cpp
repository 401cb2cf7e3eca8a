// The always-on recorders: the event ring and its dumps, the parity and
// device traces with their arming from the environment, the GPU timeline
// and the memory-card recorders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "diag_test_util.h"
#include "psx_cpu.h"
#include "psx_diag.h"

namespace {

//---- event ring ----------------------------------------------------------------------------------
class EventRing : public ::testing::Test {
protected:
    // The ring is shared by the whole process, so each test empties it first; clearing also
    // restarts the sequence numbers at 0, which the expected seq values rely on.
    void SetUp() override { event_ring_clear(); }
};

// The loop makes 65,537 records with seq 0 to 65536, one more than the ring holds. Record 0 is
// lost, so element 0 of the dump is seq 1 and element 65535 is seq 65536.
TEST_F(EventRing, FileDumpHoldsTheNewest65536FromSeqOne)
{
    DIAG_REQUIRE_PYTHON();
    DiagTempDir dir;
    const std::string path = dir.file("event_ring.json");
    ASSERT_EQ(event_ring_dump_file(path.c_str()), 0);
    EXPECT_EQ(diag_read_file(path), "[]\n");
    // The loop counter is stored as aux, so aux and seq must agree in the dump: the oldest
    // survivor carries 1 in both.
    for (int i = 0; i < 65537; i++) event_ring_record_aux(PSX_EV_ENQ, i & 0xFF, i);
    ASSERT_EQ(event_ring_dump_file(path.c_str()), 65536);
    EXPECT_EQ(diag_check_json(path, {"0.seq=1", "0.aux=0x00000001", "0.kind=ENQ", "0.mode=STATIC",
                                     "65535.seq=65536", "65536!"}),
              "");
    // A path that cannot be opened gives -1, which callers can tell from the 0 of an empty ring,
    // where a file holding an empty array is still written.
    EXPECT_EQ(event_ring_dump_file("/nonexistent-dir/event_ring.json"), -1);
}

TEST_F(EventRing, BufferDumpAlwaysClosesItsObject)
{
    DIAG_REQUIRE_PYTHON();
    DiagTempDir dir;
    std::vector<char> big(300 * 512);
    // Dumps at most n records into the first size bytes of the buffer, then copies just the
    // returned length to a file, because the JSON checker takes a path.
    auto dump = [&](int size, int n) {
        const int len = event_ring_dump_json(big.data(), size, n);
        const std::string text(big.data(), static_cast<size_t>(len));
        const std::string path = dir.file("dump.json");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    };
    EXPECT_EQ(diag_check_json(dump(700, 10), {"total=0", "events=[]"}), "");
    event_ring_record(PSX_EV_IRQ_DELIVER, 3);
    // Kind 11 has no name of its own; the last check of this test expects it to be printed as
    // NONE.
    event_ring_record(11, 0);
    for (int i = 0; i < 400; i++) event_ring_record(PSX_EV_DEQ, 1);
    // A count of 0 asks for the default of 256 records. With 402 recorded, seq 146 to 401 are
    // dumped, so index 255 is seq 401 and index 256 does not exist.
    EXPECT_EQ(diag_check_json(dump(static_cast<int>(big.size()), 0), {"total=402", "events.255.seq=401", "events.256!"}),
              "");
    // A small buffer holds fewer records but a closed object.
    EXPECT_EQ(diag_check_json(dump(1400, 100), {"total=402", "events.0.seq=302", "events.1.seq=303", "events.99!"}), "");
    // Without this clear the two records below would not be seq 0 and 1 at the front, and the 400
    // DEQ records would remain in the total.
    event_ring_clear();
    event_ring_record(PSX_EV_IRQ_DELIVER, 3);
    event_ring_record(11, 0);
    EXPECT_EQ(diag_check_json(dump(2000, 2), {"events.0.kind=IRQ_DELIVER", "events.0.detail=3",
                                              "events.0.aux=0x00000000", "events.1.kind=NONE"}),
              "");
}

//---- parity and device traces --------------------------------------------------------------------
// Guest words of the reader: the process block at 0x108 names the current thread.
uint32_t g_words[0x200];
// The mask drops the segment bits and keeps the index within the 0x200 words, so 0x80000108 and
// 0x108 read the same word.
uint32_t read_word(CPUState*, uint32_t address) { return g_words[(address & 0x7FC) / 4]; }

class ParityTrace : public ::testing::Test {
protected:
    // Configures with no thread filter (first argument 0), a trigger pc of 0x80012345, a saved-pc
    // offset of 0x88 in the thread block and two watched words. Tests that need other settings
    // call the configuration again.
    void SetUp() override
    {
        std::memset(g_words, 0, sizeof g_words);
        g_words[0x108 / 4] = 0x200;   // process block at 0x200 ...
        g_words[0x200 / 4] = 0x300;   // ... whose first word is the current thread 0x300
        const uint32_t watch[2] = {0x80000040, 0x80000080};
        parity_trace_config(0, 0x80012345, 0x88, 0, watch, 2);
        parity_trace_reset();
        parity_trace_arm(1);
    }
    // The trace is process-wide state; left armed, it would go on recording during later tests.
    void TearDown() override
    {
        parity_trace_arm(0);
        parity_trace_reset();
    }
};

TEST_F(ParityTrace, StoresOverlappingAWatchedWordUpdateItsLastWriter)
{
    g_words[0x40 / 4] = 0x11112222;
    parity_trace_note_write(0x00000042, 1, 0x80010010);   // the third byte of the word
    // The store covers 0x7C to 0x7F and the watched word begins at 0x80, so the ranges touch
    // without overlapping and the writer of the second word stays 0.
    parity_trace_note_write(0x0000007C, 4, 0x80010020);   // ends exactly at the second word's first byte
    // The record is what looks up the current thread, through the reader: 0x108 gives 0x200, and
    // the word there gives 0x300.
    parity_trace_record(0, 0x80015000, 1, 2, 0x80015000, read_word, nullptr);
    PsxParityRecord r[2];
    ASSERT_EQ(parity_trace_get(r, 2), 1u);
    EXPECT_EQ(r[0].cur_tcb, 0x300u);
    EXPECT_EQ(r[0].w[0], 0x11112222u);
    EXPECT_EQ(r[0].wwpc[0], 0x80010010u);
    EXPECT_EQ(r[0].wwt[0], 0u);   // no transition had named a thread when it was stored
    EXPECT_EQ(r[0].wwpc[1], 0u);
    EXPECT_STREQ(parity_kind_str(r[0].kind), "dispatch");
}

TEST_F(ParityTrace, AWatchedThreadFiltersAndTheTriggerFreezes)
{
    const uint32_t watch[1] = {0x80000040};
    // Replaces the settings of the fixture: now just transitions made while thread 0x400 is
    // current are kept. Others are not even counted in the total.
    parity_trace_config(0x400, 0x80012345, 0x88, 0, watch, 1);
    parity_trace_record(0, 0x80015000, 0, 0, 0x80015000, read_word, nullptr);   // thread 0x300 is current
    EXPECT_EQ(parity_trace_total(), 0u);
    g_words[0x200 / 4] = 0x400;
    g_words[(0x400 + 0x88) / 4] = 0x8001ABCD;
    // The kind passed is the same 0 as for a plain dispatch; matching the trigger pc turns it into
    // "trigger". The triggering record is itself stored, with epc read from 0x400 + 0x88, before
    // the trace freezes.
    parity_trace_record(0, 0x80012345, 0, 0, 0x80012345, read_word, nullptr);
    ASSERT_EQ(parity_trace_total(), 1u);
    EXPECT_TRUE(parity_trace_is_frozen());
    PsxParityRecord r;
    ASSERT_EQ(parity_trace_get(&r, 5), 1u);
    EXPECT_STREQ(parity_kind_str(r.kind), "trigger");
    EXPECT_EQ(r.epc, 0x8001ABCDu);
    // Once frozen, the trace ignores further transitions and watched stores, so the state at the
    // trigger survives for reading.
    parity_trace_record(0, 0x80016000, 0, 0, 0x80016000, read_word, nullptr);
    parity_trace_note_write(0x40, 4, 0x80010030);
    ASSERT_EQ(parity_trace_get(&r, 5), 1u);
    EXPECT_EQ(r.wwpc[0], 0u);
    EXPECT_EQ(parity_trace_total(), 1u);
}

// Exit code 0 when the arming left the traces as expected; the ARMED lines
// go to standard output, shown on standard error for the death test.
void arm_from_env(const char* trace, const char* watch, const char* devtrace, bool parity_on)
{
    // Variables inherited from the shell that runs the tests would change the outcome, so all
    // three are cleared before the chosen ones are set.
    unsetenv("PSX_PARITY_TRACE");
    unsetenv("PSX_PARITY_WATCH");
    unsetenv("PSX_DEVTRACE");
    if (trace) setenv("PSX_PARITY_TRACE", trace, 1);
    if (watch) setenv("PSX_PARITY_WATCH", watch, 1);
    if (devtrace) setenv("PSX_DEVTRACE", devtrace, 1);
    dup2(2, 1);
    parity_trace_arm_from_env();
    // The device trace has to be armed in every case, even when PSX_PARITY_TRACE alone is set:
    // arming parity arms it too, but not the other way round.
    std::exit(parity_trace_is_armed() == (parity_on ? 1 : 0) && device_trace_is_armed() ? 0 : 5);
}

TEST(ParityTraceDeathTest, ArmsFromTheEnvironment)
{
    // The empty item between the two commas is skipped, leaving two watched words rather than
    // three.
    EXPECT_EXIT(arm_from_env("1", "0x80001000,,0x80002000", nullptr, true), ::testing::ExitedWithCode(0),
                "parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 \\(2 watch\\)");
    // The anchors make this line the entire output, so a parity line printed as well would fail
    // the test.
    EXPECT_EXIT(arm_from_env(nullptr, nullptr, "1", false), ::testing::ExitedWithCode(0),
                "^vandrosel: device-event trace ARMED\n$");
    // Without a watch list the built-in one of six words applies.
    EXPECT_EXIT(arm_from_env("1", nullptr, nullptr, true), ::testing::ExitedWithCode(0), "\\(6 watch\\)");
}

TEST(DeviceTrace, RecordsOnlyWhileArmed)
{
    device_trace_reset();
    device_trace_note(2, 7);
    EXPECT_EQ(device_trace_total(), 0u);
    device_trace_arm(1);
    // Each record is stamped with the global frame counter, which is put back to 0 at the end for
    // the tests that follow.
    s_frame_count = 9;
    device_trace_note(2, 7);
    device_trace_arm(0);
    PsxDeviceRecord r;
    ASSERT_EQ(device_trace_get(&r, 4), 1u);
    EXPECT_EQ(r.frame, 9u);
    EXPECT_STREQ(device_source_str(r.source), "cdrom");
    EXPECT_EQ(r.detail, 7u);
    EXPECT_STREQ(device_source_str(11), "?");
    s_frame_count = 0;
}

//---- GPU timeline --------------------------------------------------------------------------------
TEST(GpuTimeline, KeepsTheNewestAndNothingWhileFrozen)
{
    // Positions count from the start of the process and the timeline is not reset here, so every
    // expectation is relative to this starting total.
    const uint64_t first = gpu_timeline_total();
    for (uint32_t i = 0; i < PSX_GPU_TIMELINE_RING + 1; i++) gpu_timeline_note(9, static_cast<int32_t>(i), 0);
    PsxGpuTimelineRecord r{};
    EXPECT_EQ(gpu_timeline_get(first, &r), 0);        // older than the newest 32,768
    // The loop wrote one record more than the ring holds, so position first is overwritten and
    // first + 1, whose a is 1, is the oldest still readable.
    ASSERT_EQ(gpu_timeline_get(first + 1, &r), 1);
    EXPECT_EQ(r.a, 1u);
    EXPECT_STREQ(gpu_timeline_kind_name(r.kind), "fill");
    gpu_timeline_set_frozen(1);
    gpu_timeline_note(1, 0, 0);
    gpu_timeline_set_frozen(0);
    EXPECT_EQ(gpu_timeline_total(), first + PSX_GPU_TIMELINE_RING + 1);
    // The total is one past the newest position, so reading at it finds nothing.
    EXPECT_EQ(gpu_timeline_get(gpu_timeline_total(), &r), 0);
}

//---- memory-card recorders -----------------------------------------------------------------------
TEST(CardRecorders, TheReadSummaryKeepsTheFirst32)
{
    card_read_summary_reset();
    uint8_t data[128];
    for (int i = 0; i < 128; i++) data[i] = static_cast<uint8_t>(i);
    // Unlike the rings, this table keeps the oldest entries: sectors 0 to 31 fill it and sector 32
    // is dropped. A null data pointer is accepted and leaves the peek bytes zero.
    for (uint16_t s = 0; s < 33; s++) card_read_summary_record(1, 'R', s, 0x5A, 128, s == 0 ? data : nullptr);
    const PsxCardReadSummary* t = nullptr;
    ASSERT_EQ(card_read_summary_get(&t), 32u);
    EXPECT_EQ(t[0].data_peek[15], 15);
    EXPECT_EQ(t[1].data_peek[0], 0);
    EXPECT_EQ(t[31].sector, 31);
    EXPECT_EQ(t[31].seq, 31u);
}

TEST(CardRecorders, TheDataWriteWatchIsOneShotAndKeyedByValue)
{
    card_data_writes_reset();
    card_data_writes_arm(0x41, 5, 3, 0);
    card_data_writes_arm(0x42, 6, 4, 1);                      // replaces the first arming
    // 0x41 belonged to the arming that was replaced, so it no longer matches.
    EXPECT_EQ(card_data_writes_check(0x1000, 0x41, 1), 0);
    EXPECT_EQ(card_data_writes_check(0x1002, 0x7742, 2), 1);  // a half-word whose low byte matches
    EXPECT_EQ(card_data_writes_check(0x1004, 0x42, 1), 0);    // disarmed by the match
    const PsxCardDataWrite* ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    ASSERT_EQ(card_data_writes_get(&ring, &total, &head), 1u);
    EXPECT_EQ(head, 1u);
    EXPECT_EQ(ring[0].addr, 0x1002u);
    // The comparison uses the low byte, but the record keeps the full half-word that was stored.
    EXPECT_EQ(ring[0].value, 0x7742u);
    EXPECT_EQ(ring[0].width, 2);
    EXPECT_EQ(ring[0].mc_state, 6);
    EXPECT_EQ(ring[0].mc_idx, 4);
    EXPECT_EQ(ring[0].slot, 1);
}

}  // namespace
