// resolve_writes_test.cpp - the resolution steps without file access: the
// dependency order of the active packages, declarative patches turned into
// writes, and the ownership checks over writes, overlays and plug-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_resolution.h"

using namespace VandroselV4;

namespace {

using Bytes = std::vector<uint8_t>;
using Write = ModResolution::Write;

//---- dependency order ---------------------------------------------------------------------------
struct Catalog {
    // Sorted by id, so the order of the add() calls has no effect. Map nodes do not move, so
    // order() can take pointers to them.
    std::map<std::string, ModPackage> packages;
    Catalog& add(const std::string& id, std::vector<std::string> deps = {})
    {
        ModPackage& p = packages[id];
        p.id = id;
        for (std::string& d : deps) p.dependencies.push_back({std::move(d), "*"});
        return *this;
    }
    // Selects every package of the catalog and returns the sorted ids as text. The pointers lead
    // into packages and do not leave this method, so it can be called on a temporary catalog.
    std::string order(std::vector<std::string>* errors_out = nullptr) const
    {
        std::map<std::string, const ModPackage*> selected;
        for (const auto& [id, p] : packages) selected[id] = &p;
        std::vector<const ModPackage*> order;
        std::vector<std::string> errors;
        order_packages_by_dependency(selected, order, errors);
        if (errors_out) *errors_out = errors;
        std::string text;
        for (const ModPackage* p : order) text += (text.empty() ? "" : ",") + p->id;
        return text;
    }
};

}  // namespace

TEST(DependencyOrder, DependenciesComeFirst)
{
    std::vector<std::string> errors;
    EXPECT_EQ(Catalog().add("b", {"a"}).add("a").add("c").order(&errors), "a,b,c");
    EXPECT_TRUE(errors.empty());
    // The dependencies are listed as z, m and come out as m, z: they are taken by id, not in the
    // order of the list.
    EXPECT_EQ(Catalog().add("a", {"z", "m"}).add("z").add("m").order(), "m,z,a");
    // Not selected: ignored; listed twice: visited once.
    EXPECT_EQ(Catalog().add("b", {"missing", "a", "a"}).add("a").order(&errors), "a,b");
    EXPECT_TRUE(errors.empty());
    // a is reached through both b and c and is emitted once, ahead of both.
    EXPECT_EQ(Catalog().add("d", {"c", "b"}).add("b", {"a"}).add("c", {"a"}).add("a").order(), "a,b,c,d");
}

TEST(DependencyOrder, CycleIsOneErrorAndKeepsBothPackages)
{
    std::vector<std::string> errors;
    // The walk enters a, goes on to b and there meets a again, still unfinished: that is the one
    // error. It does not stop the walk, so b is finished first and a after it, and neither is lost
    // from the order.
    EXPECT_EQ(Catalog().add("a", {"b"}).add("b", {"a"}).order(&errors), "b,a");
    EXPECT_EQ(errors, (std::vector<std::string>{"dependency cycle includes a"}));
}

