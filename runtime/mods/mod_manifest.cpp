// mod_manifest.cpp - ModPackageManager::read_manifest: one manifest.toml into
// one ModPackage, the package keys and the author_link, target, dependency,
// feature, option and resource tables; the later tables are read by
// mod_manifest_patches.cpp and mod_manifest_overlays.cpp in the same pass.
//
// Design notes
//  (1) The read is one pass and the first broken rule ends it. The order of
//      the reads and checks below is kept exactly, because it decides which
//      message a manifest with several faults gets (a missing name is the
//      missing-key message even when format_version is also wrong, since
//      every package key is read before any is checked).
//  (2) Every message is one std::runtime_error (mod_manifest::fail, or
//      fail_at with the line it is about); the one handler turns it, and
//      toml11's own errors, into one line: "<file>: line <n>: <message>".
//      The file is the manifest's path, or what the installer names (the
//      archive the player picked). A missing or mistyped key is named with
//      its line, and a refused package key with its value. Nothing escapes
//      the reader.
//  (3) format_version is read as int64 and range-checked before it is
//      narrowed, so 4294967297 is refused instead of wrapping to 1.
//  (4) Manifests arrive in archives from anywhere: the file is read and
//      checked by the configuration's document guards (regular file, UTF-8,
//      bounded nesting) before toml11 parses it.
// Sections: package keys, targets and dependencies, features, options,
// resources, the reader.
#include <initializer_list>

#include <fmt/format.h>

#include "config_document.h"
#include "mods/mod_manifest_internal.h"
#include "mods/mod_resolution.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

using namespace mod_manifest;

static bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The identifier rule, for the messages that refuse an id.
static const char kIdRule[] = "an id is 1 to 96 of a-z, 0-9, '-', '_' and '.', not starting or ending with '.'";

static bool http_url(const std::string& url) { return starts_with(url, "https://") || starts_with(url, "http://"); }

//---- package keys ---------------------------------------------------------------------------------

// The package keys, read first and checked after, see (1).
static void read_package_keys(const toml::value& root, const fs::path& path, ModPackage& pkg)
{
    const int64_t fv = req<int64_t>(root, "format_version");
    pkg.id = req<std::string>(root, "id");
    pkg.version = req<std::string>(root, "version");
    pkg.name = req<std::string>(root, "name");
    pkg.author = opt<std::string>(root, "author", "");
    if (const toml::array* links = opt_array(root, "author_link")) {
        for (const toml::value& entry : *links) {
            ModAuthorLink link;
            link.name = req<std::string>(entry, "name");
            bool taken = false;
            for (const ModAuthorLink& l : pkg.author_links) taken = taken || l.name == link.name;
            if (link.name.empty() || taken) fail("empty or duplicate author link name");
            link.url = req<std::string>(entry, "url");
            if (!http_url(link.url)) fail("author link URL must use http or https");
            pkg.author_links.push_back(std::move(link));
        }
    }
    pkg.description = opt<std::string>(root, "description", "");
    pkg.license = opt<std::string>(root, "license", "");
    pkg.source_name = opt<std::string>(root, "source_name", "");
    pkg.source_url = opt<std::string>(root, "source_url", "");
    if (!pkg.source_url.empty()) {
        if (!http_url(pkg.source_url)) fail("source URL must use http or https");
        if (pkg.source_name.empty()) pkg.source_name = "Project page";
    }
    pkg.resolver = opt<std::string>(root, "resolver", "declarative");
    pkg.save_compatibility = opt<std::string>(root, "save_compatibility", "shared");
    const std::string channel = opt<std::string>(root, "channel", "stable");
    if (!mod_channel_from_name(channel, pkg.channel)) fail("channel must be stable, experimental or developer");

    pkg.directory = path.parent_path();

    if (fv < 1 || fv > 11)
        fail_at(toml::find(root, "format_version"), fmt::format("unsupported format_version {} (this build reads 1 to 11)", fv));
    pkg.format_version = static_cast<int32_t>(fv);
    if (!valid_id(pkg.id))
        fail_at(toml::find(root, "id"), "invalid package id " + quoted_text(pkg.id) + " (" + kIdRule + ")");
    if (!parse_semver(pkg.version).valid)
        fail_at(toml::find(root, "version"),
                "invalid semantic version " + quoted_text(pkg.version) + " (MAJOR.MINOR.PATCH, as 1.0.0)");
    if (pkg.name.empty()) fail("package name is empty");
    if (pkg.resolver != "declarative" && !starts_with(pkg.resolver, "builtin:"))
        fail("resolver must be declarative or builtin:<id>");
    if (pkg.save_compatibility != "shared" && pkg.save_compatibility != "isolated")
        fail("save_compatibility must be shared or isolated");

    pkg.prepare = lenient<std::string>(root, "prepare", "");
    if (!pkg.prepare.empty() && (pkg.format_version < 9 || !valid_id(pkg.prepare)))
        fail("media preparation requires format_version 9 and a valid provider id");
}

