// The interpreter's widescreen and backdrop hooks against controllable
// answers (ws_answers.h): nothing is asked while the gate is 0, unconfigured
// code runs plainly with it set, the site rows apply in their order, the
// automatic cull and backdrop recognisers cache per PC, code generation and
// word, the backdrop step replaces its instruction, a replaced load is what
// the load delay holds, and the straight-line runner applies the same hooks.
#include <functional>
#include <vector>

#include "../interp/interp_support.h"
#include "core/dirty_ram_interp_internal.h"
#include "psx_code_guards.h"
#include "psx_ws_sites.h"
#include "ws_answers.h"

using namespace interp_test;
using namespace ws_fake;

namespace {

// Shared by the fixture and the free functions below. SetUp resets it, and several tests call
// SetUp again in mid-test to return to the same start.
CPUState g_ctx;
constexpr uint32_t ZERO = 0, T0 = 8, T1 = 9, T2 = 10, T3 = 11, S0 = 16, S4 = 20, S7 = 23;
constexpr uint32_t PC = 0x80100100;              // RAM well inside the first 2 MiB, above the kernel
constexpr uint32_t DATA = 0x80180000;
// A MIPS branch offset counts words from the delay slot, so 0x80100100 + 4 + 0x40 gives
// 0x80100144. A branch that is not taken continues after its delay slot, at 0x80100108. The two
// never coincide, so the continuation alone tells which way a branch went.
constexpr uint32_t TAKEN = PC + 4 + (0x10 << 2);  // target of the branches below (offset 0x10)
constexpr uint32_t NOT_TAKEN = PC + 8;
// T0 is -10 as a signed value and huge as an unsigned one, so SLT against 25 gives 1 and SLTU
// gives 0. T1 and T2 share one set bit (0x19 & 0x34 is 0x10), which keeps the plain AND result
// nonzero.
constexpr uint32_t T0_VALUE = 0xFFFFFFF6, T1_VALUE = 25, T2_VALUE = 0x00120034;
constexpr uint32_t DATA_WORD = 0x0040FFF0;        // LW value; its low half is LH 0xFFFFFFF0, LHU 0xFFF0

// These are function codes for R(), while the _OP constants below are primary opcodes for I(). The
// numbers overlap: 35 is SUBU as a function and LW as an opcode, 37 is OR and LHU. Passing one to
// the wrong builder yields a different valid instruction, not an error.
constexpr uint32_t SLL = 0, ADD = 32, SUBF = 34, SUBUF = 35, ANDF = 36, ORF = 37, SLTF = 42, SLTUF = 43;
constexpr uint32_t ADDI_OP = 8, ADDIU_OP = 9, SLTI_OP = 10, SLTIU_OP = 11, ORI_OP = 13, LUI_OP = 15;
constexpr uint32_t LH_OP = 33, LW_OP = 35, LHU_OP = 37, SH_OP = 41;
// Opcode 1 keeps its condition in the rt field: 0 and 1 here, 16 and 17 for the linking forms.
// These builders fix the offset at 0x10 so that they share TAKEN; BEQ takes its offset from the
// caller, which must pass 0x10 to match.
constexpr uint32_t BLTZ(uint32_t rs) { return I(1, rs, 0, 0x10); }
constexpr uint32_t BGEZ(uint32_t rs) { return I(1, rs, 1, 0x10); }
constexpr uint32_t BLTZAL(uint32_t rs) { return I(1, rs, 16, 0x10); }
constexpr uint32_t BGEZAL(uint32_t rs) { return I(1, rs, 17, 0x10); }
constexpr uint32_t BNE(uint32_t rs, uint32_t rt) { return I(5, rs, rt, 0x10); }
constexpr uint32_t BLEZ(uint32_t rs) { return I(6, rs, 0, 0x10); }
constexpr uint32_t BGTZ(uint32_t rs) { return I(7, rs, 0, 0x10); }

// Where a row's result is read: a register, the continuation of a branch, or
// the halfword an SH stored at DATA + 8.
constexpr uint32_t BRANCH = 100, MEM16 = 101;

// Each test starts with the gate open and known registers and data. Any global a test changes that
// could affect a later one has to be restored in SetUp, which must also stay repeatable because
// the table tests call it once per row.
class InterpWs : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp_machine_reset(&g_ctx);
        ws_fake::reset();
        psx_ws_interp_sites_set(1);
        g_ws_bd_from_interp = 0;
        g_ws_backdrop_lo = g_ws_backdrop_hi = 0;
        g_psx_ws_sxy_cull_n = 0;
        // The counter is advanced, not set to a fixed value, because verdicts are keyed by it. Two
        // neighbouring SLTI auto-cull rows below run the same word at the same PC with opposite
        // answers; without a new generation the second could be served the verdict of the first.
        ++g_dirty_ram_code_gen;   // no recogniser verdict of an earlier test matches
        g_ctx.gpr[T0] = T0_VALUE;
        g_ctx.gpr[T1] = T1_VALUE;
        g_ctx.gpr[T2] = T2_VALUE;
        g_ctx.gpr[S0] = DATA;
        core_poke(DATA & 0x1FFFFFFF, DATA_WORD);
        // Clears the halfword the SH rows read back, so a store that did not happen cannot pass on
        // the value left by an earlier row.
        core_poke((DATA & 0x1FFFFFFF) + 8, 0);
    }
    // Closes the gate again so that tests outside this fixture do not run with the hooks enabled.
    void TearDown() override { psx_ws_interp_sites_set(0); }
};

