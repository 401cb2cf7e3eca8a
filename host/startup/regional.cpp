// regional.cpp - the regional hand-off: one build per disc release.
//
// Design notes
//  (1) The catalog is checked whole before anything uses it: every backend
//      lies inside the catalog's folder, identities are complete and unique,
//      and this executable is one of the backends. A catalog that breaks any
//      rule ends the process (exit code 1) through startup.
//  (2) A disc belongs to a profile only by its boot serial and the exact
//      size and SHA-256 of its data file; the hash is taken only once a
//      profile's serial and size match. An image that needed the cue-sheet
//      fallback (a sheet that could not be mounted replaced by one of its
//      tracks) matches nothing: it is not the release as catalogued.
//  (3) Another build is started with its argument vector only (backend,
//      --disc, the disc, the flags this process was given minus the disc and
//      the title configuration), detached: it must outlive this process,
//      which ends right after the start.
//  (4) The remembered choice is replaced through the atomic write.
//
// Start-up decision (startup), after the catalog is read:
//   no profiles                      -> continue here (-1)
//   no disc (command line, europe-selection.toml)
//                                    -> 1 in a probe mode, else continue here
//   disc matches no profile          -> 1 from the command line or a probe, else continue here
//   select-only / probe              -> print the profile (select-only remembers), 0
//   this build's disc                -> exec-probe: 0; else remember, continue here with it
//   another build's disc             -> route-probe: picked + handoff; else spawn (0 started, 1 failed)
#include "startup/regional.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <toml.hpp>

#include "config_document.h"   // the one TOML reader path
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "disc/psx_sha256.h"
#include "platform/plat_fs.h"
#include "platform/plat_process.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace VandroselV4::regional {

static constexpr int k_catalog_search_levels = 4;   // the executable's folder and three above it

[[noreturn]] static void fail(const char* text) { throw std::runtime_error(text); }

