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

// A feature-style manifest touching every table such a package may have.
std::string feature_manifest(const std::string& payload_sha)
{
    // Both have to be 64 lowercase hex digits to pass the digest format rule. The file overlay
    // below takes payload_sha instead, because its payload is read and its checksum compared.
    const std::string disc = std::string(64, 'd'), media = std::string(64, 'c');
    ManifestBuilder m;
    m.set("author", "\"Ann\"").set("description", "\"All tables\"").set("license", "\"MIT\"");
    m.set("source_url", "\"https://example.org\"").set("channel", "\"stable\"").set("prepare", "\"prep\"");
    m.set("conflicts", "[\"other\"]");
    // The builder's own target has no disc_sha256, and disc overlays need one on every target, so
    // that entry is dropped before this one is added.
    m.drop("target").add("target", "game_id = \"GAME\"\ndisc_sha256 = \"" + disc + "\"");
    m.add("author_link", "name = \"Site\"\nurl = \"https://example.org/ann\"");
    m.add("dependency", "id = \"base\"\nversion = \"^1.0.0\"");
    m.feature("f", "default_enabled = true\nquick = true\nvsync = \"off\"\nchannel = \"experimental\"");
    m.feature("g", "group = \"Extra\"").feature("h");
    m.bool_option("f", "on", "default = \"true\"");
    m.int_option("f", "n", 0, 100, 50, "step = 10\ndisabled_by = \"on\"");
    // Defaults 10 and 20 satisfy the nondecreasing constraint further down; a default for lo above
    // 20 would make the base itself unreadable.
    m.int_option("f", "lo", 0, 100, 10).int_option("f", "hi", 0, 100, 20);
    m.add("option", "feature = \"g\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
                    "choice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]");
    m.add("resource", "feature = \"f\"\nid = \"disc\"\nlabel = \"Disc\"\nsize = 2352\nsha256 = \"" + media + "\"");
    m.add("resource", "feature = \"g\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\ndefault = \"data\"");
    m.add("resource", "feature = \"g\"\nid = \"in\"\nlabel = \"In\"\ninput_only = true\nshared_source = \"src\"");
    m.add("constraint", "feature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"lo\", \"hi\"]");
    m.add("constraint", "feature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n"
                        "requires_option = \"mode\"\nrequires_value = \"b\"");
    m.add("requirement", "feature = \"g\"\npackage = \"base\"\nrequires_feature = \"core\"\nwhen = { mode = \"a\" }");
    m.add("patch", "feature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00 00 08 3c 00 00 08 35\"\n"
                   "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\", omit_when_default = true }\n"
                   "when_integer = { option = \"n\", op = \"ge\", value = 20 }");
    // The two fields share the four guard bytes without overlap: the u16le takes bytes 0 and 1,
    // the two-byte literal takes 2 and 3.
    m.add("patch", "feature = \"f\"\ntarget = \"disc_user\"\noffset = 4096\nexpected = \"0000 0000\"\n"
                   "fields = [{ offset = 0, option = \"lo\", encoding = \"u16le\" }, { offset = 2, replace = \"ffff\" }]\n"
                   "when_option = \"on\"\nwhen_value = \"true\"\norder = 3");
    m.add("overlay", "feature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"payload.bin\"\nsha256 = \"" +
                         payload_sha + "\"\nwhen_feature = { package = \"base\", feature = \"core\", enabled = true }");
    m.add("overlay", "feature = \"f\"\ntarget = \"disc_user\"\noffset = 2048\nresource = \"disc\"\nresource_offset = 16\n"
                     "size = 32\nsha256 = \"" + media + "\"\nexpected_sha256 = \"" + media + "\"");
    m.add("plugin", "feature = \"g\"\nid = \"view\"\nnetplay = \"local_view\"\nwhen = { mode = \"b\" }");
    // h owns nothing else, because a feature with a host_only plugin may contribute only host_only
    // plugins.
    m.add("plugin", "feature = \"h\"\nid = \"host\"\nnetplay = \"host_only\"");
    return m.text();
}