//---- declarative writes -------------------------------------------------------------------------
namespace {

// One feature that is on by default, with one integer option v whose default is 1. The range takes
// in each number the tests store, from -7 to 8388660, so a refusal comes from the encoding and not
// from the option's limits.
ModPackage patch_package()
{
    ModPackage p;
    p.id = "pkg";
    ModFeature f;
    f.id = "f";
    f.default_enabled = true;
    p.features.push_back(f);
    ModOption v;
    v.feature = "f";
    v.id = "v";
    v.type = ModOptionType::integer;
    v.default_value = "1";
    v.min = -100;
    v.max = 100000000;
    p.options.push_back(v);
    return p;
}

// Builds a sparse patch: the guard is what must be there beforehand, and the field alone is
// replaced, starting at the guard's first byte. The addend is added to the option's value before
// encoding.
ModPatch field_patch(Bytes guard, ModValueEncoding enc, int64_t addend)
{
    ModPatch m;
    m.feature = "f";
    m.offset = 0x80010000;
    m.expected = std::move(guard);
    ModPatchField field;
    field.option = "v";
    field.encoding = enc;
    field.addend = addend;
    m.fields.push_back(field);
    return m;
}

ModPatch from_patch(Bytes guard, bool omit)
{
    ModPatch m;
    m.feature = "f";
    m.offset = 0x80010000;
    m.expected = std::move(guard);
    m.replace_from_option = "v";
    m.replace_from_encoding = ModValueEncoding::u16le;
    m.omit_when_default = omit;
    return m;
}

struct Converted {
    std::vector<Write> writes;
    std::vector<std::string> errors;
};

// Runs one patch through declarative_writes(). An empty value stores nothing in the selection, so
// the option's default, 1, applies.
Converted convert(const ModPatch& patch, const std::string& value)
{
    ModPackage p = patch_package();
    p.patches.push_back(patch);
    ModSelection sel;
    if (!value.empty()) sel.features["f"].values["v"] = value;
    Converted c;
    declarative_writes(p, sel, c.writes, c.errors);
    return c;
}

// Spells each field as its offset from the start of the write, then its bytes in decimal.
std::string fields_text(const Write& w)
{
    std::string t;
    for (const Write::Field& f : w.fields) {
        t += std::to_string(f.offset) + ":";
        for (uint8_t b : f.bytes) t += " " + std::to_string(b);
        t += ";";
    }
    return t;
}

// In these little-endian words the 16-bit immediate is the first two bytes, so the fields land at
// offsets 0 and 4 and leave opcode and registers alone.
const Bytes kLuiOri = {0x00, 0x00, 0x08, 0x3C, 0x00, 0x00, 0x08, 0x35};       // lui t0,0 / ori t0,t0,0
const Bytes kLui80Ori = {0x80, 0x00, 0x08, 0x3C, 0x00, 0x00, 0x08, 0x35};     // lui t0,0x80 / ori t0,t0,0

}  // namespace

TEST(DeclarativeWrites, EncodingTable)
{
    const std::string field_error = "pkg/f: could not encode sparse field option v";
    const std::string from_error = "pkg/f: could not encode replace_from option v";
    // In the u32le row 66051 plus the addend 2 is 66053, or 0x00010205, stored low byte first. In
    // the LUI/ORI rows 8388660 is 0x00800034: the high half goes into the LUI as 128 0 and the low
    // half into the ORI as 52 0. ORI extends its immediate with zeros, so the high half needs no
    // correction. When the LUI already holds 0x80, its field is left out and the one at 4 remains.
    const struct {
        const char* why;
        ModPatch patch;
        std::string value;
        // Zero with an empty error is a success: the encoded bytes equal the guard, so there is
        // nothing to write.
        size_t writes;
        std::string fields;   // of the single write
        std::string error;
    } rows[] = {
        {"u8 255 + 1 does not fit", field_patch({0}, ModValueEncoding::u8, 1), "255", 0, "", field_error},
        {"u8 255 + 0", field_patch({0}, ModValueEncoding::u8, 0), "255", 1, "0: 255;", ""},
        {"u8 255 over a guard of 0xFF", field_patch({0xFF}, ModValueEncoding::u8, 0), "255", 0, "", ""},
        {"\"007\" is not canonical", field_patch({0}, ModValueEncoding::u8, 0), "007", 0, "", field_error},
        {"\"+7\" is not canonical", field_patch({0}, ModValueEncoding::u8, 0), "+7", 0, "", field_error},
        {"\"7\"", field_patch({0}, ModValueEncoding::u8, 0), "7", 1, "0: 7;", ""},
        {"\"-7\" under every lower bound", field_patch({0, 0}, ModValueEncoding::u16le, 0), "-7", 0, "", field_error},
        {"\"-7\" as a LUI/ORI value", field_patch(kLuiOri, ModValueEncoding::mips_lui_ori_u32, 0), "-7", 0, "",
         field_error},
        {"u32le", field_patch({0, 0, 0, 0}, ModValueEncoding::u32le, 2), "66051", 1, "0: 5 2 1 0;", ""},
        {"LUI/ORI on zero immediates", field_patch(kLuiOri, ModValueEncoding::mips_lui_ori_u32, 0), "8388660", 1,
         "0: 128 0;4: 52 0;", ""},
        {"LUI/ORI with 0x80 already in the LUI", field_patch(kLui80Ori, ModValueEncoding::mips_lui_ori_u32, 0),
         "8388660", 1, "4: 52 0;", ""},
        {"replace_from -7", from_patch({0, 0}, false), "-7", 0, "", from_error},
        {"replace_from 65536 past u16", from_patch({0, 0}, false), "65536", 0, "", from_error},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        const Converted c = convert(r.patch, r.value);
        ASSERT_EQ(c.writes.size(), r.writes);
        if (r.writes == 1) {
            EXPECT_EQ(fields_text(c.writes[0]), r.fields);
            EXPECT_TRUE(c.writes[0].replace.empty());
            EXPECT_EQ(c.writes[0].offset, 0x80010000u);
            EXPECT_EQ(c.writes[0].package_id, "pkg");
            EXPECT_EQ(c.writes[0].feature_id, "f");
        }
        if (r.error.empty()) EXPECT_TRUE(c.errors.empty());
        else EXPECT_EQ(c.errors, (std::vector<std::string>{r.error}));
    }
}

