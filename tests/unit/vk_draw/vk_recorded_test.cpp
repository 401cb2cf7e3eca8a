// vk_recorded_test.cpp - recorded call streams (psx-harness --record-calls)
// replayed into the software and the Vulkan renderer, judged by the
// comparator's classes.
//
// With VANDROSEL_RECORDED_CALLS naming a recording (peer-vk.recorded.* makes
// one of a peer program with the harness) the test replays that file at the
// class VANDROSEL_RECORDED_CLASS (exact, edge or lsb; lsb when unset);
// otherwise it records the shared scene of every primitive kind through the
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

#include "harness_calls.h"
#include "vk_test_support.h"
#include "vk_vs_sw.h"

namespace {

std::vector<uint8_t> read_file(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class VkRecordedVsSw : public VkHarness, public ::testing::WithParamInterface<int32_t> {};

TEST_P(VkRecordedVsSw, ARecordedStreamReplaysIntoBothRenderers)
{
    ASSERT_EQ(bring_up(GetParam()), 1);
    std::string path, name = "vk_recorded_scene";
    GlSwClass cls = GlSwClass::lsb;
    const char* env = std::getenv("VANDROSEL_RECORDED_CALLS");
    if (env != nullptr && env[0] != '\0') {
        path = env;
        name = "vk_recorded_file";
        if (const char* c = std::getenv("VANDROSEL_RECORDED_CLASS")) {
            if (std::strcmp(c, "exact") == 0) cls = GlSwClass::exact;
            else if (std::strcmp(c, "edge") == 0) cls = GlSwClass::edge;
        }
    } else {
        const char* d = std::getenv("TMPDIR");
        path = std::string(d != nullptr && d[0] != '\0' ? d : "/tmp") + "/vk_recorded_scene.calls." +
               std::to_string(getpid());
        vram_streams_recorded_scene(*harness_calls_begin(&SW_BACKEND));
        char err[256] = "";
        ASSERT_TRUE(harness_calls_write(path.c_str(), err, sizeof err)) << err;
    }
    const std::vector<uint8_t> bytes = read_file(path.c_str());
    if (name == "vk_recorded_scene") std::remove(path.c_str());
    std::vector<HarnessCall> calls;
    std::vector<uint16_t> pixels;
    char err[256] = "";
    ASSERT_TRUE(harness_calls_parse(bytes.data(), bytes.size(), &calls, &pixels, err, sizeof err))
        << path << ": " << err;
    ASSERT_FALSE(calls.empty()) << path;
    const VkSwRun run = vk_vs_sw_run([&](const GpuRenderBackend& b) { harness_calls_replay(calls, pixels, b); });
    name += "_" + std::to_string(GetParam()) + "x";
    if (env != nullptr && env[0] != '\0') {
        EXPECT_TRUE(vk_vs_sw_check(run, cls, name.c_str())) << calls.size() << " calls from " << path;
        return;
    }
    // The scene's modulated sprite: the Vulkan textured program modulates c / 31
    // by m / 255 x 2 in floating point, software by the modulation's top five
    // bits, up to 2 steps apart. The rest meets lsb.
    EXPECT_FALSE(vk_vs_sw_check(run, cls, name.c_str())) << "the modulation known miss no longer holds";
    EXPECT_TRUE(vk_vs_sw_check_near(run, cls, 2, name.c_str())) << calls.size() << " calls";
}

INSTANTIATE_TEST_SUITE_P(Scales, VkRecordedVsSw, ::testing::Values(1, 4));

}  // namespace
