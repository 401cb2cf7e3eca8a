// The vsync-query replacement: the rendition recorded call by call against
// fakes of the machine's timing services, the event-horizon rules, the
// declines, and one run on a real machine.
//
// The module's configuration, site lists and counters live for the process,
// so tests compare counter deltas, and the site-capacity test runs in a
// child process.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../core_support/core_machine.h"
#include "disc/load_accel.h"
#include "psx_lockstep.h"

namespace {

constexpr uint32_t F = 0x80031000;            // the query's entry
// The two _PTR words hold register addresses, which the layout check compares. COUNTER holds the
// value handed back in V0, and TIMER1_CACHE the word handed back in V1.
constexpr uint32_t COUNTER = 0x80090010;
constexpr uint32_t GPUSTAT_PTR = 0x80090014;
constexpr uint32_t TIMER1_PTR = 0x80090018;
constexpr uint32_t TIMER1_CACHE = 0x8009001C;
// The saved registers hold different values, so a save or restore that uses the wrong stack slot
// shows up as a wrong value.
constexpr uint32_t SP = 0x801FFF00, RA = 0x80044448, S0 = 0x5050, S1 = 0x5151;
// These are return addresses, not code that runs. The horizon tests put them in RA, which is what
// the site lists are matched against.
constexpr uint32_t SITE = 0x80050010, EXTRA_SITE = 0x80050020;

// One call of a machine service or of a context memory handler.
struct Call {
    char op;   // F fetch, S step, L load, T timing-only load, C check, A advance, R read32, W write32
    // The meaning depends on op. S carries a register mask, and L and T carry address, target
    // register and mask. W carries address, value and the store pc current at that moment. Unused
    // operands stay 0 and still take part in the comparison.
    uint32_t a = 0, b = 0, c = 0;
    bool operator==(const Call& o) const { return op == o.op && a == o.a && b == o.b && c == o.c; }
};
// Formats one call for failure messages. The longest result is 37 characters, so it fits the
// buffer.
std::string describe(const Call& c)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%c(0x%08X, 0x%X, 0x%X)", c.op, c.a, c.b, c.c);
    return buf;
}

// One log is shared by the machine services and the memory handlers, so the order of a timing step
// relative to a store is checked too.
std::vector<Call> g_calls;
std::map<uint32_t, uint32_t> g_mem;
// 0xFFFFFFFF lies above the largest distance that may be skipped, so the defaults cause no
// advance.
uint32_t g_next_event = 0xFFFFFFFF, g_cd_irq = 0xFFFFFFFF;
int g_loading = 0;

// Looks before indexing because operator[] would insert an entry for an address that was merely
// read. Absent addresses read as 0.
uint32_t mem(uint32_t a) { return g_mem.count(a) ? g_mem[a] : 0; }

// The entries are positional and must keep the member order of VsqMachineOps. The lambdas capture
// nothing, so they reach the log and the fake values through globals. The three queries for next
// event, CD-ROM interrupt and loading are not logged and do not appear in expected call lists.
const VsqMachineOps kFakeOps = {
    [](CPUState*, uint32_t a) { g_calls.push_back({'F', a}); },
    [](CPUState*, uint32_t m) { g_calls.push_back({'S', m}); },
    [](CPUState*, uint32_t a, uint32_t r, uint32_t m) {
        g_calls.push_back({'L', a, r, m});
        return mem(a);
    },
    [](CPUState*, uint32_t a, uint32_t r, uint32_t m) { g_calls.push_back({'T', a, r, m}); },
    [](CPUState*, uint32_t a) { g_calls.push_back({'C', a}); },
    [] { return g_next_event; },
    [](uint32_t mask) {
        // The CD-ROM distance must be asked for with all mask bits set. Another mask fails the
        // running test.
        EXPECT_EQ(mask, 0xFFFFFFFFu);
        return g_cd_irq;
    },
    [] { return g_loading; },
    [](uint32_t n) { g_calls.push_back({'A', n}); },
};

uint32_t fake_read32(uint32_t a)
{
    // Logged as R, apart from the timed L loads, so a test can tell an untimed look at memory from
    // a load that belongs to the rendition.
    g_calls.push_back({'R', a});
    return mem(a);
}
void fake_write32(uint32_t a, uint32_t v)
{
    // Captures the store pc as it stands when the handler runs, which proves that the pc was set
    // before the write and not after it.
    g_calls.push_back({'W', a, v, g_debug_last_store_pc});
    g_mem[a] = v;
}

