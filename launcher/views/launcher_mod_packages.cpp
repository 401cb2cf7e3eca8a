// launcher_mod_packages.cpp - pieces of the Mods screen's packages view: the
// search rule, the author line with its links, and the mod error line.
//
// A package's author links come from its manifest, that is from whoever
// wrote the package. Only "https://" and "http://" addresses become links;
// any other scheme ("file:", a custom handler) is drawn as muted text with
// the address in a tooltip, so a package cannot make the launcher start a
// local program. Launcher thread only.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_theme.h"
#include "views/imgui_compat.h"
#include "views/launcher_mod_views.h"
#include "views/launcher_pickers.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

namespace {

// Works byte by byte on its own copy, so the caller's text stays as it was.
std::string lower(std::string s)
{
    // The cast to unsigned char matters because std::tolower is undefined for negative values,
    // which a signed char gives for bytes above 127, as in UTF-8 text.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool web_address(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// A fixed record text as a string, never reading past its array.
template <size_t N>
std::string field(const char (&text)[N])
{
    // strnlen stops at N, so a record text that fills its array without a terminator still gives a
    // bounded string.
    return std::string(text, strnlen(text, N));
}

}  // namespace

// A plain substring search that ignores case, not a search word by word: the query has to appear
// as one run in the joined text. An empty or null query matches every package, which is how an
// empty search box shows the full list.
bool mod_text_matches(const char* query, const MorvexLauncherCModPackage& p)
{
    if (query == nullptr || query[0] == '\0') return true;
    // The spaces keep the end of one field from running into the start of the next and making a
    // false match. A query with a space in it can still match across two neighbouring fields.
    const std::string hay = field(p.name) + " " + field(p.id) + " " + field(p.author) + " " + field(p.description);
    return lower(hay).find(lower(query)) != std::string::npos;
}

// Cuts the author text into plain and named pieces that, joined again, give the same text. Each
// round takes the link name found earliest from position at. With "Red & Blue" and links for Blue
// and Red, the first round finds Red at 0, the second finds Blue at 6 and first emits " & " from 3
// to 6. The order of the links array therefore doesn't matter unless two names start at the same
// place.
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const MorvexLauncherCModAuthorLink* links,
                                              int count)
{
    std::vector<ModAuthorPiece> out;
    const std::string text = author != nullptr ? author : "";
    size_t at = 0;
    while (at < text.size()) {
        size_t best = std::string::npos;
        const MorvexLauncherCModAuthorLink* hit = nullptr;
        for (int i = 0; links != nullptr && i < count; i++) {
            const std::string name = field(links[i].name), url = field(links[i].url);
            // An empty name would be found at every position and add nothing to at, so the loop
            // would never end.
            if (name.empty() || url.empty()) continue;
            const size_t pos = text.find(name, at);
            // A name that isn't found gives npos, which is never below best, so it can't become
            // the hit. On a tie the strict comparison keeps the link that comes first in the
            // array.
            if (pos < best) {
                best = pos;
                hit = &links[i];
            }
        }
        // No name occurs in the rest of the text; it goes out as one plain piece after the loop.
        if (hit == nullptr) break;
        if (best > at) out.push_back({text.substr(at, best - at), "", false});
        const std::string url = field(hit->url);
        // The address is kept even when it is not a web address, so that the drawing code can show
        // it in a tooltip.
        out.push_back({field(hit->name), url, web_address(url)});
        at = best + field(hit->name).size();
    }
    if (at < text.size()) out.push_back({text.substr(at), "", false});
    return out;
}

void draw_linkified_mod_author(const char* author, const MorvexLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& theme)
{
    if (author == nullptr || author[0] == '\0') return;
    const ImVec4 muted = im_color(theme.text_muted);
    ImGui::TextColored(muted, "by: ");
    for (const ModAuthorPiece& piece : mod_author_pieces(author, links, count)) {
        // Zero spacing joins the pieces seamlessly; the text between names already carries its own
        // spaces.
        ImGui::SameLine(0.0f, 0.0f);
        if (piece.linked) {
            compat_text_link(piece.text.c_str(), piece.url.c_str());
            continue;
        }
        // The text is passed as an argument and not as the format, so a percent sign in a name is
        // printed as it is.
        ImGui::TextColored(muted, "%s", piece.text.c_str());
        if (!piece.url.empty()) ImGui::SetItemTooltip("%s", piece.url.c_str());
    }
}

