/*
 * main.c - counts vblank interrupts. Boots through the test BIOS, queues an
 * element on the kernel's interrupt chain that counts every interrupt taken
 * with the vblank line pending (the kernel acknowledges the line after the
 * chain ran), unmasks the vblank line and spins. The count is the word at
 * RESULTS[0]; RESULTS[1] is 0x56424C4B ("KLBV") once the element is queued, so
 * a dump that shows no marker means the program never got that far. The
 * harness ends the run (frame cap); the test compares the count with the
 * frames the harness ran.
 */
#include "../common/hw.h"

u32 bios_c0(u32 fn, u32 a0, u32 a1);

typedef struct IntRP {
    struct IntRP *next;
    u32 (*second)(u32 verdict);
    u32 (*first)(void);
    u32 reserved;
} IntRP;

static u32 on_interrupt(void)
{
    if (I_STAT & I_MASK & 1)
        RESULTS[0] = RESULTS[0] + 1;
    return 0;
}

static IntRP s_elem = {0, 0, on_interrupt, 0};

int main(void)
{
    RESULTS[0] = 0;
    if (bios_c0(0x02, 0, (u32)&s_elem) == 0)   /* C0:02h SysEnqIntRP, priority 0 */
        return 2;
    RESULTS[1] = 0x56424C4B;
    I_MASK = I_MASK | 1;                        /* vblank; the CPU has interrupts on (SR 0x401) */
    for (;;) {
    }
}
