// services_test.cpp - the plug-in services and live options: the command and
// counter tables, the current feature's resources, own-view writes and
// host-output reads and allocations, the HD texture lines, the vertical-sync
// note, and live option changes over a scanned temporary catalog.
#include <gtest/gtest.h>

#include <stdexcept>

#include <memory>
#include <string>
#include <vector>

#include "../mods/manifest_builder.h"
#include "core_machine.h"
#include "mods/mod_runtime.h"
#include "psx_hd_textures.h"
#include "psx_interrupts.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

using namespace VandroselV4;
using mods_test::ManifestBuilder;
using mods_test::TempDir;

namespace {

// Exercises the services a plug-in calls, without running guest code: each test registers
// callbacks, arms a plan and then calls the flat interface directly. The fixture scans a temporary
// package whose features f and g differ in what they declare, and most tests choose the acting
// plug-in by pointing current_plugin into the armed plan. Since the session record, the
// registrations and the live option values are shared, set-up and tear-down both clear them.
// Counters are the exception, so their test works relative to what it finds.
int g_ran = 0;
int echo(const char* args, char* out, int32_t size)
{
    ++g_ran;
    // With size 1 there is room for the terminator alone, so the text is dropped but the call
    // still counts in g_ran.
    std::snprintf(out, static_cast<size_t>(size), "echo:%s", args);
    return 7;
}
int other(const char*, char*, int32_t) { return 8; }

ModResolution::Plugin plugin(const char* id, const char* feature, bool host_output = false, bool host_only = false)
{
    ModResolution::Plugin p;
    p.id = id;
    // All test plug-ins share one package, so the feature id is what tells their resources and
    // options apart.
    p.package_id = "pkg";
    p.feature_id = feature;
    p.host_output = host_output;
    p.host_only = host_only;
    return p;
}

struct Services : testing::Test {
    CPUState ctx;
    TempDir dir;
    void SetUp() override
    {
        core_machine_reset(&ctx);
        mod_clear_plugins_for_tests();
        reset_live_option_overrides();
        // pkg: feature f declares vsync off and has the option level (default 3); g does not.
        ManifestBuilder b;
        b.feature("f", "vsync = \"off\"").feature("g").int_option("f", "level", 0, 9, 3);
        mods_test::write_file(dir / "mods" / "installed" / "pkg" / "1.0.0" / "manifest.toml", b.text());
        RuntimeMods& s = state();
        // The manifest must be on disk before the scan below, which reads the catalog under this
        // new root.
        s.manager = ModPackageManager(dir / "mods");
        std::string err;
        ASSERT_TRUE(s.manager.scan(&err)) << err;
    }
    void TearDown() override
    {
        RuntimeMods& s = state();
        // Replacing the plan frees the plug-in list that current_plugin may point into, so that
        // pointer is cleared below before anything uses it. The hook tables are rebuilt last, from
        // the emptied plan.
        s.plan = ModResolution{};
        s.initialized = false;
        s.netplay_view_active = false;
        s.current_plugin = nullptr;
        mod_runtime_build_hook_tables();
        mod_clear_plugins_for_tests();
        reset_live_option_overrides();
    }
    // Replaces only the plug-in list and leaves plan.resources alone, so a test can add resources
    // before arming. Take pointers into plan.plugins after this call, because it replaces the
    // vector's contents.
    static void arm(std::vector<ModResolution::Plugin> plugins)
    {
        RuntimeMods& s = state();
        s.plan.ok = true;
        s.plan.plugins = std::move(plugins);
        s.initialized = true;
        mod_runtime_build_hook_tables();
        s.plugins_activated = true;   // as activation leaves it: live options reach the plug-ins
    }
    static ModResolution::Resource resource(const char* feature, const char* id, const std::string& path)
    {
        ModResolution::Resource r;
        r.package_id = "pkg";
        r.feature_id = feature;
        r.resource_id = id;
        r.path = path;
        return r;
    }
};

}  // namespace

