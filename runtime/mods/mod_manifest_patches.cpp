// mod_manifest_patches.cpp - the manifest's [[constraint]], [[requirement]]
// and [[patch]] tables, the condition keys every conditional table shares,
// and the encodings a patch writes option values in.
//
// Design notes
//  (1) Rules are checked in the order written here and the first broken one
//      ends the read (mod_manifest::fail); a record is appended only after
//      all of its rules passed.
//  (2) Ranges are tested before any difference is taken, and differences of
//      int64 values (value - minimum, address + offset) are taken as
//      unsigned 64-bit numbers, which are exact once the bounds hold and
//      never overflow.
//  (3) Guest instruction words are little-endian; a LUI/ORI guard is read in
//      memory order.
// Sections: encodings and guards, conditions, constraints, requirements,
// patch write forms, patches.
#include <limits>

#include "mods/mod_manifest_internal.h"
#include "mods/mod_resolution.h"

namespace VandroselV4 {

using namespace mod_manifest;

//---- encodings and guards -------------------------------------------------------------------------

bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out)
{
    // Separators are dropped wherever they stand, even between the two digits of a byte, so "3C08
    // 80_01" reads as the four bytes 3C 08 80 01.
    std::string digits;
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != '_') digits += c;
    // An odd digit count returns before out is cleared, so out keeps its old content. A bad digit
    // found later leaves the bytes decoded up to it, so out means something only when the result
    // is true.
    if (digits.size() % 2 != 0) return false;
    out.clear();
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    // Text without digits also succeeds and gives no bytes, which is why callers that need bytes
    // test for empty as well.
    return true;
}

bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // The limit is moved by the addend instead of adding first, because the signed sum itself
    // could overflow. With an addend of 10, a bound above kMax - 10 is refused.
    if (addend > 0 && (option.min > kMax - addend || option.max > kMax - addend)) return false;
    if (addend < 0 && (option.min < kMin - addend || option.max < kMin - addend)) return false;
    // The encodings hold unsigned values, so the lowest sum may not be negative: a minimum of -5
    // needs an addend of at least 5.
    if (option.min + addend < 0) return false;
    // The highest sum is compared as unsigned; a negative one would become a huge number and fail
    // as well. An option of 0 to 250 with addend 5 reaches 255 and fits u8, while addend 6 reaches
    // 256 and does not.
    return static_cast<uint64_t>(option.max + addend) <= mod_value_encoding_info(encoding).largest;
}

bool parse_value_encoding(const std::string& name, ModValueEncoding& out)
{
    // The position in this list is cast straight to the enumerator, so names and enumerators must
    // stay in the same order, and a new name also needs the loop bound raised.
    static const char* const kNames[] = {"u8", "u16le", "u32le", "mips_lui_ori_u32"};
    for (int i = 0; i < 4; i++)
        if (name == kNames[i]) {
            out = static_cast<ModValueEncoding>(i);
            return true;
        }
    return false;
}

