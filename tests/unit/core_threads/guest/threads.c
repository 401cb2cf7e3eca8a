/*
 * threads.c - a guest program that opens two threads through the test BIOS
 * and passes control round the three of them with ChangeThread: main -> B ->
 * C -> main, five rounds. Each thread keeps its own turn counter (in a
 * register or on its own stack) and appends one letter per turn to a shared
 * log, '!' when its counter disagrees with the round, so a thread that
 * resumed with another's registers or stack shows up in the log.
 *
 * Then main closes B's thread control block while B is suspended and opens a
 * new thread D, which gets B's slot: switching to it must start D at its own
 * entry (D appends 'D' and switches back), never resume B.
 *
 * Output: "threads: <log> <checksum>" on the console. Result: 0x42 when the
 * log is exactly "AbcAbc..." for five rounds followed by "D"; 3 when a thread
 * could not be opened or D did not get B's slot; 4 when the log differs.
 */
typedef unsigned int u32;

u32 bios_a0(u32 fn, u32 a0, u32 a1, u32 a2);
u32 bios_b0(u32 fn, u32 a0, u32 a1, u32 a2);

#define ROUNDS 5
#define MAIN_THREAD 0xFF000000u

static char s_log[64];
static volatile u32 s_len;
static u32 s_handle_b, s_handle_c;
static u32 s_stack_b[512], s_stack_c[512], s_stack_d[512];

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

static volatile u32 s_round;

/* Appends c, or '!' when the thread's own counter disagrees with the round. */
static void note(char c, u32 in_step)
{
    s_log[s_len] = in_step ? c : '!';
    s_len = s_len + 1;
}

static void change_to(u32 handle) { bios_b0(0x10, handle, 0, 0); }   /* B0:10h ChangeThread */

static void thread_b(void)
{
    u32 turn;
    for (turn = 0;; ++turn) {
        note('b', turn == s_round);
        change_to(s_handle_c);
    }
}

static void thread_c(void)
{
    u32 turn = 100;
    for (;;) {
        note('c', turn - 100 == s_round);
        ++turn;
        change_to(MAIN_THREAD);
    }
}

/* Opened in B's slot after B was closed: it must start here. */
static void thread_d(void)
{
    for (;;) {
        note('D', 1);
        change_to(MAIN_THREAD);
    }
}

int main(void)
{
    u32 round, sum = 0, i;

    s_handle_b = bios_b0(0x0E, (u32)thread_b, (u32)&s_stack_b[508], 0);   /* B0:0Eh OpenThread */
    s_handle_c = bios_b0(0x0E, (u32)thread_c, (u32)&s_stack_c[508], 0);
    if (s_handle_b == 0xFFFFFFFFu || s_handle_c == 0xFFFFFFFFu)
        return 3;
    for (round = 0; round < ROUNDS; ++round) {
        s_round = round;
        note('A', 1);
        change_to(s_handle_b);
    }
    bios_b0(0x0F, s_handle_b, 0, 0);                                          /* B0:0Fh CloseThread */
    if (bios_b0(0x0E, (u32)thread_d, (u32)&s_stack_d[508], 0) != s_handle_b)  /* D takes B's slot */
        return 3;
    change_to(s_handle_b);
    s_log[s_len] = 0;
    for (i = 0; i < s_len; ++i)
        sum = sum * 31 + (u32)(unsigned char)s_log[i];
    put("threads: ");
    put(s_log);
    put(" ");
    put_hex(sum);
    put("\n");
    if (s_len != 3 * ROUNDS + 1 || s_log[3 * ROUNDS] != 'D')
        return 4;
    for (i = 0; i < 3 * ROUNDS; ++i)
        if (s_log[i] != "Abc"[i % 3])
            return 4;
    return 0x42;
}
