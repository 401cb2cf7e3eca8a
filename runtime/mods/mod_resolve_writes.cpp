// mod_resolve_writes.cpp - three steps of plan resolution that need no file
// access: the dependency order of the active packages, the conversion of a
// declarative package's patches into guarded writes, and the ownership
// checks that keep the collected writes, overlays and plug-ins consistent.
//
// Design notes
//  (1) Every contribution is checked against the ones accepted before it, in
//      collection order; the later party of a conflict is dropped and named
//      first in the message, so one resolution reports each conflicting
//      contribution once.
//  (2) Executable writes must lie wholly inside one view of guest RAM (the
//      8 MiB KUSEG, KSEG0 or KSEG1 window). Guest addresses are 32-bit: a
//      larger manifest address would wrap, and a guard read or a write in
//      the I/O region would reach device registers through the bus.
//  (3) Addresses are 64-bit throughout; every range end is computed only
//      after checking that it cannot overflow.
// Sections: dependency order, declarative writes, spans and locations,
// ownership checks.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "mods/mod_resolution.h"

namespace VandroselV4 {

//---- dependency order ---------------------------------------------------------------------------------

namespace {
// Depth-first walk that appends a package after its selected dependencies. With a depending on c
// and b, and neither of those depending on anything, the order becomes b, c, a. It holds
// references to the caller's containers, so it must not outlive them, and recursion goes as deep
// as the longest dependency chain.
struct DependencyWalk {
    const std::map<std::string, const ModPackage*>& selected;
    std::vector<const ModPackage*>& order;
    std::vector<std::string>& errors;
    std::map<std::string, int> state;   // absent/0 not visited, 1 on the path, 2 done

