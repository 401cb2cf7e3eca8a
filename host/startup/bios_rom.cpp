// bios_rom.cpp - finding a BIOS image by its model token: the file-name rule
// the BIOS choice and the configuration's BIOS profiles share.
//
// A BIOS dump is often renamed by whoever made it ("SCPH1001.BIN",
// "openbios-scph1001.rom"); what survives the renaming is the model after the
// last '-'. So a path that names no file is looked for as any ".bin" or
// ".rom" image with the same token beside it or in the "bios" folder beside
// it. No state; any thread.
#include <string>
#include <system_error>

#include "psx_host_startup.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

std::string bios_model_token(const fs::path& path)
{
    if (!path.has_filename()) return {};
    std::string stem = path.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return stem;
}

static bool is_image_extension(const fs::path& p)
{
    std::string ext = p.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".bin" || ext == ".rom";
}

// The first regular image file in `dir` (directory order) whose token is
// `token`; empty when none, when the folder is missing or the scan fails.
static fs::path scan_for_token(const fs::path& dir, const std::string& token)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || type_ec) continue;
        if (is_image_extension(p) && bios_model_token(p) == token) return p;
    }
    return {};
}

fs::path resolve_bios_rom(const fs::path& path)
{
    if (path.empty()) return path;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;
    const std::string token = bios_model_token(path);
    if (token.empty()) return path;   // an empty token matches nothing
    const fs::path dir = path.parent_path();
    if (fs::path hit = scan_for_token(dir, token); !hit.empty()) return hit;
    if (fs::path hit = scan_for_token(dir / "bios", token); !hit.empty()) return hit;
    return path;
}

}  // namespace VandroselV4
