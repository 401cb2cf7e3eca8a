// duck_worker_test.cpp - the pack worker: the PNG dump writer byte by byte,
// dump jobs and their publication, and the decode cache it serves.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "disc/crc32.h"
#include "duck_test_support.h"
#include "gpu/vram_png.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;
using namespace duckpack;

namespace {

// PNG stores its numbers with the high byte first: 00 00 00 0D is 13. The bytes are widened before
// the shift, since a value of 0x80 or more shifted by 24 would not fit an int. The caller must
// make sure that four bytes are there.
uint32_t be32(const Bytes& b, size_t at)
{
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The writer wants a FILE, so the image goes through a temporary one. It is closed before it is
// read, so that buffered bytes reach it, and the result is read before tmp is destroyed.
Bytes png_of(const Bytes& px, uint32_t w, uint32_t h, int channels)
{
    TexTempDir tmp;
    const fs::path file = tmp.path / "x.png";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    EXPECT_TRUE(png_write_channels(f, px.data(), w, h, channels));
    std::fclose(f);
    return tex_read_file(file);
}

// Checks every chunk CRC, the zlib stream (uncompress, Adler-32) and the
// stored blocks; returns the blocks' lengths and their BFINAL bits.
void check_png(const Bytes& png, const Bytes& px, uint32_t w, uint32_t h, int channels,
               std::vector<std::pair<uint32_t, int>>* blocks)
{
    // The smallest possible total: 8 bytes of signature, 25 of IHDR (13 of data and 12 around it),
    // and 12 each for an empty IDAT and IEND. Later reads such as png[25] depend on it.
    ASSERT_GE(png.size(), 8u + 25 + 12 + 12);
    size_t at = 8;
    Bytes idat;
    while (at + 12 <= png.size()) {
        const uint32_t len = be32(png, at);
        // A chunk is length, type, data and CRC. The CRC covers the type and the data but not the
        // length, so it starts at at + 4 and runs for len + 4 bytes.
        const uint32_t crc = static_cast<uint32_t>(::crc32(0, png.data() + at + 4, len + 4));
        ASSERT_EQ(be32(png, at + 8 + len), crc) << "chunk CRC at " << at;
        // The data is assigned, not appended, so the check expects the writer to put everything
        // into one IDAT.
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) idat.assign(png.begin() + at + 8, png.begin() + at + 8 + len);
        at += 12 + len;
    }
    // The chunks must end exactly at the end of the file; a cut chunk or extra bytes would stop
    // the walk elsewhere.
    ASSERT_EQ(at, png.size());
    // Offset 25 is 8 of signature, 8 of length and type, 4 of width, 4 of height and 1 of bit
    // depth. Type 6 is RGBA and 2 is RGB.
    ASSERT_EQ(png[25], channels == 4 ? 6 : 2) << "colour type";
    // Each row has one filter byte in front of its pixels, so a 1 x 1 RGBA image has 5 raw bytes.
    const size_t raw_len = static_cast<size_t>(h) * (w * channels + 1);
    Bytes raw(raw_len);
    // n goes in as the room in raw and comes back as the number of bytes written, hence the second
    // comparison.
    uLongf n = raw_len;
    ASSERT_EQ(uncompress(raw.data(), &n, idat.data(), idat.size()), Z_OK);
    ASSERT_EQ(n, raw_len);
    for (uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(raw[y * (w * channels + 1)], 0) << "filter byte";
        ASSERT_EQ(std::memcmp(&raw[y * (w * channels + 1) + 1], &px[static_cast<size_t>(y) * w * channels], w * channels), 0);
    }
    // The zlib stream ends with the Adler-32 of the raw bytes, high byte first, and that sum
    // starts from 1.
    ASSERT_EQ(be32(idat, idat.size() - 4), static_cast<uint32_t>(adler32(1, raw.data(), raw.size())));
    // Skips the 2-byte zlib header and stops at the 4 bytes of Adler-32. In the one-pixel file the
    // stream has 16 bytes: the block at 2 has length 5, so p becomes 12, and 12 + 4 is no longer
    // below 16.
    for (size_t p = 2; p + 4 < idat.size();) {
        const uint32_t len = idat[p + 1] | uint32_t{idat[p + 2]} << 8;
        // A stored block repeats its length with all bits inverted. Both are low byte first,
        // unlike the numbers of PNG itself.
        ASSERT_EQ(len ^ 0xFFFFu, uint32_t{idat[p + 3]} | uint32_t{idat[p + 4]} << 8);
        blocks->emplace_back(len, idat[p] & 1);
        p += 5 + len;
    }
    int dw, dh, comp;
    // Asking for the same number of channels gives stb_image's result the layout of px, so the two
    // can be compared directly.
    uint8_t* back = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &dw, &dh, &comp, channels);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, px.data(), px.size()), 0) << "stb_image reads the same pixels";
    stbi_image_free(back);
    TexTempDir tmp;
    tex_write_file(tmp.path / "check.png", png);
    // Runs the pngfix tool, which must be on the PATH; without it the command returns nonzero and
    // the check fails.
    EXPECT_EQ(std::system(("pngfix -q '" + (tmp.path / "check.png").string() + "'").c_str()), 0) << "pngfix";
}

}  // namespace

