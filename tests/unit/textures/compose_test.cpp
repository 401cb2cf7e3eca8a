// compose_test.cpp - replacement images for the renderer: the composition
// pictures (no GL), the composition cache, acquisition in both layouts and
// the record handed to the renderer, the residency block and the
// diagnostics.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "duck_test_support.h"
#include "psx_hd_textures.h"
#include "textures/gpu_hd_compose.h"
#include "textures/gpu_hd_internal.h"
#include "textures/hd_pack_internal.h"

namespace fs = std::filesystem;

//---- the pictures ----------------------------------------------------------------------------------------
namespace {

// Test scene for the compositor: it owns the VRAM, the palette, the parts and their images. q and
// views hold bare pointers into these members, so a Picture must outlive each call made with them
// and must not be copied, since the copy's q would still point into the source.
struct Picture {
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    HdTextureDrawQuery q{};
    uint16_t palette[256] = {};
    std::vector<DuckTextureMatch> parts;
    std::vector<DuckTexturePixels> views;
    std::vector<Bytes> images;

    Picture(uint8_t format, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1)
    {
        q.format = format;
        q.u_min = u0;
        q.u_max = u1;
        q.v_min = v0;
        q.v_max = v1;
        q.vram = vram.data();
        q.vram_words = vram.size();
        // The views point into these images. Reserving room for eight means the outer vector does
        // not move its elements while up to eight are added.
        images.reserve(8);
    }
    // A part over texels [pu, pu + pw) x [pv, pv + ph) of a replacement of
    // w x h texels at (ou, ov), whose image is iw x ih RGBA (null for not decoded).
    void part(int32_t ou, int32_t ov, uint16_t w, uint16_t h, int32_t pu, int32_t pv, uint16_t pw, uint16_t ph,
              uint32_t iw, uint32_t ih, const Bytes* rgba, bool st = false)
    {
        DuckTextureMatch m{};
        m.key.semi_transparent = st ? 1 : 0;
        // Ids start at 1 and follow the order in which the parts are added.
        m.id = parts.size() + 1;
        m.origin_u = ou;
        m.origin_v = ov;
        m.width = w;
        m.height = h;
        m.part_u = pu;
        m.part_v = pv;
        m.part_width = pw;
        m.part_height = ph;
        parts.push_back(m);
        // A part without an image still gets an empty view, because parts and views are passed as
        // parallel arrays with one shared count.
        DuckTexturePixels v{};
        if (rgba != nullptr) {
            images.push_back(*rgba);
            v = DuckTexturePixels{images.back().data(), iw, ih, iw * 4, nullptr};
        }
        views.push_back(v);
    }
    // Sizes the picture first, then composes it into a buffer of exactly that size. An empty
    // result means that hd_compose_size refused, in which case no pixels are composed.
    Bytes paint(bool linear, uint32_t* W, uint32_t* H)
    {
        if (!hd_compose_size(q, parts.data(), views.data(), parts.size(), W, H)) return {};
        // The 0xEE filler is a value the tests do not expect, so a pixel the compositor leaves
        // unwritten shows up as a mismatch.
        Bytes out(static_cast<size_t>(*W) * *H * 4, 0xEE);
        hd_compose_pixels(q, palette, parts.data(), views.data(), parts.size(), linear, *W, *H, out.data());
        return out;
    }
};

// The lowest byte of abgr is stored first, which makes it red in RGBA order: 0xFF102030 becomes
// the bytes 30 20 10 FF.
Bytes rgba_fill(uint32_t w, uint32_t h, uint32_t abgr)
{
    Bytes b(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < b.size(); i += 4)
        for (int c = 0; c < 4; ++c) b[i + c] = static_cast<uint8_t>(abgr >> (8 * c));
    return b;
}

// Reads one pixel back into the same byte order that rgba_fill takes, so expected values compare
// directly. W is the row length in pixels, and x and y are not range-checked.
uint32_t px(const Bytes& img, uint32_t W, uint32_t x, uint32_t y)
{
    const uint8_t* p = &img[(static_cast<size_t>(y) * W + x) * 4];
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

TEST(ComposePicture, NativeLayerAndOneHalfPart)
{
    // 4 x 4 direct-colour texels; the left half replaced at scale 1 by a solid colour.
    Picture p(2, 0, 3, 0, 3);
    // Words 0 and 1 lie under the part here, so their special cases stay hidden in this picture.
    // The second picture below repeats them with no part on top.
    p.vram[0] = 0x0000;                    // transparent
    p.vram[1] = 0x8000 | 31;               // red, mask bit: alpha 128
    p.vram[2] = 31 << 5;                   // green
    p.vram[3] = 31 << 10;                  // blue
    // Rows are 1,024 words apart in VRAM, whatever the width of the drawn box.
    for (uint32_t y = 1; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) p.vram[y * 1024 + x] = 16;
    const Bytes half = rgba_fill(2, 4, 0xFF102030);
    p.part(0, 0, 2, 4, 0, 0, 2, 4, 2, 4, &half);
    uint32_t W = 0, H = 0;
    const Bytes img = p.paint(false, &W, &H);
    ASSERT_EQ(W, 4u);
    ASSERT_EQ(H, 4u);
    // Five-bit channels widen as (c * 255 + 15) / 31. For red 16 that is 4095 / 31 = 132, or 0x84,
    // and 31 gives 255.
    const uint32_t golden[16] = {
        0xFF102030, 0xFF102030, 0xFF00FF00, 0xFFFF0000,   // the part, then native green and blue
        0xFF102030, 0xFF102030, 0xFF000084, 0xFF000084,   // native red 16 -> 132
        0xFF102030, 0xFF102030, 0xFF000084, 0xFF000084,
        0xFF102030, 0xFF102030, 0xFF000084, 0xFF000084,
    };
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(px(img, W, i % 4, i / 4), golden[i]) << i;
    // Without the part: 0 is transparent black, bit 15 gives alpha 128.
    Picture n(2, 0, 3, 0, 0);
    n.vram[0] = 0x0000;
    n.vram[1] = 0x8000 | 31;
    // With no parts the size call still succeeds, and the native layer fills the picture at one
    // pixel per texel.
    const Bytes native = n.paint(false, &W, &H);
    EXPECT_EQ(px(native, W, 0, 0), 0x00000000u);
    EXPECT_EQ(px(native, W, 1, 0), 0x800000FFu);
}

TEST(ComposePicture, PalettedTexelsAndScale)
{
    // 8 texels of 4 bits over 2 words, each its own palette entry; a part of
    // 4 texels at 4x: W is 4 times the span.
    Picture p(0, 0, 7, 0, 1);
    // The lowest four bits are the leftmost texel, so 0x3210 holds indices 0, 1, 2, 3 and 0x7654
    // goes on with 4 to 7. The second row, 1,024 words further on, repeats them.
    p.vram[0] = 0x3210;
    p.vram[1] = 0x7654;
    p.vram[1024] = 0x3210;
    p.vram[1025] = 0x7654;
    // Starting at red 1 keeps entry 0 away from the word 0x0000, which would be drawn as
    // transparent.
    for (int i = 0; i < 16; ++i) p.palette[i] = static_cast<uint16_t>(i + 1);   // red i + 1
    const Bytes big = rgba_fill(16, 8, 0xFFFFFFFF);
    // 16 x 8 pixels over 4 x 2 texels is a scale of 4, and it applies to the whole picture: 8 x 2
    // texels become 32 x 8 pixels. The part starts at texel 4, hence at pixel 16.
    p.part(4, 0, 4, 2, 4, 0, 4, 2, 16, 8, &big);
    uint32_t W = 0, H = 0;
    const Bytes img = p.paint(false, &W, &H);
    ASSERT_EQ(W, 32u);
    ASSERT_EQ(H, 8u);
    // Each native texel is repeated four times. Pixel 5, for example, is texel 1 with index 1, so
    // red 2, which widens to 525 / 31 = 16.
    for (uint32_t x = 0; x < 16; ++x)
        EXPECT_EQ(px(img, W, x, 0), 0xFF000000u | ((x / 4 + 1) * 255 + 15) / 31) << x;   // native, texel x / 4
    for (uint32_t x = 16; x < 32; ++x) EXPECT_EQ(px(img, W, x, 3), 0xFFFFFFFFu) << x;
    // 64 times a 200-texel span passes 8,192 pixels: no image.
    Picture wide(2, 0, 199, 0, 0);
    const Bytes strip = rgba_fill(64, 64, 0xFF000000);
    // One replaced texel at 64x is enough to raise the scale of the whole span, here to 200 * 64 =
    // 12,800 pixels.
    wide.part(0, 0, 1, 1, 0, 0, 1, 1, 64, 64, &strip);
    EXPECT_FALSE(hd_compose_size(wide.q, wide.parts.data(), wide.views.data(), 1, &W, &H));
}

TEST(ComposePicture, AlphaClassesAndTheLinearFilter)
{
    // A semi-transparent part: opaque black clears the pixel, alpha below 243 is 128.
    Picture p(2, 0, 3, 0, 0);
    for (int x = 0; x < 4; ++x) p.vram[x] = 31;
    // Four RGBA pixels, one for each case: opaque black, alpha 100 (below 243, so 128), alpha 250
    // (taken as 255) and fully transparent black.
    const Bytes st = {0, 0, 0, 255, 10, 20, 30, 100, 10, 20, 30, 250, 0, 0, 0, 0};
    p.part(0, 0, 4, 1, 0, 0, 4, 1, 4, 1, &st, true);
    uint32_t W = 0, H = 0;
    Bytes img = p.paint(false, &W, &H);
    EXPECT_EQ(px(img, W, 0, 0), 0u) << "opaque black in a semi-transparent part clears the pixel";
    EXPECT_EQ(px(img, W, 1, 0), 0x801E140Au);
    EXPECT_EQ(px(img, W, 2, 0), 0xFF1E140Au);
    EXPECT_EQ(px(img, W, 3, 0), 0u);
    // Bilinear: part A (4x) makes the picture 8 pixels wide for a 2-texel box;
    // part B (2x) is then sampled between its texels. Its second texel is
    // transparent, so it weighs nothing in the first texel's pixels.
    Picture l(2, 0, 1, 0, 0);
    // The image is 4 pixels wide but only 1 high for a single texel. The two axes scale
    // separately, which is why the picture is 8 x 1 and not 8 x 4.
    const Bytes a4 = rgba_fill(4, 1, 0xFF0000FF);
    // This part is not semi-transparent, so its second pixel with alpha 100 counts as transparent
    // instead of turning into alpha 128.
    const Bytes b2 = {100, 0, 0, 255, 200, 0, 0, 100};
    l.part(0, 0, 1, 1, 0, 0, 1, 1, 4, 1, &a4);
    l.part(1, 0, 1, 1, 1, 0, 1, 1, 2, 1, &b2);
    img = l.paint(true, &W, &H);
    ASSERT_EQ(W, 8u);
    ASSERT_EQ(H, 1u);
    // Part B covers pixels 4 to 7, whose centres fall at -0.25, 0.25, 0.75 and 1.25 between its
    // two texels. Pixel 4 lies before the first centre and takes that texel alone.
    EXPECT_EQ(px(img, W, 4, 0), 0xFF000064u);
    EXPECT_EQ(px(img, W, 5, 0), 0xFF000064u) << "0.75 of texel 0 and 0.25 of the transparent texel 1: 100, not 125";
    // At 0.75 the transparent texel is the nearer one, so the pixel is cleared even though a
    // quarter of the opaque texel reaches it.
    EXPECT_EQ(px(img, W, 6, 0), 0u);
    img = l.paint(false, &W, &H);
    EXPECT_EQ(px(img, W, 5, 0), 0xFF000064u);
}

TEST(ComposeCache, CountAndByteLimits)
{
    HdTextureSession s;
    // Adds an entry the way the eviction code expects to find it: a fresh last_use from the
    // session clock, and composition_bytes raised by the size of the pixels. The session owns the
    // entry. The returned pointer may dangle after an eviction, so the test only compares it.
    auto add = [&](uint64_t bytes) {
        auto c = std::make_shared<HdComposition>();
        c->pixels.resize(bytes);
        c->last_use = ++s.composition_clock;
        s.compositions.push_back(c);
        s.composition_bytes += bytes;
        return c.get();
    };
    // 256 entries of 4 bytes reach the count limit while the byte total is only 1 KiB, so the two
    // limits are tested apart.
    for (int i = 0; i < 256; ++i) add(4);
    const HdComposition* first = s.compositions.front().get();
    hd_compositions_make_room(&s, 4);
    ASSERT_EQ(s.compositions.size(), 255u) << "the 257th makes room";
    EXPECT_NE(s.compositions.front().get(), first);
    // A fresh session also restarts the clock, so the next two entries get last_use 1 and 2.
    s = HdTextureSession{};
    add(10u << 20);
    const HdComposition* newer = add(10u << 20);
    // Age and position now disagree: the front entry has 100 and the later one 2. Evicting simply
    // from the front would remove the wrong one.
    s.compositions.front()->last_use = 100;   // the first used most recently
    // Dropping one entry leaves 10 + 48 = 58 MiB, which fits under 64, so the other must survive.
    hd_compositions_make_room(&s, 48u << 20);
    ASSERT_EQ(s.compositions.size(), 1u) << "20 + 48 MiB pass 64: one goes";
    EXPECT_NE(s.compositions.front().get(), newer) << "the least recently used went";
    EXPECT_EQ(s.composition_bytes, 10u << 20);
}

//---- acquisition -----------------------------------------------------------------------------------------
namespace {

// The renderer stubs are plain functions without a context argument, so what they saw and what
// they should answer is kept in a global, which SetUp resets for each test.
struct Recorded {
    int clears = 0;
    int cached_answer = 0;
    int32_t cached_w = 0, cached_h = 0;
    uint64_t asked_key = 0, asked_generation = 0;
};
Recorded g_r;
// Atomic because the test thread sets it while the worker thread polls it inside the publish hook.
std::atomic<bool> g_hold{false};

void r_mode(int32_t) {}
void r_clear(void) { g_r.clears++; }
void r_sync(const char*) {}
// Records the question before answering it, so a test can check the key even when the answer is
// no. The two sizes are written only along with a return of 1.
int32_t r_cached(uint64_t key, uint64_t generation, int32_t* w, int32_t* h)
{
    g_r.asked_key = key;
    g_r.asked_generation = generation;
    if (g_r.cached_answer == 0) return 0;
    *w = g_r.cached_w;
    *h = g_r.cached_h;
    return 1;
}

class Acquire : public testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    TexTempDir dir;

    void SetUp() override
    {
        // The session is global, so anything an earlier test left is closed before the stubs are
        // installed and the new VRAM is set.
        gpu_hd_textures_shutdown();
        *hd_renderer_calls() = HdRendererCalls{r_mode, r_clear, r_sync, r_cached};
        g_r = Recorded{};
        // The multiplier varies the words so that different rectangles have different content.
        // Setting bit 0 keeps every word from being 0x0000, so no direct-colour texel is
        // transparent by accident.
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>((i * 2654435761u >> 13) | 1);
        gpu_hd_textures_set_vram(vram.data());
    }
    void TearDown() override
    {
        // The session goes first, while the stub calls, the hooks and the vram member it was given
        // are still in place.
        gpu_hd_textures_shutdown();
        hd_renderer_calls_reset();
        *duckpack::duck_test_hooks() = duckpack::DuckTestHooks{};
    }
    // Dereferences the global session, so it may be used only after a configure call has
    // succeeded.
    HdTextureSession& s() { return *g_hd_session; }
    // An XXH3-named replacement of texels [ox, ox + w) x [oy, oy + h) of the
    // direct-colour upload (0, 0, 16, 16), as an image of w * scale x h * scale.
    void duck_name(uint16_t ox, uint16_t oy, uint16_t w, uint16_t h, uint32_t scale, uint32_t abgr, bool st = false)
    {
        DuckTextureKey k{};
        k.mode = 2;
        k.semi_transparent = st ? 1 : 0;
        // The hash covers the whole 16 x 16 upload even when the name replaces only a part of it.
        // It is taken from the current VRAM, so those words must not change between naming and
        // drawing.
        k.texture_hash = duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 16, 16);
        k.source_width = k.source_height = 16;
        k.offset_x = ox;
        k.offset_y = oy;
        k.width = w;
        k.height = h;
        char name[192];
        // A failing ASSERT returns from this helper only. The calling test carries on without the
        // file.
        ASSERT_TRUE(duck_texture_format_name(&k, name, sizeof name));
        tex_write_file(dir.path / "replacements" / (std::string(name) + ".png"),
                       tex_png_solid(static_cast<int>(w * scale), static_cast<int>(h * scale), abgr));
    }
    // Bits 7 and 8 of texpage choose the format and the low four bits the page in steps of 64
    // words: 0x100 is direct colour at x = 0, 0x81 is 8-bit at x = 64, and 0x0A is 4-bit at x =
    // 640. The palette position is fixed at (0, 480).
    int acquire(GpuHdTextureImage* img, uint8_t u0 = 0, uint8_t u1 = 15, int32_t semi = 0, uint32_t texpage = 0x100)
    {
        return gpu_hd_textures_acquire_gl_draw(texpage, 0, 480, u0, 0, u1, 15, 0, semi, img);
    }
    // Acquires until the decodes are done (bounded: 5 s).
    int acquire_ready(GpuHdTextureImage* img, uint8_t u0 = 0, uint8_t u1 = 15, int32_t semi = 0, uint32_t texpage = 0x100)
    {
        // Each failed try is a draw query of its own, so after this call the tests can't expect a
        // fixed number of queries.
        for (int i = 0; i < 5000; ++i) {
            if (acquire(img, u0, u1, semi, texpage) == 1) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
};

}  // namespace

TEST_F(Acquire, OneCoveringPartIsHandedOutAsItIs)
{
    duck_name(0, 0, 16, 16, 2, 0xFF0000FF);
    char err[256];
    // The first number turns replacements on and the second turns dumping on.
    ASSERT_EQ(gpu_hd_textures_configure(dir.str().c_str(), 1, 0, err, sizeof err), 1) << err;
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    GpuHdTextureImage img{};
    ASSERT_EQ(acquire_ready(&img), 1);
    // The record the renderer reads: stride = pitch, id_a = key, id_b = generation,
    // src = origin and span, mode = kind.
    EXPECT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.width, 32u);
    EXPECT_EQ(img.height, 32u);
    EXPECT_EQ(img.stride_bytes, 128u);
    EXPECT_EQ(img.id_a, 1u) << "the part's id";
    EXPECT_EQ(img.id_b, g_hd_generation);
    EXPECT_EQ(img.src_x, 0);
    EXPECT_EQ(img.src_y, 0);
    EXPECT_EQ(img.src_w, 16u);
    EXPECT_EQ(img.src_h, 16u);
    EXPECT_EQ(img.mode, 2);
    EXPECT_NE(img.holder, nullptr);
    EXPECT_EQ(img.pixels[0], 0xFF);
    // The renderer is asked about the part's id even though it answered no, and only then are the
    // pixels handed over.
    EXPECT_EQ(g_r.asked_key, 1u);
    gpu_hd_textures_release_image(&img);
    EXPECT_EQ(img.holder, nullptr);
    EXPECT_EQ(img.pixels, nullptr);
    // Releasing an image that is already empty, or a null pointer, must be harmless.
    gpu_hd_textures_release_image(&img);
    gpu_hd_textures_release_image(nullptr);
    // The renderer holds the texture already: no pixels, its size.
    g_r.cached_answer = 1;
    // 64 x 48 differs from the real 32 x 32 image on purpose: it shows that the size comes from
    // the renderer's answer. The stride follows from it as 64 * 4 = 256.
    g_r.cached_w = 64;
    g_r.cached_h = 48;
    ASSERT_EQ(acquire(&img), 1);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 64u);
    EXPECT_EQ(img.stride_bytes, 256u);
    gpu_hd_textures_release_image(&img);
    // Only the two acquisitions that returned 1 count as ready. The tries made while the decode
    // was pending count as matched, so matches equal queries whatever their number.
    EXPECT_EQ(s().counters.ready_draws, 2u);
    EXPECT_EQ(s().counters.matched_draws, s().counters.draw_queries);
}

