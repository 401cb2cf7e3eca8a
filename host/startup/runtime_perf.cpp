// runtime_perf.cpp - the runtime performance snapshot and its cadence line,
// the host-stack profile as JSON and the debug key's answer.
//
// Design notes
//  (1) A snapshot reads cumulative counters of the whole runtime without
//      locks; the hot native entry is taken (the overlay loader zeroes its
//      counts), so its activations count since the previous snapshot
//      whoever took it.
//  (2) The cadence line compares two snapshots at least one report interval
//      apart (250 ms at the shortest, the telemetry's rule); the first tick
//      after the line was switched on only takes the baseline.
//  (3) stack_profile_json never writes past its buffer: every append is cut
//      to the room left and the text always ends, so a short buffer yields a
//      cut but terminated text and the length stored is returned.
// Sections: snapshot, cadence line, stack profile, debug key.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "devices/audio_trace.h"
#include "frame/host_frame.h"
#include "platform/plat_time.h"
#include "psx_diag.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "audio/host_audio.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_interp.h"
#include "psx_overlay.h"
#include "psx_passes.h"

//---- snapshot, see (1) --------------------------------------------------------------------------------------
RuntimePerfSnapshot runtime_perf_snapshot(uint64_t counter)
{
    RuntimePerfSnapshot s{};
    // The counter is the caller's reading, not a fresh one, so the cadence tick tests its interval
    // and computes its elapsed time from the same instant.
    s.counter = counter;
    s.frame = s_frame_count;
    s.guest_work_ticks = g_runtime_perf.guest_work_ticks;
    s.pacer_ticks = g_runtime_perf.pacer_ticks;
    s.autocapture_ticks = g_runtime_perf.autocapture_ticks;
    s.provider_poll_ticks = g_runtime_perf.provider_poll_ticks;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_dispatches = g_dirty_window_dispatches;
    int32_t loads = 0, invalidations = 0, unregistered = 0, loaded = 0, revalidations = 0;
    overlay_loader_get_counters(&loads, &invalidations, &unregistered, &s.overlay_native, &s.overlay_interp,
                                &s.overlay_stale, nullptr, nullptr, nullptr, &loaded, &revalidations);
    // The loader reports signed counts; as unsigned values, two snapshots can be subtracted
    // without signed overflow.
    s.overlay_loads = static_cast<uint32_t>(loads);
    s.overlay_invalidations = static_cast<uint32_t>(invalidations);
    s.overlay_unregistered = static_cast<uint32_t>(unregistered);
    s.overlay_revalidations = static_cast<uint32_t>(revalidations);
    // This call consumes what it reads. A snapshot taken by another caller between two cadence
    // ticks leaves the next tick only the activations since then, which is why the cadence line
    // prints this figure with ">=".
    overlay_loader_take_hot_native(&s.hot_native_owner, &s.hot_native_activations);
    overlay_loader_get_shadow_summary(&s.shadow, &s.div, &s.first_div);
    overlay_autocapture_get_status(nullptr, &s.capture_triggers, &s.capture_last_dispatch_delta);
    s.capture_overlays = overlay_capture_count();
    return s;
}

//---- cadence line, see (2) ---------------------------------------------------------------------------------
struct CadenceState {
    // False until the first tick has stored a baseline; until then neither the interval test nor
    // the printing runs.
    bool     have_last;
    RuntimePerfSnapshot last;
    // Earlier readings of counters that the snapshot doesn't carry. They must be stored at the
    // same tick as last, or their differences would cover another time span.
    uint64_t last_spu, last_underruns, last_overflows, last_overlay_load_us;
    // Same order and length as up in runtime_perf_diag_tick: calls, rects, pixels, then convert,
    // upload and draw ticks. The tick copies the whole array over this one.
    uint64_t last_up[6];
};
static CadenceState s_cad;

// Dropping the baseline makes the next tick store a new one without printing, so no line spans the
// time before the reset.
void runtime_perf_diag_reset(void) { s_cad = CadenceState{}; }

// Expects a counter that has not gone down: the subtraction is unsigned, so a smaller now would
// wrap to a huge rate. 30 frames over a dt of 0.5 s give 60; a dt of zero gives 0 instead of a
// division by zero.
static double per_s(uint64_t now, uint64_t then, double dt) { return dt > 0 ? static_cast<double>(now - then) / dt : 0; }

