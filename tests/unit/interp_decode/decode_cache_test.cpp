// The interpreter's decoded-instruction cache: what a word decodes to (the
// operation, the scoreboard mask, the candidate and delay-slot properties),
// and that an instruction rewritten at the same pc runs as the new word.
#include <cstring>

#include "../interp/interp_support.h"
#include "core/interp_decode_cache.h"

using namespace interp_test;

namespace {

constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, RA = 31;

TEST(InterpDecode, WordsDecodeToOperationMaskAndProperties)
{
    struct Row {
        const char* name;
        uint32_t word;
        uint32_t id, mask, flags;
    };
    const Row rows[] = {
        {"word 0 (SLL $0)", NOP, PSX_ID_NOP, 0, 0},
        {"ADDU t2, t0, t1", ADDU(T2, T0, T1), PSX_ID_ADDU, (1u << T0) | (1u << T1) | (1u << T2), 0},
        {"ADDU $0 keeps its mask", ADDU(0, T0, T1), PSX_ID_NOP, (1u << T0) | (1u << T1), 0},
        {"ADDIU $0", ADDIU(0, T0, 1), PSX_ID_NOP, 1u << T0, 0},
        {"MFHI $0 still waits", R(16, 0, 0, 0), PSX_ID_MFHI, 0, 0},
        {"unassigned SPECIAL function", R(1, T0, T1, T2), PSX_ID_NOP, 0, 0},
        {"BLTZAL names $ra", I(1, T0, 16, 4), PSX_ID_BCOND, (1u << T0) | (1u << RA), PSX_DEC_CONTROL},
        {"REGIMM rt 2", I(1, T0, 2, 4), PSX_ID_REGIMM_BAD, 1u << T0, PSX_DEC_CONTROL},
        {"JR $ra", JR(RA), PSX_ID_JR, 1u << RA, PSX_DEC_CONTROL},
        {"JAL", J(3, 0x80010000), PSX_ID_JAL, 1u << RA, PSX_DEC_CONTROL},
        {"LW t1, 0(t0)", LW(T1, T0, 0), PSX_ID_LW, 1u << T0, PSX_DEC_LOAD_RT},
        {"LW $0 is no candidate", LW(0, T0, 0), PSX_ID_LW, 1u << T0, 0},
        {"MFC0 t0, SR", (16u << 26) | (T0 << 16) | (12u << 11), PSX_ID_COP0, 0, PSX_DEC_COP0_READ},
        {"MTC0 t0, SR", MTC0(T0, 12), PSX_ID_COP0, 0, 0},
        {"COP1", 17u << 26, PSX_ID_BAD_OP, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PsxDecodedInsn d;
        interp_decode(r.word, &d);
        EXPECT_EQ(d.word, r.word);
        EXPECT_EQ(d.id, r.id);
        EXPECT_EQ(d.mask, r.mask);
        EXPECT_EQ(d.flags, r.flags);
    }
    // A never-used cache entry is the decoding of the word 0.
    PsxDecodedInsn zero, d;
    std::memset(&zero, 0, sizeof zero);
    interp_decode(0, &d);
    EXPECT_EQ(std::memcmp(&zero, &d, sizeof d), 0);
}

TEST(InterpDecode, RewrittenInstructionRunsAsTheNewWord)
{
    CPUState c;
    interp_machine_reset(&c);
    const uint32_t pc = 0x80100100;
    uint32_t next = 0;
    poke_words(pc & 0x1FFFFFFF, {ADDIU(T0, T0, 1)});
    ASSERT_EQ(exec_one_fetched(&c, pc, fetch_word(pc), &next), 0);
    EXPECT_EQ(c.gpr[T0], 1u);
    poke_words(pc & 0x1FFFFFFF, {ADDIU(T0, T0, 5)});   // same pc, same cache entry
    ASSERT_EQ(exec_one_fetched(&c, pc, fetch_word(pc), &next), 0);
    EXPECT_EQ(c.gpr[T0], 6u);
    poke_words(pc & 0x1FFFFFFF, {JR(RA)});   // now a control transfer: refused in a delay slot
    EXPECT_EQ(exec_delay_slot(&c, pc), 1);
    EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
}

}  // namespace
