// disc_digest_test.cpp - image digests, cue sheets' data files, stock range
// digests of Mode 1 and Mode 2 images and CHD images, and the derived disc
// built by Debian's xdelta3 and by fake decoder scripts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chd_writer.h"
#include "disc/psx_sha256.h"
#include "disc_fixture.h"
#include "disc_test_support.h"
#include "platform/plat_fs.h"
#include "process_test_support.h"
#include "psx_launch_timing.h"

using namespace disc_test;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;
using process_test::process_ended;

namespace {

std::string hex(const Bytes& data)
{
    // Gives 64 lower-case digits, high nibble first, so 0xA7 becomes "a7". The tests compare it
    // with digests taken through the file readers, so the expected value never passes through
    // those.
    uint8_t d[32];
    psx_sha256_compute(data.data(), data.size(), d);
    static const char* x = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) s += x[b >> 4], s += x[b & 15];
    return s;
}

// There is no bounds check: at + n must not be greater than the size of `b`.
Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

TEST(ImageDigest, EmptyPathChdAndCueDataFile)
{
    disc_fixture::TempDir dir;
    std::string d = "x", err;
    // No path counts as success with no digest. The "x" put in before shows that the old text is
    // cleared.
    EXPECT_TRUE(sha256_file({}, d, &err));
    EXPECT_TRUE(d.empty());

    const Bytes raw = disc_fixture::raw_from_cooked(Bytes(20 * 2048, 0x5C));
    disc_fixture::write_file(dir / "disc.bin", raw);
    disc_fixture::ChdTrack t;
    t.sectors = raw;
    disc_fixture::write_file(dir / "disc.chd", disc_fixture::write_chd(disc_fixture::chd_from_tracks({t})));
    std::string bin_digest, chd_digest;
    ASSERT_TRUE(sha256_file(dir / "disc.bin", bin_digest, &err)) << err;
    EXPECT_EQ(bin_digest, hex(raw));
    ASSERT_TRUE(sha256_file(dir / "disc.chd", chd_digest, &err)) << err;
    EXPECT_EQ(chd_digest, bin_digest) << "the CHD's decoded sectors are the file's bytes";

    // The second data file is there so that a digest over both files would differ from that of
    // disc.bin alone.
    disc_fixture::write_file(dir / "track2.bin", disc_fixture::pcm_audio(30, 1));
    disc_fixture::write_text(dir / "two.cue",
                             "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                             "FILE \"track2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(sha256_file(dir / "two.cue", d, &err)) << err;
    EXPECT_EQ(d, bin_digest) << "a cue sheet is hashed over its data track";

    EXPECT_FALSE(sha256_file(dir / "none.img", d, &err));
    EXPECT_EQ(err, "cannot fingerprint image: " + fs::absolute(dir / "none.img").string() +
                       ": cannot be opened: No such file or directory");
    // These bytes hold no CHD header, yet the message is the CHD decoder's. The reader is
    // therefore chosen by the file name and not by the content.
    disc_fixture::write_file(dir / "bad.chd", Bytes(100, 7));
    EXPECT_FALSE(sha256_file(dir / "bad.chd", d, &err));
    EXPECT_EQ(err, "cannot decode image fingerprint: " + fs::absolute(dir / "bad.chd").string());
}

TEST(ImageDigest, TheMeasuredDigestIsTimedAsTheDiscHashStage)
{
    disc_fixture::TempDir dir;
    disc_fixture::write_file(dir / "disc.bin", disc_fixture::raw_pattern(4));
    HostLaunchTimingRing& ring = host_launch_timing_ring();
    // The ring is shared by the whole process, so the test counts from what earlier tests have
    // stored.
    const uint64_t before = ring.stored;
    std::string d, err;
    ASSERT_TRUE(measured_disc_digest(dir / "disc.bin", d, &err)) << err;
    EXPECT_EQ(d, hex(disc_fixture::raw_pattern(4)));
    ASSERT_EQ(ring.stored, before + 1);
    // `stored` keeps growing while the array is reused, so the newest record is at (stored - 1)
    // modulo the ring size.
    const HostLaunchTimingRecord& r = ring.records[(ring.stored - 1) % HOST_LAUNCH_RING_RECORDS];
    EXPECT_EQ(r.stage, HOST_LAUNCH_DISC_HASH);
    EXPECT_EQ(r.ok, 1u);
    // A failed digest is recorded as well, with ok at 0.
    EXPECT_FALSE(measured_disc_digest(dir / "gone.bin", d, &err));
    EXPECT_EQ(ring.records[(ring.stored - 1) % HOST_LAUNCH_RING_RECORDS].ok, 0u);
}

TEST(ImageDigest, CueSourceFile)
{
    disc_fixture::TempDir dir;
    const struct { const char* why; const char* text; std::string want; } cases[] = {
        {"lower-case keyword, quoted name with blanks", "  file \"My Game (1).bin\" BINARY\n", "My Game (1).bin"},
        {"later FILE lines ignored", "FILE a.bin BINARY\nFILE b.bin BINARY\n", "a.bin"},
        {"unclosed quote skipped", "\tFILE \"broken.bin BINARY\nFILE next.bin BINARY\n", "next.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        disc_fixture::write_text(dir / "x.cue", c.text);
        std::string err;
        // The data file's name is taken relative to the sheet's folder. It need not exist, as none
        // of the files named in these cases are created.
        EXPECT_EQ(raw_image_path(dir / "x.cue", &err), (dir / c.want).lexically_normal());
    }
    std::string err;
    // The upper-case extension still marks a cue sheet. A TRACK line without a FILE line gives
    // nothing to read, which is a different error from a sheet that cannot be opened.
    disc_fixture::write_text(dir / "y.CUE", "TRACK 01 MODE2/2352\n");
    EXPECT_TRUE(raw_image_path(dir / "y.CUE", &err).empty());
    EXPECT_EQ(err, "disc CUE has no source file: " + (dir / "y.CUE").string());
    EXPECT_TRUE(raw_image_path(dir / "z.cue", &err).empty());
    EXPECT_EQ(err, "cannot open disc CUE: " + (dir / "z.cue").string() + ": cannot be opened: No such file or directory");
    // Any other image path comes back unchanged and is not opened: plain.iso does not exist here.
    EXPECT_EQ(raw_image_path(dir / "plain.iso", &err), dir / "plain.iso");
}

// A FIFO where an image, a cue sheet or its data file belongs is refused at
// once with the reason: nothing waits for a writer that never comes.
TEST(ImageDigest, AFifoIsRefusedAtOnceWithItsReason)
{
    disc_fixture::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.cue").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.chd").c_str(), 0600), 0);
    // An ordinary sheet that leads to a FIFO. The check has to be made on the data file too, and
    // the message names that file and not the sheet.
    disc_fixture::write_text(dir / "onto-pipe.cue", "FILE \"pipe.bin\" BINARY\n  TRACK 01 MODE2/2352\n");
    const std::string fifo = ": is a FIFO, not a regular file";
    const std::string bin = fs::absolute(dir / "pipe.bin").string();
    std::string d, err;
    EXPECT_FALSE(sha256_file(dir / "pipe.bin", d, &err));
    EXPECT_EQ(err, "cannot fingerprint image: " + bin + fifo);
    EXPECT_FALSE(sha256_file(dir / "onto-pipe.cue", d, &err));
    EXPECT_EQ(err, "cannot fingerprint image: " + bin + fifo);
    // The CHD path reports only its general decode error, without the FIFO reason the other
    // readers give.
    EXPECT_FALSE(sha256_file(dir / "pipe.chd", d, &err));
    EXPECT_EQ(err, "cannot decode image fingerprint: " + fs::absolute(dir / "pipe.chd").string());
    EXPECT_TRUE(raw_image_path(dir / "pipe.cue", &err).empty());
    EXPECT_EQ(err, "cannot open disc CUE: " + (dir / "pipe.cue").string() + fifo);
    EXPECT_FALSE(sha256_disc_range(dir / "pipe.bin", ModPatchTarget::disc_raw, 0, 16, d, &err));
    EXPECT_EQ(err, "cannot open stock image range: " + (dir / "pipe.bin").string() + fifo);
}

