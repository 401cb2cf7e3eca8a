// manifest_test.cpp - the manifest reader's package keys and its target,
// dependency, feature, option and resource tables: one row per message, the
// TOML library's own errors, and the accepted edge cases with what they read.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "manifest_builder.h"

using namespace VandroselV4;
using mods_test::ManifestBuilder;
using mods_test::ManifestRead;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

// A resource entry of a feature-style package (format_version 11, feature f).
std::string resource(const std::string& extra) { return "feature = \"f\"\nid = \"r\"\nlabel = \"R\"\n" + extra; }

// Lower-case on purpose: the resource rows refuse the same 64 characters in upper case. Rows that
// use kSha therefore carry an acceptable digest, and a refusal there has to come from another key.
const std::string kSha = std::string(64, 'a');

// Each row holds a description, an edit applied to a ManifestBuilder and the expected message. Two
// rows add a trailing true, and their text is just a fragment of the message, such as "TOML" or
// the quoted key name.
void check_errors(const std::vector<mods_test::ErrorRow>& rows) { mods_test::expect_manifest_errors(rows); }

}  // namespace

TEST(ModManifest, PackageKeysTargetsAndDependenciesRefused)
{
    // Where two faults share one message, each row breaks just one condition. For prepare, the
    // version 8 row has the valid id "prep", and the "Prep" row leaves the format version alone,
    // so each half of the check is exercised by itself. The version rows sit just outside the
    // range, at 0 and 12, and 4294967297 would become 1 if it were cut to 32 bits before the range
    // check.
    check_errors({
        {"missing name and format_version 12: reading comes before checking",
         [](ManifestBuilder& m) { m.erase("name").set("format_version", "12"); }, "\"name\" is missing"},
        {"id of the wrong TOML type", [](ManifestBuilder& m) { m.set("id", "5"); },
         "line 2: \"id\" must be a string, not an integer (5)"},
        {"format_version 0", [](ManifestBuilder& m) { m.set("format_version", "0"); },
         "line 1: unsupported format_version 0 (this build reads 1 to 11)"},
        {"format_version 12", [](ManifestBuilder& m) { m.set("format_version", "12"); },
         "line 1: unsupported format_version 12 (this build reads 1 to 11)"},
        {"format_version 2^32 + 1 is not narrowed to 1",
         [](ManifestBuilder& m) { m.set("format_version", "4294967297"); },
         "line 1: unsupported format_version 4294967297 (this build reads 1 to 11)"},
        {"upper-case id", [](ManifestBuilder& m) { m.set("id", "\"Pkg\""); },
         "line 2: invalid package id \"Pkg\" (an id is 1 to 96 of a-z, 0-9, '-', '_' and '.', not starting or ending "
         "with '.')"},
        {"two-part version", [](ManifestBuilder& m) { m.set("version", "\"1.0\""); },
         "line 3: invalid semantic version \"1.0\" (MAJOR.MINOR.PATCH, as 1.0.0)"},
        {"a pre-release holding a line feed (it could forge a line of the plan text): shown escaped",
         [](ManifestBuilder& m) { m.set("version", "\"1.0.0-x\\nplugin:forged\""); },
         "line 3: invalid semantic version \"1.0.0-x\\nplugin:forged\" (MAJOR.MINOR.PATCH, as 1.0.0)"},
        {"empty name", [](ManifestBuilder& m) { m.set("name", "\"\""); }, "package name is empty"},
        {"author link without a name",
         [](ManifestBuilder& m) { m.add("author_link", "name = \"\"\nurl = \"https://a\""); },
         "empty or duplicate author link name"},
        {"two author links with one name",
         [](ManifestBuilder& m) {
             // The URLs differ, so the repeated name alone has to cause the refusal.
             m.add("author_link", "name = \"Site\"\nurl = \"https://a\"")
                 .add("author_link", "name = \"Site\"\nurl = \"https://b\"");
         },
         "empty or duplicate author link name"},
        {"author link over ftp", [](ManifestBuilder& m) { m.add("author_link", "name = \"S\"\nurl = \"ftp://a\""); },
         "author link URL must use http or https"},
        {"source URL over ftp", [](ManifestBuilder& m) { m.set("source_url", "\"ftp://a\""); },
         "source URL must use http or https"},
        {"resolver Declarative", [](ManifestBuilder& m) { m.set("resolver", "\"Declarative\""); },
         "resolver must be declarative or builtin:<id>"},
        {"save_compatibility private", [](ManifestBuilder& m) { m.set("save_compatibility", "\"private\""); },
         "save_compatibility must be shared or isolated"},
        {"channel beta", [](ManifestBuilder& m) { m.set("channel", "\"beta\""); },
         "channel must be stable, experimental or developer"},
        {"prepare in version 8", [](ManifestBuilder& m) { m.set("format_version", "8").set("prepare", "\"prep\""); },
         "media preparation requires format_version 9 and a valid provider id"},
        {"prepare with an invalid id", [](ManifestBuilder& m) { m.set("prepare", "\"Prep\""); },
         "media preparation requires format_version 9 and a valid provider id"},
        {"no target", [](ManifestBuilder& m) { m.drop("target"); }, "package has no [[target]] entries"},
        {"empty game_id", [](ManifestBuilder& m) { m.drop("target").add("target", "game_id = \"\""); },
         "target game_id is empty"},
        {"dependency id", [](ManifestBuilder& m) { m.add("dependency", "id = \"Bad\""); }, "invalid dependency id"},
        {"conflict id", [](ManifestBuilder& m) { m.set("conflicts", "[\"ok\", \"No\"]"); }, "invalid conflict id"},
    });
}

