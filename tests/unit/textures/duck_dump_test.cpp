// duck_dump_test.cpp - texture dumping: a dump of 4-bit, 8-bit and direct
// colour uploads (and of texture pages) dropped into a pack matches the
// draw that made it; the records, names, colours, history, budget and
// checkpoints.
#include <gtest/gtest.h>

#include "duck_test_support.h"
#include "textures/texture_image_decode.h"

namespace fs = std::filesystem;
using namespace duckpack;

namespace {

// Sorted because directory order is unspecified, which lets tests index the names. The error_code
// form makes a missing dumps directory give an empty list instead of an exception.
std::vector<std::string> dumped(const DuckFixture& f)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(f.dir.path / "dumps", ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

DecodedTextureImage decode(const fs::path& file)
{
    const Bytes b = tex_read_file(file);
    DecodedTextureImage img;
    std::string err;
    // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that returns
    // a value; after a failed decode the caller still gets the image as it stands.
    EXPECT_TRUE(texture_image_decode(b.data(), b.size(), 64u << 20, img, err)) << err;
    return img;
}

// A 4-bit upload of 16 x 64 words at (640, 0) using palette indexes 3..9,
// an 8-bit one of 32 x 32 at (768, 0) using 0..200, a direct-colour one of
// 32 x 32 at (0, 256); palettes at (0, 480) and (0, 481).
void scene(DuckFixture& f)
{
    // The index pattern is written after this upload, so the area is tracked a second time below;
    // otherwise the pack would hold a snapshot of the words from before the pattern.
    ASSERT_EQ(f.upload(640, 0, 16, 64), 1);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            uint16_t w = 0;
            // Four 4-bit indexes go into a word with the leftmost texel in the low bits: at x 0, y
            // 0 they are 3, 4, 5, 6, giving 0x6543.
            for (uint32_t k = 0; k < 4; ++k) w |= static_cast<uint16_t>((3 + (x * 4 + k + y) % 7) << (4 * k));
            f.at(640 + x, y) = w;
        }
    ASSERT_EQ(duck_texture_pack_track_upload(f.pack, 640, 0, 16, 64, f.vram.data(), f.vram.size()), 1);
    ASSERT_EQ(f.upload(768, 0, 32, 32), 1);
    // Two 8-bit indexes share each word, the left texel in the low byte: at x 0, y 0 they are 0
    // and 1, giving 0x0100.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            f.at(768 + x, y) = static_cast<uint16_t>(((x * 2 + y) % 201) | (((x * 2 + 1 + y) % 201) << 8));
    ASSERT_EQ(duck_texture_pack_track_upload(f.pack, 768, 0, 32, 32, f.vram.data(), f.vram.size()), 1);
    ASSERT_EQ(f.upload(0, 256, 32, 32), 1);
}

// The three queries match the uploads of scene in order. They live in a static array, so the
// pointer stays valid after the return but the next call overwrites what it points to.
const HdTextureDrawQuery* draws(const DuckFixture& f)
{
    static HdTextureDrawQuery q[3];
    // The u range counts texels, not words: 16 words of four texels give 0..63 here, and 32 words
    // of two texels give the same range in the 8-bit query below.
    q[0] = f.query(640, 0, 0, 0, 63, 0, 63, 0, 480);
    q[1] = f.query(768, 0, 1, 0, 63, 0, 31, 0, 481);
    q[2] = f.query(0, 256, 2, 0, 31, 0, 31);
    return q;
}

}  // namespace

