/*
 * main.c - the overlay test program, booted from its disc by the test BIOS.
 *
 * In OVERLAY_PASSES passes (3 unless defined) it reads OVL_A.BIN, then
 * OVL_B.BIN, then OVL_A.BIN again, and so on, from the disc's root directory
 * to OVERLAY_BASE with Setloc/ReadN and DMA channel 3 (each overlay replaces
 * the one before in the same bytes), flushes the instruction cache, and
 * calls the overlay's functions through its table in a loop of
 * OVERLAY_ROUNDS rounds. After each pass it prints
 *   "overlay: OVL_A.BIN checksum XXXXXXXX"
 * so a run can be compared with the values the test expects (every pass of
 * an overlay prints the same value: each starts from the same data). With
 * OVERLAY_GROW_ROUNDS defined, each pass first calls the overlay's mix alone
 * that many times, so the code the pass enters grows while it runs.
 *
 * Result (the exit code): 0x4F when every pass ran; otherwise
 *   2 the drive gave an unexpected response or stopped answering
 *   3 no ISO 9660 volume, or an overlay file is missing or too large
 *   4 an overlay's table has the wrong magic or function count
 */
#include "overlay.h"

typedef unsigned char u8;

u32 bios_a0(u32 fn, u32 a0, u32 a1);

#define IO8(a)  (*(volatile u8 *)(a))
#define IO32(a) (*(volatile u32 *)(a))

#define CD_PORT0        0x1F801800
#define CD_PORT1        0x1F801801
#define CD_PORT2        0x1F801802
#define CD_PORT3        0x1F801803
#define DMA3_MADR       0x1F8010B0
#define DMA3_BCR        0x1F8010B4
#define DMA3_CHCR       0x1F8010B8
#define DMA_DPCR        0x1F8010F0
#define SECTOR          2048
#define POLL_LIMIT      0x01000000

#ifndef OVERLAY_ROUNDS
#define OVERLAY_ROUNDS  400
#endif
#ifndef OVERLAY_PASSES
#define OVERLAY_PASSES  3
#endif

#ifdef OVERLAY_RESULTS
/* For a run with no console to print on (the program's text reaches the
 * test harness only), the results also go to the scratchpad, which nothing
 * else here uses and the run report shows whole: the magic word, the result
 * code (0 until main returns), the number of passes done and each pass's
 * checksum. At most 253 passes fit. */
#define RESULTS         ((volatile u32 *)0x1F800000)
#define RESULTS_MAGIC   0x524C564Fu     /* "OVLR" */
#endif

static u8 s_sector[SECTOR] __attribute__((aligned(4)));
static u32 s_data[32];
static int s_failed;

static u32 le32(const u8 *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24);
}

/* Waits for the drive's next response, drops its bytes, acknowledges it;
 * its type (1 data ready, 2 complete, 3 acknowledge), 0 when none came. */
static u32 cd_wait(void)
{
    u32 type = 0, polls;

    IO8(CD_PORT0) = 1;
    for (polls = 0; polls < POLL_LIMIT && type == 0; ++polls)
        type = IO8(CD_PORT3) & 7;
    while (IO8(CD_PORT0) & 0x20)
        (void)IO8(CD_PORT1);
    IO8(CD_PORT0) = 1;
    IO8(CD_PORT3) = 0x07;
    return type;
}

static void cd_command(u32 cmd, const u8 *params, u32 count)
{
    u32 i;

    IO8(CD_PORT0) = 0;
    for (i = 0; i < count; ++i)
        IO8(CD_PORT2) = params[i];
    IO8(CD_PORT1) = cmd;
    if (cd_wait() != 3)
        s_failed = 1;
}

static u8 bcd(u32 v)
{
    return (u8)((v / 10) * 16 + v % 10);
}

