// launcher_lobby_mods.cpp - the lobby's mods: the "Lobby Mods" modal where
// the host picks the features everyone runs and guests see the host's plan,
// the "Mod files needed" popup that asks each player for the files the
// room's mods need from their own copies of other games, and the readable
// labels of a seat's missing-file list.
//
// Downloads from the host are offered only where the host's netplay layer
// says it supports them; a transport that installs a mod must hand it to
// the mod provider's checked install, after the player confirmed. Where it
// does not, each plan row's arrow is dim and says so.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "views/launcher_mod_views.h"
#include "views/launcher_netplay.h"
#include "views/launcher_pickers.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

// Draws two modals for a netplay lobby, re-reading their data each frame through the C callback
// tables of the mod provider and the netplay layer. Both follow one pattern: a flag kept outside
// ImGui says whether the modal is wanted, an open file picker hides it without clearing that flag,
// and dismissing it clears the flag so the next frame does not reopen it. The files popup is
// raised by a key built from the missing files. The mods modal shows either an editable host list
// or a guest plan whose rows start downloads by offer index, and prints m->mod_message beneath
// both.
static const char* T(const char* s) { return launcher_i18n_text(s); }

// Kept apart from ImGui's own popup state so the popup can be closed while the file picker is up
// and return afterwards. lobby_files_note_key sets it, and clears it once nothing is missing;
// Later, the title bar's close button and lobby_files_later clear it too.
static bool s_lobby_files_open;   // the "Mod files needed" popup is set to open

//---- labels ---------------------------------------------------------------------------------------------------
std::string lobby_files_labels(const LauncherModel* m, const char* list)
{
    if (list == nullptr || list[0] == '\0') return std::string();
    // Without launcher info there is no provider to ask, and each item then falls through to its
    // raw "package/feature" text.
    const MorvexLauncherCModProvider* p = m->have_info ? m->info.mod_provider : nullptr;
    std::vector<std::string> taken;
    // A linear search drops repeated labels, so two features that need the same file name it once,
    // in first-seen order.
    auto take = [&](const std::string& label) {
        for (const std::string& t : taken)
            if (t == label) return;
        taken.push_back(label);
    };
    const char* at = list;
    while (*at != '\0') {
        const char* end = std::strchr(at, ';');
        const size_t len = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
        const std::string item(at, len);
        // The position moves past the item and its separator before any check can skip the item;
        // otherwise a malformed entry would be read again forever. For "a/x;;b" the loop sees
        // "a/x", then an empty item and "b", and drops the last two.
        at += len;
        if (*at == ';') at++;
        const size_t slash = item.find('/');
        if (item.empty() || slash == std::string::npos) continue;
        // Splits at the first slash, so any later slash stays in the feature id: "a/x/y" gives
        // package "a" and feature "x/y".
        const std::string pkg = item.substr(0, slash), feature = item.substr(slash + 1);
        bool any = false;
        if (p != nullptr && p->feature_resource_count != nullptr && p->feature_resource_get != nullptr) {
            const int n = p->feature_resource_count(p->user, pkg.c_str(), feature.c_str());
            for (int i = 0; i < n; i++) {
                MorvexLauncherCModResource r{};
                // A resource that cannot be read or is optional adds no label and does not set
                // any, so a feature with only such resources still reaches the fallback below.
                if (p->feature_resource_get(p->user, pkg.c_str(), feature.c_str(), i, &r) == 0 || r.required == 0)
                    continue;
                // The label is a fixed-size array filled by the provider; forcing the last byte to
                // zero bounds the string construction that follows.
                r.label[sizeof r.label - 1] = '\0';
                take(r.label);
                any = true;
            }
        }
        // With no required resource to name, the raw item is shown, so the seat's entry does not
        // vanish from the text.
        if (!any) take(item);
    }
    std::string out;
    for (const std::string& t : taken) {
        if (!out.empty()) out += ", ";
        out += t;
    }
    return out;
}

//---- "Mod files needed" -------------------------------------------------------------------------------------------
bool lobby_files_note_key(const std::string& key)
{
    if (key != s_lobby_files_seen) {
        // Only a key longer than the last one opens the popup. Going from "" to "ab/c;" opens it;
        // after Later the same key leaves it closed, and "ab/c;ab/d;" opens it again. Choosing a
        // file shortens the key, which leaves the flag as it was.
        if (key.size() > s_lobby_files_seen.size()) s_lobby_files_open = true;
        s_lobby_files_seen = key;
    }
    // Runs even when the key has not changed, so the popup cannot stay wanted with no files left
    // to ask for.
    if (key.empty()) s_lobby_files_open = false;
    return s_lobby_files_open;
}

