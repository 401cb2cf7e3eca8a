// spu_test_support.cpp - the execution-core symbols the SPU reads: the guest
// clock (which the tests set directly), the interrupt line (recorded) and the
// host frame counter. Delete once the SPU tests link the real core.
#include <cstdint>

#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "spu_test_util.h"

uint64_t g_test_cycles;
uint32_t g_test_irq_count;
uint32_t g_test_irq_last_line;
uint32_t g_test_irq_last_detail;
uint64_t s_frame_count;

uint64_t psx_get_cycle_count(void) { return g_test_cycles; }

void psx_irq_raise(uint32_t line, uint32_t detail)
{
    g_test_irq_count++;
    g_test_irq_last_line = line;
    g_test_irq_last_detail = detail;
}
