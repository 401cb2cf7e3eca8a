// mod_manifest_overlays.cpp - the manifest's [[overlay]], [[plugin]] and
// [[derived_disc]] tables and the two checks that close a read: a package
// with disc overlays names an exact disc on every target, and a feature with
// a netplay host-only plug-in contributes nothing else.
//
// A file overlay's payload is read once (under the package file cap) to
// check its digest and length, then released; the resolution reads it again
// when it plans.
#include <system_error>

#include "mods/mod_manifest_internal.h"
#include "mods/mod_resolution.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

using namespace mod_manifest;

//---- overlays -------------------------------------------------------------------------------------

// A slice of a verified file resource of the overlay's own feature.
static void read_resource_slice(const toml::value& entry, const ModPackage& pkg, const ManifestContext& ctx,
                                ModOverlay& o)
{
    // The version gate runs before any slice key is read, so a manifest older than 10 is refused
    // for its version, whatever the rest of the slice says.
    if (ctx.format_version < 10) fail("resource overlays require format_version 10");
    o.resource = req<std::string>(entry, "resource");
    const ModResource* r = find_resource(pkg, o.feature, o.resource);
    // The null test has to come first, because the other tests read through r. A size of zero or a
    // digest that is not 64 lowercase hex characters counts as unverified.
    if (r == nullptr || r->input_only || r->format != "file" || r->size == 0 || !is_lowercase_sha256(r->sha256))
        fail("overlay requires a verified same-feature file resource");
    // An absent resource_offset, or one that is not an integer, reads as 0, while size has no
    // fallback.
    o.resource_offset = lenient<int64_t>(entry, "resource_offset", 0);
    o.size = req<int64_t>(entry, "size");
    // The offset is compared with the resource size before the subtraction, so the remainder
    // cannot be negative and no sum of offset and size is taken that could overflow. For a
    // resource of 4096 bytes and an offset of 4000, a size of 96 fits exactly and 97 fails.
    if (o.resource_offset < 0 || o.size < 1 || o.resource_offset > r->size || r->size - o.resource_offset < o.size)
        fail("overlay resource slice is out of bounds");
}

// The payload file exists, is not empty and has the manifest's digest.
static void check_payload(ModOverlay& o)
{
    std::vector<uint8_t> payload;
    std::string why;
    // The reason read_file gives becomes the whole message.
    if (!read_file(o.file, payload, &why)) fail(why);
    // An empty file is refused before the digest is compared, so a manifest cannot make one pass
    // by carrying the matching digest.
    if (payload.empty()) fail("overlay payload is empty");
    // o.sha256 must already be filled in and checked for form, which is why read_overlay calls
    // this only after reading the hashes.
    if (fingerprint_text(payload.data(), payload.size()) != o.sha256) fail("overlay payload checksum failed");
    // A file overlay takes its length from the payload itself; a "size" key in its entry is not
    // read.
    o.size = static_cast<int64_t>(payload.size());
}

