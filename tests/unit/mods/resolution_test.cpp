// resolution_test.cpp - mod resolution's pure rules: versions and their
// order, the selected version, requirement texts, constraints, feature state
// and option values, effective selections across packages, the canonical
// plan text with its fingerprint, and the plan's moves.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "mods/mod_packages.h"

using namespace VandroselV4;

namespace {

//---- small catalogs built in code ---------------------------------------------------------------
ModFeature feature(const std::string& id, bool on_by_default = false, const std::string& name = "")
{
    ModFeature f;
    f.id = id;
    // Left empty by default, in which case constraint messages name the feature by its id.
    f.name = name;
    f.default_enabled = on_by_default;
    return f;
}

// The default value is text and is stored unchecked, although the range is 0 to 100. The step
// keeps its record default of 1. The label is what ordering messages print.
ModOption int_option(const std::string& feature_id, const std::string& id, const std::string& def,
                     const std::string& label = "")
{
    ModOption o;
    o.feature = feature_id;
    o.id = id;
    o.label = label;
    o.type = ModOptionType::integer;
    o.default_value = def;
    o.min = 0;
    o.max = 100;
    return o;
}

// Ties two features of the same package. The required option and value stay empty, so it is enough
// that the needed feature is on.
ModConstraint needs_feature(const std::string& owner, const std::string& needed)
{
    ModConstraint c;
    c.feature = owner;
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = needed;
    return c;
}

// Ties a feature to one in another package, unlike needs_feature. With the default "*" even a
// version that does not parse is accepted.
ModFeatureRequirement needs(const std::string& own, const std::string& package, const std::string& other,
                            const std::string& version = "*")
{
    ModFeatureRequirement r;
    r.feature = own;
    r.package = package;
    r.requires_feature = other;
    r.version = version;
    return r;
}

ModPackage package(const std::string& id, const std::string& version, std::vector<ModFeature> features)
{
    ModPackage p;
    p.id = id;
    p.version = version;
    p.features = std::move(features);
    return p;
}

// Stores a copy, so a package must be complete before it is added: later changes to p do not reach
// the manager. The same id and version again replaces the earlier entry.
void add(ModPackageManager& m, const ModPackage& p) { m.catalog[p.id][p.version] = p; }

ModSelection with_feature(const std::string& feature_id, bool on)
{
    ModSelection s;
    s.features[feature_id].enabled = on;
    // Marks the state as an explicit choice, which then wins over default_enabled. ModFeatureState
    // switches off a default-on feature this way.
    s.features[feature_id].enabled_set = true;
    return s;
}

}  // namespace

//---- versions -----------------------------------------------------------------------------------

