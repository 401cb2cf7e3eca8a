// render_pass_plan_test.cpp - pass planning, bracketing, generation slots, the
// cost model, guest-write routing during a pass and the VRAM journal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "psx_passes.h"

namespace {

// Checks the planning helpers of a render pass, mostly as plain functions called with tables of
// inputs and answers. One group picks the phases of a span to render and later brackets a position
// between two of them. Another chooses generation slots and keeps a running cost estimate, which
// feeds the plan together with a budget. The last two groups route guest stores made during a pass
// and save VRAM rectangles so that a rollback can undo the drawing. Models and journals start
// zeroed, which is their empty state.
RenderPassPlanInput plan_input(double budget, double cost)
{
    return RenderPassPlanInput{10, 25, 0, 100, cost, budget, 16};
}

TEST(RenderPassPlan, PhasesWithinTheSpanAndTheBudget)
{
    // The inputs are first present, interval, span start, span, cost, budget and phase limit.
    // Phases are fractions of the span times 65536: a present at 10 of 100 gives 6553.6, rounded
    // to 6554. When fewer fit than are wanted, the picks sit at the middle of equal shares: of
    // four presents, three picks take indexes 0, 2 and 3, two take 1 and 3, one takes 2. A
    // negative budget means no limit. A present at the very end of the span, such as 100 in the
    // fifth case, is left out.
    const struct {
        const char* why;
        RenderPassPlanInput in;
        std::vector<int32_t> phases;
        uint32_t wanted;
    } cases[] = {
        {"no budget: every present", plan_input(-1, 0), {6554, 22938, 39322, 55706}, 4},
        {"budget 30, cost 10: three picked evenly", plan_input(30, 10), {6554, 39322, 55706}, 4},
        {"no cost estimate: one pass to measure", plan_input(5, 0), {39322}, 4},
        {"no cost estimate and no budget left", plan_input(0, 0), {}, 4},
        {"first present at the start moves one interval", {0, 25, 0, 100, 0, -1, 16}, {16384, 32768, 49152}, 3},
        {"a present within 1/64 of the start is skipped", {1, 25, 0, 100, 0, -1, 16}, {17039, 33423, 49807}, 3},
        {"max phases caps the count", {10, 25, 0, 100, 0, -1, 2}, {22938, 55706}, 4},
        {"no present inside the span", {150, 25, 0, 100, 0, -1, 16}, {}, 0},
        {"zero span refused", {10, 25, 0, 0, 0, -1, 16}, {}, 0},
        {"NaN start refused", {10, 25, NAN, 100, 0, -1, 16}, {}, 0},
        {"zero max phases refused", {10, 25, 0, 100, 0, -1, 0}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t out[16] = {};
        // Preset to 99 so that the 0 expected for refused inputs must have been written.
        uint32_t wanted = 99;
        const int32_t n = render_pass_plan_phases(&c.in, out, &wanted);
        EXPECT_EQ(std::vector<int32_t>(out, out + n), c.phases);
        EXPECT_EQ(wanted, c.wanted);
    }
    int32_t out[16];
    EXPECT_EQ(render_pass_plan_phases(nullptr, out, nullptr), 0);
}

TEST(RenderPassPlan, ManyPresentsKeepSixteenPhasesAscending)
{
    // The limit of 64 asked for here is cut to 16, so a 16-entry output is enough.
    const RenderPassPlanInput in{0.5, 1, 0, 100, 0, -1, 64};
    int32_t out[16];
    uint32_t wanted = 0;
    const int32_t n = render_pass_plan_phases(&in, out, &wanted);
    EXPECT_EQ(n, 16);
    EXPECT_EQ(wanted, 64u);   // the walk stops after 64 collected presents
    for (int32_t i = 1; i < n; i++) EXPECT_LT(out[i - 1], out[i]);
}

TEST(RenderPassPlan, BracketingSnapsWithinOneTwoFiftySixth)
{
    // The phases lie at 0.25 and 0.75. The blend is the position within that gap, so 0.5 gives
    // (0.5 - 0.25) / 0.5. An offset of 0.5 / 300 is 1/300 of the gap, less than 1/256, and snaps
    // to the nearer phase. Outside the gap both indexes name the same phase.
    const uint32_t p[] = {16384, 49152};
    const struct {
        const char* why;
        double x;
        uint32_t lower, upper;
        float blend;
    } cases[] = {
        {"halfway", 0.5, 0, 1, 0.5f},
        {"before the first phase", 0.1, 0, 0, 0},
        {"past the last phase", 0.9, 1, 1, 0},
        {"just after the lower phase", 0.25 + 0.5 / 300, 0, 0, 0},
        {"just before the upper phase", 0.75 - 0.5 / 300, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // None of the expected answers is 9, so a value left unwritten fails.
        uint32_t lo = 9, hi = 9;
        float f = 9;
        ASSERT_EQ(render_pass_select(p, 2, c.x, &lo, &hi, &f), 1);
        EXPECT_EQ(lo, c.lower);
        EXPECT_EQ(hi, c.upper);
        EXPECT_FLOAT_EQ(f, c.blend);
    }
    uint32_t lo, hi;
    float f;
    // A position of 4.5 is refused, not clamped to the last phase.
    EXPECT_EQ(render_pass_gen_select(p, 2, 4.5, &lo, &hi, &f), 0);
    EXPECT_EQ(render_pass_gen_select(nullptr, 2, 0.5, &lo, &hi, &f), 0);
    EXPECT_EQ(render_pass_select(p, 2, NAN, &lo, &hi, &f), 0);
    // Mode 1 takes the lower phase alone where the plain selection would blend halfway.
    ASSERT_EQ(render_pass_gen_select_mode(p, 2, 0.5, 1, &lo, &hi, &f), 1);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(f, 0);
}

TEST(RenderPassPlan, GenerationSlotsAndFlipIdentity)
{
    // A smaller stamp is older. Mask 0b1101 leaves out slot 1, the oldest of all, so slot 3 with
    // stamp 20 is the answer.
    const uint64_t stamps[4] = {40, 10, 30, 20};
    EXPECT_EQ(render_pass_generation_oldest(0b1101, stamps, 4), 3);
    EXPECT_EQ(render_pass_generation_oldest(0, stamps, 4), -1);
    EXPECT_EQ(render_pass_generation_write(0, 0b0011, stamps, 4), 2);    // first free slot but the current
    EXPECT_EQ(render_pass_generation_write(1, 0b1111, stamps, 4), 3);    // all taken: oldest other than current
    EXPECT_EQ(render_pass_generation_write(0, 0b1111, stamps, 1), -1);   // no other slot
    // With flag 0 the five words have to agree. With flag 1 the second word has to have moved,
    // here from 0 to 240, so an unmoved flip fails.
    const uint32_t gen[5] = {0, 0, 320, 240, 1}, same[5] = {0, 0, 320, 240, 1}, moved[5] = {0, 240, 320, 240, 1},
                   other[5] = {0, 0, 320, 240, 2};
    EXPECT_EQ(render_pass_gen_flip_matches(0, gen, same), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(1, gen, moved), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(1, gen, same), 0);
    EXPECT_EQ(render_pass_gen_flip_matches(1, gen, other), 0);
    // The limit is 24 times the third argument and is inclusive: 2400 later is fresh, 2401 is not,
    // and neither is a second stamp before the first.
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000 + 24 * 100, 100), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1001 + 24 * 100, 100), 0);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 999, 100), 0);
}

