/*
 * scene.c - the primitives both ordering-table programs draw, the GPU set-up
 * and the VRAM checks.
 *
 * Drawing order is the ordering table's: slots from the highest to 0, and in
 * one slot the primitive inserted last first. The scene overlaps primitives
 * so that order shows in VRAM: in slot 5 a blue quad under, in slot 2 a red
 * rectangle over it; in slot 3 two overlapping rectangles where the one
 * inserted first (green) ends up on top of the one inserted after it (white);
 * a Gouraud triangle in slot 6 under everything; a line in slot 0 over all.
 */
#include "scene.h"

#define RGB(r, g, b) ((u32)(r) | ((u32)(g) << 8) | ((u32)(b) << 16))
#define XY(x, y) (((u32)(y) << 16) | ((u32)(x) & 0xFFFF))
#define BGR15(r, g, b) (((r) >> 3) | (((g) >> 3) << 5) | (((b) >> 3) << 10))

Prim g_scene[] = {
    /* slot 5: flat quad, blue, (40,40)-(140,120) */
    {5, 5, {0, 0x28000000 | RGB(0, 0, 255), XY(40, 40), XY(140, 40), XY(40, 120), XY(140, 120)}},
    /* slot 2: flat rectangle, red, (100,80) 80x60: over the quad */
    {2, 3, {0, 0x60000000 | RGB(255, 0, 0), XY(100, 80), XY(80, 60)}},
    /* slot 3, inserted first: green rectangle (200,40) 60x60 */
    {3, 3, {0, 0x60000000 | RGB(0, 255, 0), XY(200, 40), XY(60, 60)}},
    /* slot 3, inserted second (drawn first): white rectangle (230,70) 60x60 */
    {3, 3, {0, 0x60000000 | RGB(255, 255, 255), XY(230, 70), XY(60, 60)}},
    /* slot 6: Gouraud triangle under everything */
    {6, 6, {0, 0x30000000 | RGB(255, 0, 0), XY(20, 200), RGB(0, 255, 0), XY(300, 220), RGB(0, 0, 255), XY(160, 20)}},
    /* slot 0: a yellow line across the quad and the red rectangle, drawn last */
    {0, 3, {0, 0x40000000 | RGB(255, 255, 0), XY(10, 110), XY(310, 110)}},
};
const u32 g_scene_count = sizeof g_scene / sizeof g_scene[0];

void scene_gp0(u32 word)
{
    u32 spins = 0;
    while (!(GPUSTAT & GPUSTAT_CMD_READY) && ++spins < 100000) {
    }
    GP0 = word;
}

void scene_gpu_setup(void)
{
    GP1 = 0x00000000;                 /* reset */
    GP1 = 0x03000000;                 /* display on */
    scene_gp0(0xE1000400);            /* draw mode: drawing to the displayed area allowed, no dither */
    scene_gp0(0xE3000000);            /* drawing area top left 0,0 */
    scene_gp0(0xE4000000 | (239u << 10) | 319);   /* drawing area bottom right 319,239 */
    scene_gp0(0xE5000000);            /* offset 0,0 */
    scene_gp0(0x02000000 | RGB(16, 16, 48));   /* fill (0,0) 320x240 */
    scene_gp0(XY(0, 0));
    scene_gp0(XY(320, 240));
}

static u32 read_pixel(u32 x, u32 y)
{
    u32 spins = 0, w;
    scene_gp0(0x01000000);            /* clear the cache */
    scene_gp0(0xC0000000);            /* VRAM to CPU: one word = two pixels */
    scene_gp0(XY(x & ~1u, y));
    scene_gp0(XY(2, 1));
    while (!(GPUSTAT & GPUSTAT_READ_READY) && ++spins < 100000) {
    }
    w = GPUREAD;
    return (x & 1) ? (w >> 16) : (w & 0xFFFF);
}

int scene_check_vram(void)
{
    static const struct { u16 x, y, bgr15; } k_checks[] = {
        {60, 60, BGR15(0, 0, 255)},         /* quad alone */
        {120, 100, BGR15(255, 0, 0)},       /* quad under the rectangle: slot 2 drawn after slot 5 */
        {210, 50, BGR15(0, 255, 0)},        /* green alone */
        {250, 90, BGR15(0, 255, 0)},        /* overlap in slot 3: inserted first, drawn last */
        {280, 120, BGR15(255, 255, 255)},   /* white alone */
        {60, 110, BGR15(255, 255, 0)},      /* the line over the quad */
        {150, 110, BGR15(255, 255, 0)},     /* and over the rectangle */
        {5, 5, BGR15(16, 16, 48)},          /* background */
    };
    u32 i;
    for (i = 0; i < sizeof k_checks / sizeof k_checks[0]; i++)
        if ((read_pixel(k_checks[i].x, k_checks[i].y) & 0x7FFF) != k_checks[i].bgr15)
            return (int)(10 + i);
    return 0;
}
