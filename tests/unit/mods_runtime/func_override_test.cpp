// func_override_test.cpp - guest function overrides: registration codes and
// their order of checks, the table limit, guards, declined calls, cycle
// charging, package removal and the read-out.
#include <gtest/gtest.h>

#include <string>

#include "../interp/interp_support.h"
#include "psx_mods.h"

namespace {

int g_calls = 0;
int handled(CPUState*) { return ++g_calls, 1; }
int declined(CPUState*) { return ++g_calls, 0; }
int wrap(CPUState* cpu, int (*fn)(CPUState*), void*) { return fn(cpu); }
int g_ctx;

struct Overrides : testing::Test {
    CPUState ctx;
    void SetUp() override
    {
        core_machine_reset(&ctx);
        g_calls = 0;
        func_override_reset_package_armed();
    }
    void TearDown() override { func_override_reset_package_armed(); }
    int call(uint32_t phys) { return g_psx_func_override_hook ? g_psx_func_override_hook(&ctx, phys) : 0; }
    static uint64_t calls_of(int index)
    {
        uint64_t calls = 0;
        EXPECT_EQ(func_override_get(index, nullptr, 0, nullptr, &calls), 1);
        return calls;
    }
};

}  // namespace

TEST_F(Overrides, RegistrationCodes)
{
    const uint32_t guard[4] = {1, 2, 3, 4};
    const int before = func_override_count();
    EXPECT_EQ(func_override_add_package("p", 0x80012340u, handled, nullptr, 0, 0), 0);   // no guard needed
    EXPECT_EQ(func_override_add_package("p", 0x00012340u, handled, nullptr, 0, 0), 3);   // same physical word
    EXPECT_EQ(func_override_add_package("p", 0x80000000u, handled, nullptr, 0, 0), 2);   // physical 0
    EXPECT_EQ(func_override_add_package("p", 0x80012344u, handled, nullptr, 1, 0), 2);   // guard words missing
    EXPECT_EQ(func_override_add_package("p", 0x80012344u, handled, guard, 5, 0), 2);
    EXPECT_EQ(func_override_add_package("p", 0x80012344u, nullptr, nullptr, 0, 0), 2);
    EXPECT_EQ(func_override_add_package("p", 0x80012344u, handled, nullptr, 0, -2), 2);
    EXPECT_EQ(func_override_add_guarded("g", 0x80012344u, handled, guard, 0, 0), 2);
    EXPECT_EQ(func_override_add_guarded("g", 0x80012344u, handled, guard, 5, 0), 2);
    EXPECT_EQ(func_override_add_guarded("g", 0x80012344u, handled, nullptr, 1, 0), 2);
    EXPECT_EQ(func_override_add_package_scoped("s", 0x80012344u, handled, nullptr, 0, 0, wrap, nullptr), 2);
    EXPECT_EQ(func_override_add_package_scoped("s", 0x80012344u, handled, nullptr, 0, 0, nullptr, &g_ctx), 2);
    EXPECT_EQ(func_override_add(nullptr, 0x80012344u, nullptr, 0), 2);
    EXPECT_EQ(func_override_count(), before + 1);

    // The table holds 128: the next registration is refused and changes nothing.
    for (int i = func_override_count(); i < 128; i++)
        ASSERT_EQ(func_override_add_package("fill", 0x80100000u + 4u * i, handled, nullptr, 0, 0), 0) << i;
    EXPECT_EQ(func_override_add_package("fill", 0x80200000u, handled, nullptr, 0, 0), 1);
    EXPECT_EQ(func_override_add_package("fill", 0x80012340u, handled, nullptr, 0, -5), 2);   // arguments first
    EXPECT_EQ(func_override_count(), 128);
    EXPECT_EQ(func_override_reset_package_armed(), 128 - before);
}

