// netplay_negotiation.cpp - mod content negotiation for netplay: the title
// netplay profile registry and its content identity, the feature text of the
// host's mod offer, the own-view features a player may keep, the match
// fingerprint check, the four commits and the end of netplay.
//
// Runs on the emulation thread at start-up, or on the launcher's mod-commit
// thread through the provider entry (the mod runtime serialises both). The
// catalogue, resolver and runtime are reached through NetplayModServices.
//
// Design notes
//  (1) Every commit that fails leaves the catalogue and the match plan
//      fingerprint exactly as it found them: it saves both first and puts
//      them back on each error path (restore_and_fail).
//  (2) The offline backup is the player's catalogue from before the first
//      negotiated commit that succeeded; later commits keep it, so the
//      player's own selections survive several matches; the end of netplay
//      puts it back.
//  (3) A "scratch copy" of the catalogue is the live catalogue changed and
//      then restored from a saved copy before the function returns, so the
//      player's selections are never left changed.
//  (4) The lobby's match capabilities come from the network: their texts
//      are read only up to their fixed field sizes and at most 12 offer
//      entries are looked at, whatever the counts say.
// Sections: registry, content identity, services, feature text, own-view,
// commits, end and provider.
#include <algorithm>
#include <any>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <set>

#include "disc/psx_sha256.h"
#include "psx_mod_netplay.h"
#include "psx_netplay.h"
#include "psx_netplay_mods.h"

//---- registry ----------------------------------------------------------------------------------------
struct NetplayRegistry {
    // The registry keeps this pointer, not a copy of the struct, so the profile and the strings it
    // points to must stay alive and unchanged for as long as they are registered.
    const PSXModNetplayProfile* profile;   // the first valid profile, for the process
    // Held as 0 or 1, and 1 is stored only while a profile is registered.
    // mod_runtime_commit_netplay raises it once all checks have passed and
    // mod_runtime_clear_for_netplay lowers it.
    int32_t active;
    int32_t aspect;                        // current aspect code 0..2
    char    options_identity[65];          // "" or 64 lower-case hex digits
};
static NetplayRegistry s_reg;

// Drops the profile, active state, aspect and options identity together, after which a different
// profile can be registered.
void psx_mod_netplay_registry_reset(void) { s_reg = NetplayRegistry{}; }

// True only for a string that is present but empty. Null gives false, because null in a profile
// marks an optional text as not given, while "" is refused.
static bool empty_text(const char* s) { return s != nullptr && s[0] == '\0'; }

// The required texts are checked first, then the optional ones. Later code reads the accepted
// fields without testing them again, so a new field that other functions rely on needs its check
// here.
static bool profile_valid(const PSXModNetplayProfile* p)
{
    if (p == nullptr || p->simulation_plugin == nullptr || p->simulation_plugin[0] == '\0') return false;
    if (p->version == nullptr || p->version[0] == '\0' || std::strlen(p->version) >= 64) return false;
    // Bit n of aspects stands for aspect code n, and codes run from 0 to 2, so 7 (all three bits)
    // is the largest mask.
    if (p->aspects > 7 || empty_text(p->renderer_plugin)) return false;
    // The two null tests differ when exactly one of the pair is given, so a settings package and
    // its feature come together or not at all. The renderer option and its value follow the same
    // rule below.
    if ((p->settings_package == nullptr) != (p->settings_feature == nullptr)) return false;
    if (empty_text(p->settings_package) || empty_text(p->settings_feature)) return false;
    if ((p->renderer_option == nullptr) != (p->renderer_option_value == nullptr)) return false;
    if (empty_text(p->renderer_option)) return false;
    if (p->renderer_option != nullptr &&
        (p->renderer_option_value[0] == '\0' || p->renderer_plugin == nullptr || p->settings_package == nullptr))
        return false;
    return true;
}

int32_t psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile)
{
    // Registration is compared by address. Repeating the same pointer succeeds and keeps the
    // current aspect, while another struct is refused even if its contents are equal.
    if (s_reg.profile != nullptr) return profile == s_reg.profile ? 1 : 0;
    if (!profile_valid(profile)) return 0;
    s_reg.profile = profile;
    const uint32_t a = profile->aspects;
    // The starting aspect is the lowest code the mask allows: aspects 6 (bits 1 and 2) starts at
    // 1, aspects 4 starts at 2. A mask of 0 declares no aspects and starts at 0.
    s_reg.aspect = (a == 0 || (a & 1u) != 0) ? 0 : (a & 2u) != 0 ? 1 : 2;
    return 1;
}

const PSXModNetplayProfile* psx_mod_netplay_profile(void) { return s_reg.profile; }
const char* psx_mod_netplay_version(const char* fallback)
{
    return s_reg.profile != nullptr ? s_reg.profile->version : fallback;
}
int32_t psx_mod_netplay_rollback_supported(void)
{
    // Unlike the savestate query below, this answer does not depend on netplay being active.
    // Without a profile rollback counts as supported.
    return s_reg.profile == nullptr ? 1 : (s_reg.profile->rollback_supported != 0 ? 1 : 0);
}
int32_t psx_mod_netplay_savestates_supported(void)
{
    // Savestates are refused only while netplay is active under a profile that lacks support for
    // them, so registering such a profile does not affect play outside netplay.
    return s_reg.active != 0 && s_reg.profile != nullptr && s_reg.profile->savestates_supported == 0 ? 0 : 1;
}
void    psx_mod_netplay_set_active(int32_t on) { s_reg.active = on != 0 && s_reg.profile != nullptr ? 1 : 0; }
int32_t psx_mod_netplay_is_active(void) { return s_reg.active; }

