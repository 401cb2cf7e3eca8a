// install_test.cpp - installing packages from ZIP archives on temporary
// mods roots: the published folder and record, every refusal, and what a
// failed install leaves behind (nothing of its own).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "disc/crc32.h"
#include "manifest_builder.h"
#include "platform/plat_fs.h"
#include "zip_support.h"

using namespace VandroselV4;
using mods_test::json_text;
using mods_test::ManifestBuilder;
using mods_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary folder and a manager on a mods root inside it. The root is not
// created here, so a test can take its absence as proof that nothing was written.
class Install : public ::testing::Test {
protected:
    Install() : root(dir / "mods"), m(root) {}

    // A manifest for id and version, edited.
    static std::string manifest(const std::string& id, const std::string& version,
                                const std::function<void(ManifestBuilder&)>& edit = nullptr)
    {
        ManifestBuilder b;
        // json_text quotes and escapes the values, which keeps a version containing a backslash
        // valid TOML, so the refusal comes from the version and not from the parser.
        b.set("id", json_text(id)).set("version", json_text(version));
        if (edit) edit(b);
        return b.text();
    }

    // An archive of the folder src/<name> (files deflated), at <name>.zip.
    fs::path archive(const std::string& name, const std::function<void(const fs::path&)>& fill)
    {
        // The source folder is not emptied first, so a name used twice in one test would also pack
        // the files of the first call.
        const fs::path src = dir / "src" / name;
        fs::create_directories(src);
        fill(src);
        const fs::path out = dir / (name + ".zip");
        EXPECT_TRUE(mods_test::make_zip(dir, "{\"out\": " + json_text(out.string()) + ", \"tree\": " +
                                                 json_text(src.string()) + "}"));
        return out;
    }
    fs::path package_archive(const std::string& name, const std::string& manifest_text)
    {
        return archive(name, [&](const fs::path& src) {
            mods_test::write_file(src / "manifest.toml", manifest_text);
            // Compressible data with a distinct tail, so that a file cut short or filled wrongly
            // is noticed; the empty file covers an entry without data.
            mods_test::write_file(src / "data" / "file.bin", std::string(3000, 'z') + "end");
            mods_test::write_file(src / "empty.txt", "");
        });
    }

    // Whether the staging root holds any install folder (the archives'
    // lock files stay).
    bool staging_left() const
    {
        // A missing staging root sets the error code, the loop does not run and the answer is
        // false, so this also works before the first install.
        std::error_code ec;
        for (fs::directory_iterator it(root / ".staging", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->path().extension() != ".lock") return true;
        return false;
    }

    // The order of these members matters: root is built from dir, and m from root. Destruction
    // runs in reverse, so the folder outlives the manager.
    TempDir dir;
    fs::path root;
    ModPackageManager m;
};

}  // namespace

TEST_F(Install, PublishesThePackageAndRefusesItASecondTime)
{
    const fs::path zip = package_archive("foo", manifest("foo", "1.0.0"));
    std::string id, version, err;
    ASSERT_TRUE(m.install_archive(zip, &id, &version, &err)) << err;
    EXPECT_EQ(id, "foo");
    EXPECT_EQ(version, "1.0.0");
    const fs::path folder = root / "installed" / "foo" / "1.0.0";
    // The record is there straight after the install, without a scan.
    const ModPackage& p = m.catalog.at("foo").at("1.0.0");
    EXPECT_EQ(p.origin, ModPackageOrigin::installed);
    EXPECT_EQ(p.directory, folder);
    EXPECT_EQ(mods_test::read_text(folder / "data" / "file.bin"), std::string(3000, 'z') + "end");
    EXPECT_TRUE(fs::is_regular_file(folder / "empty.txt"));
    EXPECT_EQ(fs::file_size(folder / "empty.txt"), 0u);
    EXPECT_FALSE(staging_left());

    // The output strings belong to a successful install; a refused one must not touch them.
    std::string id2 = "untouched";
    EXPECT_FALSE(m.install_archive(zip, &id2, nullptr, &err));
    EXPECT_EQ(err, "package version is already installed: foo 1.0.0 (\"Package\")");
    EXPECT_EQ(id2, "untouched");
    EXPECT_TRUE(fs::exists(root / ".staging")) << "the staging root stays";
    EXPECT_FALSE(staging_left()) << "the second extraction was removed";

    // A fresh manager knows only the disk, so this shows that the published folder alone is enough
    // to find the package again.
    ModPackageManager rescanned(root);
    ASSERT_TRUE(rescanned.scan(&err)) << err;
    EXPECT_EQ(rescanned.catalog.at("foo").at("1.0.0").directory, folder);
}

