/* hand_shard.c - a native shard of one overlay written by hand, for the
 * dispatch run until shards translated from the overlays exist: the three
 * functions of ovl_a.c (or, with OVL_B, ovl_b.c) at the addresses overlay.h
 * fixes, as a caller sees them: arguments in $a0/$a1, the result in $v0,
 * memory read through the CPU context, $sp and $ra untouched, the hand-off
 * word clear on return. It charges no cycles and leaves the temporaries as
 * they were, so only the checksums, not the machine state, match an
 * interpreted run. */
#include <stdint.h>

#include "psx_shard_abi.h"

#define EXPORT __attribute__((visibility("default")))
typedef uint32_t u32;

#ifndef OVL_ABI
#define OVL_ABI 34u
#endif

EXPORT uint32_t overlay_abi(void) { return OVL_ABI; }
EXPORT const uint32_t overlay_abi_tag = OVL_ABI;

#ifdef OVL_CONSTRUCTOR
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
/* A shard of another ABI whose constructor leaves a file: nothing of it may
   ever run, the constructor included. */
__attribute__((constructor)) static void constructor_ran(void)
{
    const char* path = getenv("VANDROSEL_FIXTURE_CONSTRUCTOR_FILE");
    if (path != 0) close(open(path, O_WRONLY | O_CREAT, 0600));
}
#endif
EXPORT void overlay_init(const OverlayRuntimeCallbacks* cb) { (void)cb; }
EXPORT void overlay_flush_cycles(void) {}

#ifndef OVL_B
static u32 mix(u32 x, u32 y)
{
    x ^= y * 0x9E3779B1u;
    x = (x << 5) | (x >> 27);
    return x + 0x7F4A7C15u;
}
static u32 sum(CPUState* ctx, u32 p, u32 n)
{
    u32 s = 0x12345678u, i;
    for (i = 0; i < n; ++i) s = mix(s, ctx->read32(p + 4 * i));
    return s;
}
static u32 step(u32 s, u32 i) { return (i & 1) ? mix(s, i) : s - i * 3; }
#else
static u32 mix(u32 x, u32 y)
{
    x += y ^ 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    return x ^ (x >> 16);
}
static u32 sum(CPUState* ctx, u32 p, u32 n)
{
    u32 s = 0x9747B28Cu;
    while (n != 0) {
        --n;
        s = mix(s, ctx->read32(p + 4 * n));
    }
    return s;
}
static u32 step(u32 s, u32 i)
{
    u32 k = i & 7;
    return k == 0 ? ~s : mix(s ^ (s << k), k);
}
#endif

EXPORT void func_800A0100(CPUState* ctx) { ctx->gpr[2] = mix(ctx->gpr[4], ctx->gpr[5]); ctx->pc = 0; }
EXPORT void func_800A0200(CPUState* ctx) { ctx->gpr[2] = sum(ctx, ctx->gpr[4], ctx->gpr[5]); ctx->pc = 0; }
EXPORT void func_800A0300(CPUState* ctx) { ctx->gpr[2] = step(ctx->gpr[4], ctx->gpr[5]); ctx->pc = 0; }