struct Stats {
    // fb_mode counts declines for the argument or the off switch, fb_diag those for precise mode,
    // and fb_layout those for an unexpected pointer word. The x fields belong to the extra site
    // list.
    unsigned long long calls, handled, fb_mode, fb_diag, fb_layout, hits, cycles, xhits, xcycles;
    unsigned sites, xsites;
    int enabled, horizon, extra, any;
};
Stats stats()
{
    char buf[512];
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    Stats s{};
    // sscanf stops at the first key that differs, so a renamed or reordered key gives fewer than
    // 15 conversions. The pattern must follow the order in which the module writes its keys.
    const int n = std::sscanf(
        buf,
        "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,\"calls\":%llu,"
        "\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,"
        "\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,"
        "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
        &s.enabled, &s.horizon, &s.extra, &s.any, &s.calls, &s.handled, &s.fb_mode, &s.fb_diag, &s.fb_layout,
        &s.sites, &s.hits, &s.cycles, &s.xsites, &s.xhits, &s.xcycles);
    EXPECT_EQ(n, 15) << buf;
    return s;
}

class VsyncQuery : public ::testing::Test {
protected:
    CPUState ctx{};

    // Table tests call this again before each row, so it must reset whatever a row can change:
    // switches, fake values, memory, log and registers.
    void SetUp() override
    {
        psx_vsync_query_hle_set_machine_ops(&kFakeOps);
        psx_vsync_query_hle_configure(F, COUNTER, GPUSTAT_PTR, TIMER1_PTR, TIMER1_CACHE);
        psx_vsync_query_hle_set_enabled(1);
        psx_vsync_query_hle_set_horizon_enabled(1);
        psx_vsync_query_hle_set_extra_horizon_enabled(1);
        psx_vsync_query_hle_set_horizon_any(0);
        // Adding the same site on every run is harmless, since repeats are ignored and the lists
        // do not grow.
        psx_vsync_query_hle_add_event_horizon_site(SITE);
        psx_vsync_query_hle_add_extra_event_horizon_site(EXTRA_SITE);
        g_precise_mode = 0;
        g_calls.clear();
        // The first two values are the GPU status and timer 1 counter registers, which the layout
        // check accepts. Changing either one makes the query decline.
        g_mem = {{GPUSTAT_PTR, 0x1F801814}, {TIMER1_PTR, 0x1F801110}, {COUNTER, 1234}, {TIMER1_CACHE, 0x0BAD}};
        g_next_event = g_cd_irq = 0xFFFFFFFF;
        g_loading = 0;
        ctx.read32 = fake_read32;
        ctx.write32 = fake_write32;
        // Gives each register its own value so that an unwanted change is visible. Register 0 is
        // left at zero.
        for (uint32_t r = 1; r < 32; r++) ctx.gpr[r] = 0x1000 + r;
        // -1 is the argument the query answers. With 0 it declines and counts a mode fallback.
        ctx.gpr[PSX_REG_A0] = 0xFFFFFFFF;
        ctx.gpr[PSX_REG_SP] = SP;
        ctx.gpr[PSX_REG_RA] = RA;
        ctx.gpr[PSX_REG_S0] = S0;
        ctx.gpr[PSX_REG_S1] = S1;
    }
    void TearDown() override
    {
        // Null selects the default services again, so no later test runs against these fakes by
        // accident.
        psx_vsync_query_hle_set_machine_ops(nullptr);
        g_precise_mode = 0;
    }
    void expect_calls(const std::vector<Call>& want)
    {
        // Compares sizes first, because the loop indexes both vectors by the expected length. A
        // failed ASSERT leaves this helper but not the calling test.
        ASSERT_EQ(g_calls.size(), want.size());
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_EQ(g_calls[i], want[i]) << "call " << i << ": " << describe(g_calls[i]) << " want "
                                           << describe(want[i]);
    }
};

