// prepare_test.cpp - media preparation with a preparer registered by the
// test over the fixture package "prepared", and the resource path helpers
// (package defaults kept inside their package, the legacy feature).
#include <gtest/gtest.h>

#include "mods/mod_packages.h"
#include "mods_test_support.h"

using namespace VandroselV4;
using namespace mods_test;

namespace {

// Runs prepare_resources on a private copy of the fixture catalog. SetUp leaves "prepared" as the
// one package among the four it touches whose main feature is on, so the tests can tie the outcome
// to that package. A test then calls preparer() to decide what comes back, runs the manager, and
// reads the outcome through made(), the seen_ fields or mgr.selections.
class Prepare : public testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(fixture("catalogs/resolve"), dir.path(), fs::copy_options::recursive);
        mgr.set_root(dir.path());
        ASSERT_TRUE(mgr.scan());
        for (const char* id : {"alpha", "beta", "gamma"}) ASSERT_TRUE(mgr.set_feature_enabled(id, "main", false));
        ASSERT_TRUE(mgr.set_feature_enabled("prepared", "main", true));
        mod_clear_media_preparers_for_tests();
    }
    // The preparer registry is reached through free functions, not through mgr, so it outlives the
    // fixture. The registered lambda holds this fixture's address and has to be gone before the
    // fixture is destroyed.
    void TearDown() override { mod_clear_media_preparers_for_tests(); }
    // Registers a preparer that records its inputs and returns `outputs`.
    void preparer(std::map<std::string, fs::path> outputs)
    {
        // A failed assertion here leaves this helper, not the calling test, which would run on
        // without a preparer. The lambda keeps its own copy of outputs because the parameter is
        // gone by the time it is called.
        ASSERT_TRUE(mod_register_media_preparer(
            "test.prep",
            [this, outputs](const ModPrepareContext& ctx, std::map<std::string, fs::path>& out, std::string&) {
                seen_inputs = ctx.inputs;
                seen_feature = ctx.feature_id;
                out = outputs;
                return true;
            },
            nullptr));
    }
    // Uses find at each level because the method is const and must not create entries. An absent
    // package, feature or resource gives "", the same as a recorded empty path.
    std::string made() const
    {
        const auto p = mgr.selections.find("prepared");
        if (p == mgr.selections.end()) return "";
        const auto f = p->second.features.find("main");
        if (f == p->second.features.end()) return "";
        const auto r = f->second.resources.find("made");
        return r == f->second.resources.end() ? "" : r->second;
    }

    TempDir dir;
    ModPackageManager mgr;
    std::map<std::string, fs::path> seen_inputs;
    std::string seen_feature;
};

}  // namespace

TEST_F(Prepare, OutputsAreRecorded)
{
    preparer({{"made", dir / "made.bin"}});
    std::vector<std::string> labels;
    std::string err;
    ASSERT_TRUE(mgr.prepare_resources("GAME", "/disc.cue", dir / "imports", &err, false,
                                      [&](float f, const std::string& label) {
                                          EXPECT_EQ(f, -1.0f);
                                          labels.push_back(label);
                                          return true;
                                      }))
        << err;
    EXPECT_EQ(made(), (dir / "made.bin").string());
    EXPECT_EQ(seen_feature, "main");
    // The count comes first because operator[] on the next line would insert an empty path for an
    // absent key and so pass by itself.
    ASSERT_EQ(seen_inputs.count("source"), 1u);   // optional and empty, still handed over
    EXPECT_TRUE(seen_inputs["source"].empty());
    EXPECT_EQ(labels, (std::vector<std::string>{"Preparing Main", "Verifying prepared content"}));
}

