// mod_state.cpp - the player's selections in root/state.toml: the writer
// (through a temporary of its own and one atomic rename), the reader, and
// the selections whose package is not in the catalog.
//
// Design notes
//  (1) The writer's format is fixed byte for byte: "format_version = 2"
//      first, one empty line before every table header, the values and
//      resources sub-tables right after their [[package]] or [[feature]]
//      lines, and keys in the maps' byte order.
//  (2) A package's switch and values are written only when its version in
//      effect is a single-"legacy"-feature package; every [[feature]] entry
//      is written with its effective switch (the manifest default when no
//      choice was recorded), and the reader marks every entry as a choice.
//  (3) Every text goes through quote_toml, which escapes every control byte
//      TOML refuses in a basic string, so one odd option value or path can
//      never make the next load_state fail and lose the player's state.
//  (4) Programs sharing one mods folder may save at the same moment. Every
//      save writes a temporary of its own beside the file (named after the
//      process and a sequence number, created exclusively), flushed to the
//      device and renamed over state.toml, so a reader sees one whole state
//      and the last complete save wins. A failed save removes its
//      temporary and leaves the previous state.toml as it was. A temporary
//      that a killed program left is removed by the next save of any
//      program once its writer no longer runs; the reader never looks at
//      temporaries.
//  (5) The reader clears the three members first and keeps what it stored
//      before a failure (mod start-up ends on that failure anyway).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "config_document.h"
#include "mods/mod_catalog_hooks.h"
#include "mods/mod_manifest_internal.h"
#include "mods/mod_resolution.h"
#include "platform/plat_fs.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

using mod_manifest::fail;

