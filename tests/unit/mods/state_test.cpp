// state_test.cpp - state.toml: the writer's exact format, the reader's
// messages and rules, quoting, and a publish that fails.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_catalog_hooks.h"
#include "mods/mod_packages.h"
#include "mods_test_support.h"
#include "platform/plat_fs.h"

using namespace VandroselV4;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Builds a catalog entry in memory, with no manifest and no scan. Its single feature, with the id
// and the flag "legacy", is what makes the writer store the switch and values on the [[package]]
// entry.
ModPackage legacy_package(const std::string& id, const std::string& version)
{
    ModPackage p;
    p.id = id, p.version = version;
    ModFeature f;
    f.id = "legacy", f.legacy = true;
    p.features.push_back(f);
    return p;
}

// The counterpart with a named feature. default_enabled matters to the tests because it is the
// value written when a selection has no recorded switch.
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

// Sets enabled_set along with the switch. Without it an "off" could not be told from "never
// chosen", and an entry would not equal itself after saving and loading, because a loaded switch
// counts as recorded.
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
    // The writer consults the catalog to decide what a package entry may hold, so these packages
    // must be there before a save. Without alpha's entry its switch and values would be left out
    // of the file.
    m.catalog["alpha"]["1.0.0"] = legacy_package("alpha", "1.0.0");
    m.catalog["beta"]["1.0.0"] = feature_package("beta", "1.0.0", "hud", false);
    m.catalog["gamma"]["2.0.0"] = feature_package("gamma", "2.0.0", "x", true);
    // Listed out of order on purpose of the comparison: the map sorts by key, so "alpha/fast"
    // comes first in the file.
    m.quick_mods = {{"beta/hud", false}, {"alpha/fast", true}};
    m.source_bindings["src"] = "/data/game.bin";
    ModSelection& a = m.selections["alpha"];
    a.enabled = true, a.version = "1.0.0", a.values = {{"mode", "fast"}, {"level", "3"}};
    ModSelection& b = m.selections["beta"];
    b.features["hud"] = chosen(true);
    b.features["hud"].values["scale"] = "2";
    b.features["hud"].resources["font"] = "/fonts/a.ttf";
    // beta's package declares only hud. The entry for map is written all the same, so a choice is
    // not lost when the package does not have that feature.
    b.features["map"] = chosen(false);
    ModSelection& g = m.selections["gamma"];
    g.version = "2.0.0";
    // The manifest default is on, so this "off" survives only if it is written out.
    g.features["x"] = chosen(false);
    g.features["x"].values["speed"] = "7";
}

// Compared byte for byte, including the blank lines and the final line break. Packages come first,
// then features, both sorted by id. A [package.values] or [feature.values] table belongs to the
// array entry just above it, as TOML defines it, so it has to follow that entry directly. beta has
// neither a pin nor a package-level switch and shows only its id.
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

// The hook is a plain function pointer that can carry no state of its own, so the test hands it
// the error through this variable. A result other than zero makes the publish fail with that
// errno.
int s_publish_errno = 0;
int fail_publish(const char*) { return s_publish_errno; }

int s_publish_calls = 0;
int counting_publish(const char*)
{
    // Returning 0 lets the publish go on, so counting does not change what the save does.
    ++s_publish_calls;
    return 0;
}

// The names in the mods folder besides state.toml (temporaries left behind).
std::vector<std::string> leftovers(const fs::path& root)
{
    std::vector<std::string> names;
    // The order of a directory listing is unspecified, so compare the result with one name at most
    // or sort it first. The iterator throws when the folder does not exist, so a save or a written
    // file has to come before.
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().filename() != "state.toml") names.push_back(e.path().filename().string());
    return names;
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
    // This statement inserts an empty entry. Loading has to replace what is in memory: a merge
    // would keep "stale" and break the comparison below.
    back.selections["stale"];
    ASSERT_TRUE(back.load_state(&err)) << err;
    // back has an empty catalog, so reading the file back does not depend on which packages are
    // installed.
    EXPECT_EQ(back.selections, m.selections);
    EXPECT_EQ(back.quick_mods, m.quick_mods);
    EXPECT_EQ(back.source_bindings, m.source_bindings);
}