TEST(StockRange, UserRangesFollowEachSectorsMode)
{
    disc_fixture::TempDir dir;
    Bytes user(3 * 2048);
    for (size_t i = 0; i < user.size(); ++i) user[i] = static_cast<uint8_t>(i * 11 + 1);
    Bytes mode1(3 * 2352);
    // Both images carry the same user bytes, so just the place of those bytes within a raw sector
    // differs between the cases.
    for (uint32_t k = 0; k < 3; ++k) disc_fixture::encode_mode1(mode1.data() + k * 2352, k, user.data() + k * 2048);
    const Bytes mode2 = disc_fixture::raw_from_cooked(user);
    disc_fixture::write_file(dir / "m1.bin", mode1);
    disc_fixture::write_file(dir / "m2.bin", mode2);
    // The user range 2000 to 2099 crosses a sector boundary, with 48 bytes in sector 0 and 52 in
    // sector 1. User data begins at byte 24 in Mode 2 (16 header, 8 subheader), giving 2024 and
    // 2352 + 24 = 2376. In Mode 1 it begins at 16, giving 2016 and 2368.
    const struct { const char* name; const Bytes* image; size_t first, second; } cases[] = {
        {"m2.bin", &mode2, 2024, 2376}, {"m1.bin", &mode1, 2016, 2368}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string d, err;
        ASSERT_TRUE(sha256_disc_range(dir / c.name, ModPatchTarget::disc_user, 2000, 100, d, &err)) << err;
        Bytes want = slice(*c.image, c.first, 48);
        const Bytes tail = slice(*c.image, c.second, 52);
        want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_EQ(d, hex(want));
        // A raw range counts every byte of the file. This one takes the last 12 bytes of sector 0
        // and the first 18 of sector 1, headers included.
        ASSERT_TRUE(sha256_disc_range(dir / c.name, ModPatchTarget::disc_raw, 2340, 30, d, &err));
        EXPECT_EQ(d, hex(slice(*c.image, 2340, 30)));
        // An empty range is valid and gives the digest of no data.
        ASSERT_TRUE(sha256_disc_range(dir / c.name, ModPatchTarget::disc_raw, 5, 0, d, &err));
        EXPECT_EQ(d, hex({}));
    }
    std::string d, err;
    // The range ends at 7057 and the file at 7056. A range that is only partly there is refused,
    // not shortened.
    EXPECT_FALSE(sha256_disc_range(dir / "m2.bin", ModPatchTarget::disc_raw, 3 * 2352 - 10, 11, d, &err));
    EXPECT_EQ(err, "overlay expected range exceeds stock image");

    disc_fixture::ChdTrack t;
    t.sectors = mode2;
    disc_fixture::write_file(dir / "m2.chd", disc_fixture::write_chd(disc_fixture::chd_from_tracks({t})));
    ASSERT_TRUE(sha256_disc_range(dir / "m2.chd", ModPatchTarget::disc_user, 2000, 100, d, &err)) << err;
    // The CHD holds the Mode 2 sectors, and the same user range must be found after decoding. The
    // expected bytes come straight from the cooked data.
    EXPECT_EQ(d, hex(slice(user, 2000, 100)));
    // CHD pads a CD track to a multiple of four frames, so three sectors take up four. The range
    // starts on the last byte of the padding and runs one byte past 4 * 2352 = 9408.
    EXPECT_FALSE(sha256_disc_range(dir / "m2.chd", ModPatchTarget::disc_raw, 4 * 2352 - 1, 2, d, &err));
    EXPECT_EQ(err, "overlay expected range exceeds stock CHD");
}

