// activate_test.cpp - plug-in activation of a committed test plan: what runs
// without a plan, which override registrations are armed and how arming
// fails (a taken address, a netplay view), the activation window for disc
// appends, the order of entry hooks after sorting, the PCM overlay, the
// two launch-timing scopes and the dispatch paths that wait for activation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/spu.h"
#include "mods/mod_runtime.h"
#include "psx_cpu.h"
#include "psx_launch_timing.h"
#include "psx_memory.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

using namespace VandroselV4;

namespace {

// The hooks are plain functions with no context argument, so they report through globals that
// SetUp resets. Capitals come from activation callbacks, a and b from entry hooks and v from
// vblank, so one string shows both what ran and in which order.
std::string g_log;
// The append is expected to give 0, so -1 shows that the callback did not run.
int g_append_result = -1;
bool g_activating_seen = false;

void activate_a() { g_log += 'A'; }
void activate_b() { g_log += 'B'; }
void activate_appending()
{
    uint32_t lba = 1;
    // Read from inside the callback, because the flag is expected to be down again once activation
    // returns.
    g_activating_seen = state().activating_plugins;
    g_append_result = psx_mod_append_disc_extent("missing", 0, 1, &lba);
}
void entry_a(CPUState*, uint32_t) { g_log += 'a'; }
void entry_b(CPUState*, uint32_t) { g_log += 'b'; }
void vblank_v() { g_log += 'v'; }
void pcm(int16_t*, uint32_t) {}
// The tests arm and count this override but do not dispatch to it, so its result plays no part.
int override_fn(CPUState*) { return 1; }

// The id ties a plan entry to registrations made under the same name. Package and feature serve as
// labels, which the timing test reads back.
ModResolution::Plugin plugin(const char* id, const char* package = "pkg", const char* feature = "feat")
{
    ModResolution::Plugin p;
    p.id = id;
    p.package_id = package;
    p.feature_id = feature;
    return p;
}

// Registrations and state() are shared by the whole process, so each test starts from an empty
// registry and must leave nothing armed for the next.
struct Activation : testing::Test {
    void SetUp() override
    {
        mod_clear_plugins_for_tests();
        g_log.clear();
        g_append_result = -1;
        g_activating_seen = false;
    }
    void TearDown() override
    {
        // The plan is dropped before the activation call so that the call just resets, as
        // WithoutAPlanOnlyResets checks; with a plan still in place it would arm the hooks again.
        // The registry is emptied last.
        RuntimeMods& s = state();
        s.plan = ModResolution{};
        s.initialized = false;
        s.netplay_view_active = false;
        mod_runtime_activate_plugins();   // withdraws whatever the test armed
        mod_clear_plugins_for_tests();
    }
    // Installs a resolved plan without activating it; the order of the vector is the plan's order.
    // It leaves netplay_view_active and plugins_activated alone, so a test that needs them changed
    // has to set them itself.
    static void commit(std::vector<ModResolution::Plugin> plugins)
    {
        RuntimeMods& s = state();
        s.plan = ModResolution{};
        s.plan.ok = true;
        s.plan.plugins = std::move(plugins);
        s.initialized = true;
        s.error.clear();
    }
};

}  // namespace

TEST_F(Activation, WithoutAPlanOnlyResets)
{
    // The registrations match a plug-in in the plan, so the plan's state is the one thing that can
    // keep them from running.
    ASSERT_EQ(psx_mod_register_activation_plugin("t.none", activate_a), 1);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("t.none", 0x80012000, entry_a), 1);
    psx_mod_set_main_ram_8mb(1);
    commit({plugin("t.none")});
    state().plan.ok = false;   // a plan that did not resolve
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_log, "");
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0u);
    EXPECT_FALSE(state().plugins_activated);
    // 0x1FFFFF is 2 MiB minus 1, the standard size. The request made above must be gone even
    // though no plan was activated.
    EXPECT_EQ(psx_ram_apply_size_request(), 0x1FFFFFu) << "the 8 MiB request of an earlier session is withdrawn";

    // The other half of the condition: the plan is marked ok, but the runtime is not initialized.
    // Both flags are needed before anything runs.
    state().initialized = false;
    state().plan.ok = true;
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_log, "");
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0u);
}

