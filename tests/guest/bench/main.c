/*
 * main.c - a CPU-bound guest program for the interpreter benchmark: integer
 * arithmetic, loads and stores and branches over a small array, in a fixed
 * number of rounds. Side-loaded directly (no BIOS); it stores a checksum to
 * the mailbox when done, so the exit code is its low byte. The compiler
 * inlines mix() and turns its constant multiply into shifts and adds, so the
 * loop makes no calls and no MULT.
 *
 * Two builds of this file: by default the array sits on a page of its own;
 * with BENCH_SHARED_PAGE (shared_page.c) it is placed in .data, which the
 * linker script puts right after the code, so the loop stores into the 4 KiB
 * page it executes from. The array is 2 KiB so that it fits on that page
 * beside the code; the benchmark driver checks both layouts in the ELF.
 * Both builds do the same work and return the same checksum, 221, which the
 * driver (tests/bench/interp_speed) checks.
 */
typedef unsigned int u32;

#define ROUNDS 8000
#define WORDS 512

#ifdef BENCH_SHARED_PAGE
/* On the code's page: every store clears the page's executed-word rows. */
static u32 s_buf[WORDS] __attribute__((section(".data.bench_page"), aligned(16)));
#else
/* On a page of its own: stores to a page the interpreter executes from clear its
   executed-word rows, which code and data sharing a page would do at every store. */
static u32 s_buf[WORDS] __attribute__((aligned(4096)));
#endif

static u32 mix(u32 x, u32 y)
{
    x ^= y + 0x9E3779B9u + (x << 6) + (x >> 2);
    return x * 0x01000193u;
}

int main(void)
{
    u32 sum = 1;
    u32 r, i;
    for (i = 0; i < WORDS; i++)
        s_buf[i] = i * 2654435761u;
    for (r = 0; r < ROUNDS; r++) {
        for (i = 0; i < WORDS; i++) {
            u32 v = s_buf[i];
            sum = mix(sum, v);
            if (sum & 1)
                s_buf[(i + 1) & (WORDS - 1)] = v + sum;
            else
                s_buf[i] = v ^ (sum >> 3);
        }
    }
    return (int)(sum & 0x7F) | 0x80;
}
