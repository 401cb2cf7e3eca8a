// parity_trace.cpp - the parity trace (guest control-flow transitions with
// the current guest thread, a watched thread's saved state and up to six
// watched RAM words with their last writers) and the device trace (every
// interrupt a device raises), both armed from the environment at start-up.
//
// Design notes
//  (1) Record n lives in slot n mod the ring size. The rings (25 MiB for each
//      parity ring, 32 MiB for the device ring) are allocated on the first
//      record, so a run that never arms a trace never pays for them; a reset
//      zeroes only rings that exist.
//  (2) The store hook runs on every guest store: disarmed, it is one flag
//      test. Once the trigger value is seen the parity trace freezes until a
//      reset: neither transitions nor stores change it then.
//  (3) Guest words are read through the caller's reader (the CPU context's
//      word read), never from guest memory directly.
// Sections: state, host view, parity trace, device trace, arming.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag_internal.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
struct ParityState {
    // Two independent flags: arming does not lift a freeze, and a reset lifts the freeze but
    // leaves armed and the configuration alone.
    int32_t  armed, frozen;
    // A watched_tcb of 0 records transitions of every thread and leaves epc and state at zero in
    // the records; a trigger of 0 means the trace never freezes.
    uint32_t watched_tcb, trigger, epc_off, state_off;
    int32_t  watch_count;
    // Entry i of wpc, wcycle, wframe and wtcb describes the last store seen to watch[i]. An
    // address of 0 marks an unused entry.
    uint32_t watch[6], wpc[6];
    uint64_t wcycle[6];
    uint32_t wframe[6], wtcb[6];
    // Refreshed by the transitions and borrowed by the store hook, which gets no CPU context to
    // look up the thread itself.
    uint32_t last_current_tcb;
    uint64_t seq, rseq;
};
// The values go by position, so a field added or moved in the struct shifts them; 0x88 has to land
// on epc_off.
static ParityState s_parity{0, 0, 0, 0, 0x88, 0, 0, {}, {}, {}, {}, {}, 0, 0, 0};
static PsxParityRecord* s_ring;    // transition ring, see (1)
static PsxParityRecord* s_rring;   // read ring
// Passed to diag_ring_ready together with their rings; neither a reset nor a new configuration
// clears them.
static bool s_ring_failed, s_rring_failed;

static int32_t s_dev_armed;
static uint64_t s_dev_seq;
static PsxDeviceRecord* s_dev_ring;
static bool s_dev_failed;

//---- host view -----------------------------------------------------------------------------------
uint32_t parity_host_frame(void) { return static_cast<uint32_t>(s_frame_count); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }

//---- parity trace --------------------------------------------------------------------------------
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t* watch,
                         int32_t count)
{
    // Only the read total and the last-writer data start over here. Recorded transitions, seq and
    // a freeze are kept until parity_trace_reset.
    ParityState& p = s_parity;
    p.watched_tcb = tcb;
    p.trigger = trigger;
    p.epc_off = epc_off;
    p.state_off = state_off;
    p.watch_count = count < 0 ? 0 : count > 6 ? 6 : count;
    // Entries past the count become 0, and so do all six when no list is given. The hooks skip
    // zeros, so a null list with a count of 3 watches nothing.
    for (int i = 0; i < 6; i++) p.watch[i] = (watch != nullptr && i < p.watch_count) ? watch[i] : 0;
    std::memset(p.wpc, 0, sizeof p.wpc);
    std::memset(p.wcycle, 0, sizeof p.wcycle);
    std::memset(p.wframe, 0, sizeof p.wframe);
    std::memset(p.wtcb, 0, sizeof p.wtcb);
    // Old read records stay in the ring but can no longer be fetched, because copy_newest goes no
    // further back than this total.
    p.rseq = 0;
}

void parity_trace_arm(int on)
{
    s_parity.armed = on ? 1 : 0;
    psx_store_watch_publish(PSX_STORE_WATCH_PARITY, on);   // frozen or without watches it stays set: see psx_memory.h
}