//---- the derived disc -------------------------------------------------------------------------------
class DerivedDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the real decoder.
        ASSERT_TRUE(fs::exists("/usr/bin/xdelta3")) << "xdelta3 is part of the set-up";
        // A value inherited from the caller's environment would replace the real decoder.
        unsetenv("VANDROSEL_XDELTA3");
        mod_runtime_set_decoder_timeout_ms(600000);
        m = &fresh_record();
        root = dir / "mods";
        manager = std::make_unique<ModPackageManager>(root);
        source = disc_fixture::raw_pattern(30);
        target = source;
        // Flips 415 bytes between 100 and 2998 and keeps the length, so the patch is small and
        // source and target have the same size.
        for (size_t i = 100; i < 3000; i += 7) target[i] ^= 0x5A;
        disc_fixture::write_file(dir / "stock.bin", source);
        disc_fixture::write_file(dir / "want.bin", target);
        const fs::path pkg_dir = root / "legacy";
        fs::create_directories(pkg_dir);
        patch = pkg_dir / "disc.vcdiff";
        const std::string cmd = "/usr/bin/xdelta3 -e -f -s '" + (dir / "stock.bin").string() + "' '" +
                                (dir / "want.bin").string() + "' '" + patch.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // The package has an id but no name, which is why the messages expected below begin with
        // "legacy".
        auto package = std::make_shared<ModPackage>();
        package->id = "legacy";
        package->directory = pkg_dir;
        m->plan.packages.push_back(package);
        std::string d;
        ASSERT_TRUE(sha256_file(patch, d, nullptr));
        // The fields are the format, the patch and its digest, the size and digest of the finished
        // disc, and the package the patch belongs to. The digests are real, so a test has to spoil
        // one to see it refused.
        m->plan.derived_discs.push_back({"vcdiff", patch, d, target.size(), hex(target), "legacy"});
        m->disc_path = dir / "stock.bin";
        // The cache file is named after the plan's fingerprint. While it is being built, the same
        // stem carries ".tmp." and the builder's process id.
        cache = root / "cache" / (m->plan.fingerprint + ".bin");
    }
    void TearDown() override
    {
        // The variable and the time limit belong to the process, not to the fixture, so they are
        // put back even after a failed test.
        unsetenv("VANDROSEL_XDELTA3");
        mod_runtime_set_decoder_timeout_ms(600000);
    }
    // A decoder script; `body` runs with the decoder's arguments.
    void fake_decoder(const std::string& body)
    {
        const fs::path p = dir / "fake-xdelta3";
        disc_fixture::write_text(p, "#!/bin/sh\n" + body + "\n");
        fs::permissions(p, fs::perms::owner_all);
        // Takes the place of the real decoder until the variable is unset. In these scripts "$7"
        // is the output file, the last of the seven arguments.
        setenv("VANDROSEL_XDELTA3", p.c_str(), 1);
    }
    bool run(fs::path& out, std::string& err) { return materialize_derived_disc(*manager, m->plan, out, &err); }
    bool no_temporaries() const
    {
        // Marks are named ".tmp.<pid>.mark" and are caught by the same search. The cache folder
        // must exist, or the iterator throws.
        for (const auto& e : fs::directory_iterator(root / "cache"))
            if (e.path().filename().string().find(".tmp.") != std::string::npos) return false;
        return true;
    }

    RuntimeMods* m = nullptr;
    disc_fixture::TempDir dir;
    fs::path root, patch, cache;
    // Declared after `dir`, so it is destroyed before the temporary folder object.
    std::unique_ptr<ModPackageManager> manager;
    Bytes source, target;
};

