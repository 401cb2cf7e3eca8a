// changes_test.cpp - the launcher's mod table changing the fixture catalog:
// the mutation protocol, texture-pack checks, installation and removal,
// the commit, the quick toggle, and the in-game menu's two kept changes.
#include "provider_fixture.h"

#include <cstdio>
#include <vector>

#include "psx_diag.h"
#include "psx_launch_timing.h"
#include "zip_support.h"

using namespace provider_test;
using namespace VandroselV4;

namespace {

// A texture pack for "SLUS-01234" under folder: SLUS-01234/replacements with
// one 64 x 32 image at scale 1. Returns the pack's own folder.
fs::path write_pack(const fs::path& folder)
{
    const fs::path pack = folder / "SLUS-01234";
    fs::create_directories(pack / "replacements");
    // The 64x32 in the name agrees with the size of the image written below.
    const fs::path png = pack / "replacements" / "texupload-C16-0123456789ABCDEF-64x32-0-0-64x32.png";
    // Three bytes per pixel, 64 * 32 * 3 = 6144 in all, each 0x80.
    std::vector<unsigned char> rgb(64 * 32 * 3, 0x80);
    std::FILE* f = std::fopen(png.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    // EXPECT_NE records a failure but carries on, so the null file still has to be kept away from
    // the writer and fclose.
    if (f != nullptr) {
        EXPECT_EQ(png_write_channels(f, rgb.data(), 64, 32), 1);
        std::fclose(f);
    }
    return pack;
}

// Adds only an archive builder to the shared fixture. The tests drive the mod table t and check
// its answers, its error text and the files under mods.
struct Changes : Provider {
    // A package archive of test.extra (one feature "main") at <name>.zip.
    fs::path extra_archive(const std::string& version = "1.0.0")
    {
        // The version is part of both the source folder and the archive name, so archives of two
        // versions do not mix.
        const fs::path src = dir / "src" / version;
        mods_test::write_file(src / "manifest.toml",
                              "format_version = 11\nid = \"test.extra\"\nversion = \"" + version +
                                  "\"\nname = \"Extra\"\n[[target]]\ngame_id = \"GAME\"\n"
                                  "[[feature]]\nid = \"main\"\nname = \"Main\"\n");
        const fs::path out = dir / ("extra-" + version + ".zip");
        // make_zip takes its job as JSON text, so both paths go through json_text to be quoted.
        EXPECT_TRUE(mods_test::make_zip(dir, "{\"out\": " + mods_test::json_text(out.string()) +
                                                 ", \"tree\": " + mods_test::json_text(src.string()) + "}"));
        return out;
    }
};

}  // namespace

TEST_F(Changes, CatalogChangesReportTheCatalogsMessages)
{
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and each row can
        // carry its own call.
        int (*run)(const MorvexLauncherCModProvider*);
        int ok;
        const char* error;
    } rows[] = {
        {"select an installed version",
         [](const MorvexLauncherCModProvider* t) { return t->select(t->user, "test.links", "1.9.0"); }, 1, ""},
        {"select a missing version",
         [](const MorvexLauncherCModProvider* t) { return t->select(t->user, "test.links", "2.0.0"); }, 0,
         "package version is not installed"},
        {"switch a legacy package",
         [](const MorvexLauncherCModProvider* t) { return t->enable(t->user, "test.legacy", 1); }, 1, ""},
        {"switch a feature package",
         [](const MorvexLauncherCModProvider* t) { return t->enable(t->user, "test.links", 1); }, 0,
         "feature-style packages must be enabled per feature"},
        {"set a legacy option",
         [](const MorvexLauncherCModProvider* t) { return t->set_option(t->user, "test.legacy", "big", "true"); }, 1,
         ""},
        {"set a bad legacy value",
         [](const MorvexLauncherCModProvider* t) { return t->set_option(t->user, "test.legacy", "big", "yes"); }, 0,
         "invalid option value"},
        {"set a feature option off its step",
         [](const MorvexLauncherCModProvider* t) {
             return t->feature_set_option(t->user, "test.links", "look", "level", "4");
         },
         0, "invalid feature option value"},
        {"remove a shipped package",
         [](const MorvexLauncherCModProvider* t) { return t->remove(t->user, "test.shipped", "1.0.0"); }, 0,
         "cannot remove a bundled package; it ships with the game"},
        {"a null text", [](const MorvexLauncherCModProvider* t) { return t->select(t->user, "test.links", nullptr); },
         0, "cannot remove a bundled package; it ships with the game"},   // nothing ran: the error stays
    };
    // The rows share one catalog and run in order. The last one depends on the row before it: a
    // null text is refused before the error is touched, so the previous message must still be
    // there.
    for (const auto& row : rows) {
        EXPECT_EQ(row.run(t), row.ok) << row.what;
        EXPECT_EQ(error(), row.error) << row.what;
    }
    MorvexLauncherCModPackage p{};
    ASSERT_EQ(t->package_get(t->user, 3, &p), 1);
    // The refused selection of 2.0.0 left the earlier choice of 1.9.0 in place.
    EXPECT_STREQ(p.version, "1.9.0");
    MorvexLauncherCModOption o{};
    ASSERT_EQ(t->option_get(t->user, "test.legacy", 0, &o), 1);
    // "yes" was refused, so the value set just before it stays.
    EXPECT_STREQ(o.value, "true");
    // Switching the legacy package on shows in its feature form as well, under the feature id
    // "legacy".
    EXPECT_EQ(feature("test.legacy", "legacy").enabled, 1);
    // A legacy package's feature form sets its package-level values.
    ASSERT_EQ(t->feature_set_option(t->user, "test.legacy", "legacy", "big", "false"), 1) << error();
    ASSERT_EQ(t->option_get(t->user, "test.legacy", 0, &o), 1);
    EXPECT_STREQ(o.value, "false");
    ASSERT_EQ(t->feature_enable(t->user, "test.legacy", "legacy", 0), 1) << error();
    EXPECT_EQ(feature("test.legacy", "legacy").enabled, 0);
    EXPECT_FALSE(fs::exists(mods / "state.toml")) << "changes stay in memory";
}

