/*
 * busy.c - keeps every timed part of the machine busy, forever, for the
 * save-state mutation run: entered directly (no BIOS, interrupts masked), it
 * sets the three root counters running with their interrupts armed, plays a
 * looping tone on two SPU voices with reverb on, and then loops: multiply and
 * divide with HI/LO read back, a GTE perspective transform with its result
 * read, a counter read, a pad exchange on the serial port, and every 64 passes
 * a DMA of 64 words into sound RAM. Whatever a damaged state leaves in a
 * timing field is met by the next pass.
 */
#include "../common/hw.h"

#define SPU_ADDR 0x1000
#define T_COUNT(n) REG32(0x1F801100 + 0x10 * (n))
#define T_MODE(n)  REG32(0x1F801104 + 0x10 * (n))
#define T_TARGET(n) REG32(0x1F801108 + 0x10 * (n))

static u32 s_blocks[64];
volatile u32 g_sink;

static void build_blocks(void)
{
    u8 *b = (u8 *)s_blocks;
    u32 k, i;
    for (k = 0; k < 16; k++) {
        u8 *blk = b + 16 * k;
        blk[0] = 0x10 + (k & 3);       /* shift 0, filter 1..: the decoder's history is used */
        blk[1] = k == 0 ? 0x04 : k == 15 ? 0x03 : 0x00;
        for (i = 0; i < 14; i++)
            blk[2 + i] = (u8)(0x17 * (i + k));
    }
}

static void spu_upload(void)
{
    u32 spins = 0;
    SPU_CTRL = 0xC080;                 /* enable, unmuted, reverb master, transfers stopped */
    SPU_XFER_CTRL = 0x0004;
    SPU_XFER_ADDR = SPU_ADDR / 8;
    SPU_CTRL = 0xC0A0;                 /* DMA write */
    while ((SPU_STAT & 0x3F) != 0x20 && ++spins < 100000) {
    }
    DMA_MADR(4) = (u32)s_blocks;
    DMA_BCR(4) = (4u << 16) | 16;      /* four blocks of 16 words */
    DMA_CHCR(4) = 0x01000201;
}

static void spu_start(void)
{
    u32 v;
    SPU_MAIN_L = 0x3FFF;
    SPU_MAIN_R = 0x3FFF;
    REG16(0x1F801D84) = 0x2000;        /* reverb output volume */
    REG16(0x1F801D86) = 0x2000;
    REG16(0x1F801DA2) = 0xE000;        /* reverb work area at 0x70000 */
    REG16(0x1F801D98) = 0x0003;        /* reverb on voices 0 and 1 */
    for (v = 0; v < 2; v++) {
        SPU_VOICE(v, 0x0) = 0x3000;
        SPU_VOICE(v, 0x2) = 0x3000;
        SPU_VOICE(v, 0x4) = 0x0600 + 0x300 * v;
        SPU_VOICE(v, 0x6) = SPU_ADDR / 8;
        SPU_VOICE(v, 0x8) = 0x3F0F;    /* exponential attack, sustain 15 */
        SPU_VOICE(v, 0xA) = 0x1F85;
        SPU_VOICE(v, 0xE) = SPU_ADDR / 8;
    }
    SPU_CTRL = 0xC080;                 /* enable, unmuted, reverb master */
    SPU_KON_LO = 0x0003;
}

static void timers_start(void)
{
    T_TARGET(0) = 0x1234;
    T_MODE(0) = 0x0158;                /* dot clock, IRQ at target, repeat, reset at target */
    T_TARGET(1) = 0x0010;
    T_MODE(1) = 0x01D0;                /* hblank, IRQ at target, repeat, toggle */
    T_TARGET(2) = 0x8000;
    T_MODE(2) = 0x0260;                /* system clock / 8, IRQ at wrap, repeat */
}

static u32 gte_pass(u32 x)
{
    u32 sxy;
    asm volatile("mtc2 %0, $0" : : "r"((x & 0x3FF) | ((x & 0x1FF) << 16)));
    asm volatile("mtc2 %0, $1" : : "r"(0x200 + (x & 0xFF)));
    asm volatile("nop\n\tnop\n\t.word 0x4A180001");   /* RTPS */
    asm volatile("mfc2 %0, $14\n\tnop" : "=r"(sxy));
    return sxy;
}

static u32 pad_exchange(void)
{
    u32 spins = 0;
    SIO_CTRL = 0x1003;                 /* select port 1, TX enable */
    SIO_DATA = 0x01;
    while (!(SIO_STAT & 2) && ++spins < 2000) {
    }
    SIO_CTRL = 0;
    return SIO_DATA;
}

int main(void)
{
    u32 pass = 0, acc = 0x1234567;
    I_MASK = 0;
    DMA_DPCR = DMA_DPCR | DMA_ENABLE(4);
    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
    build_blocks();
    spu_upload();
    spu_start();
    timers_start();
    asm volatile("ctc2 %0, $26" : : "r"(0x100));      /* H, the projection distance */
    for (;;) {
        u32 hi, lo;
        asm volatile("multu %0, %1" : : "r"(acc), "r"(acc | 1));
        asm volatile("mflo %0" : "=r"(lo));
        asm volatile("div $zero, %0, %1" : : "r"(lo | 1), "r"((pass & 7) + 3));
        asm volatile("mfhi %0" : "=r"(hi));
        acc = acc * 1103515245u + 12345u + hi;
        acc ^= gte_pass(acc);
        acc += T_COUNT(pass % 3);
        if ((pass & 15) == 0) acc ^= pad_exchange();
        if ((pass & 63) == 0 && !(DMA_CHCR(4) & DMA_BUSY)) spu_upload();
        g_sink = acc;
        pass++;
    }
}
