// disc_choice.cpp - path operations of the disc choice.
#include "startup/disc_choice.h"

#include <string>

#include "disc/disc_path.h"
#include "startup/host_paths.h"
#include "startup/host_settings.h"   // uppercase_ascii

namespace fs = std::filesystem;

fs::path normalize_disc_path_for_launch(const fs::path& path)
{
    if (path.empty()) return {};
    return VandroselV4::resolve_disc_path(path).mount_path;
}

fs::path resolve_persisted_disc_path(const fs::path& remembered, const fs::path& base)
{
    if (remembered.empty()) return {};
    return normalize_disc_path_for_launch(VandroselV4::host_resolve(base, remembered));
}

static std::string upper_stem(const fs::path& p) { return uppercase_ascii(p.stem().string()); }

int32_t roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& path)
{
    if (path.empty()) return -1;
    const std::string stem = upper_stem(path);
    for (size_t i = 0; i < roster.size(); i++)
        if (upper_stem(roster[i]) == stem) return static_cast<int32_t>(i);
    return -1;
}

fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int32_t number, const fs::path& current)
{
    if (roster.size() <= 1 || number < 1 || static_cast<size_t>(number) > roster.size()) return current;
    const fs::path& entry = roster[static_cast<size_t>(number) - 1];
    if (current.empty()) return entry;
    return upper_stem(current) == upper_stem(entry) ? current : entry;
}