TEST(ModSemver, ParsingAndOrder)
{
    // Leading zeros and one trailing dot are tolerated, while two trailing dots, a fourth number
    // or a number beyond int64_t are not. Control characters in the suffix are refused: the
    // version is written into a line of the canonical text, where a newline would start a line of
    // its own.
    const struct {
        const char* text;
        bool        valid;
        int64_t     major, minor, patch;
    } parses[] = {
        {"1.2.3", true, 1, 2, 3},      {"1.2.3.", true, 1, 2, 3},    {"01.2.3", true, 1, 2, 3},
        {"1.0.0-rc.1", true, 1, 0, 0}, {"1.0.0-", true, 1, 0, 0},    {"1.2", false, 0, 0, 0},
        {"1.2.3.4", false, 0, 0, 0},   {"1..3", false, 0, 0, 0},     {" 1.2.3", false, 0, 0, 0},
        {"1.2.3+build", false, 0, 0, 0}, {"9223372036854775808.0.0", false, 0, 0, 0},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0}, {"1.0.0-x\nplugin:forged", false, 0, 0, 0},
        {"1.0.0-a\x7F", false, 0, 0, 0}, {"1.2.3..", false, 0, 0, 0}, {"", false, 0, 0, 0},
    };
    for (const auto& c : parses) {
        const ParsedSemver v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ((std::vector<int64_t>{v.major, v.minor, v.patch}), (std::vector<int64_t>{c.major, c.minor, c.patch}))
                << c.text;
        }
    }
    // Numbers compare as numbers, so 1.10.0 is above 1.9.0, but suffixes compare as text: rc.10
    // sorts before rc.9 because '1' is below '9'. An empty suffix counts as none. "10.0" and "2.0"
    // do not parse, so they too are ordered as text. The last row needs unsigned bytes: 0xC3 is
    // above 'z', but as a signed char it would be negative.
    const struct {
        const char* a;
        const char* b;
        int         sign;
    } orders[] = {
        {"01.2.3", "1.2.3", 0},          {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0-rc.10", "1.0.0-rc.9", -1},
        {"1.0.0-", "1.0.0", 0},           {"1.0.0-beta", "1.0.0", -1}, {"10.0", "2.0", -1},
        {"1.10.0", "1.9.0", 1},           {"2.0.0", "10.0.0", -1},    {"1.0.0-\xC3\xA9", "1.0.0-z", 1},
    };
    for (const auto& c : orders) {
        const int got = compare_semver(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so the test depends on its sign and not on its size.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(ModSemver, SelectedVersionAndRequirementTexts)
{
    ModCatalog catalog;
    // As text "1.9.0" would be the highest of the three, so picking 1.10.0 below shows that the
    // version order is used.
    for (const char* v : {"1.0.0", "1.10.0", "1.9.0"}) catalog["p"][v] = package("p", v, {});
    // An empty version means no pin, and the highest version is taken.
    ModSelection none, pin19, pin20;
    pin19.version = "1.9.0";
    pin20.version = "2.0.0";
    ASSERT_NE(find_selected(catalog, "p", none), nullptr);
    EXPECT_EQ(find_selected(catalog, "p", none)->version, "1.10.0");
    EXPECT_EQ(find_selected(catalog, "p", pin19)->version, "1.9.0");
    EXPECT_EQ(find_selected(catalog, "p", pin20), nullptr) << "a pin never falls back";
    EXPECT_EQ(find_selected(catalog, "q", none), nullptr);

    // The caret keeps the major number and sets a lower bound: 1.4.0 meets ^1.2.0 and 2.0.0 does
    // not. Major 0 gets no special treatment, so 0.9.1 meets ^0.2.0. A bare version asks for
    // equality, but "=" is not an operator, so "=1.2.0" does not match 1.2.0. An empty requirement
    // and "*" accept text that is not a version.
    const struct {
        const char* version;
        const char* requirement;
        bool        ok;
    } cases[] = {
        {"1.4.0", "^1.2.0", true},   {"2.0.0", "^1.2.0", false},  {"0.9.1", "^0.2.0", true},
        {"1.2.0", "1.2.0", true},    {"1.2.0", "=1.2.0", false},  {"anything", "", true},
        {"anything", "*", true},     {"1.0.0", ">=0.9.0", true},  {"1.0.0", "<1.0.0", false},
        {"1.0.0", "<=1.0.0", true},  {"1.0.1", ">1.0.0", true},
        // A blank after the operator: the rest does not parse, text order decides ("1" > " ").
        {"1.0.0", ">= 1.0.0", true}, {"0.5.0", "^ 0.5.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(version_satisfies(c.version, c.requirement), c.ok) << c.version << " " << c.requirement;
}

//---- constraints --------------------------------------------------------------------------------

TEST(ModConstraints, OrderedIntegersAndRequiredFeatures)
{
    ModPackage p = package("p", "1.0.0", {feature("f", true), feature("g", false, ""), feature("h", false, "HD")});
    // The values are 5, 5 and 7. Equal neighbours are allowed, so the rising order holds. The
    // falling order passes 5 and 5, then stops at 5 against 7, which is why the message names
    // Second and Third.
    p.options = {int_option("f", "a", "5", "First"), int_option("f", "b", "5", "Second"),
                 int_option("f", "c", "7", "Third")};
    // The kind and direction are left at their defaults, which mean an ordering of integers that
    // may not decrease.
    ModConstraint up;
    up.feature = "f";
    up.options = {"a", "b", "c"};
    ModConstraint down = up;
    down.direction = ModConstraintDirection::nonincreasing;
    ModSelection s;
    std::string why;
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, up, &why));
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, down, &why));
    EXPECT_EQ(why, "Second must be greater than or equal to Third");
    // Read as a number this would still be 5 and the order would hold. The failure comes from the
    // text not being canonical. The entry made for f leaves enabled_set alone, so f stays on by
    // default, which the checks on need_h and need_gf rely on.
    s.features["f"].values["b"] = "05";
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, up, &why));
    EXPECT_EQ(why, "constraint references a non-integer value");

    // requires_feature: binds only while its owner is on; names by name, else id.
    ModConstraint need_g = needs_feature("g", "missing"), need_h = needs_feature("f", "h"), need_gf = needs_feature("f", "g");
    // Holds although the package has no feature "missing": with the owner off, the target does not
    // matter.
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, need_g, &why)) << "owner g is off";
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, need_h, &why));
    EXPECT_EQ(why, "requires HD to be enabled");
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, need_gf, &why));
    EXPECT_EQ(why, "requires g to be enabled") << "an unnamed feature is named by its id";
    need_h.requires_option = "level";
    need_h.requires_value = "2";
    // With h on, the remaining gap is the option. The package declares no "level" for h and the
    // selection sets none, so the value is not "2". The message names the option by its id.
    s.features["h"].enabled = s.features["h"].enabled_set = true;
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, need_h, &why));
    EXPECT_EQ(why, "requires HD level = 2");

    // The first constraint holds because g is off, so the check has to go on to the second to find
    // the failure.
    p.constraints = {need_g, down};
    std::string failing = "untouched", message = "untouched";
    // Drops the "05" set above. Otherwise the falling order would fail on the text of b and give
    // the other message.
    s = ModSelection{};
    EXPECT_FALSE(package_constraints_satisfied(p, s, &failing, &message));
    EXPECT_EQ(failing, "f");
    EXPECT_EQ(message, "Second must be greater than or equal to Third");
    p.constraints = {need_g};
    failing = message = "untouched";
    EXPECT_TRUE(package_constraints_satisfied(p, s, &failing, &message));
    // On success the feature output is not written, so a caller must go by the return value and
    // not by what the string holds.
    EXPECT_EQ(failing, "untouched");
}

