// latency_ring.cpp - how long each host frame takes from sampling input to
// handing its picture to the display, one record per frame, with the
// percentile summary and the per-frame timeline the debug server reads.
//
// Design notes
//  (1) Record k (the running frame number) lives in slot k mod 4,096 and
//      carries k: a reader takes a record for frame k only while it still
//      carries k, so a record reopened meanwhile drops out of the window.
//  (2) Stamps are performance-counter ticks; 0 means the stage has not
//      happened. Every field is one atomic 64-bit word written by the host
//      frame and the presenters (the emulation thread, or the render or
//      present thread), so a record read while it is reused may mix two
//      frames, never tear a word.
//  (3) The summary and the timeline run on the reader's thread and allocate
//      nothing; each series holds at most 4,096 samples.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bounded_text.h"
#include "diag/diag_internal.h"
#include "platform/plat_time.h"
#include "psx_diag.h"

//---- state ---------------------------------------------------------------------------------------
enum : int { LAT_INPUT = 0, LAT_PACED = 1, LAT_SWAP_BEGIN = 2, LAT_SWAP_END = 3, LAT_FRAME = 4 };
struct LatencyRecord {
    std::atomic<uint64_t> v[5];   // the four stage stamps, then the frame number that owns the record
};
static LatencyRecord s_ring[PSX_LATENCY_RING];
static std::atomic<uint64_t> s_head;     // frames opened; the open record is s_head - 1
static char s_backend[16] = "?";
static std::atomic<int> s_present_mode{1};
static uint64_t (*s_counter)(void) = plat_perf_counter;
static uint64_t (*s_frequency)(void) = plat_perf_frequency;

void latency_ring_set_clock(uint64_t (*counter)(void), uint64_t (*frequency)(void))
{
    s_counter = counter != nullptr ? counter : plat_perf_counter;
    s_frequency = frequency != nullptr ? frequency : plat_perf_frequency;
}

//---- writers -------------------------------------------------------------------------------------
uint64_t latency_ring_frame_begin(void)
{
    const uint64_t k = s_head.load(std::memory_order_relaxed);
    LatencyRecord& r = s_ring[k % PSX_LATENCY_RING];
    for (int i = LAT_INPUT; i <= LAT_SWAP_END; i++) r.v[i].store(0, std::memory_order_relaxed);
    r.v[LAT_FRAME].store(k, std::memory_order_relaxed);
    s_head.store(k + 1, std::memory_order_release);
    const uint64_t now = s_counter();
    r.v[LAT_INPUT].store(now, std::memory_order_relaxed);
    return now;
}

static void stamp(int stage)
{
    const uint64_t head = s_head.load(std::memory_order_acquire);
    if (head == 0) return;
    s_ring[(head - 1) % PSX_LATENCY_RING].v[stage].store(s_counter(), std::memory_order_relaxed);
}

void latency_ring_mark(int stage)
{
    if (stage >= LAT_PACED && stage <= LAT_SWAP_END) stamp(stage);
}

void latency_ring_restamp_input(void) { stamp(LAT_INPUT); }

