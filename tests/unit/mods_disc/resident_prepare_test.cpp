// resident_prepare_test.cpp - psx_resident_prepare over a genisoimage volume
// mounted through the mounted-disc callbacks: spec checks, the cache folder
// and file name, prepared then verified, stock checks, derive failures,
// pruning and the cache key; and the status text parsed back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/psx_sha256.h"
#include "disc_fixture.h"
#include "disc_test_support.h"
#include "mods/mod_resident.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

using namespace disc_test;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// Read by mounted_path at each call, so changing it swaps the mounted image without a new
// resolver. It has static storage, so the returned c_str() outlives the call.
std::string g_mounted;
const char* mounted_path() { return g_mounted.empty() ? nullptr : g_mounted.c_str(); }
int mounted_index() { return 1; }

// A name that is not in the snapshot reads as 0, as does one past the first 128 slots. Counters
// keep their values between tests, so callers take a reading first and check for that value plus
// one.
uint64_t counter(const char* name)
{
    const char* names[128];
    uint64_t values[128], last[128], overflow = 0;
    const int n = psx_mod_counters_snapshot(names, values, last, 128, &overflow);
    for (int i = 0; i < n && i < 128; i++)
        if (std::string(names[i]) == name) return values[i];
    return 0;
}

// Writes two lower-case hex digits per byte. The three-character buffer holds the two digits and
// the terminator that snprintf adds.
std::string hex_sha(const Bytes& b)
{
    const PSXResidentDigest d = resident::sha(b.data(), b.size());
    std::string out;
    char two[3];
    for (uint8_t x : d) std::snprintf(two, sizeof two, "%02x", x), out += two;
    return out;
}

// Returns a pointer to the record itself, not a copy. A test can hold it over a second prepare of
// the same title and format and watch the state change.
const resident::StatusRec* record_of(const char* title, const char* format)
{
    for (const auto& r : resident::status_records())
        if (r->title == title && r->format == format) return r.get();
    return nullptr;
}

int g_derive_mode = 0;   // 0 emits one blob per file, 1 fails silently, 2 names file 1 from file 0
// Mode 0 emits the first half of the bytes it is given, under kind 9 and a tag starting 1, 2, 3,
// so a test can tell whether length counts the sector padding. Mode 2 answers for file 0 with a
// blob that claims file 1.
int derive(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes, uint32_t length, uint32_t, void*)
{
    if (g_derive_mode == 1) return 0;
    if (g_derive_mode == 2) return psx_resident_emit(sink, file + 1, 1, nullptr, bytes, 4);
    const uint8_t tag[16] = {1, 2, 3};
    return psx_resident_emit(sink, file, 9, tag, bytes, length / 2);
}

// Builds a volume with a 100-byte and a 5000-byte file, mounts it, points the cache folders into
// the temporary directory and fills a valid spec that each test then alters.
class ResidentPrepare : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(disc_fixture::have_genisoimage()) << "genisoimage is part of the set-up";
        m = &fresh_record();
        small.assign(100, 0);
        // The pattern changes from byte to byte and wraps at 256: i = 84 gives 253 and i = 85
        // gives 0.
        for (size_t i = 0; i < small.size(); i++) small[i] = static_cast<uint8_t>(i * 3 + 1);
        big.assign(5000, 0x42);
        disc_fixture::write_file(dir / "tree" / "A" / "SMALL.BIN", small);
        disc_fixture::write_file(dir / "tree" / "A" / "BIG.BIN", big);
        ASSERT_EQ(disc_fixture::make_iso(dir / "tree", dir / "game.iso", "RES"), "");
        image = dir / "game.bin";
        disc_fixture::write_file(image, disc_fixture::raw_from_cooked(disc_fixture::read_file(dir / "game.iso")));
        g_mounted = image.string();
        mod_runtime_set_mounted_disc_resolver(mounted_path, mounted_index);
        cache = dir / "cache";
        setenv("PSX_RESIDENT_CACHE", cache.c_str(), 1);
        // The fallback folder is redirected too, so a test that unsets the override still writes
        // inside the temporary directory.
        setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
        g_derive_mode = 0;
        // The expected digest covers the whole 2048-byte sector, so the 100 file bytes are
        // followed by 1948 zero bytes before hashing.
        Bytes sector = small;
        sector.resize(2048, 0);
        small_sha = hex_sha(sector);
        // Only a pointer into small_sha is stored. Changing that string while this entry is in use
        // would change the digest or leave the pointer dangling.
        files[0] = PSXResidentFile{"A/SMALL.BIN", 100, small_sha.c_str()};
        files[1] = PSXResidentFile{"A/BIG.BIN", 0, nullptr};
        spec.struct_size = sizeof spec;
        spec.title = "A";
        spec.format = "iso_a";
        spec.files = files;
        spec.file_count = 2;
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so both variables must go before another
        // test reads them.
        unsetenv("PSX_RESIDENT_CACHE");
        unsetenv("LOCALAPPDATA");
        mod_runtime_clear_disc_services(true);
    }
    std::vector<fs::path> packs(const fs::path& folder)
    {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
        return out;
    }
    RuntimeMods* m = nullptr;
    disc_fixture::TempDir dir;
    fs::path image, cache;
    Bytes small, big;
    std::string small_sha;
    PSXResidentFile files[2];
    // Value-initialised, so strict, keep, max_file_bytes and derive start as zero or null until a
    // test sets them.
    PSXResidentSpec spec{};
};

}  // namespace