TEST(DuckPngWriter, OnePixelFileIsGolden)
{
    const Bytes px = {0x11, 0x22, 0x33, 0x44};
    const Bytes golden = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
        0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 0x00, 0x11, 0x22,
        0x33, 0x44, 0x01, 0x59, 0x00, 0xAB, 0x48, 0xCF, 0xFD, 0xF5, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
        0x44, 0xAE, 0x42, 0x60, 0x82};
    const Bytes png = png_of(px, 1, 1, 4);
    // 8 + 25 + (12 + 16) + 12 = 73, where the 16 bytes of IDAT are 2 of header, 5 of block header,
    // 5 raw and 4 of Adler-32.
    EXPECT_EQ(png.size(), 73u);
    EXPECT_EQ(png, golden);
    std::vector<std::pair<uint32_t, int>> blocks;
    check_png(png, px, 1, 1, 4, &blocks);
}

TEST(DuckPngWriter, StoredBlocksAtTheirEdge)
{
    // R is the raw size, h * (w * channels + 1), and a stored block holds at most 65,535 bytes.
    // The cases give 13107 * 5 = 65,535, then 21845 * 3 + 1 = 65,536, and 150 * 801 = 120,150 =
    // 65,535 + 54,615. Only the last block has the final bit.
    const struct {
        const char* why;
        uint32_t w, h;
        int channels;
        std::vector<std::pair<uint32_t, int>> blocks;
    } cases[] = {
        {"R = 65,535: one final block", 1, 13107, 4, {{65535, 1}}},
        {"R = 65,536: 65,535 then a final 1", 21845, 1, 3, {{65535, 0}, {1, 1}}},
        {"several rows and blocks", 200, 150, 4, {{65535, 0}, {54615, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Bytes px = tex_pattern(static_cast<int>(c.w), static_cast<int>(c.h), c.w);
        // Keeps the first w * h * channels bytes of the pattern, so the RGB case is packed at
        // three bytes a pixel.
        const Bytes pixels(px.begin(), px.begin() + static_cast<size_t>(c.w) * c.h * c.channels);
        std::vector<std::pair<uint32_t, int>> blocks;
        check_png(png_of(pixels, c.w, c.h, c.channels), pixels, c.w, c.h, c.channels, &blocks);
        EXPECT_EQ(blocks, c.blocks);
    }
}

TEST(DuckPngWriter, RgbScreenshotsKeepTheirBytes)
{
    Bytes rgb(37 * 23 * 3), big(300 * 300 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31 + 7);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13 + i / 300);
    std::vector<unsigned char> png;
    ASSERT_TRUE(vram_png_encode_stored(rgb.data(), 37, 23, &png));
    // 23 rows of 112 bytes are 2576, the zlib stream adds 2 + 5 + 4, and the signature and chunks
    // add 57. The larger image has 270,300 raw bytes and so needs five block headers: 270,300 + 31
    // + 57 = 270,388.
    EXPECT_EQ(png.size(), 2644u);
    // The size alone would miss a changed byte; the CRC of the whole file catches it.
    EXPECT_EQ(crc32_compute(png.data(), png.size()), 0x7A454EBEu);
    ASSERT_TRUE(vram_png_encode_stored(big.data(), 300, 300, &png));
    EXPECT_EQ(png.size(), 270388u);
    EXPECT_EQ(crc32_compute(png.data(), png.size()), 0x006FC12Au);
    // Two channels are refused, although the buffer is large enough for one such pixel.
    EXPECT_FALSE(vram_png_encode_stored_channels(rgb.data(), 1, 1, 2, &png));
}

//---- dump jobs ------------------------------------------------------------------------------------------
namespace {

// Queues one job of a w x h image at path, as the dumper does.
void queue_job(DuckTexturePack* pack, const fs::path& path, uint32_t w = 4, uint32_t h = 4)
{
    auto img = std::make_shared<Image>();
    img->width = w;
    img->height = h;
    img->rgba = tex_pattern(static_cast<int>(w), static_cast<int>(h), 3);
    // Held over the start, the byte count and the push, so the worker can't finish a job before
    // its bytes have been counted.
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    start_worker(pack);
    pack->worker.pending_dump_bytes += img->rgba.size();
    pack->worker.dump_queue.push_back(Dump{path.string(), img});
    pack->worker.cv.notify_one();
}

std::string worker_error(DuckTexturePack* pack)
{
    // The worker may write the text at any time, so a copy is taken under its mutex.
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    return pack->worker.worker_error;
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> out;
    // With the error code, a folder that doesn't exist gives an empty list instead of an
    // exception. The names are sorted because a directory has no fixed order.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string g_racer;   // the file a test's hook puts at the final name before the move

// Clears every hook at the end of the scope, also when an ASSERT returns early. The tests declare
// it before the fixture, so it is destroyed after it and the hooks stay in place while the fixture
// is taken down.
struct HookGuard {
    ~HookGuard() { *duck_test_hooks() = DuckTestHooks{}; }
};

}  // namespace

TEST(DuckDumpJob, PublishingNeverReplaces)
{
    HookGuard guard;
    DuckFixture f;
    const fs::path dumps = f.dir.path / "dumps";
    tex_write_text(dumps / "kept.png", "old");
    queue_job(f.pack, dumps / "kept.png");
    // Runs just before the finished file is moved to its final name, so a check for an existing
    // file made earlier can't help; the move itself must refuse to replace.
    duck_test_hooks()->before_publish = [](const char* final_path) { tex_write_text(final_path, "racer"); };
    queue_job(f.pack, dumps / "raced.png");
    // A name that is already taken is no error: the flush reports 1 and the error text stays
    // empty.
    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, nullptr, 0), 1);
    EXPECT_EQ(worker_error(f.pack), "");
    const Bytes kept = tex_read_file(dumps / "kept.png"), raced = tex_read_file(dumps / "raced.png");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
    EXPECT_EQ(std::string(raced.begin(), raced.end()), "racer");
    EXPECT_EQ(names_in(dumps), (std::vector<std::string>{"kept.png", "raced.png"})) << "no temporary is left";
    // Both jobs must return their bytes, although neither put its own image at the final name.
    EXPECT_EQ(f.pack->worker.pending_dump_bytes, 0u);
}

TEST(DuckDumpJob, FolderThatIsAFileFailsTheJob)
{
    DuckFixture f;
    // A plain file where the folder should be makes creating the directory fail.
    tex_write_text(f.dir.path / "dumps", "a file");
    queue_job(f.pack, f.dir.path / "dumps" / "x.png");
    char msg[256] = "";
    EXPECT_EQ(duck_texture_pack_flush_dumps(f.pack, msg, sizeof msg), -1);
    const std::string e = worker_error(f.pack);
    // rfind with position 0 tests whether the text starts with this prefix. The next check wants a
    // reason after it, without fixing the wording.
    EXPECT_EQ(e.rfind("cannot create texture dump directory: ", 0), 0u) << e;
    EXPECT_GT(e.size(), std::strlen("cannot create texture dump directory: "));
    // msg gets the same text as the worker's error. It has to fit the 256 bytes, because a
    // shortened copy would not be equal.
    EXPECT_EQ(std::string(msg), e);
}

TEST(DuckDumpJob, StaleTemporaryOfADeadProcessIsRemoved)
{
    DuckFixture f;
    const fs::path dumps = f.dir.path / "dumps";
    // Two leftovers for the same final name, with different last numbers: the job must remove
    // both, not just one it would have picked itself.
    tex_write_text(dumps / "t.png.partial-2147483000-1", "left by a crash");
    tex_write_text(dumps / "t.png.partial-2147483000-2", "and another");
    queue_job(f.pack, dumps / "t.png");
    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, nullptr, 0), 1);
    EXPECT_EQ(worker_error(f.pack), "");
    EXPECT_EQ(names_in(dumps), (std::vector<std::string>{"t.png"}));
    const Bytes png = tex_read_file(dumps / "t.png");
    // Four rows of 1 + 4 * 4 = 17 bytes in one stored block: 136 bytes in all.
    EXPECT_EQ(png.size(), 8u + 25 + 12 + 2 + 5 + 4 * 17 + 4 + 12);
}

