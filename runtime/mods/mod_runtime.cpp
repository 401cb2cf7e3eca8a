// mod_runtime.cpp - the mod runtime's session life: start-up fills the record
// (catalog, selections, executable digest, default texture-pack folders), a
// commit turns the player's selections into the plan the game runs with
// (disc digest, media preparation, resolution, installation).
//
// Design notes
//  (1) Installation checks everything that can still fail (texture packs,
//      netplay identity, stock ranges under overlays, the derived disc, the
//      state file) before it touches the committed plan, so a failed commit
//      leaves the previous plan, its indexes and its derived disc in force.
//  (2) A commit empties the record's error text first: the message of a
//      failed overlay check is chosen by whether the text is still empty,
//      which a previous failed commit's text would otherwise decide.
//  (3) A game is never refused for a state file that would hold nothing new:
//      an installation writes state.toml only when it would read back
//      differently, and when that write fails while the selections take the
//      effect of those last read or saved (nothing was chosen, or a choice
//      was undone), it says so on standard error and goes on. Only a choice
//      the player made and would lose fails the installation.
//  (4) Replacing the plan also disarms everything that points into the old
//      one: package function overrides, the hook context and the activation
//      mark, so no callback of the new plan runs before its activation and
//      none of the old plan runs at all.
//  (5) A plan whose save states would need a scope of their own that it
//      cannot have (an isolated package beside a resource that is not
//      verified) is refused here, with the reason, rather than when the
//      session starts: the launcher's PLAY then shows it on the Mods page
//      and stays, and a start without the launcher ends before the game.
//      The refusal names the first resource that is not verified and what
//      the player can switch off: resolution hashes files for such a plan,
//      so what remains is a folder or a medium without a declared digest.
// Emulation thread, or the launcher's job thread for PLAY's commit while no
// other thread uses the record; no locks.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>

#include "mods/mod_manifest_internal.h"   // is_lowercase_sha256
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_disc.h"
#include "psx_launch_timing.h"
#include "psx_hd_textures.h"
#include "psx_mod_api.h"
#include "psx_mod_netplay.h"
#include "psx_mods.h"
#include "psx_netplay_mods.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

namespace {

void put_error(std::string* error, const std::string& text)
{
    if (error != nullptr) *error = text;
}

std::string utf8(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Empties the plan-derived state of the record: plug-in disc data, the
// plan, the preview, the indexes and the session identity.
void reset_record(RuntimeMods& s)
{
    s.disc_extents.clear();
    s.cdda_tracks.clear();
    s.disc_extent_start = 0;
    s.plan = ModResolution{};
    s.committed = false;
    reset_live_option_overrides();
    s.preview_plan = ModResolution{};
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
    s.game_id.clear();
    s.saved_state.clear();
    s.error.clear();
    s.exe_sha256.clear();
    s.disc_digest.clear();
    s.disc_path.clear();
    s.effective_disc_path.clear();
    s.entry_pc = 0;
    s.initialized = false;
    s.exe_writes_handled = false;
    s.exe_writes_rejected = false;
    s.rejection_told = false;
    s.disc_rejection_told = false;
    s.left_out.clear();
    s.left_out_selections.clear();
    s.disc_patches_enabled = false;
    s.disc_plan_rejected = false;
}

bool targets_title(const ModPackage& pkg, const std::string& game_id)
{
    for (const ModTarget& t : pkg.targets)
        if (t.game_id == game_id || t.game_id == "*") return true;
    return false;
}

// The folder name of the default texture pack: the game id with every
// character but ASCII letters, digits, '-' and '_' as '_'; "game" when empty.
std::string pack_folder_name(const std::string& game_id)
{
    std::string name = game_id;
    for (char& c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!keep) c = '_';
    }
    return name.empty() ? std::string("game") : name;
}

// Gives every HD-texture feature of the title without a pack folder the
// generated one under texture-packs, with its replacements and dumps folders.
void default_texture_pack_folders(RuntimeMods& s)
{
    const std::string folder = pack_folder_name(s.game_id);
    ModPackageManager& m = s.manager;
    for (const auto& entry : m.catalog) {
        const ModPackage* pkg = m.selected_package(entry.first);
        if (pkg == nullptr || !targets_title(*pkg, s.game_id)) continue;
        for (const ModPlugin& plugin : pkg->plugins) {
            if (plugin.id != "psx.hd-textures") continue;
            if (!m.feature_resource_path(pkg->id, plugin.feature, "pack").empty()) continue;
            const ModResource* pack = nullptr;
            for (const ModResource& r : pkg->resources)
                if (r.feature == plugin.feature && r.id == "pack" && (r.format == "directory" || r.format == "folder")) {
                    pack = &r;
                    break;
                }
            if (pack == nullptr) continue;
            std::string err;
            if (!m.set_generated_feature_resource_default(pkg->id, plugin.feature, "pack",
                                                          fs::path("texture-packs") / folder, &err)) {
                std::fprintf(stderr, "vandrosel: texture pack folder: %s\n", err.c_str());
                continue;
            }
            const fs::path path = m.feature_resource_path(pkg->id, plugin.feature, "pack");
            std::error_code ec;
            for (const char* sub : {"replacements", "dumps"}) {
                fs::create_directories(path / sub, ec);
                if (ec) {
                    std::fprintf(stderr, "vandrosel: texture pack folder %s cannot be made: %s\n",
                                 (path / sub).string().c_str(), ec.message().c_str());
                    break;
                }
            }
        }
    }
}

}  // namespace

