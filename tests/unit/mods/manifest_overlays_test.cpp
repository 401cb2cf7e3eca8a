// manifest_overlays_test.cpp - the [[overlay]], [[plugin]] and
// [[derived_disc]] tables and the two closing checks: one row per message,
// then the edge cases.
#include <gtest/gtest.h>

#include <string>

#include "manifest_builder.h"

using namespace VandroselV4;
using mods_test::ErrorRow;
using mods_test::ManifestBuilder;
namespace fs = std::filesystem;

namespace {

using B = ManifestBuilder;

// Well-formed, but not the digest of payload.bin. The checksum row relies on that mismatch, while
// rows about other rules only need the format to be right.
const std::string kSha = std::string(64, 'a');
const std::string kDisc = std::string(64, 'd');

// The fixture payload's digest as the manifest writes it.
std::string payload_sha()
{
    // Only the first 64 characters are the digest; whatever follows it in the fixture file is cut
    // off.
    std::string s = mods_test::read_text(mods_test::fixture("payload.bin.sha256"));
    return s.substr(0, 64);
}

// Feature-style package (f, g) with an exact disc on its one target, f's
// boolean option on and g's boolean option shown.
ManifestBuilder feature_style()
{
    ManifestBuilder m;
    // The default target is replaced, not joined, since a single target without disc_sha256 is
    // enough to refuse every disc overlay in the package.
    m.drop("target").add("target", "game_id = \"GAME\"\ndisc_sha256 = \"" + kDisc + "\"");
    m.feature("f").feature("g").bool_option("f", "on").bool_option("g", "shown");
    return m;
}
// ... with f's verified file resource "media" (4,096 bytes) and folder "dir".
ManifestBuilder base()
{
    ManifestBuilder m = feature_style();
    // The digest makes this a verified resource that an overlay may read from. Its size sets the
    // bound for slices: resource_offset plus size may reach 4096 but not pass it.
    m.add("resource", "feature = \"f\"\nid = \"media\"\nlabel = \"Media\"\nsize = 4096\nsha256 = \"" + kSha + "\"");
    // A folder carries no digest, so it belongs to the right feature and still cannot feed an
    // overlay.
    m.add("resource", "feature = \"f\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"");
    return m;
}
// A legacy package with one boolean option o.
ManifestBuilder legacy()
{
    ManifestBuilder m;
    // The empty feature name leaves out the feature key, and with no [[feature]] entry the package
    // stays legacy.
    m.bool_option("", "o");
    return m;
}

// The default digest is read from the fixture again on each call that omits it. Rows that must
// fail on the digest, or before the payload is read, pass their own.
std::string file_overlay(const std::string& extra = "", const std::string& file = "payload.bin",
                         const std::string& sha = payload_sha())
{
    return "feature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"" + file + "\"\nsha256 = \"" + sha + "\"\n" +
           extra;
}
// The slice text has to supply size and, when it is not zero, resource_offset. Passing extra
// replaces the default expected_sha256 line instead of adding to it, so a row that wants both must
// write both, and an empty extra removes the key.
std::string resource_overlay(const std::string& slice, const std::string& extra = "expected_sha256 = \"" + kSha + "\"",
                             const std::string& offset = "0")
{
    return "feature = \"f\"\ntarget = \"disc_user\"\noffset = " + offset + "\nresource = \"media\"\nsha256 = \"" + kSha +
           "\"\n" + slice + "\n" + extra;
}
// The id is fixed to p; rows that need another id write the whole entry by hand.
std::string plugin(const std::string& extra = "", const std::string& feature = "f")
{
    return "feature = \"" + feature + "\"\nid = \"p\"\n" + extra;
}
// Both digests and the size are valid here, so a row changes only the patch path or the text in
// extra. Rows about digests or sizes write the entry out in full, because a TOML table may not
// hold the same key twice.
std::string derived(const std::string& extra, const std::string& patch = "d.vcdiff")
{
    return "patch = \"" + patch + "\"\npatch_sha256 = \"" + kSha + "\"\noutput_size = 100\noutput_sha256 = \"" + kSha +
           "\"\n" + extra;
}

// The package folder's files: the fixture payload, an empty payload and the
// placeholder delta.
void setup(const fs::path& pkg)
{
    // Runs once per table of rows, before the first manifest is written. The files then stay for
    // all its rows, since between rows only manifest.toml is rewritten.
    fs::create_directories(pkg);
    fs::copy_file(mods_test::fixture("payload.bin"), pkg / "payload.bin", fs::copy_options::overwrite_existing);
    fs::copy_file(mods_test::fixture("placeholder.vcdiff"), pkg / "d.vcdiff", fs::copy_options::overwrite_existing);
    // Exists but has no bytes, which separates the empty payload message from the one for a file
    // that cannot be opened.
    mods_test::write_file(pkg / "empty.bin", "");
}

}  // namespace

// Each row gets a fresh base() and must match its message exactly. As the reader reports one
// error, a row also fixes the order of the checks: an entry that names an unknown feature and
// nothing else shows that ownership is looked at before the missing keys.
TEST(ModManifestOverlays, Messages)
{
    // Rows that assign legacy() to m throw away the feature-style start, because the table's style
    // rule would otherwise refuse the entry first. An empty array is enough to break such a style
    // rule, as the overlay and derived_disc rows set to [] show.
    mods_test::expect_manifest_errors(
        {
            {"overlay in a legacy package", [](B& m) { m = legacy(); m.set("overlay", "[]"); },
             "disc overlays require explicit [[feature]] ownership"},
            {"overlay of an unknown feature", [](B& m) { m.add("overlay", "feature = \"z\""); },
             "overlay references unknown feature"},
            {"overlay target main_exe", [](B& m) { m.add("overlay", "feature = \"f\"\ntarget = \"main_exe\""); },
             "overlay target must be disc_raw or disc_user"},
            {"negative offset", [](B& m) { m.add("overlay", "feature = \"f\"\ntarget = \"disc_raw\"\noffset = -1"); },
             "overlay offset is negative"},
            {"file and resource", [](B& m) { m.add("overlay", resource_overlay("size = 1", "file = \"payload.bin\"")); },
             "overlay requires exactly one file or resource"},
            {"resource overlay in version 9", [](B& m) { m.set("format_version", "9").add("overlay", resource_overlay("size = 1")); },
             "resource overlays require format_version 10"},
            {"a folder resource",
             [](B& m) {
                 // There is no sha256 line, so the exact message also shows that the resource is
                 // judged before the overlay's own digests.
                 m.add("overlay", "feature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nresource = \"dir\"\nsize = 1");
             },
             "overlay requires a verified same-feature file resource"},
            {"a slice starting at the resource's end",
             [](B& m) { m.add("overlay", resource_overlay("resource_offset = 4096\nsize = 1")); },
             "overlay resource slice is out of bounds"},
            {"a file outside the package", [](B& m) { m.add("overlay", file_overlay("", "../payload.bin")); },
             "overlay file path is unsafe"},
            {"upper-case digest, checked before the payload is read",
             [](B& m) { m.add("overlay", file_overlay("", "missing.bin", std::string(64, 'A'))); },
             "overlay hashes must be lowercase SHA-256"},
            {"resource overlay without expected_sha256", [](B& m) { m.add("overlay", resource_overlay("size = 1", "")); },
             "resource overlay requires expected_sha256"},
            {"empty payload", [](B& m) { m.add("overlay", file_overlay("", "empty.bin", kSha)); },
             "overlay payload is empty"},
            {"payload with another digest", [](B& m) { m.add("overlay", file_overlay("", "payload.bin", kSha)); },
             "overlay payload checksum failed"},
            {"when_feature in version 3",
             [](B& m) {
                 // Starting from feature_style() keeps base()'s two resource tables out of a
                 // version 3 manifest, so the version rule for when_feature is the one that
                 // answers.
                 m = feature_style();
                 m.set("format_version", "3").add("overlay", file_overlay("when_feature = { package = \"a\", feature = \"b\", enabled = true }"));
             },
             "overlay when_feature requires format_version 4"},
            {"when_feature key version",
             [](B& m) {
                 // The three known keys are present and valid, which leaves the extra one as the
                 // only thing to object to.
                 m.add("overlay", file_overlay("when_feature = { package = \"a\", feature = \"b\", enabled = true, version = \"1\" }"));
             },
             "overlay when_feature has unknown field: version"},
            {"when_feature naming Pkg",
             [](B& m) { m.add("overlay", file_overlay("when_feature = { package = \"Pkg\", feature = \"b\", enabled = true }")); },
             "overlay when_feature references an invalid id"},
            {"a target without disc_sha256",
             [](B& m) { m.add("target", "game_id = \"OTHER\"").add("overlay", file_overlay()); },
             "feature disc overlays require an exact disc_sha256 on every [[target]]"},

            {"plugin in a legacy package", [](B& m) { m = legacy(); m.add("plugin", "id = \"p\""); },
             "plugins require explicit [[feature]] ownership"},
            {"plugin in version 4", [](B& m) { m = feature_style(); m.set("format_version", "4").add("plugin", plugin()); },
             "plugins require format_version 5"},
            {"plugin of an unknown feature", [](B& m) { m.add("plugin", plugin("", "z")); },
             "plugin references unknown feature"},
            {"plugin id P", [](B& m) { m.add("plugin", "feature = \"f\"\nid = \"P\""); }, "invalid plugin id"},
            {"host_only in version 10",
             [](B& m) { m.set("format_version", "10").add("plugin", plugin("netplay = \"host_only\"")); },
             "plugin netplay = \"host_only\" requires format_version 11"},
            {"netplay spectator", [](B& m) { m.add("plugin", plugin("netplay = \"spectator\"")); },
             "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},

            {"an empty derived_disc array in a feature-style package", [](B& m) { m.set("derived_disc", "[]"); },
             "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
            {"kind bsdiff", [](B& m) { m = legacy(); m.add("derived_disc", derived("kind = \"bsdiff\"")); },
             "derived_disc kind must be vcdiff"},
            {"delta outside the package", [](B& m) { m = legacy(); m.add("derived_disc", derived("", "../d.vcdiff")); },
             "derived_disc patch path is unsafe"},
            {"upper-case output digest",
             [](B& m) {
                 m = legacy();
                 // The patch digest is valid, so the refusal can only come from the output digest:
                 // both are checked, not just the first.
                 m.add("derived_disc", "patch = \"d.vcdiff\"\npatch_sha256 = \"" + kSha +
                                           "\"\noutput_size = 1\noutput_sha256 = \"" + std::string(64, 'F') + "\"");
             },
             "derived_disc hashes must be lowercase SHA-256"},
            {"output_size 0",
             [](B& m) {
                 m = legacy();
                 // Zero is the nearest value that is not positive. The digests are well formed, so
                 // the format check passes and the size check is reached.
                 m.add("derived_disc", "patch = \"d.vcdiff\"\npatch_sha256 = \"" + kSha + "\"\noutput_size = 0\noutput_sha256 = \"" + kSha + "\"");
             },
             "derived_disc output_size must be positive"},
            {"output_size past a whole CD",
             [](B& m) {
                 m = legacy();
                 // One byte over the limit. The limit of 1,058,400,000 bytes is 450,000 raw
                 // sectors of 2,352 bytes.
                 m.add("derived_disc", "patch = \"d.vcdiff\"\npatch_sha256 = \"" + kSha +
                                           "\"\noutput_size = 1058400001\noutput_sha256 = \"" + kSha + "\"");
             },
             "derived_disc output_size is larger than a CD image (at most 1058400000 bytes)"},
            {"a missing delta", [](B& m) { m = legacy(); m.add("derived_disc", derived("", "sub/missing.vcdiff")); },
             "derived_disc patch asset is missing: sub/missing.vcdiff"},

            {"host-only plug-in and a patch",
             [](B& m) {
                 // Each entry is valid alone; the conflict shows only when everything that g
                 // contributes is looked at together. The option that g already owns does not
                 // count as a contribution, as the host-only row in EdgeCases shows.
                 m.add("plugin", plugin("netplay = \"host_only\"", "g"));
                 m.add("patch", "feature = \"g\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"");
             },
             "feature g: a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins"},
        },
        base, setup);
}

// The first table holds refusals next to a boundary or an alias, the second holds manifests that
// must read, with the values they must give.
TEST(ModManifestOverlays, EdgeCases)
{
    // Patches accept the target disc, overlays do not. The missing payload row sets part, because
    // the file reader's text goes on after the words compared here.
    mods_test::expect_manifest_errors(
        {
            {"overlay target disc", [](B& m) { m.add("overlay", "feature = \"f\"\ntarget = \"disc\""); },
             "overlay target must be disc_raw or disc_user"},
            {"neither file nor resource",
             [](B& m) { m.add("overlay", "feature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nsha256 = \"" + kSha + "\""); },
             "overlay requires exactly one file or resource"},
            {"a missing payload reports the file reader's text",
             [](B& m) { m.add("overlay", file_overlay("", "missing.bin")); }, "cannot open ", true},
            {"host-only plug-in and a plug-in without a role",
             [](B& m) { m.add("plugin", plugin("netplay = \"host_only\"", "g")).add("plugin", "feature = \"g\"\nid = \"q\""); },
             "feature g: a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins"},
        },
        base, setup);

    // Read once and captured by reference in the check below. That works because the rows are run
    // before the call returns, while sha is still alive.
    const std::string sha = payload_sha();
    mods_test::expect_manifests_read(
        {
            {"a file overlay without expected_sha256 takes the payload's length",
             [](B& m) { m.add("overlay", file_overlay("when_option = \"on\"\nwhen_value = \"true\"")); },
             [&](const ModPackage& p) {
                 // The size is asserted before element 0 is touched. Inside a check, a failed
                 // ASSERT leaves only that lambda, so the remaining rows still run.
                 ASSERT_EQ(p.overlays.size(), 1u);
                 const ModOverlay& o = p.overlays[0];
                 // The entry has no size key, so 40 can only come from the length of the payload
                 // file.
                 EXPECT_EQ(o.size, 40);
                 EXPECT_EQ(o.file, p.directory / "payload.bin");
                 EXPECT_EQ(o.sha256, sha);
                 // A file overlay may omit expected_sha256; a resource overlay without it is
                 // refused in Messages.
                 EXPECT_TRUE(o.expected_sha256.empty());
                 EXPECT_EQ(o.conditions, (ModConditionMap{{"on", "true"}}));
             }},
            {"a slice ending exactly at the resource's end, an offset beyond any disc",
             [](B& m) {
                 // The slice ends at 4080 + 16 = 4096, exactly the size of media. The disc offset
                 // is 2^50, so reading sets no upper bound on an overlay's position, unlike a
                 // patch, whose sector number is checked.
                 m.add("overlay", resource_overlay("resource_offset = 4080\nsize = 16\norder = 7",
                                                   "expected_sha256 = \"" + kSha + "\"", "1125899906842624"));
             },
             [](const ModPackage& p) {
                 ASSERT_EQ(p.overlays.size(), 1u);
                 EXPECT_EQ(p.overlays[0].resource, "media");
                 EXPECT_EQ(p.overlays[0].resource_offset, 4080);
                 EXPECT_EQ(p.overlays[0].size, 16);
                 EXPECT_EQ(p.overlays[0].target, ModPatchTarget::disc_user);
                 EXPECT_EQ(p.overlays[0].order, 7);
                 // The entry names a resource, so no payload path may be filled in.
                 EXPECT_TRUE(p.overlays[0].file.empty());
             }},
            {"no overlay: targets need no disc digest", [](B& m) { m.add("target", "game_id = \"OTHER\""); },
             [](const ModPackage& p) { EXPECT_EQ(p.targets.size(), 2u); }},
            {"when_feature naming a package that is not installed",
             [](B& m) { m.add("overlay", file_overlay("when_feature = { package = \"absent\", feature = \"x\", enabled = false }")); },
             [](const ModPackage& p) {
                 // Reading does not look the other package up. has_when_feature is what marks the
                 // condition as present, since the enabled value asked for here is itself false.
                 ASSERT_EQ(p.overlays.size(), 1u);
                 EXPECT_TRUE(p.overlays[0].has_when_feature);
                 EXPECT_EQ(p.overlays[0].when_feature_package, "absent");
                 EXPECT_FALSE(p.overlays[0].when_feature_enabled);
             }},
            {"plug-ins: empty netplay is no role, order defaults to the index",
             [](B& m) { m.add("plugin", plugin("netplay = \"\"")).add("plugin", plugin("netplay = \"local_view\"")); },
             [](const ModPackage& p) {
                 ASSERT_EQ(p.plugins.size(), 2u);
                 const ModPlugin& a = p.plugins[0];
                 EXPECT_FALSE(a.local_view || a.input || a.host_output || a.host_only);
                 // Neither entry gives an order, so the second plugin takes its position, 1.
                 EXPECT_EQ(p.plugins[1].order, 1);
                 EXPECT_TRUE(p.plugins[1].local_view);
             }},
            {"two host-only plug-ins and options mark their feature host-only",
             [](B& m) {
                 // g also owns the option shown, so this row proves that options do not stop a
                 // feature from being host-only.
                 m.add("plugin", plugin("netplay = \"host_only\"", "g")).add("plugin", "feature = \"g\"\nid = \"q\"\nnetplay = \"host_only\"");
             },
             [](const ModPackage& p) {
                 // Features keep the order of their entries: f is 0 and g is 1. The mark must stay
                 // on the feature that owns the plugins and not spread to f.
                 EXPECT_FALSE(p.features[0].host_only);
                 EXPECT_TRUE(p.features[1].host_only);
             }},
            {"a legacy derived disc with a condition",
             [](B& m) { m = legacy(); m.add("derived_disc", derived("when = { o = \"true\" }")); },
             [](const ModPackage& p) {
                 ASSERT_EQ(p.derived_discs.size(), 1u);
                 const ModDerivedDisc& d = p.derived_discs[0];
                 EXPECT_EQ(d.kind, "vcdiff");
                 EXPECT_EQ(d.patch, p.directory / "d.vcdiff");
                 EXPECT_EQ(d.output_size, 100);
                 // A when table with one entry also fills when_option and when_value, as if the
                 // manifest had used those two keys.
                 EXPECT_EQ(d.when_option, "o");
                 EXPECT_EQ(d.when_value, "true");
             }},
        },
        base, setup);
}
