/*
 * overlay.h - shared by the overlay test program and its two overlays.
 *
 * Both overlays, OVL_A.BIN and OVL_B.BIN, are linked for OVERLAY_BASE (above
 * the runtime's overlay region floor) and begin with the same table: a magic
 * word, the number of functions, then the functions' addresses. The main
 * program reads one overlay over the other into the same bytes and calls
 * through the table, so the same addresses hold different code at different
 * times.
 */
#ifndef GUEST_OVERLAY_H
#define GUEST_OVERLAY_H

typedef unsigned int u32;

#define OVERLAY_BASE        0x800A0000u
#define OVERLAY_MAX_BYTES   0x8000u     /* the room the main program keeps for one overlay */
#define OVERLAY_MAGIC_A     0x414C564Fu /* "OVLA" */
#define OVERLAY_MAGIC_B     0x424C564Fu /* "OVLB" */
#define OVERLAY_FUNCS       3
/* Function n of an overlay starts at OVERLAY_BASE + 0x100 * (n + 1) and
 * fits in 0x100 bytes (overlay.ld places it), in both overlays, so tools
 * that translate the overlays know where the code is. */
#define OVERLAY_FN(n)       static __attribute__((section(".text.f" #n), used, noinline))
#define OVERLAY_FN_ADDR(n)  (OVERLAY_BASE + 0x100u * ((n) + 1))

/* mix(x, y): one mixing step; sum(p, n): mix folded over n words;
 * step(s, i): a branchy update of s by the round number i. */
typedef struct OverlayTable {
    u32 magic;
    u32 count;
    u32 (*mix)(u32 x, u32 y);
    u32 (*sum)(const u32 *p, u32 n);
    u32 (*step)(u32 s, u32 i);
} OverlayTable;

#endif
