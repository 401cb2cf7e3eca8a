// Lazy loading: the manifest index a scan builds, which shard a dispatch
// miss loads (rank, write time, path; whole-shard against region matches),
// CRC refusals that a guest rewrite lifts, shards that register nothing,
// frozen loading, and warming the boot-text shards on a thread.
#include "overlay_test_support.h"

#include <chrono>

#include "psx_code_guards.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"

using namespace overlay_test;

namespace {

struct Fn {
    uint32_t addr, len;
    bool wrong_crc;   // the manifest's CRC does not match overlay A
};

class OverlayLazy : public OverlayTest {
protected:
    fs::path tcc_tag() const { return root / "GAME" / "tcc" / PSX_OVERLAY_ARCH_TAG / tag_name(k_config); }

    // A manifest over overlay bytes 'A' at 0x100000 (RAM is filled with them by SetUp).
    static std::string manifest_of(const std::vector<Fn>& fns)
    {
        const std::vector<uint8_t> a = overlay_bytes('A', 0x2000);
        std::string text = "# vandrosel overlay provenance hosted-v1\n";
        for (const Fn& f : fns) {
            const uint32_t off = (f.addr & 0x1FFFFFFFu) - 0x100000u;
            const uint32_t crc = f.wrong_crc ? 0x12345678u : crc_of(a, off, f.len);
            text += "F " + hex8(f.addr) + " " + hex8(crc) + "\nR " + hex8(f.addr) + " " + hex8(f.len) + "\n";
        }
        return text;
    }
    static fs::path shard(const fs::path& folder, const char* variant, uint32_t region, uint32_t second,
                          const std::vector<Fn>& fns)
    {
        const fs::path p = place(folder, variant, region, second);
        spit(ranges_of(p), manifest_of(fns));
        return p;
    }
    static void set_mtime(const fs::path& p, int seconds_ago)
    {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
    }
    static const std::vector<Fn>& both() {
        static const std::vector<Fn> fns = {{0x80100000u, 0x20, false}, {0x80100020u, 0x20, false}};
        return fns;
    }
    void SetUp() override
    {
        OverlayTest::SetUp();
        fill_ram(0x100000, overlay_bytes('A', 0x2000));
        std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
        unsetenv("PSX_OVERLAY_IMAGE_WARM");
    }
    // An empty loader over an empty cache tree.
    void fresh()
    {
        overlay_loader_reset_for_tests();
        std::snprintf(g_ovl.cache_dir, sizeof g_ovl.cache_dir, "%s", root.c_str());
        std::snprintf(g_ovl.game_id, sizeof g_ovl.game_id, "GAME");
        g_ovl.config_hash = k_config;
        fs::remove_all(root / "GAME");
    }
    static int cache_of(const fs::path& p) { return cache_index_find(p.c_str()); }
};

TEST_F(OverlayLazy, ScanIndexesEveryManifestEntry)
{
    const fs::path a = shard(tag, "nopair", 0x00100000u, 1, both());
    const fs::path b = shard(tag, "nopair", 0x00100000u, 2, {{0x80100000u, 0x1200, false}});   // spans two pages
    const fs::path k1 = shard(tag / "seg-kseg1", "nopair", 0x00100000u, 3, both());
    scan_cache_dir();
    ASSERT_EQ(g_ovl.cache_idx_count, 3);
    EXPECT_EQ(g_ovl_lazy.man_n, 3);
    EXPECT_EQ(g_ovl_lazy.overflow, 0);
    EXPECT_EQ(g_ovl.cache_idx[cache_of(a)].indexed, 2);
    EXPECT_EQ(g_ovl.cache_idx[cache_of(b)].manifest_funcs, 1);
    const OverlayCacheEntry& bad = g_ovl.cache_idx[cache_of(k1)];
    EXPECT_EQ(bad.manifest_ok, 0);
    EXPECT_EQ(bad.indexed, 0);
    EXPECT_EQ(std::string(g_ovl.last_msg), "manifest " + ranges_of(k1).string() +
                                                " names segment 0x80000000, its directory 0xA0000000 -- left to "
                                                "the interpreter");
    // Both entries at 0x100000 share a bucket; each shard chains its own.
    int at_entry = 0;
    for (int li = g_ovl_lazy.entry_head[ovl_lazy_bucket(0x100000u)]; li >= 0; li = g_ovl_lazy.man[li].next_in_bucket)
        at_entry += (g_ovl_lazy.man[li].man.addr & 0x1FFFFFFFu) == 0x100000u;
    EXPECT_EQ(at_entry, 2);
    int in_a = 0;
    for (int li = g_ovl_lazy.bundle_head[cache_of(a)]; li >= 0; li = g_ovl_lazy.man[li].next_in_shard) in_a++;
    EXPECT_EQ(in_a, 2);
    // Page 0x100 holds all three entries, page 0x101 only the long one.
    int p100 = 0, p101 = 0;
    for (int l = g_ovl_lazy.page_head[0x100]; l >= 0; l = g_ovl_lazy.links[l].next) p100++;
    for (int l = g_ovl_lazy.page_head[0x101]; l >= 0; l = g_ovl_lazy.links[l].next) p101++;
    EXPECT_EQ(p100, 3);
    EXPECT_EQ(p101, 1);
    EXPECT_EQ(g_ovl_lazy.link_n, 4);
    EXPECT_NE(g_ovl.exact_entry_bitmap[0x100000 >> 7] & 1u, 0u);
    EXPECT_NE(g_ovl.exact_entry_bitmap[0x100020 >> 7] & (1u << 8), 0u);
}

TEST_F(OverlayLazy, MissLoadsTheBestShard)
{
    // Each case: two shards covering 0x80100000, which of them a miss loads.
    struct Case {
        const char* what;
        bool second_in_tcc;   // the second shard in the tcc tier
        int age_first, age_second;
        const char* winner;   // "first" or "second"
    } cases[] = {
        {"gcc before tcc, even when older", true, 500, 0, "first"},
        {"equal rank: the newer file", false, 500, 0, "second"},
        {"equal rank and time: the greater path", false, 100, 100, "second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        const fs::path first = shard(tag, "nopair", 0x00100000u, 1, both());
        const fs::path second = shard(c.second_in_tcc ? tcc_tag() : tag, "nopair", 0x00100000u, 2, both());
        set_mtime(first, c.age_first);
        set_mtime(second, c.age_second);
        scan_cache_dir();
        ASSERT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 1);
        const fs::path& win = std::string(c.winner) == "first" ? first : second;
        const fs::path& lose = &win == &first ? second : first;
        EXPECT_EQ(overlay_loader_path_loaded(win.c_str()), 1);
        EXPECT_EQ(overlay_loader_path_loaded(lose.c_str()), 0);
        EXPECT_EQ(g_ovl.cand_n, 2);
        ASSERT_EQ(g_ovl_lazy.nchecked, 1);
        EXPECT_EQ(g_ovl_lazy.checked[0], 0x100000u);
    }
}

TEST_F(OverlayLazy, WholeShardMatchBeatsRegionMatchUnlessLowerRanked)
{
    // "region" matches the region start but one of its entries is stale;
    // "whole" is named for another region but matches live RAM entirely.
    const std::vector<Fn> half = {{0x80100000u, 0x20, false}, {0x80100020u, 0x20, true}};
    for (bool whole_in_tcc : {false, true}) {
        SCOPED_TRACE(whole_in_tcc ? "whole shard lower-ranked" : "same rank");
        fresh();
        const fs::path region = shard(tag, "nopair", 0x00100000u, 1, half);
        const fs::path whole = shard(whole_in_tcc ? tcc_tag() : tag, "nopair", 0x000F0000u, 2, both());
        scan_cache_dir();
        ASSERT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 1);
        EXPECT_EQ(overlay_loader_path_loaded(whole.c_str()), whole_in_tcc ? 0 : 1);
        EXPECT_EQ(overlay_loader_path_loaded(region.c_str()), whole_in_tcc ? 1 : 0);
    }
}