TEST(ModState, WhatTheWriterLeavesOut)
{
    TempDir dir;
    ModPackageManager m(dir / "mods");
    ASSERT_TRUE(m.save_state(nullptr));
    // Empty parts leave no trace, not even a table header.
    EXPECT_EQ(mods_test::read_text(dir / "mods" / "state.toml"), "format_version = 2\n");

    // A legacy package whose pinned version is gone loses its switch and
    // values in the file; a feature entry with no recorded choice is written
    // with the manifest's default; a package missing from the catalog keeps
    // only its id and pin, and its feature entries.
    m.catalog["alpha"]["1.0.0"] = legacy_package("alpha", "1.0.0");
    m.catalog["gamma"]["2.0.0"] = feature_package("gamma", "2.0.0", "x", true);
    // The fields are enabled, version, values and features, in that order. The catalog has only
    // 1.0.0, so the pin to 0.9.0 leads nowhere and just the id and the pin reach the file.
    m.selections["alpha"] = ModSelection{true, "0.9.0", {{"mode", "fast"}}, {}};
    // Storing a value records no switch. The file still says "enabled = true" because that is x's
    // default in the catalog.
    m.selections["gamma"].features["x"].values["speed"] = "1";
    m.selections["gone"].enabled = true;
    m.selections["gone"].values["k"] = "v";
    m.selections["gone"].features["f"] = chosen(true);
    ASSERT_TRUE(m.save_state(nullptr));
    EXPECT_EQ(mods_test::read_text(dir / "mods" / "state.toml"),
              "format_version = 2\n\n[[package]]\nid = \"alpha\"\nversion = \"0.9.0\"\n\n[[package]]\nid = \"gamma\"\n"
              "\n[[package]]\nid = \"gone\"\n\n[[feature]]\npackage_id = \"gamma\"\nid = \"x\"\nenabled = true\n"
              "[feature.values]\n\"speed\" = \"1\"\n\n[[feature]]\npackage_id = \"gone\"\nid = \"f\"\nenabled = true\n");
    // alpha is not listed: its pinned version is missing, but the package itself is in the
    // catalog.
    EXPECT_EQ(m.dormant_selections(), (std::vector<std::string>{"gone"}));
}

TEST(ModState, LoadMessages)
{
    // 0 and 3 lie on either side of the accepted format versions 1 and 2. The other rows break one
    // rule each in an otherwise readable file.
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
        // A folder of its own for each row, so no state file is carried over to the next.
        TempDir dir;
        const fs::path state = dir / "mods" / "state.toml";
        mods_test::write_file(state, row.text);
        ModPackageManager m(dir / "mods");
        std::string err;
        EXPECT_FALSE(m.load_state(&err));
        const std::string prefix = state.string() + ": ";
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // err begins with the file's path.
        EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
        // The library's wording may change between its versions, so for those rows the prefix is
        // all that is checked.
        if (row.message[0] != '\0') {
            EXPECT_EQ(err, prefix + row.message);
        }
    }
}

TEST(ModState, LoadRules)
{
    TempDir dir;
    ModPackageManager m(dir / "mods");
    // Left in memory to show that loading with no file present empties the manager as well as
    // succeeding.
    m.quick_mods["x/y"] = true;
    std::string err;
    ASSERT_TRUE(m.load_state(&err)) << "no state file is a fresh start";
    EXPECT_TRUE(m.quick_mods.empty() && m.selections.empty() && m.source_bindings.empty());

    // Several rules in one text. The entry "a/c" is not a boolean and is skipped without an error.
    // The second entry for "a" replaces the first one entirely, so neither "1.0.0" nor the three
    // values remain, and its own version is a number and not a string.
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
    // Values are kept as text whatever their TOML type: the integer 7 becomes "7" and the boolean
    // becomes "true".
    EXPECT_EQ(m.selections["a"].values, (std::map<std::string, std::string>{{"n", "7"}, {"on", "true"}}));
}

