// commit_test.cpp - the mod runtime over temporary mods folders: start-up
// (default texture-pack folders, the ignored-manifest and dormant-selection
// lines, an unreadable state file), commits and installation (when the disc
// is measured, overlay stock checks, netplay resource checks, when the state
// file is written, what a failed commit leaves) and the save-state scope.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../mods/manifest_builder.h"
#include "../mods/zip_support.h"
#include "core_machine.h"
#include "devices/memcard.h"
#include "disc/psx_sha256.h"
#include "mods/mod_catalog_hooks.h"
#include "mods/mod_runtime.h"
#include "psx_launcher_mods.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_netplay_mods.h"

using namespace VandroselV4;
using mods_test::ManifestBuilder;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Gives the lowercase hexadecimal form that manifests and the runtime's digests use, 64 characters
// for 32 bytes. The high half of a byte comes first, so 0x3C becomes "3c".
std::string hex_sha(const std::string& bytes)
{
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The counter's total; once the table is full a new name counts in the overflow sum.
uint64_t counter(const char* name)
{
    // Counters add up over the whole process, so callers take a value before and after and compare
    // the difference. That also works when the name only counts in the overflow sum, as long as no
    // other overflowing name changes meanwhile.
    const char* names[128];
    uint64_t values[128];
    uint64_t overflow = 0;
    const int n = psx_mod_counters_snapshot(names, values, nullptr, 128, &overflow);
    // The loop is held by both n and 128, so a returned count larger than the arrays cannot lead
    // to a read past their end.
    for (int i = 0; i < n && i < 128; i++)
        if (std::strcmp(names[i], name) == 0) return values[i];
    return overflow;
}

// A disc of 16 user sectors, byte i of the image = i & 0xFF ^ (i >> 11).
std::string disc_bytes()
{
    std::string b(16 * 2048, '\0');
    // The shifted index is the sector number, 0 to 15. Without it the sectors would all be alike,
    // because 2048 is a multiple of 256. With it byte 2048 is 0 ^ 1 = 1 while byte 0 is 0, so a
    // read from the wrong sector gives a different checksum.
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<char>((i & 0xFF) ^ (i >> 11));
    return b;
}

// The base of the tests below. Manifests go into the temporary mods folder first, then init()
// reads them, then a test changes selections through state().manager and calls commit(). The
// runtime's record is shared by the whole process, so TearDown must empty it, or one test's plan
// would reach the next.
struct Runtime : testing::Test {
    TempDir dir;
    fs::path mods = dir / "mods";
    fs::path disc = dir / "disc.iso";
    void SetUp() override { mods_test::write_file(disc, disc_bytes()); }
    void TearDown() override
    {
        std::string err;
        mod_runtime_initialize(fs::path(), "", 0, fs::path(), &err);   // leaves the record empty
    }
    // The builder is taken by value, so setting the id here leaves the caller's copy as it was.
    // Values are handed over as raw TOML, hence the quotes written around the id.
    void package(const std::string& id, ManifestBuilder b)
    {
        b.set("id", "\"" + id + "\"");
        mods_test::write_file(mods / "installed" / id / "1.0.0" / "manifest.toml", b.text());
    }
    fs::path package_dir(const std::string& id) { return mods / "installed" / id / "1.0.0"; }
    // Both streams are captured so that tests can compare whole messages. The runtime's own error
    // text is not passed on; a test that needs it reads state().error or calls
    // mod_runtime_initialize itself.
    bool init(const std::string& game = "GAME", std::string* out = nullptr, std::string* err_stream = nullptr)
    {
        std::string err;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = mod_runtime_initialize(mods, game, 0x80010000, fs::path(), &err);
        const std::string e = testing::internal::GetCapturedStderr();
        const std::string o = testing::internal::GetCapturedStdout();
        if (out != nullptr) *out = o;
        if (err_stream != nullptr) *err_stream = e;
        return ok;
    }
    // This captures standard output, and googletest allows one capture of a stream at a time. A
    // test may capture standard error around this call, but one that checks standard output has to
    // call mod_runtime_commit directly.
    static bool commit(const fs::path& image, std::string* err, bool offline = true)
    {
        testing::internal::CaptureStdout();
        const bool ok = mod_runtime_commit(image, err, offline);
        testing::internal::GetCapturedStdout();
        return ok;
    }
    // A package whose feature "main" (on) overlays `payload` at user byte
    // `offset`, its stock range declared as `expected`.
    void overlay_package(const std::string& id, uint64_t offset, const std::string& expected, bool on = true)
    {
        // The payload is 8 bytes long, so the overlay covers offset to offset + 7, and a matching
        // stock checksum must be taken over exactly those 8 bytes of the disc.
        const std::string payload = "PAYLOAD!";
        ManifestBuilder b;
        // The builder's own target is dropped first, so the only one left names the digest of the
        // test disc.
        b.drop("target").add("target", "game_id = \"GAME\"\ndisc_sha256 = \"" + hex_sha(disc_bytes()) + "\"");
        b.feature("main", on ? "default_enabled = true" : "default_enabled = false");
        std::string body = "feature = \"main\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
                           "\nfile = \"payload.bin\"\nsha256 = \"" + hex_sha(payload) + "\"\n";
        // An empty string leaves the key out, so the package declares no stock checksum at all.
        if (!expected.empty()) body += "expected_sha256 = \"" + expected + "\"\n";
        b.add("overlay", body);
        package(id, b);
        mods_test::write_file(package_dir(id) / "payload.bin", payload);
    }
};

//---- start-up -------------------------------------------------------------------------------------------
TEST_F(Runtime, HdTextureFeaturesGetAPackFolderNamedAfterTheGame)
{
    // Builds a feature that carries the psx.hd-textures plug-in and a directory resource without a
    // default. Extra text is added to the end of the same resource table, which is how "chosen"
    // gets its default.
    const auto hd = [](const std::string& game, const std::string& extra_resource = "") {
        ManifestBuilder b;
        b.drop("target").add("target", "game_id = \"" + game + "\"");
        b.feature("tex", "default_enabled = true");
        b.add("plugin", "feature = \"tex\"\nid = \"psx.hd-textures\"");
        b.add("resource", "feature = \"tex\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n" + extra_resource);
        return b;
    };
    struct Row {
        std::string game, folder;
    };
    // In the folder's name the space and the slash both become underscores, so "Foo Bar/1" gives
    // "Foo_Bar_1". A game without a name uses "game".
    for (const Row& row : {Row{"Foo Bar/1", "Foo_Bar_1"}, Row{"", "game"}}) {
        SCOPED_TRACE(row.game);
        // The second row must not find folders or state that the first one left behind.
        fs::remove_all(mods);
        package("any", hd("*"));
        package("other", hd("OTHER"));
        package("chosen", hd("*", "default = \"mine\""));
        // The default is relative to the package's folder, so the directory has to be there for
        // "chosen" to have a path of its own.
        fs::create_directories(package_dir("chosen") / "mine");
        ASSERT_TRUE(init(row.game));
        const ModPackageManager& m = state().manager;
        const fs::path want = fs::absolute(mods / "texture-packs" / row.folder);
        EXPECT_EQ(m.feature_resource_path("any", "tex", "pack"), want);
        // Initialisation makes the folder and both subfolders, so they exist before any texture is
        // dumped or replaced.
        EXPECT_TRUE(fs::is_directory(want / "replacements") && fs::is_directory(want / "dumps"));
        EXPECT_TRUE(m.feature_resource_path("other", "tex", "pack").empty());   // targets another game
        EXPECT_EQ(m.feature_resource_path("chosen", "tex", "pack"), package_dir("chosen") / "mine");
        // A folder the package brings itself is used as it is; the subfolders are made only for
        // the runtime's default folder.
        EXPECT_FALSE(fs::exists(package_dir("chosen") / "mine" / "replacements"));
    }
}

TEST_F(Runtime, IgnoredManifestsAndDormantSelectionsAreReported)
{
    ManifestBuilder gone;
    gone.feature("main");
    package("gone", gone);
    {
        // A separate manager writes a state file that has "gone" switched on. The scan has to come
        // first, because a selection can be changed only for a feature in the catalog. Deleting
        // the package afterwards leaves a selection with nothing behind it.
        ModPackageManager m(mods);
        std::string err;
        ASSERT_TRUE(m.scan(&err) && m.set_feature_enabled("gone", "main", true, &err) && m.save_state(&err)) << err;
    }
    fs::remove_all(mods / "installed" / "gone");
    mods_test::write_file(mods / "installed" / "broken" / "1.0.0" / "manifest.toml", "id = \"broken\"\n");
    std::string out, err;
    ASSERT_TRUE(init("GAME", &out, &err));
    // The whole output is compared, so this also shows that the start prints nothing else. The
    // dormant selection goes to standard output and the ignored manifest to standard error.
    EXPECT_EQ(out, "vandrosel: mod selection kept but inactive: gone is not in this build's mod catalog\n");
    ASSERT_EQ(state().manager.ignored_manifests.size(), 1u);
    EXPECT_EQ(err, "vandrosel: mod manifest ignored: " + state().manager.ignored_manifests[0] + "\n");
}

TEST_F(Runtime, UnreadableStateFileRunsWithoutMods)
{
    // A valid package is in place, so the empty plan below is due to the unreadable state file and
    // not to an empty catalog.
    overlay_package("ov", 2048, "");
    mods_test::write_file(mods / "state.toml", "this is [ not toml");
    std::string err;
    EXPECT_FALSE(mod_runtime_initialize(mods, "GAME", 0x80010000, fs::path(), &err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(state().initialized);
    // The commit returns true although initialisation failed, and committed stays false. Success
    // here means only that the game may start, so code that needs a plan must look at committed.
    EXPECT_TRUE(commit(disc, &err));
    EXPECT_FALSE(state().committed);
    EXPECT_TRUE(state().plan.overlays.empty());
    std::string scope = "x";
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &err));   // no mods: an empty, valid scope
    EXPECT_EQ(scope, "");
    EXPECT_EQ(err, "");
}

// What the launcher's Mods page shows for an install that fails: the
// archive the player picked by name, then what is wrong in it.
TEST_F(Runtime, TheLaunchersInstallNamesThePickedArchiveAndWhatIsWrongInIt)
{
    ASSERT_TRUE(init());
    const MorvexLauncherCModProvider* t = mod_runtime_launcher_provider();
    // Lays out a source folder with just the manifest and packs it into an archive of the given
    // name. The paths go through json_text because the zip helper takes its request as JSON.
    auto archive = [&](const std::string& name, const std::string& manifest) {
        const fs::path src = dir / "src" / name, out = dir / name;
        mods_test::write_file(src / "manifest.toml", manifest);
        EXPECT_TRUE(mods_test::make_zip(dir, "{\"out\": " + mods_test::json_text(out.string()) +
                                                 ", \"tree\": " + mods_test::json_text(src.string()) + "}"));
        return out;
    };
    ManifestBuilder good;
    good.set("id", "\"foo\"").set("name", "\"Foo Colours\"").feature("main");
    const fs::path foo = archive("foo.psxmod", good.text());
    ASSERT_EQ(t->install(t->user, foo.c_str()), 1) << t->error(t->user);
    // The same archive a second time is refused by id and version. The message gives the file's
    // name, then the id, the version and the package's display name.
    EXPECT_EQ(t->install(t->user, foo.c_str()), 0);
    EXPECT_STREQ(t->error(t->user), "\"foo.psxmod\": package version is already installed: foo 1.0.0 (\"Foo Colours\")");

    // Only the format number differs from the good manifest. The id and version are those of the
    // package installed above, yet the message is about the format, so that check comes before the
    // one for duplicates.
    ManifestBuilder bad = good;
    bad.set("format_version", "12");
    const fs::path twelve = archive("twelve.psxmod", bad.text());
    EXPECT_EQ(t->install(t->user, twelve.c_str()), 0);
    EXPECT_STREQ(t->error(t->user),
                 "\"twelve.psxmod\": manifest.toml: line 1: unsupported format_version 12 (this build reads 1 to 11)");
}

//---- commit and installation ----------------------------------------------------------------------------
TEST_F(Runtime, OfflineCommitOfTheSameImageMeasuresOnceNetplayAlways)
{
    overlay_package("ov", 2048, "");
    ASSERT_TRUE(init());
    // The count of disc measurements so far, whatever earlier tests added to it.
    const uint64_t before = counter("startup.disc_hash");
    std::string err;
    ASSERT_TRUE(commit(disc, &err)) << err;
    EXPECT_EQ(counter("startup.disc_hash"), before + 1);
    EXPECT_EQ(state().disc_digest, hex_sha(disc_bytes()));
    // The second offline commit of the same image takes the digest kept from the first, so the
    // counter stands still.
    ASSERT_TRUE(commit(disc, &err)) << err;
    EXPECT_EQ(counter("startup.disc_hash"), before + 1);
    // With offline false the image is hashed again even though its path has not changed.
    ASSERT_TRUE(commit(disc, &err, false)) << err;
    EXPECT_EQ(counter("startup.disc_hash"), before + 2);
}

TEST_F(Runtime, InstallationCommitsThePlanAndIndexesItsOverlays)
{
    // The range starts one byte before a sector boundary, which puts 1 byte in sector 0 and 7 in
    // sector 1. An index that recorded only the starting sector would miss the second part.
    const std::string stock = disc_bytes().substr(2047, 8);
    overlay_package("ov", 2047, hex_sha(stock));
    ASSERT_TRUE(init());
    ASSERT_TRUE(state().manager.ignored_manifests.empty()) << state().manager.ignored_manifests[0];
    // The old text shows that a successful commit empties the error string instead of leaving it
    // alone.
    std::string err = "old";
    ASSERT_TRUE(commit(disc, &err)) << err;
    const RuntimeMods& s = state();
    EXPECT_EQ(err, "");
    // The commit leaves the executable's writes unhandled; they go in when mod_runtime_on_dispatch
    // runs.
    EXPECT_TRUE(s.committed && s.plan.ok && s.error.empty() && !s.exe_writes_handled);
    ASSERT_EQ(s.plan.overlays.size(), 1u);
    ASSERT_EQ(s.user_overlay_index.size(), 2u);   // bytes 2047..2054: sectors 0 and 1
    // The index is keyed by user sector and lists positions in plan.overlays. The single overlay
    // is number 0 and appears under both sectors it touches.
    EXPECT_EQ(s.user_overlay_index.at(0), std::vector<uint64_t>{0});
    EXPECT_EQ(s.user_overlay_index.at(1), std::vector<uint64_t>{0});
    EXPECT_FALSE(fs::exists(mods / "state.toml")) << "nothing was chosen, so nothing is saved";
}

// The publishes of state.toml a test seam saw, and the errno it answers them with.
int g_publishes;
// With 0 the publish goes ahead; any other value makes it fail with that errno's text.
int g_publish_errno;
int count_publish(const char*)
{
    // Attempts are counted, including those that then fail.
    g_publishes++;
    return g_publish_errno;
}

TEST_F(Runtime, TheStateFileIsWrittenOnlyWhenItWouldReadBackDifferently)
{
    overlay_package("ov", 2048, "");
    // The hook is a process-wide setting that TearDown does not touch, so the test takes it off
    // again in its last line.
    g_mod_catalog_fs_hooks.before_publish = count_publish;
    g_publishes = g_publish_errno = 0;
    ASSERT_TRUE(init());
    std::string err;
    ASSERT_TRUE(commit(disc, &err)) << err;
    EXPECT_EQ(g_publishes, 0) << "no selection and no file: the state reads back the same";

    // The feature is on by default, so switching it off is a selection the missing file could not
    // give back, and one publish follows.
    ASSERT_TRUE(state().manager.set_feature_enabled("ov", "main", false, &err));
    ASSERT_TRUE(commit(disc, &err)) << err;
    EXPECT_EQ(g_publishes, 1);
    const std::string saved = mods_test::read_text(mods / "state.toml");
    EXPECT_NE(saved.find("enabled = false"), std::string::npos) << saved;
    // Nothing was selected since the last write, so the count stays at 1.
    ASSERT_TRUE(commit(disc, &err)) << err;
    EXPECT_EQ(g_publishes, 1) << "the file already holds the selections";

    // A file in the older format holds no choice yet would be written anew.
    // When that write fails and the player chose nothing, the game still
    // starts and standard error says what was not saved.
    mods_test::write_file(mods / "state.toml", "format_version = 1\n");
    // Initialising again drops the selection made above and reads the old-format file in its
    // place, so the commit that follows starts with no choice by the player.
    ASSERT_TRUE(init());
    g_publish_errno = EACCES;
    testing::internal::CaptureStderr();
    // The write fails, but nothing would be lost by it, so the commit goes on and only standard
    // error tells of it. The capture around the call works because commit() captures standard
    // output alone.
    EXPECT_TRUE(commit(disc, &err)) << err;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrosel: the mod selections are not saved (nothing was changed): cannot publish state: "
              "Permission denied. Make the mods folder writable, or run the program from a folder you can write to, "
              "to change mods\n");
    EXPECT_TRUE(state().committed && state().error.empty());

    // A choice that would be lost fails the commit, and the plan in force stays.
    const std::string committed_fp = state().plan.fingerprint;
    // "Off" differs from the default and the file does not hold it. The same write error now loses
    // something and fails the commit.
    ASSERT_TRUE(state().manager.set_feature_enabled("ov", "main", false, &err));
    EXPECT_FALSE(commit(disc, &err));
    EXPECT_EQ(err, "cannot publish state: Permission denied. Make the mods folder writable, or run the program from a "
                   "folder you can write to, to change mods")
        << "what the player can do is said";
    // The failure leaves both sides as they were: the plan from the last successful commit and the
    // text of the file.
    EXPECT_EQ(state().plan.fingerprint, committed_fp);
    EXPECT_EQ(mods_test::read_text(mods / "state.toml"), "format_version = 1\n");

    // Undone, the choice takes the effect of the file again: the game starts,
    // though the selections now record the switch the file leaves out.
    ASSERT_TRUE(state().manager.set_feature_enabled("ov", "main", true, &err));
    testing::internal::CaptureStderr();
    // What counts is the effect and not the record: an explicit "on" equals the default, so the
    // failed write loses nothing and the game starts.
    EXPECT_TRUE(commit(disc, &err)) << err;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not saved (nothing was changed)"), std::string::npos);
    EXPECT_EQ(mods_test::read_text(mods / "state.toml"), "format_version = 1\n");
    g_mod_catalog_fs_hooks.before_publish = nullptr;
}

