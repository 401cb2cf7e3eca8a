// phase_sampler.cpp - a statistical profile of where the emulation thread
// spends its time: a thread ("psx-dbg-phase") wakes every millisecond,
// reads the execution phase and counts it into a per-second histogram of
// the last 64 seconds, and counts the guest function of the two code phases
// into tables of hot addresses. The debug server starts it; its shutdown
// stops and joins it. The commands phase_profile and phase_hot read it.
//
// Design notes
//  (1) The sampler is the only writer; the commands read on the emulation
//      thread. Every counter and table word is a relaxed atomic: a reader
//      may see a slot being reset, which only shifts diagnostic numbers.
//  (2) A histogram slot belongs to the second it stores: a slot last
//      written 64 seconds ago is not counted for the current one and is
//      reset by its next sample.
//  (3) A hot table probes 16 slots from the address's hash; an address that
//      finds all 16 taken by others is a drop.
#include <atomic>
#include <cstdio>

#include "diag/debug_server.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_overlay.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr int PHASE_SLOTS = 64, HOT_SLOTS = 4096, HOT_PROBES = 16;

// Open-addressed table held in two parallel arrays: addr[i] names the function that count[i]
// belongs to. Just phase_sampler_reset empties a slot, so addresses met early keep their places
// and late ones are the ones dropped. phase_total also counts samples with no address and samples
// that were dropped.
struct HotTable {
    std::atomic<uint32_t> addr[HOT_SLOTS];   // 0 = empty
    std::atomic<uint64_t> count[HOT_SLOTS];
    std::atomic<uint64_t> phase_total, drops;
};
// The second each slot's counters belong to; readers and the sampler compare it before they use
// the slot.
static std::atomic<uint64_t> s_phase_sec[PHASE_SLOTS];
static std::atomic<uint32_t> s_phase_total[PHASE_SLOTS], s_phase_interp[PHASE_SLOTS], s_phase_native[PHASE_SLOTS],
    s_phase_static[PHASE_SLOTS], s_phase_gpu[PHASE_SLOTS], s_phase_exc[PHASE_SLOTS];
static std::atomic<uint64_t> s_samples_all, s_interp_all;
static HotTable s_native, s_static;
static std::atomic<bool> s_stop;
static PlatThread* s_thread;
// Null selects the platform tick clock.
static uint64_t (*s_now_sec)(void);

static constexpr auto R = std::memory_order_relaxed;

//---- sampling ------------------------------------------------------------------------------------
static void hot_count(HotTable* t, uint32_t a)
{
    // Dividing by 4 removes the two low bits, which are equal for word-aligned addresses. The
    // multiplier is odd, so 4096 consecutive words start at 4096 different slots: address 4 starts
    // at slot 2481, address 8 at 866.
    const uint32_t h = (a / 4) * 0x9E3779B1u;
    for (uint32_t k = 0; k < HOT_PROBES; k++) {
        const uint32_t slot = (h + k) % HOT_SLOTS;
        const uint32_t held = t->addr[slot].load(R);
        if (held == a) {
            t->count[slot].fetch_add(1, R);
            return;
        }
        // Slots are never emptied one at a time, so the first empty one proves the address is not
        // stored further along the probe. Plain load and store are enough while a single thread
        // counts.
        if (held == 0) {
            t->addr[slot].store(a, R);
            t->count[slot].store(1, R);
            return;
        }
    }
    t->drops.fetch_add(1, R);
}

