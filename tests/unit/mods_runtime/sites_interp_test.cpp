// sites_interp_test.cpp - instruction-immediate sites and the draw-distance
// clamp: installation limits and the records left out, selectors inside and
// outside plug-in activation and in a netplay session, and both applied by
// the interpreter to code poked into RAM and run through the dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../interp/interp_support.h"
#include "psx_dispatch.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

using namespace interp_test;

namespace {

constexpr uint32_t kV0 = PSX_REG_V0, kV1 = PSX_REG_V1, kA0 = 4, kRa = PSX_REG_RA;
// An address in the cached segment; run() masks it with 0x1FFFFFFF to poke the same word at
// physical 0x00130000.
constexpr uint32_t kSite = 0x80130000;    // the site's instruction; return
constexpr uint32_t kExit = 0x80130400;
// Adding to register zero puts the immediate itself in v0, so a replaced immediate can be read
// straight from v0 after the run.
constexpr uint32_t kAddiu = ADDIU(kV0, 0, 0x0010);
// Differs from kAddiu only in its immediate, to show that a site is matched by its expected word
// as well as by its address.
constexpr uint32_t kOtherAddiu = ADDIU(kV0, 0, 0x0020);
constexpr uint32_t kClampWord = ADDU(kV0, kA0, 0);   // v0 = a0
constexpr uint32_t kOtherWord = ADDU(kV1, kA0, 0);   // v1 = a0

// value_count keeps the full size of the list while at most 16 values are copied, so a record can
// claim too many values without writing past the array. An empty list gives a count of 0.
PsxModImmediateSite imm(uint32_t address, uint32_t expected, uint32_t group, std::vector<uint16_t> values)
{
    PsxModImmediateSite s{};
    s.address = address;
    s.expected = expected;
    s.group = group;
    s.value_count = static_cast<uint32_t>(values.size());
    for (size_t i = 0; i < values.size() && i < 16; i++) s.values[i] = values[i];
    return s;
}

// Site lists, selectors, the clamp switch and the installed game table outlive a single test, so
// TearDown puts each of them back to idle for the next one.
struct Sites : testing::Test {
    CPUState ctx;
    void SetUp() override
    {
        interp_machine_reset(&ctx);
        psx_mod_immediate_reset();
        psx_mod_set_draw_distance_clamp(0);
        poke_words(kExit & 0x1FFFFFFF, {NOP});
    }
    void TearDown() override
    {
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_immediate_reset();
        psx_mod_set_draw_distance_clamp(0);
        psx_game_tables_install(nullptr);
    }
    // Runs the one instruction at kSite (then returns).
    void run(uint32_t word)
    {
        // JR ra leads back to kExit and the NOP fills its delay slot. Poking again on every run
        // lets one test change the word at the same address.
        poke_words(kSite & 0x1FFFFFFF, {word, JR(kRa), NOP});
        ctx.gpr[kRa] = kExit;
        psx_dispatch_call(&ctx, kSite, kExit);
    }
    // Selectors are accepted only between begin and end of an activation, so each choice opens a
    // short activation of its own.
    static void select(uint32_t group, uint32_t value)
    {
        psx_mod_immediate_begin_activation();
        EXPECT_EQ(psx_mod_set_immediate_selector(group, value), 1);
        psx_mod_immediate_end_activation();
    }
};

}  // namespace

TEST_F(Sites, InstallationKeepsTheLimitsAndLeavesBadRecordsOut)
{
    // All 5000 records are identical and 4096 are still counted, so duplicates are not merged and
    // the limit applies to the number of records.
    std::vector<PsxModImmediateSite> many(5000, imm(kSite, kAddiu, 1, {1}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_immediate_set_sites(many.data(), 5000), 4096);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrosel: [[mod_immediate.sites]] lists 5000 sites; keeping the first 4096\n");
    std::vector<PsxDrawDistanceClampSite> clamps(300, PsxDrawDistanceClampSite{kSite, kClampWord, kA0, 1000});
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(clamps.data(), 300), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrosel: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 256);

    // Three records break one rule each: group 64 lies past the last group 63, one has no values,
    // and one has 16 values. Only the record with group 63 stays.
    const PsxModImmediateSite mixed[] = {imm(kSite, kAddiu, 64, {1}), imm(kSite, kAddiu, 2, {}),
                                         imm(kSite, kAddiu, 2, std::vector<uint16_t>(16, 1)),
                                         imm(kSite, kAddiu, 63, {1})};
    // The result counts this list alone: a new list replaces the sites installed before it.
    EXPECT_EQ(psx_mod_immediate_set_sites(mixed, 4), 1);
    EXPECT_EQ(psx_mod_immediate_site_count(), 1);
    EXPECT_EQ(psx_mod_immediate_set_sites(nullptr, 3), 0);
    EXPECT_EQ(psx_mod_immediate_set_sites(mixed, -1), 0);
}