// Executes the word at pc (written to RAM, followed by a NOP delay slot) and
// returns the value the row looks at.
uint32_t exec_at(uint32_t pc, uint32_t word, uint32_t where)
{
    // The word has to be in RAM, not just passed to the interpreter, because the recognisers are
    // handed a window of the surrounding code. The NOP gives branches a harmless delay slot.
    poke_words(pc & 0x1FFFFFFF, {word, NOP});
    uint32_t next = 0;
    const int r = exec_one_fetched(&g_ctx, pc, fetch_word(pc), &next);
    // Result 1 means the step has set g_ctx.pc itself, which a branch does even when it is not
    // taken: NOT_TAKEN is also read from there. 0xDEAD equals neither continuation, so a word that
    // did not execute as a branch fails whichever way the row expected.
    if (where == BRANCH) return r == 1 ? g_ctx.pc : 0xDEAD;
    if (where == MEM16) return core_peek((DATA & 0x1FFFFFFF) + 8) & 0xFFFF;
    return g_ctx.gpr[where];
}

struct PlainCase {
    const char* why;
    uint32_t word;
    // A register number from 0 to 31, or one of the markers 100 and 101, which lie outside that
    // range so that exec_at can tell them apart.
    uint32_t where;
    uint32_t expect;
};

// One of each instruction the hooks touch, with its plain MIPS result.
const std::vector<PlainCase>& plain_cases()
{
    // The expected values hold only for the registers and memory that SetUp loads. For example
    // SLTIU compares 0xFFFFFFF6 with 320 unsigned and gives 0, while SLTI compares -10 with 0 and
    // gives 1.
    static const std::vector<PlainCase> cases = {
        {"BLTZ negative", BLTZ(T0), BRANCH, TAKEN},
        {"BLTZ positive", BLTZ(T1), BRANCH, NOT_TAKEN},
        {"BGEZ positive", BGEZ(T1), BRANCH, TAKEN},
        {"BLTZAL negative", BLTZAL(T0), BRANCH, TAKEN},
        {"BGEZAL negative", BGEZAL(T0), BRANCH, NOT_TAKEN},
        {"BEQ equal", BEQ(T0, T0, 0x10), BRANCH, TAKEN},
        {"BNE different", BNE(T0, T1), BRANCH, TAKEN},
        {"BLEZ negative", BLEZ(T0), BRANCH, TAKEN},
        {"BGTZ negative", BGTZ(T0), BRANCH, NOT_TAKEN},
        {"ADDI", I(ADDI_OP, T1, T3, 5), T3, 30},
        {"ADDIU from $zero", ADDIU(T3, ZERO, 160), T3, 160},
        {"SLTI", I(SLTI_OP, T0, T3, 0), T3, 1},
        {"SLTIU", I(SLTIU_OP, T0, T3, 320), T3, 0},
        {"ORI from $zero", I(ORI_OP, ZERO, T3, 200), T3, 200},
        {"LUI", I(LUI_OP, 0, T3, 0x12), T3, 0x120000},
        {"ADDU", ADDU(T3, T0, T1), T3, T0_VALUE + T1_VALUE},
        {"OR", R(ORF, T0, T1, T3), T3, T0_VALUE | T1_VALUE},
        {"SUB from $zero", R(SUBF, ZERO, T1, T3), T3, 0u - T1_VALUE},
        {"SUBU from $zero", R(SUBUF, ZERO, T1, T3), T3, 0u - T1_VALUE},
        {"AND", R(ANDF, T1, T2, T3), T3, T1_VALUE & T2_VALUE},
        {"SLT", R(SLTF, T0, T1, T3), T3, 1},
        {"SLTU", R(SLTUF, T0, T1, T3), T3, 0},
        {"LW", LW(T3, S0, 0), T3, DATA_WORD},
        {"LH", I(LH_OP, S0, T3, 0), T3, 0xFFFFFFF0},
        {"LHU", I(LHU_OP, S0, T3, 0), T3, 0xFFF0},
        {"SH", I(SH_OP, S0, T0, 8), MEM16, T0_VALUE & 0xFFFF},
    };
    return cases;
}

// Runs every row at the one address PC, so a caller that wants a site to apply to all of them
// configures just that address. The caller chooses the state of the gate.
void expect_plain_results()
{
    for (const PlainCase& c : plain_cases()) {
        SCOPED_TRACE(c.why);
        const uint32_t t0 = g_ctx.gpr[T0], t1 = g_ctx.gpr[T1], t2 = g_ctx.gpr[T2], s0 = g_ctx.gpr[S0];
        EXPECT_EQ(exec_at(PC, c.word, c.where), c.expect);
        // Restores the source registers, so that a row which wrongly writes one of them does not
        // spoil the rows after it. T3 is cleared because neighbouring rows can expect equal
        // results: SUB and SUBU from $zero both give -25, and a SUBU that wrote nothing would
        // otherwise pass on the value SUB left.
        g_ctx.gpr[T0] = t0, g_ctx.gpr[T1] = t1, g_ctx.gpr[T2] = t2, g_ctx.gpr[S0] = s0;
        g_ctx.gpr[T3] = 0;
    }
}

