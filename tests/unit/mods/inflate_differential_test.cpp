// inflate_differential_test.cpp - the DEFLATE decoder against zlib: payloads
// compressed by zlib (every level, several strategies) and archives written
// by Python's zipfile must expand byte for byte to what went in.
//
// zlib is linked into this test only; the decoder itself never uses it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "zip_support.h"

using namespace VandroselV4;
using mods_test::json_text;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Payload i: 0 bytes to 1 MiB (sizes spread evenly on a log scale), as text,
// random bytes or long runs with repeats.
std::vector<uint8_t> payload(int i)
{
    // The seed depends on the index alone, so a failing payload can be rebuilt from the number in
    // the message, whichever shard ran it.
    std::mt19937 rng(1000 + i);
    // The exponent is uniform in 0 to 20, so small sizes are as well covered as large ones: an
    // exponent of 10 gives 1024 bytes.
    size_t size = static_cast<size_t>(std::pow(2.0, std::uniform_real_distribution<double>(0, 20)(rng)));
    // Pins both ends of the size range, which the random draw would hardly hit. Since 50 is no
    // multiple of 3, indexes 0, 50 and 100 give the empty payload to each of the three kinds.
    if (i % 50 == 0) size = 0;
    if (i % 50 == 1) size = 1 << 20;
    std::vector<uint8_t> out(size);
    static const char kWords[][8] = {"arena ", "light ", "the ", "of ", "glimmer", "fall ", "\n", "score "};
    size_t at = 0;
    switch (i % 3) {
    case 0:
        while (at < size) {
            const char* w = kWords[rng() % 8];
            for (size_t k = 0; w[k] != '\0' && at < size; k++) out[at++] = static_cast<uint8_t>(w[k]);
        }
        break;
    case 1:
        for (auto& b : out) b = static_cast<uint8_t>(rng());
        break;
    default:
        // Runs reach 300 bytes, beyond the 258 that one DEFLATE match can cover, so long runs need
        // more than one match.
        while (at < size) {
            const uint8_t v = static_cast<uint8_t>(rng() % 4);
            const size_t run = 1 + rng() % 300;
            for (size_t k = 0; k < run && at < size; k++) out[at++] = v;
        }
    }
    return out;
}

std::vector<uint8_t> zlib_deflate(const std::vector<uint8_t>& in, int level, int strategy)
{
    z_stream s{};
    // Negative window bits select raw DEFLATE with a 32 KiB window and no zlib header or trailer,
    // the form ZIP entries use.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // With room for the worst case, a single deflate call with Z_FINISH can reach the end of the
    // stream; the vector is cut to the real length afterwards.
    std::vector<uint8_t> out(deflateBound(&s, in.size()) + 16);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

}  // namespace

// 300 payloads in four shards, so that CTest runs them side by side.
class ModInflateDifferential : public ::testing::TestWithParam<int> {};

TEST_P(ModInflateDifferential, ZlibStreamsExpandExactly)
{
    static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    // The parameter is the shard's first index and the step is the shard count: shard 1 takes 1,
    // 5, 9 up to 297. Changing the number of shards means changing both this step and the range
    // below.
    for (int i = GetParam(); i < 300; i += 4) {
        const std::vector<uint8_t> in = payload(i);
        // Level and strategy run through their 50 combinations and then repeat. Payload 137 gets
        // level 7 and strategy index 13 % 5 = 3, Z_RLE.
        const int level = i % 10, strategy = kStrategies[(i / 10) % 5];
        const std::vector<uint8_t> packed = zlib_deflate(in, level, strategy);
        std::vector<uint8_t> out;
        ASSERT_TRUE(inflate_deflate(packed.data(), packed.size(), in.size(), out))
            << "payload " << i << ": " << in.size() << " bytes, level " << level << ", strategy " << strategy;
        ASSERT_TRUE(out == in) << "payload " << i;
        // The declared size must match exactly, one byte either way is refused. Empty input skips
        // the shorter case, because its size minus one would wrap to a huge number.
        if (!in.empty()) {
            EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), in.size() - 1, out)) << "declared too short, " << i;
        }
        EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), in.size() + 1, out)) << "declared too long, " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, ModInflateDifferential, ::testing::Range(0, 4));

TEST(ModInflateZipfile, PythonArchivesExpandExactly)
{
    TempDir dir;
    std::string entries;
    std::vector<std::vector<uint8_t>> contents;
    for (int i = 0; i < 12; i++) {
        // Starts with the empty and the 1 MiB payload, then takes 14, 21 and so on up to 77, which
        // still rotates through the three kinds.
        contents.push_back(payload(i < 2 ? i : 7 * i));
        const fs::path file = dir / ("p" + std::to_string(i));
        mods_test::write_file(file, std::string(contents.back().begin(), contents.back().end()));
        entries += std::string(i ? ", " : "") + "{\"name\": \"p" + std::to_string(i) + "\", \"file\": " +
                   json_text(file.string()) + ", \"method\": \"deflated\", \"level\": " + std::to_string(1 + i % 9) + "}";
    }
    // Both archives hold the same entries; the second uses data descriptors, where sizes and
    // checksum follow the data instead of standing in the local header.
    ASSERT_TRUE(mods_test::make_zip(dir, "[{\"out\": " + json_text((dir / "a.zip").string()) + ", \"entries\": [" +
                                             entries + "]}, {\"out\": " + json_text((dir / "b.zip").string()) +
                                             ", \"data_descriptor\": true, \"entries\": [" + entries + "]}]"));
    for (const char* name : {"a.zip", "b.zip"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> image = mods_test::image_of(dir / name);
        std::vector<ZipEntry> list;
        std::string err;
        ASSERT_TRUE(read_zip_directory(image, list, &err)) << err;
        ASSERT_EQ(list.size(), contents.size());
        // Entries are matched by position, so the directory must also be returned in the order in
        // which they were written.
        for (size_t i = 0; i < list.size(); i++) {
            ZipEntryData d;
            ASSERT_TRUE(read_zip_entry_data(image, list[i], d, &err)) << err;
            EXPECT_TRUE(std::vector<uint8_t>(d.data, d.data + d.size) == contents[i]) << list[i].name;
        }
    }
}