// The UTF-8 text of a path (its stored form).
static std::string utf8_text(const fs::path& path)
{
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

static fs::path path_from_utf8(const std::string& text)
{
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

//---- the writer -----------------------------------------------------------------------------------

std::string quote_toml(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if ((b < 0x20 && c != '\t') || b == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", b);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

static const char* flag(bool on) { return on ? "true" : "false"; }

static void put_values(std::string& out, const char* header, const std::map<std::string, std::string>& values)
{
    if (values.empty()) return;
    out += header;
    for (const auto& [key, value] : values) out += quote_toml(key) + " = " + quote_toml(value) + "\n";
}

// The whole file, see (1) and (2).
std::string ModPackageManager::state_text() const
{
    const ModPackageManager& m = *this;
    std::string out = "format_version = 2\n";
    if (!m.quick_mods.empty()) {
        out += "\n[quick_mods]\n";
        for (const auto& [key, shown] : m.quick_mods) out += quote_toml(key) + " = " + flag(shown) + "\n";
    }
    if (!m.source_bindings.empty()) {
        out += "\n[sources]\n";
        for (const auto& [id, path] : m.source_bindings) out += quote_toml(id) + " = " + quote_toml(utf8_text(path)) + "\n";
    }
    for (const auto& [id, sel] : m.selections) {
        out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!sel.version.empty()) out += "version = " + quote_toml(sel.version) + "\n";
        const ModPackage* p = find_selected(m.catalog, id, sel);
        if (p != nullptr && p->features.size() == 1 && p->features[0].legacy) {
            out += std::string("enabled = ") + flag(sel.enabled) + "\n";
            put_values(out, "[package.values]\n", sel.values);
        }
    }
    for (const auto& [id, sel] : m.selections) {
        const ModPackage* p = find_selected(m.catalog, id, sel);
        for (const auto& [feature, chosen] : sel.features) {
            bool on = chosen.enabled;
            if (!chosen.enabled_set && p != nullptr) {
                if (const ModFeature* f = find_feature(*p, feature)) on = f->default_enabled;
            }
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature) + "\nenabled = " +
                   flag(on) + "\n";
            put_values(out, "[feature.values]\n", chosen.values);
            put_values(out, "[feature.resources]\n", chosen.resources);
        }
    }
    return out;
}

// The temporaries of state.toml: "state.toml.<pid>.<n>.tmp", see (4).
static const char* const STATE_TEMP_PATTERN = "%n.%p.%s.tmp";

static bool fill_state(std::FILE* f, void* user)
{
    const std::string* text = static_cast<const std::string*>(user);
    return std::fwrite(text->data(), 1, text->size(), f) == text->size();
}

struct PublishCheck {
    const char* target;
    int refused_errno;   // the test seam's refusal; 0 when it let the move go
};

static bool may_publish(void* user)
{
    PublishCheck* c = static_cast<PublishCheck*>(user);
    if (g_mod_catalog_fs_hooks.before_publish != nullptr)
        c->refused_errno = g_mod_catalog_fs_hooks.before_publish(c->target);
    return c->refused_errno == 0;
}

static std::string reason(int e) { return std::generic_category().message(e != 0 ? e : EIO); }

// What the player can do about a mods folder the system will not let this
// program write (a read-only install, a folder of another user), said after
// the reason; nothing for other failures.
static std::string remedy(int e)
{
    if (e != EROFS && e != EACCES && e != EPERM) return {};
    return ". Make the mods folder writable, or run the program from a folder you can write to, to change mods";
}

// True when the file at `path` holds exactly `text`. Reads at most one byte
// more than `text`, so a large or foreign file costs no more than the state.
static bool file_holds(const fs::path& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::string held(text.size() + 1, '\0');
    const size_t got = std::fread(held.data(), 1, held.size(), f);
    std::fclose(f);
    return got == text.size() && std::memcmp(held.data(), text.data(), got) == 0;
}

bool ModPackageManager::state_saved() const
{
    const fs::path target = root / "state.toml";
    std::error_code ec;
    if (!fs::exists(target, ec) && !ec) return selections.empty() && quick_mods.empty() && source_bindings.empty();
    return file_holds(target, state_text());
}

bool ModPackageManager::save_state(std::string* err) const
{
    auto failed = [&](std::string message) {
        if (err != nullptr) *err = std::move(message);
        return false;
    };
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return failed("cannot create mods directory: " + ec.message() + remedy(ec.value()));
    const fs::path target = root / "state.toml";
    std::string text = state_text();
    // Every launch saves the selections; one that changed nothing leaves the
    // file alone.
    if (file_holds(target, text)) return true;
    PublishCheck check{target.c_str(), 0};
    const PlatReplaceOptions opt{true, may_publish, &check};
    PlatReplaceResult r{};
    if (plat_replace_file_with(target.c_str(), STATE_TEMP_PATTERN, 0666, fill_state, &text, &opt, &r)) return true;
    const std::string path = target.string();
    switch (r.step) {
    case PLAT_REPLACE_WRITE:
    case PLAT_REPLACE_CLOSE:
        return failed("cannot finish the temporary file for " + path + ": " + reason(r.err_no) + remedy(r.err_no));
    case PLAT_REPLACE_MOVE: {
        const int e = check.refused_errno != 0 ? check.refused_errno : r.err_no;
        return failed("cannot publish state: " + reason(e) + remedy(e));
    }
    case PLAT_REPLACE_LINK:   // a loop of links sets no errno; else the system refused to look at the path
        if (r.err_no != 0 && r.err_no != ELOOP)
            return failed("cannot write " + path + ": " + reason(r.err_no) + remedy(r.err_no));
        return failed("cannot write " + path + ": its symbolic links cannot be followed");
    case PLAT_REPLACE_NOT_REGULAR: return failed("cannot write " + path + ": it is not a regular file");
    default: return failed("cannot write a temporary file for " + path + ": " + reason(r.err_no) + remedy(r.err_no));
    }
}

//---- the reader -----------------------------------------------------------------------------------

// An option value as text: strings as they are, booleans and integers written out.
static std::string scalar_text(const toml::value& v, const char* message)
{
    if (v.is_string()) return v.as_string().str;
    if (v.is_boolean()) return flag(v.as_boolean());
    if (v.is_integer()) return std::to_string(v.as_integer());
    fail(message);
}

static void read_values(const toml::value& entry, std::map<std::string, std::string>& values, const char* message)
{
    if (!mod_manifest::has(entry, "values")) return;
    for (const auto& [key, v] : toml::find(entry, "values").as_table()) values[key] = scalar_text(v, message);
}

static void read_state(const toml::value& root, ModPackageManager& m)
{
    using mod_manifest::has;
    using mod_manifest::lenient;
    using mod_manifest::req;
    const int64_t fv = req<int64_t>(root, "format_version");
    if (fv != 1 && fv != 2) fail("unsupported state format_version");
    if (has(root, "quick_mods"))
        for (const auto& [key, v] : toml::find(root, "quick_mods").as_table())
            if (v.is_boolean()) m.quick_mods[key] = v.as_boolean();
    if (has(root, "sources"))
        for (const auto& [key, v] : toml::find(root, "sources").as_table()) {
            if (!valid_id(key) || !v.is_string()) fail("invalid shared source binding");
            m.source_bindings[key] = path_from_utf8(v.as_string().str);
        }
    if (has(root, "package"))
        for (const toml::value& entry : toml::find(root, "package").as_array()) {
            const std::string id = req<std::string>(entry, "id");
            if (!valid_id(id)) fail("invalid state package id");
            ModSelection sel;
            sel.enabled = lenient<bool>(entry, "enabled", false);
            sel.version = lenient<std::string>(entry, "version", "");
            read_values(entry, sel.values, "state option values must be scalar");
            m.selections[id] = std::move(sel);
        }
    if (fv != 2 || !has(root, "feature")) return;
    for (const toml::value& entry : toml::find(root, "feature").as_array()) {
        const std::string package = req<std::string>(entry, "package_id");
        const std::string id = req<std::string>(entry, "id");
        if (!valid_id(package) || !valid_id(id)) fail("invalid state feature identity");
        ModFeatureSelection chosen;
        chosen.enabled = req<bool>(entry, "enabled");
        chosen.enabled_set = true;
        read_values(entry, chosen.values, "state feature option values must be scalar");
        if (has(entry, "resources"))
            for (const auto& [key, v] : toml::find(entry, "resources").as_table()) {
                if (!valid_id(key)) fail("invalid state feature resource id");
                if (!v.is_string()) fail("state feature resource paths must be strings");
                chosen.resources[key] = v.as_string().str;
            }
        m.selections[package].features[id] = std::move(chosen);
    }
}

bool ModPackageManager::load_state(std::string* err)
{
    selections.clear();
    quick_mods.clear();
    source_bindings.clear();
    const fs::path path = root / "state.toml";
    std::error_code ec;
    if (!fs::exists(path, ec)) return true;   // a fresh start
    try {
        std::string text, why;
        if (!cfg::read_text_file(path, text, why)) fail(why);
        read_state(cfg::parse_toml_text(text, path.string()), *this);
        return true;
    } catch (const std::exception& e) {
        if (err != nullptr) *err = path.string() + ": " + mod_manifest::failure_text(e);
    }
    return false;
}

// The effect of one package's selection under the catalog: its pin, then
// every feature's switch, option values and resource paths in manifest
// order; the selection's own text for a package the catalog lacks.
static std::string selection_effect(const ModCatalog& catalog, const std::string& id, const ModSelection& sel)
{
    std::string out = "pin " + quote_toml(sel.version) + "\n";
    const ModPackage* p = find_selected(catalog, id, sel);
    if (p == nullptr) {
        ModPackageManager alone;
        alone.selections[id] = sel;
        return out + alone.state_text();
    }
    for (const ModFeature& f : p->features) {
        out += quote_toml(f.id) + flag(feature_switched_on(*p, sel, f.id)) + "\n";
        for (const ModOption& o : p->options)
            if (o.feature == f.id) out += quote_toml(o.id) + quote_toml(effective_option_value(*p, sel, f.id, o.id)) + "\n";
        for (const ModResource& r : p->resources)
            if (r.feature == f.id)
                out += quote_toml(r.id) + quote_toml(utf8_text(effective_resource_path(*p, sel, f.id, r.id, {}))) + "\n";
    }
    return out;
}

bool ModPackageManager::same_effect_as_state(const std::string& held) const
{
    ModPackageManager other;
    try {
        read_state(cfg::parse_toml_text(held, (root / "state.toml").string()), other);
    } catch (const std::exception&) {
        return false;
    }
    if (other.quick_mods != quick_mods || other.source_bindings != source_bindings) return false;
    std::map<std::string, bool> ids;
    for (const auto& [id, sel] : selections) ids[id] = true;
    for (const auto& [id, sel] : other.selections) ids[id] = true;
    const ModSelection none;
    for (const auto& [id, unused] : ids) {
        (void)unused;
        const auto a = selections.find(id);
        const auto b = other.selections.find(id);
        if (selection_effect(catalog, id, a != selections.end() ? a->second : none) !=
            selection_effect(catalog, id, b != other.selections.end() ? b->second : none))
            return false;
    }
    return true;
}

std::vector<std::string> ModPackageManager::dormant_selections() const
{
    std::vector<std::string> ids;
    for (const auto& [id, sel] : selections) {
        (void)sel;
        const auto it = catalog.find(id);
        if (it == catalog.end() || it->second.empty()) ids.push_back(id);
    }
    return ids;
}

}  // namespace VandroselV4
