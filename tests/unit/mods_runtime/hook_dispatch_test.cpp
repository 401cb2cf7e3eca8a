// hook_dispatch_test.cpp - plug-in hooks registered through the flat
// interface and armed from a committed test plan: the order of entry hooks
// and filters, the finish request, the game's netplay hooks and their offline
// probe, instruction and memory-address hooks against the word in memory,
// guest function replacements, own-view host-output hooks, override
// registrations, the saved function-entry context, and the two ways a
// plug-in callback ends the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core_machine.h"
#include "mods/mod_runtime.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

using namespace VandroselV4;

namespace {

// Each logging callback appends its own letter, so one string comparison checks which hooks ran,
// how often and in what order.
std::string g_log;
int32_t g_filter = 0;
int g_finish_mode = 0;   // 1: own CPU, 2: another CPU
// -1 means that no callback has asked yet, which keeps a refused request (0) apart from a hook
// that never ran.
int32_t g_finish_result = -1;
uint32_t g_seen = 0;
uint32_t g_scope = 0;
CPUState g_other;

// Placed in $ra by SetUp. When a hook ends a function early, pc must take this value, as if the
// function had returned to its caller.
constexpr uint32_t kRet = 0x80001230;

void entry_b(CPUState*, uint32_t) { g_log += 'b'; }
int32_t filter_a(CPUState*, uint32_t) { return g_log += 'A', g_filter; }
void game_entry(CPUState*, uint32_t) { g_log += 'g'; }
void finishing(CPUState* cpu, uint32_t)
{
    g_log += 'f';
    g_finish_result = psx_mod_finish_function(g_finish_mode == 1 ? cpu : &g_other);
}
// Tries two things an instruction hook may not do: finish the function, which must be refused, and
// leave a value in register 0.
void on_instruction(CPUState* cpu, uint32_t)
{
    g_log += 'i';
    g_finish_result = psx_mod_finish_function(cpu);
    cpu->gpr[0] = 5;   // forced back to 0
}
void moves_pc(CPUState* cpu, uint32_t) { cpu->pc += 4; }
void throws(CPUState*, uint32_t) { throw std::runtime_error("out of tiles"); }
uint32_t plus4(const CPUState*, uint32_t, uint32_t, uint32_t a) { return a + 4; }
uint32_t plus1(const CPUState*, uint32_t, uint32_t, uint32_t a) { return a + 1; }
void replacement(CPUState* cpu, uint32_t) { g_log += 'r', cpu->gpr[PSX_REG_V0] = 77; }
// The read comes before the writes, so g_seen is the untouched guest word. All three store widths
// aim at that same word, so a single one getting through would change it.
void host_output_entry(CPUState* cpu, uint32_t)
{
    g_log += 'h';
    g_seen = cpu->read32(0x80020000);
    cpu->write32(0x80020000, 0xDEAD);
    cpu->write16(0x80020000, 0xBEEF);
    cpu->write8(0x80020000, 0x11);
    g_scope = psx_mod_host_output_scope();
    // Skipped in mode 0, so that a successful request cannot end the chain before the hook of the
    // other plug-in has run.
    if (g_finish_mode != 0) g_finish_result = psx_mod_finish_function(cpu);
}
void plain_entry(CPUState*, uint32_t) { g_log += 'n'; }
int override_fn(CPUState*) { return 1; }

// The id has to equal the one used at registration, since that is how a plan entry finds its
// hooks.
ModResolution::Plugin plugin(const char* id, bool host_output = false)
{
    ModResolution::Plugin p;
    p.id = id;
    p.package_id = id;
    p.host_output = host_output;
    return p;
}

struct HookDispatch : testing::Test {
    CPUState ctx;
    // Set before the first test because the variable is read once per process. Without it the
    // game's hooks would not run offline and the 'g' entries would be missing from the log.
    static void SetUpTestSuite() { setenv("PSX_GAME_FILTER_OFFLINE_PROBE", "1", 1); }
    void SetUp() override
    {
        core_machine_reset(&ctx);
        mod_clear_plugins_for_tests();
        g_log.clear();
        g_filter = 0;
        g_finish_mode = 0;
        g_finish_result = -1;
        ctx.gpr[PSX_REG_RA] = kRet;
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
    // Commits a plan of these plug-ins and arms their hooks.
    static void arm(std::vector<ModResolution::Plugin> plugins)
    {
        RuntimeMods& s = state();
        s.plan = ModResolution{};
        s.plan.ok = true;
        s.plan.plugins = std::move(plugins);
        s.initialized = true;
        mod_runtime_build_hook_tables();
    }
};

}  // namespace

TEST_F(HookDispatch, EntryHooksRunInPlanOrderAndAFilterEndsTheChain)
{
    const uint32_t at = 0x80012000;
    ASSERT_EQ(psx_mod_register_function_filter_plugin("a", at, filter_a), 1);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("b", at, entry_b), 1);
    ASSERT_EQ(psx_game_register_netplay_function_entry(at, game_entry), 1);
    EXPECT_EQ(psx_mod_register_function_entry_plugin("b", 0, entry_b), 0);
    EXPECT_EQ(psx_mod_register_function_entry_plugin(nullptr, at, entry_b), 0);
    arm({plugin("a"), plugin("b")});
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 2u + 1u);   // with the game's hook

    // pc starts at 0 so that a change is visible: it must stay 0 when no hook takes the function
    // and become kRet when the filter returns 1.
    ctx.pc = 0;
    EXPECT_EQ(psx_mod_function_entry(&ctx, at), 0);
    // The filter returned 0, so the chain went on to b, and the game's hook ran after both
    // plug-ins.
    EXPECT_EQ(g_log, "Abg");
    EXPECT_EQ(ctx.pc, 0u);
    g_log.clear();
    g_filter = 1;
    // 0x00012000 reaches the hooks registered at 0x80012000. The filter now returns 1, so neither
    // b nor the game's hook follows it.
    EXPECT_EQ(psx_mod_function_entry(&ctx, at & 0x1FFFFFFF), 1);   // any segment of the address
    EXPECT_EQ(g_log, "A");
    EXPECT_EQ(ctx.pc, kRet);

    arm({plugin("b"), plugin("a")});
    g_log.clear();
    EXPECT_EQ(psx_mod_function_entry(&ctx, at), 1);
    // Registration order was a, b, so this shows that the plan decides the order. The filter still
    // ends the chain before the game's hook.
    EXPECT_EQ(g_log, "bA");
    EXPECT_EQ(psx_mod_function_entry(nullptr, at), 0);
    // After a dispatch nothing may still count as the running plug-in, even when a filter cut the
    // chain short.
    EXPECT_FALSE(psx_mod_function_entry_active());
    EXPECT_EQ(state().current_plugin, nullptr);
}

