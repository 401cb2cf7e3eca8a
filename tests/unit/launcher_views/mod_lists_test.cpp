// mod_lists_test.cpp - which mod features and packages the Mods screen
// lists, over the fake mod table, and the fake table's own call record; the
// packages view's search rule, author line and error line.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/launcher_model.h"
#include "fake_mod_provider.h"
#include "views/launcher_mod_views.h"

using fake_mods::FakeModProvider;

namespace {

// The tests rely on this order: feature 0 is visible and belongs to pkg.a, feature 1 is hidden and
// is the only one of pkg.b. Callers take table() from their own copy, because the table's user
// value points at the record it was made from.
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
    // With hiding off, a hidden feature is listed exactly when it is enabled and is not concealed.
    // With hiding on, it is concealed and unlisted even when enabled, as the last row shows.
    const struct {
        int hide, enabled, listed, concealed;
    } rows[] = {{0, 0, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 1, 0, 1}};
    for (const auto& r : rows) {
        // Both values are changed on local copies, the table and the feature record, so the
        // catalog itself stays as it was.
        t.hide_hidden = r.hide;
        hidden.enabled = r.enabled;
        EXPECT_EQ(launcher_mod_feature_listed(&t, &hidden), r.listed) << r.hide << r.enabled;
        EXPECT_EQ(launcher_mod_feature_concealed(&t, &hidden), r.concealed) << r.hide << r.enabled;
    }
    // The loop's last row left enabled at 1, which is why 1 is expected here.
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
    EXPECT_EQ(launcher_mod_package_listed(&t, "pkg.b"), 1) << "hiding off";
    t.hide_hidden = 1;
    EXPECT_EQ(launcher_mod_package_listed(&t, "pkg.b"), 0);
    EXPECT_EQ(launcher_mod_package_listed(&t, "pkg.a"), 1);
    // Only a package whose features are all concealed is dropped. One without any features has
    // nothing to conceal and stays listed, as does a null id or a missing table.
    EXPECT_EQ(launcher_mod_package_listed(&t, "pkg.none"), 1) << "no feature carries it";
    EXPECT_EQ(launcher_mod_package_listed(&t, nullptr), 1);
    EXPECT_EQ(launcher_mod_package_listed(nullptr, "pkg.b"), 1);
    // The table reads the description at call time, so a feature added after table() counts at
    // once.
    f.features.push_back(fake_mods::feature("pkg.b", "plain", "Plain"));
    EXPECT_EQ(launcher_mod_package_listed(&t, "pkg.b"), 1) << "one visible feature brings it back";
    MorvexLauncherCModProvider partial = t;
    // The copy still has hide_hidden at 1, and pop_back below leaves pkg.b with its hidden feature
    // alone. The package would be dropped again if features could be read, so the missing getter
    // is what keeps it listed.
    partial.feature_get = nullptr;
    f.features.pop_back();
    EXPECT_EQ(launcher_mod_package_listed(&partial, "pkg.b"), 1) << "a table that cannot list features";
}

// The expected counts follow from the two features: 1 while the hidden one is off, 2 once it is
// enabled, and 1 again when hiding is on although it stays enabled.
TEST(ModVisibility, TheListedCountFollowsTheFeatureRule)
{
    FakeModProvider f = catalog();
    MorvexLauncherCModProvider t = f.table();
    EXPECT_EQ(launcher_mod_listed_feature_count(&t), 1);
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
    // Calls are counted per name from 1, so only the second feature_enable fails; the third, with
    // the same arguments as the second, goes through.
    f.fail_at = 2;
    MorvexLauncherCModProvider t = f.table();
    EXPECT_EQ(t.feature_enable(t.user, "pkg.a", "shown", 1), 1);
    EXPECT_EQ(t.feature_enable(t.user, "pkg.b", "secret", 1), 0);
    EXPECT_STREQ(t.error(t.user), "feature_enable failed");
    EXPECT_EQ(t.feature_enable(t.user, "pkg.b", "secret", 1), 1);
    // A successful call clears the error text, so the message of the earlier failure does not
    // linger.
    EXPECT_STREQ(t.error(t.user), "");
    // The refused call is in the record as well: calls lists what was attempted, not what took
    // effect.
    const std::vector<std::string> want = {"feature_enable pkg.a/shown 1", "feature_enable pkg.b/secret 1",
                                           "feature_enable pkg.b/secret 1"};
    EXPECT_EQ(f.calls, want);
    EXPECT_TRUE(f.features[0].enabled);
    EXPECT_TRUE(f.features[1].enabled);
}

