// interp_decode_cache.h - instruction words decoded once for the interpreter:
// which operation, which registers the scoreboard step clears, and the few
// properties the instruction core tests before it runs an instruction.
//
// Design notes
//  (1) A decoded record is a pure function of the instruction word. The cache
//      is direct-mapped by pc and tagged with the word itself, so a lookup
//      compares the word just fetched with the tag and decodes again on a
//      mismatch. Code that the guest rewrites, reloads or pages in can never
//      run from a stale record, and nothing (stores, DMA, snapshots, resets)
//      has to invalidate the cache.
//  (2) A zero-filled entry is the exact decoding of the word 0 (SLL $0, $0, 0),
//      so the table needs no initialisation.
//  (3) ALU operations that write $0 decode to PSX_ID_NOP: they change nothing,
//      but keep the scoreboard mask of the registers they name.
//  (4) While the widescreen sites are on (g_psx_ws_interp_sites), the
//      operations a widescreen site may change decode to PSX_ID_WS with the
//      operation in ws_id, so the instruction core runs them through the
//      widescreen path and the plain operations pay nothing for it. The
//      decoding then also depends on that switch: psx_ws_interp_sites_set
//      empties the cache whenever it changes.
// Emulation thread only.
#pragma once
#include <cstdint>

enum PsxInsnId : uint8_t {
    PSX_ID_NOP = 0,   // unassigned SPECIAL function, or a pure ALU operation writing $0
    PSX_ID_SLL, PSX_ID_SRL, PSX_ID_SRA, PSX_ID_SLLV, PSX_ID_SRLV, PSX_ID_SRAV,
    PSX_ID_JR, PSX_ID_JALR, PSX_ID_SYSCALL, PSX_ID_BREAK,
    PSX_ID_MFHI, PSX_ID_MTHI, PSX_ID_MFLO, PSX_ID_MTLO, PSX_ID_MULT, PSX_ID_MULTU, PSX_ID_DIV, PSX_ID_DIVU,
    PSX_ID_ADD, PSX_ID_ADDU, PSX_ID_SUB, PSX_ID_SUBU, PSX_ID_AND, PSX_ID_OR, PSX_ID_XOR, PSX_ID_NOR,
    PSX_ID_SLT, PSX_ID_SLTU,
    PSX_ID_BCOND, PSX_ID_REGIMM_BAD, PSX_ID_J, PSX_ID_JAL, PSX_ID_BEQ, PSX_ID_BNE, PSX_ID_BLEZ, PSX_ID_BGTZ,
    PSX_ID_ADDI, PSX_ID_ADDIU, PSX_ID_SLTI, PSX_ID_SLTIU, PSX_ID_ANDI, PSX_ID_ORI, PSX_ID_XORI, PSX_ID_LUI,
    PSX_ID_COP0, PSX_ID_COP2,
    PSX_ID_LB, PSX_ID_LH, PSX_ID_LWL, PSX_ID_LW, PSX_ID_LBU, PSX_ID_LHU, PSX_ID_LWR,
    PSX_ID_SB, PSX_ID_SH, PSX_ID_SWL, PSX_ID_SW, PSX_ID_SWR, PSX_ID_LWC2, PSX_ID_SWC2,
    PSX_ID_BAD_OP,    // primary opcode the interpreter refuses
    PSX_ID_WS,        // an operation of ws_id run through the widescreen path, see (4)
    PSX_ID_COUNT
};

enum : uint8_t {
    PSX_DEC_LOAD_RT = 1,    // LB..LWR with rt != 0: a load-delay candidate in BIOS ROM and kernel code
    PSX_DEC_CONTROL = 2,    // branch or jump (primary opcode 1..7, JR, JALR): refused in a delay slot
    PSX_DEC_COP0_READ = 4,  // MFC0/CFC0: the COP0 register is read before any cycle is charged
};

struct PsxDecodedInsn {
    uint32_t word;   // tag: the instruction word this record was decoded from
    uint32_t mask;   // scoreboard mask of the registers the instruction names, $0 removed
    uint8_t  id;     // PsxInsnId
    uint8_t  flags;  // PSX_DEC_*
    uint8_t  ws_id;  // with id PSX_ID_WS: the operation (PsxInsnId), else 0
    uint8_t  pad;
};

inline constexpr uint32_t INTERP_DECODE_ENTRIES = 16384;   // 64 KiB of code without conflicts
extern PsxDecodedInsn g_interp_decode_cache[INTERP_DECODE_ENTRIES];

// Decodes w into *out (the tag included).
void interp_decode(uint32_t w, PsxDecodedInsn* out);
// Empties the cache and the interpreter's decoded blocks (every entry
// decodes again on its next use).
void interp_decode_cache_flush(void);
void interp_blocks_flush(void);   // the decoded blocks alone

// The decoded record of the word w fetched at pc.
static inline const PsxDecodedInsn& interp_decoded(uint32_t pc, uint32_t w)
{
    PsxDecodedInsn& e = g_interp_decode_cache[(pc >> 2) & (INTERP_DECODE_ENTRIES - 1)];
    if (__builtin_expect(e.word != w, 0)) interp_decode(w, &e);
    return e;
}
