// regional.h - the regional hand-off beyond what the rest of the program
// calls (psx_host_startup.h): reading the catalog, identifying a disc
// against it, starting another build and remembering the choice.
//
// An installation may hold one build per disc release, described by
// regional-launch.toml in the executable's folder or up to three folders
// above it. Without a catalog all of it is inert. Errors are
// std::runtime_error (or the TOML reader's) inside, caught and printed by
// the entry points startup, picked and handoff. Main thread.
#pragma once

#include <filesystem>
#include <string>

#include "psx_host_startup.h"

namespace VandroselV4::regional {

/// Reads the catalog for this executable (the process's own image, else
/// argv0) into the namespace state; throws on an invalid catalog.
void load(const char* argv0);
/// The same for the executable at self_path.
void load_catalog(const std::filesystem::path& self_path);

/// The first profile the disc at disc (UTF-8) matches: its boot serial, the
/// size and the SHA-256 of its data file, and (require_backend) an existing
/// build. Null when none does or the disc is not a readable ISO 9660 image.
const Profile* identify(const std::string& disc, bool require_backend);

/// Starts the profile's build for the disc (argv only, no shell), detached,
/// and remembers the choice. True when the start failed.
bool spawn(const Profile& profile, const std::string& disc);

/// Writes europe-selection.toml beside the catalog (profile id and disc),
/// replacing it atomically; throws "Cannot save regional selection" or
/// "Cannot commit regional selection".
void remember(const Profile& profile, const std::string& disc);

/// startup for the executable at self_path (startup itself asks the
/// platform which executable runs).
int startup_for(const std::filesystem::path& self_path, int argc, char** argv);

}  // namespace VandroselV4::regional