TEST_F(HookDispatch, FinishFunctionOnlyFromAnEntryHookWithItsOwnCpu)
{
    const uint32_t at = 0x80012100;
    ASSERT_EQ(psx_mod_register_function_entry_plugin("c", at, finishing), 1);
    ASSERT_EQ(psx_mod_register_instruction_plugin("c", 0x80012200, 0x24420001, on_instruction), 1);
    // An instruction hook fires only while memory holds its registered word, here addiu v0, v0, 1.
    core_poke(0x12200, 0x24420001);
    arm({plugin("c")});

    struct Case {
        int mode;
        int32_t result;
        int handled;
    } cases[] = {{1, 1, 1}, {2, 0, 0}};
    for (const Case& c : cases) {
        g_finish_mode = c.mode;
        ctx.pc = 0;
        EXPECT_EQ(psx_mod_function_entry(&ctx, at), c.handled) << c.mode;
        EXPECT_EQ(g_finish_result, c.result) << c.mode;
        EXPECT_EQ(ctx.pc, c.handled ? kRet : 0u) << c.mode;
        // The request is used up by the dispatch that made it. If it stayed set, a later function
        // could be skipped without any hook asking for it.
        EXPECT_FALSE(state().finish_requested);
    }
    EXPECT_EQ(psx_mod_finish_function(&ctx), 0);   // outside a callback
    // Reset so that the 0 expected below can only come from the instruction hook's own request.
    g_finish_result = -1;
    psx_mod_instruction(&ctx, 0x80012200, 0x24420001);
    EXPECT_EQ(g_log, "ffi");
    EXPECT_EQ(g_finish_result, 0);                 // an instruction hook has no CPU of its own
    EXPECT_EQ(ctx.gpr[0], 0u);
}