void parity_trace_reset(void)
{
    // The armed flag, watched thread, trigger and watch list survive, so a frozen trace that is
    // still armed resumes recording at slot 0.
    ParityState& p = s_parity;
    p.seq = 0;
    p.frozen = 0;
    p.rseq = 0;
    if (s_ring != nullptr) std::memset(s_ring, 0, sizeof(PsxParityRecord) * PSX_PARITY_RING);
    if (s_rring != nullptr) std::memset(s_rring, 0, sizeof(PsxParityRecord) * PSX_PARITY_RING);
    std::memset(p.wpc, 0, sizeof p.wpc);
    std::memset(p.wcycle, 0, sizeof p.wcycle);
    std::memset(p.wframe, 0, sizeof p.wframe);
    std::memset(p.wtcb, 0, sizeof p.wtcb);
    // Until the next transition is examined, stores are credited to thread 0.
    p.last_current_tcb = 0;
}

int parity_trace_is_armed(void) { return s_parity.armed; }
int parity_trace_is_frozen(void) { return s_parity.frozen; }
uint64_t parity_trace_total(void) { return s_parity.seq; }
uint64_t parity_trace_reads_total(void) { return s_parity.rseq; }

// Copies the last-writer data of watch i into the record, which thereby keeps what was known at
// that moment even after later stores.
static void copy_writers(PsxParityRecord& r, int i)
{
    r.wwpc[i] = s_parity.wpc[i];
    r.wwcy[i] = s_parity.wcycle[i];
    r.wwf[i] = s_parity.wframe[i];
    r.wwt[i] = s_parity.wtcb[i];
}

void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         PsxParityReader reader, CPUState* ctx)
{
    ParityState& p = s_parity;
    // Nothing is touched once frozen, so last_current_tcb stops following the guest as well.
    if (!p.armed || p.frozen || reader == nullptr) return;
    // The word at 0x108 names the process block, whose first word is the current thread.
    const uint32_t pcb = reader(ctx, 0x108);
    // A zero block pointer gives thread 0 instead of a read through address 0.
    const uint32_t cur = pcb != 0 ? reader(ctx, pcb) : 0;
    // Set before the thread filter, so that a switch to an unwatched thread still changes whom
    // later stores are credited to.
    p.last_current_tcb = cur;
    if (p.watched_tcb != 0 && p.watched_tcb != cur) return;
    if (!diag_ring_ready(reinterpret_cast<void**>(&s_ring), sizeof(PsxParityRecord) * PSX_PARITY_RING,
                         &s_ring_failed, "parity trace"))
        return;
    PsxParityRecord& r = s_ring[p.seq % PSX_PARITY_RING];
    r.seq = p.seq;
    r.frame = parity_host_frame();
    r.kind = kind;
    r.cycle = parity_host_cycle();
    r.cur_tcb = cur;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    r.target = target;
    // Past the filter a nonzero watched thread is also the current one, so epc and state describe
    // the thread that cur_tcb names.
    r.epc = p.watched_tcb != 0 ? reader(ctx, p.watched_tcb + p.epc_off) : 0;
    r.state = p.watched_tcb != 0 ? reader(ctx, p.watched_tcb + p.state_off) : 0;
    for (int i = 0; i < 6; i++) {
        r.w[i] = (i < p.watch_count && p.watch[i] != 0) ? reader(ctx, p.watch[i]) : 0;
        copy_writers(r, i);
    }
    ++p.seq;
    // Transitions dropped by the thread filter never get here, so another thread reaching the
    // trigger address does not freeze the trace. The matching record is the last one kept, and its
    // kind is replaced by 6, which prints as "trigger".
    if (p.trigger != 0 && target == p.trigger) {
        p.frozen = 1;
        r.kind = 6;
    }
}

// True when the bytes from a up to but excluding end touch the watched word. For a word at
// 0x200F4, a byte store at 0x200F5 matches (0x200F5 < 0x200F8 and 0x200F4 < 0x200F6), while a word
// store at 0x200F0 ends at 0x200F4 and does not.
static inline bool overlaps(uint32_t a, uint32_t end, uint32_t watched)
{
    const uint32_t w = watched & 0x1FFFFFFF;
    return a < w + 4 && w < end;
}