TEST(DuckDumpJob, StopWritesQueuedDumpsAndDropsDecodes)
{
    DuckFixture f;
    const fs::path dumps = f.dir.path / "dumps";
    {
        // The lock is held until both queues are full and stop is set, so the first thing the
        // worker can see is a stop with work still waiting.
        std::lock_guard<std::mutex> lock(f.pack->worker.mutex);
        for (const char* n : {"a.png", "b.png", "c.png"}) {
            auto img = std::make_shared<Image>();
            img->width = img->height = 2;
            img->rgba.assign(16, 9);
            f.pack->worker.pending_dump_bytes += 16;
            f.pack->worker.dump_queue.push_back(Dump{(dumps / n).string(), img});
        }
        for (uint64_t id : {1u, 2u}) {
            f.pack->worker.decodes[id] = Decode{};
            f.pack->worker.decode_queue.push_back(id);
        }
        f.pack->worker.stop = true;
        start_worker(f.pack);
    }
    // The worker ends by itself once the dumps are written. After the join no other thread touches
    // its state, so the checks below need no lock.
    f.pack->worker.thread.join();
    EXPECT_EQ(names_in(dumps), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(f.pack->worker.decode_queue.size(), 2u);
    // at() would throw had the entry been erased, so this shows that it is still there and was not
    // started.
    EXPECT_EQ(f.pack->worker.decodes.at(1).state, DECODE_QUEUED);
    EXPECT_EQ(f.pack->worker.decodes.at(2).state, DECODE_QUEUED);
}

//---- the decode cache -------------------------------------------------------------------------------------
namespace {

std::atomic<bool> g_hold{false};   // while set, the worker's dump job (and so every decode) waits

// A request repeated until it stops answering 0 (the worker is polled,
// with a bound of 5 s).
int request_until_done(DuckTexturePack* pack, uint64_t id)
{
    // Each round is a new request, so an id that found the queue full gets in later. After 5000
    // rounds the last 0 is returned, which fails a caller that expects 1 or -1.
    int r = 0;
    for (int i = 0; i < 5000 && (r = duck_texture_pack_request_decode(pack, id)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r;
}

// A pack whose n entries all name one 2 x 2 image file; a broken file for entry broken (1-based) if given.
uint64_t add_images(DuckFixture& f, uint32_t n, uint32_t broken = 0, uint32_t w = 2, uint32_t h = 2)
{
    const fs::path good = f.dir.path / "replacements" / "img.png", bad = f.dir.path / "replacements" / "bad.png";
    tex_write_file(good, tex_png(static_cast<int>(w), static_cast<int>(h), tex_pattern(static_cast<int>(w), static_cast<int>(h), 8)));
    tex_write_text(bad, "not an image");
    std::string err;
    // Entry i gets id i + 1. As i + 1 is at least 1, the default broken = 0 matches no entry.
    for (uint32_t i = 0; i < n; ++i) {
        DuckTextureKey k{};
        k.mode = 2;
        // The growing entry count gives each key its own hash, so entries that share an image file
        // stay distinct.
        k.texture_hash = 0x1000 + f.pack->entries.size();
        k.source_width = k.source_height = 16;
        k.width = k.height = 16;
        EXPECT_TRUE(add_entry(f.pack, k, (i + 1 == broken ? bad : good).string(), &err));
    }
    return f.pack->entries.size();
}

}  // namespace

TEST(DuckDecodeCache, RequestsAndRefusals)
{
    DuckFixture f;
    add_images(f, 3);
    // Index 2 is id 3, so the three refusals below are an id below the range, one above it and an
    // ambiguous entry.
    f.pack->entries[2].ambiguous = true;
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 0), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 4), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 3), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(nullptr, 1), -1);
    // A refusal must leave no trace: nothing in the cache and no thread started.
    EXPECT_TRUE(f.pack->worker.decodes.empty());
    EXPECT_FALSE(f.pack->worker.thread.joinable());
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 1), 0);
    EXPECT_TRUE(f.pack->worker.thread.joinable()) << "the first request starts the worker";
    ASSERT_EQ(request_until_done(f.pack, 1), 1);
    DuckTexturePixels a, b;
    ASSERT_EQ(duck_texture_pack_acquire_decoded(f.pack, 1, &a), 1);
    ASSERT_EQ(duck_texture_pack_acquire_decoded(f.pack, 1, &b), 1);
    EXPECT_EQ(a.width, 2u);
    // Two pixels of 4 bytes make a row of 8.
    EXPECT_EQ(a.pitch, 8u);
    // Each view has a holder of its own, which is why releasing a can't take the pixels from b.
    EXPECT_NE(a.holder, b.holder);
    duck_texture_pixels_release(&a);
    EXPECT_EQ(a.pixels, nullptr);
    EXPECT_EQ(b.pixels[0], tex_pattern(2, 2, 8)[0]) << "the other view stays valid";
    duck_texture_pack_set_decode_budget(f.pack, 0);
    EXPECT_TRUE(f.pack->worker.decodes.empty()) << "evicted by the budget";
    EXPECT_EQ(f.pack->worker.decode_evictions, 1u);
    EXPECT_EQ(b.pixels[3], tex_pattern(2, 2, 8)[3]) << "a view outlives eviction";
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 1), -1) << "budget 0 refuses new ids";
    duck_texture_pixels_release(&b);
    // A second release of the same view and a release of null must both do nothing.
    duck_texture_pixels_release(&b);
    duck_texture_pixels_release(nullptr);
    DuckTexturePixels none;
    // Entry 2 was never requested, so the answer is 0, not ready, rather than an error; -1 is for
    // the null arguments below.
    EXPECT_EQ(duck_texture_pack_acquire_decoded(f.pack, 2, &none), 0);
    EXPECT_EQ(duck_texture_pack_acquire_decoded(f.pack, 2, nullptr), -1);
    EXPECT_EQ(duck_texture_pack_acquire_decoded(nullptr, 2, &none), -1);
}