TEST(DeclarativeWrites, OverflowingAddendFails)
{
    // INT64_MAX plus 1, and INT64_MIN plus -1 below, do not fit in int64_t. Signed overflow is
    // undefined in C++, so the addition itself has to be guarded; a range check on the result
    // would come too late.
    ModPatch m = field_patch({0, 0, 0, 0}, ModValueEncoding::u32le, INT64_MAX);
    const Converted c = convert(m, "1");
    EXPECT_TRUE(c.writes.empty());
    EXPECT_EQ(c.errors.size(), 1u);
    m.fields[0].addend = INT64_MIN;
    EXPECT_EQ(convert(m, "-1").errors.size(), 1u);
}

TEST(DeclarativeWrites, OmitWhenDefaultPair)
{
    // At the default (1): no write although 01 00 differs from the guard.
    EXPECT_TRUE(convert(from_patch({0, 0}, true), "").writes.empty());
    // A stored value equal to the default counts as the default, just like no stored value.
    EXPECT_TRUE(convert(from_patch({0, 0}, true), "1").writes.empty());
    // A non-default value equal to the guard still writes.
    Converted c = convert(from_patch({5, 0}, true), "5");
    ASSERT_EQ(c.writes.size(), 1u);
    EXPECT_EQ(c.writes[0].replace, (Bytes{5, 0}));
    EXPECT_EQ(c.writes[0].expected, (Bytes{5, 0}));
    // Without the flag a write that changes nothing is dropped; one that does is kept.
    EXPECT_TRUE(convert(from_patch({5, 0}, false), "5").writes.empty());
    c = convert(from_patch({5, 0}, false), "300");
    ASSERT_EQ(c.writes.size(), 1u);
    EXPECT_EQ(c.writes[0].replace, (Bytes{0x2C, 0x01}));
}

