/*
 * syscall_loop.c - one million general SYSCALLs (number 5) through the test
 * BIOS's exception handler, each returning to the instruction after it. A
 * runtime that kept a host frame per syscall would run out of stack long
 * before the end. Result: 0x42 when every call came back.
 */
typedef unsigned int u32;

u32 do_syscall(u32 number);

int main(void)
{
    volatile u32 n = 0;
    u32 i;
    for (i = 0; i < 1000000; i++) {
        do_syscall(5);
        n = n + 1;
    }
    return n == 1000000 ? 0x42 : 3;
}
