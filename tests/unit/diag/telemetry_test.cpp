// The present cadence and the input-to-present latency ring, on timestamps
// and a counter the tests choose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/diag_internal.h"
#include "diag_test_util.h"
#include "psx_diag.h"

namespace {

//---- present cadence -----------------------------------------------------------------------------
// A new series: the reset asked here is carried out by the present at t_us,
// which records no gap of its own.
void start_series(uint64_t t_us)
{
    PsxVideoCadence c;
    psx_video_telemetry_cadence(0, 1, &c);
    psx_video_telemetry_present_at(1, t_us);
}

PsxVideoCadence cadence(uint32_t window_ms)
{
    PsxVideoCadence c;
    psx_video_telemetry_cadence(window_ms, 0, &c);
    return c;
}

TEST(PresentCadenceDeathTest, FirstPresentRecordsNoGap)
{
    DIAG_IN_CHILD({
        psx_video_telemetry_present_at(1, 1000);
        const PsxVideoCadence c = cadence(0);
        EXPECT_EQ(c.valid, 1);
        EXPECT_EQ(c.swaps, 0u);
        psx_video_telemetry_present_at(1, 3000);
        EXPECT_EQ(cadence(0).swaps, 1u);
    });
}

TEST(PresentCadence, GapsNeedALaterTimestampAndResetsDropTheFirst)
{
    start_series(1000);
    EXPECT_EQ(cadence(0).swaps, 0u);
    psx_video_telemetry_present_at(1, 1000);   // equal: no gap
    psx_video_telemetry_present_at(1, 900);    // earlier: no gap, but the new last time
    EXPECT_EQ(cadence(0).swaps, 0u);
    psx_video_telemetry_present_at(1, 2000);
    PsxVideoCadence c = cadence(0);
    ASSERT_EQ(c.swaps, 1u);
    EXPECT_EQ(c.p50_us, 1100u);
    EXPECT_EQ(c.p95_us, 1100u);   // one gap: every percentile is it
    EXPECT_EQ(c.p99_us, 1100u);
    EXPECT_EQ(c.max_us, 1100u);
    EXPECT_EQ(c.mean_us, 1100u);

    // A reset request: the statistics are still those of the old series, the
    // next present starts the new one without its own gap.
    PsxVideoCadence r;
    psx_video_telemetry_cadence(0, 1, &r);
    EXPECT_EQ(r.swaps, 1u);
    EXPECT_EQ(cadence(0).swaps, 0u);   // pending: read as empty
    psx_video_telemetry_present_at(1, 50000);
    EXPECT_EQ(cadence(0).swaps, 0u);
    psx_video_telemetry_present_at(1, 50500);
    c = cadence(0);
    ASSERT_EQ(c.swaps, 1u);
    EXPECT_EQ(c.max_us, 500u);
}

TEST(PresentCadence, FailedPresentsCountOnlyAsErrors)
{
    start_series(10000);
    PsxVideoSnapshot before, after;
    psx_video_telemetry_snapshot(&before);
    psx_video_telemetry_present_at(1, 11000);
    psx_video_telemetry_present_at(0, 11500);
    psx_video_telemetry_present_at(0, 11600);
    psx_video_telemetry_present_at(1, 12000);
    psx_video_telemetry_snapshot(&after);
    EXPECT_EQ(after.errors - before.errors, 2u);
    EXPECT_EQ(after.presents - before.presents, 2u);
    const PsxVideoCadence c = cadence(0);
    ASSERT_EQ(c.swaps, 2u);   // 1,000 and 1,000: the failures broke nothing
    EXPECT_EQ(c.max_us, 1000u);
}

TEST(PresentCadence, WindowStopsAtTheGapThatWouldCrossIt)
{
    start_series(0);
    uint64_t t = 0;
    for (uint64_t gap : {500000ull, 300000ull, 400000ull, 300000ull}) psx_video_telemetry_present_at(1, t += gap);
    // Newest first: 300,000 + 400,000 + 300,000 is exactly one second; the
    // 500,000 before them would cross it.
    PsxVideoCadence c = cadence(1000);
    ASSERT_EQ(c.swaps, 3u);
    EXPECT_DOUBLE_EQ(c.span_ms, 1000.0);
    EXPECT_DOUBLE_EQ(c.fps, 3.0);
    EXPECT_EQ(c.p50_us, 300000u);
    EXPECT_EQ(c.hitches, 0u);   // 400,000 is not longer than 1.5 x 300,000
    EXPECT_EQ(cadence(0).swaps, 4u);
}

TEST(PresentCadence, StatisticsAndJsonText)
{
    start_series(0);
    uint64_t t = 0;
    // 18 gaps of 10 ms and two of 16 ms (hitches: longer than 15 ms).
    for (int i = 0; i < 18; i++) psx_video_telemetry_present_at(1, t += 10000);
    psx_video_telemetry_present_at(1, t += 16000);
    psx_video_telemetry_present_at(1, t += 16000);
    char buf[512];
    const int n = psx_video_telemetry_cadence_json(0, 0, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
              "\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":20,\"span_ms\":212.0,\"fps\":94.34,"
              "\"mean_us\":10600,\"p50_us\":10000,\"p95_us\":16000,\"p99_us\":16000,\"max_us\":16000,\"hitches\":2");
}

TEST(PresentCadence, SnapshotCopiesTheComposition)
{
    psx_video_telemetry_compose(2, 4, 1024, 960, 1920, 1080, 1440, 1080);
    PsxVideoSnapshot s;
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.fields_valid, 1);
    EXPECT_EQ(s.path, 2);
    EXPECT_EQ(s.scale, 4);
    EXPECT_EQ(s.src_w, 1024);
    EXPECT_EQ(s.out_h, 1080);
    EXPECT_EQ(s.shown_w, 1440);
}

