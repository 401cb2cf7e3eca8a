// Shards written by psx-recomp's shard flavour and compiled by the system's
// C compiler (see CMakeLists.txt: two overlays A and B of one layout at
// 0x80100000): the loader takes them and validates their candidates against
// the overlay in RAM, and a translated function leaves the machine as the
// interpreter leaves it.
#include "overlay_test_support.h"

#include "../core_support/core_machine.h"
#include "psx_cycles.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_overlay_loader.h"
#include "psx_timing.h"

using namespace overlay_test;

#ifdef VANDROSEL_GENERATED_SHARD_DIR

namespace {

const fs::path k_gen = VANDROSEL_GENERATED_SHARD_DIR;

std::vector<uint8_t> slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string stem_of(char v) { return std::string("00100000_0000000") + v; }

class GeneratedShard : public OverlayTest {
protected:
    // The shard generated from overlay v, copied into the tag folder under
    // the name 00100000_<second> (a library stays mapped once loaded: a new
    // one never goes over it).
    fs::path place_generated(char v, uint32_t second, const char* compiler = "")
    {
        fs::create_directories(tag);
        const fs::path src = k_gen / std::string(1, v) / compiler / stem_of(v);
        const fs::path dst = tag / ("00100000_" + hex8(second) + PSX_OVERLAY_LIB_SUFFIX);
        fs::copy_file(fs::path(src.string() + PSX_OVERLAY_LIB_SUFFIX), dst, fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(src.string() + ".ranges"), ranges_of(dst), fs::copy_options::overwrite_existing);
        return dst;
    }
    static std::vector<uint8_t> overlay(char v) { return slurp(k_gen / std::string(1, v) / (std::string("ovl_") + v + ".bin")); }
    std::string msg() const { return g_ovl.last_msg; }
};

TEST_F(GeneratedShard, ManifestCoversEachFunctionWithItsCrc)
{
    const std::vector<uint8_t> a = overlay('A');
    ASSERT_GE(a.size(), 0x120u);
    std::ifstream in(k_gen / "A" / (stem_of('A') + ".ranges"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // ovl_sum: 0x58 bytes from the entry to its delay slot; ovl_call: 0x20.
    const std::string want = "# vandrosel overlay provenance hosted-v1\nP 0000000A0000000A\nF 80100000 " +
                             hex8(crc_of(a, 0, 0x58)) + "\nR 80100000 00000058\nF 80100100 " +
                             hex8(crc_of(a, 0x100, 0x20)) + "\nR 80100100 00000020\n";
    EXPECT_EQ(text, want);
}

TEST_F(GeneratedShard, ValidAgainstItsOverlayStaleAgainstTheOther)
{
    const std::vector<uint8_t> a = overlay('A'), b = overlay('B');
    ASSERT_NE(a, b);
    struct Row {
        char shard, ram;
        int valid;
        uint32_t second;
    };
    for (const Row& r : {Row{'A', 'A', 2, 1}, Row{'A', 'B', 0, 2}, Row{'B', 'B', 2, 3}, Row{'B', 'A', 0, 4}}) {
        SCOPED_TRACE(std::string("shard ") + r.shard + " over RAM " + r.ram);
        overlay_loader_reset_for_tests();
        std::memset(g_psx_ram + 0x100000, 0, 0x1000);
        fill_ram(0x100000, r.ram == 'A' ? a : b);
        const fs::path p = place_generated(r.shard, r.second);
        EXPECT_EQ(load_one_dll_impl(p.c_str(), nullptr), 2);
        EXPECT_EQ(msg(), "loaded " + p.string() + " -> 2 candidates (0 no-manifest)");
        ASSERT_EQ(g_ovl.cand_n, 2);
        EXPECT_EQ(g_ovl.valid_count, r.valid);
        for (int i = 0; i < 2; i++) {
            EXPECT_TRUE(g_ovl.cand[i].guest_addr == 0x00100000u || g_ovl.cand[i].guest_addr == 0x00100100u);
            EXPECT_EQ(g_ovl.cand[i].state, r.valid ? OVL_CAND_VALID : OVL_CAND_STALE);
        }
        EXPECT_NE(g_ovl.dll_flush[0], nullptr);
    }
}

// The machine a translated function is compared on: the test machine, the
// overlay at 0x80100000, six words to sum at 0x80120000 and the output at
// 0x80121000; ovl_sum returns to the end of its own code.
constexpr uint32_t k_ret = 0x80100058;

void prepare(CPUState* c, const std::vector<uint8_t>& code)
{
    core_machine_reset(c);
    psx_icache_reset();   // both runs start with every line to fetch
    psx_next_service_cycle = ~0ull;
    std::memcpy(g_psx_ram + 0x100000, code.data(), code.size());
    for (uint32_t i = 0; i < 6; i++) core_poke(0x120000 + 4 * i, 0x01010101u * (i + 1));
    core_poke(0x121000, 0xDEADBEEFu);
    core_poke(0x121004, 0xDEADBEEFu);
    c->gpr[4] = 0x80120000u;
    c->gpr[5] = 6;
    c->gpr[6] = 0x80121000u;
    c->gpr[31] = k_ret;
}

struct After {
    CPUState ctx;
    uint64_t cycles;
    std::vector<uint8_t> data;
};

After snapshot(const CPUState& c)
{
    After a{c, psx_get_cycle_count(), {}};
    a.data.assign(g_psx_ram + 0x120000, g_psx_ram + 0x122000);
    return a;
}

// The compilers the generated shard was built with (subfolders of generated/A).
std::vector<const char*> compilers()
{
    std::vector<const char*> v = {""};
#ifdef VANDROSEL_GENERATED_TCC_SHARD
    v.push_back("tcc");
#endif
    return v;
}

TEST_F(GeneratedShard, FunctionLeavesTheMachineAsTheInterpreterDoes)
{
    const std::vector<uint8_t> a = overlay('A');
    CPUState interp{};
    prepare(&interp, a);
    ASSERT_EQ(dirty_ram_run_span(&interp, 0x80100000u, k_ret, 10000), 1);
    const After i = snapshot(interp);
    EXPECT_EQ(i.ctx.pc, k_ret);
    EXPECT_EQ(i.ctx.gpr[2], 0x15151515u);   // 1 + 2 + ... + 6 in every byte

    uint32_t second = 5;
    for (const char* compiler : compilers()) {
        SCOPED_TRACE(*compiler ? compiler : "cc");
        overlay_loader_reset_for_tests();
        overlay_callbacks_reset_for_tests();
        fill_ram(0x100000, a);
        const fs::path p = place_generated('A', second++, compiler);
        ASSERT_EQ(load_one_dll_impl(p.c_str(), nullptr), 2);
        OverlayNativeFn sum = nullptr;
        for (int k = 0; k < g_ovl.cand_n; k++)
            if (g_ovl.cand[k].guest_addr == 0x00100000u) sum = g_ovl.cand[k].native_fn;
        ASSERT_NE(sum, nullptr);
        const OverlayFlushCyclesFn flush = g_ovl.dll_flush[0];

        CPUState native{};
        prepare(&native, a);
        native.pc = 0;
        sum(&native);
        flush();
        const After n = snapshot(native);
        EXPECT_EQ(n.ctx.pc, k_ret);
        for (int r = 0; r < 32; r++) EXPECT_EQ(n.ctx.gpr[r], i.ctx.gpr[r]) << "register " << r;
        EXPECT_EQ(n.ctx.hi, i.ctx.hi);
        EXPECT_EQ(n.ctx.lo, i.ctx.lo);
        EXPECT_EQ(std::memcmp(n.ctx.cop0, i.ctx.cop0, sizeof n.ctx.cop0), 0);
        EXPECT_EQ(n.ctx.muldiv_ready_cycle, i.ctx.muldiv_ready_cycle);
        EXPECT_EQ(std::memcmp(n.ctx.ld_slots, i.ctx.ld_slots, sizeof n.ctx.ld_slots), 0);
        EXPECT_EQ(n.ctx.ld_cur, i.ctx.ld_cur);
        EXPECT_EQ(n.ctx.ld_last, i.ctx.ld_last);
        EXPECT_EQ(n.ctx.ld_pending, i.ctx.ld_pending);
        EXPECT_EQ(n.ctx.ld_pending_stall, i.ctx.ld_pending_stall);
        EXPECT_EQ(n.data, i.data);
        EXPECT_EQ(n.cycles, i.cycles);
        EXPECT_GT(n.cycles, 40u);

        // Asked to resume at a pc it has no resume point for, the function
        // runs nothing and says so.
        CPUState bad{};
        prepare(&bad, a);
        const uint64_t before = psx_get_cycle_count();
        bad.pc = 0x80100010u;
        sum(&bad);
        uint32_t owner = 0, pc = 0, count = 0;
        overlay_loader_bad_entry_stats(&owner, &pc, &count);
        EXPECT_EQ(owner, 0x80100000u);
        EXPECT_EQ(pc, 0x80100010u);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(bad.pc, 0x80100010u);
        EXPECT_EQ(bad.gpr[2], 0u);
        EXPECT_EQ(psx_get_cycle_count(), before);
    }
}

#ifdef VANDROSEL_OVERLAY_FIXTURE_SHARD_DIR
// The overlay test disc's overlays (tests/guest/overlay), both at
// 0x800A0000: each one's shard validates over its own file in RAM and is
// stale over the other's.
TEST_F(GeneratedShard, DiscOverlayShardsValidOnlyOverTheirOwnOverlay)
{
    const fs::path disc = VANDROSEL_OVERLAY_DISC_DIR, shards = VANDROSEL_OVERLAY_FIXTURE_SHARD_DIR;
    const std::vector<uint8_t> a = slurp(disc / "OVL_A.BIN"), b = slurp(disc / "OVL_B.BIN");
    ASSERT_GT(a.size(), 64u);
    ASSERT_GT(b.size(), 64u);
    struct Row {
        char shard, ram;
        bool valid;
        uint32_t second;
    };
    for (const Row& r : {Row{'A', 'A', true, 0x11}, Row{'A', 'B', false, 0x12}, Row{'B', 'B', true, 0x13},
                         Row{'B', 'A', false, 0x14}}) {
        SCOPED_TRACE(std::string("shard of OVL_") + r.shard + " over OVL_" + r.ram);
        overlay_loader_reset_for_tests();
        std::memset(g_psx_ram + 0x0A0000, 0, 0x8000);
        fill_ram(0x0A0000, r.ram == 'A' ? a : b);
        fs::create_directories(tag);
        const std::string stem = std::string("000A0000_0000000") + r.shard;
        const fs::path dst = tag / ("000A0000_" + hex8(r.second) + PSX_OVERLAY_LIB_SUFFIX);
        fs::copy_file(shards / std::string(1, r.shard) / (stem + PSX_OVERLAY_LIB_SUFFIX), dst,
                      fs::copy_options::overwrite_existing);
        fs::copy_file(shards / std::string(1, r.shard) / (stem + ".ranges"), ranges_of(dst),
                      fs::copy_options::overwrite_existing);
        const int n = load_one_dll_impl(dst.c_str(), nullptr);
        EXPECT_GE(n, 3);   // the table's three functions at least
        EXPECT_EQ(msg(), "loaded " + dst.string() + " -> " + std::to_string(n) + " candidates (0 no-manifest)");
        ASSERT_EQ(g_ovl.cand_n, n);
        EXPECT_EQ(g_ovl.valid_count, r.valid ? n : 0);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(g_ovl.cand[i].segment, 0x80000000u);
            EXPECT_EQ(g_ovl.cand[i].guest_addr & ~0x7FFFu, 0x000A0000u);
            EXPECT_EQ(g_ovl.cand[i].state, r.valid ? OVL_CAND_VALID : OVL_CAND_STALE);
        }
    }
}
#endif

}  // namespace

#endif