void runtime_perf_diag_tick(void)
{
    const HostRuntimePerf& p = g_runtime_perf;
    // A frequency still at zero becomes 1, because dt and ms_per_s below divide by it.
    const uint64_t freq = p.freq != 0 ? p.freq : 1;
    const uint64_t now = plat_perf_counter();
    // Multiplying before dividing keeps the fraction of the frequency: 250 ms at 10,000,000
    // ticks/s is 2,500,000 ticks. Returning here, ahead of the snapshot, leaves the baseline and
    // the loader's hot native counts untouched, so calling this often costs little and loses
    // nothing.
    if (s_cad.have_last && now - s_cad.last.counter < static_cast<uint64_t>(p.interval_ms) * freq / 1000) return;

    const RuntimePerfSnapshot snap = runtime_perf_snapshot(now);
    PsxAudioTraceStats at{};
    audio_trace_get_stats(&at);
    double fill_ms = 0, trim = 0;
    uint64_t underruns = 0, overflows = 0;
    psx_audio_out_stats(&fill_ms, nullptr, &underruns, &overflows, &trim, nullptr, nullptr);
    GlRuntimeDiag gd{};
    gl_renderer_runtime_diag(&gd);
    const uint64_t up[6] = {gd.flush_calls,   gd.rects_flushed, gd.pixels_flushed,
                            gd.convert_ticks, gd.upload_ticks,  gd.draw_ticks};
    uint64_t load_total_us = 0, load_max_us = 0, load_last_us = 0;
    overlay_loader_get_load_timing(&load_total_us, &load_max_us, &load_last_us);

    if (s_cad.have_last) {
        // The time really elapsed, not the nominal interval, so a late tick still yields correct
        // rates.
        const double dt = static_cast<double>(now - s_cad.last.counter) / static_cast<double>(freq);
        // Turns a tick difference into milliseconds spent per second. At 10,000,000 ticks/s and dt
        // 0.5 the factor is 0.0002, so 1,000,000 ticks (100 ms of work) print as 200 ms/s.
        const double ms_per_s = dt > 0 ? 1000.0 / static_cast<double>(freq) / dt : 0;
        const RuntimePerfSnapshot& l = s_cad.last;
        // Arguments must follow the format's order exactly. Rates and "+" figures compare with the
        // baseline; audio fill, correction, first_div, the max and last load times and
        // last_dispatch_delta are printed as they stand.
        std::printf("vandrosel: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
                    "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
                    "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, "
                    "dirty=%.0f insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu "
                    "hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu div=+%llu first_div=0x%08X loads=+%u "
                    "revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d "
                    "last_dispatch_delta=%llu\n",
                    per_s(snap.frame, l.frame, dt), per_s(at.frames[0], s_cad.last_spu, dt), fill_ms,
                    (unsigned long long)(underruns - s_cad.last_underruns),
                    (unsigned long long)(overflows - s_cad.last_overflows), trim, per_s(up[0], s_cad.last_up[0], dt),
                    per_s(up[1], s_cad.last_up[1], dt), per_s(up[2], s_cad.last_up[2], dt) / 1e6,
                    static_cast<double>(up[3] - s_cad.last_up[3]) * ms_per_s,
                    static_cast<double>(up[4] - s_cad.last_up[4]) * ms_per_s,
                    static_cast<double>(up[5] - s_cad.last_up[5]) * ms_per_s,
                    static_cast<double>(snap.guest_work_ticks - l.guest_work_ticks) * ms_per_s,
                    static_cast<double>(snap.pacer_ticks - l.pacer_ticks) * ms_per_s,
                    static_cast<double>(snap.autocapture_ticks - l.autocapture_ticks) * ms_per_s,
                    static_cast<double>(snap.provider_poll_ticks - l.provider_poll_ticks) * ms_per_s,
                    per_s(snap.dirty_insns, l.dirty_insns, dt), per_s(snap.dirty_dispatches, l.dirty_dispatches, dt),
                    (unsigned long long)(snap.overlay_native - l.overlay_native),
                    (unsigned long long)(snap.overlay_interp - l.overlay_interp), snap.hot_native_owner,
                    (unsigned long long)snap.hot_native_activations, (unsigned long long)(snap.shadow - l.shadow),
                    (unsigned long long)(snap.div - l.div), snap.first_div, snap.overlay_loads - l.overlay_loads,
                    snap.overlay_revalidations - l.overlay_revalidations,
                    static_cast<double>(load_total_us - s_cad.last_overlay_load_us) / 1000.0,
                    static_cast<double>(load_max_us) / 1000.0, static_cast<double>(load_last_us) / 1000.0,
                    snap.capture_triggers - l.capture_triggers, snap.capture_overlays - l.capture_overlays,
                    (unsigned long long)snap.capture_last_dispatch_delta);
        PsxOpenXrStats xr{};
        psx_openxr_stats(&xr);
        // These are totals as reported, not differences from the baseline.
        if (psx_openxr_session_active(nullptr, 0))
            std::printf("vandrosel: VR pairs=0 shed=0 empty=%llu failures=%llu avg_pair_ms=0.000 last_pair_ms=0.000 "
                        "verify=0 mismatch=0\n",
                        (unsigned long long)xr.empty, (unsigned long long)xr.failures);
        // Redirected output is usually block-buffered; flushing makes each line appear when it is
        // due.
        std::fflush(stdout);
    }
    // Reached on the first tick too, where storing the baseline is all that happens.
    s_cad.have_last = true;
    s_cad.last = snap;
    s_cad.last_spu = at.frames[0];
    s_cad.last_underruns = underruns;
    s_cad.last_overflows = overflows;
    s_cad.last_overlay_load_us = load_total_us;
    std::memcpy(s_cad.last_up, up, sizeof up);
}

