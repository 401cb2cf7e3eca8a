// render_ring.cpp - the render-command ring and the render thread.
//
// The emulation thread reserves a record, writes its payload in place and
// commits it; the render thread runs the records in order through the
// renderer's execute callback. One ring and one render thread per process.
//
// Design notes
//  (1) The write index is written only by the producer, the read index only
//      by the consumer; both count bytes ever published/consumed and are
//      published with sequentially consistent exchanges. A ring position is
//      index & mask; the fill is write - read and never exceeds the capacity.
//  (2) A record never wraps: one that would cross the end is preceded by a
//      padding record (op 0, flags 0) filling the ring to its end, and both
//      become visible with the one commit exchange. Every record is a
//      multiple of 16 bytes and the capacity a power of two, so a 16-byte
//      frame-end marker always fits before the end.
//  (3) No lost wake-ups: a sleeper sets its flag with an exchange under the
//      lock and re-tests its condition under the lock before sleeping; the
//      other side publishes its index with an exchange before it reads the
//      flag, and wakes while holding the lock. The consumer-sleeping flag
//      pairs with the write index, the producer-waiting flag with the read
//      index, the frames-finished counter and the context-released flag.
//  (4) Commits wake a sleeping render thread only in batches (256 records or
//      at least 128 KiB); frame ends, drains, acquires and every producer
//      wait always wake it. A render thread still spinning finds new records
//      by itself.
//  (5) Exactly one thread has the GL context current at a time: the render
//      thread releases it (make-current 0) before it sets context-released,
//      and the acquirer makes it current only after seeing that flag; on
//      release the emulation thread lets go before it clears the request.
//  (6) The tick deadline is touched only on the render thread.
// Sections: state, helpers, producer, render thread, hand-over, queries.
#include "psx_render_thread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/plat_thread.h"
#include "platform/plat_time.h"

//---- state ------------------------------------------------------------------------------------------
static constexpr uint64_t RT_MIN_RING_BYTES = 0x100000;   // 1 MiB
static constexpr uint64_t RT_WAKE_RECORDS = 256;
static constexpr uint64_t RT_WAKE_BYTES = 0x1FFFF;        // a batch above this wakes the consumer
static constexpr int RT_SPIN_PAUSES = 4096;
static constexpr uint32_t RT_ACQUIRE_LOG = 64;

// What the render thread reads and writes besides the shared indices; plain
// fields, zeroed at every start.
struct RtPlain {
    uint8_t* ring;
    uint64_t capacity, mask;
    int32_t  frame_limit;
    RtConfig cfg;                  // the callbacks and the user pointer
    uint64_t tick_deadline_ns;     // render thread only, see (6); 0 = none
    // the reservation (producer only)
    uint64_t res_start, res_size;
    int32_t  res_pending;
    // the wake batch (producer only), see (4)
    uint64_t batch_bytes, batch_records;
    uint32_t next_sequence;
    // producer-side statistics
    uint64_t records_committed, bytes_committed, oversized;
    uint64_t frame_waits, ring_full_waits, frame_wait_ns, ring_full_wait_ns, acquire_wait_ns;
    uint64_t acquires, releases, high_water;
    RtAcquireEvent acquire_log[RT_ACQUIRE_LOG];
    uint64_t acquire_written;
    PlatThread* thread;
};

struct RtShared {
    std::atomic<uint64_t> write{0}, read{0};             // see (1)
    std::atomic<uint64_t> frames_submitted{0}, frames_finished{0};
    std::atomic<int32_t>  consumer_sleeping{0}, producer_waiting{0}, running{0};
    std::atomic<int32_t>  ctx_request{0}, stop{0}, ctx_released{0};   // written under s_lock
    std::atomic<int32_t>  held{0};
    std::atomic<uint64_t> busy_ns{0}, idle_ns{0};         // written by the render thread
};

static RtPlain  s_rt;
static RtShared s_sh;
static PlatMutex s_lock = PLAT_MUTEX_INIT;
static PlatCond  s_work = PLAT_COND_INIT;       // the render thread sleeps on it
static PlatCond  s_progress = PLAT_COND_INIT;   // the emulation thread sleeps on it
static thread_local int t_on_render_thread;