//---- targets and dependencies ---------------------------------------------------------------------

static void read_targets_and_dependencies(const toml::value& root, ModPackage& pkg)
{
    if (const toml::array* targets = opt_array(root, "target")) {
        for (const toml::value& entry : *targets) {
            ModTarget t;
            t.game_id = req<std::string>(entry, "game_id");
            t.exe_sha256 = opt<std::string>(entry, "exe_sha256", "");
            t.disc_sha256 = opt<std::string>(entry, "disc_sha256", "");
            if (t.game_id.empty()) fail("target game_id is empty");
            pkg.targets.push_back(std::move(t));
        }
    }
    if (pkg.targets.empty()) fail("package has no [[target]] entries");

    if (const toml::array* deps = opt_array(root, "dependency")) {
        for (const toml::value& entry : *deps) {
            ModRequirement d;
            d.id = req<std::string>(entry, "id");
            d.version = opt<std::string>(entry, "version", "*");
            if (!valid_id(d.id)) fail("invalid dependency id");
            pkg.dependencies.push_back(std::move(d));
        }
    }

    if (has(root, "conflicts")) {
        pkg.conflicts = req<std::vector<std::string>>(root, "conflicts");
        for (const std::string& id : pkg.conflicts)
            if (!valid_id(id)) fail("invalid conflict id");
    }
}

//---- features -------------------------------------------------------------------------------------

static void read_features(const toml::value& root, ModPackage& pkg, const ManifestContext& ctx)
{
    if (ctx.legacy) {
        // No feature tables: the package is its one feature.
        ModFeature f;
        f.id = "legacy";
        f.name = pkg.name;
        f.author = pkg.author;
        f.description = pkg.description;
        f.channel = pkg.channel;
        f.legacy = true;
        pkg.features.push_back(std::move(f));
        return;
    }
    for (const toml::value& entry : req_array(root, "feature")) {
        ModFeature f;
        f.id = req<std::string>(entry, "id");
        f.name = req<std::string>(entry, "name");
        f.author = opt<std::string>(entry, "author", "");
        f.description = opt<std::string>(entry, "description", "");
        f.group = opt<std::string>(entry, "group", "General");
        f.default_enabled = lenient<bool>(entry, "default_enabled", false);
        f.hidden = lenient<bool>(entry, "hidden", false);
        f.quick = lenient<bool>(entry, "quick", false);
        if (has(entry, "vsync")) {
            if (ctx.format_version < 11) fail("feature vsync requires format_version 11");
            if (req<std::string>(entry, "vsync") != "off") fail("feature vsync must be \"off\"");
            f.vsync_off = true;
        }
        f.channel = pkg.channel;
        if (has(entry, "channel")) {
            if (ctx.format_version < 6) fail("per-feature channel requires format_version 6");
            if (!mod_channel_from_name(req<std::string>(entry, "channel"), f.channel))
                fail("channel must be stable, experimental or developer");
        }
        if (!valid_id(f.id) || find_feature(pkg, f.id) != nullptr) fail("invalid or duplicate feature id");
        if (f.name.empty()) fail("feature name is empty");
        pkg.features.push_back(std::move(f));
    }
    if (pkg.features.empty()) fail("package has no [[feature]] entries");
}

