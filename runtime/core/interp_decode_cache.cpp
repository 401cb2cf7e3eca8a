// interp_decode_cache.cpp - the interpreter's decoder and its cache of
// decoded instruction words (see interp_decode_cache.h for the guarantees).
#include "core/interp_decode_cache.h"

#include <cstring>

#include "psx_ws_sites.h"

// Turns an instruction word into a record of operation id, scoreboard mask and flags, kept in a
// table that interp_decoded indexes by pc. On a tag mismatch that lookup calls the decoder, which
// reads register roles and id from constant tables, corrects the cases the tables cannot express,
// and overwrites the entry whole. The record depends on the word and the widescreen switch, but
// the tag holds only the word, so a changed switch needs a flush.
PsxDecodedInsn g_interp_decode_cache[INTERP_DECODE_ENTRIES];

// Registers each instruction names (bit 0 rs, 1 rt, 2 rd, 3 $ra); the
// scoreboard step clears their slots.
static const uint8_t k_op_roles[64] = {
    0, 1, 0, 8, 3, 3, 1, 1,   3, 3, 3, 3, 3, 3, 3, 2,     // SPECIAL REGIMM J JAL BEQ BNE BLEZ BGTZ / ADDI..LUI
    0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 0,   3, 3, 3, 3, 0, 0, 3, 0,     // LB..LWR / SB SH SWL SW SWR
    0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0,
};
static const uint8_t k_special_roles[64] = {
    6, 0, 6, 6, 7, 0, 7, 7,   5, 5, 0, 0, 0, 0, 0, 0,     // SLL SRL SRA SLLV SRLV SRAV / JR JALR
    4, 1, 4, 1, 0, 0, 0, 0,   3, 3, 3, 3, 0, 0, 0, 0,     // MFHI MTHI MFLO MTLO / MULT MULTU DIV DIVU
    7, 7, 7, 7, 7, 7, 7, 7,   0, 0, 7, 7, 0, 0, 0, 0,     // ADD..NOR / SLT SLTU
    0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0,
};

// Unassigned functions map to PSX_ID_NOP, whereas unassigned primary opcodes map to PSX_ID_BAD_OP.
static constexpr uint8_t k_special_ids[64] = {
    PSX_ID_SLL, PSX_ID_NOP, PSX_ID_SRL, PSX_ID_SRA, PSX_ID_SLLV, PSX_ID_NOP, PSX_ID_SRLV, PSX_ID_SRAV,
    PSX_ID_JR, PSX_ID_JALR, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_SYSCALL, PSX_ID_BREAK, PSX_ID_NOP, PSX_ID_NOP,
    PSX_ID_MFHI, PSX_ID_MTHI, PSX_ID_MFLO, PSX_ID_MTLO, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP,
    PSX_ID_MULT, PSX_ID_MULTU, PSX_ID_DIV, PSX_ID_DIVU, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP,
    PSX_ID_ADD, PSX_ID_ADDU, PSX_ID_SUB, PSX_ID_SUBU, PSX_ID_AND, PSX_ID_OR, PSX_ID_XOR, PSX_ID_NOR,
    PSX_ID_NOP, PSX_ID_NOP, PSX_ID_SLT, PSX_ID_SLTU, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP,
    PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP,
    PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP, PSX_ID_NOP,
};

// Primary opcodes (0 and 1 are decoded by function and rt); the rest refuse.
static constexpr uint8_t k_op_ids[64] = {
    PSX_ID_NOP, PSX_ID_BCOND, PSX_ID_J, PSX_ID_JAL, PSX_ID_BEQ, PSX_ID_BNE, PSX_ID_BLEZ, PSX_ID_BGTZ,
    PSX_ID_ADDI, PSX_ID_ADDIU, PSX_ID_SLTI, PSX_ID_SLTIU, PSX_ID_ANDI, PSX_ID_ORI, PSX_ID_XORI, PSX_ID_LUI,
    PSX_ID_COP0, PSX_ID_BAD_OP, PSX_ID_COP2, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP,
    PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP,
    PSX_ID_BAD_OP, PSX_ID_BAD_OP,
    PSX_ID_LB, PSX_ID_LH, PSX_ID_LWL, PSX_ID_LW, PSX_ID_LBU, PSX_ID_LHU, PSX_ID_LWR, PSX_ID_BAD_OP,
    PSX_ID_SB, PSX_ID_SH, PSX_ID_SWL, PSX_ID_SW, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_SWR, PSX_ID_BAD_OP,
    PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_LWC2, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP,
    PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_SWC2, PSX_ID_BAD_OP, PSX_ID_BAD_OP, PSX_ID_BAD_OP,
    PSX_ID_BAD_OP, PSX_ID_BAD_OP,
};

