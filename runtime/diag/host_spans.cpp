// host_spans.cpp - where host time goes: the ring of timed host operations
// that lasted at least 50 us, the ring of per-frame wall-clock stamps with
// the process's page faults and read volume, and the host sampler's
// interface (not supported on this platform).
//
// Design notes
//  (1) Writers come from any thread at once (the emulation thread, the
//      disc reader's callers, overlay and compile workers). A writer claims a
//      number with a fetch-and-add, then locks its slot's busy word with one
//      compare-and-swap; a busy slot drops the record. Nobody ever waits on
//      a slot, readers included: a slot being written reads as "not held".
//  (2) The busy word's acquire on lock and release on unlock order the
//      record's plain fields between writer and reader; the committed
//      sequence (n + 1) says which record the slot holds, and a slower
//      writer never overwrites a newer record.
//  (3) Times are microseconds of host_clock_us, counted from its first
//      reading; a span under 50 us is not recorded and takes no number.
//  (4) The rings are file-static arrays of zero pages: only slots that
//      records reach become resident.
#include <atomic>

#include "platform/plat_time.h"
#include "platform/plat_usage.h"
#include "psx_diag.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr uint64_t SPAN_MIN_US = 50;

// The slots' busy and committed words are plain integers reached through std::atomic_ref:
// a slot of std::atomic members is not trivially constructible, and the compiler then
// initialised both rings (10 MB) in a loop at start-up, making every page resident.
struct SpanSlot {
    uint32_t    busy;        // 0 free, 1 locked (1)
    uint64_t    committed;   // n + 1 once span n is written
    PsxHostSpan rec;
};
struct StampSlot {
    uint32_t busy;
    uint64_t committed;
    uint64_t wall_us;
    uint32_t frame, value1, value2, page_faults, read_kib;
};
static SpanSlot s_spans[PSX_HOST_SPAN_RING];
static StampSlot s_frames[PSX_FRAME_STAMP_RING];
static std::atomic<uint64_t> s_span_seq, s_frame_seq;
static std::atomic<uint32_t> s_cur_frame;
static std::atomic<uintptr_t> s_emu_tid;     // the thread of the latest frame stamp
static std::atomic<uint64_t> s_origin_us;    // 0 until the first reading
static std::atomic<uint64_t> s_freq;

// A thread's identity: the address of its own copy of a thread-local byte.
static uintptr_t thread_tag(void)
{
    static thread_local char tag;
    return reinterpret_cast<uintptr_t>(&tag);
}

//---- host clock ----------------------------------------------------------------------------------
static uint64_t raw_us(void)
{
    uint64_t f = s_freq.load(std::memory_order_relaxed);
    if (f == 0) {
        f = plat_perf_frequency();
        if (f == 0) f = 1;
        s_freq.store(f, std::memory_order_relaxed);
    }
    const uint64_t c = plat_perf_counter();
    return (c / f) * 1000000 + (c % f) * 1000000 / f;   // no overflow for any counter value
}

uint64_t host_clock_us(void)
{
    const uint64_t now = raw_us();
    uint64_t origin = s_origin_us.load(std::memory_order_relaxed);
    if (origin == 0) {
        const uint64_t mine = now != 0 ? now : 1;
        if (s_origin_us.compare_exchange_strong(origin, mine, std::memory_order_relaxed)) origin = mine;
    }
    return now > origin ? now - origin : 0;
}

//---- spans ---------------------------------------------------------------------------------------
static bool lock_slot(uint32_t* busy)
{
    uint32_t expected = 0;
    return std::atomic_ref<uint32_t>(*busy).compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                                    std::memory_order_relaxed);
}

static void unlock_slot(uint32_t* busy) { std::atomic_ref<uint32_t>(*busy).store(0, std::memory_order_release); }

static uint64_t committed_of(uint64_t* c) { return std::atomic_ref<uint64_t>(*c).load(std::memory_order_relaxed); }

static void commit(uint64_t* c, uint64_t v) { std::atomic_ref<uint64_t>(*c).store(v, std::memory_order_relaxed); }

