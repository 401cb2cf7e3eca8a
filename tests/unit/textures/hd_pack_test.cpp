// hd_pack_test.cpp - the CRC-keyed pack: opening and the key index, the
// CRC-32 keys, upload tracking against a per-pixel model, draw matching,
// the decode cache and the HDT1 tracking state.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <unordered_map>

#include "textures/hd_pack_internal.h"
#include "textures/hd_texture_query.h"
#include "textures_fixtures.h"

namespace fs = std::filesystem;
using namespace hdpack;

namespace {

// Owns one pack handle for the length of a scope. Opening may fail: result, error and pack keep
// what the create call gave back, so a test can look at a refusal as easily as at a success.
struct Pack {
    HdTexturePack* pack = nullptr;
    std::string error;
    int result = 0;
    explicit Pack(const std::string& root)
    {
        // The buffer starts with a known text, so error is a proper string even when the call
        // writes nothing into it.
        char err[256] = "untouched";
        result = hd_texture_pack_create(root.c_str(), &pack, err, sizeof err);
        error = err;
    }
    // Also runs with a null handle: after a refused open, and in the decode test that destroys the
    // pack itself and then sets pack to null.
    ~Pack() { hd_texture_pack_destroy(pack); }
};

// Encoded on the first call and shared afterwards. It serves the tests that work on file names,
// tracking and matching, where the picture inside the file plays no part.
const Bytes& tiny_png()
{
    static const Bytes png = tex_png_solid(2, 2, 0xFF102030);
    return png;
}

}  // namespace