TEST_F(OverlayLazy, RegionStartFollowsWrittenPagesDownToTheFloor)
{
    auto dirty = [](uint32_t page) { dirty_ram_bitmap[page >> 5] |= 1u << (page & 31); };
    const uint32_t floor_page = g_overlay_region_floor >> 12;
    for (uint32_t p = 0; p < 0x101; p++) dirty(p);
    EXPECT_EQ(lazy_region_start(0x80100010u), floor_page << 12);   // stops at the floor's page
    EXPECT_EQ(lazy_region_start(0x00050000u), 16u << 12);           // below the floor: page 16
    EXPECT_EQ(lazy_region_start(0x0000F000u), 0u);                  // the first 64 KiB: page 0
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    EXPECT_EQ(lazy_region_start(0x00100010u), 0x100000u);           // nothing written below
}

TEST_F(OverlayLazy, CrcMismatchLoadsNothingUntilTheGuestRewritesTheCode)
{
    fill_ram(0x100000, overlay_bytes('B', 0x40));
    const fs::path p = shard(tag, "nopair", 0x00100000u, 1, both());
    scan_cache_dir();
    EXPECT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 0);
    EXPECT_EQ(g_ovl.nloaded_paths, 0);
    EXPECT_EQ(g_ovl.cache_idx[0].load_failed, 0);
    // Copying the right bytes behind the guest's back changes no watched
    // page, so the cached verdict still answers.
    fill_ram(0x100000, overlay_bytes('A', 0x40));
    EXPECT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 0);
    // The guest storing them does.
    const std::vector<uint8_t> a = overlay_bytes('A', 0x40);
    uint32_t w0;
    std::memcpy(&w0, a.data(), 4);
    psx_write_word_raw(0x100000u, w0);
    EXPECT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 1);
    EXPECT_EQ(overlay_loader_path_loaded(p.c_str()), 1);
}