// Global because the hook is a plain function pointer and cannot carry the test's own data.
std::vector<std::string> g_notices;   // what the host's notice hook was shown
void take_notice(const char* text) { g_notices.push_back(text); }

// The Mods page's mark of a package and of its feature "main" through the
// launcher's table: "package mark | feature mark", empty where none.
std::string marks(const char* id)
{
    // Reads the marks the way a launcher would, calling each query with a rising index until it
    // stops returning 1. The package mark is assigned, while the marks of its features are added
    // one after another; the packages here have one feature each.
    const MorvexLauncherCModProvider* t = mod_runtime_launcher_provider();
    std::string out;
    MorvexLauncherCModPackage p{};
    for (int i = 0; t->package_get(t->user, i, &p) == 1; i++)
        if (std::strcmp(p.id, id) == 0 && p.has_diagnostic != 0) out = p.diagnostic;
    out += " | ";
    MorvexLauncherCModFeature f{};
    for (int i = 0; t->feature_get(t->user, i, &f) == 1; i++)
        if (std::strcmp(f.package_id, id) == 0 && f.has_diagnostic != 0) out += f.diagnostic;
    return out;
}

// Two packages change the executable, one of them made for another build
// (its guard fails), a third changes only the disc: the notice names the
// package whose guard failed and the one left out with it; the next start's
// Mods page marks both until the selections change, and a start where the
// writes go in ends the marks.
TEST_F(Runtime, ARejectedGuardNamesEveryPackageLeftOutAndTheNextStartMarksThem)
{
    // Both addresses lie above 0x80010000, the address handed to initialisation and later to the
    // dispatch call.
    constexpr uint32_t kShortAt = 0x80010100u, kOtherAt = 0x80010200u;
    const auto exe_package = [&](const std::string& id, const std::string& name, uint32_t at, const char* expected) {
        ManifestBuilder b;
        b.set("name", "\"" + name + "\"").feature("main", "default_enabled = true");
        char body[256];
        // The guard and the replacement are given as bytes in memory order, while core_poke takes
        // a word. As the machine is little-endian, "01004224" matches 0x24420001 and "00404224"
        // reads back as 0x24424000.
        std::snprintf(body, sizeof body,
                      "feature = \"main\"\ntarget = \"main_exe\"\naddress = 0x%08X\nexpected = \"%s\"\n"
                      "replace = \"00404224\"",
                      at, expected);
        b.add("patch", body);
        package(id, b);
    };
    exe_package("short", "Short Run", kShortAt, "01004224");
    exe_package("other", "Other Revision Fix", kOtherAt, "41300234");
    overlay_package("look", 2048, "");
    // Plays one start of the game. The words must be in memory before the dispatch, because that
    // is when the guards are compared. The parameter decides whether "other" matches: 0x34023041
    // has the bytes 41 30 02 34 that it expects, 0x3C023040 does not.
    const auto start = [&](uint32_t other_word) {
        CPUState ctx;
        core_machine_reset(&ctx);
        core_poke(kShortAt, 0x24420001);
        core_poke(kOtherAt, other_word);
        std::string err;
        EXPECT_TRUE(init()) << state().error;
        EXPECT_TRUE(commit(disc, &err)) << err;
        // The list is emptied and the hook is set only around the dispatch, so g_notices holds the
        // notices of this one start.
        g_notices.clear();
        mod_runtime_set_notice_hook(take_notice);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_on_dispatch(0x80010000);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        mod_runtime_set_notice_hook(nullptr);
        // The word at Short Run's address tells whether its write went in, and through it whether
        // the executable's writes as a whole did.
        return core_peek(kShortAt);
    };

    // Short Run's own guard matches, yet its word is unchanged: the executable's writes go in
    // together or not at all.
    EXPECT_EQ(start(0x3C023040), 0x24420001u) << "Short Run's write went in without the other's";
    EXPECT_EQ(g_notices, std::vector<std::string>{"Other Revision Fix not applied: it does not match this version of "
                                                  "the game. Left out with it: Short Run"});
    // The packages left out are recorded on disk, so that a later start can still mark them.
    EXPECT_TRUE(fs::exists(mods / "left_out.toml"));

    // The next start, as the launcher's Mods page reads it.
    ASSERT_TRUE(init());
    const std::string failed = "Not applied at the last start: it does not match this version of the game.";
    const std::string with = "Not applied at the last start: left out with Other Revision Fix, which does not match "
                             "this version of the game.";
    // The package and its feature carry the same text. "other" is told of its own mismatch,
    // "short" is told which package took it along.
    EXPECT_EQ(marks("other"), failed + " | " + failed);
    EXPECT_EQ(marks("short"), with + " | " + with);
    EXPECT_EQ(marks("look"), " | ") << "its disc changes went in";
    std::string err;
    // Switching off a package that was never marked is enough, because the record holds for the
    // selections it was made with. No commit is needed for the marks to go.
    ASSERT_TRUE(state().manager.set_feature_enabled("look", "main", false, &err)) << err;
    EXPECT_EQ(marks("other"), " | ") << "the selections changed";
    EXPECT_EQ(marks("short"), " | ");

    // The same selections on a build the other package matches: every write
    // goes in and the record ends.
    ASSERT_TRUE(init());
    // The switch above was not committed and so never reached the state file. Initialising again
    // brings the old selections back, and the marks with them.
    EXPECT_EQ(marks("short"), with + " | " + with);
    EXPECT_EQ(start(0x34023041), 0x24424000u);
    EXPECT_TRUE(g_notices.empty());
    // A start in which the writes go in removes the record, so the next initialisation has nothing
    // to mark.
    EXPECT_FALSE(fs::exists(mods / "left_out.toml"));
    ASSERT_TRUE(init());
    EXPECT_EQ(marks("short"), " | ");

    // A record that cannot be read costs the marks only, with one line.
    for (const char* damaged : {"this is [ not toml", "selections_sha256 = 1\n[left_out]\n\"short\" = \"other\"\n",
                                "selections_sha256 = \"x\"\n[left_out]\n\"short\" = 2\n"}) {
        SCOPED_TRACE(damaged);
        mods_test::write_file(mods / "left_out.toml", damaged);
        std::string said;
        // Initialisation still returns true; the damaged record is named by its path on standard
        // error and treated as empty.
        ASSERT_TRUE(init("GAME", nullptr, &said));
        EXPECT_NE(said.find("vandrosel: " + (mods / "left_out.toml").string() + " ignored: "), std::string::npos) << said;
        EXPECT_TRUE(state().left_out.empty());
        EXPECT_EQ(marks("short"), " | ");
    }
}

