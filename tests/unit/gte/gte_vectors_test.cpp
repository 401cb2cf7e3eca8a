// gte_vectors_test.cpp - the ps1-tests GTE fuzz vectors: 1,150 cases of 64
// registers in, one command (none in the last section, which checks the
// write and read rules) and 64 registers out, recorded on a console.
//
// Each case runs on a fresh context: MTC2 0..31 and CTC2 0..31 with the
// logged inputs, the command word cmd | lm<<10 | tx<<13 | vx<<15 | mx<<17 |
// sf<<19, then MFC2 0..31 and CFC2 0..31 must read back the logged outputs.
// The log is read in place (VANDROSEL_TESTSUITES, else ../shared/testsuites
// beside the source tree); the tests skip when it is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gte_fakes.h"
#include "psx_cpu.h"
#include "psx_gte.h"

namespace {

struct Vector {
    int         test = 0;           // "Test N" of the log
    bool        has_command = false;
    uint32_t    command = 0;
    uint32_t    in[64] = {}, out[64] = {};
};

struct Section {
    std::string         name;       // "RTPS", ..., "write_read_rules"
    std::vector<Vector> cases;
};

std::string log_path()
{
    const char* env = std::getenv("VANDROSEL_TESTSUITES");
    const std::string base = env && *env ? env : std::string(VANDROSEL_SOURCE_DIR) + "/../shared/testsuites";
    return base + "/ps1-tests/gte-fuzz/gte_valid_0xc0ffee_50.log";
}

// "GTE 0x01 RTPS (sf=0, lm=1, tx=2, vx=1, mx=0)" -> the command word.
bool parse_command(const std::string& l, uint32_t* word)
{
    unsigned cmd, sf, lm, tx, vx, mx;
    char name[32];
    if (std::sscanf(l.c_str(), "GTE 0x%x %31s (sf=%u, lm=%u, tx=%u, vx=%u, mx=%u)", &cmd, name, &sf, &lm, &tx, &vx,
                    &mx) != 7)
        return false;
    *word = cmd | lm << 10 | tx << 13 | vx << 15 | mx << 17 | sf << 19;
    return true;
}

// Sections in log order; empty when the file is missing or malformed.
const std::vector<Section>& sections()
{
    static const std::vector<Section> all = [] {
        std::vector<Section> out;
        std::ifstream f(log_path());
        Vector* cur = nullptr;
        for (std::string l; std::getline(f, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            unsigned num, reg, value;
            char name[32];
            if (std::sscanf(l.c_str(), "-------------- GTE 0x%x %31s", &num, name) == 2) {
                out.push_back({num == 0x40 ? "write_read_rules" : name, {}});
            } else if (std::sscanf(l.c_str(), "Test %u", &num) == 1 && !out.empty()) {
                out.back().cases.push_back({});
                cur = &out.back().cases.back();
                cur->test = static_cast<int>(num);
            } else if (cur && std::sscanf(l.c_str(), "> r[%u] = 0x%x", &reg, &value) == 2 && reg < 64) {
                cur->in[reg] = value;
            } else if (cur && std::sscanf(l.c_str(), "< r[%u] = 0x%x", &reg, &value) == 2 && reg < 64) {
                cur->out[reg] = value;
            } else if (cur && l.rfind("GTE 0x", 0) == 0) {
                cur->has_command = parse_command(l, &cur->command);
            }
        }
        return out;
    }();
    return all;
}

const char* kSections[] = {"RTPS", "NCLIP", "OP", "DPCS", "INTPL", "MVMVA", "NCDS", "CDP", "NCDT", "NCCS", "CC",
                           "NCS", "NCT", "SQR", "DCPL", "DPCT", "AVSZ3", "AVSZ4", "RTPT", "GPF", "GPL", "NCCT",
                           "write_read_rules"};

class GteVectors : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { gte_test_reset(); }
};

TEST_P(GteVectors, RegistersReadBackAsRecorded)
{
    const Section* section = nullptr;
    for (const Section& s : sections())
        if (s.name == GetParam()) section = &s;
    if (!section) GTEST_SKIP() << "GTE fuzz vectors not found at " << log_path() << " (set VANDROSEL_TESTSUITES)";
    ASSERT_EQ(section->cases.size(), 50u);

    int failed = 0;
    for (const Vector& v : section->cases) {
        ASSERT_EQ(v.has_command, section->name != "write_read_rules") << "Test " << v.test;
        CPUState ctx;
        std::memset(&ctx, 0, sizeof ctx);
        for (uint32_t r = 0; r < 32; r++) gte_write_data(&ctx, r, v.in[r]);
        for (uint32_t r = 0; r < 32; r++) gte_write_ctrl(&ctx, r, v.in[32 + r]);
        if (v.has_command) psx_hle_gte_execute(&ctx, v.command);
        std::string diff;
        for (uint32_t r = 0; r < 64; r++) {
            const uint32_t got = r < 32 ? gte_read_data(&ctx, r) : gte_read_ctrl(&ctx, r - 32);
            if (got == v.out[r]) continue;
            char line[96];
            std::snprintf(line, sizeof line, " r[%u] got %08X want %08X", r, got, v.out[r]);
            diff += line;
        }
        if (!diff.empty() && ++failed <= 8)
            ADD_FAILURE() << "Test " << v.test << " (command " << std::hex << v.command << "):" << diff;
    }
    EXPECT_EQ(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(FuzzLog, GteVectors, ::testing::ValuesIn(kSections),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
