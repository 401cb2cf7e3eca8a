// recomp_test.cpp - the offline recompiler's classification, discovery,
// seeds reader and dispatch tables, on small images built in code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "recomp.h"

using namespace Recomp;

namespace {

// Instruction words.
constexpr uint32_t NOP = 0;
uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return (9u << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) { return (4u << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(off) & 0xFFFF); }
uint32_t bne(uint32_t rs, uint32_t rt, int32_t off) { return (5u << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(off) & 0xFFFF); }
uint32_t jal(uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFF); }
uint32_t j(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFF); }
uint32_t jr(uint32_t rs) { return (rs << 21) | 8; }
constexpr uint32_t SYSCALL = 12;
constexpr uint32_t RFE = 0x42000010;

Image image(uint32_t lo, std::initializer_list<uint32_t> words)
{
    Image img;
    img.text_lo = lo;
    img.entry_pc = lo;
    img.words = words;
    return img;
}

const Function* find(const Program& p, uint32_t entry)
{
    for (const Function& f : p.functions)
        if (f.entry == entry) return &f;
    return nullptr;
}

}  // namespace

TEST(RecompClassify, EveryKindAndWhyAStopIsOne)
{
    const struct { const char* why; uint32_t w; Kind k; const char* stop_why; } cases[] = {
        {"ALU", addiu(8, 0, 1), Kind::Plain, ""},
        {"BEQ", beq(1, 2, 4), Kind::Branch, ""},
        {"BLTZAL", (1u << 26) | (3u << 21) | (16u << 16) | 4, Kind::BranchLink, ""},
        {"BGEZ", (1u << 26) | (3u << 21) | (1u << 16) | 4, Kind::Branch, ""},
        {"J", j(0x80010000), Kind::Jump, ""},
        {"JAL", jal(0x80010000), Kind::Call, ""},
        {"JR", jr(31), Kind::JumpReg, ""},
        {"JALR", (25u << 21) | (31u << 11) | 9, Kind::JumpReg, ""},
        {"SYSCALL", SYSCALL, Kind::Syscall, ""},
        {"BREAK", 13, Kind::Break, ""},
        {"MFC0", (0x10u << 26) | (2u << 16) | (12u << 11), Kind::Plain, ""},
        {"MTC0", (0x10u << 26) | (4u << 21) | (2u << 16) | (12u << 11), Kind::Mtc0, ""},
        {"RFE", RFE, Kind::Stop, "COP0 op"},
        {"GTE command", 0x4A180001, Kind::Plain, ""},
        {"LWC1", 0x31u << 26, Kind::Stop, "coprocessor 1 or 3"},
        {"COP3", 0x13u << 26, Kind::Stop, "coprocessor 1 or 3"},
        {"undefined primary opcode", 0x3Fu << 26, Kind::Stop, "primary opcode"},
        {"REGIMM rt 2", (1u << 26) | (2u << 16), Kind::Stop, "REGIMM rt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const char* why = nullptr;
        EXPECT_EQ(classify(c.w, &why), c.k);
        EXPECT_STREQ(why, c.stop_why);
    }
}

TEST(RecompDiscover, CallsLoopsAndResumePoints)
{
    // 0x80010000: main: a loop, a JAL, a SYSCALL, then JR $ra.
    // 0x80010030: leaf: JR $ra.
    const Image img = image(0x80010000, {
        addiu(8, 0, 3),           // 00
        addiu(8, 8, -1),          // 04 loop head
        bne(8, 0, -2),            // 08 -> 04
        NOP,                      // 0C
        jal(0x80010030),          // 10
        NOP,                      // 14
        SYSCALL,                  // 18
        jr(31),                   // 1C
        NOP,                      // 20
        NOP, NOP, NOP,            // 24..2C
        jr(31),                   // 30
        addiu(2, 0, 7),           // 34
    });
    const Program p = discover(img, {});
    ASSERT_EQ(p.functions.size(), 2u);
    const Function* m = find(p, 0x80010000);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->resumes, (std::set<uint32_t>{0x80010004, 0x80010018, 0x8001001C}));
    EXPECT_TRUE(m->insns.count(0x80010020));    // the JR's delay slot
    EXPECT_FALSE(m->insns.count(0x80010024));   // never reached
    EXPECT_TRUE(find(p, 0x80010030) != nullptr);
}

