/*
 * main.c - a CPU-bound guest program for the interpreter benchmark: integer
 * arithmetic, loads and stores, branches, calls and multiplies over a small
 * array, in a fixed number of rounds. Side-loaded directly (no BIOS); it
 * stores a checksum to the mailbox when done, so the exit code is its low byte.
 */
typedef unsigned int u32;

#define ROUNDS 4000
#define WORDS 1024

/* On a page of its own: stores to a page the interpreter executes from clear its
   executed-word rows, which code and data sharing a page would do at every store. */
static u32 s_buf[WORDS] __attribute__((aligned(4096)));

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
