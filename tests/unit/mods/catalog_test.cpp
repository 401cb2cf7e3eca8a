// catalog_test.cpp - the catalog scan over temporary mods roots (with the
// legacy migration), the version in effect, and the version order it uses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "manifest_builder.h"
#include "mods/mod_catalog_hooks.h"
#include "mods/mod_resolution.h"

using namespace VandroselV4;
using mods_test::ManifestBuilder;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

// A package manifest for id and version (a legacy package unless edited).
std::string manifest(const std::string& id, const std::string& version,
                     const std::function<void(ManifestBuilder&)>& edit = nullptr)
{
    // Values are handed over as TOML source, so strings bring their own quotes. The edit runs
    // after id and version are set and before the text is rendered, so a row can still change the
    // result.
    ManifestBuilder m;
    m.set("id", "\"" + id + "\"").set("version", "\"" + version + "\"");
    if (edit) edit(m);
    return m.text();
}

// Writes <root>/<where>/<id folder>/<version folder>/manifest.toml.
void put(const fs::path& root, const std::string& where, const std::string& id_folder,
         const std::string& version_folder, const std::string& text)
{
    // The folder names are independent of the id and version inside the text, which is how rows
    // build a mismatch such as folder 1.0 around a manifest for 1.0.0.
    mods_test::write_file(root / where / id_folder / version_folder / "manifest.toml", text);
}

// "id@version:origin" for every catalog record, in catalog order.
std::vector<std::string> records(const ModPackageManager& m)
{
    std::vector<std::string> out;
    // Expected lists must follow the catalog's iteration order, not the order of the scan: bar
    // from installed comes before foo from bundled. An origin other than bundled prints as
    // :installed.
    for (const auto& [id, versions] : m.catalog)
        for (const auto& [version, p] : versions)
            out.push_back(id + "@" + version + (p.origin == ModPackageOrigin::bundled ? ":bundled" : ":installed"));
    return out;
}

// The hook receives just a path, so the error it reports travels through this variable; set it
// before installing the hook.
std::error_code s_listing_error;
std::error_code fail_listing(const fs::path&) { return s_listing_error; }

}  // namespace