    void visit(const std::string& id)
    {
        int& s = state[id];
        if (s == 2) return;
        // Meeting an id still on the path means the chain has led back to it. For a needing b and
        // b needing a, the walk a, b, a reports a once; both packages are still appended, so a
        // caller has to look at errors before using the order.
        if (s == 1) {
            errors.push_back("dependency cycle includes " + id);
            return;
        }
        s = 1;
        const ModPackage* pkg = selected.at(id);
        std::vector<std::string> deps;
        // Dependencies outside the selection are skipped here without a message, which also keeps
        // selected.at from being called with an unknown id.
        for (const ModRequirement& dep : pkg->dependencies)
            if (selected.count(dep.id) != 0) deps.push_back(dep.id);
        // Sorting by id makes the result independent of the order in which a manifest lists its
        // dependencies.
        std::sort(deps.begin(), deps.end());
        for (const std::string& dep : deps) visit(dep);
        s = 2;   // map references stay valid while visits insert
        order.push_back(pkg);
    }
};
}  // namespace

// Appends to order and errors without clearing them. The map yields ids in byte order, so packages
// with no dependency between them come out in the same order for the same selection.
void order_packages_by_dependency(const std::map<std::string, const ModPackage*>& selected,
                                  std::vector<const ModPackage*>& order, std::vector<std::string>& errors)
{
    DependencyWalk walk{selected, order, errors, {}};
    for (const auto& [id, pkg] : selected) walk.visit(id);
}

//---- declarative writes -------------------------------------------------------------------------------

static bool integer_condition_holds(const ModPackage& package, const ModSelection& selection, const ModPatch& patch)
{
    int64_t v = 0;
    const std::string text = effective_option_value(package, selection, patch.feature, patch.when_integer_option);
    // A value that does not parse fails the condition whatever the operator is, including "not
    // equal".
    if (!parse_canonical_int64(text, v)) return false;
    const int64_t n = patch.when_integer_value;
    // The case numbers are the underlying values of the operator enum. Renumbering or reordering
    // that enum would still compile but would change which patches apply.
    switch (static_cast<int32_t>(patch.when_integer_op)) {
    case 0: return v == n;
    case 1: return v != n;
    case 2: return v < n;
    case 3: return v <= n;
    case 4: return v > n;
    case 5: return v >= n;
    default: return false;
    }
}

// The option's effective value plus addend, refusing texts that are not
// canonical and sums outside int64.
static bool option_value_plus(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                              const std::string& option, int64_t addend, int64_t& out)
{
    int64_t v = 0;
    if (!parse_canonical_int64(effective_option_value(package, selection, feature, option), v)) return false;
    // The limit is tested before adding because signed overflow is undefined behaviour. With an
    // addend of 5, the largest accepted v is the int64 maximum minus 5. On failure out keeps its
    // old value.
    if ((addend > 0 && v > std::numeric_limits<int64_t>::max() - addend) ||
        (addend < 0 && v < std::numeric_limits<int64_t>::min() - addend))
        return false;
    out = v + addend;
    return true;
}

// Whether value fits the encoding: 0..largest, the LUI/ORI pair up to 32 bits.
static bool value_fits(ModValueEncoding encoding, int64_t value)
{
    // The cast turns a negative value into a huge unsigned one, so this single comparison refuses
    // both ends: -1 becomes 2^64 - 1 and fails.
    if (encoding == ModValueEncoding::mips_lui_ori_u32) return static_cast<uint64_t>(value) <= 0xFFFFFFFFu;
    return value >= 0 && static_cast<uint64_t>(value) <= mod_value_encoding_info(encoding).largest;
}

static uint32_t encoding_width(ModValueEncoding encoding) { return mod_value_encoding_info(encoding).width_bytes; }

// The replace_from form; false after adding the encoding error.
static bool convert_replace_from(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                                 ModResolution::Write& w, bool& emit, std::vector<std::string>& errors)
{
    // Returning true with emit still false means that conversion succeeded but there is nothing to
    // write. The caller has to test both results.
    emit = false;
    const std::string text = effective_option_value(package, selection, patch.feature, patch.replace_from_option);
    if (patch.omit_when_default) {
        // The option's text is compared with its default before any addend is applied, so an
        // option left at its default gives no write even if the addend would change the encoded
        // number.
        const ModOption* opt = find_option(package, patch.feature, patch.replace_from_option);
        if (opt != nullptr && text == opt->default_value) return true;
    }
    const auto fail = [&] {
        errors.push_back(package.id + "/" + patch.feature + ": could not encode replace_from option " +
                         patch.replace_from_option);
        return false;
    };
    int64_t value = 0;
    if (!option_value_plus(package, selection, patch.feature, patch.replace_from_option, patch.replace_from_addend,
                           value) ||
        !value_fits(patch.replace_from_encoding, value))
        return fail();
    // The reader keeps the span inside the guard; checked again so no write leaves the buffer.
    const uint64_t at = static_cast<uint64_t>(patch.replace_from_offset);
    // The order of the tests matters. A negative offset has already wrapped in at, and the
    // subtraction in the last test cannot wrap once at is known to be no larger than the guard.
    if (patch.replace_from_offset < 0 || at > patch.expected.size() ||
        encoding_width(patch.replace_from_encoding) > patch.expected.size() - at)
        return fail();
    // Starting from a copy of the guard keeps the bytes around the encoded value as they are and
    // gives replace the guard's length, which write_valid demands of a write without fields.
    w.replace = patch.expected;
    encode_patch_value(patch.replace_from_encoding, static_cast<uint64_t>(value), w.replace.data() + at);
    // Normally a value that encodes to the bytes already in the guard gives no write. With
    // omit_when_default set, reaching this line means the value is not the default, and the write
    // is emitted even when the bytes are equal, so it still takes part in the ownership checks.
    emit = w.replace != patch.expected || patch.omit_when_default;
    return true;
}

// The sparse form; false after adding the encoding error (no write then).
static bool convert_fields(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                           ModResolution::Write& w, std::vector<std::string>& errors)
{
    // Built aside and moved into w at the end, so a failure halfway leaves w without a partial
    // field list.
    std::vector<ModResolution::Write::Field> fields;
    // Drops a field whose bytes equal the guard at that place, so the write does not own them and
    // another write may change them. A field reaching outside the guard is kept on purpose:
    // write_valid then refuses the whole write, where dropping the field would hide the error.
    const auto keep = [&](uint64_t offset, std::vector<uint8_t> bytes) {
        const bool inside = offset <= patch.expected.size() && bytes.size() <= patch.expected.size() - offset;
        if (inside && std::equal(bytes.begin(), bytes.end(), patch.expected.begin() + static_cast<ptrdiff_t>(offset)))
            return;   // already in place
        fields.push_back({offset, std::move(bytes)});
    };
    for (const ModPatchField& f : patch.fields) {
        const uint64_t offset = static_cast<uint64_t>(f.offset);
        if (f.option.empty()) {
            keep(offset, f.replace);
            continue;
        }
        int64_t value = 0;
        if (!option_value_plus(package, selection, patch.feature, f.option, f.addend, value) ||
            !value_fits(f.encoding, value)) {
            errors.push_back(package.id + "/" + patch.feature + ": could not encode sparse field option " + f.option);
            return false;
        }
        const uint64_t v = static_cast<uint64_t>(value);
        if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
            // The pair is two instructions, 4 bytes apart, whose 16-bit immediates are their first
            // two bytes in little-endian order; the opcode halves stay under the guard. For v =
            // 0x80123456 the fields are 12 80 at offset and 56 34 at offset + 4. ORI zero-extends
            // its immediate, so the upper half needs no carry correction. Either half is dropped
            // alone if it already matches.
            keep(offset, {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
            keep(offset + 4, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        } else {
            std::vector<uint8_t> bytes(encoding_width(f.encoding));
            // Little-endian, lowest byte first: 0x1234 in two bytes becomes 34 12.
            for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
            keep(offset, std::move(bytes));
        }
    }
    // write_valid needs ascending offsets and fields_equal compares by index. A LUI/ORI pair at 0
    // followed by a field at 2 is collected as 0, 4, 2 and has to become 0, 2, 4. Sorting does not
    // resolve overlapping fields; those are refused later.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const ModResolution::Write::Field& a, const ModResolution::Write::Field& b) {
                         return a.offset < b.offset;
                     });
    w.fields = std::move(fields);
    return true;
}

// Filters the patches by feature, conditions and integer test, sorts them, then converts one by
// one. A patch that cannot be encoded adds an error and the rest still go on. The writes are only
// collected here; check_contribution_ownership validates them.
void declarative_writes(const ModPackage& package, const ModSelection& selection,
                        std::vector<ModResolution::Write>& writes, std::vector<std::string>& errors)
{
    std::vector<const ModPatch*> applying;
    for (const ModPatch& patch : package.patches) {
        if (!feature_switched_on(package, selection, patch.feature)) continue;
        if (!conditions_match(package, selection, patch.feature, patch.conditions)) continue;
        if (patch.has_when_integer && !integer_condition_holds(package, selection, patch)) continue;
        applying.push_back(&patch);
    }
    // Equal order values keep their manifest order. That matters beyond tidiness, since the
    // earlier of two conflicting writes is the one that stays.
    std::stable_sort(applying.begin(), applying.end(),
                     [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });

    for (const ModPatch* patch : applying) {
        ModResolution::Write w;
        w.target = patch->target;
        w.offset = static_cast<uint64_t>(patch->offset);
        w.expected = patch->expected;
        w.package_id = package.id;
        w.feature_id = patch->feature;
        // A patch has one effective form, tested in this sequence: sparse fields, then
        // replace_from, then a literal replacement.
        if (!patch->fields.empty()) {
            // No fields left means the guard already holds the wanted bytes. Such a write must not
            // be passed on, because an empty field list marks the whole-guard form and its empty
            // replace would be refused as invalid.
            if (!convert_fields(package, selection, *patch, w, errors) || w.fields.empty()) continue;
        } else if (!patch->replace_from_option.empty()) {
            bool emit = false;
            if (!convert_replace_from(package, selection, *patch, w, emit, errors) || !emit) continue;
        } else {
            // Unlike the other two forms, a literal replacement is not compared with the guard and
            // is emitted even when the two are equal.
            w.replace = patch->replace;
        }
        writes.push_back(std::move(w));
    }
}

//---- spans and locations ------------------------------------------------------------------------------

static const char* target_name(ModPatchTarget target)
{
    switch (target) {
    case ModPatchTarget::disc_raw: return "disc_raw";
    case ModPatchTarget::disc_user: return "disc_user";
    default: return "main_exe";
    }
}

// Formats the intersection of two ranges with an exclusive end: 0x100-0x110 and 0x108-0x120 on the
// executable give "main_exe:0x108-0x110". The ranges are expected to meet; otherwise the printed
// start would not lie below the end.
std::string overlap_resource(ModPatchTarget target, uint64_t a_first, uint64_t a_end, uint64_t b_first,
                             uint64_t b_end)
{
    // The longest text is 47 characters, a nine-letter target name, a colon, two 0x prefixes with
    // 16 digits each and a dash, so it fits with its terminator.
    char text[64];
    std::snprintf(text, sizeof text, "%s:0x%" PRIx64 "-0x%" PRIx64, target_name(target), std::max(a_first, b_first),
                  std::min(a_end, b_end));
    return text;
}

// The location of one byte (the address and the address plus one).
static std::string byte_location(ModPatchTarget target, uint64_t address)
{
    return overlap_resource(target, address, address + 1, address, address + 1);
}

// Owned bytes are those a write changes or claims: all of replace in the whole-guard form, or just
// the fields in the sparse form. The visitor gets the absolute address, the guard bytes at that
// place, the new bytes and the count. Offsets are not checked here, so the fields must lie inside
// the guard.
void for_each_owned_span(const ModResolution::Write& write,
                         const std::function<void(uint64_t, const uint8_t*, const uint8_t*, uint64_t)>& visit)
{
    if (write.fields.empty()) {
        visit(write.offset, write.expected.data(), write.replace.data(), write.replace.size());
        return;
    }
    for (const ModResolution::Write::Field& f : write.fields)
        visit(write.offset + f.offset, write.expected.data() + f.offset, f.bytes.data(), f.bytes.size());
}

namespace {
// Borrows its pointers from the write it was made from; moving or changing that write's vectors
// while spans are in use would leave them dangling.
struct Span {
    uint64_t first;
    const uint8_t* guard;
    const uint8_t* bytes;
    uint64_t size;
};
}  // namespace

static std::vector<Span> owned_spans(const ModResolution::Write& w)
{
    std::vector<Span> spans;
    for_each_owned_span(w, [&](uint64_t first, const uint8_t* guard, const uint8_t* bytes, uint64_t size) {
        spans.push_back({first, guard, bytes, size});
    });
    return spans;
}

// Counts overlap of owned bytes, even when both sides store the same values. Two sparse writes
// under one guard, one owning bytes 0-1 and the other bytes 4-5, do not overlap.
bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b)
{
    if (a.target != b.target) return false;
    for (const Span& x : owned_spans(a))
        for (const Span& y : owned_spans(b))
            if (std::max(x.first, y.first) < std::min(x.first + x.size, y.first + y.size)) return true;
    return false;
}

