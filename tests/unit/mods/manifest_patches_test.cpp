// manifest_patches_test.cpp - the [[constraint]], [[requirement]] and
// [[patch]] tables: one row per message of the three tables, their write
// forms and conditions, then the edge cases, and the encodings and guards
// they rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "manifest_builder.h"

using namespace VandroselV4;
using mods_test::AcceptRow;
using mods_test::ErrorRow;
using mods_test::ManifestBuilder;

namespace {

// Features f and g; f's options: n 0..100 (50), lo 0..10 (2), hi 0..10 (4),
// four 0..10 (4), on (boolean), mode (choice a|b), stepped 0..20 step 5,
// wide 0..65535, neg -1..10; g's option m 0..3.
ManifestBuilder base()
{
    ManifestBuilder m;
    // Two features are needed so that rows can refer to an option of the wrong one. The builder's
    // default target is enough, because nothing here adds a disc overlay.
    m.feature("f").feature("g");
    // The defaults matter: lo 2 and hi 4 are in nondecreasing order, so naming them the other way
    // round breaks a constraint. four has the same default as hi and serves the equal case.
    m.int_option("f", "n", 0, 100, 50).int_option("f", "lo", 0, 10, 2).int_option("f", "hi", 0, 10, 4);
    m.int_option("f", "four", 0, 10, 4).bool_option("f", "on");
    m.add("option", "feature = \"f\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
                    "choice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]");
    // stepped can be 0, 5, 10, 15 or 20, so 7 is in range but cannot be chosen. wide fills a u16le
    // exactly, so adding 1 to it overflows.
    m.int_option("f", "stepped", 0, 20, 0, "step = 5").int_option("f", "wide", 0, 65535, 0);
    // neg fits an unsigned encoding only with an addend of at least 1. m belongs to g, which makes
    // it the wrong option for anything owned by f.
    m.int_option("f", "neg", -1, 10, 0).int_option("g", "m", 0, 3, 0);
    return m;
}

std::string ordered(const std::string& options, const std::string& direction = "nondecreasing")
{
    // options is pasted in as a raw TOML array, so the caller writes the brackets and quotes.
    return "feature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"" + direction + "\"\noptions = " + options;
}
std::string requires_g(const std::string& extra = "")
{
    // g exists in base(), so rows that use this helper get past the feature lookup and can test
    // the option and value keys.
    return "feature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n" + extra;
}
std::string requirement(const std::string& extra = "")
{
    // Nothing named other is installed; reading checks the form of the id and not whether the
    // package is there. The version key is left out, so a row can add its own through extra.
    return "feature = \"f\"\npackage = \"other\"\nrequires_feature = \"x\"\n" + extra;
}
// A main_exe patch of feature f at 0x80010000 guarding four zero bytes.
std::string exe_patch(const std::string& extra, const std::string& expected = "00 00 00 00",
                      const std::string& address = "0x80010000")
{
    // No write form is included, so extra has to bring exactly one. A plain replace must be as
    // long as expected, which is four bytes by default. The address is raw TOML text, so hex
    // literals and negative numbers both work.
    return "feature = \"f\"\ntarget = \"main_exe\"\naddress = " + address + "\nexpected = \"" + expected + "\"\n" +
           extra;
}
std::string disc_patch(const std::string& target, const std::string& offset, const std::string& expected)
{
    // The same bytes serve as expected and replace, so their lengths always agree and a row with
    // valid hex gets as far as the position checks.
    return "feature = \"f\"\ntarget = \"" + target + "\"\noffset = " + offset + "\nexpected = \"" + expected +
           "\"\nreplace = \"" + expected + "\"";
}
// LUI $8, 0 then ORI $8, $8, 0 as little-endian words, and variants.
const std::string kLuiOri = "00 00 08 3c 00 00 08 35";
// The same two words with the bytes of each reversed. Read as little-endian, neither word has the
// LUI or ORI opcode any more.
const std::string kLuiOriBigEndian = "3c 08 00 00 35 08 00 00";
// The second word is ORI $9, $9, 0, while the LUI loads $8. Both are valid instructions, but
// together they do not build one value.
const std::string kLuiOriOtherReg = "00 00 08 3c 00 00 29 35";
const std::string kLuiZero = "00 00 00 3c 00 00 00 35";

std::string from(const std::string& table) { return "replace_from = " + table; }
std::string fields(const std::string& list) { return "fields = " + list; }
// The four-byte replace matches the default guard of exe_patch(), so the write itself is valid and
// only the predicate is under test.
std::string when_int(const std::string& table) { return "replace = \"ffffffff\"\nwhen_integer = " + table; }

using E = ErrorRow;
using B = ManifestBuilder;

}  // namespace