TEST_F(InterpWs, GateOffAsksNothing)
{
    // Every question would change every result, but the gate is closed.
    psx_ws_interp_sites_set(0);
    // Plain results alone would not prove the point, since a question could be asked and its
    // answer dropped. The call count at the end closes that gap.
    g_ws.sites[PC] = ALL_SITES;
    g_ws.auto_cull = g_ws.backdrop_preload = 1;
    g_ws.cull_bltz = g_ws.cull_bltz_hi = g_ws.cull_bgez = 1;
    g_ws.has_screen_cull = g_ws.bltz_at = g_ws.cull_site = 1;
    g_ws.x_margin = g_ws.activation_margin = g_ws.clip_edge_width = 8;
    g_ws.bd_kind = 2;
    g_ws.sxy_reg = T1;
    g_psx_ws_sxy_cull_n = 1;
    expect_plain_results();
    EXPECT_EQ(total_calls(), 0);
}

TEST_F(InterpWs, UnconfiguredCodeRunsPlainlyWithTheGateSet)
{
    // No site, automatic cull recognition and backdrop preload off: the
    // questions are asked, and every answer leaves the plain result.
    expect_plain_results();
    EXPECT_GT(calls("is_cull_bltz_site"), 0);
    EXPECT_GT(calls("auto_cull_on"), 0);
    // The zero counts show that the questions are nested. With automatic recognition off the
    // function is not scanned for a cull, with preload off no backdrop kind is looked up, and the
    // widened decision is not computed until something has claimed the branch.
    EXPECT_EQ(calls("func_has_screen_cull"), 0);
    EXPECT_EQ(calls("backdrop_kind_at"), 0);
    EXPECT_EQ(calls("cull_bltz"), 0);
}

TEST_F(InterpWs, BranchKeepBeqIsNotTakenWhileTheMarginIsAboveZero)
{
    g_ws.sites[PC] = BRANCH_KEEP;
    g_ws.x_margin = 1;
    EXPECT_EQ(exec_at(PC, BEQ(T0, T0, 0x10), BRANCH), NOT_TAKEN);
    // The word and the PC stay the same while only the margin changes, so the margin must be read
    // on each execution and may not be folded into the decoded or cached state.
    g_ws.x_margin = 0;
    EXPECT_EQ(exec_at(PC, BEQ(T0, T0, 0x10), BRANCH), TAKEN);
    // Different operands are never taken.
    g_ws.x_margin = 1;
    EXPECT_EQ(exec_at(PC, BEQ(T0, T1, 0x10), BRANCH), NOT_TAKEN);
}

TEST_F(InterpWs, AddiuFromZeroAtASignedXBoundSiteYieldsTheWidenedBound)
{
    g_ws.sites[PC] = SIGNED_X_BOUND;
    const uint32_t w = ADDIU(T3, ZERO, 160);
    EXPECT_EQ(exec_at(PC, w, T3), screen_x_bound(160));
    // The hook receives the full virtual PC, not the physical address, together with the
    // instruction word. Site tables keyed by PC depend on that form.
    EXPECT_EQ(last("is_signed_x_bound_site"), (std::vector<uint32_t>{PC, w}));
    // Another source register is plain arithmetic, even at the site.
    EXPECT_EQ(exec_at(PC, ADDIU(T3, T1, 160), T3), T1_VALUE + 160);
}

TEST_F(InterpWs, OpeningTheGateRedecodesWordsAlreadyRun)
{
    // The same word at the same PC, first run with the gate closed (decoded to
    // its plain operation), then with it open: the site must be asked.
    g_ws.sites[PC] = SIGNED_X_BOUND;
    const uint32_t w = ADDIU(T3, ZERO, 160);
    psx_ws_interp_sites_set(0);
    EXPECT_EQ(exec_at(PC, w, T3), 160u);
    psx_ws_interp_sites_set(1);
    EXPECT_EQ(exec_at(PC, w, T3), screen_x_bound(160));
    // Closing the gate has to work in the same way: the operation decoded while it was open must
    // not go on asking the site. As exec_at writes back an identical word, comparing words cannot
    // reveal the change.
    psx_ws_interp_sites_set(0);
    EXPECT_EQ(exec_at(PC, w, T3), 160u);
}

struct SiteRow {
    const char* why;
    uint32_t sites;                       // site kinds of PC
    // Runs after SetUp has reset the answers and the row's sites are in place, so it states just
    // what differs from the defaults.
    std::function<void()> answers;        // further answers
    uint32_t word;
    uint32_t where;
    uint32_t expect;
};

