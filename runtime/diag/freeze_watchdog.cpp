// freeze_watchdog.cpp - the freeze watchdog: a thread that samples the
// emulation every 100 ms, keeps the last 64 samples, rewrites
// "psx_freeze_heartbeat.json" after each, classifies the newest 20 and,
// when the policy allows, writes a freeze dump; and the fatal stop's dump.
//
// Design notes
//  (1) The counters the emulation thread writes are read here with relaxed
//      atomic loads (std::atomic_ref), each as a whole word; fields of one
//      sample may come from slightly different moments.
//  (2) The sample ring is written by the watchdog thread only. The fatal
//      dump reads it from another thread: the ring is atomic words under a
//      version that is odd while a sample is written, and the fatal dump
//      copies it at most three times until it holds still (else it takes the
//      last copy as it is).
//  (3) The heartbeat is written whole each tick into a temporary file and
//      renamed over the old one, so a reader always finds a complete file;
//      a flush to the device per tick is constant disk churn and is taken
//      only with PSX_FREEZE_HEARTBEAT_FSYNC=1.
//  (4) The thread is stopped and joined by the host's shutdown, so no
//      watchdog runs while static destructors do; the stop writes the last
//      heartbeat itself.
// Sections: state, sources, ring, tick, heartbeat, start and stop, fatal dump.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "diag/diag_internal.h"
#include "diag/freeze.h"
#include "platform/plat_crash.h"
#include "platform/plat_thread.h"
#include "platform/plat_thread_capture.h"
#include "platform/plat_time.h"
#include "psx_counter.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr int TICK_MS = 100;
static constexpr size_t SAMPLE_WORDS = sizeof(FreezeSample) / sizeof(uint64_t);
static_assert(sizeof(FreezeSample) % sizeof(uint64_t) == 0, "the sample ring copies whole words");

static std::atomic<uint64_t> s_ring[FREEZE_RING][SAMPLE_WORDS];   // (2)
static std::atomic<uint64_t> s_ring_version;
static std::atomic<uint32_t> s_ring_head, s_ring_count;
static FreezeDumpPolicy s_policy;                // watchdog thread only
static char s_backend[32] = "psx-runtime";
static std::atomic<int> s_paused;
static std::atomic<uint32_t> s_last_kind;
static std::atomic<uint32_t> s_classified;       // the last tick's kind, published after its dump
static std::atomic<int> s_fatal_dumped;
static std::atomic<bool> s_started, s_stop;
static PlatThread* s_thread;
static uint64_t s_main_tid;
static FreezeSourceFn s_source;
static FreezeProfileReader s_profile_read;
static uint64_t (*s_profile_oldest)(void);
static void (*s_present_source)(int32_t* slow_count, int32_t* vsync_disabled);
static char s_folder[4096];
static int s_fsync = -1;
static char s_heartbeat[64 * 1024];

//---- sources, see (1) ----------------------------------------------------------------------------
template <class T> static T load(T& v) { return psx_counter_read(v); }

static void read_runtime(FreezeTick* t)
{
    *t = FreezeTick{};
    FreezeSample& s = t->s;
    s.frame = load(s_frame_count);
    s.cyc = load(psx_cycle_count);
    s.cur_fn = load(g_debug_current_func_addr);
    s.store_pc = load(g_debug_last_store_pc);
    uint32_t in_exc = 0;
    psx_get_freeze_diag(&t->total_checks, &t->dispatch_count, &in_exc, &t->cooldown_left, &t->exc_entries, &s.exc_re);
    s.in_exc = static_cast<uint8_t>(in_exc != 0);
    int pending = 0, card = 0;
    sio_get_freeze_diag(&pending, &t->sio_irq_countdown, &s.sio_stat, &s.sio_ctrl, &card);
    t->sio_irq_pending = pending;
    t->sio_card_active = card;
    s.mc_max = static_cast<uint8_t>(sio_get_mc_max_state());
    t->tx_writes = static_cast<int32_t>(sio_get_tx_writes());
    s.wall = plat_wall_seconds();
    s.i_stat = load(i_stat);
    t->i_mask = load(i_mask);
    s.dirty_insns = load(g_dirty_ram_insns_run);
    s.tcp_ms = debug_server_get_tcp_stall_ms();
    timers_get_debug(1, &s.t1_count, &t->t1_target, &t->t1_mode, &s.t1_irq_fired);
    s.gcp_total = guest_cycle_profile_total();
}