//---- stack profile, see (3) ----------------------------------------------------------------------------------
struct ClampedText {
    char*  buf;
    size_t cap;    // bytes, the terminator included
    // Stays below cap, with buf[len] the terminator, so the next append starts by overwriting it.
    size_t len;    // characters stored
};

static void clamped_append(ClampedText* t, const char* fmt, ...)
{
    // Stops when only the terminator's byte is left, for example cap 16 and len 15.
    if (t->cap == 0 || t->len + 1 >= t->cap) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(t->buf + t->len, t->cap - t->len, fmt, ap);
    va_end(ap);
    if (n < 0) {
        // A failed format may have left partial text; ending the string at the old length discards
        // it.
        t->buf[t->len] = '\0';
        return;
    }
    // vsnprintf returns the length the full text needed, not what it stored. With cap 16 and len
    // 10 the room is 5, so an 8-character text adds 5 and len becomes 15.
    const size_t room = t->cap - t->len - 1;
    t->len += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
}

int stack_profile_json(char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return 0;
    ClampedText t{buf, size, 0};
    buf[0] = '\0';
    // Read once, so the count and every ring index below derive from the same value.
    const uint64_t seq = g_stack_prof_seq;
    // Until the ring has filled, only the first seq entries hold samples.
    const uint32_t count = seq <= HOST_STACK_PROF_RING ? static_cast<uint32_t>(seq) : HOST_STACK_PROF_RING;
    clamped_append(&t, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                   g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, HOST_STACK_PROF_STRIDE, count);
    // A sample takes at most 33 characters, so the 48 bytes held back always fit one more plus the
    // closing brackets and terminator. A small buffer therefore lists fewer samples than "count"
    // states.
    for (uint32_t k = 0; k < count && t.len + 48 < size; k++) {
        // Walks from oldest to newest. With a ring of 4 and seq 10, the slots are 2, 3, 0, 1.
        const HostStackSample& s = g_stack_prof[(seq - count + k) % HOST_STACK_PROF_RING];
        clamped_append(&t, "%s{\"f\":%u,\"kb\":%u}", k == 0 ? "" : ",", s.frame, s.kb);
    }
    clamped_append(&t, "]}");
    return static_cast<int>(t.len);
}

//---- debug key ----------------------------------------------------------------------------------------------
int psx_debug_toggle_key(int, char* buf, int size)
{
    // The size is tested while still signed, since a negative one would become huge in the cast.
    // Text that doesn't fit is cut and terminated.
    if (buf != nullptr && size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", "unavailable (debug tools not built)");
    return 0;
}
