// launcher_setup_pick.cpp - the file picker the setup screens open: the
// desktop's own dialog when the desktop can show one, else a small built-in
// browser kept in g_picker, drawn inside the setup wizard (inline) or in the
// shell's picker modal.
//
// Design notes
//  (1) One pick at a time: a new request replaces an open one, whose
//      callback is then never called. A cancel calls nothing, so the
//      caller's choice stays as it was.
//  (2) The browser lists the folder once when it changes, not every frame.
//      It only reads folder entries; nothing is created, moved or removed.
//  (3) A typed path is taken relative to the folder shown; it is accepted
//      only when it names an existing regular file that passes the filter.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_text.h"
#include "core/launcher_theme.h"
#include "core/native_dialogs.h"
#include "views/launcher_setup_views.h"
#include "views/launcher_views.h"

namespace fs = std::filesystem;

static const char* T(const char* s) { return launcher_i18n_text(s); }

//---- state ------------------------------------------------------------------------------------------------
static constexpr int PICK_MAX_PATTERNS = 12;

struct SetupPickState {
    SetupPickDone done = nullptr;
    int           tag = 0;
    char          patterns[PICK_MAX_PATTERNS][16] = {};
    int           pattern_count = 0;
    char          label[96] = {};
    std::string   listed_dir;                 // the folder the entries belong to, see (2)
    std::vector<std::pair<std::string, bool>> entries;   // name, is a folder
    bool          focus_path = false;         // the path field takes the keyboard on the next frame
};
static SetupPickState s_pick;
static int            s_force_builtin = 0;   // test seam

void setup_pick_force_builtin(int on) { s_force_builtin = on; }

const char* setup_pick_filter(int i) { return i >= 0 && i < s_pick.pattern_count ? s_pick.patterns[i] : nullptr; }
const char* setup_pick_filter_label(void) { return s_pick.label; }

void setup_pick_cancel(void)
{
    g_picker.open = false;
    g_picker.inline_in_wizard = false;
    s_pick.done = nullptr;
}

//---- the request ---------------------------------------------------------------------------------------------
static void open_builtin(const SetupPickRequest& r)
{
    g_picker = LauncherBuiltinPicker{};
    g_picker.open = true;
    g_picker.inline_in_wizard = r.inline_in_wizard;
    g_picker.kind = 0;
    launcher_copy(g_picker.title, !launcher_empty(r.title) ? r.title : "Select file");
    std::error_code ec;
    fs::path start = !launcher_empty(r.start_path) ? fs::path(r.start_path) : fs::current_path(ec);
    if (!launcher_empty(r.start_path) && !fs::is_directory(start, ec)) {
        launcher_copy(g_picker.selected, start.filename().string().c_str());
        start = start.parent_path();
    }
    if (start.empty() || !fs::is_directory(start, ec)) start = fs::current_path(ec);
    launcher_copy(g_picker.dir, start.string().c_str());
    s_pick.listed_dir.clear();
    s_pick.focus_path = true;
}

void setup_pick(LauncherModel* m, const SetupPickRequest& r)
{
    s_pick.done = r.done;
    s_pick.tag = r.tag;
    s_pick.pattern_count = 0;
    for (int i = 0; i < r.pattern_count && r.patterns != nullptr && s_pick.pattern_count < PICK_MAX_PATTERNS; i++)
        if (!launcher_empty(r.patterns[i])) launcher_copy(s_pick.patterns[s_pick.pattern_count++], r.patterns[i]);
    launcher_copy(s_pick.label, r.label != nullptr ? r.label : "");

    if (s_force_builtin == 0 && launcher_native_file_picker_available() != 0) {
        const char* pats[PICK_MAX_PATTERNS];
        for (int i = 0; i < s_pick.pattern_count; i++) pats[i] = s_pick.patterns[i];
        char path[1024];
        const int got = launcher_try_pick_file(r.title, pats, s_pick.pattern_count, r.label, path, sizeof path);
        if (got == 1 && s_pick.done != nullptr) s_pick.done(m, path, s_pick.tag);
        if (got >= 0) return;   // a pick or a cancel; -1 falls back to the browser
    }
    open_builtin(r);
}

//---- the browser ---------------------------------------------------------------------------------------------
static bool accepts(const std::string& name)
{
    if (s_pick.pattern_count == 0) return true;
    const char* pats[PICK_MAX_PATTERNS];
    for (int i = 0; i < s_pick.pattern_count; i++) pats[i] = s_pick.patterns[i];
    return launcher_picker_accepts(name.c_str(), pats, s_pick.pattern_count);
}