// Each row starts from base() and breaks one rule. Valid keys around the fault keep earlier checks
// quiet, so the exact text shows which check answered.
TEST(ModManifestPatches, ConstraintAndRequirementMessages)
{
    // An empty constraint array is enough to trip the version rule, so the key's presence counts
    // and not its entries. In the defaults row hi is 4 and lo is 2, and the message names the
    // options by label. The value 9 is refused because m runs from 0 to 3. The self-reference row
    // depends on the builder's default id, pkg.
    mods_test::expect_manifest_errors(
        {
            {"constraint = [] in version 2", [](B& m) { m.set("format_version", "2").set("constraint", "[]"); },
             "constraints require format_version 3"},
            {"unknown feature", [](B& m) { m.add("constraint", "feature = \"x\"\nkind = \"ordered_integer\""); },
             "constraint references unknown feature"},
            {"direction up", [](B& m) { m.add("constraint", ordered("[\"lo\", \"hi\"]", "up")); },
             "ordered_integer direction must be nondecreasing or nonincreasing"},
            {"one option", [](B& m) { m.add("constraint", ordered("[\"lo\"]")); },
             "ordered_integer requires at least two options"},
            {"an option of another feature", [](B& m) { m.add("constraint", ordered("[\"lo\", \"m\"]")); },
             "ordered_integer must reference same-feature integer options"},
            {"one option twice", [](B& m) { m.add("constraint", ordered("[\"lo\", \"hi\", \"lo\"]")); },
             "ordered_integer contains a duplicate option"},
            {"defaults 4 then 2 nondecreasing", [](B& m) { m.add("constraint", ordered("[\"hi\", \"lo\"]")); },
             "constraint defaults are invalid: Option hi must be less than or equal to Option lo"},
            {"requires_feature in version 3", [](B& m) { m.set("format_version", "3").add("constraint", requires_g()); },
             "requires_feature constraints require format_version 4"},
            {"requires an unknown feature",
             [](B& m) { m.add("constraint", "feature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"x\""); },
             "requires_feature references unknown feature"},
            {"requires_option without a value", [](B& m) { m.add("constraint", requires_g("requires_option = \"m\"")); },
             "requires_feature option constraint requires both requires_option and requires_value"},
            {"requires an unknown option",
             [](B& m) { m.add("constraint", requires_g("requires_option = \"z\"\nrequires_value = \"1\"")); },
             "requires_feature references unknown option"},
            {"requires a value out of range",
             [](B& m) { m.add("constraint", requires_g("requires_option = \"m\"\nrequires_value = \"9\"")); },
             "requires_feature references invalid option value"},
            {"kind max", [](B& m) { m.add("constraint", "feature = \"f\"\nkind = \"max\""); }, "unknown constraint kind"},

            {"requirement in a legacy package",
             [](B& m) { m = ManifestBuilder(); m.add("requirement", requirement()); },
             "requirements require explicit [[feature]] ownership"},
            {"requirement in version 6", [](B& m) { m.set("format_version", "6").add("requirement", requirement()); },
             "requirements require format_version 7"},
            {"unknown requirement key", [](B& m) { m.add("requirement", requirement("bogus = 1")); },
             "requirement has unknown field: bogus"},
            {"requirement of an unknown feature",
             [](B& m) { m.add("requirement", "feature = \"z\"\npackage = \"other\"\nrequires_feature = \"x\""); },
             "requirement references unknown feature"},
            {"upper-case package",
             [](B& m) { m.add("requirement", "feature = \"f\"\npackage = \"Other\"\nrequires_feature = \"x\""); },
             "requirement references an invalid id"},
            {"its own package",
             [](B& m) { m.add("requirement", "feature = \"f\"\npackage = \"pkg\"\nrequires_feature = \"g\""); },
             "requirement names its own package; use a requires_feature [[constraint]] instead"},
            {"empty version", [](B& m) { m.add("requirement", requirement("version = \"\"")); },
             "requirement version is empty"},
        },
        base);
}