// Puts the popup off without touching the remembered key, so the same missing files do not raise
// it again on the next frame.
void lobby_files_later(void) { s_lobby_files_open = false; }

// Meant to run every frame: the key is refreshed before the popup is begun, which is how a newly
// missing file opens it and a completed list closes it. Nothing happens unless cb is the callback
// table the model currently yields.
void draw_lobby_mod_files_popup(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb,
                                bool is_host)
{
    if (cb == nullptr || cb != np_callbacks(m)) return;
    LobbyMissingFile files[16];
    // The array bounds the request, so at most 16 files take part in the key and the rows.
    const int n = lobby_local_missing_files(m, cb, files, 16);
    std::string key;
    // Package "a", feature "b" and resource "c" add "ab/c;" to the key, so its length grows with
    // each missing file.
    for (int i = 0; i < n; i++) key += files[i].package_id + files[i].feature_id + "/" + files[i].resource.id + ";";
    lobby_files_note_key(key);
    const char* title = "Mod files needed";
    // While the picker is open the popup is not wanted, but the flag stays set, so it comes back
    // when the picker closes.
    const bool want = s_lobby_files_open && !g_picker.open;
    if (want && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    bool open = true;
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The title bar's close button makes BeginPopupModal return false with open cleared.
        // Treating that like Later keeps the next frame from opening the popup again.
        if (!open) s_lobby_files_open = false;
        return;
    }
    // The popup is still open in ImGui but no longer wanted, because the picker came up or the
    // list emptied. Begin returned true, so EndPopup is still owed before leaving.
    if (!want) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    np_text_wrapped(th.text, 520, "%s",
                    is_host ? T("Mods enabled for this lobby use files from your own copy of other games. Select them "
                                "before you start the match.")
                            : T("The host enabled mods that use files from your own copy of other games. Select them "
                                "so the match can start."));
    const MorvexLauncherCModProvider* p = m->info.mod_provider;
    for (int i = 0; i < n; i++) {
        const LobbyMissingFile& f = files[i];
        // The buttons in all rows share the same few labels, so the combined ids give each row its
        // own ImGui identity.
        ImGui::PushID((f.package_id + f.feature_id + f.resource.id).c_str());
        ImGui::Separator();
        np_text(th.text, "%s", f.resource.label);
        ImGui::SameLine();
        np_text(th.text_muted, "(%s)", f.package_name.c_str());
        if (f.resource.description[0] != '\0') np_text_wrapped(th.text_muted, 520, "%s", f.resource.description);
        np_text_wrapped(th.warn, 520, "%s", f.resource.status[0] != '\0' ? f.resource.status : "Not selected");
        if (np_button(f.resource.path[0] != '\0' ? T("Change file") : T("Select file"), 140, 30) &&
            p->feature_resource_set_path != nullptr) {
            // The ids are copied into strings that the callback captures by value, since files is
            // a local array and the picker's answer may come after this frame.
            const std::string pkg = f.package_id, feature = f.feature_id, res = f.resource.id;
            ui_pick_file(m, f.resource.label, {}, f.resource.file_description, [p, pkg, feature, res](const char* path) {
                // A null path leaves the resource as it was.
                if (path != nullptr) p->feature_resource_set_path(p->user, pkg.c_str(), feature.c_str(), res.c_str(), path);
            });
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    if (np_button(T("Later"), 120, 32)) {
        s_lobby_files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

//---- "Lobby Mods" ---------------------------------------------------------------------------------------------
void lobby_plan_row_text(const MorvexLauncherCNetplayModOffer& e, int progress, char* out, size_t size)
{
    const char* sep = "";
    const char* why = "";
    // One reason is shown, by priority: a failed download hides the local note, and a note hides
    // the plain "not installed".
    if (progress == -2) {
        sep = "  — ";
        why = "download failed";
    } else if (e.local_note[0] != '\0') {
        sep = "  — ";
        why = e.local_note;
    } else if (e.installed == 0) {
        sep = "  — ";
        why = "not installed";
    }
    // Version "1.2" of a mod that is not installed, with no note and no failure, reads "1.2  — not
    // installed"; an installed one without a note is just "1.2". Longer text is cut to size.
    std::snprintf(out, size, "%s%s%s%s", e.version, sep, why, e.builtin != 0 ? "  [built-in]" : "");
}

const char* lobby_download_label(int unavailable) { return unavailable == 1 ? "Download" : "Download All"; }

// An enabled feature's options, indented under its row.
static void draw_host_feature_options(LauncherModel* m, const MorvexLauncherCModProvider* p,
                                      const MorvexLauncherCModFeature& f)
{
    // Reads enabled from the caller's copy, which draw_host_mods updates after a successful
    // switch, so the options appear in the same frame.
    if (f.enabled == 0 || f.option_count <= 0 || p->feature_option_get == nullptr) return;
    ImGui::Indent(24);
    for (int k = 0; k < f.option_count; k++) {
        MorvexLauncherCModOption o{};
        if (p->feature_option_get(p->user, f.package_id, f.id, k, &o) == 0) continue;
        draw_mod_feature_option(m, f, o);
    }
    ImGui::Unindent(24);
}

// The features the provider lists, in its order; a switch goes to the
// provider at once and is announced to the room, and a feature switched on
// asks for the files it needs from the player's own games.
static void draw_host_mods(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCModProvider* p,
                           const MorvexLauncherCNetplayCallbacks* cb)
{
    np_text_wrapped(th.text_muted, 520, "%s", T("Everyone in this lobby runs the mods you pick here."));
    int enabled = 0;
    if (ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), ImGuiChildFlags_Border)) {
        const int n = p->feature_count != nullptr ? p->feature_count(p->user) : 0;
        for (int i = 0; i < n && p->feature_get != nullptr; i++) {
            MorvexLauncherCModFeature f{};
            // Skipped features leave before PushID, which keeps it paired with the PopID at the
            // end of the row.
            if (p->feature_get(p->user, i, &f) == 0 || launcher_mod_feature_listed(p, &f) == 0) continue;
            ImGui::PushID(i);
            // The checkbox flips this copy only. If the provider refuses the change, f.enabled
            // keeps its old value and the next frame draws the box from the provider again.
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##en", &on) && p->feature_enable != nullptr) {
                if (p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0) != 0) {
                    // f was fetched before the switch, so it is updated by hand; the count and the
                    // options below depend on it.
                    f.enabled = on ? 1 : 0;
                    // The room is told only after the provider has accepted the change, and before
                    // the player is asked for files.
                    if (cb->mod_offer_changed != nullptr) cb->mod_offer_changed(cb->user);
                    if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
                } else {
                    mod_note_error(m);
                }
            }
            if (f.enabled != 0) enabled++;
            if (f.has_diagnostic != 0) {
                ImGui::SameLine();
                np_text(th.warn, "%s", "!");
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
            }
            ImGui::SameLine();
            np_text(th.text, "%s", f.name);
            if (f.package_name[0] != '\0' || f.package_version[0] != '\0') {
                ImGui::SameLine();
                np_text(th.text_muted, "(%s %s)", f.package_name[0] != '\0' ? f.package_name : f.package_id,
                        f.package_version);
            }
            draw_host_feature_options(m, p, f);
            ImGui::Separator();
            ImGui::PopID();
        }
    }
    // EndChild must be called whatever BeginChild returned, unlike EndPopup, which is owed only
    // after a true result.
    ImGui::EndChild();
    if (enabled == 0)
        np_text(th.text_muted, "%s",
                launcher_mod_listed_feature_count(p) > 0 ? T("No mods enabled — vanilla match.")
                                                         : T("No mod features installed."));
}

