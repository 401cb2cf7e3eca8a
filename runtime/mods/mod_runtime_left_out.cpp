// mod_runtime_left_out.cpp - what a game start left out of the committed
// plan: the packages whose guard failed and those whose changes went with
// them, told to the player in one notice, kept in root/left_out.toml and
// marked on the Mods page of later starts while the selections stay the
// ones they were left out under.
//
// Design notes
//  (1) The executable writes go in all together or not at all, and so do
//      the disc writes and overlays: one failing guard leaves out every
//      package with a change of that kind. The notice names the package
//      whose guard failed, then every other package it took along, by the
//      names the Mods page shows.
//  (2) The record holds the SHA-256 of the selections' state text at the
//      time and, per package left out, the id of the package whose guard
//      failed (its own id for that one). Its marks hold while the current
//      state text has that digest; any change of the selections ends them.
//  (3) A plan that goes in whole ends the record: the same selections work
//      with this game now. A record that cannot be read or written costs
//      the marks only, with one line on standard error.
// Emulation thread (the rejections and the start-up read) or the launcher's
// thread while no game runs (the marks); no locks.
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "config_document.h"
#include "disc/psx_sha256.h"
#include "mods/mod_runtime.h"
#include "platform/plat_fs.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

namespace {

fs::path record_path(const RuntimeMods& s) { return s.manager.root / "left_out.toml"; }

std::string selections_digest(const RuntimeMods& s)
{
    const std::string text = s.manager.state_text();
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    return psx_sha256_hex(d);
}

// The name the Mods page shows for a package: the plan's record, else the
// catalog's, else its id.
std::string shown_name(const RuntimeMods& s, const std::string& id)
{
    const ModPackage* p = plan_or_catalog_package(s.manager, s.plan, id);
    return p != nullptr ? package_name(*p) : id;
}

bool changes_disc(const ModResolution::Write& w) { return w.target != ModPatchTarget::main_exe; }

// The packages whose changes of that kind the plan holds, in plan order, see (1).
std::vector<std::string> packages_with_changes(const ModResolution& plan, bool disc)
{
    std::vector<std::string> ids;
    const auto add = [&](const std::string& id) {
        for (const std::string& have : ids)
            if (have == id) return;
        ids.push_back(id);
    };
    for (const ModResolution::Write& w : plan.writes)
        if (changes_disc(w) == disc) add(w.package_id);
    if (disc)
        for (const ModResolution::Overlay& o : plan.overlays) add(o.package_id);
    return ids;
}

void write_record(RuntimeMods& s)
{
    if (s.manager.root.empty()) return;   // no mods folder: nothing to mark later
    std::string text = "# The mod packages the last game start left out, for the Mods page (written by the program).\n"
                       "selections_sha256 = " + quote_toml(s.left_out_selections) + "\n\n[left_out]\n";
    for (const auto& [id, failed] : s.left_out) text += quote_toml(id) + " = " + quote_toml(failed) + "\n";
    const fs::path path = record_path(s);
    PlatReplaceResult r{};
    if (!plat_replace_file_bytes(path.string().c_str(), text.data(), text.size(), &r)) {
        char why[256];
        plat_replace_describe(&r, why, sizeof why);
        std::fprintf(stderr, "vandrosel: %s cannot be written (%s): the Mods page will not mark what was left out\n",
                     path.string().c_str(), why);
    }
}

}  // namespace

std::string left_out_notice(RuntimeMods& s, const std::string& failed_id, bool disc)
{
    std::string text = shown_name(s, failed_id) + " not applied: it does not match this version of the game";
    std::vector<std::string> with;
    for (const std::string& id : packages_with_changes(s.plan, disc))
        if (id != failed_id) with.push_back(id);
    for (size_t i = 0; i < with.size(); i++) {
        text += i == 0 ? ". Left out with it: " : i + 1 == with.size() ? " and " : ", ";
        text += shown_name(s, with[i]);
    }

    // The record, see (2): this rejection's packages join what the session left out before.
    const std::string digest = selections_digest(s);
    if (s.left_out_selections != digest) s.left_out.clear();
    s.left_out_selections = digest;
    s.left_out[failed_id] = failed_id;
    for (const std::string& id : with) s.left_out.emplace(id, failed_id);
    write_record(s);
    return text;
}

void left_out_load(RuntimeMods& s)
{
    s.left_out.clear();
    s.left_out_selections.clear();
    const fs::path path = record_path(s);
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    try {
        std::string text, why;
        if (!cfg::read_text_file(path, text, why)) throw std::runtime_error(why);
        const toml::value doc = cfg::parse_toml_text(text, path.string());
        const toml::value& digest = toml::find(doc, "selections_sha256");
        std::map<std::string, std::string> packages;
        for (const auto& [id, failed] : toml::find(doc, "left_out").as_table()) packages[id] = failed.as_string().str;
        s.left_out_selections = digest.as_string().str;
        s.left_out = std::move(packages);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vandrosel: %s ignored: %s\n", path.string().c_str(), e.what());
    }
}

void left_out_forget(RuntimeMods& s)
{
    if (s.left_out.empty() && s.left_out_selections.empty()) return;
    s.left_out.clear();
    s.left_out_selections.clear();
    std::error_code ec;
    fs::remove(record_path(s), ec);
}

std::string left_out_mark(const RuntimeMods& s, const std::string& package_id)
{
    const auto it = s.left_out.find(package_id);
    if (it == s.left_out.end() || s.left_out_selections != selections_digest(s)) return {};
    if (it->second == package_id) return "Not applied at the last start: it does not match this version of the game.";
    return "Not applied at the last start: left out with " + shown_name(s, it->second) +
           ", which does not match this version of the game.";
}

}  // namespace VandroselV4