bool parse_integer_predicate_op(const std::string& name, ModIntegerPredicateOp& out)
{
    // As with the encodings, the list order must match the enumerators and the bound must match
    // the list. An unknown name leaves out untouched.
    static const char* const kNames[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    for (int i = 0; i < 6; i++)
        if (name == kNames[i]) {
            out = static_cast<ModIntegerPredicateOp>(i);
            return true;
        }
    return false;
}

void encode_patch_value(ModValueEncoding encoding, uint64_t value, uint8_t* dst)
{
    // Shifting out the low byte first gives little-endian output on any host: 0x1234 in two bytes
    // becomes 34 12. Higher bits are cut off silently, so callers depend on
    // option_range_fits_encoding having accepted the option.
    auto put = [](uint8_t* at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; i++) at[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    switch (encoding) {
    case ModValueEncoding::u8: put(dst, value, 1); break;
    case ModValueEncoding::u16le: put(dst, value, 2); break;
    case ModValueEncoding::u32le: put(dst, value, 4); break;
    // Only the 16-bit immediates at bytes 0 and 4 are written; bytes 2, 3, 6 and 7, with the
    // opcodes and registers, must already be in dst. The value 0x80010004 puts 01 80 into the LUI
    // and 04 00 into the ORI. ORI zero-extends its immediate, so the upper half needs no carry
    // correction.
    case ModValueEncoding::mips_lui_ori_u32:
        put(dst, value >> 16 & 0xFFFF, 2);
        put(dst + 4, value & 0xFFFF, 2);
        break;
    }
}

bool is_linked_lui_ori_pair(uint32_t w0, uint32_t w1)
{
    // t is the register the LUI loads. The ORI must both read and write that register, otherwise
    // the two halves would not form one value. Register 0 is refused because it always reads as
    // zero. For example, 0x3C088001 followed by 0x35080004 is a pair on register 8.
    const uint32_t t = (w0 >> 16) & 31;
    return (w0 >> 26) == 0x0F && ((w0 >> 21) & 31) == 0 && t != 0 && (w1 >> 26) == 0x0D &&
           ((w1 >> 21) & 31) == t && ((w1 >> 16) & 31) == t;
}

// The little-endian word at bytes[at..at+4); the caller checked the bounds.
static uint32_t word_at(const std::vector<uint8_t>& bytes, size_t at)
{
    // Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more does not
    // reach the sign bit of an int. The bytes 01 80 08 3C give 0x3C088001.
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The option of feature with that id in the options read so far.
static const ModOption* option_of(const std::vector<ModOption>& options, const std::string& feature,
                                  const std::string& id)
{
    // Both feature and id must match, as two features may use the same option id. The result
    // points into the vector and holds only while the vector is unchanged.
    for (const ModOption& o : options)
        if (o.feature == feature && o.id == id) return &o;
    return nullptr;
}

// Null stands for a missing option and for one of another type alike, so callers give one message
// for both.
static const ModOption* integer_option(const ModPackage& pkg, const std::string& feature, const std::string& id)
{
    const ModOption* o = option_of(pkg.options, feature, id);
    return o != nullptr && o->type == ModOptionType::integer ? o : nullptr;
}

//---- conditions -----------------------------------------------------------------------------------

void mod_manifest::check_keys(const toml::value& table, std::initializer_list<const char*> allowed,
                              const std::string& message)
{
    // Callers run this before reading optional keys. Otherwise a misspelled "offset" would go
    // unnoticed and the fallback of 0 would be used.
    for (const auto& kv : table.as_table()) {
        bool known = false;
        for (const char* a : allowed) known = known || kv.first == a;
        if (!known) fail(message + kv.first);
    }
}

void mod_manifest::read_conditions(const toml::value& entry, const std::vector<ModOption>& options,
                                   const std::string& feature, ModConditionMap& conditions,
                                   const std::string& table_name)
{
    const std::string when_option = opt<std::string>(entry, "when_option", "");
    const std::string when_value = opt<std::string>(entry, "when_value", "");
    // One key without the other is refused, since neither half says anything alone.
    if (when_option.empty() != when_value.empty()) fail(table_name + " condition requires both when_option and when_value");
    if (!when_option.empty()) conditions[when_option] = when_value;
    if (has(entry, "when")) {
        for (const auto& kv : req<std::map<std::string, std::string>>(entry, "when")) {
            const auto it = conditions.find(kv.first);
            // Naming the same option in both spellings is allowed when the values agree.
            // when_option = "mode" with when_value = "fast" beside when = { mode = "slow" } fails.
            if (it != conditions.end() && it->second != kv.second)
                fail(table_name + " has conflicting conditions for " + kv.first);
            conditions[kv.first] = kv.second;
        }
    }
    // The check runs over the merged map, so both spellings obey the same rules: the option must
    // belong to this feature, and the value must be one the option accepts.
    for (const auto& kv : conditions) {
        const ModOption* o = option_of(options, feature, kv.first);
        if (o == nullptr) fail(table_name + " references unknown option");
        if (!valid_option_value(*o, kv.second)) fail(table_name + " condition has invalid option value");
    }
}

//---- constraints ----------------------------------------------------------------------------------

static void read_ordered_integer(const toml::value& entry, const ModPackage& pkg, ModConstraint& c)
{
    // Both keys are read before the direction is judged, so a missing options list is reported
    // ahead of an unknown direction.
    const std::string direction = req<std::string>(entry, "direction");
    c.options = req<std::vector<std::string>>(entry, "options");
    if (direction == "nondecreasing") c.direction = ModConstraintDirection::nondecreasing;
    else if (direction == "nonincreasing") c.direction = ModConstraintDirection::nonincreasing;
    else fail("ordered_integer direction must be nondecreasing or nonincreasing");
    if (c.options.size() < 2) fail("ordered_integer requires at least two options");
    for (size_t i = 0; i < c.options.size(); i++) {
        if (integer_option(pkg, c.feature, c.options[i]) == nullptr)
            fail("ordered_integer must reference same-feature integer options");
        // Each id is compared only with those before it, which covers each pair once. For a, b, a
        // the repeat is found at i = 2, k = 0.
        for (size_t k = 0; k < i; k++)
            if (c.options[k] == c.options[i]) fail("ordered_integer contains a duplicate option");
    }
    std::string why;
    // Feeds the option defaults to the same test that judges chosen values, so a package whose
    // untouched settings would break its own constraint does not load.
    const auto default_of = [&](const std::string& id) {
        const ModOption* o = find_option(pkg, c.feature, id);
        return o != nullptr ? o->default_value : std::string();
    };
    if (!constraint_satisfied(pkg, c, default_of, &why)) fail("constraint defaults are invalid: " + why);
}

static void read_requires_feature(const toml::value& entry, const ModPackage& pkg, const ManifestContext& ctx,
                                  ModConstraint& c)
{
    if (ctx.format_version < 4) fail("requires_feature constraints require format_version 4");
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = req<std::string>(entry, "requires_feature");
    // A value that is not a string reads as absent, so giving just one of the two keys correctly
    // typed fails the pairing test below.
    c.requires_option = lenient<std::string>(entry, "requires_option", "");
    c.requires_value = lenient<std::string>(entry, "requires_value", "");
    if (find_feature(pkg, c.requires_feature) == nullptr) fail("requires_feature references unknown feature");
    if (c.requires_option.empty() != c.requires_value.empty())
        fail("requires_feature option constraint requires both requires_option and requires_value");
    // Without an option the constraint asks for the feature alone, and the record is complete.
    if (c.requires_option.empty()) return;
    // The option is looked up in the required feature, not in the feature that owns the
    // constraint.
    const ModOption* o = find_option(pkg, c.requires_feature, c.requires_option);
    if (o == nullptr) fail("requires_feature references unknown option");
    if (!valid_option_value(*o, c.requires_value)) fail("requires_feature references invalid option value");
}

void mod_manifest::read_constraints(const toml::value& root, ModPackage& pkg, const ManifestContext& ctx)
{
    if (!has(root, "constraint")) return;
    if (ctx.format_version < 3) fail("constraints require format_version 3");
    // Constraints point at features and options by id and are resolved at once, so both lists must
    // be filled before this runs.
    for (const toml::value& entry : req_array(root, "constraint")) {
        ModConstraint c;
        c.feature = req<std::string>(entry, "feature");
        const std::string kind = req<std::string>(entry, "kind");
        // Checked before the kind is examined, because both kinds of constraint need a known
        // owner.
        if (find_feature(pkg, c.feature) == nullptr) fail("constraint references unknown feature");
        if (kind == "ordered_integer") read_ordered_integer(entry, pkg, c);
        else if (kind == "requires_feature") read_requires_feature(entry, pkg, ctx, c);
        else fail("unknown constraint kind");
        pkg.constraints.push_back(std::move(c));
    }
}

//---- requirements ---------------------------------------------------------------------------------

void mod_manifest::read_feature_requirements(const toml::value& root, ModPackage& pkg, const ManifestContext& ctx)
{
    if (!has(root, "requirement")) return;
    if (ctx.legacy) fail("requirements require explicit [[feature]] ownership");
    if (ctx.format_version < 7) fail("requirements require format_version 7");
    for (const toml::value& entry : req_array(root, "requirement")) {
        // Runs before the lenient read of version, so a misspelled key cannot quietly turn into
        // the fallback "*".
        check_keys(entry, {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"},
                   "requirement has unknown field: ");
        ModFeatureRequirement r;
        r.feature = req<std::string>(entry, "feature");
        if (find_feature(pkg, r.feature) == nullptr) fail("requirement references unknown feature");
        r.package = req<std::string>(entry, "package");
        r.requires_feature = req<std::string>(entry, "requires_feature");
        r.version = lenient<std::string>(entry, "version", "*");
        // Only the form of the two ids is checked; whether such a package or feature exists is not
        // asked here.
        if (!valid_id(r.package) || !valid_id(r.requires_feature)) fail("requirement references an invalid id");
        if (r.package == pkg.id)
            fail("requirement names its own package; use a requires_feature [[constraint]] instead");
        // An absent version becomes "*", but one written as empty text is refused.
        if (r.version.empty()) fail("requirement version is empty");
        read_conditions(entry, pkg.options, r.feature, r.conditions, "requirement");
        pkg.requirements.push_back(std::move(r));
    }
}

//---- patch write forms ----------------------------------------------------------------------------

static const char* const kMipsPair =
    "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without "
    "an addend";

static void read_replace_from(const toml::value& entry, const ModPackage& pkg, const ManifestContext& ctx,
                              ModPatch& p)
{
    // p.feature, p.target, p.offset and p.expected must be set before this runs, as the rules
    // below compare the value with all four.
    if (ctx.format_version < 2) fail("replace_from requires format_version 2");
    const toml::value& t = toml::find(entry, "replace_from");
    check_keys(t, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from has unknown field: ");
    p.replace_from_option = req<std::string>(t, "option");
    const std::string encoding = req<std::string>(t, "encoding");
    // The offset counts from the start of the expected bytes, not from the patch address.
    p.replace_from_offset = lenient<int64_t>(t, "offset", 0);
    if (p.replace_from_offset < 0) fail("replace_from offset must not be negative");
    p.replace_from_addend = lenient<int64_t>(t, "addend", 0);
    p.omit_when_default = lenient<bool>(t, "omit_when_default", false);
    if (!parse_value_encoding(encoding, p.replace_from_encoding)) fail("replace_from encoding is unsupported");
    const bool mips = p.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    // This second version gate has to wait until the encoding is parsed, because only the MIPS
    // form and omit_when_default need version 3.
    if ((mips || p.omit_when_default) && ctx.format_version < 3)
        fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* o = integer_option(pkg, p.feature, p.replace_from_option);
    if (o == nullptr) fail("replace_from must reference a same-feature integer option");
    const uint64_t len = p.expected.size(), at = static_cast<uint64_t>(p.replace_from_offset);
    // Testing at > len first keeps the unsigned len - at from wrapping. With 8 expected bytes and
    // offset 6, a u16le value fits the remaining 2 bytes and a u32le value does not.
    if (at > len || len - at < mod_value_encoding_info(p.replace_from_encoding).width_bytes)
        fail("replace_from value exceeds expected byte range");
    // The whole option range is checked now, so no value within the option's bounds can outgrow
    // the encoding when it is written later.
    if (!option_range_fits_encoding(*o, p.replace_from_encoding, p.replace_from_addend))
        fail("replace_from option range/addend does not fit encoding");
    if (!mips) return;
    if (p.target != ModPatchTarget::main_exe || len != 8 || at != 0 || p.replace_from_addend != 0 || p.offset % 4 != 0)
        fail(kMipsPair);
    // The test above has fixed the guard at exactly 8 bytes, so both words lie inside it.
    if (!is_linked_lui_ori_pair(word_at(p.expected, 0), word_at(p.expected, 4)))
        fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// The span [offset, offset + length) of a field inside the guard.
static uint64_t field_span(const ModPatchField& f)
{
    // An empty option marks a literal field, whose span is its own byte count; a field with an
    // option spans the width of its encoding.
    return f.option.empty() ? f.replace.size() : mod_value_encoding_info(f.encoding).width_bytes;
}

static void read_field(const toml::value& t, const ModPackage& pkg, ModPatch& p)
{
    check_keys(t, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field has unknown field: ");
    ModPatchField f;
    f.offset = lenient<int64_t>(t, "offset", 0);
    if (f.offset < 0) fail("sparse patch field offset must not be negative");
    const bool literal = has(t, "replace");
    const bool dynamic = has(t, "option") || has(t, "encoding") || has(t, "addend");
    // Equal flags mean both forms or neither. Any one of option, encoding and addend counts as the
    // dynamic form, so an addend beside a literal is refused too.
    if (literal == dynamic) fail("sparse patch field requires exactly one of literal replace or option encoding");
    const uint64_t len = p.expected.size(), at = static_cast<uint64_t>(f.offset);
    if (literal) {
        if (!parse_hex_bytes(req<std::string>(t, "replace"), f.replace) || f.replace.empty())
            fail("sparse patch literal field must be non-empty hex");
    } else {
        // Catches a dynamic field that gives only part of its keys, for example an addend alone.
        if (!has(t, "option") || !has(t, "encoding")) fail("sparse dynamic field requires option and encoding");
        f.option = req<std::string>(t, "option");
        if (!parse_value_encoding(req<std::string>(t, "encoding"), f.encoding))
            fail("sparse dynamic field encoding is unsupported");
        f.addend = lenient<int64_t>(t, "addend", 0);
        const ModOption* o = integer_option(pkg, p.feature, f.option);
        if (o == nullptr) fail("sparse dynamic field must reference a same-feature integer option");
        if (!option_range_fits_encoding(*o, f.encoding, f.addend))
            fail("sparse dynamic field option range/addend does not fit encoding");
        if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
            // Only the low two bits of the sum matter, so a wrap changes nothing.
            const bool aligned = (static_cast<uint64_t>(p.offset) + at) % 4 == 0;
            // The order of the tests matters: the bounds come before the two word_at calls, which
            // do no checking and would otherwise read past the guard.
            if (p.target != ModPatchTarget::main_exe || f.addend != 0 || !aligned || at > len || len - at < 8 ||
                !is_linked_lui_ori_pair(word_at(p.expected, at), word_at(p.expected, at + 4)))
                fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
        }
    }
    const uint64_t span = field_span(f);
    if (at > len || len - at < span) fail("sparse patch field exceeds expected guard");
    for (const ModPatchField& e : p.fields) {
        const uint64_t b = static_cast<uint64_t>(e.offset), n = field_span(e);
        // Spans are half-open, so fields at [0, 2) and [2, 4) may touch, while [0, 4) and [2, 4)
        // overlap. The sums cannot wrap, since both fields were already found to lie inside the
        // guard.
        if (at < b + n && b < at + span) fail("sparse patch fields overlap");
    }
    p.fields.push_back(std::move(f));
}

static void read_fields(const toml::value& entry, const ModPackage& pkg, const ManifestContext& ctx, ModPatch& p)
{
    if (ctx.format_version < 4) fail("sparse patch fields require format_version 4");
    const toml::array& fields = req_array(entry, "fields");
    if (fields.empty()) fail("sparse patch fields must not be empty");
    // read_field appends to p.fields, so each field is tested for overlap against those listed
    // before it.
    for (const toml::value& t : fields) read_field(t, pkg, p);
}

static void read_when_integer(const toml::value& entry, const ModPackage& pkg, const ManifestContext& ctx,
                              ModPatch& p)
{
    if (ctx.format_version < 4) fail("when_integer requires format_version 4");
    const toml::value& t = toml::find(entry, "when_integer");
    check_keys(t, {"option", "op", "value"}, "when_integer has unknown field: ");
    p.has_when_integer = true;
    p.when_integer_option = req<std::string>(t, "option");
    if (!parse_integer_predicate_op(req<std::string>(t, "op"), p.when_integer_op))
        fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    p.when_integer_value = req<int64_t>(t, "value");
    const ModOption* o = integer_option(pkg, p.feature, p.when_integer_option);
    if (o == nullptr) fail("when_integer must reference a same-feature integer option");
    // The bounds test also makes the distance below exact, because the value is not less than the
    // minimum.
    if (p.when_integer_value < o->min || p.when_integer_value > o->max) fail("when_integer value is outside option bounds");
    const bool equality = p.when_integer_op == ModIntegerPredicateOp::eq || p.when_integer_op == ModIntegerPredicateOp::ne;
    const uint64_t distance = static_cast<uint64_t>(p.when_integer_value) - static_cast<uint64_t>(o->min);
    // Only eq and ne need a value the option can take. With minimum 0 and step 5, eq 7 fails
    // because 7 % 5 is 2, while lt 7 is a usable threshold. The step is tested first, so the
    // remainder is not taken by zero.
    if (equality && (o->step < 1 || distance % static_cast<uint64_t>(o->step) != 0))
        fail("when_integer equality value is not selectable");
}

//---- patches --------------------------------------------------------------------------------------

static void check_placement(const ModPatch& p)
{
    // Needs a non-negative offset, which read_patch has ensured, and a filled guard, whose length
    // is the length of the patch.
    const uint64_t at = static_cast<uint64_t>(p.offset), len = p.expected.size();
    constexpr uint64_t k4G = uint64_t{1} << 32;
    if (p.target == ModPatchTarget::main_exe) {
        // Compares the room left below 4 GiB with the length: at 0xFFFFFFFC four bytes fit and
        // five do not.
        if (at >= k4G || k4G - at < len) fail("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    // A raw CD sector has 2352 bytes, and its user data 2048, so the same offset falls in
    // different sectors for the two disc targets.
    const uint64_t sector = p.target == ModPatchTarget::disc_raw ? 2352 : 2048;
    // For disc_user, offset 4090 lies 2042 bytes into its sector: 6 bytes end exactly on the
    // boundary and 7 are refused.
    if (at % sector + len > sector) fail("disc patch may not cross a sector boundary");
    if (at / sector >= k4G) fail("disc patch LBA exceeds runtime index range");
}

static void read_patch(const toml::value& entry, int64_t index, ModPackage& pkg, const ManifestContext& ctx)
{
    ModPatch p;
    // In a legacy manifest a "feature" key in the entry is not read; the patch goes to the feature
    // "legacy", which must be in the package as well.
    p.feature = ctx.legacy ? std::string("legacy") : req<std::string>(entry, "feature");
    if (find_feature(pkg, p.feature) == nullptr) fail("patch references unknown feature");
    const std::string target = req<std::string>(entry, "target");
    if (target == "main_exe") {
        p.target = ModPatchTarget::main_exe;
        // The position is named "address" for main_exe and "offset" for a disc, but both land in
        // p.offset.
        p.offset = req<int64_t>(entry, "address");
        if (p.offset < 0) fail("patch address is negative");
    } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
        // "disc" is accepted as another name for disc_raw.
        p.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
        p.offset = req<int64_t>(entry, "offset");
        if (p.offset < 0) fail("patch offset is negative");
    } else {
        fail("patch target must be main_exe, disc_raw, or disc_user");
    }
    // The guard is read before the write forms, since each of them is measured against its length.
    if (!parse_hex_bytes(req<std::string>(entry, "expected"), p.expected) || p.expected.empty())
        fail("patch expected must be non-empty hex");
    // Counting the keys refuses none and several with one test, so the branches below need no
    // check of their own for a second form.
    const int forms = int{has(entry, "replace")} + int{has(entry, "replace_from")} + int{has(entry, "fields")};
    if (forms != 1) fail("patch requires exactly one of replace, replace_from, or fields");
    if (has(entry, "replace")) {
        // Equal length also rules out an empty replace, because expected is known to hold at least
        // one byte.
        if (!parse_hex_bytes(req<std::string>(entry, "replace"), p.replace) || p.replace.size() != p.expected.size())
            fail("patch expected/replace must be equal-length non-empty hex");
    } else if (has(entry, "replace_from")) {
        read_replace_from(entry, pkg, ctx, p);
    } else {
        read_fields(entry, pkg, ctx, p);
    }
    check_placement(p);
    p.order = lenient<int64_t>(entry, "order", index);
    read_conditions(entry, pkg.options, p.feature, p.conditions, "patch");
    if (!p.conditions.empty()) {
        // The first pair is repeated in the single fields, as for derived discs; p.conditions
        // keeps them all.
        p.when_option = p.conditions.begin()->first;
        p.when_value = p.conditions.begin()->second;
    }
    // This is held apart from the condition map, so a patch may carry both.
    if (has(entry, "when_integer")) read_when_integer(entry, pkg, ctx, p);
    pkg.patches.push_back(std::move(p));
}

void mod_manifest::read_patches(const toml::value& root, ModPackage& pkg, const ManifestContext& ctx)
{
    if (!has(root, "patch")) return;
    int64_t index = 0;
    // There is no version or ownership gate here; newer forms are gated inside their own readers.
    // The index advances per entry, so a patch without an order takes its position in the file.
    for (const toml::value& entry : req_array(root, "patch")) read_patch(entry, index++, pkg, ctx);
}

}  // namespace VandroselV4