void parity_trace_note_write(uint32_t phys, uint32_t width, uint32_t pc)
{
    ParityState& p = s_parity;
    if (!p.armed || p.frozen || p.watch_count <= 0) return;   // see (2)
    // Masked because the watch list may hold addresses with segment bits, which overlaps() strips
    // too. A width of 0 counts as one byte.
    const uint32_t a = phys & 0x1FFFFFFF, end = a + (width ? width : 1);
    for (int i = 0; i < p.watch_count; i++) {
        // The loop goes on after a match, since one store may touch more than one watched word or
        // a word listed twice.
        if (p.watch[i] == 0 || !overlaps(a, end, p.watch[i])) continue;
        p.wpc[i] = pc;
        p.wcycle[i] = parity_host_cycle();
        p.wframe[i] = parity_host_frame();
        // The thread found at the latest transition examined, not one looked up at the time of the
        // store.
        p.wtcb[i] = p.last_current_tcb;
    }
}

void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc)
{
    // Reuses the transition record for loads: epc holds the unmasked address and target the value.
    // kind stays 0, which parity_kind_str prints as "dispatch", so a consumer has to know which
    // ring a record came from.
    ParityState& p = s_parity;
    if (!p.armed || p.frozen || p.watch_count <= 0) return;
    const uint32_t a = address & 0x1FFFFFFF;
    // Finds the first used watch the load touches. No width is passed in, so the load is taken as
    // four bytes from its address, and one load makes at most one record.
    int g = 0;
    while (g < p.watch_count && (p.watch[g] == 0 || !overlaps(a, a + 4, p.watch[g]))) ++g;
    if (g == p.watch_count) return;
    if (!diag_ring_ready(reinterpret_cast<void**>(&s_rring), sizeof(PsxParityRecord) * PSX_PARITY_RING,
                         &s_rring_failed, "parity read trace"))
        return;
    PsxParityRecord& r = s_rring[p.rseq % PSX_PARITY_RING];
    // Wipes what an earlier lap left in the slot, because only entry g of the word and writer
    // arrays is filled below.
    r = PsxParityRecord{};
    r.seq = p.rseq;
    r.frame = parity_host_frame();
    r.cycle = parity_host_cycle();
    r.pc = pc;
    r.epc = address;
    r.target = value;
    r.w[g] = value;
    copy_writers(r, g);
    ++p.rseq;
}

// Copies the newest records in order of age, oldest first: with a total of 10 and a count of 4 the
// output is records 6, 7, 8 and 9. A ring never allocated yields 0.
static uint32_t copy_newest(const PsxParityRecord* ring, uint64_t total, PsxParityRecord* out, uint32_t count)
{
    if (out == nullptr || count == 0 || ring == nullptr) return 0;
    uint64_t n = total < PSX_PARITY_RING ? total : PSX_PARITY_RING;
    if (n > count) n = count;
    for (uint64_t i = 0; i < n; i++) out[i] = ring[(total - n + i) % PSX_PARITY_RING];
    return static_cast<uint32_t>(n);
}

uint32_t parity_trace_get(PsxParityRecord* out, uint32_t count)
{
    return copy_newest(s_ring, s_parity.seq, out, count);
}

uint32_t parity_trace_reads_get(PsxParityRecord* out, uint32_t count)
{
    return copy_newest(s_rring, s_parity.rseq, out, count);
}

const char* parity_kind_str(uint32_t kind)
{
    static const char* const names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < 7 ? names[kind] : "?";
}

//---- device trace --------------------------------------------------------------------------------
void device_trace_arm(int on) { s_dev_armed = on ? 1 : 0; }
int device_trace_is_armed(void) { return s_dev_armed; }
uint64_t device_trace_total(void) { return s_dev_seq; }

void device_trace_reset(void)
{
    s_dev_seq = 0;
    if (s_dev_ring != nullptr) std::memset(s_dev_ring, 0, sizeof(PsxDeviceRecord) * PSX_DEVICE_RING);
}

void device_trace_note(uint32_t source, uint32_t detail)
{
    // The parity trace's freeze is not consulted, so device records keep coming after the trigger
    // was hit.
    if (!s_dev_armed) return;
    if (!diag_ring_ready(reinterpret_cast<void**>(&s_dev_ring), sizeof(PsxDeviceRecord) * PSX_DEVICE_RING,
                         &s_dev_failed, "device trace"))
        return;
    // Filled by position: sequence number, cycle, frame, source, detail, which must match the
    // field order of PsxDeviceRecord.
    s_dev_ring[s_dev_seq % PSX_DEVICE_RING] = {s_dev_seq, parity_host_cycle(), parity_host_frame(), source, detail};
    ++s_dev_seq;
}