//---- options --------------------------------------------------------------------------------------

// The keys of the option's type, read in the order default, choice (choice
// options) or min, max, step, default (integer options).
static void read_option_type(const toml::value& entry, const std::string& type, ModOption& o)
{
    if (type == "boolean") {
        o.type = ModOptionType::boolean;
        // A TOML boolean is not a string, so `default = true` reads as "false".
        o.default_value = lenient<std::string>(entry, "default", "false");
        if (o.default_value != "true" && o.default_value != "false") fail("boolean default must be true or false");
    } else if (type == "choice") {
        o.type = ModOptionType::choice;
        o.default_value = req<std::string>(entry, "default");
        for (const toml::value& c : req_array(entry, "choice"))
            o.choices.push_back(ModChoice{req<std::string>(c, "value"), req<std::string>(c, "label")});
        if (!valid_option_value(o, o.default_value)) fail("choice default is not declared");
    } else if (type == "integer") {
        o.type = ModOptionType::integer;
        o.min = req<int64_t>(entry, "min");
        o.max = req<int64_t>(entry, "max");
        o.step = lenient<int64_t>(entry, "step", 1);
        const int64_t def = req<int64_t>(entry, "default");
        o.default_value = std::to_string(def);
        if (o.min > o.max || !valid_option_value(o, o.default_value)) fail("invalid integer bounds/default");
    } else {
        fail("unknown option type");
    }
}

static void read_options(const toml::value& root, ModPackage& pkg, const ManifestContext& ctx)
{
    if (const toml::array* options = opt_array(root, "option")) {
        for (const toml::value& entry : *options) {
            ModOption o;
            o.feature = ctx.legacy ? std::string("legacy") : req<std::string>(entry, "feature");
            o.id = req<std::string>(entry, "id");
            o.label = req<std::string>(entry, "label");
            o.description = opt<std::string>(entry, "description", "");
            o.group = opt<std::string>(entry, "group", "General");
            o.disabled_by = opt<std::string>(entry, "disabled_by", "");
            const std::string type = req<std::string>(entry, "type");
            if (find_feature(pkg, o.feature) == nullptr) fail("option references unknown feature");
            if (!valid_id(o.id) || find_option(pkg, o.feature, o.id) != nullptr) fail("invalid or duplicate option id");
            read_option_type(entry, type, o);
            pkg.options.push_back(std::move(o));
        }
    }
    for (const ModOption& o : pkg.options) {
        if (o.disabled_by.empty()) continue;
        if (o.disabled_by == o.id) fail("option disabled_by references itself");
        const ModOption* by = find_option(pkg, o.feature, o.disabled_by);
        if (by == nullptr || by->type != ModOptionType::boolean)
            fail("option disabled_by must name a boolean option in the same feature");
    }
}

//---- resources ------------------------------------------------------------------------------------

static bool is_one_of(const std::string& text, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (text == w) return true;
    return false;
}

