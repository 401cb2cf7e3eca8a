// telemetry_bench.cpp - what the host-time recorders cost on the paths that
// call them: a present record, a host span, a frame stamp, an ARGB push of a
// 640x480 frame into the present image ring and cadence statistics over a
// full ring of 4,096 gaps. Prints one line per figure with its limit; exit
// code 1 when any figure passes its limit.
#include <cstdio>
#include <vector>

#include "platform/plat_time.h"
#include "psx_diag.h"

namespace {

template <typename Fn> double ns_per_call(uint32_t calls, Fn fn)
{
    const uint64_t t0 = plat_time_ns();
    for (uint32_t i = 0; i < calls; i++) fn(i);
    return static_cast<double>(plat_time_ns() - t0) / calls;
}

bool report(const char* what, double value, double limit, const char* unit)
{
    std::printf("%s: %.3f %s (limit %.1f)\n", what, value, unit, limit);
    return value <= limit;
}

}  // namespace

int main()
{
    uint64_t t = 0;
    const double present = ns_per_call(1u << 20, [&](uint32_t) { psx_video_telemetry_present_at(1, t += 16667); });
    const double span = ns_per_call(1u << 20, [](uint32_t i) { host_span_record(14, i, 100, 0); });
    const double stamp = ns_per_call(1u << 14, [](uint32_t i) { host_frame_stamp(static_cast<int>(i), 0, 0); });
    std::vector<uint32_t> frame(640 * 480);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
    present_image_ring_push_argb(0, frame.data(), 640, 480, 640);   // the store's first pages
    const double push = ns_per_call(600, [&](uint32_t i) {
        present_image_ring_push_argb(static_cast<int32_t>(i), frame.data(), 640, 480, 640);
    });
    PsxVideoCadence c{};
    const double stats = ns_per_call(256, [&](uint32_t) { psx_video_telemetry_cadence(0, 0, &c); });
    bool ok = c.swaps == PSX_CADENCE_RING;
    ok = report("present record", present, 200, "ns") && ok;
    ok = report("host span record", span, 150, "ns") && ok;
    ok = report("frame stamp", stamp / 1000.0, 5, "us") && ok;
    ok = report("ARGB push 640x480", push / 1e6, 1.5, "ms") && ok;
    ok = report("cadence statistics over 4,096 gaps", stats / 1000.0, 200, "us") && ok;
    return ok ? 0 : 1;
}