//---- the local application-data folder --------------------------------------------------------------
fs::path local_app_data_folder()
{
    for (const char* name : {"LOCALAPPDATA", "XDG_CACHE_HOME"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != '\0') return fs::path(v);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return fs::path(home) / ".cache";
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : tmp;
}

fs::path media_imports_folder() { return local_app_data_folder() / "vandrosel" / "imports"; }

//---- start-up ------------------------------------------------------------------------------------------
bool mod_runtime_initialize(const fs::path& root, const std::string& game_id, uint32_t entry_pc,
                            const fs::path& exe_image, std::string* error)
{
    RuntimeMods& s = state();
    mod_runtime_install_netplay_services();
    mod_runtime_clear_disc_services(true);
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    mod_runtime_discard_netplay_backup();
    mod_runtime_set_session_plan_fp("");
    s.manager.set_root(fs::path());
    clear_function_entry_hooks();
    reset_record(s);
    s.plugins_activated = false;

    s.manager.set_root(root);
    // What builds and installs killed midway left (a start is where nobody
    // else is likely to hold them; a running program's are kept).
    s.manager.sweep_install_staging();
    mod_runtime_sweep_derived_cache(root);
    s.game_id = game_id;
    s.entry_pc = entry_pc & 0x1FFFFFFFu;
    if (!s.manager.scan(&s.error) || !s.manager.load_state(&s.error)) {
        put_error(error, s.error);
        return false;
    }
    s.saved_state = s.manager.state_text();
    left_out_load(s);
    for (const std::string& msg : s.manager.ignored_manifests)
        std::fprintf(stderr, "vandrosel: mod manifest ignored: %s\n", msg.c_str());
    for (const std::string& id : s.manager.dormant_selections())
        std::printf("vandrosel: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
    default_texture_pack_folders(s);
    if (!sha256_file(exe_image, s.exe_sha256, &s.error)) {
        s.exe_sha256.clear();
        s.error.clear();
    }
    s.initialized = true;
    if (error != nullptr) error->clear();
    return true;
}

void mod_runtime_set_program(uint32_t entry_pc, const std::string& exe_sha256)
{
    RuntimeMods& s = state();
    s.entry_pc = entry_pc & 0x1FFFFFFFu;
    s.exe_sha256 = exe_sha256;
}

//---- progress ------------------------------------------------------------------------------------------
bool preparation_continues(float fraction, const std::string& label, std::string* error)
{
    const ModProgressCallback* cb = active_prepare_progress;
    if (cb == nullptr || !*cb) return true;
    const bool go_on = (*cb)(fraction, label);
    if (!go_on && error != nullptr) *error = "Preparation canceled.";
    return go_on;
}

//---- texture packs -------------------------------------------------------------------------------------
std::map<std::string, TextureInstallStatus>& texture_install_status()
{
    static std::map<std::string, TextureInstallStatus> cache;
    return cache;
}

// Why a feature cannot have its textures replaced from the folder a
// resource names, and what the player can do: the validator's verdict, then
// the two ways out (a folder with a pack, or replacements off).
static std::string texture_refusal(const ModPackage& package, const ModResource& pack, const std::string& verdict)
{
    std::string replace = "replacements";
    for (const ModOption& o : package.options)
        if (o.feature == pack.feature && o.id == "replacements" && !o.label.empty()) replace = o.label;
    std::string out = verdict.empty() ? std::string("No texture pack installed") : verdict;
    if (out.back() != '.') out += '.';
    return out + " Choose a folder holding a texture pack for " + pack.texture_game_id + " (" +
           (pack.label.empty() ? pack.id : pack.label) + ", under Files on the Mods page), or turn off \"" + replace +
           "\" to switch the feature on without one.";
}

bool texture_install_check(const ModPackage& package, const std::string& feature, std::string* error, bool force)
{
    const ModPackageManager& m = state().manager;
    if (m.feature_option_value(package.id, feature, "replacements") == "false") return true;
    for (const ModResource& r : package.resources) {
        if (r.feature != feature || r.texture_game_id.empty()) continue;
        const fs::path folder = m.feature_resource_path(package.id, feature, r.id);
        const std::string key = r.texture_game_id + "\n" + utf8(folder);
        auto it = texture_install_status().find(key);
        if (it == texture_install_status().end() || force) {
            char target[4096] = "";
            char message[1024] = "";
            const int ok = gpu_hd_textures_validate_install(utf8(folder).c_str(), r.texture_game_id.c_str(), target,
                                                            sizeof target, message, sizeof message);
            it = texture_install_status().insert_or_assign(key, TextureInstallStatus{ok != 0, message}).first;
        }
        if (!it->second.ok) {
            put_error(error, texture_refusal(package, r, it->second.message));
            return false;
        }
    }
    return true;
}

//---- installation --------------------------------------------------------------------------------------
namespace {

bool install_fail(RuntimeMods& s, std::string* error)
{
    put_error(error, s.error);
    return false;
}

}  // namespace

bool verified_resource(const ModResolution::Resource& r) { return r.data != nullptr && r.sha256.size() == 64; }

namespace {

const ModPackage* plan_package(const ModResolution& plan, const std::string& id)
{
    for (const auto& pkg : plan.packages)
        if (pkg != nullptr && pkg->id == id) return pkg.get();
    return nullptr;
}

// "<label> of <feature>" for a plan's resource, in the words of the Mods page.
std::string resource_words(const ModResolution& plan, const ModResolution::Resource& r)
{
    const ModPackage* pkg = plan_package(plan, r.package_id);
    const ModResource* res = pkg != nullptr ? find_resource(*pkg, r.feature_id, r.resource_id) : nullptr;
    const ModFeature* feature = pkg != nullptr ? find_feature(*pkg, r.feature_id) : nullptr;
    std::string text = "\"" + (res != nullptr && !res->label.empty() ? res->label : r.resource_id) + "\" of ";
    if (feature != nullptr && !feature->legacy && !feature->name.empty()) text += feature->name;
    else text += pkg != nullptr ? package_name(*pkg) : r.package_id + "/" + r.feature_id;
    return text;
}

}  // namespace

std::string package_name(const ModPackage& pkg) { return pkg.name.empty() ? pkg.id : pkg.name; }

const ModPackage* plan_or_catalog_package(const ModPackageManager& mods, const ModResolution& plan,
                                          const std::string& id)
{
    const ModPackage* p = plan_package(plan, id);
    return p != nullptr ? p : mods.selected_package(id);
}

bool isolated_plan_verified(const ModResolution& plan, std::string* error)   // see (5)
{
    const ModPackage* isolated = nullptr;
    for (const auto& pkg : plan.packages)
        if (pkg != nullptr && pkg->save_compatibility == "isolated" && isolated == nullptr) isolated = pkg.get();
    if (isolated == nullptr) return true;
    static const char kRefusal[] = "Isolated save states require a verified content plan";
    if (!plan.ok || !mod_manifest::is_lowercase_sha256(plan.fingerprint)) {
        put_error(error, kRefusal);
        return false;
    }
    for (const ModResolution::Resource& r : plan.resources) {
        if (verified_resource(r)) continue;
        std::string why = std::string(kRefusal) + ": " + resource_words(plan, r);
        if (r.format == "directory" || r.format == "folder") why += " is a folder, which cannot be verified. ";
        else if (r.data == nullptr && r.sha256.empty() && r.format != "file") why += " has no declared SHA-256. ";
        else why += " was not loaded. ";
        why += package_name(*isolated) + " keeps its save states apart, so ";
        why += r.package_id == isolated->id ? "it cannot be used as it is; switch it off."
                                            : "switch one of the two off.";
        put_error(error, why);
        return false;
    }
    return true;
}

bool install_plan(RuntimeMods& s, ModResolution plan, bool save_selections, bool netplay_checks, std::string* error)
{
    s.preview_plan = plan;
    for (const ModResolution::ImplicitFeature& f : plan.implicit_features)
        std::printf("vandrosel: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package_id.c_str(),
                    f.feature_id.c_str(), f.required_by_package_id.c_str(), f.required_by_feature_id.c_str());
    if (!plan.ok) {
        s.error.clear();
        for (size_t i = 0; i < plan.errors.size(); i++) {
            if (i != 0) s.error += '\n';
            s.error += plan.errors[i];
        }
        return install_fail(s, error);
    }
    if (!isolated_plan_verified(plan, &s.error)) return install_fail(s, error);   // see (5)
    for (const ModResolution::Plugin& p : plan.plugins) {
        if (p.id != "psx.hd-textures") continue;
        const ModPackage* pkg = s.manager.selected_package(p.package_id);
        if (pkg != nullptr && !texture_install_check(*pkg, p.feature_id, &s.error, true)) return install_fail(s, error);
    }
    if (netplay_checks) {
        for (const ModResolution::Resource& r : plan.resources)
            if (!verified_resource(r)) {
                s.error = r.package_id + "/" + r.feature_id +
                          ": netplay requires a verified size and SHA-256 for resource " + r.resource_id;
                return install_fail(s, error);
            }
        if (!mod_runtime_verify_session_plan_fp(&s.error)) return install_fail(s, error);
    }
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_OVERLAY_VERIFY);
        for (const ModResolution::Overlay& o : plan.overlays) {
            if (o.expected_sha256.empty()) continue;
            std::string digest;
            const bool ok = sha256_disc_range(s.disc_path, o.target, o.offset, o.bytes.size(), digest, &s.error);
            if (!ok || digest != o.expected_sha256) {
                if (s.error.empty()) s.error = o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
                return install_fail(s, error);
            }
        }
        scope.set_ok();
    }
    fs::path derived;
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_DERIVED_DISC);
        if (!materialize_derived_disc(s.manager, plan, derived, &s.error)) return install_fail(s, error);
        scope.set_ok();
    }
    if (!preparation_continues(1.0f, "Content ready", &s.error)) return install_fail(s, error);
    if (save_selections && !s.manager.state_saved()) {   // see (3)
        HostLaunchTimingScope scope(HOST_LAUNCH_SAVE_STATE);
        const std::string text = s.manager.state_text();
        if (s.manager.save_state(&s.error)) {
            s.saved_state = text;
            scope.set_ok();
        } else if (text == s.saved_state || s.manager.same_effect_as_state(s.saved_state)) {
            std::fprintf(stderr, "vandrosel: the mod selections are not saved (nothing was changed): %s\n",
                         s.error.c_str());
            s.error.clear();
        } else {
            return install_fail(s, error);
        }
    }

    // Commit, see (4).
    put_plan_in_force(s, std::move(plan), derived, true);
    s.error.clear();
    return true;
}