// Finds an address that both writes own but where their guard or new bytes differ. Overlap with
// equal bytes is no mismatch. For writes with sorted fields the reported address is the lowest
// one; *address is left alone when the result is false.
bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t* address)
{
    if (a.target != b.target) return false;
    const std::vector<Span> bs = owned_spans(b);
    for (const Span& x : owned_spans(a))
        for (const Span& y : bs) {
            const uint64_t lo = std::max(x.first, y.first), hi = std::min(x.first + x.size, y.first + y.size);
            for (uint64_t at = lo; at < hi; at++) {
                const uint64_t i = at - x.first, j = at - y.first;
                if (x.guard[i] != y.guard[j] || x.bytes[i] != y.bytes[j]) {
                    if (address) *address = at;
                    return true;
                }
            }
        }
    return false;
}

//---- ownership checks ---------------------------------------------------------------------------------

static bool write_valid(const ModResolution::Write& w)
{
    if (w.expected.empty()) return false;
    // A write has one of two shapes: no fields and a replacement as long as the guard, or fields
    // and an empty replacement. The other functions tell them apart by fields being empty, so a
    // mixture is refused.
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    uint64_t end = 0;
    for (const ModResolution::Write::Field& f : w.fields) {
        // end is where the previous field stopped, so this refuses both unsorted and overlapping
        // fields. After a two-byte field at 0, a field at 1 fails and one at 2 passes.
        if (f.bytes.empty() || f.offset < end) return false;
        if (f.offset > w.expected.size() || f.bytes.size() > w.expected.size() - f.offset) return false;
        end = f.offset + f.bytes.size();
    }
    return true;
}