// 32-bit FNV-1a: xor the byte, then multiply, with unsigned wrap-around as part of the algorithm.
// The text "a" gives 0xE40C292C. The cast to uint8_t stops bytes above 0x7F from being
// sign-extended, which would change the hash.
static uint32_t fnv1a32(const char* s)
{
    uint32_t h = 0x811C9DC5u;
    for (; *s != '\0'; s++) h = (h ^ static_cast<uint8_t>(*s)) * 16777619u;
    return h;
}

// Mixes the profile version and the aspect into the base id, so players on different versions or
// aspects end up with different ids, barring a hash collision. A profile without aspects skips the
// second round, and without any profile the base is returned unchanged.
uint32_t psx_mod_netplay_session_id(uint32_t base)
{
    if (s_reg.profile == nullptr) return base;
    uint32_t h = fnv1a32(s_reg.profile->version);
    if (s_reg.profile->aspects != 0) h = (h ^ static_cast<uint32_t>(s_reg.aspect)) * 16777619u;
    return base ^ h;
}

// Needs a non-null string. A short text fails at its terminator, which is not a hex digit, so
// index 64 is read only after 64 digits have been seen.
static bool hex64(const char* s)
{
    for (int k = 0; k < 64; k++)
        if (!std::isxdigit(static_cast<unsigned char>(s[k]))) return false;   // stops at the terminator too
    return s[64] == '\0';
}

// The caller must supply n readable characters in src and n + 1 bytes in dst. Lowering the case
// gives the same identity one spelling, which matters wherever it is hashed or compared.
static void lower_copy(char* dst, const char* src, size_t n)
{
    for (size_t k = 0; k < n; k++) dst[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(src[k])));
    dst[n] = '\0';
}

// An empty id clears the identity even without a profile, which mod_runtime_clear_for_netplay
// relies on. A non-empty id needs a profile with a settings package, and a refused id leaves the
// stored one as it was.
int32_t psx_mod_netplay_set_options_identity(const char* id)
{
    if (id == nullptr) return 0;
    if (id[0] == '\0') {
        s_reg.options_identity[0] = '\0';
        return 1;
    }
    if (!hex64(id) || s_reg.profile == nullptr || s_reg.profile->settings_package == nullptr) return 0;
    lower_copy(s_reg.options_identity, id, 64);
    return 1;
}

int32_t psx_mod_netplay_set_aspect(uint32_t code)
{
    // The range test comes first so that the shift stays within the mask. With aspects 5, codes 0
    // and 2 are accepted and 1 is refused; with aspects 0 even code 0 is refused.
    if (code > 2 || s_reg.profile == nullptr || (s_reg.profile->aspects & (1u << code)) == 0) return 0;
    s_reg.aspect = static_cast<int32_t>(code);
    return 1;
}
int32_t psx_mod_netplay_aspect(void) { return s_reg.aspect; }

int32_t psx_mod_netplay_has_state_digest(void)
{
    return s_reg.active != 0 && s_reg.profile != nullptr && s_reg.profile->state_digest != nullptr ? 1 : 0;
}
uint32_t psx_mod_netplay_state_digest(void)
{
    // Zero is returned when there is no digest to compute, but a digest function may also return
    // zero. Callers that must tell the two apart ask psx_mod_netplay_has_state_digest first.
    return psx_mod_netplay_has_state_digest() ? s_reg.profile->state_digest() : 0;
}
int32_t psx_mod_netplay_requires_texture_banks(void)
{
    return s_reg.profile != nullptr && s_reg.profile->requires_texture_banks != 0 ? 1 : 0;
}
int32_t psx_mod_netplay_renderer_allowed(int32_t renderer)
{
    // When the profile does not require texture banks any renderer value passes; when it does,
    // only 1 passes.
    return psx_mod_netplay_requires_texture_banks() == 0 || renderer == 1 ? 1 : 0;
}

//---- content identity ---------------------------------------------------------------------------------
static void sha_text(PsxSha256Ctx* c, const char* s)   // the text and its terminator; null: one zero byte
{
    if (s == nullptr) s = "";
    // Including the terminator keeps neighbouring texts apart: "ab" then "c" feeds different bytes
    // from "a" then "bc", although the letters are the same.
    psx_sha256_update(c, s, std::strlen(s) + 1);
}

static void hex_digest(const uint8_t d[32], char out[65])
{
    static const char k_hex[] = "0123456789abcdef";
    for (int k = 0; k < 32; k++) {
        out[2 * k] = k_hex[d[k] >> 4];
        out[2 * k + 1] = k_hex[d[k] & 15];
    }
    out[64] = '\0';
}