//---- opening -----------------------------------------------------------------------------------------
TEST(HdOpen, NumericNames)
{
    // A key is two hexadecimal numbers of up to eight digits joined by a dash, in either case, and
    // "index" as the second part stands for 0xFFFFFFFF. So 1f-index gives 0x1F and 0xFFFFFFFF,
    // while 123456789-1 fails on its ninth digit, 1-g on a letter that is not hexadecimal and "1
    // -2" on the space.
    const struct {
        const char* name;
        bool ok;
        uint32_t a, b;
    } cases[] = {
        {"1f-index.png", true, 0x1F, 0xFFFFFFFF}, {"A-B.PNG", true, 0xA, 0xB}, {"ffffffff-0.png", true, ~0u, 0},
        {"1-INDEX.png", true, 1, 0xFFFFFFFF},     {"a-b-c.png", false, 0, 0}, {"-1.png", false, 0, 0},
        {"1-.png", false, 0, 0},                   {"123456789-1.png", false, 0, 0}, {"1-g.png", false, 0, 0},
        {"1 -2.png", false, 0, 0},                 {".png", false, 0, 0},      {"1-2.jpg", false, 0, 0},
        {"12.png", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each name, so a refused name leaves a folder without a numeric PNG and
        // the whole open fails.
        TexTempDir tmp;
        tex_write_file(tmp.path / c.name, tiny_png());
        Pack p(tmp.str());
        ASSERT_EQ(p.result, c.ok ? 1 : 0) << p.error;
        if (!c.ok) {
            EXPECT_EQ(p.error, "no numeric PNGs or Hashes.ini + replacement directory found");
            continue;
        }
        HdTexturePackEntry e;
        EXPECT_EQ(hd_texture_pack_lookup(p.pack, c.a, c.b, &e), 1);
        // The entry keeps the file name as it is spelled on disk; just the parsed key ignores
        // letter case.
        EXPECT_EQ(fs::path(e.path).filename().string(), c.name);
    }
}

TEST(HdOpen, DuplicatesAndIdentity)
{
    TexTempDir tmp;
    // Leading zeros do not count: 00000001-2, 1-2 and 1-02 parse to the same pair (1, 2).
    tex_write_file(tmp.path / "00000001-2.png", tiny_png());
    tex_write_file(tmp.path / "1-2.png", tiny_png());
    tex_write_file(tmp.path / "1-02.png", tiny_png());
    Pack p(tmp.str());
    ASSERT_EQ(p.result, 1) << p.error;
    HdTexturePackInfo info;
    hd_texture_pack_get_info(p.pack, &info);
    EXPECT_EQ(info.png_files, 3u);
    EXPECT_EQ(info.ambiguous, 1u) << "three files of one key count once";
    // A key with several files is counted as ambiguous and not as a replacement, so the two
    // counters do not overlap.
    EXPECT_EQ(info.replacements, 0u);
    // 2 is the answer for an ambiguous key, and the entry pointer may be null when just the answer
    // is wanted.
    EXPECT_EQ(hd_texture_pack_lookup(p.pack, 1, 2, nullptr), 2);
    // The ambiguous entry still holds one path: the name that sorts first of the three.
    EXPECT_EQ(fs::path(p.pack->entries.at(make_key(1, 2)).path).filename(), "00000001-2.png");
    // Fixed identities of one-file packs. A change in how the identity is computed shows here,
    // even if it stays consistent with itself.
    const struct {
        const char* name;
        uint32_t identity;
    } ids[] = {{"12345678-ABCDEF01.png", 0xA23C15F5u}, {"0-0.png", 0x9BE17165u}};
    for (const auto& c : ids) {
        TexTempDir one;
        tex_write_file(one.path / c.name, tiny_png());
        Pack q(one.str());
        ASSERT_EQ(q.result, 1);
        EXPECT_EQ(hd_texture_pack_identity(q.pack), c.identity) << c.name;
    }
    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
}

TEST(HdOpen, HashesIniRules)
{
    TexTempDir tmp;
    tex_write_file(tmp.path / "1-2.png", tiny_png());
    tex_write_file(tmp.path / "3-4.png", tiny_png());
    tex_write_file(tmp.path / "5-6.png", tiny_png());
    tex_write_file(tmp.path / "7-8.png", tiny_png());
    // The byte order mark is a literal of its own because a hex escape takes in the hex digits
    // that follow it: written in one piece, \xBF and the 9 after it would become a single escape.
    // The mark sticks to the first line's key, so 9-9 is not counted below.
    tex_write_text(tmp.path / "Hashes.ini",
                   "\xEF\xBB\xBF" "9-9=bom line\n"
                   "  1-2  =  label  \r\n"
                   "3-4=\n"
                   ";5-6=semicolon\n"
                   "#7-8=hash\n"
                   "[7-8]=section\n"
                   "5 - 6=spaced dash\n"
                   "7-8=first\n"
                   "7-8=second\n"
                   "no equals\n"
                   "a-b=other\n");
    Pack p(tmp.str());
    ASSERT_EQ(p.result, 1) << p.error;
    // The lookup by at() throws when the key is missing, so an empty label means that the PNG was
    // indexed and no line gave it a label.
    const auto label = [&](uint32_t a, uint32_t b) { return p.pack->entries.at(make_key(a, b)).label; };
    EXPECT_EQ(label(1, 2), "label");
    // An empty value sets nothing and is not counted.
    EXPECT_EQ(label(3, 4), "");
    // The semicolon line is a comment and "5 - 6" is not a key, since blanks are trimmed around
    // the whole key but not accepted around its dash.
    EXPECT_EQ(label(5, 6), "");
    // Of two lines with one key the later wins, and the pair counts once. The lines that start
    // with # or [ give no label.
    EXPECT_EQ(label(7, 8), "second");
    // a-b has no PNG and is still counted: the counter follows the keys of the ini file, not the
    // files of the pack.
    EXPECT_EQ(p.pack->hashes_ini_entries, 3u) << "1-2, 7-8 and a-b";
}

TEST(HdOpen, FolderChoice)
{
    {
        TexTempDir tmp;   // numeric PNGs in the root win; labels from the parent's Hashes.ini
        const fs::path root = tmp.path / "pack";
        tex_write_file(root / "1-2.png", tiny_png());
        tex_write_file(root / "x-texture-replacements" / "3-4.png", tiny_png());
        tex_write_text(tmp.path / "Hashes.ini", "1-2=from parent\n");
        Pack p(root.string());
        ASSERT_EQ(p.result, 1) << p.error;
        EXPECT_EQ(p.pack->replacement_dir, root.string());
        // One entry: 3-4 in the replacement folder is not read once the root itself has a numeric
        // PNG.
        EXPECT_EQ(p.pack->entries.size(), 1u);
        EXPECT_EQ(p.pack->entries.at(make_key(1, 2)).label, "from parent");
        // With both ini files present, the one in the root takes precedence over the one in the
        // parent.
        tex_write_text(root / "Hashes.ini", "1-2=from root\n");
        Pack q(root.string());
        EXPECT_EQ(q.pack->entries.at(make_key(1, 2)).label, "from root");
    }
    {
        TexTempDir tmp;   // Hashes.ini and one replacement folder
        tex_write_text(tmp.path / "Hashes.ini", "3-4=x\n");
        // The folder suffix is matched without regard to case, and the name is kept as it is on
        // disk.
        tex_write_file(tmp.path / "Game-Texture-Replacements" / "3-4.png", tiny_png());
        Pack p(tmp.str());
        ASSERT_EQ(p.result, 1) << p.error;
        EXPECT_EQ(fs::path(p.pack->replacement_dir).filename(), "Game-Texture-Replacements");
        // The root stays the folder that was asked for, even though the images come from the
        // folder below it.
        EXPECT_EQ(p.pack->root, tmp.str());
        // A second folder that differs from the first in case alone. This needs a file system that
        // tells the two names apart, so that they are two directories.
        tex_write_file(tmp.path / "game-texture-replacements" / "3-4.png", tiny_png());
        Pack two(tmp.str());
        EXPECT_EQ(two.result, 0);
        EXPECT_EQ(two.error, "pack root must contain exactly one *-texture-replacements directory");
    }
    // Row i belongs to roots[i] below.
    const struct {
        const char* why;
        const char* error;
    } fails[] = {{"no Hashes.ini, no PNG", "no numeric PNGs or Hashes.ini + replacement directory found"},
                 {"a file", "HD asset root is not a directory"},
                 {"empty folder", "replacement directory has no numeric PNGs"}};
    TexTempDir tmp;
    // Folder a has a replacement folder with a numeric PNG, yet fails because no Hashes.ini stands
    // beside it.
    tex_write_file(tmp.path / "a" / "x-texture-replacements" / "3-4.png", tiny_png());
    tex_write_text(tmp.path / "b", "file");
    // An empty Hashes.ini is enough to count as present, so folder c gets past that check and
    // fails on its empty replacement folder instead.
    tex_write_text(tmp.path / "c" / "Hashes.ini", "");
    fs::create_directories(tmp.path / "c" / "z-texture-replacements");
    const char* roots[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(fails[i].why);
        Pack p((tmp.path / roots[i]).string());
        EXPECT_EQ(p.result, 0);
        // A failed open must leave the handle null, which is what the destructor of Pack then
        // passes on.
        EXPECT_EQ(p.pack, nullptr);
        EXPECT_EQ(p.error, fails[i].error);
    }
    // An empty root argument falls back to the environment variable, and a variable set to empty
    // text counts as unset.
    setenv("VANDROSEL_HD_TEXTURE_ROOT", "", 1);
    Pack unset("");
    EXPECT_EQ(unset.error, "HD asset root is unset (VANDROSEL_HD_TEXTURE_ROOT)");
    // The variable names a plain file, so this particular error shows that its value was read and
    // used as the root.
    setenv("VANDROSEL_HD_TEXTURE_ROOT", (tmp.path / "b").c_str(), 1);
    Pack from_env("");
    EXPECT_EQ(from_env.error, "HD asset root is not a directory");
    // The environment belongs to the whole process; left set, the variable would reach later tests
    // that open with an empty root.
    unsetenv("VANDROSEL_HD_TEXTURE_ROOT");
    char err[32] = "x";
    // Without a place for the handle the call fails, but it still writes its reason to the error
    // buffer.
    EXPECT_EQ(hd_texture_pack_create(tmp.str().c_str(), nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err, "out_pack is null");
}

TEST(HdOpen, HashesIniOver16MiBIsIgnored)
{
    TexTempDir tmp;
    tex_write_file(tmp.path / "1-2.png", tiny_png());
    std::string text = "1-2=big\n";
    // 16,777,217 bytes, one more than 16 MiB. The filling is blank lines, so the first line stays
    // a valid label and the size alone makes the file ignored. The pack itself still opens.
    text.resize((16u << 20) + 1, '\n');
    tex_write_text(tmp.path / "Hashes.ini", text);
    Pack p(tmp.str());
    ASSERT_EQ(p.result, 1);
    EXPECT_EQ(p.pack->entries.at(make_key(1, 2)).label, "");
    EXPECT_EQ(p.pack->hashes_ini_entries, 0u);
}

//---- CRC-32 ------------------------------------------------------------------------------------------
TEST(HdCrc, KnownValuesAndTheClutRow)
{
    // Each word gives its low byte first: 0x6261 and 0x6463 become 61 62 63 64, the text "abcd",
    // which has a well-known CRC-32.
    const uint16_t abcd[2] = {0x6261, 0x6463};
    EXPECT_EQ(hd_texture_crc32_words_le(abcd, 2), 0xED82CD11u);
    // Sixteen zero words are 32 zero bytes. The same value is expected below from a 16-entry CLUT
    // in a zeroed VRAM.
    const uint16_t zeros[16] = {};
    EXPECT_EQ(hd_texture_crc32_words_le(zeros, 16), 0x190A55ADu);
    // A null pointer gives 0 even with a count of 3; the words must not be read.
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 3), 0u);
    std::vector<uint16_t> vram(1024 * 512);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 16, 5, 0), 0x190A55ADu);
    // A pattern that varies from word to word, so that reading from a wrong place or row changes
    // the hash.
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    std::vector<uint16_t> row(256);
    // A 256-entry CLUT at x 1008 runs past the right edge. It takes 16 words from x 1008 to 1023
    // and the other 240 from x 0 of the same row, not from the next row.
    for (uint32_t i = 0; i < 256; ++i) row[i] = vram[7 * 1024 + ((1008 + i) & 1023)];
    // zlib reads the words as they lie in memory, which on a little-endian host is the
    // low-byte-first order that the pack uses.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 1008, 7, 1),
              static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(row.data()), 512)));
    // Format 2 is direct colour and has no CLUT, so its CLUT hash is 0.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 2), 0u);
    // 100,000 words, 200,000 bytes: a long input, compared with zlib as a second implementation.
    std::vector<uint16_t> big(100000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint16_t>(i * 31);
    EXPECT_EQ(hd_texture_crc32_words_le(big.data(), big.size()),
              static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(big.data()), 200000)));
}

//---- upload tracking ----------------------------------------------------------------------------------
namespace {

// An open pack with one image, for the tracking, matching and state tests.
struct Tracker {
    // Declared before p on purpose: members are destroyed in reverse order, so the pack is closed
    // before its folder goes.
    TexTempDir dir;
    std::unique_ptr<Pack> p;
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    explicit Tracker(const std::vector<std::string>& names = {"0-0.png"})
    {
        for (const std::string& n : names) tex_write_file(dir.path / n, tiny_png());
        p = std::make_unique<Pack>(dir.str());
        EXPECT_EQ(p->result, 1) << p->error;
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 9);
    }
    HdTexturePack* pack() const { return p->pack; }
    // Tracks w x h words at (x, y) taken from VRAM (wrapping); the hash.
    uint32_t upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        std::vector<uint16_t> texels(static_cast<size_t>(w) * h);
        // The masks wrap x at 1024 and y at 512, while the texels themselves are packed row after
        // row without gaps.
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) texels[j * w + i] = vram[((y + j) & 511) * 1024 + ((x + i) & 1023)];
        // Starts at a value other than 0, because 0 is what a refused upload writes.
        uint32_t hash = 7;
        EXPECT_EQ(hd_texture_pack_track_upload(pack(), static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                               static_cast<uint16_t>(w), static_cast<uint16_t>(h), texels.data(),
                                               texels.size(), &hash),
                  1);
        return hash;
    }
    // Newest uploads stand at the back of the list. There must be at least one, since back() on an
    // empty list is undefined.
    const Upload& last() const { return *pack()->uploads.back(); }
};