// Whether an executable write's guard range lies wholly inside one 8 MiB RAM window.
static bool inside_guest_ram(const ModResolution::Write& w)
{
    static constexpr uint64_t kWindows[3] = {0x00000000u, 0x80000000u, 0xA0000000u};
    static constexpr uint64_t kRamBytes = 0x00800000u;
    // Subtracting the base first avoids computing an end that could wrap. At 0x807FFFFC the
    // distance from 0x80000000 is 0x7FFFFC, which leaves 4 bytes: a 4-byte guard passes and a
    // 5-byte one fails.
    for (uint64_t base : kWindows)
        if (w.offset >= base && w.offset - base <= kRamBytes && w.expected.size() <= kRamBytes - (w.offset - base))
            return true;
    return false;
}

// Compares by position, so it relies on both lists being sorted by offset.
static bool fields_equal(const ModResolution::Write& a, const ModResolution::Write& b)
{
    if (a.fields.size() != b.fields.size()) return false;
    for (size_t i = 0; i < a.fields.size(); i++)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
    return true;
}

static std::string party(const std::string& package, const std::string& feature) { return package + "/" + feature; }

// Records a conflict twice: as a structured diagnostic, which resolve keeps when it empties a
// failed plan, and as an error line, which makes the plan fail. The first package and feature are
// the dropped party, the related ones the party already accepted.
static void add_conflict(ModResolution& plan, const std::string& message, const std::string& key,
                         const std::string& package, const std::string& feature, const std::string& related_package,
                         const std::string& related_feature)
{
    plan.diagnostics.push_back({message, key, package, feature, related_package, related_feature});
    plan.errors.push_back(message);
}

