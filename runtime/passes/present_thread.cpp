// present_thread.cpp - the present thread: frame slots the render thread
// submits, presented in submission order through the renderer's callback.
//
// Design notes
//  (1) Slot states: free -> producer (pt_submit claims it; slot 0 at start)
//      -> queued (pt_submit) -> presenting (present_main) -> free (result
//      stored). The producer always owns exactly one slot, so at most
//      slots - 1 are queued and the four-entry queue never overflows.
//  (2) Every shared field is read and written under s_lock; the present
//      callback runs with the lock released. One condition serves every wait
//      (start handshake, new work, freed slots, drain) and every change is
//      followed by a broadcast.
//  (3) Results are never leaked: one the producer does not take goes to the
//      dispose callback when the slot is claimed, and whatever is left is
//      disposed when the thread ends.
// Sections: state, present thread, producer, start and stop.
#include "psx_render_thread.h"

#include <cstdio>

#include "platform/plat_thread.h"
#include "platform/plat_time.h"

//---- state ------------------------------------------------------------------------------------------
static constexpr int PT_MAX_SLOTS = 4;

enum : int32_t { PT_FREE = 0, PT_PRODUCER = 1, PT_QUEUED = 2, PT_PRESENTING = 3 };

struct PtState {
    PtConfig cfg;
    PlatThread* thread;
    int32_t running, stop, init_done, init_result;
    int32_t slot_state[PT_MAX_SLOTS];
    uint64_t slot_payload[PT_MAX_SLOTS];
    uint64_t slot_result[PT_MAX_SLOTS];
    int32_t queue[PT_MAX_SLOTS], head, count;   // slot indices in submission order
    int32_t producer;
    PtStats stats;
};

static PtState s_pt;                            // guarded by s_lock, see (2)
static PlatMutex s_lock = PLAT_MUTEX_INIT;
static PlatCond  s_cond = PLAT_COND_INIT;
static int s_priority_logged;                   // the refusal is told once per process

static uint64_t pt_now_ns(void)
{
    static const double s_ns_per_count = 1e9 / static_cast<double>(plat_perf_frequency());
    return static_cast<uint64_t>(static_cast<double>(plat_perf_counter()) * s_ns_per_count);
}

//---- present thread ---------------------------------------------------------------------------------
static void present_main(void*)
{
    char err[160];
    if (!plat_thread_raise_priority(err, sizeof err) && !s_priority_logged) {
        s_priority_logged = 1;
        std::fprintf(stderr, "vandrosel: present thread keeps normal priority (%s)\n", err);
    }
    const int32_t ok = s_pt.cfg.ctx(s_pt.cfg.user, 1);
    plat_mutex_lock(&s_lock);
    s_pt.init_result = ok;
    s_pt.init_done = 1;
    plat_cond_broadcast(&s_cond);
    if (ok == 0) {   // nothing was set up, so nothing is torn down
        plat_mutex_unlock(&s_lock);
        return;
    }
    for (;;) {
        if (s_pt.count > 0) {
            const int32_t slot = s_pt.queue[s_pt.head];
            s_pt.head = (s_pt.head + 1) % PT_MAX_SLOTS;
            s_pt.count--;
            s_pt.slot_state[slot] = PT_PRESENTING;
            const uint64_t payload = s_pt.slot_payload[slot];
            s_pt.slot_payload[slot] = 0;
            plat_mutex_unlock(&s_lock);

            const uint64_t t0 = pt_now_ns();
            const uint64_t result = s_pt.cfg.present(s_pt.cfg.user, static_cast<uint32_t>(slot), payload);
            const uint64_t took = pt_now_ns() - t0;

            plat_mutex_lock(&s_lock);
            s_pt.stats.presented++;
            s_pt.stats.present_ns_total += took;
            if (took > s_pt.stats.present_ns_max) s_pt.stats.present_ns_max = took;
            s_pt.slot_result[slot] = result;
            s_pt.slot_state[slot] = PT_FREE;
            plat_cond_broadcast(&s_cond);
            continue;
        }
        if (s_pt.stop) break;
        plat_cond_wait(&s_cond, &s_lock);
    }
    for (int i = 0; i < s_pt.cfg.slots; i++) {   // see (3)
        if (s_pt.slot_result[i] == 0) continue;
        if (s_pt.cfg.dispose != nullptr) s_pt.cfg.dispose(s_pt.cfg.user, s_pt.slot_result[i]);
        s_pt.slot_result[i] = 0;
    }
    plat_mutex_unlock(&s_lock);
    s_pt.cfg.ctx(s_pt.cfg.user, 0);
}

//---- producer ---------------------------------------------------------------------------------------
static int pt_find_free(int32_t submitted)
{
    for (int i = 1; i <= s_pt.cfg.slots; i++) {
        const int32_t s = (submitted + i) % s_pt.cfg.slots;
        if (s_pt.slot_state[s] == PT_FREE) return s;
    }
    return -1;
}