//---- latency ring --------------------------------------------------------------------------------
uint64_t g_ticks;   // the fake counter, one tick a microsecond
uint64_t fake_counter(void) { return g_ticks; }
uint64_t fake_frequency(void) { return 1000000; }

// One frame: input at `input`, then paced, swap begin and swap end at the
// given offsets (0 leaves that stage out).
void frame(uint64_t input, uint64_t paced, uint64_t swap_begin, uint64_t swap_end)
{
    g_ticks = input;
    latency_ring_frame_begin();
    const uint64_t at[3] = {paced, swap_begin, swap_end};
    for (int s = 0; s < 3; s++) {
        if (at[s] == 0) continue;
        g_ticks = at[s];
        latency_ring_mark(s + 1);
    }
}

std::string summary(int frames)
{
    std::vector<char> buf(8192);
    const int n = latency_ring_summary_json(buf.data(), buf.size(), frames);
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string dump(int frames, size_t size = 1 << 20)
{
    std::vector<char> buf(size);
    const int n = latency_ring_dump_json(buf.data(), buf.size(), frames);
    return std::string(buf.data(), static_cast<size_t>(n));
}

TEST(LatencyRingDeathTest, EmptyThenTwoFramesGolden)
{
    DIAG_IN_CHILD({
        latency_ring_set_clock(fake_counter, fake_frequency);
        const char* zero = "{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}";
        EXPECT_EQ(summary(0), std::string("{\"backend\":\"?\",\"present_mode\":1,\"frames\":0,\"frame_period\":") +
                                  zero + ",\"input_to_swap\":" + zero + ",\"swap_block\":" + zero +
                                  ",\"input_to_paced\":" + zero + "}");
        EXPECT_EQ(dump(0), "[]");
        latency_ring_mark(2);   // no record yet: nothing
        latency_ring_set_backend("opengl-with-a-long-name");
        latency_ring_set_present_mode(2);
        frame(1000, 1100, 1300, 1400);
        frame(2000, 2050, 2500, 2600);
        latency_ring_mark(4);   // not a stage
        EXPECT_EQ(summary(0),
                  "{\"backend\":\"opengl-with-a-l\",\"present_mode\":2,\"frames\":2,"
                  "\"frame_period\":{\"mean_us\":1000.0,\"min_us\":1000.0,\"max_us\":1000.0,\"p50_us\":1000.0,"
                  "\"p95_us\":1000.0,\"n\":1},"
                  "\"input_to_swap\":{\"mean_us\":400.0,\"min_us\":300.0,\"max_us\":500.0,\"p50_us\":500.0,"
                  "\"p95_us\":500.0,\"n\":2},"
                  "\"swap_block\":{\"mean_us\":100.0,\"min_us\":100.0,\"max_us\":100.0,\"p50_us\":100.0,"
                  "\"p95_us\":100.0,\"n\":2},"
                  "\"input_to_paced\":{\"mean_us\":75.0,\"min_us\":50.0,\"max_us\":100.0,\"p50_us\":100.0,"
                  "\"p95_us\":100.0,\"n\":2}}");
        latency_ring_set_clock(nullptr, nullptr);
    });
}

TEST(LatencyRing, FrameWithoutSwapFeedsOnlyPeriodAndPacing)
{
    latency_ring_set_clock(fake_counter, fake_frequency);
    frame(100000, 100400, 0, 0);
    frame(116000, 116300, 0, 0);
    const std::string s = summary(2);
    EXPECT_NE(s.find("\"frame_period\":{\"mean_us\":16000.0,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"input_to_swap\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,"
                     "\"p95_us\":0.0,\"n\":0}"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\"swap_block\":{\"mean_us\":0.0,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"input_to_paced\":{\"mean_us\":350.0,"), std::string::npos) << s;
    const std::string d = dump(2);
    EXPECT_NE(d.find(",\"input\":0.0,\"paced\":400.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}"), std::string::npos)
        << d;
    EXPECT_NE(d.find(",\"input\":16000.0,\"paced\":16300.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]"),
              std::string::npos)
        << d;

    // A swap stamped before the input it is measured from is left out; the
    // swap's own block still counts.
    frame(200000, 0, 199000, 199500);
    const std::string back = summary(1);
    EXPECT_NE(back.find("\"input_to_swap\":{\"mean_us\":0.0,"), std::string::npos) << back;
    EXPECT_NE(back.find("\"swap_block\":{\"mean_us\":500.0,"), std::string::npos) << back;
    latency_ring_set_clock(nullptr, nullptr);
}

TEST(LatencyRing, MoreFramesThanTheRingSkipsOverwrittenRecords)
{
    latency_ring_set_clock(fake_counter, fake_frequency);
    uint64_t t = 1000000;
    for (int i = 0; i < 5000; i++, t += 1000) frame(t, t + 100, t + 200, t + 300);
    const std::string d = dump(5000);
    ASSERT_EQ(d.substr(0, 6), "[{\"f\":");   // an element first, never a comma
    EXPECT_EQ(d.find(",,"), std::string::npos);
    size_t elements = 0;
    for (size_t p = d.find("{\"f\":"); p != std::string::npos; p = d.find("{\"f\":", p + 1)) elements++;
    EXPECT_EQ(elements, PSX_LATENCY_RING);
    EXPECT_NE(summary(5000).find("\"input_to_swap\":{\"mean_us\":200.0,\"min_us\":200.0,\"max_us\":200.0,"
                                 "\"p50_us\":200.0,\"p95_us\":200.0,\"n\":4096}"),
              std::string::npos);

    // A short buffer: the array stops at an element leaving under 128 bytes
    // and stays closed.
    const std::string cut = dump(120, 400);
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut.back(), ']');
    EXPECT_EQ(cut[cut.size() - 2], '}');
    latency_ring_set_clock(nullptr, nullptr);
}

}  // namespace
