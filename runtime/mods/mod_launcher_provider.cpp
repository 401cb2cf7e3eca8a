// mod_launcher_provider.cpp - the launcher's mod table: the queries that fill
// its fixed records from the catalog and the preview plan, and the changes
// the mods screen makes to the player's selections.
//
// Design notes
//  (1) Order: packages in catalog order (byte order of ids), a package's
//      versions in byte order of their texts (not semantic order), features,
//      options, choices and resources in manifest order. Feature indexes
//      count across the packages with a selected version.
//  (2) Every _get fills a local record and copies it out only when the
//      lookup succeeded, so a failing call leaves the caller's record as it
//      was; texts are cut to their array size minus one.
//  (3) Every change but commit runs one protocol (mutate): the change with
//      its own error text; a failure copies that text into the runtime's
//      error and keeps the preview plan; a success re-resolves the preview
//      (empty until a disc was measured) and empties the error.
//  (4) The table is C: no exception leaves a member. A change or a commit
//      that throws reports "internal error: <what>" and fails.
//  (5) Install and remove rescan or shrink the catalog while a committed plan
//      may be in use; that is safe because a plan holds copies of what it
//      took from the packages, never pointers into the catalog.
//  (6) The launcher commits on a job thread of its own (background_commit)
//      and keeps drawing meanwhile, calling only commit_progress and
//      commit_cancel. Those two share one record with the commit, under its
//      mutex: the label of the step running and the stop request, which the
//      commit's progress callable answers at every step (a running decoder
//      is asked several times a second). A commit clears the request when
//      it starts; the launcher repeats it while its job runs.
// Launcher thread while no commit runs, the launcher's job thread for a
// commit, or the emulation thread for the in-game menu's two changes; never
// two at once, but for (6). No locks but (6)'s.
// Sections: helpers, queries, resources, changes, commit, the table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>

#include "config_document.h"
#include "mods/mod_runtime.h"
#include "psx_hd_textures.h"
#include "psx_launch_timing.h"
#include "psx_launcher_mods.h"
#include "psx_mods.h"
#include "psx_netplay_mods.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