TEST_F(Services, CommandTable)
{
    // The longest accepted name has 63 characters; 64 is refused.
    const std::string name63(63, 'c'), name64(64, 'c');
    EXPECT_EQ(psx_mod_register_command(name63.c_str(), echo), 1);
    EXPECT_EQ(psx_mod_register_command(name64.c_str(), echo), 0);
    EXPECT_EQ(psx_mod_register_command("", echo), 0);
    EXPECT_EQ(psx_mod_register_command("x", nullptr), 0);
    // The 63-character name already holds one entry, so these fifteen bring the table to 16.
    for (int i = 1; i < 16; i++) ASSERT_EQ(psx_mod_register_command(("cmd" + std::to_string(i)).c_str(), other), 1);
    EXPECT_EQ(psx_mod_register_command("cmd17", echo), 0);   // a 17th name
    // cmd1 was registered with other, which returns 8, so the 7 returned below shows that echo
    // took its place without needing a free entry.
    EXPECT_EQ(psx_mod_register_command("cmd1", echo), 1);    // a replacement is still taken

    char out[32] = "stale";
    EXPECT_EQ(psx_mod_run_command("cmd1", "hi", out, sizeof out), 7);
    EXPECT_STREQ(out, "echo:hi");
    // Null arguments reach the callback as empty text, which leaves just the prefix.
    EXPECT_EQ(psx_mod_run_command("cmd1", nullptr, out, sizeof out), 7);
    EXPECT_STREQ(out, "echo:");
    char one[1] = {'x'};
    g_ran = 0;
    EXPECT_EQ(psx_mod_run_command(name63.c_str(), "hi", one, 1), 7);   // run, with no room for text
    EXPECT_EQ(g_ran, 1);
    EXPECT_EQ(one[0], '\0');
    std::strcpy(out, "stale");
    // An unknown name gives -1 and also clears the buffer, so stale text can't pass for a reply.
    EXPECT_EQ(psx_mod_run_command("nothing", "", out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(psx_mod_run_command(nullptr, "", out, sizeof out), -1);
    // A null buffer or a zero size is refused even for a registered command.
    EXPECT_EQ(psx_mod_run_command("cmd1", "", nullptr, 8), -1);
    EXPECT_EQ(psx_mod_run_command("cmd1", "", out, 0), -1);
}

TEST_F(Services, CountersKeepOneEntryPerTextAndOverflow)
{
    uint64_t overflow0 = 0;
    // Null arrays with capacity 0 just ask for the count. It is also the index the next new name
    // will get, which is how the entry is found below.
    const int used0 = psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &overflow0);   // other tests' counters
    // Two arrays guarantee two addresses for the same text, which equal string literals would not.
    // They are static because the table goes on holding the pointer after the test.
    static char a[] = "mod.test.a", b[] = "mod.test.a";   // the table keeps the first pointer
    psx_mod_counter_add(a, 2);
    psx_mod_counter_add(b, 3);   // another pointer, the same text
    // Neither a null nor an empty name may take an entry or count as overflow; either would upset
    // the exact totals below.
    psx_mod_counter_add(nullptr, 1);
    psx_mod_counter_add("", 1);
    // Each string has its own allocation because growing a vector of plain strings would move
    // short texts stored inside the objects and leave the table with dangling pointers.
    static std::vector<std::unique_ptr<std::string>> names;
    // Example: with 10 entries in use, mod.test.a becomes the 11th and the loop adds 118 more, 129
    // in all. The last one finds the table full and raises overflow by one.
    for (int i = used0 + 1; i <= 128; i++) {   // up to the 129th distinct name
        names.push_back(std::make_unique<std::string>("mod.test." + std::to_string(i)));
        psx_mod_counter_add(names.back()->c_str(), 1);
    }
    const char* n[128];
    uint64_t v[128], stamps[128], overflow = 0;
    EXPECT_EQ(psx_mod_counters_snapshot(n, v, stamps, 128, &overflow), 128);
    EXPECT_STREQ(n[used0], "mod.test.a");
    EXPECT_EQ(v[used0], 5u);
    // No vertical blank passes during the test, so the stamp must equal the current count.
    EXPECT_EQ(stamps[used0], g_mod_vblanks);
    EXPECT_EQ(overflow, overflow0 + 1);
    EXPECT_EQ(psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, nullptr), 128);
}

