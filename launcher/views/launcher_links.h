// launcher_links.h - the web addresses the launcher's screens link to. They
// are configuration of the build (CMake cache variables, https only, checked
// when the build is configured); nothing read from a file or a host ever
// becomes a link. An address left empty draws its label as plain text that
// opens nothing, so no build points players at a download place its makers
// have not named.
#pragma once

#include "launcher_links_config.h"

/// The owner and name of the portable toolchain's release repository, as shown.
inline constexpr const char* LAUNCHER_TOOLCHAIN_REPO_LABEL = LAUNCHER_CFG_TOOLCHAIN_REPO_LABEL;
/// The repository's page and its releases page ("" when the build names none).
inline constexpr const char* LAUNCHER_TOOLCHAIN_REPO_URL = LAUNCHER_CFG_TOOLCHAIN_REPO_URL;
inline constexpr const char* LAUNCHER_TOOLCHAIN_RELEASES_URL = LAUNCHER_CFG_TOOLCHAIN_RELEASES_URL;
/// The disc dumping tool's project page.
inline constexpr const char* LAUNCHER_REDUMPER_URL = LAUNCHER_CFG_REDUMPER_URL;
