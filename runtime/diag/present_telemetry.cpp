// present_telemetry.cpp - how regularly frames reach the screen: the gaps
// between successful presents, the present and error counts, and the eight
// numbers that describe the current composition.
//
// Design notes
//  (1) One writer: presents come from one thread at a time (the emulation
//      thread, or the render or present thread while it owns presenting).
//      The gap ring is a sequence lock on s_version: the writer makes it odd,
//      stores the gap and the count with release (so a reader that sees them
//      sees the odd version too), and makes it even again with a release
//      store; a reader loads the version and the data with acquire and
//      accepts the copy only when the version was even and is unchanged
//      afterwards. Every shared field is a std::atomic, so a copy made
//      during a write is stale, never a data race.
//  (2) A reader never writes the ring: a reset is a request (s_reset) that
//      the next present carries out, dropping its own gap.
//  (3) Readers try three times and then give up with an invalid result
//      rather than wait for a presenter that may be stalled.
//  (4) Times are microseconds of the steady clock.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/plat_time.h"
#include "psx_diag.h"

//---- state ---------------------------------------------------------------------------------------
static std::atomic<uint32_t> s_intervals[PSX_CADENCE_RING];   // gap k at k mod 4,096, us
static std::atomic<uint64_t> s_count;            // gaps since the last reset
static std::atomic<uint64_t> s_version;          // odd while a present updates the ring (1)
static std::atomic<uint8_t>  s_reset;            // a reset asked by a reader (2)
static std::atomic<uint8_t>  s_have_last;
static std::atomic<uint64_t> s_last_us;
static std::atomic<uint64_t> s_presents, s_errors;
static std::atomic<uint32_t> s_status_available;
static std::atomic<int32_t>  s_fields[8];        // path, scale, src w/h, out w/h, shown w/h
static std::atomic<uint32_t> s_generation;       // version of s_fields, odd while written

static constexpr int CADENCE_TRIES = 3;

