// mod_visibility_test.cpp - which mod features and packages the Mods screen
// lists, over the fake mod table, and the fake table's own call record.
#include <gtest/gtest.h>

#include "fake_mod_provider.h"
#include "views/launcher_mod_views.h"

using fake_mods::FakeModProvider;

namespace {

// Feature 0 is visible and feature 1 is hidden, each in a package of its own. The tests address
// them by these positions, so reordering the list would change what they check.
FakeModProvider catalog()
{
    FakeModProvider f;
    f.packages = {fake_mods::package("pkg.a", "A"), fake_mods::package("pkg.b", "B")};
    f.features = {fake_mods::feature("pkg.a", "shown", "Shown"), fake_mods::feature("pkg.b", "secret", "Secret")};
    f.features[1].hidden = true;
    return f;
}

}  // namespace

TEST(ModVisibility, AHiddenFeatureIsListedOnlyWhileEnabledAndNeverWhenHidingIsOn)
{
    FakeModProvider f = catalog();
    MorvexLauncherCModProvider t = f.table();
    MorvexLauncherCModFeature hidden{};
    ASSERT_EQ(t.feature_get(t.user, 1, &hidden), 1);
    // With hiding off, enabled alone decides whether the hidden feature is listed, and it is not
    // concealed. With hiding on it is concealed and unlisted even when enabled. The loop changes a
    // local copy of the feature, so the answers come from the struct passed in and not from the
    // table's own entry.
    const struct {
        int hide, enabled, listed, concealed;
    } rows[] = {{0, 0, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 1, 0, 1}};
    for (const auto& r : rows) {
        t.hide_hidden = r.hide;
        hidden.enabled = r.enabled;
        EXPECT_EQ(launcher_mod_feature_listed(&t, &hidden), r.listed) << r.hide << r.enabled;
        EXPECT_EQ(launcher_mod_feature_concealed(&t, &hidden), r.concealed) << r.hide << r.enabled;
    }
    // The last row left enabled at 1, which is why 1 is expected here.
    EXPECT_EQ(launcher_mod_feature_listed(nullptr, &hidden), 1) << "no table: enabled decides";
    MorvexLauncherCModFeature shown{};
    ASSERT_EQ(t.feature_get(t.user, 0, &shown), 1);
    EXPECT_EQ(launcher_mod_feature_listed(&t, &shown), 1);
    EXPECT_EQ(launcher_mod_feature_concealed(&t, &shown), 0);
    EXPECT_EQ(launcher_mod_feature_listed(&t, nullptr), 0);
    EXPECT_EQ(launcher_mod_feature_concealed(&t, nullptr), 0);
}

TEST(ModVisibility, APackageOfOnlyHiddenFeaturesDisappearsWhileHidingIsOn)
{
    FakeModProvider f = catalog();
    MorvexLauncherCModProvider t = f.table();
    // The package rule is looser than the feature rule. The only feature of pkg.b is hidden and
    // disabled, so it is not listed itself, yet its package stays while hiding is off.
    EXPECT_EQ(launcher_mod_package_listed(&t, "pkg.b"), 1) << "hiding off";
    t.hide_hidden = 1;
    EXPECT_EQ(launcher_mod_package_listed(&t, "pkg.b"), 0);
    EXPECT_EQ(launcher_mod_package_listed(&t, "pkg.a"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&t, "pkg.none"), 1) << "no feature carries it";
    EXPECT_EQ(launcher_mod_package_listed(&t, nullptr), 1);
    EXPECT_EQ(launcher_mod_package_listed(nullptr, "pkg.b"), 1);
    // The table was made before this addition and still sees it, so it reads f at the time of each
    // call. f has to outlive t.
    f.features.push_back(fake_mods::feature("pkg.b", "plain", "Plain"));
    EXPECT_EQ(launcher_mod_package_listed(&t, "pkg.b"), 1) << "one visible feature brings it back";
    MorvexLauncherCModProvider partial = t;
    partial.feature_get = nullptr;
    // pkg.b is back to hidden features alone and hiding is still on, so the missing feature_get is
    // what keeps the package listed.
    f.features.pop_back();
    EXPECT_EQ(launcher_mod_package_listed(&partial, "pkg.b"), 1) << "a table that cannot list features";
}

TEST(ModVisibility, TheListedCountFollowsTheFeatureRule)
{
    FakeModProvider f = catalog();
    MorvexLauncherCModProvider t = f.table();
    EXPECT_EQ(launcher_mod_listed_feature_count(&t), 1);
    // One visible feature plus one hidden but enabled feature makes 2. Turning hiding on then
    // takes the enabled one away again, back to 1.
    f.features[1].enabled = true;
    EXPECT_EQ(launcher_mod_listed_feature_count(&t), 2);
    t.hide_hidden = 1;
    EXPECT_EQ(launcher_mod_listed_feature_count(&t), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
    f.features.clear();
    EXPECT_EQ(launcher_mod_listed_feature_count(&t), 0);
}

TEST(FakeModTable, RecordsChangesAndFailsTheChosenCall)
{
    FakeModProvider f = catalog();
    f.fail_call = "feature_enable";
    // Calls of the named function are counted from 1: the first passes, the second fails and the
    // third passes again. The failed call is recorded too, hence three entries, and the next
    // success clears the error text.
    f.fail_at = 2;
    MorvexLauncherCModProvider t = f.table();
    EXPECT_EQ(t.feature_enable(t.user, "pkg.a", "shown", 1), 1);
    EXPECT_EQ(t.feature_enable(t.user, "pkg.b", "secret", 1), 0);
    EXPECT_STREQ(t.error(t.user), "feature_enable failed");
    EXPECT_EQ(t.feature_enable(t.user, "pkg.b", "secret", 1), 1);
    EXPECT_STREQ(t.error(t.user), "");
    const std::vector<std::string> want = {"feature_enable pkg.a/shown 1", "feature_enable pkg.b/secret 1",
                                           "feature_enable pkg.b/secret 1"};
    EXPECT_EQ(f.calls, want);
    EXPECT_TRUE(f.features[0].enabled);
    EXPECT_TRUE(f.features[1].enabled);
}
