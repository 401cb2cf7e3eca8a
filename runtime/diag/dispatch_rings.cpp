// dispatch_rings.cpp - the unknown-dispatch and BIOS-call rings with their
// per-address tables, the dispatch ring's getters, the call-entry profile
// text and the trace hooks the runtime calls.
//
// Design notes
//  (1) Record n lives in slot n mod the ring size and carries n; the rings
//      (2 MiB and 3 MiB) are allocated on their first record, and a reader
//      sees zeros before that. Crash reports read them without locks.
//  (2) The unique tables use open addressing with a bounded linear probe: a
//      full table counts nothing new. The unknown-dispatch table is keyed by
//      the physical address, so the segments of one address count as one;
//      physical address 0 (the table's empty mark) is ringed, not counted.
//  (3) Nothing writes the dispatch ring in this build; the trace hooks here
//      are empty except the call-entry store (the thread, restore and
//      call-entry recorders live with their commands).
// Sections: state, unknown dispatches, BIOS calls, profile text, hooks.
#include <cstdio>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_interrupts.h"

//---- state ---------------------------------------------------------------------------------------
struct UnknownSlot {
    uint32_t phys;   // 0 = empty
    uint64_t count;
};
struct BiosCallSlot {
    uint32_t table, index;
    uint64_t count;  // 0 = empty
};

static PsxUnknownDispatch* s_unknown_ring;   // PSX_UNKNOWN_RING records, see (1)
static bool s_unknown_failed;
static uint64_t s_unknown_seq;
static UnknownSlot s_unknown_unique[PSX_UNKNOWN_UNIQUE];
static uint32_t s_unknown_unique_count;

static PsxBiosCall* s_bioscall_ring;         // PSX_BIOSCALL_RING records
static bool s_bioscall_failed;
static uint64_t s_bioscall_seq;
static BiosCallSlot s_bioscall_unique[PSX_BIOSCALL_UNIQUE];
static uint32_t s_bioscall_unique_count;

//---- unknown dispatches --------------------------------------------------------------------------
void psx_unknown_dispatch_record(uint32_t address, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1)
{
    const uint64_t n = s_unknown_seq++;
    if (diag_ring_ready(reinterpret_cast<void**>(&s_unknown_ring), sizeof(PsxUnknownDispatch) * PSX_UNKNOWN_RING,
                        &s_unknown_failed, "unknown-dispatch ring"))
        s_unknown_ring[n % PSX_UNKNOWN_RING] = {n, address, phys, ra, a0, a1, static_cast<uint32_t>(s_frame_count)};
    const uint32_t key = phys & 0x1FFFFFFF;
    if (key == 0) return;   // see (2)
    for (uint32_t i = 0, slot = (key / 4) % PSX_UNKNOWN_UNIQUE; i < PSX_UNKNOWN_UNIQUE;
         i++, slot = (slot + 1) % PSX_UNKNOWN_UNIQUE) {
        UnknownSlot& s = s_unknown_unique[slot];
        if (s.phys == key) {
            ++s.count;
            return;
        }
        if (s.phys == 0) {
            s = {key, 1};
            ++s_unknown_unique_count;
            return;
        }
    }
}

PsxUnknownDispatch crash_trace_unknown_get(uint64_t index)
{
    const PsxUnknownDispatch* ring = s_unknown_ring;
    return ring != nullptr ? ring[index % PSX_UNKNOWN_RING] : PsxUnknownDispatch{};
}

uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }
uint32_t crash_trace_unknown_unique_count(void) { return s_unknown_unique_count; }

uint64_t crash_trace_unknown_count_of(uint32_t phys)
{
    const uint32_t key = phys & 0x1FFFFFFF;
    if (key == 0) return 0;
    for (uint32_t i = 0, slot = (key / 4) % PSX_UNKNOWN_UNIQUE; i < PSX_UNKNOWN_UNIQUE;
         i++, slot = (slot + 1) % PSX_UNKNOWN_UNIQUE) {
        if (s_unknown_unique[slot].phys == key) return s_unknown_unique[slot].count;
        if (s_unknown_unique[slot].phys == 0) return 0;
    }
    return 0;
}