TEST_F(InterpWs, SiteRowsApplyInTheirOrder)
{
    const auto none = [] {};
    // Where a row combines site kinds, their results differ, so the expected value names the
    // winner. The numeric ones use T1 = 25: bias-lower gives 25 + 5 - 7 = 23 and bias 25 + 5 + 7 =
    // 37; range compares 25 with 10 + 2 * 10 = 30 and gives 1 where the plain result is 0; negsub
    // gives 0 - 4 - 25 = -29. Masked reject turns a taken BLTZ into not taken and an untaken BNE
    // into taken, and NCLIP after it turns the BGEZ back to taken.
    const std::vector<SiteRow> rows = {
        {"BLTZ cull-bltz site: widened decision", CULL_BLTZ, [] { g_ws.cull_bltz = 1; }, BLTZ(T1), BRANCH, TAKEN},
        {"BLTZ cull-bltz wins over screen-x", CULL_BLTZ | SCREEN_X, [] { g_ws.cull_bltz_hi = 1; }, BLTZ(T0),
         BRANCH, NOT_TAKEN},
        {"BLTZ screen-x site", SCREEN_X, [] { g_ws.cull_bltz_hi = 1; }, BLTZ(T1), BRANCH, TAKEN},
        {"BLTZ configured site wins over auto-cull", SCREEN_X,
         [] { g_ws.auto_cull = g_ws.has_screen_cull = g_ws.bltz_at = g_ws.cull_bltz = 1; }, BLTZ(T0), BRANCH, NOT_TAKEN},
        {"BGEZ cull-bgez site", CULL_BGEZ, none, BGEZ(T1), BRANCH, NOT_TAKEN},
        {"BGEZAL branch-keep, margin 1: not taken", BRANCH_KEEP, [] { g_ws.x_margin = 1; }, BGEZAL(T1), BRANCH,
         NOT_TAKEN},
        {"BLTZAL branch-keep, margin 0: taken", BRANCH_KEEP, none, BLTZAL(T0), BRANCH, TAKEN},
        {"BLTZ masked reject", MASKED_REJECT, none, BLTZ(T0), BRANCH, NOT_TAKEN},
        {"BGEZ NCLIP after masked reject", MASKED_REJECT | NCLIP, none, BGEZ(T1), BRANCH, TAKEN},
        {"BNE branch-keep, margin 1", BRANCH_KEEP, [] { g_ws.x_margin = 1; }, BNE(T0, T1), BRANCH, NOT_TAKEN},
        {"BNE branch-keep, margin 0", BRANCH_KEEP, none, BNE(T0, T1), BRANCH, TAKEN},
        {"BNE masked reject", MASKED_REJECT, none, BNE(T0, T0), BRANCH, TAKEN},
        {"BLEZ true, branch-keep, margin 1", BRANCH_KEEP, [] { g_ws.x_margin = 1; }, BLEZ(T0), BRANCH, NOT_TAKEN},
        {"BGTZ false, NCLIP site", NCLIP, none, BGTZ(T0), BRANCH, TAKEN},
        {"ADDI angle wins over bias", ANGLE | BIAS, none, I(ADDI_OP, T1, T3, 5), T3, ANGLE_OUT},
        {"ADDI bias-lower wins over bias", BIAS | BIAS_LOWER, [] { g_ws.activation_margin = 7; },
         I(ADDI_OP, T1, T3, 5), T3, 23},
        {"ADDIU bias", BIAS, [] { g_ws.activation_margin = 7; }, ADDIU(T3, T1, 5), T3, 37},
        {"ADDIU angle wins over signed x-bound", ANGLE | SIGNED_X_BOUND, none, ADDIU(T3, ZERO, 160), T3, ANGLE_OUT},
        {"ADDI from $zero ignores signed x-bound", SIGNED_X_BOUND, none, I(ADDI_OP, ZERO, T3, 160), T3, 160},
        {"SLTI aspect cone first", ASPECT_CONE | CULL_KEEP | DEPTH, none, I(SLTI_OP, T0, T3, 0), T3, cone(1)},
        {"SLTI cull keep", CULL_KEEP | DEPTH, none, I(SLTI_OP, T0, T3, 0), T3, keep(1)},
        {"SLTI depth: signed compare with the bound", DEPTH, none, I(SLTI_OP, T1, T3, 10), T3, 1},
        {"SLTI imm 0 at a screen-x site", SCREEN_X | SLTI, [] { g_ws.cull_bltz_hi = 1; }, I(SLTI_OP, T1, T3, 0), T3, 1},
        {"SLTI imm not 0 at a screen-x site: slti site", SCREEN_X | SLTI, none, I(SLTI_OP, T1, T3, 320), T3,
         cull_slti(320)},
        {"SLTI slti-lower wins over slti", SLTI_LOWER | SLTI, none, I(SLTI_OP, T1, T3, 320), T3,
         slti_lower(I(SLTI_OP, T1, T3, 320))},
        {"SLTI auto-cull width site", 0, [] { g_ws.auto_cull = 1, g_ws.cull_w_imm = 320, g_ws.cull_site = 1; },
         I(SLTI_OP, T1, T3, 320), T3, cull_slti(320)},
        {"SLTI auto-cull, function without a cull", 0, [] { g_ws.auto_cull = 1, g_ws.cull_w_imm = 320; },
         I(SLTI_OP, T1, T3, 320), T3, 1},
        {"SLTIU cull keep", CULL_KEEP | DEPTH, none, I(SLTIU_OP, T1, T3, 10), T3, keep(0)},
        {"SLTIU depth", DEPTH, none, I(SLTIU_OP, T1, T3, 10), T3, 1},
        {"SLTIU depth: unsigned compare with the bound", DEPTH, none, I(SLTIU_OP, T0, T3, 10), T3, 0},
        {"SLTIU vxrange wins over range", VXRANGE | RANGE, none, I(SLTIU_OP, T1, T3, 10), T3, vxrange(10)},
        {"SLTIU range: twice the activation margin", RANGE, [] { g_ws.activation_margin = 10; },
         I(SLTIU_OP, T1, T3, 10), T3, 1},
        {"SLTIU screen-x", SCREEN_X, none, I(SLTIU_OP, T1, T3, 240), T3, cull_sltiu(240)},
        {"SLTIU auto-cull width site", 0, [] { g_ws.auto_cull = 1, g_ws.cull_w_imm = 240, g_ws.cull_site = 1; },
         I(SLTIU_OP, T1, T3, 240), T3, cull_sltiu(240)},
        {"ORI from $zero at a signed x-bound site", SIGNED_X_BOUND, none, I(ORI_OP, ZERO, T3, 200), T3,
         screen_x_bound(200)},
        {"ORI from another register stays plain", SIGNED_X_BOUND, none, I(ORI_OP, T1, T3, 0x100), T3, 0x119},
        {"LUI signed x-bound wins over screen-x", SIGNED_X_BOUND | SCREEN_X, none, I(LUI_OP, 0, T3, 0x12), T3,
         player_x_bound(0x120000)},
        {"LUI screen-x", SCREEN_X, none, I(LUI_OP, 0, T3, 0x12), T3, lui_hi(0x120000)},
        {"SUBU from $zero at a negsub site", NEGSUB, [] { g_ws.x_margin = 4; }, R(SUBUF, ZERO, T1, T3), T3,
         0u - 4 - T1_VALUE},
        {"SUB from another register stays plain", NEGSUB, [] { g_ws.x_margin = 4; }, R(SUBF, T2, T1, T3), T3,
         T2_VALUE - T1_VALUE},
        {"AND sxy fold, vertex in rs", SXY, [] { g_psx_ws_sxy_cull_n = 1, g_ws.sxy_reg = T1; }, R(ANDF, T1, T2, T3),
         T3, sxy_and(T2_VALUE, T1_VALUE)},
        {"AND sxy fold, vertex in rt", SXY, [] { g_psx_ws_sxy_cull_n = 1, g_ws.sxy_reg = T1; }, R(ANDF, T2, T1, T3),
         T3, sxy_and(T2_VALUE, T1_VALUE)},
        {"AND without configured sxy sites", SXY, [] { g_ws.sxy_reg = T1; }, R(ANDF, T1, T2, T3), T3,
         T1_VALUE & T2_VALUE},
        {"SLT scale wins over cone", CULL_SCALE | ASPECT_CONE, none, R(SLTF, T0, T1, T3), T3, SCALE_OUT},
        {"SLT cull keep", CULL_KEEP, none, R(SLTF, T0, T1, T3), T3, keep(1)},
        {"SLTU packed x wins over scale", PACKED_X | CULL_SCALE, none, R(SLTUF, T0, T1, T3), T3, PACKED_X_OUT},
        {"SLTU keep wins over screen-x", CULL_KEEP | SCREEN_X, none, R(SLTUF, T0, T1, T3), T3, keep(0)},
        {"SLTU screen-x band", SCREEN_X, none, R(SLTUF, T0, T1, T3), T3, sltu_band(T1_VALUE)},
        {"LW local viewport width first", LOCAL_VP_WIDTH | PLANE_NX | CLIP_EDGE_X_LOAD, none, LW(T3, S0, 0), T3,
         viewport_width(DATA_WORD)},
        {"LW plane nx", PLANE_NX | XCLIP_LOAD, none, LW(T3, S0, 0), T3, plane_nx(DATA_WORD)},
        {"LW xclip wins over clip edge", XCLIP_LOAD | CLIP_EDGE_X_LOAD, none, LW(T3, S0, 0), T3, xclip(DATA_WORD)},
        {"plain LW at a clip-edge site", CLIP_EDGE_X_LOAD, [] { g_ws.clip_edge_width = 320; }, LW(T3, S0, 0), T3,
         clip_edge(DATA_WORD, 320)},
        {"LH clip edge: the sign-extended half", CLIP_EDGE_X_LOAD, [] { g_ws.clip_edge_width = 320; },
         I(LH_OP, S0, T3, 0), T3, clip_edge(0xFFFFFFF0, 320)},
        {"LHU clip edge", CLIP_EDGE_X_LOAD, [] { g_ws.clip_edge_width = 320; }, I(LHU_OP, S0, T3, 0), T3,
         clip_edge(0xFFF0, 320)},
        {"LH ignores the LW-only sites", PLANE_NX | XCLIP_LOAD | LOCAL_VP_WIDTH, none, I(LH_OP, S0, T3, 0), T3,
         0xFFFFFFF0},
        {"SH at a backdrop site stores the widened x", BACKDROP, none, I(SH_OP, S0, T0, 8), MEM16,
         backdrop_x(static_cast<int16_t>(T0_VALUE))},
    };
    for (const SiteRow& row : rows) {
        SCOPED_TRACE(row.why);
        // Must come before the sites and answers are set, because it wipes both. It also starts a
        // new code generation, without which rows sharing a word would share cached verdicts.
        SetUp();
        g_ws.sites[PC] = row.sites;
        row.answers();
        EXPECT_EQ(exec_at(PC, row.word, row.where), row.expect);
    }
}