// Each row fills its own temporary root, scans it once with a new manager and compares the
// records, the ignored lines and, where given, the disk afterwards.
TEST(ModCatalog, ScanTable)
{
    const struct {
        const char* why;
        std::function<void(const fs::path& root)> setup;
        // True in each row: a mismatched folder, a broken manifest or a failed migration is
        // reported through the ignored list, not as a failed scan.
        bool ok;
        std::vector<std::string> records;
        // Compared as prefixes, so an entry may stop where the wording no longer matters.
        std::vector<std::string> ignored;   ///< "{R}" stands for the root
        std::function<void(const fs::path& root)> after;
    } rows[] = {
        {"no root at all", [](const fs::path&) {}, true, {}, {}, nullptr},
        {"a root without bundled or installed", [](const fs::path& r) { fs::create_directories(r / "other"); }, true,
         {}, {}, nullptr},
        {"version folder named 1.0 for version 1.0.0",
         [](const fs::path& r) { put(r, "installed", "foo", "1.0", manifest("foo", "1.0.0")); }, true, {},
         {"{R}/installed/foo/1.0/manifest.toml: package path does not match manifest id/version"}, nullptr},
        {"id folder FOO for id foo",
         [](const fs::path& r) { put(r, "installed", "FOO", "1.0.0", manifest("foo", "1.0.0")); }, true, {},
         {"{R}/installed/FOO/1.0.0/manifest.toml: package path does not match manifest id/version"}, nullptr},
        {"a version folder without manifest and a stray file",
         [](const fs::path& r) {
             // Neither the empty version folder nor the stray files at the id and version levels
             // produce an ignored line.
             fs::create_directories(r / "installed" / "foo" / "1.0.0");
             mods_test::write_file(r / "installed" / "foo" / "notes.txt", "x");
             mods_test::write_file(r / "installed" / "readme.txt", "x");
         },
         true, {}, {}, nullptr},
        {"a broken manifest is one line and the scan goes on",
         [](const fs::path& r) {
             // The assignment has no value, so the TOML does not parse. The expected line ends
             // after the path, which leaves the parser's own message unchecked.
             put(r, "installed", "bad", "1.0.0", "format_version = ");
             put(r, "installed", "good", "1.0.0", manifest("good", "1.0.0"));
         },
         true, {"good@1.0.0:installed"}, {"{R}/installed/bad/1.0.0/manifest.toml: "}, nullptr},
        {"an installed copy replaces the bundled one",
         [](const fs::path& r) {
             // Replacement goes by version, not by id: 1.0.0 exists in both roots and yields one
             // installed record, while 2.0.0 exists only in bundled and stays bundled.
             put(r, "bundled", "foo", "1.0.0", manifest("foo", "1.0.0"));
             put(r, "installed", "foo", "1.0.0", manifest("foo", "1.0.0"));
             put(r, "bundled", "foo", "2.0.0", manifest("foo", "2.0.0"));
         },
         true, {"foo@1.0.0:installed", "foo@2.0.0:bundled"}, {}, nullptr},
        {"an all-developer package is left out silently",
         [](const fs::path& r) {
             // The channel is set for the whole package, so nothing is left to offer: no record
             // and no ignored line either.
             put(r, "installed", "dev", "1.0.0", manifest("dev", "1.0.0", [](ManifestBuilder& m) { m.set("channel", "\"developer\""); }));
         },
         true, {}, {}, nullptr},
        {"a legacy copy of a shipped version is deleted",
         [](const fs::path& r) {
             // With the same version in bundled, the old copy is dropped rather than moved, so the
             // record stays bundled and no installed copy appears. The emptied packages folder
             // goes too.
             put(r, "bundled", "foo", "1.0.0", manifest("foo", "1.0.0"));
             put(r, "packages", "foo", "1.0.0", manifest("foo", "1.0.0"));
         },
         true, {"foo@1.0.0:bundled"}, {},
         [](const fs::path& r) {
             EXPECT_FALSE(fs::exists(r / "packages"));
             EXPECT_FALSE(fs::exists(r / "installed" / "foo" / "1.0.0"));
         }},
        {"a legacy version is moved into installed and read in the same scan",
         [](const fs::path& r) { put(r, "packages", "foo", "1.0.0", manifest("foo", "1.0.0")); }, true,
         {"foo@1.0.0:installed"}, {},
         [](const fs::path& r) {
             EXPECT_FALSE(fs::exists(r / "packages"));
             EXPECT_TRUE(fs::exists(r / "installed" / "foo" / "1.0.0" / "manifest.toml"));
         }},
        {"a file where the installed id folder goes",
         [](const fs::path& r) {
             // The plain file keeps installed/foo from becoming a folder, so the move fails. The
             // package must then survive in packages, but it is not read from there: the catalog
             // stays empty and the failure shows up as an ignored line.
             put(r, "packages", "foo", "1.0.0", manifest("foo", "1.0.0"));
             mods_test::write_file(r / "installed" / "foo", "not a folder");
         },
         true, {},
         {"{R}/packages: could not migrate 1 package version(s) to {R}/installed; the old catalog was left in place"},
         [](const fs::path& r) { EXPECT_TRUE(fs::exists(r / "packages" / "foo" / "1.0.0" / "manifest.toml")); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        TempDir dir;
        const fs::path root = dir / "mods";
        row.setup(root);
        ModPackageManager m(root);
        // A sentinel: a scan that succeeds must leave the error string alone, even when it ignored
        // something.
        std::string err = "untouched";
        EXPECT_EQ(m.scan(&err), row.ok);
        EXPECT_EQ(err, "untouched");
        EXPECT_EQ(records(m), row.records);
        // Must be an ASSERT, because the loop below indexes both lists by the same counter.
        ASSERT_EQ(m.ignored_manifests.size(), row.ignored.size());
        for (size_t i = 0; i < row.ignored.size(); i++) {
            std::string want = row.ignored[i];
            // Replaces each placeholder, since the migration message names the root twice; 3 is
            // the length of "{R}".
            for (size_t at = want.find("{R}"); at != std::string::npos; at = want.find("{R}"))
                want.replace(at, 3, root.string());
            // Cuts the actual line to the expected length. A shorter actual line stays shorter and
            // so still fails the comparison.
            EXPECT_EQ(m.ignored_manifests[i].substr(0, want.size()), want);
        }
        if (row.after) row.after(root);
    }
}

TEST(ModCatalog, ListingFailureEndsTheScan)
{
    TempDir dir;
    const fs::path root = dir / "mods";
    put(root, "bundled", "foo", "1.0.0", manifest("foo", "1.0.0"));
    put(root, "installed", "bar", "1.0.0", manifest("bar", "1.0.0"));
    ModPackageManager m(root);
    // One package in each root lets the test tell a scan that stopped early from one that went on
    // to installed.
    s_listing_error = std::make_error_code(std::errc::io_error);
    g_mod_catalog_fs_hooks.listing = fail_listing;
    std::string err;
    const bool ok = m.scan(&err);
    // The hook is global state, so it is cleared before the first expectation; otherwise it would
    // still be active in the second scan below.
    g_mod_catalog_fs_hooks.listing = nullptr;
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "cannot scan packages: " + s_listing_error.message());
    EXPECT_TRUE(m.catalog.empty()) << "the installed root is not read after the bundled one failed";
    // The same manager recovers once listing works again, so a failed scan leaves nothing behind
    // that blocks the next.
    ASSERT_TRUE(m.scan(&err));
    EXPECT_EQ(records(m), (std::vector<std::string>{"bar@1.0.0:installed", "foo@1.0.0:bundled"}));
}

TEST(ModCatalog, SelectedPackage)
{
    ModPackageManager m;
    // Fills the catalog directly, so the selection rules are tested without a root or a scan.
    auto add = [&](const std::string& id, const std::string& version) {
        ModPackage p;
        p.id = id, p.version = version;
        m.catalog[id][version] = p;
    };
    // In byte order 1.9.0 sorts after 1.10.0 and 1.0.0-rc.1 after 1.0.0. Taking the last version
    // by text would therefore pick the wrong one for both ids.
    add("a", "1.9.0");
    add("a", "1.10.0");
    add("b", "1.0.0-rc.1");
    add("b", "1.0.0");
    // Indexing creates the id with no versions. Such an id and an unknown one both select nothing.
    m.catalog["empty"];
    EXPECT_EQ(m.selected_package("a")->version, "1.10.0");
    EXPECT_EQ(m.selected_package("b")->version, "1.0.0");
    EXPECT_EQ(m.selected_package("empty"), nullptr);
    EXPECT_EQ(m.selected_package("none"), nullptr);
    m.selections["a"].version = "2.0.0";
    EXPECT_EQ(m.selected_package("a"), nullptr) << "a pin to an absent version has no fallback";
    m.selections["a"].version = "1.9.0";
    EXPECT_EQ(m.selected_package("a")->version, "1.9.0");

    // Changing the root drops what belongs to the old one, the catalog and the selections with
    // their pins; the toggle under "a/x" must outlive it.
    m.quick_mods["a/x"] = true;
    m.selections["a"].enabled = true;
    m.set_root("/elsewhere");
    EXPECT_TRUE(m.catalog.empty() && m.selections.empty());
    EXPECT_EQ(m.quick_mods.size(), 1u) << "set_root keeps the quick toggles";
    EXPECT_EQ(m.installed_root(), fs::path("/elsewhere/installed"));
}

TEST(ModCatalog, VersionOrderAndRequirements)
{
    // Numeric parts compare as numbers, so 2.0.0 is below 10.0.0. A pre-release is below its
    // release, and of two pre-releases where one continues the other, the shorter is lower.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } order[] = {
        {"1.9.0", "1.10.0", -1}, {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0-rc.1", "1.0.0-rc.2", -1},
        {"1.0.0-rc", "1.0.0-rc.1", -1}, {"2.0.0", "10.0.0", -1}, {"1.0.0", "1.0.0", 0},
        {"1.0", "1.0.0", -1} /* byte order: "1.0" does not parse */, {"b", "a", 1},
    };
    for (const auto& c : order) {
        // Only the sign of the result counts: a return of -5 and one of -1 both reduce to -1 here.
        const int r = compare_semver(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    // An empty requirement and "*" accept the version, and a bare version means equality. The
    // caret sets a floor and stays within the major version: ^1.2.3 takes 1.5.0 but neither 1.2.2
    // nor 2.0.0.
    const struct {
        const char* version;
        const char* requirement;
        bool ok;
    } reqs[] = {
        {"1.2.3", "", true},         {"1.2.3", "*", true},        {"1.2.3", ">=1.2.3", true},
        {"1.2.2", ">=1.2.3", false}, {"1.2.3", "<=1.2.3", true},  {"1.2.3", ">1.2.3", false},
        {"1.2.2", "<1.2.3", true},   {"1.5.0", "^1.2.3", true},   {"2.0.0", "^1.2.3", false},
        {"1.2.2", "^1.2.3", false},  {"1.2.3", "1.2.3", true},    {"1.2.4", "1.2.3", false},
    };
    for (const auto& c : reqs) EXPECT_EQ(version_satisfies(c.version, c.requirement), c.ok) << c.version << " " << c.requirement;
}