TEST_F(HookDispatch, InstructionAndMemoryAddressHooksCheckTheWordInMemory)
{
    const uint32_t pc = 0x80013000, lw = 0x8C820010;   // lw v0, 16(a0)
    ASSERT_EQ(psx_mod_register_instruction_plugin("d", pc, lw, on_instruction), 1);
    ASSERT_EQ(psx_mod_register_memory_address_plugin("e", pc, lw, plus4), 1);
    ASSERT_EQ(psx_mod_register_memory_address_plugin("f", pc, lw, plus1), 1);
    arm({plugin("d"), plugin("e"), plugin("f")});
    // Instruction hooks and memory-address hooks share this one counter: one of the first kind and
    // two of the second.
    EXPECT_EQ(g_psx_mod_instruction_hooks, 3u);

    core_poke(pc & 0x1FFFFFFF, lw);
    psx_mod_instruction(&ctx, pc, lw);
    EXPECT_EQ(g_log, "i");
    psx_mod_instruction(&ctx, pc, lw + 1);   // another decoded word
    // Both hooks match this word, yet the result is neither 0x80020001 nor 0x80020005: only the
    // change of the first plug-in in the plan takes effect.
    EXPECT_EQ(psx_mod_memory_address(&ctx, pc, lw, 0x80020000), 0x80020004u);   // +4 kept, +1 ignored
    EXPECT_EQ(psx_mod_memory_address(&ctx, pc, lw + 1, 0x80020000), 0x80020000u);
    // The program counter lies outside the segments that hold RAM, so no hook is found and the
    // address comes back unchanged.
    EXPECT_EQ(psx_mod_memory_address(&ctx, 0xC0000000, lw, 0x80020000), 0x80020000u);

    // Code in RAM can be overwritten after a hook was armed, so the decoded word alone is not
    // enough. The log still holds a single "i" at the end, which covers both calls that must not
    // fire.
    core_poke(pc & 0x1FFFFFFF, 0);           // the decoded word matches, memory no longer does
    psx_mod_instruction(&ctx, pc, lw);
    EXPECT_EQ(psx_mod_memory_address(&ctx, pc, lw, 0x80020000), 0x80020000u);
    EXPECT_EQ(g_log, "i");
}

TEST_F(HookDispatch, GuestFunctionReplacementActsAsTheWholeFunction)
{
    // The physical address 0x0F000100 lies far above main RAM, so the replacement does not depend
    // on guest code being there.
    ASSERT_EQ(psx_mod_register_guest_function_plugin("r", 0x8F000100, replacement), 1);
    arm({plugin("r")});
    EXPECT_EQ(g_psx_mod_guest_functions, 1u);
    EXPECT_TRUE(psx_mod_dispatch_guest_function(&ctx, 0x8F000100));
    EXPECT_EQ(ctx.gpr[PSX_REG_V0], 77u);
    EXPECT_EQ(ctx.pc, kRet);
    EXPECT_FALSE(psx_mod_dispatch_guest_function(&ctx, 0x8F000104));
    // The low 29 bits equal those of the registered address (0x0F000100), so this fails only
    // because the segment is checked too.
    EXPECT_FALSE(psx_mod_dispatch_guest_function(&ctx, 0xCF000100));
    // The flag is looked at on each dispatch, so the tables need no rebuild. Plug-in r has no
    // host_output and is therefore left out.
    state().netplay_view_active = true;       // own view outside a local view: not run
    EXPECT_FALSE(psx_mod_dispatch_guest_function(&ctx, 0x8F000100));
    EXPECT_EQ(g_log, "r");
}

