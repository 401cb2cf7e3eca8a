/*
** host_paths.h -- executable-relative paths and the atomic file write.
**
** Everything the host reads or writes beside the program is found relative
** to the running executable's folder (and, failing that, its parent
** folders), never the current directory.  A path is absolute by the host
** rule when it has a UNC-style server prefix (two separators, then a
** non-separator), a drive letter with a root separator ("C:\", "C:/"), or --
** on this POSIX host -- a leading '/'.  Both '/' and '\' count as separators
** in these tests.  Nothing here caches: the executable's folder is computed
** anew at each call.  Every function may run on any thread.
*/
#ifndef HOST_STARTUP_HOST_PATHS_H
#define HOST_STARTUP_HOST_PATHS_H

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace VandroselV4 {

bool host_path_is_absolute(const std::filesystem::path& p);

/* p made absolute: unchanged when absolute by the host rule, else against the
** current directory.  Never throws; on failure ec is set and the result is
** empty. */
std::filesystem::path host_absolute(const std::filesystem::path& p, std::error_code& ec);

/* The absolute path of p, read relative to base when p is relative.  Not
** normalised; need not exist.  Throws std::filesystem::filesystem_error only
** when base is itself relative and the current directory cannot be read. */
std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& p);

}  // namespace VandroselV4

/* The running executable's folder, never empty: the process's own image
** path, else $APPIMAGE's folder, else argv0's folder, else ".". */
std::filesystem::path exe_dir_from_argv(const char* argv0);

/* Empty for an empty p, else p resolved against the executable's folder. */
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& p);

/* The first folder, from start upwards, under which rel exists (the folder,
** not folder/rel); empty when the root is reached without a match.  A start
** that is not a directory begins at its parent. */
std::filesystem::path find_upward(const std::filesystem::path& start, const std::filesystem::path& rel);

/* The absolute path of an existing file named by text (UTF-8): an absolute
** text as it stands, a relative one beside the executable or in one of its
** parent folders.  The current directory is never searched.  Empty when
** nothing is found or text is null or empty. */
std::filesystem::path resolve_existing_runtime_path(const char* text, const char* argv0);

/* A file prompt the front end installs once it can show one.  filters is a
** run of NUL-terminated texts (description, pattern, ...) ended by an empty
** text.  Returns true with out set when the player chose an existing file. */
typedef bool (*HostFilePromptFn)(const char* title, const char* filters, std::filesystem::path* out);
void host_set_file_prompt(HostFilePromptFn fn);

/* Asks the player for a file.  With no prompt available (a headless or
** hidden-window run, or no front end installed) prints how to supply the
** file with option on the command line and returns false; a cancelled
** prompt also returns false, leaving out unchanged. */
bool pick_runtime_file(const char* title, const char* filters, std::filesystem::path* out,
                       const char* option);

/* The run has no window to prompt from (set by the command line). */
extern bool g_headless;
extern bool g_hidden_window;

namespace psx {

/* Replaces dest with exactly bytes: writes "<dest>.<pid>.tmp" beside it,
** then moves it into place durably.  The previous file stays intact until
** the move succeeds and no temporary is left behind on failure.  A dest that
** is a symbolic link stays one: the file it leads to is replaced, in that
** file's folder.  An existing file keeps its permission bits.  Temporaries
** of this name that a killed writer left beside the file are removed first
** (only names of that form, only there, only those of processes no longer
** running).  On failure *err (when err is not null) is "destination has no
** filename", "destination's symbolic link could not be followed" (a loop),
** "destination could not be inspected" (the system refused to look at it),
** "destination is not a regular file" (a FIFO or a device, never replaced),
** "temporary write failed" or "atomic replace failed", the last three followed
** by the system's reason in brackets ("temporary write failed (Read-only
** file system)") when it gave one; it is untouched on
** success.  The destination's folder is not created. */
bool atomic_write_file(const std::filesystem::path& dest, std::string_view bytes, std::string* err);

}  // namespace psx

#endif