TEST_F(VsyncQuery, RenditionCallByCall)
{
    const Stats s0 = stats();
    ASSERT_TRUE(psx_vsync_query_hle_try(&ctx, F));
    // The frame is 32 bytes. Its saves at 24, 20 and 16 are the words at SP - 8, SP - 12 and SP -
    // 16.
    const uint32_t low = SP - 32;
    // Each F opens a 16-byte group of four instructions. S, L and T stand for one instruction
    // each, and a W belongs to the S before it. Mask bits are register numbers: 0xA0000000 is bits
    // 31 and 29, the RA store through SP. C names the address where control goes next, so the path
    // runs from F + 0x40 straight to F + 0x130 and then to RA.
    expect_calls({
        {'R', GPUSTAT_PTR}, {'R', TIMER1_PTR},                      // the layout check
        {'F', F}, {'S', 0x4}, {'L', GPUSTAT_PTR, 2, 0x4}, {'S', 0x8}, {'L', TIMER1_PTR, 3, 0x8},
        {'F', F + 0x10}, {'S', 0x20000000},
        {'S', 0xA0000000}, {'W', low + 24, RA, F + 0x14},
        {'S', 0x20020000}, {'W', low + 20, S1, F + 0x18},
        {'S', 0x20010000}, {'W', low + 16, S0, F + 0x1C},
        {'F', F + 0x20}, {'T', 0x1F801814, 16, 0x4}, {'T', 0x1F801110, 2, 0x8},
        {'S', 0x8}, {'L', TIMER1_CACHE, 3, 0x8},
        {'F', F + 0x30}, {'S', 0x1}, {'S', 0xC}, {'S', 0x10}, {'S', 0x20004}, {'C', F + 0x40},
        {'F', F + 0x40}, {'S', 0x4}, {'L', COUNTER, 2, 0x4}, {'S', 0x0}, {'S', 0x1}, {'C', F + 0x130},
        {'F', F + 0x130}, {'L', low + 24, 31, 0x20000000}, {'L', low + 20, 17, 0x20000000},
        {'L', low + 16, 16, 0x20000000}, {'S', 0x20000000},
        {'F', F + 0x140}, {'S', 0x80000001}, {'S', 0x1}, {'C', RA},
    });
    EXPECT_EQ(ctx.gpr[PSX_REG_V0], 1234u);
    EXPECT_EQ(ctx.gpr[PSX_REG_V1], 0x0BADu);
    // S0 is the target of a timing-only load along the way, so the caller's value must be back by
    // the end, as with S1, SP and RA.
    EXPECT_EQ(ctx.gpr[PSX_REG_S0], S0);
    EXPECT_EQ(ctx.gpr[PSX_REG_S1], S1);
    EXPECT_EQ(ctx.gpr[PSX_REG_SP], SP);
    EXPECT_EQ(ctx.gpr[PSX_REG_RA], RA);
    EXPECT_EQ(ctx.gpr[PSX_REG_A0], 0xFFFFFFFFu);
    EXPECT_EQ(ctx.pc, RA);
    const Stats s1 = stats();
    EXPECT_EQ(s1.calls - s0.calls, 1u);
    EXPECT_EQ(s1.handled - s0.handled, 1u);
}

// Every decline runs the compiled function and changes nothing but a counter.
TEST_F(VsyncQuery, DeclinesLeaveTheMachineAlone)
{
    struct Row {
        const char* what;
        // Gets the fixture's context, but a row may change module switches or fake memory instead.
        void (*prepare)(CPUState& ctx);
        uint32_t address;
        unsigned long long Stats::*counter;   // null: nothing is counted
    };
    const Row rows[] = {
        {"other function", [](CPUState&) {}, F + 4, nullptr},
        {"argument not -1", [](CPUState& c) { c.gpr[PSX_REG_A0] = 0; }, F, &Stats::fb_mode},
        {"switched off", [](CPUState&) { psx_vsync_query_hle_set_enabled(0); }, F, &Stats::fb_mode},
        {"precise slice", [](CPUState&) { g_precise_mode = 1; }, F, &Stats::fb_diag},
        {"GPU status pointer", [](CPUState&) { g_mem[GPUSTAT_PTR] = 0x1F801810; }, F, &Stats::fb_layout},
        {"timer pointer", [](CPUState&) { g_mem[TIMER1_PTR] = 0x1F801100; }, F, &Stats::fb_layout},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        g_loading = 1;
        g_next_event = 5000;
        // Runs before the snapshots below, so the row's own changes are not taken for side effects
        // of the declined call.
        row.prepare(ctx);
        const CPUState before = ctx;
        const uint64_t store_pc = g_debug_last_store_pc;
        const Stats s0 = stats();
        EXPECT_FALSE(psx_vsync_query_hle_try(&ctx, row.address));
        // Compares the whole context, so a changed pc counts as well as a changed register.
        EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
        EXPECT_EQ(g_debug_last_store_pc, store_pc);
        for (const Call& c : g_calls) EXPECT_EQ(c.op, 'R') << describe(c);   // at most the layout reads
        const Stats s1 = stats();
        EXPECT_EQ(s1.handled, s0.handled);
        // An address other than the configured entry is not counted as a call at all, while the
        // other declines count as one call each.
        EXPECT_EQ(s1.calls - s0.calls, row.counter ? 1u : 0u);
        // Reading through a null member pointer is undefined, so the uncounted row must skip this.
        if (row.counter) {
            EXPECT_EQ(s1.*row.counter - s0.*row.counter, 1u);
        }
        psx_vsync_query_hle_set_enabled(1);
        g_precise_mode = 0;
    }
}