TEST(ModFeatureState, StateValuesAndConditions)
{
    ModPackage legacy = package("old", "1.0.0", {feature("legacy")});
    legacy.features[0].legacy = true;
    legacy.options = {int_option("legacy", "speed", "3")};
    ModSelection s;
    s.features["legacy"].enabled = s.features["legacy"].enabled_set = true;   // ignored: legacy reads `enabled`
    EXPECT_FALSE(has_enabled_feature(legacy, s));
    s.enabled = true;
    // A legacy feature takes its values from the package-level map, not from an entry under
    // features. The text comes back as stored, without being brought to canonical form.
    s.values["speed"] = "05";
    EXPECT_TRUE(has_enabled_feature(legacy, s));
    EXPECT_EQ(effective_option_value(legacy, s, "legacy", "speed"), "05");
    EXPECT_FALSE(conditions_match(legacy, s, "legacy", {{"speed", "5"}})) << "texts, not numbers";
    // An empty condition list matches.
    EXPECT_TRUE(conditions_match(legacy, s, "legacy", {}));

    ModPackage p = package("p", "1.0.0", {feature("on", true), feature("off")});
    p.options = {int_option("on", "n", "1")};
    ModSelection none;
    EXPECT_TRUE(has_enabled_feature(p, none)) << "a default-on feature of an unselected package";
    // An explicit off beats the feature's default of on.
    ModSelection off = with_feature("on", false);
    off.enabled = true;   // ignored by a feature of its own
    EXPECT_FALSE(is_feature_enabled(p, off, p.features[0]));
    EXPECT_EQ(effective_option_value(p, none, "on", "n"), "1");
    // An unknown feature yields an empty text and not an error, so the caller cannot tell it from
    // an option whose value is empty.
    EXPECT_EQ(effective_option_value(p, none, "nosuch", "n"), "");
}

//---- effective selections -----------------------------------------------------------------------

