// gl_hd_cache_test.cpp - texture banks and HD replacement images on
// llvmpipe: the cache budget (pure), hints, eviction by last use and by
// count, the image checks, the flush before an eviction, a shared image
// uploaded once, clearing; the five replacement modes as drawn; the CPU copy
// staying exact under HD-native authority; bank selection and bank draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl_hd_fakes.h"
#include "psx_mod_api.h"
#include "gl_test_support.h"
#include "gl_vs_sw.h"
#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_mod_netplay.h"

namespace {

constexpr uint32_t kPage15 = 0x0008 | (2u << 7);   // 15-bit page at (512, 0)
constexpr uint32_t kPage4 = 0x000A;                // 4-bit page at (640, 0)
constexpr uint32_t kBlue = 0x00F80000u;            // 0xAABBGGRR: blue 0xF8, alpha given apart

// Defines a bank in the mod runtime's store, as a plug-in would.
void define_bank(uint32_t id, int32_t w, int32_t h, std::vector<uint16_t> texels)
{
    ASSERT_EQ(psx_mod_define_texture_bank(id, w, h, texels.data()), 1);
}

uint64_t site_count(int32_t flat, int32_t site)
{
    for (int32_t i = 0; i < GL_SITE_HALF; i++) {
        const GlBatchSite& e = s_batch_sites[(flat ? GL_SITE_HALF : 0) + i];
        if (e.site == site) return e.count;
    }
    return 0;
}

// The scaled surface at 1x as VRAM words: the pack rule per channel, the
// mask bit from alpha.
std::vector<uint16_t> surface_words(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const std::vector<uint32_t> px = gl_test_read_rgba(s_hr_fbo, x, y, w, h);
    std::vector<uint16_t> out(px.size());
    for (size_t i = 0; i < px.size(); i++) {
        const uint32_t p = px[i];
        out[i] = static_cast<uint16_t>(((((p & 0xFF) + 4) >> 3) & 31) | (((((p >> 8) & 0xFF) + 4) >> 3 & 31) << 5) |
                                       (((((p >> 16) & 0xFF) + 4) >> 3 & 31) << 10) | ((p >> 31) << 15));
    }
    return out;
}

// One image handed straight to the cache: w x h, 4 bytes a pixel.
struct CacheImage {
    std::vector<uint32_t> px;
    GpuHdTextureImage img{};
    CacheImage(uint64_t a, uint64_t b, uint32_t w, uint32_t h)
        : px(static_cast<size_t>(w) * h, 0xFF0000FFu)
    {
        img = GpuHdTextureImage{reinterpret_cast<const uint8_t*>(px.data()), w, h, 4 * w, a, b, 0, 0, 8, 8, 3,
                                nullptr};
    }
};

//---- pure: the budget and the hint --------------------------------------------------------------------

TEST(GlHdCacheSettings, BudgetClampsAndDefaults)
{
    const struct {
        const char* text;
        uint64_t    mib;
    } cases[] = {{nullptr, 2048},  {"10", 64},     {"100000", 16384}, {"", 64},
                 {"abc", 64},      {"64", 64},     {"16384", 16384},  {"512", 512},
                 {"-5", 64},       {"99999999999999999999999", 16384}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        EXPECT_EQ(gl_hd_cache_parse_budget_mib(c.text), c.mib);
    }
}

TEST(GlHdCacheSettings, HintIndexIsTheMixedIdentity)
{
    const uint64_t a = 0x0123456789ABCDEFull, b = 0xFEDCBA9876543210ull;
    const uint64_t want = ((a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull) >> 51;
    EXPECT_EQ(hd_gl_hint_index(a, b), want);
    EXPECT_EQ(hd_gl_hint_index(0, 0), 0u);
    EXPECT_LT(hd_gl_hint_index(~0ull, ~0ull), static_cast<uint32_t>(GL_HD_CACHE_HINTS));
}

//---- with a context -----------------------------------------------------------------------------------

class GlHd : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        g_hd.reset();
        unsetenv("PSX_HD_GL_CACHE_MIB");
        hd_gl_tunables_forget();
        s_cpu_auth_dual = 0;
        s_hd_native_authority = 0;
        s_dither_mode = 0;
        ASSERT_EQ(bring_up(1), 1);
        const auto& t = *gl_backend_get();
        t.set_draw_area(0, 0, 1023, 511);
        t.set_semi_transparency(0, 0);
        t.set_mask_bits(0, 0);
        t.set_texture_window(0);
        t.set_texture_filter(0);
        t.set_color_modulation(128, 128, 128, 1);
        gl_renderer_set_accurate_blending(1);
        gl_renderer_set_dithering(0);
        gl_renderer_clear_hd_texture_cache();
        std::memset(s_batch_sites, 0, sizeof s_batch_sites);
        max_dim_ = s_gl_max_dim;
    }
    void TearDown() override
    {
        s_gl_max_dim = max_dim_;
        gl_renderer_set_hd_texture_mode(0);
        s_cpu_auth_dual = 0;
        unsetenv("PSX_HD_GL_CACHE_MIB");
        hd_gl_tunables_forget();
        psx_mod_netplay_registry_reset();
        GlHarness::TearDown();
    }
    static int32_t live_entries(void)
    {
        int32_t n = 0;
        for (const GlHdCacheEntry& e : s_hd_gl_cache) n += e.tex != 0;
        return n;
    }
    int32_t max_dim_ = 0;
};