// Without a profile the id passes through in lower case. With one, the result is a SHA-256 over
// the id, the profile fields and the current aspect and options identity. The order and width of
// each hashed item are part of the identity, so changing them makes builds disagree with each
// other.
int32_t psx_mod_netplay_content_identity(const char* id, char out[65])
{
    if (out == nullptr) return 0;
    if (id == nullptr) id = "";
    if (id[0] != '\0' && !hex64(id)) return 0;
    char lowered[65];
    // At this point id is either empty or exactly 64 digits, so 65 bytes are enough for the copy
    // and its terminator.
    lower_copy(lowered, id, std::strlen(id));
    const PSXModNetplayProfile* p = s_reg.profile;
    if (p == nullptr) {
        std::memcpy(out, lowered, std::strlen(lowered) + 1);
        return 1;
    }
    PsxSha256Ctx c;
    psx_sha256_init(&c);
    sha_text(&c, "psx-trusted-netplay-profile-v1");
    sha_text(&c, lowered);
    sha_text(&c, p->simulation_plugin);
    sha_text(&c, p->version);
    const uint8_t low = static_cast<uint8_t>(p->aspects & 0xFFu);
    // Each property takes one byte and the truth values are reduced to 0 or 1 first, so a flag set
    // to 2 and one set to 1 hash alike. The aspect is forced to 0 when the profile declares none.
    const uint8_t flags[6] = {low,
                              static_cast<uint8_t>(low == 0 ? 0 : s_reg.aspect),
                              static_cast<uint8_t>(p->rollback_supported != 0),
                              static_cast<uint8_t>(p->savestates_supported != 0),
                              static_cast<uint8_t>(p->content_flag != 0),
                              static_cast<uint8_t>(p->requires_texture_banks != 0)};
    psx_sha256_update(&c, flags, sizeof flags);
    // The renderer plugin counts here only for a non-zero aspect. For aspect 0 a single zero byte
    // holds its place, so the items after it keep their meaning.
    sha_text(&c, flags[1] != 0 ? p->renderer_plugin : nullptr);
    // The options identity is read from the registry, so it must be set before this call for the
    // result to cover the current settings. The renderer plugin is hashed again here because the
    // renderer option can start it at aspect 0 too, where the earlier slot is blank.
    if (p->settings_package != nullptr) {
        sha_text(&c, p->settings_package);
        sha_text(&c, p->settings_feature);
        sha_text(&c, s_reg.options_identity);
        sha_text(&c, p->renderer_plugin);
        sha_text(&c, p->renderer_option);
        sha_text(&c, p->renderer_option_value);
    }
    uint8_t d[32];
    psx_sha256_final(&c, d);
    hex_digest(d, out);
    return 1;
}

//---- services -------------------------------------------------------------------------------------------
namespace VandroselV4 {

namespace {

// The wrappers below test that a service is set before calling it and otherwise return an empty or
// false result. Code further down that calls a service directly has to make that test itself.
NetplayModServices s_svc;
// While this is off and no title profile is registered, provider_commit_netplay clears the mods
// instead of negotiating them.
bool        s_negotiation = false;
bool        s_own_view = false;          // own-view mods are installed
bool        s_have_backup = false;       // see (2)
// An opaque copy, handed back to the restore service just as the save service gave it. A separate
// flag tells whether it is held, because save_catalogue returns an empty value when no save
// service is set.
std::any    s_backup;

bool loaded() { return s_svc.loaded && s_svc.loaded(); }
std::string plan_fp() { return s_svc.session_plan_fp ? s_svc.session_plan_fp() : std::string(); }
void set_plan_fp(const std::string& fp)
{
    if (s_svc.set_session_plan_fp) s_svc.set_session_plan_fp(fp);
}
std::any save_catalogue() { return s_svc.save ? s_svc.save() : std::any(); }
void restore_catalogue(const std::any& copy)
{
    if (s_svc.restore) s_svc.restore(copy);
}
NetplayPlan resolve(bool preview) { return s_svc.resolve ? s_svc.resolve(preview) : NetplayPlan{}; }
bool selected(const std::string& id, NetplayModPackage* out)
{
    return s_svc.selected_package && s_svc.selected_package(id, out);
}
std::vector<NetplayModPackage> selected_all()
{
    return s_svc.selected_packages ? s_svc.selected_packages() : std::vector<NetplayModPackage>{};
}
bool feature_on(const std::string& pkg, const std::string& feat)
{
    return s_svc.feature_enabled && s_svc.feature_enabled(pkg, feat);
}
bool set_feature(const std::string& pkg, const std::string& feat, bool on, std::string* e)
{
    return s_svc.set_feature_enabled && s_svc.set_feature_enabled(pkg, feat, on, e);
}
bool set_option(const std::string& pkg, const std::string& feat, const std::string& opt, const std::string& v,
                std::string* e)
{
    return s_svc.set_feature_option && s_svc.set_feature_option(pkg, feat, opt, v, e);
}
std::string option_value(const std::string& pkg, const std::string& feat, const std::string& opt)
{
    return s_svc.feature_option_value ? s_svc.feature_option_value(pkg, feat, opt) : std::string();
}
const PsxLobbyMatchCaps* caps() { return s_svc.match_caps ? s_svc.match_caps() : psx_lobby_match_caps(); }
void put_err(std::string* err, const std::string& text)
{
    if (err != nullptr) *err = text;
}

// Bounded reads of the lobby's fixed-size texts, see (4).
template <size_t N> std::string field(const char (&s)[N]) { return std::string(s, strnlen(s, N)); }
bool caps_valid(const PsxLobbyMatchCaps* c) { return c != nullptr && c->valid != 0; }
int caps_count(const PsxLobbyMatchCaps* c)
{
    // A count of -3 becomes 0 and 40 becomes 12. The valid flag is not looked at here, so callers
    // test caps_valid as well.
    return c == nullptr ? 0 : std::clamp<int32_t>(c->package_count, 0, 12);
}

// Such a package is switched as a whole through set_enabled instead of through its feature. A
// second feature makes this false, even if one of the two follows the package.
bool only_follows_package(const NetplayModPackage& p)
{
    return p.features.size() == 1 && p.features[0].follows_package;
}

}  // namespace

void mod_runtime_set_netplay_services(const NetplayModServices& services) { s_svc = services; }
void mod_runtime_set_netplay_content_negotiation(bool on) { s_negotiation = on; }
bool mod_runtime_netplay_content_negotiation(void) { return s_negotiation; }
bool mod_runtime_netplay_backup_held(void) { return s_have_backup; }
// Forgets the backup without restoring it, so the catalogue stays as it is now and a later
// mod_runtime_end_netplay has nothing to put back.
void mod_runtime_discard_netplay_backup(void)
{
    s_backup.reset();
    s_have_backup = false;
}

// False also covers a catalogue that is not loaded, a package that is not selected and an unknown
// feature, so it does not prove that the feature exists.
bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature)
{
    NetplayModPackage p;
    if (!loaded() || !selected(package, &p)) return false;
    for (const auto& f : p.features)
        if (f.id == feature) return f.host_only;
    return false;
}

