// netplay_negotiation_test.cpp - mod content negotiation against a fake
// catalogue, resolver and mod runtime: the title profile registry and its
// identities (checked against tests/tools/netplay_identity_reference.py), the
// feature text of an offer, own-view keys, the fingerprint check, the commits'
// error paths and the end of netplay.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "disc/psx_sha256.h"
#include "psx_mod_netplay.h"
#include "psx_netplay.h"
#include "psx_netplay_mods.h"

using namespace VandroselV4;

namespace {

//---- the fake catalogue -----------------------------------------------------------------------------
struct FakePackage {
    NetplayModPackage info;
    std::set<std::string> versions;                 // installed versions
    std::set<std::string> on;                       // enabled features
    std::map<std::string, std::string> options;     // "feature/option" -> value
    std::set<std::string> refused_options;          // option ids set_feature_option refuses
};
// The fake mod selection, which save and restore copy as a whole. Equality covers what a commit
// may change: the chosen version, the enabled features and the option values. Installed versions
// and refused options are test set-up and are left out.
struct FakeCatalog {
    std::map<std::string, FakePackage> packages;
    bool operator==(const FakeCatalog& o) const
    {
        // With equal sizes, finding each id of this catalogue in the other one proves that the ids
        // are the same, so no second pass in the other direction is needed.
        if (packages.size() != o.packages.size()) return false;
        for (const auto& [id, p] : packages) {
            auto it = o.packages.find(id);
            if (it == o.packages.end() || it->second.info.version != p.info.version || it->second.on != p.on ||
                it->second.options != p.options)
                return false;
        }
        return true;
    }
};

// What the resolver makes of a feature when it is on.
struct FeatureContent {
    std::vector<NetplayPlanPlugin> plugins;
    // Puts the feature on the plan's list of guarded writes, which rules it out as an own-view
    // feature even if its plugins have that role.
    bool guarded_write = false;
    // When false the resolver gives the feature's resource an empty hash, and the plan then has no
    // portable fingerprint.
    bool verified = true;
};

// All state behind the fake services except the lobby's offer, which is in g_caps. Assigning a
// fresh Fake resets the catalogue, the plans and the fingerprint together.
struct Fake {
    bool loaded = true;
    FakeCatalog cat;
    std::map<std::string, FeatureContent> content;   // "pkg/feature"
    std::set<std::string> registered;
    std::string plan_fp;
    NetplayPlan active, preview;
    // Makes the commit service fail with its own text before it looks at the fingerprint or
    // touches the active plan.
    bool commit_fails = false;
    int installs = 0;
};
Fake g;

std::string hex_sha(const std::string& text)
{
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    // Each snprintf writes two digits and a terminator that the next one overwrites; the last
    // terminator lands in out[64], hence 65 bytes.
    char out[65];
    for (int k = 0; k < 32; k++) std::snprintf(out + 2 * k, 3, "%02x", d[k]);
    return out;
}

NetplayPlan fake_resolve(bool)
{
    NetplayPlan plan;
    plan.success = true;
    std::string canon;
    for (const auto& [id, p] : g.cat.packages) {
        NetplayPlanSelection sel{id, p.info.version, !p.on.empty(), {}, p.options};
        for (const auto& f : p.on) {
            sel.features.push_back(f);
            canon += id + "/" + f + "@" + p.info.version + ";";
            const auto it = g.content.find(id + "/" + f);
            // A feature without a content entry, such as story/main, is still part of the
            // selection and the fingerprint; it just adds no plugins, writes or resources.
            if (it == g.content.end()) continue;
            for (auto pl : it->second.plugins) {
                // The owner is filled in here because the content table describes plugins without
                // it, and own-view keys are built from the owning package and feature.
                pl.owner_package = id;
                pl.owner_feature = f;
                plan.plugins.push_back(pl);
            }
            if (it->second.guarded_write) plan.guarded_writes.push_back({id, f});
            plan.resources.push_back({true, it->second.verified ? std::string(64, 'e') : std::string()});
        }
        plan.selections.push_back(sel);
    }
    // Option values count even when their feature is off, so a leftover option on one machine is
    // enough to change the fingerprint.
    for (const auto& [k, v] : g.cat.packages)
        for (const auto& [o, val] : v.options) canon += k + ":" + o + "=" + val + ";";
    plan.fingerprint = hex_sha(canon);
    return plan;
}

// Returns null for an unknown id. The pointer leads into g.cat, so it must not be kept across a
// restore, which assigns the whole catalogue.
FakePackage* pkg(const std::string& id)
{
    auto it = g.cat.packages.find(id);
    return it == g.cat.packages.end() ? nullptr : &it->second;
}

// The callbacks read g when they are called, so a test may change g after the services are
// installed. match_caps is not set here; whoever installs the services adds it.
NetplayModServices fake_services()
{
    NetplayModServices s;
    s.loaded = [] { return g.loaded; };
    // std::any takes a copy of the catalogue, so later changes to g.cat do not reach the backup.
    s.save = [] { return std::any(g.cat); };
    // The cast throws if the value does not hold a FakeCatalog, so what comes back has to be what
    // save produced.
    s.restore = [](const std::any& a) { g.cat = std::any_cast<FakeCatalog>(a); };
    s.selected_packages = [] {
        std::vector<NetplayModPackage> out;
        for (const auto& [id, p] : g.cat.packages) out.push_back(p.info);
        return out;
    };
    s.selected_package = [](const std::string& id, NetplayModPackage* out) {
        FakePackage* p = pkg(id);
        // A null out is allowed and turns the call into a plain test for whether the package
        // exists.
        if (p != nullptr && out != nullptr) *out = p->info;
        return p != nullptr;
    };
    s.select_version = [](const std::string& id, const std::string& v, std::string* e) {
        FakePackage* p = pkg(id);
        if (p == nullptr || p->versions.count(v) == 0) {
            // Refuses without a text. The message a test then sees, such as "gfx 9.9 is not
            // installed", must come from the code under test.
            if (e != nullptr) e->clear();
            return false;
        }
        p->info.version = v;
        return true;
    };
    // Switches all features the package declares; switching a package off leaves its option values
    // in place.
    s.set_enabled = [](const std::string& id, bool on, std::string*) {
        FakePackage* p = pkg(id);
        if (p == nullptr) return false;
        for (const auto& f : p->info.features) {
            if (on) p->on.insert(f.id);
            else p->on.erase(f.id);
        }
        return true;
    };
    // Accepts any feature name without comparing it with the declared ones, so the "unknown
    // netplay feature" error has to be raised before this call.
    s.set_feature_enabled = [](const std::string& id, const std::string& f, bool on, std::string*) {
        FakePackage* p = pkg(id);
        if (p == nullptr) return false;
        if (on) p->on.insert(f);
        else p->on.erase(f);
        return true;
    };
    s.feature_enabled = [](const std::string& id, const std::string& f) {
        FakePackage* p = pkg(id);
        return p != nullptr && p->on.count(f) != 0;
    };
    s.set_feature_option = [](const std::string& id, const std::string& f, const std::string& o, const std::string& v,
                              std::string* e) {
        FakePackage* p = pkg(id);
        if (p == nullptr || p->refused_options.count(o) != 0) {
            // As with versions, the error is left empty and the caller has to name the refused
            // option.
            if (e != nullptr) e->clear();
            return false;
        }
        p->options[f + "/" + o] = v;
        return true;
    };
    s.feature_option_value = [](const std::string& id, const std::string& f, const std::string& o) {
        FakePackage* p = pkg(id);
        // An unknown package and an option without a value give the same empty string, so callers
        // cannot tell them apart here.
        if (p == nullptr) return std::string();
        auto it = p->options.find(f + "/" + o);
        return it == p->options.end() ? std::string() : it->second;
    };
    s.resolve = fake_resolve;
    s.plugin_registered = [](const std::string& id) { return g.registered.count(id) != 0; };
    s.reset_plugin_sessions = [] {};
    s.note_image = [](const std::string&) {};
    s.clear_active_plan = [] { g.active = NetplayPlan{}; };
    s.install_plan = [](const NetplayPlan& plan, std::string*) {
        g.installs++;
        g.active = plan;
        return true;
    };
    s.commit = [](const std::string&, std::string* e) {
        if (g.commit_fails) {
            *e = "commit failed";
            return false;
        }
        // Runs before g.active is replaced, so a refused fingerprint leaves the active plan as it
        // was. The session's fingerprint must be set before the commit for this check to have an
        // effect.
        if (!mod_runtime_verify_session_plan_fp(e)) return false;   // the installer's check
        g.active = fake_resolve(false);
        return true;
    };
    s.set_active_plan = [](const NetplayPlan& plan) { g.active = plan; };
    s.active_plan = [] { return g.active; };
    s.set_preview_plan = [](const NetplayPlan& plan) { g.preview = plan; };
    s.session_plan_fp = [] { return g.plan_fp; };
    s.set_session_plan_fp = [](const std::string& fp) { g.plan_fp = fp; };
    return s;
}

// The offer handed out by match_caps. It is not part of g, so resetting g leaves it alone and
// SetUp clears it separately.
PsxLobbyMatchCaps g_caps;

// The package starts with its one version installed and selected, and with all features off;
// further versions and enabled features are added by the caller.
FakePackage make_package(const std::string& id, const std::string& version, std::vector<NetplayModFeature> features)
{
    FakePackage p;
    p.info.id = id;
    p.info.version = version;
    p.info.features = std::move(features);
    p.versions = {version};
    return p;
}

// One offer entry k of the lobby's match capabilities (valid, k + 1 entries).
void offer(int k, const char* id, const char* version, const char* features)
{
    g_caps.valid = 1;
    // The count follows the index, so entries have to be added in the order 0, 1, and so on. The
    // plan fingerprint is not touched; a test that needs one copies it in itself.
    g_caps.package_count = k + 1;
    std::snprintf(g_caps.offers[k].package_id, sizeof g_caps.offers[k].package_id, "%s", id);
    std::snprintf(g_caps.offers[k].package_version, sizeof g_caps.offers[k].package_version, "%s", version);
    std::snprintf(g_caps.offers[k].feature_text, sizeof g_caps.offers[k].feature_text, "%s", features);
}

class Negotiation : public ::testing::Test {
protected:
    // Builds the same start state each time and may also be called in the middle of a test to
    // begin afresh, as the table of commit errors does.
    void SetUp() override
    {
        g = Fake{};
        std::memset(&g_caps, 0, sizeof g_caps);
        psx_mod_netplay_registry_reset();
        NetplayModServices s = fake_services();
        // Hands out the address of g_caps, so an offer made later in a test is seen without
        // installing the services again.
        s.match_caps = [] { return &g_caps; };
        mod_runtime_set_netplay_services(s);
        mod_runtime_set_netplay_content_negotiation(true);
        // hud: an own-view overlay; gfx: two features; story: writes the executable.
        g.cat.packages["hud"] = make_package("hud", "1.0", {{"overlay", false, false}});
        g.cat.packages["gfx"] = make_package("gfx", "2.0", {{"bloom", false, false}, {"admin", false, true}});
        // 2.0 stays selected while 2.1 is installed as well, so an offer of gfx 2.1 needs a real
        // version switch that can succeed.
        g.cat.packages["gfx"].versions.insert("2.1");
        g.cat.packages["story"] = make_package("story", "1.0", {{"main", true, false}});
        g.cat.packages["hud"].on = {"overlay"};
        g.cat.packages["gfx"].on = {"bloom"};
        NetplayPlanPlugin view;
        view.id = "hud.view";
        view.local_view = true;
        g.content["hud/overlay"] = {{view}, false, true};
        // This plugin has neither the view nor the input role, so its feature has to be dropped
        // from an own-view commit.
        NetplayPlanPlugin none;
        none.id = "gfx.bloom";
        g.content["gfx/bloom"] = {{none}, false, true};
    }
    void TearDown() override
    {
        // Netplay is ended while the fake services are still installed, because ending it restores
        // a held catalogue through them.
        mod_runtime_end_netplay();
        mod_runtime_set_netplay_services(NetplayModServices{});
        mod_runtime_set_netplay_content_negotiation(false);
        psx_mod_netplay_registry_reset();
    }
};

//---- feature text ---------------------------------------------------------------------------------------
TEST_F(Negotiation, FeatureTextWantsAndOptions)
{
    // Entries are separated by ',' and a feature's options follow its '='. "x" is an option id in
    // this text, not a feature, so it is not wanted; an empty name is not matched by an empty
    // text.
    EXPECT_TRUE(feat_csv_wants("a=x~1,b", "a"));
    EXPECT_TRUE(feat_csv_wants("a=x~1,b", "b"));
    EXPECT_FALSE(feat_csv_wants("a=x~1,b", "x"));
    EXPECT_FALSE(feat_csv_wants("", ""));

    const struct {
        const char* why;
        const char* text;
        bool ok;
        std::map<std::string, std::string> options;
        const char* error;
    } cases[] = {
        {"a trailing '+' ends the list", "bloom=level~2+", true, {{"bloom/level", "2"}}, ""},
        {"'++' leaves an empty option", "bloom=level~2++mode~x", false, {{"bloom/level", "2"}},
         "gfx/bloom: malformed option in netplay mod plan"},
        {"a leading '~' has no option id", "bloom=~2", false, {}, "gfx/bloom: malformed option in netplay mod plan"},
        {"the value keeps later '~'", "bloom=tint~a~b", true, {{"bloom/tint", "a~b"}}, ""},
        {"other features' options are not applied", "admin=level~9,bloom", true, {}, ""},
        {"a refused option is named", "bloom=locked~1", false, {}, "gfx/bloom: unsupported netplay option locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The cases share one package, so the options of the previous case are removed before each
        // comparison.
        g.cat.packages["gfx"].options.clear();
        g.cat.packages["gfx"].refused_options = {"locked"};
        std::string err;
        EXPECT_EQ(feat_csv_apply_options("gfx", "bloom", c.text, &err), c.ok);
        EXPECT_EQ(err, c.error);
        EXPECT_EQ(g.cat.packages["gfx"].options, c.options);
    }
    std::string name, options;
    // Splits at the first '=' and leaves later ones in the options.
    feat_token_split("a=b=c", &name, &options);
    EXPECT_EQ(name, "a");
    EXPECT_EQ(options, "b=c");
}

//---- own-view keys ----------------------------------------------------------------------------------------
TEST_F(Negotiation, OwnViewKeys)
{
    // role sets local_view alone; the input role is set separately below.
    auto plugin = [](const char* pkg_id, const char* feat, bool role) {
        NetplayPlanPlugin p;
        p.id = std::string(pkg_id) + "." + feat;
        p.owner_package = pkg_id;
        p.owner_feature = feat;
        p.local_view = role;
        return p;
    };
    NetplayPlan plan;
    plan.success = true;
    // Own view is decided per feature. "a/view" qualifies by its role. "b" has a guarded write,
    // "c" has a second plugin without a role, and "d" belongs to a package that derives a disc, so
    // all three are dropped.
    plan.plugins = {plugin("a", "view", true),      plugin("b", "written", true), plugin("c", "mixed", true),
                    plugin("c", "mixed", false),    plugin("d", "disc", true),    plugin("e", "input", false)};
    // Turns the last plugin, "e", into one with the input role, which qualifies without
    // local_view.
    plan.plugins.back().input = true;
    plan.guarded_writes = {{"b", "written"}};
    plan.derived_disc_packages = {"d"};
    EXPECT_EQ(mod_runtime_netplay_view_features(plan), (std::vector<std::string>{"a/view", "e/input"}));
}

//---- registry and identities ---------------------------------------------------------------------------------
TEST_F(Negotiation, ProfileRegistry)
{
    // Aspects is a bit mask by aspect code: 6 is binary 110, so codes 1 and 2 are allowed and code
    // 0 is not. That is why 1 is the first choice, setting 0 is refused and setting 2 works.
    static const PSXModNetplayProfile wide = {"sim", "v1", 1, 0, 0, 6, "render", nullptr, 1,
                                              nullptr, nullptr, nullptr, nullptr};
    // Equal in content but at another address. Registering it fails while registering wide again
    // succeeds, so the registry goes by the record's address, and a record needs static storage.
    static const PSXModNetplayProfile other = wide;
    static const PSXModNetplayProfile bad_version = {"sim", "", 1, 1, 0, 0, nullptr, nullptr, 0,
                                                     nullptr, nullptr, nullptr, nullptr};
    static const PSXModNetplayProfile half_settings = {"sim", "v1", 1, 1, 0, 0, nullptr, nullptr, 0,
                                                       "pkg", nullptr, nullptr, nullptr};
    // Both malformed records are tried while the registry is empty. Once wide is registered any
    // other record is refused, and their own faults would no longer be what is tested.
    EXPECT_EQ(psx_mod_register_netplay_profile(&bad_version), 0);
    EXPECT_EQ(psx_mod_register_netplay_profile(&half_settings), 0);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&wide), 1);
    EXPECT_EQ(psx_mod_netplay_aspect(), 1);                      // aspects 6: 16:9 first
    EXPECT_EQ(psx_mod_register_netplay_profile(&wide), 1);       // the same record again
    EXPECT_EQ(psx_mod_register_netplay_profile(&other), 0);      // another record
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);
    EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 0);           // texture banks need OpenGL
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);        // not active yet
    // The profile's ban on savestates takes effect from here on; being registered was not enough.
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);            // no digest function
    // The value is well formed, so the refusal comes from the profile having no settings package.
    // Clearing the identity with an empty text is still accepted.
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'A').c_str()), 0);   // no settings package
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
}