TEST_F(DerivedDisc, BuildsOnceThenUsesTheCacheAndRebuildsAChangedOne)
{
    fs::path out;
    std::string err;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(run(out, err)) << err;
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("vandrosel: building derived disc for legacy...\n"), std::string::npos) << said;
    EXPECT_NE(said.find("vandrosel: cached derived disc " + cache.string() + "\n"), std::string::npos) << said;
    EXPECT_EQ(out, cache);
    EXPECT_EQ(disc_fixture::read_file(out), target);
    EXPECT_TRUE(no_temporaries());

    // If this decoder were started, it would leave a file and fail. Success without that file
    // means the result came from the cache.
    fake_decoder("touch '" + (dir / "started").string() + "'; exit 1");
    ASSERT_TRUE(run(out, err)) << err;
    EXPECT_FALSE(fs::exists(dir / "started")) << "the cache needs no decoder";

    Bytes changed = target;
    // One bit changes and the size stays the same, so the size alone cannot reveal it.
    changed[5] ^= 1;
    disc_fixture::write_file(cache, changed);
    // Moves the file time 10 seconds ahead, so the time differs as well, however soon the write
    // followed the build.
    fs::last_write_time(cache, fs::last_write_time(cache) + std::chrono::seconds(10));
    unsetenv("VANDROSEL_XDELTA3");
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(run(out, err)) << err;
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("building derived disc"), std::string::npos);
    EXPECT_EQ(disc_fixture::read_file(out), target);
}

