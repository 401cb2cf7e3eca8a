// queries_test.cpp - the launcher's mod table read over the fixture catalog:
// packages, versions, features, options, choices, resources and the preview
// plan's diagnostics, in their orders, and what a failing query leaves.
#include "provider_fixture.h"

#include "psx_hd_textures.h"

using namespace provider_test;
using namespace VandroselV4;

namespace {

// The fixture's packages in catalog order (byte order of ids).
const char* const k_packages[] = {"test.collide-a", "test.collide-b", "test.legacy", "test.links", "test.pack",
                                  "test.shipped"};

}  // namespace

// Positions are compared against k_packages, so the loop checks both the order and that index 0 to
// 5 covers the whole count.
TEST_F(Provider, PackagesInCatalogOrderWithTheSelectedVersion)
{
    ASSERT_EQ(t->package_count(t->user), 6);
    MorvexLauncherCModPackage p{};
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(t->package_get(t->user, i, &p), 1);
        EXPECT_STREQ(p.id, k_packages[i]);
    }
    // Index 3 is test.links, which is installed in two versions but listed once. Compared as
    // numbers 1.10.0 is above 1.9.0 because 10 > 9, while a byte comparison puts it first because
    // '1' < '9'.
    ASSERT_EQ(t->package_get(t->user, 3, &p), 1);
    EXPECT_STREQ(p.version, "1.10.0") << "the highest version, not the last in byte order";
    EXPECT_STREQ(p.name, "Links 1.10.0");
    EXPECT_STREQ(p.author, "Package author");
    // The count is that of the entries reported, not of the links in the manifest, so a caller
    // that loops up to it stays within what was filled: the last valid entry here is index 7.
    EXPECT_EQ(p.author_link_count, 8) << "10 links, the first 8 reported";
    EXPECT_STREQ(p.author_links[0].name, "Author 0");
    EXPECT_STREQ(p.author_links[7].name, "Author 7");
    EXPECT_STREQ(p.author_links[7].url, "https://example.org/7");
    EXPECT_STREQ(p.license, "MIT");
    EXPECT_STREQ(p.source_name, "Project page");
    EXPECT_STREQ(p.source_url, "https://example.org/src");
    // The package total spans its features: three options of "look" and one of "smooth" give 4.
    EXPECT_EQ(p.option_count, 4);
    EXPECT_EQ(p.enabled, 0);
    EXPECT_EQ(p.removable, 1);
    EXPECT_STREQ(p.diagnostic, "");
    EXPECT_EQ(p.has_diagnostic, 0);

    // Failing calls leave the record as it was.
    for (int index : {-1, 6}) {
        // The record starts as 0xAB bytes rather than zeros, so a call that clears it before
        // failing is caught as well as one that fills part of it. Each index gets a fresh record,
        // so one failure cannot hide behind the other.
        auto r = filled<MorvexLauncherCModPackage>();
        EXPECT_EQ(t->package_get(t->user, index, &r), 0);
        EXPECT_TRUE(untouched(r)) << index;
    }
    EXPECT_EQ(t->package_get(t->user, 0, nullptr), 0);
}