bool mod_runtime_netplay_input_active(void)
{
    // Answers only for own-view mods: once mod_runtime_clear_for_netplay has dropped the flag the
    // result is false, whatever the active plan holds.
    if (!s_own_view || !s_svc.active_plan) return false;
    const NetplayPlan plan = s_svc.active_plan();
    return plan.success && std::any_of(plan.plugins.begin(), plan.plugins.end(), [](const auto& p) { return p.input; });
}

bool mod_runtime_netplay_view_active(void)
{
    if (!s_own_view || !s_svc.active_plan) return false;
    const NetplayPlan plan = s_svc.active_plan();
    // Any plugin in the installed plan is enough here, while the input query above needs one that
    // is marked as input.
    return plan.success && !plan.plugins.empty();
}

//---- feature text ---------------------------------------------------------------------------------------
void feat_token_split(const std::string& entry, std::string* name, std::string* options)
{
    // Only the first '=' separates. "fast=a~1" gives the name "fast" and the options "a~1", and a
    // later '=' stays in the options. "fast" and "fast=" both give empty options.
    const size_t eq = entry.find('=');
    if (name != nullptr) *name = eq == std::string::npos ? entry : entry.substr(0, eq);
    if (options != nullptr) *options = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
}

// Returns one piece more than there are separators, empty pieces included: "a,,b" gives three and
// "" gives one empty piece. The list is therefore never empty, which callers rely on when they use
// back() or entries[0].
static std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

bool feat_csv_wants(const std::string& text, const std::string& feature)
{
    // Without this test an empty text would split into one entry with an empty name, and that
    // would match an empty feature id.
    if (text.empty()) return false;
    for (const auto& entry : split(text, ',')) {
        std::string name;
        feat_token_split(entry, &name, nullptr);
        if (name == feature) return true;
    }
    return false;
}

// Reads entries such as "fast=depth~2+mode~x" and sets depth to 2 and then mode to x. Options are
// set one by one, so a failure leaves the earlier ones changed; the callers restore the saved
// catalogue in that case.
bool feat_csv_apply_options(const std::string& package, const std::string& feature, const std::string& text,
                            std::string* err)
{
    const std::string where = package + "/" + feature;
    for (const auto& entry : split(text, ',')) {
        std::string name, options;
        feat_token_split(entry, &name, &options);
        if (name != feature || options.empty()) continue;
        std::vector<std::string> list = split(options, '+');
        // "a~1+" is accepted as one option. Only one empty piece at the end is dropped, so
        // "a~1++b~2" still fails below on its empty middle piece.
        if (list.back().empty()) list.pop_back();   // a '+' at the very end ends the list
        for (const auto& opt : list) {
            const size_t tilde = opt.find('~');
            // A '~' at position 0 means an empty option id and is refused. An empty value is
            // allowed: "depth~" sets depth to an empty text.
            if (tilde == std::string::npos || tilde == 0) {
                put_err(err, where + ": malformed option in netplay mod plan");
                return false;
            }
            const std::string id = opt.substr(0, tilde);
            std::string e;
            if (!set_option(package, feature, id, opt.substr(tilde + 1), &e)) {
                put_err(err, e.empty() ? where + ": unsupported netplay option " + id : e);
                return false;
            }
        }
    }
    return true;
}

//---- own-view features ------------------------------------------------------------------------------------
std::vector<std::string> mod_runtime_netplay_view_features(const NetplayPlan& plan)
{
    std::map<std::string, bool> keys;
    // Verdicts for one feature are joined with "and", so a single disqualifying contribution
    // decides, in whatever order they arrive. A feature with a local-view plugin and also a
    // guarded write ends up false.
    auto mark = [&](const std::string& key, bool v) {
        auto it = keys.find(key);
        if (it == keys.end()) keys.emplace(key, v);
        else it->second = it->second && v;
    };
    for (const auto& p : plan.plugins)
        mark(p.owner_package + "/" + p.owner_feature, p.local_view || p.input || p.host_output || p.host_only);
    for (const auto& w : plan.guarded_writes) mark(w.package + "/" + w.feature, false);
    for (const auto& o : plan.overlays) mark(o.package + "/" + o.feature, false);
    for (const auto& d : plan.derived_disc_packages) mark(d + "/*", false);
    std::vector<std::string> out;
    for (const auto& [key, keep] : keys) {
        if (!keep) continue;
        const std::string whole = key.substr(0, key.find('/')) + "/*";
        if (keys.find(whole) == keys.end()) out.push_back(key);
    }
    return out;
}

