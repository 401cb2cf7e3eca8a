// psx_gte.h - the GTE and precision-geometry entry points that generated code,
// the interpreter and the store path call.
//
// The GTE works on the context's gte_data / gte_ctrl registers. The precision
// shadow keeps sub-pixel vertex values beside guest memory words; stores made
// by DMA and the host invalidate it. Until the GTE module exists
// runtime/standin/standin_geometry.cpp answers for it. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

void     gte_execute(CPUState* ctx, uint32_t command);          // command word & 0x1FFFFFF
uint32_t gte_read_data(CPUState* ctx, uint32_t reg);            // MFC2, SWC2
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg);            // CFC2
void     gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);  // MTC2, LWC2
void     gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);  // CTC2
void     gte_precision_store_word(uint32_t address, uint32_t data_reg);

void pgxp_invalidate_word(uint32_t address);