int pt_submit(uint64_t payload, uint64_t* out_result, uint64_t* out_wait_ns)
{
    if (out_result != nullptr) *out_result = 0;
    if (out_wait_ns != nullptr) *out_wait_ns = 0;
    plat_mutex_lock(&s_lock);
    if (!s_pt.running) {
        plat_mutex_unlock(&s_lock);
        return -1;
    }
    s_pt.stats.submitted++;
    const int32_t s = s_pt.producer;
    s_pt.slot_payload[s] = payload;
    s_pt.slot_state[s] = PT_QUEUED;
    s_pt.queue[(s_pt.head + s_pt.count) % PT_MAX_SLOTS] = s;
    s_pt.count++;
    if (s_pt.count > s_pt.stats.max_queue_depth) s_pt.stats.max_queue_depth = s_pt.count;
    plat_cond_broadcast(&s_cond);

    uint64_t t0 = 0;
    bool waited = false;
    int found;
    while ((found = pt_find_free(s)) < 0) {
        if (!waited) {
            waited = true;
            t0 = pt_now_ns();
            s_pt.stats.producer_waits++;
        }
        plat_cond_wait(&s_cond, &s_lock);
    }
    if (waited) {
        const uint64_t wait = pt_now_ns() - t0;
        s_pt.stats.producer_wait_ns += wait;
        if (out_wait_ns != nullptr) *out_wait_ns = wait;
    }
    s_pt.slot_state[found] = PT_PRODUCER;
    s_pt.producer = found;
    const uint64_t result = s_pt.slot_result[found];
    s_pt.slot_result[found] = 0;
    if (out_result != nullptr)
        *out_result = result;
    else if (result != 0 && s_pt.cfg.dispose != nullptr)
        s_pt.cfg.dispose(s_pt.cfg.user, result);
    plat_mutex_unlock(&s_lock);
    return found;
}

int pt_current(void)
{
    plat_mutex_lock(&s_lock);
    const int slot = s_pt.running ? s_pt.producer : -1;
    plat_mutex_unlock(&s_lock);
    return slot;
}

static bool pt_busy_locked(void)
{
    if (s_pt.count > 0) return true;
    for (int i = 0; i < s_pt.cfg.slots; i++)
        if (s_pt.slot_state[i] == PT_PRESENTING) return true;
    return false;
}

void pt_drain(void)
{
    plat_mutex_lock(&s_lock);
    while (s_pt.running && pt_busy_locked()) plat_cond_wait(&s_cond, &s_lock);
    plat_mutex_unlock(&s_lock);
}

int pt_running(void)
{
    plat_mutex_lock(&s_lock);
    const int r = s_pt.running;
    plat_mutex_unlock(&s_lock);
    return r;
}

void pt_get_stats(PtStats* out)
{
    if (out == nullptr) return;
    plat_mutex_lock(&s_lock);
    *out = s_pt.stats;
    plat_mutex_unlock(&s_lock);
}

//---- start and stop ---------------------------------------------------------------------------------
int pt_start(const PtConfig* cfg)
{
    if (cfg == nullptr || cfg->ctx == nullptr || cfg->present == nullptr || cfg->slots < 2 ||
        cfg->slots > PT_MAX_SLOTS)
        return 0;
    plat_mutex_lock(&s_lock);
    if (s_pt.running || s_pt.thread != nullptr) {
        plat_mutex_unlock(&s_lock);
        return 0;
    }
    s_pt = PtState{};
    s_pt.cfg = *cfg;
    s_pt.slot_state[0] = PT_PRODUCER;
    s_pt.producer = 0;
    s_pt.stats.slots = cfg->slots;
    plat_mutex_unlock(&s_lock);

    PlatThread* t = plat_thread_create("psx-present", present_main, nullptr);
    if (t == nullptr) return 0;
    plat_mutex_lock(&s_lock);
    s_pt.thread = t;
    while (!s_pt.init_done) plat_cond_wait(&s_cond, &s_lock);
    if (s_pt.init_result != 0) {
        s_pt.running = 1;
        plat_mutex_unlock(&s_lock);
        return 1;
    }
    s_pt.thread = nullptr;
    plat_mutex_unlock(&s_lock);
    plat_thread_join(t);
    return 0;
}

void pt_stop(void)
{
    plat_mutex_lock(&s_lock);
    if (!s_pt.running) {
        plat_mutex_unlock(&s_lock);
        return;
    }
    s_pt.stop = 1;
    plat_cond_broadcast(&s_cond);
    PlatThread* t = s_pt.thread;
    plat_mutex_unlock(&s_lock);
    plat_thread_join(t);
    plat_mutex_lock(&s_lock);
    s_pt.thread = nullptr;
    s_pt.running = 0;
    plat_mutex_unlock(&s_lock);
}
