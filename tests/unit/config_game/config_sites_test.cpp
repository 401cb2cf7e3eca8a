// config_sites_test.cpp - [[draw_distance.clamp]] and [[mod_immediate.sites]]:
// instruction decoding, alias duplicates and the value ranges.
#include <gtest/gtest.h>

#include "config_rows.h"

namespace {

using namespace config_test;

// ADDIU is an I-type word: opcode 9, then rs = 4 and rt = 2 in the upper half, then the immediate.
// Register 4 is read and register 2 is written, and the rows below use this one word to test both
// answers.
constexpr uint32_t kAddiuR2R4 = 0x24820001;   // addiu $2, $4, 1
// An immediate shift takes its source from rt, not rs. In 0x00041080 rs is 0, rt is 4, rd is 2 and
// the shift amount is 2, so a decoder that looked at rs alone would miss register 4.
constexpr uint32_t kSllR2R4 = 0x00041080;     // sll   $2, $4, 2
// The load has 4 in rs as well, as its base register, so the rows that refuse it test the kind of
// instruction and not the register field.
constexpr uint32_t kLwR2R4 = 0x8C820000;      // lw    $2, 0($4)

// Builds one element of the array of tables, so two calls joined together give two clamps in file
// order. reg and max are text and go in unquoted, which lets a row write a number past 32 bits, or
// pass a quoted 4 to make it a TOML string.
std::string clamp(const char* address, uint32_t expected, const char* reg, const char* max)
{
    // The formatted text is 10 characters plus the terminator, 11 of these 16 bytes.
    char word[16];
    std::snprintf(word, sizeof word, "0x%08X", expected);
    return std::string("[[draw_distance.clamp]]\naddress = \"") + address + "\"\nexpected = \"" + word +
           "\"\nreg = " + reg + "\nmax = " + max + "\n";
}

// Takes expected as text, unlike clamp. values is what stands between the brackets, so an empty
// argument writes an empty list, which is a different error from a missing key.
std::string site(const char* address, const char* expected, const char* group, const std::string& values)
{
    return std::string("[[mod_immediate.sites]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
           "\"\ngroup = " + group + "\nvalues = [" + values + "]\n";
}

TEST(ConfigSites, ClampReadsItsRegister)
{
    // Each row asks whether the word reads reg as an operand. LUI 0x3C041234 has 4 in rt, its
    // target, so the answer is no. SLL with 5 put into bits 21..25 becomes 0x00A41080, and that
    // field does not count for an immediate shift, while SLLV 0x00851004 reads both 4 and 5.
    // Register 0 is refused though 0x24000001 has it in rs, and 32 must not be cut down to a 5-bit
    // 0.
    const struct { const char* why; uint32_t word, reg; bool reads; } cases[] = {
        {"ADDIU reads rs", kAddiuR2R4, 4, true},
        {"ADDIU only writes rt", kAddiuR2R4, 2, false},
        {"XORI reads rs", 0x38820001, 4, true},
        {"LUI is not accepted", 0x3C041234, 4, false},
        {"SLL reads rt", kSllR2R4, 4, true},
        {"SLL ignores rs", kSllR2R4 | (5u << 21), 5, false},
        {"SLLV reads rs", 0x00851004, 4, true},
        {"SLLV reads rt", 0x00851004, 5, true},
        {"NOR reads rt", 0x00853827, 5, true},
        {"SLTU reads rs", 0x0085382B, 4, true},
        {"funct 1 is refused", 0x00853801, 4, false},
        {"ADD-family funct 40 is refused", 0x00853828, 4, false},
        {"MULT is refused", 0x00850018, 4, false},
        {"a load from the register", kLwR2R4, 4, false},
        {"register 0", 0x24000001, 0, false},
        {"register 32", kAddiuR2R4, 32, false},
    };
    // All rows share this one expectation, so why is what tells a failing row apart.
    for (const auto& k : cases) EXPECT_EQ(VandroselV4::draw_distance_clamp_reads(k.word, k.reg), k.reads) << k.why;
}

TEST(ConfigSites, DrawDistanceClampRows)
{
    // The alias row pairs 0x80051000 with 0x00051000. Both are physical address 0x00051000, so the
    // second is a duplicate although the numbers differ. A max of 2147483647 loads, and one more
    // is an error instead of wrapping to a negative number.
    run_rows({
        fields("no clamp key", kBase + "[draw_distance]\nenabled = true\n",
               [](const GameConfig& c) { EXPECT_TRUE(c.draw_distance_clamps.empty()); }),
        fields("an empty clamp array", kBase + "[draw_distance]\nclamp = []\n",
               [](const GameConfig& c) { EXPECT_TRUE(c.draw_distance_clamps.empty()); }),
        fields("two clamps, the signed minimum max",
               kBase + clamp("0x80051000", kAddiuR2R4, "4", "-2147483648") + clamp("0x80051004", kSllR2R4, "4", "2147483647"),
               [](const GameConfig& c) {
                   // This must be an ASSERT because the next lines index the vector. It returns
                   // from the lambda it stands in.
                   ASSERT_EQ(c.draw_distance_clamps.size(), 2u);
                   // The address is stored as written, with its segment bits, although duplicates
                   // are found across segments.
                   EXPECT_EQ(c.draw_distance_clamps[0].address, 0x80051000u);
                   EXPECT_EQ(c.draw_distance_clamps[0].expected, kAddiuR2R4);
                   EXPECT_EQ(c.draw_distance_clamps[0].reg, 4u);
                   EXPECT_EQ(c.draw_distance_clamps[0].max, INT32_MIN);
                   EXPECT_EQ(c.draw_distance_clamps[1].max, INT32_MAX);
               }),
        fails("aliases of one address",
              kBase + clamp("0x80051000", kAddiuR2R4, "4", "1") + clamp("0x00051000", kAddiuR2R4, "4", "1"),
              "{P}: duplicate draw-distance clamp address 0x00051000"),
        fails("an unaligned address", kBase + clamp("0x80051001", kAddiuR2R4, "4", "1"),
              "{P}: draw-distance clamp address 0x80051001 is not instruction-aligned"),
        fails("register 0, though the word reads it", kBase + clamp("0x80051000", 0x24000001, "0", "1"),
              "{P}: draw-distance clamp at 0x80051000: reg must be 1..31"),
        fails("a negative register", kBase + clamp("0x80051000", kAddiuR2R4, "-4", "1"),
              "{P}: draw-distance clamp at 0x80051000: reg must be 1..31"),
        fails("max past 32 bits", kBase + clamp("0x80051000", kAddiuR2R4, "4", "2147483648"),
              "{P}: draw-distance clamp at 0x80051000: max is not a signed 32-bit value"),
        fails("a word that only writes the register", kBase + clamp("0x80051000", kAddiuR2R4, "2", "1"),
              "{P}: draw-distance clamp at 0x80051000: expected 0x24820001 must be an ALU instruction that reads reg 2"),
        fails("a load", kBase + clamp("0x80051000", kLwR2R4, "4", "1"),
              "{P}: draw-distance clamp at 0x80051000: expected 0x8C820000 must be an ALU instruction that reads reg 4"),
        missing_key("max is required",
                    kBase + "[[draw_distance.clamp]]\naddress = \"0x80051000\"\nexpected = \"0x24820001\"\nreg = 4\n"),
        type_error("reg written as a string", kBase + clamp("0x80051000", kAddiuR2R4, "\"4\"", "1")),
    });
}

TEST(ConfigSites, ModImmediateRows)
{
    // A value may be -32768..65535, a group 0..63, and a list holds 1 to 15 values. 0xC0000000
    // would become 0 if its top bits were just masked off, so the segment itself has to be
    // refused; 0x80800000 is the first address past 8 MiB. Opcode 39 lies between the loads and
    // the stores yet is refused. A duplicate is the same physical address with the same expected
    // word: another group or other values do not make it a new site, but another expected word
    // does.
    run_rows({
        fields("no sites key", kBase + "[mod_immediate]\nx = 1\n",
               [](const GameConfig& c) { EXPECT_TRUE(c.mod_immediate_sites.empty()); }),
        fields("65535 and -1 are stored alike",
               kBase + site("0x80010000", "0x24420001", "63", "65535, -1, -32768, 7"),
               [](const GameConfig& c) {
                   ASSERT_EQ(c.mod_immediate_sites.size(), 1u);
                   const VandroselV4::ModImmediateSite& s = c.mod_immediate_sites[0];
                   EXPECT_EQ(s.address, 0x80010000u);
                   EXPECT_EQ(s.expected, 0x24420001u);
                   EXPECT_EQ(s.group, 63);
                   // 65535 and -1 both end as 0xFFFF and -32768 as 0x8000. Order is kept and equal
                   // values are not merged, so four inputs give four entries.
                   EXPECT_EQ(s.values, (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0x8000, 7}));
               }),
        fails("65536", kBase + site("0x80010000", "0x24420001", "0", "1, 65536"),
              "{P}: mod_immediate site 0x80010000: value 65536 does not fit 16 bits"),
        fails("-32769", kBase + site("0x80010000", "0x24420001", "0", "-32769"),
              "{P}: mod_immediate site 0x80010000: value -32769 does not fit 16 bits"),
        fields("LUI, a load and a store are accepted",
               kBase + site("0x80010000", "0x3C021234", "0", "1") + site("0x80010004", "0x8C820000", "1", "2") +
                   site("0x80010008", "0xAC820000", "2", "3"),
               [](const GameConfig& c) { EXPECT_EQ(c.mod_immediate_sites.size(), 3u); }),
        fails("opcode 39", kBase + site("0x80010000", "0x9C000000", "0", "1"),
              "{P}: mod_immediate site 0x80010000: expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)"),
        fails("SWR", kBase + site("0x80010000", "0xB8000000", "0", "1"),
              "{P}: mod_immediate site 0x80010000: expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)"),
        fails("KSEG2", kBase + site("0xC0000000", "0x24420001", "0", "1"),
              "{P}: mod_immediate site 0xC0000000: address is not main RAM"),
        fails("past 8 MiB", kBase + site("0x80800000", "0x24420001", "0", "1"),
              "{P}: mod_immediate site 0x80800000: address is not main RAM"),
        fails("unaligned before not-RAM", kBase + site("0xC0000002", "0x24420001", "0", "1"),
              "{P}: mod_immediate site 0xC0000002: address is not instruction-aligned"),
        fails("group 64", kBase + site("0x80010000", "0x24420001", "64", "1"),
              "{P}: mod_immediate site 0x80010000: group must be 0..63"),
        fails("a negative group", kBase + site("0x80010000", "0x24420001", "-1", "1"),
              "{P}: mod_immediate site 0x80010000: group must be 0..63"),
        fails("no values", kBase + site("0x80010000", "0x24420001", "0", ""),
              "{P}: mod_immediate site 0x80010000: values must list at least one immediate"),
        fails("sixteen values", kBase + site("0x80010000", "0x24420001", "0", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"),
              "{P}: mod_immediate site 0x80010000: at most 15 values"),
        fields("one address, two expected words",
               kBase + site("0x80010000", "0x24420001", "0", "1") + site("0x80010000", "0x24420002", "0", "1"),
               [](const GameConfig& c) { EXPECT_EQ(c.mod_immediate_sites.size(), 2u); }),
        fails("the same site twice", kBase + site("0x80010000", "0x24420001", "0", "1") + site("0x80010000", "0x24420001", "1", "2"),
              "{P}: duplicate mod_immediate site 0x80010000"),
        fails("aliases of one site", kBase + site("0x80010000", "0x24420001", "0", "1") + site("0xA0010000", "0x24420001", "0", "1"),
              "{P}: duplicate mod_immediate site 0xA0010000"),
        type_error("a value written as a string", kBase + site("0x80010000", "0x24420001", "0", "\"1\"")),
        missing_key("values is required",
                    kBase + "[[mod_immediate.sites]]\naddress = \"0x80010000\"\nexpected = \"0x24420001\"\ngroup = 0\n"),
    });
}

}  // namespace