TEST_F(Sites, ASelectedValueReplacesTheImmediateOfItsOwnWord)
{
    // Both sites name the same instruction, the second by its physical address, so the segment
    // bits do not matter in the match. The expected word decides which group applies: 5 for
    // kAddiu, 6 for kOtherAddiu.
    const PsxModImmediateSite sites[] = {imm(kSite, kAddiu, 5, {0x0111, 0x0222, 0x0333}),
                                         imm(kSite & 0x1FFFFFFF, kOtherAddiu, 6, {0x0444})};
    ASSERT_EQ(psx_mod_immediate_set_sites(sites, 2), 2);
    EXPECT_EQ(g_psx_mod_immediate_live, 0u);   // all selectors 0
    run(kAddiu);
    EXPECT_EQ(ctx.gpr[kV0], 0x10u);

    // Selectors count from 1, as 0 means the original immediate: 2 picks values[1], which is
    // 0x0222.
    select(5, 2);
    EXPECT_EQ(g_psx_mod_immediate_live, 1u);
    run(kAddiu);
    EXPECT_EQ(ctx.gpr[kV0], 0x222u);           // the second value
    run(kOtherAddiu);
    EXPECT_EQ(ctx.gpr[kV0], 0x20u);            // the other word's group is 0
    select(6, 1);
    run(kOtherAddiu);
    EXPECT_EQ(ctx.gpr[kV0], 0x444u);
    EXPECT_EQ(psx_mod_immediate_patch(kSite, kAddiu + 1), kAddiu + 1);   // no site for that word

    // Selector 4 is accepted and stays stored, but the site has no fourth value, so the word runs
    // with its own 0x10.
    select(5, 4);                               // past the site's three values
    run(kAddiu);
    EXPECT_EQ(ctx.gpr[kV0], 0x10u);
    EXPECT_EQ(psx_mod_immediate_select(5), 4u);
    EXPECT_EQ(psx_mod_immediate_selector(64), 0u);

    psx_mod_immediate_begin_session(0);         // every session starts with all selectors 0
    EXPECT_EQ(g_psx_mod_immediate_live, 0u);
    EXPECT_EQ(psx_mod_immediate_select(5), 0u);
}

TEST_F(Sites, SelectorsOnlyDuringActivationAndOfflineOnly)
{
    const PsxModImmediateSite site = imm(kSite, kAddiu, 3, {7});
    ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 1), 0);   // outside activation
    EXPECT_EQ(psx_mod_immediate_select(3), 0u);
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(64, 1), 0);
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 16), 0);
    psx_mod_immediate_end_activation();

    // In a netplay session a nonzero selector is refused and marks the session invalid. Neither
    // setting 0 nor ending the activation lifts the mark; beginning the next session does.
    EXPECT_EQ(psx_mod_immediate_begin_session(1), 1);
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 1), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 0), 1);   // 0 is still accepted
    psx_mod_immediate_end_activation();
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    EXPECT_EQ(psx_mod_immediate_begin_session(0), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);

    psx_mod_immediate_set_sites(nullptr, 0);
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 1), 0);   // stored, but no site exists
    psx_mod_immediate_end_activation();
    // The selector kept its 1 although the setter answered 0. The live flag needs both a nonzero
    // selector and an installed site.
    EXPECT_EQ(psx_mod_immediate_select(3), 1u);
    EXPECT_EQ(g_psx_mod_immediate_live, 0u);
}

TEST_F(Sites, TheClampLimitsTheSitesRegisterInTheGamesText)
{
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 0);   // no sites: idle, though switched on
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0u);

    const PsxDrawDistanceClampSite site{kSite, kClampWord, kA0, 1000};
    // The switch was left on above, so installing a site is enough to make the clamp live.
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(&site, 1), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1u);
    // The last two fields describe the game's text as 0x100 bytes from the site's physical
    // address, which puts the run at kSite inside it.
    const PsxGameDispatchTable text{nullptr, 0, nullptr, 0, 0, nullptr, 0, kSite & 0x1FFFFFFF, 0x100};
    psx_game_tables_install(&text);

    // 5000 is cut to the limit of 1000. -5 passes, so the comparison is signed; as an unsigned
    // number it would be far above 1000. The third row has another word at the same address, and
    // its a0 reaches v1 uncut.
    struct Case {
        uint32_t word;
        int32_t a0, v0, v1;
    } cases[] = {{kClampWord, 5000, 1000, 0}, {kClampWord, -5, -5, 0}, {kOtherWord, 5000, 0, 5000}};
    for (const Case& c : cases) {
        ctx.gpr[kA0] = static_cast<uint32_t>(c.a0);
        ctx.gpr[kV0] = ctx.gpr[kV1] = 0;
        run(c.word);
        EXPECT_EQ(static_cast<int32_t>(ctx.gpr[kV0]), c.v0) << c.a0;
        EXPECT_EQ(static_cast<int32_t>(ctx.gpr[kV1]), c.v1) << c.a0;
    }

    psx_game_tables_install(nullptr);             // outside the game's text: left alone
    ctx.gpr[kA0] = 5000;
    run(kClampWord);
    EXPECT_EQ(ctx.gpr[kV0], 5000u);
    // Switching off answers 1 with a site installed, while switching on without sites answered 0:
    // the result is not the new switch state.
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(0), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0u);
}
