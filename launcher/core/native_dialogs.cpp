// native_dialogs.cpp - native file pickers over SDL3's file dialogs.
//
// Design notes
//  (1) SDL shows the desktop's dialogs (its portal over D-Bus, else zenity,
//      started from an argument vector, so no shell sees a title or a path)
//      and answers through a callback, possibly on another thread; the
//      caller pumps events until it has answered, as the dialog is modal.
//  (2) A dialog that cannot be shown is not a cancel: the try operations
//      return -1 for it, which sends the views to the built-in browser, and
//      availability is a real probe of the desktop, not a constant.
//  (3) Patterns become one SDL filter: "*.cue" -> "cue"; "*" or "*.*" -> "*".
#include "core/native_dialogs.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/launcher_text.h"
#include "platform/plat_desktop.h"
#include "platform/plat_process.h"

//---- the desktop's dialogs ------------------------------------------------------------------------------------
namespace {

// Shared between sdl_show, which holds it on its stack, and the callback, which may run on another
// thread. The mutex covers result and path; done tells the waiting side that the callback has
// finished with the object. The initial result of 0 stands for a cancel.
struct DialogAnswer {
    SDL_Mutex*        mutex = nullptr;
    std::atomic<bool> done{false};
    int               result = 0;
    std::string       path;
};

// SDL reports three outcomes through files: a null list is an error, a list whose first entry is
// null is a cancel, and otherwise the first entry is the chosen path. A cancel writes nothing and
// leaves result at 0.
void SDLCALL dialog_answered(void* userdata, const char* const* files, int)
{
    DialogAnswer* a = static_cast<DialogAnswer*>(userdata);
    SDL_LockMutex(a->mutex);
    if (files == nullptr) {
        a->result = -1;
        const char* e = SDL_GetError();
        std::fprintf(stderr, "[launcher] file dialog failed: %s\n", e != nullptr && e[0] != '\0' ? e : "unknown error");
    } else if (files[0] != nullptr && files[0][0] != '\0') {
        a->result = 1;
        // Copied into the string because SDL's list is only valid during the callback.
        a->path = files[0];
    }
    SDL_UnlockMutex(a->mutex);
    // Has to be the last access to the answer, after the unlock. Once sdl_show sees done it
    // destroys the mutex and returns, which ends the life of the object. The release store pairs
    // with the acquire load in the waiting loop.
    a->done.store(true, std::memory_order_release);
}

// Joins the extensions with semicolons, the form SDL expects: "*.cue" and "*.bin" give "cue;bin".
// One match-all pattern makes the whole filter "*", whatever else is listed, and so does a list
// with nothing usable in it.
std::string sdl_pattern(const char* const* patterns, int count)
{
    std::string out;
    for (int i = 0; i < count; i++) {
        const char* p = patterns[i];
        if (launcher_empty(p)) continue;
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return "*";
        // A pattern without the leading "*." is taken as a bare extension, so "cue" is passed on
        // as "cue".
        std::string ext = std::strncmp(p, "*.", 2) == 0 ? p + 2 : p;
        if (ext.empty()) continue;
        if (!out.empty()) out += ';';
        out += ext;
    }
    return out.empty() ? "*" : out;
}

// Turns SDL's asynchronous dialog into a blocking call: 1 with the path in out, 0 for a cancel, -1
// when the dialog could not be shown.
int sdl_show(LauncherDialogKind kind, const char* title, const char* start, const char* const* patterns, int count,
             const char* label, char* out, size_t size)
{
    // The dialog may be asked for before the launcher has opened a window, so the video subsystem
    // is started here if needed. It is left running afterwards.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_InitSubSystem(SDL_INIT_VIDEO)) return -1;
    DialogAnswer answer;
    answer.mutex = SDL_CreateMutex();
    if (answer.mutex == nullptr) return -1;
    const std::string pattern = count > 0 && patterns != nullptr ? sdl_pattern(patterns, count) : std::string();
    // The filter points into pattern, and the properties hold only a pointer to the filter. Both
    // are locals of this function and must outlive the dialog, which the waiting loop below
    // ensures.
    SDL_DialogFileFilter filter{label != nullptr && label[0] != '\0' ? label : "Files", pattern.c_str()};
    SDL_PropertiesID props = SDL_CreateProperties();
    // Without patterns no filter is set at all, and the dialog then offers files of every type.
    if (!pattern.empty()) {
        SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, &filter);
        SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, 1);
    }
    if (title != nullptr) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
    if (!launcher_empty(start)) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, start);
    SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, false);
    const SDL_FileDialogType type = kind == LAUNCHER_DIALOG_SAVE     ? SDL_FILEDIALOG_SAVEFILE
                                    : kind == LAUNCHER_DIALOG_FOLDER ? SDL_FILEDIALOG_OPENFOLDER
                                                                     : SDL_FILEDIALOG_OPENFILE;
    // This call can return before the player has chosen anything; the outcome arrives only through
    // dialog_answered.
    SDL_ShowFileDialogWithProperties(type, dialog_answered, &answer, props);
    while (!answer.done.load(std::memory_order_acquire)) {   // see (1)
        SDL_PumpEvents();
        // The short sleep keeps the wait from using a whole processor core while the dialog is
        // open.
        SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    SDL_LockMutex(answer.mutex);
    const int result = answer.result;
    if (result == 1) launcher_copy(out, size, answer.path.c_str());
    SDL_UnlockMutex(answer.mutex);
    SDL_DestroyMutex(answer.mutex);
    return result;
}

