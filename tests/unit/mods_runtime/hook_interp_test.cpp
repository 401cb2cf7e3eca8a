// hook_interp_test.cpp - plug-in hooks reached by guest code: code poked
// into RAM and run by the interpreter backend through the dispatcher, with
// test plug-ins registered through the flat interface and armed from a test
// plan. Entry hooks and filters at a function called from interpreted code
// and dispatched directly, the finish request, instruction hooks inside a
// loop the decoded blocks would otherwise run, memory-address hooks on a
// load, a guest function replacement reached by a JAL, and own-view
// host-output hooks that read guest memory but never a device register.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../interp/interp_support.h"
#include "mods/mod_runtime.h"
#include "psx_interrupts.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

using namespace VandroselV4;
using namespace interp_test;

namespace {

constexpr uint32_t kV0 = PSX_REG_V0, kV1 = PSX_REG_V1, kA0 = 4, kT0 = 8, kT1 = 9, kRa = PSX_REG_RA;
constexpr uint32_t kCallee = 0x80110000;   // v0 += 1; return
constexpr uint32_t kCaller = 0x80110100;   // jal callee; v1 += 1; return through t1
constexpr uint32_t kLoop = 0x80110200;     // t0 times: v0 += 1; return
constexpr uint32_t kLoad = 0x80110300;     // v0 = [a0]; return
constexpr uint32_t kExit = 0x80110400;
constexpr uint32_t kData = 0x80120000;     // 111, 222
constexpr uint32_t kIStat = 0x1F801070;

constexpr uint32_t BNE(uint32_t rs, uint32_t rt, int32_t off) { return I(5, rs, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t kLoopAdd = ADDIU(kV0, kV0, 1);
constexpr uint32_t kLoadWord = LW(kV0, kA0, 0);

std::string g_log;
int32_t g_filter = 0;
int g_hits = 0;
uint32_t g_seen = 0, g_seen_device = 0;

int32_t filter_a(CPUState*, uint32_t) { return g_log += 'A', g_filter; }
void entry_b(CPUState*, uint32_t) { g_log += 'b'; }
void game_entry(CPUState*, uint32_t) { g_log += 'g'; }
void finishing(CPUState* cpu, uint32_t)
{
    g_log += 'f';
    psx_mod_finish_function(cpu);
}
void count_hit(CPUState* cpu, uint32_t)
{
    ++g_hits;
    cpu->gpr[0] = 5;   // forced back to 0 before the instruction runs
}
void set_v0(CPUState* cpu, uint32_t) { cpu->gpr[kV0] = 41; }
void never(CPUState*, uint32_t) { g_log += '!'; }
uint32_t plus4(const CPUState*, uint32_t, uint32_t, uint32_t a) { return a + 4; }
uint32_t plus1(const CPUState*, uint32_t, uint32_t, uint32_t a) { return a + 1; }
void replacement(CPUState* cpu, uint32_t) { g_log += 'r', cpu->gpr[kV0] = 77; }
void host_output_entry(CPUState* cpu, uint32_t)
{
    g_log += 'h';
    g_seen = cpu->read32(kData);
    g_seen_device = cpu->read32(kIStat);
    cpu->write32(kData, 0xDEAD);
    cpu->write32(kIStat, 0);   // would acknowledge the pending interrupt
    psx_mod_finish_function(cpu);
}
void plain_entry(CPUState*, uint32_t) { g_log += 'n'; }

ModResolution::Plugin plugin(const char* id, bool host_output = false)
{
    ModResolution::Plugin p;
    p.id = id;
    p.package_id = id;
    p.host_output = host_output;
    return p;
}

struct HookInterp : testing::Test {
    CPUState ctx;
    static void SetUpTestSuite() { setenv("PSX_GAME_FILTER_OFFLINE_PROBE", "1", 1); }
    void SetUp() override
    {
        interp_machine_reset(&ctx);
        mod_clear_plugins_for_tests();
        g_log.clear();
        g_filter = 0;
        g_hits = 0;
        poke_words(kCallee & 0x1FFFFFFF, {kLoopAdd, JR(kRa), NOP});
        poke_words(kCaller & 0x1FFFFFFF, {J(3, kCallee), NOP, ADDIU(kV1, kV1, 1), JR(kT1), NOP});
        poke_words(kLoop & 0x1FFFFFFF, {ADDIU(kT0, kT0, 0xFFFF), kLoopAdd, BNE(kT0, 0, -3), NOP, JR(kRa), NOP});
        poke_words(kLoad & 0x1FFFFFFF, {kLoadWord, JR(kRa), NOP});
        poke_words(kExit & 0x1FFFFFFF, {NOP});
        poke_words(kData & 0x1FFFFFFF, {111, 222});
        ctx.gpr[kT1] = kExit;
        ctx.gpr[kA0] = kData;
    }
    void TearDown() override
    {
        RuntimeMods& s = state();
        s.plan = ModResolution{};
        s.initialized = false;
        s.netplay_view_active = false;
        mod_runtime_build_hook_tables();
        mod_clear_plugins_for_tests();
    }
    static void arm(std::vector<ModResolution::Plugin> plugins)
    {
        RuntimeMods& s = state();
        s.plan = ModResolution{};
        s.plan.ok = true;
        s.plan.plugins = std::move(plugins);
        s.initialized = true;
        mod_runtime_build_hook_tables();
    }
    void dispatch(uint32_t address)
    {
        ctx.gpr[kRa] = kExit;
        psx_dispatch_call(&ctx, address, kExit);
        EXPECT_EQ(g_psx_call_bail, 0u);
    }
};

}  // namespace

TEST_F(HookInterp, AnInterpretedCallAndADispatchedCallEachReachTheEntryHooksOnce)
{
    ASSERT_EQ(psx_mod_register_function_filter_plugin("a", kCallee, filter_a), 1);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("b", kCallee, entry_b), 1);
    ASSERT_EQ(psx_game_register_netplay_function_entry(kCallee, game_entry), 1);
    arm({plugin("a"), plugin("b")});

    dispatch(kCaller);   // the JAL from interpreted code
    EXPECT_EQ(g_log, "Abg");
    EXPECT_EQ(ctx.gpr[kV0], 1u);
    EXPECT_EQ(ctx.gpr[kV1], 1u);
    g_log.clear();
    dispatch(kCallee);   // the dispatcher's own call
    EXPECT_EQ(g_log, "Abg");
    EXPECT_EQ(ctx.gpr[kV0], 2u);

    // A filter ends the chain and skips the function; the caller goes on.
    g_filter = 1;
    g_log.clear();
    dispatch(kCaller);
    EXPECT_EQ(g_log, "A");
    EXPECT_EQ(ctx.gpr[kV0], 2u);
    EXPECT_EQ(ctx.gpr[kV1], 2u);

    arm({plugin("b"), plugin("a")});   // the plan's order decides
    g_log.clear();
    dispatch(kCaller);
    EXPECT_EQ(g_log, "bA");
    EXPECT_EQ(ctx.gpr[kV0], 2u);
}

TEST_F(HookInterp, AFinishingEntryHookSkipsTheFunction)
{
    ASSERT_EQ(psx_mod_register_function_entry_plugin("c", kCallee, finishing), 1);
    arm({plugin("c")});
    dispatch(kCaller);
    EXPECT_EQ(g_log, "f");
    EXPECT_EQ(ctx.gpr[kV0], 0u);
    EXPECT_EQ(ctx.gpr[kV1], 1u);
    EXPECT_FALSE(psx_mod_function_entry_active());
}

TEST_F(HookInterp, InstructionHooksRunBeforeEveryMatchingInstruction)
{
    ASSERT_EQ(psx_mod_register_instruction_plugin("d", kLoop + 4, kLoopAdd, count_hit), 1);
    ASSERT_EQ(psx_mod_register_instruction_plugin("d", kLoop, kLoopAdd, never), 1);   // another word is there
    ASSERT_EQ(psx_mod_register_instruction_plugin("d", kCallee, kLoopAdd, set_v0), 1);
    ASSERT_EQ(psx_mod_register_instruction_plugin("d", 0x80180000, kLoopAdd, never), 1);   // never executed
    arm({plugin("d")});

    // Run the loop twice: the second time its words are decoded and cached,
    // where a block would run them without the hooks.
    for (int round = 1; round <= 2; round++) {
        ctx.gpr[kT0] = 50;
        dispatch(kLoop);
        EXPECT_EQ(g_hits, 50 * round);
        EXPECT_EQ(ctx.gpr[0], 0u);
    }
    EXPECT_EQ(ctx.gpr[kV0], 100u);
    dispatch(kCaller);   // the hook ran before the instruction
    EXPECT_EQ(ctx.gpr[kV0], 42u);
    EXPECT_EQ(g_log.find('!'), std::string::npos);
}

TEST_F(HookInterp, MemoryAddressHooksMoveALoadByWholeWordsOnly)
{
    ASSERT_EQ(psx_mod_register_memory_address_plugin("e", kLoad, kLoadWord, plus4), 1);
    ASSERT_EQ(psx_mod_register_memory_address_plugin("f", kLoad, kLoadWord, plus1), 1);
    arm({plugin("f")});   // +1 alone: ignored, and counted
    dispatch(kLoad);
    EXPECT_EQ(ctx.gpr[kV0], 111u);
    const char* names[128];
    uint64_t values[128];
    const int n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
    int found = -1;
    for (int i = 0; i < n && i < 128; i++)
        if (std::string(names[i]) == "mod.memory_address.bad_alignment") found = i;
    ASSERT_GE(found, 0);
    EXPECT_GE(values[found], 1u);
    arm({plugin("e"), plugin("f")});
    dispatch(kLoad);
    EXPECT_EQ(ctx.gpr[kV0], 222u);
}

TEST_F(HookInterp, AGuestFunctionReplacementReachedByAJal)
{
    constexpr uint32_t kHostFunction = 0x8F000200;   // the reserved window of replacements
    ASSERT_EQ(psx_mod_register_guest_function_plugin("r", kHostFunction, replacement), 1);
    arm({plugin("r")});
    core_poke(kCaller & 0x1FFFFFFF, J(3, kHostFunction));
    dispatch(kCaller);
    EXPECT_EQ(g_log, "r");
    EXPECT_EQ(ctx.gpr[kV0], 77u);
    EXPECT_EQ(ctx.gpr[kV1], 1u);
}

TEST_F(HookInterp, OwnViewHostOutputHooksReadGuestMemoryAndTouchNoDevice)
{
    ASSERT_EQ(psx_mod_register_function_entry_plugin("h", kLoad, host_output_entry), 1);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("n", kLoad, plain_entry), 1);
    arm({plugin("h", true), plugin("n")});
    state().netplay_view_active = true;
    i_mask = 0;
    i_stat = 4;
    dispatch(kLoad);
    EXPECT_EQ(g_log, "h");                 // the plug-in without host output did not run
    EXPECT_EQ(g_seen, 111u);
    EXPECT_EQ(g_seen_device, 0u);          // a device register is never read
    EXPECT_EQ(i_stat, 4u);                 // nor written
    EXPECT_EQ(ctx.gpr[kV0], 111u);         // the function ran, and the hook's store vanished
}
