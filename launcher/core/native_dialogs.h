// native_dialogs.h - the desktop's own open, save and folder dialogs, the
// file-type check after an open dialog, and the picker self-test.
//
// Results of the try operations: -1 for a missing buffer or a dialog that
// could not be shown (the views then use the built-in browser), 0 when
// nothing was chosen (cancelled, empty, or refused by the filter), 1 with the
// chosen path in the buffer. The other operations answer true only for 1.
// The buffer is emptied first whenever it is given. Dialogs are modal:
// launcher thread only.
#pragma once

#include <cstddef>

/// 1 when the desktop can show native dialogs (its portal or zenity).
int  launcher_native_file_picker_available(void);
bool launcher_pick_rom(char* buf, size_t size);
int  launcher_try_pick_folder(const char* title, char* buf, size_t size);
int  launcher_try_pick_folder_in(const char* title, const char* start, char* buf, size_t size);
bool launcher_pick_folder(const char* title, char* buf, size_t size);
int  launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* label, char* buf,
                            size_t size);
bool launcher_pick_file(const char* title, const char* const* patterns, int count, const char* label, char* buf,
                        size_t size);
int  launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* label,
                                 char* buf, size_t size);
/// The same with a file (its folder and name) the dialog proposes; null or empty: none.
int  launcher_try_pick_save_file_in(const char* title, const char* start, const char* const* patterns, int count,
                                    const char* label, char* buf, size_t size);
bool launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* label, char* buf,
                             size_t size);
/// Runs the self-test when MORVEX_UI_PICKER_SELFTEST asks for it: 1 when it ran.
int  launcher_file_picker_selftest(void);

/// Whether path passes a pattern list ("*", "*.*", "*.ext" by its last extension).
bool launcher_picker_accepts(const char* path, const char* const* patterns, int count);

/// The dialogs underneath; tests replace them.
enum LauncherDialogKind { LAUNCHER_DIALOG_OPEN = 0, LAUNCHER_DIALOG_SAVE, LAUNCHER_DIALOG_FOLDER };
struct LauncherDialogBackend {
    int  (*available)(void);
    /// 1 with the path in out, 0 cancelled or empty, -1 the dialog could not be shown.
    int  (*show)(LauncherDialogKind kind, const char* title, const char* start, const char* const* patterns,
                 int count, const char* label, char* out, size_t size);
    void (*warn)(const char* title, const char* text);
};
void launcher_dialogs_set_backend(const LauncherDialogBackend* backend);   // null: the desktop's