TEST(DuckDumpRoundTrip, DumpedFilesMatchTheirDraws)
{
    // The settings change how the dumped names are built: with the full palette range, with the
    // reduced one, and from texture pages instead of uploads. Each kind has to lead back to its
    // own draw.
    const char* configs[] = {"DumpC16Textures: true\nReducePaletteRange: false\n", "DumpC16Textures: true\n",
                             "DumpC16Textures: true\nDumpTexturePages: true\n"};
    for (const char* config : configs) {
        SCOPED_TRACE(config);
        DuckFixture f(config);
        scene(f);
        const HdTextureDrawQuery* q = draws(f);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &q[i], 0, nullptr, 0), 1) << i;
        ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, nullptr, 0), 1);
        const std::vector<std::string> names = dumped(f);
        ASSERT_EQ(names.size(), 3u);
        // The files must be in place before the second pack is created below, because that pack is
        // expected to know them without any further call.
        fs::create_directories(f.dir.path / "replacements");
        for (const std::string& n : names) {
            std::error_code ec;
            fs::copy_file(f.dir.path / "dumps" / n, f.dir.path / "replacements" / n, ec);
            ASSERT_FALSE(ec) << ec.message();
        }
        DuckTexturePack* again = nullptr;
        char err[256];
        ASSERT_EQ(duck_texture_pack_create(f.dir.str().c_str(), &again, err, sizeof err), 1) << err;
        // The new pack starts without uploads, so the same areas are tracked again. VRAM has not
        // changed since the dump, which is what makes the hashes in the names fit.
        for (const auto& [x, y, w, h] : {std::tuple{640, 0, 16, 64}, {768, 0, 32, 32}, {0, 256, 32, 32}})
            ASSERT_EQ(duck_texture_pack_track_upload(again, x, y, w, h, f.vram.data(), f.vram.size()), 1);
        for (int i = 0; i < 3; ++i) {
            DuckTextureMatch m;
            ASSERT_EQ(duck_texture_pack_match_draw(again, &q[i], 0, &m), 1) << "draw " << i;
            const std::string file = fs::path(m.path).filename().string();
            EXPECT_NE(std::find(names.begin(), names.end(), file), names.end()) << file;
            size_t n = 0;
            DuckTextureMatch parts[4];
            // Asking for the parts as well catches an extra overlapping match that the single
            // answer would not show.
            EXPECT_EQ(duck_texture_pack_match_parts(again, &q[i], 0, parts, 4, &n), 1);
            EXPECT_EQ(n, 1u) << "exactly the dumped texture";
        }
        duck_texture_pack_destroy(again);
    }
}

TEST(DuckDump, RecordsOfDraws)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 16, 16), 1);
    // The draw is refused for recording, but it still marks the source as used; the two outcomes
    // are separate.
    HdTextureDrawQuery q = f.query(0, 0, 0, 0, 63, 0, 15, 8, 480);   // palette x 8: not a multiple of 16
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &q, 0, nullptr, 0), 0);
    EXPECT_TRUE(f.pack->uploads[0].source->used);
    EXPECT_TRUE(f.pack->uploads[0].source->palette_records.empty());
    q = f.query(0, 0, 0, 0, 63, 0, 15, 16, 480);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &q, 0, nullptr, 0), 1);
    // Texels 8..31 by 2..9 lie within the recorded 0..63 by 0..15, so an opaque repeat adds
    // nothing. The same rectangle with the blended flag is news, yet it updates the existing
    // record, so the count stays at 1.
    const HdTextureDrawQuery inner = f.query(0, 0, 0, 8, 31, 2, 9, 16, 480);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &inner, 0, nullptr, 0), 0) << "inside the first rectangle";
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &inner, 1, nullptr, 0), 1) << "the first blended use";
    EXPECT_EQ(f.pack->palette_record_count, 1u);
    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, nullptr, 0), 1);
    const std::vector<std::string> names = dumped(f);
    ASSERT_EQ(names.size(), 1u);
    // A search from the end limited to position 0 is a starts-with test. The name carries ST
    // although the first draw was opaque: one blended use is enough.
    EXPECT_EQ(names[0].rfind("texupload-STP4-", 0), 0u) << names[0];
    // Flushing gives the records back to the budget, so the count returns to zero.
    EXPECT_EQ(f.pack->palette_record_count, 0u);
    const HdTextureDrawQuery c16 = f.query(0, 0, 2, 0, 15, 0, 15);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &c16, 0, nullptr, 0), 0) << "direct colour is off by default";
}

