// config_loader_sites.cpp - the guest instructions mods may alter at run time:
// [[draw_distance.clamp]] (ALU instructions whose distance register is
// limited) and [[mod_immediate.sites]] (I-type instructions whose 16-bit
// immediate a mod may replace).
//
// Both tables are optional and keep file order; the mod runtime sorts and
// limits them when it installs them. Instruction words are decoded by the
// MIPS I fields: opcode 31..26, rs 25..21, rt 20..16, funct 5..0.
#include <set>
#include <utility>

#include "config_loader.h"
#include "config_readers.h"

namespace VandroselV4 {

using namespace cfg;

// Tells whether the instruction takes the register as a source operand; being its destination does
// not count. Register 0 is refused because it always reads as zero.
bool draw_distance_clamp_reads(uint32_t word, uint32_t reg)
{
    if (reg < 1 || reg > 31) return false;
    const uint32_t op = op_of(word), rs = rs_of(word), rt = rt_of(word), funct = funct_of(word);
    // These immediate forms read rs and write rt. In 0x28820100 the opcode is 10, rs is 4 and rt
    // is 2, so register 4 matches and 2 does not. LUI, opcode 15, reads no register and is left
    // out.
    if (op >= 8 && op <= 14) return rs == reg;                   // ADDI .. XORI
    if (op != 0) return false;
    // Shifts by a constant take their operand from rt, so rs is not looked at.
    if (funct == 0 || funct == 2 || funct == 3) return rt == reg;  // SLL, SRL, SRA
    const bool two_source = funct == 4 || funct == 6 || funct == 7 ||   // SLLV, SRLV, SRAV
                            (funct >= 32 && funct <= 39) ||             // ADD .. NOR
                            funct == 42 || funct == 43;                 // SLT, SLTU
    // Either operand may be the distance: 0x0085102A is SLT with rs 4 and rt 5, so both registers
    // match, while its destination 2 does not. Other functs, such as jumps and multiplies, give
    // false.
    return two_source && (rs == reg || rt == reg);
}

std::vector<DrawDistanceClamp> parse_draw_distance_clamps(const toml::value& root,
                                                          const std::filesystem::path& config_path)
{
    std::vector<DrawDistanceClamp> out;
    if (!has(root, "draw_distance")) return out;
    const toml::value& dd = at(root, "draw_distance");
    if (!has(dd, "clamp")) return out;

    const std::string path_text = config_path.string();
    std::set<uint32_t> addresses;
    for (const toml::value& e : at(dd, "clamp").as_array()) {
        DrawDistanceClamp c;
        c.address = hex_value(at(e, "address"), "draw_distance.clamp.address");
        c.expected = hex_value(at(e, "expected"), "draw_distance.clamp.expected");
        const int64_t reg = get_int(e, "reg");
        const int64_t max = get_int(e, "max");

        if ((c.address & 3) != 0) fail(msg::clamp_unaligned, path_text, c.address);
        // Duplicates are found by physical address, but the message shows the address as written.
        if (!addresses.insert(phys(c.address)).second) fail(msg::clamp_dup, path_text, c.address);
        if (!fits(reg, 1, 31)) fail(msg::clamp_reg, path_text, c.address);
        // Compared as a signed number, unlike the register, because a negative limit such as -1 is
        // valid.
        if (max < INT32_MIN || max > INT32_MAX) fail(msg::clamp_max, path_text, c.address);
        c.reg = static_cast<uint32_t>(reg);
        c.max = static_cast<int32_t>(max);
        // Limiting a register the instruction does not read would not change its result, so such
        // an entry is refused.
        if (!draw_distance_clamp_reads(c.expected, c.reg))
            fail(msg::clamp_expected, path_text, c.address, c.expected, c.reg);
        out.push_back(c);
    }
    return out;
}

// Returns the first broken rule as text, or an empty string when the site is valid. It works on
// the finished record, so the parser can add the path and address to the reason.
std::string mod_immediate_site_error(const ModImmediateSite& site)
{
    const uint32_t op = op_of(site.expected);
    if ((site.address & 3) != 0) return msg::imm_unaligned;
    if ((site.address & MAIN_RAM_TEST) != 0 || site.address > 0xBFFFFFFFu) return msg::imm_not_ram;
    const bool alu = op >= 8 && op <= 15;                  // ADDI .. LUI
    // Opcodes 32 to 38 load and 40 to 43 store, with the immediate as address offset. Branches and
    // coprocessor loads also carry 16 bits but are refused.
    const bool load_store = op >= 32 && op <= 43 && op != 39;  // LB .. SW, without the unused 39
    if (!alu && !load_store) return msg::imm_opcode;
    // The cast turns a negative group into a large number, so one comparison enforces 0 to 63.
    if (static_cast<uint32_t>(site.group) > 63) return msg::imm_group;
    if (site.values.empty()) return msg::imm_no_values;
    if (site.values.size() > 15) return msg::imm_many_values;
    return std::string();
}

std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root,
                                                        const std::filesystem::path& config_path)
{
    std::vector<ModImmediateSite> out;
    if (!has(root, "mod_immediate")) return out;
    const toml::value& mi = at(root, "mod_immediate");
    if (!has(mi, "sites")) return out;

    const std::string path_text = config_path.string();
    std::set<std::pair<uint32_t, uint32_t>> seen;      // (physical address, expected word)
    for (const toml::value& e : at(mi, "sites").as_array()) {
        ModImmediateSite s;
        s.address = hex_value(at(e, "address"), "mod_immediate.sites.address");
        s.expected = hex_value(at(e, "expected"), "mod_immediate.sites.expected");
        s.group = low32(get_int(e, "group"));
        for (const toml::value& v : at(e, "values").as_array()) {
            const int64_t value = v.as_integer();
            // Both the signed and unsigned spellings of 16 bits are allowed: -1 and 65535 are each
            // stored as 0xFFFF.
            if (value < -32768 || value > 65535) fail(msg::imm_value, path_text, s.address, value);
            s.values.push_back(static_cast<uint16_t>(value));
        }
        const std::string reason = mod_immediate_site_error(s);
        if (!reason.empty()) fail(msg::imm_site, path_text, s.address, reason);
        // The expected word is part of the key, so one address may be listed again with a
        // different word. Repeating the same pair is refused even if the group or values differ.
        if (!seen.insert({phys(s.address), s.expected}).second) fail(msg::imm_dup, path_text, s.address);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace VandroselV4
