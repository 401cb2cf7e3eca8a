// psx_netplay_mods.h - mod content negotiation for netplay: the four plans a
// match may commit (title profile, the host's offer, a LAN plan guarded by
// its fingerprint, a vanilla game with the player's own-view features), the
// feature text of an offer, the fingerprint check and the end of netplay.
//
// Negotiation (runtime/state/netplay_negotiation.cpp) reaches the mod
// catalogue, the resolver and the mod runtime only through the table of
// operations below, which the mod runtime fills with
// mod_runtime_set_netplay_services; without a table the catalogue counts as
// not loaded. Errors are false plus one sentence in *err. Emulation thread,
// or the launcher's mod-commit thread (the mod runtime serialises them).
#pragma once
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct PsxLobbyMatchCaps;

namespace VandroselV4 {

/// A feature of a package as negotiation reads it.
struct NetplayModFeature {
    std::string id;
    bool follows_package = false;   ///< its on/off state is the package's
    bool host_only = false;         ///< every plug-in of the feature has the host_only role
};
/// An option of a package: its owner feature, id and default value.
struct NetplayModOption {
    std::string feature, id, default_value;
};
/// The selected version of a package.
struct NetplayModPackage {
    std::string id, version;
    std::vector<NetplayModFeature> features;
    std::vector<NetplayModOption> options;
};

/// A plug-in of a resolved plan with its netplay roles.
struct NetplayPlanPlugin {
    std::string id, owner_package, owner_feature;
    bool local_view = false, input = false, host_output = false, host_only = false;
};
/// Who owns a guarded executable write or a disc overlay.
struct NetplayPlanOwner {
    std::string package, feature;
};
/// A selected resource: prepared content and its verified identity.
struct NetplayPlanResource {
    bool prepared = false;
    std::string identity;   ///< 64 hex digits when verified
};
/// One package's selection recorded in a plan.
struct NetplayPlanSelection {
    std::string package, version;
    bool enabled = false;
    std::vector<std::string> features;                 ///< enabled features
    std::map<std::string, std::string> options;        ///< "feature/option" -> value
};
/// What negotiation reads of a resolved content plan.
struct NetplayPlan {
    bool success = false;
    std::string fingerprint;
    std::vector<NetplayPlanOwner> guarded_writes, overlays;
    std::vector<std::string> derived_disc_packages;
    std::vector<NetplayPlanPlugin> plugins;
    std::vector<NetplayPlanResource> resources;
    std::vector<NetplayPlanSelection> selections;
};

/// The catalogue, resolver and runtime operations negotiation uses. A null
/// member counts as "not available" (false, empty).
struct NetplayModServices {
    // The catalogue of packages with the player's selections.
    std::function<bool()> loaded;
    std::function<std::any()> save;                      ///< a full copy of the catalogue
    std::function<void(const std::any&)> restore;        ///< the catalogue becomes the copy
    std::function<std::vector<NetplayModPackage>()> selected_packages;   ///< every package with a selected version
    std::function<bool(const std::string&, NetplayModPackage*)> selected_package;
    std::function<bool(const std::string&, const std::string&, std::string*)> select_version;
    std::function<bool(const std::string&, bool, std::string*)> set_enabled;
    std::function<bool(const std::string&, const std::string&, bool, std::string*)> set_feature_enabled;
    std::function<bool(const std::string&, const std::string&)> feature_enabled;
    std::function<bool(const std::string&, const std::string&, const std::string&, const std::string&, std::string*)>
        set_feature_option;
    std::function<std::string(const std::string&, const std::string&, const std::string&)> feature_option_value;
    // The resolver.
    std::function<NetplayPlan(bool preview)> resolve;    ///< the current selections for this game and disc
    std::function<bool(const std::string&)> plugin_registered;
    std::function<void()> reset_plugin_sessions;
    // The mod runtime.
    std::function<void(const std::string&)> note_image;  ///< hashes the image when the path changed
    std::function<void()> clear_active_plan;   ///< hooks, active and preview plan, overrides, disc maps, image
    std::function<bool(const NetplayPlan&, std::string*)> install_plan;
    std::function<bool(const std::string&, std::string*)> commit;   ///< the ordinary commit of an image
    std::function<void(const NetplayPlan&)> set_active_plan;        ///< a plan that needs no preparation
    std::function<NetplayPlan()> active_plan;
    std::function<void(const NetplayPlan&)> set_preview_plan;
    std::function<void()> note_plan_change;
    std::function<void(const std::string&)> set_last_error;
    std::function<std::string()> session_plan_fp;
    std::function<void(const std::string&)> set_session_plan_fp;
    std::function<const PsxLobbyMatchCaps*()> match_caps;   ///< null: the lobby's (never valid in this build)
    /// The launch stage "provider_netplay_commit": 0 begins, 1 ended well, 2 failed.
    std::function<void(int)> time_provider_stage;
};
/// Installs the operations (the mod runtime, or a test's fakes); an empty
/// table puts every operation back to "not available".
void mod_runtime_set_netplay_services(const NetplayModServices& services);

void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation(void);
bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature);
bool mod_runtime_netplay_input_active(void);
bool mod_runtime_netplay_view_active(void);
bool mod_runtime_clear_for_netplay(std::string* err);
std::string mod_runtime_plan_fingerprint_portable(void);
bool mod_runtime_verify_session_plan_fp(std::string* err);
std::vector<std::string> mod_runtime_netplay_view_features(const NetplayPlan& plan);
bool mod_runtime_commit_netplay(const std::string& image, std::string* err);
bool mod_runtime_commit_netplay_view(const std::string& image, std::string* err);
bool mod_runtime_commit_for_direct_netplay(const std::string& image, std::string* err);
bool mod_runtime_commit_for_netplay(const std::string& image, std::string* err);
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps* caps, std::string* fingerprint,
                                              std::string* err);
void mod_runtime_end_netplay(void);
/// 1 with a backup of the player's catalogue held (from the first negotiated
/// commit until the end of netplay).
bool mod_runtime_netplay_backup_held(void);
/// Drops the held backup of the player's catalogue without restoring it
/// (the mod runtime's start-up).
void mod_runtime_discard_netplay_backup(void);

/// Feature text of an offer entry: "feat[=opt~value+opt~value],feat".
void feat_token_split(const std::string& entry, std::string* name, std::string* options);
bool feat_csv_wants(const std::string& text, const std::string& feature);
bool feat_csv_apply_options(const std::string& package, const std::string& feature, const std::string& text,
                            std::string* err);

}  // namespace VandroselV4

/// The launcher mod provider's commit_netplay member: 1 committed, 0 with the
/// runtime's last error set. Never throws.
int provider_commit_netplay(void* user, const char* image) noexcept;