TEST(DuckDecodeCache, ZeroBudgetStillServesReadyImages)
{
    DuckFixture f;
    add_images(f, 2);
    ASSERT_EQ(request_until_done(f.pack, 1), 1);
    {
        std::lock_guard<std::mutex> lock(f.pack->worker.mutex);
        // Set directly, because duck_texture_pack_set_decode_budget would evict the ready image at
        // once, and this test needs it to stay.
        f.pack->worker.replacement_cache_bytes_limit = 0;
    }
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 1), 1);
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 2), -1);
}

TEST(DuckDecodeCache, QueueBound)
{
    HookGuard guard;
    DuckFixture f;
    add_images(f, 34);
    // A dump job that waits keeps the worker from taking any decode.
    g_hold = true;
    // The worker waits in this hook until g_hold is cleared. Only EXPECT is used until then,
    // because an ASSERT could leave the test with the worker still waiting.
    duck_test_hooks()->before_publish = [](const char*) {
        while (g_hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    queue_job(f.pack, f.dir.path / "dumps" / "hold.png");
    for (uint64_t id = 1; id <= 32; ++id) EXPECT_EQ(duck_texture_pack_request_decode(f.pack, id), 0);
    // A full queue also answers 0, so the caller can't tell it from a queued request and simply
    // asks again.
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 33), 0);
    // Entry 5 is already waiting, and asking again must not queue it twice; the size below stays
    // at 32.
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 5), 0);
    {
        std::lock_guard<std::mutex> lock(f.pack->worker.mutex);
        EXPECT_EQ(f.pack->worker.decode_queue.size(), 32u);
        EXPECT_EQ(f.pack->worker.decodes.count(33), 0u) << "the 33rd is not queued";
    }
    g_hold = false;
    // Entry 33 was not kept, so it loads only because the helper keeps asking until there is room.
    EXPECT_EQ(request_until_done(f.pack, 33), 1);
    EXPECT_EQ(request_until_done(f.pack, 32), 1);
}

