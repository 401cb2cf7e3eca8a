// selection_ops_test.cpp - the queries and changes of the player's
// selections over scanned temporary mods roots, and version removal.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "manifest_builder.h"

using namespace VandroselV4;
using mods_test::ManifestBuilder;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

// The fixture the tests share: add() writes manifests below a temporary mods folder, scan() makes
// the manager read them, and the test then calls the manager directly through m. A package written
// by add() is unknown to the manager until the next scan(), so the order is add, scan, use. Files
// placed in dir but outside "mods" stand for what a player picks elsewhere on the disk.
class Mods {
public:
    Mods() : m(dir / "mods") {}

    /// Writes <root>/<where>/<id>/<version>/manifest.toml from a builder
    /// that starts with that id and version.
    void add(const std::string& where, const std::string& id, const std::string& version,
             const std::function<void(ManifestBuilder&)>& edit = nullptr)
    {
        ManifestBuilder b;
        // The values are handed over as TOML source, hence the quotes added here. Folder names and
        // manifest fields come from the same arguments, so the two agree unless edit, which runs
        // afterwards, sets them again.
        b.set("id", "\"" + id + "\"").set("version", "\"" + version + "\"");
        // A std::function made from nullptr tests as false, so a call without edit writes the
        // builder's plain manifest.
        if (edit) edit(b);
        mods_test::write_file(dir / "mods" / where / id / version / "manifest.toml", b.text());
    }
    void scan()
    {
        std::string err;
        // ASSERT macros need a function returning void, and a failure ends only this helper, not
        // the test that called it.
        ASSERT_TRUE(m.scan(&err)) << err;
        // A manifest the manager ignored would just be missing, and a refusal test could then pass
        // for the wrong reason. The streamed element is evaluated only when the check fails, so an
        // empty list is not indexed.
        ASSERT_TRUE(m.ignored_manifests.empty()) << m.ignored_manifests[0];
    }

    // Members are built in declaration order, so dir must stay above m, whose root path is made
    // from it. Destruction runs the other way round: the manager goes first, then the folder.
    TempDir dir;
    ModPackageManager m;
};

