// strip_test.cpp - developer-channel features leave the record with
// everything they own; the rest keeps its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest_builder.h"

using namespace VandroselV4;
using mods_test::ManifestBuilder;

namespace {

// Features s (stable), d (developer), e (experimental), each owning an
// option, a resource, a patch and a plug-in; s requires d.
ModPackage mixed(const mods_test::TempDir& dir)
{
    ManifestBuilder m;
    // The order of these calls matters to the tests. The second one sets features[1].channel and
    // expects to reach d, and the first expects s and e to move up to places 0 and 1 once d is
    // gone.
    m.feature("s").feature("d", "channel = \"developer\"").feature("e", "channel = \"experimental\"");
    for (const char* f : {"s", "d", "e"}) {
        const std::string id = f;
        // Ids are a letter plus the feature's id, so s owns option os, resource rs and plug-in ps.
        // The patch has no id and is tied to its feature by the feature key alone.
        m.bool_option(id, "o" + id);
        m.add("resource", "feature = \"" + id + "\"\nid = \"r" + id + "\"\nlabel = \"R\"");
        m.add("patch", "feature = \"" + id + "\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"");
        m.add("plugin", "feature = \"" + id + "\"\nid = \"p" + id + "\"");
    }
    m.add("constraint", "feature = \"s\"\nkind = \"requires_feature\"\nrequires_feature = \"d\"");
    m.add("requirement", "feature = \"d\"\npackage = \"other\"\nrequires_feature = \"x\"");
    const auto r = mods_test::read_manifest_text(dir, m.text());
    EXPECT_TRUE(r.ok) << r.error;
    return r.package;
}

// Works on any record type with a feature member. The names come out in list order, so one
// comparison with {"s", "e"} checks both what was removed and what order is left.
template <class T> std::vector<std::string> owners(const std::vector<T>& list)
{
    std::vector<std::string> out;
    for (const T& r : list) out.push_back(r.feature);
    return out;
}

}  // namespace

TEST(ModStrip, MixedPackageKeepsTheOtherChannelsInOrder)
{
    mods_test::TempDir dir;
    ModPackage p = mixed(dir);
    // True means that at least one feature is left, here s and e. The package is edited in place.
    ASSERT_TRUE(strip_developer_features(p));
    const std::vector<std::string> kept{"s", "e"};
    ASSERT_EQ(p.features.size(), 2u);
    EXPECT_EQ(p.features[0].id, "s");
    EXPECT_EQ(p.features[1].id, "e");
    EXPECT_EQ(owners(p.options), kept);
    EXPECT_EQ(owners(p.resources), kept);
    EXPECT_EQ(owners(p.patches), kept);
    EXPECT_EQ(owners(p.plugins), kept);
    EXPECT_TRUE(p.requirements.empty());
    // s's constraint names the removed feature but is owned by s: it stays.
    ASSERT_EQ(p.constraints.size(), 1u);
    EXPECT_EQ(p.constraints[0].requires_feature, "d");
    // The target belongs to no feature, so it stays even though d's patch on it is gone.
    EXPECT_EQ(p.targets.size(), 1u);
}

TEST(ModStrip, AllDeveloperPackageLosesEveryFeature)
{
    mods_test::TempDir dir;
    ManifestBuilder m;
    m.set("channel", "\"developer\"").bool_option("", "o");
    m.add("patch", "target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"");
    auto r = mods_test::read_manifest_text(dir, m.text());
    ASSERT_TRUE(r.ok) << r.error;
    // False reports that no feature is left, not that nothing was removed. The package id and its
    // targets survive.
    EXPECT_FALSE(strip_developer_features(r.package));
    EXPECT_TRUE(r.package.features.empty());
    EXPECT_TRUE(r.package.options.empty());
    EXPECT_TRUE(r.package.patches.empty());
    EXPECT_EQ(r.package.id, "pkg");
    EXPECT_EQ(r.package.targets.size(), 1u);

    ModPackage stable = mixed(dir);
    // With d made stable the package has no developer feature left, so its three options must all
    // survive and the result must still be true.
    stable.features[1].channel = ModChannel::stable;
    const size_t options = stable.options.size();
    EXPECT_TRUE(strip_developer_features(stable)) << "nothing to strip";
    EXPECT_EQ(stable.options.size(), options);
}