// The refusal says why and what to do about it: the pack to choose, or the
// option that lets the feature on without one.
const char* const kNoPack = "No texture pack installed. Choose a folder holding a texture pack for SLUS-01234 (Pack "
                            "folder, under Files on the Mods page), or turn off \"Replacements\" to switch the feature "
                            "on without one.";

TEST_F(Changes, SwitchingOnAFeatureWithoutItsPackFails)
{
    // The feature starts with replacements on and no pack, which is the combination the switch
    // refuses.
    ASSERT_EQ(t->feature_enable(t->user, "test.pack", "tex", 1), 0);
    EXPECT_EQ(error(), kNoPack);
    EXPECT_EQ(feature("test.pack", "tex").enabled, 0);

    // Turning replacements off needs no pack, so this is accepted and opens the way to enable the
    // feature without one.
    ASSERT_EQ(t->feature_set_option(t->user, "test.pack", "tex", "replacements", "false"), 1) << "never validates";
    ASSERT_EQ(t->feature_enable(t->user, "test.pack", "tex", 1), 1) << "no check with replacements off";
    EXPECT_EQ(feature("test.pack", "tex").enabled, 1);

    // Turning replacements on asks the validator again, whatever the cache holds.
    texture_install_status()["SLUS-01234\n"] = TextureInstallStatus{true, "cached"};
    // The seeded cache entry says that a pack is ready. The refusal therefore shows that the
    // validator's own answer counts and not the cached one.
    EXPECT_EQ(t->feature_set_option(t->user, "test.pack", "tex", "replacements", "true"), 0);
    EXPECT_EQ(error(), "No texture pack installed");
    // A refused change leaves the old value, so the feature stays on with replacements off.
    EXPECT_EQ(feature_option("test.pack", "tex", 0).value, std::string("false")) << "unchanged";
}

