/*
 * main.c - a 64 x 64 4-bit texture drawn as a sprite every frame, the scene
 * of the HD texture tests: the texture (16 x 64 VRAM words at (640, 0)) and
 * its 16-entry palette (at (0, 480)) are uploaded once by GP0 A0h, then a
 * 64 x 64 raw textured rectangle is drawn at (128, 88) after every vblank
 * on a 320 x 240 15-bit display. Entered directly (no BIOS, interrupts off):
 * the vblank is polled in I_STAT. Runs until the harness stops it.
 *
 * Texel (x, y) uses palette index (x + 3 * y) & 15; entry i is the colour
 * hd_palette(i) (red 2i + 1, green 31 - 2i, blue i ^ 9, never 0), which the
 * tests recompute to check what was dumped or drawn.
 */
#include "../common/hw.h"

static void gp0(u32 word)
{
    u32 spins = 0;
    while (!(GPUSTAT & GPUSTAT_CMD_READY) && ++spins < 100000) {
    }
    GP0 = word;
}

static u16 hd_palette(u32 i) { return (u16)((2 * i + 1) | ((31 - 2 * i) << 5) | ((i ^ 9) << 10)); }

/* One CPU-to-VRAM upload of w x h words at (x, y) from fn(col, row). */
static void upload(u32 x, u32 y, u32 w, u32 h, u16 (*fn)(u32, u32))
{
    u32 i, n = w * h;
    gp0(0xA0000000);
    gp0((y << 16) | x);
    gp0((h << 16) | w);
    for (i = 0; i < n; i += 2) gp0((u32)fn(i % w, i / w) | ((u32)fn((i + 1) % w, (i + 1) / w) << 16));
}

static u16 texture_word(u32 col, u32 row)
{
    u32 k, w = 0;
    for (k = 0; k < 4; k++) w |= ((4 * col + k + 3 * row) & 15) << (4 * k);
    return (u16)w;
}

static u16 palette_word(u32 col, u32 row) { return row == 0 ? hd_palette(col) : 0; }

int main(void)
{
    GP1 = 0x00000000;                  /* reset */
    GP1 = 0x08000001;                  /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000;                  /* display area at (0, 0) */
    GP1 = 0x03000000;                  /* display on */
    gp0(0xE100040A);                   /* texture page (640, 0), 4-bit; drawing to the display allowed */
    gp0(0xE3000000);                   /* drawing area (0, 0) .. (319, 239) */
    gp0(0xE4000000 | (239u << 10) | 319);
    gp0(0xE5000000);                   /* no offset */
    upload(640, 0, 16, 64, texture_word);
    upload(0, 480, 16, 1, palette_word);
    for (;;) {
        while (!(I_STAT & 1)) {
        }
        I_STAT = ~1u;                  /* acknowledge the vblank */
        gp0(0x02000000);               /* clear the frame: fill (0, 0) 320 x 240 black */
        gp0(0x00000000);
        gp0((240u << 16) | 320);
        gp0(0x65000000);               /* raw textured rectangle, variable size */
        gp0((88u << 16) | 128);
        gp0(((480u << 6) << 16) | 0);  /* palette (0, 480), texel (0, 0) */
        gp0((64u << 16) | 64);
    }
    return 0;
}
