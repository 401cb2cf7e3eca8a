// launcher_glue.cpp - the player-facing warning and the native file prompt.
#include "startup/launcher_glue.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include <SDL3/SDL.h>

#include "platform/plat_process.h"
#include "startup/host_paths.h"

static void show_message(SDL_MessageBoxFlags kind, const char* title, const char* text)
{
    const char* t = title != nullptr ? title : "";
    const char* m = text != nullptr ? text : "";
    std::fprintf(stderr, "%s: %s\n", t, m);
    std::fflush(stderr);
    if (g_headless || g_hidden_window) return;
    // SDL may draw the box from a forked copy of the program: that copy ends
    // with this thread, so a program ended meanwhile takes its box along.
    const bool was = plat_forks_end_with_thread(true);
    SDL_ShowSimpleMessageBox(kind, t, m, nullptr);
    plat_forks_end_with_thread(was);
}

void launcher_warning(const char* title, const char* text) { show_message(SDL_MESSAGEBOX_WARNING, title, text); }
void launcher_notice(const char* title, const char* text) { show_message(SDL_MESSAGEBOX_INFORMATION, title, text); }

//---- filters ---------------------------------------------------------------------------------------------
// "*.cue;*.bin" -> "cue;bin"; any "*" or "*.*" entry makes the whole pattern "*".
static std::string sdl_pattern(const std::string& patterns)
{
    std::string out;
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string p = patterns.substr(start, end - start);
        if (p == "*" || p == "*.*") return "*";
        if (p.rfind("*.", 0) == 0) p = p.substr(2);
        if (!p.empty()) {
            if (!out.empty()) out += ';';
            out += p;
        }
        start = end + 1;
    }
    return out.empty() ? std::string("*") : out;
}

std::vector<HostFileFilter> host_file_filters(const char* filters)
{
    std::vector<HostFileFilter> out;
    if (filters == nullptr) return out;
    const char* s = filters;
    while (*s != '\0') {
        std::string name = s;
        s += name.size() + 1;
        if (*s == '\0') break;   // a description without its pattern ends the list
        std::string pattern = s;
        s += pattern.size() + 1;
        out.push_back({name, sdl_pattern(pattern)});
    }
    return out;
}

//---- the prompt ------------------------------------------------------------------------------------------
// The dialog answers on any thread; the main thread waits for `done`.
struct PromptAnswer {
    std::mutex        mutex;
    std::atomic<bool> done{false};
    bool              chosen = false;
    std::string       path;
    std::string       error;
};

int host_file_prompt_choice(const char* const* filelist, std::string* path)
{
    if (filelist == nullptr) return -1;
    // Some dialog back ends (zenity) answer a cancel with one empty entry
    // rather than an empty list: an empty name is no choice.
    if (filelist[0] == nullptr || filelist[0][0] == '\0') return 0;
    if (path != nullptr) *path = filelist[0];
    return 1;
}

static void prompt_answered(void* userdata, const char* const* filelist, int)
{
    PromptAnswer* a = static_cast<PromptAnswer*>(userdata);
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        const int choice = host_file_prompt_choice(filelist, &a->path);
        if (choice < 0) {
            const char* e = SDL_GetError();
            a->error = e != nullptr && *e != '\0' ? e : "no file dialog is available";
        }
        a->chosen = choice > 0;
    }
    a->done.store(true, std::memory_order_release);
}

bool host_sdl_file_prompt(const char* title, const char* filters, std::filesystem::path* out)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_InitSubSystem(SDL_INIT_VIDEO) && !SDL_WasInit(SDL_INIT_EVENTS) &&
        !SDL_InitSubSystem(SDL_INIT_EVENTS)) {
        std::fprintf(stderr, "vandrosel: cannot show a file prompt: %s\n", SDL_GetError());
        return false;
    }
    const std::vector<HostFileFilter> list = host_file_filters(filters);
    std::vector<SDL_DialogFileFilter> sdl_filters;
    for (const HostFileFilter& f : list) sdl_filters.push_back({f.name.c_str(), f.pattern.c_str()});

    PromptAnswer answer;
    SDL_PropertiesID props = SDL_CreateProperties();
    if (!sdl_filters.empty()) {
        SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, sdl_filters.data());
        SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, static_cast<Sint64>(sdl_filters.size()));
    }
    if (title != nullptr) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
    SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, false);
    SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, prompt_answered, &answer, props);
    // The dialog may answer during event pumping only, so the wait pumps.
    while (!answer.done.load(std::memory_order_acquire)) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    std::lock_guard<std::mutex> lock(answer.mutex);
    if (!answer.error.empty()) {
        std::fprintf(stderr, "vandrosel: file prompt unavailable: %s\n", answer.error.c_str());
        return false;
    }
    if (!answer.chosen) return false;
    *out = std::filesystem::path(answer.path);
    return true;
}

void host_install_file_prompt(void) { host_set_file_prompt(host_sdl_file_prompt); }