// Takes the session back to no mods and always returns true. The registry part is reset even when
// no catalogue is loaded. The catalogue's selections, the offline backup and the match plan
// fingerprint are not touched; callers handle those.
bool mod_runtime_clear_for_netplay(std::string* err)
{
    if (s_svc.reset_plugin_sessions) s_svc.reset_plugin_sessions();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    if (s_svc.note_plan_change) s_svc.note_plan_change();
    if (loaded()) {
        if (s_svc.clear_active_plan) s_svc.clear_active_plan();
        s_own_view = false;
        if (err != nullptr) err->clear();
        std::fprintf(stderr, "vandrosel: mods cleared for netplay (vanilla session)\n");
    }
    return true;
}

static bool commit_netplay_own_features(const std::string& image, std::string* err, bool from_lobby)
{
    // Clearing first means that each early return below leaves a vanilla session. Own-view mods
    // are optional, so this function returns true on every path and reports trouble only on
    // stderr.
    mod_runtime_clear_for_netplay(err);
    if (!loaded()) return true;
    if (s_svc.note_image) s_svc.note_image(image);
    // This resolves the player's full selection just to find the candidates; the plan itself is
    // not installed.
    const NetplayPlan mine = resolve(false);
    if (!mine.success) return true;   // vanilla, nothing to say
    std::vector<std::string> keys = mod_runtime_netplay_view_features(mine);
    if (from_lobby)
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [](const std::string& k) {
                                      const size_t slash = k.find('/');
                                      return mod_runtime_feature_host_only(k.substr(0, slash), k.substr(slash + 1));
                                  }),
                   keys.end());
    if (keys.empty()) return true;

    // Every other feature is switched off for the resolution only, see (3).
    const std::set<std::string> kept(keys.begin(), keys.end());
    const std::any saved = save_catalogue();
    for (const auto& pkg : selected_all())
        for (const auto& f : pkg.features)
            if (!f.follows_package && kept.count(pkg.id + "/" + f.id) == 0) set_feature(pkg.id, f.id, false, nullptr);
    const NetplayPlan plan = resolve(false);
    // Restoring before the result is examined covers success and failure alike. The plan has to be
    // resolved before this line, while the reduced selection is still in place.
    restore_catalogue(saved);

    std::string e;
    if (!plan.success) e = "the own-view features did not resolve";
    if (plan.success && s_svc.install_plan && s_svc.install_plan(plan, &e)) {
        s_own_view = true;
        for (const auto& k : keys)
            std::fprintf(stderr, "vandrosel: netplay keeps %s for this player's own view only\n", k.c_str());
        if (err != nullptr) err->clear();
        return true;
    }
    if (e.empty()) e = "the plan could not be installed";
    std::fprintf(stderr, "vandrosel: netplay own-view mods unavailable (%s)\n", e.c_str());
    mod_runtime_clear_for_netplay(nullptr);
    return true;
}

//---- fingerprints ---------------------------------------------------------------------------------------------
std::string mod_runtime_plan_fingerprint_portable(void)
{
    if (!loaded()) return std::string();
    const NetplayPlan plan = resolve(false);
    if (!plan.success) return std::string();
    // One resource that is not prepared, or whose identity is not 64 characters long, makes the
    // whole result empty. An empty result thus means there is no fingerprint fit for comparing
    // with another machine.
    for (const auto& r : plan.resources)
        if (!r.prepared || r.identity.size() != 64) return std::string();
    return plan.fingerprint;
}

bool mod_runtime_verify_session_plan_fp(std::string* err)
{
    const std::string host = plan_fp();
    // Without a host fingerprint there is nothing to compare and the check passes. With one, a
    // local plan that cannot be fingerprinted counts as a mismatch, since an empty text differs
    // from the host's.
    if (host.empty()) return true;
    const std::string here = mod_runtime_plan_fingerprint_portable();
    if (here == host) return true;
    std::string text = "this machine resolves the session's mods differently from the host";
    if (!here.empty()) text += " (host " + host.substr(0, 16) + ", here " + here.substr(0, 16) + ")";
    put_err(err, text);
    return false;
}