// The caller has already seen that the key exists, as toml::find throws on an absent one.
static void read_when_feature(const toml::value& entry, const ManifestContext& ctx, ModOverlay& o)
{
    if (ctx.format_version < 4) fail("overlay when_feature requires format_version 4");
    const toml::value& t = toml::find(entry, "when_feature");
    check_keys(t, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
    o.has_when_feature = true;
    o.when_feature_package = req<std::string>(t, "package");
    o.when_feature_feature = req<std::string>(t, "feature");
    // All three keys are required. There is no default for enabled, so the entry must say whether
    // it waits for the feature to be on or off.
    o.when_feature_enabled = req<bool>(t, "enabled");
    // The package and feature need not be installed; the resolution decides.
    if (!valid_id(o.when_feature_package) || !valid_id(o.when_feature_feature))
        fail("overlay when_feature references an invalid id");
}

// Fills a local record and appends it last, so an entry that breaks a rule is not added to
// pkg.overlays. The features, options and resources of the package must have been read before,
// because the entry is checked against them.
static void read_overlay(const toml::value& entry, int64_t index, ModPackage& pkg, const ManifestContext& ctx)
{
    ModOverlay o;
    o.feature = req<std::string>(entry, "feature");
    if (find_feature(pkg, o.feature) == nullptr) fail("overlay references unknown feature");
    const std::string target = req<std::string>(entry, "target");
    if (target == "disc_raw") o.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user") o.target = ModPatchTarget::disc_user;
    else fail("overlay target must be disc_raw or disc_user");
    o.offset = req<int64_t>(entry, "offset");
    // Refusing negative offsets here is also what lets the later cast to unsigned keep the value.
    if (o.offset < 0) fail("overlay offset is negative");
    const bool from_file = has(entry, "file");
    // The two flags are equal when both keys are present and when neither is, so this one
    // comparison refuses both cases.
    if (from_file == has(entry, "resource")) fail("overlay requires exactly one file or resource");
    if (!from_file) {
        read_resource_slice(entry, pkg, ctx, o);
    } else {
        const std::string file = req<std::string>(entry, "file");
        // The name is tested before it is joined to the package directory.
        if (!safe_archive_name(file)) fail("overlay file path is unsafe");
        o.file = pkg.directory / file;
    }
    o.sha256 = req<std::string>(entry, "sha256");
    o.expected_sha256 = opt<std::string>(entry, "expected_sha256", "");
    if (!is_lowercase_sha256(o.sha256) || (!o.expected_sha256.empty() && !is_lowercase_sha256(o.expected_sha256)))
        fail("overlay hashes must be lowercase SHA-256");
    // expected_sha256 is optional for a file overlay but required for a resource slice.
    if (!from_file && o.expected_sha256.empty()) fail("resource overlay requires expected_sha256");
    // Either this call or read_resource_slice has set o.size by now; the range test below depends
    // on it.
    if (from_file) check_payload(o);
    // Both are at most INT64_MAX, so the unsigned sum is exact; this guards
    // the field types, not any manifest that reads today.
    if (static_cast<uint64_t>(o.offset) + static_cast<uint64_t>(o.size) < static_cast<uint64_t>(o.offset))
        fail("overlay range overflows");
    // Without an integer order the entry takes its position among the [[overlay]] tables, counted
    // from 0, so the third one gets 2.
    o.order = lenient<int64_t>(entry, "order", index);
    read_conditions(entry, pkg.options, o.feature, o.conditions, "overlay");
    if (has(entry, "when_feature")) read_when_feature(entry, ctx, o);
    pkg.overlays.push_back(std::move(o));
}

void mod_manifest::read_overlays(const toml::value& root, ModPackage& pkg, const ManifestContext& ctx)
{
    // A manifest without overlays returns here, before the ownership rule can refuse a legacy one.
    if (!has(root, "overlay")) return;
    if (ctx.legacy) fail("disc overlays require explicit [[feature]] ownership");
    int64_t index = 0;
    for (const toml::value& entry : req_array(root, "overlay")) read_overlay(entry, index++, pkg, ctx);
}

void mod_manifest::check_overlay_targets(const ModPackage& pkg)
{
    // The digest is demanded only once an overlay has been read, so this must run after
    // read_overlays and after the targets are filled in.
    if (pkg.overlays.empty()) return;
    for (const ModTarget& t : pkg.targets)
        if (!is_lowercase_sha256(t.disc_sha256))
            fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

//---- plug-ins -------------------------------------------------------------------------------------

void mod_manifest::read_plugins(const toml::value& root, ModPackage& pkg, const ManifestContext& ctx)
{
    if (!has(root, "plugin")) return;
    if (ctx.legacy) fail("plugins require explicit [[feature]] ownership");
    if (ctx.format_version < 5) fail("plugins require format_version 5");
    int64_t index = 0;
    for (const toml::value& entry : req_array(root, "plugin")) {
        ModPlugin p;
        p.feature = req<std::string>(entry, "feature");
        if (find_feature(pkg, p.feature) == nullptr) fail("plugin references unknown feature");
        p.id = req<std::string>(entry, "id");
        if (!valid_id(p.id)) fail("invalid plugin id");
        // The argument is evaluated even when the entry has its own order, so index advances for
        // each entry. If the first plug-in says order = 5 and the second says nothing, the second
        // gets 1.
        p.order = lenient<int64_t>(entry, "order", index++);
        // One string holds the role, so at most one of the four flags is set. An absent key or a
        // value that is not a string means no role, while an unknown text fails below.
        const std::string role = lenient<std::string>(entry, "netplay", "");
        if (role == "local_view") p.local_view = true;
        else if (role == "input") p.input = true;
        else if (role == "host_output") p.host_output = true;
        else if (role == "host_only") {
            // The other three roles need only the version 5 checked above.
            if (ctx.format_version < 11) fail("plugin netplay = \"host_only\" requires format_version 11");
            p.host_only = true;
        } else if (!role.empty()) {
            fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
        }
        read_conditions(entry, pkg.options, p.feature, p.conditions, "plugin");
        pkg.plugins.push_back(std::move(p));
    }
}

//---- derived discs --------------------------------------------------------------------------------

void mod_manifest::read_derived_discs(const toml::value& root, ModPackage& pkg, const ManifestContext& ctx)
{
    if (!has(root, "derived_disc")) return;
    // The rule is the reverse of the one for overlays and plug-ins: only a legacy manifest may
    // hold this table.
    if (!ctx.legacy) fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value& entry : req_array(root, "derived_disc")) {
        ModDerivedDisc d;
        d.kind = lenient<std::string>(entry, "kind", "vcdiff");
        // The required keys are all read before any of them is judged, so a missing key is
        // reported ahead of a bad kind or path.
        const std::string patch = req<std::string>(entry, "patch");
        d.patch_sha256 = req<std::string>(entry, "patch_sha256");
        d.output_size = req<int64_t>(entry, "output_size");
        d.output_sha256 = req<std::string>(entry, "output_sha256");
        if (d.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch)) fail("derived_disc patch path is unsafe");
        if (!is_lowercase_sha256(d.patch_sha256) || !is_lowercase_sha256(d.output_sha256))
            fail("derived_disc hashes must be lowercase SHA-256");
        if (d.output_size < 1) fail("derived_disc output_size must be positive");
        if (d.output_size > kDerivedDiscMaxBytes)
            fail("derived_disc output_size is larger than a CD image (at most " + std::to_string(kDerivedDiscMaxBytes) +
                 " bytes)");
        // Legacy entries name no feature, so their conditions are checked against the options
        // owned by the feature id "legacy".
        read_conditions(entry, pkg.options, "legacy", d.conditions, "derived_disc");
        if (!d.conditions.empty()) {
            // The single pair repeats the first entry in the map's own order; the full set stays
            // in d.conditions.
            d.when_option = d.conditions.begin()->first;
            d.when_value = d.conditions.begin()->second;
        }
        // Only the delta's presence is checked here; its digest is the
        // resolution's to compare when it plans.
        d.patch = pkg.directory / patch;
        std::error_code ec;
        const bool regular = fs::is_regular_file(d.patch, ec);
        // A path that does not exist may also set ec. It is let through here so that the next line
        // can report it with the name of the patch; other errors end the read with the system's
        // text.
        if (ec && ec != std::errc::no_such_file_or_directory) fail(ec.message());
        if (!regular) fail("derived_disc patch asset is missing: " + patch);
        pkg.derived_discs.push_back(std::move(d));
    }
}

