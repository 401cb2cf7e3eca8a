// BIOS call emulation: the plan, configuration against the image's anchors,
// the B0 event functions on a guest event table with their cycle costs, an
// event callback through the dispatch loop, the one-time shell skip and the
// coalescing call records.
#include <gtest/gtest.h>

#include <vector>

#include "../core_support/core_machine.h"
#include "psx_bios_hle.h"
#include "psx_interp.h"
#include "psx_icache.h"
#include "psx_timing.h"

namespace {

CPUState g_ctx;
std::vector<uint32_t> g_ran;
uint32_t g_handler_ra;

constexpr uint32_t kTable = 0x80001000, kBlocks = 8;
constexpr uint32_t kDeliverRet = 0x80000F00, kShell = 0x00030000;
constexpr uint32_t kCaller = 0x80010100;   // where the B0 calls return

void fn_handler(CPUState* c)
{
    g_ran.push_back(0x20000);
    g_handler_ra = c->gpr[PSX_REG_RA];
    c->pc = c->gpr[PSX_REG_RA];   // JR $ra
}
void fn_caller(CPUState* c)
{
    g_ran.push_back(0x10100);
    c->pc = 0;
}
void fn_b0_bios(CPUState* c)     // the BIOS's own B0 code
{
    g_ran.push_back(0xB0);
    c->pc = c->gpr[PSX_REG_RA];
}
void fn_shell(CPUState* c)
{
    g_ran.push_back(kShell);
    c->pc = c->gpr[PSX_REG_RA];
}

const PsxBiosDispatchEntry k_entries[] = {
    {0x000000B0, 0, fn_b0_bios},
    {0x00010100, 0, fn_caller},
    {0x00020000, 0, fn_handler},
    {kShell, 0, fn_shell},
};
const PsxBiosDispatchTable k_table = {k_entries, sizeof k_entries / sizeof k_entries[0], 0, 0, 0};
const PsxBiosImage k_image = {0, 0, 0, kShell, kDeliverRet, 0x80000, 0, 0, "", "TEST", 0};
void d(CPUState* c, uint32_t a) { psx_dispatch_impl(c, a, 0); }
void dc(CPUState* c, uint32_t a, uint32_t r) { psx_dispatch_impl(c, a, r); }
const PsxBiosBackend k_backend = {&k_image, d, dc, nullptr, 0, nullptr, 0, "", "TEST", &k_table};

uint32_t block(uint32_t i) { return kTable + 28 * i; }
void set_block(uint32_t i, uint32_t cls, uint32_t status, uint32_t spec, uint32_t mode, uint32_t handler)
{
    core_poke(block(i), cls);
    core_poke(block(i) + 4, status);
    core_poke(block(i) + 8, spec);
    core_poke(block(i) + 12, mode);
    core_poke(block(i) + 16, handler);
}

class BiosHle : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        psx_bios_activate(&k_backend);
        psx_bios_hle_reset();
        psx_guest_cycle_scale_reset();
        fntrace_reset();
        g_psx_icache_active = 0;
        g_psx_load_delay = 0;
        g_ran.clear();
        core_poke(0x120, kTable);
        core_poke(0x124, kBlocks * 28);
        g_ctx.gpr[PSX_REG_SP] = 0x801FFF00;
    }
    void TearDown() override
    {
        psx_bios_hle_reset();
        psx_guest_cycle_scale_reset();
        g_psx_icache_active = -1;
        g_psx_load_delay = -1;
    }
    // B0:fn through the hook; returns v0 and the cycles it cost (-1: not performed).
    static int64_t b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
                      uint32_t* v0 = nullptr)
    {
        g_ctx.gpr[9] = fn;
        g_ctx.gpr[4] = a0;
        g_ctx.gpr[5] = a1;
        g_ctx.gpr[6] = a2;
        g_ctx.gpr[7] = a3;
        g_ctx.gpr[PSX_REG_RA] = kCaller;
        const uint64_t c0 = psx_get_cycle_count();
        const int done = bios_hle_dispatch(&g_ctx, 0xB0);
        if (v0) *v0 = g_ctx.gpr[PSX_REG_V0];
        return done ? static_cast<int64_t>(psx_get_cycle_count() - c0) : -1;
    }
};

