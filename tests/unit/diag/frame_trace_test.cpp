// The frame trace: configuration from the environment, the open and commit
// rules, the ring's window and the three exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "diag_test_util.h"
#include "psx_diag.h"

namespace {

// Drives the frame trace through its public calls, with time taken from this variable so that
// timestamps and ages are exact. A record is opened, given stage times, notes and a result, then
// committed; the tests read it back as a struct or through the JSON, CSV and Chrome exports. The
// fixture sets the environment, clock and recorder before each test and puts them back after it,
// since all three are shared by the whole process.
uint64_t g_now_ms;
uint64_t fake_clock(void) { return g_now_ms; }

class FrameTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("PSX_FRAME_TRACE", "1", 1);
        // A capacity left in the caller's environment would break the tests that count on the
        // default of 2048.
        unsetenv("PSX_FRAME_TRACE_CAP");
        psx_frame_trace_configure_from_env();
        psx_frame_trace_set_clock(fake_clock);
        psx_frame_trace_reset();
        g_now_ms = 1000;
    }
    void TearDown() override
    {
        unsetenv("PSX_FRAME_TRACE");
        psx_frame_trace_configure_from_env();
        psx_frame_trace_set_clock(nullptr);
        psx_frame_trace_reset();
    }
};

// An export measured first, then written into a buffer of that size.
std::string whole(size_t (*exporter)(char*, long, uint32_t), uint32_t count = 0)
{
    // A null buffer only measures. The length leaves out the terminating NUL, hence the extra byte
    // here and the resize that drops it again.
    const size_t need = exporter(nullptr, 0, count);
    std::string out(need + 1, '\0');
    EXPECT_EQ(exporter(out.data(), static_cast<long>(out.size()), count), need);
    out.resize(need);
    return out;
}