// A value of the wrong type, a missing key and a TOML slip: one line each,
// naming the key (or the table) and the line, never the parser's excerpt.
TEST(ModManifest, TomlFaultsAreOneLineNamingTheKeyAndItsLine)
{
    const std::string patch = "target = \"main_exe\"\nexpected = \"00\"\nreplace = \"00\"\n";
    check_errors({
        {"an address written as a string", [&](ManifestBuilder& m) { m.add("patch", patch + "address = \"0x800106E8\""); },
         "line 13: \"address\" must be an integer, not a string (\"0x800106E8\")"},
        {"a patch without its address", [&](ManifestBuilder& m) { m.add("patch", patch); },
         "line 9: the [[patch]] table has no \"address\""},
        {"one element of a string array", [](ManifestBuilder& m) { m.set("conflicts", "[\"ok\",\n 5]"); },
         "line 6: \"conflicts\" must be an array of strings; an element is not"},
        {"a table where entries belong", [](ManifestBuilder& m) { m.set("patch", "5"); },
         "line 5: \"patch\" must be an array, not an integer (5)"},
        {"an unterminated string", [](ManifestBuilder& m) { m.set("name", "\"Package"); }, "TOML", true},
    });
    // The last row above matches no more than a fragment of the syntax error, so the same broken
    // name is read again here and the parts of the message are checked one by one.
    TempDir dir;
    ManifestBuilder m;
    m.set("name", "\"Package");
    const mods_test::ManifestRead r = mods_test::read_manifest_text(dir, m.text());
    // Calling rfind with position 0 can match at the start only, so a result of 0 means "begins
    // with". The later tests check their path prefix in the same way.
    EXPECT_EQ(r.error.rfind("line 4: TOML syntax error: ", 0), 0u) << r.error;
    // The offending source line is quoted in parentheses, with its unclosed quote kept as it was
    // typed.
    EXPECT_NE(r.error.find(" (name = \"Package)"), std::string::npos) << "the line as written: " << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find((dir / "pkg").string()), std::string::npos) << "the path is said once, in front: " << r.error;
}