TEST_F(Changes, APackFolderIsValidatedAndTheValidatorsPathKept)
{
    const fs::path pack = write_pack(dir / "packs");
    // A marker entry with a key of no real pack; if it is gone afterwards, the whole cache was
    // emptied and not just one entry.
    texture_install_status()["stale\n"] = TextureInstallStatus{true, "old"};
    // The folder passed in is the parent. The resource ends up holding the SLUS-01234 folder
    // inside it.
    ASSERT_EQ(t->feature_resource_set_path(t->user, "test.pack", "tex", "pack", (dir / "packs").c_str()), 1)
        << error();
    EXPECT_EQ(texture_install_status().count("stale\n"), 0u) << "the path change empties the cache";
    MorvexLauncherCModResource r = resource("test.pack", "tex", 0);
    EXPECT_EQ(r.path, pack.string()) << "the folder the validator found";
    EXPECT_EQ(r.ready, 1);
    // rfind with position 0 tests for a prefix, so the rest of the status text may vary.
    EXPECT_EQ(std::string(r.status).rfind("Installed - 1 validated images", 0), 0u) << r.status;
    // The same call is refused when no pack is set; replacements is still on here, so the pack is
    // what lets it through.
    ASSERT_EQ(t->feature_enable(t->user, "test.pack", "tex", 1), 1) << error();

    // A folder without a pack is refused with the validator's message; the path stays.
    fs::create_directories(dir / "empty");
    EXPECT_EQ(t->feature_resource_set_path(t->user, "test.pack", "tex", "pack", (dir / "empty").c_str()), 0);
    EXPECT_EQ(error().rfind("Not installed - Incompatible or unidentified pack", 0), 0u) << error();
    EXPECT_EQ(resource("test.pack", "tex", 0).path, pack.string());

    // A path that is not UTF-8 changes nothing, the cache included.
    texture_install_status()["kept\n"] = TextureInstallStatus{};
    // The bytes 0xFF and 0xFE never occur in UTF-8, so the path is invalid whatever surrounds
    // them.
    EXPECT_EQ(t->feature_resource_set_path(t->user, "test.pack", "tex", "pack", "/tmp/\xff\xfe"), 0);
    EXPECT_EQ(error(), "resource path is not valid UTF-8");
    // The marker is still there, so the encoding is checked before the cache is emptied.
    EXPECT_EQ(texture_install_status().count("kept\n"), 1u);
    EXPECT_EQ(resource("test.pack", "tex", 0).path, pack.string());
}

TEST_F(Changes, InstallScansAndSelectsTheNewPackageOnce)
{
    const fs::path zip = extra_archive();
    ASSERT_EQ(t->install(t->user, zip.c_str()), 1) << error();
    // The fixture's six packages and the new one.
    EXPECT_EQ(t->package_count(t->user), 7);
    EXPECT_EQ(state().manager.selections.at("test.extra").version, "1.0.0") << "the new version is selected";
    EXPECT_STREQ(feature("test.extra", "main").package_name, "Extra");

    // A copy taken before the failing install, to compare the catalog's size with afterwards.
    const auto catalog = state().manager.catalog;
    EXPECT_EQ(t->install(t->user, zip.c_str()), 0) << "the same id and version again";
    EXPECT_NE(error(), "");
    EXPECT_EQ(t->package_count(t->user), 7);
    EXPECT_EQ(state().manager.catalog.size(), catalog.size());
    EXPECT_EQ(t->install(t->user, (dir / "missing.zip").c_str()), 0);
    EXPECT_EQ(t->install(t->user, nullptr), 0);

    // Removes one version of a package that has another: the other stays listed, and only the
    // folder of 1.9.0 goes.
    ASSERT_EQ(t->remove(t->user, "test.links", "1.9.0"), 1) << error();
    EXPECT_EQ(t->version_count(t->user, "test.links"), 1);
    EXPECT_FALSE(fs::exists(mods / "installed" / "test.links" / "1.9.0"));
}

