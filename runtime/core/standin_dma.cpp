// standin_dma.cpp - neutral stand-in for the DMA controller until its module exists: no
// event is ever scheduled (every query answers all ones), reads give 0 and
// writes are dropped. The real module replaces this file.
#include "psx_devices.h"

static constexpr uint32_t NO_EVENT = 0xFFFFFFFF;

int32_t  g_dma_exec_depth;
uint32_t g_dma_cur_ch;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t g_dma_initiator_pc;

void dma_advance(uint32_t) {}
uint32_t dma_cycles_to_internal_event(void) { return NO_EVENT; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return NO_EVENT; }
uint32_t dma_cycles_to_irq(uint32_t) { return NO_EVENT; }
uint32_t dma_read(uint32_t) { return 0; }
void dma_write(uint32_t, uint32_t) {}
void dma_write_masked(uint32_t, uint32_t, uint32_t) {}