static void rt_clear_state(void)
{
    s_rt = RtPlain{};
    s_sh.write.store(0);
    s_sh.read.store(0);
    s_sh.frames_submitted.store(0);
    s_sh.frames_finished.store(0);
    s_sh.consumer_sleeping.store(0);
    s_sh.producer_waiting.store(0);
    s_sh.running.store(0);
    s_sh.ctx_request.store(0);
    s_sh.stop.store(0);
    s_sh.ctx_released.store(0);
    s_sh.held.store(0);
    s_sh.busy_ns.store(0);
    s_sh.idle_ns.store(0);
}

//---- helpers ----------------------------------------------------------------------------------------
uint64_t rt_now_ns(void)
{
    static const double s_ns_per_count = 1e9 / static_cast<double>(plat_perf_frequency());
    return static_cast<uint64_t>(static_cast<double>(plat_perf_counter()) * s_ns_per_count);
}

static RtRecordHeader* rt_header_at(uint64_t index)
{
    return reinterpret_cast<RtRecordHeader*>(s_rt.ring + (index & s_rt.mask));
}

// Wakes a sleeping render thread; see (3) and (4).
static void rt_wake_consumer(void)
{
    s_rt.batch_bytes = 0;
    s_rt.batch_records = 0;
    if (s_sh.consumer_sleeping.load() != 0) {
        plat_mutex_lock(&s_lock);
        plat_cond_broadcast(&s_work);
        plat_mutex_unlock(&s_lock);
    }
}

// The conditions a producer can wait for.
enum RtWaitFor { RT_WAIT_SPACE, RT_WAIT_READ, RT_WAIT_FRAMES, RT_WAIT_RELEASED };

static bool rt_wait_done(RtWaitFor what, uint64_t arg)
{
    switch (what) {
    case RT_WAIT_SPACE: return arg - s_sh.read.load() <= s_rt.capacity;       // arg = end index
    case RT_WAIT_READ: return s_sh.read.load() == arg;                         // arg = noted write index
    case RT_WAIT_FRAMES:
        return s_sh.frames_submitted.load() - s_sh.frames_finished.load() <= static_cast<uint64_t>(s_rt.frame_limit);
    case RT_WAIT_RELEASED: return s_sh.ctx_released.load() != 0;
    }
    return true;
}

// Producer side: wake the render thread, then sleep on the progress
// condition until the condition holds, re-tested under the lock.
static void rt_wait_for(RtWaitFor what, uint64_t arg)
{
    rt_wake_consumer();
    plat_mutex_lock(&s_lock);
    s_sh.producer_waiting.exchange(1);
    while (!rt_wait_done(what, arg)) plat_cond_wait(&s_progress, &s_lock);
    s_sh.producer_waiting.exchange(0);
    plat_mutex_unlock(&s_lock);
}

//---- producer ---------------------------------------------------------------------------------------
static void render_main(void* arg);

int rt_start(const RtConfig* cfg)
{
    if (cfg == nullptr || s_sh.running.load() != 0 || cfg->exec == nullptr || cfg->make_current == nullptr)
        return 0;
    const uint64_t size = cfg->ring_bytes;
    if (size < RT_MIN_RING_BYTES || (size & (size - 1)) != 0) return 0;
    // 16-byte records at 16-byte positions: the ring itself is aligned to 64.
    uint8_t* ring = static_cast<uint8_t*>(std::aligned_alloc(64, size));
    if (ring == nullptr) return 0;
    rt_clear_state();
    s_rt.ring = ring;
    s_rt.capacity = size;
    s_rt.mask = size - 1;
    s_rt.frame_limit = cfg->frames_in_flight <= 0 ? 1 : cfg->frames_in_flight;
    s_rt.cfg = *cfg;

    s_rt.cfg.make_current(s_rt.cfg.user, 0);   // the render thread takes it next
    s_sh.running.exchange(1);
    s_rt.thread = plat_thread_create("psx-render", render_main, nullptr);
    if (s_rt.thread == nullptr) {
        s_sh.running.exchange(0);
        s_rt.cfg.make_current(s_rt.cfg.user, 1);
        std::free(ring);
        s_rt.ring = nullptr;
        return 0;
    }
    return 1;
}

