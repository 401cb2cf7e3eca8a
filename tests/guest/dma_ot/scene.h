/*
 * scene.h - the scene both ordering-table programs draw: a list of GPU
 * primitives, each with the ordering-table slot it is inserted into, and the
 * checks both programs make of the drawn VRAM.
 */
#ifndef DMA_OT_SCENE_H
#define DMA_OT_SCENE_H
#include "../common/hw.h"

#define OT_LEN 8
#define PRIM_MAX_WORDS 8

/* One primitive as a linked-list node: the header word (word count and next
 * address) followed by the GP0 words. */
typedef struct Prim {
    u32 slot;
    u32 words;                      /* GP0 words after the header */
    u32 node[1 + PRIM_MAX_WORDS];   /* node[0] is the header */
} Prim;

extern Prim g_scene[];
extern const u32 g_scene_count;

/* GPU reset, drawing environment (area 0,0-319,239, offset 0, no dithering,
 * drawing to the displayed area allowed) and a background fill. */
void scene_gpu_setup(void);
/* Writes one GP0 word, waiting while the GPU cannot take a command. */
void scene_gp0(u32 word);
/* 0 when the pixels the scene's overlaps decide hold the colours that the
 * ordering-table order gives; otherwise the number (10 + n) of the first
 * check that failed. */
int scene_check_vram(void);

#endif
