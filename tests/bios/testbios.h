/*
 * testbios.h - constants shared by the test BIOS's assembly and C sources.
 *
 * The test BIOS is a small 512 KiB ROM of our own that boots the console far
 * enough to run test programs: it copies a kernel to low RAM, installs the
 * exception vector and the A0/B0/C0 call vectors, keeps the kernel tables the
 * runtime reads (process block, TCBs, event blocks), and enters a PS-X EXE that
 * the test harness placed in RAM before reset. README.md beside this file has
 * the memory map, the function list and the boot hand-off contract.
 *
 * Everything here is usable from both assembly (.S, __ASSEMBLER__ defined) and
 * C; the C-only part (types, structures) is at the end.
 */
#ifndef TESTBIOS_H
#define TESTBIOS_H

/* ---- Harness ports (a region the console leaves unmapped) ---------------- */
#define TB_MAILBOX          0x1F802080  /* word store: ends the run, exit code = value & 0xFF */
#define TB_TTY              0x1F802084  /* byte store: one character of guest console text */

/* Exit codes the BIOS itself stores to the mailbox. */
#define TB_EXIT_NO_EXE      1           /* no (or an unusable) side-loaded executable */
#define TB_EXIT_EXCEPTION   2           /* an exception the kernel does not handle */

/* ---- I/O registers ------------------------------------------------------- */
#define IO_BASE             0x1F800000
#define I_STAT              0x1F801070  /* write 0 bits to acknowledge */
#define I_MASK              0x1F801074
#define TIMER_BASE          0x1F801100  /* counter n: +0x10 n: value, +4 mode, +8 target */
#define JOY_DATA            0x1F801040
#define JOY_STAT            0x1F801044
#define JOY_MODE            0x1F801048
#define JOY_CTRL            0x1F80104A
#define JOY_BAUD            0x1F80104E

/* Interrupt lines (I_STAT / I_MASK bits). */
#define IRQ_VBLANK          0x001
#define IRQ_CDROM           0x004
#define IRQ_RCNT0           0x010       /* root counters 0-2: bits 4-6 */
#define IRQ_SIO             0x080

/* CD-ROM drive: four byte ports; what ports 1-3 mean depends on the index
 * written to port 0. */
#define CD_PORT0            0x1F801800  /* write: index 0-3; read: status */
#define CD_PORT1            0x1F801801  /* index 0 write: command; read: response FIFO */
#define CD_PORT2            0x1F801802  /* index 0 write: parameter; index 1 write: interrupt enable */
#define CD_PORT3            0x1F801803  /* index 0 write: request; index 1: flag (read) / acknowledge (write) */
#define CD_STATUS_RESPONSE  0x20        /* status: the response FIFO holds bytes */
#define CD_REQUEST_DATA     0x80        /* request: hand the current sector to the data FIFO */

/* DMA channel 3 (CD-ROM to RAM) and the controller's channel enables. */
#define DMA3_MADR           0x1F8010B0
#define DMA3_BCR            0x1F8010B4  /* block size (words) | block count << 16 */
#define DMA3_CHCR           0x1F8010B8
#define DMA_DPCR            0x1F8010F0
#define DMA_CHCR_START      0x01000000  /* set to start; cleared by the controller when done */
#define DMA_CHCR_TRIGGER    0x10000000
#define DPCR_CH3_ENABLE     0x00008000

#define CD_SECTOR_BYTES     2048        /* user data of a Mode 2 Form 1 sector */

/* ---- COP0 status register ------------------------------------------------ */
#define SR_IEC              0x00000001  /* current interrupt enable */
#define SR_IEP              0x00000004  /* previous interrupt enable (what RFE restores) */
#define SR_IM2              0x00000400  /* hardware interrupt line from I_STAT & I_MASK */
#define SR_BEV              0x00400000  /* exception vectors in ROM */
#define SR_BOOT             SR_BEV      /* at reset: ROM vectors, interrupts off */
#define SR_GAME             (SR_IM2 | SR_IEC) /* what an EXE starts with: 0x401 */

/* ---- Memory layout ------------------------------------------------------- */
#define ROM_BASE            0xBFC00000
#define ROM_SIZE            0x00080000  /* 512 KiB */
#define ROM_INFO_OFFSET     0x200       /* TbRomInfo, read by the unit test */

#define KERNEL_BASE         0x80000000  /* the kernel image is copied here */
#define KERNEL_LIMIT        0x8000F800  /* the kernel (and its stack) stay below this */
#define EXE_HEADER          0x8000F800  /* the harness puts the 2048-byte EXE header here */
#define USER_RAM            0x80010000  /* first byte the kernel never touches */
#define RAM_SIZE            0x00200000  /* 2 MiB: the executable must fit below this */
#define DEFAULT_EXE_STACK   0x801FFF00  /* $sp when the header gives no stack base */

/* PS-X EXE header offsets. */
#define EXE_MAGIC_LO        0x582D5350  /* "PS-X" as a little-endian word */
#define EXE_MAGIC_HI        0x45584520  /* " EXE" */
#define EXE_PC0             16
#define EXE_GP0             20
#define EXE_LOAD_ADDR       24          /* where the payload goes */
#define EXE_LOAD_SIZE       28          /* payload bytes (after the 2048-byte header in the file) */
#define EXE_BSS_ADDR        40
#define EXE_BSS_SIZE        44
#define EXE_STACK_BASE      48
#define EXE_STACK_OFFSET    52