TEST_F(ResidentPrepare, InvalidSpecsCreateNoRecord)
{
    // Each row breaks one field and leaves the others acceptable, so a refusal can only come from
    // the field named in why.
    const struct { const char* why; uint32_t size; const char* title; const char* format; uint32_t strict; } cases[] = {
        {"71-byte spec", 71, "B", "f", 0},  {"dotted title", sizeof(PSXResidentSpec), "B.x", "f", 0},
        {"strict 2", sizeof(PSXResidentSpec), "B", "f", 2}, {"format with a slash", sizeof(PSXResidentSpec), "B", "f/g", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Read again for each row, so every refusal has to add exactly one by itself.
        const uint64_t before = counter("resident.invalid_spec");
        PSXResidentSpec s = spec;
        s.struct_size = c.size, s.title = c.title, s.format = c.format, s.strict = c.strict;
        EXPECT_EQ(psx_resident_prepare(&s), nullptr);
        EXPECT_EQ(counter("resident.invalid_spec"), before + 1);
        // A refused spec leaves no record behind, unlike a build that fails later, which leaves
        // one in state "failed". Title "B" is used only in this test, so no other test's record
        // can match.
        EXPECT_EQ(record_of(c.title, c.format), nullptr);
    }
    EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
}

TEST_F(ResidentPrepare, PreparedThenVerifiedFromTheNamedCacheFile)
{
    spec.derive = derive;
    const uint64_t prepared = counter("resident.prepared"), verified = counter("resident.verified");
    PSXResidentPack* first = psx_resident_prepare(&spec);
    ASSERT_NE(first, nullptr);
    const resident::StatusRec* rec = record_of("A", "iso_a");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->state, "prepared") << rec->error;
    EXPECT_EQ(counter("resident.prepared"), prepared + 1);
    const fs::path path = rec->path;
    // With the override set, the folder is the cache root plus the title, with nothing between or
    // below.
    EXPECT_EQ(path.parent_path(), cache / "A");
    const std::string name = path.filename().string();
    EXPECT_EQ(name.substr(0, 6), "iso_a-");
    // Six characters of "iso_a-", 32 of key and five of ".pack" make 43.
    EXPECT_EQ(name.size(), 6 + 32 + 5u);
    EXPECT_EQ(name.substr(38), ".pack");
    // Searching from 6 and stopping at 38 shows that positions 6 to 37 are all lower-case hex
    // digits and that the dot is the first character that is not.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 6), 38u);
    EXPECT_TRUE(fs::exists(path));

    EXPECT_EQ(psx_resident_file_count(first), 2u);
    EXPECT_EQ(psx_resident_file_stock(first, 0), 1u) << "the whole sector's SHA-256 matches";
    EXPECT_EQ(psx_resident_file_stock(first, 1), 0u) << "no expected digest: never stock";
    // The file without an expected digest counts as modified, so one stock file and one modified
    // file add up to the two in the spec.
    EXPECT_EQ(psx_resident_modified_files(first), 1u);
    uint32_t size = 0, padded = 0;
    const uint8_t* bytes = psx_resident_file(first, 1, &size, &padded);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 5000u);
    // 5000 bytes need three sectors of 2048, which is 6144.
    EXPECT_EQ(padded, 6144u);
    EXPECT_EQ(Bytes(bytes, bytes + 5000), big);
    ASSERT_EQ(psx_resident_derived_count(first), 2u);
    uint32_t file = 9, kind = 0, blob = 0;
    uint8_t tag[16] = {};
    const uint8_t* d = psx_resident_derived(first, 1, &file, &kind, tag, &blob);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(kind, 9u);
    EXPECT_EQ(tag[2], 3);
    // Half of 6144, not of 5000: derive receives the padded length.
    EXPECT_EQ(blob, 3072u);
    uint32_t at = 0;
    // Two sectors into BIG.BIN is byte 4096, and the 2048 bytes asked for end exactly at the
    // padded size of 6144. The index written to at is that of the file in the spec.
    EXPECT_EQ(psx_resident_find_lba(first, psx_resident_file_lba(first, 1) + 2, 2048, &at), bytes + 4096);
    EXPECT_EQ(at, 1u);

    // The second prepare frees the first pack before it loads the cache file.
    PSXResidentPack* second = psx_resident_prepare(&spec);
    ASSERT_NE(second, nullptr);
    // From here first, bytes and d point into a freed pack and must not be used. The record lives
    // on, so rec shows the new state.
    EXPECT_EQ(rec->state, "verified");
    EXPECT_EQ(counter("resident.verified"), verified + 1);
    EXPECT_EQ(counter("resident.prepared"), prepared + 1);
    // The derived blobs are there after a load from the cache file as well.
    EXPECT_EQ(psx_resident_derived_count(second), 2u);

    std::vector<char> text(1 << 16);
    ASSERT_EQ(psx_resident_status_json(text.data(), static_cast<uint32_t>(text.size())), 1);
    const std::string json = text.data();
    // Searched for as a fragment because other tests may have left records in the same text. It
    // also pins the field order. The path is inserted as it is, so it must hold no character that
    // JSON escapes.
    EXPECT_NE(json.find("{\"title\":\"A\",\"format\":\"iso_a\",\"state\":\"verified\",\"error\":\"\",\"path\":\"" +
                        path.string() + "\",\"files\":2,\"modified\":1,\"derived\":2,\"blobs\":"),
              std::string::npos)
        << json;
}