void* rt_cmd_begin(int op, int flags, uint32_t payload_bytes)
{
    const uint16_t op16 = static_cast<uint16_t>(op);
    if (s_sh.running.load() == 0 || s_rt.res_pending != 0 || op16 == 0) return nullptr;
    const uint64_t size = (static_cast<uint64_t>(payload_bytes) + 31) & ~static_cast<uint64_t>(15);
    if (size > s_rt.capacity / 2) {
        s_rt.oversized++;
        return nullptr;
    }
    const uint64_t w = s_sh.write.load(std::memory_order_relaxed);   // only this thread writes it
    const uint64_t pos = w & s_rt.mask;
    const uint64_t pad = pos + size > s_rt.capacity ? s_rt.capacity - pos : 0;
    const uint64_t start = w + pad;
    const uint64_t end = start + size;
    if (end - s_sh.read.load() > s_rt.capacity) {
        const uint64_t t0 = rt_now_ns();
        s_rt.ring_full_waits++;
        if (end - s_sh.read.load() > s_rt.capacity) rt_wait_for(RT_WAIT_SPACE, end);
        s_rt.ring_full_wait_ns += rt_now_ns() - t0;
    }
    if (pad != 0) *rt_header_at(w) = RtRecordHeader{static_cast<uint32_t>(pad), 0, 0, 0, 0};
    *rt_header_at(start) = RtRecordHeader{static_cast<uint32_t>(size), op16, static_cast<int16_t>(flags),
                                          payload_bytes, s_rt.next_sequence++};
    s_rt.res_start = start;
    s_rt.res_size = size;
    s_rt.res_pending = 1;
    return reinterpret_cast<uint8_t*>(rt_header_at(start)) + sizeof(RtRecordHeader);
}

void rt_cmd_commit(void)
{
    if (s_rt.res_pending == 0) return;
    s_rt.res_pending = 0;
    const uint64_t w = s_rt.res_start + s_rt.res_size;
    s_sh.write.exchange(w);
    s_rt.records_committed++;
    s_rt.bytes_committed += s_rt.res_size;
    const uint64_t fill = w - s_sh.read.load();
    if (fill > s_rt.high_water) s_rt.high_water = fill;
    s_rt.batch_bytes += s_rt.res_size;
    s_rt.batch_records++;
    if (s_rt.batch_records >= RT_WAKE_RECORDS || s_rt.batch_bytes > RT_WAKE_BYTES) rt_wake_consumer();
}

void rt_frame_end(void)
{
    if (s_sh.running.load() == 0) return;
    if (s_sh.held.load() != 0) {   // nobody would pass a marker while the context is here
        s_sh.frames_submitted.fetch_add(1);
        s_sh.frames_finished.fetch_add(1);
        return;
    }
    s_sh.frames_submitted.fetch_add(1);
    const uint64_t w = s_sh.write.load(std::memory_order_relaxed);
    if (w + 16 - s_sh.read.load() > s_rt.capacity) rt_wait_for(RT_WAIT_SPACE, w + 16);
    *rt_header_at(w) = RtRecordHeader{16, 0, RT_FLAG_FRAME_END, 0, s_rt.next_sequence++};
    s_sh.write.exchange(w + 16);
    rt_wake_consumer();
    if (!rt_wait_done(RT_WAIT_FRAMES, 0)) {
        const uint64_t t0 = rt_now_ns();
        s_rt.frame_waits++;
        rt_wait_for(RT_WAIT_FRAMES, 0);
        s_rt.frame_wait_ns += rt_now_ns() - t0;
    }
}

void rt_drain(void)
{
    if (s_sh.running.load() == 0 || s_sh.held.load() != 0) return;
    const uint64_t w = s_sh.write.load(std::memory_order_relaxed);
    if (w == s_sh.read.load()) return;
    rt_wait_for(RT_WAIT_READ, w);
}

//---- render thread ----------------------------------------------------------------------------------
// The deadline may have been lowered by rt_tick_at from inside the tick.
static void rt_run_tick(void)
{
    if (s_rt.cfg.tick == nullptr || s_rt.tick_deadline_ns == 0) return;
    const uint64_t now = rt_now_ns();
    if (now < s_rt.tick_deadline_ns) return;
    s_rt.tick_deadline_ns = 0;
    const uint64_t next = s_rt.cfg.tick(s_rt.cfg.user, now);
    if (next != 0 && (s_rt.tick_deadline_ns == 0 || next < s_rt.tick_deadline_ns)) s_rt.tick_deadline_ns = next;
    s_sh.busy_ns.fetch_add(rt_now_ns() - now, std::memory_order_relaxed);
}

// Runs up to RT_RUN_BATCH records from the read index, timing them as one
// stretch of busy time (two clock reads per record would cost more than a
// small command); false when the ring was empty.
static constexpr int RT_RUN_BATCH = 64;

