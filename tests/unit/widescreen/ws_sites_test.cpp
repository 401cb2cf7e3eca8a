// The guest site tables: address aliases, caps and their messages, record
// rows that stop matching once the guest rewrites the instruction, the SXY
// rows, the clamped switches, the refusals of the plug-in setters, and the
// automatic screen-cull detection with its window and cache.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "psx_code_guards.h"
#include "psx_memory.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

class WsSites : public WsTest {};

// The three constants are physical address 0x100200 seen through three MIPS segments. They differ
// in the top three bits alone, so a table that compared raw addresses would see three separate
// sites.
constexpr uint32_t KSEG0 = 0x80100200, KUSEG = 0x00100200, KSEG1 = 0xA0100200;

TEST_F(WsSites, SegmentAliasesAreOneSite)
{
    const uint32_t both[] = {KSEG0, KUSEG};
    // Two spellings go in and the setter reports one row, so its return value counts distinct
    // stored sites, not inputs.
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(both, 2), 1);
    const uint32_t keep[] = {KUSEG}, expected[] = {SLTI(2, 4, 160)}, result[] = {7};
    gpu_ws_set_cull_keep_sites(keep, expected, result, 1);
    for (uint32_t pc : {KSEG0, KUSEG, KSEG1}) {
        EXPECT_EQ(psx_ws_is_cull_screen_x_site(pc), 1) << std::hex << pc;
        EXPECT_EQ(psx_ws_is_cull_screen_x_site(pc + 4), 0) << std::hex << pc;
    }
    // Every sorted set answers through its own predicate.
    const uint32_t one[] = {KSEG0};
    // The same one-entry list is stored under KSEG0 in each of these tables and asked for below
    // through KUSEG, so every predicate has to reduce the address itself.
    gpu_ws_set_explicit_cull_sites(one, 1, one, 1, one, 1);
    gpu_ws_set_branch_cull_sites(one, 1, one, 1, one, 1);
    gpu_ws_set_depth_cull_sites(one, 1);
    gpu_ws_set_vxrange_cull_sites(one, 1);
    for (auto* pred : {psx_ws_is_cull_bias_site, psx_ws_is_cull_slti_site, psx_ws_is_cull_range_site,
                       psx_ws_is_cull_bltz_site, psx_ws_is_cull_bgez_site, psx_ws_is_cull_branch_keep_site,
                       psx_ws_is_cull_depth_site, psx_ws_is_cull_vxrange_site}) {
        EXPECT_EQ(pred(KUSEG), 1);
        EXPECT_EQ(pred(KUSEG + 8), 0);
    }
    // This is a flag, not a count: many tables are filled at this point and it still reads 1.
    EXPECT_EQ(g_psx_ws_interp_sites, 1u);
}

TEST_F(WsSites, InterpreterGateFollowsTheTables)
{
    EXPECT_EQ(g_psx_ws_interp_sites, 0u);
    const uint32_t one[] = {KSEG0};
    gpu_ws_set_depth_cull_sites(one, 1);
    EXPECT_EQ(g_psx_ws_interp_sites, 1u);
    // An empty list clears its table, and the setter works the flag out again. A flag that was
    // only ever raised would stay at 1 here.
    gpu_ws_set_depth_cull_sites(nullptr, 0);
    EXPECT_EQ(g_psx_ws_interp_sites, 0u);
    // The automatic hooks open the gate with no table filled, and closing them shuts it again
    // because the tables are still empty.
    gpu_ws_set_auto_hooks(1, 0);
    EXPECT_EQ(g_psx_ws_interp_sites, 1u);
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(g_psx_ws_interp_sites, 0u);
}

TEST_F(WsSites, ThreeHundredSitesKeepTheFirst256Sorted)
{
    std::vector<uint32_t> in;
    // The input runs downwards, from word 299 to word 0, so the cap and the sorting can be told
    // apart. Cutting before sorting keeps inputs 0 to 255, which are words 299 to 44. Sorting
    // first would keep words 0 to 255 and lose word 299.
    for (uint32_t i = 0; i < 300; i++) in.push_back(0x80100000u + 4 * (299 - i));
    StderrCapture cap;
    // Too long a list is cut, not refused: the return value is the number of rows kept, and the
    // message gives both numbers.
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(in.data(), 300), 256);
    EXPECT_NE(cap.take().find("[widescreen] screen_x_sites: 300 sites exceed the interpreter cap of 256"),
              std::string::npos);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80100000u + 4 * 299), 1);   // first input
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80100000u + 4 * 44), 1);    // 256th input
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80100000u + 4 * 43), 0);    // past the cap
}