namespace {

//---- helpers ----------------------------------------------------------------------------------------
constexpr size_t kPackPathBytes = 4096;      // the validator's path buffer
constexpr size_t kPackMessageBytes = 1024;   // the validator's message buffer
constexpr int kLinkMax = 8;                  // author links a record carries

template <size_t N>
void put(char (&dst)[N], const std::string& text)
{
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

std::string utf8(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

ModPackageManager& manager() { return state().manager; }

// The package a query names: its selected version, or null.
const ModPackage* selected(const char* package_id)
{
    return package_id != nullptr ? manager().selected_package(package_id) : nullptr;
}

// The index-th package id of the catalog, or null.
const std::string* package_id_at(int index)
{
    const ModCatalog& c = manager().catalog;
    if (index < 0 || static_cast<size_t>(index) >= c.size()) return nullptr;
    return &std::next(c.begin(), index)->first;
}

// Calls fn with the selected version of every package in catalog order until
// it answers true, and returns that package (null when none did). The
// selections are walked beside the catalog (both in id order) rather than
// looked up per id: a full list of the features asks for every index, so
// this walk runs once per feature.
template <class Fn>
const ModPackage* walk_selected(const ModPackageManager& m, Fn&& fn)
{
    static const ModSelection kNone;
    auto sel = m.selections.begin();
    for (const auto& [id, versions] : m.catalog) {
        while (sel != m.selections.end() && sel->first < id) ++sel;
        const bool chosen = sel != m.selections.end() && sel->first == id;
        const ModPackage* p = find_selected(versions, chosen ? sel->second : kNone);
        if (p != nullptr && fn(*p)) return p;
    }
    return nullptr;
}

// Whether a feature of the package is on, explicitly (the player's choice or
// its default) or because an enabled feature of another package requires it.
// The requirements are followed once for the whole package: each pass walks
// the catalog, so asking feature by feature would cost a catalog walk per feature.
bool any_feature_on(const ModPackageManager& m, const ModPackage& p)
{
    for (const ModFeature& f : p.features)
        if (m.feature_enabled(p.id, f.id)) return true;
    std::vector<ModResolution::ImplicitFeature> implicit;
    m.effective_selections(&implicit, nullptr, nullptr);
    for (const ModResolution::ImplicitFeature& i : implicit)
        if (i.package_id == p.id) return true;
    return false;
}

// Why the package's Remove is not offered, for the packages page; empty
// when it is. The same reasons as any_feature_on, named: a feature the
// player has on, or a feature of another package that needs one of its own.
std::string removal_note(const ModPackageManager& m, const ModPackage& p)
{
    if (p.origin != ModPackageOrigin::installed) return "It ships with the game, so it cannot be removed.";
    auto name = [](const ModFeature* f, const std::string& id) {
        return "\"" + (f != nullptr && !f->name.empty() ? f->name : id) + "\"";
    };
    for (const ModFeature& f : p.features)
        if (m.feature_enabled(p.id, f.id)) return "To remove it, switch off " + name(&f, f.id) + " under Features first.";
    std::vector<ModResolution::ImplicitFeature> implicit;
    m.effective_selections(&implicit, nullptr, nullptr);
    for (const ModResolution::ImplicitFeature& i : implicit) {
        if (i.package_id != p.id) continue;
        const ModPackage* by = m.selected_package(i.required_by_package_id);
        const ModFeature* needs = by != nullptr ? find_feature(*by, i.required_by_feature_id) : nullptr;
        const std::string whose = by != nullptr ? package_name(*by) : i.required_by_package_id;
        return name(needs, i.required_by_feature_id) + " of " + whose +
               " needs it: to remove it, switch that off under Features first.";
    }
    return {};
}

template <size_t N>
int put_links(MorvexLauncherCModAuthorLink (&dst)[N], const std::vector<ModAuthorLink>& links)
{
    const int n = std::min<int>(static_cast<int>(links.size()), kLinkMax);
    for (int i = 0; i < n; i++) {
        put(dst[i].name, links[i].name);
        put(dst[i].url, links[i].url);
    }
    return n;
}

// The player's package-level value of an option ([package.values]), else its default.
std::string package_value(const ModPackageManager& m, const std::string& package, const ModOption& o)
{
    const auto sel = m.selections.find(package);
    if (sel != m.selections.end()) {
        const auto v = sel->second.values.find(o.id);
        if (v != sel->second.values.end()) return v->second;
    }
    return o.default_value;
}

// The controlling option a disabled_by names: same package, same owning feature.
const ModOption* controlling_option(const ModPackage& p, const ModOption& o)
{
    if (o.disabled_by.empty()) return nullptr;
    for (const ModOption& c : p.options)
        if (c.feature == o.feature && c.id == o.disabled_by) return &c;
    return nullptr;
}

// The option record; `feature_level` reads values through the feature's
// selection, else through the package-level lookup.
void fill_option(const ModPackage& p, const ModOption& o, bool feature_level, MorvexLauncherCModOption& out)
{
    const ModPackageManager& m = manager();
    const auto value_of = [&](const ModOption& x) {
        return feature_level ? m.feature_option_value(p.id, x.feature, x.id) : package_value(m, p.id, x);
    };
    put(out.id, o.id);
    put(out.label, o.label);
    put(out.description, o.description);
    put(out.group, o.group);
    put(out.value, value_of(o));
    put(out.default_value, o.default_value);
    out.type = static_cast<int32_t>(o.type);
    out.min = o.min;
    out.max = o.max;
    out.step = o.step;
    out.choice_count = static_cast<int32_t>(o.choices.size());
    const ModOption* c = controlling_option(p, o);
    out.disabled = c != nullptr && value_of(*c) == "true";
}

// The index-th option of the package owned by `feature` (any feature when null).
const ModOption* option_at(const ModPackage& p, const char* feature, int index)
{
    if (index < 0) return nullptr;
    for (const ModOption& o : p.options) {
        if (feature != nullptr && o.feature != feature) continue;
        if (index-- == 0) return &o;
    }
    return nullptr;
}

// The first option with that id (and owning feature, when given).
const ModOption* option_named(const ModPackage& p, const char* feature, const char* option)
{
    if (option == nullptr) return nullptr;
    for (const ModOption& o : p.options)
        if ((feature == nullptr || o.feature == feature) && o.id == option) return &o;
    return nullptr;
}

int fill_choice(const ModOption* o, int index, MorvexLauncherCModChoice* out)
{
    if (o == nullptr || out == nullptr || index < 0 || static_cast<size_t>(index) >= o->choices.size()) return 0;
    MorvexLauncherCModChoice rec{};
    put(rec.value, o->choices[index].value);
    put(rec.label, o->choices[index].label);
    *out = rec;
    return 1;
}

// Whether a diagnostic names the feature as its own or as its related party.
bool diagnostic_matches(const ModResolution::Diagnostic& d, const char* package, const char* feature)
{
    return (d.package_id == package && d.feature_id == feature) ||
           (d.related_package_id == package && d.related_feature_id == feature);
}

//---- queries ----------------------------------------------------------------------------------------
int q_package_count(void*) { return static_cast<int>(manager().catalog.size()); }

int q_package_get(void*, int index, MorvexLauncherCModPackage* out)
{
    const std::string* id = package_id_at(index);
    const ModPackage* p = id != nullptr ? manager().selected_package(*id) : nullptr;
    if (p == nullptr || out == nullptr) return 0;
    const ModPackageManager& m = manager();
    MorvexLauncherCModPackage rec{};
    put(rec.id, p->id);
    put(rec.version, p->version);
    put(rec.name, p->name);
    put(rec.author, p->author);
    rec.author_link_count = put_links(rec.author_links, p->author_links);
    put(rec.description, p->description);
    put(rec.license, p->license);
    put(rec.source_name, p->source_name);
    put(rec.source_url, p->source_url);
    for (const ModFeature& f : p->features)
        if (m.feature_enabled(p->id, f.id)) rec.enabled = 1;
    rec.option_count = static_cast<int32_t>(p->options.size());
    const std::string note = removal_note(m, *p);
    rec.removable = note.empty() ? 1 : 0;
    put(rec.removal_note, note);
    const std::string left_out = left_out_mark(state(), p->id);   // what the last start left out
    if (!left_out.empty()) {
        put(rec.diagnostic, left_out);
        rec.has_diagnostic = 1;
    }
    *out = rec;
    return 1;
}

int q_option_get(void*, const char* package_id, int index, MorvexLauncherCModOption* out)
{
    const ModPackage* p = selected(package_id);
    const ModOption* o = p != nullptr ? option_at(*p, nullptr, index) : nullptr;
    if (o == nullptr || out == nullptr) return 0;
    MorvexLauncherCModOption rec{};
    fill_option(*p, *o, false, rec);
    *out = rec;
    return 1;
}

int q_choice_get(void*, const char* package_id, const char* option_id, int index, MorvexLauncherCModChoice* out)
{
    const ModPackage* p = selected(package_id);
    return p != nullptr ? fill_choice(option_named(*p, nullptr, option_id), index, out) : 0;
}

int q_version_count(void*, const char* package_id)
{
    if (package_id == nullptr) return 0;
    const auto it = manager().catalog.find(package_id);
    return it == manager().catalog.end() ? 0 : static_cast<int>(it->second.size());
}

// Works without a selected version (a pinned version that is gone): the
// versions on disc are still listed.
int q_version_get(void*, const char* package_id, int index, MorvexLauncherCModVersion* out)
{
    if (package_id == nullptr || out == nullptr || index < 0 || index >= q_version_count(nullptr, package_id)) return 0;
    const ModPackageManager& m = manager();
    const ModPackage& v = std::next(m.catalog.at(package_id).begin(), index)->second;
    const ModPackage* sel = m.selected_package(package_id);
    MorvexLauncherCModVersion rec{};
    put(rec.version, v.version);
    rec.selected = sel != nullptr && sel->version == v.version;
    rec.removable = v.origin == ModPackageOrigin::installed && (!rec.selected || !any_feature_on(m, *sel));
    *out = rec;
    return 1;
}

const char* q_error(void*) { return state().error.c_str(); }

int q_feature_count(void*)
{
    int n = 0;
    walk_selected(manager(), [&](const ModPackage& p) {
        n += static_cast<int>(p.features.size());
        return false;
    });
    return n;
}

int q_feature_get(void*, int index, MorvexLauncherCModFeature* out)
{
    if (index < 0 || out == nullptr) return 0;
    const ModPackageManager& m = manager();
    const ModPackage* p = walk_selected(m, [&](const ModPackage& q) {
        if (static_cast<size_t>(index) < q.features.size()) return true;
        index -= static_cast<int>(q.features.size());
        return false;
    });
    if (p == nullptr) return 0;
    const ModFeature& f = p->features[index];
    MorvexLauncherCModFeature rec{};
    put(rec.id, f.id);
    put(rec.package_id, p->id);
    put(rec.package_version, p->version);
    put(rec.package_name, p->name);
    put(rec.name, f.name);
    put(rec.author, f.author.empty() ? p->author : f.author);
    rec.author_link_count = put_links(rec.author_links, p->author_links);
    // A feature that says nothing of itself is described by its package (a
    // bundled package holds one feature and describes it at the top).
    put(rec.description, f.description.empty() ? p->description : f.description);
    put(rec.source_name, p->source_name);
    put(rec.source_url, p->source_url);
    put(rec.group, f.group);
    for (const ModResolution::Diagnostic& d : state().preview_plan.diagnostics)
        if (diagnostic_matches(d, p->id.c_str(), f.id.c_str())) {
            put(rec.diagnostic, d.message);
            rec.has_diagnostic = 1;
            break;
        }
    rec.enabled = m.feature_enabled(p->id, f.id);
    if (rec.has_diagnostic == 0 && rec.enabled != 0) {   // what the last start left out
        const std::string left_out = left_out_mark(state(), p->id);
        if (!left_out.empty()) {
            put(rec.diagnostic, left_out);
            rec.has_diagnostic = 1;
        }
    }
    rec.option_count = static_cast<int32_t>(std::count_if(p->options.begin(), p->options.end(),
                                                          [&](const ModOption& o) { return o.feature == f.id; }));
    rec.hidden = f.hidden;
    rec.channel = static_cast<int32_t>(f.channel);
    rec.quick = m.quick_visible(p->id, f.id);
    rec.vsync_off = f.vsync_off || vsync_forced_features().count(p->id + "/" + f.id) != 0;
    *out = rec;
    return 1;
}

int q_feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                         MorvexLauncherCModOption* out)
{
    const ModPackage* p = selected(package_id);
    const ModOption* o = p != nullptr && feature_id != nullptr ? option_at(*p, feature_id, index) : nullptr;
    if (o == nullptr || out == nullptr) return 0;
    MorvexLauncherCModOption rec{};
    fill_option(*p, *o, true, rec);
    *out = rec;
    return 1;
}

int q_feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id, int index,
                         MorvexLauncherCModChoice* out)
{
    const ModPackage* p = selected(package_id);
    if (p == nullptr || feature_id == nullptr) return 0;
    return fill_choice(option_named(*p, feature_id, option_id), index, out);
}

int q_diagnostic_count(void*, const char* package_id, const char* feature_id)
{
    if (package_id == nullptr || feature_id == nullptr) return 0;
    const auto& list = state().preview_plan.diagnostics;
    return static_cast<int>(std::count_if(list.begin(), list.end(), [&](const ModResolution::Diagnostic& d) {
        return diagnostic_matches(d, package_id, feature_id);
    }));
}

int q_diagnostic_get(void*, const char* package_id, const char* feature_id, int index,
                     MorvexLauncherCModDiagnostic* out)
{
    if (package_id == nullptr || feature_id == nullptr || out == nullptr || index < 0) return 0;
    for (const ModResolution::Diagnostic& d : state().preview_plan.diagnostics) {
        if (!diagnostic_matches(d, package_id, feature_id) || index-- != 0) continue;
        const bool own = d.package_id == package_id && d.feature_id == feature_id;
        MorvexLauncherCModDiagnostic rec{};
        rec.kind = 2;
        put(rec.key, d.key);
        put(rec.message, d.message);
        put(rec.other_package_id, own ? d.related_package_id : d.package_id);
        put(rec.other_feature_id, own ? d.related_feature_id : d.feature_id);
        *out = rec;
        return 1;
    }
    return 0;
}

int q_feature_set_quick(void*, const char* package_id, const char* feature_id, int visible)
{
    if (package_id == nullptr || feature_id == nullptr) return 0;
    std::string err;
    if (manager().set_quick_visible(package_id, feature_id, visible != 0, &err)) return 1;
    state().error = err;
    return 0;
}

//---- resources --------------------------------------------------------------------------------------
// The index-th resource of the feature that the manifest does not hide.
const ModResource* visible_resource_at(const ModPackage& p, const char* feature, int index)
{
    if (index < 0) return nullptr;
    for (const ModResource& r : p.resources) {
        if (r.feature != feature || r.hidden) continue;
        if (index-- == 0) return &r;
    }
    return nullptr;
}

int q_feature_resource_count(void*, const char* package_id, const char* feature_id)
{
    const ModPackage* p = selected(package_id);
    if (p == nullptr || feature_id == nullptr) return 0;
    return static_cast<int>(std::count_if(p->resources.begin(), p->resources.end(), [&](const ModResource& r) {
        return r.feature == feature_id && !r.hidden;
    }));
}

// The cached verdict on a texture-pack folder, judged once per (game id, folder).
const TextureInstallStatus& pack_verdict(const std::string& game, const std::string& folder)
{
    const std::string key = game + "\n" + folder;
    auto it = texture_install_status().find(key);
    if (it == texture_install_status().end()) {
        char target[kPackPathBytes] = "";
        char message[kPackMessageBytes] = "";
        const int ok = gpu_hd_textures_validate_install(folder.c_str(), game.c_str(), target, sizeof target, message,
                                                        sizeof message);
        it = texture_install_status().emplace(key, TextureInstallStatus{ok != 0, message}).first;
    }
    return it->second;
}

int q_feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                           MorvexLauncherCModResource* out)
{
    const ModPackage* p = selected(package_id);
    const ModResource* r = p != nullptr && feature_id != nullptr ? visible_resource_at(*p, feature_id, index) : nullptr;
    if (r == nullptr || out == nullptr) return 0;
    const fs::path path = manager().feature_resource_path(p->id, r->feature, r->id);
    const std::string text = utf8(path);
    bool exists = false;
    if (!path.empty()) {
        std::error_code ec;
        const fs::file_type kind = fs::status(path, ec).type();
        exists = r->format == "directory" || r->format == "folder" ? kind == fs::file_type::directory
                                                                   : kind == fs::file_type::regular;
    }
    MorvexLauncherCModResource rec{};
    put(rec.id, r->id);
    put(rec.label, r->label);
    put(rec.description, r->description);
    put(rec.path, text);
    if (!r->texture_game_id.empty()) {
        const TextureInstallStatus& v = pack_verdict(r->texture_game_id, text);
        put(rec.status, v.message);
        rec.ready = v.ok;
    } else {
        put(rec.status, path.empty() ? "Not selected" : exists ? "Selected" : "Selected path is missing");
        rec.ready = exists;
    }
    put(rec.file_patterns, r->file_patterns);
    put(rec.file_description, r->file_description);
    rec.required = r->required;
    put(rec.format, r->format);
    *out = rec;
    return 1;
}