TEST(DeclarativeWrites, SelectionConditionsAndOrder)
{
    ModPackage p = patch_package();
    ModFeature off;
    off.id = "off";
    p.features.push_back(off);
    // Each patch puts the byte b at 0x100 + b, so the byte identifies the patch in the order
    // string below.
    const auto whole = [](int64_t order, uint8_t b, const std::string& feature = "f") {
        ModPatch m;
        m.feature = feature;
        m.offset = 0x100 + b;
        m.expected = {0};
        m.replace = {b};
        m.order = order;
        return m;
    };
    p.patches.push_back(whole(5, 1));
    p.patches.push_back(whole(-1, 2));
    p.patches.push_back(whole(5, 3));
    p.patches.push_back(whole(0, 4, "off"));          // feature off
    p.patches.push_back(whole(0, 5, "nowhere"));      // no such feature
    ModPatch same = whole(9, 0);                       // a replacement equal to its guard is still written
    p.patches.push_back(same);
    ModPatch cond = whole(0, 6);
    cond.conditions["v"] = "2";                        // v is 1
    p.patches.push_back(cond);
    ModPatch ge = whole(0, 7);
    ge.has_when_integer = true;
    ge.when_integer_option = "v";
    ge.when_integer_op = ModIntegerPredicateOp::ge;
    // The bound is inclusive: v is 1 by default, and 1 >= 1 holds.
    ge.when_integer_value = 1;
    p.patches.push_back(ge);
    // Keeps the offset of ge and changes the replacement byte, so an 8 in the order string would
    // show that this patch was applied.
    ModPatch bad_op = ge;
    bad_op.replace = {8};
    // With this operator value the condition counts as not met: no write comes out, and no error
    // either.
    bad_op.when_integer_op = static_cast<ModIntegerPredicateOp>(6);
    p.patches.push_back(bad_op);
    ModPatch lt = ge;
    lt.replace = {9};
    lt.when_integer_op = ModIntegerPredicateOp::lt;
    p.patches.push_back(lt);

    std::vector<Write> writes;
    std::vector<std::string> errors;
    declarative_writes(p, ModSelection{}, writes, errors);
    std::string order;
    for (const Write& w : writes) order += std::to_string(w.replace[0]);
    EXPECT_EQ(order, "27130");   // -1, then 0 (the ge patch), then the two 5s in manifest order, then 9
    EXPECT_TRUE(errors.empty());

    // The legacy feature follows the selection's package-level switch.
    ModPackage legacy;
    legacy.id = "old";
    ModFeature lf;
    lf.id = "legacy";
    lf.legacy = true;
    legacy.features.push_back(lf);
    legacy.patches.push_back(whole(0, 1, "legacy"));
    writes.clear();
    declarative_writes(legacy, ModSelection{}, writes, errors);
    EXPECT_TRUE(writes.empty());
    ModSelection on;
    // No entry is made for the feature itself; the package switch alone turns it on.
    on.enabled = true;
    declarative_writes(legacy, on, writes, errors);
    EXPECT_EQ(writes.size(), 1u);
}

//---- ownership checks ---------------------------------------------------------------------------
namespace {

// Builds a whole write: replace covers the guard byte for byte, so the two must have the same
// length. The row with a short replacement breaks this on purpose.
Write whole_write(const std::string& pkg, uint64_t offset, Bytes guard, Bytes replace,
                  ModPatchTarget target = ModPatchTarget::main_exe)
{
    Write w;
    w.target = target;
    w.offset = offset;
    w.expected = std::move(guard);
    w.replace = std::move(replace);
    w.package_id = pkg;
    w.feature_id = "f";
    return w;
}

Write sparse_write(const std::string& pkg, uint64_t offset, Bytes guard, std::vector<Write::Field> fields)
{
    Write w = whole_write(pkg, offset, std::move(guard), {});
    w.fields = std::move(fields);
    return w;
}

// In place of guard bytes an overlay carries the digest stock, which takes part in deciding
// whether two overlays are identical.
ModResolution::Overlay overlay(const std::string& pkg, uint64_t offset, Bytes bytes, const std::string& stock = "")
{
    ModResolution::Overlay o;
    o.target = ModPatchTarget::disc_raw;
    o.offset = offset;
    o.bytes = std::move(bytes);
    o.expected_sha256 = stock;
    o.package_id = pkg;
    o.feature_id = "f";
    return o;
}

ModResolution::Plugin plugin(const std::string& id, const std::string& pkg, const std::string& feature)
{
    ModResolution::Plugin p;
    p.id = id;
    p.package_id = pkg;
    p.feature_id = feature;
    return p;
}

}  // namespace