int  sdl_available(void) { return plat_desktop_file_dialog_available() ? 1 : 0; }
// SDL may draw the box from a forked copy of the program, which then ends with this thread.
void sdl_warn(const char* title, const char* text)
{
    // The first call's return value is handed back once the box has closed, so the setting is
    // switched on only while the box is up.
    const bool was = plat_forks_end_with_thread(true);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
    plat_forks_end_with_thread(was);
}

const LauncherDialogBackend kSdlBackend = {sdl_available, sdl_show, sdl_warn};
// The backend in use, held as a copy. The operations below reach the desktop through it, so a
// replacement affects all of them.
LauncherDialogBackend s_backend = kSdlBackend;

}  // namespace

// The struct is copied, so the caller's need not outlive the call, but the functions it points to
// must. Null restores the SDL backend.
void launcher_dialogs_set_backend(const LauncherDialogBackend* backend) { s_backend = backend != nullptr ? *backend : kSdlBackend; }

//---- the filter -------------------------------------------------------------------------------------------------
bool launcher_picker_accepts(const char* path, const char* const* patterns, int count)
{
    if (launcher_empty(path)) return false;
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // Picks whichever separator comes last, so both slash styles work, even mixed in one path.
    // When neither occurs this is null and the whole path is the name.
    const char* sep = slash == nullptr || (back != nullptr && back > slash) ? back : slash;
    const char* name = sep != nullptr ? sep + 1 : path;
    // Searched in the name only, so the dot in "disc.v1/game" is not mistaken for an extension.
    // The dot is kept in ext, which is why the comparison below starts at p + 1.
    const char* ext = std::strrchr(name, '.');
    for (int i = 0; i < count; i++) {
        const char* p = patterns[i];
        if (launcher_empty(p)) continue;
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return true;
        // Only the last extension counts and case is ignored: "*.cue" accepts "Game.CUE", but
        // "*.tar.gz" does not accept "a.tar.gz", whose extension is ".gz".
        if (p[0] == '*' && p[1] == '.' && p[2] != '\0' && ext != nullptr && launcher_streq_ci(p + 1, ext)) return true;
    }
    return false;
}

//---- the operations ---------------------------------------------------------------------------------------------
static const char kTypeRefused[] = "That file type is not allowed for this picker.\nPlease choose a file matching the "
                                   "filter (for PlayStation discs, select the .cue sheet).";

int launcher_native_file_picker_available(void) { return s_backend.available != nullptr ? s_backend.available() : 0; }

