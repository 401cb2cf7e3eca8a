// site_words.h - MIPS instruction words and TOML fragments for the widescreen
// site tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace config_test {

// The opcode bits stay 0, which selects the register-form group, and `funct` picks the operation.
// No field is masked, so a register number above 31 would spill into the field next to it.
inline uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t shamt, uint32_t funct)
{
    return (rs << 21) | (rt << 16) | (rd << 11) | (shamt << 6) | funct;
}
// Only the immediate is cut to its field. `addiu(2, 0, 0xFFC0)` gives 0x2402FFC0.
inline uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// Arguments follow assembly order, destination first, while the encoding puts rs first. The
// underscore is needed because `and` is a reserved token in C++.
inline uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x24); }
inline uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2A); }
inline uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2B); }
// The branch helpers fix the offset at 4 instructions, so callers choose only registers.
inline uint32_t bne(uint32_t rs, uint32_t rt) { return i_type(5, rs, rt, 4); }
inline uint32_t beq(uint32_t rs, uint32_t rt) { return i_type(4, rs, rt, 4); }
// BLTZ and BGEZ share opcode 1; the rt field tells them apart, 0 here and 1 below.
inline uint32_t bltz(uint32_t rs) { return i_type(1, rs, 0, 4); }
inline uint32_t bgez(uint32_t rs) { return i_type(1, rs, 1, 4); }
inline uint32_t addi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(8, rs, rt, imm); }
inline uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(9, rs, rt, imm); }
inline uint32_t slti(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(10, rs, rt, imm); }
inline uint32_t sltiu(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(11, rs, rt, imm); }
inline uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(13, rs, rt, imm); }
inline uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(15, 0, rt, imm); }

/// A quoted hex string: "0x80012340".
inline std::string hx(uint32_t v)
{
    // The text takes 12 characters and a terminator, so 16 bytes are enough for any value.
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"0x%08X\"", v);
    return buf;
}

/// A TOML array of quoted hex strings.
inline std::string hx_list(const std::vector<uint32_t>& values)
{
    std::string out = "[";
    // No separator before the first element; an empty vector gives `[]`.
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + hx(values[i]);
    return out + "]";
}

/// A TOML array of integers.
inline std::string int_list(const std::vector<int64_t>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "]";
}

/// "address = ..., expected = ..." of one site entry.
inline std::string site(uint32_t address, uint32_t expected)
{
    return "address = " + hx(address) + "\nexpected = " + hx(expected) + "\n";
}

}  // namespace config_test