//---- the packages view's search and author line ------------------------------------------------------------

namespace {

MorvexLauncherCModPackage record(const char* name, const char* id, const char* author, const char* description)
{
    MorvexLauncherCModPackage p{};
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.id, sizeof p.id, "%s", id);
    std::snprintf(p.author, sizeof p.author, "%s", author);
    std::snprintf(p.description, sizeof p.description, "%s", description);
    return p;
}

MorvexLauncherCModAuthorLink author_link(const char* name, const char* url)
{
    MorvexLauncherCModAuthorLink l{};
    std::snprintf(l.name, sizeof l.name, "%s", name);
    std::snprintf(l.url, sizeof l.url, "%s", url);
    return l;
}

}  // namespace

// The query is matched as one piece against name, id, author and description, joined in that order
// with spaces. "hack test.w" runs from the name into the id and "ann wider" from the author into
// the description, while "views ann" fails because the description comes after the author.
TEST(ModPackages, TheSearchFoldsCaseAndSpansTheJoinedFields)
{
    const MorvexLauncherCModPackage p = record("Widescreen hack", "test.wide", "Ann", "Wider views");
    const struct {
        const char* query;
        bool match;
    } rows[] = {{"", true}, {"WIDESCREEN", true}, {"hack test.w", true}, {"ann wider", true},
                {"views ann", false}, {"narrow", false}};
    for (const auto& r : rows) EXPECT_EQ(mod_text_matches(r.query, p), r.match) << r.query;
    // A null query acts like an empty one and matches.
    EXPECT_TRUE(mod_text_matches(nullptr, p));
}

TEST(ModPackages, AuthorLinksOnlyForWebAddresses)
{
    // The links are given out of text order on purpose of the check: the pieces must follow the
    // author line, with Ann before Bob. Eve's empty address leaves her name inside the plain text,
    // while Mal becomes a piece of his own that keeps its address but is not linked, since it is
    // neither http nor https.
    const MorvexLauncherCModAuthorLink links[] = {author_link("Bob", "https://bob.example"), author_link("Ann", "http://ann.example"),
                                                  author_link("Eve", ""), author_link("Mal", "file:///etc/passwd")};
    const std::vector<ModAuthorPiece> pieces = mod_author_pieces("Ann and Bob with Eve, Mal", links, 4);
    const struct {
        const char* text;
        const char* url;
        bool linked;
    } want[] = {{"Ann", "http://ann.example", true}, {" and ", "", false},      {"Bob", "https://bob.example", true},
                {" with Eve, ", "", false},          {"Mal", "file:///etc/passwd", false}};
    // The sizes must agree before the loop, because it indexes want by the number of pieces; a
    // mere EXPECT would let it read past the end.
    ASSERT_EQ(pieces.size(), std::size(want));
    for (size_t i = 0; i < pieces.size(); i++) {
        EXPECT_EQ(pieces[i].text, want[i].text) << i;
        EXPECT_EQ(pieces[i].url, want[i].url) << i;
        EXPECT_EQ(pieces[i].linked, want[i].linked) << i;
    }
    // Without links the whole line is one piece, and an empty author line gives none even when
    // links are present.
    EXPECT_EQ(mod_author_pieces("Solo", nullptr, 0).size(), 1u);
    EXPECT_TRUE(mod_author_pieces("", links, 4).empty());
}

TEST(ModPackages, TheErrorLineTakesTheTablesTextOrAFallback)
{
    FakeModProvider f = catalog();
    MorvexLauncherCModProvider t = f.table();
    MorvexLauncherCGameInfo info{};
    info.mod_provider = &t;
    LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);
    mod_note_error(&m);
    EXPECT_STREQ(m.mod_message, "The mod operation failed.");
    // The table reaches this record through its user value, so the new text is picked up without
    // building the table again, and it replaces the fallback already stored in the model.
    f.error_text = "cannot remove an active package version";
    mod_note_error(&m);
    EXPECT_STREQ(m.mod_message, "cannot remove an active package version");
}