TEST_F(DerivedDisc, FakeDecodersFailEachCheck)
{
    // The cases follow the order of the checks: exit code, size, digest. The last script writes 30
    // * 2352 = 70560 zero bytes, the right size, so it gets as far as the digest.
    const struct { const char* why; std::string body; std::string message; } cases[] = {
        {"exit code", "exit 1", "trusted xdelta3 decoder failed with exit code 1"},
        {"wrong size", "printf abc > \"$7\"", "legacy: derived disc has the wrong output size"},
        {"wrong digest", "head -c " + std::to_string(30 * 2352) + " /dev/zero > \"$7\"",
         "legacy: derived disc checksum failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each script first leaves a partial output. Even the one that only exits with 1 therefore
        // has a temporary that must be removed.
        fake_decoder("printf partial > \"$7\"; " + c.body);
        // A failed build must also clear a path left over from before.
        fs::path out = "x";
        std::string err;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(run(out, err));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, c.message);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(no_temporaries());
        EXPECT_FALSE(fs::exists(cache));
    }
}

TEST_F(DerivedDisc, ArgumentsReachTheDecoderUnchanged)
{
    // Blanks and double quotes in the path would be split or lost if the command were put together
    // as one shell string.
    const fs::path odd = dir / "a \"quoted\" folder" / "stock disc.bin";
    disc_fixture::write_file(odd, source);
    m->disc_path = odd;
    const fs::path argv_file = dir / "argv.txt";
    // Writes one argument to a line and ends with 3, so the test also sees that the exit code
    // reaches the message unchanged.
    fake_decoder("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argv_file.string() + "'; exit 3");
    fs::path out;
    std::string err;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(run(out, err));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "trusted xdelta3 decoder failed with exit code 3");
    std::ifstream in(argv_file);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    const std::string tmp = (root / "cache" / (m->plan.fingerprint + ".tmp.")).string();
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0], "-f");
    EXPECT_EQ(args[3], "-s");
    EXPECT_EQ(args[4], odd.string());
    EXPECT_EQ(args[5], patch.string());
    // rfind from position 0 tests for a prefix. The decoder writes to a temporary beside the cache
    // file, never to the cache file itself.
    EXPECT_EQ(args[6].rfind(tmp, 0), 0u) << args[6];
}

