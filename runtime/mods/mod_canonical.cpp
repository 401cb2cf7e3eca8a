// mod_canonical.cpp - the content plan's canonical text and its SHA-256
// fingerprint, and the plan's moves.
//
// Design notes
//  (1) The text is compared across machines and runs byte for byte: every
//      line ends in one line feed, fields are joined by fixed separators and
//      written as stored (no quoting, escaping or trimming), hex numbers are
//      lower-case without leading zeros ("0" for zero), decimals plain.
//  (2) Host-only content never reaches the text: a package whose features
//      are all host-only writes no lines, host-only features no state lines,
//      host-only plug-ins no plug-in lines.
// Sections: number forms, the text, the fingerprint, moves.
#include <charconv>

#include "disc/psx_sha256.h"
#include "mods/mod_resolution.h"

namespace VandroselV4 {

//---- number forms, see (1) ----------------------------------------------------------------------

static void put_hex(std::string& out, uint64_t v)
{
    // Sixteen digits hold the largest 64-bit value in base 16, so the conversion cannot run out of
    // room. to_chars writes no terminating NUL, so r.ptr marks the end of the text: 0x1F00 gives
    // "1f00", four characters.
    char buf[17];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    out.append(buf, r.ptr);
}

static void put_dec(std::string& out, uint64_t v)
{
    // The largest 64-bit value has 20 decimal digits, so this buffer also always suffices.
    char buf[21];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, 10);
    out.append(buf, r.ptr);
}