// A download arrow in the square of the given side whose top left is at.
static void draw_get_arrow(ImVec2 at, float side, ImU32 ink)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // With side 20 at the origin, the centre is x 10 and the shaft runs from y 4 to 13.2. The head
    // spans x 4.4 to 15.6 at y 10.4 and ends at y 16, so the shaft overlaps it without a gap.
    const float cx = at.x + side * 0.5f, top = at.y + side * 0.2f, tip = at.y + side * 0.8f, half = side * 0.28f;
    dl->AddLine(ImVec2(cx, top), ImVec2(cx, tip - half * 0.5f), ink, 2.0f);
    dl->AddTriangleFilled(ImVec2(cx - half, tip - half), ImVec2(cx + half, tip - half), ImVec2(cx, tip), ink);
}

// The square at a plan row's right edge: the entry's download progress, or
// the arrow that fetches it from the host. Without the host's downloads the
// arrow is dim and says that this build cannot fetch the mod.
static void draw_plan_row_get(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb,
                              const MorvexLauncherCNetplayModOffer& e, int index, int progress, bool downloads)
{
    const float side = ImGui::GetTextLineHeight() + 4.0f;
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x - side;
    // The cursor is only ever moved to the right; when the row's text already reaches past this
    // point, the square follows the text instead of covering it.
    if (ImGui::GetCursorPosX() < right) ImGui::SetCursorPosX(right);
    char id[24], tip[320];
    std::snprintf(id, sizeof id, "get:%d", index);
    // 0 to 99 means a download is running, and the early return leaves no button to press during
    // it. Other values, such as -1 or the failure value -2, go on to the arrow.
    if (progress >= 0 && progress <= 99) {
        ImGui::ProgressBar(static_cast<float>(progress) / 100.0f, ImVec2(side, side), "");
        std::snprintf(tip, sizeof tip, T("Downloading… %d%%"), progress);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
        settings_probe_item(id, "progress", true, tip);
        return;
    }
    // Taken before the item is submitted, because the item moves the cursor; the arrow is then
    // painted over the square that item occupied.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (!downloads) {
        // Reserves the same square as the button, so the tooltip still works on hover but there is
        // nothing to click.
        ImGui::Dummy(ImVec2(side, side));
        draw_get_arrow(at, side, im_u32(th.text_muted, 0.4f));
        std::snprintf(tip, sizeof tip, T("%s %s cannot be downloaded from the host in this build"), e.name, e.version);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
        settings_probe_item(id, "arrow", false, tip);
        return;
    }
    // The label is hidden and the same for each row; the caller's PushID tells the buttons apart.
    const bool pressed = np_button("##get", side, side);
    draw_get_arrow(at, side, im_u32(th.text));
    if (e.installed != 0)
        std::snprintf(tip, sizeof tip,
                      T("Get %s %s from the host again (replaces your copy — use this if the mod is not working)"),
                      e.name, e.version);
    else
        std::snprintf(tip, sizeof tip, T("Download %s %s from the host"), e.name, e.version);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    settings_probe_item(id, "arrow", true, tip);
    if (!pressed) return;
    // An absent callback counts as -1 and ends in the "could not start" message. Success clears
    // the previous message, and -2 has its own text because a download is already running.
    const int r = cb->mod_download != nullptr ? cb->mod_download(cb->user, index) : -1;
    if (r == 0)
        m->mod_message[0] = '\0';
    else if (r == -2)
        std::snprintf(m->mod_message, sizeof m->mod_message, T("Already downloading — let it finish, then get %s."),
                      e.name);
    else
        std::snprintf(m->mod_message, sizeof m->mod_message, T("Could not start the download for %s."), e.name);
}