// The test switches "look" on and off again and reads the records anew after each change, because
// p and v hold only what the last query wrote into them.
TEST_F(Provider, RemovableOnlyWhenInstalledAndNothingOfItIsOn)
{
    MorvexLauncherCModPackage p{};
    ASSERT_EQ(t->package_get(t->user, 5, &p), 1);
    EXPECT_STREQ(p.id, "test.shipped");
    EXPECT_EQ(p.removable, 0) << "shipped packages are never removable";
    EXPECT_STREQ(p.removal_note, "It ships with the game, so it cannot be removed.");
    ASSERT_EQ(t->package_get(t->user, 3, &p), 1);
    EXPECT_STREQ(p.removal_note, "") << "removable";
    // One feature switched on is enough to make the package enabled and to block its removal. The
    // note then quotes the feature's display name, "Look", rather than its id.
    ASSERT_EQ(t->feature_enable(t->user, "test.links", "look", 1), 1) << error();
    ASSERT_EQ(t->package_get(t->user, 3, &p), 1);
    EXPECT_EQ(p.enabled, 1);
    EXPECT_EQ(p.removable, 0);
    EXPECT_STREQ(p.removal_note, "To remove it, switch off \"Look\" under Features first.");

    // The list of versions and the choice of version use different orders: the index follows byte
    // order, the selection follows the version number. Here both lead to index 0, so callers must
    // read the selected flag and not rely on the position.
    MorvexLauncherCModVersion v{};
    ASSERT_EQ(t->version_count(t->user, "test.links"), 2);
    ASSERT_EQ(t->version_get(t->user, "test.links", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.10.0") << "byte order lists 1.10.0 first";
    EXPECT_EQ(v.selected, 1);
    EXPECT_EQ(v.removable, 0) << "the selected version while a feature is on";
    ASSERT_EQ(t->version_get(t->user, "test.links", 1, &v), 1);
    EXPECT_STREQ(v.version, "1.9.0");
    EXPECT_EQ(v.selected, 0);
    EXPECT_EQ(v.removable, 1) << "another version stays removable";
    // Switching the feature off lifts the block at once, with no commit or new start between the
    // two calls.
    ASSERT_EQ(t->feature_enable(t->user, "test.links", "look", 0), 1);
    ASSERT_EQ(t->version_get(t->user, "test.links", 0, &v), 1);
    EXPECT_EQ(v.removable, 1);
    ASSERT_EQ(t->version_get(t->user, "test.shipped", 0, &v), 1);
    EXPECT_EQ(v.removable, 0);
    // Index 2 equals the version count, the first index past the end.
    auto r = filled<MorvexLauncherCModVersion>();
    EXPECT_EQ(t->version_get(t->user, "test.links", 2, &r), 0);
    EXPECT_TRUE(untouched(r));
    // An unknown package and a null id both count 0, so a loop bounded by the count simply does
    // not run.
    EXPECT_EQ(t->version_count(t->user, "test.unknown"), 0);
    EXPECT_EQ(t->version_count(t->user, nullptr), 0);
}

TEST_F(Provider, APackageAnotherOneNeedsNamesTheFeatureThatNeedsIt)
{
    // The new package has "frame" on by default, and its requirement points at test.links/look.
    // That puts test.links in use although none of its own features was switched on by a call.
    mods_test::write_file(mods / "installed" / "test.borders" / "1.0.0" / "manifest.toml",
                          "format_version = 11\nid = \"test.borders\"\nversion = \"1.0.0\"\nname = \"Borders\"\n"
                          "[[target]]\ngame_id = \"GAME\"\n[[feature]]\nid = \"frame\"\nname = \"Frame\"\n"
                          "default_enabled = true\n[[requirement]]\nfeature = \"frame\"\npackage = \"test.links\"\n"
                          "requires_feature = \"look\"\n");
    // SetUp already read the folder before this manifest existed, so a second initialisation is
    // needed for the package to enter the catalog.
    init();
    MorvexLauncherCModPackage p{};
    // "test.borders" sorts before "test.collide-a", which moves test.links from index 3 to 4. The
    // check of the id stops the test if the order is not as assumed.
    ASSERT_EQ(t->package_get(t->user, 4, &p), 1);
    ASSERT_STREQ(p.id, "test.links");
    EXPECT_EQ(p.removable, 0);
    EXPECT_STREQ(p.removal_note, "\"Frame\" of Borders needs it: to remove it, switch that off under Features first.");
}

TEST_F(Provider, FeaturesAcrossPackagesInManifestOrder)
{
    // Packages come in catalog order, and within a package the features keep the manifest's order:
    // look, smooth, fast would be fast, look, smooth if they were sorted.
    const char* const want[][2] = {{"test.collide-a", "main"}, {"test.collide-b", "main"}, {"test.legacy", "legacy"},
                                   {"test.links", "look"},     {"test.links", "smooth"},   {"test.links", "fast"},
                                   {"test.pack", "tex"},       {"test.shipped", "main"}};
    ASSERT_EQ(t->feature_count(t->user), 8);
    MorvexLauncherCModFeature f{};
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(t->feature_get(t->user, i, &f), 1);
        EXPECT_STREQ(f.package_id, want[i][0]);
        EXPECT_STREQ(f.id, want[i][1]);
    }
    auto r = filled<MorvexLauncherCModFeature>();
    EXPECT_EQ(t->feature_get(t->user, 8, &r), 0) << "an index equal to the count";
    EXPECT_TRUE(untouched(r));

    // The remaining checks find features by their ids, so they do not depend on the positions
    // checked above.
    f = feature("test.links", "look");
    EXPECT_STREQ(f.package_version, "1.10.0");
    EXPECT_STREQ(f.package_name, "Links 1.10.0");
    EXPECT_STREQ(f.author, "Package author") << "the package's author when the feature names none";
    EXPECT_EQ(f.author_link_count, 8);
    EXPECT_STREQ(f.group, "Visual");
    EXPECT_EQ(f.option_count, 3);
    EXPECT_EQ(f.hidden, 0);
    EXPECT_EQ(f.channel, 0);
    EXPECT_EQ(f.quick, 0);
    EXPECT_EQ(f.vsync_off, 0);
    EXPECT_STREQ(feature("test.links", "smooth").author, "Feature author");
    EXPECT_STREQ(f.description, "Many links") << "the package's description when the feature gives none";
    EXPECT_STREQ(feature("test.links", "smooth").description, "Smooths the edges");
    // A hidden feature is still counted and listed, at index 5 above. The flag only tells the
    // caller about it.
    f = feature("test.links", "fast");
    EXPECT_EQ(f.hidden, 1);
    EXPECT_EQ(f.channel, 1);
    EXPECT_EQ(f.quick, 1);
    EXPECT_EQ(f.vsync_off, 1) << "declared in the manifest";
}

TEST_F(Provider, AFeatureWhosePluginForcedVsyncOffSaysSo)
{
    // The plug-in is a local object that the runtime's state points to, so the pointer must be set
    // back to null before the test returns. The note is made while it is set, which ties it to
    // test.links/smooth.
    ModResolution::Plugin plugin;
    plugin.package_id = "test.links";
    plugin.feature_id = "smooth";
    state().current_plugin = &plugin;
    testing::internal::CaptureStdout();
    mod_runtime_note_vsync_forced_off();
    testing::internal::GetCapturedStdout();
    state().current_plugin = nullptr;
    // The mark is read after current_plugin is null again, so it has been recorded by feature and
    // outlasts the plug-in's run. TearDown clears that record for the next test.
    EXPECT_EQ(feature("test.links", "smooth").vsync_off, 1);
    EXPECT_EQ(feature("test.links", "look").vsync_off, 0);
}

TEST_F(Provider, OptionsAndChoices)
{
    // The package-level list joins the options of its features in order. "strict" appears twice
    // because an option id is unique only within its feature, so a package-level index, not the
    // id, tells the two apart.
    const char* const ids[] = {"strict", "level", "mode", "strict"};
    MorvexLauncherCModOption o{};
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(t->option_get(t->user, "test.links", i, &o), 1);
        EXPECT_STREQ(o.id, ids[i]);
    }
    ASSERT_EQ(t->option_get(t->user, "test.links", 1, &o), 1);
    EXPECT_STREQ(o.label, "Level");
    // The ranged option reports type 2 and the one with choices, further down, type 1. The bounds
    // and the step are numbers, but the value and its default are text in both cases.
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.min, 1);
    EXPECT_EQ(o.max, 9);
    EXPECT_EQ(o.step, 2);
    EXPECT_STREQ(o.value, "3");
    EXPECT_STREQ(o.default_value, "3");
    EXPECT_EQ(o.disabled, 0);
    // Index 0 within "smooth" is the option at index 3 of the package-level list.
    o = feature_option("test.links", "smooth", 0);
    EXPECT_STREQ(o.label, "Strict smoothing") << "the feature's own option of that id";
    EXPECT_STREQ(o.value, "true");
    o = feature_option("test.links", "look", 2);
    EXPECT_EQ(o.type, 1);
    EXPECT_EQ(o.choice_count, 2);

    MorvexLauncherCModChoice c{};
    ASSERT_EQ(t->choice_get(t->user, "test.links", "mode", 1, &c), 1);
    EXPECT_STREQ(c.value, "b");
    EXPECT_STREQ(c.label, "Mode B");
    ASSERT_EQ(t->feature_choice_get(t->user, "test.links", "look", "mode", 0, &c), 1);
    EXPECT_STREQ(c.value, "a");

    // Misses: past the end, another feature's option, unknown ids, nulls.
    auto ro = filled<MorvexLauncherCModOption>();
    // One record serves four different misses and is checked once at the end, so a write by any of
    // them fails the test.
    EXPECT_EQ(t->option_get(t->user, "test.links", 4, &ro), 0);
    EXPECT_EQ(t->feature_option_get(t->user, "test.links", "look", 3, &ro), 0);
    EXPECT_EQ(t->feature_option_get(t->user, "test.links", nullptr, 0, &ro), 0);
    EXPECT_EQ(t->option_get(t->user, "test.unknown", 0, &ro), 0);
    EXPECT_TRUE(untouched(ro));
    auto rc = filled<MorvexLauncherCModChoice>();
    EXPECT_EQ(t->choice_get(t->user, "test.links", "mode", 2, &rc), 0);
    // "mode" exists in the package, but it belongs to "look", so asking for it through "smooth"
    // must miss.
    EXPECT_EQ(t->feature_choice_get(t->user, "test.links", "smooth", "mode", 0, &rc), 0);
    EXPECT_EQ(t->choice_get(t->user, "test.links", nullptr, 0, &rc), 0);
    EXPECT_TRUE(untouched(rc));
}

