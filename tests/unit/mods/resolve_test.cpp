// resolve_test.cpp - plan resolution over the fixture catalog
// tests/fixtures/mods/catalogs/resolve (copied to a temporary folder, read
// by the real catalog): the active set, package checks, dependency order,
// collection of writes, overlays, plug-ins, resources and derived discs,
// the preview skips, and the faults a package tree can provoke.
#include <gtest/gtest.h>

#include "mods/mod_packages.h"
#include "mods_test_support.h"

using namespace VandroselV4;
using namespace mods_test;

namespace {

// Sixty-four hex digits, the length of a SHA-256 digest as text. The overlay test succeeds with
// this disc and fails with 64 f's, so the digit is tied to a manifest in the catalog.
const std::string kDisc(64, 'd');
const std::string kExe(64, '2');   // exe-bound names 11...1

void on_activate() {}

// Gives each test its own copy of the catalog and its own manager, so a test may edit files and
// selections freely. The plug-in, resolver and media preparer registries are reached through free
// functions that take no manager, so they outlive the fixture object and are cleared at both ends.
class Resolve : public testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(fixture("catalogs/resolve"), dir.path(), fs::copy_options::recursive);
        mgr.set_root(dir.path());
        std::string err;
        ASSERT_TRUE(mgr.scan(&err)) << err;
        ASSERT_TRUE(mgr.ignored_manifests.empty()) << mgr.ignored_manifests.front();
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        mod_clear_media_preparers_for_tests();
        // Must come after the clearing above, which would wipe it.
        ASSERT_TRUE(mod_register_activation_plugin("test.registered", on_activate));
    }
    void TearDown() override
    {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        mod_clear_media_preparers_for_tests();
    }
    // The assertion sits in a helper, so on failure it leaves the helper and not the test; the
    // test goes on, already marked as failed.
    void enable(const std::string& id, bool on = true) { ASSERT_TRUE(mgr.set_feature_enabled(id, "main", on)); }
    // Switch off the three packages that are on by default.
    void quiet()
    {
        for (const char* id : {"alpha", "beta", "gamma"}) enable(id, false);
    }
    ModResolution resolve(bool preview = false, const std::string& exe = kExe) const
    {
        return mgr.resolve("GAME", exe, kDisc, preview);
    }
    static std::string ids(const ModResolution& plan)
    {
        std::string text;
        for (const auto& p : plan.packages) text += (text.empty() ? "" : ",") + p->id;
        return text;
    }

    TempDir dir;
    ModPackageManager mgr;
};

}  // namespace

TEST_F(Resolve, DefaultEnabledPackagesInDependencyOrder)
{
    const ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
    EXPECT_EQ(ids(plan), "gamma,alpha,beta");   // alpha depends on gamma
    EXPECT_EQ(plan.fingerprint.size(), 64u);
    // Rebuilds the fingerprint from the finished plan and the disc digest. If resolve() changed
    // one of these lists after hashing it, the two would differ.
    EXPECT_EQ(plan.fingerprint,
              fingerprint_text(canonical_resolution(plan.packages, plan.selections, plan.writes, plan.overlays,
                                                    plan.derived_discs, plan.plugins, plan.resources, kDisc)));
    EXPECT_EQ(plan.selections.size(), mgr.effective_selections(nullptr, nullptr, nullptr).size());
    // beta is on by default but targets GAME only.
    EXPECT_EQ(mgr.resolve("ELSE", kExe, kDisc, false).errors,
              (std::vector<std::string>{"package does not target this game/image: beta"}));
}

