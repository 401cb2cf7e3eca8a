// launcher_glue.cpp - the player-facing warning and the native file prompt.
#include "startup/launcher_glue.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include <SDL3/SDL.h>

#include "platform/plat_process.h"
#include "startup/host_paths.h"

//---- message boxes -----------------------------------------------------------------------------------------
// The message box draws each line as given, centred on the screen: a line
// wider than the screen loses its ends. Lines are wrapped to at most this
// many characters (about 650 pixels in the box's font), fewer on a screen
// too narrow for them; 8 pixels a character is the box font's widest usual
// advance, and three quarters of the screen leaves room for its margins.
static constexpr size_t k_message_columns_max = 100;
static constexpr size_t k_message_columns_min = 40;

static size_t message_columns(void)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return k_message_columns_max;
    SDL_Rect usable{};
    const SDL_DisplayID display = SDL_GetPrimaryDisplay();
    if (display == 0 || !SDL_GetDisplayUsableBounds(display, &usable) || usable.w <= 0) return k_message_columns_max;
    const size_t fit = static_cast<size_t>(usable.w) * 3 / 4 / 8;
    return fit < k_message_columns_min ? k_message_columns_min : fit > k_message_columns_max ? k_message_columns_max : fit;
}

// Characters of UTF-8 text: continuation bytes are not counted.
static bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string launcher_message_wrap(const std::string& text, size_t columns)
{
    if (columns == 0) return text;
    std::string out;
    out.reserve(text.size() + text.size() / columns + 1);
    size_t line_start = 0;
    while (line_start <= text.size()) {
        size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos) line_end = text.size();
        size_t at = line_start;
        for (;;) {
            // Find the byte where the column limit is passed, and the last
            // blank and last path separator before it.
            size_t count = 0, cut = at, blank = std::string::npos, sep = std::string::npos;
            while (cut < line_end) {
                if (!utf8_continuation(text[cut])) {
                    if (count == columns) break;
                    count++;
                    if (text[cut] == ' ') blank = cut;
                    else if (text[cut] == '/' || text[cut] == '\\') sep = cut;
                }
                cut++;
            }
            if (cut >= line_end) {
                out.append(text, at, line_end - at);
                break;
            }
            if (text[cut] == ' ') blank = cut;   // the limit falls on a blank: break there
            if (blank != std::string::npos && blank > at) {
                out.append(text, at, blank - at);
                at = blank + 1;                    // the blank becomes the line break
            } else if (sep != std::string::npos) {
                out.append(text, at, sep + 1 - at);   // a path breaks after a separator
                at = sep + 1;
            } else {
                out.append(text, at, cut - at);
                at = cut;
            }
            out += '\n';
        }
        if (line_end == text.size()) break;
        out += '\n';
        line_start = line_end + 1;
    }
    return out;
}

static void show_message(SDL_MessageBoxFlags kind, const char* title, const char* text)
{
    const char* t = title != nullptr ? title : "";
    const char* m = text != nullptr ? text : "";
    std::fprintf(stderr, "%s: %s\n", t, m);
    std::fflush(stderr);
    if (g_headless || g_hidden_window) return;
    const std::string shown = launcher_message_wrap(m, message_columns());
    // SDL may draw the box from a forked copy of the program: that copy ends
    // with this thread, so a program ended meanwhile takes its box along.
    const bool was = plat_forks_end_with_thread(true);
    SDL_ShowSimpleMessageBox(kind, t, shown.c_str(), nullptr);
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