// Installed, played (state.toml pins it), removed: nothing of it is left for
// the next start, which says nothing of it.
TEST_F(Changes, RemovingAPackagesLastVersionLeavesNoFolderPinOrDormantSelection)
{
    ASSERT_EQ(t->install(t->user, extra_archive().c_str()), 1) << error();
    ASSERT_EQ(commit(disc.c_str()), 1) << error();
    // Makes sure the pin was really written; without this, its absence after the removal would
    // prove nothing.
    ASSERT_NE(mods_test::read_text(mods / "state.toml").find("test.extra"), std::string::npos);
    ASSERT_EQ(t->remove(t->user, "test.extra", "1.0.0"), 1) << error();
    EXPECT_FALSE(fs::exists(mods / "installed" / "test.extra")) << "the emptied id folder goes too";
    // Most catalog changes wait in memory for a commit, but this removal has to reach state.toml
    // at once, or the next start would find a pin to a package that is gone.
    EXPECT_EQ(mods_test::read_text(mods / "state.toml").find("test.extra"), std::string::npos)
        << "saved at the removal, without the pin: " << mods_test::read_text(mods / "state.toml");

    std::string err;
    testing::internal::CaptureStdout();
    // Initialising again over the same folder stands for the next start, with its messages
    // captured from standard output.
    ASSERT_TRUE(mod_runtime_initialize(mods, "GAME", 0x80010000, fs::path(), &err)) << err;
    const std::string start = testing::internal::GetCapturedStdout();
    EXPECT_EQ(start.find("kept but inactive"), std::string::npos) << start;
}

TEST_F(Changes, WithoutAModsFolderNothingIsInstalled)
{
    const fs::path zip = extra_archive();
    std::string err;
    // The result is ignored on purpose: what matters is the state without a mods folder that this
    // leaves behind.
    mod_runtime_initialize(fs::path(), "", 0, fs::path(), &err);   // no mods folder: mods unavailable
    const fs::path cwd = fs::current_path();
    // An empty mods folder joined with "installed" would give a relative path. Working inside the
    // temporary directory makes such a folder appear where the last check looks.
    fs::current_path(dir.path());
    const int ok = t->install(t->user, zip.c_str());
    // The working folder is process-wide, so it is restored before any check and before the
    // temporary directory goes away.
    fs::current_path(cwd);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error(), "mods are unavailable: no mods folder");
    EXPECT_FALSE(fs::exists(dir / "installed")) << "nothing under the working folder";
}

TEST_F(Changes, ACommittedPlanOutlivesCatalogChanges)
{
    ASSERT_EQ(t->feature_enable(t->user, "test.collide-a", "main", 1), 1) << error();
    ASSERT_EQ(commit(disc.c_str()), 1) << error();
    std::string scope, err;
    ASSERT_TRUE(mod_runtime_savestate_scope(scope, &err)) << err;
    // Also rules out an empty scope, which would make the comparison at the end hold for nothing.
    ASSERT_EQ(scope.size(), 64u) << "the package isolates save states";
    // The version is part of the committed plan, so it cannot be removed while that plan is
    // active.
    EXPECT_EQ(t->remove(t->user, "test.collide-a", "1.0.0"), 0);
    EXPECT_EQ(error(), "cannot remove an active package version");
    ASSERT_EQ(t->install(t->user, extra_archive().c_str()), 1) << error();
    std::string after;
    ASSERT_TRUE(mod_runtime_savestate_scope(after, &err)) << err;
    // The install changed the catalog, but the scope comes from the committed plan and so stays
    // the same until another commit.
    EXPECT_EQ(after, scope);
}