//---- title profile ---------------------------------------------------------------------------------------------
static bool prepare_profile_settings(const PSXModNetplayProfile* p, const PsxLobbyMatchCaps* c, NetplayPlan* plan,
                                     std::string* fingerprint, std::string* err)
{
    if (!loaded()) {
        put_err(err, "Title netplay settings catalog is not initialized");
        return false;
    }
    // Cleared before the next return, so success with an empty fingerprint means the profile has
    // no settings package. mod_runtime_commit_netplay uses that to choose its plan fingerprint.
    fingerprint->clear();
    if (p->settings_package == nullptr) return true;
    const std::string pkg_id = p->settings_package, feat_id = p->settings_feature;
    NetplayModPackage pkg;
    const bool has_feature =
        selected(pkg_id, &pkg) && std::any_of(pkg.features.begin(), pkg.features.end(),
                                               [&](const NetplayModFeature& f) { return f.id == feat_id; });
    if (!has_feature) {
        put_err(err, "Title netplay settings feature is not installed");
        return false;
    }
    const std::any saved = save_catalogue();   // the scratch copy, see (3)
    // Once the catalogue has been saved, error exits must go through this helper; a plain return
    // would leave the settings feature and its options changed.
    auto fail = [&](const std::string& text) {
        restore_catalogue(saved);
        put_err(err, text);
        return false;
    };
    std::string e;
    if (!set_feature(pkg_id, feat_id, true, &e)) return fail(e);
    // With no offered package the player's current option values are used as they stand. With
    // exactly one, the host's text decides them, and more than one is refused.
    const int count = caps_valid(c) ? caps_count(c) : 0;
    if (count == 1) {
        const PsxLobbyOfferEntry& entry = c->offers[0];
        if (field(entry.package_id) != pkg_id || field(entry.package_version) != pkg.version)
            return fail("Title netplay profile accepts only its declared settings package");
        const std::string text = field(entry.feature_text);
        const std::vector<std::string> entries = split(text, ',');
        std::string name;
        if (entries.size() == 1) feat_token_split(entries[0], &name, nullptr);
        // The text must hold a single entry. "f=a~1,f" is refused although both names match, and
        // an empty text is refused because its one entry has an empty name.
        if (entries.size() != 1 || name != feat_id)
            return fail("Title netplay profile accepts only its declared settings feature");
        // Options the host left out must take their defaults, not this player's own values;
        // otherwise two players given the same offer could compute different fingerprints.
        for (const auto& o : pkg.options)
            if (o.feature == feat_id) set_option(pkg_id, feat_id, o.id, o.default_value, nullptr);
        if (!feat_csv_apply_options(pkg_id, feat_id, text, &e)) return fail(e);
    } else if (count > 1) {
        return fail("Title netplay profile accepts only its declared settings package");
    }
    NetplayPlanSelection sel;
    sel.package = pkg_id;
    sel.version = pkg.version;
    sel.enabled = true;
    sel.features.push_back(feat_id);
    std::map<std::string, std::string> values;   // ascending option order
    for (const auto& o : pkg.options)
        if (o.feature == feat_id) values[o.id] = option_value(pkg_id, feat_id, o.id);
    for (const auto& [id, v] : values) sel.options[feat_id + "/" + id] = v;
    plan->selections.push_back(sel);
    // The values have been read by now. Restoring any earlier would put the player's own settings
    // into the plan and the fingerprint.
    restore_catalogue(saved);

    std::string text = "psx-trusted-settings-v1\n" + pkg_id + "\n" + pkg.version + "\n" + feat_id + "\n";
    // The values come in option id order, so the order in which the package lists them does not
    // matter. For package p, version 1, feature f and option a set to 2, the header is followed by
    // the lines p, 1, f and a=2.
    for (const auto& [id, v] : values) text += id + "=" + v + "\n";
    uint8_t d[32];
    char hex[65];
    psx_sha256_compute(text.data(), text.size(), d);
    hex_digest(d, hex);
    *fingerprint = hex;
    return true;
}

bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps* c, std::string* fingerprint, std::string* err)
{
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    // The raw count is tested, before any clamping, so exactly one offered package is required
    // here. The commit itself also accepts having no offer.
    if (p == nullptr || p->settings_package == nullptr || !caps_valid(c) || c->package_count != 1) {
        put_err(err, "Title netplay settings offer is missing");
        return false;
    }
    // The plan is thrown away; only the fingerprint is wanted, so this can be called without
    // installing anything.
    NetplayPlan scratch;
    std::string fp;
    if (!prepare_profile_settings(p, c, &scratch, &fp, err)) return false;
    if (fingerprint != nullptr) *fingerprint = fp;
    return true;
}

bool mod_runtime_commit_netplay(const std::string& image, std::string* err)
{
    // Any refusal below therefore leaves a vanilla session with netplay inactive, not the previous
    // match's plan.
    mod_runtime_clear_for_netplay(err);
    const PSXModNetplayProfile* p = psx_mod_netplay_profile();
    if (p == nullptr) return true;
    if (!loaded() || !s_svc.plugin_registered || !s_svc.plugin_registered(p->simulation_plugin)) {
        put_err(err, "Title netplay simulation plugin is not registered");
        return false;
    }
    const PsxLobbyMatchCaps* c = caps();
    NetplayPlan plan;
    std::string settings_fp;
    if (!prepare_profile_settings(p, c, &plan, &settings_fp, err)) return false;
    const bool offers = caps_valid(c) && caps_count(c) > 0;
    // The fingerprint is compared only when the host made an offer. Without one, the local
    // settings are used and nothing is checked here.
    if (p->settings_package != nullptr && offers && settings_fp != field(c->plan_fingerprint)) {
        put_err(err, "Title netplay settings fingerprint does not match the host offer");
        return false;
    }
    // Two routes lead to the renderer plugin: a non-zero aspect, or the renderer option holding
    // its declared value. The option is looked up under "feature/option", the key
    // prepare_profile_settings stored it with.
    bool renderer = psx_mod_netplay_aspect() != 0;
    if (!renderer && p->renderer_option != nullptr && !plan.selections.empty()) {
        const auto& opts = plan.selections[0].options;
        const auto it = opts.find(std::string(p->settings_feature) + "/" + p->renderer_option);
        renderer = it != opts.end() && it->second == p->renderer_option_value;
    }
    if (renderer && p->renderer_plugin != nullptr && !s_svc.plugin_registered(p->renderer_plugin)) {
        put_err(err, "Title netplay renderer plugin is not registered");
        return false;
    }
    if (p->settings_package == nullptr && offers) {
        put_err(err, "Title netplay profile does not accept package mod plans");
        return false;
    }
    // Must come before psx_mod_netplay_content_identity below, which hashes the stored options
    // identity. An empty fingerprint clears the identity and is accepted.
    if (!psx_mod_netplay_set_options_identity(settings_fp.c_str())) {
        put_err(err, "Title netplay settings identity is invalid");
        return false;
    }
    plan.success = true;
    if (settings_fp.empty()) {
        // Without settings the plan is identified by the plain version text, so a plan fingerprint
        // is not always 64 hex digits.
        plan.fingerprint = p->version;
    } else {
        char id[65];
        psx_mod_netplay_content_identity("", id);
        plan.fingerprint = id;
    }
    NetplayPlanPlugin sim;
    sim.id = p->simulation_plugin;
    if (p->settings_package != nullptr) {
        sim.owner_package = p->settings_package;
        sim.owner_feature = p->settings_feature;
    }
    plan.plugins.push_back(sim);
    if (renderer && p->renderer_plugin != nullptr) {
        NetplayPlanPlugin r;
        r.id = p->renderer_plugin;
        plan.plugins.push_back(r);
    }
    if (s_svc.note_image) s_svc.note_image(image);
    if (s_svc.set_active_plan) s_svc.set_active_plan(plan);
    // An empty value makes mod_runtime_verify_session_plan_fp pass. This path has already compared
    // the settings with the host's offer itself.
    set_plan_fp("");
    // Raised last, so the active state is seen only after the plan, options identity and
    // fingerprint are in place.
    psx_mod_netplay_set_active(1);
    std::fprintf(stderr, "vandrosel: title netplay profile %s (%s)\n", p->version, p->simulation_plugin);
    return true;
}