void latency_ring_set_backend(const char* name)
{
    if (name == nullptr) return;
    std::snprintf(s_backend, sizeof s_backend, "%s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode.store(mode, std::memory_order_relaxed); }

//---- readers -------------------------------------------------------------------------------------
// A copy of record k, or false when its slot holds another frame by now (1).
static bool record_of(uint64_t k, uint64_t* st)
{
    const LatencyRecord& r = s_ring[k % PSX_LATENCY_RING];
    if (r.v[LAT_FRAME].load(std::memory_order_relaxed) != k) return false;
    for (int i = LAT_INPUT; i <= LAT_SWAP_END; i++) st[i] = r.v[i].load(std::memory_order_relaxed);
    return r.v[LAT_FRAME].load(std::memory_order_relaxed) == k;
}

static double us_per_tick(void)
{
    const uint64_t f = s_frequency();
    return f > 0 ? 1000000.0 / static_cast<double>(f) : 1.0;
}

// The first frame number of a window of `frames` (default def) ending at head.
static uint64_t window_start(uint64_t head, int frames, int def)
{
    const uint64_t want = static_cast<uint64_t>(frames <= 0 ? def : frames);
    return head - std::min(want, head);
}

struct LatencySeries {
    double v[PSX_LATENCY_RING];
    int n;
};

static void series_add(LatencySeries* s, double us)
{
    if (s->n < static_cast<int>(PSX_LATENCY_RING)) s->v[s->n++] = us;
}

static void put_stats(PsxBoundedText* t, const char* name, LatencySeries* s, bool comma)
{
    double mean = 0, mn = 0, mx = 0, p50 = 0, p95 = 0;
    const int n = s->n;
    if (n > 0) {
        std::sort(s->v, s->v + n);
        double sum = 0;
        for (int i = 0; i < n; i++) sum += s->v[i];
        mean = sum / n;
        mn = s->v[0];
        mx = s->v[n - 1];
        p50 = s->v[n / 2];
        p95 = s->v[static_cast<int64_t>(n) * 95 / 100];
    }
    psx_text_put(t, "%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
                 comma ? "," : "", name, mean, mn, mx, p50, p95, n);
}

int latency_ring_summary_json(char* buf, size_t size, int frames)
{
    // Four series of 4,096 doubles: static, so the reader's stack stays small
    // (the summary runs on one thread at a time: the debug server's).
    static LatencySeries period, to_swap, block, to_paced;
    period.n = to_swap.n = block.n = to_paced.n = 0;
    const double k_us = us_per_tick();
    const uint64_t head = s_head.load(std::memory_order_acquire);
    uint64_t prev[4];
    bool prev_ok = false;
    const uint64_t first = window_start(head, frames, 240);
    if (first > 0) prev_ok = record_of(first - 1, prev);
    for (uint64_t k = first; k < head; k++) {
        uint64_t st[4];
        const bool ok = record_of(k, st);
        if (ok) {
            if (prev_ok && prev[LAT_INPUT] != 0 && prev[LAT_INPUT] <= st[LAT_INPUT])
                series_add(&period, static_cast<double>(st[LAT_INPUT] - prev[LAT_INPUT]) * k_us);
            const struct { LatencySeries* s; int from, to; } diffs[] = {
                {&to_swap, LAT_INPUT, LAT_SWAP_BEGIN}, {&block, LAT_SWAP_BEGIN, LAT_SWAP_END},
                {&to_paced, LAT_INPUT, LAT_PACED}};
            for (const auto& d : diffs)
                if (st[d.from] != 0 && st[d.to] != 0 && st[d.to] >= st[d.from])
                    series_add(d.s, static_cast<double>(st[d.to] - st[d.from]) * k_us);
            std::memcpy(prev, st, sizeof prev);
        }
        prev_ok = ok;
    }
    PsxBoundedText t = psx_text_open(buf, size);
    psx_text_put(&t, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend,
                 s_present_mode.load(std::memory_order_relaxed), static_cast<unsigned long long>(head));
    put_stats(&t, "frame_period", &period, false);
    put_stats(&t, "input_to_swap", &to_swap, true);
    put_stats(&t, "swap_block", &block, true);
    put_stats(&t, "input_to_paced", &to_paced, true);
    psx_text_put(&t, "}");
    return static_cast<int>(t.len);
}

int latency_ring_dump_json(char* buf, size_t size, int frames)
{
    static constexpr size_t DUMP_MARGIN = 128;   // an element leaving less room ends the array
    const double k_us = us_per_tick();
    const uint64_t head = s_head.load(std::memory_order_acquire);
    PsxBoundedText t = psx_text_open(buf, size);
    psx_text_put(&t, "[");
    bool first_written = false;
    uint64_t base = 0;
    for (uint64_t k = window_start(head, frames, 120); k < head; k++) {
        uint64_t st[4];
        if (!record_of(k, st)) continue;
        if (!first_written) base = st[LAT_INPUT];
        double at[4];
        for (int i = 0; i < 4; i++)
            at[i] = st[i] == 0 ? -1.0 : (static_cast<double>(st[i]) - static_cast<double>(base)) * k_us;
        psx_text_put(&t, "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                     first_written ? "," : "", static_cast<unsigned long long>(k), at[0], at[1], at[2], at[3]);
        first_written = true;
        if (psx_text_room(&t) < DUMP_MARGIN) break;
    }
    psx_text_put(&t, "]");
    return static_cast<int>(t.len);
}
