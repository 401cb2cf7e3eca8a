/*
 * main.c - a storm of I/O stores. Entered directly (no BIOS): 300,000 word
 * stores of 0 to I_MASK (no interrupt is ever enabled), enough to fill the
 * debug server's MMIO write ring (262,144 records) once over, then
 * RESULTS[0] = 0x4D4D494F ("OIMM") and a spin, so the run goes on until the
 * harness ends it.
 */
#include "../common/hw.h"

int main(void)
{
    for (u32 i = 0; i < 300000; i++)
        I_MASK = 0;
    RESULTS[0] = 0x4D4D494F;
    for (;;) {
    }
}