// A legacy manifest with the tables only such a package may have.
std::string legacy_manifest()
{
    ManifestBuilder m;
    m.bool_option("", "o").int_option("", "k", 0, 9, 3);
    // k2 is named here before its own entry is written, which works because TOML gathers all
    // [[option]] entries into one array. The defaults 3 and 1 satisfy nonincreasing.
    m.add("constraint", "feature = \"legacy\"\nkind = \"ordered_integer\"\ndirection = \"nonincreasing\"\n"
                        "options = [\"k\", \"k2\"]");
    m.int_option("", "k2", 0, 9, 1);
    m.add("patch", "target = \"disc\"\noffset = 2350\nexpected = \"00 00\"\nreplace = \"01 02\"");
    m.add("derived_disc", "patch = \"d.vcdiff\"\npatch_sha256 = \"" + std::string(64, 'e') +
                              "\"\noutput_size = 1000\noutput_sha256 = \"" + std::string(64, 'f') +
                              "\"\nwhen_option = \"o\"\nwhen_value = \"true\"");
    return m.text();
}

}  // namespace

// 2,000 copies in eight shards of 250, so that CTest can run them side by
// side (toml11 is slow without optimisation, as in the sanitizer build).
class ModManifestMutation : public ::testing::TestWithParam<int> {};

// Damage may leave a manifest valid, so a successful read is allowed. A refusal has to come back
// as false with an error text, not as an exception.
TEST_P(ModManifestMutation, DamagedCopiesNeverEscapeTheReader)
{
    TempDir dir;
    const fs::path path = dir / "pkg" / "manifest.toml";
    // copy_file does not create parent folders, so the package folder must exist before the
    // payload and the delta are copied in.
    fs::create_directories(path.parent_path());
    fs::copy_file(mods_test::fixture("payload.bin"), dir / "pkg" / "payload.bin");
    fs::copy_file(mods_test::fixture("placeholder.vcdiff"), dir / "pkg" / "d.vcdiff");
    const std::string sha = mods_test::read_text(mods_test::fixture("payload.bin.sha256")).substr(0, 64);
    const std::string bases[2] = {feature_manifest(sha), legacy_manifest()};
    // Both bases must read undamaged first. Otherwise every copy could be refused for a reason
    // unrelated to its damage, and the count at the end would prove nothing.
    for (const std::string& base : bases) {
        const auto r = mods_test::read_manifest_text(dir, base);
        ASSERT_TRUE(r.ok) << r.error << "\n" << base;
    }
    const std::string prefix = path.string() + ": ";
    // Each shard gets its own seed, and a given seed always yields the same sequence, so a failing
    // copy can be reproduced from the shard and i.
    std::mt19937 rng(0x5eed + GetParam());
    int failed = 0;
    for (int i = 0; i < 250; i++) {
        // Halving i keeps neighbours on the same base, so each base gets both kinds of damage:
        // copies 6 and 7 are both legacy, one with flips and one truncated.
        std::string text = bases[(i / 2) % 4 == 3 ? 1 : 0];   // one copy in four is the legacy one
        if (i % 2 == 0) {
            const int flips = 1 + static_cast<int>(rng() % 3);
            // The XOR mask is 1 to 255, never 0, so each flip really changes the byte it hits.
            for (int k = 0; k < flips; k++)
                text[rng() % text.size()] ^= static_cast<char>(1 + rng() % 255);
        } else {
            // The new length is below the old one, so at least one byte is lost; length 0 gives an
            // empty file.
            text.resize(rng() % text.size());
        }
        mods_test::write_file(path, text);
        ModPackage p;
        std::string err = "untouched";
        bool ok = false;
        // If the call throws, ok stays false and the copy falls through to the prefix check below,
        // which stops the test unless err already holds a prefixed message.
        EXPECT_NO_THROW(ok = ModPackageManager::read_manifest(path, p, &err)) << i;
        if (ok) {
            EXPECT_EQ(err, "untouched") << i;
            continue;
        }
        failed++;
        ASSERT_EQ(err.rfind(prefix, 0), 0u) << "copy " << i << ": " << err;
        EXPECT_GT(err.size(), prefix.size()) << i;
    }
    // More than half of the shard's 250 copies must fail, so a reader that accepts nearly anything
    // is noticed.
    EXPECT_GT(failed, 125) << "most damaged copies must be refused";
}

INSTANTIATE_TEST_SUITE_P(Shards, ModManifestMutation, ::testing::Range(0, 8));
