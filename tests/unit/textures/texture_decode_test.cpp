// texture_decode_test.cpp - the replacement image probe and decode: every
// refusal text, the size limits at their edges, and concurrent decodes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <zlib.h>

#include "textures/texture_image_decode.h"
#include "textures_fixtures.h"

namespace {

constexpr uint64_t MIB = 1u << 20;

struct HooksGuard {
    ~HooksGuard() { texture_decode_hooks_reset(); }
};

// The library's own decode, for hooks that wrap it.
int library_load(uint32_t f, const uint8_t* d, size_t n, int ww, int wh, int* w, int* h, std::vector<uint8_t>* out)
{
    TextureDecodeHooks* hooks = texture_decode_hooks();
    const TextureDecodeHooks mine = *hooks;
    texture_decode_hooks_reset();
    const int r = hooks->load(f, d, n, ww, wh, w, h, out);
    *hooks = mine;
    return r;
}

std::string decode_error(const Bytes& b, uint64_t cap = 64 * MIB)
{
    DecodedTextureImage img;
    std::string err;
    EXPECT_FALSE(texture_image_decode(b.empty() ? nullptr : b.data(), b.size(), cap, img, err));
    EXPECT_TRUE(img.rgba.empty());
    EXPECT_EQ(img.width, 0);
    return err;
}

Bytes damaged_png_body()
{
    Bytes png = tex_png(8, 8, tex_pattern(8, 8, 3));
    // The IDAT chunk's data starts with the zlib header 78 xx: break it.
    for (size_t i = 8; i + 8 < png.size(); ++i)
        if (std::memcmp(&png[i], "IDAT", 4) == 0) {
            png[i + 4] = 0x00;
            png[i + 5] = 0x00;
            break;
        }
    return png;
}

Bytes damaged_webp_body()
{
    Bytes w = tex_webp(16, 16, tex_pattern(16, 16, 5));
    for (size_t i = 25; i < w.size(); ++i) w[i] = 0xFF;   // the header (size, alpha) stays intact
    return w;
}

Bytes animated_webp_header()
{
    // RIFF, WEBP, and a VP8X chunk whose flags carry the animation bit.
    return {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,
            0x02, 0, 0, 0, 15, 0, 0, 15, 0, 0};
}

// 228 bytes: SOI, a quantisation table, an 8 x 8 grey baseline frame, then
// a Huffman table whose 16 code counts add up to 272 (at most 256 codes
// exist, and only 107 symbol bytes follow), a scan header, four bytes of
// scan data and EOI. A reader that trusts the counts builds its code table
// past its end.
Bytes oversized_huffman_jpeg()
{
    Bytes j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    j.insert(j.end(), 64, 1);
    for (uint8_t b : {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00}) j.push_back(b);
    for (uint8_t b : {0xFF, 0xC4, 0x00, 0x7E, 0x00}) j.push_back(b);
    j.insert(j.end(), 16, 17);
    for (int i = 0; i < 107; ++i) j.push_back(static_cast<uint8_t>(i));
    for (uint8_t b : {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}) j.push_back(b);
    for (uint8_t b : {0x12, 0x34, 0x56, 0x78, 0xFF, 0xD9}) j.push_back(b);
    return j;
}

// A chunk whose length field says 2^31-1 bytes while 8 follow its type: in
// front of IDAT (a 4 x 4 RGBA image cut after it: 49 bytes with its
// signature and IHDR), or after the whole image's IDAT in place of IEND.
Bytes png_with_long_chunk(const char* type, bool after_pixels)
{
    Bytes png = tex_png_raw(4, 4, 8, 6, tex_pattern(4, 4, 2));
    png.resize(after_pixels ? png.size() - 12 : 33);   // drop IEND, or all after IHDR
    for (uint8_t b : {0x7F, 0xFF, 0xFF, 0xFF}) png.push_back(b);
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), {'C', 'o', 'm', 'm', 'e', 'n', 't', 0});
    return png;
}

// The process's peak resident size so far, bytes.
uint64_t peak_rss_bytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<uint64_t>(u.ru_maxrss) * 1024u;
}

}  // namespace