TEST_F(Install, RefusedBeforeAnythingIsWritten)
{
    // The archives and odd files are made while the table is initialised, some by lambdas called
    // on the spot. They lie beside the mods root, never in it, or the final check of each row
    // would mean nothing.
    const struct {
        const char* why;
        fs::path zip;
        std::string message;
    } rows[] = {
        {"the manifest in a top folder",
         archive("nested", [](const fs::path& s) { mods_test::write_file(s / "pkg" / "manifest.toml", manifest("foo", "1.0.0")); }),
         "archive root does not contain manifest.toml"},
        {"folders only", archive("folders", [](const fs::path& s) { fs::create_directories(s / "a" / "b"); }),
         "archive root does not contain manifest.toml"},
        {"not an archive", [&] { mods_test::write_file(dir / "text.zip", "hello"); return dir / "text.zip"; }(),
         "not a ZIP archive"},
        {"no file", dir / "absent.zip", "cannot open " + (dir / "absent.zip").string()},
        {"a FIFO, refused without waiting for a writer",
         [&] { mkfifo((dir / "pipe.psxmod").c_str(), 0600); return dir / "pipe.psxmod"; }(),
         "cannot open " + (dir / "pipe.psxmod").string() + ": is a FIFO, not a regular file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        std::string err;
        EXPECT_FALSE(m.install_archive(row.zip, nullptr, nullptr, &err));
        EXPECT_EQ(err, row.message);
        EXPECT_FALSE(fs::exists(root)) << "nothing written";
    }
}

TEST_F(Install, AManifestFaultNamesTheManifestNotTheStagingFolder)
{
    // The archive itself is sound and only its manifest is refused. The error must name the path
    // within the archive, since the staging folder is gone by the time it is read.
    const fs::path zip = package_archive("bad", manifest("bad", "1.0.0", [](ManifestBuilder& b) { b.set("format_version", "12"); }));
    std::string err;
    EXPECT_FALSE(m.install_archive(zip, nullptr, nullptr, &err));
    EXPECT_EQ(err, "manifest.toml: line 1: unsupported format_version 12 (this build reads 1 to 11)");
    EXPECT_FALSE(staging_left());
}

TEST_F(Install, DeveloperChannelFeatures)
{
    std::string err;
    const fs::path dev = package_archive("dev", manifest("dev", "1.0.0", [](ManifestBuilder& b) { b.set("channel", "\"developer\""); }));
    EXPECT_FALSE(m.install_archive(dev, nullptr, nullptr, &err));
    EXPECT_EQ(err, "this package contains only developer-channel features, which are not available in this build");
    EXPECT_FALSE(staging_left());
    // The refusal comes before publishing, so not even the installed root is created.
    EXPECT_FALSE(fs::exists(root / "installed"));

    // Here the channel belongs to one feature, not the package. The install succeeds, and the
    // record loses that feature together with the option attached to it.
    const fs::path mixed = package_archive("mixed", manifest("mixed", "2.0.0", [](ManifestBuilder& b) {
        b.feature("keep").feature("tool", "channel = \"developer\"").bool_option("keep", "a").bool_option("tool", "b");
    }));
    ASSERT_TRUE(m.install_archive(mixed, nullptr, nullptr, &err)) << err;
    const ModPackage& p = m.catalog.at("mixed").at("2.0.0");
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].id, "keep");
    ASSERT_EQ(p.options.size(), 1u);
    EXPECT_EQ(p.options[0].feature, "keep");
    const std::string on_disk = mods_test::read_text(root / "installed" / "mixed" / "2.0.0" / "manifest.toml");
    EXPECT_NE(on_disk.find("\"tool\""), std::string::npos) << "the manifest on disk keeps every feature";
}