TEST_F(Overrides, GuardsDeclinesAndCycles)
{
    core_poke(0x00030000, 0x27BDFFE8u);   // addiu sp, sp, -24
    core_poke(0x00030004, 0xAFBF0010u);   // sw ra, 16(sp)
    const uint32_t guard[2] = {0x27BDFFE8u, 0xAFBF0010u};
    const int base = func_override_count();   // plain overrides of earlier tests stay
    ASSERT_EQ(func_override_add_package("guarded", 0x80030000u, handled, guard, 2, 40), 0);
    ASSERT_EQ(func_override_add_package("declines", 0x80040000u, declined, nullptr, 0, 40), 0);
    ASSERT_EQ(func_override_add_package("self", 0x80050000u, handled, nullptr, 0, -1), 0);
    ASSERT_EQ(func_override_add_package_scoped("scoped", 0x80060000u, handled, nullptr, 0, 0, wrap, &g_ctx), 0);
    EXPECT_EQ(call(0x00030000), 0);   // registered but not installed
    func_override_install();
    ASSERT_NE(g_psx_func_override_hook, nullptr);

    uint64_t t0 = psx_get_cycle_count();
    EXPECT_EQ(call(0x00030000), 1);
    EXPECT_EQ(psx_get_cycle_count() - t0, 40u);
    EXPECT_EQ(call(0x00030000), 1);
    EXPECT_EQ(psx_get_cycle_count() - t0, 80u);

    // Other code at the address: the guest function runs, misses count, calls do not.
    core_poke(0x00030004, 0);
    EXPECT_EQ(call(0x00030000), 0);
    uint64_t calls = 0, misses = 0;
    int32_t count = 0, cycles = 0;
    char owner[8];
    ASSERT_EQ(func_override_get_ex(base, owner, sizeof owner, nullptr, &calls, &misses, &count, &cycles), 1);
    EXPECT_STREQ(owner, "guarded");
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(misses, 1u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(cycles, 40);

    t0 = psx_get_cycle_count();
    EXPECT_EQ(call(0x00040000), 0);   // declined: counted, nothing charged
    EXPECT_EQ(calls_of(base + 1), 1u);
    EXPECT_EQ(call(0x00050000), 1);   // accounts its own time
    EXPECT_EQ(call(0x00060000), 1);   // through the wrapper
    EXPECT_EQ(psx_get_cycle_count(), t0);
    EXPECT_EQ(call(0x00070000), 0);   // nothing there
    EXPECT_EQ(g_calls, 5);
    EXPECT_EQ(func_override_get(base + 4, nullptr, 0, nullptr, nullptr), 0);
}

TEST_F(Overrides, PackageRemovalKeepsTheRestInOrder)
{
    const uint32_t guard[1] = {0};
    const std::string long_owner(100, 'w');
    ASSERT_EQ(func_override_count(), 0);   // the first plain entries of this process
    ASSERT_EQ(func_override_add(long_owner.c_str(), 0x80080000u, handled, 0), 0);
    ASSERT_EQ(func_override_add_package("X", 0x80080010u, handled, nullptr, 0, 0), 0);
    ASSERT_EQ(func_override_add_guarded("Y", 0x80080020u, handled, guard, 1, 0), 0);
    ASSERT_EQ(func_override_add_package("Z", 0x80080030u, handled, nullptr, 0, 0), 0);
    func_override_install();
    EXPECT_EQ(func_override_reset_package_armed(), 2);
    ASSERT_EQ(func_override_count(), 2);
    char owner[128];
    uint32_t address = 0;
    ASSERT_EQ(func_override_get(0, owner, sizeof owner, &address, nullptr), 1);
    EXPECT_EQ(std::string(owner), std::string(63, 'w'));
    EXPECT_EQ(address, 0x00080000u);
    ASSERT_EQ(func_override_get(1, owner, sizeof owner, &address, nullptr), 1);
    EXPECT_STREQ(owner, "Y");
    EXPECT_NE(g_psx_func_override_hook, nullptr);
    // Nothing to remove: the hook pointer stays as it was.
    g_psx_func_override_hook = nullptr;
    EXPECT_EQ(func_override_reset_package_armed(), 0);
    EXPECT_EQ(g_psx_func_override_hook, nullptr);
}

// Overrides reaching the replaced guest function or another one: guest code
// poked into RAM, run by the interpreter backend through the dispatcher.
namespace {

using namespace interp_test;
constexpr uint32_t kV0 = PSX_REG_V0, kV1 = PSX_REG_V1, kT1 = 9, kRa = PSX_REG_RA;
constexpr uint32_t kCallee = 0x80100000;   // v0 += 1; return
constexpr uint32_t kOther = 0x80100040;    // v1 += 7; return
constexpr uint32_t kCaller = 0x80100100;   // jal callee; v1 += 1; return through t1
constexpr uint32_t kExit = 0x80100400;

uint32_t g_ra_seen = 0;
int run_original(CPUState* cpu)
{
    ++g_calls;
    g_ra_seen = cpu->gpr[kRa];
    func_override_call_original(cpu);
    cpu->gpr[kV0] += 100;   // after the original: the override's own work
    return 1;
}
int run_other(CPUState* cpu)
{
    ++g_calls;
    func_override_guest_call(cpu, kOther, 0x80100300);
    return 1;
}

struct GuestOverrides : testing::Test {
    CPUState ctx;
    void SetUp() override
    {
        interp_machine_reset(&ctx);
        g_calls = 0;
        func_override_reset_package_armed();
        poke_words(kCallee & 0x1FFFFFFF, {ADDIU(kV0, kV0, 1), JR(kRa), NOP});
        poke_words(kOther & 0x1FFFFFFF, {ADDIU(kV1, kV1, 7), JR(kRa), NOP});
        poke_words(kCaller & 0x1FFFFFFF, {J(3, kCallee), NOP, ADDIU(kV1, kV1, 1), JR(kT1), NOP});
        poke_words(kExit & 0x1FFFFFFF, {NOP});
        ctx.gpr[kT1] = kExit;
    }
    void TearDown() override
    {
        func_override_reset_package_armed();
        psx_game_tables_install(nullptr);
    }
    void dispatch(uint32_t address, uint32_t ret)
    {
        ctx.gpr[kRa] = ret;
        psx_dispatch_call(&ctx, address, ret);
    }
};

}  // namespace

TEST_F(GuestOverrides, CallOriginalRunsTheGuestFunctionOnceAndTheOverrideNextTime)
{
    ASSERT_EQ(func_override_add_package("orig", kCallee, run_original, nullptr, 0, 0), 0);
    func_override_install();

    dispatch(kCallee, kExit);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(ctx.gpr[kV0], 101u);   // the guest function once, then the override
    EXPECT_EQ(g_ra_seen, kExit);
    EXPECT_EQ(ctx.gpr[kRa], kExit);
    EXPECT_EQ(func_override_active(), 0);

    dispatch(kCallee, kExit);        // the bypass was for one call only
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(ctx.gpr[kV0], 202u);

    // A call from interpreted code reaches the override the same way.
    ctx.gpr[kV1] = 0;
    dispatch(kCaller, kExit);
    EXPECT_EQ(g_calls, 3);
    EXPECT_EQ(ctx.gpr[kV0], 303u);
    EXPECT_EQ(ctx.gpr[kV1], 1u);     // the code after the call ran
    EXPECT_EQ(g_psx_call_bail, 0u);
    uint64_t calls = 0;
    ASSERT_EQ(func_override_get(func_override_count() - 1, nullptr, 0, nullptr, &calls), 1);   // plain ones of other tests stay
    EXPECT_EQ(calls, 3u);
}

TEST_F(GuestOverrides, GuestCallRunsAnotherFunctionAndKeepsTheReturnRegister)
{
    ASSERT_EQ(func_override_add_package("other", kCallee, run_other, nullptr, 0, 0), 0);
    func_override_install();
    ctx.gpr[kV1] = 0;
    dispatch(kCallee, kExit);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(ctx.gpr[kV1], 7u);     // the other function ran once
    EXPECT_EQ(ctx.gpr[kV0], 0u);     // the replaced one did not
    EXPECT_EQ(ctx.gpr[kRa], kExit);  // $ra as the override found it

    // Outside an override call_original does nothing.
    func_override_call_original(&ctx);
    EXPECT_EQ(ctx.gpr[kV0], 0u);
}