TEST_F(Activation, ArmsOnlyOverridesOfPlanPlugins)
{
    // The part before the colon is the plug-in id that decides whether an override is armed. Both
    // registrations are accepted, but the plan holds t.in alone.
    ASSERT_EQ(psx_mod_register_function_override("t.out:x", 0x80013000, override_fn, nullptr, 0, 0), 1);
    ASSERT_EQ(psx_mod_register_function_override("t.in:y", 0x80013100, override_fn, nullptr, 0, 0), 1);
    commit({plugin("t.in")});
    mod_runtime_activate_plugins();
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
    // Each starts at the opposite of what is expected, so a registration missing from the list
    // fails the test instead of passing unnoticed.
    bool out_installed = true, in_installed = false;
    for (const FunctionOverridePlugin& r : function_override_plugins()) {
        if (r.name == "t.out:x") out_installed = r.installed;
        if (r.name == "t.in:y") in_installed = r.installed;
    }
    EXPECT_FALSE(out_installed);
    EXPECT_TRUE(in_installed);
    EXPECT_EQ(func_override_count(), 1);
    EXPECT_TRUE(state().plugins_activated);
}

TEST_F(Activation, ArmingFailuresRefuseTheSession)
{
    struct Case {
        const char* what;
        bool netplay_view;
        const char* message;
    };
    ASSERT_EQ(psx_mod_register_activation_plugin("t.c1", activate_a), 1);
    // Both overrides take the same address. Registering accepts that, and the clash appears at
    // arming: t.c1 gets the address and t.c2 is refused with error 3. Under a netplay view t.c1
    // itself is refused with error 2, so t.c2 is not reached.
    ASSERT_EQ(psx_mod_register_function_override("t.c1:first", 0x80014000, override_fn, nullptr, 0, 0), 1);
    ASSERT_EQ(psx_mod_register_function_override("t.c2:second", 0x80014000, override_fn, nullptr, 0, 0), 1);
    for (const Case& c : {Case{"a taken address", false, "Cannot arm function override t.c2:second (registration error 3)"},
                          Case{"a netplay view", true, "Cannot arm function override t.c1:first (registration error 2)"}}) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        // A failed activation clears plan.ok, so each case needs a freshly committed plan.
        commit({plugin("t.c1"), plugin("t.c2")});
        state().netplay_view_active = c.netplay_view;
        std::string err;
        EXPECT_FALSE(VandroselV4::mod_runtime_activate_plugins(&err));
        // The same message must arrive in three places: the caller's string,
        // mod_runtime_activation_error and state().error.
        EXPECT_EQ(err, c.message);
        ASSERT_NE(mod_runtime_activation_error(), nullptr);
        EXPECT_STREQ(mod_runtime_activation_error(), c.message);
        EXPECT_EQ(state().error, c.message);
        EXPECT_FALSE(state().plan.ok);
        EXPECT_EQ(g_log, "") << "no activation callback runs";
        EXPECT_EQ(func_override_count(), 0) << "what was armed is withdrawn";
        for (const FunctionOverridePlugin& r : function_override_plugins()) EXPECT_FALSE(r.installed) << r.name;
        EXPECT_FALSE(state().plugins_activated);
    }
    // The next activation starts with an empty error.
    commit({});
    // The last case left this set and commit does not clear it.
    state().netplay_view_active = false;
    // Filled beforehand to show that a successful activation empties the caller's string.
    std::string err = "stale";
    EXPECT_TRUE(VandroselV4::mod_runtime_activate_plugins(&err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
}

TEST_F(Activation, CallbacksRunInPlanOrderInsideTheActivationWindow)
{
    // The ids run against the alphabet on purpose: sorting by id would log BA, while the plan's
    // order gives AB.
    ASSERT_EQ(psx_mod_register_activation_plugin("z.first", activate_a), 1);
    ASSERT_EQ(psx_mod_register_activation_plugin("a.second", activate_b), 1);
    ASSERT_EQ(psx_mod_register_activation_plugin("m.appends", activate_appending), 1);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("z.first", 0x80015000, entry_a), 1);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("a.second", 0x00015000, entry_b), 1);
    commit({plugin("z.first"), plugin("a.second"), plugin("m.appends")});
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_log, "AB");
    EXPECT_TRUE(g_activating_seen);
    EXPECT_EQ(g_append_result, 0) << "no such resource, but the window was open";
    EXPECT_FALSE(state().activating_plugins);

    // The result is 0 both inside and outside the window, so lba starts at 1 to show that the
    // refused call writes 0 to it.
    uint32_t lba = 1;
    EXPECT_EQ(psx_mod_append_disc_extent("missing", 0, 1, &lba), 0) << "outside activation";
    EXPECT_EQ(lba, 0u);

    g_log.clear();
    CPUState cpu{};
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 2u);
    // The hooks were registered at 0x80015000 and 0x00015000 and the call uses 0xA0015000. These
    // are three views of physical address 0x15000, so both hooks must run.
    psx_mod_function_entry(&cpu, 0xA0015000);
    EXPECT_EQ(g_log, "ab") << "equal addresses keep the plan's order";
}