uint32_t device_trace_get(PsxDeviceRecord* out, uint32_t count)
{
    if (out == nullptr || count == 0 || s_dev_ring == nullptr) return 0;
    uint64_t n = s_dev_seq < PSX_DEVICE_RING ? s_dev_seq : PSX_DEVICE_RING;
    if (n > count) n = count;
    for (uint64_t i = 0; i < n; i++) out[i] = s_dev_ring[(s_dev_seq - n + i) % PSX_DEVICE_RING];
    return static_cast<uint32_t>(n);
}

const char* device_source_str(uint32_t source)
{
    static const char* const names[] = {"vblank", "gpu",   "cdrom", "dma",  "timer0", "timer1",
                                        "timer2", "sio0",  "sio1",  "spu",  "pio"};
    return source <= 10 ? names[source] : "?";
}

//---- arming --------------------------------------------------------------------------------------
static bool switched_on(const char* v) { return v != nullptr && v[0] != '\0' && v[0] != '0'; }

// An unsigned number with a base prefix filling the whole text.
static bool parse_u32(const char* text, size_t len, uint32_t* out)
{
    char buf[32];
    // strtoull accepts a minus sign and wraps the value around, so a leading sign is refused
    // before it is called.
    if (len == 0 || len >= sizeof buf || text[0] == '-' || text[0] == '+') return false;
    // A piece of the watch list ends at a comma, not at a null byte, so it needs a terminated
    // copy; at most 31 characters fit.
    std::memcpy(buf, text, len);
    buf[len] = '\0';
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(buf, &end, 0);
    // Base 0 reads "08" as octal and stops at the 8, so it is rejected; "0x100000000" parses but
    // exceeds 32 bits.
    if (errno != 0 || end == buf || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

static uint32_t env_u32(const char* name, uint32_t fallback)
{
    const char* v = std::getenv(name);
    // An empty variable counts as unset and draws no message; a malformed one also falls back but
    // is reported.
    if (v == nullptr || v[0] == '\0') return fallback;
    uint32_t out = 0;
    if (parse_u32(v, std::strlen(v), &out)) return out;
    std::fprintf(stderr, "vandrosel runtime: %s=\"%s\" ignored (accepted: a number in decimal, 0x hex or 0 octal)\n",
                 name, v);
    return fallback;
}

void parity_trace_arm_from_env(void)
{
    // Only the first character counts: a value starting with 0 is off, so even "0x1" does not arm
    // the trace.
    const bool parity = switched_on(std::getenv("PSX_PARITY_TRACE"));
    if (parity) {
        const uint32_t tcb = env_u32("PSX_PARITY_TCB", 0xA000E35C);
        const uint32_t trigger = env_u32("PSX_PARITY_TRIGGER", 0x800CD3F8);
        uint32_t list[6] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8, 0x800CD3FC, 0x800CD404, 0x800200F4};
        int count = 6;
        const char* w = std::getenv("PSX_PARITY_WATCH");
        if (w != nullptr && w[0] != '\0') {
            // A non-empty list replaces the defaults completely, even when none of its pieces
            // parses; the trace then runs without watches.
            count = 0;
            // Ends after six accepted numbers, ignoring any text after them. Empty pieces, as in
            // "1,,2", are passed over silently, and rejected ones do not use up a place.
            for (const char* p = w; count < 6;) {
                const char* comma = std::strchr(p, ',');
                const size_t len = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
                uint32_t v = 0;
                if (len > 0 && parse_u32(p, len, &v))
                    list[count++] = v;
                else if (len > 0)
                    std::fprintf(stderr,
                                 "vandrosel runtime: PSX_PARITY_WATCH piece \"%.*s\" ignored (accepted: numbers in "
                                 "decimal, 0x hex or 0 octal, separated by commas)\n",
                                 static_cast<int>(len), p);
                if (comma == nullptr) break;
                p = comma + 1;
            }
        }
        // Configured before arming, so no hook runs armed with the previous settings.
        parity_trace_config(tcb, trigger, 0x88, 0, list, count);
        parity_trace_arm(1);
        std::printf("vandrosel: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
        std::fflush(stdout);
    }
    // The parity trace brings the device trace with it; PSX_DEVTRACE arms the device trace alone.
    if (parity || switched_on(std::getenv("PSX_DEVTRACE"))) {
        device_trace_arm(1);
        std::printf("vandrosel: device-event trace ARMED\n");
        std::fflush(stdout);
    }
}