// Features and options are read under two scopes: a feature id must be unique in the package, an
// option id within its feature. The version rows use a valid value one version too early, such as
// vsync "off" in 10 when 11 is needed, so that the value itself can't be the reason for the
// refusal.
TEST(ModManifest, FeaturesAndOptionsRefused)
{
    // Declares the choices a and b and takes the default as a parameter. Passing "c" gives an
    // option that is well formed except for a default outside its own list.
    auto choice = [](const std::string& def) {
        return "feature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"" + def +
               "\"\nchoice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]";
    };
    // The numbers given to int_option are the minimum, the maximum and the default, in that order.
    // With 0, 10, 10 and step 3 the default is inside the bounds, but steps from 0 reach 9 and
    // then 12, so 10 is refused; the accepted cases use 9 with the same bounds. The step 0 row has
    // a valid range and default, which leaves the step as the cause.
    check_errors({
        {"feature = []", [](ManifestBuilder& m) { m.set("feature", "[]"); }, "package has no [[feature]] entries"},
        {"duplicate feature id", [](ManifestBuilder& m) { m.feature("f").feature("f"); },
         "invalid or duplicate feature id"},
        {"upper-case feature id", [](ManifestBuilder& m) { m.feature("F"); }, "invalid or duplicate feature id"},
        {"empty feature name", [](ManifestBuilder& m) { m.add("feature", "id = \"f\"\nname = \"\""); },
         "feature name is empty"},
        {"vsync in version 10",
         [](ManifestBuilder& m) { m.set("format_version", "10").feature("f", "vsync = \"off\""); },
         "feature vsync requires format_version 11"},
        {"vsync on", [](ManifestBuilder& m) { m.feature("f", "vsync = \"on\""); }, "feature vsync must be \"off\""},
        {"feature channel in version 5",
         [](ManifestBuilder& m) { m.set("format_version", "5").feature("f", "channel = \"stable\""); },
         "per-feature channel requires format_version 6"},
        {"feature channel beta", [](ManifestBuilder& m) { m.feature("f", "channel = \"beta\""); },
         "channel must be stable, experimental or developer"},
        {"option of an unknown feature", [](ManifestBuilder& m) { m.feature("f").bool_option("g", "o"); },
         "option references unknown feature"},
        {"one option id twice in a feature",
         [](ManifestBuilder& m) { m.feature("f").bool_option("f", "o").bool_option("f", "o"); },
         "invalid or duplicate option id"},
        {"unknown option type",
         [](ManifestBuilder& m) { m.feature("f").add("option", "feature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"text\""); },
         "unknown option type"},
        {"boolean default yes", [](ManifestBuilder& m) { m.feature("f").bool_option("f", "o", "default = \"yes\""); },
         "boolean default must be true or false"},
        {"undeclared choice default", [&](ManifestBuilder& m) { m.feature("f").add("option", choice("c")); },
         "choice default is not declared"},
        {"integer default 10 off the step 3",
         [](ManifestBuilder& m) { m.feature("f").int_option("f", "n", 0, 10, 10, "step = 3"); },
         "invalid integer bounds/default"},
        {"integer step 0", [](ManifestBuilder& m) { m.feature("f").int_option("f", "n", 0, 10, 0, "step = 0"); },
         "invalid integer bounds/default"},
        {"integer min above max", [](ManifestBuilder& m) { m.feature("f").int_option("f", "n", 5, 4, 5); },
         "invalid integer bounds/default"},
        {"integer default below min", [](ManifestBuilder& m) { m.feature("f").int_option("f", "n", 0, 4, -1); },
         "invalid integer bounds/default"},
        {"disabled_by itself",
         [](ManifestBuilder& m) { m.feature("f").bool_option("f", "o", "disabled_by = \"o\""); },
         "option disabled_by references itself"},
        {"disabled_by an integer option",
         [](ManifestBuilder& m) {
             // The range 0 to 1 could pass for a boolean, yet the declared type is what counts.
             // The option n exists in the same feature, so this is not a failed lookup.
             m.feature("f").int_option("f", "n", 0, 1, 0).bool_option("f", "o", "disabled_by = \"n\"");
         },
         "option disabled_by must name a boolean option in the same feature"},
        {"disabled_by a boolean of another feature",
         [](ManifestBuilder& m) {
             // Here b exists and is boolean, but it belongs to g while o belongs to f. The name
             // must be looked up within the option's own feature, because two features may use the
             // same option id.
             m.feature("f").feature("g").bool_option("g", "b").bool_option("f", "o", "disabled_by = \"b\"");
         },
         "option disabled_by must name a boolean option in the same feature"},
    });
}

