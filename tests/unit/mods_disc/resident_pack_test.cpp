// resident_pack_test.cpp - the resident pack's blob store, its cache file
// (round trip, every corruption refused, failed publishes), the pack queries,
// the event ring and the two JSON texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "mods/mod_resident.h"
#include "psx_mod_api.h"

using namespace VandroselV4;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// A digest of one repeated byte, enough to tell a matching key from another one.
PSXResidentDigest key_of(uint8_t b)
{
    PSXResidentDigest k{};
    k.fill(b);
    return k;
}

// Three files (1 byte at 100, 4096 bytes at 200, 1 byte again at 100 sharing
// the first's sector) and one derived blob.
struct Built {
    // The sink points at the pack in the same object, so a copied Built would still add its blobs
    // to the original's pack. Tests that need a variant copy only the pack.
    PSXResidentPack pack;
    PSXResidentSink sink;
    Built()
    {
        sink.pack = &pack;
        sink.file_count = 3;
        const Bytes one(2048, 0), big(4096, 7);
        Bytes a = one;
        a[0] = 1;
        const uint32_t b0 = resident::add_blob(sink, a.data(), 2048);
        const uint32_t b1 = resident::add_blob(sink, big.data(), 4096);
        // The fields are start sector, size in bytes, size padded to whole sectors, stock flag and
        // blob index. The 1-byte file thus takes 2048 bytes, and the second file, with flag 0, is
        // the one counted as modified.
        pack.files.push_back({100, 1, 2048, 1, b0});
        pack.files.push_back({200, 4096, 4096, 0, b1});
        pack.files.push_back({100, 1, 2048, 1, b0});
        const uint8_t derived[5] = {9, 8, 7, 6, 5};
        PSXResidentPack::DerivedRec d;
        d.file = 1, d.kind = 3, d.tag[0] = 0xAA, d.blob = resident::add_blob(sink, derived, 5);
        pack.derived.push_back(d);
        // Runs after the last file is added, since it derives by_lba and the modified count from
        // the file list.
        resident::index_lba(pack);
    }
};

// Both packs must hold at least one derived record, because the last line reads derived[0]. Only
// the tag's first byte and the kind are compared there.
bool same(const PSXResidentPack& a, const PSXResidentPack& b)
{
    if (a.data != b.data || a.files.size() != b.files.size() || a.derived.size() != b.derived.size() ||
        a.blobs.size() != b.blobs.size() || a.by_lba != b.by_lba || a.modified != b.modified)
        return false;
    for (size_t i = 0; i < a.files.size(); i++)
        if (std::memcmp(&a.files[i], &b.files[i], sizeof a.files[i]) != 0) return false;
    for (size_t i = 0; i < a.blobs.size(); i++)
        if (a.blobs[i].offset != b.blobs[i].offset || a.blobs[i].size != b.blobs[i].size ||
            a.blobs[i].sha256 != b.blobs[i].sha256)
            return false;
    return a.derived[0].tag[0] == b.derived[0].tag[0] && a.derived[0].kind == b.derived[0].kind;
}

}  // namespace

TEST(ResidentBlobs, DeduplicatedAlignedAndEmpty)
{
    PSXResidentPack pack;
    PSXResidentSink sink;
    sink.pack = &pack;
    const uint8_t five[5] = {1, 2, 3, 4, 5}, three[3] = {6, 7, 8};
    EXPECT_EQ(resident::add_blob(sink, five, 5), 0u);
    EXPECT_EQ(resident::add_blob(sink, three, 3), 1u);
    // Blobs start on 16-byte boundaries: the first ends at 5, so the second starts at 16 and ends
    // at 19, and the gap is filled with zeros.
    EXPECT_EQ(pack.blobs[1].offset, 16u);
    EXPECT_EQ(pack.data.size(), 19u);
    for (int i = 5; i < 16; i++) EXPECT_EQ(pack.data[i], 0) << i;
    EXPECT_EQ(resident::add_blob(sink, five, 5), 0u) << "same bytes, same blob";
    EXPECT_EQ(pack.data.size(), 19u);
    const uint32_t empty = resident::add_blob(sink, nullptr, 0);
    // An empty blob is aligned too, so 19 rounds up to 32. It still gets its own entry, with the
    // digest of zero bytes.
    EXPECT_EQ(pack.blobs[empty].offset, 32u);
    EXPECT_EQ(pack.blobs[empty].size, 0u);
    EXPECT_EQ(pack.blobs[empty].sha256, resident::sha(nullptr, 0));
    // With length 0 the pointer does not matter: one past the end of an array finds the same blob
    // as null did.
    EXPECT_EQ(resident::add_blob(sink, three + 3, 0), empty);
}