// The arguments the deciders see: the register value, the word and the
// decision so far.
TEST_F(InterpWs, BranchDecidersSeeTheRegisterWordAndDecision)
{
    g_ws.sites[PC] = BRANCH_KEEP;
    g_ws.x_margin = 1;
    EXPECT_EQ(exec_at(PC, BLEZ(T0), BRANCH), NOT_TAKEN);
    // BLEZ of -10 is true, yet the last argument is 0: branch-keep has already cancelled the
    // branch when the NCLIP question is asked. This fixes the order of the two hooks.
    EXPECT_EQ(last("nclip_branch"), (std::vector<uint32_t>{PC, BLEZ(T0), T0_VALUE, 0}));
    // BLTZAL r31: the link write does not change the value the deciders see.
    g_ws.sites.clear();
    // The link value 0x80100108 is negative as well, so the branch would be taken with either
    // value. Only the recorded argument shows that the register was read before the link was
    // written.
    g_ctx.gpr[PSX_REG_RA] = 0xFFFFFFF0;
    EXPECT_EQ(exec_at(PC, BLTZAL(PSX_REG_RA), BRANCH), TAKEN);
    EXPECT_EQ(last("masked_reject_site"), (std::vector<uint32_t>{PC, BLTZAL(PSX_REG_RA), 0xFFFFFFF0, 1}));
    EXPECT_EQ(g_ctx.gpr[PSX_REG_RA], PC + 8);
}