// Many of these faults share a message, so the other keys in a row are kept valid to leave a
// single cause. The size and digest rows, for example, pair one bad value with one good value.
TEST(ModManifest, ResourcesRefused)
{
    // Adds feature f before the resource that refers to it, so call it once per manifest: a second
    // call would declare f twice, which is itself refused. The row with a repeated resource id
    // therefore adds its second entry directly.
    auto feature_style = [](ManifestBuilder& m, const std::string& extra) {
        m.feature("f").add("resource", resource(extra));
    };
    // Several rows pin the order of checks. "bogus = 1" in version 4 must report the version, not
    // the missing keys. A visible shared_source in version 8 reports the version, and the same
    // entry in the default version reports the shared_source rule. The row with the bad id "S"
    // sets prepare first, so the lack of a preparer can't be the cause. For the default path
    // "a/../../x", the first ".." cancels a and the second leaves the package folder.
    check_errors({
        {"resources in version 4, before any key is read",
         [](ManifestBuilder& m) { m.set("format_version", "4").feature("f").add("resource", "bogus = 1"); },
         "resources require format_version 5"},
        {"psx-disc in version 7",
         [&](ManifestBuilder& m) { m.set("format_version", "7"); feature_style(m, "format = \"psx-disc\""); },
         "verified media requires format_version 8"},
        {"psx-disc without size in version 8",
         [&](ManifestBuilder& m) {
             // Version 8 is the first that accepts psx-disc, as the row for version 7 shows, so
             // the reader gets past the version check and reaches the missing size.
             m.set("format_version", "8");
             feature_style(m, "format = \"psx-disc\"\nsha256 = \"" + kSha + "\"");
         },
         "\"size\"", true},
        {"size 536,870,913", [&](ManifestBuilder& m) { feature_style(m, "size = 536870913\nsha256 = \"" + kSha + "\""); },
         "invalid verified media identity or format"},
        {"upper-case digest",
         [&](ManifestBuilder& m) { feature_style(m, "size = 4\nsha256 = \"" + std::string(64, 'A') + "\""); },
         "invalid verified media identity or format"},
        {"directory with media keys",
         [&](ManifestBuilder& m) {
             m.set("format_version", "8");
             // The size and digest would be acceptable on verified media; it is their presence on
             // a directory entry that is refused.
             feature_style(m, "format = \"directory\"\nsize = 4\nsha256 = \"" + kSha + "\"");
         },
         "invalid verified media identity or format"},
        {"default climbing out", [&](ManifestBuilder& m) { feature_style(m, "default = \"a/../../x\""); },
         "resource default must be a safe package-relative file or folder"},
        {"absolute default", [&](ManifestBuilder& m) { feature_style(m, "default = \"/etc/x\""); },
         "resource default must be a safe package-relative file or folder"},
        {"drive default", [&](ManifestBuilder& m) { feature_style(m, "default = \"C:x\""); },
         "resource default must be a safe package-relative file or folder"},
        {"default of verified media",
         [&](ManifestBuilder& m) { feature_style(m, "size = 4\nsha256 = \"" + kSha + "\"\ndefault = \"x.bin\""); },
         "resource default must be a safe package-relative file or folder"},
        {"input_only in version 8",
         [&](ManifestBuilder& m) { m.set("format_version", "8"); feature_style(m, "input_only = true"); },
         "source bindings require format_version 9"},
        {"hidden in version 8", [&](ManifestBuilder& m) { m.set("format_version", "8"); feature_style(m, "hidden = true"); },
         "source bindings require format_version 9"},
        {"visible shared source in version 8",
         [&](ManifestBuilder& m) { m.set("format_version", "8"); feature_style(m, "shared_source = \"s\""); },
         "source bindings require format_version 9"},
        {"visible shared source", [&](ManifestBuilder& m) { feature_style(m, "shared_source = \"s\""); },
         "shared_source requires an input resource and valid id"},
        {"hidden shared source", [&](ManifestBuilder& m) { feature_style(m, "hidden = true\nshared_source = \"s\""); },
         "shared_source requires an input resource and valid id"},
        {"input with an invalid shared source",
         [&](ManifestBuilder& m) { m.set("prepare", "\"prep\""); feature_style(m, "input_only = true\nshared_source = \"S\""); },
         "shared_source requires an input resource and valid id"},
        {"input_only without prepare", [&](ManifestBuilder& m) { feature_style(m, "input_only = true"); },
         "source inputs require a trusted preparer"},
        {"resource of an unknown feature",
         [](ManifestBuilder& m) { m.feature("f").add("resource", "feature = \"g\"\nid = \"r\"\nlabel = \"R\""); },
         "resource references unknown feature"},
        {"one resource id twice",
         [&](ManifestBuilder& m) { feature_style(m, ""); m.add("resource", resource("")); },
         "invalid or duplicate resource id"},
        {"empty resource label",
         [](ManifestBuilder& m) { m.feature("f").add("resource", "feature = \"f\"\nid = \"r\"\nlabel = \"\""); },
         "resource label is empty"},
        {"unknown format", [&](ManifestBuilder& m) { feature_style(m, "format = \"image\""); },
         "unsupported resource format"},
    });
}

