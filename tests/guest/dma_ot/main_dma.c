/*
 * main_dma.c - draws the scene through an ordering table: DMA channel 6
 * clears the table, the primitives are linked into their slots, and DMA
 * channel 2 in linked-list mode sends the whole list to the GPU. Entered
 * directly (no BIOS), results through the mailbox:
 *   0x42 the scene was drawn and its pixels are right
 *   2    the cleared ordering table is not a chain from the top entry to the end marker
 *   3    channel 6 did not finish
 *   4    channel 2 did not finish
 *   5    the interrupt flag of channel 2 was not raised
 *   10+n VRAM check n failed (scene.c)
 */
#include "scene.h"

static u32 s_ot[OT_LEN];

static int wait_idle(int ch)
{
    u32 spins = 0;
    while (DMA_CHCR(ch) & DMA_BUSY)
        if (++spins > 1000000)
            return 0;
    return 1;
}

int main(void)
{
    u32 i;
    int r;

    scene_gpu_setup();
    DMA_DPCR = DMA_DPCR | DMA_ENABLE(2) | DMA_ENABLE(6);
    DMA_DICR = 0x00800000 | (1u << 18);         /* master enable, channel 2 interrupt enable */

    /* Ordering-table clear: from the top entry backwards, each entry links to
     * the one below it, entry 0 holds the end marker. */
    for (i = 0; i < OT_LEN; i++)
        s_ot[i] = 0xDEADBEEF;
    DMA_MADR(6) = (u32)&s_ot[OT_LEN - 1];
    DMA_BCR(6) = OT_LEN;
    DMA_CHCR(6) = 0x11000002;                   /* start, trigger, step backwards */
    if (!wait_idle(6))
        return 3;
    if (s_ot[0] != 0x00FFFFFF)
        return 2;
    for (i = 1; i < OT_LEN; i++)
        if (s_ot[i] != ((u32)&s_ot[i - 1] & 0x00FFFFFF))
            return 2;

    /* Link each primitive in at the head of its slot. */
    for (i = 0; i < g_scene_count; i++) {
        Prim *p = &g_scene[i];
        p->node[0] = (p->words << 24) | (s_ot[p->slot] & 0x00FFFFFF);
        s_ot[p->slot] = (s_ot[p->slot] & 0xFF000000) | ((u32)p->node & 0x00FFFFFF);
    }

    GP1 = 0x04000002;                           /* DMA direction: CPU to GP0 */
    DMA_MADR(2) = (u32)&s_ot[OT_LEN - 1];
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401;                   /* start, linked list, from RAM */
    if (!wait_idle(2))
        return 4;
    if (!(DMA_DICR & (1u << 26)))
        return 5;
    DMA_DICR = DMA_DICR;                        /* acknowledge the flags (write 1 to clear) */

    r = scene_check_vram();
    return r != 0 ? r : 0x42;
}
