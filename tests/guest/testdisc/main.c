/*
 * main.c - the test disc's program: what the project's own disc shows when
 * the program runs without a game. Booted from SYSTEM.CNF by a BIOS, it
 *   - prints through the BIOS (printf, A0:3Fh),
 *   - sets the GPU to 320 x 240 NTSC and draws a scene every frame: a
 *     gradient background triangle pair, a Gouraud triangle, an additive
 *     star, a textured badge (a 16 x 16 4-bit texture drawn at twice its
 *     size, what HD texture packs dump and replace), a frame, a progress bar
 *     that grows with the frames, and one square per pad button that lights
 *     while the button is held,
 *   - lays the scene out for a wider picture too: behind the background a
 *     backdrop reaches 64 pixels past either side (the drawing area clips
 *     it away on a 4:3 screen, a native-wide one shows it in its margins),
 *     the button squares go to the GPU by DMA from packets at the fixed
 *     address HUD_PACKETS, and SCENE_STATE holds 1 while the scene plays
 *     (the title's game.toml names both in its [widescreen] table),
 *   - plays a looping ADPCM square tone on SPU voice 0 (22,050 / 28 =
 *     787.5 Hz), uploaded by DMA channel 4,
 *   - reads the pad in port 1 through the BIOS (InitPad, StartPad) and waits
 *     for each vblank through the BIOS's root-counter event,
 * for FRAMES frames or until START is pressed, then keys the tone off,
 * prints its end and returns 0. The startup code then ends the program.
 */
#include "../common/hw.h"

u32 bios_a0(u32 fn, u32 a0, u32 a1, u32 a2, u32 a3);
u32 bios_b0(u32 fn, u32 a0, u32 a1, u32 a2, u32 a3);

#ifndef FRAMES
#define FRAMES 300   /* a longer test build defines its own */
#endif
#define PAD_START 0x0008
#define RGB(r, g, b) ((u32)(r) | ((u32)(g) << 8) | ((u32)(b) << 16))
#define XY(x, y) (((u32)(y) << 16) | ((u32)(x) & 0xFFFF))

static u8 s_pad[2][34];

/* Fixed addresses the title configuration names: the 16 square packets
 * (4 words each) and the word that says the scene is playing. */
#define HUD_PACKETS ((volatile u32 *)0x80180000)
#define SCENE_STATE (*(volatile u32 *)0x80180200)

//---- BIOS calls ---------------------------------------------------------------
static void say(const char *text) { bios_a0(0x3F, (u32)"%s\n", (u32)text, 0, 0); }

static u32 open_vblank_event(void)
{
    /* root counter 3 (vblank), spec 2 (interrupt), mode 0x2000 (mark ready) */
    const u32 ev = bios_b0(0x08, 0xF2000003, 0x0002, 0x2000, 0);
    bios_b0(0x0C, ev, 0, 0, 0);                     /* EnableEvent */
    return ev;
}

static u32 pad_buttons(void)
{
    if (s_pad[0][0] != 0x00) return 0xFFFF;         /* no pad answered */
    return (u32)s_pad[0][2] | ((u32)s_pad[0][3] << 8);
}

//---- GPU ----------------------------------------------------------------------
static void gp0(u32 word)
{
    u32 spins = 0;
    while (!(GPUSTAT & GPUSTAT_CMD_READY) && ++spins < 100000) {
    }
    GP0 = word;
}

static void fill(u32 x, u32 y, u32 w, u32 h, u32 rgb)
{
    gp0(0x02000000 | rgb);
    gp0(XY(x, y));
    gp0(XY(w, h));
}

static void rect(u32 x, u32 y, u32 w, u32 h, u32 rgb)
{
    gp0(0x60000000 | rgb);
    gp0(XY(x, y));
    gp0(XY(w, h));
}

static void gpu_setup(void)
{
    GP1 = 0x00000000;                               /* reset */
    GP1 = 0x08000001;                               /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000;                               /* display from VRAM (0, 0) */
    GP1 = 0x06C60260;                               /* horizontal range */
    GP1 = 0x07040010;                               /* vertical range: lines 16..256 */
    gp0(0xE1000400);                                /* drawing to the displayed area allowed */
    gp0(0xE3000000);                                /* drawing area 0,0 .. 319,239 */
    gp0(0xE4000000 | (239u << 10) | 319);
    gp0(0xE5000000);                                /* offset 0,0 */
}

/* The badge: a 16 x 16 4-bit texture at VRAM (640, 0) (4 x 16 words), its
 * 16-entry palette at (0, 480), both off screen, uploaded once by GP0 A0h
 * and drawn magnified twice as a raw textured quad at (24, 96) .. (56, 128),
 * so texture filtering shows. Texel (x, y) uses palette index (x ^ y) & 15;
 * no entry is 0 (transparent). */