// Call it directly after the provider call that failed, since it asks the provider for its current
// error text. Without a provider, an error function or any text, a general sentence is written, so
// the message line is never left empty after a failure. Text longer than mod_message is cut.
void mod_note_error(LauncherModel* m)
{
    if (m == nullptr) return;
    const MorvexLauncherCModProvider* p = m->have_info ? m->info.mod_provider : nullptr;
    const char* e = p != nullptr && p->error != nullptr ? p->error(p->user) : nullptr;
    std::snprintf(m->mod_message, sizeof m->mod_message, "%s",
                  e != nullptr && e[0] != '\0' ? e : "The mod operation failed.");
}

void draw_mod_link(const char* label, const char* url, const LauncherTheme& theme)
{
    // label must not be null: it is joined to a string here, before any check. url may be null or
    // empty and then gives plain muted text.
    const std::string probe = std::string("link:") + label;
    if (url != nullptr && web_address(url)) {
        compat_text_link(label, url);
        settings_probe_item(probe.c_str(), url);
        return;
    }
    ImGui::TextColored(im_color(theme.text_muted), "%s", label);
    settings_probe_item(probe.c_str(), "");
    if (url != nullptr && url[0] != '\0') ImGui::SetItemTooltip("%s", url);
}

//---- the packages view ---------------------------------------------------------------------------------------
namespace {

const char* T(const char* s) { return launcher_i18n_text(s); }

// Feature mode: the table switches features, not packages.
bool feature_mode(const MorvexLauncherCModProvider* p)
{
    // All five functions are required. If one is missing, the page stays in package mode, where
    // the detail pane offers the package's own switch and options.
    return p->feature_count != nullptr && p->feature_get != nullptr && p->feature_option_get != nullptr &&
           p->feature_enable != nullptr && p->feature_set_option != nullptr;
}

void refresh_bios(LauncherModel* m)
{
    if (launcher_model_bios_applies(m) != 0 && m->have_info && m->info.bios_verify_ex != nullptr)
        launcher_model_refresh_bios_status(m);
}

// Reads one package and tells whether it may be shown. The record is cleared first, so a refused
// read leaves no old data in out. The order of the tests matters: the listing rule looks at
// out->id, which is filled only once package_get has succeeded. package_get itself is not tested
// here; draw_mod_packages does that before anything calls this.
bool fetch_package(const MorvexLauncherCModProvider* p, int index, MorvexLauncherCModPackage* out)
{
    *out = MorvexLauncherCModPackage{};
    return index >= 0 && p->package_get(p->user, index, out) != 0 && launcher_mod_package_listed(p, out->id) != 0;
}

// The install button with its picker; shared by both halves of the page.
void draw_install_button(LauncherModel* m, const MorvexLauncherCModProvider* p)
{
    const char* ext = p->archive_extension != nullptr ? p->archive_extension(p->user) : nullptr;
    if (ext == nullptr || ext[0] == '\0') ext = ".psxmod";
    const char* desc = p->archive_description != nullptr ? p->archive_description(p->user) : nullptr;
    if (desc == nullptr || desc[0] == '\0') desc = "Vandrosel mod package (.psxmod)";
    char label[96];
    std::snprintf(label, sizeof label, "%s %s", T("Install"), ext);
    // The click is kept in a variable so that the probe is reported in every frame, not just in
    // the one with the click.
    const bool clicked = ImGui::Button(label);
    settings_probe_item("install", label);
    if (clicked)
        ui_pick_file(m, T("Install Mod Package"), {std::string("*") + ext}, desc,
                     [m](const char* path) { mod_install_picked(m, path); });
}

// Must be called in every frame while the package is shown, not only on the click, because ImGui
// keeps a popup open only as long as it is submitted. The title is also the popup's ID, so it has
// to stay the same as in the OpenPopup call and be used at the same ID level.
void draw_remove_modal(LauncherModel* m, const MorvexLauncherCModProvider* p, const MorvexLauncherCModPackage& pkg)
{
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    ImGui::TextWrapped(T("Remove %s %s from this installation?"), pkg.name, pkg.version);
    ImGui::PopTextWrapPos();
    const bool cancel = ImGui::Button(T("Cancel"), ImVec2(110, 0));
    settings_probe_item("remove_cancel", "Cancel");
    if (cancel) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    const bool confirm = ImGui::Button(T("Remove"), ImVec2(110, 0));
    settings_probe_item("remove_confirm", "Remove");
    if (confirm) {
        if (p->remove != nullptr && p->remove(p->user, pkg.id, pkg.version) != 0) {
            // Removing shifts the later packages down, so the selection steps back one place;
            // index 0 stays. If the new index isn't a listed package, draw_mod_packages moves the
            // selection to the first listed one.
            if (m->mod_selected_package > 0) m->mod_selected_package--;
        } else {
            mod_note_error(m);
        }
        // The popup closes after a refusal too; the reason is then read in the page's message
        // line.
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_versions(LauncherModel* m, const MorvexLauncherCModProvider* p, const MorvexLauncherCModPackage& pkg)
{
    if (p->version_count == nullptr || p->version_get == nullptr || p->select == nullptr) return;
    const int n = p->version_count(p->user, pkg.id);
    // With fewer than two installed versions there is nothing to choose, so no combo is drawn.
    if (n < 2) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
        for (int i = 0; i < n; i++) {
            MorvexLauncherCModVersion v{};
            if (p->version_get(p->user, pkg.id, i, &v) == 0) continue;
            ImGui::PushID(i);
            // The click is tested first, so select is called only for the entry just clicked, and
            // the error is noted only when that call refuses.
            if (ImGui::Selectable(v.version, v.selected != 0) && p->select(p->user, pkg.id, v.version) == 0)
                mod_note_error(m);
            if (v.selected != 0) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SetItemTooltip("%s", T("Select an installed version (rollback)"));
}

// A package option's row: the option widgets work on feature records, so
// the package stands in as a feature with no id of its own.
void draw_package_options(LauncherModel* m, const MorvexLauncherCModProvider* p, const MorvexLauncherCModPackage& pkg,
                          const LauncherTheme& th)
{
    std::string group;
    bool first = true;
    // Testing option_get in the loop condition means a provider without it simply shows no
    // options.
    for (int i = 0; p->option_get != nullptr && i < pkg.option_count; i++) {
        MorvexLauncherCModOption o{};
        if (p->option_get(p->user, pkg.id, i, &o) == 0) continue;
        if (m->mod_search[0] != '\0') {
            // The search rule takes a package, so a copy of it carries the option's label as its
            // name and the option's description and group as its description. The package's id and
            // author stay in the copy: a query that matches either of them keeps all the options
            // visible.
            MorvexLauncherCModPackage probe = pkg;
            std::snprintf(probe.name, sizeof probe.name, "%s", o.label);
            const std::string text = std::string(o.description) + " " + o.group;
            std::snprintf(probe.description, sizeof probe.description, "%s", text.c_str());
            if (!mod_text_matches(m->mod_search, probe)) continue;
        }
        // first is needed because group starts out empty: an opening option without a group would
        // compare equal and get no "General" heading. A heading is drawn whenever the group
        // differs from that of the last option shown, so options of one group must follow each
        // other to share one. Options hidden by the search don't reach this point and leave no
        // empty headings.
        if (first || group != o.group) {
            ImGui::Spacing();
            ImGui::TextColored(im_color(th.accent), "%s", o.group[0] != '\0' ? o.group : T("General"));
            ImGui::Separator();
            group = o.group;
            first = false;
        }
        // The option's id separates the rows. The text and integer widgets use the same inner
        // labels in every row and keep their edit state by ImGui ID, so without this the rows
        // would share one state.
        ImGui::PushID(o.id);
        // The size has to be 128, because the option widgets take a reference to an array of
        // exactly that length. They write the new value here while o.value keeps the stored one.
        char value[128];
        std::snprintf(value, sizeof value, "%s", o.value);
        bool changed = false;
        if (o.type == 0) {
            bool on = std::strcmp(o.value, "true") == 0;
            if (ImGui::Checkbox(o.label, &on)) {
                std::snprintf(value, sizeof value, "%s", on ? "true" : "false");
                changed = true;
            }
        } else if (o.type == 3) {
            changed = draw_mod_text_option(o, value);
        } else {
            changed = draw_mod_integer_option(o, value);
        }
        if (o.description[0] != '\0' && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(420.0f);
            ImGui::TextUnformatted(o.description);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        // changed is set when the player commits an edit, not at each key typed, as the text and
        // integer widgets report only finished edits. The BIOS status is refreshed even after a
        // refusal.
        if (changed) {
            if (p->set_option == nullptr || p->set_option(p->user, pkg.id, o.id, value) == 0) mod_note_error(m);
            refresh_bios(m);
        }
        ImGui::PopID();
    }
}

// Fetches the selected package anew in every frame, so the switch and options show what the table
// holds and not what was last clicked. In feature mode the package switch and options are left
// out, while versions and removal stay.
void draw_package_detail(LauncherModel* m, const MorvexLauncherCModProvider* p, bool features, const LauncherTheme& th)
{
    MorvexLauncherCModPackage pkg;
    if (!fetch_package(p, m->mod_selected_package, &pkg)) {
        ImGui::TextColored(im_color(th.text_muted), "%s", T("Install or select a package to configure it."));
        return;
    }
    ImGui::TextColored(im_color(th.eyebrow), "%s", pkg.name);
    ImGui::SameLine();
    ImGui::TextColored(im_color(th.text_muted), "%s", pkg.version);
    if (pkg.author[0] != '\0')
        draw_linkified_mod_author(pkg.author, pkg.author_links, std::clamp(pkg.author_link_count, 0, 8), th);
    if (pkg.description[0] != '\0') ImGui::TextWrapped("%s", pkg.description);
    if (pkg.source_url[0] != '\0') {
        ImGui::TextColored(im_color(th.text_muted), "Source: ");
        ImGui::SameLine(0.0f, 0.0f);
        draw_mod_link(pkg.source_name[0] != '\0' ? pkg.source_name : "Project page", pkg.source_url, th);
    }
    if (pkg.license[0] != '\0') ImGui::TextColored(im_color(th.text_muted), "License: %s", pkg.license);
    ImGui::Spacing();
    if (!features) {
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox(T("Enabled"), &on)) {
            if (p->enable == nullptr || p->enable(p->user, pkg.id, on ? 1 : 0) == 0) mod_note_error(m);
            refresh_bios(m);
        }
    }
    draw_versions(m, p, pkg);
    if (pkg.removable != 0) {
        ImGui::SameLine();
        const bool remove = ImGui::Button(T("Remove"));
        settings_probe_item("remove", "Remove");
        if (remove) ImGui::OpenPopup("Remove mod package?");
        draw_remove_modal(m, p, pkg);
    } else if (pkg.removal_note[0] != '\0') {   // Remove is not offered: the reason in its place
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.text_muted));
        ImGui::TextWrapped("%s", pkg.removal_note);
        settings_probe_item("removal_note", pkg.removal_note, true);
        ImGui::PopStyleColor();
    }
    ImGui::Separator();
    if (!features) draw_package_options(m, p, pkg, th);
}

}  // namespace

// The order matters: the search box comes before the list, so typing filters it in the same frame,
// and the list comes before the detail pane, so a new or corrected selection is shown at once. A
// provider without package_count or package_get gets no page at all.
void draw_mod_packages(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCModProvider* p = m != nullptr && m->have_info ? m->info.mod_provider : nullptr;
    if (p == nullptr || p->package_count == nullptr || p->package_get == nullptr) return;
    const bool features = feature_mode(p);

    draw_install_button(m, p);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", T("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    if (m->mod_message[0] != '\0') {   // wrapped to the row's free width: an install error is a long line
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.warn));
        ImGui::TextWrapped("%s", m->mod_message);
        settings_probe_item("mod_status", m->mod_message, true);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();