TEST_F(Resolve, ActiveSetAndPackageChecks)
{
    // Each row changes the manager after quiet() and lists every error it expects, in order. An
    // empty list means the plan must succeed, as for the ghost id.
    const struct {
        const char* why;
        std::function<void(ModPackageManager&)> setup;
        std::vector<std::string> errors;
    } rows[] = {
        {"a pinned version that is not installed",
         [](ModPackageManager& m) { m.selections["pinned"].version = "2.0.0"; },
         {"selected package/version is not installed: pinned"}},
        {"an id with no versions and no selection is skipped",
         [](ModPackageManager& m) { m.catalog["ghost"]; }, {}},
        {"an executable digest that differs",
         [](ModPackageManager& m) { ASSERT_TRUE(m.set_feature_enabled("exe-bound", "main", true)); },
         {"package does not target this game/image: exe-bound"}},
        {"a dependency cycle is one error",
         [](ModPackageManager& m) {
             ASSERT_TRUE(m.set_feature_enabled("cycle-a", "main", true));
             ASSERT_TRUE(m.set_feature_enabled("cycle-b", "main", true));
         },
         {"dependency cycle includes cycle-a"}},
        {"a dependency that does not target this game",
         [](ModPackageManager& m) {
             // The dependency is switched on as well, so what fails is its target: other-game is
             // refused by the game check, and needs-other then finds it absent from the active
             // set. Hence two errors, in that order.
             ASSERT_TRUE(m.set_feature_enabled("needs-other", "main", true));
             ASSERT_TRUE(m.set_feature_enabled("other-game", "main", true));
         },
         {"package does not target this game/image: other-game", "needs-other requires enabled package other-game"}},
        {"a built-in resolver nobody registered",
         [](ModPackageManager& m) { ASSERT_TRUE(m.set_feature_enabled("builtin", "main", true)); },
         {"builtin: built-in resolver is unavailable: test.resolver"}},
        {"two derived discs",
         [](ModPackageManager& m) {
             ASSERT_TRUE(m.set_enabled("derived-a", true));
             ASSERT_TRUE(m.set_enabled("derived-b", true));
         },
         {"more than one derived-disc provider is active: derived-a, derived-b"}},
        {"a plug-in id that nothing registered",
         [](ModPackageManager& m) { ASSERT_TRUE(m.set_feature_enabled("with-plugin", "main", true)); },
         {"with-plugin/main: trusted plugin is unavailable: test.missing"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        // Taken before quiet(), so restoring it at the end of the row also brings back the default
        // packages. Without the restore, packages enabled by one row would add their errors to the
        // next.
        ModPackageManager saved = mgr;
        quiet();
        r.setup(mgr);
        const ModResolution plan = resolve();
        EXPECT_EQ(plan.errors, r.errors);
        EXPECT_EQ(plan.ok, r.errors.empty());
        if (!plan.ok) {
            // A failed plan carries errors but no content, so a caller that overlooks ok has
            // nothing to apply.
            EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.plugins.empty() &&
                        plan.derived_discs.empty() && plan.selections.empty() && plan.fingerprint.empty());
        }
        mgr = saved;
    }
}

TEST_F(Resolve, StarTargetMatchesEveryGame)
{
    quiet();
    enable("gamma");
    const ModResolution plan = mgr.resolve("ANY-GAME", "", "", false);
    EXPECT_TRUE(plan.ok);
    EXPECT_EQ(ids(plan), "gamma");
}

TEST_F(Resolve, BuiltinResolverOwnErrorIsNotDoubled)
{
    quiet();
    enable("builtin");
    // This resolver gives its own reason and returns false, and the plan then holds that reason
    // alone. The second one below returns false in silence, and the general message is filled in,
    // so the refusal still has a reason.
    ASSERT_TRUE(mod_register_builtin_resolver(
        "test.resolver", [](const ModPackage& p, const ModSelection&, const ModBuiltinResolverContext& ctx,
                            std::vector<ModResolution::Write>&, std::vector<std::string>& errors) {
            // The context shows the resolver the active set, its own package included.
            EXPECT_EQ(ctx.selected_packages->count(p.id), 1u);
            errors.push_back("builtin: my own reason");
            return false;
        }));
    EXPECT_EQ(resolve().errors, (std::vector<std::string>{"builtin: my own reason"}));
    mod_clear_builtin_resolvers_for_tests();
    ASSERT_TRUE(mod_register_builtin_resolver(
        "test.resolver", [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                            std::vector<ModResolution::Write>&, std::vector<std::string>&) { return false; }));
    EXPECT_EQ(resolve().errors, (std::vector<std::string>{"builtin: built-in resolver failed"}));
}

TEST_F(Resolve, ContentProblemsAllReportedInOneCall)
{
    quiet();
    enable("with-patch");
    enable("with-option");
    // At level 3 with-option writes a byte at 0x80010000 that disagrees with the one with-patch
    // writes there, which makes the collision expected below.
    ASSERT_TRUE(mgr.set_feature_option("with-option", "main", "level", "3"));
    enable("needs-file");
    enable("with-plugin");
    ModResolution plan = resolve();
    // The collision stands last although with-patch sorts before with-plugin: ownership is
    // compared after the contributions of the packages have been collected. It names with-patch
    // first because that is the later party.
    EXPECT_EQ(plan.errors, (std::vector<std::string>{
                               "needs-file/main: required resource not selected: donor",
                               "with-plugin/main: trusted plugin is unavailable: test.missing",
                               "with-patch/main collides at main_exe:0x80010000-0x80010001 with with-option/main"}));
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_EQ(plan.diagnostics[0].related_package_id, "with-option");
    EXPECT_TRUE(plan.writes.empty() && plan.packages.empty() && plan.resources.empty() && plan.plugins.empty() &&
                plan.overlays.empty() && plan.selections.empty());

    // A stored value outside the option's range stops the plan before anything is collected.
    mgr.selections["with-option"].features["main"].values["level"] = "11";
    // The value went straight into the selection, past set_feature_option(). The three problems
    // above still exist, but validation ends the call before they are looked for.
    plan = resolve();
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"with-option/main: invalid value for level"}));
}