//---- changes ----------------------------------------------------------------------------------------
// The preview the launcher's next queries show, see (3).
void refresh_preview(RuntimeMods& s)
{
    if (s.disc_path.empty()) s.preview_plan = ModResolution{};
    else s.preview_plan = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_digest, true);
}

// The mutation protocol, see (3) and (4).
template <class Change>
int mutate(Change&& change)
{
    RuntimeMods& s = state();
    std::string err;
    try {
        if (!change(s.manager, err)) {
            s.error = err;
            return 0;
        }
        refresh_preview(s);
    } catch (const std::exception& e) {
        s.error = std::string("internal error: ") + e.what();
        return 0;
    }
    s.error.clear();
    return 1;
}

// The validator's judgement of a pack folder, uncached; false with its message.
bool pack_holds(const std::string& folder, const std::string& game, std::string& err, std::string* target = nullptr)
{
    char path[kPackPathBytes] = "";
    char message[kPackMessageBytes] = "";
    if (gpu_hd_textures_validate_install(folder.c_str(), game.c_str(), path, sizeof path, message, sizeof message) ==
        0) {
        err = message;
        return false;
    }
    if (target != nullptr) *target = path;
    return true;
}

// A removal is done on disk at once, so the selections it dropped are saved
// at once too: a start before the next PLAY would otherwise find the removed
// package's entry in state.toml. A save that fails leaves that to PLAY.
int c_remove(void*, const char* package_id, const char* version)
{
    if (package_id == nullptr || version == nullptr) return 0;
    const int removed =
        mutate([&](ModPackageManager& m, std::string& err) { return m.remove_version(package_id, version, &err); });
    RuntimeMods& s = state();
    if (removed != 0 && !s.manager.state_saved()) {
        const std::string text = s.manager.state_text();
        std::string err;
        if (s.manager.save_state(&err)) s.saved_state = text;
        else std::fprintf(stderr, "vandrosel: the mod selections are not saved after the removal: %s\n", err.c_str());
    }
    return removed;
}