TEST_F(Prepare, RefusalsChangeNothing)
{
    // In the first row "made" is acceptable and "source" is not: one bad output refuses the whole
    // map, so the good one is not recorded either.
    const struct {
        const char* why;
        std::map<std::string, fs::path> outputs;
        std::string error;
    } rows[] = {
        {"an input_only resource", {{"made", "/m"}, {"source", "/s"}}, "preparer returned an undeclared or unverified output"},
        {"a resource the feature does not have", {{"elsewhere", "/e"}}, "preparer returned an undeclared or unverified output"},
        {"a required output missing", {}, "Package prepared: preparer omitted Made file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        mod_clear_media_preparers_for_tests();
        preparer(r.outputs);
        // Taken anew for each row and compared as a whole, so a change to another package's
        // selection would fail too.
        const auto before = mgr.selections;
        std::string err;
        EXPECT_FALSE(mgr.prepare_resources("GAME", "", "", &err, false, nullptr));
        EXPECT_EQ(err, r.error);
        EXPECT_EQ(mgr.selections, before);
    }
    // Cancelled at the end: every preparer ran, nothing is recorded.
    mod_clear_media_preparers_for_tests();
    preparer({{"made", dir / "made.bin"}});
    std::string err;
    // Lets "Preparing Main" pass and stops at the second label, which comes after the preparer has
    // returned.
    EXPECT_FALSE(mgr.prepare_resources("GAME", "", "", &err, false, [](float, const std::string& label) {
        return label != "Verifying prepared content";
    }));
    EXPECT_EQ(err, "Preparation canceled.");
    EXPECT_EQ(made(), "");
    // No preparer under the id, and none needed for another game.
    mod_clear_media_preparers_for_tests();
    EXPECT_FALSE(mgr.prepare_resources("GAME", "", "", &err, false, nullptr));
    EXPECT_EQ(err, "Package prepared: media preparer is not installed");
    EXPECT_TRUE(mgr.prepare_resources("OTHER", "", "", &err, false, nullptr));
    // The alternate callable is empty: the preparer's (empty) message.
    preparer({{"made", dir / "made.bin"}});
    // The fifth argument picks the alternate callable, which preparer() registers as nullptr. The
    // same registration succeeds with false in OutputsAreRecorded.
    EXPECT_FALSE(mgr.prepare_resources("GAME", "", "", &err, true, nullptr));
    EXPECT_EQ(err, "Package prepared: ");
}

TEST(PackageDefaultPath, StaysInsideItsPackage)
{
    TempDir dir;
    ModPackage pkg;
    pkg.directory = dir / "pkg";
    write_file(pkg.directory / "data" / "file.bin", "x");
    write_file(dir / "outside.bin", "x");
    // The link's name lies inside the package while its target lies outside, so comparing the path
    // text is not enough: the link has to be resolved. The target exists, so a refusal cannot come
    // from a missing file.
    fs::create_symlink(dir / "outside.bin", pkg.directory / "link.bin");
    fs::create_directories(pkg.directory / "folder");
    const auto res = [](const std::string& def, const std::string& format) {
        ModResource r;
        r.default_path = def;
        r.format = format;
        return r;
    };
    EXPECT_EQ(package_default_path(pkg, res("data/file.bin", "file")), pkg.directory / "data/file.bin");
    EXPECT_EQ(package_default_path(pkg, res("../outside.bin", "file")), fs::path());
    EXPECT_EQ(package_default_path(pkg, res("link.bin", "file")), fs::path());
    // The file exists and lies inside the package, so the format alone causes the empty result.
    EXPECT_EQ(package_default_path(pkg, res("data/file.bin", "folder")), fs::path());
    EXPECT_EQ(package_default_path(pkg, res("folder", "directory")), pkg.directory / "folder");
    EXPECT_EQ(package_default_path(pkg, res("missing.bin", "file")), fs::path());

    ModFeature legacy;
    legacy.id = "legacy";
    legacy.legacy = true;
    pkg.features.push_back(legacy);
    // The last argument is not empty, so the empty result shows that it is not used for a legacy
    // feature.
    EXPECT_EQ(effective_resource_path(pkg, ModSelection{}, "legacy", "r", "/fallback"), fs::path());
}