TEST(ModEffectiveSelections, RequirementsAcrossPackages)
{
    ModPackageManager m;
    ModPackage alpha = package("alpha", "1.0.0", {feature("hud", true), feature("extra", true)});
    // Beta is never added to the manager, so this requirement fails while the one on gamma
    // succeeds. One failure does not stop the others from being applied.
    alpha.requirements = {needs("hud", "beta", "fonts"), needs("extra", "gamma", "core")};
    ModPackage gamma = package("gamma", "1.0.0", {feature("core"), feature("dep")});
    gamma.constraints = {needs_feature("core", "dep")};
    ModPackage delta = package("delta", "1.0.0", {feature("uses", true)});
    delta.requirements = {needs("uses", "gamma", "core")};
    add(m, alpha);
    add(m, gamma);
    add(m, delta);

    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    std::vector<std::string> errors;
    const auto out = m.effective_selections(&implicit, &diagnostics, &errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "alpha/hud requires beta/fonts, but package beta is not in this build's mod catalog");
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].key, "requirement:beta/fonts");
    EXPECT_EQ(diagnostics[0].related_package_id, "beta");
    // Two requirers of gamma/core: one activation, credited to the first (alpha), its own requirement with it.
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0].package_id, "gamma");
    EXPECT_EQ(implicit[0].feature_id, "core");
    EXPECT_EQ(implicit[0].required_by_package_id, "alpha");
    // The feature dep comes on through gamma's own constraint on core. It gets no record of its
    // own in the implicit list, which holds core alone.
    EXPECT_TRUE(out.at("gamma").features.at("dep").enabled);
    EXPECT_EQ(out.count("alpha"), 0u) << "no entry is made for a package nothing switched on";
    EXPECT_TRUE(m.feature_implicitly_enabled("gamma", "core"));
    EXPECT_FALSE(m.feature_implicitly_enabled("alpha", "hud")) << "on by its own default";

    // Reason 2, 3 and 4; "*" met by a version that does not parse.
    ModPackageManager r;
    ModPackage want = package("want", "1.0.0", {feature("a", true), feature("b", true), feature("c", true)});
    // Each requirement fails for a different reason: lib is pinned to a version that is not there,
    // lib2 is too old, and lib3 lacks the feature. To reach that last reason, "*" must first
    // accept the version "weird".
    want.requirements = {needs("a", "lib", "x"), needs("b", "lib2", "x", "^2.0.0"), needs("c", "lib3", "nosuch")};
    add(r, want);
    add(r, package("lib", "1.0.0", {feature("x")}));
    add(r, package("lib2", "1.5.0", {feature("x")}));
    add(r, package("lib3", "weird", {feature("x")}));
    r.selections["lib"].version = "9.9.9";
    // The list is reused, so it is emptied to hold the texts of the next call alone.
    errors.clear();
    r.effective_selections(nullptr, nullptr, &errors);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "want/a requires lib/x, but the selected version of lib is not installed",
                          "want/b requires lib2/x, but lib2 1.5.0 does not satisfy ^2.0.0",
                          "want/c requires lib3/nosuch, but lib3 weird has no feature nosuch"}));
    ModPackage star = package("star", "1.0.0", {feature("s", true)});
    star.requirements = {needs("s", "lib3", "x", "*")};
    add(r, star);
    errors.clear();
    // The errors from want still occur in this call, so the test looks only at the feature. If
    // lib3 had no entry, at() would throw and fail the test.
    EXPECT_TRUE(r.effective_selections(nullptr, nullptr, &errors).at("lib3").features.at("x").enabled);
}