void put_plan_in_force(RuntimeMods& s, ModResolution plan, const fs::path& disc, bool timed)
{
    mod_runtime_clear_disc_services(false);
    clear_function_entry_hooks();
    func_override_reset_package_armed();
    s.current_plugin = nullptr;
    s.current_cpu = nullptr;
    s.finish_requested = false;
    s.plugins_activated = false;
    s.disc_extents.clear();
    s.cdda_tracks.clear();
    s.disc_extent_start = 0;
    s.plan = std::move(plan);
    s.committed = true;
    reset_live_option_overrides();
    if (timed) {
        HostLaunchTimingScope scope(HOST_LAUNCH_BUILD_DISC_INDEX);
        rebuild_disc_indexes(s);
        scope.set_ok();
    } else {
        rebuild_disc_indexes(s);
    }
    s.effective_disc_path = disc;
    s.exe_writes_handled = false;
    s.exe_writes_rejected = false;
    s.rejection_told = false;
    s.disc_rejection_told = false;
}

//---- commit --------------------------------------------------------------------------------------------
bool mod_runtime_prepare_resources(const fs::path& image, std::string* error)
{
    HostLaunchTimingScope scope(HOST_LAUNCH_PREPARE_RESOURCES);
    RuntimeMods& s = state();
    if (!s.initialized) {
        scope.set_ok();
        return true;
    }
    if (!image.empty() && (image != s.disc_path || s.disc_digest.empty())) {
        std::string digest;
        if (!measured_disc_digest(image, digest, &s.error)) {
            put_error(error, s.error);
            return false;
        }
        s.disc_path = image;
        s.disc_digest = digest;
    }
    const ModProgressCallback progress = active_prepare_progress != nullptr ? *active_prepare_progress
                                                                            : ModProgressCallback();
    const bool ok = s.manager.prepare_resources(s.game_id, image, media_imports_folder(), &s.error, false, progress);
    if (!ok) put_error(error, s.error);
    else scope.set_ok();
    return ok;
}