TEST(RenderPassCost, MedianStartAndRewarmBackOff)
{
    RenderPassCostModel m{};
    // 0 means that no cost is known yet.
    EXPECT_EQ(render_pass_cost_estimate(&m), 0);
    for (double s : {5.0, 1.0, 3.0}) render_pass_cost_add(&m, s, 0);
    EXPECT_EQ(render_pass_cost_estimate(&m), 3.0);   // the median of the first three
    render_pass_cost_add(&m, 7.0, 0);
    EXPECT_EQ(render_pass_cost_estimate(&m), 4.0);   // 0.75 x 3 + 0.25 x 7
    // NaN and negative samples are dropped without touching the estimate.
    render_pass_cost_add(&m, NAN, 0);
    render_pass_cost_add(&m, -1, 0);
    EXPECT_EQ(render_pass_cost_estimate(&m), 4.0);

    // Re-warms that find the same cost back off 30 -> 60 -> ... -> 960; a
    // cheaper one returns to every 30 plans.
    const uint32_t expect[] = {60, 120, 240, 480, 960, 960};
    uint32_t period = 30;
    for (uint32_t e : expect) {
        // Plans 1 to period - 1 answer 0 and the next one answers 1, which clears the estimate.
        // Three new samples of 4.0 then match the old cost and double the period, first from 30 to
        // 60.
        for (uint32_t i = 1; i < period; i++) ASSERT_EQ(render_pass_cost_note_plan(&m), 0);
        ASSERT_EQ(render_pass_cost_note_plan(&m), 1);
        EXPECT_EQ(render_pass_cost_estimate(&m), 0);   // the caller plans once without a cost
        for (int i = 0; i < 3; i++) render_pass_cost_add(&m, 4.0, 0);
        EXPECT_EQ(m.rewarm_period, e);
        period = e;
    }
    // The period has reached 960 here, so it takes that many plans to get the next re-warm.
    for (uint32_t i = 1; i < period; i++) render_pass_cost_note_plan(&m);
    ASSERT_EQ(render_pass_cost_note_plan(&m), 1);
    for (int i = 0; i < 3; i++) render_pass_cost_add(&m, 2.0, 0);
    EXPECT_EQ(m.rewarm_period, 0u);   // 30 again

    RenderPassCostModel w{};
    // The last argument 1 turns on the warm-up skip; the model above passed 0 and counted its
    // samples from the first.
    for (int i = 0; i < 8; i++) render_pass_cost_add(&w, 100, 1);
    EXPECT_EQ(w.sample_count, 0u);   // eight warm-up samples skipped
    render_pass_cost_add(&w, 100, 1);
    EXPECT_EQ(w.sample_count, 1u);
    EXPECT_EQ(render_pass_cost_add(nullptr, 1, 0), nullptr);
}