// A staging folder is kept while the program installing that archive lives
// (it holds the archive's staging lock) and removed by the next install once
// that program is gone, here killed by SIGKILL mid-install; another archive
// is never affected.
TEST_F(Install, StagingFolderOfAGoneInstallerIsRemovedAndALiveOnesKept)
{
    const fs::path a = package_archive("a", manifest("a", "1.0.0"));
    const fs::path b = package_archive("b", manifest("b", "1.0.0"));
    const std::vector<uint8_t> bytes = mods_test::image_of(a);
    // The staging name is the CRC-32 of the archive's bytes in decimal, so a checksum of 0x10
    // would give install-16. It depends on content and not on the file name, so the test can
    // predict it, and b gets a folder of its own.
    const std::string stem = "install-" + std::to_string(crc32_compute(bytes.data(), bytes.size()));
    const fs::path leftover = root / ".staging" / stem;
    fs::create_directories(leftover / "half");
    // The pipe orders the two processes: the parent must not try to install before the child has
    // the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t installer = fork();
    ASSERT_GE(installer, 0);
    if (installer == 0) {   // an installer of a, mid-install: holds the lock and waits
        PlatLock* lock = nullptr;
        // The outcome is sent as 1 or 0, so a child that failed to take the lock fails the test
        // clearly instead of making the next install succeed unexpectedly.
        const char ok = plat_lock_take((root / ".staging" / (stem + ".lock")).c_str(), &lock) == PLAT_LOCK_TAKEN;
        // _exit skips the destructors and exit handlers inherited from the parent, which would
        // otherwise run a second time in the child.
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(ok, 1);
    std::string err;
    EXPECT_FALSE(m.install_archive(a, nullptr, nullptr, &err));
    EXPECT_EQ(err, "this archive is being installed by another program (staging folder " + leftover.string() + ")");
    EXPECT_TRUE(fs::exists(leftover / "half")) << "the live installer's folder is kept";
    EXPECT_TRUE(m.install_archive(b, nullptr, nullptr, &err)) << err;

    // SIGKILL gives the child no chance to clean up, so just the end of the process frees the
    // lock. Waiting for it first makes sure that has happened before the next install.
    kill(installer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(installer, &status, 0), installer);
    ASSERT_TRUE(m.install_archive(a, nullptr, nullptr, &err)) << err;
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(root / "installed" / "a" / "1.0.0" / "manifest.toml"));
    EXPECT_FALSE(fs::exists(root / "installed" / "a" / "1.0.0" / "half")) << "nothing of the old staging is published";
    EXPECT_FALSE(staging_left());
}