TEST_F(ResidentPrepare, LocalApplicationDataAndNoCacheDirectory)
{
    unsetenv("PSX_RESIDENT_CACHE");
    // A format of its own gives each case its own record, so a state left by an earlier case
    // cannot satisfy the check.
    spec.format = "local_a";
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    const resident::StatusRec* rec = record_of("A", "local_a");
    EXPECT_EQ(fs::path(rec->path).parent_path(), dir / "local" / "A" / "seamless");
    EXPECT_EQ(rec->state, "prepared");

    // Nothing to name the folder by: memory only.
    const char* home = std::getenv("HOME");
    // Copied before unsetenv, which may invalidate the pointer that getenv returned.
    const std::string saved_home = home != nullptr ? home : "";
    unsetenv("LOCALAPPDATA");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    const uint64_t failed = counter("resident.cache_write_failed");
    spec.format = "none_a";
    EXPECT_NE(psx_resident_prepare(&spec), nullptr);
    // Put back before the remaining checks. The prepare above uses EXPECT and not ASSERT, so a
    // failure there cannot skip this line.
    if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
    rec = record_of("A", "none_a");
    EXPECT_EQ(rec->state, "prepared (memory only: no cache directory)");
    EXPECT_EQ(rec->path, "");
    // The caller still gets a pack, but having nowhere to store it is counted as a failed cache
    // write.
    EXPECT_EQ(counter("resident.cache_write_failed"), failed + 1);

    m->plan.fingerprint.clear();   // no committed plan: no cache at all
    spec.format = "noplan";
    EXPECT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(record_of("A", "noplan")->state, "prepared (uncached: no mod plan)");
}

