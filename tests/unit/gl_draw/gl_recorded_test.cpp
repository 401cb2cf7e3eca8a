// gl_recorded_test.cpp - recorded call streams (psx-harness --record-calls):
// the reader's checks, and a recording replayed into the software and the
// OpenGL renderer, judged by the GL-against-software classes.
//
// With VANDROSEL_RECORDED_CALLS naming a recording (peer-gl.recorded.* makes
// one of a peer program with the harness) the replay test replays that file
// at the class VANDROSEL_RECORDED_CLASS (exact, edge or lsb; lsb when unset);
// otherwise it records a stream of every primitive kind here, through the
// recording table in front of the software renderer, and replays that.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "gl_vs_sw.h"
#include "harness_calls.h"

namespace {

std::vector<uint8_t> read_file(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string temp_path(const char* name)
{
    const char* d = std::getenv("TMPDIR");
    return std::string(d != nullptr && d[0] != '\0' ? d : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

class GlRecordedVsSw : public GlHarness, public ::testing::WithParamInterface<int32_t> {};

TEST_P(GlRecordedVsSw, ARecordedStreamReplaysIntoBothRenderers)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    std::string path;
    // Rectangles exact, the triangle and the line at their edges, the
    // modulated sprite within the modulation rules' step.
    GlSwClass cls = GlSwClass::lsb;
    std::string name = "gl_recorded_scene";
    if (const char* env = std::getenv("VANDROSEL_RECORDED_CALLS"); env != nullptr && env[0] != '\0') {
        path = env;
        name = "gl_recorded_file";
        cls = GlSwClass::lsb;
        if (const char* c = std::getenv("VANDROSEL_RECORDED_CLASS")) {
            if (std::strcmp(c, "exact") == 0) cls = GlSwClass::exact;
            else if (std::strcmp(c, "edge") == 0) cls = GlSwClass::edge;
        }
    } else {
        // Recorded in front of the software renderer, as the harness does.
        path = temp_path("gl_recorded_scene.calls");
        const GpuRenderBackend* rec = harness_calls_begin(&SW_BACKEND);
        vram_streams_recorded_scene(*rec);
        EXPECT_GT(harness_calls_count(), 20u);
        char err[256] = "";
        ASSERT_TRUE(harness_calls_write(path.c_str(), err, sizeof err)) << err;
    }
    const std::vector<uint8_t> bytes = read_file(path.c_str());
    if (name == "gl_recorded_scene") std::remove(path.c_str());
    std::vector<HarnessCall> calls;
    std::vector<uint16_t> pixels;
    char err[256] = "";
    ASSERT_TRUE(harness_calls_parse(bytes.data(), bytes.size(), &calls, &pixels, err, sizeof err))
        << path << ": " << err;
    ASSERT_FALSE(calls.empty()) << path;
    const GlSwRun run =
        gl_vs_sw_run([&](const GpuRenderBackend& b) { harness_calls_replay(calls, pixels, b); });
    name += "_" + std::to_string(GetParam()) + "x";
    EXPECT_TRUE(gl_vs_sw_check(run, cls, name.c_str())) << calls.size() << " calls from " << path;
    EXPECT_EQ(gl_test_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlRecordedVsSw, ::testing::Values(1, 4));

// A recording the reader refuses leaves what it was given untouched.
TEST(GlRecordedFormat, TheReaderRefusesDamagedRecordings)
{
    std::vector<uint16_t> px(4, 0x1234);
    const std::string path = temp_path("gl_recorded_format.calls");
    {
        const GpuRenderBackend* rec = harness_calls_begin(&SW_BACKEND);
        rec->draw_flat_rect(1, 2, 3, 4, 0x7FFF);
        rec->vram_transfer_in(0, 0, 2, 2, px.data());
        char err[256];
        ASSERT_TRUE(harness_calls_write(path.c_str(), err, sizeof err)) << err;
    }
    const std::vector<uint8_t> good = read_file(path.c_str());
    std::remove(path.c_str());
    ASSERT_EQ(good.size(), 8u + 2 + 20 + 2 + 16 + 8);
    const size_t up = 8 + 22;   // the upload record's first byte
    const struct {
        const char* why;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"wrong magic", [&] { auto b = good; b[7] = '2'; return b; }(), "GRCALLS1"},
        {"a query slot", [&] { auto b = good; b[8] = 3; b[9] = 0; b.resize(10); return b; }(), "slot 3"},
        {"an argument count off by one", [&] { auto b = good; b[9] = 4; return b; }(), "slot 19 with 4"},
        {"a record cut inside its arguments", [&] { auto b = good; b.resize(8 + 2 + 7); return b; }(), "cut off"},
        {"an upload of zero columns", [&] { auto b = good; b[up + 2 + 8] = 0; return b; }(), "uploads 0 x 2"},
        {"an upload wider than VRAM", [&] { auto b = good; b[up + 2 + 8] = 0x01; b[up + 2 + 9] = 0x04; return b; }(),
         "uploads 1025 x 2"},
        {"an upload whose pixels are cut off", [&] { auto b = good; b.pop_back(); return b; }(), "pixels are cut off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<HarnessCall> calls(1);
        calls[0].slot = 99;
        std::vector<uint16_t> pixels(3, 7);
        char err[256] = "";
        EXPECT_FALSE(harness_calls_parse(c.bytes.data(), c.bytes.size(), &calls, &pixels, err, sizeof err));
        EXPECT_NE(std::strstr(err, c.says), nullptr) << err;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].slot, 99);
        EXPECT_EQ(pixels, std::vector<uint16_t>(3, 7));
    }
    std::vector<HarnessCall> calls;
    std::vector<uint16_t> pixels;
    char err[256] = "";
    ASSERT_TRUE(harness_calls_parse(good.data(), good.size(), &calls, &pixels, err, sizeof err)) << err;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, 19);
    EXPECT_EQ(calls[0].a[4], 0x7FFF);
    EXPECT_EQ(calls[1].slot, 28);
    EXPECT_EQ(pixels, px);
}

}  // namespace
