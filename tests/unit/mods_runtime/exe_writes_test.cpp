// exe_writes_test.cpp - the committed plan's executable writes on code poked
// into guest RAM: all or none at the first dispatch of the entry point, the
// check and re-application after state loads, the plug-ins told, and a
// rejected plan shown to the player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_machine.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_disc.h"
#include "psx_code_guards.h"
#include "psx_mods.h"

using namespace VandroselV4;

namespace {

constexpr uint32_t kEntry = 0x80010000u;
constexpr uint32_t kA = 0x80010100u, kB = 0x80010200u;
int g_told = 0;
void told() { ++g_told; }
std::vector<std::string> g_notices;   // what the host's notice hook was shown
void notice(const char* text) { g_notices.push_back(text); }

std::vector<uint8_t> le(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

ModResolution::Write exe_write(uint32_t at, uint32_t expected, uint32_t replace)
{
    ModResolution::Write w;
    w.offset = at;
    w.expected = le(expected);
    w.replace = le(replace);
    w.package_id = "pkg";
    w.feature_id = "f";
    return w;
}

struct ExeWrites : testing::Test {
    CPUState ctx;
    void SetUp() override
    {
        core_machine_reset(&ctx);
        dirty_ram_reset_for_boot();
        mod_clear_plugins_for_tests();
        mod_register_savestate_plugin("p.x", told);
        g_told = 0;
        core_poke(kA, 0x24420001);
        core_poke(kB, 0x3C023040);
        RuntimeMods& s = state();
        s.manager = ModPackageManager{};   // no mods folder: the rejections record nothing
        s.left_out.clear();
        s.left_out_selections.clear();
        s.plan = ModResolution{};
        s.plan.ok = true;
        s.plan.fingerprint = std::string(64, 'e');
        s.plan.plugins.push_back(ModResolution::Plugin{"p.x", "pkg", "f"});
        s.initialized = true;
        s.committed = true;
        s.entry_pc = kEntry & 0x1FFFFFFF;
        s.exe_writes_handled = false;
        s.exe_writes_rejected = false;
        s.rejection_told = s.disc_rejection_told = false;
        s.disc_plan_rejected = false;
        s.netplay_view_active = false;
        g_notices.clear();
        mod_runtime_set_notice_hook(notice);
    }
    void TearDown() override
    {
        RuntimeMods& s = state();
        s.plan = ModResolution{};
        s.initialized = s.committed = s.exe_writes_handled = s.exe_writes_rejected = false;
        s.disc_plan_rejected = s.disc_patches_enabled = s.rejection_told = s.disc_rejection_told = false;
        s.left_out.clear();
        s.left_out_selections.clear();
        rebuild_disc_indexes(s);
        s.entry_pc = 0;
        mod_runtime_set_notice_hook(nullptr);
        mod_clear_plugins_for_tests();
    }
    static void plan_writes(std::vector<ModResolution::Write> w) { state().plan.writes = std::move(w); }
    static std::string dispatch(uint32_t pc, std::string* err = nullptr)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_on_dispatch(pc);
        const std::string e = testing::internal::GetCapturedStderr();
        if (err != nullptr) *err = e;
        return testing::internal::GetCapturedStdout();
    }
    static std::string load(std::string* err = nullptr)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_on_savestate_loaded();
        const std::string e = testing::internal::GetCapturedStderr();
        if (err != nullptr) *err = e;
        return testing::internal::GetCapturedStdout();
    }
};

const std::string kFp(64, 'e');

TEST_F(ExeWrites, MatchingGuardAppliesOnceAtTheEntryPoint)
{
    plan_writes({exe_write(kA, 0x24420001, 0x24424000)});
    EXPECT_EQ(dispatch(0x80010004), "");   // not the entry: nothing
    EXPECT_EQ(core_peek(kA), 0x24420001u);
    EXPECT_EQ(dispatch(0xA0010000), "vandrosel: applied mod plan " + kFp + "\n");   // KSEG1 alias of the entry
    EXPECT_EQ(core_peek(kA), 0x24424000u);
    EXPECT_TRUE(dirty_ram_is_dirty(kA & 0x1FFFFFFF));
    core_poke(kA, 0x11111111);
    EXPECT_EQ(dispatch(kEntry), "");       // decided: a second dispatch does nothing
    EXPECT_EQ(core_peek(kA), 0x11111111u);
}