// The counterpart of the refusal tests: each row must be read without error, and its last function
// then checks the resulting package. Several rows record lenient behaviour that existing manifests
// may rely on, so making the reader stricter will show up here.
TEST(ModManifest, AcceptedEdgeCasesReadAsWritten)
{
    mods_test::expect_manifests_read({
        {"the smallest package is one legacy feature", [](ManifestBuilder&) {},
         [](const ModPackage& p) {
             EXPECT_EQ(p.format_version, 11);
             EXPECT_EQ(p.id, "pkg");
             // No [[feature]] table was written, yet one feature is made up for the package.
             // Leaving the key out is thus different from "feature = []", which is refused. The
             // ASSERT on the size leaves this function before an index could go past the end.
             ASSERT_EQ(p.features.size(), 1u);
             EXPECT_EQ(p.features[0].id, "legacy");
             EXPECT_TRUE(p.features[0].legacy);
             EXPECT_EQ(p.features[0].name, "Package");
             EXPECT_EQ(p.features[0].group, "General");
             // The directory is the folder that holds manifest.toml, not the path of the manifest
             // itself.
             EXPECT_EQ(p.directory.filename(), "pkg");
         }},
        {"format_version 1", [](ManifestBuilder& m) { m.set("format_version", "1"); },
         [](const ModPackage& p) { EXPECT_EQ(p.format_version, 1); }},
        {"source URL without a name gets one",
         [](ManifestBuilder& m) { m.set("source_url", "\"https://example.org/x\""); },
         [](const ModPackage& p) { EXPECT_EQ(p.source_name, "Project page"); }},
        {"no source URL, no name", [](ManifestBuilder&) {},
         [](const ModPackage& p) { EXPECT_TRUE(p.source_name.empty()); }},
        {"builtin: with nothing after the colon", [](ManifestBuilder& m) { m.set("resolver", "\"builtin:\""); },
         [](const ModPackage& p) { EXPECT_EQ(p.resolver, "builtin:"); }},
        {"any game, digests kept as written",
         [](ManifestBuilder& m) { m.drop("target").add("target", "game_id = \"*\"\nexe_sha256 = \"not hex\""); },
         [](const ModPackage& p) {
             ASSERT_EQ(p.targets.size(), 1u);
             EXPECT_EQ(p.targets[0].game_id, "*");
             // A target's digest is not checked for form when it is read, unlike a resource's
             // sha256, where upper-case letters are enough for a refusal.
             EXPECT_EQ(p.targets[0].exe_sha256, "not hex");
         }},
        {"dependencies and conflicts kept, duplicates included",
         [](ManifestBuilder& m) {
             // The first entry leaves out the version to show its default, and the second repeats
             // the id with a range. Both must survive in the order written, since the reader
             // neither merges nor refuses repeats.
             m.add("dependency", "id = \"base\"").add("dependency", "id = \"base\"\nversion = \">=1.0.0\"");
             m.set("conflicts", "[\"x\", \"x\"]");
         },
         [](const ModPackage& p) {
             ASSERT_EQ(p.dependencies.size(), 2u);
             // A dependency without a version reads as "*".
             EXPECT_EQ(p.dependencies[0].version, "*");
             EXPECT_EQ(p.dependencies[1].version, ">=1.0.0");
             EXPECT_EQ(p.conflicts.size(), 2u);
         }},
        {"legacy options need no feature key",
         [](ManifestBuilder& m) { m.set("author", "\"Ann\"").bool_option("", "o", "default = \"true\""); },
         [](const ModPackage& p) {
             ASSERT_EQ(p.options.size(), 1u);
             EXPECT_EQ(p.options[0].feature, "legacy");
             // The default was written as the quoted string "true". A later row writes a bare TOML
             // true, which is not a string, and gets "false" without an error.
             EXPECT_EQ(p.options[0].default_value, "true");
             // The feature made up for the package takes over the package's author.
             EXPECT_EQ(p.features[0].author, "Ann");
         }},
        {"one option id in two features",
         [](ManifestBuilder& m) { m.feature("f").feature("g").bool_option("f", "o").bool_option("g", "o"); },
         [](const ModPackage& p) { EXPECT_EQ(p.options.size(), 2u); }},
        {"lenient feature flags of the wrong type take their defaults",
         [](ManifestBuilder& m) { m.feature("f", "default_enabled = \"yes\"\nquick = true\nvsync = \"off\""); },
         [](const ModPackage& p) {
             ASSERT_EQ(p.features.size(), 1u);
             // The string "yes" is not a TOML boolean, so the flag falls back to false and no
             // error is raised. Keys such as id are stricter and refuse a wrong type.
             EXPECT_FALSE(p.features[0].default_enabled);
             EXPECT_TRUE(p.features[0].quick);
             EXPECT_TRUE(p.features[0].vsync_off);
             EXPECT_FALSE(p.features[0].legacy);
         }},
        {"features inherit the package channel unless they name one",
         [](ManifestBuilder& m) {
             // f names no channel and should take the package's experimental; g names its own,
             // which must win.
             m.set("channel", "\"experimental\"").feature("f").feature("g", "channel = \"developer\"");
         },
         [](const ModPackage& p) {
             EXPECT_EQ(p.features[0].channel, ModChannel::experimental);
             EXPECT_EQ(p.features[1].channel, ModChannel::developer);
         }},
        {"a TOML boolean default of a boolean option reads as false",
         [](ManifestBuilder& m) { m.feature("f").bool_option("f", "o", "default = true"); },
         [](const ModPackage& p) { EXPECT_EQ(p.options[0].default_value, "false"); }},
        {"integer 0..10 step 3 default 9; a step of the wrong type is 1",
         [](ManifestBuilder& m) {
             // For n, 9 is three steps of 3 from 0. For k, the step is a string, so it is ignored
             // and 1 is used; its default of -3 sits exactly on the minimum, which also shows that
             // the lower bound is inclusive and may be negative.
             m.feature("f").int_option("f", "n", 0, 10, 9, "step = 3").int_option("f", "k", -3, 3, -3, "step = \"2\"");
         },
         [](const ModPackage& p) {
             // Integer defaults are kept as text, like those of the other option types, while the
             // step stays a number.
             EXPECT_EQ(p.options[0].default_value, "9");
             EXPECT_EQ(p.options[0].step, 3);
             EXPECT_EQ(p.options[1].default_value, "-3");
             EXPECT_EQ(p.options[1].step, 1);
         }},
        {"a relative folder default",
         [](ManifestBuilder& m) { m.feature("f").add("resource", resource("format = \"folder\"\ndefault = \"a/b\"")); },
         [](const ModPackage& p) {
             ASSERT_EQ(p.resources.size(), 1u);
             EXPECT_EQ(p.resources[0].default_path, "a/b");
             EXPECT_EQ(p.resources[0].format, "folder");
         }},
        {"verified media and a preparer's shared input",
         [](ManifestBuilder& m) {
             // Without prepare, the input_only resource below would be refused for want of a
             // preparer.
             m.set("prepare", "\"prep\"").feature("f");
             // 536870912 is the largest size accepted; the refusal test uses one more.
             m.add("resource", resource("format = \"psx-disc\"\nsize = 536870912\nsha256 = \"" + kSha + "\""));
             // Written out in full because resource() fixes the id as r, which the first entry
             // already uses.
             m.add("resource", "feature = \"f\"\nid = \"in\"\nlabel = \"In\"\ninput_only = true\nshared_source = \"src\"");
         },
         [](const ModPackage& p) {
             ASSERT_EQ(p.resources.size(), 2u);
             EXPECT_EQ(p.resources[0].size, 536870912);
             EXPECT_EQ(p.resources[0].sha256, kSha);
             EXPECT_TRUE(p.resources[1].input_only);
             EXPECT_EQ(p.resources[1].shared_source, "src");
         }},
    });
}