// The range tests rely on the enumerator order in PsxInsnId: an operation inserted inside one of
// these ranges would be dropped whenever its destination is $0. Loads and JALR stay outside, since
// they do more than write a register.
static bool pure_alu_writing_zero(uint32_t id, uint32_t rt, uint32_t rd)
{
    if ((id >= PSX_ID_SLL && id <= PSX_ID_SRAV) || (id >= PSX_ID_ADD && id <= PSX_ID_SLTU)) return rd == 0;
    if (id >= PSX_ID_ADDI && id <= PSX_ID_LUI) return rt == 0;
    return false;
}

// Operations whose result a widescreen site may change, see (4).
static bool ws_site_operation(uint32_t id)
{
    switch (id) {
    case PSX_ID_ADDU: case PSX_ID_SUB: case PSX_ID_SUBU: case PSX_ID_AND: case PSX_ID_OR:
    case PSX_ID_SLT: case PSX_ID_SLTU: case PSX_ID_BCOND: case PSX_ID_BEQ: case PSX_ID_BNE:
    case PSX_ID_BLEZ: case PSX_ID_BGTZ: case PSX_ID_ADDI: case PSX_ID_ADDIU: case PSX_ID_SLTI:
    case PSX_ID_SLTIU: case PSX_ID_ORI: case PSX_ID_LUI: case PSX_ID_LH: case PSX_ID_LHU:
    case PSX_ID_LW: case PSX_ID_SH:
        return true;
    default: return false;
    }
}

void interp_decode_cache_flush(void)
{
    // All-zero bytes are a valid record only because PSX_ID_NOP is 0 and the word 0 decodes to
    // mask 0 and no flags.
    std::memset(g_interp_decode_cache, 0, sizeof g_interp_decode_cache);
    interp_blocks_flush();
}

void interp_decode(uint32_t w, PsxDecodedInsn* out)
{
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;

    // Example: 0x24020001 (ADDIU $2, $0, 1) has op 9, rs 0, rt 2 and roles 3, so m becomes 5 and
    // the stored mask 4 once the $0 bit is removed.
    uint32_t roles = op == 0 ? k_special_roles[w & 63] : k_op_roles[op];
    if (op == 1 && (rt & 0x1E) == 16) roles |= 8;   // BLTZAL, BGEZAL name $ra
    uint32_t m = 0;
    if (roles & 1) m |= 1u << rs;
    if (roles & 8) m |= 1u << 31;
    if (roles & 2) m |= 1u << rt;
    if (roles & 4) m |= 1u << rd;

    uint32_t id = op == 0 ? k_special_ids[w & 63] : k_op_ids[op];
    // Only rt values 0, 1, 16 and 17 remain PSX_ID_BCOND.
    if (op == 1 && (rt & 0x1E) != 0 && rt != 16 && rt != 17) id = PSX_ID_REGIMM_BAD;
    // Must precede the widescreen test, so that an ADDIU to $0 stays a NOP instead of becoming
    // PSX_ID_WS. The mask is already built and keeps its registers.
    if (pure_alu_writing_zero(id, rt, rd)) id = PSX_ID_NOP;

    uint32_t flags = 0;
    if (op >= 32 && op <= 38 && rt != 0) flags |= PSX_DEC_LOAD_RT;
    // Taken from the raw opcode, not from id, so a branch keeps this flag when its id becomes
    // PSX_ID_REGIMM_BAD or PSX_ID_WS.
    if ((op >= 1 && op <= 7) || (op == 0 && ((w & 63) == 8 || (w & 63) == 9))) flags |= PSX_DEC_CONTROL;
    if (op == 16 && (rs == 0 || rs == 2)) flags |= PSX_DEC_COP0_READ;

    out->word = w;
    out->mask = m & ~1u;
    uint32_t ws_id = 0;
    if (g_psx_ws_interp_sites && ws_site_operation(id)) {
        ws_id = id;
        id = PSX_ID_WS;
    }
    out->id = static_cast<uint8_t>(id);
    out->flags = static_cast<uint8_t>(flags);
    out->ws_id = static_cast<uint8_t>(ws_id);
    out->pad = 0;
}