void freeze_live_counters(FreezeLiveCounters* out)
{
    out->dirty_blocks = load(g_dirty_ram_blocks_run);
    out->pump_max_gap = load(g_dirty_pump_max_gap_insns);
    out->pump_count = load(g_dirty_pump_count);
    out->tcp_stall_ms = debug_server_get_tcp_stall_ms();
    out->tcp_drops = debug_server_get_tcp_drops();
    out->bail_first = load(g_psx_bail_first);
    out->bail_resolved = load(g_psx_bail_resolved);
    out->bail_flattened = load(g_psx_bail_flattened);
    out->bail_anomaly = load(g_psx_bail_anomaly);
}

void freeze_heartbeat_set_present_source(void (*fn)(int32_t* slow_count, int32_t* vsync_disabled))
{
    s_present_source = fn;
}

void freeze_present_counters(int32_t* slow_count, int32_t* vsync_disabled)
{
    *slow_count = 0;
    *vsync_disabled = 0;
    if (s_present_source != nullptr) s_present_source(slow_count, vsync_disabled);
}

void freeze_set_source(FreezeSourceFn fn) { s_source = fn; }

static int profile_read(uint64_t n, uint32_t* fn, uint32_t* flag)
{
    PsxGcpSample g;
    if (!guest_cycle_profile_get(n, &g)) return 0;
    *fn = g.fn;
    *flag = g.flags & 1u;
    return 1;
}

void freeze_set_profile_reader(FreezeProfileReader read, uint64_t (*oldest)(void))
{
    s_profile_read = read;
    s_profile_oldest = oldest;
}

static void collect(FreezeTick* t) { (s_source != nullptr ? s_source : read_runtime)(t); }

void freeze_set_folder(const char* folder)
{
    if (folder == nullptr) s_folder[0] = '\0';
    else std::snprintf(s_folder, sizeof s_folder, "%s", folder);
}

// The run report's folder unless one was set. It is cut from the report's
// path in a buffer of its own and only then stored: cut in place, a second
// thread asking at the same moment (the watchdog's first heartbeat beside an
// early fatal dump) cut the folder's own last name off too, and the dump
// went to the folder above. Heartbeat start resolves it before its thread.
const char* freeze_folder(void)
{
    if (s_folder[0] == '\0') {
        char folder[sizeof s_folder];
        std::snprintf(folder, sizeof folder, "%s", psx_crash_trace_report_path());
        char* slash = std::strrchr(folder, '/');
        if (slash != nullptr) *slash = '\0';
        else std::snprintf(folder, sizeof folder, ".");
        std::memcpy(s_folder, folder, std::strlen(folder) + 1);
    }
    return s_folder;
}

//---- ring, see (2) -------------------------------------------------------------------------------
static void ring_store(const FreezeSample& s)
{
    uint64_t words[SAMPLE_WORDS];
    std::memcpy(words, &s, sizeof s);
    const uint32_t head = s_ring_head.load(std::memory_order_relaxed);
    const uint64_t v = s_ring_version.load(std::memory_order_relaxed);
    s_ring_version.store(v + 1, std::memory_order_relaxed);
    for (size_t i = 0; i < SAMPLE_WORDS; i++) s_ring[head][i].store(words[i], std::memory_order_release);
    s_ring_head.store((head + 1) % FREEZE_RING, std::memory_order_release);
    const uint32_t count = s_ring_count.load(std::memory_order_relaxed);
    if (count < FREEZE_RING) s_ring_count.store(count + 1, std::memory_order_release);
    s_ring_version.store(v + 2, std::memory_order_release);
}