TEST_F(Resolve, OverlaysAndTheirPayloads)
{
    quiet();
    enable("with-overlay");
    ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    ASSERT_EQ(plan.overlays.size(), 1u);
    EXPECT_EQ(plan.overlays[0].offset, 40960u);
    EXPECT_EQ(plan.overlays[0].target, ModPatchTarget::disc_user);
    // Another disc: the target names an exact disc digest.
    EXPECT_FALSE(mgr.resolve("GAME", kExe, std::string(64, 'f'), false).ok);

    const fs::path payload = dir / "installed/with-overlay/1.0.0/payload.bin";
    // One extra byte is enough. No scan() runs in between, so it is resolve() itself that notices
    // the change.
    write_file(payload, read_text(payload) + "x");
    EXPECT_EQ(resolve().errors, (std::vector<std::string>{"with-overlay/main: overlay payload changed after installation"}));

    // A link planted in place of the payload: never read.
    fs::remove(payload);
    write_file(dir / "outside.bin", read_text(fixture("payload.bin")));
    fs::create_symlink(dir / "outside.bin", payload);
    EXPECT_EQ(resolve().errors, (std::vector<std::string>{"with-overlay/main: overlay file is outside its package"}));
    fs::remove(payload);
    EXPECT_EQ(resolve().errors.size(), 1u);   // gone: the reader's own message
}

TEST_F(Resolve, PluginsResourcesAndControlBytes)
{
    quiet();
    enable("needs-file");
    write_file(dir / "donor.bin", "x");
    ASSERT_TRUE(mgr.set_feature_resource_path("needs-file", "main", "donor", dir / "donor.bin"));
    ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.resources.size(), 1u);
    EXPECT_EQ(plan.resources[0].path, dir / "donor.bin");
    // This resource is handed over by path and nothing is loaded. The prepared medium in the next
    // test does get a buffer, because an overlay takes its bytes from it.
    EXPECT_EQ(plan.resources[0].data, nullptr);

    // A line feed in a chosen path would forge a canonical line.
    mgr.selections["needs-file"].features["main"].resources["donor"] = (dir / "a\nb").string();
    plan = resolve();
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"needs-file/main: donor: resource path contains control characters"}));

    // So would one in an option value, even of a feature that is off.
    enable("needs-file", false);
    enable("with-option");
    // Only main was switched on; this value belongs to spare. Written out as text it would read as
    // amount 1 followed by a separate line, plugin:x.
    mgr.selections["with-option"].features["spare"].values["amount"] = "1\nplugin:x";
    plan = resolve();
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"with-option/spare: invalid value for amount"}));
}

