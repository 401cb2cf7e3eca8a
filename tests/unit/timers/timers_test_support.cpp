// timers_test_support.cpp - the interrupt controller's raise and the
// diagnostics event ring as the root counters call them; both record into
// vectors the tests read and clear.
#include <cstdint>
#include <vector>

#include "psx_interrupts.h"
#include "timers_test_support.h"

std::vector<TimersTestIrq> g_test_irqs;
std::vector<TimersTestEvent> g_test_events;

void psx_irq_raise(uint32_t line, uint32_t detail) { g_test_irqs.push_back({line, detail}); }

int event_ring_record_aux(int32_t kind, int32_t source, int32_t value)
{
    g_test_events.push_back({kind, source, value});
    return 1;
}