// The common path of the pickers, which fixes what they promise: buf is empty unless the result is
// 1, and a result of 1 always comes with a non-empty path. The backend must supply show, since it
// is called without a null check, unlike available and warn.
static int show(LauncherDialogKind kind, const char* title, const char* start, const char* const* patterns, int count,
                const char* label, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return -1;
    buf[0] = '\0';
    if (count < 0) count = 0;
    const int r = s_backend.show(kind, title, start, count > 0 ? patterns : nullptr, count, label, buf, size);
    // Clears whatever a backend may have written before it reported a cancel or a failure.
    if (r != 1) buf[0] = '\0';
    if (r == 1 && buf[0] == '\0') return 0;
    return r;
}

// The choice is checked again after the dialog because a desktop dialog may let the player pick a
// file outside the filter. Without patterns there is nothing to check and the result is returned
// as it is.
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* label, char* buf,
                           size_t size)
{
    const char* t = launcher_empty(title) ? "Select file" : title;
    const int r = show(LAUNCHER_DIALOG_OPEN, t, "", patterns, count, label, buf, size);
    if (r != 1 || count <= 0 || patterns == nullptr) return r;
    if (launcher_picker_accepts(buf, patterns, count)) return 1;
    if (s_backend.warn != nullptr) s_backend.warn(t, kTypeRefused);
    buf[0] = '\0';
    // A refused file counts as a cancel, not as -1, so the views do not open the built-in browser
    // after the warning.
    return 0;
}

bool launcher_pick_file(const char* title, const char* const* patterns, int count, const char* label, char* buf,
                        size_t size)
{
    // Folds a cancel and a dialog that could not be shown into false; a caller that must tell them
    // apart needs the try form.
    return launcher_try_pick_file(title, patterns, count, label, buf, size) == 1;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* label,
                                char* buf, size_t size)
{
    return launcher_try_pick_save_file_in(title, nullptr, patterns, count, label, buf, size);
}

int launcher_try_pick_save_file_in(const char* title, const char* start, const char* const* patterns, int count,
                                   const char* label, char* buf, size_t size)
{
    // The chosen name is not run through launcher_picker_accepts, so an extension outside the
    // patterns is returned as typed.
    return show(LAUNCHER_DIALOG_SAVE, launcher_empty(title) ? "Save file" : title, start != nullptr ? start : "",
                patterns, count, label, buf, size);
}

bool launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* label, char* buf,
                             size_t size)
{
    return launcher_try_pick_save_file(title, patterns, count, label, buf, size) == 1;
}

int launcher_try_pick_folder_in(const char* title, const char* start, char* buf, size_t size)
{
    // Only a null title is replaced here; an empty one is passed on, unlike in the file pickers.
    return show(LAUNCHER_DIALOG_FOLDER, title != nullptr ? title : "Select folder", start, nullptr, 0, nullptr, buf, size);
}

int  launcher_try_pick_folder(const char* title, char* buf, size_t size) { return launcher_try_pick_folder_in(title, nullptr, buf, size); }
bool launcher_pick_folder(const char* title, char* buf, size_t size) { return launcher_try_pick_folder(title, buf, size) == 1; }

bool launcher_pick_rom(char* buf, size_t size)
{
    // Passes no patterns, so no filter is shown and no type check follows; any file the player
    // picks is returned.
    return show(LAUNCHER_DIALOG_OPEN, "Select game file", "", nullptr, 0, nullptr, buf, size) == 1;
}

//---- the self-test ----------------------------------------------------------------------------------------------
int launcher_file_picker_selftest(void)
{
    const char* v = std::getenv("MORVEX_UI_PICKER_SELFTEST");
    // Runs only on request: when the variable is unset, empty, "0" or "false" the function returns
    // 0 without opening a dialog, and 1 means the test ran, whatever the player did.
    if (v == nullptr || v[0] == '\0' || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
    std::printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available());
    static char path[4096];
    const int r = show(LAUNCHER_DIALOG_OPEN, "Select game file", "", nullptr, 0, nullptr, path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", r == 1 ? 1 : 0, r == 1 ? path : "");
    // Only a negative result counts as needing the built-in browser; a cancel prints result=0 and
    // "no".
    std::printf("[picker-selftest] builtin_fallback=%s\n", r < 0 ? "yes" : "no");
    std::fflush(stdout);
    return 1;
}