// A replacement is what players pass around and a length field is what one
// damaged bit changes: a chunk that declares 2 GiB and holds 8 bytes is
// refused without memory for its length, whatever chunk it is, and chunks
// that do hold their bytes leave the pixels alone.
TEST(TextureDecode, ChunkLengthsCostNoMemory)
{
    const uint64_t peak_before = peak_rss_bytes();
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sCAL", "pCAL", "iCCP", "sPLT", "eXIf", "prIv"}) {
        SCOPED_TRACE(type);
        const Bytes front = png_with_long_chunk(type, false);
        ASSERT_EQ(front.size(), 49u);
        TextureImageProbe probe;
        std::string err;
        EXPECT_FALSE(texture_image_probe(front.data(), front.size(), 64 * MIB, probe, err));
        EXPECT_EQ(err, "malformed PNG texture image header");
        EXPECT_EQ(decode_error(front), "malformed PNG texture image header");
        const Bytes behind = png_with_long_chunk(type, true);
        EXPECT_TRUE(texture_image_probe(behind.data(), behind.size(), 64 * MIB, probe, err)) << err;
        EXPECT_EQ(decode_error(behind), "malformed PNG/JPEG texture image payload");
    }
    // A WebP's chunks are read in place: a profile declaring 2 GiB is short.
    Bytes webp = {'R', 'I', 'F', 'F', 0xF0, 0xFF, 0xFF, 0x7F, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,
                  0x30, 0, 0, 0, 3, 0, 0, 3, 0, 0, 'I', 'C', 'C', 'P', 0xE0, 0xFF, 0xFF, 0x7F};
    webp.resize(webp.size() + 8, 0);
    EXPECT_EQ(decode_error(webp), "malformed WebP texture image header");
    // Generous: libpng zero-fills what it takes for a chunk, 2 GiB a file.
    EXPECT_LT(peak_rss_bytes() - peak_before, 256 * MIB);

    const Bytes px = tex_pattern(3, 2, 6);
    const Bytes text(1u << 20, 'x');
    Bytes z(compressBound(static_cast<uLong>(text.size())));
    uLongf zn = z.size();
    ASSERT_EQ(compress2(z.data(), &zn, text.data(), static_cast<uLong>(text.size()), 9), Z_OK);
    z.resize(zn);
    Bytes ztxt = {'k', 0, 0};
    ztxt.insert(ztxt.end(), z.begin(), z.end());
    Bytes tEXt = {'k', 0};
    tEXt.insert(tEXt.end(), text.begin(), text.end());
    const Bytes png = tex_png_raw(3, 2, 8, 6, px, {{"tEXt", tEXt}, {"zTXt", ztxt}, {"prIv", {1, 2, 3}}});
    DecodedTextureImage img;
    std::string err;
    ASSERT_TRUE(texture_image_decode(png.data(), png.size(), 64 * MIB, img, err)) << err;
    EXPECT_EQ(img.rgba, px);
}

TEST(TextureDecode, JpegWithOversizedHuffmanCountsIsRefusedByBothCalls)
{
    const Bytes jpeg = oversized_huffman_jpeg();
    ASSERT_EQ(jpeg.size(), 228u);
    TextureImageProbe probe;
    std::string err;
    EXPECT_FALSE(texture_image_probe(jpeg.data(), jpeg.size(), 64 * MIB, probe, err));
    EXPECT_EQ(err, "malformed JPEG texture image header");
    EXPECT_EQ(decode_error(jpeg), "malformed JPEG texture image header");
}