static bool rt_run_batch(uint64_t* read)
{
    if (s_sh.write.load() == *read) return false;
    const uint64_t t0 = rt_now_ns();
    for (int n = 0; n < RT_RUN_BATCH && s_sh.write.load() != *read; n++) {
        const RtRecordHeader* h = rt_header_at(*read);
        if (h->op != 0)
            s_rt.cfg.exec(s_rt.cfg.user, h, reinterpret_cast<const uint8_t*>(h) + sizeof(RtRecordHeader));
        else if (h->flags < 0)
            s_sh.frames_finished.fetch_add(1);
        *read += h->size;
        s_sh.read.exchange(*read);
        if (s_sh.producer_waiting.load() != 0) {
            plat_mutex_lock(&s_lock);
            plat_cond_broadcast(&s_progress);
            plat_mutex_unlock(&s_lock);
        }
    }
    s_sh.busy_ns.fetch_add(rt_now_ns() - t0, std::memory_order_relaxed);
    return true;
}

static bool rt_ring_empty(uint64_t read) { return s_sh.write.load() == read; }

// Sleeps on the work condition (lock held) until a record, a request, the
// stop flag or the tick deadline.
static void rt_sleep_locked(uint64_t read)
{
    s_sh.consumer_sleeping.exchange(1);
    while (rt_ring_empty(read) && s_sh.ctx_request.load() == 0 && s_sh.stop.load() == 0) {
        if (s_rt.tick_deadline_ns == 0) {
            plat_cond_wait(&s_work, &s_lock);
            continue;
        }
        const uint64_t now = rt_now_ns();
        if (now >= s_rt.tick_deadline_ns) break;
        const uint64_t left_ms = (s_rt.tick_deadline_ns - now + 999999) / 1000000;
        plat_cond_wait_ms(&s_work, &s_lock, left_ms < 1 ? 1 : static_cast<uint32_t>(left_ms > 60000 ? 60000 : left_ms));
    }
    s_sh.consumer_sleeping.exchange(0);
}

static void render_main(void*)
{
    t_on_render_thread = 1;
    s_rt.cfg.make_current(s_rt.cfg.user, 1);
    int holds_ctx = 1;
    uint64_t read = s_sh.read.load();
    for (;;) {
        rt_run_tick();
        if (rt_run_batch(&read)) continue;
        for (int i = 0; i < RT_SPIN_PAUSES && rt_ring_empty(read); i++) plat_cpu_relax();
        if (!rt_ring_empty(read)) continue;

        const uint64_t t0 = rt_now_ns();
        plat_mutex_lock(&s_lock);
        rt_sleep_locked(read);
        if (s_sh.ctx_request.load() != 0 && rt_ring_empty(read)) {   // the hand-over, see (5)
            plat_mutex_unlock(&s_lock);
            s_rt.cfg.make_current(s_rt.cfg.user, 0);
            holds_ctx = 0;
            plat_mutex_lock(&s_lock);
            s_sh.ctx_released.exchange(1);
            plat_cond_broadcast(&s_progress);
            while (s_sh.ctx_request.load() != 0 && s_sh.stop.load() == 0) plat_cond_wait(&s_work, &s_lock);
            s_sh.ctx_released.exchange(0);
            if (s_sh.stop.load() == 0) {
                plat_mutex_unlock(&s_lock);
                s_rt.cfg.make_current(s_rt.cfg.user, 1);
                holds_ctx = 1;
                plat_mutex_lock(&s_lock);
            }
        }
        const bool stopping = s_sh.stop.load() != 0;
        const uint64_t w = s_sh.write.load();
        plat_mutex_unlock(&s_lock);
        s_sh.idle_ns.fetch_add(rt_now_ns() - t0, std::memory_order_relaxed);
        if (stopping && w == read) break;   // records still in the ring run first
    }
    if (holds_ctx) s_rt.cfg.make_current(s_rt.cfg.user, 0);
    t_on_render_thread = 0;
}

void rt_tick_at(uint64_t ns)
{
    if (!t_on_render_thread || ns == 0) return;
    if (s_rt.tick_deadline_ns == 0 || ns < s_rt.tick_deadline_ns) s_rt.tick_deadline_ns = ns;
}