bool unknown_dispatch_take_top(uint32_t* phys, uint64_t* count)
{
    UnknownSlot* best = nullptr;
    for (UnknownSlot& s : s_unknown_unique)
        if (s.count != 0 && (best == nullptr || s.count > best->count)) best = &s;
    if (best == nullptr) return false;
    *phys = best->phys;
    *count = best->count;
    best->count = 0;
    return true;
}

// The table holds what the ring still holds: every slot cleared, then each
// record's address counted again, oldest first, by the recorder's rule.
void unknown_dispatch_rebuild_unique(void)
{
    for (UnknownSlot& s : s_unknown_unique) s = {0, 0};
    s_unknown_unique_count = 0;
    if (s_unknown_ring == nullptr) return;
    const uint64_t total = s_unknown_seq, n = total < PSX_UNKNOWN_RING ? total : PSX_UNKNOWN_RING;
    for (uint64_t i = total - n; i < total; i++) {
        const uint32_t key = s_unknown_ring[i % PSX_UNKNOWN_RING].phys & 0x1FFFFFFF;
        if (key == 0) continue;
        for (uint32_t k = 0, slot = (key / 4) % PSX_UNKNOWN_UNIQUE; k < PSX_UNKNOWN_UNIQUE;
             k++, slot = (slot + 1) % PSX_UNKNOWN_UNIQUE) {
            UnknownSlot& s = s_unknown_unique[slot];
            if (s.phys == key) {
                ++s.count;
                break;
            }
            if (s.phys == 0) {
                s = {key, 1};
                ++s_unknown_unique_count;
                break;
            }
        }
    }
}

uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t) { return 0; }

//---- BIOS calls ----------------------------------------------------------------------------------
uint32_t psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                             uint32_t a3, uint32_t ra)
{
    const uint64_t n = s_bioscall_seq++;
    if (diag_ring_ready(reinterpret_cast<void**>(&s_bioscall_ring), sizeof(PsxBiosCall) * PSX_BIOSCALL_RING,
                        &s_bioscall_failed, "BIOS-call ring"))
        s_bioscall_ring[n % PSX_BIOSCALL_RING] = {n,  table, index, func, a0, a1, a2, a3, ra, g_debug_current_func_addr,
                                                  static_cast<uint32_t>(s_frame_count),
                                                  static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0)};
    const uint32_t h = index * 0x9E3779B1u ^ (table / 4);
    uint32_t slot = h % PSX_BIOSCALL_UNIQUE;
    for (uint32_t i = 0; i < PSX_BIOSCALL_UNIQUE; i++) {
        slot = (h + i) % PSX_BIOSCALL_UNIQUE;
        BiosCallSlot& s = s_bioscall_unique[slot];
        if (s.count == 0) {
            s = {table, index, 1};
            ++s_bioscall_unique_count;
            return slot;
        }
        if (s.table == table && s.index == index) {
            ++s.count;
            return slot;
        }
    }
    return slot;   // a full table: the last slot probed
}

uint64_t psx_bioscall_seq_get(void) { return s_bioscall_seq; }

PsxBiosCall psx_bioscall_get(uint64_t index)
{
    const PsxBiosCall* ring = s_bioscall_ring;
    return ring != nullptr ? ring[index % PSX_BIOSCALL_RING] : PsxBiosCall{};
}

//---- profile text --------------------------------------------------------------------------------
// Nothing feeds the call-entry profile, so its text never changes.
int ce_profile_json(char* buf, size_t size)
{
    return std::snprintf(buf, size,
                         "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                         "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                         4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
}

//---- hooks ---------------------------------------------------------------------------------------
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_write_check(void) {}
void debug_server_log_probe(void) {}
void debug_server_cyc_observe(void) {}
void debug_server_log_call_entry_fn(uint32_t address) { g_psx_last_fn_entry = address; }