TEST_F(HookDispatch, OwnViewRunsOnlyHostOutputHooksOnAReadOnlyCopy)
{
    const uint32_t at = 0x80014000;
    core_poke(0x20000, 0x12345678);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("h", at, host_output_entry), 1);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("n", at, plain_entry), 1);
    // Both plug-ins hook the same address and differ only in host_output, which decides who runs
    // while the own view is active.
    arm({plugin("h", true), plugin("n")});
    state().netplay_view_active = true;
    g_finish_mode = 1;
    // Returns 0 although the hook asked to finish: an own-view hook must not change which guest
    // code runs.
    EXPECT_EQ(psx_mod_function_entry(&ctx, at), 0);
    EXPECT_EQ(g_log, "h");                    // the other plug-in did not run
    EXPECT_EQ(g_seen, 0x12345678u);           // reads see guest memory
    EXPECT_EQ(core_peek(0x20000), 0x12345678u);   // writes vanished
    EXPECT_EQ(g_scope, 1u);
    EXPECT_EQ(g_finish_result, 0);            // and cannot skip the function
    // The scope was 1 inside the hook and must be closed once the dispatch is over.
    EXPECT_EQ(psx_mod_host_output_scope(), 0u);

    state().netplay_view_active = false;      // outside own view both run as usual
    g_finish_mode = 0;
    g_log.clear();
    EXPECT_EQ(psx_mod_function_entry(&ctx, at), 0);
    EXPECT_EQ(g_log, "hn");
}

TEST_F(HookDispatch, GameNetplayHooksOnceEachAndTheOfflineProbe)
{
    const uint32_t before = g_psx_mod_function_entry_hooks;
    EXPECT_EQ(psx_game_register_netplay_function_entry(0x80015000, game_entry), 1);
    // 0x80015000 and 0x00015000 name the same physical word, so the second registration succeeds
    // without adding a record. The single "g" below confirms that the hook runs once.
    EXPECT_EQ(psx_game_register_netplay_function_entry(0x00015000, game_entry), 1);   // the same record
    EXPECT_EQ(g_psx_mod_function_entry_hooks, before + 1);
    EXPECT_EQ(psx_game_register_netplay_function_entry(0, game_entry), 0);
    EXPECT_EQ(psx_game_register_netplay_function_filter(0x80015000, nullptr), 0);
    // No plan was armed in this test: the game's own hooks do not need one.
    EXPECT_EQ(psx_mod_function_entry(&ctx, 0x80015000), 0);
    EXPECT_EQ(g_log, "g");
}

TEST_F(HookDispatch, OfflineProbeVariable)
{
    // Offline the game's hooks run only with the probe variable exactly "1".
    // It is read once per process, so each value is tried in a fresh child
    // before anything here reaches a game hook.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        int ran;
    } cases[] = {{"1", 1}, {"10", 0}, {"0", 0}, {nullptr, 0}};
    // The child starts the test program afresh, so the suite setup has already set the variable to
    // "1" there. That is why the null case must unset it. The exit code is 10 plus the log length:
    // 11 when the hook ran, 10 when it did not.
    for (const Case& c : cases)
        EXPECT_EXIT(
            {
                if (c.value) setenv("PSX_GAME_FILTER_OFFLINE_PROBE", c.value, 1);
                else unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
                g_log.clear();
                psx_game_register_netplay_function_entry(0x80015100, game_entry);
                psx_mod_function_entry(&ctx, 0x80015100);
                std::exit(10 + static_cast<int>(g_log.size()));
            },
            testing::ExitedWithCode(10 + c.ran), "")
            << (c.value ? c.value : "unset");
}

