// Native dispatch over the dispatch fixture shards: which addresses are
// served, segments, validation against stores while a function runs or
// not, range ties, range entries and exact entries, the negative cache and
// its generations, a resume point the shard does not know, the switches,
// calls, the call-site probe, the hot table and the nesting save.
#include "overlay_test_support.h"

#include "platform/plat_crash.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"

using namespace overlay_test;

namespace {

// The fixture's functions (dispatch_fixture.c) and how much each adds to $v0.
struct Fn {
    uint32_t addr;    // with its segment bits
    uint32_t start;   // its range, KSEG0 form
    uint32_t len;
    uint32_t amount;
};
constexpr Fn k_entry = {0x80100000u, 0x80100000u, 0x20, 1};
constexpr Fn k_kuseg = {0x00100000u, 0x80100000u, 0x20, 2};
constexpr Fn k_kseg1 = {0xA0100000u, 0x80100000u, 0x20, 3};
constexpr Fn k_range = {0x80100040u, 0x80100040u, 0x40, 10};
constexpr Fn k_selfmod = {0x80100080u, 0x80100080u, 0x20, 30};
constexpr Fn k_bad = {0x801000C0u, 0x801000C0u, 0x20, 40};

class OverlayDispatch : public OverlayTest {
protected:
    std::vector<uint8_t> code = overlay_bytes('A', 0x200);
    CPUState ctx{};

    void SetUp() override
    {
        OverlayTest::SetUp();
        fill_ram(0x100000, code);
        psx_cpu_state_init(&ctx);
    }
    void TearDown() override
    {
        g_ovl.active = 0;
        OverlayTest::TearDown();
    }

    std::string line(const Fn& f) const
    {
        const uint32_t off = (f.start & 0x1FFFFFFFu) - 0x100000u;
        char buf[96];
        std::snprintf(buf, sizeof buf, "F %08X %08X\nR %08X %X\n", f.addr, crc_of(code, off, f.len), f.start, f.len);
        return buf;
    }
    // Loads one copy of the fixture (variant dispatch1 or dispatch2) with
    // the given functions into folder; the number of candidates.
    int load(const std::vector<Fn>& fns, const fs::path& folder, const char* variant = "dispatch1",
             uint32_t second = 1)
    {
        const fs::path p = place(folder, variant, 0x00100000u, second);
        std::string text = "# vandrosel overlay provenance hosted-v1\n";
        if (!fns.empty() && (fns[0].addr & 0xE0000000u) != 0x80000000u) text += "S " + hex8(fns[0].addr & 0xE0000000u) + "\n";
        for (const Fn& f : fns) text += line(f);
        spit(ranges_of(p), text);
        const int n = load_one_dll_impl(p.c_str(), nullptr);
        g_ovl.active = 1;
        return n;
    }
    int load(const std::vector<Fn>& fns) { return load(fns, tag); }

    // Dispatches address with $v0 cleared; 1 when native code ran.
    int run(uint32_t address, uint32_t pc = 0)
    {
        ctx.gpr[2] = ctx.gpr[3] = ctx.gpr[4] = 0;
        ctx.pc = pc;
        return overlay_loader_dispatch(&ctx, address);
    }
    static OverlayDispatchCounters counters()
    {
        OverlayDispatchCounters c{};
        overlay_dispatch_read_counters(&c);
        return c;
    }
    int cand_at(uint32_t addr) const
    {
        for (int i = 0; i < g_ovl.cand_n; i++)
            if (g_ovl.cand[i].guest_addr == (addr & 0x1FFFFFFFu) && g_ovl.cand[i].segment == (addr & 0xE0000000u))
                return i;
        return -1;
    }
};

TEST_F(OverlayDispatch, UnservedSegmentsRunNothingAndTouchNoCache)
{
    ASSERT_EQ(load({k_entry}), 1);
    for (uint32_t a : {0x20100000u, 0x7FFFFFFCu, 0xC0100000u, 0xFFFFFFFCu, 0xE0100000u}) {
        SCOPED_TRACE(hex8(a));
        const uint64_t calls = counters().calls_total, interp = counters().disp_interp;
        EXPECT_EQ(run(a), 0);
        EXPECT_EQ(counters().calls_total, calls);
        EXPECT_EQ(counters().disp_interp, interp + 1);
        const auto* slot = static_cast<const uint32_t*>(overlay_dispatch_test_miss_slot(a));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot[0], 0u) << "the negative cache was written";
    }
}

