/*
 * main.c - plays a looping ADPCM tone on SPU voice 0. Entered directly (no
 * BIOS): builds four ADPCM blocks of a square wave (14 samples high, 14 low:
 * one period per 28-sample block), uploads them to sound RAM 0x1000 through
 * DMA channel 4, sets voice 0 (pitch 0x0800: 22,050 samples a second, so the
 * tone is 22,050 / 28 = 787.5 Hz; full volume; fastest attack, full
 * sustain), keys it on and spins while the harness records the output. The
 * last block's flags loop back to the first. Results (mailbox) only on
 * failure: 2 the DMA did not finish, 3 sound RAM does not hold the blocks
 * (read back through the transfer port).
 */
#include "../common/hw.h"

#define SPU_ADDR 0x1000
#define BLOCKS 4

static u32 s_blocks[BLOCKS * 4];

static void build_blocks(void)
{
    u8 *b = (u8 *)s_blocks;
    u32 k, i;
    for (k = 0; k < BLOCKS; k++) {
        u8 *blk = b + 16 * k;
        blk[0] = 0x00;                 /* shift 0, filter 0: a sample is its nibble << 12 */
        blk[1] = k == 0 ? 0x04 : k == BLOCKS - 1 ? 0x03 : 0x00;   /* loop start / loop end + repeat */
        for (i = 0; i < 14; i++)       /* 28 nibbles, low nibble first */
            blk[2 + i] = i < 7 ? 0x66 : 0xAA;   /* +6 (24,576) then -6 */
    }
}

static void spu_wait_mode(u16 mode)
{
    u32 spins = 0;
    while ((SPU_STAT & 0x3F) != (mode & 0x3F) && ++spins < 100000) {
    }
}

int main(void)
{
    u32 spins = 0;
    u32 i;

    build_blocks();
    SPU_CTRL = 0x8000;                 /* enable, muted, transfers stopped */
    spu_wait_mode(0x0000);
    SPU_MAIN_L = 0x3FFF;
    SPU_MAIN_R = 0x3FFF;
    SPU_KOFF_LO = 0xFFFF;
    SPU_KOFF_HI = 0x00FF;
    SPU_XFER_CTRL = 0x0004;            /* normal transfer layout */
    SPU_XFER_ADDR = SPU_ADDR / 8;
    SPU_CTRL = 0x8020;                 /* DMA write */
    spu_wait_mode(0x0020);

    DMA_DPCR = DMA_DPCR | DMA_ENABLE(4);
    DMA_MADR(4) = (u32)s_blocks;
    DMA_BCR(4) = (1u << 16) | (BLOCKS * 4);   /* one block of 16 words */
    DMA_CHCR(4) = 0x01000201;                  /* start, sync mode 1, from RAM */
    while (DMA_CHCR(4) & DMA_BUSY)
        if (++spins > 1000000)
            return 2;

    /* Read the upload back through the transfer port's read (mode 3). */
    SPU_CTRL = 0x8000;
    spu_wait_mode(0x0000);
    SPU_XFER_ADDR = SPU_ADDR / 8;
    SPU_CTRL = 0x8060;                 /* DMA read, for the channel's read direction */
    spu_wait_mode(0x0060);
    DMA_MADR(4) = 0x80180000;
    DMA_BCR(4) = (1u << 16) | (BLOCKS * 4);
    DMA_CHCR(4) = 0x01000200;          /* start, sync mode 1, to RAM */
    spins = 0;
    while (DMA_CHCR(4) & DMA_BUSY)
        if (++spins > 1000000)
            return 2;
    for (i = 0; i < BLOCKS * 4; i++)
        if (((volatile u32 *)0x80180000)[i] != s_blocks[i])
            return 3;

    SPU_CTRL = 0xC000;                 /* enable, unmuted */
    SPU_VOICE(0, 0x0) = 0x3FFF;        /* volume left, right */
    SPU_VOICE(0, 0x2) = 0x3FFF;
    SPU_VOICE(0, 0x4) = 0x0800;        /* pitch: half the output rate */
    SPU_VOICE(0, 0x6) = SPU_ADDR / 8;  /* start */
    SPU_VOICE(0, 0x8) = 0x000F;        /* ADSR: linear attack at the fastest rate, sustain level 15 */
    SPU_VOICE(0, 0xA) = 0x0000;        /* sustain: increase at the fastest rate; release fastest */
    SPU_VOICE(0, 0xE) = SPU_ADDR / 8;  /* repeat */
    SPU_KON_LO = 0x0001;
    for (;;) {
    }
}