bool mod_runtime_commit_netplay_view(const std::string& image, std::string* err)
{
    if (psx_mod_netplay_profile() != nullptr) return mod_runtime_commit_netplay(image, err);
    return commit_netplay_own_features(image, err, false);
}

//---- negotiated commits ----------------------------------------------------------------------------------------
static void keep_backup(const std::any& copy)   // see (2)
{
    // After a lobby commit the live catalogue holds the host's choices, so a copy saved by the
    // next commit would no longer be the player's own. The first copy therefore wins.
    if (s_have_backup) return;
    s_backup = copy;
    s_have_backup = true;
}

bool mod_runtime_commit_for_direct_netplay(const std::string& image, std::string* err)
{
    if (psx_mod_netplay_profile() != nullptr) return mod_runtime_commit_netplay(image, err);
    if (!loaded()) {
        set_plan_fp("");
        return true;
    }
    const std::any saved = save_catalogue();
    const std::string kept_fp = plan_fp();
    // Cleared so that the commit runs without a host value from an earlier match to be compared
    // against.
    set_plan_fp("");
    std::string e;
    const bool ok = s_svc.commit && s_svc.commit(image, &e);
    const std::string fp = ok ? mod_runtime_plan_fingerprint_portable() : std::string();
    // A successful commit is not enough: the resolved plan must also give a 64-character
    // fingerprint, which is then stored for the match. Otherwise the commit is treated as failed
    // and undone.
    if (ok && fp.size() == 64) {
        set_plan_fp(fp);
        keep_backup(saved);
        return true;
    }
    if (ok) e = "LAN mods did not produce a verified content fingerprint.";
    restore_catalogue(saved);
    set_plan_fp(kept_fp);
    put_err(err, e);
    return false;
}

// Steps (a) to (c) of the lobby commit over the live catalogue; false with the reason.
static bool apply_host_offer(const PsxLobbyMatchCaps* c, std::string* e)
{
    const int count = caps_count(c);
    // Versions are selected before anything else because the steps below read each package's
    // features from the selected version.
    for (int k = 0; k < count; k++) {
        const std::string id = field(c->offers[k].package_id), version = field(c->offers[k].package_version);
        if (id.empty() || version.empty()) continue;
        std::string m;
        if (!s_svc.select_version || !s_svc.select_version(id, version, &m)) {
            *e = m.empty() ? id + " " + version + " is not installed" : m;
            return false;
        }
    }
    auto offer_of = [&](const std::string& id) -> const PsxLobbyOfferEntry* {
        for (int k = 0; k < count; k++)
            if (field(c->offers[k].package_id) == id) return &c->offers[k];
        return nullptr;
    };
    // Reconcile the rest of the catalogue with the offer until it settles.
    bool changed = true;
    // Switching one package or feature may alter others, so the selection is read afresh on each
    // pass. The loop stops at the first pass that finds nothing to change, and the limit of 8 ends
    // it if the switches keep undoing each other.
    for (int pass = 0; pass < 8 && changed; pass++) {
        changed = false;
        for (const auto& pkg : selected_all()) {
            const PsxLobbyOfferEntry* offer = offer_of(pkg.id);
            if (only_follows_package(pkg)) {
                const bool want = offer != nullptr;
                if (feature_on(pkg.id, pkg.features[0].id) == want) continue;
                changed = true;
                std::string m;
                // Only a failure to switch something on is an error. A failed switch-off is
                // tolerated here, and tried again on the next pass.
                if (!(s_svc.set_enabled && s_svc.set_enabled(pkg.id, want, &m)) && want) {
                    *e = m.empty() ? pkg.id + " could not be enabled" : m;
                    return false;
                }
                continue;
            }
            const std::string text = offer != nullptr ? field(offer->feature_text) : std::string();
            for (const auto& f : pkg.features) {
                // Host-only features are neither switched on nor off by the offer; they stay as
                // this player has them.
                if (f.host_only) continue;
                const bool want = offer != nullptr && feat_csv_wants(text, f.id);
                if (feature_on(pkg.id, f.id) == want) continue;
                changed = true;
                std::string m;
                if (!set_feature(pkg.id, f.id, want, &m) && want) {
                    *e = m.empty() ? pkg.id + "/" + f.id + " could not be enabled" : m;
                    return false;
                }
            }
        }
    }
    // A second walk over the offer rejects packages that are not selected and feature names the
    // package does not have, then sets the options. The loop above cannot notice these, because it
    // looks only at what is selected here.
    for (int k = 0; k < count; k++) {
        const std::string id = field(c->offers[k].package_id);
        if (id.empty()) continue;
        NetplayModPackage pkg;
        if (!selected(id, &pkg)) {
            *e = id + " is not installed";
            return false;
        }
        std::string m;
        if (only_follows_package(pkg)) {
            if (!(s_svc.set_enabled && s_svc.set_enabled(id, true, &m))) {
                *e = m.empty() ? id + " could not be enabled" : m;
                return false;
            }
            continue;
        }
        const std::string text = field(c->offers[k].feature_text);
        for (const auto& entry : split(text, ',')) {
            std::string name;
            feat_token_split(entry, &name, nullptr);
            if (name.empty()) continue;
            if (std::none_of(pkg.features.begin(), pkg.features.end(),
                             [&](const NetplayModFeature& f) { return f.id == name; })) {
                *e = id + ": unknown netplay feature " + name;
                return false;
            }
        }
        for (const auto& f : pkg.features) {
            if (f.host_only) continue;
            const bool want = feat_csv_wants(text, f.id);
            if (!set_feature(id, f.id, want, &m) && want) {
                *e = m.empty() ? id + "/" + f.id + " could not be enabled" : m;
                return false;
            }
            // Options are applied only to wanted features and after the feature is on. On failure
            // the reason is already in e.
            if (want && !feat_csv_apply_options(id, f.id, text, e)) return false;
        }
    }
    return true;
}