// GoogleTest runs suites whose names end in DeathTest before the others, which suits the forking
// done here.
TEST(FrameTraceCapDeathTest, CapacityIsAPowerOfTwoFrom64To4096)
{
    // A value between the limits goes up to the next power of two, so 100 gives 128. Above 4096 it
    // is cut to 4096, but below 64 it is ignored, so 63 gives the default 2048 and not 64.
    const struct { const char* why; const char* value; uint32_t cap; } cases[] = {
        {"rounded up", "100", 128},           {"clamped", "5000", 4096}, {"too small: default kept", "63", 2048},
        {"smallest", "64", 64},               {"hex", "0x100", 256},     {"not a number", "lots", 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets its own process, so the capacity set by one cannot carry over into the
        // next.
        DIAG_IN_CHILD({
            setenv("PSX_FRAME_TRACE_CAP", c.value, 1);
            psx_frame_trace_configure_from_env();
            EXPECT_EQ(psx_frame_trace_capacity(), c.cap);
        });
    }
}

TEST_F(FrameTrace, DisabledRecordsNothing)
{
    unsetenv("PSX_FRAME_TRACE");
    psx_frame_trace_configure_from_env();
    EXPECT_EQ(psx_frame_trace_enabled(), 0);
    EXPECT_EQ(psx_frame_trace_open(), 0);
    // With no record open, the add and the commit must both do nothing.
    psx_frame_trace_add(0, 500);
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
    EXPECT_EQ(whole(psx_frame_trace_to_json),
              "{\"enabled\":0,\"capacity\":2048,\"count\":0,\"dropped\":0,\"missing\":0,\"runtime\":\"\","
              "\"target_period_us\":0,\"records\":[]}");
    psx_frame_trace_set_enabled(1);   // overrides the environment
    EXPECT_EQ(psx_frame_trace_open(), 1);
}

TEST_F(FrameTrace, OpenAndCommitRules)
{
    ASSERT_EQ(psx_frame_trace_open(), 1);
    // Together with the 100 added below, stage 3 gets 350.9 and must read back as 350: times for
    // one stage add up, and the fraction is dropped, not rounded.
    psx_frame_trace_add(3, 250.9);
    psx_frame_trace_note("first");
    EXPECT_EQ(psx_frame_trace_open(), 0);   // a second open leaves the record alone
    psx_frame_trace_add(3, 100);
    // The failing eye of -4 reads back as -1, and with no failure text the record is flagged as
    // published only.
    psx_frame_trace_result(1, 77, -4, nullptr);
    psx_frame_trace_commit();

    g_now_ms = 900;   // the clock goes backwards: the highest open time repeats
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_commit();   // no stage, not shed: missing, flag 128

    g_now_ms = 1040;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_attempt(9, 2, 30);   // shed: not missing though stage-less
    psx_frame_trace_result(0, 0, 1, "eye failed: \"left\"");
    psx_frame_trace_commit();

    PsxFrameTraceRecord r[4];
    // The array has room for four, so a count of three comes from the recorder and not from the
    // limit.
    ASSERT_EQ(psx_frame_trace_read(r, 4), 3u);
    EXPECT_EQ(r[0].seq, 1u);
    EXPECT_EQ(r[0].stages[3], 350u);
    EXPECT_STREQ(r[0].note, "first");
    EXPECT_EQ(r[0].eye_failed, -1);
    EXPECT_EQ(r[0].source, 1u);
    EXPECT_EQ(r[0].flags, PSX_FRAME_TRACE_PUBLISHED);
    EXPECT_EQ(r[1].open_ms, 1000u);
    EXPECT_EQ(r[1].flags, PSX_FRAME_TRACE_NO_TELEMETRY);
    EXPECT_EQ(r[1].pair_age_ms, 0u);
    EXPECT_EQ(r[2].flags, PSX_FRAME_TRACE_SHED | PSX_FRAME_TRACE_STALE | PSX_FRAME_TRACE_FAILED);
    // Opened at 1040, with the earlier records at 1000, which makes the age 40 ms.
    EXPECT_EQ(r[2].pair_age_ms, 40u);
    EXPECT_EQ(r[2].shed_ms, 30u);
    EXPECT_STREQ(r[2].failure, "eye failed: \"left\"");
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
    char names[96];
    psx_frame_trace_flag_names(r[2].flags, names, sizeof names);
    EXPECT_STREQ(names, "stale|shed|failed");
    EXPECT_STREQ(psx_frame_trace_stage_name(28), "game_select");
    // Stage 28 is the last one with a name; a number past it gives "?" instead of reading beyond
    // the table.
    EXPECT_STREQ(psx_frame_trace_stage_name(29), "?");
}

TEST_F(FrameTrace, RingKeepsTheNewestAndEveryExportStartsThere)
{
    for (int i = 0; i < 3000; i++) {
        ASSERT_EQ(psx_frame_trace_open(), 1);
        psx_frame_trace_add(1, 10);
        psx_frame_trace_commit();
    }
    EXPECT_EQ(psx_frame_trace_committed(), 3000u);
    // The ring holds 2048 records, so 3000 - 2048 = 952 are lost and the oldest one left has
    // sequence number 953. All three exports must start at that record.
    EXPECT_EQ(psx_frame_trace_dropped(), 952u);
    const std::string json = whole(psx_frame_trace_to_json);
    EXPECT_NE(json.find("\"dropped\":952,"), std::string::npos);
    EXPECT_NE(json.find("\"records\":[{\"seq\":953,"), std::string::npos);
    const std::string csv = whole(psx_frame_trace_to_csv);
    EXPECT_NE(csv.find("failure,note\n953,"), std::string::npos);
    const std::string chrome = whole(psx_frame_trace_to_chrome_json);
    // The Chrome format counts in microseconds, so the open time of 1000 ms becomes 1000000.
    EXPECT_NE(chrome.find("{\"traceEvents\":[{\"name\":\"pair_total\",\"ph\":\"X\",\"ts\":1000000,\"dur\":10,"
                          "\"pid\":1,\"tid\":1,\"args\":{\"seq\":953,"),
              std::string::npos);
    // A count asks for the newest few.
    EXPECT_NE(whole(psx_frame_trace_to_json, 2).find("\"records\":[{\"seq\":2999,"), std::string::npos);

    // A short buffer holds a prefix and the length still counts the whole.
    char small[64];
    // 64 bytes hold 63 characters and the NUL, yet the return value is still the full length.
    EXPECT_EQ(psx_frame_trace_to_json(small, sizeof small, 0), json.size());
    EXPECT_EQ(std::string(small), json.substr(0, sizeof small - 1));
    // A real buffer with no room returns 0, unlike the null buffer that whole() uses to measure.
    EXPECT_EQ(psx_frame_trace_to_json(small, 0, 0), 0u);
    EXPECT_EQ(psx_frame_trace_to_json(small, -1, 0), 0u);
}

TEST_F(FrameTrace, ZeroStageTakesNoTimeAndEmitsNoEvent)
{
    g_now_ms = 5;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    // Stages are laid end to end from the open time: stage 0 starts at 5000 and lasts 100, so
    // stage 2 starts at 5100. Stage 1, pair_total, got no time and must neither shift the next
    // event nor appear itself.
    psx_frame_trace_add(0, 100);
    psx_frame_trace_add(2, 50);
    psx_frame_trace_commit();
    const std::string chrome = whole(psx_frame_trace_to_chrome_json);
    EXPECT_NE(chrome.find("{\"name\":\"guest_sim\",\"ph\":\"X\",\"ts\":5000,\"dur\":100,"), std::string::npos);
    EXPECT_NE(chrome.find(",{\"name\":\"eye_begin_l\",\"ph\":\"X\",\"ts\":5100,\"dur\":50,"), std::string::npos);
    EXPECT_EQ(chrome.find("pair_total"), std::string::npos);
}

TEST_F(FrameTrace, TextsSurviveEveryExport)
{
    // Without Python the helpers return "no python3", which would fail the comparisons below, so
    // the test is skipped first.
    DIAG_REQUIRE_PYTHON();
    psx_frame_trace_session("gl \"stereo\"\\path", 16667);
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 1);
    // Quotes and a line break are what each format must escape. JSON gives the line break back
    // unchanged, while CSV turns it into a space and so keeps the record on one line.
    psx_frame_trace_note("say \"hi\"\nnow");
    psx_frame_trace_result(0, 3, 0, "bad\\eye");
    psx_frame_trace_commit();
    DiagTempDir dir;
    const std::string json_path = dir.file("trace.json"), csv_path = dir.file("trace.csv");
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // Python opens the file.
        std::ofstream(json_path) << whole(psx_frame_trace_to_json);
        std::ofstream(csv_path) << whole(psx_frame_trace_to_csv);
    }
    EXPECT_EQ(diag_check_json(json_path, {"runtime=gl \"stereo\"\\path", "records.0.note=say \"hi\"\nnow",
                                          "records.0.failure=bad\\eye", "target_period_us=16667"}),
              "");
    // Python's csv module undoes the quoting. Two rows of equal length, header and record, show
    // that no quote or line break in the texts split a field or a row.
    EXPECT_EQ(diag_python("import csv,sys\n"
                          "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                          "assert len(rows) == 2, rows\n"
                          "h, r = rows\n"
                          "assert len(h) == len(r), (len(h), len(r))\n"
                          "assert r[h.index('note')] == 'say \"hi\" now', r\n"
                          "assert r[h.index('failure')] == 'bad\\\\eye', r\n"
                          "assert r[h.index('flags')] == 'stale|failed', r\n",
                          csv_path),
              "");
}

}  // namespace