TEST_F(GlHd, BudgetIsReadOnce)
{
    const struct {
        const char* value;
        uint64_t    mib;
    } cases[] = {{"10", 64}, {"100000", 16384}, {nullptr, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        if (c.value) setenv("PSX_HD_GL_CACHE_MIB", c.value, 1);
        else unsetenv("PSX_HD_GL_CACHE_MIB");
        hd_gl_tunables_forget();
        EXPECT_EQ(hd_gl_budget_bytes(), c.mib * 1048576ull);
        setenv("PSX_HD_GL_CACHE_MIB", "999", 1);   // cached: a later change is not seen
        EXPECT_EQ(hd_gl_budget_bytes(), c.mib * 1048576ull);
    }
}

// A 4096 x 4096 image is the whole 64 MiB budget: it fits only once every
// other entry is gone, and they go oldest first.
TEST_F(GlHd, LargeImageEvictsByLastUseUntilItFits)
{
    setenv("PSX_HD_GL_CACHE_MIB", "64", 1);
    hd_gl_tunables_forget();
    CacheImage small1(1, 0, 1024, 1024), small2(2, 0, 1024, 1024), big(3, 0, 4096, 4096);   // 4, 4 and 64 MiB
    ASSERT_NE(hd_gl_texture_for(&small1.img), 0u);
    ASSERT_NE(hd_gl_texture_for(&small2.img), 0u);
    const uint64_t use2 = s_hd_gl_cache[hd_gl_find(2, 0)].last_use;
    ASSERT_NE(hd_gl_texture_for(&small1.img), 0u);   // a hit: 1 is now newer than 2
    EXPECT_GT(s_hd_gl_cache[hd_gl_find(1, 0)].last_use, use2);
    EXPECT_EQ(g_hd.uploads, 2);

    ASSERT_NE(hd_gl_texture_for(&big.img), 0u);
    EXPECT_EQ(g_hd.evictions, 2);
    EXPECT_EQ(live_entries(), 1);
    EXPECT_EQ(s_hd_gl_cache_bytes, 64ull * 1048576);
    int32_t w = 0, h = 0;
    EXPECT_EQ(gl_renderer_hd_texture_cached(3, 0, &w, &h), 1);
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(h, 4096);
    EXPECT_EQ(gl_renderer_hd_texture_cached(1, 0, nullptr, nullptr), 0);

    // Anything more evicts the big one again.
    ASSERT_NE(hd_gl_texture_for(&small2.img), 0u);
    EXPECT_EQ(gl_renderer_hd_texture_cached(3, 0, nullptr, nullptr), 0);
    EXPECT_EQ(s_hd_gl_cache_bytes, 4ull * 1048576);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlHd, EntryCountBoundsTheCacheAndHintsAreValidated)
{
    std::vector<CacheImage> imgs;
    imgs.reserve(GL_HD_CACHE_ENTRIES + 1);
    for (int32_t i = 0; i <= GL_HD_CACHE_ENTRIES; i++) imgs.emplace_back(100 + i, 7, 1, 1);
    for (int32_t i = 0; i < GL_HD_CACHE_ENTRIES; i++) ASSERT_NE(hd_gl_texture_for(&imgs[i].img), 0u);
    ASSERT_NE(hd_gl_texture_for(&imgs[0].img), 0u);   // 0 is used again: 1 is now the least recent
    EXPECT_EQ(g_hd.evictions, 0);
    const uint64_t clock = s_hd_gl_cache_clock;
    const int32_t uploads = g_hd.uploads;
    EXPECT_NE(hd_gl_texture_for(&imgs[5].img), 0u);   // a hit neither uploads nor evicts
    EXPECT_EQ(g_hd.uploads, uploads);
    EXPECT_EQ(g_hd.evictions, 0);
    EXPECT_EQ(s_hd_gl_cache_clock, clock + 1);

    ASSERT_NE(hd_gl_texture_for(&imgs[GL_HD_CACHE_ENTRIES].img), 0u);   // the 4,097th
    EXPECT_EQ(g_hd.evictions, 1);
    EXPECT_EQ(gl_renderer_hd_texture_cached(101, 7, nullptr, nullptr), 0);
    EXPECT_EQ(gl_renderer_hd_texture_cached(100, 7, nullptr, nullptr), 1);
    // The newcomer took the freed slot, which the old identity's hint still names.
    const int32_t slot = hd_gl_find(100 + GL_HD_CACHE_ENTRIES, 7);
    EXPECT_EQ(s_hd_gl_hint[hd_gl_hint_index(101, 7)], slot + 1);
    EXPECT_EQ(hd_gl_find(101, 7), -1);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlHd, CollidingHintsFallBackToTheSearch)
{
    // Two identities on one hint slot.
    uint64_t a2 = 2;
    while (hd_gl_hint_index(a2, 0) != hd_gl_hint_index(1, 0)) a2++;
    CacheImage one(1, 0, 2, 2), two(a2, 0, 2, 2);
    ASSERT_NE(hd_gl_texture_for(&one.img), 0u);
    ASSERT_NE(hd_gl_texture_for(&two.img), 0u);   // the hint now names two's entry
    const int32_t i1 = hd_gl_find(1, 0);          // found by the search, hint back on one
    ASSERT_GE(i1, 0);
    EXPECT_EQ(s_hd_gl_hint[hd_gl_hint_index(1, 0)], i1 + 1);
    EXPECT_NE(hd_gl_find(a2, 0), i1);
    EXPECT_EQ(hd_gl_find(1, 1), -1);   // the same a, another b
}

TEST_F(GlHd, ClearingDrawsPendingWorkAndForgetsEveryTexture)
{
    CacheImage one(1, 2, 4, 4);
    ASSERT_NE(hd_gl_texture_for(&one.img), 0u);
    const uint64_t clock = s_hd_gl_cache_clock;
    gl_backend_get()->draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 480, kPage15);
    ASSERT_GT(s_tb_n, 0);
    gl_renderer_clear_hd_texture_cache();
    EXPECT_EQ(s_tb_n, 0);
    EXPECT_EQ(site_count(0, 3592), 1u);
    EXPECT_EQ(live_entries(), 0);
    EXPECT_EQ(s_hd_gl_cache_bytes, 0u);
    EXPECT_EQ(s_tb_hd_tex, 0u);
    EXPECT_EQ(gl_renderer_hd_texture_cached(1, 2, nullptr, nullptr), 0);
    ASSERT_NE(hd_gl_texture_for(&one.img), 0u);
    EXPECT_EQ(s_hd_gl_cache[hd_gl_find(1, 2)].last_use, clock + 1);   // the clock keeps counting
}