TEST(ModState, AwkwardTextsSaveAndLoadBack)
{
    EXPECT_EQ(quote_toml("a\"b\\c\nd\re\tf\x01g\x7f"), "\"a\\\"b\\\\c\\nd\\re\tf\\u0001g\\u007F\"");
    EXPECT_EQ(quote_toml(""), "\"\"");
    TempDir dir;
    ModPackageManager m(dir / "mods");
    // A hex escape in C++ takes in all hex digits that follow it. In these literals it is followed
    // by something else, such as the comma after \x01 or the y after \x02; keep that when changing
    // the text.
    const std::string awkward = std::string("tab\there, one\x01, quote\" and \\ too\n");
    m.selections["a"].features["f"] = chosen(true);
    m.selections["a"].features["f"].values["o"] = awkward;
    // Mixes a control character, which must be escaped, with the two UTF-8 bytes of an accented
    // letter, which must come back unchanged.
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
    const fs::path state = dir / "mods" / "state.toml";
    const std::string before = mods_test::read_text(state);
    // Without a change the save would have nothing to publish and would never reach the hook.
    m.selections["alpha"].enabled = false;
    s_publish_errno = EXDEV;
    g_mod_catalog_fs_hooks.before_publish = fail_publish;
    std::string err;
    const bool ok = m.save_state(&err);
    // The hook is global. It is taken out before the checks so that the later saves in this test
    // and in others run without it.
    g_mod_catalog_fs_hooks.before_publish = nullptr;
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, std::string("cannot publish state: ") + std::strerror(EXDEV));
    EXPECT_EQ(mods_test::read_text(state), before);
    EXPECT_TRUE(leftovers(dir / "mods").empty()) << "the failed save's temporary is removed";

    // A state.toml linked into a folder that is gone has nowhere to put its temporary.
    fs::remove(state);
    // The save follows the link and wants its temporary beside the target, in a folder that does
    // not exist. The message still names the link, the path the manager knows.
    fs::create_symlink(dir / "mods" / "gone" / "state.toml", state);
    EXPECT_FALSE(m.save_state(&err));
    EXPECT_EQ(err, "cannot write a temporary file for " + state.string() + ": " + std::strerror(ENOENT));
    // A failed save must not put a regular file in place of the user's link.
    EXPECT_TRUE(fs::is_symlink(state));
}

TEST(ModState, UnchangedStateIsNotRewritten)
{
    TempDir dir;
    ModPackageManager m(dir / "mods");
    fill(m);
    // The counter is shared by the whole program, so it starts from zero here.
    s_publish_calls = 0;
    g_mod_catalog_fs_hooks.before_publish = counting_publish;
    ASSERT_TRUE(m.save_state(nullptr));
    // The first save finds no file and publishes. This one would write the same content, so the
    // count stays at 1 until alpha is changed.
    ASSERT_TRUE(m.save_state(nullptr));
    EXPECT_EQ(s_publish_calls, 1) << "a save that changes nothing publishes nothing";
    m.selections["alpha"].enabled = false;
    ASSERT_TRUE(m.save_state(nullptr));
    g_mod_catalog_fs_hooks.before_publish = nullptr;
    EXPECT_EQ(s_publish_calls, 2);
    EXPECT_TRUE(leftovers(dir / "mods").empty());
}