TEST_F(Activation, PcmOverlayOnlyWithAPcmPlugin)
{
    ASSERT_EQ(psx_mod_register_activation_plugin("t.quiet", activate_a), 1);
    ASSERT_EQ(psx_mod_register_pcm_plugin("t.mixer", pcm), 1);
    commit({plugin("t.quiet")});
    mod_runtime_activate_plugins();
    EXPECT_EQ(spu_pcm_overlay(), nullptr);
    // Activates a second plan with no teardown between. The mixer was registered all along, so it
    // is the plan that brings in the overlay.
    commit({plugin("t.quiet"), plugin("t.mixer")});
    mod_runtime_activate_plugins();
    EXPECT_NE(spu_pcm_overlay(), nullptr);
}

TEST_F(Activation, TimingScopesCarryThePluginLabels)
{
    ASSERT_EQ(psx_mod_register_activation_plugin("t.timed", activate_a), 1);
    // 70 characters do not fit the label, which keeps the first 63 and sets the truncation flag.
    const std::string long_feature(70, 'f');
    commit({plugin("t.timed", "timed.package", long_feature.c_str())});
    uint64_t before = 0;
    // Asks for the running total with no record buffer. Earlier tests in the same process may have
    // added records, so the difference is what gets checked.
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    mod_runtime_activate_plugins();
    static HostLaunchTimingRecord recs[256];
    uint64_t total = 0;
    const size_t n = host_launch_timing_snapshot(recs, 256, &total, nullptr);
    ASSERT_EQ(total - before, 2u);
    // The callback's scope closes inside the activation's, so it is the older of the two newest
    // records; parent_id links it to the scope around it.
    const HostLaunchTimingRecord& cb = recs[n - 2];
    const HostLaunchTimingRecord& act = recs[n - 1];
    EXPECT_EQ(cb.stage, HOST_LAUNCH_PLUGIN_CALLBACK);
    EXPECT_STREQ(cb.package, "timed.package");
    EXPECT_EQ(std::string(cb.feature), long_feature.substr(0, 63));
    EXPECT_EQ(cb.labels_truncated, 1u);
    EXPECT_EQ(cb.ok, 1u);
    EXPECT_EQ(cb.parent_id, act.scope_id);
    EXPECT_EQ(act.stage, HOST_LAUNCH_PLUGIN_ACTIVATION);
    EXPECT_EQ(act.ok, 1u);
    EXPECT_STREQ(act.package, "");

    // A refused arming leaves its scope not completed.
    state().netplay_view_active = true;
    // With the netplay view active this override cannot be armed. The activation still records its
    // scope, with ok at 0.
    ASSERT_EQ(psx_mod_register_function_override("t.timed:o", 0x80016000, override_fn, nullptr, 0, 0), 1);
    commit({plugin("t.timed")});
    mod_runtime_activate_plugins();
    const size_t m = host_launch_timing_snapshot(recs, 256, nullptr, nullptr);
    EXPECT_EQ(recs[m - 1].stage, HOST_LAUNCH_PLUGIN_ACTIVATION);
    EXPECT_EQ(recs[m - 1].ok, 0u);
}

TEST_F(Activation, VblankAndLiveOptionsWaitForTheActivation)
{
    ASSERT_EQ(psx_mod_register_vblank_plugin("t.tick", vblank_v), 1);
    commit({plugin("t.tick")});
    // The plan and the registration are both in place here, and the missing activation alone keeps
    // the callback from running.
    mod_runtime_on_vblank();
    EXPECT_EQ(g_log, "") << "a plan installed but not activated";
    mod_runtime_activate_plugins();
    mod_runtime_on_vblank();
    EXPECT_EQ(g_log, "v");
    // The plan stays as it is, so the unchanged log shows that this flag by itself stops the
    // callbacks.
    state().plugins_activated = false;   // as a new installation leaves it
    mod_runtime_on_vblank();
    EXPECT_EQ(g_log, "v");
}