//---- replacements drawn through the textured path ------------------------------------------------------

class GlHdDraw : public GlHd {
protected:
    void SetUp() override
    {
        GlHd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        uint16_t* vram = gpu_get_vram();
        for (int32_t x = 0; x < 64; x++) vram[100 * 1024 + 100 + x] = 0x03E0;   // a green background
        gl_coherence_reset();
        gl_renderer_flush_cpu_uploads();
        gl_renderer_set_hd_texture_mode(1);
        g_hd.serve = true;
    }
};

TEST_F(GlHdDraw, SharedImageUploadsOnceAndEveryImageIsReleased)
{
    const auto& t = *gl_backend_get();
    g_hd.set_image(9, 9, 8, 8, kBlue | 0xFF000000u, 3, 0, 0, 4, 4);
    for (int32_t i = 0; i < 1000; i++) t.draw_textured_rect(i % 64, 200 + (i / 64) * 4, 4, 4, 0, 0, 0, 480, kPage15);
    EXPECT_EQ(g_hd.uploads, 1);
    EXPECT_EQ(g_hd.decodes_skipped, 1999);   // 2,000 triangles, the first one decoded
    EXPECT_EQ(g_hd.applied, 2000);
    EXPECT_EQ(g_hd.releases, g_hd.acquires);
    EXPECT_EQ(g_hd.held, 0);
    EXPECT_EQ(s_tb_n, 6000);   // one batch: the image is a key they share
    EXPECT_EQ(g_hd.last_limits[2], 3);
    EXPECT_EQ(g_hd.last_tpage, kPage15);
    EXPECT_EQ(g_hd.last_semi, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlHdDraw, EvictionFlushesThePendingBatchFirst)
{
    setenv("PSX_HD_GL_CACHE_MIB", "64", 1);
    hd_gl_tunables_forget();
    const auto& t = *gl_backend_get();
    g_hd.set_image(1, 0, 2048, 2048, kBlue | 0xFF000000u, 3, 0, 0, 4, 4);   // 16 MiB
    t.draw_textured_rect(100, 100, 4, 1, 0, 0, 0, 480, kPage15);
    ASSERT_GT(s_tb_n, 0);
    ASSERT_EQ(s_tb_hd_tex, s_hd_gl_cache[hd_gl_find(1, 0)].tex);
    CacheImage big(2, 0, 4096, 4096);   // the whole budget: entry 1 must go
    ASSERT_NE(hd_gl_texture_for(&big.img), 0u);
    EXPECT_EQ(site_count(0, 3627), 1u);
    EXPECT_EQ(s_tb_n, 0);
    EXPECT_EQ(surface_words(100, 100, 1, 1)[0], 0x7C00);   // drawn with the image before it was deleted
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlHdDraw, UnusableImagesDrawFromVram)
{
    const auto& t = *gl_backend_get();
    gpu_get_vram()[512] = 0x001F;   // the native texel: red
    gl_coherence_reset();
    const struct {
        const char* why;
        uint32_t    w, stride_extra, src_w;
        int32_t     max_dim;
    } cases[] = {{"stride of 4 x width + 4", 4, 4, 4, 0},
                 {"a side above the GPU limit", 128, 0, 4, 64},
                 {"no source extent", 4, 0, 0, 0}};
    int32_t x = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_hd.set_image(static_cast<uint64_t>(x), 0, c.w, 4, kBlue | 0xFF000000u, 3, 0, 0, c.src_w, 4);
        g_hd.image.stride_bytes += c.stride_extra;
        g_hd.rgba.resize(g_hd.rgba.size() + 4 * c.stride_extra);
        if (c.max_dim) s_gl_max_dim = c.max_dim;
        t.draw_textured_rect(x, 100, 1, 1, 0, 0, 0, 480, kPage15);
        s_gl_max_dim = max_dim_;
        gl_renderer_flush_cpu_uploads();
        EXPECT_EQ(surface_words(x, 100, 1, 1)[0], 0x001F);
        x++;
    }
    EXPECT_EQ(g_hd.uploads, 0);
    EXPECT_EQ(g_hd.applied, 0);
    EXPECT_EQ(g_hd.held, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// One 1 x 1 sprite per case, each sampling its own native texel u = i and
// its own image over that texel.
TEST_F(GlHdDraw, ModesOneToFour)
{
    const auto& t = *gl_backend_get();
    constexpr uint16_t kKept = 0x03E0;   // the background: the fragment was discarded
    const struct {
        const char* why;
        int32_t     mode;
        uint32_t    alpha;
        uint32_t    rgb;
        uint16_t    native;
        uint16_t    want;
    } cases[] = {
        {"1: drawn over an opaque texel", 1, 255, kBlue, 0x001F, 0x7C00},
        {"1: native texel 0 stays transparent", 1, 255, kBlue, 0x0000, kKept},
        {"1: alpha 0 is transparent", 1, 0, kBlue, 0x001F, kKept},
        {"1: STP from the native texel", 1, 255, kBlue, 0x801F, 0xFC00},
        {"2: alpha below 128 discarded", 2, 127, kBlue, 0x001F, kKept},
        {"2: alpha 129 drawn, STP 0", 2, 129, kBlue, 0x801F, 0x7C00},
        {"3: alpha above 242 opaque", 3, 255, kBlue, 0x001F, 0x7C00},
        {"3: alpha 240 semi-transparent", 3, 240, kBlue, 0x001F, 0xFC00},
        {"3: all channels 0 discarded", 3, 0, 0, 0x001F, kKept},
        {"3: black without STP discarded", 3, 255, 0, 0x001F, kKept},
        {"4: alpha 0 discarded", 4, 0, kBlue, 0x001F, kKept},
        {"4: alpha below 1 semi-transparent", 4, 128, kBlue, 0x001F, 0xFC00},
        {"4: alpha 1 opaque", 4, 255, kBlue, 0x801F, 0x7C00},
    };
    uint16_t* vram = gpu_get_vram();
    int32_t i = 0;
    for (const auto& c : cases) vram[512 + i++] = c.native;
    gl_renderer_set_hd_texture_mode(0);   // the texels reach the GPU copies, then HD-native again
    gl_coherence_reset();
    gl_renderer_flush_cpu_uploads();
    gl_renderer_set_hd_texture_mode(1);
    i = 0;
    for (const auto& c : cases) {
        g_hd.set_image(50 + static_cast<uint64_t>(i), 0, 2, 2, c.rgb | (c.alpha << 24), c.mode, i, 0, 1, 1);
        t.draw_textured_rect(100 + i, 100, 1, 1, i, 0, 0, 480, kPage15);
        i++;
    }
    gl_renderer_flush_cpu_uploads();
    const std::vector<uint16_t> got = surface_words(100, 100, i, 1);
    i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(got[i], c.want) << "got " << std::hex << got[i];
        i++;
    }
    EXPECT_EQ(g_hd.held, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Indexed replacement: 4 x 4 image texels over each native texel, so a
// pixel takes 16 samples from four neighbouring image columns. Columns in a
// repeating pattern make the share of opaque samples the same wherever the
// samples fall; the middle pixel of a 3-pixel sprite is judged (its samples
// stay inside the image).
TEST_F(GlHdDraw, IndexedModeNeedsHalfTheSamples)
{
    const auto& t = *gl_backend_get();
    uint16_t* vram = gpu_get_vram();
    vram[480 * 1024 + 1] = 0x001F;
    vram[480 * 1024 + 2] = 0x7C00;
    gl_renderer_set_hd_texture_mode(0);
    gl_coherence_reset();
    gl_renderer_flush_cpu_uploads();
    gl_renderer_set_hd_texture_mode(1);
    const struct {
        const char* why;
        uint32_t    every;   // column c is opaque when c % 4 < every ... of 4
        uint32_t    index;
        uint16_t    want;
    } cases[] = {{"a quarter of the samples: discarded", 1, 1, 0x0000},
                 {"half of them: drawn", 2, 2, 0x7C00},
                 {"three quarters: drawn", 3, 1, 0x001F}};
    int32_t x = 200;
    for (const auto& c : cases) {
        g_hd.set_image(static_cast<uint64_t>(x), 0, 12, 4, 0, 5, 0, 0, 3, 1);
        for (uint32_t y = 0; y < 4; y++)
            for (uint32_t col = 0; col < 12; col++)
                if (col % 4 < c.every) g_hd.rgba[y * 12 + col] = 0xFF000000u | c.index;
        t.draw_textured_rect(x, 100, 3, 1, 0, 0, 0, 480, kPage4);
        x += 10;
    }
    gl_renderer_flush_cpu_uploads();
    x = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(surface_words(x + 1, 100, 1, 1)[0], c.want);
        x += 10;
    }
    EXPECT_EQ(g_hd.applied, 6);
    EXPECT_EQ(gl_test_errors(), 0u);
}

// Whatever the replacements draw, the CPU copy is the software rasteriser's.
TEST_F(GlHdDraw, CpuCopyStaysExactUnderHdNativeAuthority)
{
    const auto stream = [](const GpuRenderBackend& b) {
        b.set_draw_area(0, 0, 1023, 511);
        b.set_draw_offset(0, 0);
        b.set_texture_filter(0);
        b.set_texture_window(0);
        b.set_mask_bits(0, 0);
        b.set_semi_transparency(0, 0);
        if (b.set_dither) b.set_dither(0);
        std::vector<uint16_t> page(64 * 64);
        for (size_t i = 0; i < page.size(); i++) page[i] = static_cast<uint16_t>(0x0421 * (i % 31 + 1));
        b.vram_transfer_in(512, 0, 64, 64, page.data());
        b.set_color_modulation(128, 128, 128, 1);
        b.draw_textured_rect(10, 10, 64, 64, 0, 0, 0, 480, kPage15);
        b.set_color_modulation(200, 100, 50, 0);
        b.draw_textured_triangle(100, 10, 0, 0, 160, 20, 63, 0, 110, 70, 0, 63, 0, 480, kPage15);
        b.set_semi_transparency(1, 1);
        b.draw_textured_rect(40, 40, 32, 32, 8, 8, 0, 480, kPage15);
        b.set_semi_transparency(0, 0);
        b.draw_flat_rect(300, 300, 20, 20, 0x1234);
        b.fill_rect(400, 300, 16, 16, 0x4321);
        b.copy_rect(10, 10, 600, 300, 64, 64);
        b.draw_textured_rect(700, 300, 32, 32, 0, 0, 0, 480, kPage15);   // samples what the copy wrote
    };
    std::vector<uint16_t> start(1024 * 512, 0);
    uint16_t* vram = gpu_get_vram();
    std::memcpy(vram, start.data(), start.size() * 2);
    stream(SW_BACKEND);
    const std::vector<uint16_t> sw(vram, vram + start.size());

    std::memcpy(vram, start.data(), start.size() * 2);
    gl_renderer_set_hd_texture_mode(0);
    gl_coherence_reset();
    gl_renderer_flush_cpu_uploads();
    gl_renderer_set_hd_texture_mode(1);
    g_hd.set_image(5, 5, 16, 16, 0xFF0000F8u, 3, 0, 0, 64, 64);   // red everywhere
    stream(GL_BACKEND);
    gl_renderer_sync_cpu();
    const std::vector<uint16_t> cpu(vram, vram + start.size());
    const GlSwVerdict v = gl_vs_sw_classify(start, sw, cpu, GlSwClass::exact);
    EXPECT_TRUE(v.ok) << v.why << " (" << v.differing << " words differ)";
    EXPECT_GT(g_hd.applied, 0);
    EXPECT_EQ(surface_words(20, 20, 1, 1)[0], 0x001F);   // the scaled surface shows the replacement
    EXPECT_NE(cpu[20 * 1024 + 20], 0x001F);
    EXPECT_EQ(g_hd.held, 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

//---- texture banks -----------------------------------------------------------------------------------

TEST_F(GlHd, BankSelectionRules)
{
    define_bank(3, 2, 1, {0x001F, 0x03E0});
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(3), 1);
    const GLuint bank3 = s_selected_bank_tex;
    EXPECT_NE(bank3, 0u);
    EXPECT_EQ(s_selected_bank_live_clut, 1);
    EXPECT_EQ(gl_renderer_select_texture_bank(4), 0);   // no pixels: refused, the selection stays
    EXPECT_EQ(s_selected_bank_tex, bank3);
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(0), 1);
    EXPECT_EQ(s_selected_bank_tex, 0u);
    EXPECT_EQ(s_selected_bank_live_clut, 0);   // bank 0 never takes the live-CLUT flag

    // Dual CPU authority: banks only for a title netplay profile that needs them.
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(3), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);   // bank 0 always
    static const PSXModNetplayProfile k_profile = {"test.sim", "1", 1, 1, 0, 1, nullptr, nullptr, 1,
                                                   nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(psx_mod_register_netplay_profile(&k_profile), 1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    EXPECT_EQ(gl_renderer_select_texture_bank(3), 1);
    gl_renderer_set_cpu_auth_dual(0);

    // HD-native authority deselects the bank and refuses new ones.
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(s_selected_bank_tex, 0u);
    EXPECT_EQ(gl_renderer_select_texture_bank(3), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0x10000), 1);
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlHd, BankZeroSamplesVramWhileBanksAreUnsupported)
{
    const auto& t = *gl_backend_get();
    gpu_get_vram()[512] = 0x0015;
    gl_coherence_reset();
    s_cpu_auth_dual = 1;   // banks unsupported without a profile
    ASSERT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    s_cpu_auth_dual = 0;
    t.draw_textured_rect(100, 100, 1, 1, 0, 0, 0, 480, kPage15);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(surface_words(100, 100, 1, 1)[0], 0x0015);
}

// A bank sprite samples the bank's texels nearest even with bilinear
// filtering set; a live-CLUT bank reads the palette from VRAM, packed first
// where the GPU has just drawn it.
TEST_F(GlHd, BankDrawsSampleTheBank)
{
    const auto& t = *gl_backend_get();
    define_bank(5, 4, 1, {0x001F, 0x7C00, 0x03E0, 0x7FFF});
    // A 4-bit bank: texels 1, 2 through the CLUT at (0, 480).
    define_bank(6, 1, 1, {0x0021});
    uint16_t* vram = gpu_get_vram();
    vram[480 * 1024 + 1] = 0x0001;
    vram[480 * 1024 + 2] = 0x0002;
    gl_coherence_reset();
    gl_renderer_flush_cpu_uploads();
    t.set_texture_filter(1);
    ASSERT_EQ(gl_renderer_select_texture_bank(5), 1);
    t.draw_textured_rect(100, 100, 4, 1, 0, 0, 0, 480, 0x0000 | (2u << 7));
    t.set_texture_filter(0);
    EXPECT_EQ(s_tb_filter, 0);

    t.draw_flat_rect(0, 480, 16, 1, 0x1111);   // the GPU redraws the CLUT: the raw surface is stale
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(6), 1);
    t.draw_textured_rect(200, 100, 2, 1, 0, 0, 0, 480, 0x0000);
    ASSERT_EQ(gl_renderer_select_texture_bank(0), 1);
    gl_renderer_sync_cpu();
    const uint16_t* row = vram + 100 * 1024;
    EXPECT_EQ(row[100], 0x001F);
    EXPECT_EQ(row[101], 0x7C00);
    EXPECT_EQ(row[102], 0x03E0);
    EXPECT_EQ(row[103], 0x7FFF);
    EXPECT_EQ(row[200], 0x1111);   // the live CLUT as the GPU drew it
    EXPECT_EQ(row[201], 0x1111);
    EXPECT_EQ(gl_test_errors(), 0u);
}

}  // namespace
