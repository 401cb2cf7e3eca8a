// event_ring.cpp - the flight recorder of interrupt, DMA and scheduled-event
// traffic: every call stamps one record with the guest cycle, the guest code
// position and the interrupt registers. Nothing arms it.
//
// Record n lives in slot n mod 65,536 and carries n. The ring (3 MiB) is
// allocated on the first record; the count keeps counting should that fail.
// Emulation thread only; no lock.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag_internal.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_overlay.h"

//---- state ---------------------------------------------------------------------------------------
struct EventRecord {
    // The members add up to 44 bytes, which 8-byte alignment rounds to 48; 48 × 65,536 gives the 3
    // MiB of the ring.
    uint64_t seq, cycle;
    uint32_t pc, func, ovl, istat, imask, aux;
    uint16_t kind;
    // mode is 1, 2 or 3 in a written record, so 0 marks a slot that was never filled or has been
    // cleared.
    uint8_t  mode, detail;
};
static EventRecord* s_ring;   // PSX_EVENT_RING records
static bool s_ring_failed;
static uint64_t s_seq;

//---- recording -----------------------------------------------------------------------------------
int event_ring_record_aux(int32_t kind, int32_t detail, int32_t aux)
{
    // The number is taken before the ring is checked, so event_ring_total counts calls, including
    // those whose record could not be stored.
    const uint64_t n = s_seq++;
    if (!diag_ring_ready(reinterpret_cast<void**>(&s_ring), sizeof(EventRecord) * PSX_EVENT_RING, &s_ring_failed,
                         "event ring"))
        return 1;
    EventRecord& e = s_ring[n % PSX_EVENT_RING];
    e.seq = n;
    e.cycle = psx_get_cycle_count();
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ovl = overlay_loader_get_inprogress();
    e.kind = static_cast<uint16_t>(kind);
    e.istat = i_stat;
    e.imask = i_mask;
    e.aux = static_cast<uint32_t>(aux);
    // An overlay in progress wins over an active interpreter, so mode 3 implies that ovl was 0.
    e.mode = overlay_loader_get_inprogress() != 0 ? 2 : dirty_ram_interp_is_active() ? 3 : 1;
    // Only the low 8 bits survive: a detail of 0x1FF is stored as 0xFF. Wider values belong in
    // aux.
    e.detail = static_cast<uint8_t>(detail);
    return 1;
}

int event_ring_record(int32_t kind, int32_t detail) { return event_ring_record_aux(kind, detail, 0); }

void event_ring_clear(void)
{
    // Numbering restarts at 0 while the ring stays allocated; s_ring_failed is left as it was.
    s_seq = 0;
    if (s_ring != nullptr) std::memset(s_ring, 0, sizeof(EventRecord) * PSX_EVENT_RING);
}

uint64_t event_ring_total(void) { return s_seq; }

//---- dumps ---------------------------------------------------------------------------------------
static const char* kind_name(uint16_t kind)
{
    static const char* const names[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                        "DMA_DONE", "MODE",        "DMA_SCHED", "ENQ",        "DEQ"};
    // The limit is the last index of the table, so a new name needs both changed. A kind above 10
    // prints like kind 0.
    return kind <= 10 ? names[kind] : "NONE";
}

static const char* mode_name(uint8_t mode)
{
    return mode == 1 ? "STATIC" : mode == 2 ? "NATIVE_OVERLAY" : mode == 3 ? "INTERP" : "UNKNOWN";
}

static int format_record(char* line, size_t size, uint64_t n)
{
    static const EventRecord zero{};
    // The slot's own seq is not compared with n, so callers must pass a number among the last
    // 65,536 recorded. Without a ring, the zero record is printed instead.
    const EventRecord& e = s_ring != nullptr ? s_ring[n % PSX_EVENT_RING] : zero;
    return std::snprintf(line, size,
                         "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                         "\"detail\":%u,\"aux\":\"0x%08X\"}",
                         static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle),
                         kind_name(e.kind), mode_name(e.mode), e.pc, e.func, e.ovl, e.istat, e.imask,
                         static_cast<unsigned>(e.detail), e.aux);
}

char* event_ring_file_text(size_t* len, int* entries)
{
    const uint64_t total = s_seq;
    // With 70,000 records counted, the dump starts at 4,464, the oldest one not yet overwritten.
    const uint64_t first = total > PSX_EVENT_RING ? total - PSX_EVENT_RING : 0;
    // A record takes at most 511 characters plus two for the separator. The extra 4 hold the
    // brackets, the final newline and the terminator, so an empty ring still yields "[]\n".
    const size_t cap = static_cast<size_t>(total - first) * 514 + 4;   // a record, ",\n" between, "[" and "]\n"
    char* text = static_cast<char*>(std::malloc(cap));
    if (text == nullptr) return nullptr;
    size_t n = 0;
    text[n++] = '[';
    char line[512];
    for (uint64_t i = first; i < total; i++) {
        if (i != first) text[n++] = ',', text[n++] = '\n';
        const int w = format_record(line, sizeof line, i);
        // snprintf returns the untruncated length, so it is cut to the 511 characters line can
        // hold; an error adds nothing.
        const size_t k = w < 0 ? 0 : static_cast<size_t>(w) < sizeof line ? static_cast<size_t>(w) : sizeof line - 1;
        std::memcpy(text + n, line, k);
        n += k;
    }
    text[n++] = ']';
    text[n++] = '\n';
    text[n] = '\0';
    *len = n;
    *entries = static_cast<int>(total - first);
    // The caller frees the text. len leaves out the terminator, and neither output is written when
    // the allocation fails.
    return text;
}

int event_ring_dump_file(const char* path)
{
    std::FILE* f = std::fopen(path != nullptr ? path : "event_ring.json", "w");
    if (f == nullptr) return -1;
    size_t len = 0;
    int entries = 0;
    char* text = event_ring_file_text(&len, &entries);
    if (text != nullptr) std::fwrite(text, 1, len, f);
    std::free(text);
    std::fclose(f);
    return text != nullptr ? entries : -1;
}

int event_ring_dump_json(char* buf, int size, int n)
{
    if (buf == nullptr || size <= 600) return 0;
    if (n <= 0) n = 256;
    // Asking for more than the ring holds would reach numbers whose slots have been overwritten.
    if (n > static_cast<int>(PSX_EVENT_RING)) n = static_cast<int>(PSX_EVENT_RING);
    const uint64_t total = s_seq;
    DiagText t = diag_text(buf, static_cast<size_t>(size), 0);
    diag_put(&t, "{\"total\":%llu,\"events\":[", static_cast<unsigned long long>(total));
    char line[512];
    const uint64_t want = static_cast<uint64_t>(n);
    // i is the record number and k the position in the output, which decides the comma. With total
    // 1,000 and n 256, i runs from 744 to 999.
    for (uint64_t i = total < want ? 0 : total - want, k = 0; i < total; i++, k++) {
        if (t.len + 600 > static_cast<size_t>(size)) break;   // a record and the close always fit
        format_record(line, sizeof line, i);
        diag_put(&t, "%s%s", k ? "," : "", line);
    }
    diag_put(&t, "]}");
    return static_cast<int>(t.len);
}
