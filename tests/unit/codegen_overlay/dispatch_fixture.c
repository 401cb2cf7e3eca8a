/* A hand-written overlay shard for the dispatch tests. Every function
   leaves FIXTURE_TAG in $a0 (which of two copies ran), the hand-off word
   it was entered with in $v1, adds its own amount to $v0 and returns with
   the hand-off word clear; two of them do more: one stores into its own
   code through the CPU context's write handler, one reports a resume point
   it does not know through the callbacks table. */
#include <stdint.h>

#include "psx_shard_abi.h"

#ifndef FIXTURE_TAG
#define FIXTURE_TAG 1u
#endif

#define EXPORT __attribute__((visibility("default")))

static const OverlayRuntimeCallbacks* s_cb;

EXPORT uint32_t overlay_abi(void) { return 34u; }
EXPORT const uint32_t overlay_abi_tag = 34u;
EXPORT void overlay_init(const OverlayRuntimeCallbacks* cb) { s_cb = cb; }
EXPORT void overlay_flush_cycles(void) {}

static void body(CPUState* ctx, uint32_t amount)
{
    ctx->gpr[4] = FIXTURE_TAG;
    ctx->gpr[3] = ctx->pc;
    ctx->gpr[2] += amount;
    ctx->pc = 0;
}

EXPORT void func_80100000(CPUState* ctx) { body(ctx, 1); }
EXPORT void func_00100000(CPUState* ctx) { body(ctx, 2); }
EXPORT void func_A0100000(CPUState* ctx) { body(ctx, 3); }
EXPORT void func_80100040(CPUState* ctx) { body(ctx, 10); }
EXPORT void func_80100100(CPUState* ctx) { body(ctx, 20); }
/* Stores $a1 into the word at 0x80100084, inside its own code. */
EXPORT void func_80100080(CPUState* ctx)
{
    body(ctx, 30);
    ctx->write32(0x80100084u, ctx->gpr[5]);
}
EXPORT void func_801000C0(CPUState* ctx)
{
    body(ctx, 40);
    s_cb->native_bad_entry(ctx, 0x801000C0u, ctx->gpr[3]);
}