// Compares the order of the fragments as well as their values, so a change in the order in which a
// cut produces its pieces fails here. src_x and src_y tell which uploaded texel lies at the
// fragment's top left corner.
void expect_fragments(const Upload& u, const std::vector<Fragment>& want)
{
    ASSERT_EQ(u.fragments.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const Fragment& f = u.fragments[i];
        const Fragment& w = want[i];
        EXPECT_TRUE(f.x == w.x && f.y == w.y && f.w == w.w && f.h == w.h && f.src_x == w.src_x && f.src_y == w.src_y)
            << i << ": " << f.x << "," << f.y << " " << f.w << "x" << f.h << " src " << f.src_x << "," << f.src_y;
    }
}

}  // namespace

TEST(HdTracking, WrapSplitsAndCuts)
{
    Tracker t;
    t.upload(1000, 10, 100, 20);
    // 1000 + 100 passes the right edge: 24 words fit up to x 1023 and the other 76 go on at x 0.
    // The second piece starts at texel column 24 of the upload.
    expect_fragments(t.last(), {{1000, 10, 24, 20, 0, 0}, {0, 10, 76, 20, 24, 0}});
    // The bounds are one plain rectangle around the pieces, so an upload that wraps in x spans the
    // full width although it holds just 100 columns.
    EXPECT_EQ(t.last().bounds.x, 0u);
    EXPECT_EQ(t.last().bounds.w, 1024u);
    // Passes both edges: 24 + 76 columns and 12 + 8 rows make four pieces. The two at the top of
    // VRAM start at texel row 12.
    t.upload(1000, 500, 100, 20);
    expect_fragments(t.last(), {{1000, 500, 24, 12, 0, 0}, {0, 500, 76, 12, 24, 0}, {1000, 0, 24, 8, 0, 12},
                                {0, 0, 76, 8, 24, 12}});
    hd_texture_pack_reset_tracking(t.pack());
    t.upload(0, 0, 64, 64);
    hd_texture_pack_invalidate(t.pack(), 20, 20, 8, 8);
    // A hole in the middle leaves four pieces: the full-width strips above and below it, then the
    // short ones to its left and right. Their areas are 1280 + 2304 + 160 + 288 = 4032, which is
    // 64 x 64 less the 64 pixels cut out. Every piece keeps the texel offset it had.
    expect_fragments(t.last(), {{0, 0, 64, 20, 0, 0}, {0, 28, 64, 36, 0, 28}, {0, 20, 20, 8, 0, 20},
                                {28, 20, 36, 8, 28, 20}});
}

TEST(HdTracking, SerialsRefusalsAndFarWrites)
{
    Tracker t;
    t.upload(0, 0, 16, 16);
    const uint64_t first = t.last().serial;
    // Covers the same rectangle, which leaves the older upload without a single pixel, and an
    // upload that holds nothing is removed from the list.
    t.upload(0, 0, 16, 16);
    ASSERT_EQ(t.pack()->uploads.size(), 1u) << "the newer upload replaces the older";
    EXPECT_GT(t.last().serial, first);
    t.upload(100, 100, 8, 8);
    // Wipes out the second upload whole, so the third is the one that remains.
    hd_texture_pack_invalidate(t.pack(), 0, 0, 16, 16);
    ASSERT_EQ(t.pack()->uploads.size(), 1u);
    EXPECT_EQ(t.last().serial, first + 2);
    // Three uploads took three serials. The invalidation took none, and removing an upload does
    // not give its serial back.
    EXPECT_EQ(t.pack()->next_serial, first + 3);
    const std::vector<Fragment> before = t.last().fragments;
    hd_texture_pack_invalidate(t.pack(), 600, 300, 16, 16);   // far from everything
    expect_fragments(t.last(), before);
    const uint16_t px[4] = {};
    uint32_t hash = 9;
    const struct {
        uint16_t w, h;
        size_t count;
    } refused[] = {{0, 1, 4}, {1025, 1, 2000}, {1, 0, 4}, {1, 513, 600}, {2, 2, 3}};
    for (const auto& r : refused) {
        // Set again for every row, so that the 0 seen afterwards was written by that refused call.
        hash = 9;
        EXPECT_EQ(hd_texture_pack_track_upload(t.pack(), 0, 0, r.w, r.h, px, r.count, &hash), 0);
        EXPECT_EQ(hash, 0u);
    }
    EXPECT_EQ(hd_texture_pack_track_upload(nullptr, 0, 0, 1, 1, px, 1, &hash), 0);
    // Remembered before the reset, because the next upload has to continue from here; reused
    // serials could be confused with earlier ones.
    const uint64_t next = t.pack()->next_serial;
    hd_texture_pack_reset_tracking(t.pack());
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(t.pack()), 0u);
    t.upload(0, 0, 4, 4);
    EXPECT_EQ(t.last().serial, next) << "a reset keeps the serials counting";
}

TEST(HdTracking, DebugListing)
{
    Tracker t;
    char text[512];
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(t.pack(), 5, 5, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    const uint32_t hash = t.upload(0, 0, 64, 64);
    // Takes off the top two rows, so the listed rectangle starts at y 2 with 62 rows and its
    // source starts at texel row 2. The listed w and h remain those of the whole upload.
    hd_texture_pack_invalidate(t.pack(), 0, 0, 64, 2);
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(t.pack(), 5, 5, text, sizeof text), 1);
    char want[256];
    std::snprintf(want, sizeof want,
                  "{\"serial\":1,\"hash\":\"%08x\",\"w\":64,\"h\":64,\"rect\":[0,2,64,62],\"src\":[0,2],\"in_pack\":0}",
                  hash);
    EXPECT_STREQ(text, want);
    // strlen(want) bytes have no room for the terminating zero. The entry is then left out whole
    // and the text is empty, not cut short.
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(t.pack(), 5, 5, text, std::strlen(want)), 0) << "no room for one";
    EXPECT_STREQ(text, "");
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(t.pack(), 5, 5, nullptr, 100), 0);
    // A loaded state with two uploads over one pixel: the later one first.
    void* blob = nullptr;
    size_t n = 0;
    // Tracking itself does not leave two uploads on one pixel, since a new upload cuts the older
    // ones. A state may hold such a pair, so the test makes one by editing saved bytes.
    ASSERT_EQ(hd_texture_pack_tracking_state_save(t.pack(), &blob, &n), 1);
    std::vector<uint8_t> two(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + n);
    // The saved block belongs to the caller and is given back with free().
    std::free(blob);
    // The record after the 24-byte header, copied into a vector of its own: inserting a range of a
    // vector into that same vector is not allowed.
    std::vector<uint8_t> second(two.begin() + 24, two.end());
    second[0] = 2;                          // serial 2
    two.insert(two.end(), second.begin(), second.end());
    two[16] = 2;                            // two uploads
    // The next serial has to be larger than the largest serial in the state, now 2, or the load is
    // refused.
    two[8] = 3;                             // next serial 3
    ASSERT_EQ(hd_texture_pack_tracking_state_load(t.pack(), two.data(), two.size()), 1);
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(t.pack(), 5, 5, text, sizeof text), 2);
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    EXPECT_EQ(std::string(text).rfind("{\"serial\":2,", 0), 0u) << text;
}

namespace {

// Every pixel of VRAM: which serial holds it and which uploaded texel.
class PixelModel {
public:
    // 0 means that no upload holds the pixel; real serials start at 1.
    std::vector<uint64_t> owner = std::vector<uint64_t>(1024 * 512);
    // Texel column in the low 16 bits and row in the high 16. It means something only where owner
    // is not 0, as writes and resets leave old values behind.
    std::vector<uint32_t> src = std::vector<uint32_t>(1024 * 512);
    // Has no entries with 0 pixels, so its size can be compared directly with the number of
    // uploads in the tracker.
    std::unordered_map<uint64_t, uint64_t> pixels_of;   // serial -> pixels it holds