int c_enable(void*, const char* package_id, int enabled)
{
    if (package_id == nullptr) return 0;
    return mutate(
        [&](ModPackageManager& m, std::string& err) { return m.set_enabled(package_id, enabled != 0, &err); });
}

int c_select(void*, const char* package_id, const char* version)
{
    if (package_id == nullptr || version == nullptr) return 0;
    return mutate([&](ModPackageManager& m, std::string& err) { return m.select_version(package_id, version, &err); });
}

int c_set_option(void*, const char* package_id, const char* option_id, const char* value)
{
    if (package_id == nullptr || option_id == nullptr || value == nullptr) return 0;
    return mutate(
        [&](ModPackageManager& m, std::string& err) { return m.set_option(package_id, option_id, value, &err); });
}

int c_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                         const char* value)
{
    if (package_id == nullptr || feature_id == nullptr || option_id == nullptr || value == nullptr) return 0;
    return mutate([&](ModPackageManager& m, std::string& err) {
        const ModFeature* f = m.selected_feature(package_id, feature_id);
        if (f != nullptr && f->legacy) return m.set_option(package_id, option_id, value, &err);
        // Turning replacements on needs a pack in every pack folder of the
        // feature; the verdict is fresh (the player may have fixed the folder).
        const ModPackage* p = m.selected_package(package_id);
        if (p != nullptr && std::strcmp(option_id, "replacements") == 0 && std::strcmp(value, "true") == 0)
            for (const ModResource& r : p->resources) {
                if (r.feature != feature_id || r.texture_game_id.empty()) continue;
                if (!pack_holds(utf8(m.feature_resource_path(package_id, feature_id, r.id)), r.texture_game_id, err))
                    return false;
            }
        return m.set_feature_option(package_id, feature_id, option_id, value, &err);
    });
}

