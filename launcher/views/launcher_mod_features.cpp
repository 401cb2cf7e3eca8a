// launcher_mod_features.cpp - the features half of the Mods page and the
// page itself: install, "Disable all", the search, the grouped feature list
// and the selected feature's details (files, validation, options). The list
// is rebuilt from the mod table every frame; only the selection, the search
// text and the message line live in the model. Nothing is applied to the
// game or written to disk here: the table keeps each change in memory, and
// PLAY commits the choices and saves them in state.toml (closing without
// PLAY forgets them; only "Show in Quick Mods" is saved at once).
// Launcher thread only.
#include <SDL3/SDL_misc.h>
#include <SDL3/SDL_error.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_patch.h"
#include "core/launcher_theme.h"
#include "views/launcher_mod_views.h"
#include "views/launcher_pickers.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

namespace {

// Several results are passed on as printf formats, such as "Install %s" or "%s selection cleared.
// Changes apply on PLAY.", so a translated text has to keep the same conversions in the same order
// as the English one.
const char* T(const char* s) { return launcher_i18n_text(s); }

// Fixed colour for a ready texture pack in draw_files; it does not follow the theme, unlike the
// accent used for other ready resources.
const ImVec4 kTexturePackGreen(0.25f, 0.8f, 0.35f, 1.0f);

const MorvexLauncherCModProvider* provider_of(const LauncherModel* m)
{
    // info is read only when have_info is set, and a null model yields a null provider, so callers
    // need one null check before they use any callback.
    return m != nullptr && m->have_info ? m->info.mod_provider : nullptr;
}

bool feature_mode(const MorvexLauncherCModProvider* p)
{
    // All five callbacks are needed together. When one is absent draw_mods_page falls back to the
    // package list and draw_mod_features draws nothing, so code below may call these five without
    // testing them again.
    return p != nullptr && p->feature_count != nullptr && p->feature_get != nullptr &&
           p->feature_option_get != nullptr && p->feature_enable != nullptr && p->feature_set_option != nullptr;
}

void refresh_bios(LauncherModel* m)
{
    // The same three conditions guard the BIOS check in mod_commit_launch; when one of them fails
    // the stored BIOS status stays as it was.
    if (launcher_model_bios_applies(m) != 0 && m->have_info && m->info.bios_verify_ex != nullptr)
        launcher_model_refresh_bios_status(m);
}

std::string lower(std::string s)
{
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined
    // behaviour. Folding goes byte by byte, so multi-byte characters are not folded as a whole.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Joins the searchable fields into one string and looks for the whole query in it, ignoring case.
// The query is a single substring and not a set of words: "wide fix" finds "Wide Fix" but not "Fix
// for wide screens".
bool feature_matches(const char* query, const MorvexLauncherCModFeature& f)
{
    if (query[0] == '\0') return true;
    std::string hay;
    for (const char* part : {f.name, f.id, f.group, f.author, f.description, f.package_name, f.package_id,
                             f.diagnostic}) {
        hay += part;
        // The space keeps the end of one field and the start of the next from forming a word that
        // neither contains.
        hay += ' ';
    }
    // The channel's full word is searchable too, so typing "exper" lists the features of channel 1
    // even though their rows show only "EXP".
    if (f.channel == 1) hay += "EXPERIMENTAL";
    if (f.channel == 2) hay += "DEVELOPER";
    return lower(hay).find(lower(query)) != std::string::npos;
}

const char* maturity_word(int channel) { return channel == 1 ? "EXPERIMENTAL" : channel == 2 ? "DEVELOPER" : ""; }
// Every channel other than 1 gets the developer text, so callers test for channel 1 or 2 first;
// maturity_colour relies on the same test.
const char* maturity_text(int channel)
{
    return channel == 1 ? "Works, but has not been validated on this game. Expect rough edges, and turn it off if "
                          "something looks wrong."
                        : "A work-in-progress instrument rather than a player feature. Released builds do not include "
                          "it -- you are seeing it because this is a local build.";
}
// The highlight colour of the page is the theme's accent (the link colour).
ImVec4 maturity_colour(int channel, const LauncherTheme& th)
{
    return im_color(channel == 1 ? th.warn : th.accent);
}

const char* package_label(const MorvexLauncherCModFeature& f) { return f.package_name[0] != '\0' ? f.package_name : f.package_id; }

// Keeps the next button on the line of the last item when it fits before
// the pane's right edge; otherwise it starts the next line.
void same_line_if_fits(const char* label)
{
    const ImGuiStyle& st = ImGui::GetStyle();
    // Predicts the next button's right edge in screen coordinates: last item's right edge,
    // spacing, text width and padding on both sides. With the last item ending at 200, spacing 8,
    // text 60 and padding 4 the result is 276, and the button stays on the line if the pane's
    // content ends at 276 or beyond.
    const float right = ImGui::GetItemRectMax().x + st.ItemSpacing.x + ImGui::CalcTextSize(label).x + 2 * st.FramePadding.x;
    if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

bool folder_kind(const MorvexLauncherCModResource& r)
{
    // The comparison is exact and case-sensitive; any other format is treated as a file when
    // button texts are chosen, and gets no "Open folder" button.
    return std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
}

//---- top row ---------------------------------------------------------------------------------------------------
void draw_top_row(LauncherModel* m, const MorvexLauncherCModProvider* p, const LauncherTheme& th)
{
    // The callback may be absent or return null or an empty text; each case ends in the default,
    // so the label and the picker's filter always have an extension. The description below is
    // handled alike.
    const char* ext = p->archive_extension != nullptr ? p->archive_extension(p->user) : nullptr;
    if (ext == nullptr || ext[0] == '\0') ext = ".psxmod";
    const char* desc = p->archive_description != nullptr ? p->archive_description(p->user) : nullptr;
    if (desc == nullptr || desc[0] == '\0') desc = "Vandrosel mod package (.psxmod)";
    char label[96];
    std::snprintf(label, sizeof label, T("Install %s"), ext);
    if (ImGui::Button(label))
        ui_pick_file(m, T("Install Mod Package"), {std::string("*") + ext}, desc,
                     [m](const char* path) { mod_install_picked(m, path); });
    ImGui::SameLine();
    // The click is held in a local so that the probe runs directly after the button and before the
    // action changes anything. The tooltip must also follow before another item is drawn, since it
    // attaches to the last one.
    const bool disable = ImGui::Button(T("Disable all"));
    settings_probe_item("disable_all", "Disable all");
    if (disable) mod_disable_all(m);
    ImGui::SetItemTooltip("%s", T("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", T("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    // Drawn after the buttons of this row, so the outcome of "Disable all" shows in the same
    // frame, while a message set later by the list or the detail pane appears in the next one.
    if (m->mod_message[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.warn));
        ImGui::TextWrapped("%s", m->mod_message);
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
}

//---- the list --------------------------------------------------------------------------------------------------
struct FeatureList {
    std::vector<ModFeatureListItem> items;   // listed, matching, sorted
    // Counts the listed features before the search filter. With items empty, a value above 0 means
    // that nothing matched, and 0 that there is nothing to show at all.
    int listed = 0;
};

// Reads the provider's table afresh, filters and sorts it, and repairs the selection on the way.
// The selection is an index into the provider's table and not a position in items, so sorting and
// searching do not shift it.
FeatureList build_list(LauncherModel* m, const MorvexLauncherCModProvider* p)
{
    FeatureList out;
    const int count = p->feature_count(p->user);
    if (count < 1) {
        m->mod_selected_feature = 0;
        return out;
    }
    // The table may have shrunk since the selection was made: with 5 features left, a selection of
    // 7 becomes 4. An empty table has returned above, because clamp needs an upper bound that is
    // not below the lower one.
    m->mod_selected_feature = std::clamp(m->mod_selected_feature, 0, count - 1);
    int first_listed = -1;
    bool selection_listed = false;
    for (int i = 0; i < count; i++) {
        ModFeatureListItem item;
        item.index = i;
        if (p->feature_get(p->user, i, &item.feature) == 0 || launcher_mod_feature_listed(p, &item.feature) == 0)
            continue;
        out.listed++;
        if (first_listed < 0) first_listed = i;
        // Noted before the search test, so a selected feature that the search hides stays selected
        // and its details stay open.
        if (i == m->mod_selected_feature) selection_listed = true;
        if (feature_matches(m->mod_search, item.feature)) out.items.push_back(item);
    }
    // Features that compare equal keep the provider's order, so rows do not swap places between
    // frames.
    std::stable_sort(out.items.begin(), out.items.end(), mod_feature_less);
    // Only a selection that is itself unlisted is moved: to the first row as sorted, or, if the
    // search matches nothing, to the first listed feature in table order.
    if (!selection_listed && out.listed > 0)
        m->mod_selected_feature = out.items.empty() ? first_listed : out.items.front().index;
    return out;
}

void draw_feature_row(LauncherModel* m, const ModFeatureListItem& item, const LauncherTheme& th)
{
    const MorvexLauncherCModFeature& f = item.feature;
    // Every row uses the label "##enabled", so the package and feature ids are pushed to keep the
    // widgets apart. Two levels are needed because two packages may hold features with the same
    // id. Both are popped at the end of the row.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // Checkbox edits this copy. After a click it holds the new state, which goes to
    // change_mod_feature and selects the tooltip's verb, while f keeps the old state until the
    // list is rebuilt in the next frame.
    bool on = f.enabled != 0;
    const bool toggled = ImGui::Checkbox("##enabled", &on);
    const std::string key = std::string(f.package_id) + "/" + f.id;
    settings_probe_item(("##enabled:" + key).c_str(), on ? "on" : "off");
    if (toggled) change_mod_feature(m, f, on);
    ImGui::SetItemTooltip("%s %s\n%s%s%s", on ? T("Disable") : T("Enable"), f.name, f.description,
                          f.diagnostic[0] != '\0' ? "\n" : "", f.diagnostic);
    if (f.has_diagnostic != 0) {
        ImGui::SameLine();
        ImGui::TextColored(im_color(th.warn), "!");
        ImGui::SetItemTooltip("%s", f.diagnostic);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        ImGui::TextColored(maturity_colour(f.channel, th), "%s", f.channel == 1 ? "EXP" : "DEV");
        ImGui::SetItemTooltip("%s\n%s", maturity_word(f.channel), maturity_text(f.channel));
    }
    ImGui::SameLine();
    char label[400];
    // Two lines in one label: the name, then the package and its version, as in "Wide View",
    // newline, "Core Pack  1.2". The two spaces are left out when there is no version.
    std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, package_label(f), f.package_version[0] != '\0' ? "  " : "",
                  f.package_version);
    const bool picked = ImGui::Selectable(label, item.index == m->mod_selected_feature, 0, ImVec2(0.0f, 44.0f));
    settings_probe_item(key.c_str(), label);
    if (picked) m->mod_selected_feature = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

void draw_list(LauncherModel* m, const FeatureList& list, const LauncherTheme& th)
{
    // EndChild has to be called even when BeginChild returns false, hence the call before the
    // early return.
    if (!ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), ImGuiChildFlags_Border)) {
        ImGui::EndChild();
        return;
    }
    // Walks the sorted items in runs of equal group. For groups A, A, B the first pass covers 0 to
    // 1 and sets i to 2, the second covers 2. This relies on members of a group standing next to
    // each other; a group split in two would get two headers with the same ID.
    const bool searching = m->mod_search[0] != '\0';
    size_t i = 0;
    while (i < list.items.size()) {
        const char* group = list.items[i].feature.group;
        size_t end = i;
        while (end < list.items.size() && std::strcmp(list.items[end].feature.group, group) == 0) end++;
        // ImGui shows only the part before "##" but uses the whole text as the ID. Features
        // without a group go under "General##general", which stays distinct from a real group of
        // that name, "General##group_General".
        const std::string header = group[0] != '\0' ? std::string(group) + "##group_" + group : "General##general";
        // Set in every frame of a search, so a group that was collapsed earlier cannot hide its
        // matches, and none can be kept closed while the search text stands.
        if (searching) ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t k = i; k < end; k++) draw_feature_row(m, list.items[k], th);
        i = end;
    }
    if (list.items.empty())
        ImGui::TextColored(im_color(th.text_muted), "%s",
                           T(list.listed > 0 ? "No matching features." : "No mod features installed."));
    ImGui::EndChild();
}

//---- the detail pane ---------------------------------------------------------------------------------------------
void open_folder(LauncherModel* m, const MorvexLauncherCModResource& r)
{
    std::string url, error;
    // SDL_OpenURL runs only if the path could be turned into a URL. A failed conversion can leave
    // its own text in error; if that is empty, SDL's error is used, and then the fixed sentence.
    if (launcher_directory_url(r.path, &url, &error) && SDL_OpenURL(url.c_str())) {
        std::snprintf(m->mod_message, sizeof m->mod_message, T("%s opened."), r.label);
        return;
    }
    if (error.empty()) error = SDL_GetError();
    std::snprintf(m->mod_message, sizeof m->mod_message, T("Could not open folder: %s"),
                  !error.empty() ? error.c_str() : T("The system folder opener failed."));
}

void draw_files(LauncherModel* m, const MorvexLauncherCModProvider* p, const MorvexLauncherCModFeature& f,
                const LauncherTheme& th)
{
    if (p->feature_resource_count == nullptr || p->feature_resource_get == nullptr ||
        p->feature_resource_set_path == nullptr)
        return;
    const int count = p->feature_resource_count(p->user, f.package_id, f.id);
    if (count < 1) return;
    ImGui::Separator();
    ImGui::TextColored(im_color(th.accent), "%s", T("Files"));
    const ImVec4 muted = im_color(th.text_muted);
    for (int i = 0; i < count; i++) {
        // Cleared for each entry, so nothing from the previous resource remains in fields the
        // provider leaves alone. The skip comes before PushID, which keeps PushID and PopID
        // balanced.
        MorvexLauncherCModResource r{};
        if (p->feature_resource_get(p->user, f.package_id, f.id, i, &r) == 0) continue;
        ImGui::PushID(i);
        // A texture pack is recognised by this exact label alone; changing the text in a provider
        // loses the green colour and the pack's own button text.
        const bool pack = std::strcmp(r.label, "HD texture pack") == 0;
        const bool folder = folder_kind(r);
        const bool has_path = r.path[0] != '\0';
        ImGui::TextUnformatted(r.label);
        if (r.required == 0) {
            ImGui::SameLine();
            ImGui::TextColored(muted, "%s", T("(optional)"));
        }
        if (r.description[0] != '\0') ImGui::TextWrapped("%s", r.description);
        const char* state = r.status[0] != '\0' ? r.status : "Not selected";
        ImVec4 colour = muted;
        // Ready wins over everything. Otherwise a required resource or one with a path turns to
        // the warning colour, unless its status is one of the two "installed" texts. An optional
        // file never chosen stays muted, and a required one showing "Not selected" is a warning.
        if (r.ready != 0)
            colour = pack ? kTexturePackGreen : im_color(th.accent);
        else if (std::strcmp(state, "Not installed") != 0 && std::strcmp(state, "No texture pack installed") != 0 &&
                 (r.required != 0 || has_path))
            colour = im_color(th.warn);
        // The status (a pack check's verdict is a sentence or two) and the
        // folder's name wrap at the pane's edge.
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::TextWrapped("%s", state);
        ImGui::PopStyleColor();
        if (has_path) {
            // Keeps what follows the last separator of either kind, so "C:\Mods\Pack" and
            // "/mods/Pack" both show "Pack"; the tooltip has the full path.
            const char* cut = r.path;
            for (const char* c = r.path; *c != '\0'; c++)
                if (*c == '/' || *c == '\\') cut = c + 1;
            ImGui::PushStyleColor(ImGuiCol_Text, muted);
            ImGui::TextWrapped("%s", cut);
            ImGui::PopStyleColor();
            ImGui::SetItemTooltip("%s", r.path);
        }
        const char* button = pack       ? "Select Texture Pack Folder"
                             : has_path ? (folder ? "Change folder" : "Change file")
                                        : (folder ? "Select folder" : "Select file");
        if (ImGui::Button(T(button))) pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
        // A required resource can be changed but not cleared here. For an optional one, an empty
        // path passed to the provider removes the selection, and a non-zero answer means success.
        if (r.required == 0 && has_path) {
            same_line_if_fits(T("Clear selection"));
            const bool clear = ImGui::Button(T("Clear selection"));
            settings_probe_item((std::string("clear:") + r.id).c_str(), "Clear selection");
            if (clear) {
                if (p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, "") != 0)
                    std::snprintf(m->mod_message, sizeof m->mod_message,
                                  T("%s selection cleared. Changes apply on PLAY."), r.label);
                else
                    mod_note_error(m);
            }
        }
        if (folder && has_path) {
            same_line_if_fits(T("Open folder"));
            const bool open = ImGui::Button(T("Open folder"));
            settings_probe_item((std::string("open:") + r.id).c_str(), "Open folder");
            if (open) open_folder(m, r);
        }
        ImGui::PopID();
    }
}

void draw_validation(const MorvexLauncherCModProvider* p, const MorvexLauncherCModFeature& f, const LauncherTheme& th)
{
    if (p->diagnostic_count == nullptr || p->diagnostic_get == nullptr) return;
    const int count = p->diagnostic_count(p->user, f.package_id, f.id);
    if (count < 1) return;
    ImGui::TextColored(im_color(th.accent), "%s", T("Validation"));
    ImGui::Separator();
    for (int i = 0; i < count; i++) {
        MorvexLauncherCModDiagnostic d{};
        if (p->diagnostic_get(p->user, f.package_id, f.id, i, &d) == 0) continue;
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(d.kind == 2 ? th.warn : th.text_muted));
        ImGui::TextWrapped("%s", d.message);
        ImGui::PopStyleColor();
        if (d.key[0] != '\0') ImGui::TextColored(im_color(th.text_muted), T("Resource: %s"), d.key);
        // The second line depends on the feature id; the package id is put before it with " / "
        // only if there is one.
        if (d.other_feature_id[0] != '\0')
            ImGui::TextColored(im_color(th.text_muted), T("Also involved: %s%s%s"), d.other_package_id,
                               d.other_package_id[0] != '\0' ? " / " : "", d.other_feature_id);
    }
}

void draw_detail(LauncherModel* m, const MorvexLauncherCModProvider* p, const FeatureList& list, const LauncherTheme& th)
{
    MorvexLauncherCModFeature f{};
    // The feature is read again instead of taken from list, because a click in the list may have
    // changed the selection or its enabled state since the list was built. Testing listed first
    // matters: with nothing listed the selection can still be 0.
    if (list.listed == 0 || p->feature_get(p->user, m->mod_selected_feature, &f) == 0 ||
        launcher_mod_feature_listed(p, &f) == 0) {
        ImGui::TextColored(im_color(th.text_muted), "%s", T("Install or select a feature to configure it."));
        return;
    }
    const ImVec4 muted = im_color(th.text_muted);
    ImGui::TextColored(im_color(th.accent), "%s", f.name);
    if (m->quick_controls && p->feature_set_quick != nullptr) {
        // A local copy for the checkbox. The provider is called only when it was clicked; if it
        // refuses with 0, the error is noted and the next frame shows the stored value again.
        bool quick = f.quick != 0;
        if (ImGui::Checkbox(T("Show in Quick Mods"), &quick) &&
            p->feature_set_quick(p->user, f.package_id, f.id, quick ? 1 : 0) == 0)
            mod_note_error(m);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        ImGui::TextColored(maturity_colour(f.channel, th), "%s", maturity_word(f.channel));
    }
    if (f.group[0] != '\0') {
        ImGui::SameLine();
        ImGui::TextColored(muted, "%s", f.group);
    }
    ImGui::TextColored(muted, "%s %s%s%s", T("From"), package_label(f), f.package_version[0] != '\0' ? " " : "",
                       f.package_version);
    // The count comes from the provider and is held between 0 and 8 before it is used with the
    // links; 11 becomes 8 and a negative count becomes 0.
    if (f.author[0] != '\0')
        draw_linkified_mod_author(f.author, f.author_links, std::clamp(f.author_link_count, 0, 8), th);
    if (f.source_url[0] != '\0') {
        ImGui::TextColored(muted, "Source: ");
        ImGui::SameLine(0.0f, 0.0f);
        draw_mod_link(f.source_name[0] != '\0' ? f.source_name : "Project page", f.source_url, th);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::PushStyleColor(ImGuiCol_Text, maturity_colour(f.channel, th));
        ImGui::TextWrapped("%s", T(maturity_text(f.channel)));
        ImGui::PopStyleColor();
    }
    if (f.description[0] != '\0') ImGui::TextWrapped("%s", f.description);
    if (f.camera_controls != 0) {
        ImGui::Separator();
        ImGui::TextColored(im_color(th.accent), "%s", T("3D camera controls"));
        // The button to the bindings exists only while the feature is on; otherwise the text tells
        // the player to enable it first.
        if (f.enabled != 0) {
            ImGui::TextWrapped("%s", T("This mod adds live camera input. Review the current right-stick and keyboard "
                                       "bindings before playing."));
            if (ImGui::Button(T("Review Camera Bindings"))) launcher_model_open_config(m, 0);
        } else {
            ImGui::TextWrapped("%s", T("Enable this feature to expose its camera bindings on the Controller page."));
        }
    }
    draw_files(m, p, f, th);
    if (f.diagnostic[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(f.has_diagnostic != 0 ? th.warn : th.text_muted));
        ImGui::TextWrapped("%s", f.diagnostic);
        ImGui::PopStyleColor();
    }
    draw_validation(p, f, th);
    if (f.option_count > 0) {
        ImGui::Separator();
        // A heading is printed whenever an option's group differs from the one before, so options
        // A, A, B, A give three headings. The flag first is needed because group starts empty:
        // without it, leading options with no group would miss their "Configuration" heading.
        std::string group;
        bool first = true;
        for (int i = 0; i < f.option_count; i++) {
            MorvexLauncherCModOption o{};
            if (p->feature_option_get(p->user, f.package_id, f.id, i, &o) == 0) continue;
            if (first || group != o.group) {
                ImGui::TextColored(im_color(th.accent), "%s", o.group[0] != '\0' ? o.group : T("Configuration"));
                ImGui::Separator();
                group = o.group;
                first = false;
            }
            draw_mod_feature_option(m, f, o);
        }
    }
}

//---- the ROM patch box of cartridge consoles ---------------------------------------------------------------------
void draw_rom_patch(LauncherModel* m, const LauncherTheme& th)
{
    if (!ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), ImGuiChildFlags_Border)) {
        ImGui::EndChild();
        return;
    }
    eyebrow_tracked("ROM PATCH");
    // Only a copy for drawing; the click calls the model's toggle, and the next frame reads the
    // setting anew.
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(T("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    // Places the two buttons against the right edge: with the content ending at 600 and spacing 8,
    // "Browse..." starts at 427 and "Clear" at 530. The 95 and 70 repeat the button widths below
    // and must change with them.
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 95.0f - 70.0f - ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::Button(T("Browse..."), ImVec2(95, 28)))
        ui_pick_file(m, T("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, T("ROM patches"),
                     [m](const char* path) {
                         // A null path leaves the current patch untouched.
                         if (path != nullptr) launcher_model_set_rom_patch(m, path);
                     });
    ImGui::SameLine();
    const bool have = m->settings.rom_patch_path[0] != '\0';
    ImGui::BeginDisabled(!have);
    if (ImGui::Button(T("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    ImGui::TextColored(im_color(th.text_muted), "%s", have ? m->settings.rom_patch_path : T("No patch selected"));
    if (have) ImGui::SetItemTooltip("%s", m->settings.rom_patch_path);
    if (m->have_info && m->info.rom_patch_notice != nullptr && m->info.rom_patch_notice[0] != '\0')
        ImGui::TextWrapped("%s", m->info.rom_patch_notice);
    if (m->rom_patch_status[0] != '\0') ImGui::TextColored(im_color(th.accent), "%s", m->rom_patch_status);
    ImGui::EndChild();
}

}  // namespace

//---- Disable all -------------------------------------------------------------------------------------------------
void mod_disable_all(LauncherModel* m)
{
    // Switches off all enabled features that are not concealed, or none: the table is copied
    // first, then each is disabled, and the first refusal turns the earlier ones on again.
    const MorvexLauncherCModProvider* p = provider_of(m);
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr || p->feature_enable == nullptr)
        return;
    const int count = p->feature_count(p->user);
    // A negative count is raised to 0 here, since the cast to size_t would otherwise ask for an
    // enormous vector.
    std::vector<MorvexLauncherCModFeature> all(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; i++) {
        // One unreadable entry ends the call before any feature has been changed, so there is
        // nothing to restore at this point.
        if (p->feature_get(p->user, i, &all[static_cast<size_t>(i)]) == 0) {
            mod_note_error(m);
            return;
        }
    }
    // Holds pointers into all, which must therefore not grow or be reordered from here on.
    std::vector<const MorvexLauncherCModFeature*> done;
    for (const MorvexLauncherCModFeature& f : all) {
        if (f.enabled == 0 || launcher_mod_feature_concealed(p, &f) != 0) continue;
        if (p->feature_enable(p->user, f.package_id, f.id, 0) != 0) {
            done.push_back(&f);
            continue;
        }
        // The reason is copied before the features are restored, because those calls go to the
        // same provider and could replace its error text.
        char error[256] = "";
        if (const char* e = p->error != nullptr ? p->error(p->user) : nullptr) std::snprintf(error, sizeof error, "%s", e);
        // Restores in reverse, last disabled first, so the steps are undone in the opposite order.
        for (auto it = done.rbegin(); it != done.rend(); ++it) p->feature_enable(p->user, (*it)->package_id, (*it)->id, 1);
        if (error[0] != '\0')
            std::snprintf(m->mod_message, sizeof m->mod_message, "%s", error);
        else
            mod_note_error(m);
        return;
    }
    refresh_bios(m);
    std::snprintf(m->mod_message, sizeof m->mod_message, "%s", T("All mod features disabled. Changes apply on PLAY."));
}

void draw_mod_features(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCModProvider* p = provider_of(m);
    if (!feature_mode(p)) return;
    draw_top_row(m, p, th);
    // Built after the top row, so a letter just typed in the search or a click on "Disable all"
    // already counts in this frame; the detail pane comes after the list for the same reason.
    const FeatureList list = build_list(m, p);
    draw_list(m, list, th);
    ImGui::SameLine();
    if (ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border))
        draw_detail(m, p, list, th);
    ImGui::EndChild();
}

//---- the page ------------------------------------------------------------------------------------------------------
void draw_mods_page(LauncherModel* m, const LauncherTheme& th)
{
    // Drawn before the provider is looked up, so the patch box also appears for a game that has no
    // mod provider.
    if (m->rom_patch_offered) draw_rom_patch(m, th);
    const MorvexLauncherCModProvider* p = provider_of(m);
    if (p == nullptr) return;
    // Both callbacks are required, because a count without a way to read the entries would give a
    // header with nothing under it.
    const int failed = p->failed_package_count != nullptr && p->failed_package_get != nullptr
                           ? p->failed_package_count(p->user)
                           : 0;
    if (failed > 0) {
        char header[96];
        std::snprintf(header, sizeof header,
                      T(failed == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"),
                      failed);
        if (ImGui::CollapsingHeader(header)) {
            ImGui::TextWrapped("%s", T("These are not installed. Fix the manifest and restart, or run: psxmod "
                                       "validate <path>"));
            for (int i = 0; i < failed; i++) {
                char text[512] = "";
                if (p->failed_package_get(p->user, i, text, sizeof text) == 0) continue;
                // The text is "name\nmessage"; without a line break it is the name alone.
                const char* nl = std::strchr(text, '\n');
                const std::string name = nl != nullptr ? std::string(text, static_cast<size_t>(nl - text)) : std::string(text);
                ImGui::TextColored(im_color(th.warn), "%s", name.c_str());
                if (nl != nullptr) ImGui::TextWrapped("%s", nl + 1);
            }
        }
        ImGui::Separator();
    }
    if (feature_mode(p)) {
        ImGui::RadioButton(T("Features"), &m->mod_page, 0);
        settings_probe_item("page_features", "Features");
        ImGui::SameLine();
        ImGui::RadioButton(T("Installed packages"), &m->mod_page, 1);
        settings_probe_item("page_packages", "Installed packages");
    } else {
        // Written back to the model and not just used for this frame: draw_mod_features returns
        // without drawing when feature_mode is false, so a page left at 0 would stay blank.
        m->mod_page = 1;
    }
    if (m->mod_page == 0)
        draw_mod_features(m, th);
    else
        draw_mod_packages(m, th);
}