    // Takes the pixels of the wrapped rectangle away from whoever holds them. An upload is
    // forgotten at the moment its last pixel goes, just as the tracker drops it.
    void write(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) {
                const size_t at = ((y + j) & 511) * 1024 + ((x + i) & 1023);
                if (owner[at] != 0 && --pixels_of[owner[at]] == 0) pixels_of.erase(owner[at]);
                owner[at] = 0;
            }
    }
    void upload(uint64_t serial, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        // The older holders must lose the pixels first; setting the new owner straight away would
        // leave their counts too high.
        write(x, y, w, h);
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) {
                const size_t at = ((y + j) & 511) * 1024 + ((x + i) & 1023);
                owner[at] = serial;
                src[at] = i | j << 16;
            }
        // w * h is the right count as long as w is at most 1024 and h at most 512, for then no
        // pixel is reached twice by wrapping.
        pixels_of[serial] = uint64_t{w} * h;
    }
    void reset()
    {
        std::fill(owner.begin(), owner.end(), 0);
        pixels_of.clear();
    }
};

// Compares the tracker with the model: every pixel of the box (wrapping), and
// the pixel count of every upload (so nothing changed outside the box);
// every pixel of VRAM when full.
void compare(const HdTexturePack* pack, const PixelModel& m, uint32_t bx, uint32_t by, uint32_t bw, uint32_t bh,
             bool full, uint64_t step)
{
    // A full comparison replaces the box given by the caller with the whole of VRAM.
    if (full) {
        bx = by = 0;
        bw = 1024;
        bh = 512;
    }
    // These arrays are indexed from the corner of the box, unlike those of the model, which are
    // indexed by VRAM position.
    std::vector<uint64_t> owner(static_cast<size_t>(bw) * bh, 0);
    std::vector<uint32_t> src(owner.size(), 0);
    std::unordered_map<uint64_t, uint64_t> pixels_of;
    for (const auto& u : pack->uploads) {
        uint64_t area = 0;
        for (const Fragment& f : u->fragments) {
            // Counts the whole fragment, including what lies outside the box. This is how a small
            // box can still notice that an upload gained or lost pixels elsewhere.
            area += uint64_t{f.w} * f.h;
            for (uint32_t j = 0; j < bh; ++j) {
                const uint32_t y = (by + j) & 511;
                // Plain range tests are enough: the box may wrap, but a fragment does not, as
                // uploads are split at the edges.
                if (y < f.y || y >= f.y + f.h) continue;
                for (uint32_t i = 0; i < bw; ++i) {
                    const uint32_t x = (bx + i) & 1023;
                    if (x < f.x || x >= f.x + f.w) continue;
                    const size_t at = size_t{j} * bw + i;
                    // Fragments must be disjoint, both within one upload and between uploads,
                    // while the tracker does the writing.
                    ASSERT_EQ(owner[at], 0u) << "two fragments hold a pixel at step " << step;
                    owner[at] = u->serial;
                    // The texel under this pixel, from the fragment's own source corner, packed
                    // like the model's src: column low, row high.
                    src[at] = static_cast<uint32_t>(f.src_x + static_cast<int32_t>(x - f.x)) |
                              static_cast<uint32_t>(f.src_y + static_cast<int32_t>(y - f.y)) << 16;
                }
            }
        }
        pixels_of[u->serial] = area;
    }
    ASSERT_EQ(pixels_of.size(), m.pixels_of.size()) << "uploads at step " << step;
    // A serial missing from the tracker reads as 0 through the index operator, which differs from
    // the model's count, as that is at least 1.
    for (const auto& [serial, n] : m.pixels_of) ASSERT_EQ(pixels_of[serial], n) << "serial " << serial << " step " << step;
    for (uint32_t j = 0; j < bh; ++j)
        for (uint32_t i = 0; i < bw; ++i) {
            const size_t at = size_t{j} * bw + i, vat = ((by + j) & 511) * 1024 + ((bx + i) & 1023);
            // The source is compared only for held pixels, since the model's src is stale
            // elsewhere.
            if (owner[at] != m.owner[vat] || (owner[at] != 0 && src[at] != m.src[vat]))
                FAIL() << "pixel " << ((bx + i) & 1023) << "," << ((by + j) & 511) << " at step " << step;
        }
}

}  // namespace

TEST(HdTracking, MatchesThePixelModel)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        Tracker t;
        PixelModel m;
        std::mt19937 rng(seed);
        for (uint64_t step = 0; step < 2000; ++step) {
            // Of 100 values, 0 resets, 1 to 54 upload and 55 to 99 invalidate, so uploads slightly
            // outnumber cuts and resets are rare.
            const uint32_t pick = rng() % 100;
            // Positions cover all of VRAM and sizes run from 1 to 48, so wrapping comes up by
            // itself, for example with x 1000 and w 40. The values are drawn in the order written,
            // which makes a seed reproduce its run.
            const uint32_t x = rng() % 1024, y = rng() % 512, w = 1 + rng() % 48, h = 1 + rng() % 48;
            if (pick < 1) {
                hd_texture_pack_reset_tracking(t.pack());
                m.reset();
            } else if (pick < 55) {
                t.upload(x, y, w, h);
                // The model takes the serial that the tracker gave out; it checks who holds which
                // pixel and not how serials are numbered.
                m.upload(t.last().serial, x, y, w, h);
            } else {
                hd_texture_pack_invalidate(t.pack(), static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                           static_cast<uint16_t>(w), static_cast<uint16_t>(h));
                m.write(x, y, w, h);
            }
            // The box has a margin of 8 around the changed rectangle to catch cuts that are off by
            // a few pixels. Near the left or top edge it starts at 0 and keeps its size. Steps
            // 499, 999, 1499 and 1999 compare the whole of VRAM.
            compare(t.pack(), m, x > 8 ? x - 8 : 0, y > 8 ? y - 8 : 0, w + 16, h + 16, step % 500 == 499, step);
            // A fatal assertion leaves just the function it stands in, so the test has to stop
            // itself after compare() has failed.
            if (HasFatalFailure()) return;
        }
    }
}

//---- draw matching -------------------------------------------------------------------------------------
namespace {

// A pack whose keys are the hashes of uploads tracked later: the names are
// made from VRAM before the pack is opened.
struct MatchScene {
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    TexTempDir dir;
    std::unique_ptr<Pack> p;

