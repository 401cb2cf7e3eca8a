/*
 * main.c - the guest program of the disc boot test. The test puts it on a
 * disc image built at test time; the test BIOS boots it from there through
 * SYSTEM.CNF. It checks that its whole payload arrived, that the loader wrote
 * nothing past the payload's end (the disc tool cuts the payload to end
 * inside a sector, right after the table), and that the drive still answers
 * and reports a disc with its motor on; it reports through the mailbox.
 *
 * Result (the exit code): 0x5A when every check held; otherwise the number
 * of the first one that failed:
 *   2 a table word is wrong (a sector missing, repeated or out of place)
 *   3 bytes past the payload's end were written by the loader
 *   4 the drive did not answer Getstat, or reports no disc or a stopped motor
 * It uses no data or BSS of its own, so the table is the last thing loaded.
 */
#include "discboot.h"

typedef unsigned int u32;
typedef unsigned char u8;

u32 bios_a0(u32 fn, u32 a0, u32 a1);

extern const u32 disc_table[];
extern const u32 disc_table_end[];

#define IO8(a) (*(volatile u8 *)(a))

static void put(const char *s)
{
    while (*s)
        bios_a0(0x3C, (u32)(unsigned char)*s++, 0);   /* A0:3Ch putchar */
}

/* Getstat: the status byte, or 0x100 when the drive gives no acknowledge. */
static u32 drive_status(void)
{
    u32 polls, type = 0, stat;

    IO8(0x1F801800) = 1;
    IO8(0x1F801803) = 0x5F;                 /* acknowledge anything left, clear parameters */
    IO8(0x1F801800) = 0;
    IO8(0x1F801801) = 0x01;                 /* Getstat */
    IO8(0x1F801800) = 1;
    for (polls = 0; polls < 1000000 && type == 0; ++polls)
        type = IO8(0x1F801803) & 7;
    if (type != 3)
        return 0x100;
    stat = IO8(0x1F801801);
    IO8(0x1F801803) = 0x07;
    return stat;
}

int main(void)
{
    const volatile u32 *past = disc_table_end;
    u32 i, stat;

    for (i = 0; i < DISC_TABLE_WORDS; ++i)
        if (disc_table[i] != DISC_TABLE_WORD(i))
            return 2;
    put("discboot: payload intact\n");

    for (i = 0; i < 16; ++i)
        if (past[i] != 0)
            return 3;

    stat = drive_status();
    if (stat > 0xFF || (stat & 0x12) != 0x02)
        return 4;
    put("discboot: drive answers\n");
    return 0x5A;
}