static void read_resource(const toml::value& entry, ModPackage& pkg, const ManifestContext& ctx)
{
    ModResource r;
    r.feature = ctx.legacy ? std::string("legacy") : req<std::string>(entry, "feature");
    r.id = req<std::string>(entry, "id");
    r.label = req<std::string>(entry, "label");
    r.description = lenient<std::string>(entry, "description", "");
    r.file_patterns = lenient<std::string>(entry, "file_patterns", "");
    r.file_description = lenient<std::string>(entry, "file_description", "");
    r.texture_game_id = lenient<std::string>(entry, "texture_game_id", "");
    r.format = lenient<std::string>(entry, "format", "file");
    r.required = lenient<bool>(entry, "required", false);

    // Verified media: an exact size and digest of a file the player supplies.
    if (has(entry, "size") || has(entry, "sha256") || r.format == "n64-rom" || r.format == "psx-disc") {
        if (ctx.format_version < 8) fail("verified media requires format_version 8");
        r.size = req<int64_t>(entry, "size");
        r.sha256 = req<std::string>(entry, "sha256");
        if (r.size < 1 || r.size > 0x20000000 || !is_lowercase_sha256(r.sha256) ||
            !is_one_of(r.format, {"file", "n64-rom", "psx-disc"}))
            fail("invalid verified media identity or format");
    }

    r.shared_source = lenient<std::string>(entry, "shared_source", "");
    r.input_only = lenient<bool>(entry, "input_only", false);
    r.hidden = lenient<bool>(entry, "hidden", false);
    r.default_path = lenient<std::string>(entry, "default", "");

    if (!r.default_path.empty() &&
        (!safe_archive_name(r.default_path) || r.input_only || !r.sha256.empty() || !r.shared_source.empty() ||
         !is_one_of(r.format, {"file", "directory", "folder"})))
        fail("resource default must be a safe package-relative file or folder");

    // Source bindings: inputs of the package's trusted preparer, optionally
    // shared between packages.
    static const char* const kNeeds9 = "source bindings require format_version 9";
    static const char* const kSharedInput = "shared_source requires an input resource and valid id";
    if (r.input_only) {
        if (ctx.format_version < 9) fail(kNeeds9);
        if (!r.shared_source.empty() && !valid_id(r.shared_source)) fail(kSharedInput);
        if (pkg.prepare.empty()) fail("source inputs require a trusted preparer");
    } else if (r.hidden) {
        if (ctx.format_version < 9) fail(kNeeds9);
        if (!r.shared_source.empty()) fail(kSharedInput);
    } else if (!r.shared_source.empty()) {
        fail(ctx.format_version < 9 ? kNeeds9 : kSharedInput);
    }

    if (find_feature(pkg, r.feature) == nullptr) fail("resource references unknown feature");
    if (!valid_id(r.id) || find_resource(pkg, r.feature, r.id) != nullptr) fail("invalid or duplicate resource id");
    if (r.label.empty()) fail("resource label is empty");
    if (!is_one_of(r.format, {"file", "directory", "folder", "n64-rom", "psx-disc"}))
        fail("unsupported resource format");
    pkg.resources.push_back(std::move(r));
}

static void read_resources(const toml::value& root, ModPackage& pkg, const ManifestContext& ctx)
{
    if (!has(root, "resource")) return;
    if (ctx.format_version < 5) fail("resources require format_version 5");
    for (const toml::value& entry : req_array(root, "resource")) read_resource(entry, pkg, ctx);
}

//---- the reader -----------------------------------------------------------------------------------

bool mod_manifest::is_lowercase_sha256(const std::string& text)
{
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string mod_manifest::quoted_text(const std::string& text)
{
    constexpr size_t kShown = 64;
    std::string out = "\"";
    size_t count = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80 && count++ == kShown) {
            out += "...";
            break;
        }
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02X}", c);
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string mod_manifest::described(const toml::value& v)
{
    switch (v.type()) {
    case toml::value_t::string: return "a string (" + quoted_text(v.as_string().str) + ")";
    case toml::value_t::integer: return fmt::format("an integer ({})", v.as_integer());
    case toml::value_t::floating: return fmt::format("a number ({})", v.as_floating());
    case toml::value_t::boolean: return v.as_boolean() ? "a boolean (true)" : "a boolean (false)";
    case toml::value_t::array: return "an array";
    case toml::value_t::table: return "a table";
    default: return "a date or time";
    }
}

void mod_manifest::fail_at(const toml::value& where, const std::string& message)
{
    throw LineError(message, static_cast<uint32_t>(where.location().line()));
}

