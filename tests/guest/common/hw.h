/*
 * hw.h - the console's I/O registers as the hardware guest programs use them
 * (interrupt controller, DMA, GPU, SPU, serial port), and the fixed RAM block
 * where those programs leave results for the harness to dump.
 */
#ifndef GUEST_HW_H
#define GUEST_HW_H

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define REG32(a) (*(volatile u32 *)(a))
#define REG16(a) (*(volatile u16 *)(a))
#define REG8(a)  (*(volatile u8 *)(a))

/* Interrupt controller: line 0 vblank, 3 DMA, 7 serial port. */
#define I_STAT REG32(0x1F801070)
#define I_MASK REG32(0x1F801074)

/* DMA: channel n at 0x1F801080 + 0x10 * n. */
#define DMA_MADR(n) REG32(0x1F801080 + 0x10 * (n))
#define DMA_BCR(n)  REG32(0x1F801084 + 0x10 * (n))
#define DMA_CHCR(n) REG32(0x1F801088 + 0x10 * (n))
#define DMA_DPCR    REG32(0x1F8010F0)
#define DMA_DICR    REG32(0x1F8010F4)
#define DMA_ENABLE(n) (8u << (4 * (n)))   /* the channel's DPCR enable bit */
#define DMA_BUSY      (1u << 24)

/* GPU ports. */
#define GP0     REG32(0x1F801810)
#define GPUREAD REG32(0x1F801810)
#define GP1     REG32(0x1F801814)
#define GPUSTAT REG32(0x1F801814)
#define GPUSTAT_CMD_READY  (1u << 26)
#define GPUSTAT_READ_READY (1u << 27)

/* SPU registers (halfwords). */
#define SPU_VOICE(v, r) REG16(0x1F801C00 + 0x10 * (v) + (r))   /* r: 0 vol L, 2 vol R, 4 pitch, 6 start, 8/A ADSR, E repeat */
#define SPU_MAIN_L   REG16(0x1F801D80)
#define SPU_MAIN_R   REG16(0x1F801D82)
#define SPU_KON_LO   REG16(0x1F801D88)
#define SPU_KON_HI   REG16(0x1F801D8A)
#define SPU_KOFF_LO  REG16(0x1F801D8C)
#define SPU_KOFF_HI  REG16(0x1F801D8E)
#define SPU_XFER_ADDR REG16(0x1F801DA6)
#define SPU_CTRL     REG16(0x1F801DAA)
#define SPU_XFER_CTRL REG16(0x1F801DAC)
#define SPU_STAT     REG16(0x1F801DAE)

/* Serial port (pads and memory cards). */
#define SIO_DATA REG8(0x1F801040)
#define SIO_STAT REG16(0x1F801044)
#define SIO_MODE REG16(0x1F801048)
#define SIO_CTRL REG16(0x1F80104A)
#define SIO_BAUD REG16(0x1F80104E)

/* Where the hardware test programs leave their results (dumped by the tests). */
#define RESULTS ((volatile u32 *)0x80100000)

#endif