    MatchScene()
    {
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 40503u + 11);
    }
    // Collects the words in the same order and with the same wrapping as track(), so the hash put
    // in a file name equals the one the tracker computes for that rectangle.
    uint32_t crc_of(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const
    {
        std::vector<uint16_t> t(static_cast<size_t>(w) * h);
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) t[j * w + i] = vram[((y + j) & 511) * 1024 + ((x + i) & 1023)];
        return hd_texture_crc32_words_le(t.data(), t.size());
    }
    // Writes the file for key (a, b), without leading zeros. A dup name puts a second file beside
    // it, which makes the key ambiguous if it parses to the same pair. Names have to be written
    // before open(), which reads the folder.
    void name(uint32_t a, uint32_t b, const char* dup = nullptr)
    {
        char n[40];
        std::snprintf(n, sizeof n, "%x-%x.png", a, b);
        tex_write_file(dir.path / n, tiny_png());
        if (dup != nullptr) tex_write_file(dir.path / dup, tiny_png());
    }
    void name_index(uint32_t a)
    {
        char n[40];
        std::snprintf(n, sizeof n, "%x-index.png", a);
        tex_write_file(dir.path / n, tiny_png());
    }
    HdTexturePack* open()
    {
        p = std::make_unique<Pack>(dir.str());
        EXPECT_EQ(p->result, 1) << p->error;
        return p->pack;
    }
    void track(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        std::vector<uint16_t> t(static_cast<size_t>(w) * h);
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) t[j * w + i] = vram[((y + j) & 511) * 1024 + ((x + i) & 1023)];
        // The hash output may be null when the caller does not need it.
        ASSERT_EQ(hd_texture_pack_track_upload(p->pack, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                               static_cast<uint16_t>(w), static_cast<uint16_t>(h), t.data(), t.size(),
                                               nullptr),
                  1);
    }
    HdTextureDrawQuery query(uint32_t page_x, uint32_t page_y, uint8_t format, uint8_t u0, uint8_t u1, uint8_t v0,
                             uint8_t v1, uint16_t cx = 0, uint16_t cy = 0) const
    {
        // The u and v limits are inclusive, and u counts texels, not VRAM words: 0 to 255 is 64
        // words at format 0, 128 at format 1 and 256 at format 2.
        HdTextureDrawQuery q{};
        q.page_x = static_cast<uint16_t>(page_x);
        q.page_y = static_cast<uint16_t>(page_y);
        q.format = format;
        q.u_min = u0;
        q.u_max = u1;
        q.v_min = v0;
        q.v_max = v1;
        q.clut_x = cx;
        q.clut_y = cy;
        // Points into this scene, so a query must not be used after its scene is gone.
        q.vram = vram.data();
        q.vram_words = vram.size();
        return q;
    }
};

}  // namespace

TEST(HdMatch, FourBitPageAtTheRightEdgeIsOneRectangleAndEightBitTwo)
{
    MatchScene s;
    const uint32_t clut4 = hd_texture_hash_clut(s.vram.data(), s.vram.size(), 0, 500, 0);
    const uint32_t clut8 = hd_texture_hash_clut(s.vram.data(), s.vram.size(), 0, 501, 1);
    s.name(s.crc_of(960, 0, 64, 256), clut4);
    // 128 words from x 960 take 64 up to the right edge and 64 more from x 0, and crc_of() wraps
    // in the same way.
    s.name(s.crc_of(960, 256, 128, 256), clut8);
    s.open();
    s.track(960, 0, 64, 256);
    HdTexturePackMatch m;
    // 256 texels of four bits are 64 words, x 960 to 1023. That ends exactly at the edge, so the
    // draw needs one rectangle and no wrapped part.
    const HdTextureDrawQuery q4 = s.query(960, 0, 0, 0, 255, 0, 255, 0, 500);
    ASSERT_EQ(hd_texture_pack_match(s.p->pack, &q4, &m), 1);
    EXPECT_EQ(m.clut_hash, clut4);
    EXPECT_EQ(m.upload_width, 64);
    s.track(960, 256, 128, 256);   // wraps to x 0..63
    // At eight bits the same 256 texels are 128 words, so the draw needs x 960 to 1023 and x 0 to
    // 63.
    const HdTextureDrawQuery q8 = s.query(960, 256, 1, 0, 255, 0, 255, 0, 501);
    ASSERT_EQ(hd_texture_pack_match(s.p->pack, &q8, &m), 1);
    hd_texture_pack_invalidate(s.p->pack, 10, 300, 1, 1);   // in the wrapped half
    EXPECT_EQ(hd_texture_pack_match(s.p->pack, &q8, &m), 0) << "both rectangles must be covered";
    // A failed match clears the result; m still held the values of the successful match before it.
    EXPECT_EQ(m.texture_hash, 0u);
}

TEST(HdMatch, KeysAndAmbiguity)
{
    MatchScene s;
    // Five uploads side by side, one for each way of naming: x 0 has an exact and an index key, x
    // 64 an index key alone, x 128 the key with second part 0, x 192 an index key alone for a
    // direct-colour draw, and x 256 two files of one key.
    const uint32_t up = s.crc_of(0, 0, 32, 32), clut = hd_texture_hash_clut(s.vram.data(), s.vram.size(), 0, 500, 1);
    const uint32_t other = s.crc_of(64, 0, 32, 32), direct = s.crc_of(128, 0, 32, 32);
    s.name(up, clut);
    s.name_index(up);
    s.name_index(other);
    s.name(direct, 0);
    s.name_index(s.crc_of(192, 0, 32, 32));
    s.name(s.crc_of(256, 0, 32, 32), 0, nullptr);
    char dup[40];
    // 00 parses to 0, so this name gives the same key as the file that ends in -0.
    std::snprintf(dup, sizeof dup, "%x-00.png", s.crc_of(256, 0, 32, 32));
    s.name(s.crc_of(256, 0, 32, 32), 0, dup);   // two files of one key
    s.open();
    for (uint32_t x : {0u, 64u, 128u, 192u, 256u}) s.track(x, 0, 32, 32);
    HdTexturePackMatch m;
    const HdTextureDrawQuery exact = s.query(0, 0, 1, 0, 63, 0, 31, 0, 500);
    ASSERT_EQ(hd_texture_pack_match(s.p->pack, &exact, &m), 1);
    EXPECT_EQ(m.clut_hash, clut) << "the exact key wins over index";
    const HdTextureDrawQuery index = s.query(64, 0, 1, 0, 63, 0, 31, 0, 500);
    ASSERT_EQ(hd_texture_pack_match(s.p->pack, &index, &m), 1);
    // A match through an index key reports 0xFFFFFFFF, the second part of that key, and not the
    // hash of the CLUT the draw uses.
    EXPECT_EQ(m.clut_hash, 0xFFFFFFFFu);
    const HdTextureDrawQuery c16 = s.query(128, 0, 2, 0, 31, 0, 31);
    ASSERT_EQ(hd_texture_pack_match(s.p->pack, &c16, &m), 1);
    // Direct colour has no CLUT, so its key has 0 as the second part.
    EXPECT_EQ(m.clut_hash, 0u);
    const HdTextureDrawQuery c16_index = s.query(192, 0, 2, 0, 31, 0, 31);
    EXPECT_EQ(hd_texture_pack_match(s.p->pack, &c16_index, &m), 0) << "direct colour never uses index keys";
    const HdTextureDrawQuery amb = s.query(256, 0, 2, 0, 31, 0, 31);
    EXPECT_EQ(hd_texture_pack_match(s.p->pack, &amb, &m), 2);
    // An ambiguous match gives no path, so a caller cannot pick up one of the candidates by
    // mistake.
    EXPECT_EQ(m.path, nullptr);
}

