// standin_host_startup.cpp - stand-in for the parts of host start-up that
// are not built yet: the BIOS image look-up (bios_model_token,
// resolve_bios_rom, the least the BIOS-profile reader needs), the regional
// hand-off (no catalog: start-up always continues in this process), the
// launcher hand-off (the launcher shows no window, so start-up launches
// directly), the disc and BIOS choice (the first given path that names a
// file, nothing prompted or remembered), the launcher's disc check (it cannot
// run), the machine bring-up, which cannot enter the guest (the last stage
// says so and ends the run with exit code 1), a shutdown with no host service
// to stop, no host-stack samples, and no plug-in front-end state (no
// controller policy, no direct pad shortcut).
#include <cstdio>
#include <cstring>
#include <system_error>

#include "psx_host_startup.h"
#include "psx_launcher.h"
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

//---- regional hand-off: no catalog ----------------------------------------------------------------
namespace VandroselV4::regional {

PSX_STANDIN int startup(int, char**) { return -1; }
PSX_STANDIN int handoff() { return 1; }

}  // namespace VandroselV4::regional

//---- launcher hand-off and the committed mods -------------------------------------------------------
PSX_STANDIN int host_run_launcher(HostLaunchRequest&, std::string*) { return HOST_LAUNCHER_NO_WINDOW; }
PSX_STANDIN bool apply_committed_mods(bool) { return true; }

//---- disc and BIOS choice ---------------------------------------------------------------------------
// `text` as a regular file: a relative text is read against the folder of argv0.
static fs::path existing_file(const std::string& text, const char* argv0)
{
    if (text.empty()) return {};
    fs::path p(text);
    if (p.is_relative() && argv0 != nullptr && *argv0 != '\0') p = fs::path(argv0).parent_path() / p;
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? p : fs::path();
}

PSX_STANDIN fs::path resolve_disc_for_runtime(const std::string& configured, const char* cli_disc,
                                              const std::string&, const char* argv0)
{
    if (cli_disc != nullptr && *cli_disc != '\0') return existing_file(cli_disc, argv0);
    return existing_file(configured, argv0);
}

PSX_STANDIN fs::path resolve_bios_for_runtime(const char* text, const char* argv0, bool)
{
    return existing_file(text != nullptr ? text : "", argv0);
}

PSX_STANDIN int ae_disc_verify(const char*, MorvexLauncherCDiscVerify* out)
{
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    return 0;
}

//---- machine bring-up and guest entry ---------------------------------------------------------------
PSX_STANDIN int host_machine_build(HostLaunchRequest&) { return -1; }
PSX_STANDIN int host_front_end_open(HostLaunchRequest&) { return -1; }
PSX_STANDIN int host_session_prepare(HostLaunchRequest&) { return -1; }
PSX_STANDIN int host_enter_guest(HostLaunchRequest&)
{
    std::fprintf(stderr, "vandrosel: this build cannot bring the machine up or enter the guest yet; exiting.\n");
    return 1;
}

//---- front-end state plug-ins set: no plug-in has set anything --------------------------------------
PSX_STANDIN PsxModControllerPolicy g_mod_controller_policy;
PSX_STANDIN uint32_t g_direct_shortcut_allowed;
