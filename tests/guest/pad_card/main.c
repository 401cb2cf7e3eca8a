/*
 * main.c - reads the controller pad and writes, then reads back, one
 * memory-card sector, all by programming the serial port directly (entered
 * without a BIOS). Every byte is exchanged with the port selected and the
 * /ACK interrupt enabled: write the byte, wait for the answer, and (all but a
 * command's last byte) wait for the /ACK interrupt, then acknowledge it at
 * the port and at the interrupt controller.
 *
 * Results (RESULTS, bytes): 0-1 the pad's identifier bytes (0x41 0x5A for a
 * digital pad), 2-3 its button word (active low), 4 the card's end status of
 * the write and 5 of the read ('G' = 0x47), 6 1 when the sector read back
 * equals the written one, 7 1 when the read's checksum byte is right.
 * Exit code 0x40 + 1 (the pad answered) + 2 (the card answered and the
 * round trip was exact); a device that answered wrongly gives:
 *   3 the pad's identifier bytes are wrong   5 the card's write or read status is not 'G'
 *   4 the card's protocol bytes are wrong    6 the sector read back differs, or its checksum
 */
#include "../common/hw.h"

#define SECTOR 0x155
#define CTRL_BASE 0x1003              /* TX enable, select, /ACK interrupt enable */
#define CTRL_PORT2 0x2000

static volatile u8 *const s_res = (volatile u8 *)RESULTS;
static u8 s_data[128], s_back[128];

static void delay(u32 n)
{
    volatile u32 i;
    for (i = 0; i < n; i++) {
    }
}

static void port_open(u32 port)
{
    SIO_CTRL = 0x40;                  /* reset */
    SIO_MODE = 0x000D;                /* 8 bits, baud factor 1 */
    SIO_BAUD = 0x0088;
    SIO_CTRL = CTRL_BASE | (port ? CTRL_PORT2 : 0);
    delay(200);
}

static void port_close(void)
{
    SIO_CTRL = 0;
    delay(200);
}

/* Sends b and returns the answer; *acked tells whether the device
 * acknowledged (it wants another byte). -1 when no answer came at all. */
static int xchg(u8 b, int *acked)
{
    u32 spins = 0;
    SIO_DATA = b;
    while (!(SIO_STAT & 2))           /* RX ready */
        if (++spins > 100000)
            return -1;
    b = SIO_DATA;
    spins = 0;
    *acked = 0;
    while (spins++ < 2000) {
        if (I_STAT & 0x80) {
            *acked = 1;
            break;
        }
    }
    SIO_CTRL = SIO_CTRL | 0x10;       /* acknowledge at the port */
    I_STAT = ~0x80u;                  /* and at the interrupt controller */
    return b;
}

/* 1 when a pad answered, 0 for none, -3 for wrong identifier bytes. */
static int read_pad(void)
{
    int ack, id, z, lo, hi;
    port_open(0);
    if (xchg(0x01, &ack) < 0 || !ack) {
        port_close();
        return 0;
    }
    id = xchg(0x42, &ack);
    z = xchg(0x00, &ack);
    lo = xchg(0x00, &ack);
    hi = xchg(0x00, &ack);
    port_close();
    s_res[0] = (u8)id;
    s_res[1] = (u8)z;
    s_res[2] = (u8)lo;
    s_res[3] = (u8)hi;
    return (id == 0x41 && z == 0x5A) ? 1 : -3;
}

/* Sends the bytes of out (n of them) and stores the answers in in. */
static int xchg_run(const u8 *out, u8 *in, u32 n)
{
    u32 i;
    int ack = 0, r;
    for (i = 0; i < n; i++) {
        r = xchg(out[i], &ack);
        if (r < 0)
            return -1;
        in[i] = (u8)r;
        if (!ack && i + 1 < n)
            return (int)i + 1;        /* the device stopped answering early */
    }
    return (int)n;
}

static u8 s_out[160], s_in[160];

/* 1 for an exact round trip, 0 when no card answered, a negative code otherwise. */
static int card_round_trip(void)
{
    u32 i;
    u8 sum;
    int n;

    for (i = 0; i < 128; i++)
        s_data[i] = (u8)(i * 37 + 11);

    /* Write: 81 57 00 00 MSB LSB data[128] checksum 00 00 00 -> ... 5C 5D status. */
    s_out[0] = 0x81; s_out[1] = 0x57; s_out[2] = 0; s_out[3] = 0;
    s_out[4] = SECTOR >> 8; s_out[5] = SECTOR & 0xFF;
    sum = (u8)((SECTOR >> 8) ^ (SECTOR & 0xFF));
    for (i = 0; i < 128; i++) {
        s_out[6 + i] = s_data[i];
        sum ^= s_data[i];
    }
    s_out[134] = sum;
    s_out[135] = s_out[136] = s_out[137] = 0;
    port_open(0);
    n = xchg_run(s_out, s_in, 138);
    port_close();
    if (n <= 1)
        return 0;                     /* nothing acknowledged the 0x81 */
    if (n != 138 || s_in[2] != 0x5A || s_in[3] != 0x5D || s_in[135] != 0x5C || s_in[136] != 0x5D)
        return -4;
    s_res[4] = s_in[137];

    /* Read: 81 52 00 00 MSB LSB 00... -> 5A 5D .. .. 5C 5D MSB LSB data[128] checksum status. */
    for (i = 0; i < 140; i++)
        s_out[i] = 0;
    s_out[0] = 0x81; s_out[1] = 0x52;
    s_out[4] = SECTOR >> 8; s_out[5] = SECTOR & 0xFF;
    port_open(0);
    n = xchg_run(s_out, s_in, 140);
    port_close();
    if (n != 140 || s_in[2] != 0x5A || s_in[3] != 0x5D || s_in[6] != 0x5C || s_in[7] != 0x5D ||
        s_in[8] != (SECTOR >> 8) || s_in[9] != (SECTOR & 0xFF))
        return -4;
    sum = (u8)((SECTOR >> 8) ^ (SECTOR & 0xFF));
    for (i = 0; i < 128; i++) {
        s_back[i] = s_in[10 + i];
        sum ^= s_back[i];
    }
    s_res[5] = s_in[139];
    s_res[6] = 1;
    for (i = 0; i < 128; i++)
        if (s_back[i] != s_data[i])
            s_res[6] = 0;
    s_res[7] = s_in[138] == sum;
    if (s_res[4] != 0x47 || s_res[5] != 0x47)
        return -5;
    if (!s_res[6] || !s_res[7])
        return -6;
    return 1;
}

int main(void)
{
    int pad, card;
    u32 i;

    for (i = 0; i < 8; i++)
        s_res[i] = 0xFF;
    I_MASK = 0x80;                    /* the line is only polled: SR keeps interrupts off */
    I_STAT = ~0x80u;
    pad = read_pad();
    if (pad < 0)
        return -pad;
    card = card_round_trip();
    if (card < 0)
        return -card;
    return 0x40 + pad + 2 * card;
}