TEST_F(VsyncQuery, ConfiguredOffDeclinesEverything)
{
    // Entry 0 means not configured. Address 0 would equal that entry, yet it must still decline,
    // and neither attempt is counted as a call.
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    const Stats s0 = stats();
    EXPECT_FALSE(psx_vsync_query_hle_try(&ctx, 0));
    EXPECT_FALSE(psx_vsync_query_hle_try(&ctx, F));
    EXPECT_EQ(stats().calls, s0.calls);
    EXPECT_TRUE(g_calls.empty());
}

// The event horizon: which calls skip, and by how much.
TEST_F(VsyncQuery, EventHorizonRules)
{
    struct Row {
        const char* what;
        int loading;
        uint32_t ra;
        uint32_t next, cd_irq;
        int horizon, extra, any;
        uint32_t skip;      // cycles advanced, 0 none
        bool extra_list;    // counted in the extra list
    };
    // A next event 65 to 1200000 cycles away is skipped to directly. At 64 or less the CD-ROM
    // distance is tried instead: 64 with 7000 advances 7000, while 10 with 64 advances nothing.
    // The horizon switch outranks any, so its last row skips nothing. An extra site let through by
    // any still counts in the extra list.
    const Row rows[] = {
        {"not loading", 0, SITE, 1000, 0, 1, 1, 0, 0, false},
        {"listed site", 1, SITE, 1000, 0, 1, 1, 0, 1000, false},
        {"lower bound", 1, SITE, 65, 0, 1, 1, 0, 65, false},
        {"upper bound", 1, SITE, 1200000, 0, 1, 1, 0, 1200000, false},
        {"too far", 1, SITE, 1200001, 0, 1, 1, 0, 0, false},
        {"near event: CD-ROM distance", 1, SITE, 64, 7000, 1, 1, 0, 7000, false},
        {"near event, CD-ROM near too", 1, SITE, 10, 64, 1, 1, 0, 0, false},
        {"near event, CD-ROM idle", 1, SITE, 0, 0xFFFFFFFF, 1, 1, 0, 0, false},
        {"unlisted site", 1, 0x80059990, 1000, 0, 1, 1, 0, 0, false},
        {"unlisted site, any", 1, 0x80059990, 1000, 0, 1, 1, 1, 1000, false},
        {"extra site", 1, EXTRA_SITE, 2000, 0, 1, 1, 0, 2000, true},
        {"extra site switched off", 1, EXTRA_SITE, 2000, 0, 1, 0, 0, 0, false},
        {"extra site off, any", 1, EXTRA_SITE, 2000, 0, 1, 0, 1, 2000, true},
        {"horizon off", 1, SITE, 1000, 0, 0, 1, 1, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Puts the switches and the log back to their defaults before the row sets its own.
        SetUp();
        g_loading = row.loading;
        g_next_event = row.next;
        g_cd_irq = row.cd_irq;
        psx_vsync_query_hle_set_horizon_enabled(row.horizon);
        psx_vsync_query_hle_set_extra_horizon_enabled(row.extra);
        psx_vsync_query_hle_set_horizon_any(row.any);
        ctx.gpr[PSX_REG_RA] = row.ra;
        const Stats s0 = stats();
        uint64_t hits0, cycles0;
        psx_vsync_query_hle_horizon_totals(&hits0, &cycles0);
        ASSERT_TRUE(psx_vsync_query_hle_try(&ctx, F));
        // Stops here if the log is too short for the index 2 used below.
        ASSERT_GE(g_calls.size(), 3u);
        if (row.skip) {
            EXPECT_EQ(g_calls[2], (Call{'A', row.skip}));   // after the layout reads, before the first fetch
            EXPECT_EQ(g_calls[3], (Call{'F', F}));
        } else {
            // Without a skip, the first fetch comes directly after the two layout reads.
            EXPECT_EQ(g_calls[2], (Call{'F', F}));
        }
        EXPECT_EQ(ctx.pc, row.ra);
        const Stats s1 = stats();
        EXPECT_EQ(s1.handled - s0.handled, 1u);
        const unsigned long long hit = row.skip ? 1 : 0;
        // A skip is credited to one list and the other must stand still. The extra site row adds 1
        // hit and 2000 cycles to the extra counters and 0 to the main ones.
        EXPECT_EQ(s1.hits - s0.hits, row.extra_list ? 0 : hit);
        EXPECT_EQ(s1.cycles - s0.cycles, row.extra_list ? 0 : row.skip);
        EXPECT_EQ(s1.xhits - s0.xhits, row.extra_list ? hit : 0);
        EXPECT_EQ(s1.xcycles - s0.xcycles, row.extra_list ? row.skip : 0);
        uint64_t hits1, cycles1;
        psx_vsync_query_hle_horizon_totals(&hits1, &cycles1);
        // The totals cover both lists, so they rise by the same amount whichever list the site is
        // in.
        EXPECT_EQ(hits1 - hits0, hit);
        EXPECT_EQ(cycles1 - cycles0, row.skip);
    }
}

TEST_F(VsyncQuery, HorizonTotalsSkipNullPointers)
{
    g_loading = 1;
    g_next_event = 3000;
    ctx.gpr[PSX_REG_RA] = SITE;
    ASSERT_TRUE(psx_vsync_query_hle_try(&ctx, F));
    uint64_t hits = 0, cycles = 0;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    uint64_t only_cycles = 0;
    psx_vsync_query_hle_horizon_totals(nullptr, &only_cycles);
    EXPECT_EQ(only_cycles, cycles);
    // A lower bound rather than an exact value, because skips made by earlier tests in the process
    // are still in the total.
    EXPECT_GE(cycles, 3000u);
    uint64_t only_hits = 0;
    psx_vsync_query_hle_horizon_totals(&only_hits, nullptr);
    EXPECT_EQ(only_hits, hits);
    psx_vsync_query_hle_horizon_totals(nullptr, nullptr);
}

TEST_F(VsyncQuery, SwitchSettersStoreZeroOrOne)
{
    // Each setter returns the value it stored. 7, -1 and 2 all become 1, and the JSON read below
    // must agree with the returned values.
    EXPECT_EQ(psx_vsync_query_hle_set_enabled(7), 1);
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_enabled(-1), 1);
    EXPECT_EQ(psx_vsync_query_hle_set_extra_horizon_enabled(0), 0);
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(2), 1);
    const Stats s = stats();
    EXPECT_EQ(s.enabled, 1);
    EXPECT_EQ(s.horizon, 1);
    EXPECT_EQ(s.extra, 0);
    EXPECT_EQ(s.any, 1);
}