void mod_manifest::fail_missing(const toml::value& table, const char* key)
{
    // A table with a header ([feature], [[patch]]) is named by it; the root
    // table and an inline one have none worth showing.
    std::string header = table.location().line_str();
    header.erase(0, header.find_first_not_of(" \t"));
    if (header.rfind('[', 0) == 0) {
        header.erase(header.find_last_not_of(" \t\r") + 1);
        throw LineError(fmt::format("the {} table has no \"{}\"", header, key),
                        static_cast<uint32_t>(table.location().line()));
    }
    fail(fmt::format("\"{}\" is missing", key));
}

void mod_manifest::fail_type(const toml::value& value, const char* key, const char* expected, const toml::type_error& e)
{
    // One element of an array of the wrong type: its own line says which.
    const uint32_t line = static_cast<uint32_t>(e.location().line());
    if (value.is_array() && std::string(expected).rfind("an array", 0) == 0)
        throw LineError(fmt::format("\"{}\" must be {}; an element is not", key, expected), line);
    if (value.is_table() && std::string(expected).rfind("a table", 0) == 0)
        throw LineError(fmt::format("\"{}\" must be {}; an entry is not", key, expected), line);
    throw LineError(fmt::format("\"{}\" must be {}, not {}", key, expected, described(value)),
                    static_cast<uint32_t>(value.location().line()));
}

static std::string at_line(uint32_t line) { return line != 0 ? fmt::format("line {}: ", line) : std::string(); }

std::string mod_manifest::failure_text(const std::exception& e)
{
    if (const auto* l = dynamic_cast<const LineError*>(&e)) return at_line(l->line) + l->what();
    if (const auto* s = dynamic_cast<const cfg::TomlSyntaxError*>(&e)) return at_line(s->line) + "TOML syntax error: " + s->brief;
    if (const auto* l = dynamic_cast<const cfg::TomlLimitError*>(&e)) return "over a TOML size limit: " + l->limit;
    // A read the rules do not wrap: toml11's own text, in one line.
    if (const auto* t = dynamic_cast<const toml::exception*>(&e))
        return at_line(static_cast<uint32_t>(t->location().line())) + cfg::toml_message_brief(t->what());
    if (dynamic_cast<const std::out_of_range*>(&e) != nullptr) return cfg::toml_message_brief(e.what());
    return e.what();
}

// The tables after the resources, then the two checks that close the read.
static void read_later_tables(const toml::value& root, ModPackage& pkg, const ManifestContext& ctx)
{
    read_constraints(root, pkg, ctx);
    read_feature_requirements(root, pkg, ctx);
    read_patches(root, pkg, ctx);
    read_overlays(root, pkg, ctx);
    check_overlay_targets(pkg);
    read_plugins(root, pkg, ctx);
    read_derived_discs(root, pkg, ctx);
    mark_host_only_features(pkg);
}

bool mod_manifest::read_manifest_as(const fs::path& path, const std::string& shown, ModPackage& out,
                                    std::string* err)
{
    const std::string path_text = path.string();
    std::string why;
    try {
        out = ModPackage{};
        // The document guards refuse what would crash the TOML parser (deep
        // nesting, bad UTF-8 in literal strings) before it sees the text.
        std::string text;
        if (!cfg::read_text_file(path, text, why)) fail(why);
        const toml::value root = cfg::parse_toml_text(text, path_text);
        read_package_keys(root, path, out);
        ManifestContext ctx;
        ctx.format_version = out.format_version;
        ctx.legacy = !has(root, "feature");
        read_targets_and_dependencies(root, out);
        read_features(root, out, ctx);
        read_options(root, out, ctx);
        read_resources(root, out, ctx);
        read_later_tables(root, out, ctx);
        return true;
    } catch (const std::exception& e) {
        why = failure_text(e);
    } catch (...) {
        // toml11 and the rules throw only standard exceptions; this keeps the
        // promise that nothing leaves the reader.
        why = "unexpected error";
    }
    if (err != nullptr) *err = shown + ": " + why;
    return false;
}

bool ModPackageManager::read_manifest(const fs::path& path, ModPackage& out, std::string* err)
{
    return read_manifest_as(path, path.string(), out, err);
}

}  // namespace VandroselV4