static void list_folder(void)
{
    if (s_pick.listed_dir == g_picker.dir) return;
    s_pick.listed_dir = g_picker.dir;
    s_pick.entries.clear();
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(g_picker.dir), ec), end; !ec && it != end; it.increment(ec)) {
        if (s_pick.entries.size() >= 4096) break;   // a huge folder lists its first entries only
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code ec2;
        const bool dir = it->is_directory(ec2);
        if (dir || accepts(name)) s_pick.entries.emplace_back(name, dir);
    }
    std::sort(s_pick.entries.begin(), s_pick.entries.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second : a.first < b.first;
    });
}

static void enter_folder(const fs::path& dir)
{
    std::error_code ec;
    const fs::path canon = fs::weakly_canonical(dir, ec);
    launcher_copy(g_picker.dir, (ec ? dir : canon).string().c_str());
    g_picker.error[0] = '\0';
}

// Accepts the typed or chosen path, see (3); true when the pick is done.
static bool accept_pick(LauncherModel* m)
{
    if (g_picker.selected[0] == '\0') return false;
    fs::path p(g_picker.selected);
    if (p.is_relative()) p = fs::path(g_picker.dir) / p;
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        enter_folder(p);
        g_picker.selected[0] = '\0';
        return false;
    }
    if (!fs::is_regular_file(p, ec)) {
        std::snprintf(g_picker.error, sizeof g_picker.error, T("No file named %s."), p.string().c_str());
        return false;
    }
    if (!accepts(p.filename().string())) {
        std::snprintf(g_picker.error, sizeof g_picker.error, T("%s is not one of the listed file types."),
                      p.filename().string().c_str());
        return false;
    }
    const std::string chosen = fs::weakly_canonical(p, ec).string();
    const SetupPickDone done = s_pick.done;
    const int tag = s_pick.tag;
    setup_pick_cancel();
    if (done != nullptr) done(m, chosen.empty() ? p.string().c_str() : chosen.c_str(), tag);
    return true;
}

void setup_picker_draw_contents(LauncherModel* m, const LauncherTheme& th, bool modal)
{
    if (!g_picker.open) return;
    list_folder();
    ImGui::TextColored(im_color(th.accent), "%s", g_picker.title);
    if (s_pick.label[0] != '\0') ImGui::TextColored(im_color(th.text_muted), "%s", s_pick.label);
    char shown[512];
    elide_left(g_picker.dir, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextUnformatted(shown);

    const float list_h = modal ? 300.0f : 320.0f;
    if (ImGui::BeginChild("##setup_pick_list", ImVec2(0.0f, list_h), ImGuiChildFlags_Border)) {
        if (ImGui::Selectable("..##setup_pick_up")) enter_folder(fs::path(g_picker.dir).parent_path());
        for (size_t i = 0; i < s_pick.entries.size(); i++) {
            const auto& e = s_pick.entries[i];
            char row[300];
            std::snprintf(row, sizeof row, "%s%s##pick%zu", e.first.c_str(), e.second ? "/" : "", i);
            const bool chosen = !e.second && e.first == g_picker.selected;
            if (ImGui::Selectable(row, chosen, ImGuiSelectableFlags_AllowDoubleClick)) {
                if (e.second) {
                    enter_folder(fs::path(g_picker.dir) / e.first);
                    break;   // the entries changed under the loop
                }
                launcher_copy(g_picker.selected, e.first.c_str());
                if (ImGui::IsMouseDoubleClicked(0) && accept_pick(m)) break;
            }
        }
    }
    ImGui::EndChild();

    if (s_pick.focus_path) {
        ImGui::SetKeyboardFocusHere();
        s_pick.focus_path = false;
    }
    ImGui::SetNextItemWidth(-1.0f);
    const bool entered = ImGui::InputTextWithHint("##setup_pick_path", T("File name or path"), g_picker.selected,
                                                  sizeof g_picker.selected, ImGuiInputTextFlags_EnterReturnsTrue);
    if (entered && accept_pick(m)) return;
    if (g_picker.error[0] != '\0') ImGui::TextColored(im_color(th.warn), "%s", g_picker.error);
    ImGui::BeginDisabled(g_picker.selected[0] == '\0');
    const bool open = ImGui::Button(T("Open##setup_pick"), ImVec2(110, 32));
    ImGui::EndDisabled();
    if (open && accept_pick(m)) return;
    ImGui::SameLine();
    if (ImGui::Button(T("Cancel##setup_pick"), ImVec2(110, 32))) setup_pick_cancel();   // see (1)
}