// A delta of a few kilobytes that expands to 16 MiB more than the package
// declares: Debian's decoder is stopped at the declared size, and the file
// it wrote never held more.
TEST_F(DerivedDisc, ADeltaThatExpandsPastItsDeclaredSizeIsStoppedThere)
{
    Bytes huge = target;
    // Adds 16 MiB of zeros, which a delta can express as a short run. That is why the patch stays
    // below 16 KiB.
    huge.resize(target.size() + (size_t{16} << 20), 0);
    disc_fixture::write_file(dir / "huge.bin", huge);
    const fs::path bomb = patch.parent_path() / "bomb.vcdiff";
    const std::string cmd = "/usr/bin/xdelta3 -e -f -s '" + (dir / "stock.bin").string() + "' '" +
                            (dir / "huge.bin").string() + "' '" + bomb.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_LT(fs::file_size(bomb), 16384u);
    ModResolution::DerivedDisc& dd = m->plan.derived_discs[0];
    dd.patch_path = bomb;
    // The new patch gets its correct digest, while the declared output size and digest still
    // describe `target`. The build therefore passes the patch check and fails on the growth.
    ASSERT_TRUE(sha256_file(bomb, dd.patch_sha256, nullptr));
    const fs::path written = dir / "written";
    // Runs the real decoder and notes the output's size before passing on its exit code. The size
    // has to be taken here, since the temporary is gone once the build returns.
    fake_decoder("/usr/bin/xdelta3 \"$@\"; rc=$?; stat -c %s \"$7\" > '" + written.string() + "'; exit $rc");
    fs::path out;
    std::string err;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(run(out, err));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "legacy: the derived disc grows past its declared output_size of " +
                       std::to_string(target.size()) + " bytes; the decoder was stopped there");
    const Bytes size_text = disc_fixture::read_file(written);
    // stoull stops at the line end that stat prints. The size is exactly the declared 70560 bytes,
    // so the decoder was stopped at the limit and not before it.
    EXPECT_EQ(std::stoull(std::string(size_text.begin(), size_text.end())), target.size()) << "never more than declared";
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(no_temporaries());
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(DerivedDisc, ASleepingDecoderIsKilledAtTheTimeLimit)
{
    // Without the limit the build would wait 30 seconds. The bound of 20 seconds below tells a
    // killed decoder from one that ended by itself, with room for a slow machine.
    fake_decoder("printf partial > \"$7\"; sleep 30");
    mod_runtime_set_decoder_timeout_ms(1000);
    fs::path out;
    std::string err;
    ::testing::internal::CaptureStdout();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(out, err));
    ::testing::internal::GetCapturedStdout();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    // The limit is set in milliseconds and reported in seconds.
    EXPECT_EQ(err, "trusted xdelta3 decoder did not finish in 1 s");
    EXPECT_TRUE(no_temporaries());
}