TEST_F(Services, ResourcesOfTheCurrentFeatureOnly)
{
    const std::string path = "/packs/hd";
    RuntimeMods& s = state();
    // The same resource id under g comes first, so a lookup that ignored the feature would return
    // the wrong path.
    s.plan.resources.push_back(resource("g", "pack", "/packs/other"));
    s.plan.resources.push_back(resource("f", "pack", path));
    ModResolution::Resource media = resource("g", "media", "/m.bin");
    media.data = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    s.plan.resources.push_back(media);
    arm({plugin("pf", "f"), plugin("pg", "g")});

    char buf[64] = "stale";
    EXPECT_EQ(psx_mod_current_resource_path("pack", buf, sizeof buf), 0);   // outside a callback
    EXPECT_STREQ(buf, "");
    s.current_plugin = &s.plan.plugins[0];
    // The path has 9 characters, so size 9 is refused and size 10 is the smallest that works. A
    // refusal leaves an empty string, not a shortened path.
    EXPECT_EQ(psx_mod_current_resource_path("pack", buf, path.size()), 0);   // no room for the terminator
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(psx_mod_current_resource_path("pack", buf, path.size() + 1), 1);
    EXPECT_EQ(std::string(buf), path);
    EXPECT_EQ(psx_mod_current_resource_path("", buf, sizeof buf), 0);

    // Deliberately wrong starting values: the refused call must overwrite both outputs with null
    // and 0. This pointer is never dereferenced.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    size_t size = 9;
    EXPECT_EQ(psx_mod_current_resource_bytes("media", &data, &size), 0);   // another feature's media
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    s.current_plugin = &s.plan.plugins[1];
    EXPECT_EQ(psx_mod_current_resource_bytes("media", &data, &size), 1);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(data[2], 3);
    // Both output pointers are required, even when the resource itself is available.
    EXPECT_EQ(psx_mod_current_resource_bytes("media", &data, nullptr), 0);
}

namespace {
// Both start at 1, so the zeros expected later prove that the hook ran and stored its results.
uint32_t g_alloc = 1, g_dev = 1;
void host_output_services(CPUState*, uint32_t)
{
    // The OR is zero only if both allocators returned 0.
    g_alloc = psx_mod_alloc_guest_memory(16, 4) | psx_mod_alloc_gpu_dma_memory(16, 4);
    g_dev = psx_mod_read_word(0x1F801070);
    psx_mod_write_word(0x80020000, 0xDEAD);
    psx_mod_write_word(0x1F801070, 0);
}
}  // namespace

TEST_F(Services, OwnViewDropsAHostOutputPluginsWritesAndItsHooksReadNoDevice)
{
    core_poke(0x20000, 0x1234);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("ho", 0x80014000, host_output_services), 1);
    arm({plugin("ho", "f", true), plugin("pl", "g")});
    RuntimeMods& s = state();
    s.netplay_view_active = true;
    i_mask = 0;
    // A non-zero status makes either leak visible: a read that reached the device would return 4,
    // and the hook's write of 0 would clear it.
    i_stat = 4;
    // Calls the entry hooks directly, with no guest function to run.
    psx_mod_function_entry(&ctx, 0x80014000);
    EXPECT_EQ(g_alloc, 0u);
    EXPECT_EQ(g_dev, 0u);
    EXPECT_EQ(i_stat, 4u);
    EXPECT_EQ(core_peek(0x20000), 0x1234u);

    // Outside a hook the view still applies: the acting plug-in's host_output flag is enough for
    // both the data write and the code write to be dropped.
    s.current_plugin = &s.plan.plugins[0];   // any callback of the host-output plug-in
    psx_mod_write_word(0x80020000, 0xBEEF);
    psx_mod_write_code_word(0x80020000, 0xBEEF);
    EXPECT_EQ(core_peek(0x20000), 0x1234u);
    s.current_plugin = &s.plan.plugins[1];   // an ordinary plug-in writes
    psx_mod_write_word(0x80020000, 0xBEEF);
    EXPECT_EQ(core_peek(0x20000), 0xBEEFu);
    // The word is little-endian, so 0x0000BEEF lies in memory as EF BE 00 00: the upper half reads
    // 0 and the byte at offset 1 reads BE.
    EXPECT_EQ(psx_mod_read_half(0x80020002), 0u);
    EXPECT_EQ(psx_mod_read_byte(0x80020001), 0xBEu);
    // The same kind of request gave the host-output plug-in 0 under this view.
    EXPECT_NE(psx_mod_alloc_guest_memory(16, 4), 0u);
}

