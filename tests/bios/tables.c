/*
 * tables.c - the A0, B0 and C0 call tables: the complete list of kernel calls.
 *
 * Each table is an array of function addresses indexed by the call number;
 * the dispatchers in kernel_entry.S jump through it. Every number not listed
 * holds the table's "unimplemented" stub (a line on the TTY, result 0). The
 * tables live in RAM and may be patched: the A0 table sits at 0x80000200 as on
 * the console, the others are found with GetB0Table (B0:57h) and GetC0Table
 * (B0:56h).
 *
 * The unit test (tests/unit/testbios) reads these tables out of the image and
 * holds its own copy of the list below: change both together.
 */
#include "kernel.h"

typedef void (*KernelFn)(void);
#define K(f) ((KernelFn)(f))

/* Every entry first gets the stub, then the listed ones are overwritten. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverride-init"

__attribute__((section(".ka0table"))) KernelFn g_a0_table[A0_COUNT] = {
    [0 ... A0_COUNT - 1] = K(a0_unimpl),
    [0x06] = K(k_exit),             /* exit (code): ends the run with that exit code */
    [0x0E] = K(abs),
    [0x0F] = K(abs),                /* labs */
    [0x10] = K(atoi),
    [0x11] = K(atoi),               /* atol */
    [0x13] = K(setjmp),             /* SaveState */
    [0x14] = K(longjmp),            /* RestoreState */
    [0x15] = K(strcat),
    [0x16] = K(strncat),
    [0x17] = K(strcmp),
    [0x18] = K(strncmp),
    [0x19] = K(strcpy),
    [0x1A] = K(strncpy),
    [0x1B] = K(strlen),
    [0x1C] = K(strchr),             /* index */
    [0x1D] = K(strrchr),            /* rindex */
    [0x1E] = K(strchr),
    [0x1F] = K(strrchr),
    [0x24] = K(strstr),
    [0x25] = K(toupper),
    [0x26] = K(tolower),
    [0x27] = K(bcopy),
    [0x28] = K(bzero),
    [0x29] = K(bcmp),
    [0x2A] = K(memcpy),
    [0x2B] = K(memset),
    [0x2C] = K(memmove),
    [0x2D] = K(memcmp),
    [0x2E] = K(memchr),
    [0x2F] = K(rand),
    [0x30] = K(srand),
    [0x3C] = K(putchar),            /* std_out_putchar */
    [0x3E] = K(puts),               /* std_out_puts */
    [0x3F] = K(printf),
    [0x44] = K(FlushCache),
};

KernelFn g_b0_table[B0_COUNT] = {
    [0 ... B0_COUNT - 1] = K(b0_unimpl),
    [0x02] = K(SetRCnt),
    [0x03] = K(GetRCnt),
    [0x04] = K(StartRCnt),
    [0x05] = K(StopRCnt),
    [0x06] = K(ResetRCnt),
    [0x07] = K(DeliverEvent),
    [0x08] = K(OpenEvent),
    [0x09] = K(CloseEvent),
    [0x0A] = K(WaitEvent),
    [0x0B] = K(TestEvent),
    [0x0C] = K(EnableEvent),
    [0x0D] = K(DisableEvent),
    [0x0E] = K(OpenThread),
    [0x0F] = K(CloseThread),
    [0x10] = K(ChangeThread),
    [0x12] = K(InitPad),
    [0x13] = K(StartPad),
    [0x14] = K(StopPad),
    [0x15] = K(OutdatedPadInitAndStart),
    [0x16] = K(OutdatedPadGetButtons),
    [0x17] = K(ReturnFromException),
    [0x18] = K(SetDefaultExitFromException),
    [0x19] = K(SetCustomExitFromException),
    [0x20] = K(UnDeliverEvent),
    [0x3D] = K(putchar),            /* std_out_putchar */
    [0x3F] = K(puts),               /* std_out_puts */
    [0x56] = K(GetC0Table),
    [0x57] = K(GetB0Table),
    [0x5B] = K(ChangeClearPad),
};

KernelFn g_c0_table[C0_COUNT] = {
    [0 ... C0_COUNT - 1] = K(c0_unimpl),
    [0x00] = K(k_nop_call),         /* EnqueueTimerAndVblankIrqs: the kernel's step is built in */
    [0x01] = K(k_nop_call),         /* EnqueueSyscallHandler: likewise */
    [0x02] = K(SysEnqIntRP),
    [0x03] = K(SysDeqIntRP),
    [0x0A] = K(ChangeClearRCnt),
};

#pragma GCC diagnostic pop

/* B0:57h GetB0Table, B0:56h GetC0Table */
void *GetB0Table(void)
{
    return g_b0_table;
}

void *GetC0Table(void)
{
    return g_c0_table;
}
