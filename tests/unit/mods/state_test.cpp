// state_test.cpp - state.toml: the writer's exact format, the reader's
// messages and rules, quoting, and a publish that fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mods/mod_catalog_hooks.h"
#include "mods/mod_packages.h"
#include "mods_test_support.h"
#include "platform/plat_fs.h"

using namespace VandroselV4;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

ModPackage legacy_package(const std::string& id, const std::string& version)
{
    ModPackage p;
    p.id = id, p.version = version;
    ModFeature f;
    f.id = "legacy", f.legacy = true;
    p.features.push_back(f);
    return p;
}

ModPackage feature_package(const std::string& id, const std::string& version, const std::string& feature,
                           bool default_enabled)
{
    ModPackage p;
    p.id = id, p.version = version;
    ModFeature f;
    f.id = feature, f.default_enabled = default_enabled;
    p.features.push_back(f);
    return p;
}

ModFeatureSelection chosen(bool on)
{
    ModFeatureSelection f;
    f.enabled = on, f.enabled_set = true;
    return f;
}

// Quick toggles, a source, a legacy package with values and two feature
// packages, every feature entry a recorded choice (so a load gives it back).
void fill(ModPackageManager& m)
{
    m.catalog["alpha"]["1.0.0"] = legacy_package("alpha", "1.0.0");
    m.catalog["beta"]["1.0.0"] = feature_package("beta", "1.0.0", "hud", false);
    m.catalog["gamma"]["2.0.0"] = feature_package("gamma", "2.0.0", "x", true);
    m.quick_mods = {{"beta/hud", false}, {"alpha/fast", true}};
    m.source_bindings["src"] = "/data/game.bin";
    ModSelection& a = m.selections["alpha"];
    a.enabled = true, a.version = "1.0.0", a.values = {{"mode", "fast"}, {"level", "3"}};
    ModSelection& b = m.selections["beta"];
    b.features["hud"] = chosen(true);
    b.features["hud"].values["scale"] = "2";
    b.features["hud"].resources["font"] = "/fonts/a.ttf";
    b.features["map"] = chosen(false);
    ModSelection& g = m.selections["gamma"];
    g.version = "2.0.0";
    g.features["x"] = chosen(false);
    g.features["x"].values["speed"] = "7";
}

const char kGolden[] = R"(format_version = 2

[quick_mods]
"alpha/fast" = true
"beta/hud" = false

[sources]
"src" = "/data/game.bin"

[[package]]
id = "alpha"
version = "1.0.0"
enabled = true
[package.values]
"level" = "3"
"mode" = "fast"

[[package]]
id = "beta"

[[package]]
id = "gamma"
version = "2.0.0"

[[feature]]
package_id = "beta"
id = "hud"
enabled = true
[feature.values]
"scale" = "2"
[feature.resources]
"font" = "/fonts/a.ttf"

[[feature]]
package_id = "beta"
id = "map"
enabled = false

[[feature]]
package_id = "gamma"
id = "x"
enabled = false
[feature.values]
"speed" = "7"
)";

int s_publish_errno = 0;
int fail_publish(const char*, const char*) { return s_publish_errno; }

int s_publish_calls = 0;
int counting_publish(const char* from, const char* to)
{
    ++s_publish_calls;
    return plat_atomic_replace(from, to) ? 0 : errno;
}

// Another program publishes the shared temporary first: this one's rename
// then finds no temporary.
int overtaken_publish(const char* from, const char* to)
{
    if (s_publish_errno == 0) plat_atomic_replace(from, to);
    else std::remove(from);
    return ENOENT;
}

}  // namespace

TEST(ModState, GoldenFileAndRoundTrip)
{
    TempDir dir;
    ModPackageManager m(dir / "mods");
    fill(m);
    std::string err;
    ASSERT_TRUE(m.save_state(&err)) << err;
    EXPECT_EQ(mods_test::read_text(dir / "mods" / "state.toml"), kGolden);

    ModPackageManager back(dir / "mods");
    back.selections["stale"];
    ASSERT_TRUE(back.load_state(&err)) << err;
    EXPECT_EQ(back.selections, m.selections);
    EXPECT_EQ(back.quick_mods, m.quick_mods);
    EXPECT_EQ(back.source_bindings, m.source_bindings);
}