TEST(HdMatch, WrappedRangesTwoCoveringUploadsAndOffsets)
{
    MatchScene s;
    // Index keys fit whatever CLUT the draw has, so this test needs no CLUT hashes.
    s.name_index(s.crc_of(0, 0, 128, 64));
    s.name_index(s.crc_of(0, 100, 128, 64));
    s.name(s.crc_of(0, 200, 16, 16), 0);
    s.open();
    s.track(0, 0, 128, 64);
    HdTexturePackMatch m;
    const HdTextureDrawQuery wrap = s.query(0, 0, 1, 250, 5, 0, 10);   // two ranges: 250..255, 0..5
    ASSERT_EQ(hd_texture_pack_match(s.p->pack, &wrap, &m), 1);
    // Offsets are in VRAM words from the corner of the upload to the start of the draw: u 250 at
    // two texels a word is word 125. The first range sets it, although the second starts at word
    // 0.
    EXPECT_EQ(m.offset_x, 125);
    EXPECT_EQ(m.offset_y, 0);
    const HdTextureDrawQuery inside = s.query(0, 0, 1, 20, 29, 7, 9);
    ASSERT_EQ(hd_texture_pack_match(s.p->pack, &inside, &m), 1);
    // u 20 at two texels a word gives 10; rows are not scaled, so v 7 stays 7.
    EXPECT_EQ(m.offset_x, 10);
    EXPECT_EQ(m.offset_y, 7);
    EXPECT_EQ(m.upload_serial, 1u);
    // Two uploads that both cover a draw (the second was written over the first's place elsewhere).
    s.track(0, 100, 128, 64);
    std::vector<uint8_t> state;
    void* blob = nullptr;
    size_t n = 0;
    ASSERT_EQ(hd_texture_pack_tracking_state_save(s.p->pack, &blob, &n), 1);
    state.assign(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + n);
    std::free(blob);
    // the second upload's fragment moved onto the first's: y 100 -> 0
    state[24 + 20 + 12 + 20 + 2] = 0;
    ASSERT_EQ(hd_texture_pack_tracking_state_load(s.p->pack, state.data(), state.size()), 1);
    EXPECT_EQ(hd_texture_pack_match(s.p->pack, &inside, &m), 2) << "two covering uploads with keys";
    // A covering upload without a key is ignored: the second upload's hash changed to one no file has.
    for (int i = 0; i < 4; ++i) state[24 + 32 + 8 + i] = 0xEE;
    ASSERT_EQ(hd_texture_pack_tracking_state_load(s.p->pack, state.data(), state.size()), 1);
    ASSERT_EQ(hd_texture_pack_match(s.p->pack, &inside, &m), 1);
    EXPECT_EQ(m.upload_serial, 1u);
    // Half covers: the upload of 16 x 16 holds only part of a 32-word box.
    s.track(0, 200, 16, 16);
    const HdTextureDrawQuery half = s.query(0, 0, 2, 0, 31, 200, 215);
    EXPECT_EQ(hd_texture_pack_match(s.p->pack, &half, &m), 0);
    EXPECT_EQ(hd_texture_pack_match(nullptr, &half, &m), -1);
    HdTextureDrawQuery bad = half;
    // Fewer words than a full VRAM is a bad query and gives -1, which is kept apart from 0, a
    // sound query without a match.
    bad.vram_words = 100;
    EXPECT_EQ(hd_texture_pack_match(s.p->pack, &bad, &m), -1);
    EXPECT_EQ(hd_texture_pack_match_draw(s.p->pack, 0x180, 0, 0, 0, 1, 0, 1, s.vram.data(), s.vram.size(), &m), -1);
    // The same ranges as the inside query, given as separate arguments, find the same upload;
    // 0x180 in the line above is refused.
    EXPECT_EQ(hd_texture_pack_match_draw(s.p->pack, 0x80, 0, 0, 20, 29, 7, 9, s.vram.data(), s.vram.size(), &m), 1);
}

TEST(HdMatch, OverwrittenPartStopsMatching)
{
    MatchScene s;
    s.name(s.crc_of(0, 0, 16, 16), 0);
    s.open();
    s.track(0, 0, 16, 16);
    HdTexturePackMatch m;
    // The two halves of one upload: words 8 to 15 and 0 to 7.
    const HdTextureDrawQuery right = s.query(0, 0, 2, 8, 15, 0, 15), left = s.query(0, 0, 2, 0, 7, 0, 15);
    ASSERT_EQ(hd_texture_pack_match(s.p->pack, &right, &m), 1);
    hd_texture_pack_invalidate(s.p->pack, 12, 3, 1, 1);
    EXPECT_EQ(hd_texture_pack_match(s.p->pack, &right, &m), 0);
    // The hole leaves a strip of 16 x 3 above, one of 16 x 12 below, and 12 x 1 and 3 x 1 beside
    // it. The left half needs three of these, so a draw may be covered by several fragments of one
    // upload together.
    EXPECT_EQ(hd_texture_pack_match(s.p->pack, &left, &m), 1);
}

//---- the decode cache ------------------------------------------------------------------------------------
namespace {

// Asks again until the answer is no longer 0, which means pending: 1 is decoded and -1 is failed.
// It gives up after 5000 tries a millisecond apart and then returns 0, so a stuck worker fails the
// test and does not hang it.
int poll_decode(HdTexturePack* pack, uint32_t a, uint32_t b)
{
    int r = 0;
    for (int i = 0; i < 5000 && (r = hd_texture_pack_request_decode(pack, a, b)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r;
}

}  // namespace

TEST(HdDecode, RequestsViewsAndFailures)
{
    TexTempDir tmp;
    tex_write_file(tmp.path / "1-1.png", tex_png_solid(4, 4, 0xFF0000FF));
    tex_write_file(tmp.path / "2-2.png", Bytes());                                   // empty
    tex_write_file(tmp.path / "3-3.png", tex_webp(4, 4, tex_pattern(4, 4, 1)));      // not PNG or JPEG
    tex_write_file(tmp.path / "4-4.png", tex_png_header(16384, 16384));             // a bomb of a header
    tex_write_file(tmp.path / "5-5.png", tex_png_solid(2, 2, 0xFF00FF00));
    tex_write_file(tmp.path / "6-6.png", tex_png_solid(2, 2, 0xFF00FF00));
    Pack p(tmp.str());
    ASSERT_EQ(p.result, 1) << p.error;
    // Opening indexes the names and does not hold the files, so a file that disappears later turns
    // into a decode failure.
    fs::remove(tmp.path / "6-6.png");                                                 // missing by now
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 9, 9), -1) << "not a key";
    // The first request puts the key in the queue and returns at once; the decoding happens on the
    // worker.
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 1, 1), 0);
    EXPECT_EQ(poll_decode(p.pack, 1, 1), 1);
    for (uint32_t k : {2u, 3u, 4u, 6u}) EXPECT_EQ(poll_decode(p.pack, k, k), -1) << k;
    HdTexturePixels v1, v2;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(p.pack, 1, 1, &v1), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(p.pack, 1, 1, &v2), 1);
    EXPECT_EQ(v1.width, 4u);
    // Four pixels of four bytes each, without padding at the end of the row.
    EXPECT_EQ(v1.pitch, 16u);
    EXPECT_EQ(v1.pixels[0], 0xFF);
    EXPECT_EQ(v2.pixels, v1.pixels) << "one decoded image, two views";
    hd_texture_pixels_release(&v2);
    EXPECT_EQ(v2.holder, nullptr);
    // Puts a value in the released view, so that the 0 seen below must come from the failed
    // acquire.
    v2.width = 7;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, 2, 2, &v2), -1);
    EXPECT_EQ(v2.width, 0u);
    EXPECT_EQ(v2.holder, nullptr) << "cleared first";
    // 5-5 has not been requested so far, so it is not ready, which is 0 and not the -1 of a failed
    // image.
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, 5, 5, &v2), 0);
    // Lowering the budget evicts at once. v1 keeps the pixels alive through its holder, although
    // the cache no longer has the item.
    hd_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(p.pack->decode.items.count(make_key(1, 1)), 0u) << "evicted";
    EXPECT_EQ(v1.pixels[1], 0x00) << "a view outlives eviction";
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 5, 5), -1) << "budget 0 refuses new keys";
    hd_texture_pack_destroy(p.pack);
    // The pack is gone already; without this the destructor of Pack would destroy it a second
    // time.
    p.pack = nullptr;
    EXPECT_EQ(v1.pixels[3], 0xFF) << "and the pack";
    hd_texture_pixels_release(&v1);
    // Releasing a view again, or a null pointer, must do nothing, since the first release cleared
    // the holder.
    hd_texture_pixels_release(&v1);
    hd_texture_pixels_release(nullptr);
}