std::string hex_bytes(const std::vector<uint8_t>& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unlike put_hex, each byte always gives two digits, high half first, so leading zeros stay
    // and the length shows the byte count: 0x0A gives 0 and 10, written "0a".
    for (const uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

static const char* target_name(ModPatchTarget t)
{
    switch (t) {
    case ModPatchTarget::main_exe: return "main_exe";
    case ModPatchTarget::disc_raw: return "disc_raw";
    // disc_user shares this branch with any value not listed above, so a new target needs its own
    // case or its writes would read as disc_user ones.
    default: return "disc_user";
    }
}

//---- the text -----------------------------------------------------------------------------------

// The package's header, feature-state and option-value lines, see (2).
static void put_package(std::string& out, const ModPackage& p, const ModSelection& s)
{
    // Decided before the header is written, so a package with no features, or with host-only ones
    // alone, leaves no trace in the text.
    bool any = false;
    for (const ModFeature& f : p.features) any = any || !f.host_only;
    if (!any) return;
    out += p.id;
    out += '@';
    out += p.version;
    out += '\n';
    for (const ModFeature& f : p.features) {
        if (f.host_only) continue;
        // A legacy feature's switch is the selection's own `enabled`; is_feature_enabled would
        // return the manifest default for it and miss the player's choice.
        const bool on = f.legacy ? s.enabled : is_feature_enabled(p, s, f);
        out += "feature:";
        out += f.id;
        out += on ? "=enabled\n" : "=disabled\n";
        // Options are written for a disabled feature too, so changing one of its values changes
        // the fingerprint even while the feature is off.
        for (const ModOption& o : p.options) {
            if (o.feature != f.id) continue;
            out += "feature:";
            out += f.id;
            out += ':';
            out += o.id;
            out += '=';
            // The value in effect, stored or default: choosing the default explicitly gives the
            // same line as choosing nothing.
            out += effective_option_value(p, s, f.id, o.id);
            out += '\n';
        }
    }
}

static void put_write(std::string& out, const ModResolution::Write& w)
{
    // Without fields the whole range is replaced, on a line such as
    // "main_exe@1f00:0a>0b:pkg:feat". With fields, the expected bytes become the guard and just
    // the listed pieces follow.
    if (w.fields.empty()) {
        out += target_name(w.target);
        out += '@';
        put_hex(out, w.offset);
        out += ':';
        out += hex_bytes(w.expected);
        out += '>';
        out += hex_bytes(w.replace);
    } else {
        out += "sparse_";
        out += target_name(w.target);
        out += '@';
        put_hex(out, w.offset);
        out += ":guard=";
        out += hex_bytes(w.expected);
        out += ":owned=";
        for (const ModResolution::Write::Field& f : w.fields) {
            put_hex(out, f.offset);
            out += '=';
            out += hex_bytes(f.bytes);
            // The comma ends every field, the last included: bytes ff at offset 4 and 00 at 8 give
            // "4=ff,8=00,".
            out += ',';
        }
    }
    out += ':';
    out += w.package_id;
    out += ':';
    out += w.feature_id;
    out += '\n';
}

// Nothing is sorted here: each list is written in the order given, so the caller must pass the
// same order for the same plan or the fingerprints differ.
std::string canonical_resolution(const std::vector<std::shared_ptr<const ModPackage>>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources, const std::string& source_disc)
{
    // Stands in for a package that has no entry in selections; being static and const, it can be
    // bound by reference beside a map entry without a copy.
    static const ModSelection no_selection;
    std::string out = "source_disc=" + source_disc + "\n";
    for (const std::shared_ptr<const ModPackage>& p : packages) {
        if (p == nullptr) continue;
        const auto it = selections.find(p->id);
        put_package(out, *p, it == selections.end() ? no_selection : it->second);
    }
    for (const ModResolution::Write& w : writes) put_write(out, w);
    for (const ModResolution::Overlay& o : overlays) {
        out += o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay@" : "disc_user_overlay@";
        put_hex(out, o.offset);
        // Payloads enter by their recorded hashes, which keeps the text short however large an
        // overlay is.
        out += ':' + o.payload_sha256 + ':' + o.expected_sha256 + ':' + o.package_id + ':' + o.feature_id + '\n';
    }
    for (const ModResolution::DerivedDisc& d : derived_discs) {
        out += "derived_disc:" + d.kind + ':' + d.patch_sha256 + ':';
        put_dec(out, d.output_size);
        out += ':' + d.output_sha256 + ':' + d.package_id + '\n';
    }
    for (const ModResolution::Plugin& pl : plugins)
        if (!pl.host_only) out += "plugin:" + pl.id + ':' + pl.package_id + ':' + pl.feature_id + '\n';
    for (const ModResolution::Resource& r : resources) {
        out += "resource:" + r.package_id + ':' + r.feature_id + ':' + r.resource_id + '=';
        // A resource held in memory is identified by format, size and recorded hash; one without
        // data is identified by its path alone.
        if (r.data != nullptr) {
            out += r.format + ':';
            put_dec(out, r.data->size());
            out += ':' + r.sha256;
        } else {
            // UTF-8 gives the same bytes whatever the system's narrow encoding is; the cast is
            // needed because char8_t text cannot be appended to a std::string directly.
            const std::u8string utf8 = r.path.u8string();
            out.append(reinterpret_cast<const char*>(utf8.data()), utf8.size());
        }
        out += '\n';
    }
    return out;
}

//---- the fingerprint ----------------------------------------------------------------------------

std::string fingerprint_text(const void* data, size_t size)
{
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    // The 32 digest bytes become 64 lower-case hex digits.
    return hex_bytes(std::vector<uint8_t>(digest, digest + 32));
}

std::string fingerprint_text(const std::string& text) { return fingerprint_text(text.data(), text.size()); }

//---- moves --------------------------------------------------------------------------------------
// Member-wise, then the source's strings, lists and map emptied (a moved-from
// string or vector is not promised empty); `ok` stays as it was.

static void empty_source(ModResolution& s)
{
    // Must run after every member has been moved out. A member added to ModResolution needs a line
    // here as well as in the move constructor and the move assignment.
    s.fingerprint.clear();
    s.packages.clear();
    s.writes.clear();
    s.overlays.clear();
    s.derived_discs.clear();
    s.plugins.clear();
    s.resources.clear();
    s.diagnostics.clear();
    s.implicit_features.clear();
    s.selections.clear();
    s.errors.clear();
}

ModResolution::ModResolution(ModResolution&& o) noexcept
    : ok(o.ok), fingerprint(std::move(o.fingerprint)), packages(std::move(o.packages)), writes(std::move(o.writes)),
      overlays(std::move(o.overlays)), derived_discs(std::move(o.derived_discs)), plugins(std::move(o.plugins)),
      resources(std::move(o.resources)), diagnostics(std::move(o.diagnostics)),
      implicit_features(std::move(o.implicit_features)), selections(std::move(o.selections)),
      errors(std::move(o.errors))
{
    empty_source(o);
}

ModResolution& ModResolution::operator=(ModResolution&& o) noexcept
{
    // Without this test, a self-assignment would reach empty_source and clear the very object
    // being assigned.
    if (this == &o) return *this;
    ok = o.ok;
    fingerprint = std::move(o.fingerprint);
    packages = std::move(o.packages);
    writes = std::move(o.writes);
    overlays = std::move(o.overlays);
    derived_discs = std::move(o.derived_discs);
    plugins = std::move(o.plugins);
    resources = std::move(o.resources);
    diagnostics = std::move(o.diagnostics);
    implicit_features = std::move(o.implicit_features);
    selections = std::move(o.selections);
    errors = std::move(o.errors);
    empty_source(o);
    return *this;
}

}  // namespace VandroselV4