TEST_F(Acquire, SemiTransparentNameGivesKind3)
{
    duck_name(0, 0, 16, 16, 1, 0xFF00FF00, true);
    ASSERT_EQ(gpu_hd_textures_configure(dir.str().c_str(), 1, 0, nullptr, 0), 1);
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    GpuHdTextureImage img{};
    // The draw is made with semi set to 1 to go with the semi-transparent key in the name. The
    // opaque case above gives kind 2.
    ASSERT_EQ(acquire_ready(&img, 0, 15, 1), 1);
    EXPECT_EQ(img.mode, 3);
    gpu_hd_textures_release_image(&img);
}

TEST_F(Acquire, CompositionOfTwoPartsByReadyMask)
{
    duck_name(0, 0, 8, 16, 1, 0xFF0000FF);   // left half, red
    duck_name(8, 0, 8, 16, 1, 0xFF00FF00);   // right half, green
    ASSERT_EQ(gpu_hd_textures_configure(dir.str().c_str(), 1, 0, nullptr, 0), 1);
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    {
        // Configuration preloaded both images: forget them, as if the pack were too large for that.
        std::lock_guard<std::mutex> lock(s().duck->worker.mutex);
        // The worker thread shares these decodes, so they are cleared under its mutex.
        s().duck->worker.decodes.clear();
        s().duck->worker.preloaded_count = 0;
    }
    // Decode part 1 alone first, then hold the worker behind a dump job.
    ASSERT_NE(duck_texture_pack_request_decode(s().duck, 1), -1);
    // A result of 1 means decoded. Asking again while the decode is under way is how the test
    // polls for it.
    for (int i = 0; i < 5000 && duck_texture_pack_request_decode(s().duck, 1) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Raised before the hook is installed and the job is queued, so the worker can't slip through
    // before it is held.
    g_hold = true;
    duckpack::duck_test_hooks()->before_publish = [](const char*) {
        while (g_hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    {
        auto image = std::make_shared<duckpack::Image>();
        image->width = image->height = 1;
        image->rgba.assign(4, 1);
        // The lock covers starting the worker, the byte count and the queue, so the worker sees
        // them change together. The 4 added bytes match the 1 x 1 RGBA image of the job.
        std::lock_guard<std::mutex> lock(s().duck->worker.mutex);
        duckpack::start_worker(s().duck);
        s().duck->worker.pending_dump_bytes += 4;
        s().duck->worker.dump_queue.push_back(duckpack::Dump{(dir.path / "dumps" / "hold.png").string(), image});
        s().duck->worker.cv.notify_one();
    }
    GpuHdTextureImage img{};
    ASSERT_EQ(acquire(&img), 1);
    EXPECT_EQ(img.mode, 4);
    EXPECT_NE(img.id_a >> 63, 0u) << "a composition's identity";
    ASSERT_EQ(s().compositions.size(), 1u);
    // Bit 0 stands for part 1. Part 2 can't be decoded while the worker waits in the hook, so the
    // picture is built from what is ready.
    EXPECT_EQ(s().compositions[0]->ready_mask, 1u);
    EXPECT_EQ(img.pixels[0], 0xFF);                      // red from part 1
    // Pixel 8 of the first row is the first texel of the right half, and byte 1 is its green,
    // taken from bits 5 to 9 of the VRAM word.
    EXPECT_EQ(img.pixels[8 * 4 + 1], ((vram[8] >> 5 & 31) * 255 + 15) / 31) << "the native texel where part 2 is not ready";
    gpu_hd_textures_release_image(&img);
    g_hold = false;
    for (int i = 0; i < 5000 && duck_texture_pack_request_decode(s().duck, 2) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(acquire(&img), 1);
    // A new mask gives a second composition beside the first, so a picture already handed out is
    // not repainted under its user.
    ASSERT_EQ(s().compositions.size(), 2u);
    EXPECT_EQ(s().compositions[1]->ready_mask, 3u);
    EXPECT_EQ(img.pixels[8 * 4 + 1], 0xFF) << "green from part 2";
    const uint64_t hits = s().counters.composition_hits;
    gpu_hd_textures_release_image(&img);
    ASSERT_EQ(acquire(&img), 1);
    EXPECT_EQ(s().counters.composition_hits, hits + 1) << "the full mask is found without decoding";
    // One build for each mask, 1 and then 3. The repeated draw adds a hit but no build.
    EXPECT_EQ(s().counters.composition_builds, 2u);
    gpu_hd_textures_release_image(&img);
    // A tracking reset drops the cache; an image handed out stays valid.
    ASSERT_EQ(acquire(&img), 1);
    gpu_hd_textures_reset_tracking();
    EXPECT_TRUE(s().compositions.empty());
    // The image's holder keeps the composition alive after the cache has let go of it, until the
    // release below.
    EXPECT_EQ(img.pixels[0], 0xFF);
    gpu_hd_textures_release_image(&img);
}

TEST_F(Acquire, ReplacementsOffStillCountAndDump)
{
    duck_name(0, 0, 16, 16, 1, 0xFF0000FF);
    ASSERT_EQ(gpu_hd_textures_configure(dir.str().c_str(), 0, 1, nullptr, 0), 1);
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    GpuHdTextureImage img{};
    // Nothing was uploaded at x = 640 yet, so this direct-colour draw matches no upload but is
    // still counted.
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(0x10A, 0, 480, 0, 0, 15, 15, 0, 0, &img), 0);
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(0x180, 0, 480, 0, 0, 15, 15, 0, 0, &img), 0) << "format 3";
    EXPECT_EQ(s().counters.draw_queries, 2u) << "counted, also the invalid query";
    EXPECT_EQ(acquire(&img), 0);
    EXPECT_EQ(s().duck->palette_record_count, 0u) << "direct colour is not dumped by default";
    // 16 words hold 64 texels of 4 bits, so the upload covers exactly the 64 x 64 texels drawn
    // below.
    gpu_hd_textures_track_upload(640, 0, 16, 64, nullptr);
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(0x0A, 0, 480, 0, 0, 63, 63, 0, 0, &img), 0);
    EXPECT_EQ(s().duck->palette_record_count, 1u) << "dumped";
    EXPECT_EQ(img.holder, nullptr);
}

TEST_F(Acquire, CrcSessionKeysAndOrigins)
{
    // An 8-bit upload of 32 x 16 words at (64, 0) and its CRC keys; the
    // XXH3-named pack of the same root would have a replacement too.
    std::vector<uint16_t> t;
    // Gathers the upload row by row without the gaps between VRAM rows, since the CRC runs over
    // the uploaded words alone.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) t.push_back(vram[y * 1024 + 64 + x]);
    const uint32_t crc = hd_texture_crc32_words_le(t.data(), t.size());
    const uint32_t clut = hd_texture_hash_clut(vram.data(), vram.size(), 0, 480, 1);
    char name[40];
    std::snprintf(name, sizeof name, "%x-%x.png", crc, clut);
    // 32 words of 8-bit texels are 64 texels across, so this image has scale 1.
    tex_write_file(dir.path / name, tex_png_solid(64, 16, 0xFF0000FF));
    duck_name(0, 0, 16, 16, 1, 0xFF0000FF);
    ASSERT_EQ(gpu_hd_textures_configure(dir.str().c_str(), 1, 1, nullptr, 0), 1);
    ASSERT_NE(s().beetle, nullptr);
    gpu_hd_textures_track_upload(64, 0, 32, 16, nullptr);
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    GpuHdTextureImage img{};
    EXPECT_EQ(acquire(&img), 0) << "a CRC-keyed session never asks the XXH3-named pack";
    EXPECT_EQ(s().duck->palette_record_count, 0u);
    // An 8-bit draw of texels 3..40 of the page at 64: the upload's words 1..20.
    for (int i = 0; i < 5000 && gpu_hd_textures_acquire_gl_draw(0x81, 0, 480, 3, 2, 40, 9, 0, 0, &img) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(img.holder, nullptr);
    EXPECT_EQ(img.mode, 1);
    // The CRC of the upload fills the upper 32 bits and the palette hash the lower 32.
    EXPECT_EQ(img.id_a, uint64_t{crc} << 32 | clut);
    EXPECT_EQ(img.src_w, 64u) << "2 texels a word times the upload's width";
    EXPECT_EQ(img.src_h, 16u);
    // Texel 3 is the second texel of word 1, so this is 3 - (2 + 1) = 0: the upload begins at the
    // left edge of the page.
    EXPECT_EQ(img.src_x, 3 - (2 * 1 + 3 % 2)) << "u_min - (t * offset_x + u_min mod t)";
    EXPECT_EQ(img.src_y, 0);
    EXPECT_EQ(img.width, 64u);
    gpu_hd_textures_release_image(&img);
    EXPECT_GT(s().duck->palette_record_count, 0u) << "the draws were dumped all the same";
    // The same upload with an index key only: kind 5.
    fs::remove(dir.path / name);
    std::snprintf(name, sizeof name, "%x-index.png", crc);
    tex_write_file(dir.path / name, tex_png_solid(64, 16, 0xFF0000FF));
    ASSERT_EQ(gpu_hd_textures_reload(nullptr, 0), 1);
    for (int i = 0; i < 5000 && gpu_hd_textures_acquire_gl_draw(0x81, 0, 480, 3, 2, 40, 9, 0, 0, &img) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(img.holder, nullptr) << "the upload was carried over into the reload";
    EXPECT_EQ(img.mode, 5);
    // An index key has no palette hash, and all ones take its place in the lower half.
    EXPECT_EQ(img.id_a, uint64_t{crc} << 32 | 0xFFFFFFFFu);
    gpu_hd_textures_release_image(&img);
}

//---- residency and diagnostics ------------------------------------------------------------------------
TEST_F(Acquire, ResidencyBlock)
{
    // Junk on purpose, so the null and zero below prove that the refused save wrote both outputs.
    uint8_t* block = reinterpret_cast<uint8_t*>(1);
    size_t size = 9;
    EXPECT_EQ(gpu_hd_textures_residency_save(&block, &size), 0) << "no session";
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(gpu_hd_textures_configure(dir.str().c_str(), 1, 0, nullptr, 0), 1);
    block = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(gpu_hd_textures_residency_save(&block, &size), 0) << "an XXH3-named session saves nothing";
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);

    TexTempDir crc;
    // The two hexadecimal numbers in the name make this a CRC-keyed pack. The image need not match
    // any upload, because only the tracking is saved.
    tex_write_file(crc.path / "1-0.png", tex_png_solid(2, 2, 0xFF0000FF));
    ASSERT_EQ(gpu_hd_textures_configure(crc.str().c_str(), 1, 0, nullptr, 0), 1);
    gpu_hd_textures_track_upload(0, 0, 16, 16, nullptr);
    ASSERT_EQ(gpu_hd_textures_residency_save(&block, &size), 1);
    ASSERT_EQ(size, 16u + 24 + 20 + 12);
    EXPECT_EQ(std::memcmp(block, "PHDR", 4), 0);
    std::vector<uint8_t> saved(block, block + size);
    // The caller owns the saved block and frees it with std::free, so the test works on a copy
    // from here on.
    std::free(block);
    // Empties the tracking and then puts a different upload there, so the width of 16 found
    // afterwards can only come from the block.
    hd_texture_pack_reset_tracking(s().beetle);
    gpu_hd_textures_track_upload(200, 0, 8, 8, nullptr);   // what the restage left
    ASSERT_EQ(gpu_hd_textures_residency_load(saved.data(), saved.size()), 1);
    ASSERT_EQ(s().beetle->uploads.size(), 1u);
    EXPECT_EQ(s().beetle->uploads.front()->width, 16) << "the block's tracking replaced the restaged one";

    std::vector<uint8_t> v1 = saved, other = saved, header_only(saved.begin(), saved.begin() + 16);
    v1[4] = 1;
    v1[12] ^= 0xFF;   // and another identity: the version is refused first
    other[12] ^= 0xFF;
    const struct {
        const char* why;
        const std::vector<uint8_t>* data;
    } refused[] = {{"version 1", &v1}, {"another pack", &other}, {"an empty tracking", &header_only}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(gpu_hd_textures_residency_load(r.data->data(), r.data->size()), 0);
        EXPECT_EQ(s().beetle->uploads.front()->width, 16) << "a refusal changes nothing";
    }
    // Word 77 lies outside the tracked 16 x 16 upload, yet the block that loaded before is now
    // refused. The comparison thus reaches VRAM beyond the uploads.
    vram[77] ^= 1;   // one pixel of VRAM
    EXPECT_EQ(gpu_hd_textures_residency_load(saved.data(), saved.size()), 0);
    EXPECT_EQ(gpu_hd_textures_residency_load(nullptr, 20), 0);
}

TEST_F(Acquire, Diagnostics)
{
    GpuHdTextureDiag d;
    // Filled with junk so that each value checked below must have been written by the call, even
    // without a session.
    std::memset(&d, 0x5A, sizeof d);
    gpu_hd_textures_get_diag(&d);
    EXPECT_STREQ(d.root, "");
    EXPECT_STREQ(d.diagnostic, "");
    EXPECT_EQ(d.format, 0);
    EXPECT_EQ(d.draw_queries, 0u);
    gpu_hd_textures_get_diag(nullptr);

    TexTempDir crc;
    tex_write_file(crc.path / "1-0.png", tex_png_solid(2, 2, 0xFF0000FF));
    tex_write_text(crc.path / "replacements" / "texupload-x.txt", "x");   // a note of the XXH3-named pack
    ASSERT_EQ(gpu_hd_textures_configure(crc.str().c_str(), 1, 1, nullptr, 0), 1);
    {
        // The worker updates its figures under this mutex, so the test takes it as well.
        std::lock_guard<std::mutex> lock(s().duck->worker.mutex);
        s().duck->worker.decoded_images = 7;
    }
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.format, 1);
    EXPECT_EQ(d.decoded_images, 7u) << "the XXH3-named pack's decode figures";
    EXPECT_EQ(d.replacement_count, 1u);
    EXPECT_EQ(d.active, 1);
    EXPECT_EQ(d.dump, 1);
    EXPECT_STREQ(d.diagnostic, "unsupported replacement image format");
    // Kept to compare pointers, not just text: callers may hold on to the string between calls.
    const char* first = d.diagnostic;
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.diagnostic, first) << "an unchanged text keeps its pointer";
    s().last_error = "cannot write texture dump PNG";
    // A failed dump turns only dumping off in the report. Replacements stay active.
    s().dump_failed = true;
    gpu_hd_textures_get_diag(&d);
    EXPECT_STREQ(d.diagnostic, "unsupported replacement image format; cannot write texture dump PNG");
    EXPECT_EQ(d.dump, 0);
    EXPECT_EQ(d.active, 1);
    EXPECT_STREQ(first, "unsupported replacement image format") << "earlier texts stay alive";

    TexTempDir plain;
    // An empty directory has no CRC names, so the session falls to the XXH3-named format, reported
    // as 2.
    ASSERT_EQ(gpu_hd_textures_configure(plain.str().c_str(), 1, 0, nullptr, 0), 1);
    s().last_error = "palette record budget exhausted";
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.format, 2);
    EXPECT_STREQ(d.diagnostic, "palette record budget exhausted") << "the error alone, no separator";
}