TEST(DuckDump, WidthThresholdAndReducedPalette)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 3, 16), 1);    // 12 texels: below the threshold of 16
    ASSERT_EQ(f.upload(64, 0, 4, 16), 1);   // 16 x 16 texels
    // Index 3 fills the area except for one word, 0x3339, whose low four bits are 9. The used
    // range is therefore 3..9, which the parsed name must show.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 4; ++x) f.at(64 + x, y) = static_cast<uint16_t>(0x3333 + (x == 1 && y == 2 ? 6 : 0));
    f.at(66, 5) = 0x9443;   // indexes 3, 4, 4, 9
    ASSERT_EQ(duck_texture_pack_track_upload(f.pack, 64, 0, 4, 16, f.vram.data(), f.vram.size()), 1);
    for (uint32_t px : {0u, 64u}) {
        const HdTextureDrawQuery q = f.query(px, 0, 0, 0, 63, 0, 15, 16, 480);
        // Both draws answer 1, the narrow one too: the size threshold applies when files are
        // written, not when a draw is recorded. That is why one name appears after the flush.
        EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &q, 0, nullptr, 0), 1);
    }
    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, nullptr, 0), 1);
    const std::vector<std::string> names = dumped(f);
    ASSERT_EQ(names.size(), 1u);
    DuckTextureKey k;
    ASSERT_TRUE(duck_texture_parse_name(names[0].c_str(), &k));
    EXPECT_EQ(k.palette_min, 3);
    EXPECT_EQ(k.palette_max, 9);
    // Reducing the range shortens the hashed span but does not move its start: 9 - 3 + 1 = 7 words
    // are taken from the palette's first word at x 16, not from entry 3.
    EXPECT_EQ(k.palette_hash, duck_texture_hash_words_le(f.vram.data() + 480 * 1024 + 16, 7));
    EXPECT_EQ(k.width, 16);
    // The source width is in words and the texture width in texels: 4 words of four texels make
    // 16.
    EXPECT_EQ(k.source_width, 4);
}

TEST(DuckDump, FullTexturePages)
{
    DuckFixture f("DumpTexturePages: true\nDumpFullTexturePages: true\nDumpC16Textures: true\n");
    // Nothing was uploaded, so the record hangs on a page source. The draw touches 32 x 32 texels,
    // but the full-page setting widens the dump to 256 x 256 at offset 0.
    const HdTextureDrawQuery q = f.query(256, 0, 2, 16, 47, 32, 63);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &q, 0, nullptr, 0), 1);
    ASSERT_EQ(f.pack->page_sources.size(), 1u);
    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, nullptr, 0), 1);
    const std::vector<std::string> names = dumped(f);
    ASSERT_EQ(names.size(), 1u);
    DuckTextureKey k;
    ASSERT_TRUE(duck_texture_parse_name(names[0].c_str(), &k));
    EXPECT_EQ(k.kind, 1);
    EXPECT_EQ(k.offset_x, 0);
    EXPECT_EQ(k.offset_y, 0);
    EXPECT_EQ(k.width, 256);
    EXPECT_EQ(k.height, 256);
    // In direct colour one texel is one word, so the page hash covers 256 words a row starting at
    // column 256.
    EXPECT_EQ(k.texture_hash, duck_texture_hash_rect(f.vram.data(), f.vram.size(), 256, 0, 256, 256));
    EXPECT_EQ(decode(f.dir.path / "dumps" / names[0]).width, 256);
}

