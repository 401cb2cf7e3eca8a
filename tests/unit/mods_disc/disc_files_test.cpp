// disc_files_test.cpp - the files of the effective disc on a genisoimage
// volume made raw: path forms, the three reads, their errors, a guard that
// fails during a read, the mounted-disc resolver and disc requests.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/iso_reader.h"
#include "disc_fixture.h"
#include "disc_test_support.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

using namespace disc_test;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// Backs the resolver below: an empty string is answered as a null pointer, which stands for no
// disc. The pointer comes from c_str(), so it holds only until g_mounted is next assigned.
std::string g_mounted;
const char* mounted_path() { return g_mounted.empty() ? nullptr : g_mounted.c_str(); }
int mounted_index() { return 2; }

// Each test gets its own folder with a freshly built image: the tree is packed to 2048-byte
// sectors, then expanded to raw ones, and the raw file becomes the record's disc.
class DiscFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(disc_fixture::have_genisoimage()) << "genisoimage is part of the set-up";
        // Must come before disc_path is set below, because fresh_record clears that path along
        // with the plan.
        m = &fresh_record();
        disc_fixture::write_game_tree(dir / "tree");
        ASSERT_EQ(disc_fixture::make_iso(dir / "tree", dir / "game.iso", "FILES"), "");
        image = dir / "game.bin";
        disc_fixture::write_file(image, disc_fixture::raw_from_cooked(disc_fixture::read_file(dir / "game.iso")));
        m->disc_path = image;
        // Read from the source tree rather than from the image, so it is an independent reference
        // for what the disc reads return.
        movie = disc_fixture::read_file(dir / "tree" / "DATA" / "MOVIE.STR");
    }
    // The record outlives the fixture object, so a resolver or provider set by one test is dropped
    // here.
    void TearDown() override { mod_runtime_clear_disc_services(true); }
    RuntimeMods* m = nullptr;
    disc_fixture::TempDir dir;
    fs::path image;
    Bytes movie;
};

TEST_F(DiscFiles, PathFormsFindTheSameRecord)
{
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(image.string()));
    uint32_t lba = 0, size = 0;
    bool is_dir = false;
    ASSERT_TRUE(find_effective_file(r, "DATA/MOVIE.STR", lba, size, is_dir));
    EXPECT_EQ(size, 10000u);
    EXPECT_FALSE(is_dir);
    for (const char* p : {"//data//movie.str/", "\\DATA\\movie.STR", "/Data/Movie.str"}) {
        SCOPED_TRACE(p);
        uint32_t l = 0, s = 0;
        // Starts as true so that the false expected below has to be written by the call.
        bool d = true;
        ASSERT_TRUE(find_effective_file(r, p, l, s, d));
        EXPECT_EQ(l, lba);
        EXPECT_EQ(s, size);
        EXPECT_FALSE(d);
    }
    ASSERT_TRUE(find_effective_file(r, "", lba, size, is_dir));
    EXPECT_TRUE(is_dir) << "an empty path is the root";
    EXPECT_TRUE(find_effective_file(r, "data/file0070.bin", lba, size, is_dir)) << "in the directory's second sector";
    EXPECT_FALSE(find_effective_file(r, "SYSTEM.CNF/X", lba, size, is_dir)) << "below a file";
    EXPECT_FALSE(find_effective_file(r, "DATA/NOPE.BIN", lba, size, is_dir));
}

TEST_F(DiscFiles, PlugInReadsSeeTheOverlaysAndCheckTheirBuffers)
{
    uint32_t lba = 0, size = 0;
    ASSERT_EQ(psx_mod_disc_file_extent("DATA/MOVIE.STR", &lba, &size), 1);
    EXPECT_EQ(size, 10000u);
    // Placed two bytes before the end of the file's first sector: file bytes 2046 and 2047 come
    // from that sector and byte 2048 from the next. The cast makes the multiplication 64 bits
    // wide.
    m->plan.overlays.push_back(overlay(ModPatchTarget::disc_user, uint64_t(lba) * 2048 + 2046, {0xA1, 0xA2, 0xA3}));
    rebuild_disc_indexes(*m);
    m->disc_patches_enabled = false;   // file reads apply the plan anyway

    uint32_t got = 7;
    // A null buffer with capacity 0 asks for the size alone; got starts at 7, so 10000 must have
    // been written by the call.
    EXPECT_EQ(psx_mod_read_disc_file("DATA/MOVIE.STR", nullptr, 0, &got), 1);
    EXPECT_EQ(got, 10000u);
    Bytes buf(10000);
    // One byte too few is refused outright, and got drops to 0 instead of reporting a partial
    // read.
    EXPECT_EQ(psx_mod_read_disc_file("DATA/MOVIE.STR", buf.data(), 9999, &got), 0);
    EXPECT_EQ(got, 0u);
    int beats = 0;
    // The hook is a lambda without captures, which cannot name the local counter but can use a
    // static pointer to it. The hook is removed before the counter goes out of scope.
    static int* s_beats;
    s_beats = &beats;
    mod_runtime_set_progress_hook([] { ++*s_beats; });
    ASSERT_EQ(psx_mod_read_disc_file("DATA/MOVIE.STR", buf.data(), 10000, &got), 1);
    mod_runtime_set_progress_hook(nullptr);
    EXPECT_EQ(beats, 2) << "before the first sector and after the last";
    Bytes want = movie;
    want[2046] = 0xA1, want[2047] = 0xA2, want[2048] = 0xA3;
    EXPECT_EQ(buf, want);
    EXPECT_EQ(psx_mod_read_disc_file("DATA", nullptr, 0, &got), 0) << "a directory";
    EXPECT_EQ(psx_mod_read_disc_file("", nullptr, 0, &got), 0);
    EXPECT_EQ(psx_mod_disc_file_extent("DATA/MOVIE.STR", nullptr, &size), 0);
}