//---- automatic cull recogniser -------------------------------------------------------------------
TEST_F(InterpWs, AutoCullVerdictIsCachedPerPcGenerationAndWord)
{
    g_ws.auto_cull = g_ws.has_screen_cull = g_ws.bltz_at = 1;
    g_ws.cull_bltz = 0;   // the widened decision: not taken
    EXPECT_EQ(exec_at(PC, BLTZ(T0), BRANCH), NOT_TAKEN);
    EXPECT_EQ(calls("func_has_screen_cull"), 1);
    EXPECT_EQ(calls("cull_bltz_at"), 1);
    EXPECT_EQ(exec_at(PC, BLTZ(T0), BRANCH), NOT_TAKEN);
    EXPECT_EQ(calls("func_has_screen_cull"), 1) << "same PC, word and generation: cached";

    // Rewritten word at the cached PC: asked again, and the new verdict holds.
    g_ws.has_screen_cull = 0;
    // Setting bit 3 changes the offset from 0x10 to 0x18. T1 is positive, so the branch is not
    // taken whatever the offset; the call counts carry this check.
    EXPECT_EQ(exec_at(PC, BLTZ(T1) | 0x8, BRANCH), NOT_TAKEN);
    EXPECT_EQ(calls("func_has_screen_cull"), 2);
    EXPECT_EQ(calls("cull_bltz_at"), 1) << "no screen cull in the function: the branch is not asked about";
    // Going back to the first word asks a third time, because the rewritten word replaced its
    // verdict at this PC. The branch is now taken, as -10 demands, since the function no longer
    // reports a cull.
    EXPECT_EQ(exec_at(PC, BLTZ(T0), BRANCH), TAKEN);
    EXPECT_EQ(calls("func_has_screen_cull"), 3);

    // A code-generation bump makes the same word miss too.
    g_ws.has_screen_cull = 1;
    ++g_dirty_ram_code_gen;
    EXPECT_EQ(exec_at(PC, BLTZ(T0), BRANCH), NOT_TAKEN);
    EXPECT_EQ(calls("func_has_screen_cull"), 4);
    EXPECT_EQ(exec_at(PC, BLTZ(T0), BRANCH), NOT_TAKEN);
    EXPECT_EQ(calls("func_has_screen_cull"), 4);
}