TEST(DuckDecodeCache, FailedImageAnswersUntilPushedOutAndPreloadedStay)
{
    DuckFixture f;
    add_images(f, 515, 1);
    ASSERT_EQ(request_until_done(f.pack, 1), -1);
    DuckTexturePixels v;
    EXPECT_EQ(duck_texture_pack_acquire_decoded(f.pack, 1, &v), -1);
    {
        std::lock_guard<std::mutex> lock(f.pack->worker.mutex);   // entry 2 as if preloaded, stamped first
        Decode d;
        d.state = DECODE_READY;
        d.image = std::make_shared<Image>();
        d.preloaded = 1;
        // The lowest stamp makes entry 2 the first choice for eviction by age, so only its
        // preloaded mark can save it.
        d.last_use = 0;
        f.pack->worker.decodes[2] = d;
        // The count has to match the flag set above, since the entry was put in by hand.
        f.pack->worker.preloaded_count = 1;
    }
    // Ids 3 to 513 are 511 images, so with the failed entry 1 and the preloaded entry 2 the cache
    // holds 513 entries and still evicts nothing.
    for (uint64_t id = 3; id <= 513; ++id) ASSERT_EQ(request_until_done(f.pack, id), 1) << id;
    EXPECT_EQ(duck_texture_pack_acquire_decoded(f.pack, 1, &v), -1) << "511 others: still failed";
    ASSERT_EQ(request_until_done(f.pack, 514), 1);   // the 512th other pushes it out
    {
        std::lock_guard<std::mutex> lock(f.pack->worker.mutex);
        EXPECT_EQ(f.pack->worker.decodes.count(1), 0u);
        EXPECT_EQ(f.pack->worker.decodes.count(2), 1u) << "a preloaded entry is never evicted";
    }
    // With the failure forgotten, the id counts as new and the file is tried again, which ends in
    // the same failure.
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 1), 0) << "queued again";
    EXPECT_EQ(request_until_done(f.pack, 1), -1);
}