//---- hand-over --------------------------------------------------------------------------------------
void rt_acquire(const char* reason)
{
    if (s_sh.running.load() == 0 || s_sh.held.load() != 0) return;
    const uint64_t t0 = rt_now_ns();
    rt_drain();
    plat_mutex_lock(&s_lock);
    s_sh.ctx_request.exchange(1);
    plat_cond_broadcast(&s_work);
    plat_mutex_unlock(&s_lock);
    if (s_sh.ctx_released.load() == 0) rt_wait_for(RT_WAIT_RELEASED, 0);
    s_rt.cfg.make_current(s_rt.cfg.user, 1);
    s_sh.held.exchange(1);
    const uint64_t wait = rt_now_ns() - t0;
    s_rt.acquires++;
    s_rt.acquire_wait_ns += wait;
    s_rt.acquire_log[s_rt.acquire_written & (RT_ACQUIRE_LOG - 1)] =
        RtAcquireEvent{s_sh.frames_submitted.load(), wait, reason != nullptr ? reason : "?"};
    s_rt.acquire_written++;
}

void rt_release(void)
{
    if (s_sh.running.load() == 0 || s_sh.held.load() == 0) return;
    s_rt.cfg.make_current(s_rt.cfg.user, 0);
    plat_mutex_lock(&s_lock);
    s_sh.ctx_request.exchange(0);
    plat_cond_broadcast(&s_work);
    plat_mutex_unlock(&s_lock);
    s_rt.releases++;
    s_sh.held.exchange(0);
}

void rt_stop(void)
{
    if (s_sh.running.load() == 0) return;
    const bool held = s_sh.held.load() != 0;
    if (!held) rt_drain();
    plat_mutex_lock(&s_lock);
    s_sh.ctx_request.exchange(0);
    s_sh.stop.exchange(1);
    plat_cond_broadcast(&s_work);
    plat_mutex_unlock(&s_lock);
    plat_thread_join(s_rt.thread);
    s_rt.thread = nullptr;
    s_sh.running.exchange(0);
    s_sh.held.exchange(0);
    if (!held) s_rt.cfg.make_current(s_rt.cfg.user, 1);   // held: it is with the caller already
    std::free(s_rt.ring);
    s_rt.ring = nullptr;
}

//---- queries ----------------------------------------------------------------------------------------
int rt_running(void) { return s_sh.running.load() != 0; }
int rt_held(void) { return s_sh.held.load() != 0; }
int rt_on_render_thread(void) { return t_on_render_thread; }

int64_t rt_frames_ahead(void)
{
    const int64_t d = static_cast<int64_t>(s_sh.frames_submitted.load() - s_sh.frames_finished.load()) - 1;
    return d > 0 ? d : 0;
}

uint64_t rt_render_idle_ns(void) { return s_sh.idle_ns.load(std::memory_order_relaxed); }
uint64_t rt_backpressure_events(void) { return s_rt.frame_waits + s_rt.ring_full_waits; }
uint64_t rt_ring_producer_wait_ns(void) { return s_rt.frame_wait_ns + s_rt.ring_full_wait_ns; }

void rt_get_stats(RtStats* out)
{
    if (out == nullptr) return;
    RtStats st{};
    st.records_committed = s_rt.records_committed;
    st.bytes_committed = s_rt.bytes_committed;
    st.frames_submitted = s_sh.frames_submitted.load();
    st.frames_finished = s_sh.frames_finished.load();
    st.acquires = s_rt.acquires;
    st.releases = s_rt.releases;
    st.oversized = s_rt.oversized;
    st.frame_waits = s_rt.frame_waits;
    st.ring_full_waits = s_rt.ring_full_waits;
    st.frame_wait_ns = s_rt.frame_wait_ns;
    st.ring_full_wait_ns = s_rt.ring_full_wait_ns;
    st.acquire_wait_ns = s_rt.acquire_wait_ns;
    st.render_busy_ns = s_sh.busy_ns.load(std::memory_order_relaxed);
    st.render_idle_ns = s_sh.idle_ns.load(std::memory_order_relaxed);
    st.high_water_bytes = s_rt.high_water;
    st.frames_in_flight = s_rt.frame_limit;
    st.running = s_sh.running.load();
    st.held = s_sh.held.load();
    *out = st;
}

int rt_acquire_events(RtAcquireEvent* out, int max)
{
    if (out == nullptr || max <= 0) return 0;
    const uint64_t have = s_rt.acquire_written < RT_ACQUIRE_LOG ? s_rt.acquire_written : RT_ACQUIRE_LOG;
    const int n = static_cast<int>(have < static_cast<uint64_t>(max) ? have : static_cast<uint64_t>(max));
    for (int i = 0; i < n; i++) out[i] = s_rt.acquire_log[(s_rt.acquire_written - 1 - i) & (RT_ACQUIRE_LOG - 1)];
    return n;
}