static void badge_upload(u32 x, u32 y, u32 w, u32 h, const u16 *words)
{
    u32 i;
    gp0(0xA0000000);
    gp0(XY(x, y));
    gp0(XY(w, h));
    for (i = 0; i < w * h; i += 2) gp0((u32)words[i] | ((u32)words[i + 1] << 16));
}

/* Uploads the badge's texels and palette once; each frame draws them. */
static void badge_setup(void)
{
    static u16 texels[4 * 16], palette[16];
    u32 x, y, i;
    for (i = 0; i < 16; i++) palette[i] = (u16)((31 - i) | ((8 + i) << 5) | ((2 * i) << 10));
    for (y = 0; y < 16; y++)
        for (x = 0; x < 4; x++) {
            u32 w = 0, k;
            for (k = 0; k < 4; k++) w |= (((4 * x + k) ^ y) & 15) << (4 * k);
            texels[y * 4 + x] = (u16)w;
        }
    badge_upload(640, 0, 4, 16, texels);
    badge_upload(0, 480, 16, 1, palette);
}

static void draw_badge(void)
{
    gp0(0x2D808080);                                /* raw textured quad */
    gp0(XY(24, 96));
    gp0(((480u << 6) << 16) | 0x0000);              /* palette (0, 480), texel (0, 0) */
    gp0(XY(56, 96));
    gp0((0x000Au << 16) | 0x0010);                  /* texture page (640, 0), 4-bit; texel (16, 0) */
    gp0(XY(24, 128));
    gp0(0x1000);                                    /* texel (0, 16) */
    gp0(XY(56, 128));
    gp0(0x1010);                                    /* texel (16, 16) */
    gp0(0xE1000400);
}

static void draw_scene(void)
{
    /* the backdrop, wider than the screen: a Gouraud quad from x -64 to 384
     * running from deep blue to violet like the background; the background
     * over it covers all of its 4:3 part */
    gp0(0x38000000 | RGB(8, 16, 64));
    gp0(XY(-64, 0));
    gp0(RGB(8, 16, 64));
    gp0(XY(384, 0));
    gp0(RGB(64, 16, 96));
    gp0(XY(-64, 240));
    gp0(RGB(64, 16, 96));
    gp0(XY(384, 240));
    /* background: two Gouraud triangles from deep blue to violet */
    gp0(0x30000000 | RGB(8, 16, 64));
    gp0(XY(0, 0));
    gp0(RGB(8, 16, 64));
    gp0(XY(320, 0));
    gp0(RGB(64, 16, 96));
    gp0(XY(0, 240));
    gp0(0x30000000 | RGB(8, 16, 64));
    gp0(XY(320, 0));
    gp0(RGB(64, 16, 96));
    gp0(XY(0, 240));
    gp0(RGB(64, 16, 96));
    gp0(XY(320, 240));
    /* a Gouraud triangle */
    gp0(0x30000000 | RGB(255, 64, 64));
    gp0(XY(160, 28));
    gp0(RGB(64, 255, 64));
    gp0(XY(250, 168));
    gp0(RGB(64, 64, 255));
    gp0(XY(70, 168));
    /* a star in the sky, drawn additive (semi-transparency mode 1) */
    gp0(0xE1000420);
    gp0(0x62000000 | RGB(160, 160, 120));
    gp0(XY(272, 28));
    gp0(XY(8, 8));
    gp0(0xE1000400);
    draw_badge();
    /* the progress bar's frame */
    rect(38, 188, 244, 12, RGB(200, 200, 200));
    fill(40, 190, 240, 8, RGB(16, 16, 16));
}

// The squares as one DMA linked list of flat rectangles (channel 2), so
// that the GPU sees them come from HUD_PACKETS.
static void draw_squares(u32 buttons)
{
    u32 i, spins = 0;
    for (i = 0; i < 16; i++) {
        volatile u32 *p = HUD_PACKETS + 4 * i;
        const u32 held = !(buttons & (1u << i));
        p[0] = (3u << 24) | (i < 15 ? ((u32)(p + 4) & 0x00FFFFFF) : 0x00FFFFFF);
        p[1] = 0x60000000 | (held ? RGB(255, 255, 255) : RGB(48, 48, 72));
        p[2] = XY(16 + i * 18, 212);
        p[3] = XY(14, 14);
    }
    while (!(GPUSTAT & GPUSTAT_CMD_READY) && ++spins < 100000) {
    }
    GP1 = 0x04000002;                               /* DMA direction: CPU to GP0 */
    DMA_MADR(2) = (u32)HUD_PACKETS;
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401;                       /* start, linked list, from RAM */
    spins = 0;
    while ((DMA_CHCR(2) & DMA_BUSY) && ++spins < 1000000) {
    }
    GP1 = 0x04000000;                               /* DMA direction: off */
}

