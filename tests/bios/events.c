/*
 * events.c - event control blocks, the root counter calls and the kernel's own
 * interrupt step.
 *
 * Events: EVCB_COUNT blocks of 28 bytes at the address in 0x120 (size in
 * 0x124), the layout the runtime's event emulation also uses:
 *   +0 class, +4 status (0 free, 0x1000 disabled, 0x2000 enabled, 0x4000
 *   ready), +8 spec, +12 mode (0x1000 call the handler, 0x2000 mark ready),
 *   +16 handler.
 * A descriptor is 0xF1000000 | index; the calls take the index from its low
 * 16 bits and return 0 for an index beyond the table.
 *
 * Root counters: counter n (0-2) is addressed by its class 0xF2000000 + n
 * (only the low 16 bits are looked at); 0xF2000003 names the vblank, which has
 * no counter registers but an interrupt line and events of its own.
 *
 * The interrupt step (events_irq_step) runs after the SysEnqIntRP chains with
 * the lines that were pending when the interrupt was taken: for the vblank it
 * reads the pads (when the pad service runs) and delivers (0xF2000003, 2); for
 * root counter n it delivers (0xF2000000 + n, 2). It then acknowledges those
 * lines in I_STAT unless ChangeClearRCnt turned that off for them (the vblank
 * is also acknowledged for the pad service unless ChangeClearPad (0) said
 * otherwise). Acknowledging a line a chain element already acknowledged does
 * no harm.
 */
#include "kernel.h"

EvCB g_evcbs[EVCB_COUNT];                       /* zero: every block free */

/* ChangeClearRCnt flags, counters 0-2 and the vblank (3): 1 = acknowledge. */
static u32 s_rcnt_clear[4] = { 1, 1, 1, 1 };

static EvCB *evcb(u32 event)
{
    u32 i = event & 0xFFFF;
    return i < EVCB_COUNT ? &g_evcbs[i] : 0;
}

/* B0:07h DeliverEvent (class, spec): every enabled block of that class and
 * spec becomes ready (mode 0x2000) or has its handler called (mode 0x1000). */
u32 DeliverEvent(u32 ev_class, u32 spec)
{
    u32 i;

    for (i = 0; i < EVCB_COUNT; ++i) {
        EvCB *e = &g_evcbs[i];
        if (e->status != EV_ENABLED || e->ev_class != ev_class || e->spec != spec)
            continue;
        if (e->mode == EV_MODE_READY)
            e->status = EV_READY;
        else if (e->mode == EV_MODE_CALL && e->handler != 0)
            ((void (*)(void))e->handler)();
    }
    return 0;
}

/* B0:20h UnDeliverEvent (class, spec): ready blocks of that class and spec in
 * mode 0x2000 go back to enabled. */
u32 UnDeliverEvent(u32 ev_class, u32 spec)
{
    u32 i;

    for (i = 0; i < EVCB_COUNT; ++i) {
        EvCB *e = &g_evcbs[i];
        if (e->status == EV_READY && e->mode == EV_MODE_READY && e->ev_class == ev_class &&
            e->spec == spec)
            e->status = EV_ENABLED;
    }
    return 0;
}

/* B0:08h OpenEvent (class, spec, mode, handler): the first free block, disabled;
 * returns its descriptor, or 0xFFFFFFFF when all are taken. */
u32 OpenEvent(u32 ev_class, u32 spec, u32 mode, u32 handler)
{
    u32 i;

    for (i = 0; i < EVCB_COUNT; ++i) {
        EvCB *e = &g_evcbs[i];
        if (e->status != EV_FREE)
            continue;
        e->ev_class = ev_class;
        e->spec = spec;
        e->mode = mode;
        e->handler = handler;
        e->status = EV_DISABLED;
        return EV_DESC | i;
    }
    return 0xFFFFFFFF;
}

/* B0:09h CloseEvent (event): the block becomes free. */
u32 CloseEvent(u32 event)
{
    EvCB *e = evcb(event);

    if (e == 0)
        return 0;
    e->status = EV_FREE;
    return 1;
}

/* B0:0Ah WaitEvent (event): waits while the event is enabled and not ready
 * (an interrupt must deliver it, so interrupts must be on), then consumes it:
 * 1 when it was ready, 0 when it is disabled or free. An event in mode 0x1000
 * never becomes ready: waiting for one does not end. */
u32 WaitEvent(u32 event)
{
    volatile EvCB *e = evcb(event);

    if (e == 0)
        return 0;
    while (e->status == EV_ENABLED) {
    }
    if (e->status != EV_READY)
        return 0;
    e->status = EV_ENABLED;
    return 1;
}

/* B0:0Bh TestEvent (event): 1 (and back to enabled) when ready, else 0. */
u32 TestEvent(u32 event)
{
    EvCB *e = evcb(event);

    if (e == 0 || e->status != EV_READY)
        return 0;
    e->status = EV_ENABLED;
    return 1;
}

