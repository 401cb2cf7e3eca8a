// postfx_tsan_test.cpp - the post-effects projection capture read on another
// thread while the emulation thread publishes (built with -fsanitize=thread).
//
// The writer publishes triples (h, 3h + 1, 7h + 2) while the reader reads,
// and a third thread switches the capture off and on; every triple the
// reader accepts must belong to one publication. A data race makes the
// thread sanitizer end the run with exit code 66.
#include <atomic>
#include <cstdio>
#include <thread>

#include "geometry/gte_internal.h"

int main()
{
    gte_postfx_projection_enable(1);
    std::atomic<bool> done{false};
    std::atomic<long> accepted{0}, torn{0};

    std::thread reader([&] {
        while (!done.load()) {
            uint32_t out[3];
            if (!gte_postfx_projection_read(out)) continue;
            accepted++;
            const uint32_t h = out[0];
            if (out[1] != 3 * h + 1 || out[2] != 7 * h + 2) torn++;
        }
    });
    std::thread toggler([&] {
        for (int i = 0; i < 200 && !done.load(); i++) {
            gte_postfx_projection_enable(0);
            std::this_thread::yield();
            gte_postfx_projection_enable(1);
            std::this_thread::yield();
        }
    });
    for (uint32_t h = 1; h <= 400000; h++)
        gte_postfx_publish(h, static_cast<int32_t>(3 * h + 1), static_cast<int32_t>(7 * h + 2));
    toggler.join();
    // Make sure the reader sees at least one publication under the final switch.
    gte_postfx_projection_enable(1);
    for (uint32_t h = 400001; accepted.load() == 0 && h < 800000; h++)
        gte_postfx_publish(h, static_cast<int32_t>(3 * h + 1), static_cast<int32_t>(7 * h + 2));
    done = true;
    reader.join();

    std::printf("accepted %ld triples, %ld torn\n", accepted.load(), torn.load());
    if (torn.load() != 0 || accepted.load() == 0) return 1;
    return 0;
}