// The scene again, the bar grown by one pixel every FRAMES / 240 frames,
// one square per button.
static void draw_frame(u32 frame, u32 buttons)
{
    u32 bar = frame * 240 / FRAMES;
    if (bar > 240) bar = 240;
    draw_scene();
    if (bar > 0) rect(40, 190, bar, 8, RGB(255, 200, 40));
    draw_squares(buttons);
}

//---- SPU ----------------------------------------------------------------------
#define SPU_ADDR 0x1000
#define BLOCKS 4

static u32 s_blocks[BLOCKS * 4];

static void spu_wait_mode(u16 mode)
{
    u32 spins = 0;
    while ((SPU_STAT & 0x3F) != (mode & 0x3F) && ++spins < 100000) {
    }
}

static int tone_on(void)
{
    u8 *b = (u8 *)s_blocks;
    u32 k, i, spins = 0;
    for (k = 0; k < BLOCKS; k++) {
        u8 *blk = b + 16 * k;
        blk[0] = 0x01;                              /* shift 1, filter 0 */
        blk[1] = k == 0 ? 0x04 : k == BLOCKS - 1 ? 0x03 : 0x00;   /* loop start / loop end + repeat */
        for (i = 0; i < 14; i++)
            blk[2 + i] = i < 7 ? 0x44 : 0xCC;       /* a quiet square wave */
    }
    SPU_CTRL = 0x8000;
    spu_wait_mode(0x0000);
    SPU_MAIN_L = 0x3FFF;
    SPU_MAIN_R = 0x3FFF;
    SPU_KOFF_LO = 0xFFFF;
    SPU_KOFF_HI = 0x00FF;
    SPU_XFER_CTRL = 0x0004;
    SPU_XFER_ADDR = SPU_ADDR / 8;
    SPU_CTRL = 0x8020;                              /* DMA write */
    spu_wait_mode(0x0020);
    DMA_DPCR = DMA_DPCR | DMA_ENABLE(4);
    DMA_MADR(4) = (u32)s_blocks;
    DMA_BCR(4) = (1u << 16) | (BLOCKS * 4);
    DMA_CHCR(4) = 0x01000201;
    while (DMA_CHCR(4) & DMA_BUSY)
        if (++spins > 1000000)
            return 0;
    SPU_CTRL = 0xC000;                              /* enabled, unmuted */
    SPU_VOICE(0, 0x0) = 0x1800;
    SPU_VOICE(0, 0x2) = 0x1800;
    SPU_VOICE(0, 0x4) = 0x0800;                     /* half the output rate */
    SPU_VOICE(0, 0x6) = SPU_ADDR / 8;
    SPU_VOICE(0, 0x8) = 0x000F;
    SPU_VOICE(0, 0xA) = 0x0000;
    SPU_VOICE(0, 0xE) = SPU_ADDR / 8;
    SPU_KON_LO = 0x0001;
    return 1;
}

static void tone_off(void) { SPU_KOFF_LO = 0x0001; }

//---- the program --------------------------------------------------------------
int main(void)
{
    u32 ev, frame, buttons = 0xFFFF;

    SCENE_STATE = 0;
    say("testdisc: hello from the test disc");
    gpu_setup();
    badge_setup();
    DMA_DPCR = DMA_DPCR | DMA_ENABLE(2);
    draw_scene();
    GP1 = 0x03000000;                               /* display on */
    say(tone_on() ? "testdisc: tone on" : "testdisc: the tone's upload did not finish");

    bios_b0(0x12, (u32)s_pad[0], 34, (u32)s_pad[1], 34);   /* InitPad */
    bios_b0(0x13, 0, 0, 0, 0);                      /* StartPad: the vblank line is unmasked */
    ev = open_vblank_event();
    SCENE_STATE = 1;
    for (frame = 0; frame < FRAMES; frame++) {
        draw_frame(frame, buttons);
        bios_b0(0x0A, ev, 0, 0, 0);                 /* WaitEvent: the next vblank */
        buttons = pad_buttons();
        if (!(buttons & PAD_START)) {
            say("testdisc: START pressed");
            break;
        }
    }
    tone_off();
    bios_a0(0x3F, (u32)"testdisc: done after %d frames\n", frame, 0, 0);
    return 0;
}