// Expects sec to move forward. in_exc is counted beside the phase, not instead of it, so exception
// samples overlap the phase counters. A phase outside 1 to 4 raises just the totals.
void phase_sampler_sample(uint64_t sec, uint32_t phase, uint32_t native_fn, uint32_t static_fn, bool in_exc)
{
    const int slot = static_cast<int>(sec % PHASE_SLOTS);
    // Second 130 maps to slot 2, which may still hold second 66; the mismatch clears all six
    // counters before this sample is added.
    if (s_phase_sec[slot].load(R) != sec) {   // see (2)
        s_phase_sec[slot].store(sec, R);
        for (auto* c : {s_phase_total, s_phase_interp, s_phase_native, s_phase_static, s_phase_gpu, s_phase_exc})
            c[slot].store(0, R);
    }
    s_phase_total[slot].fetch_add(1, R);
    s_samples_all.fetch_add(1, R);
    switch (phase) {
    case 1:
        s_phase_interp[slot].fetch_add(1, R);
        s_interp_all.fetch_add(1, R);
        break;
    case 2:
        s_phase_native[slot].fetch_add(1, R);
        s_native.phase_total.fetch_add(1, R);
        // Zero marks an empty slot, so counting it as an address would match the first free slot.
        // The sample still stands in phase_total.
        if (native_fn != 0) hot_count(&s_native, native_fn);
        break;
    case 3:
        s_phase_static[slot].fetch_add(1, R);
        s_static.phase_total.fetch_add(1, R);
        if (static_fn != 0) hot_count(&s_static, static_fn);
        break;
    case 4:
        s_phase_gpu[slot].fetch_add(1, R);
        break;
    default:
        break;
    }
    if (in_exc) s_phase_exc[slot].fetch_add(1, R);
}

static uint64_t system_sec(void) { return plat_tick_ms() / 1000; }
uint64_t phase_sampler_now_sec(void) { return (s_now_sec != nullptr ? s_now_sec : system_sec)(); }
void phase_sampler_set_clock(uint64_t (*now_sec)(void)) { s_now_sec = now_sec; }

static void sampler_main(void*)
{
    while (!s_stop.load(std::memory_order_acquire)) {
        // Sleeping first means a stop request is noticed after about one more sleep and sample.
        // Sleeps can overrun, so a second holds at most roughly 1000 samples; the commands
        // therefore report shares next to counts.
        plat_sleep_ms(1);
        const uint32_t phase = psx_exec_phase();
        // The phase is read once and decides which address is fetched, so an address is never
        // filed under the other code phase's table.
        const uint32_t native_fn = phase == 2 ? overlay_loader_native_inprogress() : 0;
        // The variable is a plain word written elsewhere; atomic_ref gives this thread an untorn
        // load of it.
        const uint32_t static_fn = phase == 3 ? std::atomic_ref<uint32_t>(g_psx_last_fn_entry).load(R) : 0;
        phase_sampler_sample(phase_sampler_now_sec(), phase, native_fn, static_fn, psx_get_in_exception() != 0);
    }
}

void phase_sampler_start(void)
{
    if (s_thread != nullptr) return;
    // Must precede the thread's creation: after an earlier stop the flag is still true and the new
    // thread would leave its loop at once.
    s_stop.store(false);
    s_thread = plat_thread_create("psx-dbg-phase", sampler_main, nullptr);
}

void phase_sampler_stop(void)
{
    if (s_thread == nullptr) return;
    s_stop.store(true, std::memory_order_release);
    // The handle is cleared after the join, so a later start cannot run a second sampler beside
    // one that is still finishing.
    plat_thread_join(s_thread);
    s_thread = nullptr;
}

void phase_sampler_reset(void)
{
    for (int i = 0; i < PHASE_SLOTS; i++) {
        // Zero also names second 0, which does no harm because the counters are cleared too and
        // add nothing to a sum.
        s_phase_sec[i].store(0, R);
        for (auto* c : {s_phase_total, s_phase_interp, s_phase_native, s_phase_static, s_phase_gpu, s_phase_exc})
            c[i].store(0, R);
    }
    s_samples_all.store(0, R);
    s_interp_all.store(0, R);
    for (HotTable* t : {&s_native, &s_static}) {
        for (int i = 0; i < HOT_SLOTS; i++) {
            t->addr[i].store(0, R);
            t->count[i].store(0, R);
        }
        t->phase_total.store(0, R);
        t->drops.store(0, R);
    }
}

//---- commands ------------------------------------------------------------------------------------
static double share(uint64_t part, uint64_t whole) { return whole != 0 ? static_cast<double>(part) / whole : 0.0; }