TEST(DuckDump, ColoursAndAlpha)
{
    // The two alpha values are those expected for the words 0x0000 and 0x8000, both black; st_name
    // tells whether the file name carries the blended mark.
    const struct {
        const char* why;
        const char* config;
        int semi;
        uint8_t alpha_black, alpha_bit15;
        bool st_name;
    } cases[] = {
        {"opaque draw", "DumpC16Textures: true\n", 0, 0, 255, false},
        {"blended draw", "DumpC16Textures: true\n", 1, 0, 143, true},
        {"forced alpha", "DumpC16Textures: true\nDumpTextureForceAlphaChannel: true\n", 1, 255, 255, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DuckFixture f(c.config);
        ASSERT_EQ(f.upload(0, 0, 16, 16), 1);
        f.at(0, 0) = 0x0000;
        f.at(1, 0) = 0x8000;
        // Five bits widen to eight by repeating the top bits: red 16 becomes 128 + 4 = 132, and
        // blue 31 becomes 255.
        f.at(2, 0) = 0x7C10;   // blue 31, green 0, red 16
        ASSERT_EQ(duck_texture_pack_track_upload(f.pack, 0, 0, 16, 16, f.vram.data(), f.vram.size()), 1);
        const HdTextureDrawQuery q = f.query(0, 0, 2, 0, 15, 0, 15);
        ASSERT_EQ(duck_texture_pack_dump_draw(f.pack, &q, c.semi, nullptr, 0), 1);
        ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, nullptr, 0), 1);
        const std::vector<std::string> names = dumped(f);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].find("-STC16-") != std::string::npos, c.st_name) << names[0];
        const DecodedTextureImage img = decode(f.dir.path / "dumps" / names[0]);
        ASSERT_EQ(img.width, 16);
        const uint8_t* p = img.rgba.data();
        // Joining the channels with OR gives zero only if all three are zero, so one check covers
        // the whole colour.
        EXPECT_EQ(p[0] | p[1] | p[2], 0);
        EXPECT_EQ(p[3], c.alpha_black);
        EXPECT_EQ(p[4] | p[5] | p[6], 0);
        EXPECT_EQ(p[7], c.alpha_bit15);
        EXPECT_EQ(p[8], 132);
        EXPECT_EQ(p[9], 0);
        EXPECT_EQ(p[10], 255);
    }
}

TEST(DuckDump, GrownRecordDumpsAgainAndHistoryDropsTheOldest)
{
    DuckFixture f("DumpC16Textures: true\n");
    ASSERT_EQ(f.upload(0, 0, 64, 64), 1);
    const HdTextureDrawQuery small = f.query(0, 0, 2, 0, 15, 0, 15), big = f.query(0, 0, 2, 0, 31, 0, 31);
    ASSERT_EQ(duck_texture_pack_dump_draw(f.pack, &small, 0, nullptr, 0), 1);
    // A checkpoint writes the file but keeps the record open, so the larger draw can still grow it
    // from 16 x 16 to 32 x 32 and cause a second file.
    ASSERT_EQ(duck_texture_pack_checkpoint_dumps(f.pack, nullptr, 0), 1);
    ASSERT_EQ(duck_texture_pack_dump_draw(f.pack, &big, 0, nullptr, 0), 1);
    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, nullptr, 0), 1);
    const std::vector<std::string> names = dumped(f);
    ASSERT_EQ(names.size(), 2u) << "the first file stays";
    // The search gives npos for a name without that size, so the results differ when one name has
    // it and the other does not.
    EXPECT_NE(names[0].find("-16x16"), names[1].find("-16x16"));
    EXPECT_EQ(f.pack->dumped_textures, 2u);

    DumpHistory& h = *f.pack->dump_history;
    // The loop watches the list length instead of i, so names already in the history count towards
    // the 8192. Each filler goes into both the set and the list, which have to hold the same
    // names.
    for (int i = 0; h.order.size() < 8192; ++i) {
        const std::string n = "filler-" + std::to_string(i);
        h.names.insert(n);
        h.order.push_back(n);
    }
    // Taken as a copy, because the list drops its front element when the next name arrives.
    const std::string oldest = h.order.front();
    const HdTextureDrawQuery wider = f.query(0, 0, 2, 0, 47, 0, 47);   // a name not dumped yet
    ASSERT_EQ(duck_texture_pack_dump_draw(f.pack, &wider, 0, nullptr, 0), 1);
    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, nullptr, 0), 1);
    EXPECT_EQ(h.order.size(), 8192u);
    EXPECT_EQ(h.names.count(oldest), 0u) << "the 8,193rd name drops the oldest";
}