TEST(RenderPassCost, EmaAndBudget)
{
    // 0 counts as no earlier value, so the sample is taken whole. After that a quarter of the new
    // sample goes in: 0.75 x 4 + 0.25 x 8 = 5. Infinity is ignored.
    EXPECT_EQ(render_pass_ema(0, 8), 8);
    EXPECT_EQ(render_pass_ema(4, 8), 5);
    EXPECT_EQ(render_pass_ema(4, INFINITY), 4);
    // The first two arguments are added, scaled by the fourth and capped by the third: (10 + 5) x
    // 2 = 30 is cut to 12, and x 0.5 gives 7.5. A negative or NaN term counts as 0.
    EXPECT_EQ(render_pass_budget(10, 5, 12, 2), 12);
    EXPECT_EQ(render_pass_budget(10, 5, 20, 0.5), 7.5);
    EXPECT_EQ(render_pass_budget(10, 5, 0, 0.5), 0);
    EXPECT_EQ(render_pass_budget(-10, 5, 20, 1), 5);
    EXPECT_EQ(render_pass_budget(NAN, 5, 20, 1), 5);
}

//---- store routing -----------------------------------------------------------------------------------
struct IoLog {
    std::vector<uint32_t> addresses;
};
// Global because io_write gets no user pointer; cleared before each case.
IoLog g_io;
void io_write(uint32_t address, uint32_t, int32_t) { g_io.addresses.push_back(address); }

TEST(RenderPassStore, StoresLandInImagesPassThroughOrDropByClass)
{
    // Zero-filled, so a store that lands where it should not can be seen.
    std::vector<uint8_t> ram(0x200000, 0), scratch(1024, 0);
    const PsxRenderPassStoreTarget t{ram.data(), 0x200000, scratch.data(), 1024, 0, io_write};
    // cls is -1 for a store that was taken, otherwise the class under which it was dropped.
    // Address, width and value all matter: GP0 passes at 32 bits but not at 16, and GP1 is decided
    // by the top byte of the value.
    const struct {
        const char* why;
        uint32_t address, value, width;
        int32_t cls;
        bool io;
    } cases[] = {
        {"SPU volume register", 0x1F801D80, 0x3FFF, 2, 0, false},
        {"CD-ROM port", 0x1F801801, 1, 1, 1, false},
        {"root counter", 0x1F801100, 0, 4, 2, false},
        {"DMA channel 4", 0xBF8010C0, 0, 4, 3, false},
        {"16-bit GP0", 0x1F801810, 0, 2, 4, false},
        {"GP1 reset", 0x1F801814, 0x00000000, 4, 4, false},
        {"GP1 04h", 0x1F801814, 0x04000001, 4, -1, true},
        {"GP1 10h", 0x1F801814, 0x10000007, 4, -1, true},
        {"GP0", 0x1F801810, 0xE1000000, 4, -1, true},
        {"I_MASK", 0x1F801074, 1, 4, -1, true},
        {"DMA 2 MADR", 0x1F8010A0, 0x100, 4, -1, true},
        {"DICR", 0x1F8010F4, 0, 4, -1, true},
        {"beyond KSEG1", 0xC0000000, 0, 4, 5, false},
        {"expansion region", 0x1F000000, 0, 4, 5, false},
        {"past the I/O block", 0x1F804000, 0, 4, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        g_io.addresses.clear();
        EXPECT_EQ(render_pass_store_to(&t, c.address, c.value, c.width), c.cls);
        EXPECT_EQ(g_io.addresses.size(), c.io ? 1u : 0u);
        // Strips the segment bits, so 0xBF8010C0 becomes 0x1F8010C0. The address itself is tested
        // too, because 0xC0000000 would strip to 0 and look like RAM. Only registers inside the
        // I/O block are put to the class function.
        const uint32_t phys = c.address & 0x1FFFFFFF;
        if (c.address <= 0xBFFFFFFF && phys >= 0x1F801000 && phys <= 0x1F803FFF) {
            EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.width), c.cls);
        }
    }
    EXPECT_EQ(std::vector<uint8_t>(ram.size(), 0), ram);   // nothing dropped reached RAM

    // Little-endian: the low byte 0x44 goes to the lowest address.
    EXPECT_EQ(render_pass_store_to(&t, 0x80001000, 0x11223344, 4), -1);
    EXPECT_EQ(ram[0x1000], 0x44);
    EXPECT_EQ(ram[0x1003], 0x11);
    // Physical 0x201002 wraps at 2 MiB to 0x1002.
    EXPECT_EQ(render_pass_store_to(&t, 0xA0201002, 0xBEEF, 2), -1);   // a mirror of RAM
    EXPECT_EQ(ram[0x1002], 0xEF);
    EXPECT_EQ(render_pass_store_to(&t, 0x1F8003FF, 0xAB, 1), -1);
    EXPECT_EQ(scratch[0x3FF], 0xAB);
    // With the isolate flag set the store still reports -1, yet RAM keeps its value.
    const PsxRenderPassStoreTarget isolated{ram.data(), 0x200000, scratch.data(), 1024, 1, io_write};
    EXPECT_EQ(render_pass_store_to(&isolated, 0x80002000, 1, 4), -1);
    EXPECT_EQ(ram[0x2000], 0);
}