void host_span_record(int kind, uint64_t begin_us, uint32_t dur_us, int arg)
{
    if (dur_us < SPAN_MIN_US) return;
    const uint64_t n = s_span_seq.fetch_add(1, std::memory_order_relaxed);
    SpanSlot& s = s_spans[n % PSX_HOST_SPAN_RING];
    if (!lock_slot(&s.busy)) return;   // another writer is in this slot: the span is dropped
    if (committed_of(&s.committed) <= n) {
        s.rec.start_us = begin_us;
        s.rec.dur_us = dur_us;
        s.rec.frame = s_cur_frame.load(std::memory_order_relaxed);
        s.rec.arg = static_cast<uint32_t>(arg);
        s.rec.kind = static_cast<uint16_t>(kind);
        s.rec.on_emu = s_emu_tid.load(std::memory_order_relaxed) == thread_tag() ? 1 : 0;
        commit(&s.committed, n + 1);
    }
    unlock_slot(&s.busy);
}

uint64_t host_span_begin(void) { return host_clock_us(); }

void host_span_end(int kind, uint64_t begin_us, int arg)
{
    const uint64_t now = host_clock_us();
    if (now < begin_us) return;
    const uint64_t d = now - begin_us;
    host_span_record(kind, begin_us, d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d), arg);
}

uint64_t host_span_total(void) { return s_span_seq.load(std::memory_order_relaxed); }

int host_span_get(uint64_t n, PsxHostSpan* out)
{
    const uint64_t total = host_span_total();
    if (out == nullptr || n >= total || total - n > PSX_HOST_SPAN_RING) return 0;
    SpanSlot& s = s_spans[n % PSX_HOST_SPAN_RING];
    if (!lock_slot(&s.busy)) return 0;
    const bool held = committed_of(&s.committed) == n + 1;
    if (held) *out = s.rec;
    unlock_slot(&s.busy);
    return held ? 1 : 0;
}

const char* host_span_kind_name(uint32_t kind)
{
    static const char* const names[] = {
        "none",          "autocapture_tick", "provider_poll",    "publish_commit", "loader_rescan",   "dll_register",
        "lazy_load",     "capture_on_dma",   "capture_before_dma", "ac_request",   "ac_done_join",    "ac_prepare_image",
        "ac_child",      "overlay_dispatch", "mod_work",         "frame_present",  "disc_read"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "?";
}

//---- frame stamps --------------------------------------------------------------------------------
void host_frame_stamp(int frame, int value1, int value2)
{
    s_emu_tid.store(thread_tag(), std::memory_order_relaxed);
    s_cur_frame.store(static_cast<uint32_t>(frame), std::memory_order_relaxed);
    const uint64_t n = s_frame_seq.fetch_add(1, std::memory_order_relaxed);
    StampSlot& s = s_frames[n % PSX_FRAME_STAMP_RING];
    if (!lock_slot(&s.busy)) return;
    if (committed_of(&s.committed) <= n) {
        s.frame = static_cast<uint32_t>(frame);
        s.wall_us = host_clock_us();
        s.value1 = static_cast<uint32_t>(value1);
        s.value2 = static_cast<uint32_t>(value2);
        const uint64_t faults = plat_usage_page_faults();
        const uint64_t kib = plat_usage_read_bytes() / 1024;
        s.page_faults = faults > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(faults);
        s.read_kib = static_cast<uint32_t>(kib);
        commit(&s.committed, n + 1);
    }
    unlock_slot(&s.busy);
}

uint64_t host_frame_stamp_total(void) { return s_frame_seq.load(std::memory_order_relaxed); }

int host_frame_stamp_get(uint64_t n, uint32_t* frame, uint64_t* wall_us, uint32_t* value1, uint32_t* value2,
                         uint32_t* page_faults, uint32_t* read_kib)
{
    const uint64_t total = host_frame_stamp_total();
    if (n >= total || total - n > PSX_FRAME_STAMP_RING) return 0;
    StampSlot& s = s_frames[n % PSX_FRAME_STAMP_RING];
    if (!lock_slot(&s.busy)) return 0;
    const bool held = committed_of(&s.committed) == n + 1;
    if (held) {
        if (frame) *frame = s.frame;
        if (wall_us) *wall_us = s.wall_us;
        if (value1) *value1 = s.value1;
        if (value2) *value2 = s.value2;
        if (page_faults) *page_faults = s.page_faults;
        if (read_kib) *read_kib = s.read_kib;
    }
    unlock_slot(&s.busy);
    return held ? 1 : 0;
}

//---- host sampler --------------------------------------------------------------------------------
// Statistical sampling of host program counters is not supported here: the
// interface answers that, and no sample ever exists.
void host_sampler_start(void) {}
int host_sampler_supported(void) { return 0; }
const void* host_sampler_image_base(void) { return nullptr; }
uint64_t host_sampler_seq(void) { return 0; }
int host_sampler_get(uint64_t, PsxHostSample*) { return 0; }
