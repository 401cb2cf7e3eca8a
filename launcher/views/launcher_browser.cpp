// launcher_browser.cpp - the launcher's own file browser, used when the
// desktop's dialog cannot run: it lists folders and the files matching the
// request's patterns, and serves open, save (with an overwrite check, or
// none at all for a request that may not replace a file) and folder requests
// inside the launcher window.
//
// Design notes
//  (1) The folder is listed, filtered and sorted afresh every frame; only
//      the texts below survive frames. An error part way through a listing
//      ends it with the entries read so far.
//  (2) The texts are fixed-size. A path that does not fit is never put
//      into a field (a cut path could name another existing file): the
//      browser says "That path is too long." and keeps what it had.
//  (3) Finishing resets the state before the callback runs, so the callback
//      may open another request at once.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "views/launcher_pickers.h"
#include "views/launcher_views.h"

namespace fs = std::filesystem;

static const char* T(const char* s) { return launcher_i18n_text(s); }
static const char  kTooLong[] = "That path is too long.";

// Copies src into a field of size bytes when it fits whole, see (2).
template <size_t N>
static bool set_field(char (&field)[N], const std::string& src)
{
    if (src.size() >= N) return false;
    std::memcpy(field, src.c_str(), src.size() + 1);
    return true;
}

static void set_message(const char* text) { std::snprintf(g_picker.message, sizeof g_picker.message, "%s", text); }

static bool is_folder(const fs::path& p)
{
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

static bool is_regular(const fs::path& p)
{
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

// What a path is when something other than a regular file or a folder is
// there ("a FIFO"), else null; read from its status alone, so a FIFO is
// never opened.
static const char* other_kind(const fs::path& p)
{
    std::error_code ec;
    switch (p.empty() ? fs::file_type::none : fs::status(p, ec).type()) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    default: return nullptr;
    }
}

static std::string cwd_text()
{
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

//---- opening and finishing ---------------------------------------------------------------------------------
void open_builtin_picker(LauncherModel* m, PickRequest req)
{
    g_picker = BuiltinPickerState{};   // a request still open is dropped with its callback uncalled
    BuiltinPickerState& s = g_picker;
    s.open = true;
    s.kind = req.kind;
    s.may_replace = req.may_replace;
    s.inline_in_wizard = req.inline_in_wizard;
    s.patterns = std::move(req.patterns);
    s.filter_name = std::move(req.filter_name);
    s.on_pick = std::move(req.on_pick);
    const char* fallback = s.kind == 2 ? "Select folder" : s.kind == 1 ? "Save file" : "Select file";
    std::snprintf(s.title, sizeof s.title, "%.95s", req.title.empty() ? fallback : req.title.c_str());

    std::string cand;
    bool requested = false;   // the File field shows the request's own file only
    const char* appimage = std::getenv("MORVEX_APPIMAGE_PATH");
    const char* home = std::getenv("HOME");
    const fs::path proposed(req.start_path);   // a save's name to propose, when its folder exists
    if (!req.start_path.empty() && (is_regular(req.start_path) || is_folder(req.start_path))) {
        cand = req.start_path;
        requested = true;
    } else if (s.kind == 1 && proposed.has_filename() && is_folder(proposed.parent_path())) {
        // A save's proposed name: its folder is listed, the name stands in the field.
        if (!set_field(s.selection, req.start_path)) set_message(kTooLong);
        cand = proposed.parent_path().string();
    } else if (s.kind != 1 && m != nullptr && is_regular(m->media_path)) {
        cand = m->media_path;   // its folder; never a save's name: the disc is no file to write over
    } else if (appimage != nullptr && is_folder(fs::path(appimage).parent_path())) {
        cand = fs::path(appimage).parent_path().string();
    } else if (home != nullptr) {
        cand = home;
    } else {
        cand = cwd_text();
    }
    if (is_regular(cand)) {
        std::error_code ec;
        const fs::path full = fs::absolute(cand, ec);
        if (requested && s.kind != 2 && !ec && !set_field(s.selection, full.string())) set_message(kTooLong);
        cand = (ec ? fs::path(cand) : full).parent_path().string();
    }
    if (cand.empty() || !is_folder(cand) || !set_field(s.folder, cand)) {
        if (!set_field(s.folder, cwd_text())) s.folder[0] = '\0';
    }
    s.focus_name = true;
}

void builtin_picker_finish(const char* path)
{
    PickCallback cb = std::move(g_picker.on_pick);
    g_picker = BuiltinPickerState{};   // see (3)
    if (cb) cb(path);
}

//---- matching and listing --------------------------------------------------------------------------------
static std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

static bool name_matches(const std::string& file_name, const std::vector<std::string>& patterns)
{
    if (patterns.empty()) return true;
    const std::string name = lower(file_name);
    for (const std::string& raw : patterns) {
        const std::string p = lower(raw);
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p[0] == '*') {
            const std::string tail = p.substr(1);
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
        } else if (name == p) {
            return true;
        }
    }
    return false;
}

bool builtin_picker_matches(const char* path)
{
    if (path == nullptr) return false;
    return name_matches(fs::path(path).filename().string(), g_picker.patterns);
}

std::vector<PickerEntry> builtin_picker_list(const char* folder, int32_t kind, bool* ok)
{
    std::vector<PickerEntry> out;
    *ok = true;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder != nullptr ? folder : ""), fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        *ok = false;
        return out;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {   // see (1)
        if (ec) break;
        const fs::directory_entry& e = *it;
        std::error_code sec;
        const fs::file_status own = e.symlink_status(sec);
        bool dir = false;
        if (!sec && own.type() != fs::file_type::unknown && own.type() != fs::file_type::symlink) {
            dir = own.type() == fs::file_type::directory;
        } else {
            const fs::file_status followed = e.status(sec);
            if (sec) continue;
            dir = followed.type() == fs::file_type::directory;
        }
        if (kind == 2 && !dir) continue;
        if (!dir && !name_matches(e.path().filename().string(), g_picker.patterns)) continue;
        out.push_back(PickerEntry{e.path().string(), dir});
    }
    std::sort(out.begin(), out.end(), [](const PickerEntry& a, const PickerEntry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return lower(fs::path(a.path).filename().string()) < lower(fs::path(b.path).filename().string());
    });
    return out;
}