TEST(ModState, WhatTheWriterLeavesOut)
{
    TempDir dir;
    ModPackageManager m(dir / "mods");
    ASSERT_TRUE(m.save_state(nullptr));
    EXPECT_EQ(mods_test::read_text(dir / "mods" / "state.toml"), "format_version = 2\n");

    // A legacy package whose pinned version is gone loses its switch and
    // values in the file; a feature entry with no recorded choice is written
    // with the manifest's default; a package missing from the catalog keeps
    // only its id and pin, and its feature entries.
    m.catalog["alpha"]["1.0.0"] = legacy_package("alpha", "1.0.0");
    m.catalog["gamma"]["2.0.0"] = feature_package("gamma", "2.0.0", "x", true);
    m.selections["alpha"] = ModSelection{true, "0.9.0", {{"mode", "fast"}}, {}};
    m.selections["gamma"].features["x"].values["speed"] = "1";
    m.selections["gone"].enabled = true;
    m.selections["gone"].values["k"] = "v";
    m.selections["gone"].features["f"] = chosen(true);
    ASSERT_TRUE(m.save_state(nullptr));
    EXPECT_EQ(mods_test::read_text(dir / "mods" / "state.toml"),
              "format_version = 2\n\n[[package]]\nid = \"alpha\"\nversion = \"0.9.0\"\n\n[[package]]\nid = \"gamma\"\n"
              "\n[[package]]\nid = \"gone\"\n\n[[feature]]\npackage_id = \"gamma\"\nid = \"x\"\nenabled = true\n"
              "[feature.values]\n\"speed\" = \"1\"\n\n[[feature]]\npackage_id = \"gone\"\nid = \"f\"\nenabled = true\n");
    EXPECT_EQ(m.dormant_selections(), (std::vector<std::string>{"gone"}));
}