// The first commit sets up a plan and a file worth keeping. Two commits then fail, one because the
// plan does not resolve and one at the overlay's stock check, and both must leave what the first
// put in place.
TEST_F(Runtime, FailedCommitsKeepThePlanAndStateFileAndNameTheirOwnReason)
{
    overlay_package("good", 4096, hex_sha(disc_bytes().substr(4096, 8)));
    // This package declares a stock checksum that does not match the disc's bytes at 8192. It
    // starts switched off so that the first commit can succeed.
    overlay_package("bad", 8192, std::string(64, '0'), false);
    ManifestBuilder needs;
    needs.feature("main", "default_enabled = false");
    // A required resource with no default and no chosen path keeps the plan from resolving once
    // the feature is on.
    needs.add("resource", "feature = \"main\"\nid = \"file\"\nlabel = \"File\"\nrequired = true");
    package("needs", needs);
    ASSERT_TRUE(init());
    std::string err;
    ASSERT_TRUE(state().manager.set_feature_enabled("good", "main", true, &err));   // a choice, so a file to keep
    ASSERT_TRUE(commit(disc, &err)) << err;
    const std::string committed_fp = state().plan.fingerprint;
    const std::string saved = mods_test::read_text(mods / "state.toml");
    ASSERT_FALSE(saved.empty());

    // A plan that does not resolve: its errors, one per line.
    ASSERT_TRUE(state().manager.set_feature_enabled("needs", "main", true, &err));
    EXPECT_FALSE(commit(disc, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err, state().error);
    // The failed resolution is kept in preview_plan, while state().plan still holds the committed
    // one.
    EXPECT_FALSE(state().preview_plan.ok);
    // A stock range that differs: its own message, not the previous commit's.
    ASSERT_TRUE(state().manager.set_feature_enabled("needs", "main", false, &err));
    // "needs" has just been switched off again, since the stock check is reached only with a plan
    // that resolves.
    ASSERT_TRUE(state().manager.set_feature_enabled("bad", "main", true, &err));
    EXPECT_FALSE(commit(disc, &err));
    EXPECT_EQ(err, "bad/main: stock overlay range checksum failed");
    // Both failures are behind us here, and the fingerprint is still that of the first commit.
    EXPECT_EQ(state().plan.fingerprint, committed_fp);
    EXPECT_TRUE(state().committed);
    EXPECT_EQ(mods_test::read_text(mods / "state.toml"), saved);
}

TEST_F(Runtime, ImplicitFeaturesAreNamedFirstEvenWhenThePlanFails)
{
    ManifestBuilder base;
    // Both features are off by default, so only the requirements of top/main can bring them in.
    base.feature("x", "default_enabled = false").feature("y", "default_enabled = false");
    package("base", base);
    ManifestBuilder top;
    top.feature("main", "default_enabled = true");
    top.add("requirement", "feature = \"main\"\npackage = \"base\"\nrequires_feature = \"x\"");
    top.add("requirement", "feature = \"main\"\npackage = \"base\"\nrequires_feature = \"y\"");
    top.add("resource", "feature = \"main\"\nid = \"file\"\nlabel = \"File\"\nrequired = true");   // never chosen
    package("top", top);
    ASSERT_TRUE(init());
    ASSERT_TRUE(state().manager.ignored_manifests.empty()) << state().manager.ignored_manifests[0];
    std::string err;
    // The runtime is called directly because the commit() helper captures standard output itself
    // and would drop the lines compared here.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mod_runtime_commit(disc, &err, true));
    // One line for each requirement, in the manifest's order. They are printed even though the
    // commit then fails on the missing file.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrosel: mod feature base/x activated implicitly (required by top/main)\n"
              "vandrosel: mod feature base/y activated implicitly (required by top/main)\n");
    EXPECT_FALSE(err.empty());
}