TEST_F(VsyncQuery, EnterUsesTheAddressesGiven)
{
    g_mem[0x80070000] = 0x1F801814;
    g_mem[0x80070004] = 0x1F801110;
    g_mem[0x80070008] = 99;
    // Takes the addresses in the order of configure: entry, counter, GPU status pointer, timer
    // pointer, timer cache. The module is still configured for F, so a fetch at 0x80060000 and a
    // result of 99 show that the arguments were used instead.
    ASSERT_EQ(psx_vsync_query_hle_enter(&ctx, 0x80060000, 0x80070008, 0x80070000, 0x80070004, 0x8007000C), 1);
    EXPECT_EQ(g_calls[2], (Call{'F', 0x80060000}));
    EXPECT_EQ(ctx.gpr[PSX_REG_V0], 99u);
}

// Each list takes 48 distinct non-zero addresses; the 49th, repeats and 0 are
// ignored. Exits 0 when both lists behave so.
unsigned main_sites() { return stats().sites; }
unsigned extra_sites() { return stats().xsites; }
[[noreturn]] void check_site_lists()
{
    struct List {
        // Plain function pointers let one loop check both lists, which is why the two counts are
        // wrapped in functions.
        void (*add)(uint32_t);
        unsigned (*count)();
    };
    const List lists[] = {{psx_vsync_query_hle_add_event_horizon_site, main_sites},
                          {psx_vsync_query_hle_add_extra_event_horizon_site, extra_sites}};
    // Failures are OR-ed in, so a later success cannot clear an earlier one. The exit code carries
    // the result to the parent.
    int bad = 0;
    for (const List& l : lists) {
        // The list may already hold a site added by the fixture, so the small checks are relative
        // to this count.
        const unsigned c0 = l.count();
        l.add(0);
        bad |= l.count() != c0;
        l.add(0x80077000);
        l.add(0x80077000);
        bad |= l.count() != c0 + 1;
        // With the address added above this offers 61 distinct addresses, more than the list can
        // take, so the count must stop exactly at the cap.
        for (uint32_t i = 1; i <= 60; i++) l.add(0x80077000 + 4 * i);
        bad |= l.count() != VSQ_SITE_CAP;
    }
    std::exit(bad ? 1 : 0);
}