// Runs the reference script on the JSON and returns the first line it prints, without the line
// end. If it cannot be run or prints nothing the result is empty, which callers catch by checking
// for 64 characters or by the comparison itself.
std::string reference(const char* kind, const std::string& json)
{
    // One file per process and kind: CTest runs the cases of this binary side by side.
    const std::string path =
        testing::TempDir() + "netplay_identity_" + std::to_string(getpid()) + "_" + kind + ".json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(path) << json;
    const std::string cmd = std::string("python3 '") + VANDROSEL_SOURCE_DIR + "/tests/tools/netplay_identity_reference.py' " +
                            kind + " '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "";
    char line[128] = "";
    if (std::fgets(line, sizeof line, p) == nullptr) line[0] = '\0';
    pclose(p);
    std::remove(path.c_str());
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

TEST_F(Negotiation, ContentIdentitiesMatchTheReference)
{
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    std::string lower = upper;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
    char out[65];
    // Without a profile the id itself, lowered.
    ASSERT_EQ(psx_mod_netplay_content_identity(upper.c_str(), out), 1);
    EXPECT_EQ(std::string(out), lower);
    // Without a profile an id must be exactly 64 hex digits: 63 digits are refused, and so is a
    // "g" in the last place.
    EXPECT_EQ(psx_mod_netplay_content_identity(upper.substr(0, 63).c_str(), out), 0);
    EXPECT_EQ(psx_mod_netplay_content_identity((upper.substr(0, 63) + "g").c_str(), out), 0);
    // An empty id has no identity while no profile is registered; with one, as at the end of this
    // test, even a null id gets an identity.
    EXPECT_EQ(psx_mod_netplay_content_identity("", nullptr), 0);

    // Fills the renderer, settings and option fields, so the hash has to cover each of these
    // blocks in the order the reference uses.
    static const PSXModNetplayProfile p = {"title.sim", "v7", 1, 0, 1, 6, "title.render", nullptr, 1,
                                           "settings", "netplay", "renderer", "on"};
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // Given in upper case here but written in lower case in the JSON, so the two identities agree
    // only if case does not count. The aspect code of 1 in the JSON is the first one that the mask
    // 6 allows.
    ASSERT_EQ(psx_mod_netplay_set_options_identity(upper.c_str()), 1);
    const std::string json =
        "{\"id\": \"" + upper + "\", \"simulation_plugin\": \"title.sim\", \"version\": \"v7\", \"aspects\": 6, "
        "\"aspect_code\": 1, \"rollback\": 1, \"savestates\": 0, \"content_flag\": 1, \"texture_banks\": 1, "
        "\"renderer_plugin\": \"title.render\", \"settings_package\": \"settings\", \"settings_feature\": \"netplay\", "
        "\"options_identity\": \"" + lower + "\", \"renderer_option\": \"renderer\", \"renderer_option_value\": \"on\"}";
    const std::string want = reference("content", json);
    ASSERT_EQ(want.size(), 64u) << "the reference script gave no identity";
    ASSERT_EQ(psx_mod_netplay_content_identity(upper.c_str(), out), 1);
    EXPECT_EQ(std::string(out), want);
    char again[65];
    // The id in lower case must give the same identity as in upper case.
    ASSERT_EQ(psx_mod_netplay_content_identity(lower.c_str(), again), 1);
    EXPECT_STREQ(again, out);

    // The empty id under the 4:3 code: no renderer bytes before the settings block.
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    // Needed before a second profile can be registered. Code 1 was chosen just before, so a code
    // carried over from the old profile would show in the next identity.
    psx_mod_netplay_registry_reset();
    static const PSXModNetplayProfile plain = {"sim", "v1", 0, 1, 0, 0, nullptr, nullptr, 0,
                                               nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(psx_mod_register_netplay_profile(&plain), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, out), 1);
    EXPECT_EQ(std::string(out), reference("content", "{\"id\": \"\", \"simulation_plugin\": \"sim\", \"version\": "
                                                     "\"v1\", \"aspects\": 0, \"savestates\": 1}"));
}

TEST_F(Negotiation, SettingsFingerprintMatchesTheReference)
{
    static const PSXModNetplayProfile p = {"title.sim", "v1", 1, 1, 0, 1, nullptr, nullptr, 0,
                                           "settings", "netplay", nullptr, nullptr};
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    FakePackage s = make_package("settings", "3.1", {{"netplay", false, false}});
    // Each entry names the feature, the option and its default. The offer changes speed to "fast"
    // and does not mention arena, so the fingerprint must contain speed fast and arena at its
    // default 1.
    s.info.options = {{"netplay", "speed", "normal"}, {"netplay", "arena", "1"}};
    g.cat.packages["settings"] = s;
    offer(0, "settings", "3.1", "netplay=speed~fast");
    // Applying the offer would put "netplay/speed" into the package's options, and the comparison
    // after the call would notice it.
    const FakeCatalog before = g.cat;
    std::string fp, err;
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&g_caps, &fp, &err)) << err;
    EXPECT_TRUE(g.cat == before);   // worked on a scratch copy
    const std::string want = reference(
        "settings", "{\"package\": \"settings\", \"version\": \"3.1\", \"feature\": \"netplay\", "
                    "\"options\": {\"speed\": \"fast\", \"arena\": \"1\"}}");
    ASSERT_EQ(want.size(), 64u) << "the reference script gave no identity";
    EXPECT_EQ(fp, want);
}

