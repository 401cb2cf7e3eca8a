// standin_gte.cpp - neutral stand-in for the GTE and the precision-geometry
// shadow until their module exists.
//
// Register reads and writes go straight to the context's GTE registers,
// commands do nothing and there is no precision shadow to invalidate. The
// geometry module replaces this file.
#include "psx_cpu.h"
#include "psx_gte.h"

void gte_execute(CPUState*, uint32_t) {}
uint32_t gte_read_data(CPUState* ctx, uint32_t reg) { return ctx->gte_data[reg & 31]; }
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg) { return ctx->gte_ctrl[reg & 31]; }
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value) { ctx->gte_data[reg & 31] = value; }
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value) { ctx->gte_ctrl[reg & 31] = value; }
void gte_precision_store_word(uint32_t, uint32_t) {}
void pgxp_invalidate_word(uint32_t) {}