TEST_F(Provider, DisabledFollowsItsControllingOption)
{
    // "true" comes first so that the second pass also shows the flag being cleared again: with
    // strict at "true", level and mode report 1, and with "false" they go back to 0.
    for (const char* value : {"true", "false"}) {
        ASSERT_EQ(t->feature_set_option(t->user, "test.links", "look", "strict", value), 1) << error();
        const int want = std::strcmp(value, "true") == 0;
        EXPECT_EQ(feature_option("test.links", "look", 0).disabled, 0) << "strict itself";
        EXPECT_EQ(feature_option("test.links", "look", 1).disabled, want) << value;
        EXPECT_EQ(feature_option("test.links", "look", 2).disabled, want) << value;
    }
    // The package-level view reads [package.values], which a feature option
    // does not change.
    ASSERT_EQ(t->feature_set_option(t->user, "test.links", "look", "strict", "true"), 1);
    MorvexLauncherCModOption o{};
    // Index 1 is "level". The feature view would report it disabled at this point, since strict is
    // "true" there.
    ASSERT_EQ(t->option_get(t->user, "test.links", 1, &o), 1);
    EXPECT_EQ(o.disabled, 0);
}

TEST_F(Provider, ResourcesSkipHiddenOnesAndReportTheirPaths)
{
    EXPECT_EQ(t->feature_resource_count(t->user, "test.links", "look"), 2) << "the hidden one is not counted";
    MorvexLauncherCModResource r = resource("test.links", "look", 0);
    EXPECT_STREQ(r.id, "donor") << "indexes close up after the hidden resource";
    EXPECT_STREQ(r.label, "Donor file");
    EXPECT_STREQ(r.description, "Any file");
    EXPECT_STREQ(r.file_patterns, "*.bin,*.iso");
    EXPECT_STREQ(r.file_description, "Disc images");
    EXPECT_STREQ(r.format, "file");
    EXPECT_EQ(r.required, 1);
    EXPECT_STREQ(r.path, "");
    EXPECT_STREQ(r.status, "Not selected");
    EXPECT_EQ(r.ready, 0);
    auto rr = filled<MorvexLauncherCModResource>();
    EXPECT_EQ(t->feature_resource_get(t->user, "test.links", "look", 2, &rr), 0);
    EXPECT_TRUE(untouched(rr));

    // The status is worked out at each query from the stored path and what is on disk. Removing
    // the file changes the answer from "Selected" to "Selected path is missing" with no call to
    // the table in between.
    const fs::path donor = dir / "donor.bin";
    mods_test::write_file(donor, "donor");
    ASSERT_EQ(t->feature_resource_set_path(t->user, "test.links", "look", "donor", donor.c_str()), 1) << error();
    r = resource("test.links", "look", 0);
    EXPECT_EQ(r.path, donor.string());
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.ready, 1);
    fs::remove(donor);
    r = resource("test.links", "look", 0);
    EXPECT_STREQ(r.status, "Selected path is missing");
    EXPECT_EQ(r.ready, 0);

    // A folder resource is ready only for a folder.
    ASSERT_EQ(t->feature_resource_set_path(t->user, "test.links", "look", "album", dir.path().c_str()), 1) << error();
    r = resource("test.links", "look", 1);
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.ready, 1);
}