// Covers a patch from its target and position to its three write forms: replace, replace_from and
// fields. Version rows lower format_version to just below the one that a feature needs.
TEST(ModManifestPatches, PatchAndWriteFormMessages)
{
    // The position rows sit just past a limit. 0xFFFFFFFC plus 5 bytes ends one past 2^32. User
    // data has 2,048 bytes a sector, so 2046 plus 3 crosses into the next one. Offset
    // 8796093022208 divided by 2048 is 4294967296, one more than the largest 32-bit sector number.
    mods_test::expect_manifest_errors(
        {
            {"unknown feature", [](B& m) { m.add("patch", "feature = \"z\"\ntarget = \"main_exe\""); },
             "patch references unknown feature"},
            {"target exe", [](B& m) { m.add("patch", "feature = \"f\"\ntarget = \"exe\""); },
             "patch target must be main_exe, disc_raw, or disc_user"},
            {"negative address", [](B& m) { m.add("patch", exe_patch("replace = \"00\"", "00", "-1")); },
             "patch address is negative"},
            {"negative offset", [](B& m) { m.add("patch", disc_patch("disc_user", "-1", "00")); },
             "patch offset is negative"},
            {"expected with 0x", [](B& m) { m.add("patch", exe_patch("replace = \"00\"", "0x00")); },
             "patch expected must be non-empty hex"},
            {"no write form", [](B& m) { m.add("patch", exe_patch("")); },
             "patch requires exactly one of replace, replace_from, or fields"},
            {"replace shorter than expected", [](B& m) { m.add("patch", exe_patch("replace = \"00\"")); },
             "patch expected/replace must be equal-length non-empty hex"},
            {"main_exe 0xFFFFFFFC + 5",
             [](B& m) { m.add("patch", exe_patch("replace = \"0000000000\"", "0000000000", "0xFFFFFFFC")); },
             "main_exe patch exceeds 32-bit guest address space"},
            {"disc_user 2046 + 3", [](B& m) { m.add("patch", disc_patch("disc_user", "2046", "000000")); },
             "disc patch may not cross a sector boundary"},
            {"disc_user sector 2^32", [](B& m) { m.add("patch", disc_patch("disc_user", "8796093022208", "00")); },
             "disc patch LBA exceeds runtime index range"},

            {"replace_from in version 1",
             [](B& m) { m.set("format_version", "1").add("patch", exe_patch(from("{ option = \"n\", encoding = \"u8\" }"))); },
             "replace_from requires format_version 2"},
            {"replace_from shift",
             [](B& m) { m.add("patch", exe_patch(from("{ option = \"n\", encoding = \"u8\", shift = 1 }"))); },
             "replace_from has unknown field: shift"},
            {"replace_from offset -1",
             [](B& m) { m.add("patch", exe_patch(from("{ option = \"n\", encoding = \"u8\", offset = -1 }"))); },
             "replace_from offset must not be negative"},
            {"replace_from u64", [](B& m) { m.add("patch", exe_patch(from("{ option = \"n\", encoding = \"u64\" }"))); },
             "replace_from encoding is unsupported"},
            {"LUI/ORI in version 2",
             [](B& m) {
                 // Version 2 already allows replace_from, and the guard is a valid pair, so only
                 // the typed encoding is too new.
                 m.set("format_version", "2").add("patch", exe_patch(from("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }"), kLuiOri));
             },
             "typed MIPS encodings and omit_when_default require format_version 3"},
            {"replace_from a boolean", [](B& m) { m.add("patch", exe_patch(from("{ option = \"on\", encoding = \"u8\" }"))); },
             "replace_from must reference a same-feature integer option"},
            {"u32le at offset 2 of 4",
             [](B& m) { m.add("patch", exe_patch(from("{ option = \"n\", encoding = \"u32le\", offset = 2 }"))); },
             "replace_from value exceeds expected byte range"},
            {"0..65535 + 1 in u16le",
             [](B& m) { m.add("patch", exe_patch(from("{ option = \"wide\", encoding = \"u16le\", addend = 1 }"))); },
             "replace_from option range/addend does not fit encoding"},
            {"LUI/ORI at an unaligned address",
             [](B& m) {
                 // The guard is correct, but 0x80010002 is not a multiple of 4, and MIPS
                 // instructions lie on four-byte boundaries.
                 m.add("patch", exe_patch(from("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }"), kLuiOri, "0x80010002"));
             },
             "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
             "without an addend"},
            {"LUI/ORI written most significant byte first",
             [](B& m) {
                 // Address, length and offset are all acceptable here, so the check gets as far as
                 // decoding the guard's two words.
                 m.add("patch", exe_patch(from("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }"), kLuiOriBigEndian));
             },
             "typed MIPS encoding guard is not a linked LUI/ORI register pair"},

            {"fields in version 3",
             [](B& m) { m.set("format_version", "3").add("patch", exe_patch(fields("[{ offset = 0, replace = \"ff\" }]"))); },
             "sparse patch fields require format_version 4"},
            {"fields = []", [](B& m) { m.add("patch", exe_patch(fields("[]"))); }, "sparse patch fields must not be empty"},
            {"field key mask", [](B& m) { m.add("patch", exe_patch(fields("[{ replace = \"ff\", mask = \"ff\" }]"))); },
             "sparse patch field has unknown field: mask"},
            {"field offset -1", [](B& m) { m.add("patch", exe_patch(fields("[{ offset = -1, replace = \"ff\" }]"))); },
             "sparse patch field offset must not be negative"},
            {"replace and addend", [](B& m) { m.add("patch", exe_patch(fields("[{ replace = \"ff\", addend = 1 }]"))); },
             "sparse patch field requires exactly one of literal replace or option encoding"},
            {"empty literal", [](B& m) { m.add("patch", exe_patch(fields("[{ replace = \"\" }]"))); },
             "sparse patch literal field must be non-empty hex"},
            {"only an addend", [](B& m) { m.add("patch", exe_patch(fields("[{ addend = 1 }]"))); },
             "sparse dynamic field requires option and encoding"},
            {"field u24", [](B& m) { m.add("patch", exe_patch(fields("[{ option = \"n\", encoding = \"u24\" }]"))); },
             "sparse dynamic field encoding is unsupported"},
            {"field of a boolean", [](B& m) { m.add("patch", exe_patch(fields("[{ option = \"on\", encoding = \"u8\" }]"))); },
             "sparse dynamic field must reference a same-feature integer option"},
            {"0..65535 in u8", [](B& m) { m.add("patch", exe_patch(fields("[{ option = \"wide\", encoding = \"u8\" }]"))); },
             "sparse dynamic field option range/addend does not fit encoding"},
            {"LUI/ORI field with 4 guard bytes left",
             [](B& m) {
                 // The encoding spans two instructions, eight bytes, but a field at offset 4 of
                 // this guard has only four left.
                 m.add("patch", exe_patch(fields("[{ offset = 4, option = \"n\", encoding = \"mips_lui_ori_u32\" }]"), kLuiOri));
             },
             "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
            {"literal past the guard", [](B& m) { m.add("patch", exe_patch(fields("[{ offset = 3, replace = \"ffff\" }]"))); },
             "sparse patch field exceeds expected guard"},
            {"u16le at 0 and u8 at 1",
             [](B& m) {
                 // The u16le covers bytes 0 and 1, so the u8 at 1 would write the same byte twice.
                 // Each field fits the guard by itself; only comparing the two finds the clash.
                 m.add("patch", exe_patch(fields("[{ offset = 0, option = \"n\", encoding = \"u16le\" }, "
                                                 "{ offset = 1, option = \"n\", encoding = \"u8\" }]")));
             },
             "sparse patch fields overlap"},
        },
        base);
}

// The first half covers the when_integer predicate, the second the conditions that requirements,
// patches, plugins and derived discs share. In the shared messages only the name of the table at
// the front changes.
TEST(ModManifestPatches, WhenIntegerAndConditionMessages)
{
    // Bounds and step are separate checks: 101 lies outside 0..100 even for lt, while 7 lies
    // inside 0..20 but is not a multiple of 5 and so could never be equal.
    mods_test::expect_manifest_errors(
        {
            {"when_integer in version 3",
             [](B& m) { m.set("format_version", "3").add("patch", exe_patch(when_int("{ option = \"n\", op = \"eq\", value = 5 }"))); },
             "when_integer requires format_version 4"},
            {"when_integer key extra",
             [](B& m) { m.add("patch", exe_patch(when_int("{ option = \"n\", op = \"eq\", value = 5, extra = 1 }"))); },
             "when_integer has unknown field: extra"},
            {"op equals", [](B& m) { m.add("patch", exe_patch(when_int("{ option = \"n\", op = \"equals\", value = 5 }"))); },
             "when_integer op must be eq, ne, lt, le, gt, or ge"},
            {"when_integer on a boolean",
             [](B& m) { m.add("patch", exe_patch(when_int("{ option = \"on\", op = \"eq\", value = 1 }"))); },
             "when_integer must reference a same-feature integer option"},
            {"value 101 over 0..100",
             [](B& m) { m.add("patch", exe_patch(when_int("{ option = \"n\", op = \"lt\", value = 101 }"))); },
             "when_integer value is outside option bounds"},
            {"eq 7 over step 5",
             [](B& m) { m.add("patch", exe_patch(when_int("{ option = \"stepped\", op = \"eq\", value = 7 }"))); },
             "when_integer equality value is not selectable"},

            {"requirement with when_option alone", [](B& m) { m.add("requirement", requirement("when_option = \"n\"")); },
             "requirement condition requires both when_option and when_value"},
            {"patch conditions on mode disagree",
             [](B& m) {
                 // when_option with when_value and the when table are two ways to give conditions.
                 // Naming an option in both is allowed only if the values agree; EdgeCases has the
                 // agreeing version.
                 m.add("patch", exe_patch("replace = \"ffffffff\"\nwhen_option = \"mode\"\nwhen_value = \"a\"\nwhen = { mode = \"b\" }"));
             },
             "patch has conflicting conditions for mode"},
            {"plugin condition on an unknown option",
             [](B& m) { m.add("plugin", "feature = \"f\"\nid = \"p\"\nwhen = { z = \"1\" }"); },
             "plugin references unknown option"},
            {"derived disc condition value maybe",
             [](B& m) {
                 // Derived discs belong to legacy packages, so base() is replaced. No d.vcdiff is
                 // put in the folder by this test, so the message also shows that the condition
                 // value is checked before the delta is looked for.
                 m = ManifestBuilder();
                 m.bool_option("", "o");
                 m.add("derived_disc", "patch = \"d.vcdiff\"\npatch_sha256 = \"" + std::string(64, 'a') +
                                           "\"\noutput_size = 1\noutput_sha256 = \"" + std::string(64, 'b') +
                                           "\"\nwhen_option = \"o\"\nwhen_value = \"maybe\"");
             },
             "derived_disc condition has invalid option value"},
        },
        base);
}

// Refusals come first, then manifests that must read. Many accepted rows are the nearest valid
// neighbour of a refused one, so the two together pin a limit from both sides.
TEST(ModManifestPatches, EdgeCases)
{
    // 4294967296 is the first address past 32 bits, so even one byte there is too many. In the odd
    // digit row both texts have three digits, which rules out a length mismatch. The numeric
    // when_option compares only the key's name, because the rest is the TOML library's wording.
    // The last row breaks two rules at once and so fixes which is reported.
    mods_test::expect_manifest_errors(
        {
            {"main_exe at 2^32", [](B& m) { m.add("patch", exe_patch("replace = \"00\"", "00", "4294967296")); },
             "main_exe patch exceeds 32-bit guest address space"},
            {"odd digit count", [](B& m) { m.add("patch", exe_patch("replace = \"000\"", "000")); },
             "patch expected must be non-empty hex"},
            {"empty expected", [](B& m) { m.add("patch", exe_patch("replace = \"\"", "")); },
             "patch expected must be non-empty hex"},
            {"a numeric when_option is a type error", [](B& m) { m.add("patch", exe_patch("replace = \"ffffffff\"\nwhen_option = 5")); },
             "when_option", true},
            {"LUI/ORI guard naming another ORI register",
             [](B& m) {
                 // Both opcodes are right, so this fails only if the registers of the two words
                 // are compared as well.
                 m.add("patch", exe_patch(from("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }"), kLuiOriOtherReg));
             },
             "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
            {"LUI into register 0",
             [](B& m) { m.add("patch", exe_patch(from("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }"), kLuiZero)); },
             "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
            {"a duplicate boolean reports the type first", [](B& m) { m.add("constraint", ordered("[\"on\", \"on\"]")); },
             "ordered_integer must reference same-feature integer options"},
        },
        base);

    // The version 2 row pairs with the refused empty constraint array: with no key at all the same
    // version reads. No package files are set up, because nothing in these rows names one.
    mods_test::expect_manifests_read(
        {
            {"no constraint key in version 2", [](B& m) { m.set("format_version", "2"); },
             [](const ModPackage& p) { EXPECT_TRUE(p.constraints.empty()); }},
            {"equal defaults pass both directions",
             [](B& m) { m.add("constraint", ordered("[\"hi\", \"four\"]")).add("constraint", ordered("[\"hi\", \"four\"]", "nonincreasing")); },
             [](const ModPackage& p) {
                 ASSERT_EQ(p.constraints.size(), 2u);
                 EXPECT_EQ(p.constraints[1].direction, ModConstraintDirection::nonincreasing);
                 // The option order is part of the rule and must be kept as written, since each
                 // option is compared with the next.
                 EXPECT_EQ(p.constraints[0].options, (std::vector<std::string>{"hi", "four"}));
             }},
            {"requires_feature with an option value",
             [](B& m) { m.add("constraint", requires_g("requires_option = \"m\"\nrequires_value = \"3\"")); },
             [](const ModPackage& p) {
                 ASSERT_EQ(p.constraints.size(), 1u);
                 EXPECT_EQ(p.constraints[0].kind, ModConstraintKind::requires_feature);
                 // The value stays text even though m is an integer option.
                 EXPECT_EQ(p.constraints[0].requires_value, "3");
             }},
            {"lenient version, order and addend of the wrong type",
             [](B& m) {
                 // A version that is not a string is treated like an absent one and reads as "*",
                 // whereas an empty string is refused.
                 m.add("requirement", requirement("version = 5"));
                 m.add("patch", exe_patch("replace = \"ffffffff\""));
                 // addend sits inside the inline table and order outside it, on its own line. With
                 // the wrong type both fall back to their defaults, 0 and the entry's index. Not
                 // every key is so lenient: a numeric when_option is a type error.
                 m.add("patch", exe_patch(from("{ option = \"n\", encoding = \"u8\", addend = \"x\" }") + "\norder = \"x\""));
             },
             [](const ModPackage& p) {
                 EXPECT_EQ(p.requirements[0].version, "*");
                 ASSERT_EQ(p.patches.size(), 2u);
                 // The two defaults differ only by position, so checking both shows that order
                 // follows the index and is not a constant.
                 EXPECT_EQ(p.patches[0].order, 0);
                 EXPECT_EQ(p.patches[1].order, 1);
                 EXPECT_EQ(p.patches[1].replace_from_addend, 0);
                 EXPECT_EQ(p.patches[1].replace_from_option, "n");
             }},
            {"disc reads as disc_raw; main_exe reads address and ignores offset",
             [](B& m) {
                 // Raw sectors have 2,352 bytes, so two bytes at 2350 end exactly at the boundary.
                 // The same offset counted in 2,048-byte user data would lie in the next sector,
                 // so the row also shows which layout disc stands for.
                 m.add("patch", disc_patch("disc", "2350", "0000"));
                 // A negative offset is refused for a disc patch. Here it is harmless because a
                 // main_exe patch takes its position from address.
                 m.add("patch", exe_patch("replace = \"ffffffff\"\noffset = -5"));
             },
             [](const ModPackage& p) {
                 EXPECT_EQ(p.patches[0].target, ModPatchTarget::disc_raw);
                 EXPECT_EQ(p.patches[0].offset, 2350);
                 EXPECT_EQ(p.patches[1].target, ModPatchTarget::main_exe);
                 // One member holds the position for both kinds: a guest address for main_exe, a
                 // byte offset for the disc targets. Code that reads it must look at target first.
                 EXPECT_EQ(p.patches[1].offset, 0x80010000);
             }},
            {"spans that end exactly at a sector or the address space",
             [](B& m) {
                 // 2046 + 2 = 2048, the last span that stays in the sector. The underscore in the
                 // hex text is a separator and adds no byte.
                 m.add("patch", disc_patch("disc_user", "2046", "de_ad"));
                 // 0xFFFFFFFC + 4 is exactly 2^32, so the end of a span may equal the limit; one
                 // more byte is refused in the messages test.
                 m.add("patch", exe_patch("replace = \"ffffffff\"", "00000000", "0xFFFFFFFC"));
             },
             [](const ModPackage& p) {
                 EXPECT_EQ(p.patches[0].target, ModPatchTarget::disc_user);
                 EXPECT_EQ(p.patches[0].expected, (std::vector<uint8_t>{0xDE, 0xAD}));
             }},
            {"u16le over 0..65535 without an addend; -1..10 shifted by 1 into u8",
             [](B& m) {
                 // 65535 is the largest u16le value. The same option with an addend of 1 is
                 // refused, so the addend takes part in the range check.
                 m.add("patch", exe_patch(from("{ option = \"wide\", encoding = \"u16le\" }")));
                 // The addend moves -1..10 to 0..11. Without it the lower end would be negative
                 // and could not be stored unsigned.
                 m.add("patch", exe_patch(from("{ option = \"neg\", encoding = \"u8\", addend = 1, omit_when_default = true }")));
             },
             [](const ModPackage& p) {
                 EXPECT_EQ(p.patches[0].replace_from_encoding, ModValueEncoding::u16le);
                 EXPECT_EQ(p.patches[1].replace_from_addend, 1);
                 EXPECT_TRUE(p.patches[1].omit_when_default);
             }},
            {"a little-endian LUI/ORI guard, whole and as a field",
             [](B& m) {
                 m.add("patch", exe_patch(from("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }"), kLuiOri));
                 // The field gives no offset and so starts at 0, which leaves all eight guard
                 // bytes for the pair.
                 m.add("patch", exe_patch(fields("[{ option = \"n\", encoding = \"mips_lui_ori_u32\" }]"), kLuiOri));
             },
             [](const ModPackage& p) {
                 EXPECT_EQ(p.patches[0].replace_from_encoding, ModValueEncoding::mips_lui_ori_u32);
                 ASSERT_EQ(p.patches[1].fields.size(), 1u);
                 EXPECT_EQ(p.patches[1].fields[0].encoding, ModValueEncoding::mips_lui_ori_u32);
             }},
            {"fields at 0 (u16le) and 2 (literal)",
             [](B& m) {
                 // Bytes 0 and 1 go to the u16le, 2 and 3 to the literal. The fields touch without
                 // overlapping and end exactly at the guard's end.
                 m.add("patch", exe_patch(fields("[{ offset = 0, option = \"n\", encoding = \"u16le\" }, "
                                                 "{ offset = 2, replace = \"ab cd\" }]")));
             },
             [](const ModPackage& p) {
                 ASSERT_EQ(p.patches[0].fields.size(), 2u);
                 EXPECT_EQ(p.patches[0].fields[1].replace, (std::vector<uint8_t>{0xAB, 0xCD}));
                 EXPECT_EQ(p.patches[0].fields[1].offset, 2);
             }},
            {"agreeing conditions merge; when_option is the smallest id",
             [](B& m) {
                 // on appears in both condition forms with the same value, so the two merge into
                 // one entry instead of conflicting.
                 m.add("patch", exe_patch("replace = \"ffffffff\"\nwhen_option = \"on\"\nwhen_value = \"true\"\n"
                                          "when = { on = \"true\", mode = \"b\" }"));
             },
             [](const ModPackage& p) {
                 EXPECT_EQ(p.patches[0].conditions, (ModConditionMap{{"mode", "b"}, {"on", "true"}}));
                 // The manifest wrote on in when_option, yet mode is reported because it sorts
                 // first. With several conditions these two members show just one of them, so
                 // conditions is the full set.
                 EXPECT_EQ(p.patches[0].when_option, "mode");
                 EXPECT_EQ(p.patches[0].when_value, "b");
             }},
            {"ge 7 over step 5", [](B& m) { m.add("patch", exe_patch(when_int("{ option = \"stepped\", op = \"ge\", value = 7 }"))); },
             [](const ModPackage& p) {
                 // Only eq needs a selectable value. With ge, 7 is a usable threshold between
                 // steps: 10, 15 and 20 pass, 0 and 5 do not.
                 EXPECT_TRUE(p.patches[0].has_when_integer);
                 EXPECT_EQ(p.patches[0].when_integer_op, ModIntegerPredicateOp::ge);
                 EXPECT_EQ(p.patches[0].when_integer_value, 7);
             }},
            {"a conditional requirement of another package",
             [](B& m) { m.add("requirement", requirement("version = \">=2.0.0\"\nwhen = { on = \"true\" }")); },
             [](const ModPackage& p) {
                 ASSERT_EQ(p.requirements.size(), 1u);
                 EXPECT_EQ(p.requirements[0].package, "other");
                 // on belongs to f, the feature that owns the requirement; the condition says
                 // nothing about options of the other package.
                 EXPECT_EQ(p.requirements[0].conditions, (ModConditionMap{{"on", "true"}}));
             }},
        },
        base);
}

// Spaces, tabs, line breaks and underscores may stand between digits, in either case of letter.
// What is left must be an even number of hex digits.
TEST(ModManifestPatches, HexBytes)
{
    // Text without digits succeeds and gives no bytes. Callers that need at least one byte have to
    // check for it themselves, as the patch reader does with its non-empty hex messages.
    const struct {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"de ad_be ef", true, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"DEad\tbe\nEF", true, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"", true, {}},
        {" _ ", true, {}},
        {"abc", false, {}},
        {"0x00", false, {}},
        {"zz", false, {}},
    };
    for (const auto& c : cases) {
        // The vector starts with two bytes so that a parser which appends is caught: the result
        // must replace what was there, even when it is empty.
        std::vector<uint8_t> out{9, 9};
        EXPECT_EQ(parse_hex_bytes(c.text, out), c.ok) << c.text;
        // After a failure the contents of out are not checked, so callers should not rely on them.
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
}

TEST(ModManifestPatches, EncodingsAndRanges)
{
    // A value of 0x12345678 in a LUI/ORI pair: 34 12 into bytes 0-1, 78 56
    // into bytes 4-5, the register bytes as the guard has them.
    uint8_t pair[8] = {0x00, 0x00, 0x08, 0x3c, 0x00, 0x00, 0x08, 0x35};
    // LUI loads the upper 16 bits and ORI fills in the lower 16 without sign extension, so the
    // halves are stored as they are, with no carry to correct. Bytes 2, 3, 6 and 7 hold opcode and
    // registers and must survive.
    encode_patch_value(ModValueEncoding::mips_lui_ori_u32, 0x12345678, pair);
    EXPECT_EQ(std::vector<uint8_t>(pair, pair + 8), (std::vector<uint8_t>{0x34, 0x12, 0x08, 0x3c, 0x78, 0x56, 0x08, 0x35}));
    uint8_t word[4] = {0xff, 0xff, 0xff, 0xff};
    // The buffer is longer than the encoding on purpose: the two trailing 0xff bytes show that a
    // u16le writes two bytes and no more.
    encode_patch_value(ModValueEncoding::u16le, 0x0102, word);
    EXPECT_EQ(std::vector<uint8_t>(word, word + 4), (std::vector<uint8_t>{0x02, 0x01, 0xff, 0xff}));

    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    // Sets only the members that these cases vary: the type and the two bounds.
    auto opt = [](int64_t min, int64_t max) {
        ModOption o;
        o.type = ModOptionType::integer;
        o.min = min, o.max = max;
        return o;
    };
    // The check must hold for both ends of the range after the addend. Near the int64 limits the
    // sum itself can overflow, which is undefined for signed numbers, so kMax + 1 and kMin - 1
    // must be refused without wrapping. A large addend is no reason to refuse: kMax - 10..kMax
    // shifted by -(kMax - 10) becomes 0..10, which fits a u8.
    const struct {
        const char* why;
        ModOption option;
        ModValueEncoding encoding;
        int64_t addend;
        bool fits;
    } cases[] = {
        {"0..255 in u8", opt(0, 255), ModValueEncoding::u8, 0, true},
        {"0..255 + 1 in u8", opt(0, 255), ModValueEncoding::u8, 1, false},
        {"-1..10 + 1 in u8", opt(-1, 10), ModValueEncoding::u8, 1, true},
        {"-1..10 in u8", opt(-1, 10), ModValueEncoding::u8, 0, false},
        {"0..2^32-1 in u32le", opt(0, 0xFFFFFFFF), ModValueEncoding::u32le, 0, true},
        {"the addend would overflow int64", opt(0, kMax), ModValueEncoding::u32le, 1, false},
        {"a negative addend below int64", opt(kMin, 0), ModValueEncoding::u32le, -1, false},
        {"a large negative addend shifting into range", opt(kMax - 10, kMax), ModValueEncoding::u8, -(kMax - 10), true},
    };
    for (const auto& c : cases) EXPECT_EQ(option_range_fits_encoding(c.option, c.encoding, c.addend), c.fits) << c.why;

    // Names must match exactly, including case, so U8 is refused although u8 is an encoding. The
    // value of e after a refusal is not checked.
    ModValueEncoding e{};
    EXPECT_TRUE(parse_value_encoding("mips_lui_ori_u32", e));
    EXPECT_EQ(e, ModValueEncoding::mips_lui_ori_u32);
    EXPECT_FALSE(parse_value_encoding("U8", e));
    // The operators have one spelling each: le is accepted, the longer lte is not.
    ModIntegerPredicateOp op{};
    EXPECT_TRUE(parse_integer_predicate_op("le", op));
    EXPECT_EQ(op, ModIntegerPredicateOp::le);
    EXPECT_FALSE(parse_integer_predicate_op("lte", op));
}