static bool same_file(const fs::path& a, const fs::path& b)
{
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

static bool is_self(const fs::path& backend) { return !self.empty() && same_file(backend, self); }

static toml::value parse_file(const fs::path& file)
{
    std::string text, why;
    if (!cfg::read_text_file(file, text, why)) throw std::runtime_error(file.string() + ": " + why);
    return cfg::parse_toml_text(text, file.string());
}

//---- the catalog, see (1) ------------------------------------------------------------------------------------
// One catalog entry, checked against the entries before it.
static Profile read_profile(const toml::value& entry, const std::vector<Profile>& before)
{
    Profile p;
    p.id = toml::find<std::string>(entry, "id");
    p.sha256 = toml::find<std::string>(entry, "sha256");
    const fs::path backend(toml::find<std::string>(entry, "backend"));
    p.size = toml::find<int64_t>(entry, "size");
    if (backend.empty() || backend.is_absolute() || host_path_is_absolute(backend))
        fail("Profile backend must be relative");
    p.backend = fs::weakly_canonical(root / backend);
    const fs::path rel = p.backend.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") fail("Profile backend escapes package");
    if (p.id.empty() || p.sha256.size() != 64 || p.size == 0) fail("Invalid regional identity");
    for (const Profile& q : before)
        if (q.id == p.id || same_file(q.backend, p.backend)) fail("Duplicate regional profile");
    return p;
}

void load_catalog(const fs::path& self_path)
{
    profiles.clear();
    root.clear();
    disc_selection_locked = false;
    self = self_path;
    fs::path dir = self.parent_path();
    fs::path found;
    for (int level = 0; level < k_catalog_search_levels && !dir.empty(); level++) {
        std::error_code ec;
        if (fs::is_regular_file(dir / "regional-launch.toml", ec)) {
            found = dir;
            break;
        }
        const fs::path parent = dir.parent_path();
        if (parent == dir) break;
        dir = parent;
    }
    if (found.empty()) return;
    root = fs::weakly_canonical(found);
    const toml::value doc = parse_file(root / "regional-launch.toml");
    disc_selection_locked = doc.contains("disc_selection_locked") && doc.at("disc_selection_locked").is_boolean() &&
                            doc.at("disc_selection_locked").as_boolean();
    std::vector<Profile> read;   // committed only once the whole catalog passed
    for (const toml::value& entry : toml::find(doc, "profile").as_array()) read.push_back(read_profile(entry, read));
    bool declared = false;
    for (const Profile& p : read) declared = declared || is_self(p.backend);
    if (!declared) fail("Executable not declared in regional catalog");
    profiles = std::move(read);
}

void load(const char* argv0)
{
    fs::path s;
    if (argv0 != nullptr && *argv0 != '\0') s = fs::weakly_canonical(fs::absolute(fs::path(argv0)));
    char buf[PLAT_PATH_BYTES];
    if (plat_executable_path(buf, sizeof buf) > 0) s = fs::weakly_canonical(fs::path(buf));
    load_catalog(s);
}

//---- identifying a disc, see (2) ---------------------------------------------------------------------------------
static std::string sha256_hex(const fs::path& file)
{
    uint8_t digest[32];
    if (psx_sha256_file(file, digest) != PSX_FILE_HASH_OK) return {};
    return psx_sha256_hex(digest);
}

const Profile* identify(const std::string& disc, bool require_backend)
{
    const DiscPathResolution res = resolve_disc_path(fs::path(disc));
    const DiscIdentity id = identify_disc(fs::path(disc), "", 0, false, false, nullptr);
    if (!id.readable || !id.iso9660_found || res.cue_fallback || id.cue_fallback) return nullptr;
    std::error_code ec;
    const uintmax_t size = fs::file_size(res.data_path, ec);
    if (ec) return nullptr;
    std::string digest;   // taken once a serial and a size match
    for (const Profile& p : profiles) {
        if (p.id != id.boot_serial || p.size < 0 || static_cast<uintmax_t>(p.size) != size) continue;
        if (digest.empty()) {
            digest = sha256_hex(res.data_path);
            if (digest.empty()) return nullptr;   // a failed hash ends the search
        }
        if (digest != p.sha256) continue;
        if (require_backend && !fs::is_regular_file(p.backend, ec)) continue;
        return &p;
    }
    return nullptr;
}

//---- remembering and starting, see (3) and (4) ---------------------------------------------------------------------
void remember(const Profile& profile, const std::string& disc)
{
    const toml::value table(toml::table{{"profile", profile.id}, {"disc", disc}});
    const std::string text = toml::format(table);
    std::string why;
    if (psx::atomic_write_file(root / "europe-selection.toml", text, &why)) return;
    fail(why == "atomic replace failed" ? "Cannot commit regional selection" : "Cannot save regional selection");
}

bool spawn(const Profile& profile, const std::string& disc)
{
    std::vector<std::string> args{profile.backend.string(), "--disc", disc};
    args.insert(args.end(), launch_flags.begin(), launch_flags.end());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    PlatSpawnOptions opt{};
    opt.argv = argv.data();
    opt.output = PLAT_OUTPUT_INHERIT;
    char err[512];
    if (!plat_process_start_detached(&opt, err, sizeof err)) {
        std::fprintf(stderr, "regional launcher: %s\n", err);
        return true;
    }
    remember(profile, disc);
    return false;
}

//---- entry points ----------------------------------------------------------------------------------------------------
static std::string normal_disc(const std::string& disc)
{
    return fs::absolute(fs::path(disc)).lexically_normal().string();
}

int picked(const std::string& disc)
{
    try {
        if (profiles.empty()) return 0;
        const std::string path = normal_disc(disc);
        const Profile* p = identify(path, true);
        if (p == nullptr) return -1;
        if (is_self(p->backend)) {
            remember(*p, path);
            return 0;
        }
        pending = p;
        pending_disc = path;
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

int handoff()
{
    if (pending == nullptr) return 1;
    try {
        return spawn(*pending, pending_disc) ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

// The decision after the probe options; throws on an error.
static int decide(int argc, char** argv)
{
    std::string disc;
    bool disc_from_command_line = false, probe = false, select_only = false, exec_probe = false, route_probe = false;
    launch_flags.clear();
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i] != nullptr ? argv[i] : "";
        if (a == "--disc" && i + 1 < argc) {
            disc = argv[++i] != nullptr ? argv[i] : "";
            disc_from_command_line = true;
        } else if (a == "--game" && i + 1 < argc) {
            ++i;
        } else if (a == "--regional-probe") {
            probe = true;
        } else if (a == "--regional-select-only") {
            select_only = true;
        } else if (a == "--regional-exec-probe") {
            exec_probe = true;
            launch_flags.push_back(a);
        } else if (a == "--regional-ui-route-probe") {
            exec_probe = route_probe = true;
            launch_flags.push_back("--regional-exec-probe");
        } else {
            launch_flags.push_back(a);
        }
    }
    std::error_code ec;
    if (disc.empty() && fs::exists(root / "europe-selection.toml", ec)) {
        try {
            disc = toml::find<std::string>(parse_file(root / "europe-selection.toml"), "disc");
        } catch (const std::exception&) {
            std::fprintf(stderr, "Ignoring unreadable European selection record\n");
            disc.clear();
        }
    }
    if (disc.empty()) return probe || select_only ? 1 : -1;
    disc = normal_disc(disc);
    const Profile* p = identify(disc, true);
    if (p == nullptr) {
        std::fprintf(stderr, "Unsupported European disc or missing backend\n");
        return disc_from_command_line || probe || select_only ? 1 : -1;
    }
    if (select_only || probe) {
        if (select_only) remember(*p, disc);
        std::printf("regional profile=%s backend=%s\n", p->id.c_str(), p->backend.filename().string().c_str());
        return 0;
    }
    if (is_self(p->backend)) {
        if (exec_probe) {
            std::printf("regional entered=%s\n", p->id.c_str());
            return 0;
        }
        selected_disc = disc;
        remember(*p, disc);
        return -1;
    }
    if (route_probe) return picked(disc) == 1 ? handoff() : 1;
    return spawn(*p, disc) ? 1 : 0;
}

int startup_for(const fs::path& self_path, int argc, char** argv)
{
    try {
        load_catalog(self_path);
        if (profiles.empty()) return -1;
        return decide(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

int startup(int argc, char** argv)
{
    try {
        load(argc > 0 && argv != nullptr ? argv[0] : nullptr);
        if (profiles.empty()) return -1;
        return decide(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

}  // namespace VandroselV4::regional