// A start sweeps the staging root: folders of installers that are gone
// (their lock free) go, a live install's folder stays, a link goes as a
// link, and nothing that is not a staging folder is touched.
TEST_F(Install, TheSweepRemovesOnlyFoldersNoLiveInstallHolds)
{
    const fs::path staging = root / ".staging";
    const fs::path outside = dir / "outside";
    mods_test::write_file(outside / "keep.txt", "mine");
    mods_test::write_file(staging / "install-1" / "data" / "half.bin", "half");   // never locked
    mods_test::write_file(staging / "install-2" / "half.bin", "half");
    mods_test::write_file(staging / "install-2.lock", "");                        // its lock, free now
    mods_test::write_file(staging / "install-3" / "half.bin", "half");            // live below
    // Points to a folder outside the mods root; a sweep that followed it would delete keep.txt.
    fs::create_directory_symlink(outside, staging / "install-4");
    // The name has the prefix but no number after it, unlike the folders an install creates, so
    // the sweep must leave it.
    mods_test::write_file(staging / "install-x" / "f", "");
    mods_test::write_file(staging / "notes.txt", "");
    PlatLock* live = nullptr;
    // Held by this very process, and the sweep must still see it as taken.
    ASSERT_EQ(plat_lock_take((staging / "install-3.lock").c_str(), &live), PLAT_LOCK_TAKEN);

    ::testing::internal::CaptureStdout();
    // Counts install-1, install-2 and the link install-4. A missing lock file, as for install-1,
    // counts as free.
    EXPECT_EQ(m.sweep_install_staging(), 3);
    const std::string said = ::testing::internal::GetCapturedStdout();
    plat_lock_release(live);
    EXPECT_NE(said.find("vandrosel: removed " + (staging / "install-2").string() +
                        ", left by an install that did not finish\n"),
              std::string::npos)
        << said;
    for (const char* gone : {"install-1", "install-2", "install-4"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(staging / gone))) << gone;
    // The lock file of a removed folder stays as well, so install-2.lock is still expected here.
    for (const char* kept : {"install-3/half.bin", "install-x/f", "notes.txt", "install-2.lock", "install-3.lock"})
        EXPECT_TRUE(fs::exists(staging / kept)) << kept;
    EXPECT_EQ(mods_test::read_text(outside / "keep.txt"), "mine") << "nothing behind the link is removed";
}

// A folder at the staging path that cannot be removed still blocks its
// archive with the path to delete.
TEST_F(Install, StagingFolderThatCannotBeRemovedBlocksItsArchive)
{
    // Permission bits do not stop root, so the removal would succeed and the case could not be set
    // up.
    if (geteuid() == 0) GTEST_SKIP() << "root removes read-only folders' entries";
    const fs::path a = package_archive("a", manifest("a", "1.0.0"));
    const std::vector<uint8_t> bytes = mods_test::image_of(a);
    const fs::path leftover = root / ".staging" / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
    fs::create_directories(leftover / "half");
    // Without write permission on the folder its entry "half" cannot be removed, although the lock
    // is free.
    fs::permissions(leftover, fs::perms::owner_read | fs::perms::owner_exec);
    std::string err;
    EXPECT_FALSE(m.install_archive(a, nullptr, nullptr, &err));
    EXPECT_EQ(err, "install staging path already exists; remove " + leftover.string());
    // Restored so that the temporary folder can be deleted at the end of the test.
    fs::permissions(leftover, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(leftover / "half"));
}

TEST_F(Install, BundledCopyDoesNotBlockAndIsReplaced)
{
    mods_test::write_file(root / "bundled" / "foo" / "1.0.0" / "manifest.toml", manifest("foo", "1.0.0"));
    std::string err;
    ASSERT_TRUE(m.scan(&err)) << err;
    // Confirms the starting point; without it the final checks could pass with no bundled copy
    // ever seen.
    ASSERT_EQ(m.catalog.at("foo").at("1.0.0").origin, ModPackageOrigin::bundled);
    // Only an installed copy counts as already installed. The new record takes the place of the
    // bundled one at once, with no further scan.
    ASSERT_TRUE(m.install_archive(package_archive("foo", manifest("foo", "1.0.0")), nullptr, nullptr, &err)) << err;
    EXPECT_EQ(m.catalog.at("foo").at("1.0.0").origin, ModPackageOrigin::installed);
    EXPECT_EQ(m.catalog.at("foo").at("1.0.0").directory, root / "installed" / "foo" / "1.0.0");
}