//---- drawing -----------------------------------------------------------------------------------------------
static void go_to_folder(const std::string& path)
{
    if (!set_field(g_picker.folder, path)) {
        set_message(kTooLong);
        return;
    }
    g_picker.selection[0] = '\0';
    g_picker.message[0] = '\0';
}

static void accept(const std::string& path, bool own_popup)
{
    if (own_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(path.c_str());
}

void builtin_picker_accept(bool own_popup)
{
    BuiltinPickerState& s = g_picker;
    if (s.kind == 2) {
        if (is_folder(s.folder)) accept(s.folder, own_popup);
        else set_message("Open an existing folder first.");
        return;
    }
    if (s.kind == 1) {
        fs::path target(s.selection);
        if (target.empty() || !target.has_filename()) {
            set_message("Type a file name to save as.");
            return;
        }
        if (!target.is_absolute()) target = fs::path(s.folder) / target;
        fs::path parent = target.parent_path();
        if (parent.empty()) parent = s.folder;
        if (!is_folder(parent)) {
            set_message("That folder does not exist.");
            return;
        }
        std::error_code ec;
        const bool exists = fs::exists(target, ec);
        if (exists && !s.may_replace) {
            std::snprintf(s.message, sizeof s.message, T("%s already exists and is kept as it is. Type a new name."),
                          target.filename().string().c_str());
            return;
        }
        if (!exists || ec || s.overwrite_armed) {
            accept(target.string(), own_popup);
            return;
        }
        s.overwrite_armed = true;
        set_message("That file already exists. Press Overwrite to replace it.");
        return;
    }
    const std::string typed = s.selection;
    if (is_regular(typed) && builtin_picker_matches(typed.c_str())) {
        accept(typed, own_popup);
    } else if (const char* kind = other_kind(typed)) {   // matching by name, but nothing to read
        std::snprintf(s.message, sizeof s.message, T("%s is %s, not a regular file; select a regular file."),
                      fs::path(typed).filename().string().c_str(), kind);
    } else if (!s.filter_name.empty()) {
        std::snprintf(s.message, sizeof s.message, T("Select an existing file matching: %s"), s.filter_name.c_str());
    } else {
        set_message("Select an existing file of the right type.");
    }
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme& th, bool own_popup)
{
    BuiltinPickerState& s = g_picker;
    if (!s.open) return;
    // The title lines
    ImGui::TextColored(im_color(th.accent), "%s", s.title);
    ImGui::TextColored(im_color(th.text_muted), "%s", T("Built-in browser (no desktop file-picker service required)"));
    if (!s.filter_name.empty()) ImGui::TextColored(im_color(th.text_muted), T("Showing: %s"), s.filter_name.c_str());
    ImGui::Dummy(ImVec2(0, 6));
    // The folder row
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(T("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500.0f);
    if (ImGui::InputText("##builtin_picker_directory", s.folder, sizeof s.folder, ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_folder(s.folder)) s.message[0] = '\0';
        else set_message("That folder does not exist or cannot be opened.");
    }
    // Up and Home
    if (ImGui::Button(T("Up"), ImVec2(82, 30))) {
        std::string f = s.folder;
        while (f.size() > 1 && f.back() == '/') f.pop_back();
        const std::string parent = fs::path(f).parent_path().string();
        if (!parent.empty()) go_to_folder(parent);
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Home"), ImVec2(82, 30))) {
        if (const char* home = std::getenv("HOME")) go_to_folder(home);
    }
    // The listing
    bool listed = true;
    const std::vector<PickerEntry> entries = builtin_picker_list(s.folder, s.kind, &listed);
    if (!listed && s.message[0] == '\0') set_message("Unable to open this folder.");
    // The entries
    std::string chosen_folder, chosen_file;
    if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), ImGuiChildFlags_Border)) {
        for (const PickerEntry& e : entries) {
            const std::string name = fs::path(e.path).filename().string();
            const std::string label = (e.is_dir ? std::string("[Folder] ") + name : name) + "##" + e.path;
            const bool selected = !e.is_dir && e.path == s.selection;
            if (ImGui::Selectable(label.c_str(), selected)) (e.is_dir ? chosen_folder : chosen_file) = e.path;
        }
    }
    ImGui::EndChild();
    if (!chosen_folder.empty()) go_to_folder(chosen_folder);
    if (!chosen_file.empty()) {
        if (set_field(s.selection, chosen_file)) s.message[0] = '\0';
        else set_message(kTooLong);
    }
    // The name field
    if (s.kind != 2) {
        ImGui::TextUnformatted(T(s.kind == 1 ? "Save as" : "File"));
        if (s.focus_name) {
            ImGui::SetKeyboardFocusHere();
            s.focus_name = false;
        }
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::InputText("##builtin_picker_selected", s.selection, sizeof s.selection)) s.overwrite_armed = false;
    }
    // The message
    if (s.message[0] != '\0') ImGui::TextColored(im_color(th.warn), "%s", T(s.message));
    ImGui::Dummy(ImVec2(0, 6));
    // Accept and cancel
    const char* accept_label = s.kind == 2                        ? "Use this folder"
                               : s.kind == 1 && s.overwrite_armed ? "Overwrite"
                               : s.kind == 1                      ? "Save here"
                                                                  : "Use selected file";
    const bool pressed_accept = ImGui::Button(T(accept_label), ImVec2(180, 34));
    ImGui::SameLine();
    const bool pressed_cancel = ImGui::Button(T("Cancel"), ImVec2(110, 34));
    if (pressed_accept) {
        builtin_picker_accept(own_popup);
    } else if (pressed_cancel) {
        if (own_popup) ImGui::CloseCurrentPopup();
        builtin_picker_finish(nullptr);
    }
}