int c_feature_enable(void*, const char* package_id, const char* feature_id, int enabled)
{
    if (package_id == nullptr || feature_id == nullptr) return 0;
    return mutate([&](ModPackageManager& m, std::string& err) {
        const ModPackage* p = m.selected_package(package_id);
        if (enabled != 0 && p != nullptr && !texture_install_check(*p, feature_id, &err, false)) return false;
        const ModFeature* f = m.selected_feature(package_id, feature_id);
        if (f != nullptr && f->legacy) return m.set_enabled(package_id, enabled != 0, &err);
        return m.set_feature_enabled(package_id, feature_id, enabled != 0, &err);
    });
}

int c_feature_resource_set_path(void*, const char* package_id, const char* feature_id, const char* resource_id,
                                const char* path)
{
    if (package_id == nullptr || feature_id == nullptr || resource_id == nullptr || path == nullptr) return 0;
    return mutate([&](ModPackageManager& m, std::string& err) {
        std::string text = path;
        // Checked before anything else, so a refused text leaves the pack cache too.
        if (!cfg::is_valid_utf8(text)) {
            err = "resource path is not valid UTF-8";
            return false;
        }
        const ModPackage* p = m.selected_package(package_id);
        const ModResource* r = p != nullptr && !text.empty() ? find_resource(*p, feature_id, resource_id) : nullptr;
        if (r != nullptr && !r->texture_game_id.empty()) {
            texture_install_status().clear();
            if (m.feature_option_value(package_id, feature_id, "replacements") != "false" &&
                !pack_holds(text, r->texture_game_id, err, &text))
                return false;
        }
        const fs::path chosen(std::u8string(text.begin(), text.end()));
        return m.set_feature_resource_path(package_id, feature_id, resource_id, chosen, &err);
    });
}