TEST_F(Runtime, NetplayCommitWantsVerifiedResources)
{
    ManifestBuilder b;
    b.feature("main", "default_enabled = true");
    // The resource declares neither size nor SHA-256. That is enough to play offline, but a
    // netplay commit refuses it because there is nothing to verify the file against.
    b.add("resource", "feature = \"main\"\nid = \"file\"\nlabel = \"File\"\ndefault = \"data.bin\"");
    package("res", b);
    mods_test::write_file(package_dir("res") / "data.bin", "data");
    ASSERT_TRUE(init());
    std::string err;
    EXPECT_FALSE(commit(disc, &err, false));
    EXPECT_EQ(err, "res/main: netplay requires a verified size and SHA-256 for resource file");
    EXPECT_FALSE(state().committed);
    // The same selections are committed with offline true, so the refusal above came from the
    // netplay check alone, and it left nothing that stands in the way of a later commit.
    EXPECT_TRUE(commit(disc, &err, true)) << err;
    EXPECT_TRUE(state().committed);
}

TEST_F(Runtime, NetplayNegotiationWorksOnTheRuntimesCatalog)
{
    overlay_package("ov", 2048, "");
    ASSERT_TRUE(init());
    std::string err;
    ASSERT_TRUE(commit(disc, &err)) << err;
    const std::string fp = state().plan.fingerprint;
    ASSERT_EQ(fp.size(), 64u);
    // For this plan the portable fingerprint, meant for comparison with other machines, is the
    // same as the plan's own.
    EXPECT_EQ(mod_runtime_plan_fingerprint_portable(), fp);
    EXPECT_TRUE(mod_runtime_feature_host_only("ov", "main") == false);
    // Stands in for a host that resolved another plan. The message shows the first 16 characters
    // of each fingerprint, the host's before the local one.
    mod_runtime_set_session_plan_fp(std::string(64, 'f'));
    EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&err));
    EXPECT_EQ(err, "this machine resolves the session's mods differently from the host (host ffffffffffffffff, here " +
                       fp.substr(0, 16) + ")");
    mod_runtime_set_session_plan_fp("");

    // A vanilla netplay session: an empty plan in force, counted as a plan
    // change, and an empty, valid save-state scope.
    const uint64_t changes = state().plan_changes;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&err));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(state().plan_changes, changes + 1);
    // An emptied plan counts as committed. This differs from a start whose state file could not be
    // read, where the plan is empty too but committed stays false.
    EXPECT_TRUE(state().committed);
    EXPECT_TRUE(state().plan.overlays.empty() && state().user_overlay_index.empty());
    std::string scope = "x";
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &err));
    EXPECT_EQ(scope, "");
}