//---- VRAM journal ------------------------------------------------------------------------------------
TEST(RenderPassJournal, SixtyFourthEntryCoversVramAndRollbackRestoresEveryTexel)
{
    const int32_t W = 1024, H = 512;
    std::vector<uint16_t> vram(W * H), before;
    // A varied pattern, since equal texels would hide a restore to the wrong place.
    for (size_t i = 0; i < vram.size(); i++) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    before = vram;
    RenderPassJournal j{};
    int32_t x = 0, y = 0, w = 0, h = 0;
    for (int32_t i = 0; i < 64; i++) {
        // Each 4 x 4 rectangle lies right of the 512-wide pass area and overlaps the previous one
        // by 3 x 3. A later entry therefore saves texels already drawn on, and only undoing the
        // newest first brings back the original.
        x = 600 + i;
        y = i;
        w = 4;
        h = 4;
        ASSERT_EQ(render_pass_vram_policy(&j, 0, 0, 512, 512, W, H, 1, &x, &y, &w, &h), 1) << i;
        // The policy call may change the rectangle in place, so its result is what gets saved and
        // drawn.
        ASSERT_EQ(render_pass_journal_add(&j, vram.data(), W, x, y, w, h), i);
        for (int32_t r = 0; r < h; r++)
            for (int32_t c = 0; c < w; c++) vram[(y + r) * W + x + c] ^= 0xFFFF;   // the pass draws there
    }
    EXPECT_EQ(j.width[63], W);
    EXPECT_EQ(j.height[63], H);
    x = 900, y = 400, w = 50, h = 50;
    // None of the small rectangles reaches (900, 400); the full-size last entry covers it.
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 512, 512, W, H, 1, &x, &y, &w, &h), 0);   // already saved
    render_pass_journal_rollback(&j, vram.data(), W);
    EXPECT_EQ(j.count, 0);
    EXPECT_TRUE(vram == before);
    render_pass_journal_free(&j);
    EXPECT_EQ(j.texels[0], nullptr);
}

TEST(RenderPassJournal, PolicyClipsAndRefuses)
{
    // Answer 0 means nothing to save, 1 save first, 2 outside the pass with journaling not
    // allowed.
    RenderPassJournal j{};
    const struct {
        const char* why;
        int32_t x, y, w, h, allowed, answer, cx, cy, cw, ch;
    } cases[] = {
        {"inside the pass", 10, 10, 20, 20, 1, 0, 10, 10, 20, 20},
        {"empty", 10, 10, 0, 20, 1, 0, 10, 10, 0, 20},
        {"negative x clipped", -8, 600, 16, 16, 1, 0, 0, 600, 8, 16},   // clipped to nothing below 512
        {"right edge clipped", 1020, 300, 16, 4, 1, 1, 1020, 300, 4, 4},
        {"journaling not allowed", 600, 0, 8, 8, 0, 2, 600, 0, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t x = c.x, y = c.y, w = c.w, h = c.h;
        EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 512, 256, 1024, 512, c.allowed, &x, &y, &w, &h), c.answer);
        // Leaves out the empty rectangle, whose only check is the answer.
        if (c.answer != 0 || c.w > 0) {
            EXPECT_EQ(x, c.cx);
            EXPECT_EQ(w, c.cw);
        }
    }
    std::vector<uint16_t> vram(1024 * 512);
    // An empty rectangle and a missing journal are both refused with -1.
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 0, 0, 0, 4), -1);
    EXPECT_EQ(render_pass_journal_add(nullptr, vram.data(), 1024, 0, 0, 4, 4), -1);
}

}  // namespace