//---- writer --------------------------------------------------------------------------------------
void psx_video_telemetry_present_at(uint32_t ok, uint64_t now_us)
{
    s_status_available.store(ok < 0x80000000u ? 1u : 0u, std::memory_order_relaxed);
    if (ok == 0) {
        s_errors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    s_presents.fetch_add(1, std::memory_order_relaxed);
    const uint64_t v = s_version.load(std::memory_order_relaxed);
    s_version.store(v + 1, std::memory_order_relaxed);
    if (s_reset.exchange(0, std::memory_order_relaxed) != 0) {
        s_count.store(0, std::memory_order_release);
    } else if (s_have_last.load(std::memory_order_relaxed) != 0) {
        const uint64_t last = s_last_us.load(std::memory_order_relaxed);
        if (last < now_us) {
            const uint64_t gap = now_us - last;
            const uint64_t k = s_count.load(std::memory_order_relaxed);
            s_intervals[k % PSX_CADENCE_RING].store(gap > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(gap),
                                                    std::memory_order_release);
            s_count.store(k + 1, std::memory_order_release);
        }
    }
    s_last_us.store(now_us, std::memory_order_relaxed);
    s_have_last.store(1, std::memory_order_relaxed);
    s_version.store(v + 2, std::memory_order_release);
}

void psx_video_telemetry_present(uint32_t ok) { psx_video_telemetry_present_at(ok, plat_time_ns() / 1000); }

void psx_video_telemetry_compose(int32_t path, int32_t scale, int32_t src_w, int32_t src_h, int32_t out_w,
                                 int32_t out_h, int32_t shown_w, int32_t shown_h)
{
    const int32_t values[8] = {path, scale, src_w, src_h, out_w, out_h, shown_w, shown_h};
    const uint32_t g = s_generation.load(std::memory_order_relaxed);
    s_generation.store(g + 1, std::memory_order_relaxed);
    for (int i = 0; i < 8; i++) s_fields[i].exchange(values[i], std::memory_order_release);
    s_generation.store(g + 2, std::memory_order_release);
}

//---- readers -------------------------------------------------------------------------------------
// Copies the newest gaps that fit in window_ms (all for 0) into v, newest
// first; the count, or -1 when a present changed the ring meanwhile.
static int copy_window(uint32_t window_ms, uint32_t* v)
{
    const uint64_t before = s_version.load(std::memory_order_acquire);
    if ((before & 1) != 0) return -1;
    if (s_reset.load(std::memory_order_relaxed) != 0) return 0;   // the series is about to restart
    const uint64_t count = s_count.load(std::memory_order_acquire);
    const uint64_t limit_us = static_cast<uint64_t>(window_ms) * 1000;
    const uint64_t held = std::min<uint64_t>(count, PSX_CADENCE_RING);
    uint64_t sum = 0;
    int n = 0;
    for (uint64_t i = 0; i < held; i++) {
        const uint32_t gap = s_intervals[(count - 1 - i) % PSX_CADENCE_RING].load(std::memory_order_acquire);
        if (window_ms >= 1 && sum + gap > limit_us) break;
        sum += gap;
        v[n++] = gap;
    }
    return s_version.load(std::memory_order_relaxed) == before ? n : -1;
}

void psx_video_telemetry_cadence(uint32_t window_ms, int reset, PsxVideoCadence* out)
{
    if (out == nullptr) return;
    *out = PsxVideoCadence{};
    uint32_t v[PSX_CADENCE_RING];
    int n = -1;
    for (int attempt = 0; attempt < CADENCE_TRIES && n < 0; attempt++) n = copy_window(window_ms, v);
    if (reset) s_reset.store(1, std::memory_order_relaxed);
    if (n < 0) return;
    out->valid = 1;
    if (n == 0) return;
    std::sort(v, v + n);
    uint64_t sum = 0;
    for (int i = 0; i < n; i++) sum += v[i];
    const uint64_t un = static_cast<uint64_t>(n);
    out->swaps = static_cast<uint32_t>(n);
    out->p50_us = v[n / 2];
    out->p95_us = v[(95 * un - 95) / 100];
    out->p99_us = v[(99 * un - 99) / 100];
    out->max_us = v[n - 1];
    out->mean_us = static_cast<uint32_t>(sum / un);
    const uint64_t p50x3 = 3ull * out->p50_us;
    for (int i = 0; i < n; i++) out->hitches += 2ull * v[i] > p50x3 ? 1u : 0u;
    out->span_ms = static_cast<double>(sum) / 1000.0;
    out->fps = sum != 0 ? static_cast<double>(un) * 1000000.0 / static_cast<double>(sum) : 0.0;
}

int psx_video_telemetry_cadence_json(uint32_t window_ms, int reset, char* buf, size_t size)
{
    PsxVideoCadence c;
    psx_video_telemetry_cadence(window_ms, reset, &c);
    return std::snprintf(buf, size,
                         "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
                         "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
                         "\"hitches\":%u",
                         c.valid ? "true" : "false", c.swaps, c.span_ms, c.fps, c.mean_us, c.p50_us, c.p95_us,
                         c.p99_us, c.max_us, c.hitches);
}

void psx_video_telemetry_snapshot(PsxVideoSnapshot* out)
{
    if (out == nullptr) return;
    *out = PsxVideoSnapshot{};
    out->presents = s_presents.load(std::memory_order_relaxed);
    out->errors = s_errors.load(std::memory_order_relaxed);
    out->status_available = s_status_available.load(std::memory_order_relaxed);
    for (int attempt = 0; attempt < CADENCE_TRIES; attempt++) {
        const uint32_t g = s_generation.load(std::memory_order_acquire);
        if (g == 0 || (g & 1) != 0) continue;
        int32_t f[8];
        for (int i = 0; i < 8; i++) f[i] = s_fields[i].load(std::memory_order_acquire);
        if (s_generation.load(std::memory_order_relaxed) != g) continue;
        out->fields_valid = 1;
        out->path = f[0];
        out->scale = f[1];
        out->src_w = f[2];
        out->src_h = f[3];
        out->out_w = f[4];
        out->out_h = f[5];
        out->shown_w = f[6];
        out->shown_h = f[7];
        return;
    }
}