static void draw_guest_plan(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCModProvider* p,
                            const MorvexLauncherCNetplayCallbacks* cb)
{
    np_text_wrapped(th.text_muted, 520, "%s",
                    T("The host picks this lobby's mods. You will run this set when the match starts."));
    const int count = cb->mod_offer_count != nullptr ? cb->mod_offer_count(cb->user) : 0;
    const int unavailable = cb->missing_mod_count != nullptr ? cb->missing_mod_count(cb->user) : 0;
    const int overall = cb->mod_transfer_progress != nullptr ? cb->mod_transfer_progress(cb->user) : -1;
    const bool downloads = cb->mod_transfer_available != nullptr && cb->mod_transfer_available(cb->user) != 0;
    bool other_image = false;
    int rows = 0;
    if (ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), ImGuiChildFlags_Border)) {
        for (int i = 0; i < count && cb->mod_offer_get != nullptr; i++) {
            MorvexLauncherCNetplayModOffer e{};
            if (cb->mod_offer_get(cb->user, i, &e) == 0) continue;
            // The entry's text arrays were filled across the callback boundary, so each gets a
            // terminator before it is searched or printed.
            e.local_note[sizeof e.local_note - 1] = e.name[sizeof e.name - 1] = e.version[sizeof e.version - 1] = '\0';
            e.details[sizeof e.details - 1] = e.package_id[sizeof e.package_id - 1] = '\0';
            // Only installed entries can be hidden. One that is not installed stays visible, since
            // the guest has to know what is holding up the match.
            if (e.installed != 0 && launcher_mod_package_listed(p, e.package_id) == 0) continue;   // kept out of sight
            rows++;
            // The note's wording is the signal here: "image" in the note of an entry that is not
            // installed turns on the disc image warning below the list.
            if (e.installed == 0 && std::strstr(e.local_note, "image") != nullptr) other_image = true;
            ImGui::PushID(i);
            // Uses the offer index i, not the count of visible rows, because hidden entries still
            // take up an index; the download call takes the same i.
            const int progress = cb->mod_download_state != nullptr ? cb->mod_download_state(cb->user, i) : -1;
            np_text(e.installed != 0 ? th.ok : th.warn, "%s", e.installed != 0 ? "OK" : "--");
            ImGui::SameLine();
            np_text(th.text, "%s", e.name);
            ImGui::SameLine();
            char muted[256];
            lobby_plan_row_text(e, progress, muted, sizeof muted);
            np_text(th.text_muted, "%s", muted);
            draw_plan_row_get(m, th, cb, e, i, progress, downloads);
            const char* line = e.details;
            while (*line != '\0') {
                const char* end = std::strchr(line, '\n');
                // The details are not copied per line; the length limits what is printed, so
                // "A\nB" gives two rows.
                const int len = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
                ImGui::Indent(24);
                np_text_wrapped(th.text_muted, 460, "host runs: %.*s", len, line);
                ImGui::Unindent(24);
                line += len;
                // Stepping over the newline is what lets the loop pass an empty line, where len is
                // 0.
                if (*line == '\n') line++;
            }
            ImGui::Separator();
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    if (rows == 0) np_text(th.text_muted, "%s", T("The host has not enabled any mods — vanilla match."));
    // This count comes from the netplay layer and not from the rows drawn above, so the warning
    // does not depend on what the list shows.
    if (unavailable > 0) {
        np_text_wrapped(th.warn, 520, "%d mod(s) unavailable. The match cannot start until they are.", unavailable);
        if (other_image)
            np_text_wrapped(th.warn, 520, "%s",
                            T("One or more mods target a different dump of this game than yours. Downloading will not "
                              "help — the host and you need the same disc image."));
        if (downloads) {
            np_text_wrapped(th.text_muted, 520,
                            "Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                            "fetches just that one. Downloading runs the host's code on your machine — only accept "
                            "mods from a host you trust.",
                            unavailable);
            // A running transfer replaces the start button with its progress and Cancel, so a
            // second one cannot be started from here.
            if (overall >= 0 && overall <= 99) {
                ImGui::ProgressBar(static_cast<float>(overall) / 100.0f, ImVec2(320, 0));
                ImGui::SameLine();
                if (np_button(T("Cancel"), 100, 0) && cb->mod_transfer_cancel != nullptr) cb->mod_transfer_cancel(cb->user);
            } else if (np_button(lobby_download_label(unavailable), 200, 32)) {
                // An absent callback is reported just like a refused start, so the press does not
                // go unanswered.
                if (cb->mod_transfer_start == nullptr || cb->mod_transfer_start(cb->user) != 0)
                    std::snprintf(m->mod_message, sizeof m->mod_message, "%s",
                                  T("The download did not start. Leave and re-join to be offered these mods, or "
                                    "install them yourself."));
            }
        } else {
            np_text_wrapped(th.text_muted, 520, "%s",
                            T("This build cannot download mods from the host yet. Install them yourself to play. You "
                              "can stay in the lobby — the match simply will not start until every player has them."));
        }
        char err[256] = {};
        if (cb->mod_transfer_error != nullptr && cb->mod_transfer_error(cb->user, err, sizeof err) != 0) {
            err[sizeof err - 1] = '\0';
            // An error reported without any text prints nothing.
            if (err[0] != '\0') np_text(th.warn, "Transfer failed: %s", err);
        }
    } else if (rows > 0) {
        np_text(th.ok, "%s", T("You have every mod this lobby needs."));
    }
}

void draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    const MorvexLauncherCModProvider* p = m->have_info ? m->info.mod_provider : nullptr;
    if (cb == nullptr || p == nullptr) return;
    const char* title = "Lobby Mods";
    // Same rule as the files popup: the picker hides the modal, and np_lobby_mods_open brings it
    // back.
    const bool want = m->np_lobby_mods_open && !g_picker.open;
    if (want && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    bool open = true;
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) m->np_lobby_mods_open = false;
        return;
    }
    if (!want) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // Asked again each frame, so the view follows a change of host; without the callback the
    // player gets the guest view.
    if (cb->is_host != nullptr && cb->is_host(cb->user) != 0)
        draw_host_mods(m, th, p, cb);
    else
        draw_guest_plan(m, th, p, cb);
    if (m->mod_message[0] != '\0') np_text_wrapped(th.warn, 520, "%s", m->mod_message);
    if (np_button(T("Close"), 120, 32)) {
        // Closing the popup alone would not be enough: with the flag still set, the next frame
        // would open it again.
        m->np_lobby_mods_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