// The commit's progress is asked while the decoder runs, under the step's
// label; a stop ends the decoder and what it started, and leaves no
// temporary behind.
TEST_F(DerivedDisc, AStopAskedWhileTheDecoderRunsEndsItAndLeavesNoTemporary)
{
    const fs::path pids = dir / "pids";
    // The script starts a child of its own, writes both process ids and waits. This lets the test
    // check that the child is ended too and not only the shell.
    fake_decoder("printf partial > \"$7\"; sleep 30 & echo $$ $! > '" + pids.string() + "'; wait");
    std::vector<std::string> labels;
    const ModProgressCallback stop_once_running = [&](float, const std::string& label) {
        labels.push_back(label);
        // True means go on. The stop is asked for only once the script has made its file, so the
        // decoder is known to be running.
        return !fs::exists(pids);
    };
    active_prepare_progress = &stop_once_running;
    fs::path out;
    std::string err;
    ::testing::internal::CaptureStdout();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(out, err));
    ::testing::internal::GetCapturedStdout();
    // The global points at a local object, so it must be cleared before this function returns. The
    // checks up to here are EXPECTs, which do not return early.
    active_prepare_progress = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_EQ(err, "Preparation canceled.");
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back(), "Building the modified disc\u2026");
    std::ifstream in(pids);
    long shell = 0, child = 0;
    ASSERT_TRUE(in >> shell >> child);
    EXPECT_TRUE(process_ended(static_cast<pid_t>(shell)));
    EXPECT_TRUE(process_ended(static_cast<pid_t>(child))) << "the decoder's own child is ended with it";
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(no_temporaries());
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(DerivedDisc, RefusalsBeforeTheDecoderRuns)
{
    fs::path out;
    std::string err;
    setenv("VANDROSEL_XDELTA3", (dir / "no-such-decoder").c_str(), 1);
    EXPECT_FALSE(run(out, err));
    EXPECT_EQ(err, "this mod needs the trusted xdelta3 decoder, but it is missing: " + (dir / "no-such-decoder").string());

    // The decoder is still missing, yet the checksum is what gets reported: the patch is checked
    // before the decoder is looked for.
    m->plan.derived_discs[0].patch_sha256 = std::string(64, '0');
    EXPECT_FALSE(run(out, err));
    EXPECT_EQ(err, "legacy: derived-disc patch checksum failed") << "a package without a name, by its id";
    // The plan holds its packages as const. The object itself was created non-const in SetUp, so
    // writing through the cast is defined.
    const_cast<ModPackage&>(*m->plan.packages[0]).name = "Legacy Disc";
    EXPECT_FALSE(run(out, err));
    EXPECT_EQ(err, "Legacy Disc: derived-disc patch checksum failed") << "by the name the Mods page shows";
    const_cast<ModPackage&>(*m->plan.packages[0]).name.clear();

    // A link planted in the package that leads outside it.
    disc_fixture::write_file(dir / "outside.vcdiff", disc_fixture::read_file(patch));
    // The link leads to a file with the same bytes. The recorded digest is still the wrong one, so
    // the message shows that the location is checked before the checksum.
    fs::remove(patch);
    fs::create_symlink(dir / "outside.vcdiff", patch);
    EXPECT_FALSE(run(out, err));
    EXPECT_EQ(err, "legacy: derived-disc patch is outside its package");

    m->plan.derived_discs.clear();
    out = "x";
    // A plan without a derived disc is a success with an empty path, not an error.
    EXPECT_TRUE(run(out, err));
    EXPECT_TRUE(out.empty());
}

// A program killed while its decoder writes: the decoder ends with it, its
// temporary stays until the next start sweeps it, and that start builds.
TEST_F(DerivedDisc, AKilledBuildLeavesNoDecoderAndTheNextStartSweepsItsTemporary)
{
    const fs::path pid_file = dir / "decoder.pid";
    // The id is written under another name and then moved into place, so the test never reads half
    // a number. exec keeps the process id, so the recorded one is that of the sleep itself.
    fake_decoder("printf partial > \"$7\"; echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() +
                 ".tmp' '" + pid_file.string() + "'; exec sleep 600");
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        fs::path out;
        std::string err;
        // _exit ends the forked copy without destructors or gtest's own exit work, so it cannot
        // clean up the folder its parent still uses.
        _exit(run(out, err) ? 0 : 1);
    }
    pid_t decoder = 0;
    // Waits up to 1000 * 10 ms, about 10 seconds, for the decoder to report itself.
    for (int i = 0; i < 1000 && decoder == 0; ++i) {
        std::ifstream in(pid_file);
        if (!(in >> decoder)) usleep(10000);
    }
    // SIGKILL cannot be caught, so the build gets no chance to remove its temporary or stop its
    // decoder.
    kill(program, SIGKILL);
    // The program is reaped before the next ASSERT can leave the test, so no zombie stays behind.
    ASSERT_EQ(waitpid(program, nullptr, 0), program);
    ASSERT_GT(decoder, 0) << "the decoder did not start";
    const bool ended = process_ended(decoder);
    EXPECT_TRUE(ended) << "the decoder outlived its program";
    // If the check failed, the sleep would otherwise go on for up to 10 minutes after the test.
    if (!ended) kill(decoder, SIGKILL);
    // The temporary's name ends in the id of the building program, not in that of the decoder.
    const fs::path temporary = root / "cache" / (m->plan.fingerprint + ".tmp." + std::to_string(program));
    EXPECT_EQ(disc_fixture::read_file(temporary), Bytes({'p', 'a', 'r', 't', 'i', 'a', 'l'}));

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(mod_runtime_sweep_derived_cache(root), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "vandrosel: removed " + temporary.string() + ", left by a derived-disc build that did not finish\n");
    EXPECT_TRUE(no_temporaries());
    // The folder is completely empty, so nothing else of the killed build is left either.
    EXPECT_TRUE(fs::is_empty(root / "cache"));
    unsetenv("VANDROSEL_XDELTA3");
    fs::path out;
    std::string err;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(run(out, err)) << err;
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(disc_fixture::read_file(out), target);
}

