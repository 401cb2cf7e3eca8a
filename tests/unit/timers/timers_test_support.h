// timers_test_support.h - what the root-counter tests observe of the symbols
// timers_test_support.cpp supplies in place of the execution core and the
// diagnostics: every interrupt raised and every event-ring record.
#pragma once
#include <cstdint>
#include <vector>

struct TimersTestIrq {
    uint32_t line;
    uint32_t detail;
};
struct TimersTestEvent {
    int32_t kind, source, value;
};

extern std::vector<TimersTestIrq> g_test_irqs;
extern std::vector<TimersTestEvent> g_test_events;
