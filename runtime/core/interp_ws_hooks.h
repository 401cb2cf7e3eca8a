// interp_ws_hooks.h - the interpreter's widescreen and backdrop hooks, as the
// instruction core calls them.
//
// The instruction core calls them only for words decoded to the widescreen
// path (PSX_ID_WS, interp_decode_cache.h), which happens only while the gate
// g_psx_ws_interp_sites is set; with widescreen off the plain operations run
// untouched. The hooks live out of line in interp_ws_hooks.cpp. Each hook computes the instruction's plain result
// itself, asks the widescreen services (psx_ws_sites.h) in the instruction's
// fixed order and uses the first answer that applies. ALU hooks write their
// destination register; branch, load and store hooks return the decision or
// value the instruction then uses, so the interpreter's own rules (delay
// slot, held load) apply to it unchanged. Emulation thread only.
#pragma once
#include <cstdint>

#include "psx_ws_sites.h"

struct CPUState;

//---- branch decisions (value: rs's value before any link write) ----------------------------------
int interp_ws_regimm(uint32_t pc, uint32_t word, uint32_t value, int taken);   // BLTZ BGEZ BLTZAL BGEZAL
int interp_ws_beq(uint32_t pc, uint32_t rs_value, uint32_t rt_value);
int interp_ws_bne(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t rt_value);
int interp_ws_blez_bgtz(uint32_t pc, uint32_t word, uint32_t value, int condition);

//---- ALU results (write rt or rd; ADDI/ADDIU/ADDU/OR run the backdrop step first) ----------------
void interp_ws_addi(CPUState* ctx, uint32_t pc, uint32_t word, int is_addiu);
void interp_ws_addu_or(CPUState* ctx, uint32_t pc, uint32_t word, int is_or);
void interp_ws_slti(CPUState* ctx, uint32_t pc, uint32_t word);
void interp_ws_sltiu(CPUState* ctx, uint32_t pc, uint32_t word);
void interp_ws_ori(CPUState* ctx, uint32_t pc, uint32_t word);
void interp_ws_lui(CPUState* ctx, uint32_t pc, uint32_t word);
void interp_ws_sub(CPUState* ctx, uint32_t pc, uint32_t word);   // SUB and SUBU
void interp_ws_and(CPUState* ctx, uint32_t pc, uint32_t word);
void interp_ws_slt(CPUState* ctx, uint32_t pc, uint32_t word);
void interp_ws_sltu(CPUState* ctx, uint32_t pc, uint32_t word);

//---- load results and the stored halfword --------------------------------------------------------
uint32_t interp_ws_lw(uint32_t pc, uint32_t loaded);
uint32_t interp_ws_lh(uint32_t pc, uint32_t loaded);   // LH and LHU
uint32_t interp_ws_sh(uint32_t pc, uint32_t value);
