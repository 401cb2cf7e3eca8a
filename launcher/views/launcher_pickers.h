// launcher_pickers.h - file and folder requests of the launcher's screens:
// one request record, one entry point that tries the desktop's dialog and
// falls back to the built-in browser, the ready-made disc request, and the
// built-in browser itself. Launcher thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

/// Receives the chosen path (valid during the call only), or null when the player cancelled.
using PickCallback = std::function<void(const char*)>;

struct PickRequest {
    int32_t                  kind = 0;            // 0 open a file, 1 save to a file, 2 choose a folder
    std::string              title;               // empty: the kind's default
    std::vector<std::string> patterns;            // "*.zip"; empty: every file
    std::string              filter_name;         // shown by the dialog; may be empty
    std::string              start_path;          // an existing file or folder, or for a save the file name to
                                                  // propose in an existing folder; may be empty
    bool                     may_replace = true;  // a save may choose an existing file (after "Overwrite")
    bool                     inline_in_wizard = false;
    PickCallback             on_pick;             // may be empty
};

/// The built-in browser's state; open is its first member (its first byte
/// is non-zero while it is open).
struct BuiltinPickerState {
    bool                     open = false;
    bool                     inline_in_wizard = false;
    bool                     focus_name = false;
    int32_t                  kind = 0;
    char                     title[96] = "Select file";
    char                     folder[1024] = {};
    char                     selection[1024] = {};
    char                     message[256] = {};
    bool                     overwrite_armed = false;
    bool                     may_replace = true;
    std::vector<std::string> patterns;
    std::string              filter_name;
    PickCallback             on_pick;
};
extern BuiltinPickerState g_picker;

/// The path a desktop dialog answered (511 bytes at most).
extern char g_pick_buf[512];
/// Set once a desktop dialog could not run; never cleared while the launcher runs.
extern bool g_native_picker_failed;

void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* filter_name,
                  PickCallback on_pick);
void ui_pick_folder(LauncherModel* model, const char* title, PickCallback on_pick);
/// The disc-image request (not sent); title never null, patterns may hold nulls.
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* filter_name, bool inline_in_wizard);
/// The same request, loading the chosen file as the game, sent through ui_pick.
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* filter_name, bool inline_in_wizard);

//---- the built-in browser ----------------------------------------------------------------------------------
/// Opens the browser for the request, replacing one still open (whose callback is dropped uncalled).
void open_builtin_picker(LauncherModel* model, PickRequest request);
/// The browser's body for one frame; own_popup: drawn in its own modal, which accept and cancel close.
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool own_popup);
/// Closes the browser, then calls the request's callback with path (or null).
void builtin_picker_finish(const char* path);
/// The accept button's action (own_popup: close the browser's modal first).
void builtin_picker_accept(bool own_popup);
/// Whether the file name of path matches the open request's patterns.
bool builtin_picker_matches(const char* path);

/// One listed entry of the browser.
struct PickerEntry {
    std::string path;
    bool        is_dir = false;
};
/// The browser's listing of folder for kind with patterns, sorted; ok false
/// when the folder could not be opened (a folder not permitted to read lists empty, ok).
std::vector<PickerEntry> builtin_picker_list(const char* folder, int32_t kind, bool* ok);