bool mod_runtime_commit_for_netplay(const std::string& image, std::string* err)
{
    if (psx_mod_netplay_profile() != nullptr) return mod_runtime_commit_netplay(image, err);
    const PsxLobbyMatchCaps* c = caps();
    // Without valid lobby data there is no host offer to follow, so the player's own selection is
    // committed as for a direct match.
    if (!caps_valid(c)) return mod_runtime_commit_for_direct_netplay(image, err);
    // Valid data with no packages means that the host offers no mods. The session stays vanilla
    // apart from own-view features, and the host-only ones among those are left out too.
    if (c->package_count <= 0) {
        set_plan_fp("");
        return commit_netplay_own_features(image, err, true);
    }
    const std::string host_fp = field(c->plan_fingerprint);
    if (host_fp.empty()) {
        put_err(err, "Netplay mod plan is missing its fingerprint.");
        return false;
    }
    const std::any saved = save_catalogue();
    const std::string kept_fp = plan_fp();
    // The host's fingerprint is set before the commit, so a call to
    // mod_runtime_verify_session_plan_fp from then on compares against this match and not an
    // earlier one.
    set_plan_fp(host_fp);
    std::string e;
    bool ok = !loaded() || apply_host_offer(c, &e);
    if (ok) ok = s_svc.commit && s_svc.commit(image, &e);
    if (ok) {
        // The copy was taken before the offer was applied, so it still holds the earlier
        // selections.
        keep_backup(saved);
        return true;
    }
    restore_catalogue(saved);   // see (1)
    set_plan_fp(kept_fp);
    put_err(err, e.empty() ? std::string("the host's mod plan could not be committed") : e);
    return false;
}

//---- end and provider -------------------------------------------------------------------------------------------
void mod_runtime_end_netplay(void)
{
    // A title profile commit keeps no backup, so its session has to be ended here, before the
    // early return on the next line.
    if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
    if (!s_have_backup) return;
    mod_runtime_clear_for_netplay(nullptr);
    restore_catalogue(s_backup);
    s_backup.reset();
    s_have_backup = false;
    set_plan_fp("");
    // Resolved after the restore, so the preview shows the player's own selections and not those
    // of the match.
    if (s_svc.set_preview_plan) s_svc.set_preview_plan(resolve(true));
}

}  // namespace VandroselV4

// The entry point is noexcept, so standard exceptions are turned into an error text and a 0 result
// instead of reaching the caller. A null image is passed on as an empty path.
int provider_commit_netplay(void*, const char* image) noexcept
{
    using namespace VandroselV4;
    try {
        if (s_svc.time_provider_stage) s_svc.time_provider_stage(0);
        const std::string path = image != nullptr ? image : "";
        std::string err;
        bool ok;
        // A registered title profile takes precedence over the negotiation switch; the switch
        // matters only when there is none.
        if (psx_mod_netplay_profile() != nullptr) ok = mod_runtime_commit_netplay(path, &err);
        else if (!mod_runtime_netplay_content_negotiation()) ok = mod_runtime_clear_for_netplay(&err);
        else ok = mod_runtime_commit_for_netplay(path, &err);
        // Success stores an empty text, which removes the error left by an earlier failed commit.
        if (s_svc.set_last_error) s_svc.set_last_error(ok ? std::string() : err);
        if (s_svc.time_provider_stage) s_svc.time_provider_stage(ok ? 1 : 2);
        return ok ? 1 : 0;
    } catch (const std::exception& e) {
        if (s_svc.set_last_error) s_svc.set_last_error(e.what());
        return 0;
    }
}