TEST_F(HookDispatch, OverrideRegistrationNames)
{
    const uint32_t guard[1] = {0x27BDFFE8};
    EXPECT_EQ(psx_mod_register_function_override(":x", 0x80016000, override_fn, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("x:", 0x80016000, override_fn, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("", 0x80016000, override_fn, nullptr, 0, 0), 0);
    // One bad argument per call from here: an address off the word boundary, physical address 0, a
    // guard count without words, more than four guard words, and a cycle count below -1.
    EXPECT_EQ(psx_mod_register_function_override("x", 0x80016002, override_fn, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("x", 0x80000000, override_fn, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("x", 0x80016000, override_fn, nullptr, 1, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("x", 0x80016000, override_fn, guard, 5, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("x", 0x80016000, override_fn, nullptr, 0, -2), 0);
    // Entries are checked relative to this size, so the test does not depend on the list being
    // empty at the start.
    const size_t n = function_override_plugins().size();
    ASSERT_EQ(psx_mod_register_function_override("x", 0x80016000, override_fn, guard, 1, 40), 1);
    EXPECT_EQ(psx_mod_register_function_override("x", 0x80016000, override_fn, nullptr, 0, 0), 0);   // same name, same address
    // The same address is accepted under a different name. The text before the colon becomes the
    // plug-in id, while the full string stays as the name.
    ASSERT_EQ(psx_mod_register_function_override("y:draw", 0x80016000, override_fn, nullptr, 0, -1), 1);
    ASSERT_EQ(function_override_plugins().size(), n + 2);
    const FunctionOverridePlugin& x = function_override_plugins()[n];
    EXPECT_EQ(x.plugin_id, "x");
    EXPECT_EQ(x.expected_count, 1u);
    EXPECT_EQ(x.expected[0], guard[0]);
    // Guard words beyond the given count are zero.
    EXPECT_EQ(x.expected[1], 0u);
    EXPECT_EQ(x.cycles, 40);
    // Registration only records the override. Nothing has been armed here, so it is not installed
    // yet.
    EXPECT_FALSE(x.installed);
    EXPECT_EQ(function_override_plugins()[n + 1].plugin_id, "y");
    EXPECT_EQ(function_override_plugins()[n + 1].name, "y:draw");
    EXPECT_TRUE(mod_plugin_registered("x"));
    EXPECT_TRUE(mod_plugin_registered("y"));
}

TEST_F(HookDispatch, EntryContextSaveAndRestore)
{
    static_assert(sizeof(PsxModFunctionEntryContext) == 32);
    arm({plugin("k")});
    RuntimeMods& s = state();
    // Sets the state by hand as it would be in the middle of a callback. The pointer leads into
    // the plan's plug-in list, so it holds only as long as the plan is not replaced.
    s.current_plugin = &s.plan.plugins[0];
    s.current_cpu = &ctx;
    s.finish_requested = true;
    PsxModFunctionEntryContext saved;
    mod_runtime_function_entry_context_save(&saved);
    mod_runtime_function_entry_context_restore(nullptr);   // the scheduler's all-zero record
    EXPECT_EQ(s.current_plugin, nullptr);
    EXPECT_EQ(s.current_cpu, nullptr);
    EXPECT_FALSE(s.finish_requested);
    mod_runtime_function_entry_context_restore(&saved);
    EXPECT_EQ(s.current_plugin, &s.plan.plugins[0]);
    EXPECT_EQ(s.current_cpu, &ctx);
    EXPECT_TRUE(s.finish_requested);
    // Clears the hand-set pointers before TearDown replaces the plan they point into.
    mod_runtime_function_entry_context_restore(nullptr);
}

TEST_F(HookDispatch, APluginThatMovesThePcOrThrowsEndsTheRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The word 0x00000021 is addu zero, zero, zero: it changes nothing, yet differs from the 0 of
    // empty memory, so the match depends on the poke below.
    ASSERT_EQ(psx_mod_register_instruction_plugin("pcmover", 0x80017000, 0x00000021, moves_pc), 1);
    ASSERT_EQ(psx_mod_register_function_entry_plugin("thrower", 0x80017100, throws), 1);
    arm({plugin("pcmover"), plugin("thrower")});
    core_poke(0x17000, 0x00000021);
    // The child repeats the whole test body up to this statement, so the registrations, plan and
    // poke above exist there too. The message must name the plug-in and the address of the hook.
    EXPECT_EXIT(psx_mod_instruction(&ctx, 0x80017000, 0x00000021), testing::ExitedWithCode(1),
                "vandrosel: plug-in pcmover changed the program counter in its instruction hook at 0x80017000");
    // The exception must not travel on into the caller: its text is put into the message and the
    // process exits with code 1.
    EXPECT_EXIT(psx_mod_function_entry(&ctx, 0x80017100), testing::ExitedWithCode(1),
                "vandrosel: plug-in thrower failed: out of tiles");
}