/* B0:0Ch EnableEvent / B0:0Dh DisableEvent (event): a free block stays free. */
u32 EnableEvent(u32 event)
{
    EvCB *e = evcb(event);

    if (e == 0)
        return 0;
    if (e->status != EV_FREE)
        e->status = EV_ENABLED;
    return 1;
}

u32 DisableEvent(u32 event)
{
    EvCB *e = evcb(event);

    if (e == 0)
        return 0;
    if (e->status != EV_FREE)
        e->status = EV_DISABLED;
    return 1;
}

/* ---- Root counters --------------------------------------------------------- */

#define RCNT_VALUE(n)   (TIMER_BASE + 0x10 * (n))
#define RCNT_MODE(n)    (TIMER_BASE + 0x10 * (n) + 4)
#define RCNT_TARGET(n)  (TIMER_BASE + 0x10 * (n) + 8)

/* Call mode bits. */
#define RCNT_MD_SYSCLK  0x0001      /* count the system clock (else dot clock, hblank, clock/8) */
#define RCNT_MD_INTR    0x1000      /* interrupt when the target is reached */

static u32 rcnt_irq_bit(u32 n)
{
    return n == 3 ? IRQ_VBLANK : IRQ_RCNT0 << n;
}

/* B0:02h SetRCnt (class, target, mode): stops the counter's interrupt, then
 * programs it to count up to target and restart, interrupting there every
 * time when mode has 0x1000; mode bit 0 selects the system clock instead of
 * the counter's other source (dot clock, hblank, system clock / 8 for
 * counters 0, 1, 2). Other mode bits (gates) are ignored. 1, or 0 for a bad
 * counter. */
u32 SetRCnt(u32 spec, u32 target, u32 mode)
{
    u32 n = spec & 0xFFFF;
    u32 reg = 0x0048;               /* reset at the target, repeated interrupts, pulse */

    if (n > 2)
        return 0;
    IO32(I_MASK) &= ~rcnt_irq_bit(n);
    if (mode & RCNT_MD_INTR)
        reg |= 0x0010;              /* interrupt at the target */
    if (!(mode & RCNT_MD_SYSCLK))
        reg |= n == 2 ? 0x0200 : 0x0100;
    IO32(RCNT_MODE(n)) = reg;       /* also restarts the count at 0 */
    IO32(RCNT_TARGET(n)) = target & 0xFFFF;
    return 1;
}

/* B0:03h GetRCnt (class): the counter's value, 0 for a bad counter. */
u32 GetRCnt(u32 spec)
{
    u32 n = spec & 0xFFFF;

    return n > 2 ? 0 : IO32(RCNT_VALUE(n)) & 0xFFFF;
}

/* B0:04h StartRCnt / B0:05h StopRCnt (class): unmask / mask the counter's
 * interrupt line (counter 3: the vblank). 1, or 0 for a bad counter. */
u32 StartRCnt(u32 spec)
{
    u32 n = spec & 0xFFFF;

    if (n > 3)
        return 0;
    IO32(I_MASK) |= rcnt_irq_bit(n);
    return 1;
}

u32 StopRCnt(u32 spec)
{
    u32 n = spec & 0xFFFF;

    if (n > 3)
        return 0;
    IO32(I_MASK) &= ~rcnt_irq_bit(n);
    return 1;
}

/* B0:06h ResetRCnt (class): the count restarts at 0. */
u32 ResetRCnt(u32 spec)
{
    u32 n = spec & 0xFFFF;

    if (n > 2)
        return 0;
    IO32(RCNT_VALUE(n)) = 0;
    return 1;
}

/* C0:0Ah ChangeClearRCnt (counter, flag): whether the kernel acknowledges that
 * counter's line (3: the vblank); returns the previous flag. */
u32 ChangeClearRCnt(u32 counter, u32 flag)
{
    u32 old;

    if (counter > 3)
        return 0;
    old = s_rcnt_clear[counter];
    s_rcnt_clear[counter] = flag != 0;
    return old;
}

void events_irq_step(u32 pending)
{
    u32 ack = 0;
    u32 n;

    if (pending & IRQ_VBLANK) {
        int pads = pad_vblank();
        DeliverEvent(RCNT_CLASS | 3, EV_SPEC_INT);
        if (s_rcnt_clear[3] || (pads && g_pad_clear_vblank))
            ack |= IRQ_VBLANK;
    }
    for (n = 0; n < 3; ++n) {
        u32 bit = IRQ_RCNT0 << n;
        if (!(pending & bit))
            continue;
        DeliverEvent(RCNT_CLASS | n, EV_SPEC_INT);
        if (s_rcnt_clear[n])
            ack |= bit;
    }
    if (ack != 0)
        IO32(I_STAT) = ~ack;
}