// The count newest samples, oldest first; returns how many. One pass.
static int ring_copy_once(FreezeSample* out, int max)
{
    const uint32_t head = s_ring_head.load(std::memory_order_acquire);
    const uint32_t count = s_ring_count.load(std::memory_order_acquire);
    const int n = static_cast<int>(count) < max ? static_cast<int>(count) : max;
    for (int k = 0; k < n; k++) {
        const uint32_t slot = (head + FREEZE_RING - static_cast<uint32_t>(n) + static_cast<uint32_t>(k)) % FREEZE_RING;
        uint64_t words[SAMPLE_WORDS];
        for (size_t i = 0; i < SAMPLE_WORDS; i++) words[i] = s_ring[slot][i].load(std::memory_order_acquire);
        std::memcpy(&out[k], words, sizeof words);
    }
    return n;
}

static int ring_copy(FreezeSample* out, int max)
{
    int n = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        const uint64_t before = s_ring_version.load(std::memory_order_acquire);
        n = ring_copy_once(out, max);
        if ((before & 1) == 0 && s_ring_version.load(std::memory_order_acquire) == before) break;
    }
    return n;
}

//---- tick ----------------------------------------------------------------------------------------
static int mdec_test(uint32_t frames) { return mdec_recently_active(frames); }

static uint32_t classify(const FreezeSample* samples, int n)
{
    FreezeWindowRec w[FREEZE_WINDOW];
    const FreezeSample* first = samples + n - FREEZE_WINDOW;
    for (int i = 0; i < FREEZE_WINDOW; i++)
        w[i] = {first[i].frame, first[i].exc_re, first[i].dirty_insns, first[i].cur_fn, first[i].store_pc};
    uint32_t kind = freeze_wedge_classify(w, FREEZE_WINDOW, -1, mdec_test);
    if (kind == FREEZE_SPIN) {
        FreezeProfileReader read = s_profile_read != nullptr ? s_profile_read : profile_read;
        const uint64_t oldest = s_profile_oldest != nullptr ? s_profile_oldest() : guest_cycle_profile_oldest();
        const int diversity =
            freeze_window_fn_diversity(first[0].gcp_total, first[FREEZE_WINDOW - 1].gcp_total, oldest, read);
        kind = freeze_wedge_classify(w, FREEZE_WINDOW, diversity, mdec_test);
    }
    return kind;
}

static void heartbeat_write(const FreezeTick* t);

void freeze_heartbeat_tick(void)
{
    FreezeTick t;
    collect(&t);
    ring_store(t.s);
    const bool paused = s_paused.load(std::memory_order_relaxed) != 0;
    uint32_t kind = FREEZE_HEALTHY;
    static FreezeSample samples[FREEZE_RING];
    const int n = ring_copy_once(samples, FREEZE_RING);
    if (paused) {
        s_ring_count.store(0, std::memory_order_release);
        s_last_kind.store(0, std::memory_order_relaxed);
    } else if (n >= FREEZE_WINDOW) {
        kind = classify(samples, n);
    }
    if (!paused) {
        const int fatal = g_psx_fatal_reason.load() != nullptr;
        if (freeze_dump_policy_observe(&s_policy, kind, fatal)) {
            s_last_kind.store(kind, std::memory_order_relaxed);
            const int ok = freeze_dump_write(kind, &t, samples, n, s_backend, false);
            freeze_dump_policy_record_result(&s_policy, ok);
        }
    }
    s_classified.store(kind, std::memory_order_release);
    heartbeat_write(&t);
}

uint32_t freeze_heartbeat_last_kind(void) { return s_classified.load(std::memory_order_acquire); }

FreezeDumpPolicy freeze_policy_get(void) { return s_policy; }

void freeze_reset_for_tests(void)
{
    s_policy = FreezeDumpPolicy{};
    s_ring_count.store(0);
    s_ring_head.store(0);
    s_paused.store(0);
    s_last_kind.store(0);
    s_classified.store(0);
    s_fatal_dumped.store(0);
}