// Calls read_manifest directly to cover what a caller sees on failure: the return value, the state
// of the output package and the path in front of the error.
TEST(ModManifest, FailuresWithoutAnErrorTextAndUnreadableFiles)
{
    TempDir dir;
    ModPackage p;
    // A leftover id makes the reset visible. Without it, the package would be empty whether or not
    // the reader had cleared it.
    p.id = "stale";
    // The error pointer is optional, so a failing read must not write through it when it is null.
    EXPECT_FALSE(ModPackageManager::read_manifest(dir / "absent" / "manifest.toml", p, nullptr));
    EXPECT_TRUE(p.id.empty()) << "the output is reset before the read";
    std::string err;
    mods_test::write_file(dir / "bad" / "manifest.toml", "format_version = = 1\n");
    EXPECT_FALSE(ModPackageManager::read_manifest(dir / "bad" / "manifest.toml", p, &err));
    // The message begins with the full path as the caller gave it, followed by a colon and a
    // space. The rest of the text is not checked here.
    EXPECT_EQ(err.rfind((dir / "bad" / "manifest.toml").string() + ": ", 0), 0u) << err;
}

// Each input must come back as an ordinary false with a message. A crash would end the whole test
// program, so the later tests would not run either.
TEST(ModManifest, HostileDocumentsAreRefusedBeforeTheParserSeesThem)
{
    // Deep nesting exhausts the TOML parser's stack, and a bad byte in a
    // literal string sends its error path out of bounds; manifests come in
    // archives from anywhere, so both must fail as plain errors.
    const struct {
        // Also used as a folder name below, so each text must be unique and hold only characters
        // that a file name allows.
        const char* why;
        // Left empty, it selects the folder case in the loop. Take care when editing the byte
        // escapes: in C++ a \x escape takes in every hex digit that follows, so a letter from a to
        // f right after \xfe would change the byte.
        std::string text;
    } cases[] = {
        {"100,000 nested arrays", "format_version = 11\nx = " + std::string(100000, '[')},
        {"invalid UTF-8 in a literal string", "format_version = 11\nname = 'a\xff\xfe'\n"},
        {"a folder in place of the file", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The checks are the same lines for every case, so the trace is what tells which one
        // failed.
        SCOPED_TRACE(c.why);
        const fs::path path = dir / c.why / "manifest.toml";
        // Creates a directory named manifest.toml, so the path exists but can't be read as a file.
        if (c.text.empty()) fs::create_directories(path);
        else mods_test::write_file(path, c.text);
        // Declared inside the loop so that no package or error text carries over from the case
        // before.
        ModPackage p;
        std::string err;
        EXPECT_FALSE(ModPackageManager::read_manifest(path, p, &err));
        // Checks the path prefix alone, so the wording of the refusal may change without breaking
        // this test.
        EXPECT_EQ(err.rfind(path.string() + ": ", 0), 0u) << err;
    }
}
