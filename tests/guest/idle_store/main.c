/*
 * main.c - the store-counter program: it waits four times by counting a
 * RAM word down from about 750,000 (count_down, loop.S) and leaves a sum
 * over where the word ended in each round in RESULT, the word at the stack
 * pointer the startup code calls main with (0x801FFF00 - 16), which the
 * program's exit trace shows. Whether the waits are skipped must not change
 * the sum.
 */
typedef unsigned int u32;

void count_down(volatile u32 *word);

#define RESULT (*(volatile u32 *)0x801FFEF0)

static volatile u32 s_word;

int main(void)
{
    u32 i, sum = 0x1234;

    for (i = 0; i < 4; ++i) {
        s_word = 750000 + 1000 * i;
        count_down(&s_word);
        sum = sum * 31 + s_word + i;
    }
    RESULT = sum;
    return 0;
}
