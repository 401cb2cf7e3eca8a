// write_trace.h - the write-trace stores' records and the calls the debug
// server's start-up makes (write_trace.cpp). Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// The main ring's and the boot buffer's record.
struct WtraceRecord {
    uint64_t seq;
    uint32_t addr;               // physical (RAM offset)
    uint32_t old_value, new_value;
    uint32_t ra, func, pc, cpu_pc, sp;
    uint32_t regs[14];           // v0, v1, a0..a3, t0, t1, s0..s5
    uint32_t frame;
    uint8_t  w;
    int8_t   dma_ch;             // -1 for a CPU store
};
static_assert(sizeof(WtraceRecord) == 104, "the full write record's size");

// The all-writes ring's record.
struct WtraceShort {
    uint64_t seq;
    uint32_t addr, new_value, pc, ra, frame;
    uint8_t  w;
};
static_assert(sizeof(WtraceShort) == 32, "the short write record's size");

// The transition ring's record.
struct WtraceTrans {
    uint64_t seq;
    uint32_t addr, old_value, new_value, pc, func, ra, sp;
    uint32_t s[4];
    uint32_t stk20, stk40;       // stack words at sp + 0x20 and sp + 0x40, 0 where unreadable
    uint32_t frame;
    uint8_t  w;
};
static_assert(sizeof(WtraceTrans) == 72, "the transition record's size");

// Start-up: the stores reserved (kept across a second start) and the range
// tables loaded with their defaults and PSX_WTRACE_BOOT_RANGES; the
// recorder installed in the store path; the freeze-dump sections.
void write_trace_rings(void);
void write_trace_configure(void);
void write_trace_install(void);
void write_trace_register_sections(void);
// Makes the all-writes ring resident: the recorder fills it within seconds of
// any run, and its first pass would otherwise fault every page in on the
// emulation thread. The server's start-up calls it before the guest runs.
void write_trace_prefault(void);
// The recorder (the store path's write_trace watcher): r is the RAM offset,
// pc the store's guest PC; called before the bytes land.
void write_trace_record(uint32_t r, uint32_t value, uint32_t width, uint32_t pc);
// "lo-hi, lo-hi" (hex, at most cap ranges) into out: the count, or -1 with
// one of the refusal texts in err.
int wtrace_parse_boot_ranges(const char* text, uint32_t (*out)[2], int cap, char* err, size_t err_cap);
