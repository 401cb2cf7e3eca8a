// launcher_glue.h - the small launcher-side services start-up needs from the
// first step on: the warnings and notices the player must see before the
// game starts, and the native file prompt for a missing disc or BIOS image.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Writes "<title>: <text>" to the standard error stream and, unless the run
// is headless or its window hidden, shows a modal warning with that title.
void launcher_warning(const char* title, const char* text);
// The same for a notice that is no problem: "<title>: <text>" on the
// standard error stream and, with a window, an information message box.
void launcher_notice(const char* title, const char* text);
// The text of a message box with every line longer than `columns`
// characters (UTF-8 characters, not bytes) broken: at its last blank within
// the limit (the blank becomes the break), else after its last '/' or '\'
// (a long path), else at the limit. Line breaks already there stay; 0
// columns leaves the text as it is. The boxes above show their text so
// wrapped to the screen; the standard error copy stays unwrapped.
std::string launcher_message_wrap(const std::string& text, size_t columns);

// Installs the SDL file prompt as the host's file prompt (host_set_file_prompt).
void host_install_file_prompt(void);

// One SDL filter record made from a filter list: the description and the
// SDL pattern ("cue;bin" for "*.cue;*.bin", "*" for "*.*").
struct HostFileFilter {
    std::string name;
    std::string pattern;
};
// A filter list is a run of NUL-terminated texts (description, pattern, ...)
// ended by an empty text.
std::vector<HostFileFilter> host_file_filters(const char* filters);

// What a file dialog's answer means: -1 when it failed (a null list), 0 for
// a cancel (an empty list, or one empty entry as some back ends give), else
// 1 with *path (when not null) set to the first entry.
int host_file_prompt_choice(const char* const* filelist, std::string* path);

// Shows the platform's file-open dialog and pumps events until it answers.
// True with *out set when the player chose a file; a cancelled dialog, a
// failed one or a platform without a dialog back end answer false.
bool host_sdl_file_prompt(const char* title, const char* filters, std::filesystem::path* out);
