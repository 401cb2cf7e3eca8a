// psx_gte_state.h - the GTE working copy that every command works on, and the
// per-command entry points over it.
//
// gte_execute fills a GTEState from the CPUState's 64 GTE words, runs the
// command on it and writes it back in canonical form, so a command never sees
// a half-updated register file. The render-pass projection replay and tests
// use the same record. Emulation thread only.
#pragma once
#include <cstdint>

namespace Vandrosel::GTE {

// Field order is the register file's: vertices, screen FIFO, depth FIFO,
// colours, the three matrices with their vectors, screen offset and depth
// cue, then the accumulators. Matrices are row-major (RT[0][1] is RT12).
struct GTEState {
    int16_t  V[3][3];            // V[i] = (VXi, VYi, VZi): a vertex is a pointer to three i16
    uint32_t SXY[3];             // SX in the low half, SY in the high half
    uint32_t SXYP;               // mirror of SXY[2]
    uint16_t SZ[4];              // SZ0..SZ3
    uint32_t RGBC;               // bytes R, G, B, CODE
    uint32_t RGB[3];             // colour FIFO RGB0..RGB2
    uint32_t RES1;
    int16_t  RT[3][3];
    int32_t  TR[3];              // TRX, TRY, TRZ
    int16_t  L[3][3];
    int32_t  BK[3];              // RBK, GBK, BBK
    int16_t  LR[3][3];           // LR1 LR2 LR3 / LG1 LG2 LG3 / LB1 LB2 LB3
    int32_t  FC[3];              // RFC, GFC, BFC
    int32_t  OFX, OFY;           // 16.16 screen offset
    uint16_t H;
    int16_t  DQA;
    int32_t  DQB;
    int16_t  ZSF3, ZSF4;
    int16_t  IR[4];              // IR0..IR3
    int32_t  MAC[4];             // MAC0..MAC3
    uint16_t OTZ;
    int32_t  LZCS;
    uint32_t LZCR;
    uint32_t FLAG;
};

}  // namespace Vandrosel::GTE

// Command word fields (bits of the COP2 immediate).
inline constexpr uint32_t GTE_CMD_SF = 1u << 19;   // results >> 12
inline constexpr uint32_t GTE_CMD_LM = 1u << 10;   // IR lower bound 0
inline uint32_t gte_cmd_number(uint32_t command) { return command & 63; }
inline uint32_t gte_cmd_mx(uint32_t command) { return (command >> 17) & 3; }
inline uint32_t gte_cmd_v(uint32_t command) { return (command >> 15) & 3; }
inline uint32_t gte_cmd_cv(uint32_t command) { return (command >> 13) & 3; }

// Register rules on a working copy (MTC2/MFC2/CTC2/CFC2 without the context's
// canonicalisation, zero-safe mark or precision report).
void     gte_mtc2(Vandrosel::GTE::GTEState* s, uint32_t reg, uint32_t value);
uint32_t gte_mfc2(const Vandrosel::GTE::GTEState* s, uint32_t reg);
void     gte_ctc2(Vandrosel::GTE::GTEState* s, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const Vandrosel::GTE::GTEState* s, uint32_t reg);

// One entry per command. Each clears FLAG, does its work and sets the FLAG
// summary bit (31) when any of bits 0x7F87E000 is set.
using GteCommandFn = void (*)(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_rtps(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_rtpt(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_nclip(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_op(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_dpcs(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_intpl(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_mvmva(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_ncds(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_cdp(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_ncdt(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_nccs(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_cc(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_ncs(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_nct(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_sqr(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_dpcl(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_dpct(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_avsz3(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_avsz4(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_gpf(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_gpl(Vandrosel::GTE::GTEState* s, uint32_t command);
void gte_ncct(Vandrosel::GTE::GTEState* s, uint32_t command);