static void check_plugins(ModResolution& plan)
{
    std::vector<ModResolution::Plugin> accepted;
    for (ModResolution::Plugin& p : plan.plugins) {
        const ModResolution::Plugin* q = nullptr;
        for (const ModResolution::Plugin& a : accepted)
            if (a.id == p.id) {
                q = &a;
                break;
            }
        if (q == nullptr) {
            accepted.push_back(std::move(p));
            continue;
        }
        // The same id from the same package and feature is dropped silently, whatever its other
        // flags. From a different feature it is a conflict, even within one package.
        if (q->package_id == p.package_id && q->feature_id == p.feature_id) continue;   // duplicate
        const std::string key = "plugin:" + p.id;
        add_conflict(plan, party(p.package_id, p.feature_id) + " collides at " + key + " with " +
                               party(q->package_id, q->feature_id),
                     key, p.package_id, p.feature_id, q->package_id, q->feature_id);
    }
    plan.plugins = std::move(accepted);
}

// Against one accepted write: 0 no outcome, 1 duplicate, 2 conflict (reported).
static int compare_writes(ModResolution& plan, const ModResolution::Write& a, const ModResolution::Write& w)
{
    // Owned bytes lie inside the guards: guards that do not meet cannot conflict.
    const uint64_t lo = std::max(a.offset, w.offset);
    // These sums cannot wrap, because check_writes has refused any guard that would pass 2^64
    // before calling here.
    const uint64_t hi = std::min(a.offset + a.expected.size(), w.offset + w.expected.size());
    if (lo >= hi) return 0;
    // Package and feature are not compared: an identical write from another package is dropped
    // without a message, and the first one remains the recorded owner.
    if (a.offset == w.offset && a.expected == w.expected && a.replace == w.replace && fields_equal(a, w)) return 1;
    // Both guards describe the same bytes, so if they disagree they cannot both match. Guards 01
    // 02 03 04 at 0x100 and 03 05 at 0x102 agree at 0x102 and conflict at 0x103. This covers the
    // whole shared guard range, including bytes that neither write owns.
    for (uint64_t at = lo; at < hi; at++)
        if (a.expected[at - a.offset] != w.expected[at - w.offset]) {
            const std::string key = byte_location(w.target, at);
            add_conflict(plan, party(w.package_id, w.feature_id) + " has an incompatible guard at " + key + " with " +
                                   party(a.package_id, a.feature_id),
                         key, w.package_id, w.feature_id, a.package_id, a.feature_id);
            return 2;
        }
    uint64_t at = 0;
    // With the guards in agreement, what remains is two different new values for one address.
    // Overlapping writes that agree on them are both accepted.
    if (write_overlap_mismatch(a, w, &at)) {
        const std::string key = byte_location(w.target, at);
        add_conflict(plan, party(w.package_id, w.feature_id) + " collides at " + key + " with " +
                               party(a.package_id, a.feature_id),
                     key, w.package_id, w.feature_id, a.package_id, a.feature_id);
        return 2;
    }
    return 0;
}