int c_install(void*, const char* archive_path)
{
    if (archive_path == nullptr) return 0;
    return mutate([&](ModPackageManager& m, std::string& err) {
        // Without a mods root the package would land under the working folder.
        if (m.root.empty()) {
            err = "mods are unavailable: no mods folder";
            return false;
        }
        std::string id, version;
        const fs::path archive(archive_path);
        if (!m.install_archive(archive, &id, &version, &err)) {
            err = "\"" + archive.filename().string() + "\": " + err;   // the file the player picked, by name
            return false;
        }
        return m.scan(&err) && m.select_version(id, version, &err);
    });
}

//---- commit -----------------------------------------------------------------------------------------
// Makes `now` the thread's progress callable until the scope ends.
class ProgressScope {
public:
    explicit ProgressScope(const ModProgressCallback* now) : saved_(active_prepare_progress)
    {
        active_prepare_progress = now;
    }
    ~ProgressScope() { active_prepare_progress = saved_; }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    const ModProgressCallback* saved_;
};

// The running commit's step and the launcher's stop request, see (6).
struct CommitProgress {
    std::mutex  mutex;
    bool        running = false;
    bool        stop = false;
    std::string label;
};
CommitProgress s_progress;

// Progress of the commit: the step's label is kept for commit_progress; false once a stop was asked.
bool commit_step(float, const std::string& label)
{
    std::lock_guard<std::mutex> lock(s_progress.mutex);
    s_progress.label = label;
    return !s_progress.stop;
}