// leg: a legacy package (boolean on, choice mode). feat: features a (requires
// b with level 3), b (level 0..5), c (on by default, quick; lo <= hi; a file,
// a folder and a shared input). other: feature s with the same shared input.
void standard(Mods& x)
{
    // No feature is declared here, and that makes leg a package that set_enabled() and
    // set_option() accept. The feature queries reach it under the feature id "legacy".
    x.add("installed", "leg", "1.0.0", [](ManifestBuilder& b) {
        b.bool_option("", "on");
        b.add("option", "id = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
                        "choice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]");
    });
    x.add("installed", "feat", "1.0.0", [](ManifestBuilder& b) {
        b.set("prepare", "\"prep\"");
        b.feature("a").feature("b").feature("c", "default_enabled = true\nquick = true");
        // The numbers are lowest, highest and default. The defaults start out consistent for c (lo
        // 2, hi 4), while level starts at 0, short of the 3 that a asks for, so enabling a has
        // real work to do.
        b.int_option("b", "level", 0, 5, 0).int_option("c", "lo", 0, 10, 2).int_option("c", "hi", 0, 10, 4);
        // The required value is an exact match and not a minimum: a later test sets level to 4 and
        // a is switched off.
        b.add("constraint", "feature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n"
                            "requires_option = \"level\"\nrequires_value = \"3\"");
        b.add("constraint", "feature = \"c\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                            "options = [\"lo\", \"hi\"]");
        // No format is given here, and the path tests show that such a resource takes a file and
        // refuses a folder.
        b.add("resource", "feature = \"c\"\nid = \"file\"\nlabel = \"File\"");
        b.add("resource", "feature = \"c\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"");
        // A choice for this resource is kept in source_bindings under "src". The package other
        // names the same key, which is what lets both see one path.
        b.add("resource", "feature = \"c\"\nid = \"in\"\nlabel = \"In\"\ninput_only = true\nshared_source = \"src\"");
    });
    x.add("installed", "other", "1.0.0", [](ManifestBuilder& b) {
        b.set("prepare", "\"prep\"").feature("s");
        b.add("resource", "feature = \"s\"\nid = \"in\"\nlabel = \"In\"\ninput_only = true\nshared_source = \"src\"");
    });
    // One scan covers the three packages. A test that adds another one afterwards has to scan
    // again, as the one with art does.
    x.scan();
}

}  // namespace

// Nothing has been chosen at first, so the answers come from the manifests. Ids that do not exist
// give false or an empty string and raise no error.
TEST(ModSelectionOps, QueriesAnswerWithoutCreatingSelections)
{
    Mods x;
    standard(x);
    ModPackageManager& m = x.m;
    EXPECT_TRUE(m.feature_enabled("feat", "c")) << "the manifest default";
    EXPECT_FALSE(m.feature_enabled("feat", "a"));
    EXPECT_FALSE(m.feature_enabled("leg", "legacy"));
    EXPECT_FALSE(m.feature_enabled("feat", "zz"));
    EXPECT_EQ(m.feature_option_value("feat", "c", "lo"), "2");
    EXPECT_EQ(m.feature_option_value("feat", "c", "zz"), "");
    // The feature is found although b is switched off: the lookup follows the selected package and
    // not the switch.
    EXPECT_EQ(m.selected_feature("feat", "b")->id, "b");
    // selections is a map, so a query that looked things up with operator[] would leave an empty
    // entry behind and fail here.
    EXPECT_TRUE(m.selections.empty());

    ASSERT_TRUE(m.set_feature_option("feat", "c", "lo", "3"));
    // Storing an option creates the feature's entry but leaves enabled_set false. The switch is
    // therefore still taken from the manifest, which has c on.
    EXPECT_FALSE(m.selections["feat"].features["c"].enabled_set);
    EXPECT_TRUE(m.feature_enabled("feat", "c")) << "an option value records no switch";
    EXPECT_EQ(m.feature_option_value("feat", "c", "lo"), "3");
    ModResolution plan;
    // The manager itself holds "3" by now. The answer "2" shows that this overload reads the plan
    // it is given and falls back to the manifest, not to the manager's selections.
    EXPECT_EQ(m.feature_option_value(plan, "feat", "c", "lo"), "2") << "an empty plan selection gives the default";
    plan.selections["feat"].features["c"].values["lo"] = "1";
    EXPECT_EQ(m.feature_option_value(plan, "feat", "c", "lo"), "1");

    EXPECT_TRUE(m.quick_visible("feat", "c"));
    EXPECT_FALSE(m.quick_visible("feat", "a"));
    // Keys have the form package/feature. With the package pinned to a version that is not in the
    // catalog, its manifest's quick flag is out of reach and this map decides. Both values are
    // tried, so a fixed answer would fail one of them.
    m.quick_mods["feat/c"] = false;
    m.selections["feat"].version = "9.0.0";   // the package is gone for the manager
    EXPECT_EQ(m.selected_package("feat"), nullptr);
    EXPECT_FALSE(m.quick_visible("feat", "c")) << "quick_mods answers for a package that is gone";
    m.quick_mods["feat/c"] = true;
    EXPECT_TRUE(m.quick_visible("feat", "c"));
}

// Covers the calls that address a package as a whole: the refusals first, while nothing is
// selected, then the changes that succeed, then a selection whose pinned version does not exist.
TEST(ModSelectionOps, PackageLevelChanges)
{
    Mods x;
    standard(x);
    ModPackageManager& m = x.m;
    // Each op captures the live manager by reference, so the rows run in order against the same
    // state. The message is compared in full because a refusal for some other reason would also
    // return false.
    const struct {
        const char* why;
        std::function<bool(std::string*)> op;
        const char* message;
    } refusals[] = {
        {"switching a feature-style package", [&](std::string* e) { return m.set_enabled("feat", true, e); },
         "feature-style packages must be enabled per feature"},
        {"switching an unknown package", [&](std::string* e) { return m.set_enabled("nope", true, e); },
         "package is not installed"},
        {"a version that differs in case", [&](std::string* e) { return m.select_version("leg", "1.0.0-RC", e); },
         "package version is not installed"},
        {"a version that differs in a suffix", [&](std::string* e) { return m.select_version("leg", "1.0", e); },
         "package version is not installed"},
        {"maybe for a boolean", [&](std::string* e) { return m.set_option("leg", "on", "maybe", e); },
         "invalid option value"},
        {"an option of another package's feature", [&](std::string* e) { return m.set_option("leg", "level", "1", e); },
         "unknown package option"},
        {"a package-level option of a feature-style package",
         [&](std::string* e) { return m.set_option("feat", "lo", "1", e); },
         "feature-style package options must name a feature"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.why);
        // A fresh string for each row: a refusal that set no message cannot pass on the text of
        // the row before.
        std::string err;
        EXPECT_FALSE(r.op(&err));
        EXPECT_EQ(err, r.message);
    }
    EXPECT_TRUE(m.set_enabled("leg", true));
    EXPECT_TRUE(m.set_option("leg", "mode", "b"));
    // The switch and the value were set at package level and are read back through the feature
    // queries, under "legacy".
    EXPECT_TRUE(m.feature_enabled("leg", "legacy"));
    EXPECT_EQ(m.feature_option_value("leg", "legacy", "mode"), "b");
    EXPECT_TRUE(m.select_version("leg", "1.0.0"));
    // Written straight into the selection because select_version() refuses a version that is not
    // installed. With such a pin even switching off is refused, and set_option() gives the same
    // message.
    m.selections["leg"].version = "0.5.0";   // pinned to a version that was removed
    std::string err;
    EXPECT_FALSE(m.set_enabled("leg", false, &err));
    EXPECT_EQ(err, "package/version is not installed");
    EXPECT_FALSE(m.set_option("leg", "on", "true", &err));
    EXPECT_EQ(err, "package/version is not installed");
}

TEST(ModSelectionOps, FeatureSwitchesCascadeAndConstraintsHold)
{
    Mods x;
    standard(x);
    ModPackageManager& m = x.m;
    std::string err;
    // One call changes three things: a goes on, b goes on because a requires it, and b's level
    // moves from its default 0 to the required 3.
    ASSERT_TRUE(m.set_feature_enabled("feat", "a", true, &err)) << err;
    EXPECT_TRUE(m.feature_enabled("feat", "a"));
    EXPECT_TRUE(m.feature_enabled("feat", "b")) << "a requires b";
    EXPECT_EQ(m.feature_option_value("feat", "b", "level"), "3") << "with its required value";

    // The cascade also runs the other way: b cannot go off and leave a on, so a goes off with it.
    ASSERT_TRUE(m.set_feature_enabled("feat", "b", false, &err)) << err;
    for (const char* f : {"a", "b"}) {
        const ModFeatureSelection& s = m.selections["feat"].features[f];
        EXPECT_FALSE(s.enabled) << f;
        // Both features are off by default and would read as off anyway. The flag shows that the
        // cascade recorded a choice for a as well as for b.
        EXPECT_TRUE(s.enabled_set) << f;
    }

    ASSERT_TRUE(m.set_feature_enabled("feat", "a", true, &err)) << err;
    // 4 lies within level's range of 0 to 5, so the value is accepted. It is not the 3 that a
    // requires, so a gives way and the new value stays.
    ASSERT_TRUE(m.set_feature_option("feat", "b", "level", "4", &err)) << err;
    EXPECT_FALSE(m.feature_enabled("feat", "a")) << "a changed value that breaks a's requirement switches a off";

    // 5 is within lo's range of 0 to 10 but above hi, which is still 4. Here the change itself is
    // refused and no feature is switched off, unlike the broken requirement above.
    EXPECT_FALSE(m.set_feature_option("feat", "c", "lo", "5", &err));
    EXPECT_EQ(err, "feat/c: Option lo must be less than or equal to Option hi");
    EXPECT_EQ(m.feature_option_value("feat", "c", "lo"), "2") << "the old value stays";

    // The rows tell near misses apart: legacy can be queried but not switched through the feature
    // call, level exists but belongs to b and not to c, and 11 is just past lo's upper limit of
    // 10.
    const struct {
        std::function<bool(std::string*)> op;
        const char* message;
    } refusals[] = {
        {[&](std::string* e) { return m.set_feature_enabled("feat", "zz", true, e); }, "unknown package feature"},
        {[&](std::string* e) { return m.set_feature_enabled("leg", "legacy", true, e); }, "unknown package feature"},
        {[&](std::string* e) { return m.set_feature_option("feat", "c", "level", "1", e); }, "unknown feature option"},
        {[&](std::string* e) { return m.set_feature_option("feat", "c", "lo", "11", e); }, "invalid feature option value"},
    };
    for (const auto& r : refusals) {
        EXPECT_FALSE(r.op(&err));
        EXPECT_EQ(err, r.message);
    }
}

TEST(ModSelectionOps, ResourcePathsAndSharedSources)
{
    Mods x;
    standard(x);
    ModPackageManager& m = x.m;
    const fs::path file = x.dir / "rom.bin", folder = x.dir / "pack";
    mods_test::write_file(file, "rom");
    fs::create_directories(folder);
    // A missing path and a path of the wrong kind share one message. The byte E9 starts a
    // three-byte UTF-8 sequence that the following ".b" does not continue. That file does not
    // exist either, so the message shows that the encoding is checked before the file is looked
    // for.
    const struct {
        const char* resource;
        fs::path path;
        const char* message;
    } refusals[] = {
        {"file", folder, "selected resource path is not a file"},
        {"dir", x.dir / "missing", "selected resource path is not a directory"},
        {"dir", file, "selected resource path is not a directory"},
        {"file", x.dir / "caf\xe9.bin", "selected resource path is not valid UTF-8"},
        {"zz", file, "unknown feature resource"},
    };
    for (const auto& r : refusals) {
        std::string err;
        EXPECT_FALSE(m.set_feature_resource_path("feat", "c", r.resource, r.path, &err)) << r.resource;
        EXPECT_EQ(err, r.message) << r.resource;
    }
    ASSERT_TRUE(m.set_feature_resource_path("feat", "c", "file", file));
    ASSERT_TRUE(m.set_feature_resource_path("feat", "c", "dir", folder));
    EXPECT_EQ(m.feature_resource_path("feat", "c", "file"), file);
    // An ordinary choice is stored as text in the feature's own entry, under the resource id.
    EXPECT_EQ(m.selections["feat"].features["c"].resources["dir"], folder.string());

    ASSERT_TRUE(m.set_feature_resource_path("feat", "c", "in", file));
    // A shared choice goes into the binding for "src", which is why the package other has a path
    // without ever having been given one.
    EXPECT_EQ(m.source_bindings["src"], file);
    EXPECT_EQ(m.feature_resource_path("other", "s", "in"), file) << "every package with the source sees it";
    // With the binding gone, other finds nothing. So the choice made through feat was not also
    // copied into feat's own resources, where the lookup at the end of this test would have found
    // it.
    m.source_bindings.clear();
    EXPECT_EQ(m.feature_resource_path("other", "s", "in"), fs::path());
    // The opposite case: no binding, but a path in other's own entry. feat/c finds it because its
    // resource names the same source.
    m.selections["other"].features["s"].resources["in"] = folder.string();
    EXPECT_EQ(m.feature_resource_path("feat", "c", "in"), folder) << "found through another package's choice";
}

// Clearing is the Mods page's "Clear selection": the choice goes, from
// memory and from the state text, and what the package gives applies again.
TEST(ModSelectionOps, AnEmptyPathClearsTheChoiceAndTheDefaultAppliesAgain)
{
    Mods x;
    standard(x);
    x.add("installed", "art", "1.0.0", [](ManifestBuilder& b) {
        b.feature("frame");
        b.add("resource", "feature = \"frame\"\nid = \"image\"\nlabel = \"Image\"\ndefault = \"frame.png\"");
    });
    // A manifest's default path is relative to the folder of its version, so the file has to lie
    // beside manifest.toml.
    mods_test::write_file(x.dir / "mods" / "installed" / "art" / "1.0.0" / "frame.png", "png");
    x.scan();
    ModPackageManager& m = x.m;
    const fs::path picked = x.dir / "mine.png", file = x.dir / "rom.bin";
    mods_test::write_file(picked, "mine");
    mods_test::write_file(file, "rom");
    // Asked before anything is chosen, to have the package's own answer to compare with after
    // clearing.
    const fs::path fallback = m.feature_resource_path("art", "frame", "image");
    ASSERT_EQ(fallback, x.dir / "mods" / "installed" / "art" / "1.0.0" / "frame.png");

    std::string err;
    EXPECT_TRUE(m.set_feature_resource_path("art", "frame", "image", fs::path(), &err)) << err;
    // count() and not operator[], which would create the very entry this checks for.
    EXPECT_EQ(m.selections.count("art"), 0u) << "clearing what was never chosen creates no entry";
    ASSERT_TRUE(m.set_feature_resource_path("art", "frame", "image", picked, &err)) << err;
    ASSERT_EQ(m.feature_resource_path("art", "frame", "image"), picked);
    // Needed for the search after clearing: that one would also pass if the state text never held
    // chosen paths at all.
    ASSERT_NE(m.state_text().find("mine.png"), std::string::npos);
    ASSERT_TRUE(m.set_feature_resource_path("art", "frame", "image", fs::path(), &err)) << err;
    EXPECT_EQ(m.feature_resource_path("art", "frame", "image"), fallback) << "the package's default again";
    EXPECT_EQ(m.state_text().find("mine.png"), std::string::npos) << m.state_text();

    ASSERT_TRUE(m.set_feature_resource_path("feat", "c", "file", file, &err)) << err;
    ASSERT_TRUE(m.set_feature_resource_path("feat", "c", "file", "", &err)) << err;
    EXPECT_EQ(m.feature_resource_path("feat", "c", "file"), fs::path()) << "no default: nothing";
    ASSERT_TRUE(m.set_feature_resource_path("feat", "c", "in", file, &err)) << err;
    // Chosen through feat and cleared through other: both names lead to the single binding under
    // "src".
    ASSERT_TRUE(m.set_feature_resource_path("other", "s", "in", "", &err)) << err;
    EXPECT_EQ(m.source_bindings.count("src"), 0u) << "a shared source's binding is cleared for every package";
    EXPECT_FALSE(m.set_feature_resource_path("art", "frame", "zz", "", &err)) << "the resource is still looked up";
    EXPECT_EQ(err, "unknown feature resource");
}

TEST(ModSelectionOps, GeneratedDefaults)
{
    Mods x;
    standard(x);
    ModPackageManager& m = x.m;
    // The path's parts are judged, not where it ends up: "gen/../x" would come out as "x", inside
    // the root, and is refused all the same. An absolute and an empty path get the other message.
    const struct {
        fs::path path;
        const char* message;
    } refusals[] = {
        {"gen/../x", "generated resource default must stay relative to mods root"},
        {"./x", "generated resource default must stay relative to mods root"},
        {"/abs/x", "invalid generated resource default"},
        {"", "invalid generated resource default"},
    };
    for (const auto& r : refusals) {
        std::string err;
        EXPECT_FALSE(m.set_generated_feature_resource_default("feat", "c", "file", r.path, &err)) << r.path;
        EXPECT_EQ(err, r.message) << r.path;
    }
    std::string err;
    EXPECT_FALSE(m.set_generated_feature_resource_default("feat", "c", "in", "x", &err)) << "a shared source";
    ASSERT_TRUE(m.set_generated_feature_resource_default("feat", "c", "file", "cache/x.bin", &err)) << err;
    // The relative path is resolved against the mods root and answered as an absolute one. Nothing
    // creates cache/x.bin, so neither the setter nor the two queries need the file to exist.
    const fs::path expected = fs::absolute(x.dir / "mods" / "cache" / "x.bin");
    EXPECT_EQ(m.generated_resource_default("feat", "c", "file"), expected);
    EXPECT_EQ(m.feature_resource_path("feat", "c", "file"), expected) << "used while nothing is chosen";
}

TEST(ModSelectionOps, QuickVisibilitySavesOrStaysAsItWas)
{
    Mods x;
    standard(x);
    ModPackageManager& m = x.m;
    std::string err;
    EXPECT_FALSE(m.set_quick_visible("feat", "zz", false, &err));
    EXPECT_EQ(err, "unknown feature: feat/zz");
    ASSERT_TRUE(m.set_quick_visible("feat", "c", false, &err)) << err;
    // No save_state() call comes before this: set_quick_visible() writes the state file itself.
    EXPECT_NE(mods_test::read_text(x.dir / "mods" / "state.toml").find("\"feat/c\" = false"), std::string::npos);

    const fs::path state = x.dir / "mods" / "state.toml";
    fs::remove(state);
    // The link makes the save fail with "No such file or directory" for any user. A
    // write-protected folder would not stop a test that runs as root.
    fs::create_symlink(x.dir / "mods" / "gone" / "state.toml", state);   // its temporary has no folder
    EXPECT_FALSE(m.set_quick_visible("feat", "c", true, &err));
    EXPECT_EQ(err, "cannot write a temporary file for " + state.string() + ": No such file or directory");
    // True was asked for, but the save failed, so the value in memory goes back to the false that
    // was saved last.
    EXPECT_FALSE(m.quick_visible("feat", "c")) << "answers as before";
}

// The packages differ in what holds a version in place: being bundled, being active, a dependency
// on the package (dep on base), or a feature's requirement (user/uses on lib/core). pair and solo
// have nothing that holds them.
TEST(ModSelectionOps, RemoveVersion)
{
    Mods x;
    x.add("bundled", "ship", "1.0.0");
    x.add("installed", "active", "1.0.0");
    x.add("installed", "base", "1.0.0", [](ManifestBuilder& b) { b.feature("core"); });
    x.add("installed", "dep", "1.0.0", [](ManifestBuilder& b) {
        b.feature("main", "default_enabled = true").add("dependency", "id = \"base\"\nversion = \">=1.0.0\"");
    });
    x.add("installed", "lib", "1.0.0", [](ManifestBuilder& b) { b.feature("core"); });
    x.add("installed", "user", "1.0.0", [](ManifestBuilder& b) {
        b.feature("uses", "default_enabled = true");
        b.add("requirement", "feature = \"uses\"\npackage = \"lib\"\nrequires_feature = \"core\"");
    });
    x.add("installed", "multi", "1.0.0");
    // multi is never pinned, so its newest version is the one in use: 2.0.0 is refused below as
    // active, while 1.0.0 can go.
    x.add("installed", "multi", "2.0.0");
    x.add("installed", "pair", "1.0.0");
    x.add("installed", "pair", "2.0.0");
    x.add("installed", "solo", "1.0.0");
    x.scan();
    ModPackageManager& m = x.m;
    ASSERT_TRUE(m.set_enabled("active", true));
    ASSERT_TRUE(m.set_enabled("multi", true));

    // base shows the order of the checks. 0.1.0 does not meet dep's ">=1.0.0" and is reported as
    // not installed. 3.0.0 is not installed either, but it meets the range, so dep's claim is
    // reported.
    const struct {
        const char* package;
        const char* version;
        const char* message;
    } refusals[] = {
        {"ship", "1.0.0", "cannot remove a bundled package; it ships with the game"},
        {"active", "1.0.0", "cannot remove an active package version"},
        {"lib", "1.0.0", "cannot remove a version required by user/uses"},
        {"base", "1.0.0", "cannot remove a version required by dep"},
        {"base", "0.1.0", "package version is not installed"},
        {"base", "3.0.0", "cannot remove a version required by dep"},   // the dependent check comes first
        {"multi", "2.0.0", "cannot remove an active package version"},
    };
    for (const auto& r : refusals) {
        std::string err;
        EXPECT_FALSE(m.remove_version(r.package, r.version, &err)) << r.package;
        EXPECT_EQ(err, r.message) << r.package << " " << r.version;
    }
    EXPECT_TRUE(fs::exists(x.dir / "mods" / "bundled" / "ship" / "1.0.0"));

    std::string err;
    ASSERT_TRUE(m.remove_version("multi", "1.0.0", &err)) << err;
    EXPECT_FALSE(fs::exists(x.dir / "mods" / "installed" / "multi" / "1.0.0"));
    EXPECT_TRUE(fs::exists(x.dir / "mods" / "installed" / "multi" / "2.0.0" / "manifest.toml"));
    // The catalog drops the version without another scan.
    EXPECT_EQ(m.catalog["multi"].size(), 1u);

    // What pointed only at the removed version goes with it: a pin, then
    // the last version's selection and its emptied id folder.
    ASSERT_TRUE(m.select_version("pair", "1.0.0", &err)) << err;
    ASSERT_TRUE(m.remove_version("pair", "1.0.0", &err)) << err;
    EXPECT_EQ(m.selections["pair"].version, "") << "the pin to a removed version is dropped";
    ASSERT_NE(m.selected_package("pair"), nullptr);
    EXPECT_EQ(m.selected_package("pair")->version, "2.0.0");
    ASSERT_TRUE(m.select_version("solo", "1.0.0", &err)) << err;
    ASSERT_TRUE(m.remove_version("solo", "1.0.0", &err)) << err;
    EXPECT_EQ(m.selections.count("solo"), 0u);
    // An entry left for solo would be listed here, since its package is no longer in the catalog.
    EXPECT_TRUE(m.dormant_selections().empty()) << m.dormant_selections()[0];
    EXPECT_FALSE(fs::exists(x.dir / "mods" / "installed" / "solo"));
    EXPECT_TRUE(fs::exists(x.dir / "mods" / "installed" / "pair" / "2.0.0"));

    std::vector<ModResolution::ImplicitFeature> implicit;
    // user/uses is on by default and requires lib/core, so lib/core is added for the result. dep
    // names only the package base and no feature, so it adds nothing and the list has one entry.
    m.effective_selections(&implicit, nullptr, nullptr);
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0].package_id, "lib");
    EXPECT_EQ(implicit[0].feature_id, "core");
    EXPECT_EQ(implicit[0].required_by_package_id, "user");
    EXPECT_EQ(implicit[0].required_by_feature_id, "uses");
    // The added feature exists only in what effective_selections() returns.
    EXPECT_FALSE(m.feature_enabled("lib", "core")) << "the manager's own selections are unchanged";
}