//---- fingerprints and commits -----------------------------------------------------------------------------------
TEST_F(Negotiation, FingerprintErrorNamesSixteenCharactersOfEach)
{
    g.plan_fp = std::string(64, 'a');
    std::string err;
    EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&err));
    // Computed from the unchanged selection, so it is the value the failed check compared with the
    // host's. The message shows the first 16 characters of each.
    const std::string here = mod_runtime_plan_fingerprint_portable();
    ASSERT_EQ(here.size(), 64u);
    EXPECT_EQ(err, "this machine resolves the session's mods differently from the host (host " + std::string(16, 'a') +
                       ", here " + here.substr(0, 16) + ")");
    // One resource without a hash is enough to lose the portable fingerprint. The check then still
    // fails, but with the short text because there is nothing local to quote.
    g.content["hud/overlay"].verified = false;   // no portable fingerprint here
    EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&err));
    EXPECT_EQ(err, "this machine resolves the session's mods differently from the host");
    // An empty session fingerprint means there is nothing to compare, so the check passes even
    // though this machine still has no portable one.
    g.plan_fp.clear();
    EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&err));
}

TEST_F(Negotiation, EveryCommitErrorLeavesCatalogueAndFingerprint)
{
    // lobby chooses between the lobby commit and the direct LAN commit. A null error stands for a
    // message whose end depends on the local fingerprint.
    const struct {
        const char* why;
        void (*arrange)(Negotiation*);
        bool lobby;
        const char* error;
    } cases[] = {
        {"LAN commit fails", [](Negotiation*) { g.commit_fails = true; }, false, "commit failed"},
        {"LAN plan without a verified fingerprint", [](Negotiation*) { g.content["gfx/bloom"].verified = false; },
         false, "LAN mods did not produce a verified content fingerprint."},
        {"offer without a fingerprint", [](Negotiation*) { offer(0, "gfx", "2.1", "bloom"); }, true,
         "Netplay mod plan is missing its fingerprint."},
        {"a version not installed",
         [](Negotiation*) {
             offer(0, "gfx", "9.9", "bloom");
             // Any text that is not empty gets past the check for an absent fingerprint; the
             // expected error is raised before the value is compared.
             std::strcpy(g_caps.plan_fingerprint, "f");
         },
         true, "gfx 9.9 is not installed"},
        {"an unknown feature",
         [](Negotiation*) {
             offer(0, "gfx", "2.1", "bloom,glow");
             std::strcpy(g_caps.plan_fingerprint, "f");
         },
         true, "gfx: unknown netplay feature glow"},
        {"a malformed option",
         [](Negotiation*) {
             offer(0, "gfx", "2.1", "bloom=~1");
             std::strcpy(g_caps.plan_fingerprint, "f");
         },
         true, "gfx/bloom: malformed option in netplay mod plan"},
        {"a package not installed",
         [](Negotiation*) {
             // The first entry is valid on its own, so if it was applied before the second one
             // failed, the switch to gfx 2.1 has to be undone.
             offer(0, "gfx", "2.1", "bloom");
             offer(1, "maps", "", "x");
             std::strcpy(g_caps.plan_fingerprint, "f");
         },
         true, "maps is not installed"},
        {"the host resolves differently",
         [](Negotiation*) {
             // The offer can be applied in full, so this case gets as far as the fingerprint check
             // inside the commit service, the latest point at which a lobby commit fails here.
             offer(0, "gfx", "2.1", "bloom");
             std::strcpy(g_caps.plan_fingerprint, std::string(64, '0').c_str());
         },
         true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The cases share one fixture object, so the start state is rebuilt for each; otherwise a
        // broken package or an old offer would reach the next case.
        SetUp();
        // Has to follow SetUp, which clears g. A commit sets its own session fingerprint, and
        // after a failure this earlier one must be back.
        g.plan_fp = "earlier";
        c.arrange(this);
        // Taken after arrange, so the test's own changes do not count as changes made by the
        // commit.
        const FakeCatalog before = g.cat;
        std::string err;
        const bool ok = c.lobby ? mod_runtime_commit_for_netplay("disc.cue", &err)
                                : mod_runtime_commit_for_direct_netplay("disc.cue", &err);
        EXPECT_FALSE(ok);
        // Without a fixed text just the beginning is compared, because the rest quotes part of the
        // locally computed fingerprint.
        if (c.error != nullptr) EXPECT_EQ(err, c.error);
        else EXPECT_EQ(err.rfind("this machine resolves the session's mods differently from the host", 0), 0u) << err;
        EXPECT_TRUE(g.cat == before);
        EXPECT_EQ(g.plan_fp, "earlier");
        // A failed commit must not keep a backup, or ending netplay later would restore an
        // outdated selection.
        EXPECT_FALSE(mod_runtime_netplay_backup_held());
    }
}

TEST_F(Negotiation, LobbyCommitFollowsTheOfferAndTheEndRestoresTheBackup)
{
    // The host runs gfx 2.1 with bloom at level 3 and no hud; story is not offered.
    g.cat.packages["story"].on = {"main"};
    // The player's own state, with gfx 2.0 and with story and hud on. It is the state that must be
    // back once netplay ends.
    const FakeCatalog mine = g.cat;
    FakeCatalog host = g.cat;
    host.packages["gfx"].info.version = "2.1";
    host.packages["gfx"].options["bloom/level"] = "3";
    host.packages["hud"].on.clear();
    host.packages["story"].on.clear();
    g.cat = host;
    const std::string host_fp = fake_resolve(false).fingerprint;
    g.cat = mine;
    offer(0, "gfx", "2.1", "bloom=level~3");
    std::strcpy(g_caps.plan_fingerprint, host_fp.c_str());

    std::string err;
    ASSERT_TRUE(mod_runtime_commit_for_netplay("disc.cue", &err)) << err;
    EXPECT_EQ(g.plan_fp, host_fp);
    EXPECT_EQ(g.cat.packages["gfx"].info.version, "2.1");
    EXPECT_TRUE(g.cat.packages["story"].on.empty());   // a package not offered is switched off
    EXPECT_TRUE(mod_runtime_netplay_backup_held());

    mod_runtime_end_netplay();
    EXPECT_TRUE(g.cat == mine);
    EXPECT_EQ(g.plan_fp, "");
    EXPECT_FALSE(mod_runtime_netplay_backup_held());
    // g.preview is written by set_preview_plan alone, so ending netplay also hands over a resolved
    // plan for the preview.
    EXPECT_TRUE(g.preview.success);
}

TEST_F(Negotiation, OwnViewCommitKeepsOnlyOwnViewFeatures)
{
    mod_runtime_set_netplay_content_negotiation(false);
    testing::internal::CaptureStderr();
    // The old text shows that a successful commit clears the error instead of leaving it as it
    // was.
    std::string err = "stale";
    ASSERT_TRUE(mod_runtime_commit_netplay_view("disc.cue", &err));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_NE(log.find("vandrosel: mods cleared for netplay (vanilla session)\n"), std::string::npos);
    EXPECT_NE(log.find("vandrosel: netplay keeps hud/overlay for this player's own view only\n"), std::string::npos);
    EXPECT_EQ(log.find("gfx/bloom"), std::string::npos);
    ASSERT_EQ(g.active.plugins.size(), 1u);   // bloom has no netplay role: resolved without it
    EXPECT_EQ(g.active.plugins[0].id, "hud.view");
    // The reduced selection is needed just while the plan is resolved. The catalogue is restored
    // by the time the commit returns, while g.active keeps the plan without bloom.
    EXPECT_TRUE(g.cat.packages["gfx"].on.count("bloom") != 0);   // the player's selection is back
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    EXPECT_FALSE(mod_runtime_netplay_input_active());
}

TEST_F(Negotiation, TitleProfileCommit)
{
    static const PSXModNetplayProfile p = {"title.sim", "v2", 1, 1, 0, 1, nullptr, nullptr, 0,
                                           nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    std::string err;
    // The errors are provoked in the order of the checks: first the simulation plugin must be
    // registered, then the lobby must not offer packages. Each step removes one obstacle before
    // the next call.
    EXPECT_FALSE(mod_runtime_commit_netplay("disc.cue", &err));
    EXPECT_EQ(err, "Title netplay simulation plugin is not registered");
    g.registered = {"title.sim"};
    offer(0, "gfx", "2.1", "bloom");
    EXPECT_FALSE(mod_runtime_commit_netplay("disc.cue", &err));
    EXPECT_EQ(err, "Title netplay profile does not accept package mod plans");
    // Clears the valid flag and the package count, so the lobby no longer offers a package plan.
    std::memset(&g_caps, 0, sizeof g_caps);
    // A fingerprint left from an earlier session must be cleared, because under a title profile
    // the active plan carries the profile's version as its fingerprint and the session has none.
    g.plan_fp = "x";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(mod_runtime_commit_netplay("disc.cue", &err)) << err;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vandrosel: title netplay profile v2 (title.sim)\n"),
              std::string::npos);
    EXPECT_EQ(g.active.fingerprint, "v2");
    EXPECT_EQ(g.plan_fp, "");
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    mod_runtime_end_netplay();
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
}

TEST_F(Negotiation, ProviderCommitReportsItsError)
{
    std::string last = "unset";
    std::vector<int> stages;
    // A fresh set of services replaces the fixture's, so match_caps has to be added again before
    // they are installed.
    NetplayModServices s = fake_services();
    s.match_caps = [] { return &g_caps; };
    s.set_last_error = [&last](const std::string& e) { last = e; };
    s.time_provider_stage = [&stages](int phase) { stages.push_back(phase); };
    mod_runtime_set_netplay_services(s);
    offer(0, "gfx", "2.1", "bloom");   // no fingerprint
    // The commit fails because the offer has no fingerprint. The provider returns 0 and passes the
    // text on through set_last_error, as the call itself has no error argument.
    EXPECT_EQ(provider_commit_netplay(nullptr, nullptr), 0);
    EXPECT_EQ(last, "Netplay mod plan is missing its fingerprint.");
    // With negotiation off the same offer no longer makes the commit fail, and success overwrites
    // the last error with an empty text.
    mod_runtime_set_netplay_content_negotiation(false);
    EXPECT_EQ(provider_commit_netplay(nullptr, "disc.cue"), 1);
    EXPECT_EQ(last, "");
    // Each call reports stage 0 when it begins and then its outcome: 2 for the failed call and 1
    // for the successful one.
    EXPECT_EQ(stages, (std::vector<int>{0, 2, 0, 1}));
}

}  // namespace