//---- heartbeat, see (3) --------------------------------------------------------------------------
static void heartbeat_write(const FreezeTick* t)
{
    const FreezeSample& s = t->s;
    uint32_t bt_ra = 0, bt_pc = 0, bt_sp = 0, bt_gsp = 0, bt_unique = 0;
    uint64_t bt_count = 0;
    psx_bail_ledger_top(&bt_ra, &bt_pc, &bt_sp, &bt_gsp, &bt_count, &bt_unique);
    FreezeLiveCounters live;
    freeze_live_counters(&live);
    static char fatal[400];
    const char* reason = g_psx_fatal_reason.load();
    if (reason != nullptr) {
        char esc[390];
        diag_escape(esc, sizeof esc, reason, 383, ' ');
        std::snprintf(fatal, sizeof fatal, "\"%s\"", esc);
    } else {
        std::snprintf(fatal, sizeof fatal, "null");
    }
    DiagText h = diag_text(s_heartbeat, sizeof s_heartbeat, 0);
    bool ok = diag_put(&h,
        "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
        "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
        "  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n  \"post_exception_cooldown\":%d,\n"
        "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_irq_pending\":%d,\n"
        "  \"sio_irq_countdown\":%d,\n  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n"
        "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n",
        s_backend, static_cast<long long>(s.wall), static_cast<unsigned long long>(s.frame),
        static_cast<unsigned long long>(s.cyc), s.cur_fn, s.store_pc, static_cast<unsigned long long>(t->total_checks),
        t->dispatch_count, s.in_exc, static_cast<int>(t->cooldown_left > 0x7FFFFFFF ? 0x7FFFFFFF : t->cooldown_left),
        static_cast<unsigned long long>(t->exc_entries), static_cast<unsigned long long>(s.exc_re),
        t->sio_irq_pending, t->sio_irq_countdown, s.sio_stat, s.sio_ctrl, t->sio_card_active, s.i_stat, t->i_mask,
        s.mc_max, t->tx_writes);
    ok = ok && diag_put(&h,
        "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
        "  \"dirty_pump_count\":%llu,\n  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n"
        "  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n",
        static_cast<unsigned long long>(live.dirty_blocks), static_cast<unsigned long long>(s.dirty_insns),
        static_cast<unsigned long long>(live.pump_max_gap), static_cast<unsigned long long>(live.pump_count),
        s.t1_count, t->t1_target, t->t1_mode & 0xFFFFu, (t->t1_mode >> 8) & 3u, (t->t1_mode >> 4) & 1u,
        static_cast<unsigned long long>(s.t1_irq_fired));
    ok = ok && diag_put(&h,
        "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  \"bail_top_site_sp\":\"0x%08X\",\n"
        "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n"
        "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n  \"bail_first_frame\":%u,\n"
        "  \"bail_first_in_exc\":%u,\n  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n"
        "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  \"ra_tw_sp\":\"0x%08X\",\n",
        bt_ra, bt_pc, bt_sp, bt_gsp, static_cast<unsigned long long>(bt_count), bt_unique, load(g_bail_first_site_ra),
        load(g_bail_first_wild_pc), load(g_bail_first_frame), load(g_bail_first_in_exc), load(g_ra_tw_latched),
        load(g_ra_tw_site), load(g_ra_tw_pc), load(g_ra_tw_prev_ra), load(g_ra_tw_frame), load(g_ra_tw_in_exc),
        load(g_ra_tw_sp));
    ok = ok && diag_put(&h,
        "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
        "  \"irq_deliver_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n"
        "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n"
        "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n  \"suppressed_freeze_events\":%u,\n"
        "  \"automatic_freeze_dump_limit\":%u,\n  \"fatal\":%s\n}\n",
        static_cast<unsigned long long>(load(g_vblank_raise_count)),
        static_cast<unsigned long long>(load(g_vblank_deliver_count)),
        static_cast<unsigned long long>(load(g_vblank_ack_count)),
        static_cast<unsigned long long>(load(g_irq_deliver_count)), static_cast<unsigned long long>(live.tcp_stall_ms),
        live.tcp_drops, static_cast<unsigned long long>(live.bail_first),
        static_cast<unsigned long long>(live.bail_resolved), static_cast<unsigned long long>(live.bail_flattened),
        static_cast<unsigned long long>(live.bail_anomaly), s_policy.written, s_policy.failed, s_policy.suppressed, 2u,
        fatal);
    if (!ok || h.len < 3) return;   // nothing is written this tick
    h.len -= 3;                     // the closing "\n}\n" goes after the ring
    h.buf[h.len] = '\0';
    h.reserve = 4;
    diag_put(&h, ",\n  \"ring\":[\n");
    static FreezeSample ring[FREEZE_RING];
    const int n = ring_copy_once(ring, FREEZE_RING);
    char line[512];
    for (int i = 0; i < n; i++) {
        const size_t len = freeze_format_sample(line, sizeof line, &ring[i], i + 1 < n);
        if (!diag_put_text(&h, line, len)) break;
    }
    diag_put(&h, "  ],\n");
    if (h.cap - h.len >= 64) {
        static char cpu[6 * 1024];
        static FreezeCpuScratch scratch;
        const size_t len = freeze_format_cpu(cpu, sizeof cpu, &scratch);
        diag_put_text(&h, cpu, len);
    }
    h.reserve = 0;
    diag_put(&h, "\n}\n");

    if (s_fsync < 0) {
        const char* v = std::getenv("PSX_FREEZE_HEARTBEAT_FSYNC");
        s_fsync = v != nullptr && v[0] == '1' ? 1 : 0;
    }
    char path[4200];
    std::snprintf(path, sizeof path, "%s/psx_freeze_heartbeat.json", freeze_folder());
    PlatSafeFile f;
    if (!plat_safe_file_begin(&f, path)) return;
    plat_safe_file_write(&f, h.buf, h.len);
    plat_safe_file_commit(&f, s_fsync == 1);
}

