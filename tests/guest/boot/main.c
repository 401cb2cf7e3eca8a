/*
 * main.c - a guest program that boots through the test BIOS: it prints
 * through the BIOS putchar, takes a software interrupt through the kernel's
 * interrupt chain, makes SYSCALLs (the critical-section pair and one the
 * kernel handles as an exception), and reports through the mailbox.
 *
 * Result (the exit code): 0x42 when every step worked; otherwise the number of
 * the first step that failed:
 *   2 the interrupt chain element could not be queued
 *   3 the software interrupt did not reach the chain
 *   4 EnterCriticalSection did not report interrupts as enabled
 *   5 interrupts stayed on inside the critical section, or ExitCriticalSection
 *     did not turn them back on
 *   6 the SYSCALL exception did not reach the kernel, or did not resume after it
 */
typedef unsigned int u32;

u32 bios_a0(u32 fn, u32 a0, u32 a1);
u32 bios_c0(u32 fn, u32 a0, u32 a1);
u32 do_syscall(u32 number);
u32 cop0_sr(void);
u32 cop0_cause(void);
void set_cop0_sr(u32 sr);
void raise_soft_irq(void);
extern char do_syscall_site[];

typedef struct IntRP {
    struct IntRP *next;
    u32 (*second)(u32 verdict);
    u32 (*first)(void);
    u32 reserved;
} IntRP;

static volatile u32 s_soft_irqs;

static u32 on_interrupt(void)
{
    if (cop0_cause() & 0x100)
        ++s_soft_irqs;
    return 0;
}

static IntRP s_elem = {0, 0, on_interrupt, 0};

static void put(const char *s)
{
    while (*s)
        bios_a0(0x3C, (u32)(unsigned char)*s++, 0);   /* A0:3Ch putchar */
}

int main(void)
{
    volatile u32 *tcbs;

    put("boot: hello from the side-loaded EXE\n");

    if (bios_c0(0x02, 0, (u32)&s_elem) == 0)          /* C0:02h SysEnqIntRP */
        return 2;
    set_cop0_sr(cop0_sr() | 0x100);                   /* IM0: software interrupt 0 */
    raise_soft_irq();
    if (s_soft_irqs != 1)
        return 3;
    put("boot: software interrupt taken\n");

    if (do_syscall(1) != 1)                            /* EnterCriticalSection */
        return 4;
    if (cop0_sr() & 1)
        return 5;
    do_syscall(2);                                     /* ExitCriticalSection */
    if ((cop0_sr() & 0x401) != 0x401)
        return 5;

    do_syscall(0x10);                                  /* the kernel: nothing, EPC + 4 */
    /* TCB 0 holds the exception's Cause (+152) and the resume pc (+136): past the SYSCALL. */
    tcbs = *(volatile u32 **)0x80000110;
    if (tcbs[136 / 4] != (u32)do_syscall_site + 4 || ((tcbs[152 / 4] >> 2) & 31) != 8)
        return 6;
    put("boot: syscall taken\n");
    return 0x42;
}
