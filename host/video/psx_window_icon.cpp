// psx_window_icon.cpp - the game window's icon, decoded with stb_image.
#include "video/psx_window_icon.h"

#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_video.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "startup/host_paths.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

//---- state ----------------------------------------------------------------------------------------------
struct IconSearch {
    bool        resolved = false;
    std::string path;   // "" when none was found
};
static IconSearch s_icon;

void psx_window_icon_reset(void) { s_icon = IconSearch{}; }

std::string psx_window_icon_search(const std::string& base)
{
    const fs::path b(base.empty() ? "." : base);
    const fs::path candidates[3] = {b / "assets" / "vandrosel.png", b / "vandrosel.png",
                                    b / ".." / "assets" / "vandrosel.png"};
    for (const fs::path& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    return std::string();
}

std::string psx_window_icon_path(const char* argv0)
{
    if (!s_icon.resolved) {
        s_icon.path = psx_window_icon_search(exe_dir_from_argv(argv0).string());
        s_icon.resolved = true;
    }
    return s_icon.path;
}

// The whole file, or empty when it cannot be read or holds nothing.
static std::vector<unsigned char> read_all(const std::string& path)
{
    std::vector<unsigned char> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return data;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size > 0 && size <= (64l << 20) && std::fseek(f, 0, SEEK_SET) == 0) {   // an icon is small
        data.resize(static_cast<size_t>(size));
        if (std::fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
    }
    std::fclose(f);
    return data;
}

int psx_apply_window_icon(SDL_Window* window, const char* argv0)
{
    if (window == nullptr) return 0;
    const std::string path = psx_window_icon_path(argv0);
    if (path.empty()) return 0;
    const std::vector<unsigned char> data = read_all(path);
    if (data.empty()) return 0;
    int w = 0, h = 0, channels = 0;
    unsigned char* px = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels, 4);
    if (px == nullptr) return 0;
    int ok = 0;
    if (w > 0 && h > 0) {
        SDL_Surface* s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, px, w * 4);
        if (s != nullptr) {
            ok = SDL_SetWindowIcon(window, s) ? 1 : 0;
            SDL_DestroySurface(s);
        }
    }
    stbi_image_free(px);
    return ok;
}