TEST_F(InterpWs, AutoCullWindowIsBoundedByRam)
{
    g_ws.auto_cull = g_ws.has_screen_cull = 1;
    // The window reaches 512 bytes to each side and is clipped to RAM; index is the instruction's
    // word position in it. In the middle that is 1024 / 4 = 256 words with index 128. At physical
    // 0x100 the start is clipped to 0, leaving 768 / 4 = 192 words and index 64. Outside RAM the
    // count is 0 while the index is still 128, so the index may not be used without checking the
    // count.
    const struct {
        const char* why;
        uint32_t pc;
        uint32_t count, index;
    } cases[] = {
        {"512 bytes either side", PC, 256, 128},
        {"near address 0", 0x80000100, (0x100 + 512) / 4, 0x100 / 4},
        {"near the end of RAM", 0x80000000 + g_psx_ram_size - 8, (512 + 8) / 4, 128},
        {"code outside RAM", 0xBFC00100, 0, (0x1FC00100 - 0x1FBFFF00) / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const uint32_t w = BLTZ(T1);
        // The address outside RAM is not written, which is why the word is passed to
        // exec_one_fetched directly instead of being fetched back.
        if ((c.pc & 0x1F800000) == 0) poke_words(c.pc & 0x1FFFFFFF, {w, NOP});
        uint32_t next;
        exec_one_fetched(&g_ctx, c.pc, w, &next);
        EXPECT_EQ(last("func_has_screen_cull"), (std::vector<uint32_t>{c.count}));
        EXPECT_EQ(last("cull_bltz_at")[0], c.count);
        EXPECT_EQ(last("cull_bltz_at")[1], c.index);
        if (c.count) {
            EXPECT_EQ(last("cull_bltz_at")[2], w);
        }
    }
}

//---- backdrop step -------------------------------------------------------------------------------
struct BackdropCase {
    const char* why;
    uint32_t word;
    uint32_t dest;
    uint32_t source;   // the value handed to the backdrop evaluator
};

const std::vector<BackdropCase>& backdrop_cases()
{
    // For the immediate forms the source is the computed sum: 0xFFFE is -2, so ADDI yields 23. For
    // ADDU and OR it is one operand unchanged, 25 and not the sum 0x12004D, with rs used when rt
    // is $zero.
    static const std::vector<BackdropCase> cases = {
        {"ADDI", I(ADDI_OP, T1, T3, 0xFFFE), T3, T1_VALUE - 2},
        {"ADDIU", ADDIU(T3, T1, 7), T3, T1_VALUE + 7},
        {"ADDU: rt's value", ADDU(T3, T2, T1), T3, T1_VALUE},
        {"ADDU with rt $zero: rs's value", ADDU(T3, T2, ZERO), T3, T2_VALUE},
        {"OR: rt's value", R(ORF, T2, T1, T3), T3, T1_VALUE},
    };
    return cases;
}

TEST_F(InterpWs, BackdropKindZeroLeavesTheInstructionAlone)
{
    g_ws.backdrop_preload = 1;
    g_ws.bd_kind = 0;
    // Parallel to backdrop_cases(): a row added or moved there needs the same change here.
    const uint32_t plain[] = {T1_VALUE - 2, T1_VALUE + 7, T2_VALUE + T1_VALUE, T2_VALUE, T2_VALUE | T1_VALUE};
    for (size_t i = 0; i < backdrop_cases().size(); i++) {
        const BackdropCase& c = backdrop_cases()[i];
        SCOPED_TRACE(c.why);
        const int asked = calls("backdrop_kind_at");
        EXPECT_EQ(exec_at(PC + 0x40 * static_cast<uint32_t>(i), c.word, c.dest), plain[i]);
        EXPECT_EQ(calls("backdrop_kind_at"), asked + 1);
        // The second run shows that a kind of 0 is remembered too, so ordinary code is not scanned
        // again each time it executes.
        EXPECT_EQ(exec_at(PC + 0x40 * static_cast<uint32_t>(i), c.word, c.dest), plain[i]);
        EXPECT_EQ(calls("backdrop_kind_at"), asked + 1) << "the kind is cached";
    }
    EXPECT_EQ(g_ws_bd_from_interp, 0);
    EXPECT_EQ(calls("backdrop_value"), 0);
    EXPECT_EQ(calls("backdrop_ring_note"), 0);
}

TEST_F(InterpWs, BackdropKindReplacesTheResultAndSetsTheWindow)
{
    const uint32_t table = 0x80190000;
    for (const BackdropCase& c : backdrop_cases()) {
        for (const uint32_t kind : {1u, 2u}) {
            SCOPED_TRACE(c.why);
            // Both kinds run the same word at the same PC. The new code generation keeps kind 2
            // from being answered with the cached kind 1.
            SetUp();
            g_ws.backdrop_preload = 1;
            g_ws.bd_kind = kind;
            g_ws.bd_extra = -5;
            g_ctx.gpr[S4] = table;
            g_ctx.gpr[S7] = 0xABCD0003;   // 3 as a signed 16-bit value
            g_ctx.gpr[S0] = DATA;
            // With s7 = 3 the table entry lies at 4 * 3 = 12 bytes. The window then runs from the
            // table to 0x80190000 + 0x340 + 0x400 = 0x80190740. The upper half of s7, 0xABCD, must
            // be ignored.
            core_poke((table & 0x1FFFFFFF) + 12, 0x340);
            core_poke(DATA & 0x1FFFFFFF, 0x7F000000);   // the byte at s0 + 3
            // The ring note expects 0x0123, the upper half of this little-endian word and
            // therefore the halfword at 0x1F800176. The other half differs so that a read from the
            // wrong address shows.
            g_ctx.write32(0x1F800174, 0x0123ABCD);
            const uint32_t result = backdrop_value(c.source, kind == 2, -5);
            EXPECT_EQ(exec_at(PC, c.word, c.dest), result);
            EXPECT_EQ(g_ws_bd_from_interp, 1);
            EXPECT_EQ(last("backdrop_value"), (std::vector<uint32_t>{c.source, kind == 2 ? 1u : 0u, 1}));
            EXPECT_EQ(last("backdrop_ring_note"), (std::vector<uint32_t>{PC, kind, static_cast<uint32_t>(-5), c.source,
                                                                         result, 3, 0x0123, 0x7F, table, DATA}));
            EXPECT_EQ(g_ws_backdrop_lo, table);
            EXPECT_EQ(g_ws_backdrop_hi, table + 0x340 + 1024);
            EXPECT_EQ(calls("angle_site"), 0) << "the backdrop step ends the instruction";
        }
    }
}

TEST_F(InterpWs, BackdropWindowNeedsS7From1To256)
{
    g_ws.backdrop_preload = 1;
    g_ws.bd_kind = 1;
    // The values just outside the range, and 0xFFFF, which is -1 as a signed 16-bit value. The
    // result is still replaced and the flag set; just the window keeps its old bounds, here the
    // marker 7. The word is the same in every round, so s7 is checked on each execution and not
    // cached with the kind.
    for (const uint32_t s7 : {0u, 257u, 0xFFFFu}) {
        SCOPED_TRACE(s7);
        g_ws_backdrop_lo = g_ws_backdrop_hi = 7;
        g_ctx.gpr[S7] = s7;
        exec_at(PC, ADDIU(T3, T1, 1), T3);
        EXPECT_EQ(g_ws_bd_from_interp, 1);
        EXPECT_EQ(g_ws_backdrop_lo, 7u);
        EXPECT_EQ(g_ws_backdrop_hi, 7u);
    }
}

TEST_F(InterpWs, BackdropCodeWindowIsBoundedByRam)
{
    g_ws.backdrop_preload = 1;
    const uint32_t end = g_psx_ram_size;
    // 128 words below, the instruction itself and 128 above make 257, one more than the cull
    // window holds. Near address 0 the start is clipped, leaving (256 + 516) / 4 = 193 words;
    // eight bytes before the end of RAM 520 / 4 = 130 remain.
    const struct {
        const char* why;
        uint32_t pc, start, count;
    } cases[] = {
        {"512 below, 516 above", PC, 0x100100 - 512, 257},
        {"near address 0", 0x80000100, 0, (0x100 + 516) / 4},
        {"near the end of RAM", 0x80000000 + end - 8, end - 8 - 512, (512 + 8) / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const uint32_t w = ADDIU(T3, T1, 1);
        exec_at(c.pc, w, T3);
        const std::vector<uint32_t>& a = last("backdrop_kind_at");
        EXPECT_EQ(a[0], c.count);
        EXPECT_EQ(a[1], c.start);
        EXPECT_EQ(a[2], c.pc & 0x1FFFFFFF);
        EXPECT_EQ(a[3], w) << "the window holds the instruction at its place";
        // Checks the far end as well, so a window with the right count but shifted or short
        // contents fails.
        EXPECT_EQ(g_ws.window.back(), core_peek(c.start + 4 * (c.count - 1)));
    }
}

//---- load delay and the straight-line runner -----------------------------------------------------
TEST_F(InterpWs, ReplacedLoadIsWhatTheLoadDelayHolds)
{
    // Kernel code: the instruction after the LW still sees the old register,
    // the one after that sees the replaced value.
    const uint32_t pc = 0x80001000;
    g_ws.sites[pc] = PLANE_NX;
    g_ctx.gpr[T3] = 0x55;
    poke_words(pc & 0x1FFFFFFF, {LW(T3, S0, 0), ADDU(T1, T3, ZERO), ADDU(T2, T3, ZERO)});
    uint32_t p = pc;
    // The load and its two readers are separate calls, so the pending value has to survive between
    // them. T1 receives the old 0x55 and T2 the replaced value; a hook applied only to the
    // register, and not to the pending value, would fail one of the two.
    for (int i = 0; i < 3; i++) {
        uint32_t next;
        ASSERT_EQ(exec_one_fetched(&g_ctx, p, fetch_word(p), &next), 0);
        p = next;
    }
    EXPECT_EQ(g_ctx.gpr[T1], 0x55u);
    EXPECT_EQ(g_ctx.gpr[T2], plane_nx(DATA_WORD));
}

TEST_F(InterpWs, StraightLineRunnerAppliesTheSameHooks)
{
    // Each instruction has its own site, and the SUBU uses what the LW just before it loaded, so a
    // lost replacement spreads into T2. The BEQ compares T3 with itself and would be taken, but
    // branch-keep with margin 4 sends it to PC + 24. It is a lambda because SetUp wipes the sites
    // between the two runs.
    const auto configure = [] {
        poke_words(PC & 0x1FFFFFFF, {ADDIU(T3, ZERO, 160), LW(T1, S0, 0), R(SUBUF, ZERO, T1, T2),
                                     I(SLTIU_OP, T2, S7, 240), BEQ(T3, T3, 0x10), NOP});
        g_ws.x_margin = 4;
        g_ws.sites[PC] = SIGNED_X_BOUND;
        g_ws.sites[PC + 4] = XCLIP_LOAD;
        g_ws.sites[PC + 8] = NEGSUB;
        g_ws.sites[PC + 12] = SCREEN_X;
        g_ws.sites[PC + 16] = BRANCH_KEEP;
    };
    // One instruction at a time.
    configure();
    uint32_t p = PC;
    // Ends at the first nonzero result, which the branch gives; the four instructions before it
    // return 0 and leave the next address in next.
    for (int res = 0; res == 0;) {
        uint32_t next;
        res = exec_one_fetched(&g_ctx, p, fetch_word(p), &next);
        p = next;
    }
    // Copied by value, because the SetUp before the second run resets g_ctx.
    const CPUState stepped = g_ctx;
    EXPECT_EQ(stepped.gpr[T3], screen_x_bound(160));
    EXPECT_EQ(stepped.gpr[T1], xclip(DATA_WORD));
    EXPECT_EQ(stepped.gpr[T2], 0u - 4 - xclip(DATA_WORD));
    EXPECT_EQ(stepped.gpr[S7], cull_sltiu(240));
    EXPECT_EQ(stepped.pc, PC + 16 + 8);

    // The straight-line runner from the same start.
    SetUp();
    configure();
    const uint32_t span_lo = 0, span_hi = 0;
    InterpStraight st{};
    st.pc = PC;
    st.kind = INTERP_RUN_BACKEND;
    st.limit = 5;   // the four instructions and the branch; the guard stops it where the branch went
    // The runner gets pointers to these locals, so they must stay alive until it returns.
    st.span_lo = &span_lo;
    st.span_hi = &span_hi;
    EXPECT_EQ(interp_run_straight(&g_ctx, &st), INTERP_STEP_GUARD);
    EXPECT_EQ(st.pc, stepped.pc) << "the runner follows the branch where the hooks sent it";
    // The branch counts as one instruction and its delay-slot NOP is not counted, which is why a
    // limit of 5 covers the whole sequence.
    EXPECT_EQ(st.n, 5u);
    // Compares the whole register file, so a register changed by only one of the two ways of
    // running is caught even if no site concerns it.
    EXPECT_EQ(std::memcmp(g_ctx.gpr, stepped.gpr, sizeof stepped.gpr), 0);
    EXPECT_EQ(g_ctx.pc, stepped.pc);
}

}  // namespace
