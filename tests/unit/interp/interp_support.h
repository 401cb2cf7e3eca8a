// interp_support.h - encoders of R3000 instructions and a machine reset for
// the interpreter tests.
#pragma once
#include <cstdint>

#include "../core_support/core_machine.h"
#include "psx_interp.h"

namespace interp_test {

constexpr uint32_t R(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t J(uint32_t op, uint32_t target) { return (op << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t MTC0(uint32_t rt, uint32_t rd) { return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t NOP = 0;
constexpr uint32_t ADDU(uint32_t rd, uint32_t rs, uint32_t rt) { return R(33, rs, rt, rd); }
constexpr uint32_t LW(uint32_t rt, uint32_t base, uint32_t off) { return I(35, base, rt, off); }
constexpr uint32_t ADDIU(uint32_t rt, uint32_t rs, uint32_t imm) { return I(9, rs, rt, imm); }
constexpr uint32_t BEQ(uint32_t rs, uint32_t rt, int32_t off) { return I(4, rs, rt, static_cast<uint32_t>(off)); }
constexpr uint32_t JR(uint32_t rs) { return R(8, rs, 0, 0); }

// Writes words to RAM at phys (no store path).
inline void poke_words(uint32_t phys, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) {
        core_poke(phys, w);
        phys += 4;
    }
}

inline void interp_machine_reset(CPUState* ctx)
{
    core_machine_reset(ctx);
    psx_bios_activate(&psx_interp_bios_backend);
    dirty_ram_ld_delay_discard();
    dirty_ram_span_set(0, 0);
    g_unsupported_seen = 0;
    ctx->gpr[PSX_REG_SP] = 0x801FFF00;
    core_poke(0x80, 0x3C1A8000);   // an exception vector is installed (LUI $k0): address errors reach it
}

}  // namespace interp_test