TEST(OwnershipChecks, Table)
{
    // In the second row a puts 2, 2 at 0x2a and b puts 0, 2, 3 at 0x29. They agree on 0x2a and
    // part at 0x2b, so the reported range starts there; its end is exclusive. In the third row the
    // guards share 0x11, where a expects 2 and b expects 3. No image can satisfy both, so the pair
    // is refused although a changes 0x10 and b changes 0x12.
    const struct {
        const char* why;
        // Four bytes at 0xFFFFFFFE end at 0x100000002. In 32 bits that end would wrap to 2 and
        // look like low RAM, so it takes 64-bit arithmetic to refuse the write. The KSEG1 write
        // ends at exactly 0xA0800000 and still fits, as ends are exclusive, while the KSEG0 one
        // runs two bytes past 0x80800000.
        std::vector<Write> writes;
        std::vector<ModResolution::Overlay> overlays;
        std::vector<ModResolution::Plugin> plugins;
        // What remains in the plan afterwards. Exact duplicates shrink to one, contributions that
        // agree on their shared bytes are both kept, and the later party of a conflict is dropped.
        // Overlays with the same bytes but different digests are not duplicates, so both stay.
        size_t kept_writes, kept_overlays, kept_plugins;
        std::string error;   // the one error, or none
        // Empty where a write is wrong by itself: such an error has no second party for a
        // diagnostic to name.
        std::string key;     // with a diagnostic, or none
    } rows[] = {
        {"identical writes: one, the first package's",
         {whole_write("a", 0x2a, {1}, {2}), whole_write("b", 0x2a, {1}, {2})}, {}, {}, 1, 0, 0, "", ""},
        {"same guard, different replacement",
         {whole_write("a", 0x2a, {1, 1}, {2, 2}), whole_write("b", 0x29, {0, 1, 1}, {0, 2, 3})}, {}, {}, 1, 0, 0,
         "b/f collides at main_exe:0x2b-0x2c with a/f", "main_exe:0x2b-0x2c"},
        {"guards meet on one byte and disagree, owned bytes apart",
         {sparse_write("a", 0x10, {1, 2}, {{0, {7}}}), sparse_write("b", 0x11, {3, 4}, {{1, {8}}})}, {}, {}, 1, 0, 0,
         "b/f has an incompatible guard at main_exe:0x11-0x12 with a/f", "main_exe:0x11-0x12"},
        {"two sparse writes over one guard, different bytes",
         {sparse_write("a", 0x10, {1, 2, 3}, {{0, {7}}}), sparse_write("b", 0x10, {1, 2, 3}, {{2, {9}}})}, {}, {}, 2,
         0, 0, "", ""},
        {"shared owned bytes that agree",
         {sparse_write("a", 0x10, {1, 2, 3}, {{0, {7, 8}}}), sparse_write("b", 0x10, {1, 2, 3}, {{1, {8, 9}}})}, {},
         {}, 2, 0, 0, "", ""},
        {"a second field starting inside the first",
         {sparse_write("a", 0x10, {1, 2, 3}, {{0, {7, 8}}, {1, {9}}})}, {}, {}, 0, 0, 0,
         "a/f: resolver emitted invalid write", ""},
        {"a whole write with a short replacement", {whole_write("a", 0x10, {1, 2}, {3})}, {}, {}, 0, 0, 0,
         "a/f: resolver emitted invalid write", ""},
        {"fields and a replacement", {[] { Write w = sparse_write("a", 0x10, {1}, {{0, {2}}}); w.replace = {3}; return w; }()},
         {}, {}, 0, 0, 0, "a/f: resolver emitted invalid write", ""},
        {"a field past the guard", {sparse_write("a", 0x10, {1, 2}, {{1, {7, 8}}})}, {}, {}, 0, 0, 0,
         "a/f: resolver emitted invalid write", ""},
        {"executable write at 0xFFFFFFFE", {whole_write("a", 0xFFFFFFFEu, {1, 2, 3, 4}, {5, 6, 7, 8})}, {}, {}, 0, 0, 0,
         "a/f: executable write outside guest RAM at main_exe:0xfffffffe-0x100000002", ""},
        {"executable write in the I/O region", {whole_write("a", 0x1F801070u, {1, 2, 3, 4}, {5, 6, 7, 8})}, {}, {}, 0,
         0, 0, "a/f: executable write outside guest RAM at main_exe:0x1f801070-0x1f801074", ""},
        {"executable write across the end of KSEG0 RAM", {whole_write("a", 0x807FFFFEu, {1, 2, 3, 4}, {5, 6, 7, 8})},
         {}, {}, 0, 0, 0, "a/f: executable write outside guest RAM at main_exe:0x807ffffe-0x80800002", ""},
        {"executable writes at the ends of KSEG1 and KUSEG RAM",
         {whole_write("a", 0xA07FFFFCu, {1, 2, 3, 4}, {5, 6, 7, 8}), whole_write("a", 0, {1}, {2})}, {}, {}, 2, 0, 0,
         "", ""},
        {"disc writes may sit anywhere; targets never meet",
         {whole_write("a", 0x1F801070u, {1}, {2}, ModPatchTarget::disc_raw),
          whole_write("b", 0x1F801070u, {1}, {3}, ModPatchTarget::disc_user)},
         {}, {}, 2, 0, 0, "", ""},
        {"an overlay over a write's byte with the same value",
         {whole_write("a", 100, {0, 0}, {5, 6}, ModPatchTarget::disc_raw)}, {overlay("o", 99, {1, 5})}, {}, 1, 1, 0,
         "", ""},
        {"an overlay over a write's byte with another value",
         {whole_write("a", 100, {0, 0}, {5, 6}, ModPatchTarget::disc_raw)}, {overlay("o", 100, {5, 7})}, {}, 1, 0, 0,
         "o/f collides at disc_raw:0x65-0x66 with a/f", "disc_raw:0x65-0x66"},
        {"an overlay over a write's guard only", {sparse_write("a", 100, {0, 0}, {{0, {5}}})},
         {overlay("o", 101, {9})}, {}, 1, 1, 0, "", ""},
        {"identical overlays", {}, {overlay("o", 10, {1, 2}, "ab"), overlay("p", 10, {1, 2}, "ab")}, {}, 0, 1, 0, "",
         ""},
        {"overlays that agree on shared bytes", {}, {overlay("o", 10, {1, 2}), overlay("p", 11, {2, 3})}, {}, 0, 2, 0,
         "", ""},
        {"same range and bytes, another stock digest", {}, {overlay("o", 10, {1, 2}, "ab"), overlay("p", 10, {1, 2}, "cd")},
         {}, 0, 2, 0, "", ""},
        {"overlays that disagree", {}, {overlay("o", 10, {1, 2}), overlay("p", 11, {3})}, {}, 0, 1, 0,
         "p/f collides at disc_raw:0xb-0xc with o/f", "disc_raw:0xb-0xc"},
        {"one plug-in id, two features", {}, {}, {plugin("x.y", "pkg", "one"), plugin("x.y", "pkg", "two")}, 0, 0, 1,
         "pkg/two collides at plugin:x.y with pkg/one", "plugin:x.y"},
        {"one plug-in named twice by one feature", {}, {},
         {plugin("x.y", "pkg", "one"), [] { auto p = plugin("x.y", "pkg", "one"); p.input = true; return p; }()}, 0, 0,
         1, "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        ModResolution plan;
        plan.writes = r.writes;
        plan.overlays = r.overlays;
        plan.plugins = r.plugins;
        // Works in place: it removes what it refuses or merges from the three lists and adds
        // errors and diagnostics to the same plan.
        check_contribution_ownership(plan);
        EXPECT_EQ(plan.writes.size(), r.kept_writes);
        EXPECT_EQ(plan.overlays.size(), r.kept_overlays);
        EXPECT_EQ(plan.plugins.size(), r.kept_plugins);
        if (r.error.empty()) {
            EXPECT_TRUE(plan.errors.empty());
        } else {
            EXPECT_EQ(plan.errors, (std::vector<std::string>{r.error}));
        }
        if (r.key.empty()) {
            EXPECT_TRUE(plan.diagnostics.empty());
        } else {
            ASSERT_EQ(plan.diagnostics.size(), 1u);
            const ModResolution::Diagnostic& d = plan.diagnostics[0];
            EXPECT_EQ(d.message, r.error);
            EXPECT_EQ(d.key, r.key);
            EXPECT_EQ(r.error.rfind(d.package_id + "/" + d.feature_id + " ", 0), 0u);   // the later party
            EXPECT_NE(r.error.find(" with " + d.related_package_id + "/" + d.related_feature_id), std::string::npos);
        }
    }
}

TEST(OwnershipChecks, EveryConflictOnceAgainstTheFirstAccepted)
{
    ModResolution plan;
    // b and c each disagree with a. c is not held against b, since b was refused and owns nothing;
    // otherwise there would be a third error. d wants the same as a and is merged without a
    // message.
    plan.writes = {whole_write("a", 0x40, {1}, {2}), whole_write("b", 0x40, {1}, {3}),
                   whole_write("c", 0x40, {1}, {4}), whole_write("d", 0x40, {1}, {2})};
    check_contribution_ownership(plan);
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].package_id, "a");
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"b/f collides at main_exe:0x40-0x41 with a/f",
                                                     "c/f collides at main_exe:0x40-0x41 with a/f"}));
    EXPECT_EQ(plan.diagnostics.size(), 2u);
    EXPECT_EQ(plan.diagnostics[1].related_package_id, "a");
}

