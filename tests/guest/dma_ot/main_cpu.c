/*
 * main_cpu.c - draws the scene of main_dma.c by writing each primitive's
 * words to GP0 with the CPU, in the order an ordering table walk gives:
 * slots from the highest to 0, and within a slot the primitive inserted last
 * first. Its VRAM must equal the linked-list DMA program's. Entered directly
 * (no BIOS); result 0x42, or 10 + n when VRAM check n failed (scene.c).
 */
#include "scene.h"

int main(void)
{
    int slot, i;
    u32 w;
    int r;

    scene_gpu_setup();
    for (slot = OT_LEN - 1; slot >= 0; slot--)
        for (i = (int)g_scene_count - 1; i >= 0; i--)
            if (g_scene[i].slot == (u32)slot)
                for (w = 1; w <= g_scene[i].words; w++)
                    scene_gp0(g_scene[i].node[w]);
    r = scene_check_vram();
    return r != 0 ? r : 0x42;
}