TEST_F(Changes, CommitWithANullPathCommitsAnEmptyPath)
{
    // Returning false asks for cancellation. If commit reported to this callable instead of its
    // own, it would fail.
    const ModProgressCallback outer = [](float, const std::string&) { return false; };   // would cancel
    active_prepare_progress = &outer;
    // Static because a whole ring of records may be too large for the stack.
    static HostLaunchTimingRecord rec[HOST_LAUNCH_RING_RECORDS];
    uint64_t before = 0;
    // Stores the ring's total in before, so that the count at the end skips records left by
    // earlier work.
    host_launch_timing_snapshot(rec, HOST_LAUNCH_RING_RECORDS, &before, nullptr);
    ASSERT_EQ(t->feature_set_option(t->user, "test.links", "look", "level", "7"), 1) << error();   // a choice to save
    const int a = commit(nullptr);
    // Copied because the next commit replaces the error text.
    const std::string a_error = error();
    const int b = commit("");
    // Compares the pointer, so commit has to restore the very callable it found. The pointer is
    // cleared next because outer is a local that dies with this test.
    EXPECT_EQ(active_prepare_progress, &outer) << "the caller's progress callable is back";
    active_prepare_progress = nullptr;
    EXPECT_EQ(a, 1) << a_error << " (the commit's own progress never cancels)";
    EXPECT_EQ(b, a);
    EXPECT_EQ(error(), a_error);
    EXPECT_TRUE(fs::exists(mods / "state.toml")) << "the commit's installation saves the selections";

    uint64_t total = 0;
    const size_t n = host_launch_timing_snapshot(rec, HOST_LAUNCH_RING_RECORDS, &total, nullptr);
    int commits = 0;
    for (size_t i = 0; i < n; i++)
        if (rec[i].seq > before && rec[i].stage == HOST_LAUNCH_PROVIDER_COMMIT && rec[i].ok == 1) commits++;
    // One successful record for the null path and one for the empty path.
    EXPECT_EQ(commits, 2);
}

TEST_F(Changes, TheQuickToggleIsSavedAtOnce)
{
    ASSERT_EQ(t->feature_set_quick(t->user, "test.links", "look", 1), 1) << error();
    EXPECT_EQ(feature("test.links", "look").quick, 1);
    // The toggle is found in the file under "package/feature" with no commit in between, unlike
    // the changes that stay in memory.
    EXPECT_NE(mods_test::read_text(mods / "state.toml").find("test.links/look"), std::string::npos);
    EXPECT_EQ(t->feature_set_quick(t->user, "test.links", "nope", 1), 0);
    // The message joins the package and feature ids with a slash. The refused call does not create
    // the feature.
    EXPECT_EQ(error(), "unknown feature: test.links/nope");
    EXPECT_EQ(t->feature_set_quick(t->user, nullptr, "look", 1), 0);
}

TEST_F(Changes, TheMenusKeptChangesRunTheSameChanges)
{
    // The message read through the table's error() is the same one, so the menu's entry point goes
    // through the same check as the launcher's.
    EXPECT_EQ(psx_mod_feature_enable("test.pack", "tex", 1), 0) << "the pack check applies";
    EXPECT_EQ(error(), kNoPack);
    EXPECT_EQ(psx_mod_feature_enable("test.links", "look", 1), 1);
    EXPECT_EQ(psx_mod_feature_set_option("test.links", "look", "level", "7"), 1);
    // "7" is accepted and "8" is not, so the refused value must leave "7" in place for the check
    // after the restart.
    EXPECT_EQ(psx_mod_feature_set_option("test.links", "look", "level", "8"), 0);
    EXPECT_EQ(error(), "invalid feature option value");
    EXPECT_EQ(psx_mod_feature_set_option("test.links", "look", "level", nullptr), 0);
    EXPECT_EQ(psx_mod_feature_enable(nullptr, "look", 1), 0);
    // The accepted changes are only in memory until this call; without it the fresh start below
    // would not see them.
    ASSERT_EQ(psx_mod_save_selection(), 1);

    // A fresh start reads the kept values back.
    init();
    EXPECT_EQ(feature("test.links", "look").enabled, 1);
    // Index 1 is the "level" option of this feature. Reading "7" shows that the accepted value was
    // saved and that neither the refused "8" nor the null replaced it.
    EXPECT_STREQ(feature_option("test.links", "look", 1).value, "7");
}