bool mod_runtime_commit(const fs::path& image, std::string* error, bool offline)
{
    HostLaunchTimingScope scope(HOST_LAUNCH_COMMIT);
    RuntimeMods& s = state();
    s.netplay_view_active = false;
    if (!s.initialized) {
        scope.set_ok();
        return true;
    }
    s.error.clear();   // see (2)
    if (error != nullptr) error->clear();
    if (!preparation_continues(-1.0f, "Checking selected content", error)) return false;
    if (!offline || image != s.disc_path) {
        std::string digest, ignored;
        if (!measured_disc_digest(image, digest, &ignored)) digest.clear();
        s.disc_path = image;
        s.disc_digest = digest;
    }
    if (!mod_runtime_prepare_resources(image, error)) return false;
    ModResolution plan;
    {
        HostLaunchTimingScope resolve_scope(HOST_LAUNCH_RESOLVE);
        plan = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_digest, false);
        resolve_scope.set_ok();
    }
    const bool ok = install_plan(s, std::move(plan), offline, !offline, error);
    if (ok) scope.set_ok();
    return ok;
}

bool mod_runtime_prepare_for_launcher(const fs::path& image, std::string* error, const ModProgressCallback& progress)
{
    const ModProgressCallback* previous = active_prepare_progress;
    active_prepare_progress = &progress;
    bool ok = false;
    try {
        ok = mod_runtime_commit(image, error, true);
    } catch (...) {
        active_prepare_progress = previous;
        throw;
    }
    active_prepare_progress = previous;
    return ok;
}

bool mod_runtime_try_prepare_cached(const fs::path&) { return false; }

}  // namespace VandroselV4