// A selection whose effect equals what a state text holds needs no write:
// an entry that restates a default changes nothing, anything the player
// would lose does.
TEST(ModState, SameEffectAsAStateTextComparesWhatTheSelectionsDo)
{
    // Made without a root: the test works on state texts in memory and saves nothing.
    ModPackageManager m;
    fill(m);
    // The lambda is called on the spot to build the option. Its default is "1" while fill() chose
    // "2", so that setting "1" later is a real change even though it is the default.
    m.catalog["beta"]["1.0.0"].options.push_back([] {
        ModOption o;
        o.feature = "hud", o.id = "scale", o.type = ModOptionType::integer, o.default_value = "1";
        return o;
    }());
    ModResource font;
    font.feature = "hud", font.id = "font", font.format = "file";
    m.catalog["beta"]["1.0.0"].resources.push_back(font);
    // Taken after the catalog is complete, because the text depends on the catalog too.
    const std::string held = m.state_text();
    const struct {
        const char* why;
        // The lambdas below capture nothing, so they convert to a plain function pointer and get
        // the manager as an argument.
        void (*change)(ModPackageManager&);
        bool same;
    } cases[] = {
        {"as read", [](ModPackageManager&) {}, true},
        {"a feature switched to its default, in a package the file has no entry for",
         [](ModPackageManager& x) {
             // y is off by default and is chosen off. The held text has no entry for delta, but
             // leaving it out gives the same result.
             x.catalog["delta"]["1.0.0"] = feature_package("delta", "1.0.0", "y", false);
             x.selections["delta"].features["y"] = chosen(false);
         },
         true},
        {"a ticked feature", [](ModPackageManager& x) { x.selections["beta"].features["hud"] = chosen(false); }, false},
        {"an option value that is its default where the file has another",
         [](ModPackageManager& x) { x.selections["beta"].features["hud"].values["scale"] = "1"; }, false},
        {"a pin dropped", [](ModPackageManager& x) { x.selections["gamma"].version.clear(); }, false},
        {"a resource path", [](ModPackageManager& x) { x.selections["beta"].features["hud"].resources["font"] = "/b"; },
         false},
        {"a quick toggle", [](ModPackageManager& x) { x.quick_mods["beta/hud"] = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A copy for each case, so that one change does not reach the next and m still matches the
        // held text.
        ModPackageManager x = m;
        c.change(x);
        EXPECT_EQ(x.same_effect_as_state(held), c.same);
    }
    // Here the text holds no value for scale, which therefore counts as its default "1". Writing
    // "1" explicitly changes nothing, whereas in the table above the text holds "2" and the same
    // value makes a difference.
    ModPackageManager defaults = m;
    defaults.selections["beta"].features["hud"].values.clear();
    ModPackageManager restated = defaults;
    restated.selections["beta"].features["hud"].values["scale"] = "1";
    EXPECT_TRUE(restated.same_effect_as_state(defaults.state_text())) << "a value restating its default";
    // False means "not the same", so a text that cannot be parsed is not mistaken for one that is
    // up to date.
    EXPECT_FALSE(m.same_effect_as_state("this is [ not toml")) << "a text that cannot be read";
}

// A temporary a killed program left beside state.toml: the reader ignores
// it, and the next save removes it once its writer is gone, whatever it holds
// (a running program's temporary is not touched).
TEST(ModState, ATemporaryOfAKilledSaveIsIgnoredThenRemoved)
{
    TempDir dir;
    const fs::path root = dir / "mods";
    ModPackageManager m(root);
    fill(m);
    ASSERT_TRUE(m.save_state(nullptr));
    // Gives a process id whose process has certainly ended. waitpid() is needed as well: until it
    // is collected, an ended child still occupies its id and would look alive.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    // _exit() leaves without running the exit handlers or flushing the output buffers copied from
    // the parent, so nothing is printed twice.
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = "state.toml." + std::to_string(gone) + ".7.tmp";
    // The process that started this test is still running, so a temporary bearing its id counts as
    // in use.
    const std::string live = "state.toml." + std::to_string(getppid()) + ".1.tmp";
    // Cut off inside a string. It is not valid TOML, so its removal cannot depend on reading it.
    mods_test::write_file(root / dead, "format_version = 2\n[[package]]\nid = \"cut");
    mods_test::write_file(root / live, "format_version = 2\n");

    ModPackageManager back(root);
    std::string err;
    ASSERT_TRUE(back.load_state(&err)) << err;
    EXPECT_EQ(back.selections, m.selections);
    // Gives the save something to write; the cleanup is then checked after a save that really
    // publishes.
    m.selections["alpha"].enabled = false;
    ASSERT_TRUE(m.save_state(&err)) << err;
    EXPECT_EQ(leftovers(root), (std::vector<std::string>{live}));
    ASSERT_TRUE(back.load_state(&err)) << err;
    EXPECT_EQ(back.selections, m.selections);
}

namespace {

// One writer's selections in round `round`: enough features and values that
// the file takes several writes, each value naming the writer and round, so
// a file mixed from two writers or cut short never equals any whole state.
void writer_state(ModPackageManager& m, int writer, int round)
{
    m.selections.clear();
    const std::string mark = "w" + std::to_string(writer) + "r" + std::to_string(round);
    for (int p = 0; p < 8; p++) {
        // These packages are in no catalog. Their feature entries are written all the same, so the
        // writers need no packages installed.
        ModSelection& sel = m.selections["pack" + std::to_string(p)];
        for (int f = 0; f < 40; f++) {
            ModFeatureSelection& chosen = sel.features["feature" + std::to_string(f)];
            // The two writers get opposite switches: feature0 is on for writer 0 and off for
            // writer 1.
            chosen.enabled = (f + writer) % 2 == 0, chosen.enabled_set = true;
            // Writer 1 in round 12 gives "w1r12" followed by 64 times "b". The filler has to be a
            // letter, because digits would run into the round number when it is parsed. With 8
            // packages of 40 features, the filler alone comes to 20480 bytes.
            chosen.values["value"] = mark + std::string(64, static_cast<char>('a' + writer));
        }
    }
}

// Whether the selections equal one whole state of either writer in a round
// below `rounds`: the one its first value names.
bool is_whole_state(const ModPackageManager& got, int rounds)
{
    const auto pack = got.selections.find("pack0");
    if (pack == got.selections.end() || pack->second.features.empty()) return false;
    const auto& values = pack->second.features.begin()->second.values;
    int writer = -1, round = -1;
    // Both numbers have to be read. %d stops at the first filler letter, so "w1r12bbb" gives 1 and
    // 12.
    if (values.empty() || std::sscanf(values.begin()->second.c_str(), "w%dr%d", &writer, &round) != 2) return false;
    // Numbers outside these ranges come from no state that was ever saved, so they are rejected
    // before a state is built from them.
    if (writer < 0 || writer > 1 || round < 0 || round >= rounds) return false;
    // The first value only names the candidate. Rebuilding that state and comparing all of it is
    // what finds an entry from the other writer or a missing one.
    ModPackageManager want(got.root);
    writer_state(want, writer, round);
    return got.selections == want.selections;
}

}  // namespace

// Two programs sharing one mods folder save different selections at the same
// time, again and again: every save succeeds, a reader only ever sees one
// whole state, and the last complete state is the file's.
TEST(ModState, ProgramsSavingAtOnceLeaveOneWholeState)
{
    TempDir dir;
    const fs::path root = dir / "mods";
    constexpr int kRounds = 150;
    int go[2];
    // The pipe is a starting gate: no byte is ever written, and both children wait in read() until
    // the last write end is closed.
    ASSERT_EQ(pipe(go), 0);
    pid_t writers[2];
    for (int writer = 0; writer < 2; writer++) {
        writers[writer] = fork();
        ASSERT_GE(writers[writer], 0);
        // The parent goes on to the next fork. The child continues below and must leave through
        // _exit(), or it would run the loop and the remaining tests itself.
        if (writers[writer] != 0) continue;
        // read() reports the end of the pipe only when no write end is open. A child that kept its
        // own copy would wait forever.
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 0) _exit(3);   // starts when the parent closes its end
        ModPackageManager m(root);
        int failed = 0;
        for (int round = 0; round < kRounds; round++) {
            writer_state(m, writer, round);
            std::string err;
            if (!m.save_state(&err)) {
                if (failed++ == 0) std::fprintf(stderr, "writer %d round %d: %s\n", writer, round, err.c_str());
            }
        }
        // A failed check inside a child would not reach the parent's test result, so the outcome
        // travels as the exit status.
        _exit(failed == 0 ? 0 : 1);
    }
    close(go[0]);
    // Releases both writers at about the same moment.
    close(go[1]);

    int reads = 0, bad_reads = 0;
    std::string first_bad;
    for (int live = 2; live > 0;) {
        ModPackageManager back(root);
        std::string err;
        // Until the first save there is no file. Loading would then succeed with empty selections
        // and be counted as a bad read.
        if (fs::exists(root / "state.toml")) {
            reads++;
            if (!back.load_state(&err) || !is_whole_state(back, kRounds)) {
                if (bad_reads++ == 0) first_bad = err.empty() ? "selections of no single writer" : err;
            }
        }
        live = 0;
        for (pid_t& w : writers) {
            if (w == 0) continue;
            int status = 0;
            // With WNOHANG the result 0 means that the child is still running, so the outer loop
            // makes another round of reading and asking.
            if (waitpid(w, &status, WNOHANG) == 0) {
                live++;
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's save failed";
            // Marks the child as collected; asking for the same id again would be an error.
            w = 0;
        }
    }
    EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads; the first: " << first_bad;

    ModPackageManager last(root);
    std::string err;
    ASSERT_TRUE(last.load_state(&err)) << err;
    EXPECT_TRUE(is_whole_state(last, kRounds));
    // Either writer may finish last, but each one's last save is round 149, that is kRounds - 1. A
    // file still holding an earlier round would mean that a later save was lost.
    ModPackageManager final_state(root);
    bool is_last_round = false;
    for (int writer = 0; writer < 2; writer++) {
        writer_state(final_state, writer, kRounds - 1);
        is_last_round = is_last_round || final_state.selections == last.selections;
    }
    EXPECT_TRUE(is_last_round) << "the state of a writer's last save";
    EXPECT_TRUE(leftovers(root).empty()) << "no temporary stays behind";
}
