/*
 * main.c - the first guest program: writes a few words to RAM and stops.
 *
 * Leaves four words at HELLO_RESULT_ADDR that a host test can read once the
 * program sits in its final loop:
 *   [0] 0x4C4C4548 ("HELL" in memory order), a marker that main ran;
 *   [1] 1 when the BSS word was zero at entry (the startup cleared it), else 2;
 *   [2] the initialised data word, copied (0x12345678 when .data was loaded);
 *   [3] 55, the sum 1 + 2 + ... + 10.
 * It then spins in a branch-to-self loop, the customary end of a test program.
 */
#define HELLO_RESULT_ADDR 0x80100000u

typedef unsigned int u32;

static volatile u32 s_data_word = 0x12345678u;   /* .data */
static volatile u32 s_bss_word;                  /* .bss: zero before main */

int main(void)
{
    volatile u32 *out = (volatile u32 *)HELLO_RESULT_ADDR;
    u32 sum = 0;
    u32 i;

    out[0] = 0x4C4C4548u;
    out[1] = s_bss_word == 0 ? 1u : 2u;
    s_bss_word = 1u;
    out[2] = s_data_word;
    for (i = 1; i <= 10; ++i)
        sum += i;
    out[3] = sum;

    for (;;) {
    }
}