//---- host-only features ---------------------------------------------------------------------------

void mod_manifest::mark_host_only_features(ModPackage& pkg)
{
    // This runs after the other tables, since it compares each feature with the plug-ins, patches,
    // overlays, resources and requirements already in the package. Run earlier, it would miss
    // whatever was still unread.
    for (ModFeature& f : pkg.features) {
        bool host_only = false, other_role = false;
        for (const ModPlugin& p : pkg.plugins) {
            if (p.feature != f.id) continue;
            if (p.host_only) host_only = true;
            else other_role = true;
        }
        // Features without a host_only plug-in are left alone, whatever they contribute.
        if (!host_only) continue;
        // Starts from the feature's other plug-ins: two host_only plug-ins pass, but one host_only
        // beside one "input" or one without a role fails. Options and constraints are not counted.
        bool contributes = other_role;
        for (const ModPatch& p : pkg.patches) contributes = contributes || p.feature == f.id;
        for (const ModOverlay& o : pkg.overlays) contributes = contributes || o.feature == f.id;
        for (const ModResource& r : pkg.resources) contributes = contributes || r.feature == f.id;
        for (const ModFeatureRequirement& r : pkg.requirements) contributes = contributes || r.feature == f.id;
        if (contributes)
            fail("feature " + f.id +
                 ": a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins");
        f.host_only = true;
    }
}

}  // namespace VandroselV4