TEST(ModState, LoadMessages)
{
    const struct {
        const char* why;
        const char* text;
        const char* message;   ///< empty: a message of the TOML library
    } rows[] = {
        {"format_version 3", "format_version = 3\n", "unsupported state format_version"},
        {"format_version 0", "format_version = 0\n", "unsupported state format_version"},
        {"no format_version", "[[package]]\nid = \"a\"\n", ""},
        {"source key a/b", "format_version = 2\n[sources]\n\"a/b\" = \"x\"\n", "invalid shared source binding"},
        {"package id Foo", "format_version = 2\n[[package]]\nid = \"Foo\"\n", "invalid state package id"},
        {"a float value", "format_version = 2\n[[package]]\nid = \"a\"\nvalues = { x = 1.5 }\n",
         "state option values must be scalar"},
        {"feature package_id P", "format_version = 2\n[[feature]]\npackage_id = \"P\"\nid = \"f\"\nenabled = true\n",
         "invalid state feature identity"},
        {"feature without enabled", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n", ""},
        {"a feature array value",
         "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nvalues = { x = [1] }\n",
         "state feature option values must be scalar"},
        {"resource key R",
         "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { R = \"x\" }\n",
         "invalid state feature resource id"},
        {"resource path 5",
         "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { r = 5 }\n",
         "state feature resource paths must be strings"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        TempDir dir;
        const fs::path state = dir / "mods" / "state.toml";
        mods_test::write_file(state, row.text);
        ModPackageManager m(dir / "mods");
        std::string err;
        EXPECT_FALSE(m.load_state(&err));
        const std::string prefix = state.string() + ": ";
        EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
        if (row.message[0] != '\0') {
            EXPECT_EQ(err, prefix + row.message);
        }
    }
}

TEST(ModState, LoadRules)
{
    TempDir dir;
    ModPackageManager m(dir / "mods");
    m.quick_mods["x/y"] = true;
    std::string err;
    ASSERT_TRUE(m.load_state(&err)) << "no state file is a fresh start";
    EXPECT_TRUE(m.quick_mods.empty() && m.selections.empty() && m.source_bindings.empty());

    mods_test::write_file(dir / "mods" / "state.toml",
                          "format_version = 1\n[quick_mods]\n\"a/b\" = true\n\"a/c\" = \"yes\"\n"
                          "[[package]]\nid = \"a\"\nversion = \"1.0.0\"\nvalues = { n = 7, on = true, s = \"t\" }\n"
                          "[[package]]\nid = \"a\"\nenabled = true\nversion = 5\n"
                          "[[feature]]\npackage_id = \"b\"\nid = \"f\"\nenabled = true\n");
    ASSERT_TRUE(m.load_state(&err)) << err;
    EXPECT_EQ(m.quick_mods, (std::map<std::string, bool>{{"a/b", true}}));
    ASSERT_EQ(m.selections.size(), 1u) << "version 1 ignores [[feature]]";
    const ModSelection& a = m.selections["a"];
    EXPECT_TRUE(a.enabled) << "the later [[package]] wins";
    EXPECT_TRUE(a.version.empty()) << "a version of another type reads as empty";
    EXPECT_TRUE(a.values.empty());

    mods_test::write_file(dir / "mods" / "state.toml",
                          "format_version = 2\n[[package]]\nid = \"a\"\nvalues = { n = 7, on = true }\n");
    ASSERT_TRUE(m.load_state(&err)) << err;
    EXPECT_EQ(m.selections["a"].values, (std::map<std::string, std::string>{{"n", "7"}, {"on", "true"}}));
}

TEST(ModState, AwkwardTextsSaveAndLoadBack)
{
    EXPECT_EQ(quote_toml("a\"b\\c\nd\re\tf\x01g\x7f"), "\"a\\\"b\\\\c\\nd\\re\tf\\u0001g\\u007F\"");
    EXPECT_EQ(quote_toml(""), "\"\"");
    TempDir dir;
    ModPackageManager m(dir / "mods");
    const std::string awkward = std::string("tab\there, one\x01, quote\" and \\ too\n");
    m.selections["a"].features["f"] = chosen(true);
    m.selections["a"].features["f"].values["o"] = awkward;
    m.selections["a"].features["f"].resources["r"] = "/p\x1f/caf\xc3\xa9";
    m.source_bindings["s"] = "/x\x02y";
    std::string err;
    ASSERT_TRUE(m.save_state(&err)) << err;
    ModPackageManager back(dir / "mods");
    ASSERT_TRUE(back.load_state(&err)) << err;
    EXPECT_EQ(back.selections, m.selections);
    EXPECT_EQ(back.source_bindings, m.source_bindings);
}

TEST(ModState, FailedPublishLeavesThePreviousFile)
{
    TempDir dir;
    ModPackageManager m(dir / "mods");
    fill(m);
    ASSERT_TRUE(m.save_state(nullptr));
    const std::string before = mods_test::read_text(dir / "mods" / "state.toml");
    m.selections["alpha"].enabled = false;
    s_publish_errno = EXDEV;
    g_mod_catalog_fs_hooks.publish = fail_publish;
    std::string err;
    const bool ok = m.save_state(&err);
    g_mod_catalog_fs_hooks.publish = nullptr;
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, std::string("cannot publish state: ") + std::strerror(EXDEV));
    EXPECT_EQ(mods_test::read_text(dir / "mods" / "state.toml"), before);
    EXPECT_TRUE(fs::exists(dir / "mods" / "state.toml.tmp")) << "the new state stays in the temporary file";

    // A folder in the temporary's place cannot be written.
    fs::remove(dir / "mods" / "state.toml.tmp");
    fs::create_directories(dir / "mods" / "state.toml.tmp" / "x");
    EXPECT_FALSE(m.save_state(&err));
    EXPECT_EQ(err, "cannot write " + (dir / "mods" / "state.toml.tmp").string());
    EXPECT_EQ(mods_test::read_text(dir / "mods" / "state.toml"), before);
}

TEST(ModState, UnchangedStateIsNotRewrittenAndARaceForTheTemporaryIsSettled)
{
    TempDir dir;
    ModPackageManager m(dir / "mods");
    fill(m);
    s_publish_calls = 0;
    g_mod_catalog_fs_hooks.publish = counting_publish;
    ASSERT_TRUE(m.save_state(nullptr));
    const std::string expected = mods_test::read_text(dir / "mods" / "state.toml");
    ASSERT_TRUE(m.save_state(nullptr));
    EXPECT_EQ(s_publish_calls, 1) << "a save that changes nothing publishes nothing";
    EXPECT_FALSE(fs::exists(dir / "mods" / "state.toml.tmp"));
    m.selections["alpha"].enabled = false;
    ASSERT_TRUE(m.save_state(nullptr));
    EXPECT_EQ(s_publish_calls, 2);

    // The temporary renamed away by another program holding the same state.
    m.selections["alpha"].enabled = true;
    g_mod_catalog_fs_hooks.publish = overtaken_publish;
    s_publish_errno = 0;
    std::string err;
    EXPECT_TRUE(m.save_state(&err)) << err;
    EXPECT_EQ(mods_test::read_text(dir / "mods" / "state.toml"), expected);

    // Gone with nothing of ours in its place stays a failure.
    m.selections["alpha"].enabled = false;
    s_publish_errno = 1;
    EXPECT_FALSE(m.save_state(&err));
    g_mod_catalog_fs_hooks.publish = nullptr;
    EXPECT_EQ(err, std::string("cannot publish state: ") + std::strerror(ENOENT));
    EXPECT_EQ(mods_test::read_text(dir / "mods" / "state.toml"), expected);
}