TEST_F(ExeWrites, OneFailedGuardRejectsEveryWriteAndStaysUnmodifiedAcrossLoads)
{
    plan_writes({exe_write(kA, 0x24420001, 0x24424000), exe_write(kB, 0x3C023041, 0x3C020000)});
    std::string err;
    EXPECT_EQ(dispatch(kEntry, &err), "");
    EXPECT_EQ(err, "vandrosel: mod plan " + kFp + " rejected at 0x80010200 (expected-byte guard failed; booting "
                   "unmodified)\n");
    EXPECT_EQ(core_peek(kA), 0x24420001u);
    EXPECT_EQ(core_peek(kB), 0x3C023040u);
    // A state whose RAM would pass the guards: the session stays unmodified, the plug-ins are told.
    core_poke(kB, 0x3C023041);
    EXPECT_EQ(load(&err), "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(core_peek(kA), 0x24420001u);
    EXPECT_EQ(core_peek(kB), 0x3C023041u);
    EXPECT_EQ(g_told, 1);
}

// A plan that does not apply is shown once, by its package's name; the
// entry point does not call a plan the disc's guard rejected "applied".
TEST_F(ExeWrites, ARejectedPlanIsShownOnceByItsPackageAndNeverCalledApplied)
{
    auto pkg = std::make_shared<ModPackage>();
    pkg->id = "pkg";
    pkg->name = "Red Corner";
    state().plan.packages = {pkg};
    const std::string shown = "Red Corner not applied: it does not match this version of the game";

    // The executable's guard.
    plan_writes({exe_write(kA, 0x24420001, 0x24424000), exe_write(kB, 0x3C023041, 0x3C020000)});
    std::string err;
    dispatch(kEntry, &err);
    EXPECT_NE(err.find("rejected at 0x80010200"), std::string::npos);
    EXPECT_EQ(g_notices, std::vector<std::string>{shown});

    // The disc's guard, at a sector read before the entry point: the
    // executable's writes still go in, but nothing says the plan applied,
    // and a second rejected read is not shown again. The disc's changes go
    // out together: the overlay of another package is named with it.
    SetUp();
    auto look = std::make_shared<ModPackage>();
    look->id = "look";
    look->name = "Look";
    state().plan.packages = {pkg, look};
    ModResolution::Write disc = exe_write(3 * 2048 + 40, 0x2211, 0x4433);
    disc.target = ModPatchTarget::disc_user;
    disc.expected.resize(2);
    disc.replace.resize(2);
    plan_writes({exe_write(kA, 0x24420001, 0x24424000), disc});
    ModResolution::Overlay overlay;
    overlay.target = ModPatchTarget::disc_user;
    overlay.offset = 9 * 2048;
    overlay.bytes = {1, 2};
    overlay.package_id = "look";
    state().plan.overlays = {overlay};
    RuntimeMods& s = state();
    rebuild_disc_indexes(s);
    s.disc_patches_enabled = true;
    std::vector<uint8_t> sector(2048, 0);
    sector[40] = 0x11;   // the guard's second byte differs
    testing::internal::CaptureStderr();
    EXPECT_EQ(mod_runtime_patch_disc_sector(3, 0, sector.data(), 2048), 0);
    EXPECT_EQ(mod_runtime_patch_disc_sector(3, 0, sector.data(), 2048), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("disc mod plan " + kFp + " rejected"), std::string::npos);
    EXPECT_EQ(g_notices, std::vector<std::string>{shown + ". Left out with it: Look"});
    EXPECT_EQ(dispatch(kEntry), "");
    EXPECT_EQ(core_peek(kA), 0x24424000u);
    EXPECT_EQ(g_notices.size(), 1u);

    // A package without a name is shown by its id.
    SetUp();
    plan_writes({exe_write(kB, 0x3C023041, 0x3C020000)});
    dispatch(kEntry);
    EXPECT_EQ(g_notices, std::vector<std::string>{"pkg not applied: it does not match this version of the game"});
}

TEST_F(ExeWrites, PlanWithOnlyDiscWritesPrintsTheLineWithoutTouchingRam)
{
    ModResolution::Write w = exe_write(0, 0, 1);
    w.target = ModPatchTarget::disc_user;
    plan_writes({w});
    EXPECT_EQ(dispatch(kEntry), "vandrosel: applied mod plan " + kFp + "\n");
    EXPECT_EQ(core_peek(kA), 0x24420001u);
    EXPECT_EQ(core_peek(0x80000000), 0u);
}

TEST_F(ExeWrites, SparseWriteChangesOnlyItsFields)
{
    ModResolution::Write w = exe_write(kA, 0x24420001, 0);
    w.replace.clear();
    w.fields.push_back({0, {0xAA}});
    w.fields.push_back({2, {0xBB}});
    plan_writes({w});
    core_poke(kA, 0x24420001);
    dispatch(kEntry);
    EXPECT_EQ(core_peek(kA), 0x24BB00AAu);   // byte 1 (0x00) and byte 3 (0x24) as read
}

TEST_F(ExeWrites, StateSavedWithTheWritesPassesBeforeTheEntryPoint)
{
    plan_writes({exe_write(kA, 0x24420001, 0x24424000)});
    core_poke(kA, 0x24424000);   // the loaded RAM already holds the patched word
    EXPECT_EQ(load(), "vandrosel: reapplied mod plan " + kFp + " after savestate restore\n");
    EXPECT_EQ(core_peek(kA), 0x24424000u);
    EXPECT_EQ(g_told, 1);
    EXPECT_EQ(dispatch(kEntry), "");   // already handled
}

TEST_F(ExeWrites, StateOfAnotherBuildIsRefusedAndTheEntryPointChecksAgain)
{
    plan_writes({exe_write(kA, 0x24420001, 0x24424000)});
    core_poke(kA, 0x12345678);
    std::string err;
    EXPECT_EQ(load(&err), "");
    EXPECT_EQ(err, "vandrosel: mod plan " + kFp +
                       " rejected after savestate restore at 0x80010100 (expected-byte guard failed)\n");
    EXPECT_EQ(core_peek(kA), 0x12345678u);
    EXPECT_EQ(g_told, 0);
    dispatch(kEntry, &err);
    EXPECT_NE(err.find("rejected at 0x80010100"), std::string::npos);
    EXPECT_EQ(core_peek(kA), 0x12345678u);
}

TEST_F(ExeWrites, AfterTheWritesWentInAStateHoldingOtherCodeIsRefused)
{
    plan_writes({exe_write(kA, 0x24420001, 0x24424000)});
    dispatch(kEntry);
    ASSERT_EQ(core_peek(kA), 0x24424000u);
    core_poke(kA, 0x0BADC0DE);   // a state with other code where the write went
    std::string err;
    EXPECT_EQ(load(&err), "");
    EXPECT_NE(err.find("rejected after savestate restore at 0x80010100"), std::string::npos);
    EXPECT_EQ(core_peek(kA), 0x0BADC0DEu);
    core_poke(kA, 0x24420001);   // a stock state: applied again
    EXPECT_EQ(load(), "vandrosel: reapplied mod plan " + kFp + " after savestate restore\n");
    EXPECT_EQ(core_peek(kA), 0x24424000u);
}

TEST_F(ExeWrites, NothingHappensUninitialisedOrInOwnViewMode)
{
    plan_writes({exe_write(kA, 0x24420001, 0x24424000)});
    state().netplay_view_active = true;
    EXPECT_EQ(load(), "");
    EXPECT_EQ(g_told, 0);
    state().initialized = false;
    EXPECT_EQ(dispatch(kEntry), "");
    EXPECT_EQ(core_peek(kA), 0x24420001u);
}

}  // namespace