TEST(BiosHlePlan, Table)
{
    struct Row {
        PsxBiosHlePlanInput in;
        PsxBiosHlePlan want;
    } rows[] = {
        // requested, keep intro, fast boot, image event, image shell, entry known
        {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},   // keeping the intro: no boot skip, nothing unsupported
        {{0, 0, 1, 1, 0, 1}, {0, 0, 0, 1}},   // fast boot only, no shell entry: flagged
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},   // event emulation without the intro skips the shell
        {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},   // no DeliverEvent anchor
        {{0, 0, 1, 1, 1, 0}, {0, 0, 0, 0}},   // entry pc unknown: neither on nor flagged
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},   // nothing asked for
    };
    for (const Row& r : rows) {
        const PsxBiosHlePlan p = psx_bios_hle_plan(r.in);
        EXPECT_EQ(p.event_hle_on, r.want.event_hle_on);
        EXPECT_EQ(p.boot_skip_on, r.want.boot_skip_on);
        EXPECT_EQ(p.event_hle_unsupported, r.want.event_hle_unsupported);
        EXPECT_EQ(p.boot_skip_unsupported, r.want.boot_skip_unsupported);
    }
}

TEST_F(BiosHle, ConfigureFollowsTheImagesAnchors)
{
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);   // activation switched both off
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    {
        // A BIOS without a translation is named for what runs it.
        const PsxBiosBackend* const was = psx_bios_active;
        psx_bios_active = &psx_interp_bios_backend;
        EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (interpreted BIOS)");
        psx_bios_active = was;
    }

    psx_bios_image.deliver_event_ret = 0;      // an image without the DeliverEvent anchor
    psx_bios_hle_configure(1, 1);
    EXPECT_EQ(psx_bios_hle_enabled(), 0u);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1u);
    EXPECT_NE(g_psx_bios_hle_hook, nullptr);   // installed for the boot skip alone
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1u);
    fntrace_restore_game_started(1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0u);

    psx_bios_image.deliver_event_ret = kDeliverRet;
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 1u);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0u);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");

    psx_bios_image.shell_entry_phys = 0;
    psx_bios_hle_configure(0, 1);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0u);
}

TEST_F(BiosHle, EventFunctionsAndTheirCosts)
{
    psx_bios_hle_configure(1, 0);
    set_block(0, 1, 0x1000, 1, 0x2000, 0);
    set_block(1, 1, 0x1000, 1, 0x2000, 0);
    set_block(2, 1, 0x1000, 1, 0x2000, 0);
    uint32_t v0 = 0;

    // OpenEvent with the first 3 blocks taken: descriptor 0xF1000003, 46 + 6 x 3 cycles.
    EXPECT_EQ(b0(0x08, 0xF0000001, 0x20, 0x2000, 0, &v0), 64);
    EXPECT_EQ(v0, 0xF1000003u);
    EXPECT_EQ(core_peek(block(3) + 4), 0x1000u);
    EXPECT_EQ(core_peek(block(3)), 0xF0000001u);

    EXPECT_EQ(b0(0x0C, 0xF1000003, 0, 0, 0, &v0), 40);   // EnableEvent
    EXPECT_EQ(core_peek(block(3) + 4), 0x2000u);
    EXPECT_EQ(b0(0x07, 0xF0000001, 0x20, 0, 0, &v0), 36 + 12 * kBlocks);   // DeliverEvent
    EXPECT_EQ(v0, 0u);
    EXPECT_EQ(core_peek(block(3) + 4), 0x4000u);
    EXPECT_EQ(core_peek(block(0) + 4), 0x1000u);          // other class/spec untouched
    EXPECT_EQ(b0(0x0B, 0xF1000003, 0, 0, 0, &v0), 40);   // TestEvent: ready -> enabled, 1
    EXPECT_EQ(v0, 1u);
    EXPECT_EQ(core_peek(block(3) + 4), 0x2000u);
    b0(0x0B, 0xF1000003, 0, 0, 0, &v0);
    EXPECT_EQ(v0, 0u);

    EXPECT_EQ(b0(0x0D, 0xF1000003, 0, 0, 0, &v0), 40);   // DisableEvent
    EXPECT_EQ(core_peek(block(3) + 4), 0x1000u);
    EXPECT_EQ(b0(0x09, 0xF1000003, 0, 0, 0, &v0), 36);   // CloseEvent
    EXPECT_EQ(v0, 1u);
    EXPECT_EQ(core_peek(block(3) + 4), 0u);
    b0(0x0C, 0xF1000003);                                  // Enable never revives a closed block
    EXPECT_EQ(core_peek(block(3) + 4), 0u);

    for (uint32_t i = 3; i < kBlocks; i++) set_block(i, 2, 0x1000, 0, 0, 0);
    EXPECT_EQ(b0(0x08, 1, 1, 0x2000, 0, &v0), 40 + 6 * kBlocks);   // no free block
    EXPECT_EQ(v0, 0xFFFFFFFFu);

    EXPECT_EQ(b0(0x0A, 0xF1000003), -1);   // WaitEvent stays with the BIOS
    core_poke(0x124, 4097 * 28);            // a table size out of range
    EXPECT_EQ(b0(0x0B, 0xF1000003), -1);
    core_poke(0x120, 0);                    // no table
    core_poke(0x124, kBlocks * 28);
    EXPECT_EQ(b0(0x0B, 0xF1000003), -1);

    core_poke(0x120, kTable);               // a scaled cost: 46 + 6 x 7 cycles at scale 2
    set_block(7, 0, 0, 0, 0, 0);
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(b0(0x08, 1, 1, 0x2000, 0, &v0), (46 + 6 * 7) / 2);
}