TEST_F(DiscFiles, AGuardFailingDuringAReadFailsIt)
{
    uint32_t lba = 0, size = 0;
    ASSERT_EQ(psx_mod_disc_file_extent("DATA/MOVIE.STR", &lba, &size), 1);
    // Guards file byte 2048, the first byte of the file's second sector, so the read has already
    // passed one good sector when the mismatch turns up.
    m->plan.writes.push_back(write(ModPatchTarget::disc_user, uint64_t(lba + 1) * 2048, {0x00}, {0x01}));
    rebuild_disc_indexes(*m);
    Bytes buf(10000);
    uint32_t got = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_read_disc_file("DATA/MOVIE.STR", buf.data(), 10000, &got), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("rejected at LBA"), std::string::npos);
    EXPECT_TRUE(m->disc_plan_rejected);
}

TEST_F(DiscFiles, TheFiveMessagesOfAWholeFileRead)
{
    Bytes bytes;
    uint32_t lba = 0, size = 0;
    std::string err;
    // A limit of 0 means no limit: this 10000-byte file is read here, while a limit of 9999
    // refuses it below.
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("DATA/MOVIE.STR", 0, bytes, lba, size, &err));
    EXPECT_EQ(size, 10000u);
    // Whole sectors come back: 10000 bytes need five, so bytes holds 10240 while size keeps the
    // exact length. Only the first 10000 are compared.
    EXPECT_EQ(bytes.size(), 5u * 2048);
    EXPECT_EQ(0, std::memcmp(bytes.data(), movie.data(), movie.size()));

    // A copy cut after the file's first sector.
    const fs::path cut = dir / "cut.bin";
    Bytes whole = disc_fixture::read_file(image);
    // Keeps raw sectors 0 to lba, so the first one that cannot be read is lba + 1, the number the
    // message must name.
    whole.resize(size_t(lba + 1) * 2352);
    disc_fixture::write_file(cut, whole);
    // The messages are built here, while lba still holds the file's start; the loop passes lba as
    // an output again.
    const struct { const char* why; std::string mounted; const char* path; uint32_t max; std::string message; } cases[] = {
        {"resolver answers nothing", "", "DATA/MOVIE.STR", 0, "no disc mounted"},
        {"image missing", (dir / "gone.bin").string(), "DATA/MOVIE.STR", 0, "cannot open disc"},
        {"no such file", image.string(), "DATA/NONE", 0, "not found on the disc"},
        {"a directory", image.string(), "DATA", 0, "not found on the disc"},
        {"over the caller's limit", image.string(), "DATA/MOVIE.STR", 9999, "unsupported size 10000"},
        {"sector past the image", cut.string(), "DATA/MOVIE.STR", 0, "unreadable sector " + std::to_string(lba + 1)},
    };
    // The read above worked through disc_path with no resolver set. Once one is set its answer
    // counts, so an empty answer means no disc although disc_path is still filled.
    mod_runtime_set_mounted_disc_resolver(mounted_path, mounted_index);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_mounted = c.mounted;
        // Three stale bytes, so an empty vector afterwards shows that a failure clears the output.
        bytes.assign(3, 1);
        EXPECT_FALSE(mod_runtime_read_disc_file_sectors(c.path, c.max, bytes, lba, size, &err));
        EXPECT_EQ(err, std::string(c.path) + ": " + c.message);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(psx_mod_mounted_disc(), 2);
}

TEST_F(DiscFiles, TheMountedPlayerImageStandsForTheDerivedDisc)
{
    const fs::path derived = dir / "derived.bin";
    fs::copy_file(image, derived);
    m->effective_disc_path = derived;
    mod_runtime_set_mounted_disc_resolver(mounted_path, mounted_index);
    // Spelled differently from disc_path but naming the same file, so a plain text comparison of
    // the two paths would miss the match.
    g_mounted = (dir / "." / "game.bin").string();
    EXPECT_EQ(mounted_disc_path(*m), derived);
    g_mounted = (dir / "other.bin").string();
    // A different image is answered as mounted, even though no such file was created.
    EXPECT_EQ(mounted_disc_path(*m), dir / "other.bin");
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    EXPECT_EQ(mounted_disc_path(*m), derived);
    EXPECT_EQ(psx_mod_mounted_disc(), 0);
}

// Leaves clear marks, flag 1 and result 2, so the zeros expected before the game starts show that
// its answer did not get through.
int request_disc(int* flag)
{
    *flag = 1;
    return 2;
}

TEST_F(DiscFiles, DiscRequestsWaitForTheGameAndAnActivation)
{
    EXPECT_EQ(psx_mod_set_disc_request_provider(request_disc), 0) << "outside an activation callback";
    begin_activation(*m);
    ASSERT_EQ(psx_mod_set_disc_request_provider(request_disc), 1);
    // Closes the window that begin_activation opened; the provider set inside it stays registered.
    m->activating_plugins = false;
    m->current_plugin = nullptr;
    int flag = 5;
    EXPECT_EQ(mod_runtime_disc_request(&flag), 0) << "the game has not started";
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(mod_runtime_disc_request(nullptr), 0);
    // Removing the provider is accepted outside an activation, unlike setting one.
    EXPECT_EQ(psx_mod_set_disc_request_provider(nullptr), 1);
}

}  // namespace
