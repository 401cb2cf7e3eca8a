/*
 * ovl_a.c - the first overlay (OVL_A.BIN): a multiply-and-rotate mix, the
 * mix folded over a buffer (calls inside the overlay) and a step that takes
 * one of two paths by the round's low bit.
 */
#include "overlay.h"

OVERLAY_FN(0) u32 a_mix(u32 x, u32 y)
{
    x ^= y * 0x9E3779B1u;
    x = (x << 5) | (x >> 27);
    return x + 0x7F4A7C15u;
}

OVERLAY_FN(1) u32 a_sum(const u32 *p, u32 n)
{
    u32 s = 0x12345678u, i;

    for (i = 0; i < n; ++i)
        s = a_mix(s, p[i]);
    return s;
}

OVERLAY_FN(2) u32 a_step(u32 s, u32 i)
{
    if (i & 1)
        return a_mix(s, i);
    return s - i * 3;
}

__attribute__((section(".ovl_table"), used))
const OverlayTable overlay_table = {OVERLAY_MAGIC_A, OVERLAY_FUNCS, a_mix, a_sum, a_step};