TEST(RecompDiscover, NothingIsGuessed)
{
    const struct { const char* why; Image img; std::vector<uint32_t> seeds; uint32_t stop; size_t functions; } cases[] = {
        {"a branch in a delay slot stops at the branch",
         image(0x80010000, {addiu(8, 0, 1), beq(0, 0, 2), beq(0, 0, 4), NOP, NOP}), {}, 0x80010004, 1},
        {"an RFE stops there", image(0x80010000, {addiu(8, 0, 1), RFE, jr(31), NOP}), {}, 0x80010004, 1},
        {"an untranslatable entry gives no function", image(0x80010000, {RFE, jr(31), NOP}), {}, 0, 0},
        {"code below 0x10000 is the kernel's", image(0x8000F000, {addiu(8, 0, 1), jr(31), NOP}), {}, 0, 0},
        {"running off the text stops at its end", image(0x80010000, {addiu(8, 0, 1), addiu(8, 8, 1)}), {}, 0x80010008, 1},
        {"a seed outside the text is ignored", image(0x80010000, {RFE}), {0x80020000}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Program p = discover(c.img, c.seeds);
        ASSERT_EQ(p.functions.size(), c.functions);
        if (c.stop != 0) {
            EXPECT_TRUE(p.functions[0].stops.count(c.stop));
        }
    }
}

TEST(RecompDiscover, JumpToAnotherEntryIsATailExit)
{
    // f0 J's to f1's entry (a JAL target of f0 too): the J leaves, it does not copy f1.
    const Image img = image(0x80010000, {
        jal(0x80010010), NOP,     // 00
        j(0x80010010), NOP,       // 08
        addiu(2, 0, 1),           // 10 f1
        jr(31), NOP,              // 14
    });
    const Program p = discover(img, {});
    const Function* f0 = find(p, 0x80010000);
    ASSERT_NE(f0, nullptr);
    EXPECT_FALSE(f0->insns.count(0x80010010));
    EXPECT_TRUE(find(p, 0x80010010) != nullptr);
}

TEST(RecompSeeds, ReadsAddressesAndNamesTheBadLine)
{
    const auto path = std::filesystem::temp_directory_path() / "recomp_seeds_test.txt";
    {
        std::ofstream f(path);
        f << "# seeds\n0x80010010\n  80010020  # a comment\n\n";
    }
    EXPECT_EQ(read_seeds(path.string()), (std::vector<uint32_t>{0x80010010, 0x80010020}));
    const struct { const char* why; const char* text; } bad[] = {
        {"not hexadecimal", "0x80010010\nzz\n"},
        {"misaligned", "0x80010012\n"},
        {"too long", "0x800100100\n"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.why);
        {
            std::ofstream f(path);
            f << c.text;
        }
        try {
            read_seeds(path.string());
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("line"), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove(path);
    EXPECT_THROW(read_seeds(path.string()), std::runtime_error);
}

TEST(RecompTables, EntryRecordWinsAndRecordsAreSorted)
{
    // f0 calls f1 at 0x80010010; f0's JAL return 0x80010008 is a resume point.
    const Image img = image(0x80010000, {
        jal(0x80010010), NOP,     // 00
        jr(31), NOP,              // 08 resume point
        jr(31), NOP,              // 10 f1
    });
    const Program p = discover(img, {});
    const std::string d = emit_dispatch(&img, &p, "x");
    const size_t e0 = d.find("{0x80010000u, 0x00000000u,");
    const size_t r8 = d.find("{0x80010008u, 0x80010008u,");
    const size_t e1 = d.find("{0x80010010u, 0x00000000u,");
    ASSERT_NE(e0, std::string::npos);
    ASSERT_NE(r8, std::string::npos);
    ASSERT_NE(e1, std::string::npos);
    EXPECT_LT(e0, r8);
    EXPECT_LT(r8, e1);
    EXPECT_NE(d.find("    1, 0, 2, 0, 3, 0,\n"), std::string::npos) << d;   // 1-based record numbers per word
    EXPECT_NE(d.find("0x10000, 0x18,"), std::string::npos);                  // the text window
}

TEST(RecompEmit, OnlyNumbersAndFixedNamesReachTheSource)
{
    const Image img = image(0x80010000, {addiu(2, 0, 1), jr(31), NOP});
    const Program p = discover(img, {});
    const std::string f = emit_functions(img, p, 0, p.functions.size(), "../../evil\"name");
    const std::string d = emit_dispatch(&img, &p, "../../evil\"name");
    EXPECT_EQ(f.find("evil"), std::string::npos);
    EXPECT_EQ(d.find("evil"), std::string::npos);
    EXPECT_NE(f.find("void func_80010000(CPUState* ctx)"), std::string::npos);
}

// The translation follows the interpreter's order of steps, and these pin
// it: the scoreboard step before the
// instruction's effect, the JAL/JALR link before the delay slot, the JR
// target and branch operands read before it, and MULT's latency taken from
// the rs operand (by psx_insn_mult, shared with the interpreter).
TEST(RecompOrder, StepLinkAndOperandsComeBeforeTheSlot)
{
    const uint32_t lw_t0 = (0x23u << 26) | (4u << 21) | (8u << 16);   // LW $t0, 0($a0)
    const struct { const char* why; std::vector<uint32_t> code; const char* first; const char* then; } cases[] = {
        {"the step before a load's effect", {lw_t0, jr(31), NOP}, "psx_gen_cyc_step(ctx, 0x00000010u)", "psx_gen_lw"},
        {"JAL links before its slot", {jal(0x80010010), addiu(9, 31, 0), jr(31), NOP, jr(31), NOP},
         "psx_insn_link(ctx, 31, 0x80010000u)", "r[31] + 0x00000000u"},
        {"JR reads its target before its slot", {jr(8), addiu(8, 8, 4)}, "t = r[8];", "r[8] + 0x00000004u"},
        {"a branch reads its operands before its slot", {beq(8, 9, 2), addiu(8, 8, 1), NOP, jr(31), NOP},
         "taken = r[8] == r[9];", "r[8] + 0x00000001u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Image img;
        img.text_lo = img.entry_pc = 0x80010000;
        img.words = c.code;
        const Program p = discover(img, {});
        const std::string f = emit_functions(img, p, 0, p.functions.size(), "t");
        const size_t a = f.find(c.first), b = f.find(c.then);
        ASSERT_NE(a, std::string::npos) << f;
        ASSERT_NE(b, std::string::npos) << f;
        EXPECT_LT(a, b) << f;
    }
}

// A jump table's in-text targets are leaders and resume points of the
// function; a table outside the text adds none. A branch that is always
// taken does not fall through, and a call whose return point is another
// function's entry does not carry that function on.
TEST(RecompDiscover, JumpTablesAndCodeThatIsNeverFallenInto)
{
    auto sltiu = [](uint32_t rt, uint32_t rs, uint32_t n) { return (0x0Bu << 26) | (rs << 21) | (rt << 16) | n; };
    auto sll2 = [](uint32_t rd, uint32_t rt) { return (rt << 16) | (rd << 11) | (2u << 6); };
    auto lui = [](uint32_t rt, uint32_t v) { return (0x0Fu << 26) | (rt << 16) | (v & 0xFFFF); };
    auto addu = [](uint32_t rd, uint32_t rs, uint32_t rt) { return (rs << 21) | (rt << 16) | (rd << 11) | 0x21; };
    auto lw = [](uint32_t rt, uint32_t base, uint32_t off) { return (0x23u << 26) | (base << 21) | (rt << 16) | off; };
    // 0x80010000: the idiom over the table at `table`; cases at 0x28 and 0x30.
    auto program = [&](uint32_t table) {
        return image(0x80010000, {
            sltiu(8, 4, 2),                       // 00
            beq(8, 0, 7),                         // 04 -> 24 (default)
            sll2(9, 4),                           // 08
            lui(10, table >> 16),                 // 0C
            addiu(10, 10, table & 0xFFFF),        // 10
            addu(9, 9, 10),                       // 14
            lw(11, 9, 0),                         // 18
            NOP,                                  // 1C
            jr(11),                               // 20
            NOP,                                  // 24 (the JR's slot; also the default)
            jr(31), NOP,                          // 28 case 0
            jr(31), addiu(2, 0, 1),               // 30 case 1
            0x80010028, 0x80010030,               // 38 the table
        });
    };
    {
        const Program p = discover(program(0x80010038), {});
        const Function* f = find(p, 0x80010000);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->resumes.count(0x80010028) && f->resumes.count(0x80010030));
        EXPECT_TRUE(f->leaders.count(0x80010030));
        // The JR goes on at a known target in place; any other word leaves with it in pc.
        ASSERT_EQ(f->jump_tables.count(0x80010020), 1u);
        EXPECT_EQ(f->jump_tables.at(0x80010020), (std::vector<uint32_t>{0x80010028, 0x80010030}));
        const std::string c = emit_functions(program(0x80010038), p, 0, p.functions.size(), "t");
        for (const char* want : {"case 0x80010028u:\n        if (psx_gen_check(ctx, 0x80010028u)) goto out;\n        goto L_80010028;",
                                 "case 0x80010030u:", "default: break;\n    }\n    ctx->pc = t;\n    psx_gen_transfer(ctx);"})
            EXPECT_NE(c.find(want), std::string::npos) << want;
    }
    {
        const Program p = discover(program(0x80020000), {});   // outside the text
        const Function* f = find(p, 0x80010000);
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->insns.count(0x80010030));   // case 1 is reached through the table alone
        EXPECT_FALSE(f->resumes.count(0x80010028));
        EXPECT_TRUE(f->jump_tables.empty());
    }
    {
        // The base set once before the bound's test (hoisted out of the
        // switch's loop) with other work between, and a base register
        // written again in between, which is no table.
        auto hoisted = [&](uint32_t between) {
            return image(0x80010000, {
                lui(10, 0x8001),                  // 00
                addiu(10, 10, 0x0048),            // 04 the table at 0x80010048
                between,                          // 08
                addiu(12, 12, 1),                 // 0C
                sltiu(8, 4, 2),                   // 10
                beq(8, 0, 6),                     // 14 -> 30 (default)
                sll2(9, 4),                       // 18
                addu(9, 9, 10),                   // 1C
                lw(11, 9, 0),                     // 20
                NOP,                              // 24
                jr(11),                           // 28
                NOP,                              // 2C
                jr(31), NOP,                      // 30 the default
                jr(31), NOP,                      // 38 case 0
                jr(31), addiu(2, 0, 1),           // 40 case 1
                0x80010038, 0x80010040,           // 48 the table
            });
        };
        const Program p = discover(hoisted(NOP), {});
        const Function* f = find(p, 0x80010000);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->resumes.count(0x80010038) && f->resumes.count(0x80010040));
        const Program q = discover(hoisted(addiu(10, 0, 4)), {});   // the base register overwritten
        const Function* g = find(q, 0x80010000);
        ASSERT_NE(g, nullptr);
        EXPECT_FALSE(g->resumes.count(0x80010038));
    }
    {
        // b +2 (always taken) over a word that is never run.
        const Image img = image(0x80010000, {beq(0, 0, 2), NOP, RFE, jr(31), NOP});
        const Program p = discover(img, {});
        ASSERT_EQ(p.functions.size(), 1u);
        EXPECT_FALSE(p.functions[0].insns.count(0x80010008));
        EXPECT_TRUE(p.functions[0].stops.empty());
    }
    {
        // A call that never returns, followed by a function of its own (a seed).
        const Image img = image(0x80010000, {jal(0x80010010), NOP, jr(31), NOP, jr(31), NOP});
        const Program p = discover(img, {0x80010008});
        const Function* f = find(p, 0x80010000);
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->insns.count(0x80010008));
        EXPECT_TRUE(f->resumes.empty());
        EXPECT_NE(find(p, 0x80010008), nullptr);
    }
}