// Every PNG colour type and depth the decoder expands comes out as RGBA8,
// and a JPEG decodes to its colours (within the loss of quality 100).
TEST(TextureDecode, ColourTypesBecomeRgba8)
{
    const Bytes plte = {10, 20, 30, 200, 100, 50};
    const struct {
        const char* why;
        Bytes png;
        Bytes want;   // the two pixels of a 2 x 1 image
    } cases[] = {
        {"grey 8", tex_png_raw(2, 1, 8, 0, {0x40, 0xC0}), {0x40, 0x40, 0x40, 255, 0xC0, 0xC0, 0xC0, 255}},
        {"grey 1", tex_png_raw(2, 1, 1, 0, {0x80}), {255, 255, 255, 255, 0, 0, 0, 255}},
        {"grey + alpha", tex_png_raw(2, 1, 8, 4, {0x40, 0x10, 0xC0, 0xF0}), {0x40, 0x40, 0x40, 0x10, 0xC0, 0xC0, 0xC0, 0xF0}},
        {"RGB 8", tex_png_raw(2, 1, 8, 2, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 255}},
        {"RGB 16 keeps the high byte", tex_png_raw(2, 1, 16, 2, {1, 0xFF, 2, 0, 3, 9, 4, 1, 5, 1, 6, 1}),
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"RGB + tRNS", tex_png_raw(2, 1, 8, 2, {1, 2, 3, 4, 5, 6}, {{"tRNS", {0, 4, 0, 5, 0, 6}}}),
         {1, 2, 3, 255, 4, 5, 6, 0}},
        {"palette 8 + tRNS", tex_png_raw(2, 1, 8, 3, {1, 0}, {{"PLTE", plte}, {"tRNS", {0x7F}}}),
         {200, 100, 50, 255, 10, 20, 30, 0x7F}},
        {"palette 2", tex_png_raw(2, 1, 2, 3, {0x40}, {{"PLTE", plte}}), {200, 100, 50, 255, 10, 20, 30, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DecodedTextureImage img;
        std::string err;
        ASSERT_TRUE(texture_image_decode(c.png.data(), c.png.size(), 64 * MIB, img, err)) << err;
        EXPECT_EQ(img.width, 2);
        EXPECT_EQ(img.height, 1u);
        EXPECT_EQ(img.rgba, c.want);
    }
    Bytes px(16 * 8 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        const bool right = (i / 4) % 16 >= 8;
        px[i] = right ? 200 : 30;
        px[i + 1] = right ? 40 : 120;
        px[i + 2] = right ? 90 : 220;
        px[i + 3] = 255;
    }
    const Bytes jpeg = tex_jpeg(16, 8, px);
    DecodedTextureImage img;
    std::string err;
    ASSERT_TRUE(texture_image_decode(jpeg.data(), jpeg.size(), 64 * MIB, img, err)) << err;
    ASSERT_EQ(img.rgba.size(), px.size());
    EXPECT_EQ(img.width, 16);
    int worst = 0;
    for (size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::abs(int(img.rgba[i]) - int(px[i])));
    EXPECT_LE(worst, 12);
}

TEST(TextureDecode, EveryRefusalHasItsText)
{
    HooksGuard guard;
    const Bytes png = tex_png(4, 4, tex_pattern(4, 4, 1));
    const Bytes riff_not_webp = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    Bytes bad_png_header = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 1, 'X', 'Y', 'Z', 'W'};
    Bytes bad_webp_header = {'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', '?', 0, 0, 0, 0};
    const struct {
        const char* why;
        Bytes data;
        const char* text;
        int hook;   // 0 none, 1 the size changes during decode, 2 the allocation fails
    } cases[] = {
        {"no bytes", {}, "texture image is empty", 0},
        {"PNG signature, damaged header", bad_png_header, "malformed PNG texture image header", 0},
        {"FF D8 alone", {0xFF, 0xD8}, "malformed JPEG texture image header", 0},
        {"RIFF WEBP, damaged header", bad_webp_header, "malformed WebP texture image header", 0},
        {"animated WebP", animated_webp_header(), "animated WebP texture images are unsupported", 0},
        {"one byte FF", {0xFF}, "texture image must be PNG, JPEG, or WebP", 0},
        {"RIFF without WEBP", riff_not_webp, "texture image must be PNG, JPEG, or WebP", 0},
        {"9000 pixels wide", tex_png_header(9000, 1), "texture image dimensions exceed 8192 pixels per side", 0},
        {"8192 x 8192 needs 256 MiB", tex_png_header(8192, 8192),
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)", 0},
        {"WebP body damaged", damaged_webp_body(), "malformed WebP texture image payload", 0},
        {"PNG body damaged", damaged_png_body(), "malformed PNG/JPEG texture image payload", 0},
        {"size changes during decode", png, "texture dimensions changed during decode", 1},
        {"allocation fails", png, "texture image allocation failed", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        texture_decode_hooks_reset();
        if (c.hook == 1)
            texture_decode_hooks()->load = [](uint32_t f, const uint8_t* d, size_t n, int ww, int wh, int* w, int* h,
                                              std::vector<uint8_t>* out) {
                const int r = library_load(f, d, n, ww, wh, w, h, out);
                *w += 1;
                return r;
            };
        if (c.hook == 2) texture_decode_hooks()->reserve = [](std::vector<uint8_t>*, size_t) { return false; };
        EXPECT_EQ(decode_error(c.data), c.text);
    }
}

TEST(TextureDecode, EncodedSizeLimitIsInclusive)
{
    Bytes big(64 * MIB, 0);
    big[0] = 0xFF;
    big[1] = 0xD8;
    EXPECT_EQ(decode_error(big), "malformed JPEG texture image header");
    big.push_back(0);
    EXPECT_EQ(decode_error(big), "texture image exceeds 64 MiB encoded limit");
}

TEST(TextureDecode, DecodedBudgetIsTheSmallerOfTheCapAnd64MiB)
{
    const struct {
        const char* why;
        uint32_t w, h;
        uint64_t cap;
        bool ok;
    } cases[] = {
        {"4096 x 4096 is exactly 64 MiB", 4096, 4096, 64 * MIB, true},
        {"a cap of 128 MiB is 64 MiB", 8192, 4096, 128 * MIB, false},
        {"4096 x 4096 under a 128 MiB cap", 4096, 4096, 128 * MIB, true},
        {"8192 x 8192 passes the side check only", 8192, 8192, 1024 * MIB, false},
        {"one byte below the image", 16, 16, 1023, false},
        {"a cap of 0 refuses everything", 1, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Bytes header = tex_png_header(c.w, c.h);
        TextureImageProbe probe{7, 7, 7};
        std::string err = "stale";
        EXPECT_EQ(texture_image_probe(header.data(), header.size(), c.cap, probe, err), c.ok);
        if (c.ok) {
            EXPECT_EQ(probe.width, static_cast<int32_t>(c.w));
            EXPECT_EQ(probe.height, c.h);
            EXPECT_EQ(probe.format, TEXTURE_IMAGE_PNG);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(probe.width, 0);
            EXPECT_EQ(probe.height, 0u);
            EXPECT_EQ(probe.format, 0u);
            EXPECT_EQ(err, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
        }
    }
}

TEST(TextureDecode, DamagedBodyFailsOnlyTheDecode)
{
    const Bytes png = damaged_png_body();
    TextureImageProbe probe;
    std::string err;
    ASSERT_TRUE(texture_image_probe(png.data(), png.size(), 64 * MIB, probe, err)) << err;
    EXPECT_EQ(probe.width, 8);
    EXPECT_EQ(decode_error(png), "malformed PNG/JPEG texture image payload");
}

TEST(TextureDecode, DecodesEachFormatAndEmptiesTheRecordOnFailure)
{
    const Bytes px = tex_pattern(5, 3, 9);
    DecodedTextureImage img;
    std::string err;
    for (const Bytes& file : {tex_png(5, 3, px), tex_webp(5, 3, px)}) {
        ASSERT_TRUE(texture_image_decode(file.data(), file.size(), 64 * MIB, img, err)) << err;
        EXPECT_EQ(img.width, 5);
        EXPECT_EQ(img.height, 3u);
        EXPECT_EQ(img.rgba, px);
    }
    const Bytes bad = {0xFF};
    EXPECT_FALSE(texture_image_decode(bad.data(), bad.size(), 64 * MIB, img, err));
    EXPECT_TRUE(img.rgba.empty());
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 0u);
}

// Decodes of the same files on eight threads give the same pixels (the
// libraries keep their state on the call; see also textures_tsan).
TEST(TextureDecode, ConcurrentDecodesAgree)
{
    const Bytes px = tex_pattern(33, 17, 4);
    const Bytes files[2] = {tex_png(33, 17, px), tex_webp(33, 17, px)};
    bool same[8] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            bool ok = true;
            for (int round = 0; round < 20; ++round) {
                const Bytes& f = files[(t + round) & 1];
                DecodedTextureImage img;
                std::string err;
                ok = ok && texture_image_decode(f.data(), f.size(), 64 * MIB, img, err) && img.rgba == px;
            }
            same[t] = ok;
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_TRUE(same[t]) << "thread " << t;
}