/* ---- Kernel tables (fixed low-RAM locations the runtime reads) ----------- */
#define KT_EXCB             0x100       /* interrupt chain heads, size at 0x104 */
#define KT_PCB              0x108       /* -> process block; its first word is the current TCB */
#define KT_TCB              0x110       /* TCB array base, size in bytes at 0x114 */
#define KT_EVCB             0x120       /* event control block array, size in bytes at 0x124 */
#define A0_TABLE_ADDR       0x80000200  /* the A0 table sits at 0x200 as on the console */

#define A0_COUNT            0xC0        /* entries in each call table */
#define B0_COUNT            0x60
#define C0_COUNT            0x20

#define TCB_COUNT           4
#define TCB_SIZE            192         /* 0xC0 */
#define EVCB_COUNT          16
#define EVCB_SIZE           28
#define INT_PRIORITIES      4           /* SysEnqIntRP chains 0 (first) .. 3 */

/* Offsets inside a TCB (also the layout of a nested exception frame). */
#define TCB_STATUS          0           /* 0x4000 in use, 0x1000 free */
#define TCB_REG(r)          (8 + 4 * (r))
#define TCB_EPC             136         /* where the thread resumes */
#define TCB_HI              140
#define TCB_LO              144
#define TCB_SR              148         /* SR as saved at exception entry (interrupt bits pushed) */
#define TCB_CAUSE           152
#define TCB_PREV_FRAME      156         /* kernel use: save area of the enclosing exception level */

#define TCB_IN_USE          0x4000
#define TCB_FREE            0x1000

/* Event control block status and mode words. */
#define EV_FREE             0x0000
#define EV_DISABLED         0x1000
#define EV_ENABLED          0x2000
#define EV_READY            0x4000
#define EV_MODE_CALL        0x1000      /* delivery calls the handler */
#define EV_MODE_READY       0x2000      /* delivery marks the event ready */
#define EV_DESC             0xF1000000  /* event descriptor = EV_DESC | index */
#define TH_DESC             0xFF000000  /* thread descriptor = TH_DESC | index */
#define RCNT_CLASS          0xF2000000  /* root counter n's event class; n = 3 is the vblank */
#define EV_SPEC_INT         0x0002      /* event class: interrupt */

#ifndef __ASSEMBLER__

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed int s32;

/* One thread control block; exception save areas have the same layout. */
typedef struct Tcb {
    u32 status;            /* +0 */
    u32 unused4;           /* +4 */
    u32 r[32];             /* +8: general registers ($k0's slot is never written) */
    u32 epc;               /* +136 */
    u32 hi, lo;            /* +140, +144 */
    u32 sr;                /* +148 */
    u32 cause;             /* +152 */
    struct Tcb *prev;      /* +156 */
    u32 unused160[8];      /* to 192 bytes */
} Tcb;

typedef struct ProcessBlock {
    Tcb *current;          /* the thread whose registers an exception saves */
} ProcessBlock;

typedef struct EvCB {
    u32 ev_class;          /* +0 */
    u32 status;            /* +4 */
    u32 spec;              /* +8 */
    u32 mode;              /* +12 */
    u32 handler;           /* +16: called on delivery in EV_MODE_CALL */
    u32 unused[2];         /* +20 */
} EvCB;

/* An element of a SysEnqIntRP chain, as the caller lays it out. */
typedef struct IntRP {
    struct IntRP *next;            /* +0 */
    void (*second)(u32 verdict);   /* +4: called with first()'s result when that is non-zero */
    u32 (*first)(void);            /* +8: called at every interrupt */
    u32 unused;                    /* +12 */
} IntRP;

/* Chain heads at 0x100 (two words per priority, as the console lays them out). */
typedef struct IntChain {
    IntRP *head;
    u32 unused;
} IntChain;

/* The setjmp buffer: also the SetCustomExitFromException layout. */
typedef struct JmpBuf {
    u32 ra, sp, fp;        /* +0, +4, +8 */
    u32 s[8];              /* +12: s0..s7 */
    u32 gp;                /* +44 */
} JmpBuf;

/* The table at ROM_INFO_OFFSET: where things ended up, for the image checks. */
typedef struct TbRomInfo {
    u32 magic[2];          /* "TBIOSINF" */
    u32 version;           /* 1 */
    u32 kernel_lma;        /* ROM address of the kernel image */
    u32 kernel_vma;        /* where it is copied (KERNEL_BASE) */
    u32 kernel_vma_end;    /* end of the copied image */
    u32 kbss_start, kbss_end;
    u32 kstack_bottom, kstack_top;
    u32 a0_table, a0_count;
    u32 b0_table, b0_count;
    u32 c0_table, c0_count;
    u32 a0_unimpl, b0_unimpl, c0_unimpl;
    u32 exc_handler;
    u32 exe_returned;
    u32 ktext_start, ktext_end;    /* kernel code */
    u32 rom_text_start, rom_text_end; /* ROM code after the vectors */
    u32 rom_reset_end;     /* end of the reset stub at ROM_BASE */
    u32 rom_panic;         /* target of the ROM exception vectors */
    u32 process_block;
    u32 tcbs;
    u32 evcbs;
    u32 int_chains;
} TbRomInfo;

#endif /* !__ASSEMBLER__ */
#endif /* TESTBIOS_H */
