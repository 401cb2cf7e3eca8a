/*
 * ovl_b.c - the second overlay (OVL_B.BIN), linked at the same address as
 * the first: an add-xor-shift-multiply mix, the mix folded over a buffer
 * backwards, and a step that shifts by the round's low bits.
 */
#include "overlay.h"

OVERLAY_FN(0) u32 b_mix(u32 x, u32 y)
{
    x += y ^ 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    return x ^ (x >> 16);
}

OVERLAY_FN(1) u32 b_sum(const u32 *p, u32 n)
{
    u32 s = 0x9747B28Cu;

    while (n != 0)
        s = b_mix(s, p[--n]);
    return s;
}

OVERLAY_FN(2) u32 b_step(u32 s, u32 i)
{
    u32 k = i & 7;

    if (k == 0)
        return ~s;
    return b_mix(s ^ (s << k), k);
}

__attribute__((section(".ovl_table"), used))
const OverlayTable overlay_table = {OVERLAY_MAGIC_B, OVERLAY_FUNCS, b_mix, b_sum, b_step};