TEST_F(WsSites, RewrittenInstructionNoLongerMatches)
{
    // 240 lines at 16:9 are about 427 pixels wide, 107 more than 320, which leaves a margin of 53
    // on each side.
    gpu_ws_configure(16, 9, 0, 0, 1);   // M 53: a keep row forces its result
    const uint32_t word = SLTI(2, 4, 160);
    const uint32_t addr[] = {KSEG0}, expected[] = {word}, result[] = {9};
    gpu_ws_set_cull_keep_sites(addr, expected, result, 1);
    // 77 is a value no forced result can have, so a row that fails to match can be seen to leave
    // the output alone.
    uint32_t out = 77;
    EXPECT_EQ(psx_ws_cull_keep_site(KSEG0, word, 0, &out), 1);
    EXPECT_EQ(out, 1u);   // any non-zero forced result is 1
    out = 77;
    // One step in the immediate, 161 for 160, makes the word differ from the stored one. The
    // address still matches, but the row no longer speaks for the instruction there.
    EXPECT_EQ(psx_ws_cull_keep_site(KSEG0, SLTI(2, 4, 161), 0, &out), 0);
    EXPECT_EQ(out, 77u);

    const uint32_t mask[] = {0x8000};
    ASSERT_EQ(gpu_ws_set_masked_reject_sites(addr, expected, mask, 1), 1);
    EXPECT_EQ(psx_ws_masked_reject_site(KSEG0, word, 0x8000, 0), 1);
    // Adding 1 changes the low bit of the immediate. The row is passed over, although the tested
    // value still has the mask bit set.
    EXPECT_EQ(psx_ws_masked_reject_site(KSEG0, word + 1, 0x8000, 0), 0);   // the guest's own decision
}

TEST_F(WsSites, MaskedRejectRefusesTooManyRowsAndKeepsTheTable)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    const uint32_t word = 0x14400003;
    const uint32_t addr[] = {KSEG0}, expected[] = {word}, mask[] = {1};
    ASSERT_EQ(gpu_ws_set_masked_reject_sites(addr, expected, mask, 1), 1);
    // The refused rows sit at another address than the stored one. If the setter cleared or partly
    // filled the table before it refused, the last check of this test would lose its row.
    std::vector<uint32_t> many(257, KSEG0 + 64);
    StderrCapture cap;
    // This list is refused whole and returns 0, unlike the screen-x list, which is cut to its
    // first 256 entries.
    EXPECT_EQ(gpu_ws_set_masked_reject_sites(many.data(), many.data(), many.data(), 257), 0);
    const std::string err = cap.take();
    EXPECT_NE(err.find("gpu_ws_set_masked_reject_sites"), std::string::npos);
    EXPECT_NE(err.find("257"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(psx_ws_masked_reject_site(KSEG0, word, 1, 0), 1);   // the previous row still answers
}

TEST_F(WsSites, NclipSettersRefuseBadRowsAndKeepTheTable)
{
    const uint32_t bltz = BLTZ(2, 4), addr[] = {KSEG0};
    const uint32_t words[] = {bltz};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(addr, words, 1), 1);
    // The lookup writes this only as a flag of the row, so -1 shows whether it was written at all.
    int32_t previous = -1;
    EXPECT_EQ(ws_nclip_row(KUSEG, bltz, &previous), 1);
    EXPECT_EQ(previous, 0);

    // ADDIU is no branch, so the word itself is the reason for the refusal while the address is a
    // good one.
    const uint32_t addi[] = {ADDIU(2, 0, 1)};
    StderrCapture cap;
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(addr, addi, 1), 0);
    const uint32_t beq_blez_rt[] = {I(6, 2, 3, 4)};   // BLEZ with rt not 0
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(addr, beq_blez_rt, 1), 0);
    // Here the word is a valid BLEZ and the address is at fault: an instruction cannot start at an
    // address that is not a multiple of 4.
    const uint32_t odd[] = {KSEG0 + 2}, blez[] = {I(6, 2, 0, 4)};
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(odd, blez, 1), 0);
    // The previous flag can only be set on a row already in the table, and nothing was stored at
    // KSEG0 + 4.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(KSEG0 + 4, bltz), 0);
    const std::string err = cap.take();
    // Four refused calls give four lines, one message each.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4);
    EXPECT_NE(err.find("psx_mod_set_native_wide_nclip_zero_sites"), std::string::npos);
    EXPECT_EQ(ws_nclip_row(KUSEG, bltz, &previous), 1);   // still stored

    // The same call succeeds for a stored row, named here by its KSEG1 alias, and turns its flag
    // from 0 to 1 without adding a row.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(KSEG1, bltz), 1);
    EXPECT_EQ(ws_nclip_row(KUSEG, bltz, &previous), 1);
    EXPECT_EQ(previous, 1);
}

