/*
 * idle.c - an idle-heavy guest program: it waits in register countdown loops
 * (the shape the idle-loop skip recognises) between small pieces of work,
 * and prints what it computed. Whether the countdowns are skipped must not
 * change a single printed character.
 *
 * Output: "idle: <checksum> <remaining>" on the console. Result: 0x42.
 */
typedef unsigned int u32;

u32 bios_a0(u32 fn, u32 a0, u32 a1, u32 a2);

/* Counts n down to 0 in a register: ADDIU / BNEZ / NOP, no memory access. */
static u32 countdown(u32 n)
{
    __asm__ volatile(".set push\n.set noreorder\n"
                     "1: addiu %0, %0, -1\n"
                     "   bnez  %0, 1b\n"
                     "   nop\n"
                     ".set pop\n"
                     : "+r"(n));
    return n;
}

static void put(const char *s)
{
    while (*s)
        bios_a0(0x3C, (u32)(unsigned char)*s++, 0, 0);   /* A0:3Ch putchar */
}

static void put_hex(u32 v)
{
    char buf[9];
    int i;
    for (i = 7; i >= 0; --i) {
        buf[i] = "0123456789abcdef"[v & 15];
        v >>= 4;
    }
    buf[8] = 0;
    put(buf);
}

int main(void)
{
    u32 i, sum = 0x12345678, left = 0;

    for (i = 0; i < 48; ++i) {
        left += countdown(150000 + 977 * i);
        sum = (sum ^ i) * 0x01000193u;
    }
    put("idle: ");
    put_hex(sum);
    put(" ");
    put_hex(left);
    put("\n");
    return 0x42;
}