static void check_writes(ModResolution& plan)
{
    std::vector<ModResolution::Write> accepted;
    for (ModResolution::Write& w : plan.writes) {
        // Ranges are 64-bit: a guard that would run past 2^64 is malformed too.
        if (!write_valid(w) || w.offset > std::numeric_limits<uint64_t>::max() - w.expected.size()) {
            plan.errors.push_back(party(w.package_id, w.feature_id) + ": resolver emitted invalid write");
            continue;
        }
        // The RAM window applies to executable writes alone; disc targets are addressed by offsets
        // in the image.
        if (w.target == ModPatchTarget::main_exe && !inside_guest_ram(w)) {
            plan.errors.push_back(party(w.package_id, w.feature_id) + ": executable write outside guest RAM at " +
                                  overlap_resource(w.target, w.offset, w.offset + w.expected.size(), w.offset,
                                                   w.offset + w.expected.size()));
            continue;
        }
        // The search stops at the first accepted write that gives an outcome, so a write in
        // conflict with several is reported once. Both a duplicate and a conflict leave it out of
        // accepted.
        int outcome = 0;
        for (const ModResolution::Write& a : accepted)
            if (a.target == w.target && (outcome = compare_writes(plan, a, w)) != 0) break;
        if (outcome == 0) accepted.push_back(std::move(w));
    }
    plan.writes = std::move(accepted);
}

static void check_overlays(ModResolution& plan)
{
    std::vector<ModResolution::Overlay> accepted;
    for (ModResolution::Overlay& o : plan.overlays) {
        const uint64_t o_end = o.offset + o.bytes.size();
        const auto collide = [&](uint64_t at, const std::string& package, const std::string& feature) {
            const std::string key = byte_location(o.target, at);
            add_conflict(plan, party(o.package_id, o.feature_id) + " collides at " + key + " with " +
                                   party(package, feature),
                         key, o.package_id, o.feature_id, package, feature);
        };
        bool dropped = false;
        for (const ModResolution::Write& w : plan.writes) {
            // A quick range test against the whole guard. Owned bytes lie inside it, so a write
            // that fails here cannot meet the overlay.
            if (w.target != o.target || w.offset >= o_end || o.offset >= w.offset + w.expected.size()) continue;
            for (const Span& s : owned_spans(w)) {
                const uint64_t lo = std::max(s.first, o.offset), hi = std::min(s.first + s.size, o_end);
                // An overlay may cover a write's owned bytes as long as it stores the same values
                // there. Guard bytes the write does not own are not compared.
                for (uint64_t at = lo; at < hi && !dropped; at++)
                    if (o.bytes[at - o.offset] != s.bytes[at - s.first]) {
                        collide(at, w.package_id, w.feature_id);
                        dropped = true;
                    }
                if (dropped) break;
            }
            if (dropped) break;
        }
        for (const ModResolution::Overlay& b : accepted) {
            if (dropped) break;
            if (b.target != o.target) continue;
            const uint64_t lo = std::max(b.offset, o.offset), hi = std::min(b.offset + b.bytes.size(), o_end);
            if (lo >= hi) continue;
            // Overlays with equal bytes but different expected_sha256 values are not duplicates:
            // their bytes agree, so both stay and both expectations remain in the plan.
            if (b.offset == o.offset && b.bytes == o.bytes && b.expected_sha256 == o.expected_sha256) {
                dropped = true;   // duplicate
                break;
            }
            for (uint64_t at = lo; at < hi; at++)
                if (o.bytes[at - o.offset] != b.bytes[at - b.offset]) {
                    collide(at, b.package_id, b.feature_id);
                    dropped = true;
                    break;
                }
        }
        if (!dropped) accepted.push_back(std::move(o));
    }
    plan.overlays = std::move(accepted);
}

// Writes must be checked before overlays: check_overlays walks the spans of plan.writes without
// validating them, and an overlay should be measured against accepted writes, not against ones
// that were dropped.
void check_contribution_ownership(ModResolution& plan)
{
    check_plugins(plan);
    check_writes(plan);
    check_overlays(plan);
}

}  // namespace VandroselV4
