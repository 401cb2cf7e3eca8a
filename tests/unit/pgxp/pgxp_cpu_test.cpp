// Propagation through guest instructions: short encoded snippets run by the
// interpreter's instruction core with the precision layer on, each checked
// through pgxp_debug_shadow.
#include <functional>
#include <vector>

#include "pgxp_support.h"

using namespace interp_test;
using namespace pgxp_test;

namespace {

constexpr uint32_t T0 = 8, T1 = 9, T2 = 10;
// Both are cached-segment addresses. core_poke takes the physical one, hence the mask: 0x80100100
// & 0x1FFFFFFF is 0x00100100.
constexpr uint32_t CODE = 0x80100100, DATA = 0x80120000;

// These encoders take the target register first, as assembly does, whereas I() wants rs before rt.
// Swapping the two would still compile.
constexpr uint32_t ANDI(uint32_t rt, uint32_t rs, uint32_t imm) { return I(12, rs, rt, imm); }
constexpr uint32_t ORI(uint32_t rt, uint32_t rs, uint32_t imm) { return I(13, rs, rt, imm); }
constexpr uint32_t LUI(uint32_t rt, uint32_t imm) { return I(15, 0, rt, imm); }
constexpr uint32_t LWL(uint32_t rt, uint32_t base, uint32_t off) { return I(34, base, rt, off); }
constexpr uint32_t LH(uint32_t rt, uint32_t base, uint32_t off) { return I(33, base, rt, off); }
constexpr uint32_t SW(uint32_t rt, uint32_t base, uint32_t off) { return I(43, base, rt, off); }
// Opcode 18 is COP2 and 4 in the rs field selects the move to a data register. MTC2(T0, 15) gives
// 0x48887800.
constexpr uint32_t MTC2(uint32_t rt, uint32_t rd) { return (18u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }

// In flags, bit 0 marks x valid, bit 1 y and bit 2 the depth, so 3 is a full pair and 7 a pair
// with depth. A current shadow with flags 0 means the word is known but has no precise value.
struct Shadow {
    int32_t current = 0, x = 0, y = 0;
    uint32_t native = 0, flags = 0, depth = 0;
};
// Kind 0 takes a guest address, 1 a CPU register and 2 a GTE data register. A failed lookup is
// reported but does not stop the test.
Shadow read(int kind, uint32_t index)
{
    Shadow s;
    EXPECT_EQ(pgxp_debug_shadow(kind, index, &s.current, &s.native, &s.flags, &s.x, &s.y, &s.depth), 1);
    return s;
}

// The setup has to be a function: shadow() stamps the generation at the time it is called, and the
// table is built before the loop resets the layer.
struct Case {
    const char* name;
    bool cpu_mode;
    std::vector<uint32_t> words;
    std::function<void(CPUState&)> setup;
    std::function<void(const CPUState&)> check;
};

class PgxpCpu : public PgxpTest {
protected:
    // The context is shared by all rows and its registers are not cleared between them, so a setup
    // must set each register its snippet reads. T2 is already DATA when setup runs. A failed
    // ASSERT leaves only this function: the check is skipped and the loop goes on with the next
    // row.
    void run(const Case& k)
    {
        pgxp_set_cpu_mode(k.cpu_mode);
        ctx.gpr[T2] = DATA;
        k.setup(ctx);
        poke_words(CODE & 0x1FFFFFFF, {});
        for (size_t i = 0; i < k.words.size(); i++) core_poke((CODE & 0x1FFFFFFF) + 4 * i, k.words[i]);
        uint32_t pc = CODE;
        // One call executes one instruction, and the pc follows what the core returns.
        for (size_t i = 0; i < k.words.size(); i++) {
            uint32_t next = 0;
            ASSERT_EQ(exec_one_fetched(&ctx, pc, fetch_word(pc), &next), 0) << k.name;
            pc = next;
        }
        k.check(ctx);
    }
};

TEST_F(PgxpCpu, SnippetsCarryShadows)
{
    const std::vector<Case> cases = {
        {"ADDIU 4 to x 100.25, CPU mode", true, {ADDIU(T1, T0, 4)},
         [](CPUState& c) { c.gpr[T0] = 100; g_pgxp.reg[T0] = shadow(100, fx(100.25), 0); },
         [](const CPUState&) {
             // The immediate is added to the 16.16 value: 100.25 + 4 = 104.25, while the native
             // word goes from 100 to 104.
             const Shadow s = read(1, T1);
             EXPECT_EQ(s.current, 1);
             EXPECT_EQ(s.flags & 3, 3u);
             EXPECT_EQ(s.x, fx(104.25));
             EXPECT_EQ(s.native, 104u);
         }},
        {"ADDIU 4 without CPU mode is known imprecise", false, {ADDIU(T1, T0, 4)},
         [](CPUState& c) { c.gpr[T0] = 100; g_pgxp.reg[T0] = shadow(100, fx(100.25), 0); },
         [](const CPUState&) {
             // Current with no flags, not stale: the layer has recorded the result 104 but vouches
             // for neither half.
             const Shadow s = read(1, T1);
             EXPECT_EQ(s.current, 1);
             EXPECT_EQ(s.flags, 0u);
             EXPECT_EQ(s.native, 104u);
         }},
        {"a carry out of the low half clears", true, {ADDIU(T1, T0, 1)},
         [](CPUState& c) { c.gpr[T0] = 0xFFFF; g_pgxp.reg[T0] = shadow(0xFFFF, fx(-1.0) + 0x4000, 0); },
         [](const CPUState&) {
             // 0xFFFF + 1 is 0x00010000, so the carry changes the high half as well. The precise x
             // of -0.75 cannot simply be moved on by 1, and both halves lose their flags.
             const Shadow s = read(1, T1);
             EXPECT_EQ(s.current, 1);
             EXPECT_EQ(s.flags, 0u);
         }},
        {"ANDI 0x7FF keeps x and makes y exact", false, {ANDI(T1, T0, 0x7FF)},
         [](CPUState& c) { c.gpr[T0] = 0x00C80064; g_pgxp.reg[T0] = shadow(0x00C80064, fx(100.5), fx(200.5)); },
         [](const CPUState&) {
             // The word holds y 200 and x 100. Masking 0x0064 with 0x7FF leaves it unchanged, so
             // 100.5 survives; ANDI clears the high half, which makes y exactly 0 and valid.
             const Shadow s = read(1, T1);
             EXPECT_EQ(s.flags & 3, 3u);
             EXPECT_EQ(s.x, fx(100.5));
             EXPECT_EQ(s.y, 0);
         }},
        {"LUI and ORI build an exact word", false, {LUI(T1, 0x0012), ORI(T1, T1, 0x0034)},
         [](CPUState&) {},
         [](const CPUState& c) {
             EXPECT_EQ(c.gpr[T1], 0x00120034u);
             const Shadow s = read(1, T1);
             EXPECT_EQ(s.flags & 3, 3u);
             // Constants have no fraction: 0x34 becomes 52.0 and 0x12 becomes 18.0 in 16.16.
             EXPECT_EQ(s.x, 0x34 << 16);
             EXPECT_EQ(s.y, 0x12 << 16);
         }},
        {"LWL at an address with &3 = 3 is LW", false, {LWL(T1, T2, 3)},
         [](CPUState&) {
             // On this little-endian machine LWL at byte 3 replaces all four bytes of the
             // register, so the whole shadow, depth included, can go with it. The RAM word must
             // equal the shadow's native.
             core_poke(DATA & 0x1FFFFFFF, 0x00C80064);
             *mem_shadow(DATA) = shadow(0x00C80064, fx(100.5), fx(200.25), 77);
         },
         [](const CPUState& c) {
             EXPECT_EQ(c.gpr[T1], 0x00C80064u);
             const Shadow s = read(1, T1);
             EXPECT_EQ(s.flags, 7u);
             EXPECT_EQ(s.x, fx(100.5));
             EXPECT_EQ(s.y, fx(200.25));
             EXPECT_EQ(s.depth, 77u);
         }},
        {"LH of the high half moves y into x", false, {LH(T1, T2, 2)},
         [](CPUState&) {
             core_poke(DATA & 0x1FFFFFFF, 0x00C80064);
             *mem_shadow(DATA) = shadow(0x00C80064, fx(100.5), fx(200.25));
         },
         [](const CPUState& c) {
             // Offset 2 picks 0x00C8, which is 200, and that half's 200.25 must now describe the
             // register's low half.
             EXPECT_EQ(c.gpr[T1], 200u);
             const Shadow s = read(1, T1);
             EXPECT_EQ(s.flags & 3, 3u);
             EXPECT_EQ(s.x, fx(200.25));
         }},
        {"SW of a stale register leaves no old shadow", false, {SW(T0, T2, 0)},
         [](CPUState& c) {
             c.gpr[T0] = 0x00050006;
             g_pgxp.reg[T0] = shadow(0x00050006, fx(6.5), fx(5.5));
             // The native value still matches the register, so only the generation tells that this
             // shadow is out of date. The store must replace the old precise pair at DATA with a
             // current entry that has no flags.
             g_pgxp.reg[T0].generation = 0;
             *mem_shadow(DATA) = shadow(0x00C80064, fx(100.5), fx(200.25));
         },
         [](const CPUState&) {
             const Shadow s = read(0, DATA);
             EXPECT_EQ(s.current, 1);
             EXPECT_EQ(s.flags, 0u);
             EXPECT_EQ(s.native, 0x00050006u);
         }},
        {"SW of a current register copies it", false, {SW(T0, T2, 0)},
         [](CPUState& c) {
             c.gpr[T0] = 0x00050006;
             g_pgxp.reg[T0] = shadow(0x00050006, fx(6.5), fx(5.5), 9);
         },
         [](const CPUState&) {
             const Shadow s = read(0, DATA);
             EXPECT_EQ(s.flags, 7u);
             EXPECT_EQ(s.x, fx(6.5));
             EXPECT_EQ(s.depth, 9u);
         }},
        {"MTC2 to SXYP mirrors into SXY2", false, {MTC2(T0, 15)},
         [](CPUState& c) {
             c.gpr[T0] = 0x00050006;
             g_pgxp.reg[T0] = shadow(0x00050006, fx(6.5), fx(5.5));
         },
         [](const CPUState& c) {
             // Register 15 is the FIFO's push port and 14 its newest entry, so one write has to
             // show up identically in both.
             EXPECT_EQ(c.gte_data[14], 0x00050006u);
             const Shadow a = read(2, 14), b = read(2, 15);
             EXPECT_EQ(a.flags & 3, 3u);
             EXPECT_EQ(a.x, fx(6.5));
             EXPECT_EQ(b.x, a.x);
             EXPECT_EQ(b.y, a.y);
             EXPECT_EQ(b.native, a.native);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The reset drops shadows left by the previous row. Enabling has to follow it and precede
        // run, whose setup stamps the generation then in force.
        pgxp_test_reset();
        pgxp_set_enabled(1);
        run(k);
    }
}

// The source register is given a current shadow on purpose. If the ADDIU were tracked, T1 would be
// stamped with gen; the sum of 104 shows that the instruction itself did run.
TEST_F(PgxpCpu, NothingIsTrackedWhileOff)
{
    pgxp_set_enabled(0);
    ASSERT_EQ(pgxp_active(), 0);
    const uint32_t gen = pgxp_test_generation();
    g_pgxp.reg[T0] = shadow(100, fx(100.25), 0);
    ctx.gpr[T0] = 100;
    core_poke(CODE & 0x1FFFFFFF, ADDIU(T1, T0, 4));
    uint32_t next = 0;
    ASSERT_EQ(exec_one_fetched(&ctx, CODE, fetch_word(CODE), &next), 0);
    EXPECT_EQ(ctx.gpr[T1], 104u);
    EXPECT_NE(g_pgxp.reg[T1].generation, gen);
}

TEST_F(PgxpCpu, CpuModeScalarsCarryAProductToAStore)
{
    // MULT of 3.1 by 5, MFLO, SH: the stored half gets the real product 15.5.
    pgxp_set_cpu_mode(1);
    ctx.gpr[T0] = 3;
    ctx.gpr[T1] = 5;
    // A scalar holds the real value, the native integer it belongs to and a generation. The
    // integers give 3 * 5 = 15, the real values 3.1 * 5 = 15.5.
    g_pgxp.sreg[T0] = PgxpScalar{3.1, 3, g_pgxp.generation};
    g_pgxp.sreg[T1] = PgxpScalar{5.0, 5, g_pgxp.generation};
    ctx.gpr[T2] = DATA;
    // MFLO writes back to T0, so the product's scalar has to replace the 3.1 seeded there before
    // SH reads the register.
    const uint32_t words[] = {R(24, T0, T1, 0), R(18, 0, 0, T0), I(41, T2, T0, 0)};   // MULT, MFLO t0, SH
    for (size_t i = 0; i < 3; i++) core_poke((CODE & 0x1FFFFFFF) + 4 * i, words[i]);
    uint32_t pc = CODE;
    for (int i = 0; i < 3; i++) {
        uint32_t next = 0;
        ASSERT_EQ(exec_one_fetched(&ctx, pc, fetch_word(pc), &next), 0);
        pc = next;
    }
    EXPECT_EQ(ctx.gpr[T0], 15u);
    const Shadow s = read(0, DATA);
    EXPECT_TRUE(s.flags & PGXP_X);
    EXPECT_EQ(s.x, fx(15.5));
    EXPECT_FALSE(s.flags & PGXP_X_OFFGRID);   // 15.5 lies on the native 15's pixel
}

}  // namespace