    if (ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), ImGuiChildFlags_Border)) {
        // The indices i are the provider's own, not row numbers, so hidden or filtered packages
        // leave gaps. mod_selected_package holds the same kind of index.
        const int count = p->package_count(p->user);
        int first_listed = -1, shown = 0;
        bool selection_listed = false;
        for (int i = 0; i < count; i++) {
            MorvexLauncherCModPackage pkg;
            if (!fetch_package(p, i, &pkg)) continue;
            if (first_listed < 0) first_listed = i;
            // Noted before the search test, so a selected package that the search hides stays
            // selected and its details stay open.
            if (i == m->mod_selected_package) selection_listed = true;
            if (!mod_text_matches(m->mod_search, pkg)) continue;
            shown++;
            // The index keeps rows apart whose name and version, and so whose labels, are equal.
            ImGui::PushID(i);
            char label[196];
            if (features)
                std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
            else
                std::snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version,
                              pkg.enabled != 0 ? "[enabled]" : "[disabled]");
            const bool picked = ImGui::Selectable(label, i == m->mod_selected_package, 0, ImVec2(0.0f, 52.0f));
            settings_probe_item(pkg.id, label);
            if (picked) m->mod_selected_package = i;
            if (pkg.has_diagnostic != 0 && pkg.diagnostic[0] != '\0')
                ImGui::TextColored(im_color(th.warn), "%s", pkg.diagnostic);
            ImGui::PopID();
        }
        if (shown == 0) ImGui::TextColored(im_color(th.text_muted), "%s", T("No matching packages."));
        // Covers a selection whose package is gone or no longer listed. If no package is listed
        // the index is left alone, and the detail pane shows its hint instead.
        if (!selection_listed && first_listed >= 0) m->mod_selected_package = first_listed;
    }
    // ImGui requires EndChild whatever BeginChild returned, so it stands outside the if, here and
    // for the detail pane.
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border))
        draw_package_detail(m, p, features, th);
    ImGui::EndChild();
}