static void cmd_phase_profile(int id, const char* line)
{
    int window = json_get_int(line, "window", 10);
    // Of 64 slots one belongs to the running second. Stopping at 62 leaves one more spare, so the
    // sampler may enter the next second during the read without reusing a slot inside the window.
    window = window < 1 ? 1 : window > 62 ? 62 : window;
    const uint64_t now = phase_sampler_now_sec();
    uint32_t total = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
    // Starts at 1 because the current second is incomplete. The second condition keeps now - k
    // from wrapping just after the clock's zero: now = 3 reads seconds 2, 1 and 0.
    for (int k = 1; k <= window && static_cast<uint64_t>(k) <= now; k++) {
        const uint64_t sec = now - static_cast<uint64_t>(k);
        const int slot = static_cast<int>(sec % PHASE_SLOTS);
        // No sample was taken in that second, so the slot holds older data. window_s still reports
        // the requested length.
        if (s_phase_sec[slot].load(R) != sec) continue;
        total += s_phase_total[slot].load(R);
        interp += s_phase_interp[slot].load(R);
        native += s_phase_native[slot].load(R);
        stat += s_phase_static[slot].load(R);
        gpu += s_phase_gpu[slot].load(R);
        exc += s_phase_exc[slot].load(R);
    }
    const uint32_t known = interp + native + stat + gpu;
    // Samples of no known phase, e.g. 1000 - (600 + 200 + 100 + 50) = 50. The counters are loaded
    // one by one while sampling goes on, so the sum may exceed total, and the unsigned difference
    // would wrap.
    const uint32_t other = total > known ? total - known : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
        "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,"
        "\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,"
        "\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, total, interp, share(interp, total), native, share(native, total), stat, share(stat, total), gpu,
        share(gpu, total), other, share(other, total), exc, share(exc, total),
        static_cast<unsigned long long>(s_samples_all.load(R)), static_cast<unsigned long long>(s_interp_all.load(R)));
}

static void cmd_phase_hot(int id, const char* line)
{
    int top = json_get_int(line, "top", 20);
    // The upper bound is the size of addrs and counts below.
    top = top < 1 ? 1 : top > 64 ? 64 : top;
    char set[16];
    const char* which = json_get_str(line, "set", set, sizeof set);
    // Just the first letter decides; a missing or different value selects the native table.
    const bool is_static = which != nullptr && which[0] == 's';
    const HotTable& t = is_static ? s_static : s_native;
    uint32_t addrs[64];
    uint64_t counts[64];
    int n = 0;
    for (int slot = 0; slot < HOT_SLOTS; slot++) {
        const uint32_t a = t.addr[slot].load(R);
        const uint64_t c = t.count[slot].load(R);
        if (a == 0) continue;
        if (n == top && c <= counts[n - 1]) continue;
        // Insertion into a list sorted by falling count. With top = 3 and 9, 5, 2 held, a count of
        // 7 starts at index 2, moves 5 over the 2, stops at 9 and gives 9, 7, 5. Equal counts keep
        // table order.
        int at = n < top ? n : top - 1;   // after every entry with a count >= c
        while (at > 0 && counts[at - 1] < c) {
            if (at < top) {
                addrs[at] = addrs[at - 1];
                counts[at] = counts[at - 1];
            }
            at--;
        }
        addrs[at] = a;
        counts[at] = c;
        if (n < top) n++;
    }
    const uint64_t total = t.phase_total.load(R);
    char buf[4096];
    int len = std::snprintf(buf, sizeof buf,
                            "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,"
                            "\"top\":[",
                            id, is_static ? "static" : "native", static_cast<unsigned long long>(total),
                            static_cast<unsigned long long>(t.drops.load(R)));
    // An entry takes at most 68 characters while its share is below 10, so starting at 3999 or
    // less leaves room in 4096 for it and the closing brackets. A longer list is cut between
    // entries and stays valid JSON.
    for (int i = 0; i < n && len <= 3999; i++)
        len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len),
                             "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", i ? "," : "", addrs[i],
                             static_cast<unsigned long long>(counts[i]), share(counts[i], total));
    if (len < static_cast<int>(sizeof buf)) std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), "]}");
    debug_server_send_line(buf);
}

const DebugServerCommand g_dbg_rows_phase[] = {
    {"phase_profile", cmd_phase_profile},
    {"phase_hot", cmd_phase_hot},
    {nullptr, nullptr},
};