//---- start and stop, see (4) ---------------------------------------------------------------------
static void heartbeat_thread(void*)
{
    while (!s_stop.load(std::memory_order_acquire)) {
        freeze_heartbeat_tick();
        for (int waited = 0; waited < TICK_MS && !s_stop.load(std::memory_order_acquire); waited += 10)
            plat_sleep_ms(10);
    }
}

void freeze_heartbeat_start(const char* thread_name)
{
    if (s_started.exchange(true)) return;
    if (thread_name != nullptr && thread_name[0] != '\0') std::snprintf(s_backend, sizeof s_backend, "%s", thread_name);
    s_main_tid = plat_thread_id();
    (void)freeze_folder();   // see freeze_folder
    freeze_dump_set_section(FREEZE_SEC_DIRTY_BLOCK, dirty_block_freeze_section);   // the core's log, in every run
    if (!plat_capture_register_current())
        plat_write_stderr("vandrosel runtime: freeze watchdog: cannot read the emulation thread's stack; dumps "
                          "carry none\n");
    s_stop.store(false);
    s_thread = plat_thread_create("psx-watchdog", heartbeat_thread, nullptr);
    if (s_thread == nullptr) {
        plat_write_stderr("vandrosel runtime: freeze watchdog: cannot start its thread\n");
        s_started.store(false);
    }
}

// The last heartbeat is written after the thread has stopped: a run that
// ends between two ticks (or before the second) leaves the state it ended
// in, not the state of the last tick. Nothing is classified or dumped then.
void freeze_heartbeat_stop(void)
{
    if (s_thread == nullptr) return;
    s_stop.store(true, std::memory_order_release);
    plat_thread_join(s_thread);
    s_thread = nullptr;
    s_started.store(false);
    FreezeTick t;
    collect(&t);
    heartbeat_write(&t);
}

void freeze_heartbeat_set_paused(int paused) { s_paused.store(paused ? 1 : 0, std::memory_order_relaxed); }

//---- fatal dump ----------------------------------------------------------------------------------
void freeze_heartbeat_fatal_dump(const char*)
{
    if (s_fatal_dumped.exchange(1) != 0) return;
    static FreezeTick t;
    collect(&t);
    s_last_kind.store(FREEZE_FATAL, std::memory_order_relaxed);
    static FreezeSample samples[FREEZE_RING];
    const int n = ring_copy(samples, FREEZE_RING);
    freeze_dump_write(FREEZE_FATAL, &t, samples, n, s_backend, plat_thread_id() == s_main_tid);
}
