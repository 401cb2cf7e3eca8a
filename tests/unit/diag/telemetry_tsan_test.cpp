// The present cadence and the host spans under ThreadSanitizer: a presenter
// thread presents every 1,000 us of its own clock and publishes compositions,
// two span writers and a frame stamper record, while this thread reads
// cadence statistics, snapshots, spans and stamps. Any data race fails the
// run; a consistent cadence copy must show only 1,000 us gaps. The writers
// go on until the reader has read enough, however the machine schedules them.
#include <atomic>
#include <cstdio>
#include <thread>

#include "psx_diag.h"

int main()
{
    std::atomic<bool> done{false};
    std::thread presenter([&] {
        uint64_t t = 0;
        for (int32_t i = 0; !done.load(std::memory_order_acquire); i++) {
            psx_video_telemetry_present_at(1, t += 1000);
            if ((i & 63) == 0) psx_video_telemetry_compose(2, i, i, i, i, i, i, i);
        }
    });
    auto span_writer = [&](int kind) {
        for (uint32_t i = 0; !done.load(std::memory_order_acquire); i++) host_span_record(kind, i, 100, kind);
    };
    std::thread spans_a(span_writer, 3), spans_b(span_writer, 4);
    std::thread stamper([&] {
        for (int i = 0; !done.load(std::memory_order_acquire); i++) host_frame_stamp(i, i, 0);
    });

    uint64_t valid = 0, torn = 0, spans = 0, stamps = 0, snaps = 0;
    for (uint64_t reads = 0; valid < 2000 || spans < 2000 || stamps < 200 || snaps < 200; reads++) {
        PsxVideoCadence c;
        psx_video_telemetry_cadence(0, (reads % 97) == 0, &c);
        if (c.valid && c.swaps != 0) {
            valid++;
            if (c.p50_us != 1000 || c.max_us != 1000 || c.mean_us != 1000) torn++;
        }
        PsxVideoSnapshot s;
        psx_video_telemetry_snapshot(&s);
        if (s.fields_valid) {
            snaps++;
            if (s.scale != s.out_h) torn++;   // every composition sets all eight alike
        }
        PsxHostSpan h;
        const uint64_t total = host_span_total();
        if (total != 0 && host_span_get(total - 1, &h)) {
            spans++;
            if (h.arg != h.kind) torn++;
        }
        const uint64_t st = host_frame_stamp_total();
        uint32_t frame = 0, v1 = 1;
        if (st != 0 && host_frame_stamp_get(st - 1, &frame, nullptr, &v1, nullptr, nullptr, nullptr)) {
            stamps++;
            if (frame != v1) torn++;
        }
    }
    done.store(true, std::memory_order_release);
    presenter.join();
    spans_a.join();
    spans_b.join();
    stamper.join();
    std::printf("reads: %llu cadence, %llu snapshots, %llu spans, %llu stamps; %llu inconsistent\n",
                static_cast<unsigned long long>(valid), static_cast<unsigned long long>(snaps),
                static_cast<unsigned long long>(spans), static_cast<unsigned long long>(stamps),
                static_cast<unsigned long long>(torn));
    return torn == 0 ? 0 : 1;
}
