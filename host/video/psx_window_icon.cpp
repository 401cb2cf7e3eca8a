// psx_window_icon.cpp - the game window's icon, a PNG beside the executable.
#include "video/psx_window_icon.h"

#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_video.h>

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "startup/host_paths.h"
#include "video/image_file.h"

namespace fs = std::filesystem;

//---- state ----------------------------------------------------------------------------------------------
struct IconSearch {
    // Kept apart from path because an empty path is also a finished result; without it a missing
    // icon would be searched for on each call.
    bool        resolved = false;
    std::string path;   // "" when none was found
};
static IconSearch s_icon;

void psx_window_icon_reset(void) { s_icon = IconSearch{}; }

// Works without the cache, so it can be called for different folders. An empty base means the
// current directory.
std::string psx_window_icon_search(const std::string& base)
{
    const fs::path b(base.empty() ? "." : base);
    const fs::path candidates[3] = {b / "assets" / "vandrosel.png", b / "vandrosel.png",
                                    b / ".." / "assets" / "vandrosel.png"};
    for (const fs::path& c : candidates) {
        // With an error code the test returns false instead of throwing, so an unreadable
        // candidate just passes the turn to the next.
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    return std::string();
}

std::string psx_window_icon_path(const char* argv0)
{
    // Once resolved, argv0 is ignored until psx_window_icon_reset.
    if (!s_icon.resolved) {
        s_icon.path = psx_window_icon_search(exe_dir_from_argv(argv0).string());
        s_icon.resolved = true;
    }
    return s_icon.path;
}

int psx_apply_window_icon(SDL_Window* window, const char* argv0)
{
    if (window == nullptr) return 0;
    const std::string path = psx_window_icon_path(argv0);
    if (path.empty()) return 0;
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (!host_image_load_rgba(path, &px, &w, &h, nullptr)) return 0;
    int ok = 0;
    // The surface borrows the pixels of px without copying them, so px must outlive it; a row is w
    // * 4 bytes.
    SDL_Surface* s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, px.data(), w * 4);
    if (s != nullptr) {
        ok = SDL_SetWindowIcon(window, s) ? 1 : 0;
        SDL_DestroySurface(s);
    }
    return ok;
}