TEST_F(Services, HdTextureLines)
{
    RuntimeMods& s = state();
    // The folder is never created, and selecting it as a pack still succeeds below.
    s.plan.resources.push_back(resource("f", "pack", (dir / "missing").string()));
    arm({plugin("pf", "f")});
    s.current_plugin = &s.plan.plugins[0];
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_hd_texture_pack("nothing", 1, 0), 0);
    EXPECT_EQ(psx_mod_set_hd_texture_pack(nullptr, 1, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrosel: HD textures require a selected pack folder\n"
              "vandrosel: HD textures require a selected pack folder\n");
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 0);   // no pack configured yet
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 0), 1);
    const std::string out = testing::internal::GetCapturedStdout();   // after the pack's own summary
    const std::string line = "vandrosel: HD textures: " + (dir / "missing").string() + " (replacements on, dumping off)\n";
    // Guards the subtraction below, which would wrap if the output were shorter than the expected
    // line.
    ASSERT_GE(out.size(), line.size());
    EXPECT_EQ(out.substr(out.size() - line.size()), line);
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 1);
    gpu_hd_textures_shutdown();
}

TEST_F(Services, TheVsyncNoteOncePerFeatureAndNeverForADeclaredOne)
{
    arm({plugin("pf", "f"), plugin("pg", "g")});
    RuntimeMods& s = state();
    // Capture covers all four calls, so the exact comparison proves that three of them print
    // nothing.
    testing::internal::CaptureStdout();
    mod_runtime_note_vsync_forced_off();   // outside a callback: nothing
    s.current_plugin = &s.plan.plugins[0];
    mod_runtime_note_vsync_forced_off();   // declared
    s.current_plugin = &s.plan.plugins[1];
    mod_runtime_note_vsync_forced_off();
    mod_runtime_note_vsync_forced_off();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrosel: mod pkg/g forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; "
              "the launcher can show that only from now on, not before the first session\n");
}

//---- live options ------------------------------------------------------------------------------------
namespace {
std::string g_calls;
// The comma operator logs the call first and then returns 1, which accepts the change.
int accepts(const char* option, const char* value) { return g_calls += std::string("a:") + option + "=" + value + ";", 1; }
// Logs the value it can read during the call, which shows that the new value is already visible
// before any callback has accepted it.
int declines(const char*, const char*)
{
    char now[8];
    g_calls += psx_mod_current_option_value("level", now, sizeof now) ? std::string("d:") + now + ";" : "d;";
    return 0;
}
}  // namespace

