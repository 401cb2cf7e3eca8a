/*
 * pad.c - controller reading for InitPad/StartPad and the older B0:15h/16h
 * pair, through the serial port, once per vblank.
 *
 * Once started (StartPad or OutdatedPadInitAndStart) the kernel's vblank step
 * calls pad_vblank, which reads each port that somebody asked for with the
 * standard exchange 01 42 00 00 ... while polling the serial port:
 *   - select the port (JOY_CTRL = TX enable | select | /ACK interrupt enable,
 *     bit 13 for port 2), then for each byte: write it, wait for the received
 *     byte (JOY_STAT bit 1), read it, and, unless it is the last byte, wait for
 *     the device's /ACK (JOY_STAT bit 9), acknowledge it (JOY_CTRL bit 4, and
 *     the serial line 7 in I_STAT, which stays masked);
 *   - every wait is bounded (SIO_RX_SPINS, SIO_ACK_SPINS polls), so a missing
 *     pad, or a machine without a serial port model, costs a bounded time and
 *     reads as "no pad". A present pad costs about five bytes of transfer time
 *     (roughly 6,300 cycles) per port per vblank; an absent one one byte plus
 *     the /ACK timeout.
 * Results:
 *   - InitPad buffers (up to 34 bytes): byte 0 is 0x00 when a pad answered and
 *     0xFF when none did; byte 1 the pad's identifier (0x41 digital, 0x73
 *     analog ...); then its data: buttons low, buttons high (active low), the
 *     sticks of an analog pad. With no pad the whole buffer reads 0xFF.
 *   - B0:15h's word and B0:16h's result: port 1's button halfword in bits 0-15
 *     and port 2's in bits 16-31, active low as the pad sends them (1 =
 *     released); an absent pad reads 0xFFFF. The word is written every vblank,
 *     so it is never 0: programs that clear it and wait for it to change use it
 *     as a vblank wait.
 * The exchange uses the serial port from inside the interrupt handler; a
 * program that drives the port itself (memory cards) must stop the pads first.
 */
#include "kernel.h"

#define SIO_RX_SPINS    4096        /* polls for a received byte (a byte takes ~1,100 cycles) */
#define SIO_ACK_SPINS   512         /* polls for /ACK (it comes ~170 cycles after the byte) */
#define PAD_MAX         34          /* status, identifier, up to 32 data bytes */

#define STAT_RX_READY   0x0002
#define STAT_IRQ        0x0200
#define CTRL_TXEN       0x0001
#define CTRL_SELECT     0x0002
#define CTRL_ACK        0x0010
#define CTRL_RESET      0x0040
#define CTRL_ACK_IRQ    0x1000
#define CTRL_PORT2      0x2000

static u8 *s_pad_buf[2];            /* InitPad buffers (0 = not asked for) */
static u32 s_pad_size[2];
static u32 *s_pad_dest;             /* B0:15h destination word */
static u32 s_pad_running;           /* the vblank step reads the pads */
static u32 s_pad_word = 0xFFFFFFFF; /* B0:16h result */
u32 g_pad_clear_vblank = 1;         /* ChangeClearPad: the pad service acknowledges the vblank */

static void pad_setup(void)
{
    IO16(JOY_CTRL) = CTRL_RESET;
    IO16(JOY_MODE) = 0x000D;        /* 8 bits, no parity, baud factor 1 */
    IO16(JOY_BAUD) = 0x0088;        /* 250 kHz */
    IO16(JOY_CTRL) = 0;
}

/* One byte of an exchange: sends out, returns the byte received (0xFF if none
 * arrived); *acked tells whether the device pulled /ACK (looked for only when
 * want_ack is set). */
static u32 sio_byte(u32 ctrl, u32 out, int want_ack, int *acked)
{
    u32 in;
    u32 n;

    *acked = 0;
    IO8(JOY_DATA) = out;
    for (n = SIO_RX_SPINS; n != 0; --n) {
        if (IO16(JOY_STAT) & STAT_RX_READY)
            break;
    }
    if (n == 0)
        return 0xFF;
    in = IO8(JOY_DATA);
    if (!want_ack)
        return in;
    for (n = SIO_ACK_SPINS; n != 0; --n) {
        if (IO16(JOY_STAT) & STAT_IRQ)
            break;
    }
    if (n != 0) {
        *acked = 1;
        IO16(JOY_CTRL) = ctrl | CTRL_ACK;
        IO32(I_STAT) = ~IRQ_SIO;
    }
    return in;
}