/* Reads `sectors` whole sectors from lba to dst, each by DMA channel 3. */
static int cd_read(u32 lba, void *dst, u32 sectors)
{
    u8 *to = (u8 *)dst;
    u32 abs = lba + 150, polls;
    u8 msf[3];

    msf[0] = bcd(abs / 4500);
    msf[1] = bcd((abs / 75) % 60);
    msf[2] = bcd(abs % 75);
    cd_command(0x02, msf, 3);                   /* Setloc */
    cd_command(0x06, 0, 0);                     /* ReadN */
    for (; sectors != 0 && !s_failed; --sectors, to += SECTOR) {
        if (cd_wait() != 1) {
            s_failed = 1;
            break;
        }
        IO8(CD_PORT0) = 0;
        IO8(CD_PORT3) = 0x80;                   /* the sector to the data FIFO */
        IO32(DMA_DPCR) |= 0x8000;
        IO32(DMA3_MADR) = (u32)to & 0x00FFFFFF;
        IO32(DMA3_BCR) = (1 << 16) | (SECTOR / 4);
        IO32(DMA3_CHCR) = 0x11000000;           /* device to RAM, one block, start */
        for (polls = 0; (IO32(DMA3_CHCR) & 0x01000000) != 0; ++polls)
            if (polls >= POLL_LIMIT) {
                s_failed = 1;
                break;
            }
        IO8(CD_PORT0) = 0;
        IO8(CD_PORT3) = 0;
    }
    cd_command(0x09, 0, 0);                     /* Pause */
    if (cd_wait() != 2)
        s_failed = 1;
    __asm__ volatile("" ::: "memory");          /* the bytes arrived behind the compiler's back */
    return s_failed ? -1 : 0;
}

/* Finds an upper-case name (without ";1") in the root directory; its first
 * sector and size, or 0 when absent. */
static int find_file(const char *name, u32 *lba, u32 *size)
{
    u32 root, root_size, s, off, n, i;

    if (cd_read(16, s_sector, 1) != 0)
        return 0;
    if (s_sector[0] != 1 || s_sector[1] != 'C' || s_sector[5] != '1')
        return 0;
    root = le32(s_sector + 158);
    root_size = le32(s_sector + 166);
    for (s = 0; s * SECTOR < root_size; ++s) {
        if (cd_read(root + s, s_sector, 1) != 0)
            return 0;
        for (off = 0; off + 34 <= SECTOR && s_sector[off] != 0; off += s_sector[off]) {
            const u8 *rec = s_sector + off;
            for (n = 0; name[n] != 0; ++n)
                ;
            if (rec[32] < n || (rec[32] > n && rec[33 + n] != ';'))
                continue;
            for (i = 0; i < n && rec[33 + i] == (u8)name[i]; ++i)
                ;
            if (i == n) {
                *lba = le32(rec + 2);
                *size = le32(rec + 10);
                return 1;
            }
        }
    }
    return 0;
}

/* Loads one overlay and runs the loop over it; 0 or the result code. */
static int run_overlay(const char *name, u32 magic)
{
    const OverlayTable *t = (const OverlayTable *)OVERLAY_BASE;
    u32 lba, size, round, acc = 0;

    if (!find_file(name, &lba, &size))
        return s_failed ? 2 : 3;
    if (size == 0 || size > OVERLAY_MAX_BYTES)
        return 3;
    if (cd_read(lba, (void *)OVERLAY_BASE, (size + SECTOR - 1) / SECTOR) != 0)
        return 2;
    bios_a0(0x44, 0, 0);                        /* FlushCache: new code at old addresses */
    if (t->magic != magic || t->count != OVERLAY_FUNCS)
        return 4;
#ifdef OVERLAY_GROW_ROUNDS
    for (round = 0; round < OVERLAY_GROW_ROUNDS; ++round)
        acc = t->mix(acc, round);
#endif
    for (round = 0; round < OVERLAY_ROUNDS; ++round) {
        acc = t->step(acc, round);
        acc ^= t->sum(s_data, 32);
        acc = t->mix(acc, round);
        s_data[round & 31] += acc;
    }
    bios_a0(0x3F, (u32) "overlay: %s", (u32)name);
    bios_a0(0x3F, (u32) " checksum %08X\n", acc);
#ifdef OVERLAY_RESULTS
    RESULTS[3 + RESULTS[2]] = acc;
    RESULTS[2] += 1;
#endif
    return 0;
}

int main(void)
{
    u32 pass, i;
    int r = 0;

#ifdef OVERLAY_RESULTS
    RESULTS[0] = RESULTS_MAGIC;
#endif
    for (pass = 0; pass < OVERLAY_PASSES && r == 0; ++pass) {
        for (i = 0; i < 32; ++i)
            s_data[i] = i * 0x01010101u;
        if (pass & 1)
            r = run_overlay("OVL_B.BIN", OVERLAY_MAGIC_B);
        else
            r = run_overlay("OVL_A.BIN", OVERLAY_MAGIC_A);
    }
    if (r == 0)
        r = 0x4F;
#ifdef OVERLAY_RESULTS
    RESULTS[1] = (u32)r;
#endif
    return r;
}