TEST(ModEffectiveSelections, LoopsEndAndNoRequirementsChangeNothing)
{
    ModPackageManager m;
    ModPackage one = package("one", "1.0.0", {feature("a", true), feature("b")});
    one.requirements = {needs("b", "two", "c")};
    ModPackage two = package("two", "1.0.0", {feature("c"), feature("d")});
    two.requirements = {needs("c", "one", "b")};
    two.constraints = {needs_feature("c", "d"), needs_feature("d", "c")};   // a loop inside the package
    // Starts the chain: a is on by default and switches on two/c, which brings d and one/b. Both
    // lead back to c, which is already being handled, so the walk has to stop there. Without this
    // line nothing would be on, as b, c and d default to off.
    one.requirements.push_back(needs("a", "two", "c"));
    add(m, one);
    add(m, two);
    std::vector<std::string> errors;
    const auto out = m.effective_selections(nullptr, nullptr, &errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(out.at("two").features.at("c").enabled);
    EXPECT_TRUE(out.at("two").features.at("d").enabled);
    EXPECT_TRUE(out.at("one").features.at("b").enabled) << "the loop across packages closes once";

    ModPackageManager plain;
    add(plain, package("p", "1.0.0", {feature("f", true)}));
    plain.selections["p"] = with_feature("f", false);
    // With no requirements the result equals the stored selection, including the explicit off. All
    // three outputs may be null.
    EXPECT_EQ(plain.effective_selections(nullptr, nullptr, nullptr), plain.selections);
}

TEST(ModRequirementsInPackage, CascadeUnwindsInOneOrTwoPasses)
{
    // first needs second, second needs third; third goes off.
    for (bool first_constraint_first : {true, false}) {
        ModPackage p = package("p", "1.0.0", {feature("first"), feature("second"), feature("third")});
        p.constraints = first_constraint_first
                            ? std::vector<ModConstraint>{needs_feature("first", "second"), needs_feature("second", "third")}
                            : std::vector<ModConstraint>{needs_feature("second", "third"), needs_feature("first", "second")};
        ModSelection s;
        std::set<std::string> visiting;
        ASSERT_TRUE(apply_feature_requirements(p, s, "first", visiting, nullptr));
        s.features["first"].enabled = s.features["first"].enabled_set = true;
        EXPECT_TRUE(s.features.at("third").enabled);
        // The set is passed in by the caller and must come back empty, on success here and on
        // failure below, so that it can be used again.
        EXPECT_TRUE(visiting.empty());
        s.features["third"].enabled = false;
        cascade_unsatisfied_feature_requirements(p, s);
        EXPECT_FALSE(s.features.at("second").enabled);
        EXPECT_FALSE(s.features.at("first").enabled);
    }
    ModPackage bad = package("p", "1.0.0", {feature("a"), feature("b")});
    // The walk starts at a, passes to b and fails there on "gone", a feature the package does not
    // have.
    bad.constraints = {needs_feature("a", "b"), needs_feature("b", "gone")};
    ModSelection s;
    std::set<std::string> visiting;
    std::string why;
    EXPECT_FALSE(apply_feature_requirements(bad, s, "a", visiting, &why));
    EXPECT_EQ(why, "b: has an invalid feature requirement") << "the broken constraint's own feature";
    EXPECT_TRUE(visiting.empty());
}

//---- canonical text -----------------------------------------------------------------------------

TEST(ModCanonical, TheSixLineExampleAndItsFingerprint)
{
    auto demo = std::make_shared<ModPackage>(package("demo", "1.0.0", {feature("fix")}));
    ModOption level = int_option("fix", "level", "1");
    demo->options = {level};
    std::map<std::string, ModSelection> selections;
    selections["demo"] = with_feature("fix", true);
    // Overrides the option's default of 1, so the expected line reads level=2.
    selections["demo"].features["fix"].values["level"] = "2";
    ModResolution::Write w;
    w.target = ModPatchTarget::main_exe;
    // The offset is printed in hex without a prefix, and the expected and new bytes as hex pairs,
    // giving main_exe@1f0:abcd>abce.
    w.offset = 0x1f0;
    w.expected = {0xab, 0xcd};
    w.replace = {0xab, 0xce};
    w.package_id = "demo";
    w.feature_id = "fix";
    ModResolution::Plugin hud{"demo.hud", "demo", "fix"};
    const std::string text = canonical_resolution({demo}, selections, {w}, {}, {}, {hud}, {}, "");
    EXPECT_EQ(text, "source_disc=\ndemo@1.0.0\nfeature:fix=enabled\nfeature:fix:level=2\n"
                    "main_exe@1f0:abcd>abce:demo:fix\nplugin:demo.hud:demo:fix\n");
    // sha256sum of exactly those bytes, computed once.
    EXPECT_EQ(fingerprint_text(text), "d778c50ddf5571bf16844588ed616180893b1e5616f88603e6a9320269d6c0d2");
}

TEST(ModCanonical, LineForms)
{
    ModResolution::Write sparse;
    sparse.target = ModPatchTarget::disc_user;
    sparse.offset = 0x9000;
    sparse.expected = {0, 0, 0, 0};
    // One field of one byte, 2 bytes into the four guarded ones, printed as owned=2=7f with a
    // comma closing the field. A write with fields gets the sparse_ form in place of old>new.
    sparse.fields = {{2, {0x7f}}};
    sparse.package_id = "p";
    sparse.feature_id = "f";
    // These two pin the form of the offset: no leading zeros, so 0x000a00 gives a00, and a plain 0
    // for zero. The expected text keeps them in the order given, not sorted by offset.
    ModResolution::Write at_a00 = sparse, at_0 = sparse;
    at_a00.offset = 0x000a00;
    at_0.offset = 0;
    // The data byte 1 does not appear in the line. The text "aa" does, and the empty field after
    // it keeps its colon.
    ModResolution::Overlay ov{ModPatchTarget::disc_raw, 0x10, {1}, "aa", "", "p", "f"};
    // The file name is left out of the line, and the size is printed in decimal, unlike the
    // offsets.
    ModResolution::DerivedDisc dd{"vcdiff", "x.vcdiff", "bb", 12345, "cc", "p"};
    // The last flag keeps this plugin out of the text: the expected lines hold no plugin: line,
    // while hud in the test above gets one.
    ModResolution::Plugin hidden{"p.host", "p", "f", false, false, false, true};
    // Written with its path, and the space is kept without quoting.
    ModResolution::Resource file{"p", "f", "tex", "dir/tex file.png", "", "", nullptr};
    // Written by its format, its data size of 2352 and "dd". The path is left out, so the same
    // content kept in another place gives the same text and fingerprint.
    ModResolution::Resource media{"p", "f", "disc", "/anywhere/disc.bin", "psx-disc", "dd",
                                  std::make_shared<const std::vector<uint8_t>>(2352, 0)};
    const std::string text =
        canonical_resolution({}, {}, {sparse, at_a00, at_0}, {ov}, {dd}, {hidden}, {file, media}, "abc");
    EXPECT_EQ(text, "source_disc=abc\n"
                    "sparse_disc_user@9000:guard=00000000:owned=2=7f,:p:f\n"
                    "sparse_disc_user@a00:guard=00000000:owned=2=7f,:p:f\n"
                    "sparse_disc_user@0:guard=00000000:owned=2=7f,:p:f\n"
                    "disc_raw_overlay@10:aa::p:f\n"
                    "derived_disc:vcdiff:bb:12345:cc:p\n"
                    "resource:p:f:tex=dir/tex file.png\n"
                    "resource:p:f:disc=psx-disc:2352:dd\n");

    // A package whose only feature is host-only leaves no lines.
    auto host = std::make_shared<ModPackage>(package("host", "1.0.0", {feature("h", true)}));
    host->features[0].host_only = true;
    EXPECT_EQ(canonical_resolution({host}, {}, {}, {}, {}, {}, {}, ""), "source_disc=\n");
    // The order of writes is part of the text.
    ModResolution::Write w1 = sparse, w2 = sparse;
    // Moves the second write past the first one's four guarded bytes, so the pair differs in
    // offset and swapping them changes nothing but the order.
    w2.offset = 0x9004;
    EXPECT_NE(fingerprint_text(canonical_resolution({}, {}, {w1, w2}, {}, {}, {}, {}, "")),
              fingerprint_text(canonical_resolution({}, {}, {w2, w1}, {}, {}, {}, {}, "")));
    // No bytes give an empty text, not a placeholder.
    EXPECT_EQ(hex_bytes({}), "");
}

TEST(ModResolutionPlan, AMoveEmptiesTheSourceAndKeepsBuffersAlive)
{
    // Each container is filled first, since a check that it is empty after the move would prove
    // nothing about one that started empty.
    ModResolution a;
    a.ok = true;
    a.fingerprint = "f";
    a.packages.push_back(std::make_shared<const ModPackage>());
    a.writes.resize(2);
    a.overlays.resize(1);
    a.derived_discs.resize(1);
    a.plugins.resize(1);
    a.diagnostics.resize(1);
    a.implicit_features.resize(1);
    a.selections["x"] = ModSelection{};
    a.errors = {"e"};
    ModResolution::Resource r;
    r.data = std::make_shared<const std::vector<uint8_t>>(4, 1);
    // Watches the buffer without owning it, so use_count counts the real owners.
    const std::weak_ptr<const std::vector<uint8_t>> buffer = r.data;
    a.resources.push_back(r);
    // Gives up the local share. The copy inside a.resources is then the one owner, and the counts
    // of 1 below depend on it.
    r.data.reset();

    ModResolution b(std::move(a));
    EXPECT_TRUE(a.ok) << "ok stays";
    // The standard leaves a moved-from string unspecified, so an empty fingerprint is a promise of
    // this type's own move.
    EXPECT_TRUE(a.fingerprint.empty() && a.packages.empty() && a.writes.empty() && a.overlays.empty() &&
                a.derived_discs.empty() && a.plugins.empty() && a.resources.empty() && a.diagnostics.empty() &&
                a.implicit_features.empty() && a.selections.empty() && a.errors.empty());
    // Still one owner, so the resource was moved and not copied.
    EXPECT_EQ(buffer.use_count(), 1);
    ModResolution c;
    // Gives the target old content, so the assignment has to replace it and not append to it.
    c.errors = {"old"};
    c = std::move(b);
    EXPECT_TRUE(b.resources.empty() && b.errors.empty());
    EXPECT_EQ(c.errors, std::vector<std::string>{"e"});
    EXPECT_EQ(buffer.use_count(), 1) << "the buffer lives on in the target";
    EXPECT_EQ(c.resources[0].data->size(), 4u);
}