void commit_running(bool running)
{
    std::lock_guard<std::mutex> lock(s_progress.mutex);
    s_progress.running = running;
    s_progress.stop = false;
    s_progress.label.clear();
}

int q_commit_progress(void*, char* text, int capacity)
{
    std::lock_guard<std::mutex> lock(s_progress.mutex);
    if (!s_progress.running) return 0;
    if (text != nullptr && capacity > 0) {
        const size_t n = std::min(s_progress.label.size(), static_cast<size_t>(capacity) - 1);
        std::memcpy(text, s_progress.label.data(), n);
        text[n] = '\0';
    }
    return 1;
}

void c_commit_cancel(void*)
{
    std::lock_guard<std::mutex> lock(s_progress.mutex);
    if (s_progress.running) s_progress.stop = true;
}

int c_commit(void*, const char* disc_path)
{
    HostLaunchTimingScope scope(HOST_LAUNCH_PROVIDER_COMMIT);
    RuntimeMods& s = state();
    std::string err;
    bool ok = false;
    commit_running(true);
    try {
        const ModProgressCallback steps = commit_step;
        ProgressScope progress(&steps);
        ok = mod_runtime_commit(fs::path(disc_path != nullptr ? disc_path : ""), &err, true);
    } catch (const std::exception& e) {
        err = std::string("internal error: ") + e.what();
    }
    commit_running(false);
    if (!ok) {
        s.error = err;
        return 0;
    }
    s.error.clear();
    scope.set_ok();
    return 1;
}

//---- the table --------------------------------------------------------------------------------------
MorvexLauncherCModProvider s_table = {
    nullptr,                      // user
    q_package_count,
    q_package_get,
    q_option_get,
    q_choice_get,
    q_version_count,
    q_version_get,
    c_install,
    c_remove,
    c_enable,
    c_select,
    c_set_option,
    c_commit,
    q_error,
    q_feature_count,
    q_feature_get,
    q_feature_option_get,
    q_feature_choice_get,
    c_feature_enable,
    c_feature_set_option,
    q_diagnostic_count,
    q_diagnostic_get,
    nullptr,                      // archive_extension: the launcher's default
    nullptr,                      // archive_description
    provider_commit_netplay,
    q_feature_resource_count,
    q_feature_resource_get,
    c_feature_resource_set_path,
    nullptr,                      // failed_package_count: none reported
    nullptr,                      // failed_package_get
    0,                            // hide_hidden: set by start-up
    1,                            // background_commit: the launcher commits on a job thread, see (6)
    nullptr,                      // prepare
    nullptr,                      // revision
    nullptr,                      // feature_set_quick: stored when the table is handed out
    q_commit_progress,
    c_commit_cancel,
};

}  // namespace

const MorvexLauncherCModProvider* mod_runtime_launcher_provider(void)
{
    s_table.feature_set_quick = q_feature_set_quick;
    return &s_table;
}

void mod_runtime_set_hide_hidden_features(bool hide) { s_table.hide_hidden = hide ? 1 : 0; }

}  // namespace VandroselV4