TEST(OwnershipChecks, SpansAndLocations)
{
    // Owns 0x10, 0x12 and 0x13; 0x11 is guarded but not owned.
    const Write a = sparse_write("a", 0x10, {1, 2, 3, 4}, {{0, {7}}, {2, {8, 9}}});
    std::vector<uint64_t> starts;
    // Called once per field, with the write's offset plus the field's as the address. Both
    // pointers start at the span itself and not at the write: for the field at 0x12 the guard
    // begins with 3 and the bytes with 8.
    for_each_owned_span(a, [&](uint64_t first, const uint8_t* guard, const uint8_t* bytes, uint64_t n) {
        starts.push_back(first);
        EXPECT_EQ(guard[0], first == 0x10 ? 1 : 3);
        EXPECT_EQ(bytes[0], first == 0x10 ? 7 : 8);
        EXPECT_EQ(n, first == 0x10 ? 1u : 2u);
    });
    EXPECT_EQ(starts, (std::vector<uint64_t>{0x10, 0x12}));
    // Owns 0x11 and 0x13. At 0x13 a wants 9 and b wants 6, which is the mismatch whose address
    // comes back in at.
    const Write b = sparse_write("b", 0x10, {1, 2, 3, 4}, {{1, {5}}, {3, {6}}});
    EXPECT_TRUE(writes_overlap(a, b));   // 0x13
    uint64_t at = 0;
    EXPECT_TRUE(write_overlap_mismatch(a, b, &at));
    EXPECT_EQ(at, 0x13u);
    // Owns 0x11 alone, which a merely guards. A shared guard is no overlap.
    const Write c = sparse_write("c", 0x10, {1, 2, 3, 4}, {{1, {5}}});
    EXPECT_FALSE(writes_overlap(a, c));
    EXPECT_FALSE(write_overlap_mismatch(a, c, &at));
    EXPECT_EQ(overlap_resource(ModPatchTarget::main_exe, 0x2a, 0x2b, 0x2a, 0x2b), "main_exe:0x2a-0x2b");
    // The arguments are two ranges with exclusive ends, and the text gives their intersection: 0
    // to 10 and 4 to 20 meet from 4 to 10, written 0x4-0xa.
    EXPECT_EQ(overlap_resource(ModPatchTarget::disc_user, 0, 10, 4, 20), "disc_user:0x4-0xa");
}
