// launcher_links.h - the web addresses the launcher's screens link to. They
// are fixed when the program is built (https only); nothing read from a file
// or a host ever becomes a link.
#pragma once

/// The owner and name of the portable toolchain's release repository, as shown.
inline constexpr const char* LAUNCHER_TOOLCHAIN_REPO_LABEL = "halvesk/halvesk-toolchains";
inline constexpr const char* LAUNCHER_TOOLCHAIN_REPO_URL = "https://github.com/halvesk/halvesk-toolchains";
inline constexpr const char* LAUNCHER_TOOLCHAIN_RELEASES_URL = "https://github.com/halvesk/halvesk-toolchains/releases";
/// The disc dumping tool's project page.
inline constexpr const char* LAUNCHER_REDUMPER_URL = "https://github.com/superg/redumper";