TEST_F(OverlayLazy, AShardRegisteringNothingIsNeverTriedAgain)
{
    const fs::path broken = shard(tag, "noinit", 0x00100000u, 1, both());
    const fs::path good = shard(tcc_tag(), "nopair", 0x00100000u, 2, both());
    scan_cache_dir();
    ASSERT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 1);
    EXPECT_EQ(g_ovl.cache_idx[cache_of(broken)].load_failed, 1);
    EXPECT_EQ(overlay_loader_path_loaded(good.c_str()), 1);
    // The next miss tries neither of them.
    g_ovl.last_msg[0] = '\0';
    EXPECT_EQ(try_load_region_impl(0x80000000u, 0x100020u), 0);
    EXPECT_STREQ(g_ovl.last_msg, "");
}

TEST_F(OverlayLazy, FrozenLoadingLoadsNothing)
{
    shard(tag, "nopair", 0x00100000u, 1, both());
    scan_cache_dir();
    overlay_loader_set_load_freeze(1);
    EXPECT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 0);
    overlay_loader_set_load_freeze(0);
    EXPECT_EQ(g_ovl.nloaded_paths, 0);
    EXPECT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 1);
}

TEST_F(OverlayLazy, BootTextShardsAreWarmedOnAThread)
{
    std::vector<Fn> nine;
    for (uint32_t i = 0; i < 9; i++) nine.push_back({0x80100000u + i * 0x20, 0x20, false});
    const fs::path small = shard(tag, "nopair", 0x00010000u, 1, both());
    const fs::path big = shard(tag, "nopair", 0x00010000u, 2, nine);
    const fs::path elsewhere = shard(tag, "nopair", 0x00100000u, 3, {{0x80100000u, 0x20, false}, {0x80100020u, 0x20, true}});

    setenv("PSX_OVERLAY_IMAGE_WARM", "0", 1);
    overlay_loader_init(root.c_str(), "GAME", k_config);
    g_ovl.image_warm_not_before_ms = 0;
    overlay_image_warm_seed_boot_text();
    overlay_image_warm_wait();
    EXPECT_EQ(g_ovl.image_warm[cache_of(small)].state, 0);
    EXPECT_EQ(g_overlay_image_warm_pending, 0);

    unsetenv("PSX_OVERLAY_IMAGE_WARM");
    overlay_loader_init(root.c_str(), "GAME", k_config);
    g_ovl.image_warm_not_before_ms = 0;
    overlay_image_warm_seed_boot_text();
    overlay_image_warm_wait();
    EXPECT_EQ(g_ovl.image_warm[cache_of(small)].state, 2);
    EXPECT_NE(g_ovl.image_warm[cache_of(small)].lib, nullptr);
    EXPECT_EQ(g_ovl.image_warm[cache_of(big)].state, 0);
    EXPECT_EQ(g_ovl.image_warm[cache_of(elsewhere)].state, 0);
    EXPECT_EQ(g_overlay_image_warm_loaded, 1);
    EXPECT_EQ(g_overlay_image_warm_pending, 0);

    // The real load takes the shard and lets the warm image go.
    const uint32_t floor_was = g_overlay_region_floor;
    for (uint32_t p = 0x10; p < 0x101; p++) dirty_ram_bitmap[p >> 5] |= 1u << (p & 31);
    g_overlay_region_floor = 0x10000;   // the whole boot text is one region
    EXPECT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 1);
    g_overlay_region_floor = floor_was;
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    EXPECT_EQ(overlay_loader_path_loaded(small.c_str()), 1);
    EXPECT_EQ(g_ovl.image_warm[cache_of(small)].state, 0);
    EXPECT_EQ(g_ovl.image_warm[cache_of(small)].lib, nullptr);
}

TEST_F(OverlayLazy, AQueuedWarmImageIsCancelledByTheRealLoad)
{
    const fs::path small = shard(tag, "nopair", 0x00010000u, 1, both());
    overlay_loader_init(root.c_str(), "GAME", k_config);   // warming waits 5 s from here
    overlay_image_warm_seed_boot_text();
    const int ci = cache_of(small);
    EXPECT_EQ(__atomic_load_n(&g_ovl.image_warm[ci].state, __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(__atomic_load_n(&g_overlay_image_warm_pending, __ATOMIC_RELAXED), 1);
    for (uint32_t p = 0x10; p < 0x101; p++) dirty_ram_bitmap[p >> 5] |= 1u << (p & 31);
    const uint32_t floor_was = g_overlay_region_floor;
    g_overlay_region_floor = 0x10000;
    EXPECT_EQ(try_load_region_impl(0x80000000u, 0x100000u), 1);
    g_overlay_region_floor = floor_was;
    EXPECT_EQ(__atomic_load_n(&g_ovl.image_warm[ci].state, __ATOMIC_ACQUIRE), 3);
    __atomic_store_n(&g_ovl.image_warm_not_before_ms, 0, __ATOMIC_RELAXED);   // the thread may sleep up to 5 s
    overlay_image_warm_wait();
    EXPECT_EQ(g_ovl.image_warm[ci].lib, nullptr);
    EXPECT_EQ(g_overlay_image_warm_loaded, 0);
    EXPECT_EQ(g_overlay_image_warm_pending, 0);
}

}  // namespace
