// records_test.cpp - package record defaults, the identifier rule, canonical
// integers, option values and the lookups by id.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "mods/mod_packages.h"

using namespace VandroselV4;

TEST(ModRecords, DefaultPackageHasTheDocumentedValues)
{
    const ModPackage p;
    EXPECT_EQ(p.format_version, 0);
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.save_compatibility, "shared");
    EXPECT_EQ(p.channel, ModChannel::stable);
    EXPECT_EQ(p.origin, ModPackageOrigin::installed);
    // Joined into one check, so a failure does not tell which field was set.
    EXPECT_TRUE(p.id.empty() && p.version.empty() && p.name.empty() && p.directory.empty());
    EXPECT_TRUE(p.targets.empty() && p.dependencies.empty() && p.conflicts.empty() && p.features.empty() &&
                p.options.empty() && p.constraints.empty() && p.requirements.empty() && p.patches.empty() &&
                p.overlays.empty() && p.plugins.empty() && p.resources.empty() && p.derived_discs.empty());
    const ModOption o;
    EXPECT_EQ(o.group, "General");
    EXPECT_EQ(o.type, ModOptionType::boolean);
    // OptionValues shows that a step of 0 refuses a value that is otherwise valid, so an integer
    // option that sets only its range depends on this default being non-zero.
    EXPECT_EQ(o.step, 1);
    EXPECT_EQ(ModResource{}.format, "file");
    EXPECT_EQ(ModFeature{}.group, "General");
    EXPECT_EQ(ModRequirement{}.version, "*");
    EXPECT_TRUE(ModOverlay{}.when_feature_enabled);
    EXPECT_EQ(ModOverlay{}.target, ModPatchTarget::disc_raw);
}

// The rows pin a length of 1 to 96 bytes and lower-case letters, digits, dot, dash and underscore
// as accepted characters. A dot may not stand at either end but may be doubled inside, while a
// dash or underscore may stand at an end. The last row is one letter in UTF-8, two bytes that are
// both refused.
TEST(ModRecords, IdentifierRule)
{
    const struct {
        std::string id;
        bool valid;
    } cases[] = {
        {"a", true},           {std::string(96, 'a'), true}, {"a..b", true},  {"-a", true},
        {"a_", true},          {"0.9-x_y", true},            {std::string(97, 'a'), false},
        {"", false},           {".a", false},                {"a.", false},   {"A", false},
        {"a b", false},        {"a/b", false},               {"\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_id(c.id), c.valid) << '"' << c.id << '"';
}

// A number has one accepted text, so 7 may not also be written "+7", "007" or " 7". The two
// 19-digit limits pass, and one above the maximum fails instead of wrapping.
TEST(ModRecords, CanonicalIntegers)
{
    const struct {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"-7", true, -7},
        {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", false, 0},
        {"-0", false, 0},
        {"+7", false, 0},
        {"007", false, 0},
        {" 7", false, 0},
        {"7 ", false, 0},
        {"", false, 0},
        {"7x", false, 0},
        {"-", false, 0},
    };
    for (const auto& c : cases) {
        // No row holds 12345, so finding it afterwards proves that a refused text left the output
        // alone. The 0 in the failing rows is filler.
        int64_t v = 12345;
        EXPECT_EQ(parse_canonical_int64(c.text, v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : 12345) << "output written only on success: " << c.text;
    }
}

TEST(ModRecords, OptionValues)
{
    ModOption stepped;
    stepped.type = ModOptionType::integer;
    // The accepted values are -5, 0 and 5: "1" is in range but off the step, "10" is on the step
    // but out of range, and "05" is not canonical.
    stepped.min = -5, stepped.max = 5, stepped.step = 5;
    ModOption full;
    full.type = ModOptionType::integer;
    // The width of this range does not fit in int64_t: even 0 minus the minimum is 2^63, one above
    // the maximum. A step check has to avoid that signed subtraction.
    full.min = std::numeric_limits<int64_t>::min(), full.max = std::numeric_limits<int64_t>::max();
    ModOption zero_step = stepped;
    // "0" is valid for stepped, so its refusal here comes from the step alone. A remainder by zero
    // would be undefined behaviour.
    zero_step.step = 0;
    ModOption flag;   // boolean
    ModOption choice;
    choice.type = ModOptionType::choice;
    // Each pair is the stored value and its label. Values are matched exactly, so "low" passes and
    // the label "Low" does not.
    choice.choices = {{"low", "Low"}, {"high", "High"}};
    ModOption no_choices;
    no_choices.type = ModOptionType::choice;

    const struct {
        const ModOption* option;
        const char* text;
        bool valid;
    } cases[] = {
        {&stepped, "-5", true},   {&stepped, "0", true},     {&stepped, "5", true},
        {&stepped, "1", false},   {&stepped, "10", false},   {&stepped, "05", false},
        {&stepped, "-10", false}, {&zero_step, "0", false},
        {&full, "-9223372036854775808", true},               {&full, "9223372036854775807", true},
        {&full, "0", true},
        {&flag, "true", true},    {&flag, "false", true},    {&flag, "True", false},
        {&flag, "1", false},      {&flag, "yes", false},
        {&choice, "low", true},   {&choice, "Low", false},   {&no_choices, "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_option_value(*c.option, c.text), c.valid) << c.text;
}

TEST(ModRecords, LookupsMatchFeatureAndId)
{
    ModPackage p;
    p.features = {ModFeature{}, ModFeature{}};
    p.features[0].id = "a";
    p.features[1].id = "b";
    ModOption o;
    o.feature = "a", o.id = "speed";
    p.options.push_back(o);
    ModResource r;
    r.feature = "b", r.id = "disc";
    p.resources.push_back(r);

    // Addresses are compared because the lookups return pointers into the package's own vectors.
    // Such a pointer stops being valid once its vector reallocates, which is why all the push_back
    // calls come first.
    EXPECT_EQ(find_feature(p, "b"), &p.features[1]);
    EXPECT_EQ(find_feature(p, "c"), nullptr);
    EXPECT_EQ(find_option(p, "a", "speed"), &p.options[0]);
    EXPECT_EQ(find_option(p, "b", "speed"), nullptr) << "the right option id under another feature";
    EXPECT_EQ(find_resource(p, "b", "disc"), &p.resources[0]);
    EXPECT_EQ(find_resource(p, "a", "disc"), nullptr);
}
