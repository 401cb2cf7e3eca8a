// diag_bench.cpp - what the always-on recorders cost: time per record on the
// hot paths that call them, and the resident memory once their rings are
// full (the event ring, the guest cycle profile, the GPU timeline and the
// unknown-dispatch ring). Prints one line per figure; exit code 1 when the
// rings take more than 40 MiB.
#include <cstdio>
#include <cstring>

#include "platform/plat_time.h"
#include "psx_diag.h"

namespace {

// Peak resident size of the process so far, KiB.
long peak_resident_kib()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%ld", &kib);
    std::fclose(f);
    return kib;
}

template <typename Fn> double ns_per_call(uint32_t calls, Fn fn)
{
    const uint64_t t0 = plat_time_ns();
    for (uint32_t i = 0; i < calls; i++) fn(i);
    return static_cast<double>(plat_time_ns() - t0) / calls;
}

}  // namespace

int main()
{
    const long before = peak_resident_kib();
    const double ev = ns_per_call(4u * PSX_EVENT_RING, [](uint32_t i) {
        event_ring_record_aux(PSX_EV_ENQ, static_cast<int32_t>(i & 0xFF), static_cast<int32_t>(i));
    });
    const double gcp = ns_per_call(2u * PSX_GCP_RING, [](uint32_t i) { gcp_record(i * 4096ull, 1); });
    const double tl = ns_per_call(2u * PSX_GPU_TIMELINE_RING, [](uint32_t i) {
        gpu_timeline_note(9, static_cast<int32_t>(i), 0);
    });
    const double ud = ns_per_call(2u * PSX_UNKNOWN_RING, [](uint32_t i) {
        psx_unknown_dispatch_record(0x80010000u + 4 * (i & 0x3FF), 0x10000u + 4 * (i & 0x3FF), 0, 0, 0);
    });
    volatile uint32_t sink = 0;
    const double store = ns_per_call(1u << 24, [&](uint32_t i) {
        parity_trace_note_write(i & 0x1FFFFC, 4, 0);
        sink = sink + static_cast<uint32_t>(card_data_writes_check(i & 0x1FFFFC, i, 4));
    });
    const long after = peak_resident_kib();
    const double mib = static_cast<double>(after - before) / 1024.0;
    std::printf("event_ring_record_aux: %.1f ns\n", ev);
    std::printf("gcp_record: %.1f ns\n", gcp);
    std::printf("gpu_timeline_note: %.1f ns\n", tl);
    std::printf("psx_unknown_dispatch_record: %.1f ns\n", ud);
    std::printf("store hooks, disarmed: %.2f ns\n", store);
    std::printf("resident growth with every always-on ring full: %.1f MiB (limit 40)\n", mib);
    return before < 0 || mib > 40.0 ? 1 : 0;
}