// Extended memory cards are the plan's only while it is in force and one of
// its plug-ins has the cards' extension codec registered.
TEST_F(Runtime, ExtendedMemoryCardsFollowThePlanInForce)
{
    // Only the presence of the codec matters to this test, so both functions do nothing. They
    // capture nothing, which lets them turn into the plain function pointers the call takes.
    const auto load = [](int, const uint8_t*, const uint8_t*, int32_t) { return 0; };
    const auto save = [](int, const uint8_t*, uint8_t*, int32_t) { return int32_t{0}; };
    memcard_set_extension_codec(load, save);
    // The codec alone is not enough: without a committed plan the answer is 0.
    EXPECT_EQ(mod_runtime_uses_extended_memcards(), 0) << "no plan committed";
    overlay_package("ov", 2048, "");
    ASSERT_TRUE(init());
    std::string err;
    ASSERT_TRUE(commit(disc, &err)) << err;
    EXPECT_EQ(mod_runtime_uses_extended_memcards(), 1);
    // Taking the codec away changes the answer at once, with the plan still committed. It also
    // leaves no codec registered for later tests.
    memcard_set_extension_codec(nullptr, nullptr);
    EXPECT_EQ(mod_runtime_uses_extended_memcards(), 0);
}

//---- save-state scope -----------------------------------------------------------------------------------
TEST_F(Runtime, SaveStateScopeFollowsTheCommittedPlan)
{
    // The record is filled in by hand, without a catalog or a commit, so that each rule of the
    // scope can be reached on its own.
    RuntimeMods& s = state();
    std::string scope, err;
    // Initialised but not committed is an error. A runtime that was never initialised gives an
    // empty, valid scope instead.
    s.initialized = true;
    s.committed = false;
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &err));
    EXPECT_EQ(err, "Save-state content plan has not been committed");

    s.committed = true;
    s.plan.ok = true;
    s.plan.fingerprint = std::string(64, 'a');
    // A plan made only of packages with shared save states has an empty scope, whatever its
    // fingerprint is.
    auto shared = std::make_shared<ModPackage>();
    shared->save_compatibility = "shared";
    s.plan.packages = {shared};
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &err));
    EXPECT_EQ(scope, "");

    // Live immediates fold the scope into the fixed-immediates digest.
    g_psx_mod_immediate_live = 1;
    // The hashed text is the label, two newlines and then 64 values, each followed by a comma. All
    // of them are 0 here.
    std::string input = "vandrosel/fixed-immediates/v1\n\n";
    for (int i = 0; i < 64; i++) input += "0,";
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &err));
    EXPECT_EQ(scope, hex_sha(input));
    // The flag is global and must go back to 0, or the scopes checked below would be digests as
    // well.
    g_psx_mod_immediate_live = 0;

    // One isolated package is enough: the scope becomes the fingerprint of the whole plan,
    // although a shared package is part of it too.
    auto isolated = std::make_shared<ModPackage>();
    isolated->id = "iso";
    isolated->save_compatibility = "isolated";
    s.plan.packages = {shared, isolated};
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &err));
    EXPECT_EQ(scope, std::string(64, 'a'));
    // The resource has a digest but no data was loaded for it, so the content behind the digest is
    // not verified and the scope is refused.
    ModResolution::Resource r;
    r.sha256 = std::string(64, '1');
    r.package_id = "iso";
    r.resource_id = "disc";
    s.plan.resources.push_back(r);   // no loaded media
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &err));
    EXPECT_EQ(err, "Isolated save states require a verified content plan: \"disc\" of iso was not loaded. iso "
                   "keeps its save states apart, so it cannot be used as it is; switch it off.");
    // The string held the fingerprint from the call before. A failing call empties it, so no
    // caller goes on with a stale scope.
    EXPECT_EQ(scope, "");
    s.plan.resources.clear();
    // The length of 64 is right, but the last character is an uppercase digit. A fingerprint in
    // this form is not accepted as verified.
    s.plan.fingerprint = std::string(63, 'a') + "A";
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &err));
    EXPECT_EQ(err, "Isolated save states require a verified content plan");
}

