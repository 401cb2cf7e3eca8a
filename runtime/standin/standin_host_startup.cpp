// standin_host_startup.cpp - stand-in for host start-up: the BIOS image
// look-up (bios_model_token, resolve_bios_rom), the least the BIOS-profile
// reader needs; a shutdown with no host service to stop; no host-stack
// samples.
#include <system_error>

#include "psx_host_startup.h"
#include "standin.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

PSX_STANDIN std::string bios_model_token(const fs::path& path)
{
    if (!path.has_filename()) return {};
    std::string stem = path.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return stem;
}

namespace {

bool is_image_extension(const fs::path& p)
{
    std::string ext = p.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".bin" || ext == ".rom";
}

// The first regular image file in `dir` whose token is `token`; empty when
// none, when the folder is missing or when the scan fails.
fs::path scan(const fs::path& dir, const std::string& token)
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

}  // namespace

PSX_STANDIN fs::path resolve_bios_rom(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;
    const std::string token = bios_model_token(path);
    if (token.empty()) return path;
    const fs::path dir = path.parent_path();
    if (fs::path hit = scan(dir, token); !hit.empty()) return hit;
    if (fs::path hit = scan(dir / "bios", token); !hit.empty()) return hit;
    return path;
}

}  // namespace VandroselV4

PSX_STANDIN void shutdown_runtime(void) {}
PSX_STANDIN int stack_profile_json(char* buf, size_t size)
{
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return 0;
}