TEST_F(Resolve, PreviewSkipsPreparedMediaOnly)
{
    quiet();
    enable("prepared");
    const fs::path made = dir / "made.bin";
    write_file(made, read_text(fixture("payload.bin")));
    mgr.selections["prepared"].features["main"].resources["made"] = made.string();
    ModResolution plan = resolve(/*preview=*/true);
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // The resource and the overlay cut from it are left out together, and the plan still succeeds.
    EXPECT_TRUE(plan.resources.empty());
    EXPECT_TRUE(plan.overlays.empty());
    plan = resolve(/*preview=*/false);
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    ASSERT_EQ(plan.resources.size(), 1u);
    ASSERT_EQ(plan.overlays.size(), 1u);
    ASSERT_NE(plan.resources[0].data, nullptr);
    EXPECT_EQ(plan.overlays[0].bytes.size(), 4u);
    EXPECT_EQ(plan.resources[0].data.use_count(), 1);   // the cache is gone; the record holds the buffer

    // A slice whose offset wraps in 64 bits, or runs past the medium, is refused.
    ModOverlay& o = mgr.catalog["prepared"]["1.0.0"].overlays[0];
    // The slice is four bytes long. Taken as unsigned, -1 plus 4 wraps to 3 and would pass a check
    // on the sum alone; INT64_MAX plus 4 does not fit in int64_t; and 37 plus 4 is 41, more bytes
    // than the medium has.
    for (int64_t off : {int64_t{-1}, INT64_MAX, int64_t{37}}) {
        o.resource_offset = off;
        plan = resolve();
        EXPECT_EQ(plan.errors, (std::vector<std::string>{"prepared/main: overlay resource is unavailable or out of bounds"}))
            << off;
    }
}

TEST_F(Resolve, DonorMediaBoundedPerPlan)
{
    // Five donors of 512 MiB each: declared sizes count before each load
    // (here one-byte files that fail the size check, so nothing large is
    // read), and the fifth would take the plan past 2 GiB.
    std::string manifest = "format_version = 11\nid = \"big\"\nversion = \"1.0.0\"\nname = \"Big\"\n\n[[target]]\n"
                           "game_id = \"*\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n";
    // Five times 536870912 is 2684354560, above the limit of 2147483648. The first four add up to
    // exactly 2 GiB, which is still accepted.
    for (int i = 0; i < 5; i++) {
        const std::string n = std::to_string(i);
        manifest += "\n[[resource]]\nfeature = \"main\"\nid = \"r" + n + "\"\nlabel = \"R\"\nsize = 536870912\n"
                    "sha256 = \"" + std::string(64, '0') + "\"\n";
    }
    const fs::path pkg = dir / "installed/big/1.0.0";
    write_file(pkg / "manifest.toml", manifest);
    // The scan in SetUp() ran before this package existed.
    ASSERT_TRUE(mgr.scan());
    ASSERT_TRUE(mgr.ignored_manifests.empty()) << mgr.ignored_manifests.front();
    // Leaves big active: its feature is on by default and quiet() does not name it.
    quiet();
    for (int i = 0; i < 5; i++) {
        const std::string n = std::to_string(i);
        write_file(pkg / ("r" + n + ".bin"), "x");
        mgr.selections["big"].features["main"].resources["r" + n] = (pkg / ("r" + n + ".bin")).string();
    }
    const ModResolution plan = resolve();
    ASSERT_EQ(plan.errors.size(), 5u);
    // The first four fail on their size, one byte against 512 MiB, yet their declared sizes still
    // count towards the limit.
    EXPECT_EQ(plan.errors[0], "big/main: r0: donor file size does not match");
    EXPECT_EQ(plan.errors[3], "big/main: r3: donor file size does not match");
    // r4 is a one-byte file too, but it gets the limit error and not the size error, so the limit
    // is checked first.
    EXPECT_EQ(plan.errors[4], "big/main: r4: donor media exceed the 2 GiB limit of one plan");
}
