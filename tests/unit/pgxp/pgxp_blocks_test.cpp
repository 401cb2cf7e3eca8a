// The hooks inside decoded blocks: a vertex-offset loop run through the
// dispatcher with blocks and one instruction at a time, the layer on in CPU
// mode. Both runs must leave the same registers, clock and shadows, and the
// shadows must carry the precise offset, so the block path runs the hooks
// and they change nothing the instruction core would not.
#include <cstring>

#include "core/dirty_ram_interp_internal.h"
#include "core/interp_decode_cache.h"
#include "pgxp_support.h"
#include "psx_icache.h"

using namespace interp_test;
using namespace pgxp_test;

namespace {

constexpr uint32_t T0 = 8, T2 = 10, T3 = 11, T4 = 12;
constexpr uint32_t CODE = 0x80100000, DATA = 0x80180000, CLEAN = 0x80008000;

constexpr uint32_t SW(uint32_t rt, uint32_t base, uint32_t off) { return I(43, base, rt, off); }
constexpr uint32_t SLTIU(uint32_t rt, uint32_t rs, uint32_t imm) { return I(11, rs, rt, imm); }
constexpr uint32_t BNE(uint32_t rs, uint32_t rt, int32_t off) { return I(5, rs, rt, static_cast<uint32_t>(off)); }

struct Result {
    uint32_t gpr[32];
    uint64_t cycles;
    PGXPValue out[8];
};

class PgxpBlocks : public PgxpTest {
protected:
    Result run(bool blocks)
    {
        interp_machine_reset(&ctx);
        pgxp_test_reset();
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(1);
        interp_blocks_flush();
        psx_icache_reset();
        g_interp_blocks_on = blocks;
        g_interp_wait_ahead_on = blocks;
        // Eight times: t4 = word[i]; t4 += 4; word[i + 8] = t4.
        const uint32_t prog[] = {LW(T4, T3, 0),   NOP,         ADDIU(T4, T4, 4), SW(T4, T3, 32), ADDIU(T3, T3, 4),
                                 ADDIU(T0, T0, 1), SLTIU(T2, T0, 8), BNE(T2, 0, -8), NOP, J(2, CLEAN), NOP};
        for (size_t i = 0; i < sizeof prog / 4; i++) core_poke((CODE & 0x1FFFFFFF) + 4 * i, prog[i]);
        for (uint32_t i = 0; i < 8; i++) {
            const uint32_t w = (20u << 16) | (100u + i);
            core_poke((DATA & 0x1FFFFFFF) + 4 * i, w);
            *mem_shadow(DATA + 4 * i) = shadow(w, fx(100.25 + i), fx(20.5));
        }
        ctx.gpr[T3] = DATA;
        EXPECT_EQ(dirty_ram_dispatch(&ctx, CODE, 0), 1);
        Result r{};
        std::memcpy(r.gpr, ctx.gpr, sizeof r.gpr);
        r.cycles = psx_get_cycle_count();
        for (uint32_t i = 0; i < 8; i++) r.out[i] = *mem_shadow(DATA + 32 + 4 * i);
        g_interp_blocks_on = 1;
        g_interp_wait_ahead_on = 1;
        return r;
    }
};

TEST_F(PgxpBlocks, BlocksRunTheHooksAsTheInstructionCoreDoes)
{
    const Result a = run(true);
    const Result b = run(false);
    EXPECT_EQ(std::memcmp(a.gpr, b.gpr, sizeof a.gpr), 0);
    EXPECT_EQ(a.cycles, b.cycles);
    for (uint32_t i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.out[i].flags & 3, 3u);
        EXPECT_EQ(a.out[i].x, fx(104.25 + i));
        EXPECT_EQ(a.out[i].y, fx(20.5));
        EXPECT_EQ(a.out[i].x, b.out[i].x);
        EXPECT_EQ(a.out[i].flags, b.out[i].flags);
    }
}

}  // namespace
