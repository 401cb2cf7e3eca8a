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
