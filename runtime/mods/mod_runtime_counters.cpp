// mod_runtime_counters.cpp - the plug-in counters: 128 named totals in order
// of first use, each stamped with the vertical blank of its last change, and
// the overflow sum of names that found the table full. The table keeps the
// caller's name pointer, not a copy, so callers pass texts that live for the
// process. Also the vertical-blank count the stamps come from. Kept apart
// from the other services so that the GPU and geometry code that counts
// reaches nothing but this file. Emulation thread only; no locks.
#include <cstring>

#include "psx_mod_api.h"
#include "psx_mods.h"

uint64_t g_mod_vblanks = 0;

struct ModCounter {
    const char* name;
    uint64_t value;
    uint64_t last_vblank;
};
ModCounter g_mod_counters[128];
int64_t g_mod_counter_count = 0;
uint64_t g_mod_counter_overflow = 0;

//---- counters ---------------------------------------------------------------------------------------
void psx_mod_counter_add(const char* name, int64_t n)
{
    if (name == nullptr || name[0] == '\0') return;
    const uint64_t inc = static_cast<uint64_t>(n);
    for (int64_t i = 0; i < g_mod_counter_count; i++) {
        ModCounter& c = g_mod_counters[i];
        if (c.name == name || std::strcmp(c.name, name) == 0) {
            c.value += inc;
            c.last_vblank = g_mod_vblanks;
            return;
        }
    }
    if (g_mod_counter_count >= static_cast<int64_t>(sizeof g_mod_counters / sizeof g_mod_counters[0])) {
        g_mod_counter_overflow += inc;
        return;
    }
    g_mod_counters[g_mod_counter_count++] = ModCounter{name, inc, g_mod_vblanks};
}

int psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* last_vblanks, int capacity,
                              uint64_t* overflow)
{
    if (overflow != nullptr) *overflow = g_mod_counter_overflow;
    const int total = static_cast<int>(g_mod_counter_count);
    for (int i = 0; i < capacity && i < total; i++) {
        if (names != nullptr) names[i] = g_mod_counters[i].name;
        if (values != nullptr) values[i] = g_mod_counters[i].value;
        if (last_vblanks != nullptr) last_vblanks[i] = g_mod_counters[i].last_vblank;
    }
    return total;
}