/* Reads the pad on port (0 or 1) into out[PAD_MAX]: the status byte, then the
 * identifier and data when a pad answered. Returns the bytes filled (1 for no pad). */
static u32 pad_read(u32 port, u8 *out)
{
    u32 ctrl = CTRL_TXEN | CTRL_SELECT | CTRL_ACK_IRQ | (port ? CTRL_PORT2 : 0);
    u32 len = 1;
    u32 id, count, i;
    int acked;

    out[0] = 0xFF;
    IO16(JOY_CTRL) = ctrl;
    (void)IO8(JOY_DATA);            /* drop a byte left from earlier */
    sio_byte(ctrl, 0x01, 1, &acked);    /* address the pad */
    if (!acked)
        goto done;
    id = sio_byte(ctrl, 0x42, 1, &acked);   /* read command; the identifier comes back */
    if (!acked)
        goto done;
    if (sio_byte(ctrl, 0x00, 1, &acked) != 0x5A || !acked)
        goto done;
    count = (id & 0x0F) != 0 ? (id & 0x0F) * 2 : 32;    /* halfwords of data */
    out[0] = 0x00;
    out[1] = (u8)id;
    len = 2;
    for (i = 0; i < count; ++i) {
        int last = i + 1 == count;
        out[len++] = (u8)sio_byte(ctrl, 0x00, !last, &acked);
        if (!last && !acked)
            break;
    }
done:
    IO16(JOY_CTRL) = 0;             /* deselect: the exchange ends */
    return len;
}

int pad_vblank(void)
{
    u8 data[PAD_MAX];
    u32 word = 0;
    u32 port;

    if (!s_pad_running)
        return 0;
    for (port = 0; port < 2; ++port) {
        u32 buttons = 0xFFFF;           /* a port nobody asked for reads as no pad */

        if (s_pad_buf[port] != 0 || s_pad_dest != 0) {
            u32 len = pad_read(port, data);
            if (data[0] == 0x00 && len >= 4)
                buttons = data[2] | (u32)data[3] << 8;
            if (s_pad_buf[port] != 0) {
                memset(s_pad_buf[port], 0xFF, s_pad_size[port]);
                memcpy(s_pad_buf[port], data, len < s_pad_size[port] ? len : s_pad_size[port]);
            }
        }
        word |= buttons << (16 * port);
    }
    s_pad_word = word;
    if (s_pad_dest != 0)
        *s_pad_dest = word;
    return 1;
}

/* B0:12h InitPad (buf1, size1, buf2, size2): the buffers (either may be 0)
 * that the pad service fills; they start as "no pad". Does not start it. */
u32 InitPad(u8 *buf1, u32 size1, u8 *buf2, u32 size2)
{
    s_pad_buf[0] = buf1;
    s_pad_size[0] = buf1 != 0 ? (size1 < PAD_MAX ? size1 : PAD_MAX) : 0;
    s_pad_buf[1] = buf2;
    s_pad_size[1] = buf2 != 0 ? (size2 < PAD_MAX ? size2 : PAD_MAX) : 0;
    if (buf1 != 0)
        memset(buf1, 0xFF, s_pad_size[0]);
    if (buf2 != 0)
        memset(buf2, 0xFF, s_pad_size[1]);
    pad_setup();
    return 1;
}

/* B0:13h StartPad: the vblank step reads the pads; unmasks the vblank line. */
u32 StartPad(void)
{
    s_pad_running = 1;
    g_pad_clear_vblank = 1;
    IO32(I_MASK) |= IRQ_VBLANK;
    return 1;
}

/* B0:14h StopPad: no more reading (the vblank line stays as it is). */
u32 StopPad(void)
{
    s_pad_running = 0;
    return 1;
}

/* B0:15h OutdatedPadInitAndStart (type, button_dest, -, -): from the next
 * vblank on, the button word is written to *button_dest every vblank. */
u32 OutdatedPadInitAndStart(u32 type, u32 *button_dest, u32 unused1, u32 unused2)
{
    (void)type;
    (void)unused1;
    (void)unused2;
    s_pad_dest = button_dest;
    pad_setup();
    return StartPad();
}

/* B0:16h OutdatedPadGetButtons: the last button word (0xFFFFFFFF before any). */
u32 OutdatedPadGetButtons(void)
{
    return s_pad_word;
}

/* B0:5Bh ChangeClearPad (flag): whether the pad service acknowledges the
 * vblank line; returns the previous setting. */
u32 ChangeClearPad(u32 flag)
{
    u32 old = g_pad_clear_vblank;

    g_pad_clear_vblank = flag != 0;
    return old;
}