TEST(DuckDecodeCache, AFileThatFailsIsNamedWithItsReason)
{
    DuckFixture f;
    add_images(f, 2, 1);
    // Must come before the first request, because the worker may print as soon as it has the job.
    testing::internal::CaptureStderr();
    EXPECT_EQ(request_until_done(f.pack, 1), -1);
    EXPECT_EQ(request_until_done(f.pack, 2), 1);
    EXPECT_EQ(request_until_done(f.pack, 1), -1);
    // The whole of stderr is compared, so the message must appear exactly once: neither the
    // repeated requests for entry 1 nor the good image may add to it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrosel: texture pack: " + (f.dir.path / "replacements" / "bad.png").string() +
                  " was not decoded: texture image must be PNG, JPEG, or WebP\n");
}

TEST(DuckDecodeCache, ByteBudgetEvictsLeastRecentlyUsed)
{
    // One image is 256 * 256 * 4 = 262,144 bytes, so four fill the budget exactly.
    DuckFixture f("MaxReplacementCacheVRAMUsage: 1\n");   // 1 MiB: room for 4 images of 256 KiB
    add_images(f, 6, 0, 256, 256);
    for (uint64_t id = 1; id <= 4; ++id) ASSERT_EQ(request_until_done(f.pack, id), 1);
    EXPECT_EQ(duck_texture_pack_request_decode(f.pack, 1), 1);   // 1 is now the most recent
    // A fifth image would bring the total to 1.25 MiB. The order of use is now 2, 3, 4, 1, so
    // entry 2 goes.
    ASSERT_EQ(request_until_done(f.pack, 5), 1);
    // Declared after the fixture, so the mutex is free again before the fixture is destroyed.
    std::lock_guard<std::mutex> lock(f.pack->worker.mutex);
    EXPECT_EQ(f.pack->worker.decodes.count(2), 0u) << "the least recently used went";
    EXPECT_EQ(f.pack->worker.decodes.count(1), 1u);
    // Exactly the limit, which shows that a full budget is allowed and that one eviction was
    // enough.
    EXPECT_EQ(f.pack->worker.decoded_bytes, 4u * 256 * 1024);
    EXPECT_EQ(f.pack->worker.decode_evictions, 1u);
    // Counts every image decoded so far and does not go down on eviction.
    EXPECT_EQ(f.pack->worker.decoded_images, 5u);
}