// The sweep goes by the marks: a temporary whose mark is free or was left
// by a killed program goes with its mark, one a running build holds stays, a
// link goes as a link, and nothing else of the cache is touched.
TEST(DerivedDiscSweep, RemovesOnlyWhatNoRunningBuildHolds)
{
    disc_fixture::TempDir dir;
    const fs::path root = dir / "mods", cache = root / "cache";
    // 64 characters, ".tmp." and a process id make up the name the sweep looks for.
    const auto name = [](char c, int pid) { return std::string(64, c) + ".tmp." + std::to_string(pid); };
    disc_fixture::write_text(dir / "outside", "mine");
    disc_fixture::write_text(cache / name('c', 41), "half");                      // never marked
    disc_fixture::write_text(cache / name('d', 42), "half");                      // a running build's
    disc_fixture::write_text(cache / name('e', 43), "half");
    disc_fixture::write_text(cache / (name('e', 43) + ".mark"), "pid 43\n");     // left by a killed build
    disc_fixture::write_text(cache / (name('f', 44) + ".mark"), "pid 44\n");     // killed before it wrote
    fs::create_symlink(dir / "outside", cache / name('a', 45));
    // Each of these misses the pattern in one way: a finished disc, its .ok file, a stem that is
    // no fingerprint, and a stem of 63 characters.
    for (const std::string& other : {std::string(64, 'b') + ".bin", std::string(64, 'b') + ".bin.ok",
                                     std::string("notes.tmp.1"), std::string(63, 'b') + ".tmp.46"})
        disc_fixture::write_text(cache / other, "keep");
    // A folder stays even though its name fits the pattern.
    fs::create_directories(cache / name('9', 47));
    PlatMark* running = nullptr;
    // This test process holds the mark itself. The 42 in the name is made up, so it is the held
    // mark that protects the file and not a live process with that number.
    ASSERT_EQ(plat_mark_take((cache / (name('d', 42) + ".mark")).c_str(), &running), PLAT_MARK_TAKEN);

    ::testing::internal::CaptureStdout();
    // Five entries go but the result is 3, which fits the temporaries c, e and the link a; the two
    // marks are not added.
    EXPECT_EQ(mod_runtime_sweep_derived_cache(root), 3);
    ::testing::internal::GetCapturedStdout();
    // symlink_status looks at the link itself. A check that followed links would take a dangling
    // link for a removed one.
    for (const std::string& gone : {name('c', 41), name('e', 43), name('e', 43) + ".mark", name('f', 44) + ".mark",
                                    name('a', 45)})
        EXPECT_FALSE(fs::exists(fs::symlink_status(cache / gone))) << gone;
    for (const std::string& kept : {name('d', 42), name('d', 42) + ".mark", std::string(64, 'b') + ".bin",
                                    std::string(64, 'b') + ".bin.ok", std::string("notes.tmp.1"),
                                    std::string(63, 'b') + ".tmp.46", name('9', 47)})
        EXPECT_TRUE(fs::exists(cache / kept)) << kept;
    // The link was removed without touching the file it led to.
    EXPECT_EQ(disc_fixture::read_file(dir / "outside"), Bytes({'m', 'i', 'n', 'e'}));
    plat_mark_release(running);
    // Releasing a mark also deletes its file, so a build that ends normally leaves no mark for a
    // later sweep.
    EXPECT_FALSE(fs::exists(cache / (name('d', 42) + ".mark")));
}

}  // namespace