TEST_F(BiosHle, DeliverEventCallsTheHandlerThroughTheDispatchLoop)
{
    psx_bios_hle_configure(1, 0);
    set_block(0, 0xF2000003, 0x2000, 2, 0x1000, 0x80020000);
    g_ctx.gpr[9] = 0x07;
    g_ctx.gpr[4] = 0xF2000003;
    g_ctx.gpr[5] = 2;
    g_ctx.gpr[PSX_REG_RA] = kCaller;
    psx_dispatch(&g_ctx, 0x800000B0);
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0x20000, 0x10100}));   // the callback, then back at $ra
    EXPECT_EQ(g_handler_ra, kDeliverRet);
    EXPECT_EQ(g_ctx.gpr[PSX_REG_RA], kCaller);

    g_ran.clear();
    psx_bios_hle_configure(0, 0);            // switched off: the BIOS's own code runs
    psx_dispatch(&g_ctx, 0x800000B0);
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0xB0, 0x10100}));
}

TEST_F(BiosHle, TheShellIsSkippedOnceBeforeTheGameStarts)
{
    psx_bios_hle_configure(0, 1);
    g_ctx.gpr[PSX_REG_RA] = kCaller;
    g_ctx.gpr[PSX_REG_V0] = 7;
    psx_dispatch(&g_ctx, 0x80000000 | kShell);
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{0x10100}));
    EXPECT_EQ(g_ctx.gpr[PSX_REG_V0], 0u);
    const PsxHleRecord* r = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, kShell);
    EXPECT_EQ(r->handling, PSX_HLE_BOOT_SKIP);

    g_ran.clear();
    g_ctx.gpr[PSX_REG_RA] = kCaller;
    psx_dispatch(&g_ctx, 0x80000000 | kShell);   // the second call runs the shell
    EXPECT_EQ(g_ran, (std::vector<uint32_t>{kShell, 0x10100}));

    psx_bios_hle_configure(0, 1);                // a new configuration may skip again, not after the start
    fntrace_restore_game_started(1);
    EXPECT_EQ(bios_hle_dispatch(&g_ctx, kShell), 0);
}

TEST_F(BiosHle, RepeatedCallsCoalesce)
{
    psx_bios_hle_configure(1, 0);
    core_poke(0x108, 0x80000200);
    core_poke(0x200, 0x80000400);
    const uint64_t seq0 = psx_hle_ring_seq();
    for (int i = 0; i < 5; i++) b0(0x0B, 0xF1000001);
    ASSERT_EQ(psx_hle_ring_seq(), seq0 + 1);
    const PsxHleRecord* r = psx_hle_ring_entry(seq0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->repeat, 5u);
    EXPECT_EQ(r->kind, 0xB0u);
    EXPECT_EQ(r->function, 0x0Bu);
    EXPECT_EQ(r->handling, PSX_HLE_EMULATED);
    EXPECT_EQ(r->tcb, 0x80000400u);
    EXPECT_GT(r->last_cycle, r->first_cycle);

    b0(0x0B, 0xF1000002);                        // other arguments: a new record
    g_ctx.gpr[9] = 0x3C;
    EXPECT_EQ(bios_hle_dispatch(&g_ctx, 0xA0), 0);   // A0 calls are recorded only
    EXPECT_EQ(psx_hle_ring_seq(), seq0 + 3);
    EXPECT_EQ(psx_hle_ring_entry(seq0 + 2)->kind, 0xA0u);
    EXPECT_EQ(psx_hle_ring_entry(seq0 + 2)->handling, PSX_HLE_RECORDED);
    EXPECT_EQ(psx_hle_ring_entry(seq0 + 3), nullptr);
}

}  // namespace