TEST_F(WsSites, SxyRowsSkipOtherKindsAndStopAt64)
{
    // Each row owns four consecutive entries in folds, fexp and regs, at 4 * row + c, and a single
    // entry in cons and cexp.
    std::vector<uint32_t> kinds, folds(4 * 70), fexp(4 * 70), regs(4 * 70), cons(70), cexp(70);
    for (uint32_t i = 0; i < 70; i++) {
        // Rows 0 and 1 get kinds that are skipped, so the first row to be stored is row 2.
        kinds.push_back(i == 0 ? 2 : (i == 1 ? 5 : 3));
        for (uint32_t c = 0; c < 4; c++) {
            folds[4 * i + c] = 0x80120000 + 0x100 * i + 4 * c;
            fexp[4 * i + c] = R(0x24, 8 + c, 2, 3);
            regs[4 * i + c] = 40 + c;   // reduced to 5 bits
        }
        cons[i] = 0x80120000 + 0x100 * i + 0x40;
        cexp[i] = 0x1000FFFF;
    }
    gpu_ws_set_sxy_cull_sites(kinds.data(), folds.data(), fexp.data(), regs.data(), cons.data(), cexp.data(), 70);
    // The limit counts rows examined, not rows stored. The two skipped rows use up places, and
    // rows 64 and 65 do not move up to fill them.
    EXPECT_EQ(g_psx_ws_sxy_cull_n, 62);   // 64 examined, two skipped

    // Row 2 (the first stored): its chain is in RAM, so its second fold matches.
    for (uint32_t c = 0; c < 3; c++) poke32(folds[8 + c], fexp[8 + c]);
    // The consumer has to be in RAM as well, since the lookup reads the chain back through the
    // reader and compares it with the expected words.
    poke32(cons[2], cexp[2]);
    auto read = [](uint32_t phys) {
        uint32_t w;
        std::memcpy(&w, g_psx_ram + (phys & 0x1FFFFC), 4);
        return w;
    };
    uint32_t (*reader)(uint32_t) = read;
    // Entry 9 is row 2, fold 1. Its register was given as 41, and the low 5 bits of 41 are 9.
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(folds[9], fexp[9], reader), 41u - 32u);
    poke32(cons[2], 0);   // the consumer was rewritten: no match
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(folds[9], fexp[9], reader), 0u);
    // A row past the 64 examined is not stored.
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(folds[4 * 65], fexp[4 * 65], reader), 0u);
}

TEST_F(WsSites, ClampedSwitchesAndShortLists)
{
    // A width of 0 stands for the default of 320.
    gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
    gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 256);
    EXPECT_EQ(psx_ws_clip_edge_width(), 256);
    // Guard values are clamped to 0..256: -5 becomes 0, 300 becomes 256 and 12 is kept.
    const struct { int32_t in, out; } guards[] = {{-5, 0}, {300, 256}, {12, 12}};
    for (const auto& g : guards) {
        gpu_ws_set_cull_guard_pixels(g.in);
        gpu_ws_set_activation_guard_pixels(g.in);
        EXPECT_EQ(ws_cull_guard_pixels, g.out);
        EXPECT_EQ(ws_activation_guard_pixels, g.out);
    }
    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 20; i++) many.push_back(0x80130000 + 4 * i);
    psx_ws_set_backdrop_sites(many.data(), 20);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x00130000 + 4 * 15), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80130000 + 4 * 16), 0);   // past the 16
    gpu_ws_set_local_viewport_width_sites(many.data(), 3);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x80130008), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x8013000C), 0);
}

