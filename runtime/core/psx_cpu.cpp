// psx_cpu.cpp - start-up form and snapshot section of the guest CPU context.
#include "psx_cpu.h"

#include <cstring>

#include "psx_memory.h"
#include "pst_bytes.h"

uint32_t g_pc0_reason;
uint32_t g_psx_cps_mode;
uint32_t g_psx_last_fn_entry;
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;

void psx_cpu_state_init(CPUState* ctx)
{
    std::memset(ctx, 0, sizeof *ctx);
    ctx->read32 = psx_read_word;
    ctx->write32 = psx_write_word;
    ctx->read16 = psx_read_half;
    ctx->write16 = psx_write_half;
    ctx->read8 = psx_read_byte;
    ctx->write8 = psx_write_byte;
    ctx->ld_last = 32;      // no load has completed
    ctx->ld_pending = 32;   // and none is in flight
    // The GTE words in their canonical form: all zero except LZCR, the
    // leading-bit count of LZCS = 0, which is 32.
    ctx->gte_data[31] = 32;
}

// The section is the 131 words from gpr through gte_ctrl, in field order.
static int cpu_put(PstWriter* w, const CPUState* c)
{
    int ok = 1;
    for (uint32_t r : c->gpr) ok &= pst_w_u32(w, r);
    ok &= pst_w_u32(w, c->pc) & pst_w_u32(w, c->hi) & pst_w_u32(w, c->lo);
    for (uint32_t r : c->cop0) ok &= pst_w_u32(w, r);
    for (uint32_t r : c->gte_data) ok &= pst_w_u32(w, r);
    for (uint32_t r : c->gte_ctrl) ok &= pst_w_u32(w, r);
    return ok;
}

int psx_cpu_snapshot_write(const CPUState* ctx, uint8_t* dst)
{
    PstWriter w = pst_writer(dst, PSX_CPU_SNAPSHOT_BYTES);
    return cpu_put(&w, ctx) && w.count == PSX_CPU_SNAPSHOT_BYTES;
}

int psx_cpu_snapshot_read(CPUState* ctx, const uint8_t* src, uint32_t size)
{
    if (src == nullptr || size != PSX_CPU_SNAPSHOT_BYTES) return 0;
    PstReader r = pst_reader(src, size);
    uint32_t words[PSX_CPU_SNAPSHOT_BYTES / 4];
    for (uint32_t& v : words)
        if (!pst_r_u32(&r, &v)) return 0;
    uint32_t i = 0;
    for (uint32_t& v : ctx->gpr) v = words[i++];
    ctx->pc = words[i++];
    ctx->hi = words[i++];
    ctx->lo = words[i++];
    for (uint32_t& v : ctx->cop0) v = words[i++];
    for (uint32_t& v : ctx->gte_data) v = words[i++];
    for (uint32_t& v : ctx->gte_ctrl) v = words[i++];
    return 1;
}