// An entry's path is its normal form: "./manifest.toml" is the manifest,
// and a second spelling of it after the first is refused before anything is
// written (ZIP tools would show the first, extraction would keep the second).
TEST_F(Install, AnEntryIsItsPathHoweverItIsSpelt)
{
    // The raw writer takes the names as given, so an archive can hold two spellings of one path.
    const auto raw_zip = [&](const char* name, const std::string& entries) {
        const fs::path zip = dir / name;
        EXPECT_TRUE(mods_test::make_zip(dir, "{\"out\": " + json_text(zip.string()) + ", \"writer\": \"raw\", "
                                             "\"entries\": [" + entries + "]}"));
        return zip;
    };
    // The two manifests differ in id, so the id returned at the end tells which text was read.
    const std::string real = json_text(manifest("foo", "1.0.0")), other = json_text(manifest("bar", "1.0.0"));
    std::string err;
    EXPECT_FALSE(m.install_archive(raw_zip("twice.zip", "{\"name\": \"manifest.toml\", \"text\": " + real +
                                                           "}, {\"name\": \"./manifest.toml\", \"text\": " + other + "}"),
                                   nullptr, nullptr, &err));
    EXPECT_EQ(err, "duplicate ZIP entry name: ./manifest.toml (the same path as manifest.toml)");
    EXPECT_FALSE(fs::exists(root)) << "nothing written";

    std::string id;
    ASSERT_TRUE(m.install_archive(raw_zip("dot.zip", "{\"name\": \"./manifest.toml\", \"text\": " + real + "}"), &id,
                                  nullptr, &err))
        << err;
    EXPECT_EQ(id, "foo");
}

TEST_F(Install, ChecksumFailureInTheLastEntryRemovesEverything)
{
    const fs::path zip = dir / "bad.zip";
    // The first two entries are valid and the wrong checksum, 7 for "abc", stands in the last. The
    // install therefore fails with earlier files already extracted, and those must go too.
    ASSERT_TRUE(mods_test::make_zip(
        dir, "{\"out\": " + json_text(zip.string()) + ", \"writer\": \"raw\", \"entries\": [{\"name\": \"manifest.toml\", \"text\": " +
                 json_text(manifest("foo", "1.0.0")) + "}, {\"name\": \"a/one.bin\", \"random\": 4000, \"method\": \"deflated\"}, "
                 "{\"name\": \"last.bin\", \"text\": \"abc\", \"crc\": 7}]}"));
    std::string err;
    EXPECT_FALSE(m.install_archive(zip, nullptr, nullptr, &err));
    EXPECT_EQ(err, "ZIP entry checksum failed: last.bin");
    EXPECT_FALSE(staging_left());
    EXPECT_FALSE(fs::exists(root / "installed"));
    EXPECT_TRUE(m.catalog.empty());
}

TEST_F(Install, VersionThatIsNoFolderNameIsRefused)
{
    int n = 0;
    // Joined to installed/foo, the first version would climb from 1.0.0-x through foo and
    // installed to the mods root and end at elsewhere, the path checked below. The others hold a
    // space and a backslash.
    for (const char* version : {"1.0.0-x/../../../elsewhere", "1.0.0-a b", "1.0.0-\\x"}) {
        SCOPED_TRACE(version);
        std::string err;
        // The counter gives each archive its own name; the version could not serve as one.
        const fs::path zip = package_archive("v" + std::to_string(n++), manifest("foo", version));
        EXPECT_FALSE(m.install_archive(zip, nullptr, nullptr, &err));
        EXPECT_EQ(err, "package version is not a safe folder name");
        EXPECT_FALSE(staging_left());
        EXPECT_FALSE(fs::exists(root / "elsewhere"));
        EXPECT_FALSE(fs::exists(root / "installed" / "foo"));
    }
    std::string err;
    // Dots, hyphens and a plus sign remain allowed, so pre-release and build parts still install.
    EXPECT_TRUE(m.install_archive(package_archive("ok", manifest("foo", "1.0.0-rc.1+build.5")), nullptr, nullptr, &err)) << err;
}