TEST_F(Services, LiveOptions)
{
    arm({plugin("one", "f"), plugin("two", "f"), plugin("three", "g")});
    char v[8] = "stale";
    EXPECT_EQ(psx_mod_option_value("pkg", "f", "level", v, sizeof v), 1);   // the plan's value
    EXPECT_STREQ(v, "3");
    // "3" needs two bytes with its terminator, so size 1 fails and leaves the buffer empty.
    EXPECT_EQ(psx_mod_option_value("pkg", "f", "level", v, 1), 0);          // size = length
    EXPECT_STREQ(v, "");

    // No callback for the feature: nothing changes.
    EXPECT_EQ(psx_mod_option_live_capable("pkg", "f", "level"), 0);
    EXPECT_EQ(psx_mod_set_option_live("pkg", "f", "level", "7"), 0);
    EXPECT_EQ(psx_mod_option_value("pkg", "f", "level", v, sizeof v), 1);
    EXPECT_STREQ(v, "3");

    // The first declines (seeing the new value), the second accepts: in force.
    ASSERT_EQ(psx_mod_register_option_changed_plugin("one", declines), 1);
    EXPECT_EQ(psx_mod_register_option_changed_plugin("", declines), 0);
    // Without an option name this asks about the feature as a whole. Setting a value does need the
    // name, as the refusal further down shows.
    EXPECT_EQ(psx_mod_option_live_capable("pkg", "f", nullptr), 1);
    EXPECT_EQ(psx_mod_set_option_live("pkg", "f", "level", "7"), 0);   // only a decline: rolled back
    EXPECT_EQ(psx_mod_option_value("pkg", "f", "level", v, sizeof v), 1);
    EXPECT_STREQ(v, "3");
    ASSERT_EQ(psx_mod_register_option_changed_plugin("two", accepts), 1);
    g_calls.clear();
    EXPECT_EQ(psx_mod_set_option_live("pkg", "f", "level", "7"), 1);
    // Callbacks run in plan order, and a decline doesn't stop the next one from being asked. One
    // acceptance is enough to keep the value.
    EXPECT_EQ(g_calls, "d:7;a:level=7;");
    EXPECT_EQ(psx_mod_option_value("pkg", "f", "level", v, sizeof v), 1);
    EXPECT_STREQ(v, "7");
    // The acting plug-in set for the callbacks must not remain set after the call.
    EXPECT_EQ(state().current_plugin, nullptr);
    EXPECT_EQ(psx_mod_set_option_live("pkg", "f", nullptr, "7"), 0);

    // A plan installation forgets live values.
    reset_live_option_overrides();
    // The accepted 7 lay over the plan's value without changing it, so clearing the overrides
    // brings back 3.
    EXPECT_EQ(psx_mod_option_value("pkg", "f", "level", v, sizeof v), 1);
    EXPECT_STREQ(v, "3");

    EXPECT_EQ(psx_mod_current_option_value("level", v, sizeof v), 0);   // outside a callback
    EXPECT_STREQ(v, "");
}

namespace {
int option_throws(const char*, const char*) { throw std::runtime_error("bad level"); }
// Throws something not derived from std::exception, so there is no message to print and the run
// must end with the fixed text instead.
int option_throws_other(const char*, const char*) { throw 7; }
}  // namespace

// A callback that throws ends the run naming the plug-in, as a hook does.
TEST_F(Services, LiveOptionCallbackThatThrowsEndsTheRun)
{
    // In this style the child process runs the test again from the start, so it builds its own
    // fixture and registrations before reaching the failing call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    arm({plugin("thrower", "f"), plugin("other", "g")});
    ASSERT_EQ(psx_mod_register_option_changed_plugin("thrower", option_throws), 1);
    ASSERT_EQ(psx_mod_register_option_changed_plugin("other", option_throws_other), 1);
    // The exit happens in the child, so the parent goes on to the second case. The pattern is
    // matched against the child's stderr.
    EXPECT_EXIT(psx_mod_set_option_live("pkg", "f", "level", "7"), testing::ExitedWithCode(1),
                "vandrosel: plug-in thrower failed: bad level");
    EXPECT_EXIT(psx_mod_set_option_live("pkg", "g", "level", "7"), testing::ExitedWithCode(1),
                "vandrosel: plug-in other failed: unknown exception");
}

TEST_F(Services, HostOnlyOnlyWhenEveryPluginOfTheFeatureIs)
{
    arm({plugin("one", "f", false, true), plugin("two", "f"), plugin("three", "g", false, true)});
    // Plug-in two is not host-only, which outweighs plug-in one. A feature with no plug-ins, such
    // as h below, also gives 0 and does not count as host-only by default.
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "f", "level"), 0);
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "g", "level"), 1);
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "h", "level"), 0);
    EXPECT_EQ(psx_mod_option_live_host_only(nullptr, "g", "level"), 0);
}

TEST_F(Services, SavingTheSelection)
{
    EXPECT_EQ(psx_mod_save_selection(), 0);   // not initialised
    // An empty plug-in list is enough, since saving depends on the session being initialised and
    // not on active plug-ins.
    arm({});
    EXPECT_EQ(psx_mod_save_selection(), 1);
    // The file goes under the manager's root, here the temporary directory.
    EXPECT_TRUE(std::filesystem::exists(dir / "mods" / "state.toml"));
}
