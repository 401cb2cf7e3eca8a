// segment_miss.cpp - the segment-miss ledger: dispatches to an address with
// no compiled function whose alias in another segment (KUSEG 0x00000000,
// KSEG0 0x80000000, KSEG1 0xA0000000) is compiled. A ring keeps the latest
// misses, a table one tally per distinct address.
//
// Record n lives in slot n mod 4,096. The table probes linearly from slot
// (address >> 2) mod 1,024; when every slot is taken a new address is only
// ringed, and address 0 is never tallied (0 marks an empty slot). All static
// (160 KiB); emulation thread only.
#include <cstring>

#include "psx_diag.h"

//---- state ---------------------------------------------------------------------------------------
struct MissTally {
    uint32_t pc;      // 0 = empty
    uint32_t home, kind;
    uint64_t count;
};
static PsxSegmentMiss s_ring[PSX_SEGMENT_MISS_RING];
static uint64_t s_seq;
static MissTally s_unique[PSX_SEGMENT_MISS_UNIQUE];
static uint32_t s_unique_count;

static const uint32_t k_segments[] = {0x00000000u, 0x80000000u, 0xA0000000u};

//---- recording -----------------------------------------------------------------------------------
uint32_t psx_segment_miss_home(uint32_t address, PsxIsCompiledFn is_compiled)
{
    if (is_compiled == nullptr) return 0;
    for (uint32_t base : k_segments) {
        const uint32_t candidate = (address & 0x1FFFFFFF) | base;
        if (candidate != address && is_compiled(candidate)) return candidate;
    }
    return 0;
}

uint32_t psx_segment_miss_note(uint32_t address, PsxIsCompiledFn is_compiled, uint32_t ra, uint32_t sp,
                               uint32_t frame)
{
    if (is_compiled == nullptr || is_compiled(address)) return 0;
    const uint32_t home = psx_segment_miss_home(address, is_compiled);
    if (home != 0) psx_segment_miss_record_kind(address, home, ra, sp, frame, 0);
    return home;
}

void psx_segment_miss_record_kind(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind)
{
    const uint64_t n = s_seq++;
    s_ring[n % PSX_SEGMENT_MISS_RING] = {n, address, home, ra, sp, frame, kind};
    if (address == 0) return;
    for (uint32_t i = 0, slot = (address >> 2) % PSX_SEGMENT_MISS_UNIQUE; i < PSX_SEGMENT_MISS_UNIQUE;
         i++, slot = (slot + 1) % PSX_SEGMENT_MISS_UNIQUE) {
        MissTally& t = s_unique[slot];
        if (t.pc == address) {
            ++t.count;
            return;
        }
        if (t.pc == 0) {
            t = {address, home, kind, 1};
            ++s_unique_count;
            return;
        }
    }
}

void psx_segment_miss_record(uint32_t address, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame)
{
    psx_segment_miss_record_kind(address, home, ra, sp, frame, 0);
}

//---- reading -------------------------------------------------------------------------------------
uint64_t psx_segment_miss_total(void) { return s_seq; }
uint32_t psx_segment_miss_unique(void) { return s_unique_count; }

void psx_segment_miss_get(PsxSegmentMiss* out, uint64_t n)
{
    if (out != nullptr) *out = s_ring[n % PSX_SEGMENT_MISS_RING];
}

// A selection over the table without sorting it: each step emits the entry
// with the highest count below the previous key (count descending, then pc
// ascending), 1,024 slot visits per entry.
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds, uint32_t max)
{
    uint64_t prev_count = ~uint64_t{0};
    uint32_t prev_pc = 0;
    uint32_t filled = 0;
    while (filled < max) {
        const MissTally* best = nullptr;
        for (const MissTally& t : s_unique) {
            if (t.pc == 0) continue;
            const bool after = t.count < prev_count || (t.count == prev_count && t.pc > prev_pc);
            if (!after) continue;
            if (best == nullptr || t.count > best->count || (t.count == best->count && t.pc < best->pc)) best = &t;
        }
        if (best == nullptr) break;
        if (pcs) pcs[filled] = best->pc;
        if (homes) homes[filled] = best->home;
        if (counts) counts[filled] = best->count;
        if (kinds) kinds[filled] = best->kind;
        prev_count = best->count;
        prev_pc = best->pc;
        ++filled;
    }
    return filled;
}

const char* psx_segment_miss_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }

void psx_segment_miss_reset(void)
{
    std::memset(s_ring, 0, sizeof s_ring);
    std::memset(s_unique, 0, sizeof s_unique);
    s_seq = 0;
    s_unique_count = 0;
}
