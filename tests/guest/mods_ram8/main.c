/*
 * main.c - main RAM size as the mods see it: stores different words at
 * 0x80000100 and 0x80200100, then reads the first back into 0x80000104.
 *
 * With 2 MiB the second address mirrors the first, so the read gives the
 * second word (0x22222222); with 8 MiB each address has its own word and
 * the read gives 0x11111111. The program then spins.
 */
typedef unsigned int u32;

int main(void)
{
    volatile u32 *low = (volatile u32 *)0x80000100u;
    volatile u32 *high = (volatile u32 *)0x80200100u;

    low[0] = 0x11111111u;
    high[0] = 0x22222222u;
    low[1] = low[0];
    for (;;) {
    }
}
