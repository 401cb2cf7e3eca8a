// command_line.h - what main takes from its command line: the options, the
// path reader that joins an unquoted path with blanks from several
// arguments, the positional BIOS path, the plug-in audit, the choice of the
// title configuration file and the writable-state directory.
//
// Main thread only; the results go into the launch request.
#pragma once

#include <string>

#include "startup/startup.h"

// True when any argument equals "--audit-mod-plugins".
bool host_wants_plugin_audit(int argc, char** argv);
// Runs the plug-in audit over the folders that follow the first
// "--audit-mod-plugins" (up to the next argument that begins with "--"),
// prints its report on stdout and returns the exit code: 0 PASS, 1 FAIL.
int host_run_plugin_audit(int argc, char** argv);

// The path that starts after the option at *index: the longest run of words,
// joined by single blanks, that names an existing file or folder, stopping
// before an argument that begins with "--"; the single next word when no run
// exists. *index moves to the last word used. The text lives in req.joined.
// The option must have a next argument.
const char* read_path_argument(HostLaunchRequest& req, int* index);

// Walks the options into req (the netplay options over req.netplay), then
// reads PSX_HEADLESS and PSX_HIDDEN_WINDOW.
void host_parse_command_line(HostLaunchRequest& req);

// The title configuration file: --game (found beside the executable or
// above it when relative), a regional build's own game.toml, or "game.toml"
// beside the executable or above it. Sets req.config_path (empty when there
// is none) and g_active_config_path; returns HOST_STAGE_CONTINUE, or 1 when a
// regional build lacks its game.toml.
int host_choose_title_config(HostLaunchRequest& req);

// The writable-state directory: --memcard-dir (relative to the executable's
// folder, normalised; the per-card overrides are cleared), else what the
// settings or the title gave, else the executable's folder. With `create`
// the --memcard-dir folder is created with its parents and announced;
// returns 1 when that fails (reported), else HOST_STAGE_CONTINUE.
int host_settle_writable_state(HostLaunchRequest& req, bool create);
