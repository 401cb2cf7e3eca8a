// manifest_mutation_test.cpp - read_manifest over damaged copies of a manifest
// that uses every table: byte flips and truncations either read or fail with
// the "<path>: " text, and nothing escapes the reader.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "manifest_builder.h"

using namespace VandroselV4;
using mods_test::ManifestBuilder;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

// A manifest touching every table the reader knows.
std::string full_manifest()
{
    ManifestBuilder m;
    m.set("author", "\"Ann\"").set("description", "\"All tables\"").set("license", "\"MIT\"");
    m.set("source_url", "\"https://example.org\"").set("channel", "\"stable\"").set("prepare", "\"prep\"");
    m.set("conflicts", "[\"other\"]");
    m.add("author_link", "name = \"Site\"\nurl = \"https://example.org/ann\"");
    m.add("dependency", "id = \"base\"\nversion = \"^1.0.0\"");
    m.feature("f", "default_enabled = true\nquick = true\nvsync = \"off\"\nchannel = \"experimental\"");
    m.feature("g", "group = \"Extra\"");
    m.bool_option("f", "on", "default = \"true\"");
    m.int_option("f", "n", 0, 100, 50, "step = 10\ndisabled_by = \"on\"");
    m.add("option", "feature = \"g\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
                    "choice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]");
    m.add("resource", "feature = \"f\"\nid = \"disc\"\nlabel = \"Disc\"\nformat = \"psx-disc\"\nsize = 2352\n"
                      "sha256 = \"" + std::string(64, 'c') + "\"");
    m.add("resource", "feature = \"g\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\ndefault = \"data\"");
    m.add("resource", "feature = \"g\"\nid = \"in\"\nlabel = \"In\"\ninput_only = true\nshared_source = \"src\"");
    return m.text();
}

}  // namespace

// 2,000 copies in four shards of 500, so that CTest can run them side by
// side (toml11 is slow without optimisation, as in the sanitizer build).
class ModManifestMutation : public ::testing::TestWithParam<int> {};

TEST_P(ModManifestMutation, DamagedCopiesNeverEscapeTheReader)
{
    TempDir dir;
    const std::string base = full_manifest();
    {
        const auto r = mods_test::read_manifest_text(dir, base);
        ASSERT_TRUE(r.ok) << r.error << "\n" << base;
    }
    const fs::path path = dir / "m" / "manifest.toml";
    const std::string prefix = path.string() + ": ";
    std::mt19937 rng(0x5eed + GetParam());
    int failed = 0;
    for (int i = 0; i < 500; i++) {
        std::string text = base;
        if (i % 2 == 0) {
            const int flips = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < flips; k++)
                text[rng() % text.size()] ^= static_cast<char>(1 + rng() % 255);
        } else {
            text.resize(rng() % text.size());
        }
        mods_test::write_file(path, text);
        ModPackage p;
        std::string err = "untouched";
        bool ok = false;
        EXPECT_NO_THROW(ok = ModPackageManager::read_manifest(path, p, &err)) << i;
        if (ok) {
            EXPECT_EQ(err, "untouched") << i;
            continue;
        }
        failed++;
        ASSERT_EQ(err.rfind(prefix, 0), 0u) << "copy " << i << ": " << err;
        EXPECT_GT(err.size(), prefix.size()) << i;
    }
    EXPECT_GT(failed, 250) << "most damaged copies must be refused";
}

INSTANTIATE_TEST_SUITE_P(Shards, ModManifestMutation, ::testing::Range(0, 4));