// A shard's first run is marked beside it from its registration until a
// call of its code returns, so the start after a crash in its code refuses
// it; another shard's mark waits for that shard's own first call.
TEST_F(OverlayDispatch, AShardsFirstRunIsMarkedUntilItsFirstCallReturns)
{
    ASSERT_EQ(load({k_entry}), 1);
    ASSERT_EQ(load({k_range}, tag, "dispatch2", 2), 1);
    const auto mark = [&](uint32_t second) {
        return tag / (hex8(0x00100000u) + "_" + hex8(second) + PSX_RUN_MARK_SUFFIX);
    };
    EXPECT_TRUE(fs::exists(mark(1)));
    EXPECT_TRUE(fs::exists(mark(2)));
    EXPECT_EQ(run(k_entry.addr), 1);
    EXPECT_FALSE(fs::exists(mark(1)));
    EXPECT_TRUE(fs::exists(mark(2)));
    EXPECT_EQ(run(k_range.addr), 1);
    EXPECT_FALSE(fs::exists(mark(2)));
}

// A crash in the code of a shard past its first run leaves its run mark, so
// the next start refuses it; another shard on its first run is not to
// blame, and its mark goes. A crash anywhere else blames nobody.
TEST_F(OverlayDispatch, ACrashInAShardsCodeBlamesThatShardAlone)
{
    ASSERT_EQ(load({k_entry}), 1);
    ASSERT_EQ(load({k_range}, tag, "dispatch2", 2), 1);
    EXPECT_EQ(run(k_entry.addr), 1);
    const fs::path first = tag / (hex8(0x00100000u) + "_" + hex8(1) + PSX_RUN_MARK_SUFFIX);
    const fs::path second = tag / (hex8(0x00100000u) + "_" + hex8(2) + PSX_RUN_MARK_SUFFIX);
    ASSERT_FALSE(fs::exists(first));
    ASSERT_TRUE(fs::exists(second));
    int dummy = 0;
    EXPECT_EQ(psx_native_blame_crash(reinterpret_cast<uint64_t>(&dummy), 0, 0, nullptr), -1);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    const uint64_t in_first = reinterpret_cast<uint64_t>(g_ovl.cand[cand_at(k_entry.addr)].native_fn);
    const char* kind = nullptr;
    ASSERT_EQ(psx_native_code_at(in_first, &kind), 1);
    EXPECT_STREQ(kind, "shard");
    EXPECT_EQ(psx_native_blame_crash(in_first, 0, 0, nullptr), -1);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

// A crash inside a call of a shard's code blames that shard wherever the
// fault lies (code that jumped out of its library faults at an address no
// library holds): the fixture's store goes through the context's write
// handler, which stands in for the fault outside the library here.
struct CallBlame {
    int slot = -2;
    PsxNativeBlame b{};
};
static CallBlame s_call_blame;
static void blame_from_handler(uint32_t, uint32_t)
{
    s_call_blame.slot = psx_native_blame_crash(reinterpret_cast<uint64_t>(&blame_from_handler),
                                               reinterpret_cast<uint64_t>(__builtin_frame_address(0)),
                                               plat_thread_id(), &s_call_blame.b);
}

TEST_F(OverlayDispatch, ACrashInACallOfAShardsCodeBlamesThatShardWhereverItFaults)
{
    ASSERT_EQ(load({k_entry, k_selfmod}), 2);
    EXPECT_EQ(run(k_entry.addr), 1);   // past its first run: no mark held
    const fs::path mark = tag / (hex8(0x00100000u) + "_" + hex8(1) + PSX_RUN_MARK_SUFFIX);
    ASSERT_FALSE(fs::exists(mark));
    ctx.write32 = blame_from_handler;
    s_call_blame = CallBlame{};
    EXPECT_EQ(run(k_selfmod.addr), 1);
    EXPECT_EQ(s_call_blame.slot, -1);   // no first run holds it
    ASSERT_NE(s_call_blame.b.kind, nullptr);
    EXPECT_STREQ(s_call_blame.b.kind, "shard");
    EXPECT_EQ(s_call_blame.b.how, PSX_BLAME_CALL);
    ASSERT_NE(s_call_blame.b.path, nullptr);
    EXPECT_EQ(fs::path(s_call_blame.b.path).filename(), fs::path(hex8(0x00100000u) + "_" + hex8(1) + PSX_OVERLAY_LIB_SUFFIX));
    EXPECT_EQ(s_call_blame.b.marked, 1);
    EXPECT_TRUE(fs::exists(mark)) << "the next start refuses it";
    fs::remove(mark);

    // Once the call has returned, the same fault is nobody's.
    PsxNativeBlame after{};
    EXPECT_EQ(psx_native_blame_crash(reinterpret_cast<uint64_t>(&blame_from_handler),
                                     reinterpret_cast<uint64_t>(__builtin_frame_address(0)), plat_thread_id(), &after),
              -1);
    EXPECT_EQ(after.kind, nullptr);
    EXPECT_FALSE(fs::exists(mark));
}

TEST_F(OverlayDispatch, EachSegmentFindsOnlyItsOwnCandidates)
{
    ASSERT_EQ(load({k_entry}), 1);
    // Only the KSEG0 shard: the other segments' views of the same bytes run nothing.
    EXPECT_EQ(run(0x00100000u), 0);
    EXPECT_EQ(run(0xA0100000u), 0);
    EXPECT_EQ(counters().segment_alias_interp, 2u);
    EXPECT_EQ(run(0x80100000u), 1);
    EXPECT_EQ(ctx.gpr[2], 1u);

    ASSERT_EQ(load({k_kuseg}, tag / "seg-kuseg", "dispatch1", 2), 1) << g_ovl.last_msg;
    ASSERT_EQ(load({k_kseg1}, tag / "seg-kseg1", "dispatch1", 3), 1);
    const struct {
        uint32_t address, amount;
    } rows[] = {{0x80100000u, 1}, {0x00100000u, 2}, {0xA0100000u, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(hex8(r.address));
        EXPECT_EQ(run(r.address), 1);
        EXPECT_EQ(ctx.gpr[2], r.amount);
    }
    EXPECT_EQ(counters().segment_native, 2u);     // kuseg and kseg1; kseg0 is not an alias
    EXPECT_EQ(counters().segment_alias_interp, 2u);
}

TEST_F(OverlayDispatch, AStoreOutsideARunMakesItStaleAndTheOldBytesBringItBack)
{
    ASSERT_EQ(load({k_entry}), 1);
    const int ci = cand_at(k_entry.addr);
    uint32_t old;
    std::memcpy(&old, g_psx_ram + 0x100004, 4);
    psx_write_word(0x80100004u, 0x12345678u);
    EXPECT_EQ(g_ovl.cand[ci].state, OVL_CAND_VALID) << "nothing is checked before the next dispatch";
    EXPECT_EQ(run(k_entry.addr), 0);
    EXPECT_EQ(g_ovl.cand[ci].state, OVL_CAND_STALE);
    EXPECT_EQ(counters().invalidations, 1);
    EXPECT_EQ(run(k_entry.addr), 0);   // no further store: stale without a CRC
    EXPECT_EQ(counters().rehashes, 1u);

    psx_write_word(0x80100004u, old);
    EXPECT_EQ(run(k_entry.addr), 1);
    EXPECT_EQ(g_ovl.cand[ci].state, OVL_CAND_VALID);
    EXPECT_EQ(counters().revalidations, 1);
    EXPECT_EQ(g_ovl.valid_count, 1);
    const uint64_t fast = counters().gen_fastpath;
    EXPECT_EQ(run(k_entry.addr), 1);
    EXPECT_EQ(counters().gen_fastpath, fast + 1);
}

TEST_F(OverlayDispatch, AStoreIntoARunningFunctionBlacklistsItForGood)
{
    ASSERT_EQ(load({k_selfmod, k_entry}), 2);
    const int ci = cand_at(k_selfmod.addr);
    uint32_t old;
    std::memcpy(&old, g_psx_ram + 0x100084, 4);
    ctx.gpr[5] = 0xDEADBEEFu;
    EXPECT_EQ(run(k_selfmod.addr), 1);   // the function runs to its end
    EXPECT_EQ(ctx.gpr[2], 30u);
    EXPECT_EQ(g_ovl.cand[ci].state, OVL_CAND_BLACKLISTED);
    // The store path hands over the physical address it wrote.
    EXPECT_STREQ(g_ovl.last_msg, "blacklist self-mod entry 0x00100080 (write 0x00100084)");
    EXPECT_EQ(counters().selfmod, 1u);
    EXPECT_EQ(counters().last_write_addr, 0x00100084u);
    EXPECT_EQ(counters().last_write_size, 4u);
    EXPECT_EQ(g_ovl.valid_count, 1);

    psx_write_word(0x80100084u, old);   // the bytes restored: still never run
    EXPECT_EQ(run(k_selfmod.addr), 0);
    EXPECT_EQ(run(k_selfmod.addr + 8), 0);   // nor entered by range
    EXPECT_EQ(g_ovl.cand[ci].state, OVL_CAND_BLACKLISTED);
    EXPECT_EQ(run(k_entry.addr), 1);   // a function that was not running is untouched
}

TEST_F(OverlayDispatch, RangeTiesGoToTheHigherRankThenTheLaterRegistration)
{
    const fs::path tcc = root / "GAME" / "tcc" / PSX_OVERLAY_ARCH_TAG / tag_name(k_config);
    ASSERT_EQ(load({k_range}, tag, "dispatch1", 1), 1);    // gcc, rank 2
    ASSERT_EQ(load({k_range}, tcc, "dispatch2", 2), 1);    // tcc, rank 1, registered later
    EXPECT_EQ(run(k_range.addr + 8), 1);
    EXPECT_EQ(ctx.gpr[4], 1u) << "the gcc shard's copy runs";

    ASSERT_EQ(load({k_range}, tag, "dispatch2", 3), 1);    // gcc again, later still
    EXPECT_EQ(run(k_range.addr + 8), 1);
    EXPECT_EQ(ctx.gpr[4], 2u) << "equal ranks: the later registration runs";
}

TEST_F(OverlayDispatch, RangeEntriesSetPcAndExactEntriesLeaveIt)
{
    ASSERT_EQ(load({k_range}), 1);
    EXPECT_EQ(run(k_range.addr + 0x10, 0), 1);
    EXPECT_EQ(ctx.gpr[3], k_range.addr + 0x10) << "resumes at the dispatched address";
    EXPECT_EQ(ctx.gpr[2], 10u);
    EXPECT_EQ(run(k_range.addr, 0x4321), 1);
    EXPECT_EQ(ctx.gpr[3], 0x4321u) << "the exact entry sees the caller's pc";
    OverlayNativeRingEntry e{};
    ASSERT_EQ(overlay_dispatch_ring_entry(0, &e), 1);
    EXPECT_EQ(e.addr, 0x00100040u);
    EXPECT_EQ(e.returned, 1);
    ASSERT_EQ(overlay_dispatch_ring_entry(1, &e), 1);
    EXPECT_EQ(e.addr, k_range.addr + 0x10) << "a range entry is recorded at the dispatched address";
    EXPECT_EQ(overlay_dispatch_ring_entry(2, &e), 0);
    EXPECT_EQ(overlay_loader_native_inprogress(), 0u);
}

TEST_F(OverlayDispatch, AnEntryAboveItsLowestRangeIsEnteredOnlyExactly)
{
    // Entry 0x80100100 with code below it as well.
    const Fn f = {0x80100100u, 0x801000F0u, 0x20, 20};
    ASSERT_EQ(load({f}), 1);
    EXPECT_EQ(run(0x801000F8u), 0);
    EXPECT_EQ(run(0x80100108u), 0);
    EXPECT_EQ(overlay_find_by_range(0x80000000u, 0x00100108u), -1);
    EXPECT_EQ(run(0x80100100u), 1);
    EXPECT_EQ(ctx.gpr[2], 20u);
}

TEST_F(OverlayDispatch, TheNegativeCacheAnswersUntilOneOfItsGenerationsMoves)
{
    const struct {
        const char* what;
        void (*move)(void);
    } movers[] = {
        {"a page dirtied", [] { ++g_dirty_ram_code_gen; }},
        {"a watched store", [] { overlay_loader_note_code_write(); }},
        {"a load or the lazy-miss clear", [] { overlay_loader_clear_lazy_miss(); }},
        {"the 2^32-th watched store", [] {
             overlay_dispatch_test_set_watched_gen(0xFFFFFFFFu);
             overlay_loader_note_code_write();
         }},
    };
    ASSERT_EQ(load({k_entry}), 1);
    for (const auto& m : movers) {
        SCOPED_TRACE(m.what);
        overlay_dispatch_test_set_watched_gen(1);
        fill_ram(0x100000, overlay_bytes('B', 0x20));
        ++overlay_page_gen[0x100];
        EXPECT_EQ(run(k_entry.addr), 0);   // stale: the miss is remembered
        // The bytes match again, and the page says so; the cache does not know.
        fill_ram(0x100000, code);
        ++overlay_page_gen[0x100];
        EXPECT_EQ(run(k_entry.addr), 0);
        m.move();
        EXPECT_EQ(run(k_entry.addr), 1);
    }
}

TEST_F(OverlayDispatch, ABadResumePointCountsAsInterpreted)
{
    ASSERT_EQ(load({k_bad}), 1);
    const OverlayDispatchCounters before = counters();
    EXPECT_EQ(run(k_bad.addr), 0);
    const OverlayDispatchCounters after = counters();
    EXPECT_EQ(after.disp_native, before.disp_native);
    EXPECT_EQ(after.disp_interp, before.disp_interp + 1);
    EXPECT_EQ(after.calls_total, before.calls_total + 1);
    EXPECT_EQ(g_native_bad_entry, 0u);
}

TEST_F(OverlayDispatch, SwitchesAndTheBlockListHoldBackWhatWouldRun)
{
    ASSERT_EQ(load({k_entry, k_range}), 2);
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(run(k_entry.addr), 0);
    EXPECT_EQ(run(k_range.addr + 4), 0);
    EXPECT_EQ(overlay_loader_call_native(&ctx, k_entry.addr), 0);
    EXPECT_EQ(counters().would_run, 2u);
    overlay_loader_set_native_exec(1);

    overlay_loader_native_block_add(0x00100000u);
    overlay_loader_native_block_add(0x00100048u);   // a range pc
    EXPECT_EQ(run(k_entry.addr), 0);
    EXPECT_EQ(run(k_range.addr + 8), 0);
    EXPECT_EQ(run(k_range.addr + 4), 1);
    EXPECT_EQ(overlay_loader_native_block_hits(), 2u);
    overlay_loader_native_block_clear();
    EXPECT_EQ(overlay_loader_native_block_hits(), 0u);
    EXPECT_EQ(run(k_entry.addr), 1);
}

TEST_F(OverlayDispatch, CallsAndTheCandidateBitmap)
{
    EXPECT_EQ(overlay_loader_is_candidate(k_entry.addr), 0) << "inactive loader";
    ASSERT_EQ(load({k_entry, k_range}), 2);
    EXPECT_EQ(overlay_loader_is_candidate(k_entry.addr), 1);
    EXPECT_EQ(overlay_loader_is_candidate(k_range.addr), 1);
    EXPECT_EQ(overlay_loader_is_candidate(k_range.addr + 4), 0);
    EXPECT_EQ(overlay_loader_is_candidate(k_entry.addr + 2), 0);
    ctx.pc = 0;
    EXPECT_EQ(overlay_loader_call_native(&ctx, k_entry.addr), 1);
    EXPECT_EQ(ctx.gpr[2], 1u);
    EXPECT_EQ(overlay_loader_call_native(&ctx, k_range.addr + 4), 0) << "calls enter exact entries only";
    EXPECT_EQ(g_call_unit_depth, 0u);
}

TEST_F(OverlayDispatch, TheCallSiteProbeAndTheHotTable)
{
    ASSERT_EQ(load({k_range}), 1);
    const struct {
        const char* what;
        uint32_t pc;
        int32_t native_exec;
        int32_t found_addr, nranges, matched, outcome;
    } rows[] = {
        {"ran natively", 0x80100048u, 1, 0x00100040, 1, 1, 2},
        {"native execution off", 0x80100048u, 0, 0x00100040, 1, 1, 4},
        {"no candidate covers it", 0x80100188u, 1, 0, -1, -1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        overlay_loader_set_native_exec(r.native_exec);
        overlay_loader_cps_probe_set(r.pc);
        run(r.pc);
        PsxOverlayCpsProbe p{};
        overlay_loader_cps_probe_get(&p);
        EXPECT_EQ(p.pc, r.pc & 0x1FFFFFFFu);
        EXPECT_EQ(p.count, 1u);
        EXPECT_EQ(p.chosen_addr, static_cast<uint32_t>(r.found_addr));
        EXPECT_EQ(p.chosen_nranges, r.nranges);
        EXPECT_EQ(p.crc_matched, r.matched);
        EXPECT_EQ(p.outcome, r.outcome);
        EXPECT_EQ(p.cands_in_range, r.found_addr != 0 ? 1 : 0);
    }
    overlay_loader_set_native_exec(1);

    uint32_t owner = 1;
    uint64_t count = 1;
    overlay_loader_take_hot_native(&owner, &count);
    EXPECT_EQ(count, 0u) << "the table is off without PSX_RUNTIME_PERF_DIAG";
    g_ovl.native_hot_enabled = 1;
    for (int i = 0; i < 3; i++) EXPECT_EQ(run(k_range.addr), 1);
    overlay_loader_take_hot_native(&owner, &count);
    EXPECT_EQ(owner, 0x00100040u);
    EXPECT_EQ(count, 3u);
    overlay_loader_take_hot_native(&owner, &count);
    EXPECT_EQ(count, 0u) << "taking clears the counts";
    g_ovl.native_hot_enabled = 0;
}

TEST_F(OverlayDispatch, NestingIsSavedAndRestored)
{
    uint32_t depth = 9, inprogress = 9;
    overlay_loader_native_nesting(&depth, &inprogress);
    EXPECT_EQ(depth, 0u);
    EXPECT_EQ(inprogress, 0u);
    overlay_loader_set_native_nesting(3, 0x00100000u);
    EXPECT_EQ(overlay_loader_get_inprogress(), 0x00100000u);
    overlay_loader_set_native_nesting(65, 0);   // deeper than the stack: ignored
    overlay_loader_native_nesting(&depth, &inprogress);
    EXPECT_EQ(depth, 3u);
    overlay_loader_set_native_nesting(0, 0);
    EXPECT_STREQ(overlay_loader_arch_abi(), "linux-x64");
}

}  // namespace