// Run in a child so the full lists do not reach the other tests.
TEST(VsyncQuerySites, ListsHoldFortyEightDistinctAddresses)
{
    EXPECT_EXIT(check_site_lists(), ::testing::ExitedWithCode(0), "");
}

// The default services on a real machine: the caller sees the counter, the
// cached timer value, its saved registers and three words below its stack.
TEST(VsyncQueryMachine, AnswersOnTheRealMachine)
{
    CPUState ctx;
    core_machine_reset(&ctx);
    // Runs with the default services in place of the fakes, so the pokes below go to the machine's
    // own memory.
    psx_vsync_query_hle_set_machine_ops(nullptr);
    psx_vsync_query_hle_configure(F, COUNTER, GPUSTAT_PTR, TIMER1_PTR, TIMER1_CACHE);
    psx_vsync_query_hle_set_enabled(1);
    core_poke(GPUSTAT_PTR, 0x1F801814);
    core_poke(TIMER1_PTR, 0x1F801110);
    core_poke(COUNTER, 4321);
    core_poke(TIMER1_CACHE, 77);
    ctx.gpr[PSX_REG_A0] = 0xFFFFFFFF;
    ctx.gpr[PSX_REG_SP] = SP;
    ctx.gpr[PSX_REG_RA] = RA;
    ctx.gpr[PSX_REG_S0] = S0;
    ctx.gpr[PSX_REG_S1] = S1;
    const uint64_t t0 = psx_get_cycle_count();
    ASSERT_TRUE(psx_vsync_query_hle_try(&ctx, F));
    EXPECT_EQ(ctx.gpr[PSX_REG_V0], 4321u);
    EXPECT_EQ(ctx.gpr[PSX_REG_V1], 77u);
    EXPECT_EQ(ctx.gpr[PSX_REG_SP], SP);
    EXPECT_EQ(ctx.gpr[PSX_REG_RA], RA);
    EXPECT_EQ(ctx.gpr[PSX_REG_S0], S0);
    EXPECT_EQ(ctx.gpr[PSX_REG_S1], S1);
    EXPECT_EQ(ctx.pc, RA);
    // The saves stay in memory below the restored stack pointer: RA at SP - 8, S1 at SP - 12, S0
    // at SP - 16.
    EXPECT_EQ(core_peek(SP - 8), RA);
    EXPECT_EQ(core_peek(SP - 12), S1);
    EXPECT_EQ(core_peek(SP - 16), S0);
    // S0 is saved last, so its store at F + 0x1C is the one that remains recorded.
    EXPECT_EQ(g_debug_last_store_pc, F + 0x1C);
    EXPECT_GT(psx_get_cycle_count(), t0 + 20);   // at least one cycle per step
}

}  // namespace