TEST(ResidentBlobs, EqualStartSectorsKeepTheirOrder)
{
    Built b;
    // by_lba holds file indexes ordered by start sector. Files 0 and 2 both start at 100 and stay
    // in that order, ahead of file 1 at 200.
    EXPECT_EQ(b.pack.by_lba, (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ(b.pack.modified, 1u);
}

TEST(ResidentFile, RoundTripAndEveryCorruptionRefused)
{
    disc_fixture::TempDir dir;
    Built b;
    // The folder "c" does not exist yet; publish has to create it.
    const fs::path path = dir / "c" / "iso_a-0.pack";
    resident::publish(path, b.pack, key_of(1));
    auto back = resident::load(path, key_of(1), 3);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(same(*back, b.pack));
    const Bytes good = disc_fixture::read_file(path);
    // A 64-byte header, 20 bytes for each of three files, 28 for the derived record and 48 for
    // each of three blobs: 296 in all. The 32-byte index digest follows, then the blob data.
    const size_t records = 64 + 20 * 3 + 28 + 48 * 3;
    EXPECT_EQ(good.size(), records + 32 + b.pack.data.size());

    const struct {
        const char* why;
        // The value -1 leaves the file intact, so that only the key or the file count asked for
        // differs.
        int edit;          // 0 append, 1 cut, 2 flip a byte, 3 version 2
        // An offset from the start of the file: 64 + 5 is inside the first file record, records +
        // 1 inside the index digest, and records + 32 + 100 is byte 100 of the blob data.
        size_t at;
        uint32_t files;
        uint8_t key;
    } cases[] = {
        {"one byte appended", 0, 0, 3, 1},
        {"one byte cut", 1, 0, 3, 1},
        {"a record byte", 2, 64 + 5, 3, 1},
        {"a data byte", 2, records + 32 + 100, 3, 1},
        {"the index digest", 2, records + 1, 3, 1},
        {"version 2", 3, 0, 3, 1},
        {"another file count", -1, 0, 4, 1},
        {"another key", -1, 0, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes bad = good;
        if (c.edit == 0) bad.push_back(0);
        if (c.edit == 1) bad.pop_back();
        if (c.edit == 2) bad[c.at] ^= 0x40;
        if (c.edit == 3) bad[8] = 2;
        disc_fixture::write_file(dir / "bad.pack", bad);
        EXPECT_EQ(resident::load(dir / "bad.pack", key_of(c.key), c.files), nullptr);
    }
    // A missing file is answered with null like a damaged one, not with an exception.
    EXPECT_EQ(resident::load(dir / "missing.pack", key_of(1), 3), nullptr);
}

TEST(ResidentFile, NoDerivedRecordsAndBrokenReferences)
{
    disc_fixture::TempDir dir;
    Built b;
    // The derived bytes stay behind as a blob that no record refers to, and the pack must still
    // load.
    b.pack.derived.clear();
    resident::publish(dir / "p.pack", b.pack, key_of(1));
    const Bytes good = disc_fixture::read_file(dir / "p.pack");
    EXPECT_EQ(good[16], 0) << "D = 0";
    ASSERT_NE(resident::load(dir / "p.pack", key_of(1), 3), nullptr);

    // A file record pointing past the blobs, with the index digest made right
    // again: refused by the reference check, not the digest.
    PSXResidentPack broken = b.pack;
    broken.files[1].blob = 7;
    resident::publish(dir / "q.pack", broken, key_of(1));
    EXPECT_EQ(resident::load(dir / "q.pack", key_of(1), 3), nullptr);
    broken = b.pack;
    // Still a whole number of sectors and large enough for the file, so what is wrong is the
    // disagreement with the blob's 4096 bytes.
    broken.files[1].padded_size = 6144;   // not its blob's size
    resident::publish(dir / "q.pack", broken, key_of(1));
    EXPECT_EQ(resident::load(dir / "q.pack", key_of(1), 3), nullptr);
}

TEST(ResidentFile, FailedPublishLeavesTheOldFileAndNoTemporary)
{
    disc_fixture::TempDir dir;
    Built b;
    const fs::path path = dir / "p.pack";
    resident::publish(path, b.pack, key_of(1));
    const Bytes old = disc_fixture::read_file(path);
    // The temporary's name taken by a folder: the open fails.
    const fs::path tmp = dir / ("p.pack." + std::to_string(getpid()) + ".tmp");
    // The inner folder keeps the blocking one non-empty, so a plain remove cannot delete it.
    fs::create_directories(tmp / "x");
    // One byte longer than the published pack, so a replaced target would differ from the old
    // bytes.
    PSXResidentPack other = b.pack;
    other.data.push_back(1);
    try {
        resident::publish(path, other, key_of(1));
        ADD_FAILURE() << "publish succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + tmp.string());
    }
    EXPECT_EQ(disc_fixture::read_file(path), old);
    // The test's own folder ends in ".tmp" and would trip the scan at the end.
    fs::remove_all(tmp);
    // A folder that cannot be made: the file-system library's own exception.
    disc_fixture::write_file(dir / "plain", Bytes{1});
    // "plain" is a regular file, so no folder can be created below it.
    EXPECT_THROW(resident::publish(dir / "plain" / "sub" / "p.pack", b.pack, key_of(1)), fs::filesystem_error);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

//---- queries ------------------------------------------------------------------------------------------

TEST(ResidentQuery, SectorLookupAnswersOneFileOnly)
{
    PSXResidentPack pack;
    PSXResidentSink sink;
    sink.pack = &pack;
    Bytes a(3 * 2048), c(2048, 0x55);
    // Each sector is filled with its own number, from 1 to 3.
    for (size_t i = 0; i < a.size(); i++) a[i] = static_cast<uint8_t>(i / 2048 + 1);
    pack.files.push_back({100, 3 * 2048, 3 * 2048, 1, resident::add_blob(sink, a.data(), 6144)});
    pack.files.push_back({200, 2048, 2048, 0, resident::add_blob(sink, c.data(), 2048)});
    resident::index_lba(pack);
    const uint8_t* base = psx_resident_file(&pack, 0, nullptr, nullptr);
    // Sector 102 is two sectors into the first file, offset 4096. Asking for 2048 bytes ends
    // exactly at its 6144 bytes, and 2049 goes one past. Sector 103 is the first one after the
    // file.
    const struct { const char* why; uint32_t lba, bytes; int file; size_t offset; } cases[] = {
        {"inside the first", 102, 2048, 0, 4096},  {"past its end by one byte", 102, 2049, -1, 0},
        {"between the two", 103, 1, -1, 0},       {"before every file", 99, 1, -1, 0},
        {"the second's start", 200, 2048, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        uint32_t file = 99;
        const uint8_t* p = psx_resident_find_lba(&pack, c.lba, c.bytes, &file);
        if (c.file < 0) {
            EXPECT_EQ(p, nullptr);
            // A failed lookup leaves the caller's file index as it was.
            EXPECT_EQ(file, 99u);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(file, static_cast<uint32_t>(c.file));
        const uint8_t* start = c.file == 0 ? base : psx_resident_file(&pack, 1, nullptr, nullptr);
        // Compares addresses, not contents: the answer must point into the same bytes that
        // psx_resident_file returns.
        EXPECT_EQ(p, start + c.offset);
    }
    EXPECT_EQ(psx_resident_find_lba(nullptr, 100, 1, nullptr), nullptr);
    uint32_t size = 0, padded = 0;
    // Index 2 is one past the last file; it is answered with null.
    EXPECT_EQ(psx_resident_file(&pack, 2, &size, &padded), nullptr);
    EXPECT_EQ(psx_resident_file_count(&pack), 2u);
    EXPECT_EQ(psx_resident_file_lba(&pack, 1), 200u);
    EXPECT_EQ(psx_resident_file_stock(&pack, 0), 1u);
    EXPECT_EQ(psx_resident_modified_files(&pack), 1u);
    EXPECT_EQ(psx_resident_file_count(nullptr), 0u);
    EXPECT_EQ(psx_resident_derived(&pack, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(ResidentQuery, EventRingAndItsText)
{
    // The ring is process-wide and only grows: read totals relative to now.
    std::vector<char> buf(4 << 20);
    // A limit of 0 entries still yields the total, which is all that is needed here.
    ASSERT_EQ(psx_resident_events_json(buf.data(), static_cast<uint32_t>(buf.size()), 0, ~0ull, 0), 1);
    const std::string head = std::string(buf.data()).substr(0, std::string(buf.data()).find(",\"capacity\""));
    // Takes the number after the first colon. Sequence numbers count from 0, so this total is also
    // the number the next event gets.
    const uint64_t before = std::stoull(head.substr(head.find(':') + 1));

    EXPECT_EQ(psx_resident_record(nullptr, -1, 5, 2048, 1), 1u);
    // The served value is returned as passed, 7, but the ring's text shows it as 1.
    EXPECT_EQ(psx_resident_record("", 2, 6, 2048, 7), 7u);
    // With the two above this makes 8193 events, one more than the ring holds, so the event
    // numbered before is pushed out and the newest is before + 8192.
    for (int i = 0; i < 8191; i++) psx_resident_record("read", i, 10, 4, 0);
    ASSERT_EQ(psx_resident_events_json(buf.data(), static_cast<uint32_t>(buf.size()), 0, ~0ull, 100000), 1);
    std::string text = buf.data();
    EXPECT_NE(text.find("{\"total\":" + std::to_string(before + 8193) + ",\"capacity\":8192,\"entries\":["),
              std::string::npos);
    // The oldest kept is the second recorded now ("?" for its empty op, served 1).
    const std::string second = "{\"seq\":" + std::to_string(before + 1) + ",";
    const size_t at = text.find(second);
    ASSERT_NE(at, std::string::npos);
    // The text "entries":[ is 11 characters long, so this match proves that nothing stands ahead
    // of the second event in the list.
    EXPECT_EQ(text.find("\"entries\":[" + second), at - 11);
    EXPECT_NE(text.find("\"op\":\"?\",\"file\":2,\"lba\":6,\"bytes\":2048,\"served\":1}", at), std::string::npos);
    EXPECT_EQ(text.find("{\"seq\":" + std::to_string(before) + ","), std::string::npos);

    // An inverted range is not an error: the call succeeds with an empty list.
    ASSERT_EQ(psx_resident_events_json(buf.data(), 4096, 10, 5, 100), 1);
    EXPECT_NE(std::string(buf.data()).find("\"entries\":[]}"), std::string::npos) << "first above last";
    // The limit counts from the newest end, so before + 8190 is left out although it is in range.
    ASSERT_EQ(psx_resident_events_json(buf.data(), 4096, 0, ~0ull, 2), 1);
    text = buf.data();
    const std::string last = "\"seq\":" + std::to_string(before + 8192) + ",";
    const std::string prev = "\"seq\":" + std::to_string(before + 8191) + ",";
    ASSERT_NE(text.find(prev), std::string::npos);
    EXPECT_LT(text.find(prev), text.find(last)) << "the two newest, oldest first";
    EXPECT_EQ(text.find("\"seq\":" + std::to_string(before + 8190) + ","), std::string::npos);
}

TEST(ResidentQuery, JsonCopiedOnlyWhenShorterThanTheCapacity)
{
    std::vector<char> buf(1 << 20);
    ASSERT_EQ(psx_resident_status_json(buf.data(), static_cast<uint32_t>(buf.size())), 1);
    const std::string text = buf.data();
    std::vector<char> exact(text.size() + 1, 'x');
    // The capacity includes the terminating zero, so the length plus one is the smallest that
    // works.
    EXPECT_EQ(psx_resident_status_json(exact.data(), static_cast<uint32_t>(text.size() + 1)), 1);
    EXPECT_EQ(std::string(exact.data()), text);
    std::vector<char> tight(text.size() + 1, 'x');
    // Room for the characters but not the terminator: the call refuses and does not cut the text
    // short.
    EXPECT_EQ(psx_resident_status_json(tight.data(), static_cast<uint32_t>(text.size())), 0);
    EXPECT_EQ(tight[0], 'x') << "untouched";
    EXPECT_EQ(psx_resident_status_json(nullptr, 100), 0);
}