TEST_F(ResidentPrepare, StockChecksAndBuildFailures)
{
    spec.format = "stock";
    // Same digest in the other letter case. The comparison is exact, so it counts as a mismatch:
    // tolerated without strict, a failure with it.
    std::string upper = small_sha;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string first_100 = hex_sha(small);
    const struct {
        const char* why;
        std::string sha;
        uint32_t strict;
        // -1 means that no derive callback is set at all; the other values go to g_derive_mode.
        int derive_mode;
        bool ok;
        std::string error;
    } cases[] = {
        {"upper-case digest, not strict", upper, 0, -1, true, ""},
        {"upper-case digest, strict", upper, 1, -1, false, "A/SMALL.BIN: differs from the original disc"},
        {"digest of the 100 bytes alone", first_100, 1, -1, false, "A/SMALL.BIN: differs from the original disc"},
        {"derive returns 0", small_sha, 0, 1, false, "A/SMALL.BIN: derive failed"},
        {"derive names another file", small_sha, 0, 2, false, "A/SMALL.BIN: derived blob names another file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Points into cases, which lives to the end of the test, so the prepare after the loop can
        // still read it.
        files[0].sha256 = c.sha.c_str();
        spec.strict = c.strict;
        spec.derive = c.derive_mode < 0 ? nullptr : derive;
        g_derive_mode = c.derive_mode;
        const uint64_t failed = counter("resident.prepare_failed");
        PSXResidentPack* p = psx_resident_prepare(&spec);
        const resident::StatusRec* rec = record_of("A", "stock");
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(p != nullptr, c.ok);
        if (c.ok) {
            // Without strict a differing file is accepted and only marked as not stock.
            EXPECT_EQ(psx_resident_file_stock(p, 0), 0u);
            continue;
        }
        EXPECT_EQ(rec->state, "failed");
        EXPECT_EQ(rec->error, c.error);
        // The first row succeeds and leaves a pack in this same record, so the failing rows also
        // show that the earlier pack is dropped.
        EXPECT_EQ(rec->pack, nullptr);
        EXPECT_EQ(counter("resident.prepare_failed"), failed + 1);
    }
    // strict is 0 after the last row and derive is cleared, so a missing file fails the build by
    // itself, whatever the stock setting.
    files[0].path = "A/NONE.BIN";
    spec.derive = nullptr;
    EXPECT_EQ(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(record_of("A", "stock")->error, "A/NONE.BIN: not found on the disc");
}

TEST_F(ResidentPrepare, KeepPrunesTheOldestOfItsFormatOnly)
{
    const fs::path folder = cache / "A";
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    // The files are 10, 9, 8 and 7 hours old, which makes old3 the newest of the four.
    for (int i = 0; i < 4; i++) {
        const fs::path p = folder / ("iso_a-old" + std::to_string(i) + ".pack");
        disc_fixture::write_file(p, Bytes{1});
        fs::last_write_time(p, now - std::chrono::hours(10 - i));   // old0 is the oldest
    }
    disc_fixture::write_file(folder / "other-x.pack", Bytes{1});
    // Starts with the format's name but has no dash after it, so matching on "iso_a" alone would
    // wrongly prune it.
    disc_fixture::write_file(folder / "iso_a_x.pack", Bytes{1});
    // One older pack survives besides the one just written: old3 and the new file stay, old0 to
    // old2 go.
    spec.keep = 1;
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_FALSE(fs::exists(folder / "iso_a-old0.pack"));
    EXPECT_FALSE(fs::exists(folder / "iso_a-old1.pack"));
    EXPECT_FALSE(fs::exists(folder / "iso_a-old2.pack"));
    EXPECT_TRUE(fs::exists(folder / "iso_a-old3.pack"));
    EXPECT_TRUE(fs::exists(folder / "other-x.pack"));
    EXPECT_TRUE(fs::exists(folder / "iso_a_x.pack"));
    EXPECT_TRUE(fs::exists(record_of("A", "iso_a")->path));
}

TEST_F(ResidentPrepare, TheSizeLimitTextIsPartOfTheKeyAndARejectedCacheIsRebuilt)
{
    spec.format = "limit";
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    // Copied as a string because the next prepare of this format rewrites the path in the record.
    const std::string zero = record_of("A", "limit")->path;
    spec.max_file_bytes = 737280000;
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    const std::string full = record_of("A", "limit")->path;
    EXPECT_NE(zero, full) << "\"0\" and \"737280000\" key differently";
    // "prepared" rather than "verified" shows that the pack stored under the first limit was not
    // reused.
    EXPECT_EQ(record_of("A", "limit")->state, "prepared");

    // A damaged cache file is rejected, rebuilt and replaced.
    Bytes bytes = disc_fixture::read_file(full);
    // Flips one bit and keeps the length, so a check of the file size alone would not notice the
    // damage.
    bytes.back() ^= 1;
    disc_fixture::write_file(full, bytes);
    const uint64_t rejected = counter("resident.cache_rejected");
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(record_of("A", "limit")->state, "prepared");
    EXPECT_EQ(counter("resident.cache_rejected"), rejected + 1);
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    // Loading succeeds now, which shows that the rebuild overwrote the damaged file on disk and
    // did not just return a pack from memory.
    EXPECT_EQ(record_of("A", "limit")->state, "verified");
}