// A file that cannot be decoded is named on standard error with its reason,
// once: it stays failed.
TEST(HdDecode, AFileThatFailsIsNamedOnceWithItsReason)
{
    TexTempDir tmp;
    tex_write_file(tmp.path / "2-2.png", Bytes());
    tex_write_file(tmp.path / "3-3.png", tex_webp(4, 4, tex_pattern(4, 4, 1)));
    tex_write_file(tmp.path / "4-4.png", tex_png_header(16384, 16384));
    Pack p(tmp.str());
    ASSERT_EQ(p.result, 1) << p.error;
    // Capturing starts before the first request because the worker writes its lines while the
    // polls are running.
    testing::internal::CaptureStderr();
    for (uint32_t k : {2u, 3u, 4u}) EXPECT_EQ(poll_decode(p.pack, k, k), -1) << k;
    // The second round gets the stored failures. Decoding a file anew would print its line again
    // and make the output longer than expected.
    for (uint32_t k : {2u, 3u, 4u}) EXPECT_EQ(poll_decode(p.pack, k, k), -1) << k;
    const std::string err = testing::internal::GetCapturedStderr();
    const auto line = [&](const char* name, const std::string& why) {
        return "vandrosel: texture pack: " + (tmp.path / name).string() + " was not decoded: " + why + "\n";
    };
    const std::string want[] = {line("2-2.png", "it cannot be read, or is empty or larger than 64 MiB"),
                                line("3-3.png", "it is a WebP image; this pack layout reads PNG and JPEG images"),
                                line("4-4.png", "texture image dimensions exceed 8192 pixels per side")};
    size_t total = 0;
    for (const std::string& w : want) {
        EXPECT_NE(err.find(w), std::string::npos) << w << "in:\n" << err;
        total += w.size();
    }
    // Each line was found and the total length is equal, so there is no repeated or additional
    // text. The order of the lines is left open.
    EXPECT_EQ(err.size(), total) << "one line a file:\n" << err;
}

TEST(HdDecode, QueueBound)
{
    TexTempDir tmp;
    // The names are written in decimal but read as hexadecimal, so 33-0.png has the key 0x33,
    // which is the one requested below.
    for (int i = 1; i <= 34; ++i) tex_write_file(tmp.path / (std::to_string(i) + "-0.png"), tiny_png());
    Pack p(tmp.str());
    ASSERT_EQ(p.result, 1) << p.error;
    DecodeCache& c = p.pack->decode;
    {
        // 32 keys waiting for a worker that does not run yet.
        std::lock_guard<std::mutex> lock(c.mutex);
        // Makes a request believe that a worker is running. None is started, so the queue stays as
        // the test fills it.
        c.worker_started = true;
        // Keys 1 to 32 go straight into the queue without a lookup, so it does not matter that
        // 0xA, for example, has no file.
        for (uint32_t k = 1; k <= 32; ++k) {
            c.items[make_key(k, 0)] = DecodeItem{};
            c.queue.push_back(make_key(k, 0));
        }
    }
    // A full queue answers 0, like a pending key, but records nothing: the caller has to ask again
    // for the key to get in.
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 0x33, 0), 0);
    EXPECT_EQ(c.items.count(make_key(0x33, 0)), 0u) << "the 33rd is not queued";
    // No lock is needed here, as no worker thread was started.
    c.queue.pop_front();   // the worker took one
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 0x33, 0), 0);
    EXPECT_EQ(c.items.count(make_key(0x33, 0)), 1u);
    EXPECT_EQ(c.queue.back(), make_key(0x33, 0));
    // Put back before the pack is destroyed, since there is no thread to stop.
    c.worker_started = false;
}

TEST(HdDecode, DestroyWithKeysQueuedEndsTheWorker)
{
    TexTempDir tmp;
    // Large images keep the worker busy, so that keys are likely to be waiting still when the pack
    // is destroyed.
    const Bytes big = tex_png(1024, 1024, tex_pattern(1024, 1024, 2));
    for (int i = 1; i <= 8; ++i) tex_write_file(tmp.path / (std::to_string(i) + "-0.png"), big);
    HdTexturePack* pack = nullptr;
    char err[128];
    ASSERT_EQ(hd_texture_pack_create(tmp.str().c_str(), &pack, err, sizeof err), 1) << err;
    for (uint32_t k = 1; k <= 8; ++k) EXPECT_EQ(hd_texture_pack_request_decode(pack, k, 0), 0);
    hd_texture_pack_destroy(pack);   // returns: the worker ended with keys still queued
}

TEST(HdDecode, FullBudgetImageFitsOnlyAlone)
{
    TexTempDir tmp;
    // 4096 x 4096 pixels of four bytes are 67,108,864 bytes, exactly the 64 MiB that the cache may
    // use by default.
    tex_write_file(tmp.path / "1-0.png", tex_png_grey(4096, 4096, 0x80));
    // One row more is another 16,384 bytes, which no longer fits even in an empty cache.
    tex_write_file(tmp.path / "2-0.png", tex_png_header(4096, 4097));
    tex_write_file(tmp.path / "3-0.png", tex_png_solid(16, 16, 0xFF808080));
    Pack p(tmp.str());
    ASSERT_EQ(p.result, 1) << p.error;
    // The small image goes in first, so that the large one has to evict it to fit.
    ASSERT_EQ(poll_decode(p.pack, 3, 0), 1);
    ASSERT_EQ(poll_decode(p.pack, 1, 0), 1);
    EXPECT_EQ(p.pack->decode.items.count(make_key(3, 0)), 0u) << "the small image made room";
    EXPECT_EQ(p.pack->decode.used_bytes, 64u << 20);
    EXPECT_EQ(poll_decode(p.pack, 2, 0), -1) << "one row more";
}

//---- the tracking state -----------------------------------------------------------------------------
namespace {

// One upload record as the state stores it. Values are not checked here, so that broken states can
// be written too.
struct StateUpload {
    uint64_t serial;
    uint32_t hash;
    uint16_t w, h;
    // x, y, w, h, src_x and src_y, in the order in which they are stored.
    std::vector<std::array<uint16_t, 6>> fragments;
};

// Builds a state by hand, apart from the pack's own writer. The header is 24 bytes: the magic and
// version, the next serial, the number of uploads and four zero bytes. An upload adds 20 bytes and
// each of its fragments 12.
Bytes state_bytes(uint64_t next, const std::vector<StateUpload>& uploads)
{
    Bytes b = {'H', 'D', 'T', '1', 1, 0, 0, 0};
    // Writes the low n bytes of v, lowest first, whatever the byte order of the host; higher bytes
    // are dropped.
    const auto put = [&b](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(next, 8);
    put(uploads.size(), 4);
    put(0, 4);
    for (const StateUpload& u : uploads) {
        put(u.serial, 8);
        put(u.hash, 4);
        put(u.w, 2);
        put(u.h, 2);
        put(u.fragments.size(), 4);
        for (const auto& f : u.fragments)
            for (const uint16_t v : f) put(v, 2);
    }
    return b;
}

// The saved state as a vector. An empty result means that the writer refused, as even a state
// without uploads has its 24 bytes of header.
Bytes saved(const HdTexturePack* pack)
{
    void* blob = nullptr;
    size_t n = 0;
    if (hd_texture_pack_tracking_state_save(pack, &blob, &n) != 1) return {};
    Bytes out(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + n);
    std::free(blob);
    return out;
}

}  // namespace

TEST(HdState, GoldenHeaderAndRoundTrip)
{
    const Bytes empty = {0x48, 0x44, 0x54, 0x31, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // No pack is saved as a tracker that has seen nothing: next serial 1 and no uploads.
    EXPECT_EQ(saved(nullptr), empty);
    void* blob = reinterpret_cast<void*>(1);
    EXPECT_EQ(hd_texture_pack_tracking_state_save(nullptr, &blob, nullptr), 0);
    Tracker a, b;
    const uint32_t hash = a.upload(0, 0, 16, 16);
    const Bytes s = saved(a.pack());
    // 24 bytes of header, 20 for the upload and 12 for its one fragment.
    ASSERT_EQ(s.size(), 56u);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(s.data(), s.size()), 1);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(b.pack(), s.data(), s.size()), 1);
    ASSERT_EQ(b.pack()->uploads.size(), 1u);
    const Upload& u = b.last();
    EXPECT_EQ(u.serial, 1u);
    EXPECT_EQ(u.hash, hash);
    EXPECT_EQ(u.width, 16);
    expect_fragments(u, {{0, 0, 16, 16, 0, 0}});
    // The bounds are not part of the 56 bytes, so the load has to work them out again from the
    // fragments.
    EXPECT_EQ(u.bounds.w, 16u);
    EXPECT_EQ(b.pack()->next_serial, 2u);
    // Without a pack the state is accepted and there is nothing to fill.
    EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, s.data(), s.size()), 1);
    hd_texture_pack_reset_tracking(a.pack());
    const Bytes after_reset = saved(a.pack());
    ASSERT_EQ(after_reset.size(), 24u);
    // Byte 8 is the lowest byte of the next serial. It survives the reset and the saving, so
    // serials go on after a load.
    EXPECT_EQ(after_reset[8], 2) << "the pack's next serial, not 1";
}