// A function at `base` with a width compare and, when asked, a height compare.
static void cull_function(uint32_t base, bool height)
{
    // Clearing 64 words first keeps a compare left by an earlier test from completing the width
    // and height pair. Both compares, at words 4 and 16, lie inside the cleared part.
    for (uint32_t i = 0; i < 64; i++) poke32(base + 4 * i, 0);
    poke32(base + 0x10, SLTI(2, 4, 320));
    if (height) poke32(base + 0x40, SLTIU(2, 5, 240));
}

TEST_F(WsSites, AutomaticDetectionNeedsWidthAndHeight)
{
    const uint32_t w[] = {320}, h[] = {240};
    gpu_ws_set_cull_imms(w, 1, h, 1);
    // Two width compares do not make a pair, whatever their number.
    const uint32_t words_w[] = {SLTI(2, 4, 320), SLTIU(2, 4, 320)};
    EXPECT_EQ(psx_ws_func_has_screen_cull(words_w, 2), 0);
    const uint32_t words_wh[] = {SLTI(2, 4, 320), ADDIU(2, 4, 240), SLTIU(2, 4, 240)};
    EXPECT_EQ(psx_ws_func_has_screen_cull(words_wh, 2), 0);   // the ADDIU is no compare
    EXPECT_EQ(psx_ws_func_has_screen_cull(words_wh, 3), 1);

    const uint32_t base = 0x80140000;
    cull_function(base, false);
    // The verdict is taken before the second function is written.
    EXPECT_EQ(ws_cull_site(base + 0x10), 0);
    cull_function(base + 0x1000, true);
    EXPECT_EQ(ws_cull_site(base + 0x1010), 1);
    // The verdict is cached per word: a rewritten site is looked at again.
    poke32(base + 0x1040, 0);
    EXPECT_EQ(ws_cull_site(base + 0x1010), 1);   // same word at the PC, same generation: cached
    // The word at the PC is unchanged, so only the new code generation makes the cached verdict
    // stale. The scan then runs again and misses the height compare.
    ++g_dirty_ram_code_gen;
    EXPECT_EQ(ws_cull_site(base + 0x1010), 0);
}

TEST_F(WsSites, AutomaticDetectionOutsideRamFindsNothing)
{
    const uint32_t w[] = {320}, h[] = {240};
    gpu_ws_set_cull_imms(w, 1, h, 1);
    // These are the BIOS ROM through two segments, the scratchpad, and an address 6 MB up, past
    // the 2 MB of main RAM.
    for (uint32_t pc : {0xBFC00100u, 0x9FC00200u, 0x1F800010u, 0x80600000u}) EXPECT_EQ(ws_cull_site(pc), 0) << std::hex << pc;
    // Low in RAM the window starts at address 0.
    cull_function(0x80000000, true);
    EXPECT_EQ(ws_cull_site(0x80000010), 1);

    // The pattern is a left and right edge test on one pair of registers: r4 + r5 below zero
    // branches away, then r4 - r5 is compared with the width 320. The BLTZ is word 1 and the
    // compare word 4, so a length of 5 is the shortest that holds both.
    const uint32_t low[] = {ADDU(3, 4, 5), BLTZ(3, 8), 0u, SUBU(6, 4, 5), SLTI(2, 6, 320)};
    EXPECT_EQ(psx_ws_cull_bltz_at(low, 5, 1), 1);
    EXPECT_EQ(psx_ws_cull_bltz_at(low, 4, 1), 0);   // the compare is past the window
    EXPECT_EQ(psx_ws_cull_bltz_at(low, 5, 0), 0);   // no BLTZ there
    // The index is past the five words given, so it must be refused before the array is read.
    EXPECT_EQ(psx_ws_cull_bltz_at(low, 5, 9), 0);
}

}  // namespace