// A package that keeps its save states apart: the files its plan hands the
// game are hashed at the commit, so the scope changes with their bytes; a
// folder beside it cannot be verified, and the commit (PLAY) refuses it with
// what to switch off, leaving the plan committed before in force.
TEST_F(Runtime, AnIsolatedPlanHashesItsFilesAndRefusesAFolderAtTheCommit)
{
    // Each call writes the manifest and the picture anew, so the later call with "shared" also
    // puts the first picture back.
    const auto bezel = [&](const std::string& compatibility) {
        ManifestBuilder b;
        b.set("name", "\"Arcade Bezel\"").set("save_compatibility", "\"" + compatibility + "\"");
        b.feature("bezel", "default_enabled = true");
        b.add("resource", "feature = \"bezel\"\nid = \"artwork\"\nlabel = \"Bezel image\"\nformat = \"file\"\n"
                          "default = \"arcade.png\"");
        package("bezel", b);
        mods_test::write_file(package_dir("bezel") / "arcade.png", "first picture");
    };
    bezel("isolated");
    ASSERT_TRUE(init());
    std::string err, scope;
    ASSERT_TRUE(commit(disc, &err)) << err;
    ASSERT_EQ(state().plan.resources.size(), 1u);
    // The reference points into the plan in force. The next commit replaces that plan, so r must
    // not be used after it.
    const ModResolution::Resource& r = state().plan.resources[0];
    // The bytes are held in memory after the commit, and the digest is taken from them although
    // the manifest declares none.
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(std::string(r.data->begin(), r.data->end()), "first picture");
    EXPECT_EQ(r.sha256, hex_sha("first picture"));
    ASSERT_TRUE(mod_runtime_savestate_scope(scope, &err)) << err;
    const std::string first = state().plan.fingerprint;
    EXPECT_EQ(scope, first);
    // Resolving through the manager only builds a preview. The files are read by the commit, which
    // keeps a preview cheap but leaves its resources without data.
    EXPECT_EQ(state().manager.resolve("GAME", "", state().disc_digest, true).resources.at(0).data, nullptr)
        << "a preview reads no file";

    mods_test::write_file(package_dir("bezel") / "arcade.png", "another picture");
    // The disc is the same and need not be measured again, yet the package's files are read anew.
    // Otherwise a changed picture would keep the old scope.
    ASSERT_TRUE(commit(disc, &err)) << err;
    EXPECT_NE(state().plan.fingerprint, first) << "the scope follows the file's bytes";
    const std::string second = state().plan.fingerprint;

    // A folder resource of another feature beside the isolated package.
    ManifestBuilder packs;
    // This package does not ask for isolated save states itself. The refusal comes from the bezel
    // beside it, since one isolated package sets the rule for the whole plan.
    packs.set("name", "\"Packs\"");
    packs.feature("tex", "default_enabled = true");
    packs.add("resource", "feature = \"tex\"\nid = \"pack\"\nlabel = \"Texture pack\"\nformat = \"directory\"\n"
                          "default = \"pack\"");
    package("packs", packs);
    fs::create_directories(package_dir("packs") / "pack");
    ASSERT_TRUE(init());
    EXPECT_FALSE(commit(disc, &err));
    // The message uses the names a player sees: the resource's label, the feature's name and the
    // isolated package's name.
    EXPECT_EQ(err, "Isolated save states require a verified content plan: \"Texture pack\" of Feature tex is a "
                   "folder, which cannot be verified. Arcade Bezel keeps its save states apart, so switch one of the "
                   "two off.");
    fs::remove_all(package_dir("packs"));

    // The file the player picked gone before PLAY: named with the reason, at the commit.
    ASSERT_TRUE(init());
    ASSERT_TRUE(commit(disc, &err)) << err;
    // With the folder package gone, the same files give the same fingerprint as before, even after
    // a new initialisation.
    EXPECT_EQ(state().plan.fingerprint, second);
    const fs::path picked = dir / "picked.png";
    mods_test::write_file(picked, "a picture of the player's");
    // The file exists while its path is chosen and is deleted before the commit, so the failure
    // comes from opening it at that point.
    ASSERT_TRUE(state().manager.set_feature_resource_path("bezel", "bezel", "artwork", picked, &err)) << err;
    fs::remove(picked);
    EXPECT_FALSE(commit(disc, &err));
    EXPECT_EQ(err, "bezel/bezel: artwork: cannot open " + picked.string());
    EXPECT_EQ(state().plan.fingerprint, second) << "the plan committed before stays in force";

    // Shared save states read nothing.
    bezel("shared");
    ASSERT_TRUE(init());
    ASSERT_TRUE(commit(disc, &err)) << err;
    // No package asks for isolation now, so the commit succeeds without loading the picture.
    EXPECT_EQ(state().plan.resources.at(0).data, nullptr);
}