TEST(HdState, Refusals)
{
    const StateUpload one{1, 5, 16, 16, {{0, 0, 16, 16, 0, 0}}};
    Bytes extra = state_bytes(2, {one});
    extra.push_back(0);
    Bytes shorter = state_bytes(2, {one});
    shorter.pop_back();
    // These uploads have distinct serials below the next one, and a valid fragment each, so their
    // number alone is what breaks the limit.
    std::vector<StateUpload> many(8193, StateUpload{0, 1, 1, 1, {{0, 0, 1, 1, 0, 0}}});
    for (size_t i = 0; i < many.size(); ++i) many[i].serial = i + 1;
    // The invalid states differ from a valid one in one respect. A source column of 1 with 16
    // columns needs 17 in a 16-wide image, and x 1000 with 30 columns ends at 1030, past 1024,
    // although the 64-wide image has room for it. Overlap is refused within one upload but allowed
    // between two, where the matcher reports an ambiguity.
    const struct {
        const char* why;
        Bytes bytes;
        int ok;
    } cases[] = {
        {"valid", state_bytes(2, {one}), 1},
        {"one extra byte", extra, 0},
        {"one byte short", shorter, 0},
        {"largest serial equals next", state_bytes(1, {one}), 0},
        {"next serial larger", state_bytes(9, {one}), 1},
        {"duplicate serial", state_bytes(3, {one, one}), 0},
        {"fragments of one upload overlap", state_bytes(2, {{1, 5, 16, 16, {{0, 0, 8, 8, 0, 0}, {4, 4, 8, 8, 4, 4}}}}), 0},
        {"fragments of two uploads overlap", state_bytes(3, {one, {2, 6, 16, 16, {{0, 0, 16, 16, 0, 0}}}}), 1},
        {"fragment past the image", state_bytes(2, {{1, 5, 16, 16, {{0, 0, 16, 16, 1, 0}}}}), 0},
        {"fragment past VRAM", state_bytes(2, {{1, 5, 64, 16, {{1000, 0, 30, 16, 0, 0}}}}), 0},
        {"no fragment", state_bytes(2, {{1, 5, 16, 16, {}}}), 0},
        {"serial 0", state_bytes(2, {{0, 5, 16, 16, {{0, 0, 16, 16, 0, 0}}}}), 0},
        {"width 1025", state_bytes(2, {{1, 5, 1025, 16, {{0, 0, 16, 16, 0, 0}}}}), 0},
        {"next serial 0", state_bytes(0, {}), 0},
        {"8,193 uploads", state_bytes(8194, many), 0},
    };
    Tracker t;
    // An upload that the refused loads must leave in place, at a position that none of the states
    // use.
    t.upload(5, 5, 4, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(hd_texture_pack_tracking_state_check(c.bytes.data(), c.bytes.size()), c.ok);
        // Valid states are checked but not loaded: a load would replace the upload that the later
        // rows look for.
        if (c.ok) continue;
        EXPECT_EQ(hd_texture_pack_tracking_state_load(t.pack(), c.bytes.data(), c.bytes.size()), 0);
        ASSERT_EQ(t.pack()->uploads.size(), 1u) << "a refused load changes nothing";
        EXPECT_EQ(t.last().fragments[0].x, 5u);
        EXPECT_EQ(t.pack()->next_serial, 2u);
        // The lookup by serial must be untouched as well as the list, so the state has to be
        // judged in full before the old tracking is dropped.
        EXPECT_EQ(t.pack()->upload_by_serial.count(1), 1u);
    }
    Bytes bad_magic = state_bytes(2, {one});
    bad_magic[0] = 'X';
    EXPECT_EQ(hd_texture_pack_tracking_state_check(bad_magic.data(), bad_magic.size()), 0);
    // Null is refused even with the length of a whole header.
    EXPECT_EQ(hd_texture_pack_tracking_state_check(nullptr, 24), 0);
}

TEST(HdState, LimitsOfTheWriter)
{
    // 8,192 uploads of 32 fragments each: 24 + 20 * 8192 + 12 * 262144 bytes.
    Tracker t;
    // Fills the list directly, past the tracker. Rows repeat after 512 uploads, so uploads lie
    // over each other here, which the state allows.
    for (uint32_t i = 0; i < 8192; ++i) {
        auto u = std::make_unique<Upload>();
        u->serial = i + 1;
        u->width = 32;
        u->height = 1;
        for (uint32_t k = 0; k < 32; ++k)
            u->fragments.push_back(Fragment{k, i % 512, 1, 1, static_cast<int32_t>(k), 0});
        t.pack()->uploads.push_back(std::move(u));
        // Each upload holds the iterator to its own place in the list, which exists only after the
        // insertion.
        t.pack()->uploads.back()->self = std::prev(t.pack()->uploads.end());
    }
    t.pack()->next_serial = 8193;
    // 24 + 163,840 + 3,145,728 bytes, with the number of uploads and of fragments both exactly at
    // their limits.
    EXPECT_EQ(saved(t.pack()).size(), 3309592u);
    auto extra = std::make_unique<Upload>();
    extra->serial = 8193;
    extra->width = extra->height = 1;
    extra->fragments.push_back(Fragment{0, 0, 1, 1, 0, 0});
    t.pack()->uploads.push_back(std::move(extra));
    // Stays larger than the new serial, so the refusal is not due to the serials.
    t.pack()->next_serial = 8194;
    EXPECT_TRUE(saved(t.pack()).empty()) << "8,193 uploads are refused by the writer";
}

TEST(HdState, TrackingStaysWithinTheStateLimits)
{
    Tracker t;
    // One pixel each, 1024 to a row and on even rows, so no upload overwrites another and the
    // first can go only because of the limit.
    for (uint32_t i = 0; i < 8193; ++i) t.upload(i % 1024, i / 1024 * 2, 1, 1);
    ASSERT_EQ(t.pack()->uploads.size(), 8192u);
    EXPECT_EQ(t.pack()->uploads.front()->serial, 2u) << "the oldest went";
    // The lookup by serial must lose the upload together with the list.
    EXPECT_EQ(t.pack()->upload_by_serial.count(1), 0u);
    const Bytes s = saved(t.pack());
    // Each remaining upload is one record with one fragment: 20 + 12 = 32 bytes.
    EXPECT_EQ(s.size(), 24u + 32u * 8192);
    // Cuts that would pass the fragment limit drop the oldest too.
    Tracker f;
    // 100 full-width bands of five rows, y 0 to 499, without overlap, so all of them are there
    // when the cuts start.
    for (uint32_t i = 0; i < 100; ++i) f.upload(0, i * 5 % 512, 1024, 5);
    size_t fragments = 0;
    for (uint32_t k = 0; k < 600 && fragments <= 262144; ++k) {
        // A column one word wide and as high as VRAM runs through every band. Steps of 7 give a
        // new column each time, because 7 and 1024 have no common factor.
        hd_texture_pack_invalidate(f.pack(), static_cast<uint16_t>((k * 7) % 1024), 0, 1, 512);
        fragments = 0;
        for (const auto& u : f.pack()->uploads) fragments += u->fragments.size();
        // The pack keeps a running count of its fragments; it must agree with a recount after each
        // cut.
        ASSERT_EQ(fragments, f.pack()->fragment_count);
    }
    EXPECT_LE(fragments, 262144u);
    EXPECT_FALSE(saved(f.pack()).empty());
}