TEST(DuckDump, RecordBudget)
{
    DuckFixture f;
    ASSERT_EQ(f.upload(0, 0, 2, 2), 1);   // 8 x 2 texels: below the size thresholds, never written
    ASSERT_EQ(f.upload(100, 0, 2, 2), 1);
    // Every round uses a new palette position: 64 steps of 16 across a row and 128 rows from 256
    // to 383. For example, i = 8191 gives x 1008, y 383, so no record repeats and the budget fills
    // exactly.
    for (uint32_t i = 0; i < 8192; ++i) {
        const HdTextureDrawQuery q = f.query(0, 0, 0, 0, 7, 0, 1, static_cast<uint16_t>((i % 64) * 16),
                                             static_cast<uint16_t>(256 + i / 64));
        ASSERT_EQ(duck_texture_pack_dump_draw(f.pack, &q, 0, nullptr, 0), 1) << i;
    }
    EXPECT_EQ(f.pack->palette_record_count, 8192u);
    // Texels 144..151 at four to a word are words 36 and 37 of the page at 64, which are columns
    // 100 and 101, the second upload.
    const HdTextureDrawQuery next = f.query(64, 0, 0, 144, 151, 0, 1, 0, 500);   // the second source
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &next, 0, nullptr, 0), 1);
    // One record over the limit frees all 8192 of the first source, leaving just the new one.
    EXPECT_EQ(f.pack->palette_record_count, 1u) << "the oldest source's records were dumped first";
    EXPECT_TRUE(f.pack->uploads[0].source->palette_records.empty());

    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, nullptr, 0), 1);
    f.pack->palette_record_count = 8192;   // counted but held by no source: the walk cannot help
    const HdTextureDrawQuery other = f.query(64, 0, 0, 144, 151, 0, 1, 16, 500);
    char msg[128] = "";
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &other, 0, msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "palette record budget exhausted");
    // The error sticks: this draw also fails until the dump state is reset, which clears the
    // message.
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &next, 0, msg, sizeof msg), -1) << "latched";
    duck_texture_pack_reset_dump(f.pack);
    EXPECT_EQ(f.pack->last_error, "");
}

namespace {
// Kept at namespace scope so the clock hook can read it without capturing anything, and the test
// can move time on after the hook is installed.
std::chrono::steady_clock::time_point g_clock;
}

TEST(DuckDump, CheckpointsEvery256thCallAndOncePerSecond)
{
    DuckFixture f("DumpC16Textures: true\n");
    g_clock = std::chrono::steady_clock::now() + std::chrono::hours(1);   // long past the first checkpoint time
    // The hook is shared by the whole process, so it is cleared at the end; left in place, later
    // tests would run on a frozen clock.
    duck_test_hooks()->now = [] { return g_clock; };
    ASSERT_EQ(f.upload(0, 0, 64, 64), 1);
    auto grow = [&](uint8_t edge) {   // a draw whose record grows: something new to dump
        const HdTextureDrawQuery q = f.query(0, 0, 2, 0, edge, 0, 15);
        return duck_texture_pack_dump_draw(f.pack, &q, 0, nullptr, 0);
    };
    // Only the first of these calls records anything new, but all 255 count towards the
    // checkpoint.
    for (int i = 0; i < 255; ++i) grow(15);
    EXPECT_EQ(f.pack->dumped_textures, 0u);
    grow(16);   // the 256th call: a checkpoint
    EXPECT_EQ(f.pack->dumped_textures, 1u);
    // Brings the total to 512 calls. The record has grown to edge 18, so there is something to
    // write and only the elapsed time holds it back.
    for (int i = 0; i < 256; ++i) grow(static_cast<uint8_t>(17 + i % 2));
    EXPECT_EQ(f.pack->dumped_textures, 1u) << "the 512th call is within the second";
    // Exactly one second is enough, so the bound is inclusive; the 768th call then writes the
    // grown record.
    g_clock += std::chrono::milliseconds(1000);
    for (int i = 0; i < 256; ++i) grow(20);
    EXPECT_EQ(f.pack->dumped_textures, 2u);
    duck_test_hooks()->now = nullptr;
}