TEST_F(Runtime, LocalApplicationDataFolderFallsBack)
{
    const char* names[] = {"LOCALAPPDATA", "XDG_CACHE_HOME", "HOME"};
    std::string saved[3];
    // Kept apart from the text because a variable that is set but empty must be put back as such,
    // while one that was not set must be removed again.
    bool had[3];
    for (int i = 0; i < 3; i++) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (had[i]) saved[i] = v;
    }
    // All three are set, so the first result shows which one wins. They are then taken away one by
    // one: LOCALAPPDATA, XDG_CACHE_HOME, .cache under HOME, and last the system's temporary
    // folder.
    setenv("LOCALAPPDATA", "/l", 1);
    setenv("XDG_CACHE_HOME", "/x", 1);
    setenv("HOME", "/h", 1);
    EXPECT_EQ(media_imports_folder(), fs::path("/l/vandrosel/imports"));
    // An empty value counts as not set; otherwise the result would be a path relative to the
    // current folder.
    setenv("LOCALAPPDATA", "", 1);
    EXPECT_EQ(local_app_data_folder(), fs::path("/x"));
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(local_app_data_folder(), fs::path("/h/.cache"));
    unsetenv("HOME");
    EXPECT_EQ(local_app_data_folder(), fs::temp_directory_path());
    // The environment belongs to the whole process. The checks above are EXPECT and not ASSERT, so
    // a failing one does not return before the old values are restored.
    for (int i = 0; i < 3; i++) {
        if (had[i]) setenv(names[i], saved[i].c_str(), 1);
        else unsetenv(names[i]);
    }
}

}  // namespace