TEST_F(Provider, AnEmptyTexturePackPathIsCheckedOnceThenCached)
{
    // Starting from an empty cache makes the size of 1 below prove that this single query added
    // the entry.
    texture_install_status().clear();
    MorvexLauncherCModResource r = resource("test.pack", "tex", 0);
    EXPECT_STREQ(r.path, "");
    EXPECT_STREQ(r.status, "No texture pack installed") << "the validator's verdict, not \"Not selected\"";
    EXPECT_EQ(r.ready, 0);
    ASSERT_EQ(texture_install_status().size(), 1u);
    const auto it = texture_install_status().find("SLUS-01234\n");
    ASSERT_NE(it, texture_install_status().end());
    // The entry is replaced by a verdict the validator did not give, with ready turned to true. If
    // the second query asked the validator again, "No texture pack installed" would come back
    // instead.
    it->second = TextureInstallStatus{true, "cached verdict"};
    r = resource("test.pack", "tex", 0);
    EXPECT_STREQ(r.status, "cached verdict") << "asked once, then read from the cache";
    EXPECT_EQ(r.ready, 1);
}

TEST_F(Provider, DiagnosticsMatchEitherPartyOfACollision)
{
    const char* a = "test.collide-a";
    const char* b = "test.collide-b";
    // Both sides of a collision can be switched on without an error; it is found only when a plan
    // is resolved.
    ASSERT_EQ(t->feature_enable(t->user, a, "main", 1), 1) << error();
    ASSERT_EQ(t->feature_enable(t->user, b, "main", 1), 1) << error();
    EXPECT_EQ(t->diagnostic_count(t->user, a, "main"), 0) << "no disc measured yet: no preview";
    // The commit fails but has measured the disc by then, and that is what lets the preview be
    // resolved. The counts below go from 0 to 1 because of this call.
    EXPECT_EQ(commit(disc.c_str()), 0) << "the collision refuses the plan";
    EXPECT_NE(error(), "");
    ASSERT_EQ(t->diagnostic_count(t->user, a, "main"), 1);
    ASSERT_EQ(t->diagnostic_count(t->user, b, "main"), 1);
    // The collision is looked at from both sides: asked about a, the record names b as the other
    // party, and asked about b it names a.
    for (const auto& [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
        MorvexLauncherCModDiagnostic d{};
        ASSERT_EQ(t->diagnostic_get(t->user, self, "main", 0, &d), 1);
        EXPECT_EQ(d.kind, 2);
        EXPECT_STRNE(d.key, "");
        EXPECT_STREQ(d.other_package_id, other) << self << " sees the other party";
        EXPECT_STREQ(d.other_feature_id, "main");
        // The feature's own mark repeats the message of its diagnostic at index 0, so a list can
        // show it without a second query.
        const MorvexLauncherCModFeature f = feature(self, "main");
        EXPECT_EQ(f.has_diagnostic, 1);
        EXPECT_STREQ(f.diagnostic, d.message);
    }
    auto r = filled<MorvexLauncherCModDiagnostic>();
    EXPECT_EQ(t->diagnostic_get(t->user, a, "main", 1, &r), 0);
    EXPECT_TRUE(untouched(r));
    EXPECT_EQ(t->diagnostic_count(t->user, "test.links", "look"), 0);

    // A failed change keeps the preview; a successful one re-resolves it.
    EXPECT_EQ(t->feature_enable(t->user, a, "nope", 1), 0);
    // The error text belongs to the last change: it is set by this failed call and emptied by the
    // successful one below.
    EXPECT_EQ(error(), "unknown package feature");
    EXPECT_EQ(t->diagnostic_count(t->user, a, "main"), 1);
    // Switching one party off ends the collision in the preview without another commit.
    ASSERT_EQ(t->feature_enable(t->user, b, "main", 0), 1) << error();
    EXPECT_EQ(error(), "");
    EXPECT_EQ(t->diagnostic_count(t->user, a, "main"), 0);
    EXPECT_EQ(feature(a, "main").has_diagnostic, 0);
}

TEST_F(Provider, LongTextsAreCutToTheirArrays)
{
    // The name has 300 characters, of which 127 and the terminating zero remain in the record.
    const std::string manifest = "format_version = 11\nid = \"test.long\"\nversion = \"1.0.0\"\nname = \"" +
                                 std::string(300, 'n') + "\"\n[[target]]\ngame_id = \"GAME\"\n";
    mods_test::write_file(mods / "installed" / "test.long" / "1.0.0" / "manifest.toml", manifest);
    init();
    // With 0xAB in every byte beforehand, a missing terminator would let the string run on, and an
    // uncleared description would not start with zero.
    MorvexLauncherCModPackage p = filled<MorvexLauncherCModPackage>();
    // "test.long" sorts after "test.links" and before "test.pack", hence index 4.
    ASSERT_EQ(t->package_get(t->user, 4, &p), 1);
    ASSERT_STREQ(p.id, "test.long");
    EXPECT_EQ(std::string(p.name), std::string(127, 'n'));
    EXPECT_EQ(p.description[0], '\0') << "the whole record is cleared first";
}
