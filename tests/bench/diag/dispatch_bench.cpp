// dispatch_bench.cpp - what the debug server's dispatch hooks cost per
// dispatch: the function-entry recorder (a ring record and the unique-table
// insert) and the dispatcher's debug hook with a cycle watch armed on an
// address that is never dispatched (the comparisons of every miss). Prints
// one line per figure with its limit; exit code 1 when any passes it.
#include <cstdio>

#include "diag/debug_server.h"
#include "platform/plat_time.h"
#include "psx_cpu.h"
#include "psx_diag.h"

int main()
{
    static CPUState cpu;
    fn_trace_rings();
    constexpr uint32_t calls = 1u << 22;
    uint64_t t0 = plat_time_ns();
    for (uint32_t i = 0; i < calls; i++) fn_trace_record_entry(0x80010000u + 4 * (i & 1023), &cpu);
    const double entry_ns = static_cast<double>(plat_time_ns() - t0) / calls;

    debug_server_run_line("{\"cmd\":\"cyc_watch\",\"pc\":\"801FFFF0\",\"n\":1024}", nullptr);
    t0 = plat_time_ns();
    for (uint32_t i = 0; i < calls; i++)
        if (g_debug_dispatch_hook != 0) debug_server_dirty_break_maybe_pause(0x80010000u + 4 * (i & 1023), &cpu);
    const double watch_ns = static_cast<double>(plat_time_ns() - t0) / calls;

    std::printf("function-entry recorder: %.1f ns per dispatch (limit 50.0)\n", entry_ns);
    std::printf("dispatch hook with a cycle watch armed: %.1f ns per dispatch (limit 50.0)\n", watch_ns);
    return entry_ns <= 50.0 && watch_ns <= 50.0 ? 0 : 1;
}
